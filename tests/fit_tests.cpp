// No text cut in any of the program's dialogs and pages: each one created from the program's own
// templates in this process, every control's text measured with the control's own font. The
// lock_scaled_desktop session runs these cases again on a desktop scaled to 144 DPI.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <cstdlib>
#include <cwchar>
#include <ostream>
#include <string>

#include "app/app.h"
#include "app/instance.h"
#include "pages/rulespage.h"
#include "pages/targetpage.h"
#include "res/resource.h"
#include "support/testing.h"
#include "support/textfit.h"
#include "update/update.h"

namespace {

struct Shown {
    HWND root;
    HWND destroy;  // what to destroy afterwards
};

HWND Dialog(int id, DLGPROC proc, LPARAM param = 0) {
    return CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), nullptr, proc, param);
}

RuleDialogRequest addRequest;

Shown MainWindow() {
    HWND window = CreateMainWindow(GetModuleHandleW(nullptr));
    return {window, window};
}
// The line under Start with the longest combination a hotkey can have.
Shown MainWindowWithAHotkey() {
    HWND window = CreateMainWindow(GetModuleHandleW(nullptr));
    ShowWayOut(L"Ctrl+Alt+Shift+Win+PageDown");
    return {window, window};
}
Shown About() {
    HWND dialog = Dialog(IDD_ABOUT, AboutDialogProc);
    return {dialog, dialog};
}
Shown Update() {
    HWND dialog = Dialog(IDD_UPDATE, UpdateDialogProc);
    return {dialog, dialog};
}
Shown AddRule() {
    addRequest.path = mt::MakeTempFolder() + L"\\rules.ini";
    HWND dialog = Dialog(IDD_ADD_RULE, AddRuleDialogProc, reinterpret_cast<LPARAM>(&addRequest));
    return {dialog, dialog};
}

struct FitCase {
    const char* name;
    Shown (*open)();
};

void PrintTo(const FitCase& c, std::ostream* out) { *out << c.name; }

// The main window holds the tab host and the three pages (the hidden ones too).
const FitCase kWindows[] = {
    {"MainWindowTabHostAndPages", MainWindow},
    {"MainWindowWithAHotkey", MainWindowWithAHotkey},
    {"About", About},
    {"Update", Update},
    {"AddRule", AddRule},
};

class Fit : public ::testing::TestWithParam<FitCase> {
protected:
    static void SetUpTestSuite() {
        INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_TAB_CLASSES | ICC_LINK_CLASS | ICC_LISTVIEW_CLASSES};
        InitCommonControlsEx(&controls);
    }
    void TearDown() override {
        if (shown.destroy && IsWindow(shown.destroy)) {
            if (shown.destroy == shown.root && GetParam().open == MainWindow) RemoveTrayIcon();
            DestroyWindow(shown.destroy);
        }
        mt::Pump();
    }
    Shown shown = {nullptr, nullptr};
};

TEST_P(Fit, NoTextIsCut) {
    shown = GetParam().open();
    ASSERT_NE(shown.root, nullptr) << "the window was not created";
    ShowWindow(shown.root, SW_SHOWNORMAL);
    UpdateWindow(shown.root);
    mt::Pump();
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    // The scaled session says what the desktop is set to; a system that scales the program's
    // windows itself hands it 96 there, and this run would only repeat the one at 96.
    wchar_t scaled[8] = {};
    if (GetEnvironmentVariableW(L"MURETA_SCALED_DPI", scaled, 8) && _wtoi(scaled) != dpi) {
        GTEST_SKIP() << "the desktop is at " << mt::Narrow(scaled) << " DPI, but this program sees " << dpi
                     << ": the system scales its windows itself";
    }
    const std::vector<mt::CutText> cut = mt::CutTexts(shown.root);
    EXPECT_TRUE(cut.empty()) << "at " << dpi << " DPI:\n" << mt::Describe(cut);
}

INSTANTIATE_TEST_SUITE_P(Windows, Fit, ::testing::ValuesIn(kWindows),
                         [](const ::testing::TestParamInfo<FitCase>& info) { return std::string(info.param.name); });

