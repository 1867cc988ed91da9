// The TCP detect thread and its registry (see tcp_detect.h).
#include "wpi/core/tcp_detect.h"

#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <new>

#include "base/clock.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_mdl.h"
#include "wpi/core/wpi_trc.h"
#include "wv/comm.h"
#include "wv/os_event.h"
#include "wv/os_mutex.h"
#include "wv/os_thread.h"
#include "wv/utl_misc.h"

namespace
{

constexpr uint32_t kBuckets = 500;
constexpr uint32_t kHashMix = 0x62946A4F;

// One server, keyed by port and by host compared without case, that lives until free_nodes. It
// sits on two chains: the registry's prev/next list in order of creation, which take_next walks,
// and its bucket's bucket_next chain, which find walks. first, last and n_waiting hold the ports
// now waiting on it, and change only under the registry mutex.
struct Node {
    char host[COMM_HOST_TEXT_SIZE];
    uint16_t port;
    int64_t tested_ms; // the last successful test connect, 0 none
    int32_t n_waiting;
    wpi_port *first;
    wpi_port *last;
    Node *prev;
    Node *next;
    Node *bucket_next;
};

// A node's waiting list taken whole by take_next. The thread then walks the ports without the
// mutex, while new registrations start a fresh list on the node.
struct Waiting {
    int32_t count = 0;
    wpi_port *first = nullptr;
    wpi_port *last = nullptr;
};

// owner is the getpid of the process whose detect thread runs. A caller with another pid neither
// registers ports nor stops the thread; it only drops the nodes and the table.
struct Registry {
    std::atomic<int32_t> owner{-1};
    std::atomic<uint8_t> state{0};
    os_mutex2 mutex;
    os_event2 wake;
    Node **table = nullptr;
    int32_t count = 0;
    Node *first = nullptr;
    Node *last = nullptr;
};

// The one registry of the process; its table is null until wpi_create_tcp_detect_thread allocates
// it.
Registry g_reg;

// Set by wpi_set_detect_hooks. The thread copies the wake and reuse values once at its start, so a
// change reaches only a thread started later; the connect value is read at each test connect.
std::atomic<uint32_t> g_sock_timeout_ms{8000};
std::atomic<uint32_t> g_wake_ms{5000};
std::atomic<uint32_t> g_reuse_ms{15000};
std::atomic<uint32_t> g_connect_ms{1000};

std::atomic<void (*)(void *, comm_port *, uint32_t)> g_obs_round{nullptr};
std::atomic<void (*)(void *)> g_obs_woken{nullptr};
std::atomic<void (*)(void *)> g_obs_stop{nullptr};
std::atomic<void (*)(void *)> g_obs_visited{nullptr};
// Read at each call of an observer, after its function pointer.
std::atomic<void *> g_obs_arg{nullptr};
std::atomic<bool> g_fail_start{false};

// Hands the port's round count after a registration or a repeated round to the round observer, if
// one is set.
void observe_round(comm_port *port, uint32_t rounds)
{
    auto fn = g_obs_round.load(std::memory_order_acquire);
    if (fn != nullptr)
        fn(g_obs_arg.load(std::memory_order_acquire), port, rounds);
}

// Steps back from a comm_port to the wpi_port around it by the member offset. This holds only for
// ports made by wpi_port_alloc.
wpi_port *wrap(comm_port *port)
{
    return reinterpret_cast<wpi_port *>(reinterpret_cast<char *>(port) - offsetof(wpi_port, port));
}

const wpi_port *wrap(const comm_port *port)
{
    return reinterpret_cast<const wpi_port *>(reinterpret_cast<const char *>(port) -
                                              offsetof(wpi_port, port));
}

// Hashes the text "host:port"; host "db1" with port 5236 gives the 8-byte key "db1:5236". snprintf
// answers the untruncated length, so a longer text is clamped to the sizeof key - 1 bytes actually
// written; a negative answer hashes nothing.
uint32_t bucket_of(const char *host, uint16_t port)
{
    char key[COMM_HOST_TEXT_SIZE + 16];
    int n = snprintf(key, sizeof key, "%s:%d", host, static_cast<int>(port));
    uint32_t len = n < 0 ? 0 : static_cast<uint32_t>(n) >= sizeof key ? sizeof key - 1 : n;
    return (utl_hash_get_bkdr_fold(key, len) ^ kHashMix) % kBuckets;
}

// Walks one bucket's chain; the caller holds the registry mutex.
Node *find(uint32_t b, const char *host, uint16_t port)
{
    for (Node *n = g_reg.table[b]; n != nullptr; n = n->bucket_next)
        if (n->port == port && strcasecmp(n->host, host) == 0)
            return n;
    return nullptr;
}

// Frees every node and then the table, and empties the registry. Ports still listed on the nodes
// are not touched here.
void free_nodes()
{
    Node *n = g_reg.first;
    while (n != nullptr) {
        Node *next = n->next;
        di_free(&wpi_mem_mgmt, n);
        n = next;
    }
    g_reg.first = g_reg.last = nullptr;
    g_reg.count = 0;
    if (g_reg.table != nullptr)
        di_free(&wpi_mem_mgmt, g_reg.table);
    g_reg.table = nullptr;
}

// Under the registry mutex: the next node after *cursor with waiting ports;
// its list moves into out. False when there is none.
bool take_next(Node **cursor, Waiting *out)
{
    os_mutex2_enter(&g_reg.mutex);
    // A null cursor starts at the first node. Nodes are never unlinked while the thread runs, so
    // the cursor stays valid after the mutex is released.
    Node *n = *cursor == nullptr ? g_reg.first : (*cursor)->next;
    while (n != nullptr && n->n_waiting == 0)
        n = n->next;
    if (n != nullptr) {
        out->count = n->n_waiting;
        out->first = n->first;
        out->last = n->last;
        // The taken ports keep their registered flag until the thread clears it. A port that times
        // out again meanwhile only counts a round and is not listed twice.
        n->n_waiting = 0;
        n->first = n->last = nullptr;
    }
    os_mutex2_exit(&g_reg.mutex);
    *cursor = n;
    return n != nullptr;
}

// Opens a throwaway connection with the test connect time-out and drops it. Disconnect and deinit
// run whatever the outcome; only an answer of 1 counts as success.
bool test_connect(const char *host, uint16_t port_no)
{
    comm_port p;
    memset(&p, 0, sizeof p);
    comm_port_init(&p);
    p.connect_timeout_ms = g_connect_ms.load(std::memory_order_relaxed);
    int32_t ok = comm_server_connect_port(nullptr, &p, host, port_no);
    comm_server_disconnect_port(&p);
    comm_port_deinit(nullptr, &p);
    return ok == 1;
}

void *detect_thread(void *)
{
    // owner is published before state 1. The creator returns once it sees state 1, so
    // registrations find the owner already set.
    g_reg.owner.store(static_cast<int32_t>(getpid()), std::memory_order_release);
    g_reg.state.store(1, std::memory_order_release);
    int32_t t = wpi_mdl_get_detect_timeout();
    // Port rounds above this limit are shut down even when their server answers. A detect time-out
    // of 40 gives 5, so a port is shut on its sixth round in a row. A time-out of 0 turns the
    // rounds check off.
    uint32_t limit = t > 0 ? static_cast<uint32_t>(t) / 8 : 0;
    const uint32_t wake_ms = g_wake_ms.load(std::memory_order_relaxed);
    const int64_t reuse_ms = g_reuse_ms.load(std::memory_order_relaxed);
    for (;;) {
        // The observer and the stop check come before the wait's result, so a stop request ends
        // the loop whether the wait was signalled or timed out.
        int32_t set = os_event2_wait_timeout(&g_reg.wake, wake_ms);
        if (auto fn = g_obs_woken.load(std::memory_order_acquire); fn != nullptr)
            fn(g_obs_arg.load(std::memory_order_acquire));
        if (g_reg.state.load(std::memory_order_acquire) == 2)
            break;
        if (set == 0)
            continue;
        // The event is reset before the walk. A registration made during the walk sets it again,
        // so it is seen on the next pass even if this walk missed its node.
        os_event2_reset(&g_reg.wake);
        int64_t now = wv::mono_ms();
        Node *cursor = nullptr;
        Waiting w;
        while (take_next(&cursor, &w)) {
            // The node's host and port and test time belong to this thread
            // alone; the registry mutex guards only the lists.
            int status = 1;
            // A successful test is reused while younger than reuse_ms: with reuse 15000, a test at
            // 100000 serves wakes up to 115000. A failure stores 0, so the next wake tests again.
            // A success at now 0 stores 1, since 0 means none.
            if (cursor->tested_ms == 0 || now - cursor->tested_ms > reuse_ms) {
                status = test_connect(cursor->host, cursor->port) ? 1 : 0;
                cursor->tested_ms = status == 1 ? (now == 0 ? 1 : now) : 0;
            }
            if (wpi_trc_on())
                wpi_trace("wpi_tcp_detect_thread check server[%s:%d] status(%d)", cursor->host,
                          static_cast<int>(cursor->port), status);
            for (wpi_port *p = w.first; p != nullptr;) {
                wpi_port *next = p->dnext;
                uint32_t rounds = __atomic_load_n(&p->rounds, __ATOMIC_ACQUIRE);
                if (status == 0 || (t != 0 && rounds > limit)) {
                    if (wpi_trc_on())
                        wpi_trace("wpi_tcp_detect_thread close wpi port(%p) connect to [%s:%d]",
                                  static_cast<void *>(&p->port), cursor->host,
                                  static_cast<int>(cursor->port));
                    // Shut down, not closed: the blocked send or receive ends
                    // at once, and the descriptor stays the owner's to close.
                    if (p->port.vio.sd != 0)
                        ::shutdown(static_cast<int>(p->port.vio.sd), SHUT_RDWR);
                }
                // The last touch: from here the owner may free the port.
                __atomic_store_n(&p->registered, 0, __ATOMIC_RELEASE);
                p = next;
            }
            if (auto fn = g_obs_visited.load(std::memory_order_acquire); fn != nullptr)
                fn(g_obs_arg.load(std::memory_order_acquire));
        }
    }
    // State 0 tells the destroying thread that the loop has ended and the registry is its alone.
    g_reg.state.store(0, std::memory_order_release);
    return nullptr;
}

// Runs only after the thread has stopped, so it takes no mutex. Lists the thread had already taken
// were cleared by it, because it stops only between whole walks.
void clear_listed_flags()
{
    for (Node *n = g_reg.first; n != nullptr; n = n->next) {
        for (wpi_port *p = n->first; p != nullptr;) {
            wpi_port *next = p->dnext;
            __atomic_store_n(&p->registered, 0, __ATOMIC_RELEASE);
            p = next;
        }
        n->first = n->last = nullptr;
        n->n_waiting = 0;
    }
}

} // namespace

