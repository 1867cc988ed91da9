// The row count of a statement's last execution, shared by wpi_row_count
// and whoever else reports it.
#pragma once

#include <stdint.h>

struct wpi_stmt;

// By the statement's function code: the rows of a query's result (-1 when
// they cannot be known without going back on a forward-only cursor), the
// rows a change affected, else -1. 0, or -1 after a record when the server
// could not tell a result's total.
int32_t wpi_get_rows_affect(wpi_stmt *stmt, int64_t *count);
