// TCP and unix-socket connect, whole sends, retried reads and the frame
// receive (a fixed header with a length field, then the body).
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <netdb.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <optional>

#include "base/clock.h"
#include "base/codec.h"
#include "comm_internal.h"
#include "wv/aq_print.h"
#include "wv/elog.h"
#include "wv/mem.h"
#include "wv/os_thread.h"
#include "wv/utl_sys.h"
#include "wv/rt_memobj.h"

using namespace wv::comm;

namespace
{

constexpr uint32_t kSendRetrySleepMs = 10;
constexpr uint32_t kRecvRetrySleepMs = 1;
constexpr int kInProgressRetries = 5;

// A socket above the standard descriptors: 0 to 2 are kept aside while a new
// one is made, so a host whose standard output is closed never sends its
// printing down a server connection.
int socket_above_std(int family, int type, int protocol)
{
    int kept[3];
    int n_kept = 0;
    int s = socket(family, type, protocol);
    while (s >= 0 && s <= 2 && n_kept < 3) {
        kept[n_kept++] = s;
        s = socket(family, type, protocol);
    }
    int e = errno;
    for (int i = 0; i < n_kept; i++)
        close(kept[i]);
    if (s >= 0 && s <= 2) {
        close(s);
        s = -1;
        e = EMFILE;
    }
    errno = e;
    return s;
}

bool recv_is_retried(const comm_port *port)
{
    return port->vio.ops.recv == viosocket_recv || port->vio.type == VIO_TYPE_TLCP;
}

int64_t ms_since(int64_t start)
{
    return wv::mono_ms() - start;
}

void close_port(comm_port *port)
{
    if (port->vio.ops.close != nullptr)
        port->vio.ops.close(&port->vio);
}

int32_t connect_attempt(comm_port *port, const addrinfo *ai, int32_t retry_flag, int *err)
{
    int s = socket_above_std(ai->ai_family, ai->ai_socktype, ai->ai_protocol);
    if (s < 0) {
        *err = errno;
        return -2;
    }
    wv_vio_setsocket(&port->vio, static_cast<uint64_t>(s));
    if (port->connect_timeout_ms == 0) {
        int r;
        do
            r = connect(s, ai->ai_addr, ai->ai_addrlen);
        while (r != 0 && errno == EINTR);
        *err = r == 0 ? 0 : errno;
        return r == 0 ? 0 : -1;
    }
    if (port->vio.ops.settimeout != nullptr)
        port->vio.ops.settimeout(&port->vio, 1, port->connect_timeout_ms);
    int n_inprogress = 0;
    for (;;) {
        int r = connect(s, ai->ai_addr, ai->ai_addrlen);
        if (r == 0) {
            if (n_inprogress > 0)
                wv_conn_process_einprogss(&port->vio, 0, n_inprogress);
            *err = 0;
            return 0;
        }
        int e = errno;
        if (e == EINTR)
            continue;
        // Once a blocking connect has given up with EINPROGRESS the socket
        // stays connecting: asked again, the system says EALREADY while it
        // still is (after waiting the time-out once more) and EISCONN when
        // it completed in between. Both are the in-progress state.
        if (n_inprogress > 0 && e == EISCONN) {
            wv_conn_process_einprogss(&port->vio, 0, n_inprogress);
            *err = 0;
            return 0;
        }
        if (n_inprogress > 0 && e == EALREADY)
            e = EINPROGRESS;
        if (e == EINPROGRESS && (retry_flag & 1) != 0 && n_inprogress < kInProgressRetries) {
            n_inprogress++;
            continue;
        }
        if (e == EINPROGRESS && (retry_flag & 1) != 0)
            wv_conn_process_einprogss(&port->vio, -1, n_inprogress + 1);
        *err = e;
        return -1;
    }
}

void drop_socket(comm_port *port)
{
    vio_release_sock(&port->vio);
}

} // namespace

void wv_conn_process_einprogss(vio *v, int32_t result, int32_t retries)
{
    if (result > 0)
        return;
    int fl = fcntl(static_cast<int>(v->sd), F_GETFL);
    elog_report_ex(ELOG_INFO,
                   result < 0 ? "wv_connect_async connection fail because EINPROGRESS. hndl[%d] "
                                "flag[%d] n_retry[%d]."
                              : "wv_connect_async connection success with EINPROGRESS. hndl[%d] "
                                "flag[%d] n_retry[%d].",
                   static_cast<int>(v->sd), fl, retries);
}

