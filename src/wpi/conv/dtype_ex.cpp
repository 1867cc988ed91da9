// The column-batch frame: per-row outcomes, the row test and the dispatcher
// of one batch column.
#include "wpi/conv/dtype_ex.h"

#include <string.h>

#include "base/c_barrier.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "wpi/conv/dtype_chr.h"
#include "wpi/core/lob_hndl.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_mdl.h"
#include "wv/utl_bfile.h"

// Codes 0 to 70000 return before anything is touched, so the diagnostic area, counts and status
// stay as they were. For example, 70000 does nothing, while 70005 counts a warning.
void wpi_set_err_info_code(err_info *err, int32_t code, uint32_t i)
{
    if (code >= 0 && code <= 70000)
        return;
    // A record goes to the diagnostic area only when there is one; the row it names is one-based.
    // With base_row 100 and i 3, the record names row 104.
    if (err->diag != nullptr)
        wpi_diag_add_rec(err->diag, code, err->column, err->base_row + i + 1, nullptr, err->lang_id,
                         err->local_code);
    // A failure sets row_flags[i], which later row tests read to skip the row. A warning leaves
    // that flag clear, so the row still converts.
    if (code < 0) {
        err->row_flags[i] = 1;
        err->err_count++;
        if (err->row_status != nullptr)
            err->row_status[i] = WPI_ROW_ERROR;
    } else {
        err->warn_count++;
        if (err->row_status != nullptr)
            err->row_status[i] = WPI_ROW_SUCCESS_WITH_INFO;
    }
}

void wpi_set_err_info_code_ex(err_info *err, int32_t code, uint32_t i)
{
    // Only the low 16 bits count, read as signed. 0x10001 keeps 1 and changes nothing, while
    // 0x1FFFF becomes -1 and fails the row. No diagnostic record is written and no warning is ever
    // counted here.
    int32_t low = static_cast<int16_t>(code & 0xFFFF);
    if (low == 0 || low == 1)
        return;
    err->row_flags[i] = 1;
    err->err_count++;
    if (err->row_status != nullptr)
        err->row_status[i] = WPI_ROW_ERROR;
}

int32_t wpi_check_data_valid(const bdta3_col *col, uint32_t row, err_info *err, int64_t *ind,
                             uint32_t i)
{
    // A row failed by an earlier step is never converted again, whatever its flag.
    if (err->row_flags[i] == 1)
        return 0;
    // A column known to have no NULLs skips the flag read, so its null_flags may be null.
    if (col->all_not_null != 0)
        return 1;
    int cls = wpi_batch_flag_class(col->data->null_flags[row]);
    if (cls == 1)
        return 1;
    if (cls < 0) {
        wpi_set_err_info_code(err, WPI_ERR_INVALID_MSG, i);
        return 0;
    }
    // A NULL row with no indicator array cannot report its NULL, so the row fails instead.
    if (ind == nullptr)
        wpi_set_err_info_code(err, WPI_ERR_IND_PTR, i);
    else
        ind[i] = -1;
    return 0;
}

int32_t wpi_batch_rows_ok(const bdta3_col *col, uint32_t first, uint32_t n)
{
    // An empty request succeeds before the column is even looked at, so a null column passes when
    // n is 0.
    if (n == 0)
        return 70000;
    if (col == nullptr || col->data == nullptr || col->data->values == nullptr ||
        (col->all_not_null == 0 && col->data->null_flags == nullptr))
        return WPI_ERR_INVALID_MSG;
    // The end is summed in 64 bits so it cannot wrap. With first 0xFFFFFFFF and n 2 it is
    // 0x100000001, which exceeds the capacity, where 32 bits would have given 1.
    uint64_t end = static_cast<uint64_t>(first) + n;
    return end <= col->data->capacity ? 70000 : WPI_ERR_INVALID_MSG;
}

namespace
{

#if defined(__x86_64__)
__attribute__((target("avx512f"))) void fill_512(int64_t *a, size_t n, int64_t v)
{
    const __m512i x = _mm512_set1_epi64(v);
    size_t k = 0;
    // Eight values per unaligned store, then a scalar tail. For n 13, one store covers 0 to 7 and
    // the loop writes 8 to 12.
    for (; k + 8 <= n; k += 8)
        _mm512_storeu_si512(a + k, x);
    for (; k < n; ++k)
        a[k] = v;
}

__attribute__((target("avx2"))) void fill_256(int64_t *a, size_t n, int64_t v)
{
    const __m256i x = _mm256_set1_epi64x(v);
    size_t k = 0;
    for (; k + 4 <= n; k += 4)
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(a + k), x);
    for (; k < n; ++k)
        a[k] = v;
}

