// Rules of the real Mureta.exe (--title, --program) against windows of another process: a
// matching window that comes to the front is locked as the page's Start would lock it, once each
// time it comes; a Stop holds until it has left the front and come back; the rule goes on after
// its target closes; never a window of the program itself; and the geometry of the command line
// applies to such a lock without being saved. Then the watch in this process: what woke it for
// the rules, counted, while nothing changes and when a window comes to the front or to fill its
// monitor.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "lock/lockcontrol.h"
#include "lock/winevents.h"
#include "res/resource.h"
#include "rules/rule.h"
#include "settings/settings.h"
#include "support/commandlinetest.h"
#include "support/mainwindowtest.h"
#include "support/rulesfiletest.h"
#include "support/uitexts.h"

namespace {

using namespace mt;

void WriteSettings(int minimize, int borderless) { ASSERT_TRUE(WriteSettingsFile(minimize, borderless)); }

const char* kTargetSpec = "title=Rule target window;style=0xCF0000;x=100;y=120;w=400;h=300";
const char* kOtherSpec = "title=Bystander;style=0xCF0000;x=700;y=120;w=400;h=300";

class Rule : public CommandLineTest {
protected:
    HWND main = nullptr;
    HWND page = nullptr;

    void SetUp() override {
        CommandLineTest::SetUp();
        ClipCursor(nullptr);
        SetCursorPos(640, 900);
        WriteSettings(0, 0);
    }

    void TearDown() override {
        if (main) Start(L"--exit");
        CommandLineTest::TearDown();
        ClipCursor(nullptr);
    }

    void Open(const std::vector<std::string>& specs) { OpenWindows(specs); }

    void Run(const std::wstring& arguments) {
        main = StartRunning(arguments);
        ASSERT_NE(main, nullptr);
        page = GetParent(DescendantById(main, IDC_START));
        ASSERT_NE(page, nullptr);
    }

    bool PageRunning() const { return IsWindowEnabled(GetDlgItem(page, IDC_STOP)) && !IsWindowEnabled(GetDlgItem(page, IDC_START)); }
    bool PageIdle() const { return !IsWindowEnabled(GetDlgItem(page, IDC_STOP)) && IsWindowEnabled(GetDlgItem(page, IDC_START)); }
    std::wstring ComboText() const {
        wchar_t text[512] = {};
        SendMessageTimeoutW(GetDlgItem(page, IDC_TARGET_COMBO), WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text),
                            SMTO_NORMAL, 5000, nullptr);
        return text;
    }
    // The stop may still wait for the worker's end on a loaded machine, the page between states.
    void StopFromPage() {
        ASSERT_TRUE(SendWithin(page, WM_COMMAND, IDC_STOP, 0));
        // A worker slow to restore its target on a loaded machine ends after the stop's own wait.
        ASSERT_TRUE(WaitFor([&] { return PageIdle(); }, 15000)) << "the stop did not end the lock";
    }
};

TEST_F(Rule, TitleRuleLocksAMatchingWindowComingToTheFront) {
    Open({kOtherSpec, kTargetSpec});
    ASSERT_TRUE(FrontSeen(W(0)));
    // Case is ignored.
    Run(L"--title \"RULE target\"");
    EXPECT_TRUE(Stays([&] { return !LockedTo(W(1)) && PageIdle(); }, 500)) << "locked a window not in front";
    ASSERT_TRUE(FrontSeen(W(1)));
    ASSERT_TRUE(WaitFor([&] { return LockedTo(W(1)); })) << "clip " << RectText(ClipNow());
    EXPECT_TRUE(PageRunning());
    EXPECT_EQ(Narrow(ComboText()), "Rule target window");
    // Leaving the front keeps the lock's run, as a Start from the page does.
    ASSERT_TRUE(FrontSeen(W(0)));
    EXPECT_TRUE(Stays([&] { return PageRunning(); }, 300));
}

