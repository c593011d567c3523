#include "instance.h"

#include <cwchar>

#include "../lock/lockcontrol.h"
#include "../lock/winevents.h"
#include "../pages/rulespage.h"
#include "../res/resource.h"
#include "../rules/rule.h"
#include "../rules/rulesstore.h"
#include "../rules/savedrules.h"
#include "../settings/portable.h"
#include "app.h"

namespace {

// A hand-off that WM_COPYDATA took, applied once the sender has its answer.
struct PendingHandOff {
    bool set;
    CommandLineOptions options;
};

PendingHandOff pending;

// Held by a start with options from before it looks for a running instance until its own main
// window exists, so that two such starts at the same moment make one instance, not two.
HANDLE startLock;

void TakeStartLock() {
    startLock = CreateMutexW(nullptr, FALSE, (L"Local\\Mureta.CommandLineStart" + PlaceTag()).c_str());
    // An instance that holds it is about to have its window: the hand-off then finds it.
    if (startLock) WaitForSingleObject(startLock, kStartLockWaitMs);
}

// The running instance of this start's place: a portable copy hands over only to one of its own
// folder, and an installed Mureta never to a portable one.
HWND FindRunningInstance(HINSTANCE instance) {
    wchar_t className[100] = {};
    LoadStringW(instance, IDS_WINDOW_CLASS, className, 100);
    for (HWND window = nullptr; (window = FindWindowExW(nullptr, window, className, nullptr)) != nullptr;) {
        if (PlaceMarkOf(window) == PlaceMark()) return window;
    }
    return nullptr;
}

enum class HandOff {
    Taken,
    Refused,  // by the running instance, or not answered in time
    // The system did not let it through: the running instance runs as administrator and this
    // start does not.
    Denied,
};

HandOff HandOver(HWND running, const wchar_t* line) {
    COPYDATASTRUCT data = {};
    data.dwData = kHandOffData;
    data.cbData = static_cast<DWORD>((std::wcslen(line) + 1) * sizeof(wchar_t));
    data.lpData = const_cast<wchar_t*>(line);
    DWORD_PTR taken = FALSE;
    if (threadOps.sendMessageTimeout(running, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG,
                                     10000, &taken) != 0)
        return taken == TRUE ? HandOff::Taken : HandOff::Refused;
    return GetLastError() == ERROR_ACCESS_DENIED ? HandOff::Denied : HandOff::Refused;
}

// What a line does to a running instance. The new set replaces the old as a whole; a hotkey that
// another program holds leaves everything as it was (false).
bool Apply(HWND mainWindow, const CommandLineOptions& options) {
    if (options.exit) {
        PostMessageW(mainWindow, WM_COMMAND, IDM_TRAY_EXIT, 0);
        return true;
    }
    if (options.stop) {
        ClearWindowRule(mainWindow);
        SendMessageW(mainWindow, WM_COMMAND, IDM_TRAY_STOP, 0);
        return true;
    }
    if (!ReplaceHotkey(mainWindow, options.hotkeyModifiers, options.hotkeyKey)) {
        ShowHotkeyHeld(options.hotkeyText);
        return false;
    }
    lockFreeKey.store(options.freeKey);
    const LockOverrides overrides = {TRUE, options.borderless, options.fullscreen, options.monitor ? TRUE : FALSE};
    SetCommandLineOverrides(overrides);
    SetWindowRule(mainWindow, options.title.c_str(), options.program.c_str(), options.fillsMonitor);
    return true;
}

// Outside input like any other: judged by the same parse, and a payload that is not a whole line
// of good options changes nothing.
LRESULT TakeHandOff(HWND mainWindow, const COPYDATASTRUCT* data) {
    if (!data || data->dwData != kHandOffData) return FALSE;
    std::wstring line;
    if (!ReadHandOffPayload(static_cast<const unsigned char*>(data->lpData), data->cbData, &line)) return FALSE;
    const CommandLineParse parse = ParseCommandLine(line.c_str());
    // A sender answers help, --save and --forget itself, keeps --tray alone to itself and never
    // hands over an empty line.
    if (!parse.ok || parse.empty || parse.options.help || parse.options.save || parse.options.forget ||
        OnlyTray(parse.options))
        return FALSE;
    pending.set = true;
    pending.options = parse.options;
    // Applied later: a message box shown now would keep the sender waiting.
    PostMessageW(mainWindow, WM_APPLY_HANDOFF, 0, 0);
    return TRUE;
}

// --save and --forget: the file is written and nothing starts; a running Mureta sees the change
// by itself.
int WriteRules(const CommandLineOptions& options) {
    std::wstring path;
    if (!RulesFilePath(&path)) {
        ShowRulesNotWritten(L"rules.ini", ERROR_PATH_NOT_FOUND);
        return kExitRulesNotWritten;
    }
    bool found = true;
    DWORD error = 0;
    if (options.save) {
        const RuleToSave rule = {options.ruleName, options.title,      options.program, options.fillsMonitor,
                                 options.borderless, options.fullscreen, options.monitor};
        error = SaveRule(path, rule);
    } else {
        error = ForgetRule(path, options.ruleName, &found);
    }
    if (error) {
        ShowRulesNotWritten(path, error);
        return kExitRulesNotWritten;
    }
    return found ? kExitDone : kExitNotRunning;
}

}  // namespace

