// Typed cell accessors of every storage class, cell addressing by (row,
// column), the bulk integer setters, column views, and the copy functions.
// Cells of 6, 13 and 30 bytes are unaligned: they are only ever memcpy'd.
#include <string.h>

#include <algorithm>

#include "dta/bdta3_internal.h"
#include "wv/ntype_code.h"
#include "wv/wverr.h"
#include "wv/wvrd.h"
#include "wv/wvtime_literal.h"
#include "wv/xdec.h"

using namespace wv::dta;

namespace
{

// Offset is row times the column's step, with the row widened to size_t first so the product
// cannot wrap at 32 bits; for example, step 13 and row 3 give byte 39 of values.
inline uint8_t *cell_at(const coldata *d, uint32_t row)
{
    return d->values + static_cast<size_t>(row) * static_cast<uint32_t>(d->step);
}

// The row goes through map_row before the flag is read. When all_not_null is set the flag is never
// read and a cell pointer is always returned; otherwise any flag other than 1 gives nullptr.
inline void *ptr_common(const bdta3_col *slot, uint32_t row)
{
    const coldata *d = slot->data;
    uint32_t p = map_row(slot, row);
    if (!slot->all_not_null && d->null_flags[p] != 1)
        return nullptr;
    return cell_at(d, p);
}

// Payload offsets inside dop_data, by class.
constexpr size_t kOff4 = offsetof(dop_i4, v);
constexpr size_t kOff8 = offsetof(dop_i8, v);

// Reads the mapped row and copies the flag plus W cell bytes into out at byte offset Off, whatever
// the flag is. A null row therefore still hands back the cell's stale bytes. There is no row_check
// on this read path.
template <size_t Off, size_t W>
int32_t get_fixed(const bdta3_col *slot, uint32_t row, dop_data *out)
{
    const coldata *d = slot->data;
    uint32_t p = map_row(slot, row);
    out->flag = d->null_flags[p];
    memcpy(reinterpret_cast<uint8_t *>(out) + Off, cell_at(d, p), W);
    return 0;
}

// Writes use the physical row, with no map_row, after row_check. The flag is narrowed to uint8_t,
// and all W payload bytes are copied under any flag. Callers overwrite the cell afterwards for the
// flags they treat specially.
template <size_t Off, size_t W> void set_fixed(bdta3_col *slot, uint32_t row, const dop_data *v)
{
    coldata *d = slot->data;
    row_check(d, row);
    d->null_flags[row] = static_cast<uint8_t>(v->flag);
    memcpy(cell_at(d, row), reinterpret_cast<const uint8_t *>(v) + Off, W);
}

// The copy functions of the fixed-width classes; the bytes under any flag
// travel. with_values_test: only when the source owns a value array.
int32_t cpy_fixed(const bdta3_col *src, uint32_t first, bdta3_col *dst, uint32_t dst_row,
                  const uint32_t *rows, uint32_t n, bool with_values_test)
{
    // n == 0 returns before any column pointer is touched.
    if (n == 0)
        return 0;
    const coldata *sd = src->data;
    coldata *dd = dst->data;
    // bt_p and mvcc pass false and so always copy cells. The other classes copy only flags when
    // the source has no raw_values.
    const bool cells = !with_values_test || sd->raw_values != nullptr;
    const uint32_t w = static_cast<uint32_t>(dd->step);
    // With no index array and no row selection, source rows are one contiguous run, so flags and
    // cells move in bulk. memmove allows src and dst to be the same column with overlapping
    // ranges. For example, n = 4 with step 8 moves 4 flag bytes and 32 cell bytes.
    if (rows == nullptr && src->row_sel == nullptr) {
        memmove(dd->null_flags + dst_row, sd->null_flags + first, n);
        if (cells)
            memmove(cell_at(dd, dst_row), cell_at(sd, first), static_cast<size_t>(n) * w);
        return 0;
    }
    // Row-by-row path. The logical row first + i is looked up in rows, indexed by first + i and
    // not by i, and then passed through map_row. The result is written to dst_row + i.
    for (uint32_t i = 0; i < n; i++) {
        uint32_t k = first + i;
        if (rows != nullptr)
            k = rows[k];
        k = map_row(src, k);
        dd->null_flags[dst_row + i] = sd->null_flags[k];
        if (cells)
            memcpy(cell_at(dd, dst_row + i), cell_at(sd, k), w);
    }
    return 0;
}

// A length outside 1..XDEC_REC_MAX_LEN is handed to xdec_validate_for_calc with the caller's name.
// An in-range length is not checked further here.
void dec_len_check(xdec *v, const char *caller)
{
    if (v->len < 1 || v->len > XDEC_REC_MAX_LEN)
        xdec_validate_for_calc(v, caller);
}

} // namespace

