// The main window's kept size as the registry value holds it: what is read back, and every way a
// value may be no size of this program's.
#include <gtest/gtest.h>

#include <string>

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

}  // namespace
