// The update check against a real HTTPS endpoint on loopback (tests/update/server.py), run by
// namespace-run.sh in a namespace where the build's update host is that server. The real
// Mureta.exe for the published-version cases and the start-up check, the program's own code in
// this process for the query's handles and the update dialog's results.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <winhttp.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <ostream>
#include <string>
#include <vector>

#include "endpoint.h"
#include "res/resource.h"
#include "settings/settings.h"
#include "support/testing.h"
#include "support/uitexts.h"
#include "update/update.h"

namespace {

// ---------------------------------------------------------------------------------------------
// The version text and the comparison

struct TextCase {
    const char* text;
    uint32_t numbers[3];  // parsed over 0.0.0, as the check does
    bool newer;           // than 2.1.6
};

const TextCase kTexts[] = {
    {"2.1.6", {2, 1, 6}, false},
    {"2.1.7", {2, 1, 7}, true},
    {"2.2", {2, 2, 0}, true},
    {"3.0.0.5", {3, 0, 0}, true},
    {"2..7", {2, 7, 0}, true},        // empty fields are skipped, not counted
    {"2.1.7\r\n", {2, 1, 7}, true},   // atoi stops at the line break
    {"v2.1.7", {0, 1, 7}, false},     // a letter first reads as 0
    {"1.9.0", {1, 9, 0}, false},      // older, though its minor part is greater
    {"2.0.9", {2, 0, 9}, false},      // older, though its build is greater
    {"10.0.0", {10, 0, 0}, true},
    {"", {0, 0, 0}, false},
    {"...", {0, 0, 0}, false},
    {" 2.1.7", {2, 1, 7}, true},      // atoi skips leading white space
    {"-1.0.0", {0xFFFFFFFFu, 0, 0}, true},  // a negative number keeps its bit pattern
    {"2.1.6.9", {2, 1, 6}, false},    // the fourth part does not count
};

TEST(VersionText, ParsesAndComparesAgainst216) {
    const uint32_t own[3] = {2, 1, 6};
    for (const TextCase& c : kTexts) {
        SCOPED_TRACE(std::string("text \"") + c.text + "\"");
        std::vector<char> text(c.text, c.text + std::strlen(c.text) + 1);
        uint32_t numbers[3] = {0, 0, 0};
        ParseVersionText(text.data(), numbers);
        EXPECT_EQ(numbers[0], c.numbers[0]);
        EXPECT_EQ(numbers[1], c.numbers[1]);
        EXPECT_EQ(numbers[2], c.numbers[2]);
        EXPECT_EQ(IsNewerVersion(own, numbers), c.newer);
    }
}

// Whether a reply is a version at all: what the manual check tells the user when it is not.
TEST(VersionText, TellsAVersionFromOtherText) {
    const struct {
        const char* text;
        bool version;
    } cases[] = {
        {"2.1.6", true},       {"2", true},           {"2.2", true},         {"2..7", true},
        {" 2.1.7\r\n", true}, {"3.0.0.5", true},     {"2.1.7.beta", true},  {".1", true},
        {"", false},           {" \n", false},        {"...", false},        {"v2.1.7", false},
        {"2.1.7x", false},     {"2.x.7", false},      {"-1.0.0", false},     {"+2.1.7", false},
        {"2.1 .7", false},     {"<html>", false},     {"2,1,7", false},      {"2.1.7 8", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsVersionText(c.text), c.version) << "text \"" << c.text << "\"";
    }
}

// Over 11, 12, 13 with a guard word on either side: numbers without a field keep their value and
// nothing is written beside the three.
TEST(VersionText, StoresAtMostThreeNumbersAndKeepsTheRest) {
    const struct {
        const char* text;
        uint32_t numbers[3];
    } cases[] = {
        {"4.5", {4, 5, 13}},         {"4", {4, 12, 13}},         {"", {11, 12, 13}},
        {"1.2.3.4", {1, 2, 3}},      {"1.2.3.4.5.6", {1, 2, 3}}, {"1...2.3.4", {1, 2, 3}},
        {"7.8.9.", {7, 8, 9}},       {".1", {1, 12, 13}},
    };
    const uint32_t guard = 0xA5A5A5A5u;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("text \"") + c.text + "\"");
        std::vector<char> text(c.text, c.text + std::strlen(c.text) + 1);
        uint32_t words[5] = {guard, 11, 12, 13, guard};
        ParseVersionText(text.data(), words + 1);
        EXPECT_EQ(words[0], guard) << "written before the numbers";
        EXPECT_EQ(words[1], c.numbers[0]);
        EXPECT_EQ(words[2], c.numbers[1]);
        EXPECT_EQ(words[3], c.numbers[2]);
        EXPECT_EQ(words[4], guard) << "a fourth number was written";
    }
}

TEST(VersionText, OrderedComparison) {
    const struct {
        uint32_t own[3];
        uint32_t published[3];
        bool newer;
    } cases[] = {
        {{2, 1, 6}, {2, 1, 6}, false}, {{2, 1, 6}, {2, 1, 7}, true},  {{2, 1, 6}, {2, 2, 0}, true},
        {{2, 1, 6}, {3, 0, 0}, true},  {{2, 1, 6}, {1, 9, 9}, false}, {{3, 0, 0}, {2, 1, 6}, false},
        {{2, 1, 6}, {0, 0, 0}, false}, {{0, 0, 0}, {0, 0, 1}, true},  {{2, 1, 6}, {2, 1, 5}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.own[0]) + "." + std::to_string(c.own[1]) + "." + std::to_string(c.own[2]) +
                     " against " + std::to_string(c.published[0]) + "." + std::to_string(c.published[1]) + "." +
                     std::to_string(c.published[2]));
        EXPECT_EQ(IsNewerVersion(c.own, c.published), c.newer);
    }
}

