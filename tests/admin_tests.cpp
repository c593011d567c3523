// A target that runs as administrator, as Windows shows it to a Mureta that does not: its
// SetWindowPos and SetWindowLongPtr refused with ERROR_ACCESS_DENIED while the confinement works.
// Wine has no such refusal, so the lock's hook table refuses the calls here. The real main window
// runs in this process, so that the balloon its tray icon is asked for is seen through an import
// hook on Shell_NotifyIconW.
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <ostream>
#include <string>
#include <vector>

#include "app/app.h"
#include "lock/lockcontrol.h"
#include "res/resource.h"
#include "settings/settings.h"
#include "support/mainwindowtest.h"
#include "support/testing.h"
#include "support/uitexts.h"

namespace {

// A balloon asked of the shell (NIM_MODIFY with NIF_INFO), as the call gave it.
struct Balloon {
    DWORD size;
    HWND window;
    UINT id;
    std::wstring title;
    std::wstring text;
    BOOL accepted;
};
// Written on the UI thread (this one), which alone runs the main window.
std::vector<Balloon> balloons;
decltype(&Shell_NotifyIconW) realShellNotifyIcon;

BOOL WINAPI NotingShellNotifyIcon(DWORD message, PNOTIFYICONDATAW data) {
    const BOOL accepted = realShellNotifyIcon(message, data);
    if (message == NIM_MODIFY && (data->uFlags & NIF_INFO))
        balloons.push_back({data->cbSize, data->hWnd, data->uID, data->szInfoTitle, data->szInfo, accepted});
    return accepted;
}

// Which of the target's calls are refused, as an elevated window refuses them.
enum Refuse : unsigned {
    kNothing = 0,
    kPlacement = 1,      // SetWindowPos
    kStyle = 2,          // SetWindowLongPtr with GWL_STYLE
    kExtendedStyle = 4,  // SetWindowLongPtr with GWL_EXSTYLE
    kEverything = kPlacement | kStyle | kExtendedStyle,
};
std::atomic<unsigned> refused{kNothing};
std::atomic<int> refusedPlacements{0};
std::atomic<int> refusedStyles{0};

BOOL WINAPI RefusingSetWindowPos(HWND window, HWND after, int x, int y, int cx, int cy, UINT flags) {
    if (!(refused.load() & kPlacement)) return SetWindowPos(window, after, x, y, cx, cy, flags);
    refusedPlacements.fetch_add(1);
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

LONG_PTR WINAPI RefusingSetWindowLongPtr(HWND window, int index, LONG_PTR value) {
    const unsigned bit = index == GWL_STYLE ? kStyle : index == GWL_EXSTYLE ? kExtendedStyle : kNothing;
    if (!(refused.load() & bit)) return SetWindowLongPtrW(window, index, value);
    refusedStyles.fetch_add(1);
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
}

const char* kFramed = "title=Elevated target;style=0xCF0000;x=100;y=120;w=400;h=300";
// Caption and system menu, no sizing frame: a lock's start changes nothing on it.
const char* kFixed = "title=Elevated target;style=0xCA0000;x=100;y=120;w=400;h=300";

RECT ScreenRect() { return RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}; }

RECT ClipNow() {
    RECT clip = {};
    GetClipCursor(&clip);
    return clip;
}

bool ConfinedTo(HWND window) { return mt::SameRect(ClipNow(), mt::ClientOnScreen(window)); }

class ElevatedTarget : public mt::MainWindowTest {
protected:
    HWND target = nullptr;
    HWND page = nullptr;
    LONG_PTR style = 0;
    LONG_PTR extendedStyle = 0;
    RECT rect = {};
    RECT client = {};

    void Open(const char* window, int borderless, int fullscreen, unsigned refuse) {
        static const bool hooked =
            mt::ReplaceImport("shell32.dll", "Shell_NotifyIconW", reinterpret_cast<void*>(NotingShellNotifyIcon),
                              reinterpret_cast<void**>(&realShellNotifyIcon));
        ASSERT_TRUE(hooked) << "this executable does not import Shell_NotifyIconW";
        CreateApp({window});
        if (HasFatalFailure()) return;
        target = targets.windows[0];
        UseOptions(0, 0, borderless, fullscreen);
        ShowApp();
        page = lockRequest.targetPage;
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(mt::WaitFor([&] { return mt::TrayIconPresent(mainWindow, 1); })) << "no tray icon";
        style = GetWindowLongPtrW(target, GWL_STYLE);
        extendedStyle = GetWindowLongPtrW(target, GWL_EXSTYLE);
        rect = mt::WindowRect(target);
        client = mt::ClientOnScreen(target);
        refused.store(refuse);
        refusedPlacements.store(0);
        refusedStyles.store(0);
        threadOps.setWindowPos = RefusingSetWindowPos;
        threadOps.setWindowLongPtr = RefusingSetWindowLongPtr;
        balloons.clear();
    }

