// The column batch: creation, string space, freeing, copying and appending,
// estimates; the typed cell accessors and the copy functions of each storage
// class.
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "dta/bdta3_internal.h"
#include "wv/aq_print.h"
#include "wv/dta_var.h"
#include "wv/elog.h"
#include "wv/ntype_code.h"
#include "wv/wverr.h"
#include "wv/wvrd.h"
#include "wv/wvtime_ivl.h"
#include "wv/wvtime_literal.h"
#include "wv/xdec.h"

namespace wv::dta
{

namespace
{

// Message code passed to elog_st_report when a row index reaches past a column's capacity.
constexpr uint32_t kElogRowBeyond = 46;
constexpr int32_t kElogWarning = 3;

// Storage class by type code, indexed by codes below 54; class_of returns Cls::none for larger
// codes.
constexpr Cls kClassTable[54] = {
    Cls::str,      Cls::str,      Cls::str,      Cls::i4,   Cls::none, Cls::i4,       Cls::i4,
    Cls::i4,       Cls::i8,       Cls::dec,      Cls::f4,   Cls::f8,   Cls::str,      Cls::i4,
    Cls::datetime, Cls::datetime, Cls::datetime, Cls::str,  Cls::str,  Cls::str,      Cls::ivym,
    Cls::ivdt,     Cls::datetime, Cls::datetime, Cls::dec,  Cls::dec,  Cls::datetime, Cls::datetime,
    Cls::rowid,    Cls::i4,       Cls::none,     Cls::none, Cls::none, Cls::none,     Cls::none,
    Cls::none,     Cls::none,     Cls::none,     Cls::none, Cls::none, Cls::none,     Cls::none,
    Cls::none,     Cls::none,     Cls::none,     Cls::none, Cls::none, Cls::none,     Cls::none,
    Cls::none,     Cls::none,     Cls::none,     Cls::bt_p, Cls::mvcc,
};

} // namespace

// Storage class of a type code, with Cls::none both for codes the table leaves empty and for codes
// of 54 and up.
Cls class_of(uint16_t type)
{
    return type < 54 ? kClassTable[type] : Cls::none;
}

// Width in bytes of one row's cell in the values array. String rows hold a 16-byte cell whose
// bytes live elsewhere; Cls::none has no cells, so 0.
uint32_t step_of(Cls c)
{
    switch (c) {
    case Cls::str:
        return 16;
    case Cls::i4:
    case Cls::f4:
        return 4;
    case Cls::i8:
    case Cls::f8:
        return 8;
    case Cls::dec:
        return 30;
    case Cls::datetime:
        return 13;
    case Cls::ivym:
        return 12;
    case Cls::ivdt:
        return 24;
    case Cls::rowid:
        return 16;
    case Cls::bt_p:
        return 6;
    case Cls::mvcc:
        return 32;
    case Cls::none:
        break;
    }
    return 0;
}

// Pushes an error code and the reporting function's name onto the session's error stack.
void push(sess_ctx *ctx, int32_t code, const char *fn)
{
    wverr_stk_push(ctx, code, fn, kPushKind);
}

// Reports the row and the capacity, then halts, when row is not below capacity.
void row_check(const coldata *d, uint32_t row)
{
    if (row >= d->capacity) {
        elog_st_report(kElogRowBeyond, 2, static_cast<int32_t>(row),
                       static_cast<int32_t>(d->capacity));
        wv_sys_halt(BDTA3_HALT_ROW, -1);
    }
}

} // namespace wv::dta

using namespace wv::dta;

namespace
{

// The four per-class access functions that every column holds.
struct Members {
    bdta3_get_fn get;
    bdta3_set_fn set;
    bdta3_cpy_fn cpy;
    bdta3_ptr_fn ptr;
};

// Pastes the class suffix onto the four function names, so WV_MEMBERS(int) names the bdta3_*_int
// functions.
#define WV_MEMBERS(cls)                                                                            \
    {                                                                                              \
        bdta3_get_##cls, bdta3_set_##cls, bdta3_cpy_##cls, bdta3_ptr_##cls                         \
    }

// Cls::none gets four null functions, which class_of_data never matches against a real column.
Members members_of(Cls c)
{
    switch (c) {
    case Cls::str:
        return WV_MEMBERS(str);
    case Cls::i4:
        return WV_MEMBERS(int);
    case Cls::i8:
        return WV_MEMBERS(int64);
    case Cls::dec:
        return WV_MEMBERS(dec);
    case Cls::f4:
        return WV_MEMBERS(float);
    case Cls::f8:
        return WV_MEMBERS(double);
    case Cls::datetime:
        return WV_MEMBERS(datetime);
    case Cls::ivym:
        return WV_MEMBERS(ivym);
    case Cls::ivdt:
        return WV_MEMBERS(ivdt);
    case Cls::rowid:
        return WV_MEMBERS(rowid);
    case Cls::bt_p:
        return WV_MEMBERS(bt_p);
    case Cls::mvcc:
        return WV_MEMBERS(mvcc);
    case Cls::none:
        break;
    }
    return {nullptr, nullptr, nullptr, nullptr};
}

} // namespace

