// The cursor lock end to end: the real Mureta.exe locks onto a window of another process.
#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <windows.h>
#include <commctrl.h>
#include <process.h>

#include "lock/lockcontrol.h"
#include "lock/winevents.h"
#include "res/resource.h"
#include "support/testing.h"
#include "support/uitexts.h"

namespace {

struct Options {
    int minimize = 0;
    int foreground = 0;
    int borderless = 0;
    int fullscreen = 0;
};

void WriteOptions(const Options& options) {
    SettingsRecord record = {};
    std::memcpy(record.magic, "TORVA", 6);
    record.version = 6;
    record.minimize = options.minimize;
    record.foreground = options.foreground;
    record.borderless = options.borderless;
    record.fullscreen = options.fullscreen;
    record.checkUpdates = 0;
    std::vector<uint8_t> bytes(reinterpret_cast<uint8_t*>(&record), reinterpret_cast<uint8_t*>(&record) + 32);
    ASSERT_TRUE(mt::WriteBytes(mt::SettingsFile(), bytes));
}

RECT ScreenRect() { return RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}; }

RECT ClipNow() {
    RECT clip = {};
    GetClipCursor(&clip);
    return clip;
}

RECT WindowRect(HWND window) {
    RECT rect = {};
    GetWindowRect(window, &rect);
    return rect;
}

POINT CursorNow() {
    POINT point = {};
    GetCursorPos(&point);
    return point;
}

bool Inside(POINT p, const RECT& r) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

std::string Num(long value) { return std::to_string(value); }

const char* kTarget = "title=Lock target;style=0xCF0000;x=100;y=120;w=400;h=300";
const char* kOther = "title=Other window;style=0xCF0000;x=700;y=120;w=400;h=300";
// Laid out right to left (WS_EX_LAYOUTRTL): its client x runs from its right edge leftwards.
const char* kMirrored = "title=Mirrored target;style=0xCF0000;ex=0x400000;x=100;y=120;w=400;h=300";

// The client area in screen coordinates as the system keeps it, without mapping any points.
RECT ClientByInfo(HWND window) {
    WINDOWINFO info = {};
    info.cbSize = sizeof info;
    GetWindowInfo(window, &info);
    return info.rcClient;
}

class Lock : public ::testing::Test {
protected:
    mt::Process mureta;
    HWND mainWindow = nullptr;
    HWND page = nullptr;
    HWND combo = nullptr;
    HWND startButton = nullptr;
    HWND stopButton = nullptr;
    mt::TestWindows windows;

    void SetUp() override {
        ClipCursor(nullptr);
        SetCursorPos(640, 900);
    }

    void TearDown() override {
        if (page) SendMessageTimeoutW(page, WM_COMMAND, IDC_STOP, 0, SMTO_NORMAL, 10000, nullptr);
        if (mainWindow) PostMessageW(mainWindow, WM_CLOSE, 0, 0);
        if (mureta.handle) {
            mt::WaitExit(mureta, 10000);
            mt::Kill(mureta);
        }
        mt::Kill(windows.process);
        ClipCursor(nullptr);
    }

    void OpenWindows(const std::vector<std::string>& specs) {
        windows = mt::StartTestWindows(specs);
        ASSERT_EQ(windows.windows.size(), specs.size());
        for (HWND window : windows.windows) ASSERT_NE(window, nullptr);
    }
    HWND W(size_t i) const { return windows.windows.at(i); }

    void StartMureta(const Options& options) {
        WriteOptions(options);
        std::string failure;
        mainWindow = mt::StartMureta(&mureta, &failure);
        ASSERT_NE(mainWindow, nullptr) << failure;
        page = GetParent(mt::DescendantById(mainWindow, IDC_START));
        ASSERT_NE(page, nullptr);
        combo = GetDlgItem(page, IDC_TARGET_COMBO);
        startButton = GetDlgItem(page, IDC_START);
        stopButton = GetDlgItem(page, IDC_STOP);
    }

    // Refills the page's list as a drop-down would and selects the window by its title.
    void Select(HWND target) {
        ASSERT_TRUE(mt::SendWithin(page, WM_COMMAND, MAKEWPARAM(IDC_TARGET_COMBO, CBN_DROPDOWN),
                                   reinterpret_cast<LPARAM>(combo)))
            << "the program does not answer";
        wchar_t title[256] = {};
        GetWindowTextW(target, title, 256);
        DWORD_PTR index = CB_ERR;
        mt::SendWithin(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(title), &index);
        ASSERT_NE(static_cast<LRESULT>(index), CB_ERR) << "target not listed";
        ASSERT_TRUE(mt::SendWithin(combo, CB_SETCURSEL, index, 0));
    }

    void Start(HWND target) {
        Select(target);
        ASSERT_TRUE(mt::SendWithin(page, WM_COMMAND, MAKEWPARAM(IDC_START, BN_CLICKED),
                                   reinterpret_cast<LPARAM>(startButton)));
        ASSERT_TRUE(IsWindowEnabled(stopButton)) << "the page did not start";
    }

    // Starts a lock, brings the target to the front and waits for a pass to confine the cursor.
    void StartConfined(HWND target) {
        Start(target);
        ConfineInFront(target);
    }

    // Brings the target of a running lock to the front and waits for a pass to confine the cursor.
    // With a lock's worker in this process the probe is left out: under Wine 8, confinements set
    // in turn by two threads of one process were seen to leave the worker's reading as in force
    // while the pointer was outside it.
    static void ConfineInFront(HWND target, bool probe = true) {
        Front(target);
        RECT client = mt::ClientOnScreen(target);
        POINT centre = {(client.left + client.right) / 2, (client.top + client.bottom) / 2};
        SetCursorPos(centre.x, centre.y);
        // A small confinement of our own, so that only a pass can make the clip the client area
        // (a full-screen client area is what the clip reads with no confinement at all).
        RECT small = {centre.x - 5, centre.y - 5, centre.x + 5, centre.y + 5};
        if (probe) ClipCursor(&small);
        ASSERT_TRUE(mt::WaitFor([&] { return ConfinedTo(target); }))
            << "clip " << mt::RectText(ClipNow()) << " client " << mt::RectText(client);
    }

    void Stop() {
        ASSERT_TRUE(mt::SendWithin(page, WM_COMMAND, IDC_STOP, 0)) << "the stop did not complete";
    }

    bool Idle() const { return IsWindowEnabled(startButton) && !IsWindowEnabled(stopButton) && IsWindowEnabled(combo); }

    static void Front(HWND window) {
        ASSERT_TRUE(mt::WaitFor([&] {
            if (GetForegroundWindow() != window) SetForegroundWindow(window);
            return GetForegroundWindow() == window;
        }));
    }

    static bool ConfinedTo(HWND window) { return mt::SameRect(ClipNow(), mt::ClientOnScreen(window)); }

    // Wine holds the X pointer to a confinement through a grab of the display, taken a moment
    // after the clip is set (and set again after each change of the window in front); until then
    // a real move goes where it is sent. Before real moves the target has been in front and
    // confined for a while.
    static bool SteadilyConfined(HWND window) {
        return mt::WaitFor([&] {
            if (GetForegroundWindow() != window) SetForegroundWindow(window);
            return mt::Stays([&] { return GetForegroundWindow() == window && ConfinedTo(window); }, 300);
        });
    }
};

TEST_F(Lock, ConfinesCursorToClientAreaWhileTargetIsInFront) {
    OpenWindows({kTarget});
    HWND target = W(0);
    StartMureta({});
    Select(target);
    // A real click on "开始".
    RECT button = WindowRect(startButton);
    ASSERT_TRUE(mt::Xdo({"mousemove", Num((button.left + button.right) / 2), Num((button.top + button.bottom) / 2),
                         "click", "1"}));
    ASSERT_TRUE(mt::WaitFor([&] { return IsWindowEnabled(stopButton) != FALSE; })) << "the click did not start a lock";
    Front(target);
    SetCursorPos(300, 250);
    ASSERT_TRUE(mt::WaitFor([&] { return ConfinedTo(target); }))
        << "clip " << mt::RectText(ClipNow()) << " client " << mt::RectText(mt::ClientOnScreen(target));
    RECT client = mt::ClientOnScreen(target);

    SetCursorPos(1200, 1000);
    EXPECT_TRUE(Inside(CursorNow(), client)) << "SetCursorPos left the client area";
    ASSERT_TRUE(SteadilyConfined(target)) << "clip " << mt::RectText(ClipNow());
    ASSERT_TRUE(mt::Xdo({"mousemove", "5", "5"}));
    EXPECT_TRUE(mt::WaitFor([&] { return Inside(CursorNow(), client); }));
    // Until the move has gone through the system's input queue, the position may be read
    // straight from the X pointer, which a Wine-drawn desktop does not grab: wait for it.
    ASSERT_TRUE(mt::Xdo({"mousemove", "1250", "1000"}));
    POINT p = {};
    EXPECT_TRUE(mt::WaitFor([&] {
        p = CursorNow();
        return p.x == client.right - 1 && p.y == client.bottom - 1;
    })) << "pointer at " << p.x << "," << p.y << ", client " << mt::RectText(client) << ", clip "
        << mt::RectText(ClipNow()) << ", target in front " << (GetForegroundWindow() == target);

    Stop();
    EXPECT_TRUE(Idle());
    EXPECT_TRUE(mt::CursorFree());
}

// Mapped point by point, a mirrored window's client corners come out with left beyond right;
// the confinement is still exactly its client area.
TEST_F(Lock, MirroredTargetIsConfinedToItsClientArea) {
    OpenWindows({kMirrored});
    HWND target = W(0);
    ASSERT_TRUE(GetWindowLongPtrW(target, GWL_EXSTYLE) & WS_EX_LAYOUTRTL);
    const RECT client = ClientByInfo(target);
    ASSERT_LT(client.left, client.right);
    POINT origin = {0, 0};
    ClientToScreen(target, &origin);
    ASSERT_GT(origin.x, (client.left + client.right) / 2) << "the window is not mirrored";
    StartMureta({});
    StartConfined(target);
    ASSERT_TRUE(mt::SameRect(ClipNow(), client)) << "clip " << mt::RectText(ClipNow()) << " client "
                                                  << mt::RectText(client);
    EXPECT_TRUE(IsWindowEnabled(stopButton));
    ASSERT_TRUE(SteadilyConfined(target)) << "clip " << mt::RectText(ClipNow());

    // Real pointer moves beyond either corner end on that corner's last pixel inside.
    struct Move {
        const char* x;
        const char* y;
        POINT held;
    };
    const Move moves[] = {{"5", "5", {client.left, client.top}},
                          {"1250", "1000", {client.right - 1, client.bottom - 1}},
                          {"5", "1000", {client.left, client.bottom - 1}}};
    for (const Move& move : moves) {
        ASSERT_TRUE(mt::Xdo({"mousemove", move.x, move.y}));
        POINT p = {};
        EXPECT_TRUE(mt::WaitFor([&] {
            p = CursorNow();
            return p.x == move.held.x && p.y == move.held.y;
        })) << "moved to " << move.x << "," << move.y << ": pointer at " << p.x << "," << p.y << ", client "
            << mt::RectText(client) << ", clip " << mt::RectText(ClipNow()) << ", target in front "
            << (GetForegroundWindow() == target);
    }

    Stop();
    EXPECT_TRUE(Idle());
    EXPECT_TRUE(mt::CursorFree());
}

