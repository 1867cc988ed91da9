// Message framing: compression, encipherment with a digest of the plain
// body, the check byte or the CRC-32 trailer, and the kinds' send and
// receive paths.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "base/codec.h"
#include "comm_internal.h"
#include "wv/aq_print.h"
#include "wv/cpr.h"
#include "wv/cyt.h"
#include "wv/elog.h"
#include "wv/mem.h"
#include "wv/sess_ctx.h"
#include "wv/utl_crc.h"
#include "wv/utl_path.h"

using namespace wv::comm;

namespace
{

// Fixed header length; each length field counts the body that follows the header, not the header.
constexpr uint32_t kHdr = COMM_MSG_HDR_LEN;
// Where compressed data starts: after the header and a u32 holding the body's uncompressed length.
constexpr uint32_t kCprGap = kHdr + 4;
// Largest uncompressed body accepted, so header plus body stays within COMM_FRAME_MAX.
constexpr uint32_t kInflateMax = COMM_FRAME_MAX - kHdr;

uint32_t len_field(const uint8_t *m)
{
    return wv::load_le32(m + COMM_MSG_LEN_OFF);
}

void set_len_field(uint8_t *m, uint32_t v)
{
    wv::store_le32(m + COMM_MSG_LEN_OFF, v);
}

// The message code, read as signed.
int16_t msg_code(const uint8_t *m)
{
    return static_cast<int16_t>(wv::load_le16(m + COMM_MSG_CODE_OFF));
}

// A port's kind as another thread may be changing it: a close from another
// thread is how a waiting local-IPC receive is told to give up, and the
// reliable-UDP keep-alive thread closes idle ports it finds dead.
uint32_t kind_of(const comm_port *port)
{
    return __atomic_load_n(&port->vio.type, __ATOMIC_ACQUIRE);
}

bool is_ipc(const comm_port *port)
{
    return kind_of(port) == VIO_TYPE_IPC;
}

const uint8_t *msg_key(const comm_port *port, uint32_t *len)
{
    // Cipher key: the 8-byte plugin key when one is set, else 64 bytes of the port's DH private
    // value.
    if (port->plugin_key != nullptr) {
        *len = 8;
        return static_cast<const uint8_t *>(port->plugin_key);
    }
    *len = 64;
    return port->dh.priv;
}

uint32_t digest_len_of(const comm_port *port)
{
    // Bytes of digest that follow an enciphered body: 0 when no digest is configured (-1).
    return port->digest_id != -1 ? port->digest_len : 0;
}

// The kind's send path; 1 sent.
int32_t kind_send(sess_ctx *sess, comm_port *port, const uint8_t *m, uint32_t len)
{
    // Stream kinds share comm_inet_msg_send; IPC and UDP go through their kind table, and a
    // missing table or send function, like an unknown kind, gives 0.
    const uint32_t kind = kind_of(port);
    switch (kind) {
    case VIO_TYPE_TCPIP:
    case VIO_TYPE_SSL:
    case VIO_TYPE_RDMA:
    case VIO_TYPE_UNIX:
    case VIO_TYPE_TLCP:
        return comm_inet_msg_send(port, m, len);
    case VIO_TYPE_IPC:
    case VIO_TYPE_UDP: {
        const comm_kind_tab *t = kind_tab(kind);
        if (t == nullptr || t->msg_send == nullptr)
            return 0;
        return t->msg_send(sess, port, m, len);
    }
    default:
        return 0;
    }
}

// 0 compressed into cpr_buf (out, out_len), 1 not compressed, <0 failed.
int32_t try_compress(comm_port *port, sess_ctx *sess, const uint8_t *msg, uint32_t len,
                     uint8_t **out, uint32_t *out_len)
{
    uint32_t body = len - kHdr;
    uint32_t clen = 0;
    if (port->cpr_alg == 0) {
        // Algorithm 0 starts at 1.1 times len plus 80 (len 1000 gives 1180). On CPR_BUF_TOO_SMALL
        // one more round is sized that way from the clen the first call left; a second failure or
        // any other error gives -1.
        uint64_t cap = static_cast<uint64_t>(static_cast<double>(len) * 1.1) + 80;
        for (int round = 0; round < 2; round++) {
            if (cap + kCprGap > COMM_FRAME_MAX)
                return -1;
            comm_alloc_msg_buf(sess, &port->cpr_buf, &port->cpr_cap,
                               static_cast<uint32_t>(cap) + kCprGap);
            if (port->cpr_buf == nullptr)
                return -1;
            clen = static_cast<uint32_t>(cap);
            int32_t r = cpr_compress(port->cpr_buf + kCprGap, &clen, msg + kHdr, body);
            if (r == CPR_OK)
                break;
            if (r != CPR_BUF_TOO_SMALL || round == 1)
                return -1;
            cap = static_cast<uint64_t>(static_cast<double>(clen) * 1.1) + 80;
        }
    } else if (port->cpr_alg == 1) {
        // Algorithm 1 sizes the buffer by the library's worst case for len; any compression error
        // gives -1.
        int64_t cap = cpr_snpy_max_compressed_length(len);
        if (cap <= 0 || static_cast<uint64_t>(cap) + kCprGap > COMM_FRAME_MAX)
            return -1;
        comm_alloc_msg_buf(sess, &port->cpr_buf, &port->cpr_cap,
                           static_cast<uint32_t>(cap) + kCprGap);
        if (port->cpr_buf == nullptr)
            return -1;
        clen = static_cast<uint32_t>(cap);
        if (cpr_snpy_compress(msg + kHdr, body, port->cpr_buf + kCprGap, &clen) != CPR_OK)
            return -1;
    } else {
        // Any other algorithm gives -2, which the caller treats as fatal in every mode.
        return -2;
    }
    // Result: the header with the compressed mark set, the plain body length at kHdr, the
    // compressed bytes at kCprGap, and a length field counting those bytes plus 4. A 996-byte body
    // compressed to 300 bytes gives a length field of 304.
    memcpy(port->cpr_buf, msg, kHdr);
    port->cpr_buf[COMM_MSG_CPR_OFF] = 1;
    wv::store_le32(port->cpr_buf + kHdr, body);
    set_len_field(port->cpr_buf, clen + 4);
    *out = port->cpr_buf;
    *out_len = clen + kCprGap;
    return 0;
}

} // namespace

