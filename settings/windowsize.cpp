#include "windowsize.h"

namespace {

// A number of 1 to 5 digits from *at on, up to the end or the stop unit; false for anything else.
bool ReadNumber(const wchar_t* text, size_t length, size_t* at, wchar_t stop, int* number) {
    size_t digits = 0;
    int value = 0;
    while (*at < length && text[*at] != stop) {
        const wchar_t c = text[*at];
        if (c < L'0' || c > L'9' || ++digits > 5) return false;
        value = value * 10 + (c - L'0');
        ++*at;
    }
    *number = value;
    return digits > 0;
}

}  // namespace

bool ParseWindowSize(const wchar_t* text, size_t length, WindowSize* size) {
    if (!text) return false;
    size_t at = 0;
    WindowSize read = {};
    if (!ReadNumber(text, length, &at, L'x', &read.width) || at >= length) return false;
    ++at;  // the x
    if (!ReadNumber(text, length, &at, L'x', &read.height) || at != length) return false;
    if (read.width < kDefaultWindowWidth || read.width > kMaxWindowSide || read.height < kDefaultWindowHeight ||
        read.height > kMaxWindowSide)
        return false;
    *size = read;
    return true;
}

std::wstring WindowSizeText(WindowSize size) {
    auto digits = [](int number) {
        if (number < 0) number = 0;
        std::wstring text;
        do {
            text.insert(text.begin(), static_cast<wchar_t>(L'0' + number % 10));
            number /= 10;
        } while (number > 0);
        return text;
    };
    return digits(size.width) + L"x" + digits(size.height);
}

bool ParseWindowSizeFile(const unsigned char* bytes, size_t count, WindowSize* size) {
    if (!bytes) return false;
    if (count > 0 && bytes[count - 1] == '\n') {
        --count;
        if (count > 0 && bytes[count - 1] == '\r') --count;
    }
    // Two five-digit numbers and the x; more is no file this program wrote.
    constexpr size_t kLongest = 11;
    if (count > kLongest) return false;
    wchar_t text[kLongest] = {};
    for (size_t i = 0; i < count; ++i) {
        // Widened one by one, a byte past ASCII could pass for another character.
        if (bytes[i] >= 0x80) return false;
        text[i] = static_cast<wchar_t>(bytes[i]);
    }
    return ParseWindowSize(text, count, size);
}

std::string WindowSizeFileBytes(WindowSize size) {
    std::string bytes;
    for (wchar_t c : WindowSizeText(size)) bytes += static_cast<char>(c);
    return bytes + "\r\n";
}