    void TearDown() override {
        // The target refuses the end steps of a lock still running as well.
        MainWindowTest::TearDown();
        threadOps.setWindowPos = SetWindowPos;
        threadOps.setWindowLongPtr = SetWindowLongPtrW;
        refused.store(kNothing);
    }

    // A lock as the page's Start makes it, with the target brought to the front and confined.
    void LockAndConfine() {
        const int index = IndexOf(target);
        ASSERT_GE(index, 0) << "the target is not in the page's list";
        StartLock(&targetPageState, &lockRequest, index);
        ASSERT_NE(targetPageState.workerThread, nullptr) << "no lock started";
        BringToFront(target);
        if (HasFatalFailure()) return;
        const POINT centre = mt::Center(mt::ClientOnScreen(target));
        SetCursorPos(centre.x, centre.y);
        ASSERT_TRUE(mt::WaitFor([&] { return ConfinedTo(target); }))
            << "clip " << mt::RectText(ClipNow()) << " client " << mt::RectText(mt::ClientOnScreen(target));
    }

    void Stop() {
        SendMessageW(page, WM_COMMAND, IDC_STOP, 0);
        ASSERT_EQ(targetPageState.workerThread, nullptr) << "the stop did not end the worker";
    }

    // The balloons asked so far are all the one about the target, each for this program's icon.
    void ExpectTheBalloons(size_t count) {
        EXPECT_EQ(balloons.size(), count);
        for (const Balloon& balloon : balloons) {
            // Anything smaller has no balloon fields for the shell to read.
            EXPECT_EQ(balloon.size, sizeof(NOTIFYICONDATAW));
            EXPECT_EQ(balloon.window, mainWindow);
            EXPECT_EQ(balloon.id, 1u);
            EXPECT_EQ(balloon.title, mt::Ui(IDS_TARGET_REFUSED_TITLE));
            EXPECT_EQ(balloon.text, mt::Ui(IDS_TARGET_REFUSED));
            EXPECT_TRUE(balloon.accepted) << "the shell refused the balloon";
        }
    }
};

// Which calls the target refuses, under which options, and how it looks during the lock: the
// options of which a step was refused are dropped whole; what the refusals leave is done.
struct RefusalCase {
    const char* name;
    const char* window;
    int borderless, fullscreen;
    unsigned refuse;
    LONG_PTR styleXor;  // style during the lock = style before ^ this
    bool overScreen;    // during the lock the window covers the screen, else it stays where it was
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class ElevatedTargetLock : public ElevatedTarget, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ElevatedTargetLock, StaysConfinedUndoesWhatItChangedAndSaysSoOnce) {
    const RefusalCase& c = GetParam();
    Open(c.window, c.borderless, c.fullscreen, c.refuse);
    if (HasFatalFailure()) return;
    LockAndConfine();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(mt::WaitFor([] { return !balloons.empty(); })) << "no balloon was asked for";
    // Once, while the lock goes on confined.
    EXPECT_TRUE(mt::Stays([&] { return balloons.size() == 1 && ConfinedTo(target) && runningFlag.load() == 1; }, 400))
        << balloons.size() << " balloons, clip " << mt::RectText(ClipNow());
    ExpectTheBalloons(1);
    EXPECT_EQ(GetWindowLongPtrW(target, GWL_STYLE), style ^ c.styleXor)
        << std::hex << GetWindowLongPtrW(target, GWL_STYLE) << " before " << style;
    EXPECT_EQ(GetWindowLongPtrW(target, GWL_EXSTYLE), extendedStyle);
    const RECT during = c.overScreen ? ScreenRect() : rect;
    EXPECT_TRUE(mt::SameRect(mt::WindowRect(target), during)) << mt::RectText(mt::WindowRect(target));

    Stop();
    if (HasFatalFailure()) return;
    EXPECT_EQ(GetWindowLongPtrW(target, GWL_STYLE), style);
    EXPECT_EQ(GetWindowLongPtrW(target, GWL_EXSTYLE), extendedStyle);
    EXPECT_TRUE(mt::SameRect(mt::WindowRect(target), rect)) << mt::RectText(mt::WindowRect(target));
    EXPECT_TRUE(mt::SameRect(mt::ClientOnScreen(target), client)) << mt::RectText(mt::ClientOnScreen(target));
    EXPECT_TRUE(mt::CursorFree());
    mt::Pump();
    ExpectTheBalloons(1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ElevatedTargetLock,
    ::testing::Values(
        // What Windows does: every change refused; the thick frame stays, as nothing pins it.
        RefusalCase{"EverythingBorderlessFullscreen", kFramed, 1, 1, kEverything, 0, false},
        RefusalCase{"EverythingNoOptions", kFramed, 0, 0, kEverything, 0, false},
        // Toggled, then refused its place: the frame comes back at once; the pin still works.
        RefusalCase{"PlacementBorderless", kFramed, 1, 0, kPlacement, WS_THICKFRAME, false},
        RefusalCase{"PlacementBorderlessFullscreen", kFramed, 1, 1, kPlacement, WS_THICKFRAME, false},
        RefusalCase{"PlacementFullscreen", kFramed, 0, 1, kPlacement, WS_THICKFRAME, false},
        // The style refused: full screen alone is placed all the same; with borderless neither is.
        RefusalCase{"StyleFullscreen", kFramed, 0, 1, kStyle | kExtendedStyle, 0, true},
        RefusalCase{"StyleBorderlessFullscreen", kFramed, 1, 1, kStyle | kExtendedStyle, 0, false},
        // Half a toggle: the style taken, the extended style refused; the style goes back.
        RefusalCase{"ExtendedStyleBorderless", kFramed, 1, 0, kExtendedStyle, WS_THICKFRAME, false}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// A style pin that the target refuses during the lock is asked once, not at every look, and the
// user is told once per lock: also when a start step was refused and told already.
struct PinCase {
    const char* name;
    int borderless;  // on: the start's toggle is refused and told before the pin is
};
void PrintTo(const PinCase& c, std::ostream* os) { *os << c.name; }

class ElevatedTargetPin : public ElevatedTarget, public ::testing::WithParamInterface<PinCase> {};

TEST_P(ElevatedTargetPin, RefusedDuringTheLockIsAskedOnceAndToldOncePerLock) {
    const PinCase& c = GetParam();
    Open(kFixed, c.borderless, 0, kEverything);
    if (HasFatalFailure()) return;
    const LONG_PTR changes[] = {WS_CLIPCHILDREN, WS_MINIMIZEBOX, WS_CLIPCHILDREN | WS_MINIMIZEBOX};
    for (size_t lock = 0; lock < 2; ++lock) {
        SCOPED_TRACE("lock " + std::to_string(lock + 1));
        LockAndConfine();
        if (HasFatalFailure()) return;
        if (c.borderless) {
            ASSERT_TRUE(mt::WaitFor([&] { return balloons.size() == lock + 1; })) << "the refused start was not told";
        } else {
            // Nothing was to change yet: nothing refused, nothing said.
            const int refusedAtStart = refusedStyles.load();
            EXPECT_TRUE(
                mt::Stays([&] { return refusedStyles.load() == refusedAtStart && balloons.size() == lock; }, 300));
        }
        const int refusedBefore = refusedStyles.load();
        for (LONG_PTR change : changes) {
            // Changed by its own program, as a window's program may at any time.
            SetWindowLongPtrW(target, GWL_STYLE, GetWindowLongPtrW(target, GWL_STYLE) ^ change);
            ASSERT_TRUE(mt::WaitFor([&] { return refusedStyles.load() > refusedBefore; })) << "the pin was not tried";
            // The refusal is told through the main window's queue, a moment after the pin.
            ASSERT_TRUE(mt::WaitFor([&] { return balloons.size() >= lock + 1; })) << "the refused pin was not told";
            // Hundreds of passes look at the style meanwhile.
            EXPECT_TRUE(mt::Stays(
                [&] {
                    return refusedStyles.load() == refusedBefore + 1 && balloons.size() == lock + 1 &&
                           ConfinedTo(target);
                },
                300))
                << refusedStyles.load() - refusedBefore << " pins tried, " << balloons.size() << " balloons";
        }
        ExpectTheBalloons(lock + 1);
        Stop();
        if (HasFatalFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ElevatedTargetPin,
                         ::testing::Values(PinCase{"NoOptions", 0}, PinCase{"BorderlessRefusedAtStart", 1}),
                         [](const ::testing::TestParamInfo<PinCase>& info) { return std::string(info.param.name); });

// The start's placement taken, then the target changes its style and the pin's placement again
// is refused: the window stays confined where it is, and the user is told once.
struct ReplacementCase {
    const char* name;
    int borderless, fullscreen;
};
void PrintTo(const ReplacementCase& c, std::ostream* os) { *os << c.name; }

class ElevatedTargetReplacement : public ElevatedTarget, public ::testing::WithParamInterface<ReplacementCase> {};

TEST_P(ElevatedTargetReplacement, RefusedAfterAPinIsToldOnce) {
    const ReplacementCase& c = GetParam();
    Open(kFramed, c.borderless, c.fullscreen, kNothing);
    if (HasFatalFailure()) return;
    LockAndConfine();
    if (HasFatalFailure()) return;
    // Nothing refused so far, nothing said.
    ASSERT_TRUE(mt::Stays([] { return balloons.empty(); }, 200)) << balloons.size() << " balloons";
    const LONG_PTR pinned = GetWindowLongPtrW(target, GWL_STYLE);
    refused.store(kPlacement);
    // Changed by its own program; the pin itself is let through.
    SetWindowLongPtrW(target, GWL_STYLE, pinned ^ WS_CLIPCHILDREN);
    ASSERT_TRUE(mt::WaitFor([] { return refusedPlacements.load() > 0; })) << "the window was not placed again";
    EXPECT_TRUE(mt::WaitFor([&] { return GetWindowLongPtrW(target, GWL_STYLE) == pinned; })) << "the style not pinned";
    ASSERT_TRUE(mt::WaitFor([] { return !balloons.empty(); })) << "the refused placement was not told";
    EXPECT_TRUE(mt::Stays([&] { return balloons.size() == 1 && ConfinedTo(target); }, 300))
        << balloons.size() << " balloons, clip " << mt::RectText(ClipNow());
    ExpectTheBalloons(1);
    Stop();
}

INSTANTIATE_TEST_SUITE_P(Cases, ElevatedTargetReplacement,
                         ::testing::Values(ReplacementCase{"Borderless", 1, 0}, ReplacementCase{"Fullscreen", 0, 1}),
                         [](const ::testing::TestParamInfo<ReplacementCase>& info) {
                             return std::string(info.param.name);
                         });

// A target that closes while a change of it is asked refused nothing: the user is not told that
// it runs as administrator, whatever error the failed call leaves behind.
HWND goingTarget = nullptr;
std::atomic<unsigned> goesDuring{kNothing};

void CloseGoingTarget() {
    PostMessageW(goingTarget, WM_CLOSE, 0, 0);
    const DWORD start = GetTickCount();
    while (IsWindow(goingTarget) && GetTickCount() - start < 5000) Sleep(5);
    // What a system may leave in the error of a call on a window that has gone.
    SetLastError(ERROR_ACCESS_DENIED);
}

BOOL WINAPI GoingSetWindowPos(HWND window, HWND after, int x, int y, int cx, int cy, UINT flags) {
    if (window != goingTarget || !(goesDuring.load() & kPlacement)) return SetWindowPos(window, after, x, y, cx, cy, flags);
    CloseGoingTarget();
    return FALSE;
}

LONG_PTR WINAPI GoingSetWindowLongPtr(HWND window, int index, LONG_PTR value) {
    if (window != goingTarget || !(goesDuring.load() & kStyle) || index != GWL_STYLE)
        return SetWindowLongPtrW(window, index, value);
    CloseGoingTarget();
    return 0;
}

struct GoingCase {
    const char* name;
    unsigned goesDuring;
};
void PrintTo(const GoingCase& c, std::ostream* os) { *os << c.name; }

class ClosingTarget : public ElevatedTarget, public ::testing::WithParamInterface<GoingCase> {};

TEST_P(ClosingTarget, IsNotToldAsRefused) {
    Open(kFramed, 1, 0, kNothing);
    if (HasFatalFailure()) return;
    goingTarget = target;
    goesDuring.store(GetParam().goesDuring);
    threadOps.setWindowPos = GoingSetWindowPos;
    threadOps.setWindowLongPtr = GoingSetWindowLongPtr;
    const int index = IndexOf(target);
    ASSERT_GE(index, 0);
    StartLock(&targetPageState, &lockRequest, index);
    ASSERT_NE(targetPageState.workerThread, nullptr) << "no lock started";
    // The worker finds its target gone and ends the lock; what it posted before comes first.
    EXPECT_TRUE(mt::WaitFor([&] { return targetPageState.workerThread == nullptr; }, 10000))
        << "the lock did not end with its target";
    EXPECT_FALSE(IsWindow(target));
    mt::Pump();
    EXPECT_TRUE(balloons.empty()) << "a target that closed was told as one that runs as administrator";
    goesDuring.store(kNothing);
    goingTarget = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Cases, ClosingTarget,
                         ::testing::Values(GoingCase{"DuringItsPlacement", kPlacement},
                                           GoingCase{"DuringItsStyle", kStyle}),
                         [](const ::testing::TestParamInfo<GoingCase>& info) { return std::string(info.param.name); });

}  // namespace
