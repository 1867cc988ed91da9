// Hash-join and hash-aggregation budgets, hash-buffer sizing, the small
// predicates, key batches and the accumulated build side.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "../../dta/dta_support.h"
#include "wv/hc.h"
#include "wv/mem_heap.h"

namespace
{

// Both budgets start at 100 for every test and are torn down after it. used() returns the
// hash-join use of kind 0 or kind 1.
class Budget : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        hc_init_hj_buf(100);
        hc_init_hagr_buf(100);
    }
    void TearDown() override
    {
        hc_destroy_hj_buf();
        hc_destroy_hagr_buf();
    }
    static double used(int kind)
    {
        double u0, u1;
        hc_get_global_hj_used_size(&u0, &u1);
        return kind == 0 ? u0 : u1;
    }
};

TEST_F(Budget, HashJoinGrantsBelowTheLimitOnly)
{
    // Kinds 0 and 1 share one limit: after 60 + 30 = 90, ten more would reach exactly 100, which
    // is refused, while 9.5 more makes 99.5 and is granted.
    ASSERT_EQ(1, hc_alloc_global_hj_buf(0, 60));
    ASSERT_EQ(1, hc_alloc_global_hj_buf(1, 30));
    EXPECT_EQ(0, hc_alloc_global_hj_buf(0, 10)); // 100 is not above 100
    EXPECT_EQ(1, hc_alloc_global_hj_buf(1, 9.5));
    EXPECT_DOUBLE_EQ(60, used(0));
    EXPECT_DOUBLE_EQ(39.5, used(1));
    // A zero request is granted because the total of 99.5 is still below 100.
    EXPECT_EQ(1, hc_alloc_global_hj_buf(0, 0)); // 99.5 < 100
    // Freeing more than kind 0 holds brings it to 0, never below.
    hc_free_global_hj_buf(0, 100);              // more than used: 0
    EXPECT_DOUBLE_EQ(0, used(0));
    int32_t limit, u;
    hc_get_global_hj_info(&limit, &u);
    EXPECT_EQ(100, limit);
    EXPECT_EQ(0, u);
    // Lowering the limit to 40 keeps kind 1's 39.5; one more for kind 0 would make 40.5, which is
    // not below 40, so it is refused.
    hc_update_hj_buf(40);
    EXPECT_DOUBLE_EQ(39.5, used(1)); // kept
    EXPECT_EQ(0, hc_alloc_global_hj_buf(0, 1));
}

TEST_F(Budget, HashTableWrappersChargeBytesPerBucket)
{
    // 65,536 buckets charge 1.0 MB, that is 16 bytes a bucket (65,536 × 16 = 1,048,576). The
    // table5 wrapper adds 0.5 MB, which is 8 bytes a bucket.
    ASSERT_EQ(1, hc_alloc_global_hj_buf_for_hash_table(65536));
    EXPECT_DOUBLE_EQ(1.0, used(0));
    ASSERT_EQ(1, hc_alloc_global_hj_buf_for_hash_table5(65536));
    EXPECT_DOUBLE_EQ(1.5, used(0));
    hc_free_global_hj_buf_for_hash_table(65536);
    hc_free_global_hj_buf_for_hash_table5(65536);
    EXPECT_DOUBLE_EQ(0, used(0));
    // The aggregation table6 wrapper charges 0.25 MB for 65,536 buckets, which is 4 bytes a
    // bucket.
    ASSERT_EQ(1, hc_alloc_global_hagr_buf_for_hash_table6(65536));
    EXPECT_DOUBLE_EQ(0.25, hc_get_global_hagr_used_size());
    hc_free_global_hagr_buf_for_hash_table6(65536);
    EXPECT_DOUBLE_EQ(0, hc_get_global_hagr_used_size());
}

