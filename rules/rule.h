// Locks that start by themselves: the rules that watch the window in front (the command line's
// and the saved ones), and the lock of the window in front that the hotkey asks for. Each starts
// the page's lock with its own overrides.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "../lock/lockcontrol.h"

// How often the rule looks at the window in front where no event tells of a change (Wine 8
// raises none for other programs' windows), and where events come while it waits for what no
// event tells: a rule that has just come, or a lock that may end by its target closing.
constexpr UINT kRuleTimerMs = 125;
// Where events come and nothing else is awaited: a look only in case an event was missed.
constexpr UINT kRuleSafetyMs = 2000;
constexpr UINT_PTR kRuleTimerId = 0x5255;

// One rule: a window whose title contains title (case ignored), whose program is program (the
// image's file name, ".exe" optional; with a backslash, the whole path) and, with fillsMonitor,
// whose window rectangle covers its whole monitor; an empty text is no condition.
struct WatchedRule {
    std::wstring title;    // lower case
    std::wstring program;  // lower case
    bool fillsMonitor;
    LockOverrides overrides;
    bool fresh;  // arrived since the last look: a matching window in front counts as just come
};

WatchedRule MakeWatchedRule(const std::wstring& title, const std::wstring& program, bool fillsMonitor,
                            const LockOverrides& overrides);

// Replaces the command line's rule; no condition at all is no rule. A matching window already in
// front counts as just come to the front. The timer runs on mainWindow only while a rule is set.
void SetWindowRule(HWND mainWindow, const wchar_t* title, const wchar_t* program, bool fillsMonitor = false);
void ClearWindowRule(HWND mainWindow);
bool HasWindowRule();
// Replaces the saved rules, watched after the command line's in this order; a rule that was not
// there before counts as just come.
void SetSavedRules(HWND mainWindow, std::vector<WatchedRule> rules);
size_t SavedRuleCount();
// The rule timer's tick.
void WatchWindowRule();

// What woke the UI thread for the rules, counted for the tests and the benchmark.
enum class LookReason {
    RulesSet,    // a rule came or changed (no wake: the caller was running anyway)
    Timer,       // the rule timer
    Foreground,  // the system's foreground event
    Location,    // a location event of the window in front, while a rule waits for it to fill its monitor
};
constexpr int kLookReasons = 4;
struct RuleLooks {
    unsigned looks[kLookReasons];  // by LookReason
    unsigned locks[kLookReasons];  // locks started, by the reason of the look that started them
    unsigned otherEvents;          // location events of something other than the window in front
};
RuleLooks RuleLooksSoFar();
// The rule timer's period now, 0 while there is none.
UINT RuleTimerPeriod();
// Whether the location events of the window in front are hooked (while a rule waits for it to
// fill its monitor, where events come).
bool RuleWatchesFrontLocation();

// What the command line's locks change apart from the saved options.
void SetCommandLineOverrides(const LockOverrides& overrides);

// Starts a lock on the window in front with the command line's overrides; false when that is one
// of this program's windows, the desktop or the taskbar, not a window the page could list, or a
// lock is held.
bool LockWindowInFront();
// One of this program's windows, the desktop or the taskbar: the command line's locks leave them be.
bool IsOwnOrShellWindow(HWND window);
// True while a lock runs or is ending.
bool LockHeld();