/* ---- str ---------------------------------------------------------------- */

WV_EXPORT int32_t bdta3_get_str(sess_ctx *ctx, rt_memobj *memobj, const bdta3_col *slot,
                                uint32_t row, dop_data *out)
{
    // Long strings get a private copy from memobj, so the result never points into the column.
    // Compare bdta3_get_str2, which borrows.
    const coldata *d = slot->data;
    uint32_t p = map_row(slot, row);
    nstr *o = &out->str;
    o->flag = d->null_flags[p];
    // For a null flag only the flag is written; len, data and n_blank of out keep whatever they
    // held before.
    if (!DOP_IS_NULL(o->flag)) {
        const colstr *c = str_cell(d, p);
        o->len = c->len;
        o->n_blank = c->n_blank;
        o->borrow = 0;
        // Strings up to NSTR_INLINE_MAX bytes go into the inline buf. The length test skips memcpy
        // for an empty cell, whose data may be nullptr.
        if (c->len <= NSTR_INLINE_MAX) {
            if (c->len > 0)
                memcpy(o->buf, c->data, c->len);
            o->data = o->buf;
        } else {
            auto *m = static_cast<char *>(WV_DTA_ALLOC(ctx, memobj, c->len));
            // On allocation failure, out is left as an empty inline string carrying the row's
            // flag, and kOutOfMemory is both pushed and returned.
            if (m == nullptr) {
                o->data = o->buf;
                o->len = 0;
                o->memobj = nullptr;
                push(ctx, kOutOfMemory, "bdta3_get_str");
                return kOutOfMemory;
            }
            memcpy(m, c->data, c->len);
            o->data = m;
        }
    }
    // memobj is cleared on every successful path, including the null one.
    o->memobj = nullptr;
    return 0;
}

// Never allocates. Strings over NSTR_INLINE_MAX point straight at the column's bytes and carry
// NSTR_BORROW_MARK, so the result is usable only while those column bytes stay in place.
WV_EXPORT dop_data *bdta3_get_str2(const bdta3_col *slot, uint32_t row, dop_data *out)
{
    const coldata *d = slot->data;
    uint32_t p = map_row(slot, row);
    nstr *o = &out->str;
    o->flag = d->null_flags[p];
    if (!DOP_IS_NULL(o->flag)) {
        const colstr *c = str_cell(d, p);
        o->len = c->len;
        o->n_blank = c->n_blank;
        if (c->len <= NSTR_INLINE_MAX) {
            if (c->len > 0)
                memcpy(o->buf, c->data, c->len);
            o->data = o->buf;
            o->borrow = 0;
        } else {
            o->data = c->data;
            o->borrow = NSTR_BORROW_MARK;
        }
    }
    return out;
}

WV_EXPORT int32_t bdta3_set_str(sess_ctx *ctx, rt_memobj *memobj, bdta3_col *slot, uint32_t row,
                                const dop_data *value)
{
    coldata *d = slot->data;
    row_check(d, row);
    const nstr *v = &value->str;
    // The row's previously owned bytes are taken before the cell is overwritten and freed only at
    // the end. The new value is copied first, and the free happens on every path, including the
    // out-of-memory one.
    char *old = row_owned_bytes(d, row);
    int32_t rc = 0;
    d->null_flags[row] = static_cast<uint8_t>(v->flag);
    colstr *c = str_cell(d, row);
    if (DOP_IS_NULL(v->flag)) {
        store_str_cell(c, 0, 0, nullptr);
    } else if (v->flag == DOP_FLAG_EMPTY || v->len == 0) {
        store_str_cell(c, 0, v->flag == DOP_FLAG_EMPTY ? 0 : v->n_blank, nullptr);
    } else if (auto *p = static_cast<char *>(bdta3_col_space_alloc(ctx, memobj, d, v->len));
               p == nullptr) {
        // No bytes, no value: a length over a null pointer would be read.
        d->null_flags[row] = DOP_FLAG_NULL;
        store_str_cell(c, 0, 0, nullptr);
        // The row is now null, so the column can no longer claim that no row is null.
        slot->all_not_null = 0;
        rc = kOutOfMemory;
    } else {
        // Short values live in the source's inline buf and long ones behind data, matching how the
        // getters fill nstr.
        memcpy(p, v->len <= NSTR_INLINE_MAX ? v->buf : v->data, v->len);
        store_str_cell(c, v->len, v->n_blank, p);
    }
    mo_free(ctx, memobj, old);
    return rc;
}

