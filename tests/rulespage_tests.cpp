// The rules page of the real Mureta.exe, worked by real clicks and keys: a rule added by program
// and by title from the windows of other programs and then locking them, the check box switching a
// rule off and on, removing with the question, the file edited while the page shows, a rule with a
// bad line shown grey with its fault, the file opened in the editor, the logon value, a write the
// file refuses, and the keyboard.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <cstring>
#include <string>
#include <vector>

#include "res/resource.h"
#include "rules/rulesfile.h"
#include "settings/settingsrecord.h"
#include "support/commandlinetest.h"
#include "support/rulesfiletest.h"
#include "support/uitexts.h"

namespace {

using namespace mt;

constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kProgramKey[] = L"Software\\Mureta";

std::wstring WindowSizeValue() {
    wchar_t value[256] = {};
    DWORD size = sizeof value;
    if (RegGetValueW(HKEY_CURRENT_USER, kProgramKey, L"WindowSize", RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS)
        return L"(none)";
    return value;
}

bool SetWindowSizeValue(const std::wstring& value) {
    return RegSetKeyValueW(HKEY_CURRENT_USER, kProgramKey, L"WindowSize", REG_SZ, value.c_str(),
                           static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

// The other suites start the program at its first start's size.
void RemoveWindowSizeValue() { RegDeleteKeyValueW(HKEY_CURRENT_USER, kProgramKey, L"WindowSize"); }

// The Run value, or "(none)".
std::wstring RunValue() {
    wchar_t value[4096] = {};
    // RegGetValueW takes this size in bytes, not characters.
    DWORD size = sizeof value;
    // RRF_RT_REG_SZ refuses a value of another type, so that case, a missing value and one too
    // long for the buffer all come back as "(none)". A value that does pass is always
    // null-terminated, so the buffer can be returned as a string.
    if (RegGetValueW(HKEY_CURRENT_USER, kRunKey, L"Mureta", RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS)
        return L"(none)";
    return value;
}

bool SetRunValue(const std::wstring& value) {
    // REG_SZ data is measured in bytes with its terminator: a value of 10 characters is stored as
    // (10 + 1) * 2 = 22 bytes.
    return RegSetKeyValueW(HKEY_CURRENT_USER, kRunKey, L"Mureta", REG_SZ, value.c_str(),
                           static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

// The result is ignored because SetUp and TearDown call this whether or not a value is there.
void RemoveRunValue() { RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, L"Mureta"); }

// The full path of the program a process runs, or an empty string when the process cannot be
// opened or queried. The logon test rules out the empty case before it compares.
std::wstring ImagePath(DWORD pid) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) return L"";
    wchar_t path[MAX_PATH * 4] = {};
    // A count of characters going in. On success it comes back as the length without the
    // terminator, which is what assign needs.
    DWORD size = MAX_PATH * 4;
    std::wstring result;
    if (QueryFullProcessImageNameW(process, 0, path, &size)) result.assign(path, size);
    CloseHandle(process);
    return result;
}

// Memory in another process, for the messages of common controls that carry pointers: the
// system copies those of no control across processes.
class RemoteMemory {
public:
    // The constructor cannot report a failure, so a failed open or allocation leaves base_ null
    // and Ready() false. Write and Read then fail too, since they have no valid process or address
    // to work on.
    RemoteMemory(DWORD pid, size_t size) : size_(size) {
        // VM_OPERATION is needed to allocate and free in the other process, and also for
        // WriteProcessMemory beside VM_WRITE.
        process_ = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
        if (process_) base_ = VirtualAllocEx(process_, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    }
    ~RemoteMemory() {
        // MEM_RELEASE demands a size of 0 and frees the whole block. The block goes before the
        // handle, because freeing it needs the handle.
        if (base_) VirtualFreeEx(process_, base_, 0, MEM_RELEASE);
        if (process_) CloseHandle(process_);
    }
    // The object owns a handle and a block in the other process, and a copy would release both a
    // second time.
    RemoteMemory(const RemoteMemory&) = delete;
    RemoteMemory& operator=(const RemoteMemory&) = delete;

    bool Ready() const { return base_ != nullptr; }
    // The address means something only in the other process. It is handed out as an integer, ready
    // for an LPARAM or a pointer field, and must never be dereferenced here.
    uintptr_t At(size_t offset) const { return reinterpret_cast<uintptr_t>(base_) + offset; }
    // Refuses a range that would run past the block, and counts a partial copy as a failure. Read
    // keeps the same rules.
    bool Write(size_t offset, const void* data, size_t n) {
        SIZE_T done = 0;
        return offset + n <= size_ && WriteProcessMemory(process_, reinterpret_cast<void*>(At(offset)), data, n, &done) &&
               done == n;
    }
    bool Read(size_t offset, void* data, size_t n) {
        SIZE_T done = 0;
        return offset + n <= size_ && ReadProcessMemory(process_, reinterpret_cast<void*>(At(offset)), data, n, &done) &&
               done == n;
    }

private:
    HANDLE process_ = nullptr;
    void* base_ = nullptr;
    size_t size_;
};

// Sends a message to a window of another process but gives up after 5 seconds, so a hung program
// fails a test and does not stall it. A timeout yields -1, the same number as CB_ERR or "no item",
// so callers treat -1 as "no answer or nothing there".
LRESULT Ask(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(window, message, wParam, lParam, SMTO_NORMAL, 5000, &result)) return -1;
    return static_cast<LRESULT>(result);
}

// The page's list as the user sees it.
struct ListRow {
    std::wstring name;
    std::wstring match;
    std::wstring options;
    UINT box;  // 0 none, 1 off, 2 on
};

class RemoteList {
public:
    // The 8192 bytes must hold the largest exchange, which is Text(): one LVITEMW followed by 2048
    // characters, or 4096 bytes.
    RemoteList(HWND list, DWORD pid) : list_(list), memory_(pid, 8192) {}

    int Count() { return static_cast<int>(Ask(list_, LVM_GETITEMCOUNT, 0, 0)); }
    int Selected() { return static_cast<int>(Ask(list_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED)); }
    UINT Box(int row) {
        return static_cast<UINT>((Ask(list_, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_STATEIMAGEMASK) &
                                  LVIS_STATEIMAGEMASK) >> 12);
    }
    std::wstring Text(int row, int column) {
        constexpr size_t kText = sizeof(LVITEMW);
        constexpr int kUnits = 2048;
        LVITEMW item = {};
        item.iSubItem = column;
        item.pszText = reinterpret_cast<wchar_t*>(memory_.At(kText));
        item.cchTextMax = kUnits;
        wchar_t text[kUnits] = {};
        if (!memory_.Ready() || !memory_.Write(0, &item, sizeof item) || !memory_.Write(kText, text, sizeof text))
            return L"(unreadable)";
        Ask(list_, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), static_cast<LPARAM>(memory_.At(0)));
        memory_.Read(kText, text, sizeof text - sizeof(wchar_t));
        return text;
    }
    // The row's rectangle on the screen.
    RECT Row(int row, int part = LVIR_BOUNDS) {
        RECT rect = {};
        rect.left = part;
        if (!memory_.Write(0, &rect, sizeof rect) ||
            Ask(list_, LVM_GETITEMRECT, static_cast<WPARAM>(row), static_cast<LPARAM>(memory_.At(0))) <= 0 ||
            !memory_.Read(0, &rect, sizeof rect))
            return RECT{};
        MapWindowPoints(list_, nullptr, reinterpret_cast<POINT*>(&rect), 2);
        return rect;
    }
    // A cell's rectangle on the screen.
    RECT Cell(int row, int column) {
        RECT rect = {};
        rect.top = column;
        rect.left = LVIR_LABEL;
        if (!memory_.Write(0, &rect, sizeof rect) ||
            Ask(list_, LVM_GETSUBITEMRECT, static_cast<WPARAM>(row), static_cast<LPARAM>(memory_.At(0))) <= 0 ||
            !memory_.Read(0, &rect, sizeof rect))
            return RECT{};
        MapWindowPoints(list_, nullptr, reinterpret_cast<POINT*>(&rect), 2);
        return rect;
    }
    std::vector<ListRow> Rows() {
        std::vector<ListRow> rows;
        for (int i = 0, n = Count(); i < n; ++i) rows.push_back({Text(i, 0), Text(i, 1), Text(i, 2), Box(i)});
        return rows;
    }
    std::string Dump() {
        std::string text;
        for (const ListRow& row : Rows()) {
            text += "[" + Narrow(row.name) + " | " + Narrow(row.match) + " | " + Narrow(row.options) + " | box " +
                    std::to_string(row.box) + "] ";
        }
        return text.empty() ? "(no rows)" : text;
    }
    HWND Window() const { return list_; }

private:
    HWND list_;
    RemoteMemory memory_;
};

std::vector<std::wstring> Names(RemoteList& list) {
    std::vector<std::wstring> names;
    for (const ListRow& row : list.Rows()) names.push_back(row.name);
    return names;
}

// GetFocus answers only for the calling thread's own input queue, so the focus is asked of the
// thread that owns the window. Any window of that thread serves as the argument.
HWND FocusOf(HWND window) {
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    return GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info) ? info.hwndFocus : nullptr;
}

// Looks at the window's own visible style, unlike IsWindowVisible, which also needs every parent
// to be visible. This tells whether a page is switched on within the tab.
bool Shown(HWND window) { return (GetWindowLongPtrW(window, GWL_STYLE) & WS_VISIBLE) != 0; }

std::string ComboItem(HWND combo, int index) {
    wchar_t text[1024] = {};
    const LRESULT length = Ask(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    // CB_GETLBTEXT has no parameter for the buffer size, so the length is checked first: 1023
    // characters and the terminator just fit. The same line catches the -1 for an index that does
    // not exist.
    if (length < 0 || length >= 1024) return "";
    // A local pointer is enough here, since Windows itself carries the text of this standard combo
    // box message across processes.
    Ask(combo, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text));
    return Narrow(text);
}

std::wstring TextOf(HWND window) {
    wchar_t text[4096] = {};
    // WM_GETTEXT is sent explicitly because GetWindowTextW does not fetch the text of an edit
    // control in another process.
    Ask(window, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(text));
    return text;
}

// The two windows stand at different places, so a confinement to one cannot be taken for a
// confinement to the other.
const char* kAlphaSpec = "title=Alpha window;style=0xCF0000;x=420;y=120;w=400;h=300";
const char* kBetaSpec = "title=Beta window;style=0xCF0000;x=600;y=420;w=400;h=300";

class RulesPage : public CommandLineTest {
protected:
    Process* mureta = nullptr;
    HWND main = nullptr;
    HWND page = nullptr;      // the rules page
    HWND tab = nullptr;
    HWND target = nullptr;    // the target page
    std::wstring exe = MuretaExe();  // the program started: the built one, or a copy of it

    void SetUp() override {
        CommandLineTest::SetUp();
        RemoveRulesFiles();
        RemoveRunValue();
        RemoveWindowSizeValue();
        ClipCursor(nullptr);
        SetCursorPos(640, 900);
        ASSERT_TRUE(WriteSettingsFile(0, 0));
    }

    void TearDown() override {
        CommandLineTest::TearDown();
        RemoveRulesFiles();
        RemoveRunValue();
        RemoveWindowSizeValue();
        ClipCursor(nullptr);
    }

    // A start without arguments, its main window shown and in front, on the rules page.
    void OpenPage() {
        ASSERT_NO_FATAL_FAILURE(StartShown());
        // The page is made the first time it is shown, and is shown as made; a page of an earlier
        // start is no longer there.
        page = nullptr;
        ClickTab(2);
        ASSERT_NO_FATAL_FAILURE(FindPage());
    }

    void FindPage() {
        ASSERT_TRUE(WaitFor([&] { return DescendantById(main, IDC_RULES_LIST) != nullptr; }))
            << "no rules page after its tab was chosen";
        page = GetParent(DescendantById(main, IDC_RULES_LIST));
        ASSERT_TRUE(WaitFor([&] { return Shown(page); })) << "the rules page was made but not shown";
    }

    // The same start, left on the first page.
    void StartShown() {
        Process process;
        std::string failure;
        main = StartMureta(&process, &failure, exe);
        processes.push_back(process);
        WatchdogAlsoEndsProgram(process.handle);
        mureta = &processes.back();
        ASSERT_NE(main, nullptr) << failure;
        ASSERT_TRUE(WaitFor([&] { return DescendantById(main, IDC_START) != nullptr; }));
        ASSERT_TRUE(Settled(main));
        target = GetParent(DescendantById(main, IDC_START));
        tab = DescendantById(main, IDC_TAB);
        ASSERT_NE(tab, nullptr);
    }

    // What is on the screen, for a failure: the window in front and the program's windows.
    std::string Scene() {
        std::string text = "in front: " + Describe(GetForegroundWindow()) + "; the program's windows:";
        for (HWND window : TopWindowsOf(mureta->pid)) {
            if (IsWindowVisible(window)) text += " " + Describe(window);
        }
        return text;
    }
    static std::string Describe(HWND window) {
        wchar_t name[64] = {};
        GetClassNameW(window, name, 64);
        std::string text = Narrow(name) + " \"" + Narrow(TextOf(window)) + "\" " + RectText(WindowRect(window));
        // "#32770" is the window class of Windows dialogs. For those the message text is added, so
        // a failure also shows what an unexpected box said.
        if (lstrcmpW(name, L"#32770") == 0) text += " [" + Narrow(BoxText(window)) + "]";
        return text;
    }

    // Returned by value although its memory cannot be copied or moved: the object is built
    // directly in the caller's variable. Each call allocates a block in the program, so tests keep
    // one list and go on using it.
    RemoteList List() { return RemoteList(DescendantById(main, IDC_RULES_LIST), mureta->pid); }
    HWND Control(int id) { return GetDlgItem(page, id); }

    // Index 0 is the target page, 1 the settings page and 2 the rules page.
    void ClickTab(int index) {
        // The tab control writes the rectangle through the pointer it is given, so the rectangle
        // has to lie in the program's memory, as with the list.
        RemoteMemory memory(mureta->pid, sizeof(RECT));
        RECT item = {};
        ASSERT_TRUE(memory.Ready());
        ASSERT_TRUE(Ask(tab, TCM_GETITEMRECT, static_cast<WPARAM>(index), static_cast<LPARAM>(memory.At(0))) > 0);
        ASSERT_TRUE(memory.Read(0, &item, sizeof item));
        MapWindowPoints(tab, nullptr, reinterpret_cast<POINT*>(&item), 2);
        ASSERT_TRUE(FrontByCaption(main));
        // The fixture has no handle for the settings page, so for index 1 the selected tab alone
        // decides.
        HWND shown = index == 2 ? page : (index == 0 ? target : nullptr);
        ASSERT_TRUE(ClickUntil(Center(item), [&] {
            // The selection alone is not enough: a test that went on before the page itself was
            // visible would click on the page still there.
            return Ask(tab, TCM_GETCURSEL, 0, 0) == index && (!shown || Shown(shown));
        })) << "tab " << index << " was not shown; " << Scene();
    }

    // A real click in the middle of a control of the program, once it is in front.
    void ClickOn(HWND control, const std::function<bool()>& done) {
        ASSERT_NE(control, nullptr);
        HWND root = GetAncestor(control, GA_ROOT);
        // The caption is clicked only when needed, so a window already in front gets no extra
        // click before the one under test.
        if (GetForegroundWindow() != root) {
            ASSERT_TRUE(FrontByCaption(root));
        }
        ASSERT_TRUE(ClickUntil(Center(WindowRect(control)), done)) << "the click had no effect; " << Scene();
    }

    // A key with the program's keyboard focus in the window.
    void Press(HWND window, const char* key) { ASSERT_TRUE(PressWithFocus(window, key)); }

    // The box of a question or a refusal (the program's title as its caption), once it shows with
    // its buttons: its window is there before it is placed and shown.
    HWND WaitBox() {
        HWND box = nullptr;
        WaitFor([&] {
            box = FindTopWindow(mureta->pid, L"#32770", Ui(IDS_APP_TITLE).c_str());
            return box && IsWindowVisible(box) && FindWindowExW(box, nullptr, L"Button", nullptr);
        }, 10000);
        return box && IsWindowVisible(box) ? box : nullptr;
    }
    // A rule dialog with this caption once it is up: its window exists before its controls are
    // made and filled, and it shows only once that is done.
    HWND ReadyDialog(const std::wstring& caption) {
        HWND dialog = FindTopWindow(mureta->pid, L"#32770", caption.c_str());
        return dialog && IsWindowVisible(dialog) && GetDlgItem(dialog, IDOK) && GetDlgItem(dialog, IDC_ADD_NAME) ? dialog
                                                                                                               : nullptr;
    }
    HWND WaitReadyDialog(const std::wstring& caption, DWORD timeoutMs = 10000) {
        HWND dialog = nullptr;
        WaitFor([&] { return (dialog = ReadyDialog(caption)) != nullptr; }, timeoutMs);
        return dialog;
    }
    HWND WaitAddDialog() { return WaitReadyDialog(Caption(IDD_ADD_RULE)); }

    // OK in a rule dialog whose name a rule has already: the box names it, No keeps the dialog
    // and the file as they are, and OK again with Yes closes the dialog.
    void ReplaceOnlyOnYes(HWND dialog, const wchar_t* name) {
        const std::vector<uint8_t> before = RulesBytes();
        auto boxUp = [&] { return FindTopWindow(mureta->pid, L"#32770", Ui(IDS_APP_TITLE).c_str()) != nullptr; };
        ClickOn(GetDlgItem(dialog, IDOK), boxUp);
        HWND box = WaitBox();
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(Contains(BoxText(box), Ui(IDS_ADD_NAME_TAKEN, {name}))) << Narrow(BoxText(box));
        ASSERT_NO_FATAL_FAILURE(Answer(box, IDNO));
        EXPECT_TRUE(IsWindow(dialog)) << "No closed the dialog";
        EXPECT_EQ(RulesBytes(), before) << "No changed the file";
        ClickOn(GetDlgItem(dialog, IDOK), boxUp);
        box = WaitBox();
        ASSERT_NE(box, nullptr);
        ASSERT_NO_FATAL_FAILURE(Answer(box, IDYES));
        ASSERT_TRUE(WaitFor([&] { return !IsWindow(dialog); })) << "the dialog stayed after Yes";
    }

    // Answers a box by a click on one of its buttons.
    void Answer(HWND box, int button) {
        HWND control = GetDlgItem(box, button);
        ASSERT_NE(control, nullptr) << "the box has no button " << button;
        // The click counts as done once the box is destroyed, so the caller can look at the file
        // or the dialog right after.
        ClickOn(control, [&] { return !IsWindow(box); });
    }

    // The Add dialog opened by a click on its button.
    HWND OpenAddDialog() {
        HWND dialog = nullptr;
        ClickOn(Control(IDC_RULES_ADD), [&] { return (dialog = ReadyDialog(Caption(IDD_ADD_RULE))) != nullptr; });
        return dialog;
    }

    // Chooses a window in the dialog's drop-down with the keyboard, as the user would.
    void ChooseWindow(HWND dialog, const std::string& title) {
        HWND combo = GetDlgItem(dialog, IDC_ADD_WINDOW);
        int index = -1;
        const int count = static_cast<int>(Ask(combo, CB_GETCOUNT, 0, 0));
        for (int i = 0; i < count && index < 0; ++i) {
            if (ComboItem(combo, i) == title) index = i;
        }
        ASSERT_GE(index, 0) << title << " is not in the drop-down";
        // Checked before any key is sent, because the keys below would hide a choice the dialog
        // had made by itself.
        ASSERT_EQ(Ask(combo, CB_GETCURSEL, 0, 0), CB_ERR) << "a window was chosen before the user chose";
        // The drop-down is the first field: it has the keyboard when the dialog opens.
        ASSERT_TRUE(WaitFor([&] { return FocusOf(dialog) == combo; })) << "the drop-down has no focus";
        // Home picks item 0 and gives the count a fixed start, after which each Down moves one on:
        // for index 2 the choice goes 0, 1, 2.
        Press(dialog, "Home");
        for (int i = 0; i < index; ++i) Press(dialog, "Down");
        ASSERT_TRUE(WaitFor([&] { return Ask(combo, CB_GETCURSEL, 0, 0) == index; }))
            << "chose " << Ask(combo, CB_GETCURSEL, 0, 0) << " not " << index;
    }

    // Replaces the text of an edit field by typing.
    void TypeInto(HWND dialog, int id, const std::string& text) {
        HWND edit = GetDlgItem(dialog, id);
        ClickOn(edit, [&] { return FocusOf(dialog) == edit; });
        // End and then Shift+Home select the whole line wherever the click put the caret, and
        // BackSpace deletes it. The field must be seen empty before typing, or the old text could
        // mix with the new.
        Press(dialog, "End");
        Press(dialog, "shift+Home");
        Press(dialog, "BackSpace");
        ASSERT_TRUE(WaitFor([&] { return TextOf(edit).empty(); }));
        // The keys are spaced by the delay and the whole text is compared afterwards, so a lost
        // key fails here and not later as a puzzling rule.
        ASSERT_TRUE(Xdo({"type", "--delay", "30", text}));
        ASSERT_TRUE(WaitFor([&] { return TextOf(edit) == Widen(text); })) << Narrow(TextOf(edit));
    }

    void ClickBoxTo(HWND dialog, int id, UINT state) {
        HWND box = GetDlgItem(dialog, id);
        // A box with three states moves one state per click, so three tries reach any of them. The
        // state is read again before each click, so the loop depends on no particular order.
        for (int i = 0; i < 3 && Ask(box, BM_GETCHECK, 0, 0) != static_cast<LRESULT>(state); ++i) {
            const LRESULT before = Ask(box, BM_GETCHECK, 0, 0);
            // Waits for a change and not for the wanted state, since a click may only lead to the
            // state in between.
            ClickOn(box, [&] { return Ask(box, BM_GETCHECK, 0, 0) != before; });
        }
        ASSERT_EQ(Ask(box, BM_GETCHECK, 0, 0), static_cast<LRESULT>(state));
    }

    // The names must match in number, order and case. The wait is needed because the list follows
    // the file with a delay.
    bool ListShows(const std::vector<std::wstring>& names) {
        RemoteList list = List();
        return WaitFor([&] { return Names(list) == names; });
    }

    void StopLock() {
        // The command is sent as a message and not clicked, because the cursor may be confined to
        // another window, from where no real click reaches the button.
        ASSERT_TRUE(SendWithin(target, WM_COMMAND, IDC_STOP, 0));
        ASSERT_TRUE(WaitFor([&] { return IsWindowEnabled(GetDlgItem(target, IDC_START)) && CursorFree(); }));
    }
    // The program's own view, read from its Stop button. LockedTo looks at the real confinement,
    // and tests check both because either could be right without the other.
    bool Locked() { return IsWindowEnabled(GetDlgItem(target, IDC_STOP)) != FALSE; }
};

TEST_F(RulesPage, RuleAddedByProgramLocksThatProgramsWindowWhenItComesToTheFront) {
    const std::wstring game = MakeTempFolder() + L"\\othergame.exe";
    ASSERT_TRUE(CopyFileW(TestWinExe().c_str(), game.c_str(), FALSE));
    OpenWindows({kBetaSpec});
    OtherProgram other = {StartTestWindows({kAlphaSpec}, game)};
    ASSERT_EQ(other.windows.windows.size(), 1u);
    HWND gameWindow = other.windows.windows[0];
    ASSERT_NO_FATAL_FAILURE(OpenPage());
    RemoteList list = List();
    EXPECT_EQ(list.Count(), 0) << list.Dump();

    HWND dialog = OpenAddDialog();
    ASSERT_NE(dialog, nullptr) << "no Add dialog";
    ASSERT_NO_FATAL_FAILURE(ChooseWindow(dialog, "Alpha window"));
    EXPECT_EQ(TextOf(GetDlgItem(dialog, IDC_ADD_PROGRAM)), L"othergame.exe");
    EXPECT_EQ(TextOf(GetDlgItem(dialog, IDC_ADD_NAME)), L"Alpha window") << "the name is not the title";
    EXPECT_EQ(Ask(GetDlgItem(dialog, IDC_ADD_BY_PROGRAM), BM_GETCHECK, 0, 0), BST_CHECKED) << "not by program";
    ClickOn(GetDlgItem(dialog, IDOK), [&] { return !IsWindow(dialog); });

    EXPECT_EQ(RulesBytes(), FileOf(L"[Alpha window]\nprogram = othergame.exe\n"));
    ASSERT_TRUE(ListShows({L"Alpha window"})) << list.Dump();
    EXPECT_EQ(list.Text(0, 1), Ui(IDS_MATCH_PROGRAM, {L"othergame.exe"}));
    EXPECT_EQ(list.Box(0), 2u) << "the new rule is not on";

    // testwin's window of the same title is no window of the rule's program.
    ASSERT_TRUE(FrontSeen(W(0)));
    EXPECT_TRUE(Stays([&] { return !Locked() && CursorFree(); }, 400)) << "another program's window was locked";
    ASSERT_TRUE(FrontSeen(gameWindow));
    EXPECT_TRUE(WaitFor([&] { return LockedTo(gameWindow) && Locked(); })) << RectText(ClipNow());
    StopLock();
}

TEST_F(RulesPage, RuleAddedByTitleWithItsOptionsAndANameInUseReplacedOnlyWhenTheUserSaysYes) {
    OpenWindows({kAlphaSpec, kBetaSpec});
    ASSERT_TRUE(WriteRules(L"; mine\n[Old]\ntitle = Beta window\n\n[Alpha]\nprogram = nothing.exe\n"));
    ASSERT_NO_FATAL_FAILURE(OpenPage());
    RemoteList list = List();
    ASSERT_TRUE(ListShows({L"Old", L"Alpha"})) << list.Dump();

    HWND dialog = OpenAddDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_NO_FATAL_FAILURE(ChooseWindow(dialog, "Alpha window"));
    ClickOn(GetDlgItem(dialog, IDC_ADD_BY_TITLE), [&] { return IsWindowEnabled(GetDlgItem(dialog, IDC_ADD_TITLE)); });
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDC_ADD_PROGRAM)));
    EXPECT_EQ(TextOf(GetDlgItem(dialog, IDC_ADD_TITLE)), L"Alpha window");
    ASSERT_NO_FATAL_FAILURE(TypeInto(dialog, IDC_ADD_TITLE, "alpha"));
    // The boxes start as squares: the settings page decides.
    EXPECT_EQ(Ask(GetDlgItem(dialog, IDC_ADD_BORDERLESS), BM_GETCHECK, 0, 0), BST_INDETERMINATE);
    EXPECT_EQ(Ask(GetDlgItem(dialog, IDC_ADD_FULLSCREEN), BM_GETCHECK, 0, 0), BST_INDETERMINATE);
    ASSERT_NO_FATAL_FAILURE(ClickBoxTo(dialog, IDC_ADD_BORDERLESS, BST_CHECKED));
    ASSERT_NO_FATAL_FAILURE(ClickBoxTo(dialog, IDC_ADD_FULLSCREEN, BST_UNCHECKED));
    ASSERT_NO_FATAL_FAILURE(TypeInto(dialog, IDC_ADD_NAME, "alpha"));

    // "alpha" is the name of a rule already (case ignored): only Yes replaces that rule, in place;
    // the other lines stay as they were.
    ASSERT_NO_FATAL_FAILURE(ReplaceOnlyOnYes(dialog, L"alpha"));
    EXPECT_EQ(RulesBytes(), FileOf(L"; mine\n[Old]\ntitle = Beta window\n\n[alpha]\ntitle = alpha\n"
                                      L"borderless = yes\nfullscreen = no\n"));
    ASSERT_TRUE(ListShows({L"Old", L"alpha"})) << list.Dump();
    EXPECT_EQ(list.Text(1, 1), Ui(IDS_MATCH_TITLE, {L"alpha"}));
    EXPECT_EQ(list.Text(1, 2), InRunLanguage(L"无边框、不全屏", L"無邊框、非全螢幕", L"borderless, not full screen"));
    EXPECT_EQ(list.Selected(), 1) << "the new rule is not the one selected";

    // The rule locks the window whose title holds the text, and takes its frame.
    ASSERT_TRUE(FrontSeen(W(0)));
    EXPECT_TRUE(WaitFor([&] {
        return Locked() && LockedTo(W(0)) && !(GetWindowLongPtrW(W(0), GWL_STYLE) & WS_CAPTION);
    })) << RectText(ClipNow());
    StopLock();
}

