// The adaptive form between servers: the writer's column choices against
// the test-side adaptive item writer, the learning cycle of a stream's
// context, round trips through the adaptive readers (new batch and append),
// the readers' refusals of damaged items, and the buffer writer that leads
// to the adaptive one.
#include <math.h>

#include <algorithm>
#include <functional>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "dta_support.h"
#include "wv/ntype_code.h"
#include "wv/wvdt.h"
#include "wv/wvrd.h"
#include "wv_dta_host.h"

namespace bdta3_auto_test
{
namespace
{

using dtatest::AutoCol;
using dtatest::AutoItem;
using dtatest::Bytes;
using dtatest::Session;
using dtatest::Tracker;
namespace enc = dtatest::enc;

// Each test starts from the host fixture and readies compression, because the first package of any
// stream is compressed and payload_of inflates it.
class AutoTest : public wvtest::DtaHostTest
{
  protected:
    void SetUp() override
    {
        DtaHostTest::SetUp();
        dtatest::zlib_ready();
    }
};

// A batch built cell by cell, every row's flag set by the builder.
struct Batch {
    // These are used only when the constructor gets no session or tracker. They are declared
    // before s and t so that they exist when the references bind to them.
    Session own_s;
    Tracker own_t;
    Session &s;
    // s and t refer either to the batch's own session and tracker or to the caller's, so several
    // batches can share one tracker whose block count the caller checks.
    Tracker &t;
    bdta3 *b = nullptr;
    // These are contexts whose buffers are freed through this batch's tracker before the batch
    // itself is freed.
    std::vector<bdta3_pack_ctx *> ctxs;

