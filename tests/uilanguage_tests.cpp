#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "app/uilanguage.h"
#include "res/resource.h"
#include "support/testing.h"

namespace {

constexpr LANGID kChinese = MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED);
constexpr LANGID kEnglish = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

struct DisplayCase {
    const char* name;
    LANGID display;
    LANGID texts;
};

TEST(UiLanguage, AnyChineseGivesChineseEveryOtherEnglish) {
    const DisplayCase cases[] = {
        {"zh-CN", MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED), kChinese},
        {"zh-TW", MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_TRADITIONAL), kChinese},
        {"zh-HK", MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_HONGKONG), kChinese},
        {"zh-SG", MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SINGAPORE), kChinese},
        {"en-US", MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), kEnglish},
        {"en-GB", MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_UK), kEnglish},
        {"de-DE", MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN), kEnglish},
        {"ja-JP", MAKELANGID(LANG_JAPANESE, SUBLANG_JAPANESE_JAPAN), kEnglish},
    };
    for (const DisplayCase& c : cases) EXPECT_EQ(UiLanguageFor(c.display), c.texts) << c.name;
}

std::wstring Loaded(UINT id) {
    const wchar_t* text = nullptr;
    int length = LoadStringW(GetModuleHandleW(nullptr), id, reinterpret_cast<LPWSTR>(&text), 0);
    return length > 0 ? std::wstring(text, static_cast<size_t>(length)) : std::wstring();
}

// The choice made at start is the one the program's own loads see, in the display language of
// the session that runs this (Chinese in the usual run, English in the English one).
TEST(UiLanguage, ResourcesLoadInTheChosenLanguage) {
    struct TextCase {
        UINT id;
        const wchar_t* chinese;
        const wchar_t* english;
    };
    const TextCase cases[] = {
        {IDS_APP_TITLE, L"鼠标锁定", L"Mureta"},
        {IDS_EDIT_RULE_TITLE, L"编辑规则", L"Edit rule"},
        {IDS_UPDATE_FAILED, L"无法检查更新：%s", L"Could not check for updates: %s"},
    };
    const LANGID chosen = ChooseUiLanguage();
    EXPECT_EQ(chosen, UiLanguageFor(GetUserDefaultUILanguage()));
    EXPECT_EQ(chosen, mt::EnglishRun() ? kEnglish : kChinese);
    for (const TextCase& c : cases)
        EXPECT_EQ(Loaded(c.id), mt::InRunLanguage(c.chinese, c.english)) << c.id;
    // The ids that name no text stay one string in both.
    EXPECT_EQ(Loaded(IDS_WINDOW_CLASS), L"Mureta");
    EXPECT_EQ(Loaded(IDS_SETTINGS_VERSION), L"6");
}

}  // namespace