namespace wv::comm
{

void close_stream(comm_port *port)
{
    const uint32_t code = port->err_code;
    close_port(port);
    port->err_code = code;
}

int connect_tries(const char *host, comm_zid_adapt *zids, char (*tries)[COMM_ZID_SIZE],
                  char (*zone)[COMM_ZID_SIZE], bool *by_zone)
{
    int n_tries = 0;
    *by_zone = false;
    if (wv_vio_is_ipv6_link_local(host) && strchr(host, '%') == nullptr && zids != nullptr) {
        char found[COMM_ZID_SIZE];
        snprintf(found, sizeof found, "%s", host);
        os_mutex2_enter(&zids->mutex);
        int32_t count = zids->count;
        char names[COMM_ZID_COUNT][COMM_ZID_SIZE];
        memcpy(names, zids->zids, sizeof names);
        os_mutex2_exit(&zids->mutex);
        if (count > 0) {
            if (comm_search_zid_from_lst(zids, found, host)) {
                snprintf(tries[n_tries++], COMM_ZID_SIZE, "%s", found);
            } else {
                for (int i = 0; i < count && i < COMM_ZID_COUNT; i++) {
                    int w = snprintf(tries[n_tries], COMM_ZID_SIZE, "%s%%%s", host, names[i]);
                    if (w < 0 || w > COMM_ZID_SIZE - 1)
                        continue; // cut, it would name another zone
                    snprintf(zone[n_tries], COMM_ZID_SIZE, "%.128s", names[i]);
                    n_tries++;
                }
                *by_zone = n_tries > 0;
            }
        }
    }
    if (n_tries == 0) {
        snprintf(tries[0], COMM_ZID_SIZE, "%.128s", host);
        n_tries = 1;
    }
    return n_tries;
}

} // namespace wv::comm

int32_t comm_inet_server_connect_port(sess_ctx *sess, comm_port *port, const char *host,
                                      uint16_t port_no, int32_t log_flag, int32_t retry_flag,
                                      comm_zid_adapt *zids)
{
    if (host == nullptr || host[0] == '\0')
        host = "127.0.0.1";
    if (port_no == 0)
        port_no = COMM_DEFAULT_PORT;
    port->port_no = port_no;

    // The hosts to try: one, or the link-local address with each zone id.
    char tries[COMM_ZID_COUNT][COMM_ZID_SIZE];
    char tried_zone[COMM_ZID_COUNT][COMM_ZID_SIZE];
    bool by_zone = false;
    const int n_tries = wv::comm::connect_tries(host, zids, tries, tried_zone, &by_zone);

    char port_text[8];
    snprintf(port_text, sizeof port_text, "%u", port_no);
    int err = 0;
    for (int t = 0; t < n_tries; t++) {
        snprintf(port->host_text, sizeof port->host_text, "%s", tries[t]);
        addrinfo hints;
        memset(&hints, 0, sizeof hints);
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_NUMERICSERV;
        addrinfo *res = nullptr;
        if (getaddrinfo(tries[t], port_text, &hints, &res) != 0 || res == nullptr) {
            aq_fprintf_inner(stderr,
                             "comm_inet_server_connect_port cannot get the address information, "
                             "servername is %s, port is %s.\n",
                             tries[t], port_text);
            if (log_flag)
                elog_report_ex(ELOG_WARNING,
                               "comm_inet_server_connect_port cannot get the address "
                               "information, servername is %s, port is %s.\n",
                               tries[t], port_text);
            port->tls_sess = nullptr;
            port->tlcp_sess = nullptr;
            return 0;
        }
        int32_t r = connect_attempt(port, res, retry_flag, &err);
        freeaddrinfo(res);
        if (r == -2) {
            set_error(port, CR_IPSOCK_ERROR, wv_client_errors[CR_IPSOCK_ERROR - CR_MIN_ERROR], err);
            if (log_flag)
                elog_report_ex(ELOG_WARNING, "%s", port->err_text);
            port->tls_sess = nullptr;
            port->tlcp_sess = nullptr;
            return 0;
        }
        if (r == 0) {
            if (by_zone)
                comm_add_ipv6_zid_lst(sess, host, tried_zone[t], zids);
            wv_net_init(port);
            if (port->vio.ops.setkeepalive != nullptr)
                port->vio.ops.setkeepalive(&port->vio, 1);
            if (port->ack_timeout_s != 0)
                viosocket_set_tcp_ack_timeout(&port->vio, port->ack_timeout_s);
            return 1;
        }
        // Only this attempt's socket goes; the port keeps its kind so that
        // it can be connected again.
        drop_socket(port);
    }
    set_error(port, CR_CONN_HOST_ERROR, wv_client_errors[CR_CONN_HOST_ERROR - CR_MIN_ERROR],
              port->host_text, static_cast<int>(port_no), err);
    if (log_flag)
        elog_report_ex(ELOG_ERROR, "%s", port->err_text);
    port->tls_sess = nullptr;
    port->tlcp_sess = nullptr;
    return 0;
}

