// The resources of the built Mureta.exe, read back with the system's own resource calls and,
// where the calls hide the details (template kinds, dialog items), from the raw resource bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <map>
#include <string>
#include <vector>

#include "endpoint.h"
#include "res/resource.h"
#include "support/testing.h"

namespace {

// MAKELANGID puts the sublanguage above the low ten bits, which hold the primary language: Chinese
// 0x04 with Simplified 0x02 gives 0x0804, and English 0x09 with US 0x01 gives 0x0409.
constexpr WORD kChinesePrc = MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED);  // 2052
constexpr WORD kEnglishUs = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);           // 1033
constexpr WORD kChineseTaiwan = MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_TRADITIONAL);  // 1028

// The program mapped as data: its resources without running it.
HMODULE Program() {
    // The static runs the load on the first call, and the module is not freed afterwards, so
    // pointers that LockResource hands out stay good for the rest of the run. A failed load is
    // kept as null too, and the fixture's SetUp then stops the test before its body.
    static HMODULE module = LoadLibraryExW(mt::MuretaExe().c_str(), nullptr,
                                           LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    return module;
}

class ResourceTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(Program(), nullptr) << "cannot map " << mt::Narrow(mt::MuretaExe()); }
};

// A view into the mapped module, not a copy: it owns nothing, may be copied freely and must not be
// freed. A null data pointer with size 0 stands for a resource that was not found.
struct Blob {
    const uint8_t* data = nullptr;
    DWORD size = 0;
};

// The bytes of one resource in exactly that language; empty when it is not there.
Blob RawResource(LPCWSTR type, LPCWSTR name, WORD language = kChinesePrc) {
    Blob blob;
    // The Ex call takes the type before the name, the reverse of FindResourceW. Swapping the two
    // arguments still compiles, since both are LPCWSTR.
    HRSRC found = FindResourceExW(Program(), type, name, language);
    if (!found) return blob;
    HGLOBAL loaded = LoadResource(Program(), found);
    blob.data = static_cast<const uint8_t*>(LockResource(loaded));
    // The size stays 0 when locking fails, so a caller that checks just the size will not read
    // through a null pointer.
    blob.size = blob.data ? SizeofResource(Program(), found) : 0;
    return blob;
}

// The pointer to the caller's vector travels through LONG_PTR; returning TRUE keeps the
// enumeration going, where FALSE would end it after the first language.
BOOL CALLBACK CollectLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR param) {
    reinterpret_cast<std::vector<WORD>*>(param)->push_back(language);
    return TRUE;
}

std::vector<WORD> LanguagesOf(LPCWSTR type, LPCWSTR name) {
    std::vector<WORD> languages;
    // The return value is not looked at: for a resource that does not exist the callback is not
    // called, and the empty vector then differs from the expected list.
    EnumResourceLanguagesW(Program(), type, name, CollectLanguage, reinterpret_cast<LONG_PTR>(&languages));
    return languages;
}

// Copies the bytes instead of casting the pointer, because fields inside a resource need not sit
// on an aligned address. The result has the machine's little-endian order: bytes 34 12 give
// 0x1234.
uint16_t Word16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

uint32_t Dword32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// PNG stores its numbers with the high byte first. Each shifted byte is widened to 32 bits
// beforehand, since p[0] promoted to int could overflow when moved up by 24. Bytes 00 00 01 00
// give 256.
uint32_t BigEndian32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// ---------------------------------------------------------------------------------------------
// Languages

struct Located {
    // Where to look for one resource. The name is either an ordinal made by MAKEINTRESOURCEW or a
    // real string, as for the logo; the label appears only in failure messages.
    const char* what;
    LPCWSTR type;
    LPCWSTR name;
};

// The texts come in a Simplified, a Traditional and an English block; what has no words has the
// Simplified one only.
TEST_F(ResourceTest, TextsAreInEveryLanguageTheRestChinesePrcOnly) {
    // Listed in ascending numeric order (1028, 1033, 2052) because the languages found are sorted
    // before the comparison; a new language has to go in at its sorted place.
    const std::vector<WORD> every = {kChineseTaiwan, kEnglishUs, kChinesePrc};
    const std::vector<WORD> chinese = {kChinesePrc};
    // Strings are stored in blocks of 16 under the name id / 16 + 1. The ids 103, 104 and 109 each
    // divide to 6, so all three live in block 7 and one row covers them.
    const struct {
        Located where;
        const std::vector<WORD>* languages;
    } resources[] = {
        {{"string block of 103, 104 and 109", RT_STRING, MAKEINTRESOURCEW(IDS_APP_TITLE / 16 + 1)}, &every},
        {{"string block of the update check's answers", RT_STRING, MAKEINTRESOURCEW(IDS_UPDATE_CURRENT / 16 + 1)}, &every},
        {{"icon group 130", RT_GROUP_ICON, MAKEINTRESOURCEW(IDI_APP)}, &chinese},
        {{"bitmap @ECHO OFF", RT_BITMAP, IDB_LOGO}, &chinese},
        {{"main menu 109", RT_MENU, MAKEINTRESOURCEW(IDR_MAINMENU)}, &every},
        {{"tray menu 135", RT_MENU, MAKEINTRESOURCEW(IDR_TRAYMENU)}, &every},
        {{"accelerators 109", RT_ACCELERATOR, MAKEINTRESOURCEW(IDR_ACCEL)}, &chinese},
        {{"dialog 101", RT_DIALOG, MAKEINTRESOURCEW(IDD_TABHOST)}, &every},
        {{"dialog 104", RT_DIALOG, MAKEINTRESOURCEW(IDD_TARGET_PAGE)}, &every},
        {{"dialog 132", RT_DIALOG, MAKEINTRESOURCEW(IDD_SETTINGS_PAGE)}, &every},
        {{"dialog 134", RT_DIALOG, MAKEINTRESOURCEW(IDD_ABOUT)}, &every},
        {{"dialog 136", RT_DIALOG, MAKEINTRESOURCEW(IDD_UPDATE)}, &every},
        {{"version block", RT_VERSION, MAKEINTRESOURCEW(VS_VERSION_INFO)}, &chinese},
        {{"manifest 1", RT_MANIFEST, MAKEINTRESOURCEW(1)}, &chinese},
    };
    // Whole vectors are compared, so a language too many fails just as a missing one does.
    for (const auto& r : resources) {
        std::vector<WORD> found = LanguagesOf(r.where.type, r.where.name);
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, *r.languages) << r.where.what;
    }
}

// ---------------------------------------------------------------------------------------------
// String table

struct StringCase {
    UINT id;
    const wchar_t* text;
};

// The texts are compared as stored, with %u and %s still in place, because nothing is formatted on
// the way.
const StringCase kStrings[] = {
    {IDS_APP_TITLE, L"鼠标锁定"},
    {IDS_SETTINGS_VERSION, L"6"},
    {IDS_WINDOW_CLASS, L"Mureta"},
    {IDS_UPDATE_CURRENT, L"已是最新版本（%u.%u.%u）"},
    {IDS_UPDATE_FAILED, L"无法检查更新：%s"},
};

