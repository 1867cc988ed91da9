// A batch cell from one value in the message encoding, and the text dumps
// of a batch, a row and a typed value.
//
// Message values come from outside: every fixed-width value must have its
// record width, strings their declared bound, dates and zones their ranges,
// before a byte of the cell is written; a value that cannot be stored leaves
// its row NULL.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "base/codec.h"
#include "dta/bdta3_internal.h"
#include "npar/ntype_fixed.h"
#include "wv/aq_print.h"
#include "wv/dta_var.h"
#include "wv/ntype.h"
#include "wv/ntype_code.h"
#include "wv/wvdt.h"
#include "wv/wverr.h"
#include "wv/wvrd.h"
#include "wv/wvtime.h"
#include "wv/wvtime_ivl.h"
#include "wv/xdec.h"
#include "wv/xdec_cast.h"

using namespace wv::dta;

namespace
{

constexpr uint16_t kNullLen = 0xFFFE;
// Codes that put_value returns when a value cannot be stored; kZoneRange is the -6146 that
// msg_time gives for a zone out of range.
constexpr int32_t kInvalidType = -6119;
constexpr int32_t kTruncated = -6108;
constexpr int32_t kOverflow = -6102;
constexpr int32_t kZoneRange = -6146;

// The cell of a row in a fixed-width column, at row times the column's step, computed in size_t;
// for example row 3 at step 8 starts at byte 24.
inline uint8_t *cell_of(coldata *d, uint32_t row)
{
    return d->values + static_cast<size_t>(row) * static_cast<uint32_t>(d->step);
}

} // namespace

namespace wv::dta
{

// A nonzero width makes put_value refuse any length but that one before it reads a byte. A zero
// leaves the length to the type's own case: the DEC forms, for example, get their bounds in
// msg_dec.
uint32_t msg_width(uint16_t t)
{
    switch (t) {
    // The widths messages have always been checked against where they
    // differ from the type table's: a BOOLEAN of one byte, no width for the
    // DEC record forms, NULL and B-tree pointers.
    case NTYPE_BOOLEAN:
        return 1;
    case NTYPE_DEC4:
    case NTYPE_DEC8:
    case NTYPE_NULL:
    case NTYPE_BTR_POINTER:
        return 0;
    default:
        return ntype_get_fixed_len_low(t);
    }
}

// The decoder is chosen by code, and any code not listed, 27 among them, takes the zoned datetime2
// decoder. Validation then checks date fields for 14, time fields for 15 and 22, and the whole
// datetime for the rest. out is written only when every check passes, so a failure leaves it as it
// was.
int32_t msg_time(uint16_t t, const uint8_t *b, wvtime *out)
{
    // Starts zeroed, so any field the chosen decoder leaves alone reads as zero in the validation
    // below.
    wvtime v{};
    switch (t) {
    case 14:
        wv_date_decode_fast(b, &v);
        break;
    case 15:
        wv_time_decode_fast(b, &v);
        break;
    case 16:
        wvdt_decode_fast(b, &v);
        break;
    case 22:
        wv_time_tz_decode_fast(b, &v);
        break;
    case 23:
        wvdt_tz_decode_fast(b, &v);
        break;
    case 26:
        wvdt2_decode_fast(b, &v);
        break;
    default:
        wvdt2_tz_decode_fast(b, &v);
        break;
    }
    int32_t rc = 0;
    if (t == 14)
        rc = wvtime_date_validate(v.year, v.month, v.day);
    else if (t == 15 || t == 22)
        rc = wvtime_time_validate(v.hour, v.minute, v.second, wvtime_get_msec(&v));
    else
        rc = wvtime_datetime_validate(v);
    if (rc < 0)
        return rc;
    // Only the zoned codes 22, 23 and 27 get the zone check, and a zone of 1000 skips it; for
    // example, a zone of 900 returns kZoneRange.
    if ((t == 22 || t == 23 || t == 27) && v.zone != 1000 && (v.zone < -779 || v.zone > 840))
        return kZoneRange;
    *out = v;
    return 0;
}

// Each step can fail with its own code: length bounds, a check of the raw bytes, conversion to
// xdec, then fitting to the precision and scale. out is written only after all of them succeed.
int32_t msg_dec(const uint8_t *b, uint32_t len, uint32_t prec, uint32_t scale, xdec *out)
{
    // The length first: the stored-form readers take 16 bits of it.
    if (len < 1 || len > XDEC_REC_MAX_LEN)
        return kInvalidDecimal;
    // The record bytes are validated before xdec_move_from_nrec reads them.
    int32_t rc = xdec_validate(b, static_cast<uint16_t>(len));
    if (rc < 0)
        return rc;
    xdec v;
    rc = xdec_move_from_nrec(&v, b, static_cast<uint16_t>(len));
    if (rc < 0)
        return rc;
    rc = xdec_format(&v, prec, scale);
    if (rc < 0)
        return rc;
    // After fitting, a length outside 1 to XDEC_REC_MAX_LEN is not refused outright: the value
    // passes only if the calculation-form validation accepts it.
    if (v.len < 1 || v.len > XDEC_REC_MAX_LEN) {
        rc = xdec_validate_for_calc(&v, "bdta3_from_msg");
        if (rc < 0)
            return rc;
    }
    *out = v;
    return 0;
}

// When the host sets float_no_check, every value passes. Otherwise NaN, or anything
// ntype_is_double_overflow flags, is refused.
bool msg_float_ok(double v)
{
    return global_dta_var.float_no_check != 0 || !(isnan(v) || ntype_is_double_overflow(v) != 0);
}

} // namespace wv::dta

