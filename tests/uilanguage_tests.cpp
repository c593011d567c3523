#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "app/uilanguage.h"
#include "res/resource.h"
#include "res/uitext.h"
#include "support/testing.h"

namespace {

constexpr LANGID kChinese = MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED);
constexpr LANGID kTraditional = MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_TRADITIONAL);
constexpr LANGID kEnglish = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

struct DisplayCase {
    const char* name;
    LANGID display;
    LANGID texts;
};

TEST(UiLanguage, TraditionalWhereChineseIsTraditionalSimplifiedOtherChineseEveryOtherEnglish) {
    const DisplayCase cases[] = {
        {"zh-CN", MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED), kChinese},
        {"zh-SG", MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SINGAPORE), kChinese},
        {"zh-Hans", MAKELANGID(LANG_CHINESE, SUBLANG_NEUTRAL), kChinese},
        {"zh-TW", MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_TRADITIONAL), kTraditional},
        {"zh-HK", MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_HONGKONG), kTraditional},
        {"zh-MO", MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_MACAU), kTraditional},
        {"zh-Hant", 0x7C04, kTraditional},
        {"en-US", MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), kEnglish},
        {"en-GB", MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_UK), kEnglish},
        {"de-DE", MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN), kEnglish},
        {"ja-JP", MAKELANGID(LANG_JAPANESE, SUBLANG_JAPANESE_JAPAN), kEnglish},
        {"ko-KR", MAKELANGID(LANG_KOREAN, SUBLANG_KOREAN), kEnglish},
    };
    for (const DisplayCase& c : cases) EXPECT_EQ(UiLanguageFor(c.display), c.texts) << c.name;
}

std::wstring Loaded(UINT id) {
    const wchar_t* text = nullptr;
    int length = LoadStringW(GetModuleHandleW(nullptr), id, reinterpret_cast<LPWSTR>(&text), 0);
    return length > 0 ? std::wstring(text, static_cast<size_t>(length)) : std::wstring();
}

// The UI languages this executable's calls gave SetThreadUILanguage, each passed on to the real
// one. Windows' loader picks by the thread's UI language, but Wine's SetThreadUILanguage is a stub
// and its GetThreadUILanguage gives the display language whatever was set: under Wine the loads
// and GetThreadUILanguage would look the same without the call, so the call itself is watched.
decltype(&SetThreadUILanguage) realSetThreadUILanguage = nullptr;
std::vector<LANGID> uiLanguagesSet;

LANGID WINAPI NotingSetThreadUILanguage(LANGID language) {
    uiLanguagesSet.push_back(language);
    return realSetThreadUILanguage(language);
}

bool WatchSetThreadUILanguage() {
    uiLanguagesSet.clear();
    return realSetThreadUILanguage ||
           mt::ReplaceImport("kernel32.dll", "SetThreadUILanguage", reinterpret_cast<void*>(NotingSetThreadUILanguage),
                             reinterpret_cast<void**>(&realSetThreadUILanguage));
}

// The choice made at start is the one the program's own loads see, in the display language of
// the session that runs this (Simplified in the usual run, Traditional and English in theirs).
TEST(UiLanguage, ResourcesLoadInTheChosenLanguage) {
    struct TextCase {
        UINT id;
        const wchar_t* chinese;
        const wchar_t* traditional;
        const wchar_t* english;
    };
    const TextCase cases[] = {
        {IDS_APP_TITLE, L"鼠标锁定", L"滑鼠鎖定", L"Mureta"},
        {IDS_EDIT_RULE_TITLE, L"编辑规则", L"編輯規則", L"Edit rule"},
        {IDS_UPDATE_FAILED, L"无法检查更新：%s", L"無法檢查更新：%s", L"Could not check for updates: %s"},
    };
    ASSERT_TRUE(WatchSetThreadUILanguage()) << "nothing here calls SetThreadUILanguage";
    const LANGID chosen = ChooseUiLanguage();
    EXPECT_EQ(chosen, UiLanguageFor(GetUserDefaultUILanguage()));
    EXPECT_EQ(uiLanguagesSet, std::vector<LANGID>{chosen}) << "the thread's UI language";
    EXPECT_EQ(GetThreadLocale(), MAKELCID(chosen, SORT_DEFAULT)) << "the thread's locale";
    const mt::RunTexts expected = mt::ExpectedTexts();
    EXPECT_EQ(chosen, expected == mt::RunTexts::English       ? kEnglish
                      : expected == mt::RunTexts::Traditional ? kTraditional
                                                              : kChinese);
    for (const TextCase& c : cases)
        EXPECT_EQ(Loaded(c.id), mt::InRunLanguage(c.chinese, c.traditional, c.english)) << c.id;
    // The ids that name no text stay one string in every language.
    EXPECT_EQ(Loaded(IDS_WINDOW_CLASS), L"Mureta");
    EXPECT_EQ(Loaded(IDS_SETTINGS_VERSION), L"6");
}

// The parts go where the language puts them, each once and as they are.
TEST(UiLanguage, PartsFillThePatternInTheLanguagesOrder) {
    struct Case {
        const wchar_t* pattern;
        const wchar_t* filled;
    };
    const Case cases[] = {
        {L"键%1的值%2无效", L"键“a”的值“b”无效"},
        {L"the value %2 of the key %1", L"the value “b” of the key “a”"},
        {L"%1%1", L"“a”“a”"},
        {L"no parts", L"no parts"},
        {L"%3 is missing", L" is missing"},       // a part not given leaves nothing
        {L"100% sure, %u stays", L"100% sure, %u stays"},  // what is no part stays
        {L"ends in %", L"ends in %"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FilledText(c.pattern, {L"“a”", L"“b”"}), c.filled) << mt::Narrow(c.pattern);
    // A part that holds a mark is not filled again.
    EXPECT_EQ(FilledText(L"%1 and %2", {L"%2", L"x"}), L"%2 and x");
}

// The choice steers the loads whatever the session's own language: a display language of
// neither block (ja-JP, say) still gets the English texts. Both of the thread's languages are set:
// its UI language for Windows, its locale for Wine.
TEST(UiLanguage, TheThreadsLanguageSteersTheLoads) {
    const LCID before = GetThreadLocale();
    const struct {
        LANGID language;
        const wchar_t* text;
    } cases[] = {
        {kEnglish, L"Edit rule"},
        {kChinese, L"编辑规则"},
        {kTraditional, L"編輯規則"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        ASSERT_TRUE(WatchSetThreadUILanguage()) << "nothing here calls SetThreadUILanguage";
        UseUiLanguage(c.language);
        EXPECT_EQ(uiLanguagesSet, std::vector<LANGID>{c.language}) << "the thread's UI language";
        EXPECT_EQ(GetThreadLocale(), MAKELCID(c.language, SORT_DEFAULT)) << "the thread's locale";
        EXPECT_EQ(Loaded(IDS_EDIT_RULE_TITLE), c.text);
    }
    UseUiLanguage(LANGIDFROMLCID(before));
}

}  // namespace