TEST_F(RulesPage, NothingChosenWithOnlyWhenFullScreenMakesTheRuleForAnyFullScreenWindow) {
    ASSERT_NO_FATAL_FAILURE(OpenPage());
    HWND dialog = OpenAddDialog();
    ASSERT_NE(dialog, nullptr);
    // Without a window or the box, there is nothing to match: refused, and nothing is written.
    ClickOn(GetDlgItem(dialog, IDOK), [&] { return FindTopWindow(mureta->pid, L"#32770", Ui(IDS_APP_TITLE).c_str()) != nullptr; });
    HWND box = WaitBox();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(Contains(BoxText(box), InRunLanguage(L"只在全屏时", L"只在全螢幕時", L"Only when full screen"))) << Narrow(BoxText(box));
    ASSERT_NO_FATAL_FAILURE(Answer(box, IDOK));
    EXPECT_FALSE(FileExists(RulesPath()));

    ASSERT_NO_FATAL_FAILURE(ClickBoxTo(dialog, IDC_ADD_FILLS, BST_CHECKED));
    const std::wstring name = Ui(IDS_ADD_ANY_FULL_NAME);
    EXPECT_EQ(TextOf(GetDlgItem(dialog, IDC_ADD_NAME)), name);
    ClickOn(GetDlgItem(dialog, IDOK), [&] { return !IsWindow(dialog); });
    EXPECT_EQ(RulesBytes(), FileOf(L"[" + name + L"]\nfills-monitor = yes\n"));
    RemoteList list = List();
    ASSERT_TRUE(ListShows({name})) << list.Dump();
    EXPECT_EQ(list.Text(0, 1), Ui(IDS_MATCH_ANY_FULL));
}

