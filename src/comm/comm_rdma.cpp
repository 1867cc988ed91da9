// RDMA transport (kind 5): the library loader, the process context with its
// connect thread, a connection's resources, connect, chunked send and
// receive, close, and the host listeners. rdma-core's headers give the types
// and the four inline verbs; nothing is linked.
#include <arpa/inet.h>
#include <errno.h>
#include <infiniband/verbs.h>
#include <netdb.h>
#include <poll.h>
#include <pthread.h>
#include <rdma/rdma_cma.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <set>

#include "comm_internal.h"
#include "wv/comm_rdma.h"
#include "wv/elog.h"
#include "wv/mem.h"
#include "wv/os_mem.h"
#include "wv/utl_sys.h"

// Loads the RDMA connection-manager and verbs libraries at run time into a table of entry points.
// It keeps one process-wide context holding the device, the protection domain, an event channel
// and a connect thread, and runs each connection over a reliable-connected queue pair. A connect
// moves through address, route and connection steps that the connect thread drives from
// connection-manager events, while the caller waits on the connection's condition variable. Sends
// split data into block-sized chunks, each a send with immediate carrying its length; receives
// fill a ring of chunk-sized slots that viordma_recv drains in order and reposts. Listener threads
// accept requests, build the same resources and hand a port to host hooks, and the live set under
// the context mutex decides whose events may still be handled.
struct comm_rdma_funs {
    void *cm_lib;
    void *verbs_lib;
    int (*post_recv)(ibv_qp *, ibv_recv_wr *, ibv_recv_wr **);
    int (*post_send)(ibv_qp *, ibv_send_wr *, ibv_send_wr **);
    ibv_mr *(*reg_mr)(ibv_pd *, void *, size_t, int);
    int (*dereg_mr)(ibv_mr *);
    int (*poll_cq)(ibv_cq *, int, ibv_wc *);
    ibv_pd *(*alloc_pd)(ibv_context *);
    int (*dealloc_pd)(ibv_pd *);
    ibv_cq *(*create_cq)(ibv_context *, int, void *, ibv_comp_channel *, int);
    int (*destroy_cq)(ibv_cq *);
    int (*req_notify_cq)(ibv_cq *, int);
    ibv_comp_channel *(*create_comp_channel)(ibv_context *);
    int (*destroy_comp_channel)(ibv_comp_channel *);
    int (*get_cq_event)(ibv_comp_channel *, ibv_cq **, void **);
    void (*ack_cq_events)(ibv_cq *, unsigned int);
    const char *(*wc_status_str)(enum ibv_wc_status);
    int (*create_qp)(rdma_cm_id *, ibv_pd *, ibv_qp_init_attr *);
    void (*destroy_qp)(rdma_cm_id *);
    int (*create_id)(rdma_event_channel *, rdma_cm_id **, void *, enum rdma_port_space);
    int (*destroy_id)(rdma_cm_id *);
    int (*resolve_addr)(rdma_cm_id *, sockaddr *, sockaddr *, int);
    int (*resolve_route)(rdma_cm_id *, int);
    int (*connect)(rdma_cm_id *, rdma_conn_param *);
    int (*disconnect)(rdma_cm_id *);
    int (*bind_addr)(rdma_cm_id *, sockaddr *);
    int (*listen)(rdma_cm_id *, int);
    int (*accept)(rdma_cm_id *, rdma_conn_param *);
    int (*get_cm_event)(rdma_event_channel *, rdma_cm_event **);
    int (*ack_cm_event)(rdma_cm_event *);
    const char *(*event_str)(enum rdma_cm_event_type);
    rdma_event_channel *(*create_event_channel)(void);
    void (*destroy_event_channel)(rdma_event_channel *);
};

// One listening id with its own event channel and thread. running is 1 while the thread's loop
// runs and stop asks it to end. type chooses the port a connect request becomes (0, or 2 to 6),
// and mal chooses the mal form of the loop. Ids made for connect requests report on the listener's
// channel, so this thread also sees their later events.
struct comm_rdma_listener {
    rdma_cm_id *id;
    rdma_event_channel *chan;
    std::atomic<int32_t> running;
    std::atomic<int32_t> stop;
    int32_t type;
    bool mal;
    wv::comm::CommThread th;
};

