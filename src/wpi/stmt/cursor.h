// The cursor of a statement's open result and the row-format records its
// row buffer holds: every record and field is found by a bounded walk of the
// block as the reply carried it, so that no offset read from the server can
// point outside the block.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "base/codec.h"
#include "wpi/core/cursor_rec.h"
#include "wpi/wire/reply_walk.h"

struct wpi_stmt;
struct wpi_con;

// The prefetch window of a cursor: emptied when a block replaces the one it
// described, freed with the result.
void wpi_clear_lob_window(struct wpi_lob_window *w);
void wpi_free_lob_window(struct wpi_lob_window *w);

// The record helpers on a record of avail bytes: 0 when it does not fit.
uint32_t wpi_get_nth_rec_len(uint16_t level, const uint8_t *rec, uint32_t avail, uint16_t ncols);
// The data of field idx (from 0) and its length (-2 NULL), or null when the
// field does not lie inside the record.
const uint8_t *wpi_get_nth_fld(uint16_t level, const uint8_t *rec, uint32_t avail, uint16_t idx,
                               uint16_t ncols, int32_t *length);

void wpi_init_cursor(wpi_cursor *c, int32_t kind);
void wpi_deinit_cursor(wpi_cursor *c);
// 1-based number of the current row, or -1 / -2 as the position.
int64_t wpi_get_cursor_pos(const wpi_cursor *c);
// Stores a row block of rows records starting at result row first: 0, or
// WPI_ERR_INVALID_MSG (nothing kept) or WPI_ERR_OUT_OF_MEMORY.
int32_t wpi_fill_cursor(wpi_cursor *c, uint16_t level, uint16_t ncols, int64_t first, uint32_t rows,
                        const uint8_t *data, uint32_t length);
// The same for a block walked before, whose record and field offsets come
// with it (a cached result's): copied as they are, nothing walked again.
int32_t wpi_fill_cursor_walked(wpi_cursor *c, const wpi_rowbuf &from, int64_t first, uint32_t rows);
