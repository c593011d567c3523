#include "rulespage.h"

#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>

#include <vector>

#include "../res/resource.h"
#include "../res/uitext.h"
#include "../rules/rulesstore.h"
#include "../rules/savedrules.h"
#include "../settings/logonstart.h"

namespace {

// A row that stands for no rule: the file could not be read.
constexpr LPARAM kNoRule = -1;
// The check box images of a list with LVS_EX_CHECKBOXES: none, off, on.
constexpr UINT kNoBox = 0;
constexpr UINT kBoxOff = 1;
constexpr UINT kBoxOn = 2;

// Where a control stands as the page grows: the list takes the room, the rest keep to the bottom.
struct Anchored {
    HWND control;
    RECT at;  // in the page, at the template's size
    bool grows;
};

struct RulesPageState {
    HWND page;
    HWND list;
    HWND removeButton;
    HWND changeButton;
    HWND logonBox;
    // The page's own tip of a cell cut short: the list shows none of its own where the system's
    // list lacks info tips (Wine's).
    HWND tip;
    int tipRow;
    int tipColumn;
    std::wstring tipText;
    SIZE templateSize;
    std::vector<Anchored> anchored;
    bool havePath;
    std::wstring path;
    // The file as the list shows it, and the version of it that was read.
    RulesFile file;
    RulesFileStamp stamp;
    std::wstring problem;  // why the file could not be read, else empty
    // The list is being filled: its notifications are the program's own.
    bool filling;
    // The control that had the keyboard when the main window was left.
    HWND lastFocus;
};

RulesPageState rules;

std::wstring Joined(const std::vector<std::wstring>& parts, const std::wstring& between) {
    std::wstring text;
    for (const std::wstring& part : parts) {
        if (!text.empty()) text += between;
        text += part;
    }
    return text;
}

std::wstring MatchText(const SavedRule& rule) {
    std::vector<std::wstring> parts;
    if (!rule.program.empty()) parts.push_back(UiText(IDS_MATCH_PROGRAM, {rule.program}));
    if (!rule.title.empty()) parts.push_back(UiText(IDS_MATCH_TITLE, {rule.title}));
    if (rule.fillsMonitor) parts.push_back(UiText(parts.empty() ? IDS_MATCH_ANY_FULL : IDS_MATCH_WHEN_FULL));
    return Joined(parts, UiText(IDS_MATCH_BETWEEN));
}

std::wstring OptionsText(const SavedRule& rule) {
    if (rule.fault != RuleFault::None)
        return UiText(IDS_ROW_FAULT, {DecimalText(rule.faultLine), RuleFaultText(rule.fault, rule.faultKey, rule.faultText)});
    std::vector<std::wstring> parts;
    if (rule.borderless != kRuleUsesSaved) parts.push_back(UiText(rule.borderless ? IDS_OPTION_BORDERLESS : IDS_OPTION_KEEP_BORDER));
    if (rule.fullscreen != kRuleUsesSaved) parts.push_back(UiText(rule.fullscreen ? IDS_OPTION_FULLSCREEN : IDS_OPTION_NOT_FULLSCREEN));
    if (rule.monitor) parts.push_back(UiText(IDS_OPTION_MONITOR));
    return Joined(parts, UiText(IDS_OPTION_BETWEEN));
}

// The writes find a rule by its name, which leads them to the first rule of that name: a rule
// whose name is bad or taken by an earlier one cannot be reached that way.
bool ReachableByName(const SavedRule& rule) {
    if (rule.fault == RuleFault::BadName || rule.fault == RuleFault::DuplicateName) return false;
    return !(rule.fault == RuleFault::BadEncoding && rule.faultLine == rule.line);
}

const SavedRule* RuleOfRow(int row) {
    if (row < 0) return nullptr;
    LVITEMW item = {};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    if (!SendMessageW(rules.list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) return nullptr;
    if (item.lParam < 0 || static_cast<size_t>(item.lParam) >= rules.file.rules.size()) return nullptr;
    return &rules.file.rules[static_cast<size_t>(item.lParam)];
}

int SelectedRow() { return static_cast<int>(SendMessageW(rules.list, LVM_GETNEXTITEM, -1, LVNI_SELECTED)); }

void ShowRemovable() {
    const SavedRule* rule = RuleOfRow(SelectedRow());
    EnableWindow(rules.removeButton, rule && ReachableByName(*rule));
    // A rule left out opens its fault instead, which needs no button.
    EnableWindow(rules.changeButton, rule && rule->fault == RuleFault::None);
}

void SetCell(int row, int column, const std::wstring& text) {
    LVITEMW item = {};
    item.iSubItem = column;
    item.pszText = const_cast<wchar_t*>(text.c_str());
    SendMessageW(rules.list, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

void AddRow(int row, LPARAM rule, UINT box, const std::wstring& name, const std::wstring& match,
            const std::wstring& options) {
    LVITEMW item = {};
    item.mask = LVIF_TEXT | LVIF_PARAM | LVIF_STATE;
    item.iItem = row;
    item.pszText = const_cast<wchar_t*>(name.c_str());
    item.lParam = rule;
    item.state = INDEXTOSTATEIMAGEMASK(box);
    item.stateMask = LVIS_STATEIMAGEMASK;
    const int at = static_cast<int>(SendMessageW(rules.list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    // Some lists take the state only once the row is there.
    SendMessageW(rules.list, LVM_SETITEMSTATE, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&item));
    SetCell(at, 1, match);
    SetCell(at, 2, options);
}

// The rows from the file as read, the row of the rule named keep (else the one that was
// selected) selected again.
void Fill(const std::wstring& keep) {
    std::wstring chosen = keep;
    if (chosen.empty()) {
        const SavedRule* selected = RuleOfRow(SelectedRow());
        if (selected) chosen = selected->name;
    }
    rules.filling = true;
    SendMessageW(rules.list, WM_SETREDRAW, FALSE, 0);
    SendMessageW(rules.list, LVM_DELETEALLITEMS, 0, 0);
    int select = -1;
    int row = 0;
    if (!rules.problem.empty()) AddRow(row++, kNoRule, kNoBox, L"", L"", rules.problem);
    for (size_t i = 0; i < rules.file.rules.size(); ++i, ++row) {
        const SavedRule& rule = rules.file.rules[i];
        // A rule left out has no box: switching it on would do nothing.
        const UINT box = rule.fault != RuleFault::None ? kNoBox : (rule.enabled ? kBoxOn : kBoxOff);
        AddRow(row, static_cast<LPARAM>(i), box, rule.name, MatchText(rule), OptionsText(rule));
        if (select < 0 && !chosen.empty() && ReachableByName(rule) && SameRuleName(rule.name, chosen)) select = row;
    }
    if (select >= 0) {
        LVITEMW item = {};
        item.state = LVIS_SELECTED | LVIS_FOCUSED;
        item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessageW(rules.list, LVM_SETITEMSTATE, static_cast<WPARAM>(select), reinterpret_cast<LPARAM>(&item));
        SendMessageW(rules.list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(select), FALSE);
    }
    SendMessageW(rules.list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(rules.list, nullptr, TRUE);
    rules.filling = false;
    ShowRemovable();
}

// Reads the file as it is now and shows it.
void Reload(const std::wstring& keep = L"") {
    rules.file = RulesFile{};
    rules.problem.clear();
    if (!rules.havePath) rules.havePath = RulesFilePath(&rules.path);
    if (rules.havePath) {
        rules.stamp = StampOf(rules.path);
        std::vector<unsigned char> bytes;
        DWORD error = 0;
        switch (ReadRulesFile(rules.path, &bytes, &error)) {
        case RulesRead::Missing: break;
        case RulesRead::Read: ParseRulesFile(bytes.data(), bytes.size(), SystemCodePage(), &rules.file); break;
        case RulesRead::TooLarge: rules.problem = UiText(IDS_RULES_TOO_LARGE); break;
        case RulesRead::Unreadable: rules.problem = UiText(IDS_RULES_UNREADABLE, {SystemReason(error)}); break;
        }
    }
    Fill(keep);
}

HWND Owner() { return GetAncestor(rules.page, GA_ROOT); }

std::wstring ExePath() {
    std::vector<wchar_t> path(32768);
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    return std::wstring(path.data(), length < path.size() ? length : 0);
}

// Read each time the page shows: another program, or the user in the registry, may have changed it.
void ShowLogonStart() {
    const std::wstring exe = ExePath();
    const bool on = !exe.empty() && StartsAtLogon(LogonCommand(exe));
    SendMessageW(rules.logonBox, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
}

void SwitchLogonStart() {
    const bool on = SendMessageW(rules.logonBox, BM_GETCHECK, 0, 0) == BST_CHECKED;
    const std::wstring exe = ExePath();
    const DWORD error = exe.empty() ? GetLastError() : SetStartAtLogon(LogonCommand(exe), on);
    if (error) {
        const std::wstring text = UiText(IDS_LOGON_FAILED, {SystemReason(error)});
        MessageBoxW(Owner(), text.c_str(), ProgramTitle().c_str(), MB_OK | MB_ICONWARNING);
    }
    ShowLogonStart();
}

void SwitchRule(int row, bool on) {
    const SavedRule* rule = RuleOfRow(row);
    if (!rule || rule->fault != RuleFault::None || rule->enabled == on) return;
    const std::wstring name = rule->name;
    bool found = false;
    const DWORD error = EnableRule(rules.path, name, on, &found);
    if (error) ShowWriteFailure(Owner(), rules.path, error);
    Reload(name);
}


void RemoveSelected() {
    const SavedRule* rule = RuleOfRow(SelectedRow());
    if (!rule || !ReachableByName(*rule)) return;
    const std::wstring name = rule->name;
    const std::wstring question = UiText(IDS_REMOVE_QUESTION, {name});
    if (MessageBoxW(Owner(), question.c_str(), ProgramTitle().c_str(), MB_YESNO | MB_ICONQUESTION) != IDYES) return;
    bool found = false;
    const DWORD error = ForgetRule(rules.path, name, &found);
    if (error) ShowWriteFailure(Owner(), rules.path, error);
    Reload();
}

void AddRule() {
    if (!rules.havePath) return;
    RuleDialogRequest request = {rules.path, L"", nullptr};
    const INT_PTR result = DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_ADD_RULE), Owner(),
                                           AddRuleDialogProc, reinterpret_cast<LPARAM>(&request));
    Reload(result == IDOK ? request.savedName : L"");
}

// The Edit button, Enter or a double click on a row: a usable rule opens in the Add dialog with its
// values; a rule left out shows why in a box, as its row says.
void ChangeSelected() {
    const SavedRule* selected = RuleOfRow(SelectedRow());
    if (!rules.havePath || !selected) return;
    // A copy: the watch may read the file again while the dialog is up.
    const SavedRule rule = *selected;
    if (rule.fault != RuleFault::None) {
        const std::wstring text = UiText(IDS_RULE_LEFT_OUT, {rule.name, OptionsText(rule)});
        MessageBoxW(Owner(), text.c_str(), ProgramTitle().c_str(), MB_OK | MB_ICONINFORMATION);
        return;
    }
    if (!rule.title.empty() && !rule.program.empty()) {
        // The dialog matches by one of the two: it would drop the other.
        const std::wstring text = UiText(IDS_RULE_BOTH_MATCHES, {rule.name});
        MessageBoxW(Owner(), text.c_str(), ProgramTitle().c_str(), MB_OK | MB_ICONINFORMATION);
        return;
    }
    RuleDialogRequest request = {rules.path, L"", &rule};
    const INT_PTR result = DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_ADD_RULE), Owner(),
                                           AddRuleDialogProc, reinterpret_cast<LPARAM>(&request));
    Reload(result == IDOK ? request.savedName : rule.name);
}

void OpenInEditor() {
    if (!rules.havePath) return;
    DWORD error = CreateRulesFile(rules.path);
    if (error) {
        ShowWriteFailure(Owner(), rules.path, error);
        return;
    }
    Reload();
    // The shell's handlers may be COM objects.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    HINSTANCE opened = ShellExecuteW(Owner(), L"open", rules.path.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    // No program is set to open .ini files: Notepad is always there.
    if (reinterpret_cast<INT_PTR>(opened) == SE_ERR_NOASSOC) {
        const std::wstring argument = L"\"" + rules.path + L"\"";
        opened = ShellExecuteW(Owner(), nullptr, L"notepad.exe", argument.c_str(), nullptr, SW_SHOWNORMAL);
    }
    error = reinterpret_cast<INT_PTR>(opened) > 32 ? 0 : GetLastError();
    if (SUCCEEDED(com)) CoUninitialize();
    if (reinterpret_cast<INT_PTR>(opened) <= 32) {
        const std::wstring text =
            UiText(IDS_OPEN_FAILED, {rules.path, SystemReason(error ? error : ERROR_NO_ASSOCIATION)});
        MessageBoxW(Owner(), text.c_str(), ProgramTitle().c_str(), MB_OK | MB_ICONWARNING);
    }
}

void AddColumn(int index, const wchar_t* text, int width) {
    LVCOLUMNW column = {};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    column.pszText = const_cast<wchar_t*>(text);
    column.cx = width;
    column.iSubItem = index;
    SendMessageW(rules.list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&column));
}

// The columns share the list's width as they did at the start.
void SizeColumns() {
    RECT client = {};
    GetClientRect(rules.list, &client);
    const int width = client.right - GetSystemMetrics(SM_CXVSCROLL);
    SendMessageW(rules.list, LVM_SETCOLUMNWIDTH, 0, width * 3 / 10);
    SendMessageW(rules.list, LVM_SETCOLUMNWIDTH, 1, width * 4 / 10);
    SendMessageW(rules.list, LVM_SETCOLUMNWIDTH, 2, width - width * 3 / 10 - width * 4 / 10);
}

void Layout(int width, int height) {
    if (rules.anchored.empty()) return;
    const int dx = width - rules.templateSize.cx;
    const int dy = height - rules.templateSize.cy;
    HDWP moves = BeginDeferWindowPos(static_cast<int>(rules.anchored.size()));
    for (const Anchored& a : rules.anchored) {
        const RECT& r = a.at;
        const int x = r.left;
        const int y = a.grows ? r.top : r.top + dy;
        const int w = (r.right - r.left) + (a.grows ? dx : 0);
        const int h = (r.bottom - r.top) + (a.grows ? dy : 0);
        if (moves) moves = DeferWindowPos(moves, a.control, nullptr, x, y, w > 0 ? w : 0, h > 0 ? h : 0, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (moves) EndDeferWindowPos(moves);
    SizeColumns();
}

void Anchor(HWND page) {
    RECT client = {};
    GetClientRect(page, &client);
    rules.templateSize = {client.right, client.bottom};
    for (int id : {IDC_RULES_LIST, IDC_RULES_ADD, IDC_RULES_CHANGE, IDC_RULES_REMOVE, IDC_RULES_EDIT, IDC_RULES_LOGON}) {
        HWND control = GetDlgItem(page, id);
        RECT at = {};
        GetWindowRect(control, &at);
        MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&at), 2);
        rules.anchored.push_back({control, at, id == IDC_RULES_LIST});
    }
}

LRESULT CALLBACK ListProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR);

void Init(HWND page) {
    rules.page = page;
    rules.list = GetDlgItem(page, IDC_RULES_LIST);
    rules.removeButton = GetDlgItem(page, IDC_RULES_REMOVE);
    rules.changeButton = GetDlgItem(page, IDC_RULES_CHANGE);
    rules.logonBox = GetDlgItem(page, IDC_RULES_LOGON);
    const DWORD extended = LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT;
    SendMessageW(rules.list, LVM_SETEXTENDEDLISTVIEWSTYLE, extended, extended);
    AddColumn(0, UiText(IDS_COLUMN_NAME).c_str(), 0);
    AddColumn(1, UiText(IDS_COLUMN_MATCH).c_str(), 0);
    AddColumn(2, UiText(IDS_COLUMN_OPTIONS).c_str(), 0);
    SizeColumns();
    Anchor(page);
    rules.tipRow = -1;
    rules.tip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, page, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
    if (rules.tip) {
        TTTOOLINFOW tool = {};
        tool.cbSize = sizeof tool;
        tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        tool.hwnd = page;
        tool.uId = reinterpret_cast<UINT_PTR>(rules.list);
        tool.lpszText = const_cast<wchar_t*>(L"");
        SendMessageW(rules.tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
        // Long texts wrap.
        SendMessageW(rules.tip, TTM_SETMAXTIPWIDTH, 0, 400);
    }
    SetWindowSubclass(rules.list, ListProc, 0, 0);
}

// The whole text of the cell under the point (in the list) when the cell shows less of it.
std::wstring CutText(POINT at, int* row, int* column) {
    LVHITTESTINFO hit = {};
    hit.pt = at;
    *row = -1;
    *column = -1;
    if (SendMessageW(rules.list, LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit)) < 0 || hit.iItem < 0 ||
        !(hit.flags & LVHT_ONITEM))
        return L"";
    *row = hit.iItem;
    *column = hit.iSubItem;
    wchar_t text[2048] = {};
    LVITEMW item = {};
    item.iSubItem = hit.iSubItem;
    item.pszText = text;
    item.cchTextMax = 2048;
    SendMessageW(rules.list, LVM_GETITEMTEXTW, static_cast<WPARAM>(hit.iItem), reinterpret_cast<LPARAM>(&item));
    RECT cell = {};
    cell.top = hit.iSubItem;
    cell.left = LVIR_LABEL;
    SendMessageW(rules.list, LVM_GETSUBITEMRECT, static_cast<WPARAM>(hit.iItem), reinterpret_cast<LPARAM>(&cell));
    const int needed = static_cast<int>(SendMessageW(rules.list, LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(text)));
    // The list leaves a margin on each side of a cell's text.
    constexpr int kMargins = 12;
    return text[0] && needed + kMargins > cell.right - cell.left ? std::wstring(text) : std::wstring();
}

void ShowTipFor(POINT at) {
    if (!rules.tip) return;
    int row = -1;
    int column = -1;
    const std::wstring text = CutText(at, &row, &column);
    if (row == rules.tipRow && column == rules.tipColumn && text == rules.tipText) return;
    rules.tipRow = row;
    rules.tipColumn = column;
    rules.tipText = text;
    SendMessageW(rules.tip, TTM_POP, 0, 0);
    TTTOOLINFOW tool = {};
    tool.cbSize = sizeof tool;
    tool.hwnd = rules.page;
    tool.uId = reinterpret_cast<UINT_PTR>(rules.list);
    tool.lpszText = const_cast<wchar_t*>(rules.tipText.c_str());
    SendMessageW(rules.tip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
}

// Posted by the list: a double click on the row wParam.
constexpr UINT WM_RULE_OPENED = WM_APP + 31;

LRESULT CALLBACK ListProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
    switch (message) {
    case WM_MOUSEMOVE:
        ShowTipFor(POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))});
        break;
    case WM_LBUTTONDBLCLK: {
        // On the box, a second click; elsewhere the row opens (and the list does not work its box).
        LVHITTESTINFO hit = {};
        hit.pt = POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        SendMessageW(list, LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit));
        if (hit.iItem >= 0 && !(hit.flags & LVHT_ONITEMSTATEICON)) {
            PostMessageW(rules.page, WM_RULE_OPENED, static_cast<WPARAM>(hit.iItem), 0);
            return 0;
        }
        break;
    }
    case WM_NCDESTROY:
        RemoveWindowSubclass(list, ListProc, 0);
        break;
    }
    return DefSubclassProc(list, message, wParam, lParam);
}

