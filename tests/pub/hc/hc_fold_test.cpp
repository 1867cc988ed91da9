// Combining key-column folds: single values, batches, the child folds of a
// join side with their NULL handling and bloom filters, and hash items.
#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <vector>

#include "../../bop/fold_support.h"
#include "../../dta/dta_support.h"
#include "wv/hc.h"
#include "wv_dta_host.h"

using foldtest::Column;

namespace
{

// A fold function per column that writes given folds, so that the
// combination is what is tested.
struct Given {
    // Tests how per-column folds are combined into one fold per key: hc_calc_fold_value over
    // single values, hc_batch_calc_fold and its xor variant over batches, the child folds of a
    // join with NULL spreading, NULL marks, FNV-1a selectors and bloom filters, and the compares
    // and puts on hash items. Given, given_value and failing_value supply fixed or failing folds
    // so that only the combination is under test. Batch and Join build hand-made batches and a
    // join record whose key entries name columns 0 to 2 on both sides. The tracker counts
    // allocations and can fail one, letting tests check that scratch is given back and outputs are
    // untouched on failure.
    static std::vector<std::vector<uint32_t>> &folds()
    {
        static std::vector<std::vector<uint32_t>> f;
        return f;
    }
    static int &calls()
    {
        static int c = 0;
        return c;
    }
    // Copies the first n entries of folds()[K] into out whatever the column holds, so folds()[K]
    // must have at least n entries.
    template <int K> static int32_t fn(sess_ctx *, const bdta3_col *, uint32_t n, uint32_t *out)
    {
        calls()++;
        for (uint32_t i = 0; i < n; ++i)
            out[i] = folds()[K][i];
        return 0;
    }
    // Always fails with -7777 and writes nothing, to check that a column's error code is passed
    // through.
    static int32_t failing(sess_ctx *, const bdta3_col *, uint32_t, uint32_t *) { return -7777; }
};

// Uses the integer itself as the fold, so that combined results can be worked by hand.
uint32_t given_value(sess_ctx *, const dop_data *v, int32_t *error)
{
    *error = 0;
    return uint32_t(v->i4.v);
}
// Sets an error yet returns a nonzero fold, so a result of 0 shows the combiner dropped the fold
// on error.
uint32_t failing_value(sess_ctx *, const dop_data *, int32_t *error)
{
    *error = -7001;
    return 99;
}

TEST(CalcFoldValue, CombinesByFourAndRefusesBounds)
{
    dop_data a{}, b{}, c{};
    a.i4 = {1, 1};
    b.i4 = {1, 2};
    c.i4 = {1, 3};
    dop_data *vals[] = {&a, &b, &c};
    hc_fold_fn f[] = {given_value, given_value, given_value};
    int32_t err = 5;
    // Folds 1, 2, 3: 1 times 4 merged with 2 gives 6, then 6 times 4 merged with 3 gives 27; err
    // starts at 5 to show that success clears it.
    EXPECT_EQ(27u, hc_calc_fold_value(nullptr, 3, vals, f, &err));
    EXPECT_EQ(0, err);
    // One column returns its own fold, and no columns give 0.
    EXPECT_EQ(1u, hc_calc_fold_value(nullptr, 1, vals, f, &err));
    EXPECT_EQ(0u, hc_calc_fold_value(nullptr, 0, vals, f, &err));
    // A bound in the second column: -2731 before its fold is asked.
    b.flag = DOP_FLAG_SQL_MIN;
    hc_fold_fn g[] = {given_value, failing_value, given_value};
    EXPECT_EQ(0u, hc_calc_fold_value(nullptr, 3, vals, g, &err));
    EXPECT_EQ(-2731, err);
    b.flag = 1;
    // With the flag back to 1 the second fold is called, and its error -7001 comes through with a
    // result of 0.
    EXPECT_EQ(0u, hc_calc_fold_value(nullptr, 3, vals, g, &err));
    EXPECT_EQ(-7001, err);
    // The same combination as bfd_makeup_folds.
    uint32_t row[] = {1, 2, 3};
    uint32_t *rows[] = {row};
    uint32_t out = 0;
    bfd_makeup_folds(rows, 3, &out, 1);
    EXPECT_EQ(27u, out);
}

// A batch over Columns (the folds read only slots).
struct Batch {
    // cols owns the column builders; b.cols and b.types point into slots and types, so finish must
    // run again whenever a column changes.
    std::vector<std::unique_ptr<Column>> cols;
    std::vector<bdta3_col> slots;
    std::vector<uint16_t> types;
    bdta3 b{};
    Column &add(size_t width = 4)
    {
        cols.push_back(std::make_unique<Column>(width));
        return *cols.back();
    }
    // Rebuilds the slots from the current columns, passing each its own all_not_null word; every
    // column is typed 7, and the row count comes from the first column, so all columns should be
    // the same length.
    bdta3 *finish()
    {
        slots.clear();
        for (auto &c : cols)
            slots.push_back(*c->finish(c->slot.all_not_null != 0));
        types.assign(cols.size(), 7);
        b.n_cols = uint16_t(cols.size());
        b.n_rows = cols.empty() ? 0 : cols[0]->rows();
        b.cols = slots.data();
        b.types = types.data();
        return &b;
    }
};

// Row r of column c holds r*31 + c, so neighbouring columns differ by one in each row.
Batch ints(uint32_t rows, uint16_t ncols)
{
    Batch b;
    for (uint16_t c = 0; c < ncols; ++c) {
        Column &col = b.add();
        for (uint32_t r = 0; r < rows; ++r)
            col.add(int32_t(r * 31 + c));
    }
    return b;
}

TEST(BatchCalcFold, CombinationsScratchAndFailures)
{
    // Row 0 of the three columns folds to 1, 5 and 9 whatever the data holds.
    Given::folds() = {{1, 0}, {5, 0}, {9, 0}};
    Batch b = ints(2, 3);
    bdta3 *bt = b.finish();
    bfd_fold_fn f[] = {Given::fn<0>, Given::fn<1>, Given::fn<2>};
    uint16_t cols01[] = {0, 1};
    std::vector<uint32_t> out(2);
    int32_t err = 1;
    hc_batch_calc_fold(nullptr, nullptr, bt, 2, cols01, f, out.data(), &err);
    EXPECT_EQ(0, err);
    // The plain combination multiplies the running fold by 16777619, the FNV prime, and xors in
    // the next column's fold: 1 times the prime, xor 5.
    EXPECT_EQ(16777619u ^ 5u, out[0]);
    hc_batch_calc_fold_xor(nullptr, nullptr, bt, 2, cols01, f, out.data(), &err);
    // The xor variant xors together each column's fold xored with its position: (1 xor 0) xor (5
    // xor 1).
    EXPECT_EQ(1u ^ 5u ^ 1u, out[0]);
    // Without a list: every column, the third with position 2.
    hc_batch_calc_fold_xor(nullptr, nullptr, bt, 3, nullptr, f, out.data(), &err);
    EXPECT_EQ(1u ^ 5u ^ 1u ^ 9u ^ 2u, out[0]);
    // A key column outside the batch is refused.
    uint16_t bad[] = {0, 3};
    hc_batch_calc_fold(nullptr, nullptr, bt, 2, bad, f, out.data(), &err);
    EXPECT_EQ(-543, err);
    bfd_fold_fn g[] = {Given::fn<0>, Given::failing};
    hc_batch_calc_fold(nullptr, nullptr, bt, 2, cols01, g, out.data(), &err);
    // The second column's error comes back unchanged in err.
    EXPECT_EQ(-7777, err);
}

TEST(BatchCalcFold, ScratchBeyondAThousandRows)
{
    dtatest::Tracker mo;
    // The counts straddle 1000: up to 1000 rows need no allocation, and beyond that exactly one,
    // which must be freed before return.
    for (uint32_t rows : {1000u, 1001u, 3000u}) {
        Batch b = ints(rows, 2);
        bdta3 *bt = b.finish();
        bfd_fold_fn f[] = {bfd_l4, bfd_l4};
        std::vector<uint32_t> out(rows);
        int32_t err;
        const uint64_t before = mo.allocs;
        hc_batch_calc_fold(nullptr, mo.mo(), bt, 2, nullptr, f, out.data(), &err);
        EXPECT_EQ(0, err);
        EXPECT_EQ(rows > 1000 ? before + 1 : before, mo.allocs) << rows;
        EXPECT_EQ(0u, mo.blocks()); // given back
        // In the last row column 0 holds 31(rows-1) and column 1 one more; with bfd_l4 folding
        // each to its value, the result is the first times the prime, xor the second.
        EXPECT_EQ((31u * (rows - 1)) * 16777619u ^ (31u * (rows - 1) + 1), out[rows - 1]);
        // The decision: without a list the scratch is sized by the batch's
        // columns, also when the count passed says one.
        std::vector<uint32_t> out1(rows);
        hc_batch_calc_fold(nullptr, mo.mo(), bt, 1, nullptr, f, out1.data(), &err);
        EXPECT_EQ(out, out1);
    }
    Batch b = ints(1001, 2);
    bdta3 *bt = b.finish();
    bfd_fold_fn f[] = {bfd_l4, bfd_l4};
    std::vector<uint32_t> out(1001, 0xAAu);
    // fail_at makes the next allocation fail; 1001 rows need scratch, so the call returns -503 and
    // leaves out at its 0xAA fill.
    mo.fail_at = mo.allocs + 1;
    int32_t err;
    hc_batch_calc_fold(nullptr, mo.mo(), bt, 2, nullptr, f, out.data(), &err);
    EXPECT_EQ(-503, err);
    EXPECT_EQ(0xAAu, out[0]);
}

// A join operator over hand-made side batches.
struct Join {
    Batch left, right, computed;
    // Build and probe key entries name columns 0, 1 and 2 in order; rec.n_keys decides how many
    // are used.
    hc_key_entry build[3]{}, probe[3]{};
    uint16_t types[3] = {7, 7, 7};
    bfd_fold_fn funs[3] = {bfd_l4, bfd_l4, bfd_l4};
    bfd_fold_fn fnv[3] = {bfd_l4_fnv1a, bfd_l4_fnv1a, bfd_l4_fnv1a};
    // null_match stays zero and reaches rec only when a test assigns rec.null_match.
    int16_t null_match[3] = {};
    hc_bf_entry bf[3]{};
    hc_op_rec rec{};
    hc_sess_blk sess{};
    hc_join_op op{}, lc{}, rc{};
    dtatest::Tracker mo;
    dtatest::Session s;

