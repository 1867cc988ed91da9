// Ports: the record, its defaults and release, the operation table by kind,
// the connect and disconnect dispatch, and the transport's start-up.
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include "comm_internal.h"
#include "vioudp_internal.h"
#include "wv/aq_print.h"
#include "wv/comm_rdma.h"
#include "wv/cyt.h"
#include "wv/elog.h"
#include "wv/mem.h"
#include "wv/rt_memobj.h"

// Indexed by an error code minus CR_MIN_ERROR, so the array has one slot for each code from
// CR_MIN_ERROR to CR_MAX_ERROR. The entries are printf formats handed to set_error. Entry 0 is the
// generic text the connect dispatch reports when a kind has no connect hook.
const char *const wv_client_errors[CR_MAX_ERROR - CR_MIN_ERROR + 1] = {
    "Unknown Client error",
    "Can't create UNIX socket (%d)",
    "Can't connect to local WV server through socket '%-.100s' (%d)",
    "Can't connect to WV server on '%-.100s' port(%d) errno(%d)",
    "Can't create TCP/IP socket (%d)",
    "Unknown WV server host '%-.100s' (%d)",
    "WV server has gone away",
    "Protocol mismatch; server version = %d, client version = %d",
    "WV client ran out of memory",
    "Wrong host info",
    "Localhost via UNIX socket",
    "%-.100s via TCP/IP",
    "Error in server handshake",
    "SSL connection error",
    "Exceed The number(%d) of simultaneous clients allowed.",
    "CR_BAD_HOST_ERROR",
    "CR_OUT_OF_RESOURCES",
    "CR_HOST_IS_BLOCKED",
    "CR_SIMPLE_CONNECTION_ERROR",
    "CR_RDMA_CREATE_EVENT_CHNL_ERROR",
    "CR_RDMA_CREATE_EP_ERROR",
    "CR_RDMA_BUILD_CONNECTION_ERROR",
    "CR_RDMA_CONNECT_ERROR",
    "CR_RDMA_WC_FAILED",
};

// Filled by comm_dll_hook_init. Until then it stays zeroed, so comm_xmal_ep2ap_conn_process_low
// finds a null ep2ap and returns -1.
comm_hook global_comm_hook;
// Starts at 1 and is overwritten only by comm_init's ipv6_lsnr argument.
int32_t global_ipv6_lsnr = 1;

namespace
{
// Kept and returned unchanged by the get/set pair at the end of the file; it reads -1 until
// comm_set_global_comm_encrypt_id is called.
int32_t g_encrypt_id = -1;
// Override tables indexed by vio kind. comm_kind_register writes them with release order and
// kind_tab reads them with acquire order, so a reader that sees a table pointer also sees the
// table's contents as they were written before registration.
const comm_kind_tab *g_kinds[VIO_TYPE_COUNT];
} // namespace

namespace wv::comm
{

// A registered table always wins. Without one, only UDP, IPC and RDMA fall back to the built-in
// tables. Every other kind, and any kind at or above VIO_TYPE_COUNT, yields nullptr, which each
// caller here checks before use.
const comm_kind_tab *kind_tab(uint32_t kind)
{
    if (kind >= VIO_TYPE_COUNT)
        return nullptr;
    const comm_kind_tab *t = __atomic_load_n(&g_kinds[kind], __ATOMIC_ACQUIRE);
    if (t != nullptr)
        return t;
    // The kinds this module carries itself, unless a host brought its own.
    if (kind == VIO_TYPE_UDP)
        return wv::udp::kind();
    if (kind == VIO_TYPE_IPC)
        return wv::ipc::kind();
    if (kind == VIO_TYPE_RDMA)
        return wv::rdma::kind();
    return nullptr;
}

// The code is stored unconditionally. The formatted text is cut to fit err_text and is always
// terminated by vsnprintf.
void set_error(comm_port *port, uint32_t code, const char *fmt, ...)
{
    port->err_code = code;
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(port->err_text, sizeof port->err_text, fmt, ap);
    va_end(ap);
}

} // namespace wv::comm

using namespace wv::comm;

