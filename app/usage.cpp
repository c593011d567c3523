#include <string>

#include "../res/resource.h"
#include "../res/uitext.h"
#include "../rules/rulesstore.h"
#include "../rules/savedrules.h"
#include "app.h"
#include "instance.h"

namespace {

// The usage text (IDS_USAGE) has each option on a line of its own and what it does on the next,
// indented, every line short: a message box has no columns (its tab stops fall differently for
// options of different lengths), and it wraps a long line wherever its width ends.

UINT Reason(Refusal refusal) {
    switch (refusal) {
    case Refusal::UnknownOption: return IDS_REFUSE_UNKNOWN_OPTION;
    case Refusal::MissingValue: return IDS_REFUSE_MISSING_VALUE;
    case Refusal::EmptyValue: return IDS_REFUSE_EMPTY_VALUE;
    case Refusal::TakesNoValue: return IDS_REFUSE_TAKES_NO_VALUE;
    case Refusal::UnknownKey: return IDS_REFUSE_UNKNOWN_KEY;
    case Refusal::TwoKeys: return IDS_REFUSE_TWO_KEYS;
    case Refusal::NoKey: return IDS_REFUSE_NO_KEY;
    case Refusal::TooLong: return IDS_REFUSE_TOO_LONG;
    case Refusal::Repeated: return IDS_REFUSE_REPEATED;
    case Refusal::NotAlone: return IDS_REFUSE_NOT_ALONE;
    case Refusal::BadName: return IDS_REFUSE_BAD_NAME;
    case Refusal::SaveNeedsRule: return IDS_REFUSE_SAVE_NEEDS_RULE;
    case Refusal::NotWithSave: return IDS_REFUSE_NOT_WITH_SAVE;
    case Refusal::NotWithForget: return IDS_REFUSE_NOT_WITH_FORGET;
    case Refusal::NotWritable: return IDS_REFUSE_NOT_WRITABLE;
    case Refusal::None: break;
    }
    return IDS_REFUSE_OTHER;
}

std::wstring Title() {
    wchar_t title[100] = {};
    LoadStringW(GetModuleHandleW(nullptr), IDS_APP_TITLE, title, 100);
    return title;
}

// A long value is cut in the box; the rest is no help in finding it.
std::wstring Shown(const std::wstring& argument) {
    constexpr size_t kShown = 80;
    return argument.size() <= kShown ? argument : argument.substr(0, kShown) + L"…";
}

void Box(const std::wstring& text, UINT icon) {
    MessageBoxW(nullptr, text.c_str(), Title().c_str(), MB_OK | icon | MB_SETFOREGROUND);
}

// One box about the rules file at a time: a report that comes while one is up (a look made in the
// box's own message loop) waits for it, and only the newest waits.
struct RulesFileBoxes {
    bool shown;
    std::wstring pending;
};

RulesFileBoxes rulesFileBoxes;

std::wstring FaultReport(const std::wstring& path, const RulesFile& file) {
    std::wstring text = UiText(IDS_FILE_FAULTS, {path, DecimalText(file.firstFaultLine),
                                                 RuleFaultText(file.firstFault, file.firstFaultKey, file.firstFaultText)});
    if (file.faults > 1) text += UiText(IDS_FILE_MORE_FAULTS, {DecimalText(file.faults - 1)});
    text += UiText(IDS_FILE_FAULTS_END);
    return text;
}

}  // namespace

void ShowUsage() { Box(UiText(IDS_USAGE), MB_ICONINFORMATION); }

void ShowRefusal(const CommandLineParse& parse) {
    Box(UiText(IDS_REFUSAL, {UiText(Reason(parse.refusal)), Shown(parse.badArgument), UiText(IDS_USAGE)}), MB_ICONERROR);
}

void ShowRulesNotWritten(const std::wstring& path, DWORD error) {
    Box(UiText(IDS_RULES_NOT_WRITTEN, {path, RulesWriteReason(error)}), MB_ICONERROR);
}

void ShowHandOffDenied() {
    wchar_t text[256] = {};
    LoadStringW(GetModuleHandleW(nullptr), IDS_HANDOFF_DENIED, text, 256);
    Box(text, MB_ICONERROR);
}

void ShowPortableReadOnly(const std::wstring& folder) {
    Box(UiText(IDS_PORTABLE_READ_ONLY, {folder}), MB_ICONWARNING);
}

void ShowHotkeyHeld(const std::wstring& combination) {
    Box(UiText(IDS_HOTKEY_HELD, {Shown(combination)}), MB_ICONERROR);
}

void ShowRulesFileReport(HWND mainWindow, const std::wstring& path, const RulesFile* file) {
    rulesFileBoxes.pending = file ? FaultReport(path, *file) : UiText(IDS_FILE_TOO_LARGE, {path});
    if (rulesFileBoxes.shown) return;
    rulesFileBoxes.shown = true;
    while (!rulesFileBoxes.pending.empty() && IsWindow(mainWindow)) {
        const std::wstring shown = rulesFileBoxes.pending;
        rulesFileBoxes.pending.clear();
        Box(shown, MB_ICONWARNING);
    }
    rulesFileBoxes.pending.clear();
    rulesFileBoxes.shown = false;
}

void DropRulesFileReport() { rulesFileBoxes.pending.clear(); }
