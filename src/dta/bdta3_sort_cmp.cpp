// Comparators of batch cells and their tables, the row and column
// comparators, the binary searches, the heap sorts over plain arrays and
// the process-wide sort budget.
#include <math.h>
#include <string.h>

#include <algorithm>
#include <atomic>

#include "dta/bdta3_sort_internal.h"
#include "dta/dta_cmp_internal.h"
#include "npar/dl_para.h"
#include "wv/dta_var.h"
#include "wv/elog.h"
#include "wv/host_sess.h"
#include "wv/mbs.h"
#include "wv/ntype_code.h"
#include "wv/sess_ctx.h"
#include "wv/wvrd.h"
#include "wv/wvtime.h"
#include "wv/wvtime_cmp.h"
#include "wv/wvtime_ivl.h"
#include "wv/xdec.h"

using namespace wv::dta;

namespace wv::dta
{

namespace
{
// Failure code of the last failed host comparison on this thread; lob_cmp sets it next to
// returning SORT2_CMP_FAILED, so rows_cmp can tell a real failure from a comparator result that
// merely equals that value.
thread_local int32_t t_cmp_fail = 0;
} // namespace

// Overwrites any code still pending on this thread; only the latest failure is kept.
void cmp_fail_set(int32_t code)
{
    t_cmp_fail = code;
}

// Reads and clears in one step, so each failure is reported once; 0 means nothing is pending.
int32_t cmp_fail_take()
{
    int32_t c = t_cmp_fail;
    t_cmp_fail = 0;
    return c;
}

int32_t sess_para(sess_ctx *ctx, int32_t index)
{
    return wv::dl::host_seam().sess_value(ctx, index);
}

// Logs the function and line, pushes kInternal onto the session's stack only when do_push is set,
// and always returns kInternal so a caller can return its result directly.
int32_t bad_key_column(sess_ctx *ctx, const char *fn, int line, bool do_push)
{
    elog_report_ex(ELOG_ERROR, "EC_INTERNAL_ERR_DURING_EXEC raise at %s:%d", fn, line);
    if (do_push)
        push(ctx, kInternal, fn);
    return kInternal;
}

// True only for sort2_cmp_simple_str when its result reduces to plain byte order with no blank
// padding; any other comparator gives false.
bool plain_str_order(sort2_cmp_fn fn, uint16_t flags)
{
    // As the comparator goes: the leading bytes by the flags' rule (byte-wise
    // first, then case-insensitive, else the character set's compare), then
    // texts of different lengths by the blank-padding rule.
    if (fn != sort2_cmp_simple_str)
        return false;
    // The case-sensitive flag forces byte compare; the case-insensitive flag rules it out; with
    // neither flag set, the result depends on whether the global multibyte compare is
    // wv_mbs_memcmp.
    const bool bytes = (flags & WV_MBS_CMP_FLAG_CS) != 0 ||
                       ((flags & WV_MBS_CMP_FLAG_NCS) == 0 && wv_mbsncmp_fun == wv_mbs_memcmp);
    // Blank-pad mode 1 in either setting changes how texts of unequal length compare, so byte
    // order no longer holds.
    return bytes && global_dta_var.blank_pad_mode != 1 && global_dta_var.blank_pad_mode2 != 1;
}

// Checks that every requested row can be addressed. A null rows array means the range
// first..first+n-1. With sel, numbers are logical and pass through row_sel before reaching a cell.
bool rows_in_batch(const bdta3 *b, const bdta3_col *slot, const uint32_t *rows, uint32_t first,
                   uint32_t n, bool sel)
{
    const coldata *d = slot->data;
    // A slot without data can satisfy only an empty request.
    if (d == nullptr)
        return n == 0;
    // Logical numbers go through the selector, which has one entry per row
    // of the batch; physical numbers address the cells directly.
    const uint16_t *map = sel ? slot->row_sel : nullptr;
    // Logical numbers are bounded by the batch's row count when there is a selector and a batch;
    // in every other case, the bound is the cell capacity.
    const uint32_t limit = map != nullptr && b != nullptr ? b->n_rows : d->capacity;
    // An explicit list of physical rows needs only its greatest entry checked, e.g. rows {4, 9, 2}
    // with capacity 8 fail on 9.
    if (map == nullptr && rows != nullptr)
        return n == 0 || greatest_row(rows, n) < limit;
    // The range case and the selector case check each row. For example, first=10 and n=3 test rows
    // 10, 11 and 12, plus the cells they map to when a selector is present.
    for (uint32_t i = 0; i < n; i++) {
        const uint32_t r = rows != nullptr ? rows[i] : first + i;
        if (r >= limit || (map != nullptr ? map[r] : r) >= d->capacity)
            return false;
    }
    return true;
}

} // namespace wv::dta

