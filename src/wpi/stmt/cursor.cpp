// The cursor record and the row-format records of its row buffer.
#include "wpi/stmt/cursor.h"

#include <string.h>

#include "wpi/wire/conn_int.h"
#include "wpi/core/wpi_mdl.h"
#include "wv/bdta3.h"
#include "wv/rt_memobj.h"
#include "wv/wpi.h"
#include "wv/wpi_mem_track.h"

namespace
{

void *mem_alloc(size_t n)
{
    return di_malloc(&wpi_mem_mgmt, static_cast<int64_t>(n), __FILE__, __LINE__);
}
// Null is accepted and ignored, so each cleanup path can free its arrays whether or not they were
// ever allocated.
void mem_free(void *p)
{
    if (p != nullptr)
        di_free(&wpi_mem_mgmt, p);
}

} // namespace

uint32_t wpi_get_nth_rec_len(uint16_t level, const uint8_t *rec, uint32_t avail, uint16_t ncols)
{
    size_t pos = 0;
    // With no arrays to fill, the walk only measures: pos ends one past the record's last byte,
    // and a record that does not fit in avail bytes gives 0.
    if (!wpi_walk_row_rec(rec, avail, &pos, level, ncols, nullptr, nullptr))
        return 0;
    return static_cast<uint32_t>(pos);
}

const uint8_t *wpi_get_nth_fld(uint16_t level, const uint8_t *rec, uint32_t avail, uint16_t idx,
                               uint16_t ncols, int32_t *length)
{
    // Refusing idx before the walk keeps the later offs[idx] read inside arrays of ncols entries.
    if (idx >= ncols)
        return nullptr;
    size_t pos = 0;
    uint32_t off[1] = {0};
    int32_t len[1] = {0};
    // Only the wanted field is kept; the walk still checks the record whole.
    uint32_t *offs = static_cast<uint32_t *>(mem_alloc(sizeof(uint32_t) * ncols));
    int32_t *lens = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * ncols));
    bool ok = offs != nullptr && lens != nullptr &&
              wpi_walk_row_rec(rec, avail, &pos, level, ncols, offs, lens);
    if (ok) {
        off[0] = offs[idx];
        len[0] = lens[idx];
    }
    mem_free(offs);
    mem_free(lens);
    // An allocation failure also returns null, and *length stays untouched on every null return.
    if (!ok)
        return nullptr;
    *length = len[0];
    // Field offsets count from the record's start, so a field at offset 6 of a record at rec is
    // rec + 6.
    return rec + off[0];
}

void wpi_init_cursor(wpi_cursor *c, int32_t kind)
{
    if (c->batch != nullptr) {
        bdta3_free2(wpi_mdl_get_env(), c->mo, c->batch);
        c->batch = nullptr;
    }
    // A new result has other LOB columns.
    wpi_free_lob_window(c->lob_win);
    c->lob_win = nullptr;
    // The row buffer and raw area are copied out and put back, so their allocations and capacities
    // survive the reset while their lengths go to 0.
    wpi_rowbuf keep = c->rb;
    uint8_t *raw = c->raw;
    uint32_t raw_cap = c->raw_cap;
    c->valid = 0;
    c->kind = kind;
    c->total_rows = 0;
    // A position of -1 means no current row yet.
    c->position = -1;
    c->rowset_size = c->rowset_off = c->block_first = c->block_rows = 0;
    // The areas stay for the next result; only their contents are dropped.
    c->rb = keep;
    c->rb.len = 0;
    c->raw = raw;
    c->raw_cap = raw_cap;
    c->raw_len = 0;
    c->raw_pos = 0;
}

void wpi_deinit_cursor(wpi_cursor *c)
{
    if (c->mo != nullptr) {
        sess_ctx *ctx = wpi_mdl_get_env();
        if (c->batch != nullptr)
            bdta3_free2(ctx, c->mo, c->batch);
        rt_memobj_destroy(ctx, c->mo);
    }
    mem_free(c->rb.data);
    mem_free(c->rb.rec_off);
    mem_free(c->rb.fld_off);
    mem_free(c->rb.fld_len);
    mem_free(c->raw);
    wpi_free_lob_window(c->lob_win);
    // Zeroing leaves every pointer null and every capacity 0 after the frees.
    memset(c, 0, sizeof *c);
}

int64_t wpi_get_cursor_pos(const wpi_cursor *c)
{
    // Negative positions pass through unchanged. Otherwise, with position 3 and rowset_off 10, the
    // result is 3 + 10 - 1 = 12.
    if (c->position < 0)
        return c->position;
    // 0-based: the row number the positioned statements send.
    return c->position + c->rowset_off - 1;
}

