// Gathers by row-index list: the rows a list names, copied from one column
// into another of the same class (from row 0, after a start row, or from a
// list of a larger row space rebased), and the batch-level operations that
// run them over every column and advance the destination's row count.
//
// The column members trust their caller for the list entries and the
// destination's rows (checked by assertions in the checked tree); the
// batch-level operations refuse a destination the gather would pass.
#include <string.h>

#if defined(__x86_64__)
#include <immintrin.h>
// The vector gather is compiled only for x86-64, and even there it runs only when simd_avx512()
// reports support at run time.
#define WV_DTA_GATHER_AVX512 1
#else
#define WV_DTA_GATHER_AVX512 0
#endif

#include "base/check.h"
#include "dta/bdta3_internal.h"
#include "wv/elog.h"
#include "wv/wverr.h"

using namespace wv::dta;

namespace
{

// The class whose gather a type code takes: none for 4 and above 29.
Cls gather_class(uint16_t type)
{
    // Codes above 29 take no gather, so the dispatcher leaves such columns unwritten and returns
    // 0.
    return type <= 29 ? class_of(type) : Cls::none;
}

// Source position i: the list entry rebased, then through the selector.
struct Src {
    // The source's row selector, or null when list entries address cells directly.
    const uint16_t *sel;
    const uint32_t *rows;
    // Subtracted from every list entry before any lookup, so lists of a larger row space can be
    // used.
    uint32_t base;
    uint32_t at(uint32_t i) const
    {
        // For example base 100 and rows[i] 103 give 3, which then goes through sel[3] when a
        // selector is present.
        uint32_t k = rows[i] - base;
        return sel != nullptr ? sel[k] : k;
    }
};

#if WV_DTA_GATHER_AVX512
// Cells of 4 or 8 bytes by the listed rows, 16 (or 8) a step with the
// gather instruction; the rest is the caller's. The list entries lie within
// the column, as for the plain loop.
template <uint32_t W>
__attribute__((target("avx512f"))) uint32_t
gather_avx512(uint8_t *out, const uint8_t *in, const uint32_t *rows, uint32_t base, uint32_t n)
{
    const __m512i b = _mm512_set1_epi32(static_cast<int32_t>(base));
    // The masked forms, all lanes on: the plain ones leave their merge
    // operand undefined, which GCC takes for uninitialised.
    const __m512i zero = _mm512_setzero_si512();
    // The count of rows done is returned so the caller's scalar loops finish the tail; for example
    // W 4 and n 37 give two steps and return 32.
    uint32_t i = 0;
    if constexpr (W == 4) {
        for (; i + 16 <= n; i += 16) {
            // Each step loads 16 list entries, rebases them and gathers 16 four-byte cells with
            // scale 4.
            __m512i k = _mm512_sub_epi32(_mm512_loadu_si512(rows + i), b);
            _mm512_storeu_si512(out + 4u * i, _mm512_mask_i32gather_epi32(zero, 0xFFFF, k, in, 4));
        }
    } else {
        // Eight-byte cells take eight 32-bit indices from a 256-bit vector, filling one 512-bit
        // store per step.
        for (; i + 8 <= n; i += 8) {
            __m256i k =
                _mm256_sub_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(rows + i)),
                                 _mm256_set1_epi32(static_cast<int32_t>(base)));
            _mm512_storeu_si512(out + 8u * i, _mm512_mask_i32gather_epi64(zero, 0xFF, k, in, 8));
        }
    }
    return i;
}
#endif