uint8_t comm_msg_check_byte(const uint8_t *msg, uint32_t body_len)
{
    int16_t code = msg_code(msg);
    uint8_t c = 0;
    // For codes 379 through 398 the check is the body's byte sum modulo 256 (0xF0 and 0x20 give
    // 0x10). For every other code it is the XOR of the header bytes before the check byte, so
    // their body is not covered.
    if (code >= 379 && code <= 398) {
        for (uint32_t i = 0; i < body_len; i++)
            c = static_cast<uint8_t>(c + msg[kHdr + i]);
        return c;
    }
    for (int i = 0; i < COMM_MSG_CHECK_OFF; i++)
        c ^= msg[i];
    return c;
}

// Ensures *buf holds len bytes; contents are not kept when it grows. *capacity reports 4 bytes
// less than allocated, leaving 4 spare bytes past capacity, which the CRC trailer in
// comm_msg_send_low is written into.
void comm_alloc_msg_buf(sess_ctx *sess, uint8_t **buf, uint32_t *capacity, uint32_t len)
{
    // A request beyond COMM_FRAME_MAX frees the buffer and leaves it null with capacity 0, which
    // callers treat as allocation failure.
    if (len > COMM_FRAME_MAX) {
        mem_free(sess, *buf);
        *buf = nullptr;
        *capacity = 0;
        return;
    }
    // An existing buffer is kept when its capacity is at least len + 4.
    if (*buf != nullptr && *capacity >= len + 4u)
        return;
    bool fresh = *buf == nullptr;
    mem_free(sess, *buf);
    uint32_t size = len + 4;
    // Only a first allocation is raised to COMM_SCRATCH_MIN; a regrown one gets len + 4 exactly.
    if (fresh && size < COMM_SCRATCH_MIN)
        size = COMM_SCRATCH_MIN;
    *buf = static_cast<uint8_t *>(mem_malloc_ex(sess, size, __FILE__, __LINE__));
    *capacity = *buf != nullptr ? size - 4 : 0;
}

