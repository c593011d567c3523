/*
 * Turns a raw command line into a checked set of options, or into one refusal with the text to
 * blame. The line is first cut into arguments, then each argument after the program's name is
 * looked up in a constant table, given its value and stored; the first fault ends the parse. Rules
 * that depend on the whole line, such as what may stand beside --save, are judged after the loop.
 * A payload from another process is first decoded to a line, which its receiver then puts through
 * the same parse. Nothing is kept between calls, and the key table also serves the way back, from
 * a key code to its name.
 */
#include "commandline.h"

#include <algorithm>
#include <iterator>

#include "../rules/rulesfile.h"

namespace {

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

wchar_t FoldAscii(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

// Option and key names ignore case; they are ASCII, so only ASCII letters fold.
bool SameName(const std::wstring& given, const wchar_t* name) {
    size_t i = 0;
    for (; i < given.size() && name[i]; ++i) {
        if (FoldAscii(given[i]) != FoldAscii(name[i])) return false;
    }
    // Both must have ended: "Ctr" agrees with "Ctrl" as far as it goes, but name[3] is still a
    // letter, so they differ.
    return i == given.size() && !name[i];
}

struct KeyName {
    const wchar_t* name;
    uint32_t key;
};

// Read in both directions, by name in MainKey and by code in ComboText, so a key added here can be
// both given and shown.
const KeyName kKeyNames[] = {
    {L"Pause", 0x13},    {L"ScrollLock", 0x91}, {L"Insert", 0x2D},   {L"Delete", 0x2E}, {L"Home", 0x24},
    {L"End", 0x23},      {L"PageUp", 0x21},     {L"PageDown", 0x22}, {L"Space", 0x20},  {L"Tab", 0x09},
    {L"Backspace", 0x08},
};

// A main key: a letter, a digit, F1 to F24 or a named key; 0 when it is none.
uint32_t MainKey(const std::wstring& name) {
    if (name.size() == 1) {
        wchar_t c = FoldAscii(name[0]);
        // The system numbers letter keys by their capital, so "l" and "L" both give 0x4C.
        if (c >= L'a' && c <= L'z') return static_cast<uint32_t>(c - L'a' + 'A');
        if (c >= L'0' && c <= L'9') return static_cast<uint32_t>(c);
        return 0;
    }
    // An empty name gets here too; its name[0] is the terminating zero, so it matches nothing and
    // ends as 0. A lone "F" was already taken as the letter above, so name[1] exists inside this
    // branch.
    if ((name[0] == L'F' || name[0] == L'f') && name.size() <= 3) {
        // F1 to F24, without a leading zero.
        uint32_t n = 0;
        for (size_t i = 1; i < name.size(); ++i) {
            if (name[i] < L'0' || name[i] > L'9') return 0;
            n = n * 10 + static_cast<uint32_t>(name[i] - L'0');
        }
        // At most two digits were read, so n cannot overflow. "F05" is refused for its zero and
        // "F25" for its range; "F24" gives 0x70 + 23 = 0x87.
        if (name[1] == L'0' || n < 1 || n > 24) return 0;
        return 0x70 + n - 1;
    }
    const KeyName* found = std::find_if(std::begin(kKeyNames), std::end(kKeyNames),
                                        [&](const KeyName& key) { return SameName(name, key.name); });
    return found == std::end(kKeyNames) ? 0 : found->key;
}

uint32_t Modifier(const std::wstring& name) {
    if (SameName(name, L"Ctrl")) return kModControl;
    if (SameName(name, L"Alt")) return kModAlt;
    if (SameName(name, L"Shift")) return kModShift;
    if (SameName(name, L"Win")) return kModWin;
    return 0;
}

// "Ctrl+Alt+L": modifiers and exactly one main key, each once.
Refusal ParseCombo(const std::wstring& text, uint32_t* modifiers, uint32_t* key) {
    *modifiers = 0;
    *key = 0;
    size_t start = 0;
    // "Ctrl+Alt+L" gives the parts Ctrl, Alt and L, hence modifiers 0x2 | 0x1 = 0x3 and key 0x4C.
    // An empty part, as in "Ctrl++L" or after a trailing plus, is neither a modifier nor a key and
    // ends as UnknownKey. On a refusal the outputs may hold the parts read so far, so the caller
    // must drop them.
    for (;;) {
        size_t end = text.find(L'+', start);
        std::wstring part = text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
        if (uint32_t modifier = Modifier(part)) {
            if (*modifiers & modifier) return Refusal::Repeated;
            *modifiers |= modifier;
        } else if (uint32_t main = MainKey(part)) {
            if (*key) return Refusal::TwoKeys;
            *key = main;
        } else {
            return Refusal::UnknownKey;
        }
        if (end == std::wstring::npos) break;
        start = end + 1;
    }
    return *key ? Refusal::None : Refusal::NoKey;
}

// Here Ctrl, Alt and Shift stand for keys of their own, so they give virtual-key codes and not the
// kMod bits of a combination. Win has no entry and comes out as 0, an unknown key.
uint32_t FreeKey(const std::wstring& name) {
    if (SameName(name, L"Ctrl")) return kKeyControl;
    if (SameName(name, L"Alt")) return kKeyAlt;
    if (SameName(name, L"Shift")) return kKeyShift;
    return MainKey(name);
}

enum class Option {
    Title,
    Program,
    Hotkey,
    FreeKey,
    Monitor,
    Borderless,
    NoBorderless,
    Fullscreen,
    NoFullscreen,
    Stop,
    Exit,
    FillsMonitor,
    Tray,
    Save,
    Forget,
    Help,
    Unknown,
};

struct OptionName {
    const wchar_t* name;
    Option option;
    bool takesValue;
};

// takesValue decides whether "=" or the following argument is read as a value. "-h" and "/?" do
// not start with "--", so they are compared whole and are never split at "=".
const OptionName kOptions[] = {
    {L"--title", Option::Title, true},
    {L"--program", Option::Program, true},
    {L"--hotkey", Option::Hotkey, true},
    {L"--free-key", Option::FreeKey, true},
    {L"--monitor", Option::Monitor, false},
    {L"--borderless", Option::Borderless, false},
    {L"--no-borderless", Option::NoBorderless, false},
    {L"--fullscreen", Option::Fullscreen, false},
    {L"--no-fullscreen", Option::NoFullscreen, false},
    {L"--stop", Option::Stop, false},
    {L"--exit", Option::Exit, false},
    {L"--fills-monitor", Option::FillsMonitor, false},
    {L"--tray", Option::Tray, false},
    {L"--save", Option::Save, true},
    {L"--forget", Option::Forget, true},
    {L"--help", Option::Help, false},
    {L"-h", Option::Help, false},
    {L"/?", Option::Help, false},
};

const OptionName* FindOption(const std::wstring& name) {
    const OptionName* found = std::find_if(std::begin(kOptions), std::end(kOptions),
                                           [&](const OptionName& option) { return SameName(name, option.name); });
    return found == std::end(kOptions) ? nullptr : found;
}

// Zeroing is right for the other fields, but 0 in the two geometry fields means forced off, so
// they need kUseSaved to stand for not given.
CommandLineOptions NoOptions() {
    CommandLineOptions options = {};
    options.borderless = kUseSaved;
    options.fullscreen = kUseSaved;
    return options;
}

// Starts from a fresh parse, so options already read from a bad line are dropped and ok stays
// false; no caller can act on half a line.
CommandLineParse Refuse(Refusal refusal, const std::wstring& argument) {
    CommandLineParse parse = {};
    parse.options = NoOptions();
    parse.refusal = refusal;
    parse.badArgument = argument;
    return parse;
}

// Sets a geometry option once; its opposite counts as the same option given twice.
bool SetOnce(int* setting, int value) {
    // Both spellings share one field: after --borderless it holds 1, so a later --no-borderless no
    // longer finds kUseSaved and is refused.
    if (*setting != kUseSaved) return false;
    *setting = value;
    return true;
}

}  // namespace

std::vector<std::wstring> SplitCommandLine(const wchar_t* line) {
    std::vector<std::wstring> arguments;
    if (!*line) return arguments;
    const wchar_t* s = line;
    std::wstring current;
    // The program's name ends at the next quote when it starts with one, else at a blank, and
    // knows no escapes.
    if (*s == L'"') {
        for (++s; *s; ++s) {
            if (*s == L'"') {
                ++s;
                break;
            }
            current += *s;
        }
    } else {
        for (; *s && !IsBlank(*s); ++s) current += *s;
        if (*s) ++s;
    }
    // Pushed even when it is empty, as for a line that starts with a blank: index 0 must stay the
    // program's name, or the parse would skip the first option.
    arguments.push_back(current);
    while (IsBlank(*s)) ++s;
    if (!*s) return arguments;

    // The others: blanks outside quotes part them; 2n backslashes before a quote are n and the
    // quote opens or closes, 2n+1 are n and a quote; other backslashes are themselves; of three
    // quotes in a row inside a quoted part one is kept.
    current.clear();
    // 0 is outside a quoted part and 1 inside; 2 and 3 occur only while a run of quotes is
    // counted. The backslash count covers just the run directly before the current character.
    int quotes = 0;
    size_t backslashes = 0;
    while (*s) {
        if (IsBlank(*s) && quotes == 0) {
            arguments.push_back(current);
            current.clear();
            backslashes = 0;
            do {
                ++s;
            } while (IsBlank(*s));
            // Trailing blanks end the list here, without adding an empty argument.
            if (!*s) return arguments;
        } else if (*s == L'\\') {
            // Backslashes are stored as they come, because their meaning is known only at the next
            // character; a quote takes some of them back.
            current += *s++;
            ++backslashes;
        } else if (*s == L'"') {
            if (backslashes % 2 == 0) {
                // Two backslashes and a quote: one is removed, one stays, and the quote counts as
                // a delimiter.
                current.resize(current.size() - backslashes / 2);
                ++quotes;
            } else {
                // Three backslashes and a quote: 3 / 2 + 1 = 2 are removed, leaving one backslash
                // and a literal quote.
                current.resize(current.size() - backslashes / 2 - 1);
                current += L'"';
            }
            ++s;
            backslashes = 0;
            // In "a""b" the quote after a raises the count to 2 and the next to 3, so one quote is
            // kept and the quoted part is over: the argument is a"b.
            while (*s == L'"') {
                if (++quotes == 3) {
                    current += L'"';
                    quotes = 0;
                }
                ++s;
            }
            // Two quotes opened and closed a part, so blanks separate again.
            if (quotes == 2) quotes = 0;
        } else {
            current += *s++;
            backslashes = 0;
        }
    }
    // Reached also with a quote left open, and with an empty current for a final "", which
    // therefore arrives as an empty argument and not as a missing one.
    arguments.push_back(current);
    return arguments;
}

CommandLineParse ParseCommandLine(const wchar_t* line) {
    const std::vector<std::wstring> arguments = SplitCommandLine(line);
    CommandLineParse parse = {};
    parse.options = NoOptions();
    parse.empty = arguments.size() <= 1;
    CommandLineOptions& options = parse.options;
    int given = 0;
    bool stopOrExit = false;
    bool forget = false;
    // As given, for a refusal that comes only once the whole line is read.
    std::wstring saveArgument;
    std::wstring notWithSave;
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::wstring& argument = arguments[i];
        // "--name=value" names its value in the same argument; only options with a value may.
        const size_t equals = argument.rfind(L"--", 0) == 0 ? argument.find(L'=') : std::wstring::npos;
        // Without "=" the length is npos and the whole argument is the name. The first "="
        // divides, so "--title=a=b" has the value "a=b".
        const std::wstring name = argument.substr(0, equals);
        const OptionName* option = FindOption(name);
        if (!option) return Refuse(Refusal::UnknownOption, argument);
        if (!option->takesValue && equals != std::wstring::npos) return Refuse(Refusal::TakesNoValue, argument);
        std::wstring value;
        if (option->takesValue) {
            if (equals != std::wstring::npos) {
                value = argument.substr(equals + 1);
            } else {
                // The next argument, unless it is the next option: a forgotten value then is
                // not taken for one. "--title=--x" still gives such a value.
                if (i + 1 >= arguments.size() || arguments[i + 1].rfind(L"--", 0) == 0)
                    return Refuse(Refusal::MissingValue, argument);
                value = arguments[++i];
            }
            if (value.empty()) return Refuse(Refusal::EmptyValue, argument);
        }
        // Stands before the checks for options that must be alone, so "--stop --help" still gives
        // help. Options read before it are dropped and the rest of the line is not judged, but a
        // fault before it has already refused the line.
        if (option->option == Option::Help) {
            CommandLineParse help = {};
            help.ok = true;
            help.options = NoOptions();
            help.options.help = true;
            return help;
        }
        // Catches what follows --stop, --exit or --forget; what came before them is caught in
        // their own cases through given, which already counts the current option.
        if (stopOrExit) return Refuse(Refusal::NotAlone, argument);
        if (forget) return Refuse(Refusal::NotWithForget, argument);
        ++given;
        switch (option->option) {
        case Option::Title:
        case Option::Program: {
            std::wstring& field = option->option == Option::Title ? options.title : options.program;
            // An empty value was refused above, so a field with text means that the option was
            // given before.
            if (!field.empty()) return Refuse(Refusal::Repeated, argument);
            if (value.size() > kMaxRuleText) return Refuse(Refusal::TooLong, value);
            field = value;
            break;
        }
        case Option::Hotkey: {
            if (options.hotkeyKey) return Refuse(Refusal::Repeated, argument);
            // Only the first such option is remembered. It cannot be refused yet, since --save may
            // still follow.
            if (notWithSave.empty()) notWithSave = argument;
            Refusal refusal = ParseCombo(value, &options.hotkeyModifiers, &options.hotkeyKey);
            if (refusal != Refusal::None) return Refuse(refusal, value);
            options.hotkeyText = value;
            break;
        }
        case Option::FreeKey:
            if (options.freeKey) return Refuse(Refusal::Repeated, argument);
            if (notWithSave.empty()) notWithSave = argument;
            // 0 is both "no free key" and "unknown name", so it must be refused here or the option
            // would be silently lost.
            options.freeKey = FreeKey(value);
            if (!options.freeKey) return Refuse(Refusal::UnknownKey, value);
            break;
        case Option::Monitor:
            if (options.monitor) return Refuse(Refusal::Repeated, argument);
            options.monitor = true;
            break;
        case Option::Borderless:
        case Option::NoBorderless:
            if (!SetOnce(&options.borderless, option->option == Option::Borderless ? 1 : 0))
                return Refuse(Refusal::Repeated, argument);
            break;
        case Option::Fullscreen:
        case Option::NoFullscreen:
            if (!SetOnce(&options.fullscreen, option->option == Option::Fullscreen ? 1 : 0))
                return Refuse(Refusal::Repeated, argument);
            break;
        case Option::Stop:
        case Option::Exit:
            if (given > 1) return Refuse(Refusal::NotAlone, argument);
            stopOrExit = true;
            (option->option == Option::Stop ? options.stop : options.exit) = true;
            break;
        case Option::FillsMonitor:
        case Option::Tray: {
            bool& field = option->option == Option::FillsMonitor ? options.fillsMonitor : options.tray;
            if (field) return Refuse(Refusal::Repeated, argument);
            field = true;
            break;
        }
        case Option::Save:
            if (options.save) return Refuse(Refusal::Repeated, argument);
            if (!IsGoodRuleName(value)) return Refuse(Refusal::BadName, value);
            options.save = true;
            // --save and --forget share this field; the checks around --forget keep both from
            // being accepted in one line.
            options.ruleName = value;
            saveArgument = argument;
            break;
        case Option::Forget:
            if (given > 1) return Refuse(Refusal::NotWithForget, argument);
            if (!IsGoodRuleName(value)) return Refuse(Refusal::BadName, value);
            forget = true;
            options.forget = true;
            options.ruleName = value;
            break;
        case Option::Help:
        case Option::Unknown:
            break;
        }
    }
    if (options.save) {
        // A saved rule is a rule and its options: keys and the running Mureta are no part of it.
        if (!notWithSave.empty()) return Refuse(Refusal::NotWithSave, notWithSave);
        if (options.title.empty() && options.program.empty() && !options.fillsMonitor)
            return Refuse(Refusal::SaveNeedsRule, saveArgument);
        // Checked only for --save, because a rule that is just run is not written to the file.
        if (!options.title.empty() && !IsWritableRuleValue(options.title))
            return Refuse(Refusal::NotWritable, options.title);
        if (!options.program.empty() && !IsWritableRuleValue(options.program))
            return Refuse(Refusal::NotWritable, options.program);
    }
    parse.ok = true;
    return parse;
}

