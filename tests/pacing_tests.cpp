// What a lock asks of the system to keep its pace, and that it gives it all back: seen through
// the imports of the program's code in this process (the main window and its page are real, the
// target a window of another process), for each way of waiting forced; and what the real
// Mureta.exe picks, from its debug output.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "app/instance.h"
#include "lock/lockcontrol.h"
#include "lock/winevents.h"
#include "res/resource.h"
#include "settings/settings.h"
#include "support/mainwindowtest.h"
#include "support/testing.h"

namespace {

// ---- what the program's code asks, through its imports ----

struct Asked {
    CRITICAL_SECTION lock;
    // Held since the process started: never forgotten between tests, so that whatever a lock
    // kept after its end shows in the next test too.
    std::vector<HANDLE> openTimers;  // high-resolution timers made and not closed yet
    int periodsHeld;                 // timeBeginPeriod(1) less timeEndPeriod(1)
    // Asked in this test.
    int timersMade;
    int periodsBegun;   // timeBeginPeriod(1)
    int otherPeriods;   // any other period asked
    std::vector<PROCESS_POWER_THROTTLING_STATE> throttling;  // each SetProcessInformation(ProcessPowerThrottling)
    std::vector<BOOL> throttlingAnswers;                      // what the system answered each
    bool earlierRead;
    PROCESS_POWER_THROTTLING_STATE earlier;  // what GetProcessInformation answered
    bool takeThrottling;                     // answer TRUE whatever the system says
    // What the system is made to look like.
    bool hideWine;         // no wine_get_version in ntdll, as on Windows
    bool refuseHighResolution;  // the high-resolution flag refused, as before Windows 10 1803
};

Asked asked;

struct Held {
    explicit Held(CRITICAL_SECTION* section) : section(section) { EnterCriticalSection(section); }
    ~Held() { LeaveCriticalSection(section); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    CRITICAL_SECTION* section;
};

decltype(&CreateWaitableTimerExW) realCreateTimer;
decltype(&CloseHandle) realCloseHandle;
decltype(&GetProcAddress) realGetProcAddress;
typedef UINT(WINAPI* PeriodCall)(UINT);
typedef BOOL(WINAPI* InformationCall)(HANDLE, PROCESS_INFORMATION_CLASS, LPVOID, DWORD);
PeriodCall realBeginPeriod, realEndPeriod;
InformationCall realSetInformation, realGetInformation;

HANDLE WINAPI NotingCreateTimer(LPSECURITY_ATTRIBUTES attributes, LPCWSTR name, DWORD flags, DWORD access) {
    if ((flags & kHighResolutionTimerFlag) && asked.refuseHighResolution) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HANDLE timer = realCreateTimer(attributes, name, flags, access);
    if (timer && (flags & kHighResolutionTimerFlag)) {
        Held held(&asked.lock);
        asked.openTimers.push_back(timer);
        ++asked.timersMade;
    }
    return timer;
}

BOOL WINAPI NotingCloseHandle(HANDLE handle) {
    {
        Held held(&asked.lock);
        asked.openTimers.erase(std::remove(asked.openTimers.begin(), asked.openTimers.end(), handle),
                               asked.openTimers.end());
    }
    return realCloseHandle(handle);
}

UINT WINAPI NotingBeginPeriod(UINT period) {
    {
        Held held(&asked.lock);
        if (period == 1) {
            ++asked.periodsBegun;
            ++asked.periodsHeld;
        } else {
            ++asked.otherPeriods;
        }
    }
    return realBeginPeriod(period);
}

UINT WINAPI NotingEndPeriod(UINT period) {
    {
        Held held(&asked.lock);
        if (period == 1) --asked.periodsHeld;
        else ++asked.otherPeriods;
    }
    return realEndPeriod(period);
}

BOOL WINAPI NotingSetInformation(HANDLE process, PROCESS_INFORMATION_CLASS kind, LPVOID information, DWORD size) {
    const BOOL answer = realSetInformation(process, kind, information, size);
    if (kind != ProcessPowerThrottling || size != sizeof(PROCESS_POWER_THROTTLING_STATE)) return answer;
    Held held(&asked.lock);
    asked.throttling.push_back(*static_cast<PROCESS_POWER_THROTTLING_STATE*>(information));
    asked.throttlingAnswers.push_back(answer);
    return asked.takeThrottling ? TRUE : answer;
}

BOOL WINAPI NotingGetInformation(HANDLE process, PROCESS_INFORMATION_CLASS kind, LPVOID information, DWORD size) {
    const BOOL answer = realGetInformation(process, kind, information, size);
    if (kind == ProcessPowerThrottling && answer && size == sizeof(PROCESS_POWER_THROTTLING_STATE)) {
        Held held(&asked.lock);
        asked.earlierRead = true;
        asked.earlier = *static_cast<PROCESS_POWER_THROTTLING_STATE*>(information);
    }
    return answer;
}

// The calls that the program looks up by name (the library loaded only when needed, a call that
// Wine 8 lacks) come through GetProcAddress.
FARPROC WINAPI NotingGetProcAddress(HMODULE module, LPCSTR name) {
    FARPROC found = realGetProcAddress(module, name);
    if (!found || (reinterpret_cast<uintptr_t>(name) >> 16) == 0) return found;
    if (asked.hideWine && std::strcmp(name, "wine_get_version") == 0) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    struct Replacement {
        const char* name;
        void** real;
        void* noting;
    };
    const Replacement replacements[] = {
        {"timeBeginPeriod", reinterpret_cast<void**>(&realBeginPeriod), reinterpret_cast<void*>(NotingBeginPeriod)},
        {"timeEndPeriod", reinterpret_cast<void**>(&realEndPeriod), reinterpret_cast<void*>(NotingEndPeriod)},
        {"SetProcessInformation", reinterpret_cast<void**>(&realSetInformation),
         reinterpret_cast<void*>(NotingSetInformation)},
        {"GetProcessInformation", reinterpret_cast<void**>(&realGetInformation),
         reinterpret_cast<void*>(NotingGetInformation)},
    };
    for (const Replacement& r : replacements) {
        if (std::strcmp(name, r.name) != 0) continue;
        *r.real = reinterpret_cast<void*>(found);
        return reinterpret_cast<FARPROC>(r.noting);
    }
    return found;
}

bool hooked;

void Hook() {
    if (hooked) return;
    InitializeCriticalSection(&asked.lock);
    ASSERT_TRUE(mt::ReplaceImport("kernel32.dll", "CreateWaitableTimerExW", reinterpret_cast<void*>(NotingCreateTimer),
                                  reinterpret_cast<void**>(&realCreateTimer)));
    ASSERT_TRUE(mt::ReplaceImport("kernel32.dll", "CloseHandle", reinterpret_cast<void*>(NotingCloseHandle),
                                  reinterpret_cast<void**>(&realCloseHandle)));
    ASSERT_TRUE(mt::ReplaceImport("kernel32.dll", "GetProcAddress", reinterpret_cast<void*>(NotingGetProcAddress),
                                  reinterpret_cast<void**>(&realGetProcAddress)));
    hooked = true;
}

void Forget(bool takeThrottling) {
    Held held(&asked.lock);
    asked.timersMade = asked.periodsBegun = asked.otherPeriods = 0;
    asked.throttling.clear();
    asked.throttlingAnswers.clear();
    asked.earlierRead = false;
    asked.takeThrottling = takeThrottling;
}

// What is held now, and what has been asked so far.
struct Holding {
    size_t timers;
    int timersMade;
    int periods;
    int periodsBegun;
    int otherPeriods;
    std::vector<PROCESS_POWER_THROTTLING_STATE> throttling;
    std::vector<BOOL> answers;
    PROCESS_POWER_THROTTLING_STATE earlier;
};

Holding Now() {
    Held held(&asked.lock);
    PROCESS_POWER_THROTTLING_STATE earlier = {PROCESS_POWER_THROTTLING_CURRENT_VERSION, 0, 0};
    if (asked.earlierRead) earlier = asked.earlier;
    return {asked.openTimers.size(), asked.timersMade, asked.periodsHeld, asked.periodsBegun, asked.otherPeriods, asked.throttling, asked.throttlingAnswers, earlier};
}

constexpr ULONG kBoth = PROCESS_POWER_THROTTLING_EXECUTION_SPEED | PROCESS_POWER_THROTTLING_IGNORE_TIMER_RESOLUTION;

bool OptsOut(const PROCESS_POWER_THROTTLING_STATE& state) {
    return (state.ControlMask & kBoth) == kBoth && (state.StateMask & kBoth) == 0;
}

bool Same(const PROCESS_POWER_THROTTLING_STATE& a, const PROCESS_POWER_THROTTLING_STATE& b) {
    return a.Version == b.Version && a.ControlMask == b.ControlMask && a.StateMask == b.StateMask;
}

std::string Text(const Holding& h) {
    std::string text = "timers open " + std::to_string(h.timers) + " (made " + std::to_string(h.timersMade) +
                       "), 1 ms periods held " + std::to_string(h.periods) + " (begun " +
                       std::to_string(h.periodsBegun) + "), other periods " + std::to_string(h.otherPeriods) +
                       ", throttling asked";
    for (const PROCESS_POWER_THROTTLING_STATE& s : h.throttling)
        text += " {control " + std::to_string(s.ControlMask) + ", state " + std::to_string(s.StateMask) + "}";
    return text;
}

// ---- the page in this process, with the way of waiting forced ----

PassWait forcedWait;
PassWait ForcedWait() { return forcedWait; }
LockWake forcedWake;
LockWake ForcedWake() { return forcedWake; }

enum class Ending { Stop, TargetClosing, HandOff, Exit };

struct PaceCase {
    const char* name;
    PassWait wait;
    Ending ending;
    // A lock that sleeps until told holds no finer timer, only the opt-out from throttling.
    LockWake wake = LockWake::Passes;
};
void PrintTo(const PaceCase& c, std::ostream* os) { *os << c.name; }

const PaceCase kPaceCases[] = {
    {"TimerStop", PassWait::HighResolutionTimer, Ending::Stop},
    {"TimerTargetClosing", PassWait::HighResolutionTimer, Ending::TargetClosing},
    {"TimerHandOff", PassWait::HighResolutionTimer, Ending::HandOff},
    {"TimerExit", PassWait::HighResolutionTimer, Ending::Exit},
    {"PeriodStop", PassWait::TimerPeriod, Ending::Stop},
    {"PeriodTargetClosing", PassWait::TimerPeriod, Ending::TargetClosing},
    {"PeriodHandOff", PassWait::TimerPeriod, Ending::HandOff},
    {"PeriodExit", PassWait::TimerPeriod, Ending::Exit},
    {"SleepStop", PassWait::Sleep, Ending::Stop},
    {"SleepTargetClosing", PassWait::Sleep, Ending::TargetClosing},
    {"SleepExit", PassWait::Sleep, Ending::Exit},
    {"QuietTimerStop", PassWait::HighResolutionTimer, Ending::Stop, LockWake::WhenTold},
    {"QuietTimerTargetClosing", PassWait::HighResolutionTimer, Ending::TargetClosing, LockWake::WhenTold},
    {"QuietTimerExit", PassWait::HighResolutionTimer, Ending::Exit, LockWake::WhenTold},
    {"QuietSleepStop", PassWait::Sleep, Ending::Stop, LockWake::WhenTold},
};

class PaceTest : public mt::MainWindowTest {
public:
    void SetUp() override {
        Hook();
        if (HasFatalFailure()) return;
        original = threadOps.passWait;
        threadOps.passWait = ForcedWait;
        // The pace is that of the passes; a lock that sleeps until told has cases of its own.
        originalWake = threadOps.lockWake;
        forcedWake = LockWake::Passes;
        threadOps.lockWake = ForcedWake;
        CreateApp({"title=pace target;x=80;y=80;w=400;h=300"});
        if (HasFatalFailure()) return;
        target = targets.windows[0];
        UseOptions(0, 0, 0, 0);
        ShowApp();
        page = lockRequest.targetPage;
        ASSERT_NE(page, nullptr);
    }