enum class Toggle { kClick, kSpace };

struct ToggleCase {
    // Becomes the last part of the test's name, so it must be unique within the suite and made of
    // letters, digits or underscores.
    const char* name;
    Toggle how;
};

// Lets gtest print the case by its name in messages, in place of the bytes of the structure.
void PrintTo(const ToggleCase& c, std::ostream* out) { *out << c.name; }

class RulesPageToggle : public RulesPage, public ::testing::WithParamInterface<ToggleCase> {
protected:
    void Work(RemoteList& list, int row) {
        const UINT before = list.Box(row);
        auto changed = [&] { return list.Box(row) != before; };
        if (GetParam().how == Toggle::kClick) {
            const RECT bounds = list.Row(row);
            // The box stands at the start of the row.
            const POINT at = {bounds.left + 9, (bounds.top + bounds.bottom) / 2};
            if (GetForegroundWindow() != main) {
            ASSERT_TRUE(FrontByCaption(main));
        }
            ASSERT_TRUE(ClickUntil(at, changed, 1500, 4500)) << "a click on the box did nothing";
            return;
        }
        // Select the row with a click on its name, then the key.
        const RECT label = list.Row(row, LVIR_LABEL);
        if (GetForegroundWindow() != main) {
            ASSERT_TRUE(FrontByCaption(main));
        }
        ASSERT_TRUE(ClickUntil(POINT{label.left + 20, (label.top + label.bottom) / 2},
                               [&] { return list.Selected() == row && FocusOf(main) == list.Window(); }));
        Press(main, "space");
        ASSERT_TRUE(WaitFor(changed)) << "the key did not change the box";
    }
};

TEST_P(RulesPageToggle, TheCheckBoxSwitchesTheRuleOffInTheFileAndOnAgain) {
    // Kept in a variable because the file must return to exactly this text in the end.
    const std::wstring text = L"# games\n[Alpha]\ntitle = Alpha window\nborderless = no\n\n[Beta]\ntitle = Beta window\n";
    ASSERT_TRUE(WriteRules(text));
    OpenWindows({kAlphaSpec, kBetaSpec});
    ASSERT_NO_FATAL_FAILURE(OpenPage());
    RemoteList list = List();
    ASSERT_TRUE(ListShows({L"Alpha", L"Beta"})) << list.Dump();
    ASSERT_EQ(list.Box(0), 2u);

    ASSERT_NO_FATAL_FAILURE(Work(list, 0));
    // Switching off adds one line at the end of the rule's own section, before the blank line, and
    // leaves the comment and the other rule alone.
    ASSERT_TRUE(WaitFor([&] {
        return RulesBytes() == FileOf(L"# games\n[Alpha]\ntitle = Alpha window\nborderless = no\nenabled = no\n\n"
                                         L"[Beta]\ntitle = Beta window\n");
    })) << "the switch-off was not written";
    // Watched for a while because the list also follows the file: a reload of what was just
    // written must not turn the box back.
    EXPECT_TRUE(Stays([&] { return list.Box(0) == 1u; }, 300)) << list.Dump();
    ASSERT_TRUE(FrontSeen(W(0)));
    EXPECT_TRUE(Stays([&] { return !Locked() && CursorFree(); }, 500)) << "a rule switched off still locks";

    ASSERT_NO_FATAL_FAILURE(Work(list, 0));
    // Switching on takes the added line out again. It does not write "enabled = yes", which would
    // leave the file different from the start.
    ASSERT_TRUE(WaitFor([&] { return RulesBytes() == FileOf(text); })) << "switched on, the file is not as before";
    EXPECT_EQ(list.Box(0), 2u);
    ASSERT_TRUE(FrontSeen(W(1)));
    // The other rule must have come through both writes. Its lock is stopped before Alpha comes to
    // the front, so the lock seen there is a new one.
    ASSERT_TRUE(WaitFor([&] { return LockedTo(W(1)) && Locked(); }));
    StopLock();
    ASSERT_TRUE(FrontSeen(W(0)));
    EXPECT_TRUE(WaitFor([&] { return LockedTo(W(0)) && Locked(); })) << "the rule switched on again does not lock";
    StopLock();
}

INSTANTIATE_TEST_SUITE_P(Ways, RulesPageToggle,
                         ::testing::Values(ToggleCase{"Click", Toggle::kClick}, ToggleCase{"Space", Toggle::kSpace}),
                         [](const ::testing::TestParamInfo<ToggleCase>& info) { return std::string(info.param.name); });

TEST_F(RulesPage, RemoveAsksNamingTheRuleAndRemovesOnlyItsLines) {
    ASSERT_TRUE(WriteRules(L"; head\n[A]\ntitle = a\n\n[B]\n; about b\ntitle = b\nmonitor = yes\n\n[C]\nprogram = c.exe\n"));
    ASSERT_NO_FATAL_FAILURE(OpenPage());
    RemoteList list = List();
    ASSERT_TRUE(ListShows({L"A", L"B", L"C"})) << list.Dump();
    const std::vector<uint8_t> before = RulesBytes();

    const RECT row = list.Row(1, LVIR_LABEL);
    ASSERT_TRUE(ClickUntil(POINT{row.left + 20, (row.top + row.bottom) / 2}, [&] { return list.Selected() == 1; }));
    ASSERT_TRUE(WaitFor([&] { return IsWindowEnabled(Control(IDC_RULES_REMOVE)) != FALSE; }));
    ClickOn(Control(IDC_RULES_REMOVE), [&] { return FindTopWindow(mureta->pid, L"#32770", Ui(IDS_APP_TITLE).c_str()) != nullptr; });
    HWND box = WaitBox();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(Contains(BoxText(box), Ui(IDS_REMOVE_QUESTION, {L"B"}))) << Narrow(BoxText(box));
    ASSERT_NO_FATAL_FAILURE(Answer(box, IDNO));
    EXPECT_EQ(RulesBytes(), before) << "No removed it";
    EXPECT_EQ(Names(list), (std::vector<std::wstring>{L"A", L"B", L"C"}));

    // The Delete key asks the same.
    ASSERT_TRUE(ClickUntil(POINT{row.left + 20, (row.top + row.bottom) / 2},
                           [&] { return list.Selected() == 1 && FocusOf(main) == list.Window(); }));
    Press(main, "Delete");
    box = WaitBox();
    ASSERT_NE(box, nullptr) << "Delete asked nothing";
    EXPECT_TRUE(Contains(BoxText(box), Ui(IDS_REMOVE_QUESTION, {L"B"}))) << Narrow(BoxText(box));
    ASSERT_NO_FATAL_FAILURE(Answer(box, IDYES));
    ASSERT_TRUE(ListShows({L"A", L"C"})) << list.Dump();
    // Only the rule's own lines go: the blank lines around it stay.
    EXPECT_EQ(RulesBytes(), FileOf(L"; head\n[A]\ntitle = a\n\n\n[C]\nprogram = c.exe\n"));
}

// Whether any pixel of the rectangle on the screen has the colour.
bool HasColour(const RECT& rect, COLORREF colour) {
    // Reads the screen itself and not the window, so whatever covers the rectangle is what gets
    // tested: the program must be in front. Only an exact match counts, and an empty rectangle
    // gives false.
    HDC screen = GetDC(nullptr);
    bool found = false;
    for (LONG y = rect.top; y < rect.bottom && !found; ++y) {
        for (LONG x = rect.left; x < rect.right && !found; ++x) found = GetPixel(screen, x, y) == colour;
    }
    ReleaseDC(nullptr, screen);
    return found;
}

