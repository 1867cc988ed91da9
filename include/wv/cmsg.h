/*
 * Pipe messages between a host program and another process over a pipe pair
 * (wv/os_pipe.h). A message is an 18-byte little-endian header, unaligned:
 *
 *   0   2 bytes  left alone by this family
 *   2   i32      return code
 *   6   u16      parameter count
 *   8   u16      return type
 *   10  u16      return length
 *   12  u16      return precision
 *   14  i32      data length: the bytes that follow the header
 *
 * Setters store the low 16 bits of the u16 fields; getters return them
 * unsigned. The header buffer must hold CMSG_HEADER_SIZE bytes.
 */
#ifndef WV_CMSG_H
#define WV_CMSG_H

#include <stdint.h>

#include "wv/mem.h"
#include "wv/os_pipe.h"
#include "wv_base.h"

WV_BEGIN_DECLS

#define CMSG_HEADER_SIZE 18
/* The first read of cmsg_recv_buf takes at most this many bytes. */
#define CMSG_FIRST_READ 4096

WV_EXPORT void cmsg_set_retcode(uint8_t *hdr, int32_t code);
WV_EXPORT int32_t cmsg_get_retcode(const uint8_t *hdr);
WV_EXPORT void cmsg_set_param_num(uint8_t *hdr, uint32_t n);
WV_EXPORT uint32_t cmsg_get_param_num(const uint8_t *hdr);
WV_EXPORT void cmsg_set_ret_type(uint8_t *hdr, uint32_t type);
WV_EXPORT uint32_t cmsg_get_ret_type(const uint8_t *hdr);
WV_EXPORT void cmsg_set_ret_len(uint8_t *hdr, uint32_t len);
WV_EXPORT uint32_t cmsg_get_ret_len(const uint8_t *hdr);
WV_EXPORT void cmsg_set_ret_prec(uint8_t *hdr, uint32_t prec);
WV_EXPORT uint32_t cmsg_get_ret_prec(const uint8_t *hdr);
WV_EXPORT void cmsg_set_data_len(uint8_t *hdr, int32_t len);
WV_EXPORT int32_t cmsg_get_data_len(const uint8_t *hdr);

/* Sets data length 0 and the return code in hdr (other fields stay) and
   writes the 18 bytes: 1 when all went out, else 0. */
WV_EXPORT int32_t cmsg_send_err_msg(os_pipe2 *pipe, uint8_t *hdr, int32_t code);

/*
 * Reads one whole message into *buf of *cap bytes: 1 when it is complete,
 * else 0 (a failed or timed-out read, a header shorter than 18 bytes at the
 * time-out, a negative data length, a first read holding more than the
 * message, or a failed allocation). The first read takes at most
 * min(*cap, 4,096) bytes; *cap must be at least 18.
 *
 * When the message does not fit, buffers from session's memory
 * (mem_malloc_ex) replace *buf and *cap, growing with the bytes that came
 * (at most twice those, or 64 KiB) rather than with the length the header
 * claims; a message that came whole ends in a buffer of exactly its size.
 * The call frees only buffers it made itself: a caller's buffer, of any
 * size, is never freed. A buffer it made, even on a failed call, is given
 * back with cmsg_free_buf once the caller is done with it.
 */
WV_EXPORT int32_t cmsg_recv_buf(sess_ctx *session, os_pipe2 *pipe, uint8_t **buf, uint64_t *cap,
                                int32_t timeout_ms);
/* Frees buf when cmsg_recv_buf made it and returns 1; a caller's own buffer
   (or null) is left alone and 0 returned. */
WV_EXPORT int32_t cmsg_free_buf(sess_ctx *session, uint8_t *buf);

WV_END_DECLS

#endif /* WV_CMSG_H */
