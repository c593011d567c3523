/*
 * Runs the program's main window inside the test process, against target windows owned by another
 * process. CreateApp comes first, as it fills the window handles that the other methods and the
 * tests work on. Options and the window list are reached directly through the program's own
 * globals, so a test shares that state with the window's code.
 */
#include "mainwindowtest.h"

#include <cstdio>

#include "app/app.h"
#include "lock/lockcontrol.h"
#include "res/resource.h"
#include "settings/settings.h"

namespace mt {

namespace {
// Also when a stop or a menu would wait forever.
constexpr DWORD kTestBoundMs = 90000;
}  // namespace

void MainWindowTest::CreateApp(const std::vector<std::string>& targetSpecs) {
    StartWatchdog(kTestBoundMs);
    targets = StartTestWindows(targetSpecs);
    // Handed over before the checks below, since a failed ASSERT returns at once.
    WatchdogAlsoEnds(targets.process.handle);
    ASSERT_EQ(targets.windows.size(), targetSpecs.size());
    for (HWND window : targets.windows) ASSERT_NE(window, nullptr) << "the target windows did not appear";
    mainWindow = CreateMainWindow(GetModuleHandleW(nullptr));
    ASSERT_NE(mainWindow, nullptr);
    // As with the program's starts (testing.h): a window that Wine left without its target page
    // says nothing of a test, so it is made again, once.
    if (TargetPageLeftOut(mainWindow)) {
        std::fprintf(stderr,
                     "the main window came up without its target page (Wine could not make one of its "
                     "controls); it is made again\n");
        DestroyWindow(mainWindow);
        // Handles what the destroyed window left in the queue before its successor is made.
        Pump();
        mainWindow = CreateMainWindow(GetModuleHandleW(nullptr));
        ASSERT_NE(mainWindow, nullptr);
    }
}

void MainWindowTest::ShowApp() {
    ShowWindow(mainWindow, SW_SHOWNORMAL);
    UpdateWindow(mainWindow);
    Pump();
}

void MainWindowTest::UseOptions(int32_t minimize, int32_t foreground, int32_t borderless, int32_t fullscreen) {
    liveSettings.minimize = minimize;
    liveSettings.foreground = foreground;
    liveSettings.borderless = borderless;
    liveSettings.fullscreen = fullscreen;
}

void MainWindowTest::TearDown() {
    HWND page = lockRequest.targetPage;
    // Sent rather than posted, so the page has handled the stop before the main window is
    // destroyed.
    if (page && IsWindow(page) && targetPageState.workerThread) SendMessageW(page, WM_COMMAND, IDC_STOP, 0);
    if (mainWindow && IsWindow(mainWindow)) {
        RemoveTrayIcon();
        DestroyWindow(mainWindow);
    }
    Pump();
    // The cursor's confinement is shared by the whole desktop and would otherwise reach beyond
    // this test.
    ClipCursor(nullptr);
    StopWatchdog();
    Kill(targets.process);
}

int MainWindowTest::IndexOf(HWND window) const {
    const WindowList& list = targetPageState.windows;
    for (int i = 0; i < list.count; ++i)
        if (list.entries[i].window == window) return i;
    return -1;
}

void MainWindowTest::BringToFront(HWND window) {
    SetForegroundWindow(window);
    // A failed ASSERT leaves only this helper; the calling test runs on unless it checks for the
    // failure.
    ASSERT_TRUE(WaitFor([&] { return GetForegroundWindow() == window; })) << "could not bring a window to the front";
}

void MainWindowTest::ClickAt(HWND window, POINT point) {
    ASSERT_TRUE(WaitFor([&] { return WindowFromPoint(point) == window; })) << "something covers the point to click";
    ASSERT_TRUE(Xdo({"mousemove", std::to_string(point.x), std::to_string(point.y), "click", "1"}));
}

void MainWindowTest::ClickAt(HWND window) {
    RECT rect;
    GetWindowRect(window, &rect);
    // Edges 100 and 301 give 200. A child control at that point fails the check for an exact
    // match.
    ClickAt(window, POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2});
}

}  // namespace mt