    // Wires rec into op and the child records lc and rc into op.left and op.right; the batches
    // stay empty until finish, which must follow any added or changed column.
    Join(uint16_t kind, uint16_t n_keys)
    {
        for (uint16_t k = 0; k < 3; ++k) {
            build[k].col = k;
            probe[k].col = k;
        }
        rec.n_keys = n_keys;
        rec.key_types = types;
        rec.build_keys = build;
        rec.probe_keys = probe;
        rec.fold_funs = funs;
        rec.fold_funs_fnv1a = fnv;
        sess = {s.get(), mo.mo(), 1000, 1, 1};
        op.kind = kind;
        op.sess = &sess;
        op.rec = &rec;
        op.left = &lc;
        op.right = &rc;
    }
    void finish()
    {
        lc.out = left.finish();
        rc.out = right.finish();
        // key_bdta is left null unless computed has columns.
        op.key_bdta = computed.cols.empty() ? nullptr : computed.finish();
    }
};

// Builds a column from the values and clears the flag of each row listed in nulls, making it NULL
// while its value stays stored.
Column &int_col(Batch &b, std::vector<int32_t> vals, std::vector<int> nulls = {})
{
    Column &c = b.add();
    for (int32_t v : vals)
        c.add(v);
    for (int r : nulls)
        c.flags[size_t(r)] = 0;
    return c;
}

TEST(ChildFold, PlainCombinationSidesAndNullSpread)
{
    // Two keys under kind 251; HC_OPT_NULL_SPREAD gives NULL rows of the first column their own
    // row number as a fold.
    Join j(251, 2);
    j.rec.option = HC_OPT_NULL_SPREAD;
    int_col(j.left, {0, 1, 2, 0, 4, 5, 6, 0, 8}, {0, 3, 7});
    int_col(j.left, {10, 11, 12, 13, 14, 15, 16, 17, 18});
    int_col(j.right, {7, 8});
    int_col(j.right, {1, 2});
    j.finish();
    std::vector<uint32_t> folds(9);
    ASSERT_EQ(0, hc_batch_calc_child_fold(&j.op, folds.data(), 'l'));
    // NULL rows take their own position before the second column joins in;
    // row 0 keeps 0.
    for (uint32_t r = 0; r < 9; ++r) {
        // The expression always yields r: rows 3 and 7 are NULL and fold to their position, row 0
        // is NULL but its position is 0, and the rest hold r as their value.
        uint32_t first = (r == 3 || r == 7) ? r : (r == 0 ? 0 : r);
        EXPECT_EQ(first * 16777619u ^ (10 + r), folds[r]) << r;
    }
    std::vector<uint32_t> rf(2);
    // 'R' selects the right child, whose row 0 combines 7 and 1.
    ASSERT_EQ(0, hc_batch_calc_child_fold(&j.op, rf.data(), 'R'));
    EXPECT_EQ(7u * 16777619u ^ 1u, rf[0]);
    // Kind 230 swaps the sides: 'L' reads the right child.
    j.op.kind = 230;
    ASSERT_EQ(0, hc_batch_calc_child_fold(&j.op, rf.data(), 'L'));
    EXPECT_EQ(7u * 16777619u ^ 1u, rf[0]);
    // A kind the function does not serve.
    j.op.kind = 5;
    // Kind 5 is refused, and the error is also pushed on the session under the function's name.
    EXPECT_EQ(-543, hc_batch_calc_child_fold(&j.op, rf.data(), 'L'));
    EXPECT_TRUE(j.s.has(-543, "hc_batch_calc_child_fold"));
    j.op.kind = 701;
    EXPECT_EQ(-543, hc_batch_calc_child_fnv1a_fold(&j.op, rf.data(), 'L', nullptr, nullptr));
}

TEST(ChildFold, MarksOfNullKeys)
{
    Join j(221, 2);
    int_col(j.left, {1, 2, 3, 4, 5, 6});
    // Row 4 of the second key column is NULL.
    int_col(j.left, {1, 2, 3, 4, 0, 6}, {4});
    int_col(j.right, {1});
    int_col(j.right, {1});
    j.finish();
    std::vector<uint32_t> folds(6);
    // marks holds 10,000 entries prefilled with 0xFF, so every entry must be cleared, not just the
    // six rows, with 1 set only at the NULL row.
    std::vector<uint8_t> marks(10000, 0xFF);
    int32_t has = 7;
    ASSERT_EQ(0, hc_batch_calc_child_fold_and_mark_key_null_flag(&j.op, folds.data(), 'L', &has,
                                                                 marks.data()));
    // has reports whether any row held a NULL key; it was 7 before the call.
    EXPECT_EQ(1, has);
    for (size_t r = 0; r < marks.size(); ++r)
        ASSERT_EQ(r == 4 ? 1 : 0, marks[r]) << r;
    // Making row 4 non-NULL and finishing again leaves no NULL, so has drops to 0 and the earlier
    // mark is cleared.
    j.left.cols[1]->flags[4] = 1;
    j.finish();
    ASSERT_EQ(0, hc_batch_calc_child_fold_and_mark_key_null_flag(&j.op, folds.data(), 'L', &has,
                                                                 marks.data()));
    EXPECT_EQ(0, has);
    EXPECT_EQ(0, marks[4]);
    // Without marks: the plain child fold.
    std::vector<uint32_t> plain(6);
    ASSERT_EQ(0, hc_batch_calc_child_fold_and_mark_key_null_flag(&j.op, plain.data(), 'L', &has,
                                                                 nullptr));
    EXPECT_EQ(folds, plain);
}

// The marks are cleared as far as the batch reaches when it passes 10,000
// rows (the decision): a row past 10,000 is not left marked from before.
TEST(ChildFold, MarksClearedOverALongBatch)
{
    // One key, 12,000 rows and marks prefilled with 1, so the last row's mark must read 0 after
    // the call.
    Join j(221, 1);
    std::vector<int32_t> v(12000, 3);
    int_col(j.left, v);
    int_col(j.right, {1});
    j.finish();
    std::vector<uint32_t> folds(12000);
    std::vector<uint8_t> marks(12000, 1);
    int32_t has;
    ASSERT_EQ(0, hc_batch_calc_child_fold_and_mark_key_null_flag(&j.op, folds.data(), 'L', &has,
                                                                 marks.data()));
    EXPECT_EQ(0, has);
    EXPECT_EQ(0, marks[11999]);
}

TEST(ChildFold, FnvCombinationAndSelectors)
{
    Join j(199, 1);
    // Row 2 of the only key is NULL.
    int_col(j.left, {1, 2, 0, 4, 5}, {2});
    int_col(j.right, {0});
    int_col(j.right, {0});
    j.finish();
    std::vector<uint32_t> folds(5), sel(5);
    uint32_t n = 0;
    ASSERT_EQ(0, hc_batch_calc_child_fnv1a_fold(&j.op, folds.data(), 'L', sel.data(), &n));
    // Without null_match the NULL row leaves the selector, which lists rows 0, 1, 3 and 4, and its
    // fold is set to HC_FNV_NULL_FOLD.
    EXPECT_EQ(4u, n);
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 3, 4}),
              std::vector<uint32_t>(sel.begin(), sel.begin() + 4));
    EXPECT_EQ(HC_FNV_NULL_FOLD, folds[2]);
    // null_match set for key 0 keeps the NULL row, so all five rows are selected.
    j.rec.null_match = j.null_match;
    j.null_match[0] = 1;
    ASSERT_EQ(0, hc_batch_calc_child_fnv1a_fold(&j.op, folds.data(), 'L', sel.data(), &n));
    EXPECT_EQ(5u, n);
    // Two keys folding to 0 and 0: four FNV-1a steps over zero bytes from 0.
    j.rec.n_keys = 2;
    j.rec.null_match = nullptr;
    j.fnv[0] = j.fnv[1] = bfd_l4;
    std::vector<uint32_t> rf(1);
    ASSERT_EQ(0, hc_batch_calc_child_fnv1a_fold(&j.op, rf.data(), 'R', nullptr, nullptr));
    EXPECT_EQ(0u, rf[0]);
    // Several keys: a row with a NULL in any column leaves the selector.
    j.fnv[0] = j.fnv[1] = bfd_l4_fnv1a;
    // This second left column supplies key 1, with a NULL at row 1; together with row 2's NULL in
    // key 0, rows 1 and 2 leave the selector.
    int_col(j.left, {1, 0, 1, 1, 1}, {1});
    j.finish();
    ASSERT_EQ(0, hc_batch_calc_child_fnv1a_fold(&j.op, folds.data(), 'L', sel.data(), &n));
    EXPECT_EQ(3u, n);
    EXPECT_EQ((std::vector<uint32_t>{0, 3, 4}),
              std::vector<uint32_t>(sel.begin(), sel.begin() + 3));
    // Row 0 has 1 in both keys: start from key 0's fold f1, then for each of key 1's four bytes,
    // low byte first, xor it in and multiply by the FNV prime.
    uint32_t f1 = hc_get_int_fnv1_fold_low(1);
    uint32_t want = f1;
    for (int i = 0; i < 4; ++i)
        want = (want ^ ((f1 >> (8 * i)) & 0xFF)) * 16777619u;
    EXPECT_EQ(want, folds[0]);
}

