// The peer's reliable-UDP listener: a connect request on the listening
// socket is answered from a new socket connected to the client, which then
// carries the connection's blocks, as a server hands a connection over.
#include <fcntl.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include "wv/comm_udp.h"
#include "wv_peer_conn.h"

namespace wvpeer
{

namespace
{

int bound_udp_socket(uint16_t port, uint16_t *bound)
{
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return -1;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t l = sizeof sa;
    if (bind(s, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr *>(&sa), &l) != 0) {
        close(s);
        return -1;
    }
    *bound = ntohs(sa.sin_port);
    return s;
}

} // namespace

bool Peer::start_udp()
{
    udp_sys_ = vioudp_init_sys(0);
    if (udp_sys_ == nullptr || vioudp_detect_thread_start(udp_sys_) != 1) {
        error_ = "UDP side record failed";
        return false;
    }
    udp_lsn_ = bound_udp_socket(opts_.udp_port, &udp_port_);
    if (udp_lsn_ < 0) {
        error_ = std::string("UDP bind failed: ") + strerror(errno);
        return false;
    }
    return true;
}

void Peer::accept_udp()
{
    uint8_t in[1024];
    sockaddr_storage from{};
    socklen_t fl = sizeof from;
    ssize_t n =
        recvfrom(udp_lsn_, in, sizeof in, MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&from), &fl);
    if (n <= 0)
        return;
    uint8_t mode = 0, blocks = 0, idle = 0;
    if (vioudp_parse_req_conn(in, static_cast<uint32_t>(n), &mode, &blocks, &idle) != 0) {
        // A request the peer cannot read is refused from the listener itself.
        uint8_t out[VIOUDP_RES_LEN];
        vioudp_build_res_conn(out, -1, 1, 5, 4);
        sendto(udp_lsn_, out, sizeof out, MSG_NOSIGNAL, reinterpret_cast<sockaddr *>(&from), fl);
        return;
    }
    uint16_t own = 0;
    int s = bound_udp_socket(0, &own);
    if (s < 0)
        return;
    if (s <= 2) {
        int d = fcntl(s, F_DUPFD_CLOEXEC, 3);
        close(s);
        s = d;
        if (s < 0)
            return;
    }
    if (connect(s, reinterpret_cast<sockaddr *>(&from), fl) != 0) {
        close(s);
        return;
    }
    auto c = std::make_unique<Conn>();
    comm_port_init_low(&c->port, VIO_TYPE_UDP);
    wv_vio_setsocket(&c->port.vio, static_cast<uint64_t>(s));
    snprintf(c->port.vio.peer_text, sizeof c->port.vio.peer_text, "127.0.0.1");
    if (vioudp_udp_create(nullptr, &c->port.vio, udp_sys_, 0, mode, idle, blocks) != 1) {
        close(s);
        return;
    }
    uint8_t out[VIOUDP_RES_LEN];
    vioudp_build_res_conn(out, 0, mode, idle, blocks);
    if (send(s, out, sizeof out, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof out)) {
        comm_server_disconnect_port(&c->port);
        comm_port_deinit(nullptr, &c->port);
        return;
    }
    c->port.crc_flag = opts_.crc == 1 ? 1 : 0;
    add_conn(std::move(c), false);
}

void Peer::stop_udp()
{
    if (udp_lsn_ >= 0)
        close(udp_lsn_);
    udp_lsn_ = -1;
    // The connections' threads were joined: no port of the record is open.
    vioudp_deinit_sys(udp_sys_);
    udp_sys_ = nullptr;
}

} // namespace wvpeer
