// The About dialog of the real Mureta.exe: how it opens, what it shows, how it closes.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "endpoint.h"
#include "res/resource.h"
#include "support/testing.h"
#include "support/uitexts.h"

namespace {

// Reads a window's text through WM_GETTEXT, which the system carries across processes;
// GetWindowTextW would not fetch the text of a control in another process. The buffer starts
// zeroed, so a null window, a hung program or a timeout after 5 seconds gives an empty string.
// Text beyond 511 characters is cut off.
std::string TextOf(HWND window) {
    wchar_t text[512] = {};
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000, &ignored);
    return mt::Narrow(text);
}

// A test build of the program whose resources lack the version block.
std::wstring ProgramWithoutVersion() { return mt::TestDir() + L"\\MuretaNoVersion.exe"; }
// A copy whose product version, 9.8.7.5, is not its file version.
std::wstring ProgramWithOtherProductVersion() { return mt::ProgramWithProductVersion(MAKELONG(8, 9), MAKELONG(5, 7)); }

class About : public ::testing::Test {
protected:
    mt::Process mureta;
    HWND mainWindow = nullptr;
    HWND about = nullptr;

    // Runs after failed tests too, so each step allows for what was never opened. The dialog is
    // cancelled before the main window is asked to close, since an open modal dialog keeps its
    // owner disabled. The program gets up to 10 seconds to end by itself before Kill is called.
    void TearDown() override {
        if (!mureta.handle) return;
        if (about && IsWindow(about)) PostMessageW(about, WM_COMMAND, IDCANCEL, 0);
        if (mainWindow) PostMessageW(mainWindow, WM_CLOSE, 0, 0);
        mt::WaitExit(mureta, 10000);
        mt::Kill(mureta);
    }

    // A failed ASSERT returns only from this helper, not from the test that called it. Callers
    // therefore check HasFatalFailure() before they use mainWindow; the same holds for
    // OpenByCommand and about.
    void Start(const std::wstring& exe = mt::MuretaExe()) {
        std::string failure;
        mainWindow = mt::StartMureta(&mureta, &failure, exe);
        ASSERT_NE(mainWindow, nullptr) << failure;
    }

    // Matches on process id, the system's dialog class "#32770" and the caption from the
    // resources. A dialog that exists but is still hidden counts as not found, so callers that
    // poll go on until it is shown.
    HWND FindAbout() {
        HWND found = mt::FindTopWindow(mureta.pid, L"#32770", mt::Caption(IDD_ABOUT).c_str());
        return found && IsWindowVisible(found) ? found : nullptr;
    }

    // The command is posted, not sent: a modal dialog runs its own message loop inside the
    // command's handler, so a send would not return until the dialog closed. The wait stores the
    // handle in about as it polls, which is also what TearDown uses.
    void OpenByCommand() {
        PostMessageW(mainWindow, WM_COMMAND, IDM_ABOUT, 0);
        ASSERT_TRUE(mt::WaitFor([&] { return (about = FindAbout()) != nullptr; })) << "no About dialog";
    }
};

