#include <windows.h>

#include "../res/resource.h"
#include "../update/update.h"
#include "app.h"

INT_PTR CALLBACK AboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG: {
        // Without a version resource, or when the line cannot be formed, it keeps the template's "Version: ".
        VS_FIXEDFILEINFO fixed;
        if (ReadOwnFileVersion(&fixed)) {
            // user32's formatter: four 16-bit numbers fit, and the C library's swprintf, with its
            // floating-point formatting, would be a tenth of the program.
            wchar_t text[40];
            int length = wsprintfW(text, L"Version: %d.%d.%d.%d", HIWORD(fixed.dwFileVersionMS),
                                   LOWORD(fixed.dwFileVersionMS), HIWORD(fixed.dwFileVersionLS),
                                   LOWORD(fixed.dwFileVersionLS));
            if (length > 0) {
                SetDlgItemTextW(dialog, IDC_VERSION, text);
            }
        }
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, LOWORD(wParam));
            return TRUE;
        }
        return FALSE;
    }
    return FALSE;
}
