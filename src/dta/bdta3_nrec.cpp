// Batch cells in stored row record form: the plain and appended field
// writers, the appended-field header and the lengths those forms take.
#include <math.h>
#include <string.h>

#include "dta/tuple4_internal.h"
#include "npar/dl_para.h"
#include "op/dop/dop_fld.h"
#include "wv/cyt.h"
#include "wv/bdta3_rec.h"
#include "wv/dop_fld.h"
#include "wv/dta_cpr.h"
#include "wv/nrec.h"
#include "wv/ntype_code.h"
#include "wv/wverr.h"
#include "wv/xdec_cast.h"

namespace
{

constexpr int32_t kTruncated = -6108;
constexpr int32_t kOverflow = -6102;
constexpr int32_t kBad = -543;

int32_t pushed(sess_ctx *ctx, int32_t code, const char *fn)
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

constexpr uint16_t kLocalTz = 0x1000; // precision bit: WITH LOCAL TIME ZONE

// An infinite float has no stored form unless the server's FLOAT_MODE lets
// the plain and appended forms keep it (always refuses); NaN passes. The
// parameter is read at each write, so a changed value takes effect at once.
int32_t check_float(sess_ctx *ctx, const dop_data *v, uint16_t code, bool always)
{
    if (code != NTYPE_REAL && code != NTYPE_DOUBLE)
        return 0;
    if (!always && wv::dl::para_get(ctx, wv::dl::PARA_FLOAT_MODE) != 0)
        return 0;
    if (code == NTYPE_REAL && isinf(v->f4.v))
        return kOverflow;
    if (code == NTYPE_DOUBLE && isinf(v->f8.v))
        return kOverflow;
    return 0;
}

// The length of a non-NULL value's record form. A decimal is measured as it
// is fitted to its column (rounding can shorten it), a LOB by its locator's
// record form, not by the value form the cell holds.
int32_t rec_len(const dop_data *v, const ntype *t, uint32_t *len)
{
    if (!DOP_IS_NULL(v->flag) && t->type == NTYPE_DEC) {
        uint8_t fit[32];
        uint16_t n = 0;
        if (int32_t rc = xdec_move_to_nrec_fld(fit, &v->dec.v, t->len, t->prec, &n); rc < 0)
            return rc;
        *len = n;
        return 0;
    }
    if (!DOP_IS_NULL(v->flag) && is_lob(t->type)) {
        const auto *loc = reinterpret_cast<const uint8_t *>(v->str.data);
        if (loc == nullptr || dop_lob_check_value_form(loc, v->str.len) != 0)
            return DOP_EC_INVALID_LOB;
        *len = dop_lob_size_calc_to_rec(loc);
        return 0;
    }
    return dop_get_rec_len(v, t, len);
}

// Writes a non-NULL value without prefix into out (room bytes): the field
// is measured first, so that nothing is written past room.
int32_t write_raw(sess_ctx *ctx, uint8_t *out, uint32_t room, const dop_data *v, const ntype *t,
                  uint16_t *len, bool always_check_float = false)
{
    if (int32_t rc = check_float(ctx, v, t->type, always_check_float); rc < 0)
        return rc;
    uint32_t want = 0;
    if (int32_t rc = rec_len(v, t, &want); rc < 0)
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

// ---- Compressed forms ----

// The raw form and the compressed form of a field are made here before they
// are measured or copied: one block each per thread, reused.
thread_local uint8_t t_raw[NREC_LEN_MAX];
thread_local uint8_t t_pack[DTA_CPR_6BIT_BOUND(NREC_LEN_MAX)];

// A field's compressed form: its body (in the thread's blocks), whether a
// length prefix goes before it, and its map code.
struct Packed {
    const uint8_t *body = nullptr;
    uint32_t len = 0;
    bool prefix = false;
    uint8_t code = NREC_PAIR_NULL;
};

bool zero(const uint8_t *p, uint32_t n)
{
    uint8_t acc = 0;
    for (uint32_t i = 0; i < n; i++)
        acc |= p[i];
    return acc == 0;
}

// Makes the compressed form of a value. fixed: the field is stored at its
// type's width when not packed; bitmap: the field is the bitmap column.
int32_t pack_fld(sess_ctx *ctx, const dop_data *v, const ntype *t, bool fixed, bool bitmap,
                 Packed *p, const char *fn)
{
    *p = Packed{};
    if (DOP_IS_NULL(v->flag))
        return 0;
    uint16_t n = 0;
    if (int32_t rc = bdta3_to_rec_fld(ctx, t_raw, NREC_LEN_MAX, v, t, &n); rc < 0)
        return pushed(ctx, rc, fn);
    const uint8_t *r = t_raw;
    p->body = r;
    p->len = n;
    p->code = NREC_PAIR_VALUE;
    // The short integer forms are chosen by the high bytes of the
    // little-endian value: a negative value keeps all its bytes.
    switch (t->type) {
    case NTYPE_INT:
        if (zero(r + 1, 3)) {
            p->len = 1;
            p->code = 1;
        } else if (zero(r + 2, 2)) {
            p->len = 2;
            p->code = 2;
        }
        return 0;
    case NTYPE_BIGINT:
        if (zero(r + 2, 6)) {
            p->len = 2;
            p->code = 1;
        } else if (zero(r + 4, 4)) {
            p->len = 4;
            p->code = 2;
        }
        return 0;
    case NTYPE_DEC:
        p->prefix = true;
        return 0;
    case NTYPE_DOUBLE: {
        double d = 0;
        memcpy(&d, r, sizeof d);
        uint16_t ol = 0;
        if (const int32_t k = dta_compress_float(&d, t_pack, &ol); k > 0) {
            p->body = t_pack;
            p->len = ol;
            p->code = static_cast<uint8_t>(k);
        }
        return 0;
    }
    case NTYPE_DATE:
        if (dta_compress_date(r, t_pack) > 0) {
            p->body = t_pack;
            p->len = 2;
            p->code = 1;
        }
        return 0;
    case NTYPE_BINARY:
    case NTYPE_VARBINARY: {
        uint16_t ol = 0;
        const int32_t k = dta_compress_binary(r, n, t_pack, &ol, t->len, bitmap ? 1 : 0);
        if (k < 0) // a bitmap's position list that no reader could take back
            return pushed(ctx, kBad, fn);
        if (k > 0) {
            p->body = t_pack;
            p->len = ol;
            p->prefix = true;
            p->code = static_cast<uint8_t>(k);
        } else if (t->type == NTYPE_VARBINARY) {
            p->prefix = true;
            if (bitmap) {
                p->body = t_pack;
                p->len = ol;
            }
        }
        return 0;
    }
    default:
        break;
    }
    if (fixed && t->type != NTYPE_CHAR)
        return 0;
    // Text: the raw form (a CHAR padded to its column, a VARCHAR with the
    // blanks that fit it), so that an unpacked CHAR keeps its width and no
    // value grows past its column.
    uint16_t ol = 0;
    int16_t form = DTA_CPR_FORM_NONE;
    dta_compress(r, n, t_pack, &ol, &form);
    if (form != DTA_CPR_FORM_NONE && uint32_t{ol} + 2 < n) {
        p->body = t_pack;
        p->len = ol;
        p->prefix = true;
        p->code = static_cast<uint8_t>(form);
    } else {
        p->prefix = t->type != NTYPE_CHAR;
    }
    return 0;
}

uint32_t packed_total(const Packed &p)
{
    return p.len + (p.prefix ? nrec_prefix_size(p.len) : 0);
}

} // namespace

int32_t bdta3_to_rec_fld(sess_ctx *ctx, uint8_t *out, uint32_t room, const dop_data *value,
                         const ntype *t, uint16_t *len)
{
    static const char *const fn = "bdta3_to_rec_fld";
    if (DOP_IS_NULL(value->flag))
        return 0;
    if (is_str(t->type) && value->str.len > t->len)
        return pushed(ctx, kTruncated, fn);
    // The raw form keeps a local-time-zone value as it is.
    ntype raw = *t;
    if (raw.type == NTYPE_DATETIME || raw.type == NTYPE_DATETIME2)
        raw.prec = static_cast<uint16_t>(raw.prec & ~kLocalTz);
    uint16_t l = 0;
    if (int32_t rc = write_raw(ctx, out, room, value, &raw, &l, true); rc < 0)
        return pushed(ctx, rc, fn);
    if (len != nullptr)
        *len = l;
    return 0;
}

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
    if (int32_t rc = rec_len(value, t, &data); rc < 0)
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
    if (int32_t rc = rec_len(value, t, &data); rc < 0)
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
            return pushed(ctx, NREC_EC_TOO_LONG, fn);
        memset(out, 0, w);
        *code = NREC_PAIR_NULL;
        if (len != nullptr)
            *len = static_cast<uint16_t>(w);
        return 0;
    }
    if (is_str(t->type) && value->str.len > t->len) {
        if (strict != 0)
            return pushed(ctx, kTruncated, fn);
        // The plain writer cuts the caller's value itself.
        value->str.len = t->len;
        value->str.n_blank = 0;
    }
    uint32_t pre = 0;
    if (has_prefix(t->type)) {
        uint32_t data = 0;
        if (int32_t rc = rec_len(value, t, &data); rc < 0)
            return pushed(ctx, rc, fn);
        pre = nrec_prefix_size(data);
        if (pre > room)
            return pushed(ctx, NREC_EC_TOO_LONG, fn);
    }
    uint16_t l = 0;
    if (int32_t rc = write_raw(ctx, out + pre, room - pre, value, t, &l); rc < 0)
        return pushed(ctx, rc, fn);
    if (pre != 0) {
        if (l > NREC_LONG_LEN_MAX)
            return pushed(ctx, NREC_EC_TOO_LONG, fn);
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
        return pushed(ctx, rc, fn);
    uint16_t l = 0;
    if (int32_t rc = write_raw(ctx, out, room, use, t, &l); rc < 0)
        return pushed(ctx, rc, fn);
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

/* ---- Whole records ---- */

namespace
{

using namespace wv::tuple4i;

constexpr const char *kConv = "bdta3_convert_to_nrec";
constexpr const char *kData = "bdta3_write_data_to_nrec";
constexpr const char *kApp = "bdta3_write_app_data_to_nrec";

// A field's plain form is made here before the cipher writes it into the
// record: one block per thread, reused, never on the stack.
thread_local uint8_t t_plain[NREC_LEN_MAX];

void set_pair(uint8_t *buf, uint32_t position, uint32_t pair)
{
    uint8_t &b = buf[2 + position / 4];
    const uint32_t shift = 2 * (position % 4);
    b = static_cast<uint8_t>((b & ~(3u << shift)) | (pair << shift));
}

// Enciphers plain (len bytes) to dst (room bytes); pushes with fn.
int32_t encipher(sess_ctx *ctx, const tuple4_fld_desc *col, const ntype *t, const dop_data *v,
                 const uint8_t *plain, uint32_t len, uint8_t *dst, uint32_t room, uint32_t *out,
                 const char *fn)
{
    if (int32_t rc = encipher_field(ctx, col, t, v, plain, len, dst, room, out); rc < 0)
        return pushed(ctx, rc, fn);
    return 0;
}

// A main-area field at *cursor (room bytes left); sets its pair. packed:
// the compressed form; bitmap: the field is the bitmap column.
int32_t write_main_fld(sess_ctx *ctx, dop_data *v, const tuple4_fld_desc *col, bool fixed,
                       bool packed, bool bitmap, uint8_t *buf, uint8_t **cursor, uint32_t room,
                       uint32_t position, int32_t strict, int32_t marked)
{
    const ntype *t = &col->type;
    uint8_t code = 0;
    uint16_t len = 0;
    if (packed) {
        // A compressed form has no enciphered variant: storing it would put
        // the column's values on the page in the clear.
        if (col->encrypted != 0)
            return pushed(ctx, NREC_EC_ENCRYPT, kData);
        Packed p;
        if (int32_t rc = pack_fld(ctx, v, t, fixed, bitmap, &p, kData); rc < 0)
            return rc;
        const uint32_t n = packed_total(p);
        if ((p.prefix && p.len > NREC_LONG_LEN_MAX) || n > room)
            return pushed(ctx, NREC_EC_TOO_LONG, kData);
        uint32_t pre = 0;
        if (p.prefix) {
            put_prefix(*cursor, p.len);
            pre = nrec_prefix_size(p.len);
        }
        if (p.len != 0)
            memcpy(*cursor + pre, p.body, p.len);
        set_pair(buf, position, p.code);
        *cursor += n;
        return 0;
    }
    if (col->encrypted == 0) {
        if (int32_t rc =
                bdta3_to_rec_fld_with_len(ctx, *cursor, room, v, t, &len, &code, strict, marked);
            rc < 0)
            return pushed(ctx, rc, kData);
        set_pair(buf, position, code);
        *cursor += len;
        return 0;
    }
    if (int32_t rc = bdta3_to_rec_fld_with_len(ctx, t_plain, NREC_LEN_MAX, v, t, &len, &code,
                                               strict, marked);
        rc < 0)
        return pushed(ctx, rc, kData);
    uint32_t n = 0;
    if (fixed) {
        // The whole field, a NULL's reserved bytes too, is enciphered.
        if (int32_t rc = encipher(ctx, col, t, v, t_plain, len, *cursor, room, &n, kData); rc < 0)
            return rc;
    } else if (code != NREC_PAIR_NULL) {
        const uint32_t pre = (t_plain[0] & 0x80u) != 0 ? 1 : 2;
        const uint32_t plain = len - pre;
        const uint32_t size = cipher_size(col, t, plain, v);
        const uint32_t npre = size != kNullLen ? nrec_prefix_size(size) : 2;
        if (room < npre)
            return pushed(ctx, NREC_EC_TOO_LONG, kData);
        if (int32_t rc = encipher(ctx, col, t, v, t_plain + pre, plain, *cursor + npre, room - npre,
                                  &n, kData);
            rc < 0)
            return rc;
        put_prefix(*cursor, n);
        n += npre;
    }
    set_pair(buf, position, code);
    *cursor += n;
    return 0;
}

// An appended field at *cursor: its header, then its value.
int32_t write_app_fld(sess_ctx *ctx, const dop_data *v, const tuple4_fld_desc *col, bool no_cipher,
                      uint8_t **cursor, uint32_t room, int32_t strict, int32_t marked)
{
    const ntype *t = &col->type;
    uint16_t len = 0;
    uint8_t code = 0;
    if (int32_t rc = bdta3_to_rec_app_fld_with_len(ctx, v, t, strict, marked, t_plain, NREC_LEN_MAX,
                                                   &len, &code);
        rc < 0)
        return pushed(ctx, rc, kApp);
    const uint8_t *bytes = t_plain;
    uint32_t n = len;
    thread_local uint8_t t_sealed[NREC_LEN_MAX];
    if (col->encrypted != 0 && !no_cipher && code != NREC_PAIR_NULL) {
        if (int32_t rc = encipher(ctx, col, t, v, t_plain, len, t_sealed, NREC_LEN_MAX, &n, kApp);
            rc < 0)
            return rc;
        bytes = t_sealed;
    }
    // Header and value are measured together: a header alone must not be
    // left in the record when its value does not fit.
    if (n <= NREC_APP_LONG_LEN_MAX && nrec_app_prefix_size(n) + n > room)
        return pushed(ctx, NREC_EC_TOO_LONG, kApp);
    uint32_t head = 0;
    if (int32_t rc = bdta3_write_app_fld_header(*cursor, room, code, n, &head); rc < 0)
        return pushed(ctx, rc, kApp);
    memcpy(*cursor + head, bytes, n);
    *cursor += head + n;
    return 0;
}

// The batch's cell as a value, when the column exists and has this type.
int32_t read_cell(sess_ctx *ctx, const bdta3 *batch, uint32_t row, uint32_t c, uint16_t code,
                  dop_data *v)
{
    if (c >= batch->n_cols || row >= batch->n_rows || batch->types[c] != code)
        return kBad;
    if (bdta3_col_get_fld_data2(ctx, &batch->cols[c], v, row) == nullptr)
        return kBad;
    return 0;
}

// A map-covered field must sit in a map-covered position: its pair would
// otherwise land past the flag map, in the fields.
bool fits_position(const tuple4_desc *desc, uint32_t position, uint32_t d)
{
    return d < desc->n_flds && (d >= desc->n_stored) == (position >= desc->n_stored);
}

// The field at a record position with its value: appended, compressed or
// plain (enciphered where its column says so).
int32_t write_fld(sess_ctx *ctx, dop_data *v, const tuple4_desc *desc, uint8_t *buf,
                  uint8_t **cursor, uint32_t room, uint32_t position, const int32_t *fixed_flags,
                  int32_t strict, int32_t bitmap, int32_t marked)
{
    const uint32_t d = desc->pos_map[position];
    const tuple4_fld_desc *col = &desc->flds[d];
    if (d >= desc->n_stored)
        return write_app_fld(ctx, v, col, false, cursor, room, strict, marked);
    const bool fixed = fixed_flags != nullptr ? fixed_flags[d] != 0 : is_fixed(col->type.type);
    const bool bitmap_fld = bitmap != 0 && d + 1 == desc->n_flds;
    return write_main_fld(ctx, v, col, fixed, bitmap_fld || col->compressed != 0, bitmap_fld, buf,
                          cursor, room, position, strict, marked);
}

} // namespace

int32_t bdta3_write_data_to_nrec(sess_ctx *ctx, rt_memobj *, dop_data *value,
                                 const tuple4_desc *desc, uint8_t *buf, uint8_t **cursor,
                                 uint32_t room, uint32_t position, const int32_t *fixed_flags,
                                 int32_t strict, int32_t bitmap, int32_t marked)
{
    if (desc->pos_map == nullptr || position >= desc->n_flds ||
        !fits_position(desc, position, desc->pos_map[position]))
        return pushed(ctx, kBad, kData);
    return write_fld(ctx, value, desc, buf, cursor, room, position, fixed_flags, strict, bitmap,
                     marked);
}

int32_t bdta3_write_app_data_to_nrec(sess_ctx *ctx, rt_memobj *, const dop_data *value,
                                     const tuple4_desc *desc, uint8_t **cursor, uint32_t room,
                                     uint32_t fld_no, int32_t strict, int32_t marked)
{
    if (fld_no >= desc->n_flds)
        return pushed(ctx, kBad, kApp);
    return write_app_fld(ctx, value, &desc->flds[fld_no], false, cursor, room, strict, marked);
}

uint8_t *bdta3_convert_to_nrec(sess_ctx *ctx, rt_memobj *, const bdta3 *batch, uint32_t row,
                               uint16_t col_off, const tuple4_desc *desc, uint8_t *buf,
                               uint32_t limit, const int32_t *fixed_flags, int64_t rowno,
                               int32_t *err, int64_t trx_id, int64_t extra_id, int32_t strict,
                               int32_t bitmap, uint16_t n_fixed, dop_data *const *const *repl)
{
    int32_t dummy = 0;
    int32_t &st = err != nullptr ? *err : dummy;
    st = 0;
    auto fail = [&](int32_t rc) -> uint8_t * {
        st = pushed(ctx, rc, kConv);
        return nullptr;
    };
    const uint32_t n = desc->n_flds;
    const uint32_t m = desc->n_stored;
    if (m > n || desc->pos_map == nullptr || limit > NREC_LEN_MAX || n_fixed > n ||
        row >= batch->n_rows)
        return fail(kBad);
    const uint32_t head = nrec_header_size(m);
    if (head > limit)
        return fail(NREC_EC_TOO_LONG);
    memset(buf + 2, 0, head - 2);
    uint8_t *cur = buf + head;
    const uint8_t *end = buf + limit;
    for (uint32_t i = 0; i < n; i++) {
        const uint32_t d = desc->pos_map[i];
        if (!fits_position(desc, i, d))
            return fail(kBad);
        // A variable position may take its value from the caller's
        // replacement array, looked up by the row as column d's selector
        // maps it (column d without the offset, as the caller numbers it).
        const dop_data *rv = nullptr;
        if (repl != nullptr && i >= n_fixed && repl[i - n_fixed] != nullptr) {
            uint32_t idx = row;
            if (d < batch->n_cols && batch->cols[d].row_sel != nullptr)
                idx = batch->cols[d].row_sel[row];
            rv = repl[i - n_fixed][idx];
        }
        dop_data v{};
        if (read_cell(ctx, batch, row, d + uint32_t{col_off}, desc->flds[d].type.type, &v) < 0)
            return fail(kBad);
        if (rv != nullptr)
            v = *rv;
        const uint32_t room = static_cast<uint32_t>(end - cur);
        if (int32_t rc = write_fld(ctx, &v, desc, buf, &cur, room, i, fixed_flags, strict, bitmap,
                                   rv != nullptr ? 1 : 0);
            rc < 0)
            return fail(rc);
    }
    const bool extra = extra_id != 0;
    const bool long_form = desc->trx_trailer != 0 || desc->rowid_not_stored != 0;
    const uint32_t tail =
        nrec_trailer_size(long_form, desc->rowid_not_stored, extra, desc->empty_rollback);
    const uint32_t total = static_cast<uint32_t>(cur - buf) + tail;
    if (total > limit)
        return fail(NREC_EC_TOO_LONG);
    uint8_t *p = cur;
    if (long_form) {
        if (extra) {
            put_le48(p, static_cast<uint64_t>(extra_id));
            p += NREC_EXTRA_LEN;
        }
        if (desc->rowid_not_stored == 0) {
            put_le48(p, static_cast<uint64_t>(rowno));
            p += NREC_ROWID_LEN;
        }
        memcpy(p, nrec_empty_rollback, NREC_ROLLBACK_LEN);
        put_le48(p + NREC_ROLLBACK_LEN, static_cast<uint64_t>(trx_id));
    } else {
        // The short form takes both numbers from the batch's last columns.
        dop_data rid{}, trx{};
        const uint32_t last = batch->n_cols;
        if (last < 2 || read_cell(ctx, batch, row, last - 1, NTYPE_ROWID, &rid) < 0 ||
            read_cell(ctx, batch, row, last - 2, NTYPE_BIGINT, &trx) < 0 || DOP_IS_NULL(rid.flag) ||
            DOP_IS_NULL(trx.flag))
            return fail(kBad);
        if (desc->empty_rollback != 0) {
            memcpy(p, nrec_empty_rollback, NREC_ROLLBACK_LEN);
            p += NREC_ROLLBACK_LEN;
        }
        put_le48(p, static_cast<uint64_t>(rid.rowid.rowno));
        put_le48(p + NREC_ROWID_LEN, static_cast<uint64_t>(trx.i8.v));
    }
    buf[0] = static_cast<uint8_t>((total >> 8) & 0x7F);
    buf[1] = static_cast<uint8_t>(total);
    return buf;
}

/* ---- Record lengths of row ranges ---- */

namespace
{

// A field's stored length in the plain or the appended form (cipher
// included), as the record writer gives it.
int32_t stored_fld_len(const dop_data *v, const tuple4_desc *desc, uint32_t fld_no, bool app,
                       uint16_t *len)
{
    const tuple4_fld_desc *col = &desc->flds[fld_no];
    const ntype *t = &col->type;
    if (col->encrypted == 0 || DOP_IS_NULL(v->flag))
        return app ? bdta3_calc_app_fld_len(v, t, len) : bdta3_calc_plain_fld_len(v, t, len);
    uint32_t data = 0;
    if (int32_t rc = rec_len(v, t, &data); rc < 0)
        return rc;
    const uint32_t size = cipher_size(col, t, data, v);
    if (size == kNullLen || size >= 0xFFFF || size > data + kCipherGrowth)
        return NREC_EC_ENCRYPT;
    const uint32_t n = size + (app ? nrec_app_prefix_size(size) : nrec_prefix_size(size));
    if (app ? size > NREC_APP_LONG_LEN_MAX : n > NREC_LEN_MAX)
        return NREC_EC_TOO_LONG;
    *len = static_cast<uint16_t>(n);
    return 0;
}

// The compressed form's stored length; fixed by the type table.
int32_t packed_len(sess_ctx *ctx, const dop_data *v, const tuple4_desc *desc, uint32_t fld_no,
                   int32_t bitmap, uint16_t *len, const char *fn)
{
    const tuple4_fld_desc *col = &desc->flds[fld_no];
    if (col->encrypted != 0)
        return pushed(ctx, NREC_EC_ENCRYPT, fn);
    Packed p;
    if (int32_t rc = pack_fld(ctx, v, &col->type, is_fixed(col->type.type),
                              bitmap != 0 && fld_no + 1 == desc->n_flds, &p, fn);
        rc < 0)
        return rc;
    const uint32_t n = packed_total(p);
    if (n > NREC_LEN_MAX)
        return pushed(ctx, NREC_EC_TOO_LONG, fn);
    *len = static_cast<uint16_t>(n);
    return 0;
}

// The length in the form the record writer chooses for the field.
int32_t data_len(sess_ctx *ctx, const dop_data *v, const tuple4_desc *desc, uint32_t fld_no,
                 int32_t bitmap, uint16_t *len, const char *fn)
{
    const bool app = fld_no >= desc->n_stored;
    if (!app && (desc->flds[fld_no].compressed != 0 || (bitmap != 0 && fld_no + 1 == desc->n_flds)))
        return packed_len(ctx, v, desc, fld_no, bitmap, len, fn);
    if (int32_t rc = stored_fld_len(v, desc, fld_no, app, len); rc < 0)
        return pushed(ctx, rc, fn);
    return 0;
}

int32_t size_col(sess_ctx *ctx, const bdta3 *batch, uint32_t first, uint32_t end, uint16_t col,
                 uint16_t fld_no, const tuple4_desc *desc, uint32_t *rec_lens, uint16_t *inner_lens,
                 uint16_t start_off, const uint16_t *prev_lens, const int16_t *prev_offs,
                 uint16_t *lens, int16_t *offs, int32_t bitmap, const char *fn)
{
    if (fld_no >= desc->n_flds || col >= batch->n_cols || end > batch->n_rows ||
        batch->types[col] != desc->flds[fld_no].type.type)
        return pushed(ctx, kBad, fn);
    const ntype *t = &desc->flds[fld_no].type;
    for (uint32_t r = first; r < end; r++) {
        dop_data v{};
        if (bdta3_col_get_fld_data2(ctx, &batch->cols[col], &v, r) == nullptr)
            return pushed(ctx, kBad, fn);
        uint16_t l = 0;
        if (int32_t rc = data_len(ctx, &v, desc, fld_no, bitmap, &l, fn); rc < 0)
            return rc;
        const int64_t off = prev_lens != nullptr ? int64_t{prev_lens[r]} + prev_offs[r] : start_off;
        if (off > INT16_MAX)
            return pushed(ctx, NREC_EC_TOO_LONG, fn);
        rec_lens[r] += l;
        lens[r] = l;
        offs[r] = static_cast<int16_t>(off);
        if (inner_lens != nullptr) {
            uint16_t in = 0;
            if (int32_t rc = bdta3_calc_var_data_inner_len(&v, t, &in); rc < 0)
                return pushed(ctx, rc, fn);
            inner_lens[r] = static_cast<uint16_t>(inner_lens[r] + in);
        }
    }
    return 0;
}

} // namespace

int32_t bdta3_calc_packed_data_len(sess_ctx *ctx, const dop_data *value, const tuple4_desc *desc,
                                   uint16_t fld_no, uint16_t *len, int32_t bitmap)
{
    static const char *const fn = "bdta3_calc_packed_data_len";
    if (fld_no >= desc->n_flds)
        return pushed(ctx, kBad, fn);
    return packed_len(ctx, value, desc, fld_no, bitmap, len, fn);
}

int32_t bdta3_calc_app_data_len(sess_ctx *ctx, const dop_data *value, const tuple4_desc *desc,
                                uint16_t fld_no, uint16_t *len)
{
    static const char *const fn = "bdta3_calc_app_data_len";
    if (fld_no >= desc->n_flds)
        return pushed(ctx, kBad, fn);
    if (int32_t rc = stored_fld_len(value, desc, fld_no, true, len); rc < 0)
        return pushed(ctx, rc, fn);
    return 0;
}

int32_t bdta3_calc_unpacked_data_len(sess_ctx *ctx, const dop_data *value, const tuple4_desc *desc,
                                     uint16_t fld_no, uint16_t *len)
{
    static const char *const fn = "bdta3_calc_unpacked_data_len";
    if (fld_no >= desc->n_flds)
        return pushed(ctx, kBad, fn);
    if (fld_no >= desc->n_stored)
        return bdta3_calc_app_data_len(ctx, value, desc, fld_no, len);
    // A NULL variable field takes no bytes of the record's variable part.
    if (DOP_IS_NULL(value->flag)) {
        *len = 0;
        return 0;
    }
    if (int32_t rc = stored_fld_len(value, desc, fld_no, false, len); rc < 0)
        return pushed(ctx, rc, fn);
    return 0;
}

int32_t bdta3_calc_data_len(sess_ctx *ctx, const dop_data *value, const tuple4_desc *desc,
                            uint16_t fld_no, uint16_t *len, int32_t bitmap)
{
    static const char *const fn = "bdta3_calc_data_len";
    if (fld_no >= desc->n_flds)
        return pushed(ctx, kBad, fn);
    return data_len(ctx, value, desc, fld_no, bitmap, len, fn);
}

int32_t bdta3_calc_1st_var_col_len_for_rec(sess_ctx *ctx, const bdta3 *batch, uint32_t first,
                                           uint32_t end, uint16_t col, uint16_t fld_no,
                                           const tuple4_desc *desc, uint32_t *rec_lens,
                                           uint16_t *inner_lens, uint16_t start_off, uint16_t *lens,
                                           int16_t *offs, int32_t bitmap)
{
    return size_col(ctx, batch, first, end, col, fld_no, desc, rec_lens, inner_lens, start_off,
                    nullptr, nullptr, lens, offs, bitmap, "bdta3_calc_1st_var_col_len_for_rec");
}

int32_t bdta3_calc_col_len_for_rec(sess_ctx *ctx, const bdta3 *batch, uint32_t first, uint32_t end,
                                   uint16_t col, uint16_t fld_no, const tuple4_desc *desc,
                                   uint32_t *rec_lens, uint16_t *inner_lens,
                                   const uint16_t *prev_lens, const int16_t *prev_offs,
                                   uint16_t *lens, int16_t *offs, int32_t bitmap)
{
    return size_col(ctx, batch, first, end, col, fld_no, desc, rec_lens, inner_lens, 0, prev_lens,
                    prev_offs, lens, offs, bitmap, "bdta3_calc_col_len_for_rec");
}

int32_t bdta3_calc_rec_len_arr(sess_ctx *ctx, const bdta3 *batch, uint32_t first, uint32_t end,
                               const tuple4_desc *desc, uint16_t n_fixed, uint32_t *rec_lens,
                               uint16_t *inner_lens, const uint8_t *inner_flags, uint16_t **lens,
                               int16_t **offs, uint16_t start_off, const bdta3_rec_limits *limits,
                               int32_t bitmap)
{
    static const char *const fn = "bdta3_calc_rec_len_arr";
    const uint32_t n = desc->n_flds;
    if (n_fixed > n || desc->pos_map == nullptr || first > end)
        return pushed(ctx, kBad, fn);
    for (uint32_t i = n_fixed; i < n; i++) {
        const uint16_t e = desc->pos_map[i];
        const bool inner = inner_flags != nullptr && e < n && inner_flags[e] != 0;
        uint16_t *in = inner ? inner_lens : nullptr;
        const uint32_t k = i - n_fixed;
        const int32_t rc =
            i == n_fixed
                ? bdta3_calc_1st_var_col_len_for_rec(ctx, batch, first, end, e, e, desc, rec_lens,
                                                     in, start_off, lens[k], offs[k], bitmap)
                : bdta3_calc_col_len_for_rec(ctx, batch, first, end, e, e, desc, rec_lens, in,
                                             lens[k - 1], offs[k - 1], lens[k], offs[k], bitmap);
        if (rc < 0)
            return pushed(ctx, rc, fn);
    }
    const uint32_t head = 2 + (n + 2) / 4;
    for (uint32_t r = first; r < end; r++) {
        const uint32_t l = rec_lens[r];
        const uint32_t d = l - head; // unsigned: a length below the header fails every limit
        if (l > limits->max_rec_len || d > limits->rec_data_len_max ||
            (desc->trx_trailer == 0 && d > limits->max_sec_index_size) ||
            (inner_lens != nullptr && inner_lens[r] > limits->max_inner_len))
            return pushed(ctx, NREC_EC_TOO_LONG, fn);
    }
    return 0;
}
