#include "rule.h"

#include <cwchar>
#include <string>

namespace {

struct RuleState {
    bool set;
    std::wstring title;    // lower case, as compared
    std::wstring program;  // as given
    // The window in front at the last look: a window is locked when it comes to the front, once
    // each time it comes, so that a Stop holds while it stays there.
    HWND lastFront;
    // Whether a lock was held at the last look, and on which window.
    bool held;
    HWND heldTarget;
};

RuleState rule;
LockOverrides commandLineOverrides = {TRUE, -1, -1, FALSE};

std::wstring Lower(std::wstring text) {
    if (!text.empty()) CharLowerBuffW(&text[0], static_cast<DWORD>(text.size()));
    return text;
}

bool SameText(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

bool EndsWithExe(const std::wstring& text) { return text.size() >= 4 && SameText(text.substr(text.size() - 4), L".exe"); }

std::wstring ImagePath(HWND window) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) return L"";
    wchar_t path[MAX_PATH * 4];
    DWORD size = MAX_PATH * 4;
    std::wstring result;
    if (QueryFullProcessImageNameW(process, 0, path, &size)) result.assign(path, size);
    CloseHandle(process);
    return result;
}

bool ProgramMatches(HWND window, const std::wstring& program) {
    const std::wstring path = ImagePath(window);
    if (path.empty()) return false;
    // A value with a backslash names the whole path, else the file name; ".exe" may be left out.
    const std::wstring image = program.find(L'\\') != std::wstring::npos ? path : path.substr(path.find_last_of(L'\\') + 1);
    if (SameText(image, program)) return true;
    return !EndsWithExe(program) && SameText(image, program + L".exe");
}

bool TitleMatches(HWND window, const std::wstring& lowerTitle) {
    const int length = GetWindowTextLengthW(window);
    if (length <= 0) return false;
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(window, &text[0], length + 1)));
    return Lower(text).find(lowerTitle) != std::wstring::npos;
}

bool HasClass(HWND window, const wchar_t* name) {
    wchar_t className[64] = {};
    GetClassNameW(window, className, 64);
    return std::wcscmp(className, name) == 0;
}

// A window a command-line lock may take: a visible one that is none of those.
bool MayLock(HWND window) { return window && IsWindowVisible(window) && !IsOwnOrShellWindow(window); }

// The title first: it turns most windows away with the fewest calls.
bool Matches(HWND window) {
    if (!window) return false;
    if (!rule.title.empty() && !TitleMatches(window, rule.title)) return false;
    if (!rule.program.empty() && !ProgramMatches(window, rule.program)) return false;
    return MayLock(window);
}

// The page's list is filled again, so that the drop-down shows the target the lock runs on.
bool StartCommandLineLock(HWND window) {
    if (LockHeld() || !MayLock(window)) return false;
    TargetPageState* state = &targetPageState;
    FillWindowCombo(state->comboBox, &state->windows, FillWindowList);
    for (int32_t i = 0; i < state->windows.count; ++i) {
        if (state->windows.entries[i].window != window) continue;
        SendMessageW(state->comboBox, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
        StartLock(state, &lockRequest, i, false, &commandLineOverrides);
        return state->workerThread != nullptr;
    }
    return false;
}

}  // namespace

bool IsOwnOrShellWindow(HWND window) {
    if (window == GetDesktopWindow() || window == GetShellWindow()) return true;
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid == GetCurrentProcessId()) return true;
    return HasClass(window, L"Shell_TrayWnd") || HasClass(window, L"Shell_SecondaryTrayWnd") ||
           HasClass(window, L"Progman") || HasClass(window, L"WorkerW");
}

bool LockHeld() { return targetPageState.workerThread != nullptr || runningFlag.load() != 0; }

void SetCommandLineOverrides(const LockOverrides& overrides) {
    commandLineOverrides = overrides;
    commandLineOverrides.commandLine = TRUE;
}

void SetWindowRule(HWND mainWindow, const wchar_t* title, const wchar_t* program) {
    if (!*title && !*program) {
        ClearWindowRule(mainWindow);
        return;
    }
    rule.set = true;
    rule.title = Lower(title);
    rule.program = program;
    rule.lastFront = nullptr;
    rule.held = false;
    rule.heldTarget = nullptr;
    SetTimer(mainWindow, kRuleTimerId, kRuleTimerMs, nullptr);
    WatchWindowRule();
}

void ClearWindowRule(HWND mainWindow) {
    if (rule.set) KillTimer(mainWindow, kRuleTimerId);
    rule = RuleState{};
}

bool HasWindowRule() { return rule.set; }

void WatchWindowRule() {
    if (!rule.set) return;
    const bool held = LockHeld();
    // A lock that ended because its target closed: the window in front now has just come to
    // the front, though it may have come while the lock was still held.
    if (rule.held && !held && !IsWindow(rule.heldTarget)) rule.lastFront = nullptr;
    rule.held = held;
    if (held) rule.heldTarget = lockRequest.target.window;
    // Only a change of the window in front costs more than this one call.
    const HWND front = GetForegroundWindow();
    if (front == rule.lastFront) return;
    rule.lastFront = front;
    // While any lock runs the rule starts nothing, and the window that came stays unlocked.
    if (!held && Matches(front)) StartCommandLineLock(front);
}

bool LockWindowInFront() { return StartCommandLineLock(GetForegroundWindow()); }