// Out-of-range kinds and the TCP/IP, closed and UNIX kinds are ignored without any signal. A later
// call for the same kind replaces the earlier table. Passing nullptr clears the override, so
// kind_tab falls back to the built-in table again.
void comm_kind_register(uint32_t kind, const comm_kind_tab *tab)
{
    // Kinds 0, 3 and 6 are this module's own.
    if (kind >= VIO_TYPE_COUNT || kind == VIO_TYPE_TCPIP || kind == VIO_TYPE_CLOSED ||
        kind == VIO_TYPE_UNIX)
        return;
    __atomic_store_n(&g_kinds[kind], tab, __ATOMIC_RELEASE);
}

// type and orig_type both start as kind. orig_type keeps the construction kind after type changes,
// which comm_port_deinit relies on. RDMA, TLCP and SSL take their whole operation table from their
// kind; every other kind gets the socket operations set up below.
void wv_vio_reset(vio *v, uint32_t kind)
{
    v->type = kind;
    v->orig_type = kind;
    v->sec_ext = nullptr;
    if (kind == VIO_TYPE_RDMA || kind == VIO_TYPE_TLCP || kind == VIO_TYPE_SSL) {
        // Without the kind's own table every slot stays empty and each call
        // fails: a TLS port must never fall back to sending in clear.
        const comm_kind_tab *t = kind_tab(kind);
        if (t != nullptr && t->ops != nullptr)
            v->ops = *t->ops;
        else
            memset(&v->ops, 0, sizeof v->ops);
        return;
    }
    memset(&v->ops, 0, sizeof v->ops);
    v->ops.vio_errno = viosocket_errno;
    v->ops.recv = viosocket_recv;
    v->ops.peek = viosocket_peek;
    v->ops.send = viosocket_send;
    v->ops.close = viosocket_close;
    v->ops.free = viosocket_free;
    // UNIX ports leave setnodelay, setkeepalive and reset_linger null from the memset, so
    // wv_net_init skips nodelay for them.
    if (kind == VIO_TYPE_UNIX) {
        v->ops.peer_addr = viounixsocket_peer_addr;
        v->ops.settimeout = viounixsocket_settimeout;
    } else if (kind == VIO_TYPE_UDP) {
        v->ops.peer_addr = viosocket_peer_addr;
        v->ops.settimeout = viosocket_settimeout;
        // For UDP, only the three option hooks come from the kind table. If the table or its ops
        // are missing, those hooks stay null.
        const comm_kind_tab *t = kind_tab(kind);
        if (t != nullptr && t->ops != nullptr) {
            v->ops.setnodelay = t->ops->setnodelay;
            v->ops.setkeepalive = t->ops->setkeepalive;
            v->ops.reset_linger = t->ops->reset_linger;
        }
    } else {
        // TCP/IP and any other kind reaching here get the full set of socket option hooks.
        v->ops.peer_addr = viosocket_peer_addr;
        v->ops.settimeout = viosocket_settimeout;
        v->ops.setnodelay = viosocket_setnodelay;
        v->ops.setkeepalive = viosocket_setkeepalive;
        v->ops.reset_linger = viosocket_reset_linger;
    }
}

void wv_vio_setsocket(vio *v, uint64_t sd)
{
    // A cut from another thread may read it (comm_port_cut).
    __atomic_store_n(&v->sd, sd, __ATOMIC_RELEASE);
    v->fd = sd;
}

// The memset runs first, so every field not set below starts as zero or null; deinit's null checks
// depend on this. The ops are chosen from the kind, then the non-zero defaults are written.
// ipc_init runs last, so it sees a fully defaulted port.
void comm_port_init_low(comm_port *port, uint32_t kind)
{
    memset(port, 0, sizeof *port);
    wv_vio_reset(&port->vio, kind);
    port->mark = COMM_PORT_MARK;
    port->connect_timeout_ms = COMM_CONNECT_TIMEOUT_DEFAULT;
    port->cipher_id = -1;
    port->digest_id = -1;
    port->cpr_alg = 255;
    port->log_recv_errors = 1;
    if (kind == VIO_TYPE_IPC) {
        const comm_kind_tab *t = kind_tab(kind);
        if (t != nullptr && t->ipc_init != nullptr)
            t->ipc_init(port);
    }
}

// A plain TCP/IP port.
void comm_port_init(comm_port *port)
{
    comm_port_init_low(port, VIO_TYPE_TCPIP);
}

// timing is assigned after comm_port_init_low because that function's memset would otherwise wipe
// it.
void comm_port_init2(comm_port *port, uint32_t kind, uint32_t timing)
{
    comm_port_init_low(port, kind);
    port->timing = timing;
}

