/*
 * Byte forms of single typed values (wv/dop_data.h) and the message value
 * form.
 *
 * - The tagged form: int16 type code (24 and 25 as 9), u32 flag, then the
 *   payload when the flag is 1, 2 or 3 (see dop_data_pack).
 * - The simple form: an int16 length (-2 for a value that is not flag 1),
 *   then the value's bytes; no type.
 * - The redo-log form: one byte of flag bit and type code, then the value.
 * - The bind-data form: the value's bytes alone, its type and length kept
 *   beside it by the caller; an abbreviated variant and a text rendering.
 * - The message value form (wv/dop_msg.h): a column value in a message.
 *
 * Little-endian except ROWIDs, which are 12 bytes big-endian: int16 part,
 * int32 part, the low 48 bits of the row number; all ones reads back as the
 * undefined ROWID (row number all ones in 64 bits).
 *
 * Writers cannot fail: their destination holds the length the matching
 * size function gives. A value whose length does not fit the form's 16-bit
 * length word (strings over 32,767 bytes in the simple and redo forms, over
 * 65,533 in the bind-data form) is not written: the writer gives 0, which
 * no written form has. Readers take outside bytes: the bounded readers of
 * the library check every length against the bytes left.
 */
#ifndef WV_DOP_BYTES_H
#define WV_DOP_BYTES_H

#include "dop_data.h"

WV_BEGIN_DECLS

struct rt_memobj;

#define DOP_PACK_HEAD_LEN 6
#define DOP_EC_INVALID_FORM (-6006) /* "Invalid message" */

/* ---- The tagged form ----
 * Payload by type code: strings, binaries and LOBs (0, 1, 2, 12, 17, 18,
 * 19) int32 byte length L, int32 blank count, the L bytes (14 + L); 3, 5,
 * 6, 7, 10 the 4-byte payload (10); 8, 11 eight bytes (14); 9, 24, 25 the
 * decimal working value without its spare byte (34); 14, 15, 16, 22, 23 the
 * 12-byte microsecond form (18); 26, 27 the 13-byte unpacked value (19); 20
 * three int32 (18); 21 six int32 (30); 28 ROWID (18); 119 CLASS (an
 * nblob_obj) u32 header word (its len), int32 length M, u32 second word
 * (its cell's blank word), M bytes (18 + M); others nothing. */
WV_EXPORT uint32_t dop_data_pack(uint8_t *dst, void *ignored, const dop_data *value, uint16_t type);
WV_EXPORT uint32_t dop_data_pack_get_len(const dop_data *value, uint16_t type);
WV_EXPORT uint32_t dop_data_size_calc(const dop_data *value, uint16_t type);
/* A node of the type's size from the memory object, filled from a tagged
   form; the bytes read (6 without a payload). A code without a node: 2 and
   no node. Failures give 0 with *rc set and no node: -503 (pushed when the
   cell's bytes could not be had), and, from the bounded reader the library
   uses, -6006 for a form running past its bytes, a negative length or a
   damaged decimal (pushed as "dop_data_unpack"). This entry trusts src to
   hold the whole form. arg is the host's and unused. */
WV_EXPORT uint32_t dop_data_unpack(sess_ctx *ctx, struct rt_memobj *memobj, const uint8_t *src,
                                   dop_data **node, int32_t *rc, int32_t arg);

/* LOBs carry their record-form locator: int32 R, int32 0, R bytes (a
   damaged locator is carried as R = 0). Other types as the tagged form. */
WV_EXPORT uint32_t dop_data_pack_with_lob_phy_rec(uint8_t *dst, void *ignored,
                                                  const dop_data *value, uint16_t type);
WV_EXPORT uint32_t dop_data_size_calc_with_lob_phy_rec(const dop_data *value, uint16_t type);
WV_EXPORT uint32_t dop_data_unpack_with_lob_phy_rec(sess_ctx *ctx, struct rt_memobj *memobj,
                                                    const uint8_t *src, dop_data **node,
                                                    int32_t *rc, int32_t arg);

/* ---- The simple form ---- */
WV_EXPORT uint32_t dop_data_pack_simple(uint8_t *dst, const dop_data *value, uint16_t type);
/* 2 for a type without a simple form. */
WV_EXPORT uint32_t dop_data_size_calc_simple(const dop_data *value, uint16_t type);
/* The bytes read: 2 for -2 (flag 0) and for a type without the form; 0
   with *rc -503 (pushed) or, from the bounded reader, -6006 (pushed). */
WV_EXPORT uint32_t dop_data_unpack_simple(sess_ctx *ctx, struct rt_memobj *memobj,
                                          const uint8_t *src, uint16_t type, dop_data *value,
                                          int32_t *rc);

/* ---- The redo-log form (writers only) ---- */
WV_EXPORT uint32_t dop_data_pack_for_rlog2(uint8_t *dst, const dop_data *value, uint16_t type);
WV_EXPORT uint32_t dop_data_size_calc_for_rlog2(const dop_data *value, uint16_t type);
/* One byte: type code in bits 0-5, extra_bit in bit 6, bit 0 of *flag (when
   flag is given) in bit 7; CHAR and BINARY add the int16 declared length.
   A code above 63 does not fit the byte: nothing is written, 0. */
WV_EXPORT uint32_t dop_ntype_pack_for_rlog2(uint8_t *dst, const uint32_t *flag, const ntype *t,
                                            int32_t extra_bit);

/* ---- The bind-data forms ----
 * Type codes of the bind-data history: 0 to 28, 100 a further string kind,
 * 101 to 110 the day-time and 111 to 113 the year-month interval kinds. */
WV_EXPORT uint32_t dop_data_pack_for_bp(uint8_t *dst, const dop_data *value, uint16_t type);
WV_EXPORT uint32_t dop_data_pack_calc_size_for_bp(const dop_data *value, uint16_t type);
/* Codes 0, 1, 2, 17, 18: the value cut to total bytes around "..." (string
   codes lead with the u16 blank count). total; 0 with nothing written when
   total is below the prefix and the dots, or the value is too short to
   give the head and tail. */
WV_EXPORT uint32_t dop_data_pack_tail_for_bp(uint8_t *dst, const dop_data *value, uint16_t type,
                                             uint32_t total);
/* The text of a bind-data form of len bytes (text holds DOP_BP_TEXT_MAX(len)
   bytes; it ends in a NUL not counted in *text_len). 0, or -6111, -6128,
   -6102, -6123, -6118, -2300, -6115 or the decimal's and interval's codes,
   pushed as "dop_data_unpack_for_bp". A null src gives 0 and nothing. */
#define DOP_BP_TEXT_MAX(len) ((uint32_t)(len)*2u + 160u)
WV_EXPORT int32_t dop_data_unpack_for_bp(sess_ctx *ctx, void *ignored, const uint8_t *src,
                                         uint16_t type, uint32_t len, char *text,
                                         uint32_t *text_len, uint32_t *blank_count);
/* 1 for a string value (0 to 2) with neither bytes nor blanks, or a binary
   (17, 18) without bytes; else 0. */
WV_EXPORT int32_t dop_data_without_alen(uint16_t type, const dop_data *value);

WV_END_DECLS

#endif /* WV_DOP_BYTES_H */
