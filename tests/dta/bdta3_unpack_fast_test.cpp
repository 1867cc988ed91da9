// The fixed-width fast paths of the unpacking (null bytes read 32 at a time,
// dates converted two at a time) against what each row must hold, in every
// instruction-set form the machine has: runs of length 1 to 17 and around
// the block sizes, nulls at the run's edges, a bad date anywhere in a run,
// and no cell past the run written.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "dta_support.h"
#include "wv/ntype_code.h"
#include "wv/wvtime.h"

namespace bdta3_unpack_fast_test
{
namespace
{

using dtatest::Bytes;
using dtatest::Item;
using dtatest::Tracker;
namespace enc = dtatest::enc;

struct Pattern {
    const char *name;
    int32_t word; // the all-not-null word; nonzero sends no null bytes
    std::function<uint8_t(int32_t row, int32_t rows)> flag;
};

uint8_t scrambled(int32_t row)
{
    uint32_t x = static_cast<uint32_t>(row) * 2654435761u;
    return static_cast<uint8_t>((x >> 13) % 3); // 0 (NULL), 1 or 2
}

const std::vector<Pattern> &patterns()
{
    static const std::vector<Pattern> all = {
        {"word", 1, [](int32_t, int32_t) -> uint8_t { return 1; }},
        {"all flagged", 0, [](int32_t, int32_t) -> uint8_t { return 1; }},
        {"first NULL", 0, [](int32_t r, int32_t) -> uint8_t { return r == 0 ? 0 : 1; }},
        {"last NULL", 0, [](int32_t r, int32_t n) -> uint8_t { return r == n - 1 ? 0 : 5; }},
        {"both edges NULL", 0,
         [](int32_t r, int32_t n) -> uint8_t { return r == 0 || r == n - 1 ? 0 : 8; }},
        {"every fourth NULL", 0, [](int32_t r, int32_t) -> uint8_t { return r % 4 == 3 ? 0 : 1; }},
        {"alternating", 0, [](int32_t r, int32_t) -> uint8_t { return r % 2 == 0 ? 1 : 0; }},
        {"one value in the middle", 0,
         [](int32_t r, int32_t n) -> uint8_t { return r == n / 2 ? 1 : 0; }},
        {"all NULL", 0, [](int32_t, int32_t) -> uint8_t { return 0; }},
        {"scrambled", 0, [](int32_t r, int32_t) -> uint8_t { return scrambled(r); }},
    };
    return all;
}

std::vector<int32_t> run_lengths()
{
    std::vector<int32_t> v;
    for (int32_t n = 1; n <= 17; n++)
        v.push_back(n);
    for (int32_t n : {31, 32, 33, 47, 63, 64, 65, 66, 95, 96, 97, 129, 200})
        v.push_back(n);
    return v;
}

int64_t big(int32_t r, int32_t salt)
{
    return (static_cast<int64_t>(r + salt) << 33) ^ (0x5A5A5A5A00000000ll + r);
}
uint32_t micros(int32_t r, int32_t salt)
{
    return static_cast<uint32_t>((r * 7919 + salt) % 1000000);
}

// One item of INT, BIGINT, DOUBLE and DATE columns with the same null
// pattern; salt keeps two items' values apart.
Item make_item(int32_t rows, const Pattern &p, int32_t salt, int32_t bad_date_at = -1)
{
    Item it;
    it.rows = rows;
    const uint16_t types[] = {NTYPE_INT, NTYPE_BIGINT, NTYPE_DOUBLE, NTYPE_DATE};
    for (uint16_t t : types)
        it.cols.push_back({t, p.word, {}, {}});
    for (int32_t r = 0; r < rows; r++) {
        uint8_t f = p.flag(r, rows);
        for (auto &c : it.cols)
            c.flags.push_back(f);
        if (p.word == 0 && f == 0)
            continue;
        it.cols[0].values.push_back(enc::i4(r * 1000 + salt));
        it.cols[1].values.push_back(enc::i8(big(r, salt)));
        it.cols[2].values.push_back(enc::f8(static_cast<double>(r) + salt / 4.0));
        uint32_t us = r == bad_date_at ? 1000000u : micros(r, salt);
        it.cols[3].values.push_back(enc::date12(static_cast<int16_t>(1000 + r + salt), 1 + r % 12,
                                                1 + r % 28, r % 24, r % 60, (r + salt) % 60, us,
                                                static_cast<int16_t>(r % 2 == 0 ? 1000 : -r)));
    }
    return it;
}

template <typename T> T cell_of(const bdta3 *b, uint16_t c, uint32_t row)
{
    T v;
    const coldata *d = b->cols[c].data;
    memcpy(&v, d->values + static_cast<size_t>(row) * static_cast<uint32_t>(d->step), sizeof v);
    return v;
}

// The first row of b (rows from..to-1, values of item with salt) that does
// not hold what it was sent, as text; empty when all do.
std::string mismatch(const bdta3 *b, int32_t from, int32_t to, int32_t rows, const Pattern &p,
                     int32_t salt)
{
    std::ostringstream out;
    for (int32_t r = from; r < to; r++) {
        if (p.word == 0 && p.flag(r, rows) == 0)
            continue;
        auto at = [&](const char *what) {
            out << p.name << ", " << rows << " rows, salt " << salt << ": row " << r << " " << what;
            return out.str();
        };
        if (cell_of<int32_t>(b, 0, r) != r * 1000 + salt)
            return at("INT");
        if (cell_of<int64_t>(b, 1, r) != big(r, salt))
            return at("BIGINT");
        if (cell_of<double>(b, 2, r) != static_cast<double>(r) + salt / 4.0)
            return at("DOUBLE");
        auto t = cell_of<wvtime>(b, 3, r);
        uint32_t ns = t.frac_low[0] | t.frac_low[1] << 8 | t.frac_low[2] << 16 |
                      static_cast<uint32_t>(t.frac_high) << 24;
        if (t.year != 1000 + r + salt || t.month != 1 + r % 12 || t.day != 1 + r % 28 ||
            t.hour != r % 24 || t.minute != r % 60 || t.second != (r + salt) % 60 ||
            ns != micros(r, salt) * 1000u || t.zone != (r % 2 == 0 ? 1000 : -r))
            return at("DATE");
    }
    return "";
}

// Every run length and pattern: read into a new batch, then appended over
// the start of a longer batch whose later rows must stay as they were; a
// date of 1,000,000 microseconds anywhere is refused.
std::string check_fast_paths()
{
    for (int32_t rows : run_lengths()) {
        for (const Pattern &p : patterns()) {
            Tracker t;
            Bytes item = make_item(rows, p, 3).build(true);
            int32_t code = 0;
            bdta3 *b = bdta3_unpack_low(nullptr, t.mo(), item.data(), 0, 1, &code);
            if (b == nullptr)
                return std::string(p.name) + ": refused " + std::to_string(code);
            std::string e = mismatch(b, 0, rows, rows, p, 3);
            bdta3_free2(nullptr, t.mo(), b);
            if (!e.empty())
                return e;

            // Over the start of a batch of rows + 35 rows, all valued.
            const Pattern &full = patterns()[0];
            int32_t longer = rows + 35;
            Bytes base = make_item(longer, full, 11).build(true);
            b = bdta3_unpack_low(nullptr, t.mo(), base.data(), 0, 1, &code);
            if (b == nullptr)
                return "base refused " + std::to_string(code) + " " + std::to_string(rows);
            if (bdta3_unpack_with_bdta_low(nullptr, t.mo(), b, item.data(), 0, 0,
                                           static_cast<uint32_t>(longer), 1) != 0)
                return std::string(p.name) + ": append refused";
            e = mismatch(b, 0, rows, rows, p, 3);
            if (e.empty())
                e = mismatch(b, rows, longer, longer, full, 11);
            bdta3_free2(nullptr, t.mo(), b);
            if (!e.empty())
                return "append: " + e;

            // A bad date at the first, a middle and the last row.
            for (int32_t at : {0, rows / 2, rows - 1}) {
                if (p.word == 0 && p.flag(at, rows) == 0)
                    continue;
                Bytes bad = make_item(rows, p, 3, at).build(true);
                b = bdta3_unpack_low(nullptr, t.mo(), bad.data(), 0, 1, &code);
                if (b != nullptr || code != -6006) {
                    bdta3_free2(nullptr, t.mo(), b);
                    return std::string(p.name) + ", " + std::to_string(rows) +
                           " rows: bad date at " + std::to_string(at) + " taken";
                }
            }
            if (!t.live.empty())
                return std::string(p.name) + ": leak";
        }
    }
    return "";
}

TEST(UnpackFastPaths, EveryRunLengthAndNullPattern)
{
    EXPECT_EQ(check_fast_paths(), "");
}

// The same in the plain and the AVX2 forms: a fresh process each, as the
// form is chosen once per process.
TEST(UnpackFastPaths, EveryFormAgrees)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const char *form : {"0", "avx2"}) {
        EXPECT_EXIT(
            {
                setenv("WV_DTA_SIMD", form, 1);
                std::string e = check_fast_paths();
                fprintf(stderr, "form %s: %s\n", form, e.empty() ? "ok" : e.c_str());
                _exit(e.empty() ? 0 : 1);
            },
            testing::ExitedWithCode(0), "ok")
            << form;
    }
}

} // namespace
} // namespace bdta3_unpack_fast_test
