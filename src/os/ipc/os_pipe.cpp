// Pairs of named pipes between two local processes, with timed reads.
#include "wv/os_pipe.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "base/clock.h"
#include "os/ipc/ipc_internal.h"
#include "wv/aq_print.h"
#include "wv/os_thread.h"
#include "wv/utl_sys.h"

namespace
{

// Every name built by os_pipe_create_server contains this mark, and marked() requires it in both
// names before a server may open or name a pair.
constexpr const char kPipeMark[] = "WV_PIPE";
constexpr int kServerAttempts = 3;
// open_pair checks its time-out and sleeps only once every this many open rounds, so a peer that
// makes its FIFOs quickly is met without any pause.
constexpr int kOpenBurst = 1002;

std::atomic<int32_t> g_pipe_number{1};

// Whole seconds of the monotonic clock, so time-outs built on it move in steps of 1000 ms: a 1500
// ms limit in open_pair is passed only once 2 seconds have been counted.
int64_t now_sec()
{
    return wv::mono_now().tv_sec;
}

bool marked(const os_pipe2 *p)
{
    return strstr(p->rd_name, kPipeMark) != nullptr && strstr(p->wr_name, kPipeMark) != nullptr;
}

// Writes "<base>_RD" and "<base>_WR"; false when they do not fit.
bool set_names(os_pipe2 *p, const char *base)
{
    // snprintf returns the length it wanted, so a value at or beyond the array's size means the
    // name was cut short; both names are then emptied, which also makes marked() fail on them.
    int a = snprintf(p->rd_name, sizeof p->rd_name, "%s_RD", base);
    int b = snprintf(p->wr_name, sizeof p->wr_name, "%s_WR", base);
    if (a < 0 || b < 0 || static_cast<size_t>(a) >= sizeof p->rd_name ||
        static_cast<size_t>(b) >= sizeof p->wr_name) {
        p->rd_name[0] = p->wr_name[0] = '\0';
        return false;
    }
    return true;
}

void close_both(os_pipe2 *p)
{
    if (p->fd0 >= 0)
        close(p->fd0);
    if (p->fd1 >= 0)
        close(p->fd1);
    p->fd0 = p->fd1 = -1;
}

bool clear_nonblock(int fd)
{
    int fl = fcntl(fd, F_GETFL);
    return fl >= 0 && fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) == 0;
}

