/*
 * The transport: a port is the state of one connection whatever carries it
 * (TCP, unix socket, TLS, TLCP, local IPC, reliable UDP, RDMA). Every kind
 * keeps the same record; what differs is the kind number and the table of
 * eleven socket operations in the socket part. The kinds this module does not
 * carry itself (TLS, TLCP, IPC, reliable UDP, RDMA) bring their operations,
 * connect, send and receive through comm_kind_register; until then a port of
 * such a kind fails each call cleanly.
 *
 * Stream calls answer 1 or 0 and leave the reason in the port's err_code and
 * err_text; framing calls answer 0 or a negative code.
 */
#ifndef WV_COMM_H
#define WV_COMM_H

#include "os_mutex.h"
#include "wv_base.h"

WV_BEGIN_DECLS

typedef struct sess_ctx sess_ctx;
typedef struct rt_memobj rt_memobj;

/* Port kinds (vio.type). */
#define VIO_TYPE_TCPIP 0u
#define VIO_TYPE_SSL 1u
#define VIO_TYPE_IPC 2u
#define VIO_TYPE_CLOSED 3u
#define VIO_TYPE_UDP 4u
#define VIO_TYPE_RDMA 5u
#define VIO_TYPE_UNIX 6u
#define VIO_TYPE_TLCP 7u
#define VIO_TYPE_COUNT 8u

#define COMM_PORT_MARK 80
#define COMM_DEFAULT_PORT 5236
#define COMM_CONNECT_TIMEOUT_DEFAULT 5000u
#define COMM_MSG_HDR_LEN 64
#define COMM_MSG_LEN_OFF 6
#define COMM_MSG_CODE_OFF 4
#define COMM_MSG_CPR_OFF 18
#define COMM_MSG_CHECK_OFF 19
#define COMM_FRAME_MAX 536870912u /* a whole frame, header included */
#define COMM_SCRATCH_KEEP 65280u  /* receive-side scratch buffers above this are freed */
#define COMM_SCRATCH_MIN 32644u
#define COMM_CPR_MODE2_MIN 8193u
#define COMM_CODE_NOTICE 269
#define COMM_CODE_STARTUP 200
#define COMM_CODE_NO_CRC 65
#define COMM_DUMP_MAX 33554432u

/* Framing codes. */
#define COMM_E_NO_MEMORY (-503)
#define COMM_E_BAD_ADDR (-803)
#define COMM_E_DUMP_OPEN (-4546)
#define COMM_E_NET (-6007)
#define COMM_E_UNCOMPRESS (-6008)
#define COMM_E_COMPRESS (-6009)
#define COMM_E_TIMEOUT (-6029)
#define COMM_E_ENCRYPT (-6148)
#define COMM_E_DECRYPT (-6153)
#define COMM_E_DUMP_PATH (-7039)

/* Client error codes of err_code (texts: wv_client_errors, row code - 2000). */
#define CR_MIN_ERROR 2000
#define CR_SOCKET_CREATE_ERROR 2001
#define CR_CONNECTION_ERROR 2002
#define CR_CONN_HOST_ERROR 2003
#define CR_IPSOCK_ERROR 2004
#define CR_OUT_OF_MEMORY 2008
#define CR_MSG_TOO_LONG 2019 /* also CR_RDMA_CREATE_EVENT_CHNL_ERROR */
#define CR_MAX_ERROR 2023
WV_EXPORT extern const char *const wv_client_errors[CR_MAX_ERROR - CR_MIN_ERROR + 1];

typedef struct vio vio;

/* The socket operation table, in slot order. */
typedef struct vio_ops {
    int32_t (*vio_errno)(vio *v);
    int64_t (*recv)(vio *v, void *buf, uint32_t len);
    int64_t (*peek)(vio *v, void *buf, uint32_t len);
    int64_t (*send)(vio *v, const void *data, uint32_t len);
    int32_t (*setkeepalive)(vio *v, int32_t on);
    int32_t (*setnodelay)(vio *v);
    int32_t (*peer_addr)(vio *v, char *text, uint16_t *port, int32_t mac);
    int32_t (*close)(vio *v);
    void (*settimeout)(vio *v, int32_t which, uint32_t ms);
    void (*free)(vio *v);
    int32_t (*reset_linger)(vio *v);
} vio_ops;

