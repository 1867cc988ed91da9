/*
 * Column batches and stored row records: the size estimates of batch rows.
 */
#ifndef WV_BDTA3_REC_H
#define WV_BDTA3_REC_H

#include "bdta3.h"
#include "wv_base.h"

WV_BEGIN_DECLS

/* The sum of the cell sizes of the batch's column types (ntype_get_bdta_len_low). */
WV_EXPORT uint32_t bdta3_calc_single_row_size(const bdta3 *batch);
/* bdta3_calc_single_row_size times the row count, in 64 bits (a u32
   product of a wide row and a full batch would wrap). */
WV_EXPORT uint64_t bdta3_calc_size(const bdta3 *batch);

WV_END_DECLS

#endif /* WV_BDTA3_REC_H */
