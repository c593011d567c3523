// Helpers shared by the test executables: processes, windows, waiting, files, real input.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace mt {

// Folders and programs of the build.
std::wstring TestDir();     // where the test executables are
std::wstring MuretaExe();   // the built program
std::wstring TestWinExe();  // the window helper (tests/support/testwin.cpp)
// The texts a run should see: Simplified Chinese unless tests/support/language-run.sh started it
// in another language (MURETA_EXPECT_TEXTS, or MURETA_EXPECT_ENGLISH=1 for English).
enum class RunTexts { Simplified, Traditional, English };
RunTexts ExpectedTexts();
inline bool EnglishRun() { return ExpectedTexts() == RunTexts::English; }
// The text of a case in the language of this run.
inline const wchar_t* InRunLanguage(const wchar_t* chinese, const wchar_t* traditional, const wchar_t* english) {
    switch (ExpectedTexts()) {
    case RunTexts::Traditional: return traditional;
    case RunTexts::English: return english;
    case RunTexts::Simplified: break;
    }
    return chinese;
}

// Polls cond every 10 ms until it holds or timeoutMs passes; handles this thread's messages
// in between, so windows of the test's own thread stay responsive.
bool WaitFor(const std::function<bool()>& cond, DWORD timeoutMs = 5000);
// Holds for the whole observation time (a negative check needs a span to look at).
bool Stays(const std::function<bool()>& cond, DWORD ms);
// Handles this thread's pending messages.
void Pump();

struct Process {
    HANDLE handle = nullptr;
    DWORD pid = 0;
    DWORD error = 0;  // CreateProcess's last error when there is no handle
};
// showCommand, when not -1, is what the program's first ShowWindow gets (STARTF_USESHOWWINDOW).
Process Spawn(const std::wstring& exe, const std::wstring& arguments, int showCommand = -1);
// Exit code, or STILL_ACTIVE when it has not ended within timeoutMs.
DWORD WaitExit(const Process& process, DWORD timeoutMs);
void Kill(Process& process);

// Top-level windows of a process (visible or not), in z order.
std::vector<HWND> TopWindowsOf(DWORD pid);
// The first top-level window of the process with that class (and title, when given).
HWND FindTopWindow(DWORD pid, const wchar_t* className, const wchar_t* title = nullptr);
HWND WaitTopWindow(DWORD pid, const wchar_t* className, const wchar_t* title = nullptr, DWORD timeoutMs = 10000);
// Starts the program (the built one unless exe is given) and waits until its main window is
// shown. The window, or null with what went wrong in *failure.
// Under Wine on a loaded machine a control of a dialog is at times not made (seen with the target
// page's label), and the page is left out: the main window then runs without it. Such a start says
// nothing of a test, so the starts here end it and start the program again, once, saying so.
HWND StartMureta(Process* mureta, std::string* failure, const std::wstring& exe = MuretaExe());
// The main window has its tabs but no target page.
bool TargetPageLeftOut(HWND mainWindow);
// Says so and ends that start.
void StartedWithoutTargetPage(Process* mureta);
// A control of another process's window by its id, anywhere among the window's descendants.
HWND DescendantById(HWND window, int id);
// A message to another process's window that fails after 10 s instead of hanging when the
// process does not answer.
bool SendWithin(HWND window, UINT message, WPARAM wParam, LPARAM lParam, DWORD_PTR* result = nullptr);

// Window helper: starts testwin.exe with one argument per window, each "key=value;key=value".
// Keys: class, title (UTF-8), style, ex (hex), x, y, w, h, show (0 or 1), owner (index of an
// earlier window). Waits until all its windows exist and returns them in argument order.
// exe may name a copy of the helper, for windows of another program.
struct TestWindows {
    Process process;
    std::vector<HWND> windows;
};
TestWindows StartTestWindows(const std::vector<std::string>& specs, const std::wstring& exe = TestWinExe());
// Messages the helper's windows understand.
constexpr UINT kHangMessage = WM_APP + 1;   // wParam: milliseconds to stop answering
constexpr UINT kRestyleAndHangMessage = WM_APP + 2;  // style ^= lParam, then hang for wParam ms
// style ^= lParam, then hang until the manual-reset event kReleaseEventName (which the test
// creates first) is set, or for at most wParam ms.
constexpr UINT kRestyleAndHoldMessage = WM_APP + 3;
constexpr wchar_t kReleaseEventName[] = L"MuretaTestWin.release";
constexpr UINT kSetStyleMessage = WM_APP + 4;        // style := lParam; answers the style read back
constexpr UINT kLeaveTopLevelMessage = WM_APP + 5;   // becomes a message-only window
constexpr UINT kFrontWindowMessage = WM_APP + 6;     // SetForegroundWindow(lParam as a window)
constexpr UINT kFrontSelfMessage = WM_APP + 7;       // SetForegroundWindow and SetActiveWindow on itself
constexpr UINT kFreeCursorMessage = WM_APP + 8;      // ClipCursor(nullptr) in the helper's process

