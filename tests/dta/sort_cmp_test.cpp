// Comparators of batch cells, their tables and lookups, the row comparator,
// the searches, the heap sorts over arrays and the sort budget.
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <limits>
#include <random>
#include <thread>

#include "sort_support.h"
#include "wv_child_log.h"

namespace sort_cmp_test
{
namespace
{

using sorttest::Batch;
using sorttest::Budget;
using sorttest::Session;
using sorttest::Tracker;
using wvtest::SortHost;

class SortCmpTest : public wvtest::DtaHostTest
{
};

// Builds a text cell that points at the caller's string without copying it, so the string must
// outlive the cell; the length comes from strlen, and the trailing-blank count is stored
// separately in n_blank.
colstr cstr(const char *s, uint32_t blanks = 0)
{
    colstr c{};
    c.len = uint32_t(strlen(s));
    c.n_blank = blanks;
    c.data = const_cast<char *>(s);
    return c;
}

// The table fixes the order of special values: NaN equals NaN and sorts above every number
// including infinity, and -0.0 equals 0.0.
TEST_F(SortCmpTest, NumbersByValue)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double a, b;
        int32_t want;
    };
    const Case cases[] = {{nan, nan, 0},  {nan, 1e308, 1}, {1e308, nan, -1}, {nan, inf, 1},
                          {-0.0, 0.0, 0}, {-1, 1, -1},     {2, 1, 1},        {-inf, -1e30, -1}};
    // Each case also runs through the float comparator after narrowing. 1e308 becomes float
    // infinity, so {nan, 1e308} still gives 1. -1e30 fits in a float, so {-inf, -1e30} still gives
    // -1.
    for (const Case &c : cases) {
        EXPECT_EQ(sort2_cmp_simple_double(nullptr, &c.a, &c.b, 0), c.want) << c.a << " " << c.b;
        EXPECT_EQ(sort_cmp_double_simple(nullptr, &c.a, &c.b, 0), c.want);
        float fa = float(c.a), fb = float(c.b);
        EXPECT_EQ(sort2_cmp_simple_float(nullptr, &fa, &fb, 0), c.want);
    }
    int32_t i1 = -5, i2 = 3;
    EXPECT_EQ(sort2_cmp_simple_int(nullptr, &i1, &i2, 0), -1);
    EXPECT_EQ(sort_cmp_int_simple(nullptr, &i2, &i1, 0), 1);
    EXPECT_EQ(sort2_cmp_simple_ulint(nullptr, &i1, &i2, 0), 1); // 0xFFFFFFFB unsigned
    // These extremes are chosen so that subtracting them would overflow; the comparator must still
    // answer -1 for them, and 0 for equal values.
    int64_t l1 = INT64_MIN, l2 = INT64_MAX;
    EXPECT_EQ(sort2_cmp_simple_int64(nullptr, &l1, &l2, 0), -1);
    EXPECT_EQ(sort2_cmp_simple_int64(nullptr, &l2, &l2, 0), 0);
}

// Cell a carries one trailing blank. The plain form ignores n_blank, so a equals b. The with_blank
// form counts it, so a is greater. The equality functions answer 1 for equal and 0 for different,
// which is why the plain and blank equality results are the reverse of what the compares suggest.
TEST_F(SortCmpTest, StringsAndTheirBlanks)
{
    colstr a = cstr("ab", 1), b = cstr("ab", 0), c = cstr("ac");
    EXPECT_EQ(sort2_cmp_simple_str(nullptr, &a, &b, 0), 0);
    EXPECT_EQ(sort2_cmp_simple_str_with_blank(nullptr, &a, &b, 0), 1);
    EXPECT_EQ(sort2_cmp_simple_str_with_blank(nullptr, &b, &a, 0), -1);
    EXPECT_EQ(sort2_cmp_simple_str(nullptr, &a, &c, 0), -1);
    EXPECT_EQ(sort2_equ_str_cmp(nullptr, &a, &b, 0), 1);
    EXPECT_EQ(sort2_equ_str_cmp_with_blank(nullptr, &a, &b, 0), 0);
    colstr up = cstr("AB");
    // NOCASE makes "AB" equal "ab". BYTES compares the raw byte values, so the same pair differs.
    EXPECT_EQ(sort2_cmp_simple_str(nullptr, &up, &b, SORT2_FLAG_NOCASE), 0);
    EXPECT_NE(sort2_cmp_simple_str(nullptr, &up, &b, SORT2_FLAG_BYTES), 0);
    colstr x = cstr("ab"), y = cstr("abc");
    // For binary cells, a shorter value that is a prefix of the other sorts first.
    EXPECT_EQ(sort2_cmp_binary(nullptr, &x, &y, 0), -1);
    EXPECT_EQ(sort2_equ_binary_cmp(nullptr, &x, &x, 0), 1);
}

