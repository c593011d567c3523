// The real Mureta.exe end to end: its main window, hiding on minimise, and every way of closing
// it, with the settings file it leaves behind.
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "res/resource.h"
#include "settings/settings.h"
#include "support/testing.h"
#include "support/uitexts.h"

namespace {

const std::vector<uint8_t> kFirstStartBytes = {0x54, 0x4F, 0x52, 0x56, 0x41, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00,
                                               0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                               0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00};

std::wstring SettingsFolder() { return mt::RoamingFolder() + L"\\Mureta"; }

std::vector<uint8_t> Bytes(const SettingsRecord& record) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&record);
    return std::vector<uint8_t>(p, p + sizeof record);
}

SettingsRecord Record(int32_t version, unsigned char reserved0, unsigned char reserved1) {
    SettingsRecord record = {};
    std::memcpy(record.magic, "TORVA", 6);
    record.reserved[0] = reserved0;
    record.reserved[1] = reserved1;
    record.version = version;
    return record;
}

std::string Num(long value) { return std::to_string(value); }

using mt::Center;
using mt::Click;
using mt::ClickUntil;
using mt::HitArea;
using mt::HitMap;
using mt::kDoubleClick;
using mt::kRightClick;
using mt::Stays;
using mt::WindowRect;

// The Wine desktop's taskbar keeps one button per top-level window it lists, with the
// window's handle as the button's id, and shows the buttons of the windows it lists.
bool OnTaskbar(HWND window) {
    HWND tray = FindWindowW(L"Shell_TrayWnd", nullptr);
    for (HWND button = GetWindow(tray ? tray : GetDesktopWindow(), GW_CHILD); tray && button;
         button = GetWindow(button, GW_HWNDNEXT)) {
        if (GetWindowLongPtrW(button, GWLP_ID) == reinterpret_cast<LONG_PTR>(window) && IsWindowVisible(button))
            return true;
    }
    return false;
}

HWND OnlyMenuPopup(DWORD pid) {
    std::vector<HWND> popups = mt::MenuPopups(pid);
    return popups.size() == 1 ? popups[0] : nullptr;
}

LONG Height(HWND window) {
    RECT rect = WindowRect(window);
    return rect.bottom - rect.top;
}

class Shell : public ::testing::Test {
protected:
    mt::Process mureta;
    HWND mainWindow = nullptr;

    void TearDown() override {
        if (mureta.handle) {
            if (mainWindow && IsWindow(mainWindow)) PostMessageW(mainWindow, WM_CLOSE, 0, 0);
            mt::WaitExit(mureta, 10000);
            mt::Kill(mureta);
        }
    }

    // A first start: no settings folder.
    void StartFresh() {
        mt::RemoveTree(SettingsFolder());
        ASSERT_FALSE(mt::FileExists(SettingsFolder()));
        Start();
    }

    void Start() {
        std::string failure;
        mainWindow = mt::StartMureta(&mureta, &failure);
        ASSERT_NE(mainWindow, nullptr) << failure;
    }

    bool Running() const { return WaitForSingleObject(mureta.handle, 0) == WAIT_TIMEOUT; }

    // Makes the main window the foreground window by a real click on its caption.
    void FrontByClick() {
        RECT caption = HitArea(mainWindow, HTCAPTION);
        ASSERT_FALSE(IsRectEmpty(&caption)) << "no caption found";
        ASSERT_TRUE(ClickUntil(Center(caption), [&] { return GetForegroundWindow() == mainWindow; }))
            << "the main window did not come to the front";
    }

    // Opens the first menu of the menu bar by a real click near its left end (the first item
    // starts at the left edge of the bar, whatever the font).
    HWND OpenFileMenu() {
        RECT bar = HitArea(mainWindow, HTMENU);
        EXPECT_FALSE(IsRectEmpty(&bar)) << "no menu bar found";
        if (IsRectEmpty(&bar)) return nullptr;
        HWND popup = nullptr;
        POINT at = {bar.left + 8, (bar.top + bar.bottom) / 2};
        EXPECT_TRUE(ClickUntil(at, [&] { return (popup = OnlyMenuPopup(mureta.pid)) != nullptr; }))
            << "clicking the menu bar at " << at.x << "," << at.y << " opened no menu";
        return popup;
    }
};

