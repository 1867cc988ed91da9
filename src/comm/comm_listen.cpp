// Server side of the transport for host programs: listener sockets, the
// accepting of connections into ports, and the length-prefixed frames of the
// cluster registry. The call interface itself uses none of this.
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/select.h>
#include <unistd.h>

#include <arpa/inet.h>

#include "base/codec.h"
#include "comm_internal.h"
#include "wv/aq_print.h"
#include "wv/elog.h"
#include "wv/os_thread.h"
#include "wv/utl_crc.h"
#include "wv/utl_sys.h"

namespace
{

// Queue length handed to listen for connections not yet accepted.
constexpr int kListenBacklog = 128;
// Cap on retries after EADDRINUSE: the first attempt plus six retries, each preceded by a wait, so
// with the default pause a busy port is given up after about 12 seconds of waiting.
constexpr int kInUseRepeats = 6;
// Offset of the registry frame's 4-byte CRC: the u32 length sits at 0 and the i16 version at 4,
// and wcrs_msg_is_valid reads the CRC after skipping 6 bytes past the length.
constexpr uint32_t kWcrsCrcOff = 10;

// Default pause between EADDRINUSE retries when no wait hook is installed.
constexpr uint32_t kInUseSleepMs = 2000;
// Optional hook that replaces the default pause; it gets the retry number, 1 for the first retry
// up to kInUseRepeats. It is read without any locking.
void (*g_in_use_wait)(int32_t repeat) = nullptr;

// Moves a descriptor above the standard ones, so that a host whose standard
// output is closed never prints into a connection.
int above_std(int fd)
{
    // Negative input (a failed socket or accept) and descriptors 3 and up pass through untouched;
    // only 0, 1 and 2 are moved.
    if (fd < 0 || fd > 2)
        return fd;
    // F_DUPFD_CLOEXEC picks the lowest free descriptor at or above 3 and marks it close-on-exec;
    // the original is closed either way, so on failure the caller gets -1 and no descriptor is
    // left open.
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    // errno is saved across close so the caller sees why the duplication failed, not close's
    // result.
    int e = errno;
    close(fd);
    errno = e;
    return moved;
}

} // namespace

// Installs the hook that comm_create_lsnr_sockets_low_ex calls instead of sleeping between
// EADDRINUSE retries; nullptr brings back the default sleep.
void comm_lsnr_set_in_use_wait(void (*wait)(int32_t repeat))
{
    g_in_use_wait = wait;
}

// Empty body: it is called with a null port after listener creation finally fails on EADDRINUSE,
// and has no effect.
void nsvr_log_port_cflt(comm_port * /*port*/) {}

// Decides which address to bind, nullptr meaning the wildcard. Null, empty and loopback names give
// nullptr; an IPv4 text accepted by ip_validate is returned only if resolving it yields that same
// text; an IPv6 text accepted by ipv6_validate is returned unchanged without resolution; anything
// else is logged and gives nullptr.
const char *comm_lsnr_check_ip(const char *ip)
{
    if (ip == nullptr || ip[0] == '\0' || strcasecmp(ip, "localhost") == 0 ||
        strcasecmp(ip, "127.0.0.1") == 0)
        return nullptr;
    if (ip_validate(ip)) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        addrinfo *res = nullptr;
        int rc = getaddrinfo(ip, nullptr, &hints, &res);
        // A resolution failure is printed and treated like an empty address, so the listener falls
        // back to the wildcard.
        if (rc != 0) {
            aq_fprintf_inner(stderr,
                             "comm_lsnr_check_ip gethostbyname failed,error desc[%s], return "
                             "empty ip.\n",
                             gai_strerror(rc));
            return nullptr;
        }
        const char *found = nullptr;
        for (addrinfo *a = res; a != nullptr && found == nullptr; a = a->ai_next) {
            char t[INET_ADDRSTRLEN];
            const auto *sa = reinterpret_cast<const sockaddr_in *>(a->ai_addr);
            if (inet_ntop(AF_INET, &sa->sin_addr, t, sizeof t) != nullptr && strcmp(t, ip) == 0)
                found = ip;
        }
        freeaddrinfo(res);
        // found points at the caller's string, not into res, so it stays valid after freeaddrinfo.
        return found;
    }
    if (ipv6_validate(ip))
        return ip;
    elog_report_ex(ELOG_ERROR, "comm_lsnr_check_ip invalid ip [%s]", ip);
    return nullptr;
}