// The 128-bit version needs only SSE2, which every x86-64 processor has, so it is the fallback.
void fill_128(int64_t *a, size_t n, int64_t v)
{
    const __m128i x = _mm_set1_epi64x(v);
    size_t k = 0;
    for (; k + 2 <= n; k += 2)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(a + k), x);
    for (; k < n; ++k)
        a[k] = v;
}

// The value rows of 64 flags as a bit mask: flags 1 and 2.
__attribute__((target("avx512f,avx512bw"))) inline uint64_t value_mask_512(const uint8_t *nf)
{
    const __m512i f = _mm512_loadu_si512(nf);
    const __m512i one = _mm512_set1_epi8(1);
    // Subtracting 1 maps flag 1 to 0 and flag 2 to 1, both at most 1. Flag 0 wraps to 255 and flag
    // 3 becomes 2, so only flags 1 and 2 set their bits.
    return _mm512_cmple_epu8_mask(_mm512_sub_epi8(f, one), one);
}

__attribute__((target("avx512f,avx512bw"))) void
fill_flags_512(int64_t *a, const uint8_t *nf, size_t n, int64_t v, int64_t null_v, bool keep_null)
{
    const __m512i x = _mm512_set1_epi64(v), y = _mm512_set1_epi64(null_v);
    size_t k = 0;
    for (; k + 64 <= n; k += 64) {
        uint64_t m = value_mask_512(nf + k);
        // Each byte of the 64-row mask governs eight i64 elements. With keep_null, the masked
        // store leaves NULL rows untouched; otherwise the blend writes null_v into them.
        for (size_t j = 0; j < 64; j += 8) {
            const __mmask8 mj = static_cast<__mmask8>(m >> j);
            if (keep_null)
                _mm512_mask_storeu_epi64(a + k + j, mj, x);
            else
                _mm512_storeu_si512(a + k + j, _mm512_mask_blend_epi64(mj, y, x));
        }
    }
    // Rows past the last full block of 64 take the same rule one at a time.
    for (; k < n; ++k) {
        if (nf[k] == 1 || nf[k] == 2)
            a[k] = v;
        else if (!keep_null)
            a[k] = null_v;
    }
}

__attribute__((target("avx512f,avx512bw"))) void
copy_flags_512(void *dst, const void *src, const uint8_t *nf, size_t n, int size)
{
    uint8_t *d = static_cast<uint8_t *>(dst);
    const uint8_t *s = static_cast<const uint8_t *>(src);
    size_t k = 0;
    for (; k + 64 <= n; k += 64) {
        uint64_t m = value_mask_512(nf + k);
        // Size 4 uses 32-bit lanes, so each mask slice of 16 rows is one store. Any other size
        // uses 64-bit lanes in slices of 8. Masked-out rows keep what dst held.
        if (size == 4) {
            for (size_t j = 0; j < 64; j += 16)
                _mm512_mask_storeu_epi32(d + (k + j) * 4, static_cast<__mmask16>(m >> j),
                                         _mm512_loadu_si512(s + (k + j) * 4));
        } else {
            for (size_t j = 0; j < 64; j += 8)
                _mm512_mask_storeu_epi64(d + (k + j) * 8, static_cast<__mmask8>(m >> j),
                                         _mm512_loadu_si512(s + (k + j) * 8));
        }
    }
    for (; k < n; ++k)
        if (nf[k] == 1 || nf[k] == 2)
            memcpy(d + k * size, s + k * size, size);
}

using fill_fn = void (*)(int64_t *, size_t, int64_t);

fill_fn pick_fill()
{
    // __builtin_cpu_init runs first so that the feature queries read the detected processor.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f"))
        return fill_512;
    if (__builtin_cpu_supports("avx2"))
        return fill_256;
    return fill_128;
}

bool has_avx512bw()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
}
#endif

// The portable rule shared with the wide path's tail: only flags 1 and 2 are values.
void fill_flags_plain(int64_t *a, const uint8_t *nf, size_t n, int64_t v, int64_t null_v,
                      bool keep_null)
{
    for (size_t k = 0; k < n; ++k) {
        if (nf[k] == 1 || nf[k] == 2)
            a[k] = v;
        else if (!keep_null)
            a[k] = null_v;
    }
}

