/*
 * Column batches and stored row records: the size estimates of batch rows.
 */
#ifndef WV_BDTA3_REC_H
#define WV_BDTA3_REC_H

#include "bdta3.h"
#include "tuple4.h"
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

/* ---- Batch cells in stored row record form ----
 * The value is the cell read out of its batch (bdta3_col_get_fld_data2).
 * Every writer is told the room left in its output and measures the field
 * before writing it: a field that would not fit is refused with -2665 and
 * nothing is written. Codes: -6108 "String truncated", -6102 "Data
 * overflow" (an infinite REAL or DOUBLE), -2665 "Record length exceed
 * maximum size", and those of the decimal, interval, date/time and LOB
 * forms. Codes are pushed under the writer's name. The server parameter
 * FLOAT_MODE is read at each write: non-zero lets the plain and appended
 * forms store an infinite REAL or DOUBLE; the raw and compressed forms
 * always refuse one. */

/* 2 + ceil(n / 4) for n fields. */
WV_EXPORT uint32_t bdta3_get_header_size_for_nrec_cluster(uint32_t n);
/* The same for a batch of n columns whose last two are the transaction id
   and the row id (2 for fewer than three columns). */
WV_EXPORT uint32_t bdta3_get_header_size_for_nrec(uint32_t n);
/* The bytes a NULL field of the type code reserves in the main area. */
WV_EXPORT uint32_t bdta3_nrec_null_width(uint16_t code, uint16_t declared);
/* The plain field: prefix and bytes for a variable type, the bytes alone
   for a fixed one; a NULL reserves (and zeroes) its width with code 3;
   otherwise code 1 when marked, else 0. A string longer than its column
   gives -6108 when strict, else value itself is cut to the column. len may
   be null. */
WV_EXPORT int32_t bdta3_to_rec_fld_with_len(sess_ctx *ctx, uint8_t *out, uint32_t room,
                                            dop_data *value, const ntype *t, uint16_t *len,
                                            uint8_t *code, int32_t strict, int32_t marked);
/* The raw form: the plain form without prefix, for the compressed forms. A
   string longer than its column always gives -6108, an infinite REAL or
   DOUBLE always -6102; TIMESTAMP values are kept in their own zone (no
   local-time-zone shift); VARCHAR takes the implied blanks that fit. A NULL
   writes nothing and leaves *len alone (len may be null). */
WV_EXPORT int32_t bdta3_to_rec_fld(sess_ctx *ctx, uint8_t *out, uint32_t room,
                                   const dop_data *value, const ntype *t, uint16_t *len);
/* The value of an appended field, without header: NULL gives length 0 and
   code 3; with strict 0 a long string is cut in the output only. */
WV_EXPORT int32_t bdta3_to_rec_app_fld_with_len(sess_ctx *ctx, const dop_data *value,
                                                const ntype *t, int32_t strict, int32_t marked,
                                                uint8_t *out, uint32_t room, uint16_t *len,
                                                uint8_t *code);
/* The header of an appended field of len bytes: 1 byte up to 31, 2 up to
   8,191; longer gives -2665 (not pushed), as does a room too small; a code
   above 3 gives -543. */
WV_EXPORT int32_t bdta3_write_app_fld_header(uint8_t *out, uint32_t room, uint8_t code,
                                             uint32_t len, uint32_t *written);
/* The lengths those writers produce, prefix or header included, measured
   without writing (NULL: its reserved width, resp. the 1-byte header); a
   string longer than its column gives -6108 here, where a writer might cut
   it. Nothing is pushed. */
WV_EXPORT int32_t bdta3_calc_plain_fld_len(const dop_data *value, const ntype *t, uint16_t *len);
WV_EXPORT int32_t bdta3_calc_app_fld_len(const dop_data *value, const ntype *t, uint16_t *len);
/* A variable field's share of the inner data length: NULL 0; VARCHAR bytes,
   blanks and 2; DEC stored length and 1; a LOB its locator's record length
   and 2 (-9114 for a damaged locator); others bytes and 2. */
