// The settings page: the five options as check boxes, with Apply and Cancel.
#pragma once
#include <windows.h>

#include "settings.h"

constexpr int kOptionBoxCount = 5;

// What Cancel and leaving the page return the live record to.
extern SettingsRecord committedSettings;

INT_PTR CALLBACK SettingsPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
// Sets the boxes from the record and greys them while a lock runs.
void SyncSettingsPage(const HWND* boxes, const SettingsRecord* record);