namespace
{

template <typename T> T load(const void *p)
{
    return load_as<T>(p);
}

const colstr *cs(const void *p)
{
    return static_cast<const colstr *>(p);
}

// Locator bytes in plain order, for LOBs the host cannot compare: different
// LOBs stay different.
int32_t lob_bytes_cmp(const void *a, const void *b)
{
    const colstr *x = cs(a), *y = cs(b);
    uint32_t n = x->len < y->len ? x->len : y->len;
    // An empty common prefix yields 0 without calling memcmp.
    int r = n == 0 ? 0 : memcmp(x->data, y->data, n);
    if (r != 0)
        return r < 0 ? -1 : 1;
    // On an equal prefix, the shorter locator sorts first; for example, lengths 3 and 5 give -1.
    return cmp3(x->len, y->len);
}

// Without a host session, or without the hook for the kind (JSON or LOB), the result falls back to
// byte order. The missing-hook case pushes kInternal but sets no failure code, so row comparisons
// go on. A host error returns SORT2_CMP_FAILED together with a pending failure code.
int32_t lob_cmp(sess_ctx *ctx, const void *a, const void *b, bool json, int32_t is_text,
                const char *fn)
{
    ini_host_sess *host = ctx != nullptr ? ctx->ini_sess : nullptr;
    if (host == nullptr)
        return lob_bytes_cmp(a, b);
    nstr va, vb;
    bdta3_colstr_to_nstr_fast(cs(a), &va);
    bdta3_colstr_to_nstr_fast(cs(b), &vb);
    if ((json ? reinterpret_cast<void *>(global_dta_hook.json_cmp)
              : reinterpret_cast<void *>(global_dta_hook.lob_cmp)) == nullptr) {
        // No slot: the batch sorts keep distinct LOBs apart by their bytes.
        push(ctx, kInternal, fn);
        return lob_bytes_cmp(a, b);
    }
    // A host call that succeeds without writing a result leaves 2, which reads as greater.
    int32_t result = 2;
    int32_t rc = host_lob_cmp(ctx, &va, &vb, json, is_text, &result);
    if (rc < 0) {
        push(ctx, rc, fn);
        // Marks this SORT2_CMP_FAILED as a real failure for rows_cmp to take.
        cmp_fail_set(rc);
        return SORT2_CMP_FAILED;
    }
    return sgn(result);
}

} // namespace

/* ---- Ordering comparators ---- */

int32_t sort2_cmp_simple_int(sess_ctx *, const void *a, const void *b, uint16_t)
{
    // The ordering comparators return -1, 0 or 1 by sign and ignore the session and the flags,
    // apart from the string and LOB comparators. sort_cmp_int_simple is the same body under a
    // second name.
    return cmp3(load<int32_t>(a), load<int32_t>(b));
}
int32_t sort_cmp_int_simple(sess_ctx *, const void *a, const void *b, uint16_t)
{
    return cmp3(load<int32_t>(a), load<int32_t>(b));
}
// Reads the cell as unsigned, so 0xFFFFFFFF sorts above 1; sort2_cmp_simple_int would read it as
// -1 and put it below.
int32_t sort2_cmp_simple_ulint(sess_ctx *, const void *a, const void *b, uint16_t)
{
    return cmp3(load<uint32_t>(a), load<uint32_t>(b));
}
int32_t sort2_cmp_simple_int64(sess_ctx *, const void *a, const void *b, uint16_t)
{
    return cmp3(load<int64_t>(a), load<int64_t>(b));
}
int32_t sort2_cmp_simple_float(sess_ctx *, const void *a, const void *b, uint16_t)
{
    // Float and double share cmp_float, so both widths follow one rule for special values.
    return cmp_float(load<float>(a), load<float>(b));
}
int32_t sort2_cmp_simple_double(sess_ctx *, const void *a, const void *b, uint16_t)
{
    return cmp_float(load<double>(a), load<double>(b));
}
int32_t sort_cmp_double_simple(sess_ctx *, const void *a, const void *b, uint16_t)
{
    return cmp_float(load<double>(a), load<double>(b));
}
int32_t sort2_cmp_simple_dec(sess_ctx *, const void *a, const void *b, uint16_t)
{
    // Cells are copied into locals before the pointer-taking compare. Times, intervals and rowids
    // follow the same pattern.
    xdec x = load<xdec>(a), y = load<xdec>(b);
    return sgn(xdec_cmp(&x, &y));
}
int32_t sort2_cmp_simple_str(sess_ctx *, const void *a, const void *b, uint16_t f)
{
    // The flags go straight to the string compare and choose its case rule.
    return sgn(bdta3_colstr_cmp(cs(a), cs(b), f, 0, 0));
}
int32_t sort2_cmp_simple_str_with_blank(sess_ctx *, const void *a, const void *b, uint16_t f)
{
    return sgn(bdta3_colstr_cmp_with_blank(cs(a), cs(b), f, 0, 0));
}
int32_t sort2_cmp_binary(sess_ctx *, const void *a, const void *b, uint16_t)
{
    return sgn(bdta3_col_bin_cmp(cs(a), cs(b)));
}

