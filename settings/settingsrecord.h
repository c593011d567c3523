// The option record, which is byte for byte the settings file, and the rules for a file's bytes.
// The C++ library alone, so that the rules also build natively (a fuzzer drives them there).
#pragma once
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

// The version text is UTF-16 on Windows and wider natively; only "0" to "9" count in either, so
// the rules read the same whatever the width of wchar_t.

bool HasMagic(const SettingsRecord* record);

// The defaults. The version is the sum of the text's digits, other characters skipped; an absent
// text gives 0. The reserved bytes are left as they are.
void SetDefaultSettings(SettingsRecord* record, const wchar_t* versionText);

// True when a record read from the file is kept as it stands: it has the magic, and its version
// is the digit sum of a version text that is not empty and holds nothing but digits.
bool IsCurrentRecord(const SettingsRecord* record, const wchar_t* versionText);