namespace
{

using wv::comm::set_error;

// The chunk size: a send posts at most this many bytes per work request, and each receive slot
// holds exactly one chunk.
constexpr uint32_t kBlock = COMM_RDMA_BLOCK_SIZE;
// How long each event poll waits. It bounds how long a stop flag or a peer that has gone can go
// unnoticed.
constexpr int kPollMs = 1000;

// The loaded entry points, zeroed by unload_locked. g_load_mu serialises loading and unloading,
// and g_loaded is published with release order so a reader through comm_rdma_funs_get sees the
// whole table.
comm_rdma_funs g_funs;
std::mutex g_load_mu;
std::atomic<bool> g_loaded{false};

// One chunk-sized receive buffer; off is where the part not yet read starts.
struct Slot {
    // len 0 marks the slot as empty; post_recv_wait sets len when a chunk lands in the slot, and
    // viordma_recv clears it once the chunk is read through.
    uint8_t *buf;
    uint32_t len;
    uint32_t off;
};

// One entry per posted send, indexed by send count modulo the ring length. It holds the host
// message to give back once a signalled completion at or after this send has been reaped.
struct RingEntry {
    void *msg;
    // 1 means msg goes back through the release hook; release_ring resets each entry to 0 and null
    // after handling it.
    uint8_t flag;
};

// Everything one connection owns. alloc_conn_res fills the sizes and buffers, build_conn_res makes
// the verbs objects, and free_res undoes both.
struct Res {
    ibv_pd *pd = nullptr;
    rdma_cm_id *id = nullptr;
    ibv_qp *qp = nullptr;
    ibv_cq *scq = nullptr;
    ibv_cq *rcq = nullptr;
    ibv_comp_channel *sch = nullptr;
    ibv_comp_channel *rch = nullptr;
    // Counters of sends posted and of signalled send completions reaped by ack_wait.
    uint32_t sends_posted = 0;
    uint32_t sends_done = 0;
    // area_raw is the malloc result; area is that address rounded up to 512 bytes, which is why
    // area_size carries 512 spare bytes.
    uint8_t *area_raw = nullptr;
    uint8_t *area = nullptr;
    uint32_t area_size = 0;
    uint32_t blk = kBlock;
    ibv_mr *rmr = nullptr;
    // Send queue depth, send completion queue size and length of ringv at once; the default 1
    // holds for connections made without the context's sizes.
    uint32_t ring = 1;
    // A send is signalled every cq_mod sends; below 2, each send is signalled and waited for on
    // its own.
    uint32_t cq_mod = 1;
    uint64_t sends_total = 0;
    RingEntry *ringv = nullptr;
    // Receive slots, receive queue depth and receive completion queue size.
    uint32_t nslots = 16;
    // recv_done counts chunks landed and consumed counts chunks read through. Both index slots
    // modulo nslots, and their difference is the number of filled slots.
    uint64_t recv_done = 0;
    uint64_t consumed = 0;
    Slot *slots = nullptr;
    // Error code of this transport, preferred over errno by viordma_error.
    int32_t err = 0;
    // 1 from an established connection until real_disconnect swaps it back to 0.
    std::atomic<int32_t> connected{0};
    // Connect progress: steps taken (address, route, connection) and the end.
    std::mutex mu;
    std::condition_variable cv;
    uint32_t steps = 0;
    bool ended = false;
    // Handed to the release hook with each message; null for accepted connections.
    sess_ctx *sess = nullptr;
};

// The single process context behind g_ctx.
struct Ctx {
    ibv_context *verbs = nullptr;
    ibv_pd *pd = nullptr;
    rdma_event_channel *chan = nullptr;
    std::atomic<int32_t> stop{0};
    wv::comm::CommThread th;
    std::mutex mu; // the verbs context, the protection domain, the live ids
    // A later start-up may change them while connections are being made.
    std::atomic<uint32_t> max_send_wr{128};
    std::atomic<uint32_t> max_recv_wr{512};
    std::atomic<uint32_t> cq_mod{100};
    // Ids of connections not yet freed (outgoing and accepted): events of
    // other ids are dropped, their records may be gone.
    std::set<rdma_cm_id *> live;
};

// Guards creating, replacing and clearing g_ctx.
std::mutex g_ctx_mu;
// Read without the mutex by the connect and listener threads.
std::atomic<Ctx *> g_ctx{nullptr};

const char *err_text(int e)
{
    return strerror(e);
}

// Off only through the test seam wv::rdma::set_console.
std::atomic<bool> g_console{true};

// What the transport writes on the standard output and error.
void console(FILE *stream, const char *fmt, ...) WV_PRINTF(2, 3);
// Every console line of the transport passes here, so set_console silences them all at once.
void console(FILE *stream, const char *fmt, ...)
{
    if (!g_console.load(std::memory_order_relaxed))
        return;
    va_list ap;
    va_start(ap, fmt);
    vfprintf(stream, fmt, ap);
    va_end(ap);
}

// Standard error always; the event log at WARNING when asked.
void report(bool log, const char *fmt, ...) WV_PRINTF(2, 3);
// Messages longer than the 512-byte buffer are cut short before they reach either output.
void report(bool log, const char *fmt, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    console(stderr, "%s", buf);
    if (log)
        elog_report_ex(ELOG_WARNING, "%s", buf);
}

// A missing library yields a null entry, so the take that asked for it fails.
void *lookup(void *lib, const char *name)
{
    return lib != nullptr ? wv_dlsym(lib, name) : nullptr;
}

// The unversioned name is tried first and the versioned one only when it does not open.
void *open_lib(const char *name, const char *versioned)
{
    void *h = wv_dlopen2(name);
    return h != nullptr ? h : wv_dlopen2(versioned);
}

// The caller holds g_load_mu. Clearing the table also clears verbs_lib, which is what lets
// comm_rdma_load_libs try again later.
void unload_locked()
{
    if (g_funs.cm_lib != nullptr)
        wv_dlclose(g_funs.cm_lib);
    if (g_funs.verbs_lib != nullptr)
        wv_dlclose(g_funs.verbs_lib);
    memset(&g_funs, 0, sizeof g_funs);
    g_loaded.store(false, std::memory_order_release);
}

// Inline verbs: through the device's operation table, as the header's own.
int post_recv_op(ibv_qp *qp, ibv_recv_wr *wr, ibv_recv_wr **bad)
{
    return qp->context->ops.post_recv(qp, wr, bad);
}
int post_send_op(ibv_qp *qp, ibv_send_wr *wr, ibv_send_wr **bad)
{
    return qp->context->ops.post_send(qp, wr, bad);
}
int poll_cq_op(ibv_cq *cq, int n, ibv_wc *wc)
{
    return cq->context->ops.poll_cq(cq, n, wc);
}
int req_notify_op(ibv_cq *cq, int solicited)
{
    return cq->context->ops.req_notify_cq(cq, solicited);
}

// Stores the looked-up pointer even when it is null and reports whether it was found. In
// load_entries the chain of && stops at the first missing symbol.
template <typename F> bool take(void *lib, const char *name, F *slot)
{
    void *p = lookup(lib, name);
    *slot = reinterpret_cast<F>(p);
    return p != nullptr;
}

// Fills every library entry point except the four inline verbs, which comm_rdma_load_libs sets to
// the local wrappers. A false result leaves the table partly filled for unload_locked to clear.
bool load_entries()
{
    comm_rdma_funs &f = g_funs;
    void *cm = f.cm_lib;
    void *vb = f.verbs_lib;
    return take(cm, "rdma_create_qp", &f.create_qp) && take(cm, "rdma_destroy_qp", &f.destroy_qp) &&
           take(cm, "rdma_create_id", &f.create_id) && take(cm, "rdma_destroy_id", &f.destroy_id) &&
           take(cm, "rdma_resolve_addr", &f.resolve_addr) &&
           take(cm, "rdma_resolve_route", &f.resolve_route) &&
           take(cm, "rdma_connect", &f.connect) && take(cm, "rdma_disconnect", &f.disconnect) &&
           take(cm, "rdma_bind_addr", &f.bind_addr) && take(cm, "rdma_listen", &f.listen) &&
           take(cm, "rdma_accept", &f.accept) && take(cm, "rdma_get_cm_event", &f.get_cm_event) &&
           take(cm, "rdma_ack_cm_event", &f.ack_cm_event) &&
           take(cm, "rdma_event_str", &f.event_str) &&
           take(cm, "rdma_create_event_channel", &f.create_event_channel) &&
           take(cm, "rdma_destroy_event_channel", &f.destroy_event_channel) &&
           take(vb, "ibv_reg_mr", &f.reg_mr) && take(vb, "ibv_dereg_mr", &f.dereg_mr) &&
           take(vb, "ibv_alloc_pd", &f.alloc_pd) && take(vb, "ibv_dealloc_pd", &f.dealloc_pd) &&
           take(vb, "ibv_create_cq", &f.create_cq) && take(vb, "ibv_destroy_cq", &f.destroy_cq) &&
           take(vb, "ibv_create_comp_channel", &f.create_comp_channel) &&
           take(vb, "ibv_destroy_comp_channel", &f.destroy_comp_channel) &&
           take(vb, "ibv_get_cq_event", &f.get_cq_event) &&
           take(vb, "ibv_ack_cq_events", &f.ack_cq_events) &&
           take(vb, "ibv_wc_status_str", &f.wc_status_str);
}

// ---- Context and connect thread --------------------------------------------------------

int event_poll(int fd, int ms)
{
    // A negative descriptor is treated like a failed poll.
    if (fd < 0)
        return -1;
    pollfd p = {fd, POLLIN | POLLERR | POLLHUP | POLLNVAL, 0};
    // Retries an interrupted poll: tries 0 to 3 give four calls at most, after which the last -1
    // is returned. Other results come back at once: above 0 readable, 0 time-out, below 0 error.
    for (int tries = 0;; tries++) {
        int r = poll(&p, 1, ms);
        if (r >= 0 || errno != EINTR || tries == 3)
            return r;
    }
}

// Under the context mutex.
int32_t build_context_locked(Ctx *c, ibv_context *verbs, bool log)
{
    // The first device seen fixes the context and gets its protection domain. Later ids on the
    // same device reuse it, and an id on another device is refused with 0.
    if (c->verbs == nullptr) {
        c->verbs = verbs;
        c->pd = g_funs.alloc_pd(verbs);
        if (c->pd == nullptr) {
            // An allocation failure is never sent to the event log, whatever log says; verbs is
            // reset so a later call can try again.
            report(false, "comm_rdma_build_context: ibv_alloc_pd failed,errno %d, desc is %s.\n",
                   errno, err_text(errno));
            c->verbs = nullptr;
            return 0;
        }
        return 1;
    }
    if (c->verbs == verbs)
        return 1;
    console(stderr, "%s",
            "comm_rdma_build_context: cannot handle events in more than one context.");
    if (log)
        elog_report_ex(ELOG_WARNING, "%s",
                       "comm_rdma_build_context: cannot handle events in more than one context.\n");
    return 0;
}

// Wakes the connecting caller. step_only counts progress so the caller restarts its time-out;
// otherwise the attempt is marked ended. The notify comes after the lock is released.
void end_attempt(Res *r, bool step_only)
{
    {
        std::lock_guard<std::mutex> l(r->mu);
        r->steps++;
        if (!step_only)
            r->ended = true;
    }
    r->cv.notify_all();
}

int32_t build_conn_res(Res *r, bool log);

// The exchange lets only the caller that sees 1 call disconnect, so a close racing a DISCONNECTED
// event disconnects once.
void real_disconnect(Res *r)
{
    if (r != nullptr && r->connected.exchange(0) == 1 && r->id != nullptr)
        g_funs.disconnect(r->id);
}

// Parameters shared by outgoing connects and accepts. The depth of 1 allows one outstanding RDMA
// read each way, and the retry counts are set to 7.
rdma_conn_param conn_params()
{
    rdma_conn_param p;
    memset(&p, 0, sizeof p);
    p.responder_resources = 1;
    p.initiator_depth = 1;
    p.retry_count = 7;
    p.rnr_retry_count = 7;
    return p;
}

// Under the context mutex; the id is one of the live outgoing ids.
void server_connect_process(Ctx *c, const rdma_cm_event &ev)
{
    // The Res that alloc_conn_res attached to the id.
    auto *r = static_cast<Res *>(ev.id->context);
    switch (ev.event) {
    case RDMA_CM_EVENT_ADDR_RESOLVED:
        // The connection's resources are built here, once the id is bound to a device, because the
        // completion queues need the device's context.
        if (build_context_locked(c, ev.id->verbs, true) != 1 || build_conn_res(r, true) != 1) {
            end_attempt(r, false);
            return;
        }
        if (g_funs.resolve_route(ev.id, 500) != 0) {
            int e = errno;
            console(stderr,
                    "comm_rdma_server_connect_process: rdma_resolve_route_fun failed,%29serrno is "
                    "%d, desc is %s.\n",
                    "", e, err_text(e));
            elog_report_ex(
                ELOG_WARNING,
                "comm_rdma_server_connect_process: rdma_resolve_route_fun failed,%39serrno "
                "is %d, desc is %s.\n",
                "", e, err_text(e));
            end_attempt(r, false);
            return;
        }
        // Only a step: the route is still to come, and the waiter's time-out starts again.
        end_attempt(r, true);
        return;
    case RDMA_CM_EVENT_ROUTE_RESOLVED: {
        rdma_conn_param p = conn_params();
        if (g_funs.connect(ev.id, &p) != 0) {
            int e = errno;
            console(stderr,
                    "comm_rdma_server_connect_process: rdma_connect_fun failed,%29serrno is %d, "
                    "desc is %s.\n",
                    "", e, err_text(e));
            elog_report_ex(ELOG_WARNING,
                           "comm_rdma_server_connect_process: rdma_connect_fun failed,%39serrno is "
                           "%d, desc is %s.\n",
                           "", e, err_text(e));
            end_attempt(r, false);
            return;
        }
        end_attempt(r, true);
        return;
    }
    case RDMA_CM_EVENT_ESTABLISHED:
        // connected is stored before end_attempt, so the waiter that wakes on ended already sees
        // 1.
        r->connected.store(1);
        end_attempt(r, false);
        elog_report_ex(ELOG_INFO, "%s",
                       "comm_rdma_server_connect_process: RDMA_CM_EVENT_ESTABLISHED\n");
        return;
    // A disconnect only clears connected; a receive waiting for data then returns 0 after its next
    // empty poll.
    case RDMA_CM_EVENT_DISCONNECTED:
        elog_report_ex(ELOG_INFO, "%s",
                       "comm_rdma_server_connect_process: RDMA_CM_EVENT_DISCONNECTED\n");
        real_disconnect(r);
        return;
    case RDMA_CM_EVENT_TIMEWAIT_EXIT:
        return;
    // Any other event, rejections and errors included, drops the connection and ends the attempt
    // as failed.
    default:
        real_disconnect(r);
        console(stderr, "comm_rdma_server_connect_process: unknown event %d, %s.\n",
                static_cast<int>(ev.event), g_funs.event_str(ev.event));
        elog_report_ex(ELOG_WARNING, "comm_rdma_server_connect_process: unknown event %d, %s\n",
                       static_cast<int>(ev.event), g_funs.event_str(ev.event));
        end_attempt(r, false);
        return;
    }
}

// Runs until a poll or event fetch fails, or until stop is 1. stop is only looked at when a poll
// times out, so stopping can take up to kPollMs.
void server_connect_thread(Ctx *c)
{
    console(stdout, "%s", "comm_rdma_server_connect_thread is running ......\n");
    for (;;) {
        int r = event_poll(c->chan->fd, kPollMs);
        if (r < 0) {
            report(
                true,
                "comm_rdma_server_connect_thread: comm_rdma_event_chnl_poll failed, errno is %d, "
                "desc is %s.\n",
                errno, err_text(errno));
            return;
        }
        if (r == 0) {
            if (c->stop.load() == 1)
                return;
            continue;
        }
        rdma_cm_event *ev = nullptr;
        if (g_funs.get_cm_event(c->chan, &ev) != 0) {
            report(true,
                   "comm_rdma_server_connect_thread: rdma_get_cm_event_fun failed, errno is %d, "
                   "desc is %s.\n",
                   errno, err_text(errno));
            return;
        }
        // The ack gives the event back to the library, so everything after it reads the copy.
        rdma_cm_event copy = *ev;
        g_funs.ack_cm_event(ev);
        // An id whose connect gave up was destroyed under this mutex: its
        // late events are dropped.
        std::lock_guard<std::mutex> l(c->mu);
        if (c->live.count(copy.id) != 0)
            server_connect_process(c, copy);
    }
}

// Called under the context mutex and idempotent once the channel exists. A failed thread start
// destroys the channel again, so a later call retries from the start.
int32_t build_conn_mgr(Ctx *c, bool log)
{
    if (c->chan != nullptr)
        return 1;
    c->chan = g_funs.create_event_channel();
    if (c->chan == nullptr) {
        report(log,
               "comm_rdma_build_context: rdma_create_event_channel_fun failed,errno %d, desc is "
               "%s.\n",
               errno, err_text(errno));
        return 0;
    }
    c->stop.store(0);
    if (!wv::comm::thread_start(
            &c->th, "comm_rdma_server_connect_thread", "rdma_svr_connect_thread",
            "Thread for rdma connect",
            [](void *p) { server_connect_thread(static_cast<Ctx *>(p)); }, c)) {
        g_funs.destroy_event_channel(c->chan);
        c->chan = nullptr;
        return 0;
    }
    return 1;
}

// ---- Resources -------------------------------------------------------------------------

int32_t reg_recv_area(Res *r, bool log)
{
    Ctx *c = g_ctx;
    if (c == nullptr || c->verbs == nullptr)
        return 1;
    r->rmr = g_funs.reg_mr(r->pd, r->area, r->area_size - 512,
                           IBV_ACCESS_LOCAL_WRITE | IBV_ACCESS_REMOTE_WRITE);
    if (r->rmr == nullptr) {
        report(log, "comm_rdma_reg_mr: ibv_reg_mr failed, errno is %d, desc is %s.\n", errno,
               err_text(errno));
        return 0;
    }
    return 1;
}

// Posts slot i for the next chunk. wr_id is the slot index, but receive completions are matched to
// slots by order, since they arrive in posting order and slots are reposted in that same order.
int32_t post_recv(Res *r, uint32_t i)
{
    if (r->qp == nullptr) {
        console(stderr, "%s", "comm_rdma_post_recv:ibv_post_recv failed, qp null\n");
        return 0;
    }
    ibv_sge sge;
    sge.addr = reinterpret_cast<uintptr_t>(r->slots[i].buf);
    sge.length = r->blk;
    sge.lkey = r->rmr != nullptr ? r->rmr->lkey : 0;
    ibv_recv_wr wr;
    memset(&wr, 0, sizeof wr);
    wr.wr_id = i;
    wr.sg_list = &sge;
    wr.num_sge = 1;
    ibv_recv_wr *bad = nullptr;
    int e = post_recv_op(r->qp, &wr, &bad);
    if (e != 0) {
        console(stderr, "comm_rdma_post_recv:ibv_post_recv failed,errno is %d,desc is %s\n", e,
                err_text(e));
        return 0;
    }
    return 1;
}

// size_flag 1 takes the context's queue sizes; anything else keeps the defaults in Res (ring 1,
// cq_mod 1, 16 slots). The id's context points at the new record so event handlers can find it,
// and it is reset to null on failure.
Res *alloc_conn_res(sess_ctx *sess, rdma_cm_id *id, int32_t size_flag)
{
    Res *r = new (std::nothrow) Res();
    if (r == nullptr) {
        report(true, "%s", "comm_rdma_alloc_conn_res: out of memory.\n");
        return nullptr;
    }
    r->sess = sess;
    r->id = id;
    id->context = r;
    Ctx *c = g_ctx;
    if (size_flag == 1 && c != nullptr) {
        r->ring = c->max_send_wr;
        r->cq_mod = c->cq_mod;
        r->nslots = c->max_recv_wr;
        elog_report_ex(
            ELOG_INFO, "comm_rdma_alloc_conn_res:max_send_wr %d, max_recv_wr %d, cq_mod %d",
            static_cast<int>(r->ring), static_cast<int>(r->nslots), static_cast<int>(r->cq_mod));
    }
    // For example 512 slots give 512 blocks plus 512 bytes: rounding the start up moves it by at
    // most 511 bytes, so all slots still fit in the allocation.
    r->area_size = r->nslots * r->blk + 512;
    r->area_raw = static_cast<uint8_t *>(malloc(r->area_size));
    r->slots = static_cast<Slot *>(calloc(r->nslots, sizeof(Slot)));
    r->ringv = static_cast<RingEntry *>(calloc(r->ring, sizeof(RingEntry)));
    if (r->area_raw == nullptr || r->slots == nullptr || r->ringv == nullptr) {
        report(true, "%s", "comm_rdma_alloc_conn_res: out of memory.\n");
        free(r->area_raw);
        free(r->slots);
        free(r->ringv);
        id->context = nullptr;
        delete r;
        return nullptr;
    }
    // Rounds up to a multiple of 512: a raw address ending in 0x008 becomes one ending in 0x200.
    r->area = reinterpret_cast<uint8_t *>((reinterpret_cast<uintptr_t>(r->area_raw) + 511) &
                                          ~static_cast<uintptr_t>(511));
    for (uint32_t i = 0; i < r->nslots; i++)
        r->slots[i].buf = r->area + static_cast<size_t>(i) * r->blk;
    console(stdout, "comm_rdma_alloc_conn_res conn->mblk_size = %d\n", static_cast<int>(r->blk));
    return r;
}

// The order matters: completion channels, then the send CQ sized ring and the receive CQ sized
// nslots, both armed, then the queue pair using them, then the registered area and every slot
// posted. On failure the objects already made stay in r, and free_res destroys them.
int32_t build_conn_res(Res *r, bool log)
{
    Ctx *c = g_ctx;
    ibv_context *verbs = r->id->verbs;
    r->pd = c != nullptr ? c->pd : nullptr;
    r->sch = g_funs.create_comp_channel(verbs);
    r->rch = r->sch != nullptr ? g_funs.create_comp_channel(verbs) : nullptr;
    if (r->sch == nullptr || r->rch == nullptr) {
        console(stderr,
                "comm_rdma_build_conn_res: ibv_create_comp_channel failed,errno %d, desc is %s.\n",
                errno, err_text(errno));
        elog_report_ex(ELOG_WARNING,
                       "comm_rdma_alloc_conn_res: ibv_create_comp_channel failed,errno %d, desc is "
                       "%s.\n",
                       errno, err_text(errno));
        return 0;
    }
    // r is the completion queue's context, handed back with every completion event.
    r->scq = g_funs.create_cq(verbs, static_cast<int>(r->ring), r, r->sch, 0);
    r->rcq = r->scq != nullptr ? g_funs.create_cq(verbs, static_cast<int>(r->nslots), r, r->rch, 0)
                               : nullptr;
    if (r->scq == nullptr || r->rcq == nullptr) {
        console(stderr, "comm_rdma_build_conn_res: ibv_create_cq failed,errno %d, desc is %s.\n",
                errno, err_text(errno));
        elog_report_ex(ELOG_WARNING,
                       "comm_rdma_alloc_conn_res: ibv_create_cq failed,errno %d, desc is %s.\n",
                       errno, err_text(errno));
        return 0;
    }
    // Both queues are armed before any traffic, so the first completion raises an event on its
    // channel.
    int e = req_notify_op(r->scq, 0);
    if (e == 0)
        e = req_notify_op(r->rcq, 0);
    if (e != 0) {
        console(stderr,
                "comm_rdma_build_conn_res: ibv_req_notify_cq failed,errno %d, desc is %s.\n", e,
                err_text(e));
        elog_report_ex(ELOG_WARNING,
                       "comm_rdma_alloc_conn_res: ibv_req_notify_cq failed,errno %d, desc is %s.\n",
                       e, err_text(e));
        return 0;
    }
    ibv_qp_init_attr qa;
    memset(&qa, 0, sizeof qa);
    qa.send_cq = r->scq;
    qa.recv_cq = r->rcq;
    qa.cap.max_send_wr = r->ring;
    qa.cap.max_recv_wr = r->nslots;
    qa.cap.max_send_sge = 1;
    qa.cap.max_recv_sge = 1;
    qa.qp_type = IBV_QPT_RC;
    if (g_funs.create_qp(r->id, r->pd, &qa) != 0) {
        report(log, "comm_rdma_build_conn: rdma_create_qp failed,errno %d, desc is %s.\n", errno,
               err_text(errno));
        return 0;
    }
    console(stderr, "comm_rdma_build_conn: rdma_create_qp successfully, max_send_mr is %d.\n",
            static_cast<int>(r->ring));
    // rdma_create_qp puts the queue pair on the id; r keeps its own pointer for posting.
    r->qp = r->id->qp;
    if (reg_recv_area(r, log) != 1)
        return 0;
    for (uint32_t i = 0; i < r->nslots; i++)
        if (post_recv(r, i) != 1)
            return 0;
    return 1;
}

// Handles n entries starting at ring index from and wrapping modulo ring; free_res passes the
// whole ring. Only entries with flag 1 and a message reach the hook, and every entry is cleared.
void release_ring(Res *r, uint32_t from, uint32_t n)
{
    // Through the generic function type: the host's slots hold other types.
    auto release = reinterpret_cast<void (*)(sess_ctx *, void *)>(
        reinterpret_cast<void (*)(void)>(global_comm_hook.fn[COMM_RDMA_HOOK_RELEASE]));
    for (uint32_t k = 0; k < n; k++) {
        RingEntry &e = r->ringv[(from + k) % r->ring];
        if (e.flag == 1 && e.msg != nullptr && release != nullptr)
            release(r->sess, e.msg);
        e.msg = nullptr;
        e.flag = 0;
    }
}

// ---- Sends and receives ----------------------------------------------------------------

int32_t ack_wait(Res *r)
{
    ibv_cq *cq = nullptr;
    void *cq_ctx = nullptr;
    if (g_funs.get_cq_event(r->sch, &cq, &cq_ctx) != 0) {
        report(true, "comm_rdma_ack_wait:ibv_get_cq_event failed, errno is %d,desc is %s\n", errno,
               err_text(errno));
        return 0;
    }
    g_funs.ack_cq_events(cq, 1);
    int e = req_notify_op(cq, 0);
    if (e != 0) {
        report(true, "comm_rdma_ack_wait:ibv_req_notify_cq failed, errno is %d,desc is %s\n", e,
               err_text(e));
        return 0;
    }
    ibv_wc wc;
    int n;
    while ((n = poll_cq_op(cq, 1, &wc)) == 0) {
    }
    if (n < 0 || wc.status != IBV_WC_SUCCESS) {
        int st = n < 0 ? -1 : static_cast<int>(wc.status);
        const char *txt = n < 0 ? "poll failed" : g_funs.wc_status_str(wc.status);
        report(true, "comm_rdma_ack_wait status[%d->%s] is not IBV_WC_SUCCESS for [SEND]\n", st,
               txt);
        return 0;
    }
    r->sends_done++;
    return 1;
}

// The immediate value carries the chunk length in network order, and the receiver checks it
// against the bytes that arrived.
int32_t post_send_low(Res *r, ibv_mr *mr, const uint8_t *addr, uint32_t len, bool signalled)
{
    if (r->qp == nullptr) {
        console(stderr, "%s", "comm_rdma_post_send: ibv_post_send failed, qp null\n");
        return 0;
    }
    ibv_sge sge;
    sge.addr = reinterpret_cast<uintptr_t>(addr);
    sge.length = len;
    sge.lkey = mr->lkey;
    ibv_send_wr wr;
    memset(&wr, 0, sizeof wr);
    wr.sg_list = &sge;
    wr.num_sge = 1;
    wr.opcode = IBV_WR_SEND_WITH_IMM;
    wr.imm_data = htonl(len);
    wr.send_flags = signalled ? IBV_SEND_SIGNALED : 0;
    ibv_send_wr *bad = nullptr;
    int e = post_send_op(r->qp, &wr, &bad);
    if (e != 0) {
        console(stderr, "comm_rdma_post_send:ibv_post_send failed, errno is %d,desc is %s\n", e,
                err_text(e));
        return 0;
    }
    return 1;
}

// Posts one chunk and records its message in the ring. With cq_mod below 2 every send is signalled
// and waited for at once; otherwise every cq_mod-th send is signalled, and old entries are reaped
// only when the ring is about to reuse them.
int32_t post_send(Res *r, ibv_mr *mr, const uint8_t *addr, uint32_t len, void *msg, uint8_t flag)
{
    if (r->cq_mod < 2) {
        if (post_send_low(r, mr, addr, len, true) != 1)
            return 0;
        r->sends_posted++;
        r->sends_total++;
        return ack_wait(r);
    }
    // True when sends_total equals ring plus a multiple of cq_mod. With ring 128 and cq_mod 100,
    // at 128 it waits for the completion of signalled send 100 and releases indexes 0 to 99 (sends
    // 1 to 100); at 228 it waits for send 200 and releases 100 entries from index 100, wrapping to
    // 71.
    if (r->sends_total >= r->ring && (r->sends_total + r->cq_mod - r->ring) % r->cq_mod == 0) {
        if (ack_wait(r) != 1)
            return 0;
        release_ring(r, static_cast<uint32_t>(r->sends_total % r->ring), r->cq_mod);
    }
    const uint64_t n = r->sends_total + 1;
    // Send number n is signalled when n is a multiple of cq_mod, e.g. sends 100, 200 and so on
    // with cq_mod 100.
    if (post_send_low(r, mr, addr, len, n % r->cq_mod == 0) != 1)
        return 0;
    r->sends_total = n;
    r->sends_posted++;
    // Send n lives at index n minus 1 modulo ring, so send 1 is at index 0.
    RingEntry &e = r->ringv[(n - 1) % r->ring];
    e.msg = msg;
    e.flag = flag;
    return 1;
}

// 1 completions taken or nothing yet (look again), 2 nothing and the peer
// has disconnected, 0 failed.
int32_t post_recv_wait(Res *r)
{
    int p = event_poll(r->rch->fd, kPollMs);
    if (p < 0) {
        report(true,
               "comm_rdma_post_recv_wait: comm_rdma_event_chnl_poll failed, errno is %d, desc is "
               "%s.\n",
               errno, err_text(errno));
        return 0;
    }
    if (p == 0) {
        // Nothing for a second: look again, unless the peer has gone.
        return r->connected.load() == 1 ? 1 : 2;
    }
    ibv_cq *cq = nullptr;
    void *cq_ctx = nullptr;
    if (g_funs.get_cq_event(r->rch, &cq, &cq_ctx) != 0) {
        report(true, "comm_rdma_post_recv_wait:ibv_get_cq_event failed, errno is %d,desc is %s\n",
               errno, err_text(errno));
        return 0;
    }
    // The queue is re-armed before it is drained, so a completion that arrives after the last
    // empty poll still raises a new event.
    g_funs.ack_cq_events(cq, 1);
    int e = req_notify_op(cq, 0);
    if (e != 0) {
        report(true, "comm_rdma_post_recv_wait:ibv_req_notify_cq failed, errno is %d,desc is %s\n",
               e, err_text(e));
        return 0;
    }
    ibv_wc wc[16];
    // Drains up to 16 completions per poll until the queue is empty, then returns 1.
    for (;;) {
        int n = poll_cq_op(cq, 16, wc);
        if (n < 0) {
            report(true,
                   "comm_rdma_post_recv_wait:ibv_poll_cq_fun failed, errno is %d,desc is %s\n",
                   errno, err_text(errno));
            return 0;
        }
        if (n == 0)
            return 1;
        for (int i = 0; i < n; i++) {
            if (wc[i].status != IBV_WC_SUCCESS) {
                report(true,
                       "comm_rdma_post_recv_wait status[%d->%s] is not IBV_WC_SUCCESS for [RECV]\n",
                       static_cast<int>(wc[i].status), g_funs.wc_status_str(wc[i].status));
                return 0;
            }
            // The length the sender put in the immediate value must describe
            // the bytes that arrived and fit a slot: anything else would make
            // the receive hand out bytes that were never sent.
            uint32_t len = ntohl(wc[i].imm_data);
            if (len == 0 || len > r->blk || len != wc[i].byte_len) {
                r->err = COMM_RDMA_RECV_LEN_ERROR;
                console(stderr, "comm_rdma_post_recv_wait: chunk length %u of %u bytes refused\n",
                        len, wc[i].byte_len);
                return 0;
            }
            // The next slot in posting order takes the chunk. recv_done only grows, so the modulo
            // walks the slots in a circle.
            Slot &s = r->slots[r->recv_done % r->nslots];
            s.len = len;
            s.off = 0;
            r->recv_done++;
        }
    }
}

// Null for a vio of another kind, so callers treat it like a closed connection.
Res *res_of(vio *v)
{
    return v->type == VIO_TYPE_RDMA ? static_cast<Res *>(v->rdma) : nullptr;
}

// The socket descriptor holds the id pointer. viordma_peer_addr reads it back, and a non-zero
// value is what viordma_send and viordma_close take as open.
void comm_port_init_rdma(comm_port *port, rdma_cm_id *id, Res *r)
{
    wv_net_init(port);
    wv_vio_setsocket(&port->vio, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(id)));
    port->vio.rdma = r;
}