TEST_F(Rule, ChineseTitleAndProgramRules) {
    struct Case {
        const char* what;
        std::wstring arguments;
        bool locks;
    };
    const std::wstring path = TestWinExe();
    const Case cases[] = {
        {"Chinese title", L"--title 黑暗之魂", true},
        {"program without .exe", L"--program testwin", true},
        {"program with .EXE", L"--program TESTWIN.EXE", true},
        {"whole path", L"--program \"" + path + L"\"", true},
        {"program and title", L"--program testwin --title 之魂", true},
        {"program, title not matching", L"--program testwin --title nothing", false},
        {"another program", L"--program Mureta", false},
        {"another path", L"--program C:\\testwin.exe", false},
    };
    // A rule locks a matching window already in front at its start, so the window in front then
    // is one of another program, which no program rule here matches.
    const std::wstring bystanderExe = TestDir() + L"\\bystander.exe";
    ASSERT_TRUE(CopyFileW(TestWinExe().c_str(), bystanderExe.c_str(), FALSE));
    TestWindows bystander = StartTestWindows({kOtherSpec}, bystanderExe);
    processes.push_back(bystander.process);
    ASSERT_EQ(bystander.windows.size(), 1u);
    ASSERT_NE(bystander.windows[0], nullptr);
    Open({"title=黑暗之魂 III;style=0xCF0000;x=100;y=120;w=400;h=300"});
    const HWND target = W(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(FrontSeen(bystander.windows[0]));
        Run(c.arguments);
        EXPECT_TRUE(Stays([&] { return PageIdle(); }, 300)) << "locked the window of another program";
        ASSERT_TRUE(FrontSeen(target));
        if (c.locks) {
            // A start on a loaded machine may take its time; the lock is waited for first, then
            // the window is put in front again in case the start took the front from it.
            EXPECT_TRUE(WaitFor([&] { return PageRunning(); }, 15000))
                << "front " << (GetForegroundWindow() == target) << " combo " << Narrow(ComboText());
            ASSERT_TRUE(Front(target));
            EXPECT_TRUE(WaitFor([&] { return LockedTo(target); })) << "clip " << RectText(ClipNow());
            EXPECT_EQ(Narrow(ComboText()), "黑暗之魂 III");
        } else {
            EXPECT_TRUE(Stays([&] { return PageIdle() && !LockedTo(target); }, 700));
        }
        Process& exit = Start(L"--exit");
        EXPECT_EQ(WaitExit(exit, 10000), 0u);
        // The end joins the lock's worker first (bounded at 3 s for a target that hangs); a loaded
        // machine gets room beyond that.
        EXPECT_TRUE(WaitFor([&] { return !IsWindow(main); }, 10000));
        main = nullptr;
        ClipCursor(nullptr);
    }
}

TEST_F(Rule, AfterAStopOnlyComingBackToTheFrontLocksAgain) {
    Open({kOtherSpec, kTargetSpec});
    ASSERT_TRUE(FrontSeen(W(0)));
    Run(L"--title \"Rule target\"");
    ASSERT_TRUE(FrontSeen(W(1)));
    ASSERT_TRUE(WaitFor([&] { return LockedTo(W(1)) && PageRunning(); }));

    StopFromPage();
    EXPECT_TRUE(CursorFree());
    EXPECT_EQ(GetForegroundWindow(), W(1));
    EXPECT_TRUE(Stays([&] { return PageIdle() && CursorFree(); }, 700)) << "the stopped window was locked again";

    ASSERT_TRUE(FrontSeen(W(0)));
    ASSERT_TRUE(FrontSeen(W(1)));
    EXPECT_TRUE(WaitFor([&] { return LockedTo(W(1)) && PageRunning(); }));
}

TEST_F(Rule, RuleGoesOnAfterItsTargetCloses) {
    Open({kOtherSpec, kTargetSpec});
    ASSERT_TRUE(FrontSeen(W(0)));
    Run(L"--title \"Rule target\"");
    ASSERT_TRUE(FrontSeen(W(1)));
    ASSERT_TRUE(WaitFor([&] { return LockedTo(W(1)) && PageRunning(); }));

    ASSERT_TRUE(SendWithin(W(1), WM_CLOSE, 0, 0));
    EXPECT_TRUE(WaitFor([&] { return PageIdle() && CursorFree(); }));

    TestWindows next = StartTestWindows({"title=Rule target, the next one;style=0xCF0000;x=150;y=150;w=500;h=350"});
    ASSERT_EQ(next.windows.size(), 1u);
    HWND window = next.windows[0];
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(FrontSeen(window));
    EXPECT_TRUE(WaitFor([&] { return LockedTo(window) && PageRunning(); }));
    EXPECT_EQ(Narrow(ComboText()), "Rule target, the next one");
    Start(L"--exit");
    WaitFor([&] { return !IsWindow(main); });
    main = nullptr;
    Kill(next.process);
}