#define VIO_PEER_TEXT_SIZE 193
#define VIO_MAC_SIZE 18

struct vio {
    uint64_t sd; /* 0: no socket */
    uint64_t fd;
    uint8_t peer_sockaddr[128];
    void *udp;
    char peer_text[VIO_PEER_TEXT_SIZE];
    char peer_mac[VIO_MAC_SIZE];
    uint32_t local;
    uint32_t type;
    void *rdma;
    void *rdma_send_mr;
    void *rdma_send_msg;
    uint8_t rdma_send_release;
    sess_ctx *rdma_send_sess;
    uint32_t orig_type;
    vio_ops ops;
    void *tls;
    void *tlcp;
    int32_t proxy_state;
    char *proxy_text;
    void *sec_ext;
    uint32_t recv_timeout_ms;
    uint32_t send_timeout_ms;
};

typedef struct dh_key_state {
    uint32_t pub_len;
    uint8_t pub[128];
    uint8_t priv[128]; /* the 64-byte session key once the startup reply is read */
} dh_key_state;

/* The local-IPC block of kind 2. Its first byte marks the side: 'S' the
   creating side, 'C' the client; the rest belongs to the IPC kind. */
typedef struct comm_ipc_blk {
    uint8_t side;
    uint8_t reserved[7];
    void *state;
} comm_ipc_blk;

#define COMM_ERR_TEXT_SIZE 512
#define COMM_HOST_TEXT_SIZE 130

typedef struct comm_port {
    uint8_t mark;
    vio vio;
    uint32_t connect_timeout_ms;
    uint32_t send_timeout_ms;
    uint32_t recv_timeout_ms;
    char err_text[COMM_ERR_TEXT_SIZE];
    uint32_t err_code;
    char host_text[COMM_HOST_TEXT_SIZE];
    uint16_t port_no;
    uint32_t ack_timeout_s;
    int32_t cipher_id;
    int32_t digest_id;
    uint32_t digest_len;
    dh_key_state dh;
    void *plugin_key;
    uint32_t login_flag;
    uint8_t *crypt_buf;
    uint32_t crypt_cap;
    comm_ipc_blk ipc;
    uint8_t crc_flag; /* 0 off, 1 on, 2 on from the next message sent */
    int16_t cpr_mode; /* 0 none, 1 every message, 2 large messages to another host */
    uint8_t cpr_alg;  /* 0 zlib, 1 snappy, 255 none */
    uint8_t *cpr_buf;
    uint32_t cpr_cap;
    void *tls_sess;
    void *tlcp_sess;
    void *host_buf;
    void *host_buf_default;
    uint64_t msgs_sent;
    uint64_t bytes_sent;
    uint64_t msgs_recv;
    uint64_t bytes_recv;
    uint32_t timing;
    uint64_t send_us;
    uint64_t recv_us;
    uint8_t retry_flag;
    uint8_t notices;
    uint32_t log_recv_errors;
    /* The end of the operation the port serves (a login, say), monotonic
       milliseconds: no read or send of the port waits past it, whatever its
       socket's own time-outs; 0 none. */
    int64_t wait_end_ms;
} comm_port;

/* A port handle of the host interface: the second word points to the port. */
typedef struct comm_hdl {
    void *reserved;
    comm_port *port;
} comm_hdl;

typedef struct comm_zid_adapt comm_zid_adapt;

/* What a kind carried by another module brings. Null members fail cleanly. */
typedef struct comm_kind_tab {
    const vio_ops *ops; /* every slot for kinds 1, 5, 7 */
    int32_t (*connect)(sess_ctx *sess, comm_port *port, const char *host, uint16_t port_no,
                       int32_t log_flag, void *rdma_arg, comm_zid_adapt *zids);
    int32_t (*msg_send)(sess_ctx *sess, comm_port *port, const void *msg, uint32_t len);
    int32_t (*msg_recv)(sess_ctx *sess, rt_memobj *memobj, comm_port *port, uint32_t *len,
                        uint8_t **msg, uint32_t capacity, uint32_t *count);
    void (*ipc_init)(comm_port *port);
    void (*ipc_end)(comm_port *port, int32_t destroy);
    void (*udp_end)(vio *v, int32_t flag);
    void (*udp_free)(comm_port *port);
    void (*rdma_free)(comm_port *port);
    /* Frees the client context a login kept in tls_sess (kind 1's table) or
       tlcp_sess (kind 7's) when the port is de-initialised. */
    void (*sess_free)(void *sess);
} comm_kind_tab;