    Batch(std::vector<uint16_t> types, uint32_t rows, uint32_t cap = 0)
        : Batch(nullptr, nullptr, types, rows, cap)
    {
    }
    // On another memory object, which the caller checks.
    Batch(Session *es, Tracker *et, std::vector<uint16_t> types, uint32_t rows, uint32_t cap = 0)
        : s(es != nullptr ? *es : own_s), t(et != nullptr ? *et : own_t)
    {
        // The capacity is cap when given, otherwise rows. A larger capacity lets a test pack a
        // subrange or append past n_rows.
        b = bdta3_create_with_col_data(s.get(), t.mo(), static_cast<uint16_t>(types.size()),
                                       types.data(), cap != 0 ? cap : rows);
        EXPECT_NE(b, nullptr);
        // n_rows is set directly. Every row over the whole capacity is flagged 1 with all_not_null
        // set, so flag() is the only way a test gets NULL or other flags.
        b->n_rows = rows;
        for (uint16_t c = 0; c < b->n_cols; c++) {
            memset(b->cols[c].data->null_flags, 1, cap != 0 ? cap : rows);
            b->cols[c].all_not_null = 1;
        }
    }
    // Context buffers are freed first, then the batch. The leak check runs only for the batch's
    // own tracker; a shared tracker is checked by its owner after all its batches are gone.
    ~Batch()
    {
        for (bdta3_pack_ctx *pc : ctxs)
            release(pc);
        bdta3_free2(s.get(), t.mo(), b);
        if (&t == &own_t) {
            EXPECT_EQ(t.blocks(), 0u);
        }
    }
    // Both pointers are cleared after freeing, so a context released by hand and then again by the
    // destructor frees nothing twice.
    void release(bdta3_pack_ctx *pc)
    {
        for (uint8_t *p : {pc->work, pc->col_bitmap})
            if (p != nullptr)
                t.free(nullptr, &t, p);
        pc->work = pc->col_bitmap = nullptr;
    }
    // The context's buffers go back with the batch's memory object.
    bdta3_pack_ctx *watch(bdta3_pack_ctx *pc)
    {
        ctxs.push_back(pc);
        return pc;
    }
    coldata *d(uint16_t c) { return b->cols[c].data; }
    // Values are packed arrays of fixed width, so row r of a 4-byte column starts at 4 * r. memcpy
    // avoids unaligned stores.
    void i4(uint16_t c, uint32_t r, int32_t v) { memcpy(d(c)->values + 4u * r, &v, 4); }
    void i8(uint16_t c, uint32_t r, int64_t v) { memcpy(d(c)->values + 8u * r, &v, 8); }
    void f8(uint16_t c, uint32_t r, double v) { memcpy(d(c)->values + 8u * r, &v, 8); }
    void str(uint16_t c, uint32_t r, const std::string &v)
    {
        ASSERT_EQ(bdta3_set_str_from_str_with_len(s.get(), t.mo(), &b->cols[c], r, v.data(),
                                                  static_cast<uint32_t>(v.size())),
                  0);
    }
    // Any flag other than 1 clears all_not_null. Setting 1 again does not restore it, so a test
    // that clears a NULL must reset the word itself.
    void flag(uint16_t c, uint32_t r, uint8_t f)
    {
        d(c)->null_flags[r] = f;
        if (f != 1)
            b->cols[c].all_not_null = 0;
    }
};

// Packs rows first .. first + n - 1 adaptively into a buffer of the plain
// bound, which must hold any adaptive item of the same rows.
Bytes pack_auto(Batch &x, bdta3_pack_ctx *pc, uint32_t first, uint32_t n, int32_t *rc = nullptr)
{
    // The plain-form bound for these rows sizes the buffer. The 0xEE fill makes bytes the writer
    // did not touch visible.
    uint32_t cap = bdta3_get_byte_len_low(x.b, first, n, nullptr);
    Bytes out(cap, 0xEE);
    uint32_t len = cap;
    // With rc given, the caller judges the code; without it, anything but 0 fails the test. Either
    // way a failure returns an empty vector.
    int32_t got =
        bdta3_package_with_buf_auto_mode(x.s.get(), x.t.mo(), x.b, first, n, out.data(), &len, pc);
    if (rc != nullptr)
        *rc = got;
    else
        EXPECT_EQ(got, 0);
    if (got != 0)
        return {};
    // The written length must fit the bound, and the length that bdta3_unpack_len reads from the
    // item must equal it.
    EXPECT_LE(len, cap);
    EXPECT_EQ(bdta3_unpack_len(out.data()), len);
    out.resize(len);
    return out;
}

// Bit 0 of byte 14 marks a compressed item. Then the length at offset 10 is the inflated size, and
// inflating what follows the header must give exactly that many bytes.
Bytes payload_of(const Bytes &item)
{
    if ((item[14] & 1) == 0)
        return Bytes(item.begin() + BDTA3_PACK_HEAD_LEN, item.end());
    uint32_t org = wv::load_le32(item.data() + 10);
    Bytes out(org);
    uint32_t got = org;
    EXPECT_EQ(cpr_uncompress(out.data(), &got, item.data() + BDTA3_PACK_HEAD_LEN,
                             static_cast<uint32_t>(item.size()) - BDTA3_PACK_HEAD_LEN),
              0);
    EXPECT_EQ(got, org);
    return out;
}

// The plain item of the same rows, every row's flag and value written (the
// flags of these batches are exact): equal items mean equal cells, whatever
// each column's all-not-null word says.
Bytes plain_of(sess_ctx *ctx, rt_memobj *mo, bdta3 *b, uint32_t first, uint32_t n)
{
    // all_not_null is cleared for every column so that the plain writer emits every row's flag.
    // Two batches with equal cells then give equal bytes even if one column's word differs. The
    // words are restored afterwards.
    std::vector<uint32_t> words;
    for (uint16_t c = 0; c < b->n_cols; c++) {
        words.push_back(b->cols[c].all_not_null);
        b->cols[c].all_not_null = 0;
    }
    uint32_t cap = bdta3_get_byte_len_low(b, first, n, nullptr);
    Bytes out(cap);
    uint32_t len = cap;
    EXPECT_EQ(bdta3_package_with_buf_ex(ctx, mo, b, first, n, out.data(), &len, 0, nullptr), 0);
    out.resize(len);
    for (uint16_t c = 0; c < b->n_cols; c++)
        b->cols[c].all_not_null = words[c];
    return out;
}

// Each value is appended as 4 bytes through put32, the same layout the plain values in these items
// use.
Bytes i4s(std::initializer_list<int32_t> v)
{
    Bytes b;
    for (int32_t x : v)
        dtatest::put32(b, static_cast<uint32_t>(x));
    return b;
}

// The format's examples and the edges of each column choice: one column,
// the stream's first package (every column examined, compressed).
void column_choices()
{
    struct Case {
        const char *name;
        uint16_t type;
        uint32_t rows;
        std::function<void(Batch &)> fill;
        std::function<AutoCol()> want;
    };
    // This builds n plain 4-byte values from v(r), the expected payload when the writer keeps
    // plain form.
    auto plain4 = [](uint32_t n, std::function<int32_t(uint32_t)> v) {
        Bytes b;
        for (uint32_t r = 0; r < n; r++)
            dtatest::put32(b, static_cast<uint32_t>(v(r)));
        return b;
    };
    // Each case names the column byte the writer should pick and the values that follow it. The
    // pairs at the edges (200 against 199 equal rows, a span of 65,533 against 65,534) pin where
    // the choice turns.
    const Case cases[] = {
        {"200 equal integers: constant", NTYPE_INT, 200,
         [](Batch &x) {
             for (uint32_t r = 0; r < 200; r++)
                 x.i4(0, r, 42);
         },
         [] {
             // The constant form is byte 7 with the single value. 200 equal rows are enough for
             // it, while the next case with 199 rows is not.
             return AutoCol{NTYPE_INT, 7, {}, i4s({42})};
         }},
        {"199 equal integers: plain values", NTYPE_INT, 199,
         [](Batch &x) {
             for (uint32_t r = 0; r < 199; r++)
                 x.i4(0, r, 42);
         },
         [&] {
             // With 199 rows the column stays in plain form, byte 3, and all 199 values are
             // written.
             return AutoCol{NTYPE_INT, 3, {}, plain4(199, [](uint32_t) { return 42; })};
         }},
        {"7 to 206: sequence", NTYPE_INT, 200,
         [](Batch &x) {
             for (uint32_t r = 0; r < 200; r++)
                 x.i4(0, r, 7 + static_cast<int32_t>(r));
         },
         [] {
             // The sequence form is byte 11 with only the first value; the reader rebuilds row r
             // as 7 + r.
             return AutoCol{NTYPE_INT, 11, {}, i4s({7})};
         }},
        {"span 65,533: base and offsets", NTYPE_SMALLINT, 250,
         [](Batch &x) {
             for (uint32_t r = 0; r < 250; r++)
                 x.i4(0, r, r == 3 ? 65533 : static_cast<int32_t>(r * 7 % 100));
         },
         [] {
             // This is base 0 with one 16-bit offset per row. The largest offset is 65,533 (row
             // 3), which still takes byte 15.
             AutoCol c{NTYPE_SMALLINT, 15, {}, i4s({0})};
             for (uint32_t r = 0; r < 250; r++)
                 dtatest::put16(c.values, static_cast<uint16_t>(r == 3 ? 65533 : r * 7 % 100));
             return c;
         }},
        {"negative base, offsets above 32,767", NTYPE_INT, 200,
         [](Batch &x) {
             for (uint32_t r = 0; r < 200; r++)
                 x.i4(0, r, r % 2 == 0 ? -40000 : 20000);
         },
         [] {
             // The base is the minimum, -40000. Odd rows have offset 20000 - (-40000) = 60000,
             // above 32,767, so offsets are unsigned 16-bit values.
             AutoCol c{NTYPE_INT, 15, {}, i4s({-40000})};
             for (uint32_t r = 0; r < 200; r++)
                 dtatest::put16(c.values, static_cast<uint16_t>(r % 2 == 0 ? 0 : 60000));
             return c;
         }},
        {"span 65,534: plain values", NTYPE_INT, 200,
         [](Batch &x) {
             for (uint32_t r = 0; r < 200; r++)
                 x.i4(0, r, r == 9 ? 65534 : 0);
         },
         [&] {
             // One row at 65,534 makes the span too wide for offsets, and the column falls back to
             // plain.
             return AutoCol{
                 NTYPE_INT, 3, {}, plain4(200, [](uint32_t r) { return r == 9 ? 65534 : 0; })};
         }},
        {"BIGINT -1 and the largest: span past 64 bits, plain", NTYPE_BIGINT, 200,
         [](Batch &x) {
             for (uint32_t r = 0; r < 200; r++)
                 x.i8(0, r, r % 2 == 0 ? -1 : INT64_MAX);
         },
         [] {
             // -1 and INT64_MAX differ by more than a signed 64-bit value holds, so the span check
             // must not overflow into a narrow form.
             AutoCol c{NTYPE_BIGINT, 3, {}, {}};
             for (uint32_t r = 0; r < 200; r++)
                 dtatest::put64(c.values, static_cast<uint64_t>(r % 2 == 0 ? -1 : INT64_MAX));
             return c;
         }},
        {"BIGINT sequence from the lowest", NTYPE_BIGINT, 300,
         [](Batch &x) {
             for (uint32_t r = 0; r < 300; r++)
                 x.i8(0, r, INT64_MIN + r);
         },
         [] {
             // A sequence starting at INT64_MIN is kept in sequence form with just its first
             // value.
             return AutoCol{NTYPE_BIGINT, 11, {}, enc::i8(INT64_MIN)};
         }},
        {"a NULL row: bitmap and the values of the others", NTYPE_INT, 10,
         [](Batch &x) {
             for (uint32_t r = 0; r < 10; r++)
                 x.i4(0, r, static_cast<int32_t>(r));
             x.flag(0, 4, 0);
         },
         [] {
             Bytes fl(10, 1);
             fl[4] = 0;
             // One NULL gives byte 2, a bitmap of the flags, and values only for the nine non-NULL
             // rows (row 4 is left out).
             return AutoCol{NTYPE_INT, 2, dtatest::null_bitmap(fl),
                            i4s({0, 1, 2, 3, 5, 6, 7, 8, 9})};
         }},
        {"an empty-value flag 2: null bytes", NTYPE_INT, 3,
         [](Batch &x) {
             for (uint32_t r = 0; r < 3; r++)
                 x.i4(0, r, static_cast<int32_t>(r) + 1);
             x.flag(0, 1, 2);
             x.flag(0, 2, 0);
         },
         [] {
             // A flag of 2 switches to byte 0 with one flag byte per row. Values follow for rows 0
             // and 1, whose flags are not 0; row 2 (flag 0) has none.
             return AutoCol{NTYPE_INT, 0, {1, 2, 0}, i4s({1, 2})};
         }},
        {"a DOUBLE column: no special form", NTYPE_DOUBLE, 200,
         [](Batch &x) {
             for (uint32_t r = 0; r < 200; r++)
                 x.f8(0, r, 1.5);
         },
         [] {
             // A DOUBLE column stays plain (byte 3) even when every row is equal.
             AutoCol c{NTYPE_DOUBLE, 3, {}, {}};
             for (uint32_t r = 0; r < 200; r++) {
                 Bytes v = enc::f8(1.5);
                 c.values.insert(c.values.end(), v.begin(), v.end());
             }
             return c;
         }},
        {"200 equal strings: one value with its blank count", NTYPE_VARCHAR, 200,
         [](Batch &x) {
             for (uint32_t r = 0; r < 200; r++)
                 x.str(0, r, "abc  ");
         },
         [] {
             // The trailing two blanks of "abc  " are written as a count beside the value "abc".
             return AutoCol{NTYPE_VARCHAR, 7, {}, enc::str("abc", 2)};
         }},
        {"strings differing in the last row", NTYPE_CHAR, 200,
         [](Batch &x) {
             for (uint32_t r = 0; r < 200; r++)
                 x.str(0, r, r == 199 ? "abd" : "abc");
         },
         [] {
             // A single differing last row is enough to keep the strings plain.
             AutoCol c{NTYPE_CHAR, 3, {}, {}};
             for (uint32_t r = 0; r < 200; r++) {
                 Bytes v = enc::str(r == 199 ? "abd" : "abc");
                 c.values.insert(c.values.end(), v.begin(), v.end());
             }
             return c;
         }},
    };
    // Each case gets a fresh batch and context, so every package is its stream's first.
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Batch x({k.type}, k.rows);
        k.fill(x);
        bdta3_pack_ctx pc{};
        x.watch(&pc);
        Bytes item = pack_auto(x, &pc, 0, k.rows);
        ASSERT_FALSE(item.empty());
        EXPECT_EQ(item[14], 3) << "the first package is compressed";
        AutoItem want;
        want.rows = static_cast<int32_t>(k.rows);
        want.cols.push_back(k.want());
        EXPECT_EQ(payload_of(item), want.payload());
        // Back through the reader: the same cells as the source.
        int32_t code = 1;
        // The item is read back with the writing context; rebuilding the plain item of both
        // batches compares every cell and flag.
        bdta3 *got = bdta3_unpack(x.s.get(), x.t.mo(), item.data(), 0, &code, &pc);
        ASSERT_NE(got, nullptr) << code;
        EXPECT_EQ(plain_of(x.s.get(), x.t.mo(), got, 0, k.rows),
                  plain_of(x.s.get(), x.t.mo(), x.b, 0, k.rows));
        bdta3_free2(x.s.get(), x.t.mo(), got);
    }
}

// This runs in whichever examination form the process picked.
TEST_F(AutoTest, ColumnChoicesGiveTheTestWritersBytes)
{
    column_choices();
}

// The same in the plain and the AVX2 forms of the examination: a fresh
// process each, as the form is chosen once per process.
TEST_F(AutoTest, ColumnChoicesInEveryForm)
{
    // The threadsafe style re-runs the binary for each child, so each child picks its form from
    // WV_DTA_SIMD afresh. A child exits 1 if any check failed.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const char *form : {"0", "avx2"}) {
        EXPECT_EXIT(
            {
                setenv("WV_DTA_SIMD", form, 1);
                column_choices();
                _exit(::testing::Test::HasFailure() ? 1 : 0);
            },
            testing::ExitedWithCode(0), "")
            << form;
    }
}

