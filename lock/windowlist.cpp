/*
 * Collects the top-level windows a lock may be put on into a fixed-size list and shows their
 * titles in a combo box. A fill resets the count, then EnumWindows hands windows to the callback,
 * which appends those that pass its filters. A combo item's number serves as an index into the
 * list, so box and list are refilled together.
 */
#include "windowlist.h"

#include <cstring>
#include <cwchar>

BOOL CALLBACK CandidateWindowProc(HWND window, LPARAM param) {
    WindowList* list = reinterpret_cast<WindowList*>(param);
    // A full list still returns TRUE: FALSE would stop EnumWindows and make the fill report
    // failure.
    if (list->count >= kWindowListCapacity) return TRUE;
    if (!IsWindowVisible(window) || IsOwnProcessWindow(window)) return TRUE;
    wchar_t title[kWindowTitleLength + 1];
    int length = GetWindowTextW(window, title, kWindowTitleLength + 1);
    if (length <= 0) return TRUE;
    // A longer title is cut; half of a character that takes two units would show as a box.
    if (length == kWindowTitleLength && IS_HIGH_SURROGATE(title[length - 1])) title[--length] = L'\0';
    // Goes by title alone, so it also drops a window of another process, which the check above
    // lets through.
    if (std::wcscmp(title, L"Mureta") == 0) return TRUE;
    if (!(GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_WINDOWEDGE) &&
        !(GetWindowLongPtrW(window, GWL_STYLE) & WS_POPUP)) {
        return TRUE;
    }
    wchar_t className[256];
    // With no class name the text is empty, matches neither name below, and the window stays a
    // candidate.
    if (GetClassNameW(window, className, 256) <= 0) className[0] = 0;
    WINDOWINFO info;
    std::memset(&info, 0, sizeof info);  // cbSize stays 0, as the system accepts
    if (GetWindowInfo(window, &info) &&
        (std::wcscmp(className, L"Windows.UI.Core.CoreWindow") == 0 ||
         std::wcscmp(className, L"ApplicationFrameWindow") == 0)) {
        return TRUE;
    }
    WindowEntry& entry = list->entries[list->count];
    entry.window = window;
    wcscpy_s(entry.title, kWindowTitleLength + 1, title);
    ++list->count;
    return TRUE;
}

std::wstring WindowTextOf(HWND window) {
    const int length = GetWindowTextLengthW(window);
    if (length <= 0) return L"";
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    // The reported length can exceed what is copied; resizing to the copied count drops the
    // terminator and any slack.
    text.resize(static_cast<size_t>(GetWindowTextW(window, &text[0], length + 1)));
    return text;
}

std::wstring ImagePathOf(HWND window) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) return L"";
    wchar_t path[MAX_PATH * 4];
    DWORD size = MAX_PATH * 4;
    std::wstring result;
    // size goes in as the buffer's capacity and comes back as the path's length without the
    // terminator.
    if (QueryFullProcessImageNameW(process, 0, path, &size)) result.assign(path, size);
    CloseHandle(process);
    return result;
}

bool IsOwnProcessWindow(HWND window) {
    DWORD pid = 0;
    return GetWindowThreadProcessId(window, &pid) != 0 && pid == GetCurrentProcessId();
}

BOOL FillWindowList(WindowList* list) {
    list->count = 0;
    return EnumWindows(CandidateWindowProc, reinterpret_cast<LPARAM>(list));
}

namespace {

void AddTitles(HWND comboBox, const WindowList* list) {
    for (int32_t i = 0; i < list->count; ++i) {
        SendMessageW(comboBox, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(list->entries[i].title));
    }
}

}  // namespace

LRESULT FillWindowCombo(HWND comboBox, WindowList* list, WindowListFill fill) {
    SendMessageW(comboBox, CB_RESETCONTENT, 0, 0);
    fill(list);
    AddTitles(comboBox, list);
    return SendMessageW(comboBox, CB_SETCURSEL, 0, 0);
}

LRESULT RefillWindowComboKeepingChoice(HWND comboBox, WindowList* list, WindowListFill fill) {
    LRESULT index = SendMessageW(comboBox, CB_GETCURSEL, 0, 0);
    // Taken before the fill overwrites the entries. If item 3 was chosen and an earlier window has
    // gone, the handle is found at 2 and keep becomes 2; with no selection, null matches no entry
    // and keep stays 0.
    HWND chosen = index >= 0 && index < list->count ? list->entries[index].window : nullptr;
    SendMessageW(comboBox, CB_RESETCONTENT, 0, 0);
    fill(list);
    AddTitles(comboBox, list);
    int32_t keep = 0;
    for (int32_t i = 0; i < list->count; ++i) {
        if (list->entries[i].window == chosen) {
            keep = i;
            break;
        }
    }
    return SendMessageW(comboBox, CB_SETCURSEL, keep, 0);
}
