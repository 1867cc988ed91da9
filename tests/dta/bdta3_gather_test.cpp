// Gathers by row-index list: every type code's class copies the listed
// cells or nothing, the edges of flags, selectors and rebasing, the
// batch-level operations' row counts and refusals, and a string space that
// fails part way.
#include <stdlib.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "dta_support.h"
#include "wv/ntype.h"
#include "wv/ntype_code.h"
#include "wv_child_log.h"
#include "wv_dta_host.h"

namespace bdta3_gather_test
{
namespace
{

using dtatest::Session;
using dtatest::Tracker;

// Adds nothing to wvtest::DtaHostTest, so every test below runs with that fixture's setup and
// teardown.
class GatherTest : public wvtest::DtaHostTest
{
};

// A batch of one column per type given, cap rows, every flag 1, each cell's
// bytes a pattern of its row (strings: "row<r>" and a blank count of r).
struct Batch {
    // Borrowed, not owned: the destructor frees through this session and the tracker's memory
    // object, so both must outlive the Batch, as they do in every test here.
    Session &s;
    Tracker &t;
    // Owned by the wrapper and released in the destructor.
    bdta3 *b = nullptr;
    Batch(Session &s_, Tracker &t_, std::vector<uint16_t> types, uint32_t cap, uint32_t rows,
          uint8_t seed)
        : s(s_), t(t_)
    {
        // One column per entry of types, each with room for cap rows; the count is narrowed to 16
        // bits.
        b = bdta3_create_with_col_data(s.get(), t.mo(), static_cast<uint16_t>(types.size()),
                                       types.data(), cap);
        EXPECT_NE(b, nullptr);
        // The row count is set apart from the capacity: destinations pass rows 0, yet all cap
        // cells are still filled below so untouched cells have known contents.
        b->n_rows = rows;
        for (uint16_t c = 0; c < b->n_cols; c++) {
            coldata *d = b->cols[c].data;
            b->cols[c].all_not_null = 1;
            // Flags are set over the whole capacity, not just n_rows, so a destination row a
            // gather never reaches keeps flag 1 and its pattern.
            memset(d->null_flags, 1, cap);
            // A zero-width column has no value bytes to fill; only its flags and all-not-null word
            // are set.
            if (d->step == 0)
                continue;
            if (d->set == bdta3_set_str) {
                for (uint32_t r = 0; r < cap; r++) {
                    // For row 3 and seed 1 this gives "row3b"; seed 2 gives "row3c", so a source
                    // cell (seed 1) and a destination cell (seed 2) never compare equal.
                    std::string v = "row" + std::to_string(r) + static_cast<char>('a' + seed % 26);
                    colstr *cell = reinterpret_cast<colstr *>(d->values) + r;
                    cell->data = static_cast<char *>(
                        bdta3_col_space_alloc(s.get(), t.mo(), d, static_cast<uint32_t>(v.size())));
                    memcpy(cell->data, v.data(), v.size());
                    cell->len = static_cast<uint32_t>(v.size());
                    // The blank count repeats the row number, so cell() shows it as "3:row3b" for
                    // row 3 of a seed-1 batch.
                    cell->n_blank = r;
                }
                continue;
            }
            // Byte i of the value area is seed + 7i, truncated to 8 bits. With step 4 and seed 1,
            // row 1 holds 29, 36, 43, 50. Source and destination seeds differ by 1, so their bytes
            // differ at every position.
            for (uint32_t i = 0; i < cap * static_cast<uint32_t>(d->step); i++)
                d->values[i] = static_cast<uint8_t>(seed + i * 7);
        }
    }
    // The tests check t.blocks() == 0 only after this has run for every Batch in scope.
    ~Batch() { bdta3_free2(s.get(), t.mo(), b); }
    coldata *d(uint16_t c) const { return b->cols[c].data; }
    // Renders a cell for comparison, ignoring its null flag: strings as "<n_blank>:<bytes>", other
    // cells as their step raw bytes at offset r * step.
    std::string cell(uint16_t c, uint32_t r) const
    {
        const coldata *x = d(c);
        if (x->set == bdta3_set_str) {
            const colstr *cs = reinterpret_cast<const colstr *>(x->values) + r;
            return std::to_string(cs->n_blank) + ":" + std::string(cs->data, cs->len);
        }
        const auto *p =
            reinterpret_cast<const char *>(x->values) + r * static_cast<uint32_t>(x->step);
        return std::string(p, static_cast<size_t>(x->step));
    }
};

// Every type code: the classes with a gather copy the listed cells as
// bytes (strings into the destination's own space), the others nothing.
TEST_F(GatherTest, EveryTypeCodeByItsClass)
{
    // An unordered list that includes row 0, so the order of the gathered rows is checked as well.
    const uint32_t rows[] = {5, 3, 0};
    // Codes 0 through 60 inclusive, well past the last code expected to gather.
    for (uint16_t type = 0; type <= 60; type++) {
        SCOPED_TRACE(type);
        // A fresh session and tracker for each code, so the block count at the end covers that
        // code alone.
        Session s;
        Tracker t;
        {
            Batch src(s, t, {type}, 8, 8, 1);
            Batch dst(s, t, {type}, 8, 0, 2);
            // Leaving the block here runs both Batch destructors, but it also skips this code's
            // block-count check.
            if (src.b == nullptr || dst.b == nullptr || src.d(0) == nullptr)
                continue;
            std::vector<std::string> before;
            // A snapshot of the destination before either gather. It stays empty for zero-width
            // columns, which are never compared.
            for (uint32_t r = 0; r < 8 && src.d(0)->step != 0; r++)
                before.push_back(dst.cell(0, r));
            // Start 0 uses the copy member and start 4 the append member, both with the same three
            // listed rows. Each must return 0, including for codes that gather nothing.
            for (uint32_t start : {0u, 4u}) {
                int32_t rc = start == 0
                                 ? bdta3_col_scatter_copy(s.get(), t.mo(), &dst.b->cols[0],
                                                          &src.b->cols[0], rows, 3, type)
                                 : bdta3_col_scatter_append(s.get(), t.mo(), &dst.b->cols[0], start,
                                                            &src.b->cols[0], rows, 3, type);
                EXPECT_EQ(rc, 0);
            }
            // Zero-width columns have no cells to compare, so only the return codes above are
            // checked for them.
            if (src.d(0)->step == 0)
                continue;
            // The expected split: codes 0 to 29 except 4 gather, and every other code leaves the
            // destination as it was.
            const bool gathers = type != 4 && type <= 29;
            // Destination rows 0–2 and 4–6 should each hold source rows 5, 3, 0 in list order; for
            // example, destination row 5 holds source row 3.
            for (uint32_t start : {0u, 4u})
                for (uint32_t i = 0; i < 3; i++)
                    EXPECT_EQ(dst.cell(0, start + i),
                              gathers ? src.cell(0, rows[i]) : before[start + i]);
            // Rows 3 and 7 lie outside both written ranges and must keep their cells.
            EXPECT_EQ(dst.cell(0, 3), before[3]);
            EXPECT_EQ(dst.cell(0, 7), before[7]);
            // A gathered string must point into the destination's space rather than share the
            // source's bytes; destination row 0 came from source row 5.
            if (gathers && dst.d(0)->set == bdta3_set_str) {
                EXPECT_NE(reinterpret_cast<colstr *>(dst.d(0)->values)[0].data,
                          reinterpret_cast<colstr *>(src.d(0)->values)[5].data);
            }
        }
        // Both batches are out of scope here, so any string space or column block left over would
        // show as a nonzero count.
        EXPECT_EQ(t.blocks(), 0u);
    }
}

// The edges of one gather: flags, the all-not-null word, selectors and the
// rebased list.
TEST_F(GatherTest, FlagsSelectorsAndRebasing)
{
    // One gather: how the source is altered, which member runs, the destination's word before, and
    // the expected cells, flags and word after.
    struct Case {
        const char *name;
        uint16_t type;
        std::function<void(Batch &)> prepare; // the source
        std::vector<uint32_t> rows;
        // A nonzero base selects the _ex3 member, which takes each list entry minus base as the
        // row.
        uint32_t base;  // rebased member when non-zero
        uint32_t start; // copy when 0 and base 0
        // The destination's all_not_null word, set before the gather.
        uint32_t dst_word;
        // Indexed by list position. The value is the physical source row whose cell should arrive,
        // or kept when the destination's earlier cell must stay.
        std::vector<uint32_t> want_src_rows; // physical; ~0u: cell kept
        std::vector<uint8_t> want_flags;
        uint32_t want_word;
    };
    // ~0u can never be a real row in these 8-row batches, so it works as the "cell kept" marker.
    const uint32_t kept = ~0u;
    const std::vector<Case> cases = {
        {"n = 0 copy: the word copied, nothing written",
         NTYPE_INT,
         [](Batch &x) { x.b->cols[0].all_not_null = 0; },
         {},
         0,
         0,
         1,
         {},
         {},
         0},
        {"n = 0 append: the word ANDed", NTYPE_INT, [](Batch &) {}, {}, 0, 2, 0, {}, {}, 0},
        {"all-not-null source with a flag 2: flag 1, cell copied",
         NTYPE_INT,
         [](Batch &x) { x.d(0)->null_flags[4] = 2; },
         {4, 1},
         0,
         0,
         0,
         {4, 1},
         {1, 1},
         1},
        {"a NULL row keeps the destination's cell",
         NTYPE_INT,
         [](Batch &x) {
             // With the source word cleared, the per-row flags count: row 2's flag 0 keeps the
             // destination's cell and writes flag 0, and row 6's flag 5 is carried over along with
             // its cell. The copy sets the destination word to the source's 0.
             x.b->cols[0].all_not_null = 0;
             x.d(0)->null_flags[2] = 0;
             x.d(0)->null_flags[6] = 5;
         },
         {2, 6, 1},
         0,
         0,
         1,
         {kept, 6, 1},
         {0, 5, 1},
         0},
        {"a selector maps the listed row",
         NTYPE_BIGINT,
         [](Batch &x) {
             // Static so the array outlives the lambda. Listed row r maps to physical row 7 − r,
             // so rows 0 and 2 read physical rows 7 and 5.
             static uint16_t sel[8] = {7, 6, 5, 4, 3, 2, 1, 0};
             x.b->cols[0].row_sel = sel;
         },
         {0, 2},
         0,
         3,
         1,
         {7, 5},
         {1, 1},
         1},
        {"rebased: base 1000, entries 1000 and 1003",
         NTYPE_DOUBLE,
         [](Batch &) {},
         {1000, 1003},
         1000,
         1,
         1,
         {0, 3},
         {1, 1},
         1},
        {"rebased through a selector",
         NTYPE_DATE,
         [](Batch &x) {
             // Rebased entries 3, 7, 0 map through sel to physical rows 4, 0, 1. Physical row 4 is
             // flagged NULL, which gives {kept, 0, 1} with flags {0, 1, 1}. Appending with source
             // word 0 and destination word 1 leaves 0.
             static uint16_t sel[8] = {1, 2, 3, 4, 5, 6, 7, 0};
             x.b->cols[0].row_sel = sel;
             x.b->cols[0].all_not_null = 0;
             x.d(0)->null_flags[4] = 0;
         },
         {1003, 1007, 1000},
         1000,
         2,
         1,
         {kept, 0, 1},
         {0, 1, 1},
         0},
        {"string flag 8: the flag and no cell",
         NTYPE_VARCHAR,
         [](Batch &x) {
             // For a string, flag 8 reaches the destination as-is but its cell is not copied,
             // while flag 2 at row 5 is copied together with its cell.
             x.b->cols[0].all_not_null = 0;
             x.d(0)->null_flags[3] = 8;
             x.d(0)->null_flags[5] = 2;
         },
         {3, 5},
         0,
         0,
         1,
         {kept, 5},
         {8, 2},
         0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Session s;
        Tracker t;
        {
            Batch src(s, t, {k.type}, 8, 8, 1);
            Batch dst(s, t, {k.type}, 8, 0, 2);
            // The source is changed after construction and before the gather, so its cells are
            // still the seed-1 pattern.
            k.prepare(src);
            dst.b->cols[0].all_not_null = k.dst_word;
            std::vector<std::string> before;
            for (uint32_t r = 0; r < 8; r++)
                before.push_back(dst.cell(0, r));
            // Flag snapshot used to check that rows outside the written range keep their flags.
            std::vector<uint8_t> flags_before(dst.d(0)->null_flags, dst.d(0)->null_flags + 8);
            auto n = static_cast<uint32_t>(k.rows.size());
            int32_t rc;
            // Member choice: any nonzero base goes to _ex3, start 0 goes to the copy, and
            // everything else to the plain append.
            if (k.base != 0)
                rc =
                    bdta3_col_scatter_append_ex3(s.get(), t.mo(), &dst.b->cols[0], k.start,
                                                 &src.b->cols[0], k.rows.data(), k.base, n, k.type);
            else if (k.start == 0)
                rc = bdta3_col_scatter_copy(s.get(), t.mo(), &dst.b->cols[0], &src.b->cols[0],
                                            k.rows.data(), n, k.type);
            else
                rc = bdta3_col_scatter_append(s.get(), t.mo(), &dst.b->cols[0], k.start,
                                              &src.b->cols[0], k.rows.data(), n, k.type);
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(dst.b->cols[0].all_not_null, k.want_word);
            for (uint32_t r = 0; r < 8; r++) {
                // When r < start this subtraction wraps to a huge value, so the listed test needs
                // both r >= start and i < n.
                uint32_t i = r - k.start;
                bool listed = r >= k.start && i < n;
                if (!listed) {
                    EXPECT_EQ(dst.cell(0, r), before[r]) << r;
                    EXPECT_EQ(dst.d(0)->null_flags[r], flags_before[r]) << r;
                    continue;
                }
                EXPECT_EQ(dst.d(0)->null_flags[r], k.want_flags[i]) << r;
                EXPECT_EQ(dst.cell(0, r),
                          k.want_src_rows[i] == kept ? before[r] : src.cell(0, k.want_src_rows[i]))
                    << r;
            }
            // Detaches the static selector array from the source before the batch is freed.
            src.b->cols[0].row_sel = nullptr;
        }
        // The batches are destroyed by now, so the count shows only blocks left behind.
        EXPECT_EQ(t.blocks(), 0u);
    }
}

// The batch-level operations: rows taken, the list position and row counts,
// the all-not-null word of a copy, and the refusals with their log line.
TEST_F(GatherTest, BatchLevelCountsAndRefusals)
{
    // Shared by both blocks below; the block count at the end covers all their batches together.
    Session s;
    Tracker t;
    // Sixty entries (i * 7) % 50, all below 50: list[6] is 42 and list[12] is 34.
    std::vector<uint32_t> list(60);
    for (uint32_t i = 0; i < 60; i++)
        list[i] = (i * 7) % 50;
    {
        // Destination rows 0: every column by copy, its word the source's.
        Batch src(s, t, {NTYPE_INT, NTYPE_VARCHAR}, 50, 50, 1);
        // The source's VARCHAR word is 0 and the destination's INT word is 0, so the copy must
        // overwrite both words with the source's values.
        src.b->cols[1].all_not_null = 0;
        Batch dst(s, t, {NTYPE_INT, NTYPE_VARCHAR}, 8, 0, 2);
        dst.b->cols[0].all_not_null = 0;
        // Seeded with a value no call would produce, so the assignments below are visible.
        uint32_t next = 99;
        // Capacity 8, list position 2, count 5 into an empty destination: next becomes 2 + 5 = 7
        // and the row count becomes 5.
        ASSERT_EQ(
            bdta3_append_with_site_ex(s.get(), t.mo(), src.b, 8, 2, 5, list.data(), dst.b, &next),
            0);
        EXPECT_EQ(next, 7u);
        EXPECT_EQ(dst.b->n_rows, 5u);
        EXPECT_EQ(dst.b->cols[0].all_not_null, 1u);
        EXPECT_EQ(dst.b->cols[1].all_not_null, 0u);
        // Destination row 4 is list entry 2 + 4 = 6.
        EXPECT_EQ(dst.cell(1, 4), src.cell(1, list[6]));
        // Rows 5, capacity 8, count 10: three rows.
        ASSERT_EQ(
            bdta3_append_with_site_ex(s.get(), t.mo(), src.b, 8, 10, 10, list.data(), dst.b, &next),
            0);
        // Only 8 − 5 = 3 of the 10 requested rows fit, so next moves from 10 to 13 and row 7 comes
        // from list[12].
        EXPECT_EQ(next, 13u);
        EXPECT_EQ(dst.b->n_rows, 8u);
        EXPECT_EQ(dst.cell(0, 7), src.cell(0, list[12]));
        // A capacity above the columns' is refused all the same.
        EXPECT_EQ(
            bdta3_append_with_site_ex(s.get(), t.mo(), src.b, 20, 0, 1, list.data(), dst.b, &next),
            -543);
        // The refused call leaves the row count as it was.
        EXPECT_EQ(dst.b->n_rows, 8u);
    }
    {
        // scatter_append: first at the source's rows does nothing.
        Batch src(s, t, {NTYPE_INT, NTYPE_DOUBLE}, 50, 50, 1);
        // Capacity 100 with 90 rows already present, leaving room for 10.
        Batch dst(s, t, {NTYPE_INT, NTYPE_DOUBLE}, 100, 90, 2);
        // Seeded so the first call is seen to leave taken alone.
        uint32_t taken = 77;
        // First equal to the source's row count of 50: the call returns 0 and changes nothing,
        // taken included.
        EXPECT_EQ(bdta3_scatter_append(s.get(), t.mo(), src.b, 50, dst.b, 90, 100, list.data(), 50,
                                       &taken),
                  0);
        EXPECT_EQ(taken, 77u);
        EXPECT_EQ(dst.b->n_rows, 90u);
        // Source 50 rows, capacity 100, rows 90, rows_len 50, first 20.
        ASSERT_EQ(bdta3_scatter_append(s.get(), t.mo(), src.b, 20, dst.b, 90, 100, list.data(), 50,
                                       &taken),
                  0);
        // Starting at list entry 20, only 10 rows fit; destination row 99 is entry 20 + 9 = 29.
        EXPECT_EQ(taken, 10u);
        EXPECT_EQ(dst.b->n_rows, 100u);
        EXPECT_EQ(dst.cell(1, 99), src.cell(1, list[29]));
        // A first past the list takes none (not a wrapped count).
        dst.b->n_rows = 10;
        // First 45 is past a list of length 40; the result is 0 rows, not 40 − 45 wrapped to a
        // huge unsigned count.
        EXPECT_EQ(bdta3_scatter_append(s.get(), t.mo(), src.b, 45, dst.b, 10, 100, list.data(), 40,
                                       &taken),
                  0);
        EXPECT_EQ(taken, 0u);
        EXPECT_EQ(dst.b->n_rows, 10u);
        // Refusals: a destination past the capacity, or a start the rows
        // would carry past the columns.
        const std::string before = dst.cell(0, 99);
        // Destination rows 10 against capacity 5.
        EXPECT_EQ(
            bdta3_scatter_append(s.get(), t.mo(), src.b, 0, dst.b, 10, 5, list.data(), 50, &taken),
            -543);
        EXPECT_EQ(bdta3_scatter_append(s.get(), t.mo(), src.b, 0, dst.b, 95, 100, list.data(), 50,
                                       &taken),
                  -543);
        // The session keeps the code together with the name of the member that raised it.
        EXPECT_TRUE(s.has(-543, "bdta3_scatter_append"));
        // Neither refusal wrote a cell or moved the row count.
        EXPECT_EQ(dst.cell(0, 99), before);
        EXPECT_EQ(dst.b->n_rows, 10u);
        // For a model: only the listed columns, and with none only the
        // row count moves.
        const std::string col0 = dst.cell(0, 10);
        // Only column 1 is gathered: column 0 at row 10 keeps its cell, and column 1 at row 12 is
        // list entry 2.
        const uint16_t cols[] = {1};
        ASSERT_EQ(bdta3_scatter_append_for_model(s.get(), t.mo(), src.b, 0, dst.b, 10, 100,
                                                 list.data(), 3, &taken, 1, cols),
                  0);
        EXPECT_EQ(taken, 3u);
        EXPECT_EQ(dst.cell(0, 10), col0);
        EXPECT_EQ(dst.cell(1, 12), src.cell(1, list[2]));
        // With no columns listed, the row count still moves from 13 to 16.
        ASSERT_EQ(bdta3_scatter_append_for_model(s.get(), t.mo(), src.b, 0, dst.b, 13, 100,
                                                 list.data(), 3, &taken, 0, nullptr),
                  0);
        EXPECT_EQ(dst.b->n_rows, 16u);
        // Column index 2 does not exist in a two-column batch.
        const uint16_t bad[] = {2};
        EXPECT_EQ(bdta3_scatter_append_for_model(s.get(), t.mo(), src.b, 0, dst.b, 16, 100,
                                                 list.data(), 3, &taken, 1, bad),
                  -543);
    }
    // Both blocks' batches are destroyed here.
    EXPECT_EQ(t.blocks(), 0u);

    // Rows 9 and capacity 8: -543 with its log line, nothing written.
    wvtest::ChildLog log;
    // In a death test, failed expectations in the child do not reach the parent, so the child
    // folds its checks into the exit code. Row 9 against capacity 8 must be refused, leaving next
    // and the row count unchanged.
    EXPECT_EXIT(
        {
            log.enable();
            Session cs;
            Tracker ct;
            Batch src(cs, ct, {NTYPE_INT}, 10, 10, 1);
            Batch dst(cs, ct, {NTYPE_INT}, 10, 9, 2);
            uint32_t next = 5;
            int32_t rc = bdta3_append_with_site_ex(cs.get(), ct.mo(), src.b, 8, 0, 1, list.data(),
                                                   dst.b, &next);
            bool ok = rc == -543 && next == 5 && dst.b->n_rows == 9 &&
                      cs.has(-543, "bdta3_append_with_site_ex");
            exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // The parent reads the child's log for the raise line naming the member.
    EXPECT_NE(log.text().find("EC_INTERNAL_ERR_DURING_EXEC raise at bdta3_append_with_site_ex:"),
              std::string::npos)
        << log.text();
}

// A string space that fails at the third gathered row: the rows before it
// complete, the rest NULL; pushed by every member but the row-by-row copy;
// the batch-level caller returns the code with its row count unchanged;
// no block is left once the batches are freed.
TEST_F(GatherTest, StringSpaceFailingPartWay)
{
    // Rows 0–3 in order, each holding a 150-byte value.
    const uint32_t rows[] = {0, 1, 2, 3};
    // batch runs bdta3_append_with_site_ex; the other three call the string members directly.
    enum Member { copy, append, ex3, batch };
    for (Member m : {copy, append, ex3, batch}) {
        for (bool all : {true, false}) {
            SCOPED_TRACE(testing::Message() << m << (all ? " all-not-null" : " flags"));
            Session s;
            Tracker t;
            {
                // Its cells are overwritten below with 150-byte values.
                Batch src(s, t, {NTYPE_VARCHAR}, 4, 4, 1);
                // Values too long for more than one in the destination's
                // local space (48 bytes a row).
                for (uint32_t r = 0; r < 4; r++)
                    ASSERT_EQ(bdta3_set_str_from_str_with_len(
                                  s.get(), t.mo(), &src.b->cols[0], r,
                                  std::string(150, static_cast<char>('a' + r)).c_str(), 150),
                              0);
                // Chooses whether the gather reads the source's word or its per-row flags.
                src.b->cols[0].all_not_null = all ? 1 : 0;
                Batch dst(s, t, {NTYPE_VARCHAR}, 8, 0, 2);
                // The copy writes from row 0, and the appends write from row 2.
                const uint32_t start = m == copy ? 0 : 2;
                // For the batch member the row count is the append start.
                dst.b->n_rows = start;
                // Two values fit the destination's local space: the third row is the
                // first to ask the memory object.
                t.fail_at = t.allocs + 1;
                int32_t rc = 0;
                uint32_t next = 0;
                switch (m) {
                case copy:
                    rc = bdta3_col_scatter_copy_str(s.get(), t.mo(), &dst.b->cols[0],
                                                    &src.b->cols[0], rows, 4);
                    break;
                case append:
                    rc = bdta3_col_scatter_append_str(s.get(), t.mo(), &dst.b->cols[0], start,
                                                      &src.b->cols[0], rows, 4);
                    break;
                case ex3:
                    rc = bdta3_col_scatter_append_str_ex3(s.get(), t.mo(), &dst.b->cols[0], start,
                                                          &src.b->cols[0], rows, 0, 4);
                    break;
                case batch:
                    rc = bdta3_append_with_site_ex(s.get(), t.mo(), src.b, 8, 0, 4, rows, dst.b,
                                                   &next);
                    // Two rows were written, yet the batch-level caller leaves the row count at
                    // start.
                    EXPECT_EQ(dst.b->n_rows, start);
                    EXPECT_TRUE(s.has(-503, "bdta3_append_with_site_ex"));
                    break;
                }
                // Cleared before the checks so that freeing the batches is not affected.
                t.fail_at = 0;
                EXPECT_EQ(rc, -503);
                // Indexed by Member order. The batch member's code is expected under
                // bdta3_col_scatter_append_str.
                const char *names[] = {"bdta3_col_scatter_copy_str", "bdta3_col_scatter_append_str",
                                       "bdta3_col_scatter_append_str_ex3",
                                       "bdta3_col_scatter_append_str"};
                // Every member records -503 except the copy reading per-row flags.
                EXPECT_EQ(s.has(-503, names[m]), m != copy || all);
                const uint8_t *f = dst.d(0)->null_flags;
                // The 150-byte values have no trailing blanks, so the blank count is 0.
                EXPECT_EQ(dst.cell(0, start), "0:" + std::string(150, 'a'));
                EXPECT_EQ(dst.cell(0, start + 1), "0:" + std::string(150, 'b'));
                EXPECT_EQ(f[start], 1);
                EXPECT_EQ(f[start + 1], 1);
                // Both rows after the failure are left NULL.
                EXPECT_EQ(f[start + 2], 0);
                EXPECT_EQ(f[start + 3], 0);
            }
            EXPECT_EQ(t.blocks(), 0u);
        }
    }
}

// A BOOLEAN column filled from message values keeps its state in the flags;
// gathered, its rows arrive in the ordinary form, so that false is a value.
TEST_F(GatherTest, BooleanStateArrivesInTheOrdinaryForm)
{
    Session s;
    Tracker t;
    {
        Batch src(s, t, {NTYPE_BOOLEAN}, 4, 4, 1);
        Batch dst(s, t, {NTYPE_BOOLEAN}, 8, 0, 2);
        // Only the type is set; length and precision stay 0.
        ntype nt{};
        nt.type = NTYPE_BOOLEAN;
        const uint8_t f = 0, tr = 1;
        // Row 0 gets false, row 1 true, and row 2 NULL through the nullptr/0xFFFE form.
        ASSERT_EQ(bdta3_from_msg(s.get(), t.mo(), &f, 1, src.b, 0, 0, &nt, 0), 0);
        ASSERT_EQ(bdta3_from_msg(s.get(), t.mo(), &tr, 1, src.b, 1, 0, &nt, 0), 0);
        ASSERT_EQ(bdta3_from_msg(s.get(), t.mo(), nullptr, 0xFFFE, src.b, 2, 0, &nt, 0), 0);
        // Rows 2, 0, 1 are gathered into destination rows 3, 4, 5.
        const uint32_t rows[] = {2, 0, 1};
        ASSERT_EQ(bdta3_col_scatter_append(s.get(), t.mo(), &dst.b->cols[0], 3, &src.b->cols[0],
                                           rows, 3, NTYPE_BOOLEAN),
                  0);
        const coldata *d = dst.d(0);
        // NULL stays flag 0, while false and true both arrive with flag 1.
        EXPECT_EQ(std::vector<uint8_t>(d->null_flags + 3, d->null_flags + 6),
                  (std::vector<uint8_t>{0, 1, 1}));
        // At a 4-byte step, offset 16 is row 4 (false, 0) and offset 20 is row 5 (true, 1).
        EXPECT_EQ(wv::load_le32(d->values + 16), 0u);
        EXPECT_EQ(wv::load_le32(d->values + 20), 1u);
    }
    EXPECT_EQ(t.blocks(), 0u);
}

// Long gathers of 4- and 8-byte cells (past every vector step, rebased and
// not) equal the plain loop over the same rows. "" when they do.
std::string check_long_gathers()
{
    // A fixed seed, so both tests draw the same row lists on every run.
    std::mt19937 rng(23);
    for (uint16_t type : {NTYPE_INT, NTYPE_REAL, NTYPE_BIGINT, NTYPE_DOUBLE}) {
        // Lengths on both sides of 16, plus longer runs.
        for (uint32_t n : {15u, 16u, 17u, 40u, 333u}) {
            // Base 70000 makes every list entry larger than 16 bits before rebasing.
            for (uint32_t base : {0u, 70000u}) {
                Session s;
                Tracker t;
                Batch src(s, t, {type}, 500, 500, 3);
                // Appending at 7, the longest run reaches row 7 + 333 = 340, within capacity 400.
                Batch dst(s, t, {type}, 400, 0, 4);
                std::vector<uint32_t> rows(n);
                for (uint32_t &r : rows)
                    r = base + rng() % 500;
                int32_t rc =
                    bdta3_col_scatter_append_ex3(s.get(), t.mo(), &dst.b->cols[0], 7,
                                                 &src.b->cols[0], rows.data(), base, n, type);
                if (rc != 0)
                    return "gather failed";
                // The plain loop: gathered cell i must equal source row rows[i] − base, with flag
                // 1.
                for (uint32_t i = 0; i < n; i++)
                    if (dst.cell(0, 7 + i) != src.cell(0, rows[i] - base) ||
                        dst.d(0)->null_flags[7 + i] != 1)
                        return "type " + std::to_string(type) + " rows " + std::to_string(n) +
                               ": row " + std::to_string(i) + " differs";
                // Catches a write one row past the run of n rows.
                if (dst.cell(0, 7 + n) == src.cell(0, rows[n - 1] - base))
                    return "a cell past the gathered rows written";
            }
        }
    }
    // An empty string means every type, length and base passed.
    return "";
}

TEST_F(GatherTest, LongGathersEqualThePlainLoop)
{
    // Runs in the default form of the process.
    EXPECT_EQ(check_long_gathers(), "");
}

TEST_F(GatherTest, LongGathersInEveryForm)
{
    // The threadsafe style re-executes the test binary for the child, so WV_DTA_SIMD is set in a
    // fresh process; the child reports "plain form: ok", which the parent matches, and _exit skips
    // static destructors.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("WV_DTA_SIMD", "0", 1);
            std::string e = check_long_gathers();
            fprintf(stderr, "plain form: %s\n", e.empty() ? "ok" : e.c_str());
            _exit(e.empty() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "ok");
}

} // namespace
} // namespace bdta3_gather_test