// Rows through a selector are examined and written as the same rows in
// order: a batch under a reversing selector packs to the bytes of the batch
// that holds its rows in that order, package after package.
TEST_F(AutoTest, SelectorsGiveTheRowsInOrder)
{
    constexpr uint32_t kN = 300;
    Session s;
    Tracker t;
    // The selector maps logical row r to physical row kN - 1 - r. Values are written to a at that
    // physical row, so a under the selector holds b's rows.
    static uint16_t sel[kN];
    for (uint32_t r = 0; r < kN; r++)
        sel[r] = static_cast<uint16_t>(kN - 1 - r);
    // Both contexts carry their stream across all patterns and both start offsets. The two streams
    // see the same packages in the same order, so their learning stays in step.
    bdta3_pack_ctx pa{}, pb{};
    for (int pattern = 0; pattern < 6; pattern++) {
        SCOPED_TRACE(pattern);
        Batch a(&s, &t, {NTYPE_INT, NTYPE_BIGINT, NTYPE_VARCHAR}, kN);
        Batch b(&s, &t, {NTYPE_INT, NTYPE_BIGINT, NTYPE_VARCHAR}, kN);
        for (uint32_t r = 0; r < kN; r++) {
            // Logical row r of a is physical row kN - 1 - r.
            uint32_t p = kN - 1 - r;
            // Patterns 0 to 3 are a constant, a sequence, offsets within 60000, and wide values.
            // Patterns 4 and 5 add flag 0 or flag 6 on every seventh row of all three columns.
            int64_t v = pattern == 0   ? 4
                        : pattern == 1 ? -3 + r
                        : pattern == 2 ? (r * 977) % 60000
                                       : r * 100000;
            a.i4(0, p, static_cast<int32_t>(v));
            b.i4(0, r, static_cast<int32_t>(v));
            a.i8(1, p, v - 5);
            b.i8(1, r, v - 5);
            std::string text = pattern < 3 ? "k" : std::to_string(v);
            a.str(2, p, text);
            b.str(2, r, text);
            if (pattern >= 4 && r % 7 == 3) {
                uint8_t f = pattern == 4 ? 0 : 6;
                for (uint16_t c = 0; c < 3; c++) {
                    a.flag(c, p, f);
                    b.flag(c, r, f);
                }
            }
        }
        for (uint16_t c = 0; c < 3; c++)
            a.b->cols[c].row_sel = sel;
        // The second package starts at logical row 50, so the selector has to be applied after the
        // start offset, not before it.
        for (uint32_t first : {0u, 50u}) {
            uint32_t n = kN - first;
            Bytes ia = pack_auto(a, &pa, first, n);
            Bytes ib = pack_auto(b, &pb, first, n);
            EXPECT_EQ(payload_of(ia), payload_of(ib)) << first;
        }
        // The selector is detached before the batch is freed and the next pattern runs.
        for (uint16_t c = 0; c < 3; c++)
            a.b->cols[c].row_sel = nullptr;
    }
    // These contexts are not watched by a Batch, so their buffers are freed by hand.
    for (uint8_t *p : {pa.work, pa.col_bitmap, pb.work, pb.col_bitmap})
        t.free(nullptr, &t, p);
}

