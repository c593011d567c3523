// A fixture for the real Mureta.exe started with options: the processes it started, ended at the
// end of each test, and the ways to see what a started program answers.
#pragma once
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "testing.h"

namespace mt {

// Message boxes of a process: top-level dialogs of class "#32770".
HWND FindBox(DWORD pid);
// Everything a box says: its caption and the texts of its controls.
std::wstring BoxText(HWND box);
// Presses the box's OK as a click on it would.
void CloseBox(HWND box);
bool Contains(const std::wstring& text, const std::wstring& part);

// Waits until the running instance has handled everything posted to it so far (the options it
// applies after a start or a hand-off): posted messages are handled in order, and the tray's
// "show" posted last makes the main window visible.
bool Settled(HWND mainWindow);

// Brings a window to the front as another program may (a click could not reach it while the
// cursor is confined elsewhere).
bool Front(HWND window);
// The same, then stays there long enough for the program's rule to see it (two of its looks).
bool FrontSeen(HWND window);
// A key pressed with xdotool once the window in front has the keyboard focus: until then Wine may
// not route the keyboard to it.
bool PressWithFocus(HWND front, const char* key);

// Whether another program holds the combination: this process cannot register it then. Ask only
// while the program is not registering one itself (see Settled), as the probe holds it briefly.
bool HeldElsewhere(UINT modifiers, UINT key);

// A hotkey this process holds, so that the program cannot have it.
struct HeldHotkey {
    int id;
    bool held;
    HeldHotkey(int hotkeyId, UINT modifiers, UINT key);
    ~HeldHotkey();
};

// The confinement in force, and whether it is exactly the window's client area.
RECT ClipNow();
bool LockedTo(HWND window);
// A settings file with every option off but these two, for the next start.
bool WriteSettingsFile(int32_t minimize, int32_t borderless);

class CommandLineTest : public ::testing::Test {
protected:
    std::deque<Process> processes;  // references to its items stay valid as it grows
    TestWindows windows;            // the targets of another process, ended after each test

    // Starts the target windows (testwin.exe specs); fails the test when one is missing.
    void OpenWindows(const std::vector<std::string>& specs);
    HWND W(size_t i) const { return windows.windows.at(i); }

    void SetUp() override;
    void TearDown() override;

    Process& Start(const std::wstring& arguments);
    // A start with options that keeps running: its (hidden) main window, once its pages exist.
    HWND StartRunning(const std::wstring& arguments, Process** process = nullptr);
    // A start that answers with a box: the box's text once closed, the exit code in *code.
    std::wstring AnswerOf(const std::wstring& arguments, DWORD* code);
};

}  // namespace mt
