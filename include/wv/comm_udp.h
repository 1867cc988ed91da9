/*
 * Reliable UDP (port kind 4): messages cut into numbered blocks of at most
 * 499 payload bytes, acknowledged, sent again on loss with a round-trip
 * estimator, and kept alive by probes from one thread per side record.
 * Mode 1 sends stop-and-wait; any other mode sends a sliding window with
 * selective acknowledgements and resets the sequence numbers near their top.
 *
 * The library is the client; a server (a host program, or the test peer)
 * builds its side from the same pieces: a side record of its own (side 0),
 * vioudp_udp_create on a port whose socket is connected to the client, and
 * the 67-byte connect reply sent from that socket.
 */
#ifndef WV_COMM_UDP_H
#define WV_COMM_UDP_H

#include "comm.h"

WV_BEGIN_DECLS

#define VIOUDP_BLOCK_MAX 512
#define VIOUDP_PAYLOAD_MAX 499
#define VIOUDP_HDR_LEN 9
#define VIOUDP_DATA_HDR_LEN 13
#define VIOUDP_REQ_LEN 64
#define VIOUDP_RES_LEN 67
#define VIOUDP_MAGIC 0x07010547u
#define VIOUDP_MSG_MAX 0x20000000u
#define VIOUDP_SEQ_TOP 0xFFEF953Fu /* a message is numbered only up to here */
#define VIOUDP_SEQ_AHEAD 0x106AC0u /* blocks of a peer's next message lie below this distance */
#define VIOUDP_WINDOW_SLOTS 128
#define VIOUDP_TRACE_MAX 0x200000u

/* Block types. */
#define VIOUDP_DATA 0
#define VIOUDP_ACK 1
#define VIOUDP_DETECT 2
#define VIOUDP_ACK_DETECT 3
#define VIOUDP_DISCONN 4
#define VIOUDP_RESET 5
#define VIOUDP_ACK_RESET 6

/* Keep-alive thread states. */
#define VIOUDP_THREAD_NONE 0
#define VIOUDP_THREAD_RUNNING 1
#define VIOUDP_THREAD_STOPPING 2
#define VIOUDP_THREAD_STOPPED 3

typedef struct vioudp_sys vioudp_sys;

/* A side record: side 1 client, 0 server. Null when memory is short. */
WV_EXPORT vioudp_sys *vioudp_init_sys(uint8_t side);
/* Stops the keep-alive thread (waiting for it) and frees the record. */
WV_EXPORT void vioudp_deinit_sys(vioudp_sys *rec);
/* The process-wide client record the call interface uses (made on first use). */
WV_EXPORT vioudp_sys *vioudp_client_sys(void);
/* Stops and frees the process-wide client record; a later use makes a new one. */
WV_EXPORT void vioudp_client_sys_end(void);
/* Starts the keep-alive thread unless it was started: 1 running, 0 failed. */
WV_EXPORT int32_t vioudp_detect_thread_start(vioudp_sys *rec);
WV_EXPORT uint8_t vioudp_detect_thread_state(vioudp_sys *rec);
/* Records in the keep-alive list. */
WV_EXPORT uint32_t vioudp_detect_count(vioudp_sys *rec);

/* Attaches the per-connection state to the socket part; 1 made, 0 failed. */
WV_EXPORT int32_t vioudp_udp_create(sess_ctx *sess, vio *v, vioudp_sys *rec, int32_t trace_mode,
                                    uint8_t udp_mode, uint8_t max_idle, uint8_t block_count);
/* Sends DISCONN once, leaves the keep-alive list (taking its mutex when
   lock_flag is 1) and closes the trace file; the port's close calls it. */
WV_EXPORT void vioudp_udp_destroy(vio *v, int32_t lock_flag);
/* Frees the state of a port being released. */
WV_EXPORT void vioudp_udp_free(comm_port *port);

/* 1 connected, 0 failed with the reason in err_code and err_text. */
WV_EXPORT int32_t vioudp_connect_server(sess_ctx *sess, comm_port *port, const char *host,
                                        uint16_t port_no, comm_zid_adapt *zids);
WV_EXPORT int32_t vioudp_msg_send(comm_port *port, const void *data, uint32_t len);
/* One whole message; a longer one than capacity comes in a new buffer of
   its length (from memobj when given, else mem_malloc_ex), the caller's
   buffer left as it was. */
WV_EXPORT int32_t vioudp_msg_recv(sess_ctx *sess, rt_memobj *memobj, comm_port *port, uint32_t *len,
                                  uint8_t **buf, uint32_t capacity);

/* Blocks. */
WV_EXPORT uint32_t vioudp_init_hdr(uint8_t *block, uint8_t type, uint32_t seq, uint32_t tick);
WV_EXPORT const char *vioudp_get_msg_type(uint8_t type);
WV_EXPORT uint32_t vioudp_build_req_conn(uint8_t *out, uint8_t udp_mode, uint8_t block_count,
                                         uint8_t max_idle);
/* 0 valid (the three values stored), -1 invalid. */
WV_EXPORT int32_t vioudp_parse_req_conn(const uint8_t *in, uint32_t len, uint8_t *udp_mode,
                                        uint8_t *block_count, uint8_t *max_idle);
WV_EXPORT uint32_t vioudp_build_res_conn(uint8_t *out, int32_t result, uint8_t udp_mode,
                                         uint8_t max_idle, uint8_t block_count);
/* 0 valid, -1 invalid, or the reply's own negative result. */
WV_EXPORT int32_t vioudp_parse_res_conn(const uint8_t *in, uint32_t len, uint8_t *udp_mode,
                                        uint8_t *max_idle, uint8_t *block_count);

/* For tests: the length of one protocol second in milliseconds (1000 when
   0 is given); every wait, time-out and idle limit scales with it. */
WV_EXPORT void vioudp_set_time_unit(uint32_t ms);
/* For tests: a connection's sequence number. */
WV_EXPORT uint32_t vioudp_get_seq(vio *v);
WV_EXPORT void vioudp_set_seq(vio *v, uint32_t seq);
/* For tests: the adopted mode, idle seconds and block count. */
WV_EXPORT void vioudp_get_params(vio *v, uint8_t *udp_mode, uint8_t *max_idle,
                                 uint8_t *block_count);

WV_END_DECLS

#endif /* WV_COMM_UDP_H */