// Sets the access functions and the cell width of a column to those of class c.
void wv::dta::install_members(coldata *d, Cls c)
{
    Members m = members_of(c);
    d->get = m.get;
    d->set = m.set;
    d->cpy = m.cpy;
    d->ptr = m.ptr;
    d->step = static_cast<int16_t>(step_of(c));
}

namespace
{

// Header, then the type array rounded up to 8 bytes, then the column slots: 3 columns take 6 bytes
// of types padded to 8.
size_t batch_block_size(uint16_t n_cols)
{
    size_t types = (static_cast<size_t>(n_cols) * 2u + 7u) & ~static_cast<size_t>(7);
    return sizeof(bdta3) + types + static_cast<size_t>(n_cols) * sizeof(bdta3_col);
}

// Makes the batch in one allocation, with types and cols pointing inside it, so bdta3_free2
// releases all three with one free.
bdta3 *create_block(sess_ctx *ctx, rt_memobj *mo, uint16_t n_cols, const uint16_t *types)
{
    auto *b = static_cast<bdta3 *>(WV_DTA_ALLOC(ctx, mo, batch_block_size(n_cols)));
    if (b == nullptr)
        return nullptr;
    auto *base = reinterpret_cast<uint8_t *>(b);
    b->rows_added = 0;
    b->n_cols = n_cols;
    b->n_rows = 0;
    b->types = reinterpret_cast<uint16_t *>(base + sizeof(bdta3));
    b->cols = reinterpret_cast<bdta3_col *>(base + sizeof(bdta3) +
                                            ((static_cast<size_t>(n_cols) * 2u + 7u) & ~7u));
    if (n_cols > 0)
        memcpy(b->types, types, static_cast<size_t>(n_cols) * 2u);
    return b;
}

enum class Create { low, low2, fldr };

// Builds one column's data in slot. slot->data is set before the null check, so a caller always
// sees what was or was not made.
int32_t col_data_create(sess_ctx *ctx, rt_memobj *mo, bdta3_col *slot, uint16_t type, uint32_t cap,
                        Create how)
{
    auto *d = static_cast<coldata *>(WV_DTA_ALLOC(ctx, mo, sizeof(coldata)));
    slot->data = d;
    if (d == nullptr)
        return kOutOfMemory;
    // Columns made for fldr start marked as having no null rows and are always strings, whatever
    // the type.
    slot->all_not_null = how == Create::fldr ? 1 : 0;
    slot->row_sel = nullptr;
    slot->attached = 0;
    memset(d, 0, sizeof(*d));
    d->capacity = cap;
    Cls c = how == Create::fldr ? Cls::str : class_of(type);
    // A string row takes 64 bytes: a 16-byte cell and 48 bytes of local string space. The extra 8
    // bytes leave room to align values.
    uint64_t per_row = c == Cls::str ? 64u : step_of(c);
    uint64_t value_bytes = how == Create::fldr ? 16ull * cap + 1032u : per_row * cap + 8u;
    // Offsets inside the value allocation are 32-bit: refuse what they
    // cannot address before asking for anything more.
    if (value_bytes + cap > BDTA3_MAX_ALLOC_BYTES)
        return kOutOfMemory;
    // At least one flag byte is allocated, so zero capacity still gives a non-null flag array.
    d->null_flags = static_cast<uint8_t *>(WV_DTA_ALLOC(ctx, mo, cap > 0 ? cap : 1));
    if (d->null_flags == nullptr)
        return kOutOfMemory;
    Members m = members_of(c);
    d->get = m.get;
    d->set = m.set;
    d->cpy = m.cpy;
    d->ptr = m.ptr;
    d->step = static_cast<int16_t>(step_of(c));
    // String space follows the cells: with cap = 100, cells fill bytes 0 to 1600 and local strings
    // use 1600 to 6400. str_used starts at str_start, with nothing in use.
    if (c == Cls::str) {
        d->str_start = d->str_used = 16u * cap;
        d->str_end = how == Create::fldr ? 16u * cap + BDTA3_FLDR_STR_SPACE : 64u * cap;
        if (how != Create::low2 && !rt_memobj_is_zero_init(mo))
            memset(d->null_flags, 0, cap);
    }
    // Only the low variant refuses NTYPE_CLASS, after the flags are already allocated.
    if (how == Create::low && type == NTYPE_CLASS) {
        push(ctx, kClassForbidden, "bdta3_col_data_create_low");
        return kClassForbidden;
    }
    // A class without cells gets no value buffer; the column keeps null functions and a zero step.
    if (c == Cls::none)
        return 0;
    d->raw_values = WV_DTA_ALLOC(ctx, mo, value_bytes);
    if (d->raw_values == nullptr)
        return kOutOfMemory;
    // values is raw_values rounded up to the next multiple of 8; the 8 spare bytes in value_bytes
    // cover the shift.
    d->values = reinterpret_cast<uint8_t *>((reinterpret_cast<uintptr_t>(d->raw_values) + 7u) &
                                            ~static_cast<uintptr_t>(7));
    // String cells start without bytes: a row that gets a NULL-like flag
    // other than 0 keeps its cell, and the releases free the bytes of every
    // such cell, so a cell must never hold what nobody stored.
    if (c == Cls::str && !rt_memobj_is_zero_init(mo))
        memset(d->values, 0, static_cast<size_t>(cap) * 16u);
    return 0;
}

} // namespace

