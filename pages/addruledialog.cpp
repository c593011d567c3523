#include <algorithm>
#include <vector>

#include "../lock/windowlist.h"
#include "../res/resource.h"
#include "../res/uitext.h"
#include "../rules/rulesstore.h"
#include "../rules/savedrules.h"
#include "rulespage.h"

namespace {

struct AddRuleState {
    HWND dialog;
    RuleDialogRequest* request;
    WindowList windows;
};

AddRuleState adding;

std::wstring Trimmed(const std::wstring& text) {
    const size_t first = text.find_first_not_of(L" \t");
    if (first == std::wstring::npos) return L"";
    return text.substr(first, text.find_last_not_of(L" \t") - first + 1);
}

std::wstring ItemText(int id) { return WindowTextOf(GetDlgItem(adding.dialog, id)); }
void SetItemText(int id, const std::wstring& text) { SetDlgItemTextW(adding.dialog, id, text.c_str()); }
bool Checked(int id) { return IsDlgButtonChecked(adding.dialog, id) == BST_CHECKED; }

// A title as a name: brackets would end the header, a line break the line.
std::wstring NameFromTitle(const std::wstring& title) {
    std::wstring name = title;
    for (wchar_t& c : name) {
        if (c == L'[') c = L'(';
        if (c == L']') c = L')';
        if (c == L'\r' || c == L'\n' || c == L'\0') c = L' ';
    }
    name = Trimmed(name);
    if (name.size() > kMaxRuleNameUnits) {
        name.resize(kMaxRuleNameUnits);
        // Half of a pair of surrogates is no character.
        if (name.back() >= 0xD800 && name.back() <= 0xDBFF) name.pop_back();
        name = Trimmed(name);
    }
    return name;
}

// The third state of a three-state box leaves the option to the settings page.
int OptionOf(int id) {
    switch (IsDlgButtonChecked(adding.dialog, id)) {
    case BST_CHECKED: return 1;
    case BST_UNCHECKED: return 0;
    }
    return kRuleUsesSaved;
}

void ShowMatchChoice() {
    const bool byProgram = Checked(IDC_ADD_BY_PROGRAM);
    EnableWindow(GetDlgItem(adding.dialog, IDC_ADD_PROGRAM), byProgram);
    EnableWindow(GetDlgItem(adding.dialog, IDC_ADD_TITLE), !byProgram);
}

int ChosenWindow() {
    const LRESULT index = SendDlgItemMessageW(adding.dialog, IDC_ADD_WINDOW, CB_GETCURSEL, 0, 0);
    return index >= 0 && index < adding.windows.count ? static_cast<int>(index) : -1;
}

void TakeWindow() {
    const int index = ChosenWindow();
    if (index < 0) return;
    HWND window = adding.windows.entries[index].window;
    const std::wstring title = WindowTextOf(window);
    const std::wstring path = ImagePathOf(window);
    SetItemText(IDC_ADD_PROGRAM, path.substr(path.find_last_of(L'\\') + 1));
    SetItemText(IDC_ADD_TITLE, title);
    // A rule that is changed keeps its name.
    if (!adding.request->editing) SetItemText(IDC_ADD_NAME, NameFromTitle(title));
}

// A click goes from the settings page's choice to on, to off, and back: a user who clicks the
// box to have the option gets it with one click.
void NextOptionState(int id) {
    const UINT state = IsDlgButtonChecked(adding.dialog, id);
    CheckDlgButton(adding.dialog, id,
                   state == BST_INDETERMINATE ? BST_CHECKED : state == BST_CHECKED ? BST_UNCHECKED : BST_INDETERMINATE);
}

void CheckOption(int id, int option) {
    CheckDlgButton(adding.dialog, id,
                   option == kRuleUsesSaved ? BST_INDETERMINATE : (option ? BST_CHECKED : BST_UNCHECKED));
}

// The dialog as the rule it changes has it: its caption says so, and nothing is chosen in the
// drop-down until the user takes another window's program or title from it.
void ShowRule(const SavedRule& rule) {
    wchar_t caption[100] = {};
    LoadStringW(GetModuleHandleW(nullptr), IDS_EDIT_RULE_TITLE, caption, 100);
    SetWindowTextW(adding.dialog, caption);
    const bool byTitle = rule.program.empty() && !rule.title.empty();
    CheckRadioButton(adding.dialog, IDC_ADD_BY_PROGRAM, IDC_ADD_BY_TITLE, byTitle ? IDC_ADD_BY_TITLE : IDC_ADD_BY_PROGRAM);
    SetItemText(IDC_ADD_PROGRAM, rule.program);
    SetItemText(IDC_ADD_TITLE, rule.title);
    CheckDlgButton(adding.dialog, IDC_ADD_FILLS, rule.fillsMonitor ? BST_CHECKED : BST_UNCHECKED);
    CheckOption(IDC_ADD_BORDERLESS, rule.borderless);
    CheckOption(IDC_ADD_FULLSCREEN, rule.fullscreen);
    CheckDlgButton(adding.dialog, IDC_ADD_MONITOR, rule.monitor ? BST_CHECKED : BST_UNCHECKED);
    SetItemText(IDC_ADD_NAME, rule.name);
}

void Init(HWND dialog, RuleDialogRequest* request) {
    adding.dialog = dialog;
    adding.request = request;
    HWND combo = GetDlgItem(dialog, IDC_ADD_WINDOW);
    // The page's list, in its order; nothing chosen until the user chooses.
    FillWindowCombo(combo, &adding.windows, FillWindowList);
    SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    CheckRadioButton(dialog, IDC_ADD_BY_PROGRAM, IDC_ADD_BY_TITLE, IDC_ADD_BY_PROGRAM);
    CheckDlgButton(dialog, IDC_ADD_BORDERLESS, BST_INDETERMINATE);
    CheckDlgButton(dialog, IDC_ADD_FULLSCREEN, BST_INDETERMINATE);
    SendDlgItemMessageW(dialog, IDC_ADD_NAME, EM_LIMITTEXT, kMaxRuleNameUnits, 0);
    SendDlgItemMessageW(dialog, IDC_ADD_PROGRAM, EM_LIMITTEXT, kMaxRuleMatchUnits, 0);
    SendDlgItemMessageW(dialog, IDC_ADD_TITLE, EM_LIMITTEXT, kMaxRuleMatchUnits, 0);
    if (request->editing) ShowRule(*request->editing);
    ShowMatchChoice();
}

// A refusal that keeps the dialog open, with the keyboard on the field to mend.
void Refuse(const std::wstring& text, int field) {
    MessageBoxW(adding.dialog, text.c_str(), ProgramTitle().c_str(), MB_OK | MB_ICONWARNING);
    SetFocus(GetDlgItem(adding.dialog, field));
}

bool NameTaken(const std::wstring& name) {
    std::vector<unsigned char> bytes;
    DWORD error = 0;
    if (ReadRulesFile(adding.request->path, &bytes, &error) != RulesRead::Read) return false;
    RulesFile file = {};
    if (!ParseRulesFile(bytes.data(), bytes.size(), SystemCodePage(), &file)) return false;
    // The rule being changed does not count: its own name is no other rule's.
    const RuleDialogRequest* request = adding.request;
    if (request->editing && SameRuleName(request->editing->name, name)) return false;
    return std::any_of(file.rules.begin(), file.rules.end(),
                       [&](const SavedRule& rule) { return SameRuleName(rule.name, name); });
}

void Accept() {
    const bool byProgram = Checked(IDC_ADD_BY_PROGRAM);
    const int matchField = byProgram ? IDC_ADD_PROGRAM : IDC_ADD_TITLE;
    const std::wstring match = Trimmed(ItemText(matchField));
    const bool fills = Checked(IDC_ADD_FILLS);
    if (match.empty() && !fills) {
        Refuse(UiText(IDS_ADD_NOTHING_TO_MATCH), IDC_ADD_WINDOW);
        return;
    }
    if (!match.empty() && !IsWritableRuleValue(match)) {
        Refuse(UiText(IDS_ADD_BAD_MATCH), matchField);
        return;
    }
    const std::wstring name = Trimmed(ItemText(IDC_ADD_NAME));
    if (!IsGoodRuleName(name)) {
        Refuse(UiText(IDS_ADD_BAD_NAME), IDC_ADD_NAME);
        return;
    }
    if (NameTaken(name)) {
        const std::wstring question = UiText(IDS_ADD_NAME_TAKEN, {name});
        if (MessageBoxW(adding.dialog, question.c_str(), ProgramTitle().c_str(), MB_YESNO | MB_ICONQUESTION) !=
            IDYES) {
            SetFocus(GetDlgItem(adding.dialog, IDC_ADD_NAME));
            return;
        }
    }
    RuleToSave rule = {};
    rule.name = name;
    (byProgram ? rule.program : rule.title) = match;
    rule.fillsMonitor = fills;
    rule.borderless = OptionOf(IDC_ADD_BORDERLESS);
    rule.fullscreen = OptionOf(IDC_ADD_FULLSCREEN);
    rule.monitor = Checked(IDC_ADD_MONITOR);
    bool found = true;
    const DWORD error = adding.request->editing
                            ? ChangeRule(adding.request->path, adding.request->editing->name, rule, &found)
                            : SaveRule(adding.request->path, rule);
    // Left open: what the user entered is not lost to a file that may be writable again soon.
    if (error) {
        ShowWriteFailure(adding.dialog, adding.request->path, error);
        return;
    }
    if (!found) {
        // Removed or renamed elsewhere since the page showed it: there is nothing to change.
        const std::wstring text = UiText(IDS_ADD_RULE_GONE, {adding.request->editing->name});
        MessageBoxW(adding.dialog, text.c_str(), ProgramTitle().c_str(), MB_OK | MB_ICONWARNING);
        EndDialog(adding.dialog, IDCANCEL);
        return;
    }
    adding.request->savedName = name;
    EndDialog(adding.dialog, IDOK);
}

void Command(WORD id, WORD code) {
    switch (id) {
    case IDC_ADD_WINDOW:
        if (code == CBN_SELCHANGE) TakeWindow();
        break;
    case IDC_ADD_BY_PROGRAM:
    case IDC_ADD_BY_TITLE:
        ShowMatchChoice();
        break;
    case IDC_ADD_BORDERLESS:
    case IDC_ADD_FULLSCREEN:
        if (code == BN_CLICKED) NextOptionState(id);
        break;
    case IDC_ADD_FILLS:
        // The rule for any window that fills its monitor needs a name too.
        if (Checked(IDC_ADD_FILLS) && ChosenWindow() < 0 && Trimmed(ItemText(IDC_ADD_NAME)).empty())
            SetItemText(IDC_ADD_NAME, UiText(IDS_ADD_ANY_FULL_NAME));
        break;
    case IDOK: Accept(); break;
    case IDCANCEL: EndDialog(adding.dialog, IDCANCEL); break;
    }
}

}  // namespace

INT_PTR CALLBACK AddRuleDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        Init(dialog, reinterpret_cast<RuleDialogRequest*>(lParam));
        return TRUE;
    case WM_COMMAND:
        Command(LOWORD(wParam), HIWORD(wParam));
        return TRUE;
    case WM_DESTROY:
        adding = AddRuleState{};
        return FALSE;
    }
    return FALSE;
}
