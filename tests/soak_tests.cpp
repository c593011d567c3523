// Lock start/stop cycles through the real Mureta.exe against windows of another process. The
// cycles mix the geometry options and every way a lock ends: the page's Stop button (a real
// click), the main window's stop command (which relays the stop to the page), the tray menu's
// "停止" (chosen by real clicks) and the target closing. After each cycle the target must be
// exactly as before and the cursor free; over the run the program's handles and threads must not
// grow. The program runs as its own process so that its counters are its own: a test in the same
// process would count its helpers' threads and handles as well.
// MURETA_SOAK_CYCLES sets the number of measured cycles (scripts/soak.sh runs 500).
#include <gtest/gtest.h>
#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "res/resource.h"
#include "settings/settings.h"
#include "support/testing.h"

namespace {

constexpr int kDefaultCycles = 64;
// One of each way to end, so that everything the program opens once has been opened.
constexpr int kWarmUpCycles = 4;

// Allowed growth between the warm-up's end and the run's end, taken once the counts have
// settled. A leak of one handle or one thread per cycle, or per kind of cycle, shows as at least
// sixteen over the 64 cycles of the test command; what is allowed is less than what one lock left behind would
// hold (its thread and three handles).
constexpr DWORD kHandleTolerance = 2;
constexpr DWORD kThreadTolerance = 0;
constexpr DWORD kGuiTolerance = 2;

int CyclesWanted() {
    wchar_t text[16] = {};
    if (GetEnvironmentVariableW(L"MURETA_SOAK_CYCLES", text, 16) == 0) return kDefaultCycles;
    int cycles = _wtoi(text);
    return cycles > 0 ? cycles : kDefaultCycles;
}

// ---- What one cycle does ----

enum class StopWay { kPage, kRelay, kTray, kTargetCloses };
const char* const kStopWayNames[] = {"page", "relay", "tray", "target closes"};

struct Mix {
    bool minimize;
    bool foreground;
    bool borderless;
    bool fullscreen;
};

struct Plan {
    StopWay stop;
    Mix mix;
};

// The four ways to end in turn; each block of four cycles takes the next of the eight mixes of
// borderless, full-screen and bring-to-front, so any 32 cycles in a row meet every way with every
// mix. Minimise alternates so that 64 cycles meet each of those pairs with and without it.
Plan PlanFor(int cycle) {
    const int mix = (cycle / 4) % 8;
    Plan plan;
    plan.stop = static_cast<StopWay>(cycle % 4);
    plan.mix.borderless = (mix & 1) != 0;
    plan.mix.fullscreen = (mix & 2) != 0;
    plan.mix.foreground = (mix & 4) != 0;
    plan.mix.minimize = (cycle + cycle / 32) % 2 != 0;
    return plan;
}

std::string Describe(const Plan& plan) {
    std::string text = std::string("stop by ") + kStopWayNames[static_cast<int>(plan.stop)] + "; options:";
    if (plan.mix.minimize) text += " minimize";
    if (plan.mix.foreground) text += " foreground";
    if (plan.mix.borderless) text += " borderless";
    if (plan.mix.fullscreen) text += " fullscreen";
    return text;
}

// The targets, in turn each time one has closed: a sizable window, a fixed frame (the borderless
// toggle adds a thick frame that the run takes off again), a popup without caption (the toggle
// gives it one for the run).
const char* const kTargetKinds[] = {
    "style=0xCF0000;ex=0x100",
    "style=0xC80000;ex=0x100",
    "style=0x80000000",
};
const char* const kTargetPlace = ";x=380;y=220;w=480;h=360";
// Another program's windows to bring to the front, so that the lock leaves the cursor alone.
const char* const kBystander = "title=soak bystander;ex=0x100;x=860;y=600;w=300;h=180";
const char* const kSecondBystander = "title=soak bystander 2;ex=0x100;x=860;y=380;w=300;h=180";

// ---- What is looked at ----

struct Shape {
    LONG_PTR style;
    LONG_PTR ex;
    RECT window;
    RECT client;
};

Shape ShapeOf(HWND window) {
    return Shape{GetWindowLongPtrW(window, GWL_STYLE), GetWindowLongPtrW(window, GWL_EXSTYLE), mt::WindowRect(window),
                 mt::ClientOnScreen(window)};
}

bool SameShape(const Shape& a, const Shape& b) {
    return a.style == b.style && a.ex == b.ex && mt::SameRect(a.window, b.window) && mt::SameRect(a.client, b.client);
}

std::string ShapeText(const Shape& shape) {
    char text[64];
    std::snprintf(text, sizeof text, "style %#llx ex %#llx", static_cast<unsigned long long>(shape.style),
                  static_cast<unsigned long long>(shape.ex));
    return std::string(text) + " window " + mt::RectText(shape.window) + " client " + mt::RectText(shape.client);
}

RECT ClipNow() {
    RECT clip = {};
    GetClipCursor(&clip);
    return clip;
}

// The program's own counts, read from outside it.
struct Counts {
    DWORD handles;       // GetProcessHandleCount
    DWORD tableHandles;  // the process's entries in the system's handle table
    DWORD threads;
    DWORD user;
    DWORD gdi;
};

// Wine 8's GetProcessHandleCount gives 0 for every process, but its system handle table lists
// each handle with the process that holds it.
struct SystemHandleEntry {
    ULONG ownerPid;
    BYTE objectType;
    BYTE flags;
    USHORT handle;
    void* object;
    ACCESS_MASK access;
};

DWORD TableHandlesOf(DWORD pid) {
    typedef LONG(WINAPI * QuerySystem)(ULONG infoClass, void* buffer, ULONG size, ULONG* needed);
    static QuerySystem query = reinterpret_cast<QuerySystem>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    constexpr ULONG kSystemHandleInformation = 16;
    constexpr LONG kLengthMismatch = static_cast<LONG>(0xC0000004);
    if (!query) return 0;
    std::vector<uint8_t> buffer(1 << 16);
    ULONG needed = 0;
    LONG status;
    while ((status = query(kSystemHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &needed)) ==
           kLengthMismatch) {
        buffer.resize(std::max<size_t>(buffer.size() * 2, needed + 4096));
    }
    if (status != 0) return 0;
    ULONG total = 0;
    std::memcpy(&total, buffer.data(), sizeof total);
    // The entries follow the count, aligned as the record's pointer field requires.
    const size_t first = alignof(SystemHandleEntry);
    DWORD count = 0;
    for (ULONG i = 0; i < total && first + (i + 1) * sizeof(SystemHandleEntry) <= buffer.size(); ++i) {
        SystemHandleEntry entry;
        std::memcpy(&entry, buffer.data() + first + i * sizeof entry, sizeof entry);
        if (entry.ownerPid == pid) ++count;
    }
    return count;
}

DWORD ThreadsOf(DWORD pid) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    DWORD count = 0;
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == pid) ++count;
    CloseHandle(snapshot);
    return count;
}

