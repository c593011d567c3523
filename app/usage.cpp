#include <string>

#include "../lock/lockcontrol.h"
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

// Loaded on each call, since the main window's copy is private to its file and is filled only by
// CreateMainWindow. If loading fails, the zeroed buffer gives an empty title.
std::wstring Title() {
    wchar_t title[100] = {};
    LoadStringW(GetModuleHandleW(nullptr), IDS_APP_TITLE, title, 100);
    return title;
}

// A long value is cut in the box; the rest is no help in finding it.
std::wstring Shown(const std::wstring& argument) {
    // A text of 80 units is shown whole; one of 81 becomes its first 80 and the ellipsis.
    constexpr size_t kShown = 80;
    return argument.size() <= kShown ? argument : argument.substr(0, kShown) + L"…";
}

// The box has no owner, so MB_SETFOREGROUND asks for it to come to the front. The temporary from
// Title lives until MessageBoxW returns.
void Box(const std::wstring& text, UINT icon) {
    MessageBoxW(nullptr, text.c_str(), Title().c_str(), MB_OK | icon | MB_SETFOREGROUND);
}

// One box about the rules file at a time: a report that comes while one is up (a look made in the
// box's own message loop) waits for it, and only the newest waits. While a lock holds the cursor
// inside another window no box can be clicked: a report waits for the lock's end, and a box that
// is up when a lock starts is taken down and comes again then.
struct RulesFileBoxes {
    bool shown;
    std::wstring pending;
    std::wstring up;  // the text of the box that is up
    bool heldBack;    // that box was taken down for a lock
};

RulesFileBoxes rulesFileBoxes;

BOOL CALLBACK HoldBackIfReport(HWND window, LPARAM) {
    wchar_t className[16] = {};
    if (!GetClassNameW(window, className, 16) || lstrcmpW(className, L"#32770") != 0) return TRUE;
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        wchar_t text[4096] = {};
        GetWindowTextW(child, text, 4096);
        if (rulesFileBoxes.up == text) {
            rulesFileBoxes.heldBack = true;
            PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            return FALSE;
        }
    }
    return TRUE;
}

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
    ShowWaitingRulesFileReport(mainWindow);
}

void ShowWaitingRulesFileReport(HWND mainWindow) {
    if (rulesFileBoxes.shown) return;
    rulesFileBoxes.shown = true;
    while (!rulesFileBoxes.pending.empty() && IsWindow(mainWindow) && runningFlag.load() == 0) {
        const std::wstring shown = rulesFileBoxes.pending;
        rulesFileBoxes.pending.clear();
        rulesFileBoxes.up = shown;
        Box(shown, MB_ICONWARNING);
        rulesFileBoxes.up.clear();
        // Taken down for a lock: it comes again after it, unless a newer report came meanwhile.
        if (rulesFileBoxes.heldBack && rulesFileBoxes.pending.empty()) rulesFileBoxes.pending = shown;
        rulesFileBoxes.heldBack = false;
    }
    if (!IsWindow(mainWindow)) rulesFileBoxes.pending.clear();
    rulesFileBoxes.shown = false;
}

void HoldBackRulesFileBox() {
    if (!rulesFileBoxes.up.empty()) EnumThreadWindows(GetCurrentThreadId(), HoldBackIfReport, 0);
}

void DropRulesFileReport() { rulesFileBoxes.pending.clear(); }
