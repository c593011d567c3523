#include "winevents.h"

#include <process.h>

namespace {

enum class Answer { NotAsked, Come, DoNotCome };

struct ProbeState {
    Answer answer;
    HANDLE thread;
    // The probe thread's own.
    HWND window;
    bool seen;
};

ProbeState probe;

// Windows has raised window events since long before any system this runs on; only Wine may
// not, which its ntdll says.
bool UnderWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

void CALLBACK ProbeEvent(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG, DWORD, DWORD) {
    if (event == EVENT_OBJECT_LOCATIONCHANGE && object == OBJID_WINDOW && window == probe.window) probe.seen = true;
}

// Out-of-context events arrive as sent messages do: posted ones wait for the message loop.
void WaitHandlingSentMessages(DWORD limitMs) {
    const DWORD start = GetTickCount();
    while (!probe.seen) {
        const DWORD waited = GetTickCount() - start;
        if (waited >= limitMs) return;
        HANDLE none = nullptr;
        MsgWaitForMultipleObjectsEx(0, &none, limitMs - waited, QS_SENDMESSAGE, 0);
        MSG message;
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}

// On a thread of its own, so that the wait handles no message sent to the program's windows
// (a click on the tray icon then opened its menu inside the wait). A message-only window has no
// window on the X display, so the thread never opens one, and may end at any time.
unsigned __stdcall Probe(void*) {
    probe.seen = false;
    probe.window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 1, 1, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr),
                                   nullptr);
    if (!probe.window) return 0;
    HWINEVENTHOOK hook = SetWinEventHook(EVENT_OBJECT_LOCATIONCHANGE, EVENT_OBJECT_LOCATIONCHANGE, nullptr, ProbeEvent,
                                         GetCurrentProcessId(), GetCurrentThreadId(), WINEVENT_OUTOFCONTEXT);
    if (hook) {
        SetWindowPos(probe.window, nullptr, 1, 0, 1, 1, SWP_NOZORDER | SWP_NOACTIVATE);
        WaitHandlingSentMessages(kWindowEventProbeMs);
        UnhookWinEvent(hook);
    }
    DestroyWindow(probe.window);
    probe.window = nullptr;
    return hook && probe.seen ? 1 : 0;
}

void Answered(Answer answer) {
    probe.answer = answer;
    // For whoever looks with a debugger or Wine's debug channel, not for the user.
    OutputDebugStringW(answer == Answer::Come ? L"Mureta: window events come\n" : L"Mureta: no window events; polling\n");
}

}  // namespace

void StartWindowEventProbe() {
    if (probe.answer != Answer::NotAsked || probe.thread) return;
    if (!UnderWine()) {
        Answered(Answer::Come);
        return;
    }
    probe.thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, Probe, nullptr, 0, nullptr));
    // Without a thread there is no finding out: the polling works everywhere.
    if (!probe.thread) Answered(Answer::DoNotCome);
}

bool WindowEventsCome() {
    if (probe.answer == Answer::NotAsked) {
        StartWindowEventProbe();
        if (probe.thread) {
            // The probe's own wait is bounded; this one only in case its thread never got to run.
            DWORD code = 0;
            const bool ended = WaitForSingleObject(probe.thread, kWindowEventProbeMs * 50) == WAIT_OBJECT_0;
            Answered(ended && GetExitCodeThread(probe.thread, &code) && code == 1 ? Answer::Come : Answer::DoNotCome);
            CloseHandle(probe.thread);
            probe.thread = nullptr;
        }
    }
    return probe.answer == Answer::Come;
}

PassWait DecidePassWait() {
    if (UnderWine()) return PassWait::Sleep;
    // Systems before Windows 10 1803 refuse the flag (error 87).
    HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr, kHighResolutionTimerFlag, TIMER_ALL_ACCESS);
    if (!timer) return PassWait::TimerPeriod;
    CloseHandle(timer);
    return PassWait::HighResolutionTimer;
}

PassWait PassWaitHere() {
    static PassWait way;
    static bool decided;
    if (decided) return way;
    decided = true;
    way = DecidePassWait();
    // For whoever looks with a debugger or Wine's debug channel, as the probe's answer is.
    OutputDebugStringW(way == PassWait::HighResolutionTimer ? L"Mureta: the lock's pass waits on a high-resolution timer\n"
                       : way == PassWait::TimerPeriod      ? L"Mureta: the lock's pass waits with Sleep(1) at a 1 ms timer period\n"
                                                           : L"Mureta: the lock's pass waits with Sleep(1)\n");
    return way;
}

const char* PassWaitName(PassWait way) {
    switch (way) {
    case PassWait::HighResolutionTimer: return "high-resolution timer";
    case PassWait::TimerPeriod: return "timeBeginPeriod(1) and Sleep(1)";
    case PassWait::Sleep: return "Sleep(1)";
    }
    return "?";
}

LockWake LockWakeHere() { return WindowEventsCome() ? LockWake::WhenTold : LockWake::Passes; }

const char* LockWakeName(LockWake way) {
    return way == LockWake::WhenTold ? "when told (raw input, window events, its stop)" : "its passes";
}
