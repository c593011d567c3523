#include <process.h>

#include <algorithm>

#include "../res/resource.h"
#include "listen.h"
#include "lockcontrol.h"
#include "winevents.h"

std::atomic<uint32_t> lockPasses;
EventLooks lockEventLooks;

namespace {

// Where no event tells of changes, how often a pass looks whether the target moved (its window
// rectangle) and whether its style changed: a moved target is followed and a changed style pinned
// again within about 10 ms, and the passes between make one round trip to the window server.
constexpr unsigned kPassesPerTargetLook = 8;
// At least this often a pass looks at everything anyway (the window in front, the client area, the
// style): an event that is missed, or a change that shows in none of the signs, costs
// no more than this.
constexpr DWORD kFullLookMs = 50;
// How often a confinement in force is checked against the cursor: under Wine it may read as in
// force and not hold the pointer (see the pass). Reading the cursor is the dearest call there is
// here, and such a loss is rare.
constexpr DWORD kCursorLookMs = 100;
// A lock that sleeps until told reads the cursor once the mouse has been still this long after a
// move: the raw move can come before the system has placed the cursor.
constexpr DWORD kCursorSettleMs = 10;
// Of a sleeping lock's looks by itself, every this many takes the client area again.
constexpr unsigned kLooksByTimePerMeasure = 4;

// Why the next pass looks at once: told by the system's events that another window came to the
// front or that the target may have moved, or by the pass itself. Set and read on the worker's
// thread only.
enum Told : unsigned { kToldFront = 1, kToldMove = 2, kToldSelf = 4, kToldEnd = 8 };

struct PassEvents {
    HWND target;
    unsigned told;
};

PassEvents passEvents;

void CALLBACK TargetEvent(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG, DWORD, DWORD) {
    if (event == EVENT_SYSTEM_FOREGROUND) passEvents.told |= kToldFront;
    else if (window == passEvents.target && object == OBJID_WINDOW)
        passEvents.told |= event == EVENT_OBJECT_DESTROY ? kToldEnd : kToldMove;
}

// How long a wait on the timer may last at most, should the timer never come due.
constexpr DWORD kTimerWaitLimitMs = 20;

typedef BOOL(WINAPI* ProcessInformationCall)(HANDLE, PROCESS_INFORMATION_CLASS, LPVOID, DWORD);
typedef UINT(WINAPI* TimerPeriodCall)(UINT);

// The cast goes through the one function type that stands for any.
template <typename Call>
Call Found(HMODULE module, const char* name) {
    const FARPROC found = module ? GetProcAddress(module, name) : nullptr;
    return reinterpret_cast<Call>(reinterpret_cast<void (*)()>(found));
}

constexpr ULONG kUnthrottled = PROCESS_POWER_THROTTLING_EXECUTION_SPEED | PROCESS_POWER_THROTTLING_IGNORE_TIMER_RESOLUTION;

// What a lock holds of the system to keep its pace, from its first pass to its end only: a
// finer timer costs power.
struct PassPace {
    PassWait way;
    HANDLE timer;
    HMODULE winmm;
    TimerPeriodCall endPeriod;  // set while a 1 ms period is held
    bool unthrottled;
    PROCESS_POWER_THROTTLING_STATE earlier;
};

// Windows 11 gives a minimised or hidden window's process the default timer and slows it down
// (EcoQoS) unless it opts out; Mureta minimises itself when a lock starts. Looked up by name:
// Wine 8 has no GetProcessInformation, and a missing import would keep the program from
// starting. Where the call fails (Wine 8: ERROR_INVALID_FUNCTION) nothing changed.
void Unthrottle(PassPace* pace) {
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    const ProcessInformationCall get = Found<ProcessInformationCall>(kernel, "GetProcessInformation");
    const ProcessInformationCall set = Found<ProcessInformationCall>(kernel, "SetProcessInformation");
    if (!set) return;
    // Without an answer the earlier state is the system's own management, which is what a
    // process has that never asked.
    PROCESS_POWER_THROTTLING_STATE earlier = {PROCESS_POWER_THROTTLING_CURRENT_VERSION, 0, 0};
    if (!get || !get(GetCurrentProcess(), ProcessPowerThrottling, &earlier, sizeof earlier))
        earlier = PROCESS_POWER_THROTTLING_STATE{PROCESS_POWER_THROTTLING_CURRENT_VERSION, 0, 0};
    PROCESS_POWER_THROTTLING_STATE state = earlier;
    state.ControlMask |= kUnthrottled;
    state.StateMask &= ~kUnthrottled;
    if (!set(GetCurrentProcess(), ProcessPowerThrottling, &state, sizeof state)) return;
    pace->unthrottled = true;
    pace->earlier = earlier;
}

void Rethrottle(PassPace* pace) {
    if (!pace->unthrottled) return;
    const ProcessInformationCall set =
        Found<ProcessInformationCall>(GetModuleHandleW(L"kernel32.dll"), "SetProcessInformation");
    if (set) set(GetCurrentProcess(), ProcessPowerThrottling, &pace->earlier, sizeof pace->earlier);
    pace->unthrottled = false;
}

// The system's timer at 1 ms. The library is loaded for this way only, so that the program's
// start does not pay for it, and from the system's folder only.
void HoldTimerPeriod(PassPace* pace) {
    const HMODULE winmm = LoadLibraryExW(L"winmm.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    const TimerPeriodCall begin = Found<TimerPeriodCall>(winmm, "timeBeginPeriod");
    const TimerPeriodCall end = Found<TimerPeriodCall>(winmm, "timeEndPeriod");
    if (begin && end && begin(1) == 0) {
        pace->winmm = winmm;
        pace->endPeriod = end;
    } else if (winmm) {
        FreeLibrary(winmm);
    }
}

void BeginPace(PassWait way, PassPace* pace) {
    *pace = PassPace{};
    pace->way = way;
    // Under Wine Sleep(1) keeps the pace by itself, and the calls below would only cost.
    if (way == PassWait::Sleep) return;
    Unthrottle(pace);
    if (way == PassWait::HighResolutionTimer) {
        pace->timer = CreateWaitableTimerExW(nullptr, nullptr, kHighResolutionTimerFlag,
                                             TIMER_MODIFY_STATE | SYNCHRONIZE);
        if (pace->timer) return;
        pace->way = PassWait::TimerPeriod;
    }
    HoldTimerPeriod(pace);
}

// A lock that sleeps until told needs no finer timer; it still opts out of being slowed down
// where its passes would (Windows), as a throttled thread answers a move later.
void BeginQuietPace(PassWait way, PassPace* pace) {
    *pace = PassPace{};
    pace->way = way;
    if (way != PassWait::Sleep) Unthrottle(pace);
}

// However the lock ends, what it held goes back.
void EndPace(PassPace* pace) {
    if (pace->timer) CloseHandle(pace->timer);
    if (pace->endPeriod) pace->endPeriod(1);
    if (pace->winmm) FreeLibrary(pace->winmm);
    Rethrottle(pace);
    *pace = PassPace{};
}

// The events come to this thread as sent messages do. On the timer the wait takes them too: an
// event wakes it at once, its callback runs inside the PeekMessage, and the pass that follows
// looks; the queue is handled after every wait on the timer, in case an event did not wake it
// (a call that costs next to nothing on Windows, the one system that waits so). With Sleep(1) a wait for them and a look at the queue would cost two round trips to the
// window server each pass (under Wine); the queue's state is read where the system keeps it at
// hand, every fourth pass (a few milliseconds more for an event, a sixth of the pass's cost
// less), and the queue handled only when something is in it.
void WaitForNextPass(const PassPace& pace, bool events, uint32_t pass) {
    MSG message;
    if (pace.timer) {
        LARGE_INTEGER due;
        due.QuadPart = -10000;  // a millisecond from now, in 100 ns units
        if (SetWaitableTimer(pace.timer, &due, 0, nullptr, nullptr, FALSE)) {
            MsgWaitForMultipleObjectsEx(1, &pace.timer, kTimerWaitLimitMs, QS_SENDMESSAGE, MWMO_INPUTAVAILABLE);
            if (events) PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
            return;
        }
    }
    Sleep(1);
    if (!events || (pass & 3) || !(HIWORD(GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE)) return;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
}

// The target's client area in screen coordinates. Both corners are mapped point by point, as
// two ClientToScreen calls would, in one call: each call on another program's window is a round
// trip to the window server. A third point keeps the call from treating the two as a rectangle,
// which it would reorder for a mirrored window; so the corners are ordered here: a mirrored
// window maps its left edge to the right, and ClipCursor refuses a rectangle inside out.
void MeasureClient(HWND target, RECT* rect) {
    GetClientRect(target, rect);
    POINT corners[3] = {{rect->left, rect->top}, {rect->right, rect->bottom}, {0, 0}};
    MapWindowPoints(target, nullptr, corners, 3);
    *rect = RECT{std::min(corners[0].x, corners[1].x), std::min(corners[0].y, corners[1].y),
                 std::max(corners[0].x, corners[1].x), std::max(corners[0].y, corners[1].y)};
}

// Whether a point is inside the rectangle, its right and bottom edges counted in or not.
bool Inside(POINT point, const RECT& rect, bool edges) {
    const LONG right = edges ? rect.right + 1 : rect.right;
    const LONG bottom = edges ? rect.bottom + 1 : rect.bottom;
    return point.x >= rect.left && point.x < right && point.y >= rect.top && point.y < bottom;
}

void Measure(HWND target, TargetGeometry* geometry) {
    RECT rect;
    MeasureClient(target, &rect);
    geometry->width = rect.right - rect.left;
    geometry->height = rect.bottom - rect.top;
    geometry->left = rect.left;
    geometry->top = rect.top;
}

typedef DPI_AWARENESS_CONTEXT(WINAPI* SetThreadDpiContext)(DPI_AWARENESS_CONTEXT);

SetThreadDpiContext FindSetThreadDpiContext() {
    // Looked up by name: systems older than Windows 10 1607 do not have it. The cast goes
    // through the one function type that stands for any.
    const FARPROC found = GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetThreadDpiAwarenessContext");
    return reinterpret_cast<SetThreadDpiContext>(reinterpret_cast<void (*)()>(found));
}

// On a scaled desktop a DPI-unaware thread sees a per-monitor-aware window of another program
// scaled down, and a clip set from that is rounded back up a pixel off. Per-monitor aware, this
// thread reads and sets physical pixels everywhere. The program's windows keep their own
// awareness. Returns the context to put back, or null when there is none (no such call, or
// refused): then the pass works in whatever the thread had.
DPI_AWARENESS_CONTEXT UsePhysicalPixels() {
    SetThreadDpiContext set = FindSetThreadDpiContext();
    return set ? set(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2) : nullptr;
}

void RestoreDpiContext(DPI_AWARENESS_CONTEXT previous) {
    if (!previous) return;
    SetThreadDpiContext set = FindSetThreadDpiContext();
    if (set) set(previous);
}

// The mandatory integrity level of a process's token (its last sub-authority).
bool IntegrityLevel(HANDLE process, DWORD* level) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return false;
    alignas(TOKEN_MANDATORY_LABEL) BYTE buffer[64];
    DWORD size = 0;
    const bool read = GetTokenInformation(token, TokenIntegrityLevel, buffer, sizeof buffer, &size) != FALSE;
    CloseHandle(token);
    if (!read) return false;
    const PSID sid = reinterpret_cast<TOKEN_MANDATORY_LABEL*>(buffer)->Label.Sid;
    const UCHAR count = *GetSidSubAuthorityCount(sid);
    if (count == 0) return false;
    *level = *GetSidSubAuthority(sid, count - 1u);
    return true;
}

// True when the target refused the call for access, as a window of a program that runs as
// administrator does to one that does not. Another failure is not told apart: a window that is
// gone is found out by the pass, and the rest is left undone as before. A window that went during
// the call refused nothing, whatever error its end left: closing a locked window is no reason to
// tell the user that it runs as administrator.
bool StyleRefused(HWND target, int index, LONG_PTR value) {
    // A previous value of 0 reads the same as a failure; only the error tells them apart.
    SetLastError(0);
    return threadOps.setWindowLongPtr(target, index, value) == 0 && GetLastError() == ERROR_ACCESS_DENIED &&
           IsWindow(target);
}

bool PlacementRefused(HWND target, int x, int y, int cx, int cy, UINT flags) {
    // A failure that sets no error must not read one left by an earlier call.
    SetLastError(0);
    return !threadOps.setWindowPos(target, nullptr, x, y, cx, cy, flags) && GetLastError() == ERROR_ACCESS_DENIED &&
           IsWindow(target);
}

bool CoverPrimaryScreen(HWND target) {
    return !PlacementRefused(target, 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), 0);
}

// The user is told once per lock, by the tray icon: the window stays confined, and nothing
// would change by asking again, as the target keeps its rights for as long as it exists.
void TellRefused(const LockRequest* request, bool* told) {
    if (*told) return;
    *told = true;
    if (request->mainWindow) PostMessageW(request->mainWindow, WM_TARGET_REFUSED, 0, 0);
}

// Whether the target's program may run with more rights than this one, or cannot be asked: on
// Windows the window in front of such a program keeps the mouse's raw input (and its events)
// from a program with fewer, and nothing would say so. Under Wine every program has the same.
bool MayOutrank(HWND target) {
    DWORD pid = 0;
    GetWindowThreadProcessId(target, &pid);
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) return true;
    DWORD theirs = 0;
    DWORD ours = 0;
    const bool read = IntegrityLevel(process, &theirs) && IntegrityLevel(GetCurrentProcess(), &ours);
    CloseHandle(process);
    return !read || theirs > ours;
}

