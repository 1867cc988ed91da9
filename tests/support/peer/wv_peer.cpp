// The test peer's listeners, connection threads, replies and faults.
#include "wv_peer.h"
#include "wv_peer_special.h"
#include "wv_peer_conn.h"

#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include "base/codec.h"
#include "wpi/core/msgbuf.h"
#include "wv/mem.h"
#include "wv/msg_srv.h"
#include "wv/wpi_mem_track.h"

namespace wvpeer
{

namespace
{

// Set by serve for its own thread and cleared when serve ends. The send and receive hooks below
// find their connection through it rather than through the vio they are handed, so they work only
// on a connection's own thread while serve runs.
thread_local Peer::Conn *t_conn = nullptr;

// Installed as the port's send while serve runs, so comm_msg_send's framing lands in the
// connection's capture buffer instead of the socket. Reporting all len bytes as sent lets the
// framing finish in one call. serve then alters the captured frame and sends it through the saved
// operations.
int64_t capture_send(vio * /*v*/, const void *data, uint32_t len)
{
    const auto *p = static_cast<const uint8_t *>(data);
    t_conn->capture.insert(t_conn->capture.end(), p, p + len);
    return len;
}

// Wraps the saved receive and appends whatever arrived to wire_in. serve moves wire_in into each
// request's wire, so a request carries the raw bytes read since the previous one. A zero or
// negative result adds nothing and is passed through.
int64_t record_recv(vio *v, void *buf, uint32_t len)
{
    int64_t r = t_conn->orig.recv(v, buf, len);
    if (r > 0) {
        const auto *p = static_cast<const uint8_t *>(buf);
        t_conn->wire_in.insert(t_conn->wire_in.end(), p, p + r);
    }
    return r;
}

// Through the port's own send (plain, or TLS once a handshake switched it).
bool send_all(vio *v, const vio_ops &ops, const uint8_t *p, size_t n)
{
    // Partial writes advance the pointer and loop. EINTR retries, and any other error or a
    // zero-byte write reports failure.
    while (n > 0) {
        int64_t r = ops.send(v, p, static_cast<uint32_t>(n));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

// Writes the scripted value little-endian at its offset. Widths 1, 2 and 4 write that many bytes,
// and any other width writes 8. For example, width 2 with value 0x1234 at offset 6 puts 0x34 in
// byte 6 and 0x12 in byte 7. serve checks that the field lies inside the header before calling.
void put_field(uint8_t *hdr, const HeaderField &f)
{
    uint64_t v = static_cast<uint64_t>(f.value);
    switch (f.width) {
    case 1:
        hdr[f.offset] = static_cast<uint8_t>(v);
        break;
    case 2:
        wv::store_le16(hdr + f.offset, static_cast<uint16_t>(v));
        break;
    case 4:
        wv::store_le32(hdr + f.offset, static_cast<uint32_t>(v));
        break;
    default:
        wv::store_le64(hdr + f.offset, v);
        break;
    }
}

// Whether a reply with a tail can leave as the buffer's bytes and the tail
// in one gathered write, framed as the transport's send frames it: the
// framing must read nothing of the body (no compression, cipher, trailer,
// nor a check byte that sums it) and the socket must be a plain one.
bool gathers(const comm_port *port, const vio_ops &orig, const msgbuf *m, size_t tail_len)
{
    // Replies whose command code lies from 379 through 398 never gather. The body plus tail must
    // also fit one frame of COMM_FRAME_MAX, and the whole buffer must sit in its first segment for
    // send_gathered's single header-and-body entry to hold.
    const int16_t code = static_cast<int16_t>(wv::load_le16(m->send_inline + MSG_HDR_CMD));
    return port->cpr_mode == 0 && port->cipher_id == -1 && port->crc_flag == 0 &&
           (port->vio.type == VIO_TYPE_TCPIP || port->vio.type == VIO_TYPE_UNIX) &&
           orig.send == viosocket_send && !msgbuf_has_chained_data(m) &&
           (code < 379 || code > 398) &&
           static_cast<uint64_t>(m->written) + tail_len <= COMM_FRAME_MAX;
}

// The reply's header as comm_msg_send writes it (body length, no
// compression mark, the header's check byte), then one write of the
// header, the buffer's body and the tail.
bool send_gathered(comm_port *port, msgbuf *m, const uint8_t *tail, size_t tail_len)
{
    // The length field counts the body and the tail, not the header. For example, written =
    // MSG_HDR_LEN + 10 with a 100-byte tail stores 110.
    uint8_t *h = m->first_seg.data;
    wv::store_le32(h + MSG_HDR_LEN_FIELD,
                   static_cast<uint32_t>(m->written - MSG_HDR_LEN + tail_len));
    h[COMM_MSG_CPR_OFF] = 0;
    // The check byte is computed last, once the length and the cleared compression mark are in
    // place.
    h[COMM_MSG_CHECK_OFF] = comm_msg_check_byte(h, 0);
    iovec v[2] = {{h, m->written}, {const_cast<uint8_t *>(tail), tail_len}};
    int at = 0;
    const int fd = static_cast<int>(port->vio.sd);
    // Loops until both entries are sent, stepping across them after each partial write. For
    // example, entries of 40 and 100 bytes and r = 70 finish the first entry, then move the second
    // 30 bytes on with 70 left.
    while (at < 2) {
        msghdr mh{};
        mh.msg_iov = v + at;
        mh.msg_iovlen = static_cast<size_t>(2 - at);
        ssize_t r = sendmsg(fd, &mh, MSG_NOSIGNAL);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        for (auto k = static_cast<size_t>(r); k > 0 && at < 2;) {
            const size_t step = std::min(k, v[at].iov_len);
            v[at].iov_base = static_cast<uint8_t *>(v[at].iov_base) + step;
            v[at].iov_len -= step;
            k -= step;
            if (v[at].iov_len == 0)
                at++;
        }
        // Skips entries already empty, so a write that ends exactly on an entry's end moves on or
        // ends the loop.
        while (at < 2 && v[at].iov_len == 0)
            at++;
    }
    // The counters take the whole message, header included, once per reply.
    port->msgs_sent++;
    port->bytes_sent += m->written + tail_len;
    return true;
}

void no_body(ReplyCtx &) {}

// Statement allocation: the new id in header bytes 0-3 and the statement
// byte (1 unless a field says otherwise) in byte 20.
void alloc_stmt(ReplyCtx &c)
{
    if (c.failed)
        return;
    int32_t id = c.conn.next_stmt_id;
    auto &freed = c.conn.freed_stmt_ids;
    if (!freed.empty()) {
        auto low = std::min_element(freed.begin(), freed.end());
        id = *low;
        freed.erase(low);
    } else {
        c.conn.next_stmt_id++;
    }
    wv::store_le32(c.out->send_inline + MSG_HDR_STMT_ID, static_cast<uint32_t>(id));
    c.out->send_inline[MSG_HDR_CMD_FIELDS] = 1;
}

// The freed id is taken from the request's header and queued for alloc_stmt, unless the scripted
// reply failed.
void free_stmt(ReplyCtx &c)
{
    if (!c.failed)
        c.conn.freed_stmt_ids.push_back(
            static_cast<int32_t>(wv::load_le32(c.req.header.data() + MSG_HDR_STMT_ID)));
}

// The fallback handler for every code with no other handler. With echo set, as the default reply
// is from construction, the reply body is the request's body. Otherwise it is the scripted body,
// and an empty one writes nothing.
void body_or_echo(ReplyCtx &c)
{
    const Bytes &b = c.script.echo ? c.req.body : c.script.body;
    if (!b.empty())
        msgbuf_write(c.out, b.data(), static_cast<uint32_t>(b.size()));
}

} // namespace

const std::map<int16_t, Handler> &builtin_handlers()
{
    // Built once, on the first call, by the lambda. The special handlers are added after the eight
    // built-in entries. serve consults this table only when the peer has no handler of its own for
    // the code.
    static const std::map<int16_t, Handler> table = [] {
        std::map<int16_t, Handler> t = {
            {CMD_LOGOUT, no_body},   {CMD_STMT_FREE, free_stmt},      {CMD_COMMIT, no_body},
            {CMD_ROLLBACK, no_body}, {CMD_CLOSE_STMT, no_body},       {CMD_EXPLAIN, no_body},
            {CMD_IS_ALIVE, no_body}, {CMD_STMT_ALLOCATE, alloc_stmt},
        };
        add_special_handlers(t);
        return t;
    }();
    return table;
}

Peer::Peer()
{
    // Unscripted command codes echo the request body back.
    default_.echo = true;
}

Peer::~Peer()
{
    stop();
}

bool Peer::start(Options opts)
{
    opts_ = std::move(opts);
    // The pipe's read end is what stop() makes readable to wake the accept loop and any stalled
    // connection. After a failure here or below, start returns false with error_ set; whatever was
    // already opened is closed by stop(), which the destructor calls.
    if (pipe(wake_) != 0) {
        error_ = "pipe failed";
        return false;
    }
    if (opts_.tcp) {
        // The library's "127.0.0.1" listens on all addresses; the peer stays
        // on loopback by binding the address itself.
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST | AI_NUMERICSERV;
        addrinfo *ai = nullptr;
        std::string svc = std::to_string(opts_.tcp_port);
        if (getaddrinfo("127.0.0.1", svc.c_str(), &hints, &ai) != 0 || ai == nullptr) {
            error_ = "getaddrinfo of 127.0.0.1 failed";
            return false;
        }
        int ok = comm_lsnr_create_sock(&tcp_lsn_, ai, opts_.tcp_port, "127.0.0.1");
        freeaddrinfo(ai);
        if (!ok) {
            error_ = std::string("bind failed: ") + strerror(errno);
            return false;
        }
        if (!comm_listen_one_sock(nullptr, tcp_lsn_)) {
            error_ = "listen failed";
            return false;
        }
        sockaddr_in sa{};
        socklen_t l = sizeof sa;
        getsockname(static_cast<int>(tcp_lsn_), reinterpret_cast<sockaddr *>(&sa), &l);
        // Read back from the socket, so a tcp_port of 0 yields the port the kernel picked.
        port_ = ntohs(sa.sin_port);
    }
    if (opts_.unix_socket) {
        if (opts_.unix_path.empty()) {
            char tmpl[] = "/tmp/wvpeerXXXXXX"; // mkdtemp: mode 0700, this user's only
            if (mkdtemp(tmpl) == nullptr) {
                error_ = "mkdtemp failed";
                return false;
            }
            unix_dir_ = tmpl;
            unix_path_ = unix_dir_ + "/s";
        } else {
            unix_path_ = opts_.unix_path;
        }
        sockaddr_un sa{};
        // The path needs room for its terminating NUL, which the memcpy below copies.
        if (unix_path_.size() >= sizeof sa.sun_path) {
            error_ = "unix path too long";
            return false;
        }
        unix_lsn_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sa.sun_family = AF_UNIX;
        memcpy(sa.sun_path, unix_path_.c_str(), unix_path_.size() + 1);
        if (unix_lsn_ < 0 || bind(unix_lsn_, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 ||
            listen(unix_lsn_, 16) != 0) {
            error_ = std::string("unix listener failed: ") + strerror(errno);
            return false;
        }
    }
    if (opts_.udp && !start_udp())
        return false;
    if (opts_.ipc && !start_ipc())
        return false;
    if (opts_.rdma && !start_rdma())
        return false;
    started_ = true;
    // started_ is set before the thread exists, so a later stop() always joins it.
    acceptor_ = std::thread([this] { accept_loop(); });
    return true;
}

void Peer::stop()
{
    // Nothing to undo when start never ran or its pipe failed.
    if (!started_ && wake_[0] < 0)
        return;
    {
        std::lock_guard<std::mutex> g(mu_);
        // A second stop, such as the destructor's after an explicit one, returns here.
        if (stopping_)
            return;
        stopping_ = true;
        for (auto &c : live_) {
            if (c->closed)
                continue;
            if (c->port.ipc.state != nullptr)
                wake_ipc(c.get());
            else if (c->port.vio.rdma != nullptr)
                wake_rdma(c.get());
            else
                shutdown(c->stop_fd, SHUT_RDWR);
        }
    }
    cv_.notify_all();
    if (wake_[1] >= 0) {
        // The byte is never read, so the pipe stays readable. The accept loop and every stalled
        // connection polling it all see it.
        char b = 1;
        (void)!write(wake_[1], &b, 1);
    }
    // The acceptor is joined first, so no add_conn is running when live_ is walked below.
    if (acceptor_.joinable())
        acceptor_.join();
    // The IPC listener adds connections too: it ends before they are joined.
    stop_ipc();
    stop_rdma();
    // No new connection comes now; the list stays as it is.
    for (auto &c : live_) {
        if (c->th.joinable())
            c->th.join();
    }
    if (tcp_lsn_ >= 0)
        close(static_cast<int>(tcp_lsn_));
    if (unix_lsn_ >= 0)
        close(unix_lsn_);
    tcp_lsn_ = -1;
    unix_lsn_ = -1;
    stop_udp();
    if (!unix_path_.empty())
        unlink(unix_path_.c_str());
    if (!unix_dir_.empty())
        rmdir(unix_dir_.c_str());
    for (int &fd : wake_) {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
}

void Peer::script(int16_t code, Reply r)
{
    std::lock_guard<std::mutex> g(mu_);
    // A standing reply answers every request of this code, and a later call replaces it.
    standing_[code] = std::move(r);
}

void Peer::script_once(int16_t code, Reply r)
{
    std::lock_guard<std::mutex> g(mu_);
    // Once-replies queue per code and are used first in order. For example, script(5, A) then
    // script_once(5, B) answers B, then A for every later code-5 request.
    once_[code].push_back(std::move(r));
}

void Peer::script_default(Reply r)
{
    std::lock_guard<std::mutex> g(mu_);
    default_ = std::move(r);
}

void Peer::faults_for(uint32_t conn, Faults f)
{
    std::lock_guard<std::mutex> g(mu_);
    // Connection ids count from the first accepted connection. A connection reads its faults once,
    // in add_conn, so setting them after it was accepted has no effect on it.
    conn_faults_[conn] = f;
}

void Peer::faults_all(Faults f)
{
    std::lock_guard<std::mutex> g(mu_);
    // Faults for connections without their own entry, read by each connection only when it is
    // added.
    opts_.faults = f;
}

void Peer::handle(int16_t code, Handler h)
{
    std::lock_guard<std::mutex> g(mu_);
    handlers_[code] = std::move(h);
}

std::vector<Request> Peer::requests() const
{
    std::lock_guard<std::mutex> g(mu_);
    // A copy, so callers may read it while connection threads keep publishing.
    return log_;
}

std::vector<ConnInfo> Peer::connections() const
{
    std::lock_guard<std::mutex> g(mu_);
    return conns_;
}

size_t Peer::request_count() const
{
    std::lock_guard<std::mutex> g(mu_);
    return logged_;
}

bool Peer::wait_requests(size_t n, std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> g(mu_);
    // logged_ counts published requests even when the log is off. clear_log resets it, so n counts
    // from the last clear.
    return cv_.wait_for(g, limit, [&] { return logged_ >= n; });
}

bool Peer::wait_closed(size_t n, std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> g(mu_);
    // closed_ is never reset, so n counts every connection ended since start.
    return cv_.wait_for(g, limit, [&] { return closed_ >= n; });
}

void Peer::clear_log()
{
    std::lock_guard<std::mutex> g(mu_);
    log_.clear();
    logged_ = 0;
}

Reply Peer::reply_for(int16_t code)
{
    std::lock_guard<std::mutex> g(mu_);
    auto q = once_.find(code);
    if (q != once_.end() && !q->second.empty()) {
        Reply r = std::move(q->second.front());
        q->second.pop_front();
        return r;
    }
    auto s = standing_.find(code);
    // A code with neither a queued nor a standing reply gets the default reply.
    return s != standing_.end() ? s->second : default_;
}

Faults Peer::faults_of(uint32_t conn)
{
    std::lock_guard<std::mutex> g(mu_);
    auto f = conn_faults_.find(conn);
    return f != conn_faults_.end() ? f->second : opts_.faults;
}

void Peer::publish(Request r)
{
    // Without a log only the count moves, so wait_requests still works.
    if (!opts_.keep_log) {
        {
            std::lock_guard<std::mutex> g(mu_);
            logged_++;
        }
        cv_.notify_all();
        return;
    }
    if (!opts_.log_bodies) {
        // Swapping with an empty vector releases the memory, where clear() would keep it.
        Bytes().swap(r.body);
        Bytes().swap(r.wire);
        Bytes().swap(r.reply_wire);
    }
    if (r.body.size() > opts_.log_body_max)
        r.body.resize(opts_.log_body_max);
    {
        std::lock_guard<std::mutex> g(mu_);
        log_.push_back(std::move(r));
        logged_++;
    }
    cv_.notify_all();
}

void Peer::conn_ended(Conn *c, const std::string &why, int32_t rc, uint32_t err)
{
    {
        std::lock_guard<std::mutex> g(mu_);
        // Done under the lock together with closing stop_fd and setting closed. stop() then never
        // shuts down a descriptor that has already been closed, whose number may already belong to
        // something else.
        comm_server_disconnect_port(&c->port);
        c->closed = true;
        if (c->stop_fd >= 0)
            close(c->stop_fd);
        c->stop_fd = -1;
        // Ids index conns_ at id - 1.
        ConnInfo &ci = conns_[c->state.id - 1];
        ci.open = false;
        ci.end = why;
        ci.recv_rc = rc;
        ci.err_code = err;
        if (c->port.vio.proxy_text != nullptr)
            ci.proxy_text = c->port.vio.proxy_text;
        closed_++;
    }
    cv_.notify_all();
    // Deinitialising happens after the lock is released, since only this thread still uses the
    // port.
    comm_port_deinit(nullptr, &c->port);
}

void Peer::accept_loop()
{
    for (;;) {
        // The poll set is rebuilt each round, so a listener closed or opened since the last round
        // is picked up. At most four descriptors: the pipe and three listeners.
        pollfd p[4];
        int n = 0;
        p[n++] = {wake_[0], POLLIN, 0};
        int tcp_at = -1, unix_at = -1, udp_at = -1;
        if (udp_lsn_ >= 0) {
            udp_at = n;
            p[n++] = {udp_lsn_, POLLIN, 0};
        }
        if (tcp_lsn_ >= 0) {
            tcp_at = n;
            p[n++] = {static_cast<int>(tcp_lsn_), POLLIN, 0};
        }
        if (unix_lsn_ >= 0) {
            unix_at = n;
            p[n++] = {unix_lsn_, POLLIN, 0};
        }
        if (poll(p, static_cast<nfds_t>(n), -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Any event on the wake pipe ends the loop, ahead of pending accepts.
        if (p[0].revents != 0)
            return;
        if (tcp_at >= 0 && (p[tcp_at].revents & POLLIN) != 0)
            accept_one(static_cast<int>(tcp_lsn_), false);
        if (unix_at >= 0 && (p[unix_at].revents & POLLIN) != 0)
            accept_one(unix_lsn_, true);
        if (udp_at >= 0 && (p[udp_at].revents & POLLIN) != 0)
            accept_udp();
    }
}

void Peer::accept_one(int lsn, bool unix_socket)
{
    auto c = std::make_unique<Conn>();
    c->unix_socket = unix_socket;
    if (unix_socket) {
        // A Unix connection gets a plain accept and a port set up by hand. Its peer text is the
        // listener's own path, and a failed accept is dropped quietly.
        int s = accept4(lsn, nullptr, nullptr, SOCK_CLOEXEC);
        if (s < 0)
            return;
        comm_port_init_low(&c->port, VIO_TYPE_UNIX);
        wv_vio_setsocket(&c->port.vio, static_cast<uint64_t>(s));
        snprintf(c->port.vio.peer_text, sizeof c->port.vio.peer_text, "%s", unix_path_.c_str());
    } else {
        if (!comm_lsnr_accept_sock(lsn, sizeof(sockaddr_in), &c->port))
            return;
        // A TCP connection that the server-side check refuses is torn down before any thread is
        // made for it.
        if (!check_new_connection(&c->port, 0, 0)) {
            comm_server_disconnect_port(&c->port);
            comm_port_deinit(nullptr, &c->port);
            return;
        }
        if (opts_.proxy)
            c->port.vio.proxy_state = 1;
    }
    add_conn(std::move(c), unix_socket);
}

void Peer::add_conn(std::unique_ptr<Conn> c, bool unix_socket)
{
    if (opts_.on_accept)
        opts_.on_accept(&c->port);
    // crc 1 trails every frame from the start. crc 2 waits until serve has received the first
    // request, which the client sends without a trailer.
    if (opts_.crc == 1)
        c->port.crc_flag = 1;
    else
        c->port.crc_flag = 0;
    c->crc_pending = opts_.crc == 2;
    c->record = opts_.record_wire;
    // IPC and RDMA ports have no socket: stop() wakes them through their
    // semaphore or their kind.
    const bool ipc = c->port.ipc.state != nullptr || c->port.vio.rdma != nullptr;
    // A duplicate of the socket that stop() can shut down. conn_ended closes it under the lock,
    // independently of the port's own descriptor.
    c->stop_fd = ipc ? -1 : fcntl(static_cast<int>(c->port.vio.sd), F_DUPFD_CLOEXEC, 3);
    Conn *raw = c.get();
    // Connections that ended give their threads back here: a joinable thread
    // keeps its stack mapped, and a peer serving tens of thousands of logins
    // would run out of mappings.
    {
        std::vector<std::unique_ptr<Conn>> ended;
        {
            std::lock_guard<std::mutex> g(mu_);
            // Ended connections are taken out under the lock but joined after it is released.
            // While stopping, the list is left whole for stop() to join.
            if (!stopping_) {
                auto keep =
                    std::partition(live_.begin(), live_.end(),
                                   [](const std::unique_ptr<Conn> &l) { return !l->closed; });
                std::move(keep, live_.end(), std::back_inserter(ended));
                live_.erase(keep, live_.end());
            }
        }
        for (auto &e : ended) {
            if (e->th.joinable())
                e->th.join();
        }
    }
    {
        std::lock_guard<std::mutex> g(mu_);
        // stop() has already sent its wakeups, so a connection added now would never be woken.
        // Without a duplicate descriptor, stop() could not wake the connection either way.
        if (stopping_ || (!ipc && c->stop_fd < 0)) {
            if (c->stop_fd >= 0)
                close(c->stop_fd);
            comm_server_disconnect_port(&c->port);
            comm_port_deinit(nullptr, &c->port);
            return;
        }
        raw->state.id = next_conn_++;
        ConnInfo ci;
        ci.id = raw->state.id;
        ci.unix_socket = unix_socket;
        ci.peer_text = raw->port.vio.peer_text;
        conns_.push_back(ci);
        live_.push_back(std::move(c));
    }
    // Read after the lock is released, because faults_of takes mu_ itself.
    raw->faults = faults_of(raw->state.id);
    raw->th = std::thread([this, raw] { serve(raw); });
}

void Peer::serve(Conn *c)
{
    t_conn = c;
    comm_port *port = &c->port;
    // The port's own operations are kept so that faulted replies can be sent, and the port
    // restored, around the hooks installed below.
    c->orig = port->vio.ops;
    // A UDP port's blocks go out as its protocol runs: no capture.
    const bool capture = port->vio.type != VIO_TYPE_UDP;
    if (capture)
        port->vio.ops.send = capture_send;
    if (c->record)
        port->vio.ops.recv = record_recv;
    int fd = static_cast<int>(port->vio.sd);
    std::unique_ptr<msgbuf> out(new msgbuf);
    msgbuf_init(out.get(), MSGBUF_KIND_OTHER);
    Bytes msg;
    const Faults &f = c->faults;
    std::string why = "closed by the client";
    int32_t end_rc = 0;
    uint32_t end_err = 0;
    // Messages up to 32768 bytes are received in place. A larger one arrives in transport heap
    // memory, which is freed below, and the buffer then grows to fit it. For example, len 40000
    // comes once on the heap, the buffer becomes 40004 bytes, and the next 40000-byte message is
    // received in place. Lengths above 16 MiB never grow it.
    Bytes in(32768 + 4);
    for (uint32_t n = 1;; n++) {
        uint8_t *p = in.data();
        uint32_t len = 0;
        port->err_code = 0;
        port->err_text[0] = '\0';
        // Remote I/O comes plain under the port's cipher.
        const int32_t cipher = port->cipher_id;
        // For this one receive the cipher is switched off, then restored whatever the result.
        if (next_is_plain_rio(port))
            port->cipher_id = -1;
        int32_t rc =
            comm_msg_recv_low(nullptr, port, &len, &p, static_cast<uint32_t>(in.size() - 4), 0);
        port->cipher_id = cipher;
        if (rc != 0) {
            // A read that found the end leaves err_code 0 with its text; a
            // frame the checks refused leaves no text at all.
            std::lock_guard<std::mutex> g(mu_);
            // A stop takes precedence in the reason, so every connection stop() ends reports it
            // rather than a client close.
            if (stopping_)
                why = "peer stopped";
            else if (port->err_code == 0 && port->err_text[0] != '\0')
                why = "closed by the client";
            else if (port->err_text[0] != '\0')
                why = port->err_text;
            else
                why = "message check failed";
            end_rc = rc;
            end_err = port->err_code;
            break;
        }
        if (c->crc_pending) {
            // The client's flag 2 put no trailer on this request; from here
            // on both sides carry one.
            port->crc_flag = 1;
            c->crc_pending = false;
        }
        Request req;
        req.conn = c->state.id;
        req.index = n;
        req.code = static_cast<int16_t>(wv::load_le16(p + MSG_HDR_CMD));
        req.header.assign(p, p + MSG_HDR_LEN);
        req.body.assign(p + MSG_HDR_LEN, p + len);
        req.wire = std::move(c->wire_in);
        c->wire_in.clear();
        if (p != in.data()) {
            mem_free(nullptr, p);
            // The next message of this size is received in place.
            if (len + 4 > in.size() && len <= (16u << 20))
                in.resize(len + 4);
        }

        // Nothing more is read or answered; the connection ends with the
        // client or the peer.
        auto stall = [&] {
            for (;;) {
                pollfd pf[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
                if (poll(pf, 2, -1) < 0) {
                    if (errno == EINTR)
                        continue;
                    why = std::string("poll failed: ") + strerror(errno);
                    return;
                }
                if (pf[1].revents != 0) {
                    why = "peer stopped";
                    return;
                }
                uint8_t junk[4096];
                ssize_t r = recv(fd, junk, sizeof junk, 0);
                if (r <= 0) {
                    why = "closed by the client";
                    return;
                }
            }
        };
        // The stalled request is logged with answered still false and no reply, and the connection
        // ends with the stall.
        if (n == f.stall_at) {
            publish(req);
            stall();
            break;
        }

        // Each request takes one queued once-reply for its code, if any. The handler is copied
        // under the lock, so handle() may replace it while this runs. Handlers set on the peer
        // come first, then the built-in table, then body_or_echo.
        Reply script = reply_for(req.code);
        Handler h;
        {
            std::lock_guard<std::mutex> g(mu_);
            auto it = handlers_.find(req.code);
            if (it != handlers_.end())
                h = it->second;
        }
        if (!h) {
            auto it = builtin_handlers().find(req.code);
            h = it != builtin_handlers().end() ? it->second : Handler(body_or_echo);
        }
        msgbuf *m = out.get();
        msgbuf_reset(m);
        msgbuf_set_ncmd(m, script.reply_code.value_or(req.code));
        wv::store_le16(m->send_inline + MSG_HDR_SVR_MODE, static_cast<uint16_t>(c->state.svr_mode));
        // A negative scripted return code, or an error block, puts the error message at the start
        // of the body. The handler then sees failed set: alloc_stmt and free_stmt do nothing on a
        // failed reply.
        bool failed = script.ret_code < 0;
        if (script.err || failed) {
            ErrBlock e = script.err.value_or(ErrBlock{});
            // msg_set_errmsg writes a header then the block into tmp and returns the offset where
            // the block ends; only the bytes after the header join the reply.
            Bytes tmp(MSG_HDR_LEN + 16 + e.s1.size() + e.s2.size() + e.s3.size() + e.text.size() +
                      64);
            int32_t end = e.raft ? msg_set_errmsg_with_raft_info(tmp.data(), 0, e.s1.c_str(),
                                                                 e.s2.c_str(), e.s3.c_str(),
                                                                 e.text.c_str(), e.raft_no, e.inst)
                                 : msg_set_errmsg(tmp.data(), 0, e.s1.c_str(), e.s2.c_str(),
                                                  e.s3.c_str(), e.text.c_str());
            msgbuf_write(m, tmp.data() + MSG_HDR_LEN, static_cast<uint32_t>(end - MSG_HDR_LEN));
        }
        ReplyCtx ctx{*this, c->state,        req,     script, m,      failed, port,
                     {},    script.crc_next, nullptr, 0,      nullptr};
        h(ctx);
        // A return code the handler set on the connection state wins over the script's, and it is
        // cleared so it applies to this reply only.
        wv::store_le32(m->send_inline + MSG_HDR_RET_CODE,
                       static_cast<uint32_t>(c->state.ret_code.value_or(script.ret_code)));
        c->state.ret_code.reset();
        // Applied after the handler, so scripted bytes overwrite anything it wrote. Fields
        // reaching past the header are ignored.
        for (const HeaderField &hf : script.fields) {
            if (hf.offset + hf.width <= MSG_HDR_LEN)
                put_field(m->send_inline, hf);
        }
        // No fault shapes this reply's bytes and none are recorded: framed
        // straight onto the socket, without the copy the capture makes.
        const bool plain = capture && !c->record && !f.notice_first && n != f.bad_check_at &&
                           n != f.corrupt_body_at && n != f.double_at && n != f.oversize_at &&
                           n != f.cut_at && n != f.hold_at && port->vio.ops.send == capture_send;
        const bool gather = ctx.tail_len > 0 && plain && gathers(port, c->orig, m, ctx.tail_len);
        // A tail that cannot gather is copied into the buffer, so the reply is the same either
        // way.
        if (ctx.tail_len > 0 && !gather)
            msgbuf_write(m, ctx.tail, static_cast<uint32_t>(ctx.tail_len));
        msgbuf_set_nlen(m);
        // A reply that overflowed the buffer is logged unanswered and ends the connection.
        if (m->fault != 0) {
            why = "reply did not fit the message buffer";
            publish(req);
            break;
        }
        if (!gather) {
            // The reply as one message, in the connection's buffer (grown,
            // never cleared: copy_out writes every byte sent).
            if (msg.size() < m->written + 4)
                msg.resize(m->written + 4);
            msgbuf_copy_out(m, msg.data());
        }
        bool sent = false, end_after = false;
        if (gather) {
            // Logged before it goes out, as below.
            req.answered = true;
            publish(std::move(req));
            sent = send_gathered(port, m, ctx.tail, ctx.tail_len);
        } else if (plain) {
            // Logged before it goes out, as below.
            req.answered = true;
            publish(std::move(req));
            port->vio.ops.send = c->orig.send;
            sent = comm_msg_send(nullptr, port, msg.data(), m->written) == 0;
            port->vio.ops.send = capture_send;
        } else {
            // The faulted path: the reply is framed into capture, then its bytes are altered. at
            // marks where the reply's own frame begins, so a notice sent first is never altered,
            // cut or doubled.
            c->capture.clear();
            if (f.notice_first) {
                uint8_t note[MSG_HDR_LEN + 4] = {};
                wv::store_le16(note + MSG_HDR_CMD, MSG_REPLY_NOTICE);
                comm_msg_send(nullptr, port, note, MSG_HDR_LEN);
            }
            size_t at = c->capture.size();
            int32_t src = comm_msg_send(nullptr, port, msg.data(), m->written);
            Bytes wire = std::move(c->capture);
            c->capture.clear();
            if (src != 0) {
                why = "reply framing failed";
                publish(req);
                break;
            }
            if (n == f.bad_check_at) {
                // With a trailer in use the trailer's last byte is flipped; otherwise the header's
                // check byte is.
                bool trailer = port->crc_flag == 1 && req.code != COMM_CODE_NO_CRC;
                if (trailer)
                    wire.back() ^= 0x5A;
                else
                    wire[at + MSG_HDR_CHECK] ^= 0x5A;
            }
            if (n == f.corrupt_body_at) {
                bool trailer = port->crc_flag == 1 && req.code != COMM_CODE_NO_CRC;
                size_t end = wire.size() - (trailer ? 4 : 0);
                // Only the body's last byte before any trailer is flipped, and an empty body is
                // left alone.
                if (end > at + MSG_HDR_LEN)
                    wire[end - 1] ^= 0x5A;
            }
            if (n == f.double_at) {
                // The reply's frame is sent twice in one write, without a second notice.
                Bytes again(wire.begin() + static_cast<ptrdiff_t>(at), wire.end());
                wire.insert(wire.end(), again.begin(), again.end());
            }
            if (n == f.oversize_at) {
                // Only the header remains, with a length one above the largest frame; the
                // connection ends after it is sent.
                wire.resize(at + MSG_HDR_LEN);
                wv::store_le32(wire.data() + at + MSG_HDR_LEN_FIELD,
                               COMM_FRAME_MAX - MSG_HDR_LEN + 1);
                end_after = true;
            }
            if (n == f.cut_at) {
                // Half the frame is kept, rounded down: a 101-byte frame sends 50 bytes.
                wire.resize(at + (wire.size() - at) / 2);
                end_after = true;
            }
            if (n == f.hold_at)
                wire.resize(at + std::min<size_t>(f.hold_bytes, wire.size() - at));
            // Logged before it goes out: a client holding the reply finds its
            // request in the log.
            req.answered = true;
            if (c->record)
                req.reply_wire = wire;
            publish(std::move(req));
            sent = send_all(&port->vio, c->orig, wire.data(), wire.size());
        }
        // Set before the send result is checked: the handler asks that the next request be read
        // the way the first one under crc 2 is, without a trailer, after which trailers follow.
        if (ctx.crc_next)
            c->crc_pending = true;
        if (!sent) {
            why = "reply could not be sent";
            break;
        }
        if (n == f.hold_at) {
            stall();
            break;
        }
        if (end_after) {
            why = "fault ended the connection";
            break;
        }
        if (ctx.after_send) {
            // Runs only after the reply has left, so a switch of transport, such as a handshake,
            // takes effect from the next request.
            ctx.after_send();
            // A handshake gave the port the operations of its new kind: they
            // are the ones to send, receive and close with from now on.
            if (capture && port->vio.ops.send != capture_send) {
                c->orig = port->vio.ops;
                port->vio.ops.send = capture_send;
                if (c->record)
                    port->vio.ops.recv = record_recv;
            }
        }
        // n counts this connection's requests, so close_after 3 ends the connection after the
        // third reply.
        if (f.close_after != 0 && n >= f.close_after) {
            why = "closed after the scripted number of requests";
            break;
        }
    }
    msgbuf_free_tail(out.get());
    // The port's own operations are restored before conn_ended, so disconnecting and
    // deinitialising never go through the hooks.
    port->vio.ops = c->orig;
    conn_ended(c, why, end_rc, end_err);
    t_conn = nullptr;
}

bool connect_client(comm_port *port, const Peer &peer, bool unix_socket)
{
    // The client side of a test: true only when the connect call returns 1.
    comm_port_init_low(port, unix_socket ? VIO_TYPE_UNIX : VIO_TYPE_TCPIP);
    if (unix_socket)
        return comm_server_connect_port(nullptr, port, peer.unix_path().c_str(), 0) == 1;
    return comm_server_connect_port(nullptr, port, "127.0.0.1", peer.port()) == 1;
}

int32_t exchange(comm_port *port, msgbuf *buf)
{
    // A buffer that already faulted is not sent, and its fault is returned as the result.
    if (buf->fault != 0)
        return buf->fault;
    Bytes m(buf->written + 4);
    msgbuf_copy_out(buf, m.data());
    int32_t rc = comm_msg_send(nullptr, port, m.data(), buf->written);
    if (rc != 0)
        return rc;
    uint8_t *p = buf->recv_inline;
    uint32_t len = 0;
    msgbuf_set_heap_reply(buf, buf->recv_inline, 0);
    // A reply that fits MSGBUF_INLINE_SIZE lands in the buffer's inline space; a larger one comes
    // back in transport heap memory.
    rc = comm_msg_recv_low(nullptr, port, &len, &p, MSGBUF_INLINE_SIZE, 1);
    if (rc != 0)
        return rc;
    if (p != buf->recv_inline) {
        // The transport's heap buffer becomes one of the call interface's
        // memory, which the message buffer frees.
        auto *h = static_cast<uint8_t *>(
            di_malloc(&wpi_mem_mgmt, static_cast<int64_t>(len), __FILE__, __LINE__));
        // If the copy cannot be allocated, the transport's memory is freed and the exchange fails
        // with COMM_E_NO_MEMORY.
        if (h == nullptr) {
            mem_free(nullptr, p);
            return COMM_E_NO_MEMORY;
        }
        memcpy(h, p, len);
        mem_free(nullptr, p);
        msgbuf_set_heap_reply(buf, h, len);
    } else {
        buf->reply_len = len;
    }
    return 0;
}

} // namespace wvpeer
