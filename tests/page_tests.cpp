// The tab host and the target page's states, with the real main window in this process and
// target windows in a helper process.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "app/app.h"
#include "lock/lockcontrol.h"
#include "pages/targetpage.h"
#include "res/resource.h"
#include "settings/settings.h"
#include "support/mainwindowtest.h"
#include "support/testing.h"
#include "support/uitexts.h"

namespace {

// What the page shows and holds.
struct PageState {
    bool startEnabled;
    bool stopEnabled;
    bool comboEnabled;
    // The value of runningFlag: 0 when Idle, 1 while a lock runs.
    int flag;
    // Whether the page still holds a thread handle, which is not the same as the flag: in
    // StartWhileEnding the flag is already 0 while the handle is still held.
    bool workerHeld;
};

// A field added to PageState also belongs here, in the printer, in Observe and in the two
// constants below, which are filled by position.
bool operator==(const PageState& a, const PageState& b) {
    return a.startEnabled == b.startEnabled && a.stopEnabled == b.stopEnabled && a.comboEnabled == b.comboEnabled &&
           a.flag == b.flag && a.workerHeld == b.workerHeld;
}

std::ostream& operator<<(std::ostream& out, const PageState& s) {
    return out << "{start " << (s.startEnabled ? "on" : "off") << ", stop " << (s.stopEnabled ? "on" : "off")
               << ", drop-down " << (s.comboEnabled ? "on" : "off") << ", flag " << s.flag << ", worker "
               << (s.workerHeld ? "held" : "none") << "}";
}

// In field order: Start on, Stop off, drop-down on, flag 0, no worker.
const PageState kIdle = {true, false, true, 0, false};
const PageState kRunning = {false, true, false, 1, true};

// Reports success with no windows, so a refill through it leaves an empty list rather than a
// failed one.
BOOL EmptyFill(WindowList* list) {
    list->count = 0;
    return TRUE;
}

// A thread start that fails, noting what it was asked in the meantime.
int flagAtBegin = -1;
HWND targetAtBegin;
int beginCalls;
// Returns 0, which is how _beginthreadex reports failure. The argument a start hands to its thread
// is the LockRequest, so the target can be read from it here, at the moment the worker would have
// begun.
uintptr_t FailingBegin(void*, unsigned, ThreadProc, void* argument, unsigned, unsigned*) {
    ++beginCalls;
    flagAtBegin = runningFlag.load();
    targetAtBegin = static_cast<LockRequest*>(argument)->target.window;
    return 0;
}

// The clip rectangle belongs to the whole desktop, so this process can read what the worker set.
// It must equal the window's client area in screen coordinates exactly; a clip that is merely
// smaller or inside does not count.
bool CursorConfinedTo(HWND window) {
    RECT clip = {};
    GetClipCursor(&clip);
    return mt::SameRect(clip, mt::ClientOnScreen(window));
}

// GetHandleInformation fails on a value that is no open handle of this process. Windows may give a
// closed value to a later handle, so ask right after the close that is being checked.
bool HandleOpen(HANDLE handle) {
    DWORD flags = 0;
    return GetHandleInformation(handle, &flags) != FALSE;
}

// The real main window with its tab host and target page, two target windows of another
// process.
class PageTest : public mt::MainWindowTest {
public:
    void SetUp() override {
        CreateApp({"title=page target A;x=80;y=80;w=400;h=300", "title=page target B;x=560;y=80;w=400;h=300"});
        if (HasFatalFailure()) return;
        a = targets.windows[0];
        b = targets.windows[1];
        // Whatever an earlier test left in the settings file: the options these tests assume.
        UseOptions(1, 0, 0, 0);
        ShowApp();

        page = lockRequest.targetPage;
        ASSERT_NE(page, nullptr);
        combo = GetDlgItem(page, IDC_TARGET_COMBO);
        start = GetDlgItem(page, IDC_START);
        stop = GetDlgItem(page, IDC_STOP);
        ASSERT_TRUE(combo && start && stop);
        originalBegin = threadOps.begin;
        ASSERT_NE(originalBegin, nullptr);
        ASSERT_GE(IndexOf(a), 0) << "target A is not in the page's list";
        ASSERT_GE(IndexOf(b), 0) << "target B is not in the page's list";
    }

    void TearDown() override {
        // originalBegin is still null if SetUp gave up early; threadOps.begin is then left as it
        // is instead of being overwritten with null. Otherwise this takes out a FailingBegin that
        // a test put in, before the next test starts a worker.
        threadOps.begin = originalBegin ? originalBegin : threadOps.begin;
        MainWindowTest::TearDown();
    }

    // Reads the real controls and the globals and handles no messages, so a test can call it
    // straight after a synchronous step and see exactly what that step left behind.
    PageState Observe() const {
        return {IsWindowEnabled(start) != FALSE, IsWindowEnabled(stop) != FALSE, IsWindowEnabled(combo) != FALSE,
                runningFlag.load(), targetPageState.workerThread != nullptr};
    }

