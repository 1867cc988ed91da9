// Batch folds by storage class: the vectors, the row loop, agreement with
// the single-value folds, the blank-padding members.
#include <gtest/gtest.h>

#include <string.h>

#include <random>

#include "fold_support.h"
#include "wv/wvdt.h"

using namespace foldtest;

namespace
{

// Tests the batch fold members (bfd_*) in four ways: against fixed vectors, against the
// single-value hc_* folds of the same family, on the row loop (NULL and valueless rows, the
// all-not-null word, selectors, zero row counts), and on the blank-padding members at large blank
// counts. Each test fills a Column from fold_support.h with cells of one width, runs a member
// through fold or fold1, and compares the per-row results. wvtime_of builds the time cells these
// cases need. The agreement test draws its values from a fixed-seed generator, so any failure
// repeats with the same inputs.
wvtime wvtime_of(int y, int mo, int d, int h, int mi, int s, uint32_t ns = 0)
{
    // Value-initialised, so every byte not set below stays zero and the cell bytes copied into a
    // Column are fixed.
    wvtime t{};
    t.year = int16_t(y);
    t.month = uint8_t(mo);
    t.day = uint8_t(d);
    t.hour = uint8_t(h);
    t.minute = uint8_t(mi);
    t.second = uint8_t(s);
    // The nanosecond count is spread little-endian over the three frac_low bytes and frac_high.
    // For example, 500000000 = 0x1DCD6500 gives frac_low {0x00, 0x65, 0xCD} and frac_high 0x1D.
    t.frac_low[0] = uint8_t(ns);
    t.frac_low[1] = uint8_t(ns >> 8);
    t.frac_low[2] = uint8_t(ns >> 16);
    t.frac_high = uint8_t(ns >> 24);
    // Every cell built here carries zone 1000; the agreement test overwrites it with a random
    // zone.
    t.zone = 1000;
    return t;
}

// Sixteen-byte rowid cell with no implicit padding (2+2+4+8 bytes). The pad field is kept 0 so
// that a cell's bytes depend only on p1, p2 and row.
struct Rowid16 {
    int16_t p1;
    int16_t pad;
    int32_t p2;
    int64_t row;
};

TEST(BatchFold, RowLoopSelectorsNullsAndBounds)
{
    // Flag 1 marks a value, 0 a NULL and 2 a row without a value in a batch, as the comments below
    // use them.
    Column c(4);
    for (int32_t v : {10, 20, 30, 40})
        c.add(v);
    c.flags[1] = 0; // NULL
    c.flags[2] = 2; // empty: no value in a batch
    // The plain member writes 0 for both the NULL row and the valueless row. The FNV-1a member
    // writes HC_FNV_NULL_FOLD for both.
    EXPECT_EQ((std::vector<uint32_t>{10, 0, 0, 40}), c.fold(bfd_l4));
    EXPECT_EQ((std::vector<uint32_t>{hc_get_int_fnv1_fold_low(10), HC_FNV_NULL_FOLD,
                                     HC_FNV_NULL_FOLD, hc_get_int_fnv1_fold_low(40)}),
              c.fold(bfd_l4_fnv1a));
    // The all-not-null word: flags are not read.
    c.finish(true);
    // After finish(true) rows 1 and 2 fold their stored 20 and 30, which shows that the flag bytes
    // set to 0 and 2 were ignored.
    EXPECT_EQ((std::vector<uint32_t>{10, 20, 30, 40}), c.fold(bfd_l4));
    // Through a selector: row i reads selector[i].
    Column s(4);
    for (int32_t v : {10, 20, 30, 40})
        s.add(v);
    s.flags[1] = 0;
    // Five outputs from four cells. Output i folds cell sel[i], so cell 3 (40) appears three
    // times, cell 0 gives 10, and cell 1 is the NULL row and gives 0.
    s.sel = {3, 1, 3, 0, 3};
    EXPECT_EQ((std::vector<uint32_t>{40, 0, 40, 10, 40}), s.fold(bfd_l4));
    // On four-byte cells bfd_ge4 gives the same results as bfd_l4.
    EXPECT_EQ((std::vector<uint32_t>{40, 0, 40, 10, 40}), s.fold(bfd_ge4));
    // n = 0 writes nothing, with or without a selector.
    EXPECT_TRUE(s.fold(bfd_l4, 0).empty());
    // A string member over four-byte cells: with n = 0 no cell is read, so the result is empty
    // whatever the cell type.
    EXPECT_TRUE(c.fold(bfd_varlen_with_blank_cs, 0).empty());
}

// bfd_l4 copies eight rows at a time and clears the rows without a value
// in a block after the copy; the rows around them keep their cells.
TEST(BatchFold, L4BlocksWithRowsWithoutValues)
{
    // Row counts around the eight-row block: one short, exact, one over, two blocks, a partial
    // last block, and five blocks.
    for (uint32_t rows : {7u, 8u, 9u, 16u, 23u, 40u}) {
        Column c(4);
        for (uint32_t r = 0; r < rows; ++r)
            c.add(int32_t(r * 7 + 1), uint8_t(r % 5 == 3 ? 0 : (r % 11 == 9 ? 2 : 1)));
        auto out = c.fold(bfd_l4);
        for (uint32_t r = 0; r < rows; ++r)
            EXPECT_EQ(c.flags[r] == 1 ? r * 7 + 1 : 0u, out[r]) << rows << " row " << r;
    }
}

TEST(BatchFold, VectorsOfTheFixedSizeMembers)
{
    // Case: the member, the cell width in bytes, the raw cell bytes and the expected fold of that
    // single cell.
    struct Case {
        const char *what;
        bfd_fold_fn f;
        size_t width;
        std::vector<uint8_t> cell;
        uint32_t want;
    };
    // Copies any object's memory image into a cell, so wvtime, the intervals and Rowid16 are
    // folded exactly as laid out in memory.
    auto b = [](const auto &v) {
        std::vector<uint8_t> x(sizeof v);
        memcpy(x.data(), &v, sizeof v);
        return x;
    };
    const interval_ym ym{2, 3, 7};
    const interval_dt dt{1, 2, 3, 4, 5, 6};
    // In these vectors, -0.0 folds to 0 in all three double members. The int64 and rowid cases
    // give the low 32 bits of the value (2^32+2 gives 2, 2^32+5 gives 5). Rowids differing only in
    // row number (32 and 33) fold apart. The interval FNV-1a cases are checked against ref_fnv
    // over the value's own bytes.
    const Case cases[] = {
        {"l4 -1", bfd_l4, 4, b(int32_t(-1)), 0xFFFFFFFFu},
        {"int64 2^32+2", bfd_int64, 8, b((int64_t(1) << 32) + 2), 2u},
        {"double 0.1", bfd_double, 8, b(0.1), 3646108467u},
        {"double_lpq 0.1", bfd_double_lpq, 8, b(0.1), 1069167410u},
        {"double 1.0", bfd_double, 8, b(1.0), 1072693248u},
        {"double_lpq 1.0", bfd_double_lpq, 8, b(1.0), 1072693248u},
        {"double -0.0", bfd_double, 8, b(-0.0), 0u},
        {"double_lpq -0.0", bfd_double_lpq, 8, b(-0.0), 0u},
        {"double_fnv1a -0.0", bfd_double_fnv1a, 8, b(-0.0), 0u},
        {"time 12:34:56", bfd_time, 13, b(wvtime_of(0, 0, 0, 12, 34, 56)), 3678732u},
        {"time_fnv1a 12:34:56", bfd_time_fnv1a, 13, b(wvtime_of(0, 0, 0, 12, 34, 56)), 92494890u},
        {"time_fnv1a 12:34:56.5", bfd_time_fnv1a, 13, b(wvtime_of(0, 0, 0, 12, 34, 56, 500000000)),
         2493340786u},
        {"date 2024-03-15", bfd_date, 13, b(wvtime_of(2024, 3, 15, 9, 9, 9)), 14549007u},
        {"ge4 on DATE", bfd_ge4, 13, b(wvtime_of(2024, 3, 15, 0, 0, 0)), 251856872u},
        {"date_fnv1a", bfd_date_fnv1a, 13, b(wvtime_of(2024, 3, 15, 0, 0, 0)), 2171240703u},
        {"datetime", bfd_datetime, 13, b(wvtime_of(2024, 3, 15, 12, 34, 56)), 14600391u},
        {"ivym 2-3", bfd_ivym, 12, b(ym), 35u},
        {"ivdt 1 02:03:04", bfd_ivdt, 24, b(interval_dt{1, 2, 3, 4, 0, 0}), 270532u},
        {"l4_fnv1a 1", bfd_l4_fnv1a, 4, b(int32_t(1)), 1345077009u},
        {"l4_fnv1a 0", bfd_l4_fnv1a, 4, b(int32_t(0)), 0u},
        {"l4_fnv1a 0x20000000", bfd_l4_fnv1a, 4, b(int32_t(0x20000000)), 0u},
        {"l4_fnv1a 0x20202020", bfd_l4_fnv1a, 4, b(int32_t(0x20202020)), 0u},
        {"l4_fnv1a 0x20204142", bfd_l4_fnv1a, 4, b(int32_t(0x20204142)), 16706u},
        {"int64_fnv1a 1", bfd_int64_fnv1a, 8, b(int64_t(1)), 1566662433u},
        {"rowid_fnv1a (1,2,32)", bfd_rowid_fnv1a, 16, b(Rowid16{1, 0, 2, 32}), 1362341499u},
        {"rowid_fnv1a (1,2,33)", bfd_rowid_fnv1a, 16, b(Rowid16{1, 0, 2, 33}), 777746350u},
        {"rowid 2^32+5", bfd_rowid, 16, b(Rowid16{1, 0, 2, 0x100000005LL}), 5u},
        {"ivym_fnv1a", bfd_ivym_fnv1a, 12, b(ym),
         ref_fnv(std::string("\2\0\0\0\3\0\0\0\7\0\0\0", 12), 0)},
        {"ivdt_fnv1a", bfd_ivdt_fnv1a, 24, b(dt),
         ref_fnv(std::string(reinterpret_cast<const char *>(&dt), 24), 0)},
    };
    for (const auto &c : cases) {
        Column col(c.width);
        // Row 0 is the case's cell and row 1 is appended as NULL.
        col.add_raw(c.cell.data(), 1);
        col.null();
        auto out = col.fold(c.f);
        EXPECT_EQ(c.want, out[0]) << c.what;
        // Lists the FNV-1a members, whose NULL row folds to HC_FNV_NULL_FOLD instead of 0.
        bool fnv = c.f == bfd_double_fnv1a || c.f == bfd_time_fnv1a || c.f == bfd_date_fnv1a ||
                   c.f == bfd_l4_fnv1a || c.f == bfd_int64_fnv1a || c.f == bfd_rowid_fnv1a ||
                   c.f == bfd_ivym_fnv1a || c.f == bfd_ivdt_fnv1a;
        EXPECT_EQ(fnv ? HC_FNV_NULL_FOLD : 0u, out[1]) << c.what << " NULL";
    }
}

TEST(BatchFold, SteppedMembersFollowTheStepWord)
{
    Column c8(8);
    // An eight-byte cell whose low 32-bit word is 7 and high word is 5. bfd_ge4 yields 7, so it
    // acts on the eight-byte cell by its width, not as a four-byte read of the high word.
    c8.add(int64_t(0x0000000500000007LL));
    EXPECT_EQ(7u, fold1(bfd_ge4, c8));
    // ge4_fnv1a on 8-byte cells is the DOUBLE member.
    Column d8(8);
    d8.add(-0.0);
    d8.add(2.5);
    // Both rows are compared, so -0.0 and an ordinary value agree between the two members.
    EXPECT_EQ(d8.fold(bfd_double_fnv1a), d8.fold(bfd_ge4_fnv1a));
    Column c4(4);
    c4.add(int32_t(1));
    // On four-byte cells ge4_fnv1a reproduces the l4_fnv1a vector for 1.
    EXPECT_EQ(1345077009u, fold1(bfd_ge4_fnv1a, c4));
}

TEST(BatchFold, StringMemberVectors)
{
    // Case: the member, the stored bytes, the count of implied trailing blanks, and the expected
    // fold of the one row.
    struct Case {
        bfd_fold_fn f;
        std::string s;
        uint32_t blanks;
        uint32_t want;
    };
    // The with-blank members fold "a"+2, "a "+1 and "a  "+0 alike, so they fold the expansion.
    // bfd_varlen_cs ignores the implied blanks ("a"+2 gives 97) but not stored ones ("a  " gives
    // 740). An empty CHAR(1) folds 32. The ncs FNV-1a member folds " " to 0 where the cs one gives
    // 32. Embedded NULs fold differently under the binary member.
    const Case cases[] = {
        {bfd_char1, "", 0, 32u},
        {bfd_char1, "a", 0, 97u},
        {bfd_char1, "A", 0, 65u},
        {bfd_varlen_cs, "a", 2, 97u},
        {bfd_varlen_with_blank_cs, "a", 2, 48852548u},
        {bfd_varlen_with_blank_cs, "a ", 1, 48852548u},
        {bfd_varlen_with_blank_cs, "a  ", 0, 48852548u}, // untrimmed (decision)
        {bfd_varlen_cs, "a  ", 0, 740u},
        {bfd_varlen_with_blank_cs, "abc", 0, 49572422u}, // no blank: the twin
        {bfd_varlen_with_blank_ncs, "a", 2, 38104804u},
        {bfd_varlen_with_blank_ncs, "A", 2, 38104804u},
        {bfd_varlen_cs_with_blank_fnv1a, "a", 1, 8289u},
        {bfd_varlen_cs_with_blank_fnv1a, "a ", 0, 8289u}, // decision
        {bfd_varlen_cs_with_blank_fnv1a, "ab", 1, 1773435417u},
        {bfd_varlen_ncs_with_blank_fnv1a, "ab", 1, 1274030425u},
        {bfd_varlen_cs_fnv1a, " ", 0, 32u},
        {bfd_varlen_cs_fnv1a, "a ", 0, 1627429043u},
        {bfd_varlen_ncs_fnv1a, " ", 0, 0u},
        {bfd_varlen_ncs_fnv1a, "a ", 0, 65u},
        {bfd_varlen_cs, std::string("ab\0 \0", 5), 0, 1717666674u},
        {bfd_get_binary_fold_in_sqlserver_mode, std::string("ab\0 \0", 5), 0, 25185u},
        {bfd_varlen_cs, "", 0, 0u},
        {bfd_varlen_ncs, "", 0, 0u},
        {bfd_varlen_ncs, "  ", 0, 1u},
    };
    for (const auto &c : cases) {
        // Cells are colstr records; str stores the bytes with their implied blank count.
        Column col(sizeof(colstr));
        col.str(c.s, c.blanks);
        EXPECT_EQ(c.want, fold1(c.f, col)) << '"' << c.s << "\" + " << c.blanks;
    }
    // Length 0 with implied blanks: 0 in the four blank-padding members.
    for (bfd_fold_fn f : {bfd_varlen_with_blank_cs, bfd_varlen_with_blank_ncs,
                          bfd_varlen_cs_with_blank_fnv1a, bfd_varlen_ncs_with_blank_fnv1a}) {
        Column col(sizeof(colstr));
        col.str("", 3);
        // The third argument is the row flag: row 1 is NULL (0) and row 2 has no value (2).
        col.str("x", 0, 0);
        col.str("x", 0, 2);
        // Row 0 has length 0 and three implied blanks, and it folds to 0, not to a fold of three
        // blanks. Rows 1 and 2 fold to HC_FNV_NULL_FOLD in each of the four members, plain ones
        // included.
        EXPECT_EQ((std::vector<uint32_t>{0, HC_FNV_NULL_FOLD, HC_FNV_NULL_FOLD}), col.fold(f));
    }
}

TEST(BatchFold, BlankPaddingFoldsTheWholeExpansion)
{
    // Past the 2,048 bytes of a buffer: the expansion is folded in place, so
    // that no allocation can fail and any blank count folds.
    for (uint32_t k : {2046u, 2047u, 2048u, 5000u, 100000u}) {
        Column col(sizeof(colstr));
        col.str("ab", k);
        // The full expansion that the reference folds are computed over.
        std::string e = "ab" + std::string(k, ' ');
        EXPECT_EQ(ref_fnv(e, 0), fold1(bfd_varlen_cs_with_blank_fnv1a, col)) << k;
        // The ncs FNV-1a member is expected to fold the upper-cased expansion.
        EXPECT_EQ(ref_fnv("AB" + std::string(k, ' '), 0),
                  fold1(bfd_varlen_ncs_with_blank_fnv1a, col));
        EXPECT_EQ(ref_sampled(e, false), fold1(bfd_varlen_with_blank_cs, col)) << k;
        EXPECT_EQ(ref_sampled(e, true), fold1(bfd_varlen_with_blank_ncs, col)) << k;
    }
}

TEST(BatchFold, OneRowNamedThroughoutFoldsOnceAndAlike)
{
    for (bfd_fold_fn f : {bfd_varlen_cs, bfd_varlen_cs_fnv1a, bfd_varlen_with_blank_cs,
                          bfd_varlen_cs_with_blank_fnv1a, bfd_get_binary_fold_in_sqlserver_mode}) {
        Column col(sizeof(colstr));
        col.str("hello");
        col.str("other", 0, 0);
        // Every output row names row 0, so all four outputs must be equal.
        col.sel = {0, 0, 0, 0};
        auto v = col.fold(f);
        EXPECT_EQ(std::vector<uint32_t>(4, v[0]), v);
        // Every output names row 1, the NULL row.
        col.sel = {1, 1, 1};
        auto w = col.fold(f);
        EXPECT_EQ(std::vector<uint32_t>(3, w[0]), w);
        Column one(sizeof(colstr));
        one.str("other", 0, 0);
        // The NULL row reached through the selector must fold the same as a one-row column holding
        // only that NULL row.
        EXPECT_EQ(w[0], fold1(f, one));
    }
}

TEST(BatchFold, MakeupFoldsCombinesByFour)
{
    uint32_t r0[] = {1, 2, 3}, r1[] = {1, 2, 3};
    uint32_t *rows[] = {r0, r1};
    uint32_t out[] = {0, 1};
    // Row j folds the three values of rows[j] into out[j], starting from out[j]. The results fit
    // out = out*4 + next: 0→1→6→27 for row 0, and 1→5→22→91 for row 1, whose starting value of 1
    // is why it differs from row 0.
    bfd_makeup_folds(rows, 3, out, 2);
    EXPECT_EQ(27u, out[0]);
    EXPECT_EQ(91u, out[1]);
}

// For random values, the batch member and the single-value fold of the
// same family give the same fold, except where the members are known to
// differ (listed in bfd.h's comment and skipped here).
TEST(BatchFold, AgreesWithTheSingleValueFolds)
{
    // Fixed seed: the same 200 values per pair on every run.
    std::mt19937_64 rng(17);
    struct Pair {
        bfd_fold_fn b;
        hc_fold_fn s;
        size_t width;
        // Kind 8 is also used: a wvtime with a zero fraction.
        int kind; // 0 int32, 1 int64, 2 double, 3 wvtime, 4 ym, 5 dt, 6 dec, 7 rowid
    };
    const Pair pairs[] = {
        {bfd_l4, hc_get_l4_fold, 4, 0},
        {bfd_ge4, hc_get_int_fold, 4, 0},
        {bfd_int64, hc_get_int64_fold, 8, 1},
        {bfd_double, hc_get_double_fold, 8, 2},
        {bfd_datetime, hc_get_datetime_fold, 13, 3},
        {bfd_time, hc_get_time_fold, 13, 3},
        {bfd_ivym, hc_get_ivym_fold, 12, 4},
        {bfd_ivdt, hc_get_ivdt_fold, 24, 5},
        {bfd_dec, hc_get_dec_fold, 30, 6},
        {bfd_rowid, hc_get_rowid_fold, 16, 7},
        {bfd_l4_fnv1a, hc_get_int_fnv1_fold, 4, 0},
        {bfd_int64_fnv1a, hc_get_int64_fnv1_fold, 8, 1},
        {bfd_double_fnv1a, hc_get_double_fnv1_fold, 8, 2},
        {bfd_ivdt_fnv1a, hc_get_ivdt_fnv1_fold, 24, 5},
        {bfd_dec_fnv1a, hc_get_dec_fnv1_fold, 30, 6},
        {bfd_time_with_tz, hc_get_time_with_tz_fold, 13, 3},
        {bfd_datetime_with_tz_fnv1a, hc_get_datetime_with_tz_fnv1_fold, 13, 3},
        // Zero fractions: the microsecond image equals the nanosecond one.
        {bfd_time_fnv1a, hc_get_time_fnv1_fold, 13, 8},
        {bfd_datetime_fnv1a, hc_get_datetime_fnv1_fold, 13, 8},
    };
    for (const auto &p : pairs) {
        for (int k = 0; k < 200; ++k) {
            dop_data v{};
            v.flag = 1;
            uint64_t r = rng();
            // The cell bytes start 8 bytes into the dop_data for kinds 1, 2 and 7, and 4 bytes in
            // otherwise. Kind 7 builds its cell separately below.
            uint8_t *payload = reinterpret_cast<uint8_t *>(&v) +
                               (p.kind == 1 || p.kind == 2 || p.kind == 7 ? 8 : 4);
            switch (p.kind) {
            case 0:
                v.i4.v = int32_t(r);
                break;
            case 1:
                v.i8.v = int64_t(r);
                break;
            case 2:
                // Every tenth double is exactly 0.0. The others are integers divided by 1000, so
                // most have fractions.
                v.f8.v = k % 10 == 0 ? 0.0 : double(int64_t(r)) / 1000.0;
                break;
            case 3:
            case 8:
                // Year 0..9998, month 1..12, day 1..28, hour, minute and second in range. The
                // fraction is below 10^9, and it is 0 for kind 8.
                v.time.v = wvtime_of(int(r % 9999), 1 + r % 12, 1 + (r >> 8) % 28, (r >> 16) % 24,
                                     (r >> 24) % 60, (r >> 32) % 60,
                                     p.kind == 8 ? 0 : uint32_t(r >> 34) % 1000000000);
                // r>>50 is below 2^14, so the zone is 0..799.
                v.time.v.zone = int16_t(int(r >> 50) % 800);
                break;
            case 4:
                v.ym.v = {int32_t(r % 1000), int32_t((r >> 20) % 12), 3};
                break;
            case 5:
                v.dt.v = {
                    int32_t(r % 100),        int32_t((r >> 8) % 24),       int32_t((r >> 16) % 60),
                    int32_t((r >> 24) % 60), int32_t((r >> 32) % 1000000), 5};
                break;
            case 6:
                // The length is 1..21, while all 22 value bytes are random, including those past
                // the length.
                v.dec.v.len = uint8_t(1 + r % 21);
                for (int i = 0; i < 22; ++i)
                    v.dec.v.value[i] = uint8_t(rng());
                break;
            case 7:
                v.rowid = {1, int16_t(r), int32_t(r >> 16), int64_t(r >> 8)};
                break;
            }
            Column col(p.width);
            if (p.kind == 7) {
                // Rebuilds the rowid into the sixteen-byte layout with the pad zeroed.
                Rowid16 c{v.rowid.p1, 0, v.rowid.p2, v.rowid.rowno};
                col.add(c);
            } else {
                col.add_raw(payload, 1);
            }
            int32_t err;
            // The single-value fold gets no session and the whole dop_data; the batch member folds
            // only the copied cell.
            EXPECT_EQ(p.s(nullptr, &v, &err), fold1(p.b, col)) << k;
        }
        // NULL agrees too.
        Column col(p.width);
        col.null();
        // A zeroed dop_data has flag 0 and is compared with the column's NULL row.
        dop_data null{};
        int32_t err;
        EXPECT_EQ(p.s(nullptr, &null, &err), fold1(p.b, col));
    }
    // Strings of both cases and families.
    const std::pair<bfd_fold_fn, hc_fold_fn> strs[] = {
        {bfd_varlen_cs, hc_get_varlen_cs_fold},
        {bfd_varlen_ncs, hc_get_varlen_ncs_fold},
        {bfd_varlen_cs_fnv1a, hc_get_varlen_cs_fold_fnv1a},
        {bfd_varlen_ncs_fnv1a, hc_get_varlen_ncs_fold_fnv1a},
        {bfd_get_binary_fold_in_sqlserver_mode, hc_get_binary_fold_in_sqlserver_mode},
    };
    for (const auto &[b, s] : strs) {
        for (int k = 0; k < 300; ++k) {
            // Every third string has up to 199 bytes, the others up to 5.
            std::string str(rng() % (k % 3 == 0 ? 200 : 6), ' ');
            for (auto &ch : str)
                ch = "aA \0\xC3\xA9z"[rng() % 7];
            StrValue v(str);
            Column col(sizeof(colstr));
            // The column gets 0..2 implied blanks while the single-value string has none, so these
            // five members must fold without regard to implied blanks.
            col.str(str, uint32_t(rng() % 3));
            int32_t err;
            EXPECT_EQ(s(nullptr, v.get(), &err), fold1(b, col)) << k;
        }
    }
}

} // namespace
