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

/* ---- Fitting column values to a column definition, in place ----
 * Strings and binaries change only their byte length and implied blanks;
 * NULL cells are never touched; the first failure ends the call, the rows
 * before it fitted. -6108 "String truncated", -2255 "Invalid BFILE data",
 * and the codes of the decimal and date/time rounding. */

/* The general path: cutting by the truncation mode of global_dta_var,
   implied blanks refused in compatibility mode 2. Codes are not pushed. */
WV_EXPORT int32_t bdta3_col_adjust_values(sess_ctx *ctx, bdta3_col *slot, uint32_t count,
                                          const ntype *t);
/* The builder path: cutting in the fault-tolerant mode (COMPATIBLE_MODE 4,
   MY_STRICT_TABLES bit 0 clear). Codes are pushed. A VARCHAR counted in
   characters is cut to them, and a cut leaves no implied blanks. */
WV_EXPORT int32_t bdta3_col_adjust_values_for_bldr(sess_ctx *ctx, bdta3_col *slot, uint32_t count,
                                                   const ntype *t);
WV_EXPORT int32_t bdta3_col_adjust_bfile_values(bdta3_col *slot, uint32_t first, uint32_t count);
WV_EXPORT int32_t bdta3_col_adjust_clen_values(sess_ctx *ctx, bdta3_col *slot, uint32_t first,
                                               uint32_t count, const ntype *t);
WV_EXPORT int32_t bdta3_col_adjust_vclen_values(bdta3_col *slot, uint32_t first, uint32_t count,
                                                uint16_t clen);
WV_EXPORT int32_t bdta3_adjust_fix_clen_value(colstr *cell, uint16_t clen);
/* The first m bytes, their trailing blanks made implied; the new length. */
WV_EXPORT uint32_t bdta3_trunc_value(colstr *cell, uint16_t m);
WV_EXPORT int32_t bdta3_col_adjust_bit_values(bdta3_col *slot, uint32_t count);
/* 1 when the two type codes are one storage class. */
WV_EXPORT int32_t bdta3_plsql_type_is_same(uint16_t a, uint16_t b);

WV_END_DECLS

#endif /* WV_BDTA3_REC_H */
