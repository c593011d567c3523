// The hotkey, the free key and the monitor as the lock's area, on the real Mureta.exe with real
// keys from xdotool against windows of another process.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/instance.h"
#include "res/resource.h"
#include "support/commandlinetest.h"
#include "support/uitexts.h"

namespace {

using namespace mt;

const char* kTargetSpec = "title=Hotkey target;style=0xCF0000;x=100;y=120;w=400;h=300";
const char* kOtherSpec = "title=Bystander;style=0xCF0000;x=700;y=120;w=400;h=300";

class Keys : public CommandLineTest {
protected:
    HWND main = nullptr;
    HWND page = nullptr;

    void SetUp() override {
        CommandLineTest::SetUp();
        ClipCursor(nullptr);
        SetCursorPos(640, 900);
        ASSERT_TRUE(WriteSettingsFile(0, 0));
        OpenWindows({kOtherSpec, kTargetSpec});
    }

    void TearDown() override {
        Xdo({"keyup", "shift", "ctrl", "alt"});
        if (main) Start(L"--exit");
        CommandLineTest::TearDown();
        ClipCursor(nullptr);
    }


    void Run(const std::wstring& arguments) {
        main = StartRunning(arguments);
        ASSERT_NE(main, nullptr);
        page = GetParent(DescendantById(main, IDC_START));
        ASSERT_NE(page, nullptr);
        // The options are in force once the posted show has come through.
        ASSERT_TRUE(Settled(main));
    }

    bool PageRunning() const { return IsWindowEnabled(GetDlgItem(page, IDC_STOP)) && !IsWindowEnabled(GetDlgItem(page, IDC_START)); }
    bool PageIdle() const { return !IsWindowEnabled(GetDlgItem(page, IDC_STOP)) && IsWindowEnabled(GetDlgItem(page, IDC_START)); }
};

TEST_F(Keys, HotkeyLocksTheWindowInFrontAndStopsTheLock) {
    Run(L"--hotkey Ctrl+Alt+L");
    ASSERT_TRUE(FrontSeen(W(1)));
    ASSERT_TRUE(PressWithFocus(GetForegroundWindow(), "ctrl+alt+l"));
    ASSERT_TRUE(WaitFor([&] { return LockedTo(W(1)) && PageRunning(); })) << RectText(ClipNow());
    // During the lock, another window in front: the key still stops it.
    ASSERT_TRUE(FrontSeen(W(0)));
    ASSERT_TRUE(PressWithFocus(GetForegroundWindow(), "ctrl+alt+l"));
    EXPECT_TRUE(WaitFor([&] { return PageIdle() && CursorFree(); }));
    // And the next press locks the window now in front.
    ASSERT_TRUE(PressWithFocus(GetForegroundWindow(), "ctrl+alt+l"));
    EXPECT_TRUE(WaitFor([&] { return LockedTo(W(0)) && PageRunning(); })) << RectText(ClipNow());
}

std::wstring TextOf(HWND window) {
    wchar_t text[512] = {};
    SendMessageTimeoutW(window, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text), SMTO_NORMAL, 5000, nullptr);
    return text;
}

// The line under Start names the hotkey as a way out of a lock, and follows a hotkey handed over.
TEST_F(Keys, ThePageNamesTheHotkeyAsAWayOut) {
    Run(L"--hotkey ctrl+alt+l");
    HWND line = GetDlgItem(page, IDC_TARGET_WAY_OUT);
    ASSERT_NE(line, nullptr);
    std::wstring text;
    EXPECT_TRUE(WaitFor([&] { return (text = TextOf(line)) == Ui(IDS_WAY_OUT_HOTKEY, {L"Ctrl+Alt+L"}); }))
        << Narrow(text);
    Process& second = Start(L"--hotkey shift+f9");
    EXPECT_EQ(WaitExit(second, 10000), 0u);
    EXPECT_TRUE(WaitFor([&] { return (text = TextOf(line)) == Ui(IDS_WAY_OUT_HOTKEY, {L"Shift+F9"}); }))
        << Narrow(text);
}

TEST_F(Keys, HotkeyDoesNothingWithTheProgramsOwnWindowInFront) {
    Run(L"--hotkey Ctrl+Alt+L");
    ASSERT_TRUE(FrontSeen(main));
    ASSERT_TRUE(PressWithFocus(GetForegroundWindow(), "ctrl+alt+l"));
    EXPECT_TRUE(Stays([&] { return PageIdle() && CursorFree(); }, 700));
    // The key was delivered: with a window of another program in front it locks.
    ASSERT_TRUE(FrontSeen(W(1)));
    ASSERT_TRUE(PressWithFocus(GetForegroundWindow(), "ctrl+alt+l"));
    EXPECT_TRUE(WaitFor([&] { return LockedTo(W(1)) && PageRunning(); }));
    // During the lock too, the program's own window in front keeps the key from stopping it.
    ASSERT_TRUE(FrontSeen(main));
    ASSERT_TRUE(PressWithFocus(GetForegroundWindow(), "ctrl+alt+l"));
    EXPECT_TRUE(Stays([&] { return PageRunning(); }, 700));
    ASSERT_TRUE(FrontSeen(W(1)));
    ASSERT_TRUE(PressWithFocus(GetForegroundWindow(), "ctrl+alt+l"));
    EXPECT_TRUE(WaitFor([&] { return PageIdle() && CursorFree(); }));
}

