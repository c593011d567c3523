/*
 * Drives programs from outside through Win32 calls and real pointer and key input, and reads back
 * what they show. Most waits go through WaitFor, which polls a condition while Pump handles the
 * calling thread's messages. Spawn fills a Process whose handle the caller owns until Kill closes
 * it, and the window searches build on the pid it holds. Real input goes from ClickUntil or
 * KeyInFront through Xdo to a host command started by a function of Wine's ntdll, aimed at points
 * that HitMap finds. The watchdog keeps its state in one static struct, so one can run at a time,
 * and StartWatchdog has to come before the calls that register processes.
 */
#include "testing.h"

#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "res/resource.h"

namespace mt {

// Takes the folder from the running executable's own path, so the result does not depend on the
// current directory.
std::wstring TestDir() {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    PathRemoveFileSpecW(path);
    return path;
}

std::wstring MuretaExe() { return TestDir() + L"\\..\\Mureta.exe"; }
std::wstring TestWinExe() { return TestDir() + L"\\testwin.exe"; }

// PeekMessageW also delivers messages that other threads have sent to this thread's windows, even
// when the queue itself is empty.
void Pump() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// The condition is checked at least once, even with a timeout of 0. The elapsed time is an
// unsigned difference, so it survives the tick counter's wrap: from 0xFFFFFFF0 to 0x10 gives 32
// ms.
bool WaitFor(const std::function<bool()>& cond, DWORD timeoutMs) {
    DWORD start = GetTickCount();
    for (;;) {
        Pump();
        if (cond()) return true;
        if (GetTickCount() - start >= timeoutMs) return false;
        // New input ends this wait early. The 10 ms limit is needed because a change in another
        // process need not put a message in this queue.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

// Waits for the opposite of the condition: the first moment it fails ends the wait with false,
// while success takes the whole span.
bool Stays(const std::function<bool()>& cond, DWORD ms) { return !WaitFor([&] { return !cond(); }, ms); }

// The caller owns the returned handle. The error field means something only when the handle is
// null, since a failed first attempt leaves its code there even if the second succeeds.
Process Spawn(const std::wstring& exe, const std::wstring& arguments, int showCommand) {
    std::wstring commandLine = L"\"" + exe + L"\" " + arguments;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    if (showCommand != -1) {
        startup.dwFlags = STARTF_USESHOWWINDOW;
        startup.wShowWindow = static_cast<WORD>(showCommand);
    }
    PROCESS_INFORMATION info = {};
    Process process;
    // Wine's loader has been seen to fail a start once in hundreds on a loaded machine, before the
    // program runs a line of its own; that start is reported and made once more, as it tests nothing
    // of the program.
    for (int attempt = 0; attempt < 2 && !process.handle; ++attempt) {
        // CreateProcessW may write into the command line, so it gets the string's own buffer and
        // not a constant.
        if (CreateProcessW(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                           &info)) {
            // The thread handle is not needed; the process handle is kept, which also stops the
            // system from reusing the pid while it is open.
            CloseHandle(info.hThread);
            process.handle = info.hProcess;
            process.pid = info.dwProcessId;
        } else {
            process.error = GetLastError();
            std::fprintf(stderr, "note: CreateProcess failed with error %lu, attempt %d\n",
                         static_cast<unsigned long>(process.error), attempt + 1);
            if (attempt == 0) Sleep(500);
        }
    }
    return process;
}

// A Process without a handle gives STILL_ACTIVE at once, so a failed start or a process already
// passed to Kill looks the same as one still running.
DWORD WaitExit(const Process& process, DWORD timeoutMs) {
    if (!process.handle) return STILL_ACTIVE;
    if (WaitForSingleObject(process.handle, timeoutMs) != WAIT_OBJECT_0) return STILL_ACTIVE;
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process.handle, &code);
    return code;
}

// Closes the handle even when the process has already ended by itself. The handle is then null, so
// a second call does nothing.
void Kill(Process& process) {
    if (!process.handle) return;
    if (WaitForSingleObject(process.handle, 0) != WAIT_OBJECT_0) {
        TerminateProcess(process.handle, 99);
        // TerminateProcess returns before the process is gone, so this gives its windows and open
        // files up to 5 s to disappear.
        WaitForSingleObject(process.handle, 5000);
    }
    CloseHandle(process.handle);
    process.handle = nullptr;
}

namespace {
struct WindowSearch {
    DWORD pid;
    std::vector<HWND>* found;
};
BOOL CALLBACK CollectWindow(HWND window, LPARAM param) {
    WindowSearch* search = reinterpret_cast<WindowSearch*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid == search->pid) search->found->push_back(window);
    // TRUE keeps the enumeration going; FALSE would stop it at this window.
    return TRUE;
}
}  // namespace

std::vector<HWND> TopWindowsOf(DWORD pid) {
    std::vector<HWND> found;
    WindowSearch search = {pid, &found};
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&search));
    return found;
}

