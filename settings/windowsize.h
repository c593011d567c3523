// The main window's size, kept for the next start as a text ("640x480"): a value of the program's
// own in the user's registry, or in portable mode the file windowsize.txt beside the program. The
// C++ library alone, so that it also builds natively.
#pragma once
#include <cstddef>
#include <string>

// The size of a first start, and the least the window may be made.
constexpr int kDefaultWindowWidth = 300;
constexpr int kDefaultWindowHeight = 240;
// More than any screen has; a larger value is no size this program wrote.
constexpr int kMaxWindowSide = 16384;

struct WindowSize {
    int width;
    int height;
};

// The size the text names: two decimal numbers joined by an "x", each from the first start's size
// up to kMaxWindowSide. False, with *size untouched, for anything else.
bool ParseWindowSize(const wchar_t* text, size_t length, WindowSize* size);
// The text ParseWindowSize reads back as the same size.
std::wstring WindowSizeText(WindowSize size);

// The portable mode's file: the same text in ASCII, ended by one line break (CR LF or LF) or by
// nothing. False, with *size untouched, for anything else, a byte order mark or a second line
// included.
bool ParseWindowSizeFile(const unsigned char* bytes, size_t count, WindowSize* size);
// The file's bytes for a size: the text and CR LF.
std::string WindowSizeFileBytes(WindowSize size);
