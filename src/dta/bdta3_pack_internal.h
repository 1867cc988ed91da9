// What the plain and adaptive packers share.
#pragma once

#include <stdint.h>

#include "wv/bdta3.h"
#include "wv/dop_data.h"
#include "wv/ntype_code.h"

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

// The exact bytes one column takes in an item (word, null bytes, values);
// *bad is set for a run whose rows pass the column's capacity.
uint64_t column_len(const bdta3_col *slot, uint16_t type, const uint32_t *list, uint32_t first,
                    uint32_t n, bool extended, bool keep, int32_t rowid_mode, bool *bad);

// The value bytes pack_values writes for the run (0 for a run past the
// column's capacity, which *bad reports).
uint64_t values_len(const bdta3_col *slot, uint16_t type, const uint32_t *list, uint32_t first,
                    uint32_t n, bool extended, int32_t rowid_mode, bool *bad);

} // namespace wv::dta
