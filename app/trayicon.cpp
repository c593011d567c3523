#include <windows.h>
#include <shellapi.h>

#include "../lock/lockcontrol.h"
#include "../res/resource.h"
#include "../res/uitext.h"
#include "../settings/settings.h"
#include "app.h"

UINT taskbarCreatedMessage;

namespace {

NOTIFYICONDATAW trayIcon;


struct OptionItem {
    UINT id;
    int32_t SettingsRecord::*field;
};

const OptionItem kOptionItems[] = {
    {IDM_TRAY_OPT_MINIMIZE, &SettingsRecord::minimize},
    {IDM_TRAY_OPT_FOREGROUND, &SettingsRecord::foreground},
    {IDM_TRAY_OPT_BORDERLESS, &SettingsRecord::borderless},
    {IDM_TRAY_OPT_FULLSCREEN, &SettingsRecord::fullscreen},
};

void ShowIcon() {
    Shell_NotifyIconW(NIM_ADD, &trayIcon);
    Shell_NotifyIconW(NIM_SETVERSION, &trayIcon);
}

void AddWindowSubmenu(HMENU popup, WindowList* list) {
    HMENU windows = CreatePopupMenu();
    // The target page's drop-down shows the same list, so it is refilled with it.
    RefillWindowComboKeepingChoice(targetPageState.comboBox, list, FillWindowList);
    for (int32_t i = 0; i < list->count; ++i) {
        AppendMenuW(windows, MF_STRING, IDM_WINDOW_BASE + i, list->entries[i].title);
    }
    ModifyMenuW(popup, IDM_TRAY_WINDOWS, MF_BYCOMMAND | MF_POPUP, reinterpret_cast<UINT_PTR>(windows),
                UiText(IDS_TRAY_WINDOWS).c_str());
}

// During a lock the item keeps its place and name but offers nothing. The template's placeholder
// name is never shown.
void ShowWindowItemGreyed(HMENU popup) {
    ModifyMenuW(popup, IDM_TRAY_WINDOWS, MF_BYCOMMAND | MF_STRING | MF_GRAYED, IDM_TRAY_WINDOWS,
                UiText(IDS_TRAY_WINDOWS).c_str());
}

}  // namespace

void AddTrayIcon(HWND mainWindow) {
    trayIcon = NOTIFYICONDATAW{};
    // The oldest form of the record; the version asks the shell for the newer event form.
    trayIcon.cbSize = 8;
    trayIcon.hWnd = mainWindow;
    trayIcon.uID = 1;
    trayIcon.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    trayIcon.uCallbackMessage = WM_TRAYICON;
    trayIcon.hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_APP));
    trayIcon.uVersion = 5;
    ShowIcon();
}

void RestoreTrayIcon() { ShowIcon(); }

void RemoveTrayIcon() { Shell_NotifyIconW(NIM_DELETE, &trayIcon); }

void ShowTrayBalloon(UINT titleId, UINT textId) {
    if (!trayIcon.hWnd) return;
    // The whole record: the oldest form, which the icon was added with, has no balloon.
    NOTIFYICONDATAW balloon = {};
    balloon.cbSize = sizeof balloon;
    balloon.hWnd = trayIcon.hWnd;
    balloon.uID = trayIcon.uID;
    balloon.uFlags = NIF_INFO;
    balloon.dwInfoFlags = NIIF_WARNING;
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    LoadStringW(instance, titleId, balloon.szInfoTitle, ARRAYSIZE(balloon.szInfoTitle));
    LoadStringW(instance, textId, balloon.szInfo, ARRAYSIZE(balloon.szInfo));
    Shell_NotifyIconW(NIM_MODIFY, &balloon);
}

void HandleTrayEvent(HWND mainWindow, LPARAM lParam) {
    // The shell sends the mouse message in the low word (the icon's id in the high word when it
    // honours the version set above), so only the low word is compared.
    switch (LOWORD(lParam)) {
    case WM_LBUTTONDBLCLK:
        ShowWindow(mainWindow, SW_RESTORE);
        SetForegroundWindow(mainWindow);
        break;
    case WM_RBUTTONDOWN: {
        SettingsRecord snapshot = liveSettings;
        ShowTrayMenu(mainWindow, &targetPageState.windows, &snapshot);
        break;
    }
    }
}

void ShowTrayMenu(HWND owner, WindowList* list, const SettingsRecord* snapshot) {
    bool running = runningFlag.load() != 0;
    HMENU menu = LoadMenuW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_TRAYMENU));
    HMENU popup = GetSubMenu(menu, 0);
    EnableMenuItem(menu, IDM_TRAY_STOP, MF_BYCOMMAND | (running ? MF_ENABLED : MF_GRAYED));
    if (running) ShowWindowItemGreyed(popup);
    else AddWindowSubmenu(popup, list);
    for (const OptionItem& item : kOptionItems)
        CheckMenuItem(menu, item.id, MF_BYCOMMAND | (snapshot->*item.field != 0 ? MF_CHECKED : MF_UNCHECKED));
    for (const OptionItem& item : kOptionItems)
        EnableMenuItem(menu, item.id, MF_BYCOMMAND | (running ? MF_GRAYED : MF_ENABLED));
    POINT cursor = {};
    GetCursorPos(&cursor);
    // Without the owner in front the menu would not close when the user clicks elsewhere.
    SetForegroundWindow(owner);
    TrackPopupMenu(popup, 0, cursor.x, cursor.y, 0, owner, nullptr);
    DestroyMenu(menu);
}