// A rule left out is drawn grey, so that it reads as one that does nothing.
LRESULT CustomDraw(NMLVCUSTOMDRAW* draw) {
    if (draw->nmcd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
    if (draw->nmcd.dwDrawStage != CDDS_ITEMPREPAINT) return CDRF_DODEFAULT;
    const LPARAM index = draw->nmcd.lItemlParam;
    const bool leftOut = index == kNoRule || (index >= 0 && static_cast<size_t>(index) < rules.file.rules.size() &&
                                               rules.file.rules[static_cast<size_t>(index)].fault != RuleFault::None);
    if (leftOut) draw->clrText = GetSysColor(COLOR_GRAYTEXT);
    return CDRF_DODEFAULT;
}

bool BoxChange(const NMLISTVIEW* change) {
    return (change->uChanged & LVIF_STATE) &&
           ((change->uNewState ^ change->uOldState) & LVIS_STATEIMAGEMASK) != 0;
}

// Answers a notification of the list; *result is what the page returns for it.
bool ListNotify(HWND page, NMHDR* header, LRESULT* result) {
    *result = 0;
    switch (header->code) {
    case LVN_ITEMCHANGING: {
        const NMLISTVIEW* change = reinterpret_cast<const NMLISTVIEW*>(header);
        if (rules.filling || !BoxChange(change)) return false;
        const SavedRule* rule = RuleOfRow(change->iItem);
        // A row without a box keeps it so.
        *result = !rule || rule->fault != RuleFault::None;
        return true;
    }
    case LVN_ITEMCHANGED: {
        const NMLISTVIEW* change = reinterpret_cast<const NMLISTVIEW*>(header);
        if (rules.filling) return false;
        if (change->uChanged & LVIF_STATE) ShowRemovable();
        if (!BoxChange(change)) return false;
        const UINT box = (change->uNewState & LVIS_STATEIMAGEMASK) >> 12;
        // Written once the list is done with the click or key that changed the box.
        if (box == kBoxOn || box == kBoxOff)
            PostMessageW(page, WM_RULE_SWITCHED, static_cast<WPARAM>(change->iItem), box == kBoxOn);
        return false;
    }
    case LVN_KEYDOWN:
        if (reinterpret_cast<const NMLVKEYDOWN*>(header)->wVKey == VK_DELETE) RemoveSelected();
        return false;
    case NM_CUSTOMDRAW:
        *result = CustomDraw(reinterpret_cast<NMLVCUSTOMDRAW*>(header));
        return true;
    }
    return false;
}

void Command(WORD id, WORD code) {
    switch (id) {
    case IDC_RULES_ADD: AddRule(); break;
    case IDC_RULES_REMOVE: RemoveSelected(); break;
    case IDC_RULES_CHANGE: ChangeSelected(); break;
    case IDC_RULES_EDIT: OpenInEditor(); break;
    case IDC_RULES_LOGON:
        if (code == BN_CLICKED) SwitchLogonStart();
        break;
    case IDOK:
        // Enter: the dialog keys turn it into this.
        if (GetFocus() == rules.list) ChangeSelected();
        break;
    }
}

}  // namespace

