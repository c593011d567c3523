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

// Copies the fixed part of the running program's version resource; FALSE when there is none.
BOOL ReadOwnFileVersion(VS_FIXEDFILEINFO* fixed);
BOOL ReadAppVersion();
// Asks the update host for "Mureta/version"; stores what a 200 reply's body holds, else nothing.
void QueryLatestVersion(uint32_t numbers[3]);
BOOL IsUpToDate();
void StartupUpdateCheck();
// At each paint of the main window: announces an update found at start, once.
void ShowPendingUpdate(HWND mainWindow);
void CheckForUpdates(HWND mainWindow);

INT_PTR CALLBACK UpdateDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
#endif
