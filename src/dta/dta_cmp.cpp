// Typed comparators of values, their tables by type code and lookups, and
// the interpolation family. The payload compares are the batch sorts' own
// (dta/dta_cmp_internal.h, the string and binary cell compares), so that a
// value and a batch cell of it order alike.
#include <math.h>
#include <string.h>

#include <algorithm>

#include "dta/bdta3_internal.h"
#include "dta/dta_cmp_internal.h"
#include "op/dop/nstr_cmp_fast.h"
#include "wv/bdta3.h"
#include "wv/dta_cmp.h"
#include "wv/dta_var.h"
#include "wv/host_sess.h"
#include "wv/ntype_code.h"
#include "wv/sess_ctx.h"
#include "wv/wvrd.h"
#include "wv/wvtime.h"
#include "wv/wvtime_cmp.h"
#include "wv/wvtime_diff.h"
#include "wv/wvtime_ivl.h"
#include "wv/xdec.h"

using namespace wv::dta;

namespace wv::dta
{

// Returns 0 on success and folds any positive hook code to 0. It returns a negative hook code as
// is, and kInternal when a hook or the session's host is missing. A null ctx therefore fails on
// the LOB route. *result is preset to 2 and is meaningful only when 0 is returned.
int32_t host_lob_cmp(sess_ctx *ctx, const nstr *a, const nstr *b, bool json, int32_t is_text,
                     int32_t *result)
{
    *result = 2;
    if (json) {
        dta_json_cmp_fn f = global_dta_hook.json_cmp;
        if (f == nullptr)
            return kInternal;
        int32_t rc = f(ctx, a, b, result);
        return rc < 0 ? rc : 0;
    }
    ini_host_sess *host = ctx != nullptr ? ctx->ini_sess : nullptr;
    dta_lob_cmp_fn f = global_dta_hook.lob_cmp;
    if (host == nullptr || f == nullptr)
        return kInternal;
    // The host's data start after the record's first word; the mode word
    // is -1 in its low half and 24 in its high half.
    int32_t rc = f(ctx, host->lob_ctx, reinterpret_cast<uint8_t *>(host) + sizeof(void *), a, b,
                   0x18FFFFFFFFull, 0, 0, is_text, result);
    return rc < 0 ? rc : 0;
}

} // namespace wv::dta

