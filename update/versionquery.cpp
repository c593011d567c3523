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

// The reply's status; 0 when it cannot be read.
DWORD StatusOf(HINTERNET request) {
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
        return 0;
    }
    return status;
}

QueryResult Failed(QueryOutcome outcome, DWORD detail) { return QueryResult{outcome, detail}; }

// Why a call that waits on the peer failed. Wine's WinHTTP tells a wait that runs out by the
// socket's code, Windows' by its own: both are the timeout the user is told of.
DWORD WaitError() {
    const DWORD error = GetLastError();
    return error == WSAETIMEDOUT ? ERROR_WINHTTP_TIMEOUT : error;
}

// Reads the body into text (kVersionBodyLimit bytes and a NUL). A larger body is no version; a
// read that fails, or a server that sends it so slowly that it runs past the query's deadline,
// leaves no reply.
QueryResult ReadBody(HINTERNET request, char* text, ULONGLONG deadline) {
    DWORD held = 0;
    for (;;) {
        ULONGLONG now = GetTickCount64();
        if (now >= deadline) return Failed(QueryOutcome::NoConnection, ERROR_WINHTTP_TIMEOUT);
        // No read may run past the deadline either.
        DWORD limit = static_cast<DWORD>(deadline - now < kReceiveLimitMs ? deadline - now : kReceiveLimitMs);
        WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_TIMEOUT, &limit, sizeof limit);
        DWORD available = 0;
        // A read that fails or runs out of time cuts the body short: what came is no version.
        if (!WinHttpQueryDataAvailable(request, &available)) return Failed(QueryOutcome::NoConnection, WaitError());
        if (available == 0) break;
        if (available > kVersionBodyLimit - held) return Failed(QueryOutcome::NotVersion, 0);
        DWORD read = 0;
        if (!WinHttpReadData(request, text + held, available, &read))
            return Failed(QueryOutcome::NoConnection, WaitError());
        held += read;
    }
    text[held] = '\0';
    return QueryResult{QueryOutcome::Version, 0};
}

// The steps from sending the request to the parsed body.
QueryResult Ask(HINTERNET request, char* text, ULONGLONG deadline, uint32_t numbers[3]) {
    if (!WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !WinHttpReceiveResponse(request, nullptr)) {
        return Failed(QueryOutcome::NoConnection, WaitError());
    }
    // An error page is not a version text: only a 200 reply counts.
    const DWORD status = StatusOf(request);
    if (status != HTTP_STATUS_OK) return Failed(QueryOutcome::Status, status);
    QueryResult result = ReadBody(request, text, deadline);
    if (result.outcome != QueryOutcome::Version) return result;
    if (!IsVersionText(text)) result.outcome = QueryOutcome::NotVersion;
    ParseVersionText(text, numbers);
    return result;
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

QueryResult QueryPublishedVersion(uint32_t numbers[3]) {
    const ULONGLONG deadline = GetTickCount64() + kQueryLimitMs;
    QueryResult result = {QueryOutcome::NoConnection, 0};
    HINTERNET session = WinHttpOpen(L"Example UserAgent/1.0", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                    WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    if (!session) result.detail = GetLastError();
    // The library's own limits let a server that accepts and never answers hold a query for
    // minutes; these add up to the query's deadline.
    if (session) WinHttpSetTimeouts(session, kResolveLimitMs, kConnectLimitMs, kSendLimitMs, kReceiveLimitMs);
    HINTERNET connection = session ? WinHttpConnect(session, MURETA_UPDATE_HOST, INTERNET_DEFAULT_HTTPS_PORT, 0)
                                   : nullptr;
    if (session && !connection) result.detail = GetLastError();
    HINTERNET request = connection ? WinHttpOpenRequest(connection, L"GET", L"Mureta/version", nullptr,
                                                        WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                        WINHTTP_FLAG_SECURE)
                                   : nullptr;
    if (connection && !request) result.detail = GetLastError();
    if (request) {
        // The wait for the reply's head has a limit of its own, which the one above leaves alone.
        DWORD limit = kReceiveLimitMs;
        WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &limit, sizeof limit);
    }
    requestInFlight.store(request);
    if (request) {
        char text[kVersionBodyLimit + 1];
        result = Ask(request, text, deadline, numbers);
    }
    // Child handles first; the request only when no cancel has closed it already.
    HINTERNET own = request;
    if (request && requestInFlight.compare_exchange_strong(own, nullptr)) WinHttpCloseHandle(request);
    if (connection) WinHttpCloseHandle(connection);
    if (session) WinHttpCloseHandle(session);
    return result;
}

void QueryLatestVersion(uint32_t numbers[3]) { QueryPublishedVersion(numbers); }

void CancelVersionQuery() {
    if (HINTERNET request = requestInFlight.exchange(nullptr)) WinHttpCloseHandle(request);
}
