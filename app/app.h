// The application shell: main window, command dispatch, the tab host and the About dialog.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "../lock/windowlist.h"
#include "../settings/settings.h"

extern HINSTANCE appInstance;

LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL CALLBACK RelayCommandProc(HWND window, LPARAM lParam);
INT_PTR CALLBACK TabHostProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Ctrl+Tab and Ctrl+Shift+Tab anywhere in the main window go to the next and the previous tab.
bool HandleTabKey(const MSG* message);
INT_PTR CALLBACK AboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The notification-area icon and its menu.
extern UINT taskbarCreatedMessage;  // the shell's "TaskbarCreated", sent when its tray is recreated
void AddTrayIcon(HWND mainWindow);
void RestoreTrayIcon();
void RemoveTrayIcon();
void HandleTrayEvent(HWND mainWindow, LPARAM lParam);
// A balloon of the icon with the title and text of these strings.
void ShowTrayBalloon(UINT titleId, UINT textId);
void ShowTrayMenu(HWND owner, WindowList* list, const SettingsRecord* snapshot);

// The place (settings/portable.h) whose instance a main window of the program is: 0 outside
// portable mode.
uint64_t PlaceMarkOf(HWND window);
// A portable folder that could not be written at the start: said once, naming it.
void ShowPortableReadOnly(const std::wstring& folder);

// Registers the class and creates the main window (start-up steps 1 to 4); null when none results.
HWND CreateMainWindow(HINSTANCE instance);
// Loads the accelerators and runs the message loop until WM_QUIT; returns its code.
int RunMessageLoop(HINSTANCE instance);
