/*
 * Fills a record with the defaults and judges whether one read from a file may be kept. Both
 * compare or store the digit sum of the version text, but only the defaults tolerate other
 * characters in it.
 */
#include "settingsrecord.h"

#include <cstring>

namespace {

const char kMagic[6] = {'T', 'O', 'R', 'V', 'A', 0};

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

}  // namespace

bool HasMagic(const SettingsRecord* record) {
    return std::memcmp(record->magic, kMagic, sizeof kMagic) == 0;
}

void SetDefaultSettings(SettingsRecord* record, const wchar_t* versionText) {
    std::memcpy(record->magic, kMagic, sizeof kMagic);
    record->version = 0;
    for (const wchar_t* c = versionText; c && *c; ++c) {
        if (IsDigit(*c)) record->version += *c - L'0';
    }
    record->foreground = 0;
    record->borderless = 0;
    record->fullscreen = 0;
    record->minimize = 1;
    record->checkUpdates = 1;
}

bool IsCurrentRecord(const SettingsRecord* record, const wchar_t* versionText) {
    if (!HasMagic(record) || !versionText || !versionText[0]) return false;
    int32_t sum = 0;
    for (const wchar_t* c = versionText; *c; ++c) {
        if (!IsDigit(*c)) return false;
        sum += *c - L'0';
    }
    return sum == record->version;
}
