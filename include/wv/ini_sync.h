/*
 * Parameter values between the nodes of a cluster: the change message (the
 * current and file values of the parameters a cluster keeps in step), the
 * whole-parameter message, the WPC consistency message that members take or
 * verify, and the WPC check message. Numbers are little-endian, unaligned;
 * doubles are IEEE 754 binary64.
 *
 * Buffers the builders return come from os_malloc; the caller frees them with
 * os_free. Received bytes are checked against their count before anything is
 * applied: a malformed message gives -6006 and changes nothing.
 */
#ifndef WV_INI_SYNC_H
#define WV_INI_SYNC_H

#include "ini.h"
#include "wv_base.h"

WV_BEGIN_DECLS

/* ---- Which parameters travel ---------------------------------------------------- */

WV_EXPORT int32_t ini_need_sync_for_all(sess_ctx *ctx, uint32_t index);
/* 2 kept equal on every member, 1 sent with the change message, 0 local. */
WV_EXPORT int32_t ini_get_sync_level(sess_ctx *ctx, uint32_t index);
WV_EXPORT int32_t ini_check_para_need_sync_for_wpc(uint32_t index);

/* ---- Change message -------------------------------------------------------------- */

WV_EXPORT uint32_t ini_calc_msg_len_by_index(sess_ctx *ctx, uint32_t index);
/* *out_buf null and *out_code 100 when there is nothing to send. */
WV_EXPORT int32_t ini_sync_msg_build(sess_ctx *ctx, uint32_t all, int32_t with_names,
                                     uint8_t **out_buf, uint32_t *out_len, int32_t *out_code);
WV_EXPORT uint32_t ini_sync_msg_len_calc_for_all(sess_ctx *ctx, int32_t with_names);
WV_EXPORT uint32_t ini_sync_calc_necessary_wsc(sess_ctx *ctx, int32_t with_names);
WV_EXPORT uint32_t ini_sync_calc_necessary_wpc(sess_ctx *ctx, int32_t with_names);
WV_EXPORT uint32_t ini_sync_calc_necessary_dw(sess_ctx *ctx);
WV_EXPORT int32_t ini_sync_msg_build_for_all(sess_ctx *ctx, int32_t with_names, uint32_t *out_len,
                                             uint8_t **out_buf);
WV_EXPORT int32_t ini_sync_msg_build_for_necessary(sess_ctx *ctx, int32_t with_names,
                                                   uint32_t *out_len, uint8_t **out_buf,
                                                   int32_t *out_code);
WV_EXPORT int32_t ini_sync_msg_build_wsc(sess_ctx *ctx, int32_t with_names, uint32_t *out_len,
                                         uint8_t **out_buf);
WV_EXPORT int32_t ini_sync_msg_build_wpc(sess_ctx *ctx, int32_t with_names, uint32_t *out_len,
                                         uint8_t **out_buf);
/* No parameter belongs to the watcher variant: always *out_buf null,
 *out_len 0 and *out_code 100; returns 0. */
WV_EXPORT int32_t ini_sync_msg_build_dw(sess_ctx *ctx, uint32_t *out_len, uint8_t **out_buf,
                                        int32_t *out_code);

/* ---- Whole-parameter message ----------------------------------------------------- */

/* header_length bytes are left for the caller; *out_len counts them. Returns
   the result of the re-read of wv.ini. */
WV_EXPORT int32_t ini_msg_build(sess_ctx *ctx, uint32_t header_length, uint8_t **out_buf,
                                uint32_t *out_len);
WV_EXPORT uint32_t ini_msg_len_calc(sess_ctx *ctx);
WV_EXPORT uint32_t ini_msg_len_calc_by_index(sess_ctx *ctx, uint32_t index);
/* Writes the three counted texts of a text parameter at position of a buffer
   of capacity bytes; the next position, or -6006 when they do not fit. */
WV_EXPORT int32_t ini_msg_build_string(sess_ctx *ctx, uint32_t index, uint32_t position,
                                       uint32_t capacity, const char *text, uint8_t *buf);
/* Reads three counted texts at position of len bytes into NUL-terminated
   buffers of cap bytes each; the next position, or -6006. */
WV_EXPORT int32_t ini_msg_parse_string(const uint8_t *buf, uint32_t len, uint32_t position,
                                       char *out1, char *out2, char *out3, uint32_t cap);

/* ---- WPC consistency and check messages ------------------------------------------- */

WV_EXPORT uint32_t ini_index_encode_len(uint32_t index, uint8_t type);
/* type 0xFF: no type byte. Returns the bytes written (buf: ini_index_encode_len). */
WV_EXPORT uint32_t ini_index_encode(uint8_t *buf, uint32_t index, uint8_t type);
/* Reads an index encoding from len bytes; the bytes consumed, or -6006.
   out_type null: no type byte is read. */
WV_EXPORT int32_t ini_index_decode_ex(const uint8_t *buf, uint32_t len, int32_t *out_index,
                                      uint8_t *out_type, const char *label);
WV_EXPORT uint32_t ini_wpc_encode_len(sess_ctx *ctx);
WV_EXPORT uint32_t ini_wpc_encode(sess_ctx *ctx, uint8_t *buf);
/* The bytes consumed, or -6006 with nothing applied. */
WV_EXPORT int32_t ini_wpc_decode(sess_ctx *ctx, const uint8_t *buf, uint32_t len);
WV_EXPORT int32_t ini_wpc_decode_and_check(sess_ctx *ctx, const uint8_t *buf, uint32_t len);
WV_EXPORT uint32_t ini_get_mpp_check_build_msg_len(sess_ctx *ctx);
WV_EXPORT uint32_t ini_get_mpp_check_build_msg(sess_ctx *ctx, uint8_t *buf);
WV_EXPORT void ini_wpc_adjust_related_param_value(sess_ctx *ctx);

WV_END_DECLS

#endif /* WV_INI_SYNC_H */
