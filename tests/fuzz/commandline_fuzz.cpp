// A command line, and a hand-off payload, against the rules for reading them: the split reads
// nothing past the line and quoting its arguments again gives the same arguments; an accepted
// line, written out again from its options, parses to the same options; a refusal names one of
// the line's arguments or the value inside one; the payload is taken exactly when it is whole
// UTF-16 with one zero unit at its end, worked out here from the bytes.
//
// Input: byte 0 picks how the rest is read as a line: even, a unit per byte (option names are
// easy to reach); odd, 16-bit little-endian units. The rest is also the payload.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/commandline.h"
#include "rules/rulesfile.h"

namespace {

void Require(bool holds, const char* rule) {
    if (holds) return;
    std::fprintf(stderr, "rule broken: %s\n", rule);
    std::abort();
}

bool Blank(wchar_t c) { return c == L' ' || c == L'\t'; }

// One argument written so that the split gives it back: quoted when it is empty or holds a blank
// or a quote; backslashes doubled where a quote follows them.
std::wstring Quote(const std::wstring& argument) {
    bool plain = !argument.empty();
    for (wchar_t c : argument) plain = plain && !Blank(c) && c != L'"';
    if (plain) return argument;
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(2 * backslashes, L'\\');
    return out + L"\"";
}

std::wstring Join(const std::vector<std::wstring>& arguments) {
    // The program's name knows no escapes: a name with a quote in it has no blank (it was not
    // quoted), one without can always be quoted.
    std::wstring line = arguments[0].find(L'"') == std::wstring::npos ? L"\"" + arguments[0] + L"\"" : arguments[0];
    for (size_t i = 1; i < arguments.size(); ++i) line += L" " + Quote(arguments[i]);
    return line;
}

struct Named {
    uint32_t key;
    const wchar_t* name;
};

// Names for the keys, apart from the program's table.
const Named kKeys[] = {{0x13, L"pause"},   {0x91, L"scrolllock"}, {0x2D, L"insert"},   {0x2E, L"delete"},
                       {0x24, L"home"},    {0x23, L"end"},        {0x21, L"pageup"},   {0x22, L"pagedown"},
                       {0x20, L"space"},   {0x09, L"tab"},        {0x08, L"backspace"}, {0x10, L"shift"},
                       {0x11, L"ctrl"},    {0x12, L"alt"}};

std::wstring KeyText(uint32_t key) {
    if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')) return std::wstring(1, static_cast<wchar_t>(key));
    if (key >= 0x70 && key <= 0x87) return L"F" + std::to_wstring(key - 0x70 + 1);
    for (const Named& named : kKeys)
        if (named.key == key) return named.name;
    Require(false, "a free key is one that has a name");
    return L"";
}

std::wstring Write(const CommandLineOptions& o) {
    std::vector<std::wstring> arguments = {L"Mureta.exe"};
    if (o.help) arguments.emplace_back(L"/?");
    if (o.stop) arguments.emplace_back(L"--stop");
    if (o.exit) arguments.emplace_back(L"--exit");
    if (!o.title.empty()) arguments.push_back(L"--title=" + o.title);
    if (!o.program.empty()) arguments.push_back(L"--program=" + o.program);
    if (o.hotkeyKey) arguments.push_back(L"--hotkey=" + o.hotkeyText);
    if (o.freeKey) arguments.push_back(L"--free-key=" + KeyText(o.freeKey));
    if (o.monitor) arguments.emplace_back(L"--monitor");
    if (o.borderless != kUseSaved) arguments.emplace_back(o.borderless ? L"--borderless" : L"--no-borderless");
    if (o.fullscreen != kUseSaved) arguments.emplace_back(o.fullscreen ? L"--fullscreen" : L"--no-fullscreen");
    if (o.fillsMonitor) arguments.emplace_back(L"--fills-monitor");
    if (o.tray) arguments.emplace_back(L"--tray");
    if (o.save) arguments.push_back(L"--save=" + o.ruleName);
    if (o.forget) arguments.push_back(L"--forget=" + o.ruleName);
    return Join(arguments);
}

bool Same(const CommandLineOptions& a, const CommandLineOptions& b) {
    return a.help == b.help && a.stop == b.stop && a.exit == b.exit && a.title == b.title && a.program == b.program &&
           a.hotkeyModifiers == b.hotkeyModifiers && a.hotkeyKey == b.hotkeyKey && a.hotkeyText == b.hotkeyText &&
           a.freeKey == b.freeKey && a.monitor == b.monitor && a.borderless == b.borderless &&
           a.fullscreen == b.fullscreen && a.fillsMonitor == b.fillsMonitor && a.tray == b.tray && a.save == b.save &&
           a.forget == b.forget && a.ruleName == b.ruleName;
}

// The line on the heap, exactly its units and the zero, so that a read past it is seen.
CommandLineParse ParseCopy(const std::wstring& line, std::vector<std::wstring>* split) {
    wchar_t* copy = static_cast<wchar_t*>(std::malloc((line.size() + 1) * sizeof(wchar_t)));
    Require(copy != nullptr, "memory");
    std::memcpy(copy, line.c_str(), (line.size() + 1) * sizeof(wchar_t));
    *split = SplitCommandLine(copy);
    CommandLineParse parse = ParseCommandLine(copy);
    std::free(copy);
    return parse;
}

void CheckPayload(const uint8_t* data, size_t size) {
    bool whole = size >= 2 && size % 2 == 0 && size <= kMaxHandOffBytes;
    for (size_t i = 0; whole && i < size / 2; ++i) {
        const bool zero = data[2 * i] == 0 && data[2 * i + 1] == 0;
        whole = zero == (i == size / 2 - 1);
    }
    // Exactly the payload's bytes on the heap.
    unsigned char* copy = static_cast<unsigned char*>(std::malloc(size ? size : 1));
    Require(copy != nullptr, "memory");
    if (size) std::memcpy(copy, data, size);
    std::wstring line = L"untouched";
    const bool taken = ReadHandOffPayload(copy, size, &line);
    std::free(copy);
    Require(taken == whole, "a payload is taken exactly when it is whole and ends in its one zero");
    if (!taken) {
        Require(line == L"untouched", "a refused payload leaves the line alone");
        return;
    }
    Require(line.size() == size / 2 - 1, "the line is the payload without its zero");
    for (size_t i = 0; i < line.size(); ++i)
        Require(static_cast<uint32_t>(line[i]) == (data[2 * i] | uint32_t{data[2 * i + 1]} << 8),
                "the line holds the payload's units");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool wide = data[0] & 1;
    ++data;
    --size;
    CheckPayload(data, size);

    std::wstring line;
    if (wide) {
        for (size_t i = 0; i + 1 < size; i += 2) line += static_cast<wchar_t>(data[i] | data[i + 1] << 8);
    } else {
        for (size_t i = 0; i < size; ++i) line += static_cast<wchar_t>(data[i]);
    }
    line = line.substr(0, line.find(L'\0'));

    std::vector<std::wstring> split;
    const CommandLineParse parse = ParseCopy(line, &split);
    Require(split.empty() == line.empty(), "only an empty line has no arguments");
    Require(parse.empty == (split.size() <= 1), "a line is empty of options exactly when it has no argument");
    if (!split.empty()) {
        std::vector<std::wstring> again;
        ParseCopy(Join(split), &again);
        Require(again == split, "quoted again, the arguments split the same");
    }

    if (!parse.ok) {
        bool named = false;
        for (size_t i = 1; i < split.size() && !named; ++i) {
            const std::wstring& argument = split[i];
            const size_t equals = argument.find(L'=');
            named = parse.badArgument == argument ||
                    (equals != std::wstring::npos && parse.badArgument == argument.substr(equals + 1));
        }
        Require(named, "a refusal names an argument or the value inside one");
        Require(parse.refusal != Refusal::None, "a refusal says why");
        return 0;
    }
    const CommandLineOptions& o = parse.options;
    Require(o.title.size() <= kMaxRuleText && o.program.size() <= kMaxRuleText, "rule texts within the limit");
    Require((o.hotkeyKey != 0) == !o.hotkeyText.empty(), "a hotkey keeps its text");
    Require(!(o.stop && o.exit), "stop and exit never together");
    if (o.help) {
        Require(o.title.empty() && o.program.empty() && !o.hotkeyKey && !o.freeKey && !o.monitor && !o.stop &&
                    !o.exit && o.borderless == kUseSaved && o.fullscreen == kUseSaved,
                "help carries nothing else");
    }
    if ((o.stop || o.exit) && !o.help) {
        Require(o.title.empty() && o.program.empty() && !o.hotkeyKey && !o.freeKey && !o.monitor &&
                    o.borderless == kUseSaved && o.fullscreen == kUseSaved,
                "stop and exit stand alone");
    }
    Require(!(o.save && o.forget), "save and forget never together");
    if (o.save) {
        Require(!o.hotkeyKey && !o.freeKey && !o.stop && !o.exit, "a save carries a rule and its options only");
        Require(!o.title.empty() || !o.program.empty() || o.fillsMonitor, "a save carries a rule");
    }
    if (o.forget) {
        Require(o.title.empty() && o.program.empty() && !o.fillsMonitor && !o.hotkeyKey && !o.freeKey && !o.monitor &&
                    !o.tray && o.borderless == kUseSaved && o.fullscreen == kUseSaved,
                "forget stands alone");
    }
    if (o.save || o.forget) Require(IsGoodRuleName(o.ruleName), "a rule's name is a good name");
    std::vector<std::wstring> unused;
    const CommandLineParse rewritten = ParseCopy(Write(o), &unused);
    Require(rewritten.ok, "the options written out again are accepted");
    Require(Same(rewritten.options, o), "the options written out again parse to the same options");
    return 0;
}