// Drops the id from the live set first, so neither event thread hands it an event once the frees
// begin. Then the region is deregistered, pending messages are released and the queue pair is
// destroyed before the id and the completion queues, since verbs refuse to destroy a completion
// queue still used by a queue pair.
void free_res(Res *r)
{
    if (r == nullptr)
        return;
    if (r->id != nullptr) {
        std::lock_guard<std::mutex> g(g_ctx_mu);
        if (g_ctx != nullptr) {
            std::lock_guard<std::mutex> l(g_ctx.load()->mu);
            g_ctx.load()->live.erase(r->id);
        }
    }
    if (r->rmr != nullptr)
        g_funs.dereg_mr(r->rmr);
    if (r->ringv != nullptr)
        release_ring(r, 0, r->ring);
    if (r->qp != nullptr && r->id != nullptr)
        g_funs.destroy_qp(r->id);
    if (r->id != nullptr)
        g_funs.destroy_id(r->id);
    if (r->rcq != nullptr)
        g_funs.destroy_cq(r->rcq);
    if (r->rch != nullptr)
        g_funs.destroy_comp_channel(r->rch);
    if (r->scq != nullptr)
        g_funs.destroy_cq(r->scq);
    if (r->sch != nullptr)
        g_funs.destroy_comp_channel(r->sch);
    free(r->area_raw);
    free(r->slots);
    free(r->ringv);
    delete r;
}

