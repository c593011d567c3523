// The real Mureta.exe over settings files it cannot use: the file's path taken by a folder, a file
// of 100 MiB, a file another process holds open without sharing, a file it may not read, and a
// read-only temporary left by an earlier save. Each time it starts, shows the defaults, ends with
// code 0 on WM_CLOSE, and leaves what it could not replace with a whole new file exactly as it was.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "res/resource.h"
#include "settings/settings.h"
#include "support/testing.h"

namespace {

using Bytes = std::vector<uint8_t>;

const int kOptionBoxes[] = {IDC_OPT_MINIMIZE, IDC_OPT_FOREGROUND, IDC_OPT_BORDERLESS, IDC_OPT_FULLSCREEN,
                            IDC_OPT_CHECK_UPDATES};
// The check boxes in that order, for the defaults and for a record that differs in every option.
const std::vector<int> kDefaultChecks = {1, 0, 0, 0, 1};
const std::vector<int> kOwnChecks = {0, 1, 1, 1, 0};

SettingsRecord Record(int32_t version) {
    SettingsRecord record = {};
    std::memcpy(record.magic, "TORVA", 6);
    record.reserved[0] = 0xC3;
    record.reserved[1] = 0x3C;
    record.version = version;
    record.minimize = kOwnChecks[0];
    record.foreground = kOwnChecks[1];
    record.borderless = kOwnChecks[2];
    record.fullscreen = kOwnChecks[3];
    record.checkUpdates = kOwnChecks[4];
    return record;
}

Bytes BytesOf(const SettingsRecord& record) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&record);
    return Bytes(p, p + sizeof record);
}

// The defaults, with the reserved bytes of the file that was read.
Bytes DefaultsAfter(const SettingsRecord& read) {
    SettingsRecord record = Record(6);
    record.reserved[0] = read.reserved[0];
    record.reserved[1] = read.reserved[1];
    record.minimize = 1;
    record.foreground = record.borderless = record.fullscreen = 0;
    record.checkUpdates = 1;
    return BytesOf(record);
}

std::wstring SettingsFolder() { return mt::RoamingFolder() + L"\\Mureta"; }

const std::vector<std::string> kJustTheFile = {"settings.TORVA"};

// The settings file's name on the host, from Wine's own mapping; empty outside Wine.
std::string HostPath(const std::wstring& path) {
    typedef char*(WINAPI * ToUnix)(const wchar_t*);
    ToUnix toUnix = reinterpret_cast<ToUnix>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    char* name = toUnix ? toUnix(path.c_str()) : nullptr;
    std::string result = name ? name : "";
    if (name) HeapFree(GetProcessHeap(), 0, name);
    return result;
}

class BadSettings : public ::testing::Test {
protected:
    mt::Process mureta;
    HWND mainWindow = nullptr;

    void SetUp() override {
        RemoveSettingsFolder();
        ASSERT_TRUE(CreateDirectoryW(SettingsFolder().c_str(), nullptr));
    }
    // Also after a run that left a read-only file, which DeleteFileW refuses.
    static void RemoveSettingsFolder() {
        for (const std::string& name : mt::FolderEntries(SettingsFolder()))
            SetFileAttributesW((SettingsFolder() + L"\\" + mt::Widen(name)).c_str(), FILE_ATTRIBUTE_NORMAL);
        mt::RemoveTree(SettingsFolder());
    }
    void TearDown() override {
        if (mureta.handle) {
            if (mainWindow && IsWindow(mainWindow)) PostMessageW(mainWindow, WM_CLOSE, 0, 0);
            mt::WaitExit(mureta, 10000);
            mt::Kill(mureta);
        }
        RemoveSettingsFolder();
    }

    // Starts the program over the file as it is, sees the options it shows, closes it, and sees it
    // end with code 0 leaving no temporary behind.
    void RunOverTheFile(const std::vector<int>& shownChecks) {
        std::string failure;
        mainWindow = mt::StartMureta(&mureta, &failure);
        ASSERT_NE(mainWindow, nullptr) << failure;
        EXPECT_EQ(ShownChecks(), shownChecks) << "the settings page shows other options";
        ASSERT_TRUE(PostMessageW(mainWindow, WM_CLOSE, 0, 0));
        EXPECT_EQ(mt::WaitExit(mureta, 10000), 0u) << "no clean exit";
        std::vector<std::string> entries = mt::FolderEntries(SettingsFolder());
        EXPECT_EQ(std::count(entries.begin(), entries.end(), "settings.new"), 0) << "a temporary was left behind";
    }

    // The settings page's check boxes, once it is shown (its tab selected as a click would).
    std::vector<int> ShownChecks() {
        HWND tab = mt::DescendantById(mainWindow, IDC_TAB);
        EXPECT_NE(tab, nullptr) << "no tab control";
        if (!tab) return {};
        SendMessageW(tab, TCM_SETCURFOCUS, 1, 0);
        HWND page = GetParent(mt::DescendantById(mainWindow, IDC_OPT_MINIMIZE));
        EXPECT_TRUE(mt::WaitFor([&] { return page && IsWindowVisible(page); })) << "the settings page is not shown";
        std::vector<int> checks;
        for (int id : kOptionBoxes)
            checks.push_back(static_cast<int>(SendMessageW(mt::DescendantById(mainWindow, id), BM_GETCHECK, 0, 0)));
        return checks;
    }

    static Bytes OnDisk() {
        Bytes bytes;
        EXPECT_TRUE(mt::ReadBytes(mt::SettingsFile(), &bytes)) << "no settings file";
        return bytes;
    }
};