namespace
{

// A packed date/time decoded and checked as the typed reader checks it.
int32_t put_time(uint8_t *cell, uint16_t t, const uint8_t *b)
{
    wvtime v{};
    int32_t rc = msg_time(t, b, &v);
    if (rc < 0)
        return rc;
    // Only the first 13 bytes of the wvtime go into the cell; cell_text reads back the same 13
    // bytes.
    memcpy(cell, &v, 13);
    return 0;
}

int32_t put_dec(sess_ctx *, uint8_t *cell, const uint8_t *b, uint16_t len, const ntype *type)
{
    xdec v;
    int32_t rc = msg_dec(b, len, type->len, type->prec, &v);
    if (rc < 0)
        return rc;
    // The whole xdec is stored, and cell_text copies it back whole for codes 9, 24 and 25.
    memcpy(cell, &v, sizeof v);
    return 0;
}

// Writes one value into a row whose flag bdta3_from_msg has already set to 1, and returns 0 or a
// negative code. The width check comes first, so every fixed-width case below reads only bytes
// that len covers.
int32_t put_value(sess_ctx *ctx, rt_memobj *mo, const uint8_t *b, uint16_t len, bdta3_col *slot,
                  uint32_t row, const ntype *type)
{
    coldata *d = slot->data;
    const uint16_t t = type->type;
    const uint32_t w = msg_width(t);
    if (w != 0 && len != w)
        return kInvalidMessage;
    // The setters take a null pointer for NULL: an empty value is "".
    const char *text = len > 0 ? reinterpret_cast<const char *>(b) : "";
    switch (t) {
    case 0:
    case 2:
        if (type->len < len)
            return kTruncated;
        return bdta3_set_str_from_str_with_len(ctx, mo, slot, row, text, len);
    case 1: {
        if (type->len < len)
            return kTruncated;
        int32_t rc = bdta3_set_str_from_str_with_len(ctx, mo, slot, row, text, len);
        // The cell is read even on failure, but it is used only when the setter returned 0. For a
        // bound of 10 and the value "abc", len is 3 and n_blank becomes 7.
        colstr *c = str_cell(d, row);
        if (rc == 0 && c->len < type->len)
            c->n_blank = type->len - c->len;
        return rc;
    }
    // Codes 17 and 18 are bounded by the type's length like 0 to 2. Codes 12 and 19 below take
    // binary of any length.
    case 17:
    case 18:
        if (type->len < len)
            return kTruncated;
        return bdta3_set_str_from_binary(ctx, mo, slot, row, text, len);
    case 12:
    case 19:
        return bdta3_set_str_from_binary(ctx, mo, slot, row, text, len);
    case 3:
    case 5:
    case 6:
    case 7: {
        // All four codes are stored as 32-bit values. The byte 0xFF gives 255 under code 3 and -1
        // under code 5; codes 6 and 7 are read little-endian.
        int32_t v = t == 3   ? b[0]
                    : t == 5 ? static_cast<int8_t>(b[0])
                    : t == 6 ? static_cast<int16_t>(wv::load_le16(b))
                             : static_cast<int32_t>(wv::load_le32(b));
        memcpy(cell_of(d, row), &v, 4);
        return 0;
    }
    case 8:
        // The eight bytes are copied as they come, with no byte-order conversion.
        memcpy(cell_of(d, row), b, 8);
        return 0;
    case 10:
    case 11: {
        double v;
        // A REAL is widened only for the range test; the cell still receives the w bytes of the
        // message, not the double.
        if (t == 10) {
            float f;
            memcpy(&f, b, 4);
            v = f;
        } else {
            memcpy(&v, b, 8);
        }
        if (!msg_float_ok(v))
            return kOverflow;
        memcpy(cell_of(d, row), b, w);
        return 0;
    }
    case 13: {
        // The state in the flag, the column marked so that the packers
        // send it in the ordinary form.
        if (b[0] > 1)
            return kInvalidMessage;
        // The 0 or 1 goes both into the cell and into the row's flag. In such a column the flag
        // carries the value itself, and NULL is flag 2, as bdta3_from_msg sets it.
        int32_t v = b[0];
        memcpy(cell_of(d, row), &v, 4);
        d->null_flags[row] = b[0];
        d->bool_in_flag = 1;
        return 0;
    }
    case 14:
    case 15:
    case 16:
    case 22:
    case 23:
    case 26:
    case 27:
        return put_time(cell_of(d, row), t, b);
    case 20: {
        interval_ym v;
        wv_interval_ym_read_from_rec(b, &v);
        memcpy(cell_of(d, row), &v, sizeof v);
        return 0;
    }
    case 21: {
        interval_dt v;
        wv_interval_dt_read_from_rec(b, &v);
        memcpy(cell_of(d, row), &v, sizeof v);
        return 0;
    }
    case 28: {
        wvrd rd;
        // The ROWID record holds a big-endian 16-bit first part, a 32-bit second part and a 48-bit
        // row in bytes 6 to 11. First and second both -1 with an all-ones row mark the empty
        // ROWID, stored with row -1; any other row keeps its unsigned 48-bit value.
        rd.first = static_cast<int16_t>(wv::load_be16(b));
        rd.second = static_cast<int32_t>(wv::load_be32(b + 2));
        uint64_t r = (static_cast<uint64_t>(wv::load_be16(b + 6)) << 32) | wv::load_be32(b + 8);
        rd.row = rd.first == -1 && rd.second == -1 && r == 0xFFFFFFFFFFFFull
                     ? -1
                     : static_cast<int64_t>(r);
        memcpy(cell_of(d, row), &rd, sizeof rd);
        return 0;
    }
    case 9:
    case 24:
    case 25:
        return put_dec(ctx, cell_of(d, row), b, len, type);
    default:
        // bdta3_from_msg already refuses code 4 and codes above 28, so this case covers only codes
        // it lets through without a case here.
        return kInvalidType;
    }
}

} // namespace

