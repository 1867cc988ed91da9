// Plain-socket operations of the operation table, TCP options, polling,
// closing, the peer's address and MAC, and the host's interface lookups.
#include <errno.h>
#include <fcntl.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <mutex>

#include "comm_internal.h"
#include "wv/aq_print.h"
#include "wv/elog.h"

namespace
{

// Narrows the 64-bit stored descriptor to the int the system calls take; callers treat a stored 0
// as "no socket", the value vio_release_sock leaves behind.
int sock_of(const vio *v)
{
    return static_cast<int>(v->sd);
}

// Reports the text both on standard error and in the error log, then yields -1 so a caller can
// return its result directly as the failure status.
int32_t opt_fail(const char *text)
{
    aq_fprintf_inner(stderr, "warning: %s", text);
    elog_report_ex(ELOG_WARNING, "warning: %s", text);
    return -1;
}

// Read by mac_from_arp_file on each lookup and replaced by comm_set_arp_file; a longer path is
// truncated to 255 characters by that setter's snprintf.
char g_arp_file[256] = "/proc/net/arp";

// The interface records of the system's configuration request.
int list_ifaces(int s, ifreq *reqs, int max)
{
    // On input ifc_len is the buffer's capacity in bytes; the kernel rewrites it to the bytes it
    // filled, so dividing gives the record count, e.g. capacity 16 with 3 addresses gives 3;
    // records past max are not returned.
    ifconf ifc;
    ifc.ifc_len = static_cast<int>(sizeof(ifreq) * max);
    ifc.ifc_req = reqs;
    if (ioctl(s, SIOCGIFCONF, &ifc) < 0)
        return -1;
    return ifc.ifc_len / static_cast<int>(sizeof(ifreq));
}

// Writes the first six bytes as uppercase hex pairs joined by colons, 17 characters plus the
// terminator, cut to VIO_MAC_SIZE.
void mac_text(const unsigned char *m, char *out)
{
    snprintf(out, VIO_MAC_SIZE, "%.2X:%.2X:%.2X:%.2X:%.2X:%.2X", m[0], m[1], m[2], m[3], m[4],
             m[5]);
}

} // namespace

// The port is ignored; this is the calling thread's errno, so it must be read right after the
// failing operation and before any other call can change it.
int32_t viosocket_errno(vio *)
{
    return errno;
}

int64_t viosocket_recv(vio *v, void *buf, uint32_t len)
{
    // A stored 0 means the socket was already released, so no read is attempted; otherwise read's
    // result passes through: 0 on an orderly close by the peer, -1 on error.
    if (v->sd == 0)
        return -1;
    return read(sock_of(v), buf, len);
}

int64_t viosocket_peek(vio *v, void *buf, uint32_t len)
{
    if (v->sd == 0)
        return -1;
    // MSG_DONTWAIT makes the peek non-blocking whatever the socket's mode: with nothing queued it
    // returns -1 with EAGAIN, and the peeked bytes stay queued for the next receive.
    return recv(sock_of(v), buf, len, MSG_PEEK | MSG_DONTWAIT);
}

int64_t viosocket_send(vio *v, const void *data, uint32_t len)
{
    if (v->sd == 0)
        return -1;
    // MSG_NOSIGNAL: a closed peer gives EPIPE instead of ending a host
    // program that never asked for SIGPIPE.
    int64_t r = send(sock_of(v), data, len, MSG_NOSIGNAL);
    // When the descriptor is not a socket, send refuses it, so the same bytes go through write
    // instead; that path has no MSG_NOSIGNAL.
    if (r < 0 && errno == ENOTSOCK)
        r = write(sock_of(v), data, len);
    return r;
}

