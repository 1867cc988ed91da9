// What the plain and adaptive packers, and the readers of single columns, share.
#pragma once

#include <stdint.h>

#include "wv/bdta3.h"
#include "wv/dop_data.h"
#include "wv/ntype_code.h"
#include "wv/rt_memobj.h"

namespace wv::dta
{

// Composite values (ARR, RECORD, SARR) have no form in an item: a reader
// cannot tell their bytes from the next column's and refuses such a column
// with this code, so no writer produces one.
constexpr int32_t kNoItemForm = DOP_EC_INVALID_TYPE;
inline bool has_no_item_form(uint16_t type)
{
    return type == NTYPE_ARR || type == NTYPE_RECORD || type == NTYPE_SARR;
}

// Writes one column's values of the run at buf + *off (no size check: the
// caller measured with column_len). 0 or the ROWID encoder's code.
int32_t pack_values(sess_ctx *ctx, uint8_t *buf, uint32_t *off, const bdta3_col *slot,
                    uint16_t type, const uint32_t *list, uint32_t first, uint32_t n, bool extended,
                    int32_t rowid_mode);

// How ROWIDs travel: 1 the 12-byte form (always without extended), else
// as the host's 8-byte integers (slot 20's answer).
int32_t rowid_mode_of(sess_ctx *ctx, bool extended);

// The exact bytes one column takes in an item (word, null bytes, values);
// *bad is set for a run whose rows pass the column's capacity.
uint64_t column_len(const bdta3_col *slot, uint16_t type, const uint32_t *list, uint32_t first,
                    uint32_t n, bool extended, bool keep, int32_t rowid_mode, bool *bad);

// The value bytes pack_values writes for the run (0 for a run past the
// column's capacity, which *bad reports).
uint64_t values_len(const bdta3_col *slot, uint16_t type, const uint32_t *list, uint32_t first,
                    uint32_t n, bool extended, int32_t rowid_mode, bool *bad);

// Reads one column's values of rows first .. first + n - 1 from
// payload[*offset .. payload_len) by the reader of a type code, as an item's
// reader does (the caller has checked the rows against the capacity and the
// column's storage class). *offset moves past them only on success; a
// failed string run leaves its unread rows NULL.
int32_t unpack_values(sess_ctx *ctx, rt_memobj *mo, bdta3_col *slot, uint16_t type, uint32_t first,
                      uint32_t n, const uint8_t *payload, uint32_t payload_len, uint32_t *offset,
                      bool extended);

} // namespace wv::dta