// Creates and binds one socket for an addrinfo entry but does not listen; comm_listen_one_sock
// does that. Returns 1 with *sock_out set, or 0 with *sock_out at -1 and errno from the failing
// call. The port argument is not used.
int32_t comm_lsnr_create_sock(int64_t *sock_out, const addrinfo *addr, uint16_t /*port*/,
                              const char *ip)
{
    *sock_out = -1;
    // The descriptor is moved off 0–2 before any option or bind, so a host with closed standard
    // streams cannot get its listener there.
    int s = above_std(socket(addr->ai_family, addr->ai_socktype, addr->ai_protocol));
    if (s < 0)
        return 0;
    int on = 1;
    bool ok = setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0;
    // IPV6_V6ONLY is set only for an IPv6 socket bound to a given address; a wildcard IPv6 socket
    // keeps the system's default.
    if (ok && addr->ai_family == AF_INET6 && ip != nullptr)
        ok = setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on) == 0;
    // A failed option is only printed: bind is still tried.
    if (!ok)
        aq_fprintf_inner(stderr, "WV Listener can not set the options of the socket:%d\n", s);
    if (bind(s, addr->ai_addr, addr->ai_addrlen) != 0) {
        // errno is kept across close so the caller's last_err records bind's error, such as
        // EADDRINUSE, which drives the retry loop.
        int e = errno;
        close(s);
        errno = e;
        return 0;
    }
    *sock_out = s;
    return 1;
}

// Puts a bound socket into listening state and, when set is given, marks it there at word sock /
// 64, bit sock % 64, so descriptor 70 sets bit 6 of word 1. Returns 1 on success, 0 after logging
// a fatal error.
int32_t comm_listen_one_sock(uint64_t *set, int64_t sock)
{
    // The set is an fd_set seen as 64-bit words: a descriptor beyond it
    // would be written past its end.
    if (sock < 0 || sock >= FD_SETSIZE) {
        aq_fprintf_inner(stderr, "WV Listener's unable to listen on socket, errno:%d\n", EBADF);
        elog_report_ex(ELOG_FATAL, "WV Listener's unable to listen on socket, errno:%d", EBADF);
        return 0;
    }
    if (listen(static_cast<int>(sock), kListenBacklog) != 0) {
        int e = errno;
        aq_fprintf_inner(stderr, "WV Listener's unable to listen on socket, errno:%d\n", e);
        elog_report_ex(ELOG_FATAL, "WV Listener's unable to listen on socket, errno:%d", e);
        return 0;
    }
    // The bit is set only after listen succeeded, so the set names listening sockets alone.
    if (set != nullptr)
        set[sock / 64] |= uint64_t{1} << (sock % 64);
    return 1;
}

