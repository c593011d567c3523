#include "../settings/portable.h"
#include "app.h"
#include "instance.h"
#include "uilanguage.h"

// The parameters keep the names of the declaration in the system header.
int WINAPI wWinMain(HINSTANCE hInstance, HINSTANCE, PWSTR, int nShowCmd) {
    ChooseUiLanguage();
    // Where the settings and rules are, once for the whole run.
    ChooseDataPlace();
    // Help, bad input and a hand-off to a running instance are answered before anything starts.
    CommandLineParse start;
    int exitCode = 0;
    if (AnswerCommandLine(hInstance, GetCommandLineW(), &start, &exitCode)) return exitCode;
    HWND window = CreateMainWindow(hInstance);
    ReleaseStartLock();
    if (!window) return 0;
    const DataPlace& place = CurrentDataPlace();
    if (place.portable && !place.writable) ShowPortableReadOnly(place.folder);
    if (start.empty) {
        ShowWindow(window, nShowCmd);
        UpdateWindow(window);
    } else {
        // Started with options: the main window stays hidden, the tray icon brings it back.
        if (!ApplyStartOptions(window, start.options)) {
            // Nothing starts then, and nothing is saved.
            RemoveTrayIcon();
            DestroyWindow(window);
            return kExitHotkeyHeld;
        }
    }
    return RunMessageLoop(hInstance);
}