WV_EXPORT void comm_kind_register(uint32_t kind, const comm_kind_tab *tab);

/* ---- Ports and dispatch ---------------------------------------------------------------- */
WV_EXPORT void comm_port_init_low(comm_port *port, uint32_t kind);
WV_EXPORT void comm_port_init(comm_port *port);
WV_EXPORT void comm_port_init2(comm_port *port, uint32_t kind, uint32_t timing);
WV_EXPORT void comm_port_init_with_ack_timeout(comm_port *port, uint32_t seconds);
WV_EXPORT void wv_vio_reset(vio *v, uint32_t kind);
WV_EXPORT void wv_vio_setsocket(vio *v, uint64_t sd);
WV_EXPORT void comm_port_deinit(sess_ctx *sess, comm_port *port);
WV_EXPORT void comm_port_free_psess(comm_port *port, const char *cipher_name);
WV_EXPORT int32_t comm_hdl_create(sess_ctx *sess, rt_memobj *memobj, comm_hdl **out);
WV_EXPORT void comm_hdl_destory(sess_ctx *sess, rt_memobj *memobj, comm_hdl *hdl);
WV_EXPORT int32_t comm_server_connect_port(sess_ctx *sess, comm_port *port, const char *host,
                                           uint16_t port_no);
WV_EXPORT int32_t comm_server_connect_port_inner(sess_ctx *sess, comm_port *port, const char *host,
                                                 uint16_t port_no, comm_zid_adapt *zids);
WV_EXPORT int32_t comm_server_connect_port_low(sess_ctx *sess, comm_port *port, const char *host,
                                               uint16_t port_no, int32_t log_flag, void *rdma_arg,
                                               int32_t retry_flag, comm_zid_adapt *zids);
WV_EXPORT int32_t comm_server_disconnect_port(comm_port *port);
WV_EXPORT void comm_port_set_msg_cpr(comm_port *port, int16_t mode, uint8_t alg);
WV_EXPORT int32_t comm_port_set_local_flag(comm_port *port);
WV_EXPORT int32_t comm_port_set_local_flag_low(vio *v);
WV_EXPORT uint32_t comm_port_get_local_flag(comm_port *port);
WV_EXPORT uint8_t comm_port_get_crc_flag(comm_port *port);
WV_EXPORT int32_t wv_net_init(comm_port *port);
WV_EXPORT int32_t comm_init(sess_ctx *sess, int32_t zid_flag, const char *zid_list,
                            int32_t ipv6_lsnr, uint32_t rdma1, uint32_t rdma2, uint32_t rdma3);
WV_EXPORT int32_t comm_sys_init(sess_ctx *sess, int32_t rdma_flag, int32_t zid_flag,
                                const char *zid_list, uint32_t rdma1, uint32_t rdma2,
                                uint32_t rdma3);
WV_EXPORT void comm_destroy(sess_ctx *sess);
typedef void *(*comm_hook_fn)(void);
typedef int32_t (*comm_hook_ep2ap_fn)(sess_ctx *sess, void *msg, uint32_t len, comm_port *port,
                                      const char *file, int32_t line);
typedef struct comm_hook {
    comm_hook_fn fn[8];
    comm_hook_ep2ap_fn ep2ap;
} comm_hook;
WV_EXPORT extern comm_hook global_comm_hook;
WV_EXPORT extern int32_t global_ipv6_lsnr;
WV_EXPORT void comm_dll_hook_init(comm_hook_fn f1, comm_hook_fn f2, comm_hook_fn f3,
                                  comm_hook_fn f4, comm_hook_fn f5, comm_hook_fn f6,
                                  comm_hook_fn f7, comm_hook_fn f8, comm_hook_ep2ap_fn f9);
