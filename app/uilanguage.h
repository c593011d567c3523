// The language of every text the user sees, chosen once at start from the display language.
#pragma once
#include <windows.h>

// Traditional Chinese texts for Chinese of Taiwan, Hong Kong and Macau, Simplified for every other
// Chinese display language, English for every other language.
LANGID UiLanguageFor(LANGID displayLanguage);
// Picks the language for the user's display language and makes the calling thread load its
// resources in it. Runs before the first window; returns the language chosen.
LANGID ChooseUiLanguage();
// Makes the calling thread load its resources in this language.
void UseUiLanguage(LANGID language);