uint32_t comm_msg_tail_len_get(comm_port *port)
{
    // 4 when messages carry a CRC-32 trailer: crc_flag 1 on a port that is not IPC.
    return port->crc_flag == 1 && !is_ipc(port) ? 4 : 0;
}

// Sends one message or a run: optional compression, encipherment, a check byte or CRC trailer,
// then the kind's send. Returns 0 when sent, else a COMM_E_ code. msg is changed in place:
// compressed mark, check byte, and the length field while a trailer goes out.
int32_t comm_msg_send_low(sess_ctx *sess, comm_port *port, uint8_t *msg, uint32_t len,
                          int32_t whole)
{
    if (len < kHdr)
        return COMM_E_NET;
    uint8_t *m = msg;
    uint32_t mlen = len;
    // A session flag turns compression off; the compressed mark is then left as the caller set it.
    bool never = sess != nullptr && (sess->flags & SESS_FLAG_MSG_NO_COMPRESS) != 0;
    if (!never) {
        bool want = false;
        if (!is_ipc(port)) {
            // Mode 1 compresses every message with a body and fails if it cannot; mode 2
            // compresses messages of at least COMM_CPR_MODE2_MIN bytes on non-local vios and falls
            // back to plain. IPC ports never compress here.
            if (port->cpr_mode == 1)
                want = len > kHdr;
            else if (port->cpr_mode == 2)
                want = len >= COMM_CPR_MODE2_MIN && port->vio.local == 0;
        }
        // The mark is cleared first so a plain message never arrives flagged as compressed.
        msg[COMM_MSG_CPR_OFF] = 0;
        if (want) {
            int32_t r = try_compress(port, sess, msg, len, &m, &mlen);
            if (r == -2 || (r < 0 && port->cpr_mode == 1))
                return COMM_E_COMPRESS;
            if (r < 0) {
                m = msg;
                mlen = len;
            }
        }
    }

    // The enciphered form is the header, the cipher text, then a digest of the plain body, with
    // the length field counting both. 304 bytes of cipher text and a 32-byte digest give 336.
    if (!is_ipc(port) && port->cipher_id != -1 && mlen > kHdr) {
        uint32_t blen = mlen - kHdr;
        uint32_t dl = digest_len_of(port);
        uint32_t size = cyt_get_cipher_text_size(static_cast<uint32_t>(port->cipher_id), blen);
        // Checked in 64 bits so cipher text, digest and header together stay within
        // COMM_FRAME_MAX.
        if (size == CYT_FAIL || static_cast<uint64_t>(size) + dl + kHdr > COMM_FRAME_MAX)
            return COMM_E_ENCRYPT;
        comm_alloc_msg_buf(sess, &port->crypt_buf, &port->crypt_cap, kHdr + size + dl);
        if (port->crypt_buf == nullptr)
            return COMM_E_ENCRYPT;
        uint8_t *c = port->crypt_buf;
        memcpy(c, m, kHdr);
        uint32_t klen;
        const uint8_t *key = msg_key(port, &klen);
        uint32_t k = cyt_do_encrypt(sess, static_cast<uint32_t>(port->cipher_id), key, klen,
                                    m + kHdr, blen, c + kHdr, size);
        // A result that fails, reads negative as int32, or exceeds the buffer is refused.
        if (k == CYT_FAIL || static_cast<int32_t>(k) < 0 || k > size) {
            aq_fprintf_inner(stderr, "encrypt fail!\n");
            return COMM_E_ENCRYPT;
        }
        if (port->digest_id != -1) {
            uint32_t d = cyt_hash_gen_digest(static_cast<uint32_t>(port->digest_id), m + kHdr, blen,
                                             c + kHdr + k, dl);
            if (d != dl) {
                aq_fprintf_inner(stderr, "gen digest fail!\n");
                return COMM_E_ENCRYPT;
            }
        }
        set_len_field(c, k + dl);
        m = c;
        mlen = kHdr + k + dl;
    }

    bool trailer = false;
    uint32_t before = len_field(m);
    // A crc_flag of 2 sends this message with the check byte and then becomes 1, so later messages
    // carry the trailer.
    if (is_ipc(port) || port->crc_flag != 1) {
        m[COMM_MSG_CHECK_OFF] = comm_msg_check_byte(m, mlen - kHdr);
        if (port->crc_flag == 2)
            port->crc_flag = 1;
    } else if (whole) {
        set_len_field(m, before + 4);
        wv::store_le32(m + mlen, utl_calc_crc32(m, mlen));
        mlen += 4;
        trailer = true;
    }
    int32_t sent = kind_send(sess, port, m, mlen);
    // The caller's length field is put back after sending, except on RDMA ports.
    if (trailer && kind_of(port) != VIO_TYPE_RDMA)
        set_len_field(m, before);
    return sent == 1 ? 0 : COMM_E_NET;
}