TEST_F(Lock, ConfinementReleasedByAnotherProgramComesBack) {
    OpenWindows({kTarget});
    HWND target = W(0);
    StartMureta({});
    StartConfined(target);
    for (int i = 0; i < 5; ++i) {
        ClipCursor(nullptr);
        EXPECT_TRUE(mt::WaitFor([&] { return ConfinedTo(target); }, 1000)) << "release " << i;
    }
}

namespace {
// Holds the X pointer with an active grab of another X client, as a program's SetCursorPos does
// under Wine for a moment: from making "ready" until "release" exists (20 s at most); "ready" goes
// once the grab is let go.
const char kHoldPointer[] = R"(import ctypes, os, sys, time
ready, release = sys.argv[1], sys.argv[2]
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XGrabPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_uint, ctypes.c_int,
                           ctypes.c_int, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]
x.XUngrabPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
d = x.XOpenDisplay(None)
if not d or x.XGrabPointer(d, x.XDefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0) != 0:
    sys.exit(1)
x.XSync(d, 0)
open(ready, "w").close()
end = time.time() + 20
while not os.path.exists(release) and time.time() < end:
    time.sleep(0.02)
x.XUngrabPointer(d, 0)
x.XSync(d, 0)
os.remove(ready)
if os.path.exists(release):
    os.remove(release)
)";

bool FileThere(const std::string& unixPath) {
    std::wstring path = L"Z:" + mt::Widen(unixPath);
    std::replace(path.begin(), path.end(), L'/', L'\\');
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}
}  // namespace

// Under Wine the confinement holds the X pointer through a grab of the display; set while another
// X client holds the pointer, it reads as in force and holds nothing. A real move then goes beyond
// it, and the lock must apply it again once the other grab is gone.
TEST_F(Lock, ConfinementThatDoesNotHoldThePointerIsAppliedAgain) {
    OpenWindows({kTarget});
    HWND target = W(0);
    StartMureta({});
    const std::string base = "/tmp/mureta-hold-" + std::to_string(GetCurrentProcessId());
    const std::string ready = base + ".ready", release = base + ".release";
    ASSERT_TRUE(mt::StartHost({"python3", "-c", kHoldPointer, ready, release}));
    // However the test ends, the other client lets go (it ends by itself after 20 s anyway).
    struct LetGo {
        const std::string& ready;
        const std::string& release;
        ~LetGo() {
            if (FileThere(ready)) mt::RunHost({"touch", release});
        }
    } letGo = {ready, release};
    ASSERT_TRUE(mt::WaitFor([&] { return FileThere(ready); }, 10000)) << "no other X client holds the pointer";
    Start(target);
    Front(target);
    const bool clipped = mt::WaitFor([&] { return ConfinedTo(target); });
    ASSERT_TRUE(mt::RunHost({"touch", release}));
    ASSERT_TRUE(clipped) << "clip " << mt::RectText(ClipNow());
    ASSERT_TRUE(mt::WaitFor([&] { return !FileThere(ready); }, 10000)) << "the other X client still holds the pointer";

    const RECT client = mt::ClientOnScreen(target);
    ASSERT_TRUE(mt::Xdo({"mousemove", "1250", "1000"}));
    // The position read a tenth of a second after its last change is the X pointer's own.
    POINT p = {};
    EXPECT_TRUE(mt::WaitFor([&] {
        return mt::Stays([&] {
            p = CursorNow();
            return p.x == client.right - 1 && p.y == client.bottom - 1;
        }, 300);
    })) << "pointer at " << p.x << "," << p.y << ", client " << mt::RectText(client) << ", clip "
        << mt::RectText(ClipNow()) << ", target in front " << (GetForegroundWindow() == target);
}

TEST_F(Lock, NeitherConfinesNorReleasesWhileAnotherWindowIsInFront) {
    OpenWindows({kTarget, kOther});
    HWND target = W(0);
    StartMureta({});
    Front(W(1));
    SetCursorPos(900, 250);
    Start(target);
    Front(W(1));
    EXPECT_TRUE(mt::Stays([] { return mt::CursorFree(); }, 300)) << "confined while another window is in front";

    // A confinement set by someone else stays as it is.
    RECT other = {650, 50, 1150, 500};
    ClipCursor(&other);
    EXPECT_TRUE(mt::Stays([&] { return mt::SameRect(ClipNow(), other); }, 300)) << mt::RectText(ClipNow());
    ClipCursor(nullptr);

    Front(target);
    EXPECT_TRUE(mt::WaitFor([&] { return ConfinedTo(target); }));
    Front(W(1));
    EXPECT_TRUE(mt::Stays([&] { return ConfinedTo(target); }, 300)) << "released when the target went behind";
}

// The left button held outside the client area (dragging the window by its caption, sizing it)
// keeps the lock from confining; the client area's right and bottom edges count as inside.
struct HeldCase {
    const char* name;
    int dx, dy;  // where the cursor goes, from the client's bottom-right corner
    bool confinedWhileHeld;
};
void PrintTo(const HeldCase& c, std::ostream* os) { *os << c.name; }
class LockHeldButton : public Lock, public ::testing::WithParamInterface<HeldCase> {};

TEST_P(LockHeldButton, ConfinesOnlyWhenInsideOrReleased) {
    const HeldCase& c = GetParam();
    OpenWindows({kTarget, "title=Other window;style=0xCF0000;x=700;y=520;w=400;h=300"});
    HWND target = W(0);
    StartMureta({});
    Start(target);
    Front(W(1));
    // Press on the other window's client area, so nothing starts a move or size loop.
    ASSERT_TRUE(mt::Xdo({"mousemove", "900", "700", "mousedown", "1"}));
    // The press activates the other window when its program gets to it, which on a busy machine
    // can come after the target was brought in front: the target must stay there.
    ASSERT_TRUE(mt::WaitFor([&] {
        if (GetForegroundWindow() != target) SetForegroundWindow(target);
        return mt::Stays([&] { return GetForegroundWindow() == target; }, 300);
    }));
    RECT client = mt::ClientOnScreen(target);
    ASSERT_TRUE(mt::Xdo({"mousemove", Num(client.right + c.dx), Num(client.bottom + c.dy)}));
    if (c.confinedWhileHeld) {
        EXPECT_TRUE(mt::WaitFor([&] { return ConfinedTo(target); }))
            << c.name << ": clip " << mt::RectText(ClipNow()) << " client " << mt::RectText(mt::ClientOnScreen(target))
            << " target in front " << (GetForegroundWindow() == target) << " cursor " << CursorNow().x << ","
            << CursorNow().y;
    } else {
        EXPECT_TRUE(mt::Stays(mt::CursorFree, 300)) << c.name << ": confined while the button was held";
    }
    ASSERT_TRUE(mt::Xdo({"mouseup", "1"}));
    EXPECT_TRUE(mt::WaitFor([&] { return ConfinedTo(target); }))
        << c.name << ": not confined after the release: clip " << mt::RectText(ClipNow()) << " client "
        << mt::RectText(mt::ClientOnScreen(target)) << " target in front " << (GetForegroundWindow() == target)
        << " cursor " << CursorNow().x << "," << CursorNow().y;
    // The pointer is moved in once the display holds it too (see SteadilyConfined).
    EXPECT_TRUE(mt::WaitFor([&] { return Inside(CursorNow(), client); }))
        << c.name << ": cursor " << CursorNow().x << "," << CursorNow().y << " client " << mt::RectText(client);
}

INSTANTIATE_TEST_SUITE_P(Cases, LockHeldButton,
                         ::testing::Values(HeldCase{"OnBottomRightEdge", 0, 0, true},
                                           HeldCase{"OnRightEdge", 0, -50, true},
                                           HeldCase{"OnBottomEdge", -50, 0, true},
                                           HeldCase{"JustRightOf", 1, -50, false},
                                           HeldCase{"JustBelow", -50, 1, false},
                                           HeldCase{"FarOutside", 300, 100, false}),
                         [](const ::testing::TestParamInfo<HeldCase>& info) { return std::string(info.param.name); });

// The four geometry options, a target without a thick frame and a popup: the window during the
// run, and exactly as before at its end.
struct GeometryCase {
    const char* name;
    const char* window;  // the target, for testwin.exe
    int borderless, fullscreen;
    LONG_PTR styleXor;    // style during the run = style before ^ this
    LONG_PTR exXor;       // extended style likewise
    enum { Same, ClientRect, Screen } rect;
};
void PrintTo(const GeometryCase& c, std::ostream* os) { *os << c.name; }
class LockGeometry : public Lock, public ::testing::WithParamInterface<GeometryCase> {};

constexpr LONG_PTR kFrameBits = WS_CAPTION | WS_SYSMENU | WS_THICKFRAME;

TEST_P(LockGeometry, AppliesDuringRunAndRestoresExactly) {
    const GeometryCase& c = GetParam();
    OpenWindows({c.window});
    HWND target = W(0);
    const LONG_PTR style = GetWindowLongPtrW(target, GWL_STYLE);
    const LONG_PTR ex = GetWindowLongPtrW(target, GWL_EXSTYLE);
    const RECT rect = WindowRect(target);
    const RECT client = mt::ClientOnScreen(target);
    Options options;
    options.borderless = c.borderless;
    options.fullscreen = c.fullscreen;
    StartMureta(options);
    Start(target);

    RECT expected = c.rect == GeometryCase::Same ? rect : c.rect == GeometryCase::ClientRect ? client : ScreenRect();
    EXPECT_TRUE(mt::WaitFor([&] {
        return GetWindowLongPtrW(target, GWL_STYLE) == (style ^ c.styleXor) &&
               GetWindowLongPtrW(target, GWL_EXSTYLE) == (ex ^ c.exXor) && mt::SameRect(WindowRect(target), expected);
    })) << std::hex << "style " << GetWindowLongPtrW(target, GWL_STYLE) << " want " << (style ^ c.styleXor) << " ex "
        << GetWindowLongPtrW(target, GWL_EXSTYLE) << " want " << (ex ^ c.exXor) << " rect "
        << mt::RectText(WindowRect(target)) << " want " << mt::RectText(expected);

    Stop();
    EXPECT_EQ(GetWindowLongPtrW(target, GWL_STYLE), style);
    EXPECT_EQ(GetWindowLongPtrW(target, GWL_EXSTYLE), ex);
    EXPECT_TRUE(mt::SameRect(WindowRect(target), rect))
        << mt::RectText(WindowRect(target)) << " before " << mt::RectText(rect);
    EXPECT_TRUE(mt::SameRect(mt::ClientOnScreen(target), client))
        << mt::RectText(mt::ClientOnScreen(target)) << " before " << mt::RectText(client);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LockGeometry,
    ::testing::Values(
        GeometryCase{"Framed", kTarget, 0, 0, WS_THICKFRAME, 0, GeometryCase::Same},
        GeometryCase{"FramedBorderless", kTarget, 1, 0, kFrameBits, WS_EX_WINDOWEDGE, GeometryCase::ClientRect},
        GeometryCase{"FramedFullscreen", kTarget, 0, 1, WS_THICKFRAME, 0, GeometryCase::Screen},
        GeometryCase{"FramedBorderlessFullscreen", kTarget, 1, 1, kFrameBits, WS_EX_WINDOWEDGE, GeometryCase::Screen},
        // Caption and system menu, no sizing frame.
        GeometryCase{"FixedFrame", "title=Fixed target;style=0xCA0000;x=100;y=120;w=400;h=300", 0, 0, 0, 0,
                     GeometryCase::Same},
        GeometryCase{"FixedFrameBorderless", "title=Fixed target;style=0xCA0000;x=100;y=120;w=400;h=300", 1, 0,
                     WS_CAPTION | WS_SYSMENU, WS_EX_WINDOWEDGE, GeometryCase::ClientRect},
        // A popup gains a caption and system menu for the run and loses them at its end.
        GeometryCase{"PopupBorderless", "title=Popup target;style=0x80000000;x=100;y=120;w=400;h=300", 1, 0,
                     WS_CAPTION | WS_SYSMENU, WS_EX_WINDOWEDGE, GeometryCase::ClientRect},
        GeometryCase{"PopupFullscreen", "title=Popup target;style=0x80000000;x=100;y=120;w=400;h=300", 0, 1, 0, 0,
                     GeometryCase::Screen},
        // Measured from mirrored corners, the sizes must not come out negative.
        GeometryCase{"MirroredBorderless", kMirrored, 1, 0, kFrameBits, WS_EX_WINDOWEDGE, GeometryCase::ClientRect},
        GeometryCase{"MirroredFullscreen", kMirrored, 0, 1, WS_THICKFRAME, 0, GeometryCase::Screen}),
    [](const ::testing::TestParamInfo<GeometryCase>& info) { return std::string(info.param.name); });

