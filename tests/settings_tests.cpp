// The settings record and its file, on real files in a throwaway roaming folder. The version
// text comes from Mureta.exe mapped as data, from copies of it whose string 104 was rewritten,
// or from this test program, which has no string table at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "res/resource.h"
#include "settings/settings.h"
#include "support/testing.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr WORD kChinesePrc = MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED);

// What a first start writes.
const Bytes kFirstStart = {0x54, 0x4F, 0x52, 0x56, 0x41, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00,
                           0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                           0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00};

HMODULE MapAsData(const std::wstring& path) {
    return LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
}

HMODULE Program() {
    static HMODULE module = MapAsData(mt::MuretaExe());
    return module;
}

SettingsRecord Record(int32_t version, int32_t minimize, int32_t foreground, int32_t borderless, int32_t fullscreen,
                      int32_t checkUpdates, uint8_t reserved0 = 0, uint8_t reserved1 = 0) {
    SettingsRecord r;
    std::memcpy(r.magic, "TORVA", 6);
    r.reserved[0] = reserved0;
    r.reserved[1] = reserved1;
    r.version = version;
    r.minimize = minimize;
    r.foreground = foreground;
    r.borderless = borderless;
    r.fullscreen = fullscreen;
    r.checkUpdates = checkUpdates;
    return r;
}

SettingsRecord Defaults(int32_t version, uint8_t reserved0 = 0, uint8_t reserved1 = 0) {
    return Record(version, 1, 0, 0, 0, 1, reserved0, reserved1);
}

Bytes BytesOf(const SettingsRecord& r) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&r);
    return Bytes(p, p + sizeof r);
}

Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes Prefix(const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + n); }

// Byte dumps compare with a readable difference.
std::string Hex(const Bytes& bytes) {
    std::string text;
    char two[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(two, sizeof two, "%02X", bytes[i]);
        if (i) text += (i % 4 == 0) ? " | " : " ";
        text += two;
    }
    return text;
}

std::string Hex(const SettingsRecord& r) { return Hex(BytesOf(r)); }

bool IsDirectory(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

const std::vector<std::string> kJustTheFile = {"settings.TORVA"};

class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(Program(), nullptr);
        roaming = mt::MakeTempFolder();
        ASSERT_TRUE(IsDirectory(roaming));
    }
    void TearDown() override { mt::RemoveTree(L"\\\\?\\" + roaming); }

    std::wstring Folder() const { return roaming + L"\\Mureta"; }
    std::wstring File() const { return Folder() + L"\\settings.TORVA"; }
    std::wstring Temp() const { return Folder() + L"\\settings.new"; }

    SettingsRecord Load(HMODULE strings = Program()) const {
        SettingsRecord record = {};  // the live record is all zeros before its one load
        LoadSettingsFrom(&record, strings, roaming.c_str());
        return record;
    }
    void Save(const SettingsRecord& record) const { SaveSettingsTo(&record, roaming.c_str()); }

    void Put(const Bytes& bytes) const { ASSERT_TRUE(mt::WriteBytes(File(), bytes)); }
    Bytes OnDisk() const {
        Bytes bytes;
        EXPECT_TRUE(mt::ReadBytes(File(), &bytes)) << "no settings file";
        return bytes;
    }

    std::wstring roaming;
};

// ---------------------------------------------------------------------------------------------
// Defaults

TEST(SettingsDefaults, VersionIsTheSumOfTheDigitsOfTheText) {
    const struct {
        const wchar_t* text;
        int32_t version;
    } cases[] = {
        {L"6", 6},          {L"", 0},           {nullptr, 0},         {L"1a2", 3},
        {L"99", 18},        {L"12345", 15},     {L" 6 ", 6},          {L"abc", 0},
        {L"\uFF16", 0},     // full-width six: not one of "0" to "9"
        {L"\u0663", 0},     // Arabic-Indic three
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? mt::Narrow(c.text) : std::string("(no text)"));
        SettingsRecord record;
        std::memset(&record, 0xEE, sizeof record);
        SetDefaultSettings(&record, c.text);
        // reserved is the one part the defaults leave alone.
        EXPECT_EQ(Hex(record), Hex(Defaults(c.version, 0xEE, 0xEE)));
    }
}

// ---------------------------------------------------------------------------------------------
// Load and save through the program's own version text "6"