int32_t comm_msg_send(sess_ctx *sess, comm_port *port, uint8_t *msg, uint32_t len)
{
    if (len < kHdr)
        return COMM_E_NET;
    // whole is 1 only when msg is exactly one message: a length field of 100 needs len = kHdr +
    // 100. Several messages or a partial one are sent without the trailer.
    int32_t whole = static_cast<uint64_t>(len_field(msg)) + kHdr == len ? 1 : 0;
    return comm_msg_send_low(sess, port, msg, len, whole);
}

int32_t comm_msg_send_rio(sess_ctx *sess, comm_port *port, uint8_t *msg, uint32_t len,
                          const void *data, uint32_t data_len)
{
    // Sends msg uncompressed and unenciphered with its check byte, then data_len raw bytes of data
    // after it; 0 when both went.
    if (len < kHdr)
        return COMM_E_NET;
    msg[COMM_MSG_CPR_OFF] = 0;
    msg[COMM_MSG_CHECK_OFF] = comm_msg_check_byte(msg, len - kHdr);
    if (kind_send(sess, port, msg, len) != 1)
        return COMM_E_NET;
    if (data != nullptr &&
        kind_send(sess, port, static_cast<const uint8_t *>(data), data_len) != 1) {
        // The message went: a repetition would put it out twice.
        close_stream(port);
        return COMM_E_NET;
    }
    return 0;
}

int32_t comm_msg_send_simple(comm_port *port, uint8_t *msg, uint32_t len)
{
    // Check byte only: no session, compression, cipher or trailer; 1 when sent.
    if (len < kHdr)
        return 0;
    msg[COMM_MSG_CHECK_OFF] = comm_msg_check_byte(msg, len - kHdr);
    return kind_send(nullptr, port, msg, len) == 1 ? 1 : 0;
}

