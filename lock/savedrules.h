// The saved rules of rules.ini, watched beside the command line's rule: read at the start and
// again soon after the file changes, by one instance of the user's at a time.
#pragma once
#include <windows.h>

#include "../settings/rulesfile.h"

// How often the file is looked at (its size and time, without opening it), and how often an
// instance that does not watch asks whether the watching one has gone.
constexpr UINT kRulesFileTimerMs = 500;
constexpr UINT_PTR kRulesFileTimerId = 0x5246;
// Posted at the start, so that the first look comes once the main window and its pages exist.
constexpr UINT WM_LOOK_AT_RULES = WM_APP + 12;

void StartSavedRules(HWND mainWindow);
// The timer's tick and the first look: takes the watch over when no other instance has it, and
// reads the file when it changed. A file with faults is reported in a message box.
void LookAtSavedRules(HWND mainWindow);
// At the main window's end: the watch is left to another instance.
void StopSavedRules(HWND mainWindow);
// Whether this instance watches the saved rules.
bool WatchesSavedRules();

// What is wrong, in the program's language.
const wchar_t* RuleFaultText(RuleFault fault);