TEST_F(Shell, MainWindowHasItsFirstSizeCaptionAndMenuBar) {
    StartFresh();
    wchar_t name[64] = {};
    GetClassNameW(mainWindow, name, 64);
    EXPECT_STREQ(name, L"Mureta");
    wchar_t title[64] = {};
    GetWindowTextW(mainWindow, title, 64);
    EXPECT_EQ(std::wstring(title), mt::Ui(IDS_APP_TITLE));

    RECT outer = WindowRect(mainWindow);
    EXPECT_EQ(outer.right - outer.left, 300) << mt::RectText(outer);
    EXPECT_EQ(outer.bottom - outer.top, 240) << mt::RectText(outer);
    EXPECT_EQ(GetParent(mainWindow), nullptr);
    EXPECT_EQ(GetWindow(mainWindow, GW_OWNER), nullptr);

    LONG style = GetWindowLongW(mainWindow, GWL_STYLE);
    EXPECT_TRUE(style & WS_SYSMENU);
    EXPECT_TRUE(style & WS_MINIMIZEBOX);
    // Resizable, so that every cell of the rules list can be read; 300 x 240 is the first start's size.
    EXPECT_TRUE(style & WS_THICKFRAME);
    EXPECT_TRUE(style & WS_MAXIMIZEBOX);
    EXPECT_FALSE(style & (WS_CHILD | WS_POPUP | WS_DISABLED | WS_MAXIMIZE | WS_MINIMIZE));
    // The system adds the window edge to every window with a caption; nothing else may be set.
    LONG exStyle = GetWindowLongW(mainWindow, GWL_EXSTYLE);
    EXPECT_EQ(exStyle & ~WS_EX_WINDOWEDGE, 0) << std::hex << exStyle;

    // The class menu is attached and drawn as a bar between caption and client area.
    EXPECT_NE(GetMenu(mainWindow), nullptr);
    HitMap frame(mainWindow);
    RECT caption = frame.Area(HTCAPTION);
    RECT bar = frame.Area(HTMENU);
    RECT client = mt::ClientOnScreen(mainWindow);
    EXPECT_FALSE(IsRectEmpty(&bar)) << "no menu bar";
    EXPECT_GE(bar.top, caption.bottom);
    EXPECT_LE(bar.bottom, client.top);
    EXPECT_GE(bar.bottom - bar.top, GetSystemMetrics(SM_CYMENU) - 1) << "more or less than one row";
    EXPECT_LE(bar.bottom - bar.top, GetSystemMetrics(SM_CYMENU) + 1) << "more or less than one row";

    // A minimise button and a sizing border all round the frame.
    RECT minButton = frame.Area(HTMINBUTTON);
    EXPECT_FALSE(IsRectEmpty(&minButton)) << "no minimise button";
    for (LRESULT sizing : {HTLEFT, HTRIGHT, HTTOP, HTTOPLEFT, HTTOPRIGHT, HTBOTTOM, HTBOTTOMLEFT, HTBOTTOMRIGHT}) {
        RECT area = frame.Area(sizing);
        EXPECT_FALSE(IsRectEmpty(&area)) << "no sizing border " << sizing;
    }
    EXPECT_TRUE(mt::WaitFor([&] { return OnTaskbar(mainWindow); })) << "not listed on the taskbar";
}

