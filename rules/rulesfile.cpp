#include "rulesfile.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr wchar_t kReplacement = 0xFFFD;

// One line of the file: where its bytes are, and its text.
struct Line {
    size_t begin;       // its first byte
    size_t contentEnd;  // where its line ending starts
    size_t end;         // past its line ending (contentEnd when it has none)
    std::wstring text;  // decoded; a unit it could not decode is U+FFFD
    bool badEncoding;
    bool loneCr;  // the file's last line, ended by a carriage return without a line feed
};

struct Lines {
    RulesEncoding encoding;
    size_t bodyStart;  // past the byte-order mark
    bool crlf;
    std::vector<Line> lines;
};

void AppendCodePoint(std::wstring* text, uint32_t cp) {
    if (cp >= 0x10000) {
        cp -= 0x10000;
        *text += static_cast<wchar_t>(0xD800 + (cp >> 10));
        *text += static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
    } else {
        *text += static_cast<wchar_t>(cp);
    }
}

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF, and no zero, which no
// text editor writes into a text.
bool DecodeUtf8(const unsigned char* p, size_t n, std::wstring* text) {
    bool good = true;
    size_t i = 0;
    while (i < n) {
        const unsigned char b = p[i];
        size_t length = 0;
        uint32_t cp = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (b > 0 && b < 0x80) {
            length = 1;
            cp = b;
        } else if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
            cp = b & 0x1Fu;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            cp = b & 0x0Fu;
            if (b == 0xE0) low = 0xA0;
            if (b == 0xED) high = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            cp = b & 0x07u;
            if (b == 0xF0) low = 0x90;
            if (b == 0xF4) high = 0x8F;
        }
        bool whole = length > 0 && i + length <= n;
        for (size_t k = 1; whole && k < length; ++k) {
            const unsigned char c = p[i + k];
            if (!IsContinuation(c) || (k == 1 && (c < low || c > high))) whole = false;
            cp = cp << 6 | (c & 0x3Fu);
        }
        if (!whole) {
            good = false;
            *text += kReplacement;
            ++i;
            continue;
        }
        AppendCodePoint(text, cp);
        i += length;
    }
    return good;
}

// UTF-16 little-endian units; an unpaired surrogate, a zero or an odd byte at the end is bad.
bool DecodeUtf16(const unsigned char* p, size_t n, std::wstring* text) {
    bool good = true;
    const size_t units = n / 2;
    for (size_t i = 0; i < units; ++i) {
        const unsigned unit = p[2 * i] | static_cast<unsigned>(p[2 * i + 1]) << 8;
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units) {
            const unsigned next = p[2 * i + 2] | static_cast<unsigned>(p[2 * i + 3]) << 8;
            if (next >= 0xDC00 && next <= 0xDFFF) {
                *text += static_cast<wchar_t>(unit);
                *text += static_cast<wchar_t>(next);
                ++i;
                continue;
            }
        }
        if (unit == 0 || (unit >= 0xD800 && unit <= 0xDFFF)) {
            good = false;
            *text += kReplacement;
        } else {
            *text += static_cast<wchar_t>(unit);
        }
    }
    if (n % 2 != 0) {
        good = false;
        *text += kReplacement;
    }
    return good;
}

bool Utf8ButForZeros(const unsigned char* p, size_t n) {
    std::vector<unsigned char> rest;
    std::copy_if(p, p + n, std::back_inserter(rest), [](unsigned char b) { return b != 0; });
    std::wstring text;
    return DecodeUtf8(rest.data(), rest.size(), &text);
}

// A line in the code page: false for bytes that are no text in it, or that hold a zero.
bool DecodeAnsi(const unsigned char* p, size_t n, const AnsiCodePage& ansi, std::wstring* text) {
    std::wstring decoded;
    if (n > 0 && (!ansi.decode(ansi.id, p, n, &decoded) || decoded.find(L'\0') != std::wstring::npos)) return false;
    *text = decoded;
    return true;
}