// Each expansion defines a comparator that copies both 13-byte wvtime cells and returns the sign
// of the given call.
#define WV_TIME_CMP(name, call)                                                                    \
    int32_t name(sess_ctx *, const void *a, const void *b, uint16_t)                               \
    {                                                                                              \
        wvtime x = load<wvtime>(a), y = load<wvtime>(b);                                           \
        return sgn(call);                                                                          \
    }
WV_TIME_CMP(sort2_cmp_simple_date, wvtime_date_cmp(&x, &y))
WV_TIME_CMP(sort2_cmp_simple_time, wvtime_time_cmp(&x, &y))
WV_TIME_CMP(sort2_cmp_simple_datetime, wvtime_cmp(&x, &y))
WV_TIME_CMP(sort2_cmp_simple_time_tz, wvtime_time_tz_cmp(&x, &y, 480))
WV_TIME_CMP(sort2_cmp_simple_datetime_tz, wvtime_datetime_tz_cmp(&x, &y))
#undef WV_TIME_CMP

int32_t sort2_cmp_simple_ivym(sess_ctx *, const void *a, const void *b, uint16_t)
{
    interval_ym x = load<interval_ym>(a), y = load<interval_ym>(b);
    return sgn(interval_ym_cmp(&x, &y));
}
int32_t sort2_cmp_simple_ivdt(sess_ctx *, const void *a, const void *b, uint16_t)
{
    interval_dt x = load<interval_dt>(a), y = load<interval_dt>(b);
    return sgn(interval_dt_cmp(&x, &y));
}
int32_t sort2_cmp_simple_rowid(sess_ctx *, const void *a, const void *b, uint16_t)
{
    wvrd x = load<wvrd>(a), y = load<wvrd>(b);
    return sgn(wvrd_cmp(&x, &y));
}
int32_t sort2_cmp_blob(sess_ctx *ctx, const void *a, const void *b, uint16_t f)
{
    // The JSON flag chooses the JSON hook; BLOBs are passed to the host as non-text (0).
    return lob_cmp(ctx, a, b, (f & SORT2_FLAG_JSON) != 0, 0, "sort2_cmp_blob");
}
int32_t sort2_cmp_clob(sess_ctx *ctx, const void *a, const void *b, uint16_t)
{
    // CLOB ignores the flags, never uses the JSON hook and passes text (1).
    return lob_cmp(ctx, a, b, false, 1, "sort2_cmp_clob");
}

/* ---- Equality tests ---- */

