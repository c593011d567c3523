// Measures what a running lock costs under Wine; scripts/bench-lock.sh runs the modes in order.
//   lockbench inproc SECONDS RELEASES [SERVER_PID XVFB_PID [WAY]]
//       the program's own LockWorker on a thread of this process against a window of another
//       process, beside a bare Sleep(1) thread: passes and CPU of both, then RELEASES releases;
//       WAY is how the worker waits between passes: sleep (default), period or timer; or quiet:
//       asleep until told (LockWake::WhenTold), its passes, should it make them, with Sleep(1)
//   lockbench wakes SECONDS SERVER_PID XVFB_PID
//       today's pass and the quiet way side by side, no lock as the yardstick: wakes of the
//       worker's Linux thread and CPU with the mouse still and moving (tests/bench/xmoves.py,
//       its path in MURETA_BENCH_MOVER) at 100, 500 and 2,000 moves a second
//   lockbench escapes N [LABEL [PROGRAM quiet|passes]]   both ways against N drops of the
//                          confinement, each with the cursor put outside at once, alone and among
//                          moves every 2 ms; LABEL says how Wine grabs the X pointer. With PROGRAM:
//                          against Mureta's lock on the target instead, which picked the way given
//   lockbench escape N alone|stream   the drops themselves, from a process of their own
//   lockbench open         settings file with minimize off, target window, Mureta.exe
//   lockbench front        the target to the front, the cursor in its middle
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

// A small file, whole (a /proc file through Wine's Z: drive); empty when unreadable.
std::string ReadSmallFile(const char* path) {
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::string();
    std::string text;
    char chunk[1024];
    DWORD got = 0;
    while (text.size() < 16384 && ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) text.append(chunk, got);
    CloseHandle(file);
    return text;
}

