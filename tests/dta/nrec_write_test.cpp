// Stored records written from tuples: the golden record, prefixes and
// trailers against the test parser, sizes, encrypted columns through the
// library's column cipher, and the refusals.
#include "cipher_support.h"
#include "tuple4_support.h"
#include "wv/cyt.h"

#include <list>

namespace nrec_write_test
{
namespace
{

using namespace tupletest;

// Tests the record writer. Each test stores a Table with keep and fills a tuple from make. It
// writes the tuple with write into a buffer of the table's max_rec_len (NREC_LEN_MAX when that is
// 0), pre-filled with 0xA5 and cut to the header's length. Results are compared with literal bytes
// or split by nrectest::parse against t.shape(), and tuple4_get_size_for_nrec is checked against
// the bytes written. Every tuple is kept in made with its descriptor in descs, so TearDown frees
// each one with the right descriptor and then expects no live blocks.
class NrecWriteTest : public dtatest::BatchTest
{
  protected:
    void TearDown() override
    {
        for (tuple4 *t : made)
            tuple4_free(s.get(), m.mo(), t, descs[t]);
        EXPECT_EQ(m.blocks(), 0u);
        dtatest::BatchTest::TearDown();
    }
    // Tables live as long as the test: the tuples are freed with them.
    Table &keep(Table &&t)
    {
        tables.push_back(std::move(t));
        tables.back().fix();
        return tables.back();
    }
    tuple4 *make(Table &t)
    {
        // fix runs again here, after any flag changes the test made since keep.
        t.fix();
        tuple4 *tu = tuple4_space_create(s.get(), m.mo(), &t.d);
        EXPECT_NE(tu, nullptr);
        made.push_back(tu);
        descs[tu] = &t.d;
        return tu;
    }
    // Writes into a buffer of the record limit filled with stale bytes.
    std::vector<uint8_t> write(Table &t, tuple4 *tu, int32_t *st)
    {
        std::vector<uint8_t> buf(t.d.max_rec_len != 0 ? t.d.max_rec_len : NREC_LEN_MAX, 0xA5);
        uint8_t *r = tuple4_convert_to_nrec(s.get(), m.mo(), tu, &t.d, buf.data(), st);
        // A refused write yields an empty vector, so tests check empty() and the code in st.
        if (r == nullptr)
            return {};
        buf.resize(nrec_get_len(buf.data()));
        return buf;
    }
    Session s;
    Tracker m;
    std::list<Table> tables;
    std::vector<tuple4 *> made;
    std::map<tuple4 *, tuple4_desc *> descs;
};

TEST_F(NrecWriteTest, GoldenRecord)
{
    Table &t = keep(Table({ty(7), ty(2, 10), ty(0, 2)}));
    tuple4 *tu = make(t);
    set_int(tu->values[0], 5);
    set_str(s, m, tu->values[1], "ab");
    rowid(tu)->rowno = 0x0000060504030201;
    trx(tu)->first = 0x0000AABBCCDDEEFF;
    int32_t st = -1;
    std::vector<uint8_t> rec = write(t, tu, &st);
    EXPECT_EQ(st, 0);
    // 0x00 0x18 gives length 24. 0x30 holds flag pairs 0, 0, 3, column 2 being NULL. INT 5 is
    // little-endian, 0x82 prefixes "ab", and 0 0 reserves the NULL column's width. Then come the
    // 6-byte row id 01..06 and the 6-byte first FF..AA, both little-endian.
    EXPECT_EQ(rec, bytes({0x00, 0x18, 0x30, 5, 0, 0, 0,    0x82, 'a',  'b',  0,    0,
                          1,    2,    3,    4, 5, 6, 0xFF, 0xEE, 0xDD, 0xCC, 0xBB, 0xAA}));
    EXPECT_EQ(tuple4_get_size_for_nrec(tu, &t.d, &st), 24u);
    EXPECT_EQ(st, 0);
    // 2 length bytes plus one flag byte per four columns: 0 gives 2, 4 gives 3, 5 gives 4.
    EXPECT_EQ(tuple4_get_header_size_for_nrec(0), 2u);
    EXPECT_EQ(tuple4_get_header_size_for_nrec(4), 3u);
    EXPECT_EQ(tuple4_get_header_size_for_nrec(5), 4u);
}

TEST_F(NrecWriteTest, LengthPrefixes)
{
    struct Case {
        bool appended;
        int len; // -1: NULL
        std::vector<uint8_t> head;
    } cases[] = {{false, 127, bytes({0xFF})},     {false, 128, bytes({0x00, 0x80})},
                 {false, 0, bytes({0x80})},       {true, 31, bytes({0x9F})},
                 {true, 32, bytes({0x00, 0x20})}, {true, 8191, bytes({0x1F, 0xFF})},
                 {true, -1, bytes({0xE0})}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.appended << " " << c.len);
        // One stored INT, then the column under test, then an appended INT
        // holding a value so that a NULL before it is written.
        Table &t = keep(Table({ty(7), ty(2, 9000), ty(7)}, c.appended ? 1 : 2));
        tuple4 *tu = make(t);
        set_int(tu->values[0], 1);
        if (c.len >= 0)
            set_str(s, m, tu->values[1], std::string(size_t(c.len), 'x'));
        set_int(tu->values[2], 2);
        int32_t st = 0;
        std::vector<uint8_t> rec = write(t, tu, &st);
        ASSERT_EQ(st, 0);
        // Two length bytes, one flag byte and the 4-byte INT of column 0.
        const uint32_t at = 2 + 1 + 4;
        ASSERT_GE(rec.size(), at + c.head.size());
        EXPECT_EQ(std::vector<uint8_t>(rec.begin() + at, rec.begin() + at + c.head.size()), c.head);
        nrectest::Parsed p = nrectest::parse(rec.data(), rec.size(), t.shape());
        ASSERT_EQ(p.err, "");
        const nrectest::Field &f = c.appended ? p.app.at(0) : p.main.at(1);
        EXPECT_EQ(f.state, c.len < 0 ? 3u : 0u);
        EXPECT_EQ(f.bytes.size(), size_t(c.len < 0 ? 0 : c.len));
        EXPECT_GE(tuple4_get_size_for_nrec(tu, &t.d, &st), rec.size());
    }
}

TEST_F(NrecWriteTest, TrailerVariants)
{
    struct Case {
        uint8_t trx, rowid_not_stored, extra, empty_rb;
        uint32_t trailer;
    } cases[] = {{0, 0, 0, 0, 12}, {0, 0, 0, 1, 19}, {1, 0, 0, 0, 19},
                 {1, 1, 0, 0, 13}, {1, 0, 1, 0, 25}, {1, 1, 1, 0, 19}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << int(c.trx) << int(c.rowid_not_stored) << int(c.extra) << int(c.empty_rb));
        Table &t = keep(Table({ty(2, 10)}));
        t.d.trx_trailer = c.trx;
        t.d.rowid_not_stored = c.rowid_not_stored;
        t.d.extra_value = c.extra;
        t.d.empty_rollback = c.empty_rb;
        tuple4 *tu = make(t);
        tuple4_trx_cell *cell = trx(tu);
        cell->first = 0x111111111111;
        cell->trx_id = 0x222222222222;
        cell->rb_byte = 0x33;
        cell->rb_word = 0xC4444444; // bit 31 set: never stored
        cell->rb_slot = 0x5555;
        rowid(tu)->rowno = 0x666666666666;
        int32_t st = 0;
        std::vector<uint8_t> rec = write(t, tu, &st);
        ASSERT_EQ(st, 0);
        // 3 header bytes: the length word and one flag byte.
        EXPECT_EQ(rec.size(), 3u + c.trailer);
        EXPECT_EQ(rec[2], 0x03); // the NULL VARCHAR
        nrectest::Parsed p = nrectest::parse(rec.data(), rec.size(), t.shape());
        ASSERT_EQ(p.err, "");
        if (c.trx) {
            EXPECT_EQ(p.trx_id, 0x222222222222u);
            EXPECT_EQ(p.rb_byte, 0x33);
            // Bit 31 dropped: 0xC4444444 & 0x7FFFFFFF = 0x44444444.
            EXPECT_EQ(p.rb_word, 0x44444444u);
            EXPECT_EQ(p.rb_slot, 0x5555);
            EXPECT_EQ(p.rowid, c.rowid_not_stored ? 0u : 0x666666666666u);
            EXPECT_EQ(p.extra, c.extra ? 0x111111111111u : 0u);
        } else {
            EXPECT_EQ(p.trx_id, 0x111111111111u);
            EXPECT_EQ(p.rowid, 0x666666666666u);
            if (c.empty_rb) {
                EXPECT_EQ(p.rollback, bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF}));
            }
        }
        EXPECT_EQ(tuple4_get_size_for_nrec(tu, &t.d, &st), rec.size());
    }
}