int32_t sort2_equ_str_cmp(sess_ctx *, const void *a, const void *b, uint16_t)
{
    // The equality tests return 1 or 0, not three-way. String equality always compares with flags
    // 0, whatever the caller passes.
    return bdta3_colstr_cmp(cs(a), cs(b), 0, 0, 0) == 0;
}
int32_t sort2_equ_str_cmp_with_blank(sess_ctx *, const void *a, const void *b, uint16_t)
{
    return bdta3_colstr_cmp_with_blank(cs(a), cs(b), 0, 0, 0) == 0;
}
int32_t sort2_equ_binary_cmp(sess_ctx *, const void *a, const void *b, uint16_t)
{
    return bdta3_col_bin_cmp(cs(a), cs(b)) == 0;
}
int32_t sort2_equ_xdec_cmp(sess_ctx *, const void *a, const void *b, uint16_t)
{
    xdec x = load<xdec>(a), y = load<xdec>(b);
    return xdec_cmp(&x, &y) == 0;
}
int32_t sort2_equ_rowid_cmp(sess_ctx *, const void *a, const void *b, uint16_t)
{
    wvrd x = load<wvrd>(a), y = load<wvrd>(b);
    return wvrd_cmp(&x, &y) == 0;
}
// The last parameter is the byte count here, so the caller must pass the cell width, not flags.
int32_t sort2_equ_normal_cmp(sess_ctx *, const void *a, const void *b, uint16_t len)
{
    return memcmp(a, b, len) == 0;
}

namespace
{
// Compares the half-open byte range [from, to) of both cells.
bool bytes_equ(const void *a, const void *b, size_t from, size_t to)
{
    return memcmp(static_cast<const uint8_t *>(a) + from, static_cast<const uint8_t *>(b) + from,
                  to - from) == 0;
}
} // namespace

// Equality compares raw bytes of the wvtime layout: date uses bytes 0-3; time uses 4-9 and 12;
// datetime uses 0-9 and 12; datetime_tz uses all 13; time_tz uses 4-11.
int32_t sort2_equ_date_cmp(sess_ctx *, const void *a, const void *b, uint16_t)
{
    return bytes_equ(a, b, 0, 4);
}
int32_t sort2_equ_time_cmp(sess_ctx *, const void *a, const void *b, uint16_t)
{
    return bytes_equ(a, b, 4, 10) && bytes_equ(a, b, 12, 13);
}
int32_t sort2_equ_datetime_cmp(sess_ctx *, const void *a, const void *b, uint16_t)
{
    return bytes_equ(a, b, 0, 10) && bytes_equ(a, b, 12, 13);
}
int32_t sort2_equ_datetime_tz_cmp(sess_ctx *, const void *a, const void *b, uint16_t)
{
    return bytes_equ(a, b, 0, 13);
}
int32_t sort2_equ_time_tz_cmp(sess_ctx *, const void *a, const void *b, uint16_t)
{
    return bytes_equ(a, b, 4, 12);
}
int32_t sort2_equ_blob_cmp(sess_ctx *ctx, const void *a, const void *b, uint16_t)
{
    // A failure leaves its code for the grouping that called.
    return sort2_cmp_blob(ctx, a, b, 0) == 0;
}
int32_t sort2_equ_clob_cmp(sess_ctx *ctx, const void *a, const void *b, uint16_t)
{
    return sort2_cmp_clob(ctx, a, b, 0) == 0;
}

/* ---- Tables and lookups ---- */

const sort2_cmp_fn sort2_cmp_fun_cluster[SORT2_CMP_TABLE_LEN] = {
    sort2_cmp_simple_str,
    sort2_cmp_simple_str,
    sort2_cmp_simple_str,
    sort2_cmp_simple_int,
    nullptr,
    sort2_cmp_simple_int,
    sort2_cmp_simple_int,
    sort2_cmp_simple_int,
    sort2_cmp_simple_int64,
    sort2_cmp_simple_dec,
    sort2_cmp_simple_float,
    sort2_cmp_simple_double,
    sort2_cmp_blob,
    sort2_cmp_simple_int,
    sort2_cmp_simple_date,
    sort2_cmp_simple_time,
    sort2_cmp_simple_datetime,
    sort2_cmp_binary,
    sort2_cmp_binary,
    sort2_cmp_clob,
    sort2_cmp_simple_ivym,
    sort2_cmp_simple_ivdt,
    sort2_cmp_simple_time_tz,
    sort2_cmp_simple_datetime_tz,
    sort2_cmp_simple_dec,
    sort2_cmp_simple_dec,
    sort2_cmp_simple_datetime,
    sort2_cmp_simple_datetime_tz,
    sort2_cmp_simple_rowid,
    nullptr,
};

