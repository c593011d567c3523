#include "rulesstore.h"

#include <climits>

#include "../res/resource.h"
#include "../res/uitext.h"
#include "../settings/portable.h"
#include "../settings/settings.h"

namespace {

// Held around each read, change and replace, by every process of the user: twenty saves at the
// same moment each see the file the one before left.
constexpr wchar_t kWriteLockName[] = L"Local\\Mureta.RulesFile";
constexpr DWORD kWriteLockWaitMs = 10000;

struct WriteLock {
    HANDLE mutex;
};

WriteLock TakeWriteLock() {
    WriteLock lock = {CreateMutexW(nullptr, FALSE, kWriteLockName)};
    // An owner that died leaves it abandoned, which hands it over all the same.
    if (lock.mutex && WaitForSingleObject(lock.mutex, kWriteLockWaitMs) == WAIT_TIMEOUT) {
        CloseHandle(lock.mutex);
        lock.mutex = nullptr;
    }
    return lock;
}

void ReleaseWriteLock(WriteLock* lock) {
    if (!lock->mutex) return;
    ReleaseMutex(lock->mutex);
    CloseHandle(lock->mutex);
    lock->mutex = nullptr;
}

// An edit the file's code page refused, and the character of the last save that it could not
// hold (none: the edit would have had the rest of the file read as UTF-8).
bool refusedByCodePage;
std::wstring lastUnwritable;
UINT lastUnwritableCodePage;

void RefuseByCodePage(const std::wstring& unwritable) {
    refusedByCodePage = true;
    lastUnwritable = unwritable;
    lastUnwritableCodePage = GetACP();
}

bool DecodeInCodePage(unsigned id, const unsigned char* bytes, size_t size, std::wstring* text) {
    if (size > static_cast<size_t>(INT_MAX)) return false;
    const char* p = reinterpret_cast<const char*>(bytes);
    const int n = static_cast<int>(size);
    const int units = MultiByteToWideChar(id, MB_ERR_INVALID_CHARS, p, n, nullptr, 0);
    if (units <= 0) return false;
    text->assign(static_cast<size_t>(units), L'\0');
    return MultiByteToWideChar(id, MB_ERR_INVALID_CHARS, p, n, &(*text)[0], units) == units;
}

// Only a text that reads back as it was: no best fit (é for e) and no default character (?).
bool EncodeInCodePage(unsigned id, const std::wstring& text, std::vector<unsigned char>* bytes) {
    if (text.empty()) return true;
    if (text.size() > static_cast<size_t>(INT_MAX)) return false;
    const int units = static_cast<int>(text.size());
    BOOL defaulted = FALSE;
    const int size = WideCharToMultiByte(id, WC_NO_BEST_FIT_CHARS, text.data(), units, nullptr, 0, nullptr, &defaulted);
    if (size <= 0 || defaulted) return false;
    std::vector<unsigned char> out(static_cast<size_t>(size));
    if (WideCharToMultiByte(id, WC_NO_BEST_FIT_CHARS, text.data(), units, reinterpret_cast<char*>(out.data()), size,
                            nullptr, &defaulted) != size ||
        defaulted)
        return false;
    std::wstring back;
    if (!DecodeInCodePage(id, out.data(), out.size(), &back) || back != text) return false;
    *bytes = out;
    return true;
}

std::wstring FolderOf(const std::wstring& path) { return path.substr(0, path.find_last_of(L'\\')); }

DWORD WriteWhole(const std::wstring& path, const std::vector<unsigned char>& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return GetLastError();
    DWORD error = 0;
    DWORD written = 0;
    if (!bytes.empty() &&
        (!WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) || written != bytes.size()))
        error = GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
    if (!error && !FlushFileBuffers(file)) error = GetLastError();
    CloseHandle(file);
    return error;
}

// A change of the file's bytes: false when it changes nothing (then nothing is written).
typedef bool (*RulesEdit)(const std::vector<unsigned char>& bytes, const void* context,
                          std::vector<unsigned char>* result);

