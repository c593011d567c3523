#include "rule.h"

#include "../lock/winevents.h"

#include <cwchar>
#include <string>

namespace {

struct RuleWatch {
    bool commandLineSet;
    WatchedRule commandLine;
    std::vector<WatchedRule> saved;
    bool anyFresh;
    // The window in front at the last look: a window is locked when it comes to the front, once
    // each time it comes, so that a Stop holds while it stays there.
    HWND lastFront;
    // While that window may still come to fill its monitor and a rule waits for that: whether it
    // filled at the last look.
    bool fillWatch;
    bool frontFilled;
    bool fillTick;
    // Whether a lock was held at the last look, and on which window.
    bool held;
    HWND heldTarget;
    // Where the system says when the window in front changes, the look is made then, and the
    // timer looks only for what no event tells (a rule just come, a lock ending as its target
    // closes) and, slowly, for an event that is missed.
    HWND mainWindow;
    HWINEVENTHOOK foregroundHook;
    UINT timerMs;
    // The location events of the window in front's thread, while a rule waits for that window to
    // fill its monitor: it is looked at when it moves or is resized, not on every tick.
    HWINEVENTHOOK fillHook;
    HWND fillHookWindow;
};

// Apart from the watch, as dropping the last rule starts the watch afresh in the middle of a look.
struct LookState {
    // A look is being made: an event that comes meanwhile (while the look's start waits on
    // another window) has the look made once more after it.
    bool looking;
    bool again;
    LookReason againReason;
    RuleLooks counts;
};

RuleWatch watch;
LookState lookState;
LockOverrides commandLineOverrides = {TRUE, -1, -1, FALSE};

std::wstring Lower(std::wstring text) {
    if (!text.empty()) CharLowerBuffW(&text[0], static_cast<DWORD>(text.size()));
    return text;
}

bool EndsWith(const std::wstring& text, const std::wstring& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A minimised window's rectangle lies far off its monitor, so it never fills one.
bool Fills(HWND window) {
    RECT rect = {};
    RECT monitor = {};
    if (!GetWindowRect(window, &rect) || !MeasureMonitor(window, &monitor)) return false;
    return rect.left <= monitor.left && rect.top <= monitor.top && rect.right >= monitor.right &&
           rect.bottom >= monitor.bottom;
}

bool HasClass(HWND window, const wchar_t* name) {
    wchar_t className[64] = {};
    GetClassNameW(window, className, 64);
    return std::wcscmp(className, name) == 0;
}

// A window a command-line lock may take: a visible one that is none of those.
bool MayLock(HWND window) { return window && IsWindowVisible(window) && !IsOwnOrShellWindow(window); }

// What the rules ask of the window in front, each taken once at the first rule that asks: the
// watch then costs one comparison a rule, however many there are.
struct FrontFacts {
    HWND window;
    bool haveTitle;
    std::wstring title;  // lower case
    bool haveImage;
    std::wstring path;  // lower case
    std::wstring name;  // lower case
    int fills;          // -1 not looked at
};

const std::wstring& TitleOf(FrontFacts* facts) {
    if (!facts->haveTitle) {
        facts->haveTitle = true;
        facts->title = Lower(WindowTextOf(facts->window));
    }
    return facts->title;
}

void TakeImage(FrontFacts* facts) {
    if (facts->haveImage) return;
    facts->haveImage = true;
    facts->path = Lower(ImagePathOf(facts->window));
    facts->name = facts->path.substr(facts->path.find_last_of(L'\\') + 1);
}

bool ProgramMatches(FrontFacts* facts, const std::wstring& program) {
    TakeImage(facts);
    if (facts->path.empty()) return false;
    // A value with a backslash names the whole path, else the file name; ".exe" may be left out.
    const std::wstring& image = program.find(L'\\') != std::wstring::npos ? facts->path : facts->name;
    if (image == program) return true;
    return image.size() == program.size() + 4 && EndsWith(image, L".exe") && !EndsWith(program, L".exe") &&
           image.compare(0, program.size(), program) == 0;
}

bool FillsNow(FrontFacts* facts) {
    if (facts->fills < 0) facts->fills = Fills(facts->window) ? 1 : 0;
    return facts->fills == 1;
}

// The title first: it turns most windows away with the fewest calls.
bool MatchesApartFromFill(const WatchedRule& rule, FrontFacts* facts) {
    if (!rule.title.empty() && TitleOf(facts).find(rule.title) == std::wstring::npos) return false;
    return rule.program.empty() || ProgramMatches(facts, rule.program);
}

// The page's list is filled again, so that the drop-down shows the target the lock runs on.
bool StartCommandLineLock(HWND window, const LockOverrides& overrides) {
    if (LockHeld() || !MayLock(window)) return false;
    TargetPageState* state = &targetPageState;
    FillWindowCombo(state->comboBox, &state->windows, FillWindowList);
    for (int32_t i = 0; i < state->windows.count; ++i) {
        if (state->windows.entries[i].window != window) continue;
        SendMessageW(state->comboBox, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
        StartLock(state, &lockRequest, i, false, &overrides);
        return state->workerThread != nullptr;
    }
    return false;
}

bool HasRules() { return watch.commandLineSet || !watch.saved.empty(); }

void Watch(LookReason reason);

void CALLBACK ForegroundChanged(HWINEVENTHOOK, DWORD, HWND, LONG, LONG, DWORD, DWORD) { Watch(LookReason::Foreground); }

void CALLBACK FrontMoved(HWINEVENTHOOK, DWORD, HWND window, LONG object, LONG child, DWORD, DWORD) {
    // The thread's other windows, its caret and its controls move too; they tell nothing.
    if (window != watch.lastFront || object != OBJID_WINDOW || child != CHILDID_SELF) {
        ++lookState.counts.otherEvents;
        return;
    }
    Watch(LookReason::Location);
}

void DropFillHook() {
    if (watch.fillHook) UnhookWinEvent(watch.fillHook);
    watch.fillHook = nullptr;
    watch.fillHookWindow = nullptr;
}

// Aimed at the thread of the window in front while a rule waits for it to fill its monitor.
void AimFillHook() {
    if (!watch.fillWatch || !watch.foregroundHook || !watch.lastFront) {
        DropFillHook();
        return;
    }
    if (watch.fillHook && watch.fillHookWindow == watch.lastFront) return;
    DropFillHook();
    DWORD process = 0;
    const DWORD thread = GetWindowThreadProcessId(watch.lastFront, &process);
    if (!thread) return;
    watch.fillHook = SetWinEventHook(EVENT_OBJECT_LOCATIONCHANGE, EVENT_OBJECT_LOCATIONCHANGE, nullptr, FrontMoved,
                                     process, thread, WINEVENT_OUTOFCONTEXT);
    // Wine 10 hooks no thread of another process out of context, only the whole process.
    if (!watch.fillHook)
        watch.fillHook = SetWinEventHook(EVENT_OBJECT_LOCATIONCHANGE, EVENT_OBJECT_LOCATIONCHANGE, nullptr, FrontMoved,
                                         process, 0, WINEVENT_OUTOFCONTEXT);
    if (watch.fillHook) watch.fillHookWindow = watch.lastFront;
}

// Each wake of the UI thread costs (under Wine about 0.1-0.2 ms), so the timer runs fast only
// while it looks for something no event tells.
UINT WantedTimerMs() {
    if (!HasRules()) return 0;
    if (!watch.foregroundHook) return kRuleTimerMs;
    if (watch.anyFresh || watch.held || (watch.fillWatch && !watch.fillHook)) return kRuleTimerMs;
    return kRuleSafetyMs;
}

void AimTimer() {
    const UINT ms = WantedTimerMs();
    if (ms == watch.timerMs || !watch.mainWindow) return;
    if (ms) {
        SetTimer(watch.mainWindow, kRuleTimerId, ms, nullptr);
    } else {
        KillTimer(watch.mainWindow, kRuleTimerId);
    }
    watch.timerMs = ms;
}

void UpdateTimer(HWND mainWindow, bool hadRules) {
    if (HasRules() && !hadRules) {
        watch.mainWindow = mainWindow;
        if (WindowEventsCome()) {
            watch.foregroundHook = SetWinEventHook(EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND, nullptr,
                                                   ForegroundChanged, 0, 0, WINEVENT_OUTOFCONTEXT);
        }
        AimTimer();
    }
    if (!HasRules() && hadRules) {
        KillTimer(mainWindow, kRuleTimerId);
        watch.timerMs = 0;
        if (watch.foregroundHook) UnhookWinEvent(watch.foregroundHook);
        watch.foregroundHook = nullptr;
        DropFillHook();
    }
}

void ClearFresh() {
    if (!watch.anyFresh) return;
    watch.anyFresh = false;
    watch.commandLine.fresh = false;
    for (WatchedRule& rule : watch.saved) rule.fresh = false;
}

enum class Look {
    All,    // the window has just come to the front
    Fresh,  // only the rules that have just come
    Fills,  // the window has just come to fill its monitor: the rules that ask for that
};

bool Wanted(const WatchedRule& rule, Look look) {
    switch (look) {
    case Look::All: return true;
    case Look::Fresh: return rule.fresh;
    case Look::Fills: return rule.fillsMonitor || rule.fresh;
    }
    return false;
}

// The first rule that matches, in order: the command line's, then the saved ones. Null when
// none; *waitsForFill when one would if the window filled its monitor.
const WatchedRule* FirstMatch(FrontFacts* facts, Look look, bool* waitsForFill) {
    *waitsForFill = false;
    const WatchedRule* found = nullptr;
    auto consider = [&](const WatchedRule& rule) {
        if (found || !Wanted(rule, look) || !MatchesApartFromFill(rule, facts)) return;
        if (!rule.fillsMonitor || FillsNow(facts)) {
            found = &rule;
        } else {
            *waitsForFill = true;
        }
    };
    if (watch.commandLineSet) consider(watch.commandLine);
    for (const WatchedRule& rule : watch.saved) {
        if (found) break;
        consider(rule);
    }
    return found;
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

WatchedRule MakeWatchedRule(const std::wstring& title, const std::wstring& program, bool fillsMonitor,
                            const LockOverrides& overrides) {
    WatchedRule rule = {Lower(title), Lower(program), fillsMonitor, overrides, true};
    rule.overrides.commandLine = TRUE;
    return rule;
}

void SetCommandLineOverrides(const LockOverrides& overrides) {
    commandLineOverrides = overrides;
    commandLineOverrides.commandLine = TRUE;
    watch.commandLine.overrides = commandLineOverrides;
}

void SetWindowRule(HWND mainWindow, const wchar_t* title, const wchar_t* program, bool fillsMonitor) {
    if (!*title && !*program && !fillsMonitor) {
        ClearWindowRule(mainWindow);
        return;
    }
    const bool hadRules = HasRules();
    watch.commandLineSet = true;
    watch.commandLine = MakeWatchedRule(title, program, fillsMonitor, commandLineOverrides);
    watch.anyFresh = true;
    UpdateTimer(mainWindow, hadRules);
    Watch(LookReason::RulesSet);
}

void ClearWindowRule(HWND mainWindow) {
    const bool hadRules = HasRules();
    watch.commandLineSet = false;
    watch.commandLine = WatchedRule{};
    UpdateTimer(mainWindow, hadRules);
    if (!HasRules()) watch = RuleWatch{};
}

bool HasWindowRule() { return watch.commandLineSet; }

void SetSavedRules(HWND mainWindow, std::vector<WatchedRule> rules) {
    const bool hadRules = HasRules();
    // A rule the watch had already is no news; one that is new (or changed) counts as just come.
    size_t next = 0;
    for (size_t i = 0; i < rules.size(); ++i) {
        WatchedRule& rule = rules[i];
        auto same = [&](const WatchedRule& old) {
            return old.title == rule.title && old.program == rule.program && old.fillsMonitor == rule.fillsMonitor &&
                   old.overrides.borderless == rule.overrides.borderless &&
                   old.overrides.fullscreen == rule.overrides.fullscreen && old.overrides.monitor == rule.overrides.monitor;
        };
        // The old rule that follows the last one found, or the one after it (a rule taken out),
        // is the likely one; only a rule put in or moved costs a search.
        bool known = false;
        for (size_t k = next; !known && k < next + 2 && k < watch.saved.size(); ++k) {
            known = same(watch.saved[k]);
            if (known) next = k + 1;
        }
        for (size_t k = 0; !known && k < watch.saved.size(); ++k) known = same(watch.saved[k]);
        rule.fresh = !known;
        if (rule.fresh) watch.anyFresh = true;
    }
    watch.saved = std::move(rules);
    UpdateTimer(mainWindow, hadRules);
    if (!HasRules()) {
        watch = RuleWatch{};
        return;
    }
    Watch(LookReason::RulesSet);
}

size_t SavedRuleCount() { return watch.saved.size(); }

namespace {

void LookAtFront(LookReason reason) {
    const bool held = LockHeld();
    // A lock that ended because its target closed: the window in front now has just come to
    // the front, though it may have come while the lock was still held.
    if (watch.held && !held && !IsWindow(watch.heldTarget)) watch.lastFront = nullptr;
    watch.held = held;
    if (held) watch.heldTarget = lockRequest.target.window;
    // Only a change of the window in front, a rule just come or a window that may come to fill
    // its monitor costs more than this one call.
    const HWND front = GetForegroundWindow();
    Look look = Look::Fresh;
    if (front != watch.lastFront) {
        watch.lastFront = front;
        watch.fillWatch = false;
        watch.frontFilled = false;
        look = Look::All;
    } else if (!watch.anyFresh && !watch.fillWatch) {
        return;
    }
    // While any lock runs the rules start nothing, and the window that came stays unlocked.
    if (held || !front) {
        watch.fillWatch = false;
        ClearFresh();
        return;
    }
    FrontFacts facts = {front, false, L"", false, L"", L"", -1};
    if (look != Look::All && watch.fillWatch) {
        // Where its location events are heard, a window is measured when it moves and on the
        // safety look; else every other tick, which halves what waiting for a fill costs.
        bool measure = reason == LookReason::Location;
        if (reason == LookReason::Timer) {
            watch.fillTick = !watch.fillTick;
            measure = watch.fillHook || watch.fillTick;
        }
        if (measure) {
            const bool fills = FillsNow(&facts);
            if (fills && !watch.frontFilled) look = Look::Fills;
            watch.frontFilled = fills;
        }
    }
    if (look == Look::Fresh && !watch.anyFresh) return;
    bool waitsForFill = false;
    const WatchedRule* rule = FirstMatch(&facts, look, &waitsForFill);
    ClearFresh();
    if (look == Look::All) watch.fillWatch = waitsForFill;
    if (look != Look::All && waitsForFill) watch.fillWatch = true;
    if (facts.fills >= 0) watch.frontFilled = facts.fills == 1;
    // Whether the window may be locked at all is asked by the start, so only of one that matches.
    if (!rule) return;
    // A copy: the start sends messages, and a rules file read meanwhile would replace the rule.
    const LockOverrides overrides = rule->overrides;
    if (!StartCommandLineLock(front, overrides)) return;
    ++lookState.counts.locks[static_cast<int>(reason)];
    // Known at once, so that the timer looks for the lock's end from now.
    if (HasRules()) {
        watch.held = true;
        watch.heldTarget = front;
        watch.fillWatch = false;
    }
}

void Watch(LookReason reason) {
    if (!HasRules()) return;
    if (lookState.looking) {
        lookState.again = true;
        lookState.againReason = reason;
        return;
    }
    lookState.looking = true;
    for (;;) {
        ++lookState.counts.looks[static_cast<int>(reason)];
        LookAtFront(reason);
        if (!lookState.again || !HasRules()) break;
        lookState.again = false;
        reason = lookState.againReason;
    }
    lookState.again = false;
    lookState.looking = false;
    if (!HasRules()) return;
    AimFillHook();
    AimTimer();
}

}  // namespace

void WatchWindowRule() { Watch(LookReason::Timer); }

RuleLooks RuleLooksSoFar() { return lookState.counts; }

UINT RuleTimerPeriod() { return watch.timerMs; }

bool RuleWatchesFrontLocation() { return watch.fillHook != nullptr; }

bool LockWindowInFront() {
    const HWND front = GetForegroundWindow();
    if (!StartCommandLineLock(front, commandLineOverrides)) return false;
    // A lock the rules did not start: the timer looks for its end too.
    if (HasRules()) {
        watch.held = true;
        watch.heldTarget = front;
        AimTimer();
    }
    return true;
}
