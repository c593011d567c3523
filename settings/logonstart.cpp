/*
 * Keeps the program's logon entry in the current user's registry. The command built from the
 * program's path is what gets written, and a later check compares the stored text with it, so both
 * must be given the same command. Nothing is cached: each call goes to the registry.
 */
#include "logonstart.h"

namespace {

constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kValueName[] = L"Mureta";

}  // namespace

// The quotes keep a path with spaces, such as C:\My Apps\a.exe, one argument.
std::wstring LogonCommand(const std::wstring& exePath) { return L"\"" + exePath + L"\" --tray"; }

bool StartsAtLogon(const std::wstring& command) {
    DWORD size = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, kRunKey, kValueName, RRF_RT_REG_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS)
        return false;
    // A value of any other length cannot be the command; nothing longer is read.
    const DWORD expected = static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t));
    if (size != expected) return false;
    std::wstring value(command.size() + 1, L'\0');
    // If the value has grown since its size was asked, this fails and the answer is false.
    if (RegGetValueW(HKEY_CURRENT_USER, kRunKey, kValueName, RRF_RT_REG_SZ, nullptr, &value[0], &size) !=
        ERROR_SUCCESS)
        return false;
    value.resize(command.size());
    return CompareStringOrdinal(value.c_str(), static_cast<int>(value.size()), command.c_str(),
                                static_cast<int>(command.size()), TRUE) == CSTR_EQUAL;
}

DWORD SetStartAtLogon(const std::wstring& command, bool start) {
    if (!start) {
        const LSTATUS status = RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, kValueName);
        // A value already absent counts as removed, so switching off twice still returns 0.
        return status == ERROR_FILE_NOT_FOUND ? 0 : static_cast<DWORD>(status);
    }
    HKEY key = nullptr;
    LSTATUS status =
        RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) return static_cast<DWORD>(status);
    status = RegSetValueExW(key, kValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                            static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    return static_cast<DWORD>(status);
}
