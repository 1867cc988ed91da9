// The record writer's compressed field forms, the raw form they start from,
// the two field writers on their own, replacement values, the float mode,
// and byte fixtures of decimal, date/time, interval and LOB fields read
// back with the test's record parser.
#include "bdta3_nrec_support.h"
#include "tuple4_support.h"
#include "wv/bdta3_rec.h"
#include "wv/cyt.h"
#include "wv/dta_cpr.h"
#include "wv/nrec.h"
#include "wv/ntype_code.h"
#include "wv/wvtime.h"
#include "wv/wvtime_ivl.h"
#include "wv/xdec.h"

#include <math.h>

#include <atomic>
#include <list>
#include <memory>
#include <random>
#include <string>

namespace bdta3_nrec_cpr_test
{
namespace
{

using dtatest::Bytes;
using tupletest::Table;
using tupletest::ty;
using namespace nrecvals;

// Returns the n low bytes of v, least significant first. Example: le(0x0102, 3) gives {0x02, 0x01,
// 0x00}, the little-endian layout the expected fields are written in.
Bytes le(uint64_t v, size_t n)
{
    Bytes b;
    for (size_t i = 0; i < n; i++)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return b;
}
// n copies of one byte, such as the blank padding of a CHAR or a run of 0xFF for an all-ones
// integer.
Bytes rep(size_t n, uint8_t c)
{
    return Bytes(n, c);
}
// Joins the parts in the order given, so an expected field can be built from its date, time and
// zone pieces.
Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes b;
    for (const Bytes &p : parts)
        b.insert(b.end(), p.begin(), p.end());
    return b;
}
// The string's characters without any terminator.
Bytes text(const std::string &s)
{
    return Bytes(s.begin(), s.end());
}

// Packs (value, width) fields bit by bit, least significant first, as the
// date/time forms are laid out.
Bytes bits(std::initializer_list<std::pair<uint64_t, int>> fields, size_t n)
{
    // The buffer starts zeroed and bits are only ORed in, so n must cover the sum of all widths.
    // Example: bits({{2, 4}, {29, 5}}, 2) puts 2 in bits 0-3 and 29 (11101b) in bits 4-8, giving
    // byte 0 = 0x02 | 0xD0 = 0xD2 and byte 1 = 0x01.
    Bytes b(n, 0);
    // at counts bits written across all fields. Each field contributes exactly its w low bits, so
    // a value wider than its width loses its high bits; a negative year stored in 15 bits relies
    // on this.
    size_t at = 0;
    for (const auto &[v, w] : fields) {
        for (int i = 0; i < w; i++, at++)
            if ((v >> i) & 1)
                b[at / 8] |= static_cast<uint8_t>(1u << (at % 8));
    }
    return b;
}

// Nanoseconds are split into the three low bytes (frac_low, least significant first) and the top
// byte (frac_high). Example: 123456000 is 0x075BCA00, giving frac_low {0x00, 0xCA, 0x5B} and
// frac_high 0x07. The zone field is set to 1000 on every value this makes; the zoned tests
// overwrite it.
wvtime tm(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, uint32_t ns = 0)
{
    wvtime t{};
    t.year = static_cast<int16_t>(y);
    t.month = static_cast<uint8_t>(mo);
    t.day = static_cast<uint8_t>(d);
    t.hour = static_cast<uint8_t>(h);
    t.minute = static_cast<uint8_t>(mi);
    t.second = static_cast<uint8_t>(s);
    t.frac_low[0] = static_cast<uint8_t>(ns);
    t.frac_low[1] = static_cast<uint8_t>(ns >> 8);
    t.frac_low[2] = static_cast<uint8_t>(ns >> 16);
    t.frac_high = static_cast<uint8_t>(ns >> 24);
    t.zone = 1000;
    return t;
}
// Wraps a time as a cell flagged as holding a value.
Val when(const wvtime &t)
{
    Val v;
    v.d.time.flag = DOP_FLAG_VALUE;
    v.d.time.v = t;
    return v;
}
// A text that fails to parse fails the test, naming the text, but a Val is still returned so the
// case carries on.
Val dec(const char *s)
{
    Val v;
    v.d.dec.flag = DOP_FLAG_VALUE;
    EXPECT_EQ(xdec_from_char(&v.d.dec.v, s, static_cast<uint32_t>(strlen(s))), 0) << s;
    return v;
}
// A year-month interval value that carries the column's interval word as its third member.
Val ym(int32_t y, int32_t m, int32_t word)
{
    Val v;
    v.d.ym.flag = DOP_FLAG_VALUE;
    v.d.ym.v = {y, m, word};
    return v;
}
// A day-to-second interval value flagged as holding a value.
Val dt(interval_dt x)
{
    Val v;
    v.d.dt.flag = DOP_FLAG_VALUE;
    v.d.dt.v = x;
    return v;
}
// A LOB value: the 47-byte head of kind 1 with its in-row bytes, or of kind
// 2 (data elsewhere) with head bytes 9-20 numbered. The LOB id (bytes 1-8)
// leaves its top 16 bits, where a node's sequence number would go, clear.
Val lob(uint8_t kind, const std::string &data)
{
    // The head starts as 47 zero bytes. The loop fills only bytes 1-6, so bytes 7-8, the top 16
    // bits of the id, stay clear.
    std::string loc(47, '\0');
    loc[0] = static_cast<char>(kind);
    for (int i = 1; i < 7; i++)
        loc[i] = static_cast<char>(0x10 + i);
    if (kind == 1) {
        const uint32_t n = static_cast<uint32_t>(data.size());
        // The in-row length is copied in host byte order into bytes 9-12. The fixture later
        // expects {5, 0, 0, 0} there.
        memcpy(&loc[9], &n, 4);
        // Kind 1 has its data placed after the full 47-byte head, so the locator is 47 + n bytes
        // long.
        loc += data;
    } else {
        for (int i = 9; i < 21; i++)
            loc[i] = static_cast<char>(i);
    }
    return str(loc);
}
// 1 when the stored decimal reads back as the value of the text.
bool dec_is(const Bytes &stored, const char *want)
{
    // The comparison is by value through xdec_cmp, so the test does not depend on the byte
    // encoding of the rounded result. Bytes that fail to read as a decimal give false.
    xdec x{}, w{};
    if (xdec_move_from_nrec(&x, stored.data(), static_cast<uint16_t>(stored.size())) < 0)
        return false;
    EXPECT_EQ(xdec_from_char(&w, want, static_cast<uint32_t>(strlen(want))), 0);
    return xdec_cmp(&x, &w) == 0;
}

// The server parameters as the writers read them: FLOAT_MODE (row 872) as
// the test sets it, every other row at its default. The fixture's tear-down
// puts the default reader back.
std::atomic<int32_t> g_float_mode{0};
// Only index 872 is answered from the test's atomic; every other parameter comes from the default
// reader. This lets one setting change while the rest keep their defaults.
int32_t float_mode_reader(sess_ctx *ctx, int32_t index)
{
    return index == 872 ? g_float_mode.load() : wv::dl::para_default(ctx, index);
}
void use_float_mode(int32_t mode)
{
    // The mode is stored before the reader is installed, so the first read through the new reader
    // already sees it.
    g_float_mode = mode;
    wv::dl::para_set_reader(float_mode_reader);
}

class Bdta3CprTest : public dtatest::BatchTest
{
  protected:
    void TearDown() override { dtatest::BatchTest::TearDown(); }
    // Writes the value as field 0 (the last field) of a one-field record
    // through the field writer: its bytes and pair, or empty with *rc set.
    // The measuring calls must agree with what was written.
    Bytes field(const ntype &t, Val &v, int32_t *rc, uint8_t *pair, uint8_t compressed = 1,
                int32_t bitmap = 0, int32_t fixed = -1, uint8_t encrypted = 0)
    {
        // The column's settings are made on the table before the writer or the measuring calls
        // read it.
        Table tb({t});
        tb.flds[0].compressed = compressed;
        tb.flds[0].encrypted = encrypted;
        tb.flds[0].cipher = encrypted ? &cipher : nullptr;
        // A negative fixed value means no flag array is passed at all; 0 or 1 becomes the one
        // entry of the array.
        const int32_t flags[1] = {fixed};
        // Three head bytes, 40000 bytes of room and 8 guard bytes, all filled with 0xA5. Any byte
        // written on a failure, or past the field, then shows up as a changed guard.
        Bytes buf(3 + 40000 + 8, 0xA5);
        // Byte 2 is zeroed so that the pair read afterwards comes only from this write.
        buf[2] = 0;
        uint8_t *cur = buf.data() + 3;
        *rc = bdta3_write_data_to_nrec(s.get(), nullptr, cell(v), &tb.d, buf.data(), &cur, 40000, 0,
                                       fixed < 0 ? nullptr : flags, 1, bitmap, 0);
        *pair = buf[2] & 3;
        // n is how far the writer moved the cursor past the head.
        const size_t n = static_cast<size_t>(cur - buf.data()) - 3;
        if (*rc < 0) {
            EXPECT_EQ(n, 0u) << "the cursor moved on a failure";
            EXPECT_EQ(buf[3], 0xA5) << "written on a failure";
            return {};
        }
        EXPECT_EQ(buf[3 + n], 0xA5) << "written past the field";
        uint16_t len = 0xEEEE;
        // The packed-length check runs only for a compressed column written without fixed-width
        // flags. The chosen-length check runs only without flags. Either length must equal the
        // bytes actually written.
        if (compressed != 0 && fixed < 0) {
            EXPECT_EQ(bdta3_calc_packed_data_len(s.get(), cell(v), &tb.d, 0, &len, bitmap), 0);
            EXPECT_EQ(len, n) << "packed length";
        }
        if (fixed < 0) {
            len = 0xEEEE;
            EXPECT_EQ(bdta3_calc_data_len(s.get(), cell(v), &tb.d, 0, &len, bitmap), 0);
            EXPECT_EQ(len, n) << "chosen length";
        }
        // Only the field's bytes are returned, without the three head bytes.
        return Bytes(buf.begin() + 3, buf.begin() + 3 + static_cast<long>(n));
    }
    dtatest::Session s;
    col_cipher_desc cipher{};
};

// The plain and appended lengths of a variable field by their own names:
// the prefix and header boundaries, NULL, a field past the stored count
// measured in the appended form, and a string longer than its column.
TEST_F(Bdta3CprTest, UnpackedAndAppendedLengths)
{
    // Field 2 lies past the stored count, so its lengths follow the appended form.
    Table tb({ty(NTYPE_VARCHAR, 200), ty(NTYPE_VARCHAR, 3), ty(NTYPE_VARCHAR, 200)}, 2);
    // Each case gives the field, the value length (-1 for NULL), the expected code and both
    // lengths. Field 0 shows the plain one-byte prefix reaching 127 (127 bytes give 128, 128 give
    // 130) and the appended one-byte header reaching 31 (31 give 32, 32 give 34). For field 2, the
    // unpacked length follows the appended form, and NULL costs one byte. Field 1's four bytes do
    // not fit its width 3 and get code -6108.
    struct Case {
        uint16_t fld;
        int n; // bytes of the value, -1 NULL
        int32_t rc;
        uint16_t unpacked, app;
    } cases[] = {
        {0, -1, 0, 0, 1},   {0, 0, 0, 1, 1},     {0, 127, 0, 128, 129}, {0, 128, 0, 130, 130},
        {0, 31, 0, 32, 32}, {0, 32, 0, 33, 34},  {2, 31, 0, 32, 32},    {2, 32, 0, 34, 34},
        {2, -1, 0, 1, 1},   {1, 4, -6108, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("field " + std::to_string(c.fld) + " bytes " + std::to_string(c.n));
        // A negative length becomes NULL; otherwise the value is that many 'x' bytes.
        Val v = c.n < 0 ? null() : str(std::string(size_t(c.n), 'x'));
        // 0xEEEE is a sentinel, so a length left untouched by the call cannot pass as a right
        // answer.
        uint16_t unpacked = 0xEEEE, app = 0xEEEE;
        EXPECT_EQ(bdta3_calc_unpacked_data_len(s.get(), cell(v), &tb.d, c.fld, &unpacked), c.rc);
        EXPECT_EQ(bdta3_calc_app_data_len(s.get(), cell(v), &tb.d, c.fld, &app), c.rc);
        // On failure each call records the code under its own name. The session is cleared so the
        // next case's checks see only its own entries.
        if (c.rc < 0) {
            EXPECT_TRUE(s.has(c.rc, "bdta3_calc_unpacked_data_len"));
            EXPECT_TRUE(s.has(c.rc, "bdta3_calc_app_data_len"));
            s.clear();
            continue;
        }
        EXPECT_EQ(unpacked, c.unpacked);
        EXPECT_EQ(app, c.app);
    }
    // Index 3 is outside the three-field descriptor, and both measuring calls refuse it with -543.
    uint16_t len = 0;
    Val v = str("a");
    EXPECT_EQ(bdta3_calc_unpacked_data_len(s.get(), cell(v), &tb.d, 3, &len), -543);
    EXPECT_EQ(bdta3_calc_app_data_len(s.get(), cell(v), &tb.d, 3, &len), -543);
}

TEST_F(Bdta3CprTest, CompressedForms)
{
    // The bit patterns of -1.0 and 0.001, which the cases expect stored whole as eight bytes.
    const double minus_one = -1.0, small = 0.001;
    uint64_t mb = 0, sb = 0;
    memcpy(&mb, &minus_one, 8);
    memcpy(&sb, &small, 8);
    // 2024-02-29: year 54 past 1970, the month's low bit in bit 7, then the
    // byte of the month's high bits and the day.
    const Bytes leap = bits({{2024, 15}, {2, 4}, {29, 5}}, 3);
    struct Case {
        const char *name;
        ntype t;
        Val v;
        Bytes want;
        uint8_t pair;
    };
    // The cases pin each type's widths and pairs. INTEGER uses 1 byte (pair 1) up to 255, 2 bytes
    // (pair 2) up to 65,535, and otherwise 4 bytes (pair 0), negatives included. BIGINT uses 2, 4
    // or 8 bytes. A DOUBLE that is a small whole number or whole hundredths gets a short form:
    // 1.25 is 0x80 | 125, and 3.5 is 350 (0x015E) in three bytes. 0.001 has no such form and stays
    // eight bytes.
    std::vector<Case> cases = {
        {"INTEGER 0", ty(NTYPE_INT), i4(0), {0}, 1},
        {"INTEGER 255", ty(NTYPE_INT), i4(255), {0xFF}, 1},
        {"INTEGER 256", ty(NTYPE_INT), i4(256), {0, 1}, 2},
        {"INTEGER 65,535", ty(NTYPE_INT), i4(65535), {0xFF, 0xFF}, 2},
        {"INTEGER 65,536", ty(NTYPE_INT), i4(65536), {0, 0, 1, 0}, 0},
        {"INTEGER -1 keeps its bytes", ty(NTYPE_INT), i4(-1), rep(4, 0xFF), 0},
        {"BIGINT 0", ty(NTYPE_BIGINT), i8(0), {0, 0}, 1},
        {"BIGINT 65,535", ty(NTYPE_BIGINT), i8(65535), {0xFF, 0xFF}, 1},
        {"BIGINT 65,536", ty(NTYPE_BIGINT), i8(65536), {0, 0, 1, 0}, 2},
        {"BIGINT 2^32-1", ty(NTYPE_BIGINT), i8(0xFFFFFFFFll), rep(4, 0xFF), 2},
        {"BIGINT 2^32", ty(NTYPE_BIGINT), i8(0x100000000ll), le(0x100000000ull, 8), 0},
        {"BIGINT -1", ty(NTYPE_BIGINT), i8(-1), rep(8, 0xFF), 0},
        {"DOUBLE 5", ty(NTYPE_DOUBLE), f8(5.0), {5}, 1},
        {"DOUBLE 1.25 in hundredths", ty(NTYPE_DOUBLE), f8(1.25), {0x80 | 125}, 1},
        {"DOUBLE 3.5 in three bytes", ty(NTYPE_DOUBLE), f8(3.5), {0x5E, 0x01, 0x00}, 2},
        {"DOUBLE -1 whole", ty(NTYPE_DOUBLE), f8(-1.0), le(mb, 8), 0},
        {"DOUBLE 0.001 whole", ty(NTYPE_DOUBLE), f8(0.001), le(sb, 8), 0},
        {"DATE in 2 bytes", ty(NTYPE_DATE), when(tm(2024, 2, 29)), {54, leap[2]}, 1},
        {"DATE before 1970 whole", ty(NTYPE_DATE), when(tm(1969, 1, 1)),
         bits({{1969, 15}, {1, 4}, {1, 5}}, 3), 0},
        {"DEC prefixed, as stored", ty(NTYPE_DEC, 10, 2), dec("0"), {0x81, 0x80}, 0},
        {"VARBINARY that zlib cannot shorten",
         ty(NTYPE_VARBINARY, 8),
         str("\x01\x02"),
         {0x82, 1, 2},
         0},
        {"BINARY that zlib cannot shorten keeps its width",
         ty(NTYPE_BINARY, 4),
         str("\x01\x02"),
         {1, 2, 0, 0},
         0},
        {"CHAR keeps its width when packing saves too little", ty(NTYPE_CHAR, 10), str("ab"),
         cat({text("ab"), rep(8, ' ')}), 0},
        {"VARCHAR too short to pack", ty(NTYPE_VARCHAR, 60), str("ab"), {0x82, 'a', 'b'}, 0},
        {"VARCHAR takes the blanks that fit",
         ty(NTYPE_VARCHAR, 4),
         str("ab", 5),
         {0x84, 'a', 'b', ' ', ' '},
         0},
        {"NULL INTEGER takes nothing", ty(NTYPE_INT), null(), {}, 3},
        {"NULL CHAR takes nothing", ty(NTYPE_CHAR, 10), null(), {}, 3},
        {"TIMESTAMP at its width, no zone shift", ty(NTYPE_DATETIME),
         when(tm(2024, 2, 29, 13, 14, 15, 123456000)),
         bits({{2024, 15}, {2, 4}, {29, 5}, {13, 5}, {14, 6}, {15, 6}, {123456, 20}}, 8), 0},
    };
    // rc and pair start at values the writer never leaves, so a call that sets neither fails the
    // checks.
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        int32_t rc = 1;
        uint8_t pair = 9;
        EXPECT_EQ(field(c.t, c.v, &rc, &pair), c.want);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(pair, c.pair);
    }
}

TEST_F(Bdta3CprTest, PackedTextAndBinaryReadBack)
{
    // The zlib state is set up before any case that may compress.
    dtatest::zlib_ready();
    struct Case {
        const char *name;
        ntype t;
        Val v;
        Bytes whole; // what the packed bytes must give back
        bool binary;
    };
    std::vector<Case> cases = {
        {"CHAR(40) in 6 bits", ty(NTYPE_CHAR, 40), str("ab"), cat({text("ab"), rep(38, ' ')}),
         false},
        {"VARCHAR of words", ty(NTYPE_VARCHAR, 60), str("hello world hello world"),
         text("hello world hello world"), false},
        {"VARBINARY through zlib", ty(NTYPE_VARBINARY, 1000), str(std::string(300, 'x')),
         rep(300, 'x'), true},
        {"BINARY padded, then through zlib", ty(NTYPE_BINARY, 400), str("\x01\x02"),
         cat({{1, 2}, rep(398, 0)}), true},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        int32_t rc = 1;
        uint8_t pair = 9;
        Bytes got = field(c.t, c.v, &rc, &pair);
        ASSERT_EQ(rc, 0);
        // A packed field carries pair 1 in every case here.
        EXPECT_EQ(pair, 1);
        wv::ByteReader r(got.data(), got.size());
        const uint8_t b = r.u8();
        // With the high bit set, the prefix is one byte holding the length in its low 7 bits.
        // Otherwise it is two bytes, high byte first. Example: 0x85 means 5 body bytes.
        const uint32_t n = (b & 0x80) ? (b & 0x7Fu) : ((uint32_t{b} << 8) | r.u8());
        const uint8_t *body = r.bytes(n);
        ASSERT_TRUE(r.ok() && r.at_end()) << "prefix and body";
        // The packed body plus at most two prefix bytes must be shorter than the whole value, so
        // each case proves that packing saved space.
        EXPECT_LT(n + 2, c.whole.size());
        Bytes back(70000);
        uint16_t out = 0;
        // Binary values are read back through the zlib decoder and text through the 6-bit form,
        // matching how each was packed.
        if (c.binary)
            ASSERT_EQ(dta_decompress_binary(body, n, back.data(), 8000, &out, 1), 0);
        else
            ASSERT_EQ(dta_decompress(body, n, back.data(), &out, DTA_CPR_FORM_6BIT), 0);
        back.resize(out);
        EXPECT_EQ(back, c.whole);
    }
}

TEST_F(Bdta3CprTest, BitmapColumn)
{
    dtatest::zlib_ready();
    int32_t rc = 1;
    uint8_t pair = 9;
    // A position list goes in with its kind byte in front.
    Val list = str(std::string("\x01\x00\x05\x00", 4));
    EXPECT_EQ(field(ty(NTYPE_VARBINARY, 4096), list, &rc, &pair, 0, 1),
              (Bytes{0x85, DTA_BMJ_POS_LIST, 1, 0, 5, 0}));
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(pair, 0);

    // A whole bitmap through zlib reads back as that bitmap.
    std::string map(DTA_BMJ_BITMAP_LEN, '\0');
    // Only two bits are set, far apart, so the rest of the map is zeros for zlib to shrink.
    map[3] = 0x10;
    map[2000] = 0x01;
    Val whole = str(map);
    Bytes got = field(ty(NTYPE_VARBINARY, 4096), whole, &rc, &pair, 0, 1);
    ASSERT_EQ(rc, 0);
    // The prefix width is read from the high bit, as with the packed text fields.
    const uint32_t pre = (got[0] & 0x80) ? 1 : 2;
    Bytes back(DTA_BMJ_BITMAP_LEN);
    uint16_t out = 0;
    EXPECT_NE(dta_decompress_bmj_bitmap_info(got.data() + pre,
                                             static_cast<uint32_t>(got.size() - pre), back.data(),
                                             DTA_BMJ_BITMAP_LEN, &out),
              nullptr);
    EXPECT_EQ(back, Bytes(map.begin(), map.end()));

    // An odd position list has no stored form.
    Val odd = str(std::string("\x01\x00\x05", 3));
    // Three bytes cannot be split into 16-bit positions. The writer refuses with -543 and writes
    // nothing, which the helper checks.
    EXPECT_TRUE(field(ty(NTYPE_VARBINARY, 4096), odd, &rc, &pair, 0, 1).empty());
    EXPECT_EQ(rc, -543);

    // Without the switch the same bytes are a plain field.
    Val plain = str(std::string("\x01\x00\x05", 3));
    // With the switch off, the same three bytes get the plain 0x83 prefix.
    EXPECT_EQ(field(ty(NTYPE_VARBINARY, 4096), plain, &rc, &pair, 0, 0), (Bytes{0x83, 1, 0, 5}));
}

TEST_F(Bdta3CprTest, FixedWidthFlagDecidesText)
{
    // The caller's fixed-width flag: a TIMESTAMP whose flag is clear is
    // text (prefixed), a CHAR whose flag is set stays text at its width.
    int32_t rc = 1;
    uint8_t pair = 9;
    Val t = when(tm(2024, 2, 29));
    const Bytes ts = bits({{2024, 15}, {2, 4}, {29, 5}}, 8);
    // With the flag at 0 the eight timestamp bytes are written as text, behind the prefix 0x88,
    // even though the column is compressed.
    EXPECT_EQ(field(ty(NTYPE_DATETIME), t, &rc, &pair, 1, 0, 0), cat({{0x88}, ts}));
    // With the flag at 1 the same eight bytes stand bare.
    EXPECT_EQ(field(ty(NTYPE_DATETIME), t, &rc, &pair, 1, 0, 1), ts);
    Val c = str("ab");
    // The CHAR is padded to its width 3 and, with the flag set, has no prefix.
    EXPECT_EQ(field(ty(NTYPE_CHAR, 3), c, &rc, &pair, 1, 0, 1), text("ab "));
}

TEST_F(Bdta3CprTest, CompressedAndEncipheredIsRefused)
{
    // The compressed forms have no enciphered variant: as written such a
    // column went to the page in the clear.
    int32_t rc = 1;
    uint8_t pair = 9;
    Val v = str("secret");
    // The helper also checks that the cursor did not move and that byte 3 was not written.
    EXPECT_TRUE(field(ty(NTYPE_VARCHAR, 20), v, &rc, &pair, 1, 0, -1, 1).empty());
    EXPECT_EQ(rc, NREC_EC_ENCRYPT);
    EXPECT_TRUE(s.has(NREC_EC_ENCRYPT, "bdta3_write_data_to_nrec"));
    // The packed-length call refuses the same column on its own, without any cipher descriptor set
    // on the table.
    Table tb({ty(NTYPE_VARCHAR, 20)});
    tb.flds[0].compressed = 1;
    tb.flds[0].encrypted = 1;
    uint16_t len = 0;
    EXPECT_EQ(bdta3_calc_packed_data_len(s.get(), cell(v), &tb.d, 0, &len, 0), NREC_EC_ENCRYPT);
}

TEST_F(Bdta3CprTest, RawForm)
{
    struct Case {
        const char *name;
        ntype t;
        Val v;
        int32_t rc;
        Bytes want;
    };
    std::vector<Case> cases = {
        {"CHAR padded", ty(NTYPE_CHAR, 3), str("a"), 0, text("a  ")},
        {"VARCHAR with the blanks that fit", ty(NTYPE_VARCHAR, 4), str("ab", 5), 0, text("ab  ")},
        {"VARCHAR with all its blanks", ty(NTYPE_VARCHAR, 10), str("ab", 2), 0, text("ab  ")},
        {"INTEGER", ty(NTYPE_INT), i4(-2), 0, {0xFE, 0xFF, 0xFF, 0xFF}},
        {"a long string is always refused", ty(NTYPE_VARCHAR, 3), str("abcd"), -6108, {}},
        {"an infinity is always refused", ty(NTYPE_DOUBLE), f8(INFINITY), -6102, {}},
    };
    // FLOAT_MODE 1 is set so that the infinity case shows the raw form refusing even where the
    // plain forms would accept it.
    use_float_mode(1);
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The session is cleared per case, so has() looks only at this case's error.
        s.clear();
        // There are 64 bytes but only 60 offered as room. The 0xA5 fill shows whether a refused
        // value wrote anything.
        Bytes out(64, 0xA5);
        uint16_t len = 0xEEEE;
        EXPECT_EQ(bdta3_to_rec_fld(s.get(), out.data(), 60, cell(c.v), &c.t, &len), c.rc);
        if (c.rc == 0) {
            EXPECT_EQ(Bytes(out.begin(), out.begin() + len), c.want);
        } else {
            EXPECT_TRUE(s.has(c.rc, "bdta3_to_rec_fld"));
            EXPECT_EQ(out[0], 0xA5);
        }
    }
    // NULL writes nothing and leaves the length alone.
    Val n = null();
    uint8_t out[4] = {0xA5};
    uint16_t len = 0xEEEE;
    const ntype t = ty(NTYPE_INT);
    EXPECT_EQ(bdta3_to_rec_fld(s.get(), out, 4, cell(n), &t, &len), 0);
    EXPECT_EQ(len, 0xEEEE);
    EXPECT_EQ(out[0], 0xA5);
}