TEST_F(SortCmpTest, DateTimeEqualityByteRanges)
{
    wvtime a = sorttest::ts(2020, 5, 6, 7, 8, 9, 0x12345678, 60);
    // Each row names one byte of the wvtime and the answer of each equality function once that
    // byte differs. A 0 marks a byte the function reads; a 1 means the function still reports
    // equal.
    struct Case {
        size_t byte; // the one byte changed in b
        int32_t date, time, datetime, datetime_tz, time_tz;
    };
    const Case cases[] = {
        {0, 0, 1, 0, 0, 1},  // year
        {3, 0, 1, 0, 0, 1},  // day
        {4, 1, 0, 0, 0, 0},  // hour
        {9, 1, 0, 0, 0, 0},  // fraction bits 16-23
        {10, 1, 1, 1, 0, 0}, // zone
        {12, 1, 0, 0, 0, 1}, // fraction bits 24-31
    };
    for (const Case &c : cases) {
        wvtime b = a;
        // XOR with 1 flips only the lowest bit, so b differs from a in exactly the one byte the
        // case names.
        reinterpret_cast<uint8_t *>(&b)[c.byte] ^= 1;
        EXPECT_EQ(sort2_equ_date_cmp(nullptr, &a, &b, 0), c.date) << c.byte;
        EXPECT_EQ(sort2_equ_time_cmp(nullptr, &a, &b, 0), c.time) << c.byte;
        EXPECT_EQ(sort2_equ_datetime_cmp(nullptr, &a, &b, 0), c.datetime) << c.byte;
        EXPECT_EQ(sort2_equ_datetime_tz_cmp(nullptr, &a, &b, 0), c.datetime_tz) << c.byte;
        EXPECT_EQ(sort2_equ_time_tz_cmp(nullptr, &a, &b, 0), c.time_tz) << c.byte;
    }
    // Ordering: the zone is ignored by the plain form, counted by the tz form.
    wvtime east = sorttest::ts(2020, 1, 1, 10, 0, 0, 0, 120);
    wvtime west = sorttest::ts(2020, 1, 1, 9, 0, 0, 0, 0);
    // East reads 10:00 and west 9:00 on the wall clock, so the plain form puts east after west.
    // The tz form applies each value's zone, and that puts east before west.
    EXPECT_EQ(sort2_cmp_simple_datetime(nullptr, &east, &west, 0), 1);
    EXPECT_EQ(sort2_cmp_simple_datetime_tz(nullptr, &east, &west, 0), -1);
}