// ---- Kind table ------------------------------------------------------------------------

int32_t kind_connect(sess_ctx *sess, comm_port *port, const char *host, uint16_t port_no,
                     int32_t log_flag, void *, comm_zid_adapt *)
{
    return comm_rdma_server_connect_port(sess, port, host, port_no, log_flag, 0);
}

// The kind's free entry: the port's resources go with it.
void kind_rdma_free(comm_port *port)
{
    comm_rdma_free_conn_res(nullptr, port->vio.rdma);
}

// Positional: the order must follow the fields of vio_ops.
const vio_ops kOps = {viordma_error,        viordma_recv,       viordma_peek,        viordma_send,
                      viordma_setkeepalive, viordma_setnodelay, viordma_peer_addr,   viordma_close,
                      viordma_settimeout,   viordma_free,       viordma_reset_linger};

// Only the connect and free entries are set; the null entries are left empty for this kind.
const comm_kind_tab kTab = {&kOps,   kind_connect, nullptr, nullptr,        nullptr,
                            nullptr, nullptr,      nullptr, kind_rdma_free, nullptr};

} // namespace

namespace wv::rdma
{
const comm_kind_tab *kind()
{
    return &kTab;
}

void set_console(bool on)
{
    g_console.store(on, std::memory_order_relaxed);
}
} // namespace wv::rdma

