#include "listen.h"

#include "lockcontrol.h"

QuietCounts lockQuiet;

namespace {

// The mouse: generic desktop controls, usage 2.
constexpr USHORT kGenericDesktop = 0x01;
constexpr USHORT kMouse = 0x02;
constexpr USHORT kKeyboard = 0x06;
// Moves read at once in a wake: a mouse of 8,000 reports a second makes 8 a millisecond, and a
// wake held up for 30 ms by the system still finds room. What does not fit wakes the next wait.
constexpr UINT kMovesPerRead = 256;

// The first move is read as its message says; the rest wait in the system's buffer and come in
// one read, so that a fast mouse costs one wake for all its reports since the last.
uint32_t TakeMoves(HRAWINPUT first) {
    RAWINPUT record;
    UINT size = sizeof record;
    uint32_t moves = GetRawInputData(first, RID_INPUT, &record, &size, sizeof(RAWINPUTHEADER)) != static_cast<UINT>(-1);
    RAWINPUT waiting[kMovesPerRead];
    UINT bytes = sizeof waiting;
    const UINT read = GetRawInputBuffer(waiting, &bytes, sizeof(RAWINPUTHEADER));
    if (read != static_cast<UINT>(-1)) moves += read;
    return moves;
}

}  // namespace

bool StartListening(Listener* listener) {
    *listener = Listener{};
    // A window of the system's own class: the moves are taken from the queue, never sent to it.
    listener->window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                       GetModuleHandleW(nullptr), nullptr);
    if (!listener->window) return false;
    // INPUTSINK: the moves come while another program's window is in front, which is the whole
    // point; the system then wants a window to send them to.
    const RAWINPUTDEVICE mouse = {kGenericDesktop, kMouse, RIDEV_INPUTSINK, listener->window};
    if (!threadOps.registerRawInput(&mouse, 1, sizeof mouse)) {
        DestroyWindow(listener->window);
        listener->window = nullptr;
        return false;
    }
    listener->hearing = true;
    HearKeysWhenNeeded(listener);
    return true;
}

void HearKeysWhenNeeded(Listener* listener) {
    if (listener->keys || !listener->hearing || lockFreeKey.load(std::memory_order_relaxed) == 0) return;
    const RAWINPUTDEVICE keyboard = {kGenericDesktop, kKeyboard, RIDEV_INPUTSINK, listener->window};
    listener->keys = threadOps.registerRawInput(&keyboard, 1, sizeof keyboard) != FALSE;
}

void StopListening(Listener* listener) {
    if (listener->hearing) {
        const RAWINPUTDEVICE mouse = {kGenericDesktop, kMouse, RIDEV_REMOVE, nullptr};
        threadOps.registerRawInput(&mouse, 1, sizeof mouse);
    }
    if (listener->keys) {
        const RAWINPUTDEVICE keyboard = {kGenericDesktop, kKeyboard, RIDEV_REMOVE, nullptr};
        threadOps.registerRawInput(&keyboard, 1, sizeof keyboard);
    }
    if (listener->window) DestroyWindow(listener->window);
    *listener = Listener{};
}

unsigned WaitUntilTold(Listener* listener, HANDLE stop, DWORD limitMs) {
    HearKeysWhenNeeded(listener);
    // All input, not raw input alone: under Wine the thread that confines the cursor holds the
    // X pointer's grab, and its pointer events are read only by a wait that asks for them.
    const DWORD count = stop ? 1 : 0;
    HANDLE none = nullptr;
    const DWORD result =
        MsgWaitForMultipleObjectsEx(count, stop ? &stop : &none, limitMs, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    lockQuiet.wakes.fetch_add(1, std::memory_order_relaxed);
    if (result == WAIT_TIMEOUT) return kWokenByTime;
    if (stop && result == WAIT_OBJECT_0) return kWokenByStop;
    unsigned woken = 0;
    MSG message;
    // The moves first: the one that woke this, and with it all that wait.
    if (PeekMessageW(&message, listener->window, WM_INPUT, WM_INPUT, PM_REMOVE)) {
        const uint32_t moves = TakeMoves(reinterpret_cast<HRAWINPUT>(message.lParam));
        lockQuiet.moves.fetch_add(moves, std::memory_order_relaxed);
        lockQuiet.inputWakes.fetch_add(1, std::memory_order_relaxed);
        woken |= kWokenByMove;
    }
    // Anything else (the events come as sent messages, handled inside any PeekMessage); asked
    // where the system keeps it at hand, so a move alone costs no further call.
    if (HIWORD(GetQueueStatus(QS_ALLINPUT)) & ~QS_RAWINPUT) {
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_INPUT) {
                lockQuiet.moves.fetch_add(TakeMoves(reinterpret_cast<HRAWINPUT>(message.lParam)),
                                          std::memory_order_relaxed);
                woken |= kWokenByMove;
                continue;
            }
            DispatchMessageW(&message);
        }
        woken |= kWokenByMessage;
    }
    return woken ? woken : kWokenByMessage;
}
