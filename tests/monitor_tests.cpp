// --monitor on a display that Wine sees as two monitors side by side (run by
// support/two-monitor-run.sh, without a Wine desktop, which is always one monitor): the real
// Mureta.exe confines the cursor to the whole monitor that holds its target and follows the
// target to the other monitor; without --monitor it keeps to the client area.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "res/resource.h"
#include "support/commandlinetest.h"

namespace {

using namespace mt;

std::vector<RECT> Monitors() {
    std::vector<RECT> found;
    EnumDisplayMonitors(
        nullptr, nullptr,
        [](HMONITOR monitor, HDC, RECT*, LPARAM param) -> BOOL {
            MONITORINFO info = {};
            info.cbSize = sizeof info;
            if (GetMonitorInfoW(monitor, &info)) reinterpret_cast<std::vector<RECT>*>(param)->push_back(info.rcMonitor);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// The target starts on the second monitor; the bystander is on the first.
const char* kTargetSpec = "title=Monitor target;style=0xCF0000;x=1200;y=120;w=400;h=300";
const char* kOtherSpec = "title=Bystander;style=0xCF0000;x=100;y=120;w=400;h=300";

class TwoMonitors : public CommandLineTest {
protected:
    std::vector<RECT> monitors;
    HWND main = nullptr;

    void SetUp() override {
        CommandLineTest::SetUp();
        monitors = Monitors();
        // The primary holds (0, 0); the other lies to its right.
        std::sort(monitors.begin(), monitors.end(), [](const RECT& a, const RECT& b) { return a.left < b.left; });
        const bool sideBySide = monitors.size() == 2 && monitors[0].left == 0 && monitors[0].top == 0 &&
                                monitors[1].left == monitors[0].right && monitors[1].top == 0;
        std::string seen;
        for (const RECT& monitor : monitors) seen += " " + RectText(monitor);
        // The rig's two monitors were measured under Wine 8; another Wine may read the display
        // otherwise, which is then shown, not taken for a fault of the program.
        if (!sideBySide && WineVersion().rfind("8.", 0) != 0) {
            GTEST_SKIP() << "Wine " << WineVersion() << " does not see this display as two monitors side by side:"
                         << seen;
        }
        ASSERT_TRUE(sideBySide) << "this display is not two monitors side by side:" << seen;
        ClipCursor(nullptr);
        ASSERT_TRUE(WriteSettingsFile(0, 0));
        OpenWindows({kOtherSpec, kTargetSpec});
    }

    void TearDown() override {
        if (main) Start(L"--exit");
        CommandLineTest::TearDown();
        ClipCursor(nullptr);
    }

    HWND Target() const { return W(1); }

    void Run(const std::wstring& arguments) {
        main = StartRunning(arguments);
        ASSERT_NE(main, nullptr);
        ASSERT_TRUE(Settled(main));
        ASSERT_TRUE(FrontSeen(Target())) << "the target did not come to the front";
    }

    void MoveTarget(int x, int y) {
        ASSERT_TRUE(SetWindowPos(Target(), nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE));
    }
};

TEST_F(TwoMonitors, MonitorLockConfinesToTheTargetsMonitorAndFollowsIt) {
    Run(L"--title \"Monitor target\" --monitor");
    if (HasFatalFailure()) return;
    EXPECT_TRUE(WaitFor([&] { return SameRect(ClipNow(), monitors[1]); }))
        << "clip " << RectText(ClipNow()) << ", second monitor " << RectText(monitors[1]);
    // The cursor reaches the whole of the second monitor and no further.
    SetCursorPos(monitors[1].left + 2, monitors[1].bottom - 2);
    POINT at = {};
    GetCursorPos(&at);
    EXPECT_EQ(at.x, monitors[1].left + 2);
    SetCursorPos(monitors[0].left + 10, 10);
    GetCursorPos(&at);
    EXPECT_EQ(at.x, monitors[1].left) << "the cursor left the target's monitor";

    // Moved to the first monitor, the target takes the confinement with it.
    MoveTarget(200, 150);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(WaitFor([&] { return SameRect(ClipNow(), monitors[0]); }))
        << "clip " << RectText(ClipNow()) << ", first monitor " << RectText(monitors[0]);
}

// Without --monitor the lock of the same rule keeps to the client area, on either monitor.
TEST_F(TwoMonitors, WithoutMonitorTheClientAreaIsTheArea) {
    Run(L"--title \"Monitor target\"");
    if (HasFatalFailure()) return;
    EXPECT_TRUE(WaitFor([&] { return SameRect(ClipNow(), ClientOnScreen(Target())); }))
        << "clip " << RectText(ClipNow()) << ", client " << RectText(ClientOnScreen(Target()));
    MoveTarget(200, 150);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(WaitFor([&] { return SameRect(ClipNow(), ClientOnScreen(Target())); }))
        << "clip " << RectText(ClipNow()) << ", client " << RectText(ClientOnScreen(Target()));
}

}  // namespace