TEST_F(Shell, MenuBarHoldsFileWithOneItemAndHelpWithTwo) {
    StartFresh();
    HWND file = OpenFileMenu();
    ASSERT_NE(file, nullptr);
    LONG fileHeight = Height(file);
    // The arrow keys walk the bar: File, Help, then the system menu, then File again. A cycle of
    // three through File and Help means the bar holds just these two menus.
    ASSERT_TRUE(mt::Xdo({"key", "Right"}));
    HWND help = nullptr;
    ASSERT_TRUE(mt::WaitFor([&] {
        help = OnlyMenuPopup(mureta.pid);
        return help && Height(help) != fileHeight;
    })) << "Right did not open a second, different menu";
    LONG helpHeight = Height(help);
    // One item and two items of the same height inside the same frame.
    LONG item = helpHeight - fileHeight;
    EXPECT_GT(item, 0);
    EXPECT_LT(fileHeight - item, item) << "File " << fileHeight << " px, Help " << helpHeight << " px";
    ASSERT_TRUE(mt::Xdo({"key", "Right"}));
    EXPECT_TRUE(mt::WaitFor([&] {
        HWND popup = OnlyMenuPopup(mureta.pid);
        return popup && Height(popup) != fileHeight && Height(popup) != helpHeight;
    })) << "Right after Help did not open the system menu";
    ASSERT_TRUE(mt::Xdo({"key", "Right"}));
    EXPECT_TRUE(mt::WaitFor([&] {
        HWND popup = OnlyMenuPopup(mureta.pid);
        return popup && Height(popup) == fileHeight;
    })) << "the bar holds more than two menus";
    ASSERT_TRUE(mt::Xdo({"key", "Escape", "Escape"}));
    EXPECT_TRUE(mt::WaitFor([&] { return mt::MenuPopups(mureta.pid).empty(); }));

    // The texts of the class menu, from the program's own resources.
    HMODULE module = LoadLibraryExW(mt::MuretaExe().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr);
    HMENU menu = LoadMenuW(module, MAKEINTRESOURCEW(109));
    ASSERT_NE(menu, nullptr);
    struct Expected {
        const wchar_t* text;
        std::vector<const wchar_t*> items;
    };
    const Expected chinese[] = {{L"文件", {L"退出"}}, {L"帮助", {L"关于...", L"检查更新"}}};
    const Expected traditional[] = {{L"檔案", {L"結束"}}, {L"說明", {L"關於...", L"檢查更新"}}};
    const Expected english[] = {{L"File", {L"Exit"}}, {L"Help", {L"About...", L"Check for updates"}}};
    const Expected* expected = mt::ExpectedTexts() == mt::RunTexts::English       ? english
                               : mt::ExpectedTexts() == mt::RunTexts::Traditional ? traditional
                                                                                  : chinese;
    ASSERT_EQ(GetMenuItemCount(menu), 2);
    for (int i = 0; i < 2; ++i) {
        wchar_t text[64] = {};
        GetMenuStringW(menu, i, text, 64, MF_BYPOSITION);
        EXPECT_STREQ(text, expected[i].text);
        HMENU sub = GetSubMenu(menu, i);
        ASSERT_NE(sub, nullptr);
        ASSERT_EQ(GetMenuItemCount(sub), static_cast<int>(expected[i].items.size()));
        for (size_t j = 0; j < expected[i].items.size(); ++j) {
            GetMenuStringW(sub, static_cast<UINT>(j), text, 64, MF_BYPOSITION);
            EXPECT_STREQ(text, expected[i].items[j]);
        }
    }
    DestroyMenu(menu);
    FreeLibrary(module);
}

class ShellMinimise;
struct MinimiseWay {
    const char* name;
    void (ShellMinimise::*minimise)();
};

class ShellMinimise : public Shell, public ::testing::WithParamInterface<MinimiseWay> {
public:
    void ClickMinimiseButton() {
        RECT button = HitArea(mainWindow, HTMINBUTTON);
        ASSERT_FALSE(IsRectEmpty(&button)) << "no minimise button";
        ASSERT_TRUE(ClickUntil(Center(button), [&] { return !IsWindowVisible(mainWindow); }))
            << "clicking the minimise button at " << mt::RectText(button) << " did not hide the window";
    }
    void SendMinimise() { SendMessageW(mainWindow, WM_SYSCOMMAND, SC_MINIMIZE, 0); }
};

