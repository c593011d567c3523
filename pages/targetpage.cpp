#include "targetpage.h"

#include "../lock/lockcontrol.h"
#include "../res/resource.h"
#include "../res/uitext.h"

namespace {

// Running and Ending look the same: the worker is held, so only Stop can be used.
void ShowRunning(TargetPageState* state, bool workerHeld) {
    EnableWindow(state->startButton, !workerHeld);
    EnableWindow(state->stopButton, workerHeld);
    EnableWindow(state->comboBox, !workerHeld);
}

}  // namespace

INT_PTR CALLBACK TargetPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    TargetPageState* state = &targetPageState;
    switch (message) {
    case WM_INITDIALOG:
        SetUpLockControl(state, ShowRunning);
        state->comboBox = GetDlgItem(page, IDC_TARGET_COMBO);
        state->stopButton = GetDlgItem(page, IDC_STOP);
        state->startButton = GetDlgItem(page, IDC_START);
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
            StopLock(state, kStopJoinLimitMs);
            break;
        }
        return 0;
    case WM_WORKER_DONE:
        // A stop gave up on this worker earlier; it is done now and waits for the join.
        if (state->workerThread) StopLock(state, kStopJoinLimitMs);
        return 0;
    case WM_DESTROY:
        // The program is ending: wait for the worker to restore the target, but not forever.
        JoinAtExit(state);
        return 0;
    }
    return DefWindowProcW(page, message, wParam, lParam);
}

void ShowWayOut(const std::wstring& hotkey) {
    HWND page = lockRequest.targetPage;
    if (!page || !IsWindow(page)) return;
    const std::wstring text = hotkey.empty() ? UiText(IDS_WAY_OUT) : UiText(IDS_WAY_OUT_HOTKEY, {hotkey});
    SetDlgItemTextW(page, IDC_TARGET_WAY_OUT, text.c_str());
}
