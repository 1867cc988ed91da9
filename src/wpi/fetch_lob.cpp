// LOB values of result rows into bound buffers: the locator handle of C
// type 999, lengths only, in-row data converted, out-of-row data read in
// pieces. The same for a row block's field and a batch's cell, so that a
// LOB column fills the same buffers, statuses and records in every form.
#include <string.h>

#include "base/codec.h"
#include "wpi/conn_int.h"
#include "wpi/dtype_ex.h"
#include "wpi/get_data.h"
#include "wpi/lob_call.h"
#include "wpi/lob_msg.h"
#include "wpi/wpi_hndl.h"
#include "wpi/wpi_pub.h"
#include "wpi/wpi_stmt.h"
#include "wv/wv_codepage.h"

namespace
{

constexpr int32_t kBadMsg = -70101;
constexpr int32_t kBadBuf = -70001;
constexpr int32_t kUnknownLen = -70060;
constexpr int32_t kTrunc = 70004;

// The LOB's length as its locator tells it, without reading it.
int32_t told_length(const wpi_con *con, const uint8_t *field, int32_t len, int32_t with_table,
                    int64_t *out)
{
    wpi_lob_info info;
    wpi_init_lob_info(&info);
    if (field[0] == 2 || field[0] == 4) {
        if (wpi_read_outrow_lob_info(con, &info, field, static_cast<uint32_t>(len), with_table) < 0)
            return kBadMsg;
        // A kind-2 form's 0xFFFFFFFF is an unknown length.
        if (info.lob_len < 0 || (field[0] == 2 && info.lob_len == 0xFFFFFFFFll))
            return kUnknownLen;
        *out = info.lob_len;
        return 0;
    }
    uint32_t size = 0;
    if (wpi_read_inrow_lob_info(con, &info, field, static_cast<uint32_t>(len), with_table, &size) <
        0)
        return kBadMsg;
    *out = info.lob_len;
    return 0;
}

} // namespace

int32_t wpi_fill_lob_value(wpi_stmt *stmt, const ird_rec *ird, int16_t ctype, zone_info *zone,
                           const uint8_t *field, int32_t len, void *data, int64_t buf_len,
                           int64_t *ind, int64_t *oct, int64_t *ret, wpi_lob_info *scratch)
{
    wpi_con *con = stmt->con;
    if (field == nullptr || len < 1)
        return kBadMsg;
    const int32_t with_table = wpi_lob_form_has_table(con, stmt->cursor_svr) ? 1 : 0;
    if (ctype == WSQL_C_LOB_HANDLE) {
        if (data != nullptr &&
            wpi_fill_loblctr_info(data, field, len, ird, stmt->cursor_svr, con) != 0)
            return kBadBuf;
        wpi_set_ind_oct_len(8, data != nullptr ? 8 : 0, ind, oct, ret);
        return 0;
    }
    if (data == nullptr) {
        int64_t n = 0;
        int32_t rc = told_length(con, field, len, with_table, &n);
        if (rc < 0)
            return rc;
        wpi_set_ind_oct_len(n, 0, ind, oct, ret);
        return 0;
    }
    const dtype_info *type = &ird->col.dtype;
    if (field[0] != 2 && field[0] != 4) {
        wpi_lob_info info;
        wpi_init_lob_info(&info);
        uint32_t size = 0;
        if (wpi_read_inrow_lob_info(con, &info, field, static_cast<uint32_t>(len), with_table,
                                    &size) < 0 ||
            info.lob_len < 0 || info.lob_len > WPI_LOB_INROW_SIZE ||
            static_cast<int64_t>(size) + info.lob_len > len)
            return kBadMsg;
        int32_t used = 0;
        int64_t written = 0, full = 0;
        int32_t rc = wpi_dtype2ctype(type, field + size, static_cast<uint32_t>(info.lob_len), ctype,
                                     data, buf_len, zone, 0, &used, &written, &full);
        if (rc < 0)
            return rc;
        wpi_set_ind_oct_len(full, written, ind, oct, ret);
        return rc > 70000 ? rc : 0;
    }
    // Out of row: a new value each time, its description's ids kept.
    wpi_init_lob_info(scratch);
    if (ird->lob != nullptr) {
        scratch->table_id = ird->lob->table_id;
        scratch->col_id = ird->lob->col_id;
    }
    int64_t written = 0;
    bool complete = false;
    int32_t rc = wpi_fill_lob_data(stmt, scratch, ctype, type, zone, field,
                                   static_cast<uint32_t>(len), data, buf_len, &written, &complete);
    if (rc < 0)
        return rc;
    if (complete) {
        wpi_set_ind_oct_len(written, written, ind, oct, ret);
        return 0;
    }
    int64_t total = scratch->lob_len;
    if ((ctype == WSQL_C_NCHAR || ctype == WSQL_C_DEFAULT) && zone->local_code == PG_UTF16 &&
        type->type == WPI_LOB_CLOB)
        total *= 2;
    wpi_set_ind_oct_len(total < written ? written : total, written, ind, oct, ret);
    return kTrunc;
}
