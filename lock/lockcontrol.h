// Lock control: the running flag, the worker's request, the start and stop of a lock and the
// worker. The target page shows the state through ThreadOps.showRunning; nothing here knows it.
#pragma once
#include <windows.h>
#include <atomic>
#include <cstdint>

#include "../settings/settings.h"
#include "windowlist.h"
#include "winevents.h"

typedef std::atomic<int32_t> RunningFlag;

// What a lock started from the command line (a rule or the hotkey) does apart from the saved
// options: it never minimises the program or brings the target to the front, may force the two
// geometry options and may confine to the target's whole monitor. Zero: a lock as the page starts it.
struct LockOverrides {
    BOOL commandLine;
    int32_t borderless;  // -1 the saved option, else 0 or 1
    int32_t fullscreen;  // -1 the saved option, else 0 or 1
    BOOL monitor;
};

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
    LockOverrides overrides;
    // Whether the system raises window events, asked on the UI thread before the worker starts.
    BOOL windowEvents;
    // How the pass waits for the next, asked on the UI thread too (threadOps.passWait).
    PassWait passWait;
    // What wakes the lock (threadOps.lockWake); a lock that cannot hear the mouse makes passes.
    LockWake wake;
    // How often a lock woken when told looks by itself all the same; 0: kQuietLookMs.
    DWORD quietLookMs;
    // Set once the UI thread waits for the worker (may be null): the worker ends only then.
    HANDLE joining;
    // Set by the join that lets a worker in kWorkerWaiting end.
    HANDLE endAllowed;
    // Where the worker's end and the UI thread's join stand (EndPhase); the two threads meet on
    // it without a lock.
    std::atomic<int32_t> endPhase;
};

// Under Wine a thread that used the display must not end while another thread of the process
// paints, so the worker ends only while the UI thread waits in a join that handles sent messages
// only. A join may give up on a worker stuck in a call on a target that stopped answering; such
// a worker, once done, asks the page to join it again and waits for that.
enum EndPhase : int32_t {
    kNoJoin,         // the UI thread is not in a join
    kJoining,        // the UI thread waits for the worker and may still give up
    kWorkerEnding,   // the worker is ending and the join waits until it has
    kWorkerWaiting,  // the worker is done, has posted WM_WORKER_DONE and waits on endAllowed
};

// Posted to the target page by a worker whose join was given up, once it has undone its changes.
constexpr UINT WM_WORKER_DONE = WM_APP + 1;
// Posted to the main window, once per lock, by a worker whose target refused a change for access
// (a window of a program that runs as administrator): the tray icon says why.
constexpr UINT WM_TARGET_REFUSED = WM_APP + 40;
// Posted to the main window when a lock has started (wParam 1) and when its worker has been
// joined (wParam 0): a box that needs a click waits while the cursor is held elsewhere.
constexpr UINT WM_LOCK_STATE = WM_APP + 42;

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
    // True when the worker has ended and its handles are closed; false when the wait gave up.
    bool (*join)(HANDLE worker, RunningFlag* running, DWORD limitMs);
    LRESULT (*refill)(HWND comboBox, WindowList* list, WindowListFill fill);
    uintptr_t (*begin)(void* security, unsigned stackSize, ThreadProc proc, void* argument, unsigned flags,
                       unsigned* threadId);
    // How the worker asks for one kind of window event (out of context, to this thread); null
    // when refused, and then the worker's fallbacks alone must keep up.
    HWINEVENTHOOK (*hookEvent)(DWORD event, DWORD process, DWORD thread, WINEVENTPROC proc);
    // The calls that change the target. On Windows a window of a program that runs as
    // administrator refuses them to a program that does not (ERROR_ACCESS_DENIED); Wine has no
    // such refusal, so tests refuse them here.
    BOOL(WINAPI* setWindowPos)(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
    LONG_PTR(WINAPI* setWindowLongPtr)(HWND window, int index, LONG_PTR value);
    // How a second start hands its command line to the running instance; the system refuses it
    // likewise when that instance runs as administrator and this start does not.
    LRESULT(WINAPI* sendMessageTimeout)(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT flags,
                                        UINT timeoutMs, PDWORD_PTR result);
    // How a lock started by the page waits between its passes (PassWaitHere).
    PassWait (*passWait)();
    // What wakes a lock started by the page (LockWakeHere).
    LockWake (*lockWake)();
    // How a lock woken when told asks for the mouse's raw input (and gives it back); refused, the
    // lock makes passes instead.
    BOOL(WINAPI* registerRawInput)(PCRAWINPUTDEVICE devices, UINT count, UINT size);
    // How the page shows that a worker is held (its Start, Stop and drop-down); null until the
    // page is made, and then a start or stop shows nothing.
    void (*showRunning)(TargetPageState* state, bool workerHeld);
};

