// The peer's local IPC listener: the information segment, its two
// semaphores and mutex under key numbers 1 to 4, a private segment and two
// semaphores per client, each connection then served like a socket's.
#include <string.h>
#include <unistd.h>

#include <atomic>

#include "base/codec.h"
#include "wv/comm_ipc.h"
#include "wv_peer_conn.h"

namespace wvpeer
{

// One per peer. It holds the listener's information segment and its three semaphores, the
// accepting thread and its stop flag, and next: the number of clients seen so far, which also
// picks each client's key numbers.
struct IpcListener {
    ipc_info info;
    ipc_sema lw{-1, -1}, lr{-1, -1}, mutex{-1, -1};
    std::thread th;
    std::atomic<bool> stop{false};
    uint32_t next = 0;
};

namespace
{

// Private key numbers from 16 up, three per client.
constexpr int32_t kFirstKey = 16;
// Client numbers from 70 on are refused. The last accepted client, number 69, takes keys 223 to
// 225.
constexpr uint32_t kMaxClients = 70;

} // namespace

bool Peer::start_ipc()
{
    auto *l = new IpcListener;
    ipc_info_init(&l->info);
    ipc_ = l;
    // ipc_ is set first so that stop_ipc frees whatever was created when a later step fails.
    if (ipc_info_create(&l->info, IPC_LSNR_INFO_KEY, IPC_LSNR_INFO_SIZE, 1) != 0 ||
        ipc_info_attach(&l->info) != 0 || !ipc_sema_create(&l->lw, IPC_LSNR_WRITE_KEY, 1) ||
        !ipc_sema_create(&l->lr, IPC_LSNR_READ_KEY, 1) ||
        !ipc_mutex_create(&l->mutex, IPC_LSNR_MUTEX_KEY, 1)) {
        error_ = std::string("IPC listener objects failed: ") + strerror(errno);
        return false;
    }
    l->th = std::thread([this] { ipc_listen(); });
    return true;
}

void Peer::ipc_listen()
{
    IpcListener *l = ipc_;
    while (!l->stop.load()) {
        // The 50 ms limit lets the loop see the stop flag. A negative result ends the thread, and
        // 0 is a timeout.
        int32_t r = ipc_sema_p_timed(&l->lw, 50);
        if (r < 0)
            return;
        if (r == 0)
            continue;
        // The client's pid is in the segment's first word.
        auto pid = static_cast<int32_t>(wv::load_le32(l->info.addr));
        uint32_t n = l->next++;
        if ((opts_.ipc_refuse_first && n == 0) || n >= kMaxClients) {
            // A refusal puts all ones in the first word and posts the read semaphore so the
            // waiting client reads it. The client's number is still used up.
            wv::store_le32(l->info.addr, 0xFFFFFFFFu);
            ipc_sema_v(&l->lr);
            continue;
        }
        auto c = std::make_unique<Conn>();
        comm_port_init_low(&c->port, VIO_TYPE_IPC);
        ipc_info *b = comm_ipc_info(&c->port);
        // Client number 2, for example, gets segment key 22, read semaphore 23 and write semaphore
        // 24.
        int32_t seg = kFirstKey + static_cast<int32_t>(3 * n);
        // The client's write semaphore is this side's input.
        if (b == nullptr || ipc_info_create(b, seg, static_cast<int32_t>(IPC_SEG_SIZE), 1) != 0 ||
            ipc_info_attach(b) != 0 || !ipc_sema_create(&b->read, seg + 1, 1) ||
            !ipc_sema_create(&b->write, seg + 2, 1)) {
            comm_port_deinit(nullptr, &c->port);
            wv::store_le32(l->info.addr, 0xFFFFFFFFu);
            ipc_sema_v(&l->lr);
            continue;
        }
        b->peer_pid = pid;
        snprintf(c->port.vio.peer_text, sizeof c->port.vio.peer_text, "ipc:%d", pid);
        wv::store_le32(l->info.addr + 4, static_cast<uint32_t>(seg));
        wv::store_le32(l->info.addr + 8, static_cast<uint32_t>(seg + 1));
        wv::store_le32(l->info.addr + 12, static_cast<uint32_t>(seg + 2));
        // The keys go in words 1 to 3, and this process's pid goes in word 0 in place of the
        // client's.
        wv::store_le32(l->info.addr, static_cast<uint32_t>(getpid()));
        // The connection is added before the read semaphore is posted, that is, before the client
        // reads its keys.
        add_conn(std::move(c), false);
        ipc_sema_v(&l->lr);
    }
}

void Peer::wake_ipc(Conn *c)
{
    // The receive finds its port closed once its semaphore is posted.
    __atomic_store_n(&c->port.vio.type, VIO_TYPE_CLOSED, __ATOMIC_RELEASE);
    ipc_info *b = comm_ipc_info(&c->port);
    if (b != nullptr)
        ipc_sema_v(&b->read);
}

void Peer::stop_ipc()
{
    IpcListener *l = ipc_;
    if (l == nullptr)
        return;
    // The thread sees the flag within one 50 ms wait. It is joined before the objects it uses are
    // freed.
    l->stop = true;
    if (l->th.joinable())
        l->th.join();
    // Only objects that were created are freed; a failed start_ipc leaves the others at -1.
    if (l->info.shm_id != -1)
        ipc_info_deinit(&l->info);
    if (l->lw.id != -1)
        ipc_sema_free(&l->lw);
    if (l->lr.id != -1)
        ipc_sema_free(&l->lr);
    if (l->mutex.id != -1)
        ipc_mutex_free(&l->mutex);
    delete l;
    ipc_ = nullptr;
}

} // namespace wvpeer
