// The rules file against the rules for reading and editing it: the parse reads nothing past the
// bytes; a forget, a save and a switch-off change only the named rule's lines (the bytes before
// and after them stay, the other rules read the same); a save writes what it was given; and good
// rules written into a new file read back as the same rules. Each input is read twice: without a
// code page, and with a code page of the system's kind for a file that is not UTF-8 (a small one
// of GBK's shape here, as the system's own conversions are not at hand natively).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "rules/rulesfile.h"

namespace {

typedef std::vector<unsigned char> Bytes;

// Two bytes, a lead from 81 to FE and a second byte from 40 to FE but 7F, each pair a character
// from U+4E00 on, as in GBK; ASCII as itself; 80, FF and a lead without its second byte are bad.
// Its pairs with a lead from C2 to DF and a second byte from 80 to BF are UTF-8 as well.
constexpr unsigned kPairs = 190;

bool DecodeDoubleByte(unsigned, const unsigned char* bytes, size_t size, std::wstring* text) {
    for (size_t i = 0; i < size; ++i) {
        const unsigned char b = bytes[i];
        if (b < 0x80) {
            *text += static_cast<wchar_t>(b);
            continue;
        }
        if (b == 0x80 || b == 0xFF || i + 1 >= size) return false;
        const unsigned char second = bytes[++i];
        if (second < 0x40 || second == 0x7F || second == 0xFF) return false;
        const unsigned index = (b - 0x81u) * kPairs + (second - 0x40u) - (second > 0x7F ? 1u : 0u);
        *text += static_cast<wchar_t>(0x4E00 + index);
    }
    return true;
}

bool EncodeDoubleByte(unsigned, const std::wstring& text, std::vector<unsigned char>* bytes) {
    std::vector<unsigned char> out;
    for (wchar_t c : text) {
        const unsigned unit = static_cast<unsigned>(c) & 0xFFFF;
        if (unit < 0x80) {
            out.push_back(static_cast<unsigned char>(unit));
            continue;
        }
        if (unit < 0x4E00 || unit >= 0x4E00 + 126 * kPairs) return false;
        const unsigned index = unit - 0x4E00;
        unsigned second = 0x40 + index % kPairs;
        if (second >= 0x7F) ++second;
        out.push_back(static_cast<unsigned char>(0x81 + index / kPairs));
        out.push_back(static_cast<unsigned char>(second));
    }
    *bytes = out;
    return true;
}

const AnsiCodePage kDoubleByte = {936, DecodeDoubleByte, EncodeDoubleByte};

void Require(bool holds, const char* rule) {
    if (holds) return;
    std::fprintf(stderr, "rule broken: %s\n", rule);
    std::abort();
}

// The parse of exactly these bytes on the heap, so that a read past them is seen.
bool Parse(const Bytes& bytes, const AnsiCodePage& ansi, RulesFile* file) {
    unsigned char* copy = static_cast<unsigned char*>(std::malloc(bytes.empty() ? 1 : bytes.size()));
    Require(copy != nullptr, "memory");
    if (!bytes.empty()) std::memcpy(copy, bytes.data(), bytes.size());
    const bool read = ParseRulesFile(copy, bytes.size(), ansi, file);
    std::free(copy);
    return read;
}

bool SameContent(const SavedRule& a, const SavedRule& b) {
    return a.name == b.name && a.title == b.title && a.program == b.program && a.fillsMonitor == b.fillsMonitor &&
           a.borderless == b.borderless && a.fullscreen == b.fullscreen && a.monitor == b.monitor &&
           a.enabled == b.enabled && a.fault == b.fault;
}

// Faults that depend on the rules around a rule, not on its own lines.
bool DependsOnOthers(const SavedRule& rule) {
    return rule.fault == RuleFault::DuplicateName || rule.fault == RuleFault::TooMany;
}

// How many bytes at the start and at the end the two have in common.
void CommonEnds(const Bytes& original, const Bytes& edited, size_t* prefix, size_t* suffix) {
    size_t p = 0;
    while (p < original.size() && p < edited.size() && original[p] == edited[p]) ++p;
    size_t s = 0;
    while (s < original.size() - p && s < edited.size() - p &&
           original[original.size() - 1 - s] == edited[edited.size() - 1 - s])
        ++s;
    *prefix = p;
    *suffix = s;
}

// The rules other than those named keep what they had, in their order.
void OthersUnchanged(const RulesFile& before, const RulesFile& after, const std::wstring& name, const char* what) {
    std::vector<const SavedRule*> a;
    std::vector<const SavedRule*> b;
    for (const SavedRule& rule : before.rules)
        if (!SameRuleName(rule.name, name)) a.push_back(&rule);
    for (const SavedRule& rule : after.rules)
        if (!SameRuleName(rule.name, name)) b.push_back(&rule);
    Require(a.size() == b.size(), what);
    for (size_t i = 0; i < a.size(); ++i) {
        if (DependsOnOthers(*a[i]) || DependsOnOthers(*b[i])) continue;
        Require(SameContent(*a[i], *b[i]), what);
    }
}

const SavedRule* FirstNamed(const RulesFile& file, const std::wstring& name) {
    for (const SavedRule& rule : file.rules) {
        const bool badHeader =
            rule.fault == RuleFault::BadName || (rule.fault == RuleFault::BadEncoding && rule.faultLine == rule.line);
        if (!badHeader && SameRuleName(rule.name, name))
            return &rule;
    }
    return nullptr;
}

RuleToSave ToSave(const SavedRule& rule) {
    RuleToSave save = {rule.name, rule.title, rule.program, rule.fillsMonitor, rule.borderless, rule.fullscreen,
                       rule.monitor};
    return save;
}

bool Writable(const SavedRule& rule) {
    return IsGoodRuleName(rule.name) && (rule.title.empty() || IsWritableRuleValue(rule.title)) &&
           (rule.program.empty() || IsWritableRuleValue(rule.program)) &&
           (!rule.title.empty() || !rule.program.empty() || rule.fillsMonitor);
}

void CheckForget(const Bytes& bytes, const AnsiCodePage& ansi, const RulesFile& before, const std::wstring& name) {
    Bytes edited;
    const bool found = ForgetRuleInFile(bytes, name, ansi, &edited);
    Require(found == (FirstNamed(before, name) != nullptr), "a forget finds exactly a rule of that name");
    if (!found) return;
    // What is left would read as UTF-8: the store writes no such file.
    if (!KeepsEncoding(bytes, edited, ansi)) {
        Require(before.encoding == RulesEncoding::Ansi, "only a file in the code page can turn into another");
        return;
    }
    size_t prefix = 0;
    size_t suffix = 0;
    CommonEnds(bytes, edited, &prefix, &suffix);
    Require(prefix + suffix == edited.size(), "a forget only takes lines out");
    RulesFile after = {};
    Require(Parse(edited, ansi, &after), "a smaller file is read");
    Require(after.rules.size() + 1 == before.rules.size(), "a forget takes out one rule");
    // The rules of other names are all still there, as they were.
    OthersUnchanged(before, after, name, "a forget changes no other rule");
}

void CheckSave(const Bytes& bytes, const AnsiCodePage& ansi, const RulesFile& before, const RuleToSave& rule) {
    Bytes edited = {1, 2, 3};
    std::wstring unwritable;
    if (!SaveRuleInFile(bytes, rule, ansi, &edited, &unwritable)) {
        Require(before.encoding == RulesEncoding::Ansi, "only a file in the code page refuses a save");
        Require(unwritable.empty() || (rule.name + rule.title + rule.program).find(unwritable) != std::wstring::npos,
                "a refused save names a character of the rule, if any");
        Require(edited == Bytes({1, 2, 3}), "a refused save gives no bytes");
        return;
    }
    size_t prefix = 0;
    size_t suffix = 0;
    CommonEnds(bytes, edited, &prefix, &suffix);
    RulesFile after = {};
    if (!Parse(edited, ansi, &after)) return;  // grown past the limit
    const SavedRule* saved = FirstNamed(after, rule.name);
    Require(saved != nullptr, "a saved rule is in the file");
    if (saved->fault == RuleFault::TooMany) return;
    Require(saved->fault == RuleFault::None, "a saved rule reads without fault");
    Require(saved->title == rule.title && saved->program == rule.program && saved->fillsMonitor == rule.fillsMonitor &&
                saved->borderless == rule.borderless && saved->fullscreen == rule.fullscreen &&
                saved->monitor == rule.monitor && saved->enabled,
            "a saved rule reads as it was saved");
    if (!FirstNamed(before, rule.name) && !bytes.empty()) {
        Require(prefix == bytes.size() || (before.encoding == RulesEncoding::Utf16Bom && bytes.size() % 2 == 1 &&
                                           prefix == bytes.size() - 1),
                "a new rule is added at the end");
        Require(after.rules.size() == before.rules.size() + 1, "a new rule is one more");
    } else if (FirstNamed(before, rule.name)) {
        Require(after.rules.size() == before.rules.size(), "a replaced rule takes its own place");
    }
    OthersUnchanged(before, after, rule.name, "a save changes no other rule");
}

void CheckSwitch(const Bytes& bytes, const AnsiCodePage& ansi, const RulesFile& before, const std::wstring& name) {
    for (bool enabled : {false, true}) {
        Bytes edited;
        if (!EnableRuleInFile(bytes, name, enabled, ansi, &edited)) {
            Require(FirstNamed(before, name) == nullptr, "a switch finds a rule of that name");
            return;
        }
        // An enabled line that was all there was of the code page's own: the store refuses it.
        if (!KeepsEncoding(bytes, edited, ansi)) continue;
        RulesFile after = {};
        if (!Parse(edited, ansi, &after)) return;
        const SavedRule* rule = FirstNamed(after, name);
        Require(rule != nullptr, "a switched rule stays");
        if (rule->fault == RuleFault::None) Require(rule->enabled == enabled, "a switch sets the rule's state");
        OthersUnchanged(before, after, name, "a switch changes no other rule");
    }
}

// A usable rule changed in place reads as it was given, keeps its switch and its place, and the
// other rules read as before.
void CheckChange(const Bytes& bytes, const AnsiCodePage& ansi, const RulesFile& before, const SavedRule& rule,
                 const RuleToSave& change) {
    Bytes edited;
    std::wstring unwritable;
    Require(ChangeRuleInFile(bytes, rule.name, change, ansi, &edited, &unwritable), "a change finds the rule");
    if (!unwritable.empty()) {
        Require(before.encoding == RulesEncoding::Ansi, "only a file in the code page refuses a change");
        Require(edited == bytes, "a refused change leaves the file as it was");
        return;
    }
    RulesFile after = {};
    if (!Parse(edited, ansi, &after)) return;  // grown past the limit
    // A file in the code page that now reads otherwise is refused by the store; nothing to compare.
    if (before.encoding == RulesEncoding::Ansi && after.encoding != RulesEncoding::Ansi) return;
    Require(after.rules.size() == before.rules.size(), "a change keeps the number of rules");
    const SavedRule* changed = FirstNamed(after, change.name);
    Require(changed != nullptr && changed->line == rule.line, "a changed rule stays where it was");
    Require(changed->fault == RuleFault::None, "a changed rule reads without fault");
    Require(changed->title == change.title && changed->program == change.program &&
                changed->fillsMonitor == change.fillsMonitor && changed->borderless == change.borderless &&
                changed->fullscreen == change.fullscreen && changed->monitor == change.monitor,
            "a changed rule reads as it was given");
    Require(changed->enabled == rule.enabled, "a change keeps the rule's switch");
    OthersUnchanged(before, after, rule.name, "a change changes no other rule");
}

void CheckRoundTrip(const AnsiCodePage& ansi, const RulesFile& file) {
    Bytes written;
    std::vector<const SavedRule*> good;
    for (const SavedRule& rule : file.rules) {
        if (rule.fault != RuleFault::None || !Writable(rule) || good.size() >= 20) continue;
        bool repeated = false;
        for (const SavedRule* other : good) repeated = repeated || SameRuleName(other->name, rule.name);
        if (repeated) continue;
        std::wstring unwritable;
        Require(SaveRuleInFile(written, ToSave(rule), ansi, &written, &unwritable), "a new file holds every character");
        good.push_back(&rule);
    }
    if (good.empty()) return;
    RulesFile again = {};
    Require(Parse(written, ansi, &again), "a written file is read");
    Require(again.faults == 0, "a written file has no fault");
    Require(again.rules.size() == good.size(), "a written file holds the rules written");
    Require(again.encoding == RulesEncoding::Utf8Bom && again.crlf, "a new file is UTF-8 with its mark and CRLF");
    for (size_t i = 0; i < good.size(); ++i) {
        SavedRule expected = *good[i];
        // Written without enabled: a save keeps no switch-off.
        expected.enabled = true;
        Require(SameContent(again.rules[i], expected), "a written rule reads back the same");
    }
}

void CheckFile(const Bytes& bytes, const AnsiCodePage& ansi) {
    const size_t size = bytes.size();
    RulesFile file = {};
    if (!Parse(bytes, ansi, &file)) {
        Require(size > kMaxRulesFileBytes, "only a file over the limit is refused");
        return;
    }
    Require(file.encoding != RulesEncoding::Ansi || ansi.id != 0, "only a code page reads a file in it");
    size_t faults = 0;
    size_t usable = 0;
    for (const SavedRule& rule : file.rules) {
        faults += rule.fault != RuleFault::None;
        usable += rule.fault == RuleFault::None;
        if (rule.fault == RuleFault::None) {
            Require(!rule.title.empty() || !rule.program.empty() || rule.fillsMonitor, "a usable rule matches something");
            Require(IsGoodRuleName(rule.name), "a usable rule has a good name");
            Require(rule.title.size() <= kMaxRuleMatchUnits && rule.program.size() <= kMaxRuleMatchUnits,
                    "a usable rule's texts are within the limit");
        }
    }
    Require(usable <= kMaxSavedRules, "no more rules than the limit are used");
    Require(file.faults >= faults, "every rule left out is counted among the faults");
    Require((file.faults == 0) == (file.firstFault == RuleFault::None), "the first fault is there when any is");

    // The edits, on a few of the file's names and on one it does not have.
    size_t tried = 0;
    for (const SavedRule& rule : file.rules) {
        if (tried >= 3 || !IsGoodRuleName(rule.name)) continue;
        ++tried;
        CheckForget(bytes, ansi, file, rule.name);
        CheckSwitch(bytes, ansi, file, rule.name);
        RuleToSave changed = ToSave(rule);
        // A save is given only what the file can hold (the command line refuses the rest).
        if (!Writable(rule)) {
            changed.title = L"a window";
            changed.program.clear();
        }
        changed.borderless = rule.borderless == 1 ? 0 : 1;
        changed.monitor = !rule.monitor;
        CheckSave(bytes, ansi, file, changed);
        // Only the first rule of a name can be reached, and only a usable one is changed.
        if (rule.fault == RuleFault::None && FirstNamed(file, rule.name) == &rule && Writable(rule)) {
            RuleToSave other = ToSave(rule);
            other.title = rule.title.empty() ? L"a window" : L"";
            if (other.title.empty() && other.program.empty()) other.fillsMonitor = true;
            other.fullscreen = rule.fullscreen == kRuleUsesSaved ? 1 : kRuleUsesSaved;
            other.monitor = !rule.monitor;
            CheckChange(bytes, ansi, file, rule, other);
            CheckChange(bytes, ansi, file, rule, ToSave(rule));
        }
    }
    CheckForget(bytes, ansi, file, L"a rule no file names");
    RuleToSave fresh = {L"A new rule", L"某个窗口", L"game.exe", true, 1, kRuleUsesSaved, false};
    CheckSave(bytes, ansi, file, fresh);
    // A character the code page does not hold.
    RuleToSave foreign = {L"Caf\u00E9", L"", L"caf\u00E9.exe", false, kRuleUsesSaved, 0, true};
    CheckSave(bytes, ansi, file, foreign);
    CheckRoundTrip(ansi, file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Bytes bytes(data, data + size);
    CheckFile(bytes, kNoAnsiCodePage);
    CheckFile(bytes, kDoubleByte);
    return 0;
}