    void TearDown() override {
        MainWindowTest::TearDown();
        if (original) threadOps.passWait = original;
        if (originalWake) threadOps.lockWake = originalWake;
    }

    void StartLock() {
        const int index = IndexOf(target);
        ASSERT_GE(index, 0) << "the target is not in the page's list";
        HWND combo = GetDlgItem(page, IDC_TARGET_COMBO);
        ASSERT_EQ(SendMessageW(combo, CB_SETCURSEL, index, 0), index);
        const uint32_t since = lockPasses.load();
        SendMessageW(page, WM_COMMAND, MAKEWPARAM(IDC_START, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(page, IDC_START)));
        ASSERT_NE(targetPageState.workerThread, nullptr) << "no lock started";
        // A lock that sleeps until told looks once when it starts, and then only when told.
        ASSERT_TRUE(mt::WaitFor([&] { return lockPasses.load() - since >= (forcedWake == LockWake::WhenTold ? 1u : 5u); }))
            << "the worker made no passes";
    }

    void End(Ending ending) {
        switch (ending) {
        case Ending::Stop: SendMessageW(page, WM_COMMAND, IDC_STOP, 0); break;
        case Ending::TargetClosing:
            PostMessageW(target, WM_CLOSE, 0, 0);
            // The worker posts the stop to the page, which this thread's messages carry out.
            break;
        case Ending::HandOff: {
            // Another start's "--stop", handed over as a second start hands it; applied once
            // WM_COPYDATA has returned.
            const std::wstring line = L"Mureta.exe --stop";
            COPYDATASTRUCT data = {};
            data.dwData = kHandOffData;
            data.cbData = static_cast<DWORD>((line.size() + 1) * sizeof(wchar_t));
            data.lpData = const_cast<wchar_t*>(line.c_str());
            ASSERT_EQ(SendMessageW(mainWindow, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)), TRUE)
                << "the hand-off was refused";
            break;
        }
        case Ending::Exit:
            DestroyWindow(mainWindow);
            mainWindow = nullptr;
            break;
        }
        ASSERT_TRUE(mt::WaitFor([] { return targetPageState.workerThread == nullptr; })) << "the lock did not end";
    }