TEST_F(SortCmpTest, TablesAndLookups)
{
    // Slots 4 and 29 of the compare table are empty. Slot 13 has a compare but no equality
    // function.
    const uint16_t empty_cmp[] = {4, 29};
    for (uint16_t c : empty_cmp)
        EXPECT_EQ(sort2_cmp_fun_cluster[c], nullptr);
    EXPECT_EQ(sort2_equ_cmp_fun_cluster[13], nullptr);
    EXPECT_NE(sort2_cmp_fun_cluster[13], nullptr);
    EXPECT_EQ(sort2_simple_fun_search(40), nullptr);
    // The search uses only the low 16 bits of its argument, so 0x10007 finds code 7, the int
    // compare. Code 40 finds nothing.
    EXPECT_EQ(sort2_simple_fun_search(0x10007), sort2_cmp_simple_int); // low 16 bits
    // From code 3 up, both equality tables hold the same functions.
    for (uint16_t c = 3; c < SORT2_CMP_TABLE_LEN; c++)
        EXPECT_EQ(sort2_equ_cmp_fun_cluster[c], sort2_equ_cmp_fun_cluster_2[c]) << c;

    struct Case {
        int32_t mode1, mode2;
        uint16_t code;
        sort2_cmp_fn search, search_ex, search_2;
        sort2_equ_fn equ, equ_ex, equ_2;
    };
    auto *plain = sort2_cmp_simple_str, *blank = sort2_cmp_simple_str_with_blank;
    auto *eplain = sort2_equ_str_cmp, *eblank = sort2_equ_str_cmp_with_blank;
    // Only code 2 follows the blank-pad modes. The plain search takes the blank form when either
    // mode is 1. The _ex search takes it only when the first mode is 1. The _2 search always takes
    // it. Codes 0 and 1 stay on the plain form even with both modes set. Blob and int codes ignore
    // the modes.
    const Case cases[] = {
        {0, 0, 2, plain, plain, blank, eplain, eplain, eblank},
        {0, 1, 2, blank, plain, blank, eblank, eplain, eblank},
        {1, 0, 2, blank, blank, blank, eblank, eblank, eblank},
        {1, 1, 0, plain, plain, blank, eplain, eplain, eblank},
        {1, 0, 1, plain, plain, blank, eplain, eplain, eblank},
        {0, 0, 12, sort2_cmp_blob, sort2_cmp_blob, sort2_cmp_blob, sort2_equ_blob_cmp,
         sort2_equ_blob_cmp, sort2_equ_blob_cmp},
        {1, 1, 7, sort2_cmp_simple_int, sort2_cmp_simple_int, sort2_cmp_simple_int,
         sort2_equ_normal_cmp, sort2_equ_normal_cmp, sort2_equ_normal_cmp},
    };
    for (const Case &c : cases) {
        // The lookups read these globals when they are called, so each case sets both modes before
        // searching.
        global_dta_var.blank_pad_mode = c.mode1;
        global_dta_var.blank_pad_mode2 = c.mode2;
        SCOPED_TRACE(testing::Message() << c.mode1 << c.mode2 << " code " << c.code);
        EXPECT_EQ(sort2_simple_fun_search(c.code), c.search);
        EXPECT_EQ(sort2_simple_fun_search_ex(c.code), c.search_ex);
        EXPECT_EQ(sort2_simple_fun_search_2(c.code), c.search_2);
        EXPECT_EQ(sort2_equ_fun_search(c.code), c.equ);
        EXPECT_EQ(sort2_equ_fun_search_ex(c.code), c.equ_ex);
        EXPECT_EQ(sort2_equ_fun_search_2(c.code), c.equ_2);
    }
}