// Builds an equality table in the same type-code positions as sort2_cmp_fun_cluster. The first
// three positions take the string test given as str_fn, and the nullptr entries mark codes without
// a test.
#define WV_EQU_TABLE(str_fn)                                                                       \
    {                                                                                              \
        str_fn, str_fn, str_fn, sort2_equ_normal_cmp, nullptr, sort2_equ_normal_cmp,               \
            sort2_equ_normal_cmp, sort2_equ_normal_cmp, sort2_equ_normal_cmp, sort2_equ_xdec_cmp,  \
            sort2_equ_normal_cmp, sort2_equ_normal_cmp, sort2_equ_blob_cmp, nullptr,               \
            sort2_equ_date_cmp, sort2_equ_time_cmp, sort2_equ_datetime_cmp, sort2_equ_binary_cmp,  \
            sort2_equ_binary_cmp, sort2_equ_clob_cmp, sort2_equ_normal_cmp, sort2_equ_normal_cmp,  \
            sort2_equ_time_tz_cmp, sort2_equ_datetime_tz_cmp, sort2_equ_xdec_cmp,                  \
            sort2_equ_xdec_cmp, sort2_equ_datetime_cmp, sort2_equ_datetime_tz_cmp,                 \
            sort2_equ_rowid_cmp, nullptr,                                                          \
    }
// The plain table uses plain string equality; the _2 table uses blank-padded equality in the same
// positions.
const sort2_equ_fn sort2_equ_cmp_fun_cluster[SORT2_CMP_TABLE_LEN] = WV_EQU_TABLE(sort2_equ_str_cmp);
const sort2_equ_fn sort2_equ_cmp_fun_cluster_2[SORT2_CMP_TABLE_LEN] =
    WV_EQU_TABLE(sort2_equ_str_cmp_with_blank);
#undef WV_EQU_TABLE

namespace
{
bool either_pad_mode()
{
    return global_dta_var.blank_pad_mode == 1 || global_dta_var.blank_pad_mode2 == 1;
}
// Uses only the low 16 bits of the code, so 0x10003 reads entry 3; a code at or past the table
// length gives nullptr.
template <typename F> F row_of(const F *table, uint32_t code)
{
    uint16_t c = static_cast<uint16_t>(code);
    return c < SORT2_CMP_TABLE_LEN ? table[c] : nullptr;
}
} // namespace

// VARCHAR switches to the blank-padded comparator when either pad mode is 1; the _ex variant below
// looks at blank_pad_mode alone.
sort2_cmp_fn sort2_simple_fun_search(uint32_t code)
{
    if (static_cast<uint16_t>(code) == NTYPE_VARCHAR && either_pad_mode())
        return sort2_cmp_simple_str_with_blank;
    return row_of(sort2_cmp_fun_cluster, code);
}
sort2_cmp_fn sort2_simple_fun_search_ex(uint32_t code)
{
    if (static_cast<uint16_t>(code) == NTYPE_VARCHAR && global_dta_var.blank_pad_mode == 1)
        return sort2_cmp_simple_str_with_blank;
    return row_of(sort2_cmp_fun_cluster, code);
}
sort2_cmp_fn sort2_simple_fun_search_2(uint32_t code)
{
    uint16_t c = static_cast<uint16_t>(code);
    // Every code up to NTYPE_VARCHAR gets the blank-padded comparator, whatever the pad modes are.
    if (c <= NTYPE_VARCHAR)
        return sort2_cmp_simple_str_with_blank;
    return sort2_simple_fun_search(code);
}
sort2_equ_fn sort2_equ_fun_search(uint32_t code)
{
    if (static_cast<uint16_t>(code) == NTYPE_VARCHAR && either_pad_mode())
        return sort2_equ_str_cmp_with_blank;
    return row_of(sort2_equ_cmp_fun_cluster, code);
}
sort2_equ_fn sort2_equ_fun_search_ex(uint32_t code)
{
    if (static_cast<uint16_t>(code) == NTYPE_VARCHAR && global_dta_var.blank_pad_mode == 1)
        return sort2_equ_str_cmp_with_blank;
    return row_of(sort2_equ_cmp_fun_cluster, code);
}
sort2_equ_fn sort2_equ_fun_search_2(uint32_t code)
{
    // Always uses the blank-padded table; the pad modes are not consulted.
    return row_of(sort2_equ_cmp_fun_cluster_2, code);
}

/* ---- Row and column comparators ---- */

