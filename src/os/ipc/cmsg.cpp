// Pipe messages: header accessors, the error answer and the reading of one
// whole message into a buffer that grows when the message needs it.
#include "wv/cmsg.h"

#include <errno.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <mutex>
#include <unordered_set>

#include "base/codec.h"

namespace
{

constexpr size_t kRetcode = 2;
constexpr size_t kParamNum = 6;
constexpr size_t kRetType = 8;
constexpr size_t kRetLen = 10;
constexpr size_t kRetPrec = 12;
constexpr size_t kDataLen = 14;
// The first buffer cmsg_recv_buf makes for a message that does not fit
// holds up to this much before the bytes that came decide further growth.
constexpr uint64_t kFirstGrowth = 64 * 1024;

// The buffers cmsg_recv_buf made. A caller's buffer may be of any size, so
// its size cannot tell whose it is; freeing a caller's array (an 8 KB one on
// its stack, say) would corrupt its memory.
struct Grown {
    std::mutex mu;
    std::unordered_set<const void *> bufs;
};

Grown &grown()
{
    static Grown g;
    return g;
}

bool forget(const void *p)
{
    Grown &g = grown();
    std::lock_guard<std::mutex> lk(g.mu);
    return g.bufs.erase(p) != 0;
}

bool remember(const void *p)
{
    Grown &g = grown();
    std::lock_guard<std::mutex> lk(g.mu);
    try {
        g.bufs.insert(p);
    } catch (...) {
        return false;
    }
    return true;
}

// A read of up to size bytes that waits only when the pipe is empty: the
// message's pieces are mostly there already, and a poll before each read
// doubled the system calls. Returns the bytes read (0 at an end of stream),
// or -1 on failure or time-out. A time-out of 0 or less keeps the timed
// read's rule of giving up at once, data or not.
// The call itself, not the C library's wrapper: a read that never waits is
// no point to cancel a thread at, and the wrapper's cancellation bookkeeping
// was a measurable part of a message's cost.
inline ssize_t read_nowait(int fd, void *buf, size_t size)
{
    iovec v = {buf, size};
    return syscall(SYS_preadv2, fd, &v, 1, -1L, 0L, RWF_NOWAIT);
}

inline ssize_t read_some(int fd, void *buf, size_t size, int32_t timeout_ms)
{
    if (timeout_ms > 0) {
        for (;;) {
            ssize_t n = read_nowait(fd, buf, size);
            if (n >= 0) [[likely]]
                return n;
            if (errno == EINTR)
                continue;
            // Empty, or a kernel that cannot read a pipe without waiting.
            if (errno == EAGAIN || errno == EOPNOTSUPP)
                break;
            return -1;
        }
    }
    return readtimed(fd, buf, size, timeout_ms);
}

// The len bytes, each read waiting at most timeout_ms for its piece.
inline bool read_all(int fd, uint8_t *buf, uint64_t len, int32_t timeout_ms)
{
    for (uint64_t got = 0; got < len;) {
        ssize_t n = read_some(fd, buf + got, static_cast<size_t>(len - got), timeout_ms);
        if (n <= 0)
            return false;
        got += static_cast<uint64_t>(n);
    }
    return true;
}

} // namespace

void cmsg_set_retcode(uint8_t *hdr, int32_t code)
{
    wv::store_le32(hdr + kRetcode, static_cast<uint32_t>(code));
}
int32_t cmsg_get_retcode(const uint8_t *hdr)
{
    return static_cast<int32_t>(wv::load_le32(hdr + kRetcode));
}
void cmsg_set_param_num(uint8_t *hdr, uint32_t n)
{
    wv::store_le16(hdr + kParamNum, static_cast<uint16_t>(n));
}
uint32_t cmsg_get_param_num(const uint8_t *hdr)
{
    return wv::load_le16(hdr + kParamNum);
}
void cmsg_set_ret_type(uint8_t *hdr, uint32_t type)
{
    wv::store_le16(hdr + kRetType, static_cast<uint16_t>(type));
}
uint32_t cmsg_get_ret_type(const uint8_t *hdr)
{
    return wv::load_le16(hdr + kRetType);
}
void cmsg_set_ret_len(uint8_t *hdr, uint32_t len)
{
    wv::store_le16(hdr + kRetLen, static_cast<uint16_t>(len));
}
uint32_t cmsg_get_ret_len(const uint8_t *hdr)
{
    return wv::load_le16(hdr + kRetLen);
}
void cmsg_set_ret_prec(uint8_t *hdr, uint32_t prec)
{
    wv::store_le16(hdr + kRetPrec, static_cast<uint16_t>(prec));
}
uint32_t cmsg_get_ret_prec(const uint8_t *hdr)
{
    return wv::load_le16(hdr + kRetPrec);
}
void cmsg_set_data_len(uint8_t *hdr, int32_t len)
{
    wv::store_le32(hdr + kDataLen, static_cast<uint32_t>(len));
}
int32_t cmsg_get_data_len(const uint8_t *hdr)
{
    return static_cast<int32_t>(wv::load_le32(hdr + kDataLen));
}