// Finds a column's class by matching its get function against each class's table; columns with
// other functions give Cls::none.
Cls wv::dta::class_of_data(const coldata *d)
{
    if (d == nullptr)
        return Cls::none;
    static constexpr Cls all[] = {Cls::str,  Cls::i4,    Cls::i8,       Cls::dec,
                                  Cls::f4,   Cls::f8,    Cls::datetime, Cls::ivym,
                                  Cls::ivdt, Cls::rowid, Cls::bt_p,     Cls::mvcc};
    for (Cls c : all)
        if (members_of(c).get == d->get)
            return c;
    return Cls::none;
}

/* ---- Creation ---------------------------------------------------------- */

WV_EXPORT bdta3 *bdta3_create(sess_ctx *ctx, rt_memobj *memobj, uint16_t n_cols,
                              const uint16_t *types)
{
    // The slots are zeroed unless the memory object already hands out zeroed memory.
    bdta3 *b = create_block(ctx, memobj, n_cols, types);
    if (b != nullptr && n_cols > 0 && !rt_memobj_is_zero_init(memobj))
        memset(b->cols, 0, static_cast<size_t>(n_cols) * sizeof(bdta3_col));
    return b;
}

WV_EXPORT bdta3 *bdta3_create_without_zero_cols(sess_ctx *ctx, rt_memobj *memobj, uint16_t n_cols,
                                                const uint16_t *types)
{
    // Clears each slot field by field. A null data marks a column whose data was never made, where
    // bdta3_free2 stops.
    bdta3 *b = create_block(ctx, memobj, n_cols, types);
    if (b == nullptr)
        return nullptr;
    for (uint16_t i = 0; i < n_cols; i++) {
        b->cols[i].all_not_null = 0;
        b->cols[i].attached = 0;
        b->cols[i].row_sel = nullptr;
        b->cols[i].data = nullptr;
    }
    return b;
}

// Every column gets its own data at capacity, made in column order by the low variant.
WV_EXPORT bdta3 *bdta3_create_with_col_data(sess_ctx *ctx, rt_memobj *memobj, uint16_t n_cols,
                                            const uint16_t *types, uint32_t capacity)
{
    bdta3 *b = bdta3_create_without_zero_cols(ctx, memobj, n_cols, types);
    if (b == nullptr)
        return nullptr;
    for (uint16_t i = 0; i < n_cols; i++) {
        if (bdta3_col_data_create_low(ctx, memobj, &b->cols[i], types[i], capacity) < 0) {
            // The half-built batch would stay in the memory object for good.
            bdta3_free2(ctx, memobj, b);
            return nullptr;
        }
    }
    return b;
}

WV_EXPORT int32_t bdta3_col_data_create_low(sess_ctx *ctx, rt_memobj *memobj, bdta3_col *slot,
                                            uint16_t type, uint32_t capacity)
{
    return col_data_create(ctx, memobj, slot, type, capacity, Create::low);
}

WV_EXPORT int32_t bdta3_col_data_create_low2(sess_ctx *ctx, rt_memobj *memobj, bdta3_col *slot,
                                             uint16_t type, uint32_t capacity)
{
    return col_data_create(ctx, memobj, slot, type, capacity, Create::low2);
}

WV_EXPORT int32_t bdta3_col_data_create_for_fldr(sess_ctx *ctx, rt_memobj *memobj, bdta3_col *slot,
                                                 uint16_t type, uint32_t capacity)
{
    return col_data_create(ctx, memobj, slot, type, capacity, Create::fldr);
}