Counts CountsOf(const mt::Process& process) {
    Counts counts = {};
    GetProcessHandleCount(process.handle, &counts.handles);
    counts.tableHandles = TableHandlesOf(process.pid);
    counts.threads = ThreadsOf(process.pid);
    counts.user = GetGuiResources(process.handle, GR_USEROBJECTS);
    counts.gdi = GetGuiResources(process.handle, GR_GDIOBJECTS);
    return counts;
}

bool SameCounts(const Counts& a, const Counts& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct Figure {
    const char* name;
    const char* source;
    DWORD Counts::*field;
    DWORD tolerance;
    DWORD start;
    DWORD end;
    DWORD max;
    // Wine 8 gives 0 for every process from GetProcessHandleCount and GetGuiResources.
    bool Reported() const { return start != 0 || max != 0; }
};

// ---- The fixture ----

class Soak : public ::testing::Test {
protected:
    mt::Process mureta;
    HWND mainWindow = nullptr;
    HWND page = nullptr;
    HWND settingsPage = nullptr;
    HWND combo = nullptr;
    HWND startButton = nullptr;
    HWND stopButton = nullptr;
    mt::TestWindows target;
    mt::TestWindows bystander;
    int targetsOpened = 0;
    bool hadSettingsFile = false;
    std::vector<uint8_t> settingsAtStart;

    void SetUp() override {
        ClipCursor(nullptr);
        hadSettingsFile = mt::ReadBytes(mt::SettingsFile(), &settingsAtStart);
    }

    void TearDown() override {
        if (mainWindow) PostMessageW(mainWindow, WM_CLOSE, 0, 0);
        if (mureta.handle) {
            mt::WaitExit(mureta, 10000);
            mt::Kill(mureta);
        }
        mt::Kill(target.process);
        mt::Kill(bystander.process);
        ClipCursor(nullptr);
        mt::StopWatchdog();
        // The next test in this prefix finds the settings file as this one did.
        if (hadSettingsFile) mt::WriteBytes(mt::SettingsFile(), settingsAtStart);
        else DeleteFileW(mt::SettingsFile().c_str());
    }

    static void Front(HWND window) {
        ASSERT_TRUE(mt::WaitFor([&] {
            if (GetForegroundWindow() != window) SetForegroundWindow(window);
            return GetForegroundWindow() == window;
        })) << "could not bring a window to the front";
    }

    // The program with a target of another process; the test ends itself after boundMs.
    void Launch(DWORD boundMs) {
        mt::StartWatchdog(boundMs);
        bystander = mt::StartTestWindows({kBystander, kSecondBystander});
        ASSERT_EQ(bystander.windows.size(), 2u);
        for (HWND window : bystander.windows) ASSERT_NE(window, nullptr) << "the bystander windows did not appear";
        OpenTarget();
        if (HasFatalFailure()) return;
        StartProgram();
    }

    // Every option off and no update check, so the run starts from a known state; the options are
    // then set through the program itself.
    void StartProgram() {
        SettingsRecord record = {};
        std::memcpy(record.magic, "TORVA", 6);
        record.version = 6;
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&record);
        ASSERT_TRUE(mt::WriteBytes(mt::SettingsFile(), std::vector<uint8_t>(bytes, bytes + sizeof record)));
        std::string failure;
        mainWindow = mt::StartMureta(&mureta, &failure);
        ASSERT_NE(mainWindow, nullptr) << failure;
        page = GetParent(mt::DescendantById(mainWindow, IDC_START));
        settingsPage = GetParent(mt::DescendantById(mainWindow, IDC_OPT_MINIMIZE));
        ASSERT_TRUE(page && settingsPage) << "the pages were not found";
        combo = GetDlgItem(page, IDC_TARGET_COMBO);
        startButton = GetDlgItem(page, IDC_START);
        stopButton = GetDlgItem(page, IDC_STOP);
        ASSERT_TRUE(mt::WaitFor([&] { return mt::TrayIconPresent(mainWindow, 1); })) << "no tray icon";
    }

    void OpenTarget() {
        mt::Kill(target.process);
        const int kind = targetsOpened % 3;
        const std::string window =
            "title=soak target " + std::to_string(++targetsOpened) + ";" + kTargetKinds[kind] + kTargetPlace;
        target = mt::StartTestWindows({window});
        ASSERT_EQ(target.windows.size(), 1u);
        ASSERT_NE(target.windows[0], nullptr) << "the target window did not appear";
        mt::WatchdogAlsoEnds(target.process.handle);
    }

    HWND Target() const { return target.windows[0]; }

    bool Idle() const { return IsWindowEnabled(startButton) && !IsWindowEnabled(stopButton) && IsWindowEnabled(combo); }
    bool Running() const {
        return !IsWindowEnabled(startButton) && IsWindowEnabled(stopButton) && !IsWindowEnabled(combo);
    }

    // Sets an option through the tray menu's command, as its item does, and reads the settings
    // page's box, which shows the live option.
    void SetOption(int boxId, UINT command, bool on) {
        HWND box = GetDlgItem(settingsPage, boxId);
        auto checked = [&] {
            DWORD_PTR state = 0;
            return mt::SendWithin(box, BM_GETCHECK, 0, 0, &state) && state == BST_CHECKED;
        };
        if (checked() == on) return;
        PostMessageW(mainWindow, WM_COMMAND, command, 0);
        ASSERT_TRUE(mt::WaitFor([&] { return checked() == on; })) << "option " << command << " did not change";
    }

    void SetMix(const Mix& mix) {
        SetOption(IDC_OPT_MINIMIZE, IDM_TRAY_OPT_MINIMIZE, mix.minimize);
        SetOption(IDC_OPT_FOREGROUND, IDM_TRAY_OPT_FOREGROUND, mix.foreground);
        SetOption(IDC_OPT_BORDERLESS, IDM_TRAY_OPT_BORDERLESS, mix.borderless);
        SetOption(IDC_OPT_FULLSCREEN, IDM_TRAY_OPT_FULLSCREEN, mix.fullscreen);
    }

    // Start on the page: the list refilled as a drop-down does, the target chosen by its title.
    bool TryStart() {
        wchar_t title[64] = {};
        GetWindowTextW(Target(), title, 64);
        DWORD_PTR index = static_cast<DWORD_PTR>(CB_ERR);
        return mt::SendWithin(page, WM_COMMAND, MAKEWPARAM(IDC_TARGET_COMBO, CBN_DROPDOWN),
                              reinterpret_cast<LPARAM>(combo)) &&
               mt::SendWithin(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(title),
                              &index) &&
               static_cast<LRESULT>(index) != CB_ERR && mt::SendWithin(combo, CB_SETCURSEL, index, 0) &&
               mt::SendWithin(page, WM_COMMAND, MAKEWPARAM(IDC_START, BN_CLICKED),
                              reinterpret_cast<LPARAM>(startButton));
    }

    // The page shows Idle as soon as a stop begins, and a start that arrives while the stop still
    // waits for the worker does nothing; once that wait is over a start is taken.
    void Start() {
        ASSERT_TRUE(mt::WaitFor([&] { return TryStart() && Running(); })) << "the page did not start";
    }

    // The options show on the target, and a pass confines the cursor to its client area.
    void ExpectLocked(const Mix& mix, const Shape& before) {
        HWND t = Target();
        if (mix.minimize) {
            ASSERT_TRUE(mt::WaitFor([&] { return !IsWindowVisible(mainWindow); })) << "the main window did not hide: visible " << IsWindowVisible(mainWindow) << ", minimised "
                << IsIconic(mainWindow);
        }
        const LONG_PTR toggled = before.style ^ (mix.borderless ? WS_CAPTION | WS_SYSMENU | WS_THICKFRAME : 0);
        const LONG_PTR pinned = toggled & ~static_cast<LONG_PTR>(WS_THICKFRAME);
        ASSERT_TRUE(mt::WaitFor([&] { return GetWindowLongPtrW(t, GWL_STYLE) == pinned; }))
            << "running style " << std::hex << GetWindowLongPtrW(t, GWL_STYLE) << ", expected " << pinned;
        if (mix.fullscreen) {
            const RECT screen = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
            ASSERT_TRUE(mt::WaitFor([&] { return mt::SameRect(mt::WindowRect(t), screen); }))
                << "not over the screen: " << mt::RectText(mt::WindowRect(t));
        }
        if (mix.foreground) {
            ASSERT_TRUE(mt::WaitFor([&] { return GetForegroundWindow() == t; })) << "not brought to the front";
        } else {
            Front(t);
            if (HasFatalFailure()) return;
        }
        // A small confinement of our own first: only a pass can turn it into the client area (a
        // full-screen client area is also what the clip reads with no confinement at all).
        const POINT centre = mt::Center(mt::ClientOnScreen(t));
        SetCursorPos(centre.x, centre.y);
        const RECT probe = {centre.x - 5, centre.y - 5, centre.x + 5, centre.y + 5};
        ClipCursor(&probe);
        ASSERT_TRUE(mt::WaitFor([&] { return mt::SameRect(ClipNow(), mt::ClientOnScreen(t)); }))
            << "not confined: clip " << mt::RectText(ClipNow()) << ", client " << mt::RectText(mt::ClientOnScreen(t));
    }

    // The lock leaves the last confinement in force while another window is in front, so the
    // cursor is freed by hand before it has to reach the main window or the tray.
    // The cursor freed by hand, with another window in front, and the pointer moved to where it
    // has to click. A pass that began while the target was still in front may confine it once
    // more; and the system's confinement can read free while the display's pointer is still held
    // where the grab that carried it left it, so only a pointer that reaches the point is free.
    // Two bystanders come to the front first: under Wine the clicks that follow straight on a
    // full-screen window's leaving the front were often lost for seconds (one page Stop in 16,
    // and tray menus that did not open on a loaded machine).
    void FreeCursorTo(HWND front, POINT at) {
        Front(bystander.windows[1]);
        Front(bystander.windows[0]);
        if (front != bystander.windows[0]) Front(front);
        if (HasFatalFailure()) return;
        const std::vector<std::string> move = {"mousemove", std::to_string(at.x), std::to_string(at.y)};
        ASSERT_TRUE(mt::WaitFor(
            [&] {
                ClipCursor(nullptr);
                if (!mt::Stays(mt::CursorFree, 50) || !mt::Xdo(move)) return false;
                return mt::WaitFor([&] {
                    POINT now = {};
                    GetCursorPos(&now);
                    return now.x == at.x && now.y == at.y;
                }, 1000);
            },
            10000))
            << "the pointer does not reach " << at.x << "," << at.y << ": " << Scene();
    }

    void StopFromPage() {
        if (!IsWindowVisible(mainWindow) || IsIconic(mainWindow)) {
            PostMessageW(mainWindow, WM_COMMAND, IDM_TRAY_SHOW, 0);
            ASSERT_TRUE(mt::WaitFor([&] { return IsWindowVisible(mainWindow) && !IsIconic(mainWindow); }))
                << "the main window did not come back";
        }
        const POINT at = mt::Center(mt::WindowRect(stopButton));
        FreeCursorTo(mainWindow, at);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(mt::WaitFor([&] { return WindowFromPoint(at) == stopButton; })) << "something covers Stop";
        ASSERT_TRUE(mt::ClickUntil(at, [&] { return !IsWindowEnabled(stopButton); })) << "the click did not stop: aimed at " << at.x << "," << at.y << ", " << Scene();
    }

    int trayFrontsHandedToTarget = 0;  // tray clicks after which the target had the front

    void StopFromTray() {
        const POINT icon = mt::TrayIconSlot(0);
        FreeCursorTo(bystander.windows[0], icon);
        if (HasFatalFailure()) return;
        // A target over the whole screen covers the taskbar: raise it, as the taskbar of a
        // desktop shell stays above other windows.
        HWND taskbar = FindWindowW(L"Shell_TrayWnd", nullptr);
        ASSERT_NE(taskbar, nullptr) << "no taskbar";
        auto uncovered = [&] {
            return mt::WaitFor([&] {
                if (GetAncestor(WindowFromPoint(icon), GA_ROOT) == taskbar) return true;
                SetWindowPos(taskbar, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
                return false;
            });
        };
        ASSERT_TRUE(uncovered()) << "something covers the tray icon: " << WindowText(WindowFromPoint(icon)) << "; "
                                 << Scene();
        HWND popup = nullptr;
        auto opened = [&] {
            std::vector<HWND> popups = mt::MenuPopups(mureta.pid);
            popup = popups.empty() ? nullptr : popups.front();
            return popup != nullptr;
        };
        // A full-screen target placed anew is raised with it (the placement keeps no z-order), and
        // under load that may come between the taskbar's raise and the click: each click is aimed
        // at the icon uncovered. On a loaded machine the menu may come seconds after the click, so
        // a click is made again only once a window has come over the icon (the click may have met
        // that window instead).
        auto stillUncovered = [&] { return GetAncestor(WindowFromPoint(icon), GA_ROOT) == taskbar; };
        auto front = [&] {
            HWND window = GetForegroundWindow();
            return WindowText(window) + (window == Target() ? " (the target)" : "");
        };
        bool menu = false;
        std::string clicks;  // what each click met, for a failure's message
        const DWORD began = GetTickCount();
        while (!menu && GetTickCount() - began < 45000) {
            // Under Wine a right click on the icon while a full-screen target is locked often hands
            // the front to the target instead of opening the menu (up to 14 clicks in a row, seen
            // in the full-screen cycles; the program makes its hidden main window the foreground
            // one for the menu, which Windows does). The target's lock then holds the cursor, so
            // each click starts again from another program's window in front.
            if (GetForegroundWindow() == Target()) {
                ++trayFrontsHandedToTarget;
                FreeCursorTo(bystander.windows[0], icon);
                if (HasFatalFailure()) return;
            }
            ASSERT_TRUE(uncovered()) << "something covers the tray icon: " << WindowText(WindowFromPoint(icon)) << "; "
                                     << Scene();
            clicks += " [in front before: " + front();
            ASSERT_TRUE(mt::Click(icon, mt::kRightClick));
            mt::WaitFor([&] { return opened() || !stillUncovered(); }, 6000);
            menu = opened() || mt::WaitFor(opened, 300);
            clicks += ", after: " + front() + (stillUncovered() ? "" : ", icon covered by " + WindowText(WindowFromPoint(icon))) + "]";
        }
        ASSERT_TRUE(menu) << "no tray menu; clicks:" << clicks << "; " << Scene();
        // "停止" is the menu's first row: under the popup's 3-pixel edge, one menu row high
        // (measured in the program's own process, where the menu can be read).
        const RECT rect = mt::WindowRect(popup);
        const POINT stop = {(rect.left + rect.right) / 2, rect.top + 3 + GetSystemMetrics(SM_CYMENUSIZE) / 2};
        ASSERT_TRUE(mt::Click(stop));
        ASSERT_TRUE(mt::WaitFor([&] { return mt::MenuPopups(mureta.pid).empty(); })) << "the menu stayed open";
    }

    static std::string WindowText(HWND window) {
        wchar_t name[64] = {};
        GetClassNameW(window, name, 64);
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        return mt::Narrow(name) + " of " + std::to_string(pid);
    }
    std::string Scene() const {
        POINT cursor = {};
        GetCursorPos(&cursor);
        std::string text = "program " + std::to_string(mureta.pid) + ", foreground " + WindowText(GetForegroundWindow()) +
                           ", cursor " + std::to_string(cursor.x) + "," + std::to_string(cursor.y) + " over " +
                           WindowText(WindowFromPoint(cursor)) + ", clip " + mt::RectText(ClipNow()) + ", popups:";
        EnumWindows(
            [](HWND window, LPARAM param) {
                wchar_t name[16] = {};
                GetClassNameW(window, name, 16);
                if (lstrcmpW(name, L"#32768") == 0 && IsWindowVisible(window))
                    *reinterpret_cast<std::string*>(param) += " " + WindowText(window);
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&text));
        return text;
    }

    void Stop(StopWay way) {
        switch (way) {
        case StopWay::kPage:
            StopFromPage();
            break;
        case StopWay::kRelay:
            // What the tray's item sends; the main window relays the stop to the page.
            PostMessageW(mainWindow, WM_COMMAND, IDM_TRAY_STOP, 0);
            break;
        case StopWay::kTray:
            StopFromTray();
            break;
        case StopWay::kTargetCloses:
            PostMessageW(Target(), WM_CLOSE, 0, 0);
            ASSERT_TRUE(mt::WaitFor([&] { return !IsWindow(Target()); })) << "the target did not close";
            break;
        }
    }

    void RunCycle(int cycle) {
        const Plan plan = PlanFor(cycle);
        SCOPED_TRACE("cycle " + std::to_string(cycle) + ": " + Describe(plan));
        SetMix(plan.mix);
        if (HasFatalFailure()) return;
        const Shape before = ShapeOf(Target());
        Start();
        if (HasFatalFailure()) return;
        ExpectLocked(plan.mix, before);
        if (HasFatalFailure()) return;
        Stop(plan.stop);
        if (HasFatalFailure()) return;

        // The page may pass through an ending state on the way; the end steps run on the worker.
        ASSERT_TRUE(mt::WaitFor([&] { return Idle(); }, 10000)) << "the page did not return to Idle";
        ASSERT_TRUE(mt::WaitFor(mt::CursorFree)) << "the cursor is still confined to " << mt::RectText(ClipNow());
        if (plan.stop == StopWay::kTargetCloses) {
            OpenTarget();
            return;
        }
        Shape after = ShapeOf(Target());
        ASSERT_TRUE(mt::WaitFor([&] { return SameShape(after = ShapeOf(Target()), before); }))
            << "the target was not handed back as it was\n  before " << ShapeText(before) << "\n  after  "
            << ShapeText(after);
        ASSERT_TRUE(Idle() && mt::CursorFree()) << "the page or the cursor changed after the target was restored";
    }

    // The counts once they have stayed the same for half a second (a worker that has just ended
    // may still be on its way out), or the last reading after five seconds.
    Counts SettledCounts() {
        Counts last = CountsOf(mureta);
        DWORD stableSince = GetTickCount();
        const DWORD start = stableSince;
        while (GetTickCount() - stableSince < 500 && GetTickCount() - start < 5000) {
            mt::WaitFor([] { return false; }, 100);
            Counts now = CountsOf(mureta);
            if (!SameCounts(now, last)) stableSince = GetTickCount();
            last = now;
        }
        return last;
    }
};

TEST_F(Soak, LockCyclesHandTargetsBackAndLeakNothing) {
    const int cycles = CyclesWanted();
    // A cycle takes well under a second; a stuck one ends the test instead of the suite.
    Launch(60000 + static_cast<DWORD>(kWarmUpCycles + cycles) * 10000);
    if (HasFatalFailure()) return;

    int cycle = 0;
    for (; cycle < kWarmUpCycles; ++cycle) {
        RunCycle(cycle);
        if (HasFatalFailure()) return;
    }
    Figure figures[] = {
        {"handles", "GetProcessHandleCount", &Counts::handles, kHandleTolerance, 0, 0, 0},
        {"handles", "the system handle table", &Counts::tableHandles, kHandleTolerance, 0, 0, 0},
        {"threads", "a Toolhelp32 snapshot", &Counts::threads, kThreadTolerance, 0, 0, 0},
        {"USER objects", "GetGuiResources", &Counts::user, kGuiTolerance, 0, 0, 0},
        {"GDI objects", "GetGuiResources", &Counts::gdi, kGuiTolerance, 0, 0, 0},
    };
    const Counts first = SettledCounts();
    for (Figure& figure : figures) figure.start = figure.max = first.*figure.field;

    int stops[4] = {};
    const DWORD began = GetTickCount();
    for (; cycle < kWarmUpCycles + cycles; ++cycle) {
        RunCycle(cycle);
        if (HasFatalFailure()) return;
        ++stops[static_cast<int>(PlanFor(cycle).stop)];
        const Counts now = CountsOf(mureta);
        for (Figure& figure : figures) figure.max = std::max(figure.max, now.*figure.field);
    }
    const double seconds = (GetTickCount() - began) / 1000.0;
    const Counts last = SettledCounts();
    for (Figure& figure : figures) {
        figure.end = last.*figure.field;
        figure.max = std::max(figure.max, figure.end);
    }

    std::printf("soak: %d cycles after %d warm-up cycles in %.1f s (%.2f s a cycle); stops: page %d, relay %d, "
                "tray %d, target closing %d\n",
                cycles, kWarmUpCycles, seconds, seconds / cycles, stops[0], stops[1], stops[2], stops[3]);
    std::printf("  tray clicks after which the target had the front (clicked again): %d\n", trayFrontsHandedToTarget);
    std::printf("  %-13s %-24s %7s %7s %7s %8s\n", "Mureta.exe", "counted by", "start", "end", "max", "allowed");
    for (const Figure& figure : figures) {
        if (!figure.Reported()) {
            std::printf("  %-13s %-24s not reported (gives 0 here)\n", figure.name, figure.source);
            continue;
        }
        std::printf("  %-13s %-24s %7lu %7lu %7lu %7s%lu\n", figure.name, figure.source,
                    static_cast<unsigned long>(figure.start), static_cast<unsigned long>(figure.end),
                    static_cast<unsigned long>(figure.max), "+", static_cast<unsigned long>(figure.tolerance));
    }
    std::fflush(stdout);
    for (const Figure& figure : figures) {
        if (figure.Reported()) {
            EXPECT_LE(figure.end, figure.start + figure.tolerance) << figure.name << " (" << figure.source << ") grew";
        }
    }
}

// Minimising an already minimised window sends it no size message, so the main window, hidden
// by the first run, would come back as a minimised window at the second.
TEST_F(Soak, MinimizeKeepsAnAlreadyHiddenMainWindowHidden) {
    Launch(60000);
    if (HasFatalFailure()) return;
    SetMix(Mix{true, false, false, false});
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        Start();
        if (HasFatalFailure()) return;
        EXPECT_TRUE(mt::WaitFor([&] { return !IsWindowVisible(mainWindow); }) &&
                    mt::Stays([&] { return !IsWindowVisible(mainWindow); }, 300))
            << "the main window shows: minimised " << IsIconic(mainWindow);
        PostMessageW(mainWindow, WM_COMMAND, IDM_TRAY_STOP, 0);
        ASSERT_TRUE(mt::WaitFor([&] { return Idle(); })) << "the stop did not return the page to Idle";
    }
}

}  // namespace
