// Saved rules of the real Mureta.exe: rules.ini read at a start without arguments and at a start in
// the tray, several rules watched at once with their own options, the file edited while Mureta
// runs, a file with faults reported while its good rules work, --save and --forget changing only
// the named rule's bytes (also twenty of them at once, and a file they may not write),
// fills-monitor, and one watching instance with the takeover when it ends.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "res/resource.h"
#include "rules/rule.h"
#include "rules/rulesfile.h"
#include "rules/rulesstore.h"
#include "support/commandlinetest.h"
#include "support/rulesfiletest.h"
#include "support/uitexts.h"

namespace {

using namespace mt;

std::vector<uint8_t> Joined(const std::vector<std::vector<uint8_t>>& pieces) {
    std::vector<uint8_t> bytes;
    for (const std::vector<uint8_t>& piece : pieces) bytes.insert(bytes.end(), piece.begin(), piece.end());
    return bytes;
}

HWND PageOf(HWND main) { return main ? GetParent(DescendantById(main, IDC_START)) : nullptr; }
bool PageRunning(HWND page) {
    return IsWindowEnabled(GetDlgItem(page, IDC_STOP)) && !IsWindowEnabled(GetDlgItem(page, IDC_START));
}
bool PageIdle(HWND page) {
    return !IsWindowEnabled(GetDlgItem(page, IDC_STOP)) && IsWindowEnabled(GetDlgItem(page, IDC_START));
}
std::string ComboText(HWND page) {
    wchar_t text[512] = {};
    SendMessageTimeoutW(GetDlgItem(page, IDC_TARGET_COMBO), WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text),
                        SMTO_NORMAL, 5000, nullptr);
    return Narrow(text);
}
bool HasCaption(HWND window) { return (GetWindowLongPtrW(window, GWL_STYLE) & WS_CAPTION) == WS_CAPTION; }
RECT Screen() { return {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}; }

const char* kAlphaSpec = "title=Alpha window;style=0xCF0000;x=100;y=120;w=400;h=300";
const char* kBetaSpec = "title=Beta window;style=0xCF0000;x=600;y=120;w=400;h=300";
const char* kGammaSpec = "title=Gamma window;style=0xCF0000;x=300;y=500;w=400;h=300";

class SavedRules : public CommandLineTest {
protected:
    void SetUp() override {
        CommandLineTest::SetUp();
        RemoveRulesFiles();
        ClipCursor(nullptr);
        SetCursorPos(640, 900);
        ASSERT_TRUE(WriteSettingsFile(0, 0));
    }

    void TearDown() override {
        CommandLineTest::TearDown();
        RemoveRulesFiles();
        ClipCursor(nullptr);
    }

    // A start without arguments: its main window shown and in front, its pages there.
    HWND StartPlain(Process** started = nullptr) {
        Process process;
        std::string failure;
        HWND main = StartMureta(&process, &failure);
        processes.push_back(process);
        WatchdogAlsoEndsProgram(process.handle);
        if (started) *started = &processes.back();
        EXPECT_NE(main, nullptr) << failure;
        if (!main || !WaitFor([&] { return DescendantById(main, IDC_START) != nullptr; })) return nullptr;
        return Settled(main) ? main : nullptr;
    }

    // A start in the tray with one rule, for Alpha's window: it locks that window once it comes to
    // the front; then stopped, with Beta's window in front, the page stays idle.
    void StartWithAlphasRuleTried(HWND* page) {
        ASSERT_TRUE(WriteRules(L"[Alpha]\ntitle = Alpha window\n"));
        OpenWindows({kAlphaSpec, kBetaSpec});
        ASSERT_TRUE(FrontSeen(W(1)));
        HWND main = StartRunning(L"--tray");
        ASSERT_NE(main, nullptr);
        *page = PageOf(main);
        ASSERT_TRUE(FrontSeen(W(0)));
        ASSERT_TRUE(WaitFor([&] { return LockedTo(W(0)) && PageRunning(*page); }));
        ASSERT_TRUE(SendWithin(*page, WM_COMMAND, IDC_STOP, 0));
        // The stop may still wait for the worker's end on a loaded machine.
        ASSERT_TRUE(WaitFor([&] { return PageIdle(*page); })) << "the stop did not end the lock";
        ASSERT_TRUE(FrontSeen(W(1)));
        ASSERT_TRUE(Stays([&] { return PageIdle(*page); }, 300));
    }

    // Ends the running Mureta as a second start with --exit does, and frees the cursor.
    void ExitMureta(HWND main) {
        Process& exit = Start(L"--exit");
        EXPECT_EQ(WaitExit(exit, 10000), 0u);
        EXPECT_TRUE(WaitFor([&] { return !IsWindow(main); }));
        ClipCursor(nullptr);
    }

    // A start that writes the file: its exit code, with no box shown (a box would hold it).
    DWORD Run(const std::wstring& arguments) {
        Process& process = Start(arguments);
        WaitFor([&] { return WaitExit(process, 0) != STILL_ACTIVE || FindBox(process.pid); }, 20000);
        if (HWND box = FindBox(process.pid)) {
            // Its text comes with its controls, a moment after the box.
            std::wstring text;
            WaitFor([&] { return (text = BoxText(box)).find(L'\n') != std::wstring::npos; }, 2000);
            ADD_FAILURE() << Narrow(arguments) << " shows a box: " << Narrow(text);
            CloseBox(box);
        }
        return WaitExit(process, 10000);
    }
};