TEST_F(NrecWriteTest, FlagPairsAndNullFixedFields)
{
    Table &t = keep(Table({ty(7), ty(8), ty(2, 10), ty(0, 3), ty(7)}));
    t.d.changed_values = 1;
    t.flds[0].change_track = 1;
    t.flds[1].change_track = 0; // changed, but not tracked: pair 0
    tuple4 *tu = make(t);
    dop_data *c0 = tuple4_fld_data_alloc_low(s.get(), m.mo(), 7);
    dop_data *c1 = tuple4_fld_data_alloc_low(s.get(), m.mo(), 8);
    set_int(c0, 9);
    set_big(c1, 10);
    // c0 and c1 become the changed values of columns 0 and 1. Only column 0 tracks changes, so
    // only its pair becomes 1.
    tuple4_set_nth_fld(tu, &t.d, 0, tu->values[0], c0);
    tuple4_set_nth_fld(tu, &t.d, 1, tu->values[1], c1);
    set_int(tu->values[4], 4);
    int32_t st = 0;
    std::vector<uint8_t> rec = write(t, tu, &st);
    ASSERT_EQ(st, 0);
    nrectest::Parsed p = nrectest::parse(rec.data(), rec.size(), t.shape());
    ASSERT_EQ(p.err, "");
    EXPECT_EQ(p.main[0].state, 1u);
    EXPECT_EQ(p.main[0].bytes, bytes({9, 0, 0, 0})); // the changed value is written
    EXPECT_EQ(p.main[1].state, 0u);
    EXPECT_EQ(p.main[2].state, 3u);
    EXPECT_EQ(p.main[3].state, 3u);
    EXPECT_EQ(p.main[3].bytes, bytes({0, 0, 0})); // reserved and zeroed
    EXPECT_EQ(p.main[4].bytes, bytes({4, 0, 0, 0}));
    EXPECT_EQ(rec[2], 0xF1); // pairs 1, 0, 3, 3

    // A column of a tuple without changed array is never flagged 1.
    Table &plain = keep(Table({ty(7)}));
    plain.flds[0].change_track = 1;
    tuple4 *pu = make(plain);
    set_int(pu->values[0], 1);
    rec = write(plain, pu, &st);
    EXPECT_EQ(rec[2], 0x00);
}