Lines SplitLines(const unsigned char* bytes, size_t size, const AnsiCodePage& ansi) {
    Lines result = {RulesEncoding::Utf8, 0, true, {}};
    if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        result.encoding = RulesEncoding::Utf8Bom;
        result.bodyStart = 3;
    } else if (size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        result.encoding = RulesEncoding::Utf16Bom;
        result.bodyStart = 2;
    }
    const bool wide = result.encoding == RulesEncoding::Utf16Bom;
    const size_t unit = wide ? 2 : 1;
    bool endingSeen = false;
    size_t begin = result.bodyStart;
    while (begin < size) {
        // The line feed: a byte 0A, or in UTF-16 the unit 0A 00 on a unit boundary.
        size_t at = begin;
        while (at < size && !(wide ? at + 1 < size && bytes[at] == 0x0A && bytes[at + 1] == 0 : bytes[at] == 0x0A))
            at += unit;
        if (at > size) at = size;
        Line line = {begin, at, at, {}, false, false};
        if (at >= size) {
            // A carriage return that ends the file ends its last line: a line feed added after it
            // by an edit then leaves the line as it was.
            const bool cr = at >= begin + unit && bytes[at - unit] == 0x0D && (!wide || bytes[at - 1] == 0);
            if (cr && size % unit == 0) {
                line.contentEnd = at - unit;
                line.loneCr = true;
            }
        } else {
            line.end = at + unit;
            const bool cr = at >= begin + unit && bytes[at - unit] == 0x0D && (!wide || bytes[at - 1] == 0);
            if (cr) line.contentEnd = at - unit;
            if (!endingSeen) result.crlf = cr;
            endingSeen = true;
        }
        const unsigned char* p = bytes + line.begin;
        const size_t n = line.contentEnd - line.begin;
        line.badEncoding = !(wide ? DecodeUtf16(p, n, &line.text) : DecodeUtf8(p, n, &line.text));
        result.lines.push_back(line);
        begin = line.end;
    }
    // Not UTF-8 without a mark: the system's code page, as Windows reads such a file. A zero is
    // text in neither, and leaves a file that is UTF-8 otherwise in UTF-8.
    const bool utf8 = std::none_of(result.lines.begin(), result.lines.end(), [&](const Line& l) {
        return l.badEncoding && !Utf8ButForZeros(bytes + l.begin, l.contentEnd - l.begin);
    });
    if (result.encoding == RulesEncoding::Utf8 && !utf8 && ansi.id != 0) {
        result.encoding = RulesEncoding::Ansi;
        for (Line& line : result.lines)
            line.badEncoding = !DecodeAnsi(bytes + line.begin, line.contentEnd - line.begin, ansi, &line.text);
    }
    return result;
}

bool IsSpace(wchar_t c) { return c == L' ' || c == L'\t'; }

std::wstring Trim(const std::wstring& text) {
    size_t first = 0;
    size_t last = text.size();
    while (first < last && IsSpace(text[first])) ++first;
    while (last > first && IsSpace(text[last - 1])) --last;
    return text.substr(first, last - first);
}

// Case folding for names and keys: ASCII, Latin-1, Greek and Cyrillic capitals and the pairs of
// Latin Extended-A, which covers the names people write; other scripts have no case.
wchar_t Fold(wchar_t c) {
    if ((c >= L'A' && c <= L'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB && c != 0x3A2) ||
        (c >= 0x410 && c <= 0x42F))
        return static_cast<wchar_t>(c + 0x20);
    if (c >= 0x400 && c <= 0x40F) return static_cast<wchar_t>(c + 0x50);
    if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 && c != 0x17F) {
        // Even capital, odd small, but for the run from U+0139 to U+0148 and from U+0179 on.
        const bool oddCapitals = (c >= 0x139 && c <= 0x148) || c >= 0x179;
        if (oddCapitals ? c % 2 == 1 : c % 2 == 0) return static_cast<wchar_t>(c + 1);
    }
    return c;
}

std::wstring Folded(std::wstring text) {
    std::transform(text.begin(), text.end(), text.begin(), Fold);
    return text;
}

bool SameFolded(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (Fold(a[i]) != Fold(b[i])) return false;
    }
    return true;
}

enum class LineKind { Blank, Comment, Header, Key, Other };

LineKind KindOf(const std::wstring& trimmed) {
    if (trimmed.empty()) return LineKind::Blank;
    if (trimmed[0] == L';' || trimmed[0] == L'#') return LineKind::Comment;
    if (trimmed[0] == L'[') return LineKind::Header;
    if (trimmed.find(L'=') != std::wstring::npos) return LineKind::Key;
    return LineKind::Other;
}

// The name of a header line that is whole ("[" name "]"), else false.
bool HeaderName(const std::wstring& trimmed, std::wstring* name) {
    if (trimmed.size() < 2 || trimmed.back() != L']') return false;
    *name = Trim(trimmed.substr(1, trimmed.size() - 2));
    return IsGoodRuleName(*name);
}