TEST_F(Budget, HashAggregationRules)
{
    // As with hash join, 99 + 1 reaching exactly the limit of 100 is refused.
    ASSERT_EQ(1, hc_alloc_global_hagr_buf(99));
    EXPECT_EQ(0, hc_alloc_global_hagr_buf(1));
    hc_update_hagr_buf(99);
    EXPECT_EQ(1, hc_alloc_global_hagr_buf(0)); // 0 at the limit: granted, nothing changes
    EXPECT_DOUBLE_EQ(99, hc_get_global_hagr_used_size());
    hc_free_global_hagr_buf(3);
    EXPECT_DOUBLE_EQ(96, hc_get_global_hagr_used_size());
    // Freeing 500 against 96 in use leaves 0, not a negative figure.
    hc_free_global_hagr_buf(500);
    EXPECT_DOUBLE_EQ(0, hc_get_global_hagr_used_size());
    int32_t limit, u;
    hc_get_global_hagr_info(&limit, &u);
    EXPECT_EQ(99, limit);
    hc_destroy_hagr_buf();
    EXPECT_EQ(0, hc_alloc_global_hagr_buf(1)); // no budget after destroy
    EXPECT_EQ(1, hc_alloc_global_hagr_buf(0));
    // Puts a budget back so TearDown's destroy has one to tear down.
    hc_init_hagr_buf(100);
}

// Many threads taking and giving back: the budget is never passed and
// comes back to zero (the mutex orders every change; the unlocked reader
// runs beside them).
TEST_F(Budget, ConcurrentGrantsNeverPassTheLimit)
{
    std::atomic<int> over{0};
    std::atomic<bool> stop{false};
    // The reader takes no lock and counts every reading above 100.
    std::thread reader([&] {
        while (!stop.load()) {
            int32_t l, u;
            hc_get_global_hj_info(&l, &u);
            if (u > 100)
                over++;
        }
    });
    std::vector<std::thread> ts;
    for (int t = 0; t < 4; ++t) {
        ts.emplace_back([t] {
            for (int i = 0; i < 5000; ++i) {
                // Kind alternates by thread. Each grant of 7 is returned at once, so at most 4 × 7
                // = 28 is held at any time.
                if (hc_alloc_global_hj_buf(t & 1, 7.0) == 1)
                    hc_free_global_hj_buf(t & 1, 7.0);
            }
        });
    }
    for (auto &t : ts)
        t.join();
    stop = true;
    reader.join();
    EXPECT_EQ(0, over.load());
    EXPECT_DOUBLE_EQ(0, used(0));
    EXPECT_DOUBLE_EQ(0, used(1));
}