TEST_F(RulesPage, AHandEditShowsAfterTheReloadAndARuleWithABadLineIsGreyWithItsFault) {
    ASSERT_TRUE(WriteRules(L"[Good]\ntitle = Alpha window\n"));
    OpenWindows({kAlphaSpec, kBetaSpec});
    ASSERT_NO_FATAL_FAILURE(OpenPage());
    RemoteList list = List();
    ASSERT_TRUE(ListShows({L"Good"})) << list.Dump();

    ASSERT_TRUE(ReplaceRules(L"[Good]\ntitle = Alpha window\n\n[Broken]\ntitle = Beta window\nfullscreen = maybe\n"
                             L"\n[Off]\ntitle = Gamma\nenabled = no\n"));
    ASSERT_TRUE(ListShows({L"Good", L"Broken", L"Off"})) << "the edit did not show: " << list.Dump();
    // The box that reports the fault belongs to the watch.
    if (HWND report = WaitTopWindow(mureta->pid, L"#32770", Ui(IDS_APP_TITLE).c_str(), 5000)) CloseBox(report);
    const std::vector<ListRow> rows = list.Rows();
    EXPECT_EQ(rows[1].match, Ui(IDS_MATCH_TITLE, {L"Beta window"}));
    EXPECT_EQ(rows[1].options, Ui(IDS_ROW_FAULT, {L"6", Ui(IDS_FAULT_BAD_VALUE, {L"“fullscreen”", L"“maybe”"})}));
    EXPECT_EQ(rows[1].box, 0u) << "a rule left out has a box";
    EXPECT_EQ(rows[2].box, 1u) << "a rule switched off is shown on";
    EXPECT_EQ(rows[0].box, 2u);

    // Grey: the rule left out is drawn without the window text's colour, the others with it.
    ASSERT_TRUE(FrontByCaption(main));
    const COLORREF text = GetSysColor(COLOR_WINDOWTEXT);
    const COLORREF grey = GetSysColor(COLOR_GRAYTEXT);
    ASSERT_NE(list.Selected(), 1);
    EXPECT_TRUE(WaitFor([&] { return HasColour(list.Row(1, LVIR_LABEL), grey); })) << "the rule left out is not grey";
    // Inside the row's edges, where a focus frame may be drawn.
    RECT inner = list.Row(1, LVIR_BOUNDS);
    InflateRect(&inner, -2, -2);
    EXPECT_FALSE(HasColour(inner, text)) << "the rule left out has dark text; " << Scene();
    EXPECT_TRUE(HasColour(list.Row(2, LVIR_LABEL), text)) << "a usable rule is not drawn in the text colour";

    // A click on where its box would be changes nothing, nor does Space on the row.
    const RECT bounds = list.Row(1);
    ASSERT_TRUE(Click(POINT{bounds.left + 9, (bounds.top + bounds.bottom) / 2}));
    EXPECT_TRUE(Stays([&] { return list.Box(1) == 0u; }, 500)) << list.Dump();
    const RECT label = list.Row(1, LVIR_LABEL);
    ASSERT_TRUE(ClickUntil(POINT{label.left + 20, (label.top + label.bottom) / 2},
                           [&] { return list.Selected() == 1 && FocusOf(main) == list.Window(); }));
    Press(main, "space");
    EXPECT_TRUE(Stays([&] { return list.Box(1) == 0u; }, 500)) << "Space gave a rule left out a box: " << list.Dump();
    EXPECT_EQ(RulesBytes(), FileOf(L"[Good]\ntitle = Alpha window\n\n[Broken]\ntitle = Beta window\n"
                                      L"fullscreen = maybe\n\n[Off]\ntitle = Gamma\nenabled = no\n"));
    // Nor does the broken rule lock, while the good one does.
    ASSERT_TRUE(FrontSeen(W(1)));
    EXPECT_TRUE(Stays([&] { return !Locked(); }, 400));
    ASSERT_TRUE(FrontSeen(W(0)));
    EXPECT_TRUE(WaitFor([&] { return LockedTo(W(0)) && Locked(); }));
    StopLock();
}

std::vector<HWND> NotepadWindows() {
    std::vector<HWND> found;
    // The callback captures nothing, as EnumWindows needs a plain function pointer. The vector
    // travels through the LPARAM, and TRUE keeps the enumeration going.
    EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            wchar_t name[64] = {};
            GetClassNameW(window, name, 64);
            if (lstrcmpiW(name, L"Notepad") == 0) reinterpret_cast<std::vector<HWND>*>(param)->push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// Ends the process behind every Notepad window on the desktop, also one that was open before the
// test, and unsaved text in it is lost.
void EndNotepads() {
    for (HWND window : NotepadWindows()) {
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        // SYNCHRONIZE is needed for the wait below, which makes sure that the process has ended
        // before anyone looks for its window again.
        HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
        if (!process) continue;
        TerminateProcess(process, 1);
        WaitForSingleObject(process, 5000);
        CloseHandle(process);
    }
}

TEST_F(RulesPage, OpenInEditorMakesTheFileWithAHeadAndWhatTheEditorSavesShows) {
    EndNotepads();
    ASSERT_NO_FATAL_FAILURE(OpenPage());
    ASSERT_FALSE(FileExists(RulesPath()));
    HWND editor = nullptr;
    ClickOn(Control(IDC_RULES_EDIT), [&] {
        const std::vector<HWND> open = NotepadWindows();
        if (!open.empty()) editor = open[0];
        return editor != nullptr;
    });
    ASSERT_NE(editor, nullptr) << "no editor opened";
    struct Ender {
        ~Ender() { EndNotepads(); }
    } ender;
    EXPECT_EQ(RulesBytes(), NewRulesFileBytes(Ui(IDS_RULES_HEAD))) << "the new file is not the head";
    RulesFile parsed = {};
    const std::vector<unsigned char> head = NewRulesFileBytes(Ui(IDS_RULES_HEAD));
    ASSERT_TRUE(ParseRulesFile(head.data(), head.size(), kNoAnsiCodePage, &parsed));
    EXPECT_EQ(parsed.faults, 0u) << "the head has a fault on line " << parsed.firstFaultLine;
    EXPECT_TRUE(parsed.rules.empty());
    // The editor's window is there before the control that shows the file.
    HWND edit = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (edit = FindWindowExW(editor, nullptr, L"Edit", nullptr)) != nullptr; }))
        << "the editor shows no text";
    ASSERT_TRUE(WaitFor([&] { return Contains(TextOf(edit), InRunLanguage(L"; Mureta 的规则", L"; Mureta 的規則", L"; Mureta's rules")); }))
        << Narrow(TextOf(edit));
    RemoteList list = List();
    EXPECT_EQ(list.Count(), 0) << list.Dump();

    // The user types a rule at the end and saves.
    ASSERT_TRUE(Front(editor));
    Press(editor, "ctrl+End");
    ASSERT_TRUE(Xdo({"type", "--delay", "30", "[Typed]\ntitle = Typed window\n"}));
    ASSERT_TRUE(WaitFor([&] { return Contains(TextOf(edit), L"title = Typed window"); })) << Narrow(TextOf(edit));
    Press(editor, "ctrl+s");
    ASSERT_TRUE(ListShows({L"Typed"})) << "what the editor saved did not show: " << list.Dump();
    EXPECT_EQ(list.Text(0, 1), InRunLanguage(L"标题含“Typed window”", L"標題含“Typed window”", L"title has “Typed window”"));

    // A file that is there stays as it is.
    EndNotepads();
    const std::vector<uint8_t> saved = RulesBytes();
    ClickOn(Control(IDC_RULES_EDIT), [&] { return !NotepadWindows().empty(); });
    EXPECT_EQ(RulesBytes(), saved);
}

TEST_F(RulesPage, TheLogonBoxWritesAndRemovesTheRunValueAndReadsItEachTimeThePageShows) {
    ASSERT_NO_FATAL_FAILURE(OpenPage());
    HWND box = Control(IDC_RULES_LOGON);
    // The expected value is built from the path of the running process. The quotes keep a path
    // with spaces in one piece when Windows starts the command.
    const std::wstring command = L"\"" + ImagePath(mureta->pid) + L"\" --tray";
    // An empty ImagePath would give this text, and the comparisons below would then fail for the
    // wrong reason.
    ASSERT_NE(command, L"\"\" --tray");
    EXPECT_EQ(Ask(box, BM_GETCHECK, 0, 0), BST_UNCHECKED);

    ClickOn(box, [&] { return RunValue() != L"(none)"; });
    // Compared without regard to case, because Windows paths that differ only in case name the
    // same file.
    EXPECT_EQ(lstrcmpiW(RunValue().c_str(), command.c_str()), 0) << Narrow(RunValue()) << " not " << Narrow(command);
    EXPECT_EQ(Ask(box, BM_GETCHECK, 0, 0), BST_CHECKED);
    ClickOn(box, [&] { return RunValue() == L"(none)"; });
    EXPECT_EQ(Ask(box, BM_GETCHECK, 0, 0), BST_UNCHECKED);

    // Changed outside: the page says so once it shows again.
    ASSERT_TRUE(SetRunValue(command));
    // The page is left and shown again because showing it is what makes it read the value anew.
    ASSERT_NO_FATAL_FAILURE(ClickTab(0));
    ASSERT_NO_FATAL_FAILURE(ClickTab(2));
    EXPECT_TRUE(WaitFor([&] { return Ask(box, BM_GETCHECK, 0, 0) == BST_CHECKED; })) << "a value set outside shows off";
    // A value for another copy of the program is not this one's; ticking puts this one in.
    const std::wstring elsewhere = L"\"C:\\Other\\Mureta.exe\" --tray";
    ASSERT_TRUE(SetRunValue(elsewhere));
    ASSERT_NO_FATAL_FAILURE(ClickTab(1));
    ASSERT_NO_FATAL_FAILURE(ClickTab(2));
    EXPECT_TRUE(WaitFor([&] { return Ask(box, BM_GETCHECK, 0, 0) == BST_UNCHECKED; })) << "another path shows on";
    // The wait ends once the value differs from the other path. The next line then checks that it
    // is this program's command, so ticking replaces a foreign value.
    ClickOn(box, [&] { return RunValue() != elsewhere; });
    EXPECT_EQ(lstrcmpiW(RunValue().c_str(), command.c_str()), 0) << Narrow(RunValue());
}

TEST_F(RulesPage, AWriteTheFileRefusesShowsTheFileAndTheReasonAndTheListShowsTheFileAsItIs) {
    const std::wstring text = L"[Alpha]\ntitle = Alpha window\n";
    ASSERT_TRUE(WriteRules(text));
    ASSERT_TRUE(SetFileAttributesW(RulesPath().c_str(), FILE_ATTRIBUTE_READONLY));
    OpenWindows({kAlphaSpec});
    ASSERT_NO_FATAL_FAILURE(OpenPage());
    RemoteList list = List();
    ASSERT_TRUE(ListShows({L"Alpha"})) << list.Dump();

    // The check box.
    const RECT bounds = list.Row(0);
    ASSERT_TRUE(ClickUntil(POINT{bounds.left + 9, (bounds.top + bounds.bottom) / 2},
                           [&] { return FindTopWindow(mureta->pid, L"#32770", Ui(IDS_APP_TITLE).c_str()) != nullptr; }));
    HWND box = WaitBox();
    ASSERT_NE(box, nullptr);
    const std::wstring said = BoxText(box);
    EXPECT_TRUE(Contains(said, L"“" + RulesPath() + L"”")) << Narrow(said);
    EXPECT_TRUE(Contains(said, SystemText(ERROR_ACCESS_DENIED))) << Narrow(said);
    ASSERT_NO_FATAL_FAILURE(Answer(box, IDOK));
    EXPECT_TRUE(WaitFor([&] { return list.Box(0) == 2u; })) << "the list does not show the file: " << list.Dump();

    // A rule added: the dialog stays, with what was entered.
    HWND dialog = OpenAddDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_NO_FATAL_FAILURE(ChooseWindow(dialog, "Alpha window"));
    ASSERT_NO_FATAL_FAILURE(TypeInto(dialog, IDC_ADD_NAME, "Second"));
    ClickOn(GetDlgItem(dialog, IDOK), [&] { return FindTopWindow(mureta->pid, L"#32770", Ui(IDS_APP_TITLE).c_str()) != nullptr; });
    box = WaitBox();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(Contains(BoxText(box), SystemText(ERROR_ACCESS_DENIED))) << Narrow(BoxText(box));
    ASSERT_NO_FATAL_FAILURE(Answer(box, IDOK));
    EXPECT_TRUE(IsWindow(dialog)) << "the dialog closed on a failed write";
    EXPECT_EQ(TextOf(GetDlgItem(dialog, IDC_ADD_NAME)), L"Second");
    ClickOn(GetDlgItem(dialog, IDCANCEL), [&] { return !IsWindow(dialog); });
    EXPECT_EQ(RulesBytes(), FileOf(text));
    EXPECT_TRUE(ListShows({L"Alpha"})) << list.Dump();
}