TEST_F(Rule, MatchingWindowAlreadyInFrontCountsAsJustCome) {
    Open({kOtherSpec, kTargetSpec});
    ASSERT_TRUE(FrontSeen(W(1)));
    Run(L"--title \"Rule target\"");
    EXPECT_TRUE(WaitFor([&] { return LockedTo(W(1)) && PageRunning(); }));
}

TEST_F(Rule, NeverOneOfTheProgramsOwnWindows) {
    Open({kOtherSpec});
    // The main window's caption matches, and the window list would offer it.
    Run(L"--title " + Ui(IDS_APP_TITLE));
    ASSERT_TRUE(Settled(main));
    ASSERT_TRUE(FrontSeen(main));
    EXPECT_TRUE(Stays([&] { return PageIdle() && CursorFree(); }, 700));
}

TEST_F(Rule, GeometryOfTheCommandLineAppliesAndIsNotSaved) {
    // Saved: minimise on and borderless off; the rule's lock minimises nothing and is borderless.
    WriteSettings(1, 0);
    std::vector<uint8_t> saved;
    ASSERT_TRUE(ReadBytes(SettingsFile(), &saved));
    Open({kOtherSpec, kTargetSpec});
    ASSERT_TRUE(FrontSeen(W(0)));
    Run(L"--title \"Rule target\" --borderless");
    ASSERT_TRUE(Settled(main));
    const LONG_PTR style = GetWindowLongPtrW(W(1), GWL_STYLE);
    ASSERT_TRUE(FrontSeen(W(1)));
    ASSERT_TRUE(WaitFor([&] { return PageRunning(); }));
    EXPECT_TRUE(WaitFor([&] { return (GetWindowLongPtrW(W(1), GWL_STYLE) & WS_CAPTION) == 0; })) << "not borderless";
    EXPECT_TRUE(WaitFor([&] { return LockedTo(W(1)); }));
    EXPECT_TRUE(IsWindowVisible(main) && !IsIconic(main)) << "the main window was minimised";
    StopFromPage();
    EXPECT_EQ(GetWindowLongPtrW(W(1), GWL_STYLE), style);

    Process& exit = Start(L"--exit");
    EXPECT_EQ(WaitExit(exit, 10000), 0u);
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(main); }));
    main = nullptr;
    std::vector<uint8_t> after;
    ASSERT_TRUE(ReadBytes(SettingsFile(), &after));
    EXPECT_EQ(HexText(after), HexText(saved));
}

}  // namespace