    // What a click on an enabled button of the page makes it send.
    void Press(int id) {
        HWND button = GetDlgItem(page, id);
        // SendMessageW would reach the page even for a disabled button, so this check keeps a test
        // to what a user could do. Tests that want the forbidden command send it themselves, as
        // StopWhenIdle does.
        ASSERT_TRUE(IsWindowEnabled(button)) << "button " << id << " is disabled";
        SendMessageW(page, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
    }

    void Select(HWND window) {
        int index = IndexOf(window);
        ASSERT_GE(index, 0);
        // CB_SETCURSEL returns the index it selected, or CB_ERR. It sends no CBN_SELCHANGE, so the
        // page hears nothing of the choice before Start is pressed.
        ASSERT_EQ(SendMessageW(combo, CB_SETCURSEL, index, 0), index);
    }

    // Waits until the worker has made its start steps and some passes; a lock that sleeps until
    // told (where window events come) makes one, and its next only when told or at its own look.
    void WaitWorkerPasses(uint32_t since, uint32_t passes = 5) {
        ASSERT_TRUE(mt::WaitFor([&] {
            const uint32_t made = lockPasses.load() - since;
            return made >= passes || (made >= 1 && lockQuiet.sleeping.load() == 1);
        })) << "the lock worker made no passes";
    }

    void StartOn(HWND window) {
        // Read before the start, so that the passes counted below include the first ones of this
        // run.
        uint32_t since = lockPasses.load();
        Select(window);
        Press(IDC_START);
        // Press sends its message synchronously, so the page must already be Running here, with no
        // wait. A failed ASSERT leaves only StartOn; the calling test goes on.
        ASSERT_EQ(Observe(), kRunning);
        WaitWorkerPasses(since);
    }

    // Our own handle of the worker, to see it end after the page has closed its own.
    HANDLE DuplicateWorker() {
        // Call this while the page holds a worker. The copy refers to the same thread but outlives
        // the page's handle, and the caller closes it. It stays null if the duplication fails.
        HANDLE copy = nullptr;
        DuplicateHandle(GetCurrentProcess(), targetPageState.workerThread, GetCurrentProcess(), &copy, 0, FALSE,
                        DUPLICATE_SAME_ACCESS);
        return copy;
    }

    HWND a = nullptr;
    HWND b = nullptr;
    HWND page = nullptr;
    HWND combo = nullptr;
    HWND start = nullptr;
    HWND stop = nullptr;
    uintptr_t (*originalBegin)(void*, unsigned, ThreadProc, void*, unsigned, unsigned*) = nullptr;
};

// ---- The tab host ----

class TabHostTest : public PageTest {
public:
    HWND Tab() const { return lockRequest.tabControl; }
    // Looks at the page's own WS_VISIBLE bit. IsWindowVisible would also need every parent to be
    // visible, and so could not tell a hidden page from a hidden main window.
    bool PageShown() const { return (GetWindowLongPtrW(page, GWL_STYLE) & WS_VISIBLE) != 0; }
};

// Returning TRUE keeps the enumeration going. The vector behind param only has to live until
// EnumChildWindows returns.
BOOL CALLBACK CollectChild(HWND window, LPARAM param) {
    reinterpret_cast<std::vector<HWND>*>(param)->push_back(window);
    return TRUE;
}

TEST_F(TabHostTest, FirstTabSelectedAndOnlyTheTargetPageVisible) {
    HWND tab = Tab();
    ASSERT_NE(tab, nullptr);
    HWND host = GetParent(tab);
    EXPECT_EQ(GetParent(page), tab);
    EXPECT_EQ(GetParent(host), mainWindow);
    EXPECT_EQ(lockRequest.mainWindow, mainWindow);
    EXPECT_EQ(GetDlgItem(host, IDC_TAB), tab);

    EXPECT_EQ(SendMessageW(tab, TCM_GETITEMCOUNT, 0, 0), 3);
    EXPECT_EQ(SendMessageW(tab, TCM_GETCURSEL, 0, 0), 0);
    const std::wstring texts[] = {mt::Ui(IDS_TAB_TARGET), mt::Ui(IDS_TAB_SETTINGS), mt::Ui(IDS_TAB_RULES)};
    for (int i = 0; i < 3; ++i) {
        wchar_t text[64] = {};
        TCITEMW item = {};
        item.mask = TCIF_TEXT;
        item.pszText = text;
        item.cchTextMax = 64;
        ASSERT_TRUE(SendMessageW(tab, TCM_GETITEMW, i, reinterpret_cast<LPARAM>(&item)));
        EXPECT_EQ(std::wstring(text), texts[i]) << "tab " << i;
    }

    EXPECT_TRUE(IsWindowVisible(page));
    // No other page-like window under the host or the tab control is shown.
    std::vector<HWND> descendants;
    EnumChildWindows(host, CollectChild, reinterpret_cast<LPARAM>(&descendants));
    for (HWND window : descendants) {
        HWND parent = GetParent(window);
        if (window == page || (parent != host && parent != tab) || window == tab) continue;
        wchar_t name[64] = {};
        GetClassNameW(window, name, 64);
        EXPECT_FALSE(IsWindowVisible(window)) << "a second page is visible: class " << mt::Narrow(name);
    }
}

enum class SwitchMethod { kClick, kSetCurFocus };

struct SwitchCase {
    const char* name;
    SwitchMethod method;
};

// GoogleTest finds this by the argument's namespace and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const SwitchCase& c, std::ostream* out) { *out << c.name; }

class TabSwitchTest : public TabHostTest, public ::testing::WithParamInterface<SwitchCase> {
public:
    void SwitchTo(int index) {
        HWND tab = Tab();
        if (GetParam().method == SwitchMethod::kSetCurFocus) {
            // Unlike TCM_SETCURSEL, this message makes a tab control without the button style send
            // its selection notifications, so the host hears of the switch as it does after a
            // click.
            SendMessageW(tab, TCM_SETCURFOCUS, index, 0);
            return;
        }
        // Real mouse input goes to whatever window lies under the cursor, so the main window has
        // to be on top first.
        BringToFront(mainWindow);
        RECT item = {};
        ASSERT_TRUE(SendMessageW(tab, TCM_GETITEMRECT, index, reinterpret_cast<LPARAM>(&item)));
        // The item rectangle comes in the tab control's client coordinates. A RECT is passed as
        // its two corner points, and the null destination turns them into screen coordinates. An
        // item from 100 to 160 across is then clicked at 130.
        MapWindowPoints(tab, nullptr, reinterpret_cast<POINT*>(&item), 2);
        ClickAt(tab, POINT{(item.left + item.right) / 2, (item.top + item.bottom) / 2});
    }
};

TEST_P(TabSwitchTest, SecondTabHidesTheTargetPageAndFirstShowsItAgain) {
    HWND tab = Tab();
    ASSERT_TRUE(PageShown());
    SwitchTo(1);
    // A click arrives through the input queue and not within SwitchTo, hence the wait. Selection
    // and page are tested together, since the selection alone can change without the page
    // following.
    EXPECT_TRUE(mt::WaitFor([&] { return SendMessageW(tab, TCM_GETCURSEL, 0, 0) == 1 && !PageShown(); }))
        << "the second tab did not hide the target page";
    // If the wait above failed, this tells whether the selection itself did not move or only the
    // page stayed.
    EXPECT_EQ(SendMessageW(tab, TCM_GETCURSEL, 0, 0), 1);
    SwitchTo(0);
    EXPECT_TRUE(mt::WaitFor([&] { return SendMessageW(tab, TCM_GETCURSEL, 0, 0) == 0 && PageShown(); }))
        << "the first tab did not show the target page again";
    EXPECT_TRUE(IsWindowVisible(page));
}

INSTANTIATE_TEST_SUITE_P(TabHost, TabSwitchTest,
                         ::testing::Values(SwitchCase{"RealClick", SwitchMethod::kClick},
                                           SwitchCase{"SetCurFocus", SwitchMethod::kSetCurFocus}),
                         [](const ::testing::TestParamInfo<SwitchCase>& info) { return std::string(info.param.name); });

TEST_F(TabHostTest, SelectingWithoutNotificationOrOtherNotificationsChangeNothing) {
    HWND tab = Tab();
    HWND host = GetParent(tab);
    // TCM_SETCURSEL sends no TCN_SELCHANGE, and other notifications are no page switch.
    NMHDR header = {tab, static_cast<UINT_PTR>(IDC_TAB), static_cast<UINT>(TCN_SELCHANGING)};
    // The second tab is really selected before the other notification is sent. A host that took
    // any notification for a switch would now find index 1 and hide the page.
    SendMessageW(tab, TCM_SETCURSEL, 1, 0);
    // For TCN_SELCHANGING a result of 0 also means that the change of tab is allowed.
    EXPECT_EQ(SendMessageW(host, WM_NOTIFY, IDC_TAB, reinterpret_cast<LPARAM>(&header)), 0);
    EXPECT_TRUE(PageShown());
    // The Start command goes to the host here, not to the page, and must not begin a lock.
    EXPECT_EQ(SendMessageW(host, WM_COMMAND, IDC_START, 0), 0);
    EXPECT_EQ(Observe(), kIdle);
}

// ---- The target page's states ----

struct Scenario {
    const char* name;
    // Runs in the test body with the fixture passed in, which is why the members of PageTest are
    // public.
    void (*act)(PageTest* t);
    // Compared as soon as act returns, without waiting, so an act that sets off something
    // asynchronous has to wait for its end itself.
    PageState expected;
};

void PrintTo(const Scenario& c, std::ostream* out) { *out << c.name; }

void NoAction(PageTest*) {}

void StartWithTargetSelected(PageTest* t) {
    t->StartOn(t->a);
    EXPECT_EQ(lockRequest.target.window, t->a);
    EXPECT_STREQ(lockRequest.target.title, L"page target A");
    EXPECT_EQ(lockRequest.settings, &liveSettings);
    EXPECT_EQ(lockRequest.running, &runningFlag);
}

void StartThenStop(PageTest* t) {
    t->StartOn(t->a);
    // The raw value is noted first, because the stop sets the page's field to null. It serves only
    // to ask later whether that handle was closed, while the copy serves to ask whether the thread
    // ended.
    HANDLE worker = targetPageState.workerThread;
    HANDLE copy = t->DuplicateWorker();
    ASSERT_NE(copy, nullptr);
    t->Press(IDC_STOP);
    // The stop waits for the worker and closes the page's handle.
    EXPECT_EQ(WaitForSingleObject(copy, 0), WAIT_OBJECT_0) << "the stop returned before the worker ended";
    EXPECT_FALSE(HandleOpen(worker)) << "the worker's handle was not closed";
    EXPECT_EQ(targetPageState.workerThread, nullptr);
    CloseHandle(copy);
}

void StartOnEmptyList(PageTest* t) {
    // Empties both the drop-down and the page's window list. Start stays enabled all the same, as
    // Press requires, so the start itself has to turn the empty selection down.
    threadOps.refill(t->combo, &targetPageState.windows, EmptyFill);
    EXPECT_EQ(SendMessageW(t->combo, CB_GETCURSEL, 0, 0), CB_ERR);
    uint32_t passes = lockPasses.load();
    t->Press(IDC_START);
    // An unchanged pass count shows that no worker ran, not even briefly before the state was
    // read.
    EXPECT_EQ(lockPasses.load(), passes);
}

void TargetClosesDuringRun(PageTest* t) {
    liveSettings.foreground = 1;  // so that the cursor is confined, and its release can be seen
    t->StartOn(t->a);
    EXPECT_TRUE(mt::WaitFor([&] { return CursorConfinedTo(t->a); })) << "the cursor was never confined";
    HANDLE worker = targetPageState.workerThread;
    HANDLE copy = t->DuplicateWorker();
    PostMessageW(t->a, WM_CLOSE, 0, 0);
    // Nothing stops the lock from this side: the worker has to notice that its window is gone, and
    // the page then has to handle the stop the worker posts.
    EXPECT_TRUE(mt::WaitFor([&] { return t->Observe() == kIdle; })) << "the page did not return to Idle: "
                                                                    << t->Observe();
    EXPECT_FALSE(IsWindow(t->a));
    EXPECT_EQ(WaitForSingleObject(copy, 0), WAIT_OBJECT_0);
    EXPECT_FALSE(HandleOpen(worker)) << "the worker's handle was not closed";
    EXPECT_TRUE(mt::CursorFree());
    CloseHandle(copy);
}

void StopRelayedByMainWindow(PageTest* t) {
    t->StartOn(t->a);
    SendMessageW(t->mainWindow, WM_COMMAND, IDM_TRAY_STOP, 0);
    // The relay is synchronous: the page is Idle when it returns, with nothing pumped since.
    EXPECT_EQ(t->Observe(), kIdle);
}

void StartAgainWhileRunning(PageTest* t) {
    t->StartOn(t->a);
    HANDLE worker = targetPageState.workerThread;
    // Called directly, since Start is disabled during a run and Press would fail. It asks for B,
    // so that a request overwritten by the second start would show up as a different target.
    StartLock(&targetPageState, &lockRequest, t->IndexOf(t->b));
    EXPECT_EQ(targetPageState.workerThread, worker);
    EXPECT_EQ(lockRequest.target.window, t->a) << "the request changed under a running worker";
}

// The worker has found its target gone and cleared the flag, but its posted stop is not yet
// handled: a start then does nothing.
void StartWhileEnding(PageTest* t) {
    t->StartOn(t->a);
    HANDLE worker = targetPageState.workerThread;
    PostMessageW(t->a, WM_CLOSE, 0, 0);
    // The loop sleeps rather than handling messages, which keeps the worker's posted stop in the
    // queue and holds the page between Running and Idle. The time limit of 5000 ms keeps a worker
    // that never notices from hanging the test.
    DWORD began = GetTickCount();
    while (runningFlag.load() != 0 && GetTickCount() - began < 5000) Sleep(5);  // no messages handled
    ASSERT_EQ(runningFlag.load(), 0) << "the worker did not notice its target was gone";
    EXPECT_FALSE(IsWindowEnabled(t->start));
    StartLock(&targetPageState, &lockRequest, t->IndexOf(t->b), true);
    // The flag already reads 0 here, so the flag alone cannot tell a start that a run is still
    // ending; the worker handle is what is still held.
    EXPECT_EQ(targetPageState.workerThread, worker);
    EXPECT_EQ(runningFlag.load(), 0);
    EXPECT_EQ(lockRequest.target.window, t->a);
    EXPECT_TRUE(mt::WaitFor([&] { return t->Observe() == kIdle; })) << t->Observe();
}

void ThreadCannotBeCreated(PageTest* t) {
    // These globals outlive a test, and this function also runs from
    // StartWorksOnceThreadCreationIsBackAfterItFailed, so they are reset on entry. The -1 is
    // neither flag value and so means that begin was never called.
    beginCalls = 0;
    flagAtBegin = -1;
    targetAtBegin = nullptr;
    threadOps.begin = FailingBegin;
    t->Select(t->a);
    t->Press(IDC_START);
    EXPECT_EQ(beginCalls, 1);
    // The flag has to go from 0 to 1 and back: it is 1 inside the failing begin, and the expected
    // kIdle needs it at 0 again after the failure.
    EXPECT_EQ(flagAtBegin, 1) << "the flag must be up before the thread starts";
    EXPECT_EQ(targetAtBegin, t->a) << "the target must be in the request before the thread starts";
}

// Sent directly because Stop is disabled when Idle and Press would refuse it.
void StopWhenIdle(PageTest* t) { SendMessageW(t->page, WM_COMMAND, MAKEWPARAM(IDC_STOP, BN_CLICKED), 0); }

void SyncSettingsWhileRunning(PageTest* t) {
    t->StartOn(t->a);
    SendMessageW(t->page, WM_COMMAND, ID_SYNC_SETTINGS, 0);
}

// Each name becomes part of a test name, so it must be unique in the table and made of letters and
// digits only.
const Scenario kScenarios[] = {
    {"IdleAtCreation", NoAction, kIdle},
    {"RunningAfterStart", StartWithTargetSelected, kRunning},
    {"IdleAfterStop", StartThenStop, kIdle},
    {"EmptyListStartsNothing", StartOnEmptyList, kIdle},
    {"TargetClosesDuringRun", TargetClosesDuringRun, kIdle},
    {"StopRelayedByMainWindow", StopRelayedByMainWindow, kIdle},
    {"SecondStartWhileRunningDoesNothing", StartAgainWhileRunning, kRunning},
    {"StartWhileEndingDoesNothing", StartWhileEnding, kIdle},
    {"ThreadCannotBeCreated", ThreadCannotBeCreated, kIdle},
    {"StopWhenIdle", StopWhenIdle, kIdle},
    {"SyncSettingsIgnoredWhileRunning", SyncSettingsWhileRunning, kRunning},
};

class PageStateTest : public PageTest, public ::testing::WithParamInterface<Scenario> {};

TEST_P(PageStateTest, EndsInExpectedState) {
    // A fatal failure inside act ends only act; the state is still compared afterwards.
    GetParam().act(this);
    EXPECT_EQ(Observe(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Page, PageStateTest, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

TEST_F(PageTest, StartWorksOnceThreadCreationIsBackAfterItFailed) {
    ThreadCannotBeCreated(this);
    ASSERT_EQ(Observe(), kIdle);
    // Only the thread start is put back. Nothing else is reset, so the second start shows that the
    // failed one left nothing behind that blocks it.
    threadOps.begin = originalBegin;
    StartOn(a);
    EXPECT_EQ(Observe(), kRunning);
    Press(IDC_STOP);
    EXPECT_EQ(Observe(), kIdle);
}

TEST_F(PageTest, StartAndStopByRealClicks) {
    liveSettings.minimize = 0;  // the window stays up, so Stop can be clicked too
    Select(a);
    BringToFront(mainWindow);
    uint32_t since = lockPasses.load();
    ClickAt(start);
    // Real clicks are handled some time after ClickAt, so the state is waited for here, where
    // Press could check it at once.
    EXPECT_TRUE(mt::WaitFor([&] { return Observe() == kRunning; })) << Observe();
    WaitWorkerPasses(since);
    EXPECT_EQ(lockRequest.target.window, a);
    ClickAt(stop);
    EXPECT_TRUE(mt::WaitFor([&] { return Observe() == kIdle; })) << Observe();
}

TEST_F(PageTest, DestroyingTheWindowWhileRunningStopsTheLock) {
    liveSettings.foreground = 1;
    StartOn(a);
    ASSERT_TRUE(mt::WaitFor([&] { return CursorConfinedTo(a); })) << "the cursor was never confined";
    HANDLE worker = targetPageState.workerThread;
    HANDLE copy = DuplicateWorker();
    // DestroyWindow returns only after the windows have handled their destruction, so the worker
    // must have ended and released the cursor by then. The checks below therefore do not wait.
    DestroyWindow(mainWindow);
    EXPECT_EQ(WaitForSingleObject(copy, 0), WAIT_OBJECT_0) << "the page was destroyed before the worker ended";
    EXPECT_FALSE(HandleOpen(worker));
    EXPECT_EQ(targetPageState.workerThread, nullptr);
    EXPECT_EQ(runningFlag.load(), 0);
    EXPECT_TRUE(mt::CursorFree());
    CloseHandle(copy);
}

// A page whose controls cannot all be made is destroyed before its WM_INITDIALOG (Wine does so at
// times on a loaded machine with the page's label); its WM_DESTROY then has no worker to join and,
// in a process where no page was made yet, no join hook. It must end without a fault.
namespace {
LONG accessViolations;
LONG WINAPI CountAccessViolations(EXCEPTION_POINTERS* exception) {
    if (exception->ExceptionRecord->ExceptionCode == EXCEPTION_ACCESS_VIOLATION) ++accessViolations;
    return EXCEPTION_CONTINUE_SEARCH;
}
}  // namespace

TEST(PageMadeBadly, DestroyedBeforeItsSetUpEndsWithoutAFault) {
    // One dialog with one control of a class that does not exist.
    alignas(DWORD) BYTE buffer[256] = {};
    auto* dialog = reinterpret_cast<DLGTEMPLATE*>(buffer);
    dialog->style = WS_POPUP;
    dialog->cdit = 1;
    dialog->cx = 100;
    dialog->cy = 50;
    auto* words = reinterpret_cast<WORD*>(dialog + 1);
    *words++ = 0;  // no menu
    *words++ = 0;  // the standard class
    *words++ = 0;  // no title
    words = reinterpret_cast<WORD*>((reinterpret_cast<ULONG_PTR>(words) + 3) & ~ULONG_PTR{3});
    auto* item = reinterpret_cast<DLGITEMTEMPLATE*>(words);
    item->style = WS_CHILD | WS_VISIBLE;
    item->cx = 50;
    item->cy = 10;
    item->id = 1;
    words = reinterpret_cast<WORD*>(item + 1);
    for (const wchar_t* c = L"MuretaNoSuchClass"; *c; ++c) *words++ = static_cast<WORD>(*c);
    *words++ = 0;
    *words++ = 0;  // no text
    *words++ = 0;  // no creation data

    const ThreadOps saved = threadOps;
    threadOps.join = nullptr;  // as before the first page of the process
    accessViolations = 0;
    PVOID handler = AddVectoredExceptionHandler(1, CountAccessViolations);
    ASSERT_NE(handler, nullptr);
    HWND page = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), dialog, nullptr, TargetPageProc, 0);
    RemoveVectoredExceptionHandler(handler);
    threadOps = saved;
    EXPECT_EQ(page, nullptr) << "the control was made after all, so nothing was shown";
    EXPECT_EQ(accessViolations, 0) << "the page's destruction faulted";
}

// The target's program clears its style altogether: a window that reads style 0 and still exists
// is no vanished target. Its lock goes on and the pinned style comes back. A top-level window
// always keeps WS_CLIPSIBLINGS, so the target first leaves the top level as a window does that
// its program takes in; the lock holds on to its handle all the same.
TEST_F(PageTest, TargetWhoseStyleIsClearedKeepsItsLockAndGetsThePinnedStyleBack) {
    // Style, extended style and rectangle are taken before the start, as these are what the stop
    // has to give back at the end.
    const LONG_PTR style = GetWindowLongPtrW(a, GWL_STYLE);
    const LONG_PTR ex = GetWindowLongPtrW(a, GWL_EXSTYLE);
    const RECT rect = mt::WindowRect(a);
    StartOn(a);
    // StartOn has waited for passes, so the start steps are done and this is the style the worker
    // holds on to. It has to differ from the original, or the test could not tell a pinned style
    // from a restored one.
    const LONG_PTR pinned = GetWindowLongPtrW(a, GWL_STYLE);
    ASSERT_NE(pinned, style) << "the start steps left the style as it was";
    auto pinnedAgain = [&] { return GetWindowLongPtrW(a, GWL_STYLE) == pinned; };

    // The target lives in another process; the limit of 5000 ms makes a target that hangs fail the
    // test instead of blocking it.
    ASSERT_TRUE(SendMessageTimeoutW(a, mt::kLeaveTopLevelMessage, 0, 0, SMTO_NORMAL, 5000, nullptr));
    // Whatever the move did to the style is set back before the style is cleared, so that the
    // worker has no setting of its own still on the way.
    ASSERT_TRUE(mt::WaitFor(pinnedAgain)) << std::hex << GetWindowLongPtrW(a, GWL_STYLE) << " pinned " << pinned;
    // Counts from now, so at least five more passes go by with the pinned style in place before it
    // is cleared.
    WaitWorkerPasses(lockPasses.load());
    ASSERT_EQ(Observe(), kRunning);

    // Starts at 1 so that a result never written cannot pass for the style 0 that the target is to
    // report.
    DWORD_PTR readBack = 1;
    ASSERT_TRUE(SendMessageTimeoutW(a, mt::kSetStyleMessage, 0, 0, SMTO_NORMAL, 5000, &readBack));
    ASSERT_EQ(readBack, 0u) << "the target's style never read 0";
    EXPECT_TRUE(mt::WaitFor(pinnedAgain)) << std::hex << GetWindowLongPtrW(a, GWL_STYLE) << " pinned " << pinned;
    WaitWorkerPasses(lockPasses.load());
    // A lock wrongly given up would reach the page only through a later message, so the state has
    // to hold for 300 ms and not just at one moment.
    EXPECT_TRUE(mt::Stays([&] { return Observe() == kRunning; }, 300)) << Observe();

    Press(IDC_STOP);
    EXPECT_EQ(Observe(), kIdle);
    // After the stop the style must be the one from before the start, not the pinned one.
    EXPECT_EQ(GetWindowLongPtrW(a, GWL_STYLE), style);
    EXPECT_EQ(GetWindowLongPtrW(a, GWL_EXSTYLE), ex);
    EXPECT_TRUE(mt::SameRect(mt::WindowRect(a), rect)) << mt::RectText(mt::WindowRect(a)) << " before "
                                                         << mt::RectText(rect);
}

// ---- Starts from a tray window item ----

struct TrayCase {
    const char* name;
    WPARAM (*command)(PageTest* t);  // the WM_COMMAND wParam sent to the main window
    bool starts;
};

void PrintTo(const TrayCase& c, std::ostream* out) { *out << c.name; }

// The low word is the item's id, counted from IDM_WINDOW_BASE by list index: index 2 is
// IDM_WINDOW_BASE + 2. The high word is 0 for a menu choice.
WPARAM ItemOfA(PageTest* t) { return MAKEWPARAM(IDM_WINDOW_BASE + t->IndexOf(t->a), 0); }
// A high word of 1 marks an accelerator, so the same id with it is no menu choice and must start
// nothing.
WPARAM ItemOfAHighWordOne(PageTest* t) { return MAKEWPARAM(IDM_WINDOW_BASE + t->IndexOf(t->a), 1); }
WPARAM ItemOfAHighWordFull(PageTest* t) { return MAKEWPARAM(IDM_WINDOW_BASE + t->IndexOf(t->a), 0xFFFF); }
// The first id past the list: with 3 windows the ids at offsets 0 to 2 are valid and offset 3 is
// not.
WPARAM ItemBeyondCount(PageTest*) { return IDM_WINDOW_BASE + targetPageState.windows.count; }
WPARAM LastItemId(PageTest*) { return IDM_WINDOW_LAST; }

const TrayCase kTrayCases[] = {
    {"WindowItem", ItemOfA, true},
    {"HighWordOne", ItemOfAHighWordOne, false},
    {"HighWordFFFF", ItemOfAHighWordFull, false},
    {"ItemBeyondCount", ItemBeyondCount, false},
    {"LastItemId", LastItemId, false},
};

class TrayStartTest : public PageTest, public ::testing::WithParamInterface<TrayCase> {};

TEST_P(TrayStartTest, StartsOnlyForAWindowItemOfTheList) {
    // Keeps the first unused id below IDM_WINDOW_LAST, so that ItemBeyondCount and LastItemId are
    // two different ids, both past the end of the list.
    ASSERT_LT(targetPageState.windows.count, IDM_WINDOW_LAST - IDM_WINDOW_BASE);
    uint32_t since = lockPasses.load();
    ShowWindow(mainWindow, SW_HIDE);  // as when the tray is used with the window hidden
    SendMessageW(mainWindow, WM_COMMAND, GetParam().command(this), 0);
    if (GetParam().starts) {
        EXPECT_EQ(Observe(), kRunning);
        EXPECT_EQ(lockRequest.target.window, a);
        WaitWorkerPasses(since);
    } else {
        EXPECT_EQ(Observe(), kIdle);
        // Rules out a worker that started and ended again before the state was read.
        EXPECT_EQ(lockPasses.load(), since);
    }
}

INSTANTIATE_TEST_SUITE_P(Page, TrayStartTest, ::testing::ValuesIn(kTrayCases),
                         [](const ::testing::TestParamInfo<TrayCase>& info) { return std::string(info.param.name); });

// ---- The program's own windows ----

// None of this process's windows is listed: not the main window, nor another top-level one.
TEST_F(PageTest, OwnWindowsAreNotListed) {
    HWND other = CreateWindowExW(0, L"STATIC", L"own popup", WS_POPUP | WS_CAPTION | WS_VISIBLE, 100, 100, 200,
                                 100, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(IsWindowVisible(mainWindow));
    SendMessageW(page, WM_COMMAND, MAKEWPARAM(IDC_TARGET_COMBO, CBN_DROPDOWN), reinterpret_cast<LPARAM>(combo));
    EXPECT_GE(IndexOf(a), 0);
    EXPECT_EQ(IndexOf(mainWindow), -1) << "the main window is listed";
    EXPECT_EQ(IndexOf(other), -1) << "another window of this process is listed";
    for (LRESULT i = 0; i < SendMessageW(combo, CB_GETCOUNT, 0, 0); ++i) {
        wchar_t text[256] = {};
        SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
        EXPECT_NE(std::wstring(text), mt::Ui(IDS_APP_TITLE)) << "item " << i;
    }
    DestroyWindow(other);
}

// An entry that names one of the program's own windows, however it got into the list, starts
// nothing, whichever way the start comes: the window keeps its style and place, the cursor is free.
struct OwnStartCase {
    const char* name;
    void (*start)(PageTest* t, int index);
};

void PrintTo(const OwnStartCase& c, std::ostream* out) { *out << c.name; }

const OwnStartCase kOwnStarts[] = {
    {"PageStart",
     [](PageTest* t, int index) {
         ASSERT_EQ(SendMessageW(t->combo, CB_SETCURSEL, index, 0), index);
         t->Press(IDC_START);
     }},
    {"TrayItem",
     [](PageTest* t, int index) {
         SendMessageW(t->mainWindow, WM_COMMAND, static_cast<WPARAM>(IDM_WINDOW_BASE + index), 0);
     }},
    {"CommandLineStart",
     [](PageTest*, int index) {
         LockOverrides overrides = {TRUE, 1, 1, TRUE};
         StartLock(&targetPageState, &lockRequest, index, false, &overrides);
     }},
};

class OwnWindowStartTest : public PageTest, public ::testing::WithParamInterface<OwnStartCase> {};

TEST_P(OwnWindowStartTest, StartsNothing) {
    liveSettings.foreground = 1;
    liveSettings.borderless = 1;
    liveSettings.fullscreen = 1;
    const int index = IndexOf(a);
    ASSERT_GE(index, 0);
    targetPageState.windows.entries[index].window = mainWindow;
    const LONG_PTR style = GetWindowLongPtrW(mainWindow, GWL_STYLE);
    const RECT rect = mt::WindowRect(mainWindow);
    const uint32_t passes = lockPasses.load();
    GetParam().start(this, index);
    EXPECT_EQ(Observe(), kIdle);
    EXPECT_TRUE(mt::Stays([&] { return lockPasses.load() == passes; }, 300)) << "a worker ran";
    EXPECT_TRUE(IsWindowVisible(mainWindow)) << "the start minimised the program";
    EXPECT_EQ(GetWindowLongPtrW(mainWindow, GWL_STYLE), style);
    EXPECT_TRUE(mt::SameRect(mt::WindowRect(mainWindow), rect)) << mt::RectText(mt::WindowRect(mainWindow));
    EXPECT_TRUE(mt::CursorFree());
}

INSTANTIATE_TEST_SUITE_P(Page, OwnWindowStartTest, ::testing::ValuesIn(kOwnStarts),
                         [](const ::testing::TestParamInfo<OwnStartCase>& info) {
                             return std::string(info.param.name);
                         });

// Bring-to-front: forced for a start from the tray, whatever the option says, and only for that run.
enum class StartFrom { kTray, kPage };

struct FrontCase {
    const char* name;
    std::vector<StartFrom> starts;  // each run but the last is stopped before the next
    int32_t foregroundOption;
    bool targetInFront;             // after the last start
};

void PrintTo(const FrontCase& c, std::ostream* out) { *out << c.name; }

// The last row stops a tray start and then starts from the page with the option off, which shows
// that the forced bring-to-front does not outlast its run.
const FrontCase kFrontCases[] = {
    {"TrayStartBringsTargetToFront", {StartFrom::kTray}, 0, true},
    {"TrayStartWithOptionOn", {StartFrom::kTray}, 1, true},
    {"PageStartLeavesFrontAlone", {StartFrom::kPage}, 0, false},
    {"PageStartAfterTrayStartLeavesFrontAlone", {StartFrom::kTray, StartFrom::kPage}, 0, false},
};

class TrayFrontTest : public PageTest, public ::testing::WithParamInterface<FrontCase> {};

TEST_P(TrayFrontTest, TargetComesToFrontOnlyWhenForcedOrAsked) {
    const FrontCase& c = GetParam();
    liveSettings.minimize = 0;  // minimising would hand the activation to some other window
    liveSettings.foreground = c.foregroundOption;
    for (size_t i = 0; i < c.starts.size(); ++i) {
        SCOPED_TRACE("start " + std::to_string(i));
        if (i > 0) {
            // A start during a run does nothing, so the earlier run has to end first.
            Press(IDC_STOP);
            ASSERT_EQ(Observe(), kIdle);
        }
        // B is put in front before each start, so that A can be there afterwards only if the start
        // brought it.
        BringToFront(b);
        uint32_t since = lockPasses.load();
        if (c.starts[i] == StartFrom::kTray) {
            SendMessageW(mainWindow, WM_COMMAND, IDM_WINDOW_BASE + IndexOf(a), 0);
        } else {
            Select(a);
            Press(IDC_START);
        }
        ASSERT_EQ(Observe(), kRunning);
        // The bring-to-front comes before the first pass.
        WaitWorkerPasses(since, 50);
        EXPECT_EQ(liveSettings.foreground, c.foregroundOption) << "the option was changed by the start";
    }
    if (c.targetInFront) {
        // The activation may come a little late, so it is waited for. The opposite case is read
        // once, after the 50 passes above have given a wrong bring-to-front time to show.
        EXPECT_TRUE(mt::WaitFor([&] { return GetForegroundWindow() == a; })) << "the target was not brought to front";
    } else {
        EXPECT_EQ(GetForegroundWindow(), b) << "the target was brought to front";
    }
    Press(IDC_STOP);
    EXPECT_EQ(Observe(), kIdle);
    // Checked again after the stop, in case the option was changed only when the run ended.
    EXPECT_EQ(liveSettings.foreground, c.foregroundOption) << "the option was changed by the run";
}

INSTANTIATE_TEST_SUITE_P(Page, TrayFrontTest, ::testing::ValuesIn(kFrontCases),
                         [](const ::testing::TestParamInfo<FrontCase>& info) { return std::string(info.param.name); });

}  // namespace
