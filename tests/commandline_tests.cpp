// The command-line parse: the split against the system's own CommandLineToArgvW on the same
// strings, the options, their value forms and every refusal, and the hand-off payload check.
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/commandline.h"

namespace {

std::string Show(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) {
        if (c >= 0x20 && c < 0x7F) out += static_cast<char>(c);
        else out += "\\u" + std::to_string(static_cast<unsigned>(c));
    }
    return out;
}

// The reference for MatchesTheSystemSplit. A failed call gives an empty list, which then fails the
// comparison with a split that found at least one argument.
std::vector<std::wstring> SystemSplit(const wchar_t* line) {
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(line, &count);
    std::vector<std::wstring> arguments;
    if (!argv) return arguments;
    for (int i = 0; i < count; ++i) arguments.emplace_back(argv[i]);
    // CommandLineToArgvW returns the pointers and the strings in one block, so one LocalFree
    // releases both. It must come after the loop above has copied the strings out.
    LocalFree(argv);
    return arguments;
}

// The brackets keep the borders between arguments and make empty ones count: the line m "" gives
// [m][], while m alone gives [m]. Joined with blanks, "a b" and a b would look alike.
std::string ShowAll(const std::vector<std::wstring>& arguments) {
    std::string out;
    for (const std::wstring& argument : arguments) out += "[" + Show(argument) + "]";
    return out;
}

// Lines whose splitting has rules: quotes, backslashes before quotes, doubled and tripled quotes,
// blanks, the program's name with and without quotes.
const wchar_t* const kSplitLines[] = {
    L"Mureta.exe",
    L"Mureta.exe ",
    L"Mureta.exe\t--monitor",
    L"\"C:\\Program Files\\Mureta.exe\" --title \"Dark Souls\"",
    L"\"C:\\a b\\Mureta.exe\"--title x",
    L"\"unterminated name",
    L"C:\\a\\\"b\\Mureta.exe x",
    L" leading blank",
    L"m a b   c\t\td",
    L"m \"a b\" c",
    L"m a\"b c\"d e",
    L"m \"\"",
    L"m \"\" \"\"",
    L"m \"\"\"\"",
    L"m \"\"\"\"\"\"",
    L"m \"a\"\"b\"",
    L"m \"a\"\"\"b\"",
    L"m a\"\"b",
    L"m a\"\"\"b",
    L"m \\\"a",
    L"m \\\\\"a b\"",
    L"m \\\\\\\"a",
    L"m \\\\\\\\\"a b\" c",
    L"m a\\b\\\\c",
    L"m a\\\\ b",
    L"m \"a\\\\\" b",
    L"m \"a\\\" b\"",
    L"m \"unterminated arg",
    L"m \"tab\tinside\"",
    L"m --title=\"Dark Souls\" --hotkey Ctrl+Alt+L",
    L"m \"--title=a \\\"quoted\\\" name\"",
    L"m 中文 \"黑暗 之魂\"",
    L"m \"\"\"a b\"\"\" c",
    L"m a\"  \"b",
    L"m \\",
    L"m \\\\",
    L"m x \"",
};

// No expected result is written down: the system's answer is worked out for each line at run time,
// so a new rule is covered by adding a line to kSplitLines. EXPECT rather than ASSERT lets one run
// report every line that differs.
TEST(CommandLineSplit, MatchesTheSystemSplit) {
    for (const wchar_t* line : kSplitLines) {
        EXPECT_EQ(ShowAll(SplitCommandLine(line)), ShowAll(SystemSplit(line))) << "line: " << Show(line);
    }
}

// Kept out of kSplitLines because here the two splits differ on purpose.
TEST(CommandLineSplit, EmptyLineHasNoArguments) {
    // The system gives the program's path for an empty line; the parse has nothing to read there.
    EXPECT_TRUE(SplitCommandLine(L"").empty());
    // Empty and refused are separate answers: a line without even a program's name is empty and
    // still ok.
    EXPECT_TRUE(ParseCommandLine(L"").empty);
    EXPECT_TRUE(ParseCommandLine(L"").ok);
}

