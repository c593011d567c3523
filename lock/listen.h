// A lock that sleeps until told: the message-only window on the worker's thread that takes the
// mouse's raw input, and the wait on that thread's queue. Private to the lock's worker.
#pragma once
#include <windows.h>

#include <cstdint>

struct Listener {
    HWND window;
    bool hearing;  // the mouse's raw input comes to the window
    bool keys;     // and the keyboard's, while a free key is set
};

// Makes the window and asks for the mouse's raw input (threadOps.registerRawInput); false, with
// nothing left behind, when either is refused: then the lock makes passes.
bool StartListening(Listener* listener);
void StopListening(Listener* listener);
// The keyboard's raw input too, once a free key is set, so that its press and release wake the
// lock; asked again at each wake until given.
void HearKeysWhenNeeded(Listener* listener);

// What ended a wait.
enum Woken : unsigned { kWokenByMove = 1, kWokenByTime = 2, kWokenByStop = 4, kWokenByMessage = 8 };

// Sleeps until the mouse moves, a window event or another message comes (the hooks' callbacks
// run inside), `stop` is set (may be null) or limitMs have passed. The moves waiting are taken at
// once, the first by itself and the rest in one read.
unsigned WaitUntilTold(Listener* listener, HANDLE stop, DWORD limitMs);
