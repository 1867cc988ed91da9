// Secondary-index keys: the csek2 layout by type list, statistics keys, the
// pointing forms over base-table tuples, keys from fill infos, base-table
// records and index records, fill infos from keys, and the inner record's
// length. Keys read from records are checked against keys built from the
// values the records were written from.
#include <random>

#include "dta/tuple4_key_internal.h"
#include "dta_index_host.h"
#include "nrec_host.h"
#include "tuple4_support.h"
#include "wv/tuple4_key.h"
#include "wv/tuple4_key_cmp.h"
#include "wv_dta_host.h"

namespace tuple4_key_sec_test
{
namespace
{

using namespace tupletest;
using nrectest::RecordHost;
using wv::tuple4k::cmp_name;
using wvtest::IndexHost;

class Tuple4KeySecTest : public wvtest::DtaHostTest
{
  protected:
    void SetUp() override
    {
        wvtest::DtaHostTest::SetUp();
        RecordHost::install();
        IndexHost::install();
    }
    Session s;
    Tracker m;
    RecordHost host;
    IndexHost ih;
};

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

std::string text(const dop_data *v)
{
    return std::string(v->str.data, v->str.len);
}

// A record of the tuple, cut to its length.
std::vector<uint8_t> record_of(Session &s, Tracker &m, tuple4 *t, const tuple4_desc *d)
{
    std::vector<uint8_t> rec(NREC_LEN_MAX);
    int32_t st = 0;
    EXPECT_NE(tuple4_convert_to_nrec(s.get(), m.mo(), t, d, rec.data(), &st), nullptr) << st;
    rec.resize(nrec_get_len(rec.data()));
    return rec;
}

TEST_F(Tuple4KeySecTest, Csek2ExComparatorsFollowTheTypeList)
{
    // CHAR(10), VARCHAR(60), INT descending, VARCHAR(5).
    Index ix({ty(1, 10), ty(2, 60), ty(7), ty(2, 5)}, {{0, 'A'}, {1, 'A'}, {2, 'D'}, {3, 'A'}});
    ix.d.key_not_null = 1;
    struct Case {
        int32_t blank;
        int32_t by_list;
        std::vector<uint16_t> list; // spread, leading, codes
        const char *names[4];       // null: refused
        uint8_t str_size1;
    } cases[] = {
        // Not blank-padding: the plain csek2 layout with the leading count.
        {0, 1, {4, 2, 8, 8, 8, 8}, {"nstr_cmp", "nstr_cmp", "dta_cmp_int_desc", "dta_cmp_str"}, 0},
        {1,
         1,
         {4, 1, 2, 1, 54, 2},
         {"nstr_cmp_with_blank", "dta_cmp_str", "dta_cmp_int_desc", "dta_cmp_str_with_blank"},
         2},
        // Past the leading two, entries i + (6 - 2) / 2; the 99s are never read.
        {1,
         0,
         {6, 2, 1, 2, 99, 99, 54, 1},
         {"nstr_cmp", "nstr_cmp_with_blank", "dta_cmp_int_desc", "dta_cmp_str"},
         2},
        // A BIGINT compare of an INTEGER node, TEXT, an entry past the list.
        {1, 1, {4, 0, 2, 2, 8, 2}, {}, 0},
        {1, 1, {4, 0, 19, 2, 7, 2}, {}, 0},
        {1, 1, {3, 0, 2, 2, 54}, {}, 0},
        {1, 0, {2, 2, 1, 2}, {}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "blank " << c.blank << " list " << c.list[0] << ","
                                        << c.list[1] << "," << c.list[2]);
        global_dta_var.blank_pad_mode = c.blank;
        s.clear();
        tuple4_key *k = tuple4_key_space_create_for_csek2_ex(s.get(), m.mo(), &ix.d, c.list.data(),
                                                             c.by_list, 0);
        if (c.names[0] == nullptr) {
            EXPECT_EQ(k, nullptr);
            EXPECT_TRUE(s.has(-6119, "tuple4_key_space_create"));
            continue;
        }
        ASSERT_NE(k, nullptr);
        for (int i = 0; i < 4; i++) {
            EXPECT_STREQ(cmp_name(k->flds[i].cmp), c.names[i]) << i;
            EXPECT_STREQ(cmp_name(k->flds2[i].cmp), c.names[i]) << i;
        }
        // Nodes and string bytes follow the columns (set here even without
        // mark_strings when blank-padding).
        EXPECT_EQ(k->str_sizes[1], c.str_size1);
        EXPECT_EQ(k->flds[2].value->flag, DOP_FLAG_NULL);
        EXPECT_EQ(k->flds[0].value->str.data, k->flds[0].value->str.buf);
        tuple4_key_free(s.get(), m.mo(), k, &ix.d);
    }
    EXPECT_EQ(m.blocks(), 0u);
}

TEST_F(Tuple4KeySecTest, StatisticsKeyFreesItsSeparateBlocks)
{
    Index ix({ty(7), ty(2, 100)}, {{1, 'A'}, {0, 'A'}});
    auto blk = [&](size_t n) { return m.obj.alloc(nullptr, m.obj.src, n, "t", 1); };
    auto *k = static_cast<tuple4_key *>(blk(sizeof(tuple4_key)));
    memset(k, 0, sizeof *k);
    k->n_flds = 3;
    k->flds = static_cast<tuple4_key_fld *>(blk(3 * sizeof(tuple4_key_fld)));
    dop_data rowid{};
    k->flds[0].value = tuple4_fld_data_alloc(s.get(), m.mo(), &ix.flds[1].type);
    k->flds[1].value = tuple4_fld_data_alloc(s.get(), m.mo(), &ix.flds[0].type);
    k->flds[2].value = &rowid; // pseudo nodes are not the statistics key's
    set_str(s, m, k->flds[0].value, std::string(90, 's')); // bytes out of line
    set_int(k->flds[1].value, 4);
    tuple4_key_free_for_stat(s.get(), m.mo(), k, &ix.d);
    EXPECT_EQ(m.blocks(), 0u);
    tuple4_key_free_for_stat(s.get(), m.mo(), nullptr, &ix.d);
}

// Base table: INT, VARCHAR(20), BIGINT, VARBINARY(16); the index: VARCHAR(20)
// from base field 1 and INT from base field 0, with the extra integer.
struct SecFixture {
    Table base{{ty(7), ty(2, 20), ty(8), ty(18, 16)}};
    Index ixd{{ty(2, 20), ty(7)}, {{0, 'A'}, {1, 'D'}}};
    tuple4 *tu = nullptr;
    SecFixture(Session &s, Tracker &m)
    {
        ixd.d.per_rec_extra_int = 1;
        tu = tuple4_space_create(s.get(), m.mo(), &base.d);
        set_int(tu->values[0], 12);
        set_str(s, m, tu->values[1], "twelve");
        set_big(tu->values[2], 1ll << 35);
        tu->values[tu->n_values - 1]->rowid = {DOP_FLAG_VALUE, 1, 2, 555};
    }
};

TEST_F(Tuple4KeySecTest, KeyPointsAtBaseTupleValues)
{
    SecFixture f(s, m);
    ih.set({1, 0}, -8, 0);
    tuple4_key *k = tuple4_key_space_without_data_create(s.get(), m.mo(), &f.ixd.d);
    ASSERT_NE(k, nullptr);
    dop_data extra{};
    const uint16_t oid_at = 3;
    ASSERT_EQ(tuple4_key_sec_from_tuple_fast(f.tu, &oid_at, &ih.index, k, &extra), 0);
    EXPECT_EQ(k->flds[0].value, f.tu->values[1]);
    EXPECT_EQ(k->flds[1].value, f.tu->values[0]);
    EXPECT_EQ(k->flds[2].value, &extra);
    EXPECT_EQ(extra.i4.flag, DOP_FLAG_VALUE);
    EXPECT_EQ(extra.i4.v, -8);
    EXPECT_EQ(ih.complete_calls, 1);
    EXPECT_EQ(ih.last_index, &ih.index);
    EXPECT_EQ(k->flds[3].value->rowid.rowno, 555);
    EXPECT_EQ(k->flds[3].value->rowid.p2, 2);

    // fast2 checks the values against the table: BIGINT is not the key's
    // VARCHAR, and the key keeps what it pointed at.
    ih.set({2, 0}, -8, 0);
    dop_data cell{};
    cell.flag = 0x77;
    EXPECT_EQ(tuple4_key_sec_from_tuple_fast2(f.tu, &f.base.d, &ih.index, k, &cell), -6119);
    EXPECT_EQ(k->flds[0].value, f.tu->values[1]);
    ih.set({1, 0}, -8, 0);
    ASSERT_EQ(tuple4_key_sec_from_tuple_fast2(f.tu, &f.base.d, &ih.index, k, &cell), 0);
    EXPECT_EQ(k->flds[2].value, &cell);
    EXPECT_EQ(cell.flag, 0x77); // pointed at, not written
    EXPECT_EQ(ih.complete_calls, 1);

    // The object id: the caller's position, or by the table's trailer.
    Index oid_ix({ty(18, 16)}, {{0, 'A'}});
    tuple4_key *ko = tuple4_key_space_without_data_create(s.get(), m.mo(), &oid_ix.d);
    ih.set({0xfff2}, 0, 0);
    ASSERT_EQ(tuple4_key_sec_from_tuple_fast(f.tu, &oid_at, &ih.index, ko, nullptr), 0);
    EXPECT_EQ(ko->flds[0].value, f.tu->values[3]);
    ASSERT_EQ(tuple4_key_sec_from_tuple_fast2(f.tu, &f.base.d, &ih.index, ko, nullptr), 0);
    EXPECT_EQ(ko->flds[0].value, f.tu->values[f.tu->n_values - 4]);
    f.base.d.trx_trailer = 1;
    ASSERT_EQ(tuple4_key_sec_from_tuple_fast2(f.tu, &f.base.d, &ih.index, ko, nullptr), 0);
    EXPECT_EQ(ko->flds[0].value, f.tu->values[f.base.d.n_flds]);
    f.base.d.trx_trailer = 0;

    // Refusals: a key owning its nodes, a list not the key's length, a
    // position outside the tuple, an empty slot 1.
    tuple4_key *own = tuple4_key_space_create_with_flinfo(s.get(), m.mo(), &f.ixd.d, "t", 1);
    ih.set({1, 0}, 0, 0);
    EXPECT_EQ(tuple4_key_sec_from_tuple_fast(f.tu, &oid_at, &ih.index, own, &extra), -6119);
    ih.set({1}, 0, 0);
    EXPECT_EQ(tuple4_key_sec_from_tuple_fast(f.tu, &oid_at, &ih.index, k, &extra), -6119);
    ih.set({1, 400}, 0, 0);
    EXPECT_EQ(tuple4_key_sec_from_tuple_fast(f.tu, &oid_at, &ih.index, k, &extra), -6119);
    ih.set({1, 0}, 0, 0);
    global_dta_hook.key_complete = nullptr;
    EXPECT_EQ(tuple4_key_sec_from_tuple_fast(f.tu, &oid_at, &ih.index, k, &extra), -543);

    tuple4_key_free(s.get(), m.mo(), own, &f.ixd.d);
    tuple4_key_free(s.get(), m.mo(), ko, &oid_ix.d);
    tuple4_key_free(s.get(), m.mo(), k, &f.ixd.d);
    tuple4_free(s.get(), m.mo(), f.tu, &f.base.d);
    EXPECT_EQ(m.blocks(), 0u);
}

TEST_F(Tuple4KeySecTest, SecondaryTuplePointsAtBaseValuesAndTakesTheExtraInteger)
{
    SecFixture f(s, m);
    // The table's own key: its INT column.
    std::vector<tuple4_key_fld_ref> pk = {{'A', 0, 0}};
    f.base.d.n_key_flds = 1;
    f.base.d.key_flds = pk.data();
    struct Case {
        uint32_t flags;
        int32_t slot22;
        uint32_t ix_extra; // the per-record flag of the descriptor slot 1 gives
        bool extra;
        int flag_calls;
    } cases[] = {
        {0x4, 0, 1, true, 0}, {0x8, 0, 1, true, 0},  {0, 1, 1, true, 1},
        {0, 0, 1, false, 1},  {0x4, 0, 0, false, 0}, {0, 1, 0, false, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << " slot22 " << c.slot22);
        ih.set({1, 0xfff2}, 31, c.flags);
        ih.flag_answer = c.slot22;
        ih.flag_calls = 0;
        ih.complete_calls = 0;
        f.ixd.d.per_rec_extra_int = c.ix_extra;
        ih.index_desc = &f.ixd.d;
        tuple4 *dst = tuple4_space_without_data_create(s.get(), m.mo(), 3);
        ASSERT_NE(dst, nullptr);
        for (int i = 0; i < 4; i++)
            dst->values[i] = nullptr;
        dop_data extra{};
        ASSERT_EQ(tuple4_tuple_sec_from_tuple_fast(f.tu, &f.base.d, &ih.index, dst, &extra), 0);
        EXPECT_EQ(dst->values[0], f.tu->values[1]);
        EXPECT_EQ(dst->values[1], f.tu->values[f.base.d.n_flds]); // 0xfff2: position n
        EXPECT_EQ(dst->values[2], f.tu->values[0]);               // the table's key
        EXPECT_EQ(dst->values[3], c.extra ? &extra : nullptr);
        EXPECT_EQ(extra.i4.v, c.extra ? 31 : 0);
        EXPECT_EQ(ih.complete_calls, 1);
        EXPECT_EQ(ih.last_filled, 3u);
        EXPECT_EQ(ih.flag_calls, c.flag_calls);
        if (c.flag_calls != 0) {
            EXPECT_EQ(ih.last_flags, c.flags);
        }
        EXPECT_EQ(dst->values[4]->rowid.rowno, 555);
        EXPECT_EQ(dst->values[4]->rowid.flag, DOP_FLAG_VALUE);
        m.obj.free(nullptr, m.obj.src, dst);
    }

    // A destination without room for the columns; the empty slots, which
    // count only when asked.
    ih.set({1, 0xfff2}, 31, 0x4);
    f.ixd.d.per_rec_extra_int = 1;
    tuple4 *small = tuple4_space_without_data_create(s.get(), m.mo(), 1);
    dop_data extra{};
    EXPECT_EQ(tuple4_tuple_sec_from_tuple_fast(f.tu, &f.base.d, &ih.index, small, &extra), -6119);
    tuple4 *dst = tuple4_space_without_data_create(s.get(), m.mo(), 3);
    global_dta_hook.flag_test = nullptr;
    EXPECT_EQ(tuple4_tuple_sec_from_tuple_fast(f.tu, &f.base.d, &ih.index, dst, &extra), 0);
    ih.set({1, 0xfff2}, 31, 0);
    EXPECT_EQ(tuple4_tuple_sec_from_tuple_fast(f.tu, &f.base.d, &ih.index, dst, &extra), -543);
    global_dta_hook.key_complete = nullptr;
    ih.set({1, 0xfff2}, 31, 0x4);
    EXPECT_EQ(tuple4_tuple_sec_from_tuple_fast(f.tu, &f.base.d, &ih.index, dst, &extra), -543);
    m.obj.free(nullptr, m.obj.src, dst);
    m.obj.free(nullptr, m.obj.src, small);
    tuple4_free(s.get(), m.mo(), f.tu, &f.base.d);
    EXPECT_EQ(m.blocks(), 0u);
}

TEST_F(Tuple4KeySecTest, KeyFromFillInfoCopiesTheIndexColumnsItHolds)
{
    Table base({ty(7), ty(7), ty(8), ty(7), ty(7), ty(2, 30)});
    Index ixd({ty(2, 30), ty(8)}, {{0, 'A'}, {1, 'A'}});
    ih.set({5, 2}, 0, 0);
    const uint16_t numbers[] = {2, 5};
    tuple4_fillinfo *fi = tuple4_fillinfo_space_create(s.get(), m.mo(), &base.d, numbers, 2);
    ASSERT_NE(fi, nullptr);
    set_big(fi->values[0], 99);
    set_str(s, m, fi->values[1], std::string(40, 'h'));

    tuple4_key *k = tuple4_key_space_create_with_flinfo(s.get(), m.mo(), &ixd.d, "t", 1);
    int32_t changed = -5;
    ASSERT_EQ(tuple4_key_sec_from_fillinfo(s.get(), m.mo(), &ih.index, &ixd.d, k, fi, 77, &changed),
              0);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(text(k->flds[0].value), std::string(40, 'h'));
    EXPECT_EQ(k->flds[1].value->i8.v, 99);
    EXPECT_EQ(k->flds[2].value->rowid.rowno, 77);

    // An empty fill info copies nothing and leaves changed alone, but the
    // ROWID is written; a fill info holding one column copies that one.
    tuple4_fillinfo *none = tuple4_fillinfo_space_create(s.get(), m.mo(), &base.d, numbers, 0);
    changed = -5;
    ASSERT_EQ(
        tuple4_key_sec_from_fillinfo(s.get(), m.mo(), &ih.index, &ixd.d, k, none, 78, &changed), 0);
    EXPECT_EQ(changed, -5);
    EXPECT_EQ(k->flds[1].value->i8.v, 99);
    EXPECT_EQ(k->flds[2].value->rowid.rowno, 78);
    set_big(fi->values[0], 3);
    ih.set({9, 2}, 0, 0);
    ASSERT_EQ(tuple4_key_sec_from_fillinfo(s.get(), m.mo(), &ih.index, &ixd.d, k, fi, 1, &changed),
              0);
    EXPECT_EQ(k->flds[1].value->i8.v, 3);

    // A key without nodes gets nodes of the columns' types; without memory
    // -503, not pushed.
    ih.set({5, 2}, 0, 0);
    tuple4_key *w = tuple4_key_space_without_data_create(s.get(), m.mo(), &ixd.d);
    m.fail_at = m.allocs + 1;
    s.clear();
    EXPECT_EQ(tuple4_key_sec_from_fillinfo(s.get(), m.mo(), &ih.index, &ixd.d, w, fi, 1, &changed),
              -503);
    EXPECT_EQ(s.top_code(), 0);
    m.fail_at = 0;
    ASSERT_EQ(tuple4_key_sec_from_fillinfo(s.get(), m.mo(), &ih.index, &ixd.d, w, fi, 1, &changed),
              0);
    EXPECT_EQ(text(w->flds[0].value), std::string(40, 'h'));
    EXPECT_EQ(w->flds[1].value->i8.v, 3);

    // An entry whose string flag is not the column's: the BIGINT entry for
    // the VARCHAR column.
    ih.set({2, 5}, 0, 0);
    s.clear();
    EXPECT_EQ(tuple4_key_sec_from_fillinfo(s.get(), m.mo(), &ih.index, &ixd.d, k, fi, 1, &changed),
              -6119);
    EXPECT_TRUE(s.has(-6119, "tuple4_key_sec_from_fillinfo"));
    // A list naming a held column past the key's columns; a list that loops
    // back on itself still ends.
    ih.set({5, 2, 2}, 0, 0);
    EXPECT_EQ(tuple4_key_sec_from_fillinfo(s.get(), m.mo(), &ih.index, &ixd.d, k, fi, 1, &changed),
              -6119);
    ih.set({9, 9}, 0, 0);
    ih.nodes[1].next = &ih.nodes[0];
    EXPECT_EQ(tuple4_key_sec_from_fillinfo(s.get(), m.mo(), &ih.index, &ixd.d, k, fi, 5, &changed),
              0);
    EXPECT_EQ(k->flds[2].value->rowid.rowno, 5);

    dop_data_free(s.get(), m.mo(), w->flds[0].value, NTYPE_VARCHAR);
    dop_data_free(s.get(), m.mo(), w->flds[1].value, NTYPE_BIGINT);
    tuple4_key_free(s.get(), m.mo(), w, &ixd.d);
    tuple4_key_free(s.get(), m.mo(), k, &ixd.d);
    tuple4_fillinfo_free(s.get(), m.mo(), fi, &base.d);
    tuple4_fillinfo_free(s.get(), m.mo(), none, &base.d);
    EXPECT_EQ(m.blocks(), 0u);
}

// Base table INT (fixed offset), VARCHAR(40), BIGINT, VARCHAR(200); the
// index VARCHAR(200), INT descending, VARCHAR(40) from base fields 3, 0, 1
// (out of field order: the scan starts afresh for field 1).
struct RecFixture {
    Table base{{ty(7), ty(2, 40), ty(8), ty(2, 200)}};
    Index ixd{{ty(2, 200), ty(7), ty(2, 40)}, {{0, 'A'}, {1, 'D'}, {2, 'A'}}};
    RecFixture()
    {
        base.fixed_offsets();
        ixd.d.per_rec_extra_int = 1;
    }
};

TEST_F(Tuple4KeySecTest, SecondaryKeysFromRecordsAgreeWithKeysOfTheirValues)
{
    struct Case {
        uint8_t trx, rowid_not_stored;
        bool given;
    } cases[] = {{0, 0, false}, {1, 0, false}, {1, 1, false}, {0, 0, true}};
    std::mt19937 rng(11);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "trx " << int(c.trx) << " no rowid "
                                        << int(c.rowid_not_stored) << " given " << c.given);
        RecFixture f;
        f.base.d.trx_trailer = c.trx;
        f.base.d.rowid_not_stored = c.rowid_not_stored;
        host.desc = &f.base.d;
        ih.set({3, 0, 1}, 606, 0);
        for (int round = 0; round < 20; round++) {
            tuple4 *tu = tuple4_space_create(s.get(), m.mo(), &f.base.d);
            if (rng() % 4)
                set_int(tu->values[0], int32_t(rng() % 50) - 25);
            if (rng() % 4)
                set_str(s, m, tu->values[1], std::string(rng() % 40, char('a' + rng() % 3)));
            set_big(tu->values[2], 5);
            if (rng() % 4)
                set_str(s, m, tu->values[3], std::string(rng() % 200, char('k' + rng() % 3)));
            const int64_t rowno = int64_t(rng() % 100000);
            tu->values[tu->n_values - 1]->rowid = {DOP_FLAG_VALUE, 0, 0, rowno};
            const std::vector<uint8_t> rec = record_of(s, m, tu, &f.base.d);

            tuple4_key *k = tuple4_key_space_create_with_flinfo(s.get(), m.mo(), &f.ixd.d, "t", 1);
            const int32_t rc =
                c.given ? tuple4_key_sec_from_nrec_with_rowid(s.get(), m.mo(), k, rec.data(),
                                                              &f.base.d, &ih.index, 4242)
                        : tuple4_key_sec_from_nrec(s.get(), m.mo(), k, rec.data(), &f.base.d,
                                                   &ih.index);
            ASSERT_EQ(rc, 0);
            const int64_t want_row = c.given ? 4242 : c.rowid_not_stored ? host.rowid_slot : rowno;
            dop_data *vals[] = {tu->values[3], tu->values[0], tu->values[1]};
            tuple4_key *want = tuple4_key_create2(s.get(), m.mo(), &f.ixd.d, want_row, vals, 3);
            set_int(want->flds[3].value, 606);
            EXPECT_EQ(tuple4_key_cmp(s.get(), k, want), 0) << round;
            EXPECT_EQ(k->flds[4].value->rowid.rowno, want_row);
            tuple4_key_free(s.get(), m.mo(), k, &f.ixd.d);
            tuple4_key_free(s.get(), m.mo(), want, &f.ixd.d);
            tuple4_free(s.get(), m.mo(), tu, &f.base.d);
            ASSERT_EQ(m.blocks(), 0u);
        }
    }
}

