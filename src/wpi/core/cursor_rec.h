// The cursor record of a statement's open result and the row buffer it
// holds: what the reply checks read of it (its kind) and what the cursor's
// own code fills.
#pragma once

#include <stdint.h>

// A field's length when the field is NULL.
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