int32_t comm_unix_socket_server_connect(comm_port *port, const char *path, int32_t log_flag)
{
    int s = socket_above_std(AF_UNIX, SOCK_STREAM, 0);
    if (s < 0) {
        set_error(port, CR_SOCKET_CREATE_ERROR,
                  wv_client_errors[CR_SOCKET_CREATE_ERROR - CR_MIN_ERROR], errno);
        if (log_flag)
            elog_report_ex(ELOG_WARNING, "%s", port->err_text);
        return 0;
    }
    if (path == nullptr)
        path = "";
    sockaddr_un sa;
    memset(&sa, 0, sizeof sa);
    sa.sun_family = AF_UNIX;
    size_t pl = strlen(path);
    int r = -1;
    int e = ENAMETOOLONG;
    if (pl < sizeof sa.sun_path) {
        memcpy(sa.sun_path, path, pl);
        do
            r = connect(s, reinterpret_cast<sockaddr *>(&sa),
                        static_cast<socklen_t>(pl + sizeof sa.sun_family));
        while (r != 0 && errno == EINTR);
        e = errno;
    }
    if (r == 0) {
        wv_vio_setsocket(&port->vio, static_cast<uint64_t>(s));
        return 1;
    }
    close(s);
    set_error(port, CR_CONN_HOST_ERROR, wv_client_errors[CR_CONNECTION_ERROR - CR_MIN_ERROR], path,
              e);
    if (log_flag) {
        aq_fprintf_inner(stderr, "%s\n", port->err_text);
        elog_report_ex(ELOG_ERROR, "%s", port->err_text);
    }
    return 0;
}

int32_t comm_inet_set_errno(comm_port *port)
{
    int e = port->vio.ops.vio_errno != nullptr ? port->vio.ops.vio_errno(&port->vio) : errno;
    port->err_code = static_cast<uint32_t>(e);
    return e;
}

int32_t socket_err_should_retry(int64_t result, comm_port *port, uint32_t attempt,
                                int32_t direction, uint64_t elapsed_ms)
{
    if (port->vio.type == VIO_TYPE_CLOSED || result >= 0)
        return 0;
    int e = static_cast<int>(port->err_code);
    uint32_t timeout = direction == 1 ? port->vio.recv_timeout_ms : port->vio.send_timeout_ms;
    switch (e) {
    case EINTR:
    case EAGAIN:
        if (timeout == 0 || elapsed_ms < timeout)
            return 1;
        port->err_code = ETIMEDOUT;
        elog_report_ex(ELOG_INFO, "socket_err_should_retry false errno:%d, adjust to %d", e,
                       ETIMEDOUT);
        return 0;
    case ETIMEDOUT:
        if (timeout != 0)
            return 0;
        if (direction == 1 && attempt < 5) {
            elog_report_ex(ELOG_INFO, "socket_err_should_retry true errno:%d", e);
            return 1;
        }
        elog_report_ex(ELOG_INFO, "socket_err_should_retry false errno:%d", e);
        return 0;
    case 0:
    case ENOENT:
        return 0;
    default:
        elog_report_ex(ELOG_INFO, "socket_err_should_retry false errno:%d", e);
        return 0;
    }
}

namespace
{

// A send given up once part of its bytes left cannot be taken up again by
// anybody: the peer would read a repetition as the rest of the message. The
// stream is closed instead; a send that wrote nothing stays the caller's to
// repeat. A record layer may have put part of a record out even when its
// call failed, so there any failure ends the stream.
int32_t send_given_up(comm_port *port, bool partly_sent)
{
    const uint32_t kind = port->vio.type;
    if (partly_sent || kind == VIO_TYPE_SSL || kind == VIO_TYPE_TLCP)
        close_stream(port);
    return 0;
}

} // namespace

int32_t data_send_inet(comm_port *port, const void *data, uint32_t len)
{
    if (port->vio.ops.send == nullptr) {
        set_error(port, EBADF, "Error occurs in data_send_inet, code %d", EBADF);
        return 0;
    }
    const auto *p = static_cast<const uint8_t *>(data);
    uint32_t left = len;
    uint32_t attempt = 0;
    int64_t first_fail = -1;
    while (left > 0) {
        int64_t r = port->vio.ops.send(&port->vio, p, left);
        if (r > 0) {
            p += r;
            left -= static_cast<uint32_t>(r);
            continue;
        }
        comm_inet_set_errno(port);
        snprintf(port->err_text, sizeof port->err_text, "Error occurs in data_send_inet, code %d",
                 static_cast<int>(port->err_code));
        if (r == 0 || port->vio.type == VIO_TYPE_RDMA)
            return send_given_up(port, left < len);
        if (first_fail < 0)
            first_fail = wv::mono_ms();
        if (!socket_err_should_retry(r, port, attempt, 0,
                                     static_cast<uint64_t>(ms_since(first_fail))))
            return send_given_up(port, left < len);
        if (port->wait_end_ms != 0 && wv::mono_ms() >= port->wait_end_ms) {
            port->err_code = ETIMEDOUT;
            return send_given_up(port, left < len);
        }
        attempt++;
        if (attempt % 8 == 0)
            elog_report_ex(ELOG_WARNING, "data_send_inet retry %d time, data_len:%d, code:%d",
                           static_cast<int>(attempt), static_cast<int>(left),
                           static_cast<int>(port->err_code));
        os_thread_sleep(kSendRetrySleepMs);
    }
    return 1;
}

