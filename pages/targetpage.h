// The target page: the drop-down of candidate windows with Start and Stop; the lock itself is
// lock/lockcontrol.h's.
#pragma once
#include <windows.h>

#include <string>

INT_PTR CALLBACK TargetPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
// The line under Start that says how a lock is left: with the hotkey's combination when there is
// one (empty: none).
void ShowWayOut(const std::wstring& hotkey);
