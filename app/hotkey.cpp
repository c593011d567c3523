#include "instance.h"

#include "../pages/targetpage.h"
#include "../res/resource.h"
#include "../rules/rule.h"

namespace {

// Two ids in turn: a new combination is registered before the old one is let go, so that a
// combination another program holds leaves the old one working.
constexpr int kHotkeyIds[2] = {0x4D31, 0x4D32};

struct HotkeyState {
    int slot;  // index into kHotkeyIds of the registered one, -1 for none
    uint32_t modifiers;
    uint32_t key;
};

HotkeyState hotkey = {-1, 0, 0};

bool Register(HWND window, int id, uint32_t modifiers, uint32_t key) {
    // Held down, the key must not toggle the lock again and again; a system without the
    // no-repeat flag refuses it, so it is asked again without.
    if (RegisterHotKey(window, id, modifiers | MOD_NOREPEAT, key)) return true;
    if (GetLastError() == ERROR_HOTKEY_ALREADY_REGISTERED) return false;
    return RegisterHotKey(window, id, modifiers, key) != FALSE;
}

}  // namespace

bool HotkeyAvailable(uint32_t modifiers, uint32_t key) {
    const int id = kHotkeyIds[0];
    if (!Register(nullptr, id, modifiers, key)) return false;
    UnregisterHotKey(nullptr, id);
    return true;
}

bool ReplaceHotkey(HWND mainWindow, uint32_t modifiers, uint32_t key) {
    if (key && hotkey.slot >= 0 && hotkey.modifiers == modifiers && hotkey.key == key) return true;
    if (!key) {
        ReleaseHotkey(mainWindow);
        return true;
    }
    const int slot = hotkey.slot == 0 ? 1 : 0;
    if (!Register(mainWindow, kHotkeyIds[slot], modifiers, key)) return false;
    ReleaseHotkey(mainWindow);
    hotkey = HotkeyState{slot, modifiers, key};
    ShowWayOut(ComboText(modifiers, key));
    return true;
}

void ReleaseHotkey(HWND mainWindow) {
    if (hotkey.slot >= 0) {
        UnregisterHotKey(mainWindow, kHotkeyIds[hotkey.slot]);
        ShowWayOut(L"");
    }
    hotkey = HotkeyState{-1, 0, 0};
}

bool HandleHotkey(HWND mainWindow, WPARAM id) {
    if (hotkey.slot < 0 || id != static_cast<WPARAM>(kHotkeyIds[hotkey.slot])) return false;
    // With one of the program's own windows, the desktop or the taskbar in front the key does
    // nothing, also during a lock.
    if (IsOwnOrShellWindow(GetForegroundWindow())) return true;
    if (LockHeld()) {
        // As the tray's Stop.
        SendMessageW(mainWindow, WM_COMMAND, IDM_TRAY_STOP, 0);
    } else {
        LockWindowInFront();
    }
    return true;
}