int32_t data_send_inet_ex(comm_port *port, const void *data, uint32_t len)
{
    if (port->vio.ops.settimeout != nullptr)
        port->vio.ops.settimeout(&port->vio, 1, port->send_timeout_ms);
    int64_t r = port->vio.ops.send != nullptr ? port->vio.ops.send(&port->vio, data, len) : -1;
    if (r == static_cast<int64_t>(len))
        return 1;
    comm_inet_set_errno(port);
    snprintf(port->err_text, sizeof port->err_text, "Error occurs in data_send_inet_ex, code %d",
             static_cast<int>(port->err_code));
    return 0;
}

namespace
{

// The nearer of two ends of waits (monotonic ms, 0 none).
int64_t nearer_end(int64_t a, int64_t b)
{
    return a == 0 ? b : b == 0 || a < b ? a : b;
}

// Whether the port's reads wait on a descriptor poll can watch, with a peek
// that also sees what a record layer holds. The TLCP library's buffer is
// out of sight: its reads keep to the socket's own time-out.
bool waits_on_descriptor(const comm_port *port)
{
    const uint32_t kind = port->vio.type;
    return port->vio.sd != 0 &&
           (kind == VIO_TYPE_TCPIP || kind == VIO_TYPE_UNIX || kind == VIO_TYPE_SSL);
}

// Before a read that must be over by end (0: no end): true to go on with
// the read, false with ETIMEDOUT when end came first. The read's own wait
// is left alone when the socket's receive time-out ends it before end
// (only for the first try: a retry has less than that left); otherwise the
// input is waited for here, for the time left. The TLS record layer may
// hold input the socket no longer shows: its peek answers first.
bool input_by(comm_port *port, int64_t end, bool first)
{
    if (end == 0 || !waits_on_descriptor(port))
        return true;
    for (;;) {
        const int64_t left = end - wv::mono_ms();
        if (left <= 0) {
            port->err_code = ETIMEDOUT;
            return false;
        }
        const uint32_t own = port->vio.recv_timeout_ms;
        if (first && own != 0 && left >= own)
            return true;
        if (port->vio.ops.recv != viosocket_recv && port->vio.ops.peek != nullptr) {
            uint8_t b;
            if (port->vio.ops.peek(&port->vio, &b, 1) > 0)
                return true;
        }
        pollfd p = {static_cast<int>(port->vio.sd), POLLIN, 0};
        const int r = poll(&p, 1, left > INT_MAX ? INT_MAX : static_cast<int>(left));
        if (r > 0 || (r < 0 && errno != EINTR))
            return true; // input, the end of the stream, or a failure the read reports
        if (r == 0) {
            port->err_code = ETIMEDOUT;
            return false;
        }
    }
}

// One read of at most len bytes, retried by the rule; >0 bytes, 0 end of
// data, <0 failed (err_code set). The read as a whole ends within the
// socket's receive time-out from its start, and by the port's end of waits:
// a retry waits only for what is left of them.
int64_t recv_retried(comm_port *port, void *buf, uint32_t len)
{
    const int64_t start = wv::mono_ms();
    const uint32_t own = port->vio.recv_timeout_ms;
    const int64_t end = nearer_end(own != 0 ? start + own : 0, port->wait_end_ms);
    uint32_t attempt = 0;
    for (;;) {
        if (!input_by(port, end, attempt == 0))
            return -1;
        int64_t r = port->vio.ops.recv != nullptr ? port->vio.ops.recv(&port->vio, buf, len) : -1;
        if (r > 0)
            return r;
        if (r == 0) {
            port->err_code = 0;
            return 0;
        }
        comm_inet_set_errno(port);
        if (port->vio.ops.recv == nullptr)
            port->err_code = EBADF;
        if (!recv_is_retried(port))
            return r;
        if (!socket_err_should_retry(r, port, attempt, 1, static_cast<uint64_t>(ms_since(start))))
            return r;
        attempt++;
        os_thread_sleep(kRecvRetrySleepMs);
    }
}

// Narrows the port's end of waits to end (when nearer) for its scope.
class WaitsEndBy
{
  public:
    WaitsEndBy(comm_port *port, int64_t end) : port_(port), old_(port->wait_end_ms)
    {
        port->wait_end_ms = nearer_end(old_, end);
    }
    ~WaitsEndBy() { port_->wait_end_ms = old_; }
    WaitsEndBy(const WaitsEndBy &) = delete;
    WaitsEndBy &operator=(const WaitsEndBy &) = delete;

