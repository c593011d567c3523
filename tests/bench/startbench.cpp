// Start-up of the real Mureta.exe with the update check on, against a peer that accepts and never
// answers, beside the check off: the time from the process's creation until its main window is
// shown and answers. Run by scripts/bench-startup.sh inside the update test's namespace, where the
// build's update host is tests/update/server.py.
//   startbench.exe [ROUNDS]   (default 20 starts of each kind, taken in turn)
#include <windows.h>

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

// Milliseconds from the start until the main window is shown and answers a bounded send; a
// negative value when it does not within a minute.
double TimeOneStart() {
    LARGE_INTEGER frequency, began, answered;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&began);
    mt::Process mureta = mt::Spawn(mt::MuretaExe(), L"");
    if (!mureta.handle) return -1;
    HWND window = nullptr;
    bool up = mt::WaitFor(
        [&] {
            if (!window) window = mt::FindTopWindow(mureta.pid, L"Mureta");
            DWORD_PTR ignored = 0;
            return window && IsWindowVisible(window) &&
                   SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 100, &ignored) != 0;
        },
        60000);
    QueryPerformanceCounter(&answered);
    if (window) PostMessageW(window, WM_CLOSE, 0, 0);
    if (mt::WaitExit(mureta, 10000) == STILL_ACTIVE) mt::Kill(mureta);
    mt::Kill(mureta);
    if (!up) return -1;
    return 1000.0 * static_cast<double>(answered.QuadPart - began.QuadPart) / static_cast<double>(frequency.QuadPart);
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
    std::vector<double> off, on;
    // In turn, so that a slower stretch of the machine falls on both alike.
    for (int round = 0; round < rounds; ++round) {
        for (int32_t check = 0; check < 2; ++check) {
            if (!SetSettings(check)) {
                std::printf("cannot write the settings file\n");
                return 1;
            }
            double ms = TimeOneStart();
            if (ms < 0) {
                std::printf("start %d with the check %s: no answering main window within a minute\n", round,
                            check ? "on" : "off");
                return 1;
            }
            (check ? on : off).push_back(ms);
        }
    }
    std::printf("start until the main window is shown and answers, %d starts each (ms):\n", rounds);
    std::printf("  %-40s median %7.1f  p95 %7.1f  max %7.1f\n", "check off", Percentile(off, 0.5),
                Percentile(off, 0.95), Percentile(off, 1.0));
    std::printf("  %-40s median %7.1f  p95 %7.1f  max %7.1f\n", "check on, update host silent", Percentile(on, 0.5),
                Percentile(on, 0.95), Percentile(on, 1.0));
    double ratio = Percentile(on, 0.5) / Percentile(off, 0.5);
    std::printf("  ratio of the medians (on / off): %.2f (goal: about 1, %s)\n", ratio,
                ratio <= 1.25 ? "met" : "NOT MET");
    return 0;
}