WV_EXPORT void *bdta3_ptr_str(const bdta3_col *slot, uint32_t row)
{
    return ptr_common(slot, row);
}

/* ---- int, int64, float, double ---------------------------------------- */

#define WV_FIXED_GET_PTR(cls, off, w)                                                              \
    WV_EXPORT int32_t bdta3_get_##cls(sess_ctx *, rt_memobj *, const bdta3_col *slot,              \
                                      uint32_t row, dop_data *out)                                 \
    {                                                                                              \
        return get_fixed<off, w>(slot, row, out);                                                  \
    }                                                                                              \
    WV_EXPORT void *bdta3_ptr_##cls(const bdta3_col *slot, uint32_t row)                           \
    {                                                                                              \
        return ptr_common(slot, row);                                                              \
    }

// Generates the getter and pointer accessor of each fixed-width class from its dop_data payload
// offset and cell width. These are 4 or 8 bytes for the numeric classes, 13 for datetime, 12 for
// ivym and 24 for ivdt. Setters are written out below because each class clears different flags.
WV_FIXED_GET_PTR(int, kOff4, 4)
WV_FIXED_GET_PTR(int64, kOff8, 8)
WV_FIXED_GET_PTR(float, kOff4, 4)
WV_FIXED_GET_PTR(double, kOff8, 8)
WV_FIXED_GET_PTR(datetime, offsetof(dop_time, v), 13)
WV_FIXED_GET_PTR(ivym, offsetof(dop_ivl_ym, v), 12)
WV_FIXED_GET_PTR(ivdt, offsetof(dop_ivl_dt, v), 24)

WV_EXPORT int32_t bdta3_set_int(sess_ctx *, rt_memobj *, bdta3_col *slot, uint32_t row,
                                const dop_data *value)
{
    // After the raw copy, EMPTY, SQL_MIN and SQL_MAX rows get a zero cell, so whatever payload
    // bytes the caller passed with those flags are not stored.
    set_fixed<kOff4, 4>(slot, row, value);
    uint32_t f = value->flag;
    if (f == DOP_FLAG_EMPTY || f == DOP_FLAG_SQL_MIN || f == DOP_FLAG_SQL_MAX)
        memset(cell_at(slot->data, row), 0, 4);
    return 0;
}

WV_EXPORT int32_t bdta3_set_int64(sess_ctx *, rt_memobj *, bdta3_col *slot, uint32_t row,
                                  const dop_data *value)
{
    set_fixed<kOff8, 8>(slot, row, value);
    uint32_t f = value->flag;
    if (f == DOP_FLAG_EMPTY || f == DOP_FLAG_SQL_MIN || f == DOP_FLAG_SQL_MAX)
        memset(cell_at(slot->data, row), 0, 8);
    return 0;
}

WV_EXPORT int32_t bdta3_set_float(sess_ctx *, rt_memobj *, bdta3_col *slot, uint32_t row,
                                  const dop_data *value)
{
    // For float only EMPTY is zeroed; the SQL_MIN and SQL_MAX payload bytes are kept as passed.
    set_fixed<kOff4, 4>(slot, row, value);
    if (value->flag == DOP_FLAG_EMPTY)
        memset(cell_at(slot->data, row), 0, 4);
    return 0;
}

WV_EXPORT int32_t bdta3_set_double(sess_ctx *, rt_memobj *, bdta3_col *slot, uint32_t row,
                                   const dop_data *value)
{
    // As for float: only EMPTY clears the 8 bytes.
    set_fixed<kOff8, 8>(slot, row, value);
    if (value->flag == DOP_FLAG_EMPTY)
        memset(cell_at(slot->data, row), 0, 8);
    return 0;
}

