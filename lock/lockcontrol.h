// Lock control: the running flag, the worker's request, the target page and the worker.
#pragma once
#include <windows.h>
#include <atomic>
#include <cstdint>

#include "../settings/settings.h"
#include "windowlist.h"

typedef std::atomic<int32_t> RunningFlag;

struct LockRequest {
    SettingsRecord* settings;
    RunningFlag* running;
    WindowEntry target;
    HWND mainWindow;
    HWND tabControl;
    HWND targetPage;
    HWND settingsPage;
    // A start from a tray window item brings its target to the front whatever the option says.
    BOOL forceForeground;
    // Set once the UI thread waits for the worker (may be null): the worker ends only then.
    HANDLE joining;
};

struct TargetPageState {
    HWND comboBox;
    HWND startButton;
    HWND stopButton;
    WindowList windows;
    RunningFlag* running;
    HANDLE workerThread;
};

typedef unsigned(__stdcall* ThreadProc)(void*);

struct ThreadOps {
    void (*join)(HANDLE worker, RunningFlag* running, DWORD limitMs);
    LRESULT (*refill)(HWND comboBox, WindowList* list, WindowListFill fill);
    uintptr_t (*begin)(void* security, unsigned stackSize, ThreadProc proc, void* argument, unsigned flags,
                       unsigned* threadId);
};

struct TargetGeometry {
    int32_t width;
    int32_t height;
    int32_t left;
    int32_t top;
};

// How long the program's end waits for a worker stuck on a target that stopped answering.
constexpr DWORD kExitJoinLimitMs = 3000;
// How long a worker whose target is gone waits for the UI thread to begin the join.
constexpr DWORD kJoinStartLimitMs = 2000;

extern RunningFlag runningFlag;
extern LockRequest lockRequest;
extern TargetPageState targetPageState;
extern ThreadOps threadOps;
// Passes made by lock workers since the start, for measuring the pass rate.
extern std::atomic<uint32_t> lockPasses;

INT_PTR CALLBACK TargetPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
void StartLock(TargetPageState* state, LockRequest* request, int32_t index, bool forceForeground = false);
void JoinWorker(HANDLE worker, RunningFlag* running, DWORD limitMs);

unsigned __stdcall LockWorker(void* argument);
void ToggleBorderless(HWND target);
void PlaceBorderless(WindowEntry target, TargetGeometry* geometry);
void PlaceFullscreen(WindowEntry target, TargetGeometry* geometry);
