// A fixture with the program's real main window in the test's own process (so its menus, pages
// and records can be read) and target windows of a helper process.
#pragma once
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "testing.h"

namespace mt {

// Every test ends with no lock running, no tray icon, the window destroyed and the targets closed.
class MainWindowTest : public ::testing::Test {
public:
    // Starts the watchdog and the target windows, then creates the main window (not shown yet).
    void CreateApp(const std::vector<std::string>& targetSpecs);
    void ShowApp();
    void TearDown() override;
    // The four options a lock starts with, whatever an earlier test left in the settings file.
    void UseOptions(int32_t minimize, int32_t foreground, int32_t borderless, int32_t fullscreen);

    // The window's index in the program's window list, or -1.
    int IndexOf(HWND window) const;
    void BringToFront(HWND window);
    // A real click at a point of the window, once nothing covers it there.
    void ClickAt(HWND window, POINT point);
    void ClickAt(HWND window);

    TestWindows targets;
    HWND mainWindow = nullptr;
};

}  // namespace mt
