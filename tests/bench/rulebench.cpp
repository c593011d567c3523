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
//   rulebench watch-figures BASE QUIET SWITCHING SWITCHES SECONDS
//                           prints the watching CPU that the script measured (ms/s: no rule, a rule
//                           with the front unchanged, with the front switching SWITCHES times in
//                           SECONDS) beside what a look asks of the system, timed in this process
//   rulebench saved-write   writes a rules.ini of 1,000 rules that none of the idle windows matches
//   rulebench saved-remove  removes rules.ini
//   rulebench saved-latency N  as latency, the target matched by the 1,000th saved rule
//   rulebench parse N       N parses of the 1,000-rule file in this process, and N reads of it
//   rulebench saved-save N  N saves (Mureta.exe --save) of a 1,000th rule matching the window in
//                           front, each timed until the running Mureta has it locked
// Figures go to standard output; a failed step prints "error: ..." and exits with 1.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "figures.h"
#include "lock/windowlist.h"
#include "lock/winevents.h"
#include "res/resource.h"
#include "rules/rule.h"
#include "rules/rulesfile.h"
#include "rules/rulesstore.h"
#include "rules/savedrules.h"
#include "settings/settingsrecord.h"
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

// The same with the smallest: of a wait on a timer, that is what the work itself takes.
void ReportSpread(const char* what, const std::vector<double>& seconds, double goalMs, bool onMax = false) {
    const double judged = Percentile(seconds, onMax ? 1.0 : 0.95) * 1e3;
    std::printf("  %-44s n %3zu  min %7.2f ms  p50 %7.2f ms  p95 %7.2f ms  max %7.2f ms", what, seconds.size(),
                Percentile(seconds, 0.0) * 1e3, Percentile(seconds, 0.5) * 1e3, Percentile(seconds, 0.95) * 1e3,
                Percentile(seconds, 1.0) * 1e3);
    if (goalMs > 0)
        std::printf("  [goal %s <= %.0f ms: %s]", onMax ? "max" : "p95", goalMs, judged <= goalMs ? "met" : "NOT MET");
    std::printf("\n");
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

// Switches of the target to the front, each timed until it is confined; empty after a failure.
std::vector<double> SwitchLatencies(Setup* setup, int count) {
    HWND target = setup->windows.windows[0];
    HWND other = setup->windows.windows[1];
    std::vector<double> latencies;
    for (int i = 0; i < count; ++i) {
        // The lock of the last switch stopped; the bystander in front long enough to be seen there.
        if (PageRunning(setup->page)) mt::SendWithin(setup->page, WM_COMMAND, IDC_STOP, 0);
        ClipCursor(nullptr);
        if (!Front(other)) return {};
        // Long enough for the rule to see the bystander, and at no fixed phase of its timer.
        Sleep(kRuleTimerMs + 50 + static_cast<DWORD>(std::rand()) % kRuleTimerMs);
        const double t0 = Now();
        SetForegroundWindow(target);
        const double t1 = WhenHolds([&] { return Confined(target); });
        if (t1 < 0) return {};
        latencies.push_back(t1 - t0);
    }
    return latencies;
}

int Latency(int count) {
    Setup setup;
    if (int failed = Start(&setup, {kTargetSpec, kOtherSpec}, L"--title \"MuretaRuleBench target\"")) return failed;
    const std::vector<double> latencies = SwitchLatencies(&setup, count);
    if (latencies.empty()) return Fail("the rule did not lock the target");
    // Where the system tells of a new window in front, the rule looks at once; elsewhere on its timer.
    const bool events = WindowEventsCome();
    std::printf("Rule (--title): a matching window of another process comes to the front (SetForegroundWindow)\n");
    if (events) std::printf("until the cursor is confined to it; window events come here, so the rule looks at each change:\n");
    else std::printf("until the cursor is confined to it; no window events here, the rule looks every %u ms:\n", kRuleTimerMs);
    Report("front -> confined", latencies, events ? 20 : 250);
    End(&setup);
    return 0;
}

std::wstring RulesPath() { return mt::RoamingFolder() + L"\\Mureta\\rules.ini"; }

constexpr size_t kBenchRules = kMaxSavedRules;
const char kSavedTargetTitle[] = "MuretaRuleBench target";

// A file as people keep one, none of whose rules the bench's windows match: rules by title (part
// of them Chinese), by program name or path, and a game's program or title that must fill its
// monitor, some with geometry keys and comments. With lastTitle, the 1,000th rule is that title;
// without, the file has 999 rules. UTF-8 with a byte-order mark and CRLF, as a save writes it.
std::vector<uint8_t> RulesBytes(const char* lastTitle) {
    std::string text = "\xEF\xBB\xBF; rules of the benchmark\r\n";
    char line[256];
    for (size_t i = 1; i < kBenchRules; ++i) {
        std::snprintf(line, sizeof line, "\r\n[Rule %04zu]\r\n", i);
        text += line;
        switch (i % 10) {
        case 0:
        case 1:
        case 2: std::snprintf(line, sizeof line, "title = Document %04zu - Editor\r\n", i); break;
        case 3: std::snprintf(line, sizeof line, "title = \xE8\xAE\xB0\xE4\xBA\x8B\xE6\x9C\xAC %04zu\r\n", i); break;
        case 4:
        case 5: std::snprintf(line, sizeof line, "program = game%04zu\r\nborderless = yes\r\n", i); break;
        case 6: std::snprintf(line, sizeof line, "program = tool%04zu.exe\r\n", i); break;
        case 7: std::snprintf(line, sizeof line, "program = C:\\Games\\Title %04zu\\bin\\run.exe\r\n", i); break;
        case 8: std::snprintf(line, sizeof line, "program = shooter%04zu\r\nfills-monitor = yes\r\n", i); break;
        default:
            std::snprintf(line, sizeof line, "; full screen only\r\ntitle = Arena %04zu\r\nfills-monitor = yes\r\nfullscreen = no\r\n",
                          i);
            break;
        }
        text += line;
    }
    if (lastTitle) {
        text += "\r\n[Last]\r\ntitle = ";
        text += lastTitle;
        text += "\r\n";
    }
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Whether the bytes parse to the rules the bench means, all of them usable.
bool ParsesWhole(const std::vector<uint8_t>& bytes, size_t rules) {
    RulesFile file = {};
    return ParseRulesFile(bytes.data(), bytes.size(), kNoAnsiCodePage, &file) && file.faults == 0 && file.rules.size() == rules;
}

int SavedWrite() {
    const std::vector<uint8_t> bytes = RulesBytes(kSavedTargetTitle);
    if (!ParsesWhole(bytes, kBenchRules)) return Fail("the bench's rules do not parse whole");
    if (!mt::WriteBytes(RulesPath(), bytes)) return Fail("rules.ini not written");
    return 0;
}

int SavedRemove() {
    DeleteFileW(RulesPath().c_str());
    return mt::FileExists(RulesPath()) ? Fail("rules.ini not removed") : 0;
}

// The first switch also waits until Mureta has read the file.
int SavedLatency(int count) {
    if (int failed = SavedWrite()) return failed;
    Setup setup;
    if (int failed = Start(&setup, {kTargetSpec, kOtherSpec}, L"--tray")) return failed;
    if (!Front(setup.windows.windows[0]) || !mt::WaitFor([&] { return Confined(setup.windows.windows[0]); }, 10000))
        return Fail("the saved rule did not lock the target");
    const std::vector<double> latencies = SwitchLatencies(&setup, count);
    if (latencies.empty()) return Fail("the saved rule did not lock the target");
    std::printf("Saved rules (Mureta.exe --tray, rules.ini of %zu rules): the window that only the last rule\n",
                kBenchRules);
    std::printf("matches comes to the front (SetForegroundWindow) until the cursor is confined to it:\n");
    Report("front -> confined, 1,000th rule", latencies, 250);
    End(&setup);
    return SavedRemove();
}

int Parse(int count) {
    const std::vector<uint8_t> bytes = RulesBytes(kSavedTargetTitle);
    if (!ParsesWhole(bytes, kBenchRules)) return Fail("the bench's rules do not parse whole");
    std::vector<double> parses;
    for (int i = 0; i < count; ++i) {
        RulesFile file = {};
        const double t0 = Now();
        const bool parsed = ParseRulesFile(bytes.data(), bytes.size(), kNoAnsiCodePage, &file);
        const double t1 = Now();
        if (!parsed || file.rules.size() != kBenchRules) return Fail("a parse lost rules");
        parses.push_back(t1 - t0);
    }
    if (!mt::WriteBytes(RulesPath(), bytes)) return Fail("rules.ini not written");
    std::vector<double> reads;
    for (int i = 0; i < count; ++i) {
        std::vector<unsigned char> read;
        DWORD error = 0;
        RulesFile file = {};
        const double t0 = Now();
        const bool whole = ReadRulesFile(RulesPath(), &read, &error) == RulesRead::Read &&
                           ParseRulesFile(read.data(), read.size(), kNoAnsiCodePage, &file);
        const double t1 = Now();
        if (!whole || file.rules.size() != kBenchRules) return Fail("a read lost rules");
        reads.push_back(t1 - t0);
    }
    std::printf("Reading rules.ini of %zu rules (%zu bytes) in this process under Wine:\n", kBenchRules, bytes.size());
    ReportSpread("ParseRulesFile", parses, 20, true);
    ReportSpread("ReadRulesFile + ParseRulesFile", reads, 20, true);
    return SavedRemove();
}

// Runs Mureta.exe with the arguments to its end; its exit code, or STILL_ACTIVE.
DWORD RunMureta(const std::wstring& arguments) {
    mt::Process process = mt::Spawn(mt::MuretaExe(), arguments);
    const DWORD code = mt::WaitExit(process, 10000);
    mt::Kill(process);
    return code;
}

int SavedSave(int count) {
    // 999 rules: the save's is the 1,000th, the last the file may have.
    const std::vector<uint8_t> bytes = RulesBytes(nullptr);
    if (!ParsesWhole(bytes, kBenchRules - 1)) return Fail("the bench's rules do not parse whole");
    if (!mt::WriteBytes(RulesPath(), bytes)) return Fail("rules.ini not written");
    Setup setup;
    if (int failed = Start(&setup, {kTargetSpec, kOtherSpec}, L"--tray")) return failed;
    HWND target = setup.windows.windows[0];
    if (!Front(target)) return Fail("target not brought to the front");
    const std::wstring save = L"--save \"Bench save\" --title \"" + mt::Widen(kSavedTargetTitle) + L"\"";
    std::vector<double> totals, writes, pickups;
    for (int i = 0; i < count; ++i) {
        // Long enough for Mureta to have read the file as it is.
        Sleep(800 + static_cast<DWORD>(std::rand()) % 500);
        if (GetForegroundWindow() != target || Confined(target)) return Fail("target not in front, unlocked");
        const double t0 = Now();
        mt::Process saver = mt::Spawn(mt::MuretaExe(), save);
        if (!saver.handle) return Fail("Mureta.exe --save not started");
        double exited = -1;
        const double t1 = WhenHolds([&] {
            if (exited < 0 && WaitForSingleObject(saver.handle, 0) == WAIT_OBJECT_0) exited = Now();
            return Confined(target);
        });
        DWORD code = STILL_ACTIVE;
        if (exited < 0 && WaitForSingleObject(saver.handle, 10000) == WAIT_OBJECT_0) exited = Now();
        GetExitCodeProcess(saver.handle, &code);
        mt::Kill(saver);
        if (code != 0) return Fail("Mureta.exe --save did not exit with 0");
        if (t1 < 0) return Fail("the saved rule did not lock the window in front");
        totals.push_back(t1 - t0);
        writes.push_back(exited - t0);
        pickups.push_back(std::max(0.0, t1 - exited));
        // The rule forgotten and the lock stopped: the target stays in front, unlocked.
        if (PageRunning(setup.page)) mt::SendWithin(setup.page, WM_COMMAND, IDC_STOP, 0);
        if (!mt::WaitFor([&] { return !PageRunning(setup.page); })) return Fail("the lock did not stop");
        ClipCursor(nullptr);
        if (RunMureta(L"--forget \"Bench save\"") != 0) return Fail("Mureta.exe --forget did not exit with 0");
    }
    std::printf("Saving a rule (Mureta.exe --save NAME --title T, started by the bench) beside a running Mureta\n");
    std::printf("with 999 saved rules, until it locks the window already in front; it reads rules.ini once its\n");
    std::printf("folder has been quiet for a moment after a change (forgotten and stopped between the saves):\n");
    ReportSpread("start of --save -> confined", totals, 1500, true);
    ReportSpread("  of which --save's process, start to exit", writes, 0);
    ReportSpread("  then its exit -> confined", pickups, 0);
    End(&setup);
    return SavedRemove();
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

// What a look at a new window in front asks of the system, timed here on the idle windows: the
// title and the program's image path, each once (the comparisons themselves are in memory).
double LookCallsMs() {
    HWND windows[] = {FindWindowA(nullptr, "MuretaRuleBench quiet"), FindWindowA(nullptr, "MuretaRuleBench bystander")};
    if (!windows[0] || !windows[1]) return -1;
    std::vector<double> costs;
    for (int i = 0; i < 200; ++i) {
        HWND window = windows[i % 2];
        const double t0 = Now();
        const std::wstring title = WindowTextOf(window);
        const std::wstring path = ImagePathOf(window);
        const double t1 = Now();
        if (title.empty() || path.empty()) return -1;
        costs.push_back(t1 - t0);
    }
    return Percentile(costs, 0.5) * 1e3;
}

// The figures come from the script; the goals follow whether events come here, as the watch's own
// way does in Mureta.exe.
int WatchFigures(double base, double quiet, double switching, double switches, double seconds) {
    const bool events = WindowEventsCome();
    const double perSecond = seconds > 0 ? switches / seconds : 0;
    const double perChange = perSecond > 0 ? (switching - quiet) / perSecond : 0;
    const double calls = LookCallsMs();
    if (calls < 0) return Fail("idle windows missing");
    // Beyond its calls a change costs a wake of the UI thread (under Wine about 0.1-0.2 ms).
    const double changeGoal = calls + 0.2;
    const double quietGoal = events ? 0.2 : 1.0;
    std::printf("Watching a rule that nothing matches, whole Mureta.exe process, CPU of all its threads from\n");
    std::printf("/proc/<pid>/task/*/schedstat, %.0f s each; window events %s, so the rule %s:\n", seconds,
                events ? "come" : "do not come",
                events ? "looks at each change of the front and every 2 s in case one was missed"
                       : "looks every 125 ms");
    std::printf("  no rule (--free-key F8), for comparison %6.2f ms CPU/s\n", base);
    std::printf("  window in front unchanged            %6.2f ms CPU/s  [goal <= %.1f ms/s: %s]\n", quiet, quietGoal,
                quiet <= quietGoal ? "met" : "NOT MET");
    std::printf("  front changing %.1f times a second     %6.2f ms CPU/s\n", perSecond, switching);
    std::printf("    a change, beyond the unchanged front %5.3f ms; its look's calls (title, program), timed\n", perChange);
    std::printf("    in this process, %5.3f ms", calls);
    if (events)
        std::printf("  [goal: the calls and one wake, <= %.3f ms: %s]", changeGoal,
                    perChange <= changeGoal ? "met" : "NOT MET");
    std::printf("\n");
    std::fflush(stdout);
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
    if (mode == "watch-figures")
        return WatchFigures(arg(2, 0), arg(3, 0), arg(4, 0), arg(5, 0), arg(6, 0));
    if (mode == "saved-write") return SavedWrite();
    if (mode == "saved-remove") return SavedRemove();
    if (mode == "saved-latency") return SavedLatency(static_cast<int>(arg(2, 30)));
    if (mode == "parse") return Parse(static_cast<int>(arg(2, 50)));
    if (mode == "saved-save") return SavedSave(static_cast<int>(arg(2, 10)));
    std::printf("usage: rulebench latency|freekey|idle-open|idle-switch|close|watch-figures|saved-write|\n"
                "                 saved-remove|saved-latency|parse|saved-save ...\n");
    return 2;
}
