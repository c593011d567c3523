// The real Mureta.exe started with options: help and bad input answered by message boxes and exit
// codes before anything starts, a start hidden in the notification area, the hand-off of a second
// start to the running instance (--stop, --exit, new options), a hotkey that another program holds,
// and hand-off payloads sent by this test that the running instance must refuse.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "app/instance.h"
#include "lock/lockcontrol.h"
#include "res/resource.h"
#include "support/commandlinetest.h"
#include "support/uitexts.h"

namespace {

// Starts the program with command lines and judges it from outside: by exit code, by the text of
// its message box, by its windows and by which hotkeys another process can no longer take. The
// hand-off tests start a first instance, wait until it has settled, then start a second whose
// options reach the first through WM_COPYDATA, and wait again before looking at the keys. Two
// further tests take the sender's place: one posts payloads of its own, the other runs
// AnswerCommandLine on a thread here with the send function replaced through threadOps. The bytes
// in kSettings are a settings file that refused starts must leave untouched.
const std::vector<uint8_t> kSettings = {0x54, 0x4F, 0x52, 0x56, 0x41, 0x00, 0x00, 0x00, 0x06, 0, 0, 0, 0, 0, 0, 0,
                                        0x01, 0,    0,    0,    0,    0,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0};

using namespace mt;

// Adds nothing to CommandLineTest; it gives these tests a suite name of their own.
class Instance : public CommandLineTest {};

// Whether one of a box's texts (BoxText: its title, then each control's text on a line of its own)
// is exactly this one.
bool HasLine(const std::wstring& boxText, const std::wstring& expected) {
    // The line breaks on both sides make this a match of whole lines: "abc" is not found in a line
    // "abcd". The break added after the box's text lets its last line match too. The expected text
    // may itself run over several lines.
    return Contains(boxText + L"\n", L"\n" + expected + L"\n");
}

TEST_F(Instance, HelpShowsTheUsageAndEndsWithZero) {
    for (const wchar_t* option : {L"--help", L"-h", L"/?", L"--HELP"}) {
        // Begins at a value that no test expects as an exit code, so an answer that never sets it
        // cannot pass for a success.
        DWORD code = 99;
        std::wstring text = AnswerOf(option, &code);
        EXPECT_TRUE(HasLine(text, Ui(IDS_USAGE))) << mt::Narrow(option) << ": " << mt::Narrow(text);
        EXPECT_EQ(code, 0u) << mt::Narrow(option);
    }
}

TEST_F(Instance, BadInputNamesTheArgumentEndsWithTwoAndLeavesTheSettingsFile) {
    // The reasons in each language (the end of a longer one will do) and the argument as shown.
    struct Case {
        const wchar_t* arguments;
        const wchar_t* reason;
        const wchar_t* traditional;
        const wchar_t* english;
        // A string of its own and not a pointer like the others, because the last case builds its
        // text on the spot and a pointer into that temporary would dangle.
        std::wstring shown;
    };
    // One character more than the 100 a rule name may have.
    const std::wstring longName(101, L'n');
    // Must be declared before the cases and outlive them, as the last case keeps only a pointer
    // into it.
    const std::wstring longSave = L"--save " + longName + L" --title a";
    const Case cases[] = {
        {L"--bogus", L"无法识别的参数", L"無法識別的引數", L"Unknown argument", L"--bogus"},
        {L"--title", L"选项缺少值", L"選項缺少值", L"The option has no value", L"--title"},
        {L"--program \"\"", L"选项的值为空", L"選項的值為空", L"The option's value is empty", L"--program"},
        {L"--hotkey Ctrl+Q+W", L"组合键只能有一个主键", L"組合鍵只能有一個主鍵", L"A combination has only one main key",
         L"Ctrl+Q+W"},
        {L"--free-key Esc", L"无法识别的按键", L"無法識別的按鍵", L"Unknown key", L"Esc"},
        {L"--title x --stop", L"不能与其他选项一起使用", L"不能與其他選項一起使用", L"take no other options", L"--stop"},
        {L"--save x", L"--save 需要 --title、--program 或 --fills-monitor", L"--save 需要 --title、--program 或 --fills-monitor",
         L"--save needs --title, --program or --fills-monitor", L"--save"},
        {L"--save x --title a --hotkey Ctrl+K", L"--save 不能与 --hotkey、--free-key、--stop、--exit 或 --forget 一起使用",
         L"--save 不能與 --hotkey、--free-key、--stop、--exit 或 --forget 一起使用",
         L"--save cannot go with --hotkey, --free-key, --stop, --exit or --forget", L"--hotkey"},
        {L"--forget x --title a", L"--forget 不能与其他选项一起使用", L"--forget 不能與其他選項一起使用",
         L"--forget takes no other options", L"--title"},
        {L"--save \"a]b\" --title a", L"规则名称须为 1 到 100 个字符，不含 [、] 或换行",
         L"規則名稱須為 1 到 100 個字元，不含 [、] 或換行", L"A rule name has 1 to 100 characters and no [, ] or line breaks",
         L"a]b"},
        // The box shows the first 80 characters of a long value.
        {longSave.c_str(), L"规则名称须为 1 到 100 个字符，不含 [、] 或换行",
         L"規則名稱須為 1 到 100 個字元，不含 [、] 或換行", L"A rule name has 1 to 100 characters and no [, ] or line breaks",
         longName.substr(0, 80) + L"…"},
    };
    ASSERT_TRUE(mt::WriteBytes(mt::SettingsFile(), kSettings));
    const std::wstring rules = mt::RoamingFolder() + L"\\Mureta\\rules.ini";
    // A rules file left by an earlier test would otherwise look as if a refused --save had written
    // it.
    DeleteFileW(rules.c_str());
    WIN32_FILE_ATTRIBUTE_DATA before = {};
    ASSERT_TRUE(GetFileAttributesExW(mt::SettingsFile().c_str(), GetFileExInfoStandard, &before));
    for (const Case& c : cases) {
        DWORD code = 99;
        std::wstring text = AnswerOf(c.arguments, &code);
        const std::wstring reason = InRunLanguage(c.reason, c.traditional, c.english);
        // The end of the match is closed by a line break while its start is left open, which is
        // what lets a reason be just the tail of a longer sentence, as "take no other options" is.
        EXPECT_TRUE(Contains(text + L"\n", Ui(IDS_REFUSAL, {reason, c.shown, Ui(IDS_USAGE)}) + L"\n"))
            << mt::Narrow(c.arguments) << ": " << mt::Narrow(text);
        EXPECT_EQ(code, 2u) << mt::Narrow(c.arguments);
    }
    EXPECT_FALSE(mt::FileExists(rules)) << "a refused --save wrote the rules file";
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(mt::ReadBytes(mt::SettingsFile(), &bytes));
    EXPECT_EQ(mt::HexText(bytes), mt::HexText(kSettings));
    WIN32_FILE_ATTRIBUTE_DATA after = {};
    ASSERT_TRUE(GetFileAttributesExW(mt::SettingsFile().c_str(), GetFileExInfoStandard, &after));
    // Equal bytes would not reveal a file rewritten with the same content; an unchanged write time
    // does.
    EXPECT_EQ(CompareFileTime(&before.ftLastWriteTime, &after.ftLastWriteTime), 0);
}

TEST_F(Instance, StopAndExitWithNoneRunningEndWithOneShowingNothing) {
    for (const wchar_t* option : {L"--stop", L"--exit", L"--Exit"}) {
        mt::Process& process = Start(option);
        EXPECT_EQ(mt::WaitExit(process, 10000), 1u) << mt::Narrow(option);
        EXPECT_TRUE(mt::TopWindowsOf(process.pid).empty()) << mt::Narrow(option);
    }
}

TEST_F(Instance, StartWithOptionsStaysHiddenInTheTray) {
    mt::Process* first = nullptr;
    HWND main = StartRunning(L"--title \"no such window\"", &first);
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(mt::WaitFor([&] { return mt::TrayIconPresent(main, 1); })) << "no tray icon";
    // Watched for a whole second, since a window shown late would slip past a single look.
    EXPECT_TRUE(mt::Stays([&] { return !IsWindowVisible(main); }, 1000)) << "the main window was shown";
    EXPECT_EQ(FindBox(first->pid), nullptr);
}

TEST_F(Instance, SecondStartHandsOverAndExitsWithZero) {
    mt::Process* first = nullptr;
    HWND main = StartRunning(L"--hotkey Ctrl+Alt+F9", &first);
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(Settled(main));
    ASSERT_TRUE(HeldElsewhere(MOD_CONTROL | MOD_ALT, VK_F9));

    // The new set replaces the old as a whole: F9 is let go, F10 taken.
    mt::Process& second = Start(L"--hotkey=Ctrl+Alt+F10 --monitor");
    EXPECT_EQ(mt::WaitExit(second, 10000), 0u);
    EXPECT_TRUE(mt::TopWindowsOf(second.pid).empty());
    // Waited for again after each hand-off, so that the looks at the keys meet the new set of
    // options and not the old one.
    ASSERT_TRUE(Settled(main));
    EXPECT_TRUE(HeldElsewhere(MOD_CONTROL | MOD_ALT, VK_F10));
    EXPECT_FALSE(HeldElsewhere(MOD_CONTROL | MOD_ALT, VK_F9));

    // Without a hotkey named, the running one has none.
    mt::Process& third = Start(L"--title x");
    EXPECT_EQ(mt::WaitExit(third, 10000), 0u);
    ASSERT_TRUE(Settled(main));
    EXPECT_FALSE(HeldElsewhere(MOD_CONTROL | MOD_ALT, VK_F10));
    // A wait of 0 ms serves as a mere look: STILL_ACTIVE means that the process has not ended.
    EXPECT_EQ(mt::WaitExit(*first, 0), STILL_ACTIVE);
    EXPECT_EQ(FindWindowW(L"Mureta", nullptr), main) << "only the first instance has a main window";
}

// Starts with options at the same moment: the first one to get going runs, the others hand over.
TEST_F(Instance, StartsWithOptionsAtTheSameMomentMakeOneInstance) {
    std::vector<mt::Process*> started;
    // None is waited for before the next is started, so they compete. The pointers are used after
    // further starts, so the objects that Start refers to must not move.
    for (int i = 0; i < 3; ++i) started.push_back(&Start(L"--title \"no such window\""));
    std::vector<DWORD> codes;
    ASSERT_TRUE(mt::WaitFor(
        [&] {
            // Each look counts all ended starts afresh. Without the clearing, one ended start seen
            // on two looks would give two codes, which is the number expected of three starts, and
            // the wait would end too early.
            codes.clear();
            for (mt::Process* p : started)
                if (DWORD code = mt::WaitExit(*p, 0); code != STILL_ACTIVE) codes.push_back(code);
            return codes.size() == started.size() - 1;
        },
        20000))
        << codes.size() << " of " << started.size() << " starts ended";
    for (DWORD code : codes) EXPECT_EQ(code, 0u) << "a start did not hand over";
    size_t windows = 0;
    // Each window found is the point from which the next search goes on, so this walks through all
    // top-level windows of the class until none is left.
    for (HWND w = nullptr; (w = FindWindowExW(nullptr, w, L"Mureta", nullptr)) != nullptr;) ++windows;
    EXPECT_EQ(windows, 1u) << "more than one instance has a main window";
    // One instance must also remain: if the last start ended as well, the sum would drop to 0 and
    // the check would fail.
    EXPECT_TRUE(mt::Stays(
        [&] {
            size_t running = 0;
            for (mt::Process* p : started) running += mt::WaitExit(*p, 0) == STILL_ACTIVE;
            return running == 1;
        },
        500));
}

TEST_F(Instance, StopIsHandedOverAndTheInstanceGoesOn) {
    mt::Process* first = nullptr;
    // The hotkey is given along with the rule so that there is something --stop must leave in
    // force.
    HWND main = StartRunning(L"--hotkey Ctrl+Alt+F9 --title x", &first);
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(Settled(main));
    mt::Process& stop = Start(L"--stop");
    EXPECT_EQ(mt::WaitExit(stop, 10000), 0u);
    EXPECT_TRUE(mt::Stays([&] { return mt::WaitExit(*first, 0) == STILL_ACTIVE; }, 500));
    // Only the rule is forgotten.
    EXPECT_TRUE(HeldElsewhere(MOD_CONTROL | MOD_ALT, VK_F9));
}

TEST_F(Instance, ExitIsHandedOverAndTheInstanceEndsAsFromTheTray) {
    // Files saved here by earlier runs could otherwise pass for ones saved by this exit.
    mt::RemoveTree(mt::RoamingFolder() + L"\\Mureta");
    mt::Process* first = nullptr;
    HWND main = StartRunning(L"--hotkey Ctrl+Alt+F9", &first);
    ASSERT_NE(main, nullptr);
    // The icon has to be seen first; its absence at the end would prove nothing if it had never
    // been there.
    ASSERT_TRUE(mt::WaitFor([&] { return mt::TrayIconPresent(main, 1); }));
    ASSERT_TRUE(Settled(main));
    mt::Process& exit = Start(L"--exit");
    EXPECT_EQ(mt::WaitExit(exit, 10000), 0u);
    EXPECT_EQ(mt::WaitExit(*first, 10000), 0u);
    EXPECT_FALSE(mt::TrayIconPresent(main, 1));
    EXPECT_TRUE(mt::FileExists(mt::SettingsFile())) << "the settings are saved as at any exit";
    EXPECT_FALSE(HeldElsewhere(MOD_CONTROL | MOD_ALT, VK_F9));
}

TEST_F(Instance, SecondStartWithoutArgumentsStartsAnotherInstance) {
    mt::Process* first = nullptr;
    HWND main = StartRunning(L"--title x", &first);
    ASSERT_NE(main, nullptr);
    mt::Process second;
    std::string failure;
    HWND other = mt::StartMureta(&second, &failure);
    // This process did not come through Start, so it is recorded by hand, and before the assertion
    // below, which would leave the test with the process unrecorded.
    processes.push_back(second);
    WatchdogAlsoEndsProgram(second.handle);
    ASSERT_NE(other, nullptr) << failure;
    EXPECT_NE(other, main);
    EXPECT_TRUE(IsWindowVisible(other));
    EXPECT_EQ(mt::WaitExit(*first, 0), STILL_ACTIVE);
}

TEST_F(Instance, HeldHotkeyNamesTheCombinationAndEndsWithThree) {
    // Has to be in place before the program starts, and its success is asserted first: with the
    // combination free, the program would simply take it and show no box.
    HeldHotkey held(0x7002, MOD_CONTROL | MOD_ALT, VK_F11);
    ASSERT_TRUE(held.held);
    DWORD code = 99;
    std::wstring text = AnswerOf(L"--hotkey ctrl+alt+F11 --title x", &code);
    // The box repeats the combination as it was typed, in lower case here, not in a tidied
    // spelling.
    EXPECT_TRUE(HasLine(text, Ui(IDS_HOTKEY_HELD, {L"ctrl+alt+F11"}))) << mt::Narrow(text);
    EXPECT_EQ(code, 3u);
}

TEST_F(Instance, HeldHotkeyByHandOffKeepsTheWholePreviousState) {
    mt::Process* first = nullptr;
    HWND main = StartRunning(L"--hotkey Ctrl+Alt+F9", &first);
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(Settled(main));
    ASSERT_TRUE(HeldElsewhere(MOD_CONTROL | MOD_ALT, VK_F9));
    HeldHotkey held(0x7002, MOD_CONTROL | MOD_ALT, VK_F11);
    ASSERT_TRUE(held.held);

    mt::Process& second = Start(L"--hotkey Ctrl+Alt+F11");
    // The second start still ends with 0. That the key is held is told by a box of the running
    // instance, which is why the box is looked for under the first process.
    EXPECT_EQ(mt::WaitExit(second, 10000), 0u);
    HWND box = mt::WaitTopWindow(first->pid, L"#32770");
    ASSERT_NE(box, nullptr) << "the running instance shows no box";
    EXPECT_TRUE(HasLine(BoxText(box), Ui(IDS_HOTKEY_HELD, {L"Ctrl+Alt+F11"}))) << mt::Narrow(BoxText(box));
    CloseBox(box);
    EXPECT_TRUE(mt::WaitFor([&] { return FindBox(first->pid) == nullptr; }));
    EXPECT_TRUE(HeldElsewhere(MOD_CONTROL | MOD_ALT, VK_F9)) << "the old hotkey was let go";
}

// WM_COPYDATA from this test, as any program could send it.
LRESULT SendPayload(HWND main, ULONG_PTR tag, const void* bytes, DWORD size) {
    COPYDATASTRUCT data = {};
    data.dwData = tag;
    data.cbData = size;
    data.lpData = const_cast<void*>(bytes);
    DWORD_PTR result = 0xBAD;
    if (!SendMessageTimeoutW(main, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_NORMAL, 10000, &result))
        return -1;
    return static_cast<LRESULT>(result);
}

TEST_F(Instance, BadPayloadsAreRefusedAndChangeNothing) {
    mt::Process* first = nullptr;
    HWND main = StartRunning(L"--hotkey Ctrl+Alt+F9", &first);
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(Settled(main));
    ASSERT_TRUE(HeldElsewhere(MOD_CONTROL | MOD_ALT, VK_F9));

    const std::wstring line = L"Mureta.exe --hotkey Ctrl+Alt+F10";
    // The line has 32 characters, so with its terminating zero it takes 33 * 2 = 66 bytes. The
    // cases below send 64 bytes to cut off the zero and 67 for an odd size.
    const DWORD whole = static_cast<DWORD>((line.size() + 1) * sizeof(wchar_t));
    // This line and the next also name a valid hotkey, so a payload taken in part before its bad
    // option was met would show as F10 being held.
    const std::wstring bad = L"Mureta.exe --hotkey Ctrl+Alt+F10 --bogus";
    const std::wstring help = L"Mureta.exe --hotkey Ctrl+Alt+F10 --help";
    const std::wstring none = L"Mureta.exe";
    std::vector<wchar_t> inner(line.begin(), line.end());
    inner.push_back(0);
    // Index 10 is the space after the ten characters of the program's name; the size stays 66
    // bytes.
    inner[10] = 0;  // a zero inside, the terminating one still there
    // One byte longer than the line, so that the odd size still describes memory that is really
    // there. The text and its terminating zero are whole, leaving the size as the one thing wrong.
    std::vector<char> odd(whole + 1, 0);
    std::memcpy(odd.data(), line.c_str(), whole);
    struct Case {
        const char* what;
        ULONG_PTR tag;
        const void* bytes;
        DWORD size;
    };
    const Case cases[] = {
        {"another tag", kHandOffData + 1, line.c_str(), whole},
        {"no terminating zero", kHandOffData, line.c_str(), whole - 2},
        {"an odd size", kHandOffData, odd.data(), whole + 1},
        {"a zero inside", kHandOffData, inner.data(), whole},
        {"no bytes", kHandOffData, nullptr, 0},
        {"bad options", kHandOffData, bad.c_str(), static_cast<DWORD>((bad.size() + 1) * sizeof(wchar_t))},
        {"help", kHandOffData, help.c_str(), static_cast<DWORD>((help.size() + 1) * sizeof(wchar_t))},
        {"no options", kHandOffData, none.c_str(), static_cast<DWORD>((none.size() + 1) * sizeof(wchar_t))},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SendPayload(main, c.tag, c.bytes, c.size), FALSE) << c.what;
    }
    // Lets any late effect of the payloads come through before the checks that nothing changed.
    ASSERT_TRUE(Settled(main));
    EXPECT_TRUE(HeldElsewhere(MOD_CONTROL | MOD_ALT, VK_F9));
    EXPECT_FALSE(HeldElsewhere(MOD_CONTROL | MOD_ALT, VK_F10));
    EXPECT_EQ(FindBox(first->pid), nullptr);

