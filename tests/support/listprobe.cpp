// A test program for the wrapper's discovery path: it lists its cases like every test program,
// and MURETA_PROBE_LINGER makes it stay: "before" its list is written, "after" it (in the exit,
// once main has returned, where a test program that printed everything was seen to stay).
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

namespace {
const char* Linger() {
    const char* when = std::getenv("MURETA_PROBE_LINGER");
    return when ? when : "";
}

void StayForever() { Sleep(INFINITE); }
}  // namespace

TEST(ListProbe, First) { SUCCEED(); }
TEST(ListProbe, Second) { SUCCEED(); }

class ListProbeCases : public testing::TestWithParam<int> {};
TEST_P(ListProbeCases, Each) { EXPECT_GE(GetParam(), 0); }
INSTANTIATE_TEST_SUITE_P(Numbers, ListProbeCases, testing::Range(0, 40));

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (std::strcmp(Linger(), "before") == 0) StayForever();
    if (std::strcmp(Linger(), "after") == 0) std::atexit(StayForever);
    return RUN_ALL_TESTS();
}