namespace
{

// Compares two rows key by key, and the first key that differs decides. With empty_rule, a cell
// flagged 2 sorts after a non-empty one in both directions, because that result returns before the
// 'D' flip. Cells that cell_at gives as null sort first ascending and last descending. A real
// failure returns SORT2_CMP_FAILED without flipping.
int32_t rows_cmp(sess_ctx *ctx, const bdta3 *a, uint32_t ra, const bdta3 *b, uint32_t rb,
                 const uint16_t *cols, const sort2_cmp_fn *cmps, const int16_t *orders,
                 uint16_t n_keys, bool empty_rule)
{
    for (uint16_t i = 0; i < n_keys; i++) {
        const bdta3_col *sa = &a->cols[cols[i]];
        const bdta3_col *sb = &b->cols[cols[i]];
        if (empty_rule) {
            // The flag of the row whose cell is compared.
            bool ea = sa->data->null_flags[map_row(sa, ra)] == 2;
            bool eb = sb->data->null_flags[map_row(sb, rb)] == 2;
            if (ea != eb)
                return ea ? 1 : -1;
            if (ea)
                continue; // both empty: the next key decides
        }
        const void *ca = cell_at(sa, ra);
        const void *cb = cell_at(sb, rb);
        int32_t r;
        if (ca != nullptr && cb != nullptr) {
            r = cmps[i](ctx, ca, cb, 0);
            // A SORT2_CMP_FAILED value with no pending code counts as an ordinary result and is
            // reduced to its sign.
            if (r == SORT2_CMP_FAILED && cmp_fail_take() != 0)
                return SORT2_CMP_FAILED; // never equal; the code is on the stack
            r = sgn(r);
        } else if (ca == nullptr && cb == nullptr) {
            continue;
        } else {
            r = ca == nullptr ? -1 : 1;
        }
        if (r != 0)
            return orders[i] == 'D' ? -r : r;
    }
    return 0;
}

} // namespace

// The row form applies the empty-cell rule; the column form below skips it and compares only the
// cells.
int32_t sort2_row_cmp(sess_ctx *ctx, const bdta3 *a, uint32_t row_a, const bdta3 *b, uint32_t row_b,
                      const uint16_t *cols, const sort2_cmp_fn *cmps, const int16_t *orders,
                      uint16_t n_keys)
{
    return rows_cmp(ctx, a, row_a, b, row_b, cols, cmps, orders, n_keys, true);
}

int32_t sort2_col_cmp(sess_ctx *ctx, const bdta3 *a, uint32_t row_a, const bdta3 *b, uint32_t row_b,
                      const uint16_t *cols, const sort2_cmp_fn *cmps, const int16_t *orders,
                      uint16_t n_keys)
{
    return rows_cmp(ctx, a, row_a, b, row_b, cols, cmps, orders, n_keys, false);
}

/* ---- Binary searches ---- */

namespace
{
// Returns the index of a match with found=1, or else the number of items that compare below the
// key. item(i) is positive when the item is greater than the key. For example, in [10,20,30], key
// 25 gives 2, key 35 gives 3 and key 5 gives 0, each with found=0.
template <typename Item> int64_t bsearch_low(int64_t n, int32_t *found, Item item)
{
    *found = 0;
    if (n <= 0)
        return 0;
    int64_t lo = 0, hi = n - 1;
    for (;;) {
        int64_t mid = (lo + hi) / 2;
        int32_t r = item(mid);
        if (r == 0) {
            *found = 1;
            return mid;
        }
        // Read by sign: any result moves a bound, so no probe repeats.
        if (r > 0) {
            hi = mid - 1;
            if (lo > hi)
                return mid;
        } else {
            lo = mid + 1;
            if (lo > hi)
                return lo;
        }
    }
}
} // namespace

int64_t search_binary_generic_pnt_arr(sess_ctx *ctx, void *const *items, const void *key, int64_t n,
                                      int32_t *found, search_cmp_fn cmp)
{
    // Items are pointers; each is passed as the first argument, with the key second.
    return bsearch_low(n, found, [&](int64_t i) { return cmp(ctx, items[i], key, 0); });
}

int64_t search_binary_generic(sess_ctx *ctx, const void *base, const void *key, int64_t n,
                              int32_t *found, const search_desc *desc)
{
    const uint8_t *p = static_cast<const uint8_t *>(base);
    // Element i is at base + i*width + offset, so width 16 and offset 4 put element 3 at byte 52.
    return bsearch_low(n, found, [&](int64_t i) {
        return desc->cmp(ctx, p + i * desc->width + desc->offset, key, 0);
    });
}