// Creates one bound socket for the port: IPv6 first, IPv4 only when no IPv6 socket was made, so at
// most one of *sock4 and *sock6 ends up valid. Returns 0 when one exists, -2129 otherwise;
// EADDRINUSE is retried up to kInUseRepeats times with a pause between tries.
int32_t comm_create_lsnr_sockets_low_ex(const char *ip, uint16_t port, int64_t *sock4,
                                        int64_t *sock6, uint32_t *len4, uint32_t *len6,
                                        int32_t socktype, int32_t ipv6_flag)
{
    *sock4 = -1;
    *sock6 = -1;
    const char *lsn_ip = comm_lsnr_check_ip(ip);
    // Eight bytes hold any 16-bit port in decimal: at most "65535" and its terminator.
    char service[8];
    snprintf(service, sizeof service, "%u", static_cast<unsigned>(port));
    int repeats = 0;
    int last_err = 0;
    for (;;) {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = socktype;
        hints.ai_flags = AI_PASSIVE;
        addrinfo *res = nullptr;
        // With a null node and AI_PASSIVE, getaddrinfo yields wildcard addresses of each family
        // for the port.
        int rc = getaddrinfo(nullptr, service, &hints, &res);
        if (rc != 0) {
            aq_fprintf_inner(stderr, "Listener can not get the address information: %d\n", rc);
            elog_report_ex(ELOG_FATAL, "Listener can not get the address information: %d", rc);
            return -2129;
        }
        addrinfo *e4 = nullptr;
        addrinfo *e6 = nullptr;
        // With a specific address, its text is written into the first result of each family that
        // parses it. An IPv4 text fails as IPv6 and the reverse, so normally one family is chosen,
        // bound to the given address instead of the wildcard.
        if (lsn_ip != nullptr) {
            for (addrinfo *a = res; a != nullptr; a = a->ai_next) {
                if (a->ai_family == AF_INET && e4 == nullptr &&
                    inet_pton(AF_INET, lsn_ip,
                              &reinterpret_cast<sockaddr_in *>(a->ai_addr)->sin_addr) == 1)
                    e4 = a;
                else if (a->ai_family == AF_INET6 && e6 == nullptr &&
                         inet_pton(AF_INET6, lsn_ip,
                                   &reinterpret_cast<sockaddr_in6 *>(a->ai_addr)->sin6_addr) == 1)
                    e6 = a;
            }
            // Neither family took the text: the round is dropped and repeated on the wildcard
            // address without counting as a retry.
            if (e4 == nullptr && e6 == nullptr) {
                aq_fprintf_inner(stderr,
                                 "nsvr_create_lsnr_sockets_low, Invalid ip addr:[%s] or create "
                                 "socket failed, errno:%d\n",
                                 lsn_ip, errno);
                elog_report_ex(ELOG_ERROR,
                               "nsvr_create_lsnr_sockets_low, Invalid ip addr:[%s] or create "
                               "socket failed, errno:%d",
                               lsn_ip, errno);
                freeaddrinfo(res);
                lsn_ip = nullptr;
                continue;
            }
        } else {
            // Without a specific address the last result of each family is kept; IPv6 is
            // considered only when ipv6_flag is 1.
            for (addrinfo *a = res; a != nullptr; a = a->ai_next) {
                if (a->ai_family == AF_INET)
                    e4 = a;
                else if (a->ai_family == AF_INET6 && ipv6_flag == 1)
                    e6 = a;
            }
        }
        // Cleared so that last_err reflects only the calls of this round.
        errno = 0;
        if (e6 != nullptr) {
            int32_t r = comm_lsnr_create_sock(sock6, e6, port, lsn_ip);
            last_err = errno;
            elog_report_ex(ELOG_INFO,
                           "comm_create_lsnr_sockets_low, create ipv6 sock for port[%d] ret:%d, "
                           "sock:%d",
                           port, r, static_cast<int>(*sock6));
            *len6 = static_cast<uint32_t>(e6->ai_addrlen);
        }
        // IPv4 is tried only when no IPv6 socket exists, whether IPv6 was not wanted or its
        // creation failed.
        if (*sock6 < 0 && e4 != nullptr) {
            int32_t r = comm_lsnr_create_sock(sock4, e4, port, lsn_ip);
            last_err = errno;
            elog_report_ex(ELOG_INFO,
                           "comm_create_lsnr_sockets_low, create ipv4 sock for port[%d] ret:%d, "
                           "sock:%d",
                           port, r, static_cast<int>(*sock4));
            *len4 = static_cast<uint32_t>(e4->ai_addrlen);
        }
        freeaddrinfo(res);
        // Success after earlier busy-port rounds is logged as a warning with the retry count.
        if (*sock4 >= 0 || *sock6 >= 0) {
            if (repeats > 0)
                elog_report_ex(ELOG_WARNING,
                               "comm_create_lsnr_sockets_low used to conflict with others "
                               "port:%d, times:%d",
                               port, repeats);
            return 0;
        }
        // A busy port is retried: repeats runs from 1 to 6, each wait going through the hook or
        // the default sleep.
        if (last_err == EADDRINUSE && repeats < kInUseRepeats) {
            repeats++;
            if (g_in_use_wait != nullptr)
                g_in_use_wait(repeats);
            else
                os_thread_sleep(kInUseSleepMs);
            // Every retry binds the wildcard address rather than the specific one.
            lsn_ip = nullptr;
            continue;
        }
        aq_fprintf_inner(stderr,
                         "comm_create_lsnr_sockets_low failed to create socket or listen "
                         "port:%d, errno:%d.\n",
                         port, last_err);
        elog_report_ex(ELOG_FATAL,
                       "comm_create_lsnr_sockets_low failed to create socket or listen port:%d, "
                       "errno:%d.",
                       port, last_err);
        if (last_err == EADDRINUSE)
            nsvr_log_port_cflt(nullptr);
        return -2129;
    }
}

