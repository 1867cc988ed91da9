// Reading one value of the current row, or one output parameter, in pieces,
// and the LOB readers the bound-column fill shares with it: an out-of-row
// LOB into a buffer piece by piece, and a LOB locator handle bound to a
// value of a result row.
#pragma once

#include <stdint.h>

#include <vector>

#include "wpi/core/conn.h"
#include "wpi/core/desc.h"

struct wpi_stmt;
struct wpi_lob;

// A failure whose record (the server's text, the exchange's code) is on
// the statement already.
#define WPI_LOB_RECORDED (-1)

// The next piece of the out-of-row LOB whose locator form is `form` (decoded
// into state on first use, when state->decoded is 0) into buf, continuing
// where the previous call on the same state stopped; what did not fit is
// kept in the state for the next call. *written: bytes placed; *complete:
// the value was delivered to its end. 70000; 70004 more follows (also
// without a buffer); a negative code for the caller to record with column
// and row, or WPI_LOB_RECORDED.
int32_t wpi_fill_lob_data(wpi_stmt *stmt, wpi_lob_info *state, int16_t ctype,
                          const dtype_info *type, zone_info *zone, const uint8_t *form,
                          uint32_t form_len, void *buf, int64_t buf_len, int64_t *written,
                          bool *complete);
// One LOB value of a result row into the bound buffers of a fill: C type
// 999 binds the locator handle the buffer holds; without a buffer only the
// lengths (an out-of-row value's as a value cut to nothing, 70004, when
// cut_without_buffer is set); an in-row value is converted, an out-of-row
// one read in pieces through scratch. The code to record for the row (0, a
// warning, a negative code, or WPI_LOB_RECORDED).
// row (0-based, -1 none) and column name the value for the prefetch of a
// row block's fill.
int32_t wpi_fill_lob_value(wpi_stmt *stmt, const ird_rec *ird, int16_t ctype, zone_info *zone,
                           const uint8_t *field, int32_t len, void *data, int64_t buf_len,
                           int64_t *ind, int64_t *oct, int64_t *ret, wpi_lob_info *scratch,
                           int64_t row, uint16_t column, bool cut_without_buffer);
// The prefetched data of (row, column) of a row-block cursor whose
// statement has a fetch package size, fetching a new window (command 24)
// when the current one does not cover it: 0 with *out (null when the value
// is not prefetched: NULL, in row, longer than the package), or a negative
// code (WPI_LOB_RECORDED).
struct wpi_lob_rs_elmt;
int32_t wpi_get_lob_rs_elmt(wpi_stmt *stmt, int64_t row, uint16_t column,
                            const struct wpi_lob_rs_elmt **out);
// The state of a new value: decoded afresh, nothing kept; the ids the
// description gave stay.
void wpi_lob_state_restart(wpi_lob_info *state);

// A LOB locator handle (the pointer buffer holds) bound to a field of a
// result: len -2 binds NULL. 0; -2 for a buffer that holds no locator;
// -1 for a form that does not decode or in-row data past 32,768 bytes
// (the locator then reset).
int32_t wpi_fill_loblctr_info(void *buffer, const uint8_t *field, int32_t len, const ird_rec *ird,
                              int32_t svr_sel, wpi_con *con);
// The same for any value of a LOB type: an output parameter's too. ids
// (may be null) gives the table and column ids its forms may lack.
int32_t wpi_fill_loblctr_info_ex(void *buffer, const uint8_t *field, int32_t len,
                                 const dtype_info *type, const wpi_lob_info *ids, int32_t svr_sel,
                                 wpi_con *con);

// The stored bytes of a batch row's cell of an encrypted column: the cipher
// text, with the trailing blanks a string cell keeps as a count put back
// (in scratch, which is reused) since they are bytes of the cipher too.
// false for a column of other cells or a text longer than a cipher can be.
bool wpi_batch_cipher(const struct bdta3_col *col, uint32_t row, std::vector<uint8_t> &scratch,
                      const uint8_t **bytes, uint32_t *len);

// The length of a batch value as the get-data reader needs it: -1 for NULL
// (flags 0 and 8), a value's length with its implied blanks, the declared
// length of fixed types, 16 for ROWID, 0 for other types.
int64_t wpi_get_nth_len_from_bdta(int32_t type, const struct bdta3_col *col, uint32_t row,
                                  int32_t declared);
