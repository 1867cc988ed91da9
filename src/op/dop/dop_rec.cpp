// Reading one stored field into a typed value: the date, time and interval
// codes. Stored fields come from records on disk, so each length is checked
// against its code's fixed form before a decoder reads a byte.
#include <string.h>

#include "wv/dop_data.h"
#include "wv/dta_var.h"
#include "wv/ntype_code.h"
#include "wv/sess_ctx.h"
#include "wv/wvdt.h"
#include "wv/wverr.h"

namespace
{

constexpr uint32_t kNullField = 0xFFFE;
constexpr uint16_t kLocalTz = 0x1000; // precision bit: WITH LOCAL TIME ZONE
constexpr uint8_t kPushKind = 5;
constexpr const char *kFn = "dop_from_rec_fld";

int32_t fail(sess_ctx *ctx, int32_t code)
{
    wverr_stk_push(ctx, code, kFn, kPushKind);
    return code;
}

// Stored values of local-time-zone columns are in the server's zone; a
// session elsewhere reads them moved into its own.
int32_t shift_to_session(sess_ctx *ctx, const ntype *t, wvtime *v)
{
    if ((t->prec & kLocalTz) == 0 || ctx == nullptr || ctx->mem_sess == nullptr)
        return 0;
    int32_t diff = ctx->mem_sess->time_zone - global_dta_var.server_tz;
    if (diff == 0)
        return 0;
    return wvtime_add_by_fmt(v, WVTIME_UNIT_MINUTE, diff, v);
}

} // namespace

int32_t dop_from_rec_fld(sess_ctx *ctx, struct rt_memobj *, const uint8_t *bytes, uint32_t len,
                         dop_data *value, const ntype *t)
{
    if (value == nullptr || t == nullptr)
        return fail(ctx, DOP_EC_INVALID_TYPE);
    if (len == kNullField) {
        memset(value, 0, sizeof(dop_ivl_dt)); // the largest node read here
        value->flag = DOP_FLAG_NULL;
        return 0;
    }
    uint32_t need;
    switch (t->type) {
    case NTYPE_DATE:
        need = 3;
        break;
    case NTYPE_TIME:
        need = 5;
        break;
    case NTYPE_DATETIME:
        need = 8;
        break;
    case NTYPE_DATETIME2:
        need = 9;
        break;
    case NTYPE_INTERVAL_YM:
        need = 12;
        break;
    case NTYPE_INTERVAL_DT:
        need = 24;
        break;
    default:
        // The other codes are read by the record bridge's own readers.
        return fail(ctx, DOP_EC_INVALID_TYPE);
    }
    if (bytes == nullptr || len != need) {
        bool ivl = t->type == NTYPE_INTERVAL_YM || t->type == NTYPE_INTERVAL_DT;
        return fail(ctx, ivl ? DOP_EC_INTERVAL : EC_INVALID_DATETIME);
    }
    switch (t->type) {
    case NTYPE_DATE:
        value->time.flag = DOP_FLAG_VALUE;
        wv_date_decode_fast(bytes, &value->time.v);
        return 0;
    case NTYPE_TIME:
        value->time.flag = DOP_FLAG_VALUE;
        wv_time_decode_fast(bytes, &value->time.v);
        return 0;
    case NTYPE_DATETIME:
    case NTYPE_DATETIME2: {
        wvtime v;
        if (t->type == NTYPE_DATETIME)
            wvdt_decode_fast(bytes, &v);
        else
            wvdt2_decode_fast(bytes, &v);
        if (int32_t rc = shift_to_session(ctx, t, &v); rc < 0)
            return fail(ctx, rc);
        value->time.flag = DOP_FLAG_VALUE;
        value->time.v = v;
        return 0;
    }
    case NTYPE_INTERVAL_YM:
        value->ym.flag = DOP_FLAG_VALUE;
        wv_interval_ym_read_from_rec(bytes, &value->ym.v);
        return 0;
    default: // NTYPE_INTERVAL_DT
        value->dt.flag = DOP_FLAG_VALUE;
        wv_interval_dt_read_from_rec(bytes, &value->dt.v);
        return 0;
    }
}