WV_EXPORT int32_t comm_xmal_ep2ap_conn_process_low(sess_ctx *sess, void *msg, uint32_t len,
                                                   comm_port *port, const char *file, int32_t line);
WV_EXPORT int32_t comm_get_global_comm_encrypt_id(void);
WV_EXPORT void comm_set_global_comm_encrypt_id(int32_t id);

/* ---- Framing --------------------------------------------------------------------------- */
WV_EXPORT int32_t comm_msg_send(sess_ctx *sess, comm_port *port, uint8_t *msg, uint32_t len);
WV_EXPORT int32_t comm_msg_send_low(sess_ctx *sess, comm_port *port, uint8_t *msg, uint32_t len,
                                    int32_t whole);
WV_EXPORT int32_t comm_msg_recv(sess_ctx *sess, comm_port *port, uint32_t *len, uint8_t **msg,
                                uint32_t capacity);
WV_EXPORT int32_t comm_msg_recv_low(sess_ctx *sess, comm_port *port, uint32_t *len, uint8_t **msg,
                                    uint32_t capacity, int32_t notices);
WV_EXPORT int32_t comm_msg_recv_with_memobj(sess_ctx *sess, rt_memobj *memobj, comm_port *port,
                                            uint32_t *len, uint8_t **msg, uint32_t capacity,
                                            uint32_t *count);
WV_EXPORT int32_t comm_msg_mutil_recv(sess_ctx *sess, comm_port *port, uint32_t *len, uint8_t **msg,
                                      uint32_t capacity);
WV_EXPORT int32_t comm_msg_send_rio(sess_ctx *sess, comm_port *port, uint8_t *msg, uint32_t len,
                                    const void *data, uint32_t data_len);
WV_EXPORT int32_t comm_msg_send_simple(comm_port *port, uint8_t *msg, uint32_t len);
WV_EXPORT uint32_t comm_msg_tail_len_get(comm_port *port);
WV_EXPORT void comm_alloc_msg_buf(sess_ctx *sess, uint8_t **buf, uint32_t *capacity, uint32_t len);
WV_EXPORT int32_t comm_msg_recv_check_crc(uint8_t *data, uint32_t len, int32_t crc_mode,
                                          comm_port *port, uint32_t *count);
WV_EXPORT int32_t comm_msg_dump(const void *data, uint32_t len);
WV_EXPORT uint8_t comm_msg_check_byte(const uint8_t *msg, uint32_t body_len);

/* ---- TCP and unix-socket connect and stream I/O ---------------------------------------- */
WV_EXPORT int32_t comm_inet_server_connect_port(sess_ctx *sess, comm_port *port, const char *host,
                                                uint16_t port_no, int32_t log_flag,
                                                int32_t retry_flag, comm_zid_adapt *zids);
WV_EXPORT int32_t comm_unix_socket_server_connect(comm_port *port, const char *path,
                                                  int32_t log_flag);
WV_EXPORT void wv_conn_process_einprogss(vio *v, int32_t result, int32_t retries);
WV_EXPORT int32_t comm_inet_set_errno(comm_port *port);
WV_EXPORT int32_t socket_err_should_retry(int64_t result, comm_port *port, uint32_t attempt,
                                          int32_t direction, uint64_t elapsed_ms);
WV_EXPORT int32_t data_send_inet(comm_port *port, const void *data, uint32_t len);
WV_EXPORT int32_t data_send_inet_ex(comm_port *port, const void *data, uint32_t len);
WV_EXPORT int32_t data_recv_inet(comm_port *port, void *buf, uint32_t len);
WV_EXPORT int32_t data_recv_inet_once(comm_port *port, void *buf, uint32_t *count, uint32_t len);
WV_EXPORT int32_t data_recv_inet_once_try(comm_port *port, void *buf, uint32_t *count,
                                          uint32_t len);
WV_EXPORT int32_t data_recv_inet_ex(comm_port *port, void *buf, int32_t len);
WV_EXPORT int32_t data_recv_inet_ex2(sess_ctx *sess, comm_port *port, void *buf, uint32_t len,
                                     uint32_t *count);
