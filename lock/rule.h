// Locks that start by themselves: a rule that watches the window in front, and the lock of the
// window in front that the hotkey asks for. Both start the page's lock with the command line's
// overrides.
#pragma once
#include <windows.h>

#include "lockcontrol.h"

// How often the rule looks at the window in front. Wine raises no foreground events for other
// programs' windows, so it polls.
constexpr UINT kRuleTimerMs = 125;
constexpr UINT_PTR kRuleTimerId = 0x5255;

// Replaces the rule: a window whose title contains title (case ignored) and whose program is
// program (the image's file name, ".exe" optional; with a backslash, the whole path); an empty
// text is no condition, both empty is no rule. A matching window already in front counts as just
// come to the front. The timer runs on mainWindow only while a rule is set.
void SetWindowRule(HWND mainWindow, const wchar_t* title, const wchar_t* program);
void ClearWindowRule(HWND mainWindow);
bool HasWindowRule();
// The rule timer's tick.
void WatchWindowRule();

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