// ack_timeout_s is set after the low-level init for the same reason: the memset there clears every
// field.
void comm_port_init_with_ack_timeout(comm_port *port, uint32_t seconds)
{
    comm_port_init_low(port, VIO_TYPE_TCPIP);
    port->ack_timeout_s = seconds;
}

// Each pointer freed here is reset to nullptr, and the crypt and compression capacities to 0. The
// host buffer is freed only when it differs from host_buf_default and is then pointed back at it.
// As a result, the port holds no stale pointers on return.
void comm_port_deinit(sess_ctx *sess, comm_port *port)
{
    // The connection goes first: a TLCP connection uses its context to the end.
    if (port->vio.ops.free != nullptr)
        port->vio.ops.free(&port->vio);
    // The TLS and TLCP client contexts belong to their kinds' modules.
    const comm_kind_tab *st = kind_tab(VIO_TYPE_SSL);
    if (port->tls_sess != nullptr && st != nullptr && st->sess_free != nullptr)
        st->sess_free(port->tls_sess);
    const comm_kind_tab *gt = kind_tab(VIO_TYPE_TLCP);
    if (port->tlcp_sess != nullptr && gt != nullptr && gt->sess_free != nullptr)
        gt->sess_free(port->tlcp_sess);
    port->tls_sess = nullptr;
    port->tlcp_sess = nullptr;
    const comm_kind_tab *t = kind_tab(port->vio.type);
    // A closed IPC port (kind 3 now) still holds its segment: the kind it
    // was made with decides.
    if (port->vio.type == VIO_TYPE_IPC || port->vio.orig_type == VIO_TYPE_IPC) {
        t = kind_tab(VIO_TYPE_IPC);
        if (t != nullptr && t->ipc_end != nullptr)
            t->ipc_end(port, port->ipc.side == 'S');
    } else if (port->host_buf != port->host_buf_default) {
        mem_free(sess, port->host_buf);
        port->host_buf = port->host_buf_default;
    }
    if (port->vio.udp != nullptr) {
        const comm_kind_tab *u = kind_tab(VIO_TYPE_UDP);
        if (u != nullptr && u->udp_free != nullptr)
            u->udp_free(port);
        port->vio.udp = nullptr;
    }
    if (port->vio.rdma != nullptr) {
        const comm_kind_tab *r = kind_tab(VIO_TYPE_RDMA);
        if (r != nullptr && r->rdma_free != nullptr)
            r->rdma_free(port);
        port->vio.rdma = nullptr;
    }
    mem_free(sess, port->vio.proxy_text);
    port->vio.proxy_text = nullptr;
    mem_free(sess, port->crypt_buf);
    port->crypt_buf = nullptr;
    port->crypt_cap = 0;
    mem_free(sess, port->cpr_buf);
    port->cpr_buf = nullptr;
    port->cpr_cap = 0;
}

// Does nothing unless both a plugin key and a cipher name are present. plugin_key is cleared only
// when the named cipher exists and has a free hook; otherwise the key stays on the port.
void comm_port_free_psess(comm_port *port, const char *cipher_name)
{
    if (port->plugin_key == nullptr || cipher_name == nullptr)
        return;
    external_crypto *c = cyt_find_crypto(cipher_name, CYT_CRYPTO_TYPE_CIPHER);
    if (c != nullptr && c->cipher_free_key_id != nullptr) {
        c->cipher_free_key_id(port->cipher_id, static_cast<uint8_t *>(port->plugin_key), 8);
        port->plugin_key = nullptr;
    }
}

// Makes two allocations from memobj. If the port allocation fails, the handle is handed back
// through memobj->free when that hook exists. On either failure *out stays nullptr and
// COMM_E_NO_MEMORY is returned. The new port is of TCP/IP kind.
int32_t comm_hdl_create(sess_ctx *sess, rt_memobj *memobj, comm_hdl **out)
{
    *out = nullptr;
    auto *h = static_cast<comm_hdl *>(
        memobj->alloc(sess, memobj->src, sizeof(comm_hdl), __FILE__, __LINE__));
    if (h == nullptr)
        return COMM_E_NO_MEMORY;
    auto *p = static_cast<comm_port *>(
        memobj->alloc(sess, memobj->src, sizeof(comm_port), __FILE__, __LINE__));
    if (p == nullptr) {
        if (memobj->free != nullptr)
            memobj->free(sess, memobj->src, h);
        return COMM_E_NO_MEMORY;
    }
    comm_port_init(p);
    h->reserved = nullptr;
    h->port = p;
    *out = h;
    return 0;
}

