// The texts the tests look for, in every language: what a user of each is meant to read. Kept
// apart from the program's resources, so that a text changed or lost there shows as a failure.
#pragma once
#include <windows.h>

#include <initializer_list>
#include <string>

namespace mt {

// The string of the program's string table with this id, in this run's language, with %1 to %9
// filled by the parts. An id the table lacks fails the calling test and gives "?".
std::wstring Ui(UINT id, std::initializer_list<std::wstring> parts = {});
// The text of an item of the program's menu or a control of its dialog (IDR_... or IDD_..., then
// the item's id), in this run's language.
std::wstring Item(UINT owner, UINT item);
// The caption of the program's dialog with this id (IDD_...), in this run's language.
std::wstring Caption(UINT dialog);

}  // namespace mt
