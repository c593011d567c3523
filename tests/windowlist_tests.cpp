// The candidate filter, the list fill and the drop-down fill, on real windows of another process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "app/app.h"
#include "lock/lockcontrol.h"
#include "lock/windowlist.h"
#include "res/resource.h"
#include "support/testing.h"

namespace {

// All top-level windows in the order EnumWindows delivers them.
BOOL CALLBACK CollectAll(HWND window, LPARAM param) {
    reinterpret_cast<std::vector<HWND>*>(param)->push_back(window);
    return TRUE;
}

std::vector<HWND> EnumOrder() {
    std::vector<HWND> order;
    EnumWindows(CollectAll, reinterpret_cast<LPARAM>(&order));
    return order;
}

int IndexIn(const WindowList& list, HWND window) {
    for (int i = 0; i < list.count; ++i)
        if (list.entries[i].window == window) return i;
    return -1;
}

bool Listed(const WindowList& list, HWND window) { return IndexIn(list, window) >= 0; }

// The window's own title, whole, in UTF-16.
std::wstring WholeTitle(HWND window) {
    wchar_t title[2048] = {};
    GetWindowTextW(window, title, 2048);
    return title;
}

// What a list shows of a title: at most 500 units, without half of a two-unit character at the cut.
std::wstring ListedTitle(HWND window) {
    std::wstring title = WholeTitle(window);
    if (title.size() > 500) title.resize(500);
    if (title.size() == 500 && IS_HIGH_SURROGATE(title.back())) title.pop_back();
    return title;
}

std::string ClassOf(HWND window) {
    char name[500] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

// The entries are real windows with their own titles, in the order of `order`.
void ExpectEntriesFollow(const WindowList& list, const std::vector<HWND>& order) {
    ASSERT_GE(list.count, 0);
    ASSERT_LE(list.count, kWindowListCapacity);
    size_t last = 0;
    for (int i = 0; i < list.count; ++i) {
        const WindowEntry& entry = list.entries[i];
        auto at = std::find(order.begin(), order.end(), entry.window);
        ASSERT_NE(at, order.end()) << "entry " << i << " is not a top-level window";
        size_t position = static_cast<size_t>(at - order.begin());
        if (i > 0) { EXPECT_GT(position, last) << "entry " << i << " is out of enumeration order"; }
        last = position;
        EXPECT_EQ(std::wstring(entry.title), ListedTitle(entry.window)) << "entry " << i;
    }
}

// Newly shown windows of another process go on changing the z order for a few milliseconds
// while their activation is handled: wait until it has held still for a while.
bool SettleZOrder() {
    std::vector<HWND> last = EnumOrder();
    DWORD since = GetTickCount();
    return mt::WaitFor([&] {
        std::vector<HWND> now = EnumOrder();
        if (now != last) {
            last = now;
            since = GetTickCount();
        }
        return GetTickCount() - since >= 150;
    });
}

// Fills while the z order holds still, so the enumeration it saw is the one we compare with.
void StableFill(WindowList* list, std::vector<HWND>* order) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        mt::Pump();
        *order = EnumOrder();
        FillWindowList(list);
        if (EnumOrder() == *order) return;
    }
    ADD_FAILURE() << "the window order kept changing";
}

std::vector<std::wstring> ComboItems(HWND combo) {
    std::vector<std::wstring> items;
    LRESULT count = SendMessageW(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        wchar_t text[1024] = {};
        LRESULT length = SendMessageW(combo, CB_GETLBTEXTLEN, i, 0);
        if (length >= 0 && length < 1024) SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
        items.push_back(text);
    }
    return items;
}

std::vector<std::wstring> ListTitles(const WindowList& list) {
    std::vector<std::wstring> titles;
    for (int i = 0; i < list.count; ++i) titles.push_back(list.entries[i].title);
    return titles;
}

BOOL EmptyFill(WindowList* list) {
    list->count = 0;
    return TRUE;
}