/* ---- Heap sorts over plain arrays ---- */

namespace
{

// Sift-down of a max-heap over parallel arrays; key(i) reads, swap moves.
template <typename Less, typename Get, typename Put>
void sift_down(uint32_t start, uint32_t last, Less less, Get get, Put put)
{
    // A start at or past last has no child to move.
    if (start >= last)
        return;
    // The start element is held aside while larger children move up into the hole, and it is
    // written once where it stops.
    auto held = get(start);
    uint32_t hole = start;
    for (;;) {
        // The child index is computed in 64 bits, so 2*hole+1 cannot wrap for large holes.
        uint64_t child = 2ull * hole + 1;
        if (child > last)
            break;
        // Of two children, the larger under less moves up.
        if (child + 1 <= last && less(get(uint32_t(child)), get(uint32_t(child + 1))))
            child++;
        if (!less(held, get(uint32_t(child))))
            break;
        put(hole, get(uint32_t(child)));
        hole = uint32_t(child);
    }
    put(hole, held);
}

// Heapifies from n/2-1 down to 0, then swaps the top to the end of a shrinking range and sifts
// again. With a max-heap the result is ascending; fewer than two elements are left as they are.
template <typename Adjust, typename Swap> void heap_sort(uint32_t n, Adjust adjust, Swap swap)
{
    if (n < 2)
        return;
    for (uint32_t i = n / 2; i-- > 0;)
        adjust(i, n - 1);
    for (uint32_t end = n - 1; end >= 1; end--) {
        swap(0, end);
        adjust(0, end - 1);
    }
}

// A key with up to two payloads carried beside it; the _ex2 forms leave p2 at 0 and never write
// it.
struct Ex3 {
    uint32_t key;
    int32_t p1;
    int32_t p2;
};

} // namespace

// Orders by key alone, so the payload order among equal keys is not kept.
void sort2_heap_adjust(sort2_pair *pairs, uint32_t start, uint32_t last)
{
    sift_down(
        start, last, [](const sort2_pair &x, const sort2_pair &y) { return x.key < y.key; },
        [&](uint32_t i) { return pairs[i]; }, [&](uint32_t i, sort2_pair v) { pairs[i] = v; });
}

void sort2_heap_ulint(uint32_t n, sort2_pair *pairs)
{
    heap_sort(
        n, [&](uint32_t s, uint32_t l) { sort2_heap_adjust(pairs, s, l); },
        [&](uint32_t i, uint32_t j) { std::swap(pairs[i], pairs[j]); });
}

// The payload moves with its key at every step, so the parallel arrays stay aligned.
void sort2_heap_adjust_ex2(uint32_t *keys, int32_t *payload, uint32_t start, uint32_t last)
{
    sift_down(
        start, last, [](const Ex3 &x, const Ex3 &y) { return x.key < y.key; },
        [&](uint32_t i) {
            return Ex3{keys[i], payload[i], 0};
        },
        [&](uint32_t i, Ex3 v) {
            keys[i] = v.key;
            payload[i] = v.p1;
        });
}

void sort2_heap_ulint_ex2(uint32_t n, uint32_t *keys, int32_t *payload)
{
    heap_sort(
        n, [&](uint32_t s, uint32_t l) { sort2_heap_adjust_ex2(keys, payload, s, l); },
        [&](uint32_t i, uint32_t j) {
            std::swap(keys[i], keys[j]);
            std::swap(payload[i], payload[j]);
        });
}

void sort2_heap_adjust_ex3(uint32_t *keys, int32_t *payload1, int32_t *payload2, uint32_t start,
                           uint32_t last)
{
    sift_down(
        start, last, [](const Ex3 &x, const Ex3 &y) { return x.key < y.key; },
        [&](uint32_t i) {
            return Ex3{keys[i], payload1[i], payload2[i]};
        },
        [&](uint32_t i, Ex3 v) {
            keys[i] = v.key;
            payload1[i] = v.p1;
            payload2[i] = v.p2;
        });
}

void sort2_heap_ulint_ex3(uint32_t n, uint32_t *keys, int32_t *payload1, int32_t *payload2)
{
    heap_sort(
        n, [&](uint32_t s, uint32_t l) { sort2_heap_adjust_ex3(keys, payload1, payload2, s, l); },
        [&](uint32_t i, uint32_t j) {
            std::swap(keys[i], keys[j]);
            std::swap(payload1[i], payload1[j]);
            std::swap(payload2[i], payload2[j]);
        });
}