// Copies W-byte cells for the listed rows into destination rows start onward by one of three
// paths: boolean flag conversion, a no-NULL fast path, or a flag-by-flag copy.
template <uint32_t W>
void gather_fixed(bdta3_col *dst, uint32_t start, const bdta3_col *src, const uint32_t *rows,
                  uint32_t base, uint32_t n)
{
    if (n == 0)
        return;
    coldata *dd = dst->data;
    const coldata *sd = src->data;
    // These assertions exist only in checked builds; elsewhere the caller must keep the rows
    // inside both columns.
    WV_ASSERT(static_cast<uint64_t>(start) + n <= dd->capacity);
    WV_ASSERT(static_cast<uint32_t>(dd->step) == W && static_cast<uint32_t>(sd->step) == W);
    uint8_t *out = dd->values + static_cast<size_t>(start) * W;
    const uint8_t *in = sd->values;
    const uint16_t *sel = src->row_sel;
    // Taken only for four-byte cells when the source keeps booleans in its flags and the
    // destination does not; for example flag 1 becomes flag 1 with cell 1, flag 2 becomes flag 0
    // with the cell left untouched.
    if (W == 4 && sd->bool_in_flag != 0 && dd->bool_in_flag == 0) {
        // A BOOLEAN state in the source's flags (0 false, 1 true, 2 NULL)
        // arrives in the destination's ordinary form.
        Src s{sel, rows, base};
        for (uint32_t i = 0; i < n; i++) {
            uint8_t f = sd->null_flags[s.at(i)];
            dd->null_flags[start + i] = f == 2 ? 0 : (f <= 1 ? 1 : f);
            if (f <= 1) {
                uint32_t v = f;
                memcpy(out + static_cast<size_t>(i) * W, &v, 4);
            }
        }
        return;
    }
    // With no NULLs in the source, every destination flag is set to 1 and source flags are never
    // read.
    if (src->all_not_null != 0) {
        memset(dd->null_flags + start, 1, n);
        // The selector and the plain case are separate loops, each a pure
        // gather of cells.
        if (sel != nullptr) {
            for (uint32_t i = 0; i < n; i++) {
                uint32_t k = sel[rows[i] - base];
                WV_ASSERT(k < sd->capacity);
                memcpy(out + static_cast<size_t>(i) * W, in + static_cast<size_t>(k) * W, W);
            }
        } else {
            // Four at a time: the loads of four rows in flight together.
            uint32_t i = 0;
#if WV_DTA_GATHER_AVX512
            // Only the 4- and 8-byte widths have a vector form; other widths start at row 0 in the
            // scalar loops.
            if constexpr (W == 4 || W == 8) {
                if (simd_avx512())
                    i = gather_avx512<W>(out, in, rows, base, n);
            }
#endif
            for (; i + 4 <= n; i += 4) {
                const uint32_t k0 = rows[i] - base, k1 = rows[i + 1] - base;
                const uint32_t k2 = rows[i + 2] - base, k3 = rows[i + 3] - base;
                WV_ASSERT(k0 < sd->capacity && k1 < sd->capacity);
                WV_ASSERT(k2 < sd->capacity && k3 < sd->capacity);
                uint8_t *o = out + static_cast<size_t>(i) * W;
                memcpy(o, in + static_cast<size_t>(k0) * W, W);
                memcpy(o + W, in + static_cast<size_t>(k1) * W, W);
                memcpy(o + 2 * W, in + static_cast<size_t>(k2) * W, W);
                memcpy(o + 3 * W, in + static_cast<size_t>(k3) * W, W);
            }
            for (; i < n; i++) {
                uint32_t k = rows[i] - base;
                WV_ASSERT(k < sd->capacity);
                memcpy(out + static_cast<size_t>(i) * W, in + static_cast<size_t>(k) * W, W);
            }
        }
        return;
    }
    // General path: flags are copied as they are, and a cell is copied only when its flag is
    // nonzero, so destination cells of NULL rows keep their old bytes.
    Src s{sel, rows, base};
    uint8_t *fl = dd->null_flags + start;
    for (uint32_t i = 0; i < n; i++) {
        uint32_t k = s.at(i);
        WV_ASSERT(k < sd->capacity);
        uint8_t f = sd->null_flags[k];
        fl[i] = f;
        if (f != 0)
            memcpy(out + static_cast<size_t>(i) * W, in + static_cast<size_t>(k) * W, W);
    }
}

