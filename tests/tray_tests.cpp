// The settings page and the tray icon's menu, with the real main window in this process and
// target windows in a helper process. Menus can be read only inside their own process: while
// the UI thread runs the open tray menu, a helper thread of this process reads its items and
// chooses in it with real clicks and keys.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "app/app.h"
#include "lock/lockcontrol.h"
#include "pages/settingspage.h"
#include "res/resource.h"
#include "settings/settings.h"
#include "support/mainwindowtest.h"
#include "support/testing.h"
#include "support/uitexts.h"

namespace {

std::string Num(long value) { return std::to_string(value); }

bool ClickPoint(POINT at) { return mt::Xdo({"mousemove", Num(at.x), Num(at.y), "click", "1"}); }

POINT Center(const RECT& rect) { return POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2}; }

// ---- Reading and choosing in an open menu ----

struct MenuItem {
    UINT id;
    std::wstring text;
    bool separator;
    bool grayed;
    bool checked;
    HMENU submenu;
};

std::vector<MenuItem> ReadItems(HMENU menu) {
    std::vector<MenuItem> items;
    int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        wchar_t text[256] = {};
        MENUITEMINFOW info = {};
        info.cbSize = sizeof info;
        info.fMask = MIIM_ID | MIIM_STATE | MIIM_SUBMENU | MIIM_FTYPE | MIIM_STRING;
        info.dwTypeData = text;
        info.cch = 256;
        GetMenuItemInfoW(menu, i, TRUE, &info);
        items.push_back({info.wID, text, (info.fType & MFT_SEPARATOR) != 0, (info.fState & MFS_GRAYED) != 0,
                         (info.fState & MFS_CHECKED) != 0, info.hSubMenu});
    }
    return items;
}

bool NoMenuOpen() { return mt::MenuPopups(GetCurrentProcessId()).empty(); }

// The topmost popup when exactly that many are open (the menu, then its submenu).
HWND OpenPopup(size_t depth) {
    std::vector<HWND> popups = mt::MenuPopups(GetCurrentProcessId());
    return popups.size() == depth ? popups.front() : nullptr;
}


// What the helper thread saw of the menu.
struct MenuSeen {
    bool opened = false;
    HMENU menu = nullptr;
    std::vector<MenuItem> items;
    std::vector<MenuItem> windowItems;    // the window submenu, when there is one
    std::vector<MenuItem> settingsItems;  // the "Mureta 设置" submenu
};

// Runs on the helper thread with the open menu: reads it, then closes it somehow.
typedef std::function<void(HWND popup, MenuSeen* seen)> MenuAction;

struct MenuVisit {
    MenuAction act;
    MenuSeen seen;  // read by the UI thread once the helper has ended
    std::atomic<bool> opened{false};
    std::atomic<bool> done{false};
    DWORD waitMs = 10000;  // for the menu to open
};

DWORD WINAPI MenuVisitProc(void* param) {
    MenuVisit* visit = static_cast<MenuVisit*>(param);
    HWND popup = nullptr;
    if (mt::WaitFor([&] { return (popup = OpenPopup(1)) != nullptr; }, visit->waitMs)) {
        MenuSeen& seen = visit->seen;
        seen.menu = reinterpret_cast<HMENU>(SendMessageW(popup, MN_GETHMENU, 0, 0));
        seen.items = ReadItems(seen.menu);
        if (seen.items.size() > 4) {
            if (seen.items[3].submenu) seen.windowItems = ReadItems(seen.items[3].submenu);
            if (seen.items[4].submenu) seen.settingsItems = ReadItems(seen.items[4].submenu);
        }
        seen.opened = true;
        visit->opened = true;
        visit->act(popup, &seen);
    }
    visit->done = true;
    return 0;
}

// Closes the menu without choosing: Escape, or a click on the desktop beside it when the keys
// go elsewhere (the owner cannot take the keyboard while it is hidden).
void Dismiss(HWND popup, MenuSeen*) {
    mt::Xdo({"key", "Escape"});
    if (mt::WaitFor(NoMenuOpen, 1000)) return;
    RECT rect = {};
    GetWindowRect(popup, &rect);
    ClickPoint(POINT{rect.left > 640 ? 100 : 1180, 700});
    if (mt::WaitFor(NoMenuOpen, 3000)) return;
    EndMenu();  // so that a test that fails here still ends
}

RECT ItemRect(HMENU menu, int position) {
    RECT rect = {};
    GetMenuItemRect(nullptr, menu, position, &rect);
    return rect;
}

// Clicks the item at that position of the top menu.
MenuAction Choose(int position) {
    return [position](HWND, MenuSeen* seen) { ClickPoint(Center(ItemRect(seen->menu, position))); };
}

// Opens the submenu at that position of the top menu, then clicks its item.
MenuAction ChooseInSubmenu(int position, int item) {
    return [position, item](HWND, MenuSeen* seen) {
        if (static_cast<size_t>(position) >= seen->items.size()) {
            Dismiss(nullptr, seen);
            return;
        }
        HMENU submenu = seen->items[position].submenu;
        ClickPoint(Center(ItemRect(seen->menu, position)));
        if (!mt::WaitFor([] { return OpenPopup(2) != nullptr; }, 5000)) {
            Dismiss(nullptr, seen);
            return;
        }
        // A long submenu may still be placed anew after it shows (moved up to fit the screen), and
        // a loaded menu loop may take a while to follow the pointer: the pointer goes to the item
        // where it is now until the menu shows that item as the one under it, and only then clicks.
        const bool underPointer = mt::WaitFor([&] {
            const RECT now = ItemRect(submenu, item);
            if (IsRectEmpty(&now)) return false;
            const POINT at = Center(now);
            mt::Xdo({"mousemove", Num(at.x), Num(at.y)});
            return mt::WaitFor([&] { return (GetMenuState(submenu, item, MF_BYPOSITION) & MF_HILITE) != 0; }, 500);
        }, 5000);
        if (underPointer) mt::Xdo({"click", "1"});
        else ClickPoint(Center(ItemRect(submenu, item)));
    };
}