// A rule's lines: from its header to the next header, less the blank and comment lines at the end.
size_t LastLineOf(const Lines& lines, size_t header) {
    size_t next = header + 1;
    while (next < lines.lines.size() && KindOf(Trim(lines.lines[next].text)) != LineKind::Header) ++next;
    size_t last = next - 1;
    while (last > header) {
        const LineKind kind = KindOf(Trim(lines.lines[last].text));
        if (kind != LineKind::Blank && kind != LineKind::Comment) break;
        --last;
    }
    return last;
}

// The header line of the first rule of that name; false when there is none.
bool FindRule(const Lines& lines, const std::wstring& name, size_t* header) {
    const std::wstring wanted = Trim(name);
    for (size_t i = 0; i < lines.lines.size(); ++i) {
        std::wstring found;
        const std::wstring trimmed = Trim(lines.lines[i].text);
        // A header with bytes of no encoding names no rule that could be asked for.
        if (KindOf(trimmed) == LineKind::Header && !lines.lines[i].badEncoding && HeaderName(trimmed, &found) &&
            SameFolded(found, wanted)) {
            *header = i;
            return true;
        }
    }
    return false;
}

// What a fault is about: the key, and the value, name or line it found.
struct Found {
    std::wstring key;
    std::wstring text;
};

void Note(RulesFile* file, RuleFault fault, size_t line, const Found& found) {
    ++file->faults;
    if (file->firstFault == RuleFault::None || line < file->firstFaultLine) {
        file->firstFault = fault;
        file->firstFaultLine = line;
        file->firstFaultKey = found.key;
        file->firstFaultText = found.text;
    }
}

void NoteInRule(RulesFile* file, SavedRule* rule, RuleFault fault, size_t line, const Found& found = Found()) {
    Note(file, fault, line, found);
    if (rule && rule->fault == RuleFault::None) {
        rule->fault = fault;
        rule->faultLine = line;
        rule->faultKey = found.key;
        rule->faultText = found.text;
    }
}

// A yes or a no; -1 for anything else.
int YesNo(const std::wstring& value) {
    if (SameFolded(value, L"yes")) return 1;
    if (SameFolded(value, L"no")) return 0;
    return -1;
}

// The keys of a rule, each as a bit of what the rule has been given.
enum KeyBit : unsigned {
    kTitleKey = 1,
    kProgramKey = 2,
    kFillsKey = 4,
    kBorderlessKey = 8,
    kFullscreenKey = 16,
    kMonitorKey = 32,
    kEnabledKey = 64,
};

struct KeyName {
    const wchar_t* name;
    unsigned bit;
};

const KeyName kKeys[] = {
    {L"title", kTitleKey},           {L"program", kProgramKey},       {L"fills-monitor", kFillsKey},
    {L"borderless", kBorderlessKey}, {L"fullscreen", kFullscreenKey}, {L"monitor", kMonitorKey},
    {L"enabled", kEnabledKey},
};

RuleFault ReadKey(const std::wstring& trimmed, SavedRule* rule, unsigned* given) {
    const size_t equals = trimmed.find(L'=');
    const std::wstring key = Trim(trimmed.substr(0, equals));
    const std::wstring value = Trim(trimmed.substr(equals + 1));
    unsigned bit = 0;
    for (const KeyName& known : kKeys) {
        if (SameFolded(key, known.name)) bit = known.bit;
    }
    if (!bit) return RuleFault::UnknownKey;
    if (*given & bit) return RuleFault::RepeatedKey;
    *given |= bit;
    if (bit == kTitleKey || bit == kProgramKey) {
        if (value.empty()) return RuleFault::EmptyValue;
        if (value.size() > kMaxRuleMatchUnits) return RuleFault::TooLong;
        (bit == kTitleKey ? rule->title : rule->program) = value;
        return RuleFault::None;
    }
    const int yes = YesNo(value);
    if (yes < 0) return RuleFault::BadValue;
    switch (bit) {
    case kFillsKey: rule->fillsMonitor = yes == 1; break;
    case kBorderlessKey: rule->borderless = yes; break;
    case kFullscreenKey: rule->fullscreen = yes; break;
    case kMonitorKey: rule->monitor = yes == 1; break;
    default: rule->enabled = yes == 1; break;
    }
    return RuleFault::None;
}

