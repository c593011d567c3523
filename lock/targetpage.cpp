#include <process.h>

#include "../res/resource.h"
#include "lockcontrol.h"

RunningFlag runningFlag;
LockRequest lockRequest;
TargetPageState targetPageState;
ThreadOps threadOps;

namespace {

// A stop that arrives while an earlier stop is still waiting (a message sent from another
// thread during the wait) must not join the same worker twice.
bool joinInProgress;

void ShowRunning(TargetPageState* state, bool running) {
    EnableWindow(state->startButton, !running);
    EnableWindow(state->stopButton, running);
    EnableWindow(state->comboBox, !running);
}

void StopLock(TargetPageState* state, DWORD limitMs) {
    state->running->store(0);
    ShowRunning(state, false);
    if (joinInProgress) return;
    joinInProgress = true;
    threadOps.join(state->workerThread, state->running, limitMs);
    state->workerThread = nullptr;
    joinInProgress = false;
}

}  // namespace

void JoinWorker(HANDLE worker, RunningFlag* running, DWORD limitMs) {
    if (!worker) return;
    running->store(0);
    if (lockRequest.joining) SetEvent(lockRequest.joining);
    // The worker may be inside a call that the UI thread has to carry out (showing the main
    // window, or any call when the target is the main window): keep handling sent messages,
    // but nothing posted, so no input reaches the pages while this waits.
    DWORD start = GetTickCount();
    for (;;) {
        DWORD waited = GetTickCount() - start;
        DWORD left = limitMs == INFINITE ? INFINITE : (waited >= limitMs ? 0 : limitMs - waited);
        DWORD result = MsgWaitForMultipleObjectsEx(1, &worker, left, QS_SENDMESSAGE, 0);
        if (result == WAIT_OBJECT_0 + 1) {
            MSG message;
            PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
            continue;
        }
        if (result != WAIT_OBJECT_0) {
            // Gave up on a worker stuck in a call on its target: at least free the cursor.
            ClipCursor(nullptr);
        }
        break;
    }
    CloseHandle(worker);
    if (lockRequest.joining) {
        CloseHandle(lockRequest.joining);
        lockRequest.joining = nullptr;
    }
}

void StartLock(TargetPageState* state, LockRequest* request, int32_t index, bool forceForeground) {
    if (index < 0 || index >= state->windows.count || state->workerThread) return;
    state->running->store(1);
    request->target = state->windows.entries[index];
    request->forceForeground = forceForeground;
    request->joining = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    state->workerThread =
        reinterpret_cast<HANDLE>(threadOps.begin(nullptr, 0, LockWorker, request, 0, nullptr));
    if (!state->workerThread) {
        // Nothing runs, so the page must not claim that something does.
        state->running->store(0);
        CloseHandle(request->joining);
        request->joining = nullptr;
        return;
    }
    ShowRunning(state, true);
}

INT_PTR CALLBACK TargetPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    TargetPageState* state = &targetPageState;
    switch (message) {
    case WM_INITDIALOG:
        threadOps.join = JoinWorker;
        runningFlag.store(0);
        state->workerThread = nullptr;
        threadOps.refill = FillWindowCombo;
        threadOps.begin = _beginthreadex;
        state->running = &runningFlag;
        state->comboBox = GetDlgItem(page, IDC_TARGET_COMBO);
        state->stopButton = GetDlgItem(page, IDC_STOP);
        state->startButton = GetDlgItem(page, IDC_START);
        lockRequest.running = &runningFlag;
        lockRequest.settings = &liveSettings;
        threadOps.refill(state->comboBox, &state->windows, FillWindowList);
        lockRequest.mainWindow = GetParent(GetParent(GetParent(page)));
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDC_TARGET_COMBO:
            if (HIWORD(wParam) == CBN_DROPDOWN) threadOps.refill(state->comboBox, &state->windows, FillWindowList);
            break;
        case IDC_START:
            StartLock(state, &lockRequest,
                      static_cast<int32_t>(SendMessageW(state->comboBox, CB_GETCURSEL, 0, 0)));
            break;
        case IDC_STOP:
            StopLock(state, INFINITE);
            break;
        }
        return 0;
    case WM_DESTROY:
        // The program is ending: wait for the worker to restore the target, but not forever.
        if (!joinInProgress) {
            threadOps.join(state->workerThread, &runningFlag, kExitJoinLimitMs);
            state->workerThread = nullptr;
        }
        return 0;
    }
    return DefWindowProcW(page, message, wParam, lParam);
}
