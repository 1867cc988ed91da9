// Row counts of the last statement, and the three connection calls that
// make, print and read ROWID values without the server.
#include <string.h>

#include "wpi/wire/conn_int.h"
#include "wpi/stmt/cursor.h"
#include "wpi/core/diag.h"
#include "wpi/stmt/exec.h"
#include "wpi/stmt/fetch.h"
#include "wpi/cmd/rowid_call.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_stmt.h"
#include "wpi/core/wpi_trc.h"
#include "wpi/core/wpi_trc_args.h"
#include "wv/wpi.h"
#include "wv/wpi_desc.h"
#include "wv/wvrd.h"

namespace
{

// Reports how many rows a statement's last execution touched, and builds, prints and parses ROWID
// values on a connection without a round trip. wpi_get_rows_affect chooses by the statement's
// function code: either query_rows, which reads or learns an open cursor's total, or the row count
// kept in the statement's diagnostics. wpi_row_count wraps that choice with a function-sequence
// check. The three ROWID calls resolve a connection handle through wpi_entry and record every
// argument failure on that connection through con_fail. A binary ROWID is WVRD_BIN_LEN bytes and
// its text form WVRD_TEXT_LEN characters, converted by the wvrd base64 helpers.
constexpr int64_t kUnknown = INT64_MAX;
// Row numbers must fit the six bytes build_rowid writes, so 1 << 48 is the first value refused.
constexpr uint64_t kRowLimit = uint64_t{1} << 48;

// Records code on the connection and always returns WSQL_ERROR, so every refused ROWID argument is
// an error, never a warning.
int16_t con_fail(wpi_con *con, int32_t code)
{
    wpi_con_add_err(con, code);
    return WSQL_ERROR;
}

// The rows of an open query: what is known without asking, asking only
// where the answer cannot be had otherwise.
int32_t query_rows(wpi_stmt *stmt, int64_t *count)
{
    *count = -1;
    wpi_cursor *c = stmt->cursor;
    // With no open, valid cursor the count stays -1 and the call still succeeds.
    if (stmt->cursor_open != 1 || c == nullptr || c->valid == 0)
        return WSQL_SUCCESS;
    // A cursor type other than 0 can move anywhere, so a total still at kUnknown is learned from
    // the server. A failure there is the only error this function can return.
    if (stmt->attrs.cursor_type != 0) {
        if (c->total_rows == kUnknown && wpi_learn_total(stmt) < 0)
            return WSQL_ERROR;
        *count = c->total_rows;
        return WSQL_SUCCESS;
    }
    // A forward-only cursor cannot go back: the rows after the current
    // rowset are fetched only when the held block ends with it, so that
    // the next fetch finds them in the new block.
    if (c->position == -1)
        return WSQL_SUCCESS;
    // At position -2 the count is whatever total_rows holds, with no fetch.
    if (c->position == -2) {
        *count = c->total_rows;
        return WSQL_SUCCESS;
    }
    // Last row of the current rowset: position 11 with rowset_size 5 gives 15.
    const int64_t last = c->position + c->rowset_size - 1;
    // Only a total still at kUnknown is worth a fetch; a known total falls through to the answer
    // below.
    if (last < c->total_rows && c->total_rows == kUnknown) {
        // Example: with block_first 11 and block_rows 4 the sum 15 equals last 15, so the fetch
        // goes ahead. Any other block leaves the count at -1.
        if (c->block_first + c->block_rows != last)
            return WSQL_SUCCESS;
        uint32_t got = 0;
        // The rows fetched (got) are not used afterwards; only the total the fetch leaves on the
        // cursor counts.
        const int32_t rc = wpi_fetch_data(stmt, last, kUnknown, &got);
        // A failed fetch, or one that still leaves the total unknown, is not an error here: the
        // count stays -1.
        if ((rc != WSQL_SUCCESS && rc != WSQL_NO_DATA) || c->total_rows == kUnknown)
            return WSQL_SUCCESS;
    }
    // A total the server told is the answer, wherever the rowset stands.
    *count = c->total_rows;
    return WSQL_SUCCESS;
}

// True when all WVRD_BIN_LEN bytes are 0. rowid_to_char prints such a ROWID as empty text.
bool is_zero(const uint8_t *b)
{
    for (int i = 0; i < WVRD_BIN_LEN; i++)
        if (b[i] != 0)
            return false;
    return true;
}

// True when every byte is 0xFF. rowid_to_char treats this ROWID like the all-zero one.
bool is_undefined(const uint8_t *b)
{
    for (int i = 0; i < WVRD_BIN_LEN; i++)
        if (b[i] != 0xFF)
            return false;
    return true;
}

// A diagnostic row count of -99 is refused with a function-sequence error before anything else.
// After that check, a null count pointer is a successful no-op.
int16_t row_count(wpi_stmt *stmt, int64_t *count)
{
    if (stmt->diag.row_count == -99) {
        wpi_stmt_add_err(stmt, WPI_ERR_FUNCTION_SEQUENCE);
        return WSQL_ERROR;
    }
    if (count == nullptr)
        return WSQL_SUCCESS;
    return static_cast<int16_t>(wpi_get_rows_affect(stmt, count));
}

// Writes bytes 0 to 11 big-endian: two bytes of first, four of second, six of row, with -1 in
// either part written as 0. Example: first 1, second 2, row 3 give 00 01 00 00 00 02 00 00 00 00
// 00 03.
int16_t build_rowid(wpi_con *con, int32_t first, int64_t second, uint64_t row, uint8_t *buf,
                    uint32_t buf_len, uint32_t *len)
{
    // A second part below -1 would put another object's number in its low
    // 32 bits; it is refused as the first part is.
    if (first < -1 || first > 65535 || second < -1 || second > 65534 || row == 0 ||
        row >= kRowLimit || buf == nullptr || buf_len < WVRD_BIN_LEN || len == nullptr)
        return con_fail(con, WPI_ERR_INVALID_ARG);
    const auto f = static_cast<uint16_t>(first == -1 ? 0 : first);
    const auto s = static_cast<uint32_t>(second == -1 ? 0 : second);
    buf[0] = static_cast<uint8_t>(f >> 8);
    buf[1] = static_cast<uint8_t>(f);
    // Shifts 24, 16, 8 and 0 put the most significant byte of s first.
    for (int i = 0; i < 4; i++)
        buf[2 + i] = static_cast<uint8_t>(s >> (24 - 8 * i));
    // Shifts 40 down to 0 keep only the low 48 bits of row, which is why row must stay below
    // kRowLimit.
    for (int i = 0; i < 6; i++)
        buf[6 + i] = static_cast<uint8_t>(row >> (40 - 8 * i));
    *len = WVRD_BIN_LEN;
    return WSQL_SUCCESS;
}

// With text null the call only reports the length: 0 for an all-zero or all-0xFF ROWID, else
// WVRD_TEXT_LEN. A real buffer needs room for WVRD_TEXT_LEN plus a terminator even when the result
// is empty.
int16_t rowid_to_char(wpi_con *con, const uint8_t *rowid, uint32_t rowid_len, uint8_t *text,
                      uint32_t buf_len, uint32_t *len)
{
    if (rowid == nullptr || rowid_len != WVRD_BIN_LEN)
        return con_fail(con, WPI_ERR_INVALID_ARG);
    const bool empty = is_zero(rowid) || is_undefined(rowid);
    const uint32_t n = empty ? 0 : WVRD_TEXT_LEN;
    if (text == nullptr) {
        if (len == nullptr)
            return con_fail(con, WPI_ERR_IND_PTR);
        *len = n;
        return WSQL_SUCCESS;
    }
    if (buf_len < WVRD_TEXT_LEN + 1)
        return con_fail(con, WPI_ERR_BUFFER_LEN);
    char *out = reinterpret_cast<char *>(text);
    if (!empty)
        wvrd_base64_from_wvrd_bin(rowid, WVRD_BIN_LEN, out, buf_len);
    // For an empty ROWID n is 0, so the buffer holds only the terminator.
    out[n] = '\0';
    if (len != nullptr)
        *len = n;
    return WSQL_SUCCESS;
}

// Accepts only text of exactly WVRD_TEXT_LEN bytes. A null buf asks only for the binary length,
// and that needs len.
int16_t char_to_rowid(wpi_con *con, const uint8_t *text, uint32_t text_len, uint8_t *buf,
                      uint32_t buf_len, uint32_t *len)
{
    if (text == nullptr || text_len != WVRD_TEXT_LEN)
        return con_fail(con, WPI_ERR_INVALID_ARG);
    if (buf == nullptr) {
        if (len == nullptr)
            return con_fail(con, WPI_ERR_IND_PTR);
        *len = WVRD_BIN_LEN;
        return WSQL_SUCCESS;
    }
    // A short binary buffer is reported as an invalid argument here, not as the buffer-length
    // error rowid_to_char uses.
    if (buf_len < WVRD_BIN_LEN)
        return con_fail(con, WPI_ERR_INVALID_ARG);
    // Decoded aside first: a bad text leaves the caller's buffer alone.
    uint8_t bin[WVRD_BIN_LEN];
    if (wvrd_base64_to_wvrd_bin(reinterpret_cast<const char *>(text), text_len, bin, WVRD_BIN_LEN) <
        0)
        return con_fail(con, WPI_ERR_INVALID_CONVERT_STRING);
    memcpy(buf, bin, WVRD_BIN_LEN);
    if (len != nullptr)
        *len = WVRD_BIN_LEN;
    return WSQL_SUCCESS;
}

} // namespace