WV_EXPORT int32_t comm_inet_msg_send(comm_port *port, const void *data, uint32_t len);
WV_EXPORT int32_t comm_inet_msg_recv(sess_ctx *sess, rt_memobj *memobj, comm_port *port,
                                     uint32_t *len, uint8_t **buf, uint32_t capacity,
                                     uint32_t len_off, uint32_t header_len);
WV_EXPORT int32_t comm_inet_msg_recv_low(sess_ctx *sess, rt_memobj *memobj, comm_port *port,
                                         uint32_t *len, uint8_t **buf, uint32_t capacity,
                                         uint32_t len_off, uint32_t header_len);
WV_EXPORT int32_t comm_inet_msg_recv_more(sess_ctx *sess, rt_memobj *memobj, comm_port *port,
                                          uint8_t **buf, uint32_t capacity, uint32_t held,
                                          uint32_t wanted);
WV_EXPORT void comm_inet_set_oversize_error(comm_port *port, uint64_t len);
WV_EXPORT int32_t comm_inet_msg_recv_fixed(comm_port *port, void *buf, uint32_t len);
WV_EXPORT int32_t comm_rdma_msg_recv_once(comm_port *port, void *buf, uint32_t len);
WV_EXPORT int32_t comm_inet_msg_peek(comm_port *port, uint32_t *count, void *buf, uint32_t len);
WV_EXPORT int32_t comm_inet_msg_peek_retry(comm_port *port, uint32_t *count, void *buf,
                                           uint32_t len);
WV_EXPORT int32_t comm_msg_peek(comm_port *port, uint32_t *count, void *buf, uint32_t len,
                                int32_t mode);
WV_EXPORT int32_t comm_check_port_closed(comm_port *port);
WV_EXPORT uint32_t comm_get_host_addr(const char *host);

/* ---- Socket operations ----------------------------------------------------------------- */
WV_EXPORT int32_t viosocket_errno(vio *v);
WV_EXPORT int64_t viosocket_recv(vio *v, void *buf, uint32_t len);
WV_EXPORT int64_t viosocket_peek(vio *v, void *buf, uint32_t len);
WV_EXPORT int64_t viosocket_send(vio *v, const void *data, uint32_t len);
WV_EXPORT int32_t viosocket_setkeepalive(vio *v, int32_t on);
WV_EXPORT int32_t viosocket_setnodelay(vio *v);
WV_EXPORT int32_t viosocket_peer_addr(vio *v, char *text, uint16_t *port, int32_t mac);
WV_EXPORT int32_t viosocket_close(vio *v);
WV_EXPORT void viosocket_settimeout(vio *v, int32_t which, uint32_t ms);
WV_EXPORT void viosocket_free(vio *v);
WV_EXPORT int32_t viosocket_reset_linger(vio *v);
WV_EXPORT int32_t viounixsocket_peer_addr(vio *v, char *text, uint16_t *port, int32_t mac);
WV_EXPORT void viounixsocket_settimeout(vio *v, int32_t which, uint32_t ms);
WV_EXPORT int32_t viosocket_set_tcp_ack_timeout(vio *v, uint32_t seconds);
WV_EXPORT int32_t viosocket_close_low(vio *v, int32_t flag);
WV_EXPORT int32_t vio_close_sock(uint64_t sd);
/* Takes the socket part's descriptor (sd and fd 0 after) and closes it;
   0 when there was none. A close never meets a cut (comm_port_cut) of the
   same descriptor halfway. */
WV_EXPORT int32_t vio_release_sock(vio *v);
/* Cuts the connection of a socket kind at once from any thread: shuts the
   descriptor down without closing it (the owner closes it), so that a send
   or receive waiting on it ends. 1 cut, 0 nothing to cut (no descriptor, or
   a kind without one). */
WV_EXPORT int32_t comm_port_cut(comm_port *port);
WV_EXPORT int32_t vio_close_unix_sock(uint64_t sd, const char *path);
WV_EXPORT int32_t viosocket_poll(vio *v, uint32_t seconds, uint32_t ms);
WV_EXPORT int32_t viosocket_set_nonblock(vio *v, int32_t on);
WV_EXPORT void wv_vio_get_mac(vio *v);
WV_EXPORT int32_t wv_vio_get_eth_name_by_ip(const char *addr, char *name, int32_t *own);
#define COMM_MAC_SLOT 65
WV_EXPORT int32_t comm_get_mac(int32_t count, char (*out)[COMM_MAC_SLOT]);
WV_EXPORT int32_t comm_get_mac_ex(int32_t count, char (*out)[COMM_MAC_SLOT], int32_t method);
/* The ARP file read when the system's ARP request fails; settable for tests
   and hosts with a private proc mount. */