int32_t viosocket_setkeepalive(vio *v, int32_t on)
{
    if (v->sd == 0)
        return -1;
    // Any nonzero argument turns keep-alive on; only a failure of SO_KEEPALIVE itself is returned,
    // while the three timing options are only logged.
    int flag = on != 0 ? 1 : 0;
    if (setsockopt(sock_of(v), SOL_SOCKET, SO_KEEPALIVE, &flag, sizeof flag) != 0)
        return opt_fail("Couldn't set socket option for set keeplive.\n");
    if (flag) {
        // First probe after 5 idle seconds, then every 3 seconds, giving up after 5 unanswered: a
        // silent peer is dropped about 5 + 5*3 = 20 seconds after the last traffic.
        int idle = 5, intvl = 3, cnt = 5;
        if (setsockopt(sock_of(v), IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle) != 0)
            elog_report_ex(ELOG_WARNING, "Couldn't set TCP option for TCP_KEEPIDLE.\n");
        if (setsockopt(sock_of(v), IPPROTO_TCP, TCP_KEEPINTVL, &intvl, sizeof intvl) != 0)
            elog_report_ex(ELOG_WARNING, "Couldn't set TCP option for TCP_KEEPINTVL.\n");
        if (setsockopt(sock_of(v), IPPROTO_TCP, TCP_KEEPCNT, &cnt, sizeof cnt) != 0)
            elog_report_ex(ELOG_WARNING, "Couldn't set TCP option for TCP_KEEPCNT.\n");
    }
    return 0;
}