// ---- Loading and the process context ---------------------------------------------------

int32_t comm_rdma_load_libs(void)
{
    std::lock_guard<std::mutex> l(g_load_mu);
    if (g_funs.verbs_lib != nullptr)
        return 1;
    g_funs.verbs_lib = open_lib("libibverbs.so", "libibverbs.so.1");
    g_funs.cm_lib = open_lib("librdmacm.so", "librdmacm.so.1");
    if (g_funs.verbs_lib != nullptr && g_funs.cm_lib != nullptr && load_entries()) {
        // These four are inline functions in the verbs header with no symbol to look up, so the
        // local wrappers fill their slots.
        g_funs.post_recv = post_recv_op;
        g_funs.post_send = post_send_op;
        g_funs.poll_cq = poll_cq_op;
        g_funs.req_notify_cq = req_notify_op;
        g_loaded.store(true, std::memory_order_release);
        return 1;
    }
    // The loader's own error text when it has one, otherwise a fixed one.
    const char *why = wv_dlerror();
    console(stdout, "comm_rdma_load_libs failed: %s\n",
            why != nullptr ? why : "missing entry point");
    unload_locked();
    return 0;
}

void comm_rdma_unload_libs(void)
{
    std::lock_guard<std::mutex> l(g_load_mu);
    unload_locked();
}

// Null until a load has completed, and null again after an unload.
const comm_rdma_funs *comm_rdma_funs_get(void)
{
    return g_loaded.load(std::memory_order_acquire) ? &g_funs : nullptr;
}

// Any zero argument resets all three to the defaults: (256, 0, 50) becomes (128, 512, 100). The
// context is made once; later calls only change the sizes, and only connections allocated
// afterwards with size_flag 1 see them.
int32_t comm_rdma_init(sess_ctx *, uint32_t max_send_wr, uint32_t max_recv_wr, uint32_t cq_mod)
{
    if (max_send_wr == 0 || max_recv_wr == 0 || cq_mod == 0) {
        max_send_wr = 128;
        max_recv_wr = 512;
        cq_mod = 100;
    }
    std::lock_guard<std::mutex> l(g_ctx_mu);
    if (g_ctx == nullptr) {
        Ctx *fresh = new (std::nothrow) Ctx();
        // A failed allocation stores null, so the next caller tries to make the context again.
        g_ctx.store(fresh);
        if (fresh == nullptr) {
            console(stderr, "%s", "comm_rdma_build_context: out of memory.");
            elog_report_ex(ELOG_WARNING, "%s", "comm_rdma_build_context: out of memory.\n");
            return 0;
        }
    }
    g_ctx.load()->max_send_wr = max_send_wr;
    g_ctx.load()->max_recv_wr = max_recv_wr;
    g_ctx.load()->cq_mod = cq_mod;
    return 1;
}