void PrintTo(const MinimiseWay& way, std::ostream* out) { *out << way.name; }

const MinimiseWay kMinimiseWays[] = {
    {"MinimiseButtonClick", &ShellMinimise::ClickMinimiseButton},
    {"SysCommandMinimize", &ShellMinimise::SendMinimise},
};

TEST_P(ShellMinimise, HidesWindowAndKeepsRunning) {
    StartFresh();
    ASSERT_TRUE(mt::WaitFor([&] { return OnTaskbar(mainWindow); })) << "not listed on the taskbar";
    (this->*GetParam().minimise)();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(mt::WaitFor([&] { return !IsWindowVisible(mainWindow) && !OnTaskbar(mainWindow); }))
        << "visible " << IsWindowVisible(mainWindow) << ", on the taskbar " << OnTaskbar(mainWindow);
    EXPECT_TRUE(IsIconic(mainWindow));
    // Minimising is not closing: the process and its window live on, hidden.
    EXPECT_TRUE(mt::Stays([&] { return Running() && IsWindow(mainWindow) && !IsWindowVisible(mainWindow); }, 500));
    EXPECT_FALSE(mt::FileExists(mt::SettingsFile())) << "minimising wrote the settings";
    // The hidden window still closes the normal way.
    PostMessageW(mainWindow, WM_CLOSE, 0, 0);
    EXPECT_EQ(mt::WaitExit(mureta, 10000), 0u);
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(mt::ReadBytes(mt::SettingsFile(), &bytes));
    EXPECT_EQ(mt::HexText(bytes), mt::HexText(kFirstStartBytes));
}

INSTANTIATE_TEST_SUITE_P(Ways, ShellMinimise, ::testing::ValuesIn(kMinimiseWays),
                         [](const ::testing::TestParamInfo<MinimiseWay>& info) { return std::string(info.param.name); });

class ShellClose;
struct CloseWay {
    const char* name;
    void (ShellClose::*close)();
};

class ShellClose : public Shell, public ::testing::WithParamInterface<CloseWay> {
public:
    // File → Exit: a real click on the menu bar, then on the one item of the menu.
    void FileExit() {
        HWND popup = OpenFileMenu();
        ASSERT_NE(popup, nullptr);
        RECT item = WindowRect(popup);
        ASSERT_TRUE(ClickUntil(Center(item), [&] { return !Running(); }, 3000))
            << "clicking the item at " << mt::RectText(item) << " did not end the program";
    }
    void PostClose() { PostMessageW(mainWindow, WM_CLOSE, 0, 0); }
    void CloseButton() {
        RECT button = HitArea(mainWindow, HTCLOSE);
        ASSERT_FALSE(IsRectEmpty(&button)) << "no close button";
        ASSERT_TRUE(ClickUntil(Center(button), [&] { return !Running(); }, 3000))
            << "clicking the close button at " << mt::RectText(button) << " did not end the program";
    }
    // The last item of a menu that is open: Exit in the tray menu.
    void ClickLastItem(HWND popup) {
        RECT rect = WindowRect(popup);
        POINT last = {(rect.left + rect.right) / 2, rect.bottom - 8};
        ASSERT_TRUE(ClickUntil(last, [&] { return !Running(); }, 3000))
            << "clicking the last item at " << last.x << "," << last.y << " did not end the program";
    }
    void SystemMenuClose() {
        RECT icon = HitArea(mainWindow, HTSYSMENU);
        ASSERT_FALSE(IsRectEmpty(&icon)) << "no system menu button";
        HWND popup = nullptr;
        ASSERT_TRUE(ClickUntil(Center(icon), [&] { return (popup = OnlyMenuPopup(mureta.pid)) != nullptr; }))
            << "clicking the system menu button opened no menu";
        // Its Close item, by its mnemonic (Wine adds an About item below it).
        ASSERT_TRUE(mt::Xdo({"key", "c"}));
        ASSERT_TRUE(mt::WaitFor([&] { return !Running(); })) << "choosing Close did not end the program";
    }
    void TrayExit() {
        HWND popup = nullptr;
        ASSERT_TRUE(ClickUntil(mt::TrayIconSlot(0), [&] { return (popup = OnlyMenuPopup(mureta.pid)) != nullptr; },
                               1500, 9000, kRightClick))
            << "a right click on the icon opened no menu";
        ClickLastItem(popup);
    }
    void AltF4() {
        FrontByClick();
        if (HasFatalFailure()) return;
        DWORD start = GetTickCount();
        bool ended = false;
        // Another try only while the program still runs, so a late first key cannot close a
        // window that comes to the front after it.
        while (!ended && GetTickCount() - start < 9000) {
            ASSERT_TRUE(mt::Xdo({"key", "alt+F4"}));
            ended = mt::WaitFor([&] { return !Running(); }, 3000);
        }
        ASSERT_TRUE(ended) << "Alt+F4 did not end the program";
    }
};

