/*
 * Reads texts from the string table of the running executable and fills in their placeholders. The
 * overload with parts loads its pattern by id and hands it to FilledText, so a missing string ends
 * as an empty text, not an error. Nothing is cached: each call loads the string again.
 */
#include "uitext.h"

#include "resource.h"

std::wstring UiText(UINT id) {
    const wchar_t* text = nullptr;
    // With a buffer size of 0, LoadStringW stores a pointer to the resource itself in text and
    // returns the length. That text need not end in a null, so the copy goes by length.
    const int length = LoadStringW(GetModuleHandleW(nullptr), id, reinterpret_cast<LPWSTR>(&text), 0);
    return length > 0 && text ? std::wstring(text, static_cast<size_t>(length)) : std::wstring();
}

std::wstring FilledText(const std::wstring& pattern, std::initializer_list<std::wstring> parts) {
    std::wstring text;
    for (size_t i = 0; i < pattern.size(); ++i) {
        const wchar_t c = pattern[i];
        // Only one digit is read: "%12" is part 1 followed by a "2". A "%" at the end, or before
        // anything but 1 to 9, stays as it is.
        if (c == L'%' && i + 1 < pattern.size() && pattern[i + 1] >= L'1' && pattern[i + 1] <= L'9') {
            const size_t index = static_cast<size_t>(pattern[i + 1] - L'1');
            if (index < parts.size()) text += *(parts.begin() + index);
            ++i;
        } else {
            text += c;
        }
    }
    return text;
}

std::wstring UiText(UINT id, std::initializer_list<std::wstring> parts) {
    return FilledText(UiText(id), parts);
}

std::wstring ProgramTitle() {
    wchar_t title[100] = {};
    // The 100 counts the closing null, so a longer title is cut to 99 characters; if the load
    // fails, the zeroed buffer gives an empty title.
    LoadStringW(GetModuleHandleW(nullptr), IDS_APP_TITLE, title, 100);
    return title;
}