// Same as the _ex form, with IPv6 wildcard listening governed by global_ipv6_lsnr being 1.
int32_t comm_create_lsnr_sockets_low(const char *ip, uint16_t port, int64_t *sock4, int64_t *sock6,
                                     uint32_t *len4, uint32_t *len6, int32_t socktype)
{
    return comm_create_lsnr_sockets_low_ex(ip, port, sock4, sock6, len4, len6, socktype,
                                           global_ipv6_lsnr);
}

// Accepts one connection from lsn into port; returns 1 when the port is set up for it, 0
// otherwise. The port is reset to TCP/IP first, so it is in its initial state even when nothing is
// accepted.
int32_t comm_lsnr_accept_sock(int64_t lsn, uint32_t addr_len, comm_port *port)
{
    comm_port_init_low(port, VIO_TYPE_TCPIP);
    sockaddr_storage sa{};
    // addr_len is capped at the storage's size so accept cannot write past sa; an IPv6 length of
    // 28 passes as it is.
    socklen_t l = addr_len <= sizeof sa ? addr_len : sizeof sa;
    int s = accept(static_cast<int>(lsn), reinterpret_cast<sockaddr *>(&sa), &l);
    // Running out of descriptors is logged as a warning, and the short sleep keeps a caller that
    // loops on accept from retrying at once.
    if (s < 0 && (errno == EMFILE || errno == ENFILE)) {
        if (errno == EMFILE) {
            aq_fprintf_inner(stderr, "EMFILE error! The per-process limit of open file "
                                     "descriptors has been reached.\n");
            elog_report_ex(ELOG_WARNING, "EMFILE error! The per-process limit of open file "
                                         "descriptors has been reached.");
        } else {
            aq_fprintf_inner(stderr, "ENFILE error! The system limit on the total number of "
                                     "open files has been reached.\n");
            elog_report_ex(ELOG_WARNING, "ENFILE error! The system limit on the total number "
                                         "of open files has been reached.");
        }
        os_thread_sleep(1);
        return 0;
    }
    if (s >= 0)
        s = above_std(s);
    if (s < 0) {
        // Nothing was accepted: no descriptor is asked about or closed.
        int e = errno;
        elog_report_ex(ELOG_ERROR,
                       "comm_lsnr_accept_sock getsockname failed! error code [%d], err_desc "
                       "[%s].\n",
                       e, strerror(e));
        return 0;
    }
    sockaddr_storage own{};
    socklen_t ol = sizeof own;
    // Only whether getsockname succeeds is used; the address is discarded. On failure the
    // descriptor is closed here, as no port holds it yet.
    if (getsockname(s, reinterpret_cast<sockaddr *>(&own), &ol) != 0) {
        int e = errno;
        elog_report_ex(ELOG_ERROR,
                       "comm_lsnr_accept_sock getsockname failed! error code [%d], err_desc "
                       "[%s].\n",
                       e, strerror(e));
        close(s);
        return 0;
    }
    // From here the port holds the descriptor: a failing wv_net_init is undone through
    // comm_server_disconnect_port, not a bare close.
    wv_vio_setsocket(&port->vio, static_cast<uint64_t>(s));
    if (wv_net_init(port))
        return 1;
    comm_server_disconnect_port(port);
    return 0;
}