TEST_F(SavedRules, RuleLocksAtAStartWithoutArgumentsAndAtAStartInTheTray) {
    struct Case {
        const char* what;
        const wchar_t* arguments;  // null: no arguments
        Encoding encoding;
        bool crlf;
    };
    const Case cases[] = {
        {"no arguments, UTF-8 without a mark, CRLF", nullptr, Encoding::Utf8, true},
        {"no arguments, UTF-16, LF", nullptr, Encoding::Utf16, false},
        {"--tray, UTF-8 with a mark, LF", L"--tray", Encoding::Utf8Bom, false},
        {"--tray, UTF-16, CRLF", L"--tray", Encoding::Utf16, true},
    };
    OpenWindows({kBetaSpec, "title=无标题 - 记事本;style=0xCF0000;x=100;y=120;w=400;h=300"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WriteRules(L"; 我的规则\n[笔记]\ntitle = 记事本\n", c.encoding, c.crlf));
        ASSERT_TRUE(FrontSeen(W(0)));
        HWND main = nullptr;
        if (c.arguments) {
            main = StartRunning(c.arguments);
            ASSERT_NE(main, nullptr);
            EXPECT_TRUE(WaitFor([&] { return TrayIconPresent(main, 1); })) << "no tray icon";
            EXPECT_FALSE(IsWindowVisible(main)) << "the main window was shown";
        } else {
            main = StartPlain();
            ASSERT_NE(main, nullptr);
        }
        HWND page = PageOf(main);
        ASSERT_TRUE(FrontSeen(W(0)));
        EXPECT_TRUE(Stays([&] { return PageIdle(page) && CursorFree(); }, 300)) << "a window of no rule was locked";
        ASSERT_TRUE(FrontSeen(W(1)));
        EXPECT_TRUE(WaitFor([&] { return LockedTo(W(1)) && PageRunning(page); })) << RectText(ClipNow());
        EXPECT_EQ(ComboText(page), "无标题 - 记事本");
        if (c.arguments) {
            EXPECT_FALSE(IsWindowVisible(main)) << "the lock showed the main window";
            // Another start in the tray finds this one and changes nothing.
            Process& again = Start(c.arguments);
            EXPECT_EQ(WaitExit(again, 10000), 0u);
            EXPECT_TRUE(Stays([&] { return LockedTo(W(1)) && PageRunning(page) && !IsWindowVisible(main); }, 300));
            EXPECT_EQ(FindWindowW(L"Mureta", nullptr), main) << "a second instance";
        }
        ExitMureta(main);
    }
}

TEST_F(SavedRules, TwoProgramsAreWatchedAtOnceEachWithItsOwnOptions) {
    const std::wstring other = MakeTempFolder() + L"\\othergame.exe";
    ASSERT_TRUE(CopyFileW(TestWinExe().c_str(), other.c_str(), FALSE));
    ASSERT_TRUE(WriteRules(L"[Alpha]\n"
                           L"title = Alpha window\n"
                           L"borderless = yes\n"
                           L"\n"
                           L"[Other game]\n"
                           L"program = othergame\n"
                           L"fullscreen = yes\n"));
    // Both programs have a "Beta window": only the other game's is watched.
    OpenWindows({kAlphaSpec, kBetaSpec});
    OtherProgram game = {StartTestWindows({kBetaSpec}, other)};
    ASSERT_EQ(game.windows.windows.size(), 1u);
    HWND gameWindow = game.windows.windows[0];
    ASSERT_NE(gameWindow, nullptr);
    const RECT alphaRect = WindowRect(W(0));
    const RECT gameRect = WindowRect(gameWindow);

    // In front at the start, a matching window would be locked at once.
    ASSERT_TRUE(FrontSeen(W(1)));
    HWND main = StartRunning(L"--tray");
    ASSERT_NE(main, nullptr);
    HWND page = PageOf(main);
    ASSERT_TRUE(FrontSeen(W(1)));
    EXPECT_TRUE(Stays([&] { return PageIdle(page); }, 500)) << "testwin's Beta window was locked";

    // Alpha: borderless, and not full screen (the saved setting).
    ASSERT_TRUE(FrontSeen(W(0)));
    ASSERT_TRUE(WaitFor([&] { return PageRunning(page) && !HasCaption(W(0)) && LockedTo(W(0)); }))
        << "running " << PageRunning(page) << " caption " << HasCaption(W(0)) << " clip " << RectText(ClipNow());
    EXPECT_FALSE(SameRect(WindowRect(W(0)), Screen())) << "made full screen";
    ASSERT_TRUE(SendWithin(page, WM_COMMAND, IDC_STOP, 0));
    EXPECT_TRUE(WaitFor([&] { return PageIdle(page) && HasCaption(W(0)) && SameRect(WindowRect(W(0)), alphaRect); }));

    // The other game: full screen, and its frame kept (the saved setting).
    ASSERT_TRUE(FrontSeen(gameWindow));
    ASSERT_TRUE(WaitFor([&] { return PageRunning(page) && SameRect(WindowRect(gameWindow), Screen()) && LockedTo(gameWindow); }))
        << "running " << PageRunning(page) << " rect " << RectText(WindowRect(gameWindow)) << " clip " << RectText(ClipNow());
    EXPECT_TRUE(HasCaption(gameWindow)) << "made borderless";
    ASSERT_TRUE(SendWithin(page, WM_COMMAND, IDC_STOP, 0));
    EXPECT_TRUE(WaitFor([&] { return PageIdle(page) && SameRect(WindowRect(gameWindow), gameRect); }));
}