TEST_F(About, ShowsTheFileVersionAndTheReleasesAddress) {
    Start();
    if (HasFatalFailure()) return;
    OpenByCommand();
    if (HasFatalFailure()) return;
    EXPECT_EQ(TextOf(GetDlgItem(about, IDC_VERSION)), "Version: 2.1.6.0");
    EXPECT_EQ(TextOf(GetDlgItem(about, IDC_ABOUT_TITLE)), mt::Narrow(mt::Item(IDD_ABOUT, IDC_ABOUT_TITLE)));
    // The credit line has no id of its own: one of the dialog's texts.
    std::vector<std::string> texts;
    // Walks the direct children and collects their texts, so the credit line can be found without
    // knowing its position.
    for (HWND child = GetWindow(about, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) texts.push_back(TextOf(child));
    EXPECT_NE(std::find(texts.begin(), texts.end(), mt::Narrow(mt::Item(IDD_ABOUT, 0))), texts.end())
        << "no credit line \"" << mt::Narrow(mt::Item(IDD_ABOUT, 0)) << "\"";
    EXPECT_EQ(TextOf(GetDlgItem(about, 0)), mt::Narrow(MURETA_RELEASES_URL)) << "the web address box";
    // Modality is seen from outside in two ways: the dialog is owned by the main window, and that
    // owner is disabled while the dialog is open.
    EXPECT_EQ(GetWindow(about, GW_OWNER), mainWindow);
    EXPECT_FALSE(IsWindowEnabled(mainWindow)) << "not modal";
    EXPECT_FALSE(GetWindowLongW(about, GWL_EXSTYLE) & WS_EX_TOPMOST);
}

// Selects which property of the executable's version block is checked before the program is
// started; kProgram has no check of its own.
enum class Block { kProgram, kNone, kLarge, kOtherProduct };

struct VersionCase {
    const char* name;
    // A function rather than a path, so that a special copy is made when its test runs and not
    // while the static table is built.
    std::wstring (*program)();
    Block block;
    const char* line;
};

// Found by GoogleTest through argument-dependent lookup; without it a failing case would be
// printed as raw bytes.
void PrintTo(const VersionCase& c, std::ostream* out) { *out << c.name; }

const VersionCase kVersionCases[] = {
    {"Program", mt::MuretaExe, Block::kProgram, "Version: 2.1.6.0"},
    {"WithoutVersionBlock", ProgramWithoutVersion, Block::kNone, "Version: "},
    // Larger than a fixed 4096-byte buffer: read whole, into a block of the reported size.
    {"VersionBlockOver4096Bytes", mt::ProgramWithLargeVersionBlock, Block::kLarge, "Version: 2.1.6.0"},
    {"ProductVersionNotTheFileVersion", ProgramWithOtherProductVersion, Block::kOtherProduct, "Version: 2.1.6.0"},
};

class AboutVersion : public About, public ::testing::WithParamInterface<VersionCase> {};

// First proves that the executable really has the version block its case describes, then starts it
// and compares the dialog's line. Without those checks a wrongly made copy could pass for the
// wrong reason.
TEST_P(AboutVersion, LineShowsTheFileVersion) {
    std::wstring program = GetParam().program();
    ASSERT_FALSE(program.empty()) << "could not make the program";
    DWORD ignored = 0;
    // A size of 0 is how the call reports that there is no version information.
    DWORD size = GetFileVersionInfoSizeW(program.c_str(), &ignored);
    if (GetParam().block == Block::kNone) {
        ASSERT_EQ(size, 0u) << "the test build has a version block";
    }
    if (GetParam().block == Block::kLarge) {
        ASSERT_GT(size, 4096u);
    }
    if (GetParam().block == Block::kOtherProduct) {
        // VerQueryValueW returns a pointer into this buffer, so the buffer must outlive every use
        // of fixed.
        std::vector<uint8_t> block(size);
        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT length = 0;
        ASSERT_TRUE(GetFileVersionInfoW(program.c_str(), 0, size, block.data()) &&
                    VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) && fixed);
        // The high word is the major number and the low word the minor one: MAKELONG(8, 9) is
        // 0x00090008, which reads as 9.8.
        ASSERT_EQ(fixed->dwProductVersionMS, static_cast<DWORD>(MAKELONG(8, 9))) << "the copy kept its product version";
        // If both versions were equal, the dialog's line could not show which of them it was taken
        // from.
        ASSERT_NE(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    }
    Start(program);
    if (HasFatalFailure()) return;
    OpenByCommand();
    if (HasFatalFailure()) return;
    EXPECT_EQ(TextOf(GetDlgItem(about, IDC_VERSION)), GetParam().line);
    // The dialog works otherwise normally.
    PostMessageW(about, WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(mt::WaitFor([&] { return !IsWindow(about); }));
}

// The last argument names each test after its case, as in
// Programs/AboutVersion.LineShowsTheFileVersion/WithoutVersionBlock. Such names must be unique and
// hold no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Programs, AboutVersion, ::testing::ValuesIn(kVersionCases),
                         [](const ::testing::TestParamInfo<VersionCase>& info) { return std::string(info.param.name); });

// A keystroke with Alt, posted to a window of the program's thread, so the program's own loop
// translates it with that window. Posted rather than typed: Wine 8 matches an Alt accelerator of a
// character key on WM_SYSKEYDOWN with that character as the key code, which the "/" key of a
// keyboard (VK_OEM_2) never sends.
struct Keystroke {
    const char* name;
    UINT message;
    WPARAM key;
    bool toMainWindow;  // else to the drop-down of the target page
    bool opens;
};

void PrintTo(const Keystroke& k, std::ostream* out) { *out << k.name; }

const LPARAM kAltDown = 0x20000001;  // repeat count 1, context code: Alt held

const Keystroke kKeystrokes[] = {
    {"AltQuestionKeyDown", WM_SYSKEYDOWN, '?', true, true},
    {"AltSlashKeyDown", WM_SYSKEYDOWN, '/', true, true},
    {"AltSlashToAPageControl", WM_SYSKEYDOWN, '/', false, false},
};

class AboutKeys : public About, public ::testing::WithParamInterface<Keystroke> {};

// Where the dialog should open, waiting for it is enough. Where it should not, a command posted
// afterwards serves as a marker, because posted messages of one thread are taken in order.
TEST_P(AboutKeys, OpenOnlyWhenAddressedToTheMainWindow) {
    const Keystroke& k = GetParam();
    Start();
    if (HasFatalFailure()) return;
    HWND target = k.toMainWindow ? mainWindow : mt::DescendantById(mainWindow, IDC_TARGET_COMBO);
    ASSERT_NE(target, nullptr) << "no drop-down";
    ASSERT_TRUE(PostMessageW(target, k.message, k.key, kAltDown));
    if (k.opens) {
        ASSERT_TRUE(mt::WaitFor([&] { return (about = FindAbout()) != nullptr; })) << "no About dialog";
        EXPECT_EQ(TextOf(GetDlgItem(about, IDC_VERSION)), "Version: 2.1.6.0");
    } else {
        // The loop has handled the keystroke once it handles a command posted after it.
        PostMessageW(mainWindow, WM_COMMAND, IDM_ABOUT, 0);
        ASSERT_TRUE(mt::WaitFor([&] { return (about = FindAbout()) != nullptr; }));
        PostMessageW(about, WM_COMMAND, IDCANCEL, 0);
        ASSERT_TRUE(mt::WaitFor([&] { return !IsWindow(about); }));
        // The dialog closed above is accounted for by the command, so another one appearing within
        // 300 ms would come from the keystroke.
        EXPECT_TRUE(mt::Stays([&] { return FindAbout() == nullptr; }, 300)) << "the keystroke opened the dialog";
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, AboutKeys, ::testing::ValuesIn(kKeystrokes),
                         [](const ::testing::TestParamInfo<Keystroke>& info) { return std::string(info.param.name); });

// Declared ahead because the two types need each other: CloseWay holds a pointer to a member of
// AboutClose, which in turn takes CloseWay as its test parameter.
class AboutClose;
struct CloseWay {
    const char* name;
    void (AboutClose::*close)();
};

// The close methods are public because the table below takes their addresses from outside the
// class.
class AboutClose : public About, public ::testing::WithParamInterface<CloseWay> {
public:
    // The button clicked has the id IDCANCEL, the same id the other tests post as a command to end
    // the dialog.
    void ClickOk() { ASSERT_TRUE(mt::CloseByControl(about, IDCANCEL)) << "the dialog stayed open"; }
    void ClickCloseBox() { ASSERT_TRUE(mt::CloseByCloseBox(about)) << "no close box, or the dialog stayed open"; }
    void PressEscape() { ASSERT_TRUE(mt::KeyInFront(about, "Escape")) << "not in front, or the key failed"; }
    void PressEnter() { ASSERT_TRUE(mt::KeyInFront(about, "Return")) << "not in front, or the key failed"; }
};

void PrintTo(const CloseWay& way, std::ostream* out) { *out << way.name; }

const CloseWay kCloseWays[] = {
    {"OkButtonClick", &AboutClose::ClickOk},
    {"CloseBoxClick", &AboutClose::ClickCloseBox},
    {"Escape", &AboutClose::PressEscape},
    {"Enter", &AboutClose::PressEnter},
};

TEST_P(AboutClose, ClosesAndGivesTheMainWindowBack) {
    Start();
    if (HasFatalFailure()) return;
    OpenByCommand();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(mt::WaitFor([&] { return IsWindowVisible(about) != FALSE; }));
    (this->*GetParam().close)();
    // The close methods assert inside themselves, so their failure has to be picked up here before
    // the result is judged.
    if (HasFatalFailure()) return;
    EXPECT_TRUE(mt::WaitFor([&] { return !IsWindow(about); })) << "the dialog is still open";
    EXPECT_TRUE(mt::WaitFor([&] { return IsWindowEnabled(mainWindow) != FALSE; }));
    EXPECT_TRUE(IsWindow(mainWindow)) << "closing the dialog closed the program";
}

INSTANTIATE_TEST_SUITE_P(Ways, AboutClose, ::testing::ValuesIn(kCloseWays),
                         [](const ::testing::TestParamInfo<CloseWay>& info) { return std::string(info.param.name); });

}  // namespace
