// The column-batch conversion frame: the bound-buffer array a batch cell
// writes into, the rowset's per-row error record, and the row test and
// outcome recording every batch cell shares.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "wpi/conv/ctype_map.h"
#include "wpi/core/diag.h"
#include "wv/bdta3.h"

// The application's bound array of one column: row i's element lies at
// base + i x elem_len; each array holds one i64 per row and may be null; the
// indicator and octet-length arrays may be one array.
struct fill_info {
    void *base;
    int64_t elem_len; // stride and capacity of each element
    int64_t *ind;
    int64_t *oct_len;
    int64_t *written;
};

// The per-row error record of one rowset: the arrays are indexed by the
// position within the call, not by the batch row.
struct err_info {
    wpi_diag *diag;       // the statement's area; may be null (nothing recorded)
    int64_t base_row;     // a diagnostic of position i names row base_row + i + 1
    int16_t column;       // the column number diagnostics carry
    uint8_t *row_flags;   // 1: the row failed; one per row of the call
    uint16_t *row_status; // may be null; 5 error, 6 success with information
    uint32_t err_count;
    uint32_t warn_count;
    int32_t lang_id;
    int32_t local_code;
};

// A CHAR value (type codes 0 and 1) read as text is its bytes and blanks
// up to its declared length, whether the server counted the trailing blanks
// (a batch cell), left them among the bytes or left them out: the blanks a
// value of len stored bytes and n_blank counted ones carries.
inline uint32_t wpi_chr_blanks(int32_t type_code, int32_t declared, uint32_t len, uint32_t n_blank)
{
    if ((type_code == 0 || type_code == 1) && declared > 0 &&
        static_cast<uint64_t>(declared) > uint64_t{len} + n_blank)
        return static_cast<uint32_t>(declared) - len;
    return n_blank;
}

#define WPI_ROW_ERROR 5
#define WPI_ROW_SUCCESS_WITH_INFO 6

// Records the outcome of position i: a negative code fails the row (record,
// flag, count, status 5); a code above 70000 is a warning (record, count,
// status 6); anything else changes nothing.
void wpi_set_err_info_code(err_info *err, int32_t code, uint32_t i);
// For the interface-level codes of per-row routines: low 16 bits other than
// 0 and 1 fail the row without a record.
void wpi_set_err_info_code_ex(err_info *err, int32_t code, uint32_t i);

// The null-flag bytes of a batch: 0 and 8 are NULL, 1 and 2 (empty) values;
// any other byte in a result column carries no payload and is a malformed
// reply.
inline int wpi_batch_flag_class(uint8_t flag)
{
    if (flag == 1 || flag == 2)
        return 1;
    if (flag == 0 || flag == 8)
        return 0;
    return -1;
}

// 1 when batch row `row` has a value for position i; 0 when the cell passes
// over it: the row failed before, or it is NULL (indicator -1, or WPI_ERR_IND_PTR
// recorded without an indicator array), or its flag is malformed (WPI_ERR_INVALID_MSG
// recorded).
int32_t wpi_check_data_valid(const bdta3_col *col, uint32_t row, err_info *err, int64_t *ind,
                             uint32_t i);

// The rows [first, first + n) lie inside the column's data: 70000, else
// WPI_ERR_INVALID_MSG (a batch that does not hold the rows asked for).
int32_t wpi_batch_rows_ok(const bdta3_col *col, uint32_t first, uint32_t n);

// Sets a[0..n) to v with the widest stores the processor has: the length
// arrays of a batch are twice the size of its values, and their stores are
// most of a copy's time.
void wpi_fill_i64(int64_t *a, size_t n, int64_t v);

// The same over rows of a batch whose null flags (nf, one per row) are all
// values or NULLs: a value row's a[k] becomes v; a NULL row's becomes null_v,
// or is left as it was when keep_null is set.
void wpi_fill_i64_flags(int64_t *a, const uint8_t *nf, size_t n, int64_t v, int64_t null_v,
                        bool keep_null);
// Copies the `size`-byte (4 or 8) cells of the value rows of such rows from
// src to dst; a NULL row's element is left as it was.
void wpi_copy_flags(void *dst, const void *src, const uint8_t *nf, size_t n, int size);

// The dispatchers are exported (wv/wpi_conv.h): wpi_dtype2ctype_ex of one
// batch column (C type 0 to 34, or 1002 for BFILE columns), 70000 when
// every row ran, else the code that ended the call; wpi_dtype2ctype of one
// value.
#include "wv/wpi_conv.h"

// BFILE handles from a BFILE column: the buffer holds a handle's pointer,
// which takes the value's names and id and the context's server (svr_sel).
// 70000 (no buffer: nothing filled, full length 8), or WPI_ERR_INVALID_DATA_BUFFER for a buffer
// that holds no BFILE handle.
int32_t wpi_dbfile2cbfile(const uint8_t *value, uint32_t value_len, const dtype_info *type,
                          void *buf, int64_t buf_len, zone_info *zone, int32_t *consumed,
                          int64_t *written, int64_t *full);
// The same over rows of a batch column, each row's element of the fill.
int32_t wpi_dbfile2cbfile_ex(const bdta3_col *col, uint32_t first, uint32_t n,
                             const dtype_info *type, zone_info *zone, int32_t *consumed,
                             int64_t *returned, fill_info *fill, err_info *err);