namespace {

using namespace mt;

TEST_F(Rule, WhileALockRunsTheRuleStartsNothing) {
    Open({kOtherSpec, kTargetSpec});
    ASSERT_TRUE(FrontSeen(W(0)));
    Run(L"--title \"Rule target\" --hotkey Ctrl+Alt+L");
    ASSERT_TRUE(Settled(main));
    ASSERT_TRUE(FrontSeen(W(0)));
    ASSERT_TRUE(PressWithFocus(GetForegroundWindow(), "ctrl+alt+l"));
    ASSERT_TRUE(WaitFor([&] { return LockedTo(W(0)) && PageRunning(); }))
        << "running " << PageRunning() << " combo " << Narrow(ComboText()) << " clip " << RectText(ClipNow())
        << " front " << (GetForegroundWindow() == W(0));
    ASSERT_TRUE(FrontSeen(W(1)));
    EXPECT_TRUE(Stays([&] { return PageRunning() && Narrow(ComboText()) == "Bystander"; }, 500));
    // The key stops the bystander's lock; the matching window, which came while it ran, stays free.
    ASSERT_TRUE(PressWithFocus(GetForegroundWindow(), "ctrl+alt+l"));
    EXPECT_TRUE(WaitFor([&] { return PageIdle(); }));
    EXPECT_TRUE(Stays([&] { return PageIdle() && CursorFree(); }, 500));
    ASSERT_TRUE(FrontSeen(W(0)));
    ASSERT_TRUE(FrontSeen(W(1)));
    EXPECT_TRUE(WaitFor([&] { return LockedTo(W(1)) && PageRunning(); }));
}

TEST_F(Rule, MatchingWindowInFrontWhenALockOnAnotherEndsByItsClosingIsLocked) {
    Open({kOtherSpec, kTargetSpec});
    ASSERT_TRUE(FrontSeen(W(0)));
    Run(L"--title \"Rule target\" --hotkey Ctrl+Alt+L");
    ASSERT_TRUE(Settled(main));
    ASSERT_TRUE(FrontSeen(W(0)));
    ASSERT_TRUE(PressWithFocus(GetForegroundWindow(), "ctrl+alt+l"));
    ASSERT_TRUE(WaitFor([&] { return LockedTo(W(0)) && PageRunning(); })) << RectText(ClipNow());
    ASSERT_TRUE(FrontSeen(W(1)));
    ASSERT_TRUE(Stays([&] { return PageRunning() && Narrow(ComboText()) == "Bystander"; }, 300));
    // The bystander's lock ends as it closes; the matching window, still in front, counts as just
    // come and is locked without leaving the front.
    ASSERT_TRUE(SendWithin(W(0), WM_CLOSE, 0, 0));
    EXPECT_TRUE(WaitFor([&] { return LockedTo(W(1)) && PageRunning(); })) << RectText(ClipNow());
    EXPECT_EQ(GetForegroundWindow(), W(1));
    EXPECT_EQ(Narrow(ComboText()), "Rule target window");
}

TEST_F(Rule, HandOffReplacesTheRuleAndStopForgetsIt) {
    Open({kOtherSpec, kTargetSpec});
    ASSERT_TRUE(FrontSeen(W(0)));
    Run(L"--title \"Rule target\"");
    Process& replace = Start(L"--title Bystander");
    ASSERT_EQ(WaitExit(replace, 10000), 0u);
    ASSERT_TRUE(Settled(main));
    // The bystander, in front when the new rule came, counts as just come. The shown main window
    // may have taken the front since (late, on a loaded machine), which holds the clip back but
    // not the lock: the bystander is put in front again to see it confined.
    EXPECT_TRUE(WaitFor([&] { return PageRunning() && Narrow(ComboText()) == "Bystander"; }));
    ASSERT_TRUE(Front(W(0)));
    EXPECT_TRUE(WaitFor([&] { return LockedTo(W(0)) && PageRunning(); }));
    StopFromPage();
    // The old rule's window, coming to the front after one of the program's own, stays free. On a
    // loaded machine an activation of the bystander asked for above may arrive late and bring it
    // to the front on the way; its rule then rightly locks it, which says nothing of the old rule
    // and holds back any other lock: that lock is stopped and the windows are brought again.
    bool bystanderCame = true;
    for (int round = 0; bystanderCame && round < 5; ++round) {
        ASSERT_TRUE(FrontSeen(main));
        ASSERT_TRUE(FrontSeen(W(1)));
        const bool idle = Stays([&] { return PageIdle(); }, 500);
        bystanderCame = !idle && Narrow(ComboText()) == "Bystander";
        ASSERT_TRUE(idle || bystanderCame) << "the old rule still holds: a lock on " << Narrow(ComboText());
        if (bystanderCame) {
            std::fprintf(stderr, "the bystander came to the front late and was locked by its rule\n");
            // More of its activations may be on their way: they land while it is in front, where
            // they change nothing, and the stop then leaves it in front and unlocked.
            ASSERT_TRUE(FrontSeen(W(0)));
            Sleep(1000);
            StopFromPage();
        }
    }
    EXPECT_FALSE(bystanderCame) << "the bystander came to the front in every round";
    ASSERT_TRUE(FrontSeen(W(0)));
    ASSERT_TRUE(WaitFor([&] { return LockedTo(W(0)) && PageRunning(); }));

    // --stop ends the lock and the rule.
    Process& stop = Start(L"--stop");
    ASSERT_EQ(WaitExit(stop, 10000), 0u);
    EXPECT_TRUE(WaitFor([&] { return PageIdle() && CursorFree(); }));
    ASSERT_TRUE(FrontSeen(W(1)));
    ASSERT_TRUE(FrontSeen(W(0)));
    EXPECT_TRUE(Stays([&] { return PageIdle() && CursorFree(); }, 500)) << "the rule was not forgotten";
}

}  // namespace