int32_t wpi_get_rows_affect(wpi_stmt *stmt, int64_t *count)
{
    switch (stmt->diag.func_code) {
    case 1:
        return query_rows(stmt, count);
    case 2:
    case 3:
    case 4:
    case 28:
    case 43:
    case 44:
    case 69:
        *count = stmt->diag.row_count;
        return WSQL_SUCCESS;
    default:
        *count = -1;
        return WSQL_SUCCESS;
    }
}

WV_EXPORT int16_t wpi_row_count(dhstmt h, int64_t *count)
{
    // Statement-handle entry: count is traced as an output argument and row_count does the work.
    return wpi_entry<wpi_stmt, WPI_STMT_CALL>(
        "wpi_row_count", h, wpi_args(wpi_arg::out_i8(count)),
        [&](wpi_stmt *stmt) -> int16_t { return row_count(stmt, count); });
}

// A ROWID is binary: its buffers show as addresses.
WV_EXPORT int16_t wpi_build_rowid(dhcon h, int32_t first, int64_t second, uint64_t row,
                                  uint8_t *buf, uint32_t buf_len, uint32_t *len)
{
    // Connection-handle entry with the ROWID flag; the lambda captures the arguments by reference,
    // so build_rowid writes straight into the caller's buf and len.
    return wpi_entry<wpi_con, WPI_CALL | WPI_ROWID_CON>(
        "wpi_build_rowid", h,
        wpi_args(first, wpi_arg::i8(second), wpi_arg::u8(row), wpi_arg::bin(buf), buf_len, len),
        [&](wpi_con *con) { return build_rowid(con, first, second, row, buf, buf_len, len); });
}

