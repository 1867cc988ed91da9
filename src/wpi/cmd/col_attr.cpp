// Column attributes and the description of result columns, read from the
// statement's row implementation descriptor; the server is asked only to
// describe a statement that was prepared on the client alone.
#include <string.h>

#include "wpi/wire/conn_int.h"
#include "wpi/core/desc.h"
#include "wpi/core/diag.h"
#include "wpi/stmt/fetch.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_pub.h"
#include "wpi/core/wpi_stmt.h"
#include "wpi/core/wpi_trc.h"
#include "wpi/core/wpi_trc_args.h"
#include "wv/wpi.h"

namespace
{

// The diagnostic code recorded when a text does not fit the caller's buffer; every text writer
// here pairs it with WSQL_SUCCESS_WITH_INFO and still reports the text's full length.
constexpr int32_t kTextCut = 70004;

bool is_interval(int32_t t)
{
    return t == 20 || t == 21;
}
bool is_char(int32_t t)
{
    return t == 0 || t == 1 || t == 2 || t == 19;
}
bool is_binary(int32_t t)
{
    return t == 12 || t == 17 || t == 18;
}

// Literal suffixes for the interval column types, indexed by bits 8 to 15 of the type's scale. A
// byte can reach 255, so each reader checks that the index is at most 12 before looking it up.
const char *const kQualifier[13] = {
    "' year",           "' year to month",  "' month",         "' day",
    "' day to hour",    "' day to minute",  "' day to second", "' hour",
    "' hour to minute", "' hour to second", "' minute",        "' minute to second",
    "' second"};

// A name of the record into the caller's buffer, cut at whole characters of
// the local code page: 0, or 1 with 70004 recorded when it does not fit.
// The column attributes warn for a short buffer length even without a
// buffer; the description only when there is one.
int32_t put_name(wpi_stmt *stmt, const char *name, bool lower, char *buf, int64_t buf_len,
                 int16_t *text_len, bool warn_without_buf = true)
{
    // The full length is reported whether or not the name fits, so a caller with a short buffer
    // learns how much room it needs.
    const int64_t len = static_cast<int64_t>(strlen(name));
    if (text_len != nullptr)
        *text_len = static_cast<int16_t>(len);
    int32_t r = WSQL_SUCCESS;
    // The buffer needs one byte more than the name for the NUL, so equal lengths warn. For
    // example, a 5-byte name with buf_len 5 is cut and warned. A null buffer warns only when
    // warn_without_buf is set.
    if ((buf != nullptr || warn_without_buf) && buf_len <= len) {
        wpi_stmt_add_err(stmt, kTextCut);
        r = WSQL_SUCCESS_WITH_INFO;
    }
    // A zero or negative length writes nothing, but a warning recorded above still holds.
    if (buf != nullptr && buf_len > 0) {
        int32_t res = 0;
        wpi_strcpy_n_chars(buf, buf_len, name, len, 0, stmt->con->local_code, 1, &res, nullptr,
                           nullptr);
        // Lower-casing runs on the copy already in the buffer, so it sees only the part that fit.
        if (lower)
            wpi_lower_case(stmt->con, buf);
    }
    return r;
}

// A fixed text: copied with its NUL when the buffer is longer; else 70004
// and as much as fits before a NUL.
int32_t put_fixed(wpi_stmt *stmt, const char *text, char *buf, int64_t buf_len, int16_t *text_len)
{
    const int64_t len = static_cast<int64_t>(strlen(text));
    if (text_len != nullptr)
        *text_len = static_cast<int16_t>(len);
    // The buffer must be longer than the text to hold its NUL. For example, "bigint" (6 bytes)
    // needs buf_len 7 or more to come back with WSQL_SUCCESS.
    if (buf != nullptr && buf_len > len) {
        memcpy(buf, text, static_cast<size_t>(len) + 1);
        return WSQL_SUCCESS;
    }
    // The warning is recorded even with no buffer at all, so probing with a null buffer for a
    // non-empty text gives WSQL_SUCCESS_WITH_INFO.
    wpi_stmt_add_err(stmt, kTextCut);
    if (buf != nullptr && buf_len > 0) {
        // Keeps buf_len minus 1 bytes and ends them with a NUL. A 4-byte buffer asked for "bigint"
        // receives "big".
        memcpy(buf, text, static_cast<size_t>(buf_len - 1));
        buf[buf_len - 1] = '\0';
    }
    return WSQL_SUCCESS_WITH_INFO;
}

// The literal prefix and suffix: nothing without a buffer; an empty text is
// just the NUL, without a warning.
int32_t put_literal(wpi_stmt *stmt, const char *text, char *buf, int64_t buf_len, int16_t *text_len)
{
    // A null buffer or a negative length leaves text_len untouched: col_attr's 0 stands and no
    // warning is raised.
    if (buf == nullptr || buf_len < 0)
        return WSQL_SUCCESS;
    // An empty literal fits any buffer, even one of length 0, where only text_len is set.
    if (text[0] == '\0') {
        if (text_len != nullptr)
            *text_len = 0;
        if (buf_len != 0)
            buf[0] = '\0';
        return WSQL_SUCCESS;
    }
    return put_fixed(stmt, text, buf, buf_len, text_len);
}

// Answers for column 0, the bookmark, without reading a record. Numeric fields take fixed values,
// fields 14 and 29 the text "bigint", the other text fields an empty text. Fields 5, 8 to 12, 1006
// and 1008 answer 0. Any field not listed is WPI_ERR_INVALID_ATTR.
int32_t bookmark_attr(wpi_stmt *stmt, uint16_t field, char *buf, int64_t buf_len, int16_t *text_len,
                      int64_t *num)
{
    int64_t v = 0;
    const char *text = nullptr;
    switch (field) {
    case 2:
    case 3:
    case 1002:
    case 1013:
        v = 8;
        break;
    case 4:
    case 1003:
    case 1005:
        v = 19;
        break;
    case 6:
        v = 20;
        break;
    case 13:
        v = 2;
        break;
    case 32:
        v = 10;
        break;
    case 1012:
        v = 1;
        break;
    case 5:
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
    case 1006:
    case 1008:
        break;
    case 14:
    case 29:
        text = "bigint";
        break;
    case 15:
    case 16:
    case 17:
    case 18:
    case 22:
    case 23:
    case 27:
    case 28:
    case 1011:
        text = "";
        break;
    default:
        wpi_stmt_add_err(stmt, WPI_ERR_INVALID_ATTR);
        return WSQL_ERROR;
    }
    // num is written for text fields too, with 0, before their text goes to the buffer.
    if (num != nullptr)
        *num = v;
    return text != nullptr ? put_fixed(stmt, text, buf, buf_len, text_len) : WSQL_SUCCESS;
}

int32_t col_attr(wpi_stmt *stmt, uint16_t column, uint16_t field, void *buffer, int16_t buf_len,
                 int16_t *text_len, int64_t *num)
{
    const wpi_desc &ird = stmt->ird;
    // Field 1001 gives the record count before any state check, so it answers in any statement
    // state. Every other field needs an open cursor, or a statement whose function code is 1 or
    // 28.
    if (field == 1001) {
        if (num != nullptr)
            *num = ird.count;
        return WSQL_SUCCESS;
    }
    // A positioned change on the result leaves its own statement kind but
    // the result open.
    if (stmt->diag.func_code != 1 && stmt->diag.func_code != 28 && stmt->cursor_open != 1) {
        wpi_stmt_add_err(stmt, WPI_ERR_CURSOR_TYPE);
        return WSQL_ERROR;
    }
    // The range check runs before the bookmark branch. Column 0 always passes it and is then
    // refused unless bookmarks are on.
    if (column > ird.count) {
        wpi_stmt_add_err(stmt, WPI_ERR_DESC_INDEX);
        return WSQL_ERROR;
    }
    // The length starts at 0, so numeric fields and unwritten literals leave a defined length.
    if (text_len != nullptr)
        *text_len = 0;
    char *buf = static_cast<char *>(buffer);
    if (column == 0) {
        if (stmt->attrs.use_bookmarks == 0) {
            wpi_stmt_add_err(stmt, WPI_ERR_DESC_INDEX);
            return WSQL_ERROR;
        }
        return bookmark_attr(stmt, field, buf, buf_len, text_len, num);
    }
    const ird_rec *rec = wpi_ird_rec(&ird, column);
    const wpi_con *con = stmt->con;
    const dtype_info &t = rec->col.dtype;
    desc_type d{};
    // The descriptor values are derived from the stored dtype with the connection's dec2doub and
    // vchr_mxsz. The same column can therefore answer differently on connections with other
    // settings.
    wpi_dtype_2_desc_type(&t, &d, con->dec2doub, con->vchr_mxsz);
    const bool lower = con->tcname_lower == 1;
    int64_t v = 0;
    switch (field) {
    case 2:
        v = d.concise_type;
        break;
    case 3:
    case 1013:
        v = d.octet_length;
        break;
    case 4:
    case 1003:
        v = d.length;
        break;
    case 5:
    case 1006:
        v = d.scale;
        break;
    case 6:
        v = wpi_get_column_display_size_by_dtype(&t, con->dec2doub);
        break;
    case 8:
        v = wpi_is_type_unsigned(t.type) != 0 ? 1 : 0;
        break;
    case 9:
        break;
    case 10:
        v = rec->updatable;
        break;
    case 11:
        v = rec->auto_incr == 1 ? 1 : 0;
        break;
    case 12:
        v = wpi_is_sensitive_dtype(t.type) != 0 ? 1 : 0;
        break;
    case 13:
        v = wpi_dtype_search_type(t.type);
        break;
    case 32:
        // Radix: 10 for dtypes 5 to 9, 2 for dtypes 10 and 11, 0 for the rest. This is the same
        // rule as radix_of_dtype in the descriptor code.
        v = (t.type >= 5 && t.type <= 9) ? 10 : (t.type == 10 || t.type == 11) ? 2 : 0;
        break;
    case 1002:
        v = d.type;
        break;
    case 1005:
        v = d.precision;
        break;
    case 1008:
        v = rec->col.nullable;
        break;
    case 1012:
        v = rec->col.unnamed != 0 ? 1 : 0;
        break;
    case 14:
    case 29:
    case 15:
    case 23:
    case 16:
    case 17:
    case 18:
    case 1011:
    case 22:
    case 27:
    case 28:
        // The text fields zero num first, so a caller that also passes num never reads a stale
        // value.
        if (num != nullptr)
            *num = 0;
        switch (field) {
        case 14:
        case 29:
            // Type names read lower case whatever the connection says.
            return put_name(stmt, rec->col.type_name, true, buf, buf_len, text_len);
        case 15:
        case 23:
            return put_name(stmt, rec->col.table_name, lower, buf, buf_len, text_len);
        case 16:
            return put_name(stmt, rec->col.schema_name, lower, buf, buf_len, text_len);
        case 17:
            // Field 17 has no stored text, so it always answers the empty string through
            // put_fixed. That means no warning unless the buffer is null or of length 0.
            return put_fixed(stmt, "", buf, buf_len, text_len);
        case 18:
        case 1011:
            return put_name(stmt, rec->col.name, lower, buf, buf_len, text_len);
        case 22:
            return put_name(stmt, rec->col.base_name, lower, buf, buf_len, text_len);
        case 27:
            return put_literal(stmt,
                               is_interval(t.type) ? "interval '"
                               : is_char(t.type)   ? "'"
                               : is_binary(t.type) ? "0x"
                                                   : "",
                               buf, buf_len, text_len);
        default: { // 28
            if (is_interval(t.type)) {
                // The qualifier index is bits 8 to 15 of the scale. For example, scale 0x0305
                // gives 3, the suffix "' day". An index above 12 answers success, writes nothing
                // and leaves text_len at 0.
                const uint32_t q = (static_cast<uint32_t>(t.scale) >> 8) & 0xFF;
                if (q > 12)
                    return WSQL_SUCCESS;
                return put_literal(stmt, kQualifier[q], buf, buf_len, text_len);
            }
            // Only the char types close with a quote. Binary types have the "0x" prefix and no
            // suffix.
            return put_literal(stmt, is_char(t.type) ? "'" : "", buf, buf_len, text_len);
        }
        }
    default:
        wpi_stmt_add_err(stmt, WPI_ERR_FIELD_ID);
        return WSQL_ERROR;
    }
    if (num != nullptr)
        *num = v;
    return WSQL_SUCCESS;
}

int32_t desc_column(wpi_stmt *stmt, int16_t column, uint8_t *name, int16_t buf_len,
                    int16_t *name_len, int16_t *type, uint64_t *size, int16_t *digits,
                    int16_t *nullable)
{
    // Unlike col_attr, the number is first checked against WPI_MAX_BIND_COL. The deferred describe
    // then runs before any record is read, so the record count below is the described one.
    if (column < 0 || column > WPI_MAX_BIND_COL) {
        wpi_stmt_add_err(stmt, WPI_ERR_COL_NUMBER);
        return WSQL_ERROR;
    }
    // A failing describe returns WSQL_ERROR with no record added here; the describe's own
    // diagnostics stand.
    int32_t rc = wpi_describe_deferred(stmt);
    if (rc != WSQL_SUCCESS && rc != WSQL_SUCCESS_WITH_INFO)
        return WSQL_ERROR;
    const wpi_desc &ird = stmt->ird;
    if (column == 0) {
        if (stmt->attrs.use_bookmarks == 0) {
            wpi_stmt_add_err(stmt, WPI_ERR_DESC_INDEX);
            return WSQL_ERROR;
        }
        // The bookmark column reports type 17 and length WPI_BOOKMARK_LEN; name, digits and
        // nullable are left as the caller had them.
        if (type != nullptr)
            *type = 17;
        if (size != nullptr)
            *size = WPI_BOOKMARK_LEN;
        return WSQL_SUCCESS;
    }
    // This check follows the bookmark branch, so column 0 with bookmarks on answers even when the
    // statement has no result columns.
    if (ird.count == 0) {
        wpi_stmt_add_err(stmt, WPI_ERR_NOT_A_CURSOR);
        return WSQL_ERROR;
    }
    if (column > ird.count) {
        wpi_stmt_add_err(stmt, WPI_ERR_DESC_INDEX);
        return WSQL_ERROR;
    }
    const ird_rec *rec = wpi_ird_rec(&ird, static_cast<uint32_t>(column));
    const wpi_con *con = stmt->con;
    int32_t result = WSQL_SUCCESS;
    // The name is written only when asked for. Passing false means a null name buffer with
    // name_len gives just the length, without 70004.
    if (name != nullptr || name_len != nullptr)
        result = put_name(stmt, rec->col.name, con->tcname_lower == 1,
                          reinterpret_cast<char *>(name), buf_len, name_len, false);
    desc_type d{};
    wpi_dtype_2_desc_type(&rec->col.dtype, &d, con->dec2doub, con->vchr_mxsz);
    if (type != nullptr)
        *type = d.concise_type;
    if (size != nullptr)
        *size = static_cast<uint64_t>(d.length);
    if (digits != nullptr)
        *digits = d.scale;
    if (nullable != nullptr)
        *nullable = rec->col.nullable;
    // A cut-name warning is carried out past the numeric outputs, which are written in either
    // case.
    return result;
}

} // namespace