WV_EXPORT void comm_set_arp_file(const char *path);
#define COMM_ZID_COUNT 20
#define COMM_ZID_SIZE 129
WV_EXPORT int32_t wv_vio_get_zid(char (*out)[COMM_ZID_SIZE]);
WV_EXPORT void wv_vio_inet_ntoa(uint32_t addr, char *text);

/* ---- Addresses, local address list and zone ids ---------------------------------------- */
WV_EXPORT int32_t ip_validate(const char *text);
WV_EXPORT int32_t ip_validate_ex(const char *text);
WV_EXPORT int32_t ip46_validate_ex(const char *text);
WV_EXPORT int32_t ipv6_substr(const char *text, int32_t *groups, int32_t *dcolon);
WV_EXPORT int32_t ipv6_validate(const char *text);
WV_EXPORT int32_t ipv6_get_raw_ip(const char *text, char *out);
WV_EXPORT int32_t wv_vio_is_ipv6_link_local(const char *text);
WV_EXPORT int32_t ip46_to_ip6(const char *text, char *out);
WV_EXPORT int32_t simple_format_ipv6_str(const char *text, char *out, int32_t *len);
WV_EXPORT int32_t ipv4_is_included(const char *addr, const char *pattern);
WV_EXPORT int32_t ipv6_is_included(const char *addr, const char *pattern);
WV_EXPORT int32_t ip_is_included(const char *addr, const char *pattern);
WV_EXPORT int32_t ipv4_addr_split(const char *text, uint8_t *parts);
WV_EXPORT int32_t ipv4_get_broadcast_address(const char *addr, const char *mask, char *out);
WV_EXPORT int32_t utl_cfg_split_ip_port(const char *text, char *host, uint16_t *port);
#define COMM_IP_ITEM_SIZE 257
WV_EXPORT void utl_cfg_get_ip_port_str(const char *text, int32_t *count,
                                       char (*items)[COMM_IP_ITEM_SIZE]);
WV_EXPORT int32_t utl_cfg_get_ip_port_num(const char *text, int32_t *count);

WV_EXPORT int32_t comm_localhost_init(void);
WV_EXPORT void comm_localhost_destroy(void);
WV_EXPORT int32_t comm_get_local_ip_list(void);
WV_EXPORT int32_t comm_get_local_ip_by_getifaddrs(void);
WV_EXPORT int32_t comm_get_local_ip_by_getaddrinfo(void);
WV_EXPORT int32_t comm_localhost_add_ip(int32_t family_flag, const char *text);
WV_EXPORT int32_t comm_check_local_ipv4(const char *text);
WV_EXPORT int32_t comm_localhost_extend_buf(void);
WV_EXPORT void comm_set_localhost(void);
WV_EXPORT void comm_get_ip_addr_by_hostname(const char *host, char *out);
WV_EXPORT int32_t comm_is_special_local_ip(const char *host);
WV_EXPORT int32_t comm_is_local_ip(const char *host);

typedef struct comm_zid_entry {
    char addr[COMM_ZID_SIZE];
    char zid[COMM_ZID_SIZE];
    struct comm_zid_entry *prev;
    struct comm_zid_entry *next;
} comm_zid_entry;

struct comm_zid_adapt {
    int32_t count;
    char zids[COMM_ZID_COUNT][COMM_ZID_SIZE];
    uint32_t n_known;
    comm_zid_entry *first;
    comm_zid_entry *last;
    os_mutex2 mutex;
};

WV_EXPORT int32_t comm_decode_str_by_seperator(const char *text, char (*items)[COMM_ZID_SIZE],
                                               const char *sep);
WV_EXPORT int32_t comm_zid_adapt_get_arr(int32_t automatic, const char *list,
                                         char (*out)[COMM_ZID_SIZE]);
WV_EXPORT comm_zid_adapt *comm_zid_adapt_create(sess_ctx *sess, int32_t automatic,
                                                const char *list);