// The first number of a small file; false when unreadable.
bool ReadNumber(const char* path, unsigned long long* value) {
    const std::string text = ReadSmallFile(path);
    if (text.empty()) return false;
    *value = std::strtoull(text.c_str(), nullptr, 10);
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

// ---- Linux threads --------------------------------------------------------------------------

// Wine opens files in the wineserver, so Z:\proc\self is the server's: this process and its worker
// are found by the names Wine gives the kernel for a thread's description (SetThreadDescription
// writes the thread's comm). Looked up by name, as the MinGW headers may not declare it.
typedef HRESULT(WINAPI* SetDescriptionCall)(HANDLE, PCWSTR);

SetDescriptionCall FindSetDescription() {
    const FARPROC found = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription");
    return reinterpret_cast<SetDescriptionCall>(reinterpret_cast<void (*)()>(found));
}

const char kWorkerName[] = "lockworker";

bool Numeric(const char* name) { return name[0] && std::strspn(name, "0123456789") == std::strlen(name); }

// The Linux thread of the process whose comm is name (with its newline), 0 when none.
unsigned long TaskNamed(unsigned long pid, const std::string& name) {
    char pattern[64];
    std::snprintf(pattern, sizeof pattern, "Z:\\proc\\%lu\\task\\*", pid);
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA(pattern, &found);
    if (find == INVALID_HANDLE_VALUE) return 0;
    unsigned long tid = 0;
    do {
        if (!Numeric(found.cFileName)) continue;
        char path[96];
        std::snprintf(path, sizeof path, "Z:\\proc\\%lu\\task\\%s\\comm", pid, found.cFileName);
        if (ReadSmallFile(path) == name + "\n") tid = std::strtoul(found.cFileName, nullptr, 10);
    } while (!tid && FindNextFileA(find, &found));
    FindClose(find);
    return tid;
}

// This process's Linux pid: its main thread is named uniquely for a moment and the process that
// shows the name is this one (looked for among the bench's own processes where the main thread
// is not the one the kernel names the process by). 0 when not found.
unsigned long OwnLinuxPid() {
    static unsigned long pid;
    if (pid) return pid;
    const SetDescriptionCall describe = FindSetDescription();
    if (!describe) return 0;
    char name[16];
    std::snprintf(name, sizeof name, "lb%08lx",
                  static_cast<unsigned long>((GetCurrentProcessId() * 2654435761u) ^ GetTickCount()));
    wchar_t wide[16];
    std::swprintf(wide, 16, L"%hs", name);
    if (FAILED(describe(GetCurrentThread(), wide))) return 0;
    const std::string wanted = std::string(name) + "\n";
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA("Z:\\proc\\*", &found);
    if (find != INVALID_HANDLE_VALUE) {
        std::vector<unsigned long> ours;
        do {
            if (!Numeric(found.cFileName)) continue;
            char path[64];
            std::snprintf(path, sizeof path, "Z:\\proc\\%s\\comm", found.cFileName);
            const std::string comm = ReadSmallFile(path);
            const unsigned long candidate = std::strtoul(found.cFileName, nullptr, 10);
            if (comm == wanted) pid = candidate;
            else if (comm.compare(0, 9, "lockbench") == 0) ours.push_back(candidate);
        } while (!pid && FindNextFileA(find, &found));
        FindClose(find);
        for (size_t i = 0; !pid && i < ours.size(); ++i)
            if (TaskNamed(ours[i], name)) pid = ours[i];
    }
    describe(GetCurrentThread(), L"lockbench.exe");
    return pid;
}

// A figure of a Linux thread's status ("voluntary_ctxt_switches"); -1 when unreadable.
double TaskStatus(unsigned long pid, unsigned long tid, const char* field) {
    char path[96];
    std::snprintf(path, sizeof path, "Z:\\proc\\%lu\\task\\%lu\\status", pid, tid);
    const std::string text = "\n" + ReadSmallFile(path);
    const std::string key = std::string("\n") + field + ":";
    const size_t at = text.find(key);
    return at == std::string::npos ? -1 : std::strtod(text.c_str() + at + key.size(), nullptr);
}

// CPU of one Linux thread in seconds, from the scheduler's count; -1 when unreadable.
double TaskCpu(unsigned long pid, unsigned long tid) {
    char path[96];
    std::snprintf(path, sizeof path, "Z:\\proc\\%lu\\task\\%lu\\schedstat", pid, tid);
    unsigned long long ns = 0;
    return ReadNumber(path, &ns) ? static_cast<double>(ns) / 1e9 : -1;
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

// Runs "lockbench ARGUMENTS" as a process of its own, writing to this one's output, or, given
// captured, to a pipe whose whole text ends up there.
bool SpawnBench(const std::wstring& arguments, std::string* captured = nullptr) {
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring commandLine = L"\"" + std::wstring(exe) + L"\" " + arguments;
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (captured) {
        SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
        if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return false;
        SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    }
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = captured ? writeEnd : GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION info = {};
    std::fflush(stdout);
    const BOOL started = CreateProcessW(exe, &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info);
    if (writeEnd) CloseHandle(writeEnd);
    if (!started) {
        if (readEnd) CloseHandle(readEnd);
        return false;
    }
    if (captured) {
        // Read to the end while it runs: a full pipe would hold it up.
        char chunk[512];
        DWORD got = 0;
        while (ReadFile(readEnd, chunk, sizeof chunk, &got, nullptr) && got > 0) captured->append(chunk, got);
        CloseHandle(readEnd);
    }
    WaitForSingleObject(info.hProcess, INFINITE);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return true;
}

bool SpawnBench(const wchar_t* mode, int count) { return SpawnBench(std::wstring(mode) + L" " + std::to_wstring(count)); }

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

// The program's LockWorker on a thread of this process, as the page would start it (options all
// off), with the way given.
struct BenchLock {
    SettingsRecord settings;
    RunningFlag running;
    LockRequest request;
    HANDLE stop;
    HANDLE thread;
    unsigned long tid;  // its Linux thread; 0 when not found
};

void RequestLock(BenchLock* lock, HWND target, LockWake wake, PassWait wait, bool events) {
    lock->running.store(1);
    LockRequest& request = lock->request;
    request.settings = &lock->settings;
    request.running = &lock->running;
    request.target.window = target;
    std::wcscpy(request.target.title, L"MuretaBench");
    request.windowEvents = events ? TRUE : FALSE;
    request.passWait = wait;
    request.wake = wake;
    // The join's event, set at the stop: it also wakes a worker asleep until told, which would
    // otherwise end only at its next look by itself.
    lock->stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    request.joining = lock->stop;
}

// Starts the worker, names its thread so that its Linux thread can be found, and waits until it
// confines the cursor.
bool StartBenchLock(BenchLock* lock, HWND target, LockWake wake, bool events) {
    RequestLock(lock, target, wake, PassWait::Sleep, events);
    lock->thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, LockWorker, &lock->request, 0, nullptr));
    if (!lock->thread) return false;
    const bool confined = mt::WaitFor([&] { return InFrontAndConfined(target); }, 5000);
    // Named once it runs: Wine knows a thread's Linux id only from then.
    const SetDescriptionCall describe = FindSetDescription();
    const unsigned long pid = OwnLinuxPid();
    if (describe && pid)
        mt::WaitFor([&] {
            describe(lock->thread, L"lockworker");
            lock->tid = TaskNamed(pid, kWorkerName);
            return lock->tid != 0;
        }, 1000);
    return confined;
}

