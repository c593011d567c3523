#include "commandlinetest.h"

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <vector>

#include "res/resource.h"
#include "rules/rule.h"
#include "settings/settingsrecord.h"

namespace mt {

HWND FindBox(DWORD pid) { return FindTopWindow(pid, L"#32770"); }

namespace {
std::wstring TextOf(HWND window) {
    wchar_t text[4096] = {};
    DWORD_PTR length = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(text), SMTO_NORMAL, 5000, &length);
    return text;
}
}  // namespace

std::wstring BoxText(HWND box) {
    std::wstring all = TextOf(box);
    std::vector<HWND> children;
    EnumChildWindows(
        box,
        [](HWND child, LPARAM param) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(param)->push_back(child);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&children));
    for (HWND child : children) all += L"\n" + TextOf(child);
    return all;
}

void CloseBox(HWND box) { PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0); }

bool Contains(const std::wstring& text, const std::wstring& part) { return text.find(part) != std::wstring::npos; }

bool Settled(HWND mainWindow) {
    PostMessageW(mainWindow, WM_COMMAND, IDM_TRAY_SHOW, 0);
    if (!WaitFor([&] { return IsWindowVisible(mainWindow) != FALSE; })) return false;
    // The shown window is activated a moment later (seconds on a loaded machine); a test that
    // brings another window to the front must not have it come back over that.
    // Wine may hand it the focus once more a little later, from the display's events.
    WaitFor([&] { return GetForegroundWindow() == mainWindow; }, 6000);
    Stays([&] { return GetForegroundWindow() == mainWindow; }, 300);
    return true;
}

bool Front(HWND window) {
    return WaitFor([&] {
        if (GetForegroundWindow() != window) SetForegroundWindow(window);
        return GetForegroundWindow() == window;
    });
}

namespace {
// Whether a window belongs to a Mureta.exe: its own main window or any window of its process.
bool OfMureta(HWND window) {
    DWORD pid = 0;
    if (!window || !GetWindowThreadProcessId(window, &pid)) return false;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) return false;
    wchar_t path[MAX_PATH] = {};
    DWORD size = MAX_PATH;
    const bool named = QueryFullProcessImageNameW(process, 0, path, &size) != FALSE;
    CloseHandle(process);
    const wchar_t* name = std::wcsrchr(path, L'\\');
    return named && lstrcmpiW(name ? name + 1 : path, L"Mureta.exe") == 0;
}
}  // namespace

bool FrontSeen(HWND window) {
    // A window of a test that has just ended, or one just shown, may take the front a moment
    // later as its process goes or its activation arrives; then the window is put in front
    // again. Only the program taking the front is a fault worth failing on.
    bool takenByMureta = false;
    HWND taker = nullptr;
    const bool seen = WaitFor(
        [&] {
            if (takenByMureta) return true;
            if (!Front(window)) return false;
            if (Stays([&] { return (taker = GetForegroundWindow()) == window; }, 2 * kRuleTimerMs + 50)) return true;
            takenByMureta = OfMureta(taker);
            return takenByMureta;
        },
        10000);
    if (takenByMureta) std::fprintf(stderr, "a window of Mureta.exe took the front from the one put there\n");
    return seen && !takenByMureta;
}

bool PressWithFocus(HWND front, const char* key) {
    const DWORD thread = GetWindowThreadProcessId(front, nullptr);
    WaitFor(
        [&] {
            GUITHREADINFO info = {};
            info.cbSize = sizeof info;
            return GetGUIThreadInfo(thread, &info) && info.hwndFocus &&
                   (info.hwndFocus == front || IsChild(front, info.hwndFocus));
        },
        2000);
    return Xdo({"key", key});
}

bool HeldElsewhere(UINT modifiers, UINT key) {
    if (!RegisterHotKey(nullptr, 0x7001, modifiers, key)) return true;
    UnregisterHotKey(nullptr, 0x7001);
    return false;
}

HeldHotkey::HeldHotkey(int hotkeyId, UINT modifiers, UINT key)
    : id(hotkeyId), held(RegisterHotKey(nullptr, hotkeyId, modifiers, key) != FALSE) {}

HeldHotkey::~HeldHotkey() {
    if (held) UnregisterHotKey(nullptr, id);
}

RECT ClipNow() {
    RECT clip = {};
    GetClipCursor(&clip);
    return clip;
}

bool LockedTo(HWND window) { return IsWindow(window) && SameRect(ClipNow(), ClientOnScreen(window)); }

bool WriteSettingsFile(int32_t minimize, int32_t borderless) {
    SettingsRecord record = {};
    std::memcpy(record.magic, "TORVA", 6);
    record.version = 6;
    record.minimize = minimize;
    record.borderless = borderless;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&record);
    return WriteBytes(SettingsFile(), std::vector<uint8_t>(bytes, bytes + sizeof record));
}

void CommandLineTest::OpenWindows(const std::vector<std::string>& specs) {
    windows = StartTestWindows(specs);
    ASSERT_EQ(windows.windows.size(), specs.size()) << "the target windows did not all open";
    for (HWND window : windows.windows) ASSERT_NE(window, nullptr);
    WatchdogAlsoEnds(windows.process.handle);
}

void CommandLineTest::SetUp() {
    StartWatchdog(100000);
    ASSERT_EQ(FindWindowW(L"Mureta", nullptr), nullptr) << "a Mureta from before still runs";
}

void CommandLineTest::TearDown() {
    for (Process& process : processes) {
        if (WaitExit(process, 0) == STILL_ACTIVE) {
            if (HWND box = FindBox(process.pid)) CloseBox(box);
            if (HWND main = FindTopWindow(process.pid, L"Mureta")) PostMessageW(main, WM_CLOSE, 0, 0);
            WaitExit(process, 10000);
        }
        Kill(process);
    }
    Kill(windows.process);
    StopWatchdog();
}

Process& CommandLineTest::Start(const std::wstring& arguments) {
    processes.push_back(Spawn(MuretaExe(), arguments));
    WatchdogAlsoEndsProgram(processes.back().handle);
    return processes.back();
}

HWND CommandLineTest::StartRunning(const std::wstring& arguments, Process** process) {
    for (int start = 0;; ++start) {
        Process& started = Start(arguments);
        if (process) *process = &started;
        HWND main = WaitTopWindow(started.pid, L"Mureta");
        // The window is listed while it is still being created; its pages come with it.
        if (!main || WaitFor([&] { return DescendantById(main, IDC_START) != nullptr; })) return main;
        if (start > 0 || !TargetPageLeftOut(main)) return nullptr;
        StartedWithoutTargetPage(&started);
    }
}

std::wstring CommandLineTest::AnswerOf(const std::wstring& arguments, DWORD* code) {
    Process& process = Start(arguments);
    HWND box = WaitTopWindow(process.pid, L"#32770");
    if (!box) return L"(no message box)";
    std::wstring text = BoxText(box);
    EXPECT_EQ(FindTopWindow(process.pid, L"Mureta"), nullptr) << "a main window beside the box";
    CloseBox(box);
    *code = WaitExit(process, 10000);
    return text;
}

}  // namespace mt
