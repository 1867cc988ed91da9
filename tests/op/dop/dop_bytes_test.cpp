// The byte forms of single values: the tagged form, its LOB-record variant,
// the simple form, the redo-log form and the bind-data forms, as byte
// tables, round trips per type code, and the bounded readers' refusals.
#include <math.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dop_support.h"
#include "op/dop/dop_bytes.h"
#include "wv/dop_bytes.h"
#include "wv/dop_data.h"
#include "wv/dop_life.h"
#include "wv/nstr.h"
#include "wv/ntype_code.h"
#include "wv/wv_ecode.h"
#include "wv/wvdt.h"
#include "wv/xdec.h"

namespace dop_bytes_test
{
namespace
{

using Bytes = std::vector<uint8_t>;
using doptest::DlTest;
using doptest::Session;
using doptest::Tracker;

// Reads pairs of hex digits and skips spaces, which only group the bytes: "0700 0100" gives 07 00
// 01 00.
Bytes hex(const char *h)
{
    Bytes out;
    for (const char *p = h; *p != '\0';) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        unsigned v = 0;
        sscanf(p, "%2x", &v);
        out.push_back(static_cast<uint8_t>(v));
        p += 2;
    }
    return out;
}

// Appends the raw bytes of s, including any zero bytes, to a.
Bytes cat(Bytes a, const std::string &s)
{
    a.insert(a.end(), s.begin(), s.end());
    return a;
}

// Gives 2024-02-29 13:45:59 with the fraction split little-endian over three low bytes and one
// high byte. The default 123456000 is 0x075BCA00, so frac_low holds 00 CA 5B and frac_high holds
// 07.
wvtime a_time(int16_t zone = 1000, uint32_t nanos = 123456000)
{
    wvtime t{};
    t.year = 2024;
    t.month = 2;
    t.day = 29;
    t.hour = 13;
    t.minute = 45;
    t.second = 59;
    t.frac_low[0] = static_cast<uint8_t>(nanos);
    t.frac_low[1] = static_cast<uint8_t>(nanos >> 8);
    t.frac_low[2] = static_cast<uint8_t>(nanos >> 16);
    t.frac_high = static_cast<uint8_t>(nanos >> 24);
    t.zone = zone;
    return t;
}

// The fixture owns a session for error codes and a Tracker whose allocator backs every cell and
// node. Most tests end by requiring the Tracker's live set to be empty.
class DopBytes : public DlTest
{
  protected:
    Session s;
    Tracker tr;

