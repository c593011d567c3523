// rules.ini beside the settings file: its path, its reads, and its writes, which go through a
// temporary file and a replace under a lock that every process of the user shares.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "rulesfile.h"

// <roaming>\Mureta\rules.ini; false when the roaming folder cannot be had.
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

// Writes into the file. Each returns 0 or the system's error code; *found (where given) says
// whether a rule of that name was there (nothing is written when not).
DWORD SaveRule(const std::wstring& path, const RuleToSave& rule);
DWORD ForgetRule(const std::wstring& path, const std::wstring& name, bool* found);
DWORD EnableRule(const std::wstring& path, const std::wstring& name, bool enabled, bool* found);
// The rule of that name changed in place (ChangeRuleInFile).
DWORD ChangeRule(const std::wstring& path, const std::wstring& name, const RuleToSave& rule, bool* found);

// Makes the file with NewRulesFileBytes when there is none; 0 when it is there afterwards.
DWORD CreateRulesFile(const std::wstring& path);

// The system's text for an error code, without its line break.
std::wstring SystemReason(DWORD error);
// A number in decimal digits (the library's to_wstring would bring in a whole printf).
std::wstring DecimalText(unsigned long long number);