// Target windows of helper processes, closed at the end of every test.
class WindowListTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (mt::TestWindows& batch : batches) mt::Kill(batch.process);
        if (comboParent) DestroyWindow(comboParent);
        mt::Pump();
    }

    // Opens the windows in a helper process and waits until they all exist.
    std::vector<HWND> Open(const std::vector<std::string>& specs) {
        batches.push_back(mt::StartTestWindows(specs));
        const mt::TestWindows& batch = batches.back();
        EXPECT_EQ(batch.windows.size(), specs.size());
        for (HWND window : batch.windows) EXPECT_NE(window, nullptr) << "a helper window did not appear";
        EXPECT_TRUE(SettleZOrder()) << "the window order does not settle";
        return batch.windows;
    }

    // A drop-down list like the target page's (no sorting), under a hidden parent of our own.
    HWND MakeCombo() {
        comboParent = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 300, 300, nullptr, nullptr,
                                      GetModuleHandleW(nullptr), nullptr);
        return CreateWindowExW(0, L"COMBOBOX", L"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST, 10, 10, 200,
                               200, comboParent, nullptr, GetModuleHandleW(nullptr), nullptr);
    }

    std::vector<mt::TestWindows> batches;
    HWND comboParent = nullptr;
};

// One window per case, each in a helper process of its own. (A class that differs from an excluded
// one only in letter case cannot be made here: class names are atoms, and the atom table hands
// back the spelling it saw first.)
struct FilterCase {
    const char* name;
    const char* window;  // for testwin.exe
    bool listed;
    // What the window must really carry for the case to mean anything.
    LONG_PTR exHas, exLacks, styleHas, styleLacks;
    const char* className;  // expected class name, or null
};

const FilterCase kFilterCases[] = {
    {"ordinary framed window", "title=wl framed;style=0x00CF0000", true, WS_EX_WINDOWEDGE, 0, WS_CAPTION, WS_POPUP,
     nullptr},
    {"hidden", "title=wl hidden;show=0", false, 0, 0, 0, WS_VISIBLE, nullptr},
    {"empty title", "title=;style=0x00CF0000", false, WS_EX_WINDOWEDGE, 0, 0, 0, nullptr},
    {"title exactly Mureta", "title=Mureta;style=0x00CF0000", false, WS_EX_WINDOWEDGE, 0, 0, 0, nullptr},
    {"title containing Mureta", "title=Mureta helper;style=0x00CF0000", true, WS_EX_WINDOWEDGE, 0, 0, 0, nullptr},
    {"title Mureta in lower case", "title=mureta;style=0x00CF0000", true, WS_EX_WINDOWEDGE, 0, 0, 0, nullptr},
    {"title Mureta with a trailing space", "title=Mureta ;style=0x00CF0000", true, WS_EX_WINDOWEDGE, 0, 0, 0,
     nullptr},
    // A modal frame keeps the edge bit on a window with neither caption nor popup style.
    {"edge bit without popup or caption", "title=wl edge only;style=0x0;ex=0x1", true, WS_EX_WINDOWEDGE, 0, 0,
     WS_POPUP | WS_CAPTION | WS_THICKFRAME, nullptr},
    {"popup without edge bit", "title=wl popup;style=0x80000000", true, 0, WS_EX_WINDOWEDGE, WS_POPUP, 0, nullptr},
    {"popup with caption", "title=wl popup caption;style=0x80C00000", true, WS_EX_WINDOWEDGE, 0, WS_POPUP, 0,
     nullptr},
    {"neither edge bit nor popup", "title=wl plain;style=0x0", false, 0, WS_EX_WINDOWEDGE, 0, WS_POPUP, nullptr},
    // A sizing frame normally brings the edge bit; a static edge keeps it off.
    {"sizing frame without edge bit", "title=wl static edge;style=0x40000;ex=0x20000", false, 0, WS_EX_WINDOWEDGE,
     WS_THICKFRAME, WS_POPUP, nullptr},
    {"class ApplicationFrameWindow", "title=wl frame app;class=ApplicationFrameWindow", false, WS_EX_WINDOWEDGE, 0,
     0, 0, "ApplicationFrameWindow"},
    {"class Windows.UI.Core.CoreWindow", "title=wl core;class=Windows.UI.Core.CoreWindow", false, WS_EX_WINDOWEDGE,
     0, 0, 0, "Windows.UI.Core.CoreWindow"},
    {"popup of class Windows.UI.Core.CoreWindow",
     "title=wl core popup;class=Windows.UI.Core.CoreWindow;style=0x80000000",
     false, 0, WS_EX_WINDOWEDGE, WS_POPUP, 0, "Windows.UI.Core.CoreWindow"},
    {"class ApplicationFrameWindow2", "title=wl frame 2;class=ApplicationFrameWindow2", true, WS_EX_WINDOWEDGE, 0, 0,
     0, "ApplicationFrameWindow2"},
    {"class Windows.UI.Core", "title=wl core short;class=Windows.UI.Core", true, WS_EX_WINDOWEDGE, 0, 0, 0,
     "Windows.UI.Core"},
    {"class Windows.UI.Core.CoreWindowHost", "title=wl core host;class=Windows.UI.Core.CoreWindowHost", true,
     WS_EX_WINDOWEDGE, 0, 0, 0, "Windows.UI.Core.CoreWindowHost"},
};

