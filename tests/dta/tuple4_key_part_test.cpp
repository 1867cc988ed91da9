// Partition lookup over boundary batches: the worked cases of range and list
// mode, the equal-row rule, searches that cannot progress, and a random
// check of range mode against std::upper_bound.
#include <algorithm>
#include <random>

#include "sort_support.h"
#include "tuple4_support.h"
#include "wv/tuple4_key.h"

namespace tuple4_key_part_test
{
namespace
{

using namespace tupletest;
using sorttest::Batch;

class Tuple4PartTest : public dtatest::BatchTest
{
  protected:
    Session s;
    Tracker m;
};

// One boundary row: value (or flag 2 / NULL), sequence number, bound word.
struct Bound {
    int32_t v;
    int32_t bound = 0;
    uint8_t flag = 1;
};
const Bound kAbove{0, 0, 2}, kNullBound{0, 0, 0};

std::unique_ptr<Batch> boundaries(Tracker &m, const std::vector<Bound> &rows, uint16_t seq_type = 7)
{
    auto b = std::make_unique<Batch>(m, std::vector<uint16_t>{7, seq_type, 7}, rows.size());
    for (uint32_t r = 0; r < rows.size(); r++) {
        if (rows[r].flag == 1)
            b->put<int32_t>(0, r, rows[r].v);
        else if (rows[r].flag == 2)
            b->empty(0, r);
        else
            b->null(0, r);
        b->put<int32_t>(1, r, int32_t(100 + r));
        b->put<int32_t>(2, r, rows[r].bound);
    }
    return b;
}

struct Found {
    int32_t rc;
    int16_t seqno;
    int32_t sub_rc;
    uint32_t pos;
};

Found find(Session &s, bdta3 *b, const dop_data &v, int32_t list, uint16_t kind)
{
    dop_data copy = v;
    dop_data *vals[] = {&copy};
    Found f{};
    f.rc = tuple4_calc_list_and_range_ep_seqno(s.get(), nullptr, vals, b, &f.seqno, list, kind);
    f.sub_rc = tuple4_calc_sub_r_l_tab(s.get(), vals, b, list, &f.pos, kind, 5);
    return f;
}

dop_data int_value(int32_t x)
{
    dop_data v{};
    set_int(&v, x);
    return v;
}

TEST_F(Tuple4PartTest, RangeAndListCases)
{
    dop_data null_value{};
    struct Case {
        const char *what;
        std::vector<Bound> rows;
        dop_data value;
        int32_t list;
        uint16_t kind;
        int32_t rc;
        int16_t seqno;
        uint32_t pos;
    } cases[] = {
        {"below the first", {{10}, {20}, kAbove}, int_value(5), 0, 1, 0, 100, 0},
        {"equal moves on", {{10}, {20}, kAbove}, int_value(10), 0, 1, 0, 101, 1},
        {"equal stays", {{10, 1}, {20}, kAbove}, int_value(10), 0, 1, 0, 100, 0},
        {"into the flag-2 row", {{10}, {20}, kAbove}, int_value(25), 0, 1, 0, 102, 2},
        {"above every row", {{10}, {20}}, int_value(25), 0, 1, -2731, -1, 0xFFFF},
        {"above, kind 8", {{10}, {20}}, int_value(25), 0, 8, 0, 101, 1},
        {"above, kind 10", {{10}, {20}}, int_value(25), 0, 10, 0, 101, 1},
        {"list hit", {{10}, {20}, {30}}, int_value(20), 1, 1, 0, 101, 1},
        {"list miss", {{10}, {20}, {30}}, int_value(15), 1, 1, -2731, -1, 0xFFFF},
        {"list catch-all", {{10}, {20}, kAbove}, int_value(15), 1, 1, 0, 102, 2},
        {"list NULL boundary", {kNullBound, {20}, kAbove}, null_value, 1, 1, 0, 100, 0},
        {"SQL_MAX",
         {{10}, {20}, kAbove},
         [] {
             dop_data v{};
             v.flag = DOP_FLAG_SQL_MAX;
             return v;
         }(),
         0,
         1,
         0,
         102,
         2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto b = boundaries(m, c.rows);
        s.clear();
        const Found f = find(s, *b, c.value, c.list, c.kind);
        EXPECT_EQ(f.rc, c.rc);
        EXPECT_EQ(f.seqno, c.seqno);
        EXPECT_EQ(f.sub_rc, c.rc);
        EXPECT_EQ(f.pos, c.pos);
        if (c.rc < 0) {
            EXPECT_TRUE(s.has(-2731, "tuple4_calc_list_and_range_ep_seqno"));
            EXPECT_TRUE(s.has(-2731, "tuple4_calc_sub_r_l_tab"));
        }
    }
}

TEST_F(Tuple4PartTest, EqualRowRule)
{
    struct Case {
        uint16_t kind;
        int32_t code;
        int32_t rc;
        int16_t hit;
        int32_t row;
    } cases[] = {
        {1, 1, 0, 1, 4},  {1, 3, 0, 1, 5},  {1, 4, -2731, 0, 4}, {1, 5, 0, 0, 4}, {9, 2, 0, 1, 4},
        {7, 2, 0, 1, 5},  {7, 3, 0, 1, 5},  {7, 4, -2731, 0, 4}, {8, 4, 0, 1, 4}, {8, 9, 0, 1, 4},
        {10, 3, 0, 1, 5}, {10, 4, 0, 1, 4}, {2, 1, 0, 0, 4},
    };
    for (const Case &c : cases) {
        int16_t hit = 0;
        int32_t row = 4;
        EXPECT_EQ(tuple4_cmp_with_bdta_low(&hit, &row, c.code, c.kind), c.rc)
            << c.kind << " " << c.code;
        EXPECT_EQ(hit, c.hit) << c.kind << " " << c.code;
        EXPECT_EQ(row, c.row) << c.kind << " " << c.code;
    }
}

TEST_F(Tuple4PartTest, KindSevenOnTheLastListRowIsNotPushed)
{
    auto b = boundaries(m, {{10}, {20}, {30}});
    dop_data v = int_value(30);
    dop_data *vals[] = {&v};
    uint32_t pos = 7;
    s.clear();
    EXPECT_EQ(tuple4_calc_sub_r_l_tab(s.get(), vals, *b, 1, &pos, 7, 5), -2731);
    EXPECT_EQ(pos, 0xFFFFu);
    EXPECT_EQ(s.stk.n_items, 0u);
    v = int_value(20);
    EXPECT_EQ(tuple4_calc_sub_r_l_tab(s.get(), vals, *b, 1, &pos, 7, 5), 0);
    EXPECT_EQ(pos, 2u);
    // Kind 0xffff stands for 1 in the sub-partition search only.
    auto range = boundaries(m, {{10}, {20}, kAbove});
    v = int_value(10);
    EXPECT_EQ(tuple4_calc_sub_r_l_tab(s.get(), vals, *range, 0, &pos, 0xFFFF, 5), 0);
    EXPECT_EQ(pos, 1u);
}

TEST_F(Tuple4PartTest, SearchesThatCannotProgressEnd)
{
    // An equal row under a bound word of neither 0 nor 1, or under a kind
    // outside the rule, would repeat one row test forever.
    struct Case {
        std::vector<Bound> rows;
        uint16_t kind;
    } cases[] = {
        {{{10, 5}, {20}, kAbove}, 1},
        {{{10}, {20}, kAbove}, 2},
        {{{10}, {20}, kAbove}, 0},
    };
    for (const Case &c : cases) {
        auto b = boundaries(m, c.rows);
        s.clear();
        const Found f = find(s, *b, int_value(10), 0, c.kind);
        EXPECT_EQ(f.rc, -2731) << c.kind;
        EXPECT_EQ(f.seqno, -1);
        EXPECT_EQ(f.sub_rc, -2731);
        EXPECT_TRUE(s.has(-2731, "tuple4_calc_list_and_range_ep_seqno"));
    }
    // Refused before searching: two columns, a partitioning column without a
    // cell form, a sequence column that is not INTEGER.
    Batch two(m, {7, 7}, 2);
    Batch blob(m, {12, 7, 7}, 2);
    auto wide = boundaries(m, {{10}, {20}}, 8);
    const struct {
        bdta3 *b;
        int32_t rc;
    } refused[] = {{two, -2731}, {blob, -6119}, {*wide, -6119}};
    for (const auto &r : refused) {
        s.clear();
        const Found f = find(s, r.b, int_value(10), 0, 1);
        EXPECT_EQ(f.rc, r.rc);
        EXPECT_EQ(f.seqno, -1);
        EXPECT_EQ(f.sub_rc, r.rc);
        EXPECT_EQ(f.pos, 0xFFFFu);
    }
}

// Boundary cells are read at the physical rows the columns' selectors map
// the logical rows to; a NULL bound word reads as the bytes its cell holds;
// a boundary flag with no order against a value (NULL2) ends the search.
TEST_F(Tuple4PartTest, SelectorsNullBoundWordsAndOddFlags)
{
    // Logical rows 10, 20, above, stored backwards.
    auto b = boundaries(m, {kAbove, {20}, {10}});
    std::vector<uint16_t> backwards = {2, 1, 0};
    for (uint16_t c = 0; c < 3; c++)
        b->b->cols[c].row_sel = backwards.data();
    const struct {
        int32_t v;
        int16_t seqno; // 100 + the physical row of the logical answer
    } cases[] = {{5, 102}, {10, 101}, {15, 101}, {20, 100}, {25, 100}};
    for (const auto &c : cases) {
        const Found f = find(s, *b, int_value(c.v), 0, 1);
        ASSERT_EQ(f.rc, 0) << c.v;
        EXPECT_EQ(f.seqno, c.seqno) << c.v;
        EXPECT_EQ(f.pos, uint32_t(102 - c.seqno)) << c.v; // the logical row
    }

    auto nb = boundaries(m, {{10}, {20}, kAbove});
    nb->null(2, 0); // the bound word of row 0 is NULL over its 0
    Found f = find(s, *nb, int_value(10), 0, 1);
    EXPECT_EQ(f.rc, 0);
    EXPECT_EQ(f.seqno, 101);

    auto odd = boundaries(m, {{10}, {20}, kAbove});
    odd->b->cols[0].data->null_flags[1] = DOP_FLAG_NULL2;
    s.clear();
    f = find(s, *odd, int_value(20), 0, 1);
    EXPECT_EQ(f.rc, -2731);
    EXPECT_TRUE(s.has(-2731, "tuple4_calc_list_and_range_ep_seqno"));
    EXPECT_EQ(f.sub_rc, -2731);
    for (uint16_t c = 0; c < 3; c++)
        b->b->cols[c].row_sel = nullptr; // the test's, not the batch's
}

TEST_F(Tuple4PartTest, RangeModeAgreesWithUpperBound)
{
    std::mt19937 rng(11);
    for (int round = 0; round < 20; round++) {
        std::vector<int32_t> edges;
        for (int i = 0; i < 1 + int(rng() % 30); i++)
            edges.push_back(int32_t(rng() % 200) - 100);
        std::sort(edges.begin(), edges.end());
        edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
        std::vector<Bound> rows;
        for (int32_t e : edges)
            rows.push_back({e});
        rows.push_back(kAbove);
        auto b = boundaries(m, rows);
        for (int32_t v = -110; v <= 110; v += 3) {
            const auto want =
                uint32_t(std::upper_bound(edges.begin(), edges.end(), v) - edges.begin());
            const Found f = find(s, *b, int_value(v), 0, 1);
            ASSERT_EQ(f.rc, 0) << v;
            EXPECT_EQ(f.seqno, int16_t(100 + want)) << v;
            EXPECT_EQ(f.pos, want) << v;
        }
    }
}

// The binary search as the lookup states it, each row tested with the
// public row test: the oracle of the lookups' own row tests. It gives how
// the search ended and at which row; each lookup answers from that.
enum class End { Failed, Hit, Below, Above, Past, Stuck };
struct Outcome {
    End end;
    int32_t row; // Failed: the row test's code
};

Outcome stated_search(Session &s, dop_data *const *vals, const bdta3 *b, int32_t list,
                      uint16_t kind)
{
    const int32_t n = int32_t(b->n_rows);
    int32_t lo = 0, hi = n, x = n;
    int16_t hit = 0;
    for (int32_t tests = 0; tests <= n + 1; tests++) {
        int32_t row = x / 2, cmp = 0;
        const int32_t rc = tuple4_cmp_with_bdta(s.get(), vals, b, &row, &cmp, &hit, kind, list, 5);
        if (rc < 0)
            return {End::Failed, rc};
        if (hit != 0)
            return {End::Hit, row};
        if (cmp == 1 && row == n - 1)
            return {End::Above, row};
        if (cmp == -1)
            hi = row - 1;
        else if (cmp == 1)
            lo = row + 1;
        else
            break;
        if (lo <= hi)
            x = lo + hi;
        else
            return {cmp == -1 ? End::Below : End::Past, row};
    }
    return {End::Stuck, 0};
}

// The physical row of a logical one in column c.
size_t phys(const bdta3 *b, uint16_t c, int32_t row)
{
    const uint16_t *sel = b->cols[c].row_sel;
    return size_t(sel != nullptr ? sel[row] : uint32_t(row));
}

bool catch_all(const bdta3 *b)
{
    return b->cols[0].data->null_flags[phys(b, 0, int32_t(b->n_rows) - 1)] == 2;
}

// Both lookups' answers (null_kind 5) from the stated search.
Found reference(Session &s, dop_data *const *vals, const bdta3 *b, int32_t list, uint16_t kind)
{
    const int32_t n = int32_t(b->n_rows);
    const Outcome o = stated_search(s, vals, b, list, kind);
    const int32_t row = o.row;
    // Each lookup's answer as a row (-1: none, -2731).
    int32_t seq_row = -1, sub_row = -1;
    switch (o.end) {
    case End::Failed:
        return {o.row, -1, o.row, 0xFFFF};
    case End::Hit:
        seq_row = row >= 0 && row < n ? row : -1;
        if (list == 0 || (kind != 7 && kind != 8))
            sub_row = row;
        else if (kind == 8)
            sub_row = row > 0 ? row - 1 : 0;
        else
            sub_row = row >= n - 1 ? -1 : row + 1;
        break;
    case End::Above:
        seq_row = sub_row = kind == 8 || kind == 10 ? n - 1 : -1;
        break;
    case End::Below:
    case End::Past: {
        const int32_t plain = o.end == End::Below ? row : row + 1;
        const int32_t last = catch_all(b) ? n - 1 : -1;
        seq_row = list == 0 ? plain : last;
        if (list == 0)
            sub_row = plain;
        else if (kind == 1)
            sub_row = last;
        else if (kind == 8 || kind == 10)
            sub_row = last >= 0 ? last : o.end == End::Below ? (row > 0 ? row - 1 : 0) : row;
        else
            sub_row = plain;
        break;
    }
    case End::Stuck:
        break;
    }
    Found f{-2731, -1, -2731, 0xFFFF};
    if (seq_row >= 0) {
        int32_t v;
        memcpy(&v, b->cols[b->n_cols - 2].data->values + phys(b, b->n_cols - 2, seq_row) * 4,
               sizeof v);
        f.rc = 0;
        f.seqno = int16_t(v);
    }
    if (sub_row >= 0) {
        f.sub_rc = 0;
        f.pos = uint32_t(uint16_t(sub_row));
    }
    return f;
}

// Both lookups of vals in b, every kind (and one outside them) in both
// modes, against the stated search.
void both_lookups_as_stated(Session &s, dop_data *const *vals, const bdta3 *b)
{
    for (int32_t list = 0; list <= 1; list++) {
        for (uint16_t kind : {1, 7, 8, 9, 10, 3}) {
            SCOPED_TRACE(testing::Message() << "list " << list << " kind " << kind);
            const Found want = reference(s, vals, b, list, kind);
            int16_t seqno = -7;
            s.clear();
            const int32_t rc =
                tuple4_calc_list_and_range_ep_seqno(s.get(), nullptr, vals, b, &seqno, list, kind);
            ASSERT_EQ(rc, want.rc);
            ASSERT_EQ(seqno, want.seqno);
            uint32_t pos = 7;
            const int32_t sub_rc = tuple4_calc_sub_r_l_tab(s.get(), vals, b, list, &pos, kind, 5);
            ASSERT_EQ(sub_rc, want.sub_rc);
            ASSERT_EQ(pos, want.pos);
        }
    }
}

// One in 24 boundary cells of the first cols columns of row r made flag 2,
// NULL or NULL2.
void odd_cells(Batch &b, uint16_t cols, uint32_t r, std::mt19937 &rng)
{
    for (uint16_t c = 0; c < cols; c++) {
        const uint32_t odd = rng() % 24;
        if (odd == 0)
            b.empty(c, r);
        else if (odd == 1)
            b.null(c, r);
        else if (odd == 2)
            b.b->cols[c].data->null_flags[r] = DOP_FLAG_NULL2;
    }
}

// One in 12 search values made NULL, SQL_MAX or SQL_MIN.
void odd_value(dop_data *v, std::mt19937 &rng)
{
    const uint32_t odd = rng() % 12;
    if (odd == 0)
        set_null(v);
    else if (odd == 1)
        v->flag = DOP_FLAG_SQL_MAX;
    else if (odd == 2)
        v->flag = DOP_FLAG_SQL_MIN;
}

// Random batches of two partitioning columns (INTEGER, BIGINT) with few
// distinct values, so that rows tie on the first column and searches meet
// equal rows; boundary flags 2, NULL and NULL2; bound words 0, 1 and 2;
// search values that are NULL or bounds in either column; every kind in
// both modes. The lookup answers as the stated search over the public row
// test does, whatever shortcuts its own row tests take.
TEST_F(Tuple4PartTest, LookupAgreesWithTheStatedSearchOverTheRowTest)
{
    std::mt19937 rng(29);
    for (int round = 0; round < 300; round++) {
        const uint32_t n = 1 + rng() % 12;
        Batch b(m, {7, 8, 7, 7}, n);
        std::vector<std::pair<int32_t, int64_t>> keys;
        for (uint32_t r = 0; r < n; r++)
            keys.push_back({int32_t(rng() % 4), int64_t(rng() % 4) << 33});
        std::sort(keys.begin(), keys.end());
        for (uint32_t r = 0; r < n; r++) {
            b.put<int32_t>(0, r, keys[r].first);
            b.put<int64_t>(1, r, keys[r].second);
            b.put<int32_t>(2, r, int32_t(100 + r));
            b.put<int32_t>(3, r, rng() % 16 == 0 ? 2 : int32_t(rng() % 2));
            odd_cells(b, 2, r, rng);
        }
        if (rng() % 3 == 0)
            b.empty(0, n - 1);
        for (int probe = 0; probe < 12; probe++) {
            dop_data v0{}, v1{};
            set_int(&v0, int32_t(rng() % 5) - 1);
            set_big(&v1, (int64_t(rng() % 5) - 1) << 33);
            for (dop_data *v : {&v0, &v1})
                odd_value(v, rng);
            dop_data *vals[] = {&v0, &v1};
            SCOPED_TRACE(testing::Message() << round << " " << probe);
            ASSERT_NO_FATAL_FAILURE(both_lookups_as_stated(s, vals, b));
        }
    }
}

// As above, over more shapes: random batches of one or two partitioning columns (INTEGER and BIGINT
// in either place, so that the searches that compare integer cells in place meet both widths) with
// few distinct values, so that rows tie on the first column and searches meet equal rows; boundary
// flags 2, NULL and NULL2; bound words 0, 1 and 2; search values that are NULL or bounds in either
// column; every kind in both modes; rows read through selectors; and batches whose rows are out of
// order, where only the stated order of row tests gives the stated answer. Both lookups answer as
// the stated search over the public row test does, whatever shortcuts their own row tests take.
TEST_F(Tuple4PartTest, LookupsAgreeOverLayoutsSelectorsAndUnorderedRows)
{
    std::mt19937 rng(29);
    const std::vector<uint16_t> layouts[] = {{7, 8}, {8, 7}, {7}, {8}};
    for (int round = 0; round < 600; round++) {
        const std::vector<uint16_t> &cols = layouts[round % 4];
        const uint16_t k = uint16_t(cols.size());
        const uint32_t n = 1 + rng() % 12;
        std::vector<uint16_t> types = cols;
        types.push_back(7);
        types.push_back(7);
        Batch b(m, types, n);
        std::vector<std::pair<int64_t, int64_t>> keys;
        for (uint32_t r = 0; r < n; r++)
            keys.push_back({int64_t(rng() % 4) << (cols[0] == 8 ? 33 : 0), int64_t(rng() % 4)});
        if (round % 5 != 0)
            std::sort(keys.begin(), keys.end());
        for (uint32_t r = 0; r < n; r++) {
            for (uint16_t c = 0; c < k; c++) {
                const int64_t v = c == 0 ? keys[r].first : keys[r].second << 33;
                if (cols[c] == 8)
                    b.put<int64_t>(c, r, v);
                else
                    b.put<int32_t>(c, r, int32_t(c == 0 ? v : keys[r].second));
            }
            b.put<int32_t>(k, r, int32_t(100 + r));
            b.put<int32_t>(k + 1, r, rng() % 16 == 0 ? 2 : int32_t(rng() % 2));
            odd_cells(b, k, r, rng);
        }
        if (rng() % 3 == 0)
            b.empty(0, n - 1);
        // Every third batch is read through selectors that store it
        // backwards (the logical rows are then those read in reverse).
        std::vector<uint16_t> backwards(n);
        for (uint32_t r = 0; r < n; r++)
            backwards[r] = uint16_t(n - 1 - r);
        if (round % 3 == 1)
            for (uint16_t c = 0; c < k + 2; c++)
                b.b->cols[c].row_sel = backwards.data();
        for (int probe = 0; probe < 12; probe++) {
            dop_data v[2]{};
            for (uint16_t c = 0; c < k; c++) {
                const int64_t x = int64_t(rng() % 5) - 1;
                if (cols[c] == 8)
                    set_big(&v[c], x << 33);
                else
                    set_int(&v[c], int32_t(x));
                odd_value(&v[c], rng);
            }
            dop_data *vals[] = {&v[0], &v[1]};
            SCOPED_TRACE(testing::Message() << round << " " << probe);
            ASSERT_NO_FATAL_FAILURE(both_lookups_as_stated(s, vals, b));
        }
        for (uint16_t c = 0; c < k + 2; c++)
            b.b->cols[c].row_sel = nullptr; // the test's, not the batch's
    }
}

} // namespace
} // namespace tuple4_key_part_test