    PassWait (*original)() = nullptr;
    LockWake (*originalWake)() = nullptr;
    HWND target = nullptr;
    HWND page = nullptr;
};

class LockPace : public PaceTest, public ::testing::WithParamInterface<PaceCase> {};

TEST_P(LockPace, AsksWhenALockStartsAndGivesEverythingBackWhenItEnds) {
    const PaceCase& c = GetParam();
    forcedWait = c.wait;
    forcedWake = c.wake;
    // The system's answer is taken for a yes, so that the giving back is seen too (Wine 8 refuses).
    Forget(true);
    // Held since this process started, earlier tests' locks included.
    const Holding idle = Now();
    EXPECT_EQ(idle.timers, 0u) << "held with no lock running: " << Text(idle);
    EXPECT_EQ(idle.periods, 0) << "held with no lock running: " << Text(idle);

    StartLock();
    if (HasFatalFailure()) return;
    const Holding during = Now();
    const bool windows = c.wait != PassWait::Sleep;
    const bool passes = c.wake == LockWake::Passes;
    EXPECT_EQ(lockQuiet.sleeping.load(), passes ? 0 : 1);
    EXPECT_EQ(during.timers, passes && c.wait == PassWait::HighResolutionTimer ? 1u : 0u) << Text(during);
    EXPECT_EQ(during.periods, passes && c.wait == PassWait::TimerPeriod ? 1 : 0) << Text(during);
    EXPECT_EQ(during.otherPeriods, 0) << Text(during);
    ASSERT_EQ(during.throttling.size(), windows ? 1u : 0u) << Text(during);
    if (windows) {
        EXPECT_TRUE(OptsOut(during.throttling[0])) << Text(during);
    }

    End(c.ending);
    if (HasFatalFailure()) return;
    const Holding after = Now();
    EXPECT_EQ(after.timers, 0u) << "a timer left open: " << Text(after);
    EXPECT_EQ(after.periods, 0) << "a timeBeginPeriod without its timeEndPeriod: " << Text(after);
    EXPECT_EQ(after.otherPeriods, 0) << Text(after);
    ASSERT_EQ(after.throttling.size(), windows ? 2u : 0u) << Text(after);
    if (windows) {
        EXPECT_TRUE(Same(after.throttling[1], after.earlier)) << "the earlier state not put back: " << Text(after);
    }
    EXPECT_TRUE(mt::CursorFree());

    // Nothing held while no lock runs.
    EXPECT_TRUE(mt::Stays([] { const Holding h = Now(); return h.timers == 0 && h.periods == 0; }, 200)) << Text(Now());
}

INSTANTIATE_TEST_SUITE_P(Ways, LockPace, ::testing::ValuesIn(kPaceCases),
                         [](const ::testing::TestParamInfo<PaceCase>& info) { return std::string(info.param.name); });

// Where the system refuses the opt-out (Wine 8: ERROR_INVALID_FUNCTION), the refusal changes
// nothing: the lock runs and confines, and nothing is put back at its end.
class LockPaceRefused : public PaceTest, public ::testing::WithParamInterface<PassWait> {};

TEST_P(LockPaceRefused, ThrottlingRefusedChangesNothing) {
    forcedWait = GetParam();
    Forget(false);
    StartLock();
    if (HasFatalFailure()) return;
    BringToFront(target);
    EXPECT_TRUE(mt::WaitFor([&] {
        RECT clip = {};
        GetClipCursor(&clip);
        return mt::SameRect(clip, mt::ClientOnScreen(target));
    })) << "the lock does not confine";
    const Holding during = Now();
    ASSERT_EQ(during.throttling.size(), 1u) << Text(during);
    const bool taken = during.answers[0] != FALSE;
    End(Ending::Stop);
    if (HasFatalFailure()) return;
    const Holding after = Now();
    EXPECT_EQ(after.throttling.size(), taken ? 2u : 1u) << "the system answered " << taken << ": " << Text(after);
    EXPECT_EQ(after.timers, 0u) << Text(after);
    EXPECT_EQ(after.periods, 0) << Text(after);
}

INSTANTIATE_TEST_SUITE_P(Ways, LockPaceRefused, ::testing::Values(PassWait::HighResolutionTimer, PassWait::TimerPeriod),
                         [](const ::testing::TestParamInfo<PassWait>& info) {
                             return std::string(info.param == PassWait::HighResolutionTimer ? "Timer" : "Period");
                         });

// Where the high-resolution timer cannot be made, a lock forced to wait on it holds the 1 ms
// period instead, and gives it back at its end: else its passes would sleep whole ticks.
class LockPaceNoTimer : public PaceTest {
public:
    void TearDown() override {
        PaceTest::TearDown();
        Held held(&asked.lock);
        asked.refuseHighResolution = false;
    }
};

TEST_F(LockPaceNoTimer, TheTimerWayFallsBackToTheOneMillisecondPeriod) {
    forcedWait = PassWait::HighResolutionTimer;
    Forget(true);
    {
        Held held(&asked.lock);
        asked.refuseHighResolution = true;
    }
    StartLock();
    if (HasFatalFailure()) return;
    const Holding during = Now();
    EXPECT_EQ(during.timers, 0u) << Text(during);
    EXPECT_EQ(during.periods, 1) << "no 1 ms period held in the timer's place: " << Text(during);
    EXPECT_EQ(during.otherPeriods, 0) << Text(during);
    End(Ending::Stop);
    if (HasFatalFailure()) return;
    const Holding after = Now();
    EXPECT_EQ(after.periodsBegun, 1) << Text(after);
    EXPECT_EQ(after.periods, 0) << "a timeBeginPeriod without its timeEndPeriod: " << Text(after);
    EXPECT_TRUE(mt::CursorFree());
}

// ---- the way decided for the system ----

// Under Wine Sleep(1) keeps the pace by itself (the real program's case below). Elsewhere the
// high-resolution timer, or the 1 ms period where the system refuses that timer's flag: shown
// here with the Wine check hidden (its lookup answers as Windows' ntdll would) and the flag refused
// as systems before Windows 10 1803 refuse it.
struct ChoiceCase {
    const char* name;
    bool refuseTimer;
    PassWait expected;
};
void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }

class PassWaitDecision : public ::testing::TestWithParam<ChoiceCase> {
public:
    void SetUp() override {
        Hook();
        if (HasFatalFailure()) return;
        Forget(false);
        Held held(&asked.lock);
        asked.hideWine = true;
        asked.refuseHighResolution = GetParam().refuseTimer;
    }
    void TearDown() override {
        Held held(&asked.lock);
        asked.hideWine = false;
        asked.refuseHighResolution = false;
    }
};

TEST_P(PassWaitDecision, OutsideWineTheTimerWhereItCanBeMadeElseThePeriod) {
    const PassWait way = DecidePassWait();
    EXPECT_EQ(way, GetParam().expected) << PassWaitName(way) << ", not " << PassWaitName(GetParam().expected);
    // The trial timer is not kept.
    EXPECT_EQ(Now().timers, 0u) << Text(Now());
}

INSTANTIATE_TEST_SUITE_P(Systems, PassWaitDecision,
                         ::testing::Values(ChoiceCase{"TimerMade", false, PassWait::HighResolutionTimer},
                                           ChoiceCase{"TimerRefused", true, PassWait::TimerPeriod}),
                         [](const ::testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

// ---- the real program ----

// Another process's OutputDebugString, read as a debugger's log window reads it when no debugger
// is attached: the system writes each string into the shared "DBWIN_BUFFER" (the writer's process
// id, then the text) once "DBWIN_BUFFER_READY" is set, and sets "DBWIN_DATA_READY".
class DebugOutput {
public:
    bool Start() {
        InitializeCriticalSection(&lock);
        mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, L"DBWIN_BUFFER");
        bufferReady = CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_BUFFER_READY");
        dataReady = CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_DATA_READY");
        view = mapping ? MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 4096) : nullptr;
        if (!view || !bufferReady || !dataReady) return false;
        thread = CreateThread(nullptr, 0, Read, this, 0, nullptr);
        return thread != nullptr;
    }

    ~DebugOutput() {
        stop.store(true);
        if (thread) {
            WaitForSingleObject(thread, 5000);
            CloseHandle(thread);
        }
        if (view) UnmapViewOfFile(view);
        for (HANDLE h : {mapping, bufferReady, dataReady})
            if (h) CloseHandle(h);
        DeleteCriticalSection(&lock);
    }

    // The strings of that process so far.
    std::vector<std::string> Of(DWORD pid) {
        Held held(&lock);
        std::vector<std::string> of;
        for (const auto& line : lines)
            if (line.first == pid) of.push_back(line.second);
        return of;
    }

private:
    static DWORD WINAPI Read(void* argument) {
        DebugOutput* self = static_cast<DebugOutput*>(argument);
        while (!self->stop.load()) {
            SetEvent(self->bufferReady);
            if (WaitForSingleObject(self->dataReady, 50) != WAIT_OBJECT_0) continue;
            DWORD pid = 0;
            std::memcpy(&pid, self->view, sizeof pid);
            const char* text = static_cast<const char*>(self->view) + sizeof pid;
            Held held(&self->lock);
            self->lines.emplace_back(pid, std::string(text, strnlen(text, 4096 - sizeof pid)));
        }
        return 0;
    }

    CRITICAL_SECTION lock;
    HANDLE mapping = nullptr;
    HANDLE bufferReady = nullptr;
    HANDLE dataReady = nullptr;
    void* view = nullptr;
    HANDLE thread = nullptr;
    std::atomic<bool> stop{false};
    std::vector<std::pair<DWORD, std::string>> lines;
};