// Shares src's data without taking ownership. attached = 1 makes the free and clear paths skip
// this column.
WV_EXPORT bdta3_col *bdta3_col_attach(bdta3 *batch, uint16_t c, const bdta3_col *src,
                                      const uint16_t *row_sel)
{
    bdta3_col *slot = &batch->cols[c];
    slot->row_sel = const_cast<uint16_t *>(row_sel);
    slot->data = src->data;
    slot->all_not_null = 0;
    slot->attached = 1;
    uint16_t type = batch->types[c];
    if (type == NTYPE_CLASS)
        return slot;
    Members m = members_of(class_of(type));
    const coldata *d = src->data;
    // The attached data must use the same get and copy functions as the class of this batch's
    // column type; any mismatch halts the process.
    if (m.get == nullptr || d == nullptr || d->get != m.get || d->cpy != m.cpy) {
        elog_report_ex(kElogWarning,
                       "unexpected datatype, expect datatype[%d], col_attached[%d], actual col "
                       "step len[%d]",
                       type, static_cast<int32_t>(src->attached), d != nullptr ? d->step : 0);
        aq_fprintf_inner(stderr, "Server internal error at %s:%u\n", __FILE__, __LINE__);
        aq_fprintf_inner(stderr, "System Halt!\n");
        wv_sys_halt(BDTA3_HALT_ATTACH, -1);
    }
    return slot;
}

/* ---- Freeing and clearing ---------------------------------------------- */

WV_EXPORT void bdta3_free(sess_ctx *ctx, rt_memobj *memobj, void *block)
{
    mo_free(ctx, memobj, block);
}

// A non-zero str_end marks string data, whose out-of-line bytes are released before the buffers.
// rows limits which rows are looked at.
WV_EXPORT void bdta3_coldata_free(sess_ctx *ctx, rt_memobj *memobj, coldata *data, uint32_t rows)
{
    if (data == nullptr)
        return;
    if (data->str_end != 0)
        bdta3_coldata_str_free(ctx, memobj, data, rows);
    mo_free(ctx, memobj, data->raw_values);
    mo_free(ctx, memobj, data->null_flags);
    mo_free(ctx, memobj, data);
}

WV_EXPORT void bdta3_free2(sess_ctx *ctx, rt_memobj *memobj, bdta3 *batch)
{
    if (batch == nullptr)
        return;
    // Owned columns are freed in order. The first owned slot without data ends the loop, since
    // creation fills the slots in order and stops at the first failure.
    for (uint16_t i = 0; i < batch->n_cols; i++) {
        bdta3_col *s = &batch->cols[i];
        if (s->attached)
            continue;
        if (s->data == nullptr)
            break;
        bdta3_coldata_free(ctx, memobj, s->data, batch->n_rows);
    }
    mo_free(ctx, memobj, batch);
}

// Keeps every allocation for reuse and only releases string bytes and resets the row counts;
// attached columns are left alone.
WV_EXPORT void bdta3_clear(sess_ctx *ctx, rt_memobj *memobj, bdta3 *batch)
{
    if (batch == nullptr)
        return;
    for (uint16_t i = 0; i < batch->n_cols; i++) {
        bdta3_col *s = &batch->cols[i];
        s->all_not_null = 0;
        if (!s->attached && s->data != nullptr && s->data->str_end != 0)
            bdta3_coldata_str_free(ctx, memobj, s->data, batch->n_rows);
    }
    batch->rows_added = 0;
    batch->n_rows = 0;
}

WV_EXPORT void bdta3_col_clear_ex(sess_ctx *ctx, rt_memobj *memobj, bdta3_col *slot, uint32_t first,
                                  uint32_t n)
{
    coldata *d = slot->data;
    if (d == nullptr || d->str_end == 0)
        return;
    // From row 0 the whole-column release is used, which also rewinds the local space; otherwise
    // each row is released on its own.
    if (first == 0) {
        bdta3_coldata_str_free(ctx, memobj, d, n);
        return;
    }
    for (uint32_t r = first; r < first + n; r++)
        bdta3_col_space_free(ctx, memobj, d, r);
}