// Steps run in this order: the row check, an empty string as NULL when asked, the NULL length
// marker, the type filter, flag 1, the value, and on failure the cleanup to NULL with the code
// pushed. The return value is 0 or the failure code.
WV_EXPORT int32_t bdta3_from_msg(sess_ctx *ctx, rt_memobj *memobj, const uint8_t *bytes,
                                 uint16_t len, bdta3 *batch, uint32_t row, uint16_t c,
                                 const ntype *type, int32_t empty_is_null)
{
    bdta3_col *slot = &batch->cols[c];
    coldata *d = slot->data;
    const uint16_t t = type->type;
    // Beyond the capacity is a caller's fault, as for the setters.
    row_check(d, row);
    // The empty-is-NULL rule applies only to codes 0 to 2; for example an empty value of code 1
    // becomes NULL rather than a blank-padded string, while binary codes 17 and 18 still store an
    // empty value.
    if (len == 0 && empty_is_null != 0 && t <= 2) {
        d->null_flags[row] = 0;
        return 0;
    }
    if (len == kNullLen) {
        if (t == 13)
            d->bool_in_flag = 1;
        // A boolean column keeps NULL as flag 2, because flags 0 and 1 hold its values.
        d->null_flags[row] = t == 13 ? 2 : 0;
        return 0;
    }
    int32_t rc = t > 28 || t == 4 ? kInvalidType : 0;
    if (rc == 0) {
        // Flag 1 first: the string setters see the row as a value.
        d->null_flags[row] = 1;
        rc = put_value(ctx, memobj, bytes, len, slot, row, type);
    }
    if (rc < 0) {
        // NULL: no flag 1 over a cell that was not written, whose bytes
        // a string release would take for its own.
        if (class_of(t) == Cls::str) {
            colstr *cell = str_cell(d, row);
            // Only bytes outside the column's local string space are handed to mo_free. The cell
            // is then cleared in either case, so no reader follows the old pointer.
            if (d->null_flags[row] != 0 && cell->data != nullptr &&
                !bdta3_str_is_in_local(d, cell->data))
                mo_free(ctx, memobj, cell->data);
            store_str_cell(cell, 0, 0, nullptr);
        }
        d->null_flags[row] = 0;
        push(ctx, rc, "bdta3_from_msg");
    }
    return rc;
}

