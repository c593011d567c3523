// Whether window events come: the probe's answer against the system the tests run on. Wine 8
// raises no window events, Wine 10 and Windows do; CI runs the suite under both Wines, so each
// answer is seen there. And how the lock's pass waits, for the system.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "lock/winevents.h"
#include "support/testing.h"

namespace {

// The major version of the Wine this runs under, or 0 for none.
int WineMajor() {
    const std::string version = mt::WineVersion();
    return version == "not Wine" ? 0 : std::atoi(version.c_str());
}

TEST(WindowEvents, TheProbeAnswersAsTheSystemRaisesEvents) {
    const int major = WineMajor();
    const bool expected = major == 0 || major >= 10;
    const DWORD start = GetTickCount();
    EXPECT_EQ(WindowEventsCome(), expected) << "under Wine " << mt::WineVersion();
    const DWORD took = GetTickCount() - start;
    // Its wait is bounded (with room for a loaded machine): a probe that missed its event must not
    // hold up the program's start.
    EXPECT_LE(took, kWindowEventProbeMs + 5000) << "the probe waited " << took << " ms";
    // Asked once: the answer stays.
    EXPECT_EQ(WindowEventsCome(), expected);
}

// Under Wine Sleep(1) sleeps about a millisecond and a wait on a timer object costs a round trip to
// the Wine server; on Windows Sleep(1) sleeps a whole tick unless the process asks for more.
TEST(PassWaitChoice, SleepUnderWineATimerOnWindows) {
    const PassWait way = PassWaitHere();
    if (WineMajor() != 0) {
        EXPECT_EQ(way, PassWait::Sleep) << PassWaitName(way);
    } else {
        EXPECT_NE(way, PassWait::Sleep) << PassWaitName(way);
    }
    EXPECT_EQ(PassWaitHere(), way) << "decided once";
}

}  // namespace
