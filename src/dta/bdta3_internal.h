// Shared pieces of the batch module: storage classes, memory helpers, the
// row check of the setters.
#pragma once

#include <stdint.h>
#include <string.h>

#include "wv/bdta3.h"
#include "wv/rt_memobj.h"
#include "wv/wvtime.h"
#include "wv/xdec.h"

namespace wv::dta
{

enum class Cls : uint8_t {
    none,
    str,
    i4,
    i8,
    dec,
    f4,
    f8,
    datetime,
    ivym,
    ivdt,
    rowid,
    bt_p,
    mvcc,
};

// The storage class of a type code; none for codes without one.
Cls class_of(uint16_t type);
// The accessor members and step of a class (none: all null, step 0).
void install_members(coldata *d, Cls c);
// Bytes per cell of a class (0 for none).
uint32_t step_of(Cls c);
// The class of an existing column data, told by its get member.
Cls class_of_data(const coldata *d);

constexpr uint8_t kPushKind = 5;
constexpr int32_t kOutOfMemory = -503;
constexpr int32_t kInvalidMessage = -6006;
constexpr int32_t kInvalidDecimal = -6151;
constexpr int32_t kClassForbidden = -7150;
constexpr int32_t kInvalidParam = -838;
constexpr int32_t kSizeMismatch = -9505;
constexpr int32_t kFldsMismatch = -9523;
constexpr int32_t kInternal = -543;

void push(sess_ctx *ctx, int32_t code, const char *fn);

inline void *mo_alloc(sess_ctx *ctx, rt_memobj *mo, uint64_t len, const char *file, uint32_t line)
{
    if (mo == nullptr || mo->alloc == nullptr)
        return nullptr;
    return mo->alloc(ctx, mo->src, len, file, line);
}
inline void mo_free(sess_ctx *ctx, rt_memobj *mo, void *p)
{
    if (mo != nullptr && mo->free != nullptr && p != nullptr)
        mo->free(ctx, mo->src, p);
}
#define WV_DTA_ALLOC(ctx, mo, len) ::wv::dta::mo_alloc((ctx), (mo), (len), __FILE__, __LINE__)

// AVX2 may be used (checked once a process; WV_DTA_SIMD=0 turns it off).
bool simd_avx2();
// AVX-512 (F, BW, VBMI and IFMA) may be used as well; WV_DTA_SIMD=avx2 caps it.
bool simd_avx512();

// The bytes a string row holds outside its column's string space (null
// when it holds none): a new value of the row replaces them, and they go
// back once it is in (they may be the new value's source).
char *row_owned_bytes(const coldata *d, uint32_t row);

// Halts for a row at or beyond the capacity: a programming error.
void row_check(const coldata *d, uint32_t row);

inline uint32_t map_row(const bdta3_col *slot, uint32_t row)
{
    return slot->row_sel != nullptr ? slot->row_sel[row] : row;
}
inline colstr *str_cell(const coldata *d, uint32_t row)
{
    return reinterpret_cast<colstr *>(d->values + static_cast<size_t>(row) * 16u);
}
inline void store_str_cell(colstr *cell, uint32_t len, uint32_t n_blank, char *data)
{
    cell->len = len;
    cell->n_blank = n_blank;
    cell->data = data;
}

// The message value form, shared by the batch cell reader and the typed
// value reader so that both refuse the same bytes.
// The width a fixed-width type code's value must have; 0 for the others.
uint32_t msg_width(uint16_t type);
// A packed date/time of code type decoded into out and checked: its
// fields' validation code, or -6146 for a zone out of range.
int32_t msg_time(uint16_t type, const uint8_t *bytes, wvtime *out);
// A stored decimal checked, read and fitted to the column's precision and
// scale; 0 or the decimal's code.
int32_t msg_dec(const uint8_t *bytes, uint32_t len, uint32_t prec, uint32_t scale, xdec *out);
// A REAL or DOUBLE payload (widened) that may be stored: not NaN and within
// the finite range, unless the host switched the check off.
bool msg_float_ok(double v);

} // namespace wv::dta