    // Builds a string value through the binary or nstr assignment, then sets the blank count
    // afterwards, since the assignment is given only the bytes.
    dop_data str(const std::string &bytes, uint32_t blanks = 0, bool binary = false)
    {
        dop_data v{};
        int32_t rc = binary
                         ? binary_assign_const_ex(s.get(), tr.mo(), &v.str,
                                                  static_cast<uint32_t>(bytes.size()), bytes.data())
                         : nstr_assign_const_ex(s.get(), tr.mo(), &v.str,
                                                static_cast<uint32_t>(bytes.size()), bytes.data());
        EXPECT_EQ(rc, 0);
        v.str.n_blank = blanks;
        return v;
    }
    // One value of every code that carries a payload in the tagged form.
    std::vector<std::pair<uint16_t, dop_data>> samples()
    {
        std::vector<std::pair<uint16_t, dop_data>> out;
        auto add = [&](uint16_t c, dop_data v) { out.emplace_back(c, v); };
        add(NTYPE_CHAR, str("abc", 2));
        add(NTYPE_CHAR_VAR, str("x", 3));
        add(NTYPE_VARCHAR, str(std::string(60, 'q'), 1)); // bytes beyond the cell
        add(NTYPE_BINARY, str(std::string("\0\1\2", 3), 0, true));
        add(NTYPE_VARBINARY, str(std::string(70, '\xEE'), 0, true));
        // Each integer code gets an extreme or edge value in the i4 member with a value flag.
        for (auto [c, n] : {std::pair<uint16_t, int32_t>{NTYPE_BIT, 1},
                            {NTYPE_TINYINT, -128},
                            {NTYPE_SMALLINT, -32768},
                            {NTYPE_INT, INT32_MIN}}) {
            dop_data v{};
            v.i4 = {DOP_FLAG_VALUE, n};
            add(c, v);
        }
        dop_data b{};
        b.i8 = {DOP_FLAG_VALUE, INT64_MIN + 7};
        add(NTYPE_BIGINT, b);
        dop_data f{};
        f.f4 = {DOP_FLAG_VALUE, -1.5e-30f};
        add(NTYPE_REAL, f);
        dop_data d{};
        d.f8 = {DOP_FLAG_VALUE, 6.02214076e23};
        add(NTYPE_DOUBLE, d);
        for (uint16_t c : {NTYPE_DEC, NTYPE_DEC4, NTYPE_DEC8}) {
            dop_data x{};
            x.dec.flag = DOP_FLAG_VALUE;
            EXPECT_EQ(xdec_from_dec_int64(&x.dec.v, -123456789012345ll, 4), 0);
            add(c, x);
        }
        for (uint16_t c : {NTYPE_DATE, NTYPE_TIME, NTYPE_DATETIME, NTYPE_TIME_TZ, NTYPE_DATETIME_TZ,
                           NTYPE_DATETIME2, NTYPE_DATETIME2_TZ}) {
            dop_data t{};
            t.time.flag = DOP_FLAG_VALUE;
            // Zoned codes get zone -480 and the two nanosecond codes get 123456789, so each code's
            // extra fields carry data.
            bool zoned = c == NTYPE_TIME_TZ || c == NTYPE_DATETIME_TZ || c == NTYPE_DATETIME2_TZ;
            bool nanos = c == NTYPE_DATETIME2 || c == NTYPE_DATETIME2_TZ;
            t.time.v = a_time(zoned ? -480 : 1000, nanos ? 123456789 : 123456000);
            // DATE keeps only the calendar part, so its time of day and fraction are zeroed.
            if (c == NTYPE_DATE) {
                t.time.v = a_time();
                t.time.v.hour = t.time.v.minute = t.time.v.second = 0;
                memset(t.time.v.frac_low, 0, 3);
                t.time.v.frac_high = 0;
            }
            // The two TIME codes keep the time of day on the date 1900-01-01.
            if (c == NTYPE_TIME || c == NTYPE_TIME_TZ) {
                t.time.v.year = 1900;
                t.time.v.month = 1;
                t.time.v.day = 1;
            }
            add(c, t);
        }
        dop_data ym{};
        ym.ym = {DOP_FLAG_VALUE, {-3, -7, 0x0190}};
        add(NTYPE_INTERVAL_YM, ym);
        dop_data dt{};
        dt.dt = {DOP_FLAG_VALUE, {5, 4, 3, 2, 100001, 0x0396}};
        add(NTYPE_INTERVAL_DT, dt);
        dop_data r{};
        r.rowid = {DOP_FLAG_VALUE, 0x1234, static_cast<int32_t>(0x89ABCDEF), 0x0000F00D0000BEEFll};
        add(NTYPE_ROWID, r);
        dop_data u{};
        u.rowid = {DOP_FLAG_VALUE, -1, -1, -1}; // the undefined ROWID
        add(NTYPE_ROWID, u);
        // A cell short enough to hold its bytes in itself points at its own
        // buffer; copied as plain bytes (the returns and adds above, the
        // vector's growth), each copy still pointed at the cell it came from.
        for (auto &[c, v] : out)
            if (is_cell(c) && v.str.len <= NSTR_INLINE_MAX)
                v.str.data = v.str.buf;
        return out;
    }
    // These codes hold an nstr cell in str; the samples repoint them and release clears them.
    static bool is_cell(uint16_t c)
    {
        return c <= NTYPE_VARCHAR || c == NTYPE_BINARY || c == NTYPE_VARBINARY;
    }
    // Clears the cells of the samples; other codes own no storage.
    void release(std::vector<std::pair<uint16_t, dop_data>> &vals)
    {
        for (auto &[c, v] : vals)
            if (is_cell(c))
                nstr_clear(s.get(), tr.mo(), &v.str);
    }
    // The buffer has 16 spare bytes filled with 0xAA. The packed length must equal both size
    // functions, and the byte after it must still be 0xAA, so a write past the computed size is
    // caught.
    Bytes pack(const dop_data &v, uint16_t c)
    {
        Bytes out(dop_data_size_calc(&v, c) + 16, 0xAA);
        uint32_t n = dop_data_pack(out.data(), nullptr, &v, c);
        EXPECT_EQ(n, dop_data_size_calc(&v, c));
        EXPECT_EQ(n, dop_data_pack_get_len(&v, c));
        EXPECT_EQ(out[n], 0xAA) << "written past the size";
        out.resize(n);
        return out;
    }
    // Nodes from the readers are freed cell first, then node, because the cell lives inside the
    // node. String and LOB codes clear str, and CLASS nodes are nblob_obj and clear its str.
    void free_node(dop_data *node, uint16_t c)
    {
        if (node == nullptr)
            return;
        if (c <= NTYPE_VARCHAR || c == NTYPE_BINARY || c == NTYPE_VARBINARY || c == NTYPE_BLOB ||
            c == NTYPE_TEXT)
            nstr_clear(s.get(), tr.mo(), &node->str);
        else if (c == NTYPE_CLASS)
            nstr_clear(s.get(), tr.mo(), &reinterpret_cast<nblob_obj *>(node)->str);
        nstr_data_free(s.get(), tr.mo(), node);
    }
};

// The tagged form starts with the code as two little-endian bytes and the flag as four. A payload
// follows only for some flags: the NULL2 row carries its int, written as 04030201 for 0x01020304,
// while the SQL_MIN row stops after six bytes. VARCHAR adds its length, its blank count and its
// bytes.
TEST_F(DopBytes, TaggedFormBytes)
{
    dop_data null_int{};
    dop_data null2_int{};
    null2_int.i4 = {DOP_FLAG_NULL2, 0x01020304};
    dop_data min_int{};
    min_int.i4 = {DOP_FLAG_SQL_MIN, 9};
    dop_data varchar = str("ab", 1);
    dop_data boolean{};
    // A value flag and no payload, so the packed form is the six-byte head only.
    boolean.flag = 1;
    dop_data dec4{};
    dec4.dec.flag = DOP_FLAG_VALUE;
    ASSERT_EQ(xdec_from_dec_int(&dec4.dec.v, 5, 0), 0);
    struct {
        const char *what;
        const dop_data *v;
        uint16_t code;
        Bytes want;
    } cases[] = {
        {"NULL INT", &null_int, NTYPE_INT, hex("0700 00000000")},
        {"NULL2 INT carries its payload", &null2_int, NTYPE_INT, hex("0700 03000000 04030201")},
        {"SQL_MIN stops at the head", &min_int, NTYPE_INT, hex("0700 05000000")},
        {"VARCHAR ab, one blank", &varchar, NTYPE_VARCHAR,
         cat(hex("0200 01000000 02000000 01000000"), "ab")},
        {"BOOLEAN has no payload", &boolean, NTYPE_BOOLEAN, hex("0d00 01000000")},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(pack(*c.v, c.code), c.want);
    }
    // DEC 24 is tagged as 9, 34 bytes whatever the stored length.
    Bytes d = pack(dec4, NTYPE_DEC4);
    ASSERT_EQ(d.size(), 34u);
    EXPECT_EQ(d[0], 9);
    EXPECT_EQ(d[6], dec4.dec.v.sign);
    EXPECT_EQ(d[11], dec4.dec.v.len);
    EXPECT_EQ(0, memcmp(d.data() + 12, dec4.dec.v.value, 22));
    // Date/time widths.
    for (auto [code, n] : {std::pair<uint16_t, size_t>{NTYPE_DATETIME, 18},
                           {NTYPE_DATETIME2, 19},
                           {NTYPE_DATE, 18},
                           {NTYPE_INTERVAL_YM, 18},
                           {NTYPE_INTERVAL_DT, 30},
                           {NTYPE_ROWID, 18}}) {
        // The same a_time value is packed under every code, so the width comes from the code
        // alone. DATETIME2 takes 19 bytes against DATETIME's 18, and the day-time interval takes
        // 30.
        dop_data t{};
        t.time = {DOP_FLAG_VALUE, a_time()};
        EXPECT_EQ(pack(t, code).size(), n) << code;
    }
}

// Each sample is packed and handed to the bounded reader with exactly the packed length. The
// reader must consume all of it and build a node equal to the sample. Blank counts and row numbers
// are compared on their own as well.
TEST_F(DopBytes, TaggedRoundTripPerCode)
{
    auto vals = samples();
    for (auto &[code, v] : vals) {
        SCOPED_TRACE(code);
        Bytes b = pack(v, code);
        dop_data *node = nullptr;
        // rc starts at 1, so the check sees the reader writing 0.
        int32_t rc = 1;
        // An exact copy of the form: the bounded reader reads no further.
        uint32_t n = dop_data_unpack_room(s.get(), tr.mo(), b.data(), b.size(), &node, &rc);
        ASSERT_EQ(rc, 0);
        ASSERT_EQ(n, b.size());
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(dop_is_same(s.get(), code, &v, node), 1);
        if (code <= NTYPE_VARCHAR) {
            EXPECT_EQ(node->str.n_blank, v.str.n_blank);
        }
        if (code == NTYPE_ROWID) {
            EXPECT_EQ(node->rowid.rowno, v.rowid.rowno);
        }
        // The host's entry reads the same.
        dop_data *again = nullptr;
        // The unbounded reader, given a last argument of 0, must consume the same count from the
        // same bytes.
        EXPECT_EQ(dop_data_unpack(s.get(), tr.mo(), b.data(), &again, &rc, 0), n);
        free_node(again, code);
        free_node(node, code);
    }
    // After both nodes and all samples are freed, an empty live set shows each reader allocation
    // was returned.
    release(vals);
    EXPECT_TRUE(tr.live.empty());
}

// For the CLASS form, 7700 is the code, 01000000 the flag, feca0000 the len 0xCAFE, 05000000 the
// byte count and 77000000 the blank count 0x77. The five bytes of "hello" follow.
TEST_F(DopBytes, TaggedClassAndHeadOnly)
{
    // CLASS: header word, length, second word, bytes; its size is what the
    // writer writes.
    nblob_obj o{};
    o.flag = DOP_FLAG_VALUE;
    o.len = 0xCAFE;
    ASSERT_EQ(binary_assign_const_ex(s.get(), tr.mo(), &o.str, 5, "hello"), 0);
    o.str.n_blank = 0x77;
    // pack takes a dop_data, so the nblob_obj is passed through a cast.
    const auto *v = reinterpret_cast<const dop_data *>(&o);
    Bytes b = pack(*v, NTYPE_CLASS);
    EXPECT_EQ(b, cat(hex("7700 01000000 feca0000 05000000 77000000"), "hello"));
    dop_data *node = nullptr;
    int32_t rc = 0;
    ASSERT_EQ(dop_data_unpack_room(s.get(), tr.mo(), b.data(), b.size(), &node, &rc), b.size());
    auto *got = reinterpret_cast<nblob_obj *>(node);
    EXPECT_EQ(got->flag, DOP_FLAG_VALUE);
    EXPECT_EQ(got->len, 0xCAFEu);
    EXPECT_EQ(got->str.n_blank, 0x77u);
    EXPECT_EQ(got->str.flag, DOP_FLAG_VALUE);
    EXPECT_EQ(std::string(got->str.data, got->str.len), "hello");
    free_node(node, NTYPE_CLASS);
    nstr_clear(s.get(), tr.mo(), &o.str);
    // A value without payload reads as its 6 bytes; a code without a node
    // gives 2 and no node.
    Bytes null_str = hex("0200 00000000");
    ASSERT_EQ(dop_data_unpack_room(s.get(), tr.mo(), null_str.data(), 6, &node, &rc), 6u);
    EXPECT_EQ(node->flag, DOP_FLAG_NULL);
    free_node(node, NTYPE_VARCHAR);
    // BOOLEAN with a value flag consumes only its two-byte code, although six bytes are there, and
    // yields no node.
    Bytes boolean = hex("0d00 01000000");
    EXPECT_EQ(dop_data_unpack_room(s.get(), tr.mo(), boolean.data(), 6, &node, &rc), 2u);
    EXPECT_EQ(node, nullptr);
    EXPECT_TRUE(tr.live.empty());
}

// Every damaged form must return 0, set rc to DOP_EC_INVALID_FORM, leave node null, and push that
// code with the function name "dop_data_unpack". No node may be left allocated.
TEST_F(DopBytes, TaggedReaderRefusesDamage)
{
    // A 34-byte DEC form: byte 0 is code 9 and byte 2 sets flag 1. Byte 11, the stored length, is
    // then set beyond or below the accepted range.
    Bytes dec_bad(34, 0);
    dec_bad[0] = 9;
    dec_bad[2] = 1;
    dec_bad[11] = 22; // stored length beyond 21
    Bytes dec_zero_len = dec_bad;
    dec_zero_len[11] = 0;
    struct {
        const char *what;
        Bytes form;
    } cases[] = {
        {"head cut", hex("0700 0100")},
        {"a flag no value has", hex("0700 04000000 01000000")},
        {"a flag word of damage", hex("0c00 01022910 00000000 00000000")},
        {"payload cut", hex("0800 01000000 01020304")},
        {"string longer than the bytes", cat(hex("0200 01000000 05000000 00000000"), "abc")},
        {"negative length", hex("0200 01000000 ffffffff 00000000")},
        {"negative blank count", hex("0200 01000000 00000000 feffffff")},
        {"decimal length 22", dec_bad},
        {"decimal length 0", dec_zero_len},
        {"CLASS bytes cut", cat(hex("7700 01000000 00000000 09000000 00000000"), "ab")},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing the session first makes top_code show this case's push alone.
        s.clear();
        // node starts as a non-null junk pointer, so the check sees the reader resetting it to
        // null.
        dop_data *node = reinterpret_cast<dop_data *>(&c);
        int32_t rc = 0;
        EXPECT_EQ(dop_data_unpack_room(s.get(), tr.mo(), c.form.data(), c.form.size(), &node, &rc),
                  0u);
        EXPECT_EQ(rc, DOP_EC_INVALID_FORM);
        EXPECT_EQ(node, nullptr);
        EXPECT_EQ(s.top_code(), DOP_EC_INVALID_FORM);
        EXPECT_STREQ(s.top_func(), "dop_data_unpack");
    }
    EXPECT_TRUE(tr.live.empty()) << "a refused form leaves no node behind";
}

// A 60-byte VARCHAR needs a node and storage beyond the cell. Setting fail_at fails one of these
// two allocations at a time.
TEST_F(DopBytes, TaggedReaderOutOfMemory)
{
    dop_data v = str(std::string(60, 'z'));
    Bytes b = pack(v, NTYPE_VARCHAR);
    nstr_clear(s.get(), tr.mo(), &v.str);
    // The node itself: -503, nothing pushed.
    tr.fail_at = tr.allocs + 1;
    dop_data *node = nullptr;
    int32_t rc = 0;
    s.clear();
    EXPECT_EQ(dop_data_unpack_room(s.get(), tr.mo(), b.data(), b.size(), &node, &rc), 0u);
    EXPECT_EQ(rc, -503);
    EXPECT_EQ(s.top_code(), 0);
    // The bytes beyond the cell: -503 pushed and the node given back.
    tr.fail_at = tr.allocs + 2;
    EXPECT_EQ(dop_data_unpack_room(s.get(), tr.mo(), b.data(), b.size(), &node, &rc), 0u);
    EXPECT_EQ(rc, -503);
    EXPECT_EQ(s.top_code(), -503);
    EXPECT_STREQ(s.top_func(), "dop_data_unpack");
    EXPECT_EQ(node, nullptr);
    // fail_at 0 turns failure injection off before the live check.
    tr.fail_at = 0;
    EXPECT_TRUE(tr.live.empty());
}

// Locator byte 0 holds kind 2 and bytes 1 to 20 a pattern. The record form has a 14-byte head
// (code, flag, length 0x15 = 21, blanks 0) and those 21 bytes, 35 in all. Reading it back restores
// a 47-byte value whose first 21 bytes match.
TEST_F(DopBytes, LobRecordVariant)
{
    // A kind-2 locator: 47 bytes in the value form, 21 in the record form.
    std::string loc(47, '\0');
    loc[0] = 2;
    for (int i = 1; i < 21; ++i)
        loc[i] = static_cast<char>(i);
    dop_data v = str(loc, 0, true);
    Bytes out(dop_data_size_calc_with_lob_phy_rec(&v, NTYPE_BLOB));
    ASSERT_EQ(out.size(), 35u);
    ASSERT_EQ(dop_data_pack_with_lob_phy_rec(out.data(), nullptr, &v, NTYPE_BLOB), 35u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 14), hex("0c00 01000000 15000000 00000000"));
    EXPECT_EQ(0, memcmp(out.data() + 14, loc.data(), 21));
    dop_data *node = nullptr;
    int32_t rc = 0;
    ASSERT_EQ(
        dop_data_unpack_with_lob_phy_rec_room(s.get(), tr.mo(), out.data(), out.size(), &node, &rc),
        35u);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(node->str.len, 47u);
    EXPECT_EQ(0, memcmp(node->str.data, loc.data(), 21));
    free_node(node, NTYPE_BLOB);
    // A damaged record form is the LOB reader's -9114; a cut one -6006.
    out[14] = 9;
    EXPECT_EQ(
        dop_data_unpack_with_lob_phy_rec_room(s.get(), tr.mo(), out.data(), out.size(), &node, &rc),
        0u);
    EXPECT_EQ(rc, DOP_EC_INVALID_LOB);
    // Passing only 20 of the 35 bytes is a cut form and gives DOP_EC_INVALID_FORM.
    EXPECT_EQ(dop_data_unpack_with_lob_phy_rec_room(s.get(), tr.mo(), out.data(), 20, &node, &rc),
              0u);
    EXPECT_EQ(rc, DOP_EC_INVALID_FORM);
    // Other codes take the tagged form.
    dop_data i{};
    i.i4 = {DOP_FLAG_VALUE, 7};
    // A non-LOB code falls back to the tagged size: a 6-byte head and a 4-byte int make 10.
    EXPECT_EQ(dop_data_size_calc_with_lob_phy_rec(&i, NTYPE_INT), 10u);
    nstr_clear(s.get(), tr.mo(), &v.str);
    EXPECT_TRUE(tr.live.empty());
}

