// The portable mode's windowsize.txt against the rules for taking it: one line of two numbers of
// one to five digits joined by a lower-case x, each within its bounds, ended by CR LF, LF or
// nothing. The expected answer is worked out here from the bytes, apart from the program's code;
// a size taken is written back as bytes that read as the same size.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "settings/windowsize.h"

namespace {

void Require(bool holds, const char* rule) {
    if (holds) return;
    std::fprintf(stderr, "rule broken: %s\n", rule);
    std::abort();
}

// A number of one to five digits; -1 for anything else.
long Number(const std::string& text) {
    if (text.empty() || text.size() > 5) return -1;
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string line(reinterpret_cast<const char*>(data), size);
    if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0) {
        line.resize(line.size() - 2);
    } else if (!line.empty() && line.back() == '\n') {
        line.pop_back();
    }
    const size_t x = line.find('x');
    const long width = x == std::string::npos ? -1 : Number(line.substr(0, x));
    const long height = x == std::string::npos ? -1 : Number(line.substr(x + 1));
    const bool expectTaken = width >= kDefaultWindowWidth && width <= kMaxWindowSide &&
                             height >= kDefaultWindowHeight && height <= kMaxWindowSide;

    WindowSize read = {-1, -1};
    const bool taken = ParseWindowSizeFile(data, size, &read);
    Require(taken == expectTaken, "a file is taken exactly when it holds one size within bounds");
    if (!taken) {
        Require(read.width == -1 && read.height == -1, "a file not taken leaves the size alone");
        return 0;
    }
    Require(read.width == width && read.height == height, "the size taken is the one the file names");
    const std::string written = WindowSizeFileBytes(read);
    WindowSize again = {};
    Require(ParseWindowSizeFile(reinterpret_cast<const unsigned char*>(written.data()), written.size(), &again) &&
                again.width == read.width && again.height == read.height,
            "a size written is read back the same");
    return 0;
}