// Whatever changes the target's style during the run is undone within a pass, and the target is
// placed again for the options in force.
struct RestyleCase {
    const char* name;
    int borderless, fullscreen;
    void (*change)(HWND);
};
void PrintTo(const RestyleCase& c, std::ostream* os) { *os << c.name; }
class LockStylePin : public Lock, public ::testing::WithParamInterface<RestyleCase> {};

TEST_P(LockStylePin, UndoesStyleChangeAndPlacesAgain) {
    const RestyleCase& c = GetParam();
    OpenWindows({kTarget});
    HWND target = W(0);
    Options options;
    options.borderless = c.borderless;
    options.fullscreen = c.fullscreen;
    StartMureta(options);
    // The start steps are over once a pass confines the cursor.
    StartConfined(target);
    const LONG_PTR pinned = GetWindowLongPtrW(target, GWL_STYLE);

    c.change(target);
    EXPECT_TRUE(mt::WaitFor([&] { return GetWindowLongPtrW(target, GWL_STYLE) == pinned; }))
        << std::hex << GetWindowLongPtrW(target, GWL_STYLE) << " pinned " << pinned;
    if (c.fullscreen) {
        EXPECT_TRUE(mt::WaitFor([&] { return mt::SameRect(WindowRect(target), ScreenRect()); }))
            << mt::RectText(WindowRect(target));
    } else if (c.borderless) {
        // Placed over its own client area: no frame left around it.
        EXPECT_TRUE(mt::WaitFor([&] { return mt::SameRect(WindowRect(target), mt::ClientOnScreen(target)); }))
            << mt::RectText(WindowRect(target)) << " client " << mt::RectText(mt::ClientOnScreen(target));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LockStylePin,
    ::testing::Values(
        RestyleCase{"Maximize", 0, 0, [](HWND w) { ShowWindowAsync(w, SW_MAXIMIZE); }},
        RestyleCase{"Minimize", 0, 0, [](HWND w) { ShowWindowAsync(w, SW_MINIMIZE); }},
        RestyleCase{"Disable", 0, 0, [](HWND w) { EnableWindow(w, FALSE); }},
        RestyleCase{"ForeignBit", 0, 0,
                    [](HWND w) { SetWindowLongPtrW(w, GWL_STYLE, GetWindowLongPtrW(w, GWL_STYLE) | WS_CLIPCHILDREN); }},
    RestyleCase{"ForeignBitCleared", 0, 0,
                    [](HWND w) { SetWindowLongPtrW(w, GWL_STYLE, GetWindowLongPtrW(w, GWL_STYLE) & ~WS_MINIMIZEBOX); }},
        RestyleCase{"MaximizeBorderless", 1, 0, [](HWND w) { ShowWindowAsync(w, SW_MAXIMIZE); }},
        RestyleCase{"ForeignBitBorderless", 1, 0,
                    [](HWND w) { SetWindowLongPtrW(w, GWL_STYLE, GetWindowLongPtrW(w, GWL_STYLE) | WS_CLIPCHILDREN); }},
    RestyleCase{"MinimizeBorderless", 1, 0, [](HWND w) { ShowWindowAsync(w, SW_MINIMIZE); }},
        RestyleCase{"MinimizeFullscreen", 0, 1, [](HWND w) { ShowWindowAsync(w, SW_MINIMIZE); }},
        RestyleCase{"ForeignBitFullscreen", 1, 1,
                    [](HWND w) { SetWindowLongPtrW(w, GWL_STYLE, GetWindowLongPtrW(w, GWL_STYLE) | WS_CLIPCHILDREN); }},
    RestyleCase{"MaximizeFullscreen", 0, 1, [](HWND w) { ShowWindowAsync(w, SW_MAXIMIZE); }}),
    [](const ::testing::TestParamInfo<RestyleCase>& info) { return std::string(info.param.name); });

TEST_F(Lock, MinimizeOptionHidesMainWindowAfterPlacing) {
    OpenWindows({kTarget});
    HWND target = W(0);
    Options options;
    options.minimize = 1;
    options.borderless = 1;
    StartMureta(options);
    const RECT client = mt::ClientOnScreen(target);
    Start(target);
    EXPECT_TRUE(mt::WaitFor([&] { return !IsWindowVisible(mainWindow); })) << "main window still shown";
    EXPECT_TRUE(mt::SameRect(WindowRect(target), client)) << "hidden before the target was placed";
    // The page keeps its running state while hidden.
    EXPECT_FALSE(IsWindowEnabled(startButton));
    EXPECT_TRUE(IsWindowEnabled(stopButton));
}

TEST_F(Lock, ForegroundOptionBringsTargetToFront) {
    OpenWindows({kTarget, kOther});
    HWND target = W(0);
    Options options;
    options.foreground = 1;
    StartMureta(options);
    Front(W(1));
    Start(target);
    EXPECT_TRUE(mt::WaitFor([&] { return GetForegroundWindow() == target; }));
    EXPECT_TRUE(mt::WaitFor([&] { return ConfinedTo(target); }));
}

TEST_F(Lock, WithoutForegroundOptionTargetStaysBehind) {
    OpenWindows({kTarget, kOther});
    HWND target = W(0);
    StartMureta({});
    Front(W(1));
    Start(target);
    EXPECT_TRUE(mt::Stays([&] { return GetForegroundWindow() != target; }, 300));
}

TEST_F(Lock, TargetClosingEndsTheRunByItself) {
    OpenWindows({kTarget});
    HWND target = W(0);
    StartMureta({});
    StartConfined(target);
    PostMessageW(target, WM_CLOSE, 0, 0);
    EXPECT_TRUE(mt::WaitFor([&] { return Idle(); })) << "the page did not return to Idle";
    EXPECT_TRUE(mt::WaitFor([] { return mt::CursorFree(); })) << mt::RectText(ClipNow());
    // Still working: a new lock can start on another window.
    mt::Kill(windows.process);
    OpenWindows({kOther});
    Start(W(0));
    Front(W(0));
    EXPECT_TRUE(mt::WaitFor([&] { return ConfinedTo(W(0)); }));
}

TEST_F(Lock, ClosingProgramDuringRunRestoresTargetAndFreesCursor) {
    OpenWindows({kTarget});
    HWND target = W(0);
    const LONG_PTR style = GetWindowLongPtrW(target, GWL_STYLE);
    const RECT rect = WindowRect(target);
    Options options;
    options.borderless = 1;
    options.fullscreen = 1;
    StartMureta(options);
    StartConfined(target);
    PostMessageW(mainWindow, WM_CLOSE, 0, 0);
    EXPECT_EQ(mt::WaitExit(mureta, 10000), 0u);
    mainWindow = page = nullptr;
    EXPECT_EQ(GetWindowLongPtrW(target, GWL_STYLE), style);
    EXPECT_TRUE(mt::SameRect(WindowRect(target), rect)) << mt::RectText(WindowRect(target));
    EXPECT_TRUE(mt::CursorFree());
}

// The items of a drop-down of another process, as it shows them.
std::vector<std::wstring> ComboTexts(HWND combo) {
    std::vector<std::wstring> texts;
    DWORD_PTR count = 0;
    if (!mt::SendWithin(combo, CB_GETCOUNT, 0, 0, &count)) return texts;
    for (DWORD_PTR i = 0; i < count && i < 100; ++i) {
        wchar_t text[512] = {};
        mt::SendWithin(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
        texts.push_back(text);
    }
    return texts;
}

bool Holds(const std::vector<std::wstring>& texts, const wchar_t* text) {
    return std::find(texts.begin(), texts.end(), std::wstring(text)) != texts.end();
}

// The program's own main window is offered nowhere, so no start can take it: a lock on it would
// hold the cursor inside the window whose menu and Stop button would end the lock. Neither the
// target page's drop-down, refilled, nor the Add dialog's list holds it, and the window and the
// cursor stay as they were.
TEST_F(Lock, OwnMainWindowIsInNoListAndNotLocked) {
    OpenWindows({kTarget});
    StartMureta({1, 1, 1, 1});
    const LONG_PTR style = GetWindowLongPtrW(mainWindow, GWL_STYLE);
    const LONG_PTR ex = GetWindowLongPtrW(mainWindow, GWL_EXSTYLE);
    const RECT rect = WindowRect(mainWindow);
    Select(W(0));  // the drop-down is refilled and lists the other program's window
    if (HasFatalFailure()) return;
    std::vector<std::wstring> items = ComboTexts(combo);
    EXPECT_TRUE(Holds(items, L"Lock target"));
    EXPECT_FALSE(Holds(items, mt::Ui(IDS_APP_TITLE).c_str())) << "the drop-down offers the program's own window";

    // The rules page is made, and finds its file, once it is shown.
    ASSERT_TRUE(mt::SendWithin(mt::DescendantById(mainWindow, IDC_TAB), TCM_SETCURFOCUS, 2, 0));
    HWND rulesPage = nullptr;
    ASSERT_TRUE(mt::WaitFor([&] {
        HWND add = mt::DescendantById(mainWindow, IDC_RULES_ADD);
        rulesPage = add ? GetParent(add) : nullptr;
        return rulesPage && IsWindowVisible(rulesPage);
    })) << "the rules page was not shown";
    PostMessageW(rulesPage, WM_COMMAND, MAKEWPARAM(IDC_RULES_ADD, BN_CLICKED), 0);
    HWND dialog = mt::WaitTopWindow(mureta.pid, L"#32770", mt::Caption(IDD_ADD_RULE).c_str());
    ASSERT_NE(dialog, nullptr) << "the Add dialog did not open";
    // The dialog's window is there before its list is filled.
    EXPECT_TRUE(mt::WaitFor([&] {
        items = ComboTexts(GetDlgItem(dialog, IDC_ADD_WINDOW));
        return Holds(items, L"Lock target");
    })) << items.size() << " windows listed";
    EXPECT_FALSE(Holds(items, mt::Ui(IDS_APP_TITLE).c_str())) << "the Add dialog offers the program's own window";
    PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(mt::WaitFor([&] { return !IsWindow(dialog); }));

    EXPECT_TRUE(Idle());
    EXPECT_TRUE(IsWindowVisible(mainWindow));
    EXPECT_EQ(GetWindowLongPtrW(mainWindow, GWL_STYLE), style);
    EXPECT_EQ(GetWindowLongPtrW(mainWindow, GWL_EXSTYLE), ex);
    EXPECT_TRUE(mt::SameRect(WindowRect(mainWindow), rect)) << mt::RectText(WindowRect(mainWindow));
    EXPECT_TRUE(mt::CursorFree());
}

TEST_F(Lock, ExitIsBoundedWhenTargetStopsAnswering) {
    OpenWindows({kTarget});
    HWND target = W(0);
    StartMureta({});
    StartConfined(target);
    // The target changes its own style and hangs for 60 s: the worker's pin now waits on it.
    PostMessageW(target, mt::kRestyleAndHangMessage, 60000, WS_VSCROLL);
    mt::WaitFor([] { return false; }, 200);
    DWORD start = GetTickCount();
    PostMessageW(mainWindow, WM_CLOSE, 0, 0);
    EXPECT_EQ(mt::WaitExit(mureta, 20000), 0u) << "the program did not end";
    EXPECT_LT(GetTickCount() - start, 20000u);
    mainWindow = page = nullptr;
    EXPECT_TRUE(mt::CursorFree()) << mt::RectText(ClipNow());
}

// A target that stops answering while the worker is in a call on it (the worker sets back a
// style the target changed, then waits for the target's thread): a stop waits for the worker only
// so long, then the program answers again while the page shows Ending, until the target answers.
class LockHungTarget : public Lock {
protected:
    HANDLE release = nullptr;
    LONG_PTR style = 0, ex = 0;
    RECT rect = {};

    void SetUp() override {
        Lock::SetUp();
        release = CreateEventW(nullptr, TRUE, FALSE, mt::kReleaseEventName);
        ASSERT_NE(release, nullptr);
        ResetEvent(release);
    }
    void TearDown() override {
        SetEvent(release);  // the helper answers again whatever happened
        Lock::TearDown();
        CloseHandle(release);
    }

    void OpenTarget(const char* window) {
        OpenWindows({window});
        style = GetWindowLongPtrW(W(0), GWL_STYLE);
        ex = GetWindowLongPtrW(W(0), GWL_EXSTYLE);
        rect = WindowRect(W(0));
    }
    // The target changes its style and stops answering; the worker's next pass waits on it.
    void Hang(HWND target) {
        PostMessageW(target, mt::kRestyleAndHoldMessage, 60000, WS_VSCROLL);
        ASSERT_TRUE(mt::WaitFor([&] { return (GetWindowLongPtrW(target, GWL_STYLE) & WS_VSCROLL) != 0; }))
            << "the target did not change its style";
    }
    static GUITHREADINFO InputOf(HWND window) {
        GUITHREADINFO info = {};
        info.cbSize = sizeof info;
        GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info);
        return info;
    }
    static HWND ActiveOf(HWND window) { return InputOf(window).hwndActive; }
    bool Ending() const {
        return !IsWindowEnabled(startButton) && IsWindowEnabled(stopButton) && !IsWindowEnabled(combo);
    }
    // A stop has given up its wait: the cursor is free and the page shows Ending.
    void ExpectEnding(const char* what) {
        EXPECT_TRUE(mt::WaitFor([&] { return mt::CursorFree() && Ending(); }, 5000))
            << what << ": clip " << mt::RectText(ClipNow()) << ", start " << IsWindowEnabled(startButton)
            << ", stop " << IsWindowEnabled(stopButton) << ", drop-down " << IsWindowEnabled(combo);
    }
    // An invalidated window is validated only by its own WM_PAINT.
    static bool Paints(HWND window) {
        InvalidateRect(window, nullptr, TRUE);
        return mt::WaitFor([&] { return !GetUpdateRect(window, nullptr, FALSE); }, 5000);
    }
    void ExpectTargetRestored() {
        EXPECT_EQ(GetWindowLongPtrW(W(0), GWL_STYLE), style);
        EXPECT_EQ(GetWindowLongPtrW(W(0), GWL_EXSTYLE), ex);
        EXPECT_TRUE(mt::SameRect(WindowRect(W(0)), rect)) << mt::RectText(WindowRect(W(0)));
    }
};

TEST_F(LockHungTarget, StopFromThePageLeavesTheProgramAnsweringUntilTheTargetAnswers) {
    // A target whose client area holds the program's window, kept above it, so the confined
    // cursor can still reach Stop.
    OpenTarget("title=Hung target;style=0xCF0000;x=0;y=0;w=1280;h=980");
    HWND target = W(0);
    StartMureta({});
    SetWindowPos(mainWindow, HWND_TOPMOST, 400, 300, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
    StartConfined(target);
    if (HasFatalFailure()) return;
    // The program in front, with the target's confinement set again in its stead: under Wine the
    // window in front holds the pointer, so a hung target there would take every click, and
    // the confinement ends when another program comes to the front.
    Front(mainWindow);
    // Both programs have taken the change of the active window before the target stops answering.
    ASSERT_TRUE(mt::WaitFor([&] {
        return ActiveOf(mainWindow) == mainWindow && ActiveOf(target) == nullptr &&
               SendMessageTimeoutW(target, WM_NULL, 0, 0, SMTO_NORMAL, 1000, nullptr);
    })) << "the activation did not pass to the program";
    RECT client = mt::ClientOnScreen(target);
    ClipCursor(&client);
    ASSERT_TRUE(mt::WaitFor([&] { return ConfinedTo(target); })) << mt::RectText(ClipNow());
    Hang(target);
    if (HasFatalFailure()) return;

    // A real click on "停止".
    POINT stop = mt::Center(WindowRect(stopButton));
    HWND atStop = nullptr;
    ASSERT_TRUE(mt::WaitFor([&] { return (atStop = WindowFromPoint(stop)) == stopButton; }))
        << "something covers Stop: " << atStop << " at " << stop.x << "," << stop.y << ", stop "
        << mt::RectText(WindowRect(stopButton)) << ", main " << mt::RectText(WindowRect(mainWindow)) << ", front "
        << GetForegroundWindow() << " target " << target;
    // Taken once the stop has begun: the page shows Idle during the wait, or the wait is over.
    ASSERT_TRUE(mt::ClickUntil(stop, [&] { return IsWindowEnabled(startButton) || mt::CursorFree(); }))
        << "the click did not reach Stop: front " << GetForegroundWindow() << ", active " << ActiveOf(mainWindow)
        << ", capture " << InputOf(mainWindow).hwndCapture << "/" << InputOf(target).hwndCapture;
    ExpectEnding("after the click");
    EXPECT_TRUE(Paints(page)) << "the page does not paint";

    // Neither a start nor a second stop changes anything while the worker is held.
    ASSERT_TRUE(mt::SendWithin(page, WM_COMMAND, MAKEWPARAM(IDC_START, BN_CLICKED),
                               reinterpret_cast<LPARAM>(startButton)));
    EXPECT_TRUE(Ending()) << "a start during Ending changed the page";
    Stop();
    ExpectEnding("after a second stop");

    // A posted command is taken.
    PostMessageW(mainWindow, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    EXPECT_TRUE(mt::WaitFor([&] { return !IsWindowVisible(mainWindow); })) << "the program did not minimise";

    SetEvent(release);
    EXPECT_TRUE(mt::WaitFor([&] { return Idle(); }, 10000)) << "the page did not return to Idle";
    ExpectTargetRestored();
    EXPECT_TRUE(mt::CursorFree()) << mt::RectText(ClipNow());
    // Nothing started meanwhile, and the program still stops and starts.
    EXPECT_TRUE(mt::Stays([&] { return Idle(); }, 300));
    ShowWindow(mainWindow, SW_RESTORE);
    Start(target);
    Stop();
    EXPECT_TRUE(Idle());
    ExpectTargetRestored();
}

TEST_F(LockHungTarget, ExitWhileEndingEndsWithinItsBoundAndSaves) {
    OpenTarget(kTarget);
    HWND target = W(0);
    StartMureta({0, 0, 1, 0});
    std::vector<uint8_t> saved;
    ASSERT_TRUE(mt::ReadBytes(mt::SettingsFile(), &saved));
    StartConfined(target);
    if (HasFatalFailure()) return;
    Hang(target);
    if (HasFatalFailure()) return;
    Stop();
    ExpectEnding("after the stop");
    // The file the program writes at its end, not the one this test wrote.
    ASSERT_TRUE(DeleteFileW(mt::SettingsFile().c_str()));
    PostMessageW(mainWindow, WM_CLOSE, 0, 0);
    EXPECT_EQ(mt::WaitExit(mureta, 10000), 0u) << "the program did not end";
    mainWindow = page = nullptr;
    std::vector<uint8_t> written;
    EXPECT_TRUE(mt::ReadBytes(mt::SettingsFile(), &written)) << "no settings file written";
    EXPECT_EQ(written, saved);
    EXPECT_TRUE(mt::CursorFree()) << mt::RectText(ClipNow());
}

// The worker itself, in this process, on a window of another process.
class LockWorkerRun : public ::testing::Test {
protected:
    mt::TestWindows windows;
    SettingsRecord settings = {};
    RunningFlag running;
    LockRequest request = {};
    void TearDown() override {
        mt::Kill(windows.process);
        ClipCursor(nullptr);
    }
    void Prepare(HWND target) {
        request.settings = &settings;
        request.running = &running;
        request.target.window = target;
        request.targetPage = nullptr;
    }
};

TEST_F(LockWorkerRun, StopBeforeFirstPassStillUndoesAndReleases) {
    windows = mt::StartTestWindows({kTarget});
    HWND target = windows.windows.at(0);
    ASSERT_NE(target, nullptr);
    const LONG_PTR style = GetWindowLongPtrW(target, GWL_STYLE);
    const LONG_PTR ex = GetWindowLongPtrW(target, GWL_EXSTYLE);
    const RECT rect = WindowRect(target);
    Prepare(target);
    settings.borderless = 1;
    settings.fullscreen = 1;
    running.store(0);
    RECT held = {10, 10, 200, 200};
    ClipCursor(&held);
    const uint32_t passes = lockPasses.load();
    HANDLE thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, LockWorker, &request, 0, nullptr));
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    CloseHandle(thread);
    EXPECT_EQ(code, 1u);
    EXPECT_EQ(lockPasses.load(), passes) << "a pass ran with the flag down";
    EXPECT_EQ(GetWindowLongPtrW(target, GWL_STYLE), style);
    EXPECT_EQ(GetWindowLongPtrW(target, GWL_EXSTYLE), ex);
    EXPECT_TRUE(mt::SameRect(WindowRect(target), rect)) << mt::RectText(WindowRect(target));
    EXPECT_TRUE(mt::CursorFree());
}

TEST_F(LockWorkerRun, RepeatedRunsDoNotShrinkTheTarget) {
    windows = mt::StartTestWindows({kTarget});
    HWND target = windows.windows.at(0);
    ASSERT_NE(target, nullptr);
    const RECT rect = WindowRect(target);
    const RECT client = mt::ClientOnScreen(target);
    Prepare(target);
    settings.borderless = 1;
    for (int run = 0; run < 3; ++run) {
        running.store(1);
        HANDLE thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, LockWorker, &request, 0, nullptr));
        ASSERT_NE(thread, nullptr);
        EXPECT_TRUE(mt::WaitFor([&] { return mt::SameRect(WindowRect(target), client); })) << "run " << run;
        running.store(0);
        ASSERT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
        CloseHandle(thread);
        EXPECT_TRUE(mt::SameRect(WindowRect(target), rect)) << "run " << run << ": " << mt::RectText(WindowRect(target));
        EXPECT_TRUE(mt::SameRect(mt::ClientOnScreen(target), client)) << "run " << run;
    }
}

