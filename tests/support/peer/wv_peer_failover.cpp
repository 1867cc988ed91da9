// Fail-over helpers of the test peer (see wv_peer_failover.h).
#include "wv_peer_failover.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "base/codec.h"
#include "wpi/core/msgbuf.h"

namespace wvpeer
{

void Peer::stop_listening()
{
    // One byte on the wake pipe makes the acceptor thread return from its wait. The thread is
    // joined before the listening descriptors close, so it has ended before they do.
    if (wake_[1] >= 0) {
        char b = 1;
        (void)!write(wake_[1], &b, 1);
    }
    if (acceptor_.joinable())
        acceptor_.join();
    if (tcp_lsn_ >= 0)
        close(static_cast<int>(tcp_lsn_));
    if (unix_lsn_ >= 0)
        close(unix_lsn_);
    // Both are reset to -1 so a second call closes nothing.
    tcp_lsn_ = -1;
    unix_lsn_ = -1;
}

void serve_stmt_ids_from(Peer &peer, int32_t first)
{
    peer.handle(3, [first](ReplyCtx &c) {
        // A reply that has already failed keeps its header untouched.
        if (c.failed)
            return;
        // The connection's counter advances by one on each allocation: with the counter at 1 the
        // id is first, and at 2 it is first + 1.
        int32_t id = first + c.conn.next_stmt_id++ - 1;
        wv::store_le32(c.out->send_inline + MSG_HDR_STMT_ID, static_cast<uint32_t>(id));
        c.out->send_inline[MSG_HDR_CMD_FIELDS] = 1;
    });
}

namespace
{

void put32(Bytes &b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

} // namespace

Reply switch_note(const std::string &target)
{
    Reply r;
    // The body is a 4-byte little-endian length and "SWITCH", then the target with its length.
    // Target "n2" gives 06 00 00 00, SWITCH, 02 00 00 00, "n2". An empty target leaves only a zero
    // length.
    put32(r.body, 6);
    for (char c : std::string("SWITCH"))
        r.body.push_back(static_cast<uint8_t>(c));
    put32(r.body, static_cast<uint32_t>(target.size()));
    r.body.insert(r.body.end(), target.begin(), target.end());
    r.fields.push_back({16, 2, MSG_HDR_LEN});
    return r;
}

Reply redirect_613(const std::string &node, bool underscore)
{
    Reply r;
    r.ret_code = -613;
    ErrBlock e;
    // Node "b" gives "Node switched_b", or "Node switched b" when underscore is false.
    e.text = std::string("Node switched") + (underscore ? "_" : " ") + node;
    r.err = e;
    return r;
}

void Gate::release()
{
    std::lock_guard<std::mutex> g(mu);
    // Set under the mutex, so a waiter that is between its check and its wait still wakes.
    open = true;
    cv.notify_all();
}

bool Gate::wait_held(size_t n)
{
    std::unique_lock<std::mutex> g(mu);
    // Returns false when 60 seconds pass before n requests are held.
    return cv.wait_for(g, std::chrono::seconds(60), [&] { return held >= n; });
}

void hold_replies(Peer &peer, int16_t code, Gate &gate)
{
    peer.handle(code, [&gate](ReplyCtx &c) {
        std::unique_lock<std::mutex> g(gate.mu);
        // The count rises and waiters are notified before this handler blocks, so wait_held sees
        // each held request. The gate is held by reference and must outlive every call of the
        // handler.
        gate.held++;
        gate.cv.notify_all();
        gate.cv.wait(g, [&] { return gate.open; });
        const Bytes &b = c.req.body;
        if (!b.empty())
            msgbuf_write(c.out, b.data(), static_cast<uint32_t>(b.size()));
    });
}

} // namespace wvpeer
