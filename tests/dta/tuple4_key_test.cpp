// Index keys: comparator choice, layouts and the refused key columns, keys
// built from values, release, and what allocation failures leave behind.
#include "dta/tuple4_key_internal.h"
#include "tuple4_support.h"
#include "wv/tuple4_key.h"

namespace tuple4_key_test
{
namespace
{

using namespace tupletest;
using wv::tuple4k::cmp_name;

class Tuple4KeyTest : public dtatest::BatchTest
{
  protected:
    Session s;
    Tracker m;
};

// A table whose key list names columns with order bytes.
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

// Each row gives the comparator names expected for one type code: ascending, ascending with
// not-null set, and descending. Every code is tried with five order bytes and both not-null
// values, through the func-only and the data-and-func forms.
TEST_F(Tuple4KeyTest, ComparatorByCodeOrderNotNullAndBlankPadMode)
{
    // Rows whose names are empty expect cmp_name to return an empty string for the comparator that
    // code gets, as codes 12 and 53 do here.
    struct Case {
        uint16_t code;
        // Only code 2 with blank_pad 1 picks the _with_blank variants; code 1 with blank_pad 1
        // keeps the plain string comparators.
        int32_t blank_pad; // blank_pad_mode
        const char *asc, *asc_nn, *desc;
    } cases[] = {
        {0, 0, "dta_cmp_str", "nstr_cmp", "dta_cmp_str_desc"},
        {1, 1, "dta_cmp_str", "nstr_cmp", "dta_cmp_str_desc"},
        {2, 0, "dta_cmp_str", "nstr_cmp", "dta_cmp_str_desc"},
        {2, 1, "dta_cmp_str_with_blank", "nstr_cmp_with_blank", "dta_cmp_str_desc_with_blank"},
        {3, 0, "dta_cmp_int", "dta_cmp_int_not_null", "dta_cmp_int_desc"},
        {6, 0, "dta_cmp_int", "dta_cmp_int_not_null", "dta_cmp_int_desc"},
        {7, 1, "dta_cmp_int", "dta_cmp_int_not_null", "dta_cmp_int_desc"},
        {8, 0, "dta_cmp_int64", "dta_cmp_int64_not_null", "dta_cmp_int64_desc"},
        {9, 0, "dta_cmp_dec", "dta_cmp_dec", "dta_cmp_dec_desc"},
        {25, 0, "dta_cmp_dec", "dta_cmp_dec", "dta_cmp_dec_desc"},
        {10, 0, "dta_cmp_float", "dta_cmp_float", "dta_cmp_float_desc"},
        {11, 0, "dta_cmp_double", "dta_cmp_double", "dta_cmp_double_desc"},
        {14, 0, "dta_cmp_date", "dta_cmp_date", "dta_cmp_date_desc"},
        {15, 0, "dta_cmp_time", "dta_cmp_time", "dta_cmp_time_desc"},
        {26, 0, "dta_cmp_timestamp", "dta_cmp_timestamp", "dta_cmp_timestamp_desc"},
        {18, 0, "dta_cmp_bin", "nbin_cmp", "dta_cmp_bin_desc"},
        {20, 0, "dta_cmp_ivym", "dta_cmp_ivym", "dta_cmp_ivym_desc"},
        {21, 0, "dta_cmp_ivdt", "dta_cmp_ivdt", "dta_cmp_ivdt_desc"},
        {22, 0, "dta_cmp_time_tz", "dta_cmp_time_tz", "dta_cmp_time_tz_desc"},
        {27, 0, "dta_cmp_datetime_tz", "dta_cmp_datetime_tz", "dta_cmp_datetime_tz_desc"},
        {28, 0, "dta_cmp_rowid", "dta_cmp_rowid", "dta_cmp_rowid_desc"},
        {52, 0, "dta_cmp_str", "dta_cmp_str", "dta_cmp_str_desc"},
        {12, 0, "", "", ""},
        {53, 0, "", "", ""},
    };
    // 'A', 'a' and 'L' count as ascending at the check below; 'x' shows that an order byte outside
    // those three falls to the descending comparator, as 'D' does.
    const uint8_t orders[] = {'A', 'a', 'L', 'D', 'x'};
    for (const Case &c : cases) {
        // This global is read by both assignment functions, so it is set once per row before any
        // call; the test does not restore it afterwards.
        global_dta_var.blank_pad_mode = c.blank_pad;
        for (uint8_t order : orders) {
            for (int32_t nn : {0, 1}) {
                SCOPED_TRACE(testing::Message()
                             << "code " << c.code << " order " << order << " not-null " << nn);
                const bool asc = order == 'A' || order == 'a' || order == 'L';
                // Descending ignores not-null: code 3 with 'D' and nn 1 expects
                // "dta_cmp_int_desc", while 'A' with nn 1 expects "dta_cmp_int_not_null".
                const char *want = !asc ? c.desc : nn ? c.asc_nn : c.asc;
                // value starts as a non-null pointer to e itself, so the check below shows that
                // the func-only form writes null into value for every known code.
                tuple4_key_fld e{reinterpret_cast<dop_data *>(&e), nullptr};
                // The final 0 keeps the real-rowid choice off; the second section sets it to 1.
                tuple4_key_func_asgn_low(&c.code, order, &e, nn, 0);
                EXPECT_STREQ(cmp_name(e.cmp), want);
                EXPECT_EQ(e.value, nullptr);
                dop_data node{};
                tuple4_key_fld e2{};
                // This form takes the code by value and stores the given node in value, beside the
                // comparator.
                tuple4_key_data_and_func_asgn_low(c.code, order, &e2, &node, nn, 0);
                EXPECT_STREQ(cmp_name(e2.cmp), want);
                EXPECT_EQ(e2.value, &node);
            }
        }
    }
    // The real-rowid choice; the low data form counts not-null only when it is
    // 1, except for BIGINT.
    const uint16_t rowid = 28, int_code = 7, big = 8;
    tuple4_key_fld e{};
    // With the last argument 1, code 28 moves from the dta_cmp_rowid pair to the real-rowid pair,
    // in both directions.
    tuple4_key_func_asgn_low(&rowid, 'A', &e, 0, 1);
    EXPECT_STREQ(cmp_name(e.cmp), "dta_cmp_real_rowid");
    tuple4_key_func_asgn_low(&rowid, 'D', &e, 0, 1);
    EXPECT_STREQ(cmp_name(e.cmp), "dta_cmp_real_rowid_desc");
    dop_data node{};
    // Not-null 2 with code 7 falls back to the plain ascending comparator.
    tuple4_key_data_and_func_asgn_low(int_code, 'A', &e, &node, 2, 0);
    EXPECT_STREQ(cmp_name(e.cmp), "dta_cmp_int");
    tuple4_key_data_and_func_asgn_low(big, 'A', &e, &node, 2, 0);
    EXPECT_STREQ(cmp_name(e.cmp), "dta_cmp_int64_not_null");
    // This form has no not-null argument and picks the not-null ascending comparator for code 7.
    tuple4_key_data_and_func_asgn_not_null(&int_code, 'A', &e, &node, 0);
    EXPECT_STREQ(cmp_name(e.cmp), "dta_cmp_int_not_null");
    // Codes the table does not know leave the entry as it was.
    for (uint16_t code : {4, 13, 19, 29, 40, 51, 54, 200}) {
        SCOPED_TRACE(code);
        // keep starts with a node and the comparator left from the last step, so any write by the
        // call would show in either field.
        tuple4_key_fld keep{&node, e.cmp};
        tuple4_key_func_asgn_low(&code, 'A', &keep, 0, 0);
        EXPECT_EQ(keep.value, &node);
        EXPECT_EQ(keep.cmp, e.cmp);
    }
}

// key_not_null 1 makes the csek2 layout choose the not-null members of the table rows for codes 2
// and 18.
TEST_F(Tuple4KeyTest, InstalledComparatorsOrderValues)
{
    // The wrappers pass the values and flags through: a string compare of
    // the not-null member orders by bytes, a binary by nbin_cmp.
    Index ix({ty(2, 20), ty(18, 20)}, {{0, 'A'}, {1, 'A'}});
    ix.d.key_not_null = 1;
    tuple4_key *k = tuple4_key_space_create_for_csek2(s.get(), m.mo(), &ix.d, 2, 1);
    ASSERT_NE(k, nullptr);
    EXPECT_STREQ(cmp_name(k->flds[0].cmp), "nstr_cmp");
    EXPECT_STREQ(cmp_name(k->flds[1].cmp), "nbin_cmp");
    dop_data a{}, b{};
    set_str(s, m, &a, "abc");
    set_str(s, m, &b, "abd");
    // The results are exactly -1 and 1, not merely negative or positive.
    EXPECT_EQ(k->flds[0].cmp(s.get(), &a, &b, 0), -1);
    EXPECT_EQ(k->flds[0].cmp(s.get(), &b, &a, 0), 1);
    EXPECT_EQ(k->flds[1].cmp(s.get(), &a, &a, 0), 0);
    // Both strings were allocated through m, so they must be cleared before the block count can
    // reach zero.
    nstr_clear(s.get(), m.mo(), &a.str);
    nstr_clear(s.get(), m.mo(), &b.str);
    tuple4_key_free(s.get(), m.mo(), k, &ix.d);
    EXPECT_EQ(m.blocks(), 0u);
}

TEST_F(Tuple4KeyTest, RefusedKeyColumnsAtEveryLayout)
{
    // Each code is placed as the second key column, after a column of code 7 that is accepted.
    for (uint16_t code : {4, 13, 19, 29, 41, 51, 52, 54, 117}) {
        SCOPED_TRACE(code);
        Index ix({ty(7), ty(code, 6)}, {{0, 'A'}, {1, 'A'}});
        // The session is cleared before each call so has and top_code see only that call's errors.
        s.clear();
        EXPECT_EQ(tuple4_key_space_create_with_flinfo(s.get(), m.mo(), &ix.d, "t", 1), nullptr);
        // The error from create_with_flinfo is recorded under the name tuple4_key_space_create.
        EXPECT_TRUE(s.has(-6119, "tuple4_key_space_create"));
        s.clear();
        EXPECT_EQ(tuple4_key_space_without_data_create(s.get(), m.mo(), &ix.d), nullptr);
        EXPECT_EQ(s.top_code(), -6119);
        dop_data v{};
        EXPECT_EQ(tuple4_key_create(s.get(), m.mo(), &ix.d, 1, "t", 1, &v, &v), nullptr);
        // A null long_flag pointer is accepted; a refused layout sizes to 0.
        EXPECT_EQ(tuple4_key_space_calc(&ix.d, nullptr), 0u);
        // m.allocs is not reset within the loop, so 0 here means no refused call in any round
        // allocated through m.
        EXPECT_EQ(m.allocs, 0u);
    }
    // A key entry naming no column of the descriptor.
    Index bad({ty(7)}, {{3, 'A'}});
    s.clear();
    EXPECT_EQ(tuple4_key_space_create_with_flinfo(s.get(), m.mo(), &bad.d, "t", 1), nullptr);
    EXPECT_EQ(s.top_code(), -6119);
}

TEST_F(Tuple4KeyTest, LayoutsWithAndWithoutData)
{
    struct Case {
        std::vector<ntype> types;
        std::vector<std::pair<uint16_t, uint8_t>> keys;
        uint32_t extra;
        // One expected mark per field. In the third row, the key on column 1 (ty(2, 49)) gets 2
        // and the key on column 0 (ty(2, 48)) gets 1. The ROWID and extra fields get 0.
        std::vector<uint8_t> str_sizes;
    } cases[] = {
        {{ty(7)}, {}, 0, {0}},
        {{ty(7)}, {}, 1, {0, 0}},
        {{ty(2, 48), ty(2, 49), ty(8)}, {{1, 'D'}, {0, 'A'}, {2, 'a'}}, 1, {2, 1, 0, 0, 0}},
        {{ty(12), ty(17, 8), ty(9)}, {{0, 'A'}, {1, 'A'}, {2, 'A'}}, 0, {1, 1, 0, 0}},
    };
    for (const Case &c : cases) {
        Index ix(c.types, c.keys);
        ix.d.per_rec_extra_int = c.extra;
        // Fields are the key columns, then extra integers, then one ROWID; for the third row that
        // is 3 + 1 + 1 = 5.
        const uint32_t n = static_cast<uint32_t>(c.keys.size()) + 1 + c.extra;
        uint8_t long_flag = 0;
        const uint32_t calc = tuple4_key_space_calc(&ix.d, &long_flag);
        // long_flag is 1 exactly when some field is marked 2, as in the third row only.
        EXPECT_EQ(long_flag, std::count(c.str_sizes.begin(), c.str_sizes.end(), 2) ? 1 : 0);
        // largest is reset so the check below measures this create, whose single largest
        // allocation must equal calc.
        m.largest = 0;
        tuple4_key *k = tuple4_key_space_create_with_flinfo(s.get(), m.mo(), &ix.d, "t", 1);
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(m.largest, calc);
        EXPECT_EQ(k->n_flds, n);
        EXPECT_EQ(k->own_values, 1);
        EXPECT_EQ(k->extra_int, c.extra);
        EXPECT_EQ(std::vector<uint8_t>(k->str_sizes, k->str_sizes + n), c.str_sizes);
        // A fresh key with data has every field NULL.
        EXPECT_EQ(tuple4_key_is_null(k), 1);
        EXPECT_EQ(tuple4_key_has_null_or_maxmin(k), 1);
        // Every node lies inside the block and none overlaps another.
        std::vector<std::pair<uintptr_t, uintptr_t>> spans;
        const auto base = reinterpret_cast<uintptr_t>(k);
        for (uint32_t i = 0; i < n; i++) {
            // flds and flds2 each get their own node per field, so both are checked for bounds and
            // overlap.
            for (tuple4_key_fld *f : {&k->flds[i], &k->flds2[i]}) {
                ASSERT_NE(f->value, nullptr);
                EXPECT_EQ(f->value->flag, 0u);
                // Node size follows the field's type code: a key field uses its column's type, the
                // last field uses code 28 and an extra field uses code 7.
                const uint16_t code = i < c.keys.size() ? c.types[c.keys[i].first].type
                                      : i + 1 == n      ? 28
                                                        : 7;
                const auto p = reinterpret_cast<uintptr_t>(f->value);
                spans.push_back({p, p + static_cast<uintptr_t>(dop_node_size_array[code])});
            }
        }
        // Sorting by start address lets one comparison of neighbours detect any overlap.
        std::sort(spans.begin(), spans.end());
        for (size_t i = 0; i < spans.size(); i++) {
            EXPECT_GE(spans[i].first, base + sizeof(tuple4_key));
            EXPECT_LE(spans[i].second, base + calc);
            if (i > 0) {
                EXPECT_LE(spans[i - 1].second, spans[i].first);
            }
        }
        // The pseudo fields: extra integer ascending, ROWID by row number.
        EXPECT_STREQ(cmp_name(k->flds[n - 1].cmp), "dta_cmp_real_rowid");
        if (c.extra) {
            EXPECT_STREQ(cmp_name(k->flds[n - 2].cmp), "dta_cmp_int");
        }
        tuple4_key_free(s.get(), m.mo(), k, &ix.d);
        EXPECT_EQ(m.blocks(), 0u);

        tuple4_key *w = tuple4_key_space_without_data_create(s.get(), m.mo(), &ix.d);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->own_values, 0);
        // largest is not reset after the first create, so this shows only that no allocation so
        // far exceeded calc.
        EXPECT_LT(m.largest, calc + 1);
        for (uint32_t i = 0; i < n; i++) {
            EXPECT_NE(w->flds2[i].value, nullptr);
            // In this layout, key fields have a node only in flds2, while the pseudo fields have
            // one in both arrays.
            EXPECT_EQ(w->flds[i].value == nullptr, i < c.keys.size());
            EXPECT_EQ(w->flds[i].cmp, w->flds2[i].cmp);
        }
        EXPECT_STREQ(cmp_name(w->flds[n - 1].cmp), "dta_cmp_real_rowid");
        if (c.extra) {
            // Here the extra integer gets the not-null comparator, unlike in the layout with data.
            EXPECT_STREQ(cmp_name(w->flds[n - 2].cmp), "dta_cmp_int_not_null");
        }
        tuple4_key_free(s.get(), m.mo(), w, &ix.d);
        EXPECT_EQ(m.blocks(), 0u);
    }
}

TEST_F(Tuple4KeyTest, Csek2NotNullCountAndStringMarks)
{
    Index ix({ty(7), ty(8), ty(2, 60)}, {{0, 'A'}, {1, 'A'}, {2, 'A'}});
    for (uint32_t key_nn : {0u, 1u}) {
        ix.d.key_not_null = key_nn;
        tuple4_key *k = tuple4_key_space_create_for_csek2(s.get(), m.mo(), &ix.d, 1, 0);
        ASSERT_NE(k, nullptr);
        // Only the first key column follows key_not_null; the code 8 column expects dta_cmp_int64
        // for both values.
        EXPECT_STREQ(cmp_name(k->flds[0].cmp), key_nn ? "dta_cmp_int_not_null" : "dta_cmp_int");
        EXPECT_STREQ(cmp_name(k->flds2[0].cmp), key_nn ? "dta_cmp_int_not_null" : "dta_cmp_int");
        EXPECT_STREQ(cmp_name(k->flds[1].cmp), "dta_cmp_int64");
        // The string column gets no mark in the csek2 layout.
        EXPECT_EQ(k->str_sizes[2], 0); // not marked
        tuple4_key_free(s.get(), m.mo(), k, &ix.d);
    }
    EXPECT_EQ(m.blocks(), 0u);
}

TEST_F(Tuple4KeyTest, KeysFromValues)
{
    // Column 4 is not a key, so field 4 of the key is the ROWID.
    Index ix({ty(7), ty(2, 80), ty(8), ty(12), ty(9)}, {{0, 'A'}, {1, 'A'}, {2, 'D'}, {3, 'A'}});
    dop_data i{}, str{}, big{}, blob{};
    set_int(&i, -5);
    set_str(s, m, &str, std::string(70, 'q'));
    // big carries only the SQL_MIN flag and no value; the key copies the flag.
    big.flag = DOP_FLAG_SQL_MIN;
    set_str(s, m, &blob, "lob");
    // 77 becomes the ROWID row number; the values follow key order.
    tuple4_key *k = tuple4_key_create(s.get(), m.mo(), &ix.d, 77, "t", 1, &i, &str, &big, &blob);
    ASSERT_NE(k, nullptr);
    // i4.flag 1 marks a value as present.
    EXPECT_EQ(k->flds[0].value->i4.flag, 1u);
    EXPECT_EQ(k->flds[0].value->i4.v, -5);
    EXPECT_EQ(std::string(k->flds[1].value->str.data, k->flds[1].value->str.len),
              std::string(70, 'q'));
    EXPECT_NE(k->flds[1].value->str.data, str.str.data); // its own copy
    EXPECT_EQ(k->flds[2].value->flag, DOP_FLAG_SQL_MIN);
    // A BLOB key column: an empty cell and no comparator.
    EXPECT_EQ(k->flds[3].cmp, nullptr);
    EXPECT_EQ(k->flds[3].value->str.len, 0u);
    EXPECT_EQ(k->flds[4].value->rowid.rowno, 77);
    EXPECT_EQ(k->flds[4].value->rowid.p1, 0);
    // Keys built from values leave every flds2 node NULL.
    for (uint32_t f = 0; f < k->n_flds; f++)
        EXPECT_EQ(k->flds2[f].value->flag, 0u);
    EXPECT_EQ(tuple4_key_is_null(k), 0);
    EXPECT_EQ(tuple4_key_has_null_or_maxmin(k), 1);
    // The long string's bytes go with free_ex; the block stays until free.
    const size_t with_bytes = m.blocks();
    tuple4_key_free_ex(s.get(), m.mo(), k, &ix.d);
    EXPECT_EQ(m.blocks(), with_bytes - 1);
    tuple4_key_free(s.get(), m.mo(), k, &ix.d);

    // The same values through the array form and a ROWID of its own.
    dop_data rid{};
    rid.rowid = {DOP_FLAG_VALUE, 3, 9, 1234};
    dop_data *vals[] = {&i, &str};
    // Count 2 fills only the first two key columns; the ROWID still takes the row number 5.
    tuple4_key *k2 = tuple4_key_create2(s.get(), m.mo(), &ix.d, 5, vals, 2);
    ASSERT_NE(k2, nullptr);
    EXPECT_EQ(k2->flds[2].value->flag, 0u); // past count: left NULL
    EXPECT_EQ(k2->flds[4].value->rowid.rowno, 5);
    // This release form takes no descriptor.
    tuple4_key_free_no_desc(s.get(), m.mo(), k2);
    tuple4_key *k3 =
        tuple4_key_create_with_wvrd(s.get(), m.mo(), &ix.d, &rid, &i, &str, &big, &blob);
    ASSERT_NE(k3, nullptr);
    EXPECT_EQ(k3->flds[4].value->rowid.p1, 3);
    EXPECT_EQ(k3->flds[4].value->rowid.p2, 9);
    EXPECT_EQ(k3->flds[4].value->rowid.rowno, 1234);
    // clear_data resets the values but keeps the key, so tuple4_key_free is still needed.
    tuple4_key_clear_data(s.get(), m.mo(), k3, &ix.d);
    EXPECT_EQ(k3->flds[0].value->flag, 0u);
    tuple4_key_free(s.get(), m.mo(), k3, &ix.d);

    nstr_clear(s.get(), m.mo(), &str.str);
    nstr_clear(s.get(), m.mo(), &blob.str);
    EXPECT_EQ(m.blocks(), 0u);
    // Null descriptor or key: nothing released.
    tuple4_key_free(s.get(), m.mo(), nullptr, &ix.d);
    EXPECT_EQ(tuple4_key_is_null(nullptr), 1);
    // A null key counts as null but not as having a null or max/min.
    EXPECT_EQ(tuple4_key_has_null_or_maxmin(nullptr), 0);
}

TEST_F(Tuple4KeyTest, FailingAllocationLeavesNothing)
{
    // Both columns are strings, so a key built from values needs three blocks: the key and two
    // string copies.
    Index ix({ty(2, 100), ty(2, 100)}, {{0, 'A'}, {1, 'A'}});
    dop_data a{}, b{};
    {
        // The source strings come from a separate tracker, so m.blocks() counts only the key's own
        // allocations.
        Tracker src;
        set_str(s, src, &a, std::string(60, 'a'));
        set_str(s, src, &b, std::string(60, 'b'));
        // The values stay owned by src; the keys come from m.
        for (uint64_t n = 1; n <= 3; n++) {
            SCOPED_TRACE(n);
            // allocs is reset so fail_at counts from this call's first allocation.
            m.allocs = 0;
            m.fail_at = n;
            s.clear();
            EXPECT_EQ(tuple4_key_create(s.get(), m.mo(), &ix.d, 1, "t", 1, &a, &b), nullptr);
            EXPECT_EQ(m.blocks(), 0u);
            // When the first allocation fails, -503 is not checked; from the second allocation on,
            // -503 must be the top code.
            if (n > 1) {
                EXPECT_EQ(s.top_code(), -503);
            }
            EXPECT_EQ(tuple4_key_space_create_with_flinfo(s.get(), m.mo(), &ix.d, "t", 1), nullptr);
            EXPECT_EQ(tuple4_key_space_without_data_create(s.get(), m.mo(), &ix.d), nullptr);
        }
        // 0 turns failure injection off.
        m.fail_at = 0;
        tuple4_key *k = tuple4_key_create(s.get(), m.mo(), &ix.d, 1, "t", 1, &a, &b);
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(m.blocks(), 3u);
        tuple4_key_free(s.get(), m.mo(), k, &ix.d);
        EXPECT_EQ(m.blocks(), 0u);
        // These strings are cleared through src because they were allocated there.
        nstr_clear(s.get(), src.mo(), &a.str);
        nstr_clear(s.get(), src.mo(), &b.str);
    }
}

} // namespace
} // namespace tuple4_key_test