TEST_F(Bdta3CprTest, LocalTimeZoneIsShiftedInThePlainFormOnly)
{
    // A session at UTC+1 on a server at UTC: the plain form keeps the
    // server's time, the raw (and so the compressed) form the value's.
    sess_mem_acct acct{};
    // The session's zone is 60 minutes and the server's is 0, so the shift in the plain form is
    // one hour.
    acct.time_zone = 60;
    s.ctx.mem_sess = &acct;
    global_dta_var.server_tz = 0;
    const ntype t = ty(NTYPE_DATETIME, 0, 0x1000);
    Val v = when(tm(2024, 2, 29, 13, 0, 0));
    const Bytes at13 = bits({{2024, 15}, {2, 4}, {29, 5}, {13, 5}}, 8);
    const Bytes at12 = bits({{2024, 15}, {2, 4}, {29, 5}, {12, 5}}, 8);
    uint8_t out[16];
    uint16_t len = 0;
    uint8_t code = 9;
    // The plain writer turns 13:00 into 12:00 (at12).
    ASSERT_EQ(bdta3_to_rec_fld_with_len(s.get(), out, 16, cell(v), &t, &len, &code, 1, 0), 0);
    EXPECT_EQ(Bytes(out, out + len), at12);
    // The raw writer keeps 13:00 as the value holds it.
    ASSERT_EQ(bdta3_to_rec_fld(s.get(), out, 16, cell(v), &t, &len), 0);
    EXPECT_EQ(Bytes(out, out + len), at13);
    int32_t rc = 1;
    uint8_t pair = 9;
    // The compressed form matches the raw one and is not shifted.
    EXPECT_EQ(field(t, v, &rc, &pair), at13);
    // The session pointer is cleared because acct is a local that ends with this test.
    s.ctx.mem_sess = nullptr;
}

