// The multi-key sort driver against a reference order made with
// std::stable_sort on row numbers, its distinct and duplicate modes, its
// failures and the budget after each.
#include <algorithm>
#include <limits>
#include <optional>
#include <random>
#include <variant>

#include "npar/dl_para.h"
#include "sort_support.h"

namespace sort_drv_test
{
namespace
{

using sorttest::Batch;
using sorttest::Budget;
using sorttest::Params;
using sorttest::Session;
using sorttest::SortTest;
using sorttest::Tracker;
using wvtest::SortHost;

// Tests the multi-key sort driver, bdta3_sort and bdta3_sort_with_selector, which reorder a
// caller's array of row numbers by key columns of a batch. Random tables are written into a Batch
// by fill and ordered separately by std::stable_sort under ref_cmp. Results are compared key by
// key, because tied rows may come out in any order, and the output must stay a permutation of the
// input. Mode 0 sorts, mode 2 keeps one row per run of equal keys and reports how many it kept,
// and modes 1 and 3 report errors on duplicate keys. Block counts taken before and after each sort
// show that work areas are freed, including after failures.
class SortDrvTest : public SortTest
{
};

// A key value as the reference sees it: NULL, empty (flag 2), or a value.
using Val = std::variant<std::monostate, int64_t, double, std::string>;
// Only flag 0 is NULL to ref_cmp; a flag-2 cell carries a zero or empty value and sorts like that
// value.
struct Cell {
    int flag = 0; // 0 NULL, 1 value, 2 empty
    Val v;
};

// Returns -1, 0 or 1. Both sides must hold the same alternative, since std::get throws on a
// mismatch; the monostate alternative is never compared.
int cmp_val(const Val &a, const Val &b)
{
    if (auto *x = std::get_if<int64_t>(&a)) {
        int64_t y = std::get<int64_t>(b);
        // Two comparisons are subtracted instead of the values, which could overflow at INT64
        // extremes.
        return (*x > y) - (*x < y);
    }
    if (auto *x = std::get_if<double>(&a)) {
        double y = std::get<double>(b);
        bool nx = std::isnan(*x), ny = std::isnan(y);
        // Every NaN equals every other NaN and sorts after each number: NaN against 1.0 gives 1,
        // 1.0 against NaN gives -1.
        if (nx || ny)
            return nx && ny ? 0 : (nx ? 1 : -1);
        return (*x > y) - (*x < y);
    }
    const std::string &x = std::get<std::string>(a), &y = std::get<std::string>(b);
    int r = x.compare(y);
    // The sign of std::string::compare is normalised to -1, 0 or 1 for the caller's tests.
    return (r > 0) - (r < 0);
}

// Column-major: cells[c][r] is column c of row r, and every column holds the same number of rows.
struct Table {
    std::vector<uint16_t> types;
    std::vector<std::vector<Cell>> cells; // [column][row]
};

// Reference: key by key, NULL first (or last by null_last), empty cells as
// values whose bytes are zero, descending keys reverse the value order only.
int ref_cmp(const Table &t, uint32_t a, uint32_t b, const std::vector<uint16_t> &cols,
            const std::string &orders, const std::string &null_last)
{
    // Keys are compared in list order, and the first key on which the rows differ decides.
    for (size_t i = 0; i < cols.size(); i++) {
        const Cell &x = t.cells[cols[i]][a], &y = t.cells[cols[i]][b];
        // An empty null_last puts every key's NULLs first; otherwise a nonzero byte i puts key i's
        // NULLs last.
        bool last = !null_last.empty() && null_last[i] != 0;
        // Two NULLs are equal on this key and move on to the next one. NULL against a value
        // returns before any look at the order, so a descending key does not move NULLs: x NULL, y
        // 5 and a null_last byte of 1 give r = -1, returned as 1, so x sorts after y.
        if (x.flag == 0 || y.flag == 0) {
            if (x.flag == 0 && y.flag == 0)
                continue;
            int r = x.flag == 0 ? -1 : 1;
            return last ? -r : r;
        }
        int r = cmp_val(x.v, y.v);
        if (r != 0) {
            char o = orders[i];
            // 'D', 'd' and 'l' are descending; every other letter, here 'A', 'a' and 'L', is
            // ascending.
            return (o == 'D' || o == 'd' || o == 'l') ? -r : r;
        }
    }
    return 0;
}

// Writes each cell through the Batch helpers by column type; any type other than INT, BIGINT and
// DOUBLE is written as a string.
void fill(Batch &b, const Table &t)
{
    for (uint16_t c = 0; c < t.types.size(); c++)
        for (uint32_t r = 0; r < t.cells[c].size(); r++) {
            const Cell &x = t.cells[c][r];
            if (x.flag == 0) {
                b.null(c, r);
                continue;
            }
            switch (t.types[c]) {
            case NTYPE_INT:
                // The reference keeps INT values as int64_t, narrowed here to the 4-byte cell.
                b.put<int32_t>(c, r, int32_t(std::get<int64_t>(x.v)));
                break;
            case NTYPE_BIGINT:
                b.put<int64_t>(c, r, std::get<int64_t>(x.v));
                break;
            case NTYPE_DOUBLE:
                b.put<double>(c, r, std::get<double>(x.v));
                break;
            default:
                b.str(c, r, std::get<std::string>(x.v));
                break;
            }
            // The null-flag byte is overwritten with the cell's own flag after the value is put,
            // so flag-2 cells keep their zero or empty bytes but carry flag 2.
            b.b->cols[c].data->null_flags[r] = uint8_t(x.flag);
        }
}

// Draws n rows per column; flag 0 (NULL) comes about 1 time in 8 and empty cells about 1 in 16,
// and an empty draw replaces a NULL drawn just before it.
Table random_table(std::mt19937 &rng, uint32_t n, const std::vector<uint16_t> &types)
{
    Table t;
    t.types = types;
    t.cells.resize(types.size());
    for (size_t c = 0; c < types.size(); c++) {
        for (uint32_t r = 0; r < n; r++) {
            Cell x;
            // A NULL cell still gets a value below, which fill skips and ref_cmp never reads.
            x.flag = rng() % 8 == 0 ? 0 : 1;
            if (rng() % 16 == 0) {
                // An empty cell: flag 2 over zero bytes, sorted as the zero value.
                x.flag = 2;
                if (types[c] == NTYPE_INT || types[c] == NTYPE_BIGINT)
                    x.v = int64_t(0);
                else if (types[c] == NTYPE_DOUBLE)
                    x.v = 0.0;
                else
                    x.v = std::string();
                t.cells[c].push_back(x);
                continue;
            }
            switch (types[c]) {
            case NTYPE_INT:
                // Half the values fall in 0 to 4 to make ties, the rest span int32_t, and about 1
                // in 50 is INT32_MIN or INT32_MAX.
                x.v = int64_t(rng() % 2 == 0 ? int32_t(rng() % 5) : int32_t(rng()));
                if (rng() % 50 == 0)
                    x.v = int64_t(rng() % 2 ? INT32_MIN : INT32_MAX);
                break;
            case NTYPE_BIGINT:
                // k·2^40 − 3 for k in 0 to 3: −3, 1099511627773, and so on; only four values, so
                // ties are common and the higher ones need more than 32 bits.
                x.v = int64_t(rng() % 4) * (int64_t(1) << 40) - 3;
                break;
            case NTYPE_DOUBLE: {
                // Nine values from −2.0 to 2.0 in steps of 0.5, with NaN about 1 time in 30.
                double d = double(int32_t(rng() % 9) - 4) / 2;
                if (rng() % 30 == 0)
                    d = std::numeric_limits<double>::quiet_NaN();
                x.v = d;
                break;
            }
            default: {
                std::string s;
                // Zero to three letters from 'a' to 'c'; a zero-length string with flag 1 compares
                // equal to an empty flag-2 cell.
                uint32_t len = rng() % 4;
                for (uint32_t i = 0; i < len; i++)
                    s.push_back(char('a' + rng() % 3));
                x.v = s;
                break;
            }
            }
            t.cells[c].push_back(x);
        }
    }
    return t;
}

struct SortRun {
    int32_t rc;
    uint32_t count;
    std::vector<uint32_t> rows;
};

SortRun run_sort(Session &s, Tracker &tr, Batch &b, uint32_t n, const std::vector<uint16_t> &cols,
                 const std::string &orders, const std::string &null_last, int32_t mode = 0,
                 int32_t skip_two = 0)
{
    // The row list starts as the identity 0..n-1, and a missing null_last is passed as a null
    // pointer.
    SortRun r;
    r.rows.resize(n);
    for (uint32_t i = 0; i < n; i++)
        r.rows[i] = i;
    // Sentinel: a sort that never writes the count fails every count check.
    r.count = 0xdead;
    r.rc = bdta3_sort(s.get(), tr.mo(), b, n, r.rows.data(), 0, uint16_t(cols.size()), cols.data(),
                      orders.data(), null_last.empty() ? nullptr : null_last.data(), nullptr, mode,
                      nullptr, &r.count, skip_two);
    return r;
}

TEST_F(SortDrvTest, RandomBatchesMatchTheReferenceOrder)
{
    Budget budget(64);
    Params::set(wv::dl::PARA_SORT_OPT_SIZE, 1);
    std::mt19937 rng(17);
    const std::vector<std::vector<uint16_t>> shapes = {
        {NTYPE_INT},
        {NTYPE_VARCHAR, NTYPE_INT},
        {NTYPE_INT, NTYPE_DOUBLE, NTYPE_VARCHAR},
        {NTYPE_BIGINT, NTYPE_VARCHAR},
    };
    // 40 rounds cycle through the four shapes; every fifth round has 300 rows, the others 1 to 60.
    for (int round = 0; round < 40; round++) {
        const auto &types = shapes[size_t(round) % shapes.size()];
        uint32_t n = round % 5 == 0 ? 300 : 1 + rng() % 60;
        Table t = random_table(rng, n, types);
        Tracker tr;
        Batch b(tr, types, n);
        fill(b, t);
        std::vector<uint16_t> cols;
        std::string orders, null_last;
        for (uint16_t c = 0; c < types.size(); c++) {
            cols.push_back(c);
            // The letters cover all six forms that ref_cmp tells apart.
            orders.push_back("ADadlL"[rng() % 6]);
            null_last.push_back(char(rng() % 2));
        }
        // Each round sorts twice, once without null positions (NULL first on every key) and once
        // with the drawn bytes.
        for (bool with_pos : {false, true}) {
            std::string nl = with_pos ? null_last : std::string();
            SCOPED_TRACE(testing::Message() << "round " << round << " orders " << orders
                                            << " null positions " << with_pos);
            std::vector<uint32_t> want(n);
            for (uint32_t i = 0; i < n; i++)
                want[i] = i;
            // A strict "< 0" comparison, so equal rows keep their input order in the reference.
            std::stable_sort(want.begin(), want.end(), [&](uint32_t a, uint32_t c) {
                return ref_cmp(t, a, c, cols, orders, nl) < 0;
            });
            Session s;
            // Taken before the sorts, so the check after mode 3 catches work areas left behind by
            // any mode.
            const size_t base = tr.blocks();
            // Mode 0: the same key sequence as the reference.
            SortRun r = run_sort(s, tr, b, n, cols, orders, nl, 0);
            ASSERT_EQ(r.rc, 0);
            EXPECT_EQ(r.count, n);
            // Keys are compared, not row numbers, since the driver may order tied rows
            // differently.
            for (uint32_t i = 0; i < n; i++)
                ASSERT_EQ(ref_cmp(t, r.rows[i], want[i], cols, orders, nl), 0) << "position " << i;
            // Sorting the result must give back 0..n-1, so no row was lost or repeated.
            auto perm = r.rows;
            std::sort(perm.begin(), perm.end());
            for (uint32_t i = 0; i < n; i++)
                ASSERT_EQ(perm[i], i);
            // Mode 2: the reference's runs of equal keys, one row each.
            SortRun d = run_sort(s, tr, b, n, cols, orders, nl, 2);
            ASSERT_EQ(d.rc, 0);
            // The first row of each run of equal keys in the reference order; all-NULL rows
            // compare equal and form one run.
            auto uniq = want;
            uniq.erase(std::unique(uniq.begin(), uniq.end(),
                                   [&](uint32_t a, uint32_t c) {
                                       return ref_cmp(t, a, c, cols, orders, nl) == 0;
                                   }),
                       uniq.end());
            ASSERT_EQ(d.count, uniq.size());
            for (uint32_t i = 0; i < d.count; i++)
                EXPECT_EQ(ref_cmp(t, d.rows[i], uniq[i], cols, orders, nl), 0) << i;
            // The whole array, beyond the kept count too, must still be a permutation.
            perm = d.rows;
            std::sort(perm.begin(), perm.end());
            for (uint32_t i = 0; i < n; i++)
                ASSERT_EQ(perm[i], i) << "removed rows stay behind the kept ones";
            // Through selectors: the caller's row r reads cell sel[r] of every key.
            {
                // Entries are below n (at most 300), so they fit the uint16_t selector and name
                // real cells.
                std::vector<uint16_t> sel(n);
                for (uint32_t i = 0; i < n; i++)
                    sel[i] = uint16_t(rng() % n);
                // mapped puts cell sel[i] at row i, so ref_cmp can judge the order the selector
                // sort produced.
                Table mapped = t;
                for (size_t c = 0; c < types.size(); c++)
                    for (uint32_t i = 0; i < n; i++)
                        mapped.cells[c][i] = t.cells[c][sel[i]];
                // Every key column gets the same selector; they are cleared again after the sort
                // so that mode 3 reads the cells directly.
                for (uint16_t c = 0; c < types.size(); c++)
                    b.b->cols[c].row_sel = sel.data();
                std::vector<uint32_t> rows(n);
                for (uint32_t i = 0; i < n; i++)
                    rows[i] = i;
                uint32_t count = 0;
                ASSERT_EQ(bdta3_sort_with_selector(s.get(), tr.mo(), b, n, rows.data(), 0,
                                                   uint16_t(cols.size()), cols.data(),
                                                   orders.data(), nl.empty() ? nullptr : nl.data(),
                                                   0, nullptr, &count),
                          0);
                for (uint16_t c = 0; c < types.size(); c++)
                    b.b->cols[c].row_sel = nullptr;
                // Only neighbours are checked, with ≤ 0, because the selector repeats cells and
                // ties are expected.
                for (uint32_t i = 1; i < n; i++)
                    ASSERT_LE(ref_cmp(mapped, rows[i - 1], rows[i], cols, orders, nl), 0)
                        << "selector order at " << i;
            }
            // Mode 3: an error exactly when two rows share all keys (NULL too).
            SortRun m = run_sort(s, tr, b, n, cols, orders, nl, 3);
            // Example: n = 3 with two rows equal on every key gives a uniq of size 2, so -2369 is
            // expected.
            EXPECT_EQ(m.rc, uniq.size() < n ? -2369 : 0);
            EXPECT_EQ(tr.blocks(), base) << "every level frees its work areas";
        }
    }
}

TEST_F(SortDrvTest, SpecifiedOrders)
{
    Budget budget(64);
    Session s;
    Tracker tr;
    Batch b(tr, {NTYPE_INT, NTYPE_VARCHAR}, 5);
    // Row 0 holds 1, row 1 NULL and row 2 holds 3; descending puts NULL first by default (1, 2, 0)
    // and last with a null_last byte of 1 (2, 0, 1).
    b.put<int32_t>(0, 0, 1);
    b.null(0, 1);
    b.put<int32_t>(0, 2, 3);
    SortRun r = run_sort(s, tr, b, 3, {0}, "D", "");
    EXPECT_EQ(r.rows, (std::vector<uint32_t>{1, 2, 0}));
    r = run_sort(s, tr, b, 3, {0}, "D", std::string(1, '\1'));
    EXPECT_EQ(r.rows, (std::vector<uint32_t>{2, 0, 1}));

    // (2,'x'), (1,'y'), (2,'a'), (1,NULL) -> (1,NULL), (1,'y'), (2,'a'), (2,'x').
    b.put<int32_t>(0, 0, 2);
    b.str(1, 0, "x");
    b.put<int32_t>(0, 1, 1);
    b.str(1, 1, "y");
    b.put<int32_t>(0, 2, 2);
    b.str(1, 2, "a");
    b.put<int32_t>(0, 3, 1);
    b.null(1, 3);
    r = run_sort(s, tr, b, 4, {0, 1}, "AA", "");
    EXPECT_EQ(r.rows, (std::vector<uint32_t>{3, 1, 2, 0}));

    // Mode 2 over [3, 1, 3, NULL, NULL]: [NULL, 1, 3], count 3.
    Batch c(tr, {NTYPE_INT}, 5);
    const size_t base = tr.blocks();
    c.put<int32_t>(0, 0, 3);
    c.put<int32_t>(0, 1, 1);
    c.put<int32_t>(0, 2, 3);
    r = run_sort(s, tr, c, 5, {0}, "A", "", 2);
    EXPECT_EQ(r.count, 3u);
    // Either NULL row may be kept, so its flag is checked rather than its row number; the same
    // goes for the run of 3s, whose value is checked.
    EXPECT_EQ(c.flag(0, r.rows[0]), 0);
    EXPECT_EQ(r.rows[1], 1u);
    EXPECT_EQ(*reinterpret_cast<int32_t *>(c.cell(0, r.rows[2])), 3);

    // Key count 0 leaves the rows.
    std::vector<uint32_t> rows = {4, 2, 0};
    uint32_t count = 0;
    EXPECT_EQ(bdta3_sort(s.get(), tr.mo(), c, 3, rows.data(), 0, 0, nullptr, nullptr, nullptr,
                         nullptr, 0, nullptr, &count, 0),
              0);
    EXPECT_EQ(rows, (std::vector<uint32_t>{4, 2, 0}));
    EXPECT_EQ(count, 3u);
    // base was taken after batch c was made, so equality shows every sort above freed its work
    // areas.
    EXPECT_EQ(tr.blocks(), base);
}

TEST_F(SortDrvTest, UniqueChecksAndTheirNullRules)
{
    Budget budget(64);
    struct Case {
        int32_t compat;
        // A 99 leaves that cell unwritten, and so NULL.
        std::vector<std::pair<int, int>> rows; // 99: NULL
        int32_t want;
    };
    const int N = 99;
    // These cases report -6612 when two rows agree on the first key, and accept two rows that are
    // NULL there.
    const Case cases[] = {
        {2, {{1, 10}, {1, 11}, {2, 10}}, -6612}, // duplicate leading key a
        {2, {{1, 10}, {2, 10}, {3, 10}}, 0},
        {2, {{N, 1}, {N, 2}}, 0}, // two NULLs in a single-key check
    };
    for (const Case &c : cases) {
        Params::set(wv::dl::PARA_COMPATIBLE_MODE, c.compat);
        Session s;
        Tracker tr;
        uint32_t n = uint32_t(c.rows.size());
        Batch b(tr, {NTYPE_INT, NTYPE_INT}, n);
        for (uint32_t i = 0; i < n; i++) {
            if (c.rows[i].first != N)
                b.put<int32_t>(0, i, c.rows[i].first);
            if (c.rows[i].second != N)
                b.put<int32_t>(1, i, c.rows[i].second);
        }
        SortRun r = run_sort(s, tr, b, n, {0, 1}, "AA", "", 1);
        EXPECT_EQ(r.rc, c.want);
        if (c.want == -6612) {
            // The duplicate is recorded at each level it passes through on the way out.
            EXPECT_TRUE(s.has(-6612, "bdta3_last_col_distinct_process"));
            EXPECT_TRUE(s.has(-6612, "bdta3_sort_low"));
            EXPECT_TRUE(s.has(-6612, "bdta3_sort"));
        }
    }
    // Three keys with the last two left out (argument 15 = 1): check on key a.
    Session s;
    Tracker tr;
    Batch b(tr, {NTYPE_INT, NTYPE_INT, NTYPE_INT}, 2);
    for (uint32_t i = 0; i < 2; i++) {
        b.put<int32_t>(0, i, int32_t(i));
        b.put<int32_t>(1, i, 5);
        b.put<int32_t>(2, i, 6);
    }
    // Keys {0, 1, 2} with the last two left out check key 0, where the rows hold 0 and 1, so no
    // error; with {1, 2, 0} the checked key 1 holds 5 on both rows.
    EXPECT_EQ(run_sort(s, tr, b, 2, {0, 1, 2}, "AAA", "", 1, 1).rc, 0);
    EXPECT_EQ(run_sort(s, tr, b, 2, {1, 2, 0}, "AAA", "", 1, 1).rc, -6612);
    // Without the flag only the last key is left out: keys 1 and 2 are (5, 6) on both rows, a
    // duplicate.
    EXPECT_EQ(run_sort(s, tr, b, 2, {1, 2, 0}, "AAA", "", 1, 0).rc, -6612);
    // Keys 1 and 0 are (5, 0) and (5, 1), which differ, so no error.
    EXPECT_EQ(run_sort(s, tr, b, 2, {1, 0, 2}, "AAA", "", 1, 0).rc, 0);

    // Two-key check with NULL last keys inside a run of equal first keys:
    // a duplicate unless the compatibility mode is MySQL (4) or PG (7).
    for (int32_t compat : {2, 4, 7}) {
        Params::set(wv::dl::PARA_COMPATIBLE_MODE, compat);
        // Keys 0 and 2 are written; key 1 is left NULL on both rows.
        Batch t(tr, {NTYPE_INT, NTYPE_INT, NTYPE_INT}, 2);
        for (uint32_t i = 0; i < 2; i++) {
            t.put<int32_t>(0, i, 1);
            t.put<int32_t>(2, i, int32_t(i));
        }
        Session s2;
        EXPECT_EQ(run_sort(s2, tr, t, 2, {0, 1, 2}, "AAA", "", 1).rc, compat == 2 ? -6612 : 0)
            << compat;
        // Equal last keys within the NULL rows of a leading key.
        Batch u(tr, {NTYPE_INT, NTYPE_INT, NTYPE_INT}, 2);
        for (uint32_t i = 0; i < 2; i++) {
            u.put<int32_t>(1, i, 1);
            u.put<int32_t>(2, i, int32_t(i));
        }
        EXPECT_EQ(run_sort(s2, tr, u, 2, {0, 1, 2}, "AAA", "", 1).rc, compat == 2 ? -6612 : 0)
            << compat;
    }
}

TEST_F(SortDrvTest, RowNumbersOutsideTheBatchAreRefused)
{
    // The host's row numbers address cells: one past the key column's cells
    // (or, through a selector, past the batch's rows or its cells) is
    // refused before anything is read.
    Budget budget(64);
    Session s;
    Tracker tr;
    Batch b(tr, {NTYPE_INT, NTYPE_INT}, 4);
    for (uint32_t r = 0; r < 4; r++) {
        b.put<int32_t>(0, r, int32_t(4 - r));
        b.put<int32_t>(1, r, int32_t(r));
    }
    const uint16_t cols[] = {0, 1};
    // The key column's cell capacity; the bad numbers are one past it, seven past it and the
    // largest uint32_t.
    const uint32_t cap = b.b->cols[0].data->capacity;
    for (uint32_t bad : {cap, cap + 7, 0xFFFFFFFFu}) {
        SCOPED_TRACE(bad);
        std::vector<uint32_t> rows = {0, bad, 2};
        uint32_t count = 0;
        // Cleared each time so that has() sees only this iteration's errors.
        s.clear();
        EXPECT_EQ(bdta3_sort(s.get(), tr.mo(), b, 3, rows.data(), 0, 2, cols, "AA", nullptr,
                             nullptr, 0, nullptr, &count, 0),
                  -543);
        EXPECT_TRUE(s.has(-543, "bdta3_sort_low"));
        // Given a null-position string, the refusal is recorded under bdta3_sort_low_nullex rather
        // than bdta3_sort_low.
        EXPECT_EQ(bdta3_sort_with_selector(s.get(), tr.mo(), b, 3, rows.data(), 0, 2, cols, "AA",
                                           "\1\1", 0, nullptr, &count),
                  -543);
        EXPECT_TRUE(s.has(-543, "bdta3_sort_low_nullex"));
    }
    // Through a selector the numbers are the batch's rows, and the
    // selector's entries its cells.
    uint16_t sel[4] = {3, 2, 1, 0};
    b.b->cols[1].row_sel = sel;
    std::vector<uint32_t> rows = {0, 1, 2, 3};
    uint32_t count = 0;
    EXPECT_EQ(bdta3_sort_with_selector(s.get(), tr.mo(), b, 4, rows.data(), 0, 2, cols, "DA",
                                       nullptr, 0, nullptr, &count),
              0);
    // Row 4 is past the four rows the selector covers.
    rows = {0, 4};
    EXPECT_EQ(bdta3_sort_with_selector(s.get(), tr.mo(), b, 2, rows.data(), 0, 2, cols, "DA",
                                       nullptr, 0, nullptr, &count),
              -543);
    // The row numbers are in range, but selector entry 1 now points one past column 1's cells.
    sel[1] = uint16_t(cap);
    rows = {0, 1};
    EXPECT_EQ(bdta3_sort_with_selector(s.get(), tr.mo(), b, 2, rows.data(), 0, 2, cols, "DA",
                                       nullptr, 0, nullptr, &count),
              -543);
    b.b->cols[1].row_sel = nullptr;
}

TEST_F(SortDrvTest, FailuresEndTheSortAndFreeEverything)
{
    Params::set(wv::dl::PARA_SORT_OPT_SIZE, 1);
    std::mt19937 rng(5);
    Table t = random_table(rng, 400, {NTYPE_INT, NTYPE_INT, NTYPE_VARCHAR});
    // Allocation failure at every step: -503 or a sorted result, budget back at 0.
    for (uint64_t fail = 1; fail < 40; fail++) {
        Budget budget(64);
        Session s;
        Tracker tr;
        {
            Batch b(tr, t.types, 400);
            fill(b, t);
            tr.fail_at = tr.allocs + fail;
            SortRun r = run_sort(s, tr, b, 400, {0, 1, 2}, "ADA", "", 2);
            EXPECT_TRUE(r.rc == 0 || r.rc == -503) << r.rc;
            if (r.rc == -503) {
                EXPECT_TRUE(s.has(-503, "bdta3_sort_low"));
            }
            // Cleared so that nothing after the sort is made to fail, and the block count is taken
            // only after the Batch is gone.
            tr.fail_at = 0;
        }
        EXPECT_EQ(tr.blocks(), 0u) << "at failure " << fail;
    }
    // A key column outside the batch.
    Budget budget(64);
    Session s;
    Tracker tr;
    Batch b(tr, {NTYPE_INT}, 3);
    const size_t base = tr.blocks();
    // Column 1 does not exist in a one-column batch; the second call passes two zero null-position
    // bytes, so the error comes from bdta3_sort_low_nullex.
    SortRun r = run_sort(s, tr, b, 3, {1}, "A", "");
    EXPECT_EQ(r.rc, -543);
    r = run_sort(s, tr, b, 3, {0, 1}, "AA", std::string(2, '\0'));
    EXPECT_EQ(r.rc, -543);
    EXPECT_TRUE(s.has(-543, "bdta3_sort_low_nullex"));
    // A deep key list: the stack check ends it with -3528, no crash.
    std::vector<uint16_t> deep(65535, 0);
    // 65,535 keys, all on column 0, is the largest count that fits the uint16_t key-count
    // argument.
    SortRun d = run_sort(s, tr, b, 3, deep, std::string(65535, 'A'), "");
    EXPECT_EQ(d.rc, -3528);
    EXPECT_TRUE(s.has(-3528, "bdta3_sort_low"));
    EXPECT_EQ(tr.blocks(), base);
}

TEST_F(SortDrvTest, AFailedLobCompareEndsTheSort)
{
    Budget budget(64);
    Session s;
    SortHost host;
    // The host is installed and attached to the session, so BLOB keys are compared by its lob
    // routine, which counts calls and fails with fail_code after fail_after calls.
    SortHost::install();
    host.attach(s.get());
    Tracker tr;
    Batch b(tr, {NTYPE_BLOB}, 6);
    // Six one-byte values cycling through 'a', 'b' and 'c', so three distinct keys.
    for (uint32_t i = 0; i < 6; i++)
        b.str(0, i, std::string(1, char('a' + i % 3)));
    const size_t base = tr.blocks();
    for (int32_t mode : {0, 2}) {
        SortHost::lob().calls = 0;
        SortHost::lob().fail_code = -7003;
        SortHost::lob().fail_after = mode == 0 ? 2 : 12;
        SortRun r = run_sort(s, tr, b, 6, {0}, "A", "", mode);
        EXPECT_EQ(r.rc, -7003) << mode;
        EXPECT_TRUE(s.has(-7003, "bdta3_sort_low"));
    }
    // Without a failure the host's order is used and distinct merges equals.
    SortHost::lob().fail_code = 0;
    SortRun r = run_sort(s, tr, b, 6, {0}, "A", "", 2);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.count, 3u);
    EXPECT_EQ(tr.blocks(), base);
}

TEST_F(SortDrvTest, SelectorsAndEmptyStrings)
{
    Budget budget(64);
    Session s;
    Tracker tr;
    Batch b(tr, {NTYPE_VARCHAR, NTYPE_INT}, 4);
    // Column 0 holds "b", "", NULL and "", and column 1 holds 10, 9, 8 and 7.
    b.str(0, 0, "b");
    b.str(0, 1, "");
    b.null(0, 2);
    b.str(0, 3, "");
    for (uint32_t i = 0; i < 4; i++)
        b.put<int32_t>(1, i, int32_t(10 - i));
    const size_t base = tr.blocks();
    // Empty-string mode: the empty rows form one run after the NULL rows,
    // sorted there on the next key.
    SortHost host;
    host.sess.mode_word = 3;
    host.attach(s.get());
    SortRun r = run_sort(s, tr, b, 4, {0, 1}, "AA", "");
    EXPECT_EQ(r.rc, 0);
    // Row 2 (NULL) leads, the empty rows 3 and 1 follow ordered by key 1 (7 before 9), and "b"
    // comes last.
    EXPECT_EQ(r.rows, (std::vector<uint32_t>{2, 3, 1, 0}));
    // Detaching the host session means the sorts below do not run in empty-string mode.
    s.ctx.ini_sess = nullptr;

    // A selector maps the caller's rows to the column's cells.
    uint16_t sel[] = {3, 2, 1, 0};
    b.b->cols[1].row_sel = sel;
    std::vector<uint32_t> rows = {0, 1, 2, 3};
    uint32_t count = 0;
    const uint16_t cols[] = {1};
    EXPECT_EQ(bdta3_sort_with_selector(s.get(), tr.mo(), b, 4, rows.data(), 0, 1, cols, "A",
                                       nullptr, 0, nullptr, &count),
              0);
    // Row i reads cell 3 − i, value 10 − (3 − i) = 7 + i, so the rows are already ascending and
    // stay put.
    EXPECT_EQ(rows, (std::vector<uint32_t>{0, 1, 2, 3})); // cells 7, 8, 9, 10
    b.b->cols[1].row_sel = nullptr;
    EXPECT_EQ(tr.blocks(), base);
}

// Inputs already in order, against it, or dominated by one value take the
// short ways round the kernels; the rows must come out as the stable
// reference has them wherever the path is stable: the passes that leave or
// reverse the rows for every key they take, and the bucket sort (whose
// numeric passes are stable) for every shape; elsewhere the keys match and
// the dominant value's rows keep their input order.
TEST_F(SortDrvTest, PresortedAndDominantInputsKeepTheStableOrder)
{
    Budget budget(64);
    const uint32_t n = 400;
    struct Shape {
        const char *name;
        // A bit mask of the directions in which exact stable order is checked: 3 means both; "all
        // equal" and "strictly descending" qualify in both because they have no ties to reorder.
        int presorted; // in order or strictly against it: 1 ascending, 2 descending
        int64_t (*value)(uint32_t r, std::mt19937 &rng);
    };
    const Shape shapes[] = {
        {"ascending with ties", 1, [](uint32_t r, std::mt19937 &) { return int64_t(r / 3); }},
        {"all equal", 3, [](uint32_t, std::mt19937 &) { return int64_t(7); }},
        {"strictly descending", 3, [](uint32_t r, std::mt19937 &) { return int64_t(n - r); }},
        {"descending with ties", 0,
         [](uint32_t r, std::mt19937 &) { return int64_t((n - r) / 2); }},
        {"sorted but the last", 0,
         [](uint32_t r, std::mt19937 &) { return r + 1 == n ? int64_t(-1) : int64_t(r); }},
        {"95% in the middle", 0,
         [](uint32_t, std::mt19937 &rng) { return rng() % 20 == 0 ? int64_t(rng() % 100) : 50; }},
        {"95% the least", 0,
         [](uint32_t, std::mt19937 &rng) { return rng() % 20 == 0 ? int64_t(rng() % 100) : 0; }},
        {"95% the greatest", 0,
         [](uint32_t, std::mt19937 &rng) { return rng() % 20 == 0 ? int64_t(rng() % 100) : 99; }},
        {"half one value", 0,
         [](uint32_t r, std::mt19937 &rng) { return r % 2 == 0 ? int64_t(rng() % 100) : 42; }},
    };
    const uint16_t types[] = {NTYPE_INT, NTYPE_BIGINT, NTYPE_DOUBLE, NTYPE_VARCHAR};
    for (const Shape &sh : shapes)
        for (uint16_t type : types) {
            std::mt19937 rng(5);
            std::vector<int64_t> v(n);
            for (uint32_t r = 0; r < n; r++)
                v[r] = sh.value(r, rng);
            Tracker tr;
            Batch b(tr, {type}, n);
            // Each encoding keeps the order of v: BIGINT moves it above 32 bits (7 →
            // 481036337152), DOUBLE adds fractions (7 → 1.75), and 200000 + v stays six digits for
            // v from −1 to 400.
            for (uint32_t r = 0; r < n; r++) {
                if (type == NTYPE_INT)
                    b.put<int32_t>(0, r, int32_t(v[r]));
                else if (type == NTYPE_BIGINT)
                    b.put<int64_t>(0, r, v[r] * (int64_t(1) << 36));
                else if (type == NTYPE_DOUBLE)
                    b.put<double>(0, r, double(v[r]) / 4);
                else // fixed width, so that the text order is the number order
                    b.str(0, r, std::to_string(200000 + v[r]));
            }
            // A value on nine rows in ten, whose rows must keep their input order.
            std::map<int64_t, uint32_t> freq;
            for (int64_t x : v)
                freq[x]++;
            // The most frequent value; on a frequency tie max_element keeps the first, the
            // smallest.
            int64_t major = std::max_element(freq.begin(), freq.end(), [](auto &a, auto &c) {
                                return a.second < c.second;
                            })->first;
            for (char order : {'A', 'D'})
                for (int32_t flag : {0, 4}) {
                    SCOPED_TRACE(testing::Message() << sh.name << " type " << type << " order "
                                                    << order << " bucket flag " << flag);
                    std::vector<uint32_t> want(n), rows(n);
                    for (uint32_t i = 0; i < n; i++)
                        want[i] = rows[i] = i;
                    std::stable_sort(want.begin(), want.end(), [&](uint32_t a, uint32_t c) {
                        return order == 'A' ? v[a] < v[c] : v[a] > v[c];
                    });
                    Params::set(wv::dl::PARA_SORT_FLAG, flag);
                    Session s;
                    const uint16_t col = 0;
                    const char orders[] = {order, 0};
                    uint32_t count = 0;
                    const size_t base = tr.blocks();
                    ASSERT_EQ(bdta3_sort_with_selector(s.get(), tr.mo(), b, n, rows.data(), 0, 1,
                                                       &col, orders, nullptr, 0, nullptr, &count),
                              0);
                    EXPECT_EQ(tr.blocks(), base);
                    ASSERT_EQ(count, n);
                    for (uint32_t i = 0; i < n; i++)
                        ASSERT_EQ(v[rows[i]], v[want[i]]) << "key at " << i;
                    // Example: "ascending with ties", INT, order 'D', flag 0 has neither the
                    // bucket sort nor the descending bit, so only keys are checked.
                    const bool stable =
                        (flag != 0 && type != NTYPE_VARCHAR) ||
                        ((sh.presorted & (order == 'A' ? 1 : 2)) != 0 && type != NTYPE_DOUBLE);
                    if (stable) {
                        EXPECT_EQ(rows, want);
                    }
                    // Distinct: one row per value, from the same-flag bitmap where the
                    // bucket sort gave one.
                    std::vector<uint32_t> d(n);
                    for (uint32_t i = 0; i < n; i++)
                        d[i] = i;
                    uint32_t kept = 0;
                    ASSERT_EQ(bdta3_sort_with_selector(s.get(), tr.mo(), b, n, d.data(), 0, 1, &col,
                                                       orders, nullptr, 2, nullptr, &kept),
                              0);
                    ASSERT_EQ(kept, freq.size());
                    for (uint32_t i = 1; i < kept; i++)
                        EXPECT_TRUE(order == 'A' ? v[d[i - 1]] < v[d[i]] : v[d[i - 1]] > v[d[i]])
                            << "distinct at " << i;
                    // With the bucket sort and one value on at least 360 of 400 rows, that value's
                    // rows in the full sort must appear in increasing row order.
                    if (flag != 0 && freq[major] >= n * 9 / 10) {
                        uint32_t last = 0;
                        bool first = true;
                        for (uint32_t r : rows)
                            if (v[r] == major) {
                                EXPECT_TRUE(first || r > last) << "row " << r;
                                last = r;
                                first = false;
                            }
                    }
                }
        }
}

// A last key over rows whose values already stand in order, or strictly
// against it, is settled from the rows alone. Its result must be the one the
// items' way gives: the same rows sorted on the key and then on a constant
// key, whose first level goes that way. Where the input is in the requested
// order (or strictly against it) that is the stable order as well.
TEST_F(SortDrvTest, PresortedLastKeyGivesTheItemsResult)
{
    Budget budget(64);
    const uint32_t n = 300;
    struct Shape {
        const char *name;
        int presorted; // 1 in ascending order, 2 in descending order (or strictly against)
        double (*rank)(uint32_t i);
        bool with_null = false;
    };
    const Shape shapes[] = {
        {"ascending", 3, [](uint32_t i) { return double(i); }},
        {"ascending with ties", 1, [](uint32_t i) { return double(i / 3); }},
        {"all equal", 3, [](uint32_t) { return 7.0; }},
        {"strictly descending", 3, [](uint32_t i) { return double(n - i); }},
        {"descending with ties", 2, [](uint32_t i) { return double((n - i) / 2); }},
        {"ascending but the last", 0, [](uint32_t i) { return i + 1 == n ? -1.0 : double(i); }},
        {"ascending with a NULL", 0, [](uint32_t i) { return double(i); }, true},
        {"negative then positive zeros", 1, [](uint32_t i) { return i < n / 2 ? -0.0 : 0.0; }},
        {"positive then negative zeros", 0, [](uint32_t i) { return i < n / 2 ? 0.0 : -0.0; }},
    };
    const uint16_t types[] = {NTYPE_INT, NTYPE_BIGINT, NTYPE_DOUBLE, NTYPE_DATETIME, NTYPE_VARCHAR};
    std::vector<uint32_t> perm(n);
    for (uint32_t i = 0; i < n; i++)
        perm[i] = i;
    // Shuffled once with a fixed seed and shared by every shape and type.
    std::shuffle(perm.begin(), perm.end(), std::mt19937(11));
    for (const Shape &sh : shapes)
        for (uint16_t type : types) {
            Tracker tr;
            Batch b(tr, {type, NTYPE_INT}, n);
            // Row perm[i] holds the shape's i-th value, so the row list perm
            // walks the shape.
            std::vector<double> v(n);
            for (uint32_t i = 0; i < n; i++) {
                const uint32_t r = perm[i];
                const double x = sh.rank(i);
                v[r] = x;
                // Column 1 is 0 on every row, the constant second key.
                b.put<int32_t>(1, r, 0);
                if (type == NTYPE_INT)
                    b.put<int32_t>(0, r, int32_t(x));
                else if (type == NTYPE_BIGINT)
                    b.put<int64_t>(0, r, int64_t(x) * (int64_t(1) << 36));
                else if (type == NTYPE_DOUBLE)
                    b.put<double>(0, r, x);
                else if (type == NTYPE_DATETIME) {
                    wvtime t{};
                    // k counts months from January 1900: x = 13 gives k = 14, year 1901, month 3;
                    // x = −1 gives January 1900.
                    const int32_t k = int32_t(x) + 1;
                    t.year = int16_t(1900 + k / 12);
                    t.month = uint8_t(1 + k % 12);
                    t.day = 1;
                    t.zone = 1000;
                    b.put<wvtime>(0, r, t);
                } else {
                    b.str(0, r, std::to_string(200000 + int64_t(x)));
                }
            }
            if (sh.with_null)
                b.null(0, perm[n / 2]);
            // The type's comparator, used as the reference order below with a null context and 0
            // as its last argument.
            sort2_cmp_fn cmp = sort2_simple_fun_search(type);
            for (char order : {'A', 'D'})
                for (int32_t flag : {0, 4}) {
                    SCOPED_TRACE(testing::Message() << sh.name << " type " << type << " order "
                                                    << order << " bucket flag " << flag);
                    Params::set(wv::dl::PARA_SORT_FLAG, flag);
                    Session s;
                    const uint16_t cols[] = {0, 1};
                    const char orders[] = {order, 'A', 0};
                    // Both lists start in walk order; rows is sorted on one key, twice on the key
                    // plus the constant one, and the two results must match.
                    std::vector<uint32_t> rows = perm, twice = perm;
                    uint32_t count = 0;
                    const size_t base = tr.blocks();
                    ASSERT_EQ(bdta3_sort_with_selector(s.get(), tr.mo(), b, n, rows.data(), 0, 1,
                                                       cols, orders, nullptr, 0, nullptr, &count),
                              0);
                    ASSERT_EQ(count, n);
                    ASSERT_EQ(bdta3_sort_with_selector(s.get(), tr.mo(), b, n, twice.data(), 0, 2,
                                                       cols, orders, nullptr, 0, nullptr, &count),
                              0);
                    EXPECT_EQ(tr.blocks(), base);
                    EXPECT_EQ(rows, twice);
                    if (sh.with_null) {
                        // No null positions are passed, so the NULL row comes first in both
                        // orders.
                        EXPECT_EQ(rows[0], perm[n / 2]) << "the NULL row leads";
                        continue;
                    }
                    // The comparator's order, equal keys in input order.
                    std::vector<uint32_t> want = perm;
                    std::stable_sort(want.begin(), want.end(), [&](uint32_t a, uint32_t c) {
                        int32_t r = cmp(nullptr, b.cell(0, a), b.cell(0, c), 0);
                        return order == 'A' ? r < 0 : r > 0;
                    });
                    for (uint32_t i = 0; i < n; i++)
                        ASSERT_EQ(cmp(nullptr, b.cell(0, rows[i]), b.cell(0, want[i]), 0), 0)
                            << "key at " << i;
                    // Signed zeros differ for the bucket sort, not for the comparator;
                    // without the bucket sort DOUBLE and TIMESTAMP keys take the heap
                    // sort, which is not stable.
                    const bool zeros = type == NTYPE_DOUBLE && sh.rank(0) == 0.0 && flag != 0;
                    const bool heap = flag == 0 && (type == NTYPE_DOUBLE || type == NTYPE_DATETIME);
                    if ((sh.presorted & (order == 'A' ? 1 : 2)) != 0 && !zeros && !heap) {
                        EXPECT_EQ(rows, want);
                    }
                }
        }
}

} // namespace
} // namespace sort_drv_test