TEST(ChildFold, ScratchFailureLeavesFoldsAndStackAlone)
{
    Join j(221, 2);
    std::vector<int32_t> v(1001, 3);
    int_col(j.left, v);
    int_col(j.left, v);
    int_col(j.right, {1});
    int_col(j.right, {1});
    j.finish();
    std::vector<uint32_t> folds(1001, 0xAB);
    // fail_at 1 fails the first allocation; 1001 rows with two keys need scratch, so the call
    // gives -503, leaves the folds as they were and pushes nothing on the session stack.
    j.mo.fail_at = 1;
    EXPECT_EQ(-503, hc_batch_calc_child_fold(&j.op, folds.data(), 'L'));
    EXPECT_EQ(0xABu, folds[0]);
    EXPECT_EQ(0, j.s.top_code());
    j.mo.fail_at = 0;
    EXPECT_EQ(0, hc_batch_calc_child_fold(&j.op, folds.data(), 'L'));
    // After a successful run the scratch block has been given back.
    EXPECT_EQ(0u, j.mo.blocks());
    // A failing fold function: pushed under the child fold's name.
    j.funs[1] = Given::failing;
    EXPECT_EQ(-7777, hc_batch_calc_child_fold(&j.op, folds.data(), 'L'));
    EXPECT_TRUE(j.s.has(-7777, "hc_batch_calc_child_fold"));
    // The scratch is given back on this failure path too.
    EXPECT_EQ(0u, j.mo.blocks());
}