TEST(HashBufSizing, RowsPerBlockAndMegabytes)
{
    struct Case {
        uint16_t kind;
        int32_t cap;
        std::vector<uint16_t> types; // row size + 48 = W
        uint32_t blk_mb, batch_rows, buf_mb;
        uint32_t want_rows;
        double want_mb;
        uint64_t want_max;
    };
    std::vector<uint16_t> w2000(40, 2);
    w2000.push_back(9);
    w2000.push_back(6);
    // Case 1: 1,048,576 / 100 gives 10,485 rows a block, and the 10 MB buffer gives 104,857. Case
    // 3: 2000-byte rows would fit 524 in a megabyte, yet block and buffer both hold the batch's
    // 1000 rows. Cases 4 and 5, kind 252 or cap 1, give 65,534 rows against 65,536 (4 MB / 64) in
    // case 6. Case 8's 6000 × 1,048,576 / 100 = 62,914,560 passes 32 bits.
    const Case cases[] = {
        {199, 0, {2, 7}, 1, 1000, 10, 10485, 1.0, 104857},                           // W 100
        {199, 0, {2, 2, 9, 7, 6}, 1, 1000, 10, 6000, 180.0 * 6000 / 1048576, 58254}, // W 180
        {199, 0, w2000, 1, 1000, 1, 1000, 2000.0 * 1000 / 1048576, 1000},            // W 2000
        {252, 0, {8, 8}, 4, 1000, 4, 65534, 64.0 * 65534 / 1048576, 65536},          // W 64
        {199, 1, {8, 8}, 4, 1000, 4, 65534, 4.0, 65536},
        {199, 0, {8, 8}, 4, 1000, 4, 65536, 4.0, 65536},
        {199, 0, {8, 8}, 4, 0, 4, 65536, 4.0, 65536}, // no batch rows: one a batch
        // Megabytes times 1,048,576 pass 32 bits: sized in 64.
        {199, 0, {2, 7}, 5000, 1000, 6000, 52428800, 5000.0, 62914560},
    };
    for (const auto &c : cases) {
        bdta3 b{};
        b.n_cols = uint16_t(c.types.size());
        b.types = const_cast<uint16_t *>(c.types.data());
        hc_sess_blk s{nullptr, nullptr, c.batch_rows, c.buf_mb, c.blk_mb};
        hc_op_rec rec{};
        hc_join_op op{};
        op.kind = c.kind;
        op.sess = &s;
        op.rec = &rec;
        hc_hash_buf_info info;
        // The poison fill shows which fields init writes; rows_used must come out 0.
        memset(&info, 0xEE, sizeof info);
        hc_hash_buf_info_init(&op, &b, &info, c.cap);
        EXPECT_EQ(c.want_rows, info.blk_rows) << c.kind << " W " << info.row_size;
        EXPECT_NEAR(c.want_mb, info.blk_mb, 1e-12) << info.row_size;
        EXPECT_EQ(0u, info.rows_used);
        EXPECT_EQ(c.want_max, info.max_rows) << info.row_size;
    }
    // Computed keys add their cell size.
    std::vector<uint16_t> t = {2, 7};
    bdta3 b{};
    b.n_cols = 2;
    b.types = t.data();
    hc_key_entry keys[2] = {{0, 0, {}}, {1, 0, {}}};
    uint16_t kt[2] = {7, 9};
    hc_op_rec rec{};
    rec.n_keys = 2;
    rec.key_types = kt;
    rec.build_keys = keys;
    hc_sess_blk s{nullptr, nullptr, 1000, 10, 1};
    hc_join_op op{};
    op.kind = 199;
    op.sess = &s;
    op.rec = &rec;
    hc_hash_buf_info info;
    // Adding the two computed keys' cell sizes to the two columns brings the row size to 130.
    hc_hash_buf_info_init(&op, &b, &info, 0);
    EXPECT_EQ(130u, info.row_size);
}

TEST(HashBufPredicates, FullnessOptionsAndNullEqualFlags)
{
    hc_hash_buf_info info{};
    info.max_rows = 10000;
    info.rows_used = 9500;
    bdta3 b{};
    b.n_rows = 600;
    // 9500 + 600 = 10,100 is past 10,000, so the buffer is full; 500 more lands exactly on 10,000
    // and still fits.
    EXPECT_EQ(1, hc_left_buf_is_full(&info, &b));
    b.n_rows = 500;
    EXPECT_EQ(0, hc_left_buf_is_full(&info, &b));
    info.rows_used = 10001; // past the end: full, never a wrapped difference
    EXPECT_EQ(1, hc_left_buf_is_full(&info, &b));
    uint32_t cap = 1000;
    bdta3 blk{}, in{};
    blk.n_rows = 400;
    in.n_rows = 600;
    // 400 + 600 = 1000 is within the cap; 601 passes it. A block already at 1001 is full even when
    // nothing comes in.
    EXPECT_EQ(1, hc_blk_is_not_full(&cap, &blk, &in));
    in.n_rows = 601;
    EXPECT_EQ(0, hc_blk_is_not_full(&cap, &blk, &in));
    blk.n_rows = 1001;
    in.n_rows = 0;
    EXPECT_EQ(0, hc_blk_is_not_full(&cap, &blk, &in));
    EXPECT_EQ(1, hc_cmp_is_opt_for_grp_disintct(13));
    EXPECT_EQ(1, hc_cmp_is_opt_for_grp(13));
    EXPECT_EQ(1, hc_cmp_is_opt_for_disintct(13));
    EXPECT_EQ(0, hc_cmp_is_opt_for_grp(9));

    mem_heap *heap =
        mem_heap_create_low(nullptr, nullptr, nullptr, 0, nullptr, __FILE__, __LINE__, 1);
    ASSERT_NE(nullptr, heap);
    int16_t *copy;
    int16_t any = 9;
    const int16_t zeros[] = {0, 0, 0}, one[] = {0, 1, 0};
    // The flags are copied into the heap. any is 0 when every flag is 0 and 1 once any flag is
    // non-zero; a count of 0 gives a null copy.
    EXPECT_EQ(0, hc_set_key_null_equ_flag(nullptr, heap, zeros, 3, &copy, &any));
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(0, any);
    EXPECT_EQ(0, memcmp(copy, zeros, 6));
    EXPECT_EQ(0, hc_set_key_null_equ_flag(nullptr, heap, one, 3, &copy, &any));
    EXPECT_EQ(1, any);
    EXPECT_EQ(0, hc_set_key_null_equ_flag(nullptr, heap, one, 0, &copy, &any));
    EXPECT_EQ(nullptr, copy);
    mem_heap_free(nullptr, heap);
}