TEST_F(Bdta3CprTest, FloatModeLetsPlainFormsKeepInfinities)
{
    // FLOAT_MODE comes from the server's parameters, read at each write.
    struct Case {
        const char *name;
        ntype t;
        Val v;
        Bytes stored;
    };
    std::vector<Case> cases = {
        {"DOUBLE +inf", ty(NTYPE_DOUBLE), f8(INFINITY), le(0x7FF0000000000000ull, 8)},
        {"DOUBLE -inf", ty(NTYPE_DOUBLE), f8(-INFINITY), le(0xFFF0000000000000ull, 8)},
        {"REAL +inf", ty(NTYPE_REAL), f4(INFINITY), le(0x7F800000u, 4)},
        {"REAL -inf", ty(NTYPE_REAL), f4(-INFINITY), le(0xFF800000u, 4)},
    };
    // The mode runs 0, then 1, then 0 again. The return to 0 shows that the writers read the
    // setting at each call rather than keeping the first value.
    for (int32_t mode : {0, 1, 0}) {
        use_float_mode(mode);
        for (Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + " FLOAT_MODE " + std::to_string(mode));
            uint8_t out[16];
            uint16_t len = 0;
            uint8_t code = 9;
            // Mode 0 refuses an infinity with -6102, and mode 1 accepts it.
            const int32_t want = mode == 0 ? -6102 : 0;
            EXPECT_EQ(
                bdta3_to_rec_fld_with_len(s.get(), out, 16, cell(c.v), &c.t, &len, &code, 1, 0),
                want);
            // The bytes are only compared on success; on a refusal out holds nothing defined. The
            // expected bytes are the IEEE bit patterns of the infinities, little-endian.
            if (want == 0) {
                EXPECT_EQ(Bytes(out, out + len), c.stored);
            }
            // The appended writer follows the same mode as the plain one.
            EXPECT_EQ(
                bdta3_to_rec_app_fld_with_len(s.get(), cell(c.v), &c.t, 1, 0, out, 16, &len, &code),
                want);
            // The compressed form always refuses.
            int32_t rc = 1;
            uint8_t pair = 9;
            // The compressed form refuses in every mode, so the helper returns nothing.
            EXPECT_TRUE(field(c.t, c.v, &rc, &pair).empty());
            EXPECT_EQ(rc, -6102);
        }
    }
}

