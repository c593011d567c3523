// The released program as a user gets it, unpacked from its zip (tests/support/release-check.sh
// names it in MURETA_RELEASE_EXE and the version in the zip's name in MURETA_RELEASE_VERSION).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/testing.h"

namespace {

// GetEnvironmentVariableW returns the length without the terminator on success, the needed size
// with it when the buffer is too small, and 0 when nothing was read. A 300-character value gives
// 301, which fails the MAX_PATH test, so unset, empty and overlong values all come back as an
// empty string.
std::wstring Environment(const wchar_t* name) {
    wchar_t value[MAX_PATH] = {};
    DWORD length = GetEnvironmentVariableW(name, value, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::wstring(value, length) : std::wstring();
}

// The file version as Windows reads it: major.minor.build, and .revision when that is not 0.
std::string FileVersion(const std::wstring& exe) {
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(exe.c_str(), &ignored);
    // Failures come back as text in parentheses, which matches no version and shows up in the
    // failed comparison.
    if (size == 0) return "(no version block)";
    std::vector<BYTE> block(size);
    if (!GetFileVersionInfoW(exe.c_str(), 0, size, block.data())) return "(unreadable version block)";
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedSize = 0;
    if (!VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedSize) ||
        fixedSize < sizeof(VS_FIXEDFILEINFO)) {
        return "(no VS_FIXEDFILEINFO)";
    }
    // Each DWORD packs two numbers, high word first: 0x00020001 and 0x00060000 give "2.1.6", with
    // the zero revision left off.
    std::string text = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                       std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                       std::to_string(HIWORD(fixed->dwFileVersionLS));
    if (LOWORD(fixed->dwFileVersionLS)) text += "." + std::to_string(LOWORD(fixed->dwFileVersionLS));
    return text;
}

}  // namespace

TEST(Release, ZipNameCarriesTheProgramsOwnVersion) {
    std::wstring exe = Environment(L"MURETA_RELEASE_EXE");
    ASSERT_FALSE(exe.empty()) << "MURETA_RELEASE_EXE is not set";
    std::wstring version = Environment(L"MURETA_RELEASE_VERSION");
    ASSERT_FALSE(version.empty()) << "MURETA_RELEASE_VERSION is not set";
    EXPECT_EQ(FileVersion(exe), mt::Narrow(version));
}

TEST(Release, StartsShowsItsMainWindowAndClosesCleanly) {
    std::wstring exe = Environment(L"MURETA_RELEASE_EXE");
    ASSERT_FALSE(exe.empty()) << "MURETA_RELEASE_EXE is not set";
    mt::Process mureta;
    std::string failure;
    HWND mainWindow = mt::StartMureta(&mureta, &failure, exe);
    if (!mainWindow) {
        // A start can fail after the process exists, so a non-null handle is ended here before
        // FAIL leaves the test.
        if (mureta.handle) mt::Kill(mureta);
        FAIL() << failure;
    }
    wchar_t title[64] = {};
    GetWindowTextW(mainWindow, title, 64);
    EXPECT_STREQ(title, L"鼠标锁定");
    PostMessageW(mainWindow, WM_CLOSE, 0, 0);
    // The exit code is taken before Kill, so it reports how the program ended by itself.
    DWORD code = mt::WaitExit(mureta, 10000);
    mt::Kill(mureta);
    EXPECT_EQ(code, 0u) << "exit code, or STILL_ACTIVE (259) when it did not end within 10 s";
}