TEST_F(Tuple4KeySecTest, SecondaryKeyFromRecordObjectIdOutOfRowAndRefusals)
{
    RecFixture f;
    host.desc = &f.base.d;
    tuple4 *tu = tuple4_space_create(s.get(), m.mo(), &f.base.d);
    set_int(tu->values[0], 1);
    set_str(s, m, tu->values[1], "abc");
    set_big(tu->values[2], 2);
    set_str(s, m, tu->values[3], "xyz");
    const std::vector<uint8_t> rec = record_of(s, m, tu, &f.base.d);

    // 0xfff2 goes to slot 10 under its own number.
    Index oid_ix({ty(18, 16)}, {{0, 'A'}});
    host.oid = "0123456789abcdef";
    ih.set({0xfff2}, 0, 0);
    tuple4_key *ko = tuple4_key_space_create_with_flinfo(s.get(), m.mo(), &oid_ix.d, "t", 1);
    ASSERT_EQ(tuple4_key_sec_from_nrec(s.get(), m.mo(), ko, rec.data(), &f.base.d, &ih.index), 0);
    EXPECT_EQ(text(ko->flds[0].value), "0123456789abcdef");
    EXPECT_EQ(host.calls[10], 1);

    // An out-of-row column is re-formed (the test host stores it reversed);
    // its stored bytes are not left behind.
    host.out_of_row.insert(3);
    ih.set({3, 0, 1}, 0, 0);
    tuple4_key *k = tuple4_key_space_create_with_flinfo(s.get(), m.mo(), &f.ixd.d, "t", 1);
    ASSERT_EQ(tuple4_key_sec_from_nrec(s.get(), m.mo(), k, rec.data(), &f.base.d, &ih.index), 0);
    EXPECT_EQ(text(k->flds[0].value), "zyx");
    EXPECT_EQ(host.calls[13], 1);
    host.out_of_row.clear();

    // The key records no types: the BIGINT column for its VARCHAR field is
    // refused before any locator runs; so is a list shorter than the key.
    host.calls.clear();
    ih.set({2, 0, 1}, 0, 0);
    s.clear();
    EXPECT_EQ(tuple4_key_sec_from_nrec(s.get(), m.mo(), k, rec.data(), &f.base.d, &ih.index),
              -6119);
    EXPECT_TRUE(s.has(-6119, "tuple4_key_sec_from_nrec"));
    EXPECT_TRUE(host.calls.empty());
    ih.set({3, 0}, 0, 0);
    EXPECT_EQ(tuple4_key_sec_from_nrec(s.get(), m.mo(), k, rec.data(), &f.base.d, &ih.index),
              -6119);
    // A locator that finds nothing, a record cut below its trailer.
    ih.set({3, 0, 1}, 0, 0);
    host.empty_answer = true;
    s.clear();
    EXPECT_EQ(tuple4_key_sec_from_nrec(s.get(), m.mo(), k, rec.data(), &f.base.d, &ih.index), -543);
    EXPECT_TRUE(s.has(-543, "tuple4_key_sec_from_nrec"));
    host.empty_answer = false;
    std::vector<uint8_t> cut = rec;
    cut[0] = 0;
    cut[1] = 4;
    EXPECT_EQ(tuple4_key_sec_from_nrec(s.get(), m.mo(), k, cut.data(), &f.base.d, &ih.index), -543);

    tuple4_key_free(s.get(), m.mo(), k, &f.ixd.d);
    tuple4_key_free(s.get(), m.mo(), ko, &oid_ix.d);
    tuple4_free(s.get(), m.mo(), tu, &f.base.d);
    EXPECT_EQ(m.blocks(), 0u);
}

