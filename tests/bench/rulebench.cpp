// What the command line's locks cost and how fast they answer, with the real Mureta.exe under
// Wine against windows of another process; scripts/bench-lock.sh runs the modes in order.
//   rulebench latency N     N switches of a matching window to the front, each timed until the
//                           cursor is confined (the lock is stopped from the page in between)
//   rulebench freekey N     N presses and releases of the free key (xdotool), each timed from the
//                           key's state changing until the cursor is free / confined again
//   rulebench idle-open [ARGS]  a Mureta watching a rule that nothing matches (or started with ARGS),
//                           for the script to measure
//   rulebench idle-switch S switches the front between two windows that do not match, for S seconds
//   rulebench close         ends what idle-open started
// Figures go to standard output; a failed step prints "error: ..." and exits with 1.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lock/rule.h"
#include "res/resource.h"
#include "settings/settingsrecord.h"
#include "figures.h"
#include "support/testing.h"

namespace {

using bench::Fail;
using bench::Now;
using bench::Percentile;

const char kTargetSpec[] = "title=MuretaRuleBench target;x=240;y=160;w=640;h=480;ex=0x100";
const char kOtherSpec[] = "title=MuretaRuleBench bystander;x=700;y=200;w=400;h=300;ex=0x100";
const char kQuietSpec[] = "title=MuretaRuleBench quiet;x=100;y=100;w=300;h=200;ex=0x100";

void Report(const char* what, const std::vector<double>& seconds, double goalMs) {
    const double p95 = Percentile(seconds, 0.95) * 1e3;
    std::printf("  %-44s n %3zu  p50 %7.2f ms  p95 %7.2f ms  max %7.2f ms  [goal p95 <= %.0f ms: %s]\n", what,
                seconds.size(), Percentile(seconds, 0.5) * 1e3, p95, Percentile(seconds, 1.0) * 1e3, goalMs,
                p95 <= goalMs ? "met" : "NOT MET");
    std::fflush(stdout);
}

bool WriteSettings() {
    SettingsRecord record = {};
    std::memcpy(record.magic, "TORVA", 6);
    record.version = 6;
    std::vector<uint8_t> bytes(reinterpret_cast<uint8_t*>(&record), reinterpret_cast<uint8_t*>(&record) + sizeof record);
    return mt::WriteBytes(mt::SettingsFile(), bytes);
}

bool Front(HWND window) {
    return mt::WaitFor([&] {
        if (GetForegroundWindow() != window) SetForegroundWindow(window);
        return GetForegroundWindow() == window;
    });
}

bool Confined(HWND window) {
    RECT clip = {};
    GetClipCursor(&clip);
    return mt::SameRect(clip, mt::ClientOnScreen(window));
}

// Spins (with the shortest sleep) until cond holds; the time it first held, or -1 after 5 s.
template <typename Cond>
double WhenHolds(Cond cond) {
    const double deadline = Now() + 5;
    for (;;) {
        if (cond()) return Now();
        if (Now() > deadline) return -1;
        Sleep(0);
    }
}

struct Setup {
    mt::TestWindows windows;
    mt::Process mureta;
    HWND main = nullptr;
    HWND page = nullptr;
};

int Start(Setup* setup, const std::vector<std::string>& specs, const std::wstring& arguments) {
    if (!WriteSettings()) return Fail("settings file not written");
    setup->windows = mt::StartTestWindows(specs);
    for (HWND window : setup->windows.windows)
        if (!window) return Fail("a window did not open");
    if (setup->windows.windows.size() != specs.size()) return Fail("windows missing");
    // A window that does not match in front first: the rule then has nothing to lock at its start.
    if (!Front(setup->windows.windows.back())) return Fail("bystander not in front");
    setup->mureta = mt::Spawn(mt::MuretaExe(), arguments);
    if (!setup->mureta.handle) return Fail("Mureta.exe not started");
    setup->main = mt::WaitTopWindow(setup->mureta.pid, L"Mureta");
    if (!setup->main) return Fail("no Mureta main window");
    if (!mt::WaitFor([&] { return (setup->page = GetParent(mt::DescendantById(setup->main, IDC_START))) != nullptr; }))
        return Fail("no target page");
    return 0;
}

void End(Setup* setup) {
    PostMessageW(setup->main, WM_CLOSE, 0, 0);
    mt::WaitExit(setup->mureta, 10000);
    mt::Kill(setup->mureta);
    mt::Kill(setup->windows.process);
    ClipCursor(nullptr);
}

bool PageRunning(HWND page) { return IsWindowEnabled(GetDlgItem(page, IDC_STOP)) != FALSE; }

int Latency(int count) {
    Setup setup;
    if (int failed = Start(&setup, {kTargetSpec, kOtherSpec}, L"--title \"MuretaRuleBench target\"")) return failed;
    HWND target = setup.windows.windows[0];
    HWND other = setup.windows.windows[1];
    std::vector<double> latencies;
    for (int i = 0; i < count; ++i) {
        // The lock of the last switch stopped; the bystander in front long enough to be seen there.
        if (PageRunning(setup.page)) mt::SendWithin(setup.page, WM_COMMAND, IDC_STOP, 0);
        ClipCursor(nullptr);
        if (!Front(other)) return Fail("bystander not brought to the front");
        // Long enough for the rule to see the bystander, and at no fixed phase of its timer.
        Sleep(kRuleTimerMs + 50 + static_cast<DWORD>(std::rand()) % kRuleTimerMs);
        const double t0 = Now();
        SetForegroundWindow(target);
        const double t1 = WhenHolds([&] { return Confined(target); });
        if (t1 < 0) return Fail("the rule did not lock the target");
        latencies.push_back(t1 - t0);
    }
    std::printf("Rule (--title): a matching window of another process comes to the front (SetForegroundWindow)\n");
    std::printf("until the cursor is confined to it; the rule looks every %u ms:\n", kRuleTimerMs);
    Report("front -> confined", latencies, 250);
    End(&setup);
    return 0;
}

// Starts xdotool without waiting for it, so that the key's change is watched as it happens.
bool XdoAsync(const char* action, const char* key) {
    typedef LONG(__cdecl * Spawnvp)(char* const argv[], int wait);
    static Spawnvp spawn = reinterpret_cast<Spawnvp>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "__wine_unix_spawnvp")));
    if (!spawn) return false;
    std::string a0 = "xdotool", a1 = action, a2 = key;
    char* argv[] = {&a0[0], &a1[0], &a2[0], nullptr};
    return spawn(argv, 0) == 0;
}