// Opens the FIFO read_name on fd0 and write_name on fd1, trying until both
// exist or the time-out has passed.
int32_t open_pair(os_pipe2 *p, const char *read_name, const char *write_name, int32_t timeout_ms,
                  int64_t start)
{
    p->fd0 = p->fd1 = -1;
    for (int tries = 1;; ++tries) {
        if (p->fd0 < 0)
            p->fd0 = open(read_name, O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (p->fd1 < 0)
            p->fd1 = open(write_name, O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (p->fd0 >= 0 && p->fd1 >= 0) {
            if (clear_nonblock(p->fd0) && clear_nonblock(p->fd1))
                return 1;
            close_both(p);
            return 0;
        }
        if (tries % kOpenBurst == 0) {
            // With timeout_ms 0 the loop still runs until the clock has moved on a whole second,
            // since 0 * 1000 is not greater than 0.
            if ((now_sec() - start) * 1000 > timeout_ms) {
                close_both(p);
                return 0;
            }
            // The peer has not made its FIFOs yet; give it the processor.
            os_thread_sleep(1);
        }
    }
}

int32_t set_flags(os_pipe2 *p, int32_t flags, bool add)
{
    int ok = 1;
    // Both descriptors are handled even when the first fails; ok turns 0 if either step fails.
    for (int fd : {p->fd0, p->fd1}) {
        int fl = fcntl(fd, F_GETFL);
        if (fl < 0) {
            ok = 0;
            continue;
        }
        fl = add ? (fl | flags) : (fl & ~flags);
        if (fcntl(fd, F_SETFL, fl) < 0)
            ok = 0;
    }
    return ok;
}

} // namespace

// exists is set when either name is already taken, which os_pipe_create_server treats as a clash
// worth a fresh name; on that and every other failure only a read FIFO made by this call is
// removed.
int32_t os_pipe_create_server_low(os_pipe2 *p, const char *base, int32_t *exists)
{
    if (exists != nullptr)
        *exists = 0;
    if (!set_names(p, base))
        return 0;
    int e = 0;
    bool made_rd = false;
    if (mkfifo(p->rd_name, wv::ipc::kFifoMode) != 0) {
        e = errno;
    } else {
        made_rd = true;
        if (mkfifo(p->wr_name, wv::ipc::kFifoMode) != 0)
            e = errno;
    }
    if (e == 0) {
        // The umask may only narrow the mode; owner read-write is what both
        // sides need, so it is set exactly.
        chmod(p->rd_name, wv::ipc::kFifoMode);
        chmod(p->wr_name, wv::ipc::kFifoMode);
        return 1;
    }
    if (e == EEXIST && exists != nullptr)
        *exists = 1;
    // Only a FIFO made here is removed: one that existed belongs to another
    // pair.
    if (made_rd)
        unlink(p->rd_name);
    return 0;
}

int32_t os_pipe_create_server(int32_t pid, os_pipe2 *p)
{
    for (int i = 0; i < kServerAttempts; ++i) {
        char base[OS_PIPE_NAME_SIZE];
        int32_t n = g_pipe_number.fetch_add(1);
        snprintf(base, sizeof base, "%s%d_p%d_%lld", "WV_PIPE_NUMBER_", n, pid,
                 static_cast<long long>(static_cast<uint32_t>(wv_get_tick_count())));
        int32_t exists = 0;
        if (os_pipe_create_server_low(p, base, &exists) == 1)
            return 1;
        if (!exists)
            return 0;
        os_thread_sleep(10);
    }
    return 0;
}

int32_t os_pipe_open_server(os_pipe2 *p, int32_t timeout_ms)
{
    int64_t start = now_sec();
    if (!marked(p))
        return 0;
    // The server opens its read name on fd0 and write name on fd1, the reverse of the client, so
    // each side's fd1 writes into the FIFO the other's fd0 reads.
    return open_pair(p, p->rd_name, p->wr_name, timeout_ms, start);
}

int32_t os_pipe_open_client(const char *base, os_pipe2 *p, int32_t timeout_ms)
{
    int64_t start = now_sec();
    if (!set_names(p, base))
        return 0;
    return open_pair(p, p->wr_name, p->rd_name, timeout_ms, start);
}

int32_t os_pipe_get_name(char *out, const os_pipe2 *p)
{
    if (!marked(p))
        return 0;
    size_t n = strlen(p->rd_name);
    // Strips the _RD suffix to give back the base, which os_pipe_open_client turns into the same
    // two names.
    if (n < 3 || strcmp(p->rd_name + n - 3, "_RD") != 0)
        return 0;
    memcpy(out, p->rd_name, n - 3);
    out[n - 3] = '\0';
    return 1;
}

int32_t waitfdtimed(int32_t fd, int64_t start_sec, int32_t timeout_ms)
{
    if (fd < 0)
        return -1;
    // Called from readtimed with start_sec just taken, this check trips only for a time-out of 0
    // or less, which so ends the wait at once with ETIME before any poll.
    if ((now_sec() - start_sec) * 1000 >= timeout_ms) {
        errno = ETIME;
        return -1;
    }
    pollfd pfd{};
    pfd.fd = fd;
    pfd.events = POLLIN | POLLERR | POLLHUP | POLLNVAL;
    int r;
    do {
        r = poll(&pfd, 1, timeout_ms);
    } while (r < 0 && errno == EINTR);
    if (r < 0)
        return -1;
    if (r == 0) {
        errno = ETIME;
        return -1;
    }
    if (pfd.revents & POLLERR) {
        aq_fprintf_inner(stderr, "fifo: error\n");
        return -1;
    }
    if (pfd.revents & POLLHUP) {
        aq_fprintf_inner(stderr, "fifo: hang up\n");
        return -1;
    }
    if (pfd.revents & POLLNVAL) {
        aq_fprintf_inner(stderr, "fifo: fp not open\n");
        return -1;
    }
    return 0;
}

ssize_t r_read(int32_t fd, void *buf, size_t size)
{
    ssize_t n;
    do {
        n = read(fd, buf, size);
    } while (n < 0 && errno == EINTR);
    return n;
}

ssize_t readtimed(int32_t fd, void *buf, size_t size, int32_t timeout_ms)
{
    // One wait then one read: the result may be fewer bytes than size, and 0 is passed through as
    // success.
    if (waitfdtimed(fd, now_sec(), timeout_ms) != 0)
        return -1;
    return r_read(fd, buf, size);
}

int32_t os_pipe_read(os_pipe2 *p, void *buf, uint32_t size, int32_t *count, int32_t timeout_ms)
{
    ssize_t n = readtimed(p->fd0, buf, size, timeout_ms);
    *count = static_cast<int32_t>(n);
    return n < 0 ? 0 : 1;
}

int32_t os_pipe_write(os_pipe2 *p, const void *buf, uint32_t len, int32_t *count)
{
    ssize_t n;
    do {
        n = write(p->fd1, buf, len);
    } while (n < 0 && errno == EINTR);
    *count = static_cast<int32_t>(n);
    return n < 0 ? 0 : 1;
}

int32_t os_pipe_send(os_pipe2 *p, const void *buf, uint32_t len)
{
    const auto *b = static_cast<const uint8_t *>(buf);
    for (uint32_t done = 0; done < len;) {
        // Writes go in pieces of at most OS_PIPE_PIECE; a piece that fails or is written short
        // ends the send with 0, with earlier pieces already in the pipe.
        uint32_t piece = len - done < OS_PIPE_PIECE ? len - done : OS_PIPE_PIECE;
        int32_t n = 0;
        if (os_pipe_write(p, b + done, piece, &n) != 1 || static_cast<uint32_t>(n) != piece)
            return 0;
        done += piece;
    }
    return 1;
}

int32_t os_pipe_recv(os_pipe2 *p, void *buf, uint32_t len, int32_t timeout_ms)
{
    auto *b = static_cast<uint8_t *>(buf);
    for (uint32_t got = 0; got < len;) {
        // Each read gets a fresh timeout_ms, so a message arriving in many pieces may take longer
        // than timeout_ms in all.
        ssize_t n = readtimed(p->fd0, b + got, len - got, timeout_ms);
        // Both sides hold the FIFO open for writing, so a read of 0 bytes
        // cannot be an end of the stream the message could follow.
        if (n <= 0)
            return 0;
        got += static_cast<uint32_t>(n);
    }
    return 1;
}

int32_t os_pipe_close_client(os_pipe2 *p)
{
    os_pipe_disconnect(p);
    return 1;
}

int32_t os_pipe_disconnect(os_pipe2 *p)
{
    int a = p->fd0 >= 0 ? close(p->fd0) : -1;
    int b = p->fd1 >= 0 ? close(p->fd1) : -1;
    p->fd0 = p->fd1 = -1;
    // 1 only when both descriptors were open and both closed; a pair with either side already -1
    // reports 0, though both fields end at -1.
    return a == 0 && b == 0 ? 1 : 0;
}

int32_t os_pipe_destroy(os_pipe2 *p)
{
    int a = unlink(p->rd_name);
    int b = unlink(p->wr_name);
    return a == 0 && b == 0 ? 1 : 0;
}

int32_t set_os_pipe_flag(os_pipe2 *p, int32_t flags)
{
    return set_flags(p, flags, true);
}

int32_t clr_os_pipe_flag(os_pipe2 *p, int32_t flags)
{
    return set_flags(p, flags, false);
}
