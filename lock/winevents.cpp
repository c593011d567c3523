#include "winevents.h"

namespace {

enum class Answer { NotAsked, Come, DoNotCome };

struct ProbeState {
    Answer answer;
    HWND window;
    bool seen;
};

ProbeState probe;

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

bool Probe() {
    probe.seen = false;
    probe.window = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, L"STATIC", L"", WS_POPUP, -32000, -32000, 1, 1,
                                   nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!probe.window) return false;
    HWINEVENTHOOK hook = SetWinEventHook(EVENT_OBJECT_LOCATIONCHANGE, EVENT_OBJECT_LOCATIONCHANGE, nullptr, ProbeEvent,
                                         GetCurrentProcessId(), GetCurrentThreadId(), WINEVENT_OUTOFCONTEXT);
    if (hook) {
        SetWindowPos(probe.window, nullptr, -31999, -32000, 1, 1, SWP_NOZORDER | SWP_NOACTIVATE);
        WaitHandlingSentMessages(kWindowEventProbeMs);
        UnhookWinEvent(hook);
    }
    DestroyWindow(probe.window);
    probe.window = nullptr;
    return hook && probe.seen;
}

}  // namespace

bool WindowEventsCome() {
    if (probe.answer == Answer::NotAsked) {
        probe.answer = Probe() ? Answer::Come : Answer::DoNotCome;
        // For whoever looks with a debugger or Wine's debug channel, not for the user.
        OutputDebugStringW(probe.answer == Answer::Come ? L"Mureta: window events come\n"
                                                        : L"Mureta: no window events; polling\n");
    }
    return probe.answer == Answer::Come;
}
