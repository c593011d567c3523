#include "portable.h"

#include <numeric>
#include <vector>

#include "settings.h"

namespace {

constexpr wchar_t kMarkerName[] = L"portable";
constexpr wchar_t kWindowSizeFileName[] = L"windowsize.txt";
// Outside portable mode: a value of the program's own under HKEY_CURRENT_USER, where a Windows
// program keeps how its windows were left. Not in the settings folder: that roams with the user
// to other computers, and a window's size belongs to the screen it was on. A portable copy goes
// with its folder, screen and all.
constexpr wchar_t kWindowSizeKey[] = L"Software\\Mureta";
constexpr wchar_t kWindowSizeValue[] = L"WindowSize";
// A file of the size is never larger; a larger one is not read.
constexpr DWORD kLongestSizeFile = 64;

struct PlaceState {
    bool decided;
    DataPlace place;
    uint64_t mark;
};

PlaceState chosen;

std::wstring HexText(uint64_t value) {
    std::wstring text;
    for (int shift = 60; shift >= 0; shift -= 4) text += L"0123456789abcdef"[value >> shift & 15];
    return text;
}

// FNV-1a over the folder's UTF-16 units, upper-cased as the file system compares names: two ways
// of writing one folder are one place.
uint64_t MarkOf(const std::wstring& folder) {
    std::wstring upper = folder;
    if (!upper.empty())
        LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, folder.c_str(), static_cast<int>(folder.size()),
                      &upper[0], static_cast<int>(upper.size()), nullptr, nullptr, 0);
    const uint64_t hash = std::accumulate(upper.begin(), upper.end(), uint64_t{0xcbf29ce484222325ULL},
                                          [](uint64_t sum, wchar_t unit) {
                                              return (sum ^ static_cast<uint16_t>(unit)) * 0x100000001b3ULL;
                                          });
    // 0 is kept for no portable place.
    return hash ? hash : 1;
}

bool IsFile(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A file of its own, gone again when closed: the folder takes the program's writes, or it does not.
bool FolderTakesFiles(const std::wstring& folder) {
    const std::wstring probe = folder + L"\\~Mureta-" + HexText(GetCurrentProcessId()) + L".probe";
    HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
}

// Written beside and swapped in, as the settings are: a failed write leaves the old size.
void WriteSizeFile(const std::wstring& folder, WindowSize size) {
    const std::wstring path = folder + L"\\" + kWindowSizeFileName;
    const std::wstring temp = folder + L"\\windowsize.new";
    const std::string bytes = WindowSizeFileBytes(size);
    HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
              written == bytes.size();
    ok = FlushFileBuffers(file) && ok;
    CloseHandle(file);
    if (!ok || !MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        DeleteFileW(temp.c_str());
}

bool ReadSizeFile(const std::wstring& folder, WindowSize* size) {
    const std::wstring path = folder + L"\\" + kWindowSizeFileName;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    unsigned char bytes[kLongestSizeFile + 1] = {};
    DWORD read = 0;
    const bool ok = ReadFile(file, bytes, sizeof bytes, &read, nullptr) != FALSE;
    CloseHandle(file);
    return ok && read <= kLongestSizeFile && ParseWindowSizeFile(bytes, read, size);
}

}  // namespace

bool ProgramFolderOf(const std::wstring& exePath, std::wstring* folder) {
    const size_t slash = exePath.find_last_of(L'\\');
    if (slash == std::wstring::npos || slash == 0 || slash + 1 == exePath.size()) return false;
    *folder = exePath.substr(0, slash);
    return true;
}

DataPlace DecideDataPlace(const std::wstring& exePath) {
    DataPlace place = {false, L"", false};
    std::wstring folder;
    if (!ProgramFolderOf(exePath, &folder) || !IsFile(folder + L"\\" + kMarkerName)) return place;
    // The long form, so that a start by the folder's short name is the same place.
    std::vector<wchar_t> longForm(32768);
    const DWORD length = GetLongPathNameW(folder.c_str(), longForm.data(), static_cast<DWORD>(longForm.size()));
    if (length > 0 && length < longForm.size()) folder.assign(longForm.data(), length);
    place.portable = true;
    place.folder = folder;
    place.writable = FolderTakesFiles(folder);
    return place;
}

void ChooseDataPlace() {
    if (chosen.decided) return;
    std::vector<wchar_t> path(32768);
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    chosen.place = DecideDataPlace(length > 0 && length < path.size() ? std::wstring(path.data(), length) : L"");
    chosen.mark = chosen.place.portable ? MarkOf(chosen.place.folder) : 0;
    chosen.decided = true;
}

const DataPlace& CurrentDataPlace() {
    ChooseDataPlace();
    return chosen.place;
}

bool DataFolder(std::wstring* folder) {
    if (CurrentDataPlace().portable) {
        *folder = chosen.place.folder;
        return true;
    }
    wchar_t roaming[MAX_PATH];
    if (!RoamingDataFolder(roaming)) return false;
    *folder = std::wstring(roaming) + L"\\Mureta";
    return true;
}

bool MayKeep() { return !CurrentDataPlace().portable || chosen.place.writable; }

std::wstring PlaceTag() { return PlaceMark() ? L"." + HexText(chosen.mark) : L""; }

uint64_t PlaceMark() {
    ChooseDataPlace();
    return chosen.mark;
}

bool ReadKeptWindowSize(WindowSize* size) {
    if (CurrentDataPlace().portable) return ReadSizeFile(chosen.place.folder, size);
    wchar_t text[32] = {};
    DWORD bytes = sizeof text;
    if (RegGetValueW(HKEY_CURRENT_USER, kWindowSizeKey, kWindowSizeValue, RRF_RT_REG_SZ, nullptr, text, &bytes) !=
        ERROR_SUCCESS)
        return false;
    const size_t units = bytes / sizeof(wchar_t);
    return ParseWindowSize(text, units > 0 && text[units - 1] == 0 ? units - 1 : units, size);
}

void WriteKeptWindowSize(WindowSize size) {
    if (!MayKeep()) return;
    if (CurrentDataPlace().portable) {
        WriteSizeFile(chosen.place.folder, size);
        return;
    }
    const std::wstring text = WindowSizeText(size);
    RegSetKeyValueW(HKEY_CURRENT_USER, kWindowSizeKey, kWindowSizeValue, REG_SZ, text.c_str(),
                    static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}