TEST_F(Bdta3CprTest, FieldWritersOneAtATime)
{
    // Fields 0 (INTEGER, map-covered) and 1 (VARCHAR, appended).
    Table tb({ty(NTYPE_INT), ty(NTYPE_VARCHAR, 10)}, 1);
    Bytes buf(32, 0xA5);
    buf[2] = 0;
    uint8_t *cur = buf.data() + 3;
    Val a = i4(7), b = str("ab");
    // In this call the final argument is 1, and afterwards byte 2 reads NREC_PAIR_CHANGED.
    EXPECT_EQ(bdta3_write_data_to_nrec(s.get(), nullptr, cell(a), &tb.d, buf.data(), &cur, 29, 0,
                                       nullptr, 1, 0, 1),
              0);
    // The INTEGER is not compressed, so it takes its full 4 bytes and the cursor moves from offset
    // 3 to offset 7.
    EXPECT_EQ(cur, buf.data() + 7);
    EXPECT_EQ(buf[2], NREC_PAIR_CHANGED);
    // Position 1 holds the appended field: header and bytes, map untouched.
    EXPECT_EQ(bdta3_write_data_to_nrec(s.get(), nullptr, cell(b), &tb.d, buf.data(), &cur, 25, 1,
                                       nullptr, 1, 0, 0),
              0);
    // The appended VARCHAR follows the integer as a one-byte header 0x82 (length 2) and its bytes.
    // Byte 2 keeps what the first write set.
    EXPECT_EQ(Bytes(buf.begin() + 3, buf.begin() + 10), (Bytes{7, 0, 0, 0, 0x82, 'a', 'b'}));
    EXPECT_EQ(buf[2], NREC_PAIR_CHANGED);
    // The appended writer alone: marked, NULL, and no room.
    uint8_t *p = buf.data() + 10;
    // With the final argument 1 the header becomes 0xA2: the same length 2 as 0x82, with 0x20 also
    // set.
    EXPECT_EQ(bdta3_write_app_data_to_nrec(s.get(), nullptr, cell(b), &tb.d, &p, 3, 1, 1, 1), 0);
    EXPECT_EQ(Bytes(buf.begin() + 10, buf.begin() + 13), (Bytes{0xA2, 'a', 'b'}));
    Val n = null();
    // A NULL appended field is the single byte 0xE0.
    EXPECT_EQ(bdta3_write_app_data_to_nrec(s.get(), nullptr, cell(n), &tb.d, &p, 1, 1, 1, 0), 0);
    EXPECT_EQ(buf[13], 0xE0);
    // Two bytes of room cannot hold the header and the two value bytes. The call refuses, and the
    // cursor stays at offset 14 with byte 14 unwritten.
    EXPECT_EQ(bdta3_write_app_data_to_nrec(s.get(), nullptr, cell(b), &tb.d, &p, 2, 1, 1, 0),
              NREC_EC_TOO_LONG);
    EXPECT_EQ(p, buf.data() + 14);
    EXPECT_EQ(buf[14], 0xA5);

    // Each case rewrites the table's position list, and fix() rebuilds the descriptor from it. {1,
    // 0} puts the appended field 1 at position 0, which the map covers.
    struct Bad {
        const char *name;
        uint32_t position;
        std::vector<uint16_t> pos;
    } bad[] = {
        {"position outside the descriptor", 2, {0, 1}},
        {"appended field in a map-covered position", 0, {1, 0}},
    };
    for (const Bad &c : bad) {
        SCOPED_TRACE(c.name);
        tb.pos = c.pos;
        tb.fix();
        cur = buf.data() + 3;
        EXPECT_EQ(bdta3_write_data_to_nrec(s.get(), nullptr, cell(a), &tb.d, buf.data(), &cur, 29,
                                           c.position, nullptr, 1, 0, 0),
                  -543);
        // A refused write leaves the cursor where it started.
        EXPECT_EQ(cur, buf.data() + 3);
    }
    // The appended writer also refuses position 2 of the two-position descriptor.
    EXPECT_EQ(bdta3_write_app_data_to_nrec(s.get(), nullptr, cell(b), &tb.d, &p, 20, 2, 1, 0),
              -543);
}