  private:
    comm_port *port_;
    int64_t old_;
};

// A reply that started must go on to its end: a peer that sends a byte now
// and then would otherwise hold the caller for ever. 0: no end.
int64_t end_after(uint32_t ms)
{
    return ms == 0 ? 0 : wv::mono_ms() + ms;
}

// data_recv_inet, the whole over by end (0 none).
int32_t recv_all_by(comm_port *port, void *buf, uint32_t len, int64_t end)
{
    WaitsEndBy by(port, end);
    auto *p = static_cast<uint8_t *>(buf);
    uint32_t got = 0;
    while (got < len) {
        int64_t r = recv_retried(port, p + got, len - got);
        if (r <= 0) {
            snprintf(port->err_text, sizeof port->err_text,
                     "Error occurs in data_recv_inet, code %d", static_cast<int>(port->err_code));
            return 0;
        }
        got += static_cast<uint32_t>(r);
    }
    return 1;
}

} // namespace

int32_t data_recv_inet(comm_port *port, void *buf, uint32_t len)
{
    return recv_all_by(port, buf, len, 0);
}

int32_t data_recv_inet_once(comm_port *port, void *buf, uint32_t *count, uint32_t len)
{
    *count = 0;
    if (len == 0) {
        return 1;
    }
    int64_t r = recv_retried(port, buf, len);
    if (r > 0) {
        *count = static_cast<uint32_t>(r);
        return 1;
    }
    snprintf(port->err_text, sizeof port->err_text,
             "Failure occurs in data_recv_inet_once, code(%d) len(%d, %d)",
             static_cast<int>(port->err_code), static_cast<int>(len), static_cast<int>(r));
    return 0;
}

int32_t data_recv_inet_once_try(comm_port *port, void *buf, uint32_t *count, uint32_t len)
{
    *count = 0;
    int64_t r;
    if (port->vio.ops.recv == viosocket_recv)
        r = port->vio.sd == 0 ? -1 : recv(static_cast<int>(port->vio.sd), buf, len, MSG_DONTWAIT);
    else
        r = port->vio.ops.recv != nullptr ? port->vio.ops.recv(&port->vio, buf, len) : -1;
    if (r > 0) {
        *count = static_cast<uint32_t>(r);
        return 1;
    }
    if (r == 0)
        return 100;
    comm_inet_set_errno(port);
    int e = static_cast<int>(port->err_code);
    if (e == EAGAIN || e == EINTR || e == ETIMEDOUT)
        return 100;
    snprintf(port->err_text, sizeof port->err_text,
             "Failure occurs in data_recv_inet_once, code(%d) len(%d, %d)", e,
             static_cast<int>(len), static_cast<int>(r));
    return 0;
}

int32_t data_recv_inet_ex(comm_port *port, void *buf, int32_t len)
{
    if (len < 1)
        return 0;
    if (port->vio.ops.settimeout != nullptr)
        port->vio.ops.settimeout(&port->vio, 0, port->recv_timeout_ms);
    // One byte stays for the terminator.
    int64_t r = len > 1 ? recv_retried(port, buf, static_cast<uint32_t>(len - 1)) : 0;
    if (len > 1 && r <= 0) {
        snprintf(port->err_text, sizeof port->err_text,
                 "Error occurs in data_recv_inet_ex, code %d", static_cast<int>(port->err_code));
        return 0;
    }
    static_cast<char *>(buf)[r] = '\0';
    return 1;
}

int32_t data_recv_inet_ex2(sess_ctx *sess, comm_port *port, void *buf, uint32_t len,
                           uint32_t *count)
{
    *count = 0;
    os_thread_is_running_reset_inner(sess, 83);
    auto *p = static_cast<uint8_t *>(buf);
    int32_t rc = 0;
    while (*count < len) {
        int64_t r = recv_retried(port, p + *count, len - *count);
        if (r > 0) {
            *count += static_cast<uint32_t>(r);
            continue;
        }
        if (r == 0 && port->err_code == 0)
            break;
        snprintf(port->err_text, sizeof port->err_text, "Error occurs in data_recv_inet, code %d",
                 static_cast<int>(port->err_code));
        rc = port->err_code == ETIMEDOUT ? COMM_E_TIMEOUT : COMM_E_NET;
        break;
    }
    os_thread_is_running_set_inner(sess, 2);
    return rc;
}

int32_t comm_inet_msg_send(comm_port *port, const void *data, uint32_t len)
{
    int64_t t0 = port->timing == 1 ? wv_get_usec_tick_count() : 0;
    if (!data_send_inet(port, data, len)) {
        port->msgs_sent += 100;
        return 0;
    }
    port->msgs_sent++;
    port->bytes_sent += len;
    if (port->timing == 1)
        port->send_us += static_cast<uint64_t>(wv_get_usec_tick_count() - t0);
    return 1;
}

void comm_inet_set_oversize_error(comm_port *port, uint64_t len)
{
    set_error(port, CR_MSG_TOO_LONG, "msg too long to %u", static_cast<uint32_t>(len));
}