// Writes up to COMM_DUMP_MAX bytes of a message to ../log/comm_msg_<timestamp>.dmp, relative to
// the working directory. Returns 0 even when the write stopped early.
int32_t comm_msg_dump(const void *data, uint32_t len)
{
    int32_t y, mo, d, h, mi, s, ms;
    elog_time_now(&y, &mo, &d, &h, &mi, &s, &ms);
    char stamp[32];
    snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d%03d", y, mo, d, h, mi, s, ms);
    char path[512];
    int n = snprintf(path, sizeof path, "..%s%s%scomm_msg_%s.dmp", "/", "log", "/", stamp);
    // Paths over 256 characters or rejected by is_valid_pathname_raw are refused before any file
    // is made.
    if (n < 0 || n > 256 || !is_valid_pathname_raw(path, 1))
        return COMM_E_DUMP_PATH;
    // A new file only, never through a link an attacker placed, readable by
    // the owner alone: the message may hold a user's data.
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // O_EXCL makes a second dump in the same millisecond fail with COMM_E_DUMP_OPEN instead of
    // overwriting the first.
    if (fd < 0)
        return COMM_E_DUMP_OPEN;
    uint32_t w = len < COMM_DUMP_MAX ? len : COMM_DUMP_MAX;
    // A login request carries the user's credentials: its header only.
    if (w >= kHdr && msg_code(static_cast<const uint8_t *>(data)) == 1)
        w = kHdr;
    const auto *p = static_cast<const uint8_t *>(data);
    // Short writes are continued and EINTR retried; any other error or a zero-byte write ends the
    // dump quietly.
    while (w > 0) {
        ssize_t r = write(fd, p, w);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        p += r;
        w -= static_cast<uint32_t>(r);
    }
    fdatasync(fd);
    close(fd);
    return 0;
}

// Checks each message packed into data and counts them in *count. In CRC mode, except for
// COMM_CODE_NO_CRC, the stored CRC is compared with one over every byte before it, and on a match
// the length field drops by 4 to exclude the trailer; otherwise the check byte is compared.
int32_t comm_msg_recv_check_crc(uint8_t *data, uint32_t len, int32_t crc_mode, comm_port *port,
                                uint32_t *count)
{
    uint64_t pos = 0;
    while (pos < len) {
        wv::ByteReader r(data + pos, len - pos);
        r.skip(COMM_MSG_CODE_OFF);
        int16_t code = static_cast<int16_t>(r.u16le());
        uint32_t lf = r.u32le();
        r.skip(kHdr - COMM_MSG_LEN_OFF - 4);
        // The declared body must lie wholly within the bytes left.
        bool ok = r.ok() && r.left() >= lf;
        uint8_t *m = data + pos;
        if (ok && crc_mode && code != COMM_CODE_NO_CRC) {
            ok = lf >= 4 && utl_calc_crc32(m, lf + 60) == wv::load_le32(m + 60 + lf);
            if (ok)
                set_len_field(m, lf - 4);
        } else if (ok) {
            ok = m[COMM_MSG_CHECK_OFF] == comm_msg_check_byte(m, lf);
        }
        if (!ok) {
            // The peer is named by its proxy text when a proxy is in use, else by its own address,
            // with the port number.
            const char *who = port->vio.proxy_state != 0 && port->vio.proxy_text != nullptr
                                  ? port->vio.proxy_text
                                  : port->vio.peer_text;
            char peer[256];
            snprintf(peer, sizeof peer, "%s:%d", who, static_cast<int>(port->port_no));
            elog_report_ex(ELOG_ERROR, "comm msg recv msg crc check(%d) failed! client_ip: %s\n",
                           crc_mode ? 1 : 0, peer);
            // The dump covers the failing message's span when its header was readable, capped at
            // what is left; otherwise all that is left.
            uint64_t avail = len - pos;
            uint64_t want = r.ok() ? static_cast<uint64_t>(lf) + kHdr : avail;
            comm_msg_dump(m, static_cast<uint32_t>(want < avail ? want : avail));
            return COMM_E_NET;
        }
        (*count)++;
        // The step uses lf as read before the field was lowered, so it passes over the trailer to
        // the next message.
        pos += static_cast<uint64_t>(kHdr) + lf;
    }
    return 0;
}