// Records of a batch: (INTEGER | VARCHAR(10), VARBINARY(20)) with the
// transaction id and ROWID columns behind them.
class Bdta3ReplTest : public dtatest::BatchTest
{
  protected:
    void SetUp() override
    {
        dtatest::BatchTest::SetUp();
        // The five column types are those in types. The table t describes only the first three, so
        // the BIGINT and ROWID columns trail it.
        batch = bdta3_create_with_col_data(s.get(), m.mo(), 5, types, 4);
        ASSERT_NE(batch, nullptr);
        // Row r gets r, "r0" or "r1", the byte 0x09, a BIGINT of 1 and a ROWID with only its flag
        // set.
        for (uint32_t r = 0; r < 2; r++) {
            put(r, 0, i4(static_cast<int32_t>(r)));
            put(r, 1, str(r == 0 ? "r0" : "r1"));
            put(r, 2, str("\x09"));
            put(r, 3, i8(1));
            Val rid;
            rid.d.rowid.flag = DOP_FLAG_VALUE;
            put(r, 4, rid);
        }
        // The row count is set once both rows are filled.
        batch->n_rows = 2;
    }
    void TearDown() override
    {
        // The tracker must be back to zero blocks after the batch is freed, so anything the writer
        // leaves allocated fails the test.
        bdta3_free2(s.get(), m.mo(), batch);
        EXPECT_EQ(m.blocks(), 0u);
        dtatest::BatchTest::TearDown();
    }
    void put(uint32_t row, uint16_t c, Val v)
    {
        // A std::list keeps each Val at a fixed address as more are added, so cell pointers into
        // earlier values stay valid.
        kept.push_back(std::move(v));
        ASSERT_EQ(bdta3_put_fld_data(s.get(), batch, cell(kept.back()), m.mo(), row, c), 0);
    }
    nrectest::Parsed write(uint32_t row, dop_data *const *const *repl)
    {
        Bytes buf(256, 0xA5);
        int32_t err = 1;
        // Row 0 is converted under the table's descriptor into a 256-byte buffer, with repl as the
        // per-position replacement arrays. The record is then parsed with the table's shape.
        EXPECT_NE(bdta3_convert_to_nrec(s.get(), m.mo(), batch, row, 0, &t.d, buf.data(), 256,
                                        nullptr, 0, &err, 0, 0, 1, 0, 1, repl),
                  nullptr);
        EXPECT_EQ(err, 0);
        return nrectest::parse(buf.data(), buf.size(), t.shape());
    }
    const uint16_t types[5] = {NTYPE_INT, NTYPE_VARCHAR, NTYPE_VARBINARY, NTYPE_BIGINT,
                               NTYPE_ROWID};
    Table t{{ty(NTYPE_INT), ty(NTYPE_VARCHAR, 10), ty(NTYPE_VARBINARY, 20)}};
    dtatest::Session s;
    dtatest::Tracker m;
    bdta3 *batch = nullptr;
    std::list<Val> kept;
};