// A null class name or title matches any window. Both comparisons are exact and respect case.
HWND FindTopWindow(DWORD pid, const wchar_t* className, const wchar_t* title) {
    for (HWND window : TopWindowsOf(pid)) {
        wchar_t name[256] = {};
        GetClassNameW(window, name, 256);
        if (className && lstrcmpW(name, className) != 0) continue;
        if (title) {
            wchar_t text[512] = {};
            // For a window of another process this reads the stored caption without sending a
            // message, so a target that has stopped answering does not block the search.
            GetWindowTextW(window, text, 512);
            if (lstrcmpW(text, title) != 0) continue;
        }
        return window;
    }
    return nullptr;
}

HWND WaitTopWindow(DWORD pid, const wchar_t* className, const wchar_t* title, DWORD timeoutMs) {
    HWND window = nullptr;
    // The condition stores each search result in the outer variable, so after a timeout that
    // variable holds the null of the last search.
    WaitFor([&] { return (window = FindTopWindow(pid, className, title)) != nullptr; }, timeoutMs);
    return window;
}

bool TargetPageLeftOut(HWND mainWindow) {
    // The tab control has to be there too; otherwise a main window with none of its controls would
    // also count as one lacking just this page.
    return DescendantById(mainWindow, IDC_TAB) && !DescendantById(mainWindow, IDC_START);
}

void StartedWithoutTargetPage(Process* mureta) {
    std::fprintf(stderr,
                 "Mureta.exe came up without its target page (Wine could not make one of its controls); "
                 "it is ended and started again\n");
    Kill(*mureta);
    WaitExit(*mureta, 10000);
}

// When this returns null after a successful start, the process is still running and its handle is
// in *mureta, so the caller has to end it.
HWND StartMureta(Process* mureta, std::string* failure, const std::wstring& exe) {
    for (int start = 0;; ++start) {
        *mureta = Spawn(exe, L"");
        if (!mureta->handle) {
            *failure = "Mureta.exe did not start, error " + std::to_string(mureta->error);
            return nullptr;
        }
        // Up to 10 s for the window to exist, then up to 5 s more for it to become visible.
        HWND mainWindow = WaitTopWindow(mureta->pid, L"Mureta");
        if (!mainWindow) {
            *failure = "no main window";
            return nullptr;
        }
        if (!WaitFor([&] { return IsWindowVisible(mainWindow) != FALSE; })) {
            *failure = "main window not shown";
            return nullptr;
        }
        // Shown means made, pages and all.
        if (start > 0 || !TargetPageLeftOut(mainWindow)) return mainWindow;
        // Reached on the first start alone: the second one is returned whether or not it has the
        // page, so the loop ends after two starts at most.
        StartedWithoutTargetPage(mureta);
    }
}

