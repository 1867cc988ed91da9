// One column's values in a packed item, read or written by a host that
// handles the columns of an item itself. Each entry is the per-type member
// that the item readers and writers dispatch to by type code; the item
// readers and writers call the shared bodies directly, so these entries add
// nothing to their paths.
//
// The slot comes from the caller: its storage class must be the member's
// (a string member over four-byte cells would read and write past them), the
// rows must lie within its capacity, the payload's extent is given and the
// writers are bounded by the buffer's size, which the per-value form of the
// members leaves out.
#include "dta/bdta3_internal.h"
#include "dta/bdta3_pack_internal.h"
#include "wv/bdta3.h"

using namespace wv::dta;

namespace
{

// The member's own class over the slot's data, and its rows within it.
int32_t slot_check(const bdta3_col *slot, uint16_t type, uint32_t first, uint32_t n)
{
    if (slot == nullptr || slot->data == nullptr || class_of_data(slot->data) != class_of(type))
        return kInvalidParam;
    if (static_cast<uint64_t>(first) + n > slot->data->capacity)
        return kSizeMismatch;
    return 0;
}

int32_t read_as(sess_ctx *ctx, rt_memobj *mo, bdta3_col *slot, uint16_t type, bool extended,
                uint32_t first, uint32_t n, const uint8_t *payload, uint32_t payload_len,
                uint32_t *offset, const char *name)
{
    int32_t rc = slot_check(slot, type, first, n);
    if (rc == 0)
        rc = unpack_values(ctx, mo, slot, type, first, n, payload, payload_len, offset, extended);
    // The string members push a failed allocation with their names already.
    if (rc < 0 && !(rc == kOutOfMemory && class_of(type) == Cls::str))
        push(ctx, rc, name);
    return rc;
}

// 0, -838 for a slot of another class, rows past its capacity or a buffer
// too short (nothing written), or the ROWID encoder's code.
int32_t write_as(sess_ctx *ctx, uint8_t *buf, uint32_t buf_size, uint32_t *offset,
                 const bdta3_col *slot, uint16_t type, bool extended, int32_t rowid_mode,
                 const uint32_t *rows, uint32_t first, uint32_t n)
{
    if (slot == nullptr || slot->data == nullptr || class_of_data(slot->data) != class_of(type))
        return kInvalidParam;
    bool bad = false;
    uint64_t need = values_len(slot, type, rows, first, n, extended, rowid_mode, &bad);
    if (bad || *offset > buf_size || need > buf_size - *offset)
        return kInvalidParam;
    return pack_values(ctx, buf, offset, slot, type, rows, first, n, extended, rowid_mode);
}

} // namespace

/* ---- Readers ---------------------------------------------------------------- */