void PrintTo(const CloseWay& way, std::ostream* out) { *out << way.name; }

const CloseWay kCloseWays[] = {
    {"FileExitByClicks", &ShellClose::FileExit},
    {"PostedWmClose", &ShellClose::PostClose},
    {"CloseButtonClick", &ShellClose::CloseButton},
    {"SystemMenuClose", &ShellClose::SystemMenuClose},
    {"TrayMenuExit", &ShellClose::TrayExit},
    {"AltF4Keystroke", &ShellClose::AltF4},
};

TEST_P(ShellClose, FirstStartEndsWithCodeZeroAndWritesDefaults) {
    StartFresh();
    // Read once at start, written once at the end: nothing on disk while it runs.
    EXPECT_FALSE(mt::FileExists(mt::SettingsFile()));
    (this->*GetParam().close)();
    if (HasFatalFailure()) return;
    EXPECT_EQ(mt::WaitExit(mureta, 10000), 0u);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(mt::ReadBytes(mt::SettingsFile(), &bytes)) << "no settings file";
    EXPECT_EQ(mt::HexText(bytes), mt::HexText(kFirstStartBytes));
}

INSTANTIATE_TEST_SUITE_P(Ways, ShellClose, ::testing::ValuesIn(kCloseWays),
                         [](const ::testing::TestParamInfo<CloseWay>& info) { return std::string(info.param.name); });

struct FileCase {
    const char* name;
    std::vector<uint8_t> before;
    std::vector<uint8_t> after;
};

std::vector<FileCase> FileCases() {
    SettingsRecord kept = Record(6, 0xA5, 0x5A);
    kept.minimize = 0;
    kept.foreground = 1;
    kept.borderless = 1;
    kept.fullscreen = 0;
    kept.checkUpdates = 0;
    SettingsRecord odd = Record(6, 0x01, 0x00);
    odd.minimize = 1;
    odd.fullscreen = 2;
    odd.checkUpdates = 0;
    SettingsRecord stale = Record(5, 0xC3, 0x3C);
    stale.borderless = 1;
    stale.checkUpdates = 0;
    std::vector<uint8_t> defaultsKeepingReserved = kFirstStartBytes;
    defaultsKeepingReserved[6] = 0xC3;
    defaultsKeepingReserved[7] = 0x3C;
    return {
        {"NonDefaultOptions", Bytes(kept), Bytes(kept)},
        {"OutOfRangeValue", Bytes(odd), Bytes(odd)},
        {"OldVersionReplacedByDefaults", Bytes(stale), defaultsKeepingReserved},
    };
}

void PrintTo(const FileCase& file, std::ostream* out) { *out << file.name; }

class ShellSettingsFile : public Shell, public ::testing::WithParamInterface<FileCase> {};