// EnumChildWindows also visits children of children, which GetDlgItem does not; a control on a
// page inside the main window is found this way. The first match stops the search.
HWND DescendantById(HWND window, int id) {
    struct Search {
        int id;
        HWND found;
    } search = {id, nullptr};
    EnumChildWindows(
        window,
        [](HWND child, LPARAM param) -> BOOL {
            Search* s = reinterpret_cast<Search*>(param);
            if (GetDlgCtrlID(child) != s->id) return TRUE;
            s->found = child;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The return value tells whether the message was answered, not what the answer was: a window that
// answers 0 still gives true, with 0 in *result.
bool SendWithin(HWND window, UINT message, WPARAM wParam, LPARAM lParam, DWORD_PTR* result) {
    DWORD_PTR ignored = 0;
    return SendMessageTimeoutW(window, message, wParam, lParam, SMTO_NORMAL, 10000, result ? result : &ignored) != 0;
}

TestWindows StartTestWindows(const std::vector<std::string>& specs, const std::wstring& exe) {
    TestWindows result;
    std::wstring arguments;
    // Each specification is quoted, so a title with spaces stays one argument.
    for (const std::string& window : specs) arguments += L"\"" + Widen(window) + L"\" ";
    result.process = Spawn(exe, arguments);
    // The helper names each window's property "testwin.index" so they can be told apart.
    std::vector<HWND> windows(specs.size(), nullptr);
    WaitFor(
        [&] {
            for (HWND window : TopWindowsOf(result.process.pid)) {
                HANDLE index = GetPropW(window, L"testwin.index");
                // The property holds the index plus one, because a missing property reads as null:
                // the window of the first specification carries 1 and lands in slot 0.
                if (index) windows[reinterpret_cast<uintptr_t>(index) - 1] = window;
            }
            for (HWND window : windows)
                if (!window) return false;
            return true;
        },
        10000);
    // After a timeout the list still has one entry for each specification, with null for a window
    // that did not appear, so callers should check the entries.
    result.windows = windows;
    return result;
}

// Collects all matches instead of the first, since an open submenu is a popup window of its own
// beside its parent.
std::vector<HWND> MenuPopups(DWORD pid) {
    std::vector<HWND> popups;
    for (HWND window : TopWindowsOf(pid)) {
        wchar_t name[32] = {};
        GetClassNameW(window, name, 32);
        if (lstrcmpW(name, L"#32768") == 0 && IsWindowVisible(window)) popups.push_back(window);
    }
    return popups;
}

// Slots count from 0 at the right end. With 16-pixel small icons the pitch is 20, so on a taskbar
// ending at x = 800 slot 0 is centred at 790 and slot 1 at 770.
POINT TrayIconSlot(int slot) {
    RECT tray = {};
    GetWindowRect(FindWindowW(L"Shell_TrayWnd", nullptr), &tray);
    const int pitch = GetSystemMetrics(SM_CXSMICON) + 4;
    return POINT{tray.right - pitch * slot - pitch / 2, (tray.top + tray.bottom) / 2};
}

namespace {
// The owner window and the id together name an icon. The flags stay 0, which marks no other member
// as valid, so a modify request built from this changes nothing.
NOTIFYICONDATAW IconKey(HWND owner, UINT id) {
    NOTIFYICONDATAW icon = {};
    icon.cbSize = sizeof icon;
    icon.hWnd = owner;
    icon.uID = id;
    return icon;
}
}  // namespace

bool TrayIconPresent(HWND owner, UINT id) {
    NOTIFYICONDATAW icon = IconKey(owner, id);
    return Shell_NotifyIconW(NIM_MODIFY, &icon) != FALSE;
}

bool RemoveTrayIconOf(HWND owner, UINT id) {
    NOTIFYICONDATAW icon = IconKey(owner, id);
    return Shell_NotifyIconW(NIM_DELETE, &icon) != FALSE;
}

namespace {
// The function looked up here is an export of Wine's ntdll; where it does not exist, each host
// command fails with false.
bool SpawnHost(const std::vector<std::string>& argv, int wait) {
    typedef LONG(__cdecl * Spawnvp)(char* const argv[], int wait);
    static Spawnvp spawn =
        reinterpret_cast<Spawnvp>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "__wine_unix_spawnvp")));
    if (!spawn) return false;
    // The call takes pointers to writable characters, so it gets copies. The copies must not be
    // changed once the pointers are taken, and the list ends with a null pointer.
    std::vector<std::string> copies(argv);
    std::vector<char*> pointers;
    for (std::string& arg : copies) pointers.push_back(&arg[0]);
    pointers.push_back(nullptr);
    return spawn(pointers.data(), wait) == 0;
}
}  // namespace

