// Measures what a running lock costs under Wine; scripts/bench-lock.sh runs the modes in order.
//   lockbench inproc SECONDS RELEASES [SERVER_PID XVFB_PID [WAY]]
//       the program's own LockWorker on a thread of this process against a window of another
//       process, beside a bare Sleep(1) thread: passes and CPU of both, then RELEASES releases;
//       WAY is how the worker waits between passes: sleep (default), period or timer
//   lockbench open         settings file with minimize off, target window, Mureta.exe
//   lockbench lock         starts Mureta's lock on the target through its page
//   lockbench release N    N releases by this process, each timed until the lock is back
//   lockbench move N       N moves and resizes of the target by this process, each timed until
//                          the lock confines to its new client area
//   lockbench check        whether the target is in front and confined
//   lockbench events       whether window events come to this process ("come" / "do not come")
//   lockbench way          how a lock's pass would wait here (PassWaitHere)
//   lockbench calls SERVER_PID XVFB_PID   what each call of a pass costs
// Figures go to standard output; a failed step prints "error: ..." and exits with 1.
#include <windows.h>
#include <process.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "lock/lockcontrol.h"
#include "lock/winevents.h"
#include "res/resource.h"
#include "figures.h"
#include "support/testing.h"

namespace {

using bench::Fail;
using bench::Now;
using bench::Percentile;

const char kTargetTitle[] = "MuretaBench";
// WS_EX_WINDOWEDGE, so that the program's window list offers it.
const char kTargetSpec[] = "title=MuretaBench;x=240;y=160;w=640;h=480;ex=0x100";

void SpinUntil(double when) {
    while (Now() < when) {
    }
}

double FileTimeSeconds(const FILETIME& time) {
    ULARGE_INTEGER value;
    value.LowPart = time.dwLowDateTime;
    value.HighPart = time.dwHighDateTime;
    return static_cast<double>(value.QuadPart) / 1e7;
}

// User plus kernel time of a thread, in seconds.
double ThreadCpu(HANDLE thread) {
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(thread, &created, &exited, &kernel, &user)) return -1;
    return FileTimeSeconds(kernel) + FileTimeSeconds(user);
}

// The first number of a small file (through Wine's Z: drive); false when unreadable.
bool ReadNumber(const char* path, unsigned long long* value) {
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    char text[256] = {};
    DWORD got = 0;
    const BOOL read = ReadFile(file, text, sizeof text - 1, &got, nullptr);
    CloseHandle(file);
    if (!read || got == 0) return false;
    *value = std::strtoull(text, nullptr, 10);
    return true;
}

// CPU time of all threads of a Linux process in seconds, from the scheduler's own count in
// nanoseconds (/proc/<pid>/task/*/schedstat): its 10 ms ticks cannot tell a few ms/s over a
// second. -1 when unreadable.
double LinuxCpu(unsigned long pid) {
    if (!pid) return -1;
    char pattern[64];
    std::snprintf(pattern, sizeof pattern, "Z:\\proc\\%lu\\task\\*", pid);
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA(pattern, &found);
    if (find == INVALID_HANDLE_VALUE) return -1;
    unsigned long long total = 0;
    bool any = false;
    do {
        if (found.cFileName[0] == '.') continue;
        char path[96];
        std::snprintf(path, sizeof path, "Z:\\proc\\%lu\\task\\%s\\schedstat", pid, found.cFileName);
        unsigned long long ns = 0;
        if (ReadNumber(path, &ns)) {
            total += ns;
            any = true;
        }
    } while (FindNextFileA(find, &found));
    FindClose(find);
    return any ? static_cast<double>(total) / 1e9 : -1;
}

bool ConfinedTo(HWND target) {
    RECT clip;
    RECT client = mt::ClientOnScreen(target);
    return GetClipCursor(&clip) && EqualRect(&clip, &client);
}

bool InFrontAndConfined(HWND target) { return GetForegroundWindow() == target && ConfinedTo(target); }