// Records the peer's address and port number on a fresh port and tunes the socket; 0 when the kind
// has no peer_addr operation or it fails, else 1.
int32_t check_new_connection(comm_port *port, uint32_t ack_timeout, int32_t mac_flag)
{
    uint16_t pn = 0;
    if (port->vio.ops.peer_addr == nullptr ||
        port->vio.ops.peer_addr(&port->vio, port->vio.peer_text, &pn, mac_flag) != 0)
        return 0;
    port->port_no = pn;
    if (port->vio.ops.setkeepalive != nullptr)
        port->vio.ops.setkeepalive(&port->vio, 1);
    // TCP_USER_TIMEOUT takes milliseconds and ack_timeout is scaled by 1000, so 30 becomes 30000.
    // Zero leaves the system's default, and a failing setsockopt is ignored.
    if (port->vio.type == VIO_TYPE_TCPIP && ack_timeout != 0) {
        unsigned ms = ack_timeout * 1000u;
        setsockopt(static_cast<int>(port->vio.sd), IPPROTO_TCP, TCP_USER_TIMEOUT, &ms, sizeof ms);
    }
    return 1;
}

// ---- Cluster-registry frames ---------------------------------------------------

uint32_t wcrs_msg_calc_crc(const uint8_t *frame, uint32_t len)
{
    // The CRC field counts as zero without the frame being written to.
    static const uint8_t kZero[4] = {};
    // Frames shorter than a header yield 0; wcrs_msg_is_valid rules them out before ever
    // comparing.
    if (len < WCRS_MSG_HDR_LEN)
        return 0;
    // The CRC is chained over three pieces: bytes 0–9, four zero bytes standing for the field at
    // 10–13, and everything from byte 14 to len, each call continuing from the value before it.
    uint32_t c = utl_calc_crc32(frame, kWcrsCrcOff);
    c = utl_calc_crc32_with_crc(kZero, 4, ~c);
    return utl_calc_crc32_with_crc(frame + kWcrsCrcOff + 4, len - kWcrsCrcOff - 4, ~c);
}

int32_t wcrs_msg_is_valid_version(const uint8_t *frame, uint32_t len)
{
    // Version check: the little-endian i16 at byte 4 must be 1; a frame under 6 bytes fails
    // through r.ok().
    wv::ByteReader r(frame, len);
    r.skip(4);
    int16_t v = r.i16le();
    return r.ok() && v == 1 ? 1 : 0;
}

int32_t wcrs_msg_is_valid(const uint8_t *frame, uint32_t len)
{
    // Valid means at least a header long, a u32 length at byte 0 equal to len exactly, version 1,
    // and a CRC at byte 10 matching the computed one. Bytes past the declared length make the
    // frame invalid.
    if (frame == nullptr || len < WCRS_MSG_HDR_LEN)
        return 0;
    wv::ByteReader r(frame, len);
    uint32_t flen = r.u32le();
    r.skip(6);
    uint32_t crc = r.u32le();
    if (!r.ok() || flen != len || !wcrs_msg_is_valid_version(frame, len))
        return 0;
    return crc == wcrs_msg_calc_crc(frame, len) ? 1 : 0;
}

int32_t wcrs_msg_send(comm_port *port, uint8_t *frame, uint32_t len)
{
    // Stamps the CRC into the caller's frame in place and sends it; the frame keeps the CRC
    // afterwards. Frames shorter than a header are refused with 0.
    if (len < WCRS_MSG_HDR_LEN)
        return 0;
    wv::store_le32(frame + kWcrsCrcOff, 0);
    wv::store_le32(frame + kWcrsCrcOff, wcrs_msg_calc_crc(frame, len));
    return comm_inet_msg_send(port, frame, len);
}

// ---- Host checks -------------------------------------------------------------