// ---- The fixture ----

struct OptionField {
    const char* name;
    int boxId;
    UINT trayId;  // 0 for the option the tray does not offer
    int32_t SettingsRecord::*field;
};

const OptionField kOptions[] = {
    {"Minimize", IDC_OPT_MINIMIZE, IDM_TRAY_OPT_MINIMIZE, &SettingsRecord::minimize},
    {"Foreground", IDC_OPT_FOREGROUND, IDM_TRAY_OPT_FOREGROUND, &SettingsRecord::foreground},
    {"Borderless", IDC_OPT_BORDERLESS, IDM_TRAY_OPT_BORDERLESS, &SettingsRecord::borderless},
    {"Fullscreen", IDC_OPT_FULLSCREEN, IDM_TRAY_OPT_FULLSCREEN, &SettingsRecord::fullscreen},
    {"CheckUpdates", IDC_OPT_CHECK_UPDATES, 0, &SettingsRecord::checkUpdates},
};

void PrintTo(const OptionField& option, std::ostream* out) { *out << option.name; }

bool SameRecord(const SettingsRecord& a, const SettingsRecord& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

class TrayTest : public mt::MainWindowTest {
public:
    void SetUp() override {
        CreateApp({"title=tray target A;x=80;y=80;w=400;h=300", "title=tray target B;x=560;y=80;w=400;h=300"});
        if (HasFatalFailure()) return;
        a = targets.windows[0];
        b = targets.windows[1];
        // Whatever an earlier test left in the settings file: all options off.
        UseOptions(0, 0, 0, 0);
        liveSettings.checkUpdates = 0;
        ShowApp();
        mt::ReadBytes(mt::SettingsFile(), &fileAtStart);

        settingsPage = lockRequest.settingsPage;
        targetPage = lockRequest.targetPage;
        ASSERT_TRUE(settingsPage && targetPage);
        combo = GetDlgItem(targetPage, IDC_TARGET_COMBO);
        apply = GetDlgItem(settingsPage, IDC_APPLY);
        cancel = GetDlgItem(settingsPage, IDC_CANCEL);
        ASSERT_TRUE(mt::WaitFor([&] { return mt::TrayIconPresent(mainWindow, 1); })) << "no tray icon";
    }

    void TearDown() override {
        MainWindowTest::TearDown();
        // The next program started in this prefix finds the file as this test did.
        if (fileAtStart.empty()) DeleteFileW(mt::SettingsFile().c_str());
        else mt::WriteBytes(mt::SettingsFile(), fileAtStart);
    }

    HWND Box(const OptionField& option) const { return GetDlgItem(settingsPage, option.boxId); }
    bool Checked(HWND box) const { return SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED; }
    bool Shown(HWND window) const { return (GetWindowLongPtrW(window, GWL_STYLE) & WS_VISIBLE) != 0; }

    // A real click on a control of the main window, in front.
    void ClickControl(HWND control) {
        BringToFront(mainWindow);
        if (HasFatalFailure()) return;
        ClickAt(control);
    }

    void ClickUntil(HWND control, const std::function<bool()>& cond, const char* what) {
        ClickControl(control);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(mt::WaitFor(cond)) << what;
    }

    void SwitchTab(int index) {
        HWND tab = lockRequest.tabControl;
        BringToFront(mainWindow);
        RECT item = {};
        ASSERT_TRUE(SendMessageW(tab, TCM_GETITEMRECT, index, reinterpret_cast<LPARAM>(&item)));
        MapWindowPoints(tab, nullptr, reinterpret_cast<POINT*>(&item), 2);
        POINT at = Center(item);
        ASSERT_TRUE(mt::WaitFor([&] { return WindowFromPoint(at) == tab; })) << "something covers the tab";
        ASSERT_TRUE(ClickPoint(at));
        HWND page = index == 1 ? settingsPage : targetPage;
        ASSERT_TRUE(mt::WaitFor([&] { return Shown(page); })) << "tab " << index << " did not show its page";
    }

    void ClickBox(const OptionField& option) {
        int32_t before = liveSettings.*option.field;
        ClickUntil(Box(option), [&] { return liveSettings.*option.field != before; },
                   "the click did not change the live record");
    }

    void Hide() {
        PostMessageW(mainWindow, WM_SYSCOMMAND, SC_MINIMIZE, 0);
        ASSERT_TRUE(mt::WaitFor([&] { return !IsWindowVisible(mainWindow); })) << "the window did not hide";
    }

    // Opens the tray menu with a real right click on the icon (or by posting the shell's
    // message, when given), lets the helper thread act in it, and waits until it has closed
    // and what was chosen has been handled.
    MenuSeen RunTrayMenu(const MenuAction& act, LPARAM postedEvent = 0) {
        MenuVisit visit;
        visit.act = act;
        HANDLE helper = CreateThread(nullptr, 0, MenuVisitProc, &visit, 0, nullptr);
        DWORD start = GetTickCount();
        int clicks = 0;
        const POINT icon = mt::TrayIconSlot(0);
        HWND taskbar = FindWindowW(L"Shell_TrayWnd", nullptr);
        while (!visit.opened && !visit.done && GetTickCount() - start < 9000) {
            // Many target windows may come over the icon (placed by the system where it likes):
            // the taskbar is raised above them, as a shell's taskbar stays above other windows.
            if (taskbar && GetAncestor(WindowFromPoint(icon), GA_ROOT) != taskbar)
                SetWindowPos(taskbar, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
            if (postedEvent) PostMessageW(mainWindow, WM_TRAYICON, 1, postedEvent);
            else mt::Xdo({"mousemove", Num(icon.x), Num(icon.y), "click", "3"});
            ++clicks;
            mt::WaitFor([&] { return visit.opened || visit.done; }, 2000);
        }
        mt::WaitFor([&] { return visit.done.load(); }, 20000);
        WaitForSingleObject(helper, 20000);
        CloseHandle(helper);
        mt::WaitFor(NoMenuOpen);
        mt::Pump();
        if (clicks > 1 && !postedEvent) DismissLateMenu();
        return visit.seen;
    }

    // A click that was only slow to arrive (the shell handles it late under load) opens the menu
    // again after the visit; left to itself it would stay open into the next test, whose icon
    // takes the same place. Looked for a while and closed.
    void DismissLateMenu() {
        MenuVisit late;
        late.act = Dismiss;
        late.waitMs = 3000;
        HANDLE helper = CreateThread(nullptr, 0, MenuVisitProc, &late, 0, nullptr);
        mt::WaitFor([&] { return late.done.load(); }, 20000);
        WaitForSingleObject(helper, 20000);
        CloseHandle(helper);
        mt::WaitFor(NoMenuOpen);
        mt::Pump();
    }

    void StartFromPage(HWND window) {
        int index = IndexOf(window);
        ASSERT_GE(index, 0);
        SendMessageW(combo, CB_SETCURSEL, index, 0);
        uint32_t since = lockPasses.load();
        SendMessageW(targetPage, WM_COMMAND, MAKEWPARAM(IDC_START, BN_CLICKED), 0);
        ASSERT_EQ(runningFlag.load(), 1);
        ASSERT_TRUE(mt::WaitFor([&] { return lockPasses.load() - since >= 5; })) << "the lock made no passes";
    }

    // Start and the drop-down one way, Stop the other.
    bool PageShows(bool running) const {
        auto enabled = [](HWND control) { return IsWindowEnabled(control) != FALSE; };
        return enabled(GetDlgItem(targetPage, IDC_START)) == !running &&
               enabled(GetDlgItem(targetPage, IDC_STOP)) == running && enabled(combo) == !running;
    }

    void ExpectFileUntouched() {
        std::vector<uint8_t> now;
        mt::ReadBytes(mt::SettingsFile(), &now);
        EXPECT_EQ(now, fileAtStart) << "the settings file changed before the program closed";
    }

    SettingsRecord SavedAtClose() {
        SendMessageW(mainWindow, WM_CLOSE, 0, 0);
        EXPECT_FALSE(IsWindow(mainWindow));
        std::vector<uint8_t> bytes;
        SettingsRecord saved = {};
        EXPECT_TRUE(mt::ReadBytes(mt::SettingsFile(), &bytes));
        if (bytes.size() == sizeof saved) std::memcpy(&saved, bytes.data(), sizeof saved);
        return saved;
    }

    HWND a = nullptr;
    HWND b = nullptr;
    HWND settingsPage = nullptr;
    HWND targetPage = nullptr;
    HWND combo = nullptr;
    HWND apply = nullptr;
    HWND cancel = nullptr;
    std::vector<uint8_t> fileAtStart;
};

// ---- The settings page ----

class SettingsBoxTest : public TrayTest, public ::testing::WithParamInterface<OptionField> {};

TEST_P(SettingsBoxTest, ClickWritesLiveRecordAndApplyCommitsIt) {
    const OptionField& option = GetParam();
    SwitchTab(1);
    if (HasFatalFailure()) return;
    wchar_t text[128] = {};
    GetWindowTextW(Box(option), text, 128);
    EXPECT_EQ(mt::Narrow(text), mt::Narrow(mt::Item(IDD_SETTINGS_PAGE, option.boxId)));
    EXPECT_FALSE(IsWindowEnabled(apply));
    EXPECT_TRUE(IsWindowEnabled(cancel));
    for (const OptionField& each : kOptions) {
        EXPECT_TRUE(IsWindowEnabled(Box(each))) << each.name;
        EXPECT_FALSE(Checked(Box(each))) << each.name;
    }
    EXPECT_TRUE(SameRecord(committedSettings, liveSettings)) << "showing the page did not take the live record";

    ClickBox(option);
    if (HasFatalFailure()) return;
    EXPECT_EQ(liveSettings.*option.field, 1);
    EXPECT_TRUE(Checked(Box(option)));
    EXPECT_TRUE(IsWindowEnabled(apply));
    EXPECT_EQ(committedSettings.*option.field, 0) << "a click alone committed";

    ClickUntil(apply, [&] { return !IsWindowEnabled(apply); }, "Apply did not disable itself");
    if (HasFatalFailure()) return;
    EXPECT_EQ(committedSettings.*option.field, 1);
    EXPECT_EQ(liveSettings.*option.field, 1);

    // Applied, it survives leaving the page and coming back.
    SwitchTab(0);
    SwitchTab(1);
    if (HasFatalFailure()) return;
    EXPECT_EQ(liveSettings.*option.field, 1);
    EXPECT_TRUE(Checked(Box(option)));
    EXPECT_FALSE(IsWindowEnabled(apply));
    ExpectFileUntouched();
    EXPECT_EQ(SavedAtClose().*option.field, 1) << "the applied option was not saved at close";
}

INSTANTIATE_TEST_SUITE_P(Boxes, SettingsBoxTest, ::testing::ValuesIn(kOptions),
                         [](const ::testing::TestParamInfo<OptionField>& info) { return std::string(info.param.name); });

enum class Drop { kCancel, kLeaveTab };

struct DropCase {
    const char* name;
    Drop way;
};

void PrintTo(const DropCase& c, std::ostream* out) { *out << c.name; }

class SettingsDropTest : public TrayTest, public ::testing::WithParamInterface<DropCase> {};

TEST_P(SettingsDropTest, UnappliedClicksReturnToTheCommittedState) {
    SwitchTab(1);
    if (HasFatalFailure()) return;
    // One option applied, two more clicked on top of it.
    ClickBox(kOptions[0]);
    ClickUntil(apply, [&] { return !IsWindowEnabled(apply); }, "Apply did not disable itself");
    ClickBox(kOptions[2]);
    ClickBox(kOptions[4]);
    if (HasFatalFailure()) return;
    SettingsRecord committed = committedSettings;
    EXPECT_EQ(committed.minimize, 1);
    EXPECT_EQ(committed.borderless, 0);

    if (GetParam().way == Drop::kCancel) {
        ClickUntil(cancel, [&] { return SameRecord(liveSettings, committed); }, "Cancel did not restore the record");
        EXPECT_TRUE(IsWindowEnabled(cancel));
    } else {
        SwitchTab(0);
        if (HasFatalFailure()) return;
        EXPECT_TRUE(SameRecord(liveSettings, committed)) << "leaving the tab kept the clicks";
        SwitchTab(1);
    }
    if (HasFatalFailure()) return;
    EXPECT_FALSE(IsWindowEnabled(apply));
    EXPECT_TRUE(Checked(Box(kOptions[0])));
    EXPECT_FALSE(Checked(Box(kOptions[2])));
    EXPECT_FALSE(Checked(Box(kOptions[4])));
}

INSTANTIATE_TEST_SUITE_P(Page, SettingsDropTest,
                         ::testing::Values(DropCase{"Cancel", Drop::kCancel}, DropCase{"LeaveTab", Drop::kLeaveTab}),
                         [](const ::testing::TestParamInfo<DropCase>& info) { return std::string(info.param.name); });

TEST_F(TrayTest, FullscreenDroppedByLeavingTheTabDoesNotStretchTheTarget) {
    RECT before = {};
    GetWindowRect(a, &before);
    SwitchTab(1);
    ClickBox(kOptions[3]);
    if (HasFatalFailure()) return;
    ASSERT_EQ(liveSettings.fullscreen, 1);
    SwitchTab(0);
    if (HasFatalFailure()) return;
    ASSERT_EQ(liveSettings.fullscreen, 0);
    StartFromPage(a);
    if (HasFatalFailure()) return;
    RECT during = {};
    GetWindowRect(a, &during);
    EXPECT_TRUE(mt::SameRect(during, before)) << "the target moved to " << mt::RectText(during) << " from "
                                               << mt::RectText(before);
}

TEST_F(TrayTest, ClosingWithAnUnappliedClickShownWritesIt) {
    SwitchTab(1);
    ClickBox(kOptions[2]);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(IsWindowEnabled(apply));
    ExpectFileUntouched();
    SettingsRecord saved = SavedAtClose();
    EXPECT_EQ(saved.borderless, 1);
    EXPECT_EQ(saved.minimize, 0);
}

TEST_F(TrayTest, ShownWhileALockRunsTheBoxesAreGreyAndCancelWorks) {
    StartFromPage(a);
    if (HasFatalFailure()) return;
    SwitchTab(1);
    if (HasFatalFailure()) return;
    for (const OptionField& option : kOptions) EXPECT_FALSE(IsWindowEnabled(Box(option))) << option.name;
    EXPECT_FALSE(IsWindowEnabled(apply));
    ASSERT_TRUE(IsWindowEnabled(cancel));
    SettingsRecord committed = committedSettings;
    ClickControl(cancel);
    EXPECT_TRUE(mt::Stays([&] { return SameRecord(liveSettings, committed); }, 300));
    EXPECT_FALSE(IsWindowEnabled(apply));
    for (const OptionField& option : kOptions) EXPECT_FALSE(IsWindowEnabled(Box(option))) << option.name;
}

// ---- The tray menu ----

struct StateCase {
    const char* name;
    bool running;
    int32_t options[4];  // minimize, foreground, borderless, fullscreen
};

void PrintTo(const StateCase& c, std::ostream* out) { *out << c.name; }

const StateCase kStateCases[] = {
    {"IdleSomeOptions", false, {1, 0, 1, 0}},
    {"IdleOtherOptions", false, {0, 1, 0, 1}},
    {"Running", true, {0, 1, 1, 0}},
};

class TrayMenuStateTest : public TrayTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P(TrayMenuStateTest, ItemsTextsChecksAndStates) {
    const StateCase& c = GetParam();
    if (c.running) {
        StartFromPage(a);
        if (HasFatalFailure()) return;
    }
    for (int i = 0; i < 4; ++i) liveSettings.*kOptions[i].field = c.options[i];
    MenuSeen seen = RunTrayMenu(Dismiss);
    ASSERT_TRUE(seen.opened) << "a right click on the icon opened no menu";
    ASSERT_EQ(seen.items.size(), 6u);
    const std::vector<MenuItem>& items = seen.items;
    // Each text as the menu of this run's language shows it.
    auto item = [](UINT id) { return mt::Narrow(mt::Item(IDR_TRAYMENU, id)); };

    EXPECT_EQ(items[0].id, static_cast<UINT>(IDM_TRAY_STOP));
    EXPECT_EQ(mt::Narrow(items[0].text), item(IDM_TRAY_STOP));
    EXPECT_EQ(items[0].grayed, !c.running);
    EXPECT_TRUE(items[1].separator);
    EXPECT_EQ(items[2].id, static_cast<UINT>(IDM_TRAY_SHOW));
    EXPECT_EQ(mt::Narrow(items[2].text), item(IDM_TRAY_SHOW));
    EXPECT_FALSE(items[2].grayed);
    if (c.running) {
        EXPECT_EQ(items[3].id, static_cast<UINT>(IDM_TRAY_WINDOWS));
        EXPECT_EQ(mt::Narrow(items[3].text), mt::Narrow(mt::Ui(IDS_TRAY_WINDOWS)));
        EXPECT_TRUE(items[3].grayed);
        EXPECT_EQ(items[3].submenu, nullptr);
    } else {
        EXPECT_EQ(mt::Narrow(items[3].text), mt::Narrow(mt::Ui(IDS_TRAY_WINDOWS)));
        EXPECT_FALSE(items[3].grayed);
        ASSERT_NE(items[3].submenu, nullptr);
        // The current windows, in list order, numbered from 2000.
        const WindowList& list = targetPageState.windows;
        EXPECT_GE(IndexOf(a), 0);
        EXPECT_GE(IndexOf(b), 0);
        ASSERT_EQ(seen.windowItems.size(), static_cast<size_t>(list.count));
        for (int i = 0; i < list.count; ++i) {
            EXPECT_EQ(seen.windowItems[i].id, static_cast<UINT>(IDM_WINDOW_BASE + i));
            EXPECT_EQ(seen.windowItems[i].text, std::wstring(list.entries[i].title));
            // The program's own main window (this process) is never offered.
            EXPECT_NE(list.entries[i].window, mainWindow) << "the own main window is listed";
            EXPECT_NE(mt::Narrow(seen.windowItems[i].text), mt::Narrow(mt::Ui(IDS_APP_TITLE)));
        }
    }
    EXPECT_EQ(mt::Narrow(items[4].text), item(0));
    ASSERT_EQ(seen.settingsItems.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(kOptions[i].name);
        EXPECT_EQ(seen.settingsItems[i].id, kOptions[i].trayId);
        EXPECT_EQ(mt::Narrow(seen.settingsItems[i].text), item(kOptions[i].trayId));
        EXPECT_EQ(seen.settingsItems[i].checked, c.options[i] == 1);
        EXPECT_EQ(seen.settingsItems[i].grayed, c.running);
    }
    EXPECT_EQ(items[5].id, static_cast<UINT>(IDM_TRAY_EXIT));
    EXPECT_EQ(mt::Narrow(items[5].text), item(IDM_TRAY_EXIT));
    EXPECT_FALSE(items[5].grayed);
    // Dismissed, the menu chose nothing.
    EXPECT_EQ(runningFlag.load(), c.running ? 1 : 0);
    EXPECT_TRUE(IsWindowVisible(mainWindow));
}

INSTANTIATE_TEST_SUITE_P(Menu, TrayMenuStateTest, ::testing::ValuesIn(kStateCases),
                         [](const ::testing::TestParamInfo<StateCase>& info) { return std::string(info.param.name); });

TEST_F(TrayTest, WindowSubmenuIsThereButEmptyWithoutCandidates) {
    mt::WatchdogAlsoEnds(nullptr);
    mt::Kill(targets.process);
    Hide();
    if (HasFatalFailure()) return;
    MenuSeen seen = RunTrayMenu(Dismiss);
    ASSERT_TRUE(seen.opened);
    const WindowList& list = targetPageState.windows;
    ASSERT_EQ(list.count, 0) << "some window still qualifies: " << list.entries[0].title;
    ASSERT_EQ(seen.items.size(), 6u);
    EXPECT_EQ(mt::Narrow(seen.items[3].text), "选择目标窗口");
    ASSERT_NE(seen.items[3].submenu, nullptr);
    EXPECT_EQ(GetMenuItemCount(seen.items[3].submenu), -1) << "the submenu outlived its menu";
    EXPECT_TRUE(seen.windowItems.empty());
}

TEST_F(TrayTest, WindowItemStartsWithBringToFrontWhileHiddenThenShowAndStop) {
    Hide();
    BringToFront(b);
    if (HasFatalFailure()) return;
    uint32_t since = lockPasses.load();
    int index = IndexOf(a);
    ASSERT_GE(index, 0);
    MenuSeen seen = RunTrayMenu(ChooseInSubmenu(3, index));
    ASSERT_TRUE(seen.opened);
    ASSERT_TRUE(mt::WaitFor([&] { return runningFlag.load() == 1 && lockPasses.load() - since >= 5; }))
        << "choosing the window started no lock";
    EXPECT_EQ(lockRequest.target.window, a);
    EXPECT_TRUE(mt::WaitFor([&] { return GetForegroundWindow() == a; })) << "the target was not brought to front";
    EXPECT_EQ(liveSettings.foreground, 0);
    EXPECT_FALSE(IsWindowVisible(mainWindow));
    EXPECT_TRUE(PageShows(true));

    // The cursor is held inside the target while it is in front: switch away and free it (the
    // lock leaves the last confinement in force until the target is in front again).
    BringToFront(b);
    if (HasFatalFailure()) return;
    ClipCursor(nullptr);
    ASSERT_TRUE(mt::Stays(mt::CursorFree, 300)) << "the cursor was confined again with another window in front";

    // Show brings the window back, with the page in its running state.
    seen = RunTrayMenu(Choose(2));
    EXPECT_TRUE(mt::WaitFor([&] { return IsWindowVisible(mainWindow) && !IsIconic(mainWindow); }))
        << "Show did not bring the window back: visible " << IsWindowVisible(mainWindow) << ", minimised "
        << IsIconic(mainWindow) << ", menu seen " << seen.opened;
    EXPECT_TRUE(Shown(targetPage));
    EXPECT_TRUE(PageShows(true));

    // Stop, with the window hidden again.
    Hide();
    if (HasFatalFailure()) return;
    seen = RunTrayMenu(Choose(0));
    ASSERT_TRUE(seen.opened);
    EXPECT_FALSE(seen.items[0].grayed);
    EXPECT_TRUE(mt::WaitFor([&] { return runningFlag.load() == 0 && !targetPageState.workerThread; }))
        << "Stop did not end the lock";
    EXPECT_TRUE(PageShows(false));
    EXPECT_FALSE(IsWindowVisible(mainWindow));
}

// The tray's "停止" while the target has stopped answering in a call of the worker: the stop
// waits only so long, and the program answers while the page shows Ending until the target does.
TEST_F(TrayTest, StopWhileTheTargetHangsLeavesTheProgramAnswering) {
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, mt::kReleaseEventName);
    ASSERT_NE(release, nullptr);
    ResetEvent(release);
    struct Released {
        HANDLE event;
        ~Released() {
            SetEvent(event);  // the helper answers again however the test ends
            CloseHandle(event);
        }
    } released{release};
    const LONG_PTR style = GetWindowLongPtrW(a, GWL_STYLE);
    const RECT rect = mt::WindowRect(a);
    StartFromPage(a);
    if (HasFatalFailure()) return;
    // A confinement still in force from the target's time in front (the tray and the tabs inside).
    RECT clip = {0, 0, GetSystemMetrics(SM_CXSCREEN) - 1, GetSystemMetrics(SM_CYSCREEN) - 1};
    ClipCursor(&clip);
    PostMessageW(a, mt::kRestyleAndHoldMessage, 60000, WS_VSCROLL);
    ASSERT_TRUE(mt::WaitFor([&] { return (GetWindowLongPtrW(a, GWL_STYLE) & WS_VSCROLL) != 0; }));
    HANDLE worker = targetPageState.workerThread;

    MenuSeen seen = RunTrayMenu(Choose(0));
    ASSERT_TRUE(seen.opened);
    EXPECT_FALSE(seen.items[0].grayed);
    EXPECT_TRUE(mt::WaitFor([&] { return mt::CursorFree() && runningFlag.load() == 0 && PageShows(true); }))
        << "the page is not Ending: flag " << runningFlag.load();
    EXPECT_EQ(targetPageState.workerThread, worker) << "the worker's handle was let go while it runs";
    // The events the worker still waits on are open: the join's is set, the one for its end not yet.
    EXPECT_EQ(WaitForSingleObject(lockRequest.joining, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(lockRequest.endAllowed, 0), static_cast<DWORD>(WAIT_TIMEOUT));

    // It paints, its tray menu opens (offering the windows again) and a click on a tab works.
    InvalidateRect(targetPage, nullptr, TRUE);
    EXPECT_TRUE(mt::WaitFor([&] { return !GetUpdateRect(targetPage, nullptr, FALSE); })) << "no paint";
    int other = IndexOf(b);
    ASSERT_GE(other, 0);
    seen = RunTrayMenu(ChooseInSubmenu(3, other));
    ASSERT_TRUE(seen.opened) << "no tray menu";
    EXPECT_TRUE(seen.items[0].grayed);
    EXPECT_FALSE(seen.windowItems.empty());
    // The window item chosen there starts nothing while the worker is held.
    EXPECT_TRUE(mt::Stays([&] { return runningFlag.load() == 0 && targetPageState.workerThread == worker; }, 300));
    EXPECT_EQ(lockRequest.target.window, a);
    SwitchTab(1);
    SwitchTab(0);
    if (HasFatalFailure()) return;

    SetEvent(release);
    EXPECT_TRUE(mt::WaitFor([&] { return !targetPageState.workerThread && PageShows(false); }, 10000))
        << "the page did not return to Idle";
    EXPECT_EQ(runningFlag.load(), 0);
    EXPECT_EQ(lockRequest.joining, nullptr);
    EXPECT_EQ(lockRequest.endAllowed, nullptr);
    EXPECT_EQ(GetWindowLongPtrW(a, GWL_STYLE), style);
    EXPECT_TRUE(mt::SameRect(mt::WindowRect(a), rect)) << mt::RectText(mt::WindowRect(a));
    EXPECT_TRUE(mt::CursorFree());
}

// More candidates than the list holds, in a helper process of their own.
class TrayFullListTest : public TrayTest {
public:
    void TearDown() override {
        TrayTest::TearDown();
        mt::Kill(many.process);
    }
    mt::TestWindows many;
};

// The numbers written out rather than taken from the code, so that a changed limit shows here:
// 35 window items, the last one 2034, and that one starts a lock on the list's last entry.
TEST_F(TrayFullListTest, WindowSubmenuHoldsThirtyFiveItemsUpTo2034) {
    std::vector<std::string> specs;
    for (int i = 0; i < 40; ++i) specs.push_back("title=tray many " + std::to_string(i) + ";w=200;h=150");
    many = mt::StartTestWindows(specs);
    ASSERT_EQ(many.windows.size(), 40u);
    for (HWND window : many.windows) ASSERT_NE(window, nullptr) << "the windows did not appear";

    MenuSeen seen = RunTrayMenu(ChooseInSubmenu(3, 34));
    ASSERT_TRUE(seen.opened);
    ASSERT_EQ(seen.windowItems.size(), 35u);
    for (size_t i = 0; i < seen.windowItems.size(); ++i)
        EXPECT_EQ(seen.windowItems[i].id, 2000 + i) << "item " << i;
    EXPECT_EQ(seen.windowItems.back().id, 2034u);
    EXPECT_EQ(targetPageState.windows.count, 35);
    ASSERT_TRUE(mt::WaitFor([&] { return runningFlag.load() == 1; })) << "the last item started no lock";
    EXPECT_EQ(lockRequest.target.window, targetPageState.windows.entries[34].window);
}

// Titles that one code page or another cannot hold show in the submenu as the windows have them.
TEST_F(TrayFullListTest, WindowItemsShowTitlesInEveryScript) {
    const std::vector<std::string> titles = {
        "\xe9\xbc\xa0\xe6\xa0\x87 tray",                          // 鼠标
        "tray \xec\xa7\x80\xeb\xa2\xb0\xec\xb0\xbe\xea\xb8\xb0",  // 지뢰찾기
        "tray \xd0\xa1\xd0\xb0\xd0\xbf\xd1\x91\xd1\x80",           // Сапёр
        "tray \xf0\x9f\x98\x80 \xe2\x98\x83",                      // 😀 ☃
    };
    std::vector<std::string> specs;
    for (const std::string& title : titles) specs.push_back("title=" + title + ";w=200;h=150");
    many = mt::StartTestWindows(specs);
    ASSERT_EQ(many.windows.size(), titles.size());
    for (HWND window : many.windows) ASSERT_NE(window, nullptr) << "the windows did not appear";

    MenuSeen seen = RunTrayMenu(Dismiss);
    ASSERT_TRUE(seen.opened);
    const WindowList& list = targetPageState.windows;
    ASSERT_EQ(seen.windowItems.size(), static_cast<size_t>(list.count));
    for (size_t i = 0; i < titles.size(); ++i) {
        int index = -1;
        for (int j = 0; j < list.count; ++j)
            if (list.entries[j].window == many.windows[i]) index = j;
        ASSERT_GE(index, 0) << titles[i] << " is not listed";
        EXPECT_EQ(seen.windowItems[static_cast<size_t>(index)].text, mt::Widen(titles[i]));
    }
}

class TrayOptionTest : public TrayTest, public ::testing::WithParamInterface<OptionField> {};

TEST_P(TrayOptionTest, ItemFlipsTheFieldAndThePageFollowsAtOnce) {
    const OptionField& option = GetParam();
    SwitchTab(1);
    if (HasFatalFailure()) return;
    wchar_t text[128] = {};
    GetWindowTextW(Box(option), text, 128);
    EXPECT_EQ(mt::Narrow(text), mt::Narrow(mt::Item(IDD_SETTINGS_PAGE, option.boxId)));
    int position = 0;
    while (kOptions[position].boxId != option.boxId) ++position;
    RunTrayMenu(ChooseInSubmenu(4, position));
    ASSERT_TRUE(mt::WaitFor([&] { return liveSettings.*option.field == 1; })) << "the item did not flip the field";
    EXPECT_TRUE(Checked(Box(option)));
    EXPECT_EQ(committedSettings.*option.field, 1);
    EXPECT_FALSE(IsWindowEnabled(apply));
    // Leaving the page keeps it: the toggle was committed.
    SwitchTab(0);
    EXPECT_EQ(liveSettings.*option.field, 1);
    // And back again from the menu.
    RunTrayMenu(ChooseInSubmenu(4, position));
    EXPECT_TRUE(mt::WaitFor([&] { return liveSettings.*option.field == 0; })) << "the item did not flip it back";
    RunTrayMenu(ChooseInSubmenu(4, position));
    ASSERT_TRUE(mt::WaitFor([&] { return liveSettings.*option.field == 1; }));
    ExpectFileUntouched();
    EXPECT_EQ(SavedAtClose().*option.field, 1);
}

INSTANTIATE_TEST_SUITE_P(Items, TrayOptionTest, ::testing::ValuesIn(kOptions, kOptions + 4),
                         [](const ::testing::TestParamInfo<OptionField>& info) { return std::string(info.param.name); });

TEST_F(TrayTest, ToggleWithPendingClicksCommitsBothAndLeavesApplyAsItWas) {
    SwitchTab(1);
    ClickBox(kOptions[0]);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(IsWindowEnabled(apply));
    RunTrayMenu(ChooseInSubmenu(4, 1));
    ASSERT_TRUE(mt::WaitFor([&] { return liveSettings.foreground == 1; })) << "the tray toggle did not happen";
    EXPECT_TRUE(IsWindowEnabled(apply)) << "the toggle changed Apply";
    EXPECT_EQ(committedSettings.minimize, 1);
    EXPECT_EQ(committedSettings.foreground, 1);
    EXPECT_TRUE(Checked(Box(kOptions[0])));
    EXPECT_TRUE(Checked(Box(kOptions[1])));
    SwitchTab(0);
    EXPECT_EQ(liveSettings.minimize, 1);
    EXPECT_EQ(liveSettings.foreground, 1);
}

// The tray menu's open state, as the shell reports its events in either form.
enum class Outcome { kRestore, kMenu, kNothing };

struct EventCase {
    const char* name;
    LPARAM lParam;
    Outcome outcome;
};

void PrintTo(const EventCase& c, std::ostream* out) { *out << c.name; }

const EventCase kEvents[] = {
    {"DoubleClickNewForm", MAKELPARAM(WM_LBUTTONDBLCLK, 1), Outcome::kRestore},
    {"DoubleClickOldForm", WM_LBUTTONDBLCLK, Outcome::kRestore},
    {"RightPressNewForm", MAKELPARAM(WM_RBUTTONDOWN, 1), Outcome::kMenu},
    {"RightPressOldForm", WM_RBUTTONDOWN, Outcome::kMenu},
    {"LeftPress", MAKELPARAM(WM_LBUTTONDOWN, 1), Outcome::kNothing},
    {"LeftRelease", MAKELPARAM(WM_LBUTTONUP, 1), Outcome::kNothing},
    {"RightRelease", MAKELPARAM(WM_RBUTTONUP, 1), Outcome::kNothing},
    {"RightDoubleClick", MAKELPARAM(WM_RBUTTONDBLCLK, 1), Outcome::kNothing},
    {"Move", MAKELPARAM(WM_MOUSEMOVE, 1), Outcome::kNothing},
    {"ContextMenu", MAKELPARAM(WM_CONTEXTMENU, 1), Outcome::kNothing},
    {"OldFormMove", WM_MOUSEMOVE, Outcome::kNothing},
};

class TrayEventTest : public TrayTest, public ::testing::WithParamInterface<EventCase> {};

TEST_P(TrayEventTest, OnlyDoubleClickAndRightPressAct) {
    const EventCase& c = GetParam();
    Hide();
    BringToFront(b);
    if (HasFatalFailure()) return;
    switch (c.outcome) {
    case Outcome::kRestore:
        PostMessageW(mainWindow, WM_TRAYICON, 1, c.lParam);
        EXPECT_TRUE(mt::WaitFor([&] {
            return IsWindowVisible(mainWindow) && !IsIconic(mainWindow) && GetForegroundWindow() == mainWindow;
        })) << "the window did not come back to the front";
        break;
    case Outcome::kMenu:
        EXPECT_TRUE(RunTrayMenu(Dismiss, c.lParam).opened) << "no menu";
        EXPECT_FALSE(IsWindowVisible(mainWindow));
        break;
    case Outcome::kNothing:
        PostMessageW(mainWindow, WM_TRAYICON, 1, c.lParam);
        EXPECT_TRUE(mt::Stays([&] { return !IsWindowVisible(mainWindow) && NoMenuOpen(); }, 500));
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Events, TrayEventTest, ::testing::ValuesIn(kEvents),
                         [](const ::testing::TestParamInfo<EventCase>& info) { return std::string(info.param.name); });

// ---- The drop-down after the tray menu refilled the list ----

struct RefillCase {
    const char* name;
    bool closeChosen;  // the chosen window is gone by the time the menu opens
};

void PrintTo(const RefillCase& c, std::ostream* out) { *out << c.name; }

class DropDownRefillTest : public TrayTest, public ::testing::WithParamInterface<RefillCase> {};

TEST_P(DropDownRefillTest, StartLocksTheWindowTheDropDownShows) {
    // B above A when the page fills its drop-down; B selected.
    BringToFront(b);
    if (HasFatalFailure()) return;
    threadOps.refill(combo, &targetPageState.windows, FillWindowList);
    int chosen = IndexOf(b);
    ASSERT_GE(chosen, 0);
    ASSERT_EQ(SendMessageW(combo, CB_SETCURSEL, chosen, 0), chosen);
    // Then the z order changes, and the tray menu refills the list.
    BringToFront(a);
    if (GetParam().closeChosen) {
        PostMessageW(b, WM_CLOSE, 0, 0);
        ASSERT_TRUE(mt::WaitFor([&] { return !IsWindow(b); }));
    }
    BringToFront(mainWindow);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(RunTrayMenu(Dismiss).opened);
    const WindowList& list = targetPageState.windows;
    ASSERT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), list.count) << "the drop-down does not show the new list";
    for (int i = 0; i < list.count; ++i) {
        wchar_t text[600] = {};
        SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
        EXPECT_STREQ(text, list.entries[i].title) << "item " << i;
    }
    int expected = 0;
    if (!GetParam().closeChosen) {
        expected = IndexOf(b);
        ASSERT_NE(expected, chosen) << "the z order change did not move the chosen window in the list";
    }
    int shown = static_cast<int>(SendMessageW(combo, CB_GETCURSEL, 0, 0));
    EXPECT_EQ(shown, expected);
    ASSERT_GE(shown, 0);
    wchar_t shownText[600] = {};
    SendMessageW(combo, CB_GETLBTEXT, shown, reinterpret_cast<LPARAM>(shownText));
    HWND start = GetDlgItem(targetPage, IDC_START);
    SwitchTab(0);
    ClickUntil(start, [&] { return runningFlag.load() == 1; }, "Start started no lock");
    if (HasFatalFailure()) return;
    EXPECT_EQ(lockRequest.target.window, list.entries[shown].window);
    EXPECT_STREQ(lockRequest.target.title, shownText);
    if (!GetParam().closeChosen) {
        EXPECT_EQ(lockRequest.target.window, b);
    }
}

INSTANTIATE_TEST_SUITE_P(Page, DropDownRefillTest,
                         ::testing::Values(RefillCase{"ChosenStillListed", false}, RefillCase{"ChosenGone", true}),
                         [](const ::testing::TestParamInfo<RefillCase>& info) { return std::string(info.param.name); });

// ---- The owner in front ----

// Without its owner in front the open menu would not close when the user clicks elsewhere. The
// event is posted, so no click on the taskbar changes what is in front.
TEST_F(TrayTest, OwnerIsInFrontWhileTheMenuIsOpen) {
    BringToFront(a);
    if (HasFatalFailure()) return;
    std::atomic<HWND> inFront{nullptr};
    MenuSeen seen = RunTrayMenu(
        [&](HWND, MenuSeen*) {
            inFront = GetForegroundWindow();
            mt::Xdo({"key", "Escape"});
            if (!mt::WaitFor(NoMenuOpen, 3000)) EndMenu();
        },
        MAKELPARAM(WM_RBUTTONDOWN, 1));
    ASSERT_TRUE(seen.opened);
    EXPECT_EQ(inFront.load(), mainWindow) << "the owner was not in front while its menu was open";
    EXPECT_TRUE(NoMenuOpen()) << "Escape did not close the menu";
}

// ---- No leak ----

// The menus LoadMenuW gave the tray code, seen through this executable's import of it.
decltype(&LoadMenuW) realLoadMenu;
std::vector<HMENU> loadedMenus;

HMENU WINAPI NotingLoadMenu(HINSTANCE instance, LPCWSTR name) {
    HMENU menu = realLoadMenu(instance, name);
    loadedMenus.push_back(menu);
    return menu;
}

TEST_F(TrayTest, OpeningAndClosingTheMenuAHundredTimesLeavesNothingBehind) {
    if (!realLoadMenu) {
        ASSERT_TRUE(mt::ReplaceImport("user32.dll", "LoadMenuW", reinterpret_cast<void*>(NotingLoadMenu),
                                      reinterpret_cast<void**>(&realLoadMenu)));
    }
    HANDLE self = GetCurrentProcess();
    DWORD userBefore = GetGuiResources(self, GR_USEROBJECTS);
    DWORD gdiBefore = GetGuiResources(self, GR_GDIOBJECTS);
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        loadedMenus.clear();
        MenuSeen seen = RunTrayMenu(Dismiss, MAKELPARAM(WM_RBUTTONDOWN, 1));
        ASSERT_TRUE(seen.opened);
        ASSERT_EQ(seen.items.size(), 6u);
        // The menu loaded from the resources, which holds the popup, goes too.
        ASSERT_EQ(loadedMenus.size(), 1u);
        EXPECT_FALSE(IsMenu(loadedMenus[0]));
        // Wine does not count a process's objects (GetGuiResources gives 0), so each menu is
        // seen gone instead: the popup and both of its submenus.
        EXPECT_FALSE(IsMenu(seen.menu));
        EXPECT_FALSE(IsMenu(seen.items[3].submenu));
        EXPECT_FALSE(IsMenu(seen.items[4].submenu));
        if (HasFailure()) return;
    }
    EXPECT_EQ(GetGuiResources(self, GR_USEROBJECTS), userBefore);
    EXPECT_EQ(GetGuiResources(self, GR_GDIOBJECTS), gdiBefore);
    EXPECT_TRUE(NoMenuOpen());
}

}  // namespace