// Reads a run of messages by the port's kind, then checks and counts them; *msg may be replaced by
// a larger buffer. A capacity of 0 returns 0 without reading.
int32_t comm_msg_recv_with_memobj(sess_ctx *sess, rt_memobj *memobj, comm_port *port, uint32_t *len,
                                  uint8_t **msg, uint32_t capacity, uint32_t *count)
{
    *len = 0;
    *count = 0;
    if (capacity == 0)
        return 0;
    int32_t ok;
    const uint32_t kind = kind_of(port);
    switch (kind) {
    case VIO_TYPE_TCPIP:
    case VIO_TYPE_SSL:
    case VIO_TYPE_RDMA:
    case VIO_TYPE_UNIX:
    case VIO_TYPE_TLCP:
        ok = comm_inet_msg_recv(sess, memobj, port, len, msg, capacity, COMM_MSG_LEN_OFF, kHdr);
        break;
    case VIO_TYPE_IPC:
    case VIO_TYPE_UDP: {
        const comm_kind_tab *t = kind_tab(kind);
        ok = t != nullptr && t->msg_recv != nullptr
                 ? t->msg_recv(sess, memobj, port, len, msg, capacity, count)
                 : 0;
        break;
    }
    default:
        ok = 0;
    }
    // Any transport result other than 1 becomes COMM_E_NET.
    if (ok != 1)
        return COMM_E_NET;
    *count = 0;
    // The count is reset so only the check's tally stands. CRC mode needs crc_flag 1 on a non-IPC
    // port, so a port still at 2 is checked by check byte.
    return comm_msg_recv_check_crc(*msg, *len, !is_ipc(port) && port->crc_flag == 1, port, count);
}

int32_t comm_msg_mutil_recv(sess_ctx *sess, comm_port *port, uint32_t *len, uint8_t **msg,
                            uint32_t capacity)
{
    uint32_t count = 0;
    // The messages stay packed as read, and their count is dropped.
    return comm_msg_recv_with_memobj(sess, nullptr, port, len, msg, capacity, &count);
}