TEST_F(Bdta3ReplTest, ReplacementValuesAreWrittenMarked)
{
    Val zz = str("zz");
    // The array is indexed by row: row 0 has no entry and keeps the batch's cell, and row 1 is
    // replaced by "zz". repl is indexed by position, so only position 1 (the VARCHAR) has an
    // array.
    dop_data *vc[2] = {nullptr, cell(zz)};
    dop_data *const *repl[2] = {vc, nullptr};
    struct Case {
        uint32_t row;
        std::string vc;
        uint32_t pair;
    } cases[] = {{0, "r0", NREC_PAIR_VALUE}, {1, "zz", NREC_PAIR_CHANGED}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.row);
        nrectest::Parsed p = write(c.row, repl);
        ASSERT_EQ(p.err, "");
        EXPECT_EQ(p.main[1].bytes, text(c.vc));
        EXPECT_EQ(p.main[1].state, c.pair);
        // Position 2 has no array, so its batch value 0x09 is written unmarked in both rows.
        EXPECT_EQ(p.main[2].bytes, (Bytes{9}));
        EXPECT_EQ(p.main[2].state, NREC_PAIR_VALUE);
    }
    // No arrays, or no array for the position: the batch's own cells.
    EXPECT_EQ(write(1, nullptr).main[1].bytes, text("r1"));
    dop_data *const *none[2] = {nullptr, nullptr};
    // An array of null entries behaves like no arrays: the value is unmarked.
    EXPECT_EQ(write(1, none).main[1].state, NREC_PAIR_VALUE);
}

TEST_F(Bdta3ReplTest, ReplacementFollowsTheRowSelector)
{
    // Column 1's selector maps row 0 to 1: the entry is the mapped row's.
    uint16_t sel[2] = {1, 0};
    // The selector swaps the rows for column 1, so the replacement array is also looked up at the
    // mapped row. Writing row 0 reads entry 1 ("zz"). Writing row 1 reads entry 0, which is empty,
    // and so falls back to row 0's own cell "r0".
    batch->cols[1].row_sel = sel;
    Val zz = str("zz");
    dop_data *vc[2] = {nullptr, cell(zz)};
    dop_data *const *repl[2] = {vc, nullptr};
    nrectest::Parsed p0 = write(0, repl);
    EXPECT_EQ(p0.main[1].bytes, text("zz"));
    EXPECT_EQ(p0.main[1].state, NREC_PAIR_CHANGED);
    nrectest::Parsed p1 = write(1, repl);
    EXPECT_EQ(p1.main[1].bytes, text("r0"));
    EXPECT_EQ(p1.main[1].state, NREC_PAIR_VALUE);
    // The selector points at a local array, so it is cleared before the test ends.
    batch->cols[1].row_sel = nullptr;
}

