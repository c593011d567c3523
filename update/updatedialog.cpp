/*
 * Handles the modal update dialog: a click on the link opens its address through the shell, and
 * that click, OK or Cancel ends the dialog.
 */
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include "../res/resource.h"
#include "update.h"

INT_PTR CALLBACK UpdateDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_NOTIFY: {
        const NMHDR* header = reinterpret_cast<const NMHDR*>(lParam);
        // Notifications share the NMHDR head; lParam may be read as the larger NMLINK only once
        // this test passes.
        if (header->code != NM_CLICK || wParam != IDC_UPDATE_LINK) return FALSE;
        // The address is the link's own HREF, written into the template at build time.
        const NMLINK* link = reinterpret_cast<const NMLINK*>(lParam);
        ShellExecuteW(nullptr, L"open", link->item.szUrl, nullptr, nullptr, SW_HIDE);
        EndDialog(dialog, IDC_UPDATE_LINK);
        return TRUE;
    }
    case WM_COMMAND:
        // Escape and the title bar's close button arrive as IDCANCEL too.
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, LOWORD(wParam));
            return TRUE;
        }
        return FALSE;
    }
    return FALSE;
}
