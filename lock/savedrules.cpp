#include "savedrules.h"

#include <string>
#include <vector>

#include "../res/resource.h"
#include "../settings/rulesstore.h"
#include "rule.h"

namespace {

// Owned by the instance that watches the saved rules; left by its end (or abandoned by its
// death), so that another instance takes the watch over.
constexpr wchar_t kWatchLockName[] = L"Local\\Mureta.SavedRulesWatch";

struct SavedRulesState {
    HANDLE watchLock;
    bool watching;
    bool havePath;
    std::wstring path;
    // The version of the file the rules come from; a look that sees another reads it again.
    bool read;
    RulesFileStamp stamp;
    // A box is up; what a read meanwhile found wrong is shown after it.
    bool boxShown;
    std::wstring pendingReport;
};

SavedRulesState saved;

std::wstring Title() {
    wchar_t title[100] = {};
    LoadStringW(GetModuleHandleW(nullptr), IDS_APP_TITLE, title, 100);
    return title;
}

// One box at a time: a report that comes while one is up waits for it, and only the newest waits.
void Report(HWND mainWindow, const std::wstring& text) {
    saved.pendingReport = text;
    if (saved.boxShown) return;
    saved.boxShown = true;
    while (!saved.pendingReport.empty() && IsWindow(mainWindow)) {
        const std::wstring shown = saved.pendingReport;
        saved.pendingReport.clear();
        MessageBoxW(nullptr, shown.c_str(), Title().c_str(), MB_OK | MB_ICONWARNING | MB_SETFOREGROUND);
    }
    saved.pendingReport.clear();
    saved.boxShown = false;
}

std::wstring FaultReport(const std::wstring& path, const RulesFile& file) {
    std::wstring text = L"规则文件“" + path + L"”中有无法使用的内容：\n第 " + DecimalText(file.firstFaultLine) +
                        L" 行：" + RuleFaultText(file.firstFault) + L"。";
    if (file.faults > 1) text += L"\n另有 " + DecimalText(file.faults - 1) + L" 处错误。";
    text += L"\n\n有错误的规则未生效，其余规则照常。";
    return text;
}

std::vector<WatchedRule> Watched(const RulesFile& file) {
    std::vector<WatchedRule> rules;
    for (const SavedRule& rule : file.rules) {
        if (rule.fault != RuleFault::None || !rule.enabled) continue;
        const LockOverrides overrides = {TRUE, rule.borderless, rule.fullscreen, rule.monitor ? TRUE : FALSE};
        rules.push_back(MakeWatchedRule(rule.title, rule.program, rule.fillsMonitor, overrides));
    }
    return rules;
}

void ReadSavedRules(HWND mainWindow) {
    std::vector<unsigned char> bytes;
    DWORD error = 0;
    switch (ReadRulesFile(saved.path, &bytes, &error)) {
    case RulesRead::Missing:
        SetSavedRules(mainWindow, {});
        return;
    case RulesRead::Unreadable:
        // Held by an editor that is writing it, perhaps: looked at again at the next tick.
        saved.read = false;
        return;
    case RulesRead::TooLarge:
        Report(mainWindow, L"规则文件“" + saved.path + L"”超过 1 MiB，未读取；规则保持不变。");
        return;
    case RulesRead::Read:
        break;
    }
    RulesFile file = {};
    if (!ParseRulesFile(bytes.data(), bytes.size(), &file)) return;
    SetSavedRules(mainWindow, Watched(file));
    if (file.faults) Report(mainWindow, FaultReport(saved.path, file));
}

}  // namespace

void StartSavedRules(HWND mainWindow) {
    saved.havePath = RulesFilePath(&saved.path);
    saved.watchLock = CreateMutexW(nullptr, FALSE, kWatchLockName);
    SetTimer(mainWindow, kRulesFileTimerId, kRulesFileTimerMs, nullptr);
    PostMessageW(mainWindow, WM_LOOK_AT_RULES, 0, 0);
}

void LookAtSavedRules(HWND mainWindow) {
    if (!saved.havePath || !saved.watchLock) return;
    if (!saved.watching) {
        const DWORD taken = WaitForSingleObject(saved.watchLock, 0);
        if (taken != WAIT_OBJECT_0 && taken != WAIT_ABANDONED) return;
        saved.watching = true;
        saved.read = false;
    }
    const RulesFileStamp stamp = StampOf(saved.path);
    if (saved.read && SameStamp(stamp, saved.stamp)) return;
    saved.read = true;
    saved.stamp = stamp;
    ReadSavedRules(mainWindow);
}

void StopSavedRules(HWND mainWindow) {
    KillTimer(mainWindow, kRulesFileTimerId);
    if (saved.watchLock) {
        if (saved.watching) ReleaseMutex(saved.watchLock);
        CloseHandle(saved.watchLock);
    }
    saved = SavedRulesState{};
}

bool WatchesSavedRules() { return saved.watching; }

const wchar_t* RuleFaultText(RuleFault fault) {
    switch (fault) {
    case RuleFault::BadEncoding: return L"不是 UTF-8 或 UTF-16 编码的文字";
    case RuleFault::NotAKey: return L"不是“键 = 值”、“[名称]”或注释";
    case RuleFault::OutsideRule: return L"键不在任何规则（[名称]）之下";
    case RuleFault::BadName: return L"规则名称有误（须为 1 到 100 个字符，不含 [ 或 ]）";
    case RuleFault::DuplicateName: return L"规则名称与前面的规则重复";
    case RuleFault::UnknownKey: return L"无法识别的键";
    case RuleFault::BadValue: return L"值只能是 yes 或 no";
    case RuleFault::EmptyValue: return L"title 或 program 的值为空";
    case RuleFault::RepeatedKey: return L"同一规则中的键重复";
    case RuleFault::TooLong: return L"title 或 program 的值超过 1024 个字符";
    case RuleFault::NothingToMatch: return L"规则缺少 title、program 或 fills-monitor = yes";
    case RuleFault::TooMany: return L"超过 1000 条规则，其后的规则未读取";
    case RuleFault::None: break;
    }
    return L"有误";
}