SavedRule NewRule(size_t line) {
    SavedRule rule = {};
    rule.borderless = kRuleUsesSaved;
    rule.fullscreen = kRuleUsesSaved;
    rule.enabled = true;
    rule.line = line;
    return rule;
}

void FinishRule(RulesFile* file, SavedRule* rule) {
    if (rule->fault == RuleFault::None && rule->title.empty() && rule->program.empty() && !rule->fillsMonitor)
        NoteInRule(file, rule, RuleFault::NothingToMatch, rule->line);
}

bool IsAscii(const std::wstring& text) {
    return std::all_of(text.begin(), text.end(), [](wchar_t c) { return (static_cast<uint32_t>(c) & 0xFFFF) < 0x80; });
}

// False when the code page cannot hold the text; *out is then as it was.
bool AppendEncoded(std::vector<unsigned char>* out, const std::wstring& text, RulesEncoding encoding,
                   const AnsiCodePage& ansi) {
    if (encoding == RulesEncoding::Ansi) {
        // ASCII is the same in every ANSI code page.
        if (IsAscii(text)) {
            out->insert(out->end(), text.begin(), text.end());
            return true;
        }
        std::vector<unsigned char> bytes;
        if (ansi.id == 0 || !ansi.encode(ansi.id, text, &bytes)) return false;
        out->insert(out->end(), bytes.begin(), bytes.end());
        return true;
    }
    for (size_t i = 0; i < text.size(); ++i) {
        const uint32_t unit = static_cast<uint32_t>(text[i]) & 0xFFFF;
        if (encoding == RulesEncoding::Utf16Bom) {
            out->push_back(static_cast<unsigned char>(unit & 0xFF));
            out->push_back(static_cast<unsigned char>(unit >> 8));
            continue;
        }
        uint32_t cp = unit;
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size()) {
            const uint32_t next = static_cast<uint32_t>(text[i + 1]) & 0xFFFF;
            if (next >= 0xDC00 && next <= 0xDFFF) {
                cp = 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00);
                ++i;
            }
        }
        if (cp < 0x80) {
            out->push_back(static_cast<unsigned char>(cp));
        } else if (cp < 0x800) {
            out->push_back(static_cast<unsigned char>(0xC0 | cp >> 6));
            out->push_back(static_cast<unsigned char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out->push_back(static_cast<unsigned char>(0xE0 | cp >> 12));
            out->push_back(static_cast<unsigned char>(0x80 | (cp >> 6 & 0x3F)));
            out->push_back(static_cast<unsigned char>(0x80 | (cp & 0x3F)));
        } else {
            out->push_back(static_cast<unsigned char>(0xF0 | cp >> 18));
            out->push_back(static_cast<unsigned char>(0x80 | (cp >> 12 & 0x3F)));
            out->push_back(static_cast<unsigned char>(0x80 | (cp >> 6 & 0x3F)));
            out->push_back(static_cast<unsigned char>(0x80 | (cp & 0x3F)));
        }
    }
    return true;
}

// The first character of a text, a surrogate pair whole, that the code page cannot hold alone.
std::wstring FirstUnwritable(const std::wstring& text, const AnsiCodePage& ansi) {
    for (size_t i = 0; i < text.size(); ++i) {
        const bool pair = text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                          text[i + 1] <= 0xDFFF;
        std::wstring character = text.substr(i, pair ? 2 : 1);
        std::vector<unsigned char> bytes;
        if (!AppendEncoded(&bytes, character, RulesEncoding::Ansi, ansi)) return character;
        if (pair) ++i;
    }
    return text.empty() ? std::wstring() : text.substr(0, 1);
}

// The first character that is not ASCII.
std::wstring FirstNotAscii(const std::wstring& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const uint32_t unit = static_cast<uint32_t>(text[i]) & 0xFFFF;
        if (unit >= 0x80) return text.substr(i, unit >= 0xD800 && unit <= 0xDBFF ? 2 : 1);
    }
    return std::wstring();
}

bool HasNonAscii(const unsigned char* bytes, size_t size) {
    return std::any_of(bytes, bytes + size, [](unsigned char b) { return b >= 0x80; });
}

std::wstring Ending(const Lines& lines) { return lines.crlf ? L"\r\n" : L"\n"; }

