/*
 * Helpers for the lock: which option applies, what area a monitor covers and whether the free key
 * releases the mouse.
 */
#include "lockcontrol.h"

std::atomic<uint32_t> lockFreeKey;

// A negative forced value means not given: with commandLine set, 0 beats a saved 1, but -1 leaves
// 1.
bool ChosenOption(const LockOverrides& overrides, int32_t forced, int32_t saved) {
    if (overrides.commandLine && forced >= 0) return forced != 0;
    return saved != 0;
}

bool MeasureMonitor(HWND target, RECT* rect) {
    MONITORINFO info = {};
    info.cbSize = sizeof info;
    if (!GetMonitorInfoW(MonitorFromWindow(target, MONITOR_DEFAULTTONEAREST), &info)) return false;
    *rect = info.rcMonitor;
    return true;
}

bool FreeKeyHeld(bool* freed) {
    // Without a free key the pass makes no call for it.
    const uint32_t key = lockFreeKey.load(std::memory_order_relaxed);
    if (!key || !(GetAsyncKeyState(static_cast<int>(key)) & 0x8000)) {
        *freed = false;
        return false;
    }
    // Released once per hold; later passes find *freed already set.
    if (!*freed) ClipCursor(nullptr);
    *freed = true;
    return true;
}