// A null handle is ignored. The port is disconnected before deinit. tls_sess is nulled first, so
// deinit does not pass it to the SSL kind's sess_free. The port is freed before the handle that
// points to it.
void comm_hdl_destory(sess_ctx *sess, rt_memobj *memobj, comm_hdl *hdl)
{
    if (hdl == nullptr)
        return;
    comm_port *p = hdl->port;
    if (p != nullptr) {
        comm_server_disconnect_port(p);
        p->tls_sess = nullptr;
        comm_port_deinit(sess, p);
        if (memobj->free != nullptr)
            memobj->free(sess, memobj->src, p);
    }
    if (memobj->free != nullptr)
        memobj->free(sess, memobj->src, hdl);
}

// A null port, an unknown kind and a kind without a connect hook all return 0. zids falls back to
// comm_get_zid_adapt(). retry_flag reaches only the inet path, and rdma_arg reaches only the
// kind-table connect.
int32_t comm_server_connect_port_low(sess_ctx *sess, comm_port *port, const char *host,
                                     uint16_t port_no, int32_t log_flag, void *rdma_arg,
                                     int32_t retry_flag, comm_zid_adapt *zids)
{
    if (port == nullptr)
        return 0;
    if (zids == nullptr)
        zids = comm_get_zid_adapt();
    uint32_t kind = port->vio.type;
    switch (kind) {
    case VIO_TYPE_TCPIP:
    case VIO_TYPE_SSL:
    case VIO_TYPE_TLCP:
        return comm_inet_server_connect_port(sess, port, host, port_no, log_flag, retry_flag, zids);
    case VIO_TYPE_UNIX:
        return comm_unix_socket_server_connect(port, host, log_flag);
    case VIO_TYPE_IPC:
    case VIO_TYPE_UDP:
    case VIO_TYPE_RDMA: {
        const comm_kind_tab *t = kind_tab(kind);
        if (t == nullptr || t->connect == nullptr) {
            set_error(port, CR_MIN_ERROR, "%s", wv_client_errors[0]);
            return 0;
        }
        return t->connect(sess, port, host, port_no, log_flag, rdma_arg, zids);
    }
    default:
        return 0;
    }
}

// The caller supplies the zid adapter. Logging is on, with no RDMA argument and no retry.
int32_t comm_server_connect_port_inner(sess_ctx *sess, comm_port *port, const char *host,
                                       uint16_t port_no, comm_zid_adapt *zids)
{
    return comm_server_connect_port_low(sess, port, host, port_no, 1, nullptr, 0, zids);
}

// The same as the inner variant, except the zid adapter comes from comm_get_zid_adapt.
int32_t comm_server_connect_port(sess_ctx *sess, comm_port *port, const char *host,
                                 uint16_t port_no)
{
    return comm_server_connect_port_low(sess, port, host, port_no, 1, nullptr, 0, nullptr);
}

// For the listed kinds, returns 1 when close returns 0, and 0 when close fails or is missing. IPC,
// closed and any other kinds return 1 without calling close.
int32_t comm_server_disconnect_port(comm_port *port)
{
    switch (port->vio.type) {
    case VIO_TYPE_TCPIP:
    case VIO_TYPE_SSL:
    case VIO_TYPE_UDP:
    case VIO_TYPE_RDMA:
    case VIO_TYPE_UNIX:
    case VIO_TYPE_TLCP:
        if (port->vio.ops.close == nullptr)
            return 0;
        return port->vio.ops.close(&port->vio) == 0 ? 1 : 0;
    default:
        return 1;
    }
}

void comm_port_set_msg_cpr(comm_port *port, int16_t mode, uint8_t alg)
{
    port->cpr_mode = mode;
    port->cpr_alg = alg;
}

int32_t comm_port_set_local_flag_low(vio *v)
{
    if (strcasecmp(v->peer_text, "127.0.0.1") == 0 || strcasecmp(v->peer_text, "::1") == 0 ||
        strcasecmp(v->peer_text, "::ffff:127.0.0.1") == 0) {
        v->local = 1;
        return 0;
    }
    sockaddr_storage ss;
    socklen_t sl = sizeof ss;
    int r = getsockname(static_cast<int>(v->sd), reinterpret_cast<sockaddr *>(&ss), &sl);
    if (r < 0)
        return r;
    char own[INET6_ADDRSTRLEN + 1] = "";
    if (ss.ss_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in *>(&ss)->sin_addr, own, sizeof own);
    else if (ss.ss_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6 *>(&ss)->sin6_addr, own, sizeof own);
    int c = strcasecmp(own, v->peer_text);
    if (c == 0)
        v->local = 1;
    return c;
}