void StopBenchLock(BenchLock* lock) {
    lock->running.store(0);
    if (lock->stop) SetEvent(lock->stop);
    if (lock->thread) {
        WaitForSingleObject(lock->thread, 5000);
        CloseHandle(lock->thread);
    }
    if (lock->stop) CloseHandle(lock->stop);
    lock->thread = nullptr;
    lock->stop = nullptr;
}

const char* WakeLabel(LockWake wake) { return wake == LockWake::WhenTold ? "quiet (when told)" : "passes (Sleep(1))"; }

// ---- real mouse moves -----------------------------------------------------------------------

// The X pointer moved at a steady rate by tests/bench/xmoves.py (its path in MURETA_BENCH_MOVER),
// a process of the host system; it and this one meet through files in /tmp.
struct Mover {
    std::string base;  // the files' Linux path without their endings
    double rate;       // moves a second it made, once stopped
    int stalls;        // times it fell more than 10 ms behind
};

std::string OnDriveZ(const std::string& linuxPath) {
    std::string path = "Z:" + linuxPath;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

bool Exists(const std::string& linuxPath) { return GetFileAttributesA(OnDriveZ(linuxPath).c_str()) != INVALID_FILE_ATTRIBUTES; }

void RemoveMoverFiles(const Mover& mover) {
    for (const char* end : {".ready", ".stop", ".report"}) DeleteFileA(OnDriveZ(mover.base + end).c_str());
}

bool StartMover(Mover* mover, int rate) {
    const char* script = std::getenv("MURETA_BENCH_MOVER");
    if (!script || !*script) return false;
    static unsigned serial;
    char base[96];
    std::snprintf(base, sizeof base, "/tmp/lockbench-moves.%lu.%08lx.%u", static_cast<unsigned long>(GetCurrentProcessId()),
                  static_cast<unsigned long>(GetTickCount()), ++serial);
    *mover = Mover{base, 0, 0};
    RemoveMoverFiles(*mover);
    if (!mt::StartHost({"python3", script, std::to_string(rate), "--ready", mover->base + ".ready", "--stop",
                        mover->base + ".stop", "--report", mover->base + ".report"}))
        return false;
    return mt::WaitFor([&] { return Exists(mover->base + ".ready"); }, 10000);
}

bool StopMover(Mover* mover) {
    HANDLE stop = CreateFileA(OnDriveZ(mover->base + ".stop").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (stop != INVALID_HANDLE_VALUE) CloseHandle(stop);
    const std::string report = OnDriveZ(mover->base + ".report");
    const bool ended = mt::WaitFor([&] { return !ReadSmallFile(report.c_str()).empty(); }, 5000);
    double moves = 0, seconds = 0;
    if (ended && std::sscanf(ReadSmallFile(report.c_str()).c_str(), "%lf %lf %d", &moves, &seconds, &mover->stalls) == 3 &&
        seconds > 0)
        mover->rate = moves / seconds;
    RemoveMoverFiles(*mover);
    return mover->rate > 0;
}

// Runs the program's LockWorker on a thread of this process against a window of another
// process, beside a bare Sleep(1) thread, for the given time.
int InProcess(double seconds, int releases, unsigned long serverPid, unsigned long xvfbPid, PassWait wait, LockWake wake) {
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

    // Asked on this thread before the worker starts, as the program's page asks it.
    const bool events = WindowEventsCome();
    BenchLock lock = {};
    RequestLock(&lock, target, wake, wait, events);
    std::atomic<uint32_t>& passes = lockPasses;

    bareRunning.store(1);
    HANDLE bare = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, BareLoop, nullptr, 0, nullptr));
    HANDLE worker = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, LockWorker, &lock.request, 0, nullptr));
    lock.thread = worker;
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
                "/proc/<pid>/task/*/schedstat); the worker's path: %s; %s%s\n",
                elapsed, spinCpu * 1e3, events ? "window events" : "polling (no window events)",
                wake == LockWake::WhenTold ? "woken when told; a pass, should it make them, waits with "
                                           : "it waits with ",
                PassWaitName(wait));
    if (wake == LockWake::WhenTold)
        std::printf("  asleep until told (lockQuiet.sleeping): %s\n", lockQuiet.sleeping.load() ? "yes" : "no, it makes passes");
    std::printf("  target in front and confined at %d of %d samples\n", good, samples);
    std::printf("  %-16s %9s %12s\n", "", "passes/s", "CPU ms/s");
    std::printf("  %-16s %9.0f %12.1f\n", "lock worker", lockRate, lockCpu * 1e3);
    std::printf("  %-16s %9.0f %12.1f\n", "bare Sleep(1)", bareRate, bareCpu * 1e3);
    std::printf("  ratio lock/bare  %8.2f %12.2f   [goal passes >= 0.90: %s]\n", lockRate / bareRate, lockCpu / bareCpu,
                wake == LockWake::WhenTold ? "n/a, it sleeps until told" : Met(lockRate >= 0.9 * bareRate));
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

    StopBenchLock(&lock);
    bareRunning.store(0);
    WaitForSingleObject(bare, 5000);
    CloseHandle(bare);
    mt::Kill(windows.process);
    std::fflush(stdout);
    return 0;
}

