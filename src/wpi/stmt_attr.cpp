// Statement attributes: those kept in the statement and those kept in the
// header of one of its current descriptors, and the replacement of its
// application descriptors by explicit ones.
#include <string.h>

#include "wpi/wire/conn_int.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_stmt.h"
#include "wpi/core/wpi_trc_args.h"
#include "wpi/stmt/cursor.h"
#include "wv/wv_codepage.h"

namespace
{

// Code recorded as a warning whenever a stored value differs from the one asked for. The public
// call then reports success with info.
constexpr int32_t kWarnChanged = 70007;
// The largest int32. Timeouts outside 0 to this value are clamped to it.
constexpr int64_t kMaxTimeout = 2147483647;

// Integer attributes arrive in the pointer argument itself, so it is read back as a signed
// integer.
int64_t as_int(const void *value)
{
    return static_cast<int64_t>(reinterpret_cast<intptr_t>(value));
}

// Puts an explicit descriptor (or the implicit one, for null) in place of
// the current application row (row 1) or parameter (0) descriptor.
int32_t set_app_desc(wpi_stmt *stmt, void *value, bool row)
{
    // cur is a reference, so the assignment below replaces the statement's own current-descriptor
    // pointer.
    wpi_desc *&cur = row ? stmt->cur_ard : stmt->cur_apd;
    wpi_desc *other = row ? stmt->cur_apd : stmt->cur_ard;
    wpi_desc *own = row ? &stmt->ard : &stmt->apd;
    wpi_desc *want = own;
    if (value != nullptr && value != own) {
        if (hhead_magic_valid(value, WSQL_HANDLE_DESC) == 0)
            return WPI_ERR_ATTR_VALUE;
        want = static_cast<wpi_desc *>(value);
        // Only the application's own descriptors of this connection: one of
        // another connection would be freed under the statement at that
        // connection's logout.
        if (want->kind != WPI_DESC_EXPLICIT || want->owner != stmt->con)
            return WPI_ERR_ATTR_VALUE;
    }
    if (want == cur)
        return 0;
    // One explicit descriptor may be current in both slots, yet the statement is linked to it only
    // once. It is unlinked only when the other slot does not use it, and linked only when the
    // other slot does not already hold it. Example: descriptor D set as the row descriptor and
    // then as the parameter descriptor is linked once. Resetting the row descriptor to null keeps
    // the link, because the parameter slot still holds D.
    if (cur->kind == WPI_DESC_EXPLICIT && cur != other)
        wpi_desc_unlink_user(cur, stmt);
    cur = want;
    if (want != own && want != other)
        wpi_desc_link_user(want, stmt);
    return 0;
}

int32_t set_fetch_pkg(wpi_stmt *stmt, int64_t v)
{
    // When the connection's fetch package size is 0, the statement's size is forced to 0 with a
    // warning, whatever is asked. Otherwise values outside 32..65536 are clamped with a warning:
    // 10 becomes 32, 100000 becomes 65536, and 4096 is kept.
    if (stmt->con->fetch_pkg_size == 0) {
        stmt->fetch_pkg_size = 0;
    } else if (v >= 32 && v <= 65536) {
        stmt->fetch_pkg_size = static_cast<int32_t>(v);
        return 0;
    } else {
        stmt->fetch_pkg_size = v < 32 ? 32 : 65536;
    }
    wpi_stmt_add_err(stmt, kWarnChanged);
    return 1;
}

// The result (0 or 1), or a negative code to record.
int32_t set_attr(wpi_stmt *stmt, int32_t attr, void *value)
{
    stmt_attrs &a = stmt->attrs;
    int64_t v = as_int(value);
    switch (attr) {
    // Sensitivity 1 also sets concurrency to 1, and any other sensitivity sets it to 3. Cursor
    // type is set to 3 in every case.
    case -2: // sensitivity
        if (v < 0 || v > 2)
            return WPI_ERR_ATTR_VALUE;
        a.sensitivity = static_cast<int32_t>(v);
        a.concurrency = v == 1 ? 1 : 3;
        a.cursor_type = 3;
        return 0;
    case -1: // scrollable
        if (v != 0 && v != 1)
            return WPI_ERR_ATTR_VALUE;
        a.scrollable = static_cast<uint8_t>(v);
        a.cursor_type = v == 1 ? 3 : 0;
        return 0;
    case 0:
        // Example: -5 or 3,000,000,000 both store 2147483647 and add the warning.
        if (v < 0 || v > kMaxTimeout) {
            a.query_timeout = kMaxTimeout;
            wpi_stmt_add_err(stmt, kWarnChanged);
            return 1;
        }
        a.query_timeout = v;
        return 0;
    case 1:
        // Zero is stored as UINT64_MAX, and get_attr turns UINT64_MAX back into 0, so 0
        // round-trips.
        a.max_rows = v == 0 ? UINT64_MAX : static_cast<uint64_t>(v);
        return 0;
    case 2:
        // Any value stores 0 and adds the warning.
        a.noscan = 0;
        wpi_stmt_add_err(stmt, kWarnChanged);
        return 1;
    case 3:
        a.max_length = static_cast<uint64_t>(v);
        return 0;
    case 4:
    case 8:
    case 10:
        return WPI_ERR_NOT_IMPLEMENTED;
    case 5:
        // Bind types are row sizes: a negative one would step the fetch
        // outside the application's rows.
        if (v < 0)
            return WPI_ERR_ATTR_VALUE;
        stmt->cur_ard->bind_type = v;
        return 0;
    case 6:
        if (v < 0 || v > 3)
            return WPI_ERR_ATTR_VALUE;
        // A statement prepared from the result-set cache is answered with a
        // result that was made under the old cursor type.
        if (stmt->cursor_open == 1 || stmt->from_cache == 1)
            return WPI_ERR_CURSOR_STATE;
        a.cursor_type = static_cast<int32_t>(v);
        // Type 0 clears scrollable. Type 3 sets it, with sensitivity 1 under concurrency 1 and 0
        // otherwise. Types 1 and 2 set it and, unless concurrency is 1, give sensitivity 2 for
        // type 2 and 0 for type 1.
        if (v == 0) {
            a.scrollable = 0;
        } else if (v == 3) {
            a.scrollable = 1;
            a.sensitivity = a.concurrency == 1 ? 1 : 0;
        } else {
            a.scrollable = 1;
            if (a.concurrency != 1)
                a.sensitivity = v == 2 ? 2 : 0;
        }
        return 0;
    case 7:
        if (v < 1 || v > 4)
            return WPI_ERR_ATTR_VALUE;
        if (stmt->cursor_open == 1)
            return WPI_ERR_CURSOR_STATE;
        // Sensitivity follows the new concurrency: 1 for concurrency 1, 0 for any other value.
        a.concurrency = static_cast<int32_t>(v);
        a.sensitivity = v == 1 ? 1 : 0;
        return 0;
    case 9:
    case 27:
        // A negative size read as an unsigned count would overrun every row
        // array.
        if (v <= 0)
            return WPI_ERR_ATTR_VALUE;
        stmt->cur_ard->array_size = v;
        return 0;
    case 11:
        if (v != 0 && v != 1)
            return WPI_ERR_ATTR_VALUE;
        // Retrieval is always stored as on; asking for 0 only adds the warning.
        a.retrieve_data = 1;
        if (v == 0) {
            wpi_stmt_add_err(stmt, kWarnChanged);
            return 1;
        }
        return 0;
    case 12:
        if (v < 0 || v > 2)
            return WPI_ERR_INVALID_PARAMETER;
        if (stmt->cursor_open == 1)
            return WPI_ERR_CURSOR_STATE;
        a.use_bookmarks = static_cast<uint64_t>(v);
        return 0;
    // These attributes can only be read through get_attr; setting them is refused.
    case 14:
    case 10012:
    case 10013:
        return WPI_ERR_ATTR_READONLY;
    case 15:
        if (v != 0 && v != 1)
            return WPI_ERR_ATTR_VALUE;
        a.enable_auto_ipd = static_cast<uint8_t>(v);
        return 0;
    case 16:
        // From here on, pointer-valued attributes store the caller's address itself rather than an
        // integer read from it.
        a.fetch_bookmark = value;
        return 0;
    case 17:
        stmt->cur_apd->bind_offset = static_cast<int64_t *>(value);
        return 0;
    case 18:
        if (v < 0)
            return WPI_ERR_ATTR_VALUE;
        stmt->cur_apd->bind_type = v;
        return 0;
    case 19:
        stmt->cur_apd->array_status = static_cast<uint16_t *>(value);
        return 0;
    case 20:
        stmt->ipd.array_status = static_cast<uint16_t *>(value);
        return 0;
    case 21:
        stmt->ipd.rows_processed = static_cast<int64_t *>(value);
        return 0;
    case 22:
        if (v <= 0)
            return WPI_ERR_ATTR_VALUE;
        stmt->cur_apd->array_size = v;
        return 0;
    case 23:
        stmt->cur_ard->bind_offset = static_cast<int64_t *>(value);
        return 0;
    case 24:
        stmt->cur_ard->array_status = static_cast<uint16_t *>(value);
        return 0;
    case 25:
        stmt->ird.array_status = static_cast<uint16_t *>(value);
        return 0;
    case 26:
        stmt->ird.rows_processed = static_cast<int64_t *>(value);
        return 0;
    // Descriptor handles go through set_app_desc, where null restores the statement's implicit
    // descriptor.
    case 10010:
        return set_app_desc(stmt, value, true);
    case 10011:
        return set_app_desc(stmt, value, false);
    case 10014:
        if (v != 0 && v != 1)
            return WPI_ERR_ATTR_VALUE;
        a.metadata_id = static_cast<uint8_t>(v);
        return 0;
    case 12427:
        if (v != 0 && v != 1)
            return WPI_ERR_INVALID_PARAMETER;
        stmt->quote_replace = static_cast<uint8_t>(v);
        return 0;
    case 20000: {
        // cp != v refuses values that do not fit in 32 bits: 4294967302 truncates to 6 and is
        // refused.
        auto cp = static_cast<int32_t>(v);
        // UTF-16 is refused as for the connection: the text routines of a
        // statement work on byte texts.
        if (cp != v || pg_check_encoding(cp) == 0 || cp == PG_UTF16)
            return WPI_ERR_INVALID_PARAMETER;
        stmt->local_code = cp;
        return 0;
    }
    case 20001:
        if (v != 0 && v != 1)
            return WPI_ERR_ATTR_VALUE;
        stmt->batch.ignore_errs = static_cast<uint8_t>(v);
        return 0;
    case 20002:
        stmt->batch.max_errs = v;
        return 0;
    case 20003:
        if (v < 0)
            return WPI_ERR_ATTR_VALUE;
        stmt->cur_ard->ind_bind_type = v;
        return 0;
    case 20004:
        if (v < 0)
            return WPI_ERR_ATTR_VALUE;
        stmt->cur_apd->ind_bind_type = v;
        return 0;
    case 20005:
        return set_fetch_pkg(stmt, v);
    case 20006:
        stmt->cur_apd->affect_rows = static_cast<int64_t *>(value);
        return 0;
    case 87654:
        if (v != 0 && v != 1)
            return WPI_ERR_INVALID_PARAMETER;
        a.flag_87654 = static_cast<uint8_t>(v);
        return 0;
    default:
        return WPI_ERR_INVALID_ATTR;
    }
}

// The caller's output area and the number of bytes written into it, which is handed back through
// the length argument.
struct Read {
    void *buf;
    int32_t len = 0;
};

int32_t put64(Read &r, int64_t v)
{
    memcpy(r.buf, &v, 8);
    r.len = 8;
    return 0;
}

int32_t put32(Read &r, int32_t v)
{
    memcpy(r.buf, &v, 4);
    r.len = 4;
    return 0;
}

int32_t put_ptr(Read &r, const void *p)
{
    memcpy(r.buf, &p, sizeof p);
    r.len = 8;
    return 0;
}

// Each attribute is copied out at a fixed width: 8 bytes for most and 4 for the int32 ones.
// Attribute 20002 can be set but has no case here, so reading it gives WPI_ERR_INVALID_ATTR.
int32_t get_attr(wpi_stmt *stmt, int32_t attr, Read &r)
{
    const stmt_attrs &a = stmt->attrs;
    switch (attr) {
    case -2:
        return put64(r, a.sensitivity);
    case -1:
        return put64(r, a.scrollable);
    case 0:
        return put64(r, a.query_timeout);
    case 1:
        return put64(r, a.max_rows == UINT64_MAX ? 0 : static_cast<int64_t>(a.max_rows));
    case 2:
        return put64(r, a.noscan);
    case 3:
        return put64(r, static_cast<int64_t>(a.max_length));
    case 4:
    case 8:
    case 10:
        return WPI_ERR_NOT_IMPLEMENTED;
    case 5:
        return put64(r, stmt->cur_ard->bind_type);
    case 6:
        return put64(r, a.cursor_type);
    case 7:
        return put64(r, a.concurrency);
    case 9:
    case 27:
        return put64(r, stmt->cur_ard->array_size);
    case 11:
        return put64(r, a.retrieve_data);
    case 12:
        return put64(r, static_cast<int64_t>(a.use_bookmarks));
    case 14: {
        // The current row of an open result, counted from 1; before the
        // first row, after the last or without a result there is none.
        const int64_t pos = stmt->cursor_open != 0 && stmt->cursor != nullptr
                                ? wpi_get_cursor_pos(stmt->cursor)
                                : -1;
        // A position of 0 is reported as row 1.
        if (pos < 0)
            return WPI_ERR_CURSOR_STATE;
        return put64(r, pos + 1);
    }
    case 15:
        return put64(r, a.enable_auto_ipd);
    case 16:
        return put_ptr(r, a.fetch_bookmark);
    case 17:
        return put_ptr(r, stmt->cur_apd->bind_offset);
    case 18:
        return put64(r, stmt->cur_apd->bind_type);
    case 19:
        return put_ptr(r, stmt->cur_apd->array_status);
    case 20:
        return put_ptr(r, stmt->ipd.array_status);
    case 21:
        return put_ptr(r, stmt->ipd.rows_processed);
    case 22:
        return put64(r, stmt->cur_apd->array_size);
    case 23:
        return put_ptr(r, stmt->cur_ard->bind_offset);
    case 24:
        return put_ptr(r, stmt->cur_ard->array_status);
    case 25:
        return put_ptr(r, stmt->ird.array_status);
    case 26:
        return put_ptr(r, stmt->ird.rows_processed);
    case 10010:
        return put_ptr(r, stmt->cur_ard);
    case 10011:
        return put_ptr(r, stmt->cur_apd);
    case 10012:
        return put_ptr(r, &stmt->ird);
    case 10013:
        return put_ptr(r, &stmt->ipd);
    case 10014:
        return put64(r, a.metadata_id);
    case 12427:
        return put32(r, stmt->quote_replace);
    case 20000:
        return put32(r, stmt->local_code);
    case 20001:
        return put32(r, stmt->batch.ignore_errs);
    case 20003:
        return put64(r, stmt->cur_ard->ind_bind_type);
    case 20004:
        return put64(r, stmt->cur_apd->ind_bind_type);
    case 20005:
        return put32(r, stmt->fetch_pkg_size);
    case 20006:
        return put_ptr(r, stmt->cur_apd->affect_rows);
    default:
        return WPI_ERR_INVALID_ATTR;
    }
}

} // namespace