TEST_F(NrecWriteTest, AppendedColumnsAndTheirDefaults)
{
    static const uint8_t seven[4] = {7, 0, 0, 0};
    struct Case {
        const char *name;
        uint8_t trx;
        int v1, v2;     // appended values; -1 NULL
        int16_t d1, d2; // default lengths: -2 NULL, 4 the INT 7
        size_t n_app;   // appended positions written
    } cases[] = {{"trailing NULLs with NULL defaults", 0, -1, -1, -2, -2, 0},
                 {"NULL default after a value", 0, 3, -1, -2, -2, 1},
                 {"NULL before a non-NULL default", 0, -1, -1, -2, 4, 2},
                 {"value equal to default, no trailer", 0, 3, 7, -2, 4, 2},
                 {"value equal to default, trailer", 1, 3, 7, -2, 4, 1},
                 {"all equal to defaults, trailer", 1, 7, -1, 4, -2, 0},
                 {"different from default, trailer", 1, 3, 8, -2, 4, 2}};
    // NULLs with NULL defaults are dropped from the end. With a trailer, values equal to their
    // default are dropped too; without one they are written. A NULL before a non-NULL default must
    // still be written.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Only column 0 is stored; columns 1 and 2 are appended.
        Table &t = keep(Table({ty(7), ty(7), ty(7)}, 1));
        t.d.trx_trailer = c.trx;
        t.flds[1].dflt_len = c.d1;
        t.flds[1].dflt = seven;
        t.flds[2].dflt_len = c.d2;
        t.flds[2].dflt = seven;
        tuple4 *tu = make(t);
        set_int(tu->values[0], 1);
        if (c.v1 >= 0)
            set_int(tu->values[1], c.v1);
        if (c.v2 >= 0)
            set_int(tu->values[2], c.v2);
        int32_t st = 0;
        std::vector<uint8_t> rec = write(t, tu, &st);
        ASSERT_EQ(st, 0);
        nrectest::Parsed p = nrectest::parse(rec.data(), rec.size(), t.shape());
        ASSERT_EQ(p.err, "");
        EXPECT_EQ(p.app.size(), c.n_app);
        if (c.n_app > 0 && c.v1 >= 0) {
            // Offset 7 follows the 2 length bytes, the flag byte and column 0's INT. 0x84 is a
            // 4-byte prefix.
            EXPECT_EQ(rec[7], 0x84); // fixed types carry a prefix in the appended area
            EXPECT_EQ(p.app[0].bytes[0], c.v1);
        }
        EXPECT_GE(tuple4_get_size_for_nrec(tu, &t.d, &st), rec.size());
    }
}