TEST_F(SortCmpTest, LobComparesThroughTheHost)
{
    // SortHost::install sets the host's hook slots. Until a host is attached to the session, a
    // blob compare orders by the locator bytes and never calls the hook.
    Session s;
    SortHost host;
    SortHost::install();
    colstr a = cstr("loc-a"), b = cstr("loc-b");

    // No session record: locator order, the host is not asked.
    EXPECT_EQ(sort2_cmp_blob(s.get(), &a, &b, 0), -1);
    EXPECT_EQ(SortHost::lob().calls, 0);

    host.attach(s.get());
    struct Case {
        bool text;
        uint16_t flags;
        int lob_calls, json_calls, kind;
    };
    // A blob with no flags goes to the LOB hook with kind 0, and a clob goes there with kind 1. A
    // blob with flag 0x400 goes to the JSON hook instead, leaving the LOB kind at -1. A clob with
    // 0x400 still uses the LOB hook.
    const Case cases[] = {
        {false, 0, 1, 0, 0}, {true, 0, 1, 0, 1}, {false, 0x400, 0, 1, -1}, {true, 0x400, 1, 0, 1}};
    for (const Case &c : cases) {
        // A fresh host is attached for each case, and the call counts are expected to start again
        // from zero.
        SortHost host2;
        host2.attach(s.get());
        int32_t r = c.text ? sort2_cmp_clob(s.get(), &b, &a, c.flags)
                           : sort2_cmp_blob(s.get(), &b, &a, c.flags);
        EXPECT_EQ(r, 1) << "the host's 7 is read by its sign";
        EXPECT_EQ(SortHost::lob().calls, c.lob_calls);
        EXPECT_EQ(SortHost::json().calls, c.json_calls);
        EXPECT_EQ(SortHost::lob().last_kind, c.kind);
        if (c.lob_calls == 1) {
            EXPECT_EQ(SortHost::lob().last_ctx_word, host2.sess.lob_ctx);
            EXPECT_EQ(SortHost::lob().last_mode, 0x18FFFFFFFFull);
        }
    }

    // A failing host: the code is pushed and the compare never reads equal.
    SortHost failing;
    failing.attach(s.get());
    // With fail_code set, the hook's error is pushed into the session under the name of the
    // compare that called it. The blob compare returns SORT2_CMP_FAILED even for identical cells.
    // The clob equality goes through the clob compare, logs under that name, and reports not
    // equal.
    SortHost::lob().fail_code = -7001;
    EXPECT_EQ(sort2_cmp_blob(s.get(), &a, &a, 0), SORT2_CMP_FAILED);
    EXPECT_TRUE(s.has(-7001, "sort2_cmp_blob"));
    EXPECT_EQ(sort2_equ_clob_cmp(s.get(), &a, &a, 0), 0);
    EXPECT_TRUE(s.has(-7001, "sort2_cmp_clob"));

    // Empty slots: -543 and locator order, so different LOBs stay apart.
    s.clear();
    // With both hook slots cleared, each compare pushes -543 and falls back to locator order.
    // Identical locators still test equal.
    global_dta_hook.lob_cmp = nullptr;
    global_dta_hook.json_cmp = nullptr;
    EXPECT_EQ(sort2_cmp_blob(s.get(), &a, &b, 0x400), -1);
    EXPECT_EQ(sort2_cmp_clob(s.get(), &b, &a, 0), 1);
    EXPECT_EQ(sort2_equ_blob_cmp(s.get(), &a, &a, 0), 1);
    EXPECT_TRUE(s.has(-543, "sort2_cmp_blob"));
    EXPECT_TRUE(s.has(-543, "sort2_cmp_clob"));

    // The batch module's row-equality table is filled with these.
    EXPECT_NE(bdta3_lob_cmp_arr[BDTA3_LOB_CMP_CLOB], nullptr);
    EXPECT_NE(bdta3_lob_cmp_arr[BDTA3_LOB_CMP_BLOB], nullptr);
}