TEST_F(WindowListTest, CandidateFilterOnRealWindows) {
    std::vector<HWND> windows;
    for (const FilterCase& c : kFilterCases) {
        std::vector<HWND> opened = Open({c.window});
        ASSERT_EQ(opened.size(), 1u) << c.name;
        windows.push_back(opened[0]);
    }
    for (size_t i = 0; i < windows.size(); ++i) {
        const FilterCase& c = kFilterCases[i];
        const LONG_PTR ex = GetWindowLongPtrW(windows[i], GWL_EXSTYLE);
        const LONG_PTR style = GetWindowLongPtrW(windows[i], GWL_STYLE);
        ASSERT_EQ(ex & c.exHas, c.exHas) << c.name << ": extended style " << std::hex << ex;
        ASSERT_EQ(ex & c.exLacks, 0) << c.name << ": extended style " << std::hex << ex;
        ASSERT_EQ(style & c.styleHas, c.styleHas) << c.name << ": style " << std::hex << style;
        ASSERT_EQ(style & c.styleLacks, 0) << c.name << ": style " << std::hex << style;
        if (c.className) { ASSERT_EQ(ClassOf(windows[i]), c.className) << c.name; }
    }

    WindowList list = {};
    std::vector<HWND> order;
    StableFill(&list, &order);
    ExpectEntriesFollow(list, order);
    for (size_t i = 0; i < windows.size(); ++i)
        EXPECT_EQ(Listed(list, windows[i]), kFilterCases[i].listed) << kFilterCases[i].name;

    // Calling the filter directly answers "go on" for listed and skipped windows alike.
    WindowList direct = {};
    for (size_t i = 0; i < windows.size(); ++i) {
        EXPECT_TRUE(CandidateWindowProc(windows[i], reinterpret_cast<LPARAM>(&direct))) << kFilterCases[i].name;
        EXPECT_EQ(Listed(direct, windows[i]), kFilterCases[i].listed) << kFilterCases[i].name;
    }
}