// The menus: the main window's bar in one row, its popups, and the tray menu with its submenu,
// each item against the text it shows.
TEST(FitMenus, NoItemTextIsCut) {
    HWND window = CreateMainWindow(GetModuleHandleW(nullptr));
    ASSERT_NE(window, nullptr);
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
    mt::Pump();
    HMENU tray = LoadMenuW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_TRAYMENU));
    ASSERT_NE(tray, nullptr);
    HMENU bar = GetMenu(window);
    ASSERT_NE(bar, nullptr);
    const struct {
        const char* name;
        HMENU popup;  // null: the menu bar itself
    } menus[] = {
        {"main menu bar", nullptr},
        {"main menu, first popup", GetSubMenu(bar, 0)},
        {"main menu, second popup", GetSubMenu(bar, 1)},
        {"tray menu and its submenu", GetSubMenu(tray, 0)},
    };
    for (const auto& menu : menus) {
        const std::vector<mt::CutText> cut = mt::CutMenuTexts(window, menu.popup);
        EXPECT_TRUE(cut.empty()) << menu.name << ":\n" << mt::Describe(cut);
    }
    DestroyMenu(tray);
    RemoveTrayIcon();
    DestroyWindow(window);
    mt::Pump();
}

// The usage box: each line of the usage stays one line at the box's width, so that no option's
// description wraps back under the option names. The box is the program's own, shown from a
// thread of this process where its font can be measured.
DWORD WINAPI ShowUsageThread(void*) {
    ShowUsage();
    return 0;
}

BOOL CALLBACK FindBoxOfThread(HWND window, LPARAM found) {
    wchar_t name[16] = {};
    GetClassNameW(window, name, 16);
    if (std::wcscmp(name, L"#32770") != 0 || !IsWindowVisible(window)) return TRUE;
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
}

TEST(FitUsage, NoLineOfTheUsageWraps) {
    DWORD threadId = 0;
    HANDLE thread = CreateThread(nullptr, 0, ShowUsageThread, nullptr, 0, &threadId);
    ASSERT_NE(thread, nullptr);
    HWND box = nullptr;
    EXPECT_TRUE(mt::WaitFor([&] {
        EnumThreadWindows(threadId, FindBoxOfThread, reinterpret_cast<LPARAM>(&box));
        return box != nullptr;
    })) << "no usage box";
    // The box's text is its one static control that holds text.
    HWND text = nullptr;
    for (HWND child = GetWindow(box, GW_CHILD); box && child; child = GetWindow(child, GW_HWNDNEXT)) {
        wchar_t name[16] = {};
        GetClassNameW(child, name, 16);
        if (std::wcscmp(name, L"Static") == 0 && GetWindowTextLengthW(child) > 0) text = child;
    }
    EXPECT_NE(text, nullptr) << "no text in the box";
    if (text) {
        std::wstring usage(static_cast<size_t>(GetWindowTextLengthW(text)) + 1, L'\0');
        usage.resize(static_cast<size_t>(GetWindowTextW(text, &usage[0], static_cast<int>(usage.size()))));
        RECT room = {};
        GetClientRect(text, &room);
        HDC dc = GetDC(text);
        HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(text, WM_GETFONT, 0, 0)));
        size_t start = 0;
        int lines = 0;
        while (start <= usage.size()) {
            size_t end = usage.find(L'\n', start);
            if (end == std::wstring::npos) end = usage.size();
            const std::wstring line = usage.substr(start, end - start);
            RECT measured = {0, 0, 0, 0};
            DrawTextW(dc, line.c_str(), static_cast<int>(line.size()), &measured,
                      DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX | DT_EXPANDTABS);
            EXPECT_LE(measured.right, room.right) << "wraps in a box " << room.right << " px wide: " << mt::Narrow(line);
            ++lines;
            start = end + 1;
        }
        EXPECT_GT(lines, 20) << mt::Narrow(usage);
        SelectObject(dc, old);
        ReleaseDC(text, dc);
    }
    if (box) PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    EXPECT_EQ(WaitForSingleObject(thread, 10000), static_cast<DWORD>(WAIT_OBJECT_0)) << "the box did not close";
    CloseHandle(thread);
}

}  // namespace