// Both placements record the client area they measured; for a mirrored target too, as the
// system keeps it, never with a negative size.
TEST_F(LockWorkerRun, PlacementsMeasureMirroredTargetAsItsClientArea) {
    windows = mt::StartTestWindows({kMirrored});
    HWND target = windows.windows.at(0);
    ASSERT_NE(target, nullptr);
    const RECT client = ClientByInfo(target);
    const RECT rect = WindowRect(target);
    WindowEntry entry = {};
    entry.window = target;
    const struct {
        const char* name;
        bool (*place)(WindowEntry, TargetGeometry*);
    } placements[] = {{"PlaceBorderless", PlaceBorderless}, {"PlaceFullscreen", PlaceFullscreen}};
    for (const auto& placement : placements) {
        SCOPED_TRACE(placement.name);
        TargetGeometry geometry = {-1, -1, -1, -1};
        placement.place(entry, &geometry);
        EXPECT_EQ(geometry.width, client.right - client.left);
        EXPECT_EQ(geometry.height, client.bottom - client.top);
        EXPECT_EQ(geometry.left, client.left);
        EXPECT_EQ(geometry.top, client.top);
        SetWindowPos(target, nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, 0);
        ASSERT_TRUE(mt::WaitFor([&] { return mt::SameRect(ClientByInfo(target), client); }));
    }
}