// Chooses the member name pushed with a failure from the shared string gather.
enum class StrMember { copy, append, append_ex3 };

const char *str_name(StrMember m)
{
    switch (m) {
    case StrMember::copy:
        return "bdta3_col_scatter_copy_str";
    case StrMember::append:
        return "bdta3_col_scatter_append_str";
    case StrMember::append_ex3:
        break;
    }
    return "bdta3_col_scatter_append_str_ex3";
}

// Each non-NULL string is copied into the destination column's own space; flags follow the source,
// or are all set to 1 when the source has no NULLs.
int32_t gather_str(sess_ctx *ctx, rt_memobj *mo, bdta3_col *dst, uint32_t start,
                   const bdta3_col *src, const uint32_t *rows, uint32_t base, uint32_t n,
                   StrMember m)
{
    if (n == 0)
        return 0;
    coldata *dd = dst->data;
    const coldata *sd = src->data;
    WV_ASSERT(static_cast<uint64_t>(start) + n <= dd->capacity);
    Src s{src->row_sel, rows, base};
    const bool all = src->all_not_null != 0;
    if (all)
        memset(dd->null_flags + start, 1, n);
    for (uint32_t i = 0; i < n; i++) {
        uint32_t k = s.at(i);
        WV_ASSERT(k < sd->capacity);
        uint32_t d = start + i;
        if (!all) {
            uint8_t f = sd->null_flags[k];
            dd->null_flags[d] = f;
            // 0 and 8 are NULL: the flag and no cell.
            if (f == 0 || f == 8)
                continue;
        }
        // Allocation can fail for any row, so rows before i keep their new strings while the rest
        // are cleared to NULL below.
        int32_t rc = bdta3_colstr_copy(ctx, mo, dd, str_cell(dd, d), str_cell(sd, k));
        if (rc < 0) {
            // The rows not gathered hold no string: NULL, so that nothing
            // reads or frees a cell that was never written.
            memset(dd->null_flags + d, 0, n - i);
            // The failure is pushed unless it came from the copy member over a source with NULL
            // flags; in every case the code is returned.
            if (all || m != StrMember::copy)
                push(ctx, rc, str_name(m));
            return rc;
        }
    }
    return 0;
}

// Writes the refusal to the error log before the caller pushes kInternal.
void log_refusal(const char *fn, int line)
{
    elog_report_ex(ELOG_ERROR, "EC_INTERNAL_ERR_DURING_EXEC raise at %s:%d", fn, line);
}

// The destination rows start .. start + n - 1 lie within every column
// data of the columns to be written.
bool dst_fits(const bdta3 *dst, uint32_t start, uint32_t n, const uint16_t *cols, uint16_t ncols)
{
    // Computed in 64 bits so start + n cannot wrap; with n 0 a column may even lack data.
    uint64_t end = static_cast<uint64_t>(start) + n;
    for (uint16_t i = 0; i < ncols; i++) {
        // A null list means columns 0 .. ncols - 1.
        uint16_t c = cols != nullptr ? cols[i] : i;
        if (c >= dst->n_cols)
            return false;
        const coldata *d = dst->cols[c].data;
        if (n > 0 && (d == nullptr || end > d->capacity))
            return false;
    }
    return true;
}

// Every listed column, or every column 0 .. ncols - 1, must exist in the source.
bool src_has(const bdta3 *src, const uint16_t *cols, uint16_t ncols)
{
    for (uint16_t i = 0; i < ncols; i++)
        if ((cols != nullptr ? cols[i] : i) >= src->n_cols)
            return false;
    return true;
}

} // namespace

/* ---- String cells ---------------------------------------------------------------- */

