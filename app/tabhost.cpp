#include <windows.h>
#include <commctrl.h>

#include "../lock/lockcontrol.h"
#include "../res/resource.h"
#include "../settings/settingspage.h"
#include "app.h"

namespace {

HWND tabControl;
HWND targetPage;
HWND settingsPage;

void InsertTab(int index, const wchar_t* text) {
    TCITEMW item = {};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<wchar_t*>(text);
    SendMessageW(tabControl, TCM_INSERTITEMW, index, reinterpret_cast<LPARAM>(&item));
}

}  // namespace

INT_PTR CALLBACK TabHostProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        tabControl = GetDlgItem(dialog, IDC_TAB);
        InsertTab(0, L"目标窗口");
        InsertTab(1, L"设置");
        targetPage = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_TARGET_PAGE), tabControl,
                                        TargetPageProc, 0);
        settingsPage = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_SETTINGS_PAGE), tabControl,
                                          SettingsPageProc, reinterpret_cast<LPARAM>(&runningFlag));
        ShowWindow(targetPage, SW_SHOW);
        lockRequest.tabControl = tabControl;
        lockRequest.targetPage = targetPage;
        lockRequest.settingsPage = settingsPage;
        return TRUE;
    case WM_NOTIFY: {
        const NMHDR* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header->code != static_cast<UINT>(TCN_SELCHANGE)) return 0;
        LRESULT current = SendMessageW(header->hwndFrom, TCM_GETCURSEL, 0, 0);
        if (current == 0) {
            ShowWindow(targetPage, SW_SHOW);
            ShowWindow(settingsPage, SW_HIDE);
        } else if (current == 1) {
            ShowWindow(targetPage, SW_HIDE);
            ShowWindow(settingsPage, SW_SHOW);
        }
        return 0;
    }
    case WM_COMMAND:
        return 0;
    }
    return DefWindowProcW(dialog, message, wParam, lParam);
}