// One accepted line and the options it must give. The rows of kAccepted fill it by position, so a
// field added or moved here means changing each row; two neighbours of the same type could be
// swapped without a word from the compiler.
struct Expected {
    const wchar_t* line;
    const wchar_t* title;
    const wchar_t* program;
    // A mask of the kMod bits, 0 for a key without modifiers. With Ctrl, Alt, Shift and Win
    // together it is 0xF.
    uint32_t modifiers;
    // A Windows virtual-key code, 0 when the line has no hotkey. Letters and digits are their own
    // upper-case characters; the function keys count up from 0x70, so F12 is 0x70 + 11 = 0x7B and
    // F24 is 0x70 + 23 = 0x87.
    uint32_t key;
    // Also a key code with 0 for none, but here Alt, Ctrl or Shift can be the key itself, where in
    // a hotkey they go into the mask.
    uint32_t freeKey;
    bool monitor;
    // Three states, as for fullscreen below: kUseSaved when the line says nothing, 1 for the
    // option, 0 for its --no- form. That is why it is an int and not a bool.
    int borderless;
    int fullscreen;
    bool stop;
    bool exit;
    // When this is set the other fields hold their defaults, even those read before it: --title x
    // /? gives an empty title.
    bool help;
};

// A one-letter name so that the rows below stay narrow; it stands for "not said on the line".
constexpr int S = kUseSaved;
constexpr uint32_t kCtrlAlt = kModControl | kModAlt;

// The rows also fix how a value is found. The first equals sign ends the option's name, so
// --TITLE=a=b gives a=b. A value of its own may start with one dash (--title -x), while one that
// starts with two has to be joined with an equals sign (--title=--x); apart from the option it is
// refused, as RefusedLinesNameTheArgument shows.
const Expected kAccepted[] = {
    {L"m --title \"Dark Souls\"", L"Dark Souls", L"", 0, 0, 0, false, S, S, false, false, false},
    {L"m \"--title=Dark Souls\"", L"Dark Souls", L"", 0, 0, 0, false, S, S, false, false, false},
    {L"m --title=\"Dark Souls\"", L"Dark Souls", L"", 0, 0, 0, false, S, S, false, false, false},
    {L"m --TITLE=a=b", L"a=b", L"", 0, 0, 0, false, S, S, false, false, false},
    {L"m --title=--x", L"--x", L"", 0, 0, 0, false, S, S, false, false, false},
    {L"m --title -x", L"-x", L"", 0, 0, 0, false, S, S, false, false, false},
    {L"m --title 黑暗之魂", L"黑暗之魂", L"", 0, 0, 0, false, S, S, false, false, false},
    {L"m --program game.exe --Title Boss", L"Boss", L"game.exe", 0, 0, 0, false, S, S, false, false, false},
    {L"m --program \"C:\\Games\\game.exe\"", L"", L"C:\\Games\\game.exe", 0, 0, 0, false, S, S, false, false, false},
    {L"m --hotkey Ctrl+Alt+L", L"", L"", kCtrlAlt, 'L', 0, false, S, S, false, false, false},
    {L"m --hotkey=shift+f12", L"", L"", kModShift, 0x7B, 0, false, S, S, false, false, false},
    {L"m --hotkey ScrollLock", L"", L"", 0, 0x91, 0, false, S, S, false, false, false},
    {L"m --hotkey Win+Alt+Shift+Ctrl+0", L"", L"", 0xF, '0', 0, false, S, S, false, false, false},
    {L"m --hotkey F1", L"", L"", 0, 0x70, 0, false, S, S, false, false, false},
    {L"m --hotkey F24", L"", L"", 0, 0x87, 0, false, S, S, false, false, false},
    {L"m --hotkey ctrl+z", L"", L"", kModControl, 'Z', 0, false, S, S, false, false, false},
    // Both ends of the letters fold, in either case.
    {L"m --hotkey Ctrl+Z", L"", L"", kModControl, 'Z', 0, false, S, S, false, false, false},
    {L"m --hotkey Ctrl+A", L"", L"", kModControl, 'A', 0, false, S, S, false, false, false},
    {L"m --hotkey ctrl+a", L"", L"", kModControl, 'A', 0, false, S, S, false, false, false},
    {L"m --hotkey PAUSE", L"", L"", 0, 0x13, 0, false, S, S, false, false, false},
    {L"m --hotkey Alt+Insert", L"", L"", kModAlt, 0x2D, 0, false, S, S, false, false, false},
    {L"m --hotkey Alt+Delete", L"", L"", kModAlt, 0x2E, 0, false, S, S, false, false, false},
    {L"m --hotkey Alt+Home", L"", L"", kModAlt, 0x24, 0, false, S, S, false, false, false},
    {L"m --hotkey Alt+End", L"", L"", kModAlt, 0x23, 0, false, S, S, false, false, false},
    {L"m --hotkey Alt+PageUp", L"", L"", kModAlt, 0x21, 0, false, S, S, false, false, false},
    {L"m --hotkey Alt+pagedown", L"", L"", kModAlt, 0x22, 0, false, S, S, false, false, false},
    {L"m --hotkey Ctrl+Space", L"", L"", kModControl, 0x20, 0, false, S, S, false, false, false},
    {L"m --hotkey Ctrl+Tab", L"", L"", kModControl, 0x09, 0, false, S, S, false, false, false},
    {L"m --hotkey Ctrl+Backspace", L"", L"", kModControl, 0x08, 0, false, S, S, false, false, false},
    {L"m --free-key Alt", L"", L"", 0, 0, kKeyAlt, false, S, S, false, false, false},
    {L"m --free-key=ctrl", L"", L"", 0, 0, kKeyControl, false, S, S, false, false, false},
    {L"m --free-key Shift", L"", L"", 0, 0, kKeyShift, false, S, S, false, false, false},
    {L"m --free-key f5", L"", L"", 0, 0, 0x74, false, S, S, false, false, false},
    {L"m --free-key q", L"", L"", 0, 0, 'Q', false, S, S, false, false, false},
    {L"m --free-key Z", L"", L"", 0, 0, 'Z', false, S, S, false, false, false},
    {L"m --free-key z", L"", L"", 0, 0, 'Z', false, S, S, false, false, false},
    {L"m --free-key A", L"", L"", 0, 0, 'A', false, S, S, false, false, false},
    {L"m --monitor --title x", L"x", L"", 0, 0, 0, true, S, S, false, false, false},
    {L"m --borderless --no-fullscreen", L"", L"", 0, 0, 0, false, 1, 0, false, false, false},
    {L"m --No-Borderless --FULLSCREEN", L"", L"", 0, 0, 0, false, 0, 1, false, false, false},
    {L"m --stop", L"", L"", 0, 0, 0, false, S, S, true, false, false},
    {L"m --EXIT", L"", L"", 0, 0, 0, false, S, S, false, true, false},
    {L"m --help", L"", L"", 0, 0, 0, false, S, S, false, false, true},
    {L"m -H", L"", L"", 0, 0, 0, false, S, S, false, false, true},
    {L"m /?", L"", L"", 0, 0, 0, false, S, S, false, false, true},
    // Help is answered as soon as it is read, whatever follows.
    {L"m --title x /? --bogus", L"", L"", 0, 0, 0, false, S, S, false, false, true},
    {L"m --title x --hotkey Ctrl+F9 --free-key Alt --monitor --borderless --fullscreen", L"x", L"", kModControl, 0x78,
     kKeyAlt, true, 1, 1, false, false, false},
};