uint16_t comm_icmp_checksum(const void *data, uint32_t len)
{
    const uint8_t *p = static_cast<const uint8_t *>(data);
    // Summed in 64 bits so carries are never lost before folding.
    uint64_t sum = 0;
    uint32_t i = 0;
    // Words are loaded in native order: the one's-complement sum comes out in the same byte order,
    // so the result is stored with store_ne.
    for (; i + 1 < len; i += 2)
        sum += wv::load_ne<uint16_t>(p + i);
    // An odd last byte is padded with a zero byte after it.
    if (i < len) {
        uint8_t last[2] = {p[i], 0};
        sum += wv::load_ne<uint16_t>(last);
    }
    // Carries fold back until 16 bits remain: 0x12345 becomes 0x2345 + 0x1 = 0x2346, and its
    // complement is returned.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

// ---- ECS frames: a u32 total length in host order, counting itself ----

namespace
{

// Size of an ECS frame's leading length field, and the smallest length a frame may declare.
constexpr uint32_t kEcsLenBytes = 4;

// Logs a failed read by the port's error: a reset connection as a warning, error code 2 only when
// log_recv_errors is set, any other as an error.
void log_ecs_read_failure(comm_port *port)
{
    if (port->err_code == ECONNRESET) {
        elog_report_ex(ELOG_WARNING, "comm_inet_msg_recv_for_ecs got error, port(%d)[%s:%d] %s",
                       static_cast<int>(port->vio.sd), port->vio.peer_text, port->port_no,
                       port->err_text);
    } else if (!(port->err_code == 2 && port->log_recv_errors == 0)) {
        elog_report_ex(ELOG_ERROR, "comm_inet_msg_recv_for_ecs got error, port(%d)[%s:%d] %s",
                       static_cast<int>(port->vio.sd), port->vio.peer_text, port->port_no,
                       port->err_text);
    }
}

uint32_t ecs_len(const uint8_t *p)
{
    // Frame length in host byte order, as the peer wrote it.
    return wv::load_ne<uint32_t>(p);
}

// Reads until `want` bytes are held, each read asking for the room left but
// the 4 kept for a cut length field.
bool ecs_read(comm_port *port, uint8_t *buf, uint32_t *held, uint32_t want, uint32_t capacity)
{
    // A read may bring in more than want, such as later frames, since each asks for all the room
    // left: capacity 1024, held 0 and want 4 ask for 1020 bytes. The ask is never below the bytes
    // still wanted.
    while (*held < want) {
        uint32_t room = capacity - kEcsLenBytes > *held ? capacity - kEcsLenBytes - *held : 0;
        uint32_t ask = room > want - *held ? room : want - *held;
        uint32_t n = 0;
        if (!data_recv_inet_once(port, buf + *held, &n, ask))
            return false;
        *held += n;
    }
    return true;
}

} // namespace

// Receives one or more back-to-back ECS frames into *buf and sets *len to the bytes of whole
// frames taken. Each frame must declare at least max(min_len, 4) and at most COMM_FRAME_MAX bytes.
// Returns 1 on success, 0 on failure, and refuses capacities of 8 bytes or less.
int32_t comm_inet_msg_recv_for_ecs(sess_ctx *sess, rt_memobj *memobj, comm_port *port,
                                   uint32_t min_len, uint32_t *len, uint8_t **buf,
                                   uint32_t capacity)
{
    *len = 0;
    if (capacity <= kEcsLenBytes * 2) {
        wv::comm::set_error(port, CR_OUT_OF_MEMORY,
                            "comm_inet_msg_recv_for_ecs buffer of %u bytes too small", capacity);
        return 0;
    }
    // The clock is read only when the port times its receives; the elapsed time is added to
    // recv_us on success.
    const int64_t t0 = port->timing == 1 ? wv_get_usec_tick_count() : 0;
    // A length below its own 4 bytes would never move the walk on.
    const uint32_t min = min_len > kEcsLenBytes ? min_len : kEcsLenBytes;
    uint32_t held = 0;
    if (!ecs_read(port, *buf, &held, kEcsLenBytes, capacity)) {
        log_ecs_read_failure(port);
        return 0;
    }
    uint32_t flen = ecs_len(*buf);
    // The first frame's length is checked against both bounds. The log shows the u16 at byte 4
    // when 6 bytes are held, else 65535, and an oversize length is also set as the port's error.
    if (flen < min || flen > COMM_FRAME_MAX) {
        elog_report_ex(ELOG_ERROR,
                       "comm_inet_msg_recv_for_ecs get msg with abnormal length. msg_len:%d, "
                       "cmd:%d, real_len:%d",
                       static_cast<int32_t>(flen),
                       held >= 6 ? static_cast<int>(wv::load_ne<uint16_t>(*buf + 4)) : 65535,
                       static_cast<int32_t>(held));
        if (flen > COMM_FRAME_MAX)
            comm_inet_set_oversize_error(port, flen);
        return 0;
    }
    // Walks the frames held, pos at the current frame's start and end at its end. One read of 30
    // bytes holding frames of 10 and 20 gives end 10, pos 10, next length 20, end 30; then pos 30
    // equals held and *len is 30.
    uint32_t pos = 0;
    uint32_t end = flen;
    for (;;) {
        if (end > held) {
            // A frame cut by the read is completed by comm_inet_msg_recv_more, which may replace
            // *buf; the result ends with that frame.
            if (!comm_inet_msg_recv_more(sess, memobj, port, buf, capacity, held, end)) {
                elog_report_ex(ELOG_ERROR,
                               "comm_inet_msg_recv_for_ecs got error, msg_len:%u, real_len:%u",
                               end - pos, held - pos);
                return 0;
            }
            *len = end;
            break;
        }
        pos = end;
        // The frames end exactly where the reads stopped: all of them are the result.
        if (pos == held) {
            *len = held;
            break;
        }
        // Fewer than 4 bytes of the next frame's length are held, so reading continues until they
        // are.
        if (held - pos < kEcsLenBytes &&
            !ecs_read(port, *buf, &held, pos + kEcsLenBytes, capacity)) {
            elog_report_ex(ELOG_ERROR,
                           "comm_inet_msg_recv_for_ecs got error, msg_len:%u, real_len:%u",
                           kEcsLenBytes, held - pos);
            return 0;
        }
        uint32_t fl = ecs_len(*buf + pos);
        // fl is bounded by COMM_FRAME_MAX - pos so pos + fl can neither pass the frame limit nor
        // wrap.
        if (fl < min || fl > COMM_FRAME_MAX - pos) {
            // The frames before it are the result.
            *len = pos;
            break;
        }
        end = pos + fl;
    }
    // Counted as one message, whatever number of frames it held.
    port->msgs_recv++;
    port->bytes_recv += *len;
    if (port->timing == 1)
        port->recv_us += static_cast<uint64_t>(wv_get_usec_tick_count() - t0);
    return 1;
}

int32_t wcrs_msg_recv(sess_ctx *sess, comm_port *port, uint8_t **buf, uint32_t capacity,
                      uint32_t *len)
{
    // The header length is the minimum. wcrs_msg_is_valid needs the first frame's length to equal
    // *len, so a read that gathered several frames fails the check; 1 only for a valid frame.
    if (!comm_inet_msg_recv_for_ecs(sess, nullptr, port, WCRS_MSG_HDR_LEN, len, buf, capacity))
        return 0;
    return wcrs_msg_is_valid(*buf, *len);
}

// ---- Own-link check: one ICMP echo to the host ----

int32_t comm_self_link_check(uint32_t timeout_ms, const char *host)
{
    // Returns 1 when the host answers in time, and also when no check can be made (no host, no
    // address, no socket, option failing). Returns 0 when sending fails, no reply comes in time,
    // or receiving fails.
    if (host == nullptr || host[0] == '\0')
        return 1;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo *res = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &res) != 0) {
        int e = errno;
        elog_report_ex(ELOG_WARNING, "comm_self_link_check gethostbyname failed, errno:%d, desc:%s",
                       e, strerror(e));
        return 1;
    }
    sockaddr_in to;
    memcpy(&to, res->ai_addr, sizeof to);
    freeaddrinfo(res);
    // A raw ICMP socket usually needs privileges; failing to get one counts as a live link.
    int s = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (s < 0) {
        int e = errno;
        elog_report_ex(ELOG_WARNING, "comm_self_link_check create socket failed, errno:%d, desc:%s",
                       e, strerror(e));
        return 1;
    }
    // Each recv waits at most one second, which paces the loop below.
    timeval tv{1, 0};
    if (setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) {
        int e = errno;
        elog_report_ex(ELOG_WARNING, "comm_self_link_check setsockopt failed, errno:%d, desc:%s", e,
                       strerror(e));
        close(s);
        return 1;
    }
    // A 1032-byte echo request: type 8, code 0, the thread id cut to 16 bits as identifier,
    // sequence 1 in network order, the rest zero. The checksum is computed while its own field is
    // still zero.
    uint8_t pkt[1032] = {};
    pkt[0] = 8; // echo request
    wv::store_ne<uint16_t>(pkt + 4, static_cast<uint16_t>(gettid()));
    wv::store_be16(pkt + 6, 1);
    wv::store_ne<uint16_t>(pkt + 2, comm_icmp_checksum(pkt, sizeof pkt));
    int64_t t0 = wv_get_usec_tick_count();
    if (sendto(s, pkt, sizeof pkt, 0, reinterpret_cast<sockaddr *>(&to), sizeof to) < 0) {
        int e = errno;
        elog_report_ex(ELOG_WARNING, "comm_self_link_check send msg failed, errno:%d, desc:%s", e,
                       strerror(e));
        close(s);
        return 0;
    }
    uint8_t in[2048];
    int32_t answer = 0;
    for (;;) {
        // Any datagram received counts as the answer; its type and identifier are not compared
        // with the request.
        ssize_t n = recv(s, in, sizeof in, 0);
        int64_t used = wv_get_usec_tick_count() - t0;
        if (n >= 0) {
            // A reply after timeout_ms is logged and gives 0, while with timeout_ms 0 any reply
            // counts. With a 3000 ms limit, a reply at 3.2 s gives 0.
            if (timeout_ms == 0 || used <= static_cast<int64_t>(timeout_ms) * 1000) {
                answer = 1;
            } else {
                elog_report_ex(ELOG_INFO, "comm_self_link_check timeout, used %lld microseconds.",
                               static_cast<long long>(used));
            }
            break;
        }
        int e = errno;
        if (e == EAGAIN || e == EWOULDBLOCK || e == EINTR) {
            // Without a time-out the one-second receive wait is the limit:
            // an echo that never comes must not hold the caller for ever.
            if (timeout_ms != 0 && used < static_cast<int64_t>(timeout_ms) * 1000)
                continue;
            elog_report_ex(ELOG_INFO, "comm_self_link_check timeout, used %lld microseconds.",
                           static_cast<long long>(used));
            break;
        }
        // Any other receive error ends the check with 0.
        elog_report_ex(ELOG_WARNING, "comm_self_link_check recv msg failed, errno:%d, desc:%s", e,
                       strerror(e));
        break;
    }
    close(s);
    return answer;
}

