// The cursor of a statement's open result and the row-format records its
// row buffer holds: every record and field is found by a bounded walk of the
// block as the reply carried it, so that no offset read from the server can
// point outside the block.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "base/codec.h"

struct wpi_stmt;
struct wpi_con;

#define WPI_FLD_NULL (-2)

struct wpi_rowbuf {
    uint8_t *data; // the row block as received
    uint32_t cap;
    uint32_t len;
    int64_t arr_cap; // rows the arrays below hold
    uint16_t ncols;
    uint32_t *rec_off; // per row: its record's offset in the block
    uint32_t *fld_off; // per row and column: the data offset in the block
    int32_t *fld_len;  // per row and column: the length, -2 for NULL
};

struct wpi_cursor {
    uint8_t valid;
    int32_t kind; // 0 row format, 1 raw batches, 2 column batches
    int64_t total_rows;
    int64_t position; // 1-based first row of the rowset; -1 before, -2 after
    int64_t rowset_size;
    int64_t rowset_off;
    int64_t block_first; // 0-based result row of the held block's first row
    int64_t block_rows;
    wpi_rowbuf rb;
    // Format 2: the unpacked batch and the pool it lives in.
    struct rt_memobj *mo;
    struct bdta3 *batch;
    // Format 1: the packed batches of the last reply, kept as received.
    uint8_t *raw;
    uint32_t raw_cap;
    uint32_t raw_len;
    // Format 1: rows the fast loader handed out so far.
    int64_t raw_pos;
    // Format 0: LOB data of the held block fetched ahead (null until a fill
    // prefetches); it belongs to the block and goes with it.
    struct wpi_lob_window *lob_win;
};

// The prefetch window of a cursor: emptied when a block replaces the one it
// described, freed with the result.
void wpi_clear_lob_window(struct wpi_lob_window *w);
void wpi_free_lob_window(struct wpi_lob_window *w);

// The row-id width of a record at a protocol level.
inline uint32_t wpi_rowid_width(uint16_t level)
{
    return level < 9 ? 8u : 12u;
}

// One record at *pos of the size bytes at base (advanced past it): its length (walking the fields
// when the length word is 0), every field inside it; the field offsets (from the block start given
// by base) and lengths go to off and len when they are not null. false when anything lies outside
// the reader's bytes.
bool wpi_walk_row_rec(const uint8_t *base, size_t size, size_t *pos, uint16_t level, uint16_t ncols,
                      uint32_t *off, int32_t *len);
// rows records one after another from *pos; false at the first that does
// not fit.
bool wpi_walk_row_block(const uint8_t *base, size_t size, size_t *pos, uint16_t level,
                        uint32_t rows, uint16_t ncols);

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