TEST_F(BadSettings, PathTakenByAFolder) {
    ASSERT_TRUE(CreateDirectoryW(mt::SettingsFile().c_str(), nullptr));
    const Bytes inside = BytesOf(Record(6));
    ASSERT_TRUE(mt::WriteBytes(mt::SettingsFile() + L"\\keep", inside));
    RunOverTheFile(kDefaultChecks);
    DWORD attributes = GetFileAttributesW(mt::SettingsFile().c_str());
    EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        << "not a folder now";
    EXPECT_EQ(mt::FolderEntries(mt::SettingsFile()), std::vector<std::string>{"keep"});
    Bytes still;
    EXPECT_TRUE(mt::ReadBytes(mt::SettingsFile() + L"\\keep", &still));
    EXPECT_EQ(mt::HexText(still), mt::HexText(inside));
    EXPECT_EQ(mt::FolderEntries(SettingsFolder()), std::vector<std::string>{"settings.TORVA\\"});
}

// Only the head of a huge file is read; the close writes the 32 bytes of the record in its place.
TEST_F(BadSettings, FileOf100MiB) {
    const struct {
        const char* what;
        SettingsRecord head;
        std::vector<int> shown;
        Bytes after;
    } cases[] = {
        {"an old version at its head", Record(5), kDefaultChecks, DefaultsAfter(Record(5))},
        {"a valid record at its head", Record(6), kOwnChecks, BytesOf(Record(6))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HANDLE file = CreateFileW(mt::SettingsFile().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        Bytes chunk(1 << 20, 0xA5);
        std::memcpy(chunk.data(), &c.head, sizeof c.head);
        DWORD written = 0;
        for (int i = 0; i < 100; ++i) {
            ASSERT_TRUE(WriteFile(file, chunk.data(), static_cast<DWORD>(chunk.size()), &written, nullptr));
            std::memset(chunk.data(), 0xA5, sizeof c.head);
        }
        CloseHandle(file);
        WIN32_FILE_ATTRIBUTE_DATA data;
        ASSERT_TRUE(GetFileAttributesExW(mt::SettingsFile().c_str(), GetFileExInfoStandard, &data));
        ASSERT_EQ(data.nFileSizeLow, 100u << 20);

        RunOverTheFile(c.shown);
        EXPECT_EQ(mt::HexText(OnDisk()), mt::HexText(c.after));
        EXPECT_EQ(mt::FolderEntries(SettingsFolder()), kJustTheFile);
        if (HasFatalFailure()) return;
    }
}

TEST_F(BadSettings, FileHeldOpenWithoutSharing) {
    const Bytes own = BytesOf(Record(6));
    ASSERT_TRUE(mt::WriteBytes(mt::SettingsFile(), own));
    HANDLE holder = CreateFileW(mt::SettingsFile().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    RunOverTheFile(kDefaultChecks);
    CloseHandle(holder);
    EXPECT_EQ(mt::HexText(OnDisk()), mt::HexText(own));
    EXPECT_EQ(mt::FolderEntries(SettingsFolder()), kJustTheFile);
}

// A save that was killed left its read-only temporary behind: the next close still writes.
TEST_F(BadSettings, ReadOnlyTemporaryLeftBehind) {
    const SettingsRecord stale = Record(5);
    ASSERT_TRUE(mt::WriteBytes(mt::SettingsFile(), BytesOf(stale)));
    const std::wstring temp = SettingsFolder() + L"\\settings.new";
    ASSERT_TRUE(mt::WriteBytes(temp, Bytes(100, 0x77)));
    ASSERT_TRUE(SetFileAttributesW(temp.c_str(), FILE_ATTRIBUTE_READONLY));
    RunOverTheFile(kDefaultChecks);
    SetFileAttributesW(temp.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(mt::HexText(OnDisk()), mt::HexText(DefaultsAfter(stale)));
    EXPECT_FALSE(GetFileAttributesW(mt::SettingsFile().c_str()) & FILE_ATTRIBUTE_READONLY)
        << "the file took the leftover's attribute";
    EXPECT_EQ(mt::FolderEntries(SettingsFolder()), kJustTheFile);
}

// Needs a session in which file modes hold (tests/support/file-modes-run.sh), for root may read
// any file.
class BadSettingsUnreadable : public BadSettings {
protected:
    void TearDown() override {
        if (!hostPath.empty()) mt::RunHost({"chmod", "600", hostPath});
        BadSettings::TearDown();
    }
    std::string hostPath;
};

DWORD OpenError(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return GetLastError();
    CloseHandle(file);
    return ERROR_SUCCESS;
}

TEST_F(BadSettingsUnreadable, FileItMayNotRead) {
    const Bytes own = BytesOf(Record(6));
    ASSERT_TRUE(mt::WriteBytes(mt::SettingsFile(), own));
    hostPath = HostPath(mt::SettingsFile());
    ASSERT_FALSE(hostPath.empty());
    ASSERT_TRUE(mt::RunHost({"chmod", "000", hostPath}));
    ASSERT_EQ(OpenError(mt::SettingsFile()), static_cast<DWORD>(ERROR_ACCESS_DENIED))
        << "the file can still be read: file modes do not hold in this session";

    RunOverTheFile(kDefaultChecks);
    EXPECT_EQ(OpenError(mt::SettingsFile()), static_cast<DWORD>(ERROR_ACCESS_DENIED)) << "the file was replaced";
    ASSERT_TRUE(mt::RunHost({"chmod", "600", hostPath}));
    EXPECT_EQ(mt::HexText(OnDisk()), mt::HexText(own));
    EXPECT_EQ(mt::FolderEntries(SettingsFolder()), kJustTheFile);
}

}  // namespace
