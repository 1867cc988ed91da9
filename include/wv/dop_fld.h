/*
 * Record-field forms of single values: the bytes a typed value becomes in a
 * stored row, in an undo record, and the length those forms take.
 *
 * Integers and floats are little-endian; CHAR and BINARY are padded to the
 * column's declared length (spaces, zero bytes); VARCHAR carries its implied
 * blanks as far as the column allows; ROWID is 12 bytes big-endian, or 8
 * bytes from host slot 21 in ROWID mode 1 when slot 20 answers 0.
 */
#ifndef WV_DOP_FLD_H
#define WV_DOP_FLD_H

#include "dop_data.h"

WV_BEGIN_DECLS

/* Writes one field (dst holds the field's longest form: the column length,
   21 for DEC, DOP_LOB_REC_MAX for a LOB). NULL, NULL2, SQL_MIN and SQL_MAX
   write nothing and leave *len; BOOLEAN writes the low byte of its flag
   unless the flag is 2. 0, or -6108 (string longer than the column), -6102
   (TINYINT or SMALLINT out of range), the decimal, interval, LOB (-9114) and
   ROWID slot codes, pushed as "dop_to_rec_fld_inner". Codes without a record
   form write nothing and set *len to 0. len may be null. */
WV_EXPORT int32_t dop_to_rec_fld_inner(sess_ctx *ctx, uint8_t *dst, const dop_data *value,
                                       const ntype *t, uint16_t *len, int32_t rowid_mode);
/* The length dop_to_rec_fld_inner would write: 0, or -6108 for a string or
   binary value longer than the column; nothing pushed. */
WV_EXPORT int32_t dop_get_rec_len(const dop_data *value, const ntype *t, uint32_t *len);
/* Codes 0, 1, 2, 17, 18: exactly the column's length of the value's bytes
   (the value holds at least that many); other codes write nothing. */
WV_EXPORT void dop_to_rec_fld_with_truncate(uint8_t *dst, const dop_data *value, const ntype *t,
                                            uint16_t *len);
/* A date-time as code 16 (8 bytes) or else the nanosecond form (9 bytes),
   moved into the server's zone for a local-time-zone column. */
WV_EXPORT int32_t dop_dt_to_rec_fld(sess_ctx *ctx, uint8_t *dst, const wvtime *v, const ntype *t,
                                    uint16_t *len);
/* The undo-record form; its length, or -1 (a refused LOB locator pushes
   -9114). */
WV_EXPORT int32_t dop_to_urec_fld(sess_ctx *ctx, uint8_t *dst, const dop_data *value,
                                  const ntype *t);
/* A LOB field for a host caller (dst holds the locator's length): the
   locator, its ROWID recoded to 8 bytes by host slot 21 unless
   no_rowid_recode (the value form 4 bytes shorter), or with keep_value_form
   0 the record form of the original locator. *len 0 for NULL and other
   codes. A damaged locator gives -9114, an empty slot 21 -543; the slot's
   own failure is returned as it is. */
WV_EXPORT int32_t dop_to_rec_blob_fld(sess_ctx *ctx, uint8_t *dst, const dop_data *value,
                                      const ntype *t, int32_t keep_value_form,
                                      int32_t no_rowid_recode, uint32_t *len);
/* The read-back check after a field is written: the field is read into a
   scratch value and compared with value. Errors of the read stay on the
   session's error stack; the result is always 1. */
WV_EXPORT int32_t dop_to_rec_fld_validate(sess_ctx *ctx, const ntype *t, const dop_data *value,
                                          const uint8_t *rec, uint32_t rec_len, int32_t mode);
WV_EXPORT int32_t dop_to_rec_fld_validate_same(sess_ctx *ctx, const ntype *t, const dop_data *a,
                                               const dop_data *b, int32_t mode);
/* An out-of-row text field read as binary; 0xFFFE reads as NULL. */
WV_EXPORT int32_t dop_from_outtext_fld(sess_ctx *ctx, struct rt_memobj *memobj,
                                       const uint8_t *bytes, uint32_t len, dop_data *value,
                                       const ntype *t);

WV_END_DECLS

#endif /* WV_DOP_FLD_H */
