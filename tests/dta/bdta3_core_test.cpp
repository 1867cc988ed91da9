// The batch itself: creation, the string space, freeing, clearing, copying,
// appending and the estimates; the halts of its programming errors.
#include <signal.h>

#include <string>

#include "dta_support.h"
#include "wv/ntype_code.h"
#include "wv_child_log.h"

namespace bdta3_core_test
{
namespace
{

using dtatest::BatchTest;
using dtatest::Session;
using dtatest::Tracker;

const uint16_t kStr[] = {NTYPE_VARCHAR};

std::string text(const colstr *c)
{
    return std::string(c->data != nullptr ? c->data : "", c->len);
}

const colstr *cell(const bdta3 *b, uint16_t c, uint32_t row)
{
    return reinterpret_cast<const colstr *>(b->cols[c].data->values + 16u * row);
}

// A batch with zero columns still takes exactly one tracked block, reports itself empty and has no
// attached column; freeing it brings the tracker back to zero blocks.
TEST_F(BatchTest, NoColumnsIsOneBlock)
{
    Tracker t;
    bdta3 *b = bdta3_create(nullptr, t.mo(), 0, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(t.blocks(), 1u);
    EXPECT_EQ(bdta3_is_empty(b), 1);
    EXPECT_EQ(bdta3_has_attach_col(b), 0);
    bdta3_free2(nullptr, t.mo(), b);
    EXPECT_EQ(t.blocks(), 0u);
}

// Each case gives a type code, the per-row step its column data must use, and whether a values
// array is allocated for it; a fresh tracker per case ties any leftover block to one code.
TEST_F(BatchTest, ColumnDataOfEveryClass)
{
    struct Case {
        uint16_t type;
        int16_t step;
        bool values;
    };
    // The two cases with step 0 expect no values array at all. Every other case expects one, even
    // where the step is odd such as 13.
    const Case cases[] = {{0, 16, true},  {12, 16, true}, {19, 16, true}, {3, 4, true},
                          {13, 4, true},  {29, 4, true},  {8, 8, true},   {9, 30, true},
                          {25, 30, true}, {10, 4, true},  {11, 8, true},  {14, 13, true},
                          {27, 13, true}, {20, 12, true}, {21, 24, true}, {28, 16, true},
                          {52, 6, true},  {53, 32, true}, {4, 0, false},  {54, 0, false}};
    for (const Case &c : cases) {
        Tracker t;
        bdta3 *b = bdta3_create(nullptr, t.mo(), 1, &c.type);
        ASSERT_EQ(bdta3_col_data_create_low(nullptr, t.mo(), &b->cols[0], c.type, 10), 0);
        const coldata *d = b->cols[0].data;
        EXPECT_EQ(d->step, c.step) << c.type;
        EXPECT_EQ(d->raw_values != nullptr, c.values) << c.type;
        // The values pointer must be 8-byte aligned for every class, including steps of 4, 6, 12,
        // 13 and 30 that are not multiples of 8.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(d->values) % 8, 0u);
        bdta3_free2(nullptr, t.mo(), b);
        EXPECT_EQ(t.blocks(), 0u) << c.type;
    }
}

// Creating a batch with the class code succeeds. Only building its column data is refused, with
// -7150 pushed on the session under the builder's name, and the half-made batch still frees to
// zero blocks.
TEST_F(BatchTest, ClassCodeIsRefusedAtCreation)
{
    Session s;
    Tracker t;
    const uint16_t types[] = {NTYPE_CLASS};
    bdta3 *b = bdta3_create(s.get(), t.mo(), 1, types);
    EXPECT_EQ(bdta3_col_data_create_low(s.get(), t.mo(), &b->cols[0], NTYPE_CLASS, 4), -7150);
    EXPECT_TRUE(s.has(-7150, "bdta3_col_data_create_low"));
    bdta3_free2(s.get(), t.mo(), b);
    EXPECT_EQ(t.blocks(), 0u);
}

// Every failing allocation of a batch with columns leaves nothing behind.
TEST_F(BatchTest, HalfBuiltBatchesAreFreed)
{
    const uint16_t types[] = {NTYPE_INT, NTYPE_VARCHAR, NTYPE_DEC};
    // The tracker fails its nth request, so each loop round breaks a different allocation. Rounds
    // past the last allocation simply build a whole batch, which is freed; either way nothing may
    // remain.
    for (uint64_t n = 1; n <= 10; n++) {
        Tracker t;
        t.fail_at = n;
        bdta3 *b = bdta3_create_with_col_data(nullptr, t.mo(), 3, types, 8);
        if (b != nullptr) {
            bdta3_free2(nullptr, t.mo(), b);
        }
        EXPECT_EQ(t.blocks(), 0u) << "failing request " << n;
    }
    // The source lives on its own tracker, so t counts only the clone's allocations and each
    // failure point is checked in isolation.
    Tracker src_mo;
    bdta3 *src = bdta3_create_with_col_data(nullptr, src_mo.mo(), 3, types, 8);
    ASSERT_NE(src, nullptr);
    for (uint64_t n = 1; n <= 10; n++) {
        Session s;
        Tracker t;
        t.fail_at = n;
        bdta3 *out = nullptr;
        // A failed clone must have pushed its code under "bdta3_clone" and released whatever it
        // had built. A successful one is freed, so both paths end at zero blocks.
        int32_t rc = bdta3_clone(s.get(), t.mo(), src, &out, 8);
        if (rc == 0)
            bdta3_free2(nullptr, t.mo(), out);
        else
            EXPECT_TRUE(s.has(rc, "bdta3_clone"));
        EXPECT_EQ(t.blocks(), 0u) << "failing request " << n;
    }
    bdta3_free2(nullptr, src_mo.mo(), src);
}

// For 10 rows the cells take 10 × 16 = 160 bytes, so the string space runs from offset 160 to 640,
// which gives 480 bytes. Nine 48-byte strings fill 432 of them and bring str_used to 592.
TEST_F(BatchTest, StringSpaceFillsThenOverflows)
{
    Tracker t;
    bdta3 *b = bdta3_create_with_col_data(nullptr, t.mo(), 1, kStr, 10);
    coldata *d = b->cols[0].data;
    EXPECT_EQ(d->str_start, 160u);
    EXPECT_EQ(d->str_used, 160u);
    EXPECT_EQ(d->str_end, 640u);
    const std::string s48(48, 'x');
    // The count taken before the writes isolates the blocks added by overflowing strings.
    size_t base = t.blocks();
    for (uint32_t r = 0; r < 10; r++)
        ASSERT_EQ(bdta3_set_str_from_str(nullptr, t.mo(), &b->cols[0], r, s48.c_str()), 0);
    // Nine fit; the tenth would end exactly at the end and gets its own block.
    for (uint32_t r = 0; r < 9; r++)
        EXPECT_TRUE(bdta3_str_is_in_local(d, cell(b, 0, r)->data)) << r;
    EXPECT_FALSE(bdta3_str_is_in_local(d, cell(b, 0, 9)->data));
    // After the overflow, str_used is pushed to str_end. This marks the space as overflowed, so no
    // later string is placed locally even if it would fit.
    EXPECT_EQ(d->str_used, d->str_end);
    EXPECT_EQ(t.blocks(), base + 1);
    // Once overflowed, even one byte goes to its own block.
    bdta3_delete_last_row(nullptr, t.mo(), b); // n_rows is 0: nothing happens
    // The setters do not advance n_rows, so it is set by hand before row-based releases.
    b->n_rows = 10;
    // Releasing row 9 hands its overflow block back, returning the count to base.
    bdta3_col_space_free(nullptr, t.mo(), d, 9);
    EXPECT_EQ(t.blocks(), base);
    ASSERT_EQ(bdta3_set_str_from_str(nullptr, t.mo(), &b->cols[0], 9, "y"), 0);
    EXPECT_FALSE(bdta3_str_is_in_local(d, cell(b, 0, 9)->data));
    EXPECT_EQ(text(cell(b, 0, 9)), "y");
    bdta3_free2(nullptr, t.mo(), b);
    EXPECT_EQ(t.blocks(), 0u);
}

// With 4 rows, three 6-byte strings sit in the local space. Once all three are released, str_used
// is rewound to str_start and nothing counts as freed.
TEST_F(BatchTest, SingleRowReleasesResetOnlyAnUnoverflowedSpace)
{
    Tracker t;
    bdta3 *b = bdta3_create_with_col_data(nullptr, t.mo(), 1, kStr, 4);
    coldata *d = b->cols[0].data;
    for (uint32_t r = 0; r < 3; r++)
        bdta3_set_str_from_str(nullptr, t.mo(), &b->cols[0], r, "abcdef");
    for (uint32_t r = 0; r < 3; r++)
        bdta3_col_space_free(nullptr, t.mo(), d, r);
    EXPECT_EQ(d->str_used, d->str_start);
    EXPECT_EQ(d->str_freed, 0u);

    // The 250-byte string does not fit the 4-row space and gets its own block. Releasing row 0 and
    // row 1 therefore returns exactly one block, while str_used stays at str_end because the space
    // is marked overflowed.
    const std::string big(250, 'z');
    bdta3_set_str_from_str(nullptr, t.mo(), &b->cols[0], 0, "abc");
    bdta3_set_str_from_str(nullptr, t.mo(), &b->cols[0], 1, big.c_str());
    size_t before = t.blocks();
    bdta3_col_space_free(nullptr, t.mo(), d, 0);
    bdta3_col_space_free(nullptr, t.mo(), d, 1);
    EXPECT_EQ(t.blocks(), before - 1);
    EXPECT_EQ(d->str_used, d->str_end);
    // Both rows' strings were already released; free2 is still given n_rows 2, and the zero count
    // shows it does not free those cells again.
    b->n_rows = 2;
    bdta3_free2(nullptr, t.mo(), b);
    EXPECT_EQ(t.blocks(), 0u);
}

TEST_F(BatchTest, ClearReleasesOverflowStringsOnly)
{
    Tracker t;
    bdta3 *b = bdta3_create_with_col_data(nullptr, t.mo(), 1, kStr, 2);
    coldata *d = b->cols[0].data;
    bdta3_set_str_from_str(nullptr, t.mo(), &b->cols[0], 0, "short");
    b->n_rows = 1;
    size_t blocks = t.blocks();
    bdta3_clear(nullptr, t.mo(), b);
    // A local string lives inside the column data's own memory, so clearing releases no block. It
    // only rewinds str_used and drops n_rows to 0.
    EXPECT_EQ(t.blocks(), blocks);
    EXPECT_EQ(d->str_used, d->str_start);
    EXPECT_EQ(b->n_rows, 0u);

    const std::string big(200, 'q');
    bdta3_set_str_from_str(nullptr, t.mo(), &b->cols[0], 0, "short");
    bdta3_set_str_from_str(nullptr, t.mo(), &b->cols[0], 1, big.c_str());
    b->n_rows = 2;
    // The 200-byte string overflows the 2-row space. Clearing must return its block, bringing the
    // count back to what it was before both writes.
    bdta3_clear(nullptr, t.mo(), b);
    EXPECT_EQ(t.blocks(), blocks);
    bdta3_free2(nullptr, t.mo(), b);
    EXPECT_EQ(t.blocks(), 0u);
}

TEST_F(BatchTest, DeleteLastRowGivesItsSpaceBack)
{
    Tracker t;
    bdta3 *b = bdta3_create_with_col_data(nullptr, t.mo(), 1, kStr, 2);
    coldata *d = b->cols[0].data;
    bdta3_set_str_from_str(nullptr, t.mo(), &b->cols[0], 0, "abc");
    bdta3_set_str_from_str(nullptr, t.mo(), &b->cols[0], 1, std::string(90, 'x').c_str());
    b->n_rows = 2;
    // Deleting the last row removes the 90-byte string's row and lowers n_rows to 1. Deleting
    // again removes "abc", after which the space is back at its start.
    bdta3_delete_last_row(nullptr, t.mo(), b);
    EXPECT_EQ(b->n_rows, 1u);
    bdta3_delete_last_row(nullptr, t.mo(), b);
    EXPECT_EQ(d->str_used, d->str_start);
    bdta3_free2(nullptr, t.mo(), b);
    EXPECT_EQ(t.blocks(), 0u);
}

// A copy shares no byte with its source: freeing the source leaves it whole.
TEST_F(BatchTest, CopiesAreIsolated)
{
    const uint16_t types[] = {NTYPE_VARCHAR, NTYPE_INT};
    // Capacity 3 matches the source and capacity 5 differs from it, so both shapes of destination
    // are copied into.
    for (uint32_t cap : {3u, 5u}) {
        Tracker t;
        bdta3 *src = bdta3_create_with_col_data(nullptr, t.mo(), 2, types, 3);
        bdta3 *dst = bdta3_create_with_col_data(nullptr, t.mo(), 2, types, cap);
        const char *vals[] = {"local", nullptr, "x"};
        // The 120-byte value overflows the 3-row source and lands in a separate block, so the copy
        // is tested on both local and overflow strings.
        std::string big(120, 'b');
        vals[1] = big.c_str();
        for (uint32_t r = 0; r < 3; r++) {
            bdta3_set_str_from_str(nullptr, t.mo(), &src->cols[0], r, vals[r]);
            dop_data v{};
            v.i4 = {1, static_cast<int32_t>(r * 7)};
            bdta3_set_int(nullptr, t.mo(), &src->cols[1], r, &v);
        }
        src->n_rows = 3;
        ASSERT_EQ(bdta3_copy(nullptr, t.mo(), src, dst), 0);
        for (uint32_t r = 0; r < 3; r++) {
            EXPECT_FALSE(bdta3_str_is_in_local(src->cols[0].data, cell(dst, 0, r)->data));
            EXPECT_NE(cell(dst, 0, r)->data, cell(src, 0, r)->data);
        }
        bdta3_free2(nullptr, t.mo(), src);
        for (uint32_t r = 0; r < 3; r++)
            EXPECT_EQ(text(cell(dst, 0, r)), vals[r]) << cap;
        EXPECT_EQ(dst->n_rows, 3u);
        bdta3_free2(nullptr, t.mo(), dst);
        EXPECT_EQ(t.blocks(), 0u);
    }
}

// Rows whose flag is NULL-like but not 0 keep their cell; cells nobody wrote
// must then hold no bytes, or the releases would free what they point to.
TEST_F(BatchTest, MarkedRowsNeverReleaseForeignBytes)
{
    Tracker t;
    bdta3 *b = bdta3_create_with_col_data(nullptr, t.mo(), 1, kStr, 4);
    dop_data marked;
    memset(&marked, 0, sizeof marked);
    marked.flag = 8;
    std::string over(200, 'o'); // past the local space: releases now scan the rows
    bdta3_set_str_from_str(nullptr, t.mo(), &b->cols[0], 0, over.c_str());
    // Row 2 is written with a value whose only nonzero field is flag 8. Rows 1 and 3 are never
    // written, yet n_rows 4 makes clear and free2 walk them too.
    ASSERT_EQ(bdta3_set_str(nullptr, t.mo(), &b->cols[0], 2, &marked), 0);
    b->n_rows = 4;
    bdta3_clear(nullptr, t.mo(), b);
    bdta3_free2(nullptr, t.mo(), b);
    EXPECT_EQ(t.blocks(), 0u);

    // A copy into a column of another shape stores strings afresh; rows of
    // other flags must not keep the source's pointers.
    bdta3 *src = bdta3_create_with_col_data(nullptr, t.mo(), 1, kStr, 2);
    bdta3 *dst = bdta3_create_with_col_data(nullptr, t.mo(), 1, kStr, 8);
    std::string big(150, 'p');
    std::string huge(400, 'h'); // overflows the destination's space as well
    bdta3_set_str_from_str(nullptr, t.mo(), &src->cols[0], 0, huge.c_str());
    bdta3_set_str_from_str(nullptr, t.mo(), &src->cols[0], 1, big.c_str());
    // Row 1 carries flag 5 only during the copy; it is set back to 1 before the source is freed,
    // so the source releases its row 1 string as written.
    src->cols[0].data->null_flags[1] = 5;
    src->n_rows = 2;
    ASSERT_EQ(bdta3_copy(nullptr, t.mo(), src, dst), 0);
    src->cols[0].data->null_flags[1] = 1;
    bdta3_free2(nullptr, t.mo(), src);
    bdta3_free2(nullptr, t.mo(), dst);
    EXPECT_EQ(t.blocks(), 0u);
}

TEST_F(BatchTest, AppendTakesNoRowsPastTheSourcesLast)
{
    const uint16_t types[] = {NTYPE_INT};
    Tracker t;
    bdta3 *src = bdta3_create_with_col_data(nullptr, t.mo(), 1, types, 8);
    bdta3 *dst = bdta3_create_with_col_data(nullptr, t.mo(), 1, types, 8);
    for (uint32_t r = 0; r < 5; r++) {
        dop_data v{};
        v.i4 = {1, static_cast<int32_t>(100 + r)};
        bdta3_set_int(nullptr, t.mo(), &src->cols[0], r, &v);
    }
    src->n_rows = 5;
    uint32_t taken = 77;
    // Starting at row 5 of a 5-row source leaves nothing to take. The call still returns 0 and
    // leaves taken as it was, so the 77 shows it is not written.
    EXPECT_EQ(bdta3_append(nullptr, t.mo(), dst, 8, src, 5, 10, &taken), 0);
    EXPECT_EQ(taken, 77u);
    // Starting at row 3 takes rows 3 and 4 (values 103 and 104) into rows 0 and 1 of the
    // destination.
    EXPECT_EQ(bdta3_append(nullptr, t.mo(), dst, 8, src, 3, 10, &taken), 0);
    EXPECT_EQ(taken, 2u);
    EXPECT_EQ(dst->n_rows, 2u);
    const uint16_t map[] = {0};
    // With capacity 8 and 2 rows already held, 6 rows are free, but the source has only 5 from row
    // 0. So 5 rows are taken, and they are appended after the earlier two.
    EXPECT_EQ(bdta3_append_low(nullptr, t.mo(), dst, 8, src, map, 0, 10, &taken), 0);
    EXPECT_EQ(taken, 5u); // the destination's room is 6
    EXPECT_EQ(dst->n_rows, 7u);
    const int32_t want[] = {103, 104, 100, 101, 102, 103, 104};
    for (uint32_t r = 0; r < 7; r++)
        EXPECT_EQ(*static_cast<int32_t *>(bdta3_get_fld_ptr(dst, r, 0)), want[r]) << r;
    bdta3_free2(nullptr, t.mo(), src);
    bdta3_free2(nullptr, t.mo(), dst);
}

TEST_F(BatchTest, RowsBySizeNeverWrapsOrGivesZero)
{
    const uint16_t types[] = {NTYPE_INT, NTYPE_BIGINT};
    // Zero columns or a null type list yield 0. A budget of 10 bytes, or of 0, still yields 1 row,
    // never 0.
    EXPECT_EQ(bdta3_calc_rows_by_size(types, 0, 12, 1 << 20, 0), 0u);
    EXPECT_EQ(bdta3_calc_rows_by_size(nullptr, 2, 12, 1 << 20, 0), 0u);
    EXPECT_EQ(bdta3_calc_rows_by_size(types, 2, 12, 10, 0), 1u);
    EXPECT_EQ(bdta3_calc_rows_by_size(types, 2, 12, 0, 0), 1u);
    uint32_t plain = bdta3_calc_rows_by_size(types, 2, 12, 1 << 20, 0);
    uint32_t wide = bdta3_calc_rows_by_size(types, 2, 12, 1 << 20, 5);
    // A nonzero last argument lowers the estimate. Without it, 1<<20 / 14 is 74898, so the
    // estimate must lie in 74799..74898.
    EXPECT_GT(plain, wide);
    EXPECT_LE(plain, (1u << 20) / 14);
    EXPECT_GT(plain, (1u << 20) / 14 - 100);
}

TEST_F(BatchTest, AverageRowSize)
{
    const uint16_t types[] = {NTYPE_INT, NTYPE_VARCHAR, NTYPE_BLOB};
    Tracker t;
    bdta3 *b = bdta3_create_with_col_data(nullptr, t.mo(), 3, types, 4);
    // With no rows the average is 0 rather than a division by zero. With 2 rows it is 4 + 48 + 48
    // = 100 for these three columns.
    EXPECT_EQ(bdta3_calc_avg_row_size(b), 0u);
    b->n_rows = 2;
    EXPECT_EQ(bdta3_calc_avg_row_size(b), 4u + 48u + 48u);
    // A null field list checks every column and finds the blob. Listing columns 0 and 1, or
    // passing a count of 0, finds none.
    EXPECT_EQ(bdta3_fields_contain_blob(b, nullptr, 0), 1);
    const uint16_t first_two[] = {0, 1};
    EXPECT_EQ(bdta3_fields_contain_blob(b, first_two, 2), 0);
    EXPECT_EQ(bdta3_fields_contain_blob(b, first_two, 0), 0);
    bdta3_free2(nullptr, t.mo(), b);
}

// Moving a string column's view keeps its local strings local: a clear or a
// free afterwards must not hand them to the memory object.
TEST_F(BatchTest, MovedViewKeepsLocalStringsLocal)
{
    Tracker t;
    bdta3 *b = bdta3_create_with_col_data(nullptr, t.mo(), 1, kStr, 6);
    for (uint32_t r = 0; r < 6; r++)
        bdta3_set_str_from_str(nullptr, t.mo(), &b->cols[0], r,
                               r == 5 ? std::string(300, 'o').c_str() : "ab");
    coldata *d = b->cols[0].data;
    uint8_t *flags0 = d->null_flags;
    uint8_t *values0 = d->values;
    bdta3_col_move_n_rows(&b->cols[0], 2);
    EXPECT_EQ(d->null_flags, flags0 + 2);
    EXPECT_TRUE(bdta3_str_is_in_local(d, reinterpret_cast<const colstr *>(d->values)->data));
    // Only the overflowed string is in its own block. The local "ab" strings must not be passed to
    // the memory object, or the zero count at the end would not hold.
    bdta3_coldata_str_free(nullptr, t.mo(), d, 4); // the overflowed row 5 is view row 3
    // Put the view back before the column data goes.
    d->null_flags = flags0;
    d->values = values0;
    // Adding the 32 back to the three bounds, with the restored pointers, returns the column data
    // to the layout free2 expects.
    d->str_start += 32;
    d->str_used += 32;
    d->str_end += 32;
    bdta3_free2(nullptr, t.mo(), b);
    EXPECT_EQ(t.blocks(), 0u);
}

TEST(BatchDeath, SetBeyondCapacityHalts)
{
    Tracker t;
    const uint16_t types[] = {NTYPE_INT};
    bdta3 *b = bdta3_create_with_col_data(nullptr, t.mo(), 1, types, 4);
    dop_data v{};
    v.i4 = {1, 9};
    // Row 3 is the last valid row of a 4-row column and is written normally.
    EXPECT_EQ(bdta3_set_int(nullptr, t.mo(), &b->cols[0], 3, &v), 0);
    wvtest::ChildLog log;
    // Writing row 4 halts the child with SIGFPE. The log is enabled inside the statement, so it
    // records what the child wrote before halting: a FATAL line with the row halt code and a
    // message naming row 4 and size 4.
    EXPECT_EXIT(
        {
            log.enable();
            bdta3_set_int(nullptr, t.mo(), &b->cols[0], 4, &v);
        },
        ::testing::KilledBySignal(SIGFPE), "");
    EXPECT_TRUE(log.has("FATAL", BDTA3_HALT_ROW)) << log.text();
    EXPECT_NE(log.text().find("bdta coldata access row 4 beyond size 4"), std::string::npos);
    bdta3_free2(nullptr, t.mo(), b);
}

TEST(BatchDeath, AttachOfAnotherClassHalts)
{
    Tracker t;
    const uint16_t src_types[] = {NTYPE_DOUBLE};
    const uint16_t dst_types[] = {NTYPE_REAL};
    bdta3 *src = bdta3_create_with_col_data(nullptr, t.mo(), 1, src_types, 4);
    bdta3 *dst = bdta3_create(nullptr, t.mo(), 1, dst_types);
    bdta3 *same = bdta3_create(nullptr, t.mo(), 1, src_types);
    // Attaching a column of the same type succeeds, sets its attached count to 1 and makes the
    // batch report an attached column.
    EXPECT_EQ(bdta3_col_attach(same, 0, &src->cols[0], nullptr)->attached, 1u);
    EXPECT_EQ(bdta3_has_attach_col(same), 1);
    wvtest::ChildLog log;
    // A DOUBLE column attached to a REAL slot halts the child. The warning must be logged first,
    // with the expected type, the attach state and the column's actual step.
    EXPECT_EXIT(
        {
            log.enable();
            bdta3_col_attach(dst, 0, &src->cols[0], nullptr);
        },
        ::testing::KilledBySignal(SIGFPE), "");
    EXPECT_TRUE(log.has("WARNING",
                        "unexpected datatype, expect datatype[10], col_attached[0], actual col "
                        "step len[8]"))
        << log.text();
    bdta3_free2(nullptr, t.mo(), same); // the attached column stays with src
    bdta3_free2(nullptr, t.mo(), dst);
    bdta3_free2(nullptr, t.mo(), src);
    EXPECT_EQ(t.blocks(), 0u);
}

} // namespace
} // namespace bdta3_core_test