// What a line needs before a line can follow it: nothing when it ends in a line feed, the line
// feed a lone carriage return lacks, or a whole line ending.
std::wstring EndingAfter(const Line& line, const Lines& lines) {
    if (line.loneCr) return L"\n";
    return line.end == line.contentEnd ? Ending(lines) : L"";
}

std::wstring YesNoText(bool yes) { return yes ? L"yes" : L"no"; }

std::wstring RuleText(const RuleToSave& rule, const std::wstring& ending) {
    std::wstring text = L"[" + Trim(rule.name) + L"]" + ending;
    if (!rule.title.empty()) text += L"title = " + Trim(rule.title) + ending;
    if (!rule.program.empty()) text += L"program = " + Trim(rule.program) + ending;
    if (rule.fillsMonitor) text += L"fills-monitor = yes" + ending;
    if (rule.borderless != kRuleUsesSaved) text += L"borderless = " + YesNoText(rule.borderless != 0) + ending;
    if (rule.fullscreen != kRuleUsesSaved) text += L"fullscreen = " + YesNoText(rule.fullscreen != 0) + ending;
    if (rule.monitor) text += L"monitor = yes" + ending;
    return text;
}

// The file's bytes with [from, to) replaced by text in the encoding; false when the code page
// cannot hold the text.
bool Splice(const std::vector<unsigned char>& bytes, size_t from, size_t to, const std::wstring& text,
            RulesEncoding encoding, const AnsiCodePage& ansi, std::vector<unsigned char>* result) {
    std::vector<unsigned char> out(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(from));
    if (!AppendEncoded(&out, text, encoding, ansi)) return false;
    out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(to), bytes.end());
    *result = out;
    return true;
}

// A save into a file in the code page: the text in the code page, unless its bytes there would
// have the whole file read as UTF-8. With nothing else in the file but ASCII, the text is then
// written in UTF-8 and the file reads as UTF-8 from now on; otherwise the save is refused.
bool SpliceInCodePage(const std::vector<unsigned char>& bytes, size_t from, size_t to, const std::wstring& text,
                      const AnsiCodePage& ansi, std::vector<unsigned char>* result, std::wstring* unwritable) {
    std::vector<unsigned char> out;
    if (!Splice(bytes, from, to, text, RulesEncoding::Ansi, ansi, &out)) {
        *unwritable = FirstUnwritable(text, ansi);
        return false;
    }
    if (SplitLines(out.data(), out.size(), ansi).encoding == RulesEncoding::Ansi) {
        *result = out;
        return true;
    }
    if (HasNonAscii(bytes.data(), from) || HasNonAscii(bytes.data() + to, bytes.size() - to)) {
        *unwritable = FirstNotAscii(text);
        return false;
    }
    return Splice(bytes, from, to, text, RulesEncoding::Utf8, ansi, result);
}

}  // namespace

std::vector<unsigned char> NewRulesFileBytes(const std::wstring& head) {
    std::wstring text;
    size_t start = 0;
    while (start < head.size()) {
        size_t end = head.find(L'\n', start);
        if (end == std::wstring::npos) end = head.size();
        text += head.substr(start, end - start) + L"\r\n";
        start = end + 1;
    }
    std::vector<unsigned char> out = {0xEF, 0xBB, 0xBF};
    AppendEncoded(&out, text, RulesEncoding::Utf8Bom, kNoAnsiCodePage);
    return out;
}

bool IsGoodRuleName(const std::wstring& name) {
    const std::wstring trimmed = Trim(name);
    if (trimmed.empty() || trimmed.size() > kMaxRuleNameUnits) return false;
    return trimmed.find_first_of(std::wstring(L"[]\r\n\0", 5)) == std::wstring::npos;
}

bool IsWritableRuleValue(const std::wstring& value) {
    const std::wstring trimmed = Trim(value);
    if (trimmed.empty() || trimmed.size() > kMaxRuleMatchUnits) return false;
    return trimmed.find_first_of(std::wstring(L"\r\n\0", 3)) == std::wstring::npos;
}

bool SameRuleName(const std::wstring& a, const std::wstring& b) { return SameFolded(Trim(a), Trim(b)); }

