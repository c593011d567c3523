// The yardstick of the start-up benchmark: the least a program like Mureta does before its main
// window shows. The same common-controls manifest, a window of the same class style and size with
// a tab control, and on it a drop-down filled from EnumWindows as the first page's is; nothing
// else. Closing the window ends it.
#include <windows.h>
#include <commctrl.h>

namespace {

constexpr wchar_t kClassName[] = L"MuretaStartReference";

BOOL CALLBACK AddWindow(HWND window, LPARAM lParam) {
    if (!IsWindowVisible(window)) return TRUE;
    char title[500] = {};
    if (GetWindowTextA(window, title, sizeof title) <= 0) return TRUE;
    SendMessageA(reinterpret_cast<HWND>(lParam), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(title));
    return TRUE;
}

void InsertTab(HWND tab, int index, const wchar_t* text) {
    TCITEMW item = {};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<wchar_t*>(text);
    SendMessageW(tab, TCM_INSERTITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
}

LRESULT CALLBACK ReferenceProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_TAB_CLASSES};
    InitCommonControlsEx(&controls);
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = ReferenceProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = kClassName;
    RegisterClassExW(&windowClass);
    HWND window = CreateWindowExW(0, kClassName, L"Mureta start-up reference", WS_SYSMENU | WS_MINIMIZEBOX,
                                  CW_USEDEFAULT, 0, 300, 240, nullptr, nullptr, instance, nullptr);
    if (!window) return 1;
    HWND tab = CreateWindowExW(0, WC_TABCONTROLW, L"", WS_CHILD | WS_VISIBLE, 0, 0, 284, 180, window, nullptr,
                               instance, nullptr);
    InsertTab(tab, 0, L"目标窗口");
    InsertTab(tab, 1, L"设置");
    InsertTab(tab, 2, L"规则");
    HWND combo = CreateWindowExW(0, WC_COMBOBOXW, L"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST, 10,
                                 40, 260, 200, tab, nullptr, instance, nullptr);
    SendMessageW(combo, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
    EnumWindows(AddWindow, reinterpret_cast<LPARAM>(combo));
    ShowWindow(window, showCommand);
    UpdateWindow(window);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}