// The lock confines only while its target is in front and the cursor is inside (or no button held).
bool PutInFront(HWND target) {
    RECT client = mt::ClientOnScreen(target);
    return mt::WaitFor(
        [&] {
            if (GetForegroundWindow() != target) SetForegroundWindow(target);
            SetCursorPos((client.left + client.right) / 2, (client.top + client.bottom) / 2);
            return GetForegroundWindow() == target;
        },
        5000);
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

const char* Met(bool met) { return met ? "met" : "NOT MET"; }

// The lock's CPU beside the bare loop's: where window events come the pass need not look at the
// target between them, so it is held to less.
double CpuGoal(bool events) { return events ? 1.3 : 2.5; }

// A verdict on the 95th percentile of latencies, judged only on enough of them and only when
// none was lost.
const char* Verdict(const std::vector<double>& latencies, int lost, double goalMs) {
    if (latencies.size() < 100) return "not judged, fewer than 100";
    return Met(lost == 0 && Percentile(latencies, 0.95) * 1e3 <= goalMs);
}

// Spins until the cursor is confined to rect; the seconds from start, or -1 after 0.5 s.
// released says whether another confinement was seen on the way.
double UntilConfinedTo(const RECT& rect, double start, bool* released) {
    for (;;) {
        RECT clip;
        GetClipCursor(&clip);
        double now = Now();
        if (EqualRect(&clip, &rect)) return now - start;
        *released = true;
        if (now - start > 0.5) return -1;
        SpinUntil(now + 50e-6);
    }
}

// ---- releases -------------------------------------------------------------------------------

// Releases the confinement like another program would and times how long until the lock has
// it back. Each release waits for the confinement to be in force and then a random 20-50 ms,
// so no release overlaps the recovery from the one before, and the releases fall at all
// phases of the worker's 1 ms cycle.
int Release(int count) {
    HWND target = FindWindowA(nullptr, kTargetTitle);
    if (!target) return Fail("no target window");
    std::vector<double> latencies, callTimes;
    int timeouts = 0, notConfined = 0, seenReleased = 0;
    unsigned seed = 12345;
    for (int i = 0; i < count; ++i) {
        if (!mt::WaitFor([&] { return InFrontAndConfined(target); }, 1000)) {
            ++notConfined;
            continue;
        }
        seed = seed * 1103515245u + 12345u;
        Sleep(20 + (seed >> 16) % 31);
        RECT client = mt::ClientOnScreen(target);
        double start = Now();
        ClipCursor(nullptr);
        double called = Now();
        callTimes.push_back(called - start);
        bool released = false;
        double latency = UntilConfinedTo(client, start, &released);
        if (latency < 0) ++timeouts;
        else latencies.push_back(latency);
        if (released) ++seenReleased;
    }
    double p95 = Percentile(latencies, 0.95) * 1e3;
    int over = static_cast<int>(std::count_if(latencies.begin(), latencies.end(), [](double l) { return l > 2e-3; }));
    std::printf("  releases: %d timed, %d over 2 ms (%d not back within 500 ms, %d skipped: target not in front or not confined)\n",
                static_cast<int>(latencies.size()), over, timeouts, notConfined);
    const char* verdict = Verdict(latencies, timeouts + notConfined, 2.0);
    std::printf("  ClipCursor(NULL) -> confinement back: median %.2f, p95 %.2f, p99 %.2f, max %.2f ms   [goal p95 <= 2 ms: %s]\n",
                Median(latencies) * 1e3, p95, Percentile(latencies, 0.99) * 1e3, Percentile(latencies, 1.0) * 1e3,
                verdict);
    std::printf("  (the release call itself took median %.2f ms; released state seen in %d of %d)\n",
                Median(callTimes) * 1e3, seenReleased, static_cast<int>(callTimes.size()));
    std::fflush(stdout);
    return 0;
}

// Moves and resizes the target like another program would and times how long from the move's
// return until the lock confines to the new client area. The steps go round: right, down, left
// and up while smaller, larger again, so the window ends where it began; between moves as
// between releases, the confinement in force and then a random 20-50 ms.
int Move(int count) {
    HWND target = FindWindowA(nullptr, kTargetTitle);
    if (!target) return Fail("no target window");
    struct Step {
        int dx, dy, dw, dh;
    };
    const Step steps[] = {{40, 0, 0, 0}, {0, 30, 0, 0}, {-40, -30, -60, -40}, {0, 0, 60, 40}};
    std::vector<double> latencies;
    int timeouts = 0, notConfined = 0, failed = 0;
    unsigned seed = 54321;
    for (int i = 0; i < count; ++i) {
        if (!mt::WaitFor([&] { return InFrontAndConfined(target); }, 1000)) {
            ++notConfined;
            continue;
        }
        seed = seed * 1103515245u + 12345u;
        Sleep(20 + (seed >> 16) % 31);
        const Step& step = steps[i % 4];
        RECT at;
        GetWindowRect(target, &at);
        if (!SetWindowPos(target, nullptr, at.left + step.dx, at.top + step.dy, at.right - at.left + step.dw,
                          at.bottom - at.top + step.dh, SWP_NOZORDER | SWP_NOACTIVATE)) {
            ++failed;
            continue;
        }
        double start = Now();
        RECT client = mt::ClientOnScreen(target);
        bool released = false;
        double latency = UntilConfinedTo(client, start, &released);
        if (latency < 0) ++timeouts;
        else latencies.push_back(latency);
    }
    int over = static_cast<int>(std::count_if(latencies.begin(), latencies.end(), [](double l) { return l > 10e-3; }));
    std::printf("  moves: %d timed, %d over 10 ms (%d not confined to the new area within 500 ms, %d skipped: target\n"
                "  not in front or not confined, %d refused by SetWindowPos)\n",
                static_cast<int>(latencies.size()), over, timeouts, notConfined, failed);
    std::printf("  SetWindowPos returned -> new client area confined: median %.2f, p95 %.2f, p99 %.2f, max %.2f ms"
                "   [goal p95 <= 10 ms: %s]\n",
                Median(latencies) * 1e3, Percentile(latencies, 0.95) * 1e3, Percentile(latencies, 0.99) * 1e3,
                Percentile(latencies, 1.0) * 1e3, Verdict(latencies, timeouts + notConfined + failed, 10.0));
    std::fflush(stdout);
    return 0;
}

// Runs "lockbench MODE N" as a process of its own, writing to this one's output.
bool SpawnBench(const wchar_t* mode, int count) {
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring commandLine = L"\"" + std::wstring(exe) + L"\" " + mode + L" " + std::to_wstring(count);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION info = {};
    std::fflush(stdout);
    if (!CreateProcessW(exe, &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info)) return false;
    WaitForSingleObject(info.hProcess, INFINITE);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return true;
}

// ---- the worker in this process -------------------------------------------------------------

std::atomic<int32_t> bareRunning;
std::atomic<uint32_t> barePasses;

// The worker's loop with nothing in its pass.
unsigned __stdcall BareLoop(void*) {
    while (bareRunning.load() != 0) {
        barePasses.fetch_add(1, std::memory_order_relaxed);
        Sleep(1);
    }
    return 0;
}

// Runs the program's LockWorker on a thread of this process against a window of another
// process, beside a bare Sleep(1) thread, for the given time.
int InProcess(double seconds, int releases, unsigned long serverPid, unsigned long xvfbPid, PassWait wait) {
    // Wine reads thread times from Linux; check that they are real before quoting them.
    double spinCpu = ThreadCpu(GetCurrentThread());
    SpinUntil(Now() + 0.3);
    spinCpu = ThreadCpu(GetCurrentThread()) - spinCpu;

    mt::TestWindows windows = mt::StartTestWindows({kTargetSpec});
    HWND target = windows.windows.empty() ? nullptr : windows.windows[0];
    if (!target) return Fail("target window did not open");
    if (!PutInFront(target)) return Fail("target window not brought to the front");

    // What the server and the display use with nothing of ours running, to tell the lock's share.
    double idle0 = Now(), serverIdle = LinuxCpu(serverPid), xvfbIdle = LinuxCpu(xvfbPid);
    Sleep(1000);
    double idleTime = Now() - idle0;
    serverIdle = (LinuxCpu(serverPid) - serverIdle) / idleTime;
    xvfbIdle = (LinuxCpu(xvfbPid) - xvfbIdle) / idleTime;

    SettingsRecord settings = {};
    RunningFlag running(1);
    LockRequest request = {};
    request.settings = &settings;
    request.running = &running;
    request.target.window = target;
    std::wcscpy(request.target.title, L"MuretaBench");
    // Asked on this thread before the worker starts, as the program's page asks it.
    const bool events = WindowEventsCome();
    request.windowEvents = events ? TRUE : FALSE;
    request.passWait = wait;
    std::atomic<uint32_t>& passes = lockPasses;

    bareRunning.store(1);
    HANDLE bare = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, BareLoop, nullptr, 0, nullptr));
    HANDLE worker = reinterpret_cast<HANDLE>(
        _beginthreadex(nullptr, 0, LockWorker, &request, 0, nullptr));
    if (!bare || !worker) return Fail("threads not started");
    if (!mt::WaitFor([&] { return InFrontAndConfined(target); }, 5000)) return Fail("the worker did not confine");
    Sleep(300);  // past the threads' start

    double t0 = Now();
    uint32_t lock0 = passes.load(), bare0 = barePasses.load();
    double lockCpu0 = ThreadCpu(worker), bareCpu0 = ThreadCpu(bare);
    double server0 = LinuxCpu(serverPid), xvfb0 = LinuxCpu(xvfbPid);
    int samples = 0, good = 0;
    while (Now() - t0 < seconds) {
        Sleep(100);
        ++samples;
        if (InFrontAndConfined(target)) ++good;
    }
    double elapsed = Now() - t0;
    double lockRate = (passes.load() - lock0) / elapsed, bareRate = (barePasses.load() - bare0) / elapsed;
    double lockCpu = (ThreadCpu(worker) - lockCpu0) / elapsed, bareCpu = (ThreadCpu(bare) - bareCpu0) / elapsed;
    double server = (LinuxCpu(serverPid) - server0) / elapsed, xvfb = (LinuxCpu(xvfbPid) - xvfb0) / elapsed;

    std::printf("In-process: the program's LockWorker on a thread of the bench host, target in another process,\n"
                "a bare Sleep(1) thread beside it; %.1f s; per-thread CPU from GetThreadTimes\n"
                "(check: a 300 ms busy loop read as %.0f ms; resolution 10 ms; the wineserver's and Xvfb's from\n"
                "/proc/<pid>/task/*/schedstat); the worker's path: %s; it waits with %s\n",
                elapsed, spinCpu * 1e3, events ? "window events" : "polling (no window events)", PassWaitName(wait));
    std::printf("  target in front and confined at %d of %d samples\n", good, samples);
    std::printf("  %-16s %9s %12s\n", "", "passes/s", "CPU ms/s");
    std::printf("  %-16s %9.0f %12.1f\n", "lock worker", lockRate, lockCpu * 1e3);
    std::printf("  %-16s %9.0f %12.1f\n", "bare Sleep(1)", bareRate, bareCpu * 1e3);
    std::printf("  ratio lock/bare  %8.2f %12.2f   [goal passes >= 0.90: %s]\n", lockRate / bareRate, lockCpu / bareCpu,
                Met(lockRate >= 0.9 * bareRate));
    if (server0 >= 0 && xvfb0 >= 0) {
        std::printf("  outside the process meanwhile: wineserver %.1f ms/s, Xvfb %.1f ms/s (before the threads: %.1f, %.1f)\n",
                    server * 1e3, xvfb * 1e3, serverIdle * 1e3, xvfbIdle * 1e3);
        // The server works on the worker's behalf (a bare Sleep(1) asks nothing of it): its rise
        // over its idle counts to the lock.
        const double rise = std::max(0.0, server - serverIdle), whole = lockCpu + rise;
        const double goal = CpuGoal(events);
        std::printf("  worker + wineserver's rise %.1f + %.1f = %.1f ms/s (server %.0f %%), / bare %.2f"
                    "   [goal CPU <= %.1f %s: %s]\n",
                    lockCpu * 1e3, rise * 1e3, whole * 1e3, whole > 0 ? rise / whole * 100 : 0.0, whole / bareCpu, goal,
                    events ? "with events" : "without events", Met(bareCpu > 0 && whole <= goal * bareCpu));
    }
    if (releases > 0) {
        std::printf("  releases by another process against this loop:\n");
        if (!SpawnBench(L"release", releases)) std::printf("error: release process not started\n");
        std::printf("  moves of the target by another process against this loop:\n");
        if (!SpawnBench(L"move", releases)) std::printf("error: move process not started\n");
    }

    running.store(0);
    WaitForSingleObject(worker, 5000);
    bareRunning.store(0);
    WaitForSingleObject(bare, 5000);
    CloseHandle(worker);
    CloseHandle(bare);
    mt::Kill(windows.process);
    std::fflush(stdout);
    return 0;
}