class KeyBatch : public dtatest::BatchTest
{
  protected:
    dtatest::Tracker mo;
    dtatest::Session sess;
    // Column c, row r holds the int 100 × c + r, with every null flag 1. At least one row is
    // allocated, so a batch of zero rows can still be made.
    bdta3 *make(std::vector<uint16_t> types, uint32_t rows)
    {
        bdta3 *b = bdta3_create_with_col_data(sess.get(), mo.mo(), uint16_t(types.size()),
                                              types.data(), std::max<uint32_t>(rows, 1));
        EXPECT_NE(nullptr, b);
        for (uint16_t c = 0; c < b->n_cols; ++c) {
            for (uint32_t r = 0; r < rows; ++r) {
                int32_t v = int32_t(100 * c + r);
                memcpy(b->cols[c].data->values + size_t(r) * b->cols[c].data->step, &v, 4);
                b->cols[c].data->null_flags[r] = 1;
            }
        }
        b->n_rows = rows;
        return b;
    }
};

TEST_F(KeyBatch, KeysBorrowTheSidesColumns)
{
    bdta3 *left = make({7, 7, 7}, 5), *right = make({7, 7}, 4), *computed = make({7, 7}, 4);
    uint16_t rsel[4] = {3, 2, 1, 0};
    right->cols[1].row_sel = rsel;
    hc_join_op lc{}, rc{};
    lc.out = left;
    rc.out = right;
    // In each entry a leading 0 takes the key from the child's output batch and 1 from
    // op.key_bdta, at the column given second.
    hc_key_entry build[2] = {{0, 2, {}}, {1, 1, {}}}, probe[2] = {{0, 1, {}}, {1, 0, {}}};
    uint16_t kt[2] = {7, 7};
    hc_op_rec rec{};
    rec.n_keys = 2;
    rec.key_types = kt;
    rec.build_keys = build;
    rec.probe_keys = probe;
    hc_sess_blk s{sess.get(), mo.mo(), 1000, 1, 1};
    hc_join_op op{};
    op.kind = 199;
    op.sess = &s;
    op.rec = &rec;
    op.left = &lc;
    op.right = &rc;
    op.key_bdta = computed;
    bdta3 *kl = hc_create_key(&op, 'L', 0, nullptr);
    ASSERT_NE(nullptr, kl);
    // Key columns are borrowed: the key batch points at the same column data and copies nothing.
    EXPECT_EQ(left->cols[2].data, kl->cols[0].data);
    EXPECT_EQ(computed->cols[1].data, kl->cols[1].data);
    EXPECT_EQ(nullptr, kl->cols[1].row_sel);
    bdta3 *kr = hc_create_key(&op, 'R', 0, nullptr);
    ASSERT_NE(nullptr, kr);
    EXPECT_EQ(right->cols[1].data, kr->cols[0].data);
    // A key taken from the right child carries that column's row selector with it.
    EXPECT_EQ(rsel, kr->cols[0].row_sel);
    // A new right batch: child-column keys follow it, computed ones stay.
    bdta3 *right2 = make({7, 7}, 4);
    rc.out = right2;
    // After reattaching, the child-sourced key points at right2's column, while the computed key
    // keeps computed's column 0.
    hc_right_key_reattach_right_child(&op, kr, nullptr);
    EXPECT_EQ(right2->cols[1].data, kr->cols[0].data);
    EXPECT_EQ(computed->cols[0].data, kr->cols[1].data);
    // A key column outside its batch is refused, not followed.
    probe[0].col = 9;
    EXPECT_EQ(nullptr, hc_create_key(&op, 'R', 0, nullptr));
    probe[0].col = 1;
    // Kind 252: 'L' takes the probe (left) list over the left-key batch.
    op.kind = 252;
    op.lkey_bdta = make({7, 7}, 3);
    bdta3 *k252 = hc_create_key(&op, 'L', 0, nullptr);
    ASSERT_NE(nullptr, k252);
    EXPECT_EQ(op.lkey_bdta->cols[1].data, k252->cols[0].data);
    // Kinds without keys: a batch of no columns.
    op.kind = 5;
    bdta3 *none = hc_create_key(&op, 'L', 0, nullptr);
    ASSERT_NE(nullptr, none);
    EXPECT_EQ(0, none->n_cols);
    uint16_t n;
    const hc_key_entry *keys;
    const uint16_t *types;
    hc_get_key_info(&op, &n, &keys, &types);
    EXPECT_EQ(0, n);
    op.kind = 199;
    hc_get_r_key_info(&op, &n, &keys, &types);
    EXPECT_EQ(2, n);
    EXPECT_EQ(probe, keys);
    hc_key_entry opt[2];
    memset(opt, 0x77, sizeof opt);
    uint16_t ot[2];
    // For column 5 there are two keys, at columns 5 and 6, both child-sourced, with type 7 for the
    // second. The 0x77 poison shows that bytes 4 to 11 of rest are cleared while byte 0 is left
    // alone.
    hc_get_key_info_for_opt(5, &n, opt, ot);
    EXPECT_EQ(2, n);
    EXPECT_EQ(5, opt[0].col);
    EXPECT_EQ(6, opt[1].col);
    EXPECT_EQ(0, opt[1].src_flag);
    EXPECT_EQ(7, ot[1]);
    for (int i = 4; i < 12; ++i)
        EXPECT_EQ(0, opt[0].rest[i]);
    EXPECT_EQ(0x77, opt[0].rest[0]);
}