TEST_F(RulesPage, ARuleAddedWhileALockRunsIsWatchedOnceTheNextWindowComesToTheFront) {
    ASSERT_TRUE(WriteRules(L"[Alpha]\ntitle = Alpha window\n"));
    OpenWindows({kAlphaSpec, kBetaSpec});
    ASSERT_NO_FATAL_FAILURE(OpenPage());
    ASSERT_TRUE(FrontSeen(W(0)));
    ASSERT_TRUE(WaitFor([&] { return LockedTo(W(0)) && Locked(); }));

    // Back on the page, a rule for Beta. The confinement stays until something frees it, and the
    // lock does not take it again while its target is behind: the test frees it.
    ASSERT_TRUE(FrontSeen(main));
    // The confinement is shared by the desktop, so the test's own process can lift it although the
    // program set it.
    ClipCursor(nullptr);
    ASSERT_TRUE(Stays(CursorFree, 300)) << "the lock confines while its target is behind";
    HWND dialog = OpenAddDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_NO_FATAL_FAILURE(ChooseWindow(dialog, "Beta window"));
    ClickOn(GetDlgItem(dialog, IDC_ADD_BY_TITLE), [&] { return IsWindowEnabled(GetDlgItem(dialog, IDC_ADD_TITLE)); });
    // No name is typed, so the rule takes the title of the chosen window, as the list shows next.
    ClickOn(GetDlgItem(dialog, IDOK), [&] { return !IsWindow(dialog); });
    RemoteList list = List();
    ASSERT_TRUE(ListShows({L"Alpha", L"Beta window"})) << list.Dump();
    // Adding a rule must not end the lock on Alpha. That lock is then stopped before Beta comes to
    // the front, so the new rule has to start one of its own.
    EXPECT_TRUE(Locked()) << "the lock ended";

    StopLock();
    ASSERT_TRUE(FrontSeen(W(1)));
    EXPECT_TRUE(WaitFor([&] { return LockedTo(W(1)) && Locked(); })) << RectText(ClipNow());
    StopLock();
}

// The first time by the keyboard, without a click on its tab before: the page comes filled, alone,
// with the keyboard on its list.
TEST_F(RulesPage, CtrlTabToThePageTheFirstTimeShowsItFilledWithTheKeyboardOnTheList) {
    ASSERT_TRUE(WriteRules(L"[A]\ntitle = no window a\n\n[B]\ntitle = no window b\nenabled = no\n"));
    ASSERT_NO_FATAL_FAILURE(StartShown());
    ASSERT_TRUE(FrontByCaption(main));
    Press(main, "ctrl+Tab");
    ASSERT_TRUE(WaitFor([&] { return Ask(tab, TCM_GETCURSEL, 0, 0) == 1; }));
    Press(main, "ctrl+Tab");
    ASSERT_TRUE(WaitFor([&] { return Ask(tab, TCM_GETCURSEL, 0, 0) == 2; }));
    ASSERT_NO_FATAL_FAILURE(FindPage());
    EXPECT_FALSE(Shown(target));
    EXPECT_FALSE(Shown(GetParent(DescendantById(main, IDC_APPLY))));
    RemoteList list = List();
    ASSERT_TRUE(ListShows({L"A", L"B"})) << list.Dump();
    EXPECT_EQ(list.Box(0), 2u);
    EXPECT_EQ(list.Box(1), 1u);
    EXPECT_TRUE(WaitFor([&] { return FocusOf(main) == list.Window(); })) << "the keyboard is not on the list";
    EXPECT_TRUE(IsWindowEnabled(Control(IDC_RULES_ADD)));
}

TEST_F(RulesPage, TabGoesDownThePageAndCtrlTabReachesItAsTheOtherTwo) {
    // Rules that lock none of the test's windows.
    ASSERT_TRUE(WriteRules(L"[A]\ntitle = no window a\n\n[B]\ntitle = no window b\n"));
    ASSERT_NO_FATAL_FAILURE(OpenPage());
    ASSERT_NO_FATAL_FAILURE(ClickTab(0));
    HWND settings = GetParent(DescendantById(main, IDC_APPLY));
    auto current = [&] { return Ask(tab, TCM_GETCURSEL, 0, 0); };

    // Ctrl+Tab goes round the three, Ctrl+Shift+Tab back.
    const struct {
        const char* key;
        LRESULT tab;
        HWND page;
    } steps[] = {{"ctrl+Tab", 1, settings}, {"ctrl+Tab", 2, page},        {"ctrl+Tab", 0, target},
                 {"ctrl+shift+Tab", 2, page}, {"ctrl+shift+Tab", 1, settings}, {"ctrl+Tab", 2, page}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.key);
        Press(main, step.key);
        ASSERT_TRUE(WaitFor([&] { return current() == step.tab && Shown(step.page); }))
            << "tab " << current() << " not " << step.tab;
        for (HWND other : {target, settings, page}) {
            if (other != step.page) {
                EXPECT_FALSE(Shown(other)) << "two pages show";
            }
        }
    }
    RemoteList list = List();
    ASSERT_TRUE(WaitFor([&] { return FocusOf(main) == list.Window(); })) << "Ctrl+Tab left the keyboard elsewhere";

    // Top to bottom, and round.
    const int order[] = {IDC_RULES_ADD, IDC_RULES_CHANGE, IDC_RULES_REMOVE, IDC_RULES_EDIT, IDC_RULES_LOGON, IDC_RULES_LIST};
    for (int id : order) {
        Press(main, "Tab");
        EXPECT_TRUE(WaitFor([&] { return FocusOf(main) == Control(id); })) << "Tab did not reach control " << id;
    }
    // Away and back, the keyboard comes back to where it was, as in a dialog.
    Press(main, "Tab");
    ASSERT_TRUE(WaitFor([&] { return FocusOf(main) == Control(IDC_RULES_ADD); }));
    OtherProgram other = {StartTestWindows({kAlphaSpec})};
    ASSERT_EQ(other.windows.windows.size(), 1u);
    ASSERT_TRUE(FrontSeen(other.windows.windows[0]));
    ASSERT_TRUE(FrontByCaption(main)) << Scene();
    EXPECT_TRUE(WaitFor([&] { return FocusOf(main) == Control(IDC_RULES_ADD); })) << "the keyboard did not come back";
    Press(main, "shift+Tab");
    ASSERT_TRUE(WaitFor([&] { return FocusOf(main) == list.Window(); }));

    // Space on the list works its box.
    ASSERT_EQ(list.Selected(), 0);
    Press(main, "space");
    EXPECT_TRUE(WaitFor([&] { return list.Box(0) == 1u; })) << list.Dump();
    EXPECT_TRUE(WaitFor([&] { return RulesBytes() == FileOf(L"[A]\ntitle = no window a\nenabled = no\n\n[B]\ntitle = no window b\n"); }));
}

// Selects a row by a real click on its name.
void SelectRow(RemoteList& list, HWND main, int row) {
    const RECT label = list.Row(row, LVIR_LABEL);
    ASSERT_TRUE(ClickUntil(POINT{label.left + 20, (label.top + label.bottom) / 2},
                           [&] { return list.Selected() == row && FocusOf(main) == list.Window(); }));
}

TEST_F(RulesPage, ARuleIsChangedInPlaceThroughTheDialogKeepingItsCommentsAndEveryOtherByte) {
    ASSERT_TRUE(WriteRules(L"; my rules\n[Alpha]\n; the first window\ntitle = Alpha window\nBorderless = yes\n\n"
                           L"[Beta]\nprogram = nothing.exe\n"));
    OpenWindows({kAlphaSpec});
    ASSERT_NO_FATAL_FAILURE(OpenPage());
    RemoteList list = List();
    ASSERT_TRUE(ListShows({L"Alpha", L"Beta"})) << list.Dump();
    ASSERT_NO_FATAL_FAILURE(SelectRow(list, main, 0));
    ASSERT_TRUE(WaitFor([&] { return IsWindowEnabled(Control(IDC_RULES_CHANGE)) != FALSE; }));

    // The dialog opens with the rule's values.
    HWND dialog = nullptr;
    ClickOn(Control(IDC_RULES_CHANGE), [&] { return (dialog = ReadyDialog(Ui(IDS_EDIT_RULE_TITLE))) != nullptr; });
    ASSERT_NE(dialog, nullptr) << "no edit dialog; " << Scene();
    EXPECT_EQ(Ask(GetDlgItem(dialog, IDC_ADD_BY_TITLE), BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDC_ADD_TITLE)));
    EXPECT_EQ(TextOf(GetDlgItem(dialog, IDC_ADD_TITLE)), L"Alpha window");
    EXPECT_EQ(TextOf(GetDlgItem(dialog, IDC_ADD_NAME)), L"Alpha");
    EXPECT_EQ(Ask(GetDlgItem(dialog, IDC_ADD_BORDERLESS), BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(Ask(GetDlgItem(dialog, IDC_ADD_FULLSCREEN), BM_GETCHECK, 0, 0), BST_INDETERMINATE);
    EXPECT_EQ(Ask(GetDlgItem(dialog, IDC_ADD_MONITOR), BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_EQ(Ask(GetDlgItem(dialog, IDC_ADD_WINDOW), CB_GETCURSEL, 0, 0), CB_ERR);

    ASSERT_NO_FATAL_FAILURE(ClickBoxTo(dialog, IDC_ADD_BORDERLESS, BST_UNCHECKED));
    ASSERT_NO_FATAL_FAILURE(ClickBoxTo(dialog, IDC_ADD_FULLSCREEN, BST_CHECKED));
    ASSERT_NO_FATAL_FAILURE(TypeInto(dialog, IDC_ADD_NAME, "Alpha 2"));
    ClickOn(GetDlgItem(dialog, IDOK), [&] { return !IsWindow(dialog); });
    EXPECT_EQ(RulesBytes(), FileOf(L"; my rules\n[Alpha 2]\n; the first window\ntitle = Alpha window\nborderless = no\n"
                                   L"fullscreen = yes\n\n[Beta]\nprogram = nothing.exe\n"));
    ASSERT_TRUE(ListShows({L"Alpha 2", L"Beta"})) << list.Dump();
    EXPECT_EQ(list.Text(0, 2), InRunLanguage(L"保留边框、全屏", L"保留邊框、全螢幕", L"keeps its border, full screen"));
    EXPECT_EQ(list.Selected(), 0) << "the changed rule is not the one selected";

    // A double click opens it again; a name in use asks as Add does, and No keeps everything.
    const RECT label = list.Row(0, LVIR_LABEL);
    ASSERT_TRUE(ClickUntil(POINT{label.left + 20, (label.top + label.bottom) / 2},
                           [&] { return (dialog = ReadyDialog(Ui(IDS_EDIT_RULE_TITLE))) != nullptr; },
                           1500, 9000, kDoubleClick))
        << "a double click opened nothing; " << Scene();
    EXPECT_EQ(list.Box(0), 2u) << "the double click worked the box";
    ASSERT_NO_FATAL_FAILURE(TypeInto(dialog, IDC_ADD_NAME, "beta"));
    // Yes only: that rule goes, and this one takes its name where it stands.
    ASSERT_NO_FATAL_FAILURE(ReplaceOnlyOnYes(dialog, L"beta"));
    EXPECT_EQ(RulesBytes(), FileOf(L"; my rules\n[beta]\n; the first window\ntitle = Alpha window\nborderless = no\n"
                                   L"fullscreen = yes\n\n"));
    ASSERT_TRUE(ListShows({L"beta"})) << list.Dump();

    // The changed rule locks with its new options.
    ASSERT_TRUE(FrontSeen(W(0)));
    EXPECT_TRUE(WaitFor([&] { return Locked() && LockedTo(W(0)); })) << RectText(ClipNow());
    StopLock();
}

TEST_F(RulesPage, EnterOpensAUsableRuleAndARuleLeftOutShowsWhyItDoesNothing) {
    ASSERT_TRUE(WriteRules(L"[Good]\ntitle = no window a\n\n[Bad]\ntitle = no window b\n borderles = yes\n\n"
                           L"[Both]\ntitle = t\nprogram = p.exe\n"));
    ASSERT_NO_FATAL_FAILURE(OpenPage());
    RemoteList list = List();
    ASSERT_TRUE(ListShows({L"Good", L"Bad", L"Both"})) << list.Dump();
    // The box that reports the fault belongs to the watch, and names the key as written.
    HWND report = WaitTopWindow(mureta->pid, L"#32770", Ui(IDS_APP_TITLE).c_str(), 5000);
    ASSERT_NE(report, nullptr);
    EXPECT_TRUE(WaitFor([&] { return Contains(BoxText(report), InRunLanguage(L"第 6 行：无法识别的键“borderles”。", L"第 6 行：無法識別的鍵“borderles”。", L"Line 6: unknown key “borderles”.")); }, 2000))
        << Narrow(BoxText(report));
    CloseBox(report);
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(report); }));
    EXPECT_EQ(list.Text(1, 2), Ui(IDS_ROW_FAULT, {L"6", Ui(IDS_FAULT_UNKNOWN_KEY, {L"“borderles”"})}));
    const std::vector<uint8_t> before = RulesBytes();

    ASSERT_NO_FATAL_FAILURE(SelectRow(list, main, 0));
    Press(main, "Return");
    HWND dialog = WaitReadyDialog(Ui(IDS_EDIT_RULE_TITLE), 5000);
    ASSERT_NE(dialog, nullptr) << "Enter opened nothing; " << Scene();
    EXPECT_EQ(TextOf(GetDlgItem(dialog, IDC_ADD_TITLE)), L"no window a");
    Press(dialog, "Escape");
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(dialog); }));
    EXPECT_EQ(list.Box(0), 2u) << "Enter worked the box";

    // The rule left out: no edit, the whole fault in a box, by Enter or a double click.
    ASSERT_NO_FATAL_FAILURE(SelectRow(list, main, 1));
    EXPECT_TRUE(WaitFor([&] { return !IsWindowEnabled(Control(IDC_RULES_CHANGE)); })) << "a rule left out is editable";
    Press(main, "Return");
    HWND box = WaitBox();
    ASSERT_NE(box, nullptr) << "Enter on a rule left out showed nothing";
    EXPECT_TRUE(WaitFor([&] { return Contains(BoxText(box), Ui(IDS_ROW_FAULT, {L"6", Ui(IDS_FAULT_UNKNOWN_KEY, {L"“borderles”"})})); }, 2000))
        << Narrow(BoxText(box));
    ASSERT_NO_FATAL_FAILURE(Answer(box, IDOK));
    const RECT label = list.Row(1, LVIR_LABEL);
    ASSERT_TRUE(ClickUntil(POINT{label.left + 20, (label.top + label.bottom) / 2},
                           [&] { return FindTopWindow(mureta->pid, L"#32770", Ui(IDS_APP_TITLE).c_str()) != nullptr; }, 1500, 9000,
                           kDoubleClick));
    box = WaitBox();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(Contains(BoxText(box), InRunLanguage(L"未生效", L"未生效", L"is not in use"))) << Narrow(BoxText(box));
    ASSERT_NO_FATAL_FAILURE(Answer(box, IDOK));
    EXPECT_TRUE(FindTopWindow(mureta->pid, L"#32770", Ui(IDS_EDIT_RULE_TITLE).c_str()) == nullptr);

    // A rule by both program and title cannot be shown by the dialog, which would drop one: a box says so.
    ASSERT_NO_FATAL_FAILURE(SelectRow(list, main, 2));
    Press(main, "Return");
    box = WaitBox();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(WaitFor([&] { return Contains(BoxText(box), InRunLanguage(L"在文本编辑器中打开", L"在文字編輯器中開啟", L"Open in editor")); }, 2000)) << Narrow(BoxText(box));
    ASSERT_NO_FATAL_FAILURE(Answer(box, IDOK));
    EXPECT_EQ(RulesBytes(), before);
}

