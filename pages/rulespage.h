// The rules page: the saved rules as a list with check boxes, and the Add dialog. Both change
// the rules only through the rules file's writes, which the running watch then reloads.
#pragma once
#include <windows.h>

#include <string>

#include "../rules/rulesfile.h"

INT_PTR CALLBACK RulesPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

// Created by the page with a RuleDialogRequest as its parameter; ends with IDOK once a rule is
// written.
struct RuleDialogRequest {
    std::wstring path;       // the rules file
    std::wstring savedName;  // out: the name written
    // The rule to change in place (the dialog opens with its values), or null to add one.
    const SavedRule* editing;
};
INT_PTR CALLBACK AddRuleDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The main loop does no dialog keyboard handling; the page's keys (Tab between its controls,
// Enter and Delete on the list) come through here. True when the message was handled.
bool HandleRulesPageKey(MSG* message);
// The file's folder changed: a page that shows reads the file again when it changed.
void RulesFileMayHaveChanged();
// The main window became active: a page that shows reads the file (when it changed) and the
// logon value again, which another program may have changed meanwhile.
void RulesPageActivated();
// The page's first control, for a switch to the page by the keyboard.
void FocusRulesPage();
// The main window is left for another (a box, another program): the page's control that has
// the keyboard is remembered.
void RulesPageDeactivated();
// The main window took the keyboard on its activation: while the page shows, the keyboard goes
// back to the control that had it, as in a dialog.
void RulesPageTakesFocus();

// Shared by the page and the dialog.
void ShowWriteFailure(HWND owner, const std::wstring& path, DWORD error);

// Posted to the page: the check box of the row wParam was set to lParam (1 on, 0 off) by the user.
constexpr UINT WM_RULE_SWITCHED = WM_APP + 30;