TEST_F(Keys, FreeKeyHeldFreesTheCursorAndLetGoConfinesAgain) {
    Run(L"--title \"Hotkey target\" --free-key Shift");
    ASSERT_TRUE(FrontSeen(W(1)));
    ASSERT_TRUE(WaitFor([&] { return LockedTo(W(1)) && PageRunning(); }));
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(Xdo({"keydown", "shift"}));
        EXPECT_TRUE(WaitFor([] { return CursorFree(); })) << RectText(ClipNow());
        // While held it stays free, and the lock runs on.
        EXPECT_TRUE(Stays([&] { return CursorFree() && PageRunning(); }, 300));
        ASSERT_TRUE(Xdo({"keyup", "shift"}));
        EXPECT_TRUE(WaitFor([&] { return LockedTo(W(1)); })) << RectText(ClipNow());
    }
}

TEST_F(Keys, MonitorConfinesToTheWholeMonitorOfTheTarget) {
    Run(L"--title \"Hotkey target\" --monitor");
    ASSERT_TRUE(FrontSeen(W(1))) << "front " << GetForegroundWindow() << " main " << main << " target " << W(1);
    ASSERT_TRUE(WaitFor([&] { return PageRunning(); }));
    MONITORINFO info = {};
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(W(1), MONITOR_DEFAULTTONEAREST), &info));
    // On one monitor its rectangle is the whole screen, as a free cursor's clip is: a smaller clip
    // set here shows that the lock puts the monitor's back.
    RECT small = {10, 10, 50, 50};
    ClipCursor(&small);
    // Held for a while: Wine may apply the small clip to its desktop late, after the lock has put
    // the monitor's back once, and the lock then puts it back again.
    EXPECT_TRUE(WaitFor([&] { return Stays([&] { return SameRect(ClipNow(), info.rcMonitor); }, 200); }))
        << RectText(ClipNow());
    // The cursor goes beyond the target's client area. Under Wine 10 and load the small clip may
    // still reach the desktop after the check above and hold the cursor until the lock puts the
    // monitor's back once more, so the move is made again until it holds; a lock confined to the
    // client area never lets it.
    POINT cursor = {};
    EXPECT_TRUE(WaitFor([&] {
        SetCursorPos(1000, 800);
        GetCursorPos(&cursor);
        return cursor.x == 1000 && cursor.y == 800;
    })) << "cursor at " << cursor.x << "," << cursor.y << ", clip " << RectText(ClipNow());
    EXPECT_TRUE(SameRect(ClipNow(), info.rcMonitor)) << RectText(ClipNow());
}

// Held down, the combination must toggle the lock once: the program registers it with
// MOD_NOREPEAT. Wine 8 takes the flag (RegisterHotKey with it succeeds) and ignores it: held down
// with xdotool past the X server's repeat delay, a combination registered with it sends WM_HOTKEY
// again at each repeat of its key, so the real key cannot tell the flag's absence there (measured:
// Ctrl+Alt+L held for 2 s over a window of another program stopped the lock it had started, with
// the flag and without). What the program registers is seen here, in this process.
struct Registration {
    HWND window;
    int id;
    UINT modifiers;
    UINT key;
};
std::vector<Registration> registrations;
decltype(&RegisterHotKey) realRegisterHotKey;

BOOL WINAPI NotingRegisterHotKey(HWND window, int id, UINT modifiers, UINT key) {
    registrations.push_back({window, id, modifiers, key});
    return realRegisterHotKey(window, id, modifiers, key);
}

TEST(HotkeyRegistration, AsksForNoRepeats) {
    ASSERT_TRUE(ReplaceImport("user32.dll", "RegisterHotKey", reinterpret_cast<void*>(NotingRegisterHotKey),
                              reinterpret_cast<void**>(&realRegisterHotKey)));
    HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    struct Case {
        const char* what;
        bool (*call)(HWND window);
        UINT modifiers;
        UINT key;
    };
    const Case cases[] = {
        {"the check at start", [](HWND) { return HotkeyAvailable(MOD_CONTROL | MOD_ALT, 'K'); }, MOD_CONTROL | MOD_ALT, 'K'},
        {"the main window's key", [](HWND w) { return ReplaceHotkey(w, MOD_CONTROL | MOD_ALT, 'K'); }, MOD_CONTROL | MOD_ALT, 'K'},
        {"its replacement", [](HWND w) { return ReplaceHotkey(w, MOD_SHIFT, VK_F11); }, MOD_SHIFT, VK_F11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        registrations.clear();
        EXPECT_TRUE(c.call(window));
        ASSERT_EQ(registrations.size(), 1u) << "registered once, with the flag taken";
        EXPECT_EQ(registrations[0].modifiers, c.modifiers | MOD_NOREPEAT);
        EXPECT_EQ(registrations[0].key, c.key);
    }
    ReleaseHotkey(window);
    DestroyWindow(window);
}

}  // namespace