namespace
{

inline int32_t sign_of(int32_t r)
{
    // Maps any int to -1, 0 or 1. For example, 7 gives 1, -3 gives -1 and 0 gives 0.
    return (r > 0) - (r < 0);
}

// The place of a flag: NULL, NULL2, SQL_MIN, a value, SQL_MAX.
inline int32_t rank(uint32_t flag)
{
    // NULL and MARK share rank 0. Any flag not listed, DOP_FLAG_VALUE included, ranks 3. In the
    // ascending order, nulls therefore come first and SQL_MAX last.
    switch (flag) {
    case DOP_FLAG_NULL:
    case DOP_FLAG_MARK:
        return 0;
    case DOP_FLAG_NULL2:
        return 1;
    case DOP_FLAG_SQL_MIN:
        return 2;
    case DOP_FLAG_SQL_MAX:
        return 4;
    default:
        return 3;
    }
}
constexpr int32_t kValueRank = 3;

// The whole order: flags first, then the payloads (reversed when desc).
template <bool Desc, typename P> inline int32_t ordered(const dop_data *a, const dop_data *b, P p)
{
    // The common case of two real values skips ranking. Otherwise different ranks decide, and two
    // equal non-value ranks (two NULLs, say) compare 0. Only rank-3 pairs reach the payload. Desc
    // reverses the payload result only, not the ranks. For example, NULL against 5 gives -1 in
    // both directions.
    uint32_t fa = a->flag, fb = b->flag;
    if (fa == DOP_FLAG_VALUE && fb == DOP_FLAG_VALUE) [[likely]] {
        int32_t r = p();
        return Desc ? -r : r;
    }
    int32_t ra = rank(fa), rb = rank(fb);
    if (ra != rb)
        return ra < rb ? -1 : 1;
    if (ra != kValueRank)
        return 0;
    int32_t r = p();
    return Desc ? -r : r;
}

// Values known not to be NULL: only SQL_MIN and SQL_MAX (the flags with bit
// 2) keep their places before the payloads decide.
template <bool Desc, typename P>
inline int32_t ordered_nn(const dop_data *a, const dop_data *b, P p)
{
    // Bit 2 is a cheap filter. Flags without it, including NULL, go straight to the payload, so
    // callers must only pass values that are not null.
    if (((a->flag | b->flag) & 4u) != 0) [[unlikely]] {
        int32_t ra = rank(a->flag), rb = rank(b->flag);
        if (ra != rb)
            return ra < rb ? -1 : 1;
        if (ra != kValueRank)
            return 0;
    }
    int32_t r = p();
    return Desc ? -r : r;
}

// A value against a raw key: SQL_MIN below, SQL_MAX above any key.
template <typename P> inline int32_t ordered_ex(const dop_data *a, P p)
{
    // The raw key carries no flag. Only SQL_MIN and SQL_MAX are settled here, and any other flag,
    // NULL included, falls through to the payload compare.
    if ((a->flag & 4u) != 0) [[unlikely]] {
        if (a->flag == DOP_FLAG_SQL_MIN)
            return -1;
        if (a->flag == DOP_FLAG_SQL_MAX)
            return 1;
    }
    return p();
}

colstr cell_of(const nstr *s)
{
    // Copies the length, the blank count and the data pointer only. The colstr borrows the nstr's
    // bytes and must not outlive it.
    colstr c;
    c.len = s->len;
    c.n_blank = s->n_blank;
    c.data = s->data;
    return c;
}

const colstr *key_str(const void *k)
{
    // The key of the string, binary and LOB _ex members is a colstr.
    return static_cast<const colstr *>(k);
}

wvtime key_time(const void *k)
{
    return load_as<wvtime>(k);
}

int32_t time_cmp(const wvtime *a, const wvtime *b)
{
    return sign_of(wvtime_time_cmp(a, b));
}
int32_t date_cmp(const wvtime *a, const wvtime *b)
{
    return sign_of(wvtime_date_cmp(a, b));
}
int32_t ts_cmp(const wvtime *a, const wvtime *b)
{
    return sign_of(wvtime_cmp(a, b));
}
int32_t time_tz_cmp(const wvtime *a, const wvtime *b)
{
    // A value without zone counts as UTC+08:00.
    return sign_of(wvtime_time_tz_cmp(a, b, 480));
}
int32_t dt_tz_cmp(const wvtime *a, const wvtime *b)
{
    return sign_of(wvtime_datetime_tz_cmp(a, b));
}

int32_t rowid_cmp(const dop_rowid &a, const dop_rowid &b)
{
    // Builds the wvrd from p1, p2 and rowno only, so the dop_rowid's own flag never takes part in
    // the order.
    wvrd x{a.p1, a.p2, a.rowno}, y{b.p1, b.p2, b.rowno};
    return sign_of(wvrd_cmp(&x, &y));
}

int32_t lob_payload(sess_ctx *ctx, const nstr *a, const nstr *b, bool json, int32_t is_text,
                    const char *fn)
{
    // On failure the error is pushed under the caller's name fn. On success the hook's result is
    // reduced to -1, 0 or 1.
    int32_t result = 2;
    int32_t rc = host_lob_cmp(ctx, a, b, json, is_text, &result);
    if (rc < 0) {
        // Never "equal": that would fold distinct rows together.
        push(ctx, rc, fn);
        return DTA_CMP_FAILED;
    }
    return sign_of(result);
}

} // namespace

/* ---- The members, class by class ---- */

// Plain, _ex, _without_nullflag; PAY(a, b) compares two values' payloads,
// PAYK(a, key) a value's payload with a raw key.
#define WV_CMP_BASE(cls, PAY, PAYK)                                                                \
    int32_t dta_cmp_##cls(sess_ctx *ctx, const dop_data *a, const dop_data *b, uint16_t flags)     \
    {                                                                                              \
        (void)ctx;                                                                                 \
        (void)flags;                                                                               \
        return ordered<false>(a, b, [&] { return PAY(a, b); });                                    \
    }                                                                                              \
    int32_t dta_cmp_##cls##_ex(sess_ctx *ctx, const dop_data *a, const void *key, uint16_t flags)  \
    {                                                                                              \
        (void)ctx;                                                                                 \
        (void)flags;                                                                               \
        return ordered_ex(a, [&] { return PAYK(a, key); });                                        \
    }                                                                                              \
    int32_t dta_cmp_##cls##_without_nullflag(sess_ctx *ctx, const dop_data *a, const dop_data *b,  \
                                             uint16_t flags)                                       \
    {                                                                                              \
        (void)ctx;                                                                                 \
        (void)flags;                                                                               \
        return ordered_nn<false>(a, b, [&] { return PAY(a, b); });                                 \
    }
// The descending member reverses only the payload result, so null ranks keep their ascending
// places.
#define WV_CMP_DESC(cls, PAY)                                                                      \
    int32_t dta_cmp_##cls##_desc(sess_ctx *ctx, const dop_data *a, const dop_data *b,              \
                                 uint16_t flags)                                                   \
    {                                                                                              \
        (void)ctx;                                                                                 \
        (void)flags;                                                                               \
        return ordered<true>(a, b, [&] { return PAY(a, b); });                                     \
    }
