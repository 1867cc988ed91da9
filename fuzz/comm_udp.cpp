// Fuzz target of reliable UDP's readers of outside datagrams: the connect
// request and reply checks over the whole input, then a receiving port of
// either mode fed the input's datagrams through a datagram socket pair, a
// DISCONN closing the stream so that no wait outlasts the input.
// Input: mode byte (1 stop-and-wait, else windowed), block-count byte,
// u32 starting sequence number, capacity byte, then datagrams as a u16
// length and that many bytes.
#include <fcntl.h>
#include <stdint.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/codec.h"
#include "fuzz_check.h"
#include "wv/comm_udp.h"
#include "wv/mem.h"

namespace
{

const uint32_t kCapacities[] = {4096, 13, 600, 65536};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // One protocol second of a millisecond: a wait that runs out costs little.
    static vioudp_sys *rec = (vioudp_set_time_unit(1), vioudp_init_sys(0));
    uint8_t m = 0, b = 0, i = 0;
    if (vioudp_parse_req_conn(data, static_cast<uint32_t>(size), &m, &b, &i) == 0)
        FUZZ_CHECK(m != 0 && b >= 4 && b <= 32 && i >= 5 && i <= 60, "%s", "values out of range");
    if (vioudp_parse_res_conn(data, static_cast<uint32_t>(size), &m, &i, &b) == 0)
        FUZZ_CHECK(m != 0 && b >= 4 && b <= 32 && i >= 5 && i <= 60, "%s", "values out of range");

    wv::ByteReader in(data, size);
    uint8_t mode = in.u8();
    uint8_t blocks = in.u8();
    uint32_t seq = in.u32le();
    uint8_t cap_sel = in.u8();
    if (!in.ok() || in.left() > (1u << 20))
        return 0;
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_DGRAM, 0, sv) != 0)
        return 0;
    int big = 8 << 20;
    setsockopt(sv[1], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    setsockopt(sv[0], SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    // The port's acknowledgements go nowhere; a full buffer fails its send
    // instead of blocking.
    fcntl(sv[0], F_SETFL, O_NONBLOCK);
    fcntl(sv[1], F_SETFL, O_NONBLOCK);
    while (in.left() >= 2) {
        uint16_t n = in.u16le();
        size_t take = n < in.left() ? n : in.left();
        const uint8_t *d = in.bytes(take);
        if (d == nullptr || send(sv[1], d, take, 0) < 0)
            break;
    }
    uint8_t disc[VIOUDP_HDR_LEN];
    vioudp_init_hdr(disc, VIOUDP_DISCONN, 0, 0);
    (void)send(sv[1], disc, sizeof disc, 0);

    comm_port port;
    comm_port_init_low(&port, VIO_TYPE_UDP);
    wv_vio_setsocket(&port.vio, static_cast<uint64_t>(sv[0]));
    if (vioudp_udp_create(nullptr, &port.vio, rec, 0, mode == 0 ? 1 : mode, 15,
                          static_cast<uint8_t>(4 + blocks % 29)) == 1) {
        vioudp_set_seq(&port.vio, seq);
        uint32_t cap = kCapacities[cap_sel % 4];
        uint8_t *own = static_cast<uint8_t *>(mem_malloc_ex(nullptr, cap, __FILE__, __LINE__));
        for (int k = 0; k < 4 && own != nullptr; k++) {
            uint8_t *p = own;
            uint32_t len = 0;
            if (vioudp_msg_recv(nullptr, nullptr, &port, &len, &p, cap) != 1)
                break;
            FUZZ_CHECK(len <= VIOUDP_MSG_MAX, "length %u", len);
            FUZZ_CHECK(len <= cap || p != own, "length %u over capacity %u", len, cap);
            if (p != own)
                mem_free(nullptr, p);
        }
        mem_free(nullptr, own);
    }
    comm_server_disconnect_port(&port);
    comm_port_deinit(nullptr, &port);
    close(sv[1]);
    return 0;
}
