// An exception from a C++ body ends as the call's failure value, never in the
// C caller.
#include <gtest/gtest.h>

#include <stdint.h>

#include <new>
#include <stdexcept>
#include <string>

#include "base/c_barrier.h"

namespace
{

TEST(CBarrier, ResultPassesAndExceptionsBecomeTheFailureValue)
{
    struct Case {
        const char *what;
        int kind; // 0 none, 1 bad_alloc, 2 runtime_error, 3 a non-standard type
        int32_t expected;
    };
    const Case cases[] = {
        {"no exception", 0, 7},
        {"bad_alloc", 1, -503},
        {"runtime_error", 2, -503},
        {"other type", 3, -503},
    };
    for (const Case &c : cases) {
        int32_t r = wv_c_barrier<int32_t>(-503, [&]() -> int32_t {
            switch (c.kind) {
            case 1:
                throw std::bad_alloc();
            case 2:
                throw std::runtime_error("x");
            case 3:
                throw 42;
            default:
                return 7;
            }
        });
        EXPECT_EQ(r, c.expected) << c.what;
    }
}

// A container that cannot grow is the usual source.
TEST(CBarrier, ContainerGrowthFailureIsCaught)
{
    int16_t r = wv_c_barrier<int16_t>(-1, []() -> int16_t {
        std::string s;
        s.reserve(s.max_size() + 1);
        return 0;
    });
    EXPECT_EQ(r, -1);
}

} // namespace