// A grey row of a rule whose name an earlier rule has: the writes find rules by name, so its
// Delete would take the earlier one.
TEST_F(RulesPage, TheGreyRowOfADuplicateNameCannotBeRemoved) {
    const std::wstring text = L"[A]\ntitle = no window a\n\n[A]\ntitle = no window b\n";
    ASSERT_TRUE(WriteRules(text));
    ASSERT_NO_FATAL_FAILURE(OpenPage());
    RemoteList list = List();
    ASSERT_TRUE(ListShows({L"A", L"A"})) << list.Dump();
    if (HWND report = WaitTopWindow(mureta->pid, L"#32770", Ui(IDS_APP_TITLE).c_str(), 5000)) CloseBox(report);
    ASSERT_TRUE(WaitFor([&] { return FindTopWindow(mureta->pid, L"#32770", Ui(IDS_APP_TITLE).c_str()) == nullptr; }));
    ASSERT_NO_FATAL_FAILURE(SelectRow(list, main, 1));
    EXPECT_TRUE(WaitFor([&] { return !IsWindowEnabled(Control(IDC_RULES_REMOVE)); })) << "its Delete button works";
    Press(main, "Delete");
    EXPECT_TRUE(Stays([&] { return FindTopWindow(mureta->pid, L"#32770", Ui(IDS_APP_TITLE).c_str()) == nullptr; }, 700))
        << "the Delete key asks to remove it";
    EXPECT_EQ(RulesBytes(), FileOf(text));
    EXPECT_EQ(Names(list), (std::vector<std::wstring>{L"A", L"A"}));
}

// A window title with brackets: the name takes round ones, and is saved without a refusal.
TEST_F(RulesPage, BracketsOfAWindowTitleAreMadeRoundInTheName) {
    OpenWindows({"title=Game [v1];style=0xCF0000;x=420;y=120;w=400;h=300"});
    ASSERT_NO_FATAL_FAILURE(OpenPage());
    HWND dialog = OpenAddDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_NO_FATAL_FAILURE(ChooseWindow(dialog, "Game [v1]"));
    EXPECT_EQ(TextOf(GetDlgItem(dialog, IDC_ADD_NAME)), L"Game (v1)");
    ClickOn(GetDlgItem(dialog, IDC_ADD_BY_TITLE), [&] { return IsWindowEnabled(GetDlgItem(dialog, IDC_ADD_TITLE)); });
    ClickOn(GetDlgItem(dialog, IDOK), [&] {
        return !IsWindow(dialog) || FindTopWindow(mureta->pid, L"#32770", Ui(IDS_APP_TITLE).c_str()) != nullptr;
    });
    EXPECT_FALSE(IsWindow(dialog)) << "refused; " << Scene();
    EXPECT_EQ(RulesBytes(), FileOf(L"[Game (v1)]\ntitle = Game [v1]\n"));
    RemoteList list = List();
    EXPECT_TRUE(ListShows({L"Game (v1)"})) << list.Dump();
}

// A click on Borderless or Full screen in the settings page's state turns it on, the next off,
// the next back; the hint under them is a line of text, not a fourth box.
TEST_F(RulesPage, AnOptionBoxGoesFromTheSettingsPagesChoiceToOnToOff) {
    ASSERT_NO_FATAL_FAILURE(OpenPage());
    HWND dialog = OpenAddDialog();
    ASSERT_NE(dialog, nullptr);
    HWND hint = GetDlgItem(dialog, IDC_ADD_HINT);
    wchar_t hintClass[16] = {};
    GetClassNameW(hint, hintClass, 16);
    EXPECT_EQ(std::wstring(hintClass), L"Static");
    EXPECT_EQ(TextOf(hint), Item(IDD_ADD_RULE, IDC_ADD_HINT));
    const LRESULT order[] = {BST_CHECKED, BST_UNCHECKED, BST_INDETERMINATE};
    for (int id : {IDC_ADD_BORDERLESS, IDC_ADD_FULLSCREEN}) {
        HWND box = GetDlgItem(dialog, id);
        ASSERT_EQ(Ask(box, BM_GETCHECK, 0, 0), BST_INDETERMINATE);
        for (LRESULT next : order) {
            const LRESULT before = Ask(box, BM_GETCHECK, 0, 0);
            ClickOn(box, [&] { return Ask(box, BM_GETCHECK, 0, 0) != before; });
            EXPECT_EQ(Ask(box, BM_GETCHECK, 0, 0), next) << "box " << id << " after " << before;
        }
    }
    ClickOn(GetDlgItem(dialog, IDCANCEL), [&] { return !IsWindow(dialog); });
}

// A title that one code page or another cannot hold is offered whole and saved as it is.
TEST_F(RulesPage, ATitleInAnyScriptIsOfferedWholeAndSaved) {
    const std::string title = "\xec\xa7\x80\xeb\xa2\xb0 \xd0\xa1\xd0\xb0\xd0\xbf \xf0\x9f\x98\x80";  // 지뢰 Сап 😀
    OpenWindows({"title=" + title + ";style=0xCF0000;x=420;y=120;w=400;h=300"});
    ASSERT_NO_FATAL_FAILURE(OpenPage());
    HWND dialog = OpenAddDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_NO_FATAL_FAILURE(ChooseWindow(dialog, title));
    EXPECT_EQ(TextOf(GetDlgItem(dialog, IDC_ADD_NAME)), Widen(title));
    ClickOn(GetDlgItem(dialog, IDC_ADD_BY_TITLE), [&] { return IsWindowEnabled(GetDlgItem(dialog, IDC_ADD_TITLE)); });
    ClickOn(GetDlgItem(dialog, IDOK), [&] {
        return !IsWindow(dialog) || FindTopWindow(mureta->pid, L"#32770", Ui(IDS_APP_TITLE).c_str()) != nullptr;
    });
    EXPECT_FALSE(IsWindow(dialog)) << "refused; " << Scene();
    EXPECT_EQ(RulesBytes(), FileOf(L"[" + Widen(title) + L"]\ntitle = " + Widen(title) + L"\n"));
}

// The file rewritten with a title of the same length: only its time tells the new version.
TEST_F(RulesPage, ARewriteOfTheSameSizeIsReadAndTheNewTitleLocksAndShows) {
    ASSERT_TRUE(WriteRules(L"[R]\ntitle = Alpha window\n"));
    OpenWindows({kAlphaSpec, "title=Omega window;style=0xCF0000;x=600;y=420;w=400;h=300"});
    ASSERT_NO_FATAL_FAILURE(OpenPage());
    RemoteList list = List();
    ASSERT_TRUE(WaitFor([&] { return list.Text(0, 1) == Ui(IDS_MATCH_TITLE, {L"Alpha window"}); })) << list.Dump();
    const std::vector<uint8_t> old = RulesBytes();
    ASSERT_TRUE(WriteRules(L"[R]\ntitle = Omega window\n"));
    ASSERT_EQ(RulesBytes().size(), old.size());
    EXPECT_TRUE(WaitFor([&] { return list.Text(0, 1) == Ui(IDS_MATCH_TITLE, {L"Omega window"}); })) << "the page: " << list.Dump();
    ASSERT_TRUE(FrontSeen(W(1)));
    EXPECT_TRUE(WaitFor([&] { return Locked() && LockedTo(W(1)); })) << "the new title does not lock";
    StopLock();
}

// A deleted file leaves no rule in force.
TEST_F(RulesPage, ADeletedFileEndsItsRules) {
    ASSERT_TRUE(WriteRules(L"[R]\ntitle = Alpha window\n"));
    OpenWindows({kAlphaSpec, kBetaSpec});
    ASSERT_NO_FATAL_FAILURE(OpenPage());
    RemoteList list = List();
    ASSERT_TRUE(ListShows({L"R"})) << list.Dump();
    ASSERT_TRUE(FrontSeen(W(0)));
    ASSERT_TRUE(WaitFor([&] { return Locked() && LockedTo(W(0)); }));
    StopLock();
    ASSERT_TRUE(FrontSeen(W(1)));
    ASSERT_TRUE(DeleteFileW(RulesPath().c_str()));
    // The page reads the file in the same step as the watch.
    ASSERT_TRUE(ListShows({})) << list.Dump();
    ASSERT_TRUE(FrontSeen(W(0)));
    EXPECT_TRUE(Stays([&] { return !Locked() && CursorFree(); }, 700)) << "the deleted file's rule still locks";
}