// The fields for saved rules and the tray are not compared here; SavedRuleOptions below covers
// them.
TEST(CommandLineParse, AcceptedLines) {
    for (const Expected& e : kAccepted) {
        SCOPED_TRACE("line: " + Show(e.line));
        CommandLineParse parse = ParseCommandLine(e.line);
        // An ASSERT, because the options of a refused line say nothing worth comparing. It leaves
        // the whole test, so the rows after the refused one are not run.
        ASSERT_TRUE(parse.ok) << "refused at " << Show(parse.badArgument);
        EXPECT_FALSE(parse.empty);
        const CommandLineOptions& o = parse.options;
        EXPECT_EQ(Show(o.title), Show(e.title));
        EXPECT_EQ(Show(o.program), Show(e.program));
        EXPECT_EQ(o.hotkeyModifiers, e.modifiers);
        EXPECT_EQ(o.hotkeyKey, e.key);
        EXPECT_EQ(o.freeKey, e.freeKey);
        EXPECT_EQ(o.monitor, e.monitor);
        EXPECT_EQ(o.borderless, e.borderless);
        EXPECT_EQ(o.fullscreen, e.fullscreen);
        EXPECT_EQ(o.stop, e.stop);
        EXPECT_EQ(o.exit, e.exit);
        EXPECT_EQ(o.help, e.help);
    }
}