// Detaches the context under the mutex first so later lookups see null. It then frees the domain,
// stops and joins the connect thread (up to one poll period), destroys the channel and unloads the
// libraries.
void comm_rdma_destroy(sess_ctx *)
{
    Ctx *c;
    {
        std::lock_guard<std::mutex> l(g_ctx_mu);
        c = g_ctx;
        g_ctx = nullptr;
    }
    if (c != nullptr) {
        if (c->pd != nullptr)
            g_funs.dealloc_pd(c->pd);
        c->stop.store(1);
        wv::comm::thread_wait(&c->th);
        if (c->chan != nullptr)
            g_funs.destroy_event_channel(c->chan);
        delete c;
    }
    comm_rdma_unload_libs();
}

// 1 only once some id has bound a device to the context through build_context_locked.
int32_t comm_rdma_context_inited(void)
{
    std::lock_guard<std::mutex> l(g_ctx_mu);
    if (g_ctx == nullptr)
        return 0;
    std::lock_guard<std::mutex> m(g_ctx.load()->mu);
    return g_ctx.load()->verbs != nullptr ? 1 : 0;
}

// ---- Connect ---------------------------------------------------------------------------

int32_t comm_rdma_server_connect_port(sess_ctx *sess, comm_port *port, const char *host,
                                      uint16_t port_no, int32_t log_flag, int32_t size_flag)
{
    const bool log = log_flag == 1;
    // Every failure sets the connection error and closes the port's vio, so the caller never sees
    // a half-made port.
    auto fail = [port](const char *why) {
        set_error(port, CR_CONNECTION_ERROR, "%s", why);
        port->vio.type = VIO_TYPE_CLOSED;
        return 0;
    };
    if (comm_rdma_load_libs() != 1)
        return fail("RDMA libraries not available");
    if (g_ctx == nullptr && comm_rdma_init(sess, 0, 0, 0) != 1)
        return fail("RDMA context not made");
    Ctx *c = g_ctx;
    {
        std::lock_guard<std::mutex> l(c->mu);
        if (build_conn_mgr(c, log) != 1)
            return fail("RDMA event channel not made");
    }
    char service[8];
    // Up to five digits and the terminator fit the buffer; port 0 selects the default port.
    snprintf(service, sizeof service, "%u", port_no != 0 ? port_no : COMM_RDMA_DEFAULT_PORT);
    const char *h = host != nullptr && host[0] != '\0' ? host : "127.0.0.1";
    addrinfo *ai = nullptr;
    if (getaddrinfo(h, service, nullptr, &ai) != 0 || ai == nullptr) {
        report(log,
               "comm_rdma_server_connect_port cannot get the address information, server name is "
               "%s, port is %s.\n",
               h, service);
        return fail("RDMA address not resolved");
    }
    rdma_cm_id *id = nullptr;
    if (g_funs.create_id(c->chan, &id, nullptr, RDMA_PS_TCP) != 0) {
        int e = errno;
        console(stderr,
                "comm_rdma_server_connect_port: rdma_create_id failed,%25sserver name is %s, port "
                "is %s, errno is %d, desc is %s.\n",
                "", h, service, e, err_text(e));
        if (log)
            elog_report_ex(
                ELOG_WARNING,
                "comm_rdma_server_connect_port: rdma_create_id failed,%35sserver name is "
                "%s, port is %s, errno is %d, desc is %s.\n",
                "", h, service, e, err_text(e));
        freeaddrinfo(ai);
        return fail("RDMA id not made");
    }
    Res *r = alloc_conn_res(sess, id, size_flag);
    if (r == nullptr) {
        g_funs.destroy_id(id);
        freeaddrinfo(ai);
        return fail("RDMA resources not made");
    }
    const uint32_t wait_ms =
        port->connect_timeout_ms != 0 ? port->connect_timeout_ms : COMM_CONNECT_TIMEOUT_DEFAULT;
    {
        std::lock_guard<std::mutex> l(c->mu);
        // The id is live before resolution starts, so the connect thread handles its first event.
        c->live.insert(id);
    }
    // The connect time-out also bounds address resolution.
    int rr = g_funs.resolve_addr(id, nullptr, ai->ai_addr, static_cast<int>(wait_ms));
    freeaddrinfo(ai);
    if (rr != 0) {
        int e = errno;
        console(stderr,
                "comm_rdma_server_connect_port: rdma_resolve_addr failed,%25sserver name is %s, "
                "port is %s, errno is %d, desc is %s.\n",
                "", h, service, e, err_text(e));
        if (log)
            elog_report_ex(
                ELOG_WARNING,
                "comm_rdma_server_connect_port: rdma_resolve_addr failed,%35sserver name "
                "is %s, port is %s, errno is %d, desc is %s.\n",
                "", h, service, e, err_text(e));
        {
            std::lock_guard<std::mutex> l(c->mu);
            c->live.erase(id);
        }
        free_res(r);
        return fail("RDMA address not resolved");
    }
    // Each step (address, route, connection) may take a connect time-out;
    // a connection manager that never reports ends the wait.
    bool ended;
    {
        // Each step wakes the wait and restarts its time-out, and the loop ends on ended or on a
        // full wait with no step. With 5000 ms, address, route and connection taking a second each
        // succeed; a 5-second silence after any step gives time-out.
        std::unique_lock<std::mutex> l(r->mu);
        for (;;) {
            uint32_t seen = r->steps;
            if (r->cv.wait_for(l, std::chrono::milliseconds(wait_ms),
                               [r, seen] { return r->ended || r->steps != seen; })) {
                if (r->ended)
                    break;
                continue;
            }
            break;
        }
        ended = r->ended;
    }
    // A step that ended without establishing, such as a rejection, leaves connected 0 and so fails
    // here.
    if (ended && r->connected.load() == 1) {
        comm_port_init_rdma(port, id, r);
        return 1;
    }
    free_res(r);
    return fail(ended ? "RDMA connect failed" : "RDMA connect timed out");
}

// The session argument is unused; a null res does nothing.
void comm_rdma_free_conn_res(sess_ctx *, void *res)
{
    free_res(static_cast<Res *>(res));
}

// Lets the caller supply a registered region and a message for the sends that follow. The last
// chunk of each send records the message and flag in the ring, so the message is given back once
// that chunk's send is reaped.
void comm_rdma_send_mr_set(sess_ctx *sess, comm_port *port, void *mr, void *msg, uint8_t flag)
{
    port->vio.rdma_send_mr = mr;
    port->vio.rdma_send_msg = msg;
    port->vio.rdma_send_release = flag;
    port->vio.rdma_send_sess = sess;
}

void comm_rdma_send_mr_reset(comm_port *port)
{
    port->vio.rdma_send_mr = nullptr;
    port->vio.rdma_send_msg = nullptr;
    port->vio.rdma_send_release = 0;
    port->vio.rdma_send_sess = nullptr;
}

// ---- Socket operations -----------------------------------------------------------------

int32_t viordma_error(vio *v)
{
    Res *r = res_of(v);
    return r != nullptr && r->err != 0 ? r->err : errno;
}

// Returns bytes from the oldest filled slot, at most one chunk per call. A slot read through is
// reposted before consumed advances. With a 100-byte chunk and len 60, one call gives 60 and the
// next gives the remaining 40.
int64_t viordma_recv(vio *v, void *buf, uint32_t len)
{
    for (;;) {
        Res *r = res_of(v);
        if (r == nullptr)
            return -1;
        // Slots are read in the order they were filled, matching post_recv_wait's use of
        // recv_done.
        const uint32_t i = static_cast<uint32_t>(r->consumed % r->nslots);
        Slot &s = r->slots[i];
        if (s.len != 0) {
            // A chunk larger than the read keeps its rest for the next one.
            uint32_t n = s.len - s.off < len ? s.len - s.off : len;
            memcpy(buf, s.buf + s.off, n);
            s.off += n;
            if (s.off < s.len)
                return n;
            s.len = 0;
            s.off = 0;
            if (post_recv(r, i) != 1)
                return -1;
            r->consumed++;
            return n;
        }
        // A disconnected peer ends the stream as a socket's orderly close does.
        const int32_t w = post_recv_wait(r);
        if (w == 2)
            return 0;
        if (w != 1)
            return -1;
    }
}

// Reports 1 without looking at any slot.
int64_t viordma_peek(vio *, void *, uint32_t)
{
    return 1;
}

