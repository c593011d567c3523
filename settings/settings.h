// The option record and its 32-byte file.
#pragma once
#include <windows.h>
#include <cstddef>
#include <cstdint>

struct SettingsRecord {
    char magic[6];             // "TORVA" and a zero byte
    unsigned char reserved[2]; // never set here; kept from a file that was read
    int32_t version;
    int32_t minimize;
    int32_t foreground;
    int32_t borderless;
    int32_t fullscreen;
    int32_t checkUpdates;
};

// The file is these bytes, so the layout may not drift.
static_assert(sizeof(SettingsRecord) == 32, "settings record size");
static_assert(offsetof(SettingsRecord, magic) == 0, "magic offset");
static_assert(offsetof(SettingsRecord, reserved) == 6, "reserved offset");
static_assert(offsetof(SettingsRecord, version) == 8, "version offset");
static_assert(offsetof(SettingsRecord, minimize) == 12, "minimize offset");
static_assert(offsetof(SettingsRecord, foreground) == 16, "foreground offset");
static_assert(offsetof(SettingsRecord, borderless) == 20, "borderless offset");
static_assert(offsetof(SettingsRecord, fullscreen) == 24, "fullscreen offset");
static_assert(offsetof(SettingsRecord, checkUpdates) == 28, "checkUpdates offset");

// The one live record of the process.
extern SettingsRecord liveSettings;

void SetDefaultSettings(SettingsRecord* record, const wchar_t* versionText);
void LoadSettings();
void SaveSettings();

// The same two operations with their inputs made explicit: the module whose string table holds
// the version text, and the roaming folder (null when it cannot be had).
void LoadSettingsFrom(SettingsRecord* record, HMODULE strings, const wchar_t* roamingFolder);
void SaveSettingsTo(const SettingsRecord* record, const wchar_t* roamingFolder);
