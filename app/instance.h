// The command line at the program's start and as another start hands it over: the answers given
// without starting (help, bad input, a held hotkey), the hand-off to a running instance, and the
// options that a running instance applies. Also the hotkey.
#pragma once
#include <windows.h>

#include <string>

#include "../rules/rulesfile.h"
#include "commandline.h"

// Identifies a hand-off in WM_COPYDATA's dwData ("MCL1").
constexpr ULONG_PTR kHandOffData = 0x4D434C31;
// Posted by the main window to itself to apply a hand-off after WM_COPYDATA has returned.
constexpr UINT WM_APPLY_HANDOFF = WM_APP + 10;

// Exit codes of a start that does not run.
constexpr int kExitDone = 0;        // help shown, or handed over
constexpr int kExitNotRunning = 1;  // --stop or --exit, or a hand-off, with no Mureta to take it
constexpr int kExitBadInput = 2;
constexpr int kExitHotkeyHeld = 3;
constexpr int kExitRulesNotWritten = 4;  // --save or --forget could not write the rules file

// How long a start with options waits for another one that is starting at the same moment.
constexpr DWORD kStartLockWaitMs = 10000;

// Reads the process's command line. True when the process ends now with *exitCode; false when it
// starts, with the options it has to apply in *parse (parse->empty: a start as without options).
// A start with options then holds the start lock until ReleaseStartLock.
bool AnswerCommandLine(HINSTANCE instance, const wchar_t* line, CommandLineParse* parse, int* exitCode);
// Once the main window exists (or could not be made): a start beside this one now finds it.
void ReleaseStartLock();
// At a start with options: the main window stays hidden in the notification area. False when the
// hotkey was taken by another program after the start looked (the box has said so).
bool ApplyStartOptions(HWND mainWindow, const CommandLineOptions& options);
// The main window's messages for the command line, ahead of its own: hand-offs, the hotkey, the
// rule's timer; at WM_DESTROY it lets go of the hotkey and the timer. True when handled.
bool HandleCommandLineMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

// Message boxes, in the program's language (app/usage.cpp).
void ShowUsage();
void ShowRefusal(const CommandLineParse& parse);
void ShowHotkeyHeld(const std::wstring& combination);
void ShowRulesNotWritten(const std::wstring& path, DWORD error);
// The running instance runs as administrator and the system kept this start's line from it.
void ShowHandOffDenied();
// The saved rules' watch found the file too large (file null) or with faults; given to
// StartSavedRules. A report that comes while its box is up is shown after it.
void ShowRulesFileReport(HWND mainWindow, const std::wstring& path, const RulesFile* file);
// A report that waited for a lock's end, shown now that none runs.
void ShowWaitingRulesFileReport(HWND mainWindow);
// A lock has started: its box, when one is up, is taken down until the lock's end.
void HoldBackRulesFileBox();
// At the main window's end: a report still waiting is not shown.
void DropRulesFileReport();

// The hotkey (app/hotkey.cpp), registered on the main window.
// Whether the combination can be had at all, for a start that has no window yet.
bool HotkeyAvailable(uint32_t modifiers, uint32_t key);
// Replaces the hotkey (key 0: none). False, with the previous one kept, when the new combination
// is held by another program.
bool ReplaceHotkey(HWND mainWindow, uint32_t modifiers, uint32_t key);
void ReleaseHotkey(HWND mainWindow);
// WM_HOTKEY: locks the window in front, or stops the lock that runs; nothing with one of the
// program's own windows, the desktop or the taskbar in front. True when it was ours.
bool HandleHotkey(HWND mainWindow, WPARAM id);
