// Typed cell accessors of every storage class and the copy functions,
// checked against the plain row loop they stand for.
#include <string>
#include <vector>

#include "dta_support.h"
#include "wv/ntype_code.h"
#include "wv/wvrd.h"
#include "wv/wvtime_literal.h"

namespace bdta3_cell_test
{
namespace
{

using dtatest::BatchTest;
using dtatest::Session;
using dtatest::Tracker;

// A value of the class with a payload that tells rows apart.
dop_data value_of(uint16_t type, uint32_t flag, int32_t seed)
{
    dop_data v;
    memset(&v, 0, sizeof v);
    v.flag = flag;
    switch (type) {
    case NTYPE_INT:
        v.i4.v = seed;
        break;
    case NTYPE_BIGINT:
        // The shift by 33 moves the seed above the low 32 bits, so a cell that kept only four
        // bytes would not match: seed 11 gives 94489280512.
        v.i8.v = static_cast<int64_t>(seed) << 33;
        break;
    case NTYPE_REAL:
        // The added half gives a fraction that survives the round trip. Seed 11 gives 11.5, and
        // seed 4 gives the 4.5 that FlagSpecificCells expects back.
        v.f4.v = static_cast<float>(seed) + 0.5f;
        break;
    case NTYPE_DOUBLE:
        v.f8.v = seed * 1.25;
        break;
    case NTYPE_DEC: {
        char t[16];
        // Seed 4 is parsed from "4.5". Sixteen bytes hold any int32 seed followed by ".5" and the
        // terminator.
        snprintf(t, sizeof t, "%d.5", seed);
        EXPECT_EQ(xdec_from_char(&v.dec.v, t, static_cast<uint32_t>(strlen(t))), 0);
        break;
    }
    case NTYPE_DATETIME:
        // The modulo terms keep the date valid for any seed, since the day stays within 1 to 28.
        // Seed 11 passes 2011, 12 and 12 as the first three values.
        wvtime_encode_without_check(&v.time.v, 2000 + seed % 20, 1 + seed % 12, 1 + seed % 28, 3, 4,
                                    5, 6, WVTIME_NO_ZONE);
        break;
    case NTYPE_INTERVAL_YM:
        v.ym.v = {seed, seed % 12, 7};
        break;
    case NTYPE_INTERVAL_DT:
        v.dt.v = {seed, 1, 2, 3, 4, 9};
        break;
    case NTYPE_ROWID:
        // p1 is only 16 bits wide, so the seed is truncated there. p2 carries seed times 3, which
        // the NULL-row check in FlagSpecificCells relies on (77 * 3 = 231).
        v.rowid.p1 = static_cast<int16_t>(seed);
        v.rowid.p2 = seed * 3;
        v.rowid.rowno = static_cast<int64_t>(seed) << 20;
        break;
    // Any other class gets only the flag, on top of the zeroed bytes.
    default:
        break;
    }
    return v;
}

// Gives the byte offset in dop_data where the compared payload starts: 8 for BIGINT and DOUBLE, 4
// for every other class.
size_t payload_off(uint16_t type)
{
    return type == NTYPE_BIGINT || type == NTYPE_DOUBLE ? 8 : 4;
}

// For each fixed-width class, this writes row 3 of a four-row column through the column's own set
// pointer. It reads the row back through get and compares step bytes of payload.
TEST_F(BatchTest, SetAndGetOfEveryFixedClass)
{
    const uint16_t types[] = {NTYPE_INT,         NTYPE_BIGINT,      NTYPE_REAL,
                              NTYPE_DOUBLE,      NTYPE_DEC,         NTYPE_DATETIME,
                              NTYPE_INTERVAL_YM, NTYPE_INTERVAL_DT, NTYPE_ROWID};
    for (uint16_t type : types) {
        Tracker t;
        bdta3 *b = bdta3_create_with_col_data(nullptr, t.mo(), 1, &type, 4);
        bdta3_col *s = &b->cols[0];
        dop_data in = value_of(type, 1, 11);
        ASSERT_EQ(s->data->set(nullptr, t.mo(), s, 3, &in), 0);
        dop_data out;
        // Filling with 0xAB means any payload byte that get fails to write shows up as a mismatch.
        memset(&out, 0xAB, sizeof out);
        ASSERT_EQ(s->data->get(nullptr, t.mo(), s, 3, &out), 0);
        EXPECT_EQ(out.flag, 1u);
        // step is the width of one cell in bytes, and it is also the length compared below.
        size_t w = static_cast<size_t>(s->data->step);
        // ROWID is compared member by member rather than as one run of raw bytes.
        if (type == NTYPE_ROWID) {
            EXPECT_EQ(out.rowid.p1, in.rowid.p1);
            EXPECT_EQ(out.rowid.p2, in.rowid.p2);
            EXPECT_EQ(out.rowid.rowno, in.rowid.rowno);
        } else {
            // DEC and DATETIME also start at offset 4, the same value payload_off gives them.
            size_t off = type == NTYPE_DEC || type == NTYPE_DATETIME ? 4 : payload_off(type);
            EXPECT_EQ(memcmp(reinterpret_cast<uint8_t *>(&out) + off,
                             reinterpret_cast<uint8_t *>(&in) + off, w),
                      0)
                << type;
        }
        // A row written with flag 1 has a non-null cell pointer.
        EXPECT_NE(s->data->ptr(s, 3), nullptr);
        bdta3_free2(nullptr, t.mo(), b);
    }
}

// What each class stores besides the flag for the empty value and the markers.
TEST_F(BatchTest, FlagSpecificCells)
{
    Tracker t;
    const uint16_t types[] = {NTYPE_INT, NTYPE_BIGINT,   NTYPE_REAL,
                              NTYPE_DEC, NTYPE_DATETIME, NTYPE_ROWID};
    // Six columns are created, one per class, each with four rows, so each check below uses its
    // own column.
    bdta3 *b = bdta3_create_with_col_data(nullptr, t.mo(), 6, types, 4);
    // With flags 5 and 6, the INT and BIGINT setters store the flag but write zero into the value
    // slot instead of the payload 99.
    for (uint32_t flag : {5u, 6u}) {
        dop_data v = value_of(NTYPE_INT, flag, 99);
        bdta3_set_int(nullptr, t.mo(), &b->cols[0], 0, &v);
        EXPECT_EQ(b->cols[0].data->null_flags[0], flag);
        EXPECT_EQ(*reinterpret_cast<int32_t *>(b->cols[0].data->values), 0);
        v = value_of(NTYPE_BIGINT, flag, 99);
        bdta3_set_int64(nullptr, t.mo(), &b->cols[1], 0, &v);
        EXPECT_EQ(*reinterpret_cast<int64_t *>(b->cols[1].data->values), 0);
    }
    // REAL with flag 5 keeps its payload, giving 4.5 for seed 4. With flag 2 (the empty value) the
    // stored float becomes 0.0.
    dop_data f = value_of(NTYPE_REAL, 5, 4);
    bdta3_set_float(nullptr, t.mo(), &b->cols[2], 0, &f);
    EXPECT_EQ(*reinterpret_cast<float *>(b->cols[2].data->values), 4.5f);
    f = value_of(NTYPE_REAL, 2, 4);
    bdta3_set_float(nullptr, t.mo(), &b->cols[2], 0, &f);
    EXPECT_EQ(*reinterpret_cast<float *>(b->cols[2].data->values), 0.0f);

    // A decimal written with flag 2 reads back as zero (XDEC_SIGN_ZERO), whatever payload it
    // carried.
    dop_data d = value_of(NTYPE_DEC, 2, 4);
    bdta3_set_dec(nullptr, t.mo(), &b->cols[3], 1, &d);
    dop_data back;
    bdta3_get_dec(nullptr, t.mo(), &b->cols[3], 1, &back);
    EXPECT_EQ(back.dec.v.sign, XDEC_SIGN_ZERO);

    dop_data dt = value_of(NTYPE_DATETIME, 2, 4);
    bdta3_set_datetime(nullptr, t.mo(), &b->cols[4], 2, &dt);
    wvtime empty;
    wvtime_fill_empty(&empty);
    // DATETIME cells are 13 bytes wide, so row 2 starts at offset 26. Its bytes must equal the
    // empty time that wvtime_fill_empty produces.
    EXPECT_EQ(memcmp(b->cols[4].data->values + 26, &empty, 13), 0);

    // The sequence is: a real ROWID, then a NULL (flag 0) over it, then a read into a value
    // prefilled with seed 77.
    dop_data rd = value_of(NTYPE_ROWID, 1, 5);
    bdta3_set_rowid(nullptr, t.mo(), &b->cols[5], 0, &rd);
    dop_data null_rd = value_of(NTYPE_ROWID, 0, 6);
    bdta3_set_rowid(nullptr, t.mo(), &b->cols[5], 0, &null_rd);
    dop_data got = value_of(NTYPE_ROWID, 1, 77);
    bdta3_get_rowid(nullptr, t.mo(), &b->cols[5], 0, &got);
    EXPECT_EQ(got.flag, 0u);
    EXPECT_EQ(got.rowid.p2, 77 * 3); // a NULL row leaves the payload alone
    // The real value is rewritten first, so the zero rowno read afterwards can only come from the
    // empty write (flag 2).
    bdta3_set_rowid(nullptr, t.mo(), &b->cols[5], 0, &rd);
    dop_data empty_rd = value_of(NTYPE_ROWID, 2, 0);
    bdta3_set_rowid(nullptr, t.mo(), &b->cols[5], 0, &empty_rd);
    bdta3_get_rowid(nullptr, t.mo(), &b->cols[5], 0, &got);
    EXPECT_EQ(got.rowid.rowno, 0);
    bdta3_free2(nullptr, t.mo(), b);
}

// This checks when string reads copy and when they borrow, how much room the max-length read
// allocates, and what the cell pointer gives for empty rows.
TEST_F(BatchTest, StringCellsThroughAccessors)
{
    Session s;
    Tracker t;
    const uint16_t types[] = {NTYPE_VARCHAR, NTYPE_TEXT};
    bdta3 *b = bdta3_create_with_col_data(s.get(), t.mo(), 2, types, 4);
    // The lengths straddle 48. Up to 48 bytes, get_str copies into the value's own buf. Longer
    // values cost one tracked block, while get_fld_data2 adds none.
    for (size_t len : {48u, 49u, 100u}) {
        std::string v(len, 'k');
        bdta3_set_str_from_str_with_len(s.get(), t.mo(), &b->cols[0], 0, v.c_str(),
                                        static_cast<uint32_t>(len));
        dop_data out;
        memset(&out, 0, sizeof out);
        size_t before = t.blocks();
        ASSERT_EQ(bdta3_get_str(s.get(), t.mo(), &b->cols[0], 0, &out), 0);
        EXPECT_EQ(out.str.data == out.str.buf, len <= 48) << len;
        EXPECT_EQ(std::string(out.str.data, out.str.len), v);
        EXPECT_EQ(t.blocks(), before + (len > 48 ? 1 : 0));
        dop_data out2;
        memset(&out2, 0, sizeof out2);
        bdta3_get_fld_data2(s.get(), b, t.mo(), &out2, 0, 0);
        EXPECT_EQ(std::string(out2.str.data, out2.str.len), v);
        EXPECT_EQ(t.blocks(), before + (len > 48 ? 1 : 0)); // borrowed, not copied
    }
    // Allocated room of the max-length read: TEXT its length, others at
    // least 32,767 and never less than the value.
    struct Case {
        // The column to write: 0 is VARCHAR, 1 is TEXT.
        uint16_t col;
        size_t len;
        // The size the tracker must record as the largest allocation made by the read.
        uint64_t room;
    };
    // A 100-byte VARCHAR gets 32767 bytes and a 100-byte TEXT gets 100. A 40000-byte VARCHAR gets
    // 40000 because the value exceeds the minimum.
    const Case cases[] = {{0, 100, 32767}, {1, 100, 100}, {0, 40000, 40000}};
    for (const Case &c : cases) {
        std::string v(c.len, 'm');
        bdta3_set_str_from_binary(s.get(), t.mo(), &b->cols[c.col], 1, v.data(),
                                  static_cast<uint32_t>(c.len));
        nstr out;
        memset(&out, 0, sizeof out);
        // Clearing the high-water mark means only allocations made by this read are measured.
        t.largest = 0;
        ASSERT_NE(bdta3_get_str_data_with_max_len(s.get(), b, t.mo(), &out, 1, c.col), nullptr);
        EXPECT_EQ(t.largest, c.room) << c.len;
        EXPECT_EQ(std::string(out.data, out.len), v);
    }
    // ptr: empty rows give null unless all_not_null is set.
    dop_data empty;
    memset(&empty, 0, sizeof empty);
    // Flag 2 marks the empty value.
    empty.flag = 2;
    bdta3_set_str(s.get(), t.mo(), &b->cols[0], 2, &empty);
    EXPECT_EQ(bdta3_col_get_fld_ptr(&b->cols[0], 2), nullptr);
    // With all_not_null set, the pointer is returned without looking at the row's flag.
    b->cols[0].all_not_null = 1;
    EXPECT_NE(bdta3_col_get_fld_ptr(&b->cols[0], 2), nullptr);
    bdta3_free2(s.get(), t.mo(), b);
}

TEST_F(BatchTest, BulkIntegerSettersAndFirstValueRow)
{
    Tracker t;
    const uint16_t types[] = {NTYPE_INT};
    bdta3 *b = bdta3_create_with_col_data(nullptr, t.mo(), 1, types, 10);
    // Flags are cleared so that only the rows the setter writes count as present.
    memset(b->cols[0].data->null_flags, 0, 10);
    const uint32_t index[] = {2, 0};
    const int32_t source[] = {10, 11, 12};
    // In the gather form, row 5 + i takes source[index[i]]: row 5 gets 12 and row 6 gets 10.
    bdta3_set_int_with_arr(nullptr, t.mo(), &b->cols[0], 5, index, 2, source);
    EXPECT_EQ(*static_cast<int32_t *>(bdta3_col_get_fld_ptr(&b->cols[0], 5)), 12);
    EXPECT_EQ(*static_cast<int32_t *>(bdta3_col_get_fld_ptr(&b->cols[0], 6)), 10);
    // Flags are cleared again, so rows 5 and 6 from the gather no longer count.
    memset(b->cols[0].data->null_flags, 0, 10);
    // In the scatter form, row 5 + index[i] takes source[index[i]]: row 7 gets 12 and row 5 gets
    // 10.
    bdta3_scatter_set_int_with_arr(nullptr, t.mo(), &b->cols[0], 5, index, 2, source);
    EXPECT_EQ(*static_cast<int32_t *>(bdta3_col_get_fld_ptr(&b->cols[0], 7)), 12);
    EXPECT_EQ(*static_cast<int32_t *>(bdta3_col_get_fld_ptr(&b->cols[0], 5)), 10);
    // The last argument is a row count. The result is the first position whose row isn't NULL, or
    // the count itself when there is none. That gives 0 for zero rows, 5 for rows 0 to 4, and 5
    // within ten rows.
    EXPECT_EQ(bdta3_col_get_first_not_null_line(nullptr, &b->cols[0], 0), 0u);
    EXPECT_EQ(bdta3_col_get_first_not_null_line(nullptr, &b->cols[0], 5), 5u);
    EXPECT_EQ(bdta3_col_get_first_not_null_line(nullptr, &b->cols[0], 10), 5u);
    uint16_t sel[] = {9, 8, 7};
    b->cols[0].row_sel = sel;
    // Through the selector the positions are rows 9, 8 and 7. Only row 7 is present, so the answer
    // is position 2.
    EXPECT_EQ(bdta3_col_get_first_not_null_line(nullptr, &b->cols[0], 3), 2u);
    // The selector points at a local array and is cleared before the batch is freed.
    b->cols[0].row_sel = nullptr;
    bdta3_free2(nullptr, t.mo(), b);
}

/* ---- Copy functions against the plain loop -------------------------------- */

struct CopyShape {
    // Used only in failure messages.
    const char *name;
    // When set, the source column reads its rows through a reversing row_sel.
    bool selector;
    // When set, a row list is passed to cpy.
    bool list;
};

// Fills a column of 16 rows with distinct cells and flags 0, 1, 2 and 5.
void fill(Tracker &t, bdta3 *b, uint16_t type)
{
    bdta3_col *s = &b->cols[0];
    // The flag pattern repeats every six rows. The flag is written after the setter, so it
    // replaces whatever flag the setter stored.
    const uint8_t flags[] = {1, 0, 2, 1, 5, 1};
    for (uint32_t r = 0; r < 16; r++) {
        uint8_t f = flags[r % 6];
        if (type == NTYPE_VARCHAR) {
            // Lengths run from 0 to 59 and letters change per row: row 9 holds three 'j's.
            std::string v = std::string(r * 7 % 60, 'a' + r % 26);
            bdta3_set_str_from_str_with_len(nullptr, t.mo(), s, r, v.c_str(),
                                            static_cast<uint32_t>(v.size()));
            s->data->null_flags[r] = f;
        } else {
            uint8_t *c =
                s->data->values + static_cast<size_t>(r) * static_cast<uint32_t>(s->data->step);
            for (int16_t k = 0; k < s->data->step; k++)
                c[k] = static_cast<uint8_t>(r * 31 + k);
            s->data->null_flags[r] = f;
        }
    }
}

// For each class and shape, this copies seven rows with the column's cpy. Each destination row is
// compared with the source row picked by the same list-then-selector lookup that a plain loop
// would make.
TEST_F(BatchTest, CopyFunctionsMatchThePlainLoop)
{
    const uint16_t types[] = {NTYPE_INT,   NTYPE_BIGINT,      NTYPE_REAL,        NTYPE_DOUBLE,
                              NTYPE_DEC,   NTYPE_DATETIME,    NTYPE_INTERVAL_YM, NTYPE_INTERVAL_DT,
                              NTYPE_ROWID, NTYPE_BTR_POINTER, NTYPE_VERSION,     NTYPE_VARCHAR};
    const CopyShape shapes[] = {
        {"contiguous", false, false},
        {"selector", true, false},
        {"list", false, true},
        {"selector and list", true, true},
    };
    uint16_t sel[16];
    for (uint16_t i = 0; i < 16; i++)
        sel[i] = static_cast<uint16_t>(15 - i);
    // The list holds a repeated 3, so the same source row can be copied twice.
    const uint32_t list[] = {3, 3, 0, 7, 1, 9, 12, 5, 4, 2, 8, 6};
    for (uint16_t type : types) {
        for (const CopyShape &shape : shapes) {
            Tracker t;
            bdta3 *src = bdta3_create_with_col_data(nullptr, t.mo(), 1, &type, 16);
            bdta3 *dst = bdta3_create_with_col_data(nullptr, t.mo(), 1, &type, 16);
            fill(t, src, type);
            // 0x77 marks destination flags that cpy must leave alone. The rows just outside the
            // target range are checked after the loop.
            memset(dst->cols[0].data->null_flags, 0x77, 16);
            src->cols[0].row_sel = shape.selector ? sel : nullptr;
            // Source rows first through first + n - 1 go to destination rows at through at + n -
            // 1.
            const uint32_t first = 2, at = 4, n = 7;
            ASSERT_EQ(dst->cols[0].data->cpy(nullptr, t.mo(), &src->cols[0], first, &dst->cols[0],
                                             at, shape.list ? list : nullptr, n),
                      0);
            const coldata *sd = src->cols[0].data;
            const coldata *dd = dst->cols[0].data;
            for (uint32_t i = 0; i < n; i++) {
                // The source row is sel[list[first + i]]. For i = 0 with both shapes that is
                // list[2] = 0, then sel[0] = 15. With the selector alone it is sel[2] = 13.
                uint32_t k = first + i;
                if (shape.list)
                    k = list[k];
                if (shape.selector)
                    k = sel[k];
                uint8_t f = sd->null_flags[k];
                ASSERT_EQ(dd->null_flags[at + i], f) << type << " " << shape.name << " " << i;
                if (type == NTYPE_VARCHAR) {
                    // String bytes are compared only for flags 1 and 2. Rows with other flags are
                    // checked for their flag alone.
                    if (f != 1 && f != 2)
                        continue;
                    const auto *a = reinterpret_cast<const colstr *>(sd->values) + k;
                    const auto *b = reinterpret_cast<const colstr *>(dd->values) + at + i;
                    EXPECT_EQ(std::string(a->data, a->len), std::string(b->data, b->len));
                    // A non-empty copied string must lie in the destination's own local string
                    // space, not point back into the source.
                    EXPECT_TRUE(b->len == 0 || bdta3_str_is_in_local(dd, b->data));
                } else {
                    uint32_t w = static_cast<uint32_t>(sd->step);
                    EXPECT_EQ(memcmp(sd->values + k * w, dd->values + (at + i) * w, w), 0)
                        << type << " " << shape.name << " " << i;
                }
            }
            EXPECT_EQ(dd->null_flags[at - 1], 0x77);
            EXPECT_EQ(dd->null_flags[at + n], 0x77);
            if (type == NTYPE_VARCHAR) {
                EXPECT_EQ(dst->cols[0].all_not_null, 0u); // a NULL row went through
            }
            // The batches are put back into plain shape before freeing: no selector, all 16 rows
            // counted, destination flags zero. Every tracked block must then be back.
            src->cols[0].row_sel = nullptr;
            src->n_rows = dst->n_rows = 16;
            memset(dst->cols[0].data->null_flags, 0, 16);
            bdta3_free2(nullptr, t.mo(), src);
            bdta3_free2(nullptr, t.mo(), dst);
            EXPECT_EQ(t.blocks(), 0u);
        }
    }
}

TEST_F(BatchTest, CopyWithoutValueArrayMovesFlagsOnly)
{
    Tracker t;
    const uint16_t types[] = {NTYPE_INT};
    bdta3 *src = bdta3_create_with_col_data(nullptr, t.mo(), 1, types, 4);
    bdta3 *dst = bdta3_create_with_col_data(nullptr, t.mo(), 1, types, 4);
    // All four source rows carry flag 1, and the destination's 16 value bytes (four INT cells) are
    // preset to 0x5A.
    memset(src->cols[0].data->null_flags, 1, 4);
    memset(dst->cols[0].data->values, 0x5A, 16);
    void *raw = src->cols[0].data->raw_values;
    // With the source's raw_values cleared, bdta3_cpy_int copies the flags but leaves the
    // destination values untouched.
    src->cols[0].data->raw_values = nullptr;
    bdta3_cpy_int(nullptr, t.mo(), &src->cols[0], 0, &dst->cols[0], 0, nullptr, 4);
    EXPECT_EQ(dst->cols[0].data->null_flags[3], 1);
    EXPECT_EQ(dst->cols[0].data->values[15], 0x5A);
    // The pointer is restored so the source is freed as it was allocated.
    src->cols[0].data->raw_values = raw;
    bdta3_free2(nullptr, t.mo(), src);
    bdta3_free2(nullptr, t.mo(), dst);
}

TEST_F(BatchTest, StringCopyStopsWhereMemoryEnds)
{
    Tracker t;
    const uint16_t types[] = {NTYPE_VARCHAR};
    bdta3 *src = bdta3_create_with_col_data(nullptr, t.mo(), 1, types, 3);
    bdta3 *dst = bdta3_create_with_col_data(nullptr, t.mo(), 1, types, 3);
    std::string big(100, 'w');
    for (uint32_t r = 0; r < 3; r++)
        bdta3_set_str_from_str(nullptr, t.mo(), &src->cols[0], r, big.c_str());
    // The first row fits the destination's 144 local bytes, the second
    // needs its own block, the third finds no memory.
    t.fail_at = t.allocs + 2;
    // -503 is the result when a row finds no memory. The rows copied before that point stay in
    // place.
    EXPECT_EQ(bdta3_cpy_str(nullptr, t.mo(), &src->cols[0], 0, &dst->cols[0], 0, nullptr, 3), -503);
    const auto *cells = reinterpret_cast<const colstr *>(dst->cols[0].data->values);
    EXPECT_EQ(std::string(cells[1].data, cells[1].len), big);
    EXPECT_EQ(dst->cols[0].data->null_flags[1], 1);
    // The row without memory is NULL, not a length over a null pointer.
    EXPECT_EQ(dst->cols[0].data->null_flags[2], 0);
    EXPECT_EQ(cells[2].len, 0u);
    EXPECT_EQ(cells[2].data, nullptr);
    EXPECT_EQ(dst->cols[0].all_not_null, 0u);
    dop_data out;
    memset(&out, 0, sizeof out);
    // Reading the row without memory succeeds and reports flag 0.
    EXPECT_EQ(bdta3_get_str(nullptr, t.mo(), &dst->cols[0], 2, &out), 0);
    EXPECT_EQ(out.flag, 0u);
    t.fail_at = 0;
    // Failures are switched off and the row counts set before freeing. No tracked block may
    // remain, including the one taken for row 1.
    src->n_rows = dst->n_rows = 3;
    bdta3_free2(nullptr, t.mo(), src);
    bdta3_free2(nullptr, t.mo(), dst);
    EXPECT_EQ(t.blocks(), 0u);
}

TEST_F(BatchTest, ANewStringInAnOccupiedRowGivesTheOldOneBack)
{
    // Values longer than the row's share of the string space take blocks of
    // their own; putting a second value into the row gives the first back,
    // through each setter and assign, also when the new value is the row's
    // own bytes.
    Tracker t;
    Session s;
    const uint16_t types[] = {NTYPE_VARCHAR};
    // A one-row column gives the row all the column's string space, so 100- and 120-byte values
    // still need blocks of their own.
    bdta3 *b = bdta3_create_with_col_data(s.get(), t.mo(), 1, types, 1);
    ASSERT_NE(b, nullptr);
    bdta3_col *c = &b->cols[0];
    const std::string one(100, 'a'), two(120, 'b');
    dop_data v;
    memset(&v, 0, sizeof v);
    v.str.flag = 1;
    v.str.len = static_cast<uint32_t>(one.size());
    v.str.data = const_cast<char *>(one.data());
    ASSERT_EQ(bdta3_put_fld_data(s.get(), b, &v, t.mo(), 0, 0), 0);
    // held is the block count while the row owns one block.
    const size_t held = t.blocks();
    v.str.len = static_cast<uint32_t>(two.size());
    v.str.data = const_cast<char *>(two.data());
    // The count stays at held: the block of the first value was returned when the second took its
    // own.
    ASSERT_EQ(bdta3_put_fld_data(s.get(), b, &v, t.mo(), 0, 0), 0);
    EXPECT_EQ(t.blocks(), held);
    // The row's value read out (borrowing its bytes) and put back.
    dop_data own;
    memset(&own, 0, sizeof own);
    // get_fld_data2 borrows, so own.str.data points into the row's block. The put below therefore
    // reads from memory the row is about to give up.
    bdta3_get_fld_data2(s.get(), b, t.mo(), &own, 0, 0);
    ASSERT_EQ(own.str.data, reinterpret_cast<const colstr *>(c->data->values)->data);
    ASSERT_EQ(bdta3_put_fld_data(s.get(), b, &own, t.mo(), 0, 0), 0);
    EXPECT_EQ(t.blocks(), held);
    auto cell = [&] { return reinterpret_cast<const colstr *>(c->data->values); };
    EXPECT_EQ(std::string(cell()->data, cell()->len), two);
    // The three setters alternate between the two values. Each returns the previous block, so the
    // count never grows.
    ASSERT_EQ(bdta3_set_str_from_str(s.get(), t.mo(), c, 0, one.c_str()), 0);
    ASSERT_EQ(bdta3_set_str_from_binary(s.get(), t.mo(), c, 0, two.data(),
                                        static_cast<uint32_t>(two.size())),
              0);
    ASSERT_EQ(bdta3_set_str_from_str_with_len(s.get(), t.mo(), c, 0, one.data(),
                                              static_cast<uint32_t>(one.size())),
              0);
    EXPECT_EQ(t.blocks(), held);
    // The assign operations overwrite the cell whatever the flag says: the
    // row's block goes back with each of them, also for the row's own bytes.
    auto u32 = [](const std::string &x) { return static_cast<uint32_t>(x.size()); };
    ASSERT_EQ(bdta3_col_assign_str(s.get(), t.mo(), c, 0, two.data(), u32(two), 0), 0);
    EXPECT_EQ(t.blocks(), held);
    // The source is the cell's own bytes, and the result must still be the 120 'b's.
    ASSERT_EQ(bdta3_col_assign_str(s.get(), t.mo(), c, 0, cell()->data, cell()->len, 0), 0);
    EXPECT_EQ(t.blocks(), held);
    EXPECT_EQ(std::string(cell()->data, cell()->len), two);
    ASSERT_EQ(bdta3_col_assign_str_integrated(s.get(), t.mo(), 0, c, 0, one.data(), u32(one), 0),
              0);
    ASSERT_EQ(bdta3_col_assign_bin(s.get(), t.mo(), c, 0, two.data(), u32(two)), 0);
    ASSERT_EQ(bdta3_col_assign_text(s.get(), t.mo(), c, 0, one.data(), u32(one)), 0);
    // The length stored by assign_text is 47 more than its input: 147 for the 100 'a's.
    EXPECT_EQ(cell()->len, one.size() + 47);
    // This reserves 120 bytes in the row, returns where they start and leaves the caller to fill
    // them.
    char *p = bdta3_colstr_assign_without_value(s.get(), t.mo(), c->data, 0, u32(two), 0);
    ASSERT_NE(p, nullptr);
    memcpy(p, two.data(), two.size());
    EXPECT_EQ(t.blocks(), held);
    // An empty value keeps no bytes; nor does one that makes the row NULL
    // in compatibility mode 2.
    ASSERT_EQ(bdta3_col_assign_bin(s.get(), t.mo(), c, 0, nullptr, 0), 0);
    // Zero-length binary drops the row's block, one below held, and leaves a null data pointer.
    EXPECT_EQ(t.blocks(), held - 1);
    EXPECT_EQ(cell()->data, nullptr);
    ASSERT_EQ(bdta3_col_assign_str(s.get(), t.mo(), c, 0, one.data(), u32(one), 0), 0);
    EXPECT_EQ(t.blocks(), held);
    // The global mode is saved and restored around the call, so no later test sees mode 2.
    const int32_t mode = global_dta_var.compatible_mode;
    global_dta_var.compatible_mode = 2;
    EXPECT_EQ(bdta3_col_assign_str(s.get(), t.mo(), c, 0, "", 0, 0), 0);
    global_dta_var.compatible_mode = mode;
    // Under mode 2 an empty string gives the row flag 0 and no bytes.
    EXPECT_EQ(c->data->null_flags[0], 0);
    EXPECT_EQ(cell()->data, nullptr);
    EXPECT_EQ(t.blocks(), held - 1);
    ASSERT_EQ(bdta3_set_str_from_str(s.get(), t.mo(), c, 0, one.c_str()), 0);
    EXPECT_EQ(t.blocks(), held);
    // A NULL put into the row gives its bytes back too.
    v.str.flag = 0;
    ASSERT_EQ(bdta3_put_fld_data(s.get(), b, &v, t.mo(), 0, 0), 0);
    EXPECT_EQ(t.blocks(), held - 1);
    // The row count is set before freeing. No tracked block may remain.
    b->n_rows = 1;
    bdta3_free2(s.get(), t.mo(), b);
    EXPECT_EQ(t.blocks(), 0u);
}

TEST_F(BatchTest, APutWithoutMemoryLeavesTheRowNull)
{
    Tracker t;
    Session s;
    const uint16_t types[] = {NTYPE_VARCHAR};
    bdta3 *b = bdta3_create_with_col_data(s.get(), t.mo(), 1, types, 1);
    ASSERT_NE(b, nullptr);
    const std::string big(100, 'z');
    dop_data v;
    memset(&v, 0, sizeof v);
    v.str.flag = 1;
    v.str.len = static_cast<uint32_t>(big.size());
    v.str.data = const_cast<char *>(big.data());
    // The next allocation fails, which is the one the 100-byte value needs for its own block.
    t.fail_at = t.allocs + 1;
    EXPECT_EQ(bdta3_put_fld_data(s.get(), b, &v, t.mo(), 0, 0), -503);
    t.fail_at = 0;
    // After the failed put the row is NULL with zero length and a null pointer. It never becomes a
    // length over missing bytes.
    EXPECT_EQ(b->cols[0].data->null_flags[0], 0);
    const auto *cell = reinterpret_cast<const colstr *>(b->cols[0].data->values);
    EXPECT_EQ(cell->len, 0u);
    EXPECT_EQ(cell->data, nullptr);
    b->n_rows = 1;
    bdta3_free2(s.get(), t.mo(), b);
    // The failed put leaked nothing.
    EXPECT_EQ(t.blocks(), 0u);
}

} // namespace
} // namespace bdta3_cell_test
