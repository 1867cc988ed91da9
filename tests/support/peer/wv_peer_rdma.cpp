// The peer's RDMA listener: the transport's own host listener (type 0),
// whose new ports the host callbacks hand to the peer as connections served
// like a socket's. The callbacks are process-wide, so one peer at a time
// serves RDMA in a process.
#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "wv/comm_rdma.h"
#include "wv/os_mem.h"
#include "wv_peer_conn.h"

namespace wvpeer
{

namespace
{

std::atomic<Peer *> g_rdma_peer{nullptr};

void rdma_new_port(comm_port *p, int32_t, int32_t)
{
    Peer *peer = g_rdma_peer.load();
    if (peer == nullptr) {
        comm_server_disconnect_port(p);
        comm_port_deinit(nullptr, p);
        os_free(p);
        return;
    }
    peer->rdma_add(p);
}

template <typename F> comm_hook_fn as_hook(F f)
{
    return reinterpret_cast<comm_hook_fn>(reinterpret_cast<void (*)(void)>(f));
}

} // namespace

void Peer::rdma_add(comm_port *p)
{
    auto c = std::make_unique<Conn>();
    // The record the listener made moves into the connection; its resources
    // go with the copy.
    c->port = *p;
    os_free(p);
    snprintf(c->port.vio.peer_text, sizeof c->port.vio.peer_text, "rdma");
    add_conn(std::move(c), false);
}

bool Peer::start_rdma()
{
    comm_dll_hook_init(nullptr, nullptr, as_hook(rdma_new_port), nullptr, nullptr, nullptr, nullptr,
                       nullptr, nullptr);
    comm_rdma_listener *l = nullptr;
    if (comm_rdma_create_listener(nullptr, opts_.rdma_port, 0, &l) != 1) {
        error_ = "RDMA listener failed";
        return false;
    }
    rdma_ = l;
    g_rdma_peer.store(this);
    if (comm_rdma_create_listener_thread(l) != 1) {
        error_ = "RDMA listener thread failed";
        return false;
    }
    return true;
}

void Peer::wake_rdma(Conn *c)
{
    // A waiting receive looks at its port's kind after each step.
    __atomic_store_n(&c->port.vio.type, VIO_TYPE_CLOSED, __ATOMIC_RELEASE);
}

void Peer::stop_rdma()
{
    if (rdma_ == nullptr)
        return;
    comm_rdma_close_listener(nullptr, rdma_);
    rdma_ = nullptr;
    g_rdma_peer.store(nullptr);
    comm_dll_hook_init(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr);
}

} // namespace wvpeer