// An instance that does not watch is told of no change: its page reads the file when its window
// comes back to the front.
TEST_F(RulesPage, ThePageOfAnInstanceThatDoesNotWatchReadsTheFileWhenItsWindowBecomesActive) {
    ASSERT_TRUE(WriteRules(L"[A]\ntitle = no window a\n"));
    OpenWindows({kAlphaSpec});
    Process first;
    std::string failure;
    HWND firstMain = StartMureta(&first, &failure);
    processes.push_back(first);
    WatchdogAlsoEndsProgram(first.handle);
    ASSERT_NE(firstMain, nullptr) << failure;
    ASSERT_TRUE(Settled(firstMain));
    ASSERT_NO_FATAL_FAILURE(OpenPage());
    ASSERT_NE(main, firstMain);
    RemoteList list = List();
    ASSERT_TRUE(ListShows({L"A"})) << list.Dump();

    ASSERT_TRUE(FrontSeen(W(0)));
    ASSERT_TRUE(ReplaceRules(L"[A]\ntitle = no window a\n\n[B]\ntitle = no window b\n"));
    ASSERT_TRUE(FrontByCaption(main));
    EXPECT_TRUE(ListShows({L"A", L"B"})) << "the page did not read the file: " << list.Dump();
}

SIZE SizeOf(const RECT& rect) { return SIZE{rect.right - rect.left, rect.bottom - rect.top}; }

// The main window made larger by a real drag of its corner: the list follows, every cell then
// shows in full, and the size comes back at the next start; a bad value gives the first start's.
TEST_F(RulesPage, TheWindowIsMadeLargerTheListFollowsAndTheSizeIsKept) {
    ASSERT_TRUE(WriteRules(L"[A rule with a rather long name]\ntitle = a window title that is much too long for its column\n"));
    ASSERT_NO_FATAL_FAILURE(OpenPage());
    RemoteList list = List();
    ASSERT_TRUE(ListShows({L"A rule with a rather long name"})) << list.Dump();
    const RECT before = WindowRect(main);
    ASSERT_EQ(SizeOf(before).cx, 300);
    ASSERT_EQ(SizeOf(before).cy, 240);
    const RECT listBefore = WindowRect(list.Window());
    const RECT addBefore = WindowRect(Control(IDC_RULES_ADD));

    const POINT corner = {before.right - 3, before.bottom - 3};
    ASSERT_TRUE(Xdo({"mousemove", std::to_string(corner.x), std::to_string(corner.y)}));
    ASSERT_TRUE(Xdo({"mousedown", "1"}));
    for (int step = 1; step <= 5; ++step) {
        ASSERT_TRUE(Xdo({"mousemove", std::to_string(corner.x + 60 * step), std::to_string(corner.y + 40 * step)}));
    }
    ASSERT_TRUE(WaitFor([&] { return SizeOf(WindowRect(main)).cx >= 580 && SizeOf(WindowRect(main)).cy >= 420; }))
        << "the drag did not size the window: " << RectText(WindowRect(main)) << "; " << Scene();
    ASSERT_TRUE(Xdo({"mouseup", "1"}));
    // Let go, the pointer no longer sizes the window.
    const SIZE grown = SizeOf(WindowRect(main));
    ASSERT_TRUE(Xdo({"mousemove", std::to_string(corner.x + 340), std::to_string(corner.y + 240)}));
    EXPECT_TRUE(Stays([&] { const SIZE now = SizeOf(WindowRect(main)); return now.cx == grown.cx && now.cy == grown.cy; }, 500))
        << "the drag goes on after the button was let go: " << RectText(WindowRect(main));
    const int dx = grown.cx - 300;
    const int dy = grown.cy - 240;
    ASSERT_TRUE(WaitFor([&] {
        const SIZE now = SizeOf(WindowRect(list.Window()));
        return now.cx == SizeOf(listBefore).cx + dx && now.cy == SizeOf(listBefore).cy + dy;
    })) << "the list did not follow: " << RectText(WindowRect(list.Window())) << " from " << RectText(listBefore);
    EXPECT_EQ(WindowRect(Control(IDC_RULES_ADD)).top, addBefore.top + dy) << "the buttons stayed behind";
    // Below the list, inside the page.
    EXPECT_GE(WindowRect(Control(IDC_RULES_ADD)).top, WindowRect(list.Window()).bottom);
    EXPECT_LE(WindowRect(Control(IDC_RULES_LOGON)).bottom, WindowRect(page).bottom);

    PostMessageW(main, WM_CLOSE, 0, 0);
    const bool gone = WaitFor([&] { return !IsWindow(main); });
    ASSERT_EQ(WaitExit(*mureta, 10000), 0u) << "window gone " << gone << "; " << Scene();
    EXPECT_EQ(WindowSizeValue(), std::to_wstring(grown.cx) + L"x" + std::to_wstring(grown.cy));

    ASSERT_NO_FATAL_FAILURE(OpenPage());
    EXPECT_EQ(SizeOf(WindowRect(main)).cx, grown.cx);
    EXPECT_EQ(SizeOf(WindowRect(main)).cy, grown.cy);
    PostMessageW(main, WM_CLOSE, 0, 0);
    ASSERT_EQ(WaitExit(*mureta, 10000), 0u);
}

// A saved size that is no size, or one out of bounds, gives the first size and stays as it is.
// One start each: a start takes seconds on a loaded machine.
class RulesPageBadSize : public RulesPage, public ::testing::WithParamInterface<const wchar_t*> {};

TEST_P(RulesPageBadSize, GivesTheFirstSizeAndIsLeftAlone) {
    const wchar_t* bad = GetParam();
    ASSERT_TRUE(SetWindowSizeValue(bad));
    ASSERT_NO_FATAL_FAILURE(OpenPage());
    EXPECT_EQ(SizeOf(WindowRect(main)).cx, 300) << Narrow(bad);
    EXPECT_EQ(SizeOf(WindowRect(main)).cy, 240) << Narrow(bad);
    PostMessageW(main, WM_CLOSE, 0, 0);
    ASSERT_EQ(WaitExit(*mureta, 10000), 0u);
    EXPECT_EQ(WindowSizeValue(), bad) << "an unchanged size was written";
}

INSTANTIATE_TEST_SUITE_P(Values, RulesPageBadSize,
                         ::testing::Values(L"banana", L"100x100", L"640x480x1", L"99999x480"),
                         [](const ::testing::TestParamInfo<const wchar_t*>& info) {
                             const std::wstring value = info.param;
                             std::string name = "Value";
                             for (wchar_t c : value) name += (c < 128 && IsCharAlphaNumericW(c)) ? static_cast<char>(c) : '_';
                             return name;
                         });

// A cell too narrow for its text shows the whole text in a tip when the pointer rests on it.
TEST_F(RulesPage, ACutCellShowsItsWholeTextInATip) {
    ASSERT_TRUE(WriteRules(L"[Long]\ntitle = a window title that is much too long for its column\n"));
    ASSERT_NO_FATAL_FAILURE(OpenPage());
    RemoteList list = List();
    ASSERT_TRUE(ListShows({L"Long"})) << list.Dump();
    const std::wstring whole = Ui(IDS_MATCH_TITLE, {L"a window title that is much too long for its column"});
    ASSERT_EQ(list.Text(0, 1), whole);
    ASSERT_TRUE(FrontByCaption(main));
    auto tipShowing = [&](const std::wstring& text) {
        for (HWND window : TopWindowsOf(mureta->pid)) {
            wchar_t name[64] = {};
            GetClassNameW(window, name, 64);
            if (lstrcmpiW(name, TOOLTIPS_CLASSW) == 0 && IsWindowVisible(window) && TextOf(window) == text) return true;
        }
        return false;
    };
    const POINT cell = Center(list.Cell(0, 1));
    bool shown = false;
    // The pointer moves onto the cell and rests there, as a hand would.
    for (int i = 0; i < 3 && !shown; ++i) {
        ASSERT_TRUE(Xdo({"mousemove", std::to_string(cell.x - 4 + 4 * i), std::to_string(cell.y)}));
        shown = WaitFor([&] { return tipShowing(whole); }, 3000);
    }
    EXPECT_TRUE(shown) << "no tip with the cell's whole text; " << Scene();
}

}  // namespace

namespace {

// Portable mode: a copy of the program in a folder of its own, with or without the file
// "portable" beside it, worked by real clicks.
constexpr wchar_t kRoamingMureta[] = L"\\Mureta";

bool ProgramKeyExists() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kProgramKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// The folder's name on the host, from Wine's own mapping; empty outside Wine.
std::string HostPath(const std::wstring& path) {
    typedef char*(WINAPI * ToUnix)(const wchar_t*);
    ToUnix toUnix = reinterpret_cast<ToUnix>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    char* name = toUnix ? toUnix(path.c_str()) : nullptr;
    std::string result = name ? name : "";
    if (name) HeapFree(GetProcessHeap(), 0, name);
    return result;
}

int32_t Field(const std::vector<uint8_t>& record, size_t offset) {
    return record.size() < offset + 4 ? -1
                                      : static_cast<int32_t>(record[offset] | record[offset + 1] << 8 |
                                                             record[offset + 2] << 16 | record[offset + 3] << 24);
}

class PortableCopy : public RulesPage {
protected:
    std::wstring folder;

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(RulesPage::SetUp());
        // Nothing of an earlier start in the places a portable copy must leave alone.
        RemoveTree(RoamingFolder() + kRoamingMureta);
        RegDeleteTreeW(HKEY_CURRENT_USER, kProgramKey);
        RegDeleteKeyW(HKEY_CURRENT_USER, kProgramKey);
        folder = MakeCopy(true);
        exe = folder + L"\\Mureta.exe";
    }

    void TearDown() override {
        RulesPage::TearDown();
        RemoveTree(RoamingFolder() + kRoamingMureta);
    }

    static std::wstring MakeCopy(bool portable) {
        const std::wstring place = MakeTempFolder();
        EXPECT_TRUE(CopyFileW(MuretaExe().c_str(), (place + L"\\Mureta.exe").c_str(), FALSE));
        if (portable) {
            EXPECT_TRUE(WriteBytes(place + L"\\portable", {}));
        }
        return place;
    }

    // Makes the window larger by a drag of its corner; the size it was left at.
    SIZE DragLarger() {
        const RECT before = WindowRect(main);
        const POINT corner = {before.right - 3, before.bottom - 3};
        EXPECT_TRUE(Xdo({"mousemove", std::to_string(corner.x), std::to_string(corner.y)}));
        EXPECT_TRUE(Xdo({"mousedown", "1"}));
        for (int step = 1; step <= 4; ++step) {
            EXPECT_TRUE(Xdo({"mousemove", std::to_string(corner.x + 50 * step), std::to_string(corner.y + 30 * step)}));
        }
        EXPECT_TRUE(WaitFor([&] { return SizeOf(WindowRect(main)).cx >= SizeOf(before).cx + 150; }))
            << "the drag did not size the window: " << RectText(WindowRect(main));
        EXPECT_TRUE(Xdo({"mouseup", "1"}));
        // On a loaded machine the window takes the release a while later, and until then it is in
        // its sizing loop, where a click on the close box does nothing: the drag is over once a
        // move of the pointer no longer sizes the window.
        int x = corner.x + 200;
        EXPECT_TRUE(WaitFor(
            [&] {
                const SIZE was = SizeOf(WindowRect(main));
                x += 5;
                Xdo({"mousemove", std::to_string(x), std::to_string(corner.y + 120)});
                return Stays([&] { const SIZE now = SizeOf(WindowRect(main)); return now.cx == was.cx && now.cy == was.cy; },
                             300);
            },
            10000))
            << "the drag went on after the button was let go: " << RectText(WindowRect(main));
        return SizeOf(WindowRect(main));
    }

    // The settings page's full-screen box ticked and applied.
    void TickFullScreen() {
        ASSERT_NO_FATAL_FAILURE(ClickTab(1));
        HWND box = DescendantById(main, IDC_OPT_FULLSCREEN);
        HWND apply = DescendantById(main, IDC_APPLY);
        ASSERT_EQ(Ask(box, BM_GETCHECK, 0, 0), BST_UNCHECKED);
        ClickOn(box, [&] { return Ask(box, BM_GETCHECK, 0, 0) == BST_CHECKED; });
        ClickOn(apply, [&] { return !IsWindowEnabled(apply); });
    }

    // A rule for the Alpha window added through the Add dialog.
    void AddAlphaRule() {
        ASSERT_NO_FATAL_FAILURE(ClickTab(2));
        ASSERT_NO_FATAL_FAILURE(FindPage());
        HWND dialog = OpenAddDialog();
        ASSERT_NE(dialog, nullptr) << "no Add dialog";
        ASSERT_NO_FATAL_FAILURE(ChooseWindow(dialog, "Alpha window"));
        ClickOn(GetDlgItem(dialog, IDOK), [&] { return !IsWindow(dialog); });
        ASSERT_TRUE(ListShows({L"Alpha window"})) << List().Dump();
    }
};