// The times at which the key's state and then the clip are first seen changed, watched together.
bool Watch(bool down, HWND target, double* keySeen, double* clipSeen) {
    *keySeen = *clipSeen = -1;
    const double deadline = Now() + 5;
    while ((*keySeen < 0 || *clipSeen < 0) && Now() < deadline) {
        const double now = Now();
        if (*keySeen < 0 && ((GetAsyncKeyState(VK_SHIFT) & 0x8000) != 0) == down) *keySeen = now;
        if (*clipSeen < 0 && (down ? mt::CursorFree() : Confined(target))) *clipSeen = now;
        Sleep(0);
    }
    return *keySeen >= 0 && *clipSeen >= 0;
}

int FreeKey(int count) {
    Setup setup;
    if (int failed = Start(&setup, {kTargetSpec, kOtherSpec}, L"--title \"MuretaRuleBench target\" --free-key Shift"))
        return failed;
    HWND target = setup.windows.windows[0];
    if (!Front(target)) return Fail("target not brought to the front");
    if (!mt::WaitFor([&] { return Confined(target); })) return Fail("the rule did not lock the target");
    std::vector<double> frees, confines;
    for (int i = 0; i < count; ++i) {
        double key = 0, clip = 0;
        if (!XdoAsync("keydown", "shift")) return Fail("xdotool keydown");
        if (!Watch(true, target, &key, &clip)) return Fail("the free key did not free the cursor");
        frees.push_back(std::max(0.0, clip - key));
        Sleep(30);
        if (!XdoAsync("keyup", "shift")) return Fail("xdotool keyup");
        if (!Watch(false, target, &key, &clip)) return Fail("the cursor was not confined again");
        confines.push_back(std::max(0.0, clip - key));
        Sleep(30);
    }
    std::printf("Free key (--free-key Shift, xdotool keydown/keyup), from the key's state changing (as this\n");
    std::printf("process's GetAsyncKeyState sees it) until the clip changes:\n");
    Report("press -> cursor free", frees, 20);
    Report("release -> confined again", confines, 20);
    End(&setup);
    return 0;
}

int IdleOpen(const char* arguments) {
    Setup setup;
    if (int failed = Start(&setup, {kQuietSpec, kOtherSpec}, mt::Widen(arguments))) return failed;
    // Both outlive this process; "close" ends them.
    CloseHandle(setup.windows.process.handle);
    CloseHandle(setup.mureta.handle);
    return 0;
}

int IdleSwitch(double seconds) {
    HWND quiet = FindWindowA(nullptr, "MuretaRuleBench quiet");
    HWND other = FindWindowA(nullptr, "MuretaRuleBench bystander");
    if (!quiet || !other) return Fail("idle windows missing");
    const double end = Now() + seconds;
    int switches = 0;
    while (Now() < end) {
        SetForegroundWindow(switches % 2 ? quiet : other);
        ++switches;
        Sleep(250);
    }
    std::printf("%d\n", switches);
    return 0;
}

int Close() {
    if (HWND main = FindWindowW(L"Mureta", nullptr)) {
        DWORD pid = 0;
        GetWindowThreadProcessId(main, &pid);
        HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
        PostMessageW(main, WM_CLOSE, 0, 0);
        if (process) {
            WaitForSingleObject(process, 10000);
            CloseHandle(process);
        }
    }
    for (const char* title : {"MuretaRuleBench quiet", "MuretaRuleBench bystander"})
        if (HWND window = FindWindowA(nullptr, title)) PostMessageW(window, WM_CLOSE, 0, 0);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    auto arg = [&](int i, double fallback) { return argc > i ? std::atof(argv[i]) : fallback; };
    if (mode == "latency") return Latency(static_cast<int>(arg(2, 60)));
    if (mode == "freekey") return FreeKey(static_cast<int>(arg(2, 60)));
    if (mode == "idle-open") return IdleOpen(argc > 2 ? argv[2] : "--title \"no window has this title\"");
    if (mode == "idle-switch") return IdleSwitch(arg(2, 10));
    if (mode == "close") return Close();
    std::printf("usage: rulebench latency|freekey|idle-open|idle-switch|close ...\n");
    return 2;
}
