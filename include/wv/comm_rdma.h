/*
 * RDMA transport (port kind 5): framed messages cut into chunks of at most
 * 29,696 bytes, each one RDMA send with its length as immediate data, into
 * receive buffers the peer posted in advance; connections through the RDMA
 * connection manager. rdma-core's librdmacm and libibverbs are loaded at run
 * time; without them (or without a device) a connect fails cleanly.
 *
 * The call interface uses the client side. The listeners, which hand new
 * ports to a host program through the transport's host callbacks, are
 * exported for such hosts.
 */
#ifndef WV_COMM_RDMA_H
#define WV_COMM_RDMA_H

#include "comm.h"

WV_BEGIN_DECLS

#define COMM_RDMA_BLOCK_SIZE 29696u
#define COMM_RDMA_DEFAULT_PORT 5236
#define COMM_RDMA_SEND_MR_ERROR 2035  /* a send buffer could not be registered */
#define COMM_RDMA_RECV_LEN_ERROR 2023 /* a received chunk's length does not add up */

/* Host callbacks of global_comm_hook the listeners use (slot numbers). */
#define COMM_RDMA_HOOK_STATE 0    /* int32_t (*)(void): 6 stops a listener */
#define COMM_RDMA_HOOK_ACCEPT 1   /* int32_t (*)(void): 0 accepts a connection */
#define COMM_RDMA_HOOK_NEW_PORT 2 /* void (*)(comm_port *, int32_t, int32_t) */
#define COMM_RDMA_HOOK_RELEASE 3  /* void (*)(sess_ctx *, void *msg) */
#define COMM_RDMA_HOOK_AP_ALLOC 4 /* comm_port *(*)(int32_t type) */
#define COMM_RDMA_HOOK_AP_FREE 5  /* void (*)(int32_t type, comm_port *) */
#define COMM_RDMA_HOOK_AP_FIRST 6 /* int32_t (*)(comm_port *, uint8_t **buf, uint32_t cap) */
#define COMM_RDMA_HOOK_MAL_PORT 7 /* void (*)(comm_port *) */

typedef struct comm_rdma_funs comm_rdma_funs;
typedef struct comm_rdma_listener comm_rdma_listener;

/* 1 when both libraries are (or become) loaded with every entry point. */
WV_EXPORT int32_t comm_rdma_load_libs(void);
WV_EXPORT void comm_rdma_unload_libs(void);
/* The loaded entry points (null before a load). */
WV_EXPORT const comm_rdma_funs *comm_rdma_funs_get(void);

/* Any of the three 0: all take 128, 512 and 100. 1, or 0 out of memory. */
WV_EXPORT int32_t comm_rdma_init(sess_ctx *sess, uint32_t max_send_wr, uint32_t max_recv_wr,
                                 uint32_t cq_mod);
WV_EXPORT void comm_rdma_destroy(sess_ctx *sess);
WV_EXPORT int32_t comm_rdma_context_inited(void);

/* 1 established, else 0 with the port of kind 3. size_flag 1: the
   configured sizes; 0: one send in flight, 16 receive slots. */
WV_EXPORT int32_t comm_rdma_server_connect_port(sess_ctx *sess, comm_port *port, const char *host,
                                                uint16_t port_no, int32_t log_flag,
                                                int32_t size_flag);
WV_EXPORT void comm_rdma_free_conn_res(sess_ctx *sess, void *res);

/* A host's preset for the next sends: a region registered for the data and
   the message object released (flag 1) when its send has completed. */
WV_EXPORT void comm_rdma_send_mr_set(sess_ctx *sess, comm_port *port, void *mr, void *msg,
                                     uint8_t flag);
WV_EXPORT void comm_rdma_send_mr_reset(comm_port *port);

/* Socket operations of kind 5. */
WV_EXPORT int32_t viordma_error(vio *v);
WV_EXPORT int64_t viordma_recv(vio *v, void *buf, uint32_t len);
WV_EXPORT int64_t viordma_peek(vio *v, void *buf, uint32_t len);
WV_EXPORT int64_t viordma_send(vio *v, const void *data, uint32_t len);
WV_EXPORT int32_t viordma_setkeepalive(vio *v, int32_t on);
WV_EXPORT int32_t viordma_setnodelay(vio *v);
WV_EXPORT int32_t viordma_peer_addr(vio *v, char *text, uint16_t *port, int32_t mac);
WV_EXPORT int32_t viordma_close(vio *v);
WV_EXPORT void viordma_settimeout(vio *v, int32_t which, uint32_t ms);
WV_EXPORT void viordma_free(vio *v);
WV_EXPORT int32_t viordma_reset_linger(vio *v);

/* Host side. type 0 ordinary, 2 to 6 backup-process listeners. */
WV_EXPORT int32_t comm_rdma_create_listener(sess_ctx *sess, uint16_t port_no, int32_t type,
                                            comm_rdma_listener **out);
WV_EXPORT int32_t comm_rdma_create_listener_thread(comm_rdma_listener *l);
WV_EXPORT int32_t comm_rdma_create_mal_listener_thread(comm_rdma_listener *l);
WV_EXPORT void comm_rdma_exit_lsnr_thread(comm_rdma_listener *l);
WV_EXPORT void comm_rdma_close_listener(sess_ctx *sess, comm_rdma_listener *l);

WV_END_DECLS

#endif /* WV_COMM_RDMA_H */