int32_t viosocket_setnodelay(vio *v)
{
    if (v->sd == 0)
        return -1;
    int32_t r = 0;
    // Both options are always attempted; r stays -1 if either of them failed.
    int one = 1;
    if (setsockopt(sock_of(v), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0)
        r = opt_fail("Couldn't set socket option for set nodelay.\n");
    // Linger on with zero time makes close abort the connection with a reset and discard unsent
    // data instead of draining it.
    linger lg = {1, 0};
    if (setsockopt(sock_of(v), SOL_SOCKET, SO_LINGER, &lg, sizeof lg) != 0)
        r = opt_fail("Couldn't set socket option for SO_LINGER.\n");
    return r;
}

int32_t viosocket_reset_linger(vio *v)
{
    if (v->sd == 0)
        return -1;
    // Linger off restores the default close, which returns at once and lets the kernel finish
    // sending, undoing the abort set by viosocket_setnodelay.
    linger lg = {0, 0};
    if (setsockopt(sock_of(v), SOL_SOCKET, SO_LINGER, &lg, sizeof lg) != 0)
        return opt_fail("Couldn't reset socket option for SO_LINGER.\n");
    return 0;
}

int32_t viosocket_set_tcp_ack_timeout(vio *v, uint32_t seconds)
{
    if (v->sd == 0)
        return -1;
    // TCP_USER_TIMEOUT takes milliseconds, e.g. 30 seconds becomes 30000; 0 returns to the system
    // default, and the unsigned product wraps for inputs above about 4.29 million seconds.
    unsigned int ms = seconds * 1000u;
    if (setsockopt(sock_of(v), IPPROTO_TCP, TCP_USER_TIMEOUT, &ms, sizeof ms) != 0)
        return opt_fail("Couldn't set socket option for set TCP_USER_TIMEOUT.\n");
    return 0;
}

int32_t viosocket_peer_addr(vio *v, char *text, uint16_t *port, int32_t mac)
{
    // Failure here is 1, not -1; success is 0.
    if (v->sd == 0)
        return 1;
    socklen_t sl = sizeof v->peer_sockaddr;
    // The peer's address is kept in the port's own storage, which wv_vio_get_mac reads afterwards.
    if (getpeername(sock_of(v), reinterpret_cast<sockaddr *>(v->peer_sockaddr), &sl) != 0) {
        int e = errno;
        aq_fprintf_inner(stderr, "viosocket_peer_addr getpeername error: %d\n", e);
        elog_report_ex(ELOG_WARNING, "viosocket_peer_addr getpeername error: %d\n", e);
        return 1;
    }
    auto *sa = reinterpret_cast<sockaddr *>(v->peer_sockaddr);
    // For a family other than IPv4 or IPv6 the text stays empty and port is left unchanged.
    char buf[1025] = "";
    if (sa->sa_family == AF_INET) {
        auto *in = reinterpret_cast<sockaddr_in *>(sa);
        inet_ntop(AF_INET, &in->sin_addr, buf, sizeof buf);
        *port = ntohs(in->sin_port);
    } else if (sa->sa_family == AF_INET6) {
        auto *in6 = reinterpret_cast<sockaddr_in6 *>(sa);
        // An IPv4 client on a dual-stack socket shows here as "::ffff:a.b.c.d", a form
        // wv_vio_get_mac recognises.
        inet_ntop(AF_INET6, &in6->sin6_addr, buf, sizeof buf);
        *port = ntohs(in6->sin6_port);
    }
    // The text buffers of the port hold 193 bytes.
    snprintf(text, VIO_PEER_TEXT_SIZE, "%s", buf);
    // wv_vio_get_mac reads the address from the port's peer_text field, not from text.
    if (mac)
        wv_vio_get_mac(v);
    return 0;
}

int32_t viounixsocket_peer_addr(vio *, char *, uint16_t *, int32_t)
{
    // A Unix-domain port has no network peer: this always reports failure and leaves every output
    // untouched.
    return 1;
}

void viounixsocket_settimeout(vio *, int32_t, uint32_t) {}

namespace
{

// A cut from another thread reads a port's descriptor and shuts it down;
// under this lock, so that the number it read cannot have been closed and
// handed to another file meanwhile.
std::mutex g_sock_mu;

} // namespace

int32_t vio_close_sock(uint64_t sd)
{
    // Holding the same lock as comm_port_cut keeps shutdown and close together, so a cut shuts
    // down either this descriptor before its close or none at all.
    std::lock_guard<std::mutex> g(g_sock_mu);
    int s = static_cast<int>(sd);
    // shutdown first wakes any thread blocked in a read or write on this socket before the number
    // is freed.
    shutdown(s, SHUT_RDWR);
    return close(s) == 0 ? 0 : -1;
}

int32_t vio_release_sock(vio *v)
{
    // Taken before the close: a cut reads 0 from here on.
    uint64_t sd = __atomic_exchange_n(&v->sd, 0, __ATOMIC_ACQ_REL);
    v->fd = 0;
    // A second release finds 0 here and returns 0, so only one caller ever closes a given
    // descriptor.
    if (static_cast<int64_t>(sd) <= 0)
        return 0;
    return vio_close_sock(sd);
}

int32_t comm_port_cut(comm_port *port)
{
    // Only socket-backed kinds can be cut; closed, IPC and any other kinds return 0 at once.
    switch (__atomic_load_n(&port->vio.type, __ATOMIC_ACQUIRE)) {
    case VIO_TYPE_TCPIP:
    case VIO_TYPE_SSL:
    case VIO_TYPE_UNIX:
    case VIO_TYPE_TLCP:
    case VIO_TYPE_UDP:
        break;
    default:
        return 0;
    }
    std::lock_guard<std::mutex> g(g_sock_mu);
    uint64_t sd = __atomic_load_n(&port->vio.sd, __ATOMIC_ACQUIRE);
    if (static_cast<int64_t>(sd) <= 0)
        return 0;
    // The socket is shut down, not closed: the port still owns the descriptor, and its blocked
    // reads return so its own thread can close it. The result 1 means a shutdown was issued.
    shutdown(static_cast<int>(sd), SHUT_RDWR);
    return 1;
}

int32_t vio_close_unix_sock(uint64_t sd, const char *path)
{
    // Closes without shutdown or the lock; when a path is given, unlink's result is returned and
    // close's is dropped.
    int r = close(static_cast<int>(sd));
    if (path != nullptr && path[0] != '\0')
        return unlink(path);
    return r;
}

int32_t viosocket_close_low(vio *v, int32_t flag)
{
    // The UDP state goes first and under its list mutex: the keep-alive
    // thread may be closing this very port, and once the state left the list
    // that thread no longer touches it.
    if (v->udp != nullptr) {
        const comm_kind_tab *t = wv::comm::kind_tab(VIO_TYPE_UDP);
        // The kind table may lack a UDP entry or its end hook; then the UDP state is left as it
        // is.
        if (t != nullptr && t->udp_end != nullptr)
            t->udp_end(v, flag);
    }
    // The kind is read without a lock by the framing of a thread that may
    // be about to use the port (the keep-alive thread closes from its own).
    if (__atomic_exchange_n(&v->type, static_cast<uint32_t>(VIO_TYPE_CLOSED), __ATOMIC_ACQ_REL) ==
        VIO_TYPE_CLOSED)
        return 0;
    // Reached only by the caller that switched the kind to closed, so a repeated close returns 0
    // without touching the descriptor.
    return vio_release_sock(v);
}

int32_t viosocket_close(vio *v)
{
    return viosocket_close_low(v, 1);
}

// The plain-socket kind keeps nothing of its own to free.
void viosocket_free(vio *) {}

void viosocket_settimeout(vio *v, int32_t which, uint32_t ms)
{
    // IPC ports carry no socket timeouts; the stored values stay as they were.
    if (v->type == VIO_TYPE_IPC)
        return;
    timeval tv;
    // Splits milliseconds for the timeval, e.g. 1500 gives 1 second and 500000 microseconds; 0
    // means blocking without limit.
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    // which 0 selects the receive timeout, and any other value the send timeout.
    int opt = which == 0 ? SO_RCVTIMEO : SO_SNDTIMEO;
    int r = v->sd == 0 ? -1 : setsockopt(sock_of(v), SOL_SOCKET, opt, &tv, sizeof tv);
    if (r != 0) {
        // A released port reports EBADF rather than an errno left by some earlier call.
        int e = v->sd == 0 ? EBADF : errno;
        aq_fprintf_inner(stderr,
                         "warning: Couldn't set socket option for set timeout: %u, err_code: %d.\n",
                         ms, e);
        elog_report_ex(ELOG_WARNING,
                       "warning: Couldn't set socket option for set timeout: %u, err_code: %d, "
                       "which:%d, r:%d.\n",
                       ms, e, which, r);
        return;
    }
    // The new value is recorded only once the kernel accepted it.
    if (which == 0)
        v->recv_timeout_ms = ms;
    else
        v->send_timeout_ms = ms;
}

int32_t viosocket_poll(vio *v, uint32_t seconds, uint32_t ms)
{
    if (v->sd == 0)
        return COMM_E_NET;
    pollfd p = {sock_of(v), POLLIN | POLLERR, 0};
    // Both parts are combined into one millisecond timeout, e.g. 2 seconds and 500 ms wait 2500
    // ms.
    int r = poll(&p, 1, static_cast<int>(seconds * 1000u + ms));
    if (r < 0)
        return COMM_E_NET;
    // 100 signals a timeout with nothing to read; 0 means readable.
    if (r == 0)
        return 100;
    if ((p.revents & (POLLERR | POLLNVAL)) != 0)
        return COMM_E_NET;
    // A hang-up alone is not treated as an error: it returns 0 and the following read reports the
    // close.
    return 0;
}

int32_t viosocket_set_nonblock(vio *v, int32_t on)
{
    int fl = fcntl(sock_of(v), F_GETFL);
    if (fl < 0)
        return -1;
    // Only O_NONBLOCK is changed; the other status flags read back are kept.
    fl = on ? (fl | O_NONBLOCK) : (fl & ~O_NONBLOCK);
    return fcntl(sock_of(v), F_SETFL, fl) == 0 ? 0 : -1;
}

void wv_vio_inet_ntoa(uint32_t addr, char *text)
{
    in_addr a;
    // addr is taken in network byte order; text needs INET_ADDRSTRLEN bytes.
    a.s_addr = addr;
    inet_ntop(AF_INET, &a, text, INET_ADDRSTRLEN);
}

int32_t comm_get_mac(int32_t count, char (*out)[COMM_MAC_SLOT])
{
    // The system's own error message, straight to standard error: these
    // do not wait for the host to switch console printing on.
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0) {
        perror("comm_get_mac socket");
        return 0;
    }
    ifreq reqs[16];
    int n = list_ifaces(s, reqs, 16);
    if (n < 0) {
        perror("comm_get_mac ioctl SIOCGIFCONF");
        close(s);
        return 0;
    }
    // Returns min(count, records) even when a hardware lookup fails and leaves its slot unwritten,
    // e.g. count 4 with 2 records returns 2.
    int m = count < n ? count : n;
    for (int i = 0; i < m; i++) {
        ifreq r = reqs[i];
        if (ioctl(s, SIOCGIFHWADDR, &r) == 0) {
            char t[VIO_MAC_SIZE];
            mac_text(reinterpret_cast<unsigned char *>(r.ifr_hwaddr.sa_data), t);
            // When a single MAC is asked for and the first record's address is all zeros, the
            // second record's address is used instead.
            if (count == 1 && n >= 2 && strcmp(t, "00:00:00:00:00:00") == 0) {
                ifreq r2 = reqs[1];
                if (ioctl(s, SIOCGIFHWADDR, &r2) == 0)
                    mac_text(reinterpret_cast<unsigned char *>(r2.ifr_hwaddr.sa_data), t);
            }
            snprintf(out[i], COMM_MAC_SLOT, "%s", t);
        }
    }
    close(s);
    return m;
}

