// The saved rules' file, rules.ini: its parse and its line-wise edits. The C++ library alone, so
// that it also builds natively (a fuzzer drives it there). Texts are UTF-16 units in wchar_t on
// every platform, as on Windows.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A larger file is not read at all.
constexpr size_t kMaxRulesFileBytes = size_t{1024} * 1024;
// Rules past this many are left out.
constexpr size_t kMaxSavedRules = 1000;
constexpr size_t kMaxRuleNameUnits = 100;
// The longest title or program, in UTF-16 units, as on the command line.
constexpr size_t kMaxRuleMatchUnits = 1024;

enum class RulesEncoding {
    Utf8,     // no byte-order mark
    Utf8Bom,  // EF BB BF
    Utf16Bom, // UTF-16 little-endian with FF FE
    Ansi,     // no byte-order mark and not UTF-8: the system's ANSI code page
};

// The system's ANSI code page (GetACP on Windows). A file without a byte-order mark that is not
// UTF-8 is in it, as Windows' own profile functions read such a file, and as Notepad saves a new
// file on a system before Windows 10 1903 (GBK on a Chinese system). Its conversions are the
// system's, given by the caller: this library holds no code page tables.
struct AnsiCodePage {
    unsigned id;  // 0: none, and such a file is bytes of no encoding
    // A line's text; false when its bytes are no text in the code page.
    bool (*decode)(unsigned id, const unsigned char* bytes, size_t size, std::wstring* text);
    // A text's bytes; false when the code page cannot hold one of its characters.
    bool (*encode)(unsigned id, const std::wstring& text, std::vector<unsigned char>* bytes);
};

// No code page: a file without a mark is UTF-8 or bytes of no encoding.
constexpr AnsiCodePage kNoAnsiCodePage = {0, nullptr, nullptr};

// What is wrong with a line, or with a whole rule.
enum class RuleFault {
    None,
    BadEncoding,     // bytes of no encoding the file may have
    NotAKey,         // neither a header, a key, a comment nor blank
    OutsideRule,     // a key before the first header
    BadName,         // a header without "]", or a name that is empty, over 100 units or holds [ or ]
    DuplicateName,   // a name an earlier rule has (case ignored)
    UnknownKey,
    BadValue,        // not yes or no
    EmptyValue,      // a title or program without text
    RepeatedKey,     // a key given twice in one rule
    TooLong,         // a title or program over 1,024 units
    NothingToMatch,  // no title, program or fills-monitor = yes
    TooMany,         // past the 1,000th rule
};

// A geometry option as a rule leaves it: the saved setting, or forced off or on.
constexpr int kRuleUsesSaved = -1;

struct SavedRule {
    std::wstring name;     // as the header gives it, spaces around it taken off
    std::wstring title;    // empty: no title condition
    std::wstring program;  // empty: no program condition
    bool fillsMonitor;
    int borderless;  // kRuleUsesSaved, 0 or 1
    int fullscreen;  // kRuleUsesSaved, 0 or 1
    bool monitor;
    bool enabled;
    size_t line;       // the header's line number, from 1
    RuleFault fault;   // None: usable; else the rule is left out
    size_t faultLine;  // where its first fault is
    // What the first fault is about, as the line has it: the key, and the value, name or line.
    std::wstring faultKey;
    std::wstring faultText;
};

struct RulesFile {
    RulesEncoding encoding;
    bool crlf;  // the line ending its first line has (a file without one: CRLF)
    // Every rule in file order, those left out too.
    std::vector<SavedRule> rules;
    // Every fault found, in or outside a rule, and the first of them.
    size_t faults;
    RuleFault firstFault;
    size_t firstFaultLine;
    std::wstring firstFaultKey;
    std::wstring firstFaultText;
};

// The rules of a file's bytes. False, with *file untouched, for a file over kMaxRulesFileBytes.
bool ParseRulesFile(const unsigned char* bytes, size_t size, const AnsiCodePage& ansi, RulesFile* file);

// What a save writes: the header and only the keys it names.
struct RuleToSave {
    std::wstring name;
    std::wstring title;
    std::wstring program;
    bool fillsMonitor;
    int borderless;  // kRuleUsesSaved: no key
    int fullscreen;  // kRuleUsesSaved: no key
    bool monitor;
};

// Whether a text may be a rule's name: 1 to 100 units after the spaces around it, without [, ]
// or a line break.
bool IsGoodRuleName(const std::wstring& name);
// Whether a title or program can be written as a value and read back the same.
bool IsWritableRuleValue(const std::wstring& value);
// Names compare with case ignored.
bool SameRuleName(const std::wstring& a, const std::wstring& b);

// What a file made for the user to edit starts with: the head's lines (split at \n, each a
// comment), UTF-8 with a byte-order mark and CRLF, as the edits write a new file.
std::vector<unsigned char> NewRulesFileBytes(const std::wstring& head);

// The edits change only the named rule's lines: its header and every line after it up to the
// next header, less the blank and comment lines at their end. Every other byte stays, and new
// lines take the file's own line ending and encoding. A file with no bytes is written anew, as
// UTF-8 with a byte-order mark and CRLF.
//
// The rule written in place of the rule of that name, or appended. False for a file in the code
// page when the code page cannot hold a character of the rule (*unwritable: the first), or when
// the edit would have the rest of the file read as UTF-8 (*unwritable: the rule's first character
// that is not ASCII, or empty).
bool SaveRuleInFile(const std::vector<unsigned char>& bytes, const RuleToSave& rule, const AnsiCodePage& ansi,
                    std::vector<unsigned char>* result, std::wstring* unwritable);
// The rule of that name removed; false when there is none.
bool ForgetRuleInFile(const std::vector<unsigned char>& bytes, const std::wstring& name, const AnsiCodePage& ansi,
                      std::vector<unsigned char>* result);
// The rule of that name changed to the one given, where it stands: a line whose key keeps its
// meaning stays as it is, one whose value changed is rewritten, one of a key the rule no longer has
// goes, and a new key comes after the rule's last key; its comments, blank lines and enabled line
// stay. When the name changes to one that another rule has, that rule is removed (a save under its
// name would replace it). False when there is no rule of that name. A change the code page of the
// file cannot hold leaves *result the file as it was and names the character in *unwritable.
bool ChangeRuleInFile(const std::vector<unsigned char>& bytes, const std::wstring& name, const RuleToSave& rule,
                      const AnsiCodePage& ansi, std::vector<unsigned char>* result, std::wstring* unwritable);
// "enabled = no" written into the rule, or its enabled lines removed; false when there is none.
bool EnableRuleInFile(const std::vector<unsigned char>& bytes, const std::wstring& name, bool enabled,
                      const AnsiCodePage& ansi, std::vector<unsigned char>* result);
// Whether a forget or a switch of a file in the code page leaves it read in the code page: taking
// out the only lines that were not UTF-8 may leave code page text that is UTF-8 by chance, which
// would then be read as such. (A save sees to it itself.)
bool KeepsEncoding(const std::vector<unsigned char>& before, const std::vector<unsigned char>& after,
                   const AnsiCodePage& ansi);