// A target that refuses a change for access runs with more rights than this program: from then
// on the lock cannot tell that it hears, and makes passes at the pace of its way.
bool StopHearing(Listener* listener, PassPace* pace, PassWait way, bool listening) {
    if (!listening) return false;
    StopListening(listener);
    lockQuiet.sleeping.store(0);
    EndPace(pace);
    BeginPace(way, pace);
    return false;
}

// Returns once the UI thread waits in a join that will last until this thread has ended. When
// the join was given up (the target kept this worker too long), the page is asked to join again.
void AwaitJoin(LockRequest* request) {
    for (;;) {
        int32_t phase = kJoining;
        if (request->endPhase.compare_exchange_strong(phase, kWorkerEnding)) return;
        phase = kNoJoin;
        if (request->endPhase.compare_exchange_strong(phase, kWorkerWaiting)) break;
        // A join began in between: meet it.
    }
    PostMessageW(request->targetPage, WM_WORKER_DONE, 0, 0);
    WaitForSingleObject(request->endAllowed, INFINITE);
}

}  // namespace

HWINEVENTHOOK HookWindowEvent(DWORD event, DWORD process, DWORD thread, WINEVENTPROC proc) {
    return SetWinEventHook(event, event, nullptr, proc, process, thread, WINEVENT_OUTOFCONTEXT);
}