// The modifiers and the key are folded to codes, but the text stays as typed, case included, and
// without the option's name.
TEST(CommandLineParse, HotkeyKeepsTheCombinationAsGiven) {
    CommandLineParse parse = ParseCommandLine(L"m --hotkey=ctrl+ALT+l");
    ASSERT_TRUE(parse.ok);
    EXPECT_EQ(Show(parse.options.hotkeyText), "ctrl+ALT+l");
}

// What the target page names as the way out: the combination read back in one spelling, whatever
// the spelling given.
TEST(CommandLineParse, HotkeyIsNamedInOneSpelling) {
    // Each line goes through the parse and back through ComboText. The order of the names is fixed
    // as Ctrl, Alt, Shift, Win and then the key: ctrl+shift+alt+win+pause comes back as
    // Ctrl+Alt+Shift+Win+Pause, and L+Alt+Ctrl shows that the key need not be given last.
    const struct {
        const wchar_t* line;
        const wchar_t* named;
    } cases[] = {
        {L"m --hotkey ctrl+alt+l", L"Ctrl+Alt+L"},  {L"m --hotkey L+Alt+Ctrl", L"Ctrl+Alt+L"},
        {L"m --hotkey shift+win+f12", L"Shift+Win+F12"}, {L"m --hotkey Ctrl+pageup", L"Ctrl+PageUp"},
        {L"m --hotkey Alt+7", L"Alt+7"},           {L"m --hotkey F24", L"F24"},
        {L"m --hotkey ctrl+shift+alt+win+pause", L"Ctrl+Alt+Shift+Win+Pause"},
    };
    for (const auto& c : cases) {
        const CommandLineParse parse = ParseCommandLine(c.line);
        ASSERT_TRUE(parse.ok) << Show(c.line);
        EXPECT_EQ(Show(ComboText(parse.options.hotkeyModifiers, parse.options.hotkeyKey)), Show(c.named)) << Show(c.line);
    }
}

TEST(CommandLineParse, NoArgumentsIsEmpty) {
    // Blanks after the name make no argument, and a blank inside the quoted name does not end it.
    for (const wchar_t* line : {L"Mureta.exe", L"\"C:\\x y\\Mureta.exe\"", L"Mureta.exe   \t "}) {
        CommandLineParse parse = ParseCommandLine(line);
        EXPECT_TRUE(parse.ok) << Show(line);
        EXPECT_TRUE(parse.empty) << Show(line);
    }
    // A quoted empty argument is still an argument, so this line is not empty. The parse goes on
    // to refuse it as an unknown option, which the table of refusals below checks.
    EXPECT_FALSE(ParseCommandLine(L"Mureta.exe \"\"").empty);
}

// One refused line with its reason and the text the refusal must point at. The struct holds plain
// pointers and owns nothing, so strings built at run time must outlive the rows that use them.
struct Refused {
    const wchar_t* line;
    Refusal refusal;
    // Which part is named depends on the reason. A fault in the option names the argument as
    // given, such as --title= or --bogus=1; a fault in the value names the value alone, such as
    // Ctrl+Q+W for --hotkey Ctrl+Q+W.
    const wchar_t* named;
};

// Shared by the two tables of refusals. It holds EXPECTs only, so one wrong row does not hide the
// rows after it, and the trace tells which line failed.
void ExpectRefused(const Refused& c) {
    SCOPED_TRACE("line: " + Show(c.line));
    const CommandLineParse parse = ParseCommandLine(c.line);
    EXPECT_FALSE(parse.ok);
    // Compared as numbers, so that a failure prints the two values.
    EXPECT_EQ(static_cast<int>(parse.refusal), static_cast<int>(c.refusal));
    EXPECT_EQ(Show(parse.badArgument), Show(c.named));
}

// One character over the limit, and below it a text of exactly the limit. The parentheses matter:
// braces would choose the list constructor and make a string of two characters.
const std::wstring kLongText(kMaxRuleText + 1, L'x');
const std::wstring kLongestText(kMaxRuleText, L'x');