// peer_addr first fills peer_text and port_no. Returns 1 when there is no hook, the hook's nonzero
// result when it fails, and otherwise the low-level comparison result.
int32_t comm_port_set_local_flag(comm_port *port)
{
    if (port->vio.ops.peer_addr == nullptr)
        return 1;
    int32_t r = port->vio.ops.peer_addr(&port->vio, port->vio.peer_text, &port->port_no, 0);
    if (r != 0)
        return r;
    return comm_port_set_local_flag_low(&port->vio);
}

uint32_t comm_port_get_local_flag(comm_port *port)
{
    return port->vio.local;
}

uint8_t comm_port_get_crc_flag(comm_port *port)
{
    return port->crc_flag;
}

// Clears the timeouts and the error state, and turns on nodelay when the kind has that hook.
// Always returns 1.
int32_t wv_net_init(comm_port *port)
{
    port->send_timeout_ms = 0;
    port->recv_timeout_ms = 0;
    port->err_text[0] = '\0';
    port->err_code = 0;
    if (port->vio.ops.setnodelay != nullptr)
        port->vio.ops.setnodelay(&port->vio);
    return 1;
}

// An RDMA settings failure returns 0 before the zid and localhost steps run. The result is
// comm_localhost_init's, and global_ipv6_lsnr is stored even when that init fails.
int32_t comm_init(sess_ctx *sess, int32_t zid_flag, const char *zid_list, int32_t ipv6_lsnr,
                  uint32_t rdma1, uint32_t rdma2, uint32_t rdma3)
{
    // Only the settings: the libraries load with the first RDMA connect.
    if (comm_rdma_init(sess, rdma1, rdma2, rdma3) != 1)
        return 0;
    comm_global_zid_adapt_init(sess, zid_flag, zid_list);
    int32_t r = comm_localhost_init();
    global_ipv6_lsnr = ipv6_lsnr;
    return r;
}

// RDMA init runs only when rdma_flag is nonzero; its failure gives -1, otherwise the result is 0.
// Unlike comm_init, this skips localhost init and leaves global_ipv6_lsnr unchanged.
int32_t comm_sys_init(sess_ctx *sess, int32_t rdma_flag, int32_t zid_flag, const char *zid_list,
                      uint32_t rdma1, uint32_t rdma2, uint32_t rdma3)
{
    if (rdma_flag != 0 && comm_rdma_init(sess, rdma1, rdma2, rdma3) != 1)
        return -1;
    comm_global_zid_adapt_init(sess, zid_flag, zid_list);
    return 0;
}

// Tears down what comm_init sets up: RDMA, then the zid adapter, then localhost.
void comm_destroy(sess_ctx *sess)
{
    comm_rdma_destroy(sess);
    comm_global_zid_adapt_free(sess);
    comm_localhost_destroy();
}

// Each call replaces all eight fn slots and ep2ap, so a null argument clears that hook.
void comm_dll_hook_init(comm_hook_fn f1, comm_hook_fn f2, comm_hook_fn f3, comm_hook_fn f4,
                        comm_hook_fn f5, comm_hook_fn f6, comm_hook_fn f7, comm_hook_fn f8,
                        comm_hook_ep2ap_fn f9)
{
    comm_hook_fn fs[8] = {f1, f2, f3, f4, f5, f6, f7, f8};
    memcpy(global_comm_hook.fn, fs, sizeof fs);
    global_comm_hook.ep2ap = f9;
}

// file and line are passed through to the hook unchanged; -1 means no hook is installed.
int32_t comm_xmal_ep2ap_conn_process_low(sess_ctx *sess, void *msg, uint32_t len, comm_port *port,
                                         const char *file, int32_t line)
{
    if (global_comm_hook.ep2ap == nullptr)
        return -1;
    return global_comm_hook.ep2ap(sess, msg, len, port, file, line);
}

int32_t comm_get_global_comm_encrypt_id(void)
{
    return g_encrypt_id;
}

void comm_set_global_comm_encrypt_id(int32_t id)
{
    g_encrypt_id = id;
}