namespace
{

void *frame_alloc(sess_ctx *sess, rt_memobj *memobj, uint32_t len)
{
    if (memobj != nullptr)
        return memobj->alloc(sess, memobj->src, len, __FILE__, __LINE__);
    return mem_malloc_ex(sess, len, __FILE__, __LINE__);
}

void frame_free(sess_ctx *sess, rt_memobj *memobj, void *p)
{
    if (memobj != nullptr) {
        if (memobj->free != nullptr)
            memobj->free(sess, memobj->src, p);
        return;
    }
    mem_free(sess, p);
}

uint32_t frame_body_len(const uint8_t *hdr, uint32_t len_off)
{
    wv::ByteReader r(hdr + len_off, 4);
    return r.u32le();
}

// Reads more into buf at held until at least want bytes are held; each read
// asks for at most room bytes beyond held.
bool read_until(comm_port *port, uint8_t *buf, int64_t *held, int64_t want, int64_t room_end)
{
    while (*held < want) {
        int64_t ask = room_end - *held;
        if (ask < want - *held)
            ask = want - *held;
        uint32_t n = 0;
        if (!data_recv_inet_once(port, buf + *held, &n, static_cast<uint32_t>(ask)))
            return false;
        *held += n;
    }
    return true;
}

// Reads until the first header is held; while the port expects a PROXY
// header, takes it off the front after each read first. Once its first
// bytes came, the rest of the header must come within the socket's receive
// time-out.
bool read_first_header(sess_ctx *sess, rt_memobj *memobj, comm_port *port, uint8_t *buf,
                       int64_t *held, int64_t want, int64_t room_end)
{
    std::optional<WaitsEndBy> started;
    for (;;) {
        if (port->vio.proxy_state == 1 && *held > 0) {
            uint32_t count = static_cast<uint32_t>(*held);
            int32_t r = comm_proxy_protocol(sess, memobj, port, buf, &count,
                                            static_cast<uint32_t>(room_end));
            if (r < 0)
                return false;
            *held = count;
        }
        if (port->vio.proxy_state != 1 && *held >= want)
            return true;
        if (*held > 0 && !started)
            started.emplace(port, end_after(port->vio.recv_timeout_ms));
        int64_t ask = room_end - *held;
        if (ask < want - *held)
            ask = want - *held;
        uint32_t n = 0;
        if (!data_recv_inet_once(port, buf + *held, &n, static_cast<uint32_t>(ask)))
            return false;
        *held += n;
    }
}

} // namespace

int32_t comm_inet_msg_recv_more(sess_ctx *sess, rt_memobj *memobj, comm_port *port, uint8_t **buf,
                                uint32_t capacity, uint32_t held, uint32_t wanted)
{
    if (wanted > COMM_FRAME_MAX) {
        comm_inet_set_oversize_error(port, wanted);
        return 0;
    }
    uint8_t *old = *buf;
    uint8_t *nb = nullptr;
    if (wanted > capacity) {
        nb = static_cast<uint8_t *>(frame_alloc(sess, memobj, wanted));
        if (nb == nullptr) {
            set_error(port, CR_OUT_OF_MEMORY, "comm_inet_msg_recv_more msg mem alloc failed to %d",
                      static_cast<int>(wanted));
            return 0;
        }
        memcpy(nb, old, held);
        *buf = nb;
    }
    uint32_t need = wanted <= 10485759u ? 10000u : wanted / 1048576u * 1000u;
    bool raised = false;
    if (port->recv_timeout_ms != 0 && port->recv_timeout_ms < need &&
        port->vio.ops.settimeout != nullptr) {
        port->vio.ops.settimeout(&port->vio, 0, need);
        raised = true;
    }
    // The rest as a whole within the time the frame is given (never less
    // than the socket's time-out), when the socket waits with one at all.
    const uint32_t sock_ms = port->vio.recv_timeout_ms;
    int32_t ok = recv_all_by(port, *buf + held, wanted - held,
                             sock_ms == 0 ? 0 : end_after(sock_ms > need ? sock_ms : need));
    if (raised) {
        uint32_t code = port->err_code;
        port->vio.ops.settimeout(&port->vio, 0, port->recv_timeout_ms);
        port->err_code = code;
    }
    if (!ok && nb != nullptr) {
        frame_free(sess, memobj, nb);
        *buf = old;
    }
    return ok;
}

