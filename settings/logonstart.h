// Starting in the notification area when the user logs on to Windows: the value "Mureta" of the
// user's Run key.
#pragma once
#include <windows.h>

#include <string>

// What the value holds for the program at exePath: the quoted path and --tray.
std::wstring LogonCommand(const std::wstring& exePath);
// Whether the value holds exactly that command (case ignored, as paths are); a value naming
// another copy of the program is not this one's.
bool StartsAtLogon(const std::wstring& command);
// Writes the command into the value, or removes the value; 0 or the system's error code.
DWORD SetStartAtLogon(const std::wstring& command, bool start);