// ---- Ports ------------------------------------------------------------------------------

comm_port *wpi_port_alloc(void)
{
    auto *p =
        static_cast<wpi_port *>(di_malloc(&wpi_mem_mgmt, sizeof(wpi_port), __FILE__, __LINE__));
    if (p == nullptr)
        return nullptr;
    // Zeroing leaves registered and rounds at 0, so a port never registered is freed without
    // waiting.
    memset(p, 0, sizeof *p);
    return &p->port;
}

void wpi_port_wait_unregistered(comm_port *port)
{
    wpi_port *p = wrap(port);
    // The flag clears once the thread has visited the port's server, or when the owning process
    // destroys the thread.
    while (__atomic_load_n(&p->registered, __ATOMIC_ACQUIRE) != 0)
        os_thread_sleep_low(1);
}

void wpi_port_free(comm_port *port)
{
    // The detect thread may still read this port's socket and links until its flag clears.
    wpi_port_wait_unregistered(port);
    di_free(&wpi_mem_mgmt, wrap(port));
}

uint32_t wpi_port_rounds(const comm_port *port)
{
    return __atomic_load_n(&wrap(port)->rounds, __ATOMIC_ACQUIRE);
}

void wpi_port_set_deadline(comm_port *port, int64_t deadline_ms)
{
    port->wait_end_ms = deadline_ms;
}