// Descending without null flags: the payload order is reversed, and only SQL_MIN and SQL_MAX are
// ranked.
#define WV_CMP_DESC_WN(cls, PAY)                                                                   \
    int32_t dta_cmp_##cls##_desc_without_nullflag(sess_ctx *ctx, const dop_data *a,                \
                                                  const dop_data *b, uint16_t flags)               \
    {                                                                                              \
        (void)ctx;                                                                                 \
        (void)flags;                                                                               \
        return ordered_nn<true>(a, b, [&] { return PAY(a, b); });                                  \
    }
// Five members per class: plain, _ex, _without_nullflag, _desc and _desc_without_nullflag. The ctx
// and flags arguments go unused in all of them.
#define WV_CMP_ALL(cls, PAY, PAYK)                                                                 \
    WV_CMP_BASE(cls, PAY, PAYK)                                                                    \
    WV_CMP_DESC(cls, PAY)                                                                          \
    WV_CMP_DESC_WN(cls, PAY)

// P_ macros compare two values' payloads. K_ macros compare one payload with a key read from raw
// memory by load_as.
#define P_INT(a, b) cmp3((a)->i4.v, (b)->i4.v)
#define K_INT(a, k) cmp3((a)->i4.v, load_as<int32_t>(k))
#define P_INT64(a, b) cmp3((a)->i8.v, (b)->i8.v)
#define K_INT64(a, k) cmp3((a)->i8.v, load_as<int64_t>(k))
#define P_FLOAT(a, b) cmp_float((a)->f4.v, (b)->f4.v)
#define K_FLOAT(a, k) cmp_float((a)->f4.v, load_as<float>(k))
#define P_DOUBLE(a, b) cmp_float((a)->f8.v, (b)->f8.v)
#define K_DOUBLE(a, k) cmp_float((a)->f8.v, load_as<double>(k))
#define P_DEC(a, b) sign_of(xdec_cmp(&(a)->dec.v, &(b)->dec.v))
// An immediately invoked lambda lets the key decimal live in a local while the macro stays a
// single expression.
#define K_DEC(a, k)                                                                                \
    [&] {                                                                                          \
        xdec x = load_as<xdec>(k);                                                                 \
        return sign_of(xdec_cmp(&(a)->dec.v, &x));                                                 \
    }()
// The time classes get captureless lambdas, stored once as constants below, since their payload
// compares need the wvtime addresses.
#define WV_TIME_PAY(fn)                                                                            \
    [](const dop_data *x, const dop_data *y) { return fn(&x->time.v, &y->time.v); }
#define WV_TIME_KEY(fn)                                                                            \
    [](const dop_data *x, const void *k) {                                                         \
        wvtime t = key_time(k);                                                                    \
        return fn(&x->time.v, &t);                                                                 \
    }
#define P_YM(a, b) sign_of(interval_ym_cmp(&(a)->ym.v, &(b)->ym.v))
#define K_YM(a, k)                                                                                 \
    [&] {                                                                                          \
        interval_ym y = load_as<interval_ym>(k);                                                   \
        return sign_of(interval_ym_cmp(&(a)->ym.v, &y));                                           \
    }()
#define P_DT(a, b) sign_of(interval_dt_cmp(&(a)->dt.v, &(b)->dt.v))
#define K_DT(a, k)                                                                                 \
    [&] {                                                                                          \
        interval_dt y = load_as<interval_dt>(k);                                                   \
        return sign_of(interval_dt_cmp(&(a)->dt.v, &y));                                           \
    }()
#define P_ROWID(a, b) rowid_cmp((a)->rowid, (b)->rowid)
// The key holds a wvrd. It is wrapped into a dop_rowid with the value flag so that rowid_cmp can
// compare the same three fields on both sides.
#define K_ROWID(a, k)                                                                              \
    [&] {                                                                                          \
        wvrd r = load_as<wvrd>(k);                                                                 \
        dop_rowid y{DOP_FLAG_VALUE, r.first, r.second, r.row};                                     \
        return rowid_cmp((a)->rowid, y);                                                           \
    }()

WV_CMP_ALL(int, P_INT, K_INT)
WV_CMP_ALL(int64, P_INT64, K_INT64)
WV_CMP_ALL(float, P_FLOAT, K_FLOAT)
WV_CMP_ALL(double, P_DOUBLE, K_DOUBLE)
WV_CMP_ALL(dec, P_DEC, K_DEC)

namespace
{
const auto p_date = WV_TIME_PAY(date_cmp);
const auto k_date = WV_TIME_KEY(date_cmp);
const auto p_time = WV_TIME_PAY(time_cmp);
const auto k_time = WV_TIME_KEY(time_cmp);
const auto p_ts = WV_TIME_PAY(ts_cmp);
const auto k_ts = WV_TIME_KEY(ts_cmp);
const auto p_ttz = WV_TIME_PAY(time_tz_cmp);
const auto k_ttz = WV_TIME_KEY(time_tz_cmp);
const auto p_dtz = WV_TIME_PAY(dt_tz_cmp);
const auto k_dtz = WV_TIME_KEY(dt_tz_cmp);
} // namespace