// ---- still and moving -----------------------------------------------------------------------

const int kMoveRates[] = {0, 100, 500, 2000};
constexpr int kRateCount = 4;

// One measuring window; -1 marks what could not be read.
struct WindowFigures {
    double wakes;       // voluntary context switches of the worker's Linux thread, a second
    double told;        // lockQuiet.wakes a second
    double byInput;     // lockQuiet.inputWakes a second
    double moves;       // lockQuiet.moves a second (raw input records taken)
    double worker;      // the worker's CPU, ms/s
    double server;      // the wineserver's, ms/s
    double xvfb;        // Xvfb's, ms/s
    bool asleep;        // lockQuiet.sleeping at the end
};

double PerSecond(double before, double after, double elapsed, double scale) {
    return before < 0 || after < 0 ? -1 : (after - before) / elapsed * scale;
}

// This thread sleeps throughout, so that all the server does meanwhile is for the lock, the
// desktop and the mouse. The server's count is read innermost, to leave the other reads out.
WindowFigures MeasureWindow(double seconds, unsigned long pid, unsigned long tid, unsigned long serverPid,
                            unsigned long xvfbPid) {
    const double switches0 = tid ? TaskStatus(pid, tid, "voluntary_ctxt_switches") : -1;
    const double worker0 = tid ? TaskCpu(pid, tid) : -1;
    const double told0 = lockQuiet.wakes.load(), input0 = lockQuiet.inputWakes.load(), moves0 = lockQuiet.moves.load();
    const double xvfb0 = LinuxCpu(xvfbPid), server0 = LinuxCpu(serverPid);
    const double t0 = Now();
    Sleep(static_cast<DWORD>(seconds * 1000));
    const double elapsed = Now() - t0;
    const double server1 = LinuxCpu(serverPid), xvfb1 = LinuxCpu(xvfbPid);
    WindowFigures figures;
    figures.told = (lockQuiet.wakes.load() - told0) / elapsed;
    figures.byInput = (lockQuiet.inputWakes.load() - input0) / elapsed;
    figures.moves = (lockQuiet.moves.load() - moves0) / elapsed;
    figures.worker = PerSecond(worker0, tid ? TaskCpu(pid, tid) : -1, elapsed, 1e3);
    figures.wakes = PerSecond(switches0, tid ? TaskStatus(pid, tid, "voluntary_ctxt_switches") : -1, elapsed, 1);
    figures.server = PerSecond(server0, server1, elapsed, 1e3);
    figures.xvfb = PerSecond(xvfb0, xvfb1, elapsed, 1e3);
    figures.asleep = lockQuiet.sleeping.load() != 0;
    return figures;
}

const char* RateName(int rate) {
    switch (rate) {
    case 0: return "still";
    case 100: return "100 moves/s";
    case 500: return "500 moves/s";
    default: return "2,000 moves/s";
    }
}