struct TargetGeometry {
    int32_t width;
    int32_t height;
    int32_t left;
    int32_t top;
};

// How long the program's end waits for a worker stuck on a target that stopped answering.
constexpr DWORD kExitJoinLimitMs = 3000;
// How long a stop waits before it leaves a worker stuck on a hung target to finish later: short
// enough that the program is soon answering again, long enough for an ordinary worker's end.
constexpr DWORD kStopJoinLimitMs = 1000;
// How long a worker whose target is gone waits for the UI thread to begin the join.
constexpr DWORD kJoinStartLimitMs = 2000;

extern RunningFlag runningFlag;
extern LockRequest lockRequest;
extern TargetPageState targetPageState;
extern ThreadOps threadOps;
// Passes made by lock workers since the start, for measuring the pass rate.
extern std::atomic<uint32_t> lockPasses;
// Looks of a pass that a window event started, by the kind of event, since the start: that a
// change was heard by its event and not found by a later look.
struct EventLooks {
    std::atomic<uint32_t> front;  // another window came to the front
    std::atomic<uint32_t> move;   // the target moved, was resized, minimised or restored
};
extern EventLooks lockEventLooks;
// A lock woken when told: its wakes (each return from its wait), those a mouse move started, and
// the moves taken (raw input records), since the start; and whether the running lock sleeps until
// told (1) or makes passes (0), as it found it could.
struct QuietCounts {
    std::atomic<uint32_t> wakes;
    std::atomic<uint32_t> inputWakes;
    std::atomic<uint32_t> moves;
    std::atomic<int32_t> sleeping;
};
extern QuietCounts lockQuiet;
// How often a lock woken when told looks by itself: for what no event tells (a changed style, a
// display change, a cursor placed by another program while the confinement was gone). Each look
// costs a few calls to the window server; the moves, the window in front and the target's place
// and end wake the lock as they come.
constexpr DWORD kQuietLookMs = 1000;
// The virtual key that frees the cursor while it is held (0: none); the worker reads it each pass.
extern std::atomic<uint32_t> lockFreeKey;

// The page's start: the join and the thread start go in ThreadOps, the flag is lowered and the
// request given the flag and the live options; showRunning is how the page shows the state.
void SetUpLockControl(TargetPageState* state, void (*showRunning)(TargetPageState* state, bool workerHeld));
void StartLock(TargetPageState* state, LockRequest* request, int32_t index, bool forceForeground = false,
               const LockOverrides* overrides = nullptr);
// Lowers the flag and joins the worker, waiting up to limitMs; a worker stuck on a hung target is
// left to ask for the join again (WM_WORKER_DONE).
void StopLock(TargetPageState* state, DWORD limitMs);
// The page's end: waits for a held worker up to kExitJoinLimitMs, unless a stop is still waiting.
void JoinAtExit(TargetPageState* state);
bool JoinWorker(HANDLE worker, RunningFlag* running, DWORD limitMs);
HWINEVENTHOOK HookWindowEvent(DWORD event, DWORD process, DWORD thread, WINEVENTPROC proc);

unsigned __stdcall LockWorker(void* argument);
// Each is false when the target refused the change for access, and then changed nothing; any
// other failure (a window that is gone) counts as done, as the pass finds that out.
bool ToggleBorderless(HWND target);
bool PlaceBorderless(WindowEntry target, TargetGeometry* geometry);
bool PlaceFullscreen(WindowEntry target, TargetGeometry* geometry);

// The parts of a pass that the command line adds (lock/lockarea.cpp).
// A geometry option of this run: the forced value of a command-line lock, else the saved one.
bool ChosenOption(const LockOverrides& overrides, int32_t forced, int32_t saved);
// The whole monitor that holds most of the target, in screen coordinates; false when there is none.
bool MeasureMonitor(HWND target, RECT* rect);
// True while the free key is held: the cursor is let go once and the pass confines nothing.
// *freed remembers that it was let go; a pass after the key came up confines again.
bool FreeKeyHeld(bool* freed);
