// Batches shaped by tuple and index descriptors, and rows appended from
// tuples and keys.
#include "sort_support.h"
#include "wv/ntype_code.h"

namespace sort_desc_test
{
namespace
{

using sorttest::Session;
using sorttest::SortTest;
using sorttest::Tracker;

// Checks how batches take their column types from a tuple descriptor and how rows are appended to
// them from tuples and keys. The layouts covered are plain, with the trailer and object flags,
// with row-id, trx-id or raft pseudo columns, and from an index key. Desc owns the field and
// key-reference vectors that its tuple4_desc points into, so a Desc must outlive every call made
// with its d. Each test draws memory from a Tracker and frees every batch it makes; a final block
// count of zero shows that nothing leaked. Session keeps each error code together with the
// function name it was recorded under.
class SortDescTest : public SortTest
{
};

// d.flds and d.key_flds point into the two vectors, so the Desc must stay in place while d is in
// use; key() repoints d.key_flds after its pushes, because they can reallocate.
struct Desc {
    std::vector<tuple4_fld_desc> flds;
    std::vector<tuple4_key_fld_ref> keys;
    // Zero-initialised, so trx_trailer, object_table, oid_not_stored and per_rec_extra_int start
    // at 0 unless a test sets them.
    tuple4_desc d{};
    explicit Desc(std::vector<uint16_t> types)
    {
        for (uint16_t t : types) {
            tuple4_fld_desc f{};
            f.type.type = t;
            flds.push_back(f);
        }
        // Example: Desc({NTYPE_INT, NTYPE_VARCHAR}) gives n_flds 2; Desc({}) gives 0 and a data()
        // pointer that is never read.
        d.n_flds = uint16_t(flds.size());
        d.flds = flds.data();
    }
    void key(std::vector<uint16_t> fields)
    {
        // The field number is the third member of each key reference (tests later change it
        // through fld_no); the first two members are the same for every part.
        for (uint16_t f : fields)
            keys.push_back({'A', 0, f});
        d.n_key_flds = uint16_t(keys.size());
        d.key_flds = keys.data();
    }
};

// Copies the batch's type codes so a whole layout can be compared with one EXPECT_EQ.
std::vector<uint16_t> types_of(const bdta3 *b)
{
    return std::vector<uint16_t>(b->types, b->types + b->n_cols);
}

TEST_F(SortDescTest, ColumnLayouts)
{
    Tracker t;
    Desc two({NTYPE_INT, NTYPE_VARCHAR});
    Desc none({});
    // Each case pairs a creation function and a descriptor with the three descriptor flags to set
    // and the type codes the batch must end up with.
    struct Case {
        const char *name;
        bdta3 *(*create)(sess_ctx *, rt_memobj *, const tuple4_desc *);
        Desc *desc;
        uint8_t trailer, object, oid_not_stored;
        std::vector<uint16_t> want;
    };
    const Case cases[] = {
        {"plain", bdta3_create_by_desc, &two, 0, 0, 0, {7, 2}},
        {"pair without trailer", bdta3_create_by_desc, &two, 0, 1, 0, {7, 2}},
        {"pair", bdta3_create_by_desc, &two, 1, 1, 0, {7, 2, 18, 12}},
        {"blob only", bdta3_create_by_desc, &two, 1, 1, 1, {7, 2, 12}},
        {"rowid", bdta3_create_by_desc_with_rowid, &two, 0, 0, 0, {7, 2, 28}},
        {"trxid rowid", bdta3_create_by_desc_with_trxid_rowid, &two, 0, 0, 0, {7, 2, 8, 28}},
        {"raft", bdta3_create_by_desc_with_raftid, &two, 0, 0, 0, {7, 2, 7}},
        {"no fields rowid", bdta3_create_by_desc_with_rowid, &none, 0, 0, 0, {28}},
        {"no fields raft", bdta3_create_by_desc_with_raftid, &none, 0, 0, 0, {7}},
        {"no key parts", bdta3_create_by_desc_key, &none, 0, 0, 0, {28}},
    };
    // The flags are written into the shared Desc before every call, so each case sets all three
    // rather than inheriting them from the case before.
    for (const Case &c : cases) {
        c.desc->d.trx_trailer = c.trailer;
        c.desc->d.object_table = c.object;
        c.desc->d.oid_not_stored = c.oid_not_stored;
        bdta3 *b = c.create(nullptr, t.mo(), &c.desc->d);
        ASSERT_NE(b, nullptr) << c.name;
        EXPECT_EQ(types_of(b), c.want) << c.name;
        // A newly created batch holds no rows, whatever its layout.
        EXPECT_EQ(b->n_rows, 0u);
        bdta3_free2(nullptr, t.mo(), b);
    }
    // An index: key fields by field number, the extra integer, the ROWID.
    Desc idx({NTYPE_INT, NTYPE_VARCHAR, NTYPE_DATETIME});
    idx.key({2, 0});
    idx.d.per_rec_extra_int = 1;
    bdta3 *k = bdta3_create_by_desc_key(nullptr, t.mo(), &idx.d);
    EXPECT_EQ(types_of(k), (std::vector<uint16_t>{16, 7, 7, 28}));
    bdta3_free2(nullptr, t.mo(), k);
    // Clearing the extra-integer flag drops that column, so the next layout has three entries.
    idx.d.per_rec_extra_int = 0;
    // The second key part now names the row-id pseudo field; this layout is built with a real
    // session, with the oid-rowinfo type initialised before the call and released after it.
    idx.keys[1].fld_no = TUPLE4_FLD_ROWID;
    Session s;
    ASSERT_EQ(ntype_oid_rowinfo_type_init(nullptr), 0);
    k = bdta3_create_by_desc_key(s.get(), t.mo(), &idx.d);
    EXPECT_EQ(types_of(k), (std::vector<uint16_t>{16, 28, 28}));
    bdta3_free2(nullptr, t.mo(), k);
    nytpe_oid_rowinfo_type_deinit(nullptr);
    // A key field beyond the descriptor is refused.
    idx.keys[1].fld_no = 3;
    EXPECT_EQ(bdta3_create_by_desc_key(s.get(), t.mo(), &idx.d), nullptr);
    EXPECT_TRUE(s.has(-543, "bdta3_create_by_desc_key"));
    // The column count is a u16: 65,535 fields and two pseudo columns do not fit.
    Desc wide(std::vector<uint16_t>(65535, NTYPE_INT));
    // Two pseudo columns on 65,535 fields would make 65,537 columns, more than a u16 count holds,
    // so creation returns null; the plain layout of exactly 65,535 columns is accepted.
    EXPECT_EQ(bdta3_create_by_desc_with_trxid_rowid(nullptr, t.mo(), &wide.d), nullptr);
    bdta3 *fits = bdta3_create_by_desc(nullptr, t.mo(), &wide.d);
    ASSERT_NE(fits, nullptr);
    EXPECT_EQ(fits->n_cols, 65535);
    bdta3_free2(nullptr, t.mo(), fits);
    // Memory short: null.
    t.fail_at = t.allocs + 1;
    EXPECT_EQ(bdta3_create_by_desc(nullptr, t.mo(), &two.d), nullptr);
    EXPECT_EQ(t.blocks(), 0u);
}

// A four-value tuple of an INT, a BIGINT, a trx cell and a row id. tuple.values points into
// values, and values points at this object's own members, so a Row must not be copied or moved.
struct Row {
    dop_data a{}, b{}, rid{};
    tuple4_trx_cell trx{};
    std::vector<dop_data *> values;
    tuple4 tuple{};
    Row(int32_t x, int64_t y, uint64_t trx1, uint64_t trx2, int64_t rowno)
    {
        a.i4.flag = 1;
        a.i4.v = x;
        b.i8.flag = 1;
        b.i8.v = y;
        trx.first = trx1;
        trx.trx_id = trx2;
        rid.rowid.flag = 0; // marked NULL: the stored row id is not
        rid.rowid.p1 = 3;
        rid.rowid.p2 = 4;
        rid.rowid.rowno = rowno;
        // The trx cell is passed through the dop_data pointer array so that it takes position 2 of
        // the tuple.
        values = {&a, &b, reinterpret_cast<dop_data *>(&trx), &rid};
        tuple.n_values = 4;
        tuple.values = values.data();
    }
};

TEST_F(SortDescTest, AppendingRows)
{
    Tracker t;
    Session s;
    Desc d({NTYPE_INT, NTYPE_BIGINT});
    Row row(7, 70, 111, 222, 99);

    bdta3 *b = bdta3_create_by_desc_with_rowid(nullptr, t.mo(), &d.d);
    // A batch from this creation function gets storage here, one call per column, before any row
    // is assigned to it.
    for (uint16_t c = 0; c < b->n_cols; c++)
        ASSERT_EQ(bdta3_col_data_create_low(nullptr, t.mo(), &b->cols[c], b->types[c], 4), 0);
    ASSERT_EQ(bdta3_assign_one_row_by_tuple_with_rowid(s.get(), t.mo(), &row.tuple, b, 0), 0);
    EXPECT_EQ(b->n_rows, 1u);
    EXPECT_EQ(*static_cast<int32_t *>(bdta3_get_fld_ptr(b, 0, 0)), 7);
    // The row-id cell is stored even though the tuple marks it NULL; its row number is the 8 bytes
    // at offset 8, 99 here.
    auto *rid = static_cast<const uint8_t *>(bdta3_get_fld_ptr(b, 0, 2));
    ASSERT_NE(rid, nullptr) << "the row id column is never NULL";
    int64_t rowno;
    memcpy(&rowno, rid + 8, 8);
    EXPECT_EQ(rowno, 99);
    // A plain append stores the fields only and counts the row.
    ASSERT_EQ(bdta3_assign_one_row_by_tuple(s.get(), t.mo(), &row.tuple, b, 1), 0);
    EXPECT_EQ(b->n_rows, 2u);
    EXPECT_EQ(bdta3_get_fld_ptr(b, 1, 2), nullptr);
    // Filling from a tuple also appends at the given row and counts it, making three rows.
    ASSERT_EQ(bdta3_fill_from_tuple(s.get(), t.mo(), &row.tuple, b, 2), 0);
    EXPECT_EQ(b->n_rows, 3u);
    bdta3_free2(nullptr, t.mo(), b);

    // Two descriptors side by side in one batch; the trailer picks the word.
    const uint16_t wide[] = {NTYPE_INT, NTYPE_BIGINT, NTYPE_BIGINT, NTYPE_ROWID,
                             NTYPE_INT, NTYPE_BIGINT, NTYPE_BIGINT, NTYPE_ROWID};
    b = bdta3_create_with_col_data(nullptr, t.mo(), 8, wide, 2);
    // With the trailer set, the first descriptor's trx column (column 2) takes trx.trx_id, 222;
    // with it clear, the second copy, starting at column 4, takes trx.first, 111, into column 6.
    d.d.trx_trailer = 1;
    ASSERT_EQ(bdta3_assign_one_row_by_tuple_ex(s.get(), t.mo(), &row.tuple, &d.d, b, 0, 0), 0);
    d.d.trx_trailer = 0;
    ASSERT_EQ(bdta3_fill_from_tuple_ex(s.get(), t.mo(), &row.tuple, &d.d, b, 0, 4), 0);
    // The _ex calls write cells without counting rows, so n_rows stays 0 after both writes.
    EXPECT_EQ(b->n_rows, 0u);
    EXPECT_EQ(*static_cast<int64_t *>(bdta3_get_fld_ptr(b, 0, 2)), 222);
    EXPECT_EQ(*static_cast<int64_t *>(bdta3_get_fld_ptr(b, 0, 6)), 111);
    EXPECT_NE(bdta3_get_fld_ptr(b, 0, 7), nullptr);
    // A first column that leaves too few columns.
    EXPECT_EQ(bdta3_assign_one_row_by_tuple_ex(s.get(), t.mo(), &row.tuple, &d.d, b, 0, 5), -543);
    EXPECT_TRUE(s.has(-543, "bdta3_assign_one_row_by_tuple_ex"));
    bdta3_free2(nullptr, t.mo(), b);

    // Every value into its column, and a tuple of only its two pseudo values.
    const uint16_t four[] = {NTYPE_INT, NTYPE_BIGINT, NTYPE_BIGINT, NTYPE_ROWID};
    b = bdta3_create_with_col_data(nullptr, t.mo(), 4, four, 2);
    // The trx cell is swapped for a plain BIGINT of 5; changing an element does not reallocate
    // values, so row.tuple still sees the new pointer.
    dop_data trx{};
    trx.i8.flag = 1;
    trx.i8.v = 5;
    row.values[2] = &trx;
    ASSERT_EQ(bdta3_assign_one_row_by_tuple_with_trxid_rowid(s.get(), t.mo(), &row.tuple, b, 0), 0);
    EXPECT_EQ(*static_cast<int64_t *>(bdta3_get_fld_ptr(b, 0, 2)), 5);
    EXPECT_EQ(bdta3_get_fld_ptr(b, 0, 3), nullptr) << "stored as the tuple has it: NULL";
    tuple4 bare{};
    bare.n_values = 2;
    // Values 2 and 3 of the row, the BIGINT and the row id.
    bare.values = row.values.data() + 2;
    ASSERT_EQ(bdta3_assign_one_row_by_tuple(s.get(), t.mo(), &bare, b, 1), 0);
    EXPECT_EQ(b->n_rows, 2u);
    tuple4 broken{};
    // One value is too few for the plain append into four columns, which is refused.
    broken.n_values = 1;
    broken.values = row.values.data();
    EXPECT_EQ(bdta3_assign_one_row_by_tuple(s.get(), t.mo(), &broken, b, 1), -543);
    bdta3_free2(nullptr, t.mo(), b);

    // Keys: every value in order; an empty key still counts a row.
    b = bdta3_create_with_col_data(nullptr, t.mo(), 2, four, 2);
    // Two key fields pointing at row.a and row.b, with the second member of each left null.
    tuple4_key_fld kf[] = {{&row.a, nullptr}, {&row.b, nullptr}};
    tuple4_key key{};
    key.n_flds = 2;
    key.flds = kf;
    ASSERT_EQ(bdta3_assign_one_row_by_tuple_key(s.get(), t.mo(), &key, b, 0), 0);
    // Key values go to columns 0 and 1 in order, so column 1 holds row.b's 70.
    EXPECT_EQ(*static_cast<int64_t *>(bdta3_get_fld_ptr(b, 0, 1)), 70);
    key.n_flds = 0;
    ASSERT_EQ(bdta3_assign_one_row_by_tuple_key(s.get(), t.mo(), &key, b, 1), 0);
    EXPECT_EQ(b->n_rows, 2u);
    // Three key fields are more than the two-entry array and the two-column batch hold, which is
    // refused.
    key.n_flds = 3;
    EXPECT_EQ(bdta3_assign_one_row_by_tuple_key(s.get(), t.mo(), &key, b, 1), -543);
    // A key field whose value pointer is null is refused as well.
    kf[1].value = nullptr;
    key.n_flds = 2;
    EXPECT_EQ(bdta3_assign_one_row_by_tuple_key(s.get(), t.mo(), &key, b, 1), -543);
    EXPECT_TRUE(s.has(-543, "bdta3_assign_one_row_by_tuple_key"));
    bdta3_free2(nullptr, t.mo(), b);
    // Every batch in this test has been freed, so the tracker holds no blocks.
    EXPECT_EQ(t.blocks(), 0u);
}

} // namespace
} // namespace sort_desc_test