bool ToggleBorderless(HWND target) {
    const LONG_PTR style = GetWindowLongPtrW(target, GWL_STYLE);
    if (StyleRefused(target, GWL_STYLE, style ^ (WS_CAPTION | WS_SYSMENU | WS_THICKFRAME))) return false;
    if (!StyleRefused(target, GWL_EXSTYLE, GetWindowLongPtrW(target, GWL_EXSTYLE) ^ WS_EX_WINDOWEDGE)) return true;
    // Half a toggle would be undone by no other step: the style goes back.
    threadOps.setWindowLongPtr(target, GWL_STYLE, style);
    return false;
}

bool PlaceBorderless(WindowEntry target, TargetGeometry* geometry) {
    Measure(target.window, geometry);
    return !PlacementRefused(target.window, geometry->left, geometry->top, geometry->width, geometry->height, 0);
}

bool PlaceFullscreen(WindowEntry target, TargetGeometry* geometry) {
    Measure(target.window, geometry);
    return CoverPrimaryScreen(target.window);
}

unsigned __stdcall LockWorker(void* argument) {
    LockRequest* request = static_cast<LockRequest*>(argument);
    const WindowEntry target = request->target;
    const HWND t = target.window;
    const LockOverrides overrides = request->overrides;
    const bool minimize = !overrides.commandLine && request->settings->minimize != 0;
    const bool foreground =
        (!overrides.commandLine && request->settings->foreground != 0) || request->forceForeground;
    const bool borderless = ChosenOption(overrides, overrides.borderless, request->settings->borderless);
    const bool fullscreen = ChosenOption(overrides, overrides.fullscreen, request->settings->fullscreen);
    const DPI_AWARENESS_CONTEXT previousDpiContext = UsePhysicalPixels();

    // Where the window was, to hand it back exactly so: putting the window rectangle over the
    // old client rectangle would shrink a framed window by its frame at every run.
    RECT before;
    const bool measured = (borderless || fullscreen) && GetWindowRect(t, &before);

    // A target that refuses a step of the two options for access gets neither: what was done of
    // them is undone at once, and the lock goes on confined with the window as it was.
    bool told = false;
    bool refused = false;
    bool toggled = false;
    TargetGeometry geometry = {};
    if (borderless) {
        toggled = ToggleBorderless(t);
        refused = !toggled;
    }
    bool applied = false;
    if ((borderless || fullscreen) && !refused) {
        applied = fullscreen ? PlaceFullscreen(target, &geometry) : PlaceBorderless(target, &geometry);
        refused = !applied;
        if (refused && toggled) toggled = !ToggleBorderless(t);
    }
    const bool placed = applied && measured;
    // A main window that is already minimised (hidden by an earlier run) gets no size message
    // from another minimise and would come back as a minimised window: hide it instead.
    if (minimize) ShowWindow(request->mainWindow, IsIconic(request->mainWindow) ? SW_HIDE : SW_MINIMIZE);
    if (foreground) {
        SetForegroundWindow(t);
        SetActiveWindow(t);
    }
    bool thickFrame = false;
    // A target that refused its style once refuses it for as long as it exists: then it is not
    // pinned, rather than asked again at every look.
    bool pinRefused = false;
    LONG_PTR thickFrameStyle = 0;
    if (GetWindowLongPtrW(t, GWL_STYLE) & WS_THICKFRAME) {
        thickFrameStyle = GetWindowLongPtrW(t, GWL_STYLE);
        pinRefused = StyleRefused(t, GWL_STYLE, thickFrameStyle ^ WS_THICKFRAME);
        thickFrame = !pinRefused;
    }
    if (refused || pinRefused) TellRefused(request, &told);
    const LONG_PTR pinnedStyle = GetWindowLongPtrW(t, GWL_STYLE);
    bool freed = false;
    // Where the system raises window events, a move of the target and a change of the window in
    // front say so; elsewhere (Wine 8) a confinement that is no longer ours is the sign, since
    // the system drops it at each change of the window in front, and a changed window rectangle
    // the sign of a move.
    const bool events = request->windowEvents != FALSE;
    passEvents = PassEvents{t, kToldSelf};
    HWINEVENTHOOK frontHook = nullptr;
    HWINEVENTHOOK moveHook = nullptr;
    HWINEVENTHOOK endHook = nullptr;
    // A lock that sleeps until told has to hear everything that matters: the mouse, the window in
    // front, the target's moves and its end. Whatever it cannot hear, it makes passes instead.
    const bool whenTold = request->wake == LockWake::WhenTold && !refused && !pinRefused && !MayOutrank(t);
    if (events) {
        // The target's process only: Wine refuses a hook on both the process and the thread of
        // another program (error 87), and the callback looks at the window anyway.
        DWORD pid = 0;
        GetWindowThreadProcessId(t, &pid);
        frontHook = threadOps.hookEvent(EVENT_SYSTEM_FOREGROUND, 0, 0, TargetEvent);
        moveHook = threadOps.hookEvent(EVENT_OBJECT_LOCATIONCHANGE, pid, 0, TargetEvent);
        // Between passes a closed target is found by the next look; a sleeping lock is told.
        if (whenTold) endHook = threadOps.hookEvent(EVENT_OBJECT_DESTROY, pid, 0, TargetEvent);
    }
    Listener listener = {};
    bool listening = whenTold && (!events || (frontHook && moveHook && endHook)) && StartListening(&listener);
    lockQuiet.sleeping.store(listening ? 1 : 0);
    // For whoever looks with a debugger or Wine's debug channel, as the pace's choice is.
    if (request->wake == LockWake::WhenTold)
        OutputDebugStringW(listening ? L"Mureta: the lock sleeps until the mouse, a window event or its stop wakes it\n"
                                     : L"Mureta: the lock cannot hear all it needs; it makes passes\n");
    const DWORD quietLookMs = request->quietLookMs ? request->quietLookMs : kQuietLookMs;
    bool inFront = false;
    RECT client = {};
    RECT windowRect = {};
    unsigned passesSinceTargetLook = 0;
    DWORD lookedAt = GetTickCount();
    DWORD cursorLookedAt = lookedAt;
    // What ended the last wait of a lock that sleeps until told.
    unsigned woken = 0;
    // Whether the mouse moved since the cursor was last read.
    bool cursorDue = false;
    unsigned looksByTime = 0;
    DWORD movedAt = 0;
    PassPace pace;
    if (listening) BeginQuietPace(request->passWait, &pace);
    else BeginPace(request->passWait, &pace);

    while (request->running->load() != 0) {
        RECT current;
        const bool clipRead = GetClipCursor(&current) != FALSE;
        const bool ours = clipRead && inFront && EqualRect(&current, &client);
        const DWORD now = GetTickCount();
        // A confinement lost while in front is looked into at once: with events too, so that
        // nothing is confined while another window has come to the front whose event is still on
        // its way. Without events, the window in front is looked at each pass while the target is
        // behind.
        const DWORD fullLookMs = listening ? quietLookMs : kFullLookMs;
        bool look = passEvents.told != 0 || now - lookedAt >= fullLookMs || (!ours && (inFront || !events));
        bool styleLook = look;
        if (!look && !events && ++passesSinceTargetLook >= kPassesPerTargetLook) {
            passesSinceTargetLook = 0;
            styleLook = true;
            // One call says whether it moved or was resized; the client area costs two more.
            RECT rect;
            look = !GetWindowRect(t, &rect) || !EqualRect(&rect, &windowRect);
        }
        if (look) {
            if (passEvents.told & kToldFront) lockEventLooks.front.fetch_add(1, std::memory_order_relaxed);
            if (passEvents.told & kToldMove) lockEventLooks.move.fetch_add(1, std::memory_order_relaxed);
            // A look of a sleeping lock by itself, with nothing told and the confinement ours:
            // the events tell of every move, so the client area is taken again only at every
            // few such looks, in case one was missed.
            const bool onlyTime = listening && events && passEvents.told == 0 && ours;
            const bool measure = !onlyTime || ++looksByTime % kLooksByTimePerMeasure == 0;
            passEvents.told = 0;
            passesSinceTargetLook = 0;
            lookedAt = now;
            // The rectangle and the cursor matter only while the target is in front, so they
            // are read only then.
            inFront = GetForegroundWindow() == t;
            if (inFront && measure) {
                if (!(overrides.monitor && MeasureMonitor(t, &client))) MeasureClient(t, &client);
                if (!events && !GetWindowRect(t, &windowRect)) windowRect = RECT{};
            }
        }
        if (styleLook) {
            // A window that is gone reads style 0; only then is it worth asking whether it exists.
            const LONG_PTR style = GetWindowLongPtrW(t, GWL_STYLE);
            if (style == 0 && !GetWindow(t, GW_HWNDFIRST)) {
                request->running->store(0);
                PostMessageW(request->targetPage, WM_COMMAND, IDC_STOP, 0);
                break;
            }
            if (style != pinnedStyle && !pinRefused) {
                if (StyleRefused(t, GWL_STYLE, pinnedStyle)) {
                    pinRefused = true;
                    TellRefused(request, &told);
                    listening = StopHearing(&listener, &pace, request->passWait, listening);
                } else {
                    // The system keeps WS_MINIMIZE through a style change; only showing the
                    // window again takes it off.
                    if ((GetWindowLongPtrW(t, GWL_STYLE) & ~pinnedStyle) & WS_MINIMIZE)
                        ShowWindow(t, SW_SHOWNOACTIVATE);
                    const bool placedAgain =
                        !applied || (fullscreen ? CoverPrimaryScreen(t) : PlaceBorderless(target, &geometry));
                    if (!placedAgain) {
                        TellRefused(request, &told);
                        listening = StopHearing(&listener, &pace, request->passWait, listening);
                    }
                    passEvents.told |= kToldSelf;
                }
            }
        }
        if (inFront && !FreeKeyHeld(&freed)) {
            // Re-confining to the rectangle already in force changes nothing, and under some
            // systems costs more than the rest of the pass, so such a pass reads the cursor only
            // every few passes (a round trip to the window server). Under Wine that confinement
            // may still not hold the pointer: its grab of the X display can fail or be lost
            // beside another program's pointer grab (one for each SetCursorPos there), and
            // nothing says so; a cursor outside it, which a holding confinement never shows,
            // asks for it again.
            const bool inForce = clipRead && EqualRect(&current, &client);
            if (!inForce) {
                // The button is asked first: the cursor is needed only while it is held, and
                // under Wine a thread's first read of it opens the thread's own connection to
                // the X display, which would hold up the first confinement by tens of ms.
                POINT cursor = {};
                if (GetAsyncKeyState(VK_LBUTTON) == 0 || (GetCursorPos(&cursor) && Inside(cursor, client, true)))
                    ClipCursor(&client);
            } else if (now - cursorLookedAt >= kCursorLookMs &&
                       (!listening || (cursorDue && now - movedAt >= kCursorSettleMs) || woken == kWokenByTime)) {
                // A lock that sleeps until told reads it after the mouse moved and settled, and
                // at its own look: a pointer that a confinement in force does not hold gets out
                // by moving, and under Wine a move that no grab holds may raise no raw input.
                cursorDue = false;
                cursorLookedAt = now;
                POINT cursor = {};
                if (GetCursorPos(&cursor) && !Inside(cursor, client, false) &&
                    (Inside(cursor, client, true) || GetAsyncKeyState(VK_LBUTTON) == 0))
                    ClipCursor(&client);
            }
        }
        const uint32_t pass = lockPasses.fetch_add(1, std::memory_order_relaxed);
        if (!listening) {
            WaitForNextPass(pace, events, pass);
            continue;
        }
        // Until the next look by itself; a look made early starts the count again.
        const DWORD since = GetTickCount() - lookedAt;
        DWORD limitMs = since >= fullLookMs ? 0 : fullLookMs - since;
        if (cursorDue && inFront) {
            const DWORD sinceCursor = GetTickCount() - cursorLookedAt;
            const DWORD sinceMove = GetTickCount() - movedAt;
            limitMs = std::min(limitMs, std::max(sinceCursor >= kCursorLookMs ? 0 : kCursorLookMs - sinceCursor,
                                                 sinceMove >= kCursorSettleMs ? 0 : kCursorSettleMs - sinceMove));
        }
        woken = WaitUntilTold(&listener, request->joining, limitMs);
        if (woken & kWokenByMove) {
            cursorDue = true;
            movedAt = GetTickCount();
        }
    }
    StopListening(&listener);
    lockQuiet.sleeping.store(0);
    EndPace(&pace);
    if (frontHook) UnhookWinEvent(frontHook);
    if (moveHook) UnhookWinEvent(moveHook);
    if (endHook) UnhookWinEvent(endHook);

    // The end steps and the thread's end wait until the UI thread is in its join, where it
    // handles sent messages only. Under Wine a thread that used the display must not end while
    // another thread of the process paints: its display is closed then, and Xlib's shared state
    // is not safe for that (seen as a deadlock in the painting thread and as heap corruption).
    if (request->joining) WaitForSingleObject(request->joining, kJoinStartLimitMs);
    if (thickFrame) threadOps.setWindowLongPtr(t, GWL_STYLE, thickFrameStyle);
    if (toggled) ToggleBorderless(t);
    if (placed) {
        threadOps.setWindowPos(t, nullptr, before.left, before.top, before.right - before.left,
                               before.bottom - before.top, SWP_FRAMECHANGED);
    }
    ClipCursor(nullptr);
    RestoreDpiContext(previousDpiContext);
    if (request->joining && request->endAllowed) AwaitJoin(request);
    _endthreadex(1);
    return 1;
}
