// The settings page: the five options as check boxes, with Apply and Cancel.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>

#include "../settings/settings.h"

constexpr int kOptionBoxCount = 5;

// What Cancel and leaving the page return the live record to.
extern SettingsRecord committedSettings;

// Created with the host's flag that is nonzero while a lock runs (a const std::atomic<int32_t>*)
// as its init parameter: the boxes are greyed then.
INT_PTR CALLBACK SettingsPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
// Sets the boxes from the record and greys them while locked.
void SyncSettingsPage(const HWND* boxes, const SettingsRecord* record, bool locked);
