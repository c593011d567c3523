#include "settings.h"

#include <shlobj.h>
#include <shlwapi.h>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <io.h>

#include "../res/resource.h"

SettingsRecord liveSettings;

namespace {

// Copies the folder into a MAX_PATH buffer and appends; false when it does not fit.
bool BuildPath(wchar_t (&path)[MAX_PATH], const wchar_t* folder, const wchar_t* tail) {
    if (!folder || std::wcslen(folder) >= MAX_PATH) return false;
    std::wcscpy(path, folder);
    return PathAppendW(path, tail) != FALSE;
}

// The roaming folder, copied out of the shell's allocation; false when unavailable.
bool RoamingFolder(wchar_t (&folder)[MAX_PATH]) {
    PWSTR shellPath = nullptr;
    bool ok = SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &shellPath)) && shellPath &&
              std::wcslen(shellPath) < MAX_PATH;
    if (ok) std::wcscpy(folder, shellPath);
    CoTaskMemFree(shellPath);
    return ok;
}

}  // namespace

void LoadSettingsFrom(SettingsRecord* record, HMODULE strings, const wchar_t* roamingFolder) {
    wchar_t versionText[4] = {};
    if (LoadStringW(strings, IDS_SETTINGS_VERSION, versionText, 4) == 0) {
        SetDefaultSettings(record, nullptr);
        return;
    }
    wchar_t path[MAX_PATH];
    if (BuildPath(path, roamingFolder, L"Mureta\\settings.TORVA")) {
        if (FILE* file = _wfopen(path, L"rb")) {
            // A short file fills only the leading bytes; the checks below reject what is not whole.
            (void)std::fread(record, sizeof *record, 1, file);
            (void)std::fclose(file);
            _fcloseall();
            if (IsCurrentRecord(record, versionText)) return;
        }
    }
    SetDefaultSettings(record, versionText);
}

void SaveSettingsTo(const SettingsRecord* record, const wchar_t* roamingFolder) {
    SettingsRecord snapshot = *record;
    wchar_t path[MAX_PATH];
    if (!BuildPath(path, roamingFolder, L"Mureta")) return;
    CreateDirectoryW(path, nullptr);
    wchar_t temp[MAX_PATH];
    std::wcscpy(temp, path);
    if (!PathAppendW(path, L"\\settings.TORVA") || !PathAppendW(temp, L"\\settings.new")) return;
    if (snapshot.version <= 0 || !HasMagic(&snapshot)) return;

    // Write a whole new file beside the old one and swap it in, so a failed write never
    // costs the settings that were there.
    FILE* file = _wfopen(temp, L"wb");
    if (!file) return;
    bool ok = std::fwrite(&snapshot, sizeof snapshot, 1, file) == 1;
    ok = std::fflush(file) == 0 && ok;
    ok = _commit(_fileno(file)) == 0 && ok;
    ok = std::fclose(file) == 0 && ok;
    _fcloseall();
    if (!ok || !MoveFileExW(temp, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) DeleteFileW(temp);
}

void LoadSettings() {
    wchar_t folder[MAX_PATH];
    bool haveFolder = RoamingFolder(folder);
    LoadSettingsFrom(&liveSettings, GetModuleHandleW(nullptr), haveFolder ? folder : nullptr);
}

void SaveSettings() {
    wchar_t folder[MAX_PATH];
    bool haveFolder = RoamingFolder(folder);
    SaveSettingsTo(&liveSettings, haveFolder ? folder : nullptr);
}
