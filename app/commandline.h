// The command line: the options that set a rule, a hotkey, a free key and the overrides for the
// locks they start. The process's own command line and one handed over by another process are
// judged by the same parse. The C++ library alone, so that it also builds natively (a fuzzer
// drives it there).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Hotkey modifiers and virtual-key codes as the system numbers them.
constexpr uint32_t kModAlt = 0x1;
constexpr uint32_t kModControl = 0x2;
constexpr uint32_t kModShift = 0x4;
constexpr uint32_t kModWin = 0x8;
constexpr uint32_t kKeyShift = 0x10;
constexpr uint32_t kKeyControl = 0x11;
constexpr uint32_t kKeyAlt = 0x12;

// The longest --title or --program value, in UTF-16 units.
constexpr size_t kMaxRuleText = 1024;
// The largest hand-off payload: the longest command line the system passes (32767 units) and its
// terminating zero.
constexpr size_t kMaxHandOffBytes = 65536;

// A geometry option as the command line leaves it: the saved setting, or forced off or on.
constexpr int kUseSaved = -1;

struct CommandLineOptions {
    bool help;
    bool stop;
    bool exit;
    std::wstring title;    // empty: no title rule
    std::wstring program;  // empty: no program rule
    uint32_t hotkeyModifiers;
    uint32_t hotkeyKey;       // 0: no hotkey
    std::wstring hotkeyText;  // the combination as given, for messages
    uint32_t freeKey;         // 0: no free key
    bool monitor;
    int borderless;  // kUseSaved, 0 or 1
    int fullscreen;  // kUseSaved, 0 or 1
    bool fillsMonitor;  // the rule asks for a window that fills its monitor
    bool tray;          // start hidden in the notification area
    bool save;          // write the rule into the rules file under ruleName, start nothing
    bool forget;        // remove the rule ruleName from the rules file
    std::wstring ruleName;
};

// Whether the options are --tray and nothing else: a running Mureta is then left as it is.
bool OnlyTray(const CommandLineOptions& options);

enum class Refusal {
    None,
    UnknownOption,   // not an option of this program
    MissingValue,    // the option's value is missing
    EmptyValue,      // the value is empty
    TakesNoValue,    // a switch written with "="
    UnknownKey,      // a key name that is not in the table
    TwoKeys,         // a combination with two main keys
    NoKey,           // a combination of modifiers only
    TooLong,         // a --title or --program value over the limit
    Repeated,        // an option given twice, or its opposite given too
    NotAlone,        // --stop or --exit with other options
    BadName,         // a rule name that is empty, over 100 units or holds [, ] or a line break
    SaveNeedsRule,   // --save without --title, --program or --fills-monitor
    NotWithSave,     // --save with an option that is no part of a rule
    NotWithForget,   // --forget with other options
    NotWritable,     // a --save value with a line break, which the file cannot hold
};

struct CommandLineParse {
    bool ok;
    bool empty;  // no argument after the program's name
    CommandLineOptions options;
    Refusal refusal;
    std::wstring badArgument;  // the option, or the bad value, as given
};

// The arguments of a command line by the system's rules (CommandLineToArgvW): the program's name
// first, then each argument. An empty line gives no arguments at all.
std::vector<std::wstring> SplitCommandLine(const wchar_t* line);

// The options of a whole command line (the program's name first); stops at the first bad
// argument or at a request for help.
CommandLineParse ParseCommandLine(const wchar_t* line);
// A hotkey's combination as the user reads it, "Ctrl+Alt+L": modifiers in that order, then the key.
std::wstring ComboText(uint32_t modifiers, uint32_t key);

// A hand-off payload: UTF-16 units, little-endian, ending in the one zero unit. The command line
// it holds, or false for a payload of the wrong size or without its terminating zero.
bool ReadHandOffPayload(const unsigned char* bytes, size_t size, std::wstring* line);