// The simple form is a two-byte little-endian length followed by the payload. VARCHAR writes its
// blanks as spaces inside the length: "ab" with two blanks gives length 4. CHAR writes a
// blank-count word before its bytes. A value without a real payload writes only the length -2,
// feff. The undefined ROWID writes length 12 and twelve ff bytes.
TEST_F(DopBytes, SimpleFormBytes)
{
    dop_data vc = str("ab", 2);
    dop_data ch = str("ab", 3);
    dop_data i{};
    i.i4 = {DOP_FLAG_VALUE, -2};
    dop_data null2{};
    null2.i4 = {DOP_FLAG_NULL2, 5};
    dop_data rd{};
    rd.rowid = {DOP_FLAG_VALUE, -1, -1, -1};
    struct {
        const char *what;
        const dop_data *v;
        uint16_t code;
        Bytes want;
    } cases[] = {
        {"VARCHAR carries its blanks", &vc, NTYPE_VARCHAR, cat(hex("0400"), "ab  ")},
        {"CHAR keeps them apart", &ch, NTYPE_CHAR, cat(hex("0200 0300"), "ab")},
        {"SMALLINT", &i, NTYPE_SMALLINT, hex("0200 feff")},
        {"INT", &i, NTYPE_INT, hex("0400 feffffff")},
        {"not a value: -2", &null2, NTYPE_INT, hex("feff")},
        {"undefined ROWID", &rd, NTYPE_ROWID, hex("0c00 ffffffffffffffffffffffff")},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes out(dop_data_size_calc_simple(c.v, c.code) + 4, 0xAA);
        uint32_t n = dop_data_pack_simple(out.data(), c.v, c.code);
        EXPECT_EQ(n, dop_data_size_calc_simple(c.v, c.code));
        out.resize(n);
        EXPECT_EQ(out, c.want);
    }
    // LOBs have no simple form: nothing written, size 2.
    dop_data lob = str(std::string(47, '\2'), 0, true);
    uint8_t buf[4] = {0xAA};
    EXPECT_EQ(dop_data_pack_simple(buf, &lob, NTYPE_BLOB), 0u);
    EXPECT_EQ(dop_data_size_calc_simple(&lob, NTYPE_BLOB), 2u);
    EXPECT_EQ(buf[0], 0xAA);
    // VARCHAR read back: the four bytes, no blank count.
    Bytes f = cat(hex("0400"), "ab  ");
    dop_data back{};
    int32_t rc = 0;
    EXPECT_EQ(dop_data_unpack_simple_room(s.get(), tr.mo(), f.data(), f.size(), NTYPE_VARCHAR,
                                          &back, &rc),
              6u);
    EXPECT_EQ(std::string(back.str.data, back.str.len), "ab  ");
    EXPECT_EQ(back.str.n_blank, 0u);
    for (dop_data *v : {&vc, &ch, &lob, &back})
        nstr_clear(s.get(), tr.mo(), &v->str);
    EXPECT_TRUE(tr.live.empty());
}