WV_EXPORT void bdta3_delete_last_row(sess_ctx *ctx, rt_memobj *memobj, bdta3 *batch)
{
    if (batch == nullptr || batch->n_rows == 0)
        return;
    uint32_t r = batch->n_rows - 1;
    for (uint16_t i = 0; i < batch->n_cols; i++) {
        uint16_t t = batch->types[i];
        coldata *d = batch->cols[i].data;
        // Only string-like types with a set flag have bytes to give back.
        if (t >= NTYPE_FLAG_ARR_LEN || !ntype_represent_nstr_flag_arr[t] || d == nullptr ||
            d->str_end == 0 || d->null_flags[r] == 0)
            continue;
        d->null_flags[r] = 0;
        colstr *cell = str_cell(d, r);
        // While the local space has not overflowed, the row's bytes are the last ones bumped, so
        // str_used drops by the length, never below str_start: used 1650 and length 20 give 1630.
        if (d->str_used != d->str_end)
            d->str_used -= std::min(cell->len, d->str_used - d->str_start);
        else if (bdta3_str_is_in_local(d, cell->data))
            d->str_used =
                static_cast<uint32_t>(reinterpret_cast<uint8_t *>(cell->data) - d->values);
        else
            mo_free(ctx, memobj, cell->data);
        cell->data = nullptr;
    }
    // Releasing the bytes before dropping the row count keeps the row reachable through n_rows
    // until its cells are cleared.
    batch->n_rows = r;
}

/* ---- String space ------------------------------------------------------ */

WV_EXPORT int32_t bdta3_str_is_in_local(const coldata *data, const void *p)
{
    // True when p lies in the column's local string space, end included; such bytes belong to the
    // values buffer and are never freed alone.
    if (data == nullptr || p == nullptr || data->values == nullptr)
        return 0;
    auto a = reinterpret_cast<uintptr_t>(p);
    auto base = reinterpret_cast<uintptr_t>(data->values);
    return a >= base + data->str_start && a <= base + data->str_end ? 1 : 0;
}

// Bump-allocates n bytes from the local space while they fit strictly below str_end. Otherwise
// str_used is pinned at str_end, which marks the space as overflowed, and the bytes come from the
// memory object instead. With used 6390, end 6400 and n = 10, the request goes to the memory
// object.
WV_EXPORT void *bdta3_col_space_alloc(sess_ctx *ctx, rt_memobj *memobj, coldata *data, uint32_t n)
{
    if (static_cast<uint64_t>(data->str_used) + n < data->str_end) {
        void *p = data->values + data->str_used;
        data->str_used += n;
        return p;
    }
    data->str_used = data->str_end;
    return WV_DTA_ALLOC(ctx, memobj, n > 0 ? n : 1);
}

// Returns the bytes a row owns in the memory object, or null when the row has none to free: local
// bytes, length zero, or a flag other than value or empty.
char *wv::dta::row_owned_bytes(const coldata *d, uint32_t row)
{
    // Only a value or empty row has a written cell.
    const uint8_t f = d->null_flags[row];
    if (f != DOP_FLAG_VALUE && f != DOP_FLAG_EMPTY)
        return nullptr;
    const colstr *c = str_cell(d, row);
    if (c->len == 0 || c->data == nullptr || bdta3_str_is_in_local(d, c->data))
        return nullptr;
    return c->data;
}

WV_EXPORT void bdta3_col_space_free(sess_ctx *ctx, rt_memobj *memobj, coldata *data, uint32_t row)
{
    // A column without string space, or a row already released, is left as it is.
    if (data->str_used == 0 || data->null_flags[row] == 0)
        return;
    colstr *cell = str_cell(data, row);
    // Local bytes are only counted. Once every byte since str_start is counted as freed, the space
    // is rewound: start 1600, used 1640, two freed rows of 20 reset used to 1600.
    if (bdta3_str_is_in_local(data, cell->data)) {
        data->str_freed += cell->len;
        if (data->str_start + data->str_freed == data->str_used) {
            data->str_freed = 0;
            data->str_used = data->str_start;
        }
    } else {
        mo_free(ctx, memobj, cell->data);
    }
    // The row ends released, so a second call for it returns at once.
    data->null_flags[row] = 0;
    cell->len = 0;
    cell->data = nullptr;
}

WV_EXPORT void bdta3_row_space_free(sess_ctx *ctx, rt_memobj *memobj, bdta3 *batch, uint32_t row)
{
    for (uint16_t i = 0; i < batch->n_cols; i++) {
        coldata *d = batch->cols[i].data;
        if (d != nullptr && d->str_used != 0)
            bdta3_col_space_free(ctx, memobj, d, row);
    }
}