WV_EXPORT int32_t bdta3_calc_var_data_inner_len(const dop_data *value, const ntype *t,
                                                uint16_t *len);

/* One field at *cursor (room bytes left there), advancing the cursor.
   The field of record position i (field d = the position map's entry): an
   appended field (d at or past n_stored) with its header, the flag map left
   alone; else its pair in buf's flag map is set and the field is written in
   its compressed form when its column says so or it is the last field under
   the bitmap switch, otherwise in its plain form, enciphered when its column
   is (fixed_flags, per field number or null for the type's own width, tell
   which fields are enciphered whole). marked gives code 1 to a plain value.
   Compressed forms: NULL nothing (3); INTEGER 1, 2 or 4 bytes (1, 2, 0);
   BIGINT 2, 4 or 8 (1, 2, 0); DEC prefixed (0); DOUBLE 1 or 3 bytes (its
   kind) or 8 (0); DATE 2 (1) or 3 (0); BINARY and VARBINARY through zlib,
   prefixed (1), else VARBINARY prefixed, BINARY at its width (0), the
   bitmap column in its bitmap form; other fixed-width fields but CHAR their
   raw bytes (0); text in the 6-bit form, prefixed (1), when that saves more
   than 2 bytes, else as it is, prefixed but for CHAR (0). A column both
   compressed and enciphered is refused (-6148): nothing goes out in the
   clear. -543 a position outside the descriptor or an appended field in a
   map-covered position (or the reverse). */
WV_EXPORT int32_t bdta3_write_data_to_nrec(sess_ctx *ctx, struct rt_memobj *memobj, dop_data *value,
                                           const struct tuple4_desc *desc, uint8_t *buf,
                                           uint8_t **cursor, uint32_t room, uint32_t position,
                                           const int32_t *fixed_flags, int32_t strict,
                                           int32_t bitmap, int32_t marked);
/* Appended field fld_no at *cursor: header and (enciphered when its column
   is) value; advances the cursor. */
WV_EXPORT int32_t bdta3_write_app_data_to_nrec(sess_ctx *ctx, struct rt_memobj *memobj,
                                               const dop_data *value,
                                               const struct tuple4_desc *desc, uint8_t **cursor,
                                               uint32_t room, uint32_t fld_no, int32_t strict,
                                               int32_t marked);

/* One batch row as a whole stored record in buf, which holds limit bytes
   (the record limit, half the page size at most NREC_LEN_MAX): the flag map
   of the descriptor's n_stored positions, the fields in its position map
   (field d from batch column d + col_off, written by
   bdta3_write_data_to_nrec), then the trailer: with the transaction
   trailer or without a stored row number [extra_id when non-zero][rowno
   unless not stored][empty rollback][trx_id]; else [empty rollback when
   flagged][the row number of the batch's last (ROWID) column][the
   transaction id of the BIGINT column before it].
   Replacement arrays (repl, or null): one per variable position n_fixed to
   n-1, each null or one value pointer per row; a non-null entry replaces the
   batch cell and is written marked. The entry is found by the row mapped
   through the row selector of batch column d (without col_off) when that
   column has one, else by the row itself.
   Each field is measured before it is written, so nothing lands past limit.
   buf, or null with the code in *err (may be null) and pushed: -2665 past
   the limit, -6148 a cipher missing or growing a value by more than 324
   bytes, -543 a descriptor or batch that do not match. */
WV_EXPORT uint8_t *bdta3_convert_to_nrec(sess_ctx *ctx, struct rt_memobj *memobj,
                                         const bdta3 *batch, uint32_t row, uint16_t col_off,
                                         const struct tuple4_desc *desc, uint8_t *buf,
                                         uint32_t limit, const int32_t *fixed_flags, int64_t rowno,
                                         int32_t *err, int64_t trx_id, int64_t extra_id,
                                         int32_t strict, int32_t bitmap, uint16_t n_fixed,
                                         dop_data *const *const *repl);

/* The stored length of field fld_no's value in its compressed form
   (bdta3_write_data_to_nrec's rules, fixed width by the type table). */