TEST_F(KeyBatch, BuildSideAccumulatesAndEnvelopes)
{
    bdta3 *a = make({7, 8}, 3), *b = make({7, 8}, 2);
    a->cols[0].all_not_null = 1;
    b->cols[0].all_not_null = 0;
    // A null accumulator creates one with room for 10 rows, seeded with a's 3 rows and a's
    // all_not_null flag.
    bdta3 *acc = hc_left_bdta_get(sess.get(), mo.mo(), 10, a, nullptr);
    ASSERT_NE(nullptr, acc);
    EXPECT_EQ(3u, acc->n_rows);
    EXPECT_EQ(1u, acc->cols[0].all_not_null);
    // Appending b gives 5 rows, and b's column 0 being nullable clears the combined flag.
    ASSERT_EQ(acc, hc_left_bdta_get(sess.get(), mo.mo(), 10, b, acc));
    EXPECT_EQ(5u, acc->n_rows);
    EXPECT_EQ(0u, acc->cols[0].all_not_null);
    int32_t v;
    // Cells are 4 bytes, so offset 16 is row 4: a's three rows followed by b's row 1, whose value
    // is 1.
    memcpy(&v, acc->cols[0].data->values + 4 * 4, 4);
    EXPECT_EQ(1, v); // b's row 1
    // Past its capacity the batch is refused, not written beyond.
    bdta3 *big = make({7, 8}, 6);
    // 5 + 6 = 11 rows would pass the capacity of 10.
    EXPECT_EQ(nullptr, hc_left_bdta_get(sess.get(), mo.mo(), 10, big, acc));

    int32_t xa[3] = {11, 12, 13}, xb[3] = {21, 22, 23};
    uint32_t rows[2] = {2, 0};
    // The row list {2, 0} picks two rows. Output row 1 is input row 0, so the xa column shows 11;
    // output row 0 is row 2, giving xb[2] = 23 and a's 100 × 0 + 2 = 2.
    bdta3 *opt = hc_left_bdta_get_for_opt(sess.get(), mo.mo(), 10, a, nullptr, xa, xb, rows, 2);
    ASSERT_NE(nullptr, opt);
    EXPECT_EQ(4, opt->n_cols);
    EXPECT_EQ(2u, opt->n_rows);
    memcpy(&v, opt->cols[2].data->values + 4, 4);
    EXPECT_EQ(11, v); // row list entry 1 is row 0
    memcpy(&v, opt->cols[3].data->values, 4);
    EXPECT_EQ(23, v);
    memcpy(&v, opt->cols[0].data->values, 4);
    EXPECT_EQ(2, v);

    // Adds two type-7 columns after a's two, which stay borrowed; the last added column is marked
    // all not null.
    bdta3 *env = hc_envelop_child_bdta_for_opt(sess.get(), mo.mo(), a, 10);
    ASSERT_NE(nullptr, env);
    EXPECT_EQ(4, env->n_cols);
    EXPECT_EQ(a->cols[1].data, env->cols[1].data);
    EXPECT_EQ(7, env->types[3]);
    EXPECT_EQ(1u, env->cols[3].all_not_null);
    bdta3 wide{};
    std::vector<uint16_t> wt(HC_ENVELOP_MAX_COLS + 1, 7);
    wide.n_cols = uint16_t(wt.size());
    wide.types = wt.data();
    EXPECT_EQ(nullptr, hc_envelop_child_bdta_for_opt(sess.get(), mo.mo(), &wide, 10));
}

