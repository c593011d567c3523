// The saved rules' file as the tests write and read it, in the roaming folder of the test prefix,
// and the windows of another program that rules may aim at.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "testing.h"

namespace mt {

std::wstring RulesFolder();
std::wstring RulesPath();
std::wstring RulesTemp();  // the program's temporary of a write
std::wstring EditTemp();   // an editor's temporary, see ReplaceRules
// The other suites run in this prefix too: a rules file left behind would lock their windows.
void RemoveRulesFiles();

enum class Encoding { Utf8, Utf8Bom, Utf16 };

std::vector<uint8_t> Bom(Encoding encoding);
// Text whose lines end in \n, in the encoding and with the line ending of a file (no mark).
std::vector<uint8_t> Encoded(const std::wstring& text, Encoding encoding, bool crlf);
// The same with the encoding's mark: by default as the program writes a new file.
std::vector<uint8_t> FileOf(const std::wstring& text, Encoding encoding = Encoding::Utf8Bom, bool crlf = true);
bool WriteRules(const std::wstring& text, Encoding encoding = Encoding::Utf8Bom, bool crlf = true);
// As an editor that saves through a temporary file: the watcher never sees half a file.
bool ReplaceRules(const std::wstring& text);
std::vector<uint8_t> RulesBytes();
// The system's text for an error, as a box shows it; kept apart from the program's own, so that
// it checks that one.
std::wstring SystemText(DWORD error);

// Windows of a copy of the helper, ended with the scope.
struct OtherProgram {
    TestWindows windows;
    ~OtherProgram() { Kill(windows.process); }
};

}  // namespace mt