// Reads the file, lets the edit change its bytes and swaps the result in through a temporary
// beside it, so that a failed write leaves the old file whole.
DWORD Edit(const std::wstring& path, RulesEdit edit, const void* context) {
    WriteLock lock = TakeWriteLock();
    if (!lock.mutex) return ERROR_TIMEOUT;
    DWORD error = 0;
    std::vector<unsigned char> bytes;
    switch (ReadRulesFile(path, &bytes, &error)) {
    case RulesRead::Missing:
        // No file yet is no fault: the edit starts from none.
        bytes.clear();
        error = 0;
        break;
    case RulesRead::TooLarge: error = ERROR_FILE_TOO_LARGE; break;
    case RulesRead::Read:
    case RulesRead::Unreadable: break;
    }
    std::vector<unsigned char> result;
    refusedByCodePage = false;
    const bool changed = !error && edit(bytes, context, &result);
    if (refusedByCodePage) error = ERROR_NO_UNICODE_TRANSLATION;
    if (changed && !error) {
        // Checked here: Wine run as root would write a read-only file.
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) error = ERROR_ACCESS_DENIED;
        if (!error) CreateDirectoryW(FolderOf(path).c_str(), nullptr);
    }
    if (changed && !error) {
        const std::wstring temp = FolderOf(path) + L"\\rules.new";
        // A write that was killed may have left one behind.
        SetFileAttributesW(temp.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(temp.c_str());
        error = WriteWhole(temp, result);
        if (!error && !MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            error = GetLastError();
        if (error) DeleteFileW(temp.c_str());
    }
    ReleaseWriteLock(&lock);
    return error;
}

bool SaveEdit(const std::vector<unsigned char>& bytes, const void* context, std::vector<unsigned char>* result) {
    std::wstring unwritable;
    if (SaveRuleInFile(bytes, *static_cast<const RuleToSave*>(context), SystemCodePage(), result, &unwritable))
        return true;
    RefuseByCodePage(unwritable);
    return false;
}

struct NamedEdit {
    const std::wstring* name;
    bool enabled;
    bool* found;
};

bool ForgetEdit(const std::vector<unsigned char>& bytes, const void* context, std::vector<unsigned char>* result) {
    const NamedEdit* named = static_cast<const NamedEdit*>(context);
    *named->found = ForgetRuleInFile(bytes, *named->name, SystemCodePage(), result);
    // What is left of a file in the code page would be read as UTF-8.
    if (*named->found && !KeepsEncoding(bytes, *result, SystemCodePage())) RefuseByCodePage(L"");
    return *named->found;
}

bool EnableEdit(const std::vector<unsigned char>& bytes, const void* context, std::vector<unsigned char>* result) {
    const NamedEdit* named = static_cast<const NamedEdit*>(context);
    *named->found = EnableRuleInFile(bytes, *named->name, named->enabled, SystemCodePage(), result);
    if (*named->found && !KeepsEncoding(bytes, *result, SystemCodePage())) RefuseByCodePage(L"");
    return *named->found && *result != bytes;
}

struct ChangeEdit {
    const std::wstring* name;
    const RuleToSave* rule;
    bool* found;
};

bool ChangedEdit(const std::vector<unsigned char>& bytes, const void* context, std::vector<unsigned char>* result) {
    const ChangeEdit* change = static_cast<const ChangeEdit*>(context);
    std::wstring unwritable;
    *change->found = ChangeRuleInFile(bytes, *change->name, *change->rule, SystemCodePage(), result, &unwritable);
    if (!unwritable.empty()) {
        RefuseByCodePage(unwritable);
        return false;
    }
    // What is left of a file in the code page would be read as UTF-8.
    if (*change->found && !KeepsEncoding(bytes, *result, SystemCodePage())) {
        RefuseByCodePage(L"");
        return false;
    }
    return *change->found && *result != bytes;
}

}  // namespace

bool RulesFilePath(std::wstring* path) {
    std::wstring folder;
    if (!DataFolder(&folder)) return false;
    *path = folder + L"\\rules.ini";
    return true;
}

RulesRead ReadRulesFile(const std::wstring& path, std::vector<unsigned char>* bytes, DWORD* error) {
    *error = 0;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = GetLastError();
        return *error == ERROR_FILE_NOT_FOUND || *error == ERROR_PATH_NOT_FOUND ? RulesRead::Missing
                                                                                : RulesRead::Unreadable;
    }
    RulesRead result = RulesRead::Read;
    LARGE_INTEGER size = {};
    if (!GetFileSizeEx(file, &size)) {
        *error = GetLastError();
        result = RulesRead::Unreadable;
    } else if (size.QuadPart > static_cast<LONGLONG>(kMaxRulesFileBytes)) {
        result = RulesRead::TooLarge;
    } else {
        bytes->assign(static_cast<size_t>(size.QuadPart), 0);
        DWORD read = 0;
        if (!bytes->empty() && !ReadFile(file, bytes->data(), static_cast<DWORD>(bytes->size()), &read, nullptr)) {
            *error = GetLastError();
            result = RulesRead::Unreadable;
        }
        // A file that shrank while being read gives what it had.
        if (result == RulesRead::Read) bytes->resize(read);
    }
    CloseHandle(file);
    return result;
}