namespace
{

// The frames held from the start that are complete; the tail is dropped.
int32_t deal_msg_recv(comm_port *port, const uint8_t *buf, int64_t held, uint32_t *len,
                      uint32_t len_off, uint32_t hdr)
{
    elog_report_ex(ELOG_WARNING, "comm_inet_msg_recv_low msg is incomplete, received len:%d",
                   static_cast<int>(held));
    int64_t pos = 0;
    int n = 0;
    for (;;) {
        if (held - pos < hdr) {
            if (held - pos > 0)
                elog_report_ex(ELOG_WARNING,
                               "comm_deal_msg_recv: the last msg is incomplete, last msg received "
                               "len(%d)\n",
                               static_cast<int>(held - pos));
            break;
        }
        int64_t f = static_cast<int64_t>(hdr) + frame_body_len(buf + pos, len_off);
        if (pos + f > held) {
            elog_report_ex(ELOG_WARNING,
                           "comm_deal_msg_recv: the last msg is incomplete, valid len(%d), actual "
                           "len(%d)\n",
                           static_cast<int>(f), static_cast<int>(held - pos));
            break;
        }
        pos += f;
        n++;
    }
    *len = static_cast<uint32_t>(pos);
    elog_report_ex(ELOG_WARNING,
                   "comm_deal_msg_recv: receive (%d) complete msg, total valid msg len (%d)\n", n,
                   static_cast<int>(pos));
    // The tail that was dropped cannot be read again: the port is closed so
    // that no later receive takes a body for a header.
    close_port(port);
    if (port->recv_timeout_ms != 0 && n > 0)
        return 1;
    elog_report_ex(ELOG_ERROR, "comm_inet_msg_recv_low->comm_inet_msg_recv_more got error");
    *len = 0;
    return 0;
}

} // namespace

int32_t comm_inet_msg_recv_low(sess_ctx *sess, rt_memobj *memobj, comm_port *port, uint32_t *len,
                               uint8_t **buf, uint32_t capacity, uint32_t len_off,
                               uint32_t header_len)
{
    *len = 0;
    if (capacity == 0)
        return 1;
    if (capacity <= header_len || len_off + 4 > header_len) {
        set_error(port, CR_OUT_OF_MEMORY, "comm_inet_msg_recv_low buffer of %u bytes too small",
                  capacity);
        return 0;
    }
    const int64_t hdr = header_len;
    const int64_t max_body = static_cast<int64_t>(COMM_FRAME_MAX) - hdr;
    int64_t held = 0;
    // The reads leave header_len bytes of room behind what they fill, for the
    // header of a frame cut behind the first.
    const int64_t room_end = static_cast<int64_t>(capacity) - hdr;
    if (!read_first_header(sess, memobj, port, *buf, &held, hdr, room_end)) {
        // Before the first byte the port stays as it was (a time-out there
        // is the caller's to retry); within a header the stream is lost.
        if (held > 0)
            close_port(port);
        return 0;
    }
    int64_t body = frame_body_len(*buf, len_off);
    if (body > max_body) {
        comm_inet_set_oversize_error(port, static_cast<uint64_t>(body));
        close_port(port);
        return 0;
    }
    int64_t frame = hdr + body;
    if (held == frame) {
        *len = static_cast<uint32_t>(held);
        return 1;
    }
    if (held < frame) {
        if (!comm_inet_msg_recv_more(sess, memobj, port, buf, capacity, static_cast<uint32_t>(held),
                                     static_cast<uint32_t>(frame))) {
            elog_report_ex(ELOG_ERROR, "comm_inet_msg_recv_low got error, msg_len:%u, real_len:%u",
                           static_cast<uint32_t>(frame), static_cast<uint32_t>(held));
            close_port(port);
            return 0;
        }
        *len = static_cast<uint32_t>(frame);
        return 1;
    }
    wv::ByteReader code_r(*buf + COMM_MSG_CODE_OFF, 2);
    if (static_cast<int16_t>(code_r.u16le()) == COMM_CODE_STARTUP) {
        uint16_t pn = 0;
        if (port->vio.ops.peer_addr != nullptr &&
            port->vio.ops.peer_addr(&port->vio, port->vio.peer_text, &pn, 0) == 0) {
            port->port_no = pn;
            elog_report_ex(ELOG_INFO, "receive RE6 connection from %s", port->vio.peer_text);
        } else {
            elog_report_ex(ELOG_INFO, "receive RE6 connection from UNKNOWN ip");
        }
        close_port(port);
        return 0;
    }
    int64_t pos = frame;
    while (pos < held) {
        if (held - pos < hdr) {
            if (!read_until(port, *buf, &held, pos + hdr, pos + hdr))
                return deal_msg_recv(port, *buf, held, len, len_off, header_len);
        }
        int64_t b = frame_body_len(*buf + pos, len_off);
        if (b > max_body) {
            comm_inet_set_oversize_error(port, static_cast<uint64_t>(b));
            close_port(port);
            return 0;
        }
        int64_t end = pos + hdr + b;
        if (end > max_body + hdr) {
            comm_inet_set_oversize_error(port, static_cast<uint64_t>(end));
            close_port(port);
            return 0;
        }
        if (end > held) {
            // The bytes already in a grown buffer were taken from the
            // caller's; grow again from there.
            if (!comm_inet_msg_recv_more(sess, memobj, port, buf, capacity,
                                         static_cast<uint32_t>(held), static_cast<uint32_t>(end)))
                return deal_msg_recv(port, *buf, held, len, len_off, header_len);
            *len = static_cast<uint32_t>(end);
            return 1;
        }
        pos = end;
    }
    *len = static_cast<uint32_t>(held);
    return 1;
}

