#include "lockcontrol.h"

#include <process.h>

RunningFlag runningFlag;
LockRequest lockRequest;
TargetPageState targetPageState;
// The worker also runs without the page (in the tests), so its hooks and its way of waiting are
// there from the start, as is the hand-off's, which runs before any window exists.
ThreadOps threadOps = {nullptr,      nullptr,           nullptr,      HookWindowEvent, SetWindowPos,
                       SetWindowLongPtrW, SendMessageTimeoutW, PassWaitHere, LockWakeHere, RegisterRawInputDevices,
                       nullptr};

namespace {

// A stop that arrives while an earlier stop is still waiting (a message sent from another
// thread during the wait) must not join the same worker twice.
bool joinInProgress;

// The page shows it, once it is there; without a page nothing shows.
void ShowRunning(TargetPageState* state, bool workerHeld) {
    if (threadOps.showRunning) threadOps.showRunning(state, workerHeld);
}

// The worker may be inside a call that the UI thread has to carry out (showing the main window,
// or any call when the target is the main window): keep handling sent messages, but nothing
// posted, so no input reaches the pages while this waits. True when the worker has ended.
bool WaitHandlingSentMessages(HANDLE worker, DWORD limitMs) {
    DWORD start = GetTickCount();
    for (;;) {
        DWORD waited = GetTickCount() - start;
        DWORD left = limitMs == INFINITE ? INFINITE : (waited >= limitMs ? 0 : limitMs - waited);
        DWORD result = MsgWaitForMultipleObjectsEx(1, &worker, left, QS_SENDMESSAGE, 0);
        if (result != WAIT_OBJECT_0 + 1) return result == WAIT_OBJECT_0;
        MSG message;
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}

void CloseIfOpen(HANDLE* handle) {
    if (*handle) CloseHandle(*handle);
    *handle = nullptr;
}

}  // namespace

void SetUpLockControl(TargetPageState* state, void (*showRunning)(TargetPageState* state, bool workerHeld)) {
    threadOps.join = JoinWorker;
    runningFlag.store(0);
    state->workerThread = nullptr;
    threadOps.refill = FillWindowCombo;
    threadOps.begin = _beginthreadex;
    threadOps.showRunning = showRunning;
    state->running = &runningFlag;
    lockRequest.running = &runningFlag;
    lockRequest.settings = &liveSettings;
}

void StopLock(TargetPageState* state, DWORD limitMs) {
    state->running->store(0);
    ShowRunning(state, false);
    if (joinInProgress) return;
    joinInProgress = true;
    if (threadOps.join(state->workerThread, state->running, limitMs)) state->workerThread = nullptr;
    // Ending: the worker is stuck on its target; it asks for the join again once it is done.
    else ShowRunning(state, true);
    joinInProgress = false;
}

void JoinAtExit(TargetPageState* state) {
    // A worker still stuck after the wait is left to the process's end, with the handles it
    // holds. A page whose controls could not all be made is destroyed before its WM_INITDIALOG,
    // with no worker and no join hook yet.
    if (!joinInProgress && state->workerThread && threadOps.join(state->workerThread, &runningFlag, kExitJoinLimitMs))
        state->workerThread = nullptr;
}

bool JoinWorker(HANDLE worker, RunningFlag* running, DWORD limitMs) {
    if (!worker) return true;
    LockRequest* request = &lockRequest;
    running->store(0);
    // A worker that is done and waits for a join may end now; from here this waits for its end.
    if (request->endPhase.exchange(kJoining) == kWorkerWaiting) {
        request->endPhase.store(kWorkerEnding);
        SetEvent(request->endAllowed);
    }
    if (request->joining) SetEvent(request->joining);
    bool ended = WaitHandlingSentMessages(worker, limitMs);
    int32_t phase = kJoining;
    if (!ended && !request->endPhase.compare_exchange_strong(phase, kNoJoin)) {
        // The worker has begun to end while this still waited: its end must come inside the wait.
        ended = WaitHandlingSentMessages(worker, INFINITE);
    }
    if (!ended) {
        // Stuck in a call on a target that stopped answering: at least free the cursor. The
        // worker may still use its events, so they stay open until it has ended.
        ClipCursor(nullptr);
        return false;
    }
    CloseHandle(worker);
    CloseIfOpen(&request->joining);
    CloseIfOpen(&request->endAllowed);
    if (request->mainWindow) PostMessageW(request->mainWindow, WM_LOCK_STATE, 0, 0);
    return true;
}

void StartLock(TargetPageState* state, LockRequest* request, int32_t index, bool forceForeground,
               const LockOverrides* overrides) {
    if (index < 0 || index >= state->windows.count || state->workerThread) return;
    // The list never offers such a window, but an entry may have come another way.
    if (IsOwnProcessWindow(state->windows.entries[index].window)) return;
    state->running->store(1);
    request->target = state->windows.entries[index];
    request->forceForeground = forceForeground;
    request->overrides = overrides ? *overrides : LockOverrides{};
    request->windowEvents = WindowEventsCome() ? TRUE : FALSE;
    request->passWait = threadOps.passWait();
    request->wake = threadOps.lockWake();
    request->quietLookMs = 0;
    request->joining = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    request->endAllowed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    request->endPhase.store(kNoJoin);
    state->workerThread =
        reinterpret_cast<HANDLE>(threadOps.begin(nullptr, 0, LockWorker, request, 0, nullptr));
    if (!state->workerThread) {
        // Nothing runs, so the page must not claim that something does.
        state->running->store(0);
        CloseIfOpen(&request->joining);
        CloseIfOpen(&request->endAllowed);
        return;
    }
    ShowRunning(state, true);
    if (request->mainWindow) PostMessageW(request->mainWindow, WM_LOCK_STATE, 1, 0);
}