#define WV_UNPACK_MEMBER(name, type, extended)                                                     \
    WV_EXPORT int32_t name(sess_ctx *ctx, rt_memobj *memobj, bdta3_col *slot, uint32_t first_row,  \
                           uint32_t n_rows, const uint8_t *payload, uint32_t payload_len,          \
                           uint32_t *offset)                                                       \
    {                                                                                              \
        return read_as(ctx, memobj, slot, type, extended, first_row, n_rows, payload, payload_len, \
                       offset, #name);                                                             \
    }

WV_UNPACK_MEMBER(bdta3_unpack_col_int, NTYPE_INT, false)
WV_UNPACK_MEMBER(bdta3_unpack_col_int64, NTYPE_BIGINT, false)
WV_UNPACK_MEMBER(bdta3_unpack_col_float, NTYPE_REAL, false)
WV_UNPACK_MEMBER(bdta3_unpack_col_double, NTYPE_DOUBLE, false)
WV_UNPACK_MEMBER(bdta3_unpack_col_xdec, NTYPE_DEC, false)
WV_UNPACK_MEMBER(bdta3_unpack_col_xdec_ex, NTYPE_DEC, true)
WV_UNPACK_MEMBER(bdta3_unpack_col_ivym, NTYPE_INTERVAL_YM, false)
WV_UNPACK_MEMBER(bdta3_unpack_col_ivdt, NTYPE_INTERVAL_DT, false)
WV_UNPACK_MEMBER(bdta3_unpack_col_ivdt_ex, NTYPE_INTERVAL_DT, true)
WV_UNPACK_MEMBER(bdta3_unpack_col_rowid, NTYPE_ROWID, false)
WV_UNPACK_MEMBER(bdta3_unpack_col_ptr, NTYPE_BTR_POINTER, false)
WV_UNPACK_MEMBER(bdta3_unpack_col_mvcc, NTYPE_VERSION, false)
WV_UNPACK_MEMBER(bdta3_unpack_col_str, NTYPE_VARCHAR, false)
WV_UNPACK_MEMBER(bdta3_unpack_col_bin, NTYPE_VARBINARY, false)

#undef WV_UNPACK_MEMBER

WV_EXPORT int32_t bdta3_unpack_col_date(sess_ctx *ctx, rt_memobj *memobj, bdta3_col *slot,
                                        uint32_t first_row, uint32_t n_rows, const uint8_t *payload,
                                        uint32_t payload_len, uint32_t *offset, int32_t is_13)
{
    return read_as(ctx, memobj, slot, is_13 != 0 ? NTYPE_DATETIME2 : NTYPE_DATETIME, false,
                   first_row, n_rows, payload, payload_len, offset, "bdta3_unpack_col_date");
}

/* ---- Writers ---------------------------------------------------------------- */

#define WV_PACK_MEMBER(name, type, extended)                                                       \
    WV_EXPORT int32_t name(uint8_t *buf, uint32_t buf_size, uint32_t *offset,                      \
                           const bdta3_col *slot, const uint32_t *rows, uint32_t first_row,        \
                           uint32_t n_rows)                                                        \
    {                                                                                              \
        return write_as(nullptr, buf, buf_size, offset, slot, type, extended, 1, rows, first_row,  \
                        n_rows);                                                                   \
    }

WV_PACK_MEMBER(bdat3_pack_coldata_int, NTYPE_INT, false)
WV_PACK_MEMBER(bdat3_pack_coldata_int64, NTYPE_BIGINT, false)
WV_PACK_MEMBER(bdat3_pack_coldata_float, NTYPE_REAL, false)
WV_PACK_MEMBER(bdat3_pack_coldata_double, NTYPE_DOUBLE, false)
WV_PACK_MEMBER(bdat3_pack_coldata_xdec, NTYPE_DEC, false)
WV_PACK_MEMBER(bdat3_pack_coldata_xdec_ex, NTYPE_DEC, true)
WV_PACK_MEMBER(bdat3_pack_coldata_ivym, NTYPE_INTERVAL_YM, false)
WV_PACK_MEMBER(bdat3_pack_coldata_ivdt, NTYPE_INTERVAL_DT, false)
WV_PACK_MEMBER(bdat3_pack_coldata_ivdt_ex, NTYPE_INTERVAL_DT, true)
WV_PACK_MEMBER(bdat3_pack_coldata_ptr, NTYPE_BTR_POINTER, false)
WV_PACK_MEMBER(bdat3_pack_coldata_mvcc, NTYPE_VERSION, false)

#undef WV_PACK_MEMBER

WV_EXPORT int32_t bdat3_pack_coldata_str(uint8_t *buf, uint32_t buf_size, uint32_t *offset,
                                         const bdta3_col *slot, const uint32_t *rows,
                                         uint32_t first_row, uint32_t n_rows, int32_t)
{
    // Character and binary cells travel alike; the character flag is not read.
    return write_as(nullptr, buf, buf_size, offset, slot, NTYPE_VARCHAR, false, 1, rows, first_row,
                    n_rows);
}

WV_EXPORT int32_t bdat3_pack_coldata_time(uint8_t *buf, uint32_t buf_size, uint32_t *offset,
                                          const bdta3_col *slot, const uint32_t *rows,
                                          uint32_t first_row, uint32_t n_rows, int32_t is_13)
{
    return write_as(nullptr, buf, buf_size, offset, slot,
                    is_13 != 0 ? NTYPE_DATETIME2 : NTYPE_DATETIME, false, 1, rows, first_row,
                    n_rows);
}

WV_EXPORT int32_t bdat3_pack_coldata_rowid(sess_ctx *ctx, uint8_t *buf, uint32_t buf_size,
                                           uint32_t *offset, const bdta3_col *slot,
                                           const uint32_t *rows, uint32_t first_row,
                                           uint32_t n_rows, int32_t extended)
{
    return write_as(ctx, buf, buf_size, offset, slot, NTYPE_ROWID, extended != 0,
                    rowid_mode_of(ctx, extended != 0), rows, first_row, n_rows);
}
