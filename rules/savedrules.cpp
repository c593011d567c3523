#include "savedrules.h"

#include <process.h>

#include <atomic>
#include <string>
#include <vector>

#include "../res/resource.h"
#include "../res/uitext.h"
#include "../settings/portable.h"
#include "rule.h"
#include "rulesstore.h"

namespace {

// Owned by the instance that watches the saved rules; left by its end (or abandoned by its
// death), so that another instance takes the watch over. One per rules file: a portable copy
// watches the rules of its own folder, whatever runs beside it (PlaceTag).
constexpr wchar_t kWatchLockName[] = L"Local\\Mureta.SavedRulesWatch";

struct SavedRulesState {
    HWND mainWindow;
    bool havePath;
    std::wstring path;
    std::wstring folder;   // <roaming>\Mureta, or the portable folder
    std::wstring roaming;  // watched until the folder is there
    // The watch's thread owns the lock while this instance watches; the event ends it.
    HANDLE watchLock;
    HANDLE stopEvent;
    HANDLE thread;
    std::atomic<bool> watching;
    // A look is posted and not yet made: changes meanwhile post no more.
    std::atomic<bool> lookPosted;
    // The version of the file the rules come from; a look that sees another reads it again.
    bool read;
    RulesFileStamp stamp;
    // Who is told of a file that is too large or has faults.
    RulesFileReport report;
    // What was told last, so that a write that leaves the faults as they were (a rule added,
    // switched off or removed elsewhere in the file) tells them no second time. Empty: nothing.
    std::wstring told;
};

SavedRulesState saved;

void PostLook() {
    if (!saved.lookPosted.exchange(true)) PostMessageW(saved.mainWindow, WM_LOOK_AT_RULES, 0, 0);
}

// How long the folder stays quiet after a change before the file is read.
constexpr DWORD kQuietMs = 100;

// Waits for the folder to change, or for the stop. False at the stop.
bool WaitForChanges() {
    constexpr DWORD kWhat = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_SIZE |
                            FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_ATTRIBUTES;
    HANDLE change = FindFirstChangeNotificationW(saved.folder.c_str(), FALSE, kWhat);
    const bool inFolder = change != INVALID_HANDLE_VALUE;
    // No folder yet: the roaming folder tells when it comes.
    if (!inFolder) change = FindFirstChangeNotificationW(saved.roaming.c_str(), FALSE, FILE_NOTIFY_CHANGE_DIR_NAME);
    if (change == INVALID_HANDLE_VALUE) {
        // Nothing to be told by: a look now and then instead.
        if (WaitForSingleObject(saved.stopEvent, 1000) == WAIT_OBJECT_0) return false;
        PostLook();
        return true;
    }
    bool going = true;
    bool changed = false;
    for (;;) {
        // A change is looked at once the folder has been quiet a moment, so that a file an
        // editor writes in several steps is read whole.
        HANDLE waits[2] = {saved.stopEvent, change};
        const DWORD woken = WaitForMultipleObjects(2, waits, FALSE, changed ? kQuietMs : INFINITE);
        if (woken == WAIT_TIMEOUT) {
            changed = false;
            PostLook();
            continue;
        }
        if (woken != WAIT_OBJECT_0 + 1) {
            going = woken != WAIT_OBJECT_0;
            break;
        }
        changed = true;
        // The folder may be there now, or gone: it is looked for again.
        if (!inFolder || !FindNextChangeNotification(change)) break;
    }
    if (changed && going) PostLook();
    FindCloseChangeNotification(change);
    // A notification that fails at once must not turn into a busy loop.
    if (going && WaitForSingleObject(saved.stopEvent, 50) == WAIT_OBJECT_0) going = false;
    return going;
}

unsigned __stdcall WatchThread(void*) {
    HANDLE waits[2] = {saved.stopEvent, saved.watchLock};
    const DWORD woken = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    // The other instance's end, or its death, hands the lock over.
    if (woken != WAIT_OBJECT_0 + 1 && woken != WAIT_ABANDONED_0 + 1) return 0;
    saved.watching = true;
    PostLook();
    while (WaitForChanges()) {
    }
    ReleaseMutex(saved.watchLock);
    return 0;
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

// The faults as they are, apart from where they stand: a line added above one moves it, and that
// is no new fault.
std::wstring FaultsOf(const RulesFile& file) {
    std::wstring faults = std::to_wstring(file.faults) + L'|' + std::to_wstring(static_cast<int>(file.firstFault)) +
                          L'|' + file.firstFaultKey + L'|' + file.firstFaultText;
    for (const SavedRule& rule : file.rules) {
        if (rule.fault == RuleFault::None) continue;
        faults += L'|' + rule.name + L'|' + std::to_wstring(static_cast<int>(rule.fault)) + L'|' + rule.faultKey +
                  L'|' + rule.faultText;
    }
    return faults;
}

// Tells the report once for what it is about.
void Tell(HWND mainWindow, const std::wstring& about, const RulesFile* file) {
    if (about == saved.told) return;
    saved.told = about;
    if (saved.report) saved.report(mainWindow, saved.path, file);
}

void ReadSavedRules(HWND mainWindow) {
    std::vector<unsigned char> bytes;
    DWORD error = 0;
    switch (ReadRulesFile(saved.path, &bytes, &error)) {
    case RulesRead::Missing:
        saved.told.clear();
        SetSavedRules(mainWindow, {});
        return;
    case RulesRead::Unreadable:
        // Held by an editor that is writing it, perhaps: looked at again soon.
        saved.read = false;
        SetTimer(mainWindow, kRulesFileTimerId, kRulesFileRetryMs, nullptr);
        return;
    case RulesRead::TooLarge:
        Tell(mainWindow, L"too large", nullptr);
        return;
    case RulesRead::Read:
        break;
    }
    RulesFile file = {};
    if (!ParseRulesFile(bytes.data(), bytes.size(), SystemCodePage(), &file)) return;
    SetSavedRules(mainWindow, Watched(file));
    if (file.faults)
        Tell(mainWindow, FaultsOf(file), &file);
    else
        saved.told.clear();
}

}  // namespace

void StartSavedRules(HWND mainWindow, RulesFileReport report) {
    saved.mainWindow = mainWindow;
    saved.report = report;
    saved.havePath = RulesFilePath(&saved.path);
    if (!saved.havePath) return;
    saved.folder = saved.path.substr(0, saved.path.find_last_of(L'\\'));
    saved.roaming = saved.folder.substr(0, saved.folder.find_last_of(L'\\'));
    saved.watchLock = CreateMutexW(nullptr, FALSE, (kWatchLockName + PlaceTag()).c_str());
    saved.stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!saved.watchLock || !saved.stopEvent) return;
    saved.thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, WatchThread, nullptr, 0, nullptr));
}