namespace {

using namespace mt;

TEST_F(Rule, CommandLineGeometryOverridesTheSavedOptions) {
    // Saved: borderless on, full screen off; the command line turns them round for its locks.
    WriteSettings(0, 1);
    Open({kOtherSpec, kTargetSpec});
    ASSERT_TRUE(FrontSeen(W(0)));
    Run(L"--title \"Rule target\" --no-borderless --fullscreen");
    const LONG_PTR style = GetWindowLongPtrW(W(1), GWL_STYLE);
    const RECT before = WindowRect(W(1));
    ASSERT_TRUE(FrontSeen(W(1)));
    ASSERT_TRUE(WaitFor([&] { return PageRunning(); }));
    const RECT screen = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    EXPECT_TRUE(WaitFor([&] { return SameRect(WindowRect(W(1)), screen); })) << RectText(WindowRect(W(1)));
    EXPECT_NE(GetWindowLongPtrW(W(1), GWL_STYLE) & WS_CAPTION, 0) << "made borderless";
    StopFromPage();
    EXPECT_TRUE(SameRect(WindowRect(W(1)), before)) << RectText(WindowRect(W(1)));
    EXPECT_EQ(GetWindowLongPtrW(W(1), GWL_STYLE), style);
}

}  // namespace

namespace {

using namespace mt;

// A matching window is locked however it comes to the front: a real click on it, another
// program bringing it there, or its own program activating it. For the command line's rule and
// for a saved one.
enum class Source { CommandLine, Saved };
enum class Way { Click, OtherProgram, Itself };

struct ComingCase {
    const char* name;
    Source source;
    Way way;
};
void PrintTo(const ComingCase& c, std::ostream* os) { *os << c.name; }

class RuleComingToTheFront : public Rule, public ::testing::WithParamInterface<ComingCase> {
protected:
    void SetUp() override {
        RemoveRulesFiles();
        Rule::SetUp();
    }
    void TearDown() override {
        Rule::TearDown();
        RemoveRulesFiles();
    }
};

TEST_P(RuleComingToTheFront, MatchingWindowIsLocked) {
    const ComingCase& c = GetParam();
    Open({kTargetSpec});
    // In a process of its own: the program that brings the target to the front.
    OtherProgram bystander = {StartTestWindows({kOtherSpec})};
    ASSERT_EQ(bystander.windows.windows.size(), 1u);
    const HWND other = bystander.windows.windows[0];
    ASSERT_NE(other, nullptr);
    const HWND target = W(0);
    ASSERT_TRUE(FrontSeen(other));
    if (c.source == Source::CommandLine) {
        Run(L"--title \"Rule target\"");
    } else {
        ASSERT_TRUE(WriteRules(L"[Target]\ntitle = Rule target\n"));
        Run(L"--tray");
    }
    if (HasFatalFailure()) return;
    // The start may put one of its own windows in front for a moment.
    ASSERT_TRUE(FrontSeen(other));
    ASSERT_TRUE(Stays([&] { return PageIdle(); }, 300)) << "locked a window not in front";

    switch (c.way) {
    case Way::Click: {
        const POINT centre = Center(ClientOnScreen(target));
        ASSERT_EQ(WindowFromPoint(centre), target) << "something covers the target";
        ASSERT_TRUE(ClickUntil(centre, [&] { return GetForegroundWindow() == target; }))
            << "the click did not bring the target to the front";
        break;
    }
    case Way::OtherProgram: {
        DWORD_PTR done = 0;
        ASSERT_TRUE(SendWithin(other, kFrontWindowMessage, 0, reinterpret_cast<LPARAM>(target), &done));
        ASSERT_TRUE(done) << "SetForegroundWindow from the other program failed";
        break;
    }
    case Way::Itself: PostMessageW(target, kFrontSelfMessage, 0, 0); break;
    }
    ASSERT_TRUE(WaitFor([&] { return GetForegroundWindow() == target; })) << "the target did not come to the front";
    EXPECT_TRUE(WaitFor([&] { return PageRunning() && LockedTo(target); }))
        << "running " << PageRunning() << " combo " << Narrow(ComboText()) << " clip " << RectText(ClipNow())
        << " target in front " << (GetForegroundWindow() == target);
    EXPECT_EQ(Narrow(ComboText()), "Rule target window");
}

INSTANTIATE_TEST_SUITE_P(
    Ways, RuleComingToTheFront,
    ::testing::Values(ComingCase{"CommandLineClick", Source::CommandLine, Way::Click},
                      ComingCase{"CommandLineOtherProgram", Source::CommandLine, Way::OtherProgram},
                      ComingCase{"CommandLineItself", Source::CommandLine, Way::Itself},
                      ComingCase{"SavedClick", Source::Saved, Way::Click},
                      ComingCase{"SavedOtherProgram", Source::Saved, Way::OtherProgram},
                      ComingCase{"SavedItself", Source::Saved, Way::Itself}),
    [](const ::testing::TestParamInfo<ComingCase>& info) { return std::string(info.param.name); });

}  // namespace