// The learning cycle of a context, one package per row from a context as
// the row gives it. The columns: a constant INT (always a special form when
// examined) and a random one.
TEST_F(AutoTest, LearningCycleOfAStream)
{
    struct Case {
        const char *name;
        uint16_t count;
        uint8_t avg;
        uint8_t flags;
        bool bit0; // column 0 took a special form earlier
        uint8_t want_head_flags;
        uint8_t want_col0; // column byte of the constant column
        uint8_t want_ctx_flags;
        bool avg_from_this; // the average is this package's ratio alone
    };
    // Packages with counts 0 to 2 are compressed and examine every column. The fourth compresses
    // only when the average is at most 26, which also sets context flag 1. Later packages compress
    // under that flag and examine only columns whose bitmap bit is set. A count of 256 starts the
    // cycle anew, and a count of 65535 wraps to 0 without a reset.
    const Case cases[] = {
        {"first package", 0, 0, 0, false, 3, 7, 0, true},
        {"third package", 2, 90, 0, false, 3, 7, 0, false},
        {"fourth at 26 percent keeps compressing", 3, 26, 0, true, 3, 7, 1, false},
        {"fourth at 27 percent stops", 3, 27, 0, true, 2, 7, 0, false},
        {"fourth without any ratio stops", 3, 0, 0, true, 2, 7, 0, false},
        {"fifth, column not special before: not examined", 4, 50, 0, false, 2, 0, 0, false},
        {"fifth, compression kept", 4, 20, 1, true, 3, 7, 1, false},
        {"256th: compressed and examined", 255, 60, 0, false, 3, 7, 0, false},
        {"257th: reset", 256, 60, 1, true, 3, 7, 0, true},
        {"count wraps to 0: compressed", 65535, 60, 0, false, 3, 7, 0, false},
        {"count 1 after the wrap: no reset", 0, 60, 1, false, 3, 7, 1, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Batch x({NTYPE_INT, NTYPE_INT}, 300);
        std::mt19937 rng(7);
        for (uint32_t r = 0; r < 300; r++) {
            x.i4(0, r, 5);
            x.i4(1, r, static_cast<int32_t>(rng()));
        }
        bdta3_pack_ctx pc{};
        x.watch(&pc);
        pc.n_packages = k.count;
        pc.avg_ratio = k.avg;
        pc.flags = k.flags;
        // A stream with history gets a one-byte bitmap covering two columns; bit 0 stands for the
        // constant column.
        if (k.bit0 || k.count != 0) {
            // A bitmap of the stream so far.
            pc.col_bitmap = static_cast<uint8_t *>(x.t.alloc(nullptr, &x.t, 1, "", 0));
            pc.col_bitmap[0] = k.bit0 ? 1 : 0;
            pc.bitmap_cols = 2;
        }
        Bytes item = pack_auto(x, &pc, 0, 300);
        ASSERT_FALSE(item.empty());
        // The count rises by one each package and wraps as a 16-bit value, so 65535 becomes 0.
        EXPECT_EQ(pc.n_packages, static_cast<uint16_t>(k.count + 1));
        EXPECT_EQ(item[14], k.want_head_flags);
        Bytes p = payload_of(item);
        EXPECT_EQ(p[2], k.want_col0);
        EXPECT_EQ(pc.flags, k.want_ctx_flags);
        // The random column is never special: its bit stays clear.
        EXPECT_EQ(pc.col_bitmap[0] & 2, 0);
        // Bit 0 ends up set when this package found the column special, or when it was set before
        // and this is not a multiple-of-256 package, where the bitmap is rebuilt.
        EXPECT_EQ((pc.col_bitmap[0] & 1) != 0, k.want_col0 == 7 || (k.bit0 && k.count % 256 != 0));
        if (item[14] == 3) {
            // The ratio is the compressed length (offset 6) over the original (offset 10), in
            // percent. For example, with a previous average of 90 and a ratio of 40.7, the new
            // average is trunc(65.35) = 65, clamped to 1 through 100.
            double r = 100.0 * wv::load_le32(item.data() + 6) / wv::load_le32(item.data() + 10);
            double want = k.avg_from_this ? r : (k.avg + r) / 2.0;
            want = std::min(100.0, std::max(1.0, std::trunc(want)));
            EXPECT_EQ(pc.avg_ratio, static_cast<uint8_t>(want));
        } else {
            // An uncompressed package leaves the average as it was.
            EXPECT_EQ(pc.avg_ratio, k.avg);
        }
        // Whatever the choices, the rows read back.
        int32_t code = 1;
        bdta3 *got = bdta3_unpack(x.s.get(), x.t.mo(), item.data(), 0, &code, &pc);
        ASSERT_NE(got, nullptr) << code;
        EXPECT_EQ(plain_of(x.s.get(), x.t.mo(), got, 0, 300),
                  plain_of(x.s.get(), x.t.mo(), x.b, 0, 300));
        bdta3_free2(x.s.get(), x.t.mo(), got);
    }
}

// A stream of random batches through one writing and one reading context:
// every package reads back to the source's cells, new batch and append, and
// each fits the plain bound.
TEST_F(AutoTest, RandomStreamsRoundTrip)
{
    std::mt19937 rng(11);
    const std::vector<uint16_t> types = {NTYPE_INT,    NTYPE_BIGINT,  NTYPE_VARCHAR, NTYPE_CHAR,
                                         NTYPE_DOUBLE, NTYPE_TINYINT, NTYPE_DATE,    NTYPE_ROWID,
                                         NTYPE_DEC,    NTYPE_BINARY};
    Session s;
    Tracker t;
    // A single writing and a single reading context carry the whole stream, so packages after the
    // fourth rely on the learned state on both sides.
    bdta3_pack_ctx wr{}, rd{};
    for (int pkg = 0; pkg < 12; pkg++) {
        SCOPED_TRACE(pkg);
        Batch x(&s, &t, types, 600);
        // n is 150 to 599 rows, except that package 5 is empty to check a zero-row item.
        uint32_t n = pkg == 5 ? 0 : 150 + rng() % 450;
        uint32_t pattern = rng() % 5;
        for (uint32_t r = 0; r < 600; r++) {
            // Patterns 0 to 2 give constant, sequence and offset-sized values; 3 and 4 give random
            // ones. Multiplying by 1000003 in those patterns widens the BIGINT values beyond 32
            // bits.
            int64_t v = pattern == 0   ? 9
                        : pattern == 1 ? 1000 + r
                        : pattern == 2 ? -5 + static_cast<int64_t>(rng() % 60000)
                                       : static_cast<int64_t>(rng());
            x.i4(0, r, static_cast<int32_t>(v));
            x.i4(5, r, static_cast<int32_t>(v));
            x.i8(1, r, v * (pattern >= 3 ? 1000003 : 1));
            x.str(2, r, pattern < 2 ? "same  " : std::string(rng() % 40, 'q'));
            x.str(3, r, pattern < 3 ? "" : "c");
            x.str(9, r, std::string(rng() % 3, '\0'));
            x.f8(4, r, static_cast<double>(v) / 3);
            wvtime w{};
            wvtime_encode_without_check(&w, 2000 + static_cast<int>(r % 30), 1, 2, 3, 4, 5,
                                        static_cast<int32_t>(r) * 1000, 1000);
            // Values are copied at their column's stride: 13 bytes for DATE, 16 for ROWID and 30
            // for DEC.
            memcpy(x.d(6)->values + 13u * r, &w, 13);
            wvrd id{};
            id.first = static_cast<int16_t>(r);
            id.second = static_cast<int32_t>(r * 3);
            id.row = static_cast<int64_t>(r);
            memcpy(x.d(7)->values + 16u * r, &id, sizeof id);
            xdec dv;
            std::string txt = std::to_string(v % 100000) + ".25";
            ASSERT_EQ(xdec_from_char(&dv, txt.c_str(), static_cast<uint32_t>(txt.size())), 0);
            memcpy(x.d(8)->values + 30u * r, &dv, sizeof dv);
        }
        for (uint16_t c = 0; c < x.b->n_cols; c++) {
            x.b->cols[c].all_not_null = 1;
            // Pattern 4 gives every column random 0 and 1 flags; pattern 3 gives every even column
            // 0 and 2. Other columns keep all rows flagged 1.
            if (pattern == 4 || (pattern == 3 && c % 2 == 0)) {
                x.b->cols[c].all_not_null = 0;
                for (uint32_t r = 0; r < 600; r++)
                    x.d(c)->null_flags[r] = rng() % 4 == 0 ? 0 : (pattern == 4 ? 1 : 2);
            }
        }
        // first is at most 600 - n, so the packed rows stay within the 600-row batch.
        uint32_t first = rng() % (601 - n);
        Bytes item = pack_auto(x, &wr, first, n);
        ASSERT_FALSE(item.empty());
        int32_t code = 1;
        // A capacity of 2n leaves room for the append below at row n. An empty item gives no batch
        // and code 0.
        bdta3 *got = bdta3_unpack(s.get(), t.mo(), item.data(), 2 * n, &code, &rd);
        if (n == 0) {
            EXPECT_EQ(got, nullptr);
            EXPECT_EQ(code, 0);
            continue;
        }
        ASSERT_NE(got, nullptr) << code;
        Bytes want = plain_of(s.get(), t.mo(), x.b, first, n);
        EXPECT_EQ(plain_of(s.get(), t.mo(), got, 0, n), want);
        // Appending the same item at row n must fill rows n to 2n - 1 with the same cells and
        // raise n_rows to 2n.
        ASSERT_EQ(bdta3_unpack_with_bdta(s.get(), t.mo(), got, item.data(), n, 0, 2 * n, &rd), 0);
        EXPECT_EQ(got->n_rows, 2 * n);
        EXPECT_EQ(plain_of(s.get(), t.mo(), got, n, n), want);
        bdta3_free2(s.get(), t.mo(), got);
    }
    for (uint8_t *p : {wr.work, wr.col_bitmap, rd.work})
        t.free(nullptr, &t, p);
    EXPECT_EQ(t.blocks(), 0u);
}

// The readers' special rules: blanks counted off a constant string, the
// empty constant string of compatibility mode 2, an append that fills only
// its own rows, and two's complement wrap of sequences and offsets.
TEST_F(AutoTest, ReadersFillTheRowsAsTheFormSays)
{
    Session s;
    Tracker t;
    {
        AutoItem it;
        it.rows = 3;
        // The two blanks stored in "ab  " join its count of 1, so every row reads back as "ab"
        // with 3 blanks.
        it.cols.push_back({NTYPE_VARCHAR, 7, {}, enc::str("ab  ", 1)});
        // A sequence from INT32_MAX wraps in two's complement: row 1 is INT32_MIN and row 2 is
        // INT32_MIN + 1.
        it.cols.push_back({NTYPE_INT, 11, {}, i4s({INT32_MAX})});
        it.cols.push_back({NTYPE_BIGINT, 15, {}, enc::i8(INT64_MAX - 1)});
        dtatest::put16(it.cols.back().values, 0);
        dtatest::put16(it.cols.back().values, 1);
        // The offsets 0, 1 and 65535 on a base of INT64_MAX - 1 give INT64_MAX - 1, INT64_MAX, and
        // INT64_MAX + 65534, which wraps to INT64_MIN + 65533.
        dtatest::put16(it.cols.back().values, 65535);
        // Each item is read both uncompressed and compressed.
        for (bool z : {false, true}) {
            Bytes item = it.build(z);
            int32_t code = 1;
            bdta3 *b = bdta3_unpack(s.get(), t.mo(), item.data(), 0, &code, nullptr);
            ASSERT_NE(b, nullptr) << code;
            for (uint32_t r = 0; r < 3; r++) {
                const colstr *c = reinterpret_cast<const colstr *>(b->cols[0].data->values) + r;
                EXPECT_EQ(std::string(c->data, c->len), "ab");
                EXPECT_EQ(c->n_blank, 3u);
            }
            // Copies of their own: freeing one row leaves the others.
            EXPECT_NE(reinterpret_cast<const colstr *>(b->cols[0].data->values)[0].data,
                      reinterpret_cast<const colstr *>(b->cols[0].data->values)[1].data);
            const auto *iv = reinterpret_cast<const int32_t *>(b->cols[1].data->values);
            EXPECT_EQ(iv[0], INT32_MAX);
            EXPECT_EQ(iv[1], INT32_MIN);
            EXPECT_EQ(iv[2], INT32_MIN + 1);
            const auto *lv = reinterpret_cast<const int64_t *>(b->cols[2].data->values);
            EXPECT_EQ(lv[0], INT64_MAX - 1);
            EXPECT_EQ(lv[1], INT64_MAX);
            EXPECT_EQ(lv[2], INT64_MIN + 65533);
            bdta3_free2(s.get(), t.mo(), b);
        }
    }
    {
        // Mode 2: an empty constant string is 300 NULL rows.
        global_dta_var.compatible_mode = 2;
        AutoItem it;
        it.rows = 300;
        it.cols.push_back({NTYPE_VARCHAR, 7, {}, enc::str("")});
        Bytes item = it.build();
        int32_t code = 1;
        bdta3 *b = bdta3_unpack(s.get(), t.mo(), item.data(), 0, &code, nullptr);
        ASSERT_NE(b, nullptr) << code;
        EXPECT_EQ(b->cols[0].all_not_null, 0u);
        EXPECT_EQ(Bytes(b->cols[0].data->null_flags, b->cols[0].data->null_flags + 300),
                  Bytes(300, 0));
        bdta3_free2(s.get(), t.mo(), b);
        // The mode is global, so it is put back before later blocks and tests run.
        global_dta_var.compatible_mode = 0;
    }
    {
        // An adaptive item appended at row 100 fills rows 100 and up.
        AutoItem it;
        it.rows = 4;
        Bytes fl = {1, 0, 1, 1};
        it.cols.push_back({NTYPE_INT, 2, dtatest::null_bitmap(fl), i4s({10, 12, 13})});
        Bytes item = it.build();
        uint16_t types[] = {NTYPE_INT};
        bdta3 *b = bdta3_create_with_col_data(s.get(), t.mo(), 1, types, 200);
        ASSERT_NE(b, nullptr);
        b->n_rows = 100;
        b->cols[0].all_not_null = 1;
        // The batch holds -r in every row up to capacity 200, so rows that the append must not
        // touch stay recognisable.
        memset(b->cols[0].data->null_flags, 1, 200);
        for (int32_t r = 0; r < 200; r++)
            reinterpret_cast<int32_t *>(b->cols[0].data->values)[r] = -r;
        // Flags {1, 0, 1, 1} with the values {10, 12, 13} fill rows 100 to 103, with row 101 NULL;
        // row 104 keeps -104.
        ASSERT_EQ(bdta3_unpack_with_bdta(s.get(), t.mo(), b, item.data(), 100, 0, 200, nullptr), 0);
        EXPECT_EQ(b->n_rows, 104u);
        EXPECT_EQ(b->cols[0].all_not_null, 0u);
        const auto *v = reinterpret_cast<const int32_t *>(b->cols[0].data->values);
        const uint8_t *f = b->cols[0].data->null_flags;
        EXPECT_EQ(v[99], -99);
        EXPECT_EQ(f[99], 1);
        EXPECT_EQ(v[100], 10);
        EXPECT_EQ(f[101], 0);
        EXPECT_EQ(v[102], 12);
        EXPECT_EQ(v[103], 13);
        EXPECT_EQ(v[104], -104);
        // Refusals of the append: none of them touches the batch.
        Bytes two = AutoItem{4, {it.cols[0], it.cols[0]}}.build();
        EXPECT_EQ(bdta3_unpack_with_bdta(s.get(), t.mo(), b, two.data(), 104, 0, 200, nullptr),
                  -9523);
        // 197 + 4 rows pass the capacity of 200, and 104 + 4 rows pass a capacity of 107.
        EXPECT_EQ(bdta3_unpack_with_bdta(s.get(), t.mo(), b, item.data(), 197, 0, 200, nullptr),
                  -9505);
        EXPECT_EQ(bdta3_unpack_with_bdta(s.get(), t.mo(), b, item.data(), 104, 0, 107, nullptr),
                  -9505);
        AutoItem big = it;
        // A BIGINT item column does not match the batch's INT column.
        big.cols[0].type = NTYPE_BIGINT;
        Bytes bi = big.build();
        EXPECT_EQ(bdta3_unpack_with_bdta(s.get(), t.mo(), b, bi.data(), 104, 0, 200, nullptr),
                  -838);
        // None of the refused appends moved n_rows from 104.
        EXPECT_EQ(b->n_rows, 104u);
        bdta3_free2(s.get(), t.mo(), b);
    }
    EXPECT_EQ(t.blocks(), 0u);
}

// Damaged adaptive items: each is refused with its code, no batch is left
// and no block is lost; an append keeps its rows and gives back the strings
// it stored.
TEST_F(AutoTest, DamagedItemsAreRefused)
{
    auto str_col = [] { return AutoCol{NTYPE_VARCHAR, 3, {}, {}}; };
    // The good item has two plain strings, one longer than 48 bytes, and a constant INT. Each case
    // damages one part of it.
    auto good = [&] {
        AutoItem it;
        it.rows = 2;
        AutoCol s = str_col();
        for (const char *v : {"first value longer than forty-eight bytes ........", "x"}) {
            Bytes e = enc::str(v);
            s.values.insert(s.values.end(), e.begin(), e.end());
        }
        it.cols.push_back(s);
        it.cols.push_back({NTYPE_INT, 11, {}, i4s({1})});
        return it;
    };
    struct Case {
        const char *name;
        std::function<Bytes()> item;
        int32_t code;
        int32_t append_code = 1; // 1: as code
    };
    const Case cases[] = {
        {"bits 5 to 7 of the column byte",
         [&] {
             AutoItem it = good();
             // 0x23 is the plain byte 3 with bit 5 added.
             it.cols[1].byte = 0x23;
             return it.build();
         },
         -6006},
        {"form above 3",
         [&] {
             AutoItem it = good();
             it.cols[1].byte = 0x13;
             return it.build();
         },
         -6006},
        {"a special form with NULL rows",
         [&] {
             AutoItem it = good();
             // 0x0A is 8, the form bits of the sequence byte 11, combined with the bitmap byte 2,
             // and the column also gets a bitmap.
             it.cols[1].byte = 0x0A;
             it.cols[1].nulls = {3};
             return it.build();
         },
         -6006},
        {"a form on DOUBLE",
         [&] {
             AutoItem it = good();
             it.cols[1] = {NTYPE_DOUBLE, 7, {}, enc::f8(1)};
             return it.build();
         },
         -543, -838},
        {"a sequence of strings",
         [&] {
             AutoItem it = good();
             it.cols[0] = {NTYPE_VARCHAR, 11, {}, enc::str("a")};
             return it.build();
         },
         -543},
        {"base without all its offsets",
         [&] {
             AutoItem it = good();
             it.cols[1] = {NTYPE_INT, 15, {}, i4s({1, 0})};
             // The base and a single 2-byte offset are kept, one offset short for the two rows.
             it.cols[1].values.resize(6);
             return it.build();
         },
         -6006},
        {"short bitmap",
         [&] {
             AutoItem it = good();
             it.rows = 9;
             it.cols.resize(1);
             // Nine rows need two bitmap bytes, but only one is given.
             it.cols[0] = {NTYPE_INT, 2, {0xFF}, {}};
             return it.build();
         },
         -6006},
        {"constant string longer than the item",
         [&] {
             AutoItem it = good();
             // A length of 1000 has one byte behind it.
             it.cols[0] = {NTYPE_VARCHAR, 7, {}, i4s({0, 1000})};
             it.cols[0].values.push_back('a');
             return it.build();
         },
         -6006},
        {"constant string with a negative length",
         [&] {
             AutoItem it = good();
             it.cols[0] = {NTYPE_VARCHAR, 7, {}, i4s({0, -1})};
             return it.build();
         },
         -6006},
        {"constant string past the longest CHAR",
         [&] {
             AutoItem it = good();
             // 32767 in the first word with a length of 1 takes the string past the longest CHAR.
             it.cols[0] = {NTYPE_VARCHAR, 7, {}, i4s({32767, 1})};
             it.cols[0].values.push_back('a');
             return it.build();
         },
         -6006},
        {"no column byte",
         [&] {
             AutoItem it = good();
             Bytes b = it.build();
             // Five bytes are dropped: the INT column's byte and its value. Both header lengths
             // are rewritten to match, so only the missing column byte is wrong.
             b.pop_back();
             b.pop_back();
             b.pop_back();
             b.pop_back();
             b.pop_back();
             wv::store_le32(b.data() + 6, static_cast<uint32_t>(b.size()));
             wv::store_le32(b.data() + 10, static_cast<uint32_t>(b.size()));
             return b;
         },
         -6006},
        {"uncompressed with lengths that differ",
         [&] {
             Bytes b = good().build();
             // For an uncompressed item, the original length must equal the stored one.
             wv::store_le32(b.data() + 10, static_cast<uint32_t>(b.size() + 1));
             return b;
         },
         -6006},
        {"inflated length above the cap",
         [&] {
             Bytes b = good().build(true);
             // This claims a size above BDTA3_PACK_MAX_ORG_LEN; the check on t.largest below
             // proves no buffer that large was requested.
             wv::store_le32(b.data() + 10, BDTA3_PACK_MAX_ORG_LEN + 1);
             return b;
         },
         -6006},
        {"inflated length not the announced one",
         [&] {
             Bytes b = good().build(true);
             // This is off by one from what inflation yields.
             wv::store_le32(b.data() + 10, wv::load_le32(b.data() + 10) + 1);
             return b;
         },
         -6006},
        {"flags 4",
         [&] {
             Bytes b = good().build();
             // 6 is the uncompressed flag 2 with bit 2 added.
             b[14] = 6;
             return b;
         },
         -6006},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Session s;
        Tracker t;
        Bytes item = k.item();
        bdta3_pack_ctx pc{};
        int32_t code = 0;
        EXPECT_EQ(bdta3_unpack(s.get(), t.mo(), item.data(), 0, &code, &pc), nullptr);
        EXPECT_EQ(code, k.code);
        // The session must have recorded the code under the auto-mode reader's name.
        EXPECT_TRUE(s.has(k.code, "bdta3_unpack_auto_mode"));
        // No buffer past the cap was asked for.
        EXPECT_LE(t.largest, 1u << 20);
        // The append of the same item to a batch of the good item's shape.
        Bytes g = good().build(true);
        // The good compressed item with capacity 10 serves as the append target and already holds
        // 2 rows.
        bdta3 *b = bdta3_unpack(s.get(), t.mo(), g.data(), 10, &code, &pc);
        ASSERT_NE(b, nullptr) << code;
        // Only items with a readable header, two columns (offset 4) and at most 8 rows (offset 0)
        // are appended, so 2 + rows fits the capacity of 10.
        if (item.size() >= 15 && wv::load_le16(item.data() + 4) == 2 &&
            wv::load_le32(item.data()) <= 8) {
            uint32_t used = b->cols[0].data->str_used;
            size_t blocks = t.blocks();
            EXPECT_EQ(bdta3_unpack_with_bdta(s.get(), t.mo(), b, item.data(), 2, 0, 10, &pc),
                      k.append_code == 1 ? k.code : k.append_code);
            EXPECT_EQ(b->n_rows, 2u);
            // Unchanged str_used and block counts mean any strings stored before the failure were
            // given back.
            EXPECT_EQ(b->cols[0].data->str_used, used);
            EXPECT_EQ(t.blocks(), blocks);
        }
        bdta3_free2(s.get(), t.mo(), b);
        // The context's work buffer is not watched, so it is freed here before the leak check.
        t.free(nullptr, &t, pc.work);
        EXPECT_EQ(t.blocks(), 0u);
    }
}

// Writer refusals and failures: nothing written and the context as it was;
// an allocation failure leaves the context usable.
TEST_F(AutoTest, WriterRefusalsLeaveTheContext)
{
    Batch x({NTYPE_INT, NTYPE_VARCHAR}, 300);
    for (uint32_t r = 0; r < 300; r++) {
        x.i4(0, r, 1);
        x.str(1, r, "s");
    }
    bdta3_pack_ctx pc{};
    x.watch(&pc);
    Bytes first = pack_auto(x, &pc, 0, 300);
    ASSERT_FALSE(first.empty());
    // This snapshot lets later refusals restore the stream to its state after one package.
    const bdta3_pack_ctx before = pc;
    Bytes buf(4096, 0xEE);
    // One byte short of the exact item (uncompressed: the fourth package
    // without compression).
    pc.n_packages = 3;
    pc.avg_ratio = 90;
    const bdta3_pack_ctx at3 = pc;
    uint32_t len = 4096;
    ASSERT_EQ(
        bdta3_package_with_buf_auto_mode(x.s.get(), x.t.mo(), x.b, 0, 300, buf.data(), &len, &pc),
        0);
    EXPECT_EQ(buf[14], 2);
    const uint32_t exact = len;
    // Restoring at3 before each attempt makes every retry the same fourth package.
    pc = at3;
    for (uint32_t short_len : {exact - 1, 14u, 0u}) {
        len = short_len;
        std::fill(buf.begin(), buf.end(), 0xEE);
        EXPECT_EQ(bdta3_package_with_buf_auto_mode(x.s.get(), x.t.mo(), x.b, 0, 300, buf.data(),
                                                   &len, &pc),
                  -838);
        // A refused write leaves len, every buffer byte, and the count as they were.
        EXPECT_EQ(len, short_len);
        EXPECT_EQ(buf, Bytes(4096, 0xEE));
        EXPECT_EQ(pc.n_packages, 3);
    }
    len = exact;
    EXPECT_EQ(
        bdta3_package_with_buf_auto_mode(x.s.get(), x.t.mo(), x.b, 0, 300, buf.data(), &len, &pc),
        0);
    EXPECT_EQ(len, exact);
    // Rows past the capacity, or over the item limit.
    pc = before;
    len = 4096;
    // Rows 200 + 101 pass the 300-row capacity, and 10001 rows pass the item limit.
    EXPECT_EQ(
        bdta3_package_with_buf_auto_mode(x.s.get(), x.t.mo(), x.b, 200, 101, buf.data(), &len, &pc),
        -838);
    EXPECT_EQ(
        bdta3_package_with_buf_auto_mode(x.s.get(), x.t.mo(), x.b, 0, 10001, buf.data(), &len, &pc),
        -838);
    EXPECT_EQ(pc.n_packages, before.n_packages);
    // No work buffer to be had: -503, the context without one.
    x.release(&pc);
    pc = bdta3_pack_ctx{};
    // The first allocation (the bitmap) succeeds and the second (the work buffer) fails.
    x.t.fail_at = x.t.allocs + 2; // the bitmap, then the work buffer
    len = 4096;
    EXPECT_EQ(
        bdta3_package_with_buf_auto_mode(x.s.get(), x.t.mo(), x.b, 0, 300, buf.data(), &len, &pc),
        -503);
    EXPECT_EQ(pc.work, nullptr);
    EXPECT_EQ(pc.work_size, 0u);
    x.t.fail_at = 0;
    // The same context, left without a work buffer, must pack normally once allocation works.
    EXPECT_FALSE(pack_auto(x, &pc, 0, 300).empty());
    // A later batch with more columns widens the bitmap.
    Batch wide({NTYPE_INT, NTYPE_INT, NTYPE_INT, NTYPE_INT, NTYPE_INT, NTYPE_INT, NTYPE_INT,
                NTYPE_INT, NTYPE_INT, NTYPE_INT},
               200);
    for (uint16_t c = 0; c < 10; c++)
        for (uint32_t r = 0; r < 200; r++)
            wide.i4(c, r, c);
    bdta3_pack_ctx wpc{};
    wide.watch(&wpc);
    // A count of 1 keeps every column examined. With a two-column bitmap given, ten constant
    // columns must widen it to ten bits: 0xFF, then 0x03.
    wpc.n_packages = 1;
    wpc.col_bitmap = static_cast<uint8_t *>(wide.t.alloc(nullptr, &wide.t, 1, "", 0));
    wpc.col_bitmap[0] = 1;
    wpc.bitmap_cols = 2;
    Bytes item = pack_auto(wide, &wpc, 0, 200);
    ASSERT_FALSE(item.empty());
    EXPECT_EQ(wpc.bitmap_cols, 10u);
    EXPECT_EQ(wpc.col_bitmap[0], 0xFF);
    EXPECT_EQ(wpc.col_bitmap[1], 0x03);
}

// The buffer writer: mode 2 with a context is the adaptive form; otherwise
// the plain form with codes unchanged and the header's row count as given,
// compressed through the context's kept work buffer.
TEST_F(AutoTest, CompositeColumnsAreRefusedByEveryWriter)
{
    // The readers refuse an item column of ARR, RECORD or SARR (its values
    // have no form there): no writer may produce one, nor leave anything
    // written or the stream's context changed.
    for (uint16_t code : {NTYPE_ARR, NTYPE_RECORD, NTYPE_SARR}) {
        SCOPED_TRACE(code);
        Batch x({NTYPE_INT, code}, 2);
        x.i4(0, 0, 1);
        x.i4(0, 1, 2);
        bdta3_pack_ctx pc{};
        x.watch(&pc);
        Bytes buf(4096, 0xEE);
        // Each refusal must leave len at 4096, the buffer untouched, and -6119 recorded under the
        // writer's name. The session is cleared so that the next check starts empty.
        auto untouched = [&](const char *fn, uint32_t len) {
            EXPECT_EQ(len, 4096u) << fn;
            EXPECT_EQ(buf, Bytes(4096, 0xEE)) << fn;
            EXPECT_TRUE(x.s.has(-6119, fn)) << fn;
            x.s.clear();
        };
        for (int32_t mode : {0, 1}) {
            uint32_t len = 4096;
            EXPECT_EQ(bdta3_package_with_buf_ex(x.s.get(), x.t.mo(), x.b, 0, 2, buf.data(), &len,
                                                mode, nullptr),
                      -6119);
            untouched("bdta3_package_with_buf_ex", len);
            len = 4096;
            EXPECT_EQ(bdta3_package_with_buf(x.s.get(), x.t.mo(), x.b, 0, 2, buf.data(), &len, 2,
                                             mode, nullptr),
                      -6119);
            untouched("bdta3_package_with_buf", len);
            len = 4096;
            int32_t rc = 0;
            // This writer returns the caller's buffer even when refusing and reports its code
            // through rc.
            EXPECT_EQ(bdta3_package_with_space_low(x.s.get(), x.t.mo(), x.b, 0, 2, buf.data(), &len,
                                                   mode, nullptr, mode, &rc),
                      buf.data());
            EXPECT_EQ(rc, -6119);
            untouched("bdta3_package_with_space_low", len);
            uint32_t out_len = 0;
            EXPECT_EQ(bdta3_package(x.s.get(), x.t.mo(), x.b, &out_len, 0, 2, mode), nullptr);
            EXPECT_TRUE(x.s.has(-6119, "bdta3_package"));
            x.s.clear();
        }
        uint32_t len = 4096;
        // Mode 2 with a context reaches the auto-mode writer, which refuses before counting a
        // package.
        EXPECT_EQ(
            bdta3_package_with_buf(x.s.get(), x.t.mo(), x.b, 0, 2, buf.data(), &len, 2, 2, &pc),
            -6119);
        untouched("bdta3_package_with_buf_auto_mode", len);
        EXPECT_EQ(pc.n_packages, 0);
        uint32_t off = 0;
        // The column-level packers refuse too and leave the offset at 0.
        EXPECT_EQ(bdta3_pack_coldata(x.s.get(), buf.data(), 4096, &off, x.b, nullptr, 1, 0, 2, 0),
                  -6119);
        untouched("bdta3_pack_coldata", 4096);
        EXPECT_EQ(off, 0u);
        EXPECT_EQ(bdta3_pack_coldata_optimize(buf.data(), 4096, code, &off, &x.b->cols[1], 0, 2, 0,
                                              BDTA3_COL_NOT_NULL),
                  -6119);
        EXPECT_EQ(off, 0u);
    }
}

TEST_F(AutoTest, BufferWriterModes)
{
    Batch x({NTYPE_DEC4, NTYPE_INT}, 5);
    for (uint32_t r = 0; r < 5; r++) {
        xdec v;
        ASSERT_EQ(xdec_from_char(&v, "1.5", 3), 0);
        memcpy(x.d(0)->values + 30u * r, &v, sizeof v);
        x.i4(1, r, static_cast<int32_t>(r));
    }
    bdta3_pack_ctx pc{};
    x.watch(&pc);
    uint32_t cap = bdta3_get_byte_len_low(x.b, 0, 5, nullptr);
    Bytes plain(cap);
    uint32_t plen = cap;
    ASSERT_EQ(
        bdta3_package_with_buf_ex(x.s.get(), x.t.mo(), x.b, 0, 5, plain.data(), &plen, 0, nullptr),
        0);
    plain.resize(plen);
    // The plain form keeps the column's own type code, DEC4, at offset 15.
    EXPECT_EQ(wv::load_le16(plain.data() + 15), NTYPE_DEC4);
    for (int32_t mode : {0, 1, 2, 3}) {
        for (bool with_ctx : {false, true}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << (with_ctx ? " ctx" : ""));
            Bytes out(cap, 0xEE);
            uint32_t len = cap;
            // 77 is the row count the caller gives. Every header must carry it even though five
            // rows are packed.
            ASSERT_EQ(bdta3_package_with_buf(x.s.get(), x.t.mo(), x.b, 0, 5, out.data(), &len, 77,
                                             mode, with_ctx ? &pc : nullptr),
                      0);
            out.resize(len);
            // Only mode 2 with a context takes the adaptive form, marked by bit 1 of byte 14.
            if (mode == 2 && with_ctx) {
                EXPECT_EQ(out[14] & 2, 2);
                continue;
            }
            EXPECT_EQ(wv::load_le32(out.data()), 77u);
            Bytes want = plain;
            wv::store_le32(want.data(), 77);
            // Even modes, and mode 2 without a context, match the plain item byte for byte. Odd
            // modes compress it with flag 1, and their payload is the plain item past its 15
            // header bytes.
            if ((mode & 1) == 0) {
                EXPECT_EQ(out, want);
            } else {
                EXPECT_EQ(out[14], 1);
                EXPECT_EQ(payload_of(out), Bytes(want.begin() + 15, want.end()));
                if (with_ctx) {
                    // With a context, the buffer used for compressing is kept in the context and
                    // holds at least the bound.
                    EXPECT_NE(pc.work, nullptr);
                    EXPECT_GE(pc.work_size, cap);
                }
            }
        }
    }
    // A kept buffer is reused; a larger length grows it.
    uint8_t *kept = pc.work;
    Bytes out(cap * 2);
    uint32_t len = cap;
    // Passing the same length again reuses the kept buffer.
    ASSERT_EQ(bdta3_package_with_buf(x.s.get(), x.t.mo(), x.b, 0, 5, out.data(), &len, 5, 1, &pc),
              0);
    EXPECT_EQ(pc.work, kept);
    len = cap * 2;
    // Twice the length makes it grow to exactly cap * 2.
    ASSERT_EQ(bdta3_package_with_buf(x.s.get(), x.t.mo(), x.b, 0, 5, out.data(), &len, 5, 1, &pc),
              0);
    EXPECT_EQ(pc.work_size, cap * 2);
    // No buffer: -503, nothing written, the context without one.
    x.t.fail_at = x.t.allocs + 1;
    len = cap * 3;
    EXPECT_EQ(bdta3_package_with_buf(x.s.get(), x.t.mo(), x.b, 0, 5, out.data(), &len, 5, 1, &pc),
              -503);
    EXPECT_EQ(pc.work, nullptr);
    EXPECT_EQ(pc.work_size, 0u);
    x.t.fail_at = 0;
}