void copy_flags_plain(void *dst, const void *src, const uint8_t *nf, size_t n, int size)
{
    uint8_t *d = static_cast<uint8_t *>(dst);
    const uint8_t *s = static_cast<const uint8_t *>(src);
    for (size_t k = 0; k < n; ++k)
        if (nf[k] == 1 || nf[k] == 2)
            memcpy(d + k * size, s + k * size, size);
}

} // namespace

void wpi_fill_i64_flags(int64_t *a, const uint8_t *nf, size_t n, int64_t v, int64_t null_v,
                        bool keep_null)
{
#if defined(__x86_64__)
    // The function-local static probes the processor once, on the first call, and later calls
    // reuse the answer.
    static const bool wide = has_avx512bw();
    if (wide) {
        fill_flags_512(a, nf, n, v, null_v, keep_null);
        return;
    }
#endif
    fill_flags_plain(a, nf, n, v, null_v, keep_null);
}

void wpi_copy_flags(void *dst, const void *src, const uint8_t *nf, size_t n, int size)
{
#if defined(__x86_64__)
    static const bool wide = has_avx512bw();
    if (wide) {
        copy_flags_512(dst, src, nf, n, size);
        return;
    }
#endif
    copy_flags_plain(dst, src, nf, n, size);
}

void wpi_fill_i64(int64_t *a, size_t n, int64_t v)
{
#if defined(__x86_64__)
    // The widest stores the processor has, chosen at first use.
    static const fill_fn fill = pick_fill();
    // The pointer is fixed at first use, so every later call costs one indirect call.
    fill(a, n, v);
#else
    for (size_t k = 0; k < n; ++k)
        a[k] = v;
#endif
}

namespace
{

bool is_bfile_column(const dtype_info *t)
{
    // Only the low 16 bits of the type, length and scale are compared.
    return (t->type & 0xFFFF) == 2 && (t->length & 0xFFFF) == 512 && (t->scale & 0xFFFF) == 6;
}

bool is_char_type(int32_t type)
{
    return type == 0 || type == 1 || type == 2 || type == 19;
}

bool char_target(int32_t ctype)
{
    return ctype == WSQL_C_NCHAR || ctype == WSQL_C_BINARY || ctype == WSQL_C_DEFAULT;
}

} // namespace

// The full length is set to 8 before any check, so a call with no buffer still reports the size.
int32_t wpi_dbfile2cbfile(const uint8_t *value, uint32_t value_len, const dtype_info *, void *buf,
                          int64_t cap, zone_info *zone, int32_t *consumed, int64_t *written,
                          int64_t *full)
{
    *consumed = 0;
    *written = 0;
    *full = 8;
    if (buf == nullptr)
        return WPI_CODE_OK;
    // The buffer holds the application's handle pointer.
    if (cap < static_cast<int64_t>(sizeof(void *)))
        return WPI_ERR_BUFFER_SHORT;
    void *h = nullptr;
    // The pointer is copied out with memcpy, so the application's buffer need not be
    // pointer-aligned.
    memcpy(&h, buf, sizeof h);
    if (h == nullptr || hhead_magic_valid(h, WPI_HANDLE_BFILE) == 0)
        return WPI_ERR_INVALID_DATA_BUFFER;
    auto *b = static_cast<wpi_bfile *>(h);
    int32_t id = 0;
    // Without a context the handle's server selection is -1.
    b->svr_sel = zone != nullptr ? zone->svr_sel : -1;
    utl_get_bfile_info(reinterpret_cast<const char *>(value), value_len, b->dir, b->name, &id);
    b->id = static_cast<uint32_t>(id);
    *consumed = static_cast<int32_t>(value_len);
    *written = 8;
    return WPI_CODE_OK;
}

int32_t wpi_dbfile2cbfile_ex(const bdta3_col *col, uint32_t first, uint32_t n,
                             const dtype_info *type, zone_info *zone, int32_t *consumed,
                             int64_t *returned, fill_info *fill, err_info *err)
{
    return wpi_cnv::d2c_ex_bfile_hndl(col, first, n, type, zone, consumed, returned, fill, err,
                                      wpi_dbfile2cbfile);
}

