// The live option record and its file in the roaming folder, or beside the program in portable
// mode (portable.h).
#pragma once
#include <windows.h>

#include "settingsrecord.h"

// The one live record of the process.
extern SettingsRecord liveSettings;

void LoadSettings();
void SaveSettings();

// The same two operations with their inputs made explicit: the module whose string table holds
// the version text, and the roaming folder (null when it cannot be had).
void LoadSettingsFrom(SettingsRecord* record, HMODULE strings, const wchar_t* roamingFolder);
void SaveSettingsTo(const SettingsRecord* record, const wchar_t* roamingFolder);
// The same in portable mode: the file stands in the folder itself.
void LoadPortableSettingsFrom(SettingsRecord* record, HMODULE strings, const wchar_t* folder);
void SavePortableSettingsTo(const SettingsRecord* record, const wchar_t* folder);

// The roaming folder, copied out of the shell's allocation; false when unavailable.
bool RoamingDataFolder(wchar_t (&folder)[MAX_PATH]);
