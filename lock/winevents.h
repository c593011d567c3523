// Window events from the system (out-of-context WinEvents): whether they come to this program,
// asked once; and how a lock's pass waits for the next, decided once as well. Windows raises them, and so does Wine from version 10; Wine 8 raises none, not
// even for a program's own windows, so without them the watch and the pass poll.
#pragma once
#include <windows.h>

#include <cstdint>

// How long the probe waits for its event: it comes within 2 ms where it comes at all.
constexpr DWORD kWindowEventProbeMs = 100;

// Under Wine, starts the probe on a thread of its own: it moves a message-only window of its own
// and waits for the event that says so. The calling thread goes on; its messages are not handled
// inside the probe's wait. Elsewhere (Windows) there is nothing to find out.
void StartWindowEventProbe();
// The answer. The first call starts the probe if nobody did and waits for it; later calls cost
// nothing.
bool WindowEventsCome();

// How a lock's pass waits between passes. On Windows a plain Sleep(1) sleeps a whole tick of the
// system's timer (15.6 ms unless the process asks for a finer one); under Wine it sleeps about a
// millisecond, and every wait on a timer object is a round trip to the Wine server.
enum class PassWait : int32_t {
    // Sleep(1) alone (under Wine); a request filled with zeros waits so.
    Sleep,
    // Sleep(1) with the system's timer at 1 ms (timeBeginPeriod) for the lock's duration, where
    // the timer below cannot be made.
    TimerPeriod,
    // A high-resolution waitable timer due a millisecond after each pass, waited for together
    // with the thread's queue, so that a window event wakes the pass at once (Windows 10 1803+).
    HighResolutionTimer,
};

// CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, which not every MinGW header has: the system's value.
constexpr DWORD kHighResolutionTimerFlag = 0x00000002;

// The way for this system, decided at the first call.
PassWait PassWaitHere();
// The decision itself, made afresh at each call: a trial timer is made and closed again.
PassWait DecidePassWait();
const char* PassWaitName(PassWait way);

// What wakes a lock. Where the system tells of what matters (window events come), the lock
// sleeps on its thread's queue until a mouse move (raw input), a window event or its stop wakes
// it, and looks by itself only a few times a second for what nothing tells; elsewhere (Wine 8) it
// makes its pass about every millisecond, waiting as PassWait says. A request filled with zeros
// makes passes.
enum class LockWake : int32_t {
    Passes,
    WhenTold,
};

// The way for this system: WhenTold where window events come. Asks WindowEventsCome().
LockWake LockWakeHere();
const char* LockWakeName(LockWake way);