bool wpi_port_past_deadline(const comm_port *port)
{
    int64_t d = port->wait_end_ms;
    // 0 means no deadline.
    return d != 0 && wv::mono_ms() >= d;
}

void wpi_port_reset_rounds(comm_port *port)
{
    // The rounds limit counts time-outs in a row; after a reset, the next registration or round
    // makes the count 1.
    __atomic_store_n(&wrap(port)->rounds, 0, __ATOMIC_RELEASE);
}

uint32_t wpi_port_registered(const comm_port *port)
{
    return __atomic_load_n(&wrap(port)->registered, __ATOMIC_ACQUIRE);
}

// ---- Thread -------------------------------------------------------------------------------

uint8_t wpi_create_tcp_detect_thread(void)
{
    // Everything is reset before allocating, so a failure below returns with no table, mutex or
    // event left.
    g_reg.owner.store(-1, std::memory_order_release);
    g_reg.state.store(0, std::memory_order_release);
    g_reg.count = 0;
    g_reg.first = g_reg.last = nullptr;
    g_reg.table = static_cast<Node **>(
        di_malloc(&wpi_mem_mgmt, sizeof(Node *) * kBuckets, __FILE__, __LINE__));
    if (g_reg.table == nullptr)
        return 0;
    memset(g_reg.table, 0, sizeof(Node *) * kBuckets);
    // The mutex and event must exist before the thread starts, because it waits on the event at
    // once.
    os_mutex2_create(&g_reg.mutex);
    os_event2_create(&g_reg.wake);
    os_event2_reset(&g_reg.wake);
    // g_fail_start takes the same path as a failed thread creation.
    if (g_fail_start.load(std::memory_order_acquire) ||
        os_thread_create_2(detect_thread, nullptr, nullptr, "wpi_tcp_detect_thread") ==
            OS_THREAD_ID_INVALID) {
        // Nothing would ever set the state the wait below looks for.
        os_event2_free(&g_reg.wake);
        os_mutex2_free(&g_reg.mutex);
        free_nodes();
        return 0;
    }
    // On return, owner is set and state is 1, so wpi_add_port_tcp_detect accepts ports.
    while (g_reg.state.load(std::memory_order_acquire) != 1)
        os_thread_sleep_low(1);
    return 1;
}