bool AnswerCommandLine(HINSTANCE instance, const wchar_t* line, CommandLineParse* parse, int* exitCode) {
    *parse = ParseCommandLine(line);
    if (parse->empty) return false;
    if (!parse->ok) {
        ShowRefusal(*parse);
        *exitCode = kExitBadInput;
        return true;
    }
    const CommandLineOptions& options = parse->options;
    if (options.help) {
        ShowUsage();
        *exitCode = kExitDone;
        return true;
    }
    if (options.save || options.forget) {
        *exitCode = WriteRules(options);
        return true;
    }
    TakeStartLock();
    if (HWND running = FindRunningInstance(instance)) {
        ReleaseStartLock();
        // A start at logon finds the Mureta it would start already running.
        if (OnlyTray(options)) {
            *exitCode = kExitDone;
            return true;
        }
        const HandOff handOff = HandOver(running, line);
        if (handOff == HandOff::Denied) ShowHandOffDenied();
        *exitCode = handOff == HandOff::Taken ? kExitDone : kExitNotRunning;
        return true;
    }
    if (options.stop || options.exit) {
        ReleaseStartLock();
        *exitCode = kExitNotRunning;
        return true;
    }
    if (options.hotkeyKey && !HotkeyAvailable(options.hotkeyModifiers, options.hotkeyKey)) {
        ReleaseStartLock();
        ShowHotkeyHeld(options.hotkeyText);
        *exitCode = kExitHotkeyHeld;
        return true;
    }
    return false;
}

void ReleaseStartLock() {
    if (!startLock) return;
    ReleaseMutex(startLock);
    CloseHandle(startLock);
    startLock = nullptr;
}

bool ApplyStartOptions(HWND mainWindow, const CommandLineOptions& options) { return Apply(mainWindow, options); }

bool HandleCommandLineMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    *result = 0;
    switch (message) {
    case WM_COPYDATA:
        *result = TakeHandOff(window, reinterpret_cast<const COPYDATASTRUCT*>(lParam));
        return true;
    case WM_APPLY_HANDOFF:
        if (pending.set) {
            const CommandLineOptions options = pending.options;
            pending = PendingHandOff{};
            Apply(window, options);
        }
        return true;
    case WM_HOTKEY:
        return HandleHotkey(window, wParam);
    case WM_CREATE:
        StartSavedRules(window, ShowRulesFileReport);
        StartWindowEventProbe();
        return false;
    case WM_LOOK_AT_RULES:
        // The page first: the look may hold a box up about the file's faults.
        RulesFileMayHaveChanged();
        LookAtSavedRules(window);
        return true;
    case WM_ACTIVATE:
        // Back from another program, which may have changed the file or the logon value.
        if (LOWORD(wParam) != WA_INACTIVE) {
            RulesPageActivated();
        } else {
            RulesPageDeactivated();
        }
        return false;
    case WM_SETFOCUS:
        RulesPageTakesFocus();
        return false;
    case WM_TIMER:
        if (wParam == kRulesFileTimerId) {
            RulesFileMayHaveChanged();
            LookAtSavedRules(window);
            return true;
        }
        if (wParam != kRuleTimerId) return false;
        WatchWindowRule();
        return true;
    case WM_DESTROY:
        ReleaseHotkey(window);
        StopSavedRules(window);
        DropRulesFileReport();
        // The command line's rule first: with no rule left, dropping the saved ones looks at nothing.
        ClearWindowRule(window);
        SetSavedRules(window, {});
        lockFreeKey.store(0);
        return false;
    }
    return false;
}