TEST_F(WindowListTest, EntriesKeepEnumerationOrder) {
    std::vector<HWND> windows = Open({"title=wl order 1", "title=wl order 2;style=0x80000000", "title=wl order 3",
                                      "title=wl order 4;style=0x0;ex=0x1", "title=wl order 5"});
    ASSERT_EQ(windows.size(), 5u);
    // Shuffle the z order, so the order is not merely the order of creation.
    SetWindowPos(windows[2], HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    SetWindowPos(windows[0], HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

    WindowList list = {};
    std::vector<HWND> order;
    StableFill(&list, &order);
    ExpectEntriesFollow(list, order);

    std::vector<HWND> expected;  // our windows in enumeration order
    for (HWND window : order)
        if (std::find(windows.begin(), windows.end(), window) != windows.end()) expected.push_back(window);
    std::vector<HWND> got;
    for (int i = 0; i < list.count; ++i)
        if (std::find(windows.begin(), windows.end(), list.entries[i].window) != windows.end())
            got.push_back(list.entries[i].window);
    EXPECT_EQ(got, expected);
    EXPECT_EQ(got.size(), windows.size());
}

// The list with room behind it, to see that a fill writes nothing past its 35 entries.
struct GuardedList {
    WindowList list;
    unsigned char guard[2 * sizeof(WindowEntry)];
};

// The capacity, written out rather than taken from the code: a changed limit must show here.
constexpr int kCapacity = 35;

TEST_F(WindowListTest, MoreThan35CandidatesKeepsTheFirst35) {
    std::vector<std::string> specs;
    for (int i = 0; i < 40; ++i) specs.push_back("title=wl many " + std::to_string(i) + ";w=200;h=150");
    std::vector<HWND> windows = Open(specs);
    ASSERT_EQ(windows.size(), 40u);

    static GuardedList guarded;
    std::memset(&guarded, 0xA5, sizeof guarded);
    std::vector<HWND> order;
    StableFill(&guarded.list, &order);

    EXPECT_EQ(guarded.list.count, kCapacity);
    for (size_t i = 0; i < sizeof guarded.guard; ++i)
        ASSERT_EQ(guarded.guard[i], 0xA5) << "written " << i << " bytes past the list";
    ExpectEntriesFollow(guarded.list, order);

    // No qualifying window before the last entry was left out, and nothing after it was taken.
    HWND lastEntry = guarded.list.entries[kCapacity - 1].window;
    size_t lastPosition = static_cast<size_t>(std::find(order.begin(), order.end(), lastEntry) - order.begin());
    int ownListed = 0;
    for (HWND window : windows) {
        size_t position = static_cast<size_t>(std::find(order.begin(), order.end(), window) - order.begin());
        EXPECT_EQ(Listed(guarded.list, window), position <= lastPosition) << mt::Narrow(WholeTitle(window));
        if (Listed(guarded.list, window)) ++ownListed;
    }
    EXPECT_LE(ownListed, kCapacity);
    EXPECT_GE(40 - ownListed, 40 - kCapacity);

    // A full list stays full when the filter sees yet another candidate.
    HWND unlisted = nullptr;
    for (HWND window : windows)
        if (!Listed(guarded.list, window)) unlisted = window;
    ASSERT_NE(unlisted, nullptr);
    EXPECT_TRUE(CandidateWindowProc(unlisted, reinterpret_cast<LPARAM>(&guarded.list)));
    EXPECT_EQ(guarded.list.count, kCapacity);
    for (size_t i = 0; i < sizeof guarded.guard; ++i)
        ASSERT_EQ(guarded.guard[i], 0xA5) << "written " << i << " bytes past the list";

    // The drop-down shows the same 35.
    HWND combo = MakeCombo();
    ASSERT_NE(combo, nullptr);
    FillWindowCombo(combo, &guarded.list, FillWindowList);
    EXPECT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), kCapacity);
    EXPECT_EQ(ComboItems(combo), ListTitles(guarded.list));
}

TEST_F(WindowListTest, SecondFillWithFewerWindowsReplacesTheList) {
    std::vector<HWND> going = Open({"title=wl going 1", "title=wl going 2", "title=wl going 3", "title=wl going 4",
                                    "title=wl going 5", "title=wl going 6"});
    std::vector<HWND> staying = Open({"title=wl staying 1", "title=wl staying 2"});
    ASSERT_EQ(going.size(), 6u);
    ASSERT_EQ(staying.size(), 2u);
    HWND combo = MakeCombo();
    ASSERT_NE(combo, nullptr);

    static WindowList list;
    FillWindowCombo(combo, &list, FillWindowList);
    const int first = list.count;
    for (HWND window : going) EXPECT_TRUE(Listed(list, window));
    for (HWND window : staying) EXPECT_TRUE(Listed(list, window));
    EXPECT_EQ(ComboItems(combo), ListTitles(list));

    mt::Kill(batches[0].process);
    ASSERT_TRUE(mt::WaitFor([&] {
        for (HWND window : going)
            if (IsWindow(window)) return false;
        return true;
    }));

    FillWindowCombo(combo, &list, FillWindowList);
    EXPECT_LE(list.count, first - 6);
    for (HWND window : going) EXPECT_FALSE(Listed(list, window));
    for (HWND window : staying) EXPECT_TRUE(Listed(list, window));
    EXPECT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), list.count);
    EXPECT_EQ(ComboItems(combo), ListTitles(list));
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 0);
}