WV_EXPORT int32_t bdta3_calc_packed_data_len(sess_ctx *ctx, const dop_data *value,
                                             const struct tuple4_desc *desc, uint16_t fld_no,
                                             uint16_t *len, int32_t bitmap);
/* The stored length of a variable field's plain form, prefix and cipher
   included (NULL: 0); fields from the descriptor's stored count on are
   measured in the appended form. -6108 for a string longer than its
   column; each failure pushed with the function's name. */
WV_EXPORT int32_t bdta3_calc_unpacked_data_len(sess_ctx *ctx, const dop_data *value,
                                               const struct tuple4_desc *desc, uint16_t fld_no,
                                               uint16_t *len);
/* The stored length in the appended form, header and cipher included
   (NULL: the 1-byte header). */
WV_EXPORT int32_t bdta3_calc_app_data_len(sess_ctx *ctx, const dop_data *value,
                                          const struct tuple4_desc *desc, uint16_t fld_no,
                                          uint16_t *len);
/* The stored length in the form the record writer chooses: appended,
   compressed or plain (cipher included). */
WV_EXPORT int32_t bdta3_calc_data_len(sess_ctx *ctx, const dop_data *value,
                                      const struct tuple4_desc *desc, uint16_t fld_no,
                                      uint16_t *len, int32_t bitmap);

/* ---- Record lengths of a range of rows, ahead of writing ----
 * Rows first to end (exclusive). Each variable field's stored length (as the
 * record writer forms it under the bitmap switch: compressed, cipher
 * included) is added to rec_lens[r] and kept
 * in lens[r], its offset in offs[r]: the first variable field at start_off,
 * each further one behind the previous. inner_lens (or null) gains the
 * inner data length of fields flagged in inner_flags. The arrays keep what
 * was added before a failure. Codes are pushed under the call's name:
 * -6108 a string longer than its column, -6148 a cipher size missing or
 * growing a value by more than 324 bytes, -2665 a record failing a limit,
 * -543 a column that does not match the descriptor. */
typedef struct bdta3_rec_limits {
    uint32_t max_rec_len;        /* the whole record */
    uint32_t max_inner_len;      /* the inner data length */
    uint32_t max_sec_index_size; /* the data part, unless records carry a rollback address */
    uint32_t rec_data_len_max;   /* the data part (global_dta_var) */
} bdta3_rec_limits;
WV_EXPORT int32_t bdta3_calc_1st_var_col_len_for_rec(
    sess_ctx *ctx, const bdta3 *batch, uint32_t first, uint32_t end, uint16_t col, uint16_t fld_no,
    const struct tuple4_desc *desc, uint32_t *rec_lens, uint16_t *inner_lens, uint16_t start_off,
    uint16_t *lens, int16_t *offs, int32_t bitmap);
WV_EXPORT int32_t bdta3_calc_col_len_for_rec(sess_ctx *ctx, const bdta3 *batch, uint32_t first,
                                             uint32_t end, uint16_t col, uint16_t fld_no,
                                             const struct tuple4_desc *desc, uint32_t *rec_lens,
                                             uint16_t *inner_lens, const uint16_t *prev_lens,
                                             const int16_t *prev_offs, uint16_t *lens,
                                             int16_t *offs, int32_t bitmap);
/* Record positions n_fixed to n-1 are the variable ones; lens and offs hold
   one array per variable position. The batch columns are in field order.
   Then every row is checked: L = rec_lens[r], D = L - 2 - (n + 2) / 4. */
WV_EXPORT int32_t bdta3_calc_rec_len_arr(sess_ctx *ctx, const bdta3 *batch, uint32_t first,
                                         uint32_t end, const struct tuple4_desc *desc,
                                         uint16_t n_fixed, uint32_t *rec_lens, uint16_t *inner_lens,
                                         const uint8_t *inner_flags, uint16_t **lens,
                                         int16_t **offs, uint16_t start_off,
                                         const bdta3_rec_limits *limits, int32_t bitmap);

WV_END_DECLS

#endif /* WV_BDTA3_REC_H */