int32_t cmsg_send_err_msg(os_pipe2 *pipe, uint8_t *hdr, int32_t code)
{
    if (pipe == nullptr || hdr == nullptr)
        return 0;
    cmsg_set_data_len(hdr, 0);
    cmsg_set_retcode(hdr, code);
    return os_pipe_send(pipe, hdr, CMSG_HEADER_SIZE) == 1 ? 1 : 0;
}

int32_t cmsg_recv_buf(sess_ctx *session, os_pipe2 *pipe, uint8_t **buf, uint64_t *cap,
                      int32_t timeout_ms)
{
    if (pipe == nullptr || buf == nullptr || *buf == nullptr || cap == nullptr ||
        *cap < CMSG_HEADER_SIZE)
        return 0;
    uint8_t *b = *buf;
    const uint32_t first = *cap < CMSG_FIRST_READ ? static_cast<uint32_t>(*cap) : CMSG_FIRST_READ;
    const ssize_t got = read_some(pipe->fd0, b, first, timeout_ms);
    if (got <= 0)
        return 0;
    uint64_t n = static_cast<uint64_t>(got);
    // A header split over two writes: its length is only there once all 18
    // bytes are.
    if (n < CMSG_HEADER_SIZE) {
        if (!read_all(pipe->fd0, b + n, CMSG_HEADER_SIZE - n, timeout_ms))
            return 0;
        n = CMSG_HEADER_SIZE;
    }
    wv::ByteReader r(b, CMSG_HEADER_SIZE);
    r.skip(kDataLen);
    const int32_t data_len = r.i32le();
    if (!r.ok() || data_len < 0)
        return 0;
    const uint64_t total = static_cast<uint64_t>(data_len) + CMSG_HEADER_SIZE;
    // More than the message means the start of the next one went into this
    // buffer; no caller could find it there.
    if (n > total)
        return 0;
    if (n == total)
        return 1;
    if (*cap >= total)
        return read_all(pipe->fd0, b + n, total - n, timeout_ms) ? 1 : 0;

    // The length is the peer's word: the buffer grows as the bytes come,
    // by at most what has come already (and a first step), so a length with
    // nothing behind it costs no more memory or work than its few bytes. A
    // message that did come whole ends in a buffer of exactly its size.
    uint64_t have = *cap;
    while (n < total) {
        if (n == have) {
            const uint64_t step = have * 2 > kFirstGrowth ? have * 2 : kFirstGrowth;
            const uint64_t size = step < total ? step : total;
            auto *nb = static_cast<uint8_t *>(
                mem_malloc_ex(session, static_cast<uint32_t>(size), __FILE__, __LINE__));
            if (nb == nullptr)
                return 0;
            if (!remember(nb)) {
                mem_free(session, nb);
                return 0;
            }
            memcpy(nb, b, n);
            if (forget(b))
                mem_free(session, b);
            b = nb;
            have = size;
            *buf = nb;
            *cap = size;
        }
        const ssize_t more = read_some(pipe->fd0, b + n, static_cast<size_t>(have - n), timeout_ms);
        if (more <= 0)
            return 0;
        n += static_cast<uint64_t>(more);
    }
    return 1;
}

int32_t cmsg_free_buf(sess_ctx *session, uint8_t *buf)
{
    if (buf == nullptr || !forget(buf))
        return 0;
    mem_free(session, buf);
    return 1;
}