WV_CMP_ALL(date, p_date, k_date)
WV_CMP_ALL(time, p_time, k_time)
WV_CMP_ALL(timestamp, p_ts, k_ts)
WV_CMP_ALL(time_tz, p_ttz, k_ttz)
WV_CMP_ALL(datetime_tz, p_dtz, k_dtz)
WV_CMP_ALL(ivym, P_YM, K_YM)
WV_CMP_ALL(ivdt, P_DT, K_DT)
WV_CMP_BASE(rowid, P_ROWID, K_ROWID)
WV_CMP_DESC(rowid, P_ROWID)

int32_t dta_cmp_int_not_null(sess_ctx *ctx, const dop_data *a, const dop_data *b, uint16_t flags)
{
    // Same order as the _without_nullflag member: only the SQL_MIN/SQL_MAX ranks are checked.
    return dta_cmp_int_without_nullflag(ctx, a, b, flags);
}

int32_t dta_cmp_int64_not_null(sess_ctx *ctx, const dop_data *a, const dop_data *b, uint16_t flags)
{
    return dta_cmp_int64_without_nullflag(ctx, a, b, flags);
}

int32_t dta_cmp_real_rowid(sess_ctx *, const dop_data *a, const dop_data *b, uint16_t)
{
    // Only rowno is compared, so two rowids that differ only in p1 or p2 compare equal here.
    return ordered<false>(a, b, [&] { return cmp3(a->rowid.rowno, b->rowid.rowno); });
}

int32_t dta_cmp_real_rowid_desc(sess_ctx *, const dop_data *a, const dop_data *b, uint16_t)
{
    return ordered<true>(a, b, [&] { return cmp3(a->rowid.rowno, b->rowid.rowno); });
}

/* ---- Strings ---- */

namespace
{
// The string payload: the bytewise compare of equal lengths decided here,
// the rest by the cell compare.
inline int32_t str_pay(sess_ctx *ctx, const dop_data *a, const dop_data *b, uint16_t flags)
{
    int32_t r;
    // When the fast compare cannot decide, the cell compare takes over. Only that slower path
    // needs ctx.
    if (wv::dop::nstr_cmp_fast(&a->str, &b->str, flags, &r))
        return r;
    return sign_of(nstr_cmp(ctx, &a->str, &b->str, flags));
}
} // namespace

int32_t dta_cmp_str(sess_ctx *ctx, const dop_data *a, const dop_data *b, uint16_t flags)
{
    return ordered<false>(a, b, [&] { return str_pay(ctx, a, b, flags); });
}
int32_t dta_cmp_str_desc(sess_ctx *ctx, const dop_data *a, const dop_data *b, uint16_t flags)
{
    return ordered<true>(a, b, [&] { return str_pay(ctx, a, b, flags); });
}
int32_t dta_cmp_str_without_nullflag(sess_ctx *, const dop_data *a, const dop_data *b,
                                     uint16_t flags)
{
    // The null-flag-free string forms use nstr_cmp_no_nullflag, which takes no session, so ctx is
    // ignored.
    return ordered_nn<false>(
        a, b, [&] { return sign_of(nstr_cmp_no_nullflag(&a->str, &b->str, flags)); });
}
int32_t dta_cmp_str_desc_without_nullflag(sess_ctx *, const dop_data *a, const dop_data *b,
                                          uint16_t flags)
{
    return ordered_nn<true>(a, b,
                            [&] { return sign_of(nstr_cmp_no_nullflag(&a->str, &b->str, flags)); });
}
int32_t dta_cmp_str_ex(sess_ctx *, const dop_data *a, const void *key, uint16_t flags)
{
    return ordered_ex(a, [&] {
        // The value's nstr is viewed as a colstr so that both sides go through the batch cell
        // compare, with the same flags.
        colstr c = cell_of(&a->str);
        return sign_of(bdta3_colstr_cmp(&c, key_str(key), flags, 0, 0));
    });
}
int32_t dta_cmp_str_with_blank(sess_ctx *ctx, const dop_data *a, const dop_data *b, uint16_t flags)
{
    // The with_blank forms are what the lookups below hand out for VARCHAR when a pad mode is set.
    return ordered<false>(
        a, b, [&] { return sign_of(nstr_cmp_with_blank(ctx, &a->str, &b->str, flags)); });
}
int32_t dta_cmp_str_desc_with_blank(sess_ctx *ctx, const dop_data *a, const dop_data *b,
                                    uint16_t flags)
{
    return ordered<true>(
        a, b, [&] { return sign_of(nstr_cmp_with_blank(ctx, &a->str, &b->str, flags)); });
}
int32_t dta_cmp_str_with_blank_without_nullflag(sess_ctx *, const dop_data *a, const dop_data *b,
                                                uint16_t flags)
{
    return ordered_nn<false>(
        a, b, [&] { return sign_of(nstr_cmp_with_blank_no_nullflag(&a->str, &b->str, flags)); });
}
int32_t dta_cmp_str_ex_with_blank(sess_ctx *, const dop_data *a, const void *key, uint16_t flags)
{
    return ordered_ex(a, [&] {
        colstr c = cell_of(&a->str);
        return sign_of(bdta3_colstr_cmp_with_blank(&c, key_str(key), flags, 0, 0));
    });
}

