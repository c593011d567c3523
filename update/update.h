// The update check: the program's own version, the query of the published one, the comparison
// and the update-available dialog.
#pragma once
#include <cstdint>

// The rules for the version text and the comparison use the C++ library alone, so that they also
// build natively (a fuzzer drives them there).

// The numbers of a version text: decimal numbers separated by full stops. Splits the text in
// place (strtok) and stores at most three numbers (atoi) into numbers[0..2]; the ones for which
// no field exists keep their value. Empty fields are skipped, not counted.
void ParseVersionText(char* text, uint32_t numbers[3]);

// True when published (major, minor, build) is a later version than own, in that order.
bool IsNewerVersion(const uint32_t own[3], const uint32_t published[3]);

// True when the text is a version as the endpoint must publish it: one to three decimal numbers
// separated by full stops (empty fields skipped, white space around the whole, anything after a
// third number ignored). The parse reads any text; this says whether the reply was one.
bool IsVersionText(const char* text);

#ifdef _WIN32
#include <windows.h>

// The program's own file version; the fourth part is not kept.
struct AppVersion {
    uint32_t major;
    uint32_t minor;
    uint32_t build;
};

extern AppVersion appVersion;

// The largest reply body taken as a version text; a larger one is a failed query.
constexpr DWORD kVersionBodyLimit = 4096;

// Bounds of one query, each step's and the whole's: a host that accepts and never answers ends
// it quietly within kQueryLimitMs (and a slow reply is cut off there).
constexpr DWORD kResolveLimitMs = 3000;
constexpr DWORD kConnectLimitMs = 4000;
constexpr DWORD kSendLimitMs = 4000;
constexpr DWORD kReceiveLimitMs = 4000;
constexpr DWORD kQueryLimitMs = 15000;

// Posted by a check's thread to the window that started it: wParam packs whether a newer version
// is published (bit 0), the query's outcome (bits 1 to 7) and its detail (bits 32 to 63); lParam
// is the check's number.
constexpr UINT WM_UPDATE_CHECKED = WM_APP + 20;

// Copies the fixed part of the running program's version resource; FALSE when there is none.
BOOL ReadOwnFileVersion(VS_FIXEDFILEINFO* fixed);
BOOL ReadAppVersion();
// What came of one query, for the manual check to tell the user.
enum class QueryOutcome : uint8_t {
    Version,       // a 200 reply whose body is a version text
    NoConnection,  // no reply at all (detail: the system's error code)
    Status,        // a reply with another status (detail: that status)
    NotVersion,    // a 200 reply whose body is no version text (or too large)
};

struct QueryResult {
    QueryOutcome outcome;
    DWORD detail;
};

// Asks the update host for "Mureta/version"; stores what a 200 reply's body holds, else nothing.
// Blocks for at most about kQueryLimitMs: the checks run it on a thread of their own.
QueryResult QueryPublishedVersion(uint32_t numbers[3]);
void QueryLatestVersion(uint32_t numbers[3]);
// Ends a query under way on another thread (its calls then fail).
void CancelVersionQuery();
BOOL IsUpToDate();
// The same, with what came of the query.
BOOL IsUpToDate(QueryResult* result);

// The checks run one at a time, off the UI thread, and report to mainWindow with
// WM_UPDATE_CHECKED, which it hands to TakeUpdateResult. instance holds the dialog template.
void StartupUpdateCheck(HWND mainWindow, HINSTANCE instance);
// At each paint of the main window: announces an update found at start, once.
void ShowPendingUpdate(HWND mainWindow);
// A check that shows the dialog when it finds an update, and otherwise a box that says the
// program is current or why the check failed; joins the one under way, if any. The check that
// announces an update found at start shows only the dialog.
void CheckForUpdates(HWND mainWindow);
void TakeUpdateResult(HWND mainWindow, WPARAM packed, LPARAM sequence);
// The main window is going: a check under way is cancelled and its result dropped.
void AbandonUpdateCheck();

INT_PTR CALLBACK UpdateDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
#endif