// Releases every string of a column and rewinds its local space for reuse.
WV_EXPORT void bdta3_coldata_str_free(sess_ctx *ctx, rt_memobj *memobj, coldata *data,
                                      uint32_t rows)
{
    if (data == nullptr || data->str_end == 0)
        return;
    // Without a row count it uses the rows the local space was sized for, 48 bytes each, never
    // more than the capacity.
    uint32_t n = rows != 0 ? rows : (data->str_end - data->str_start) / 48u;
    n = std::min(n, data->capacity);
    uint32_t used = data->str_used;
    data->str_used = data->str_start;
    data->str_freed = 0;
    // A space that never overflowed holds no bytes from the memory object, so rewinding is all
    // there is to do.
    if (used != data->str_end)
        return;
    bool freed = false;
    // Walks backwards because, once the space overflows, every later allocation comes from the
    // memory object. A local cell ends the walk when rows was given or something was already
    // freed; otherwise it is skipped.
    for (uint32_t r = n; r-- > 0;) {
        if (data->null_flags[r] == 0)
            continue;
        colstr *cell = str_cell(data, r);
        if (bdta3_str_is_in_local(data, cell->data)) {
            if (rows != 0 || freed)
                break;
            continue;
        }
        if (cell->data != nullptr) {
            mo_free(ctx, memobj, cell->data);
            freed = true;
        }
        data->null_flags[r] = 0;
        cell->data = nullptr;
    }
}

/* ---- Copying and appending --------------------------------------------- */

WV_EXPORT int32_t bdta3_col_copy(sess_ctx *ctx, rt_memobj *memobj, bdta3_col *dst,
                                 const bdta3_col *src, uint32_t rows)
{
    dst->all_not_null = src->all_not_null;
    coldata *dd = dst->data;
    const coldata *sd = src->data;
    // A whole copy keeps the form of a BOOLEAN state held in the flags.
    dd->bool_in_flag = sd->bool_in_flag;
    // Attached or selected sources must be read row by row through their mapping, which only the
    // copy function does.
    if (src->attached || src->row_sel != nullptr)
        return dd->cpy(ctx, memobj, src, 0, dst, 0, nullptr, rows);
    const bool str = class_of_data(dd) == Cls::str;
    // Strings of columns of another shape are stored afresh; copying their
    // cells first would leave the source's pointers in rows the copy
    // function does not write.
    if (str && (sd->capacity != rows || dd->capacity != rows || sd->str_start != dd->str_start ||
                sd->str_end != dd->str_end))
        return dd->cpy(ctx, memobj, src, 0, dst, 0, nullptr, rows);
    if (rows > 0) {
        // Copies the flags and the cells as raw bytes; the string pointers inside the cells are
        // rebased below.
        memcpy(dd->null_flags, sd->null_flags, rows);
        if (sd->values != nullptr && dd->values != nullptr)
            memcpy(dd->values, sd->values,
                   static_cast<size_t>(rows) * static_cast<uint32_t>(sd->step));
    }
    if (!str)
        return 0;
    // The local string bytes are copied at the same offset, so a cell keeps the same distance from
    // values in both columns.
    if (sd->str_used > sd->str_start)
        memcpy(dd->values + sd->str_start, sd->values + sd->str_start,
               sd->str_used - sd->str_start);
    dd->str_used = sd->str_used;
    dd->str_freed = 0;
    // Each cell is set to point at dst's own bytes: rebased when local, newly allocated when in
    // the memory object, and null otherwise.
    for (uint32_t i = 0; i < rows; i++) {
        colstr *s = str_cell(sd, i);
        colstr *d = str_cell(dd, i);
        if (sd->null_flags[i] != 1) {
            // No row of the copy may keep pointing at the source's bytes.
            if (bdta3_str_is_in_local(sd, s->data))
                d->data = reinterpret_cast<char *>(dd->values) +
                          (s->data - reinterpret_cast<char *>(sd->values));
            else
                d->data = nullptr;
            continue;
        }
        if (bdta3_str_is_in_local(sd, s->data)) {
            d->data = reinterpret_cast<char *>(dd->values) +
                      (s->data - reinterpret_cast<char *>(sd->values));
            continue;
        }
        if (s->len == 0) {
            d->data = nullptr;
            continue;
        }
        // A row with flag 1 whose bytes are out of line gets its own copy, so freeing either
        // column never frees the other's bytes.
        auto *p = static_cast<char *>(WV_DTA_ALLOC(ctx, memobj, s->len));
        if (p == nullptr) {
            // On failure this row and every later one lose their flag and pointer, so nothing in
            // dst still refers to the source or gets freed twice.
            memset(dd->null_flags + i, 0, rows - i);
            for (uint32_t k = i; k < rows; k++)
                str_cell(dd, k)->data = nullptr;
            push(ctx, kOutOfMemory, "bdta3_col_copy");
            return kOutOfMemory;
        }
        memcpy(p, s->data, s->len);
        d->data = p;
    }
    return 0;
}