TEST_F(SavedRules, EditsOfTheFileTakeEffectWhileMuretaRuns) {
    HWND page = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartWithAlphasRuleTried(&page));

    // A rule added: the window in front that it matches counts as just come.
    ASSERT_TRUE(ReplaceRules(L"[Alpha]\ntitle = Alpha window\n\n[Beta]\ntitle = Beta window\n"));
    const DWORD written = GetTickCount();
    ASSERT_TRUE(WaitFor([&] { return LockedTo(W(1)) && PageRunning(page); }));
    const DWORD took = GetTickCount() - written;
    RecordProperty("new_rule_ms", static_cast<int>(took));
    EXPECT_LE(took, 1000 + kRuleTimerMs) << "the new rule took " << took << " ms";
    EXPECT_TRUE(HasCaption(W(1)));
    ASSERT_TRUE(SendWithin(page, WM_COMMAND, IDC_STOP, 0));
    ASSERT_TRUE(WaitFor([&] { return PageIdle(page); }));

    // Alpha removed and Beta changed: the changed rule counts as just come too, which shows that
    // this version was read.
    ASSERT_TRUE(ReplaceRules(L"[Beta]\ntitle = Beta window\nborderless = yes\n"));
    ASSERT_TRUE(WaitFor([&] { return LockedTo(W(1)) && PageRunning(page) && !HasCaption(W(1)); }))
        << "running " << PageRunning(page) << " caption " << HasCaption(W(1));
    ASSERT_TRUE(SendWithin(page, WM_COMMAND, IDC_STOP, 0));
    ASSERT_TRUE(WaitFor([&] { return PageIdle(page) && HasCaption(W(1)); }));
    ASSERT_TRUE(FrontSeen(W(0)));
    EXPECT_TRUE(Stays([&] { return PageIdle(page) && CursorFree(); }, 700)) << "the removed rule still locks";
}

// An editor that holds the file without sharing while it writes: the read that finds it held is
// made again soon, so the new rule works within about a second.
TEST_F(SavedRules, AFileHeldWithoutSharingIsReadAgainOnceItIsLetGo) {
    HWND page = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartWithAlphasRuleTried(&page));

    HANDLE held = CreateFileW(RulesPath().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const std::vector<uint8_t> bytes = FileOf(L"[Alpha]\ntitle = Alpha window\n\n[Beta]\ntitle = Beta window\n");
    DWORD written = 0;
    const bool wrote = WriteFile(held, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                       written == bytes.size() && SetEndOfFile(held);
    const DWORD start = GetTickCount();
    // Long enough for the program to have looked at the file while it was held.
    Sleep(300);  // the hold itself, not a wait for the program
    CloseHandle(held);
    ASSERT_TRUE(wrote);
    ASSERT_EQ(RulesBytes(), bytes);
    ASSERT_TRUE(WaitFor([&] { return LockedTo(W(1)) && PageRunning(page); }, 3000)) << "the held file was not read again";
    const DWORD took = GetTickCount() - start;
    RecordProperty("held_file_ms", static_cast<int>(took));
    // About a second by design; the slack is for a loaded machine, and a lost retry never reads.
    EXPECT_LE(took, 2000u + kRuleTimerMs) << "the new rule took " << took << " ms";
    ASSERT_TRUE(SendWithin(page, WM_COMMAND, IDC_STOP, 0));
}

TEST_F(SavedRules, FaultsAreReportedWithTheFirstLineWhileTheOtherRulesWork) {
    ASSERT_TRUE(WriteRules(L"; 规则\n"
                           L"[Good]\n"
                           L"title = Alpha window\n"
                           L"\n"
                           L"[Broken]\n"
                           L"title = Beta window\n"
                           L"colour = red\n"
                           L"borderless = maybe\n"
                           L"\n"
                           L"[Also good]\n"
                           L"title = Gamma window\n"));
    OpenWindows({kAlphaSpec, kBetaSpec, kGammaSpec});
    ASSERT_TRUE(FrontSeen(W(1)));
    Process* mureta = nullptr;
    HWND main = StartRunning(L"--tray", &mureta);
    ASSERT_NE(main, nullptr);
    HWND page = PageOf(main);
    HWND box = WaitTopWindow(mureta->pid, L"#32770");
    ASSERT_NE(box, nullptr) << "no report of the faults";
    const std::wstring text = BoxText(box);
    EXPECT_TRUE(Contains(text, L"“" + RulesPath() + L"”")) << Narrow(text);
    EXPECT_TRUE(Contains(text, InRunLanguage(L"第 7 行：无法识别的键“colour”。", L"第 7 行：無法識別的鍵“colour”。", L"Line 7: unknown key “colour”."))) << Narrow(text);
    EXPECT_TRUE(Contains(text, Ui(IDS_FILE_MORE_FAULTS, {L"1"}))) << Narrow(text);
    // The box comes to the front by itself, perhaps a moment later.
    WaitFor([&] { return GetForegroundWindow() == box; }, 6000);
    Stays([&] { return GetForegroundWindow() == box; }, 300);

    // While it is up: the broken rule is left out, the others lock. While a lock holds the
    // cursor in another window the box could not be clicked: it goes, and comes back at the end.
    ASSERT_TRUE(FrontSeen(W(1)));
    EXPECT_TRUE(Stays([&] { return PageIdle(page) && CursorFree(); }, 700)) << "the broken rule locks";
    for (int other : {0, 2}) {
        ASSERT_TRUE(FrontSeen(W(other)));
        ASSERT_TRUE(WaitFor([&] { return LockedTo(W(other)) && PageRunning(page); }));
        EXPECT_TRUE(WaitFor([&] { return !IsWindow(box); })) << "the box stays up while a lock holds the cursor";
        EXPECT_TRUE(Stays([&] { return FindBox(mureta->pid) == nullptr; }, 500)) << "a box while a lock holds";
        ASSERT_TRUE(SendWithin(page, WM_COMMAND, IDC_STOP, 0));
        ASSERT_TRUE(WaitFor([&] { return (box = FindBox(mureta->pid)) != nullptr; }))
            << "the report did not come back once the lock ended";
        std::wstring back;
        EXPECT_TRUE(WaitFor([&] { return Contains(back = BoxText(box), L"colour"); }, 2000)) << Narrow(back);
    }

    CloseBox(box);
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(box); }));
    EXPECT_TRUE(Stays([&] { return WaitExit(*mureta, 0) == STILL_ACTIVE && FindBox(mureta->pid) == nullptr; }, 700))
        << "a second box, or the program ended";
    // Where the box took the front from Gamma's window (Wine 10), that window came back when it
    // closed, and its rule rightly locked it again: with Beta's window in front no such lock can
    // start any more, and one that did ends before the next.
    ASSERT_TRUE(FrontSeen(W(1)));
    if (PageRunning(page)) {
        ASSERT_TRUE(SendWithin(page, WM_COMMAND, IDC_STOP, 0));
        ASSERT_TRUE(WaitFor([&] { return PageIdle(page); }));
    }
    ASSERT_TRUE(FrontSeen(W(0)));
    EXPECT_TRUE(WaitFor([&] { return LockedTo(W(0)) && PageRunning(page); }));
    ASSERT_TRUE(SendWithin(page, WM_COMMAND, IDC_STOP, 0));

    // A new version with a fault is reported again; an exit while that box is up ends Mureta.
    ASSERT_TRUE(ReplaceRules(L"[Good]\ntitle = Alpha window\nfullscreen = sometimes\n"));
    HWND again = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (again = FindBox(mureta->pid)) != nullptr; }));
    std::wstring second;
    EXPECT_TRUE(WaitFor([&] { return Contains(second = BoxText(again), Ui(IDS_ROW_FAULT, {L"3", Ui(IDS_FAULT_BAD_VALUE, {L"“fullscreen”", L"“sometimes”"})})); }, 2000))
        << Narrow(second);
    EXPECT_FALSE(Contains(second, InRunLanguage(L"另有", L"另有", L"More errors"))) << Narrow(second);
    Process& exit = Start(L"--exit");
    EXPECT_EQ(WaitExit(exit, 10000), 0u);
    EXPECT_EQ(WaitExit(*mureta, 10000), 0u) << "the box held Mureta";
}