void ShowWriteFailure(HWND owner, const std::wstring& path, DWORD error) {
    const std::wstring text = UiText(IDS_WRITE_FAILED, {path, RulesWriteReason(error)});
    MessageBoxW(owner, text.c_str(), ProgramTitle().c_str(), MB_OK | MB_ICONWARNING);
}

INT_PTR CALLBACK RulesPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        Init(page);
        return TRUE;
    case WM_SHOWWINDOW:
        if (wParam) {
            Reload();
            ShowLogonStart();
        }
        return FALSE;
    case WM_NOTIFY: {
        NMHDR* header = reinterpret_cast<NMHDR*>(lParam);
        LRESULT result = 0;
        if (header->hwndFrom != rules.list || !ListNotify(page, header, &result)) return FALSE;
        SetWindowLongPtrW(page, DWLP_MSGRESULT, result);
        return TRUE;
    }
    case WM_RULE_SWITCHED:
        SwitchRule(static_cast<int>(wParam), lParam != 0);
        return TRUE;
    case WM_RULE_OPENED:
        if (static_cast<int>(wParam) == SelectedRow()) ChangeSelected();
        return TRUE;
    case WM_SIZE:
        Layout(LOWORD(lParam), HIWORD(lParam));
        return FALSE;
    case WM_COMMAND:
        Command(LOWORD(wParam), HIWORD(wParam));
        return TRUE;
    case WM_DESTROY:
        if (rules.tip) DestroyWindow(rules.tip);
        rules = RulesPageState{};
        return FALSE;
    }
    return FALSE;
}