WV_EXPORT void comm_global_zid_adapt_init(sess_ctx *sess, int32_t automatic, const char *list);
WV_EXPORT comm_zid_adapt *comm_zid_adapt_para_change(sess_ctx *sess, int32_t automatic,
                                                     const char *list, comm_zid_adapt *old);
WV_EXPORT void comm_global_zid_adapt_para_change(sess_ctx *sess, int32_t automatic,
                                                 const char *list);
WV_EXPORT void comm_zid_adapt_free(sess_ctx *sess, comm_zid_adapt *list);
WV_EXPORT void comm_global_zid_adapt_free(sess_ctx *sess);
WV_EXPORT comm_zid_adapt *comm_get_zid_adapt(void);
WV_EXPORT int32_t comm_zid_in_arr(char (*names)[COMM_ZID_SIZE], int32_t count, const char *zone);
WV_EXPORT int32_t comm_search_zid_from_lst(comm_zid_adapt *list, char *addr, const char *host);
WV_EXPORT int32_t comm_search_zid_from_lst_low(comm_zid_adapt *list, char *addr, const char *host);
WV_EXPORT void comm_add_ipv6_zid_lst(sess_ctx *sess, const char *addr, const char *zone,
                                     comm_zid_adapt *list);

/* ---- Server side: PROXY headers in front of accepted connections ---- */

#define COMM_PROXY_TEXT_SIZE 193 /* proxy_text, terminator included */
#define COMM_PROXY_V1_MAX 107    /* a text header, CR LF included */
#define COMM_PROXY_MIN_HELD 15   /* fewer bytes cannot tell a header */

/* 1 fewer than 15 bytes held, 2 a text header, 3 a binary header, 0 none. */
WV_EXPORT int32_t comm_proxy_get_version(const uint8_t *buf, uint32_t count);
/* Parses a header at the front of count bytes: 0 with the source address
   text and the header's length, 1 read more, 2 no header, -1 invalid (also
   a header that cannot fit in capacity bytes). text holds
   COMM_PROXY_TEXT_SIZE bytes. */
WV_EXPORT int32_t comm_proxy_parse(const uint8_t *buf, uint32_t count, uint32_t capacity,
                                   char *text, uint32_t *hdr_len);
/* Takes a header off the front of the buffer into the port's proxy_text:
   0 done (or no header), 1 read more, -1 invalid; proxy_state becomes 2 once
   a header was recognised or ruled out. */
WV_EXPORT int32_t comm_proxy_protocol(sess_ctx *sess, rt_memobj *memobj, comm_port *port,
                                      uint8_t *buf, uint32_t *count, uint32_t capacity);

/* ---- Server side: listeners, accepted ports, registry frames, checks ---- */

struct addrinfo;

#define WCRS_MSG_HDR_LEN 14

/* The address to listen on, or null for all addresses. */
WV_EXPORT const char *comm_lsnr_check_ip(const char *ip);
WV_EXPORT int32_t comm_lsnr_create_sock(int64_t *sock_out, const struct addrinfo *addr,
                                        uint16_t port, const char *ip);
/* set: an fd_set seen as 64-bit words, or null. */
WV_EXPORT int32_t comm_listen_one_sock(uint64_t *set, int64_t sock);
/* 0 with at least one socket bound, else -2129. */
WV_EXPORT int32_t comm_create_lsnr_sockets_low_ex(const char *ip, uint16_t port, int64_t *sock4,
                                                  int64_t *sock6, uint32_t *len4, uint32_t *len6,
                                                  int32_t socktype, int32_t ipv6_flag);
WV_EXPORT int32_t comm_create_lsnr_sockets_low(const char *ip, uint16_t port, int64_t *sock4,
                                               int64_t *sock6, uint32_t *len4, uint32_t *len6,
                                               int32_t socktype);
/* For tests: called with the repeat number in place of the 2,000 ms pause
   between attempts on a port in use; null restores the pause. */