TEST_F(NrecWriteTest, Refusals)
{
    // Fields that end exactly at the maximum: the trailer would follow.
    Table &t = keep(Table({ty(7)}));
    // 7 bytes of header and INT, then the 12-byte trailer, make 19. A limit of 19 passes; 18, like
    // 7, fails with -2665.
    t.d.max_rec_len = 7;
    tuple4 *tu = make(t);
    set_int(tu->values[0], 1);
    int32_t st = 0;
    s.clear();
    EXPECT_TRUE(write(t, tu, &st).empty());
    EXPECT_EQ(st, -2665);
    EXPECT_TRUE(s.has(-2665, "tuple4_convert_to_nrec"));
    t.d.max_rec_len = 7 + 12;
    EXPECT_EQ(write(t, tu, &st).size(), 19u);
    t.d.max_rec_len = 7 + 11;
    EXPECT_TRUE(write(t, tu, &st).empty());
    EXPECT_EQ(st, -2665);

    // An appended value past 8191 bytes, and a record past 32767 bytes
    // without a maximum: nothing is written past the buffer of that limit.
    struct Big {
        uint32_t stored, len;
    } bigs[] = {{0, 8192}, {1, 32766}, {1, 32767}};
    for (const Big &b : bigs) {
        SCOPED_TRACE(b.len);
        Table &v = keep(Table({ty(2, 40000)}, b.stored));
        tuple4 *vu = make(v);
        set_str(s, m, vu->values[0], std::string(b.len, 'z'));
        EXPECT_TRUE(write(v, vu, &st).empty());
        EXPECT_EQ(st, -2665);
    }
    Table &ok = keep(Table({ty(2, 40000)}));
    tuple4 *ou = make(ok);
    // 32767 minus 3 header bytes, 2 prefix bytes and 12 trailer bytes fills the record to exactly
    // 32767.
    set_str(s, m, ou->values[0], std::string(32767 - 3 - 2 - 12, 'z'));
    EXPECT_EQ(write(ok, ou, &st).size(), 32767u);

    // A value longer than its column: the converter's code.
    Table &shorter = keep(Table({ty(2, 3)}));
    tuple4 *su = make(shorter);
    set_str(s, m, su->values[0], "abcd");
    EXPECT_TRUE(write(shorter, su, &st).empty());
    EXPECT_EQ(st, -6108);

    // A position map naming no column.
    Table &bad = keep(Table({ty(7)}));
    // The position map names column 5 in a one-column table, so the write is refused with -543.
    bad.pos[0] = 5;
    tuple4 *bu = make(bad);
    EXPECT_TRUE(write(bad, bu, &st).empty());
    EXPECT_EQ(st, -543);
}

TEST_F(NrecWriteTest, EncryptedColumns)
{
    // The library's column cipher, OpenSSL the oracle of what is stored.
    dtatest::RealCipher rc(s.get());
    Table &t = keep(Table({ty(7), ty(2, 10), ty(0, 2)}));
    for (auto &f : t.flds) {
        f.encrypted = 1;
        f.cipher = &rc.d;
    }
    tuple4 *tu = make(t);
    set_int(tu->values[0], 5);
    set_str(s, m, tu->values[1], "ab");
    int32_t st = 0;
    std::vector<uint8_t> rec = write(t, tu, &st);
    ASSERT_EQ(st, 0);
    // Up to 15 plain bytes take one block, then the 32-byte digest.
    EXPECT_EQ(tuple4_get_fld_cipher_hash_size(&rc.d, &t.flds[0].type, 4, tu->values[0]), 48u);
    nrectest::Shape sh = t.shape();
    // -1 marks the variable column in the parser shape.
    sh.widths = {48, -1, 48}; // encrypted widths
    nrectest::Parsed p = nrectest::parse(rec.data(), rec.size(), sh);
    ASSERT_EQ(p.err, "");
    EXPECT_EQ(p.main[0].bytes, rc.stored({5, 0, 0, 0}));
    EXPECT_EQ(p.main[1].bytes, rc.stored({'a', 'b'}));
    EXPECT_EQ(p.main[2].state, 3); // NULL: its encrypted width reserved
    EXPECT_EQ(p.main[2].bytes.size(), 48u);
    EXPECT_EQ(tuple4_get_size_for_nrec(tu, &t.d, &st), rec.size());
    EXPECT_EQ(st, 0);

    // A cipher that gives no size (a digest's id) or no stored form (a
    // manual key the host does not give): -6148, nothing in the clear.
    col_cipher_desc no_size = rc.without_size();
    col_cipher_desc manual = rc.manual_without_key();
    for (col_cipher_desc *c : {&no_size, &manual}) {
        for (auto &f : t.flds)
            f.cipher = c;
        s.clear();
        EXPECT_TRUE(write(t, tu, &st).empty());
        EXPECT_EQ(st, -6148);
    }
    // The fields still point at the manual cipher here, and the size is computed without error.
    // The no-size cipher fails with -6148.
    tuple4_get_size_for_nrec(tu, &t.d, &st);
    EXPECT_EQ(st, 0) << "a manual key changes no size";
    for (auto &f : t.flds)
        f.cipher = &no_size;
    tuple4_get_size_for_nrec(tu, &t.d, &st);
    EXPECT_EQ(st, -6148);
}