// Each sample is packed into exactly its computed size, and the bounded reader must consume all of
// it.
TEST_F(DopBytes, SimpleRoundTripPerCode)
{
    auto vals = samples();
    for (auto &[code, v] : vals) {
        SCOPED_TRACE(code);
        Bytes out(dop_data_size_calc_simple(&v, code));
        ASSERT_EQ(dop_data_pack_simple(out.data(), &v, code), out.size());
        dop_data back{};
        int32_t rc = 0;
        ASSERT_EQ(
            dop_data_unpack_simple_room(s.get(), tr.mo(), out.data(), out.size(), code, &back, &rc),
            out.size());
        ASSERT_EQ(rc, 0);
        if (code == NTYPE_VARCHAR) {
            // The blanks come back stored.
            EXPECT_EQ(back.str.len, v.str.len + v.str.n_blank);
        } else if (code == NTYPE_DATETIME || code == NTYPE_DATETIME2 ||
                   code == NTYPE_DATETIME2_TZ || code == NTYPE_TIME_TZ ||
                   code == NTYPE_DATETIME_TZ || code == NTYPE_TIME) {
            // The packed forms keep what their code keeps.
            Bytes again(out.size());
            dop_data_pack_simple(again.data(), &back, code);
            EXPECT_EQ(again, out);
        } else {
            EXPECT_EQ(dop_is_same(s.get(), code, &v, &back), 1);
        }
        if (code <= NTYPE_VARCHAR || code == NTYPE_BINARY || code == NTYPE_VARBINARY)
            nstr_clear(s.get(), tr.mo(), &back.str);
        // NULL reads back from -2.
        uint8_t null_form[2] = {0xFE, 0xFF};
        dop_data n{};
        EXPECT_EQ(dop_data_unpack_simple_room(s.get(), tr.mo(), null_form, 2, code, &n, &rc), 2u);
        EXPECT_EQ(n.flag, DOP_FLAG_NULL);
    }
    release(vals);
    EXPECT_TRUE(tr.live.empty());
}

