// GoogleTest side of the test peer: a fixture that owns any number of peers
// for one test, a client port and a message buffer that clean up after
// themselves.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "wpi/core/msgbuf.h"
#include "wv_peer.h"

namespace wvpeer
{

// A message buffer on the heap (it holds 64 KB inline), freed with its chain.
struct Msg {
    std::unique_ptr<msgbuf> b{new msgbuf};
    Msg() { msgbuf_init(b.get(), MSGBUF_KIND_OTHER); }
    ~Msg() { msgbuf_free_tail(b.get()); }
    Msg(const Msg &) = delete;
    Msg &operator=(const Msg &) = delete;
    msgbuf *get() { return b.get(); }
    msgbuf *operator->() { return b.get(); }
    const uint8_t *reply() const { return b->reply; }
};

// A client port connected to a peer through the transport.
struct Client {
    comm_port port{};
    bool ok = false;
    explicit Client(const Peer &peer, bool unix_socket = false)
    {
        ok = connect_client(&port, peer, unix_socket);
    }
    ~Client()
    {
        comm_server_disconnect_port(&port);
        comm_port_deinit(nullptr, &port);
    }
    Client(const Client &) = delete;
    Client &operator=(const Client &) = delete;
    comm_port *get() { return &port; }
    int32_t exchange(Msg &m) { return wvpeer::exchange(&port, m.get()); }
};

class PeerTest : public ::testing::Test
{
  protected:
    // A started peer; the test fails when it cannot start.
    Peer &add_peer(Options opts = {})
    {
        peers_.push_back(std::make_unique<Peer>());
        Peer &p = *peers_.back();
        bool started = p.start(std::move(opts));
        EXPECT_TRUE(started) << p.error();
        return p;
    }
    void TearDown() override
    {
        for (auto &p : peers_)
            p->stop();
        peers_.clear();
    }
    std::vector<std::unique_ptr<Peer>> peers_;
};

} // namespace wvpeer