TEST_F(Tuple4KeySecTest, FillInfoFromKeyCopiesEveryField)
{
    RecFixture f;
    dop_data v[3]{};
    set_str(s, m, &v[0], std::string(120, 'q'));
    set_int(&v[1], -3);
    set_null(&v[2]);
    tuple4_key *k = tuple4_key_create(s.get(), m.mo(), &f.ixd.d, 9001, "t", 1, &v[0], &v[1], &v[2]);
    ASSERT_NE(k, nullptr);
    set_int(k->flds[3].value, 17);
    ih.set({3, 0, 1}, 0, 0);
    tuple4_fillinfo *fi =
        tuple4_fillinfo_from_sec_key(s.get(), m.mo(), k, &ih.index, &f.base.d, nullptr);
    ASSERT_NE(fi, nullptr);
    ASSERT_EQ(fi->n, 5);
    const uint16_t want_cols[] = {3, 0, 1, 0xfff3, 0xffff};
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(fi->cols[i], want_cols[i]);
        EXPECT_NE(fi->values[i], k->flds[i].value); // copies
    }
    EXPECT_EQ(text(fi->values[0]), std::string(120, 'q'));
    EXPECT_NE(fi->values[0]->str.data, k->flds[0].value->str.data);
    EXPECT_EQ(fi->values[1]->i4.v, -3);
    EXPECT_TRUE(DOP_IS_NULL(fi->values[2]->flag));
    EXPECT_EQ(fi->values[3]->i4.v, 17);
    EXPECT_EQ(fi->values[4]->rowid.rowno, 9001);
    tuple4_fillinfo_free(s.get(), m.mo(), fi, &f.base.d);

    // A failing allocation at any point gives null and leaves nothing.
    const size_t before = m.blocks();
    for (uint64_t n = 1; n <= 8; n++) {
        m.fail_at = m.allocs + n;
        EXPECT_EQ(tuple4_fillinfo_from_sec_key(s.get(), m.mo(), k, &ih.index, &f.base.d, nullptr),
                  nullptr)
            << n;
        m.fail_at = 0;
        EXPECT_EQ(m.blocks(), before) << n;
    }
    // A list that fits no field count, a column not of its field's shape.
    ih.set({3, 0}, 0, 0);
    s.clear();
    EXPECT_EQ(tuple4_fillinfo_from_sec_key(s.get(), m.mo(), k, &ih.index, &f.base.d, nullptr),
              nullptr);
    EXPECT_TRUE(s.has(-6119, "tuple4_fillinfo_from_sec_key"));
    ih.set({2, 0, 1}, 0, 0);
    EXPECT_EQ(tuple4_fillinfo_from_sec_key(s.get(), m.mo(), k, &ih.index, &f.base.d, nullptr),
              nullptr);
    tuple4_key_free(s.get(), m.mo(), k, &f.ixd.d);
    nstr_clear(s.get(), m.mo(), &v[0].str);
    EXPECT_EQ(m.blocks(), 0u);
}

