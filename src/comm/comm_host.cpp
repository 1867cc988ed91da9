// Server-side helpers of host programs: plain UDP and multicast sockets, a
// serial line, and the check of a network interface through a shell command.
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <string_view>

#include <arpa/inet.h>

#include "comm_internal.h"
#include "wv/aq_print.h"
#include "wv/elog.h"

namespace
{

// Sets a one-second timeout. A failure is warned about only for receive timeouts; send-timeout
// failures are silent.
void set_timeout(int s, int opt)
{
    timeval tv{1, 0};
    if (setsockopt(s, SOL_SOCKET, opt, &tv, sizeof tv) != 0 && opt == SO_RCVTIMEO)
        aq_fprintf_inner(stderr, "warning: Couldn't set socket option for set timeout.\n");
}

// Host and port must both be numeric, so no name lookup happens. The port becomes decimal text,
// e.g. 5000 gives "5000", and 8 bytes holds up to "65535". The caller frees *res on success.
bool resolve_dgram(const char *host, uint16_t port, int flags, addrinfo **res)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | flags;
    char service[8];
    snprintf(service, sizeof service, "%u", static_cast<unsigned>(port));
    return getaddrinfo(host, service, &hints, res) == 0;
}

} // namespace

// Returns 0 on success and 1 on failure. Only the first resolved address is used, and port is left
// untouched on every failure path.
int32_t comm_udp_send_port_init(comm_udp_port *port, const char *host, uint16_t port_no,
                                uint16_t multicast, uint8_t ttl)
{
    if (port == nullptr)
        return 1;
    addrinfo *res = nullptr;
    if (!resolve_dgram(host, port_no, 0, &res)) {
        aq_fprintf_inner(stderr, "Can not get the remote address information\n");
        return 1;
    }
    int s = socket(res->ai_family, res->ai_socktype, res->ai_protocol);
    if (s < 0) {
        aq_fprintf_inner(stderr, "UDP send socket create error:%d\n", errno);
        freeaddrinfo(res);
        return 1;
    }
    set_timeout(s, SO_SNDTIMEO);
    // The TTL is set only for IPv4 with multicast equal to 1; other families skip it.
    if (res->ai_family == AF_INET && multicast == 1 &&
        setsockopt(s, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) != 0) {
        aq_fprintf_inner(stderr, "Set MULTICAST TTL failed!\n");
        close(s);
        freeaddrinfo(res);
        return 1;
    }
    memset(port, 0, sizeof *port);
    port->sd = static_cast<uint64_t>(s);
    // The whole resolved address, IPv4 or IPv6, is kept for every later sendto.
    memcpy(port->addr, res->ai_addr, res->ai_addrlen);
    port->addr_len = static_cast<uint32_t>(res->ai_addrlen);
    port->multicast = multicast;
    freeaddrinfo(res);
    return 0;
}

// Binds to the given numeric local address with AI_PASSIVE. Returns 0 on success and 1 on failure.
int32_t comm_udp_recv_port_init_not_null(comm_udp_port *port, const char *host, uint16_t port_no)
{
    addrinfo *res = nullptr;
    if (!resolve_dgram(host, port_no, AI_PASSIVE, &res)) {
        aq_fprintf_inner(stderr, "Can not get the local address information: %d\n", errno);
        return 1;
    }
    int s = socket(res->ai_family, res->ai_socktype, res->ai_protocol);
    if (s < 0) {
        aq_fprintf_inner(stderr, "UDP recv socket create error:%d\n", errno);
        freeaddrinfo(res);
        return 1;
    }
    set_timeout(s, SO_RCVTIMEO);
    if (bind(s, res->ai_addr, res->ai_addrlen) != 0) {
        aq_fprintf_inner(stderr, "UDP recv can not bind port %d!\n", port_no);
        perror("Err:");
        close(s);
        freeaddrinfo(res);
        return 1;
    }
    memset(port, 0, sizeof *port);
    port->sd = static_cast<uint64_t>(s);
    memcpy(port->addr, res->ai_addr, res->ai_addrlen);
    port->addr_len = static_cast<uint32_t>(res->ai_addrlen);
    freeaddrinfo(res);
    return 0;
}