TEST(CommandLineParse, RefusedLinesNameTheArgument) {
    // Some rows sit next to a line that is accepted. An empty part between or after plus signs
    // counts as an unknown key and is not skipped. --borderless and --no-borderless set the same
    // thing, so the second is a repeat. For --stop and --exit the argument that comes second is
    // named, whichever of the two it is: --stop --title x names --title, --title x --exit names
    // --exit.
    const Refused cases[] = {
        {L"m --bogus", Refusal::UnknownOption, L"--bogus"},
        {L"m title", Refusal::UnknownOption, L"title"},
        {L"m -title x", Refusal::UnknownOption, L"-title"},
        {L"m --monitor extra", Refusal::UnknownOption, L"extra"},
        {L"m \"\"", Refusal::UnknownOption, L""},
        {L"m --bogus=1", Refusal::UnknownOption, L"--bogus=1"},
        {L"m --title", Refusal::MissingValue, L"--title"},
        {L"m --title --monitor", Refusal::MissingValue, L"--title"},
        {L"m --hotkey", Refusal::MissingValue, L"--hotkey"},
        {L"m --free-key", Refusal::MissingValue, L"--free-key"},
        {L"m --program \"\"", Refusal::EmptyValue, L"--program"},
        {L"m --title=", Refusal::EmptyValue, L"--title="},
        {L"m \"--hotkey=\"", Refusal::EmptyValue, L"--hotkey="},
        {L"m --monitor=1", Refusal::TakesNoValue, L"--monitor=1"},
        {L"m --stop=", Refusal::TakesNoValue, L"--stop="},
        {L"m --hotkey Ctrl+Q+W", Refusal::TwoKeys, L"Ctrl+Q+W"},
        {L"m --hotkey F1+F2", Refusal::TwoKeys, L"F1+F2"},
        {L"m --hotkey Ctrl+Alt", Refusal::NoKey, L"Ctrl+Alt"},
        {L"m --hotkey Ctrl+Ctrl+L", Refusal::Repeated, L"Ctrl+Ctrl+L"},
        {L"m --hotkey Ctrl+Esc", Refusal::UnknownKey, L"Ctrl+Esc"},
        {L"m --hotkey Ctrl++L", Refusal::UnknownKey, L"Ctrl++L"},
        {L"m --hotkey Ctrl+L+", Refusal::UnknownKey, L"Ctrl+L+"},
        {L"m --hotkey \"Ctrl + L\"", Refusal::UnknownKey, L"Ctrl + L"},
        {L"m --hotkey F25", Refusal::UnknownKey, L"F25"},
        {L"m --hotkey F0", Refusal::UnknownKey, L"F0"},
        {L"m --hotkey F01", Refusal::UnknownKey, L"F01"},
        {L"m --hotkey Ä", Refusal::UnknownKey, L"Ä"},
        // Just outside the letters, on either side of either case.
        {L"m --hotkey Ctrl+@", Refusal::UnknownKey, L"Ctrl+@"},
        {L"m --hotkey Ctrl+[", Refusal::UnknownKey, L"Ctrl+["},
        {L"m --hotkey Ctrl+`", Refusal::UnknownKey, L"Ctrl+`"},
        {L"m --free-key {", Refusal::UnknownKey, L"{"},
        {L"m --free-key Win", Refusal::UnknownKey, L"Win"},
        {L"m --free-key Ctrl+A", Refusal::UnknownKey, L"Ctrl+A"},
        {L"m --title a --title b", Refusal::Repeated, L"--title"},
        {L"m --hotkey A --hotkey=B", Refusal::Repeated, L"--hotkey=B"},
        {L"m --free-key A --free-key B", Refusal::Repeated, L"--free-key"},
        {L"m --monitor --monitor", Refusal::Repeated, L"--monitor"},
        {L"m --borderless --no-borderless", Refusal::Repeated, L"--no-borderless"},
        {L"m --fullscreen --fullscreen", Refusal::Repeated, L"--fullscreen"},
        {L"m --stop --title x", Refusal::NotAlone, L"--title"},
        {L"m --title x --exit", Refusal::NotAlone, L"--exit"},
        {L"m --stop --exit", Refusal::NotAlone, L"--exit"},
        // A bad argument before a request for help is still refused.
        {L"m --bogus --help", Refusal::UnknownOption, L"--bogus"},
    };
    for (const Refused& c : cases) ExpectRefused(c);
}