// The fuzz target's seeds: the writer's own items, compressed and not, each
// behind the four selector values.
TEST_F(AutoTest, WritesTheCorpusWhenAsked)
{
    const char *dir = getenv("WV_DTA_AUTO_CORPUS");
    // Nothing is written unless WV_DTA_AUTO_CORPUS names a directory.
    if (dir == nullptr)
        GTEST_SKIP() << "WV_DTA_AUTO_CORPUS not set";
    Batch x({NTYPE_INT, NTYPE_BIGINT, NTYPE_VARCHAR, NTYPE_SMALLINT, NTYPE_CHAR, NTYPE_DOUBLE},
            220);
    for (uint32_t r = 0; r < 220; r++) {
        x.i4(0, r, 3);
        // The BIGINT sequence ends at INT64_MAX - 81, so it does not wrap.
        x.i8(1, r, INT64_MAX - 300 + r);
        x.str(2, r, "constant  ");
        x.i4(3, r, static_cast<int32_t>(r * 37 % 1000) - 500);
        x.str(4, r, std::string(r % 7, 'k'));
        x.f8(5, r, r / 7.0);
    }
    // A NULL in the CHAR column and a flag 2 in the DOUBLE column bring bitmaps and flag bytes
    // into the seeds.
    x.flag(4, 9, 0);
    x.flag(5, 3, 2);
    bdta3_pack_ctx pc{};
    x.watch(&pc);
    int n = 0;
    // Each item is saved four times, each file prefixed by one selector byte from 0 to 3; n keeps
    // the file names unique across items.
    auto save = [&](const Bytes &item) {
        for (uint8_t sel = 0; sel < 4; sel++) {
            std::ofstream f(std::string(dir) + "/writer_" + std::to_string(n++), std::ios::binary);
            f.write(reinterpret_cast<const char *>(&sel), 1);
            f.write(reinterpret_cast<const char *>(item.data()),
                    static_cast<std::streamsize>(item.size()));
        }
    };
    save(pack_auto(x, &pc, 0, 220)); // compressed, every form
    pc.n_packages = 3;
    pc.avg_ratio = 90;
    save(pack_auto(x, &pc, 0, 220)); // uncompressed
    save(pack_auto(x, &pc, 5, 17));  // short run: bitmaps and plain values
}

} // namespace
} // namespace bdta3_auto_test