int32_t comm_udp_recv_port_init_null(comm_udp_port *port, const char *group, uint16_t port_no,
                                     uint16_t multicast, uint8_t ttl)
{
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0) {
        aq_fprintf_inner(stderr, "UDP recv socket create error:%d\n", errno);
        return 1;
    }
    set_timeout(s, SO_RCVTIMEO);
    int on = 1;
    // Lets several receivers bind the same port; the result is not checked.
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_ANY);
    sa.sin_port = htons(port_no);
    if (bind(s, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
        aq_fprintf_inner(stderr, "UDP recv can not bind port: %d!\n", port_no);
        perror("binding datagram socket err");
        close(s);
        return 1;
    }
    memset(port, 0, sizeof *port);
    port->sd = static_cast<uint64_t>(s);
    memcpy(port->addr, &sa, sizeof sa);
    port->addr_len = sizeof sa;
    // When joining a group, a failed TTL set is ignored, but a failed join closes the socket and
    // returns 1.
    if (multicast == 1) {
        setsockopt(s, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
        ip_mreq m{};
        // An absent or unparsable group becomes INADDR_NONE instead of the zeroed default.
        if (group == nullptr || inet_pton(AF_INET, group, &m.imr_multiaddr) != 1)
            m.imr_multiaddr.s_addr = INADDR_NONE;
        m.imr_interface.s_addr = htonl(INADDR_ANY);
        if (setsockopt(s, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m) != 0) {
            // errno is saved because the prints may change it, then restored so that perror
            // reports the join error.
            int e = errno;
            aq_fprintf_inner(stderr, "setsockopt IP_ADD_MEMBERSHIP(%d) error! desc: %s, code: %d\n",
                             IP_ADD_MEMBERSHIP, strerror(e), e);
            aq_fprintf_inner(stderr, "ADD to MULTICAST group %s failed!!\n",
                             group == nullptr ? "" : group);
            errno = e;
            perror("ADD to MULTICAST group failed");
            aq_fprintf_inner(stderr, "Please check multicast address 224.0.0.0 in route table!\n");
            elog_report_ex(ELOG_ERROR, "Please check multicast address 224.0.0.0 in route table!");
            close(s);
            // sd is zeroed so comm_udp_port_destory treats the port as already closed.
            port->sd = 0;
            return 1;
        }
        port->multicast = 1;
        // Kept so destroy can drop the same membership.
        memcpy(port->mreq, &m, sizeof m);
    }
    return 0;
}

void comm_udp_port_destory(comm_udp_port *port)
{
    // An sd of 0 marks a port with no socket.
    if (port == nullptr || port->sd == 0)
        return;
    int s = static_cast<int>(port->sd);
    if (port->multicast == 1) {
        ip_mreq m;
        memcpy(&m, port->mreq, sizeof m);
        setsockopt(s, IPPROTO_IP, IP_DROP_MEMBERSHIP, &m, sizeof m);
    }
    close(s);
    port->sd = 0;
}

int64_t comm_udp_sendto(comm_udp_port *port, const void *data, uint32_t len)
{
    if (port == nullptr)
        return -1;
    return sendto(static_cast<int>(port->sd), data, len, 0,
                  reinterpret_cast<const sockaddr *>(port->addr), port->addr_len);
}

int64_t comm_udp_broadcast(comm_udp_port *port, const void *data, uint32_t len)
{
    if (port == nullptr)
        return -1;
    // Non-multicast ports get SO_BROADCAST on every call, so sending to a broadcast address is
    // allowed.
    if (port->multicast != 1) {
        int on = 1;
        setsockopt(static_cast<int>(port->sd), SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    }
    return comm_udp_sendto(port, data, len);
}

int64_t comm_udp_recvfrom(comm_udp_port *port, int64_t *len, void *buf, uint32_t size)
{
    // A null port returns 1 without touching *len.
    if (port == nullptr)
        return 1;
    int64_t n = recvfrom(static_cast<int>(port->sd), buf, size, 0, nullptr, nullptr);
    *len = n;
    return n;
}

int64_t comm_udp_recvfrom_ret_ip(comm_udp_port *port, int64_t *len, uint32_t *ip, void *buf,
                                 uint32_t size)
{
    if (port == nullptr)
        return 1;
    sockaddr_in from{};
    socklen_t fl = sizeof from;
    int64_t n = recvfrom(static_cast<int>(port->sd), buf, size, 0,
                         reinterpret_cast<sockaddr *>(&from), &fl);
    *len = n;
    if (n >= 0 && ip != nullptr)
        *ip = from.sin_family == AF_INET ? ntohl(from.sin_addr.s_addr) : 0;
    return n;
}

// ---- Serial line ----

int32_t comm_serial_port_init(const char *path, int32_t *fd_out)
{
    // O_NONBLOCK keeps the open from waiting for the line. The descriptor stays non-blocking, so
    // reads return EAGAIN when no data is present.
    int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return 0;
    termios t{};
    tcgetattr(fd, &t);
    // Raw 8 data bits, no parity, one stop bit at 9600 baud. The results of tcgetattr and
    // tcsetattr are not checked.
    t.c_cflag = (t.c_cflag & ~(CSIZE | PARENB | CSTOPB)) | CS8 | CLOCAL | CREAD;
    t.c_iflag &=
        ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    cfsetispeed(&t, B9600);
    cfsetospeed(&t, B9600);
    tcsetattr(fd, TCSANOW, &t);
    *fd_out = fd;
    return 1;
}

int32_t comm_serial_port_send(int32_t fd, const void *data, uint32_t len)
{
    return write(fd, data, len) < 0 ? 0 : 1;
}

// Reads one byte at a time until a newline, a full buffer, end of input or an error. EAGAIN
// retries at once, so the call spins until data arrives. Example: with size 4 and input
// "abcdef\n", "abcd" is stored, 'e' is dropped, count is 4 and the result is 1; the next call
// starts at 'f'.
int32_t comm_serial_port_recv(int32_t fd, char *buf, uint32_t size, uint32_t *count)
{
    uint32_t n = 0;
    *count = 0;
    for (;;) {
        char c;
        ssize_t r = read(fd, &c, 1);
        if (r < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (r <= 0) {
            *count = n;
            return 0;
        }
        // The newline is not stored, and buf is never NUL-terminated; count gives its length.
        if (c == '\n') {
            *count = n;
            return 1;
        }
        if (n == size) {
            // Full: the byte just read is dropped.
            *count = n;
            return 1;
        }
        buf[n++] = c;
    }
}

void comm_serial_port_close(int32_t fd)
{
    // -1 is the closed-descriptor marker.
    if (fd != -1)
        close(fd);
}

// ---- Shell checks ----

int32_t nsvr_popen(const char *command, char *buf, uint32_t size)
{
    buf[0] = '\0';
    FILE *f = popen(command, "r");
    if (f == nullptr)
        return 0;
    // buf must hold size + 1 bytes, because the terminator is written after up to size bytes read
    // in one fread. Returns 1 only if the command printed something.
    size_t n = fread(buf, 1, size, f);
    buf[n] = '\0';
    pclose(f);
    return n > 0 ? 1 : 0;
}

// Returns 1 if one blank-line-separated block of ifconfig output contains name followed by a space
// and also contains "RUNNING". For example, "eth0      Link encap" followed by a line with "UP
// BROADCAST RUNNING" matches "eth0".
int32_t comm_net_check(const char *name)
{
    FILE *f = popen("ifconfig", "r");
    if (f == nullptr)
        return 0;
    char line[1024];
    bool mine = false, running = false;
    int32_t found = 0;
    std::string_view want(name);
    while (found == 0 && fgets(line, sizeof line, f) != nullptr) {
        const char *p = line;
        while (*p == ' ' || *p == '\t')
            p++;
        // A blank line ends a block, so a match and RUNNING must come from the same interface's
        // block.
        if (*p == '\0' || *p == '\n' || *p == '\r') {
            mine = running = false;
            continue;
        }
        // An empty name never matches. Requiring a following space keeps "eth0" from matching
        // "eth0.100 ".
        for (const char *q = strstr(line, name); q != nullptr && !want.empty();
             q = strstr(q + 1, name)) {
            if (q[want.size()] == ' ') {
                mine = true;
                break;
            }
        }
        if (strstr(line, "RUNNING") != nullptr)
            running = true;
        if (mine && running)
            found = 1;
    }
    pclose(f);
    return found;
}