// Every case must return 0 with DOP_EC_INVALID_FORM pushed under "dop_data_unpack_simple". In
// "0080 61" the length 0x8000 is negative as an int16, and "ffff" is a CHAR blank count of -1. A
// decimal may not have length 0 or 22, and a ROWID must be 12 bytes.
TEST_F(DopBytes, SimpleReaderRefusesDamage)
{
    struct {
        const char *what;
        uint16_t code;
        Bytes form;
    } cases[] = {
        {"length cut", NTYPE_INT, hex("04")},
        {"INT of 3 bytes", NTYPE_INT, hex("0300 010203")},
        {"INT bytes cut", NTYPE_INT, hex("0400 0102")},
        {"negative length", NTYPE_VARCHAR, hex("0080 61")},
        {"string past the bytes", NTYPE_VARBINARY, hex("0500 0102")},
        {"CHAR blank count cut", NTYPE_CHAR, hex("0000 01")},
        {"CHAR negative blank count", NTYPE_CHAR, hex("0000 ffff")},
        {"decimal length 0", NTYPE_DEC, hex("0000")},
        {"decimal length 22", NTYPE_DEC, hex("1600 c102020202020202020202020202020202020202")},
        {"damaged decimal", NTYPE_DEC, hex("0200 c1ff")},
        {"ROWID of 8 bytes", NTYPE_ROWID, hex("0800 0102030405060708")},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        s.clear();
        dop_data v{};
        int32_t rc = 0;
        EXPECT_EQ(dop_data_unpack_simple_room(s.get(), tr.mo(), c.form.data(), c.form.size(),
                                              c.code, &v, &rc),
                  0u);
        EXPECT_EQ(rc, DOP_EC_INVALID_FORM);
        EXPECT_STREQ(s.top_func(), "dop_data_unpack_simple");
    }
    EXPECT_TRUE(tr.live.empty());
}