bool Has(const std::vector<std::string>& lines, const char* text) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line;
    return text.empty() ? "(nothing)" : text;
}

// Under Wine the real program waits with Sleep(1), which asks for none of the above (the Sleep
// cases of LockPace); on Windows it would take the timer.
TEST(ProgramPace, TheRealProgramWaitsTheWayOfItsSystem) {
    DebugOutput output;
    ASSERT_TRUE(output.Start());
    mt::TestWindows windows = mt::StartTestWindows({"title=pace target;x=80;y=80;w=400;h=300"});
    ASSERT_EQ(windows.windows.size(), 1u);
    HWND target = windows.windows[0];
    SettingsRecord record = {};
    std::memcpy(record.magic, "TORVA", 6);
    record.version = 6;
    ASSERT_TRUE(mt::WriteBytes(mt::SettingsFile(), std::vector<uint8_t>(reinterpret_cast<uint8_t*>(&record),
                                                                        reinterpret_cast<uint8_t*>(&record) + 32)));
    mt::Process mureta;
    std::string failure;
    HWND main = mt::StartMureta(&mureta, &failure);
    ASSERT_NE(main, nullptr) << failure;
    HWND combo = mt::DescendantById(main, IDC_TARGET_COMBO);
    HWND start = mt::DescendantById(main, IDC_START);
    HWND page = GetParent(start);
    wchar_t title[64] = {};
    GetWindowTextW(target, title, 64);
    DWORD_PTR index = CB_ERR;
    mt::SendWithin(page, WM_COMMAND, MAKEWPARAM(IDC_TARGET_COMBO, CBN_DROPDOWN), reinterpret_cast<LPARAM>(combo));
    mt::SendWithin(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(title), &index);
    ASSERT_NE(static_cast<LRESULT>(index), CB_ERR) << "target not listed";
    mt::SendWithin(combo, CB_SETCURSEL, index, 0);
    mt::SendWithin(page, WM_COMMAND, MAKEWPARAM(IDC_START, BN_CLICKED), reinterpret_cast<LPARAM>(start));

    const bool wine = mt::WineVersion() != "not Wine";
    const char* expected = wine ? "the lock's pass waits with Sleep(1)\n" : "the lock's pass waits on a high-resolution timer";
    EXPECT_TRUE(mt::WaitFor([&] { return Has(output.Of(mureta.pid), expected); }))
        << "said: " << Joined(output.Of(mureta.pid));
    if (wine) {
        EXPECT_FALSE(Has(output.Of(mureta.pid), "timer")) << "said: " << Joined(output.Of(mureta.pid));
    }
    mt::SendWithin(page, WM_COMMAND, IDC_STOP, 0);
    PostMessageW(main, WM_CLOSE, 0, 0);
    EXPECT_EQ(mt::WaitExit(mureta, 10000), 0u);
    mt::Kill(mureta);
    mt::Kill(windows.process);
}

}  // namespace
