// Window events from the system (out-of-context WinEvents): whether they come to this program,
// asked once. Windows raises them, and so does Wine from version 10; Wine 8 raises none, not
// even for a program's own windows, so without them the watch and the pass poll.
#pragma once
#include <windows.h>

// How long the probe waits for its event: it comes within 2 ms where it comes at all.
constexpr DWORD kWindowEventProbeMs = 100;

// Under Wine, starts the probe on a thread of its own: it moves a message-only window of its own
// and waits for the event that says so. The calling thread goes on; its messages are not handled
// inside the probe's wait. Elsewhere (Windows) there is nothing to find out.
void StartWindowEventProbe();
// The answer. The first call starts the probe if nobody did and waits for it; later calls cost
// nothing.
bool WindowEventsCome();
