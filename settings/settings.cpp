#include "settings.h"

#include <shlobj.h>
#include <shlwapi.h>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <io.h>

#include "../res/resource.h"
#include "portable.h"

SettingsRecord liveSettings;

namespace {

// Copies the folder into a MAX_PATH buffer and appends; false when it does not fit.
bool BuildPath(wchar_t (&path)[MAX_PATH], const wchar_t* folder, const wchar_t* tail) {
    if (!folder || std::wcslen(folder) >= MAX_PATH) return false;
    std::wcscpy(path, folder);
    return !*tail || PathAppendW(path, tail) != FALSE;
}

// Whether the file could be opened for writing; opened and closed again, nothing changes.
bool MayWrite(const wchar_t* path) {
    HANDLE file = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
}

// A save killed before its swap leaves the temporary behind, perhaps read-only, which would block
// the next open or be swapped in with its attribute; a fresh file takes its place. A folder of
// that name is not ours to remove: it stays, and the open then fails.
void RemoveLeftover(const wchar_t* temp) {
    DWORD attributes = GetFileAttributesW(temp);
    const DWORD notAFile = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & notAFile)) return;
    // DeleteFileW refuses a read-only file.
    if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(temp, FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(temp);
}

}  // namespace

// The roaming folder, copied out of the shell's allocation; false when unavailable.
bool RoamingDataFolder(wchar_t (&folder)[MAX_PATH]) {
    PWSTR shellPath = nullptr;
    bool ok = SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &shellPath)) && shellPath &&
              std::wcslen(shellPath) < MAX_PATH;
    if (ok) std::wcscpy(folder, shellPath);
    CoTaskMemFree(shellPath);
    return ok;
}

namespace {

// The file at folder\tail, or the defaults.
void LoadFile(SettingsRecord* record, HMODULE strings, const wchar_t* folder, const wchar_t* tail) {
    wchar_t versionText[4] = {};
    if (LoadStringW(strings, IDS_SETTINGS_VERSION, versionText, 4) == 0) {
        SetDefaultSettings(record, nullptr);
        return;
    }
    wchar_t path[MAX_PATH];
    if (BuildPath(path, folder, tail)) {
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

// The file in folder\tail, the folder tail made on the way (tail empty: in folder itself).
void SaveFile(const SettingsRecord* record, const wchar_t* folder, const wchar_t* tail) {
    SettingsRecord snapshot = *record;
    wchar_t path[MAX_PATH];
    if (!BuildPath(path, folder, tail)) return;
    CreateDirectoryW(path, nullptr);
    wchar_t temp[MAX_PATH];
    std::wcscpy(temp, path);
    if (!PathAppendW(path, L"\\settings.TORVA") || !PathAppendW(temp, L"\\settings.new")) return;
    if (snapshot.version <= 0 || !HasMagic(&snapshot)) return;

    // Write a whole new file beside the old one and swap it in, so a failed write never
    // costs the settings that were there.
    RemoveLeftover(temp);
    // A file that could not be written in place is not replaced either: the rename needs only the
    // folder's rights, and would overwrite a file the user has closed to this program.
    if (GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES && !MayWrite(path)) return;
    FILE* file = _wfopen(temp, L"wb");
    if (!file) return;
    bool ok = std::fwrite(&snapshot, sizeof snapshot, 1, file) == 1;
    ok = std::fflush(file) == 0 && ok;
    ok = _commit(_fileno(file)) == 0 && ok;
    ok = std::fclose(file) == 0 && ok;
    _fcloseall();
    if (!ok || !MoveFileExW(temp, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) DeleteFileW(temp);
}

}  // namespace

void LoadSettingsFrom(SettingsRecord* record, HMODULE strings, const wchar_t* roamingFolder) {
    LoadFile(record, strings, roamingFolder, L"Mureta\\settings.TORVA");
}

void SaveSettingsTo(const SettingsRecord* record, const wchar_t* roamingFolder) {
    SaveFile(record, roamingFolder, L"Mureta");
}

void LoadPortableSettingsFrom(SettingsRecord* record, HMODULE strings, const wchar_t* folder) {
    LoadFile(record, strings, folder, L"settings.TORVA");
}

void SavePortableSettingsTo(const SettingsRecord* record, const wchar_t* folder) {
    // The folder is the program's own: it is there.
    SaveFile(record, folder, L"");
}

void LoadSettings() {
    const DataPlace& place = CurrentDataPlace();
    if (place.portable) {
        LoadPortableSettingsFrom(&liveSettings, GetModuleHandleW(nullptr), place.folder.c_str());
        return;
    }
    wchar_t folder[MAX_PATH];
    bool haveFolder = RoamingDataFolder(folder);
    LoadSettingsFrom(&liveSettings, GetModuleHandleW(nullptr), haveFolder ? folder : nullptr);
}

void SaveSettings() {
    const DataPlace& place = CurrentDataPlace();
    if (place.portable) {
        // A folder that took no file at the start keeps the settings in memory only.
        if (place.writable) SavePortableSettingsTo(&liveSettings, place.folder.c_str());
        return;
    }
    wchar_t folder[MAX_PATH];
    bool haveFolder = RoamingDataFolder(folder);
    SaveSettingsTo(&liveSettings, haveFolder ? folder : nullptr);
}