TEST_F(KeyBatch, NullOnlyColumnsGiveTheirMemoryBack)
{
    hc_init_hj_buf(100);
    ASSERT_EQ(1, hc_alloc_global_hj_buf(0, 1));
    bdta3 *b = make({7, 2, 8}, 4);
    for (uint32_t r = 0; r < 4; ++r) {
        b->cols[0].data->null_flags[r] = 0;
        b->cols[1].data->null_flags[r] = 0;
    }
    // Row 2's flag of 2 counts as a value, so column 1 is not all null and keeps its data; only
    // column 0 is freed.
    b->cols[1].data->null_flags[2] = 2; // an empty string is a value
    hc_hash_buf_info info{};
    info.row_size = 8;
    info.max_rows = 100;
    const int before = int(mo.blocks());
    EXPECT_EQ(0, hc_free_null_coldata_if_necessary(sess.get(), mo.mo(), &info, b));
    EXPECT_EQ(nullptr, b->cols[0].data->values);
    EXPECT_NE(nullptr, b->cols[1].data->values);
    EXPECT_NE(nullptr, b->cols[2].data->values);
    EXPECT_EQ(before - 1, int(mo.blocks()));
    // Column 0's 4 rows × 4 bytes = 16 bytes go back to the buffer as 16 / 8 = 2 more rows, making
    // 102, and come off the hash-join use as 16 / 1,048,576 MB.
    EXPECT_EQ(102u, info.max_rows); // 16 bytes at 8 a row
    double u0, u1;
    hc_get_global_hj_used_size(&u0, &u1);
    EXPECT_DOUBLE_EQ(1.0 - 16.0 / 1048576, u0);
    // A selector or a heap-kind memory object: nothing is freed.
    uint16_t sel[4] = {0, 1, 2, 3};
    b->cols[1].data->null_flags[2] = 0;
    b->cols[1].row_sel = sel;
    // A column with a row selector keeps its data even when every row is null.
    EXPECT_EQ(0, hc_free_null_coldata_if_necessary(sess.get(), mo.mo(), &info, b));
    EXPECT_NE(nullptr, b->cols[1].data->values);
    b->cols[1].row_sel = nullptr;
    // A memory object of heap kind frees nothing; it is set back to pool kind afterwards.
    mo.obj.kind = RT_MEMOBJ_HEAP;
    EXPECT_EQ(0, hc_free_null_coldata_if_necessary(sess.get(), mo.mo(), &info, b));
    EXPECT_NE(nullptr, b->cols[1].data->values);
    mo.obj.kind = RT_MEMOBJ_POOL;
    hc_destroy_hj_buf();
}

} // namespace