void wpi_destroy_tcp_detect_thread(void)
{
    if (g_reg.state.load(std::memory_order_acquire) == 0)
        return;
    // Only the process running the thread stops it and frees its mutex and event.
    bool owner = g_reg.owner.load(std::memory_order_acquire) == static_cast<int32_t>(getpid());
    if (owner) {
        // State 2 is stored before the event is set, so the woken thread sees the request.
        g_reg.state.store(2, std::memory_order_release);
        if (auto fn = g_obs_stop.load(std::memory_order_acquire); fn != nullptr)
            fn(g_obs_arg.load(std::memory_order_acquire));
        os_event2_set(&g_reg.wake);
        while (g_reg.state.load(std::memory_order_acquire) != 0)
            os_thread_sleep_low(1);
        // The thread is gone: ports it had not visited must not keep their
        // owners waiting for it.
        clear_listed_flags();
    }
    free_nodes();
    if (owner) {
        os_event2_free(&g_reg.wake);
        os_mutex2_free(&g_reg.mutex);
    }
    g_reg.state.store(0, std::memory_order_release);
    g_reg.owner.store(-1, std::memory_order_release);
}

void wpi_start_tcp_detect_if_necessary(void)
{
    // The unlocked check is a quick exit; it is repeated under the module mutex so that two
    // callers cannot both create the thread.
    if (wpi_mdl_get_tcp_detect() != 1 || g_reg.state.load(std::memory_order_acquire) != 0)
        return;
    wpi_module_svc_mutex_enter();
    if (g_reg.state.load(std::memory_order_acquire) == 0)
        (void)wpi_create_tcp_detect_thread(); // without it time-outs are simply not repeated
    wpi_module_svc_mutex_exit();
}

uint8_t wpi_tcp_detect_state(void)
{
    return g_reg.state.load(std::memory_order_acquire);
}

int32_t wpi_tcp_detect_owner(void)
{
    return g_reg.owner.load(std::memory_order_acquire);
}