// Reads one frame whose first first_len bytes hold its host-order length: first those bytes, then
// the rest. Returns 1 with *len set, 0 on failure, or 1 with *len at 0 when wait is set and
// nothing arrived within a second.
int32_t comm_inet_msg_recv_one_mlet(comm_port *port, uint8_t *buf, uint32_t max_len,
                                    uint32_t first_len, int32_t wait, uint32_t *len)
{
    *len = 0;
    if (first_len < kEcsLenBytes || first_len > max_len) {
        wv::comm::set_error(port, CR_MSG_TOO_LONG, "comm_inet_msg_recv_one_mlet first length %u",
                            first_len);
        return 0;
    }
    uint32_t held = 0;
    // With wait, one read is tried under a 1000 ms timeout, which is cleared on both the vio and
    // the port whatever the result.
    if (wait != 0) {
        if (port->vio.ops.settimeout != nullptr)
            port->vio.ops.settimeout(&port->vio, 0, 1000);
        port->recv_timeout_ms = 1000;
        uint32_t n = 0;
        int32_t r = data_recv_inet_once_try(port, buf, &n, first_len);
        if (port->vio.ops.settimeout != nullptr)
            port->vio.ops.settimeout(&port->vio, 0, 0);
        port->recv_timeout_ms = 0;
        if (r == 0)
            return 0;
        // A result other than 0 or 1 means nothing arrived yet: the call succeeds with *len still
        // 0.
        if (r != 1)
            return 1; // nothing yet
        held = n;
    }
    while (held < first_len) {
        uint32_t n = 0;
        if (!data_recv_inet_once(port, buf + held, &n, first_len - held))
            return 0;
        held += n;
    }
    uint32_t flen = ecs_len(buf);
    if (flen > max_len) {
        comm_inet_set_oversize_error(port, flen);
        return 0;
    }
    // A frame shorter than the bytes already read is refused. With first_len 16 and max_len 4096,
    // a length of 100 reads 84 more bytes, while a length of 10 fails here.
    if (flen < held) {
        wv::comm::set_error(port, CR_MSG_TOO_LONG,
                            "comm_inet_msg_recv_one_mlet frame of %u shorter than %u read", flen,
                            held);
        return 0;
    }
    if (flen > held && !data_recv_inet(port, buf + held, flen - held))
        return 0;
    *len = flen;
    return 1;
}
