// Keys filled from tuples, inner tuples, base-table tuples of a secondary
// index and batch rows, checked against keys built from the same values.
#include <random>

#include "sort_support.h"
#include "tuple4_support.h"
#include "wv/bdta3.h"
#include "wv/tuple4_key.h"
#include "wv/tuple4_key_cmp.h"

namespace tuple4_key_build_test
{
namespace
{

using namespace tupletest;

// Fixture shared by the build tests: each test makes its nodes through the session s and the
// allocation tracker m, and the first two end by checking that m holds no blocks, so every key,
// tuple and string they make must be freed before they return.
class Tuple4KeyBuildTest : public dtatest::BatchTest
{
  protected:
    Session s;
    Tracker m;
};

// Table whose descriptor d carries a key list built from (column number, order byte) pairs;
// d.key_flds points into the keys vector, so the Index must outlive every key built with &ix.d and
// keys must not grow after construction.
struct Index : Table {
    std::vector<tuple4_key_fld_ref> keys;
    Index(std::vector<ntype> types, std::vector<std::pair<uint16_t, uint8_t>> key_list)
        : Table(std::move(types))
    {
        for (auto [no, order] : key_list)
            keys.push_back({order, 0, no});
        d.n_key_flds = static_cast<uint16_t>(keys.size());
        d.key_flds = keys.data();
    }
};

TEST_F(Tuple4KeyBuildTest, KeysPointIntoTuplesAndInnerTuples)
{
    // Key column 2 ascending, then column 1 descending; with the extra integer and ROWID the key
    // has four fields, so flds[0] should land on v[2] and flds[1] on v[1].
    Index ix({ty(7), ty(2, 20), ty(8)}, {{2, 'A'}, {1, 'D'}});
    ix.d.per_rec_extra_int = 1;
    // Four positions of the test's own nodes, then the transaction cell and
    // the ROWID: the extra integer is at count-3 (position 3).
    tuple4 *t = tuple4_space_without_data_create(s.get(), m.mo(), 4);
    ASSERT_NE(t, nullptr);
    // Asking for four positions gives six values, the last two being nodes the tuple made itself.
    ASSERT_EQ(t->n_values, 6);
    dop_data v[4]{};
    set_int(&v[0], 1);
    set_str(s, m, &v[1], "name");
    set_big(&v[2], 1ll << 40);
    set_int(&v[3], 77);
    for (int i = 0; i < 4; i++)
        t->values[i] = &v[i];
    // values[5] is the tuple's own ROWID node, so only its content is set here.
    t->values[5]->rowid = {DOP_FLAG_VALUE, 2, 3, 900};

    // Built from a tuple, the key points at the tuple's nodes rather than copying them, which the
    // pointer comparisons below check.
    tuple4_key *k = tuple4_key_from_tuple(s.get(), m.mo(), t, &ix.d);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->flds[0].value, &v[2]);
    EXPECT_EQ(k->flds[1].value, &v[1]);
    // The extra integer comes from position count-3, here 6-3 = 3, which holds 77.
    EXPECT_EQ(k->flds[2].value->i4.v, 77);
    EXPECT_EQ(k->flds[3].value->rowid.rowno, 900);
    EXPECT_EQ(k->flds[3].value->rowid.p2, 3);

    // Key -> inner tuple -> key gives an equal key.
    tuple4 *inner = tuple4_inner_from_key(s.get(), k, m.mo());
    ASSERT_NE(inner, nullptr);
    // Four key fields give five inner values; the last one is the key's own ROWID node, shared
    // rather than copied.
    EXPECT_EQ(inner->n_values, k->n_flds + 1);
    EXPECT_EQ(inner->values[0], &v[2]);
    EXPECT_EQ(inner->values[inner->n_values - 1], k->flds[3].value);
    tuple4_key *back = tuple4_key_from_inner_tuple(s.get(), m.mo(), inner, &ix.d);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(tuple4_key_cmp(s.get(), k, back), 0);
    // Changing v[2] after the round trip shows that the fast refill re-points back at the tuple:
    // it now reads 5.
    set_big(&v[2], 5);
    EXPECT_EQ(tuple4_key_from_tuple_fast(t, &ix.d, back), 0);
    EXPECT_EQ(back->flds[0].value->i8.v, 5);

    // A key that owns its nodes is not pointed elsewhere; a tuple too short
    // for the key list is refused.
    tuple4_key *own = tuple4_key_space_create_with_flinfo(s.get(), m.mo(), &ix.d, "t", 1);
    // A key made with its own nodes must not have them replaced by tuple pointers, so the fast
    // form refuses it.
    EXPECT_EQ(tuple4_key_from_tuple_fast(t, &ix.d, own), -6119);
    // Two values are too few for a key that reads column 2; s is cleared first so top_code reports
    // only this call.
    t->n_values = 2;
    s.clear();
    EXPECT_EQ(tuple4_key_from_tuple(s.get(), m.mo(), t, &ix.d), nullptr);
    EXPECT_EQ(s.top_code(), -6119);
    // Restored so that the cleanup below sees the tuple's full length.
    t->n_values = 6;

