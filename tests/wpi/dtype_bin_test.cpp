// Server values as bytes: binary and character values (copied, or read as
// hexadecimal digits under compatibility mode 1), the machine image of
// numbers and the ROWID form. One value alone and as a one-row batch must
// agree; the images are checked against Python's struct.
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>

#include "dtype_support.h"
#include "wv/wvrd.h"
#include "wv_test.h"

namespace dtype_bin_test
{
namespace
{

using namespace dtest;

// One server value in two shapes: rec feeds the one-value path, and cell or str feeds the batch
// path. blanks is how many trailing blanks the batch cell adds.
struct Val {
    dtype_info type;
    Bytes rec;
    Bytes cell;
    std::string str;
    uint32_t blanks = 0;
    bool is_str = false;
};

// A declared length beyond the text pads the record with blanks, and blanks tells the batch cell
// how many: "ab" declared 6 gives the record "ab    " and blanks 4.
Val v_str(int32_t type, const std::string &s, uint32_t declared = 0)
{
    Val v{col(type, static_cast<int32_t>(declared)), text(s), {}, s, 0, true};
    if (declared > s.size()) {
        v.blanks = declared - static_cast<uint32_t>(s.size());
        v.rec.resize(declared, ' '); // the message carries the blanks
    }
    return v;
}

// rec is T's little-endian image. widen stores the batch cell as int32_t instead, as done for the
// one- and two-byte types.
template <typename T> Val v_num(int32_t type, T x, bool widen = false)
{
    Val v{col(type, sizeof(T)), le<T>(x), {}, {}, 0, false};
    v.cell = widen ? le<int32_t>(static_cast<int32_t>(x)) : le<T>(x);
    return v;
}

struct Res {
    int32_t rc;
    Bytes bytes; // what was placed
    int64_t full;
    int32_t consumed;
};

// Runs the one-value path and a one-row batch with the same capacity and mode, and checks that
// they agree. A failing call must be the row's only record. Otherwise the row records nothing for
// 70000 or the single call's code (such as 70004 when cut), and its octet length, written length
// and bytes must match. It returns the one-value result.
Res run_both(const Val &v, int64_t cap, uint8_t compat = 0)
{
    Ctx c;
    c.zone.compatible_mode = compat;
    Out o = one(c, v.type, v.rec, WSQL_C_BINARY, cap);
    // Text cells are colstr-sized. Number cells take the byte count of their stored image.
    BatchCol b(v.is_str ? static_cast<int16_t>(sizeof(colstr))
                        : static_cast<int16_t>(v.cell.size()));
    if (v.is_str)
        b.add_str(v.str, v.blanks);
    else
        b.add_raw(v.cell.data());
    Fill f(1, cap);
    EXPECT_EQ(f.run(c, v.type, b.done(), WSQL_C_BINARY, 0, 1), 70000);
    std::vector<int32_t> codes = f.codes(0);
    Res r{o.rc, {}, o.full, o.consumed};
    if (o.rc < 0) {
        EXPECT_EQ(codes, std::vector<int32_t>{o.rc});
        return r;
    }
    EXPECT_EQ(codes, o.rc == 70000 ? std::vector<int32_t>{} : std::vector<int32_t>{o.rc});
    EXPECT_EQ(f.oct[0], o.full);
    EXPECT_EQ(f.wr[0], o.written);
    r.bytes.assign(o.buf, o.buf + o.written);
    EXPECT_EQ(Bytes(f.elem(0), f.elem(0) + o.written), r.bytes);
    return r;
}

struct Case {
    const char *what;
    Val v;
    int64_t cap;
    uint8_t compat;
    int32_t rc;
    Bytes want;
    int64_t full;
    int32_t consumed;
};

TEST(BinaryTarget, TextAndBytes)
{
    // Under mode 1 the text is read as hex. An odd count gets a leading zero ("ABC" gives 0A BC),
    // a 0x prefix is skipped, and a cut to 2 bytes reports full 3 but 4 digits consumed. Mode 0
    // copies the text.
    const Case cases[] = {
        {"hex 0aFF", v_str(2, "0aFF"), 8, 1, 70000, {0x0A, 0xFF}, 2, 4},
        {"the same text copied", v_str(2, "0aFF"), 8, 0, 70000, text("0aFF"), 4, 4},
        {"hex odd count", v_str(2, "ABC"), 8, 1, 70000, {0x0A, 0xBC}, 2, 3},
        {"hex with a prefix", v_str(2, "0x0A1B"), 8, 1, 70000, {0x0A, 0x1B}, 2, 6},
        {"hex bad digit", v_str(2, "AG"), 8, 1, WPI_ERR_HEX_DIGITS, {}, 0, 0},
        {"hex cut", v_str(2, "0A0B0C"), 2, 1, 70004, {0x0A, 0x0B}, 3, 4},
        {"hex odd count cut", v_str(2, "A0B0C"), 2, 1, 70004, {0x0A, 0x0B}, 3, 3},
        {"CHAR blanks are padding under mode 1 (decision)",
         v_str(0, "0A1B", 8),
         8,
         1,
         70000,
         {0x0A, 0x1B},
         2,
         8},
        {"CHAR carries its blanks (decision)", v_str(0, "ab", 6), 4, 0, 70004, text("ab  "), 6, 4},
        {"CHAR whole", v_str(0, "ab", 6), 8, 0, 70000, text("ab    "), 6, 6},
        {"VARCHAR blanks are characters under mode 1",
         v_str(2, "0A "),
         8,
         1,
         WPI_ERR_HEX_DIGITS,
         {},
         0,
         0},
        {"VARBINARY cut", v_str(18, "0123456789"), 8, 0, 70004, text("01234567"), 10, 8},
        {"BINARY whole", v_str(17, std::string("\0\1\2", 3)), 8, 0, 70000, {0, 1, 2}, 3, 3},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        Res r = run_both(k.v, k.cap, k.compat);
        ASSERT_EQ(r.rc, k.rc);
        // A negative rc has no output to compare.
        if (k.rc < 0)
            continue;
        EXPECT_EQ(r.bytes, k.want);
        EXPECT_EQ(r.full, k.full);
        EXPECT_EQ(r.consumed, k.consumed);
    }
    // More than 65,534 digits.
    EXPECT_EQ(run_both(v_str(2, std::string(65536, 'A')), 8, 1).rc, WPI_ERR_CONVERT);
}

TEST(BinaryTarget, NumberImagesAsPythonStruct)
{
    // Python packs each value little-endian as the machine does.
    std::string cmd = std::string("python3 -c \"import struct\n"
                                  "for f, v in (('<b', -2), ('<h', -32768), ('<i', 258), "
                                  "('<q', -9223372036854775808), ('<f', 1.5), ('<d', 1.0), "
                                  "('<d', -0.0)):\n"
                                  "    print(struct.pack(f, v).hex())\"");
    // The expected images come from python3 on the PATH, one hex line per value, and the assertion
    // below stops the test if fewer than seven come back.
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::vector<std::string> want;
    char line[64];
    while (fscanf(p, "%63s", line) == 1)
        want.emplace_back(line);
    pclose(p);
    ASSERT_EQ(want.size(), 7u) << "python3 oracle did not run";
    // In the same order as the Python tuples. The 1- and 2-byte types use widened cells.
    const Val vals[] = {v_num<int8_t>(5, -2, true), v_num<int16_t>(6, -32768, true),
                        v_num<int32_t>(7, 258),     v_num<int64_t>(8, INT64_MIN),
                        v_num<float>(10, 1.5f),     v_num<double>(11, 1.0),
                        v_num<double>(11, -0.0)};
    for (size_t k = 0; k < std::size(vals); ++k) {
        SCOPED_TRACE(k);
        Res r = run_both(vals[k], 8);
        ASSERT_EQ(r.rc, 70000);
        std::string hex;
        for (uint8_t b : r.bytes) {
            char h[3];
            // Lowercase "%02x" matches the form of Python's bytes.hex().
            snprintf(h, sizeof h, "%02x", b);
            hex += h;
        }
        EXPECT_EQ(hex, want[k]);
    }
    // BIT: 1 for any non-zero value.
    Res bit = run_both(v_num<uint8_t>(3, 7, true), 1);
    EXPECT_EQ(bit.bytes, Bytes{1});
    // Below the image's size: every row with a value fails, the call goes on.
    Ctx c;
    Val i32 = v_num<int32_t>(7, 258);
    // A 3-byte capacity is below the 4-byte image. In the batch, rows 0 and 2 fail, the NULL row
    // gets indicator -1, and the call itself succeeds.
    EXPECT_EQ(one(c, i32.type, i32.rec, WSQL_C_BINARY, 3).rc, WPI_ERR_BUFFER_SHORT);
    BatchCol b(4);
    b.add_raw(i32.cell.data());
    b.add_null();
    b.add_raw(i32.cell.data());
    Fill f(3, 3);
    ASSERT_EQ(f.run(c, i32.type, b.done(), WSQL_C_BINARY, 0, 3), 70000);
    EXPECT_EQ(f.codes(0), std::vector<int32_t>{WPI_ERR_BUFFER_SHORT});
    EXPECT_EQ(f.ind[1], -1);
    EXPECT_EQ(f.codes(2), std::vector<int32_t>{WPI_ERR_BUFFER_SHORT});
    // An empty record for a 1-byte column is refused as malformed.
    EXPECT_EQ(one(c, col(3, 1), Bytes{}, WSQL_C_BINARY, 8).rc, WPI_ERR_INVALID_MSG);
}

TEST(BinaryTarget, Rowid)
{
    Ctx c;
    // The three fields are written big-endian in 2, 4 and 6 bytes, giving 01 through 0C in order.
    wvrd rd{0x0102, 0x03040506, 0x0708090A0B0C};
    const Bytes want = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C};
    Val v{col(28, 12), want, {}, {}, 0, false};
    v.cell.resize(sizeof rd);
    memcpy(v.cell.data(), &rd, sizeof rd);
    Res r = run_both(v, 12);
    ASSERT_EQ(r.rc, 70000);
    EXPECT_EQ(r.bytes, want);
    EXPECT_EQ(r.full, 12);
    // Eleven bytes: that row alone fails.
    EXPECT_EQ(one(c, v.type, v.rec, WSQL_C_BINARY, 11).rc, WPI_ERR_BUFFER_SHORT);
    BatchCol b(sizeof(wvrd));
    b.add_raw(v.cell.data());
    b.add_null();
    // 11-byte elements, one below the 12-byte image.
    Fill f(2, 11);
    ASSERT_EQ(f.run(c, v.type, b.done(), WSQL_C_BINARY, 0, 2), 70000);
    EXPECT_EQ(f.codes(0), std::vector<int32_t>{WPI_ERR_BUFFER_SHORT});
    EXPECT_EQ(f.ind[1], -1);
    // An old 8-byte row id is converted to the 12-byte form, never read past
    // its length (decision).
    int64_t old_id = (int64_t{3} << 60) | (int64_t{77} << 44) | 12345;
    uint8_t conv[12];
    wvrd_bin_from_old_rowid(4, 44, 65535, 15, old_id, conv);
    Out o = one(c, v.type, le<int64_t>(old_id), WSQL_C_BINARY, 12);
    ASSERT_EQ(o.rc, 70000);
    EXPECT_EQ(Bytes(o.buf, o.buf + 12), Bytes(conv, conv + 12));
    EXPECT_EQ(Bytes(conv + 6, conv + 12), (Bytes{0, 0, 0, 0, 0x30, 0x39}));
    // A 7-byte record, shorter than the 8-byte old form, is refused.
    EXPECT_EQ(one(c, v.type, Bytes(7), WSQL_C_BINARY, 12).rc, WPI_ERR_INVALID_MSG);
}

} // namespace
} // namespace dtype_bin_test
