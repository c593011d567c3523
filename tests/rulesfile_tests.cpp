// The rules file's parse and its line-wise edits: each key, each encoding and line ending, each
// fault with its line number, the limits, and saves, forgets and switch-offs that keep every
// byte they do not change.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "rules/rulesfile.h"
#include "rules/rulesstore.h"

namespace {

// Feeds byte vectors built in memory to the parser and to the save, change, forget and switch-off
// edits, then compares whole results. Most tests are tables: a local Case struct holds an input
// and what it must give, a loop runs the rows, and SCOPED_TRACE names the row that failed. Edited
// bytes are compared through Shown, so a single changed byte or line ending fails the test. The
// tests share only constants: the sample files and a few words in code page 936. Output vectors
// are often filled with marker bytes first, to prove that a refused edit leaves them alone.
typedef std::vector<unsigned char> Bytes;

// Copies the bytes as they stand and converts or checks nothing, which is why the code page tests
// can also pass GBK text and stray bytes through it.
Bytes Utf8(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The same text as UTF-16 little-endian with its mark.
Bytes Utf16(const std::string& utf8) {
    // Each turn decodes one UTF-8 sequence and appends one or two UTF-16 units. The input has to
    // be well formed: the continuation bytes are read without a check of their form or of the
    // string's end.
    std::wstring wide;
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char b = static_cast<unsigned char>(utf8[i]);
        uint32_t cp = b;
        size_t length = 1;
        if (b >= 0xF0) {
            cp = b & 0x07u;
            length = 4;
        } else if (b >= 0xE0) {
            cp = b & 0x0Fu;
            length = 3;
        } else if (b >= 0xC0) {
            cp = b & 0x1Fu;
            length = 2;
        }
        // Each continuation byte adds its low six bits. For E8 AE B0 the lead byte gives 8, then 8
        // << 6 | 0x2E is 0x22E, and 0x22E << 6 | 0x30 is 0x8BB0.
        for (size_t k = 1; k < length; ++k) cp = cp << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3Fu);
        i += length;
        if (cp >= 0x10000) {
            // Above the BMP a code point needs a surrogate pair. U+1F600 less 0x10000 is 0xF600:
            // its top ten bits are 0x3D and its low ten 0x200, which gives D83D DE00.
            wide += static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10));
            wide += static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            wide += static_cast<wchar_t>(cp);
        }
    }
    // FF FE is the little-endian mark, so the loop below has to write the low byte of each unit
    // first. Because the mark is put in on each call, joining two results means skipping the
    // second one's first two bytes.
    Bytes bytes = {0xFF, 0xFE};
    for (wchar_t c : wide) {
        bytes.push_back(static_cast<unsigned char>(c & 0xFF));
        bytes.push_back(static_cast<unsigned char>((c >> 8) & 0xFF));
    }
    return bytes;
}

const std::string kBom = "\xEF\xBB\xBF";

// Parses without a code page to fall back on, so bytes that are not UTF-8 show up as faults.
// EXPECT_TRUE does not stop the test: if the parse fails, the caller goes on with what is in the
// file, which began value-initialized.
RulesFile Parse(const Bytes& bytes) {
    RulesFile file = {};
    EXPECT_TRUE(ParseRulesFile(bytes.data(), bytes.size(), kNoAnsiCodePage, &file));
    return file;
}

// A save that succeeds, in a file without a code page.
Bytes Saved(const Bytes& bytes, const RuleToSave& rule) {
    Bytes result;
    std::wstring unwritable;
    EXPECT_TRUE(SaveRuleInFile(bytes, rule, kNoAnsiCodePage, &result, &unwritable));
    return result;
}

// Lets a test pass literal text. A plain char literal ends at its first zero byte, so a case that
// needs such a byte has to build its std::string with an explicit length.
RulesFile Parse(const std::string& text) { return Parse(Utf8(text)); }

// Makes bytes readable in a failure message. Carriage returns and line feeds become visible
// escapes, with a real line break after each line feed so that the output splits where the file
// does; bytes outside printable ASCII become two hex digits, 0xE6 giving \xE6.
std::string Shown(const Bytes& bytes) {
    std::string out;
    for (unsigned char b : bytes) {
        if (b == '\r') out += "\\r";
        else if (b == '\n') out += "\\n\n";
        else if (b >= 0x20 && b < 0x7F) out += static_cast<char>(b);
        else out += "\\x" + std::string(1, "0123456789ABCDEF"[b >> 4]) + "0123456789ABCDEF"[b & 15];
    }
    return out;
}

// The example a user would write in Notepad.
const std::string kExample =
    "; Mureta's rules. Lines starting with ; or # are comments.\r\n"
    "[Elden Ring]\r\n"
    "program = eldenring\r\n"
    "borderless = yes\r\n"
    "\r\n"
    "[Notes]\r\n"
    "title = \xE8\xAE\xB0\xE4\xBA\x8B\xE6\x9C\xAC\r\n"
    "monitor = yes\r\n"
    "\r\n"
    "[Any full-screen window]\r\n"
    "fills-monitor = yes\r\n";

void ExpectExample(const RulesFile& file) {
    // ASSERT leaves this function when the count is wrong, which keeps the indexes 0 to 2 below in
    // range; the calling test itself runs on.
    ASSERT_EQ(file.rules.size(), 3u);
    EXPECT_EQ(file.faults, 0u);
    const SavedRule& elden = file.rules[0];
    EXPECT_EQ(elden.name, L"Elden Ring");
    EXPECT_EQ(elden.program, L"eldenring");
    EXPECT_EQ(elden.title, L"");
    EXPECT_EQ(elden.borderless, 1);
    // A yes-or-no setting that the rule does not write reads as kRuleUsesSaved, which is distinct
    // from a written no. Monitor has no such third state and is simply false.
    EXPECT_EQ(elden.fullscreen, kRuleUsesSaved);
    EXPECT_FALSE(elden.monitor);
    EXPECT_TRUE(elden.enabled);
    EXPECT_EQ(elden.line, 2u);
    const SavedRule& notes = file.rules[1];
    EXPECT_EQ(notes.title, L"\x8BB0\x4E8B\x672C");
    EXPECT_TRUE(notes.monitor);
    EXPECT_EQ(notes.borderless, kRuleUsesSaved);
    EXPECT_EQ(notes.line, 6u);
    const SavedRule& any = file.rules[2];
    EXPECT_TRUE(any.fillsMonitor);
    EXPECT_TRUE(any.title.empty() && any.program.empty());
    for (const SavedRule& rule : file.rules) EXPECT_EQ(rule.fault, RuleFault::None) << rule.line;
}