// The rule watch in this process, with the program's real main window: what woke it for the rules
// is counted, so that a look is shown to come from the event meant to start it, not from the
// slower timer behind it. Where window events come (Wine 10) the timer only makes a safety look
// while nothing changes; where they do not (Wine 8) it looks as often as ever.
namespace {

using namespace mt;

const char* kWatchedSpec = "title=Watched target;style=0xCF0000;x=100;y=120;w=400;h=300";
const char* kWatchBystanderSpec = "title=Watch bystander;style=0xCF0000;x=700;y=120;w=400;h=300";

RuleLooks LooksSince(const RuleLooks& before) {
    RuleLooks now = RuleLooksSoFar();
    for (int i = 0; i < kLookReasons; ++i) {
        now.looks[i] -= before.looks[i];
        now.locks[i] -= before.locks[i];
    }
    now.otherEvents -= before.otherEvents;
    return now;
}

unsigned Looks(const RuleLooks& looks, LookReason reason) { return looks.looks[static_cast<int>(reason)]; }
unsigned Locks(const RuleLooks& looks, LookReason reason) { return looks.locks[static_cast<int>(reason)]; }

std::string LooksText(const RuleLooks& looks) {
    return "looks: set " + std::to_string(looks.looks[0]) + ", timer " + std::to_string(looks.looks[1]) +
           ", foreground " + std::to_string(looks.looks[2]) + ", location " + std::to_string(looks.looks[3]) +
           "; locks: set " + std::to_string(looks.locks[0]) + ", timer " + std::to_string(looks.locks[1]) +
           ", foreground " + std::to_string(looks.locks[2]) + ", location " + std::to_string(looks.locks[3]) +
           "; other events " + std::to_string(looks.otherEvents);
}

class RuleWatch : public MainWindowTest {
protected:
    HWND target = nullptr;
    HWND bystander = nullptr;
    bool events = false;

    void SetUp() override {
        ClipCursor(nullptr);
        CreateApp({kWatchedSpec, kWatchBystanderSpec});
        if (HasFatalFailure()) return;
        target = targets.windows[0];
        bystander = targets.windows[1];
        UseOptions(0, 0, 0, 0);
        ShowApp();
        events = WindowEventsCome();
        BringToFront(bystander);
    }

    void TearDown() override {
        // A case that failed half-way leaves no rule to the next.
        if (mainWindow) ClearWindowRule(mainWindow);
        MainWindowTest::TearDown();
    }

    bool Locked() const { return targetPageState.workerThread != nullptr && LockedTo(target); }
    bool LockedOn(HWND window) const {
        return targetPageState.workerThread != nullptr && lockRequest.target.window == window && LockedTo(window);
    }

    // Returns just after a look of the timer: where events come the next one is then a whole
    // safety period away, so that a look soon after this was started by something else.
    bool AfterATimerLook() const {
        const unsigned looks = Looks(RuleLooksSoFar(), LookReason::Timer);
        return WaitFor([&] { return Looks(RuleLooksSoFar(), LookReason::Timer) > looks; }, 2 * kRuleSafetyMs + 1000);
    }

