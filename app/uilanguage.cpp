#include "uilanguage.h"

LANGID UiLanguageFor(LANGID displayLanguage) {
    if (PRIMARYLANGID(displayLanguage) != LANG_CHINESE) return MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
    switch (SUBLANGID(displayLanguage)) {
    case SUBLANG_CHINESE_TRADITIONAL:
    case SUBLANG_CHINESE_HONGKONG:
    case SUBLANG_CHINESE_MACAU:
    case 0x1F:  // zh-Hant, Traditional with no region
        return MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_TRADITIONAL);
    }
    return MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED);
}

void UseUiLanguage(LANGID language) {
    // The loader looks for the thread's UI language first; Wine's looks at the thread's locale.
    SetThreadUILanguage(language);
    SetThreadLocale(MAKELCID(language, SORT_DEFAULT));
}

LANGID ChooseUiLanguage() {
    const LANGID language = UiLanguageFor(GetUserDefaultUILanguage());
    UseUiLanguage(language);
    return language;
}