TEST(CommandLineParse, SavedRuleOptions) {
    // The options that Expected leaves out, again filled by position.
    struct Case {
        const wchar_t* line;
        bool fills;
        bool tray;
        bool save;
        bool forget;
        // Saving and forgetting share ruleName; the two flags before it tell which one the name is
        // for. It is empty when neither is given.
        const wchar_t* name;
        // The answer of OnlyTray, which is true for a bare --tray and false as soon as a title
        // stands beside it.
        bool onlyTray;
    };
    const Case cases[] = {
        {L"m --fills-monitor", true, false, false, false, L"", false},
        {L"m --program game --FILLS-MONITOR", true, false, false, false, L"", false},
        {L"m --tray", false, true, false, false, L"", true},
        {L"m --tray --title x", false, true, false, false, L"", false},
        {L"m --save \"Elden Ring\" --program eldenring --borderless", false, false, true, false, L"Elden Ring", false},
        {L"m --title x --monitor --no-fullscreen --save=游戏", false, false, true, false, L"游戏", false},
        {L"m --save any --fills-monitor --tray", true, true, true, false, L"any", false},
        {L"m --forget \"Elden Ring\"", false, false, false, true, L"Elden Ring", false},
        {L"m --Forget=x", false, false, false, true, L"x", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("line: " + Show(c.line));
        const CommandLineParse parse = ParseCommandLine(c.line);
        ASSERT_TRUE(parse.ok) << "refused at " << Show(parse.badArgument);
        const CommandLineOptions& o = parse.options;
        EXPECT_EQ(o.fillsMonitor, c.fills);
        EXPECT_EQ(o.tray, c.tray);
        EXPECT_EQ(o.save, c.save);
        EXPECT_EQ(o.forget, c.forget);
        EXPECT_EQ(Show(o.ruleName), Show(c.name));
        EXPECT_EQ(OnlyTray(o), c.onlyTray);
    }
    // A name of 100 characters is the longest accepted. The title is there because a save without
    // a rule is refused for that reason instead.
    const std::wstring longest = L"m --save " + std::wstring(100, L'n') + L" --title x";
    EXPECT_TRUE(ParseCommandLine(longest.c_str()).ok);

    // Both strings are named variables because the table below keeps their c_str() pointers; as
    // temporaries they would be gone before the loop reads them.
    const std::wstring tooLong = std::wstring(101, L'n');
    const std::wstring tooLongLine = L"m --save " + tooLong + L" --title x";
    // --monitor does not count as a rule to save, while --fills-monitor does, as an accepted row
    // above shows. A hotkey or free key beside --save is named itself, even when it comes first. A
    // second --forget is refused as NotWithForget, but a second --save as Repeated. BadName and
    // NotWritable name the value and not the option.
    const Refused refused[] = {
        {L"m --save x", Refusal::SaveNeedsRule, L"--save"},
        {L"m --save=x --monitor --borderless", Refusal::SaveNeedsRule, L"--save=x"},
        {L"m --save x --title a --hotkey Ctrl+K", Refusal::NotWithSave, L"--hotkey"},
        {L"m --free-key Alt --save x --title a", Refusal::NotWithSave, L"--free-key"},
        {L"m --save x --title a --stop", Refusal::NotAlone, L"--stop"},
        {L"m --exit --save x", Refusal::NotAlone, L"--save"},
        {L"m --save x --title a --forget x", Refusal::NotWithForget, L"--forget"},
        {L"m --forget x --title a", Refusal::NotWithForget, L"--title"},
        {L"m --tray --forget x", Refusal::NotWithForget, L"--forget"},
        {L"m --forget x --forget y", Refusal::NotWithForget, L"--forget"},
        {L"m --save \"a]b\" --title a", Refusal::BadName, L"a]b"},
        {L"m --save [x] --title a", Refusal::BadName, L"[x]"},
        {L"m --forget \"  \"", Refusal::BadName, L"  "},
        {tooLongLine.c_str(), Refusal::BadName, tooLong.c_str()},
        {L"m --save x \"--title=a\nb\"", Refusal::NotWritable, L"a\nb"},
        {L"m --save", Refusal::MissingValue, L"--save"},
        {L"m --forget=", Refusal::EmptyValue, L"--forget="},
        {L"m --tray --tray", Refusal::Repeated, L"--tray"},
        {L"m --fills-monitor=yes", Refusal::TakesNoValue, L"--fills-monitor=yes"},
        {L"m --save a --save b --title x", Refusal::Repeated, L"--save"},
    };
    for (const Refused& c : refused) ExpectRefused(c);
}

// Covers the limit from both sides and both ways to give a value: the longest text follows the
// option after a blank, the one that is too long is joined with an equals sign.
TEST(CommandLineParse, RuleTextsUpToTheLimit) {
    for (const wchar_t* option : {L"--title", L"--program"}) {
        std::wstring longest = std::wstring(L"m ") + option + L" " + kLongestText;
        CommandLineParse parse = ParseCommandLine(longest.c_str());
        EXPECT_TRUE(parse.ok) << Show(option);

        std::wstring tooLong = std::wstring(L"m ") + option + L"=" + kLongText;
        parse = ParseCommandLine(tooLong.c_str());
        EXPECT_FALSE(parse.ok) << Show(option);
        EXPECT_EQ(parse.refusal, Refusal::TooLong);
        // The value alone, without the option and the equals sign in front of it.
        EXPECT_EQ(parse.badArgument, kLongText);
    }
}

// The bytes of a payload as ReadHandOffPayload expects them: UTF-16 with the low byte first, so 黑
// (0x9ED1) becomes D1 9E. Without the terminator it makes one of the refused cases.
std::vector<unsigned char> Payload(const std::wstring& text, bool terminated = true) {
    std::vector<unsigned char> bytes;
    for (wchar_t c : text) {
        bytes.push_back(static_cast<unsigned char>(c & 0xFF));
        // The rest of the unit fits in one byte because wchar_t has 16 bits on Windows.
        bytes.push_back(static_cast<unsigned char>(c >> 8));
    }
    // The terminator is a whole unit, so two bytes.
    if (terminated) bytes.insert(bytes.end(), {0, 0});
    return bytes;
}

TEST(HandOffPayload, TakesExactlyOneTerminatedLine) {
    std::wstring line;
    std::vector<unsigned char> good = Payload(L"Mureta.exe --title 黑暗");
    ASSERT_TRUE(ReadHandOffPayload(good.data(), good.size(), &line));
    EXPECT_EQ(Show(line), Show(L"Mureta.exe --title 黑暗"));

    // Two zero bytes are a whole payload with an empty line, unlike the size of 0 further down,
    // which is refused.
    std::vector<unsigned char> onlyZero = Payload(L"");
    EXPECT_TRUE(ReadHandOffPayload(onlyZero.data(), onlyZero.size(), &line));
    EXPECT_TRUE(line.empty());

    // One unit is left for the terminator, so the payload with its zero just fills the limit.
    std::vector<unsigned char> largest = Payload(std::wstring(kMaxHandOffBytes / 2 - 1, L'a'));
    EXPECT_TRUE(ReadHandOffPayload(largest.data(), largest.size(), &line));

    // Set after the accepted payloads, since those write to the line. The refusals from here on
    // must leave it alone, which the last check of the test confirms for them together.
    line = L"unchanged";
    std::vector<unsigned char> unterminated = Payload(L"Mureta.exe --stop", false);
    EXPECT_FALSE(ReadHandOffPayload(unterminated.data(), unterminated.size(), &line));
    // One byte too many: the payload still ends in zeros, but its length is no longer a whole
    // number of units.
    std::vector<unsigned char> odd = good;
    odd.push_back(0);
    EXPECT_FALSE(ReadHandOffPayload(odd.data(), odd.size(), &line));
    // One byte short, so half of the terminator is missing.
    std::vector<unsigned char> cut = good;
    cut.pop_back();
    EXPECT_FALSE(ReadHandOffPayload(cut.data(), cut.size(), &line));
    // The length has to be given, because the constructor without it stops at the first zero: 17
    // characters, the zero and 6 more make 24. A zero inside the text must not pass for the end of
    // the line, nor carry a second text behind it.
    std::vector<unsigned char> inner = Payload(std::wstring(L"Mureta.exe --stop\0--exit", 24));
    EXPECT_FALSE(ReadHandOffPayload(inner.data(), inner.size(), &line));
    // One character more than the largest payload above, which puts the terminator past the limit.
    std::vector<unsigned char> tooLarge = Payload(std::wstring(kMaxHandOffBytes / 2, L'a'));
    EXPECT_FALSE(ReadHandOffPayload(tooLarge.data(), tooLarge.size(), &line));
    // The pointer is good here and on the next line, so it is the size that decides: nothing at
    // all, then half a unit.
    EXPECT_FALSE(ReadHandOffPayload(good.data(), 0, &line));
    EXPECT_FALSE(ReadHandOffPayload(good.data(), 1, &line));
    EXPECT_FALSE(ReadHandOffPayload(nullptr, good.size(), &line));
    EXPECT_EQ(Show(line), "unchanged");
}

}  // namespace