bool RunHost(const std::vector<std::string>& argv) { return SpawnHost(argv, 1); }
bool StartHost(const std::vector<std::string>& argv) { return SpawnHost(argv, 0); }

bool Xdo(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunHost(argv);
}

bool CursorFree() {
    RECT clip = {};
    GetClipCursor(&clip);
    // The virtual screen can start at negative coordinates: with a 1920-pixel monitor on each side
    // of x = 0 it runs from -1920 to -1920 + 3840 = 1920.
    RECT whole = {GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
                  GetSystemMetrics(SM_XVIRTUALSCREEN) + GetSystemMetrics(SM_CXVIRTUALSCREEN),
                  GetSystemMetrics(SM_YVIRTUALSCREEN) + GetSystemMetrics(SM_CYVIRTUALSCREEN)};
    return SameRect(clip, whole);
}

namespace {
// The processes a hung test would leave behind for the next one: its helper's and the programs it
// started.
constexpr int kWatchedPrograms = 32;
// Shared by the test's thread and the watchdog's. The process handles are borrowed: nothing here
// duplicates or closes them.
struct WatchdogState {
    HANDLE quit;
    HANDLE thread;
    DWORD boundMs;
    HANDLE alsoEnds;
    HANDLE programs[kWatchedPrograms];
    int programCount;
} watchdog;

// Sleeps until StopWatchdog sets the event or the bound passes. On a timeout the other processes
// are ended first, because nothing runs here after this process ends itself.
DWORD WINAPI WatchdogProc(void*) {
    if (WaitForSingleObject(watchdog.quit, watchdog.boundMs) == WAIT_TIMEOUT) {
        std::fprintf(stderr, "the test did not end within %lu ms\n", static_cast<unsigned long>(watchdog.boundMs));
        // TerminateProcess does not flush the C streams, so the message has to be pushed out here.
        std::fflush(stderr);
        if (watchdog.alsoEnds) TerminateProcess(watchdog.alsoEnds, 99);
        for (int i = 0; i < watchdog.programCount; ++i) TerminateProcess(watchdog.programs[i], 99);
        TerminateProcess(GetCurrentProcess(), 3);
    }
    return 0;
}
}  // namespace

// Clears the registered processes, so register them after this call. Each start needs its
// StopWatchdog before the next, or the earlier event and thread handles are lost.
void StartWatchdog(DWORD boundMs) {
    watchdog.quit = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    watchdog.boundMs = boundMs;
    watchdog.alsoEnds = nullptr;
    watchdog.programCount = 0;
    // The thread comes last because it reads the event and the bound as soon as it runs.
    watchdog.thread = CreateThread(nullptr, 0, WatchdogProc, nullptr, 0, nullptr);
}

// There is one such slot: a later call replaces the process, and null clears it.
void WatchdogAlsoEnds(HANDLE process) { watchdog.alsoEnds = process; }

// Unlike the helper's slot, these add up. Null is ignored, and so is a program beyond the 32 the
// array holds.
void WatchdogAlsoEndsProgram(HANDLE process) {
    if (process && watchdog.programCount < kWatchedPrograms) watchdog.programs[watchdog.programCount++] = process;
}

// Does nothing when no watchdog runs, so it may be called twice.
void StopWatchdog() {
    if (!watchdog.quit) return;
    SetEvent(watchdog.quit);
    if (watchdog.thread) {
        // The thread waits on the event, so it must have ended before the event is closed and the
        // state is cleared.
        WaitForSingleObject(watchdog.thread, INFINITE);
        CloseHandle(watchdog.thread);
    }
    CloseHandle(watchdog.quit);
    watchdog = WatchdogState{};
}