    // The same line whole is taken, which shows that the refusals were the payloads' doing.
    EXPECT_EQ(SendPayload(main, kHandOffData, line.c_str(), whole), TRUE);
    ASSERT_TRUE(Settled(main));
    EXPECT_TRUE(HeldElsewhere(MOD_CONTROL | MOD_ALT, VK_F10));
    EXPECT_FALSE(HeldElsewhere(MOD_CONTROL | MOD_ALT, VK_F9));
}

// A Mureta that runs as administrator: the system keeps a start's WM_COPYDATA from it with
// ERROR_ACCESS_DENIED, which Wine never does. So the second start runs here, in this process, with
// the hand-off's send failing as the system would make it fail, against the real running instance.
DWORD sendError;  // 0: the real call
// Atomic because it is raised on the start's thread and read on the test's; set back to 0 for each
// case.
std::atomic<int> sends;

// Stands in for SendMessageTimeoutW. A failure is reported as the system does it, with a return of
// 0 and the reason in the last error, and the message goes nowhere. With no error set, the call
// goes through to the running instance.
LRESULT WINAPI FailingSend(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeoutMs,
                           PDWORD_PTR result) {
    sends.fetch_add(1);
    if (!sendError) return SendMessageTimeoutW(window, message, wParam, lParam, flags, timeoutMs, result);
    SetLastError(sendError);
    return 0;
}

