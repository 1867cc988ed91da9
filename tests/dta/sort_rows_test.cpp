// A plain sort's last numeric key, settled from the caller's rows: left as
// they stand, reversed, or sorted by the bucket sort straight from them.
// Every result is held against a stable reference sort and against the
// result the items' way gives (the same rows sorted on the key and then on a
// constant key, whose first level never takes the rows' way).
#include <pthread.h>

#include <algorithm>
#include <limits>
#include <random>

#include "npar/dl_para.h"
#include "sort_support.h"

namespace sort_rows_test
{
namespace
{

using sorttest::Batch;
using sorttest::Budget;
using sorttest::Params;
using sorttest::Session;
using sorttest::sort_list;
using sorttest::Sorted;
using sorttest::SortTest;
using sorttest::Tracker;
using sorttest::ts;

class SortRowsTest : public SortTest
{
};

// Every type's cell for a rank, strictly rising with it, so that the ranks'
// stable order is the keys' stable order.
void put_rank(Batch &b, uint16_t col, uint32_t r, uint16_t type, int64_t rank)
{
    switch (type) {
    case NTYPE_TINYINT:
    case NTYPE_SMALLINT:
    case NTYPE_INT:
        b.put<int32_t>(col, r, int32_t(rank));
        break;
    case NTYPE_BIGINT:
        b.put<int64_t>(col, r, rank * (int64_t(1) << 36) + 5);
        break;
    case NTYPE_REAL:
        b.put<float>(col, r, float(rank) / 4);
        break;
    case NTYPE_DOUBLE:
        b.put<double>(col, r, double(rank) / 8);
        break;
    default: { // TIMESTAMP: the rank counted in seconds from 1900
        uint64_t u = uint64_t(rank + 1000000);
        const uint8_t s = uint8_t(u % 60), mi = uint8_t(u / 60 % 60), h = uint8_t(u / 3600 % 24);
        u /= 86400;
        const uint8_t d = uint8_t(1 + u % 28), mo = uint8_t(1 + u / 28 % 12);
        b.put<wvtime>(col, r, ts(int16_t(1900 + u / 336), mo, d, h, mi, s, 0));
        break;
    }
    }
}

// The ranks of a row list, position by position.
struct Shape {
    const char *name;
    int64_t (*rank)(uint32_t i, uint32_t n, std::mt19937 &rng);
};

const Shape kShapes[] = {
    {"ascending", [](uint32_t i, uint32_t, std::mt19937 &) { return int64_t(i); }},
    {"ascending with ties", [](uint32_t i, uint32_t, std::mt19937 &) { return int64_t(i / 3); }},
    {"all equal", [](uint32_t, uint32_t, std::mt19937 &) { return int64_t(7); }},
    {"strictly descending",
     [](uint32_t i, uint32_t n, std::mt19937 &) { return int64_t(n) - int64_t(i); }},
    {"descending with equal runs",
     [](uint32_t i, uint32_t n, std::mt19937 &) { return (int64_t(n) - int64_t(i)) / 4; }},
    {"one out of place at the start",
     [](uint32_t i, uint32_t n, std::mt19937 &) { return i == 0 ? int64_t(n) + 5 : int64_t(i); }},
    {"one out of place in the middle",
     [](uint32_t i, uint32_t n, std::mt19937 &) { return i == n / 2 ? int64_t(-1) : int64_t(i); }},
    {"one out of place at the end",
     [](uint32_t i, uint32_t n, std::mt19937 &) { return i + 1 == n ? int64_t(-1) : int64_t(i); }},
    {"descending but the last",
     [](uint32_t i, uint32_t n, std::mt19937 &) {
         return i + 1 == n ? int64_t(n) : int64_t(n) - int64_t(i);
     }},
    {"almost sorted",
     [](uint32_t i, uint32_t, std::mt19937 &rng) {
         return int64_t(i) + (rng() % 16 == 0 ? int64_t(rng() % 5) - 2 : 0);
     }},
    {"95% one value",
     [](uint32_t, uint32_t, std::mt19937 &rng) {
         return rng() % 20 == 0 ? int64_t(rng() % 200) - 100 : int64_t(42);
     }},
    {"random",
     [](uint32_t, uint32_t, std::mt19937 &rng) { return int64_t(rng() % 100000) - 50000; }},
};

// The row lists' lengths: around the look's blocks of 64 rows.
const uint32_t kLengths[] = {2, 3, 63, 64, 65, 129, 700};

const uint16_t kTypes[] = {NTYPE_TINYINT, NTYPE_SMALLINT, NTYPE_INT,     NTYPE_BIGINT,
                           NTYPE_REAL,    NTYPE_DOUBLE,   NTYPE_DATETIME};

// Stable reference: NULL rows lead (or trail) in reverse list order, as the
// NULL split leaves them; the values by rank, equal ranks in list order.
std::vector<uint32_t> reference(const std::vector<uint32_t> &list,
                                const std::vector<int64_t> &rank_of, const std::vector<bool> &null,
                                char order, bool null_last)
{
    std::vector<uint32_t> nulls, values;
    for (uint32_t r : list)
        (null[r] ? nulls : values).push_back(r);
    std::reverse(nulls.begin(), nulls.end());
    std::stable_sort(values.begin(), values.end(), [&](uint32_t a, uint32_t c) {
        return order == 'A' ? rank_of[a] < rank_of[c] : rank_of[a] > rank_of[c];
    });
    std::vector<uint32_t> out = null_last ? values : nulls;
    const auto &rest = null_last ? nulls : values;
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

// One sort of a row list on one key, or on the key and a constant key.
Sorted sort_on(Session &s, Tracker &tr, Batch &b, std::vector<uint32_t> rows, uint16_t keys,
               char order, bool null_last)
{
    const char orders[] = {order, 'A', 0};
    const char nl[] = {char(null_last ? 1 : 0), 0};
    return sort_list(s, tr, b, std::move(rows),
                     keys == 1 ? std::vector<uint16_t>{0} : std::vector<uint16_t>{0, 1}, orders,
                     null_last ? nl : nullptr);
}

TEST_F(SortRowsTest, ShapesTypesAndNullsMatchTheStableReference)
{
    Budget budget(64);
    for (uint16_t type : kTypes)
        for (const Shape &sh : kShapes)
            for (uint32_t n : kLengths) {
                std::mt19937 rng(n * 131 + type);
                // Position p of the list names row perm[p]; a selector, when
                // set, sends row r to cell sel[r].
                std::vector<uint32_t> perm(n);
                for (uint32_t i = 0; i < n; i++)
                    perm[i] = i;
                std::shuffle(perm.begin(), perm.end(), rng);
                std::vector<int64_t> rank_at(n);
                for (uint32_t i = 0; i < n; i++)
                    rank_at[i] = sh.rank(i, n, rng);
                // NULL rows: none (n), or one at a list position that matters.
                std::vector<uint32_t> null_pos = {n, 0, n / 2, n - 1};
                for (uint32_t p : {63u, 64u})
                    if (p < n)
                        null_pos.push_back(p);
                for (uint32_t np : null_pos) {
                    for (bool with_sel : {false, true}) {
                        Tracker tr;
                        Batch b(tr, {type, NTYPE_INT}, n);
                        std::vector<uint16_t> sel(n);
                        for (uint32_t r = 0; r < n; r++)
                            sel[r] = uint16_t(n - 1 - r);
                        std::vector<int64_t> rank_of(n);
                        std::vector<bool> null(n, false);
                        for (uint32_t i = 0; i < n; i++) {
                            const uint32_t r = perm[i];
                            const uint32_t cell = with_sel ? sel[r] : r;
                            rank_of[r] = rank_at[i];
                            put_rank(b, 0, cell, type, rank_at[i]);
                            b.put<int32_t>(1, cell, 0);
                            if (i == np) {
                                b.null(0, cell);
                                null[r] = true;
                            }
                        }
                        if (with_sel)
                            for (uint16_t c = 0; c < 2; c++)
                                b.b->cols[c].row_sel = sel.data();
                        for (char order : {'A', 'D'})
                            for (bool null_last : {false, true})
                                for (int32_t flag : {0, 4}) {
                                    SCOPED_TRACE(testing::Message()
                                                 << sh.name << ", type " << type << ", n " << n
                                                 << ", NULL at " << np << ", selector " << with_sel
                                                 << ", order " << order << ", NULL last "
                                                 << null_last << ", SORT_FLAG " << flag);
                                    Params::set(wv::dl::PARA_SORT_FLAG, flag);
                                    Session s;
                                    const size_t base = tr.blocks();
                                    Sorted one = sort_on(s, tr, b, perm, 1, order, null_last);
                                    Sorted two = sort_on(s, tr, b, perm, 2, order, null_last);
                                    ASSERT_EQ(one.rc, 0);
                                    ASSERT_EQ(two.rc, 0);
                                    EXPECT_EQ(tr.blocks(), base);
                                    EXPECT_EQ(one.count, n);
                                    EXPECT_EQ(one.rows, two.rows) << "the items' way differs";
                                    auto want = reference(perm, rank_of, null, order, null_last);
                                    for (uint32_t i = 0; i < n; i++)
                                        ASSERT_EQ(null[one.rows[i]] ? INT64_MIN
                                                                    : rank_of[one.rows[i]],
                                                  null[want[i]] ? INT64_MIN : rank_of[want[i]])
                                            << "key at " << i;
                                    // The bucket sort is stable; so is every
                                    // way round it for rows already in order or
                                    // strictly against it. The heap sort, which
                                    // the rest takes without it, is not.
                                    bool in_order = true, against = true;
                                    for (uint32_t i = 1; i < n; i++) {
                                        int64_t d = rank_at[i] - rank_at[i - 1];
                                        if (order == 'D')
                                            d = -d;
                                        in_order = in_order && d >= 0;
                                        against = against && d < 0;
                                    }
                                    const bool plain_int = type != NTYPE_REAL &&
                                                           type != NTYPE_DOUBLE &&
                                                           type != NTYPE_DATETIME;
                                    if (flag != 0 ||
                                        (plain_int && np == n && (in_order || against))) {
                                        EXPECT_EQ(one.rows, want);
                                    }
                                }
                    }
                }
            }
}

TEST_F(SortRowsTest, SignedZerosAndNansFollowTheBucketChains)
{
    Budget budget(64);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<std::vector<double>> lists = {
        {-0.0, 0.0, -0.0, 0.0},      // equal by the comparator, not by the chains
        {0.0, -0.0},                 // strictly against the chains' order
        {-0.0, -0.0, 0.0, 0.0, 1.0}, // in the chains' order with ties
        {1.0, nan, inf, -nan, -inf}, // NaNs after +infinity
        {-inf, -1.0, -0.0, 0.0, inf, nan},
    };
    for (bool is_real : {false, true})
        for (const auto &base : lists)
            for (uint32_t copies : {1u, 40u}) {
                std::vector<double> v;
                for (uint32_t k = 0; k < copies; k++)
                    v.insert(v.end(), base.begin(), base.end());
                const uint32_t n = uint32_t(v.size());
                Tracker tr;
                Batch b(tr, {uint16_t(is_real ? NTYPE_REAL : NTYPE_DOUBLE), NTYPE_INT}, n);
                std::vector<std::vector<uint32_t>> chain(n);
                for (uint32_t r = 0; r < n; r++) {
                    if (is_real) {
                        b.put<float>(0, r, float(v[r]));
                        chain[r] = sorttest::bucket_chain(NTYPE_REAL, b.cell(0, r));
                    } else {
                        b.put<double>(0, r, v[r]);
                        chain[r] = sorttest::bucket_chain(NTYPE_DOUBLE, b.cell(0, r));
                    }
                    b.put<int32_t>(1, r, 0);
                }
                std::vector<uint32_t> list(n);
                for (uint32_t i = 0; i < n; i++)
                    list[i] = i;
                Params::set(wv::dl::PARA_SORT_FLAG, 4);
                for (char order : {'A', 'D'}) {
                    SCOPED_TRACE(testing::Message() << "REAL " << is_real << " first " << v[0]
                                                    << " rows " << n << " order " << order);
                    Session s;
                    Sorted one = sort_on(s, tr, b, list, 1, order, false);
                    Sorted two = sort_on(s, tr, b, list, 2, order, false);
                    ASSERT_EQ(one.rc, 0);
                    auto want = list;
                    std::stable_sort(want.begin(), want.end(), [&](uint32_t a, uint32_t c) {
                        return order == 'A' ? chain[a] < chain[c] : chain[c] < chain[a];
                    });
                    EXPECT_EQ(one.rows, want);
                    EXPECT_EQ(two.rows, want);
                }
            }
}

// Row numbers the look reads block by block: a bad one anywhere is refused
// before the rows change, whichever way the rows stand before it.
TEST_F(SortRowsTest, BadRowNumbersAreRefusedWhereverTheyStand)
{
    Budget budget(64);
    const uint32_t n = 300;
    Tracker tr;
    Batch b(tr, {NTYPE_INT, NTYPE_BIGINT, NTYPE_DOUBLE}, n);
    for (uint32_t r = 0; r < n; r++) {
        b.put<int32_t>(0, r, int32_t(r % 7));
        b.put<int64_t>(1, r, int64_t(r));
        b.put<double>(2, r, double(n - r));
    }
    b.null(0, 5);
    const uint32_t cap = b.b->cols[0].data->capacity;
    uint16_t sel[n];
    for (uint32_t r = 0; r < n; r++)
        sel[r] = uint16_t(r);
    for (uint16_t col : {uint16_t(0), uint16_t(1), uint16_t(2)})
        for (uint32_t at : {0u, 1u, 63u, 64u, 65u, 200u, n - 1})
            for (int way : {0, 1, 2}) { // 0 a bad number, 1 past the rows, 2 a bad selector entry
                for (int32_t flag : {0, 4}) {
                    SCOPED_TRACE(testing::Message() << "column " << col << " at " << at << " way "
                                                    << way << " SORT_FLAG " << flag);
                    Params::set(wv::dl::PARA_SORT_FLAG, flag);
                    std::vector<uint32_t> rows(n);
                    for (uint32_t i = 0; i < n; i++)
                        rows[i] = i;
                    if (way == 0)
                        rows[at] = cap;
                    else if (way == 1)
                        rows[at] = n; // within the cells, past the batch's rows
                    else
                        sel[rows[at]] = uint16_t(cap);
                    if (way != 0)
                        b.b->cols[col].row_sel = sel;
                    const auto before = rows;
                    Session s;
                    uint32_t count = 0;
                    const int32_t rc =
                        bdta3_sort_with_selector(s.get(), tr.mo(), b, n, rows.data(), 0, 1, &col,
                                                 "A", nullptr, 0, nullptr, &count);
                    b.b->cols[col].row_sel = nullptr;
                    sel[at] = uint16_t(at);
                    EXPECT_EQ(rc, -543);
                    EXPECT_TRUE(s.has(-543, "bdta3_sort_low"));
                    EXPECT_EQ(rows, before);
                }
            }
}

// The bucket sort from the rows, refused for want of budget or memory or
// for a cell its walk does not take, leaves the key to the other ways.
TEST_F(SortRowsTest, RefusedBucketSortFallsBackToTheComparator)
{
    const uint32_t n = 500;
    Tracker tr;
    Batch b(tr, {NTYPE_DOUBLE, NTYPE_INT, NTYPE_DATETIME}, n);
    std::mt19937 rng(3);
    for (uint32_t r = 0; r < n; r++) {
        // -0.0 and +0.0 on every other row: one key to the comparator, two
        // to the bucket chains.
        b.put<double>(0, r, r % 2 == 0 ? double(rng() % 10) : (rng() % 2 ? 0.0 : -0.0));
        b.put<int32_t>(1, r, 0);
        b.put<wvtime>(2, r, ts(int16_t(2000 + rng() % 20), 1, 1));
    }
    // A TIMESTAMP the walk does not take (month 13): the comparator sorts.
    b.put<wvtime>(2, 17, ts(2005, 13, 1));
    Params::set(wv::dl::PARA_SORT_FLAG, 4);
    std::vector<uint32_t> list(n);
    for (uint32_t i = 0; i < n; i++)
        list[i] = i;
    for (uint16_t col : {uint16_t(0), uint16_t(2)})
        for (uint32_t limit : {0u, 64u}) {
            SCOPED_TRACE(testing::Message() << "column " << col << " budget " << limit);
            Budget budget(limit);
            Session s;
            const uint16_t cols[] = {col, 1};
            Sorted runs[2];
            for (uint16_t keys : {uint16_t(1), uint16_t(2)}) {
                Sorted &r = runs[keys - 1];
                r.rows = list;
                r.rc = bdta3_sort_with_selector(s.get(), tr.mo(), b, n, r.rows.data(), 0, keys,
                                                cols, "AA", nullptr, 0, nullptr, &r.count);
                ASSERT_EQ(r.rc, 0);
            }
            EXPECT_EQ(runs[0].rows, runs[1].rows);
            sort2_cmp_fn cmp = sort2_simple_fun_search(b.b->types[col]);
            for (uint32_t i = 1; i < n; i++)
                ASSERT_LE(
                    cmp(nullptr, b.cell(col, runs[0].rows[i - 1]), b.cell(col, runs[0].rows[i]), 0),
                    0)
                    << i;
        }
    // Memory refused at each request: the sort still ends well or reports
    // -503, and nothing is kept.
    Budget budget(64);
    for (uint64_t fail = 1; fail < 6; fail++) {
        Session s;
        const size_t base = tr.blocks();
        tr.fail_at = tr.allocs + fail;
        std::vector<uint32_t> rows = list;
        uint32_t count = 0;
        const uint16_t col = 0;
        const int32_t rc = bdta3_sort_with_selector(s.get(), tr.mo(), b, n, rows.data(), 0, 1, &col,
                                                    "D", nullptr, 0, nullptr, &count);
        tr.fail_at = 0;
        EXPECT_TRUE(rc == 0 || rc == -503) << rc;
        if (rc == -503) {
            EXPECT_TRUE(s.has(-503, "bdta3_sort_low"));
        }
        EXPECT_EQ(tr.blocks(), base);
    }
}

// The stack check of every level, on the initial thread (whose stack is
// measured only near its end) and on a thread of its own: it answers 1 from
// the first frame that leaves less than the margin (256 KiB) of the
// thread's stack as the thread library measures it, and 0 above.
struct StackEnd {
    uintptr_t low = 0, high = 0;
    StackEnd()
    {
        pthread_attr_t attr;
        void *addr = nullptr;
        size_t size = 0;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            pthread_attr_getstack(&attr, &addr, &size);
            pthread_attr_destroy(&attr);
        }
        low = reinterpret_cast<uintptr_t>(addr);
        high = low + size;
    }
};

// Frames of 16 KiB down the stack until the check answers 1: the frame's
// address then, 0 when it never did.
__attribute__((noinline)) uintptr_t exhausted_at(uint32_t frames_left)
{
    volatile char frame[16 * 1024];
    frame[0] = 1;
    if (wv::dl::stack_exhausted_default(nullptr) != 0)
        return reinterpret_cast<uintptr_t>(&frame[0]);
    const uintptr_t r = frames_left == 0 ? 0 : exhausted_at(frames_left - 1);
    frame[1] = frame[0]; // the frame stays until the call returns
    return r;
}

void expect_answer_at_margin(const char *thread)
{
    SCOPED_TRACE(thread);
    const StackEnd end;
    ASSERT_GT(end.high, end.low);
    EXPECT_EQ(wv::dl::stack_exhausted_default(nullptr), 0);
    if (end.high - end.low > (64u << 20))
        return; // too deep to walk
    const uintptr_t at = exhausted_at(uint32_t((end.high - end.low) / (16 * 1024)));
    const uintptr_t margin = 256 * 1024;
    ASSERT_NE(at, 0u);
    EXPECT_LT(at, end.low + margin + 8 * 1024);
    EXPECT_GT(at, end.low + margin - 48 * 1024);
}

TEST_F(SortRowsTest, StackCheckAnswersAtTheMarginOnEveryThread)
{
    expect_answer_at_margin("initial thread");
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, 2u << 20), 0);
    pthread_t t;
    ASSERT_EQ(pthread_create(
                  &t, &attr,
                  [](void *) -> void * {
                      expect_answer_at_margin("thread of 2 MiB");
                      return nullptr;
                  },
                  nullptr),
              0);
    pthread_join(t, nullptr);
    pthread_attr_destroy(&attr);
}

} // namespace
} // namespace sort_rows_test