namespace
{

// Room in the row buffer for a block of length bytes and its arrays of
// rows x ncols cells (their contents not kept); false when memory ran out,
// with the buffer emptied.
bool reserve_block(wpi_rowbuf &b, uint32_t length, uint32_t rows, uint16_t ncols)
{
    // The data area only grows. Old contents are dropped, not copied, and on failure the old area
    // stays.
    if (b.cap < length) {
        auto *p = static_cast<uint8_t *>(mem_alloc(length));
        if (p == nullptr)
            return false;
        mem_free(b.data);
        b.data = p;
        b.cap = length;
    }
    // The cell count is taken in 64 bits: 100 rows of 5 columns give 500 field slots. Each array
    // gets one spare entry, so zero rows still allocates.
    const uint64_t cells = static_cast<uint64_t>(rows) * ncols;
    // Field slots are indexed row * ncols + column, so the arrays are rebuilt when the row count
    // outgrows them or the column count changes.
    if (b.arr_cap < static_cast<int64_t>(rows) || b.ncols != ncols) {
        mem_free(b.rec_off);
        mem_free(b.fld_off);
        mem_free(b.fld_len);
        b.rec_off = static_cast<uint32_t *>(mem_alloc(sizeof(uint32_t) * (rows + 1)));
        b.fld_off = static_cast<uint32_t *>(mem_alloc(sizeof(uint32_t) * (cells + 1)));
        b.fld_len = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * (cells + 1)));
        b.arr_cap = rows;
        b.ncols = ncols;
        // If any of the three allocations fails, all of them are released and the buffer is left
        // empty.
        if (b.rec_off == nullptr || b.fld_off == nullptr || b.fld_len == nullptr) {
            mem_free(b.rec_off);
            mem_free(b.fld_off);
            mem_free(b.fld_len);
            b.rec_off = b.fld_off = nullptr;
            b.fld_len = nullptr;
            b.arr_cap = 0;
            b.len = 0;
            return false;
        }
    }
    return true;
}

} // namespace

int32_t wpi_fill_cursor(wpi_cursor *c, uint16_t level, uint16_t ncols, int64_t first, uint32_t rows,
                        const uint8_t *data, uint32_t length)
{
    // The block is walked before anything is kept: its row count must match
    // what it holds, and the arrays are sized by it.
    size_t end = 0;
    // The end position must equal length, so trailing bytes after the last record reject the
    // block. On rejection the cursor is left unchanged.
    if (!wpi_walk_row_block(data, length, &end, level, rows, ncols) || end != length)
        return WPI_ERR_INVALID_MSG;
    c->block_first = first;
    c->block_rows = rows;
    wpi_clear_lob_window(c->lob_win);
    if (length == 0) {
        // An empty block keeps the arrays but marks the buffer empty.
        c->rb.len = 0;
        return WPI_CODE_OK;
    }
    wpi_rowbuf &b = c->rb;
    if (!reserve_block(b, length, rows, ncols))
        return WPI_ERR_OUT_OF_MEMORY;
    memcpy(b.data, data, length);
    b.len = length;
    size_t pos = 0;
    for (uint32_t i = 0; i < rows; i++) {
        b.rec_off[i] = static_cast<uint32_t>(pos);
        // This second walk runs over the copy and stores row i's fields from slot i * ncols on.
        // Its result is not checked because the same bytes passed the first walk.
        wpi_walk_row_rec(b.data, length, &pos, level, ncols,
                         b.fld_off + static_cast<uint64_t>(i) * ncols,
                         b.fld_len + static_cast<uint64_t>(i) * ncols);
    }
    return WPI_CODE_OK;
}

int32_t wpi_fill_cursor_walked(wpi_cursor *c, const wpi_rowbuf &from, int64_t first, uint32_t rows)
{
    c->block_first = first;
    c->block_rows = rows;
    wpi_clear_lob_window(c->lob_win);
    if (from.len == 0) {
        c->rb.len = 0;
        return WPI_CODE_OK;
    }
    wpi_rowbuf &b = c->rb;
    if (!reserve_block(b, from.len, rows, from.ncols))
        return WPI_ERR_OUT_OF_MEMORY;
    const uint64_t cells = static_cast<uint64_t>(rows) * from.ncols;
    memcpy(b.data, from.data, from.len);
    b.len = from.len;
    // The offsets of from are copied unwalked: rows record offsets and rows * from.ncols field
    // cells.
    memcpy(b.rec_off, from.rec_off, sizeof(uint32_t) * rows);
    memcpy(b.fld_off, from.fld_off, sizeof(uint32_t) * cells);
    memcpy(b.fld_len, from.fld_len, sizeof(int32_t) * cells);
    return WPI_CODE_OK;
}