/* ---- Binaries ---- */

namespace
{
int32_t bin_pay(const dop_data *a, const dop_data *b)
{
    // Both sides are viewed as cells so that values and batch binary cells order alike; the flags
    // are ignored.
    colstr x = cell_of(&a->str), y = cell_of(&b->str);
    return sign_of(bdta3_col_bin_cmp(&x, &y));
}
} // namespace

int32_t dta_cmp_bin(sess_ctx *, const dop_data *a, const dop_data *b, uint16_t)
{
    return ordered<false>(a, b, [&] { return bin_pay(a, b); });
}
int32_t dta_cmp_bin_desc(sess_ctx *, const dop_data *a, const dop_data *b, uint16_t)
{
    return ordered<true>(a, b, [&] { return bin_pay(a, b); });
}
int32_t dta_cmp_bin_without_nullflag(sess_ctx *, const dop_data *a, const dop_data *b, uint16_t)
{
    return ordered_nn<false>(a, b, [&] { return bin_pay(a, b); });
}
int32_t dta_cmp_bin_ex(sess_ctx *, const dop_data *a, const void *key, uint16_t)
{
    return ordered_ex(a, [&] {
        colstr c = cell_of(&a->str);
        return sign_of(bdta3_col_bin_cmp(&c, key_str(key)));
    });
}

/* ---- LOBs and JSON ---- */

int32_t dta_cmp_jsonb(sess_ctx *ctx, const dop_data *a, const dop_data *b, uint16_t)
{
    // Always takes the JSON route, and reports its failures under "dta_cmp_jsonb".
    return ordered<false>(
        a, b, [&] { return lob_payload(ctx, &a->str, &b->str, true, 0, "dta_cmp_jsonb"); });
}