int32_t comm_get_mac_ex(int32_t count, char (*out)[COMM_MAC_SLOT], int32_t method)
{
    // method 1 and 2 pick a field of ifconfig output, any other value uses ip link; each command
    // prints one address per line.
    const char *cmd = method == 1   ? "ifconfig -a | grep ether|awk '{print $2}'"
                      : method == 2 ? "ifconfig -a | grep HWaddr|awk '{print $5}'"
                                    : "ip link show | grep ether | awk '{print $2}'";
    FILE *p = popen(cmd, "r");
    if (p == nullptr)
        return 0;
    int32_t n = 0;
    char line[64];
    while (n < count && fgets(line, sizeof line, p) != nullptr) {
        size_t l = strcspn(line, "\r\n");
        // A line longer than the buffer comes in pieces: drop the rest.
        if (line[l] == '\0' && l == sizeof line - 1) {
            int c;
            while ((c = fgetc(p)) != EOF && c != '\n') {
            }
        }
        line[l] = '\0';
        if (l == 0)
            continue;
        // Only the first 17 characters, one colon-joined MAC, are kept.
        snprintf(out[n], COMM_MAC_SLOT, "%.17s", line);
        n++;
    }
    pclose(p);
    return n;
}

void comm_set_arp_file(const char *path)
{
    // A null path restores the default file.
    snprintf(g_arp_file, sizeof g_arp_file, "%s", path != nullptr ? path : "/proc/net/arp");
}

