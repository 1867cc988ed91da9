// Batch cells in stored row record form: the plain and appended field
// writers, the appended-field header and the lengths those forms take.
#include <math.h>
#include <string.h>

#include "op/dop/dop_fld.h"
#include "wv/bdta3_rec.h"
#include "wv/dop_fld.h"
#include "wv/nrec.h"
#include "wv/ntype_code.h"
#include "wv/wverr.h"

namespace
{

constexpr int32_t kTruncated = -6108;
constexpr int32_t kOverflow = -6102;
constexpr int32_t kBad = -543;

int32_t push(sess_ctx *ctx, int32_t code, const char *fn)
{
    wverr_stk_push(ctx, code, fn, 5);
    return code;
}

bool is_str(uint16_t code)
{
    return code == NTYPE_CHAR || code == NTYPE_CHAR_VAR || code == NTYPE_VARCHAR ||
           code == NTYPE_BINARY || code == NTYPE_VARBINARY;
}

// Variable fields of the main area carry a length prefix.
bool has_prefix(uint16_t code)
{
    return code == NTYPE_CHAR_VAR || code == NTYPE_VARCHAR || code == NTYPE_DEC ||
           code == NTYPE_BLOB || code == NTYPE_TEXT || code == NTYPE_VARBINARY;
}

bool is_lob(uint16_t code)
{
    return code == NTYPE_BLOB || code == NTYPE_TEXT;
}

// An infinite float has no stored form; NaN passes.
int32_t check_float(const dop_data *v, uint16_t code)
{
    if (code == NTYPE_REAL && isinf(v->f4.v))
        return kOverflow;
    if (code == NTYPE_DOUBLE && isinf(v->f8.v))
        return kOverflow;
    return 0;
}

// Writes a non-NULL value without prefix into out (room bytes): the field
// is measured first, so that nothing is written past room.
int32_t write_raw(sess_ctx *ctx, uint8_t *out, uint32_t room, const dop_data *v, const ntype *t,
                  uint16_t *len)
{
    if (int32_t rc = check_float(v, t->type); rc < 0)
        return rc;
    uint32_t want = 0;
    if (int32_t rc = dop_get_rec_len(v, t, &want); rc < 0)
        return rc;
    if (want > room)
        return NREC_EC_TOO_LONG;
    uint16_t l = 0;
    if (int32_t rc = dop_to_rec_fld_room(ctx, out, room, v, t, &l, 0); rc < 0)
        return rc;
    if (l != want)
        return kBad;
    *len = l;
    return 0;
}

// A string longer than its column: refused when strict, else the copy in
// *cut is shortened to the column and used. The implied blanks go with it.
int32_t fit_string(const dop_data *v, const ntype *t, int32_t strict, dop_data *cut,
                   const dop_data **use)
{
    *use = v;
    if (!is_str(t->type) || v->str.len <= t->len)
        return 0;
    if (strict != 0)
        return kTruncated;
    *cut = *v;
    cut->str.len = t->len;
    cut->str.n_blank = 0;
    *use = cut;
    return 0;
}

void put_prefix(uint8_t *out, uint32_t len)
{
    if (len <= NREC_SHORT_LEN_MAX) {
        out[0] = static_cast<uint8_t>(0x80u | len);
    } else {
        out[0] = static_cast<uint8_t>(len >> 8);
        out[1] = static_cast<uint8_t>(len);
    }
}

} // namespace

uint32_t bdta3_get_header_size_for_nrec_cluster(uint32_t n)
{
    return nrec_header_size(n);
}

uint32_t bdta3_get_header_size_for_nrec(uint32_t n)
{
    // The two pseudo columns are not stored fields; fewer than two columns
    // leave a bare length word rather than wrapping round.
    return nrec_header_size(n >= 2 ? n - 2 : 0);
}

uint32_t bdta3_nrec_null_width(uint16_t code, uint16_t declared)
{
    switch (code) {
    case NTYPE_CHAR:
    case NTYPE_BINARY:
        return declared;
    case NTYPE_BIT:
    case NTYPE_TINYINT:
        return 1;
    case NTYPE_SMALLINT:
        return 2;
    case NTYPE_INT:
    case NTYPE_REAL:
    case NTYPE_BOOLEAN:
    case NTYPE_DEC4:
    case NTYPE_NULL:
        return 4;
    case NTYPE_BIGINT:
    case NTYPE_DOUBLE:
    case NTYPE_DATETIME:
    case NTYPE_DEC8:
        return 8;
    case NTYPE_DATE:
        return 3;
    case NTYPE_TIME:
        return 5;
    case NTYPE_INTERVAL_YM:
    case NTYPE_ROWID:
        return 12;
    case NTYPE_INTERVAL_DT:
        return 24;
    case NTYPE_TIME_TZ:
        return 7;
    case NTYPE_DATETIME_TZ:
        return 10;
    case NTYPE_DATETIME2:
        return 9;
    case NTYPE_DATETIME2_TZ:
        return 11;
    case NTYPE_BTR_POINTER:
        return 6;
    default:
        return 0;
    }
}

int32_t bdta3_calc_plain_fld_len(const dop_data *value, const ntype *t, uint16_t *len)
{
    if (DOP_IS_NULL(value->flag)) {
        *len =
            static_cast<uint16_t>(has_prefix(t->type) ? 0 : bdta3_nrec_null_width(t->type, t->len));
        return 0;
    }
    uint32_t data = 0;
    if (int32_t rc = dop_get_rec_len(value, t, &data); rc < 0)
        return rc;
    if (has_prefix(t->type))
        data += nrec_prefix_size(data);
    if (data > NREC_LEN_MAX)
        return NREC_EC_TOO_LONG;
    *len = static_cast<uint16_t>(data);
    return 0;
}