WV_EXPORT int16_t wpi_col_attr(dhstmt h, uint16_t column, uint16_t field, void *buffer,
                               int16_t buf_len, int16_t *text_len, int64_t *num)
{
    return wpi_entry<wpi_stmt, WPI_STMT_CALL>(
        "wpi_col_attr", h,
        wpi_args(column, wpi_arg::named(field, wpi_trc_get_col_attr_id), buffer, buf_len, text_len,
                 num),
        [&](wpi_stmt *stmt) -> int16_t {
            // The result of col_attr is narrowed to the 16-bit return code of the exported call.
            return static_cast<int16_t>(
                col_attr(stmt, column, field, buffer, buf_len, text_len, num));
        });
}

WV_EXPORT int16_t wpi_desc_column(dhstmt h, int16_t column, uint8_t *name, int16_t buf_len,
                                  int16_t *name_len, int16_t *type, uint64_t *size, int16_t *digits,
                                  int16_t *nullable)
{
    return wpi_entry<wpi_stmt, WPI_STMT_CALL>(
        "wpi_desc_column", h,
        wpi_args(column, wpi_arg::out_text{name, buf_len}, buf_len, name_len,
                 wpi_arg::out_named{type, wpi_trc_get_d_type}, size, digits, nullable),
        [&](wpi_stmt *stmt) -> int16_t {
            // The describe path, including the deferred describe, runs inside the handle's entry
            // wrapper; its result is narrowed to 16 bits.
            return static_cast<int16_t>(
                desc_column(stmt, column, name, buf_len, name_len, type, size, digits, nullable));
        });
}
