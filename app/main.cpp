#include "app.h"

// The parameters keep the names of the declaration in the system header.
int WINAPI wWinMain(HINSTANCE hInstance, HINSTANCE, PWSTR, int nShowCmd) {
    HWND window = CreateMainWindow(hInstance);
    if (!window) return 0;
    ShowWindow(window, nShowCmd);
    UpdateWindow(window);
    return RunMessageLoop(hInstance);
}
