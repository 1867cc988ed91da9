// Value nodes, pseudo values and tuples: their shapes, copies, clearing and
// release, and what allocation failures leave behind.
#include "tuple4_support.h"

namespace tuple4_test
{
namespace
{

using namespace tupletest;

// Each test gets a fresh Session and a fresh Tracker. The tests read allocs, live sizes by
// pointer, largest and blocks() from the tracker, and they set fail_at to allocs + k to make the
// k-th following allocation fail.
class Tuple4Test : public dtatest::BatchTest
{
  protected:
    Session s;
    Tracker m;
};

TEST_F(Tuple4Test, NodeSizesAndInitialStatesByTypeCode)
{
    // For each type code, size is the expected node size, taken as the largest single allocation.
    // str marks codes whose node starts as an empty inline string.
    struct Case {
        uint16_t code;
        uint64_t size; // 0: no node
        bool str;
    } cases[] = {{0, 80, true},   {2, 80, true},  {12, 80, true},  {19, 80, true},  {7, 8, false},
                 {8, 16, false},  {9, 36, false}, {20, 16, false}, {21, 28, false}, {16, 20, false},
                 {28, 24, false}, {52, 6, false}, {53, 32, false}, {4, 0, false},   {13, 0, false},
                 {29, 0, false},  {51, 0, false}, {54, 0, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        // largest is reset so that each case measures only the allocation made for its own code.
        m.largest = 0;
        dop_data *v = tuple4_fld_data_alloc_low(s.get(), m.mo(), c.code);
        if (c.size == 0) {
            EXPECT_EQ(v, nullptr);
            continue;
        }
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(m.largest, c.size);
        // A fresh string node has flag 0 and length 0, its data points at its own inline buffer,
        // and it has no memobj.
        if (c.str) {
            EXPECT_EQ(v->str.flag, 0u);
            EXPECT_EQ(v->str.len, 0u);
            EXPECT_EQ(v->str.data, v->str.buf);
            EXPECT_EQ(v->str.memobj, nullptr);
        }
        if (c.code == 9 || c.code == 20 || c.code == 21) {
            EXPECT_EQ(v->flag, 0u);
        }
        // Nodes made by the low-level allocator go straight back through the tracker's free.
        m.free(nullptr, &m, v);
    }
    // When the one allocation fails, the call returns null and leaves no block behind.
    m.fail_at = m.allocs + 1;
    EXPECT_EQ(tuple4_fld_data_alloc_low(s.get(), m.mo(), 7), nullptr);
    EXPECT_EQ(m.blocks(), 0u);
}

TEST_F(Tuple4Test, VersionPseudoNodes)
{
    // The pointer is seeded with 1 so the test can see whether the call writes to it. Code 0xfffd
    // returns 0 and leaves the pointer alone.
    dop_data *v = reinterpret_cast<dop_data *>(1);
    EXPECT_EQ(tuple4_fld_fback_data_alloc(s.get(), m.mo(), 0xfffd, &v), 0);
    EXPECT_EQ(v, reinterpret_cast<dop_data *>(1)); // nothing made
    ASSERT_EQ(tuple4_fld_fback_data_alloc(s.get(), m.mo(), 0xfffc, &v), 1);
    EXPECT_EQ(m.live[v], 20u);
    EXPECT_EQ(tuple4_fld_fback_data_free(s.get(), m.mo(), 0xfffc, v), 1);
    // A 0xfff6 node is an 80-byte string node, already holding the one-byte text "N" with flag 1.
    ASSERT_EQ(tuple4_fld_fback_data_alloc(s.get(), m.mo(), 0xfff6, &v), 1);
    EXPECT_EQ(m.live[v], 80u);
    EXPECT_EQ(std::string(v->str.data, v->str.len), "N");
    EXPECT_EQ(v->str.flag, 1u);
    // When the code passed does not match the node, the free returns 0 and does not release it.
    // The matching code on the next line does release it.
    EXPECT_EQ(tuple4_fld_fback_data_free(s.get(), m.mo(), 0xfff5, v), 0);
    EXPECT_EQ(tuple4_fld_fback_data_free(s.get(), m.mo(), 0xfff6, v), 1);
    EXPECT_EQ(m.blocks(), 0u);
    const uint32_t *len = fback_get_pseudo_col_len_arr();
    EXPECT_EQ(len[0] + len[1] + len[6], 120u); // 0xfffc, 0xfffb, 0xfff6
    // After an allocation failure the pointer is set to null. A code that makes no node, as 0xfffd
    // above, leaves it unchanged instead.
    m.fail_at = m.allocs + 1;
    EXPECT_EQ(tuple4_fld_fback_data_alloc(s.get(), m.mo(), 0xfff8, &v), 0);
    EXPECT_EQ(v, nullptr);
}

TEST_F(Tuple4Test, FieldTypesOfPseudoNumbersAndRangeCheck)
{
    // The pseudo column types have to be initialised before they can be looked up.
    ASSERT_EQ(ntype_oid_rowinfo_type_init(nullptr), 0);
    Table t({ty(7)});
    // With one column, index 0 is real and index 1 is out of range. 0xfffe is not a known pseudo
    // number, so both of these give null.
    EXPECT_EQ(tuple4_get_nth_fld_ntype(&t.d, 0)->type, 7);
    EXPECT_EQ(tuple4_get_nth_fld_ntype(&t.d, 1), nullptr);
    EXPECT_EQ(tuple4_get_nth_fld_ntype(&t.d, 0xfffe), nullptr);
    const ntype *oid = tuple4_get_nth_fld_ntype(&t.d, 0xfff2);
    EXPECT_EQ(oid->type, NTYPE_VARBINARY);
    EXPECT_EQ(oid->len, 16);
    t.d.oid_not_stored = 1;
    // When the oid is not stored, the oid pseudo column is looked up with length 1024 instead of
    // 16.
    EXPECT_EQ(tuple4_get_nth_fld_ntype(&t.d, 0xfff2)->len, 1024);
    EXPECT_EQ(tuple4_get_nth_fld_ntype(&t.d, 0xfff1)->type, NTYPE_BLOB);
    EXPECT_EQ(tuple4_get_nth_fld_ntype(&t.d, 0xffff)->type, NTYPE_ROWID);
}

TEST_F(Tuple4Test, LookupsAndTrailingAppendedPosition)
{
    const int16_t list[] = {3, -1, 7};
    // Only the first n entries of the list are searched, and ids match as 16-bit values. n = 0
    // finds nothing. With n = 3, 0xffff matches the -1 entry. With n = 2, 7 is missed because it
    // sits at index 2.
    EXPECT_EQ(tuple4_exec_colid_exist_slct(list, 0, 3), 0);
    EXPECT_EQ(tuple4_exec_colid_exist_slct(list, 3, 0xffff), 1);
    EXPECT_EQ(tuple4_exec_colid_exist_slct(list, 2, 7), 0);
    uint16_t a = 0xffff, b = 2;
    EXPECT_GT(tuple4_fill_sort_cmp(&a, &b), 0); // unsigned order: pseudo numbers last

    // Five columns, of which only the first is stored. The function returns one past the last
    // column that has a value or a non-NULL default, and never less than the stored count given.
    // With all values unset and no default it returns 1. With a default of length 4 on column 2 it
    // returns 3. With a value in column 4 it returns 5.
    Table t({ty(7), ty(7), ty(7), ty(7), ty(7)}, 1);
    t.flds[2].dflt_len = 4; // a non-NULL default stops the run
    tuple4 *tu = tuple4_space_create(s.get(), m.mo(), &t.d);
    ASSERT_NE(tu, nullptr);
    EXPECT_EQ(tuple4_get_last_nnull_app_data_pos(tu->values, 5, 5, t.d.flds), 5u);
    EXPECT_EQ(tuple4_get_last_nnull_app_data_pos(tu->values, 5, 1, t.d.flds), 3u);
    t.flds[2].dflt_len = -2;
    EXPECT_EQ(tuple4_get_last_nnull_app_data_pos(tu->values, 5, 1, t.d.flds), 1u);
    set_int(tu->values[4], 1);
    EXPECT_EQ(tuple4_get_last_nnull_app_data_pos(tu->values, 5, 1, t.d.flds), 5u);
    tuple4_free(s.get(), m.mo(), tu, &t.d);
    EXPECT_EQ(m.blocks(), 0u);
}

TEST_F(Tuple4Test, ShapesOfTuples)
{
    struct Case {
        const char *name;
        uint8_t object, oid_not_stored, changed;
        uint32_t extra; // value positions beyond the columns
    } cases[] = {{"plain", 0, 0, 0, 2},
                 {"object with oid", 1, 0, 0, 4},
                 {"object without oid", 1, 1, 0, 3},
                 {"changed values", 0, 0, 1, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Table t({ty(7), ty(2, 100), ty(9, 10, 2)});
        t.d.trx_trailer = 1;
        t.d.object_table = c.object;
        t.d.oid_not_stored = c.oid_not_stored;
        t.d.changed_values = c.changed;
        // The given value_space is ignored here, as the assertions below show that the nodes still
        // fit in the block.
        t.d.value_space = 8; // far too small: the block is sized from the types
        tuple4 *tu = tuple4_space_create(s.get(), m.mo(), &t.d);
        ASSERT_NE(tu, nullptr);
        ASSERT_EQ(tu->n_values, 3 + c.extra);
        // block_flag 1 marks the nodes as carved from the tuple's single block.
        EXPECT_EQ(tu->block_flag, 1u);
        EXPECT_EQ(tu->manual, nullptr);
        // Every node lies inside the block.
        auto *lo = reinterpret_cast<uint8_t *>(tu);
        auto *hi = lo + m.live[tu];
        // The rowid node comes last. Its 24 bytes have to end inside the block size the tracker
        // recorded for the tuple.
        EXPECT_LE(reinterpret_cast<uint8_t *>(tu->values[tu->n_values - 1]) + 24, hi);
        EXPECT_EQ(tu->values[0]->flag, 0u);
        EXPECT_EQ(tu->values[1]->str.data, tu->values[1]->str.buf);
        if (c.object) {
            // In object tables, position 3, just after the three columns, starts as an empty
            // string with flag 1.
            EXPECT_EQ(tu->values[3]->str.flag, 1u);
            EXPECT_EQ(tu->values[3]->str.len, 0u);
        }
        const dop_rowid *rid = rowid(tu);
        // A new rowid has flag 1 and -1 in each of its three parts.
        EXPECT_EQ(rid->flag, 1u);
        EXPECT_EQ(rid->p1, -1);
        EXPECT_EQ(rid->p2, -1);
        EXPECT_EQ(rid->rowno, -1);
        if (c.changed) {
            ASSERT_NE(tu->changed, nullptr);
            // At creation, every changed slot points at its own value node. Clearing the compare
            // data keeps them pointing there.
            for (uint32_t i = 0; i < tu->n_values; i++)
                EXPECT_EQ(tu->changed[i], tu->values[i]);
            tuple4_clear_cpr_fld_data(s.get(), m.mo(), tu, &t.d);
            EXPECT_EQ(tu->changed[0], tu->values[0]);
        } else {
            EXPECT_EQ(tu->changed, nullptr);
        }
        tuple4_free(s.get(), m.mo(), tu, &t.d);
        EXPECT_EQ(m.blocks(), 0u);
    }
    // A table with no columns and no trailer still gets two value positions.
    Table empty({});
    tuple4 *tu = tuple4_space_create(s.get(), m.mo(), &empty.d);
    ASSERT_NE(tu, nullptr);
    EXPECT_EQ(tu->n_values, 2);
    tuple4_free(s.get(), m.mo(), tu, &empty.d);
}

TEST_F(Tuple4Test, StringFlags)
{
    Table t({ty(7), ty(2, 48), ty(2, 49), ty(12)});
    t.d.trx_trailer = 1;
    t.d.object_table = 1;
    uint8_t *flags = nullptr;
    tuple4 *tu = tuple4_space_create_with_str_flag(s.get(), m.mo(), &t.d, &flags);
    ASSERT_NE(tu, nullptr);
    ASSERT_NE(flags, nullptr);
    // One flag byte per value position. The string column declared with length 48 gets 1 and the
    // one with length 49 gets 2, so the flag changes between those two lengths.
    EXPECT_EQ(std::vector<uint8_t>(flags, flags + tu->n_values), bytes({0, 1, 2, 1, 1, 2, 0, 0}));
    set_str(s, m, tu->values[2], std::string(60, 'x')); // out of line
    // The 60-byte string set on the previous line sits out of line. It is released here from the
    // flag array alone, without a descriptor.
    tuple4_free_no_desc(s.get(), m.mo(), tu, 0, flags);
    // The flag array belongs to the caller, who frees it separately.
    m.free(nullptr, &m, flags);
    EXPECT_EQ(m.blocks(), 0u);

    // A failing flag array gives back the tuple too.
    flags = nullptr;
    // Failing the second allocation, the flag array, also gives back the tuple made first, and
    // flags stays null.
    m.fail_at = m.allocs + 2;
    EXPECT_EQ(tuple4_space_create_with_str_flag(s.get(), m.mo(), &t.d, &flags), nullptr);
    EXPECT_EQ(flags, nullptr);
    EXPECT_EQ(m.blocks(), 0u);
}

TEST_F(Tuple4Test, DuplicateCopiesValuesAndPseudoPositions)
{
    Table t({ty(7), ty(2, 100), ty(9, 10, 2)});
    t.d.trx_trailer = 1;
    t.d.object_table = 1;
    tuple4 *a = tuple4_space_create(s.get(), m.mo(), &t.d);
    ASSERT_NE(a, nullptr);
    set_int(a->values[0], 42);
    set_str(s, m, a->values[1], std::string(70, 'q'));
    set_dec(a->values[2], "12.5");
    const uint8_t oid[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    tuple4_set_oid_val(a, oid);
    trx(a)->trx_id = 77;
    rowid(a)->rowno = 5;
    tuple4 *b = tuple4_duplicate(s.get(), m.mo(), &t.d, a);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->values[0]->i4.v, 42);
    EXPECT_EQ(std::string(b->values[1]->str.data, b->values[1]->str.len), std::string(70, 'q'));
    // The copy holds its own string bytes, not a pointer to the source's.
    EXPECT_NE(b->values[1]->str.data, a->values[1]->str.data);
    EXPECT_EQ(memcmp(b->values[3]->str.data, oid, 16), 0);
    EXPECT_EQ(trx(b)->trx_id, 77u);
    EXPECT_EQ(rowid(b)->rowno, 5);
    tuple4_free(s.get(), m.mo(), b, &t.d);
    // Every allocation of the copy failing in turn: null, nothing left over.
    const size_t before = m.blocks();
    // Each of the copy's two allocations is failed in turn. Every attempt has to return null,
    // leave an error in the session and give back any partial copy.
    for (uint64_t k = 1; k <= 2; k++) {
        SCOPED_TRACE(k);
        m.fail_at = m.allocs + k;
        // The session is cleared so that top_code reflects only this attempt.
        s.clear();
        EXPECT_EQ(tuple4_duplicate(s.get(), m.mo(), &t.d, a), nullptr);
        EXPECT_EQ(s.top_code() != 0, true);
        EXPECT_EQ(m.blocks(), before);
    }
    // A fail_at of 0 turns failure injection off before the source tuple is freed.
    m.fail_at = 0;
    tuple4_free(s.get(), m.mo(), a, &t.d);
    EXPECT_EQ(m.blocks(), 0u);
}

TEST_F(Tuple4Test, ClearAndFreeHonourOwnershipAndChangedValues)
{
    Table t({ty(7), ty(2, 100)});
    t.d.changed_values = 1;
    tuple4 *tu = tuple4_space_create(s.get(), m.mo(), &t.d);
    ASSERT_NE(tu, nullptr);
    set_int(tu->values[0], 1);
    set_str(s, m, tu->values[1], std::string(60, 'a'));
    dop_data *ch0 = tuple4_fld_data_alloc_low(s.get(), m.mo(), 7);
    dop_data *ch1 = tuple4_fld_data_alloc_low(s.get(), m.mo(), 2);
    set_int(ch0, 2);
    set_str(s, m, ch1, std::string(60, 'b'));
    // tuple4_set_nth_fld stores the new node in the changed slot of column i, next to the old
    // value. Passing null as the new node, as further down, points the slot back at the value.
    tuple4_set_nth_fld(tu, &t.d, 0, tu->values[0], ch0);
    tuple4_set_nth_fld(tu, &t.d, 1, tu->values[1], ch1);

    // The marker: nothing is touched.
    t.d.ownership = TUPLE4_OWNERSHIP_MARKER;
    EXPECT_EQ(tuple4_clear_data(s.get(), m.mo(), tu, &t.d), 0);
    EXPECT_EQ(tu->values[0]->i4.v, 1);
    EXPECT_EQ(tu->changed[0], ch0);
    t.d.ownership = 0;

    // Without the marker, clearing frees the changed nodes and the out-of-line string bytes,
    // points every changed slot back at its value and makes the values NULL. Only the tuple's
    // block stays.
    EXPECT_EQ(tuple4_clear_data(s.get(), m.mo(), tu, &t.d), 0);
    EXPECT_EQ(tu->changed[0], tu->values[0]);
    EXPECT_EQ(tu->changed[1], tu->values[1]);
    EXPECT_TRUE(DOP_IS_NULL(tu->values[0]->flag));
    EXPECT_EQ(m.blocks(), 1u); // the changed nodes and the out-of-line bytes went back

    // Changed nodes of any type go back with the tuple.
    dop_data *ch = tuple4_fld_data_alloc_low(s.get(), m.mo(), 7);
    tuple4_set_nth_fld(tu, &t.d, 0, tu->values[0], ch);
    tuple4_set_nth_fld(tu, &t.d, 1, tu->values[1], nullptr);
    EXPECT_EQ(tu->changed[1], tu->values[1]);
    tuple4_free(s.get(), m.mo(), tu, &t.d);
    EXPECT_EQ(m.blocks(), 0u);

    // With the marker only the block goes back.
    tu = tuple4_space_create(s.get(), m.mo(), &t.d);
    // With the marker set, freeing gives back the block alone. A null tuple is accepted and frees
    // nothing.
    t.d.ownership = TUPLE4_OWNERSHIP_MARKER;
    tuple4_free(s.get(), m.mo(), tu, &t.d);
    tuple4_free(s.get(), m.mo(), nullptr, &t.d);
    EXPECT_EQ(m.blocks(), 0u);
}

TEST_F(Tuple4Test, BorrowedValuesAreResetWithoutFreeing)
{
    Table t({ty(2, 10), ty(7)});
    t.d.trx_trailer = 1;
    t.d.object_table = 1;
    tuple4 *tu = tuple4_space_create(s.get(), m.mo(), &t.d);
    ASSERT_NE(tu, nullptr);
    // block_flag is cleared and the string is pointed at static bytes with flag 1. Clearing then
    // has to reset the node to its inline buffer without freeing those bytes.
    tu->block_flag = 0;
    static char borrowed[] = "outside";
    tu->values[0]->str.flag = 1;
    tu->values[0]->str.data = borrowed;
    tu->values[0]->str.len = 7;
    const uint8_t oid[16] = {};
    tuple4_set_oid_val(tu, oid);
    EXPECT_EQ(tuple4_clear_data(s.get(), m.mo(), tu, &t.d), 0);
    EXPECT_EQ(tu->values[0]->str.flag, 0u);
    EXPECT_EQ(tu->values[0]->str.data, tu->values[0]->str.buf);
    // With two columns, position 2 is the oid and is emptied. Position 3 has its flag reset to 0.
    EXPECT_EQ(tu->values[2]->str.len, 0u);
    EXPECT_EQ(tu->values[3]->str.flag, 0u);
    tuple4_free(s.get(), m.mo(), tu, &t.d);
    EXPECT_EQ(m.blocks(), 0u);
}

TEST_F(Tuple4Test, AllocationFailuresOfCreators)
{
    Table t({ty(7)});
    // Each creator returns null when its first allocation fails, and leaves no block behind.
    m.fail_at = m.allocs + 1;
    EXPECT_EQ(tuple4_space_create(s.get(), m.mo(), &t.d), nullptr);
    EXPECT_EQ(tuple4_memobj_alloc(s.get(), m.mo()), nullptr);
    EXPECT_EQ(tuple4_fld_rowid_data_alloc(s.get(), m.mo()), nullptr);
    EXPECT_EQ(m.blocks(), 0u);
    EXPECT_EQ(tuple4_check_outtext(), 1);
}

} // namespace
} // namespace tuple4_test