// The redo form's head byte holds the code, with 0x80 set when a payload follows: 02 for the NULL
// VARCHAR, 82 when it has a value, 07 for SQL_MAX. VARCHAR follows with a two-byte length that
// counts its blank written as a space. INT follows with four little-endian bytes. DEC4 is written
// as 0x89, then a one-byte length, then the record bytes.
TEST_F(DopBytes, RedoFormBytes)
{
    dop_data null_vc{};
    dop_data vc = str("ab", 1);
    dop_data i{};
    i.i4 = {DOP_FLAG_VALUE, 0x11223344};
    dop_data max{};
    max.i4 = {DOP_FLAG_SQL_MAX, 1};
    dop_data dec{};
    dec.dec.flag = DOP_FLAG_VALUE;
    ASSERT_EQ(xdec_from_dec_int(&dec.dec.v, 7, 0), 0);
    // The expected decimal bytes come from the library's own record writer rather than a fixed
    // table.
    uint8_t rec[21];
    uint16_t rec_len = 0;
    xdec_write_to_rec(&dec.dec.v, rec, &rec_len);
    Bytes dec_want = {0x89, static_cast<uint8_t>(rec_len)};
    dec_want.insert(dec_want.end(), rec, rec + rec_len);
    struct {
        const char *what;
        const dop_data *v;
        uint16_t code;
        Bytes want;
    } cases[] = {
        {"NULL VARCHAR", &null_vc, NTYPE_VARCHAR, hex("02")},
        {"VARCHAR ab, one blank", &vc, NTYPE_VARCHAR, cat(hex("82 0300"), "ab ")},
        {"INT", &i, NTYPE_INT, hex("87 44332211")},
        {"SQL_MAX stops at the head", &max, NTYPE_INT, hex("07")},
        {"DEC 24 as 9, its stored form", &dec, NTYPE_DEC4, dec_want},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes out(dop_data_size_calc_for_rlog2(c.v, c.code) + 4, 0xAA);
        uint32_t n = dop_data_pack_for_rlog2(out.data(), c.v, c.code);
        EXPECT_EQ(n, dop_data_size_calc_for_rlog2(c.v, c.code));
        out.resize(n);
        EXPECT_EQ(out, c.want);
    }
    // Every sample's size is its length.
    auto vals = samples();
    for (auto &[code, v] : vals) {
        Bytes out(dop_data_size_calc_for_rlog2(&v, code) + 1, 0xAA);
        EXPECT_EQ(dop_data_pack_for_rlog2(out.data(), &v, code), out.size() - 1) << code;
        EXPECT_EQ(out.back(), 0xAA) << code;
    }
    release(vals);
    // Type headers.
    uint32_t one = 1;
    ntype ch{};
    ch.type = NTYPE_CHAR;
    ch.len = 10;
    ntype in{};
    in.type = NTYPE_INT;
    ntype cls{};
    cls.type = NTYPE_CLASS;
    uint8_t h[3] = {};
    // For CHAR of length 10, given a flag of 1, the type header is three bytes ending with the
    // length 0a00. INT without flags is the single byte 07. CLASS gets 0 bytes.
    EXPECT_EQ(dop_ntype_pack_for_rlog2(h, &one, &ch, 1), 3u);
    EXPECT_EQ(Bytes(h, h + 3), hex("c0 0a00"));
    EXPECT_EQ(dop_ntype_pack_for_rlog2(h, nullptr, &in, 0), 1u);
    EXPECT_EQ(h[0], 0x07);
    EXPECT_EQ(dop_ntype_pack_for_rlog2(h, nullptr, &cls, 0), 0u) << "code beyond six bits";
    nstr_clear(s.get(), tr.mo(), &vc.str);
}

TEST_F(DopBytes, BindDataFormAndItsAbbreviation)
{
    auto vals = samples();
    // As for the redo form, a sentinel after each sample's bind-data size must survive packing.
    for (auto &[code, v] : vals) {
        Bytes out(dop_data_pack_calc_size_for_bp(&v, code) + 1, 0xAA);
        EXPECT_EQ(dop_data_pack_for_bp(out.data(), &v, code), out.size() - 1) << code;
        EXPECT_EQ(out.back(), 0xAA) << code;
    }
    release(vals);
    std::string hundred;
    for (int i = 0; i < 100; ++i)
        hundred.push_back(static_cast<char>('A' + i % 26));
    dop_data vb = str(hundred, 0, true);
    dop_data vc = str("abcdefghij", 4);
    // dop_data_pack_tail_for_bp abbreviates a value to total bytes: leading bytes, "...", then
    // trailing bytes. For 100 bytes and a total of 13 that is 5 + 3 + 5, taking the tail from byte
    // 95. A total of 14 gives the extra byte to the tail. VARCHAR keeps its two-byte prefix ahead
    // of the abbreviation. Totals that cannot fit, or codes without this form, write nothing.
    struct {
        const dop_data *v;
        uint16_t code;
        uint32_t total;
        Bytes want;
    } cases[] = {
        {&vb, NTYPE_VARBINARY, 13, cat({}, hundred.substr(0, 5) + "..." + hundred.substr(95))},
        {&vb, NTYPE_VARBINARY, 14, cat({}, hundred.substr(0, 5) + "..." + hundred.substr(94))},
        {&vb, NTYPE_VARBINARY, 3, cat({}, "...")},
        {&vc, NTYPE_VARCHAR, 5, cat(hex("0400"), "...")},
        {&vc, NTYPE_VARCHAR, 10, cat(hex("0400"), "ab...hij")},
        {&vc, NTYPE_VARCHAR, 1, {}},  // below the prefix and dots
        {&vc, NTYPE_VARCHAR, 16, {}}, // more than the value holds
        {&vc, NTYPE_INT, 10, {}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.total);
        Bytes out(c.total + 1, 0xAA);
        uint32_t n = dop_data_pack_tail_for_bp(out.data(), c.v, c.code, c.total);
        out.resize(n);
        EXPECT_EQ(out, c.want);
    }
    // dop_data_without_alen is 1 for an empty VARCHAR without blanks and drops to 0 once it has
    // one blank. It is 1 for an empty VARBINARY, 0 for the 100-byte one, and 0 for INT.
    dop_data empty = str("");
    EXPECT_EQ(dop_data_without_alen(NTYPE_VARCHAR, &empty), 1);
    empty.str.n_blank = 1;
    EXPECT_EQ(dop_data_without_alen(NTYPE_VARCHAR, &empty), 0);
    EXPECT_EQ(dop_data_without_alen(NTYPE_VARBINARY, &empty), 1);
    EXPECT_EQ(dop_data_without_alen(NTYPE_VARBINARY, &vb), 0);
    EXPECT_EQ(dop_data_without_alen(NTYPE_INT, &empty), 0);
    nstr_clear(s.get(), tr.mo(), &vb.str);
    nstr_clear(s.get(), tr.mo(), &vc.str);
}