WV_EXPORT int32_t bdta3_set_datetime(sess_ctx *, rt_memobj *, bdta3_col *slot, uint32_t row,
                                     const dop_data *value)
{
    // EMPTY stores the first 13 bytes of the wvtime that wvtime_fill_empty produces, not zeros.
    set_fixed<offsetof(dop_time, v), 13>(slot, row, value);
    if (value->flag == DOP_FLAG_EMPTY) {
        wvtime t;
        wvtime_fill_empty(&t);
        memcpy(cell_at(slot->data, row), &t, 13);
    }
    return 0;
}

WV_EXPORT int32_t bdta3_set_ivym(sess_ctx *, rt_memobj *, bdta3_col *slot, uint32_t row,
                                 const dop_data *value)
{
    // EMPTY zeroes all 12 bytes; every other flag keeps the copied payload.
    set_fixed<offsetof(dop_ivl_ym, v), 12>(slot, row, value);
    if (value->flag == DOP_FLAG_EMPTY)
        memset(cell_at(slot->data, row), 0, 12);
    return 0;
}

WV_EXPORT int32_t bdta3_set_ivdt(sess_ctx *, rt_memobj *, bdta3_col *slot, uint32_t row,
                                 const dop_data *value)
{
    // EMPTY zeroes all 24 bytes; every other flag keeps the copied payload.
    set_fixed<offsetof(dop_ivl_dt, v), 24>(slot, row, value);
    if (value->flag == DOP_FLAG_EMPTY)
        memset(cell_at(slot->data, row), 0, 24);
    return 0;
}

/* ---- dec ---------------------------------------------------------------- */

WV_EXPORT int32_t bdta3_get_dec(sess_ctx *, rt_memobj *, const bdta3_col *slot, uint32_t row,
                                dop_data *out)
{
    // The decimal is checked through a local xdec and written back, so whatever the check leaves
    // in v is what out holds. Null rows skip the check.
    get_fixed<offsetof(dop_dec, v), sizeof(xdec)>(slot, row, out);
    if (!DOP_IS_NULL(out->flag)) {
        xdec v;
        memcpy(&v, &out->dec.v, sizeof v);
        dec_len_check(&v, "bdta3_get_dec");
        memcpy(&out->dec.v, &v, sizeof v);
    }
    return 0;
}

WV_EXPORT int32_t bdta3_set_dec(sess_ctx *, rt_memobj *, bdta3_col *slot, uint32_t row,
                                const dop_data *value)
{
    // The cell is read back after set_fixed. EMPTY becomes a zero decimal, and every flag except
    // exactly DOP_FLAG_NULL, EMPTY included, passes the length check before the cell is rewritten.
    set_fixed<offsetof(dop_dec, v), sizeof(xdec)>(slot, row, value);
    uint8_t *cell = cell_at(slot->data, row);
    xdec v;
    memcpy(&v, cell, sizeof v);
    if (value->flag == DOP_FLAG_EMPTY)
        xdec_fill_zero(&v);
    if (value->flag != DOP_FLAG_NULL)
        dec_len_check(&v, "bdta3_set_dec");
    memcpy(cell, &v, sizeof v);
    return 0;
}

WV_EXPORT void *bdta3_ptr_dec(const bdta3_col *slot, uint32_t row)
{
    return ptr_common(slot, row);
}

/* ---- rowid --------------------------------------------------------------- */

WV_EXPORT int32_t bdta3_get_rowid(sess_ctx *, rt_memobj *, const bdta3_col *slot, uint32_t row,
                                  dop_data *out)
{
    // The stored wvrd is unpacked into the rowid fields p1, p2 and rowno. A null row leaves those
    // fields untouched.
    const coldata *d = slot->data;
    uint32_t p = map_row(slot, row);
    out->flag = d->null_flags[p];
    if (!DOP_IS_NULL(out->flag)) {
        wvrd rd;
        memcpy(&rd, cell_at(d, p), sizeof rd);
        out->rowid.p1 = rd.first;
        out->rowid.p2 = rd.second;
        out->rowid.rowno = rd.row;
    }
    return 0;
}