// A fault is told once: writes that leave it as it was (two saves of other rules) bring no second
// box, a write that changes the faults brings one.
TEST_F(SavedRules, AFaultIsToldOnceUntilTheFaultsChange) {
    ASSERT_TRUE(WriteRules(L"[Broken]\ntitle = Alpha window\ncolour = red\n"));
    OpenWindows({kAlphaSpec, kBetaSpec, kGammaSpec});
    ASSERT_TRUE(FrontSeen(W(0)));
    Process* mureta = nullptr;
    HWND main = StartRunning(L"--tray", &mureta);
    ASSERT_NE(main, nullptr);
    HWND page = PageOf(main);
    HWND box = WaitTopWindow(mureta->pid, L"#32770");
    ASSERT_NE(box, nullptr) << "no report of the fault";
    CloseBox(box);
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(box); }));

    // Each saved rule is seen to lock: the running Mureta has read the file with it.
    const int others[] = {1, 2};
    const wchar_t* saves[] = {L"--save Beta --title \"Beta window\"", L"--save Gamma --title \"Gamma window\""};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(Run(saves[i]), 0u);
        ASSERT_TRUE(FrontSeen(W(others[i])));
        ASSERT_TRUE(WaitFor([&] { return LockedTo(W(others[i])) && PageRunning(page); }, 10000))
            << Narrow(saves[i]) << " was not read";
        ASSERT_TRUE(SendWithin(page, WM_COMMAND, IDC_STOP, 0));
        ASSERT_TRUE(WaitFor([&] { return PageIdle(page); }));
        EXPECT_EQ(FindBox(mureta->pid), nullptr) << "the same fault was told again after " << Narrow(saves[i]);
    }
    EXPECT_TRUE(Stays([&] { return FindBox(mureta->pid) == nullptr; }, 500)) << "the same fault was told again";

    // Another fault, written while a lock holds the cursor: told once the lock has ended, as a box
    // there could not be clicked.
    ASSERT_TRUE(FrontSeen(W(1)));
    ASSERT_TRUE(WaitFor([&] { return LockedTo(W(1)) && PageRunning(page); }));
    ASSERT_TRUE(ReplaceRules(L"[Broken]\ntitle = Alpha window\nborderless = maybe\n\n[Beta]\ntitle = Beta window\n"));
    EXPECT_TRUE(Stays([&] { return FindBox(mureta->pid) == nullptr; }, 1500)) << "a box while a lock holds";
    ASSERT_TRUE(SendWithin(page, WM_COMMAND, IDC_STOP, 0));
    HWND again = nullptr;
    EXPECT_TRUE(WaitFor([&] { return (again = FindBox(mureta->pid)) != nullptr; })) << "a new fault was not told";
    std::wstring text;
    if (again) {
        EXPECT_TRUE(WaitFor([&] { return Contains(text = BoxText(again), L"maybe"); }, 2000)) << Narrow(text);
        CloseBox(again);
    }
    ExitMureta(main);
}