// The client rectangle starts at (0,0) of the window. Its two corners are mapped as two points,
// relying on RECT having the layout of two POINTs.
RECT ClientOnScreen(HWND window) {
    RECT rect = {};
    GetClientRect(window, &rect);
    MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

std::string RectText(const RECT& rect) {
    char text[80];
    std::snprintf(text, sizeof text, "(%ld,%ld)-(%ld,%ld)", rect.left, rect.top, rect.right, rect.bottom);
    return text;
}

bool SameRect(const RECT& a, const RECT& b) { return EqualRect(&a, &b) != FALSE; }

// Gives an empty string when the folder cannot be found.
std::wstring RoamingFolder() {
    PWSTR path = nullptr;
    std::wstring result;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &path))) result = path;
    // The path has to be freed whether or not the call succeeded; freeing null does nothing.
    CoTaskMemFree(path);
    return result;
}

std::wstring SettingsFile() { return RoamingFolder() + L"\\Mureta\\settings.TORVA"; }

// Shares reading, writing and deleting, so the program under test can still write, rename or
// remove the file while it is being read. An empty file gives true and no bytes.
bool ReadBytes(const std::wstring& path, std::vector<uint8_t>* bytes) {
    bytes->clear();
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    uint8_t buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got) bytes->insert(bytes->end(), buffer, buffer + got);
    CloseHandle(file);
    return true;
}

// Needs a full path, whose missing folders are created first. An existing file is replaced, and
// the open fails while another handle conflicts with exclusive access.
bool WriteBytes(const std::wstring& path, const std::vector<uint8_t>& bytes) {
    std::wstring folder = path.substr(0, path.find_last_of(L'\\'));
    SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
              written == bytes.size();
    CloseHandle(file);
    return ok;
}

// A folder at that path counts as well.
bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Works for a folder, a single file or nothing at all: for a file the search finds no entries and
// the final DeleteFileW removes it. Contents go first because RemoveDirectoryW refuses a folder
// that is not empty.
void RemoveTree(const std::wstring& path) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = data.cFileName;
            if (name == L"." || name == L"..") continue;
            std::wstring child = path + L"\\" + name;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) RemoveTree(child);
            else DeleteFileW(child.c_str());
        } while (FindNextFileW(find, &data));
        // An open search handle can keep the folder from being removed, so it is closed before
        // that.
        FindClose(find);
    }
    RemoveDirectoryW(path.c_str());
    DeleteFileW(path.c_str());
}

std::wstring MakeTempFolder() {
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    static LONG counter;
    wchar_t name[MAX_PATH];
    // The process id keeps parallel test programs apart and the counter keeps calls apart: process
    // 1234 gets mureta-test-1234-1, then mureta-test-1234-2. The temporary path already ends in a
    // backslash.
    wsprintfW(name, L"%smureta-test-%lu-%ld", base, GetCurrentProcessId(), InterlockedIncrement(&counter));
    // Process ids are reused, so a folder of an earlier run may have this name.
    RemoveTree(name);
    CreateDirectoryW(name, nullptr);
    return name;
}

namespace {

// A copy of the program (in a fresh temporary folder) whose version block edit has changed;
// empty when it cannot be made.
std::wstring ProgramWithVersionBlock(const std::function<bool(std::vector<uint8_t>*)>& edit) {
    // The update must name the language the block is stored under; another one would add a second
    // version block beside the old.
    const WORD chinese = MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED);
    std::vector<uint8_t> block;
    HMODULE program = LoadLibraryExW(MuretaExe().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!program) return L"";
    if (HRSRC found = FindResourceExW(program, RT_VERSION, MAKEINTRESOURCEW(VS_VERSION_INFO), chinese)) {
        const uint8_t* data = static_cast<const uint8_t*>(LockResource(LoadResource(program, found)));
        if (data) block.assign(data, data + SizeofResource(program, found));
    }
    // The resource data lies inside the loaded module, so it has to be copied into the vector
    // before this.
    FreeLibrary(program);
    // Six bytes are the three words at the start of a version node, which the edits may rewrite.
    // An edit that returns false stops here, before any copy is made.
    if (block.size() < 6 || !edit(&block)) return L"";
    std::wstring copy = MakeTempFolder() + L"\\Mureta.exe";
    if (!CopyFileW(MuretaExe().c_str(), copy.c_str(), FALSE)) return L"";
    HANDLE update = BeginUpdateResourceW(copy.c_str(), FALSE);
    if (!update) return L"";
    BOOL ok = UpdateResourceW(update, RT_VERSION, MAKEINTRESOURCEW(VS_VERSION_INFO), chinese, block.data(),
                              static_cast<DWORD>(block.size()));
    // The second argument says whether to discard the changes, hence the negated result. Ending
    // the update is what writes the file, so it has to succeed too.
    if (!EndUpdateResourceW(update, !ok) || !ok) return L"";
    return copy;
}

}  // namespace