/* ---- Dumps ------------------------------------------------------------------------ */

namespace
{

// line shortens long strings and prints doubles with %f; batch and value print doubles with 52
// decimals.
enum class Where { line, batch, value };

// The text of one cell by type code into buf (BDTA3_PRINT_COL_MAX + 1
// bytes); its length.
int cell_text(char *buf, uint16_t t, const void *cell, uint32_t len, const char *bytes, Where w)
{
    constexpr size_t kRoom = BDTA3_PRINT_COL_MAX + 1;
    int n = 0;
    switch (t) {
    case 0:
    case 1:
    case 2:
    case 17:
    case 18:
        // In a single-row line, a string longer than BDTA3_LOCAL_STR_PER_ROW is replaced by a
        // fixed text.
        if (w == Where::line && len > BDTA3_LOCAL_STR_PER_ROW)
            return snprintf(buf, kRoom, "too long to show");
        n = snprintf(buf, kRoom, "%.*s", static_cast<int>(len), bytes != nullptr ? bytes : "");
        break;
    case 3:
    case 5:
    case 6:
    case 7: {
        int32_t v;
        memcpy(&v, cell, 4);
        n = snprintf(buf, kRoom, "%d", v);
        break;
    }
    case 8: {
        long long v;
        memcpy(&v, cell, 8);
        n = snprintf(buf, kRoom, "%lld", v);
        break;
    }
    case 9:
    case 24:
    case 25: {
        xdec v;
        memcpy(&v, cell, sizeof v);
        char text[100];
        uint32_t tl = 0;
        // A failed conversion prints an empty text instead of the buffer's contents.
        if (xdec_to_char(&v, text, sizeof text, &tl) < 0)
            tl = 0;
        n = snprintf(buf, kRoom, "%.*s", static_cast<int>(tl), text);
        break;
    }
    case 10: {
        float v;
        memcpy(&v, cell, 4);
        n = snprintf(buf, kRoom, "%f", static_cast<double>(v));
        break;
    }
    case 11: {
        double v;
        memcpy(&v, cell, 8);
        // For example, 0.1 shows as 0.100000 in a row line, but with 52 decimals in a batch or
        // value dump.
        n = w == Where::line ? snprintf(buf, kRoom, "%f", v) : snprintf(buf, kRoom, "%63.52lf", v);
        break;
    }
    case 14:
    case 15:
    case 16:
    case 22:
    case 23:
    case 26:
    case 27: {
        wvtime v;
        memcpy(&v, cell, 13);
        char text[WVTIME_TEXT_MAX + 1] = "";
        if (wvtime_to_char(&v, t, -1, text) < 0)
            text[0] = '\0';
        n = snprintf(buf, kRoom, "%s", text);
        break;
    }
    case 20: {
        interval_ym v;
        memcpy(&v, cell, sizeof v);
        char text[INTERVAL_TEXT_MAX + 1] = "";
        wv_interval_ym_to_char(&v, text, 0);
        n = snprintf(buf, kRoom, "%s", text);
        break;
    }
    case 21: {
        interval_dt v;
        memcpy(&v, cell, sizeof v);
        char text[INTERVAL_TEXT_MAX + 1] = "";
        wv_interval_dt_to_char(&v, text, 0);
        n = snprintf(buf, kRoom, "%s", text);
        break;
    }
    case 28: {
        wvrd rd;
        memcpy(&rd, cell, sizeof rd);
        char text[100];
        // Any encoded length other than WVRD_TEXT_LEN prints the error text instead.
        if (wvrd_base64_from_wvrd(&rd, text, sizeof text) != WVRD_TEXT_LEN)
            n = snprintf(buf, kRoom, "ROWID data error");
        else
            n = snprintf(buf, kRoom, "%.*s", WVRD_TEXT_LEN, text);
        break;
    }
    default:
        n = snprintf(buf, kRoom, "-");
        break;
    }
    // snprintf gives the length it wanted; the buffer holds at most this.
    return n < 0 ? 0 : (n > static_cast<int>(BDTA3_PRINT_COL_MAX) ? BDTA3_PRINT_COL_MAX : n);
}

// The text of a batch cell (through the selector), or null for a cell
// without a value.
const char *batch_cell(char *buf, const bdta3 *b, uint32_t row, uint16_t c, Where w, int *n)
{
    const bdta3_col *s = &b->cols[c];
    const uint16_t t = b->types[c];
    // A column without data or a ptr member prints "-" through the default case of cell_text.
    if (s->data == nullptr || s->data->ptr == nullptr) {
        *n = cell_text(buf, 0xFFFF, nullptr, 0, nullptr, w);
        return buf;
    }
    const void *cell = s->data->ptr(s, row);
    // A null from ptr means the cell has no value, and both dumps print NULL for it.
    if (cell == nullptr)
        return nullptr;
    if (class_of(t) == Cls::str) {
        const auto *cs = static_cast<const colstr *>(cell);
        *n = cell_text(buf, t, cell, cs->len, cs->data, w);
    } else {
        *n = cell_text(buf, t, cell, 0, nullptr, w);
    }
    return buf;
}

} // namespace