TEST_F(SavedRules, SaveAndForgetChangeOnlyTheNamedRulesBytes) {
    struct Case {
        const char* what;
        Encoding encoding;
        bool crlf;
        bool endsWithLineEnd;
    };
    const Case cases[] = {
        {"UTF-8 with a mark, CRLF", Encoding::Utf8Bom, true, true},
        {"UTF-8 without a mark, LF, no line end at the end", Encoding::Utf8, false, false},
        {"UTF-16, CRLF", Encoding::Utf16, true, true},
        {"UTF-16, LF", Encoding::Utf16, false, true},
    };
    // The named rule stands between the others, with comments before and after it; the other
    // lines are spaced as a person may write them.
    const std::wstring before = L"; Mureta 的规则。以 ; 或 # 开头的行是注释。\n"
                                L"[Elden Ring]\n"
                                L"  program=eldenring\t\n"
                                L"BorderLess =  YES\n"
                                L"\n"
                                L"# 笔记本\n";
    const std::wstring named = L"[Notes]\n"
                               L"title = 记事本\n"
                               L"monitor = yes\n";
    const std::wstring after = L"; 上面是笔记\n"
                               L"\n"
                               L"[Any full-screen window]\n"
                               L"fills-monitor = yes\n"
                               L"; 完";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring tail = c.endsWithLineEnd ? L"\n" : L"";
        const std::vector<uint8_t> original =
            Joined({Bom(c.encoding), Encoded(before + named + after + tail, c.encoding, c.crlf)});

        // Replaced where it stands.
        ASSERT_TRUE(WriteBytes(RulesPath(), original));
        EXPECT_EQ(Run(L"--save Notes --title \"新的 标题\" --no-borderless --monitor"), 0u);
        const std::wstring replaced = L"[Notes]\ntitle = 新的 标题\nborderless = no\nmonitor = yes\n";
        EXPECT_EQ(HexText(RulesBytes()),
                  HexText(Joined({Bom(c.encoding), Encoded(before + replaced + after + tail, c.encoding, c.crlf)})));

        // Appended after a blank line, the last line ended first where it had no ending.
        ASSERT_TRUE(WriteBytes(RulesPath(), original));
        EXPECT_EQ(Run(L"--save=新规则 --program game.exe --fills-monitor --fullscreen"), 0u);
        const std::wstring appended = L"\n[新规则]\nprogram = game.exe\nfills-monitor = yes\nfullscreen = yes\n";
        EXPECT_EQ(HexText(RulesBytes()),
                  HexText(Joined({Bom(c.encoding), Encoded(before + named + after + L"\n" + appended, c.encoding, c.crlf)})));

        // Forgotten, the name's case ignored; comments around it stay.
        ASSERT_TRUE(WriteBytes(RulesPath(), original));
        EXPECT_EQ(Run(L"--forget NOTES"), 0u);
        EXPECT_EQ(HexText(RulesBytes()), HexText(Joined({Bom(c.encoding), Encoded(before + after + tail, c.encoding, c.crlf)})));

        // No such rule: exit 1, not a byte changed.
        ASSERT_TRUE(WriteBytes(RulesPath(), original));
        EXPECT_EQ(Run(L"--forget Nobody"), 1u);
        EXPECT_EQ(HexText(RulesBytes()), HexText(original));
        EXPECT_FALSE(FileExists(RulesTemp()));
    }
}

// As Notepad saves a file in the system's ANSI code page: GBK here, with CRLF.
std::vector<uint8_t> Gbk(const std::wstring& text) {
    std::wstring crlf;
    for (wchar_t c : text) crlf += c == L'\n' ? std::wstring(L"\r\n") : std::wstring(1, c);
    std::vector<uint8_t> bytes(crlf.size() * 2 + 1);
    BOOL defaulted = FALSE;
    const int size = WideCharToMultiByte(936, WC_NO_BEST_FIT_CHARS, crlf.data(), static_cast<int>(crlf.size()),
                                         reinterpret_cast<char*>(bytes.data()), static_cast<int>(bytes.size()), nullptr,
                                         &defaulted);
    EXPECT_FALSE(defaulted) << "not GBK: " << Narrow(text);
    bytes.resize(size > 0 ? static_cast<size_t>(size) : 0);
    return bytes;
}