int32_t bdta3_calc_app_fld_len(const dop_data *value, const ntype *t, uint16_t *len)
{
    if (DOP_IS_NULL(value->flag)) {
        *len = 1;
        return 0;
    }
    uint32_t data = 0;
    if (int32_t rc = dop_get_rec_len(value, t, &data); rc < 0)
        return rc;
    if (data > NREC_APP_LONG_LEN_MAX)
        return NREC_EC_TOO_LONG;
    *len = static_cast<uint16_t>(data + nrec_app_prefix_size(data));
    return 0;
}

int32_t bdta3_calc_var_data_inner_len(const dop_data *value, const ntype *t, uint16_t *len)
{
    uint64_t n = 0;
    if (DOP_IS_NULL(value->flag)) {
        n = 0;
    } else if (t->type == NTYPE_VARCHAR) {
        n = uint64_t{value->str.len} + value->str.n_blank + 2;
    } else if (t->type == NTYPE_DEC) {
        n = uint64_t{value->dec.v.len} + 1;
    } else if (is_lob(t->type)) {
        const auto *loc = reinterpret_cast<const uint8_t *>(value->str.data);
        if (loc == nullptr || dop_lob_check_value_form(loc, value->str.len) != 0)
            return -9114;
        n = uint64_t{dop_lob_size_calc_to_rec(loc)} + 2;
    } else {
        n = uint64_t{value->str.len} + 2;
    }
    if (n > 0xFFFFu)
        return NREC_EC_TOO_LONG;
    *len = static_cast<uint16_t>(n);
    return 0;
}

int32_t bdta3_to_rec_fld_with_len(sess_ctx *ctx, uint8_t *out, uint32_t room, dop_data *value,
                                  const ntype *t, uint16_t *len, uint8_t *code, int32_t strict,
                                  int32_t marked)
{
    static const char *const fn = "bdta3_to_rec_fld_with_len";
    if (DOP_IS_NULL(value->flag)) {
        // A fixed-width field keeps its place; its bytes are zeroed so that
        // no stale buffer contents reach a page.
        const uint32_t w = has_prefix(t->type) ? 0 : bdta3_nrec_null_width(t->type, t->len);
        if (w > room)
            return push(ctx, NREC_EC_TOO_LONG, fn);
        memset(out, 0, w);
        *code = NREC_PAIR_NULL;
        if (len != nullptr)
            *len = static_cast<uint16_t>(w);
        return 0;
    }
    if (is_str(t->type) && value->str.len > t->len) {
        if (strict != 0)
            return push(ctx, kTruncated, fn);
        // The plain writer cuts the caller's value itself.
        value->str.len = t->len;
        value->str.n_blank = 0;
    }
    uint32_t pre = 0;
    if (has_prefix(t->type)) {
        uint32_t data = 0;
        if (int32_t rc = dop_get_rec_len(value, t, &data); rc < 0)
            return push(ctx, rc, fn);
        pre = nrec_prefix_size(data);
        if (pre > room)
            return push(ctx, NREC_EC_TOO_LONG, fn);
    }
    uint16_t l = 0;
    if (int32_t rc = write_raw(ctx, out + pre, room - pre, value, t, &l); rc < 0)
        return push(ctx, rc, fn);
    if (pre != 0) {
        if (l > NREC_LONG_LEN_MAX)
            return push(ctx, NREC_EC_TOO_LONG, fn);
        put_prefix(out, l);
    }
    *code = marked != 0 ? NREC_PAIR_CHANGED : NREC_PAIR_VALUE;
    if (len != nullptr)
        *len = static_cast<uint16_t>(l + pre);
    return 0;
}

int32_t bdta3_to_rec_app_fld_with_len(sess_ctx *ctx, const dop_data *value, const ntype *t,
                                      int32_t strict, int32_t marked, uint8_t *out, uint32_t room,
                                      uint16_t *len, uint8_t *code)
{
    static const char *const fn = "bdta3_to_rec_app_fld_with_len";
    if (DOP_IS_NULL(value->flag)) {
        *len = 0;
        *code = NREC_PAIR_NULL;
        return 0;
    }
    dop_data cut;
    const dop_data *use = nullptr;
    if (int32_t rc = fit_string(value, t, strict, &cut, &use); rc < 0)
        return push(ctx, rc, fn);
    uint16_t l = 0;
    if (int32_t rc = write_raw(ctx, out, room, use, t, &l); rc < 0)
        return push(ctx, rc, fn);
    *len = l;
    *code = marked != 0 ? NREC_PAIR_CHANGED : NREC_PAIR_VALUE;
    return 0;
}

int32_t bdta3_write_app_fld_header(uint8_t *out, uint32_t room, uint8_t code, uint32_t len,
                                   uint32_t *written)
{
    if (code > 3)
        return kBad;
    // Beyond 8,191 the length would run into the code bits of the header.
    if (len > NREC_APP_LONG_LEN_MAX)
        return NREC_EC_TOO_LONG;
    const uint32_t n = nrec_app_prefix_size(len);
    if (n > room)
        return NREC_EC_TOO_LONG;
    if (n == 1) {
        out[0] = static_cast<uint8_t>(0x80u | (uint32_t{code} << 5) | len);
    } else {
        out[0] = static_cast<uint8_t>((uint32_t{code} << 5) | (len >> 8));
        out[1] = static_cast<uint8_t>(len);
    }
    *written = n;
    return 0;
}
