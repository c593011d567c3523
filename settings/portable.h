// Where the program keeps what it keeps: the folder Mureta in the roaming folder, or, when a file
// named "portable" stands beside Mureta.exe, that folder itself (portable mode). Decided once, at
// the start, and never again.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "windowsize.h"

struct DataPlace {
    bool portable;
    // Portable mode only: the folder of Mureta.exe (no trailing backslash), and whether a file
    // could be made there at the start. A folder that could not is read and never written.
    std::wstring folder;
    bool writable;
};

// The folder part of a program's path, as GetModuleFileNameW gives it; false for a path with no
// folder or with nothing after its last backslash.
bool ProgramFolderOf(const std::wstring& exePath, std::wstring* folder);
// The decision for a program at that path: looks for the file "portable" beside it and, when it
// is there, tries a file of its own in the folder.
DataPlace DecideDataPlace(const std::wstring& exePath);
// Decides for this process from its own path: at the start, before anything is read. A later call
// changes nothing; CurrentDataPlace decides on first use if nothing did.
void ChooseDataPlace();
const DataPlace& CurrentDataPlace();

// The folder of settings.TORVA and rules.ini; false when it cannot be had.
bool DataFolder(std::wstring* folder);
// False in a portable folder that could not be written at the start: nothing is written then.
bool MayKeep();
// Names the objects that copies of one place share (the start lock, the watch of the rules): ""
// outside portable mode, so that those keep their names; "." and 16 hex digits of the folder's
// hash in it. PlaceMark is the same hash, 0 outside portable mode, as the main window carries it.
std::wstring PlaceTag();
uint64_t PlaceMark();

// The main window's size for the next start: the registry value outside portable mode, the file
// windowsize.txt in it. False when nothing usable is kept.
bool ReadKeptWindowSize(WindowSize* size);
void WriteKeptWindowSize(WindowSize size);
