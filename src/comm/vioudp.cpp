// Reliable UDP: blocks, the side record and its keep-alive thread, the
// connect exchange, the retry policy, the round-trip timer, the trace log and
// the stop-and-wait discipline. The windowed discipline is in vioudp_win.cpp.
#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <netdb.h>
#include <poll.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <atomic>
#include <chrono>

#include "base/codec.h"
#include "comm_internal.h"
#include "vioudp_internal.h"
#include "wv/aq_print.h"
#include "wv/mem.h"
#include "wv/os_mutex.h"
#include "wv/rt_memobj.h"
#include "wv/utl_sys.h"

// The exported handle is the side record itself with nothing added, so each exported call can pass
// a vioudp_sys straight to code that takes a Sys.
struct vioudp_sys : wv::udp::Sys {
};

namespace wv::udp
{

namespace
{

// Milliseconds in one time unit. Every wait, retransmission timeout and max_idle value here is
// counted in these units, so vioudp_set_time_unit scales all of them at once.
std::atomic<uint32_t> g_unit_ms{1000};

// The thread state is read and written with acquire and release atomics, so
// vioudp_detect_thread_state can read it without the list mutex while the keep-alive thread and
// deinit still see each other's stores.
uint8_t load_state(Sys *s)
{
    return __atomic_load_n(&s->state, __ATOMIC_ACQUIRE);
}

void store_state(Sys *s, uint8_t v)
{
    __atomic_store_n(&s->state, v, __ATOMIC_RELEASE);
}

} // namespace

uint32_t unit_ms()
{
    return g_unit_ms.load(std::memory_order_relaxed);
}

// The tick is cut to 32 bits and used as milliseconds, since left_ms and rtt_stop compare it with
// multiples of unit_ms. Intervals are differences taken in unsigned arithmetic, so a wrap between
// the two ticks still gives the right span as long as the span is shorter than the wrap.
uint32_t now()
{
    return static_cast<uint32_t>(wv_get_tick_count());
}

// Reads the common header (a type byte, then sequence and tick as little-endian 32-bit words) and,
// for DATA only, the 32-bit message total after it. It fails when the input is shorter than its
// type needs. rest covers everything after the common header; payload and payload_len are set only
// for DATA, so other types leave them as they were.
bool decode(const uint8_t *p, uint32_t len, Block *b)
{
    ByteReader r(p, len);
    b->type = r.u8();
    b->seq = r.u32le();
    b->tick = r.u32le();
    if (!r.ok())
        return false;
    b->rest = p + VIOUDP_HDR_LEN;
    b->rest_len = len - VIOUDP_HDR_LEN;
    if (b->type == VIOUDP_DATA) {
        b->total = r.u32le();
        if (!r.ok())
            return false;
        b->payload = p + VIOUDP_DATA_HDR_LEN;
        b->payload_len = len - VIOUDP_DATA_HDR_LEN;
    }
    return true;
}

namespace
{

double clamp_rto(double v)
{
    return v < 3.0 ? 3.0 : (v > 10.0 ? 10.0 : v);
}

} // namespace

// Hands out the current timeout, rounded to whole units, for the next wait. An rto of 7.75 gives
// 8, and an out-of-range rto is pulled into range first.
void rtt_start(Rtt &t, uint32_t *wait_units)
{
    t.rto = clamp_rto(t.rto);
    *wait_units = static_cast<uint32_t>(t.rto + 0.5);
}

// Folds one sample into the estimate with a gain of 1/8 for the mean and 1/4 for the deviation,
// then sets timeout = mean plus four deviations. Example: srtt 4, rttvar 0.5 and a 6-unit sample
// give delta 2, srtt 4.25, rttvar 0.5 + (2 - 0.5)/4 = 0.875, and rto 4.25 + 3.5 = 7.75.
void rtt_stop(Rtt &t, uint32_t tick_sent)
{
    uint32_t el = now() - tick_sent;
    t.rtt = static_cast<double>(el) / static_cast<double>(unit_ms());
    double delta = t.rtt - t.srtt;
    t.srtt += delta / 8;
    t.rttvar += (fabs(delta) - t.rttvar) / 4;
    t.rto = clamp_rto(t.srtt + 4 * t.rttvar);
}

// Doubles the timeout after a lost wait until it reaches the 10-unit ceiling: 4 becomes 8, then
// 10, and it stays at 10.
void rtt_backoff(Rtt &t)
{
    if (t.rto < 10.0)
        t.rto = clamp_rto(t.rto * 2);
}

// Converts a wait in units to milliseconds. A wait of 0 units gives a 0 ms poll, which the
// keep-alive thread uses to drain queued blocks.
int32_t do_poll(vio *v, uint32_t units, uint8_t *buf, uint32_t *len)
{
    return do_poll_ms(v, units * unit_ms(), buf, len);
}

// Returns 0 with a block in buf, 1 when the poll reports 100, -1 when recv fails (errno tells
// which error), and -2 for any other poll result or a zero-length read. Callers give up on -2 and
// may retry on -1 and 1. buf must hold VIOUDP_BLOCK_MAX bytes.
int32_t do_poll_ms(vio *v, uint32_t ms, uint8_t *buf, uint32_t *len)
{
    int32_t p = viosocket_poll(v, 0, ms);
    if (p == 100)
        return 1;
    if (p != 0)
        return -2;
    int64_t r = v->ops.recv(v, buf, VIOUDP_BLOCK_MAX);
    if (r < 0)
        return -1;
    if (r == 0)
        return -2;
    *len = static_cast<uint32_t>(r);
    return 0;
}

// Milliseconds left of a wait of units begun at start, floored at 0. With a 1000 ms unit, a 3-unit
// wait that is 1200 ms in has 1800 left.
uint32_t left_ms(uint32_t start, uint32_t units)
{
    uint32_t full = units * unit_ms();
    uint32_t spent = now() - start;
    return spent >= full ? 0 : full - spent;
}

// Decides whether a failed or empty wait may be repeated. A receive error other than EINTR, EAGAIN
// or ETIMEDOUT ends it at once. With tick at kAllOnes the limit is a count: tries 0 to 3 retry, so
// four retries at most. Otherwise the limit is time: with max_idle 10 and 1000 ms units, retries
// go on until 10000 ms after tick.
bool need_retry(Conn *c, int32_t res, uint32_t tries, uint32_t tick)
{
    if (res == -1 && errno != EINTR && errno != EAGAIN && errno != ETIMEDOUT)
        return false;
    if (tick == kAllOnes)
        return tries < 4;
    uint32_t cur = now();
    if (cur - tick <= static_cast<uint32_t>(c->max_idle) * unit_ms())
        return true;
    trace(c, "MAX_SECOND: cur_tc: %u, last_detect_tc: %u\n", cur, tick);
    return false;
}

// Always returns 0, so failing paths can return its result directly. A code of 0 reports the
// current errno as a socket error instead of a library code; line is supplied by the caller for
// the trace.
int32_t set_last_err(comm_port *port, int line, uint32_t code)
{
    if (code != 0) {
        comm::set_error(port, code, "wv err_code: %d\n", static_cast<int>(code));
    } else {
        int e = errno;
        comm::set_error(port, 0, "socket err_code: %d\n", e);
    }
    Conn *c = conn_of(&port->vio);
    if (c != nullptr)
        trace(c, "%s: %d, %s\n", "vioudp.cpp", line, port->err_text);
    return 0;
}

// Records the peer's DISCONN as the port's error and returns 0, like set_last_err.
int32_t peer_gone(comm_port *port)
{
    comm::set_error(port, 0, "%s", "UDP peer disconnected\n");
    trace(conn_of(&port->vio), "%s", port->err_text);
    return 0;
}

// A block counts as sent only when the send operation took all of it; a port with no send
// operation fails every send.
bool send_block(vio *v, const uint8_t *b, uint32_t len)
{
    if (v->ops.send == nullptr)
        return false;
    return v->ops.send(v, b, len) == static_cast<int64_t>(len);
}

// Echoes the DETECT's sequence and tick unchanged, so the prober can match the answer to its
// sequence and advance its last-answered time to the tick of its own probe.
bool answer_detect(comm_port *port, uint32_t seq, uint32_t tick)
{
    uint8_t b[VIOUDP_HDR_LEN];
    vioudp_init_hdr(b, VIOUDP_ACK_DETECT, seq, tick);
    if (!send_block(&port->vio, b, sizeof b)) {
        set_last_err(port, __LINE__, 0);
        return false;
    }
    return true;
}

// Writes nothing unless a trace file is open. A line longer than 511 characters is cut to what the
// 512-byte buffer held, without the terminating zero; a failed write is ignored.
void trace(Conn *c, const char *fmt, ...)
{
    if (c == nullptr || c->trace_fd < 0)
        return;
    char line[512];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    if (n <= 0)
        return;
    size_t w = static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1;
    (void)!write(c->trace_fd, line, w);
}

namespace
{

// O_EXCL makes the open fail when the name already exists, which leaves trace_fd negative and
// tracing off for this connection.
bool open_trace(Conn *c)
{
    c->trace_fd = open(c->trace_name, O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0640);
    return c->trace_fd >= 0;
}

} // namespace

// Syncs the log and, once it has grown past VIOUDP_TRACE_MAX, empties it and reopens it by name
// without O_CREAT. If the file is gone by then, the reopen fails, trace_fd goes negative and
// tracing stops.
void trace_flush(Conn *c)
{
    if (c->trace_fd < 0)
        return;
    fdatasync(c->trace_fd);
    struct stat st;
    if (fstat(c->trace_fd, &st) == 0 && st.st_size > static_cast<off_t>(VIOUDP_TRACE_MAX)) {
        // The file keeps its name; its old lines go.
        (void)!ftruncate(c->trace_fd, 0);
        close(c->trace_fd);
        c->trace_fd = open(c->trace_name, O_WRONLY | O_APPEND | O_CLOEXEC);
    }
}

namespace
{

// The caller must hold the side record's mutex. A connection that is not in the list is left
// alone, so repeated calls are harmless and count drops only on a real removal.
void unlink_locked(Conn *c)
{
    Sys *s = c->sys;
    if (!c->in_list)
        return;
    if (c->prev != nullptr)
        c->prev->next = c->next;
    else
        s->head = c->next;
    if (c->next != nullptr)
        c->next->prev = c->prev;
    else
        s->tail = c->prev;
    c->prev = c->next = nullptr;
    c->in_list = false;
    s->count--;
}

} // namespace

// Takes the connection out of the keep-alive list, so the thread neither probes it nor reads its
// socket while a send uses it. The thread holds the mutex for a whole probe round, so this waits
// for any round in progress. Returns false when the port is closed or the connection destroyed,
// possibly by that thread.
bool leave_list(Conn *c)
{
    std::lock_guard<std::mutex> g(c->sys->mu);
    unlink_locked(c);
    return kind_now(c->v) != VIO_TYPE_CLOSED && !c->destroyed;
}

// Puts the connection back at the tail. Both the probe and ack times restart at now, so time spent
// in the exchange does not count toward max_idle. A destroyed or already listed connection is left
// alone. The event flag and the notify wake the thread from its untimed wait, which it enters
// whenever the list is empty.
void join_list(Conn *c)
{
    Sys *s = c->sys;
    {
        std::lock_guard<std::mutex> g(s->mu);
        if (c->in_list || c->destroyed)
            return;
        c->probe_tc = c->ack_tc = now();
        c->prev = s->tail;
        c->next = nullptr;
        if (s->tail != nullptr)
            s->tail->next = c;
        else
            s->head = c;
        s->tail = c;
        c->in_list = true;
        s->count++;
        s->event = true;
    }
    s->cv.notify_all();
}

namespace
{

// The first grant of a block for a message longer than the caller's buffer;
// it doubles from there as the blocks arrive.
constexpr uint32_t kLandingFirst = 256 * 1024;

// Memory comes from the caller's memobj when one is given, otherwise from the session heap.
// landing_free must get the same memobj so the allocation and the free match.
void *landing_alloc(sess_ctx *sess, rt_memobj *memobj, uint32_t len)
{
    return memobj != nullptr ? memobj->alloc(sess, memobj->src, len, __FILE__, __LINE__)
                             : mem_malloc_ex(sess, len, __FILE__, __LINE__);
}

// Null is ignored. With a memobj that has no free function, nothing is released here.
void landing_free(sess_ctx *sess, rt_memobj *memobj, uint8_t *p)
{
    if (p == nullptr)
        return;
    if (memobj != nullptr) {
        if (memobj->free != nullptr)
            memobj->free(sess, memobj->src, p);
    } else {
        mem_free(sess, p);
    }
}

} // namespace

// Lands the message in the caller's buffer when that buffer is non-null and holds the whole total;
// owned then stays null. Otherwise it allocates a first grant. Returns 1, or 0 after setting an
// error. Example: a total of 100000 with a 4096-byte buffer starts with 100000 bytes, and a total
// of 1000000 starts with 262144.
int32_t landing_open(sess_ctx *sess, rt_memobj *memobj, comm_port *port, Landing *l, uint32_t total,
                     uint8_t *buf, uint32_t capacity)
{
    *l = Landing{};
    if (total > VIOUDP_MSG_MAX)
        return set_last_err(port, __LINE__, CR_MSG_TOO_LONG);
    l->total = total;
    if (capacity >= total && buf != nullptr) {
        l->dst = buf;
        l->room = capacity;
        return 1;
    }
    return landing_room(sess, memobj, port, l, total < kLandingFirst ? total : kLandingFirst);
}

// Makes the landing hold at least end bytes. Room grows to twice the old room, but at least
// kLandingFirst, at least end and never past total, and the old bytes are copied. Example with
// total 1000000: 262144 grows to 524288, then to 1000000. A total of 0 with no caller buffer gets
// a 1-byte block, so dst is never null.
int32_t landing_room(sess_ctx *sess, rt_memobj *memobj, comm_port *port, Landing *l, uint64_t end)
{
    if (end <= l->room && l->dst != nullptr)
        return 1;
    if (end > l->total)
        return set_last_err(port, __LINE__, CR_MSG_TOO_LONG);
    uint64_t room = static_cast<uint64_t>(l->room) * 2;
    if (room < kLandingFirst)
        room = kLandingFirst;
    if (room < end)
        room = end;
    if (room > l->total)
        room = l->total;
    if (room == 0)
        room = 1;
    auto *p = static_cast<uint8_t *>(landing_alloc(sess, memobj, static_cast<uint32_t>(room)));
    if (p == nullptr)
        return set_last_err(port, __LINE__, CR_OUT_OF_MEMORY);
    // Growth never starts from a caller buffer: landing_open uses that buffer only when it already
    // holds the whole total, so the early return above always catches it. Only memory allocated
    // here is copied and freed.
    if (l->owned != nullptr) {
        memcpy(p, l->owned, l->room);
        landing_free(sess, memobj, l->owned);
    }
    l->owned = l->dst = p;
    l->room = static_cast<uint32_t>(room);
    return 1;
}

// Frees only memory allocated here; a caller's buffer stays with the caller.
void landing_drop(sess_ctx *sess, rt_memobj *memobj, Landing *l)
{
    landing_free(sess, memobj, l->owned);
    l->owned = l->dst = nullptr;
    l->room = 0;
}

namespace
{

// ---- Keep-alive thread ------------------------------------------------------------------

void close_from_thread(Conn *c)
{
    // The plain close; the record leaves the list without the mutex, which
    // this thread holds.
    viosocket_close_low(c->v, 0);
}

// Runs one keep-alive round with the list mutex held. The first pass probes each connection not
// probed for over a unit, using its next sequence and the send tick. It closes a connection whose
// latest probe came max_idle units or more after the last answered one: with max_idle 5 and 1000
// ms units, five seconds unanswered. The second pass drains every socket.
void probe_round(Sys *s)
{
    uint32_t unit = unit_ms();
    for (Conn *c = s->head; c != nullptr;) {
        // next is read before the body because a closed record leaves the list.
        Conn *next = c->next;
        uint32_t t = now();
        if (t - c->probe_tc > unit) {
            if (c->probe_tc - c->ack_tc >= static_cast<uint32_t>(c->max_idle) * unit) {
                trace(c, "MAX_SECOND: send_tc: %u, ack_tc: %u\n", c->probe_tc, c->ack_tc);
                close_from_thread(c);
            } else {
                c->probe_tc = t;
                uint8_t b[VIOUDP_HDR_LEN];
                vioudp_init_hdr(b, VIOUDP_DETECT, c->seq, t);
                send_block(c->v, b, sizeof b);
                trace(c, "#DETECT, seq: %u, send_tc: %u\n", c->seq, t);
            }
        }
        c = next;
    }
    for (Conn *c = s->head; c != nullptr;) {
        Conn *next = c->next;
        for (;;) {
            uint8_t buf[VIOUDP_BLOCK_MAX];
            uint32_t len = 0;
            // Zero-wait polls empty the socket. A result of 1 means nothing is queued and moves on
            // to the next connection; a transient error does the same, and any other failure
            // closes the connection.
            int32_t r = do_poll(c->v, 0, buf, &len);
            if (r == 1)
                break;
            if (r == -2) {
                trace(c, "FAIL, read 0 bytes\n");
                close_from_thread(c);
                break;
            }
            if (r == -1) {
                if (errno == EINTR || errno == EAGAIN || errno == ETIMEDOUT)
                    break;
                trace(c, "FAIL, socket err_code: %d\n", errno);
                close_from_thread(c);
                break;
            }
            Block b;
            // A block that does not decode is skipped and the drain goes on.
            if (!decode(buf, len, &b))
                continue;
            if (b.type == VIOUDP_ACK_DETECT && b.seq == c->seq) {
                trace(c, "#ACK_DETECT, seq: %u, tc: %u\n", b.seq, b.tick);
                // Compares through a signed difference, so a tick past a 32-bit wrap still counts
                // as newer and a late answer to an older probe never moves ack_tc back.
                if (static_cast<int32_t>(b.tick - c->ack_tc) > 0)
                    c->ack_tc = b.tick;
            } else if (b.type == VIOUDP_DISCONN) {
                trace(c, "#DISCONN, seq: %u\n", b.seq);
                close_from_thread(c);
                break;
            } else {
                trace(c, "%s, seq: %u => need_seq: %u\n", vioudp_get_msg_type(b.type), b.seq,
                      c->seq);
            }
        }
        c = next;
    }
}

// Sleeps untimed until join_list raises event or deinit asks it to stop. Then it runs probe rounds
// one unit apart while the list is non-empty, and goes back to sleep when the list empties. The
// mutex is held except during the waits, so senders and receivers change the list only between
// rounds. A stop request is answered with STOPPED before the thread returns.
void detect_thread(Sys *s)
{
    std::unique_lock<std::mutex> lk(s->mu);
    for (;;) {
        s->cv.wait(lk, [s] { return s->event || load_state(s) == VIOUDP_THREAD_STOPPING; });
        // Cleared so that the next untimed wait needs a fresh join_list to wake.
        s->event = false;
        for (;;) {
            if (load_state(s) == VIOUDP_THREAD_STOPPING) {
                store_state(s, VIOUDP_THREAD_STOPPED);
                return;
            }
            if (s->head == nullptr)
                break;
            probe_round(s);
            // The pause is a timed wait, so that shut-down need not outwait it.
            s->cv.wait_for(lk, std::chrono::milliseconds(unit_ms()),
                           [s] { return load_state(s) == VIOUDP_THREAD_STOPPING; });
        }
    }
}

// The client side shares one side record per process, made on first use by vioudp_client_sys.
std::mutex g_client_mu;
vioudp_sys *g_client = nullptr;

// A socket numbered 0, 1 or 2 would be written to by whatever expects those
// to be the standard streams: such a number is traded for one above.
int socket_above_2(int family)
{
    // fcntl duplicates the socket to the lowest free number of 3 or more. errno from fcntl is kept
    // across the close, so a failed duplicate, returned as -1, still reports its own error.
    int s = socket(family, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (s >= 0 && s <= 2) {
        int d = fcntl(s, F_DUPFD_CLOEXEC, 3);
        int e = errno;
        close(s);
        errno = e;
        s = d;
    }
    return s;
}

// Compares family and address only, never the port. A family other than IPv4 or IPv6 never
// matches.
bool same_ip(const sockaddr *a, const sockaddr_storage *b)
{
    if (a->sa_family != b->ss_family)
        return false;
    if (a->sa_family == AF_INET)
        return reinterpret_cast<const sockaddr_in *>(a)->sin_addr.s_addr ==
               reinterpret_cast<const sockaddr_in *>(b)->sin_addr.s_addr;
    if (a->sa_family == AF_INET6)
        return memcmp(&reinterpret_cast<const sockaddr_in6 *>(a)->sin6_addr,
                      &reinterpret_cast<const sockaddr_in6 *>(b)->sin6_addr, sizeof(in6_addr)) == 0;
    return false;
}

// One connect attempt to one resolved address: 1 connected, 0 failed (the
// socket closed again).
int32_t connect_one(comm_port *port, Conn *c, const addrinfo *ai)
{
    vio *v = &port->vio;
    int s = socket_above_2(ai->ai_family);
    if (s < 0) {
        comm::set_error(port, CR_IPSOCK_ERROR, wv_client_errors[CR_IPSOCK_ERROR - CR_MIN_ERROR],
                        errno);
        return 0;
    }
    wv_vio_setsocket(v, static_cast<uint64_t>(s));
    v->type = VIO_TYPE_UDP;
    uint8_t req[VIOUDP_REQ_LEN];
    vioudp_build_req_conn(req, c->udp_mode, c->block_count, c->max_idle);
    // The request is sent once, unconnected, to the resolved address; the rounds below only wait
    // for the answer and do not send it again.
    ssize_t w = sendto(s, req, sizeof req, MSG_NOSIGNAL, ai->ai_addr, ai->ai_addrlen);
    auto fail = [&](uint32_t code, const char *text) {
        comm::set_error(port, code, "%s", text);
        close(s);
        v->sd = v->fd = 0;
        return 0;
    };
    if (w != static_cast<ssize_t>(sizeof req))
        return fail(CR_CONNECTION_ERROR, "UDP connect request could not be sent");
    // Each round waits one unit. A round with no block, or with a transient receive error, counts
    // a try, and the fifth such round fails with CR_CONN_HOST_ERROR. Blocks from other addresses
    // are dropped without counting a try.
    uint32_t tries = 0;
    for (;;) {
        int32_t p = viosocket_poll(v, 0, unit_ms());
        if (p != 0 && p != 100)
            return fail(CR_CONNECTION_ERROR, "UDP connect: poll failed");
        int32_t res = 1;
        uint8_t in[1024];
        sockaddr_storage from{};
        socklen_t fl = sizeof from;
        ssize_t n = 0;
        if (p == 0) {
            n = recvfrom(s, in, sizeof in, 0, reinterpret_cast<sockaddr *>(&from), &fl);
            if (n == 0)
                return fail(CR_CONNECTION_ERROR, "UDP connect: empty reply");
            res = n < 0 ? -1 : 0;
        }
        if (res == 0 && !same_ip(ai->ai_addr, &from)) {
            // Only the address the request went to may answer it; the port
            // may differ, a server hands the connection to a socket of its own.
            continue;
        }
        if (res == 0) {
            uint8_t mode = 0, idle = 0, blocks = 0;
            int32_t pr = vioudp_parse_res_conn(in, static_cast<uint32_t>(n), &mode, &idle, &blocks);
            if (pr != 0) {
                char t[96];
                snprintf(t, sizeof t, "UDP connect refused or invalid reply (%d)", pr);
                return fail(CR_CONNECTION_ERROR, t);
            }
            // Connects the socket to the address and port that actually replied, so later send and
            // recv talk only to that peer and the kernel drops datagrams from anywhere else.
            if (connect(s, reinterpret_cast<sockaddr *>(&from), fl) != 0)
                return fail(CR_CONNECTION_ERROR,
                            "UDP connect: connect to the replying address failed");
            // The server's answer replaces the values offered in the request, and the
            // per-connection state starts fresh: sequence 0, a default timer, no saved block, not
            // destroyed.
            c->udp_mode = mode;
            c->max_idle = idle;
            c->block_count = blocks;
            c->seq = 0;
            c->rtt = Rtt{};
            c->saved_len = 0;
            c->destroyed = false;
            memcpy(v->peer_sockaddr, &from,
                   fl < sizeof v->peer_sockaddr ? fl : sizeof v->peer_sockaddr);
            if (c->trace_fd >= 0) {
                sockaddr_storage own{};
                socklen_t ol = sizeof own;
                if (getsockname(s, reinterpret_cast<sockaddr *>(&own), &ol) == 0) {
                    char text[INET6_ADDRSTRLEN] = "";
                    uint16_t pp = 0;
                    if (from.ss_family == AF_INET) {
                        auto *a = reinterpret_cast<sockaddr_in *>(&from);
                        inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
                        pp = ntohs(a->sin_port);
                    } else if (from.ss_family == AF_INET6) {
                        auto *a = reinterpret_cast<sockaddr_in6 *>(&from);
                        inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
                        pp = ntohs(a->sin6_port);
                    }
                    // Any family other than IPv4 is read as IPv6 for the local port.
                    uint16_t op = own.ss_family == AF_INET
                                      ? ntohs(reinterpret_cast<sockaddr_in *>(&own)->sin_port)
                                      : ntohs(reinterpret_cast<sockaddr_in6 *>(&own)->sin6_port);
                    trace(c,
                          "UDP socket: %d, ai_family: %d, self_port: %d, peer_ip: %s, "
                          "peer_port: %d\n\n",
                          s, own.ss_family, op, text, pp);
                }
            }
            wv_net_init(port);
            trace(
                c,
                "##############ENABLE_UDP=%d, UDP_MAX_IDLE=%d, UDP_BTU_COUNT=%d##############\n\n",
                mode, idle, blocks);
            return 1;
        }
        if (res == -1 && errno != EINTR && errno != EAGAIN && errno != ETIMEDOUT)
            return fail(CR_CONNECTION_ERROR, "UDP connect: receive failed");
        if (tries >= 4)
            return fail(CR_CONN_HOST_ERROR, "UDP connect: no reply from the server");
        tries++;
    }
}

} // namespace

// ---- Stop-and-wait --------------------------------------------------------------------

namespace
{

// Sends one message as consecutive DATA blocks; each block must be acknowledged before the next
// one goes. Every block carries its sequence and the whole length as total. Its send tick is
// refreshed on every resend, so the tick echoed in an ACK times that very attempt. Returns 1 when
// done, or 0 with the port's error set.
int32_t send_single(comm_port *port, const uint8_t *data, uint32_t len)
{
    vio *v = &port->vio;
    Conn *c = conn_of(v);
    // The connection stays out of the keep-alive list after the send; only a completed receive
    // puts it back.
    if (!leave_list(c))
        return set_last_err(port, __LINE__, CR_CONNECTION_ERROR);
    if (c->sys->side == 1)
        trace_flush(c);
    // Drops any block kept from the previous exchange. An empty message then sends nothing.
    c->saved_len = 0;
    if (len == 0)
        return 1;
    trace(c, "\n%s\n##############start_seq: %u, msg_len: %d##############\n", "vioudp_send_single",
          c->seq, static_cast<int>(len));
    uint8_t blk[VIOUDP_BLOCK_MAX];
    // pieces is len divided by VIOUDP_PAYLOAD_MAX, rounded up, so a message one byte over a
    // multiple needs one more, one-byte block.
    uint32_t pieces = (len + VIOUDP_PAYLOAD_MAX - 1) / VIOUDP_PAYLOAD_MAX;
    for (uint32_t i = 0; i < pieces; i++) {
        uint32_t off = i * VIOUDP_PAYLOAD_MAX;
        uint32_t n = len - off < VIOUDP_PAYLOAD_MAX ? len - off : VIOUDP_PAYLOAD_MAX;
        // Sequences advance by one per block, so after the last block c->seq already holds the
        // first sequence the peer's reply will use.
        uint32_t my = c->seq++;
        bool last = i + 1 == pieces;
        vioudp_init_hdr(blk, VIOUDP_DATA, my, 0);
        store_le32(blk + 9, len);
        memcpy(blk + VIOUDP_DATA_HDR_LEN, data + off, n);
        uint32_t blen = n + VIOUDP_DATA_HDR_LEN;
        uint32_t tries = 0;
        bool acked = false;
        while (!acked) {
            uint32_t sent_tc = now();
            store_le32(blk + 5, sent_tc);
            if (!send_block(v, blk, blen))
                return set_last_err(port, __LINE__, 0);
            trace(c, "#DATA, seq: %u\n", my);
            uint32_t wait = 0;
            rtt_start(c->rtt, &wait);
            uint32_t left = wait;
            for (;;) {
                uint32_t t0 = now();
                uint8_t in[VIOUDP_BLOCK_MAX];
                uint32_t il = 0;
                // left is in units. Each unwanted block takes the whole units it cost off the
                // wait, and when nothing is left the same block is sent again.
                int32_t r = do_poll(v, left, in, &il);
                if (r == -2)
                    return set_last_err(port, __LINE__, 0);
                if (r != 0) {
                    trace(c, "FAIL, try_cnt: %d, wait_sec: %d\n", static_cast<int>(tries),
                          static_cast<int>(wait));
                    // This retry is limited by count: one block is resent at most four times after
                    // losses, with the timeout doubled each time up to 10 units.
                    if (!need_retry(c, r, tries, kAllOnes))
                        return set_last_err(port, __LINE__, 0);
                    tries++;
                    rtt_backoff(c->rtt);
                    break; // the same block again
                }
                // Any arriving block, wanted or not, resets the loss count.
                tries = 0;
                Block b;
                if (decode(in, il, &b)) {
                    // Besides an ACK, the last block also counts as delivered when reply DATA or a
                    // DETECT carries the next sequence. A reply block is kept whole in saved, and
                    // the next receive starts from it instead of waiting.
                    if (last && b.type == VIOUDP_DATA && b.seq == c->seq) {
                        // The peer's reply began: it has the whole message.
                        memcpy(c->saved, in, il);
                        c->saved_len = il;
                        trace(c, "OVER=>#DATA, seq: %u\n\n", b.seq);
                        return 1;
                    }
                    if (last && b.type == VIOUDP_DETECT && b.seq == c->seq) {
                        trace(c, "OVER=>#DETECT, seq: %u\n\n", b.seq);
                        return answer_detect(port, b.seq, b.tick) ? 1 : 0;
                    }
                    if (b.type == VIOUDP_DISCONN) {
                        trace(c, "#DISCONN, seq: %u\n", b.seq);
                        return peer_gone(port);
                    }
                    // DATA or a DETECT carrying this block's own sequence also acknowledges it,
                    // but only a real ACK feeds the timer, because only an ACK echoes this
                    // attempt's tick.
                    if ((b.type == VIOUDP_ACK || b.type == VIOUDP_DATA ||
                         b.type == VIOUDP_DETECT) &&
                        b.seq == my) {
                        if (b.type == VIOUDP_ACK)
                            rtt_stop(c->rtt, b.tick);
                        trace(c, "#ACK, seq: %u\n", my);
                        acked = true;
                        break;
                    }
                    trace(c, "%s, seq: %u => need_seq: %u\n", vioudp_get_msg_type(b.type), b.seq,
                          my);
                }
                // Elapsed time is counted in whole units, rounded down.
                uint32_t spent = (now() - t0) / unit_ms();
                if (spent >= left)
                    break; // the wait is used up: the block again, no retry counted
                left -= spent;
            }
        }
    }
    return 1;
}

// A DATA block fits its place when its total is the message's and its
// payload is what that place holds: 499 bytes, the rest for the last.
bool data_fits(const Block &b, uint32_t total, uint32_t index)
{
    // A zero total never fits, so a zero-length message cannot start a receive.
    if (b.total != total || total == 0)
        return false;
    uint64_t off = static_cast<uint64_t>(index) * VIOUDP_PAYLOAD_MAX;
    // An index past the end fails, for example index 2 of a message whose total is exactly two
    // full blocks.
    if (off >= total)
        return false;
    uint64_t want = total - off < VIOUDP_PAYLOAD_MAX ? total - off : VIOUDP_PAYLOAD_MAX;
    return b.payload_len == want;
}

// Receives one message block by block, acknowledging each DATA and waiting for the next sequence;
// the first block may be the one send_single saved. On success, *buf points at the allocation if
// one was made, *len_out is the total, and the connection rejoins the keep-alive list. On failure,
// any allocation is freed and 0 is returned.
int32_t recv_single(sess_ctx *sess, rt_memobj *memobj, comm_port *port, uint32_t *len_out,
                    uint8_t **buf, uint32_t capacity)
{
    vio *v = &port->vio;
    Conn *c = conn_of(v);
    if (kind_now(v) == VIO_TYPE_CLOSED)
        return set_last_err(port, __LINE__, CR_CONNECTION_ERROR);
    // Side 0 flushes its trace at the start of a receive, while side 1 does so at the start of a
    // send.
    if (c->sys->side == 0)
        trace_flush(c);
    trace(c, "\n%s\n##############start_seq: %u##############\n", "vioudp_recv_single", c->seq);
    uint8_t in[VIOUDP_BLOCK_MAX];
    uint32_t il = 0;
    Block b;
    bool have = false;
    if (c->saved_len != 0) {
        memcpy(in, c->saved, c->saved_len);
        il = c->saved_len;
        c->saved_len = 0;
        // A saved block is used only when it is DATA at the expected sequence and fits as the
        // first block; anything else is dropped and the loop below waits afresh.
        have = decode(in, il, &b) && b.type == VIOUDP_DATA && b.seq == c->seq &&
               b.total <= VIOUDP_MSG_MAX && data_fits(b, b.total, 0);
    }
    // While heard is kAllOnes, need_retry limits waits by count. After the first block arrives it
    // limits them by the time since the last block heard.
    uint32_t heard = kAllOnes;
    uint32_t tries = 0;
    while (!have) {
        uint32_t wait = 0;
        rtt_start(c->rtt, &wait);
        int32_t r = do_poll(v, wait, in, &il);
        if (r == -2)
            return set_last_err(port, __LINE__, 0);
        if (r != 0) {
            trace(c, "FAIL, try_cnt: %d, wait_sec: %d\n", static_cast<int>(tries),
                  static_cast<int>(wait));
            if (!need_retry(c, r, tries, heard))
                return set_last_err(port, __LINE__, 0);
            tries++;
            rtt_backoff(c->rtt);
            continue;
        }
        tries = 0;
        heard = now();
        if (!decode(in, il, &b))
            continue;
        if (b.type == VIOUDP_DISCONN) {
            trace(c, "#DISCONN, seq: %u\n", b.seq);
            return peer_gone(port);
        }
        // A probe at the expected sequence is answered and the wait goes on; probes for other
        // sequences are only traced.
        if (b.type == VIOUDP_DETECT && b.seq == c->seq) {
            trace(c, "#DETECT, seq: %u\n", b.seq);
            if (!answer_detect(port, b.seq, b.tick))
                return 0;
            continue;
        }
        if (b.type == VIOUDP_DATA && b.seq == c->seq) {
            if (b.total > VIOUDP_MSG_MAX)
                return set_last_err(port, __LINE__, CR_MSG_TOO_LONG);
            if (data_fits(b, b.total, 0)) {
                have = true;
                break;
            }
        }
        trace(c, "%s, seq: %u => need_seq: %u\n", vioudp_get_msg_type(b.type), b.seq, c->seq);
    }
    if (b.total > VIOUDP_MSG_MAX)
        return set_last_err(port, __LINE__, CR_MSG_TOO_LONG);
    uint32_t total = b.total;
    Landing l;
    if (!landing_open(sess, memobj, port, &l, total, *buf, capacity))
        return 0;
    memcpy(l.dst, b.payload, b.payload_len);
    uint32_t got = b.payload_len;
    uint32_t first_seq = b.seq;
    uint32_t last_seq = b.seq;
    uint32_t last_tick = b.tick;
    // The expected sequence moves past the block just taken.
    c->seq = b.seq + 1;
    uint8_t ack[VIOUDP_HDR_LEN];
    // Each round acknowledges the last block taken, echoing its tick so the sender can time the
    // trip, then waits for the next block. The slot is the distance from the first sequence: with
    // first_seq 7, the block with seq 9 must fit the third slot.
    while (got < total) {
        vioudp_init_hdr(ack, VIOUDP_ACK, last_seq, last_tick);
        uint32_t ack_tc = now();
        if (!send_block(v, ack, sizeof ack)) {
            landing_drop(sess, memobj, &l);
            return set_last_err(port, __LINE__, 0);
        }
        // repeated marks a round in which the ACK was sent more than once. Such a round gives no
        // timer sample, because the arriving DATA cannot be tied to one particular send.
        bool repeated = false;
        uint32_t tries2 = 0;
        bool took = false;
        while (!took) {
            uint32_t wait = 0;
            rtt_start(c->rtt, &wait);
            uint32_t left = wait;
            for (;;) {
                uint32_t t0 = now();
                int32_t r = do_poll(v, left, in, &il);
                if (r == -2) {
                    landing_drop(sess, memobj, &l);
                    return set_last_err(port, __LINE__, 0);
                }
                if (r != 0) {
                    // Timeouts here are limited by count, unlike the wait for the first block,
                    // which is limited by time once something has been heard.
                    if (!need_retry(c, r, tries2, kAllOnes)) {
                        landing_drop(sess, memobj, &l);
                        return set_last_err(port, __LINE__, 0);
                    }
                    tries2++;
                    rtt_backoff(c->rtt);
                    break;
                }
                tries2 = 0;
                if (decode(in, il, &b)) {
                    if (b.type == VIOUDP_DISCONN) {
                        landing_drop(sess, memobj, &l);
                        return peer_gone(port);
                    }
                    // Only the exact next sequence, with the right total and size, is taken. Other
                    // blocks, such as a resent earlier DATA, are traced and ignored, and the ACK
                    // goes out again when the wait runs out.
                    if (b.type == VIOUDP_DATA && b.seq == c->seq &&
                        data_fits(b, total, b.seq - first_seq)) {
                        took = true;
                        break;
                    }
                    trace(c, "%s, seq: %u => need_seq: %u\n", vioudp_get_msg_type(b.type), b.seq,
                          c->seq);
                }
                uint32_t spent = (now() - t0) / unit_ms();
                if (spent >= left)
                    break;
                left -= spent;
            }
            if (!took) {
                if (!send_block(v, ack, sizeof ack)) {
                    landing_drop(sess, memobj, &l);
                    return set_last_err(port, __LINE__, 0);
                }
                repeated = true;
            }
        }
        // ack_tc is this side's own send time, so the sample spans from the ACK to the next DATA.
        if (!repeated)
            rtt_stop(c->rtt, ack_tc);
        if (!landing_room(sess, memobj, port, &l, static_cast<uint64_t>(got) + b.payload_len)) {
            landing_drop(sess, memobj, &l);
            return 0;
        }
        memcpy(l.dst + got, b.payload, b.payload_len);
        got += b.payload_len;
        last_seq = b.seq;
        last_tick = b.tick;
        c->seq = b.seq + 1;
    }
    // The last block's ACK ends the message and is sent only once.
    vioudp_init_hdr(ack, VIOUDP_ACK, last_seq, last_tick);
    if (!send_block(v, ack, sizeof ack)) {
        landing_drop(sess, memobj, &l);
        return set_last_err(port, __LINE__, 0);
    }
    // When the caller's buffer held the message directly, *buf stays as it was.
    if (l.owned != nullptr)
        *buf = l.owned;
    *len_out = total;
    // Only a fully received message puts the connection back under keep-alive probing.
    join_list(c);
    return 1;
}

// These adapters match the kind table's signatures; each one ignores its extra parameters and
// forwards to the exported call.
int32_t udp_connect(sess_ctx *sess, comm_port *port, const char *host, uint16_t port_no, int32_t,
                    void *, comm_zid_adapt *zids)
{
    return vioudp_connect_server(sess, port, host, port_no, zids);
}

int32_t udp_send(sess_ctx *, comm_port *port, const void *msg, uint32_t len)
{
    return vioudp_msg_send(port, msg, len);
}

int32_t udp_recv(sess_ctx *sess, rt_memobj *memobj, comm_port *port, uint32_t *len, uint8_t **msg,
                 uint32_t capacity, uint32_t *)
{
    return vioudp_msg_recv(sess, memobj, port, len, msg, capacity);
}

// Does nothing and reports 0.
int32_t udp_noop(vio *)
{
    return 0;
}

int32_t udp_keepalive(vio *, int32_t)
{
    return 0;
}

const vio_ops kUdpOps = {
    nullptr, nullptr, nullptr, nullptr, udp_keepalive, udp_noop,
    nullptr, nullptr, nullptr, nullptr, udp_noop,
};

const comm_kind_tab kUdpKind = {
    &kUdpOps, udp_connect,        udp_send,        udp_recv, nullptr,
    nullptr,  vioudp_udp_destroy, vioudp_udp_free, nullptr,  nullptr,
};

} // namespace

// Returns the single static table for the UDP kind.
const comm_kind_tab *kind()
{
    return &kUdpKind;
}

} // namespace wv::udp

using namespace wv::udp;
using wv::store_le32;

// ---- Exported calls ------------------------------------------------------------------------

uint32_t vioudp_init_hdr(uint8_t *block, uint8_t type, uint32_t seq, uint32_t tick)
{
    // Writes type at byte 0, then sequence and tick as little-endian 32-bit words at bytes 1 and
    // 5. It returns the header length so callers can size the block.
    block[0] = type;
    store_le32(block + 1, seq);
    store_le32(block + 5, tick);
    return VIOUDP_HDR_LEN;
}

const char *vioudp_get_msg_type(uint8_t type)
{
    // The table is indexed by the type number itself, so its order must follow the type values;
    // numbers 7 and above come back as #UNKNOWN.
    static const char *const names[] = {"#DATA",    "#ACK",   "#DETECT",   "#ACK_DETECT",
                                        "#DISCONN", "#RESET", "#ACK_RESET"};
    return type < 7 ? names[type] : "#UNKNOWN";
}

uint32_t vioudp_build_req_conn(uint8_t *out, uint8_t udp_mode, uint8_t block_count,
                               uint8_t max_idle)
{
    // Zero-filled first, so unused bytes are 0. The magic goes at byte 6, the mode at 10, the
    // block count at 18 and max idle at 19, the same offsets vioudp_parse_req_conn reads.
    memset(out, 0, VIOUDP_REQ_LEN);
    store_le32(out + 6, VIOUDP_MAGIC);
    out[10] = udp_mode;
    out[18] = block_count;
    out[19] = max_idle;
    return VIOUDP_REQ_LEN;
}

namespace
{

// Uses the same ranges vioudp_udp_create clamps to: a nonzero mode, max idle from 5 to 60 and a
// block count from 4 to 32.
bool values_ok(uint8_t mode, uint8_t idle, uint8_t blocks)
{
    return mode != 0 && idle >= 5 && idle <= 60 && blocks >= 4 && blocks <= 32;
}

} // namespace

// A short input, a wrong magic or an out-of-range value returns -1 and leaves the outputs
// untouched. Reads past the end show up through ok(), and len is also checked against the full
// request length.
int32_t vioudp_parse_req_conn(const uint8_t *in, uint32_t len, uint8_t *udp_mode,
                              uint8_t *block_count, uint8_t *max_idle)
{
    wv::ByteReader r(in, len);
    r.skip(6);
    uint32_t magic = r.u32le();
    uint8_t mode = r.u8();
    r.skip(7);
    uint8_t blocks = r.u8();
    uint8_t idle = r.u8();
    if (!r.ok() || len < VIOUDP_REQ_LEN || magic != VIOUDP_MAGIC || !values_ok(mode, idle, blocks))
        return -1;
    *udp_mode = mode;
    *block_count = blocks;
    *max_idle = idle;
    return 0;
}

uint32_t vioudp_build_res_conn(uint8_t *out, int32_t result, uint8_t udp_mode, uint8_t max_idle,
                               uint8_t block_count)
{
    // The result is a 32-bit word at byte 10, and mode, max idle and block count sit at bytes 64,
    // 65 and 66. Here max idle comes before block count, the reverse of the request.
    memset(out, 0, VIOUDP_RES_LEN);
    store_le32(out + 10, static_cast<uint32_t>(result));
    out[64] = udp_mode;
    out[65] = max_idle;
    out[66] = block_count;
    return VIOUDP_RES_LEN;
}

// A negative result is returned as it stands, so connect_one can show the server's refusal code. A
// non-negative result still needs values in range.
int32_t vioudp_parse_res_conn(const uint8_t *in, uint32_t len, uint8_t *udp_mode, uint8_t *max_idle,
                              uint8_t *block_count)
{
    wv::ByteReader r(in, len);
    r.skip(10);
    int32_t result = r.i32le();
    // Moves to byte 64: 10 bytes skipped plus 4 read make 14.
    r.skip(64 - 14);
    uint8_t mode = r.u8();
    uint8_t idle = r.u8();
    uint8_t blocks = r.u8();
    if (!r.ok())
        return -1;
    if (result < 0)
        return result;
    if (!values_ok(mode, idle, blocks))
        return -1;
    *udp_mode = mode;
    *max_idle = idle;
    *block_count = blocks;
    return 0;
}

// Side 1 is what vioudp_client_sys uses and what trace names label as the client. Which side
// flushes its trace on send and which on receive also depends on it.
vioudp_sys *vioudp_init_sys(uint8_t side)
{
    auto *s = new (std::nothrow) vioudp_sys;
    if (s == nullptr)
        return nullptr;
    s->side = side;
    return s;
}

void vioudp_deinit_sys(vioudp_sys *rec)
{
    if (rec == nullptr)
        return;
    {
        std::lock_guard<std::mutex> g(rec->mu);
        // Only a running thread is moved to STOPPING; a thread that never started or has already
        // stopped keeps its state.
        if (load_state(rec) == VIOUDP_THREAD_RUNNING)
            store_state(rec, VIOUDP_THREAD_STOPPING);
    }
    rec->cv.notify_all();
    // The thread is waited for on both sides: the library that holds its
    // code may be unloaded next.
    wv::comm::thread_wait(&rec->th);
    {
        // Ports still open keep pointing at the record: they lose it here.
        std::lock_guard<std::mutex> g(rec->mu);
        // Each remaining record is detached, with links and in_list cleared, so a later
        // unlink_locked on it does nothing.
        for (Conn *c = rec->head; c != nullptr;) {
            Conn *n = c->next;
            c->in_list = false;
            c->prev = c->next = nullptr;
            c = n;
        }
        rec->head = rec->tail = nullptr;
        rec->count = 0;
    }
    delete rec;
}

// The record is made on the first call under g_client_mu and shared afterwards. A failed
// allocation returns null, and the next call tries again.
vioudp_sys *vioudp_client_sys(void)
{
    std::lock_guard<std::mutex> g(g_client_mu);
    if (g_client == nullptr)
        g_client = vioudp_init_sys(1);
    return g_client;
}

// The global is cleared under its mutex, but the record is torn down after the mutex is released,
// so waiting for the keep-alive thread never holds g_client_mu. A later vioudp_client_sys makes a
// new record.
void vioudp_client_sys_end(void)
{
    vioudp_sys *s;
    {
        std::lock_guard<std::mutex> g(g_client_mu);
        s = g_client;
        g_client = nullptr;
    }
    vioudp_deinit_sys(s);
}

// Starts the thread only from NONE. It returns 1 when the thread is running or already was, and 0
// for a null record, a stopping or stopped thread, or a failed start. The state is set to RUNNING
// before the start and set back to NONE if the start fails. The mutex is held throughout, so the
// new thread's first lock waits until this returns.
int32_t vioudp_detect_thread_start(vioudp_sys *rec)
{
    if (rec == nullptr)
        return 0;
    std::lock_guard<std::mutex> g(rec->mu);
    if (load_state(rec) != VIOUDP_THREAD_NONE)
        return load_state(rec) == VIOUDP_THREAD_RUNNING ? 1 : 0;
    store_state(rec, VIOUDP_THREAD_RUNNING);
    if (!wv::comm::thread_start(
            &rec->th, "vioudp_detect_thread", "vioudp_detect_thread", "Thread for vioudp detect",
            [](void *s) { detect_thread(static_cast<vioudp_sys *>(s)); }, rec)) {
        store_state(rec, VIOUDP_THREAD_NONE);
        return 0;
    }
    return 1;
}

// Reports 0 for a null record.
uint8_t vioudp_detect_thread_state(vioudp_sys *rec)
{
    return rec == nullptr ? 0 : load_state(rec);
}

uint32_t vioudp_detect_count(vioudp_sys *rec)
{
    if (rec == nullptr)
        return 0;
    std::lock_guard<std::mutex> g(rec->mu);
    return rec->count;
}

// Makes the per-connection record, clamps the requested values into the ranges the handshake
// accepts (mode 0 becomes 1, max idle 70 becomes 60, block count 2 becomes 4) and hangs the record
// on the port. Returns 0 for a null argument or a failed allocation. The trace name joins side,
// local time, tick and record address, so ports made in the same second still get different names.
int32_t vioudp_udp_create(sess_ctx *, vio *v, vioudp_sys *rec, int32_t trace_mode, uint8_t udp_mode,
                          uint8_t max_idle, uint8_t block_count)
{
    if (v == nullptr || rec == nullptr)
        return 0;
    auto *c = new (std::nothrow) Conn;
    if (c == nullptr)
        return 0;
    c->sys = rec;
    c->v = v;
    c->trace_mode = trace_mode;
    c->udp_mode = udp_mode == 0 ? 1 : udp_mode;
    c->max_idle = max_idle < 5 ? 5 : (max_idle > 60 ? 60 : max_idle);
    c->block_count = block_count < 4 ? 4 : (block_count > 32 ? 32 : block_count);
    v->udp = c;
    if (trace_mode != 0) {
        time_t t = time(nullptr);
        struct tm tmv;
        localtime_r(&t, &tmv);
        snprintf(c->trace_name, sizeof c->trace_name, "%s_udp_%04d%02d%02d_%02d%02d%02d_%u_%p.log",
                 rec->side == 1 ? "wvclient" : "wvserver", tmv.tm_year + 1900, tmv.tm_mon + 1,
                 tmv.tm_mday, tmv.tm_hour, tmv.tm_min, tmv.tm_sec, now(), static_cast<void *>(c));
        // An existing file of that name is nobody's to append to: no trace.
        open_trace(c);
    }
    return 1;
}

// Marks the connection destroyed, sends DISCONN to the peer, leaves the list and closes the trace;
// the record itself is freed by vioudp_udp_free. Calls after the first do nothing. lock_flag 1
// takes the list mutex here; with any other value the list is changed without taking it.
void vioudp_udp_destroy(vio *v, int32_t lock_flag)
{
    Conn *c = conn_of(v);
    if (c == nullptr)
        return;
    std::unique_lock<std::mutex> lk(c->sys->mu, std::defer_lock);
    if (lock_flag == 1)
        lk.lock();
    if (c->destroyed)
        return;
    c->destroyed = true;
    // DISCONN goes only from a port still open with a socket; the zero-filled header gives it
    // sequence 0 and tick 0.
    if (v->type != VIO_TYPE_CLOSED && v->sd != 0) {
        uint8_t b[16] = {};
        b[0] = VIOUDP_DISCONN;
        send_block(v, b, VIOUDP_HDR_LEN);
    }
    unlink_locked(c);
    trace(c, "\n%s: thread_id: %u\n##############seq: %d##############\n", "vioudp_udp_destroy",
          static_cast<unsigned>(gettid()), static_cast<int>(c->seq));
    if (c->trace_fd >= 0) {
        close(c->trace_fd);
        c->trace_fd = -1;
    }
}

// Unlinks under the side record's mutex, so that record must still exist. It closes the trace
// unless destroy already did, then detaches the record from the port and deletes it.
void vioudp_udp_free(comm_port *port)
{
    Conn *c = conn_of(&port->vio);
    if (c == nullptr)
        return;
    {
        std::lock_guard<std::mutex> g(c->sys->mu);
        unlink_locked(c);
    }
    if (c->trace_fd >= 0)
        close(c->trace_fd);
    port->vio.udp = nullptr;
    delete c;
}

int32_t vioudp_connect_server(sess_ctx *sess, comm_port *port, const char *host, uint16_t port_no,
                              comm_zid_adapt *zids)
{
    Conn *c = conn_of(&port->vio);
    // Without a connection record there is nothing to connect with, and this is reported as
    // CR_OUT_OF_MEMORY.
    if (c == nullptr) {
        wv::comm::set_error(port, CR_OUT_OF_MEMORY, "%s",
                            wv_client_errors[CR_OUT_OF_MEMORY - CR_MIN_ERROR]);
        return 0;
    }
    if (host == nullptr || host[0] == '\0')
        host = "127.0.0.1";
    if (port_no == 0)
        port_no = COMM_DEFAULT_PORT;
    port->port_no = port_no;
    char tries[COMM_ZID_COUNT][COMM_ZID_SIZE];
    char zone_of[COMM_ZID_COUNT][COMM_ZID_SIZE];
    bool by_zone = false;
    const int n_tries = wv::comm::connect_tries(host, zids, tries, zone_of, &by_zone);
    char port_text[8];
    snprintf(port_text, sizeof port_text, "%u", port_no);
    for (int t = 0; t < n_tries; t++) {
        snprintf(port->host_text, sizeof port->host_text, "%s", tries[t]);
        addrinfo hints{};
        hints.ai_flags = AI_NUMERICSERV;
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_DGRAM;
        hints.ai_protocol = IPPROTO_UDP;
        addrinfo *res = nullptr;
        if (getaddrinfo(tries[t], port_text, &hints, &res) != 0 || res == nullptr) {
            aq_fprintf_inner(stderr,
                             "Can not get the address information, servername is %s, port is "
                             "%s.\n",
                             tries[t], port_text);
            wv::comm::set_error(port, CR_MIN_ERROR + 5, "%s", "unknown UDP server host");
            return 0;
        }
        // Only the first address in the result list is tried.
        int32_t ok = connect_one(port, c, res);
        freeaddrinfo(res);
        if (ok) {
            if (by_zone)
                comm_add_ipv6_zid_lst(sess, host, zone_of[t], zids);
            return 1;
        }
    }
    // The port is left closed as a failed connect leaves it.
    port->vio.type = VIO_TYPE_CLOSED;
    return 0;
}

int32_t vioudp_msg_send(comm_port *port, const void *data, uint32_t len)
{
    // Whether the port is still open is asked under the list mutex when the
    // send takes the connection out of the keep-alive list: the keep-alive
    // thread may have closed it.
    Conn *c = conn_of(&port->vio);
    if (c == nullptr)
        return set_last_err(port, __LINE__, CR_CONNECTION_ERROR);
    const auto *d = static_cast<const uint8_t *>(data);
    // Mode 1 selects the stop-and-wait exchange in this file; any other mode uses the windowed
    // one.
    return c->udp_mode == 1 ? send_single(port, d, len) : send_multi(port, d, len);
}

int32_t vioudp_msg_recv(sess_ctx *sess, rt_memobj *memobj, comm_port *port, uint32_t *len,
                        uint8_t **buf, uint32_t capacity)
{
    Conn *c = conn_of(&port->vio);
    // A receive needs the port to be open as UDP at this moment; a port the keep-alive thread has
    // closed fails with CR_CONNECTION_ERROR.
    if (c == nullptr || kind_now(&port->vio) != VIO_TYPE_UDP)
        return set_last_err(port, __LINE__, CR_CONNECTION_ERROR);
    return c->udp_mode == 1 ? recv_single(sess, memobj, port, len, buf, capacity)
                            : recv_multi(sess, memobj, port, len, buf, capacity);
}

void vioudp_set_time_unit(uint32_t ms)
{
    // A value of 0 restores the 1000 ms default. Only waits begun after the store use the new
    // unit.
    g_unit_ms.store(ms == 0 ? 1000 : ms, std::memory_order_relaxed);
}

// Reads the next sequence without the list mutex; without a record it returns 0.
uint32_t vioudp_get_seq(vio *v)
{
    Conn *c = conn_of(v);
    return c == nullptr ? 0 : c->seq;
}

void vioudp_set_seq(vio *v, uint32_t seq)
{
    Conn *c = conn_of(v);
    if (c != nullptr)
        c->seq = seq;
}

// Without a record, the outputs are left untouched.
void vioudp_get_params(vio *v, uint8_t *udp_mode, uint8_t *max_idle, uint8_t *block_count)
{
    Conn *c = conn_of(v);
    if (c == nullptr)
        return;
    *udp_mode = c->udp_mode;
    *max_idle = c->max_idle;
    *block_count = c->block_count;
}
