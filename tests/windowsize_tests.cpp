// The main window's kept size as the registry value and the portable mode's windowsize.txt hold
// it: what is read back, and every way a value or a file may be no size of this program's. Also
// the folder a portable copy takes from its own path.
#include <gtest/gtest.h>

#include <string>

#include "settings/portable.h"
#include "settings/windowsize.h"

namespace {

TEST(WindowSizeText, GoodAndBadValues) {
    struct Case {
        std::wstring text;
        bool good;
        int width;
        int height;
    };
    const Case cases[] = {
        {L"300x240", true, 300, 240},
        {L"640x480", true, 640, 480},
        {L"16384x16384", true, 16384, 16384},
        {L"00640x00480", true, 640, 480},
        {L"299x240", false, 0, 0},    // smaller than the first start
        {L"300x239", false, 0, 0},
        {L"16385x480", false, 0, 0},  // larger than any screen
        {L"640x99999", false, 0, 0},
        {L"999999x480", false, 0, 0},  // six digits
        {L"000640x480", false, 0, 0},  // six digits of a good width: the limit, not the range, refuses it
        {L"640x000480", false, 0, 0},
        {L"", false, 0, 0},
        {L"x", false, 0, 0},
        {L"640x", false, 0, 0},
        {L"x480", false, 0, 0},
        {L"640", false, 0, 0},
        {L"640X480", false, 0, 0},
        {L" 640x480", false, 0, 0},
        {L"640x480 ", false, 0, 0},
        {L"640x480x2", false, 0, 0},
        {L"-640x480", false, 0, 0},
        {L"+640x480", false, 0, 0},
        {L"６４０x480", false, 0, 0},  // full-width digits
        {std::wstring(L"640x480\0", 8), false, 0, 0},
        {std::wstring(L"640\0x480", 8), false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        WindowSize size = {7, 9};
        EXPECT_EQ(ParseWindowSize(c.text.data(), c.text.size(), &size), c.good);
        if (c.good) {
            EXPECT_EQ(size.width, c.width);
            EXPECT_EQ(size.height, c.height);
        } else {
            EXPECT_TRUE(size.width == 7 && size.height == 9) << "a bad value changed the size";
        }
    }
    WindowSize size = {};
    EXPECT_FALSE(ParseWindowSize(nullptr, 3, &size));
}

TEST(WindowSizeText, WrittenAsItIsReadBack) {
    for (const WindowSize written : {WindowSize{300, 240}, WindowSize{1024, 768}, WindowSize{16384, 300}}) {
        const std::wstring text = WindowSizeText(written);
        WindowSize read = {};
        ASSERT_TRUE(ParseWindowSize(text.data(), text.size(), &read));
        EXPECT_TRUE(read.width == written.width && read.height == written.height);
    }
    EXPECT_EQ(WindowSizeText(WindowSize{1280, 720}), L"1280x720");
}

// The file's bytes around the text the value holds: one line break at the end, nothing more.
TEST(WindowSizeFile, GoodAndBadFiles) {
    struct Case {
        std::string bytes;
        bool good;
        int width;
        int height;
    };
    const Case cases[] = {
        {"640x480\r\n", true, 640, 480},
        {"640x480\n", true, 640, 480},
        {"640x480", true, 640, 480},
        {"16384x16384\r\n", true, 16384, 16384},
        {"640x480\r", false, 0, 0},  // a carriage return alone ends no line
        {"640x480\n\n", false, 0, 0},
        {"640x480\r\n\r\n", false, 0, 0},
        {"640x480\r\n800x600\r\n", false, 0, 0},
        {"\xEF\xBB\xBF" "640x480\r\n", false, 0, 0},  // a byte order mark
        {std::string("6\0" "4\0" "0\0", 6), false, 0, 0},  // UTF-16
        {"640x480 \r\n", false, 0, 0},
        {"299x240\r\n", false, 0, 0},
        {"\xB6\xB4\xB0x480", false, 0, 0},  // '6' '4' '0' with the high bit set
        {"00640x00480\r\n", true, 640, 480},
        {"000640x00480\r\n", false, 0, 0},
        {"", false, 0, 0},
        {"\r\n", false, 0, 0},
        {"\n", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        WindowSize size = {7, 9};
        EXPECT_EQ(ParseWindowSizeFile(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size(), &size),
                  c.good);
        if (c.good) {
            EXPECT_EQ(size.width, c.width);
            EXPECT_EQ(size.height, c.height);
        } else {
            EXPECT_TRUE(size.width == 7 && size.height == 9) << "a bad file changed the size";
        }
    }
    WindowSize size = {};
    EXPECT_FALSE(ParseWindowSizeFile(nullptr, 3, &size));
}

TEST(WindowSizeFile, WrittenAsItIsReadBack) {
    EXPECT_EQ(WindowSizeFileBytes(WindowSize{1280, 720}), "1280x720\r\n");
    for (const WindowSize written : {WindowSize{300, 240}, WindowSize{16384, 16384}}) {
        const std::string bytes = WindowSizeFileBytes(written);
        WindowSize read = {};
        ASSERT_TRUE(ParseWindowSizeFile(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &read));
        EXPECT_TRUE(read.width == written.width && read.height == written.height);
    }
}

TEST(PortableFolder, IsTheFolderPartOfTheProgramsPath) {
    struct Case {
        const wchar_t* path;
        bool good;
        const wchar_t* folder;
    };
    const Case cases[] = {
        {L"E:\\Mureta\\Mureta.exe", true, L"E:\\Mureta"},
        {L"C:\\Users\\a b\\Tools\\Mureta.exe", true, L"C:\\Users\\a b\\Tools"},
        {L"\\\\server\\share\\Mureta.exe", true, L"\\\\server\\share"},
        {L"E:\\Mureta.exe", true, L"E:"},
        {L"Mureta.exe", false, L""},
        {L"", false, L""},
        {L"\\Mureta.exe", false, L""},
        {L"E:\\Mureta\\", false, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path, c.path + wcslen(c.path)));
        std::wstring folder = L"(untouched)";
        EXPECT_EQ(ProgramFolderOf(c.path, &folder), c.good);
        EXPECT_EQ(folder, c.good ? std::wstring(c.folder) : L"(untouched)");
    }
}

}  // namespace