struct TitleCase {
    const char* name;
    std::string utf8;    // the window's title
    size_t listedUnits;  // UTF-16 units the list keeps of it
};

std::string Repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// Titles in scripts that one code page or another cannot hold: each must come back whole, on an
// English system as on a Chinese one.
const TitleCase kTitleCases[] = {
    {"Chinese", "\xe9\xbc\xa0\xe6\xa0\x87\xe6\xb5\x8b\xe8\xaf\x95 wl", 7},              // 鼠标测试 wl
    {"Japanese", "wl \xe3\x83\x9e\xe3\x82\xa4\xe3\x83\xb3\xe3\x82\xb9\xe3\x82\xa4\xe3\x83\xbc\xe3\x83\x91", 10},  // マインスイーパ
    {"Korean", "wl \xec\xa7\x80\xeb\xa2\xb0\xec\xb0\xbe\xea\xb8\xb0", 7},              // 지뢰찾기
    {"Cyrillic", "wl \xd0\xa1\xd0\xb0\xd0\xbf\xd1\x91\xd1\x80", 8},                       // Сапёр
    {"Latin with umlaut", "wl M\xc3\xbcller", 9},                                                // Müller
    {"snowman and emoji", "wl \xe2\x98\x83 \xf0\x9f\x98\x80 \xe7\x9b\xae", 9},            // ☃ 😀 目
    {"500 characters", "wl" + Repeat("\xe5\xad\x97", 498), 500},                              // 字 × 498
    {"600 characters, cut at 500", "wl" + Repeat("x", 598), 500},
    // The cut would fall inside the emoji's two units: the whole emoji goes.
    {"emoji across the cut", "wl" + Repeat("y", 497) + "\xf0\x9f\x98\x80z", 499},
};

TEST_F(WindowListTest, TitlesInEveryScriptComeBackWhole) {
    std::vector<std::string> specs;
    for (const TitleCase& c : kTitleCases) specs.push_back("title=" + c.utf8);
    std::vector<HWND> windows = Open(specs);
    ASSERT_EQ(windows.size(), std::size(kTitleCases));
    HWND combo = MakeCombo();
    ASSERT_NE(combo, nullptr);

    static WindowList list;
    FillWindowCombo(combo, &list, FillWindowList);
    const std::vector<std::wstring> items = ComboItems(combo);
    ASSERT_EQ(items.size(), static_cast<size_t>(list.count));
    for (size_t i = 0; i < windows.size(); ++i) {
        const TitleCase& c = kTitleCases[i];
        const std::wstring wide = mt::Widen(c.utf8);
        ASSERT_EQ(WholeTitle(windows[i]), wide) << c.name << ": the helper's window has another title";
        const int index = IndexIn(list, windows[i]);
        ASSERT_GE(index, 0) << c.name;
        const std::wstring listed = list.entries[index].title;
        EXPECT_EQ(listed.size(), c.listedUnits) << c.name;
        EXPECT_EQ(listed, wide.substr(0, c.listedUnits)) << c.name;
        EXPECT_EQ(items[static_cast<size_t>(index)], listed) << c.name << ": the drop-down shows another text";
    }
}

struct ComboCase {
    const char* name;
    WindowListFill fill;
    bool expectItems;
};

const ComboCase kComboCases[] = {
    {"real windows", FillWindowList, true},
    {"empty list", EmptyFill, false},
};

TEST_F(WindowListTest, ComboShowsTheListInOrder) {
    std::vector<HWND> windows = Open({"title=wl combo 1", "title=wl combo 2;style=0x80000000", "title=wl combo 3"});
    ASSERT_EQ(windows.size(), 3u);
    HWND combo = MakeCombo();
    ASSERT_NE(combo, nullptr);

    for (const ComboCase& c : kComboCases) {
        SCOPED_TRACE(c.name);
        // Left-overs from an earlier fill must go.
        SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("stale item"));
        SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("another stale item"));
        SendMessageW(combo, CB_SETCURSEL, 1, 0);

        static WindowList list;
        list.count = 7;
        LRESULT result = FillWindowCombo(combo, &list, c.fill);
        EXPECT_EQ(ComboItems(combo), ListTitles(list));
        if (c.expectItems) {
            for (HWND window : windows) EXPECT_TRUE(Listed(list, window));
            EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 0);
            EXPECT_EQ(result, 0);
        } else {
            EXPECT_EQ(list.count, 0);
            EXPECT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), 0);
            EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), CB_ERR);
            EXPECT_EQ(result, CB_ERR);
        }
    }
}