// ---------------------------------------------------------------------------------------------
// The test endpoint

std::wstring ServerFolder() {
    const char* folder = std::getenv("MURETA_UPDATE_SERVER");
    std::wstring path = L"Z:" + mt::Widen(folder ? folder : "/nonexistent");
    for (wchar_t& c : path)
        if (c == L'/') c = L'\\';
    return path;
}

std::wstring ServerFile(const wchar_t* name) { return ServerFolder() + L"\\" + name; }

std::vector<std::string> Lines(const wchar_t* name) {
    std::vector<uint8_t> bytes;
    std::vector<std::string> lines;
    if (!mt::ReadBytes(ServerFile(name), &bytes)) return lines;
    std::string line;
    for (uint8_t b : bytes) {
        if (b == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += static_cast<char>(b);
        }
    }
    return lines;
}

// Each Serve is a round of its own; the server keeps its logs per round, so that a connection of
// the round before, which may end a moment into this one, is not counted here.
int serveRound = 0;
std::vector<std::string> Log(const wchar_t* name) {
    return Lines((std::wstring(name) + L"." + std::to_wstring(serveRound)).c_str());
}

std::vector<std::string> Requests() { return Log(L"requests"); }
size_t Connections() { return Log(L"connections").size(); }
// How long, in seconds, the client held each connection to the silent peer before it gave up.
std::vector<double> Hangups() {
    std::vector<double> seconds;
    for (const std::string& line : Log(L"hangups")) seconds.push_back(std::atof(line.c_str()));
    return seconds;
}

// kSilent: a peer that accepts the connection and never answers.
enum class Cert { kTrusted, kUntrusted, kSilent };
// kPieces: the body in small writes apart in time, so that it arrives in several reads.
// kTrickle: the head, then the body a byte every 3 s; kDrip: a byte every 0.25 s; kStall: the
// head, which promises more than the body, and the body, then nothing until the client gives up;
// kMute: the handshake and the request, then nothing at all until the client gives up.
enum class Delivery { kWhole, kPieces, kTrickle, kDrip, kStall, kMute };

struct Reply {
    int status;
    std::string body;
    Cert cert;
    bool listening;
    Delivery delivery = Delivery::kWhole;
};

const char* CertName(Cert cert) {
    switch (cert) {
    case Cert::kTrusted: return "trusted";
    case Cert::kUntrusted: return "untrusted";
    case Cert::kSilent: return "silent";
    }
    return "";
}

// A body longer than the bound, which would read as 9.0.0 if it were read whole.
std::string Padded(const std::string& text, size_t size) { return text + std::string(size - text.size(), '\n'); }

// Makes the server answer so from the next connection on, with logs of its own.
void Serve(const Reply& reply) {
    ++serveRound;
    ASSERT_TRUE(mt::WriteBytes(ServerFile(L"body"), std::vector<uint8_t>(reply.body.begin(), reply.body.end())));
    std::string line = std::to_string(reply.status) + " " + CertName(reply.cert) + " " +
                       (reply.listening ? "1" : "0") + (reply.delivery == Delivery::kPieces    ? " pieces"
                        : reply.delivery == Delivery::kTrickle ? " trickle"
                        : reply.delivery == Delivery::kDrip    ? " drip"
                        : reply.delivery == Delivery::kStall   ? " stall"
                        : reply.delivery == Delivery::kMute    ? " mute"
                                                               : " whole") +
                       " " + std::to_string(serveRound) + "\n";
    ASSERT_TRUE(mt::WriteBytes(ServerFile(L"reply.new"), std::vector<uint8_t>(line.begin(), line.end())));
    ASSERT_TRUE(MoveFileExW(ServerFile(L"reply.new").c_str(), ServerFile(L"reply").c_str(), MOVEFILE_REPLACE_EXISTING));
    const std::string state = reply.listening ? "listening" : "closed";
    ASSERT_TRUE(mt::WaitFor([&] {
        std::vector<std::string> lines = Lines(L"state");
        return lines.size() == 1 && lines[0] == state;
    })) << "the server did not become " << state;
}

std::string ExpectedRequest() { return "GET /Mureta/version " + mt::Narrow(MURETA_UPDATE_HOST); }

// ---------------------------------------------------------------------------------------------
// The query in this process: what it stores, and the order in which it closes its handles

// The WinHTTP calls as this executable imports them, replaced by ones that note the kind of each
// handle opened and the kind of each handle closed, and then do the real work.
enum HandleKind { kSession = 1, kConnection, kRequest, kUnknown };

struct Real {
    decltype(&WinHttpOpen) open;
    decltype(&WinHttpConnect) connect;
    decltype(&WinHttpOpenRequest) openRequest;
    decltype(&WinHttpCloseHandle) close;
} real;
std::vector<std::pair<HINTERNET, HandleKind>> openHandles;
std::vector<int> closedKinds;

HINTERNET Noted(HINTERNET handle, HandleKind kind) {
    if (handle) openHandles.push_back({handle, kind});
    return handle;
}

HINTERNET WINAPI NotingOpen(LPCWSTR agent, DWORD access, LPCWSTR proxy, LPCWSTR bypass, DWORD flags) {
    return Noted(real.open(agent, access, proxy, bypass, flags), kSession);
}

HINTERNET WINAPI NotingConnect(HINTERNET session, LPCWSTR server, INTERNET_PORT port, DWORD reserved) {
    return Noted(real.connect(session, server, port, reserved), kConnection);
}

HINTERNET WINAPI NotingOpenRequest(HINTERNET connection, LPCWSTR verb, LPCWSTR object, LPCWSTR version,
                                   LPCWSTR referrer, LPCWSTR* types, DWORD flags) {
    return Noted(real.openRequest(connection, verb, object, version, referrer, types, flags), kRequest);
}

