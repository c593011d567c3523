#include <windows.h>
#include <process.h>
#include <winhttp.h>

#include <string>

#include "../res/resource.h"
#include "../settings/settings.h"
#include "endpoint.h"
#include "update.h"

namespace {

// The one check that may run at a time. The query runs on a thread of its own, so that a host
// that never answers holds up nothing; the UI thread starts it and takes its result.
struct UpdateCheckState {
    HINSTANCE instance;  // holds the dialog template
    HANDLE thread;       // the running check, null when none runs
    UINT sequence;       // the running check's number: a result of an abandoned one is dropped
    bool offer;          // show the dialog when the running check finds an update
    bool report;         // otherwise say what came of it
};

UpdateCheckState check;
int32_t updatePending;
// Set while the paint announces an update found at start: that check stays as silent as the
// start's own.
bool announcing;

struct CheckJob {
    HWND owner;
    UINT sequence;
};

unsigned __stdcall CheckThreadProc(void* argument) {
    CheckJob job = *static_cast<CheckJob*>(argument);
    HeapFree(GetProcessHeap(), 0, argument);
    QueryResult result = {};
    const uint64_t newer = IsUpToDate(&result) ? 0 : 1;
    const WPARAM packed = static_cast<WPARAM>(newer | (static_cast<uint64_t>(result.outcome) << 1) |
                                              (static_cast<uint64_t>(result.detail) << 32));
    // Fails harmlessly when the window is gone.
    PostMessageW(job.owner, WM_UPDATE_CHECKED, packed, static_cast<LPARAM>(job.sequence));
    return 0;
}

// A check asked for while one runs starts no second query; it only makes the running one offer.
void StartCheck(HWND owner, bool offer, bool report) {
    check.offer = check.offer || offer;
    check.report = check.report || report;
    if (check.thread) return;
    CheckJob* job = static_cast<CheckJob*>(HeapAlloc(GetProcessHeap(), 0, sizeof(CheckJob)));
    if (!job) return;
    job->owner = owner;
    job->sequence = ++check.sequence;
    check.thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, CheckThreadProc, job, 0, nullptr));
    if (!check.thread) {
        HeapFree(GetProcessHeap(), 0, job);
        check.offer = false;
        check.report = false;
    }
}

std::wstring LoadText(UINT id) {
    wchar_t text[256] = {};
    LoadStringW(check.instance, id, text, 256);
    return text;
}

// Why the query got no version, in the user's words.
std::wstring ReasonText(QueryOutcome outcome, DWORD detail) {
    wchar_t text[512] = {};
    switch (outcome) {
    case QueryOutcome::Status:
        wsprintfW(text, LoadText(IDS_UPDATE_STATUS).c_str(), static_cast<unsigned>(detail));
        break;
    case QueryOutcome::NotVersion: return LoadText(IDS_UPDATE_NOT_VERSION);
    case QueryOutcome::NoConnection:
    case QueryOutcome::Version: {
        UINT id = IDS_UPDATE_NO_CONNECTION;
        if (detail == ERROR_WINHTTP_NAME_NOT_RESOLVED) id = IDS_UPDATE_NOT_FOUND;
        if (detail == ERROR_WINHTTP_TIMEOUT) id = IDS_UPDATE_TIMEOUT;
        // Wine reports a failed handshake, an untrusted certificate among others, as a channel error.
        if (detail == ERROR_WINHTTP_SECURE_FAILURE || detail == ERROR_WINHTTP_SECURE_CHANNEL_ERROR ||
            detail == ERROR_WINHTTP_SECURE_INVALID_CA ||
            detail == ERROR_WINHTTP_SECURE_CERT_CN_INVALID || detail == ERROR_WINHTTP_SECURE_CERT_DATE_INVALID) {
            id = IDS_UPDATE_CERTIFICATE;
        }
        wsprintfW(text, LoadText(id).c_str(), MURETA_UPDATE_HOST, static_cast<unsigned>(detail));
        break;
    }
    }
    return text;
}

// The manual check's answer when there is nothing to offer.
void ReportOutcome(HWND mainWindow, QueryOutcome outcome, DWORD detail) {
    wchar_t text[768] = {};
    UINT icon = MB_ICONINFORMATION;
    if (outcome == QueryOutcome::Version) {
        wsprintfW(text, LoadText(IDS_UPDATE_CURRENT).c_str(), static_cast<unsigned>(appVersion.major),
                  static_cast<unsigned>(appVersion.minor), static_cast<unsigned>(appVersion.build));
    } else {
        wsprintfW(text, LoadText(IDS_UPDATE_FAILED).c_str(), ReasonText(outcome, detail).c_str());
        icon = MB_ICONWARNING;
    }
    MessageBoxW(mainWindow, text, LoadText(IDS_APP_TITLE).c_str(), MB_OK | icon);
}

}  // namespace

BOOL IsUpToDate() {
    QueryResult ignored = {};
    return IsUpToDate(&ignored);
}

BOOL IsUpToDate(QueryResult* result) {
    uint32_t published[3] = {0, 0, 0};
    *result = QueryPublishedVersion(published);
    const uint32_t own[3] = {appVersion.major, appVersion.minor, appVersion.build};
    return !IsNewerVersion(own, published);
}

void StartupUpdateCheck(HWND mainWindow, HINSTANCE instance) {
    check.instance = instance;
    if (!liveSettings.checkUpdates) return;
    ReadAppVersion();
    StartCheck(mainWindow, false, false);
}

void ShowPendingUpdate(HWND mainWindow) {
    if (!updatePending) return;
    updatePending = 0;
    announcing = true;
    SendMessageW(mainWindow, WM_COMMAND, IDM_CHECK_UPDATES, 0);
    announcing = false;
}

void CheckForUpdates(HWND mainWindow) {
    if (appVersion.major == 0) ReadAppVersion();
    StartCheck(mainWindow, true, !announcing);
}

void TakeUpdateResult(HWND mainWindow, WPARAM packed, LPARAM sequence) {
    if (!check.thread || static_cast<UINT>(sequence) != check.sequence) return;
    CloseHandle(check.thread);
    check.thread = nullptr;
    const bool offer = check.offer;
    const bool report = check.report;
    check.offer = false;
    check.report = false;
    const uint64_t bits = packed;
    const bool newer = (bits & 1) != 0;
    if (!newer) {
        if (report) {
            ReportOutcome(mainWindow, static_cast<QueryOutcome>((bits >> 1) & 0x7F), static_cast<DWORD>(bits >> 32));
        }
        return;
    }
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
    check.report = false;
}