// One string of a 16-string block: each entry is a length and that many UTF-16 units.
bool StringFromBlock(const Blob& block, UINT id, std::wstring* text) {
    // A block has no table of offsets, so the walk starts at entry 0 and steps over the ones
    // before the wanted one. Id 104 is entry 104 % 16 = 8, reached after eight lengths and their
    // texts. An unused entry is a length of 0, which returns true with an empty text; false means
    // that the block ended too early.
    const uint8_t* p = block.data;
    const uint8_t* end = block.data + block.size;
    for (UINT index = 0; index < 16; ++index) {
        if (p + 2 > end) return false;
        uint16_t length = Word16(p);
        p += 2;
        // The length comes from the data, so it is checked against the end before the text is
        // copied or stepped over.
        if (p + 2 * length > end) return false;
        if (index == id % 16) {
            // The string is sized before the copy, and since wchar_t has two bytes on Windows, 2 *
            // length bytes fill it exactly. No terminator is stored in the block.
            text->assign(length, L'\0');
            std::memcpy(&(*text)[0], p, 2 * length);
            return true;
        }
        p += 2 * length;
    }
    return false;
}

TEST_F(ResourceTest, StringsHaveTheirTextsInTheChineseBlock) {
    for (const StringCase& c : kStrings) {
        SCOPED_TRACE("string " + std::to_string(c.id));
        Blob block = RawResource(RT_STRING, MAKEINTRESOURCEW(c.id / 16 + 1));
        ASSERT_NE(block.data, nullptr);
        std::wstring fromBlock;
        ASSERT_TRUE(StringFromBlock(block, c.id, &fromBlock));
        EXPECT_EQ(mt::Narrow(fromBlock), mt::Narrow(c.text));

        // What the program's own LoadStringW calls see.
        const wchar_t* loaded = nullptr;
        // With a buffer size of 0, LoadStringW writes a pointer to the text inside the resource
        // into the variable and returns its length. That text need not end in a null, so the
        // string below is built from pointer and length. No language is passed here, so the system
        // chooses the block, while the read above names Simplified Chinese.
        int length = LoadStringW(Program(), c.id, reinterpret_cast<LPWSTR>(&loaded), 0);
        ASSERT_GT(length, 0);
        EXPECT_EQ(mt::Narrow(std::wstring(loaded, length)), mt::Narrow(c.text));
    }
}

BOOL CALLBACK CollectName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR param) {
    // A name with high bits set is a pointer to a string, and cutting it down to a WORD would give
    // a meaningless number. String blocks are named by ordinal, so those pass.
    if (IS_INTRESOURCE(name)) reinterpret_cast<std::vector<WORD>*>(param)->push_back(LOWORD(name));
    return TRUE;
}

// The parts a text is put together with (%1 to %9) and the ones wsprintf fills (%s, %u).
std::string PartsOf(const std::wstring& text) {
    // Sorting makes the order irrelevant, because a translation may move its parts around, while
    // repeats still count: the update text with %u.%u.%u gives "uuu". Writing the bound as i + 1 <
    // size() also handles an empty text, where size() - 1 would wrap around.
    std::string parts;
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != L'%') continue;
        const wchar_t next = text[i + 1];
        if ((next >= L'1' && next <= L'9') || next == L's' || next == L'u') parts += static_cast<char>(next);
    }
    std::sort(parts.begin(), parts.end());
    return parts;
}

// Every string has its Traditional and English forms with the same parts: a text missing in one
// block would show empty, a part missing in one would drop what it names.
TEST_F(ResourceTest, EveryStringIsInEveryBlockWithTheSameParts) {
    // The blocks are taken from the program itself, so a newly added string is covered without
    // touching this test.
    std::vector<WORD> blocks;
    EnumResourceNamesW(Program(), RT_STRING, CollectName, reinterpret_cast<LONG_PTR>(&blocks));
    ASSERT_FALSE(blocks.empty());
    // Counts a text once for each of the two other languages, so a string adds 2. The total serves
    // just to show that the loops compared something, as blocks full of empty entries would
    // otherwise pass.
    int texts = 0;
    for (WORD block : blocks) {
        const Blob chinese = RawResource(RT_STRING, MAKEINTRESOURCEW(block), kChinesePrc);
        ASSERT_NE(chinese.data, nullptr) << "block " << block;
        for (WORD language : {kChineseTaiwan, kEnglishUs}) {
            const Blob other = RawResource(RT_STRING, MAKEINTRESOURCEW(block), language);
            ASSERT_NE(other.data, nullptr) << "block " << block << ", language " << language;
            for (UINT index = 0; index < 16; ++index) {
                // The inverse of id / 16 + 1: block 7 with index 8 gives 6 * 16 + 8 = 104.
                // StringFromBlock uses just the remainder, so the full id matters for the failure
                // messages.
                const UINT id = (block - 1u) * 16 + index;
                std::wstring zh;
                std::wstring text;
                ASSERT_TRUE(StringFromBlock(chinese, id, &zh));
                ASSERT_TRUE(StringFromBlock(other, id, &text));
                // Slots without a string are empty in both blocks and pass; a text present on one
                // side alone fails here.
                EXPECT_EQ(zh.empty(), text.empty()) << "string " << id << ": " << mt::Narrow(zh) << " / " << mt::Narrow(text);
                EXPECT_EQ(PartsOf(zh), PartsOf(text)) << "string " << id << ": " << mt::Narrow(zh) << " / " << mt::Narrow(text);
                if (!zh.empty()) ++texts;
            }
        }
    }
    EXPECT_GT(texts, 0);
}

// ---------------------------------------------------------------------------------------------
// Menus

// One line per item, indented by depth, so a whole menu compares as one text.
void DescribeMenu(HMENU menu, int depth, std::string* out) {
    // GetMenuItemCount returns -1 on failure, in which case the loop does not run and the
    // description stays empty, so the comparison with the expected layout fails.
    int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        wchar_t text[256] = {};
        // Built anew for each item, because GetMenuItemInfoW overwrites cch with the length of the
        // text it found; reusing the structure would shrink the buffer offered to the next item.
        MENUITEMINFOW info = {};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STATE | MIIM_SUBMENU | MIIM_STRING;
        info.dwTypeData = text;
        // One less than the array, which leaves its last element as the terminator.
        info.cch = 255;
        // A failed query leaves a mark in the output instead of dropping the item, so it shows up
        // in the comparison.
        if (!GetMenuItemInfoW(menu, i, TRUE, &info)) {
            *out += "?\n";
            continue;
        }
        *out += std::string(2 * depth, ' ');
        // Tested first because a separator has neither text nor an id worth comparing. A popup is
        // printed without its id, so the layouts below hold ids for plain commands alone.
        if (info.fType & MFT_SEPARATOR) {
            *out += "separator";
        } else if (info.hSubMenu) {
            *out += "popup \"" + mt::Narrow(text) + "\"";
        } else {
            *out += std::to_string(info.wID) + " \"" + mt::Narrow(text) + "\"";
        }
        // Unusual type bits and states are appended only when set. A greyed item, for example, has
        // state 3 and would print " state=3", so a layout line without a suffix also asserts that
        // the item is enabled and unchecked.
        UINT otherType = info.fType & ~(MFT_SEPARATOR | MFT_STRING);
        if (otherType) *out += " type=" + std::to_string(otherType);
        // A separator's state says nothing (Wine reports separators greyed).
        if (info.fState && !(info.fType & MFT_SEPARATOR)) *out += " state=" + std::to_string(info.fState);
        *out += "\n";
        // The popup's own line is finished before its children are described, so they follow it
        // with two more spaces of indent.
        if (info.hSubMenu) DescribeMenu(info.hSubMenu, depth + 1, out);
    }
}

