// The update endpoint's reply against the rules for reading and comparing versions: the parse
// stores at most three numbers, leaves the others as they were and reads nothing past the text;
// the comparison is a strict order (irreflexive, never both newer and older, transitive) in which
// two different versions always stand one way round.
//
// Input: the reply body; its last bytes also make two more versions to compare with the parsed one.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "update/update.h"

namespace {

void Require(bool holds, const char* rule) {
    if (holds) return;
    std::fprintf(stderr, "rule broken: %s\n", rule);
    std::abort();
}

constexpr uint32_t kGuard = 0xA5A5A5A5u;
constexpr uint32_t kUntouched[3] = {0x5EED0000u, 0x5EED0001u, 0x5EED0002u};

// The fields of the text up to its first zero byte: their count, and the value of each of the
// first three that is a plain decimal number small enough to read without overflow (else -1).
struct Fields {
    int count;
    int64_t value[3];
};

Fields SplitAtFullStops(const uint8_t* data, size_t size) {
    Fields fields = {0, {-1, -1, -1}};
    size_t i = 0;
    while (i < size && data[i] != 0) {
        if (data[i] == '.') {
            ++i;
            continue;
        }
        size_t start = i;
        bool plain = true;
        int64_t value = 0;
        for (; i < size && data[i] != 0 && data[i] != '.'; ++i) {
            plain = plain && data[i] >= '0' && data[i] <= '9' && i - start < 9;
            if (plain) value = value * 10 + (data[i] - '0');
        }
        if (fields.count < 3) fields.value[fields.count] = plain ? value : -1;
        ++fields.count;
    }
    return fields;
}

// One part of a further version from one input byte: small numbers, the largest ones, and the
// parsed parts and their neighbours, so that equal leading parts come up often.
uint32_t PartFrom(uint8_t byte, const uint32_t parsed[3]) {
    switch (byte >> 6) {
    case 0: return byte & 3u;
    case 1: return parsed[byte % 3];
    case 2: return 0xFFFFFFFFu - (byte & 1u);
    default: return parsed[byte % 3] + 1u;
    }
}

bool Same(const uint32_t a[3], const uint32_t b[3]) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

// "Older" as the program asks it: is b a later version than a?
bool Older(const uint32_t a[3], const uint32_t b[3]) { return IsNewerVersion(a, b); }

void CheckOrder(const uint32_t* versions[3]) {
    for (int x = 0; x < 3; ++x) {
        Require(!Older(versions[x], versions[x]), "no version is newer than itself");
        for (int y = 0; y < 3; ++y) {
            bool xy = Older(versions[x], versions[y]);
            bool yx = Older(versions[y], versions[x]);
            Require(!(xy && yx), "never both newer and older");
            Require(xy || yx || Same(versions[x], versions[y]), "two different versions stand one way round");
            for (int z = 0; z < 3; ++z) {
                if (xy && Older(versions[y], versions[z])) {
                    Require(Older(versions[x], versions[z]), "newer is transitive");
                }
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Exactly the reply's bytes and a NUL on the heap, so that a read past the text is seen.
    char* text = static_cast<char*>(std::malloc(size + 1));
    if (!text) return 0;
    std::memcpy(text, data, size);
    text[size] = 0;

    struct {
        uint32_t before[2];
        uint32_t numbers[3];
        uint32_t after[2];
    } slots = {{kGuard, kGuard}, {kUntouched[0], kUntouched[1], kUntouched[2]}, {kGuard, kGuard}};
    ParseVersionText(text, slots.numbers);
    // Again on the bytes as they came, as the parse has cut the text at its full stops.
    std::memcpy(text, data, size);
    const bool version = IsVersionText(text);
    std::free(text);

    Require(slots.before[0] == kGuard && slots.before[1] == kGuard && slots.after[0] == kGuard &&
                slots.after[1] == kGuard,
            "the parse writes nothing beside its three numbers");
    const Fields fields = SplitAtFullStops(data, size);
    for (int i = 0; i < 3; ++i) {
        if (i >= fields.count) {
            Require(slots.numbers[i] == kUntouched[i], "a number without a field keeps its value");
        } else if (fields.value[i] >= 0) {
            Require(slots.numbers[i] == static_cast<uint32_t>(fields.value[i]), "a plain field reads as its number");
        }
    }

    // Digits and full stops alone, with at least one digit in a field short enough to read, are
    // a version; a text taken for one has a field.
    size_t length = 0;
    bool plain = true, digit = false;
    while (length < size && data[length] != 0) {
        plain = plain && ((data[length] >= '0' && data[length] <= '9') || data[length] == '.');
        digit = digit || (data[length] >= '0' && data[length] <= '9');
        ++length;
    }
    if (plain && digit) Require(version, "digits and full stops are a version");
    if (version) Require(fields.count >= 1, "a version has a field");

    uint32_t second[3], third[3];
    for (int i = 0; i < 3; ++i) {
        second[i] = PartFrom(size > size_t(i) ? data[size - 1 - i] : 0, slots.numbers);
        third[i] = PartFrom(size > size_t(i) + 3 ? data[size - 4 - i] : 0, slots.numbers);
    }
    const uint32_t* versions[3] = {slots.numbers, second, third};
    CheckOrder(versions);
    return 0;
}