TEST_F(Tuple4KeySecTest, KeyFromIndexRecord)
{
    // The index record: its own key column, then the table's key columns.
    Index sec({ty(2, 20), ty(7), ty(8)}, {{0, 'A'}});
    Index pk({ty(7), ty(8)}, {{0, 'A'}, {1, 'A'}});
    for (uint8_t trx : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "trx " << int(trx));
        sec.d.trx_trailer = trx;
        host.desc = &sec.d;
        tuple4 *tu = tuple4_space_create(s.get(), m.mo(), &sec.d);
        set_str(s, m, tu->values[0], "name");
        set_int(tu->values[1], 5);
        set_big(tu->values[2], 1ll << 40);
        tu->values[tu->n_values - 1]->rowid = {DOP_FLAG_VALUE, 0, 0, 1234};
        const std::vector<uint8_t> rec = record_of(s, m, tu, &sec.d);
        tuple4_key *k = tuple4_key_space_create_with_flinfo(s.get(), m.mo(), &pk.d, "t", 1);
        ASSERT_EQ(tuple4_key_from_sec_nrec(s.get(), m.mo(), k, rec.data(), &sec.d, &pk.d), 0);
        EXPECT_EQ(k->flds[0].value->i4.v, 5);
        EXPECT_EQ(k->flds[1].value->i8.v, 1ll << 40);
        // The row number at L-12 whatever the trailer.
        const size_t l = rec.size();
        int64_t at12 = 0;
        for (int b = 5; b >= 0; b--)
            at12 = at12 << 8 | rec[l - 12 + size_t(b)];
        EXPECT_EQ(k->flds[2].value->rowid.rowno, at12);
        if (trx == 0) {
            EXPECT_EQ(at12, 1234);
        }
        EXPECT_EQ(host.calls[0], 2 * (trx + 1));
        tuple4_key_free(s.get(), m.mo(), k, &pk.d);
        tuple4_free(s.get(), m.mo(), tu, &sec.d);
    }
    // A key laid out for columns of other shapes; an empty slot 0.
    sec.d.trx_trailer = 0;
    Index other({ty(2, 10), ty(8)}, {{0, 'A'}, {1, 'A'}});
    tuple4_key *wrong = tuple4_key_space_create_with_flinfo(s.get(), m.mo(), &other.d, "t", 1);
    std::vector<uint8_t> rec(64, 0);
    rec[1] = 64;
    s.clear();
    EXPECT_EQ(tuple4_key_from_sec_nrec(s.get(), m.mo(), wrong, rec.data(), &sec.d, &pk.d), -6119);
    EXPECT_TRUE(s.has(-6119, "tuple4_key_from_sec_nrec"));
    tuple4_key *k = tuple4_key_space_create_with_flinfo(s.get(), m.mo(), &pk.d, "t", 1);
    global_dta_hook.fld_get = nullptr;
    EXPECT_EQ(tuple4_key_from_sec_nrec(s.get(), m.mo(), k, rec.data(), &sec.d, &pk.d), -543);
    tuple4_key_free(s.get(), m.mo(), k, &pk.d);
    tuple4_key_free(s.get(), m.mo(), wrong, &other.d);
    EXPECT_EQ(m.blocks(), 0u);
}