TEST_F(SettingsFile, FirstStartLoadsDefaultsAndWritesTheirBytes) {
    SettingsRecord record = Load();
    EXPECT_EQ(Hex(record), Hex(Defaults(6)));
    EXPECT_FALSE(mt::FileExists(Folder())) << "the load creates nothing";

    Save(record);
    EXPECT_EQ(Hex(OnDisk()), Hex(kFirstStart));
    EXPECT_EQ(mt::FolderEntries(Folder()), kJustTheFile);
}

struct FileCase {
    const char* what;
    Bytes file;
    SettingsRecord loaded;  // what the load must leave; the save must write exactly this
};

std::vector<FileCase> FileCases() {
    const SettingsRecord custom = Record(6, 0, 1, 1, 0, 0);
    const Bytes good = BytesOf(custom);
    auto withMagic = [&](const char* magic, uint8_t r0, uint8_t r1) {
        Bytes b = BytesOf(Record(6, 0, 1, 1, 0, 0, r0, r1));
        std::memcpy(b.data(), magic, 6);
        return b;
    };
    return {
        {"valid file, options as read", good, custom},
        {"version 5", BytesOf(Record(5, 0, 1, 1, 0, 0)), Defaults(6)},
        {"version 7", BytesOf(Record(7, 0, 1, 1, 0, 0)), Defaults(6)},
        {"version 0x106: the whole 32 bits are compared", BytesOf(Record(0x106, 0, 1, 1, 0, 0)), Defaults(6)},
        {"version -6", BytesOf(Record(-6, 0, 1, 1, 0, 0)), Defaults(6)},
        {"40 bytes: the first 32 count", Concat(good, Bytes(8, 0x5A)), custom},
        {"20 bytes: minimize and foreground from the file, the rest zero", Prefix(BytesOf(Record(6, 0, 1, 1, 1, 1)), 20),
         Record(6, 0, 1, 0, 0, 0)},
        {"6 bytes of magic only: version 0 does not match", Prefix(good, 6), Defaults(6)},
        {"7 bytes: the one reserved byte present is kept", Prefix(BytesOf(Record(6, 0, 0, 0, 0, 0, 0x7E)), 7),
         Defaults(6, 0x7E)},
        {"empty file", Bytes(), Defaults(6)},
        {"fullscreen 2 and minimize 7 are kept as they are", BytesOf(Record(6, 7, 0, 0, 2, 1)),
         Record(6, 7, 0, 0, 2, 1)},
        {"reserved bytes of a valid file", BytesOf(Record(6, 0, 1, 1, 0, 0, 0xAB, 0xCD)),
         Record(6, 0, 1, 1, 0, 0, 0xAB, 0xCD)},
        {"reserved bytes survive the fallback for a wrong version", BytesOf(Record(5, 0, 1, 1, 0, 0, 0xAB, 0xCD)),
         Defaults(6, 0xAB, 0xCD)},
        {"magic in lower case", withMagic("torva", 0x12, 0x34), Defaults(6, 0x12, 0x34)},
        {"magic other letters", withMagic("TORVB", 0, 0), Defaults(6)},
        {"magic without its zero byte", withMagic("TORVAX", 0, 0), Defaults(6)},
    };
}

TEST_F(SettingsFile, LoadTakesOrRejectsTheFileAndSaveWritesTheRecord) {
    for (const FileCase& c : FileCases()) {
        SCOPED_TRACE(c.what);
        mt::RemoveTree(Folder());
        Put(c.file);
        SettingsRecord record = Load();
        EXPECT_EQ(Hex(record), Hex(c.loaded));

        Save(record);
        EXPECT_EQ(Hex(OnDisk()), Hex(c.loaded)) << "32 bytes, the record as it is";
        EXPECT_EQ(mt::FolderEntries(Folder()), kJustTheFile);
    }
}