WV_EXPORT int32_t bdta3_copy(sess_ctx *ctx, rt_memobj *memobj, const bdta3 *src, bdta3 *dst)
{
    // Clearing first releases dst's old strings. n_rows is set only after every column is copied.
    bdta3_clear(ctx, memobj, dst);
    for (uint16_t i = 0; i < src->n_cols; i++) {
        dst->cols[i].attached = 0;
        dst->cols[i].all_not_null = src->cols[i].all_not_null;
        int32_t rc = bdta3_col_copy(ctx, memobj, &dst->cols[i], &src->cols[i], src->n_rows);
        if (rc < 0) {
            push(ctx, rc, "bdta3_copy");
            return rc;
        }
    }
    dst->n_rows = src->n_rows;
    return 0;
}

WV_EXPORT int32_t bdta3_clone(sess_ctx *ctx, rt_memobj *memobj, const bdta3 *src, bdta3 **out,
                              uint32_t capacity)
{
    // Gives every column new data at capacity. *out is written only on success.
    bdta3 *b = bdta3_create_without_zero_cols(ctx, memobj, src->n_cols, src->types);
    if (b == nullptr) {
        push(ctx, kOutOfMemory, "bdta3_clone");
        return kOutOfMemory;
    }
    int32_t rc = 0;
    for (uint16_t i = 0; i < src->n_cols && rc >= 0; i++)
        rc = bdta3_col_data_create_low(ctx, memobj, &b->cols[i], src->types[i], capacity);
    if (rc >= 0)
        rc = bdta3_copy(ctx, memobj, src, b);
    if (rc < 0) {
        // Whatever was made goes back: a half-filled clone helps nobody.
        bdta3_free2(ctx, memobj, b);
        push(ctx, rc, "bdta3_clone");
        return rc;
    }
    *out = b;
    return 0;
}

namespace
{

// Appending from row 0 takes the source's flag; appending further on keeps 1 only when both were
// 1.
void combine_not_null(bdta3_col *dst, const bdta3_col *src, uint32_t dst_first)
{
    dst->all_not_null =
        dst_first != 0 ? (dst->all_not_null && src->all_not_null ? 1u : 0u) : src->all_not_null;
}

} // namespace

// Copies n rows from the start of src to row dst_first of dst through the destination's copy
// function.
WV_EXPORT int32_t bdta3_col_append(sess_ctx *ctx, rt_memobj *memobj, bdta3_col *dst,
                                   const bdta3_col *src, uint32_t n, uint32_t dst_first)
{
    combine_not_null(dst, src, dst_first);
    return dst->data->cpy(ctx, memobj, src, 0, dst, dst_first, nullptr, n);
}

WV_EXPORT int32_t bdta3_col_append_ex(sess_ctx *ctx, rt_memobj *memobj, bdta3_col *dst,
                                      const bdta3_col *src, uint32_t n, uint32_t src_first,
                                      uint32_t dst_first)
{
    combine_not_null(dst, src, dst_first);
    return dst->data->cpy(ctx, memobj, src, src_first, dst, dst_first, nullptr, n);
}

// Copies one source row into n destination rows, one copy call each, stopping at the first error.
WV_EXPORT int32_t bdta3_col_append_from_one_row(sess_ctx *ctx, rt_memobj *memobj, bdta3_col *dst,
                                                const bdta3_col *src, uint32_t n, uint32_t src_row,
                                                uint32_t dst_first)
{
    combine_not_null(dst, src, dst_first);
    for (uint32_t i = 0; i < n; i++) {
        int32_t rc = dst->data->cpy(ctx, memobj, src, src_row, dst, dst_first + i, nullptr, 1);
        if (rc < 0) {
            push(ctx, rc, "bdta3_col_append_from_one_row");
            return rc;
        }
    }
    return 0;
}

// Appends as many rows as fit: capacity 100, 90 rows present, max 50 and 30 source rows from
// src_first 5 give min(10, 50, 25) = 10.
WV_EXPORT int32_t bdta3_append_low(sess_ctx *ctx, rt_memobj *memobj, bdta3 *dst, uint32_t capacity,
                                   const bdta3 *src, const uint16_t *map, uint32_t src_first,
                                   uint32_t max, uint32_t *taken)
{
    if (src->n_rows <= src_first)
        return 0;
    uint32_t room = capacity > dst->n_rows ? capacity - dst->n_rows : 0;
    // taken is set before copying, even when a column copy then fails.
    uint32_t n = std::min({room, max, src->n_rows - src_first});
    *taken = n;
    for (uint16_t i = 0; i < dst->n_cols; i++) {
        // map[i] names the source column for destination column i; without a map the columns pair
        // up by index.
        const bdta3_col *s = &src->cols[map != nullptr ? map[i] : i];
        int32_t rc = bdta3_col_append_ex(ctx, memobj, &dst->cols[i], s, n, src_first, dst->n_rows);
        if (rc < 0) {
            push(ctx, rc, "bdta3_append_low");
            return rc;
        }
    }
    // The row count grows only after every column has its rows.
    dst->n_rows += n;
    return 0;
}