BOOL WINAPI NotingClose(HINTERNET handle) {
    int kind = kUnknown;
    for (auto it = openHandles.begin(); it != openHandles.end(); ++it) {
        if (it->first != handle) continue;
        kind = it->second;
        openHandles.erase(it);
        break;
    }
    closedKinds.push_back(kind);
    return real.close(handle);
}

struct QueryCase {
    const char* name;
    Reply reply;
    uint32_t numbers[3];  // over 11, 12, 13
};

void PrintTo(const QueryCase& c, std::ostream* out) { *out << c.name; }

const QueryCase kQueries[] = {
    {"Version", {200, "2.1.7", Cert::kTrusted, true}, {2, 1, 7}},
    {"TwoNumbers", {200, "2.2", Cert::kTrusted, true}, {2, 2, 13}},
    {"NotFoundWithVersionBody", {404, "2.2.0", Cert::kTrusted, true}, {11, 12, 13}},
    {"ServerError", {500, "3.0.0", Cert::kTrusted, true}, {11, 12, 13}},
    {"BodyAtTheBound", {200, Padded("2.1.7", kVersionBodyLimit), Cert::kTrusted, true}, {2, 1, 7}},
    {"BodyOverTheBound", {200, Padded("9.0.0", kVersionBodyLimit + 1), Cert::kTrusted, true}, {11, 12, 13}},
    // In several reads, the bound holds for all that is held, not for each read.
    {"BodyAtTheBoundInPieces", {200, Padded("2.1.7", kVersionBodyLimit), Cert::kTrusted, true, Delivery::kPieces},
     {2, 1, 7}},
    {"BodyOverTheBoundInPieces",
     {200, Padded("9.0.0", kVersionBodyLimit + 1), Cert::kTrusted, true, Delivery::kPieces},
     {11, 12, 13}},
    // Success statuses other than 200 are no version text either.
    {"Status203WithNewerVersion", {203, "2.1.7", Cert::kTrusted, true}, {11, 12, 13}},
    {"Status206WithNewerVersion", {206, "2.1.7", Cert::kTrusted, true}, {11, 12, 13}},
    {"UntrustedCertificate", {200, "2.1.7", Cert::kUntrusted, true}, {11, 12, 13}},
    {"NothingListening", {200, "2.1.7", Cert::kTrusted, false}, {11, 12, 13}},
    {"SilentPeer", {200, "2.1.7", Cert::kSilent, true}, {11, 12, 13}},
};

class Query : public ::testing::TestWithParam<QueryCase> {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(Replace("WinHttpOpen", NotingOpen, &real.open));
        ASSERT_TRUE(Replace("WinHttpConnect", NotingConnect, &real.connect));
        ASSERT_TRUE(Replace("WinHttpOpenRequest", NotingOpenRequest, &real.openRequest));
        ASSERT_TRUE(Replace("WinHttpCloseHandle", NotingClose, &real.close));
    }
    template <typename F>
    static bool Replace(const char* function, F replacement, F* original) {
        return mt::ReplaceImport("winhttp.dll", function, reinterpret_cast<void*>(replacement),
                             reinterpret_cast<void**>(original));
    }
};

TEST_P(Query, StoresOnlyAGoodReplyAndClosesChildHandlesFirst) {
    const QueryCase& c = GetParam();
    Serve(c.reply);
    if (HasFatalFailure()) return;
    closedKinds.clear();
    openHandles.clear();
    uint32_t numbers[3] = {11, 12, 13};
    QueryLatestVersion(numbers);
    EXPECT_EQ(numbers[0], c.numbers[0]);
    EXPECT_EQ(numbers[1], c.numbers[1]);
    EXPECT_EQ(numbers[2], c.numbers[2]);
    EXPECT_EQ(closedKinds, (std::vector<int>{kRequest, kConnection, kSession}))
        << "each handle closed once: request, then connection, then session";
    EXPECT_TRUE(openHandles.empty()) << "a handle was left open";
    if (c.reply.listening && c.reply.cert == Cert::kTrusted) {
        EXPECT_EQ(Requests(), std::vector<std::string>{ExpectedRequest()});
    } else {
        EXPECT_TRUE(Requests().empty());
    }
    if (c.reply.cert != Cert::kTrusted) {
        EXPECT_GE(Connections(), 1u) << "the query never reached the server";
    }
}

// A peer that never answers holds the query no longer than its bound; the connection is given up.
TEST(QueryBound, SilentPeerEndsTheQueryWithinItsBound) {
    Serve({200, "2.1.7", Cert::kSilent, true});
    if (HasFatalFailure()) return;
    uint32_t numbers[3] = {11, 12, 13};
    ULONGLONG began = GetTickCount64();
    QueryLatestVersion(numbers);
    ULONGLONG took = GetTickCount64() - began;
    EXPECT_LE(took, kQueryLimitMs + 2000) << "the query took " << took << " ms";
    EXPECT_EQ(numbers[0], 11u);
    EXPECT_EQ(Connections(), 1u);
    ASSERT_TRUE(mt::WaitFor([] { return !Hangups().empty(); })) << "the connection was not given up";
}

// A server that sends the head and then a byte every 3 s, each in time for the read's own limit,
// is cut off at the query's bound: the whole body would take 21 s and read as 9. Its first six
// bytes are blank, so that what comes before the bound holds no number either way.
TEST(QueryBound, TricklingBodyEndsTheQueryWithinItsBound) {
    Serve({200, "\n\n\n\n\n\n9", Cert::kTrusted, true, Delivery::kTrickle});
    if (HasFatalFailure()) return;
    uint32_t numbers[3] = {11, 12, 13};
    ULONGLONG began = GetTickCount64();
    QueryLatestVersion(numbers);
    ULONGLONG took = GetTickCount64() - began;
    EXPECT_LE(took, kQueryLimitMs + 2000) << "the query took " << took << " ms";
    EXPECT_EQ(numbers[0], 11u);
    EXPECT_EQ(Requests(), std::vector<std::string>{ExpectedRequest()}) << "the head was never asked for";
}

