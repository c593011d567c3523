// rules.ini beside the settings file: its path, its reads, and its writes, which go through a
// temporary file and a replace under a lock that every process of the user shares.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "rulesfile.h"

// <roaming>\Mureta\rules.ini, or rules.ini beside the program in portable mode; false when the
// roaming folder cannot be had.
bool RulesFilePath(std::wstring* path);

enum class RulesRead {
    Missing,     // no such file
    Read,        // *bytes hold it
    TooLarge,    // over kMaxRulesFileBytes: not read
    Unreadable,  // *error says why
};

RulesRead ReadRulesFile(const std::wstring& path, std::vector<unsigned char>* bytes, DWORD* error);

// What identifies a version of the file on disk, looked at without opening it.
struct RulesFileStamp {
    bool exists;
    DWORD sizeLow;
    DWORD sizeHigh;
    FILETIME written;
};

RulesFileStamp StampOf(const std::wstring& path);
bool SameStamp(const RulesFileStamp& a, const RulesFileStamp& b);

// The system's ANSI code page (GetACP) with Windows' conversions, in which a file without a
// byte-order mark that is not UTF-8 is read and written; none where the system's code page is
// UTF-8 itself.
AnsiCodePage SystemCodePage();
// A code page by its number, with the same conversions.
AnsiCodePage CodePageNumbered(UINT id);

// Writes into the file. Each returns 0 or the system's error code; *found (where given) says
// whether a rule of that name was there (nothing is written when not). A file in the system's
// code page that cannot hold the text, or would no longer read in it, is refused with
// ERROR_NO_UNICODE_TRANSLATION.
DWORD SaveRule(const std::wstring& path, const RuleToSave& rule);
DWORD ForgetRule(const std::wstring& path, const std::wstring& name, bool* found);
DWORD EnableRule(const std::wstring& path, const std::wstring& name, bool enabled, bool* found);
// The rule of that name changed in place (ChangeRuleInFile).
DWORD ChangeRule(const std::wstring& path, const std::wstring& name, const RuleToSave& rule, bool* found);

// Makes the file with NewRulesFileBytes when there is none; 0 when it is there afterwards.
DWORD CreateRulesFile(const std::wstring& path);

// The system's text for an error code, without its line break.
std::wstring SystemReason(DWORD error);
// Why a write of the file failed: for ERROR_NO_UNICODE_TRANSLATION the character of the last
// save that the file's code page cannot hold, else the system's text.
std::wstring RulesWriteReason(DWORD error);
// A number in decimal digits (the library's to_wstring would bring in a whole printf).
std::wstring DecimalText(unsigned long long number);