TEST_F(Bdta3ReplTest, CompressedLengthsEqualRandomRecords)
{
    // Rows of (INTEGER | VARCHAR, VARBINARY) all compressed, the VARBINARY
    // as the bitmap column when the switch is on: the lengths measured
    // ahead are the records' lengths.
    dtatest::zlib_ready();
    t.flds[0].compressed = 1;
    t.flds[1].compressed = 1;
    t.flds[2].compressed = 1;
    t.flds[1].type = ty(NTYPE_VARCHAR, 200);
    t.flds[2].type = ty(NTYPE_VARBINARY, 300);
    // A fixed seed makes a failing round repeat the same values.
    std::mt19937 rng(63);
    for (int i = 0; i < 200; i++) {
        SCOPED_TRACE(i);
        // Even rounds run with the bitmap switch off and odd rounds with it on.
        const int32_t bitmap = i % 2;
        // A fresh batch a round: a string put over an occupied cell keeps
        // the earlier block.
        bdta3_free2(s.get(), m.mo(), batch);
        batch = bdta3_create_with_col_data(s.get(), m.mo(), 5, types, 4);
        ASSERT_NE(batch, nullptr);
        // The row count is set before the cells here; put only fills cells.
        batch->n_rows = 2;
        for (uint32_t r = 0; r < 2; r++) {
            put(r, 3, i8(1));
            Val rid;
            rid.d.rowid.flag = DOP_FLAG_VALUE;
            put(r, 4, rid);
            // k picks which column, if any, is NULL in this row: 0 is the INTEGER, 1 the VARCHAR,
            // 2 the VARBINARY, and 3 none.
            const uint32_t k = rng() % 4;
            // A random 32-bit value shifted right by 0-31 bits spreads the integers over the 1-,
            // 2- and 4-byte forms. An unshifted value may come out negative after the cast.
            put(r, 0, k == 0 ? null() : i4(static_cast<int32_t>(rng() >> (rng() % 32))));
            // Lengths run from 0 to 149, with about a third blanks and the rest 'a' to 'd', so
            // both packed and unpacked text occur.
            std::string vc(rng() % 150, ' ');
            for (char &ch : vc)
                ch = rng() % 3 == 0 ? ' ' : static_cast<char>('a' + rng() % 4);
            put(r, 1, k == 1 ? null() : str(vc));
            // Even lengths of small positions: a position list either way.
            std::string vb(2 * (rng() % 100), '\0');
            for (size_t b = 0; b < vb.size(); b += 2)
                vb[b] = static_cast<char>(rng() % 8);
            put(r, 2, k == 2 ? null() : str(vb));
        }
        // Each record's expected length starts from the header for three stored fields plus the
        // fixed 12 that the fixture also adds. The field lengths are added onto it.
        std::vector<uint32_t> rec(2, bdta3_get_header_size_for_nrec_cluster(3) + 12);
        std::vector<uint16_t> l0(2), l1(2), len_first(2);
        std::vector<int16_t> o0(2), o1(2);
        uint16_t *lens[2] = {l0.data(), l1.data()};
        int16_t *offs[2] = {o0.data(), o1.data()};
        const bdta3_rec_limits wide = {32767, 65535, 32767, 32767};
        // The fixed INTEGER is measured alone: the range calls size the
        // variable fields only.
        for (uint32_t r = 0; r < 2; r++) {
            dop_data v{};
            ASSERT_NE(bdta3_col_get_fld_data2(s.get(), &batch->cols[0], &v, r), nullptr);
            // The integer is measured with the same bitmap switch as the records, though the
            // switch is meant to affect only the VARBINARY.
            ASSERT_EQ(bdta3_calc_data_len(s.get(), &v, &t.d, 0, &len_first[r], bitmap), 0);
            rec[r] += len_first[r];
        }
        // The range call covers rows 0-1 and adds the variable fields' lengths into rec, under
        // wide limits and the round's bitmap switch.
        ASSERT_EQ(bdta3_calc_rec_len_arr(s.get(), batch, 0, 2, &t.d, 1, rec.data(), nullptr,
                                         nullptr, lens, offs, 0, &wide, bitmap),
                  0);
        for (uint32_t r = 0; r < 2; r++) {
            Bytes buf(2048);
            int32_t err = 1;
            ASSERT_NE(bdta3_convert_to_nrec(s.get(), m.mo(), batch, r, 0, &t.d, buf.data(), 2048,
                                            nullptr, 0, &err, 0, 0, 1, bitmap, 1, nullptr),
                      nullptr);
            // Each record's stored length must equal the sum measured ahead.
            EXPECT_EQ(nrec_get_len(buf.data()), rec[r]);
        }
    }
}

// One row of decimal, date/time, interval and LOB columns written as a
// record: each field's bytes as the formats lay them out.
class Bdta3FixtureTest : public dtatest::BatchTest
{
  protected:
    void TearDown() override
    {
        // A test that never called record has no batch to free.
        if (batch != nullptr)
            bdta3_free2(s.get(), m.mo(), batch);
        EXPECT_EQ(m.blocks(), 0u);
        dtatest::BatchTest::TearDown();
    }
    // Writes vals (one per type) as row 0; the parsed record.
    nrectest::Parsed record(const std::vector<ntype> &ts, std::vector<Val> vals, int32_t *err)
    {
        // The types are followed by a BIGINT and a ROWID column, filled with 0x11 and 0x22 and
        // checked as the record's transaction id and rowid.
        std::vector<uint16_t> codes;
        for (const ntype &t : ts)
            codes.push_back(t.type);
        codes.push_back(NTYPE_BIGINT);
        codes.push_back(NTYPE_ROWID);
        // Each call replaces the previous batch, so one test may write several records.
        if (batch != nullptr)
            bdta3_free2(s.get(), m.mo(), batch);
        batch = bdta3_create_with_col_data(s.get(), m.mo(), static_cast<uint16_t>(codes.size()),
                                           codes.data(), 1);
        EXPECT_NE(batch, nullptr);
        vals.push_back(i8(0x11));
        Val rid;
        rid.d.rowid.flag = DOP_FLAG_VALUE;
        rid.d.rowid.rowno = 0x22;
        vals.push_back(rid);
        for (uint16_t c = 0; c < vals.size(); c++) {
            kept.push_back(vals[c]);
            EXPECT_EQ(bdta3_put_fld_data(s.get(), batch, cell(kept.back()), m.mo(), 0, c), 0);
        }
        batch->n_rows = 1;
        table = std::make_unique<Table>(ts);
        Bytes buf(1024, 0xA5);
        *err = 1;
        // On a refusal an empty Parsed is returned and *err holds the code, so the caller can
        // check the code alone.
        if (bdta3_convert_to_nrec(s.get(), m.mo(), batch, 0, 0, &table->d, buf.data(), 1024,
                                  nullptr, 0, err, 0, 0, 1, 0, 0, nullptr) == nullptr)
            return {};
        nrectest::Parsed p = nrectest::parse(buf.data(), buf.size(), table->shape());
        EXPECT_EQ(p.err, "");
        // The lengths measured ahead are the bytes written: a decimal as
        // rounded to its column, a LOB as its locator's record form.
        uint32_t want = bdta3_get_header_size_for_nrec_cluster(table->d.n_stored) + 12;
        for (uint16_t f = 0; f < ts.size(); f++) {
            uint16_t len = 0;
            EXPECT_EQ(bdta3_calc_data_len(s.get(), cell(vals[f]), &table->d, f, &len, 0), 0);
            want += len;
        }
        EXPECT_EQ(p.len, want);
        EXPECT_EQ(p.rowid, 0x22u);
        EXPECT_EQ(p.trx_id, 0x11u);
        return p;
    }
    dtatest::Session s;
    dtatest::Tracker m;
    bdta3 *batch = nullptr;
    std::unique_ptr<Table> table;
    std::list<Val> kept;
};

