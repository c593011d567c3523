// The settings file's bytes against the rules for taking them: the record read is kept exactly
// when its magic is "TORVA" and a zero byte and its version is the digit sum of a version text
// made of digits alone; otherwise the defaults take its place and the file's reserved bytes stay.
// The expected answer is worked out here from the input bytes, apart from the program's code.
//
// Input: byte 0 picks the version text's length (0 to 6 units; 7 for no text at all), that many
// 16-bit little-endian units follow, as in the string table; the rest is the file.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "settings/settingsrecord.h"

namespace {

void Require(bool holds, const char* rule) {
    if (holds) return;
    std::fprintf(stderr, "rule broken: %s\n", rule);
    std::abort();
}

int32_t LittleEndian32(const uint8_t* bytes) {
    return static_cast<int32_t>(uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
                                uint32_t{bytes[3]} << 24);
}

bool IsDigitUnit(uint16_t unit) { return unit >= '0' && unit <= '9'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t lengthChoice = data[0] % 8;
    const bool haveText = lengthChoice != 7;
    size_t at = 1;

    // The text as the program holds it (wchar_t, whatever its width) and the 16-bit units behind
    // it, up to the first zero unit, which ends the text.
    std::vector<wchar_t> text;
    std::vector<uint16_t> units;
    bool ended = false;
    for (size_t i = 0; haveText && i < lengthChoice && at + 1 < size; ++i, at += 2) {
        uint16_t unit = static_cast<uint16_t>(data[at] | data[at + 1] << 8);
        text.push_back(static_cast<wchar_t>(unit));
        if (unit == 0) ended = true;
        if (!ended) units.push_back(unit);
    }
    text.push_back(0);
    const wchar_t* versionText = haveText ? text.data() : nullptr;

    // The file: a short one fills only the leading bytes, bytes past the 32nd are never read.
    uint8_t file[32] = {};
    const size_t fileSize = size - at;
    std::memcpy(file, data + at, std::min(fileSize, sizeof file));

    static const uint8_t kMagicBytes[6] = {'T', 'O', 'R', 'V', 'A', 0};
    const bool magicMatches = std::equal(kMagicBytes, kMagicBytes + 6, file);
    const bool digitsOnly = !units.empty() && std::all_of(units.begin(), units.end(), IsDigitUnit);
    int32_t digitSum = 0;
    for (uint16_t unit : units) {
        if (IsDigitUnit(unit)) digitSum += unit - '0';
    }
    const bool expectKept = magicMatches && digitsOnly && digitSum == LittleEndian32(file + 8);

    SettingsRecord record;
    std::memcpy(&record, file, sizeof record);
    const bool kept = IsCurrentRecord(&record, versionText);
    Require(kept == expectKept, "a record is kept exactly when its magic and its version match");
    if (kept) return 0;

    SetDefaultSettings(&record, versionText);
    uint8_t defaults[32];
    std::memcpy(defaults, &record, sizeof defaults);
    Require(std::equal(kMagicBytes, kMagicBytes + 6, defaults), "the defaults carry the magic");
    Require(defaults[6] == file[6] && defaults[7] == file[7], "the file's reserved bytes survive the defaults");
    Require(LittleEndian32(defaults + 8) == digitSum, "the defaults' version is the sum of the text's digits");
    const int32_t options[5] = {1, 0, 0, 0, 1};  // minimize, foreground, borderless, fullscreen, checkUpdates
    for (int i = 0; i < 5; ++i) {
        Require(LittleEndian32(defaults + 12 + 4 * i) == options[i], "the defaults' options");
    }
    return 0;
}