// Cells are joined with '|', a cell without a value is written as NULL, and a newline and
// terminator close the line. The return value leaves out the newline: two columns holding 1 and no
// value give "1|NULL\n" and return 6.
WV_EXPORT int32_t bdta3_print_single_row(char *line, const bdta3 *batch, uint32_t row)
{
    char buf[BDTA3_PRINT_COL_MAX + 1];
    size_t at = 0;
    line[0] = '\0';
    for (uint16_t c = 0; c < batch->n_cols; c++) {
        int n = 0;
        const char *text = batch_cell(buf, batch, row, c, Where::line, &n);
        if (text == nullptr) {
            memcpy(line + at, "NULL", 4);
            at += 4;
        } else {
            memcpy(line + at, text, static_cast<size_t>(n));
            at += static_cast<size_t>(n);
        }
        if (c + 1 < batch->n_cols)
            line[at++] = '|';
    }
    line[at] = '\n';
    line[at + 1] = '\0';
    return static_cast<int32_t>(at);
}

// Prints a header, then one line per row numbered from first_number with tab-ended cells. The
// return value is the result of the last print; for zero rows it is 0 after the header.
WV_EXPORT int32_t bdta3_print_ex(FILE *stream, const bdta3 *batch, uint32_t first_number)
{
    int32_t rc = aq_fprintf_inner(stream, "rows: %d, cols: %d\n", static_cast<int>(batch->n_rows),
                                  static_cast<int>(batch->n_cols));
    if (batch->n_rows == 0)
        return 0;
    char buf[BDTA3_PRINT_COL_MAX + 1];
    for (uint32_t r = 0; r < batch->n_rows; r++) {
        rc = aq_fprintf_inner(stream, "%3d  ", static_cast<int>(r + first_number));
        for (uint16_t c = 0; c < batch->n_cols; c++) {
            int n = 0;
            const char *text = batch_cell(buf, batch, r, c, Where::batch, &n);
            rc = text == nullptr ? aq_fprintf_inner(stream, "NULL\t")
                                 : aq_fprintf_inner(stream, "%.*s\t", n, text);
        }
        rc = aq_fprintf_inner(stream, "\n");
    }
    return rc;
}

WV_EXPORT int32_t bdta3_print(FILE *stream, const bdta3 *batch)
{
    return bdta3_print_ex(stream, batch, 0);
}

// Codes 4, 12, 13, 19 and those above 28 print "-". A string prints from its length and data, and
// any other class points cell_text at its union member; a class with no case here is read as a
// ROWID assembled from the three rowid fields. The text is followed by a space.
WV_EXPORT int32_t dop_data_print(FILE *stream, uint16_t type, const dop_data *value)
{
    char buf[BDTA3_PRINT_COL_MAX + 1];
    int n = 0;
    if (type > 28 || type == 4 || type == 12 || type == 13 || type == 19) {
        n = cell_text(buf, 0xFFFF, nullptr, 0, nullptr, Where::value);
    } else if (class_of(type) == Cls::str) {
        n = cell_text(buf, type, nullptr, value->str.len, value->str.data, Where::value);
    } else {
        const void *cell = nullptr;
        wvrd rd;
        switch (class_of(type)) {
        case Cls::i4:
            cell = &value->i4.v;
            break;
        case Cls::i8:
            cell = &value->i8.v;
            break;
        case Cls::f4:
            cell = &value->f4.v;
            break;
        case Cls::f8:
            cell = &value->f8.v;
            break;
        case Cls::dec:
            cell = &value->dec.v;
            break;
        case Cls::datetime:
            cell = &value->time.v;
            break;
        case Cls::ivym:
            cell = &value->ym.v;
            break;
        case Cls::ivdt:
            cell = &value->dt.v;
            break;
        default:
            rd.first = value->rowid.p1;
            rd.second = value->rowid.p2;
            rd.row = value->rowid.rowno;
            cell = &rd;
            break;
        }
        n = cell_text(buf, type, cell, 0, nullptr, Where::value);
    }
    return aq_fprintf_inner(stream, "%.*s ", n, buf);
}