void wpi_add_port_tcp_detect(comm_port *port)
{
    // err_code is cleared on every call, including those that register nothing.
    port->err_code = 0;
    if (wpi_mdl_get_tcp_detect() != 1 ||
        g_reg.owner.load(std::memory_order_acquire) != static_cast<int32_t>(getpid()) ||
        g_reg.state.load(std::memory_order_acquire) != 1)
        return;
    wpi_port *p = wrap(port);
    // The flag is read without the mutex. A listed port stays on its list and gains only a round.
    if (__atomic_load_n(&p->registered, __ATOMIC_ACQUIRE) != 0) {
        observe_round(port, __atomic_add_fetch(&p->rounds, 1, __ATOMIC_ACQ_REL));
        return;
    }
    uint32_t b = bucket_of(port->host_text, port->port_no);
    os_mutex2_enter(&g_reg.mutex);
    Node *n = find(b, port->host_text, port->port_no);
    // The node is made outside the mutex, then find is repeated. Another caller may have added the
    // same server meanwhile, in which case the new node is freed. If allocation fails, the port
    // stays unregistered.
    if (n == nullptr) {
        os_mutex2_exit(&g_reg.mutex);
        auto *made =
            static_cast<Node *>(di_malloc(&wpi_mem_mgmt, sizeof(Node), __FILE__, __LINE__));
        if (made == nullptr)
            return;
        memset(made, 0, sizeof *made);
        // A host longer than the node's field is truncated.
        snprintf(made->host, sizeof made->host, "%s", port->host_text);
        made->port = port->port_no;
        os_mutex2_enter(&g_reg.mutex);
        n = find(b, port->host_text, port->port_no);
        if (n != nullptr) {
            di_free(&wpi_mem_mgmt, made);
        } else {
            n = made;
            n->prev = g_reg.last;
            if (g_reg.last != nullptr)
                g_reg.last->next = n;
            else
                g_reg.first = n;
            g_reg.last = n;
            g_reg.count++;
            // A new node goes to the head of its bucket's chain.
            n->bucket_next = g_reg.table[b];
            g_reg.table[b] = n;
        }
    }
    // The flag is set under the mutex, before the port is listed. The thread can clear it only
    // after taking the list under the same mutex.
    __atomic_store_n(&p->registered, 1, __ATOMIC_RELEASE);
    uint32_t rounds = __atomic_add_fetch(&p->rounds, 1, __ATOMIC_ACQ_REL);
    p->dnext = nullptr;
    p->dprev = n->last;
    if (n->last != nullptr)
        n->last->dnext = p;
    else
        n->first = p;
    n->last = p;
    n->n_waiting++;
    os_mutex2_exit(&g_reg.mutex);
    observe_round(port, rounds);
    if (wpi_trc_on())
        wpi_trace("wpi_add_port_tcp_detect add wpi port(%p) connect to [%s:%d]",
                  static_cast<void *>(port), port->host_text, static_cast<int>(port->port_no));
    // The event is set after the mutex is released, so the woken thread can take the list at once.
    os_event2_set(&g_reg.wake);
}

// ---- Hooks --------------------------------------------------------------------------------

void wpi_set_detect_hooks(const wpi_detect_hooks *h)
{
    g_sock_timeout_ms.store(h != nullptr ? h->sock_timeout_ms : 8000);
    g_wake_ms.store(h != nullptr ? h->wake_ms : 5000);
    g_reuse_ms.store(h != nullptr ? h->reuse_ms : 15000);
    g_connect_ms.store(h != nullptr ? h->connect_ms : 1000);
}

uint32_t wpi_detect_sock_timeout_ms(void)
{
    return g_sock_timeout_ms.load();
}

void wpi_set_detect_observers(const wpi_detect_observers *o)
{
    // arg is stored before the function pointers. A reader that acquires a new pointer then loads
    // the matching arg.
    g_obs_arg.store(o != nullptr ? o->arg : nullptr, std::memory_order_release);
    g_obs_round.store(o != nullptr ? o->round : nullptr, std::memory_order_release);
    g_obs_woken.store(o != nullptr ? o->woken : nullptr, std::memory_order_release);
    g_obs_stop.store(o != nullptr ? o->stop_requested : nullptr, std::memory_order_release);
    g_obs_visited.store(o != nullptr ? o->visited : nullptr, std::memory_order_release);
}

void wpi_set_detect_start_failure(bool fail)
{
    // Read only by wpi_create_tcp_detect_thread.
    g_fail_start.store(fail, std::memory_order_release);
}