bool ParseRulesFile(const unsigned char* bytes, size_t size, const AnsiCodePage& ansi, RulesFile* file) {
    if (size > kMaxRulesFileBytes) return false;
    const Lines lines = SplitLines(bytes, size, ansi);
    RulesFile result = {lines.encoding, lines.crlf, {}, 0, RuleFault::None, 0, {}, {}};
    SavedRule* rule = nullptr;
    unsigned given = 0;
    bool tooMany = false;
    std::vector<std::wstring> names;
    for (size_t i = 0; i < lines.lines.size(); ++i) {
        const Line& line = lines.lines[i];
        const size_t number = i + 1;
        const std::wstring trimmed = Trim(line.text);
        const LineKind kind = KindOf(trimmed);
        if (kind == LineKind::Header) {
            if (rule) FinishRule(&result, rule);
            SavedRule next = NewRule(number);
            given = 0;
            tooMany = result.rules.size() >= kMaxSavedRules;
            const bool whole = HeaderName(trimmed, &next.name);
            if (!whole) next.name = trimmed;
            result.rules.push_back(next);
            rule = &result.rules.back();
            if (tooMany) {
                NoteInRule(&result, rule, RuleFault::TooMany, number);
            } else if (line.badEncoding) {
                NoteInRule(&result, rule, RuleFault::BadEncoding, number);
            } else if (!whole) {
                NoteInRule(&result, rule, RuleFault::BadName, number, {L"", trimmed});
            } else {
                // The names so far, folded once and kept in order: a thousand rules cost a
                // thousand searches, not half a million comparisons.
                const std::wstring folded = Folded(next.name);
                const auto at = std::lower_bound(names.begin(), names.end(), folded);
                if (at != names.end() && *at == folded) {
                    NoteInRule(&result, rule, RuleFault::DuplicateName, number, {L"", next.name});
                } else {
                    names.insert(at, folded);
                }
            }
            continue;
        }
        // A rule left out for being one too many is not read further.
        if (tooMany) continue;
        RuleFault fault = RuleFault::None;
        Found found;
        if (line.badEncoding) {
            fault = RuleFault::BadEncoding;
        } else if (kind == LineKind::Key) {
            found.key = Trim(trimmed.substr(0, trimmed.find(L'=')));
            if (!rule) {
                fault = RuleFault::OutsideRule;
            } else {
                fault = ReadKey(trimmed, rule, &given);
            }
            if (fault == RuleFault::BadValue) found.text = Trim(trimmed.substr(trimmed.find(L'=') + 1));
        } else if (kind == LineKind::Other) {
            fault = RuleFault::NotAKey;
            found.text = trimmed;
        }
        // A comment or a blank line means nothing to the rule it stands in: it is only reported.
        const bool meaningless = kind == LineKind::Comment || kind == LineKind::Blank;
        if (fault != RuleFault::None) NoteInRule(&result, meaningless ? nullptr : rule, fault, number, found);
    }
    if (rule) FinishRule(&result, rule);
    *file = result;
    return true;
}

bool SaveRuleInFile(const std::vector<unsigned char>& bytes, const RuleToSave& rule, const AnsiCodePage& ansi,
                    std::vector<unsigned char>* result, std::wstring* unwritable) {
    if (bytes.empty()) {
        std::vector<unsigned char> out = {0xEF, 0xBB, 0xBF};
        AppendEncoded(&out, RuleText(rule, L"\r\n"), RulesEncoding::Utf8Bom, ansi);
        *result = out;
        return true;
    }
    const Lines lines = SplitLines(bytes.data(), bytes.size(), ansi);
    const std::wstring ending = Ending(lines);
    size_t header = 0;
    std::wstring text;
    if (FindRule(lines, rule.name, &header)) {
        const size_t from = lines.lines[header].begin;
        const size_t to = lines.lines[LastLineOf(lines, header)].end;
        text = RuleText(rule, ending);
        if (lines.encoding == RulesEncoding::Ansi) return SpliceInCodePage(bytes, from, to, text, ansi, result, unwritable);
        return Splice(bytes, from, to, text, lines.encoding, ansi, result);
    }
    std::vector<unsigned char> base = bytes;
    // A UTF-16 file cut in the middle of a unit: the unit is made whole, or all that follows
    // would be read shifted by a byte. It becomes a lone high surrogate, so that its line reads
    // as before: with bytes of no encoding at its end.
    if (lines.encoding == RulesEncoding::Utf16Bom && base.size() % 2 != 0) base.push_back(0xD8);
    if (!lines.lines.empty()) {
        const Line& lastLine = lines.lines.back();
        text += EndingAfter(lastLine, lines);
        // A blank line between the rules, as a person would leave one.
        if (!Trim(lastLine.text).empty()) text += ending;
    }
    text += RuleText(rule, ending);
    if (lines.encoding == RulesEncoding::Ansi)
        return SpliceInCodePage(base, base.size(), base.size(), text, ansi, result, unwritable);
    return Splice(base, base.size(), base.size(), text, lines.encoding, ansi, result);
}