WV_EXPORT int32_t bdta3_set_rowid(sess_ctx *, rt_memobj *, bdta3_col *slot, uint32_t row,
                                  const dop_data *value)
{
    coldata *d = slot->data;
    row_check(d, row);
    d->null_flags[row] = static_cast<uint8_t>(value->flag);
    wvrd rd;
    // VALUE packs the caller's rowid and EMPTY stores wvrd_zero_create(). Any other flag returns
    // after storing the flag, leaving the cell's old bytes.
    if (value->flag == DOP_FLAG_VALUE) {
        rd.first = value->rowid.p1;
        rd.second = value->rowid.p2;
        rd.row = value->rowid.rowno;
    } else if (value->flag == DOP_FLAG_EMPTY) {
        rd = wvrd_zero_create();
    } else {
        return 0;
    }
    memcpy(cell_at(d, row), &rd, sizeof rd);
    return 0;
}

WV_EXPORT void *bdta3_ptr_rowid(const bdta3_col *slot, uint32_t row)
{
    return ptr_common(slot, row);
}

/* ---- bt_p and mvcc: raw cells, no flag ---------------------------------- */

#define WV_RAW_CLASS(cls, w)                                                                       \
    WV_EXPORT int32_t bdta3_get_##cls(sess_ctx *, rt_memobj *, const bdta3_col *slot,              \
                                      uint32_t row, dop_data *out)                                 \
    {                                                                                              \
        memcpy(out, cell_at(slot->data, map_row(slot, row)), w);                                   \
        return 0;                                                                                  \
    }                                                                                              \
    WV_EXPORT int32_t bdta3_set_##cls(sess_ctx *, rt_memobj *, bdta3_col *slot, uint32_t row,      \
                                      const dop_data *value)                                       \
    {                                                                                              \
        memcpy(cell_at(slot->data, row), value, w);                                                \
        return 0;                                                                                  \
    }                                                                                              \
    WV_EXPORT void *bdta3_ptr_##cls(const bdta3_col *slot, uint32_t row)                           \
    {                                                                                              \
        return ptr_common(slot, row);                                                              \
    }                                                                                              \
    WV_EXPORT int32_t bdta3_cpy_##cls(sess_ctx *, rt_memobj *, const bdta3_col *src,               \
                                      uint32_t first, bdta3_col *dst, uint32_t dst_row,            \
                                      const uint32_t *rows, uint32_t n)                            \
    {                                                                                              \
        return cpy_fixed(src, first, dst, dst_row, rows, n, false);                                \
    }

// Raw classes copy w bytes between the cell and the very start of dop_data, with no flag handling.
// The getter maps the row; the setter neither maps nor row-checks it. Their copy passes false, so
// cell bytes always travel. ptr still reads the flags.
WV_RAW_CLASS(bt_p, 6)
WV_RAW_CLASS(mvcc, 32)

/* ---- copy functions ------------------------------------------------------- */

#define WV_CPY_FIXED(cls)                                                                          \
    WV_EXPORT int32_t bdta3_cpy_##cls(sess_ctx *, rt_memobj *, const bdta3_col *src,               \
                                      uint32_t first, bdta3_col *dst, uint32_t dst_row,            \
                                      const uint32_t *rows, uint32_t n)                            \
    {                                                                                              \
        return cpy_fixed(src, first, dst, dst_row, rows, n, true);                                 \
    }

WV_CPY_FIXED(int)
WV_CPY_FIXED(int64)
WV_CPY_FIXED(float)
WV_CPY_FIXED(double)
WV_CPY_FIXED(dec)
WV_CPY_FIXED(datetime)
WV_CPY_FIXED(ivym)
WV_CPY_FIXED(ivdt)
WV_CPY_FIXED(rowid)