TEST_F(NrecWriteTest, BfileIdsAreCut)
{
    Table &t = keep(Table({ty(2, 512, 6)}));
    tuple4 *tu = make(t);
    set_str(s, m, tu->values[0], "DIR:abc.txt:42");
    int32_t st = 0;
    std::vector<uint8_t> rec = write(t, tu, &st);
    ASSERT_EQ(st, 0);
    nrectest::Parsed p = nrectest::parse(rec.data(), rec.size(), t.shape());
    ASSERT_EQ(p.err, "");
    // The last ':' part, "42", is not stored.
    EXPECT_EQ(std::string(p.main[0].bytes.begin(), p.main[0].bytes.end()), "DIR:abc.txt");
}

TEST_F(NrecWriteTest, InnerRecord)
{
    Table &t = keep(Table({ty(7), ty(2, 10), ty(7)}));
    t.d.n_key_flds = 2;
    t.d.per_rec_extra_int = 1;
    tuple4 *tu = make(t);
    set_int(tu->values[0], 5);
    set_str(s, m, tu->values[1], "ab");
    set_int(tu->values[2], 0x01020304); // the third-last position
    trx(tu)->first = 0x0A;
    rowid(tu)->rowno = 0x0B;
    std::vector<uint8_t> buf(NREC_LEN_MAX, 0xA5);
    int32_t st = 0;
    ASSERT_NE(tuple4_convert_to_inner_nrec(s.get(), m.mo(), tu, &t.d, buf.data(), &st), nullptr);
    buf.resize(nrec_get_len(buf.data()));
    // Length 26, flag byte 0, INT 5, then 0x82 'a' 'b'. The third-last column follows as 04 03 02
    // 01, then first 0x0A and row id 0x0B, each in 6 bytes. Here first comes before the row id.
    EXPECT_EQ(buf, bytes({0, 26,   0x00, 5, 0, 0, 0, 0x82, 'a', 'b', 4, 3, 2,
                          1, 0x0A, 0,    0, 0, 0, 0, 0x0B, 0,   0,   0, 0, 0}));
}

TEST_F(NrecWriteTest, ObjectPart)
{
    for (uint8_t no_oid : {0, 1}) {
        SCOPED_TRACE(int(no_oid));
        Table &t = keep(Table({ty(7)}));
        t.d.trx_trailer = 1;
        t.d.object_table = 1;
        t.d.oid_not_stored = no_oid;
        tuple4 *tu = make(t);
        set_int(tu->values[0], 1);
        uint8_t oid[16];
        for (int i = 0; i < 16; i++)
            oid[i] = uint8_t(0x40 + i);
        if (!no_oid)
            tuple4_set_oid_val(tu, oid);
        uint8_t info[47] = {};
        // The row info's kind byte is 2, and bytes 1..20 are filled.
        info[0] = 2; // a locator whose data lies elsewhere: 21 record bytes
        for (int i = 1; i < 21; i++)
            info[i] = uint8_t(i);
        tuple4_set_rowinfo_val(tu, info);
        int32_t st = 0;
        std::vector<uint8_t> rec = write(t, tu, &st);
        ASSERT_EQ(st, 0);
        // The shape is told the 21 row-info bytes so the parser can split the object part.
        nrectest::Parsed p = nrectest::parse(rec.data(), rec.size(), t.shape(21));
        ASSERT_EQ(p.err, "");
        if (!no_oid) {
            EXPECT_EQ(p.oid, std::vector<uint8_t>(oid, oid + 16));
        }
        EXPECT_EQ(p.rowinfo[0], 2);
        EXPECT_EQ(tuple4_get_size_for_nrec(tu, &t.d, &st), rec.size());
    }
}

} // namespace
} // namespace nrec_write_test