// Splits data into block-sized chunks posted in order; with 2.5 blocks of data the chunks are a
// block, a block and half a block. Without a region from comm_rdma_send_mr_set the data is
// registered for this call and deregistered on return. The result is len or -1.
int64_t viordma_send(vio *v, const void *data, uint32_t len)
{
    Res *r = res_of(v);
    // A zero descriptor means viordma_close has already run.
    if (r == nullptr || v->sd == 0)
        return -1;
    auto *mr = static_cast<ibv_mr *>(v->rdma_send_mr);
    ibv_mr *own = nullptr;
    if (mr == nullptr) {
        own = g_funs.reg_mr(r->pd, const_cast<void *>(data), len, IBV_ACCESS_LOCAL_WRITE);
        if (own == nullptr) {
            r->err = COMM_RDMA_SEND_MR_ERROR;
            return -1;
        }
        mr = own;
    }
    int64_t result = len;
    const auto *p = static_cast<const uint8_t *>(data);
    for (uint32_t done = 0; done < len;) {
        uint32_t n = len - done < r->blk ? len - done : r->blk;
        const bool last = done + n == len;
        if (post_send(r, mr, p + done, n, last ? v->rdma_send_msg : nullptr,
                      last ? v->rdma_send_release : 0) != 1) {
            result = -1;
            break;
        }
        done += n;
    }
    if (own != nullptr)
        g_funs.dereg_mr(own);
    return result;
}

int32_t viordma_setkeepalive(vio *, int32_t)
{
    return 0;
}

int32_t viordma_setnodelay(vio *)
{
    return 0;
}

// The descriptor holds the id. A null id gives 1; an address family other than IPv4 or IPv6 leaves
// text and port untouched and still returns 0.
int32_t viordma_peer_addr(vio *v, char *text, uint16_t *port, int32_t)
{
    auto *id = reinterpret_cast<rdma_cm_id *>(static_cast<uintptr_t>(v->sd));
    if (id == nullptr)
        return 1;
    const sockaddr *a = &id->route.addr.dst_addr;
    if (a->sa_family == AF_INET) {
        *port = ntohs(id->route.addr.dst_sin.sin_port);
        inet_ntop(AF_INET, &id->route.addr.dst_sin.sin_addr, text, VIO_PEER_TEXT_SIZE);
    } else if (a->sa_family == AF_INET6) {
        *port = ntohs(id->route.addr.dst_sin6.sin6_port);
        inet_ntop(AF_INET6, &id->route.addr.dst_sin6.sin6_addr, text, VIO_PEER_TEXT_SIZE);
    }
    return 0;
}

// Marks the vio closed, zeroes the descriptor so sends are refused, and disconnects once. The
// resources stay until the kind's free entry runs.
int32_t viordma_close(vio *v)
{
    if (v->type == VIO_TYPE_CLOSED)
        return 0;
    if (v->sd != 0) {
        v->type = VIO_TYPE_CLOSED;
        v->sd = 0;
        real_disconnect(static_cast<Res *>(v->rdma));
    }
    return 0;
}

void viordma_settimeout(vio *, int32_t, uint32_t) {}

void viordma_free(vio *) {}

int32_t viordma_reset_linger(vio *)
{
    return 0;
}

// ---- Host listeners --------------------------------------------------------------------

namespace
{

// Host hooks are stored under a generic type and cast back to each slot's own function type.
template <typename F> F hook(int slot)
{
    return reinterpret_cast<F>(reinterpret_cast<void (*)(void)>(global_comm_hook.fn[slot]));
}

// 0 when the host has not set the state hook.
int32_t host_state()
{
    auto f = hook<int32_t (*)(void)>(COMM_RDMA_HOOK_STATE);
    return f != nullptr ? f() : 0;
}

// With no hook every request is accepted; otherwise the host accepts by returning 0.
bool host_accepts()
{
    auto f = hook<int32_t (*)(void)>(COMM_RDMA_HOOK_ACCEPT);
    return f == nullptr || f() == 0;
}

// A port of kind 5 over an accepted id, prepared as a connect prepares one.
void prepare_port(comm_port *p, rdma_cm_id *id, Res *r)
{
    comm_port_init_low(p, VIO_TYPE_RDMA);
    comm_port_init_rdma(p, id, r);
}

// The port comes from os_malloc and is zeroed before it is prepared; the new-port hook then
// receives it with -1 and 1. The result is true whenever the host accepted the request and the
// memory was found.
bool lsnr_port_create(rdma_cm_id *id, Res *r)
{
    if (!host_accepts())
        return false;
    auto *p = static_cast<comm_port *>(os_malloc(sizeof(comm_port)));
    if (p == nullptr) {
        report(true, "%s", "comm_rdma_lsnr_accept: os_malloc client_port failed,out of memory");
        return false;
    }
    memset(p, 0, sizeof *p);
    prepare_port(p, id, r);
    auto f = hook<void (*)(comm_port *, int32_t, int32_t)>(COMM_RDMA_HOOK_NEW_PORT);
    if (f != nullptr)
        f(p, -1, 1);
    return true;
}

// Allocates the port through the host for the listener's type, with send and receive time-outs of
// 0. It reads the first message through a hook that may swap the stack buffer for a heap one, then
// passes the message on; any heap buffer is freed here.
bool lsnr_port_create_for_ap(rdma_cm_id *id, Res *r, int32_t type)
{
    if (!host_accepts())
        return false;
    auto alloc = hook<comm_port *(*)(int32_t)>(COMM_RDMA_HOOK_AP_ALLOC);
    comm_port *p = alloc != nullptr ? alloc(type) : nullptr;
    if (p == nullptr) {
        report(true, "%s",
               "comm_rdma_ap_lsnr_port_create: RT_MEM_ALLOC client_port failed,out of memory");
        return false;
    }
    prepare_port(p, id, r);
    p->send_timeout_ms = 0;
    p->recv_timeout_ms = 0;
    uint8_t stack_buf[1024];
    uint8_t *buf = stack_buf;
    auto first = hook<int32_t (*)(comm_port *, uint8_t **, uint32_t)>(COMM_RDMA_HOOK_AP_FIRST);
    int32_t n = first != nullptr ? first(p, &buf, sizeof stack_buf) : -1;
    if (n < 0) {
        // The port gives its resources back with its record: the id, the
        // queue pair and the buffers go with it.
        viordma_close(&p->vio);
        auto give = hook<void (*)(int32_t, comm_port *)>(COMM_RDMA_HOOK_AP_FREE);
        comm_port_deinit(nullptr, p);
        if (give != nullptr)
            give(type, p);
        if (buf != stack_buf)
            free(buf);
        return true; // the resources left with the port
    }
    comm_xmal_ep2ap_conn_process_low(nullptr, buf, static_cast<uint32_t>(n), p, __FILE__, __LINE__);
    if (buf != stack_buf)
        free(buf);
    return true;
}

// The port lives on this stack, so it exists only while the hook runs. A missing hook returns
// false, and connect_request then frees the connection.
bool lsnr_port_create_for_mal(rdma_cm_id *id, Res *r)
{
    if (!host_accepts())
        return false;
    comm_port p;
    memset(&p, 0, sizeof p);
    prepare_port(&p, id, r);
    auto f = hook<void (*)(comm_port *)>(COMM_RDMA_HOOK_MAL_PORT);
    if (f == nullptr)
        return false;
    f(&p);
    return true;
}

// A connect request: resources, accept, then the port the listener's kind makes.
void connect_request(comm_rdma_listener *l, rdma_cm_id *id, bool mal)
{
    Ctx *c = g_ctx;
    bool ok = c != nullptr;
    if (ok) {
        std::lock_guard<std::mutex> g(c->mu);
        ok = build_context_locked(c, id->verbs, false) == 1;
    }
    Res *r = ok ? alloc_conn_res(nullptr, id, mal ? 1 : 0) : nullptr;
    if (r == nullptr) {
        // No record exists to free, so only the id is destroyed.
        g_funs.destroy_id(id);
        return;
    }
    ok = build_conn_res(r, true) == 1;
    rdma_conn_param p = conn_params();
    if (ok && g_funs.accept(id, &p) != 0) {
        report(true,
               "comm_rdma_listener_connect_request: rdma_accept failed, errno is %d, desc is %s.\n",
               errno, err_text(errno));
        ok = false;
    }
    if (ok) {
        // Set before the port is handed over, so a receive on it does not read an early silence as
        // a disconnect.
        r->connected.store(1);
        // From here the host may free the port, and with it the id, while
        // this thread still handles an event of it: the live set says which
        // ids may be touched.
        {
            std::lock_guard<std::mutex> g(c->mu);
            c->live.insert(id);
        }
        if (mal)
            ok = lsnr_port_create_for_mal(id, r);
        else if (l->type == 0)
            ok = lsnr_port_create(id, r);
        else if (l->type >= 2 && l->type <= 6)
            ok = lsnr_port_create_for_ap(id, r, l->type);
        else {
            elog_report_ex(ELOG_INFO, "%s",
                           "comm_rdma_listener_event_process: unknow listener type\n");
            ok = false;
        }
    }
    if (!ok) {
        real_disconnect(r);
        free_res(r);
    }
}

// Apart from connect requests, it runs only for live ids under the context mutex, so the id's Res
// is still there.
void listener_event(comm_rdma_listener *l, const rdma_cm_event &ev, bool mal)
{
    const char *who =
        mal ? "comm_rdma_mal_listener_event_process" : "comm_rdma_listener_event_process";
    auto *r = static_cast<Res *>(ev.id->context);
    switch (ev.event) {
    case RDMA_CM_EVENT_CONNECT_REQUEST:
        connect_request(l, ev.id, mal);
        return;
    case RDMA_CM_EVENT_ESTABLISHED:
        if (!mal)
            console(stdout, "%s", "RDMA_CM_EVENT_ESTABLISHED\n");
        elog_report_ex(ELOG_INFO,
                       mal ? "%s:RDMA_CM_EVENT_ESTABLISHED\n" : "%s: RDMA_CM_EVENT_ESTABLISHED\n",
                       who);
        return;
    case RDMA_CM_EVENT_DISCONNECTED:
        if (!mal)
            console(stdout, "%s", "RDMA_CM_EVENT_DISCONNECTED\n");
        elog_report_ex(ELOG_INFO,
                       mal ? "%s:RDMA_CM_EVENT_DISCONNECTED\n" : "%s: RDMA_CM_EVENT_DISCONNECTED\n",
                       who);
        real_disconnect(r);
        return;
    case RDMA_CM_EVENT_TIMEWAIT_EXIT:
        return;
    default:
        console(stderr, "%s: unknown event %d, %s.\n", who, static_cast<int>(ev.event),
                g_funs.event_str(ev.event));
        elog_report_ex(ELOG_WARNING, "%s: unknown event %d, %s\n", who, static_cast<int>(ev.event),
                       g_funs.event_str(ev.event));
        return;
    }
}

// The mal loop runs while the host state is 0 or 3 and the other until it is 6; with no state hook
// the state is 0, so both run.
bool keeps_running(bool mal)
{
    int32_t s = host_state();
    return mal ? s == 0 || s == 3 : s != 6;
}

// Polls the listener's own channel until stop, a host state that ends the loop, or a failed poll
// or event fetch. A failed ack is only reported, and the event's copy is still handled.
void listener_thread(comm_rdma_listener *l, bool mal)
{
    const char *name = mal ? "comm_rdma_mal_listener_thread" : "comm_rdma_listener_thread";
    console(stdout, "*****************%s running...\n", name);
    l->running.store(1);
    while (l->stop.load() == 0 && keeps_running(mal)) {
        int p = event_poll(l->chan->fd, kPollMs);
        if (p < 0) {
            report(true, "%s: comm_rdma_event_chnl_poll failed, errno is %d, desc is %s.\n", name,
                   errno, err_text(errno));
            break;
        }
        if (p == 0)
            continue;
        rdma_cm_event *ev = nullptr;
        if (g_funs.get_cm_event(l->chan, &ev) != 0) {
            report(true, "%s: rdma_get_cm_event failed, errno is %d, desc is %s.\n", name, errno,
                   err_text(errno));
            break;
        }
        rdma_cm_event copy = *ev;
        if (g_funs.ack_cm_event(ev) != 0) {
            console(stderr, "%s: rdma_ack_cm_event failed,%29serrno is %d, desc is %s.\n", name, "",
                    errno, err_text(errno));
            elog_report_ex(ELOG_WARNING,
                           "%s: rdma_ack_cm_event failed,%39serrno is %d, desc is %s.\n",
                           mal ? name : "comm_rdma_listen", "", errno, err_text(errno));
        }
        // An event that arrives after the host state changed is dropped, and the loop condition
        // then ends the thread.
        if (!keeps_running(mal))
            continue;
        if (copy.event == RDMA_CM_EVENT_CONNECT_REQUEST) {
            listener_event(l, copy, mal);
            continue;
        }
        // An event of a connection whose port the host has freed meanwhile
        // is dropped: its id and resources are gone.
        Ctx *c = g_ctx;
        if (c == nullptr)
            continue;
        std::lock_guard<std::mutex> g(c->mu);
        if (c->live.count(copy.id) != 0)
            listener_event(l, copy, mal);
    }
    l->running.store(0);
    if (!mal)
        console(stdout, "*****************%s stop...\n", name);
}

// Refuses a null listener or one whose thread has already started. mal is stored in the listener
// because the thread body gets only the listener pointer.
int32_t start_listener(comm_rdma_listener *l, bool mal)
{
    if (l == nullptr || l->th.started)
        return 0;
    l->mal = mal;
    auto body = [](void *p) {
        auto *lp = static_cast<comm_rdma_listener *>(p);
        listener_thread(lp, lp->mal);
    };
    bool ok = mal ? wv::comm::thread_start(&l->th, "comm_rdma_mal_listener_thread",
                                           "rdma_mal_listener_thread",
                                           "Thread for rdma mal listener", body, l)
                  : wv::comm::thread_start(&l->th, "comm_rdma_listener_thread", "rdma_lsnr_thread",
                                           "Thread for ap rdma listener", body, l);
    if (!ok)
        return 0;
    if (!mal)
        elog_report_ex(ELOG_INFO, "%s", "comm_rdma_listener_thread successfully created.");
    return 1;
}

} // namespace

