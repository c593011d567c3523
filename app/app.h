// The application shell: main window, command dispatch, the tab host and the About dialog.
#pragma once
#include <windows.h>

extern HINSTANCE appInstance;

LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL CALLBACK RelayCommandProc(HWND window, LPARAM lParam);
INT_PTR CALLBACK TabHostProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK AboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Registers the class and creates the main window (start-up steps 1 to 4); null when none results.
HWND CreateMainWindow(HINSTANCE instance);
// Loads the accelerators and runs the message loop until WM_QUIT; returns its code.
int RunMessageLoop(HINSTANCE instance);