WV_EXPORT int32_t bdta3_cpy_str(sess_ctx *ctx, rt_memobj *memobj, const bdta3_col *src,
                                uint32_t first, bdta3_col *dst, uint32_t dst_row,
                                const uint32_t *rows, uint32_t n)
{
    // Deep copy: each non-empty string is allocated in the destination column's own space, so the
    // destination never shares bytes with the source.
    const coldata *sd = src->data;
    coldata *dd = dst->data;
    for (uint32_t i = 0; i < n; i++) {
        uint32_t k = first + i;
        if (rows != nullptr)
            k = rows[k];
        k = map_row(src, k);
        uint32_t d = dst_row + i;
        uint8_t f = sd->null_flags[k];
        dd->null_flags[d] = f;
        // Only flags 1 and 2 carry a string. Any other flag clears the destination's all_not_null
        // and leaves its cell untouched.
        if (f != 1 && f != 2) {
            dst->all_not_null = 0;
            continue;
        }
        const colstr *s = str_cell(sd, k);
        colstr *c = str_cell(dd, d);
        c->len = s->len;
        c->n_blank = s->n_blank;
        // An empty string stores nullptr and no allocation is made.
        if (s->len == 0) {
            c->data = nullptr;
            continue;
        }
        c->data = static_cast<char *>(bdta3_col_space_alloc(ctx, memobj, dd, s->len));
        if (c->data == nullptr) {
            // The rows not copied hold no string: NULL, so that nothing
            // reads a length whose bytes were never written.
            memset(dd->null_flags + d, 0, n - i);
            // Rows copied before the failure stay. For example, with n = 5 failing at i = 2, the
            // three rows dst_row+2 to dst_row+4 become flag 0 with a zero cell.
            for (uint32_t k = d; k < dst_row + n; k++)
                store_str_cell(str_cell(dd, k), 0, 0, nullptr);
            dst->all_not_null = 0;
            return kOutOfMemory;
        }
        memcpy(c->data, s->data, s->len);
    }
    return 0;
}

/* ---- Cells by (row, column) --------------------------------------------- */

WV_EXPORT int32_t bdta3_put_fld_data(sess_ctx *ctx, bdta3 *batch, const dop_data *value,
                                     rt_memobj *memobj, uint32_t row, uint16_t c)
{
    // Dispatches through the column's own set function, so the value's class must match the
    // column's.
    bdta3_col *s = &batch->cols[c];
    return s->data->set(ctx, memobj, s, row, value);
}

WV_EXPORT int32_t bdta3_col_put_fld_data(sess_ctx *ctx, bdta3_col *slot, const dop_data *value,
                                         rt_memobj *memobj, uint32_t row)
{
    return slot->data->set(ctx, memobj, slot, row, value);
}

WV_EXPORT int32_t bdta3_get_fld_data(sess_ctx *ctx, const bdta3 *batch, rt_memobj *memobj,
                                     dop_data *out, uint32_t row, uint16_t c)
{
    const bdta3_col *s = &batch->cols[c];
    return s->data->get(ctx, memobj, s, row, out);
}

WV_EXPORT dop_data *bdta3_col_get_fld_data2(sess_ctx *ctx, const bdta3_col *slot, dop_data *out,
                                            uint32_t row)
{
    // String columns use the borrowing getter so nothing is allocated. The other getters in this
    // file ignore memobj, which is why nullptr is passed.
    if (slot->data->get == bdta3_get_str)
        return bdta3_get_str2(slot, row, out);
    slot->data->get(ctx, nullptr, slot, row, out);
    return out;
}

WV_EXPORT dop_data *bdta3_get_fld_data2(sess_ctx *ctx, const bdta3 *batch, rt_memobj *memobj,
                                        dop_data *out, uint32_t row, uint16_t c)
{
    const bdta3_col *s = &batch->cols[c];
    if (s->data->get == bdta3_get_str)
        return bdta3_get_str2(s, row, out);
    s->data->get(ctx, memobj, s, row, out);
    return out;
}

// A one-row copy through the destination column's cpy. src_row is passed as first, with no index
// array and n = 1.
WV_EXPORT int32_t bdta3_cpy_fld_data(sess_ctx *ctx, rt_memobj *memobj, const bdta3_col *src,
                                     uint32_t src_row, bdta3 *dst, uint32_t dst_row, uint16_t c)
{
    bdta3_col *d = &dst->cols[c];
    return d->data->cpy(ctx, memobj, src, src_row, d, dst_row, nullptr, 1);
}

WV_EXPORT void *bdta3_get_fld_ptr(const bdta3 *batch, uint32_t row, uint16_t c)
{
    const bdta3_col *s = &batch->cols[c];
    return s->data->ptr(s, row);
}