// Opening the target page's drop-down enumerates again, refills it and selects item 0.
enum class DropMethod { kMessage, kClick };

struct DropCase {
    const char* name;
    DropMethod method;
};

void PrintTo(const DropCase& c, std::ostream* out) { *out << c.name; }

class DropDownTest : public WindowListTest, public ::testing::WithParamInterface<DropCase> {
protected:
    void TearDown() override {
        if (mainWindow && IsWindow(mainWindow)) DestroyWindow(mainWindow);
        mt::Pump();
        WindowListTest::TearDown();
    }
    HWND mainWindow = nullptr;
};

TEST_P(DropDownTest, DroppingTheListDownRefillsIt) {
    const DropCase& c = GetParam();
    std::vector<HWND> before = Open({"title=wl early 1", "title=wl early 2"});
    mainWindow = CreateMainWindow(GetModuleHandleW(nullptr));
    ASSERT_NE(mainWindow, nullptr);
    ShowWindow(mainWindow, SW_SHOWNORMAL);
    UpdateWindow(mainWindow);
    HWND page = lockRequest.targetPage;
    ASSERT_NE(page, nullptr);
    HWND combo = GetDlgItem(page, IDC_TARGET_COMBO);
    ASSERT_NE(combo, nullptr);
    WindowList& list = targetPageState.windows;

    // Creation filled the list and the drop-down already.
    for (HWND window : before) EXPECT_TRUE(Listed(list, window));
    EXPECT_EQ(ComboItems(combo), ListTitles(list));
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 0);

    std::vector<HWND> later = Open({"title=wl later 1", "title=wl later 2;style=0x80000000", "title=wl later 3"});
    ASSERT_EQ(later.size(), 3u);
    for (HWND window : later) EXPECT_FALSE(Listed(list, window));
    ASSERT_GE(SendMessageW(combo, CB_GETCOUNT, 0, 0), 2);
    SendMessageW(combo, CB_SETCURSEL, 1, 0);  // a choice made before is lost at the opening

    auto refilled = [&] {
        for (HWND window : later)
            if (!Listed(list, window)) return false;
        return true;
    };
    if (c.method == DropMethod::kMessage) {
        // Keep the pointer off the opened list, which would move the selection to the item under it.
        RECT area;
        GetWindowRect(mainWindow, &area);
        SetCursorPos(area.right + 200, area.bottom + 200);
        SendMessageW(combo, CB_SHOWDROPDOWN, TRUE, 0);
    } else {
        SetForegroundWindow(mainWindow);
        ASSERT_TRUE(mt::WaitFor([&] { return GetForegroundWindow() == mainWindow; }));
        RECT rect;
        GetWindowRect(combo, &rect);
        POINT center = {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
        ASSERT_TRUE(mt::WaitFor([&] { return WindowFromPoint(center) == combo; })) << "the drop-down is covered";
        ASSERT_TRUE(mt::Xdo({"mousemove", std::to_string(center.x), std::to_string(center.y), "click", "1"}));
    }
    EXPECT_TRUE(mt::WaitFor([&] { return refilled() && SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0); }))
        << "the list was not refilled on opening";
    for (HWND window : before) EXPECT_TRUE(Listed(list, window));
    EXPECT_EQ(ComboItems(combo), ListTitles(list));
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 0);
    for (int i = 0; i < list.count; ++i) {
        EXPECT_EQ(std::wstring(list.entries[i].title), ListedTitle(list.entries[i].window)) << "entry " << i;
    }
    SendMessageW(combo, CB_SHOWDROPDOWN, FALSE, 0);
}

INSTANTIATE_TEST_SUITE_P(WindowList, DropDownTest,
                         ::testing::Values(DropCase{"Message", DropMethod::kMessage},
                                           DropCase{"Click", DropMethod::kClick}),
                         [](const ::testing::TestParamInfo<DropCase>& info) { return std::string(info.param.name); });

}  // namespace