TEST_P(ShellSettingsFile, IsReadAtStartAndWrittenAtClose) {
    mt::RemoveTree(SettingsFolder());
    ASSERT_TRUE(mt::WriteBytes(mt::SettingsFile(), GetParam().before));
    Start();
    if (HasFatalFailure()) return;
    // The window is up, so the file has been read; from now on the record lives in memory only.
    // Without the file, what comes back at close can only be what was read.
    ASSERT_TRUE(DeleteFileW(mt::SettingsFile().c_str()));
    EXPECT_TRUE(mt::Stays([&] { return !mt::FileExists(mt::SettingsFile()); }, 300)) << "written while running";
    PostMessageW(mainWindow, WM_CLOSE, 0, 0);
    EXPECT_EQ(mt::WaitExit(mureta, 10000), 0u);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(mt::ReadBytes(mt::SettingsFile(), &bytes)) << "no settings file after close";
    EXPECT_EQ(mt::HexText(bytes), mt::HexText(GetParam().after));
}

INSTANTIATE_TEST_SUITE_P(Files, ShellSettingsFile, ::testing::ValuesIn(FileCases()),
                         [](const ::testing::TestParamInfo<FileCase>& info) { return std::string(info.param.name); });

TEST_F(Shell, KilledProcessLeavesSettingsFileAlone) {
    // A first start that is killed writes nothing.
    StartFresh();
    mt::Kill(mureta);
    EXPECT_FALSE(mt::FileExists(mt::SettingsFile()));

    // Neither does a killed run over an existing file: what is on disk at the kill stays.
    SettingsRecord marker = Record(6, 0x77, 0x88);
    marker.foreground = 1;
    ASSERT_TRUE(mt::WriteBytes(mt::SettingsFile(), kFirstStartBytes));
    Start();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(mt::WriteBytes(mt::SettingsFile(), Bytes(marker)));
    mt::Kill(mureta);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(mt::ReadBytes(mt::SettingsFile(), &bytes));
    EXPECT_EQ(mt::HexText(bytes), mt::HexText(Bytes(marker)));
}

// ---- The notification-area icon ----

class ShellTray : public Shell {
public:
    void StartWithIcon() {
        StartFresh();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(mt::WaitFor([&] { return mt::TrayIconPresent(mainWindow, 1); })) << "no icon after start";
    }

    void Hide() {
        PostMessageW(mainWindow, WM_SYSCOMMAND, SC_MINIMIZE, 0);
        ASSERT_TRUE(mt::WaitFor([&] { return !IsWindowVisible(mainWindow); })) << "the window did not hide";
    }

    bool InFront() const {
        return IsWindowVisible(mainWindow) && !IsIconic(mainWindow) && GetForegroundWindow() == mainWindow;
    }

    void DoubleClickBringsItBack() {
        EXPECT_TRUE(ClickUntil(mt::TrayIconSlot(0), [&] { return InFront(); }, 2000, 9000, kDoubleClick))
            << "visible " << IsWindowVisible(mainWindow) << ", minimised " << IsIconic(mainWindow) << ", in front "
            << (GetForegroundWindow() == mainWindow);
    }
};

// Visible tooltips anywhere on the desktop.
bool TooltipShown() {
    for (HWND window = GetTopWindow(nullptr); window; window = GetWindow(window, GW_HWNDNEXT)) {
        wchar_t name[64] = {};
        GetClassNameW(window, name, 64);
        if (lstrcmpiW(name, L"tooltips_class32") == 0 && IsWindowVisible(window)) return true;
    }
    return false;
}

