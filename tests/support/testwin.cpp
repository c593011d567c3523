// Opens the windows that the tests aim at, in a process of its own. One argument per window,
// "key=value;key=value": class, title (UTF-8), style, ex (hex), x, y, w, h, show (0/1), owner
// (index of an earlier window), dpi (permonitor: the window is per-monitor DPI aware, v2, where
// the system has that; its coordinates are then physical pixels). Ends when its last window is gone.
#include <windows.h>

#include <cwchar>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr UINT kHangMessage = WM_APP + 1;
constexpr UINT kRestyleAndHangMessage = WM_APP + 2;
constexpr UINT kRestyleAndHoldMessage = WM_APP + 3;
constexpr wchar_t kReleaseEventName[] = L"MuretaTestWin.release";
constexpr UINT kSetStyleMessage = WM_APP + 4;
constexpr UINT kLeaveTopLevelMessage = WM_APP + 5;
constexpr UINT kFrontWindowMessage = WM_APP + 6;
constexpr UINT kFrontSelfMessage = WM_APP + 7;
constexpr UINT kFreeCursorMessage = WM_APP + 8;
int openWindows;

LRESULT CALLBACK TestWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case kHangMessage:
        Sleep(static_cast<DWORD>(wParam));  // stops answering, like a hung program
        return 0;
    case kRestyleAndHangMessage:
        // Changes its own style, then stops answering: whoever sets the style back now waits.
        SetWindowLongPtrW(window, GWL_STYLE, GetWindowLongPtrW(window, GWL_STYLE) ^ static_cast<LONG_PTR>(lParam));
        Sleep(static_cast<DWORD>(wParam));
        return 0;
    case kRestyleAndHoldMessage: {
        // The same, but the test decides when it answers again (wParam bounds the wait).
        HANDLE release = OpenEventW(SYNCHRONIZE, FALSE, kReleaseEventName);
        SetWindowLongPtrW(window, GWL_STYLE, GetWindowLongPtrW(window, GWL_STYLE) ^ static_cast<LONG_PTR>(lParam));
        if (release) {
            WaitForSingleObject(release, static_cast<DWORD>(wParam));
            CloseHandle(release);
        }
        return 0;
    }
    case kSetStyleMessage:
        // Sets its own style to exactly lParam (0 clears it all); answers the style read back.
        SetWindowLongPtrW(window, GWL_STYLE, static_cast<LONG_PTR>(lParam));
        return GetWindowLongPtrW(window, GWL_STYLE);
    case kLeaveTopLevelMessage:
        // Goes among the message-only windows, as a window does that its program takes in: the
        // system keeps WS_CLIPSIBLINGS on a top-level window whatever style is set, not there.
        SetParent(window, HWND_MESSAGE);
        return 0;
    case kFrontWindowMessage:
        // Another program's window brought to the front from this process.
        return SetForegroundWindow(reinterpret_cast<HWND>(lParam));
    case kFrontSelfMessage:
        // The window's own program activates it, as a program does that raises itself.
        SetForegroundWindow(window);
        SetActiveWindow(window);
        return 0;
    case kFreeCursorMessage:
        ClipCursor(nullptr);
        return 0;
    case WM_DESTROY:
        RemovePropW(window, L"testwin.index");
        if (--openWindows == 0) PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

std::map<std::wstring, std::wstring> ParseFields(const std::wstring& text) {
    std::map<std::wstring, std::wstring> fields;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(L';', start);
        if (end == std::wstring::npos) end = text.size();
        std::wstring pair = text.substr(start, end - start);
        size_t eq = pair.find(L'=');
        if (eq != std::wstring::npos) fields[pair.substr(0, eq)] = pair.substr(eq + 1);
        start = end + 1;
    }
    return fields;
}

std::wstring Get(const std::map<std::wstring, std::wstring>& fields, const wchar_t* key, const wchar_t* fallback) {
    auto it = fields.find(key);
    return it == fields.end() ? fallback : it->second;
}

long Number(const std::map<std::wstring, std::wstring>& fields, const wchar_t* key, long fallback) {
    auto it = fields.find(key);
    return it == fields.end() ? fallback : static_cast<long>(std::wcstoul(it->second.c_str(), nullptr, 0));
}

typedef DPI_AWARENESS_CONTEXT(WINAPI* SetThreadDpiContext)(DPI_AWARENESS_CONTEXT);

// A window takes the DPI awareness of the thread that creates it. Null where the system has no
// such call (Windows before 10 1607) or refuses it.
DPI_AWARENESS_CONTEXT SetThreadDpi(DPI_AWARENESS_CONTEXT context) {
    FARPROC found = GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetThreadDpiAwarenessContext");
    SetThreadDpiContext set = reinterpret_cast<SetThreadDpiContext>(reinterpret_cast<void (*)()>(found));
    return set ? set(context) : nullptr;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<HWND> windows;
    for (int i = 1; i < argc; ++i) {
        std::wstring raw = argv[i];
        auto fields = ParseFields(raw);
        std::wstring className = Get(fields, L"class", L"MuretaTestWindow");
        WNDCLASSEXW windowClass = {};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = TestWindowProc;
        windowClass.hInstance = instance;
        windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        windowClass.lpszClassName = className.c_str();
        RegisterClassExW(&windowClass);
        DWORD style = static_cast<DWORD>(Number(fields, L"style", WS_OVERLAPPEDWINDOW));
        DWORD ex = static_cast<DWORD>(Number(fields, L"ex", 0));
        long owner = Number(fields, L"owner", -1);
        HWND ownerWindow = owner >= 0 && owner < static_cast<long>(windows.size()) ? windows[owner] : nullptr;
        DPI_AWARENESS_CONTEXT previousDpi = nullptr;
        if (Get(fields, L"dpi", L"") == L"permonitor") previousDpi = SetThreadDpi(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
        HWND window = CreateWindowExW(ex, className.c_str(), Get(fields, L"title", L"").c_str(), style & ~WS_VISIBLE,
                                      Number(fields, L"x", 100), Number(fields, L"y", 100), Number(fields, L"w", 400),
                                      Number(fields, L"h", 300), ownerWindow, nullptr, instance, nullptr);
        if (previousDpi) SetThreadDpi(previousDpi);
        if (!window) return 1;
        ++openWindows;
        // CreateWindowEx adds bits of its own (WS_EX_WINDOWEDGE for a caption): set exactly what was asked.
        SetWindowLongPtrW(window, GWL_EXSTYLE, ex);
        SetWindowLongPtrW(window, GWL_STYLE, style & ~WS_VISIBLE);
        SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
        if (Number(fields, L"show", 1)) ShowWindow(window, SW_SHOWNORMAL);
        windows.push_back(window);
    }
    // Marked only when all exist, so that a test sees all of them or none.
    for (size_t i = 0; i < windows.size(); ++i)
        SetPropW(windows[i], L"testwin.index", reinterpret_cast<HANDLE>(i + 1));
    LocalFree(argv);
    if (windows.empty()) return 0;
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
