// Batch rows and stored row records: the size estimates.
#include "wv/bdta3_rec.h"
#include "wv/ntype_code.h"

WV_EXPORT uint32_t bdta3_calc_single_row_size(const bdta3 *batch)
{
    uint32_t size = 0;
    for (uint16_t c = 0; c < batch->n_cols; ++c)
        size += ntype_get_bdta_len_low(batch->types[c]);
    return size;
}

WV_EXPORT uint64_t bdta3_calc_size(const bdta3 *batch)
{
    return uint64_t(bdta3_calc_single_row_size(batch)) * batch->n_rows;
}
