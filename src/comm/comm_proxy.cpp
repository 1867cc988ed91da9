// The PROXY header a load balancer puts in front of an accepted connection,
// in its text form (version 1) and its binary form (version 2). The bytes
// come from whoever reached the listener: every length is checked against
// what is held and against the receive buffer before it is believed.
#include <string.h>

#include <arpa/inet.h>

#include "base/codec.h"
#include "comm_internal.h"
#include "wv/mem.h"
#include "wv/rt_memobj.h"

using namespace wv::comm;

namespace
{

constexpr uint8_t kV2Sig[12] = {0x0D, 0x0A, 0x0D, 0x0A, 0x00, 0x0D,
                                0x0A, 0x51, 0x55, 0x49, 0x54, 0x0A};
constexpr uint32_t kV2HdrLen = 16;
constexpr size_t kV1Prefix = 6; // "PROXY "

bool starts(const uint8_t *p, size_t n, const char *lit)
{
    size_t l = strlen(lit);
    return n >= l && memcmp(p, lit, l) == 0;
}

int32_t parse_v1(const uint8_t *buf, uint32_t count, char *text, uint32_t *hdr_len)
{
    // The line, CR LF included, is at most COMM_PROXY_V1_MAX bytes.
    uint32_t scan = count - 1 < COMM_PROXY_V1_MAX - 1 ? count - 1 : COMM_PROXY_V1_MAX - 1;
    const void *cr = memchr(buf, '\r', scan);
    if (cr == nullptr)
        return count >= COMM_PROXY_V1_MAX ? -1 : 1;
    size_t line = static_cast<size_t>(static_cast<const uint8_t *>(cr) - buf);
    if (buf[line + 1] != '\n')
        return -1;
    const uint8_t *p = buf + kV1Prefix;
    size_t n = line >= kV1Prefix ? line - kV1Prefix : 0;
    if (line < kV1Prefix || buf[kV1Prefix - 1] != ' ')
        return -1;
    if (starts(p, n, "UNKNOWN")) {
        strcpy(text, "UNKNOWN");
        *hdr_len = static_cast<uint32_t>(line + 2);
        return 0;
    }
    if (!(starts(p, n, "TCP4 ") || starts(p, n, "TCP6 ")))
        return -1;
    int family = p[3] == '4' ? AF_INET : AF_INET6;
    const uint8_t *src = p + 5;
    size_t rest = n - 5;
    const void *blank = memchr(src, ' ', rest);
    if (blank == nullptr)
        return -1;
    size_t alen = static_cast<size_t>(static_cast<const uint8_t *>(blank) - src);
    if (alen == 0 || alen > COMM_PROXY_TEXT_SIZE - 1)
        return -1;
    char addr[COMM_PROXY_TEXT_SIZE];
    memcpy(addr, src, alen);
    addr[alen] = '\0';
    uint8_t bin[16];
    if (inet_pton(family, addr, bin) != 1)
        return -1;
    memcpy(text, addr, alen + 1);
    *hdr_len = static_cast<uint32_t>(line + 2);
    return 0;
}

int32_t parse_v2(const uint8_t *buf, uint32_t count, uint32_t capacity, char *text,
                 uint32_t *hdr_len)
{
    if (count < kV2HdrLen)
        return 1;
    wv::ByteReader r(buf + 12, count - 12);
    uint8_t ver_cmd = r.u8();
    uint8_t fam = r.u8();
    uint16_t block = r.u16be();
    if ((ver_cmd & 0x0F) != 1)
        return -1;
    uint32_t need;
    if (fam == 0x11)
        need = 12;
    else if (fam == 0x21)
        need = 36;
    else
        return -1;
    if (block < need || kV2HdrLen + block > capacity)
        return -1;
    if (count < kV2HdrLen + block)
        return 1;
    int af = fam == 0x11 ? AF_INET : AF_INET6;
    if (inet_ntop(af, buf + kV2HdrLen, text, COMM_PROXY_TEXT_SIZE) == nullptr)
        return -1;
    *hdr_len = kV2HdrLen + block;
    return 0;
}

} // namespace

int32_t comm_proxy_get_version(const uint8_t *buf, uint32_t count)
{
    if (count < COMM_PROXY_MIN_HELD)
        return 1;
    if (memcmp(buf, "PROXY", 5) == 0)
        return 2;
    if (memcmp(buf, kV2Sig, sizeof kV2Sig) == 0 && (buf[12] >> 4) == 2)
        return 3;
    return 0;
}

int32_t comm_proxy_parse(const uint8_t *buf, uint32_t count, uint32_t capacity, char *text,
                         uint32_t *hdr_len)
{
    *hdr_len = 0;
    text[0] = '\0';
    int32_t r;
    switch (comm_proxy_get_version(buf, count)) {
    case 0:
        return 2;
    case 1:
        r = 1;
        break;
    case 2:
        r = parse_v1(buf, count, text, hdr_len);
        break;
    default:
        r = parse_v2(buf, count, capacity, text, hdr_len);
        break;
    }
    // A buffer already full cannot be read into again.
    if (r == 1 && count >= capacity)
        return -1;
    return r;
}

int32_t comm_proxy_protocol(sess_ctx *sess, rt_memobj * /*memobj*/, comm_port *port, uint8_t *buf,
                            uint32_t *count, uint32_t capacity)
{
    char text[COMM_PROXY_TEXT_SIZE];
    uint32_t hdr_len = 0;
    int32_t r = comm_proxy_parse(buf, *count, capacity, text, &hdr_len);
    if (r == 1)
        return 1;
    port->vio.proxy_state = 2;
    if (r == 2)
        return 0;
    if (r < 0) {
        set_error(port, CR_CONNECTION_ERROR, "invalid PROXY header from %s", port->vio.peer_text);
        return -1;
    }
    // The text is freed with the port by the session allocator, so it is
    // taken from there even when the caller reads into a memory object.
    if (port->vio.proxy_text == nullptr) {
        port->vio.proxy_text =
            static_cast<char *>(mem_malloc_ex(sess, COMM_PROXY_TEXT_SIZE, __FILE__, __LINE__));
        if (port->vio.proxy_text == nullptr) {
            set_error(port, CR_OUT_OF_MEMORY, "comm_proxy_protocol alloc failed");
            return -1;
        }
    }
    memcpy(port->vio.proxy_text, text, strlen(text) + 1);
    memmove(buf, buf + hdr_len, *count - hdr_len);
    *count -= hdr_len;
    return 0;
}