std::wstring ProgramWithLargeVersionBlock() {
    // A version node is three words (length, value length, type), a key and a value, with nodes
    // and values starting on multiples of 4. Adding 3 and clearing the low two bits rounds up:
    // 6026 becomes 6028, while 24 stays 24.
    return ProgramWithVersionBlock([](std::vector<uint8_t>* block) {
        // One more child of the root: a string node "Comments" of 3000 characters.
        block->resize((block->size() + 3) & ~size_t{3}, 0);
        const std::wstring key = L"Comments";
        const std::wstring value(3000, L'x');
        // Room for the three header words, filled in once the node's size is known.
        std::vector<uint8_t> node(6);
        auto putWide = [&node](const std::wstring& text) {
            // Adds one character for the terminating null, at two bytes each: the key takes 2 * 9
            // = 18 bytes, which with the header makes 24.
            const uint8_t* p = reinterpret_cast<const uint8_t*>(text.c_str());
            node.insert(node.end(), p, p + 2 * (text.size() + 1));
        };
        putWide(key);
        node.resize((node.size() + 3) & ~size_t{3}, 0);
        putWide(value);
        // The length leaves out the padding after the node: 24 + 2 * 3001 = 6026. The value length
        // counts characters with the null, 3001, and type 1 means text.
        const WORD header[3] = {static_cast<WORD>(node.size()), static_cast<WORD>(value.size() + 1), 1};
        std::memcpy(node.data(), header, sizeof header);
        node.resize((node.size() + 3) & ~size_t{3}, 0);
        block->insert(block->end(), node.begin(), node.end());
        // The first word of the block is the root's length. Unless it grows with the new child, a
        // reader would stop at the old end. Being a word, it holds at most 65535.
        const WORD total = static_cast<WORD>(block->size());
        std::memcpy(block->data(), &total, sizeof total);
        return true;
    });
}

// Each double word packs two parts, the higher one first: 0x00010002 and 0x00030004 give version
// 1.2.3.4.
std::wstring ProgramWithProductVersion(DWORD mostSignificant, DWORD leastSignificant) {
    return ProgramWithVersionBlock([=](std::vector<uint8_t>* block) {
        // The fixed part starts with its signature, after the root's key.
        const DWORD signature = VS_FFI_SIGNATURE;
        // The fixed part is aligned to 4 bytes, so a step of 4 cannot miss it, and the bound keeps
        // the whole structure inside the block.
        for (size_t at = 0; at + sizeof(VS_FIXEDFILEINFO) <= block->size(); at += 4) {
            if (std::memcmp(block->data() + at, &signature, sizeof signature) != 0) continue;
            VS_FIXEDFILEINFO fixed;
            std::memcpy(&fixed, block->data() + at, sizeof fixed);
            fixed.dwProductVersionMS = mostSignificant;
            fixed.dwProductVersionLS = leastSignificant;
            std::memcpy(block->data() + at, &fixed, sizeof fixed);
            return true;
        }
        // Without the signature no copy is made and the caller gets an empty path.
        return false;
    });
}