// Three members per LOB class, with no descending forms. The JSON route is taken only when json_ok
// holds, the JSON flag is set and the session has an ini_sess; otherwise it is a plain LOB compare
// with is_text. CLOB passes json_ok false, so the flag is ignored for it. The _ex member first
// turns the colstr key into an nstr. A failure on either route gives DTA_CMP_FAILED.
#define WV_CMP_LOB(cls, is_text, json_ok)                                                          \
    int32_t dta_cmp_##cls(sess_ctx *ctx, const dop_data *a, const dop_data *b, uint16_t flags)     \
    {                                                                                              \
        bool json = json_ok && (flags & DTA_CMP_FLAG_JSON) != 0;                                   \
        return ordered<false>(a, b, [&] {                                                          \
            if (json && ctx != nullptr && ctx->ini_sess != nullptr)                                \
                return lob_payload(ctx, &a->str, &b->str, true, 0, "dta_cmp_jsonb");               \
            return lob_payload(ctx, &a->str, &b->str, false, is_text, "dta_cmp_" #cls);            \
        });                                                                                        \
    }                                                                                              \
    int32_t dta_cmp_##cls##_without_nullflag(sess_ctx *ctx, const dop_data *a, const dop_data *b,  \
                                             uint16_t flags)                                       \
    {                                                                                              \
        bool json = json_ok && (flags & DTA_CMP_FLAG_JSON) != 0;                                   \
        return ordered_nn<false>(a, b, [&] {                                                       \
            if (json && ctx != nullptr && ctx->ini_sess != nullptr)                                \
                return lob_payload(ctx, &a->str, &b->str, true, 0, "dta_cmp_jsonb");               \
            return lob_payload(ctx, &a->str, &b->str, false, is_text,                              \
                               "dta_cmp_" #cls "_without_nullflag");                               \
        });                                                                                        \
    }                                                                                              \
    int32_t dta_cmp_##cls##_ex(sess_ctx *ctx, const dop_data *a, const void *key, uint16_t flags)  \
    {                                                                                              \
        bool json = json_ok && (flags & DTA_CMP_FLAG_JSON) != 0;                                   \
        return ordered_ex(a, [&] {                                                                 \
            nstr k;                                                                                \
            bdta3_colstr_to_nstr_fast(key_str(key), &k);                                           \
            if (json && ctx != nullptr && ctx->ini_sess != nullptr)                                \
                return lob_payload(ctx, &a->str, &k, true, 0, "dta_cmp_jsonb");                    \
            return lob_payload(ctx, &a->str, &k, false, is_text, "dta_cmp_" #cls "_ex");           \
        });                                                                                        \
    }

WV_CMP_LOB(blob, 0, true)
WV_CMP_LOB(clob, 1, false)

/* ---- Interpolation ---- */

namespace
{

double ratio(double num, double den)
{
    // A zero spread gives 1.0 for any value. The result is not clamped: for lo 5 and hi 15, value
    // 7 gives 0.2 and value 20 gives 1.5.
    return den == 0 ? 1.0 : num / den;
}

// The str and bin members: base-256 sums in double (an integer sum of 20
// bytes would overflow).
double percent_bytes(const nstr *lo, const nstr *v, const nstr *hi, bool fold, bool cap)
{
    // With fold on, ASCII capitals are read as lowercase before any difference is taken.
    auto at = [fold](const nstr *s, uint32_t k) -> double {
        auto c = static_cast<uint8_t>(s->data[k]);
        if (fold && c >= 'A' && c <= 'Z')
            c = static_cast<uint8_t>(c - 'A' + 'a');
        return c;
    };
    // cap clips only results above 1. Values below lo still give negative results.
    auto capped = [cap](double r) { return cap && r > 1.0 ? 1.0 : r; };
    uint32_t n = std::min({lo->len, v->len, hi->len, 20u});
    double e = 0, f = 0;
    for (uint32_t k = 0; k < n; ++k) {
        e = e * 256 + (at(hi, k) - at(lo, k));
        f = f * 256 + (at(v, k) - at(lo, k));
    }
    // For example, lo "a", v "b" and hi "c" give n 1, e 2 and f 1, so the result is 0.5.
    if (e != 0)
        return capped(f / e);
    // The compared prefixes are equal. Equal lengths of hi and v then count as the top.
    if (hi->len == v->len)
        return 1.0;
    uint32_t m = std::min(hi->len, v->len);
    // When the common prefix already covers the shorter of hi and v, the value counts as the
    // bottom. For example, lo "a", v "a" and hi "ab" give 0.0.
    if (n == m)
        return 0.0;
    e = 0;
    f = 0;
    // Past the common prefix, up to 20 further bytes of hi and v alone are summed, and lo no
    // longer takes part.
    for (uint32_t k = n; k < m && k < n + 20; ++k) {
        e = e * 256 + at(hi, k);
        f = f * 256 + at(v, k);
    }
    return e != 0 ? capped(f / e) : 1.0;
}

double percent_float(double lo, double v, double hi, bool is_float)
{
    double d = hi - lo;
    double e = v - lo;
    auto over = [is_float](double x) {
        return isnan(x) ||
               (is_float ? ntype_is_float_overflow(x) : ntype_is_double_overflow(x)) != 0;
    };
    // A zero spread, NaN, or a difference that is out of range for the type gives 1.0. For
    // example, lo 1, v 2 and hi 5 give 0.25.
    if (d == 0 || over(d) || over(e))
        return 1.0;
    return e / d;
}

// value - low over high - low as intervals of the type word, in seconds; a
// difference beyond the word's range gives 1.0 (no position known).
double percent_dt(sess_ctx *ctx, const dop_data *lo, const dop_data *v, const dop_data *hi,
                  int32_t word)
{
    wvtime l = lo->time.v, x = v->time.v, h = hi->time.v;
    interval_dt num{}, den{};
    // The value's zone alone picks the zoned subtraction for both differences, and the zoned
    // subtraction also needs the session.
    bool zoned = x.zone != 1000;
    int32_t r1 = zoned ? datetime_sub_datetime_into_interval_dttz(ctx, &x, &l, &num, word)
                       : datetime_sub_datetime_into_interval_dt(&x, &l, &num, word);
    int32_t r2 = zoned ? datetime_sub_datetime_into_interval_dttz(ctx, &h, &l, &den, word)
                       : datetime_sub_datetime_into_interval_dt(&h, &l, &den, word);
    if (r1 < 0 || r2 < 0)
        return 1.0;
    return ratio(static_cast<double>(wvtime_iv_dt_sum(&num)),
                 static_cast<double>(wvtime_iv_dt_sum(&den)));
}

constexpr int32_t kHourToSecond = 2448; // HOUR TO SECOND, leading 9, no fraction
constexpr int32_t kDayToSecond = 1680;  // DAY TO SECOND, leading 9, no fraction

} // namespace

double dta_cmp_percent_int(sess_ctx *, const dop_data *lo, const dop_data *v, const dop_data *hi)
{
    // The differences are taken in double, so even a span from INT32_MIN to INT32_MAX cannot
    // overflow. For example, lo 0, v 3 and hi 10 give 0.3.
    return ratio(static_cast<double>(v->i4.v) - lo->i4.v, static_cast<double>(hi->i4.v) - lo->i4.v);
}

double dta_cmp_percent_int64(sess_ctx *, const dop_data *lo, const dop_data *v, const dop_data *hi)
{
    // In double: the int64 differences may overflow.
    return ratio(static_cast<double>(v->i8.v) - static_cast<double>(lo->i8.v),
                 static_cast<double>(hi->i8.v) - static_cast<double>(lo->i8.v));
}

double dta_cmp_percent_float(sess_ctx *, const dop_data *lo, const dop_data *v, const dop_data *hi)
{
    return percent_float(lo->f4.v, v->f4.v, hi->f4.v, true);
}

double dta_cmp_percent_double(sess_ctx *, const dop_data *lo, const dop_data *v, const dop_data *hi)
{
    return percent_float(lo->f8.v, v->f8.v, hi->f8.v, false);
}

double dta_cmp_percent_dec(sess_ctx *, const dop_data *lo, const dop_data *v, const dop_data *hi)
{
    xdec num, den, q;
    // A failed subtraction, a zero spread, a failed division or a failed conversion to double each
    // give 1.0.
    if (xdec_sub(&hi->dec.v, &lo->dec.v, &den) < 0 || den.sign == XDEC_SIGN_ZERO)
        return 1.0;
    if (xdec_sub(&v->dec.v, &lo->dec.v, &num) < 0 || xdec_div(&num, &den, &q) < 0)
        return 1.0;
    int32_t code = 0;
    double r = xdec_get_double(&q, &code, 1);
    return code < 0 ? 1.0 : r;
}

double dta_cmp_percent_str(sess_ctx *, const dop_data *lo, const dop_data *v, const dop_data *hi)
{
    // Letters fold when the global case_sensitive setting is 0, and results above 1 are clipped.
    // The binary form below does neither.
    return percent_bytes(&lo->str, &v->str, &hi->str, global_dta_var.case_sensitive == 0, true);
}

double dta_cmp_percent_bin(sess_ctx *, const dop_data *lo, const dop_data *v, const dop_data *hi)
{
    return percent_bytes(&lo->str, &v->str, &hi->str, false, false);
}

double dta_cmp_percent_date(sess_ctx *, const dop_data *lo, const dop_data *v, const dop_data *hi)
{
    // Only year, month and day count. For example, with lo and hi 10 days apart and the value 5
    // days after lo, the result is 0.5.
    auto days = [](const wvtime &t) {
        return static_cast<double>(wvtime_calc_n_days_from_zero(t.year, t.month, t.day));
    };
    return ratio(days(v->time.v) - days(lo->time.v), days(hi->time.v) - days(lo->time.v));
}

double dta_cmp_percent_time(sess_ctx *ctx, const dop_data *lo, const dop_data *v,
                            const dop_data *hi)
{
    return percent_dt(ctx, lo, v, hi, kHourToSecond);
}

double dta_cmp_percent_timestamp(sess_ctx *ctx, const dop_data *lo, const dop_data *v,
                                 const dop_data *hi)
{
    return percent_dt(ctx, lo, v, hi, kDayToSecond);
}

double dta_cmp_percent_ivdt(sess_ctx *, const dop_data *lo, const dop_data *v, const dop_data *hi)
{
    interval_dt num{}, den{};
    // A failed interval subtraction gives 1.0, as for the year-month form below.
    if (interval_dt_sub(&v->dt.v, &lo->dt.v, &num) < 0 ||
        interval_dt_sub(&hi->dt.v, &lo->dt.v, &den) < 0)
        return 1.0;
    return ratio(static_cast<double>(wvtime_iv_dt_sum(&num)),
                 static_cast<double>(wvtime_iv_dt_sum(&den)));
}

double dta_cmp_percent_ivym(sess_ctx *, const dop_data *lo, const dop_data *v, const dop_data *hi)
{
    interval_ym num{}, den{};
    if (interval_ym_sub(&v->ym.v, &lo->ym.v, &num) < 0 ||
        interval_ym_sub(&hi->ym.v, &lo->ym.v, &den) < 0)
        return 1.0;
    return ratio(static_cast<double>(wvtime_iv_ym_sum(&num)),
                 static_cast<double>(wvtime_iv_ym_sum(&den)));
}

/* ---- Tables and lookups ---- */

#define WV_ROWS(P, S, SWB)                                                                         \
    {                                                                                              \
        S, S, S, P(int), nullptr, P(int), P(int), P(int), P(int64), P(dec), P(float), P(double),   \
            P(blob), nullptr, P(date), P(time), P(timestamp), P(bin), P(bin), P(clob), P(ivym),    \
            P(ivdt), P(time_tz), P(datetime_tz), P(dec), P(dec), P(timestamp), P(datetime_tz),     \
            P(rowid), nullptr, SWB                                                                 \
    }
// WV_ROWS lists the classes in type-code order and fills the non-string slots with P(class). The
// first three slots take S and the last slot takes SWB. The slots at indexes 4, 13 and 29 hold no
// comparator.
#define WV_PLAIN(c) dta_cmp_##c
#define WV_EX(c) dta_cmp_##c##_ex
#define WV_WN(c) dta_cmp_##c##_without_nullflag

// The four tables share that layout and differ only in the member suffix and in the string slots.
// Lookups must expect nullptr for the empty slots.
const dta_cmp_fn dta_cmp_fun_cluster[DTA_CMP_TABLE_LEN] =
    WV_ROWS(WV_PLAIN, dta_cmp_str, dta_cmp_str);
const dta_cmp_fn dta_cmp_with_blank_fun_cluster[DTA_CMP_TABLE_LEN] =
    WV_ROWS(WV_PLAIN, dta_cmp_str_with_blank, dta_cmp_str_with_blank);
const dta_cmp_ex_fn dta_cmp_fun_ex_cluster[DTA_CMP_TABLE_LEN] =
    WV_ROWS(WV_EX, dta_cmp_str_ex, dta_cmp_str_ex);
const dta_cmp_fn dta_cmp_fun_without_nullflag_cluster[DTA_CMP_TABLE_LEN] =
    WV_ROWS(WV_WN, dta_cmp_str_without_nullflag, dta_cmp_str_without_nullflag);

// Indexed like the comparator tables. The LOB slots (12 and 19), rowid (28) and the unused codes
// hold nullptr. time_tz reuses the time form, and datetime_tz the timestamp form.
const dta_cmp_percent_fn dta_cmp_percent_fun_cluster[DTA_CMP_PERCENT_TABLE_LEN] = {
    dta_cmp_percent_str,
    dta_cmp_percent_str,
    dta_cmp_percent_str,
    dta_cmp_percent_int,
    nullptr,
    dta_cmp_percent_int,
    dta_cmp_percent_int,
    dta_cmp_percent_int,
    dta_cmp_percent_int64,
    dta_cmp_percent_dec,
    dta_cmp_percent_float,
    dta_cmp_percent_double,
    nullptr,
    nullptr,
    dta_cmp_percent_date,
    dta_cmp_percent_time,
    dta_cmp_percent_timestamp,
    dta_cmp_percent_bin,
    dta_cmp_percent_bin,
    nullptr,
    dta_cmp_percent_ivym,
    dta_cmp_percent_ivdt,
    dta_cmp_percent_time,
    dta_cmp_percent_timestamp,
    dta_cmp_percent_dec,
    dta_cmp_percent_dec,
    dta_cmp_percent_timestamp,
    dta_cmp_percent_timestamp,
    nullptr,
    nullptr,
};

namespace
{
bool either_pad_mode()
{
    // Either of the two pad settings equal to 1 switches VARCHAR to the blank-aware compares.
    return global_dta_var.blank_pad_mode == 1 || global_dta_var.blank_pad_mode2 == 1;
}
template <typename F, size_t N> F row_of(const F (&table)[N], uint16_t code)
{
    // N is the table's declared length, so any code at or past it gives nullptr instead of reading
    // beyond the table.
    return code < N ? table[code] : nullptr;
}
} // namespace

dta_cmp_fn dta_cmp_fun_search(uint16_t code)
{
    // Only VARCHAR is switched. The other string codes keep their table slot even when a pad mode
    // is on.
    if (code == NTYPE_VARCHAR && either_pad_mode())
        return dta_cmp_str_with_blank;
    return row_of(dta_cmp_fun_cluster, code);
}

dta_cmp_fn dta_cmp_fun_search_ex(uint16_t code)
{
    // This form looks at blank_pad_mode alone. It returns two-value comparators from the plain
    // table, not key comparators.
    if (code == NTYPE_VARCHAR && global_dta_var.blank_pad_mode == 1)
        return dta_cmp_str_with_blank;
    return row_of(dta_cmp_fun_cluster, code);
}

dta_cmp_fn dta_cmp_with_blank_fun_search(uint16_t code)
{
    return row_of(dta_cmp_with_blank_fun_cluster, code);
}

dta_cmp_ex_fn dta_cmp_fun_ex_search(uint16_t code)
{
    if (code == NTYPE_VARCHAR && either_pad_mode())
        return dta_cmp_str_ex_with_blank;
    return row_of(dta_cmp_fun_ex_cluster, code);
}

dta_cmp_ex_fn dta_cmp_fun_ex_search2(uint16_t code)
{
    // VARCHAR always gets the blank-aware key compare here, whatever the pad settings.
    if (code == NTYPE_VARCHAR)
        return dta_cmp_str_ex_with_blank;
    return row_of(dta_cmp_fun_ex_cluster, code);
}

dta_cmp_fn dta_cmp_fun_without_nullflag_search(uint16_t code)
{
    // The switched member keeps the null-flag-free contract: only SQL_MIN and SQL_MAX are ranked.
    if (code == NTYPE_VARCHAR && either_pad_mode())
        return dta_cmp_str_with_blank_without_nullflag;
    return row_of(dta_cmp_fun_without_nullflag_cluster, code);
}

dta_cmp_percent_fn dta_cmp_percent_fun_search(uint16_t code)
{
    // May return nullptr, for the empty slots or for codes past the table.
    return row_of(dta_cmp_percent_fun_cluster, code);
}
