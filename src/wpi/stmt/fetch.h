// Fetching rows: column binding, positioning a rowset in every orientation,
// and filling the bound columns from the cursor's row block or column batch.
#pragma once

#include <stdint.h>

struct wpi_stmt;

#define WPI_FETCH_NEXT 1
#define WPI_FETCH_FIRST 2
#define WPI_FETCH_LAST 3
#define WPI_FETCH_PRIOR 4
#define WPI_FETCH_ABSOLUTE 5
#define WPI_FETCH_RELATIVE 6
#define WPI_FETCH_BOOKMARK 8

#define WPI_MAX_BIND_COL 2048
#define WPI_BOOKMARK_LEN 12

// Row status of an application row past the rows a fill put down.
#define WPI_ROW_NOROW 3

#define WPI_WARN_ROWSET_START 70013

// Where a rowset starts (0-based), how many rows it may have, and how many
// the fill put down.
struct wpi_location {
    int64_t start;
    int64_t rows;
    int64_t filled;
    // The rowset was moved to row 1 because it would have begun before it.
    bool moved;
};

// ---- Binding -----------------------------------------------------------------------------

// 0, or -1 after a record on the statement. len_ind is the one
// length/indicator array; ret_len may be null.
int32_t wpi_bind_col_inner(wpi_stmt *stmt, uint16_t column, int16_t ctype, void *data,
                           int64_t buffer_len, int64_t *len_ind, int64_t *ret_len);
// A statement prepared on the client only is prepared on the server, so that
// its result is described: 0, 1, or -1 after the prepare's records.
int32_t wpi_describe_deferred(wpi_stmt *stmt);

// ---- Fill ----------------------------------------------------------------------------------

// Fills loc->rows rows from loc->start into the application's rows from
// app_row: 0, 1 (warnings or row errors), 100 (no row), -1.
int32_t wpi_fill_ard(wpi_stmt *stmt, wpi_location *loc, int64_t app_row);
// Batches the cursor keeps packed as received are unpacked, and the cursor
// reads later blocks unpacked: 0, or -1 after a record.
int32_t wpi_unpack_raw_batches(wpi_stmt *stmt);
// The 12-byte bookmark of result row `row` (0-based): 0, 100 past the end,
// -1 after a record.
int32_t wpi_row_bookmark(wpi_stmt *stmt, int64_t row, uint8_t out[WPI_BOOKMARK_LEN]);

// ---- Positioning ---------------------------------------------------------------------------

// 0, 1, 100 or -1; rows (may be null) receives the rows filled.
int32_t wpi_fetch_cursor(wpi_stmt *stmt, uint16_t orientation, int64_t offset, uint64_t *rows);
// 0 with loc set, 100 (P and C moved), or -1 when the total could not be
// learnt.
int32_t wpi_locate_abs(wpi_stmt *stmt, int64_t n, wpi_location *loc);
// The 0-based row holding the bookmark: 0, 100 when none, -1.
int32_t wpi_pos_bookmark(wpi_stmt *stmt, const uint8_t *bookmark, int64_t *row);
// Fills rows rows from the bookmarked row into application rows from
// app_row: the fill's result, WPI_ERR_DATA_NOT_IN_BUF recorded when the bookmark is not there.
int32_t wpi_fetch_bookmark(wpi_stmt *stmt, const uint8_t *bookmark, int64_t app_row, int64_t rows);
// The total rows of the open result, asking the server while it is
// unknown: 0, or -1 after a record.
int32_t wpi_learn_total(wpi_stmt *stmt);