    // The reason that should have started a look: its event where events come, else the timer.
    LookReason ByEventOr(LookReason event) const { return events ? event : LookReason::Timer; }
};

// Nothing matches, or a rule waits for the window in front to fill its monitor while it stays as
// it is: only the safety look wakes the UI thread where events come.
TEST_F(RuleWatch, NothingChangingWakesItOnlyForTheSafetyLook) {
    struct Case {
        const char* what;
        const wchar_t* title;
        bool fillsMonitor;
        bool waitsForFill;
    };
    const Case cases[] = {
        {"a title that no window has", L"no window has this title", false, false},
        {"the window in front, once it fills its monitor", L"Watch bystander", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(GetForegroundWindow(), bystander);
        SetWindowRule(mainWindow, c.title, L"", c.fillsMonitor);
        Pump();
        EXPECT_EQ(RuleTimerPeriod(), events ? kRuleSafetyMs : kRuleTimerMs);
        EXPECT_EQ(RuleWatchesFrontLocation(), events && c.waitsForFill);
        const RuleLooks before = RuleLooksSoFar();
        const DWORD start = GetTickCount();
        // Long enough for two safety looks.
        Stays([] { return true; }, kRuleSafetyMs * 2 + kRuleSafetyMs / 2);
        const DWORD elapsed = GetTickCount() - start;
        const RuleLooks looks = LooksSince(before);
        EXPECT_FALSE(Locked());
        if (events) {
            EXPECT_GE(Looks(looks, LookReason::Timer), 1u) << LooksText(looks);
            EXPECT_LE(Looks(looks, LookReason::Timer), elapsed / kRuleSafetyMs + 1) << LooksText(looks);
            EXPECT_EQ(Looks(looks, LookReason::Foreground) + Looks(looks, LookReason::Location) + looks.otherEvents, 0u)
                << LooksText(looks);
        } else {
            // The watch polls as it always did.
            EXPECT_GE(Looks(looks, LookReason::Timer), elapsed / kRuleTimerMs / 2) << LooksText(looks);
        }
        ClearWindowRule(mainWindow);
        EXPECT_EQ(RuleTimerPeriod(), 0u);
        EXPECT_FALSE(RuleWatchesFrontLocation());
    }
}

TEST_F(RuleWatch, AWindowComingToTheFrontIsLockedByTheForegroundEvent) {
    SetWindowRule(mainWindow, L"Watched target", L"", false);
    ASSERT_FALSE(Locked());
    const RuleLooks before = RuleLooksSoFar();
    BringToFront(target);
    ASSERT_TRUE(WaitFor([&] { return Locked(); })) << LooksText(LooksSince(before));
    const RuleLooks looks = LooksSince(before);
    EXPECT_EQ(Locks(looks, ByEventOr(LookReason::Foreground)), 1u) << LooksText(looks);
}

// However the rule came (before the window came to the front, or while it was there), the window
// that comes to fill its monitor is looked at when it does: by its location event where events
// come.
TEST_F(RuleWatch, AWindowInFrontThatComesToFillItsMonitorIsLockedByItsLocationEvent) {
    struct Case {
        const char* what;
        bool ruleFirst;
    };
    const Case cases[] = {
        {"the rule set before the window came to the front", true},
        {"the rule come while the window was in front, another one watched", false},
    };
    const RECT screen = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    const RECT framed = WindowRect(target);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BringToFront(bystander);
        SetWindowRule(mainWindow, c.ruleFirst ? L"Watched target" : L"no window has this title", L"", c.ruleFirst);
        BringToFront(target);
        if (!c.ruleFirst) {
            // Seen in front by the rule there was: to the new one it has not just come.
            Stays([] { return true; }, 2 * kRuleTimerMs + 50);
            SetWindowRule(mainWindow, L"Watched target", L"", true);
        }
        ASSERT_TRUE(WaitFor([&] { return RuleWatchesFrontLocation() == events; }));
        EXPECT_TRUE(Stays([&] { return !Locked(); }, 2 * kRuleTimerMs + 50)) << "locked a window that does not fill";
        const RuleLooks before = RuleLooksSoFar();
        ASSERT_TRUE(SetWindowPos(target, nullptr, 0, 0, screen.right, screen.bottom, SWP_NOZORDER | SWP_NOACTIVATE));
        ASSERT_TRUE(WaitFor([&] { return SameRect(WindowRect(target), screen); })) << RectText(WindowRect(target));
        EXPECT_TRUE(WaitFor([&] { return Locked(); })) << LooksText(LooksSince(before));
        const RuleLooks looks = LooksSince(before);
        EXPECT_EQ(Locks(looks, ByEventOr(LookReason::Location)), 1u) << LooksText(looks);
        EXPECT_GE(Looks(looks, ByEventOr(LookReason::Location)), 1u) << LooksText(looks);
        SendMessageW(lockRequest.targetPage, WM_COMMAND, IDC_STOP, 0);
        ASSERT_TRUE(WaitFor([&] { return targetPageState.workerThread == nullptr; }));
        ClearWindowRule(mainWindow);
        ASSERT_TRUE(SetWindowPos(target, nullptr, framed.left, framed.top, framed.right - framed.left,
                                 framed.bottom - framed.top, SWP_NOZORDER | SWP_NOACTIVATE));
        ASSERT_TRUE(WaitFor([&] { return SameRect(WindowRect(target), framed); })) << RectText(WindowRect(target));
    }
}

// A rule's lock may end as its target closes, which no event tells: while it runs the timer looks
// every 125 ms where events come too, and a matching window in front when the lock ends counts as
// just come. Without the fast looks it would wait for the safety look, 2 s.
TEST_F(RuleWatch, AMatchingWindowInFrontWhenTheRulesLockEndsByItsClosingIsLockedSoon) {
    if (!events) GTEST_SKIP() << "no window events here (Wine 8): the timer looks every 125 ms all the time";
    BringToFront(target);
    // Both windows match.
    SetWindowRule(mainWindow, L"Watch", L"", false);
    ASSERT_TRUE(WaitFor([&] { return Locked(); })) << "the window in front was not locked";
    BringToFront(bystander);
    ASSERT_TRUE(Stays([&] { return targetPageState.workerThread != nullptr && lockRequest.target.window == target; },
                      2 * kRuleTimerMs + 50))
        << "the lock on the window behind did not hold";
    ASSERT_TRUE(AfterATimerLook()) << "the timer made no look";
    PostMessageW(target, WM_CLOSE, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return targetPageState.workerThread == nullptr || lockRequest.target.window != target; }))
        << "the lock did not end with its target";
    const DWORD ended = GetTickCount();
    ASSERT_TRUE(WaitFor([&] { return LockedOn(bystander); }, 2 * kRuleSafetyMs + 1000))
        << "the window in front was not locked; " << LooksText(RuleLooksSoFar());
    const DWORD took = GetTickCount() - ended;
    EXPECT_FALSE(IsWindow(target));
    EXPECT_LE(took, 1000u) << "locked " << took << " ms after the lock on the closed window ended";
}