// A file without a mark that is not UTF-8 is read in the system's code page, a save writes into
// it in that code page, and a character it cannot hold is refused with the file unchanged.
TEST_F(SavedRules, AFileInTheSystemsCodePageIsReadAndWrittenInIt) {
    // The test session runs in zh_CN, where Wine's ANSI code page is GBK.
    ASSERT_EQ(GetACP(), 936u);
    const std::wstring text = L"; 我的规则\n[笔记]\ntitle = 记事本\n";
    const std::vector<uint8_t> original = Gbk(text);
    ASSERT_TRUE(WriteBytes(RulesPath(), original));
    OpenWindows({kBetaSpec, "title=无标题 - 记事本;style=0xCF0000;x=100;y=120;w=400;h=300"});
    ASSERT_TRUE(FrontSeen(W(0)));
    Process* mureta = nullptr;
    HWND main = StartRunning(L"--tray", &mureta);
    ASSERT_NE(main, nullptr);
    HWND page = PageOf(main);
    ASSERT_TRUE(FrontSeen(W(1)));
    EXPECT_TRUE(WaitFor([&] { return LockedTo(W(1)) && PageRunning(page); })) << "the rule in GBK did not lock";
    EXPECT_EQ(FindBox(mureta->pid), nullptr) << "the file was reported";
    ASSERT_TRUE(SendWithin(page, WM_COMMAND, IDC_STOP, 0));

    // A save appends in GBK; the running Mureta reads it back, and the new rule locks.
    EXPECT_EQ(Run(L"--save 扫雷 --title \"Beta window\" --no-borderless"), 0u);
    const std::vector<uint8_t> saved = Gbk(text + L"\n[扫雷]\ntitle = Beta window\nborderless = no\n");
    EXPECT_EQ(HexText(RulesBytes()), HexText(saved));
    ASSERT_TRUE(FrontSeen(W(0)));
    EXPECT_TRUE(WaitFor([&] { return LockedTo(W(0)) && PageRunning(page); })) << "the saved rule did not lock";
    ASSERT_TRUE(SendWithin(page, WM_COMMAND, IDC_STOP, 0));

    // Replaced in place, in GBK.
    EXPECT_EQ(Run(L"--save 笔记 --title 写字板"), 0u);
    const std::vector<uint8_t> replaced = Gbk(L"; 我的规则\n[笔记]\ntitle = 写字板\n\n[扫雷]\ntitle = Beta window\nborderless = no\n");
    EXPECT_EQ(HexText(RulesBytes()), HexText(replaced));

    // A character GBK cannot hold: exit 4, the box names it, not a byte changed.
    struct Case {
        const wchar_t* arguments;
        const wchar_t* character;
    };
    const Case cases[] = {
        {L"--save 笔记 --title \"记事本 \xD83D\xDE00\"", L"“\xD83D\xDE00”（U+1F600）"},
        {L"--save \"\x0E01\x0E32\x0E23\" --program game.exe", L"“\x0E01”（U+0E01）"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.arguments));
        DWORD code = 99;
        const std::wstring answer = AnswerOf(c.arguments, &code);
        EXPECT_EQ(code, 4u);
        EXPECT_TRUE(Contains(answer, Ui(IDS_RULES_NOT_WRITTEN, {RulesPath()}))) << Narrow(answer);
        EXPECT_TRUE(Contains(answer, L"936")) << Narrow(answer);
        EXPECT_TRUE(Contains(answer, c.character)) << Narrow(answer);
        EXPECT_EQ(HexText(RulesBytes()), HexText(replaced));
        EXPECT_FALSE(FileExists(RulesTemp())) << "a temporary left behind";
    }
    ExitMureta(main);
}

