// Start-up of the real Mureta.exe: the time from the process's creation until its main window is
// shown and answers, and its working set then and half a second later, beside a reference program
// of the same manifest with a tab control and a drop-down filled from EnumWindows (startref.exe),
// and with the update check on against a peer that accepts and never answers beside the check
// off. Run by scripts/bench-startup.sh inside the update test's namespace, where the build's
// update host is tests/update/server.py.
//   startbench.exe [ROUNDS]   (default 20 starts of each kind, taken in turn)
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "figures.h"
#include "settings/settingsrecord.h"
#include "support/testing.h"

namespace {

using bench::Percentile;

std::wstring ServerFile(const wchar_t* name) {
    const char* folder = std::getenv("MURETA_UPDATE_SERVER");
    std::wstring path = L"Z:" + mt::Widen(folder ? folder : "/nonexistent") + L"\\" + name;
    for (wchar_t& c : path)
        if (c == L'/') c = L'\\';
    return path;
}

bool SetSettings(int32_t checkUpdates) {
    SettingsRecord record = {};
    std::memcpy(record.magic, "TORVA", 6);
    record.version = 6;
    record.checkUpdates = checkUpdates;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&record);
    return mt::WriteBytes(mt::SettingsFile(), std::vector<uint8_t>(p, p + sizeof record));
}

struct Start {
    double ms;             // until shown and answering; negative when it was not within a minute
    double shownKiB;       // working set at that moment
    double settledKiB;     // and half a second later
};

double WorkingSetKiB(HANDLE process) {
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(process, &counters, sizeof counters)) return 0;
    return static_cast<double>(counters.WorkingSetSize) / 1024.0;
}

// One start of exe, whose main window has the class className: shown, answering a bounded send.
Start TimeOneStart(const std::wstring& exe, const wchar_t* className) {
    Start start = {-1, 0, 0};
    LARGE_INTEGER frequency, began, answered;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&began);
    mt::Process process = mt::Spawn(exe, L"");
    if (!process.handle) return start;
    HWND window = nullptr;
    bool up = mt::WaitFor(
        [&] {
            if (!window) window = mt::FindTopWindow(process.pid, className);
            DWORD_PTR ignored = 0;
            return window && IsWindowVisible(window) &&
                   SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 100, &ignored) != 0;
        },
        60000);
    QueryPerformanceCounter(&answered);
    if (up) {
        start.shownKiB = WorkingSetKiB(process.handle);
        // What the program does at once after its first paint counts as well.
        Sleep(500);
        start.settledKiB = WorkingSetKiB(process.handle);
        start.ms = 1000.0 * static_cast<double>(answered.QuadPart - began.QuadPart) /
                   static_cast<double>(frequency.QuadPart);
    }
    if (window) PostMessageW(window, WM_CLOSE, 0, 0);
    if (mt::WaitExit(process, 10000) == STILL_ACTIVE) mt::Kill(process);
    mt::Kill(process);
    return start;
}

struct Kind {
    const char* name;
    std::vector<double> ms, shownKiB, settledKiB;
};

void Take(Kind* kind, const Start& start) {
    kind->ms.push_back(start.ms);
    kind->shownKiB.push_back(start.shownKiB);
    kind->settledKiB.push_back(start.settledKiB);
}

void PrintTimes(const Kind& kind) {
    std::printf("  %-40s median %7.1f  p95 %7.1f  max %7.1f\n", kind.name, Percentile(kind.ms, 0.5),
                Percentile(kind.ms, 0.95), Percentile(kind.ms, 1.0));
}

void PrintMemory(const Kind& kind) {
    std::printf("  %-40s shown %8.0f  half a second later %8.0f\n", kind.name, Percentile(kind.shownKiB, 0.5),
                Percentile(kind.settledKiB, 0.5));
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 20;
    if (rounds < 1) rounds = 1;
    const std::string silent = "200 silent 1\n";
    if (!mt::WriteBytes(ServerFile(L"reply"), std::vector<uint8_t>(silent.begin(), silent.end()))) {
        std::printf("cannot reach the test server's folder\n");
        return 1;
    }
    const std::wstring reference = mt::TestDir() + L"\\startref.exe";
    Kind ref = {"reference (startref.exe)", {}, {}, {}};
    Kind off = {"Mureta, check off", {}, {}, {}};
    Kind on = {"Mureta, check on, update host silent", {}, {}, {}};
    // In turn, each round beginning with the next kind, so that a slower stretch of the machine,
    // and whatever the start before leaves to the system, falls on all alike.
    for (int round = 0; round < rounds; ++round) {
        for (int step = 0; step < 3; ++step) {
            const int which = (round + step) % 3;
            Start start = {};
            if (which == 0) {
                start = TimeOneStart(reference, L"MuretaStartReference");
            } else if (SetSettings(which == 2 ? 1 : 0)) {
                start = TimeOneStart(mt::MuretaExe(), L"Mureta");
            } else {
                std::printf("cannot write the settings file\n");
                return 1;
            }
            Kind* kind = which == 0 ? &ref : (which == 1 ? &off : &on);
            if (start.ms < 0) {
                std::printf("start %d of %s: no answering main window within a minute\n", round, kind->name);
                return 1;
            }
            Take(kind, start);
        }
    }
    std::printf("start until the main window is shown and answers, %d starts each (ms):\n", rounds);
    PrintTimes(ref);
    PrintTimes(off);
    PrintTimes(on);
    const double startRatio = Percentile(off.ms, 0.5) / Percentile(ref.ms, 0.5);
    std::printf("  ratio of the medians, Mureta (check off) / reference: %.2f (goal: <= 1.3, %s)\n", startRatio,
                startRatio <= 1.3 ? "met" : "NOT MET");
    const double checkRatio = Percentile(on.ms, 0.5) / Percentile(off.ms, 0.5);
    std::printf("  ratio of the medians, check on / check off: %.2f (goal: about 1, %s)\n", checkRatio,
                checkRatio <= 1.25 ? "met" : "NOT MET");
    std::printf("working set, median (KiB):\n");
    PrintMemory(ref);
    PrintMemory(off);
    PrintMemory(on);
    std::printf("  ratio, Mureta (check off) / reference: shown %.2f, half a second later %.2f\n",
                Percentile(off.shownKiB, 0.5) / Percentile(ref.shownKiB, 0.5),
                Percentile(off.settledKiB, 0.5) / Percentile(ref.settledKiB, 0.5));
    return 0;
}