WV_EXPORT int16_t wpi_rowid_to_char(dhcon h, uint8_t *rowid, uint32_t rowid_len, uint8_t *text,
                                    uint32_t buf_len, uint32_t *len)
{
    // text is traced as output text bounded by buf_len, and rowid as binary.
    return wpi_entry<wpi_con, WPI_CALL | WPI_ROWID_CON>(
        "wpi_rowid_to_char", h,
        wpi_args(wpi_arg::bin(rowid), rowid_len, wpi_arg::out_text{text, buf_len}, buf_len, len),
        [&](wpi_con *con) { return rowid_to_char(con, rowid, rowid_len, text, buf_len, len); });
}

WV_EXPORT int16_t wpi_char_to_rowid(dhcon h, uint8_t *text, uint32_t text_len, uint8_t *buf,
                                    uint32_t buf_len, uint32_t *len)
{
    // text is traced as input of text_len bytes, and the result buffer as binary.
    return wpi_entry<wpi_con, WPI_CALL | WPI_ROWID_CON>(
        "wpi_char_to_rowid", h,
        wpi_args(wpi_arg::text{text, text_len}, text_len, wpi_arg::bin(buf), buf_len, len),
        [&](wpi_con *con) { return char_to_rowid(con, text, text_len, buf, buf_len, len); });
}