RulesFileStamp StampOf(const std::wstring& path) {
    RulesFileStamp stamp = {};
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return stamp;
    stamp.exists = true;
    stamp.sizeLow = data.nFileSizeLow;
    stamp.sizeHigh = data.nFileSizeHigh;
    stamp.written = data.ftLastWriteTime;
    return stamp;
}

bool SameStamp(const RulesFileStamp& a, const RulesFileStamp& b) {
    return a.exists == b.exists && a.sizeLow == b.sizeLow && a.sizeHigh == b.sizeHigh &&
           CompareFileTime(&a.written, &b.written) == 0;
}

AnsiCodePage SystemCodePage() {
    const UINT id = GetACP();
    return CodePageNumbered(id == CP_UTF8 ? 0 : id);
}

AnsiCodePage CodePageNumbered(UINT id) { return {id, DecodeInCodePage, EncodeInCodePage}; }

DWORD SaveRule(const std::wstring& path, const RuleToSave& rule) { return Edit(path, SaveEdit, &rule); }

DWORD ForgetRule(const std::wstring& path, const std::wstring& name, bool* found) {
    *found = false;
    const NamedEdit named = {&name, false, found};
    return Edit(path, ForgetEdit, &named);
}

DWORD EnableRule(const std::wstring& path, const std::wstring& name, bool enabled, bool* found) {
    *found = false;
    const NamedEdit named = {&name, enabled, found};
    return Edit(path, EnableEdit, &named);
}

DWORD ChangeRule(const std::wstring& path, const std::wstring& name, const RuleToSave& rule, bool* found) {
    *found = false;
    const ChangeEdit change = {&name, &rule, found};
    return Edit(path, ChangedEdit, &change);
}

DWORD CreateRulesFile(const std::wstring& path) {
    WriteLock lock = TakeWriteLock();
    if (!lock.mutex) return ERROR_TIMEOUT;
    CreateDirectoryW(FolderOf(path).c_str(), nullptr);
    DWORD error = 0;
    // Only a file that is not there: one made meanwhile by another process stays as it is.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        if (error == ERROR_FILE_EXISTS) error = 0;
    } else {
        // The head is for the user to read, in the user's language; what the program reads stays the
        // same in every language.
        const std::vector<unsigned char> bytes = NewRulesFileBytes(UiText(IDS_RULES_HEAD));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
            written != bytes.size())
            error = GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
        CloseHandle(file);
        // Half a head would be a file with faults.
        if (error) DeleteFileW(path.c_str());
    }
    ReleaseWriteLock(&lock);
    return error;
}

std::wstring SystemReason(DWORD error) {
    wchar_t text[512] = {};
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                        text, 512, nullptr);
    std::wstring reason(text, length);
    while (!reason.empty() && (reason.back() == L'\n' || reason.back() == L'\r' || reason.back() == L' '))
        reason.pop_back();
    if (reason.empty()) reason = UiText(IDS_SYSTEM_ERROR, {DecimalText(error)});
    return reason;
}

std::wstring RulesWriteReason(DWORD error) {
    if (error != ERROR_NO_UNICODE_TRANSLATION) return SystemReason(error);
    const std::wstring codePage = UiText(IDS_CODE_PAGE, {DecimalText(lastUnwritableCodePage)});
    if (lastUnwritable.empty()) return UiText(IDS_CODE_PAGE_TURNS_UTF8, {codePage});
    uint32_t cp = static_cast<uint32_t>(lastUnwritable[0]) & 0xFFFF;
    if (lastUnwritable.size() == 2)
        cp = 0x10000 + ((cp - 0xD800) << 10) + ((static_cast<uint32_t>(lastUnwritable[1]) & 0xFFFF) - 0xDC00);
    // U+ and at least four hexadecimal digits, as the character is usually named.
    std::wstring hex;
    for (int shift = cp > 0xFFFF ? 16 : 12; shift >= 0; shift -= 4) hex += L"0123456789ABCDEF"[cp >> shift & 15];
    return UiText(IDS_CODE_PAGE_CANNOT_HOLD, {codePage, lastUnwritable, hex});
}

std::wstring DecimalText(unsigned long long number) {
    std::wstring digits;
    do {
        digits.insert(digits.begin(), static_cast<wchar_t>(L'0' + number % 10));
        number /= 10;
    } while (number);
    return digits;
}