bool ForgetRuleInFile(const std::vector<unsigned char>& bytes, const std::wstring& name, const AnsiCodePage& ansi,
                      std::vector<unsigned char>* result) {
    const Lines lines = SplitLines(bytes.data(), bytes.size(), ansi);
    size_t header = 0;
    if (!FindRule(lines, name, &header)) return false;
    const size_t last = LastLineOf(lines, header);
    return Splice(bytes, lines.lines[header].begin, lines.lines[last].end, L"", lines.encoding, ansi, result);
}

bool EnableRuleInFile(const std::vector<unsigned char>& bytes, const std::wstring& name, bool enabled,
                      const AnsiCodePage& ansi, std::vector<unsigned char>* result) {
    const Lines lines = SplitLines(bytes.data(), bytes.size(), ansi);
    size_t header = 0;
    if (!FindRule(lines, name, &header)) return false;
    const size_t last = LastLineOf(lines, header);
    // Every enabled line of the rule goes; a switch-off writes its one line after the rule's last.
    std::vector<unsigned char> out(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(lines.lines[header].begin));
    const Line* lastKept = &lines.lines[header];
    for (size_t i = header; i <= last; ++i) {
        const Line& line = lines.lines[i];
        const std::wstring trimmed = Trim(line.text);
        if (i > header && KindOf(trimmed) == LineKind::Key &&
            SameFolded(Trim(trimmed.substr(0, trimmed.find(L'='))), L"enabled"))
            continue;
        out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(line.begin),
                   bytes.begin() + static_cast<std::ptrdiff_t>(line.end));
        lastKept = &line;
    }
    if (!enabled) {
        // The last line of a file may have no ending of its own. ASCII: every encoding holds it.
        const std::wstring text = EndingAfter(*lastKept, lines) + L"enabled = no" + Ending(lines);
        AppendEncoded(&out, text, lines.encoding, ansi);
    }
    out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(lines.lines[last].end), bytes.end());
    *result = out;
    return true;
}

