// The header every control message shares, the envelope that closes a
// message with its trailer and check byte, the command names and the reader
// of a server reply's error text.
#include <string.h>

#include "cfg_dll/ctlmsg/ctl_msg_internal.h"

using namespace wv::ctlmsg;

namespace
{

// The check byte is a sum modulo 256 and the scrambling a XOR with it; both
// go eight bytes at a time, each byte its own lane (the sum of the lanes
// carries nothing from one byte into the next).
constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
constexpr uint64_t kHigh = 0x8080808080808080ull;
constexpr uint64_t kOnes = 0x0101010101010101ull;

inline uint64_t add_lanes(uint64_t a, uint64_t b)
{
    // The low seven bits of each lane are added with no carry out of the lane (0x7F + 0x7F =
    // 0xFE), and the XOR then gives each lane its top bit of the sum modulo 256. For example,
    // lanes 0xFF and 0x01 give 0x7F + 0x01 = 0x80, and XOR with 0x80 leaves 0x00, which is 0x100
    // modulo 256.
    return ((a & kLow7) + (b & kLow7)) ^ ((a ^ b) & kHigh);
}

inline uint8_t fold_lanes(uint64_t acc)
{
    // Each shifted value is cut to its low byte by the uint8_t sum, so the result is the sum of
    // the eight lanes modulo 256. The lane order does not matter, so native-endian loads give the
    // same result on any host.
    uint8_t s = 0;
    for (int i = 0; i < 8; i++)
        s = static_cast<uint8_t>(s + (acc >> (8 * i)));
    return s;
}

// The result equals the plain byte sum modulo 256. Two accumulators take 16 bytes per step, and
// fewer than 16 leftover bytes are added one at a time. An n of zero gives 0.
uint8_t byte_sum(const uint8_t *p, size_t n)
{
    uint64_t a0 = 0, a1 = 0;
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        a0 = add_lanes(a0, wv::load_ne<uint64_t>(p + i));
        a1 = add_lanes(a1, wv::load_ne<uint64_t>(p + i + 8));
    }
    uint8_t s = fold_lanes(add_lanes(a0, a1));
    for (; i < n; i++)
        s = static_cast<uint8_t>(s + p[i]);
    return s;
}

void xor_with(uint8_t *p, size_t n, uint8_t k)
{
    // Multiplying by kOnes copies k into every byte. For example, 0x3C becomes 0x3C3C3C3C3C3C3C3C,
    // so one XOR scrambles eight bytes.
    const uint64_t kk = kOnes * k;
    size_t i = 0;
    for (; i + 8 <= n; i += 8)
        wv::store_ne<uint64_t>(p + i, wv::load_ne<uint64_t>(p + i) ^ kk);
    for (; i < n; i++)
        p[i] ^= k;
}

// Unscrambles and sums in one pass.
uint8_t xor_and_sum(uint8_t *p, size_t n, uint8_t k)
{
    // The XOR comes before the sum, so the bytes summed are the unscrambled ones. This matches
    // byte_sum taken before xor_with in nmsg_udp_envelope.
    const uint64_t kk = kOnes * k;
    uint64_t a0 = 0, a1 = 0;
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const uint64_t w0 = wv::load_ne<uint64_t>(p + i) ^ kk;
        const uint64_t w1 = wv::load_ne<uint64_t>(p + i + 8) ^ kk;
        wv::store_ne<uint64_t>(p + i, w0);
        wv::store_ne<uint64_t>(p + i + 8, w1);
        a0 = add_lanes(a0, w0);
        a1 = add_lanes(a1, w1);
    }
    uint8_t s = fold_lanes(add_lanes(a0, a1));
    for (; i < n; i++) {
        p[i] ^= k;
        s = static_cast<uint8_t>(s + p[i]);
    }
    return s;
}

} // namespace

