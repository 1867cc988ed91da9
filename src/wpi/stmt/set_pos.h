// Positioned changes and bulk operations through a result set: the SQL
// they generate, and the state of one that stopped for data at execution.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "wpi/core/desc.h"

struct wpi_stmt;

// Addressing of the generated statements: the cursor's current row, or the
// row's bookmark (its ROWID).
#define WPI_BULK_POSITIONED 1
#define WPI_BULK_BOOKMARK 2
#define WPI_BULK_INSERT 1
#define WPI_BULK_UPDATE 2
#define WPI_BULK_DELETE 3

// A statement kept while a generated insert or update waits for data at
// execution; the put-data calls continue it with wpi_resume_exec_bulk_op.
struct wpi_bulk_op {
    int16_t mode;
    int16_t op;
    wpi_stmt *inner;
    std::string schema;
    std::string table;
    int64_t rows_left; // after the current row
    int64_t row;       // the current row index
    int64_t saved_off; // the cursor's rowset offset to restore, -1 for inserts
    int64_t done;
    int64_t not_failed;
    bool failed;
    std::string last_sql;
    int32_t last_result;
};

// An identifier as the server reads it: in double quotes, a quote inside
// doubled.
std::string wpi_quote_ident(const char *name);
// The cursor name for WHERE CURRENT OF: bare when it is a plain identifier
// (letters, digits, _, $, #, bytes of 128 and above; no leading digit),
// quoted otherwise.
std::string wpi_cursor_ident(const char *name);

// The generated texts for row `row` of the application's row buffers; the
// columns chosen for the parameter list go to cols in order.
std::string wpi_bulk_sql(const wpi_stmt *stmt, int32_t op, int32_t mode, const char *schema,
                         const char *table, int64_t row, std::vector<uint16_t> *cols);

// Continues a paused insert or update after the row's data was put: the
// result of the finished row decides its status. 0, 1, 99 (the next row
// waits too), -1.
int32_t wpi_resume_exec_bulk_op(wpi_stmt *stmt, int32_t result);
// Drops a paused operation's state; its internal statement stays the
// connection's (the connection's release may have freed it already).
void wpi_free_bulk_op(wpi_stmt *stmt);
// Ends a paused operation of a statement still in use (close, prepare): its
// internal statement is freed with the state.
void wpi_end_bulk_op(wpi_stmt *stmt);

// wpi_param_data and wpi_put_data on a statement whose set position or bulk
// operation waits for data at execution: they work on the internal
// statement, and a row whose execute ended resumes the operation (the row's
// own records are copied to the statement). 99 when a row wants data (the
// next row's, after a resume), else the operation's result.
int32_t wpi_bulk_param_data(wpi_stmt *stmt, void **value);
int32_t wpi_bulk_put_data(wpi_stmt *stmt, const void *data, int64_t len);