WV_EXPORT int32_t bdta3_colstr_copy(sess_ctx *ctx, rt_memobj *memobj, coldata *dst_data,
                                    colstr *dst, const colstr *src)
{
    // Length and blanks are set first; on failure the length becomes 0 and data null, so no caller
    // reads bytes that were never copied.
    dst->len = src->len;
    dst->n_blank = src->n_blank;
    // An empty cell keeps no bytes: nothing to take, nothing to fail.
    if (src->len == 0) {
        dst->data = nullptr;
        return 0;
    }
    // The bytes come from the destination column's space, so the copy lives with that column
    // rather than the source.
    auto *p = static_cast<char *>(bdta3_col_space_alloc(ctx, memobj, dst_data, src->len));
    dst->data = p;
    if (p == nullptr) {
        dst->len = 0;
        return kOutOfMemory;
    }
    memcpy(p, src->data, src->len);
    return 0;
}

/* ---- Column members ---------------------------------------------------------------- */

#define WV_GATHER_FIXED(cls, W)                                                                    \
    WV_EXPORT void bdta3_col_scatter_copy_##cls(sess_ctx *, rt_memobj *, bdta3_col *dst,           \
                                                const bdta3_col *src, const uint32_t *rows,        \
                                                uint32_t n)                                        \
    {                                                                                              \
        gather_fixed<W>(dst, 0, src, rows, 0, n);                                                  \
    }                                                                                              \
    WV_EXPORT void bdta3_col_scatter_append_##cls(sess_ctx *, rt_memobj *, bdta3_col *dst,         \
                                                  uint32_t start, const bdta3_col *src,            \
                                                  const uint32_t *rows, uint32_t n)                \
    {                                                                                              \
        gather_fixed<W>(dst, start, src, rows, 0, n);                                              \
    }                                                                                              \
    WV_EXPORT void bdta3_col_scatter_append_##cls##_ex3(                                           \
        sess_ctx *, rt_memobj *, bdta3_col *dst, uint32_t start, const bdta3_col *src,             \
        const uint32_t *rows, uint32_t base, uint32_t n)                                           \
    {                                                                                              \
        gather_fixed<W>(dst, start, src, rows, base, n);                                           \
    }

// Each line exports the copy, append and rebased append members for one class, each fixed to that
// class's cell width.
WV_GATHER_FIXED(int, 4)
WV_GATHER_FIXED(int64, 8)
WV_GATHER_FIXED(float, 4)
WV_GATHER_FIXED(double, 8)
WV_GATHER_FIXED(dec, 30)
WV_GATHER_FIXED(datetime, 13)
WV_GATHER_FIXED(iv_ym, 12)
WV_GATHER_FIXED(iv_dt, 24)
WV_GATHER_FIXED(rowid, 16)
#undef WV_GATHER_FIXED

WV_EXPORT int32_t bdta3_col_scatter_copy_str(sess_ctx *ctx, rt_memobj *memobj, bdta3_col *dst,
                                             const bdta3_col *src, const uint32_t *rows, uint32_t n)
{
    return gather_str(ctx, memobj, dst, 0, src, rows, 0, n, StrMember::copy);
}

WV_EXPORT int32_t bdta3_col_scatter_append_str(sess_ctx *ctx, rt_memobj *memobj, bdta3_col *dst,
                                               uint32_t start, const bdta3_col *src,
                                               const uint32_t *rows, uint32_t n)
{
    return gather_str(ctx, memobj, dst, start, src, rows, 0, n, StrMember::append);
}

WV_EXPORT int32_t bdta3_col_scatter_append_str_ex3(sess_ctx *ctx, rt_memobj *memobj, bdta3_col *dst,
                                                   uint32_t start, const bdta3_col *src,
                                                   const uint32_t *rows, uint32_t base, uint32_t n)
{
    return gather_str(ctx, memobj, dst, start, src, rows, base, n, StrMember::append_ex3);
}

/* ---- Column dispatchers -------------------------------------------------------------- */