int32_t wv_vio_get_eth_name_by_ip(const char *addr, char *name, int32_t *own)
{
    // Returns 0 with an empty name when no interface matches; -1 only when the interface list
    // cannot be read.
    name[0] = '\0';
    *own = 0;
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0)
        return -1;
    ifreq reqs[16];
    int n = list_ifaces(s, reqs, 16);
    close(s);
    if (n < 0)
        return -1;
    const char *dot = strrchr(addr, '.');
    size_t plen = dot != nullptr ? static_cast<size_t>(dot - addr) : strlen(addr);
    char prefix[64];
    snprintf(prefix, sizeof prefix, "%.*s", static_cast<int>(plen), addr);
    for (int i = 0; i < n; i++) {
        if (reqs[i].ifr_addr.sa_family != AF_INET)
            continue;
        char t[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in *>(&reqs[i].ifr_addr)->sin_addr, t,
                  sizeof t);
        // An exact match marks the address as one of this host's own and wins over any earlier
        // prefix test.
        if (strcmp(t, addr) == 0) {
            *own = 1;
            snprintf(name, IFNAMSIZ, "%s", reqs[i].ifr_name);
            return 0;
        }
        if (strstr(t, prefix) != nullptr) {
            snprintf(name, IFNAMSIZ, "%s", reqs[i].ifr_name);
            return 0;
        }
    }
    return 0;
}