TEST_F(Tuple4KeySecTest, InnerRecordLength)
{
    // INT, CHAR(3), VARCHAR(50), VARCHAR(50); offsets fixed as far as they go
    // (INT at 0, CHAR at 4), then one VARCHAR given a fixed offset by hand.
    Table t({ty(7), ty(0, 3), ty(2, 50), ty(2, 50)});
    t.fixed_offsets();
    host.desc = &t.d;
    tuple4 *tu = tuple4_space_create(s.get(), m.mo(), &t.d);
    set_int(tu->values[0], 1);
    set_str(s, m, tu->values[1], "abc");
    set_str(s, m, tu->values[2], "hello");
    const std::vector<uint8_t> rec = record_of(s, m, tu, &t.d); // field 3 NULL
    struct Case {
        std::vector<uint16_t> keys;
        bool var_at_fixed; // field 2 given a fixed offset
        int32_t len;
    } cases[] = {
        {{}, false, 24},
        {{0}, false, 24 + 1 + 4},
        {{0, 1}, false, 24 + 1 + 4 + 3},
        {{2}, false, 24 + 1 + 2 + 5},
        {{3}, false, 24 + 1 + 2},    // NULL: its two bytes only
        {{2}, true, 24 + 1 + 2 + 5}, // counted as it is located
        {{3, 2, 1, 0, 2}, false, 24 + 2 + 2 + 7 + 3 + 4 + 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "keys " << c.keys.size() << " fixed " << c.var_at_fixed);
        std::vector<tuple4_key_fld_ref> refs;
        for (uint16_t k : c.keys)
            refs.push_back({'A', 0, k});
        t.d.n_key_flds = uint16_t(refs.size());
        t.d.key_flds = refs.data();
        t.flds[2].fixed_off = c.var_at_fixed ? 7 : 0xFFFF;
        host.calls.clear();
        EXPECT_EQ(tuple4_inner_rec_len_by_nrec(s.get(), rec.data(), &t.d), c.len);
        if (c.var_at_fixed) {
            EXPECT_EQ(host.calls[10], 1);
        }
    }
    t.flds[2].fixed_off = 0xFFFF;
    // Out of row: the re-formed length counts.
    std::vector<tuple4_key_fld_ref> refs = {{'A', 0, 2}};
    t.d.n_key_flds = 1;
    t.d.key_flds = refs.data();
    host.out_of_row.insert(2);
    EXPECT_EQ(tuple4_inner_rec_len_by_nrec(s.get(), rec.data(), &t.d), 24 + 1 + 2 + 5);
    EXPECT_EQ(host.calls[13], 1);
    host.out_of_row.clear();
    // An empty scanning slot; a locator that finds nothing.
    global_dta_hook.fld_scan = nullptr;
    s.clear();
    EXPECT_EQ(tuple4_inner_rec_len_by_nrec(s.get(), rec.data(), &t.d), -543);
    EXPECT_TRUE(s.has(-543, "tuple4_inner_rec_len_by_nrec"));
    RecordHost::install();
    host.empty_answer = true;
    EXPECT_EQ(tuple4_inner_rec_len_by_nrec(s.get(), rec.data(), &t.d), -543);
    tuple4_free(s.get(), m.mo(), tu, &t.d);
    EXPECT_EQ(m.blocks(), 0u);
}

} // namespace
} // namespace tuple4_key_sec_test
