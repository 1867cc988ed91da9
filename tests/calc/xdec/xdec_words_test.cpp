// The word division behind the quotients, against a bit-by-bit long
// division, on operands made at the edges of the estimate and on operands
// of every shape whose words crowd the edges (all ones, the top bit alone,
// zeros): these reach the add-back step, which decimal operands meet too
// rarely to be tested by them.
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <random>
#include <vector>

#include "calc/xdec/xdec_internal.h"

namespace
{

using Words = std::vector<uint64_t>;

// u / v one bit at a time: the remainder doubled plus the next bit, less v
// when it reaches v.
Words reference_quotient(const Words &u, const Words &v)
{
    const size_t n = v.size() + 1; // room for the doubled remainder
    Words r(n, 0), q(u.size(), 0);
    Words vv(v);
    vv.push_back(0);
    for (size_t bit = u.size() * 64; bit-- > 0;) {
        for (size_t i = n; i-- > 1;)
            r[i] = r[i] << 1 | r[i - 1] >> 63;
        r[0] = r[0] << 1 | (u[bit / 64] >> (bit % 64) & 1);
        bool ge = true;
        for (size_t i = n; i-- > 0;)
            if (r[i] != vv[i]) {
                ge = r[i] > vv[i];
                break;
            }
        if (ge) {
            uint64_t borrow = 0;
            for (size_t i = 0; i < n; i++) {
                const uint64_t t = r[i] - vv[i] - borrow;
                borrow = (r[i] < vv[i] || (r[i] == vv[i] && borrow)) ? 1 : 0;
                r[i] = t;
            }
            q[bit / 64] |= uint64_t{1} << (bit % 64);
        }
    }
    return q;
}

void expect_quotient(const Words &u, const Words &v)
{
    Words work(u);
    work.push_back(0);
    Words q(u.size() - v.size() + 1, 0xDEAD);
    wv::xd::divide_words(work.data(), static_cast<int32_t>(u.size()), v.data(),
                         static_cast<int32_t>(v.size()), q.data());
    Words want = reference_quotient(u, v);
    want.resize(q.size());
    EXPECT_EQ(q, want);
}

constexpr uint64_t kTop = 0x8000000000000000ull;
constexpr uint64_t kAll = ~uint64_t{0};

TEST(XdecWords, MadeCases)
{
    // Least significant word first.
    const struct {
        Words u, v;
    } cases[] = {
        // Top words at the edges of the estimate.
        {{0, 0, kTop, kTop - 1}, {1, 0, kTop}},
        {{0, kTop - 1, kTop}, {1, kTop}},
        {{0, 0, 0x7fffffffffffffffull, kTop}, {kAll, 0, kTop}},
        // The top remainder word equal to the divisor's: the estimate is the
        // largest word, its remainder wider than a word.
        {{kAll, kAll, kAll, kAll - 1}, {kAll, kAll}},
        {{0, 0, kAll, kTop}, {1, kTop}},
        {{kAll, kAll, kAll, kAll}, {kAll, kAll, kAll}},
        // Estimates corrected by the second divisor word.
        {{0, 0, 0, 0x7fff800000000000ull}, {1, 0, 0x0000800000000001ull}},
        {{0, 0xfffffffeull, 0, 0xfffffffeull}, {0, 0xffffffffull, 0xfffffffeull}},
        // Unnormalised divisors (one bit, a short top word) and one word.
        {{5, 6, 7, 8, 9}, {3, 1}},
        {{kAll, kAll, 1}, {kAll, 0x10}},
        {{kAll, kAll, kAll}, {7}},
        {{123}, {456}},
        {{1, 2}, {3, 4}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "case with " << c.u.size() << " / " << c.v.size());
        expect_quotient(c.u, c.v);
    }
}

TEST(XdecWords, EveryShape)
{
    std::mt19937_64 rng(14);
    // Words drawn to crowd the edges: zeros, all ones, the top bit alone.
    const auto word = [&rng]() -> uint64_t {
        switch (rng() % 6) {
        case 0:
            return 0;
        case 1:
            return kAll;
        case 2:
            return kTop;
        case 3:
            return kAll - (rng() % 4);
        default:
            return rng();
        }
    };
    for (int round = 0; round < 20000; round++) {
        const size_t vn = 1 + rng() % 3;
        const size_t un = vn + rng() % 4;
        Words u(un), v(vn);
        for (uint64_t &w : u)
            w = word();
        for (uint64_t &w : v)
            w = word();
        if (v.back() == 0)
            v.back() = 1 + (rng() >> (rng() % 64));
        expect_quotient(u, v);
        if (HasFailure())
            return;
    }
}

} // namespace
