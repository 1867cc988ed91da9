// Grouping of sorted rows against run lengths, the row-comparator family as
// one table, the sortedness checks, the compare with typed values and the
// row-equality test.
#include <algorithm>
#include <random>

#include "sort_support.h"

namespace sort_grp_test
{
namespace
{

using sorttest::Batch;
using sorttest::Session;
using sorttest::SortTest;
using sorttest::Tracker;
using wvtest::SortHost;

// Empty fixture: every test below uses only the setup that SortTest provides.
class SortGrpTest : public SortTest
{
};

// N and E are sentinel ints that put() turns into a NULL or an empty cell, so test data must never
// use either as a real value; run_ends compares them as plain ints, so equal sentinels fall in one
// run.
const int N = 0x7fffffff;  // NULL
const int E = -0x7fffffff; // empty

// Writes one int cell at column c, row r, turning the N and E sentinels into a NULL or an empty
// cell.
void put(Batch &b, uint16_t c, uint32_t r, int v)
{
    if (v == N)
        b.null(c, r);
    else if (v == E)
        b.empty(c, r);
    else
        b.put<int32_t>(c, r, v);
}

// Group ends of rows first .. last by run lengths of equal tuples.
std::vector<uint32_t> run_ends(const std::vector<std::vector<int>> &cols, uint32_t first,
                               uint32_t last)
{
    // Row i closes a group when it is the last row or when any column differs between rows i and
    // i+1. Example: one column {1,1,2} with first 0 and last 2 pushes 1 and then 2, giving {1,2}.
    // last is always pushed and must be a valid index into every column.
    std::vector<uint32_t> ends;
    for (uint32_t i = first; i <= last; i++) {
        // same starts false on the last row, and && stops at false, so c[last + 1] is never read.
        bool same = i < last;
        for (auto &c : cols)
            same = same && c[i] == c[i + 1];
        if (!same)
            ends.push_back(i);
    }
    return ends;
}

TEST_F(SortGrpTest, GroupsMatchRunLengths)
{
    // A fixed seed keeps every round, and any failure it reports, reproducible.
    std::mt19937 rng(31);
    // Six entries, one for each key count that n_keys can reach.
    const sort2_equ_fn equs[6] = {sort2_equ_normal_cmp, sort2_equ_normal_cmp, sort2_equ_normal_cmp,
                                  sort2_equ_normal_cmp, sort2_equ_normal_cmp, sort2_equ_normal_cmp};
    for (int round = 0; round < 30; round++) {
        uint16_t n_keys = uint16_t(1 + round % 6);
        // Rounds 0, 10 and 20 use 12000 rows; the others use 1 to 200.
        uint32_t n = round % 10 == 0 ? 12000 : 1 + rng() % 200;
        // Sorted tuples of small values; NULL runs at the start of the first key.
        std::vector<std::vector<int>> tuples(n, std::vector<int>(n_keys));
        // Values are limited to 0..2 so runs of equal tuples are common even with six keys.
        for (auto &t : tuples)
            for (auto &v : t)
                v = int(rng() % 3);
        std::sort(tuples.begin(), tuples.end());
        // About one round in three gets 0..4 leading NULLs in key 0, capped at n; the first rows
        // keep their later keys.
        uint32_t lead_nulls = rng() % 3 == 0 ? std::min<uint32_t>(n, rng() % 5) : 0;
        // The tuples are moved into column-major form, which is what both put and run_ends index.
        std::vector<std::vector<int>> cols(n_keys, std::vector<int>(n));
        for (uint32_t r = 0; r < n; r++)
            for (uint16_t k = 0; k < n_keys; k++)
                cols[k][r] = tuples[r][k];
        for (uint32_t r = 0; r < lead_nulls; r++)
            cols[0][r] = N;
        Tracker t;
        Batch b(t, std::vector<uint16_t>(n_keys, NTYPE_INT), n);
        for (uint16_t k = 0; k < n_keys; k++)
            for (uint32_t r = 0; r < n; r++)
                put(b, k, r, cols[k][r]);
        std::vector<uint16_t> keys(n_keys);
        for (uint16_t k = 0; k < n_keys; k++)
            keys[k] = k;
        SCOPED_TRACE(testing::Message() << "round " << round << " keys " << n_keys << " n " << n);
        // Room for n + 1 ends, more than the at most n groups that n rows can form.
        std::vector<uint32_t> ends(n + 1);
        uint32_t count = 0;
        ASSERT_EQ(bdta3_gen_group_fast(nullptr, b, equs, keys.data(), n_keys, ends.data(), &count),
                  0);
        // The expected ends mark the final group with BDTA3_GROUP_END_LAST instead of the row
        // index n - 1.
        auto want = run_ends(cols, 0, n - 1);
        if (n == 1)
            want = {0};
        want.back() = BDTA3_GROUP_END_LAST;
        EXPECT_EQ(std::vector<uint32_t>(ends.begin(), ends.begin() + count), want);

        // For n > 3, first is random in [0, n/2); otherwise it is 0.
        uint32_t first = n > 3 ? rng() % (n / 2) : 0;
        count = 0;
        ASSERT_EQ(
            bdta3_gen_group(nullptr, b, equs, keys.data(), n_keys, first, ends.data(), &count, 0),
            0);
        // first + 1 == n happens only when n is 1, and it leaves a single group that holds just
        // the marker.
        if (first + 1 < n) {
            want = run_ends(cols, first, n - 1);
            want.back() = BDTA3_GROUP_END_LAST;
        } else {
            want = {BDTA3_GROUP_END_LAST};
        }
        EXPECT_EQ(std::vector<uint32_t>(ends.begin(), ends.begin() + count), want);
        // The low forms run only with 2 to 4 keys. Their last end is the plain index last, with no
        // LAST marker, so both are compared with raw run_ends output.
        if (n_keys >= 2 && n_keys <= 4) {
            // The fast form over any range, the normal form alike.
            uint32_t last = n - 1;
            uint32_t c1 = 0, c2 = 0;
            std::vector<uint32_t> e2(n + 1);
            ASSERT_EQ(bdta3_gen_group_low_fast(nullptr, b, equs, first, last, keys.data(), n_keys,
                                               ends.data(), &c1),
                      0);
            ASSERT_EQ(bdta3_gen_group_low_normal(nullptr, b, equs, first, last, keys.data(), n_keys,
                                                 e2.data(), &c2),
                      0);
            EXPECT_EQ(std::vector<uint32_t>(ends.begin(), ends.begin() + c1),
                      run_ends(cols, first, last));
            EXPECT_EQ(std::vector<uint32_t>(e2.begin(), e2.begin() + c2),
                      run_ends(cols, first, last));
        }
    }
}

TEST_F(SortGrpTest, SpecifiedGroupings)
{
    Tracker t;
    // a holds key 0 and b holds key 1. col_ends is what single-column grouping returns, with a raw
    // last index, and fast_ends is the fast form, with the LAST marker.
    struct Case {
        std::vector<int> a, b; // b empty: one key
        std::vector<uint32_t> col_ends, fast_ends;
    };
    // The first case, {N,N,1,1,2,2}, gives ends 1, 3 and 5, so the NULLs form one group. In
    // {1,1,1,2} with {10,10,11,10}, rows 0 and 1 match on both keys and row 2 splits on key 1,
    // giving 1, 2, LAST.
    const Case cases[] = {
        {{N, N, 1, 1, 2, 2}, {}, {1, 3, 5}, {1, 3, BDTA3_GROUP_END_LAST}},
        {{1, 2, N}, {}, {0, 1, 2}, {0, 1, BDTA3_GROUP_END_LAST}},
        {{N, N, N}, {}, {2}, {BDTA3_GROUP_END_LAST}},
        {{7}, {}, {0}, {BDTA3_GROUP_END_LAST}},
        {{1, 1, 1, 2}, {10, 10, 11, 10}, {}, {1, 2, BDTA3_GROUP_END_LAST}},
        {{1, 2, 3}, {5, 5, 5}, {}, {0, 1, BDTA3_GROUP_END_LAST}},
        {{E, E, 3}, {}, {1, 2}, {1, BDTA3_GROUP_END_LAST}}, // empty cells compare as values
    };
    const sort2_equ_fn equs[] = {sort2_equ_normal_cmp, sort2_equ_normal_cmp};
    for (const Case &c : cases) {
        uint32_t n = uint32_t(c.a.size());
        bool two = !c.b.empty();
        Batch b(
            t, two ? std::vector<uint16_t>{NTYPE_INT, NTYPE_INT} : std::vector<uint16_t>{NTYPE_INT},
            n);
        for (uint32_t r = 0; r < n; r++) {
            put(b, 0, r, c.a[r]);
            if (two)
                put(b, 1, r, c.b[r]);
        }
        std::vector<uint32_t> ends(n);
        uint32_t count = 0;
        if (!two) {
            // Column-level grouping runs only for one-key cases and covers rows 0..n-1.
            ASSERT_EQ(bdta3_col_gen_group(nullptr, &b.b->cols[0], sort2_equ_normal_cmp, 0, n - 1,
                                          ends.data(), &count),
                      0);
            EXPECT_EQ(std::vector<uint32_t>(ends.begin(), ends.begin() + count), c.col_ends);
        }
        const uint16_t keys[] = {0, 1};
        // keys always lists two columns, but only the first is used when the count is 1.
        ASSERT_EQ(bdta3_gen_group_fast(nullptr, b, equs, keys, two ? 2 : 1, ends.data(), &count),
                  0);
        EXPECT_EQ(std::vector<uint32_t>(ends.begin(), ends.begin() + count), c.fast_ends);
    }
    // One group per row.
    Batch b(t, {NTYPE_INT}, 3);
    std::vector<uint32_t> ends(3);
    uint32_t count = 0;
    const uint16_t key = 0;
    const sort2_equ_fn equ = sort2_equ_normal_cmp;
    // With the final argument 1, each of the 3 rows becomes its own group, and the last end is 2
    // rather than the LAST marker.
    EXPECT_EQ(bdta3_gen_group(nullptr, b, &equ, &key, 1, 0, ends.data(), &count, 1), 0);
    EXPECT_EQ(ends, (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(count, 3u);
    // A first key outside the batch.
    Session s;
    // Key 1 does not exist in a one-column batch. The call fails with -543, and the session
    // records that code under the grouping function's name.
    const uint16_t bad = 1;
    EXPECT_EQ(bdta3_gen_group_fast(s.get(), b, &equ, &bad, 1, ends.data(), &count), -543);
    EXPECT_TRUE(s.has(-543, "bdta3_gen_group_fast"));
    EXPECT_EQ(bdta3_gen_group_low_normal(s.get(), b, &equ, 0, 2, &bad, 1, ends.data(), &count),
              -543);
    // A range past the column's rows is refused before a cell is read.
    const uint16_t keys2[] = {0, 0};
    const sort2_equ_fn equs2[] = {equ, equ};
    // The last values tried are one past the final index, 20 further out, and near the uint32
    // maximum. wide has room beyond cap, so the output buffer never limits these calls.
    const uint32_t cap = b.b->cols[0].data->capacity;
    std::vector<uint32_t> wide(cap + 64);
    for (uint32_t last : {cap, cap + 20, 0xFFFFFFF0u}) {
        SCOPED_TRACE(last);
        // Recorded errors are cleared so that each pass's has() check sees only that pass's calls.
        s.clear();
        EXPECT_EQ(bdta3_col_gen_group(s.get(), &b.b->cols[0], equ, 0, last, wide.data(), &count),
                  -543);
        EXPECT_TRUE(s.has(-543, "bdta3_col_gen_group"));
        // keys2 names column 0 twice so that the two-key low forms reach their range check,
        // starting at row 1.
        EXPECT_EQ(
            bdta3_gen_group_low_normal(s.get(), b, equs2, 1, last, keys2, 2, wide.data(), &count),
            -543);
        EXPECT_EQ(
            bdta3_gen_group_low_fast(s.get(), b, equs2, 1, last, keys2, 2, wide.data(), &count),
            -543);
    }
    // The same call with last 2 succeeds, which shows that the repeated key alone does not cause
    // the -543 above.
    EXPECT_EQ(bdta3_gen_group_low_fast(s.get(), b, equs2, 0, 2, keys2, 2, ends.data(), &count), 0);
}

TEST_F(SortGrpTest, AFailedLobCompareEndsTheGrouping)
{
    Session s;
    // The host hook is installed and attached to the session before any clob compare runs.
    SortHost host;
    SortHost::install();
    host.attach(s.get());
    Tracker t;
    // Column 0 is "same" in every row and column 1 holds 0,0,1,1, so a working compare yields two
    // groups.
    Batch b(t, {NTYPE_TEXT, NTYPE_INT}, 4);
    for (uint32_t r = 0; r < 4; r++) {
        b.str(0, r, "same");
        b.put<int32_t>(1, r, int32_t(r / 2));
    }
    const sort2_equ_fn equs[] = {sort2_equ_clob_cmp, sort2_equ_normal_cmp};
    const uint16_t keys[] = {0, 1};
    std::vector<uint32_t> ends(4);
    uint32_t count = 0;
    ASSERT_EQ(bdta3_gen_group_fast(s.get(), b, equs, keys, 2, ends.data(), &count), 0);
    EXPECT_EQ(count, 2u);
    // Setting fail_code makes the clob compare fail. Grouping then returns that code instead of
    // finishing, and the session records it under both the compare and the grouping function.
    SortHost::lob().fail_code = -7004;
    EXPECT_EQ(bdta3_gen_group_fast(s.get(), b, equs, keys, 2, ends.data(), &count), -7004);
    EXPECT_TRUE(s.has(-7004, "sort2_cmp_clob"));
    EXPECT_TRUE(s.has(-7004, "bdta3_gen_group_fast"));
}

TEST_F(SortGrpTest, RowComparatorFamily)
{
    Tracker t;
    // Rows: 0 NULL, 1 value 5, 2 value 3, 3 empty, 4 NULL.
    Batch b(t, {NTYPE_INT}, 5);
    put(b, 0, 0, N);
    put(b, 0, 1, 5);
    put(b, 0, 2, 3);
    put(b, 0, 3, E);
    put(b, 0, 4, N);
    const uint16_t k[] = {0};
    const sort2_cmp_fn cmps[] = {sort2_cmp_simple_int};
    const int16_t no_null_equ[] = {0}, null_equ[] = {1};
    const int32_t ad_D[] = {'D'}, ad_L[] = {'L'}, ad_l[] = {'l'};
    struct Case {
        const char *member;
        uint32_t a, b;
        int32_t want;
        int32_t want_out; // -1: no out int
    };
    // Maps a member name to its comparator, each comparing row ra with row rb of the same batch on
    // key 0. out is forwarded only to members that take it, and an unknown name records a failure
    // and returns 99.
    auto call = [&](const std::string &m, uint32_t ra, uint32_t rb, int32_t *out) -> int32_t {
        if (m == "with_key")
            return bdta3_row_cmp_with_key(nullptr, b, ra, k, b, rb, k, 1, cmps, nullptr);
        if (m == "null_flag_ret")
            return bdta3_row_cmp_with_key_and_null_flag_ret(nullptr, b, ra, k, b, rb, k, 1, cmps,
                                                            out, nullptr);
        if (m == "null_is_equ")
            return bdta3_row_cmp_with_key_and_null_is_equ(nullptr, b, ra, k, b, rb, k, 1, cmps,
                                                          out);
        if (m == "adflag_D")
            return bdta3_row_cmp_with_key_and_adflag(nullptr, b, ra, k, b, rb, k, ad_D, 1, cmps);
        if (m == "adflag_L")
            return bdta3_row_cmp_with_key_and_adflag(nullptr, b, ra, k, b, rb, k, ad_L, 1, cmps);
        if (m == "adflag_l")
            return bdta3_row_cmp_with_key_and_adflag(nullptr, b, ra, k, b, rb, k, ad_l, 1, cmps);
        if (m == "nulls_D0")
            return bdta3_row_cmp_with_key_and_nulls_flag(nullptr, b, ra, k, b, rb, k, 1, "D", "\0",
                                                         cmps);
        if (m == "nulls_A1")
            return bdta3_row_cmp_with_key_and_nulls_flag(nullptr, b, ra, k, b, rb, k, 1, "A", "\1",
                                                         cmps);
        if (m == "ret_ex")
            return bdta3_row_cmp_with_key_and_null_flag_ret_ex(nullptr, b, ra, k, b, rb, k, 1, cmps,
                                                               out);
        if (m == "key_ex")
            return bdta3_row_cmp_with_key_ex(nullptr, b, ra, k, b, rb, k, 1, cmps);
        if (m == "hj")
            return bdta3_row_cmp_for_hj_key_null_equ(nullptr, b, ra, b, rb, cmps, no_null_equ, out,
                                                     nullptr);
        if (m == "hj_equ")
            return bdta3_row_cmp_with_key_for_hj_key_null_equ(nullptr, b, ra, k, b, rb, k, 1, cmps,
                                                              null_equ, out);
        if (m == "row_ret")
            return bdta3_row_cmp_with_null_flag_ret(nullptr, b, ra, b, rb, cmps, out, nullptr);
        if (m == "row")
            return bdta3_row_cmp(nullptr, b, ra, b, rb, cmps, nullptr);
        if (m == "extend_ret")
            return bdta3_row_cmp_with_null_flag_ret_extend_key(nullptr, 1, b, ra, b, rb, k, cmps,
                                                               nullptr, out);
        if (m == "extend")
            return bdta3_row_cmp_extend_key(nullptr, 1, b, ra, b, rb, k, cmps, nullptr);
        ADD_FAILURE() << m;
        return 99;
    };
    // Read from the table: most members put NULL before a value (0 vs 1 gives -1), and two NULLs
    // give 0 with out set to 1. null_is_equ treats NULL as equal to 5 and flags it. 'L' and 'l'
    // put NULL last, 'D' reverses the value order, and the _ex members sort an empty cell after
    // NULL and after a value.
    const Case cases[] = {
        {"with_key", 0, 1, -1, -1},
        {"with_key", 1, 0, 1, -1},
        {"with_key", 0, 4, 0, -1},
        {"with_key", 2, 1, -1, -1},
        {"null_flag_ret", 0, 4, 0, 1},
        {"null_flag_ret", 1, 1, 0, 0},
        {"null_flag_ret", 0, 1, -1, 0},
        {"null_is_equ", 0, 1, 0, 1},
        {"null_is_equ", 2, 1, -1, 0},
        {"adflag_L", 0, 1, 1, -1},
        {"adflag_l", 0, 1, 1, -1},
        {"adflag_l", 2, 1, 1, -1},
        {"adflag_D", 2, 1, 1, -1},
        {"adflag_D", 0, 1, -1, -1},
        {"nulls_D0", 0, 1, -1, -1},
        {"nulls_D0", 2, 1, 1, -1},
        {"nulls_A1", 0, 1, 1, -1},
        {"ret_ex", 3, 0, 1, 0},
        {"ret_ex", 0, 3, -1, 0},
        {"ret_ex", 3, 1, 1, 0},
        {"ret_ex", 3, 3, 0, 0},
        {"ret_ex", 0, 4, 0, 1},
        {"key_ex", 1, 3, -1, -1},
        {"hj", 0, 4, 0, 1},
        {"hj", 1, 1, 0, 0},
        {"hj_equ", 0, 4, 0, 0},
        {"row_ret", 0, 4, 0, 1},
        {"row", 2, 1, -1, -1},
        {"extend_ret", 4, 0, 0, 1},
        {"extend", 1, 2, 1, -1},
        {"with_key", 3, 1, -1, -1}, // an empty cell is missing for the NULL-first members
    };
    for (const Case &c : cases) {
        // out starts at 77, so a member that never writes it fails the out check.
        int32_t out = 77;
        int32_t r = call(c.member, c.a, c.b, c.want_out >= 0 ? &out : nullptr);
        EXPECT_EQ(r, c.want) << c.member << " " << c.a << " " << c.b;
        if (c.want_out >= 0) {
            EXPECT_EQ(out, c.want_out) << c.member << " " << c.a << " " << c.b;
        }
    }
}

TEST_F(SortGrpTest, TwoEmptyCellsLeaveTheDecisionToTheNextKey)
{
    Tracker t;
    Batch b(t, {NTYPE_VARCHAR, NTYPE_INT}, 2);
    b.empty(0, 0);
    b.empty(0, 1);
    // Key 0 ties as two empty cells, so the 9 against the 4 in key 1 decides: 1 one way, -1 the
    // other.
    b.put<int32_t>(1, 0, 9);
    b.put<int32_t>(1, 1, 4);
    const uint16_t k[] = {0, 1};
    const sort2_cmp_fn cmps[] = {sort2_cmp_simple_str, sort2_cmp_simple_int};
    int32_t out = 0;
    EXPECT_EQ(bdta3_row_cmp_with_key_and_null_flag_ret_ex(nullptr, b, 0, k, b, 1, k, 2, cmps, &out),
              1);
    EXPECT_EQ(bdta3_row_cmp_with_key_ex(nullptr, b, 1, k, b, 0, k, 2, cmps), -1);
    // The flag is read at the row the selector maps to.
    uint16_t sel[] = {1, 0};
    b.b->cols[1].row_sel = sel;
    b.empty(1, 0);
    EXPECT_EQ(bdta3_row_cmp_with_key_ex(nullptr, b, 1, k, b, 0, k, 2, cmps), 1);
    // sel is a local array, so the column must not keep pointing at it after the test.
    b.b->cols[1].row_sel = nullptr;
}

TEST_F(SortGrpTest, SortednessChecks)
{
    Tracker t;
    const sort2_cmp_fn cmps[] = {sort2_cmp_simple_int};
    const uint16_t k[] = {0};
    // plain is the result of the sortedness check. strict and out come from the _ex form, which
    // returns 0 and sets out to 1 when two adjacent rows compare equal, as {1,1,2} and {N,N} show.
    struct Case {
        std::vector<int> v;
        const char *order;
        int32_t plain, strict, out;
    };
    // "l" accepts {1,N} where "A" rejects it, so that order puts NULL last. Zero-row and one-row
    // batches count as sorted.
    const Case cases[] = {
        {{1, 1, 2}, "A", 1, 0, 1}, {{2, 1}, "A", 0, 0, 0}, {{2, 1}, "D", 1, 1, 0},
        {{N, 1, 2}, "A", 1, 1, 0}, {{1, N}, "A", 0, 0, 0}, {{1, N}, "l", 1, 1, 0},
        {{E, 1}, "A", 1, 1, 0},    {{}, "A", 1, 1, 0},     {{5}, "A", 1, 1, 0},
        {{N, N}, "A", 1, 0, 1},
    };
    for (const Case &c : cases) {
        Batch b(t, {NTYPE_INT}, uint32_t(c.v.size()));
        for (uint32_t r = 0; r < c.v.size(); r++)
            put(b, 0, r, c.v[r]);
        // out starts at 9, and every case expects 0 or 1, so the _ex form writes out even for an
        // empty batch.
        int32_t out = 9;
        EXPECT_EQ(
            bdta3_cmp_with_key_and_null_flag_ret_with_asc_flag(nullptr, b, k, 1, cmps, c.order),
            c.plain);
        EXPECT_EQ(bdta3_cmp_with_key_and_null_flag_ret_with_asc_flag_ex(nullptr, b, k, 1, cmps,
                                                                        c.order, &out),
                  c.strict);
        EXPECT_EQ(out, c.out);
    }
}

int32_t dop_int_cmp(sess_ctx *, const dop_data *a, const dop_data *b, uint16_t)
{
    // The result is -1, 0 or 1 from two comparisons, so no subtraction can overflow int32.
    return (a->i4.v > b->i4.v) - (a->i4.v < b->i4.v);
}

TEST_F(SortGrpTest, RowAgainstTypedValues)
{
    Tracker t;
    Batch b(t, {NTYPE_INT}, 2);
    b.put<int32_t>(0, 0, 5);
    b.null(0, 1);
    const uint16_t k[] = {0};
    const dop_cmp_fn cmps[] = {dop_int_cmp};
    // Row 0 holds 5 and row 1 is NULL. Each is compared with the value 3, or with a null pointer
    // in none.
    dop_data v{};
    v.i4.flag = 1;
    v.i4.v = 3;
    dop_data *vals[] = {&v};
    dop_data *none[] = {nullptr};
    struct Case {
        uint32_t row;
        dop_data **values;
        const char *orders;
        int32_t want;
    };
    // In each pair, "D" negates the "A" result, and a null orders pointer behaves like "A" for row
    // 0. A NULL row against a null pointer gives 0.
    const Case cases[] = {
        {0, vals, nullptr, -1}, {0, vals, "D", 1}, {1, vals, "A", 1}, {1, vals, "D", -1},
        {0, none, "A", -1},     {0, none, "D", 1}, {1, none, "A", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(bdta3_row_cmp_with_dop_data_arr_with_asc_flag(nullptr, t.mo(), b, c.row, k, 1,
                                                                c.values, cmps, c.orders),
                  c.want)
            << c.row << " " << (c.orders ? c.orders : "-");
}

TEST_F(SortGrpTest, RowEquality)
{
    Tracker t;
    Batch b(t, {NTYPE_INT, NTYPE_VARCHAR, NTYPE_DATETIME, NTYPE_DEC}, 4);
    for (uint32_t r = 0; r < 3; r++) {
        b.put<int32_t>(0, r, 1);
        b.str(1, r, "ab");
        b.put<wvtime>(2, r, sorttest::ts(2020, 1, 2, 3, 4, 5, 6, 60));
        // Every row gets the same decimal, so key 3 never decides equality.
        xdec x{};
        x.sign = 0x80;
        x.len = 1;
        x.value[0] = 0x80;
        b.put<xdec>(3, r, x);
    }
    b.str(1, 1, "ab", 2);                                           // implied blanks
    b.put<wvtime>(2, 2, sorttest::ts(2020, 1, 2, 3, 4, 5, 6, 120)); // other zone
    b.null(0, 3);
    b.empty(1, 3);
    const uint16_t k[] = {0, 1, 2, 3};
    EXPECT_EQ(bdta3_row_is_equ_with_key(nullptr, b, 0, b, 1, 4, k, k, 0), 1);
    global_dta_var.blank_pad_mode = 1;
    // With blank padding on, "ab" stored with length 2 no longer matches row 0's "ab". The mode is
    // reset afterwards because it is global state.
    EXPECT_EQ(bdta3_row_is_equ_with_key(nullptr, b, 0, b, 1, 4, k, k, 0), 0);
    global_dta_var.blank_pad_mode = 0;
    // Rows 0 and 2 differ only in zone, yet compare equal over the first three keys, which include
    // DATETIME.
    EXPECT_EQ(bdta3_row_is_equ_with_key(nullptr, b, 0, b, 2, 3, k, k, 0), 1); // DATETIME: no zone
    // A NULL row against itself on key 0 is equal only when the final null-equal argument is 1.
    EXPECT_EQ(bdta3_row_is_equ_with_key(nullptr, b, 3, b, 3, 1, k, k, 1), 1);
    EXPECT_EQ(bdta3_row_is_equ_with_key(nullptr, b, 3, b, 3, 1, k, k, 0), 0);
    // A NULL and an empty cell are not equal, even with null-equal.
    b.null(1, 2);
    const uint16_t k1[] = {1};
    EXPECT_EQ(bdta3_row_is_equ_with_key(nullptr, b, 2, b, 3, 1, k1, k1, 1), 0);
    // With zero keys, any two rows count as equal.
    EXPECT_EQ(bdta3_row_is_equ_with_key(nullptr, b, 0, b, 1, 0, k, k, 0), 1);

    // For INT, the type lookup returns the column's own values array. The codes that follow are
    // only checked for a null or non-null result.
    EXPECT_EQ(bdta3_get_data_arr_by_type(&b.b->cols[0], NTYPE_INT), b.b->cols[0].data->values);
    for (uint16_t code : {4, 30, 51, 54})
        EXPECT_EQ(bdta3_get_data_arr_by_type(&b.b->cols[0], code), nullptr) << code;
    EXPECT_NE(bdta3_get_data_arr_by_type(&b.b->cols[0], 53), nullptr);
}

} // namespace
} // namespace sort_grp_test
