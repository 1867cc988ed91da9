// Fuzz target of the frame receive and unframing: the bytes go through a
// socket pair into a port whose settings come from the input's first bytes,
// and replies are received until the stream ends or a receive fails.
// Input: settings byte (CRC flag, compression mode and algorithm, notices),
// capacity byte, cipher byte (bits 0-1 the cipher: none or one of the login
// suites; bits 2-3 the digest: none, SHA-1, SHA-256, SHA-512), then the
// bytes of the stream. Every enciphering port holds the same session key.
#include <stdint.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/codec.h"
#include "fuzz_check.h"
#include "fuzz_mem.h"
#include "wv/comm.h"
#include "wv/cpr.h"
#include "wv/cyt.h"
#include "wv/mem.h"

namespace
{

const uint32_t kCapacities[] = {32768, 65, 100, 1024};

struct Digest {
    int32_t id;
    uint32_t len;
};
const Digest kDigests[] = {{-1, 0},
                           {static_cast<int32_t>(CYT_ID_SHA1), 20},
                           {static_cast<int32_t>(CYT_ID_SHA256), 32},
                           {static_cast<int32_t>(CYT_ID_SHA512), 64}};

void set_cipher(comm_port *port, uint8_t sel)
{
    uint32_t c = sel & 3;
    port->cipher_id =
        c == 0 ? -1 : static_cast<int32_t>(cyt_get_login_cipher_suite_id((c - 1) & 1));
    if (port->cipher_id == -1)
        return;
    const Digest &d = kDigests[(sel >> 2) & 3];
    port->digest_id = d.id;
    port->digest_len = d.len;
    for (int i = 0; i < 64; i++)
        port->dh.priv[i] = static_cast<uint8_t>(i * 7 + 3);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A frame's length field may ask for up to half a gigabyte, taken before
    // its body is read: such blocks come as mappings whose untouched pages
    // cost nothing (fuzz_mem.h).
    static bool loaded = (fuzz::mem::install(), cpr_dll_init(CPR_LOAD_ZLIB | CPR_LOAD_SNAPPY),
                          cyt_sys_init(nullptr), true);
    (void)loaded;
    wv::ByteReader in(data, size);
    uint8_t settings = in.u8();
    uint8_t cap_sel = in.u8();
    uint8_t crypt_sel = in.u8();
    if (!in.ok() || in.left() > (1u << 20))
        return 0;
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0)
        return 0;
    int big = 4 << 20;
    setsockopt(sv[1], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    size_t left = in.left();
    const uint8_t *p = in.bytes(left);
    while (left > 0) {
        ssize_t w = write(sv[1], p, left);
        if (w <= 0)
            break;
        p += w;
        left -= static_cast<size_t>(w);
    }
    shutdown(sv[1], SHUT_WR);

    comm_port port;
    comm_port_init_low(&port, VIO_TYPE_UNIX);
    wv_vio_setsocket(&port.vio, static_cast<uint64_t>(sv[0]));
    port.crc_flag = static_cast<uint8_t>(settings % 3);
    comm_port_set_msg_cpr(&port, static_cast<int16_t>((settings >> 2) % 3),
                          static_cast<uint8_t>((settings >> 4) & 1));
    port.notices = (settings >> 5) & 1;
    set_cipher(&port, crypt_sel);
    uint32_t cap = kCapacities[cap_sel % 4];
    uint8_t *buf = static_cast<uint8_t *>(malloc(cap + 4));
    for (int round = 0; round < 64 && port.vio.type != VIO_TYPE_CLOSED; round++) {
        uint8_t *m = buf;
        uint32_t len = 0;
        int32_t rc = comm_msg_recv_low(nullptr, &port, &len, &m, cap, 1);
        if (rc != 0) {
            FUZZ_CHECK(m == buf, "a failed receive handed back another buffer");
            break;
        }
        FUZZ_CHECK(len >= COMM_MSG_HDR_LEN, "reply of %u bytes", len);
        FUZZ_CHECK(wv::load_le32(m + COMM_MSG_LEN_OFF) + 64u == len,
                   "length field %u for a reply of %u", wv::load_le32(m + COMM_MSG_LEN_OFF), len);
        if (m != buf)
            mem_free(nullptr, m);
    }
    free(buf);
    comm_server_disconnect_port(&port);
    comm_port_deinit(nullptr, &port);
    close(sv[1]);
    return 0;
}
