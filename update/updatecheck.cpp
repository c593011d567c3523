#include <windows.h>
#include <winhttp.h>

#include "../app/app.h"
#include "../res/resource.h"
#include "../settings/settings.h"
#include "endpoint.h"
#include "update.h"

AppVersion appVersion;

namespace {

int32_t updatePending;

// An error page is not a version text: only a 200 reply counts.
bool StatusIsOk(HINTERNET request) {
    DWORD status = 0;
    DWORD size = sizeof status;
    return WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                               WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX) &&
           status == HTTP_STATUS_OK;
}

// Reads the body into text (kVersionBodyLimit bytes and a NUL); false when it is larger.
bool ReadBody(HINTERNET request, char* text) {
    DWORD held = 0;
    for (;;) {
        DWORD available = 0;
        if (!WinHttpQueryDataAvailable(request, &available) || available == 0) break;
        if (available > kVersionBodyLimit - held) return false;
        DWORD read = 0;
        if (!WinHttpReadData(request, text + held, available, &read)) read = 0;
        held += read;
    }
    text[held] = '\0';
    return true;
}

}  // namespace

BOOL ReadOwnFileVersion(VS_FIXEDFILEINFO* fixed) {
    wchar_t path[MAX_PATH];
    if (!GetModuleFileNameW(nullptr, path, MAX_PATH)) return FALSE;
    DWORD size = GetFileVersionInfoSizeW(path, nullptr);
    if (size == 0) return FALSE;
    // The block is as large as the system says it is, whatever the resource holds.
    void* block = HeapAlloc(GetProcessHeap(), 0, size);
    if (!block) return FALSE;
    VS_FIXEDFILEINFO* found = nullptr;
    UINT length = 0;
    BOOL ok = GetFileVersionInfoW(path, 0, size, block) &&
              VerQueryValueW(block, L"\\", reinterpret_cast<void**>(&found), &length) && found;
    if (ok) *fixed = *found;
    HeapFree(GetProcessHeap(), 0, block);
    return ok;
}

BOOL ReadAppVersion() {
    VS_FIXEDFILEINFO fixed;
    if (!ReadOwnFileVersion(&fixed)) return FALSE;
    appVersion.major = HIWORD(fixed.dwFileVersionMS);
    appVersion.minor = LOWORD(fixed.dwFileVersionMS);
    appVersion.build = HIWORD(fixed.dwFileVersionLS);
    return TRUE;
}

void QueryLatestVersion(uint32_t numbers[3]) {
    char text[kVersionBodyLimit + 1];
    HINTERNET session = WinHttpOpen(L"Example UserAgent/1.0", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                    WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    HINTERNET connection = session ? WinHttpConnect(session, MURETA_UPDATE_HOST, INTERNET_DEFAULT_HTTPS_PORT, 0)
                                   : nullptr;
    HINTERNET request = connection ? WinHttpOpenRequest(connection, L"GET", L"Mureta/version", nullptr,
                                                        WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                        WINHTTP_FLAG_SECURE)
                                   : nullptr;
    if (request &&
        WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) &&
        WinHttpReceiveResponse(request, nullptr) && StatusIsOk(request) && ReadBody(request, text)) {
        ParseVersionText(text, numbers);
    }
    // Child handles first.
    if (request) WinHttpCloseHandle(request);
    if (connection) WinHttpCloseHandle(connection);
    if (session) WinHttpCloseHandle(session);
}

BOOL IsUpToDate() {
    uint32_t published[3] = {0, 0, 0};
    QueryLatestVersion(published);
    const uint32_t own[3] = {appVersion.major, appVersion.minor, appVersion.build};
    return !IsNewerVersion(own, published);
}

void StartupUpdateCheck() {
    if (!liveSettings.checkUpdates) return;
    ReadAppVersion();
    updatePending = !IsUpToDate();
}

void ShowPendingUpdate(HWND mainWindow) {
    if (!updatePending) return;
    updatePending = 0;
    SendMessageW(mainWindow, WM_COMMAND, IDM_CHECK_UPDATES, 0);
}

void CheckForUpdates(HWND mainWindow) {
    if (appVersion.major == 0) ReadAppVersion();
    if (!IsUpToDate()) {
        DialogBoxParamW(appInstance, MAKEINTRESOURCEW(IDD_UPDATE), mainWindow, UpdateDialogProc, 0);
    }
}