namespace
{

// Picks the cell width from the type's class; 4-byte integers and floats share one path, and
// classes not listed write nothing and return 0.
int32_t gather(sess_ctx *ctx, rt_memobj *mo, bdta3_col *dst, uint32_t start, const bdta3_col *src,
               const uint32_t *rows, uint32_t base, uint32_t n, uint16_t type, StrMember m)
{
    switch (gather_class(type)) {
    case Cls::str:
        return gather_str(ctx, mo, dst, start, src, rows, base, n, m);
    case Cls::i4:
    case Cls::f4:
        gather_fixed<4>(dst, start, src, rows, base, n);
        return 0;
    case Cls::i8:
    case Cls::f8:
        gather_fixed<8>(dst, start, src, rows, base, n);
        return 0;
    case Cls::dec:
        gather_fixed<30>(dst, start, src, rows, base, n);
        return 0;
    case Cls::datetime:
        gather_fixed<13>(dst, start, src, rows, base, n);
        return 0;
    case Cls::ivym:
        gather_fixed<12>(dst, start, src, rows, base, n);
        return 0;
    case Cls::ivdt:
        gather_fixed<24>(dst, start, src, rows, base, n);
        return 0;
    case Cls::rowid:
        gather_fixed<16>(dst, start, src, rows, base, n);
        return 0;
    default:
        return 0;
    }
}

} // namespace

WV_EXPORT int32_t bdta3_col_scatter_copy(sess_ctx *ctx, rt_memobj *memobj, bdta3_col *dst,
                                         const bdta3_col *src, const uint32_t *rows, uint32_t n,
                                         uint16_t type)
{
    // The destination rows from 0 come only from the source, so the no-NULL mark is taken over
    // from it.
    dst->all_not_null = src->all_not_null;
    return gather(ctx, memobj, dst, 0, src, rows, 0, n, type, StrMember::copy);
}

WV_EXPORT int32_t bdta3_col_scatter_append(sess_ctx *ctx, rt_memobj *memobj, bdta3_col *dst,
                                           uint32_t start, const bdta3_col *src,
                                           const uint32_t *rows, uint32_t n, uint16_t type)
{
    // After an append the no-NULL mark stays set only when both columns had it.
    dst->all_not_null = dst->all_not_null != 0 && src->all_not_null != 0 ? 1 : 0;
    return gather(ctx, memobj, dst, start, src, rows, 0, n, type, StrMember::append);
}

WV_EXPORT int32_t bdta3_col_scatter_append_ex3(sess_ctx *ctx, rt_memobj *memobj, bdta3_col *dst,
                                               uint32_t start, const bdta3_col *src,
                                               const uint32_t *rows, uint32_t base, uint32_t n,
                                               uint16_t type)
{
    dst->all_not_null = dst->all_not_null != 0 && src->all_not_null != 0 ? 1 : 0;
    return gather(ctx, memobj, dst, start, src, rows, base, n, type, StrMember::append_ex3);
}

/* ---- Batch level ---------------------------------------------------------------------- */

WV_EXPORT int32_t bdta3_append_with_site_ex(sess_ctx *ctx, rt_memobj *memobj, const bdta3 *src,
                                            uint32_t capacity, uint32_t first, uint32_t count,
                                            const uint32_t *rows, bdta3 *dst, uint32_t *next)
{
    static const char *const kName = "bdta3_append_with_site_ex";
    const uint32_t r = dst->n_rows;
    // u32 throughout: a sum that wraps gives a count above the capacity.
    const uint32_t n = r + count <= capacity ? count : capacity - r;
    if (n > capacity || !dst_fits(dst, r, n, nullptr, src->n_cols)) {
        log_refusal(kName, __LINE__);
        push(ctx, kInternal, kName);
        return kInternal;
    }
    *next = first + n;
    // Rows are counted even with no columns to fill.
    if (n == 0 || src->n_cols == 0) {
        dst->n_rows += n;
        return 0;
    }
    for (uint16_t c = 0; c < src->n_cols; c++) {
        // A destination with no rows is filled by copy, which also takes the source's no-NULL
        // mark; otherwise rows are appended after the existing ones.
        int32_t rc = r == 0 ? bdta3_col_scatter_copy(ctx, memobj, &dst->cols[c], &src->cols[c],
                                                     rows + first, n, dst->types[c])
                            : bdta3_col_scatter_append(ctx, memobj, &dst->cols[c], r, &src->cols[c],
                                                       rows + first, n, dst->types[c]);
        // Columns already done keep their new rows, but the row count is not advanced.
        if (rc < 0) {
            push(ctx, rc, kName);
            return rc;
        }
    }
    dst->n_rows += n;
    return 0;
}