int32_t comm_inet_msg_recv(sess_ctx *sess, rt_memobj *memobj, comm_port *port, uint32_t *len,
                           uint8_t **buf, uint32_t capacity, uint32_t len_off, uint32_t header_len)
{
    int64_t t0 = port->timing == 1 ? wv_get_usec_tick_count() : 0;
    int32_t r = comm_inet_msg_recv_low(sess, memobj, port, len, buf, capacity, len_off, header_len);
    if (r == 1 && buf != nullptr) {
        port->msgs_recv++;
        port->bytes_recv += *len;
        if (port->timing == 1)
            port->recv_us += static_cast<uint64_t>(wv_get_usec_tick_count() - t0);
    }
    return r;
}

int32_t comm_inet_msg_recv_fixed(comm_port *port, void *buf, uint32_t len)
{
    auto *p = static_cast<uint8_t *>(buf);
    uint32_t got = 0;
    while (got < len) {
        uint32_t n = 0;
        if (!data_recv_inet_once(port, p + got, &n, len - got))
            return 0;
        got += n;
    }
    return 1;
}

int32_t comm_rdma_msg_recv_once(comm_port *port, void *buf, uint32_t len)
{
    uint32_t n = 0;
    return data_recv_inet_once(port, buf, &n, len);
}

int32_t comm_inet_msg_peek(comm_port *port, uint32_t *count, void *buf, uint32_t len)
{
    *count = 0;
    int64_t r = port->vio.ops.peek != nullptr ? port->vio.ops.peek(&port->vio, buf, len) : -1;
    if (r > 0) {
        *count = static_cast<uint32_t>(r);
        return 1;
    }
    int e = comm_inet_set_errno(port);
    if (r == 0)
        port->err_code = 0;
    snprintf(port->err_text, sizeof port->err_text, "Error occurs when msg peek, code %d",
             static_cast<int>(port->err_code));
    return r < 0 && (e == EINTR || e == EAGAIN) ? 1 : 0;
}

int32_t comm_inet_msg_peek_retry(comm_port *port, uint32_t *count, void *buf, uint32_t len)
{
    *count = 0;
    int64_t start = wv::mono_ms();
    uint32_t attempt = 0;
    for (;;) {
        int64_t r = port->vio.ops.peek != nullptr ? port->vio.ops.peek(&port->vio, buf, len) : -1;
        if (r > 0) {
            *count = static_cast<uint32_t>(r);
            return 1;
        }
        comm_inet_set_errno(port);
        if (r == 0)
            port->err_code = 0;
        snprintf(port->err_text, sizeof port->err_text, "Error occurs when msg peek, code %d",
                 static_cast<int>(port->err_code));
        if (r == 0 || port->vio.ops.peek != viosocket_peek ||
            !socket_err_should_retry(r, port, attempt, 1, static_cast<uint64_t>(ms_since(start))))
            return 0;
        attempt++;
        os_thread_sleep(kRecvRetrySleepMs);
    }
}

int32_t comm_msg_peek(comm_port *port, uint32_t *count, void *buf, uint32_t len, int32_t mode)
{
    switch (port->vio.type) {
    case VIO_TYPE_CLOSED:
        return COMM_E_NET;
    case VIO_TYPE_IPC:
        return -1;
    default:
        if (port->vio.type >= VIO_TYPE_COUNT)
            return -1;
        int32_t r = mode == 1 ? comm_inet_msg_peek_retry(port, count, buf, len)
                              : comm_inet_msg_peek(port, count, buf, len);
        return r == 1 ? 0 : COMM_E_NET;
    }
}

int32_t comm_check_port_closed(comm_port *port)
{
    if (port->vio.type == VIO_TYPE_CLOSED)
        return 1;
    int32_t p = viosocket_poll(&port->vio, 0, 1);
    if (p == 100)
        return 0;
    if (p == 0) {
        uint8_t b[8];
        int64_t r =
            port->vio.ops.peek != nullptr ? port->vio.ops.peek(&port->vio, b, sizeof b) : -1;
        if (r > 0)
            return 0;
    }
    close_port(port);
    return 1;
}

uint32_t comm_get_host_addr(const char *host)
{
    in_addr a;
    if (inet_pton(AF_INET, host, &a) == 1)
        return a.s_addr;
    addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    addrinfo *res = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &res) != 0 || res == nullptr)
        return 0xFFFFFFFFu;
    uint32_t r = reinterpret_cast<sockaddr_in *>(res->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(res);
    return r;
}