TEST_F(LockWorkerRun, VanishedTargetClearsFlagAndPostsStop) {
    // A window of this thread stands in for the page, to receive the posted stop.
    HWND page = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(page, nullptr);
    windows = mt::StartTestWindows({kTarget});
    HWND target = windows.windows.at(0);
    ASSERT_NE(target, nullptr);
    Prepare(target);
    request.targetPage = page;
    settings.minimize = 0;
    running.store(1);
    HANDLE thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, LockWorker, &request, 0, nullptr));
    ASSERT_NE(thread, nullptr);
    mt::Kill(windows.process);
    EXPECT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
    CloseHandle(thread);
    EXPECT_EQ(running.load(), 0);
    MSG message;
    EXPECT_TRUE(PeekMessageW(&message, page, WM_COMMAND, WM_COMMAND, PM_REMOVE));
    EXPECT_EQ(message.wParam, static_cast<WPARAM>(IDC_STOP));
    EXPECT_EQ(message.lParam, 0);
    EXPECT_TRUE(mt::CursorFree());
    DestroyWindow(page);
}

// ---------------------------------------------------------------------------------------------
// The pass follows its target: moved, resized, maximised, restored and dragged by its caption,
// the confinement comes to be the target's new client area. Run for the real program (which
// decides for itself whether events come) and for the worker in this process on either path of
// its pass: polling, and with the events where the system raises them.

// The worker runs each way of waiting between passes (PassWaitHere picks one for the system; all
// three run under Wine), polling and with the events where the system raises them.
struct Runner {
    const char* name;
    bool program;
    bool events;  // where they come (WindowEventsCome)
    PassWait wait;
};

const Runner kProgram = {"Program", true, false, PassWait::Sleep};
const Runner kWorkers[] = {
    {"PollingSleep", false, false, PassWait::Sleep},
    {"PollingTimerPeriod", false, false, PassWait::TimerPeriod},
    {"PollingHighResolutionTimer", false, false, PassWait::HighResolutionTimer},
    {"EventsSleep", false, true, PassWait::Sleep},
    {"EventsTimerPeriod", false, true, PassWait::TimerPeriod},
    {"EventsHighResolutionTimer", false, true, PassWait::HighResolutionTimer},
};

std::vector<Runner> AllRunners() {
    std::vector<Runner> runners = {kProgram};
    runners.insert(runners.end(), std::begin(kWorkers), std::end(kWorkers));
    return runners;
}

const char* RunnerName(const Runner& runner) { return runner.name; }

// The worker of a lock in this process, on a window of another process.
class InProcessLock : public Lock {
protected:
    SettingsRecord settings = {};
    RunningFlag running;
    LockRequest request = {};
    HANDLE worker = nullptr;
    bool buttonHeld = false;

    void TearDown() override {
        if (buttonHeld) mt::Xdo({"mouseup", "1"});
        StopWorker();
        threadOps.hookEvent = HookWindowEvent;
        Lock::TearDown();
    }

    void StartWorker(HWND target, BOOL windowEvents, PassWait wait = PassWait::Sleep) {
        request.settings = &settings;
        request.running = &running;
        request.target.window = target;
        request.windowEvents = windowEvents;
        request.passWait = wait;
        running.store(1);
        worker = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, LockWorker, &request, 0, nullptr));
        ASSERT_NE(worker, nullptr);
    }

    void StopWorker() {
        if (!worker) return;
        running.store(0);
        EXPECT_EQ(WaitForSingleObject(worker, 10000), WAIT_OBJECT_0) << "the worker did not end";
        CloseHandle(worker);
        worker = nullptr;
    }

    // Starts a lock on the target as the runner does and waits until it confines the cursor.
    void LockOn(HWND target, const Runner& runner) {
        if (runner.program) {
            StartMureta({});
            if (HasFatalFailure()) return;
            Start(target);
        } else {
            StartWorker(target, runner.events && WindowEventsCome() ? TRUE : FALSE, runner.wait);
        }
        if (HasFatalFailure()) return;
        ConfineInFront(target, runner.program);
    }

    static bool InMoveLoop(HWND window) {
        GUITHREADINFO info = {};
        info.cbSize = sizeof info;
        return GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info) &&
               (info.flags & GUI_INMOVESIZE) != 0;
    }

    // Real mouse input: a press on the caption, moves, a release. The target is behind another
    // window first, so that the lock leaves the cursor alone (the system may keep the clip there:
    // the other window's program frees it, not a thread of this process, see ConfineInFront) and
    // the pointer can reach the caption.
    void DragByCaption(HWND target, HWND other) {
        Front(other);
        ASSERT_TRUE(mt::SendWithin(other, mt::kFreeCursorMessage, 0, 0));
        ASSERT_TRUE(mt::Stays(mt::CursorFree, 200)) << "confined while the target was behind: " << mt::RectText(ClipNow());
        const RECT caption = mt::HitArea(target, HTCAPTION);
        ASSERT_FALSE(IsRectEmpty(&caption)) << "the target has no caption";
        const POINT grip = {caption.left + 40, (caption.top + caption.bottom) / 2};
        ASSERT_EQ(WindowFromPoint(grip), target) << "something covers the caption at " << grip.x << "," << grip.y;
        ASSERT_TRUE(mt::Xdo({"mousemove", Num(grip.x), Num(grip.y), "mousedown", "1"}));
        buttonHeld = true;
        ASSERT_TRUE(mt::WaitFor([&] { return InMoveLoop(target); })) << "the press on the caption started no move";
        for (int step = 1; step <= 6; ++step)
            ASSERT_TRUE(mt::Xdo({"mousemove", Num(grip.x + 25 * step), Num(grip.y + 15 * step)}));
        ASSERT_TRUE(mt::Xdo({"mouseup", "1"}));
        buttonHeld = false;
        ASSERT_TRUE(mt::WaitFor([&] { return !InMoveLoop(target); })) << "the move did not end";
        ASSERT_EQ(GetForegroundWindow(), target) << "the press did not bring the target to the front";
    }
};

enum class Change { Move, Resize, Maximize, Restore, Drag };

struct FollowCase {
    const char* name;
    Change change;
};

void PrintTo(const Runner& runner, std::ostream* os) { *os << RunnerName(runner); }
void PrintTo(const FollowCase& c, std::ostream* os) { *os << c.name; }

const FollowCase kFollowCases[] = {
    {"Moved", Change::Move},         {"Resized", Change::Resize}, {"Maximised", Change::Maximize},
    {"Restored", Change::Restore},   {"Dragged", Change::Drag},
};

class LockFollowsTarget : public InProcessLock,
                          public ::testing::WithParamInterface<std::tuple<Runner, FollowCase>> {};

TEST_P(LockFollowsTarget, ConfinementBecomesTheNewClientArea) {
    const Runner& runner = std::get<0>(GetParam());
    const FollowCase& c = std::get<1>(GetParam());
    OpenWindows({kTarget, "title=Other window;style=0xCF0000;x=700;y=600;w=400;h=300"});
    HWND target = W(0);
    if (c.change == Change::Restore) {
        ShowWindowAsync(target, SW_MAXIMIZE);
        ASSERT_TRUE(mt::WaitFor([&] { return IsZoomed(target) != FALSE; })) << "the target was not maximised";
    }
    LockOn(target, runner);
    if (HasFatalFailure()) return;
    const RECT before = mt::ClientOnScreen(target);

    switch (c.change) {
    case Change::Move: SetWindowPos(target, nullptr, 260, 210, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE); break;
    case Change::Resize: SetWindowPos(target, nullptr, 0, 0, 560, 390, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE); break;
    case Change::Maximize: ShowWindowAsync(target, SW_MAXIMIZE); break;
    case Change::Restore: ShowWindowAsync(target, SW_RESTORE); break;
    case Change::Drag: DragByCaption(target, W(1)); break;
    }
    if (HasFatalFailure()) return;
    ASSERT_TRUE(mt::WaitFor([&] { return !mt::SameRect(mt::ClientOnScreen(target), before); }))
        << "the client area stayed at " << mt::RectText(before);
    // Held for a while: a confinement met on the way to the new place would not do.
    EXPECT_TRUE(mt::WaitFor([&] { return mt::Stays([&] { return ConfinedTo(target); }, 200); }))
        << "clip " << mt::RectText(ClipNow()) << " client " << mt::RectText(mt::ClientOnScreen(target)) << " before "
        << mt::RectText(before) << ", target in front " << (GetForegroundWindow() == target);
}

INSTANTIATE_TEST_SUITE_P(Cases, LockFollowsTarget,
                         ::testing::Combine(::testing::ValuesIn(AllRunners()), ::testing::ValuesIn(kFollowCases)),
                         [](const ::testing::TestParamInfo<std::tuple<Runner, FollowCase>>& info) {
                             return std::string(RunnerName(std::get<0>(info.param))) + "_" +
                                    std::get<1>(info.param).name;
                         });