// Walks the import table of the executable itself, so calls made by other modules, or through a
// pointer from GetProcAddress, are not caught. Passing the saved original as the replacement
// undoes the change.
bool ReplaceImport(const char* dll, const char* function, void* replacement, void** original) {
    BYTE* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
    const IMAGE_NT_HEADERS* nt =
        reinterpret_cast<const IMAGE_NT_HEADERS*>(base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* module = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); module->Name;
         ++module) {
        if (_stricmp(reinterpret_cast<char*>(base + module->Name), dll) != 0) continue;
        // Two parallel arrays: the first keeps the imported names, the second holds the addresses
        // the loader filled in and calls go through. They have to advance together.
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + module->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + module->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++slots) {
            // An import by ordinal has no name to compare.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<char*>(byName->Name), function) != 0) continue;
            DWORD protection = 0;
            if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &protection))
                return false;
            *original = reinterpret_cast<void*>(slots->u1.Function);
            // The original is stored before the slot changes, so a replacement called right away
            // can already reach it.
            slots->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
            // Puts the earlier page protection back. The last argument must not be null, so the
            // same variable takes the value no longer needed.
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protection, &protection);
            return true;
        }
    }
    return false;
}

// A missing folder and an empty one both give an empty list. Sorting compares the UTF-8 bytes, so
// upper-case ASCII letters come before lower-case ones.
std::vector<std::string> FolderEntries(const std::wstring& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        names.push_back(Narrow(name) + ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? "\\" : ""));
    } while (FindNextFileW(find, &data));
    FindClose(find);
    std::sort(names.begin(), names.end());
    return names;
}

std::string HexText(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (uint8_t b : bytes) {
        if (!text.empty()) text += ' ';
        // High four bits first: 0x4D gives 4 and 13, written as 4D.
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text.empty() ? "(empty)" : text;
}

std::string WineVersion() {
    typedef const char*(__cdecl * GetVersion)();
    FARPROC found = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version");
    return found ? reinterpret_cast<GetVersion>(reinterpret_cast<void (*)()>(found))() : "not Wine";
}

// The first call measures and the second converts. Passing the size explicitly leaves the
// terminator out of the count and keeps embedded nulls; two bytes C3 A9 become one character.
std::wstring Widen(const std::string& utf8) {
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring text(n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), static_cast<int>(utf8.size()), &text[0], n);
    return text;
}

std::string Narrow(const std::wstring& text) {
    int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &utf8[0], n, nullptr, nullptr);
    return utf8;
}

const std::vector<std::string> kRightClick = {"3"};
const std::vector<std::string> kDoubleClick = {"--repeat", "2", "--delay", "80", "1"};

bool Click(POINT at, const std::vector<std::string>& clickArgs) {
    std::vector<std::string> args = {"mousemove", std::to_string(at.x), std::to_string(at.y), "click"};
    args.insert(args.end(), clickArgs.begin(), clickArgs.end());
    return Xdo(args);
}

// Clicks before it first checks the condition. With the defaults six misses of 1500 ms use up the
// 9000 ms, so there are at most six clicks. A slow effect can thus get a second click, which the
// target has to tolerate. A click that cannot be sent ends it at once.
bool ClickUntil(POINT at, const std::function<bool()>& cond, DWORD eachMs, DWORD totalMs,
                const std::vector<std::string>& clickArgs) {
    DWORD start = GetTickCount();
    do {
        if (!Click(at, clickArgs)) return false;
        if (WaitFor(cond, eachMs)) return true;
    } while (GetTickCount() - start < totalMs);
    return false;
}

RECT WindowRect(HWND window) {
    RECT rect = {};
    GetWindowRect(window, &rect);
    return rect;
}

POINT Center(const RECT& rect) { return POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2}; }

HitMap::HitMap(HWND window) {
    RECT outer = WindowRect(window);
    RECT client = ClientOnScreen(window);
    auto probe = [&](LONG x, LONG y) { Add(SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(x, y)), x, y); };
    auto row = [&](LONG y) {
        for (LONG x = outer.left; x < outer.right; x += 2) probe(x, y);
        // The steps of 2 can skip the last pixel: from 100 to 200 they end at 198, so 199 is
        // probed here. With an odd width it is probed twice, which changes nothing.
        probe(outer.right - 1, y);
    };
    auto column = [&](LONG x) {
        // The rows above and below already cover the corners, so the columns span just the client
        // area's height.
        for (LONG y = client.top; y < client.bottom; y += 2) probe(x, y);
    };
    for (LONG y = outer.top; y < client.top; ++y) row(y);
    for (LONG y = client.bottom; y < outer.bottom; ++y) row(y);
    for (LONG x = outer.left; x < client.left; ++x) column(x);
    for (LONG x = client.right; x < outer.right; ++x) column(x);
}