struct MenuCase {
    UINT id;
    bool extended;  // MENUEX template (header version 1) rather than a standard one (version 0)
    const char* layout;
};

// The layouts must match DescribeMenu's output to the character: two spaces per level, a newline
// after every item including the last, and texts in Simplified Chinese.
const MenuCase kMenus[] = {
    {IDR_MAINMENU, true,
     "popup \"文件\"\n"
     "  105 \"退出\"\n"
     "popup \"帮助\"\n"
     "  104 \"关于...\"\n"
     "  32793 \"检查更新\"\n"},
    {IDR_TRAYMENU, false,
     "popup \"Context Menu\"\n"
     "  32779 \"停止\"\n"
     "  separator\n"
     "  32773 \"显示 Mureta 主程序窗口\"\n"
     "  32780 \"Windows\"\n"
     "  popup \"Mureta 设置\"\n"
     "    32788 \"点击开始后 Mureta 最小化\"\n"
     "    32789 \"点击开始后目标窗口前置\"\n"
     "    32790 \"点击开始后目标窗口无边框\"\n"
     "    32791 \"点击开始后目标窗口全屏\"\n"
     "  32777 \"退出\"\n"},
};

TEST_F(ResourceTest, MenusHaveTheirItemsAndTemplateKind) {
    for (const MenuCase& c : kMenus) {
        SCOPED_TRACE("menu " + std::to_string(c.id));
        Blob raw = RawResource(RT_MENU, MAKEINTRESOURCEW(c.id));
        // A missing menu has size 0 and stops here, which keeps the two header reads below within
        // the data. The header is the one place that tells the kinds apart, since both load into
        // the same sort of HMENU.
        ASSERT_GE(raw.size, 4u);
        if (c.extended) {
            EXPECT_EQ(Word16(raw.data), 1) << "MENUEX header version";
            EXPECT_EQ(Word16(raw.data + 2), 4) << "MENUEX header offset";
        } else {
            EXPECT_EQ(Word16(raw.data), 0) << "standard menu header version";
            EXPECT_EQ(Word16(raw.data + 2), 0) << "standard menu header size";
        }
        HMENU menu = LoadMenuW(Program(), MAKEINTRESOURCEW(c.id));
        ASSERT_NE(menu, nullptr);
        std::string layout;
        DescribeMenu(menu, 0, &layout);
        // The menu is attached to no window, so it has to be destroyed here; that takes its
        // submenus along. The text was collected beforehand.
        DestroyMenu(menu);
        EXPECT_EQ(layout, c.layout);
    }
}

// ---------------------------------------------------------------------------------------------
// Accelerators

TEST_F(ResourceTest, BothAcceleratorsAreAltCharactersForAbout) {
    HACCEL table = LoadAcceleratorsW(Program(), MAKEINTRESOURCEW(IDR_ACCEL));
    ASSERT_NE(table, nullptr);
    // A null destination makes the call return the number of entries. Asserting that it is 2 comes
    // before the copy into the two-element array.
    int count = CopyAcceleratorTableW(table, nullptr, 0);
    ASSERT_EQ(count, 2);
    ACCEL entries[2] = {};
    ASSERT_EQ(CopyAcceleratorTableW(table, entries, 2), 2);
    // The entries are already copied out, so the table can go before they are checked.
    DestroyAcceleratorTable(table);

    // In table order: entry 0 must be the question mark and entry 1 the slash.
    const WORD keys[2] = {'?', '/'};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE("entry " + std::to_string(i));
        // 0x80 only marks the table's last entry in the resource; FVIRTKEY must be absent,
        // or '?' (0x3F) and '/' (0x2F) would be read as virtual-key codes.
        EXPECT_EQ(entries[i].fVirt & 0x7F, FALT);
        EXPECT_EQ(entries[i].key, keys[i]);
        EXPECT_EQ(entries[i].cmd, IDM_ABOUT);
    }
}

// ---------------------------------------------------------------------------------------------
// Version block

// The version calls are taken from version.dll at run time; the test links no import library
// for it.
struct VersionApi {
    // The pointers stay null until Bind fills them, and the fixture checks all three before use.
    // WINAPI has to be part of each type so that the calls use the system's calling convention.
    DWORD(WINAPI* infoSize)(LPCWSTR, LPDWORD) = nullptr;
    BOOL(WINAPI* info)(LPCWSTR, DWORD, DWORD, LPVOID) = nullptr;
    BOOL(WINAPI* query)(LPCVOID, LPCWSTR, LPVOID*, PUINT) = nullptr;
};

template <typename F>
void Bind(HMODULE dll, const char* name, F* slot) {
    // The address is copied byte for byte into the typed slot, which avoids a cast between
    // unrelated function pointer types. The slot must be a function pointer, of the same size as
    // FARPROC. A name that the DLL does not export gives null.
    FARPROC address = GetProcAddress(dll, name);
    std::memcpy(slot, &address, sizeof address);
}

const VersionApi& Version() {
    // Filled once, on first use. The library is left loaded on purpose of its pointers: freeing it
    // would leave them dangling. If it cannot be loaded, all three stay null.
    static VersionApi api = [] {
        VersionApi a;
        if (HMODULE dll = LoadLibraryW(L"version.dll")) {
            Bind(dll, "GetFileVersionInfoSizeW", &a.infoSize);
            Bind(dll, "GetFileVersionInfoW", &a.info);
            Bind(dll, "VerQueryValueW", &a.query);
        }
        return a;
    }();
    return api;
}

class ResourceVersion : public ResourceTest {
protected:
    // Loads the whole version block before each test of this fixture. The size has to be asked for
    // first, as the second call fills a buffer that the caller provides.
    void SetUp() override {
        ResourceTest::SetUp();
        ASSERT_TRUE(Version().infoSize && Version().info && Version().query);
        DWORD ignored = 0;
        DWORD size = Version().infoSize(mt::MuretaExe().c_str(), &ignored);
        ASSERT_GT(size, 0u);
        block.resize(size);
        ASSERT_TRUE(Version().info(mt::MuretaExe().c_str(), 0, size, block.data()));
    }
    // The query call returns pointers into this buffer, so it must not be resized or cleared while
    // a test still uses a value it has looked up.
    std::vector<uint8_t> block;
};