// The same steps with the file "portable" beside the copy and without it.
class PortableOrNot : public PortableCopy, public ::testing::WithParamInterface<bool> {};

TEST_P(PortableOrNot, KeepsTheSettingsTheRulesAndTheSizeInItsPlaceOnly) {
    const bool portable = GetParam();
    if (!portable) {
        ASSERT_TRUE(DeleteFileW((folder + L"\\portable").c_str()));
    }
    const std::wstring roaming = RoamingFolder() + kRoamingMureta;
    const std::wstring place = portable ? folder : roaming;
    OpenWindows({kAlphaSpec, kBetaSpec});

    ASSERT_NO_FATAL_FAILURE(StartShown());
    ASSERT_NO_FATAL_FAILURE(TickFullScreen());
    ASSERT_NO_FATAL_FAILURE(AddAlphaRule());
    // The logon value is the one thing a portable copy writes to the registry, and names the copy.
    HWND logon = Control(IDC_RULES_LOGON);
    ClickOn(logon, [&] { return RunValue() != L"(none)"; });
    EXPECT_EQ(lstrcmpiW(RunValue().c_str(), (L"\"" + exe + L"\" --tray").c_str()), 0) << Narrow(RunValue());
    const SIZE grown = DragLarger();
    ASSERT_TRUE(CloseByCloseBox(main)) << Scene();
    ASSERT_EQ(WaitExit(*mureta, 10000), 0u);

    Process& save = processes.emplace_back(Spawn(exe, L"--save Beta --title \"Beta window\""));
    WatchdogAlsoEndsProgram(save.handle);
    ASSERT_EQ(WaitExit(save, 20000), 0u) << "--save did not end with 0";

    const std::wstring sizeText = std::to_wstring(grown.cx) + L"x" + std::to_wstring(grown.cy);
    std::vector<uint8_t> settings;
    ASSERT_TRUE(ReadBytes(place + L"\\settings.TORVA", &settings)) << "no settings file in " << Narrow(place);
    EXPECT_EQ(Field(settings, 24), 1) << "the full-screen option was not kept: " << HexText(settings);
    std::vector<uint8_t> rules;
    ASSERT_TRUE(ReadBytes(place + L"\\rules.ini", &rules)) << "no rules file in " << Narrow(place);
    const std::string rulesText(rules.begin(), rules.end());
    EXPECT_NE(rulesText.find("[Alpha window]"), std::string::npos) << rulesText;
    EXPECT_NE(rulesText.find("[Beta]"), std::string::npos) << rulesText;
    if (portable) {
        EXPECT_EQ(FolderEntries(folder), (std::vector<std::string>{"Mureta.exe", "portable", "rules.ini",
                                                                    "settings.TORVA", "windowsize.txt"}));
        std::vector<uint8_t> size;
        ASSERT_TRUE(ReadBytes(folder + L"\\windowsize.txt", &size));
        EXPECT_EQ(std::string(size.begin(), size.end()), Narrow(sizeText) + "\r\n");
        EXPECT_FALSE(FileExists(roaming)) << "the roaming folder has: " << testing::PrintToString(FolderEntries(roaming));
        EXPECT_FALSE(ProgramKeyExists()) << "HKCU\\Software\\Mureta was made; WindowSize " << Narrow(WindowSizeValue());
    } else {
        EXPECT_EQ(FolderEntries(folder), (std::vector<std::string>{"Mureta.exe"}));
        EXPECT_EQ(FolderEntries(roaming), (std::vector<std::string>{"rules.ini", "settings.TORVA"}));
        EXPECT_EQ(WindowSizeValue(), sizeText);
    }

    // The next start takes all three back.
    ASSERT_NO_FATAL_FAILURE(StartShown());
    EXPECT_EQ(SizeOf(WindowRect(main)).cx, grown.cx);
    EXPECT_EQ(SizeOf(WindowRect(main)).cy, grown.cy);
    ASSERT_NO_FATAL_FAILURE(ClickTab(1));
    EXPECT_EQ(Ask(DescendantById(main, IDC_OPT_FULLSCREEN), BM_GETCHECK, 0, 0), BST_CHECKED);
    page = nullptr;  // the first start's
    ASSERT_NO_FATAL_FAILURE(ClickTab(2));
    ASSERT_NO_FATAL_FAILURE(FindPage());
    EXPECT_TRUE(ListShows({L"Alpha window", L"Beta"})) << List().Dump();
    PostMessageW(main, WM_CLOSE, 0, 0);
    ASSERT_EQ(WaitExit(*mureta, 10000), 0u);
}

INSTANTIATE_TEST_SUITE_P(Copy, PortableOrNot, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Portable" : "WithoutThePortableFile");
                         });

// Two portable copies are two users' worth of rules: both run, each watches the rules of its own
// folder, and a start with options is handed to the copy of its own folder only.
TEST_F(PortableCopy, TwoCopiesInTwoFoldersRunAtOnceEachWithItsOwnRulesAndHandOffs) {
    const std::wstring other = MakeCopy(true);
    ASSERT_TRUE(WriteBytes(folder + L"\\rules.ini", FileOf(L"[Alpha]\ntitle = Alpha window\n")));
    ASSERT_TRUE(WriteBytes(other + L"\\rules.ini", FileOf(L"[Beta]\ntitle = Beta window\n")));
    OpenWindows({kAlphaSpec, kBetaSpec});

    ASSERT_NO_FATAL_FAILURE(StartShown());
    Process* first = mureta;
    HWND firstMain = main;
    HWND firstTarget = target;
    exe = other + L"\\Mureta.exe";
    ASSERT_NO_FATAL_FAILURE(StartShown());
    Process* second = mureta;
    HWND secondMain = main;
    HWND secondTarget = target;
    auto locked = [](HWND page) { return IsWindowEnabled(GetDlgItem(page, IDC_STOP)) != FALSE; };

    ASSERT_TRUE(FrontSeen(W(0)));
    EXPECT_TRUE(WaitFor([&] { return locked(firstTarget) && LockedTo(W(0)); })) << "the first copy's rule did not lock";
    EXPECT_FALSE(locked(secondTarget)) << "the second copy locked by the first one's rule";
    ASSERT_TRUE(SendWithin(firstTarget, WM_COMMAND, IDC_STOP, 0));
    ASSERT_TRUE(WaitFor([&] { return !locked(firstTarget) && CursorFree(); }));
    ASSERT_TRUE(FrontSeen(W(1)));
    EXPECT_TRUE(WaitFor([&] { return locked(secondTarget) && LockedTo(W(1)); })) << "the second copy's rule did not lock";
    EXPECT_FALSE(locked(firstTarget)) << "the first copy locked by the second one's rule";
    ASSERT_TRUE(SendWithin(secondTarget, WM_COMMAND, IDC_STOP, 0));
    ASSERT_TRUE(WaitFor([&] { return !locked(secondTarget) && CursorFree(); }));

    // The second copy in front: a hand-off that went to any Mureta would find it first.
    ASSERT_TRUE(FrontByCaption(secondMain));
    Process& exitFirst = processes.emplace_back(Spawn(folder + L"\\Mureta.exe", L"--exit"));
    EXPECT_EQ(WaitExit(exitFirst, 20000), 0u) << "--exit found no Mureta of its folder";
    EXPECT_EQ(WaitExit(*first, 10000), 0u) << "the first copy did not end";
    EXPECT_TRUE(IsWindow(secondMain)) << "the second copy ended on the first one's --exit";
    EXPECT_EQ(WaitExit(*second, 0), static_cast<DWORD>(STILL_ACTIVE));
    // No copy of the first folder runs any more: its --exit finds none, beside the second copy.
    Process& exitAgain = processes.emplace_back(Spawn(folder + L"\\Mureta.exe", L"--exit"));
    EXPECT_EQ(WaitExit(exitAgain, 20000), 1u);
    EXPECT_TRUE(IsWindow(secondMain));
    (void)firstMain;
    PostMessageW(secondMain, WM_CLOSE, 0, 0);
    ASSERT_EQ(WaitExit(*second, 10000), 0u);
}

// Runs in the session of tests/support/file-modes-run.sh, where a folder made read-only refuses
// the program as a stick with its write protection on would.
class PortableReadOnly : public PortableCopy {
protected:
    std::string hostFolder;

    void TearDown() override {
        if (!hostFolder.empty()) RunHost({"chmod", "755", hostFolder});
        PortableCopy::TearDown();
    }
};

TEST_F(PortableReadOnly, FolderIsNamedInABoxOnceAndTheProgramRunsOnLosingNothing) {
    SettingsRecord record = {};
    SetDefaultSettings(&record, L"6");
    record.fullscreen = 1;
    std::vector<uint8_t> settings(sizeof record);
    std::memcpy(settings.data(), &record, sizeof record);
    const std::vector<uint8_t> rules = FileOf(L"[Alpha]\ntitle = Alpha window\n");
    const std::vector<uint8_t> size = {'6', '4', '0', 'x', '4', '8', '0', '\r', '\n'};
    ASSERT_TRUE(WriteBytes(folder + L"\\settings.TORVA", settings));
    ASSERT_TRUE(WriteBytes(folder + L"\\rules.ini", rules));
    ASSERT_TRUE(WriteBytes(folder + L"\\windowsize.txt", size));
    const std::vector<std::string> entries = FolderEntries(folder);
    hostFolder = HostPath(folder);
    ASSERT_FALSE(hostFolder.empty());
    ASSERT_TRUE(RunHost({"chmod", "555", hostFolder}));
    ASSERT_FALSE(WriteBytes(folder + L"\\probe", {1})) << "the folder takes files: file modes do not hold here";

    Process& started = processes.emplace_back(Spawn(exe, L""));
    WatchdogAlsoEndsProgram(started.handle);
    mureta = &started;
    HWND box = WaitBox();
    ASSERT_NE(box, nullptr) << "no box about the folder";
    EXPECT_TRUE(Contains(BoxText(box), Ui(IDS_PORTABLE_READ_ONLY, {folder}))) << Narrow(BoxText(box));
    ASSERT_TRUE(CloseByControl(box, IDOK));

    // It runs on, with what the folder holds.
    ASSERT_TRUE(WaitFor([&] { return (main = FindTopWindow(started.pid, L"Mureta")) && IsWindowVisible(main); }, 10000));
    ASSERT_TRUE(WaitFor([&] { return DescendantById(main, IDC_START) != nullptr; }));
    ASSERT_TRUE(Settled(main));
    target = GetParent(DescendantById(main, IDC_START));
    tab = DescendantById(main, IDC_TAB);
    EXPECT_EQ(SizeOf(WindowRect(main)).cx, 640);
    EXPECT_EQ(SizeOf(WindowRect(main)).cy, 480);
    ASSERT_NO_FATAL_FAILURE(ClickTab(1));
    HWND borderless = DescendantById(main, IDC_OPT_BORDERLESS);
    HWND apply = DescendantById(main, IDC_APPLY);
    EXPECT_EQ(Ask(DescendantById(main, IDC_OPT_FULLSCREEN), BM_GETCHECK, 0, 0), BST_CHECKED);
    ClickOn(borderless, [&] { return Ask(borderless, BM_GETCHECK, 0, 0) == BST_CHECKED; });
    ClickOn(apply, [&] { return !IsWindowEnabled(apply); });
    ASSERT_NO_FATAL_FAILURE(ClickTab(2));
    ASSERT_NO_FATAL_FAILURE(FindPage());
    EXPECT_TRUE(ListShows({L"Alpha"})) << List().Dump();
    DragLarger();

    // The close shows no second box and writes nothing, there or anywhere else.
    ASSERT_TRUE(CloseByCloseBox(main)) << Scene();
    EXPECT_EQ(WaitExit(started, 10000), 0u) << Scene();
    EXPECT_EQ(FolderEntries(folder), entries);
    std::vector<uint8_t> now;
    EXPECT_TRUE(ReadBytes(folder + L"\\settings.TORVA", &now) && now == settings) << HexText(now);
    EXPECT_TRUE(ReadBytes(folder + L"\\rules.ini", &now) && now == rules) << HexText(now);
    EXPECT_TRUE(ReadBytes(folder + L"\\windowsize.txt", &now) && now == size) << HexText(now);
    EXPECT_FALSE(FileExists(RoamingFolder() + kRoamingMureta));
    EXPECT_FALSE(ProgramKeyExists());
}

}  // namespace