// A body that stops short of its length and then never comes whole is no version: the read that
// runs out of time fails the query, it does not end the body.
TEST(QueryBound, BodyCutOffByTheReadLimitIsNoVersion) {
    Serve({200, "9", Cert::kTrusted, true, Delivery::kStall});
    if (HasFatalFailure()) return;
    uint32_t numbers[3] = {11, 12, 13};
    QueryLatestVersion(numbers);
    EXPECT_EQ(numbers[0], 11u) << "a cut-off body was read as " << numbers[0];
    EXPECT_EQ(Requests(), std::vector<std::string>{ExpectedRequest()}) << "the head was never asked for";
}

// The check's thread reports to its window as its last step, after every handle is closed.
bool checkReported = false;
LRESULT CALLBACK NotingOwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_UPDATE_CHECKED) checkReported = true;
    return DefWindowProcW(window, message, wParam, lParam);
}

// The main window going abandons a check under way: its request is cancelled, so that the
// connection is given up at once, not at the query's own bound. Under Wine 8 closing the request
// handle does not break off a call that is waiting on the peer: against the silent peer the TLS
// handshake runs to its 4 s limit with the cancel or without (measured: 4.0 s both ways), so the
// cancel shows only at the query's next call. The peer here sends the body a byte every 0.25 s for
// 20 s, so that the query makes a call at least that often.
TEST(QueryBound, AbandonedCheckLetsGoOfItsConnectionAtOnce) {
    Serve({200, std::string(80, '\n'), Cert::kTrusted, true, Delivery::kDrip});
    if (HasFatalFailure()) return;
    HWND owner = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(owner, nullptr);
    SetWindowLongPtrW(owner, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(NotingOwnerProc));
    checkReported = false;
    CheckForUpdates(owner);
    ASSERT_TRUE(mt::WaitFor([] { return Requests().size() == 1; })) << "the check never asked the server";
    EXPECT_TRUE(mt::Stays([] { return Hangups().empty(); }, 500)) << "the query gave up by itself";
    AbandonUpdateCheck();
    EXPECT_TRUE(mt::WaitFor([] { return !Hangups().empty(); }, 1000)) << "the connection was held on";
    // Its thread is done before the next test counts handles (one not cancelled runs to the bound).
    EXPECT_TRUE(mt::WaitFor([] { return checkReported; }, kQueryLimitMs + 5000)) << "the check never ended";
    DestroyWindow(owner);
}

INSTANTIATE_TEST_SUITE_P(Replies, Query, ::testing::ValuesIn(kQueries),
                         [](const ::testing::TestParamInfo<QueryCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// The shell's "open" for https addresses: a recorder in this throwaway prefix

std::wstring RecordFile() { return ServerFile(L"opened"); }

void RegisterRecorder() {
    std::wstring command = L"\"" + mt::TestDir() + L"\\recorder.exe\" \"" + RecordFile() + L"\" \"%1\"";
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, L"https\\shell\\open\\command", 0, nullptr, 0, KEY_SET_VALUE,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    LONG set = RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                              static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    ASSERT_EQ(set, ERROR_SUCCESS);
}

std::vector<std::string> Opened() { return Lines(L"opened"); }

// Where the link's text ("点击下载", "Download") is: the start of its first line.
POINT LinkTextPoint(HWND link) {
    RECT rect = mt::WindowRect(link);
    return POINT{rect.left + 12, rect.top + 6};
}

// ---------------------------------------------------------------------------------------------
// The update dialog in this process, with the program's own template

DWORD WINAPI RunUpdateDialog(void* result) {
    *static_cast<INT_PTR*>(result) =
        DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_UPDATE), nullptr, UpdateDialogProc, 0);
    return 0;
}

class UpdateDialog;
struct DialogWay {
    const char* name;
    void (UpdateDialog::*close)();
    INT_PTR result;
    bool opens;
};

class UpdateDialog : public ::testing::TestWithParam<DialogWay> {
public:
    HWND dialog = nullptr;

    static void SetUpTestSuite() {
        INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_LINK_CLASS};
        InitCommonControlsEx(&controls);
        RegisterRecorder();
    }

    void ClickLink() { ASSERT_TRUE(mt::Click(LinkTextPoint(GetDlgItem(dialog, IDC_UPDATE_LINK)))); }
    void ClickButton() { ASSERT_TRUE(mt::CloseByControl(dialog, IDCANCEL)) << "the dialog stayed open"; }
    void ClickCloseBox() { ASSERT_TRUE(mt::CloseByCloseBox(dialog)) << "no close box, or the dialog stayed open"; }
    void PressEscape() { ASSERT_TRUE(mt::KeyInFront(dialog, "Escape")) << "not in front, or the key failed"; }
    void PressEnter() { ASSERT_TRUE(mt::KeyInFront(dialog, "Return")) << "not in front, or the key failed"; }
};

void PrintTo(const DialogWay& way, std::ostream* out) { *out << way.name; }

const DialogWay kDialogWays[] = {
    {"LinkClick", &UpdateDialog::ClickLink, IDC_UPDATE_LINK, true},
    {"ButtonClick", &UpdateDialog::ClickButton, IDCANCEL, false},
    {"CloseBox", &UpdateDialog::ClickCloseBox, IDCANCEL, false},
    {"Escape", &UpdateDialog::PressEscape, IDCANCEL, false},
    {"Enter", &UpdateDialog::PressEnter, IDOK, false},
};

