#include <windows.h>
#include <commctrl.h>

#include "../lock/lockcontrol.h"
#include "../lock/rulespage.h"
#include "../res/resource.h"
#include "../settings/settings.h"
#include "../update/update.h"
#include "app.h"
#include "instance.h"

HINSTANCE appInstance;

namespace {

wchar_t titleText[100];
wchar_t classNameText[100];

// Posted at creation, so that the icon is added once the window has had its first paint: the
// shell's work on a new icon (a message to its tray, which then lays itself out again) held the
// window back by about a tenth of the start under Wine.
constexpr UINT WM_ADD_TRAY_ICON = WM_APP + 40;
// Until then a recreated notification area has no icon of this program to get back.
bool trayIconAdded;

void RelayCommand(HWND window, WPARAM code) {
    EnumChildWindows(window, RelayCommandProc, static_cast<LPARAM>(code));
}

void ToggleOption(HWND window, int32_t* option) {
    *option = !*option;
    RelayCommand(window, ID_SYNC_SETTINGS);
}

LRESULT Dispatch(HWND window, WPARAM wParam, LPARAM lParam) {
    if (wParam >= IDM_WINDOW_BASE && wParam <= IDM_WINDOW_LAST) {
        StartLock(&targetPageState, &lockRequest, static_cast<int32_t>(wParam - IDM_WINDOW_BASE), true);
    }
    switch (LOWORD(wParam)) {
    case IDM_EXIT:
    case IDM_TRAY_EXIT:
        SendMessageW(window, WM_CLOSE, 0, 0);
        return 0;
    case IDM_TRAY_SHOW:
        ShowWindow(window, SW_SHOWNORMAL);
        return 0;
    case IDM_TRAY_STOP:
        RelayCommand(window, IDC_STOP);
        return 0;
    case IDM_TRAY_OPT_MINIMIZE:
        ToggleOption(window, &liveSettings.minimize);
        return 0;
    case IDM_TRAY_OPT_FOREGROUND:
        ToggleOption(window, &liveSettings.foreground);
        return 0;
    case IDM_TRAY_OPT_BORDERLESS:
        ToggleOption(window, &liveSettings.borderless);
        return 0;
    case IDM_TRAY_OPT_FULLSCREEN:
        ToggleOption(window, &liveSettings.fullscreen);
        return 0;
    case IDM_ABOUT:
        DialogBoxParamW(appInstance, MAKEINTRESOURCEW(IDD_ABOUT), window, AboutDialogProc, 0);
        return 0;
    case IDM_CHECK_UPDATES:
        CheckForUpdates(window);
        return 0;
    }
    return DefWindowProcW(window, WM_COMMAND, wParam, lParam);
}

}  // namespace

BOOL CALLBACK RelayCommandProc(HWND window, LPARAM lParam) {
    SendMessageW(window, WM_COMMAND, static_cast<WPARAM>(static_cast<DWORD>(lParam)), 0);
    return TRUE;
}

LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT handled = 0;
    if (HandleCommandLineMessage(window, message, wParam, lParam, &handled)) return handled;
    switch (message) {
    case WM_CREATE:
        CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_TABHOST), window, TabHostProc, 0);
        LoadSettings();
        StartupUpdateCheck(window, reinterpret_cast<const CREATESTRUCTW*>(lParam)->hInstance);
        trayIconAdded = false;
        PostMessageW(window, WM_ADD_TRAY_ICON, 0, 0);
        return 0;
    case WM_ADD_TRAY_ICON:
        AddTrayIcon(window);
        trayIconAdded = true;
        return 0;
    case WM_DESTROY:
        AbandonUpdateCheck();
        PostQuitMessage(0);
        return 0;
    case WM_SIZE:
        if (wParam == SIZE_MINIMIZED) ShowWindow(window, SW_HIDE);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        BeginPaint(window, &paint);
        EndPaint(window, &paint);
        ShowPendingUpdate(window);
        return 0;
    }
    case WM_CLOSE:
        RemoveTrayIcon();
        SaveSettings();
        DestroyWindow(window);
        return 0;
    case WM_COMMAND:
        return Dispatch(window, wParam, lParam);
    case WM_TRAYICON:
        HandleTrayEvent(window, lParam);
        return 0;
    case WM_UPDATE_CHECKED:
        TakeUpdateResult(window, wParam, lParam);
        return 0;
    }
    // A restarted shell has lost the icon; without it a hidden window is out of reach.
    if (message == taskbarCreatedMessage && message != 0) {
        if (trayIconAdded) RestoreTrayIcon();
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

HWND CreateMainWindow(HINSTANCE instance) {
    LoadStringW(instance, IDS_APP_TITLE, titleText, 100);
    LoadStringW(instance, IDS_WINDOW_CLASS, classNameText, 100);
    // Tab and link controls come from common controls 6, which the manifest asks for; the list
    // view is asked for with the rules page, when that is first shown.
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_TAB_CLASSES | ICC_LINK_CLASS};
    InitCommonControlsEx(&controls);

    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = MainWndProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_APP));
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszMenuName = MAKEINTRESOURCEW(IDR_MAINMENU);
    windowClass.lpszClassName = classNameText;
    windowClass.hIconSm = LoadIconW(instance, MAKEINTRESOURCEW(IDI_APP));
    RegisterClassExW(&windowClass);

    appInstance = instance;
    taskbarCreatedMessage = RegisterWindowMessageW(L"TaskbarCreated");
    return CreateWindowExW(0, classNameText, titleText, WS_SYSMENU | WS_MINIMIZEBOX, CW_USEDEFAULT, 0, 300, 240,
                           nullptr, nullptr, instance, nullptr);
}

int RunMessageLoop(HINSTANCE instance) {
    HACCEL accelerators = LoadAcceleratorsW(instance, MAKEINTRESOURCEW(IDR_ACCEL));
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0)) {
        if (HandleTabKey(&message)) continue;
        // The accelerators first: the rules page's dialog keys would take Alt+? as well.
        if (TranslateAcceleratorW(message.hwnd, accelerators, &message)) continue;
        if (HandleRulesPageKey(&message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}