// dop_data_unpack_for_bp turns a bind form into text, a text length and a blank count. Integer
// forms are four little-endian bytes even for TINYINT, SMALLINT and BOOLEAN. 85ffffff is -123,
// while 128 does not fit TINYINT and gives DOP_EC_OVERFLOW. NaN and infinite floats also overflow.
TEST_F(DopBytes, BindDataText)
{
    uint8_t dec7[21];
    uint16_t dec7_len = 0;
    xdec x;
    ASSERT_EQ(xdec_from_dec_int(&x, 1250, 2), 0);
    xdec_write_to_rec(&x, dec7, &dec7_len);
    Bytes dec_form(dec7, dec7 + dec7_len);
    struct {
        const char *what;
        uint16_t code;
        Bytes form;
        int32_t rc;
        std::string text;
        uint32_t blank;
    } cases[] = {
        {"string", NTYPE_VARCHAR, cat(hex("0300"), "xyz"), 0, "xyz", 3},
        {"string too short", NTYPE_CHAR, hex("0000"), -6111, "", 0},
        {"TINYINT", NTYPE_TINYINT, hex("85ffffff"), 0, "-123", 0},
        {"TINYINT out of range", NTYPE_TINYINT, hex("80000000"), DOP_EC_OVERFLOW, "", 0},
        {"INT wrong length", NTYPE_INT, hex("010203"), -6128, "", 0},
        {"INT", NTYPE_INT, hex("00000080"), 0, "-2147483648", 0},
        {"SMALLINT", NTYPE_SMALLINT, hex("ff7f0000"), 0, "32767", 0},
        {"BOOLEAN 2", NTYPE_BOOLEAN, hex("02000000"), DOP_EC_OVERFLOW, "", 0},
        {"BOOLEAN 1", NTYPE_BOOLEAN, hex("01000000"), 0, "1", 0},
        {"BIGINT", NTYPE_BIGINT, hex("0000000000000080"), 0, "-9223372036854775808", 0},
        {"DEC", NTYPE_DEC, dec_form, 0, "12.5", 0},
        {"DEC too long", NTYPE_DEC, Bytes(23, 0xC1), -6111, "", 0},
        {"DEC damaged", NTYPE_DEC, hex("c1ff"), DOP_EC_INVALID_DEC, "", 0},
        {"DOUBLE", NTYPE_DOUBLE, hex("000000000000f83f"), 0, "1.5E0", 0},
        {"DOUBLE NaN", NTYPE_DOUBLE, hex("000000000000f87f"), DOP_EC_OVERFLOW, "", 0},
        {"REAL infinite", NTYPE_REAL, hex("0000807f"), DOP_EC_OVERFLOW, "", 0},
        {"binary", NTYPE_VARBINARY, hex("00ab"), 0, "0x00AB", 0},
        {"binary empty", NTYPE_BINARY, {}, -6111, "", 0},
        {"DATE wrong length", NTYPE_DATE, hex("0102"), -6118, "", 0},
        {"ROWID wrong length", NTYPE_ROWID, hex("0102"), -2300, "", 0},
        {"interval wrong length", 101, hex("01"), -6115, "", 0},
        {"no text", NTYPE_BLOB, hex("01"), 0, "", 0},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        s.clear();
        // The text buffer is sized by DOP_BP_TEXT_MAX for this form's length and filled with '#',
        // so stray bytes would show in the text check.
        std::vector<char> text(DOP_BP_TEXT_MAX(c.form.size()), '#');
        // Both outputs are preset to 99, so each path, failing ones included, must write them;
        // every failing case expects 0 for both.
        uint32_t text_len = 99, blank = 99;
        // An empty form still needs a non-null source, because a null source is read as no value
        // at all.
        const uint8_t none = 0; // an empty form still has a source
        int32_t rc = dop_data_unpack_for_bp(
            s.get(), nullptr, c.form.empty() ? &none : c.form.data(), c.code,
            static_cast<uint32_t>(c.form.size()), text.data(), &text_len, &blank);
        EXPECT_EQ(rc, c.rc);
        EXPECT_EQ(std::string(text.data(), text_len), c.text);
        EXPECT_EQ(blank, c.blank);
        // Failing cases must also name the reader as the function that pushed the error.
        if (rc < 0) {
            EXPECT_STREQ(s.top_func(), "dop_data_unpack_for_bp");
        }
    }
    // Dates and ROWIDs render as their texts.
    uint8_t date[3];
    wvtime d = a_time();
    // wvdt_date_encode_fast packs the sample date into three bytes, which render as "2024-02-29".
    wvdt_date_encode_fast(&d, date);
    std::vector<char> text(200);
    uint32_t tl = 0, bl = 0;
    ASSERT_EQ(dop_data_unpack_for_bp(s.get(), nullptr, date, NTYPE_DATE, 3, text.data(), &tl, &bl),
              0);
    EXPECT_EQ(std::string(text.data(), tl), "2024-02-29");
    // A 12-byte ROWID form renders as 18 characters.
    Bytes rowid = hex("000100000002000000000003");
    ASSERT_EQ(dop_data_unpack_for_bp(s.get(), nullptr, rowid.data(), NTYPE_ROWID, 12, text.data(),
                                     &tl, &bl),
              0);
    EXPECT_EQ(tl, 18u);
    // A null source is nothing.
    EXPECT_EQ(
        dop_data_unpack_for_bp(s.get(), nullptr, nullptr, NTYPE_INT, 4, text.data(), &tl, &bl), 0);
    EXPECT_EQ(tl, 0u);
}