// A figure, or "n/a" where it could not be read.
std::string Figure(double value, const char* format) {
    if (value < 0) return "n/a";
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// A rise over the yardstick, with its sign: under Wine 8 a lock whose thread never handles its
// queue keeps the moves from Wine's input, and the server then does less than with no lock.
std::string Rise(double value, double yardstick, const char* format) {
    if (value < 0 || yardstick < 0) return "n/a";
    char text[32];
    std::snprintf(text, sizeof text, format, value - yardstick);
    return text;
}

// The lock's CPU: its worker's and the wineserver's rise over the same mouse without a lock (a
// fall counted as none).
double LockCost(const WindowFigures& lock, const WindowFigures& none) {
    return lock.worker < 0 || lock.server < 0 || none.server < 0 ? -1 : lock.worker + std::max(0.0, lock.server - none.server);
}

// Today's pass and the quiet way one after the other against the same target, with no lock as
// the yardstick, the mouse still and then moving at each rate: wakes and CPU side by side.
int Wakes(double seconds, unsigned long serverPid, unsigned long xvfbPid) {
    const unsigned long pid = OwnLinuxPid();
    mt::TestWindows windows = mt::StartTestWindows({kTargetSpec});
    HWND target = windows.windows.empty() ? nullptr : windows.windows[0];
    if (!target) return Fail("target window did not open");
    if (!PutInFront(target)) return Fail("target window not brought to the front");
    const bool events = WindowEventsCome();
    WindowFigures none[kRateCount], passes[kRateCount], quiet[kRateCount];
    Mover movers[kRateCount] = {};
    unsigned long tids[2] = {};
    for (int i = 0; i < kRateCount; ++i) {
        if (kMoveRates[i] && !StartMover(&movers[i], kMoveRates[i])) return Fail("xmoves.py not started (MURETA_BENCH_MOVER)");
        Sleep(300);
        none[i] = MeasureWindow(seconds, pid, 0, serverPid, xvfbPid);
        for (int way = 0; way < 2; ++way) {
            BenchLock lock = {};
            if (!StartBenchLock(&lock, target, way ? LockWake::WhenTold : LockWake::Passes, events)) {
                StopBenchLock(&lock);
                return Fail("the worker did not confine");
            }
            tids[way] = lock.tid;
            Sleep(500);  // past its start
            (way ? quiet : passes)[i] = MeasureWindow(seconds, pid, lock.tid, serverPid, xvfbPid);
            StopBenchLock(&lock);
        }
        if (kMoveRates[i]) StopMover(&movers[i]);
    }
    mt::Kill(windows.process);

    std::printf("Still and moving: the program's LockWorker on a thread of the bench host, today's pass (Sleep(1))\n"
                "and the quiet way (asleep until told) one after the other against the same target, first with no\n"
                "lock; the mouse still, then moved by real X pointer motion (XTest, one pixel right and left in\n"
                "turn, inside the client area) at each rate; %.1f s a window, the bench host's own thread asleep\n"
                "throughout. Wakes: voluntary context switches of the worker's Linux thread (/proc/%lu/task/<tid>/status,\n"
                "tid %lu and %lu); CPU: its schedstat; the wineserver's and Xvfb's over the same mouse with no lock.\n"
                "Window events %s.\n",
                seconds, pid, tids[0], tids[1], events ? "come" : "do not come");
    std::printf("  %-14s %8s | %-17s | %-45s\n", "", "", "passes (Sleep(1))", "quiet (when told)");
    std::printf("  %-14s %8s | %17s | %9s %7s %9s %8s %7s\n", "mouse", "moves/s", "wakes/s", "wakes/s", "told/s",
                "by input", "moves/s", "asleep");
    for (int i = 0; i < kRateCount; ++i) {
        std::printf("  %-14s %8s | %17s | %9s %7s %9s %8.0f %7s\n", RateName(kMoveRates[i]),
                    kMoveRates[i] ? Figure(movers[i].rate, "%.0f").c_str() : "0", Figure(passes[i].wakes, "%.1f").c_str(),
                    Figure(quiet[i].wakes, "%.1f").c_str(), Figure(quiet[i].told, "%.1f").c_str(),
                    Figure(quiet[i].byInput, "%.1f").c_str(), quiet[i].moves, quiet[i].asleep ? "yes" : "NO");
    }
    std::printf("  (moves/s: what xmoves.py made; told/s, by input, moves: the quiet worker's own counts of its wakes,\n"
                "  those a move started, and the raw input records it took)\n");
    std::printf("  CPU ms/s       | no lock           | passes: worker + server's rise = lock | quiet: the same\n");
    std::printf("  %-14s | %8s %8s | %8s %8s %8s %7s | %8s %8s %8s %7s\n", "mouse", "server", "Xvfb", "worker", "server+",
                "lock", "Xvfb+", "worker", "server+", "lock", "Xvfb+");
    for (int i = 0; i < kRateCount; ++i) {
        const WindowFigures* ways[2] = {&passes[i], &quiet[i]};
        std::string cells[2];
        for (int way = 0; way < 2; ++way) {
            const WindowFigures& f = *ways[way];
            char cell[96];
            std::snprintf(cell, sizeof cell, "%8s %8s %8s %7s", Figure(f.worker, "%.3f").c_str(),
                          Rise(f.server, none[i].server, "%.3f").c_str(), Figure(LockCost(f, none[i]), "%.3f").c_str(),
                          Rise(f.xvfb, none[i].xvfb, "%.2f").c_str());
            cells[way] = cell;
        }
        std::printf("  %-14s | %8s %8s | %s | %s\n", RateName(kMoveRates[i]), Figure(none[i].server, "%.3f").c_str(),
                    Figure(none[i].xvfb, "%.2f").c_str(), cells[0].c_str(), cells[1].c_str());
    }
    std::printf("  (server+ and Xvfb+: their rise over the same mouse with no lock; lock: worker + server+, a fall\n"
                "  counted as none)\n");
    const char* judged = events ? "" : "not judged, no window events here";
    auto verdict = [&](bool met) { return events ? Met(met) : judged; };
    const double stillCost = LockCost(quiet[0], none[0]);
    std::printf("  quiet, still: %s wakes/s   [goal <= 5 where window events come: %s]\n", Figure(quiet[0].wakes, "%.1f").c_str(),
                verdict(quiet[0].wakes >= 0 && quiet[0].wakes <= 5));
    std::printf("  quiet, still: worker + wineserver's rise %s ms CPU/s   [goal <= 0.3 where window events come: %s]\n",
                Figure(stillCost, "%.3f").c_str(), verdict(stillCost >= 0 && stillCost <= 0.3));
    for (int i = 2; i < kRateCount; ++i) {
        const double q = LockCost(quiet[i], none[i]), p = LockCost(passes[i], none[i]);
        std::printf("  quiet at %s: %s ms CPU/s against the passes' %s   [goal no more than the passes where window\n"
                    "  events come: %s]\n",
                    RateName(kMoveRates[i]), Figure(q, "%.2f").c_str(), Figure(p, "%.2f").c_str(), verdict(q >= 0 && p >= 0 && q <= p));
    }
    // What the lead tunes from: what one wake costs and how many a move makes.
    for (int i = 1; i < kRateCount; ++i) {
        const double cost = LockCost(quiet[i], none[i]);
        if (movers[i].rate <= 0 || quiet[i].told <= 0 || cost < 0) continue;
        std::printf("  quiet at %s: %.2f wakes (its own count) and %.2f context switches a move, %.1f us of CPU\n"
                    "  (worker + server's rise) a wake, %.1f us a move\n",
                    RateName(kMoveRates[i]), quiet[i].told / movers[i].rate, quiet[i].wakes / movers[i].rate,
                    cost * 1e3 / quiet[i].told, cost * 1e3 / movers[i].rate);
    }
    // Under Wine 8 a clip set from a thread that never handles its queue can keep the X moves from
    // Wine's input (moves then reach no program); a row with most moves lost says little.
    for (int i = 1; i < kRateCount; ++i)
        if (movers[i].rate > 0 && quiet[i].moves < 0.9 * movers[i].rate)
            std::printf("  (at %s the quiet worker took %.0f raw input records a second of %.0f moves made: most\n"
                        "  moves did not reach Wine's input, and that row says little)\n",
                        RateName(kMoveRates[i]), quiet[i].moves, movers[i].rate);
    for (int i = 1; i < kRateCount; ++i)
        if (movers[i].stalls) std::printf("  (xmoves.py fell more than 10 ms behind %d times at %s)\n", movers[i].stalls, RateName(kMoveRates[i]));
    std::fflush(stdout);
    return 0;
}

// ---- escapes --------------------------------------------------------------------------------

constexpr DWORD kEscapeLimitMs = 2000;  // past the quiet way's look by itself, 1 s
constexpr double kEscapeTail = 0.010;    // how long it is watched once back inside

bool InsideRect(POINT point, const RECT& rect) {
    return point.x >= rect.left && point.x < rect.right && point.y >= rect.top && point.y < rect.bottom;
}

// In a process of its own: drops the confinement as another program would and puts the cursor
// outside the client area at once, then reads the cursor in a tight loop until it is inside again
// and for a little longer. stream: the mouse moves every 2 ms throughout (500 moves a second).
// Prints one line of figures for the caller.
int Escape(int count, bool stream) {
    HWND target = FindWindowA(nullptr, kTargetTitle);
    if (!target) return Fail("no target window");
    Mover mover = {};
    if (stream && !StartMover(&mover, 500)) return Fail("xmoves.py not started (MURETA_BENCH_MOVER)");
    std::vector<double> outside;
    int seen = 0, severalSpells = 0, lost = 0, skipped = 0;
    unsigned seed = 777;
    for (int i = 0; i < count; ++i) {
        if (!mt::WaitFor([&] { return InFrontAndConfined(target); }, 2000)) {
            ++skipped;
            continue;
        }
        seed = seed * 1103515245u + 12345u;
        Sleep(20 + (seed >> 16) % 31);
        const RECT client = mt::ClientOnScreen(target);
        const POINT away = {client.left - 60, (client.top + client.bottom) / 2};
        ClipCursor(nullptr);
        SetCursorPos(away.x, away.y);
        const double start = Now();
        double backAt = -1, spellStart = 0, total = 0;
        int spells = 0;
        bool out = false;
        for (;;) {
            POINT cursor;
            GetCursorPos(&cursor);
            const double now = Now();
            const bool in = InsideRect(cursor, client);
            if (!in && !out) {
                out = true;
                ++spells;
                spellStart = spells == 1 ? start : now;
            } else if (in && out) {
                out = false;
                total += now - spellStart;
                if (backAt < 0) backAt = now;
            } else if (in && backAt < 0) {
                backAt = now;  // never seen outside
            }
            if (backAt >= 0 && !out && now - backAt >= kEscapeTail) break;
            if (now - start >= kEscapeLimitMs / 1e3) break;
        }
        if (out) {
            ++lost;
            continue;
        }
        if (spells) ++seen;
        if (spells > 1) ++severalSpells;
        outside.push_back(total);
    }
    if (stream) StopMover(&mover);
    std::printf("%d %d %d %d %d %.3f %.3f %.3f %.0f\n", static_cast<int>(outside.size()), seen, severalSpells, lost,
                skipped, Percentile(outside, 0.5) * 1e3, Percentile(outside, 0.99) * 1e3, Percentile(outside, 1.0) * 1e3,
                stream ? mover.rate : 0.0);
    std::fflush(stdout);
    return 0;
}

// Both ways against drops alone and against drops among moves, one row each, the worker in this
// process and the drops from another. Given a program (Mureta.exe, its lock already holding the
// target), its own lock instead; quiet: whether it picked the quiet way.
int Escapes(int count, const char* grab, const char* program, bool programQuiet) {
    mt::TestWindows windows;
    HWND target = nullptr;
    if (program) {
        target = FindWindowA(nullptr, kTargetTitle);
    } else {
        windows = mt::StartTestWindows({kTargetSpec});
        target = windows.windows.empty() ? nullptr : windows.windows[0];
    }
    if (!target) return Fail("target window did not open");
    if (!PutInFront(target)) return Fail("target window not brought to the front");
    const bool events = WindowEventsCome();
    std::printf("Escapes: another process drops the confinement (ClipCursor(NULL)) and at once puts the cursor\n"
                "60 px left of the client area (SetCursorPos), %d times, each 20-50 ms after the confinement is\n"
                "back; it reads GetCursorPos in a tight loop until the cursor is inside again. Time outside: from\n"
                "SetCursorPos's return until it is read inside, 0 for a drop it was never seen outside after,\n"
                "over all drops; spells: separate times outside in one drop (read until 10 ms after it is back).\n"
                "%s; window events %s.\n"
                "X pointer grab: %s.\n",
                count, program ? "Mureta.exe's own lock, through its page" : "The program's LockWorker in the bench host",
                events ? "come" : "do not come", grab);
    std::printf("  %-18s %-25s %9s %8s %8s %8s %8s %5s  %s\n", "way", "mouse", "seen out", "p50 ms", "p99 ms", "max ms",
                ">1 spell", "lost", program ? "" : "wakes a drop (by input)");
    std::vector<std::string> verdicts;
    for (int stream = 0; stream < 2; ++stream) {
        for (int way = program ? 1 : 0; way < 2; ++way) {
            const LockWake wake = way ? LockWake::WhenTold : LockWake::Passes;
            const char* label = program ? program : WakeLabel(wake);
            const bool quiet = program ? programQuiet : wake == LockWake::WhenTold;
            BenchLock lock = {};
            if (!program && !StartBenchLock(&lock, target, wake, events)) {
                StopBenchLock(&lock);
                std::printf("error: the worker did not confine\n");
                continue;
            }
            Sleep(300);
            const uint32_t wakes0 = lockQuiet.wakes.load(), input0 = lockQuiet.inputWakes.load();
            std::string line;
            const bool ran = SpawnBench(std::wstring(L"escape ") + std::to_wstring(count) + (stream ? L" stream" : L" alone"), &line);
            const double wakes = lockQuiet.wakes.load() - wakes0, byInput = lockQuiet.inputWakes.load() - input0;
            if (!program) StopBenchLock(&lock);
            int timed = 0, seen = 0, several = 0, lost = 0, skipped = 0;
            double p50 = 0, p99 = 0, max = 0, rate = 0;
            if (!ran || std::sscanf(line.c_str(), "%d %d %d %d %d %lf %lf %lf %lf", &timed, &seen, &several, &lost, &skipped,
                                    &p50, &p99, &max, &rate) != 9) {
                std::printf("  %-18s error: %s", label, ran ? line.c_str() : "escape process not started\n");
                continue;
            }
            char mouse[40];
            std::snprintf(mouse, sizeof mouse, stream ? "moves every 2 ms (%.0f/s)" : "still", rate);
            char seenText[24];
            std::snprintf(seenText, sizeof seenText, "%d/%d", seen, timed + lost);
            const int drops = timed + lost;
            std::printf("  %-18s %-25s %9s %8.2f %8.2f %8.2f %8d %5d", label, mouse, seenText, p50, p99, max, several, lost);
            // Only a quiet worker of this process counts its wakes here.
            if (!program && quiet) std::printf("  %.2f (%.2f)", drops ? wakes / drops : 0.0, drops ? byInput / drops : 0.0);
            std::printf("\n");
            if (skipped) std::printf("  (%d drops skipped: the target was not in front and confined within 2 s)\n", skipped);
            if (!quiet) continue;
            const bool met = lost == 0 && skipped == 0 && several == 0 && p99 < 0.5;
            char verdict[240];
            std::snprintf(verdict, sizeof verdict,
                          "  %s, %s: %d drops with more than one spell, p99 %.2f ms   [goal none, p99 < 0.5 ms%s: %s]\n",
                          program ? program : "quiet", stream ? "among moves" : "mouse still", several, p99,
                          events ? "" : " where window events come", events ? Met(met) : "not judged, no window events here");
            verdicts.push_back(verdict);
        }
    }
    for (const std::string& verdict : verdicts) std::printf("%s", verdict.c_str());
    std::printf("  (lost: still outside %lu ms after the drop)\n", static_cast<unsigned long>(kEscapeLimitMs));
    if (!program) mt::Kill(windows.process);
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
        const LockWake wake = way == "quiet" ? LockWake::WhenTold : LockWake::Passes;
        return InProcess(arg(2, 10), static_cast<int>(arg(3, 200)), pid(4), pid(5), wait, wake);
    }
    if (mode == "wakes") return Wakes(arg(2, 10), pid(3), pid(4));
    if (mode == "escapes")
        return Escapes(static_cast<int>(arg(2, 200)), argc > 3 ? argv[3] : "Wine's default", argc > 4 ? argv[4] : nullptr,
                       argc > 5 && std::string(argv[5]) == "quiet");
    if (mode == "escape") return Escape(static_cast<int>(arg(2, 200)), argc > 3 && std::string(argv[3]) == "stream");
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
    if (mode == "front") {
        HWND target = FindWindowA(nullptr, kTargetTitle);
        if (!target || !PutInFront(target)) return Fail("target window not brought to the front");
        return 0;
    }
    if (mode == "release") return Release(static_cast<int>(arg(2, 200)));
    if (mode == "move") return Move(static_cast<int>(arg(2, 200)));
    if (mode == "events") {
        std::printf("%s\n", WindowEventsCome() ? "come" : "do not come");
        return 0;
    }
    if (mode == "calls") return Calls(pid(2), pid(3));
    std::printf("usage: lockbench inproc|wakes|escapes|escape|open|front|lock|release|move|check|events|way|calls ...\n");
    return 2;
}