TEST_P(UpdateDialog, ClosesWithItsResultAndOpensOnlyFromTheLink) {
    DeleteFileW(RecordFile().c_str());
    INT_PTR result = -1;
    HANDLE thread = CreateThread(nullptr, 0, RunUpdateDialog, &result, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    dialog = mt::WaitTopWindow(GetCurrentProcessId(), L"#32770", mt::Caption(IDD_UPDATE).c_str());
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(mt::WaitFor([&] { return IsWindowVisible(dialog) != FALSE; }));
    (this->*GetParam().close)();
    bool ended = mt::WaitFor([&] { return WaitForSingleObject(thread, 0) == WAIT_OBJECT_0; }, 10000);
    if (!ended) {
        EndDialog(dialog, 0);
        WaitForSingleObject(thread, 5000);
    }
    CloseHandle(thread);
    ASSERT_TRUE(ended) << "the dialog did not close";
    EXPECT_EQ(result, GetParam().result);
    if (GetParam().opens) {
        ASSERT_TRUE(mt::WaitFor([] { return !Opened().empty(); })) << "the shell opened nothing";
        EXPECT_EQ(Opened(), std::vector<std::string>{mt::Narrow(MURETA_RELEASES_URL)});
    } else {
        EXPECT_TRUE(mt::Stays([] { return Opened().empty(); }, 500)) << "opened " << Opened().front();
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, UpdateDialog, ::testing::ValuesIn(kDialogWays),
                         [](const ::testing::TestParamInfo<DialogWay>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// The real Mureta.exe

std::vector<uint8_t> SettingsBytes(int32_t checkUpdates) {
    SettingsRecord record = {};
    std::memcpy(record.magic, "TORVA", 6);
    record.version = 6;
    record.minimize = 1;
    record.checkUpdates = checkUpdates;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&record);
    return std::vector<uint8_t>(p, p + sizeof record);
}

class Program : public ::testing::Test {
protected:
    mt::Process mureta;
    HWND mainWindow = nullptr;

    static void SetUpTestSuite() { RegisterRecorder(); }

    void SetUp() override { DeleteFileW(RecordFile().c_str()); }

    void TearDown() override {
        if (!mureta.handle) return;
        for (HWND window : mt::TopWindowsOf(mureta.pid))
            if (window != mainWindow) PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
        if (mainWindow) PostMessageW(mainWindow, WM_CLOSE, 0, 0);
        mt::WaitExit(mureta, 10000);
        mt::Kill(mureta);
        // The silent peer notes each connection given up: that of an ended program must be noted
        // before the next test looks.
        mt::WaitFor([] {
            std::vector<std::string> kinds = Lines(L"connections");
            return static_cast<size_t>(std::count(kinds.begin(), kinds.end(), "silent")) <= Hangups().size();
        });
    }

    void Start(int32_t checkUpdates, int showCommand = -1, const std::wstring& program = mt::MuretaExe()) {
        ASSERT_TRUE(mt::WriteBytes(mt::SettingsFile(), SettingsBytes(checkUpdates)));
        mureta = mt::Spawn(program, L"", showCommand);
        ASSERT_NE(mureta.handle, nullptr) << "Mureta.exe did not start";
        mainWindow = mt::WaitTopWindow(mureta.pid, L"Mureta");
        ASSERT_NE(mainWindow, nullptr) << "no main window";
    }

    std::vector<HWND> Dialogs(const std::wstring& title) {
        std::vector<HWND> found;
        for (HWND window : mt::TopWindowsOf(mureta.pid)) {
            wchar_t name[32] = {}, text[64] = {};
            GetClassNameW(window, name, 32);
            GetWindowTextW(window, text, 64);
            if (lstrcmpW(name, L"#32770") == 0 && title == text && IsWindowVisible(window))
                found.push_back(window);
        }
        return found;
    }
    HWND Offer() {
        std::vector<HWND> offers = Dialogs(mt::Caption(IDD_UPDATE));
        return offers.empty() ? nullptr : offers[0];
    }
    HWND WaitOffer() {
        HWND offer = nullptr;
        mt::WaitFor([&] { return (offer = Offer()) != nullptr; }, 10000);
        return offer;
    }

    // The start-up check runs beside the window: once the server has had the requests, an offer
    // they bring comes at once, so none over a second means none comes.
    void ExpectNoOfferAfter(size_t requests) {
        if (requests) {
            ASSERT_TRUE(mt::WaitFor([&] { return Requests().size() >= requests; })) << "the check asked nothing";
        }
        PassFirstPaint();
        if (HasFatalFailure()) return;
        EXPECT_TRUE(mt::Stays([&] { return !Offer(); }, 1000)) << "an update was offered";
    }

    // Once the main loop handles a posted command, the first paint, and any offer it brings,
    // are behind us: the About dialog it opens shows that point has been reached.
    void PassFirstPaint() {
        PostMessageW(mainWindow, WM_COMMAND, IDM_ABOUT, 0);
        HWND about = nullptr;
        ASSERT_TRUE(mt::WaitFor([&] {
            std::vector<HWND> found = Dialogs(mt::Caption(IDD_ABOUT));
            return !found.empty() && (about = found[0]) != nullptr;
        })) << "the main loop did not open the About dialog";
        PostMessageW(about, WM_COMMAND, IDCANCEL, 0);
        ASSERT_TRUE(mt::WaitFor([&] { return !IsWindow(about); }));
    }
};

struct PublishedCase {
    const char* name;
    Reply reply;
    bool offer;
};

void PrintTo(const PublishedCase& c, std::ostream* out) { *out << c.name; }

const PublishedCase kPublished[] = {
    {"Same216", {200, "2.1.6", Cert::kTrusted, true}, false},
    {"Newer217", {200, "2.1.7", Cert::kTrusted, true}, true},
    {"TwoNumbers22", {200, "2.2", Cert::kTrusted, true}, true},
    {"FourthPartIgnored3005", {200, "3.0.0.5", Cert::kTrusted, true}, true},
    {"EmptyField2Dot7", {200, "2..7", Cert::kTrusted, true}, true},
    {"TrailingLineBreak", {200, "2.1.7\n", Cert::kTrusted, true}, true},
    {"LeadingV", {200, "v2.1.7", Cert::kTrusted, true}, false},
    {"Older190", {200, "1.9.0", Cert::kTrusted, true}, false},
    {"EmptyBody", {200, "", Cert::kTrusted, true}, false},
    {"NotFoundWithVersionBody", {404, "2.2.0", Cert::kTrusted, true}, false},
    {"BodyOverTheBound", {200, Padded("9.0.0", kVersionBodyLimit + 1), Cert::kTrusted, true}, false},
    {"UntrustedCertificate", {200, "2.1.7", Cert::kUntrusted, true}, false},
    {"NothingListening", {200, "2.1.7", Cert::kTrusted, false}, false},
};

class Published : public Program, public ::testing::WithParamInterface<PublishedCase> {};

TEST_P(Published, OffersTheUpdateOnlyWhenNewer) {
    const PublishedCase& c = GetParam();
    Serve(c.reply);
    if (HasFatalFailure()) return;
    Start(1);
    if (HasFatalFailure()) return;
    const bool reached = c.reply.listening && c.reply.cert == Cert::kTrusted;
    if (c.offer) {
        ASSERT_NE(WaitOffer(), nullptr) << "no update dialog";
        EXPECT_EQ(Dialogs(mt::Caption(IDD_UPDATE)).size(), 1u);
        EXPECT_EQ(Requests(), std::vector<std::string>(2, ExpectedRequest())) << "one at creation, one at the paint";
    } else {
        if (c.reply.cert == Cert::kUntrusted) {
            ASSERT_TRUE(mt::WaitFor([] { return Connections() >= 1; })) << "the check never reached the server";
        }
        ExpectNoOfferAfter(reached ? 1 : 0);
        if (HasFatalFailure()) return;
        EXPECT_EQ(Requests(), std::vector<std::string>(reached ? 1 : 0, ExpectedRequest()));
        // No message either: the main window is the program's only other window.
        for (HWND window : mt::TopWindowsOf(mureta.pid)) {
            if (window == mainWindow || !IsWindowVisible(window)) continue;
            wchar_t name[32] = {};
            GetClassNameW(window, name, 32);
            ADD_FAILURE() << "a window of class " << mt::Narrow(name) << " is showing";
        }
    }
    if (c.reply.cert == Cert::kUntrusted) {
        EXPECT_GE(Connections(), 1u) << "the check never reached the server";
    }
    EXPECT_TRUE(Opened().empty());
}

INSTANTIATE_TEST_SUITE_P(Versions, Published, ::testing::ValuesIn(kPublished),
                         [](const ::testing::TestParamInfo<PublishedCase>& info) {
                             return std::string(info.param.name);
                         });

// A version block larger than 4096 bytes is read whole: were it not, the own version would stay
// 0.0.0 and the published 2.1.6 would be offered.
TEST_F(Program, OwnVersionReadFromALargeVersionBlock) {
    std::wstring program = mt::ProgramWithLargeVersionBlock();
    ASSERT_FALSE(program.empty()) << "could not make the copy";
    DWORD ignored = 0;
    ASSERT_GT(GetFileVersionInfoSizeW(program.c_str(), &ignored), 4096u);
    Serve({200, "2.1.6", Cert::kTrusted, true});
    if (HasFatalFailure()) return;
    Start(1, -1, program);
    if (HasFatalFailure()) return;
    ExpectNoOfferAfter(1);
    if (HasFatalFailure()) return;
    EXPECT_EQ(Requests().size(), 1u);
}

// The own version is the file version: read from the product fields, 9.8.7 would hide 2.1.7.
TEST_F(Program, OwnVersionIsTheFileVersionNotTheProductVersion) {
    std::wstring program = mt::ProgramWithProductVersion(MAKELONG(8, 9), MAKELONG(5, 7));
    ASSERT_FALSE(program.empty()) << "could not make the copy";
    Serve({200, "2.1.7", Cert::kTrusted, true});
    if (HasFatalFailure()) return;
    Start(1, -1, program);
    if (HasFatalFailure()) return;
    ASSERT_NE(WaitOffer(), nullptr) << "2.1.7 was not offered over the file version 2.1.6";
}

TEST_F(Program, StartupOfferWaitsForTheFirstPaintAndComesOnce) {
    Serve({200, "2.1.7", Cert::kTrusted, true});
    if (HasFatalFailure()) return;
    // Started hidden, the window is not painted until it is shown.
    Start(1, SW_HIDE);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(mt::WaitFor([] { return Requests().size() == 1; })) << "no request at start";
    EXPECT_TRUE(mt::Stays([&] { return !Offer() && Requests().size() == 1 && !IsWindowVisible(mainWindow); }, 1000))
        << "offered, or asked again, before the first paint";
    ShowWindow(mainWindow, SW_SHOWNORMAL);
    HWND offer = WaitOffer();
    ASSERT_NE(offer, nullptr) << "no update dialog after the first paint";
    EXPECT_EQ(Dialogs(mt::Caption(IDD_UPDATE)).size(), 1u);
    EXPECT_EQ(GetWindow(offer, GW_OWNER), mainWindow);
    EXPECT_EQ(Requests().size(), 2u);
    // Closed, the offer does not come back at later paints.
    PostMessageW(offer, WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(mt::WaitFor([&] { return !IsWindow(offer); }));
    RedrawWindow(mainWindow, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME);
    PassFirstPaint();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(mt::Stays([&] { return !Offer() && Requests().size() == 2; }, 500));
}

TEST_F(Program, CheckOffAsksNothingAtStartButTheCommandAsks) {
    Serve({200, "2.1.7", Cert::kTrusted, true});
    if (HasFatalFailure()) return;
    Start(0);
    if (HasFatalFailure()) return;
    PassFirstPaint();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(Requests().empty()) << "asked at start with the check off";
    EXPECT_EQ(Offer(), nullptr);
    PostMessageW(mainWindow, WM_COMMAND, IDM_CHECK_UPDATES, 0);
    ASSERT_NE(WaitOffer(), nullptr) << "the command showed no update dialog";
    EXPECT_EQ(Requests(), std::vector<std::string>{ExpectedRequest()});
}

// ---- What the manual check says when it has nothing to offer ----

// The text of a message box of another process: its static control that holds text.
std::wstring BoxText(HWND box) {
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        wchar_t name[32] = {};
        GetClassNameW(child, name, 32);
        if (lstrcmpiW(name, L"Static") != 0) continue;
        wchar_t text[1024] = {};
        DWORD_PTR length = 0;
        mt::SendWithin(child, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text), &length);
        if (length > 0) return text;
    }
    return L"";
}

// A text the box shows, as each language words it.
struct Said {
    const wchar_t* chinese;
    const wchar_t* traditional;
    const wchar_t* english;
};

struct AnswerCase {
    const char* name;
    Reply reply;
    Said start;    // the box's text begins so
    Said holds;    // and holds this too (may be empty)
    bool warning;  // a failure, not the answer that the program is current
    // Not 0: the box says IDS_UPDATE_FAILED with this reason, for the update host and the error, and
    // nothing else.
    UINT reason = 0;
    DWORD error = 0;
};

void PrintTo(const AnswerCase& c, std::ostream* out) { *out << c.name; }

const Said kNoMore = {L"", L"", L""};
const Said kHost = {MURETA_UPDATE_HOST, MURETA_UPDATE_HOST, MURETA_UPDATE_HOST};
const Said kCurrent = {L"已是最新版本（2.1.6）", L"已是最新版本（2.1.6）", L"You have the latest version (2.1.6)"};
const Said kNotVersion = {L"无法检查更新：更新服务器的回答不是版本号。", L"無法檢查更新：更新伺服器的回應不是版本號碼。",
                          L"Could not check for updates: The update server's answer is not a version."};

const AnswerCase kAnswers[] = {
    {"Same216", {200, "2.1.6\n", Cert::kTrusted, true}, kCurrent, kNoMore, false},
    {"Older190", {200, "1.9.0", Cert::kTrusted, true}, kCurrent, kNoMore, false},
    {"NothingListening", {200, "2.1.7", Cert::kTrusted, false},
     {L"无法检查更新：无法连接到更新服务器 ", L"無法檢查更新：無法連線到更新伺服器 ", L"Could not check for updates: Could not connect to the update server "},
     kHost, true},
    {"UntrustedCertificate", {200, "2.1.7", Cert::kUntrusted, true},
     {L"无法检查更新：与更新服务器 ", L"無法檢查更新：與更新伺服器 ", L"Could not check for updates: The secure connection to the update server "},
     {L"的安全连接失败", L"的安全連線失敗", L" failed (error "}, true},
    // Under Wine 8 the handshake that runs out of time fails as a secure connection does.
    {"SilentPeer", {200, "2.1.7", Cert::kSilent, true}, {L"无法检查更新：", L"無法檢查更新：", L"Could not check for updates: "}, kHost,
     true},
    // A server that takes the request and never answers it: the wait for the reply runs out.
    {"SilentAfterTheHandshake", {200, "2.1.7", Cert::kTrusted, true, Delivery::kMute}, kNoMore, kNoMore, true,
     IDS_UPDATE_TIMEOUT, ERROR_WINHTTP_TIMEOUT},
    {"NotFound", {404, "2.2.0", Cert::kTrusted, true},
     {L"无法检查更新：更新服务器回答了状态 404，", L"無法檢查更新：更新伺服器回應了狀態 404，",
      L"Could not check for updates: The update server answered with status 404 and no version."},
     kNoMore, true},
    {"ServerError", {500, "3.0.0", Cert::kTrusted, true},
     {L"无法检查更新：更新服务器回答了状态 500，", L"無法檢查更新：更新伺服器回應了狀態 500，",
      L"Could not check for updates: The update server answered with status 500 and no version."},
     kNoMore, true},
    {"LeadingV", {200, "v2.1.7", Cert::kTrusted, true}, kNotVersion, kNoMore, true},
    {"EmptyBody", {200, "", Cert::kTrusted, true}, kNotVersion, kNoMore, true},
    {"BodyOverTheBound", {200, Padded("2.1.6", kVersionBodyLimit + 1), Cert::kTrusted, true}, kNotVersion, kNoMore,
     true},
};

class ManualAnswer : public Program, public ::testing::WithParamInterface<AnswerCase> {};

// Help → "检查更新" ("Check for updates") with nothing newer published says what came of it, in a box over the main
// window; the box is the only thing shown, and closing it leaves the program as it was.
TEST_P(ManualAnswer, SaysWhatCameOfTheCheck) {
    const AnswerCase& c = GetParam();
    Serve(c.reply);
    if (HasFatalFailure()) return;
    Start(0);
    if (HasFatalFailure()) return;
    PassFirstPaint();
    if (HasFatalFailure()) return;
    PostMessageW(mainWindow, WM_COMMAND, IDM_CHECK_UPDATES, 0);
    HWND box = nullptr;
    ASSERT_TRUE(mt::WaitFor([&] {
        std::vector<HWND> boxes = Dialogs(mt::Ui(IDS_APP_TITLE));
        return !boxes.empty() && (box = boxes[0]) != nullptr;
    }, kQueryLimitMs + 10000)) << "the check said nothing";
    const std::wstring text = BoxText(box);
    const std::wstring start = mt::InRunLanguage(c.start.chinese, c.start.traditional, c.start.english);
    EXPECT_EQ(text.compare(0, start.size(), start), 0) << mt::Narrow(text);
    EXPECT_NE(text.find(mt::InRunLanguage(c.holds.chinese, c.holds.traditional, c.holds.english)), std::wstring::npos) << mt::Narrow(text);
    if (c.reason) {
        EXPECT_EQ(text, mt::Ui(IDS_UPDATE_FAILED, {mt::Ui(c.reason, {MURETA_UPDATE_HOST, std::to_wstring(c.error)})}));
    }
    if (c.warning) {
        EXPECT_EQ(text.find(mt::InRunLanguage(L"已是最新版本", L"已是最新版本", L"You have the latest version")), std::wstring::npos)
            << mt::Narrow(text);
    } else {
        EXPECT_EQ(text, start) << mt::Narrow(text);
    }
    EXPECT_EQ(GetWindow(box, GW_OWNER), mainWindow);
    EXPECT_EQ(Offer(), nullptr) << "an update was offered";
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(mt::WaitFor([&] { return !IsWindow(box); })) << "the box did not close";
    EXPECT_TRUE(mt::SendWithin(mainWindow, WM_NULL, 0, 0)) << "the program does not answer";
    EXPECT_TRUE(IsWindowEnabled(mainWindow));
}

INSTANTIATE_TEST_SUITE_P(Check, ManualAnswer, ::testing::ValuesIn(kAnswers),
                         [](const ::testing::TestParamInfo<AnswerCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- A peer that accepts and never answers: the program is not held up by it ----

// The window answers a bounded send and a posted command while the start-up check still waits.
TEST_F(Program, SilentServerDoesNotHoldUpTheStartAndTheCheckEndsByItself) {
    Serve({200, "2.1.7", Cert::kSilent, true});
    if (HasFatalFailure()) return;
    ULONGLONG began = GetTickCount64();
    Start(1);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(mt::SendWithin(mainWindow, WM_NULL, 0, 0)) << "the main window does not answer";
    ASSERT_TRUE(mt::WaitFor([] { return Connections() == 1; })) << "no check at start";
    PassFirstPaint();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(Hangups().empty()) << "the check was over before the window answered: nothing was shown";
    ASSERT_TRUE(mt::WaitFor([] { return !Hangups().empty(); }, kQueryLimitMs + 10000))
        << "the start-up check did not end by itself";
    EXPECT_LE(GetTickCount64() - began, kQueryLimitMs + 5000u);
    EXPECT_LE(Hangups()[0], (kQueryLimitMs + 2000) / 1000.0);
    EXPECT_EQ(Offer(), nullptr);
    // Over, it lets the next check run.
    Serve({200, "2.1.7", Cert::kTrusted, true});
    if (HasFatalFailure()) return;
    PostMessageW(mainWindow, WM_COMMAND, IDM_CHECK_UPDATES, 0);
    ASSERT_NE(WaitOffer(), nullptr) << "no check after the one that timed out";
    EXPECT_EQ(Requests(), std::vector<std::string>{ExpectedRequest()});
}

// Help → check while the start-up check waits: no second request, and the window answers.
TEST_F(Program, ManualCheckDuringTheStartupCheckStartsNoSecondQuery) {
    Serve({200, "2.1.7", Cert::kSilent, true});
    if (HasFatalFailure()) return;
    Start(1);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(mt::WaitFor([] { return Connections() == 1; })) << "no check at start";
    PostMessageW(mainWindow, WM_COMMAND, IDM_CHECK_UPDATES, 0);
    PostMessageW(mainWindow, WM_COMMAND, IDM_CHECK_UPDATES, 0);
    PassFirstPaint();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(mt::Stays([] { return Connections() == 1; }, 2000)) << Connections() << " connections";
    EXPECT_TRUE(Hangups().empty()) << "the check ended before the manual one was asked for";
}

TEST_F(Program, ExitDuringAHangingCheckIsPrompt) {
    Serve({200, "2.1.7", Cert::kSilent, true});
    if (HasFatalFailure()) return;
    Start(1);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(mt::WaitFor([] { return Connections() == 1; })) << "no check at start";
    ASSERT_TRUE(Hangups().empty()) << "the check was over before the exit";
    ULONGLONG began = GetTickCount64();
    PostMessageW(mainWindow, WM_CLOSE, 0, 0);
    DWORD code = mt::WaitExit(mureta, 10000);
    ULONGLONG took = GetTickCount64() - began;
    EXPECT_EQ(code, 0u) << "the program did not end, or not with 0";
    EXPECT_LE(took, 3000u) << "the exit waited for the check";
}

TEST_F(Program, LinkClickOpensTheReleasesPageAndCloses) {
    Serve({200, "2.2", Cert::kTrusted, true});
    if (HasFatalFailure()) return;
    Start(0);
    if (HasFatalFailure()) return;
    PostMessageW(mainWindow, WM_COMMAND, IDM_CHECK_UPDATES, 0);
    HWND offer = WaitOffer();
    ASSERT_NE(offer, nullptr);
    HWND link = GetDlgItem(offer, IDC_UPDATE_LINK);
    ASSERT_NE(link, nullptr);
    ASSERT_TRUE(mt::ClickUntil(LinkTextPoint(link), [&] { return !IsWindow(offer); })) << "the dialog stayed";
    ASSERT_TRUE(mt::WaitFor([] { return !Opened().empty(); })) << "the shell opened nothing";
    EXPECT_EQ(Opened(), std::vector<std::string>{mt::Narrow(MURETA_RELEASES_URL)});
    // The main window takes commands again.
    EXPECT_TRUE(mt::WaitFor([&] { return IsWindowEnabled(mainWindow) != FALSE; }));
}

}  // namespace