namespace {

// A piece of a changed rule: bytes of the file as they are, or text in its encoding.
struct Piece {
    bool raw;
    size_t from;
    size_t to;
    std::wstring text;
};

// The line a key should have in the changed rule: empty for none. Equal: the line may stay.
struct WantedKey {
    const wchar_t* key;
    std::wstring value;  // "" when the rule has no such key
    bool noIsNone;       // a "no" of this key means the same as no key
};

std::vector<WantedKey> WantedKeys(const RuleToSave& rule) {
    auto yesNo = [](int option) { return option == kRuleUsesSaved ? std::wstring() : YesNoText(option != 0); };
    return {
        {L"title", Trim(rule.title), false},
        {L"program", Trim(rule.program), false},
        {L"fills-monitor", rule.fillsMonitor ? L"yes" : L"", true},
        {L"borderless", yesNo(rule.borderless), false},
        {L"fullscreen", yesNo(rule.fullscreen), false},
        {L"monitor", rule.monitor ? L"yes" : L"", true},
    };
}

// Whether a line's value means what the rule wants for its key.
bool MeansWanted(const WantedKey& wanted, const std::wstring& value) {
    if (wanted.key == std::wstring(L"title") || wanted.key == std::wstring(L"program")) return value == wanted.value;
    const int yes = YesNo(value);
    if (wanted.value.empty()) return wanted.noIsNone && yes == 0;
    return yes == (wanted.value == L"yes" ? 1 : 0);
}

// False when the code page cannot hold the changed lines; *unwritable then names the character.
bool Changed(const std::vector<unsigned char>& bytes, const Lines& lines, size_t header, const RuleToSave& rule,
             const AnsiCodePage& ansi, std::vector<unsigned char>* result, std::wstring* unwritable) {
    const size_t last = LastLineOf(lines, header);
    const std::wstring ending = Ending(lines);
    std::vector<Piece> pieces;
    const Line& head = lines.lines[header];
    std::wstring oldName;
    HeaderName(Trim(head.text), &oldName);
    if (oldName == Trim(rule.name)) {
        pieces.push_back({true, head.begin, head.end, L""});
    } else {
        pieces.push_back({false, 0, 0, L"[" + Trim(rule.name) + L"]"});
        pieces.push_back({true, head.contentEnd, head.end, L""});
    }
    std::vector<WantedKey> wanted = WantedKeys(rule);
    std::vector<bool> written(wanted.size(), false);
    size_t insertAt = pieces.size();
    const Line* insertAfter = &head;
    for (size_t i = header + 1; i <= last; ++i) {
        const Line& line = lines.lines[i];
        const std::wstring trimmed = Trim(line.text);
        size_t known = wanted.size();
        if (!line.badEncoding && KindOf(trimmed) == LineKind::Key) {
            const std::wstring key = Trim(trimmed.substr(0, trimmed.find(L'=')));
            for (size_t k = 0; k < wanted.size(); ++k) {
                if (SameFolded(key, wanted[k].key)) known = k;
            }
        }
        if (known == wanted.size()) {
            // A comment, a blank line, the enabled line or a line the rule cannot read: as it is.
            pieces.push_back({true, line.begin, line.end, L""});
            if (KindOf(trimmed) == LineKind::Key) {
                insertAt = pieces.size();
                insertAfter = &line;
            }
            continue;
        }
        const WantedKey& want = wanted[known];
        const std::wstring value = Trim(trimmed.substr(trimmed.find(L'=') + 1));
        if (!written[known] && MeansWanted(want, value)) {
            pieces.push_back({true, line.begin, line.end, L""});
        } else if (!written[known] && !want.value.empty()) {
            pieces.push_back({false, 0, 0, std::wstring(want.key) + L" = " + want.value});
            pieces.push_back({true, line.contentEnd, line.end, L""});
        } else {
            continue;  // a key the rule no longer has
        }
        written[known] = true;
        insertAt = pieces.size();
        insertAfter = &line;
    }
    std::wstring added;
    for (size_t k = 0; k < wanted.size(); ++k) {
        if (!written[k] && !wanted[k].value.empty()) added += std::wstring(wanted[k].key) + L" = " + wanted[k].value + ending;
    }
    // The line the keys follow may be the file's last, without an ending of its own.
    if (!added.empty()) pieces.insert(pieces.begin() + static_cast<std::ptrdiff_t>(insertAt),
                                      Piece{false, 0, 0, EndingAfter(*insertAfter, lines) + added});
    std::vector<unsigned char> out(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(head.begin));
    for (const Piece& piece : pieces) {
        if (piece.raw) {
            out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(piece.from),
                       bytes.begin() + static_cast<std::ptrdiff_t>(piece.to));
        } else if (!AppendEncoded(&out, piece.text, lines.encoding, ansi)) {
            *unwritable = FirstUnwritable(piece.text, ansi);
            return false;
        }
    }
    out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(lines.lines[last].end), bytes.end());
    *result = out;
    return true;
}

}  // namespace

bool ChangeRuleInFile(const std::vector<unsigned char>& bytes, const std::wstring& name, const RuleToSave& rule,
                      const AnsiCodePage& ansi, std::vector<unsigned char>* result, std::wstring* unwritable) {
    Lines lines = SplitLines(bytes.data(), bytes.size(), ansi);
    size_t header = 0;
    if (!FindRule(lines, name, &header)) return false;
    std::vector<unsigned char> base = bytes;
    size_t other = 0;
    if (!SameRuleName(name, rule.name) && FindRule(lines, rule.name, &other)) {
        // The first rule of the new name is not this one, whose name is another: it goes.
        ForgetRuleInFile(bytes, rule.name, ansi, &base);
        lines = SplitLines(base.data(), base.size(), ansi);
        if (!FindRule(lines, name, &header)) return false;
    }
    unwritable->clear();
    // Refused, the rule is still found: *result is then the file as it was.
    if (!Changed(base, lines, header, rule, ansi, result, unwritable)) *result = bytes;
    return true;
}

bool KeepsEncoding(const std::vector<unsigned char>& before, const std::vector<unsigned char>& after,
                   const AnsiCodePage& ansi) {
    if (SplitLines(before.data(), before.size(), ansi).encoding != RulesEncoding::Ansi) return true;
    return SplitLines(after.data(), after.size(), ansi).encoding == RulesEncoding::Ansi ||
           !HasNonAscii(after.data(), after.size());
}