// Makes sure the libraries, context and connect thread exist, then builds a listener bound to
// every IPv4 address on port_no with a backlog of 10. Every failure after the allocation cleans up
// the partial listener through failed and returns 0. The thread is started separately.
int32_t comm_rdma_create_listener(sess_ctx *sess, uint16_t port_no, int32_t type,
                                  comm_rdma_listener **out)
{
    if (out == nullptr || comm_rdma_load_libs() != 1)
        return 0;
    if (g_ctx == nullptr && comm_rdma_init(sess, 0, 0, 0) != 1)
        return 0;
    {
        std::lock_guard<std::mutex> g(g_ctx.load()->mu);
        if (build_conn_mgr(g_ctx.load(), true) != 1)
            return 0;
    }
    auto *l = new (std::nothrow) comm_rdma_listener();
    if (l == nullptr) {
        report(true, "%s", "comm_rdma_create_listener: out of memory.\n");
        return 0;
    }
    l->type = type;
    // errno is read first, before the console and log calls can change it.
    auto failed = [l, port_no](const char *what) {
        int e = errno;
        console(stderr,
                "comm_rdma_create_listener: %s failed,%25sport is %d, errno is %d, desc is %s.\n",
                what, "", port_no, e, err_text(e));
        elog_report_ex(
            ELOG_WARNING,
            "comm_rdma_create_listener: %s failed,%35sport is %d, errno is %d, desc is %s.\n", what,
            "", port_no, e, err_text(e));
        if (l->id != nullptr)
            g_funs.destroy_id(l->id);
        if (l->chan != nullptr)
            g_funs.destroy_event_channel(l->chan);
        delete l;
        return 0;
    };
    l->chan = g_funs.create_event_channel();
    if (l->chan == nullptr)
        return failed("rdma_create_event_channel");
    if (g_funs.create_id(l->chan, &l->id, nullptr, RDMA_PS_TCP) != 0) {
        // The id is reset so failed does not destroy whatever the failed call left in it.
        l->id = nullptr;
        return failed("rdma_create_id");
    }
    sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(port_no);
    if (g_funs.bind_addr(l->id, reinterpret_cast<sockaddr *>(&a)) != 0)
        return failed("rdma_bind_addr");
    if (g_funs.listen(l->id, 10) != 0)
        return failed("rdma_listen");
    *out = l;
    return 1;
}

int32_t comm_rdma_create_listener_thread(comm_rdma_listener *l)
{
    return start_listener(l, false);
}

int32_t comm_rdma_create_mal_listener_thread(comm_rdma_listener *l)
{
    return start_listener(l, true);
}

// Joins the thread after setting stop.
void comm_rdma_exit_lsnr_thread(comm_rdma_listener *l)
{
    if (l == nullptr)
        return;
    l->stop.store(1);
    // The thread reads the flag after each poll of a second at most.
    wv::comm::thread_wait(&l->th);
}

// The thread is stopped first, so no poll is still using the channel when the id and the channel
// are destroyed.
void comm_rdma_close_listener(sess_ctx *, comm_rdma_listener *l)
{
    if (l == nullptr)
        return;
    comm_rdma_exit_lsnr_thread(l);
    g_funs.destroy_id(l->id);
    g_funs.destroy_event_channel(l->chan);
    delete l;
}
