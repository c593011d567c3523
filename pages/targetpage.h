// The target page: the drop-down of candidate windows with Start and Stop; the lock itself is
// lock/lockcontrol.h's.
#pragma once
#include <windows.h>

INT_PTR CALLBACK TargetPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