void LookAtSavedRules(HWND mainWindow) {
    saved.lookPosted = false;
    KillTimer(mainWindow, kRulesFileTimerId);
    if (!saved.watching) return;
    const RulesFileStamp stamp = StampOf(saved.path);
    if (saved.read && SameStamp(stamp, saved.stamp)) return;
    saved.read = true;
    saved.stamp = stamp;
    ReadSavedRules(mainWindow);
}

void StopSavedRules(HWND mainWindow) {
    KillTimer(mainWindow, kRulesFileTimerId);
    if (saved.thread) {
        SetEvent(saved.stopEvent);
        // It waits on nothing else: it ends at once, and lets the watch go as it does.
        WaitForSingleObject(saved.thread, INFINITE);
        CloseHandle(saved.thread);
    }
    if (saved.watchLock) CloseHandle(saved.watchLock);
    if (saved.stopEvent) CloseHandle(saved.stopEvent);
    saved.thread = nullptr;
    saved.watchLock = nullptr;
    saved.stopEvent = nullptr;
    saved.watching = false;
    saved.havePath = false;
    saved.read = false;
    saved.told.clear();
}

bool WatchesSavedRules() { return saved.watching; }

namespace {

// A key, value or line as a fault names it: a long one is cut, the whole shows in the list's tip.
constexpr size_t kFoundShownUnits = 40;

std::wstring Quoted(const std::wstring& found) {
    std::wstring shown = found;
    if (shown.size() > kFoundShownUnits) {
        shown.resize(kFoundShownUnits);
        // Half of a pair of surrogates is no character.
        if (shown.back() >= 0xD800 && shown.back() <= 0xDBFF) shown.pop_back();
        shown += L"…";
    }
    return L"“" + shown + L"”";
}

}  // namespace

std::wstring RuleFaultText(RuleFault fault, const std::wstring& key, const std::wstring& text) {
    switch (fault) {
    case RuleFault::BadEncoding: return UiText(IDS_FAULT_ENCODING);
    case RuleFault::NotAKey: return UiText(IDS_FAULT_NOT_A_KEY, {Quoted(text)});
    case RuleFault::OutsideRule: return UiText(IDS_FAULT_OUTSIDE_RULE, {Quoted(key)});
    case RuleFault::BadName: return UiText(IDS_FAULT_BAD_NAME, {Quoted(text)});
    case RuleFault::DuplicateName: return UiText(IDS_FAULT_DUPLICATE_NAME, {Quoted(text)});
    case RuleFault::UnknownKey: return UiText(IDS_FAULT_UNKNOWN_KEY, {Quoted(key)});
    case RuleFault::BadValue: return UiText(IDS_FAULT_BAD_VALUE, {Quoted(key), Quoted(text)});
    case RuleFault::EmptyValue: return UiText(IDS_FAULT_EMPTY_VALUE, {Quoted(key)});
    case RuleFault::RepeatedKey: return UiText(IDS_FAULT_REPEATED_KEY, {Quoted(key)});
    case RuleFault::TooLong: return UiText(IDS_FAULT_TOO_LONG, {Quoted(key)});
    case RuleFault::NothingToMatch: return UiText(IDS_FAULT_NOTHING_TO_MATCH);
    case RuleFault::TooMany: return UiText(IDS_FAULT_TOO_MANY);
    case RuleFault::None: break;
    }
    return UiText(IDS_FAULT_OTHER);
}
