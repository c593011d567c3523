// Window events from the system (out-of-context WinEvents): whether they come to this program,
// asked once. Windows raises them, and so does Wine from version 10; Wine 8 raises none, not
// even for a program's own windows, so without them the watch and the pass poll.
#pragma once
#include <windows.h>

// How long the probe waits for its event: it comes within 2 ms where it comes at all.
constexpr DWORD kWindowEventProbeMs = 100;

// Moves a hidden window of its own and waits for the event that says so. The first call probes,
// on the calling thread, handling only sent messages meanwhile; later calls give its answer.
bool WindowEventsCome();