// Carries the command line to the thread and the results back. It lives on the test's stack and
// the thread writes into it, so it must outlast the thread; the results are read after the thread
// has ended.
struct InProcessStart {
    std::wstring line;
    CommandLineParse parse;
    int code = 99;
    bool ends = false;
};

// A thread of its own is needed because a message box holds AnswerCommandLine until it is closed,
// and the test has to be free to find and close it.
DWORD WINAPI AnswerOnItsThread(void* argument) {
    InProcessStart* start = static_cast<InProcessStart*>(argument);
    start->ends = AnswerCommandLine(GetModuleHandleW(nullptr), start->line.c_str(), &start->parse, &start->code);
    return 0;
}

TEST_F(Instance, HandOffKeptFromAnAdministratorInstanceSaysSoAndEndsWithOne) {
    mt::Process* first = nullptr;
    HWND main = StartRunning(L"--hotkey Ctrl+Alt+F9", &first);
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(Settled(main));
    // Puts the real function back however the test is left, a failed assertion included; threadOps
    // is shared by the whole process, so later tests would otherwise send through the replacement.
    struct Restore {
        ~Restore() { threadOps.sendMessageTimeout = SendMessageTimeoutW; }
    } restore;
    threadOps.sendMessageTimeout = FailingSend;
    struct Case {
        const char* what;
        DWORD error;
        const wchar_t* arguments;
        bool box;
        int code;
    };
    const Case cases[] = {
        {"new options, kept for access", ERROR_ACCESS_DENIED, L"--hotkey Ctrl+Alt+F10", true, 1},
        {"--stop, kept for access", ERROR_ACCESS_DENIED, L"--stop", true, 1},
        // Any other failure ends as a refused hand-off does, without a word.
        {"not answered in time", ERROR_TIMEOUT, L"--hotkey Ctrl+Alt+F10", false, 1},
        // Last, as it changes the instance: the start made here reaches it when let through.
        {"let through", 0, L"--hotkey Ctrl+Alt+F10", false, 0},
    };
    const DWORD self = GetCurrentProcessId();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sendError = c.error;
        sends.store(0);
        InProcessStart start;
        start.line = std::wstring(L"Mureta.exe ") + c.arguments;
        HANDLE thread = CreateThread(nullptr, 0, AnswerOnItsThread, &start, 0, nullptr);
        ASSERT_NE(thread, nullptr);
        if (c.box) {
            // Looked for under this process's own id, as the start runs here and not in a new
            // process.
            HWND box = mt::WaitTopWindow(self, L"#32770");
            EXPECT_NE(box, nullptr) << "no box";
            if (box) {
                const std::wstring text = BoxText(box);
                EXPECT_TRUE(Contains(text, L"正在运行的 Mureta 以管理员身份运行")) << mt::Narrow(text);
                EXPECT_TRUE(Contains(text, L"请以管理员身份运行此命令")) << mt::Narrow(text);
                CloseBox(box);
            }
        }
        // Without a box the start ends by itself; a box would hold it.
        const DWORD waited = WaitForSingleObject(thread, 10000);
        if (waited != WAIT_OBJECT_0) {
            // A box that no case expected may be what holds the thread: closing it lets the thread
            // finish with the data on this stack. The first wait's result is kept, so the test
            // still fails below.
            if (HWND box = FindBox(self)) CloseBox(box);
            WaitForSingleObject(thread, 10000);
        }
        CloseHandle(thread);
        ASSERT_EQ(waited, WAIT_OBJECT_0) << "the start did not end";
        EXPECT_TRUE(start.ends);
        EXPECT_EQ(start.code, c.code);
        EXPECT_EQ(sends.load(), 1) << "sent once, not again";
    }
    ASSERT_TRUE(Settled(main));
    EXPECT_TRUE(HeldElsewhere(MOD_CONTROL | MOD_ALT, VK_F10));
    EXPECT_FALSE(HeldElsewhere(MOD_CONTROL | MOD_ALT, VK_F9));
    EXPECT_EQ(mt::WaitExit(*first, 0), STILL_ACTIVE);
}

}  // namespace