// A worker told that events come, whose hook for the target's moves is refused: it hears of the
// window in front, never of a move, and only its look at the rectangle every so often can follow
// one. Under a system that raises no events at all (Wine 8) that is the whole of its path.
std::atomic<int> refusedMoveHooks;

HWINEVENTHOOK HookWithoutMoves(DWORD event, DWORD process, DWORD thread, WINEVENTPROC proc) {
    if (event == EVENT_OBJECT_LOCATIONCHANGE) {
        refusedMoveHooks.fetch_add(1);
        return nullptr;
    }
    return HookWindowEvent(event, process, thread, proc);
}

class LockMissedMoveEvent : public InProcessLock, public ::testing::WithParamInterface<PassWait> {};

TEST_P(LockMissedMoveEvent, MovedTargetIsFollowedAllTheSame) {
    OpenWindows({kTarget});
    HWND target = W(0);
    refusedMoveHooks.store(0);
    threadOps.hookEvent = HookWithoutMoves;
    StartWorker(target, TRUE, GetParam());
    ASSERT_FALSE(HasFatalFailure());
    ConfineInFront(target, false);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(refusedMoveHooks.load(), 1) << "the worker did not ask for the target's moves";

    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    const POINT places[] = {{260, 210}, {120, 140}, {330, 90}, {100, 120}, {200, 250}, {150, 180}};
    std::string delays;
    double longest = 0;
    for (const POINT& place : places) {
        const RECT before = mt::ClientOnScreen(target);
        SetWindowPos(target, nullptr, place.x, place.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        LARGE_INTEGER moved, now;
        QueryPerformanceCounter(&moved);
        ASSERT_FALSE(mt::SameRect(mt::ClientOnScreen(target), before)) << "the target did not move";
        // Looked at every millisecond for the measurement; the bound is only against a stuck pass.
        double ms = 0;
        bool followed = false;
        while (!(followed = ConfinedTo(target)) && ms < 10000) {
            Sleep(1);
            QueryPerformanceCounter(&now);
            ms = 1000.0 * static_cast<double>(now.QuadPart - moved.QuadPart) / static_cast<double>(frequency.QuadPart);
        }
        QueryPerformanceCounter(&now);
        ms = 1000.0 * static_cast<double>(now.QuadPart - moved.QuadPart) / static_cast<double>(frequency.QuadPart);
        ASSERT_TRUE(followed) << "moved to " << place.x << "," << place.y << ": clip " << mt::RectText(ClipNow())
                              << " client " << mt::RectText(mt::ClientOnScreen(target));
        longest = std::max(longest, ms);
        delays += (delays.empty() ? "" : " ") + std::to_string(static_cast<int>(ms + 0.5));
    }
    RecordProperty("FollowedAfterMs", delays);
    std::printf("under Wine %s, waiting with %s, moves without their event followed after (ms): %s; longest %.1f\n",
                mt::WineVersion().c_str(), PassWaitName(GetParam()), delays.c_str(), longest);
}

const char* WaitName(PassWait wait) {
    switch (wait) {
    case PassWait::Sleep: return "Sleep";
    case PassWait::TimerPeriod: return "TimerPeriod";
    case PassWait::HighResolutionTimer: return "HighResolutionTimer";
    }
    return "?";
}

INSTANTIATE_TEST_SUITE_P(Ways, LockMissedMoveEvent,
                         ::testing::Values(PassWait::Sleep, PassWait::TimerPeriod, PassWait::HighResolutionTimer),
                         [](const ::testing::TestParamInfo<PassWait>& info) { return std::string(WaitName(info.param)); });

// The pass itself, for each way of waiting, polling and with the events: the confinement that
// another program drops comes back, the target closing ends the run, a stop ends it, a target
// back in front is confined within a few passes, a change is heard by its event where events
// come, and the cursor is read at its period.
class LockPass : public InProcessLock, public ::testing::WithParamInterface<Runner> {
protected:
    // Whether this worker hears events: asked for and raised by the system.
    bool Hears() const { return GetParam().events && WindowEventsCome(); }
    void LockTarget(HWND target) { LockOn(target, GetParam()); }
};

TEST_P(LockPass, ConfinementDroppedByAnotherProgramComesBack) {
    OpenWindows({kTarget});
    HWND target = W(0);
    LockTarget(target);
    if (HasFatalFailure()) return;
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(mt::SendWithin(target, mt::kFreeCursorMessage, 0, 0));
        EXPECT_TRUE(mt::WaitFor([&] { return ConfinedTo(target); }, 1000)) << "release " << i << ": clip "
                                                                          << mt::RectText(ClipNow());
    }
}

TEST_P(LockPass, TargetClosingEndsTheRunAndTellsThePage) {
    // A window of this thread stands in for the page, to receive the posted stop.
    HWND stand = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(stand, nullptr);
    request.targetPage = stand;
    OpenWindows({kTarget});
    HWND target = W(0);
    LockTarget(target);
    if (!HasFatalFailure()) {
        PostMessageW(target, WM_CLOSE, 0, 0);
        EXPECT_EQ(WaitForSingleObject(worker, 10000), WAIT_OBJECT_0) << "the worker did not end";
        EXPECT_EQ(running.load(), 0);
        MSG message;
        EXPECT_TRUE(PeekMessageW(&message, stand, WM_COMMAND, WM_COMMAND, PM_REMOVE)) << "no stop posted";
        EXPECT_EQ(message.wParam, static_cast<WPARAM>(IDC_STOP));
        EXPECT_TRUE(mt::CursorFree()) << mt::RectText(ClipNow());
    }
    DestroyWindow(stand);
}

TEST_P(LockPass, StopEndsTheRunAndFreesTheCursor) {
    OpenWindows({kTarget});
    HWND target = W(0);
    LockTarget(target);
    if (HasFatalFailure()) return;
    running.store(0);
    EXPECT_EQ(WaitForSingleObject(worker, 5000), WAIT_OBJECT_0) << "the worker did not end";
    EXPECT_TRUE(mt::CursorFree()) << mt::RectText(ClipNow());
    EXPECT_EQ(running.load(), 0);
}

// Polling, a pass looks at the window in front on every pass while the target is behind; with
// events the foreground event tells. Either way a target back in front is confined within a few
// passes, counted, not timed: the look every 50 ms alone would take about 45.
TEST_P(LockPass, TargetBackInFrontIsConfinedWithinAFewPasses) {
    OpenWindows({kTarget, kOther});
    HWND target = W(0);
    LockTarget(target);
    if (HasFatalFailure()) return;
    std::vector<uint32_t> counts;
    std::vector<uint32_t> seenAt;
    for (int round = 0; round < 9; ++round) {
        // The target's program may still be taking its last activation: the other window stays.
        ASSERT_TRUE(mt::WaitFor([&] {
            if (GetForegroundWindow() != W(1)) SetForegroundWindow(W(1));
            return mt::Stays([&] { return GetForegroundWindow() == W(1); }, 200);
        })) << "round " << round << ": the other window did not stay in front";
        ASSERT_TRUE(mt::SendWithin(W(1), mt::kFreeCursorMessage, 0, 0));
        ASSERT_TRUE(mt::WaitFor([] { return mt::CursorFree(); }))
            << "round " << round << ": clip " << mt::RectText(ClipNow()) << ", in front "
            << (GetForegroundWindow() == W(1) ? "the other window" : GetForegroundWindow() == target ? "the target" : "?");
        // Past the worker's own look at the change.
        const uint32_t seen = lockPasses.load();
        ASSERT_TRUE(mt::WaitFor([&] { return lockPasses.load() - seen >= 3; }));
        // The change is seen here within a millisecond or so of taking effect.
        SetForegroundWindow(target);
        DWORD start = GetTickCount();
        while (GetForegroundWindow() != target && GetTickCount() - start < 2000) Sleep(1);
        if (GetForegroundWindow() != target) continue;  // not taken: no starting point
        // Counted up to the last look here that still found the cursor free: the passes made while
        // this thread waited for its next look (long on a loaded machine) are not the worker's.
        const uint32_t from = lockPasses.load();
        uint32_t freeAt = from;
        start = GetTickCount();
        for (;;) {
            const uint32_t passes = lockPasses.load();
            if (ConfinedTo(target) || GetTickCount() - start >= 5000) break;
            freeAt = passes;
            Sleep(1);
        }
        ASSERT_TRUE(ConfinedTo(target)) << "round " << round << ": clip " << mt::RectText(ClipNow());
        counts.push_back(freeAt - from);
        seenAt.push_back(lockPasses.load() - from);
    }
    ASSERT_GE(counts.size(), 5u) << "the target seldom came to the front at once";
    std::string text;
    for (uint32_t count : counts) text += (text.empty() ? "" : " ") + std::to_string(count);
    std::string seenText;
    for (uint32_t count : seenAt) seenText += (seenText.empty() ? "" : " ") + std::to_string(count);
    std::printf("passes until confined: %s (seen confined after %s)\n", text.c_str(), seenText.c_str());
    std::vector<uint32_t> sorted = counts;
    std::sort(sorted.begin(), sorted.end());
    // The median, with room for a loaded machine (this thread looks once a millisecond or so).
    EXPECT_LE(sorted[sorted.size() / 2], 5u) << "passes until confined: " << text;
}