// A change that takes out a file's only bytes that are not UTF-8, where the rest is code page text
// that reads as UTF-8 by chance (一 is D2 BB, U+04BB in UTF-8), is refused with the file as it was:
// written, the rest would be read as other characters. With other text that is not UTF-8, it goes in.
TEST_F(SavedRules, AChangeThatWouldLeaveTheFileReadAsUtf8IsRefused) {
    ASSERT_EQ(GetACP(), 936u);
    const RuleToSave alpha = {L"A", L"Alpha window", L"", false, kRuleUsesSaved, kRuleUsesSaved, false};
    const struct {
        const char* what;
        std::wstring other;  // the title of the rule that stays
        bool refused;
    } cases[] = {
        {"the rest is UTF-8 by chance", L"一一", true},
        {"the rest is not UTF-8", L"记事本", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> original = Gbk(L"[A]\ntitle = 游戏\n\n[B]\ntitle = " + c.other + L"\n");
        ASSERT_TRUE(WriteBytes(RulesPath(), original));
        bool found = false;
        const DWORD error = ChangeRule(RulesPath(), L"A", alpha, &found);
        EXPECT_TRUE(found);
        if (c.refused) {
            EXPECT_EQ(error, static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
            EXPECT_EQ(RulesWriteReason(error), Ui(IDS_CODE_PAGE_TURNS_UTF8, {Ui(IDS_CODE_PAGE, {L"936"})}));
            EXPECT_EQ(HexText(RulesBytes()), HexText(original)) << "the file changed";
        } else {
            EXPECT_EQ(error, 0u) << Narrow(RulesWriteReason(error));
            EXPECT_EQ(HexText(RulesBytes()), HexText(Gbk(L"[A]\ntitle = Alpha window\n\n[B]\ntitle = " + c.other + L"\n")));
        }
        EXPECT_FALSE(FileExists(RulesTemp())) << "a temporary left behind";
    }
}

TEST_F(SavedRules, SaveWithoutAFileWritesANewOneAndForgetWithoutOneEndsWithOne) {
    RemoveTree(RulesFolder());
    EXPECT_EQ(Run(L"--forget Notes"), 1u);
    EXPECT_FALSE(FileExists(RulesPath()));
    EXPECT_EQ(Run(L"--save Notes --title 记事本"), 0u);
    EXPECT_EQ(HexText(RulesBytes()), HexText(FileOf(L"[Notes]\ntitle = 记事本\n", Encoding::Utf8Bom, true)));
    EXPECT_EQ(FindWindowW(L"Mureta", nullptr), nullptr) << "a save started Mureta";
}

TEST_F(SavedRules, TwentySavesAtTheSameMomentGiveTwentyRules) {
    // From no file at all: the first creates it, the others each find the one before them.
    std::vector<Process*> started;
    std::set<std::wstring> names;
    for (int i = 1; i <= 20; ++i) {
        const std::wstring name = L"Rule " + std::to_wstring(i);
        names.insert(name);
        started.push_back(&Start(L"--save \"" + name + L"\" --title \"Window " + std::to_wstring(i) + L"\""));
    }
    for (size_t i = 0; i < started.size(); ++i) EXPECT_EQ(WaitExit(*started[i], 60000), 0u) << "save " << i + 1;
    const std::vector<uint8_t> bytes = RulesBytes();
    RulesFile file = {};
    ASSERT_TRUE(ParseRulesFile(bytes.data(), bytes.size(), kNoAnsiCodePage, &file));
    EXPECT_EQ(file.faults, 0u) << "first at line " << file.firstFaultLine;
    std::set<std::wstring> found;
    for (const SavedRule& rule : file.rules) {
        EXPECT_EQ(rule.fault, RuleFault::None) << Narrow(rule.name);
        EXPECT_EQ(rule.title, L"Window " + rule.name.substr(5)) << Narrow(rule.name);
        found.insert(rule.name);
    }
    EXPECT_EQ(file.rules.size(), 20u);
    EXPECT_TRUE(found == names) << "rules " << found.size();
    EXPECT_FALSE(FileExists(RulesTemp()));
}

// A file the system will not let the program replace: the box names it and the system's reason,
// exit 4, and the file stays as it was.
TEST_F(SavedRules, AFileThatCannotBeWrittenIsReportedAndLeftAsItWas) {
    enum class Way { ReadOnly, HeldWithoutSharing, Folder };
    struct Case {
        const char* what;
        Way way;
        DWORD error;
    };
    const Case cases[] = {
        {"read-only", Way::ReadOnly, ERROR_ACCESS_DENIED},
        {"held open without sharing", Way::HeldWithoutSharing, ERROR_SHARING_VIOLATION},
        {"a folder in its place", Way::Folder, ERROR_ACCESS_DENIED},
    };
    const std::vector<uint8_t> original = FileOf(L"; 规则\n[Notes]\ntitle = 记事本\n", Encoding::Utf8Bom, true);
    for (const Case& c : cases) {
        for (const wchar_t* arguments : {L"--save Other --title x", L"--forget Notes"}) {
            SCOPED_TRACE(std::string(c.what) + ", " + Narrow(arguments));
            RemoveRulesFiles();
            HANDLE held = INVALID_HANDLE_VALUE;
            if (c.way == Way::Folder) {
                CreateDirectoryW(RulesFolder().c_str(), nullptr);
                ASSERT_TRUE(CreateDirectoryW(RulesPath().c_str(), nullptr));
            } else {
                ASSERT_TRUE(WriteBytes(RulesPath(), original));
            }
            if (c.way == Way::ReadOnly) {
                ASSERT_TRUE(SetFileAttributesW(RulesPath().c_str(), FILE_ATTRIBUTE_READONLY));
            }
            if (c.way == Way::HeldWithoutSharing) {
                held = CreateFileW(RulesPath().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
                ASSERT_NE(held, INVALID_HANDLE_VALUE);
            }
            DWORD code = 99;
            const std::wstring text = AnswerOf(arguments, &code);
            if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
            EXPECT_EQ(code, 4u);
            EXPECT_TRUE(Contains(text, Ui(IDS_RULES_NOT_WRITTEN, {RulesPath(), SystemText(c.error)}))) << Narrow(text);
            if (c.way == Way::Folder) {
                const DWORD attributes = GetFileAttributesW(RulesPath().c_str());
                EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY));
                EXPECT_EQ(FolderEntries(RulesPath()).size(), 0u);
            } else {
                EXPECT_EQ(HexText(RulesBytes()), HexText(original));
            }
            if (c.way == Way::ReadOnly) {
                EXPECT_NE(GetFileAttributesW(RulesPath().c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
            }
            EXPECT_FALSE(FileExists(RulesTemp())) << "a temporary left behind";
        }
    }
}

TEST_F(SavedRules, FillsMonitorLocksOnlyAWindowThatCoversItsWholeMonitor) {
    ASSERT_TRUE(WriteRules(L"[Any full-screen window]\nfills-monitor = yes\n"));
    const RECT screen = Screen();
    const std::string full = "title=Full-screen game;style=0x90000000;x=0;y=0;w=" + std::to_string(screen.right) +
                             ";h=" + std::to_string(screen.bottom);
    OpenWindows({kAlphaSpec, kBetaSpec, full});
    // Not the asynchronous form: the maximised window takes the front after its style shows the
    // change, and would take it from the window the test puts there next.
    ShowWindow(W(1), SW_MAXIMIZE);
    ASSERT_TRUE(WaitFor([&] { return IsZoomed(W(1)) != FALSE; }));
    // The taskbar of Wine 8's desktop takes the bottom of the screen from a maximised window. Wine
    // 10's leaves it the whole screen, and then it does fill its monitor: there a window over all
    // of the screen but a taskbar's height, frame outside the screen as a maximised one's, stands
    // in for it.
    if (WindowRect(W(1)).bottom >= screen.bottom) {
        ShowWindow(W(1), SW_RESTORE);
        ASSERT_TRUE(WaitFor([&] { return IsZoomed(W(1)) == FALSE; }));
        const RECT beside = {-4, -4, screen.right + 4, screen.bottom - 40};
        SetWindowPos(W(1), nullptr, beside.left, beside.top, beside.right - beside.left, beside.bottom - beside.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        ASSERT_TRUE(WaitFor([&] { return SameRect(WindowRect(W(1)), beside); })) << RectText(WindowRect(W(1)));
    }
    ASSERT_LT(WindowRect(W(1)).bottom, screen.bottom) << RectText(WindowRect(W(1)));

    ASSERT_TRUE(FrontSeen(W(0)));
    HWND main = StartRunning(L"--tray");
    ASSERT_NE(main, nullptr);
    HWND page = PageOf(main);
    for (HWND framed : {W(0), W(1)}) {
        ASSERT_TRUE(FrontSeen(framed));
        EXPECT_TRUE(Stays([&] { return PageIdle(page) && CursorFree(); }, 500)) << RectText(WindowRect(framed));
    }
    ASSERT_TRUE(FrontSeen(W(2)));
    EXPECT_TRUE(WaitFor([&] { return PageRunning(page) && LockedTo(W(2)); }));
    EXPECT_EQ(ComboText(page), "Full-screen game");
}

TEST_F(SavedRules, AWindowInFrontThatComesToFillItsMonitorCountsAsJustCome) {
    struct Case {
        const char* what;
        bool restyled;  // made borderless, or only resized with its frame
    };
    const Case cases[] = {
        {"resized over the screen, frame and all", false},
        {"made borderless and resized over the screen", true},
    };
    ASSERT_TRUE(WriteRules(L"[Any full-screen window]\nfills-monitor = yes\n"));
    OpenWindows({kAlphaSpec, kBetaSpec});
    ASSERT_TRUE(FrontSeen(W(1)));
    HWND main = StartRunning(L"--tray");
    ASSERT_NE(main, nullptr);
    HWND page = PageOf(main);
    const RECT screen = Screen();
    for (size_t i = 0; i < 2; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        HWND window = W(i);
        ASSERT_TRUE(FrontSeen(window));
        EXPECT_TRUE(Stays([&] { return PageIdle(page); }, 500));
        if (c.restyled) {
            DWORD_PTR style = 0;
            ASSERT_TRUE(SendWithin(window, kSetStyleMessage, 0, static_cast<LPARAM>(WS_POPUP | WS_VISIBLE), &style));
            ASSERT_EQ(style & (WS_POPUP | WS_CAPTION | WS_THICKFRAME), static_cast<DWORD_PTR>(WS_POPUP));
        }
        ASSERT_TRUE(SetWindowPos(window, nullptr, 0, 0, screen.right, screen.bottom,
                                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED));
        ASSERT_TRUE(WaitFor([&] { return SameRect(WindowRect(window), screen); })) << RectText(WindowRect(window));
        EXPECT_TRUE(WaitFor([&] { return PageRunning(page) && LockedTo(window); }))
            << "front " << (GetForegroundWindow() == window) << " clip " << RectText(ClipNow());
        EXPECT_EQ(GetForegroundWindow(), window);
        ASSERT_TRUE(SendWithin(page, WM_COMMAND, IDC_STOP, 0));
        ASSERT_TRUE(WaitFor([&] { return PageIdle(page); }));
    }
}

TEST_F(SavedRules, OneInstanceWatchesAndAnotherTakesOverWhenItEnds) {
    ASSERT_TRUE(WriteRules(L"[Alpha]\ntitle = Alpha window\n"));
    OpenWindows({kAlphaSpec, kBetaSpec});
    Process* first = nullptr;
    HWND firstMain = StartPlain(&first);
    ASSERT_NE(firstMain, nullptr);
    Process* second = nullptr;
    HWND secondMain = StartPlain(&second);
    ASSERT_NE(secondMain, nullptr);
    ASSERT_NE(firstMain, secondMain);
    HWND firstPage = PageOf(firstMain);
    HWND secondPage = PageOf(secondMain);

    ASSERT_TRUE(FrontSeen(W(1)));
    ASSERT_TRUE(FrontSeen(W(0)));
    ASSERT_TRUE(WaitFor([&] { return LockedTo(W(0)) && PageRunning(firstPage); }))
        << "first running " << PageRunning(firstPage) << ", second running " << PageRunning(secondPage);
    EXPECT_TRUE(Stays([&] { return PageRunning(firstPage) && PageIdle(secondPage); }, 700))
        << "the second instance locks too";

    // The first ends with the matching window in front: to the second that window has just come.
    PostMessageW(firstMain, WM_CLOSE, 0, 0);
    ASSERT_EQ(WaitExit(*first, 10000), 0u);
    const DWORD ended = GetTickCount();
    EXPECT_EQ(GetForegroundWindow(), W(0));
    EXPECT_TRUE(WaitFor([&] { return LockedTo(W(0)) && PageRunning(secondPage); }, 2000))
        << "running " << PageRunning(secondPage) << " clip " << RectText(ClipNow());
    const DWORD took = GetTickCount() - ended;
    RecordProperty("takeover_ms", static_cast<int>(took));
    EXPECT_LE(took, 2000u) << "the takeover took " << took << " ms";
}

}  // namespace