WV_EXPORT void comm_lsnr_set_in_use_wait(void (*wait)(int32_t repeat));
WV_EXPORT void nsvr_log_port_cflt(comm_port *port);
WV_EXPORT int32_t comm_lsnr_accept_sock(int64_t lsn, uint32_t addr_len, comm_port *port);
WV_EXPORT int32_t check_new_connection(comm_port *port, uint32_t ack_timeout, int32_t mac_flag);

/* ECS frames: a u32 total length (host order, counting itself) first. */
WV_EXPORT int32_t comm_inet_msg_recv_for_ecs(sess_ctx *sess, rt_memobj *memobj, comm_port *port,
                                             uint32_t min_len, uint32_t *len, uint8_t **buf,
                                             uint32_t capacity);
/* Exactly one ECS frame into buf (max_len bytes), first_len bytes read
   before its length is believed; with wait, "nothing within a second"
   answers 1 with length 0. */
WV_EXPORT int32_t comm_inet_msg_recv_one_mlet(comm_port *port, uint8_t *buf, uint32_t max_len,
                                              uint32_t first_len, int32_t wait, uint32_t *len);
/* Receives registry frames; 1 only when what was held is one valid frame. */
WV_EXPORT int32_t wcrs_msg_recv(sess_ctx *sess, comm_port *port, uint8_t **buf, uint32_t capacity,
                                uint32_t *len);
WV_EXPORT uint32_t wcrs_msg_calc_crc(const uint8_t *frame, uint32_t len);
WV_EXPORT int32_t wcrs_msg_is_valid_version(const uint8_t *frame, uint32_t len);
WV_EXPORT int32_t wcrs_msg_is_valid(const uint8_t *frame, uint32_t len);
/* Writes the CRC field, then sends the frame. */
WV_EXPORT int32_t wcrs_msg_send(comm_port *port, uint8_t *frame, uint32_t len);

/* 1 when the host answers an ICMP echo within the time-out (or cannot be
   checked at all), else 0. */
WV_EXPORT int32_t comm_self_link_check(uint32_t timeout_ms, const char *host);
/* RFC 1071 over 16-bit words as they lie in memory. */
WV_EXPORT uint16_t comm_icmp_checksum(const void *data, uint32_t len);

/* ---- Server side: plain UDP, serial line, shell checks ---- */

typedef struct comm_udp_port {
    uint64_t sd;
    uint8_t addr[128]; /* destination of a sending port, bound address of a receiving one */
    uint32_t addr_len;
    uint16_t multicast;
    uint8_t mreq[8]; /* group and interface address of the membership */
} comm_udp_port;

WV_EXPORT int32_t comm_udp_send_port_init(comm_udp_port *port, const char *host, uint16_t port_no,
                                          uint16_t multicast, uint8_t ttl);
WV_EXPORT int32_t comm_udp_recv_port_init_not_null(comm_udp_port *port, const char *host,
                                                   uint16_t port_no);
WV_EXPORT int32_t comm_udp_recv_port_init_null(comm_udp_port *port, const char *group,
                                               uint16_t port_no, uint16_t multicast, uint8_t ttl);
WV_EXPORT void comm_udp_port_destory(comm_udp_port *port);
WV_EXPORT int64_t comm_udp_sendto(comm_udp_port *port, const void *data, uint32_t len);
WV_EXPORT int64_t comm_udp_broadcast(comm_udp_port *port, const void *data, uint32_t len);
WV_EXPORT int64_t comm_udp_recvfrom(comm_udp_port *port, int64_t *len, void *buf, uint32_t size);
WV_EXPORT int64_t comm_udp_recvfrom_ret_ip(comm_udp_port *port, int64_t *len, uint32_t *ip,
                                           void *buf, uint32_t size);
WV_EXPORT int32_t comm_serial_port_init(const char *path, int32_t *fd_out);
WV_EXPORT int32_t comm_serial_port_send(int32_t fd, const void *data, uint32_t len);
WV_EXPORT int32_t comm_serial_port_recv(int32_t fd, char *buf, uint32_t size, uint32_t *count);
WV_EXPORT void comm_serial_port_close(int32_t fd);
/* buf holds size + 1 bytes. */
WV_EXPORT int32_t nsvr_popen(const char *command, char *buf, uint32_t size);
WV_EXPORT int32_t comm_net_check(const char *name);

WV_END_DECLS

#endif /* WV_COMM_H */