// Where events come, the foreground event and the target's location events start the looks: a
// look that only the 50 ms full look or a confinement found lost made would not count.
TEST_P(LockPass, ChangesAreHeardByTheirEvents) {
    if (!Hears()) GTEST_SKIP() << "no events for this worker (" << mt::WineVersion() << ")";
    OpenWindows({kTarget, kOther});
    HWND target = W(0);
    LockTarget(target);
    if (HasFatalFailure()) return;

    uint32_t front = lockEventLooks.front.load();
    Front(W(1));
    EXPECT_TRUE(mt::WaitFor([&] { return lockEventLooks.front.load() != front; }))
        << "another window's coming to the front was not heard";
    front = lockEventLooks.front.load();
    Front(target);
    EXPECT_TRUE(mt::WaitFor([&] { return ConfinedTo(target); })) << mt::RectText(ClipNow());
    EXPECT_TRUE(mt::WaitFor([&] { return lockEventLooks.front.load() != front; }))
        << "the target's coming to the front was not heard";

    const uint32_t move = lockEventLooks.move.load();
    SetWindowPos(target, nullptr, 260, 210, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_TRUE(mt::WaitFor([&] { return ConfinedTo(target); })) << mt::RectText(ClipNow());
    EXPECT_TRUE(mt::WaitFor([&] { return lockEventLooks.move.load() != move; })) << "the move was not heard";
}

// The cursor's reads of the worker thread, counted through the import.
std::atomic<DWORD> countedThread;
std::atomic<uint32_t> cursorReads;
decltype(&GetCursorPos) realGetCursorPos;

BOOL WINAPI CountingGetCursorPos(POINT* point) {
    if (GetCurrentThreadId() == countedThread.load()) cursorReads.fetch_add(1);
    return realGetCursorPos(point);
}

// A confinement in force is checked against the cursor every 100 ms: under Wine it may not hold
// the pointer (see ConfinementThatDoesNotHoldThePointerIsAppliedAgain), and this is how soon a
// pointer outside it is held again. Counted over a second, with room for a loaded machine.
TEST_P(LockPass, ConfinementInForceIsCheckedAgainstTheCursorAtItsPeriod) {
    if (!realGetCursorPos) {
        ASSERT_TRUE(mt::ReplaceImport("user32.dll", "GetCursorPos", reinterpret_cast<void*>(CountingGetCursorPos),
                                      reinterpret_cast<void**>(&realGetCursorPos)));
    }
    OpenWindows({kTarget});
    HWND target = W(0);
    LockTarget(target);
    if (HasFatalFailure()) return;
    countedThread.store(GetThreadId(worker));
    ASSERT_TRUE(SteadilyConfined(target)) << mt::RectText(ClipNow());
    const uint32_t before = cursorReads.load();
    const DWORD start = GetTickCount();
    EXPECT_TRUE(mt::Stays([&] { return GetForegroundWindow() == target && ConfinedTo(target); }, 1000));
    const DWORD took = GetTickCount() - start;
    const uint32_t reads = cursorReads.load() - before;
    countedThread.store(0);
    // Ten at a period of 100 ms; a period of a second would make one or two.
    EXPECT_GE(reads, 5u) << "the worker read the cursor " << reads << " times in " << took << " ms";
}

INSTANTIATE_TEST_SUITE_P(Ways, LockPass, ::testing::ValuesIn(kWorkers),
                         [](const ::testing::TestParamInfo<Runner>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// A lock that sleeps until told (the way where window events come): nothing wakes it while the
// mouse is still but its look by itself, here put a minute off so that only what tells can have
// done what is checked; a move, the window events and its stop wake it.

constexpr DWORD kLookPutOffMs = 60000;

class QuietLock : public InProcessLock {
protected:
    void TearDown() override {
        if (request.joining) SetEvent(request.joining);
        InProcessLock::TearDown();
        if (request.joining) CloseHandle(request.joining);
        request.joining = nullptr;
        threadOps.registerRawInput = RegisterRawInputDevices;
        threadOps.setWindowLongPtr = SetWindowLongPtrW;
    }

    // The target in front and the cursor on it before the lock starts: where no event tells of
    // the front (Wine 8), the lock's first look is what confines.
    void StartQuiet(HWND target, DWORD lookMs = kLookPutOffMs) {
        Front(target);
        ASSERT_FALSE(HasFatalFailure());
        const RECT client = mt::ClientOnScreen(target);
        SetCursorPos((client.left + client.right) / 2, (client.top + client.bottom) / 2);
        request.wake = LockWake::WhenTold;
        request.quietLookMs = lookMs;
        // Set by the stop, as the page's join sets it: what wakes a sleeping lock to end.
        request.joining = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        ASSERT_NE(request.joining, nullptr);
        StartWorker(target, WindowEventsCome() ? TRUE : FALSE);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(mt::WaitFor([&] { return ConfinedTo(target); })) << "clip " << mt::RectText(ClipNow());
    }

    // Small real moves that end where they began, so that the cursor stays well inside.
    static bool Wiggle() { return mt::Xdo({"mousemove_relative", "--", "3", "0", "mousemove_relative", "--", "-3", "0"}); }
};

TEST_F(QuietLock, SleepsWhileNothingMoves) {
    OpenWindows({kTarget});
    HWND target = W(0);
    StartQuiet(target, 0);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(SteadilyConfined(target));
    ASSERT_EQ(lockQuiet.sleeping.load(), 1) << "the lock makes passes";
    const uint32_t wakes = lockQuiet.wakes.load();
    const uint32_t passes = lockPasses.load();
    const DWORD start = GetTickCount();
    EXPECT_TRUE(mt::Stays([&] { return ConfinedTo(target); }, 3000))
        << "clip " << mt::RectText(ClipNow()) << ", target in front " << (GetForegroundWindow() == target);
    const DWORD took = GetTickCount() - start;
    const uint32_t woke = lockQuiet.wakes.load() - wakes;
    std::printf("still for %lu ms: %u wakes, %u passes\n", static_cast<unsigned long>(took), woke,
                lockPasses.load() - passes);
    // Its own look once a second, and room for a stray message; passes would make thousands.
    EXPECT_LE(woke, took / kQuietLookMs + 3) << "woke " << woke << " times in " << took << " ms";
    EXPECT_LE(lockPasses.load() - passes, took / kQuietLookMs + 3);
}

TEST_F(QuietLock, ADroppedConfinementComesBackWithTheNextMove) {
    OpenWindows({kTarget});
    HWND target = W(0);
    StartQuiet(target);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(SteadilyConfined(target));
    for (int i = 0; i < 5; ++i) {
        const uint32_t heard = lockQuiet.moves.load();
        ASSERT_TRUE(mt::SendWithin(target, mt::kFreeCursorMessage, 0, 0));
        // Wine's own release of its pointer grab may raise a move by itself; a real one follows.
        ASSERT_TRUE(Wiggle());
        EXPECT_TRUE(mt::WaitFor([&] { return ConfinedTo(target); })) << "drop " << i << ": clip "
                                                                      << mt::RectText(ClipNow());
        // Wine may have given it back first, told by a message of its own.
        EXPECT_TRUE(mt::WaitFor([&] { return lockQuiet.moves.load() != heard; })) << "drop " << i
                                                                                 << ": no move was heard";
    }
}

TEST_F(QuietLock, StopWithTheMouseStillEndsTheLockAtOnce) {
    OpenWindows({kTarget});
    HWND target = W(0);
    StartQuiet(target);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(SteadilyConfined(target));
    running.store(0);
    SetEvent(request.joining);
    // Its own look is a minute away: only the stop can have woken it.
    EXPECT_EQ(WaitForSingleObject(worker, 5000), WAIT_OBJECT_0) << "the worker did not end";
    EXPECT_TRUE(mt::CursorFree()) << mt::RectText(ClipNow());
}

// The free key's press and release wake the lock as a move does.
TEST_F(QuietLock, TheFreeKeyFreesAndTheCursorIsHeldAgainWhenItComesUp) {
    OpenWindows({kTarget});
    HWND target = W(0);
    lockFreeKey.store(VK_F8);
    StartQuiet(target);
    if (!HasFatalFailure()) {
        EXPECT_TRUE(SteadilyConfined(target));
        EXPECT_TRUE(mt::Xdo({"keydown", "F8"}));
        EXPECT_TRUE(mt::WaitFor(mt::CursorFree)) << "held while the free key is down: " << mt::RectText(ClipNow());
        EXPECT_TRUE(mt::Xdo({"keyup", "F8"}));
        EXPECT_TRUE(mt::WaitFor([&] { return ConfinedTo(target); })) << "clip " << mt::RectText(ClipNow());
    }
    mt::Xdo({"keyup", "F8"});
    lockFreeKey.store(0);
}

// A wake takes every move waiting, not one: the worker is held while the moves come in.
TEST_F(QuietLock, MovesWaitingAreTakenInOneWake) {
    OpenWindows({kTarget});
    HWND target = W(0);
    StartQuiet(target);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(SteadilyConfined(target));
    // From the middle, where the moves stay inside; the X pointer itself is put there.
    const RECT client = mt::ClientOnScreen(target);
    const POINT from = {(client.left + client.right) / 2, (client.top + client.bottom) / 2};
    ASSERT_TRUE(mt::Xdo({"mousemove", Num(from.x), Num(from.y)}));
    ASSERT_TRUE(mt::WaitFor([&] { return CursorNow().x == from.x && CursorNow().y == from.y; }));
    constexpr int kMoves = 40;
    std::vector<std::string> moves;
    for (int i = 0; i < kMoves; ++i) moves.insert(moves.end(), {"mousemove_relative", "--", "1", "0"});
    const uint32_t wakes = lockQuiet.inputWakes.load();
    const uint32_t taken = lockQuiet.moves.load();
    ASSERT_NE(SuspendThread(worker), static_cast<DWORD>(-1));
    const bool sent = mt::Xdo(moves);
    // The moves have reached the system once the cursor stands where the last one put it.
    const bool arrived = mt::WaitFor([&] { return CursorNow().x == from.x + kMoves; });
    ResumeThread(worker);
    ASSERT_TRUE(sent);
    ASSERT_TRUE(arrived) << "the cursor stands at " << CursorNow().x << ", from " << from.x;
    // Taken once no more come.
    uint32_t took = 0;
    ASSERT_TRUE(mt::WaitFor([&] {
        took = lockQuiet.moves.load() - taken;
        return took > 0 && mt::Stays([&] { return lockQuiet.moves.load() - taken == took; }, 300);
    })) << "no move was taken";
    const uint32_t woke = lockQuiet.inputWakes.load() - wakes;
    std::printf("%u moves taken in %u wakes\n", took, woke);
    // Wine 8 turns the pointer's moves into raw input on the listening thread itself, and merges
    // those that waited for it: then there is nothing left to drain.
    if (took < kMoves / 2) GTEST_SKIP() << "the system merged the moves that waited: " << took << " in " << woke << " wakes";
    EXPECT_LE(woke * 4, took) << took << " moves taken in " << woke << " wakes";
}

// Run by tests/support/windows-grab-run.sh, where Wine holds no pointer grab for a confinement, as
// Windows has none: a drop by another program is then told to nobody, and with the mouse still it
// stays dropped until the next move, which the lock answers.
class QuietLockWithoutGrab : public QuietLock {
protected:
    static bool NoGrab() {
        wchar_t value[8] = {};
        DWORD size = sizeof value;
        return RegGetValueW(HKEY_CURRENT_USER, L"Software\\Wine\\AppDefaults\\lock_tests.exe\\X11 Driver",
                            L"GrabPointer", RRF_RT_REG_SZ, nullptr, value, &size) == ERROR_SUCCESS &&
               (value[0] == L'N' || value[0] == L'n');
    }
};

TEST_F(QuietLockWithoutGrab, ADropIsAnsweredByTheNextMove) {
    if (!NoGrab()) GTEST_SKIP() << "Wine holds its pointer grab here; tests/support/windows-grab-run.sh runs this";
    OpenWindows({kTarget});
    HWND target = W(0);
    StartQuiet(target);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(SteadilyConfined(target));
    for (int i = 0; i < 5; ++i) {
        const uint32_t wakes = lockQuiet.wakes.load();
        const uint32_t moved = lockQuiet.inputWakes.load();
        ASSERT_TRUE(mt::SendWithin(target, mt::kFreeCursorMessage, 0, 0));
        // Nothing tells the lock: the drop holds while the mouse is still. Wine 10 still tells
        // the thread that confined of another program's drop, even without its grab.
        if (!mt::Stays([&] { return !ConfinedTo(target); }, 300))
            GTEST_SKIP() << "this system told the lock of the drop (" << mt::WineVersion() << "): "
                         << lockQuiet.wakes.load() - wakes << " wakes, " << lockQuiet.inputWakes.load() - moved
                         << " by a move";
        const uint32_t heard = lockQuiet.moves.load();
        ASSERT_TRUE(Wiggle());
        EXPECT_TRUE(mt::WaitFor([&] { return ConfinedTo(target); })) << "drop " << i << ": clip "
                                                                      << mt::RectText(ClipNow());
        EXPECT_TRUE(mt::WaitFor([&] { return lockQuiet.moves.load() != heard; })) << "drop " << i
                                                                                 << ": no move was heard";
    }
}

// With the mouse still, each change is followed by its event alone.
enum class Told { Moved, Resized, BehindAndBack, Closed };

struct ToldCase {
    const char* name;
    Told change;
};
void PrintTo(const ToldCase& c, std::ostream* os) { *os << c.name; }

class QuietLockFollows : public QuietLock, public ::testing::WithParamInterface<ToldCase> {};

TEST_P(QuietLockFollows, EachChangeWithTheMouseStill) {
    if (!WindowEventsCome()) GTEST_SKIP() << "no window events here (" << mt::WineVersion() << ")";
    // A window of this thread stands in for the page, to receive the posted stop.
    HWND stand = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(stand, nullptr);
    request.targetPage = stand;
    OpenWindows({kTarget, kOther});
    HWND target = W(0);
    StartQuiet(target);
    if (!HasFatalFailure()) {
        EXPECT_TRUE(SteadilyConfined(target));
    }
    if (HasFailure()) {
        DestroyWindow(stand);
        return;
    }
    const DWORD start = GetTickCount();
    bool followed = false;
    switch (GetParam().change) {
    case Told::Moved:
        SetWindowPos(target, nullptr, 260, 210, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        followed = mt::WaitFor([&] { return ConfinedTo(target); });
        break;
    case Told::Resized:
        SetWindowPos(target, nullptr, 0, 0, 560, 390, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        followed = mt::WaitFor([&] { return ConfinedTo(target); });
        break;
    case Told::BehindAndBack:
        Front(W(1));
        ASSERT_TRUE(mt::SendWithin(W(1), mt::kFreeCursorMessage, 0, 0));
        EXPECT_TRUE(mt::Stays(mt::CursorFree, 300)) << "confined while behind: " << mt::RectText(ClipNow());
        Front(target);
        followed = mt::WaitFor([&] { return ConfinedTo(target); });
        break;
    case Told::Closed:
        PostMessageW(target, WM_CLOSE, 0, 0);
        followed = WaitForSingleObject(worker, 5000) == WAIT_OBJECT_0;
        if (followed) {
            MSG message;
            EXPECT_TRUE(PeekMessageW(&message, stand, WM_COMMAND, WM_COMMAND, PM_REMOVE)) << "no stop posted";
            EXPECT_TRUE(mt::CursorFree()) << mt::RectText(ClipNow());
        }
        break;
    }
    const DWORD took = GetTickCount() - start;
    std::printf("%s: followed after %lu ms\n", GetParam().name, static_cast<unsigned long>(took));
    EXPECT_TRUE(followed) << "clip " << mt::RectText(ClipNow()) << " client " << mt::RectText(mt::ClientOnScreen(target));
    DestroyWindow(stand);
}

INSTANTIATE_TEST_SUITE_P(Changes, QuietLockFollows,
                         ::testing::Values(ToldCase{"Moved", Told::Moved}, ToldCase{"Resized", Told::Resized},
                                           ToldCase{"BehindAndBack", Told::BehindAndBack},
                                           ToldCase{"Closed", Told::Closed}),
                         [](const ::testing::TestParamInfo<ToldCase>& info) { return std::string(info.param.name); });

// What a lock cannot hear, it does not wait for: it makes passes, and a dropped confinement comes
// back with the mouse still.
BOOL WINAPI RefuseRawInput(PCRAWINPUTDEVICE, UINT, UINT) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

LONG_PTR WINAPI RefuseStyles(HWND, int, LONG_PTR) {
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
}

enum class Deaf { RawInput, MoveEvents, TargetOutranks };

struct DeafCase {
    const char* name;
    Deaf why;
};
void PrintTo(const DeafCase& c, std::ostream* os) { *os << c.name; }

class QuietLockCannotHear : public QuietLock, public ::testing::WithParamInterface<DeafCase> {};

TEST_P(QuietLockCannotHear, MakesPassesInstead) {
    const DeafCase& c = GetParam();
    if (c.why == Deaf::MoveEvents && !WindowEventsCome())
        GTEST_SKIP() << "no window events here (" << mt::WineVersion() << ")";
    switch (c.why) {
    case Deaf::RawInput: threadOps.registerRawInput = RefuseRawInput; break;
    case Deaf::MoveEvents: threadOps.hookEvent = HookWithoutMoves; break;
    // A window of a program that runs as administrator refuses the pin of its frame.
    case Deaf::TargetOutranks: threadOps.setWindowLongPtr = RefuseStyles; break;
    }
    OpenWindows({kTarget});
    HWND target = W(0);
    StartQuiet(target);
    if (HasFatalFailure()) return;
    EXPECT_EQ(lockQuiet.sleeping.load(), 0) << "the lock sleeps though it cannot hear";
    const uint32_t passes = lockPasses.load();
    EXPECT_TRUE(mt::WaitFor([&] { return lockPasses.load() - passes >= 100; })) << "no passes";
    ASSERT_TRUE(mt::SendWithin(target, mt::kFreeCursorMessage, 0, 0));
    EXPECT_TRUE(mt::WaitFor([&] { return ConfinedTo(target); })) << "clip " << mt::RectText(ClipNow());
}

INSTANTIATE_TEST_SUITE_P(Cases, QuietLockCannotHear,
                         ::testing::Values(DeafCase{"RawInputRefused", Deaf::RawInput},
                                           DeafCase{"MoveEventsRefused", Deaf::MoveEvents},
                                           DeafCase{"TargetOutranks", Deaf::TargetOutranks}),
                         [](const ::testing::TestParamInfo<DeafCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// A desktop scaled to 144 DPI (150 %), run by tests/support/scaled-desktop-run.sh in a session of
// its own. The target is per-monitor DPI aware and this process reads everything in physical
// pixels; the program itself is DPI unaware, so unless its lock works in physical pixels it sees
// the target scaled by 2/3 and its clip comes back rounded, a pixel off on some edges.

typedef DPI_AWARENESS_CONTEXT(WINAPI* SetThreadDpiContext)(DPI_AWARENESS_CONTEXT);

SetThreadDpiContext FindSetThreadDpiContext() {
    FARPROC found = GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetThreadDpiAwarenessContext");
    return reinterpret_cast<SetThreadDpiContext>(reinterpret_cast<void (*)()>(found));
}

struct ScaledCase {
    const char* name;
    int borderless, fullscreen;
    enum { Same, ClientRect, Screen } rect;  // the target's window rectangle during the run
};
void PrintTo(const ScaledCase& c, std::ostream* os) { *os << c.name; }

class ScaledDesktopLock : public Lock, public ::testing::WithParamInterface<ScaledCase> {
protected:
    DPI_AWARENESS_CONTEXT previous = nullptr;

    void SetUp() override {
        SetThreadDpiContext set = FindSetThreadDpiContext();
        previous = set ? set(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2) : nullptr;
        // Wine 8 refuses per-monitor awareness (error 87) and scales nothing at any DPI.
        if (!previous) {
            GTEST_SKIP() << "needs per-monitor DPI awareness v2, which Wine 10 has and this system ("
                         << mt::WineVersion() << ") refuses, error " << GetLastError();
        }
        Lock::SetUp();
    }

    void TearDown() override {
        Lock::TearDown();
        if (previous) FindSetThreadDpiContext()(previous);
    }
};

TEST_P(ScaledDesktopLock, ConfinesToThePhysicalClientAreaAndPlacesInPhysicalPixels) {
    const ScaledCase& c = GetParam();
    // A client area whose edges are no multiple of 3, so that a scaled reading cannot come back exact.
    OpenWindows({"title=Scaled target;style=0xCF0000;dpi=permonitor;x=301;y=221;w=601;h=377"});
    HWND target = W(0);
    ASSERT_EQ(GetDpiForWindow(target), 144u) << "the desktop is not at 144 DPI, or the target is not per-monitor aware";
    const RECT rect = WindowRect(target);
    const RECT client = mt::ClientOnScreen(target);
    const RECT screen = ScreenRect();
    ASSERT_EQ(screen.right, 1280) << "this thread does not see physical pixels";
    Options options;
    options.borderless = c.borderless;
    options.fullscreen = c.fullscreen;
    StartMureta(options);
    Start(target);

    const RECT expected = c.rect == ScaledCase::Same ? rect : c.rect == ScaledCase::ClientRect ? client : screen;
    EXPECT_TRUE(mt::WaitFor([&] { return mt::SameRect(WindowRect(target), expected); }))
        << "rect " << mt::RectText(WindowRect(target)) << " want " << mt::RectText(expected);
    Front(target);
    const RECT during = mt::ClientOnScreen(target);
    const POINT centre = {(during.left + during.right) / 2, (during.top + during.bottom) / 2};
    SetCursorPos(centre.x, centre.y);
    const RECT probe = {centre.x - 5, centre.y - 5, centre.x + 5, centre.y + 5};
    ClipCursor(&probe);
    EXPECT_TRUE(mt::WaitFor([&] { return ConfinedTo(target); }))
        << "clip " << mt::RectText(ClipNow()) << " client " << mt::RectText(mt::ClientOnScreen(target));

    ASSERT_TRUE(SteadilyConfined(target)) << "clip " << mt::RectText(ClipNow());
    // The real pointer reaches the client area's first and last pixel in both directions.
    struct Move {
        const char* x;
        const char* y;
        POINT held;
    };
    const Move moves[] = {{"0", "0", {during.left, during.top}},
                          {"1279", "1023", {during.right - 1, during.bottom - 1}}};
    for (const Move& move : moves) {
        ASSERT_TRUE(mt::Xdo({"mousemove", move.x, move.y}));
        POINT p = {};
        EXPECT_TRUE(mt::WaitFor([&] {
            p = CursorNow();
            return p.x == move.held.x && p.y == move.held.y;
        })) << "moved to " << move.x << "," << move.y << ": pointer at " << p.x << "," << p.y << ", client "
            << mt::RectText(during) << ", clip " << mt::RectText(ClipNow());
    }

    Stop();
    EXPECT_TRUE(mt::CursorFree());
    EXPECT_TRUE(mt::SameRect(WindowRect(target), rect))
        << mt::RectText(WindowRect(target)) << " before " << mt::RectText(rect);
    EXPECT_TRUE(mt::SameRect(mt::ClientOnScreen(target), client))
        << mt::RectText(mt::ClientOnScreen(target)) << " before " << mt::RectText(client);
}

INSTANTIATE_TEST_SUITE_P(Cases, ScaledDesktopLock,
                         ::testing::Values(ScaledCase{"Framed", 0, 0, ScaledCase::Same},
                                           ScaledCase{"Borderless", 1, 0, ScaledCase::ClientRect},
                                           ScaledCase{"Fullscreen", 0, 1, ScaledCase::Screen},
                                           ScaledCase{"BorderlessFullscreen", 1, 1, ScaledCase::Screen}),
                         [](const ::testing::TestParamInfo<ScaledCase>& info) { return std::string(info.param.name); });

}  // namespace