namespace
{

int32_t scatter_append(sess_ctx *ctx, rt_memobj *mo, const bdta3 *src, uint32_t first, bdta3 *dst,
                       uint32_t start, uint32_t capacity, const uint32_t *rows, uint32_t rows_len,
                       uint32_t *taken, uint16_t ncols, const uint16_t *cols, const char *name,
                       bool push_failure)
{
    // A start row at or past the source's row count returns 0 without setting taken.
    if (first >= src->n_rows)
        return 0;
    // A first past the list takes nothing (the difference would wrap).
    uint32_t n = 0;
    if (first < rows_len) {
        // For example capacity 64, 60 rows, rows_len 10 and first 2 give room 4, left 8 and n 4;
        // room is only trusted after the check below refuses a row count over the capacity.
        uint32_t room = capacity - dst->n_rows;
        uint32_t left = rows_len - first;
        n = room < left ? room : left;
    }
    if (dst->n_rows > capacity || !src_has(src, cols, ncols) ||
        !dst_fits(dst, start, n, cols, ncols)) {
        log_refusal(name, __LINE__);
        push(ctx, kInternal, name);
        return kInternal;
    }
    *taken = n;
    for (uint16_t i = 0; i < ncols; i++) {
        uint16_t c = cols != nullptr ? cols[i] : i;
        // Every column is appended at start, even when start is 0, so each destination's no-NULL
        // mark is merged rather than replaced.
        int32_t rc = bdta3_col_scatter_append(ctx, mo, &dst->cols[c], start, &src->cols[c],
                                              rows + first, n, dst->types[c]);
        if (rc < 0) {
            // Only the model variant passes false here, leaving the error stack untouched on a
            // column failure.
            if (push_failure)
                push(ctx, rc, name);
            return rc;
        }
    }
    dst->n_rows += n;
    return 0;
}

} // namespace

// Covers every destination column in order and pushes column failures under its own name.
WV_EXPORT int32_t bdta3_scatter_append(sess_ctx *ctx, rt_memobj *memobj, const bdta3 *src,
                                       uint32_t first, bdta3 *dst, uint32_t start,
                                       uint32_t capacity, const uint32_t *rows, uint32_t rows_len,
                                       uint32_t *taken)
{
    return scatter_append(ctx, memobj, src, first, dst, start, capacity, rows, rows_len, taken,
                          dst->n_cols, nullptr, "bdta3_scatter_append", true);
}

// Writes only the listed columns and leaves pushing a column failure to its caller.
WV_EXPORT int32_t bdta3_scatter_append_for_model(sess_ctx *ctx, rt_memobj *memobj, const bdta3 *src,
                                                 uint32_t first, bdta3 *dst, uint32_t start,
                                                 uint32_t capacity, const uint32_t *rows,
                                                 uint32_t rows_len, uint32_t *taken, uint16_t ncols,
                                                 const uint16_t *cols)
{
    return scatter_append(ctx, memobj, src, first, dst, start, capacity, rows, rows_len, taken,
                          ncols, cols, "bdta3_scatter_append_for_model", false);
}
