// The saved rules of rules.ini, watched beside the command line's rule: read at the start and
// again soon after the file changes, by one instance of the user's at a time.
#pragma once
#include <windows.h>

#include <string>

#include "rulesfile.h"

// A look at the file after a read that found it held open without sharing (an editor saving it).
constexpr UINT kRulesFileRetryMs = 500;
constexpr UINT_PTR kRulesFileTimerId = 0x5246;
// Posted by the watch's thread when the file's folder changed, and at the start of the watch.
constexpr UINT WM_LOOK_AT_RULES = WM_APP + 12;

// What a look found wrong, handed to whoever shows it: the file at path is too large to read
// (file null), or was read with faults (file holds them and the rules that were kept).
typedef void (*RulesFileReport)(HWND mainWindow, const std::wstring& path, const RulesFile* file);

// A thread waits until no other instance of the user's watches, and then for changes of the
// file's folder; each change asks the main window to look. The look reads the file when its size
// or time changed; a file too large or with faults goes to report.
void StartSavedRules(HWND mainWindow, RulesFileReport report);
void LookAtSavedRules(HWND mainWindow);
// At the main window's end: the watch is left to another instance.
void StopSavedRules(HWND mainWindow);
// Whether this instance watches the saved rules.
bool WatchesSavedRules();

// What is wrong, in the program's language, naming the key and the value, name or line found.
std::wstring RuleFaultText(RuleFault fault, const std::wstring& key, const std::wstring& text);
