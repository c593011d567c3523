#include <windows.h>
#include <commctrl.h>

#include "../lock/lockcontrol.h"
#include "../pages/rulespage.h"
#include "../res/resource.h"
#include "../settings/portable.h"
#include "../settings/settings.h"
#include "../settings/windowsize.h"
#include "../update/update.h"
#include "app.h"
#include "instance.h"

HINSTANCE appInstance;

namespace {

wchar_t titleText[100];
wchar_t classNameText[100];

// The size kept for the next start (settings/portable.h says where).
WindowSize startSize = {kDefaultWindowWidth, kDefaultWindowHeight};

// 300 x 240 at 96 DPI. Windows scales the program's windows itself and reports 96; a system that
// reports a larger DPI and leaves the scaling to the program (Wine) has the dialogs inside grow
// with their font, so the window grows with them.
WindowSize FirstWindowSize() {
    HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen) ReleaseDC(nullptr, screen);
    return WindowSize{MulDiv(kDefaultWindowWidth, dpi, 96), MulDiv(kDefaultWindowHeight, dpi, 96)};
}

WindowSize KeptWindowSize() {
    const WindowSize first = FirstWindowSize();
    WindowSize size = first;
    // A bad value is no size: the first start's stays.
    if (!ReadKeptWindowSize(&size)) return size;
    // A screen smaller than the one it was left on.
    RECT work = {};
    if (SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) {
        if (size.width > work.right - work.left) size.width = work.right - work.left;
        if (size.height > work.bottom - work.top) size.height = work.bottom - work.top;
    }
    if (size.width < first.width) size.width = first.width;
    if (size.height < first.height) size.height = first.height;
    return size;
}

// Kept only when it changed: the size as it would be restored, also from minimised or maximised.
void KeepWindowSize(HWND window) {
    WINDOWPLACEMENT placement = {};
    placement.length = sizeof placement;
    if (!GetWindowPlacement(window, &placement)) return;
    const WindowSize size = {placement.rcNormalPosition.right - placement.rcNormalPosition.left,
                             placement.rcNormalPosition.bottom - placement.rcNormalPosition.top};
    if (size.width == startSize.width && size.height == startSize.height) return;
    WriteKeptWindowSize(size);
}

// Which place's instance the window is, for a start that looks for one (app/instance.cpp).
constexpr wchar_t kPlaceProperty[] = L"Mureta.Place";

// Posted at creation, so that the icon is added once the window has had its first paint: the
// shell's work on a new icon (a message to its tray, which then lays itself out again) held the
// window back by about a tenth of the start under Wine.
constexpr UINT WM_ADD_TRAY_ICON = WM_APP + 41;
// Until then a recreated notification area has no icon of this program to get back.
bool trayIconAdded;

// EnumChildWindows reaches descendants at every depth, so a page or control nested inside the tab
// host gets the command too, without its handle being known here.
void RelayCommand(HWND window, WPARAM code) {
    EnumChildWindows(window, RelayCommandProc, static_cast<LPARAM>(code));
}

// Any nonzero value becomes 0, and 0 becomes 1. The field changes before the relay, so a child
// that answers ID_SYNC_SETTINGS finds the new value in it.
void ToggleOption(HWND window, int32_t* option) {
    *option = !*option;
    RelayCommand(window, ID_SYNC_SETTINGS);
}

LRESULT Dispatch(HWND window, WPARAM wParam, LPARAM lParam) {
    if (wParam >= IDM_WINDOW_BASE && wParam <= IDM_WINDOW_LAST) {
        // The tray submenu numbers its items IDM_WINDOW_BASE plus the index in the window list:
        // the third entry arrives as base + 2 and gives index 2 back.
        StartLock(&targetPageState, &lockRequest, static_cast<int32_t>(wParam - IDM_WINDOW_BASE), true);
    }
    // An accelerator puts 1 in the high word and a menu item 0; the low word is the id in both.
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

uint64_t PlaceMarkOf(HWND window) {
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(GetPropW(window, kPlaceProperty)));
}

BOOL CALLBACK RelayCommandProc(HWND window, LPARAM lParam) {
    SendMessageW(window, WM_COMMAND, static_cast<WPARAM>(static_cast<DWORD>(lParam)), 0);
    // FALSE would end the enumeration at the first child.
    return TRUE;
}

LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT handled = 0;
    if (HandleCommandLineMessage(window, message, wParam, lParam, &handled)) return handled;
    switch (message) {
    case WM_CREATE:
        if (PlaceMark()) SetPropW(window, kPlaceProperty, reinterpret_cast<HANDLE>(static_cast<uintptr_t>(PlaceMark())));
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
        RemovePropW(window, kPlaceProperty);
        AbandonUpdateCheck();
        PostQuitMessage(0);
        return 0;
    case WM_SIZE:
        if (wParam == SIZE_MINIMIZED) {
            ShowWindow(window, SW_HIDE);
        } else if (HWND host = GetWindow(window, GW_CHILD)) {
            // The tab host, and in it the pages, take the whole client area; told also when its
            // size stays, so that pages made meanwhile are placed.
            MoveWindow(host, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
            SendMessageW(host, WM_SIZE, SIZE_RESTORED, lParam);
        }
        return 0;
    case WM_GETMINMAXINFO:
        reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = POINT{FirstWindowSize().width, FirstWindowSize().height};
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
        KeepWindowSize(window);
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
    case WM_TARGET_REFUSED:
        ShowTrayBalloon(IDS_TARGET_REFUSED_TITLE, IDS_TARGET_REFUSED);
        return 0;
    case WM_LOCK_STATE:
        if (wParam)
            HoldBackRulesFileBox();
        else
            ShowWaitingRulesFileReport(window);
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
    startSize = KeptWindowSize();
    HWND window = CreateWindowExW(0, classNameText, titleText,
                                  WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME, CW_USEDEFAULT, 0,
                                  startSize.width, startSize.height, nullptr, nullptr, instance, nullptr);
    // The pages fit the client area from the start, also of a window that starts hidden.
    RECT client = {};
    if (window && GetClientRect(window, &client))
        SendMessageW(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
    return window;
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
    // The value given to PostQuitMessage, which becomes the exit code of the process.
    return static_cast<int>(message.wParam);
}
