#include <windows.h>
#include <winhttp.h>

#include <atomic>

#include "endpoint.h"
#include "update.h"

AppVersion appVersion;

namespace {

// The request of the query under way, so that an exit can cancel it from the UI thread; whoever
// takes it out of here closes it.
std::atomic<HINTERNET> requestInFlight{nullptr};

// An error page is not a version text: only a 200 reply counts.
bool StatusIsOk(HINTERNET request) {
    DWORD status = 0;
    DWORD size = sizeof status;
    return WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                               WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX) &&
           status == HTTP_STATUS_OK;
}

// Reads the body into text (kVersionBodyLimit bytes and a NUL); false when it is larger or when
// a server that sends it slowly runs past the query's deadline.
bool ReadBody(HINTERNET request, char* text, ULONGLONG deadline) {
    DWORD held = 0;
    for (;;) {
        ULONGLONG now = GetTickCount64();
        if (now >= deadline) return false;
        // No read may run past the deadline either.
        DWORD limit = static_cast<DWORD>(deadline - now < kReceiveLimitMs ? deadline - now : kReceiveLimitMs);
        WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_TIMEOUT, &limit, sizeof limit);
        DWORD available = 0;
        // A read that fails or runs out of time cuts the body short: what came is no version.
        if (!WinHttpQueryDataAvailable(request, &available)) return false;
        if (available == 0) break;
        if (available > kVersionBodyLimit - held) return false;
        DWORD read = 0;
        if (!WinHttpReadData(request, text + held, available, &read)) return false;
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
    const ULONGLONG deadline = GetTickCount64() + kQueryLimitMs;
    HINTERNET session = WinHttpOpen(L"Example UserAgent/1.0", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                    WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    // The library's own limits let a server that accepts and never answers hold a query for
    // minutes; these add up to the query's deadline.
    if (session) WinHttpSetTimeouts(session, kResolveLimitMs, kConnectLimitMs, kSendLimitMs, kReceiveLimitMs);
    HINTERNET connection = session ? WinHttpConnect(session, MURETA_UPDATE_HOST, INTERNET_DEFAULT_HTTPS_PORT, 0)
                                   : nullptr;
    HINTERNET request = connection ? WinHttpOpenRequest(connection, L"GET", L"Mureta/version", nullptr,
                                                        WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                        WINHTTP_FLAG_SECURE)
                                   : nullptr;
    if (request) {
        // The wait for the reply's head has a limit of its own, which the one above leaves alone.
        DWORD limit = kReceiveLimitMs;
        WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &limit, sizeof limit);
    }
    requestInFlight.store(request);
    if (request &&
        WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) &&
        WinHttpReceiveResponse(request, nullptr) && StatusIsOk(request) && ReadBody(request, text, deadline)) {
        ParseVersionText(text, numbers);
    }
    // Child handles first; the request only when no cancel has closed it already.
    HINTERNET own = request;
    if (request && requestInFlight.compare_exchange_strong(own, nullptr)) WinHttpCloseHandle(request);
    if (connection) WinHttpCloseHandle(connection);
    if (session) WinHttpCloseHandle(session);
}

void CancelVersionQuery() {
    if (HINTERNET request = requestInFlight.exchange(nullptr)) WinHttpCloseHandle(request);
}