// ---- the real program -----------------------------------------------------------------------

int Open() {
    // minimize off, so the program's window stays and its page can be driven; no update check.
    SettingsRecord record = {};
    std::memcpy(record.magic, "TORVA", 6);
    record.version = 6;
    std::vector<uint8_t> bytes(reinterpret_cast<uint8_t*>(&record), reinterpret_cast<uint8_t*>(&record) + sizeof record);
    if (!mt::WriteBytes(mt::SettingsFile(), bytes)) return Fail("settings file not written");
    // The target first: the page fills its list when it is created.
    mt::TestWindows windows = mt::StartTestWindows({kTargetSpec});
    if (windows.windows.empty() || !windows.windows[0]) return Fail("target window did not open");
    mt::Process mureta = mt::Spawn(mt::MuretaExe(), L"");
    if (!mureta.handle) return Fail("Mureta.exe not started");
    if (!mt::WaitTopWindow(mureta.pid, L"Mureta")) return Fail("no Mureta main window");
    // Both processes outlive this one.
    CloseHandle(windows.process.handle);
    CloseHandle(mureta.handle);
    return 0;
}

int Lock() {
    HWND target = FindWindowA(nullptr, kTargetTitle);
    HWND main = FindWindowW(L"Mureta", nullptr);
    if (!target || !main) return Fail("target or Mureta window missing");
    HWND combo = mt::DescendantById(main, IDC_TARGET_COMBO);
    HWND start = mt::DescendantById(main, IDC_START);
    if (!combo || !start) return Fail("target page controls not found");
    LRESULT index = SendMessageA(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(kTargetTitle));
    if (index == CB_ERR) return Fail("target not in Mureta's list");
    SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    SendMessageW(start, BM_CLICK, 0, 0);
    if (!PutInFront(target)) return Fail("target window not brought to the front");
    if (!mt::WaitFor([&] { return InFrontAndConfined(target); }, 5000)) return Fail("Mureta's lock did not confine");
    return 0;
}