namespace
{

void drop_scratch(sess_ctx *sess, comm_port *port)
{
    // Scratch buffers larger than COMM_SCRATCH_KEEP are freed after each receive, on success or
    // failure; smaller ones stay for reuse.
    if (port->crypt_cap > COMM_SCRATCH_KEEP) {
        mem_free(sess, port->crypt_buf);
        port->crypt_buf = nullptr;
        port->crypt_cap = 0;
    }
    if (port->cpr_cap > COMM_SCRATCH_KEEP) {
        mem_free(sess, port->cpr_buf);
        port->cpr_buf = nullptr;
        port->cpr_cap = 0;
    }
}

int32_t decipher(sess_ctx *sess, comm_port *port, uint8_t *m, uint32_t *rlen)
{
    // The body is cipher text followed by dl digest bytes. Plain text must fit within the cipher
    // text's length, pass the digest check, and then overwrite the cipher text in place. rlen kHdr
    // + 336 with a 32-byte digest decrypts 304 bytes; 300 plain bytes leave rlen kHdr + 300.
    uint32_t blen = *rlen - kHdr;
    uint32_t dl = digest_len_of(port);
    if (blen <= dl)
        return COMM_E_DECRYPT;
    uint32_t clen = blen - dl;
    comm_alloc_msg_buf(sess, &port->crypt_buf, &port->crypt_cap, clen);
    if (port->crypt_buf == nullptr) {
        elog_report_ex(ELOG_WARNING, "decrypt buf alloc failed!\n");
        return COMM_E_DECRYPT;
    }
    uint32_t klen;
    const uint8_t *key = msg_key(port, &klen);
    uint32_t p = cyt_do_decrypt(sess, static_cast<uint32_t>(port->cipher_id), key, klen, m + kHdr,
                                clen, port->crypt_buf, port->crypt_cap);
    if (p == CYT_FAIL || static_cast<int32_t>(p) < 0 || p > clen) {
        aq_fprintf_inner(stderr, "decrypt fail!\n");
        elog_report_ex(ELOG_WARNING, "decrypt failed!\n");
        return COMM_E_DECRYPT;
    }
    if (port->digest_id != -1 &&
        cyt_hash_check_digest(static_cast<uint32_t>(port->digest_id), port->crypt_buf, p,
                              m + kHdr + clen, dl) != 1) {
        aq_fprintf_inner(stderr, "check digest fail!\n");
        elog_report_ex(ELOG_WARNING, "check digest failed!\n");
        return COMM_E_DECRYPT;
    }
    memcpy(m + kHdr, port->crypt_buf, p);
    set_len_field(m, p);
    *rlen = p + kHdr;
    return 0;
}

// In mode 1 every message with a body travels compressed: its byte 18 is
// not what tells. Mode 2 compresses only some, which byte 18 marks; an IPC
// port compresses only in mode 2.
bool inflates(const comm_port *port, const uint8_t *msg, uint32_t rlen)
{
    if (port->cpr_mode == 1 && !is_ipc(port))
        return rlen > kHdr;
    return port->cpr_mode == 2 && msg[COMM_MSG_CPR_OFF] != 0;
}

// Inflates the message in *msg whose buffer holds buf_size bytes; a larger
// result goes to a new buffer, which replaces *msg (the old one is freed
// unless it is the caller's).
int32_t inflate(sess_ctx *sess, comm_port *port, uint8_t **msg, uint8_t *callers, uint32_t buf_size,
                uint32_t *rlen)
{
    uint8_t *m = *msg;
    uint32_t blen = *rlen - kHdr;
    wv::ByteReader r(m + kHdr, blen);
    // The u32 before the compressed data is the plain length; a missing or over-large one is
    // refused before anything is allocated.
    uint32_t plain = r.u32le();
    if (!r.ok() || plain > kInflateMax)
        return COMM_E_UNCOMPRESS;
    comm_alloc_msg_buf(sess, &port->cpr_buf, &port->cpr_cap, plain);
    if (port->cpr_buf == nullptr) {
        elog_report_ex(ELOG_WARNING, "msg uncompress buf alloc failed!\n");
        return COMM_E_UNCOMPRESS;
    }
    uint32_t out = plain;
    int32_t rc = port->cpr_alg == 0
                     ? cpr_uncompress(port->cpr_buf, &out, m + kCprGap, blen - 4)
                     : cpr_snpy_uncompress(m + kCprGap, blen - 4, port->cpr_buf, &out);
    // The output must be exactly the announced length.
    if (rc != CPR_OK || out != plain) {
        aq_fprintf_inner(stderr, "msg uncompress fail!\n");
        elog_report_ex(ELOG_WARNING, "msg uncompress failed!\n");
        return COMM_E_UNCOMPRESS;
    }
    // The plain body goes back in place when header plus body fit buf_size. A caller's 4096-byte
    // buffer with a plain length of 10000 gets a new buffer of 10000 + kHdr bytes.
    if (static_cast<uint64_t>(plain) + kHdr > buf_size) {
        auto *nb = static_cast<uint8_t *>(mem_malloc_ex(sess, plain + kHdr, __FILE__, __LINE__));
        if (nb == nullptr)
            return COMM_E_UNCOMPRESS;
        memcpy(nb, m, kHdr);
        if (m != callers)
            mem_free(sess, m);
        *msg = nb;
        m = nb;
    }
    memcpy(m + kHdr, port->cpr_buf, plain);
    set_len_field(m, plain);
    *rlen = plain + kHdr;
    return 0;
}

} // namespace