class Bloom : public wvtest::DtaHostTest
{
};

TEST_F(Bloom, FiltersTakeEachColumnsFoldsInOrderUnderTheirMutex)
{
    wvtest::BloomHost host;
    wvtest::BloomHost::install();
    wvtest::BloomHost::Filter f1{}, f2{};
    os_mutex2_create(&f1.mutex);
    os_mutex2_create(&f2.mutex);
    f1.handle = &f1.host0;
    f2.handle = &f2.host0;
    f1.active = 1;
    f2.active = 0; // skipped
    // Filters 11 and 12 are registered with the host; only 11 is active, so 12 is looked up but
    // never fed.
    host.filters[11] = &f1;
    host.filters[12] = &f2;
    Join j(227, 2);
    int_col(j.left, {1, 2, 3});
    int_col(j.left, {4, 5, 0}, {2});
    int_col(j.right, {9});
    int_col(j.right, {9});
    j.bf[0].col = 1;
    j.bf[0].id1 = 11;
    j.bf[0].id2 = 77;
    j.bf[1].col = 1;
    j.bf[1].id1 = 12;
    j.bf[2].col = 2; // no such key
    j.bf[2].id1 = 11;
    j.rec.n_bf = 3;
    j.rec.bf = j.bf;
    j.finish();
    std::vector<uint32_t> folds(3);
    ASSERT_EQ(0, hc_batch_calc_child_fold_and_bf(&j.op, folds.data(), 'L'));
    // The calls show entry 0 driving filter 11 through get, passes, three adds and end; entry 1
    // reaches only get on the inactive filter 12; entry 2, whose column lies beyond the two keys,
    // makes no call.
    EXPECT_EQ((std::vector<std::string>{"get 11,77", "pass 11", "pass 11", "add 11", "add 11",
                                        "add 11", "end 11", "get 12,0"}),
              host.calls);
    // The second column's own folds, the NULL row's included.
    EXPECT_EQ((std::vector<uint32_t>{4, 5, 0}), host.added);
    // Every add happened with the filter's mutex held, and the host received the join's session
    // block.
    EXPECT_EQ(0, host.unlocked_adds);
    EXPECT_EQ(&j.sess, host.last_host);
    // Row 0 combines 1 and 4: 1 times the prime, xor 4.
    EXPECT_EQ(1u * 16777619u ^ 4u, folds[0]);
    // Either side takes the build list, over the side's batch.
    host.added.clear();
    ASSERT_EQ(0, hc_batch_calc_child_fold_and_bf(&j.op, folds.data(), 'R'));
    EXPECT_EQ((std::vector<uint32_t>{9}), host.added);
    // An empty slot with bloom entries: -543, as an unfed filter drops rows.
    global_dta_hook.bloom_pass = nullptr;
    // With the bloom_pass hook cleared, kind 227 fails with -543; kind 221 is refused with -543 as
    // well, even after the hooks are reinstalled.
    EXPECT_EQ(-543, hc_batch_calc_child_fold_and_bf(&j.op, folds.data(), 'L'));
    j.op.kind = 221;
    wvtest::BloomHost::install();
    EXPECT_EQ(-543, hc_batch_calc_child_fold_and_bf(&j.op, folds.data(), 'L'));
    os_mutex2_free(&f1.mutex);
    os_mutex2_free(&f2.mutex);
}

