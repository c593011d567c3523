// Candidate target windows: the visible, titled, edged or popup top-level windows.
#pragma once
#include <windows.h>
#include <cstdint>
#include <string>

// Titles are kept as UTF-16, whatever the system's code page: a title that the code page cannot
// hold would show as "??", and two such windows would look the same.
constexpr int kWindowTitleLength = 500;

struct WindowEntry {
    wchar_t title[kWindowTitleLength + 1];  // cut at a whole character when longer
    HWND window;
};

constexpr int kWindowListCapacity = 35;

struct WindowList {
    int32_t count;
    WindowEntry entries[kWindowListCapacity];
};

typedef BOOL (*WindowListFill)(WindowList* list);

BOOL FillWindowList(WindowList* list);
// A window of this program's own process: it is never offered as a target nor locked, as a lock
// on it would hold the cursor inside the window that has the menu and the Stop button.
bool IsOwnProcessWindow(HWND window);
// The window's whole title (or a control's text), in UTF-16.
std::wstring WindowTextOf(HWND window);
// The full path of the program that owns the window; empty when it cannot be had.
std::wstring ImagePathOf(HWND window);
BOOL CALLBACK CandidateWindowProc(HWND window, LPARAM param);
LRESULT FillWindowCombo(HWND comboBox, WindowList* list, WindowListFill fill);
// The same refill for a list that is filled elsewhere (the tray menu): the drop-down keeps the
// window it showed selected while it is still listed, else item 0, so that a Start takes the
// window the user sees.
LRESULT RefillWindowComboKeepingChoice(HWND comboBox, WindowList* list, WindowListFill fill);