TEST_F(SettingsFile, FileThatCannotBeOpenedGivesDefaults) {
    const Bytes custom = BytesOf(Record(6, 0, 1, 1, 1, 0));

    // Held open by another handle that shares nothing.
    Put(custom);
    HANDLE exclusive = CreateFileW(File().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
    HANDLE other = CreateFileW(File().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_EQ(other, INVALID_HANDLE_VALUE) << "the system lets another open through";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    SettingsRecord record = Load();
    CloseHandle(exclusive);
    EXPECT_EQ(Hex(record), Hex(Defaults(6))) << "held open without sharing";

    // A folder in the file's place.
    mt::RemoveTree(Folder());
    ASSERT_TRUE(CreateDirectoryW(Folder().c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(File().c_str(), nullptr));
    record = Load();
    EXPECT_EQ(Hex(record), Hex(Defaults(6))) << "a folder named settings.TORVA";
}

TEST_F(SettingsFile, SaveReplacesAnExistingFileAndLeavesNoTemporary) {
    Put(Concat(BytesOf(Record(5, 0, 0, 0, 0, 0)), Bytes(30, 0x11)));
    Save(Record(6, 1, 1, 0, 1, 0));
    EXPECT_EQ(Hex(OnDisk()), Hex(Record(6, 1, 1, 0, 1, 0)));
    EXPECT_EQ(mt::FolderEntries(Folder()), kJustTheFile);

    // A temporary left behind by an earlier failure does not get in the way.
    ASSERT_TRUE(mt::WriteBytes(Temp(), Bytes(100, 0x77)));
    Save(Record(6, 0, 0, 1, 0, 1));
    EXPECT_EQ(Hex(OnDisk()), Hex(Record(6, 0, 0, 1, 0, 1)));
    EXPECT_EQ(mt::FolderEntries(Folder()), kJustTheFile);
}

TEST_F(SettingsFile, RecordWithoutVersionOrMagicIsNotWritten) {
    SettingsRecord badMagic = Defaults(6);
    badMagic.magic[5] = 'X';
    const struct {
        const char* what;
        SettingsRecord record;
    } cases[] = {
        {"version 0", Defaults(0)},
        {"version -1", Defaults(-1)},
        {"version INT32_MIN", Defaults(INT32_MIN)},
        {"magic broken", badMagic},
    };
    const Bytes old = BytesOf(Record(6, 0, 1, 0, 1, 0));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // No file yet: the folder is made all the same, but stays empty.
        mt::RemoveTree(Folder());
        Save(c.record);
        EXPECT_TRUE(IsDirectory(Folder()));
        EXPECT_EQ(mt::FolderEntries(Folder()), std::vector<std::string>{});
        // A file already there stays as it was.
        Put(old);
        Save(c.record);
        EXPECT_EQ(Hex(OnDisk()), Hex(old));
        EXPECT_EQ(mt::FolderEntries(Folder()), kJustTheFile);
    }
}

// ---------------------------------------------------------------------------------------------
// A write that fails keeps the old file whole

class SettingsFailedWrite : public SettingsFile {
protected:
    void SetUp() override {
        SettingsFile::SetUp();
        Put(old);
    }
    void ExpectOldFileKept() const {
        EXPECT_EQ(Hex(OnDisk()), Hex(old)) << "the old settings are lost";
        EXPECT_FALSE(mt::FileExists(Temp()) && !IsDirectory(Temp())) << "a temporary file was left behind";
    }
    const Bytes old = BytesOf(Record(6, 0, 1, 1, 0, 0, 0x5A, 0xA5));
    const SettingsRecord fresh = Record(6, 1, 0, 0, 1, 1);
};

TEST_F(SettingsFailedWrite, TemporaryNameTakenByAFolder) {
    ASSERT_TRUE(CreateDirectoryW(Temp().c_str(), nullptr));
    Save(fresh);
    ExpectOldFileKept();
    EXPECT_TRUE(IsDirectory(Temp()));
    EXPECT_EQ(mt::FolderEntries(Folder()), (std::vector<std::string>{"settings.TORVA", "settings.new\\"}));
}

TEST_F(SettingsFailedWrite, FileHeldOpenWithoutDeleteSharing) {
    // Readers and writers may share it, but it may not be replaced while this handle is open.
    HANDLE holder = CreateFileW(File().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    Save(fresh);
    CloseHandle(holder);
    ExpectOldFileKept();
    EXPECT_EQ(mt::FolderEntries(Folder()), kJustTheFile);
}

TEST_F(SettingsFailedWrite, FolderNameTakenByAFile) {
    mt::RemoveTree(Folder());
    const Bytes squatter = {1, 2, 3};
    ASSERT_TRUE(mt::WriteBytes(Folder(), squatter));
    Save(fresh);
    Bytes still;
    ASSERT_TRUE(mt::ReadBytes(Folder(), &still));
    EXPECT_EQ(Hex(still), Hex(squatter));
    EXPECT_EQ(mt::FolderEntries(roaming), std::vector<std::string>{"Mureta"});
}

// ---------------------------------------------------------------------------------------------
// A temporary left behind by a save that was killed before its swap

// Watches the settings file from another thread: at every look it must be there with its 32
// bytes, the old record or the whole new one.
class FileWatch {
public:
    explicit FileWatch(const std::wstring& path) : path(path) {
        thread = CreateThread(nullptr, 0, Watch, this, 0, nullptr);
    }
    // Ends the watch; true when the file was whole at every look.
    bool Whole() {
        stop = true;
        if (!thread) return false;
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
        return gaps == 0;
    }
    std::string Report() const {
        return std::to_string(gaps) + " of " + std::to_string(looks) + " looks found no whole file";
    }

private:
    static DWORD WINAPI Watch(void* self) {
        FileWatch* watch = static_cast<FileWatch*>(self);
        do {
            WIN32_FILE_ATTRIBUTE_DATA data;
            bool whole = GetFileAttributesExW(watch->path.c_str(), GetFileExInfoStandard, &data) &&
                         !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && data.nFileSizeHigh == 0 &&
                         data.nFileSizeLow == sizeof(SettingsRecord);
            ++watch->looks;
            if (!whole) ++watch->gaps;
        } while (!watch->stop);
        return 0;
    }

    std::wstring path;
    HANDLE thread = nullptr;
    std::atomic<bool> stop{false};
    std::atomic<long> looks{0};
    std::atomic<long> gaps{0};
};

constexpr DWORD kNotHeld = ~0u;

TEST_F(SettingsFile, LeftoverTemporaryNeverBlocksASave) {
    const struct {
        const char* what;
        bool readOnly;
        DWORD holderShare;  // the real file is held open with this sharing during the save
    } cases[] = {
        {"plain leftover", false, kNotHeld},
        {"read-only leftover", true, kNotHeld},
        {"read-only leftover, real file held open without sharing", true, 0},
        {"read-only leftover, real file held open without delete sharing", true, FILE_SHARE_READ | FILE_SHARE_WRITE},
        {"plain leftover, real file held open without sharing", false, 0},
    };
    const Bytes old = BytesOf(Record(6, 0, 1, 1, 0, 0, 0x5A, 0xA5));
    const SettingsRecord fresh[2] = {Record(6, 1, 0, 0, 1, 1), Record(6, 0, 0, 1, 1, 0)};
    const Bytes leftover(100, 0x77);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetFileAttributesW(Temp().c_str(), FILE_ATTRIBUTE_NORMAL);
        mt::RemoveTree(Folder());
        Put(old);
        auto leaveTemporary = [&] {
            SetFileAttributesW(Temp().c_str(), FILE_ATTRIBUTE_NORMAL);
            ASSERT_TRUE(mt::WriteBytes(Temp(), leftover));
            if (c.readOnly) {
                ASSERT_TRUE(SetFileAttributesW(Temp().c_str(), FILE_ATTRIBUTE_READONLY));
            }
        };
        leaveTemporary();

        if (c.holderShare != kNotHeld) {
            HANDLE holder =
                CreateFileW(File().c_str(), GENERIC_READ, c.holderShare, nullptr, OPEN_EXISTING, 0, nullptr);
            ASSERT_NE(holder, INVALID_HANDLE_VALUE);
            Save(fresh[0]);
            CloseHandle(holder);
            EXPECT_EQ(Hex(OnDisk()), Hex(old)) << "the old settings are lost";
            EXPECT_EQ(mt::FolderEntries(Folder()), kJustTheFile) << "the leftover or a new temporary is still there";
            leaveTemporary();
        }

        // Once nothing holds the file, every save goes through, each over a fresh leftover, and
        // at no moment is the file missing or partly written.
        FileWatch watch(File());
        for (int i = 0; i < 40; ++i) {
            Save(fresh[i % 2]);
            EXPECT_EQ(Hex(OnDisk()), Hex(fresh[i % 2])) << "save " << i;
            leaveTemporary();
            if (HasFailure()) break;
        }
        EXPECT_TRUE(watch.Whole()) << watch.Report();
        EXPECT_FALSE(GetFileAttributesW(File().c_str()) & FILE_ATTRIBUTE_READONLY)
            << "the file took the leftover's attribute";
        SetFileAttributesW(Temp().c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(Temp().c_str());
        Save(fresh[0]);
        EXPECT_EQ(Hex(OnDisk()), Hex(fresh[0]));
        EXPECT_EQ(mt::FolderEntries(Folder()), kJustTheFile);
        if (HasFatalFailure()) return;
    }
}

// ---------------------------------------------------------------------------------------------
// No version string, no roaming folder, a path too long

TEST_F(SettingsFile, MissingVersionStringGivesVersion0AndNeverWrites) {
    HMODULE self = GetModuleHandleW(nullptr);
    wchar_t probe[4];
    ASSERT_EQ(LoadStringW(self, IDS_SETTINGS_VERSION, probe, 4), 0) << "this test program has a string 104";

    // A valid file is there but is not read: its reserved bytes do not come in.
    const Bytes valid = BytesOf(Record(6, 0, 1, 1, 1, 0, 0x33, 0x44));
    Put(valid);
    SettingsRecord record = Load(self);
    EXPECT_EQ(Hex(record), Hex(Defaults(0)));
    Save(record);
    EXPECT_EQ(Hex(OnDisk()), Hex(valid));
    EXPECT_EQ(mt::FolderEntries(Folder()), kJustTheFile);

    // First start without the string: the folder is made, no file is written.
    mt::RemoveTree(Folder());
    record = Load(self);
    EXPECT_EQ(Hex(record), Hex(Defaults(0)));
    Save(record);
    EXPECT_TRUE(IsDirectory(Folder()));
    EXPECT_EQ(mt::FolderEntries(Folder()), std::vector<std::string>{});
}

// Without a roaming folder nothing falls back to a path relative to the current folder.
TEST_F(SettingsFile, NoRoamingFolderGivesDefaultsAndWritesNothing) {
    wchar_t previous[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, previous);
    ASSERT_TRUE(SetCurrentDirectoryW(roaming.c_str()));
    const Bytes valid = BytesOf(Record(6, 0, 1, 1, 1, 0));
    Put(valid);

    SettingsRecord record = {};
    LoadSettingsFrom(&record, Program(), nullptr);
    EXPECT_EQ(Hex(record), Hex(Defaults(6)));
    SaveSettingsTo(&record, nullptr);
    SetCurrentDirectoryW(previous);

    EXPECT_EQ(Hex(OnDisk()), Hex(valid));
    EXPECT_EQ(mt::FolderEntries(roaming), std::vector<std::string>{"Mureta\\"});
    EXPECT_EQ(mt::FolderEntries(Folder()), kJustTheFile);
}

// Long paths are made and read through the \\?\ form, which has no MAX_PATH limit, so the file
// is really there; only the program's own path limit may keep it from being used.
std::wstring Long(const std::wstring& path) { return L"\\\\?\\" + path; }

TEST_F(SettingsFile, PathLongerThanMaxPathIsNotUsed) {
    const size_t tail = std::wcslen(L"\\Mureta\\settings.TORVA");
    const struct {
        const char* what;
        size_t folderLength;
        bool fits;
    } cases[] = {
        {"file path of 259 units: fits", MAX_PATH - 1 - tail, true},
        {"file path of 260 units: does not fit", MAX_PATH - tail, false},
        {"folder itself longer than MAX_PATH", MAX_PATH + 40, false},
    };
    const Bytes valid = BytesOf(Record(6, 0, 1, 1, 1, 0));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::wstring folder = roaming;
        mt::RemoveTree(Long(roaming));
        ASSERT_TRUE(CreateDirectoryW(roaming.c_str(), nullptr));
        ASSERT_LT(folder.size() + 1, c.folderLength);
        while (folder.size() < c.folderLength) {
            // A chain of real folders, each name short enough for the file system.
            size_t need = c.folderLength - folder.size();
            size_t piece = need - 1 > 200 ? 150 : need - 1;
            folder += L"\\" + std::wstring(piece, L'd');
            ASSERT_TRUE(CreateDirectoryW(Long(folder).c_str(), nullptr));
        }
        ASSERT_EQ(folder.size(), c.folderLength);
        std::wstring file = folder + L"\\Mureta\\settings.TORVA";
        ASSERT_TRUE(CreateDirectoryW(Long(folder + L"\\Mureta").c_str(), nullptr));
        ASSERT_TRUE(mt::WriteBytes(Long(file), valid));
        // The runtime itself opens the plain long path, so only the program's limit keeps it out.
        FILE* direct = _wfopen(file.c_str(), L"rb");
        EXPECT_NE(direct, nullptr) << "the plain path cannot be opened at all";
        if (direct) std::fclose(direct);

        SettingsRecord record = {};
        LoadSettingsFrom(&record, Program(), folder.c_str());
        EXPECT_EQ(Hex(record), Hex(c.fits ? Record(6, 0, 1, 1, 1, 0) : Defaults(6)));

        const SettingsRecord fresh = Record(6, 1, 1, 1, 1, 1);
        SaveSettingsTo(&fresh, folder.c_str());
        Bytes after;
        ASSERT_TRUE(mt::ReadBytes(Long(file), &after));
        EXPECT_EQ(Hex(after), Hex(c.fits ? BytesOf(fresh) : valid));
        EXPECT_EQ(mt::FolderEntries(Long(folder + L"\\Mureta")), kJustTheFile);
    }
}

// ---------------------------------------------------------------------------------------------
// The version text rule, through copies of Mureta.exe whose string 104 holds other texts

// A string block (16 strings, each a length and its units) with the program's three strings,
// 104 replaced.
Bytes StringBlock(const std::wstring& versionText) {
    std::wstring strings[16];
    strings[IDS_APP_TITLE % 16] = L"鼠标锁定";
    strings[IDS_SETTINGS_VERSION % 16] = versionText;
    strings[IDS_WINDOW_CLASS % 16] = L"Mureta";
    Bytes block;
    for (const std::wstring& s : strings) {
        uint16_t length = static_cast<uint16_t>(s.size());
        block.push_back(static_cast<uint8_t>(length & 0xFF));
        block.push_back(static_cast<uint8_t>(length >> 8));
        const uint8_t* p = reinterpret_cast<const uint8_t*>(s.data());
        block.insert(block.end(), p, p + 2 * s.size());
    }
    return block;
}

// A copy of the program with string 104 set to the text, mapped as data; null when the copy
// cannot be made.
HMODULE ProgramWithVersionText(const std::wstring& folder, const std::wstring& text, int n) {
    std::wstring copy = folder + L"\\copy" + std::to_wstring(n) + L".exe";
    if (!CopyFileW(mt::MuretaExe().c_str(), copy.c_str(), FALSE)) return nullptr;
    HANDLE update = BeginUpdateResourceW(copy.c_str(), FALSE);
    if (!update) return nullptr;
    Bytes block = StringBlock(text);
    BOOL ok = UpdateResourceW(update, RT_STRING, MAKEINTRESOURCEW(IDS_SETTINGS_VERSION / 16 + 1), kChinesePrc,
                              block.data(), static_cast<DWORD>(block.size()));
    if (!EndUpdateResourceW(update, !ok) || !ok) return nullptr;
    return MapAsData(copy);
}

TEST_F(SettingsFile, VersionTextMustBeDigitsOnly) {
    const struct {
        const wchar_t* text;
        int32_t fileVersion;
        bool accepted;
        int32_t defaultVersion;  // the version of the defaults when the file is rejected
    } cases[] = {
        {L"12", 3, true, 3},
        {L"12", 4, false, 3},
        {L"1a2", 3, false, 3},    // the load rejects the text; the defaults skip the letter
        {L"6 ", 6, false, 6},
        {L"-6", 6, false, 6},
        {L"1234", 6, true, 6},    // only the first three characters are loaded
        {L"1234", 10, false, 6},
        {L"0", 0, true, 0},       // read as it is, and then never written
    };
    std::wstring copies = mt::MakeTempFolder();
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE("text \"" + mt::Narrow(c.text) + "\", file version " + std::to_string(c.fileVersion));
        HMODULE strings = ProgramWithVersionText(copies, c.text, n++);
        ASSERT_NE(strings, nullptr) << "cannot make a copy with that string";
        wchar_t loaded[4] = {};
        ASSERT_GT(LoadStringW(strings, IDS_SETTINGS_VERSION, loaded, 4), 0);

        const SettingsRecord file = Record(c.fileVersion, 0, 1, 0, 1, 0, 0x01, 0x02);
        mt::RemoveTree(Folder());
        Put(BytesOf(file));
        SettingsRecord record = Load(strings);
        FreeLibrary(strings);
        EXPECT_EQ(Hex(record), Hex(c.accepted ? file : Defaults(c.defaultVersion, 0x01, 0x02)));

        Save(record);
        EXPECT_EQ(Hex(OnDisk()), Hex(record.version > 0 ? record : file));
    }
    mt::RemoveTree(copies);
}

}  // namespace