// Visible popup menus (class "#32768") of the process, topmost first.
std::vector<HWND> MenuPopups(DWORD pid);

// The notification area of the Wine desktop: icons sit at the right end of its taskbar, the
// first one shown rightmost, each one small icon wide plus a border on either side.
POINT TrayIconSlot(int slot);
// Asks the shell to change nothing about the icon: that succeeds exactly when it is there.
bool TrayIconPresent(HWND owner, UINT id);
bool RemoveTrayIconOf(HWND owner, UINT id);

// Runs a command of the host system (xdotool, ...) and waits for it; true when it ran.
bool RunHost(const std::vector<std::string>& argv);
// The same without waiting for it to end.
bool StartHost(const std::vector<std::string>& argv);
bool Xdo(const std::vector<std::string>& args);

// A real left click at a screen point.
// clickArgs are xdotool's "click" arguments: the default left click, kRightClick, kDoubleClick.
bool Click(POINT at, const std::vector<std::string>& clickArgs = {"1"});
extern const std::vector<std::string> kRightClick;
extern const std::vector<std::string> kDoubleClick;
// Clicks until the condition holds: the first click on a new window can come before Wine
// routes input to it.
bool ClickUntil(POINT at, const std::function<bool()>& cond, DWORD eachMs = 1500, DWORD totalMs = 9000,
                const std::vector<std::string>& clickArgs = {"1"});

RECT WindowRect(HWND window);
POINT Center(const RECT& rect);

// Where the window's frame reports which hit-test code: the Wine desktop draws the frame, so
// the window itself says where its caption, buttons, menu bar and borders are. Probes every row
// above and below the client area and every column beside it, every other pixel along the way.
struct HitMap {
    std::vector<std::pair<LRESULT, RECT>> areas;

    explicit HitMap(HWND window);
    void Add(LRESULT hit, LONG x, LONG y);
    // The bounding box of the points with this code; empty when there are none.
    RECT Area(LRESULT hit) const;
};

RECT HitArea(HWND window, LRESULT hit);

// Real input on a window: clicks on its caption until it is the foreground window; clicks on its
// close box, or in the middle of one of its controls, until the window is gone (a click that
// arrives before a new window is on the display falls through and is lost); a key typed with the
// window in front.
bool FrontByCaption(HWND window);
bool CloseByCloseBox(HWND window);
bool CloseByControl(HWND dialog, int id);
bool KeyInFront(HWND window, const char* key);
// No confinement: the clip covers the whole virtual screen.
bool CursorFree();

// Ends this process, and the helper process named last, when a test runs past boundMs: a test
// stuck in a wait or a menu that never closes then fails instead of hanging the suite.
void StartWatchdog(DWORD boundMs);
void WatchdogAlsoEnds(HANDLE process);
// A program the test started, ended by the watchdog too so that it cannot outlive a hung test and
// fail the ones after it.
void WatchdogAlsoEndsProgram(HANDLE process);
void StopWatchdog();

// Client rectangle in screen coordinates.
RECT ClientOnScreen(HWND window);
std::string RectText(const RECT& rect);
bool SameRect(const RECT& a, const RECT& b);

// Files.
std::wstring RoamingFolder();
std::wstring SettingsFile();  // <roaming>\Mureta\settings.TORVA
bool ReadBytes(const std::wstring& path, std::vector<uint8_t>* bytes);
bool WriteBytes(const std::wstring& path, const std::vector<uint8_t>& bytes);
bool FileExists(const std::wstring& path);
void RemoveTree(const std::wstring& path);
// A fresh empty folder under the prefix's temporary folder.
std::wstring MakeTempFolder();
// Names in a folder, sorted, without "." and "..", each directory marked with a trailing backslash.
std::vector<std::string> FolderEntries(const std::wstring& folder);
// Bytes as hexadecimal pairs separated by spaces, "(empty)" for none: dumps that compare readably.
std::string HexText(const std::vector<uint8_t>& bytes);

// A copy of the program (in a fresh temporary folder) whose version block is padded to more than
// 4096 bytes with one long string; empty when it cannot be made.
std::wstring ProgramWithLargeVersionBlock();
// A copy whose version block gives that product version (high and low double words), the file
// version left as it is.
std::wstring ProgramWithProductVersion(DWORD mostSignificant, DWORD leastSignificant);

// Points this executable's import of dll!function at replacement, so that a test sees each call
// its code makes (the replacement then calls *original, the real function). False when the
// executable does not import it.
bool ReplaceImport(const char* dll, const char* function, void* replacement, void** original);

// The Wine version this runs under ("8.0", "10.0"), or "not Wine".
std::string WineVersion();

std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& text);

}  // namespace mt