// ---- cost of each call ----------------------------------------------------------------------

struct CallCost {
    double wallUs, cpuUs, serverUs, xvfbUs;
};

// CPU per second that the server and the display use by themselves, taken off each call's share.
double serverIdleRate, xvfbIdleRate;

// Runs the call for about a second; costs per call.
CallCost Time(const std::function<void()>& call, unsigned long serverPid, unsigned long xvfbPid) {
    HANDLE self = GetCurrentThread();
    double cpu0 = ThreadCpu(self), server0 = LinuxCpu(serverPid), xvfb0 = LinuxCpu(xvfbPid);
    double t0 = Now();
    long n = 0;
    do {
        for (int i = 0; i < 50; ++i) call();
        n += 50;
    } while (Now() - t0 < 1.0);
    double wall = Now() - t0;
    CallCost cost;
    cost.wallUs = wall / n * 1e6;
    cost.cpuUs = (ThreadCpu(self) - cpu0) / n * 1e6;
    cost.serverUs = (LinuxCpu(serverPid) - server0 - serverIdleRate * wall) / n * 1e6;
    cost.xvfbUs = (LinuxCpu(xvfbPid) - xvfb0 - xvfbIdleRate * wall) / n * 1e6;
    return cost;
}

int Calls(unsigned long serverPid, unsigned long xvfbPid) {
    mt::TestWindows windows = mt::StartTestWindows({kTargetSpec});
    HWND t = windows.windows.empty() ? nullptr : windows.windows[0];
    if (!t) return Fail("target window did not open");
    if (!PutInFront(t)) return Fail("target window not brought to the front");
    RECT client = mt::ClientOnScreen(t);
    RECT inner = client;
    InflateRect(&inner, -10, -10);
    ClipCursor(&client);

    volatile LONG_PTR sink = 0;
    HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr, kHighResolutionTimerFlag, TIMER_MODIFY_STATE | SYNCHRONIZE);
    if (!timer) return Fail("no high-resolution timer");
    struct Row {
        const char* name;
        std::function<void()> call;
    };
    const Row rows[] = {
        {"GetForegroundWindow", [&] { sink = reinterpret_cast<LONG_PTR>(GetForegroundWindow()); }},
        {"GetClientRect(T)", [&] { RECT r; GetClientRect(t, &r); sink = r.right; }},
        {"ClientToScreen(T) (one point)", [&] { POINT p = {0, 0}; ClientToScreen(t, &p); sink = p.x; }},
        {"GetWindow(T, GW_HWNDFIRST)", [&] { sink = reinterpret_cast<LONG_PTR>(GetWindow(t, GW_HWNDFIRST)); }},
        {"GetWindowLongPtrW(T, GWL_STYLE)", [&] { sink = GetWindowLongPtrW(t, GWL_STYLE); }},
        {"GetClipCursor", [&] { RECT r; GetClipCursor(&r); sink = r.left; }},
        {"GetCursorPos", [&] { POINT p; GetCursorPos(&p); sink = p.x; }},
        {"GetAsyncKeyState(VK_LBUTTON)", [&] { sink = GetAsyncKeyState(VK_LBUTTON); }},
        {"ClipCursor(rect in force)", [&] { ClipCursor(&client); }},
        {"ClipCursor(a new rect)", [&] {
             static bool flip;
             flip = !flip;
             ClipCursor(flip ? &inner : &client);
         }},
        {"Sleep(1)", [&] { Sleep(1); }},
        {"high-resolution timer 1 ms + queue wait", [&] {
             LARGE_INTEGER due;
             due.QuadPart = -10000;
             SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE);
             MsgWaitForMultipleObjectsEx(1, &timer, 20, QS_SENDMESSAGE, MWMO_INPUTAVAILABLE);
         }},
        {"-- alternatives --", nullptr},
        {"MapWindowPoints(T, NULL, 3 points)", [&] { POINT p[3] = {}; MapWindowPoints(t, nullptr, p, 3); sink = p[0].x; }},
        {"IsWindow(T)", [&] { sink = IsWindow(t); }},
        {"GetWindowInfo(T)", [&] { WINDOWINFO info = {}; info.cbSize = sizeof info; GetWindowInfo(t, &info); sink = info.rcClient.left; }},
    };
    ClipCursor(&client);
    double idle0 = Now(), server0 = LinuxCpu(serverPid), xvfb0 = LinuxCpu(xvfbPid);
    Sleep(2000);
    double idleTime = Now() - idle0;
    serverIdleRate = (LinuxCpu(serverPid) - server0) / idleTime;
    xvfbIdleRate = (LinuxCpu(xvfbPid) - xvfb0) / idleTime;
    std::printf("Cost of each call, target in another process, in front, confined; each call repeated for 1 s\n"
                "on the bench host's thread (wineserver and Xvfb: their idle %.1f and %.1f ms/s taken off):\n",
                serverIdleRate * 1e3, xvfbIdleRate * 1e3);
    std::printf("  %-36s %9s %9s %12s %9s\n", "call", "wall us", "CPU us", "wineserver", "Xvfb us");
    for (const Row& row : rows) {
        if (!row.call) {
            std::printf("  %s\n", row.name);
            continue;
        }
        CallCost cost = Time(row.call, serverPid, xvfbPid);
        ClipCursor(&client);
        std::printf("  %-36s %9.1f %9.1f %12.1f %9.1f\n", row.name, cost.wallUs, cost.cpuUs, cost.serverUs, cost.xvfbUs);
        std::fflush(stdout);
    }
    ClipCursor(nullptr);
    CloseHandle(timer);
    mt::Kill(windows.process);
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    auto arg = [&](int i, double fallback) { return argc > i ? std::atof(argv[i]) : fallback; };
    auto pid = [&](int i) { return argc > i ? std::strtoul(argv[i], nullptr, 10) : 0ul; };
    if (mode == "inproc") {
        const std::string way = argc > 6 ? argv[6] : "sleep";
        const PassWait wait = way == "timer"    ? PassWait::HighResolutionTimer
                              : way == "period" ? PassWait::TimerPeriod
                                                : PassWait::Sleep;
        return InProcess(arg(2, 10), static_cast<int>(arg(3, 200)), pid(4), pid(5), wait);
    }
    if (mode == "way") {
        std::printf("%s\n", PassWaitName(PassWaitHere()));
        return 0;
    }
    if (mode == "check") {
        HWND target = FindWindowA(nullptr, kTargetTitle);
        bool ok = target && InFrontAndConfined(target);
        std::printf("%s\n", ok ? "confined" : "not confined");
        return ok ? 0 : 1;
    }
    if (mode == "open") return Open();
    if (mode == "lock") return Lock();
    if (mode == "release") return Release(static_cast<int>(arg(2, 200)));
    if (mode == "move") return Move(static_cast<int>(arg(2, 200)));
    if (mode == "events") {
        std::printf("%s\n", WindowEventsCome() ? "come" : "do not come");
        return 0;
    }
    if (mode == "calls") return Calls(pid(2), pid(3));
    std::printf("usage: lockbench inproc|open|lock|release|move|check|events|way|calls ...\n");
    return 2;
}