namespace
{

// The MAC of an address in the ARP file; a line without 2 characters before
// its first ':' and 14 after it gives none.
bool mac_from_arp_file(const char *addr, char *mac)
{
    FILE *f = fopen(g_arp_file, "r");
    if (f == nullptr)
        return false;
    char line[512];
    bool found = false;
    size_t al = strlen(addr);
    // The first line is the file's header and is skipped.
    if (fgets(line, sizeof line, f) != nullptr) {
        while (fgets(line, sizeof line, f) != nullptr) {
            if (strncmp(line, addr, al) != 0 || line[al] != ' ')
                continue;
            line[strcspn(line, "\r\n")] = '\0';
            const char *c = strchr(line, ':');
            // A malformed matching line ends the search; no later line is tried.
            if (c == nullptr || c - line < 2 || strlen(c) < 15)
                break;
            // The MAC starts 2 characters before the first colon and is 17 long.
            snprintf(mac, VIO_MAC_SIZE, "%.17s", c - 2);
            found = true;
            break;
        }
    }
    fclose(f);
    return found;
}

} // namespace

void wv_vio_get_mac(vio *v)
{
    auto *sa = reinterpret_cast<sockaddr *>(v->peer_sockaddr);
    bool v4 = sa->sa_family == AF_INET;
    const char *t = v->peer_text;
    char host_mac[1][COMM_MAC_SLOT] = {{0}};
    // Loopback peers are this host, so they get the host's first MAC.
    if ((!v4 && strcmp(t, "::1") == 0) || strcmp(t, "127.0.0.1") == 0 ||
        strstr(t, "::ffff:127.0.0.1") != nullptr) {
        if (comm_get_mac(1, host_mac) == 1 && host_mac[0][0] != '\0')
            snprintf(v->peer_mac, VIO_MAC_SIZE, "%s", host_mac[0]);
        return;
    }
    if (!v4) {
        if (strstr(t, "::ffff:") == nullptr || strlen(t) <= 7)
            return;
        t += 7;
    }
    char ifname[IFNAMSIZ];
    int32_t own = 0;
    if (wv_vio_get_eth_name_by_ip(t, ifname, &own) != 0 || ifname[0] == '\0')
        return;
    if (own) {
        if (comm_get_mac(1, host_mac) == 1 && host_mac[0][0] != '\0')
            snprintf(v->peer_mac, VIO_MAC_SIZE, "%s", host_mac[0]);
        return;
    }
    arpreq ar;
    memset(&ar, 0, sizeof ar);
    auto *in = reinterpret_cast<sockaddr_in *>(&ar.arp_pa);
    in->sin_family = AF_INET;
    if (inet_pton(AF_INET, t, &in->sin_addr) != 1)
        return;
    snprintf(ar.arp_dev, sizeof ar.arp_dev, "%s", ifname);
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    bool got = false;
    if (s >= 0) {
        // ATF_COM marks a resolved entry; an incomplete one falls through to the ARP file. When
        // every lookup fails, peer_mac is left unchanged.
        if (ioctl(s, SIOCGARP, &ar) == 0 && (ar.arp_flags & ATF_COM) != 0) {
            mac_text(reinterpret_cast<unsigned char *>(ar.arp_ha.sa_data), v->peer_mac);
            got = true;
        }
        close(s);
    }
    if (!got) {
        char mac[VIO_MAC_SIZE];
        if (mac_from_arp_file(t, mac))
            snprintf(v->peer_mac, VIO_MAC_SIZE, "%s", mac);
    }
}

int32_t wv_vio_get_zid(char (*out)[COMM_ZID_SIZE])
{
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0)
        return 0;
    ifreq reqs[COMM_ZID_COUNT];
    // Only COMM_ZID_COUNT records are fetched, so out needs that many slots.
    int n = list_ifaces(s, reqs, COMM_ZID_COUNT);
    close(s);
    if (n <= 0)
        return 0;
    int32_t k = 0;
    for (int i = 0; i < n; i++) {
        // The list holds one record per IPv4 address; an interface with two
        // addresses is one zone.
        bool seen = false;
        for (int j = 0; j < k && !seen; j++)
            seen = strcmp(out[j], reqs[i].ifr_name) == 0;
        if (!seen)
            snprintf(out[k++], COMM_ZID_SIZE, "%.16s", reqs[i].ifr_name);
    }
    return k;
}