TEST_F(ResourceVersion, FixedPartHasTheNumbers) {
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The path of a single backslash asks for the root, which is the fixed-size structure.
    ASSERT_TRUE(Version().query(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    // Each DWORD packs two parts of the version, the first in the high word: 2.1 becomes
    // 0x00020001 and 6.0 becomes 0x00060000, together 2.1.6.0.
    EXPECT_EQ(fixed->dwFileVersionMS, (2u << 16) | 1u);
    EXPECT_EQ(fixed->dwFileVersionLS, (6u << 16) | 0u);
    EXPECT_EQ(fixed->dwProductVersionMS, (2u << 16) | 1u);
    EXPECT_EQ(fixed->dwProductVersionLS, (6u << 16) | 0u);
    EXPECT_EQ(fixed->dwFileFlagsMask, 0x3Fu);
    EXPECT_EQ(fixed->dwFileFlags, 0u);
    EXPECT_EQ(fixed->dwFileOS, 0x40004u);
    EXPECT_EQ(fixed->dwFileType, 0u);
}

TEST_F(ResourceVersion, StringsAndTranslation) {
    const struct {
        const wchar_t* key;
        const wchar_t* value;
    } strings[] = {
        {L"FileDescription", L"Mureta"},
        {L"ProductName", L"Mureta"},
        {L"FileVersion", L"2.1.6.0"},
        {L"ProductVersion", L"2.1.6.0"},
    };
    for (const auto& s : strings) {
        // The middle part of the path is the language and code page in hex, 0409 and 04b0. It must
        // name the same pair as the translation entry checked below, since readers of the block
        // use that entry to find the strings.
        std::wstring path = std::wstring(L"\\StringFileInfo\\040904b0\\") + s.key;
        wchar_t* value = nullptr;
        UINT length = 0;
        ASSERT_TRUE(Version().query(block.data(), path.c_str(), reinterpret_cast<void**>(&value), &length))
            << mt::Narrow(s.key);
        EXPECT_STREQ(value, s.value) << mt::Narrow(s.key);
    }

    WORD* translation = nullptr;
    UINT length = 0;
    ASSERT_TRUE(Version().query(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                               &length));
    // For this binary value the length is in bytes: one pair is two WORDs, hence 4, and a second
    // pair would make it 8.
    ASSERT_EQ(length, 4u) << "exactly one language and code page pair";
    EXPECT_EQ(translation[0], 0x0409);
    EXPECT_EQ(translation[1], 0x04B0);
}

// ---------------------------------------------------------------------------------------------
// Icon group

const int kIconSizes[] = {16, 24, 32, 48, 64, 96, 128, 192, 256};

#pragma pack(push, 2)
// Mirrors the entry as stored in the resource. The fields add up to 4 + 2 + 2 + 4 + 2 = 14 bytes;
// with default packing the DWORD would make the compiler round the size up to 16. Width and height
// are single bytes, so 256 is written as 0. The id names the RT_ICON resource that holds the
// image.
struct GroupIconEntry {
    BYTE width;
    BYTE height;
    BYTE colorCount;
    BYTE reserved;
    WORD planes;
    WORD bitCount;
    DWORD bytesInRes;
    WORD id;
};
#pragma pack(pop)
static_assert(sizeof(GroupIconEntry) == 14, "group icon directory entry");

// The size and pixel depth that the image data itself declares: a DIB (height doubled for the
// mask) or a PNG stream, which the system decodes as 32-bit RGBA when its colour type is 6.
struct ImageFacts {
    bool png = false;
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
};

// Tells the formats apart by their first bytes and fills the facts from the image's own header.
// False means neither a PNG nor a plain DIB, and the facts are then not to be used.
bool ReadImageFacts(const Blob& image, ImageFacts* facts) {
    static const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // 33 bytes are the signature (8) plus a complete first chunk: length 4, type 4, data 13 and
    // checksum 4. With that much present, all the fixed offsets used below, up to byte 25, are
    // inside the data.
    if (image.size >= 33 && std::memcmp(image.data, kPngSignature, 8) == 0) {
        if (std::memcmp(image.data + 12, "IHDR", 4) != 0) return false;
        facts->png = true;
        facts->width = static_cast<int>(BigEndian32(image.data + 16));
        facts->height = static_cast<int>(BigEndian32(image.data + 20));
        int depth = image.data[24], colorType = image.data[25];
        // Depth is per channel: type 6 has four channels, so depth 8 gives 32 bits, and type 2 has
        // three, giving 24. For other types the depth is reported as it stands.
        facts->bitsPerPixel = colorType == 6 ? 4 * depth : colorType == 2 ? 3 * depth : depth;
        return true;
    }
    if (image.size < sizeof(BITMAPINFOHEADER)) return false;
    BITMAPINFOHEADER header;
    std::memcpy(&header, image.data, sizeof header);
    // Accepts only the plain 40-byte header with uncompressed pixels; larger header versions and
    // compressed forms are refused.
    if (header.biSize != sizeof header || header.biCompression != BI_RGB || header.biPlanes != 1) return false;
    facts->width = header.biWidth;
    // In an icon the header's height covers the colour rows and the mask rows together, so a 32 by
    // 32 image declares 64 and is reported as 32.
    facts->height = header.biHeight / 2;
    facts->bitsPerPixel = header.biBitCount;
    return true;
}

// Draws the icon over a plain background and reads back two pixels: a corner (outside the
// rounded frame, so transparent) and the centre (opaque).
struct Drawn {
    COLORREF corner;
    COLORREF centre;
};

bool DrawOver(HICON icon, int size, COLORREF background, Drawn* drawn) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = size;
    // A negative height makes row 0 the top row of the bitmap.
    info.bmiHeader.biHeight = -size;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap) {
        DeleteDC(dc);
        return false;
    }
    // The previous bitmap is kept because a bitmap cannot be deleted while it is selected into a
    // device context. The clean-up below therefore puts the old one back first, then deletes the
    // bitmap and finally the context.
    HGDIOBJ old = SelectObject(dc, bitmap);
    RECT all = {0, 0, size, size};
    HBRUSH brush = CreateSolidBrush(background);
    FillRect(dc, &all, brush);
    DeleteObject(brush);
    // DI_NORMAL draws image and mask together. Callers pass the icon's own size, so nothing is
    // stretched and pixels keep their values. The result is returned only after the clean-up, so a
    // failed draw leaks nothing.
    bool ok = DrawIconEx(dc, 0, 0, icon, size, size, 0, nullptr, DI_NORMAL) != FALSE;
    // GDI may batch drawing calls; the flush completes them before the pixels are read back.
    GdiFlush();
    drawn->corner = GetPixel(dc, 0, 0);
    drawn->centre = GetPixel(dc, size / 2, size / 2);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return ok;
}

class ResourceIcons : public ResourceTest {
protected:
    // Reads the directory header: three WORDs for reserved, type and count. The exact size check
    // is what makes Entry valid for any index below count; nine images need 6 + 14 * 9 = 132
    // bytes.
    void SetUp() override {
        ResourceTest::SetUp();
        group = RawResource(RT_GROUP_ICON, MAKEINTRESOURCEW(IDI_APP));
        ASSERT_GE(group.size, 6u);
        ASSERT_EQ(Word16(group.data), 0) << "reserved";
        ASSERT_EQ(Word16(group.data + 2), 1) << "type: icon";
        count = Word16(group.data + 4);
        ASSERT_EQ(group.size, 6u + 14u * count);
    }
    // The index must be from 0 to count - 1 and is not checked here. Entries begin at offset 6 and
    // repeat every 14 bytes, so they are copied out rather than read in place through a pointer.
    GroupIconEntry Entry(int i) const {
        GroupIconEntry entry;
        std::memcpy(&entry, group.data + 6 + 14 * i, sizeof entry);
        return entry;
    }
    Blob group;
    int count = 0;
};

