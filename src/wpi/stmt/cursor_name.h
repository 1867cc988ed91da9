// The statement's field-encryption bit array and server statement ids.
// Without field encryption on the connection the array is never made: init
// answers 70000, set does nothing and get answers 0.
#pragma once

#include <stdint.h>

struct wpi_stmt;

// Room for indexes 0 to highest, all clear (an existing array that is long
// enough is cleared): 70000, or WPI_ERR_OUT_OF_MEMORY.
int32_t wpi_stmt_init_fe_flag(wpi_stmt *stmt, int32_t highest);
// Marks index; an index past the array is ignored. 0.
int32_t wpi_stmt_set_fe_flag(wpi_stmt *stmt, int32_t index);
// 1 when index is marked, else 0.
int32_t wpi_stmt_get_fe_flag(const wpi_stmt *stmt, int32_t index);
// Clears every mark (a new prepare, a prepare again after a fail-over). 0.
int32_t wpi_reset_fe_flag(wpi_stmt *stmt);
// Frees the array with the statement's run-time state.
void wpi_free_fe_flag(wpi_stmt *stmt);
// The statement's id on the primary (0) or the other server of a pair (1);
// -1 while that server has none.
int32_t wpi_stmt_get_stmtid(const wpi_stmt *stmt, int32_t server);