WV_EXPORT void *bdta3_col_get_fld_ptr(const bdta3_col *slot, uint32_t row)
{
    return slot->data->ptr(slot, row);
}

WV_EXPORT nstr *bdta3_get_str_data_with_max_len(sess_ctx *ctx, const bdta3 *batch,
                                                rt_memobj *memobj, nstr *out, uint32_t row,
                                                uint16_t c)
{
    // out starts as a null, empty inline string, which is what it stays when the cell has no
    // pointer.
    out->flag = 0;
    out->len = 0;
    out->memobj = nullptr;
    out->data = out->buf;
    out->borrow = 0;
    // A nullptr cell means the row's flag is not 1 and the column is not all_not_null.
    const auto *cell = static_cast<const colstr *>(bdta3_get_fld_ptr(batch, row, c));
    if (cell == nullptr)
        return out;
    out->flag = 1;
    out->len = cell->len;
    out->n_blank = cell->n_blank;
    if (cell->len <= NSTR_INLINE_MAX) {
        if (cell->len > 0)
            memcpy(out->buf, cell->data, cell->len);
        return out;
    }
    // Callers may write up to 32,767 bytes into the result, so a shorter
    // value still gets that much; a longer one must get its own length.
    uint32_t room =
        batch->types[c] == NTYPE_TEXT ? cell->len : std::max(cell->len, BDTA3_MAX_CHAR_BYTES);
    auto *m = static_cast<char *>(WV_DTA_ALLOC(ctx, memobj, room));
    // Allocation failure returns nullptr instead of out, without pushing an error.
    if (m == nullptr)
        return nullptr;
    memcpy(m, cell->data, cell->len);
    out->data = m;
    return out;
}

// Gathers: destination rows first to first+n-1 are consecutive and take source[index[k]]. Each is
// flagged 1 without row_check or map_row.
WV_EXPORT int32_t bdta3_set_int_with_arr(sess_ctx *, rt_memobj *, bdta3_col *slot, uint32_t first,
                                         const uint32_t *index, uint32_t n, const int32_t *source)
{
    coldata *d = slot->data;
    for (uint32_t k = 0; k < n; k++) {
        d->null_flags[first + k] = 1;
        memcpy(cell_at(d, first + k), &source[index[k]], 4);
    }
    return 0;
}

// The same index picks both source and destination. For example, base 10 with index {3, 7} writes
// source[3] to row 13 and source[7] to row 17, flagging both 1.
WV_EXPORT int32_t bdta3_scatter_set_int_with_arr(sess_ctx *, rt_memobj *, bdta3_col *slot,
                                                 uint32_t base, const uint32_t *index, uint32_t n,
                                                 const int32_t *source)
{
    coldata *d = slot->data;
    for (uint32_t k = 0; k < n; k++) {
        uint32_t i = index[k];
        d->null_flags[base + i] = 1;
        memcpy(cell_at(d, base + i), &source[i], 4);
    }
    return 0;
}

// Advances the flag and value pointers by n rows, so row 0 afterwards addresses the old row n. A
// column with no class moves only its flags.
WV_EXPORT void bdta3_col_move_n_rows(bdta3_col *slot, uint16_t n)
{
    coldata *d = slot->data;
    d->null_flags += n;
    Cls c = class_of_data(d);
    if (c == Cls::none)
        return;
    // The shift is n rows times the class step; for example, 5 rows of an 8-byte class move values
    // by 40 bytes.
    uint32_t shift = static_cast<uint32_t>(n) * step_of(c);
    d->values += shift;
    if (c == Cls::str) {
        // The whole space keeps its place: start moves with used and end, or
        // the local strings would count as separate allocations and be freed.
        d->str_used -= shift;
        d->str_end -= shift;
        d->str_start -= shift;
    }
}

// Returns the first logical row below n whose mapped flag is nonzero, or n when there is none. Any
// nonzero flag counts, not only 1.
WV_EXPORT uint32_t bdta3_col_get_first_not_null_line(sess_ctx *, const bdta3_col *slot, uint32_t n)
{
    const coldata *d = slot->data;
    for (uint32_t r = 0; r < n; r++)
        if (d->null_flags[map_row(slot, r)] != 0)
            return r;
    return n;
}
