// Invariants are live where the sanitizers run and gone from release builds:
// a false one stops the process with the expression and where it failed, and
// a compiled-out one neither stops nor evaluates its expression.
#include <gtest/gtest.h>

#include <signal.h>

#include "base/check.h"

namespace
{

#if defined(WV_ASSERTS)
constexpr bool kAssertsLive = true;
#else
constexpr bool kAssertsLive = false;
#endif

int seen_calls = 0;

int count_call(int v)
{
    seen_calls++;
    return v;
}

TEST(InvariantDeath, FalseInvariantAbortsWithItsText)
{
    if (!kAssertsLive)
        GTEST_SKIP() << "invariants are compiled out of this build";
    const int fill = 7, limit = 4;
    EXPECT_EXIT(WV_ASSERT(fill <= limit), ::testing::KilledBySignal(SIGABRT),
                "assertion failed: fill <= limit \\([^ ]*check_test\\.cpp:[0-9]+, TestBody\\)");
}

TEST(Invariant, TrueInvariantGoesOnAndIsEvaluatedOnce)
{
    if (!kAssertsLive)
        GTEST_SKIP() << "invariants are compiled out of this build";
    seen_calls = 0;
    WV_ASSERT(count_call(3) == 3);
    EXPECT_EQ(seen_calls, 1);
}

TEST(Invariant, CompiledOutInvariantNeitherStopsNorEvaluates)
{
    if (kAssertsLive)
        GTEST_SKIP() << "invariants are live in this build";
    seen_calls = 0;
    WV_ASSERT(count_call(1) == 2);
    EXPECT_EQ(seen_calls, 0);
}

} // namespace
