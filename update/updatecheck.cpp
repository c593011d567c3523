#include <windows.h>
#include <process.h>

#include "../res/resource.h"
#include "../settings/settings.h"
#include "update.h"

namespace {

// The one check that may run at a time. The query runs on a thread of its own, so that a host
// that never answers holds up nothing; the UI thread starts it and takes its result.
struct UpdateCheckState {
    HINSTANCE instance;  // holds the dialog template
    HANDLE thread;       // the running check, null when none runs
    UINT sequence;       // the running check's number: a result of an abandoned one is dropped
    bool offer;          // show the dialog when the running check finds an update
};

UpdateCheckState check;
int32_t updatePending;

struct CheckJob {
    HWND owner;
    UINT sequence;
};

unsigned __stdcall CheckThreadProc(void* argument) {
    CheckJob job = *static_cast<CheckJob*>(argument);
    HeapFree(GetProcessHeap(), 0, argument);
    BOOL newer = !IsUpToDate();
    // Fails harmlessly when the window is gone.
    PostMessageW(job.owner, WM_UPDATE_CHECKED, static_cast<WPARAM>(newer), static_cast<LPARAM>(job.sequence));
    return 0;
}

// A check asked for while one runs starts no second query; it only makes the running one offer.
void StartCheck(HWND owner, bool offer) {
    check.offer = check.offer || offer;
    if (check.thread) return;
    CheckJob* job = static_cast<CheckJob*>(HeapAlloc(GetProcessHeap(), 0, sizeof(CheckJob)));
    if (!job) return;
    job->owner = owner;
    job->sequence = ++check.sequence;
    check.thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, CheckThreadProc, job, 0, nullptr));
    if (!check.thread) {
        HeapFree(GetProcessHeap(), 0, job);
        check.offer = false;
    }
}

}  // namespace

BOOL IsUpToDate() {
    uint32_t published[3] = {0, 0, 0};
    QueryLatestVersion(published);
    const uint32_t own[3] = {appVersion.major, appVersion.minor, appVersion.build};
    return !IsNewerVersion(own, published);
}

void StartupUpdateCheck(HWND mainWindow, HINSTANCE instance) {
    check.instance = instance;
    if (!liveSettings.checkUpdates) return;
    ReadAppVersion();
    StartCheck(mainWindow, false);
}

void ShowPendingUpdate(HWND mainWindow) {
    if (!updatePending) return;
    updatePending = 0;
    SendMessageW(mainWindow, WM_COMMAND, IDM_CHECK_UPDATES, 0);
}

void CheckForUpdates(HWND mainWindow) {
    if (appVersion.major == 0) ReadAppVersion();
    StartCheck(mainWindow, true);
}

void TakeUpdateResult(HWND mainWindow, WPARAM newer, LPARAM sequence) {
    if (!check.thread || static_cast<UINT>(sequence) != check.sequence) return;
    CloseHandle(check.thread);
    check.thread = nullptr;
    bool offer = check.offer;
    check.offer = false;
    if (!newer) return;
    if (offer) {
        DialogBoxParamW(check.instance, MAKEINTRESOURCEW(IDD_UPDATE), mainWindow, UpdateDialogProc, 0);
        return;
    }
    // Found at start: announced at the next paint, which a hidden window gets once it is shown.
    updatePending = 1;
    InvalidateRect(mainWindow, nullptr, FALSE);
}

void AbandonUpdateCheck() {
    if (!check.thread) return;
    // Its result, should it still come, no longer matches; the cancel ends a query under way.
    ++check.sequence;
    CancelVersionQuery();
    CloseHandle(check.thread);
    check.thread = nullptr;
    check.offer = false;
}