bool HandleRulesPageKey(MSG* message) {
    if (!rules.page || !IsWindowVisible(rules.page)) return false;
    if (message->message < WM_KEYFIRST || message->message > WM_KEYLAST) return false;
    // From the tab strip, Tab goes on into the page.
    if (message->message == WM_KEYDOWN && message->wParam == VK_TAB && message->hwnd == GetParent(rules.page) &&
        GetKeyState(VK_CONTROL) >= 0) {
        FocusRulesPage();
        return true;
    }
    if (message->hwnd != rules.page && !IsChild(rules.page, message->hwnd)) return false;
    return IsDialogMessageW(rules.page, message) != FALSE;
}

void RulesFileMayHaveChanged() {
    if (!rules.page || !IsWindowVisible(rules.page) || !rules.havePath) return;
    if (SameStamp(StampOf(rules.path), rules.stamp)) return;
    Reload();
}

void RulesPageActivated() {
    if (!rules.page || !IsWindowVisible(rules.page)) return;
    RulesFileMayHaveChanged();
    ShowLogonStart();
}

void RulesPageDeactivated() {
    HWND focus = GetFocus();
    if (rules.page && focus && IsChild(rules.page, focus)) rules.lastFocus = focus;
}

void RulesPageTakesFocus() {
    if (!rules.page || !IsWindowVisible(rules.page)) return;
    HWND last = rules.lastFocus;
    if (last && IsChild(rules.page, last) && IsWindowEnabled(last)) {
        SetFocus(last);
    } else {
        FocusRulesPage();
    }
}

void FocusRulesPage() {
    if (!rules.page) return;
    SetFocus(rules.list);
    // A list with rows but none focused would take the keys without showing where.
    if (SelectedRow() < 0 && SendMessageW(rules.list, LVM_GETITEMCOUNT, 0, 0) > 0) {
        LVITEMW item = {};
        item.state = LVIS_SELECTED | LVIS_FOCUSED;
        item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessageW(rules.list, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&item));
    }
}