// A new option needs a term here: a start whose options pass this test ends without handing its
// line to the running instance, so the option would be ignored.
bool OnlyTray(const CommandLineOptions& options) {
    return options.tray && options.title.empty() && options.program.empty() && !options.fillsMonitor &&
           !options.hotkeyKey && !options.freeKey && !options.monitor && options.borderless == kUseSaved &&
           options.fullscreen == kUseSaved && !options.stop && !options.exit && !options.save && !options.forget;
}

bool ReadHandOffPayload(const unsigned char* bytes, size_t size, std::wstring* line) {
    // At least one unit is needed, or units - 1 below would wrap around.
    if (!bytes || size < 2 || size % 2 != 0 || size > kMaxHandOffBytes) return false;
    const size_t units = size / 2;
    std::wstring text;
    text.reserve(units - 1);
    for (size_t i = 0; i < units; ++i) {
        // Joined byte by byte, which needs no alignment of the buffer and fixes the order: 0x4C
        // 0x00 is "L".
        const wchar_t unit = static_cast<wchar_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
        // The one zero is the last unit: a zero before it would cut the line short.
        if ((unit == 0) != (i == units - 1)) return false;
        if (unit) text += unit;
    }
    *line = text;
    return true;
}

std::wstring ComboText(uint32_t modifiers, uint32_t key) {
    std::wstring text;
    // The order of this array is the order shown, whatever was typed: "alt+ctrl+l" reads
    // "Ctrl+Alt+L".
    const struct {
        uint32_t bit;
        const wchar_t* name;
    } kModifiers[] = {{kModControl, L"Ctrl"}, {kModAlt, L"Alt"}, {kModShift, L"Shift"}, {kModWin, L"Win"}};
    for (const auto& modifier : kModifiers)
        if (modifiers & modifier.bit) text += std::wstring(modifier.name) + L"+";
    if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')) return text + static_cast<wchar_t>(key);
    // The reverse of MainKey: 0x74 - 0x70 + 1 gives F5.
    if (key >= 0x70 && key < 0x70 + 24) return text + L"F" + std::to_wstring(key - 0x70 + 1);
    const KeyName* named =
        std::find_if(std::begin(kKeyNames), std::end(kKeyNames), [&](const KeyName& name) { return name.key == key; });
    return text + (named == std::end(kKeyNames) ? L"?" : named->name);
}
