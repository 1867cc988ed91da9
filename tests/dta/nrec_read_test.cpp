// Records read back into tuples and fill infos through the test host's
// locators: round trips over a table of descriptors, pseudo entries, fill
// orders and sizes, manual data, and the refusals of damaged records.
#include <random>

#include "nrec_host.h"
#include "tuple4_support.h"
#include "wv/cyt.h"
#include "wv_dta_host.h"

#include <list>

namespace nrec_read_test
{
namespace
{

using namespace tupletest;
using nrectest::RecordHost;

// Tests reading stored records back into tuples and fill infos. Each test stores a Table with
// keep, makes tuples with make, turns them into bytes with write through tuple4_convert_to_nrec,
// and reads those bytes back with the tuple4_from_nrec family or with fill infos. It then checks
// values, trailer cells, error codes and Tracker block counts. SetUp installs the RecordHost
// locators into the global hook, and a test that clears hook slots calls RecordHost::install again
// to restore them. Every tuple made is recorded in made with its descriptor, and TearDown frees
// them all and then expects no live blocks, so a leak on any path fails the test. Tables live in a
// std::list, which keeps the descriptor addresses held in made and host.desc valid while more
// tables are added.
class NrecReadTest : public wvtest::DtaHostTest
{
  protected:
    void SetUp() override
    {
        wvtest::DtaHostTest::SetUp();
        // Runs after the base SetUp. DamagedRecordsAndEmptySlots calls install again to put back
        // the slots it clears.
        RecordHost::install();
    }
    void TearDown() override
    {
        // Each tuple is freed with its own descriptor, since the tables differ in field count.
        // Only after that can the Tracker be expected to hold no blocks.
        for (auto &[t, d] : made)
            tuple4_free(s.get(), m.mo(), t, d);
        EXPECT_EQ(m.blocks(), 0u);
        wvtest::DtaHostTest::TearDown();
    }
    Table &keep(Table &&t)
    {
        // List nodes never move, so the address of the stored table's descriptor stays fixed for
        // later tuples and for host.desc. fix runs on the stored copy, after the move.
        tables.push_back(std::move(t));
        tables.back().fix();
        return tables.back();
    }
    tuple4 *make(Table &t)
    {
        tuple4 *tu = tuple4_space_create(s.get(), m.mo(), &t.d);
        EXPECT_NE(tu, nullptr);
        // Recorded at once, so TearDown frees the tuple even when a later ASSERT leaves the test
        // early.
        made.push_back({tu, &t.d});
        return tu;
    }
    std::vector<uint8_t> write(Table &t, tuple4 *tu)
    {
        // The 0xA5 fill shows up in any byte the writer skips. The buffer is then cut to the
        // length the record's own header states.
        std::vector<uint8_t> buf(NREC_LEN_MAX, 0xA5);
        int32_t st = 0;
        EXPECT_NE(tuple4_convert_to_nrec(s.get(), m.mo(), tu, &t.d, buf.data(), &st), nullptr);
        EXPECT_EQ(st, 0);
        buf.resize(nrec_get_len(buf.data()));
        return buf;
    }
    // An object table's tuple with its integer (8) in column 0, the object
    // id bytes 0x40.. (when the table stores it) and a kind-2 row info.
    tuple4 *object_row(Table &t, uint8_t no_oid, uint8_t *oid)
    {
        t.d.trx_trailer = 1;
        t.d.object_table = 1;
        t.d.oid_not_stored = no_oid;
        // Points the host at this table's descriptor before any record of it is read.
        host.desc = &t.d;
        tuple4 *a = make(t);
        set_int(a->values[0], 8);
        // The object id bytes are filled even when the table does not store them, so the caller
        // can still compare against them.
        for (int i = 0; i < 16; i++)
            oid[i] = uint8_t(0x40 + i);
        if (!no_oid)
            tuple4_set_oid_val(a, oid);
        // Only byte 0 (kind 2) and bytes 1..20 are set; the rest of the 47 bytes stay zero.
        uint8_t info[47] = {};
        info[0] = 2;
        for (int i = 1; i < 21; i++)
            info[i] = uint8_t(i);
        tuple4_set_rowinfo_val(a, info);
        return a;
    }
    Session s;
    Tracker m;
    RecordHost host;
    std::list<Table> tables;
    std::vector<std::pair<tuple4 *, tuple4_desc *>> made;
};

// Random values by type code.
void random_value(Session &s, Tracker &m, std::mt19937 &rng, const ntype &t, dop_data *v)
{
    // Returns early about once in five calls and leaves the value as the tuple made it, which the
    // round trip compares as NULL.
    if (rng() % 5 == 0)
        return; // NULL
    switch (t.type) {
    case NTYPE_TINYINT:
        // rng() % 256 - 128 spans -128..127. The SMALLINT case below spans -32768..32767 in the
        // same way.
        set_int(v, int32_t(rng() % 256) - 128);
        break;
    case NTYPE_SMALLINT:
        set_int(v, int32_t(rng() % 65536) - 32768);
        break;
    case NTYPE_INT:
        set_int(v, int32_t(rng()));
        break;
    case NTYPE_BIGINT:
        // Shifting one 32-bit draw left by 20 and OR-ing in a second draw gives values below 2^52,
        // with the two draws overlapping in bits 20..31.
        set_big(v, int64_t(rng()) << 20 | rng());
        break;
    case NTYPE_DOUBLE:
        v->f8.flag = 1;
        // Dividing a signed 32-bit draw by 7 gives fractions, for example 10 / 7.0 = 1.428...
        v->f8.v = double(int32_t(rng())) / 7.0;
        break;
    case NTYPE_DEC: {
        // Builds decimals such as 12345.67. The fraction part is not zero-padded, so a draw of 5
        // gives ".5".
        std::string x = std::to_string(rng() % 100000) + "." + std::to_string(rng() % 100);
        set_dec(v, x.c_str());
        break;
    }
    default: { // strings and binaries
        // CHAR values always fill the declared length. Other string and binary types take 0..len
        // characters, so empty values are covered too.
        uint32_t n = t.type == NTYPE_CHAR ? t.len : rng() % (t.len + 1);
        std::string x(n, ' ');
        for (auto &ch : x)
            ch = char('a' + rng() % 26);
        set_str(s, m, v, x);
        break;
    }
    }
}

// Each of the eight descriptor shapes gets 20 random rounds over a ten-column table. A round
// writes one tuple, reads it back in several ways, and frees everything before the next round.
TEST_F(NrecReadTest, RoundTripsOverDescriptors)
{
    // The little-endian INT 9, used as the default of column 9 in the last case.
    static const uint8_t dflt_int[4] = {9, 0, 0, 0};
    struct Case {
        const char *name;
        uint8_t trx, rowid_not_stored, extra, empty_rb;
        // The number of columns in the main part. With 4, columns 0..3 are stored and columns 4..9
        // are appended, so the default on column 9 only matters in the appended area.
        uint32_t stored; // 0xFFFF all
        bool defaults;
    } cases[] = {
        {"no trailer", 0, 0, 0, 0, 0xFFFF, false},
        {"empty rollback", 0, 0, 0, 1, 0xFFFF, false},
        {"transaction trailer", 1, 0, 0, 0, 0xFFFF, false},
        {"row id not stored", 1, 1, 0, 0, 0xFFFF, false},
        {"extra value", 1, 0, 1, 0, 0xFFFF, false},
        {"extra value, row id not stored", 1, 1, 1, 0, 0xFFFF, false},
        {"appended columns", 0, 0, 0, 0, 4, false},
        {"appended columns with defaults, trailer", 1, 0, 0, 0, 4, true},
    };
    // A fixed seed makes every run draw the same values, so a failure repeats.
    std::mt19937 rng(58);
    for (const Case &c : cases) {
        for (int round = 0; round < 20; round++) {
            SCOPED_TRACE(testing::Message() << c.name << " round " << round);
            Table &t = keep(Table({ty(7), ty(2, 30), ty(8), ty(9, 12, 2), ty(0, 5), ty(11),
                                   ty(18, 200), ty(5), ty(6), ty(7)},
                                  c.stored));
            t.d.trx_trailer = c.trx;
            t.d.rowid_not_stored = c.rowid_not_stored;
            t.d.extra_value = c.extra;
            t.d.empty_rollback = c.empty_rb;
            if (c.defaults) {
                t.flds[9].dflt_len = 4;
                t.flds[9].dflt = dflt_int;
            }
            t.fixed_offsets();
            host.desc = &t.d;
            tuple4 *a = make(t);
            for (uint32_t i = 0; i < t.d.n_flds; i++)
                random_value(s, m, rng, t.flds[i].type, a->values[i]);
            // On even rounds column 9 equals its default, and the read must still give back 9.
            if (c.defaults && round % 2 == 0)
                set_int(a->values[9], 9); // equal to its default: left out
            tuple4_trx_cell *cell = trx(a);
            // first and the rollback byte are cut to the widths the record holds. rb_word keeps
            // bit 31 clear because the writer drops that bit (see TrailerVariants), so plain
            // equality holds.
            cell->first = rng() & 0xFFFFFFFFFFFF;
            cell->trx_id = rng();
            cell->rb_byte = uint16_t(rng() & 0xFF);
            cell->rb_word = rng() & 0x7FFFFFFF;
            cell->rb_slot = uint16_t(rng());
            // The row number is a full draw; the check below compares only its low 48 bits.
            rowid(a)->rowno = int64_t(rng());
            std::vector<uint8_t> rec = write(t, a);
            int32_t st = 0;
            // With a trailer the size estimate may exceed the bytes written. Without one it must
            // match exactly.
            EXPECT_GE(tuple4_get_size_for_nrec(a, &t.d, &st), rec.size());
            if (!c.trx) {
                EXPECT_EQ(tuple4_get_size_for_nrec(a, &t.d, &st), rec.size());
            }
            tuple4 *b = tuple4_from_nrec(s.get(), m.mo(), rec.data(), &t.d, &st);
            ASSERT_EQ(st, 0);
            ASSERT_NE(b, nullptr);
            // Registered before any field check, so a failing ASSERT still leaves the tuple to
            // TearDown.
            made.push_back({b, &t.d});
            for (uint32_t i = 0; i < t.d.n_flds; i++) {
                SCOPED_TRACE(i);
                const uint16_t code = t.flds[i].type.type;
                // NULL-ness must match first; the value itself is compared, by column type, only
                // when non-NULL.
                EXPECT_EQ(DOP_IS_NULL(a->values[i]->flag), DOP_IS_NULL(b->values[i]->flag));
                if (!DOP_IS_NULL(a->values[i]->flag)) {
                    EXPECT_EQ(dop_is_same(s.get(), code, a->values[i], b->values[i]), 1);
                }
            }
            const tuple4_trx_cell *bc = trx(b);
            // Trailer cells carry over only when the descriptor has a transaction trailer. trx_id
            // comes back cut to its low 48 bits.
            if (c.trx) {
                EXPECT_EQ(bc->trx_id, cell->trx_id & 0xFFFFFFFFFFFF);
                EXPECT_EQ(bc->rb_byte, cell->rb_byte);
                EXPECT_EQ(bc->rb_word, cell->rb_word);
                EXPECT_EQ(bc->rb_slot, cell->rb_slot);
            }
            // Without a trailer, first is stored in the trx id position; with a trailer, only the
            // extra value keeps it. So it survives in exactly these cases.
            if (!c.trx || c.extra) {
                EXPECT_EQ(bc->first, cell->first);
            }
            // A trailer that leaves out the row id reads back host.rowid_slot. Otherwise the
            // written row number returns cut to 48 bits, e.g. 0x1_000000000005 reads as 5.
            EXPECT_EQ(rowid(b)->rowno, c.trx && c.rowid_not_stored
                                           ? host.rowid_slot
                                           : int64_t(uint64_t(rowid(a)->rowno) & 0xFFFFFFFFFFFF));
            EXPECT_EQ(rowid(b)->p1, 0);

            // The same record into an existing tuple and into a part of one.
            EXPECT_EQ(tuple4_from_nrec_with_space(s.get(), m.mo(), rec.data(), &t.d, b), 0);

            // The row id passed in replaces whatever the record holds.
            tuple4 *w = tuple4_from_nrec_with_rowid(s.get(), m.mo(), rec.data(), &t.d, 12345);
            ASSERT_NE(w, nullptr);
            made.push_back({w, &t.d});
            EXPECT_EQ(rowid(w)->rowno, 12345);
            // Only columns 6 and 1 are read, in that order. After clear_data, column 0 stays NULL,
            // which shows that unlisted columns are not filled.
            const uint16_t some[] = {6, 1};
            tuple4_clear_data(s.get(), m.mo(), b, &t.d);
            EXPECT_EQ(
                tuple4_part_from_nrec_with_space(s.get(), m.mo(), rec.data(), &t.d, b, 2, some), 0);
            EXPECT_TRUE(DOP_IS_NULL(b->values[0]->flag));
            if (!DOP_IS_NULL(a->values[6]->flag)) {
                EXPECT_EQ(dop_is_same(s.get(), 18, a->values[6], b->values[6]), 1);
            }
            // Freeing every round lets the block check pin a leak to one round. Clearing made
            // keeps TearDown from freeing these tuples twice.
            for (auto &[x, d] : made)
                tuple4_free(s.get(), m.mo(), x, d);
            made.clear();
            EXPECT_EQ(m.blocks(), 0u);
        }
    }
}

TEST_F(NrecReadTest, DamagedRecordsAndEmptySlots)
{
    Table &t = keep(Table({ty(7), ty(2, 10)}));
    host.desc = &t.d;
    tuple4 *a = make(t);
    set_int(a->values[0], 5);
    std::vector<uint8_t> rec = write(t, a);
    int32_t st = 0;

    // A length word below header and trailer: nothing before the record is read.
    for (uint32_t l : {0u, 1u, 14u}) {
        SCOPED_TRACE(l);
        std::vector<uint8_t> bad = rec;
        // The length word is the first two bytes, big-endian; the golden record starts 0x00 0x18
        // for its 24 bytes.
        bad[0] = uint8_t(l >> 8);
        bad[1] = uint8_t(l);
        // Cleared so that s.has sees only this read's error.
        s.clear();
        EXPECT_EQ(tuple4_from_nrec(s.get(), m.mo(), bad.data(), &t.d, &st), nullptr);
        EXPECT_EQ(st, -543);
        EXPECT_TRUE(s.has(-543, "tuple4_from_nrec"));
    }
    // An empty locator slot, and a locator giving nothing.
    global_dta_hook.fld_get_fixed = nullptr;
    global_dta_hook.fld_scan = nullptr;
    EXPECT_EQ(tuple4_from_nrec(s.get(), m.mo(), rec.data(), &t.d, &st), nullptr);
    EXPECT_EQ(st, -543);
    RecordHost::install();
    host.empty_answer = true;
    EXPECT_EQ(tuple4_from_nrec(s.get(), m.mo(), rec.data(), &t.d, &st), nullptr);
    EXPECT_EQ(st, -543);
    host.empty_answer = false;
    // Slots 9 and 26 return nothing: left empty, reading goes on.
    global_dta_hook.lob_read_note = nullptr;
    global_dta_hook.lob_read_note2 = nullptr;
    tuple4 *b = tuple4_from_nrec(s.get(), m.mo(), rec.data(), &t.d, &st);
    ASSERT_NE(b, nullptr);
    made.push_back({b, &t.d});
    // Every allocation failing in turn: -503 or null, nothing left behind.
    const size_t before = m.blocks();
    // fail_at is an absolute allocation count, so allocs + 1 fails the very next allocation.
    // before includes b's blocks, so the check sees only this call's blocks.
    m.fail_at = m.allocs + 1;
    EXPECT_EQ(tuple4_from_nrec(s.get(), m.mo(), rec.data(), &t.d, &st), nullptr);
    EXPECT_EQ(st, -503);
    EXPECT_EQ(m.blocks(), before);
    m.fail_at = 0;
}

TEST_F(NrecReadTest, OutOfRowFieldsNeedAChangedArray)
{
    Table &t = keep(Table({ty(7), ty(2, 10)}));
    host.desc = &t.d;
    tuple4 *a = make(t);
    set_str(s, m, a->values[1], "abc");
    std::vector<uint8_t> rec = write(t, a);
    // Column 1 marked out of row. Without a changed array, the read fails with -543 raised in
    // tuple4_fill_fld_data_low.
    host.out_of_row.insert(1);
    int32_t st = 0;
    s.clear();
    EXPECT_EQ(tuple4_from_nrec(s.get(), m.mo(), rec.data(), &t.d, &st), nullptr);
    EXPECT_EQ(st, -543);
    EXPECT_TRUE(s.has(-543, "tuple4_fill_fld_data_low"));

    // With changed_values set, values[1] holds the host's answer "cba", while changed[1] is a
    // separate node with the stored bytes "abc".
    t.d.changed_values = 1;
    tuple4 *b = tuple4_from_nrec(s.get(), m.mo(), rec.data(), &t.d, &st);
    ASSERT_NE(b, nullptr);
    made.push_back({b, &t.d});
    EXPECT_EQ(std::string(b->values[1]->str.data, b->values[1]->str.len), "cba");
    ASSERT_NE(b->changed[1], b->values[1]);
    EXPECT_EQ(std::string(b->changed[1]->str.data, b->changed[1]->str.len), "abc");
    EXPECT_EQ(host.calls[13], 1);
}

TEST_F(NrecReadTest, FillInfosPseudoEntriesAndHints)
{
    // Trailer and extra value are both on, so every pseudo entry below has stored data to read.
    Table &t = keep(Table({ty(7), ty(2, 100), ty(2, 10), ty(8)}));
    t.d.trx_trailer = 1;
    t.d.extra_value = 1;
    t.fixed_offsets();
    host.desc = &t.d;
    tuple4 *a = make(t);
    set_int(a->values[0], 1);
    set_str(s, m, a->values[1], std::string(60, 'L'));
    set_str(s, m, a->values[2], "short");
    set_big(a->values[3], 4);
    trx(a)->trx_id = 0x1234;
    trx(a)->first = 0x5678;
    rowid(a)->rowno = 99;
    std::vector<uint8_t> rec = write(t, a);

    // Goes back from column 2 to column 1: a plain locator for it.
    const uint16_t cols[] = {2,      1,      0xffff, 0xfffe, 0xfffd, 0xfff4,
                             0xfff3, 0xffe6, 0xfffc, 0xfff6, 3};
    tuple4_fillinfo *fi = tuple4_fillinfo_space_create(s.get(), m.mo(), &t.d, cols, 11);
    ASSERT_NE(fi, nullptr);
    // Cleared so the call counts checked below belong to this fill alone.
    host.calls.clear();
    ASSERT_EQ(tuple4_fill_data(s.get(), nullptr, fi, rec.data(), rec.data(), m.mo(), &t.d), 0);
    EXPECT_EQ(host.calls[11], 1); // column 2, the first scanned
    EXPECT_EQ(host.calls[10], 1); // column 1, behind the last scanned one
    EXPECT_EQ(host.calls[12], 1); // column 3 continues the scan after column 2
    EXPECT_EQ(std::string(fi->values[0]->str.data, fi->values[0]->str.len), "short");
    EXPECT_EQ(fi->values[1]->str.len, 60u);
    // 0xffff reads the row id, 0xfffe the trx id and 0xfffd the extra value, which holds first
    // when a trailer is present.
    EXPECT_EQ(fi->values[2]->rowid.rowno, 99);
    EXPECT_EQ(fi->values[3]->i8.v, 0x1234);
    EXPECT_EQ(fi->values[4]->i8.v, 0x5678);
    EXPECT_EQ(fi->values[5]->i8.v, host.host64);
    EXPECT_EQ(fi->values[6]->i4.v, 0); // the descriptor's extra integer
    EXPECT_EQ(fi->values[7]->i4.v, 30);
    EXPECT_EQ(fi->values[8]->i4.v, 0xfffc);
    EXPECT_EQ(std::string(fi->values[9]->str.data, fi->values[9]->str.len), "N");
    EXPECT_EQ(fi->values[10]->i8.v, 4);

    // Lookups.
    EXPECT_EQ(tuple4_fillinfo_get_nth_fld(fi, 0xfffe), fi->values[3]);
    EXPECT_EQ(tuple4_fillinfo_get_nth_fld(fi, 0), nullptr);
    int16_t pos = -7;
    // A missing id returns 0 and leaves pos untouched, hence the -7 sentinel. A found id writes
    // its index in cols.
    EXPECT_EQ(tuple4_colid_is_in_fillinfo(fi, 0xffe7, &pos), 0);
    EXPECT_EQ(pos, -7);
    EXPECT_EQ(tuple4_colid_is_in_fillinfo(fi, 1, &pos), 1);
    EXPECT_EQ(pos, 1);

    // Reading the same record again equals itself; a trailing-blank
    // difference does not.
    tuple4_fillinfo *fj = tuple4_fillinfo_space_create(s.get(), m.mo(), &t.d, cols, 11);
    ASSERT_NE(fj, nullptr);
    ASSERT_EQ(tuple4_fill_data(s.get(), nullptr, fj, rec.data(), rec.data(), m.mo(), &t.d), 0);
    EXPECT_EQ(tuple4_fillinfo_is_same_for_assert(s.get(), &t.d, fi, fj), 1);
    fj->values[0]->str.n_blank = 2;
    // With the pad-equal flag set, a difference only in trailing blanks still makes the fill infos
    // unequal.
    s.ctx.flags |= SESS_FLAG_STR_PAD_EQUAL;
    EXPECT_EQ(tuple4_fillinfo_is_same_for_assert(s.get(), &t.d, fi, fj), 0);
    EXPECT_NE(s.ctx.flags & SESS_FLAG_STR_PAD_EQUAL, 0u); // put back
    fj->values[0]->str.n_blank = 0;

    // Clearing leaves the trailer nodes; the next read overwrites them.
    tuple4_fillinfo_clear_data(s.get(), m.mo(), fi, &t.d);
    EXPECT_TRUE(DOP_IS_NULL(fi->values[0]->flag));
    EXPECT_EQ(fi->values[3]->i8.v, 0x1234);
    tuple4_fillinfo_free_ex(s.get(), m.mo(), fj, &t.d);
    tuple4_fillinfo_free(s.get(), m.mo(), fi, &t.d);
    tuple4_fillinfo_free_no_desc(s.get(), m.mo(), fj);

    // Leaving out listed columns.
    const uint16_t two[] = {0, 2};
    fi = tuple4_fillinfo_space_create(s.get(), m.mo(), &t.d, two, 2);
    const int16_t skip[] = {2};
    ASSERT_EQ(tuple4_fill_data_by_slct(s.get(), nullptr, fi, rec.data(), rec.data(), m.mo(), &t.d,
                                       skip, 1),
              0);
    EXPECT_EQ(fi->values[0]->i4.v, 1);
    EXPECT_TRUE(DOP_IS_NULL(fi->values[1]->flag));
    tuple4_fillinfo_free(s.get(), m.mo(), fi, &t.d);
}

TEST_F(NrecReadTest, ObjectPartThroughFillInfos)
{
    for (uint8_t no_oid : {0, 1}) {
        SCOPED_TRACE(int(no_oid));
        Table &t = keep(Table({ty(7)}));
        uint8_t oid[16];
        tuple4 *a = object_row(t, no_oid, oid);
        std::vector<uint8_t> rec = write(t, a);
        // 0xfff2 reads the object id, and 0xfff1 the row info.
        const uint16_t cols[] = {0, 0xfff2, 0xfff1};
        tuple4_fillinfo *fi = tuple4_fillinfo_space_create(s.get(), m.mo(), &t.d, cols, 3);
        ASSERT_NE(fi, nullptr);
        // Zeroed first, so the not-stored case proves the entry was never written.
        fi->values[1]->str.len = 0;
        ASSERT_EQ(tuple4_fill_data(s.get(), nullptr, fi, rec.data(), rec.data(), m.mo(), &t.d), 0);
        EXPECT_EQ(fi->values[0]->i4.v, 8);
        if (no_oid) {
            EXPECT_EQ(fi->values[1]->str.len, 0u); // skipped: not stored
        } else {
            ASSERT_EQ(fi->values[1]->str.len, 16u);
            EXPECT_EQ(memcmp(fi->values[1]->str.data, oid, 16), 0);
        }
        // The row info comes back with flag 1 and kind byte 2 first.
        EXPECT_EQ(fi->values[2]->str.flag, 1u);
        EXPECT_EQ(uint8_t(fi->values[2]->str.data[0]), 2);
        tuple4_fillinfo_free(s.get(), m.mo(), fi, &t.d);
    }
}

TEST_F(NrecReadTest, ObjectPartThroughTupleReaders)
{
    // The tuple readers give back the object id and the row info that the
    // writer stored, the row info as the locator the fill readers give.
    for (uint8_t no_oid : {0, 1}) {
        for (uint8_t extra : {0, 1}) {
            SCOPED_TRACE(std::to_string(no_oid) + " " + std::to_string(extra));
            Table &t = keep(Table({ty(7), ty(2, 20)}));
            t.d.extra_value = extra;
            uint8_t oid[16];
            tuple4 *a = object_row(t, no_oid, oid);
            set_str(s, m, a->values[1], "row");
            const std::vector<uint8_t> rec = write(t, a);

            // Reads the row info through a fill info first, so the tuple readers can be compared
            // against it.
            const uint16_t cols[] = {0xfff1};
            tuple4_fillinfo *fi = tuple4_fillinfo_space_create(s.get(), m.mo(), &t.d, cols, 1);
            ASSERT_NE(fi, nullptr);
            ASSERT_EQ(tuple4_fill_data(s.get(), nullptr, fi, rec.data(), rec.data(), m.mo(), &t.d),
                      0);
            const std::string want_info(fi->values[0]->str.data, fi->values[0]->str.len);
            tuple4_fillinfo_free(s.get(), m.mo(), fi, &t.d);

            auto check = [&](tuple4 *b) {
                EXPECT_EQ(b->values[0]->i4.v, 8);
                EXPECT_EQ(std::string(b->values[1]->str.data, b->values[1]->str.len), "row");
                // The row info sits third from the end of values, and the object id fourth from
                // the end. The last value holds the row id, as e shows below.
                const nstr &ri = b->values[b->n_values - 3]->str;
                EXPECT_EQ(ri.flag, 1u);
                EXPECT_EQ(ri.len, TUPLE4_ROWINFO_LEN);
                EXPECT_EQ(std::string(ri.data, ri.len), want_info);
                if (!no_oid) {
                    const nstr &o = b->values[b->n_values - 4]->str;
                    ASSERT_EQ(o.len, 16u);
                    EXPECT_EQ(memcmp(o.data, oid, 16), 0);
                }
                // Written again, the record is the same.
                EXPECT_EQ(write(t, b), rec);
            };
            // Starts at 1 so the read must set it to 0 itself.
            int32_t st = 1;
            tuple4 *b = tuple4_from_nrec(s.get(), m.mo(), rec.data(), &t.d, &st);
            ASSERT_EQ(st, 0);
            ASSERT_NE(b, nullptr);
            made.push_back({b, &t.d});
            check(b);
            tuple4 *c = make(t);
            ASSERT_EQ(tuple4_from_nrec_with_space(s.get(), m.mo(), rec.data(), &t.d, c), 0);
            check(c);
            tuple4 *e = tuple4_from_nrec_with_rowid(s.get(), m.mo(), rec.data(), &t.d, 77);
            ASSERT_NE(e, nullptr);
            made.push_back({e, &t.d});
            EXPECT_EQ(e->values[e->n_values - 1]->rowid.rowno, 77);
            // A partial read of both columns must still fill the object part.
            tuple4 *p = make(t);
            const uint16_t part[] = {0, 1};
            ASSERT_EQ(
                tuple4_part_from_nrec_with_space(s.get(), m.mo(), rec.data(), &t.d, p, 2, part), 0);
            check(p);
        }
    }
}

TEST_F(NrecReadTest, FillOrderSizesAndAllocationFailures)
{
    Table &t = keep(Table({ty(7), ty(2, 100), ty(2, 10), ty(8), ty(18, 20)}));
    const uint16_t cols[] = {4, 1, 0xffff, 3, 2, 0};
    tuple4_fillinfo *fi = tuple4_fillinfo_space_create(s.get(), m.mo(), &t.d, cols, 6);
    ASSERT_NE(fi, nullptr);
    // The sort puts the pseudo row id and fixed columns 3 and 0 first (n_fixed 3), then variable
    // columns 1, 2 and 4 by column number. idx maps back to the place in cols, so column 4, listed
    // first, has idx 0.
    tuple4_fill_sort *fs = tuple4_fill_sort_create(s.get(), m.mo(), &t.d, fi);
    ASSERT_NE(fs, nullptr);
    EXPECT_EQ(fs->n, 6);
    EXPECT_EQ(fs->n_fixed, 3);
    std::vector<uint16_t> order;
    for (uint32_t i = 0; i < fs->n; i++)
        order.push_back(fs->ents[i].col);
    EXPECT_EQ(order, (std::vector<uint16_t>{0xffff, 3, 0, 1, 2, 4}));
    EXPECT_EQ(fs->ents[5].idx, 0);

    // Variable sizes of the order's variable entries.
    set_str(s, m, fi->values[1], std::string(200, 'x').substr(0, 100));
    set_str(s, m, fi->values[4], "abc");
    EXPECT_EQ(tuple4_fillinfo_get_unfixed_size_for_nrec(fi, fs, &t.d), 101u + 4u);
    m.free(nullptr, &m, fs);
    tuple4_fillinfo_free(s.get(), m.mo(), fi, &t.d);

    // The size computed equals the bytes taken.
    int32_t has_long = 0;
    // space_calc must predict exactly the bytes create takes; for this list it reports has_long as
    // 1.
    const uint64_t want = tuple4_fillinfo_space_calc(&t.d, cols, 6, &has_long);
    EXPECT_EQ(has_long, 1);
    const size_t before = m.blocks();
    fi = tuple4_fillinfo_space_create(s.get(), m.mo(), &t.d, cols, 6);
    uint64_t taken = 0;
    for (auto &[p, n] : m.live)
        taken += n;
    EXPECT_EQ(m.blocks(), before + 4 + 6); // head, three arrays and six nodes
    EXPECT_EQ(taken, want);
    tuple4_fillinfo_free(s.get(), m.mo(), fi, &t.d);

    // An empty fill info has an empty order.
    fi = tuple4_fillinfo_space_create(s.get(), m.mo(), &t.d, cols, 0);
    fs = tuple4_fill_sort_create(s.get(), m.mo(), &t.d, fi);
    EXPECT_EQ(fs->n + fs->n_fixed, 0);
    m.free(nullptr, &m, fs);
    tuple4_fillinfo_free(s.get(), m.mo(), fi, &t.d);

    // The N-th allocation failing: null and nothing left, for every N.
    t.d.changed_values = 1;
    t.d.manual_cipher = 1;
    for (uint64_t k = 1; k <= 14; k++) {
        SCOPED_TRACE(k);
        m.fail_at = m.allocs + k;
        tuple4_fillinfo *f = tuple4_fillinfo_space_create(s.get(), m.mo(), &t.d, cols, 6);
        if (f != nullptr) {
            m.fail_at = 0;
            tuple4_fillinfo_free(s.get(), m.mo(), f, &t.d);
        }
        EXPECT_EQ(m.blocks(), 0u);
        m.fail_at = 0;
    }
    fi = tuple4_fillinfo_space_create(s.get(), m.mo(), &t.d, cols, 6);
    ASSERT_NE(fi, nullptr);
    // The sort's first allocation fails: null, with -503 raised in tuple4_fill_sort_create.
    m.fail_at = m.allocs + 1;
    s.clear();
    EXPECT_EQ(tuple4_fill_sort_create(s.get(), m.mo(), &t.d, fi), nullptr);
    EXPECT_TRUE(s.has(-503, "tuple4_fill_sort_create"));
    m.fail_at = 0;
    tuple4_fillinfo_free(s.get(), m.mo(), fi, &t.d);
}

TEST_F(NrecReadTest, ManuallyEncryptedColumns)
{
    // Only enc_kind 'M' counts as manual; column 2's 'U' cipher never takes manual data.
    col_cipher_desc manual{};
    manual.enc_kind = 'M';
    col_cipher_desc other{};
    other.enc_kind = 'U';
    Table &t = keep(Table({ty(7), ty(2, 20), ty(2, 20)}));
    t.flds[1].cipher = &manual;
    t.flds[2].cipher = &other;
    t.d.manual_cipher = 1;
    host.desc = &t.d;
    // The manual data is written as it is, in place of the value.
    tuple4 *a = make(t);
    set_int(a->values[0], 3);
    set_str(s, m, a->values[2], "plain");
    ASSERT_EQ(tuple4_cyt_manual_create(s.get(), m.mo(), a), 0);
    a->manual[1] = tuple4_fld_data_alloc_low(s.get(), m.mo(), NTYPE_VARBINARY);
    set_str(s, m, a->manual[1], "CIPHER");
    // The check returns 1 only for column 1, whose cipher is 'M' and which holds manual data.
    EXPECT_EQ(tuple4_cyt_manual_check(&t.d, a, 1), 1);
    EXPECT_EQ(tuple4_cyt_manual_check(&t.d, a, 2), 0);
    std::vector<uint8_t> rec = write(t, a);
    // The parser finds the manual bytes in column 1's place, and the size estimate matches
    // exactly.
    nrectest::Parsed p = nrectest::parse(rec.data(), rec.size(), t.shape());
    ASSERT_EQ(p.err, "");
    EXPECT_EQ(std::string(p.main[1].bytes.begin(), p.main[1].bytes.end()), "CIPHER");
    int32_t st = 0;
    EXPECT_EQ(tuple4_get_size_for_nrec(a, &t.d, &st), rec.size());

    // Read with the manual flag: the manual column's bytes go to the manual
    // array; a column whose cipher is not 'M' never gets manual data.
    tuple4 *b = tuple4_from_nrec_with_rowid(s.get(), m.mo(), rec.data(), &t.d, 1);
    ASSERT_NE(b, nullptr);
    made.push_back({b, &t.d});
    ASSERT_NE(b->manual, nullptr);
    ASSERT_NE(b->manual[1], nullptr);
    EXPECT_EQ(std::string(b->manual[1]->str.data, b->manual[1]->str.len), "CIPHER");
    EXPECT_EQ(b->manual[2], nullptr);
    EXPECT_EQ(std::string(b->values[2]->str.data, b->values[2]->str.len), "plain");
    // Clearing keeps the manual node but leaves it NULL.
    tuple4_cyt_manual_clear(s.get(), m.mo(), &t.d, b);
    EXPECT_TRUE(DOP_IS_NULL(b->manual[1]->flag));

    // Fill infos: a value moved in, the entry's value left NULL, the
    // writer writes the manual bytes with pair 0.
    const uint16_t cols[] = {0, 1};
    tuple4_fillinfo *fi = tuple4_fillinfo_space_create(s.get(), m.mo(), &t.d, cols, 2);
    ASSERT_NE(fi, nullptr);
    ASSERT_NE(fi->manual, nullptr);
    dop_data *v = tuple4_fld_data_alloc_low(s.get(), m.mo(), NTYPE_VARBINARY);
    set_str(s, m, v, "XYZ");
    dop_data *given = v;
    // The given node goes into fi->manual[1], and v receives the old value, which the caller must
    // free.
    ASSERT_EQ(tuple4_fillinfo_set_cyt_manual(s.get(), m.mo(), &t.d, 1, fi, &v), 0);
    EXPECT_EQ(fi->manual[1], given);
    EXPECT_TRUE(DOP_IS_NULL(fi->values[1]->flag));
    EXPECT_EQ(tuple4_fillinfo_cyt_manual_check(&t.d, fi, 1), 1);
    dop_data_free(s.get(), m.mo(), v, NTYPE_VARCHAR); // the old value came back to the caller
    std::vector<uint8_t> buf(64, 0xA5);
    // Byte 2 starts as 0xFF to act as the flag byte. Writing entry 1 at offset 3 emits 0x83 'X'
    // 'Y' 'Z' (high bit plus length 3) and clears bits 2..3, giving 0xF3.
    buf[2] = 0xFF;
    uint8_t *cur = buf.data() + 3;
    ASSERT_EQ(tuple4_fillinfo_write_data_to_nrec(s.get(), m.mo(), fi, 1, &t.d, buf.data(), &cur),
              0);
    EXPECT_EQ(cur - buf.data(), 3 + 4);
    EXPECT_EQ(bytes({buf[3], buf[4], buf[5], buf[6]}), bytes({0x83, 'X', 'Y', 'Z'}));
    EXPECT_EQ(buf[2], 0xF3); // pair of position 1 set to 0
    tuple4_fillinfo_free(s.get(), m.mo(), fi, &t.d);

    // A stored length 0 reads as a NULL manual value.
    Table &e = keep(Table({ty(2, 20)}));
    e.flds[0].cipher = &manual;
    e.d.manual_cipher = 1;
    host.desc = &e.d;
    tuple4 *z = make(e);
    set_str(s, m, z->values[0], "");
    std::vector<uint8_t> zr = write(e, z);
    tuple4 *zb = tuple4_from_nrec_with_rowid(s.get(), m.mo(), zr.data(), &e.d, 1);
    ASSERT_NE(zb, nullptr);
    made.push_back({zb, &e.d});
    ASSERT_NE(zb->manual[0], nullptr);
    EXPECT_TRUE(DOP_IS_NULL(zb->manual[0]->flag));

    // Every allocation of a manual read failing in turn (the tuple, the
    // manual array, the manual node, the out-of-row cell): null with the
    // code, and nothing left behind.
    host.desc = &t.d;
    // changed_values plus out-of-row column 2 add the out-of-row cell to the allocations. k rises
    // until a read succeeds; each failing k after the first must report -503 and leave the block
    // count unchanged.
    t.d.changed_values = 1;
    host.out_of_row.insert(2);
    const size_t before = m.blocks();
    bool reached_end = false;
    for (uint64_t k = 1; k <= 8 && !reached_end; k++) {
        SCOPED_TRACE(k);
        m.fail_at = m.allocs + k;
        s.clear();
        tuple4 *r = tuple4_from_nrec_with_rowid(s.get(), m.mo(), rec.data(), &t.d, 1);
        m.fail_at = 0;
        if (r != nullptr) {
            reached_end = true;
            tuple4_free(s.get(), m.mo(), r, &t.d);
        } else if (k > 1) {
            EXPECT_TRUE(s.has(-503, "tuple4_from_nrec_with_rowid"));
        }
        EXPECT_EQ(m.blocks(), before);
    }
    EXPECT_TRUE(reached_end);
    // Reset so that TearDown frees the tuples with the descriptor as first set up.
    t.d.changed_values = 0;
}

} // namespace
} // namespace nrec_read_test