TEST_F(ResourceIcons, NineSquareImagesOf32Bits) {
    // Must stay a fatal check, because the loop uses the same index for the directory and for the
    // nine expected sizes.
    ASSERT_EQ(count, 9);
    for (int i = 0; i < count; ++i) {
        // Ties position to size: the directory has to list its images from smallest to largest.
        const int size = kIconSizes[i];
        SCOPED_TRACE("size " + std::to_string(size));
        GroupIconEntry entry = Entry(i);
        EXPECT_EQ(entry.width == 0 ? 256 : entry.width, size);
        EXPECT_EQ(entry.height == 0 ? 256 : entry.height, size);
        EXPECT_EQ(entry.colorCount, 0);
        EXPECT_EQ(entry.planes, 1);
        EXPECT_EQ(entry.bitCount, 32);

        // Follows the entry to its image, so that the directory's claims about length, size and
        // depth are checked against the image data itself.
        Blob image = RawResource(RT_ICON, MAKEINTRESOURCEW(entry.id));
        ASSERT_NE(image.data, nullptr) << "icon image " << entry.id;
        EXPECT_EQ(image.size, entry.bytesInRes);
        ImageFacts facts;
        ASSERT_TRUE(ReadImageFacts(image, &facts)) << "neither a DIB nor a PNG";
        EXPECT_EQ(facts.width, size);
        EXPECT_EQ(facts.height, size);
        EXPECT_EQ(facts.bitsPerPixel, 32) << (facts.png ? "PNG" : "DIB");
    }
}

TEST_F(ResourceIcons, EachSizeIsPickedAndLoads) {
    for (int size : kIconSizes) {
        SCOPED_TRACE("size " + std::to_string(size));
        // The call wants a non-const pointer, hence the cast. It returns the closest match for the
        // wanted size, so a missing size would quietly yield a neighbour's id; that is why the
        // result is compared with the entry found by hand below.
        int picked = LookupIconIdFromDirectoryEx(const_cast<PBYTE>(group.data), TRUE, size, size, LR_DEFAULTCOLOR);
        // No entry has a negative id, so if none offers this size the comparison fails whatever
        // the system picked.
        int expected = -1;
        for (int i = 0; i < count; ++i) {
            GroupIconEntry entry = Entry(i);
            if ((entry.width == 0 ? 256 : entry.width) == size) expected = entry.id;
        }
        EXPECT_EQ(picked, expected) << "the directory does not offer this size as its own image";

        HICON icon = static_cast<HICON>(LoadImageW(Program(), MAKEINTRESOURCEW(IDI_APP), IMAGE_ICON, size, size,
                                                   LR_DEFAULTCOLOR));
        ASSERT_NE(icon, nullptr);
        ICONINFO info = {};
        // GetIconInfo creates new copies of both bitmaps, which belong to the caller. They are
        // deleted apart from the icon, which stays usable for the drawing below.
        ASSERT_TRUE(GetIconInfo(icon, &info));
        BITMAP colour = {};
        ASSERT_NE(info.hbmColor, nullptr);
        GetObjectW(info.hbmColor, sizeof colour, &colour);
        EXPECT_EQ(colour.bmWidth, size);
        EXPECT_EQ(colour.bmHeight, size);
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);

        // Decoded with its alpha: the corner shows the background, the centre does not.
        Drawn overWhite, overBlack;
        // Two backgrounds separate the cases. A fully transparent pixel takes on each background
        // exactly, an opaque one looks the same on both, and a half transparent one would come out
        // lighter over white than over black.
        ASSERT_TRUE(DrawOver(icon, size, RGB(255, 255, 255), &overWhite));
        ASSERT_TRUE(DrawOver(icon, size, RGB(0, 0, 0), &overBlack));
        // Loaded without LR_SHARED, the icon belongs to this test and is destroyed once both
        // drawings are done.
        DestroyIcon(icon);
        EXPECT_EQ(overWhite.corner, RGB(255, 255, 255));
        EXPECT_EQ(overBlack.corner, RGB(0, 0, 0));
        EXPECT_EQ(overWhite.centre, overBlack.centre) << "the centre is not opaque";
    }
}

// ---------------------------------------------------------------------------------------------
// Logo bitmap