// A negative result from set_attr is recorded and gives WSQL_ERROR. A result of 1 means set_attr
// has already recorded the warning, so WSQL_SUCCESS_WITH_INFO is returned.
WV_EXPORT int16_t wpi_set_stmt_attr(dhstmt hstmt, int32_t attr, void *value, int32_t length)
{
    return wpi_entry<wpi_stmt, WPI_STMT_CALL>(
        "wpi_set_stmt_attr", hstmt,
        wpi_args(wpi_arg::named(attr, wpi_trc_get_stmt_attr), value, length),
        [&](wpi_stmt *stmt) -> int16_t {
            int32_t r = set_attr(stmt, attr, value);
            if (r < 0) {
                wpi_stmt_add_err(stmt, r);
                return WSQL_ERROR;
            }
            return r == 1 ? WSQL_SUCCESS_WITH_INFO : WSQL_SUCCESS;
        });
}

WV_EXPORT int16_t wpi_get_stmt_attr(dhstmt hstmt, int32_t attr, void *buffer, int32_t buffer_len,
                                    int32_t *length)
{
    return wpi_entry<wpi_stmt, WPI_STMT_CALL>(
        "wpi_get_stmt_attr", hstmt,
        wpi_args(wpi_arg::named(attr, wpi_trc_get_stmt_attr), buffer, buffer_len, length),
        [&](wpi_stmt *stmt) -> int16_t {
            // A null buffer is refused before any attribute is looked up.
            if (buffer == nullptr) {
                wpi_stmt_add_err(stmt, WPI_ERR_INVALID_DATA_BUFFER);
                return WSQL_ERROR;
            }
            Read r{buffer};
            int32_t rc = get_attr(stmt, attr, r);
            if (rc < 0) {
                wpi_stmt_add_err(stmt, rc);
                return WSQL_ERROR;
            }
            // The length reported is the width get_attr wrote, 4 or 8 bytes.
            if (length != nullptr)
                *length = r.len;
            return WSQL_SUCCESS;
        });
}