// The location events are heard for the window in front of whichever program: when one of
// another process comes to the front the hook is aimed at that process. (The fixture's windows
// share one process, which Wine 10 hooks whole, so a hook left on it would still hear them.)
TEST_F(RuleWatch, AWindowOfAnotherProgramThatComesToFillItsMonitorIsLockedByItsLocationEvent) {
    OtherProgram other = {StartTestWindows({"title=Watched other program;style=0xCF0000;x=150;y=150;w=400;h=300"})};
    ASSERT_EQ(other.windows.windows.size(), 1u);
    const HWND window = other.windows.windows[0];
    ASSERT_NE(window, nullptr);
    BringToFront(target);
    SetWindowRule(mainWindow, L"Watched", L"", true);
    ASSERT_TRUE(WaitFor([&] { return RuleWatchesFrontLocation() == events; }));
    BringToFront(window);
    EXPECT_TRUE(Stays([&] { return targetPageState.workerThread == nullptr; }, 2 * kRuleTimerMs + 50))
        << "locked a window that does not fill";
    ASSERT_EQ(RuleWatchesFrontLocation(), events);
    ASSERT_TRUE(AfterATimerLook()) << "the timer made no look";
    const RuleLooks before = RuleLooksSoFar();
    const RECT screen = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    ASSERT_TRUE(SetWindowPos(window, nullptr, 0, 0, screen.right, screen.bottom, SWP_NOZORDER | SWP_NOACTIVATE));
    ASSERT_TRUE(WaitFor([&] { return SameRect(WindowRect(window), screen); })) << RectText(WindowRect(window));
    EXPECT_TRUE(WaitFor([&] { return LockedOn(window); })) << LooksText(LooksSince(before));
    const RuleLooks looks = LooksSince(before);
    EXPECT_EQ(Locks(looks, ByEventOr(LookReason::Location)), 1u) << LooksText(looks);
}

}  // namespace