static int32_t dtype2ctype_ex_body(const dtype_info *type, const bdta3_col *col, uint32_t first,
                                   uint32_t n, int16_t ctype, zone_info *zone, int32_t *consumed,
                                   int64_t *returned, fill_info *fill, err_info *err)
{
    // A BFILE column goes to the handle filler for BFILE or DEFAULT, to text for NCHAR, and to
    // nothing else. The text-precheck and the generic lookup below never run for it.
    if (is_bfile_column(type)) {
        // The name as text, or BFILE handles filled from it.
        if (ctype == WSQL_C_BFILE || ctype == WSQL_C_DEFAULT)
            return wpi_dbfile2cbfile_ex(col, first, n, type, zone, consumed, returned, fill, err);
        if (ctype != WSQL_C_NCHAR)
            return WPI_ERR_NO_CONVERSION;
        return wpi_cnv::d2c_ex_bfile_nchr(col, first, n, type, zone, consumed, returned, fill, err);
    }
    // Text columns bound to non-text targets are scanned first. Rows failed here carry row_flags,
    // so the cell later skips them through its row test.
    if (is_char_type(type->type) && n != 0 && !char_target(ctype)) {
        int32_t rc = wpi_batch_rows_ok(col, first, n);
        if (rc < 0)
            return rc;
        // The step must match colstr, or the per-row reads below would land off the records.
        if (col->data->step != static_cast<int16_t>(sizeof(colstr)))
            return WPI_ERR_INVALID_MSG;
        // Empty and blank texts fail their rows before any cell runs; the
        // implied blanks are not looked at.
        for (uint32_t i = 0; i < n; ++i) {
            // Indexing uses the batch row, but outcomes use the position i within the call.
            uint32_t row = first + i;
            // The texts lie wherever their values were read: the one some
            // rows ahead is asked for now, so that the reads overlap (a
            // prefetch never faults; a NULL row's stale pointer is harmless).
            if (i + 8 < n) {
                colstr ahead;
                memcpy(&ahead, col->data->values + static_cast<size_t>(row + 8) * sizeof(colstr),
                       sizeof ahead);
                __builtin_prefetch(ahead.data);
            }
            // A missing flag array counts every row as a value, matching a column with no NULLs.
            if (err->row_flags[i] == 1 ||
                wpi_batch_flag_class(
                    col->data->null_flags == nullptr ? 1 : col->data->null_flags[row]) != 1)
                continue;
            colstr c;
            memcpy(&c, col->data->values + static_cast<size_t>(row) * sizeof(colstr), sizeof c);
            if (wpi_is_str_empty(c.data, c.data == nullptr ? 0 : c.len))
                wpi_set_err_info_code(err, WPI_ERR_ILLEGAL_CHAR, i);
        }
    }
    // Slot 9 with zero length and scale is mapped from DEFAULT to DOUBLE only while the model
    // setting returns 1. Otherwise DEFAULT goes to the lookup unchanged.
    int32_t slot = wpi_ctype_slot(type->type);
    if (slot == 9 && type->length == 0 && type->scale == 0 && ctype == WSQL_C_DEFAULT &&
        wpi_mdl_get_dec2doub() == 1)
        ctype = WSQL_C_DOUBLE;
    d2c_ex_cell cell = wpi_d2c_ex_lookup(type->type, ctype);
    // A pair of types with no cell ends the whole call, and no row is touched.
    if (cell == nullptr)
        return WPI_ERR_NO_CONVERSION;
    return cell(col, first, n, type, zone, consumed, returned, fill, err);
}

int32_t wpi_dtype2ctype_ex(const dtype_info *type, const bdta3_col *col, uint32_t first, uint32_t n,
                           int16_t ctype, zone_info *zone, int32_t *consumed, int64_t *returned,
                           fill_info *fill, err_info *err)
{
    // A C caller may call it: no exception leaves it, and a record it
    // cannot do without is refused rather than followed.
    if (type == nullptr || zone == nullptr || fill == nullptr || err == nullptr || col == nullptr ||
        (n != 0 && err->row_flags == nullptr))
        return WPI_ERR_INVALID_DATA_BUFFER;
    // The body runs inside wv_c_barrier, with WPI_ERR_OUT_OF_MEMORY given as the barrier's other
    // result.
    return wv_c_barrier<int32_t>(WPI_ERR_OUT_OF_MEMORY, [&] {
        return dtype2ctype_ex_body(type, col, first, n, ctype, zone, consumed, returned, fill, err);
    });
}
