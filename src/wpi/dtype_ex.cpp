// The column-batch frame: per-row outcomes, the row test and the dispatcher
// of one batch column.
#include "wpi/dtype_ex.h"

#include "wpi/dtype_chr.h"
#include "wpi/wpi_mdl.h"

// Codes from 0 to 70000 count as success and leave the row alone. A negative code fails the row:
// row_flags[i] set to 1 means later steps skip it. A code above 70000, such as 70005, only counts
// a warning and marks the status SUCCESS_WITH_INFO. The diagnostic gets a 1-based result row, so
// base_row 100 with i 0 is recorded as row 101.
void wpi_set_err_info_code(err_info *err, int32_t code, uint32_t i)
{
    if (code >= 0 && code <= 70000)
        return;
    if (err->diag != nullptr)
        wpi_diag_add_rec(err->diag, code, err->column, err->base_row + i + 1, nullptr, err->lang_id,
                         err->local_code);
    if (code < 0) {
        err->row_flags[i] = 1;
        err->err_count++;
        if (err->row_status != nullptr)
            err->row_status[i] = WPI_ROW_ERROR;
    } else {
        err->warn_count++;
        if (err->row_status != nullptr)
            err->row_status[i] = WPI_ROW_SUCCESS_WITH_INFO;
    }
}

// Only the low 16 bits count, read as signed; 0x00010001 has low half 1 and is ignored. Any other
// low half fails the row, so here a warning fails it too.
void wpi_set_err_info_code_ex(err_info *err, int32_t code, uint32_t i)
{
    int32_t low = static_cast<int16_t>(code & 0xFFFF);
    if (low == 0 || low == 1)
        return;
    err->row_flags[i] = 1;
    err->err_count++;
    if (err->row_status != nullptr)
        err->row_status[i] = WPI_ROW_ERROR;
}

// 1 only when the row is to be converted; row indexes the batch, i the caller's output. A row that
// is NULL with no indicator array fails with -70032; with one, it gets -1 and no error.
int32_t wpi_check_data_valid(const bdta3_col *col, uint32_t row, err_info *err, int64_t *ind,
                             uint32_t i)
{
    if (err->row_flags[i] == 1)
        return 0;
    if (col->all_not_null != 0)
        return 1;
    int cls = wpi_batch_flag_class(col->data->null_flags[row]);
    if (cls == 1)
        return 1;
    if (cls < 0) {
        wpi_set_err_info_code(err, -70101, i);
        return 0;
    }
    if (ind == nullptr)
        wpi_set_err_info_code(err, -70032, i);
    else
        ind[i] = -1;
    return 0;
}

// n of 0 passes without looking at the column. The end is summed in 64 bits, so first 0xFFFFFFF0
// with n 0x20 fails instead of wrapping to a small end. null_flags is needed only when the column
// may hold NULLs.
int32_t wpi_batch_rows_ok(const bdta3_col *col, uint32_t first, uint32_t n)
{
    if (n == 0)
        return 70000;
    if (col == nullptr || col->data == nullptr || col->data->values == nullptr ||
        (col->all_not_null == 0 && col->data->null_flags == nullptr))
        return -70101;
    uint64_t end = static_cast<uint64_t>(first) + n;
    return end <= col->data->capacity ? 70000 : -70101;
}

namespace
{

// Only the low halves of type, length and scale are compared, and all three must match.
bool is_bfile_column(const dtype_info *t)
{
    return (t->type & 0xFFFF) == 2 && (t->length & 0xFFFF) == 512 && (t->scale & 0xFFFF) == 6;
}

bool is_char_type(int32_t type)
{
    return type == 0 || type == 1 || type == 2 || type == 19;
}

bool char_target(int32_t ctype)
{
    return ctype == WSQL_C_NCHAR || ctype == WSQL_C_BINARY || ctype == WSQL_C_DEFAULT;
}

} // namespace

int32_t wpi_dtype2ctype_ex(const dtype_info *type, const bdta3_col *col, uint32_t first, uint32_t n,
                           int16_t ctype, zone_info *zone, int32_t *consumed, int64_t *returned,
                           fill_info *fill, err_info *err)
{
    if (is_bfile_column(type)) {
        // The name as text; BFILE handles come with the BFILE work.
        if (ctype != WSQL_C_NCHAR)
            return -70008;
        return wpi_cnv::d2c_ex_bfile_nchr(col, first, n, type, zone, consumed, returned, fill, err);
    }
    // Character source to a non-character target: rows whose text is empty fail here with -70014,
    // so the cell skips them through row_flags. Without null flags, every row counts as having a
    // value.
    if (is_char_type(type->type) && n != 0 && !char_target(ctype)) {
        int32_t rc = wpi_batch_rows_ok(col, first, n);
        if (rc < 0)
            return rc;
        // Rows are read at row times sizeof(colstr), so any other step would read the wrong bytes.
        if (col->data->step != static_cast<int16_t>(sizeof(colstr)))
            return -70101;
        // Empty and blank texts fail their rows before any cell runs; the
        // implied blanks are not looked at.
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t row = first + i;
            if (err->row_flags[i] == 1 ||
                wpi_batch_flag_class(
                    col->data->null_flags == nullptr ? 1 : col->data->null_flags[row]) != 1)
                continue;
            colstr c;
            // memcpy reads the colstr without relying on the values buffer being aligned for it.
            memcpy(&c, col->data->values + static_cast<size_t>(row) * sizeof(colstr), sizeof c);
            if (wpi_is_str_empty(c.data, c.data == nullptr ? 0 : c.len))
                wpi_set_err_info_code(err, -70014, i);
        }
    }
    int32_t slot = wpi_ctype_slot(type->type);
    // With the dec2doub setting at 1, a slot-9 source with length and scale 0 and a DEFAULT target
    // is served as DOUBLE.
    if (slot == 9 && type->length == 0 && type->scale == 0 && ctype == WSQL_C_DEFAULT &&
        wpi_mdl_get_dec2doub() == 1)
        ctype = WSQL_C_DOUBLE;
    d2c_ex_cell cell = wpi_d2c_ex_lookup(type->type, ctype);
    if (cell == nullptr)
        return -70008;
    return cell(col, first, n, type, zone, consumed, returned, fill, err);
}