// Orders integers with NULL below any value and two NULLs equal; the last argument is ignored.
int32_t cmp_int(sess_ctx *, const dop_data *a, const dop_data *b, uint16_t)
{
    if (DOP_IS_NULL(a->flag) || DOP_IS_NULL(b->flag))
        return DOP_IS_NULL(a->flag) ? (DOP_IS_NULL(b->flag) ? 0 : -1) : 1;
    return (a->i4.v > b->i4.v) - (a->i4.v < b->i4.v);
}

TEST(HashItem, ProbedMarkPutsAndComparisons)
{
    hc_item it{};
    it.word = 0xF0;
    EXPECT_EQ(1, hc_item_is_probed(&it));
    // 0xF0 counts as probed and 0x70 does not; the two words differ only in 0x80.
    it.word = 0x70;
    EXPECT_EQ(0, hc_item_is_probed(&it));
    dop_data m1{}, one{}, five{}, null{};
    m1.i4 = {1, -1};
    one.i4 = {1, 1};
    five.i4 = {1, 5};
    uint8_t buf[16];
    // The 64-bit put writes a 16-byte dop_i8 with flag 1 and the value widened, so buf must hold
    // 16 bytes.
    hc_int_put_int64(nullptr, buf, &m1);
    dop_i8 w;
    memcpy(&w, buf, 16);
    EXPECT_EQ(1u, w.flag);
    EXPECT_EQ(-1, w.v);
    hc_cmp_fn c[] = {cmp_int, cmp_int};
    dop_data *nn[] = {&null}, *nn2[] = {&null};
    // Two NULLs give 2 from hc_data_cmp but 0 from the null-equal variant; a NULL against a value
    // gives 2 from both.
    EXPECT_EQ(2, hc_data_cmp(nullptr, 1, nn, nn2, c));
    EXPECT_EQ(0, hc_data_cmp_null_equ(nullptr, 1, nn, nn2, c));
    dop_data *a[] = {&one, &null}, *b[] = {&one, &five};
    EXPECT_EQ(2, hc_data_cmp(nullptr, 2, a, b, c));
    EXPECT_EQ(2, hc_data_cmp_null_equ(nullptr, 2, a, b, c));
    dop_data *x[] = {&one, &five}, *y[] = {&five, &one};
    // Without NULLs the first differing column decides: 1 against 5 gives -1, and zero columns
    // compare equal.
    EXPECT_EQ(-1, hc_data_cmp(nullptr, 2, x, y, c));
    EXPECT_EQ(0, hc_data_cmp(nullptr, 0, x, y, c));
    // Items keep their keys at offsets; s picks where the offsets start.
    uint8_t ka[32] = {}, kb[32] = {};
    hc_put_int(nullptr, ka, &one);
    hc_put_int(nullptr, ka + 16, &five);
    hc_put_int(nullptr, kb, &one);
    hc_put_int(nullptr, kb + 16, &one);
    hc_item ia{}, ib{};
    ia.keys = ka;
    ib.keys = kb;
    uint16_t offs[] = {99, 0, 16};
    // With s 1 the offsets used begin at offs[1], so the keys at 0 and 16 are compared: 5 against
    // 1 gives 1, and the first key alone compares equal.
    EXPECT_EQ(1, hc_item_item_cmp_for_key(nullptr, &ia, &ib, 2, 1, offs, c));
    EXPECT_EQ(0, hc_item_item_cmp_for_key(nullptr, &ia, &ib, 1, 1, offs, c));
    dop_data *keys[] = {&one, &five};
    // ia's keys are checked directly against the values one and five and found equal.
    EXPECT_EQ(0, hc_mini_item_cmp_for_key(nullptr, &ia, 1, 2, offs, keys, c));
    uint16_t offs2[] = {0, 16};
    EXPECT_EQ(1, hc_item_mini_cmp_mini(nullptr, &ia, &ib, 2, offs2, c));
    hc_put_int(nullptr, kb + 16, &null);
    // With kb's second key NULL, the item compare reports 2 while the mini compare below still
    // gives 1.
    EXPECT_EQ(2, hc_item_item_cmp_for_key(nullptr, &ia, &ib, 2, 1, offs, c));
    EXPECT_EQ(1, hc_item_mini_cmp_mini(nullptr, &ia, &ib, 2, offs2, c)); // no NULL test
}

TEST(Selectors, AllAndNotNull)
{
    uint32_t sel[5], n;
    hc_set_all_selector(5, sel, &n);
    EXPECT_EQ(5u, n);
    EXPECT_EQ(4u, sel[4]);
    // A flag of 0 marks a NULL row; without a map rows 0, 2 and 3 are selected, and with it row i
    // reads flags[map[i]] (1, 0, 1), selecting rows 0 and 2.
    const uint8_t flags[] = {1, 0, 2, 1};
    const uint16_t map[] = {3, 1, 0};
    hc_set_all_not_null_selector(4, flags, nullptr, sel, &n);
    EXPECT_EQ(3u, n);
    EXPECT_EQ(2u, sel[1]);
    hc_set_all_not_null_selector(3, flags, map, sel, &n);
    EXPECT_EQ(2u, n);
    EXPECT_EQ(2u, sel[1]);
}

} // namespace