// Right and bottom are exclusive, hence the + 1: points (10,5) and (12,5) give (10,5)-(13,6). Each
// code keeps one box that grows.
void HitMap::Add(LRESULT hit, LONG x, LONG y) {
    for (auto& area : areas) {
        if (area.first != hit) continue;
        area.second.left = std::min(area.second.left, x);
        area.second.top = std::min(area.second.top, y);
        area.second.right = std::max(area.second.right, x + 1);
        area.second.bottom = std::max(area.second.bottom, y + 1);
        return;
    }
    areas.push_back({hit, RECT{x, y, x + 1, y + 1}});
}

RECT HitMap::Area(LRESULT hit) const {
    for (const auto& area : areas)
        if (area.first == hit) return area.second;
    return RECT{};
}

RECT HitArea(HWND window, LRESULT hit) { return HitMap(window).Area(hit); }

// The point is measured once, before the clicks, so the window has to stay in place meanwhile. A
// window that reports no caption gives false without a click.
bool FrontByCaption(HWND window) {
    RECT caption = HitArea(window, HTCAPTION);
    return !IsRectEmpty(&caption) && ClickUntil(Center(caption), [&] { return GetForegroundWindow() == window; });
}

bool CloseByCloseBox(HWND window) {
    RECT box = HitArea(window, HTCLOSE);
    return !IsRectEmpty(&box) && ClickUntil(Center(box), [&] { return !IsWindow(window); });
}

// GetDlgItem looks at direct children, so a control nested in a page of the dialog is not found
// and gives false.
bool CloseByControl(HWND dialog, int id) {
    HWND control = GetDlgItem(dialog, id);
    return control && ClickUntil(Center(WindowRect(control)), [&] { return !IsWindow(dialog); });
}

bool KeyInFront(HWND window, const char* key) {
    if (!FrontByCaption(window)) return false;
    // A key goes to the focus window; until the activated window has set one, it would arrive as
    // a system key at the window itself and a dialog would not take it.
    DWORD thread = GetWindowThreadProcessId(window, nullptr);
    // The result is not used: if no focus shows up within 2 s, the key is sent all the same.
    WaitFor(
        [&] {
            GUITHREADINFO info = {};
            info.cbSize = sizeof info;
            return GetGUIThreadInfo(thread, &info) && info.hwndFocus &&
                   (info.hwndFocus == window || IsChild(window, info.hwndFocus));
        },
        2000);
    // The key goes to the X window that has the keyboard focus. Without a window manager Wine 10
    // does not always hand that to the window a click brought to the front (seen: a dialog opened
    // after another one was destroyed never got it, and its keys went nowhere), so it is given to
    // the window's own X window here.
    HANDLE xWindow = GetPropW(window, L"__wine_x11_whole_window");
    // Without this property the step is skipped and the key goes to whatever has the keyboard
    // focus.
    if (xWindow && !Xdo({"windowfocus", std::to_string(reinterpret_cast<uintptr_t>(xWindow))})) return false;
    return Xdo({"key", key});
}

}  // namespace mt

mt::RunTexts mt::ExpectedTexts() {
    wchar_t value[16] = {};
    // MURETA_EXPECT_TEXTS is looked at first, and a value other than these two falls through to
    // the older-style switch below, where a value starting with 1 is enough for English.
    if (GetEnvironmentVariableW(L"MURETA_EXPECT_TEXTS", value, 16) > 0) {
        if (std::wstring(value) == L"traditional") return RunTexts::Traditional;
        if (std::wstring(value) == L"english") return RunTexts::English;
    }
    if (GetEnvironmentVariableW(L"MURETA_EXPECT_ENGLISH", value, 16) > 0 && value[0] == L'1') return RunTexts::English;
    return RunTexts::Simplified;
}
