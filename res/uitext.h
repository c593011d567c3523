// The texts of the program's string table, in the language chosen at start.
#pragma once
#include <windows.h>

#include <initializer_list>
#include <string>

// The string of id; empty when there is none.
std::wstring UiText(UINT id);
// The pattern with %1 to %9 replaced by the parts, in the order the language puts them; a part
// that is missing gives nothing, and what the parts hold is not looked at again.
std::wstring FilledText(const std::wstring& pattern, std::initializer_list<std::wstring> parts);
std::wstring UiText(UINT id, std::initializer_list<std::wstring> parts);
// The program's title: the caption of its message boxes.
std::wstring ProgramTitle();