WV_EXPORT int32_t bdta3_append(sess_ctx *ctx, rt_memobj *memobj, bdta3 *dst, uint32_t capacity,
                               const bdta3 *src, uint32_t src_first, uint32_t max, uint32_t *taken)
{
    return bdta3_append_low(ctx, memobj, dst, capacity, src, nullptr, src_first, max, taken);
}

/* ---- Predicates and estimates ------------------------------------------ */

WV_EXPORT int32_t bdta3_is_empty(const bdta3 *batch)
{
    return batch->n_rows == 0 ? 1 : 0;
}

// Full when the rows have reached or passed the given capacity.
WV_EXPORT int32_t bdta3_is_full(const bdta3 *batch, uint32_t capacity)
{
    return batch->n_rows >= capacity ? 1 : 0;
}

WV_EXPORT int32_t bdta3_has_attach_col(const bdta3 *batch)
{
    for (uint16_t i = 0; i < batch->n_cols; i++)
        if (batch->cols[i].attached == 1)
            return 1;
    return 0;
}

WV_EXPORT int32_t bdta3_fields_contain_blob(const bdta3 *batch, const uint16_t *cols, uint16_t n)
{
    // Without a column list every column is checked; list entries past the last column are
    // skipped.
    uint16_t count = cols != nullptr ? n : batch->n_cols;
    for (uint16_t k = 0; k < count; k++) {
        uint16_t c = cols != nullptr ? cols[k] : k;
        if (c >= batch->n_cols)
            continue;
        uint16_t t = batch->types[c];
        if (t == NTYPE_BLOB || t == NTYPE_TEXT)
            return 1;
    }
    return 0;
}

// Sums a per-row byte estimate over every column with values and returns it, or 0 for a batch with
// no rows or columns.
WV_EXPORT uint32_t bdta3_calc_avg_row_size(const bdta3 *batch)
{
    if (batch == nullptr || batch->n_rows == 0 || batch->n_cols == 0)
        return 0;
    uint32_t sum = 0;
    for (uint16_t i = 0; i < batch->n_cols; i++) {
        const bdta3_col *s = &batch->cols[i];
        const coldata *d = s->data;
        if (d == nullptr || d->raw_values == nullptr)
            continue;
        uint16_t t = batch->types[i];
        // Types above 2 count their fixed length; the rest go through the string estimate below.
        if (t > 2) {
            sum += ntype_get_bdta_len_low(t);
            continue;
        }
        uint32_t S = d->str_end - d->str_start;
        if (S == 0)
            continue;
        // A space that never overflowed counts 48 bytes per row: S = 4800 gives 100 rows and 4800
        // / 100 = 48.
        if (d->str_used < d->str_end) {
            uint32_t per = S / 48u;
            sum += per != 0 ? S / per : 0;
            continue;
        }
        uint64_t acc = 0;
        uint64_t tail = 0;
        bool past = false;
        // Adds up the lengths of non-null rows until they pass S. That row and every later one add
        // their length plus 56. The average is then S plus that tail over all rows, or just the
        // sum when S was never passed.
        for (uint32_t r = 0; r < batch->n_rows; r++) {
            uint32_t p = map_row(s, r);
            if (!s->all_not_null && d->null_flags[p] == 0)
                continue;
            uint32_t len = str_cell(d, p)->len;
            if (past) {
                tail += static_cast<uint64_t>(len) + 56u;
                continue;
            }
            acc += len;
            if (acc > S) {
                past = true;
                tail += static_cast<uint64_t>(len) + 56u;
            }
        }
        sum += static_cast<uint32_t>((past ? S + tail : acc) / batch->n_rows);
    }
    return sum;
}

WV_EXPORT uint32_t bdta3_calc_rows_by_size(const uint16_t *types, uint16_t n_cols,
                                           uint32_t row_size, uint64_t budget, int32_t kind)
{
    if (n_cols == 0 || types == nullptr)
        return 0;
    // Each row takes one flag byte per column plus row_size, and 4 bytes more for kind 5 or 11.
    uint64_t per_row = static_cast<uint64_t>(n_cols) + row_size + (kind == 5 || kind == 11 ? 4 : 0);
    uint64_t fixed = batch_block_size(n_cols) + static_cast<uint64_t>(n_cols) * sizeof(coldata);
    // A budget not above the fixed part would wrap into a huge row count.
    if (budget <= fixed)
        return 1;
    // With 2 columns, row_size 30, kind 0 and 3200 bytes left after the fixed part, rows = 3200 /
    // 32 = 100. The result is always at least 1.
    auto rows = static_cast<uint32_t>((budget - fixed) / per_row);
    return rows == 0 ? 1 : rows;
}
