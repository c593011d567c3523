#include <cstdlib>
#include <cstring>

#include "update.h"

void ParseVersionText(char* text, uint32_t numbers[3]) {
    int stored = 0;
    // strtok's hidden position is safe here: only the UI thread parses version texts.
    // NOLINTNEXTLINE(concurrency-mt-unsafe)
    for (char* field = std::strtok(text, "."); field && stored < 3; field = std::strtok(nullptr, ".")) {
        // A negative number keeps its bit pattern. atoi's rules are the format (leading blanks, a sign, up to
        // the first non-digit), and a field that is no number reads as 0 rather than as an error.
        numbers[stored++] = static_cast<uint32_t>(std::atoi(field));  // NOLINT(cert-err34-c)
    }
}

bool IsNewerVersion(const uint32_t own[3], const uint32_t published[3]) {
    for (int part = 0; part < 3; ++part) {
        if (published[part] != own[part]) return published[part] > own[part];
    }
    return false;
}

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool IsVersionText(const char* text) {
    const char* at = text;
    while (IsBlank(*at)) ++at;
    const char* end = at + std::strlen(at);
    while (end > at && IsBlank(end[-1])) --end;
    int numbers = 0;
    while (at < end && numbers < 3) {
        if (*at == '.') {
            ++at;
            continue;
        }
        const char* first = at;
        while (at < end && IsDigit(*at)) ++at;
        // A field that is not all digits, a sign or a letter in it, is no number.
        if (at == first || (at < end && *at != '.')) return false;
        ++numbers;
    }
    return numbers > 0;
}