extern "C" {

int32_t nmsg_udp_fill_msg_header(uint8_t *buf, int16_t cmd, int32_t sender_value,
                                 const char *sender_name)
{
    if (buf == nullptr)
        return kBadParam;
    // The whole header is zeroed, so the environment value, trailer offset and check byte stay
    // zero until nmsg_udp_envelope sets them.
    memset(buf, 0, NMSG_UDP_HDR_LEN);
    wv::store_le16(buf + NMSG_HDR_OFF_CMD, static_cast<uint16_t>(cmd));
    wv::store_le32(buf + NMSG_HDR_OFF_SENDER_VALUE, static_cast<uint32_t>(sender_value));
    if (sender_name != nullptr)
        memcpy(buf + NMSG_HDR_OFF_SENDER_NAME, sender_name, strnlen(sender_name, 16));
    return NMSG_UDP_HDR_LEN;
}

int32_t nmsg_udp_get_msg_header(const uint8_t *msg, uint32_t msg_len, uint16_t *cmd,
                                int32_t *sender_value, char *name, int32_t *env_value,
                                uint16_t *trailer_off)
{
    // The fields are read in wire order: command (2 bytes), sender value (4), name (16),
    // environment value (4) and trailer offset (2). The skip makes a message shorter than the full
    // header fail. Outputs are written only after every read succeeded, and the name arrives
    // terminated.
    In in(msg, msg_len, NMSG_HDR_OFF_CMD);
    uint16_t c = in.u16();
    int32_t sv = in.i32();
    char n[NMSG_NAME_SLOT];
    in.fixed(n, 16);
    int32_t env = in.i32();
    uint16_t toff = in.u16();
    in.skip(NMSG_UDP_HDR_LEN - NMSG_HDR_OFF_VERSION);
    if (!in.ok())
        return kInvalid;
    put(cmd, c);
    put(sender_value, sv);
    if (name != nullptr)
        memcpy(name, n, sizeof n);
    put(env_value, env);
    put(trailer_off, toff);
    return 0;
}

void nmsg_udp_set_len(uint8_t *msg, int32_t len)
{
    if (msg != nullptr)
        wv::store_le32(msg, static_cast<uint32_t>(len));
}

int32_t nmsg_udp_get_len(const uint8_t *msg, uint32_t msg_len)
{
    In in(msg, msg_len);
    int32_t n = in.i32();
    // A message shorter than four bytes, or a negative stated length, gives kInvalid.
    return in.ok() && n >= 0 ? n : kInvalid;
}

int32_t nmsg_udp_envelope(uint8_t *msg, uint32_t trailer_off, int32_t env_value, const void *str1,
                          const void *str2, uint32_t len1, uint32_t len2, const uint8_t *block)
{
    // The trailer must start at or past the header and fit the 16-bit trailer field. A string's
    // length is checked only when its pointer is set, because str16 sends length 0 for null.
    if (msg == nullptr || trailer_off < NMSG_UDP_HDR_LEN)
        return kBadParam;
    if (trailer_off > 0xFFFF || (str1 != nullptr && len1 > 0xFFFF) ||
        (str2 != nullptr && len2 > 0xFFFF))
        return kTooLong;
    wv::store_le32(msg + NMSG_HDR_OFF_ENV_VALUE, static_cast<uint32_t>(env_value));
    wv::store_le16(msg + NMSG_HDR_OFF_TRAILER, static_cast<uint16_t>(trailer_off));
    // The trailer is a 16-bit block length (NMSG_BLOCK_LEN, or 0 with no block) followed by the
    // block and two length-prefixed strings. The caller must leave room for them after
    // trailer_off.
    Out o(msg + trailer_off);
    if (block != nullptr) {
        o.u16(NMSG_BLOCK_LEN);
        o.bytes(block, NMSG_BLOCK_LEN);
    } else {
        o.u16(0);
    }
    o.str16(str1, len1);
    o.str16(str2, len2);
    const uint32_t total = trailer_off + static_cast<uint32_t>(o.pos());
    // The total must be stored before the sum, because the sum covers everything from byte 5 to
    // the end.
    wv::store_le32(msg, total);
    // The sum is taken before the check byte is written. For example, bytes after the fifth that
    // sum to 0x1234 give a check of 0x34, and each of those bytes is then XORed with 0x34. A check
    // of zero would change nothing, so the XOR is skipped.
    const uint8_t check = byte_sum(msg + 5, total - 5);
    msg[NMSG_HDR_OFF_CHECK] = check;
    if (check != 0)
        xor_with(msg + 5, total - 5, check);
    return static_cast<int32_t>(total);
}

int32_t nmsg_udp_unenvelope(uint8_t *msg, uint32_t len)
{
    // A datagram whose stated length is not what arrived was cut or padded on
    // the way; the codecs behind would read the wrong bytes.
    if (msg == nullptr || len < 5 || wv::load_le32(msg) != len)
        return -1;
    // The bytes are unscrambled in place even when the sums differ. On a mismatch the caller holds
    // altered bytes, which are unusable.
    const uint8_t check = msg[NMSG_HDR_OFF_CHECK];
    return xor_and_sum(msg + 5, len - 5, check) == check ? 0 : -1;
}

const char *nmsg_udp_get_cmd_str(int32_t code)
{
    // Codes not listed here, such as 2 or 7, give "UNKNOWN". Every result is a string literal,
    // which the caller must not free or change.
    switch (code) {
    case 0:
        return "DW_DEF";
    case 1:
        return "DW_SQL_EXEC";
    case 3:
        return "DW_SWITCHOVER";
    case 4:
        return "DW_MON_CLEAR";
    case 5:
        return "DW_TAKEOVER";
    case 6:
        return "DW_OPEN_SINGLE";
    case 8:
        return "DW_OPEN_FORCE";
    case 9:
        return "DW_INST_STARTUP";
    case 10:
        return "DW_INST_SHUTDOWN";
    case 11:
        return "DW_SHUTDOWN_SINGLE";
    case 12:
        return "DW_STARTUP_SINGLE";
    case 13:
        return "DW_LOGIN_CHECK";
    case 14:
        return "DW_CLEAR";
    case 40:
        return "DW_LOC_LAST_LOG_BUF";
    case 41:
        return "DW_CHK_OPEN_FORCE";
    case 45:
        return "DW_INST_INFO";
    case 46:
        return "DWM_RES_CONFIRM";
    case 47:
        return "DW2_SVR_BROADCAST";
    case 48:
        return "DW2_SVR_INFO";
    case 49:
        return "DWM_CRASH_RECV_RES_CONFIRM";
    case 73:
        return "DW_CHG_MPPCTL_UPDATE_STAT";
    case 100:
        return "MDW_CHG_MARCH";
    case 102:
        return "MDW_MPPCTL_UPDATE";
    case 103:
        return "MDW_LAST_LOG_BUF";
    case 104:
        return "MDW_RECOVER";
    case 105:
        return "MDW_CHECK";
    case 200:
        return "DW2_TCP_STARTUP";
    case 201:
        return "DW2_MON_STARTUP";
    case 202:
        return "DW2_STATUS_SWITCH";
    case 203:
        return "DW2_SET_PARA";
    case 204:
        return "DW2_MON_SETMID";
    case 205:
        return "DW2_SET_RECOVER_TIME";
    case 206:
        return "DW2_SET_ARCH_INVALID";
    case 207:
        return "DW2_CHANGE_ARCH_STATUS";
    case 208:
        return "DW2_DETACH_INST";
    case 209:
        return "DW2_ATTACH_INST";
    case 210:
        return "DW2_ARCH_SEND_PLL";
    case 211:
        return "DW2_TCP_STARTUP2";
    case 212:
        return "DW2_MON_STARTUP2";
    case 213:
        return "DW2_KILL_INSTANCE";
    case 214:
        return "DW2_FO_ARCH_INVALID";
    case 215:
        return "DW2_SEND_INFO_CLEAR";
    case 216:
        return "DW2_RAPPLY_STAT_CLEAR";
    case 217:
        return "DW2_SET_DW_STAT";
    case 218:
        return "DW2_MON_HEART_BEAT";
    case 219:
        return "CSS_MON_HEART_BEAT";
    case 220:
        return "SET_CSS_AUTO_FLAG";
    case 224:
        return "DW2_CHG_MON_EXEC_STATUS";
    case 225:
        return "DW2_CHECK_SUSPEND";
    default:
        return "UNKNOWN";
    }
}

int32_t nmsg_resp_get_err_msg(const uint8_t *reply, uint32_t reply_len, char *dst)
{
    if (dst == nullptr)
        return kBadParam;
    // dst is emptied first, so every failure after this point leaves an empty string.
    dst[0] = '\0';
    In in(reply, reply_len, NMSG_UDP_HDR_LEN);
    // Three fields are skipped, each a 32-bit length and its bytes. The fourth field is the error
    // text. A negative length fails the reader instead of being cast into a huge skip.
    for (int i = 0; i < 3; i++) {
        int32_t n = in.i32();
        if (n < 0)
            in.fail();
        in.skip(static_cast<uint32_t>(n));
    }
    int32_t n = in.i32();
    if (n < 0)
        in.fail();
    const uint8_t *text = in.bytes(static_cast<uint32_t>(n));
    if (!in.ok())
        return kInvalid;
    // The text is cut to NMSG_ERR_TEXT_SLOT - 1 bytes to leave room for the terminator, so dst
    // must hold NMSG_ERR_TEXT_SLOT bytes.
    const size_t keep =
        n > NMSG_ERR_TEXT_SLOT - 1 ? NMSG_ERR_TEXT_SLOT - 1 : static_cast<size_t>(n);
    memcpy(dst, text, keep);
    dst[keep] = '\0';
    return 0;
}

} // extern "C"