TEST_F(DopBytes, LengthsBeyondTheFormsWordAreNotWritten)
{
    // The simple and redo forms keep an int16 length, the bind-data form a
    // u16: a longer value is refused whole (0), never cut.
    dop_data big = str(std::string(40000, 'x'));
    // 32767 bytes is the largest that fits an int16 length, and its size exceeds 32767 because the
    // length word is added.
    dop_data fits = str(std::string(32767, 'x'));
    std::vector<uint8_t> out(70000, 0xAA);
    struct {
        const char *what;
        uint32_t (*size)(const dop_data *, uint16_t);
        uint32_t (*pack)(uint8_t *, const dop_data *, uint16_t);
    } forms[] = {
        {"simple", dop_data_size_calc_simple, dop_data_pack_simple},
        {"redo", dop_data_size_calc_for_rlog2, dop_data_pack_for_rlog2},
    };
    for (auto &f : forms) {
        SCOPED_TRACE(f.what);
        for (uint16_t code : {NTYPE_CHAR, NTYPE_VARCHAR, NTYPE_VARBINARY}) {
            std::fill(out.begin(), out.end(), 0xAA);
            EXPECT_EQ(f.size(&big, code), 0u) << code;
            EXPECT_EQ(f.pack(out.data(), &big, code), 0u) << code;
            // The first byte is still 0xAA, so a refused value writes nothing at all.
            EXPECT_EQ(out[0], 0xAA) << code;
            uint32_t n = f.size(&fits, code);
            EXPECT_GT(n, 32767u) << code;
            EXPECT_EQ(f.pack(out.data(), &fits, code), n) << code;
        }
    }
    // VARCHAR's blanks count towards its length.
    dop_data blanks = str(std::string(32760, 'x'), 8);
    EXPECT_EQ(dop_data_size_calc_simple(&blanks, NTYPE_VARCHAR), 0u);
    // 65600 bytes exceed the u16 limit of 65535, so both the size and the pack of the bind-data
    // form are 0.
    dop_data huge = str(std::string(65600, 'x'));
    EXPECT_EQ(dop_data_pack_calc_size_for_bp(&huge, NTYPE_VARCHAR), 0u);
    EXPECT_EQ(dop_data_pack_for_bp(out.data(), &huge, NTYPE_VARBINARY), 0u);
    for (dop_data *v : {&big, &fits, &blanks, &huge})
        nstr_clear(s.get(), tr.mo(), &v->str);
    EXPECT_TRUE(tr.live.empty());
}

// Locator byte 0 holds kind 1, byte 9 holds the in-row length 10, and bytes 47 to 56 hold the
// digits '0' to '9'. The tagged form is the 14-byte head plus all 57 bytes.
TEST_F(DopBytes, LobValueRoundTrips)
{
    // A kind-1 locator with 10 bytes in the row: the tagged form carries the
    // value form (57 bytes), the redo form the record form (23 bytes).
    std::string loc(57, '\0');
    loc[0] = 1;
    loc[9] = 10; // in-row data length, little-endian
    for (int i = 47; i < 57; ++i)
        loc[i] = static_cast<char>('0' + i - 47);
    dop_data v = str(loc);
    Bytes tagged(dop_data_size_calc(&v, NTYPE_TEXT));
    ASSERT_EQ(tagged.size(), 14u + 57u);
    dop_data_pack(tagged.data(), nullptr, &v, NTYPE_TEXT);
    dop_data *node = nullptr;
    int32_t rc = 0;
    ASSERT_EQ(dop_data_unpack_room(s.get(), tr.mo(), tagged.data(), tagged.size(), &node, &rc),
              tagged.size());
    EXPECT_EQ(std::string(node->str.data, node->str.len), loc);
    free_node(node, NTYPE_TEXT);
    Bytes redo(dop_data_size_calc_for_rlog2(&v, NTYPE_TEXT));
    // The redo form is a head byte of 0x80 ORed with the code and a 23-byte record. The in-row
    // digits start 13 bytes into the record, one byte further into the packed buffer.
    ASSERT_EQ(redo.size(), 1u + 23u);
    ASSERT_EQ(dop_data_pack_for_rlog2(redo.data(), &v, NTYPE_TEXT), redo.size());
    EXPECT_EQ(redo[0], 0x80 | NTYPE_TEXT);
    EXPECT_EQ(0, memcmp(redo.data() + 1 + 13, loc.data() + 47, 10));
    // A damaged locator travels as an empty record form, never read past.
    dop_data cut = str(loc.substr(0, 20));
    EXPECT_EQ(dop_data_size_calc_for_rlog2(&cut, NTYPE_TEXT), 1u);
    EXPECT_EQ(dop_data_size_calc_with_lob_phy_rec(&cut, NTYPE_TEXT), 14u);
    for (dop_data *x : {&v, &cut})
        nstr_clear(s.get(), tr.mo(), &x->str);
    EXPECT_TRUE(tr.live.empty());
}

} // namespace
} // namespace dop_bytes_test