// Receives one message, dropping notices when asked, then undoes the sender's steps in reverse:
// trailer, cipher, compression. Returns 0 with *len set, or an error code with *msg back at the
// caller's buffer; -1 for kinds at or past VIO_TYPE_COUNT.
int32_t comm_msg_recv_low(sess_ctx *sess, comm_port *port, uint32_t *len, uint8_t **msg,
                          uint32_t capacity, int32_t notices)
{
    *len = 0;
    if (kind_of(port) >= VIO_TYPE_COUNT)
        return -1;
    // Kept to tell whether *msg was swapped for a grown buffer, which is freed on failure or when
    // a read held only notices.
    uint8_t *callers = *msg;
    const uint32_t tail = comm_msg_tail_len_get(port);
    const bool crc_mode = tail != 0;
    uint32_t rlen = 0;
    uint32_t buf_size = 0;
    int32_t rc;
    for (;;) {
        uint32_t count = 0;
        rc = comm_msg_recv_with_memobj(sess, nullptr, port, &rlen, msg, capacity, &count);
        // A grown buffer holds exactly what was read.
        buf_size = *msg == callers ? capacity : rlen;
        if (rc != 0)
            goto fail;
        if (capacity == 0)
            return 0;
        if (notices) {
            // A notice is never the reply a request waits for, whether or
            // not the login announced notices: how the two happened to be
            // cut into reads must not decide. Every notice of the read is
            // dropped; the first other message moves to the front, and more
            // than one other still fails below.
            uint64_t pos = 0;
            uint8_t *first = nullptr;
            uint64_t first_span = 0;
            while (pos < rlen) {
                uint8_t *m = *msg + pos;
                // The span includes the trailer in CRC mode, so the walk steps over it; each
                // notice lowers the check's count.
                uint64_t span = static_cast<uint64_t>(len_field(m)) + kHdr +
                                (crc_mode && msg_code(m) != COMM_CODE_NO_CRC ? tail : 0);
                if (msg_code(m) == COMM_CODE_NOTICE)
                    count--;
                else if (first == nullptr) {
                    first = m;
                    first_span = span;
                }
                pos += span;
            }
            // Only notices were read: they are dropped and the next read is awaited.
            if (first == nullptr) {
                if (*msg != callers) {
                    mem_free(sess, *msg);
                    *msg = callers;
                }
                continue;
            }
            // Exactly one other message: it moves to the front with its trailer, and rlen becomes
            // its span.
            if (count == 1) {
                memmove(*msg, first, first_span);
                rlen = static_cast<uint32_t>(first_span);
            }
        }
        // More than one message in one read is an error here.
        if (count > 1) {
            elog_report_ex(ELOG_ERROR, "comm msg recv empty msg! length %d\n",
                           static_cast<int>(rlen));
            rc = COMM_E_NET;
            goto fail;
        }
        break;
    }
    // rlen still counts the trailer, removed so far from the length field only; it is cut before
    // deciphering, as the CRC covered the enciphered bytes.
    if (crc_mode && msg_code(*msg) != COMM_CODE_NO_CRC)
        rlen -= 4;
    if (port->cipher_id != -1 && rlen > kHdr) {
        rc = decipher(sess, port, *msg, &rlen);
        if (rc != 0)
            goto fail;
    }
    if (inflates(port, *msg, rlen)) {
        // A compressed body must hold at least its 4-byte plain length.
        if (rlen < kCprGap) {
            rc = COMM_E_UNCOMPRESS;
            goto fail;
        }
        rc = inflate(sess, port, msg, callers, buf_size, &rlen);
        if (rc != 0)
            goto fail;
    }
    drop_scratch(sess, port);
    *len = rlen;
    return 0;
fail:
    // Every failure frees oversized scratch buffers and gives the caller back its own buffer,
    // freeing a grown one.
    drop_scratch(sess, port);
    if (*msg != callers) {
        mem_free(sess, *msg);
        *msg = callers;
    }
    return rc;
}

int32_t comm_msg_recv(sess_ctx *sess, comm_port *port, uint32_t *len, uint8_t **msg,
                      uint32_t capacity)
{
    // One message, with notices not dropped.
    return comm_msg_recv_low(sess, port, len, msg, capacity, 0);
}