    // Makes the first, second and third allocation after this point fail in turn; each must return
    // nullptr without leaving blocks, which the count at the end checks.
    for (uint64_t n = 1; n <= 3; n++) {
        m.fail_at = m.allocs + n;
        EXPECT_EQ(tuple4_inner_from_key(s.get(), k, m.mo()), nullptr);
    }
    m.fail_at = 0;
    tuple4_free_inner_from_key(s.get(), m.mo(), inner);
    tuple4_key_free(s.get(), m.mo(), own, &ix.d);
    tuple4_key_free(s.get(), m.mo(), back, &ix.d);
    tuple4_key_free(s.get(), m.mo(), k, &ix.d);
    // The tuple is freed straight through the allocator; its first four values are stack nodes, so
    // only the string in v[1] needs clearing.
    m.obj.free(nullptr, m.obj.src, t);
    nstr_clear(s.get(), m.mo(), &v[1].str);
    EXPECT_EQ(m.blocks(), 0u);
}

TEST_F(Tuple4KeyBuildTest, SecondaryKeyCopiesIndexColumnsAndObjectId)
{
    // The index's own descriptor: VARCHAR then VARBINARY (the object id).
    Index ix({ty(2, 80), ty(18, 16)}, {{0, 'A'}, {1, 'A'}});
    ix.d.per_rec_extra_int = 1;
    ix.d.extra_int = -12;
    // Five positions give seven values; values[6] is the ROWID node.
    tuple4 *t = tuple4_space_without_data_create(s.get(), m.mo(), 5);
    ASSERT_NE(t, nullptr);
    dop_data v[5]{};
    set_int(&v[0], 1);
    set_str(s, m, &v[1], std::string(60, 'k'));
    set_int(&v[2], 2);
    ASSERT_EQ(binary_assign_const_ex(s.get(), m.mo(), &v[3].str, 4, "\x01\x02\x03\x04"), 0);
    set_int(&v[4], 3);
    for (int i = 0; i < 5; i++)
        t->values[i] = &v[i];
    t->values[6]->rowid = {DOP_FLAG_VALUE, 0, 0, 31};
    // Linked column list: name (tuple position 1) first, then the object id marker, then nullptr
    // ending it; the order must match the index descriptor's two columns.
    tuple4_index_col oid{nullptr, TUPLE4_FLD_OID}, name{&oid, 1};
    tuple4_index index{&name, 0, 0};
    tuple4_key *k = tuple4_key_space_create_with_flinfo(s.get(), m.mo(), &ix.d, "t", 1);
    ASSERT_NE(k, nullptr);
    ASSERT_EQ(tuple4_key_sec_from_tuple(s.get(), m.mo(), t, &ix.d, &index, k), 0);
    EXPECT_EQ(std::string(k->flds[0].value->str.data, k->flds[0].value->str.len),
              std::string(60, 'k'));
    // A secondary key copies the string into its own node instead of pointing at the tuple's.
    EXPECT_NE(k->flds[0].value->str.data, v[1].str.data);
    EXPECT_EQ(std::string(k->flds[1].value->str.data, k->flds[1].value->str.len),
              "\x01\x02\x03\x04"); // position count-4
    // The extra field takes the descriptor's extra_int (-12), not the 3 the tuple holds at
    // count-3.
    EXPECT_EQ(k->flds[2].value->i4.v, -12);
    EXPECT_EQ(k->flds[3].value->rowid.rowno, 31);

    // A list longer than the key's columns, or a number outside the tuple.
    tuple4_index_col third{nullptr, 1}, second{&third, 1}, first{&second, 1};
    tuple4_index longer{&first, 0, 0};
    s.clear();
    EXPECT_EQ(tuple4_key_sec_from_tuple(s.get(), m.mo(), t, &ix.d, &longer, k), -6119);
    EXPECT_TRUE(s.has(-6119, "tuple4_key_sec_from_tuple"));
    tuple4_index_col far{nullptr, 300};
    tuple4_index outside{&far, 0, 0};
    EXPECT_EQ(tuple4_key_sec_from_tuple(s.get(), m.mo(), t, &ix.d, &outside, k), -6119);

    tuple4_key_free(s.get(), m.mo(), k, &ix.d);
    m.obj.free(nullptr, m.obj.src, t);
    nstr_clear(s.get(), m.mo(), &v[1].str);
    nstr_clear(s.get(), m.mo(), &v[3].str);
    EXPECT_EQ(m.blocks(), 0u);
}

TEST_F(Tuple4KeyBuildTest, BatchRowsGiveTheKeysOfTheirValues)
{
    Index ix({ty(7), ty(8), ty(2, 16)}, {{0, 'A'}, {1, 'D'}, {2, 'A'}});
    ix.d.per_rec_extra_int = 1;
    const uint32_t rows = 40;
    std::mt19937 rng(7);
    // Five batch columns: the three key columns, the extra integer, and a column of code 28 that
    // carries the ROWID.
    sorttest::Batch b(m, {7, 8, 2, 7, 28}, rows);
    struct Row {
        dop_data v[3];
        int32_t extra;
        int64_t rowno;
    };
    std::vector<Row> want(rows);
    for (uint32_t r = 0; r < rows; r++) {
        Row &w = want[r];
        // Each row's nodes start zeroed before the set_ helpers fill them.
        memset(&w, 0, sizeof w);
        // About one first-column value in six is NULL, so NULL ordering is exercised.
        if (rng() % 6 == 0)
            set_null(&w.v[0]);
        else
            set_int(&w.v[0], int32_t(rng() % 9) - 4);
        // BIGINT values are 0 to 4 shifted by 33 bits, so they only differ above the low 32 bits.
        set_big(&w.v[1], int64_t(rng() % 5) << 33);
        // Strings of 0 to 15 copies of one letter from a to c, so many rows tie on this column.
        set_str(s, m, &w.v[2], std::string(rng() % 16, char('a' + rng() % 3)));
        w.extra = int32_t(rng() % 3);
        w.rowno = r;
        for (uint16_t c = 0; c < 3; c++)
            ASSERT_EQ(bdta3_put_fld_data(s.get(), b, &w.v[c], m.mo(), r, c), 0);
        dop_data e{}, rid{};
        set_int(&e, w.extra);
        rid.rowid = {DOP_FLAG_VALUE, 0, 0, w.rowno};
        ASSERT_EQ(bdta3_put_fld_data(s.get(), b, &e, m.mo(), r, 3), 0);
        ASSERT_EQ(bdta3_put_fld_data(s.get(), b, &rid, m.mo(), r, 4), 0);
    }
    std::vector<tuple4_key *> from_batch, from_values;
    for (uint32_t r = 0; r < rows; r++) {
        tuple4_key *k = tuple4_key_space_create_with_flinfo(s.get(), m.mo(), &ix.d, "t", 1);
        ASSERT_NE(k, nullptr);
        ASSERT_EQ(tuple4_key_from_bdta(s.get(), m.mo(), k, &ix.d, b, r), 0);
        dop_data *vals[] = {&want[r].v[0], &want[r].v[1], &want[r].v[2]};
        // Reference key from the same values; create2 takes the row number, and the extra integer
        // is put into field 3 afterwards.
        tuple4_key *k2 = tuple4_key_create2(s.get(), m.mo(), &ix.d, want[r].rowno, vals, 3);
        ASSERT_NE(k2, nullptr);
        set_int(k2->flds[3].value, want[r].extra);
        from_batch.push_back(k);
        from_values.push_back(k2);
    }
    // Over all 1600 pairs, a batch-built key must compare against every value-built key exactly as
    // the value-built key of the same row does, which holds only if the two orders agree.
    for (uint32_t i = 0; i < rows; i++)
        for (uint32_t j = 0; j < rows; j++)
            ASSERT_EQ(tuple4_key_cmp(s.get(), from_batch[i], from_values[j]),
                      tuple4_key_cmp(s.get(), from_values[i], from_values[j]))
                << i << " " << j;

    // Columns of other types than the key's, or a row outside the batch.
    sorttest::Batch wrong(m, {7, 2, 2, 7, 28}, 1);
    s.clear();
    EXPECT_EQ(tuple4_key_from_bdta(s.get(), m.mo(), from_batch[0], &ix.d, wrong, 0), -6119);
    EXPECT_TRUE(s.has(-6119, "tuple4_key_from_bdta"));
    // rows is one past the last row.
    EXPECT_EQ(tuple4_key_from_bdta(s.get(), m.mo(), from_batch[0], &ix.d, b, rows), -6119);
    // The last column has code 7 rather than 28, so no ROWID column.
    sorttest::Batch no_rowid(m, {7, 8, 2, 7, 7}, 1);
    EXPECT_EQ(tuple4_key_from_bdta(s.get(), m.mo(), from_batch[0], &ix.d, no_rowid, 0), -6119);

    for (uint32_t r = 0; r < rows; r++) {
        tuple4_key_free(s.get(), m.mo(), from_batch[r], &ix.d);
        tuple4_key_free(s.get(), m.mo(), from_values[r], &ix.d);
        nstr_clear(s.get(), m.mo(), &want[r].v[2].str);
    }
}

} // namespace
} // namespace tuple4_key_build_test