// Because less means greater, heap_sort over this sift moves the smallest value to the end each
// time, so sort2_heap_lint64 yields descending order.
void sort2_heap_down_lint64(int64_t *values, uint32_t start, uint32_t last)
{
    // A min-heap: "less" is "greater".
    sift_down(
        start, last, [](int64_t x, int64_t y) { return x > y; },
        [&](uint32_t i) { return values[i]; }, [&](uint32_t i, int64_t v) { values[i] = v; });
}

// Only builds the min-heap, with the smallest value at index 0; nothing is sorted.
void sort2_build_heap(uint32_t n, int64_t *values)
{
    if (n < 2)
        return;
    for (uint32_t i = n / 2; i-- > 0;)
        sort2_heap_down_lint64(values, i, n - 1);
}

void sort2_heap_lint64(uint32_t n, int64_t *values)
{
    heap_sort(
        n, [&](uint32_t s, uint32_t l) { sort2_heap_down_lint64(values, s, l); },
        [&](uint32_t i, uint32_t j) { std::swap(values[i], values[j]); });
}

/* ---- Sort budget ---- */

sort_global_info global_sort_info;

namespace
{
// The two numbers change under the mutex; the unlocked read of the limit
// and every locked access go through atomic views, so that no read races a
// write.
double get(double &v)
{
    return std::atomic_ref<double>(v).load(std::memory_order_relaxed);
}
void set(double &v, double x)
{
    std::atomic_ref<double>(v).store(x, std::memory_order_relaxed);
}

// Holds the budget mutex for the scope, so each locked function releases it on every return.
struct Locked {
    Locked() { os_mutex2_enter(&global_sort_info.mutex); }
    ~Locked() { os_mutex2_exit(&global_sort_info.mutex); }
    Locked(const Locked &) = delete;
    Locked &operator=(const Locked &) = delete;
};
} // namespace

// Writes the numbers before the mutex exists, without locking, so it must run before any other
// budget call.
int32_t sort_init_global_sort_buf(uint32_t limit)
{
    set(global_sort_info.used, 0);
    set(global_sort_info.limit, static_cast<double>(limit));
    os_mutex2_create(&global_sort_info.mutex);
    return 0;
}

// Changes only the limit; used may end up above it.
int32_t sort_update_global_sort_buf(uint32_t limit)
{
    Locked l;
    set(global_sort_info.limit, static_cast<double>(limit));
    return 0;
}

int32_t sort_deinit_global_sort_buf(void)
{
    set(global_sort_info.limit, 0);
    set(global_sort_info.used, 0);
    os_mutex2_free(&global_sort_info.mutex);
    // Back to the state of static storage: a request after the teardown is
    // refused (limit 0) instead of locking a destroyed mutex.
    pthread_mutex_t fresh = PTHREAD_MUTEX_INITIALIZER;
    global_sort_info.mutex.mutex = fresh;
    return 0;
}

// Grants only if the limit is strictly greater than used plus amount. With limit 100 and used 60,
// 39 is granted but 40 is refused. A refusal changes nothing and returns 0.
int32_t sort_alloc_global_sort_buf(double amount)
{
    Locked l;
    double used = get(global_sort_info.used);
    if (get(global_sort_info.limit) > used + amount) {
        set(global_sort_info.used, used + amount);
        return 1;
    }
    return 0;
}

void sort_free_global_sort_buf(double amount)
{
    // A zero amount skips the lock entirely.
    if (amount == 0)
        return;
    Locked l;
    double used = get(global_sort_info.used);
    set(global_sort_info.used, amount > used ? 0 : used - amount);
}

double sort_get_global_sort_buf_free_size(void)
{
    Locked l;
    // Can be negative after sort_update_global_sort_buf lowers the limit below used.
    return get(global_sort_info.limit) - get(global_sort_info.used);
}

void sort_get_global_sort_buf_used_info(int32_t *limit, int32_t *used)
{
    // The limit is read without the lock and the free size under it. Used is recovered as limit
    // minus free, which matches the stored value only while the limit is unchanged; both casts
    // truncate toward zero.
    double lim = get(global_sort_info.limit);
    *limit = static_cast<int32_t>(lim);
    *used = static_cast<int32_t>(lim - sort_get_global_sort_buf_free_size());
}