// Two INT key columns over 8 rows. The row helper writes each cell as NULL, as empty or as a
// value, using the two sentinels named in its comment.
TEST_F(SortCmpTest, RowCompareNullEmptyAndOrder)
{
    Tracker t;
    Batch b(t, {NTYPE_INT, NTYPE_INT}, 8);
    auto row = [&](uint32_t r, int ka, int kb) { // 0x7fff: NULL, -0x7fff: empty
        if (ka == 0x7fff)
            b.null(0, r);
        else if (ka == -0x7fff)
            b.empty(0, r);
        else
            b.put<int32_t>(0, r, ka);
        if (kb == 0x7fff)
            b.null(1, r);
        else if (kb == -0x7fff)
            b.empty(1, r);
        else
            b.put<int32_t>(1, r, kb);
    };
    // N and E are the sentinels the row helper tests for.
    const int N = 0x7fff, E = -0x7fff;
    row(0, N, 5);
    row(1, 1, 5);
    row(2, 1, N);
    row(3, 1, 7);
    row(4, E, 5);
    row(5, E, 9);
    row(6, E, E);
    row(7, E, 1);
    const uint16_t cols[] = {0, 1};
    const sort2_cmp_fn cmps[] = {sort2_cmp_simple_int, sort2_cmp_simple_int};
    // Key 0 is ascending and key 1 is descending. NULL follows the order, so it sorts first
    // ascending and last descending.
    const int16_t orders[] = {'A', 'D'};
    struct Case {
        uint32_t a, b;
        int32_t row_cmp, col_cmp;
    };
    const Case cases[] = {
        {0, 1, -1, -1},               // NULL leads the ascending key
        {2, 1, 1, 1},                 // NULL trails the descending key
        {3, 1, -1, -1},               // 7 before 5 descending
        {4, 1, 1, -1},                // empty after every value, not reversed; col_cmp: missing
        {1, 4, -1, 1},  {4, 5, 1, 1}, // both empty: the next key decides (5 after 9 descending)
        {6, 7, 1, 1},                 // empty last; missing first, reversed by the descending key
        {6, 6, 0, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(sort2_row_cmp(nullptr, b, c.a, b, c.b, cols, cmps, orders, 2), c.row_cmp)
            << c.a << " " << c.b;
        EXPECT_EQ(sort2_col_cmp(nullptr, b, c.a, b, c.b, cols, cmps, orders, 2), c.col_cmp)
            << c.a << " " << c.b;
    }
    // With zero keys, any two rows compare equal.
    EXPECT_EQ(sort2_row_cmp(nullptr, b, 0, b, 3, cols, cmps, orders, 0), 0);

    // The empty flag is read at the row the selector maps to.
    uint16_t sel[] = {4, 1, 0, 0, 0, 0, 0, 0};
    // The selector maps row 0 to row 4, whose first key is empty, and row 1 to itself (value 1).
    // With one key, row 0 therefore sorts after row 1, and the reverse call gives -1.
    b.b->cols[0].row_sel = sel;
    EXPECT_EQ(sort2_row_cmp(nullptr, b, 0, b, 1, cols, cmps, orders, 1), 1);
    EXPECT_EQ(sort2_row_cmp(nullptr, b, 1, b, 0, cols, cmps, orders, 1), -1);
    // This restores direct row access before sel leaves scope.
    b.b->cols[0].row_sel = nullptr;
}

TEST_F(SortCmpTest, BinarySearchesMatchLowerBound)
{
    // memcpy reads the ints at any alignment. The lambda returns a plain -1/0/1 three-way result.
    auto cmp = [](sess_ctx *, const void *item, const void *key, uint16_t) -> int32_t {
        int32_t x, k;
        memcpy(&x, item, 4);
        memcpy(&k, key, 4);
        return (x > k) - (x < k);
    };
    // The 8-byte pad puts the value at offset 8. The search_desc tells the array search the
    // element stride and that offset.
    struct Item {
        int64_t pad;
        int32_t v;
    };
    std::mt19937 rng(7);
    // Sizes include 0 and 1. The values are even and deduplicated, from 0 to 98, so the probes
    // from -1 to 101 cover misses below, between and above the values as well as every hit.
    for (int n : {0, 1, 2, 3, 10, 101}) {
        std::vector<int32_t> v(static_cast<size_t>(n));
        for (auto &x : v)
            x = int32_t(rng() % 50) * 2; // even keys; odd probes miss
        std::sort(v.begin(), v.end());
        v.erase(std::unique(v.begin(), v.end()), v.end());
        std::vector<Item> items;
        std::vector<void *> ptrs;
        for (int32_t x : v)
            items.push_back({0, x});
        for (auto &it : items)
            ptrs.push_back(&it.v);
        search_desc d{cmp, int32_t(sizeof(Item)), uint16_t(offsetof(Item, v))};
        for (int32_t key = -1; key <= 101; key++) {
            int32_t f1 = -1, f2 = -1;
            int64_t p1 = search_binary_generic_pnt_arr(nullptr, ptrs.data(), &key,
                                                       int64_t(ptrs.size()), &f1, cmp);
            int64_t p2 =
                search_binary_generic(nullptr, items.data(), &key, int64_t(items.size()), &f2, &d);
            // Both searches must return the lower_bound position, and their found flag must be 1
            // only on an exact match.
            int64_t want = std::lower_bound(v.begin(), v.end(), key) - v.begin();
            bool hit = size_t(want) < v.size() && v[size_t(want)] == key;
            EXPECT_EQ(p1, want) << n << " " << key;
            EXPECT_EQ(p2, want);
            EXPECT_EQ(f1, hit ? 1 : 0);
            EXPECT_EQ(f2, hit ? 1 : 0);
        }
    }
    // A compare that answers beyond -1/0/1 is read by its sign and ends.
    auto wide = [](sess_ctx *, const void *item, const void *key, uint16_t) -> int32_t {
        return (*static_cast<const int32_t *>(item) - *static_cast<const int32_t *>(key)) * 9;
    };
    int32_t vals[] = {10, 20, 30};
    void *pv[] = {&vals[0], &vals[1], &vals[2]};
    int32_t key = 25, found = 7;
    // Key 25: 20 - 25 gives -45, so the search goes right; 30 - 25 gives 45, so it stops at
    // position 2 with found set to 0. The 7 preset in found shows the flag is overwritten on a
    // miss.
    EXPECT_EQ(search_binary_generic_pnt_arr(nullptr, pv, &key, 3, &found, wide), 2);
    EXPECT_EQ(found, 0);
}

TEST_F(SortCmpTest, HeapSortsMatchStdSort)
{
    std::mt19937 rng(11);
    for (uint32_t n : {0u, 1u, 2u, 3u, 17u, 1000u}) {
        std::vector<uint32_t> keys(n);
        for (auto &k : keys)
            k = rng() % 2 ? rng() : rng() % 8; // duplicates and large values
        std::vector<int32_t> p1(n), p2(n);
        for (uint32_t i = 0; i < n; i++) {
            // Each payload is a function of its key, so a payload can be checked against the key
            // beside it even when equal keys swap places.
            p1[i] = int32_t(keys[i] ^ 0x5a5a);
            p2[i] = int32_t(keys[i] + 3);
        }
        std::vector<uint32_t> want = keys;
        std::sort(want.begin(), want.end());

        auto k2 = keys;
        auto q1 = p1;
        // The _ex2 form sorts the keys ascending and carries one payload array along; _ex3 carries
        // two.
        sort2_heap_ulint_ex2(n, k2.data(), q1.data());
        EXPECT_EQ(k2, want);
        for (uint32_t i = 0; i < n; i++)
            EXPECT_EQ(q1[i], int32_t(k2[i] ^ 0x5a5a));

        auto k3 = keys;
        auto r1 = p1, r2 = p2;
        sort2_heap_ulint_ex3(n, k3.data(), r1.data(), r2.data());
        EXPECT_EQ(k3, want);
        for (uint32_t i = 0; i < n; i++)
            EXPECT_TRUE(r1[i] == int32_t(k3[i] ^ 0x5a5a) && r2[i] == int32_t(k3[i] + 3));

        std::vector<sort2_pair> pairs(n);
        for (uint32_t i = 0; i < n; i++)
            pairs[i] = {keys[i] + 1, keys[i]};
        sort2_heap_ulint(n, pairs.data());
        for (uint32_t i = 0; i < n; i++)
            EXPECT_TRUE(pairs[i].key == want[i] && pairs[i].payload == want[i] + 1);

        std::vector<int64_t> v(n);
        for (auto &x : v)
            x = int64_t(rng()) - int64_t(rng()) * 4096;
        auto wv = v;
        std::sort(wv.begin(), wv.end(), std::greater<int64_t>());
        // The int64 heap sort orders descending, which is why the reference uses std::greater.
        sort2_heap_lint64(n, v.data());
        EXPECT_EQ(v, wv);
    }
    int64_t values[] = {3, -1, 7, 7, 0};
    sort2_heap_lint64(5, values);
    EXPECT_EQ(std::vector<int64_t>(values, values + 5), (std::vector<int64_t>{7, 7, 3, 0, -1}));
    // 0xFFFFFFFF sorting last shows the keys are compared as unsigned, and the payloads follow
    // their keys.
    uint32_t keys[] = {2, 0xFFFFFFFF, 1};
    int32_t pay[] = {20, 99, 10};
    sort2_heap_ulint_ex2(3, keys, pay);
    EXPECT_EQ(std::vector<uint32_t>(keys, keys + 3), (std::vector<uint32_t>{1, 2, 0xFFFFFFFF}));
    EXPECT_EQ(std::vector<int32_t>(pay, pay + 3), (std::vector<int32_t>{10, 20, 99}));
    int64_t heap[] = {5, 4, 3, 2, 1};
    // Only the root is checked: the smallest element must sit at heap[0].
    sort2_build_heap(5, heap);
    EXPECT_EQ(*std::min_element(heap, heap + 5), heap[0]);
}

TEST_F(SortCmpTest, BudgetGrantsBelowTheLimit)
{
    {
        // The Budget sets a limit of 100 for this scope. A grant succeeds only while use plus
        // request stays below the limit: 60 passes, 60 + 40 = 100 is refused, and 60 + 39 = 99
        // passes.
        Budget b(100);
        EXPECT_EQ(sort_alloc_global_sort_buf(60), 1);
        EXPECT_EQ(sort_alloc_global_sort_buf(40), 0); // 100 is not below 100
        EXPECT_EQ(sort_alloc_global_sort_buf(39), 1);
        // The free size reports the 100 - 99 = 1 left.
        EXPECT_EQ(sort_get_global_sort_buf_free_size(), 1.0);
        int32_t lim = 0, used = 0;
        sort_get_global_sort_buf_used_info(&lim, &used);
        EXPECT_EQ(lim, 100);
        EXPECT_EQ(used, 99);
        // A limit of 50 under a use of 99 refuses even a zero request.
        sort_update_global_sort_buf(50); // below the use: refuses until returned
        EXPECT_EQ(sort_alloc_global_sort_buf(0), 0);
        // Freeing 200 against a use of 99 leaves the use at 0, not below it.
        sort_free_global_sort_buf(200);
        EXPECT_EQ(global_sort_info.used, 0.0);
        EXPECT_EQ(sort_alloc_global_sort_buf(0), 1);
        sort_free_global_sort_buf(0);
    }
    // Before the set-up every request is refused.
    EXPECT_EQ(sort_alloc_global_sort_buf(0), 0);
}

TEST_F(SortCmpTest, BudgetIsSharedByThreads)
{
    // Four threads grant, free and read the shared counters concurrently. The limit is far above 4
    // × 3, so every grant is matched by a free.
    Budget b(1000000);
    std::vector<std::thread> th;
    for (int i = 0; i < 4; i++)
        th.emplace_back([] {
            for (int k = 0; k < 2000; k++) {
                if (sort_alloc_global_sort_buf(3) == 1)
                    sort_free_global_sort_buf(3);
                int32_t lim, used;
                sort_get_global_sort_buf_used_info(&lim, &used);
            }
        });
    for (auto &x : th)
        x.join();
}

TEST(SortBudgetDeathTest, LockFailureHalts)
{
    wvtest::ChildLog log;
    // The body runs in a child process. The overwritten mutex makes each lock fail, and the grant
    // must log the error code and end the child with SIGFPE. ChildLog carries the child's log back
    // so the parent can check the code.
    EXPECT_EXIT(
        {
            log.enable();
            sort_init_global_sort_buf(10);
            // A mutex of an unknown kind: every lock fails with EINVAL.
            memset(&global_sort_info.mutex.mutex, 0x7f, sizeof(pthread_mutex_t));
            sort_alloc_global_sort_buf(1);
        },
        ::testing::KilledBySignal(SIGFPE), "");
    EXPECT_NE(log.text().find("os_mutex_enter failure, code = 22"), std::string::npos)
        << log.text();
}

} // namespace
} // namespace sort_cmp_test