TEST_F(ShellTray, IconIsThereAfterStartWithoutTooltip) {
    StartWithIcon();
    if (HasFatalFailure()) return;
    // A second icon of our own, with a tip, shows that a tip would be seen where it is hovered.
    HWND owner = CreateWindowW(L"STATIC", L"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    NOTIFYICONDATAW probe = {};
    probe.cbSize = sizeof probe;
    probe.hWnd = owner;
    probe.uID = 7;
    probe.uFlags = NIF_ICON | NIF_TIP;
    probe.hIcon = LoadIconW(nullptr, MAKEINTRESOURCEW(32512));
    lstrcpyW(probe.szTip, L"probe tip");
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &probe));
    POINT mureta = mt::TrayIconSlot(0);
    POINT tipped = mt::TrayIconSlot(1);
    ASSERT_TRUE(mt::Xdo({"mousemove", Num(tipped.x), Num(tipped.y), "mousemove", Num(tipped.x + 1), Num(tipped.y)}));
    EXPECT_TRUE(mt::WaitFor(TooltipShown, 5000)) << "hovering an icon with a tip showed no tip";
    ASSERT_TRUE(mt::Xdo({"mousemove", "640", "500"}));
    ASSERT_TRUE(mt::WaitFor([] { return !TooltipShown(); }));
    ASSERT_TRUE(mt::Xdo({"mousemove", Num(mureta.x), Num(mureta.y), "mousemove", Num(mureta.x + 1), Num(mureta.y)}));
    EXPECT_TRUE(mt::Stays([] { return !TooltipShown(); }, 2500)) << "the icon shows a tip";
    Shell_NotifyIconW(NIM_DELETE, &probe);
    DestroyWindow(owner);
    EXPECT_TRUE(mt::TrayIconPresent(mainWindow, 1));
}

TEST_F(ShellTray, DoubleClickBringsHiddenWindowBackToFront) {
    StartWithIcon();
    if (HasFatalFailure()) return;
    Hide();
    if (HasFatalFailure()) return;
    DoubleClickBringsItBack();
}

TEST_F(ShellTray, MovesSingleClicksAndReleasesDoNothing) {
    StartWithIcon();
    if (HasFatalFailure()) return;
    Hide();
    if (HasFatalFailure()) return;
    POINT icon = mt::TrayIconSlot(0);
    ASSERT_TRUE(mt::Xdo({"mousemove", Num(icon.x - 3), Num(icon.y), "mousemove", Num(icon.x + 3), Num(icon.y),
                         "click", "1", "sleep", "0.6", "click", "1"}));
    EXPECT_TRUE(mt::Stays([&] { return !IsWindowVisible(mainWindow) && mt::MenuPopups(mureta.pid).empty(); }, 1500))
        << "a move or a single click did something";
    // The same spot answers a double click, so the clicks above did reach the icon.
    DoubleClickBringsItBack();
}

TEST_F(ShellTray, RightClickOpensTheMenu) {
    StartWithIcon();
    if (HasFatalFailure()) return;
    HWND popup = nullptr;
    ASSERT_TRUE(ClickUntil(mt::TrayIconSlot(0), [&] { return (popup = OnlyMenuPopup(mureta.pid)) != nullptr; }, 1500,
                           9000, kRightClick))
        << "a right click on the icon opened no menu";
    // It opens where the pointer is, above the taskbar.
    RECT rect = WindowRect(popup);
    EXPECT_LT(rect.top, mt::TrayIconSlot(0).y);
    ASSERT_TRUE(mt::Xdo({"key", "Escape"}));
    EXPECT_TRUE(mt::WaitFor([&] { return mt::MenuPopups(mureta.pid).empty(); })) << "Escape did not close the menu";
    EXPECT_TRUE(Running());
}

TEST_F(ShellTray, IconComesBackWhenTheNotificationAreaIsRecreated) {
    StartWithIcon();
    if (HasFatalFailure()) return;
    Hide();
    if (HasFatalFailure()) return;
    // What a restarted shell looks like to the program: its icon gone, then the broadcast.
    ASSERT_TRUE(mt::RemoveTrayIconOf(mainWindow, 1));
    ASSERT_FALSE(mt::TrayIconPresent(mainWindow, 1));
    ASSERT_TRUE(PostMessageW(HWND_BROADCAST, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0));
    EXPECT_TRUE(mt::WaitFor([&] { return mt::TrayIconPresent(mainWindow, 1); })) << "the icon was not added again";
    // And it answers: the hidden window comes back by it.
    DoubleClickBringsItBack();
}

}  // namespace