TEST_F(ResourceTest, LogoIs54SquareUncompressed24Bit) {
    Blob raw = RawResource(RT_BITMAP, IDB_LOGO);
    // A missing bitmap has size 0 and stops here, before the header is copied out.
    ASSERT_GE(raw.size, sizeof(BITMAPINFOHEADER));
    BITMAPINFOHEADER header;
    std::memcpy(&header, raw.data, sizeof header);
    EXPECT_EQ(header.biWidth, 54);
    EXPECT_EQ(header.biHeight, 54);
    EXPECT_EQ(header.biBitCount, 24);
    EXPECT_EQ(header.biCompression, static_cast<DWORD>(BI_RGB));

    // LR_CREATEDIBSECTION keeps the bitmap in its own format instead of converting it to the
    // display's, so the 24 bits can be checked after loading. Width and height of 0 without
    // LR_DEFAULTSIZE mean the resource's own size.
    HBITMAP bitmap = static_cast<HBITMAP>(LoadImageW(Program(), IDB_LOGO, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    ASSERT_NE(bitmap, nullptr);
    DIBSECTION section = {};
    // GetObjectW fills a whole DIBSECTION only for a bitmap that is one; for others it returns the
    // smaller size of BITMAP. The checks below use the copied fields, so the bitmap can be deleted
    // first.
    ASSERT_EQ(GetObjectW(bitmap, sizeof section, &section), static_cast<int>(sizeof section));
    DeleteObject(bitmap);
    EXPECT_EQ(section.dsBm.bmWidth, 54);
    EXPECT_EQ(section.dsBm.bmHeight, 54);
    EXPECT_EQ(section.dsBm.bmBitsPixel, 24);
    EXPECT_EQ(section.dsBmih.biCompression, static_cast<DWORD>(BI_RGB));
}

// ---------------------------------------------------------------------------------------------
// Manifest

// Just enough XML for a manifest: each element with its path of local names, its attributes and
// the text that follows its start tag.
struct Element {
    // The path includes the element itself, as in assembly/description. Attribute keys have no
    // namespace prefix, and the text is the raw run of characters up to the next tag.
    std::string path;
    std::map<std::string, std::string> attributes;
    std::string text;
};

// Drops a namespace prefix, so "v3:security" becomes "security" and a name without a colon is
// returned unchanged. The expected paths then hold whichever prefix the manifest uses.
std::string LocalName(const std::string& name) {
    size_t colon = name.find(':');
    return colon == std::string::npos ? name : name.substr(colon + 1);
}

std::vector<Element> ParseElements(const std::string& xml) {
    std::vector<Element> elements;
    // The names of the elements that are still open, outermost first; joined with slashes they
    // form the path of the next element.
    std::vector<std::string> open;
    size_t at = 0;
    while ((at = xml.find('<', at)) != std::string::npos) {
        // A tag is taken to end at the first '>', so the input must not have that character inside
        // an attribute value or a comment.
        size_t close = xml.find('>', at);
        if (close == std::string::npos) break;
        std::string tag = xml.substr(at + 1, close - at - 1);
        at = close + 1;
        // The XML declaration and comments are stepped over without touching the stack of open
        // elements.
        if (tag.empty() || tag[0] == '?' || tag[0] == '!') continue;
        if (tag[0] == '/') {
            // The closing name is not compared with the one being removed; the input is expected
            // to be well nested. An unmatched closing tag on an empty stack is ignored.
            if (!open.empty()) open.pop_back();
            continue;
        }
        // The slash is removed so that it does not end up in the name of an element without
        // attributes. Such an element has no closing tag, so it is left off the stack below;
        // otherwise all later paths would run through it.
        bool selfClosing = tag.back() == '/';
        if (selfClosing) tag.pop_back();
        // Without white space this is npos: substr then takes the whole tag as the name, and the
        // attribute loop is skipped.
        size_t nameEnd = tag.find_first_of(" \t\r\n");
        Element element;
        std::string name = LocalName(tag.substr(0, nameEnd));
        for (const std::string& parent : open) element.path += parent + "/";
        element.path += name;
        size_t p = nameEnd;
        while (p != std::string::npos && p < tag.size()) {
            size_t eq = tag.find('=', p);
            if (eq == std::string::npos) break;
            size_t keyStart = tag.find_first_not_of(" \t\r\n", p);
            std::string key = tag.substr(keyStart, eq - keyStart);
            while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
            size_t quote = tag.find_first_of("\"'", eq);
            if (quote == std::string::npos) break;
            // Looks for the same kind of quote that opened the value, so the other kind may appear
            // inside it.
            size_t endQuote = tag.find(tag[quote], quote + 1);
            if (endQuote == std::string::npos) break;
            // Keys lose their prefix as well, so "xmlns:v3" is stored as "v3"; if two attributes
            // share a local name, the later one replaces the earlier.
            element.attributes[LocalName(key)] = tag.substr(quote + 1, endQuote - quote - 1);
            p = endQuote + 1;
        }
        size_t next = xml.find('<', at);
        // White space and entities are kept as written, which is why the description has to match
        // its value exactly.
        element.text = xml.substr(at, next == std::string::npos ? std::string::npos : next - at);
        elements.push_back(element);
        if (!selfClosing) open.push_back(name);
    }
    return elements;
}

TEST_F(ResourceTest, ManifestAsksForCommonControls6AsInvoker) {
    Blob raw = RawResource(RT_MANIFEST, MAKEINTRESOURCEW(1));
    ASSERT_NE(raw.data, nullptr) << "no RT_MANIFEST 1";
    // Resource data has no terminating null to rely on, so the length is passed along with the
    // pointer.
    std::vector<Element> elements = ParseElements(std::string(reinterpret_cast<const char*>(raw.data), raw.size));

    const struct {
        const char* path;
        const char* attribute;  // null: the element's text
        const char* value;
    } expected[] = {
        {"assembly/assemblyIdentity", "version", "1.0.2.0"},
        {"assembly/assemblyIdentity", "processorArchitecture", "amd64"},
        {"assembly/assemblyIdentity", "type", "win32"},
        {"assembly/description", nullptr, "Your application description here."},
        {"assembly/dependency/dependentAssembly/assemblyIdentity", "name", "Microsoft.Windows.Common-Controls"},
        {"assembly/dependency/dependentAssembly/assemblyIdentity", "version", "6.0.0.0"},
        {"assembly/dependency/dependentAssembly/assemblyIdentity", "processorArchitecture", "amd64"},
        {"assembly/dependency/dependentAssembly/assemblyIdentity", "type", "win32"},
        // Without the publisher's token the system does not bind the assembly.
        {"assembly/dependency/dependentAssembly/assemblyIdentity", "publicKeyToken", "6595b64144ccf1df"},
        {"assembly/trustInfo/security/requestedPrivileges/requestedExecutionLevel", "level", "asInvoker"},
        {"assembly/trustInfo/security/requestedPrivileges/requestedExecutionLevel", "uiAccess", "false"},
    };
    // Checks just what the table lists: further elements and attributes in the manifest do not
    // fail the test.
    for (const auto& e : expected) {
        std::string what = std::string(e.path) + (e.attribute ? std::string(" @") + e.attribute : " text");
        int found = 0;
        for (const Element& element : elements) {
            if (element.path != e.path) continue;
            ++found;
            if (e.attribute) {
                auto a = element.attributes.find(e.attribute);
                // Fatal, because the iterator is dereferenced right after it.
                ASSERT_NE(a, element.attributes.end()) << what;
                EXPECT_EQ(a->second, e.value) << what;
            } else {
                EXPECT_EQ(element.text, e.value) << what;
            }
        }
        // Exactly one element may have the path, so both a missing and a repeated one fail, even
        // if the values of the repeated ones agree.
        EXPECT_EQ(found, 1) << what;
    }
}

// The system itself accepts the manifest and, with it active, redirects comctl32 to version 6.
TEST_F(ResourceTest, ManifestActivatesCommonControls6) {
    // Kept in a variable because the request holds a bare pointer to its characters, which has to
    // be valid when the context is created.
    std::wstring exe = mt::MuretaExe();
    ACTCTXW request = {};
    request.cbSize = sizeof request;
    // Tells the system to read lpResourceName; without the flag that field would be ignored.
    request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    request.lpSource = exe.c_str();
    request.lpResourceName = MAKEINTRESOURCEW(1);
    HANDLE context = CreateActCtxW(&request);
    // Failure is reported as INVALID_HANDLE_VALUE, not as null.
    ASSERT_NE(context, INVALID_HANDLE_VALUE) << "error " << GetLastError();
    ULONG_PTR cookie = 0;
    ASSERT_TRUE(ActivateActCtx(context, &cookie));
    ACTCTX_SECTION_KEYED_DATA data = {};
    data.cbSize = sizeof data;
    // The answer is stored so that the context can be deactivated and released before it is
    // checked. Activation applies to this thread, and leaving it on would affect later tests. The
    // cookie undoes exactly this activation, and that has to come before the release.
    BOOL redirected = FindActCtxSectionStringW(0, nullptr, ACTIVATION_CONTEXT_SECTION_DLL_REDIRECTION,
                                               L"comctl32.dll", &data);
    DeactivateActCtx(0, cookie);
    ReleaseActCtx(context);
    EXPECT_TRUE(redirected);
}

// ---------------------------------------------------------------------------------------------
// Dialog templates

// A name-or-ordinal field of a template: empty, an ordinal (0xFFFF, n), or a string.
struct NameOrOrdinal {
    // When ordinal is set the value is in number and name stays empty; otherwise name holds it,
    // and an empty name means that the field is absent.
    bool ordinal = false;
    WORD number = 0;
    std::wstring name;
};

// A bounds-checked cursor over template bytes. The first read that does not fit clears ok_ for
// good; from then on reads return 0 and do not move, so a caller may read a whole run of fields
// and check ok() once at the end.
class TemplateReader {
public:
    explicit TemplateReader(const Blob& blob) : begin_(blob.data), p_(blob.data), end_(blob.data + blob.size) {}
    bool ok() const { return ok_; }
    bool AtEnd() const { return p_ == end_; }
    uint8_t Byte() {
        if (!Need(1)) return 0;
        return *p_++;
    }
    uint16_t Word() {
        if (!Need(2)) return 0;
        uint16_t v = Word16(p_);
        p_ += 2;
        return v;
    }
    uint32_t Dword() {
        if (!Need(4)) return 0;
        uint32_t v = Dword32(p_);
        p_ += 4;
        return v;
    }
    int16_t Short() { return static_cast<int16_t>(Word()); }
    std::wstring String() {
        std::wstring s;
        // Stops at the terminator, which is consumed too. After a failed read Word returns 0, so
        // text without a terminator ends the loop instead of running past the data.
        for (uint16_t c = Word(); ok_ && c != 0; c = Word()) s += static_cast<wchar_t>(c);
        return s;
    }
    NameOrOrdinal Field() {
        NameOrOrdinal field;
        if (!Need(2)) return field;
        // Looks at the first word without consuming it, since it may already be a character of the
        // name. The words FFFF 0080 give ordinal 0x80; a single 0000 gives an empty name and takes
        // two bytes.
        uint16_t first = Word16(p_);
        if (first == 0xFFFF) {
            p_ += 2;
            field.ordinal = true;
            field.number = Word();
        } else {
            field.name = String();
        }
        return field;
    }
    void Skip(size_t n) {
        if (Need(n)) p_ += n;
    }
    void AlignDword() {
        // The padding is counted from the start of the template, not from the memory address:
        // offset 26 needs 2 bytes, offset 28 none. It is cut short at the end of the data, so a
        // template whose last item carries no padding is still read without an error.
        size_t offset = static_cast<size_t>(p_ - begin_);
        size_t pad = (4 - offset % 4) % 4;
        p_ += pad <= static_cast<size_t>(end_ - p_) ? pad : static_cast<size_t>(end_ - p_);
    }

private:
    bool Need(size_t n) {
        // Compares with the bytes left instead of moving the pointer forward, so even a large n
        // cannot form an address past the end. It returns the lasting state, so it stays false
        // after an earlier failure.
        if (static_cast<size_t>(end_ - p_) < n) ok_ = false;
        return ok_;
    }
    const uint8_t* begin_;
    const uint8_t* p_;
    const uint8_t* end_;
    bool ok_ = true;
};

// Predefined classes may be written as atoms; this is the class each atom stands for.
std::wstring ClassName(const NameOrOrdinal& field) {
    // A class given by name keeps its spelling, so the comparison with the expected name has to
    // ignore case.
    if (!field.ordinal) return field.name;
    switch (field.number) {
        case 0x80: return L"BUTTON";
        case 0x81: return L"EDIT";
        case 0x82: return L"STATIC";
        case 0x83: return L"LISTBOX";
        case 0x84: return L"SCROLLBAR";
        case 0x85: return L"COMBOBOX";
        default: return L"#" + std::to_wstring(field.number);
    }
}

std::wstring FieldText(const NameOrOrdinal& field) {
    // An ordinal becomes "#" and its number, which is how the About dialog's icon appears in the
    // table as "#130".
    return field.ordinal ? L"#" + std::to_wstring(field.number) : field.name;
}

struct ParsedItem {
    DWORD helpId, exStyle, style;
    short x, y, cx, cy;
    DWORD id;
    std::wstring className;
    std::wstring text;
    WORD extraBytes;
};

// The font fields from pointSize to typeface are filled only when the style says that a font
// follows. After a failed parse the structure may be filled in part.
struct ParsedDialog {
    WORD version, signature;
    DWORD helpId, exStyle, style;
    short x, y, cx, cy;
    std::wstring menu, className, title;
    WORD pointSize, weight;
    BYTE italic, charset;
    std::wstring typeface;
    std::vector<ParsedItem> items;
};

// Reads the fields strictly in the order in which the template stores them; moving one line would
// shift all that follow.
bool ParseDialogEx(const Blob& blob, ParsedDialog* d) {
    TemplateReader r(blob);
    d->version = r.Word();
    d->signature = r.Word();
    if (d->version != 1 || d->signature != 0xFFFF) return false;  // not a DLGTEMPLATEEX
    d->helpId = r.Dword();
    d->exStyle = r.Dword();
    d->style = r.Dword();
    WORD count = r.Word();
    d->x = r.Short();
    d->y = r.Short();
    d->cx = r.Short();
    d->cy = r.Short();
    d->menu = FieldText(r.Field());
    d->className = FieldText(r.Field());
    d->title = r.String();
    // The font fields are present only with the font style. Reading them without it would swallow
    // the start of the first item.
    if (d->style & (DS_SETFONT | DS_SHELLFONT)) {
        d->pointSize = r.Word();
        d->weight = r.Word();
        d->italic = r.Byte();
        d->charset = r.Byte();
        d->typeface = r.String();
    }
    for (WORD i = 0; i < count && r.ok(); ++i) {
        // Each item starts on a DWORD boundary, while the one before it ends in texts of any
        // length, so the cursor is aligned first.
        r.AlignDword();
        ParsedItem item;
        item.helpId = r.Dword();
        item.exStyle = r.Dword();
        item.style = r.Dword();
        item.x = r.Short();
        item.y = r.Short();
        item.cx = r.Short();
        item.cy = r.Short();
        item.id = r.Dword();
        item.className = ClassName(r.Field());
        item.text = FieldText(r.Field());
        item.extraBytes = r.Word();
        // Creation data of any length may follow an item; it is stepped over so that the next item
        // is found.
        r.Skip(item.extraBytes);
        d->items.push_back(item);
    }
    if (r.ok()) r.AlignDword();
    // Demanding the exact end catches an item count that is too low, which would leave bytes
    // unread; one that is too high runs out of data and clears ok().
    return r.ok() && r.AtEnd();
}

struct ItemTemplate {
    DWORD id;
    const wchar_t* className;
    DWORD style;
    DWORD exStyle;
    short x, y, cx, cy;
    const wchar_t* text;
};

// What one dialog should contain. The items are compared by position, so their order, which is
// also the tab order, is part of the expectation.
struct DialogTemplate {
    WORD id;
    DWORD style;
    DWORD exStyle;
    short x, y, cx, cy;
    const wchar_t* title;
    BYTE charset;
    std::vector<ItemTemplate> items;
};

const DWORD kStatic = WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT;
const DWORD kButton = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;

const DWORD kCheckBox = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX;

// Returns a temporary, while the table below stores bare pointers. The link item therefore has a
// null text there, and the test calls this at the moment of comparing.
std::wstring ReleasesLink() { return std::wstring(L"<a href=\"") + MURETA_RELEASES_URL + L"\">点击下载</a>"; }

// Texts are those of the Simplified Chinese block, which is what RawResource reads by default.
// Positions and sizes are dialog units, not pixels. Ids are compared as 32-bit values, so 65535
// matches 0x0000FFFF but not 0xFFFFFFFF.
const DialogTemplate kDialogs[] = {
    {IDD_TABHOST,
     WS_CHILD | WS_VISIBLE | DS_SETFONT | DS_FIXEDSYS,
     0,
     0, 0, 192, 116,
     L"", 0,
     {
         {IDC_TAB, L"SysTabControl32", WS_CHILD | WS_VISIBLE, 0, 0, 0, 190, 114, L""},
     }},
    {IDD_TARGET_PAGE,
     WS_CHILD | DS_SETFONT | DS_FIXEDSYS,
     0,
     3, 14, 180, 95,
     L"", 0,
     {
         {IDC_TARGET_COMBO, L"COMBOBOX", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP | WS_VISIBLE | WS_CHILD, 0,
          24, 26, 140, 78, L""},
         {IDC_START, L"BUTTON", BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE | WS_CHILD, 0, 24, 58, 50, 14, L"开始"},
         {IDC_STOP, L"BUTTON", BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE | WS_CHILD | WS_DISABLED, 0, 114, 58, 50, 14,
          L"停止"},
         {IDC_TARGET_WAY_OUT, L"STATIC", kStatic, 0, 24, 76, 140, 17, L"Alt+Tab 或托盘图标的“停止”可解除锁定"},
         {0, L"STATIC", SS_LEFT | WS_GROUP | WS_VISIBLE | WS_CHILD, 0, 25, 12, 80, 8, L"选择目标窗口："},
     }},
    {IDD_SETTINGS_PAGE,
     WS_CHILD | DS_SETFONT | DS_FIXEDSYS,
     0,
     3, 14, 180, 95,
     L"", 0,
     {
         {IDC_OPT_MINIMIZE, L"BUTTON", kCheckBox, 0, 21, 10, 118, 10, L"点击开始后 Mureta 最小化"},
         {IDC_OPT_FOREGROUND, L"BUTTON", kCheckBox, 0, 21, 23, 103, 10, L"点击开始后目标窗口前置"},
         {IDC_OPT_BORDERLESS, L"BUTTON", kCheckBox, 0, 21, 36, 111, 10, L"点击开始后目标窗口无边框"},
         {IDC_OPT_FULLSCREEN, L"BUTTON", kCheckBox, 0, 21, 49, 106, 10, L"点击开始后目标窗口全屏"},
         {IDC_APPLY, L"BUTTON", kButton, 0, 72, 77, 50, 14, L"应用"},
         {IDC_CANCEL, L"BUTTON", kButton, 0, 126, 77, 50, 14, L"取消"},
         {IDC_OPT_CHECK_UPDATES, L"BUTTON", kCheckBox, 0, 21, 62, 73, 10, L"启动后检查更新"},
     }},
    {IDD_ABOUT,
     WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS,
     0,
     0, 0, 212, 112,
     L"关于", 1,
     {
         {IDCANCEL, L"BUTTON", kButton, 0, 155, 91, 50, 14, L"确定"},
         {65535, L"STATIC", WS_CHILD | WS_VISIBLE | SS_ICON, 0, 156, 7, 20, 20, L"#130"},
         {IDC_ABOUT_TITLE, L"STATIC", kStatic, 0, 66, 13, 89, 8, L"窗口鼠标锁定 Mureta"},
         {65535, L"STATIC", kStatic, 0, 66, 43, 123, 8, L"作者：Mureta 的开发者"},
         {IDC_VERSION, L"STATIC", kStatic, 0, 66, 34, 79, 8, L"Version: "},
         {0, L"EDIT", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_LEFT | ES_AUTOHSCROLL, 0, 19, 70, 186, 14,
          MURETA_RELEASES_URL},
         {0, L"STATIC", kStatic, 0, 66, 24, 81, 8, L"汉化：Mureta 项目组"},
         {0, L"STATIC", WS_CHILD | WS_VISIBLE | WS_GROUP | SS_BITMAP, 0, 20, 14, 36, 33, L"@ECHO OFF"},
         {0, L"STATIC", kStatic, 0, 19, 59, 35, 8, L"软件网址:"},
     }},
    {IDD_UPDATE,
     0x80C800CA,
     0,
     0, 0, 229, 102,
     L"可用更新", 1,
     {
         {IDCANCEL, L"BUTTON", 0x50010000, 0, 172, 81, 50, 14, L"确定"},
         {IDC_UPDATE_LINK, L"SysLink", 0x50010000, 0, 26, 33, 166, 14, nullptr},
         {65535, L"STATIC", 0x50020000, 0, 26, 20, 138, 8, L"有可用更新"},
     }},
};

std::string Hex(DWORD value) {
    // The text takes 10 characters and a terminator. Styles are compared in this form so that a
    // failure prints their flag bits, such as 0x50010000, rather than a decimal number.
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(value));
    return text;
}

TEST_F(ResourceTest, DialogTemplatesMatchTheirLayout) {
    for (const DialogTemplate& expected : kDialogs) {
        SCOPED_TRACE("dialog " + std::to_string(expected.id));
        Blob raw = RawResource(RT_DIALOG, MAKEINTRESOURCEW(expected.id));
        ASSERT_NE(raw.data, nullptr);
        ParsedDialog d;
        // Fatal, so that the fields below are read only from a template that was parsed to its
        // end.
        ASSERT_TRUE(ParseDialogEx(raw, &d)) << "not a well-formed extended template";
        EXPECT_EQ(d.helpId, 0u);
        EXPECT_EQ(Hex(d.style), Hex(expected.style));
        EXPECT_EQ(Hex(d.exStyle), Hex(expected.exStyle));
        EXPECT_EQ(d.x, expected.x);
        EXPECT_EQ(d.y, expected.y);
        EXPECT_EQ(d.cx, expected.cx);
        EXPECT_EQ(d.cy, expected.cy);
        EXPECT_EQ(mt::Narrow(d.menu), "");
        EXPECT_EQ(mt::Narrow(d.className), "");
        EXPECT_EQ(mt::Narrow(d.title), mt::Narrow(expected.title));
        // Font size, weight, slant and typeface are the same for all the dialogs, so they are
        // written here; the character set differs and comes from the table.
        EXPECT_EQ(d.pointSize, 8);
        EXPECT_EQ(d.weight, 400);
        EXPECT_EQ(d.italic, 0);
        EXPECT_EQ(d.charset, expected.charset);
        EXPECT_EQ(mt::Narrow(d.typeface), "MS Shell Dlg");
        // Must come before the loop, which uses one index for both lists.
        ASSERT_EQ(d.items.size(), expected.items.size());
        for (size_t i = 0; i < expected.items.size(); ++i) {
            const ItemTemplate& want = expected.items[i];
            const ParsedItem& got = d.items[i];
            SCOPED_TRACE("item " + std::to_string(i + 1) + " (id " + std::to_string(want.id) + ")");
            EXPECT_EQ(got.id, want.id);
            // Window class names do not depend on case, so "Button" in the template counts as
            // "BUTTON".
            EXPECT_EQ(_wcsicmp(got.className.c_str(), want.className), 0)
                << mt::Narrow(got.className) << " vs " << mt::Narrow(want.className);
            EXPECT_EQ(Hex(got.style), Hex(want.style));
            EXPECT_EQ(Hex(got.exStyle), Hex(want.exStyle));
            EXPECT_EQ(got.x, want.x);
            EXPECT_EQ(got.y, want.y);
            EXPECT_EQ(got.cx, want.cx);
            EXPECT_EQ(got.cy, want.cy);
            // A null text stands for the link, whose HREF is the releases address of the build.
            EXPECT_EQ(mt::Narrow(got.text), mt::Narrow(want.text ? want.text : ReleasesLink().c_str()));
            EXPECT_EQ(got.helpId, 0u);
            EXPECT_EQ(got.extraBytes, 0);
        }
    }
}

}  // namespace
