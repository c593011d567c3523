#include <windows.h>
#include <commctrl.h>

#include "../lock/lockcontrol.h"
#include "../pages/rulespage.h"
#include "../pages/settingspage.h"
#include "../pages/targetpage.h"
#include "../res/resource.h"
#include "../res/uitext.h"
#include "app.h"

namespace {

HWND tabControl;
HWND targetPage;
HWND settingsPage;
HWND rulesPage;

void Layout(int width, int height);

// Made the first time it is shown: until then nobody sees it, and its list view is the costliest
// control of the window to make. Nothing addresses the page before (a hidden page answers nothing
// of what the window relays).
HWND RulesPage() {
    if (rulesPage) return rulesPage;
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);
    rulesPage = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_RULES_PAGE), tabControl,
                                   RulesPageProc, 0);
    // Placed as the other pages were: the host had its size before this page came.
    RECT host = {};
    if (rulesPage && GetClientRect(GetParent(tabControl), &host)) Layout(host.right, host.bottom);
    return rulesPage;
}

// The cast only satisfies the structure's type, which also serves for reading text back; inserting
// a tab does not write to the text.
void InsertTab(int index, const wchar_t* text) {
    TCITEMW item = {};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<wchar_t*>(text);
    SendMessageW(tabControl, TCM_INSERTITEMW, index, reinterpret_cast<LPARAM>(&item));
}

// The page that goes away is hidden before the one that comes is shown, except that the target
// page comes first: the settings page acts on being hidden and shown.
void ShowPage(LRESULT current) {
    switch (current) {
    case 0:
        ShowWindow(targetPage, SW_SHOW);
        ShowWindow(settingsPage, SW_HIDE);
        ShowWindow(rulesPage, SW_HIDE);
        break;
    case 1:
        ShowWindow(targetPage, SW_HIDE);
        ShowWindow(rulesPage, SW_HIDE);
        ShowWindow(settingsPage, SW_SHOW);
        break;
    case 2:
        ShowWindow(targetPage, SW_HIDE);
        ShowWindow(settingsPage, SW_HIDE);
        ShowWindow(RulesPage(), SW_SHOW);
        break;
    }
}

// The tab control fills the host, and each page the tab control's display area.
void Layout(int width, int height) {
    if (!tabControl) return;
    MoveWindow(tabControl, 0, 0, width, height, TRUE);
    RECT display = {0, 0, width, height};
    SendMessageW(tabControl, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&display));
    for (HWND page : {targetPage, settingsPage, rulesPage}) {
        if (page)
            SetWindowPos(page, nullptr, display.left, display.top, display.right - display.left,
                         display.bottom - display.top, SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

}  // namespace

INT_PTR CALLBACK TabHostProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        tabControl = GetDlgItem(dialog, IDC_TAB);
        InsertTab(0, UiText(IDS_TAB_TARGET).c_str());
        InsertTab(1, UiText(IDS_TAB_SETTINGS).c_str());
        InsertTab(2, UiText(IDS_TAB_RULES).c_str());
        targetPage = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_TARGET_PAGE), tabControl,
                                        TargetPageProc, 0);
        settingsPage = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_SETTINGS_PAGE), tabControl,
                                          SettingsPageProc, reinterpret_cast<LPARAM>(&runningFlag));
        rulesPage = nullptr;
        ShowWindow(targetPage, SW_SHOW);
        lockRequest.tabControl = tabControl;
        lockRequest.targetPage = targetPage;
        lockRequest.settingsPage = settingsPage;
        return TRUE;
    case WM_NOTIFY: {
        const NMHDR* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header->code != static_cast<UINT>(TCN_SELCHANGE)) return 0;
        ShowPage(SendMessageW(header->hwndFrom, TCM_GETCURSEL, 0, 0));
        return 0;
    }
    case WM_COMMAND:
        return 0;
    case WM_SIZE:
        Layout(LOWORD(lParam), HIWORD(lParam));
        return 0;
    }
    return DefWindowProcW(dialog, message, wParam, lParam);
}

bool HandleTabKey(const MSG* message) {
    // GetKeyState is negative while a key is down, so a value of 0 or more means that Ctrl is up.
    if (message->message != WM_KEYDOWN || message->wParam != VK_TAB || GetKeyState(VK_CONTROL) >= 0) return false;
    // A key meant for another top-level window, such as a dialog with a frame of its own, is left
    // alone.
    if (!tabControl || GetAncestor(message->hwnd, GA_ROOT) != GetAncestor(tabControl, GA_ROOT)) return false;
    const LRESULT count = SendMessageW(tabControl, TCM_GETITEMCOUNT, 0, 0);
    if (count <= 0) return false;
    // Going back is going forward by count - 1, which keeps the sum from turning negative. With 3
    // tabs, Shift on tab 0 gives (0 + 2) % 3 = 2, and without Shift tab 2 gives (2 + 1) % 3 = 0.
    const LRESULT step = GetKeyState(VK_SHIFT) < 0 ? count - 1 : 1;
    const LRESULT next = (SendMessageW(tabControl, TCM_GETCURSEL, 0, 0) + step) % count;
    SendMessageW(tabControl, TCM_SETCURSEL, static_cast<WPARAM>(next), 0);
    // TCM_SETCURSEL sends no TCN_SELCHANGE, so the page has to be switched here.
    ShowPage(next);
    // The keyboard goes where the page can use it: only the rules page takes dialog keys.
    if (next == 2) {
        FocusRulesPage();
    } else {
        SetFocus(tabControl);
    }
    return true;
}