std::string WithLf(std::string text) {
    std::string out;
    // Dropping each carriage return turns CRLF into LF and touches nothing else, as the texts
    // given to it have no carriage return outside a line ending.
    for (char c : text)
        if (c != '\r') out += c;
    return out;
}

TEST(RulesFileParse, TheExampleInEveryEncodingAndLineEnding) {
    struct Case {
        const char* what;
        Bytes bytes;
        RulesEncoding encoding;
        bool crlf;
    };
    // One text in five forms must give the same rules; only the reported encoding and line ending
    // may differ. An edit depends on both to write its new lines as the rest of the file is
    // written.
    const Case cases[] = {
        {"UTF-8 with its mark, CRLF", Utf8(kBom + kExample), RulesEncoding::Utf8Bom, true},
        {"UTF-8 without a mark, CRLF", Utf8(kExample), RulesEncoding::Utf8, true},
        {"UTF-8 without a mark, LF", Utf8(WithLf(kExample)), RulesEncoding::Utf8, false},
        {"UTF-16 with its mark, CRLF", Utf16(kExample), RulesEncoding::Utf16Bom, true},
        {"UTF-16 with its mark, LF", Utf16(WithLf(kExample)), RulesEncoding::Utf16Bom, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RulesFile file = Parse(c.bytes);
        EXPECT_EQ(file.encoding, c.encoding);
        EXPECT_EQ(file.crlf, c.crlf);
        ExpectExample(file);
    }
}

TEST(RulesFileParse, EachKeyAndItsForms) {
    // In the two int columns, -1 is a key that is not written, 0 is no and 1 is yes. Enabled is
    // true unless the rule says no.
    struct Case {
        const char* text;
        std::wstring title;
        std::wstring program;
        bool fills;
        int borderless;
        int fullscreen;
        bool monitor;
        bool enabled;
    };
    // The rows fix the reading rules: keys and yes or no ignore case, the first equals sign splits
    // the line so that x=y survives as a value, and spaces and tabs are trimmed around names, keys
    // and values. A fills-monitor of no is fine as long as a title is there to match by.
    const Case cases[] = {
        {"[a]\ntitle = Dark Souls III\n", L"Dark Souls III", L"", false, -1, -1, false, true},
        {"[a]\nTITLE=x=y\n", L"x=y", L"", false, -1, -1, false, true},
        {"  [ a ]  \n\tprogram\t=\tC:\\Games\\game.exe  \n", L"", L"C:\\Games\\game.exe", false, -1, -1, false, true},
        {"[a]\nprogram = g\ntitle = t\n", L"t", L"g", false, -1, -1, false, true},
        {"[a]\nfills-monitor = YES\n", L"", L"", true, -1, -1, false, true},
        {"[a]\ntitle = t\nfills-monitor = no\n", L"t", L"", false, -1, -1, false, true},
        {"[a]\ntitle = t\nborderless = no\nfullscreen = Yes\n", L"t", L"", false, 0, 1, false, true},
        {"[a]\ntitle = t\nmonitor = yes\nenabled = no\n", L"t", L"", false, -1, -1, true, false},
        {"[a]\ntitle = t\nenabled = yes\n; a comment\n# another\n\n", L"t", L"", false, -1, -1, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const RulesFile file = Parse(c.text);
        ASSERT_EQ(file.rules.size(), 1u);
        const SavedRule& rule = file.rules[0];
        EXPECT_EQ(file.faults, 0u);
        EXPECT_EQ(rule.fault, RuleFault::None);
        EXPECT_EQ(rule.name, L"a");
        EXPECT_EQ(rule.title, c.title);
        EXPECT_EQ(rule.program, c.program);
        EXPECT_EQ(rule.fillsMonitor, c.fills);
        EXPECT_EQ(rule.borderless, c.borderless);
        EXPECT_EQ(rule.fullscreen, c.fullscreen);
        EXPECT_EQ(rule.monitor, c.monitor);
        EXPECT_EQ(rule.enabled, c.enabled);
    }
}

TEST(RulesFileParse, EachFaultWithItsLineAndWhatItFoundWhileTheOtherRulesWork) {
    const std::string good = "[Good]\ntitle = fine\n";
    struct Case {
        const char* what;
        std::string text;  // after the good rule's two lines
        RuleFault fault;
        size_t line;
        std::wstring key;    // the key the fault is about, as written
        std::wstring found;  // the value, name or line
    };
    // One unit over the 1,024 that a title or program may have.
    const std::string longText(1025, 'x');
    const Case cases[] = {
        {"unknown key", "[B]\ntitle = t\n borderles = yes\n", RuleFault::UnknownKey, 5, L"borderles", L""},
        {"not yes or no", "[B]\ntitle = t\nBorderless =  maybe \n", RuleFault::BadValue, 5, L"Borderless", L"maybe"},
        {"empty title", "[B]\ntitle =\n", RuleFault::EmptyValue, 4, L"title", L""},
        {"a key twice", "[B]\ntitle = t\nTitle = u\n", RuleFault::RepeatedKey, 5, L"Title", L""},
        {"title too long", "[B]\ntitle = " + longText + "\n", RuleFault::TooLong, 4, L"title", L""},
        {"program too long", "[B]\nprogram = " + longText + "\n", RuleFault::TooLong, 4, L"program", L""},
        {"nothing to match", "[B]\nborderless = yes\n", RuleFault::NothingToMatch, 3, L"", L""},
        {"fills-monitor no alone", "[B]\nfills-monitor = no\n", RuleFault::NothingToMatch, 3, L"", L""},
        {"duplicate name", "[ GOOD ]\ntitle = t\n", RuleFault::DuplicateName, 3, L"", L"GOOD"},
        {"empty name", "[ ]\ntitle = t\n", RuleFault::BadName, 3, L"", L"[ ]"},
        {"no closing bracket", "[B\ntitle = t\n", RuleFault::BadName, 3, L"", L"[B"},
        {"a bracket inside", "[a]b]\ntitle = t\n", RuleFault::BadName, 3, L"", L"[a]b]"},
        {"name too long", "[" + std::string(101, 'n') + "]\ntitle = t\n", RuleFault::BadName, 3, L"",
         L"[" + std::wstring(101, L'n') + L"]"},
        {"not a key", "[B]\ntitle = t\n  just words \n", RuleFault::NotAKey, 5, L"", L"just words"},
        {"invalid UTF-8", "[B]\ntitle = \xC3\x28\n", RuleFault::BadEncoding, 4, L"", L""},
        {"a surrogate in UTF-8", "[B]\ntitle = \xED\xA0\x80\n", RuleFault::BadEncoding, 4, L"", L""},
        {"an overlong form", "[B]\ntitle = \xC0\xAF\n", RuleFault::BadEncoding, 4, L"", L""},
        {"a zero byte", std::string("[B]\ntitle = a\0b\n", 16), RuleFault::BadEncoding, 4, L"", L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fault is checked twice, on the file and on its rule, since both carry the kind,
        // line, key and text.
        const RulesFile file = Parse(good + c.text);
        EXPECT_EQ(file.firstFault, c.fault);
        EXPECT_EQ(file.firstFaultLine, c.line);
        EXPECT_TRUE(file.firstFaultKey == c.key && file.firstFaultText == c.found) << "the file's first fault";
        EXPECT_EQ(file.faults, 1u);
        // Two rules are expected even when the second header is malformed. A bad header still
        // opens a rule, so the title under it belongs to that rule and is not counted as a key
        // outside one.
        ASSERT_EQ(file.rules.size(), 2u);
        EXPECT_EQ(file.rules[0].fault, RuleFault::None) << "the good rule works";
        EXPECT_TRUE(file.rules[0].faultKey.empty() && file.rules[0].faultText.empty());
        EXPECT_EQ(file.rules[1].fault, c.fault) << "the faulty rule is left out, and shown";
        EXPECT_EQ(file.rules[1].faultLine, c.line);
        EXPECT_TRUE(file.rules[1].faultKey == c.key && file.rules[1].faultText == c.found) << "the rule's fault";
    }
}

TEST(RulesFileParse, FaultsOutsideRulesAndTheirCount) {
    // A key before any header, a comment with bytes of no encoding (reported, but it leaves its
    // rule in), and two faults in one rule, counted both.
    const RulesFile file = Parse("title = lost\n[A]\n; \xFF\ntitle = a\n[B]\nx = 1\ny = 2\n[C]\ntitle = c\n");
    EXPECT_EQ(file.firstFault, RuleFault::OutsideRule);
    EXPECT_EQ(file.firstFaultLine, 1u);
    EXPECT_TRUE(file.firstFaultKey == L"title" && file.firstFaultText.empty()) << "a later fault took its place";
    EXPECT_EQ(file.faults, 4u);
    ASSERT_EQ(file.rules.size(), 3u);
    EXPECT_EQ(file.rules[0].fault, RuleFault::None);
    EXPECT_EQ(file.rules[1].fault, RuleFault::UnknownKey);
    EXPECT_EQ(file.rules[1].faultLine, 6u);
    EXPECT_TRUE(file.rules[1].faultKey == L"x") << "the rule's second fault took the first one's place";
    EXPECT_EQ(file.rules[2].fault, RuleFault::None);
}

TEST(RulesFileParse, UnpairedSurrogateInUtf16AndAnOddByte) {
    // The second title is left open here so that raw bytes can be added to it; the Utf16 helper
    // takes UTF-8, and well-formed UTF-8 has no way to write a lone surrogate.
    Bytes bytes = Utf16("[A]\ntitle = a\n[B]\ntitle = ");
    bytes.push_back(0x00);  // a lone high surrogate, D800
    bytes.push_back(0xD8);
    const Bytes tail = Utf16("\n[C]\ntitle = c\n");
    // Skips the two bytes of the tail's own mark, which would otherwise land in the middle of the
    // file as a character.
    bytes.insert(bytes.end(), tail.begin() + 2, tail.end());
    bytes.push_back(0x41);  // half a unit
    const RulesFile file = Parse(bytes);
    ASSERT_EQ(file.rules.size(), 3u);
    EXPECT_EQ(file.rules[0].fault, RuleFault::None);
    EXPECT_EQ(file.rules[1].fault, RuleFault::BadEncoding);
    EXPECT_EQ(file.rules[1].faultLine, 4u);
    EXPECT_EQ(file.rules[2].fault, RuleFault::BadEncoding) << "the odd byte is on its last line";
    EXPECT_EQ(file.faults, 2u);
}

TEST(RulesFileParse, Limits) {
    // 1,024 units of title and 100 of name are within; a file of 1 MiB is read, one byte more is not.
    const std::string name(100, 'n');
    RulesFile file = Parse("[" + name + "]\ntitle = " + std::string(1024, 't') + "\n");
    ASSERT_EQ(file.rules.size(), 1u);
    EXPECT_EQ(file.rules[0].fault, RuleFault::None);

    std::string many;
    for (int i = 0; i < 1002; ++i) many += "[r" + std::to_string(i) + "]\ntitle = t\n";
    file = Parse(many);
    ASSERT_EQ(file.rules.size(), 1002u);
    EXPECT_EQ(file.rules[999].fault, RuleFault::None);
    EXPECT_EQ(file.rules[1000].fault, RuleFault::TooMany);
    EXPECT_EQ(file.rules[1001].fault, RuleFault::TooMany);
    EXPECT_EQ(file.firstFaultLine, 2001u);
    EXPECT_EQ(file.faults, 2u);

    // A lone opening bracket followed by spaces is a bad header, yet the parse returns true: the
    // result says that the file was read, not that it is free of faults.
    Bytes big(kMaxRulesFileBytes, ' ');
    big[0] = '[';
    EXPECT_TRUE(ParseRulesFile(big.data(), big.size(), kNoAnsiCodePage, &file));
    big.push_back('\n');
    RulesFile untouched = {};
    // A marker value, so that a parse which cleared the output before checking the size would be
    // caught.
    untouched.faults = 77;
    EXPECT_FALSE(ParseRulesFile(big.data(), big.size(), kNoAnsiCodePage, &untouched));
    EXPECT_EQ(untouched.faults, 77u) << "a file over the limit changes nothing";
}

// A file with everything a hand may leave in it: comments, blank lines, a bad line, no ending
// on its last line.
const std::string kHandWritten =
    "; my rules\r\n"
    "[One]\r\n"
    "title = first\r\n"
    "colour = red\r\n"
    "; about Two\r\n"
    "\r\n"
    "[Two]\r\n"
    "program = two.exe\r\n"
    "  ; inside Two\r\n"
    "fullscreen = yes\r\n"
    "\r\n"
    "# the end\r\n"
    "[Three]\r\n"
    "title = third";

TEST(RulesFileEdit, ForgetTakesOutExactlyTheRulesLines) {
    struct Case {
        const char* name;
        std::string expected;
    };
    // A rule runs from its header to its last line that is neither blank nor a comment. So the
    // misspelt key goes with One and the comment inside Two goes with Two, while the comments and
    // blank lines after a rule's last key stay, as they may belong to the next one. The name is
    // matched without regard to case or outer spaces.
    const Case cases[] = {
        {"one", "; my rules\r\n; about Two\r\n\r\n[Two]\r\nprogram = two.exe\r\n  ; inside Two\r\nfullscreen = yes\r\n\r\n"
                "# the end\r\n[Three]\r\ntitle = third"},
        {" TWO ", "; my rules\r\n[One]\r\ntitle = first\r\ncolour = red\r\n; about Two\r\n\r\n\r\n# the end\r\n[Three]\r\n"
                  "title = third"},
        {"Three", "; my rules\r\n[One]\r\ntitle = first\r\ncolour = red\r\n; about Two\r\n\r\n[Two]\r\nprogram = two.exe\r\n"
                  "  ; inside Two\r\nfullscreen = yes\r\n\r\n# the end\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes result;
        // Widens the name char by char, which is right for ASCII names such as these and for
        // nothing beyond them.
        const std::wstring name(c.name, c.name + std::strlen(c.name));
        ASSERT_TRUE(ForgetRuleInFile(Utf8(kHandWritten), name, kNoAnsiCodePage, &result));
        EXPECT_EQ(Shown(result), Shown(Utf8(c.expected)));
    }
    // Marker bytes: both calls below have to return false and leave them as they are, one for a
    // name that is not there and one for an empty file.
    Bytes result = {1, 2, 3};
    EXPECT_FALSE(ForgetRuleInFile(Utf8(kHandWritten), L"Four", kNoAnsiCodePage, &result));
    EXPECT_FALSE(ForgetRuleInFile(Bytes(), L"One", kNoAnsiCodePage, &result));
    EXPECT_EQ(result, (Bytes{1, 2, 3})) << "nothing to forget writes nothing";
}

TEST(RulesFileEdit, SaveReplacesTheRuleWhereItStoodOrAppendsIt) {
    // The values are the name, title, program, fills-monitor, borderless, fullscreen and monitor,
    // in that order. An empty title or program, kRuleUsesSaved and false each write no line.
    RuleToSave two = {L"two", L"", L"C:\\Games\\Two.exe", true, 0, kRuleUsesSaved, true};
    // A save replaces the rule's whole range, so the comment inside Two is lost and the header
    // takes the new spelling. What follows the old last key, here a blank line and a comment,
    // stays. ChangeRuleInFile is the edit that keeps a rule's inner comments.
    EXPECT_EQ(Shown(Saved(Utf8(kHandWritten), two)),
              Shown(Utf8("; my rules\r\n[One]\r\ntitle = first\r\ncolour = red\r\n; about Two\r\n\r\n"
                         "[two]\r\nprogram = C:\\Games\\Two.exe\r\nfills-monitor = yes\r\nborderless = no\r\nmonitor = yes\r\n"
                         "\r\n# the end\r\n[Three]\r\ntitle = third")));

    // Appended after a last line without an ending, with a blank line between, in the file's CRLF.
    RuleToSave four = {L"Four", L"游戏", L"", false, kRuleUsesSaved, 1, false};
    // The first line ending closes the old last line and the second makes the blank line. Without
    // the first, the new header would run on from the title of Three.
    EXPECT_EQ(Shown(Saved(Utf8(kHandWritten), four)),
              Shown(Utf8(kHandWritten + "\r\n\r\n[Four]\r\ntitle = \xE6\xB8\xB8\xE6\x88\x8F\r\nfullscreen = yes\r\n")));

    // An LF file gets LF; a file that ends in a blank line gets no second one.
    EXPECT_EQ(Shown(Saved(Utf8("[A]\ntitle = a\n\n"), four)),
              Shown(Utf8("[A]\ntitle = a\n\n[Four]\ntitle = \xE6\xB8\xB8\xE6\x88\x8F\nfullscreen = yes\n")));

    // A new file: UTF-8 with its mark and CRLF.
    EXPECT_EQ(Shown(Saved(Bytes(), four)),
              Shown(Utf8(kBom + "[Four]\r\ntitle = \xE6\xB8\xB8\xE6\x88\x8F\r\nfullscreen = yes\r\n")));
}

TEST(RulesFileEdit, EditsKeepTheEncoding) {
    const std::string text = "; \xE8\xA7\x84\xE5\x88\x99\r\n[A]\r\ntitle = a\r\n";
    RuleToSave b = {L"B", L"b", L"", false, kRuleUsesSaved, kRuleUsesSaved, false};
    // The expected bytes come from encoding the whole text at once, so a second mark or a line
    // added in UTF-8 to the UTF-16 file would show.
    EXPECT_EQ(Shown(Saved(Utf16(text), b)), Shown(Utf16(text + "\r\n[B]\r\ntitle = b\r\n")));
    EXPECT_EQ(Shown(Saved(Utf8(kBom + text), b)), Shown(Utf8(kBom + text + "\r\n[B]\r\ntitle = b\r\n")));
    Bytes result;
    ASSERT_TRUE(ForgetRuleInFile(Utf16(text), L"a", kNoAnsiCodePage, &result));
    EXPECT_EQ(Shown(result), Shown(Utf16("; \xE8\xA7\x84\xE5\x88\x99\r\n")));
}

TEST(RulesFileEdit, SwitchingARuleOffAndOn) {
    const std::string text = "[A]\ntitle = a\n; note\n[B]\ntitle = b\nenabled = yes\nmonitor = yes\n";
    Bytes off;
    // The new line goes right after the rule's last key, ahead of the note, which is not part of
    // the rule.
    ASSERT_TRUE(EnableRuleInFile(Utf8(text), L"a", false, kNoAnsiCodePage, &off));
    EXPECT_EQ(Shown(off), Shown(Utf8("[A]\ntitle = a\nenabled = no\n; note\n[B]\ntitle = b\nenabled = yes\nmonitor = yes\n")));
    EXPECT_FALSE(Parse(off).rules[0].enabled);
    Bytes on;
    // Switching on takes the enabled line out and does not write a yes, as a rule without the line
    // is on. That is what makes off followed by on give back the first bytes.
    ASSERT_TRUE(EnableRuleInFile(off, L"A", true, kNoAnsiCodePage, &on));
    EXPECT_EQ(Shown(on), Shown(Utf8(text)));
    // An enabled line already there is removed and the no goes after the last remaining key, so
    // the rule never holds the key twice, which the parser would report as a fault.
    ASSERT_TRUE(EnableRuleInFile(Utf8(text), L"B", false, kNoAnsiCodePage, &off));
    EXPECT_EQ(Shown(off), Shown(Utf8("[A]\ntitle = a\n; note\n[B]\ntitle = b\nmonitor = yes\nenabled = no\n")));
    EXPECT_FALSE(EnableRuleInFile(Utf8(text), L"C", false, kNoAnsiCodePage, &off));
}

// Notepad's ANSI on a Chinese system: GBK, code page 936, as the system converts it.
const AnsiCodePage kGbk = CodePageNumbered(936);
const std::string kGame = "\xD3\xCE\xCF\xB7";             // 游戏
const std::string kNotepad = "\xBC\xC7\xCA\xC2\xB1\xBE";  // 记事本
const std::string kMines = "\xC9\xA8\xC0\xD7";            // 扫雷
// Read as UTF-8, D2 gives 0x12 and BB gives 0x3B, and 0x12 << 6 | 0x3B is 0x4BB. Text like this
// cannot show by itself which encoding it is in.
const std::string kOne = "\xD2\xBB";  // 一, whose two bytes happen to be UTF-8 as well (U+04BB)

TEST(RulesFileCodePage, AFileThatIsNotUtf8IsReadInTheCodePage) {
    struct Case {
        const char* what;
        std::string bytes;
        AnsiCodePage ansi;
        RulesEncoding encoding;
        std::wstring name;   // of the first rule
        std::wstring title;  // of the first rule
        size_t faultLine;    // 0: none
    };
    const std::string gbk = "; " + kNotepad + "\r\n[" + kGame + "]\r\ntitle = " + kNotepad + "\r\n";
    // The choice is made for the whole file: a mark decides at once, valid UTF-8 comes next, and
    // the code page is used when the bytes are not UTF-8 and a page is given. A zero byte is a
    // fault on its line but does not sway the choice. A broken line costs only itself, so the
    // title above the stray lead byte is still read.
    const Case cases[] = {
        {"GBK", gbk, kGbk, RulesEncoding::Ansi, L"游戏", L"记事本", 0},
        {"GBK, LF", WithLf(gbk), kGbk, RulesEncoding::Ansi, L"游戏", L"记事本", 0},
        {"GBK without a code page: bytes of no encoding", gbk, kNoAnsiCodePage, RulesEncoding::Utf8, L"", L"", 1},
        {"UTF-8 stays UTF-8", "[\xE6\xB8\xB8\xE6\x88\x8F]\ntitle = \xE8\xAE\xB0\xE4\xBA\x8B\xE6\x9C\xAC\n", kGbk,
         RulesEncoding::Utf8, L"游戏", L"记事本", 0},
        {"bytes that are UTF-8 and GBK alike are UTF-8", "[A]\ntitle = " + kOne + "\n", kGbk, RulesEncoding::Utf8, L"A",
         L"\x04BB", 0},
        {"with a mark, UTF-8 however it reads", kBom + "[A]\ntitle = " + kNotepad + "\n", kGbk, RulesEncoding::Utf8Bom,
         L"A", L"", 2},
        {"a lead byte without its second byte", "[A]\ntitle = " + kNotepad + "\nmonitor = yes\x81\n", kGbk,
         RulesEncoding::Ansi, L"A", L"记事本", 3},
        {"a zero byte", "[" + kGame + "]\ntitle = a" + std::string(1, '\0') + "b\n", kGbk, RulesEncoding::Ansi,
         L"游戏", L"", 2},
        {"a zero byte in UTF-8 leaves it UTF-8",
         "[\xE6\xB8\xB8\xE6\x88\x8F]\ntitle = \xE8\xAE\xB0\nprogram = a" + std::string(1, '\0') + "\n", kGbk,
         RulesEncoding::Utf8, L"游戏", L"记", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RulesFile file = {};
        ASSERT_TRUE(ParseRulesFile(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size(), c.ansi, &file));
        EXPECT_EQ(file.encoding, c.encoding);
        ASSERT_FALSE(file.rules.empty());
        if (c.faultLine != 1) {
            EXPECT_EQ(file.rules[0].name, c.name);
        }
        EXPECT_EQ(file.rules[0].title, c.title);
        // The line number counts only when there is a fault; the table's 0 stands for none.
        EXPECT_EQ(file.firstFault == RuleFault::None ? 0 : file.firstFaultLine, c.faultLine);
        if (c.faultLine) {
            EXPECT_EQ(file.firstFault, RuleFault::BadEncoding);
        }
    }
}

TEST(RulesFileCodePage, EditsWriteInTheCodePageAndKeepEveryOtherByte) {
    // The comments before and after the rule are in the code page as well, so an edit that
    // converted the whole file, or cut one line too many, would show in the bytes.
    const std::string text = "; " + kNotepad + "\r\n[" + kGame + "]\r\ntitle = " + kNotepad + "\r\n; " + kGame + "\r\n";
    const Bytes original = Utf8(text);
    Bytes result;
    std::wstring unwritable;

    const RuleToSave mines = {L"扫雷", L"扫雷", L"", false, kRuleUsesSaved, 1, false};
    ASSERT_TRUE(SaveRuleInFile(original, mines, kGbk, &result, &unwritable));
    EXPECT_EQ(Shown(result), Shown(Utf8(text + "\r\n[" + kMines + "]\r\ntitle = " + kMines + "\r\nfullscreen = yes\r\n")));

    const RuleToSave game = {L"游戏", L"", L"游戏.exe", false, kRuleUsesSaved, kRuleUsesSaved, false};
    ASSERT_TRUE(SaveRuleInFile(original, game, kGbk, &result, &unwritable));
    EXPECT_EQ(Shown(result), Shown(Utf8("; " + kNotepad + "\r\n[" + kGame + "]\r\nprogram = " + kGame + ".exe\r\n; " +
                                        kGame + "\r\n")));

    ASSERT_TRUE(ForgetRuleInFile(original, L"游戏", kGbk, &result));
    EXPECT_EQ(Shown(result), Shown(Utf8("; " + kNotepad + "\r\n; " + kGame + "\r\n")));
    // What is left still has bytes that are not UTF-8, so the next parse goes to the code page
    // again and the comments read as before.
    EXPECT_TRUE(KeepsEncoding(original, result, kGbk));

    ASSERT_TRUE(EnableRuleInFile(original, L"游戏", false, kGbk, &result));
    EXPECT_EQ(Shown(result), Shown(Utf8("; " + kNotepad + "\r\n[" + kGame + "]\r\ntitle = " + kNotepad +
                                        "\r\nenabled = no\r\n; " + kGame + "\r\n")));
    RulesFile file = {};
    ASSERT_TRUE(ParseRulesFile(result.data(), result.size(), kGbk, &file));
    ASSERT_EQ(file.rules.size(), 1u);
    EXPECT_FALSE(file.rules[0].enabled);
    EXPECT_EQ(file.rules[0].title, L"记事本");
}

TEST(RulesFileCodePage, ACharacterTheCodePageCannotHoldIsRefusedAndNamed) {
    struct Case {
        const char* what;
        RuleToSave rule;
        std::wstring unwritable;
    };
    // The character reported is the first one the page cannot hold, and it is reported whole: both
    // halves of a surrogate pair, and one of two unwritable letters in a name. In the last row é
    // passes, as the page has it, and ñ is the one named.
    const Case cases[] = {
        {"in the title, beyond the BMP", {L"游戏", L"游戏 \xD83D\xDE00 版", L"", false, kRuleUsesSaved, kRuleUsesSaved, false},
         L"\xD83D\xDE00"},
        {"in a new rule's name", {L"\x0E01\x0E02", L"x", L"", false, kRuleUsesSaved, kRuleUsesSaved, false}, L"\x0E01"},
        {"in the program", {L"New", L"", L"caf\x00E9 \x00F1o.exe", false, kRuleUsesSaved, kRuleUsesSaved, false}, L"\x00F1"},
    };
    // None of the rows' names but the first is in this file, so the other two rows would append a
    // rule. The refusal has to hold for replacing and for appending.
    const Bytes original = Utf8("[" + kGame + "]\r\ntitle = " + kNotepad + "\r\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes result = {1, 2, 3};
        std::wstring unwritable;
        EXPECT_FALSE(SaveRuleInFile(original, c.rule, kGbk, &result, &unwritable));
        EXPECT_EQ(unwritable, c.unwritable);
        EXPECT_EQ(result, (Bytes{1, 2, 3})) << "a refused save gives no bytes";
        // The same file in UTF-8 holds every character.
        EXPECT_TRUE(SaveRuleInFile(Utf8("[A]\r\ntitle = a\r\n"), c.rule, kGbk, &result, &unwritable));
    }
}

// Taking out the only lines that are not UTF-8 would leave the file read as UTF-8.
TEST(RulesFileCodePage, AnEditThatWouldTurnTheFileIntoUtf8) {
    Bytes result;
    std::wstring unwritable;
    // In code page 936 this title is D2 BB, which is also valid UTF-8. Written that way into a
    // file with no other such bytes, it would read back as U+04BB.
    const RuleToSave one = {L"A", L"一", L"", false, kRuleUsesSaved, kRuleUsesSaved, false};

    // Nothing else but ASCII: the text goes in as UTF-8, and the file reads as UTF-8 from now on.
    const Bytes alone = Utf8("; mine\r\n[A]\r\ntitle = " + kGame + "\r\n");
    // The old title held the file's only bytes that are not UTF-8. With it gone the rest is ASCII
    // and reads the same either way, so the new title can go in as E4 B8 80, which is U+4E00 in
    // UTF-8.
    ASSERT_TRUE(SaveRuleInFile(alone, one, kGbk, &result, &unwritable));
    EXPECT_EQ(Shown(result), Shown(Utf8("; mine\r\n[A]\r\ntitle = \xE4\xB8\x80\r\n")));
    RulesFile file = {};
    ASSERT_TRUE(ParseRulesFile(result.data(), result.size(), kGbk, &file));
    ASSERT_EQ(file.rules.size(), 1u);
    EXPECT_EQ(file.rules[0].title, L"一");

    // Other code page text that is UTF-8 by chance, before the saved rule or after it: refused, as
    // it would read differently.
    const std::string other = "[B]\r\ntitle = " + kOne + kOne + "\r\n";
    const std::string saved = "[A]\r\ntitle = " + kGame + "\r\n";
    const struct {
        const char* what;
        Bytes bytes;
    } mixed[] = {
        {"before", Utf8(other + saved)},
        {"after", Utf8(saved + other)},
    };
    for (const auto& c : mixed) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(ParseRulesFile(c.bytes.data(), c.bytes.size(), kGbk, &file));
        ASSERT_EQ(file.encoding, RulesEncoding::Ansi);
        ASSERT_EQ(file.rules.size(), 2u);
        const SavedRule& b = file.rules[file.rules[0].name == L"B" ? 0 : 1];
        EXPECT_EQ(b.title, L"一一");
        Bytes untouched = {1, 2, 3};
        // Were the save let through, nothing in the file would mark it as code page text, and the
        // title of B would turn from 一一 into two U+04BB. The save names its own character although
        // the page does hold it.
        EXPECT_FALSE(SaveRuleInFile(c.bytes, one, kGbk, &untouched, &unwritable)) << Shown(untouched);
        EXPECT_EQ(unwritable, L"一");
        EXPECT_EQ(untouched, (Bytes{1, 2, 3}));
        // Forgetting A succeeds even though it removes the bytes that decided the encoding.
        // KeepsEncoding is what tells, so a caller has to ask it before writing the result.
        // Forgetting B leaves the title of A in place, and the answer is yes.
        ASSERT_TRUE(ForgetRuleInFile(c.bytes, L"A", kGbk, &result));
        EXPECT_FALSE(KeepsEncoding(c.bytes, result, kGbk));
        ASSERT_TRUE(ForgetRuleInFile(c.bytes, L"B", kGbk, &result));
        EXPECT_TRUE(KeepsEncoding(c.bytes, result, kGbk));
    }
}

// A switch-off writes the file's own line ending (its first line's), whatever the rule's lines end in.
TEST(RulesFileEdit, ASwitchOffTakesTheFilesLineEndingNotItsHeaders) {
    struct Case {
        const char* what;
        std::string text;
        std::string expected;
    };
    // The first line of the file decides, even when it is a comment. In the last row the title has
    // no ending of its own, so the file's CRLF is put after it before the new line is added.
    const Case cases[] = {
        {"CRLF file, LF rule", "; c\r\n[A]\ntitle = a\n[B]\r\ntitle = b\r\n",
         "; c\r\n[A]\ntitle = a\nenabled = no\r\n[B]\r\ntitle = b\r\n"},
        {"LF file, CRLF rule", "; c\n[A]\r\ntitle = a\r\n[B]\ntitle = b\n",
         "; c\n[A]\r\ntitle = a\r\nenabled = no\n[B]\ntitle = b\n"},
        {"CRLF file, LF header, no last ending", "; c\r\n[A]\ntitle = a", "; c\r\n[A]\ntitle = a\r\nenabled = no\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes off;
        ASSERT_TRUE(EnableRuleInFile(Utf8(c.text), L"A", false, kNoAnsiCodePage, &off));
        EXPECT_EQ(Shown(off), Shown(Utf8(c.expected)));
    }
}

// A rule changed where it stands: only the lines whose meaning changed are rewritten, and in its
// own line ending; its comments and its enabled line stay, and so does every byte around it.
TEST(RulesFileEdit, AChangeRewritesOnlyTheRulesChangedLines) {
    // Borderless=yes is written unlike the form the editor uses, so it shows whether an unchanged
    // line was left alone or written anew.
    const std::string text =
        "; head\n"
        "[Game]\n"
        "; the Steam build\n"
        "program = game.exe\n"
        "; borderless for the flicker\n"
        "Borderless=yes\n"
        "enabled = no\n"
        "\n"
        "[Other]\n"
        "title = other\n";
    const std::string tail = "\n[Other]\ntitle = other\n";
    struct Case {
        const char* what;
        RuleToSave rule;
        std::string expected;
    };
    // A changed value is rewritten on its own line in the standard form, a dropped key loses its
    // line, and a new key goes after the rule's last one, here after the enabled line. The change
    // carries no enabled value, so that line is left as it stands. In the last row the new name
    // belongs to Other: that rule is taken out, and the blank line before it stays.
    const Case cases[] = {
        {"as it was", {L"Game", L"", L"game.exe", false, 1, kRuleUsesSaved, false}, text},
        {"renamed", {L" Game 2 ", L"", L"game.exe", false, 1, kRuleUsesSaved, false},
         "; head\n[Game 2]\n; the Steam build\nprogram = game.exe\n; borderless for the flicker\nBorderless=yes\n"
         "enabled = no\n" + tail},
        {"the case of its name", {L"GAME", L"", L"game.exe", false, 1, kRuleUsesSaved, false},
         "; head\n[GAME]\n; the Steam build\nprogram = game.exe\n; borderless for the flicker\nBorderless=yes\n"
         "enabled = no\n" + tail},
        {"a value changed", {L"Game", L"", L"game.exe", false, 0, kRuleUsesSaved, false},
         "; head\n[Game]\n; the Steam build\nprogram = game.exe\n; borderless for the flicker\nborderless = no\n"
         "enabled = no\n" + tail},
        {"a key gone", {L"Game", L"", L"game.exe", false, kRuleUsesSaved, kRuleUsesSaved, false},
         "; head\n[Game]\n; the Steam build\nprogram = game.exe\n; borderless for the flicker\nenabled = no\n" + tail},
        {"keys added after its last", {L"Game", L"", L"game.exe", true, 1, 1, true},
         "; head\n[Game]\n; the Steam build\nprogram = game.exe\n; borderless for the flicker\nBorderless=yes\n"
         "enabled = no\nfills-monitor = yes\nfullscreen = yes\nmonitor = yes\n" + tail},
        {"by title instead", {L"Game", L"游戏", L"", false, 1, kRuleUsesSaved, false},
         "; head\n[Game]\n; the Steam build\n; borderless for the flicker\nBorderless=yes\nenabled = no\n"
         "title = \xE6\xB8\xB8\xE6\x88\x8F\n" + tail},
        {"a name in use: that rule goes", {L"other", L"", L"game.exe", false, 1, kRuleUsesSaved, false},
         "; head\n[other]\n; the Steam build\nprogram = game.exe\n; borderless for the flicker\nBorderless=yes\n"
         "enabled = no\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes changed;
        std::wstring unwritable;
        // The rule is looked up by its old name, in another case here; the name in the new values
        // is what the header gets.
        ASSERT_TRUE(ChangeRuleInFile(Utf8(text), L"game", c.rule, kNoAnsiCodePage, &changed, &unwritable));
        EXPECT_EQ(unwritable, L"");
        EXPECT_EQ(Shown(changed), Shown(Utf8(c.expected)));
    }

    // A header written in a way of its own stays as it is while the name stays the same.
    for (const char* header : {"[ Game ]", "  [Game]", "[Game]\t ", "\t[  Game\t]"}) {
        SCOPED_TRACE(header);
        const std::string before = std::string("; head\n") + header + "\nprogram = game.exe\nborderless = yes\n";
        Bytes changed;
        std::wstring unwritable;
        ASSERT_TRUE(ChangeRuleInFile(Utf8(before), L"Game", {L"Game", L"", L"game.exe", false, 0, kRuleUsesSaved, false},
                                     kNoAnsiCodePage, &changed, &unwritable));
        EXPECT_EQ(Shown(changed),
                  Shown(Utf8(std::string("; head\n") + header + "\nprogram = game.exe\nborderless = no\n")));
    }

    // A rule of that name is needed; a name in use by a later rule of the same name does not count.
    Bytes untouched = {1};
    const RuleToSave any = {L"X", L"x", L"", false, kRuleUsesSaved, kRuleUsesSaved, false};
    std::wstring unwritable;
    EXPECT_FALSE(ChangeRuleInFile(Utf8(text), L"Gone", any, kNoAnsiCodePage, &untouched, &unwritable));
    EXPECT_EQ(untouched, Bytes{1});
    Bytes changed;
    // The lookup takes the first A. The later rule already shared its name before the change, so
    // it is not removed as Other was in the table above, and its lines stay as they are.
    const std::string twice = "[A]\ntitle = a\n[A]\ntitle = grey\n";
    ASSERT_TRUE(ChangeRuleInFile(Utf8(twice), L"A", {L"a", L"b", L"", false, kRuleUsesSaved, kRuleUsesSaved, false},
                                 kNoAnsiCodePage, &changed, &unwritable));
    EXPECT_EQ(Shown(changed), Shown(Utf8("[a]\ntitle = b\n[A]\ntitle = grey\n")));

    // In a CRLF file whose last line has no ending, in UTF-16: the file's ending and encoding.
    ASSERT_TRUE(ChangeRuleInFile(Utf16("; c\r\n[A]\r\ntitle = a"), L"A",
                                 {L"A", L"a", L"", false, kRuleUsesSaved, kRuleUsesSaved, true}, kNoAnsiCodePage,
                                 &changed, &unwritable));
    EXPECT_EQ(Shown(changed), Shown(Utf16("; c\r\n[A]\r\ntitle = a\r\nmonitor = yes\r\n")));
}

TEST(RulesFileNames, GoodNamesAndValues) {
    struct Case {
        std::wstring name;
        bool good;
    };
    // The bounds are tested on both sides, 100 units good and 101 not. Outer spaces do not count,
    // so a name of spaces is empty. Brackets and line breaks are refused because they would end or
    // split the header line.
    const Case cases[] = {
        {L"Elden Ring", true}, {L"  spaced  ", true}, {L"黑暗之魂", true}, {std::wstring(100, L'n'), true},
        {L"", false},          {L"   ", false},       {L"a[b", false},    {L"a]b", false},
        {L"a\nb", false},      {L"a\rb", false},      {std::wstring(101, L'n'), false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsGoodRuleName(c.name), c.good) << c.name.size();
    EXPECT_TRUE(SameRuleName(L"Elden RING", L" elden ring "));
    // Case is ignored beyond ASCII too, in accented Latin, Greek and Cyrillic.
    EXPECT_TRUE(SameRuleName(L"ÀÉÎ Ωμέγα Привет", L"àéî ωμέγα привет"));
    EXPECT_FALSE(SameRuleName(L"一", L"二"));
    // Equals signs and semicolons are harmless inside a value, as a line is split at its first
    // equals sign and a comment has to start its line. A line break would start a new line, and a
    // value of spaces would read back as empty.
    EXPECT_TRUE(IsWritableRuleValue(L"a = b ; c"));
    EXPECT_FALSE(IsWritableRuleValue(L"line\nbreak"));
    EXPECT_FALSE(IsWritableRuleValue(L"  "));
}

}  // namespace

// A rule changed in a file in the code page: its new lines in the code page, every other byte kept;
// a character the code page cannot hold refuses the change and names it.
TEST(RulesFileCodePage, AChangeIsWrittenInTheCodePageOrRefused) {
    const std::string before = "; " + kNotepad + "\r\n[A]\r\ntitle = " + kGame + "\r\n\r\n[B]\r\ntitle = " + kMines + "\r\n";
    const Bytes bytes(before.begin(), before.end());
    Bytes changed;
    std::wstring unwritable;
    // The title is replaced on its own line and borderless is added right after it, before the
    // blank line. The comment, the blank line and rule B come through byte for byte.
    ASSERT_TRUE(ChangeRuleInFile(bytes, L"A", {L"A", L"记事本", L"", false, 1, kRuleUsesSaved, false}, kGbk, &changed,
                                 &unwritable));
    EXPECT_EQ(unwritable, L"");
    const std::string after = "; " + kNotepad + "\r\n[A]\r\ntitle = " + kNotepad + "\r\nborderless = yes\r\n\r\n[B]\r\ntitle = " +
                              kMines + "\r\n";
    EXPECT_EQ(Shown(changed), Shown(Bytes(after.begin(), after.end())));

    // Unlike SaveRuleInFile, this call returns true when a character cannot be written: the text
    // in unwritable is the sign, and the result equals the input. The caller has to look at
    // unwritable and not just at the return value.
    ASSERT_TRUE(ChangeRuleInFile(bytes, L"A", {L"A", L"\U0001F600", L"", false, kRuleUsesSaved, kRuleUsesSaved, false},
                                 kGbk, &changed, &unwritable));
    EXPECT_EQ(unwritable, L"\U0001F600");
    EXPECT_EQ(changed, bytes);
}