TEST_F(Bdta3FixtureTest, DateTimeFields)
{
    // The nanoseconds are 123456789. The microsecond forms keep 123456 and the nanosecond forms
    // all nine digits.
    const wvtime v = tm(2024, 2, 29, 13, 14, 15, 123456789);
    wvtime zoned = v;
    zoned.zone = -480;
    const Bytes date = bits({{2024, 15}, {2, 4}, {29, 5}}, 3);
    // 5 + 6 + 6 + 20 = 37 bits fit in 5 bytes. With a 30-bit fraction the time takes 47 bits,
    // which fit in 6 bytes.
    const Bytes time_us = bits({{13, 5}, {14, 6}, {15, 6}, {123456, 20}}, 5);
    const Bytes time_ns = bits({{13, 5}, {14, 6}, {15, 6}, {123456789, 30}}, 6);
    // The zone -480 is stored as its 16-bit two's complement, low byte first.
    const Bytes zone = le(static_cast<uint16_t>(-480), 2);
    // Negative years: the low 15 bits.
    const Bytes bc = bits({{32768 - 4712, 15}, {1, 4}, {1, 5}}, 3);
    int32_t err = 0;
    nrectest::Parsed p =
        record({ty(NTYPE_DATE), ty(NTYPE_TIME), ty(NTYPE_DATETIME), ty(NTYPE_DATETIME2),
                ty(NTYPE_TIME_TZ), ty(NTYPE_DATETIME_TZ), ty(NTYPE_DATETIME2_TZ), ty(NTYPE_DATE)},
               {when(v), when(v), when(v), when(v), when(zoned), when(zoned), when(zoned),
                when(tm(-4712, 1, 1))},
               &err);
    ASSERT_EQ(err, 0);
    ASSERT_EQ(p.main.size(), 8u);
    // DATETIME and the TIME forms carry microseconds; DATETIME2 and its zoned form carry
    // nanoseconds. The zoned forms end with the two zone bytes. The zone 1000 set by tm appears in
    // no field.
    const Bytes want[8] = {date,
                           time_us,
                           cat({date, time_us}),
                           cat({date, time_ns}),
                           cat({time_us, zone}),
                           cat({date, time_us, zone}),
                           cat({date, time_ns, zone}),
                           bc};
    for (int i = 0; i < 8; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(p.main[i].bytes, want[i]);
        EXPECT_EQ(p.main[i].state, NREC_PAIR_VALUE);
    }
}

TEST_F(Bdta3FixtureTest, IntervalFields)
{
    const int32_t ym_word = INTERVAL_NTYPE(INTERVAL_YEAR_TO_MONTH, 2, 0);
    const int32_t dt_word = INTERVAL_NTYPE(INTERVAL_DAY_TO_SECOND, 3, 6);
    int32_t err = 0;
    nrectest::Parsed p = record({ty(NTYPE_INTERVAL_YM, 0, static_cast<uint16_t>(ym_word)),
                                 ty(NTYPE_INTERVAL_DT, 0, static_cast<uint16_t>(dt_word))},
                                {ym(-12, -3, ym_word), dt({400, 5, 6, 7, 890, dt_word})}, &err);
    ASSERT_EQ(err, 0);
    // The year-month field is three little-endian 32-bit words: year, month and the interval word,
    // with negatives in two's complement.
    EXPECT_EQ(p.main[0].bytes, cat({le(static_cast<uint32_t>(-12), 4),
                                    le(static_cast<uint32_t>(-3), 4), le(ym_word, 4)}));
    // The day-to-second field is six little-endian 32-bit words in the order the value holds them,
    // ending with the word.
    EXPECT_EQ(p.main[1].bytes,
              cat({le(400, 4), le(5, 4), le(6, 4), le(7, 4), le(890, 4), le(dt_word, 4)}));

    // A leading field past the column's precision is refused before the
    // record takes it.
    s.clear();
    // A year of 100 has three digits, past the column's leading precision of 2. Both the field
    // writer and the record writer log the code.
    record({ty(NTYPE_INTERVAL_YM, 0, static_cast<uint16_t>(ym_word))}, {ym(100, 0, ym_word)}, &err);
    EXPECT_LT(err, 0);
    EXPECT_TRUE(s.has(err, "bdta3_to_rec_fld_with_len"));
    EXPECT_TRUE(s.has(err, "bdta3_convert_to_nrec"));
}

TEST_F(Bdta3FixtureTest, DecimalFields)
{
    struct Case {
        const char *in;
        uint16_t prec, scale;
        const char *back; // the stored value read back
    } cases[] = {
        {"123.45", 10, 2, "123.45"},
        {"-0.5", 10, 2, "-0.5"},
        {"1.005", 5, 2, "1.01"}, // rounded half away from zero to the scale
        {"0", 10, 2, "0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        int32_t err = 0;
        nrectest::Parsed p = record({ty(NTYPE_DEC, c.prec, c.scale)}, {dec(c.in)}, &err);
        ASSERT_EQ(err, 0);
        EXPECT_TRUE(dec_is(p.main[0].bytes, c.back));
    }
    int32_t err = 0;
    nrectest::Parsed zero = record({ty(NTYPE_DEC, 10, 2)}, {dec("0")}, &err);
    // In a record, zero is the single byte 0x80. The compressed case in CompressedForms shows the
    // same byte behind the prefix 0x81.
    EXPECT_EQ(zero.main[0].bytes, (Bytes{0x80}));
    // Too many digits for the column.
    s.clear();
    // 123.45 needs five digits, but the column allows three, so the record is refused with -6102.
    record({ty(NTYPE_DEC, 3, 2)}, {dec("123.45")}, &err);
    EXPECT_EQ(err, -6102);
    EXPECT_TRUE(s.has(-6102, "bdta3_convert_to_nrec"));
    // The integer forms: scaled by the column's scale, little-endian.
    nrectest::Parsed ints =
        record({ty(NTYPE_DEC4, 9, 2), ty(NTYPE_DEC8, 18, 3)}, {dec("-1.5"), dec("2.25")}, &err);
    ASSERT_EQ(err, 0);
    EXPECT_EQ(ints.main[0].bytes, le(static_cast<uint32_t>(-150), 4));
    EXPECT_EQ(ints.main[1].bytes, le(2250, 8));
}

TEST_F(Bdta3FixtureTest, LobFields)
{
    // Kind 1: head bytes 0-12 and the in-row bytes; kind 2: head bytes 0-20.
    Val in_row = lob(1, "hello");
    Val elsewhere = lob(2, "");
    // Kind 1 stores head bytes 0-12: the kind, the id bytes 0x11-0x16, two clear bytes and the
    // length 5. The in-row bytes follow, skipping head bytes 13-46.
    Bytes head1 = {1, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0, 0, 5, 0, 0, 0};
    // Kind 2 stores head bytes 0-20: the same first nine bytes, then bytes 9-20 each holding their
    // own index.
    Bytes head2 = {2, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0, 0};
    for (uint8_t i = 9; i < 21; i++)
        head2.push_back(i);
    int32_t err = 0;
    nrectest::Parsed p = record({ty(NTYPE_BLOB), ty(NTYPE_TEXT)}, {in_row, elsewhere}, &err);
    ASSERT_EQ(err, 0);
    EXPECT_EQ(p.main[0].bytes, cat({head1, text("hello")}));
    EXPECT_EQ(p.main[1].bytes, head2);
    // A locator cut short of its own length is refused.
    Val cut = lob(1, "hello");
    // Forty-nine bytes keep the whole head but only 2 of the 5 in-row bytes its length field
    // declares. The cell's length is cut to match.
    cut.bytes.resize(49);
    cut.d.str.len = 49;
    s.clear();
    record({ty(NTYPE_BLOB)}, {cut}, &err);
    EXPECT_EQ(err, DOP_EC_INVALID_LOB);
}

} // namespace
} // namespace bdta3_nrec_cpr_test
