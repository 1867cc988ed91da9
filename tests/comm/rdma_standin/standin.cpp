// TEST STAND-IN for the RDMA verbs and connection-manager libraries. This
// machine has no RDMA device, so the transport's tests load this library
// under the loader's names (libibverbs.so, and librdmacm.so which only
// depends on it). It keeps the libraries' public interface and moves the
// bytes over unix datagram sockets, so that peers may be processes:
// - an event channel is a datagram socket; events are datagrams naming the
//   id they are for (a pointer valid in the receiving process; events for
//   ids this process no longer has are dropped);
// - a listener's channel socket is re-bound under its port number, which is
//   where connect requests go;
// - a queue pair is a datagram socket put in the place of its receive
//   completion channel's descriptor, so that the channel turns readable when
//   data arrives; receive completions are taken from the socket only for
//   posted receives, so a sender without posted receives at the other end
//   blocks (a receiver-not-ready wait) once the socket's queue is full;
// - send completions come at once, in order, for signalled sends;
// - a disconnect tells the peer only; events for ids destroyed meanwhile
//   come as a time-wait exit of a stand-in id.
// Faults are injected by name through wvsi_fault; wvsi_count reads counters.
#include <errno.h>
#include <fcntl.h>
#include <infiniband/verbs.h>
#include <poll.h>
#include <rdma/rdma_cma.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>

// Gives each entry point C linkage and default visibility, so the loader and look-ups by name find
// it under the verbs or connection-manager name it carries, even when the build hides other
// symbols.
#define SI_EXPORT extern "C" __attribute__((visibility("default")))

namespace
{

// Guards g_ids, g_chans, g_faults, g_counts and g_mrs, and also a channel's name and listener
// where rdma_listen, rdma_destroy_id and rdma_get_cm_event touch them.
std::mutex g_mu;
// Addresses of the Id objects alive in this process. Event datagrams carry an id's address as a
// token, and live_id checks it here before casting it back.
std::set<const void *> g_ids;
// Channels not yet destroyed; rdma_destroy_id looks at an id's channel only while the channel is
// still listed here.
std::set<const void *> g_chans;
// Fault name to the number of calls left before it fires; wvsi_fault sets it and fault() counts it
// down.
std::map<std::string, int> g_faults;
std::map<std::string, uint64_t> g_counts;
// Registered regions by lkey; si_post_send checks each scatter entry against the region its lkey
// names.
std::map<uint32_t, ibv_mr *> g_mrs;
// One counter for socket names, pd handles, region keys and queue pair numbers. It is atomic
// because it is used outside g_mu, and it starts at 1, so none of these is 0.
std::atomic<uint32_t> g_next{1};

// A named fault fires on the nth call from its setting on.
bool fault(const char *name)
{
    std::lock_guard<std::mutex> l(g_mu);
    auto it = g_faults.find(name);
    if (it == g_faults.end())
        return false;
    // Example: wvsi_fault("x", 3) stores 3. The first call leaves 2 and the second leaves 1, both
    // returning false; the third reaches 0, erases the entry and fires. After that the fault is
    // gone until it is set again.
    if (--it->second > 0)
        return false;
    g_faults.erase(it);
    return true;
}

// Counters by name, read by wvsi_count and cleared by wvsi_reset.
void count(const char *name, uint64_t n = 1)
{
    std::lock_guard<std::mutex> l(g_mu);
    g_counts[name] += n;
}

std::string unique_name(const char *what)
{
    char b[96];
    // The pid and the counter keep names apart between processes and within one process, as all of
    // them share the abstract namespace.
    snprintf(b, sizeof b, "wvsi-%s-%d-%u", what, static_cast<int>(getpid()), g_next++);
    return b;
}

// Listener names are machine-wide: test programs running side by side keep
// apart by the namespace their environment names (WVSI_NS, inherited by the
// processes a test starts).
std::string listener_name(uint16_t port)
{
    // With WVSI_NS unset the namespace part is empty: port 4791 gives "wvsi-lsn--4791".
    const char *ns = getenv("WVSI_NS");
    return std::string("wvsi-lsn-") + (ns != nullptr ? ns : "") + "-" + std::to_string(port);
}

socklen_t abstract_addr(const std::string &name, sockaddr_un *a)
{
    memset(a, 0, sizeof *a);
    a->sun_family = AF_UNIX;
    // The memset leaves sun_path[0] zero, which puts the name in Linux's abstract namespace; the
    // name starts at byte 1 and is cut to fit.
    size_t n = name.size() < sizeof a->sun_path - 1 ? name.size() : sizeof a->sun_path - 1;
    memcpy(a->sun_path + 1, name.data(), n);
    // The length covers exactly the name bytes with no terminating zero, so the same string always
    // yields the same address. Abstract names vanish with their last descriptor and leave no file
    // to remove.
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
}

int bound_socket(const std::string &name)
{
    // Datagrams keep message boundaries: one datagram is one event or one sent message.
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_un a;
    socklen_t al = abstract_addr(name, &a);
    if (bind(fd, reinterpret_cast<sockaddr *>(&a), al) != 0) {
        // errno is saved across close so the caller sees bind's error, such as a name already
        // taken.
        int e = errno;
        close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

int send_to(int fd, const std::string &name, const void *p, size_t n, int flags)
{
    sockaddr_un a;
    socklen_t al = abstract_addr(name, &a);
    // Only EINTR is retried. Any other failure returns -1, for example EAGAIN under MSG_DONTWAIT
    // when the receiver's queue is full, or no socket holding the name.
    for (;;) {
        ssize_t r = sendto(fd, p, n, flags, reinterpret_cast<sockaddr *>(&a), al);
        if (r >= 0)
            return 0;
        if (errno != EINTR)
            return -1;
    }
}

// g_ctx's initializer needs the ops table, which is built only after the si_ functions are defined
// below.
ibv_context_ops make_ops();

// Only its address is used, as the context's device.
ibv_device g_dev;
// The single device context, handed to ids by rdma_resolve_addr, rdma_listen and accepted
// requests. There is no kernel file behind it, hence the -1 descriptors. The verbs header's inline
// post, poll and notify calls dispatch through ops.
ibv_context g_ctx = [] {
    ibv_context c;
    memset(&c, 0, sizeof c);
    c.device = &g_dev;
    c.cmd_fd = -1;
    c.async_fd = -1;
    c.num_comp_vectors = 1;
    c.ops = make_ops();
    return c;
}();

struct Chan;

// pub must stay the first member: the rdma_cm_id pointer handed out is cast straight back to the
// Id. The same holds for Chan, Comp, Cq and Qp.
struct Id {
    rdma_cm_id pub;
    Chan *chan = nullptr;
    // Abstract name of the peer's queue pair socket, the place sends go to.
    std::string peer_qp;
    // The peer's channel socket name; rdma_accept and rdma_disconnect post their events to it.
    std::string peer_chan;
    // The peer Id's address in the peer's process, used as the token of events sent there. Zero
    // means there is no peer to tell; rdma_disconnect clears it.
    uint64_t peer_token = 0;
    // Set by rdma_resolve_addr (the target's port) or by rdma_bind_addr (its own port); it picks
    // the listener name.
    uint16_t port = 0;
};

// Event channel: its descriptor is a datagram socket bound under name, and every event for its ids
// arrives there.
struct Chan {
    rdma_event_channel pub;
    // The socket's current name: a unique one at first, then the listener name after rdma_listen.
    // Events an id posts to itself go here.
    std::string name;
    // The id listening on this channel. When it is null, arriving connect requests are dropped.
    Id *listener = nullptr;
    // Events for ids destroyed meanwhile arrive as a time-wait exit of this
    // id: the channel was readable, so the call must not block.
    Id ghost;
};

struct Qp;

// Completion channel with two modes. At first pub.fd is the read end of a pipe woken by
// complete(). After rdma_create_qp the same descriptor number names the queue pair's socket, and
// the pipe is gone.
struct Comp {
    ibv_comp_channel pub;
    int wake = -1;    // write end of the send side's pipe
    Qp *qp = nullptr; // the receive side: the queue pair's socket is pub.fd
    // The cq most recently created on this channel; ibv_get_cq_event reports it.
    ibv_cq *cq = nullptr;
};

// A send cq queues completions in done. A receive cq (qp set) keeps no queue and builds its
// completions from the socket when polled.
struct Cq {
    ibv_cq pub;
    std::mutex mu;
    std::deque<ibv_wc> done;
    // Set by si_req_notify_cq; the next completion clears it and wakes the channel once, so each
    // arming gives one wake.
    bool armed = false;
    Qp *qp = nullptr; // of a receive queue
};

// A posted receive: the buffer its datagram's payload goes to.
struct Recv {
    uint64_t wr_id;
    uint64_t addr;
    uint32_t len;
};

struct Qp {
    ibv_qp pub;
    // The same descriptor as the receive channel's pub.fd. ibv_destroy_comp_channel closes it;
    // rdma_destroy_qp does not.
    int fd = -1;
    std::string name;
    // Empty until the connection is known; until then sends complete with IBV_WC_RETRY_EXC_ERR.
    std::string peer;
    std::mutex mu;
    // Posted receives in posting order, guarded by mu; take_recvs consumes them from the front.
    std::deque<Recv> rq;
};

// A type beyond the 16 names rdma_event_str knows. rdma_get_cm_event turns it into a
// CONNECT_REQUEST with a new id.
enum : uint32_t { kEvConnReq = 100 };

// One event datagram.
struct Ev {
    uint32_t type;
    int32_t status;
    uint64_t token;
    uint64_t peer_token;
    char qp[64];
    char chan[64];
};

void fill_names(Ev *e, const std::string &qp, const std::string &chan)
{
    // snprintf cuts names to 63 bytes and always terminates them.
    snprintf(e->qp, sizeof e->qp, "%s", qp.c_str());
    snprintf(e->chan, sizeof e->chan, "%s", chan.c_str());
}

// Sends from the caller's own channel socket, either to its own name (local events) or to a peer's
// channel. MSG_DONTWAIT makes a full queue fail the call instead of blocking. The status is always
// 0.
int post_event(Chan *to_self, const std::string &to, uint32_t type, uint64_t token,
               uint64_t peer_token = 0, const std::string &qp = "", const std::string &chan = "")
{
    Ev e;
    memset(&e, 0, sizeof e);
    e.type = type;
    e.token = token;
    e.peer_token = peer_token;
    fill_names(&e, qp, chan);
    int fd = to_self->pub.fd;
    return send_to(fd, to, &e, sizeof e, MSG_DONTWAIT);
}

Cq *cq_of(ibv_cq *c)
{
    // Valid only because Cq begins with its public ibv_cq.
    return reinterpret_cast<Cq *>(c);
}

// The flag is read and cleared under the lock, and the byte is written outside it. Unarmed
// completions only queue, and ibv_get_cq_event reads one byte per wake.
void complete(Cq *cq, const ibv_wc &wc)
{
    bool wake = false;
    {
        std::lock_guard<std::mutex> l(cq->mu);
        cq->done.push_back(wc);
        wake = cq->armed;
        cq->armed = false;
    }
    auto *ch = reinterpret_cast<Comp *>(cq->pub.channel);
    // There is no wake when the cq has no channel, or when rdma_create_qp has closed the channel's
    // pipe end.
    if (wake && ch != nullptr && ch->wake >= 0) {
        char b = 1;
        (void)!write(ch->wake, &b, 1);
    }
}

// Each request becomes one datagram: the 4 immediate bytes as given (network order, not
// converted), then its scatter entries in order. A failure stops the list at that request with
// *bad set; earlier requests are already sent.
int si_post_send(ibv_qp *qp_pub, ibv_send_wr *wr, ibv_send_wr **bad)
{
    auto *qp = reinterpret_cast<Qp *>(qp_pub);
    for (; wr != nullptr; wr = wr->next) {
        if (fault("post_send")) {
            *bad = wr;
            return EIO;
        }
        std::string dg(4, '\0');
        uint32_t imm = wr->imm_data;
        if (fault("imm_zero"))
            imm = 0;
        if (fault("imm_wrong"))
            imm = htonl(ntohl(imm) + 1);
        memcpy(&dg[0], &imm, 4);
        for (int i = 0; i < wr->num_sge; i++) {
            const ibv_sge &s = wr->sg_list[i];
            {
                std::lock_guard<std::mutex> l(g_mu);
                auto it = g_mrs.find(s.lkey);
                // The entry must lie wholly inside the region. For a region at 0x1000 of 256
                // bytes, 16 bytes at 0x10f0 end at 0x1100 and pass, while 17 bytes fail with
                // EINVAL.
                if (it == g_mrs.end() || s.addr < reinterpret_cast<uintptr_t>(it->second->addr) ||
                    s.addr + s.length >
                        reinterpret_cast<uintptr_t>(it->second->addr) + it->second->length) {
                    *bad = wr;
                    return EINVAL;
                }
            }
            dg.append(reinterpret_cast<const char *>(s.addr), s.length);
        }
        ibv_wc wc;
        memset(&wc, 0, sizeof wc);
        wc.wr_id = wr->wr_id;
        wc.opcode = IBV_WC_SEND;
        wc.qp_num = qp->pub.qp_num;
        wc.status = IBV_WC_SUCCESS;
        // Flags 0 make this sendto block while the peer's queue is full; this is the
        // receiver-not-ready wait.
        if (qp->peer.empty() || send_to(qp->fd, qp->peer, dg.data(), dg.size(), 0) != 0)
            wc.status = IBV_WC_RETRY_EXC_ERR;
        if (fault("send_status"))
            wc.status = IBV_WC_REM_ACCESS_ERR;
        count("sends");
        // Unsignalled sends are counted in "sends" but give no completion.
        if ((wr->send_flags & IBV_SEND_SIGNALED) != 0) {
            count("signalled");
            complete(cq_of(qp->pub.send_cq), wc);
        }
    }
    return 0;
}

int si_post_recv(ibv_qp *qp_pub, ibv_recv_wr *wr, ibv_recv_wr **bad)
{
    auto *qp = reinterpret_cast<Qp *>(qp_pub);
    for (; wr != nullptr; wr = wr->next) {
        // Only single-entry receives are accepted. Nothing is read here; the buffer is recorded
        // for take_recvs.
        if (fault("post_recv") || wr->num_sge != 1) {
            *bad = wr;
            return EINVAL;
        }
        std::lock_guard<std::mutex> l(qp->mu);
        qp->rq.push_back({wr->wr_id, wr->sg_list[0].addr, wr->sg_list[0].length});
        count("recvs_posted");
    }
    return 0;
}

// Receive completions come off the queue pair's socket, one per posted receive.
int take_recvs(Cq *cq, int num, ibv_wc *wc)
{
    Qp *qp = cq->qp;
    int n = 0;
    // A datagram is taken only while a receive is posted. The receive stays at the front until
    // recvmsg succeeds, so EAGAIN leaves it posted and the datagram queued.
    while (n < num && qp != nullptr) {
        Recv r;
        {
            std::lock_guard<std::mutex> l(qp->mu);
            if (qp->rq.empty())
                break;
            r = qp->rq.front();
        }
        uint32_t imm = 0;
        // The first 4 bytes land in imm and the rest go straight into the posted buffer.
        iovec iov[2] = {{&imm, 4}, {reinterpret_cast<void *>(r.addr), r.len}};
        msghdr m;
        memset(&m, 0, sizeof m);
        m.msg_iov = iov;
        m.msg_iovlen = 2;
        ssize_t got = recvmsg(qp->fd, &m, MSG_DONTWAIT);
        if (got < 0) {
            // No datagram yet: the loop stops and returns the completions built so far.
            if (errno == EAGAIN || errno == EINTR)
                break;
            return -1;
        }
        {
            std::lock_guard<std::mutex> l(qp->mu);
            qp->rq.pop_front();
        }
        ibv_wc &w = wc[n++];
        memset(&w, 0, sizeof w);
        w.wr_id = r.wr_id;
        w.opcode = IBV_WC_RECV;
        w.qp_num = qp->pub.qp_num;
        w.wc_flags = IBV_WC_WITH_IMM;
        w.imm_data = imm;
        // A datagram of 4 + 100 bytes gives byte_len 100.
        w.byte_len = got >= 4 ? static_cast<uint32_t>(got - 4) : 0;
        // A datagram longer than 4 + r.len is cut, and MSG_TRUNC reports it as a length error; one
        // shorter than the immediate is a length error too.
        w.status = (m.msg_flags & MSG_TRUNC) != 0 || got < 4 ? IBV_WC_LOC_LEN_ERR : IBV_WC_SUCCESS;
        if (fault("recv_status"))
            w.status = IBV_WC_GENERAL_ERR;
        count("recvs_done");
    }
    return n;
}

int si_poll_cq(ibv_cq *c, int num, ibv_wc *wc)
{
    Cq *cq = cq_of(c);
    if (fault("poll_cq"))
        return -1;
    // A receive cq reads the socket; a send cq drains up to num queued completions in order.
    if (cq->qp != nullptr)
        return take_recvs(cq, num, wc);
    std::lock_guard<std::mutex> l(cq->mu);
    int n = 0;
    while (n < num && !cq->done.empty()) {
        wc[n++] = cq->done.front();
        cq->done.pop_front();
    }
    return n;
}

int si_req_notify_cq(ibv_cq *c, int)
{
    if (fault("req_notify_cq"))
        return EIO;
    Cq *cq = cq_of(c);
    std::lock_guard<std::mutex> l(cq->mu);
    // Only complete() reads this flag, on send cqs. A receive channel turns readable with its
    // socket alone.
    cq->armed = true;
    return 0;
}

ibv_context_ops make_ops()
{
    ibv_context_ops o;
    // Ops other than these four stay null.
    memset(&o, 0, sizeof o);
    o.post_send = si_post_send;
    o.post_recv = si_post_recv;
    o.poll_cq = si_poll_cq;
    o.req_notify_cq = si_req_notify_cq;
    return o;
}

Id *live_id(uint64_t token)
{
    std::lock_guard<std::mutex> l(g_mu);
    auto *p = reinterpret_cast<const void *>(token);
    // The token is only cast back once g_ids shows it is a live Id of this process.
    return g_ids.count(p) != 0 ? reinterpret_cast<Id *>(token) : nullptr;
}

} // namespace

// ---- Labels and controls of the stand-in ------------------------------------------------

SI_EXPORT const char wvsi_label[] = "RDMA test stand-in";

SI_EXPORT void wvsi_fault(const char *name, int nth)
{
    std::lock_guard<std::mutex> l(g_mu);
    // nth <= 0 clears the fault; otherwise it replaces any count still pending for that name.
    if (nth <= 0)
        g_faults.erase(name);
    else
        g_faults[name] = nth;
}

SI_EXPORT uint64_t wvsi_count(const char *name)
{
    std::lock_guard<std::mutex> l(g_mu);
    auto it = g_counts.find(name);
    // A name never counted reads 0.
    return it == g_counts.end() ? 0 : it->second;
}

// One chunk from a queue pair with any immediate value (network order), as
// a sender that does not keep the rules would send it.
SI_EXPORT int wvsi_raw_send(ibv_qp *qp_pub, uint32_t imm, const void *data, size_t len)
{
    auto *qp = reinterpret_cast<Qp *>(qp_pub);
    std::string dg(4, '\0');
    // The immediate is copied as given. No region check, no completion and no counter are
    // involved.
    memcpy(&dg[0], &imm, 4);
    dg.append(static_cast<const char *>(data), len);
    // Returns -1 without a peer. The send blocks like si_post_send while the peer's queue is full.
    return qp->peer.empty() ? -1 : send_to(qp->fd, qp->peer, dg.data(), dg.size(), 0);
}

SI_EXPORT void wvsi_reset(void)
{
    // Only faults and counters are cleared; live ids, channels and regions remain.
    std::lock_guard<std::mutex> l(g_mu);
    g_faults.clear();
    g_counts.clear();
}

// ---- Verbs ------------------------------------------------------------------------------

SI_EXPORT ibv_pd *ibv_alloc_pd(ibv_context *ctx)
{
    if (fault("alloc_pd")) {
        errno = ENOMEM;
        return nullptr;
    }
    auto *pd = new ibv_pd();
    pd->context = ctx;
    // Taken from the shared counter, so it is unique in this process.
    pd->handle = g_next++;
    return pd;
}

SI_EXPORT int ibv_dealloc_pd(ibv_pd *pd)
{
    delete pd;
    return 0;
}

// The header makes the name a macro over an inline form; the library looks
// the plain symbol up, as it exists in the real one.
#undef ibv_reg_mr
// Access flags are ignored. The region is recorded so si_post_send can check scatter entries
// against it.
SI_EXPORT ibv_mr *ibv_reg_mr(ibv_pd *pd, void *addr, size_t length, int)
{
    if (fault("reg_mr")) {
        errno = ENOMEM;
        return nullptr;
    }
    auto *mr = new ibv_mr();
    mr->context = pd->context;
    mr->pd = pd;
    mr->addr = addr;
    mr->length = length;
    // lkey, rkey and handle share one value, unique in this process, which is also the key in
    // g_mrs.
    mr->lkey = mr->rkey = mr->handle = g_next++;
    std::lock_guard<std::mutex> l(g_mu);
    g_mrs[mr->lkey] = mr;
    // wvsi_count("mrs") reads how many regions are registered now.
    g_counts["mrs"]++;
    return mr;
}

SI_EXPORT int ibv_dereg_mr(ibv_mr *mr)
{
    {
        std::lock_guard<std::mutex> l(g_mu);
        // Once erased, sends naming this lkey fail with EINVAL.
        g_mrs.erase(mr->lkey);
        g_counts["mrs"]--;
    }
    delete mr;
    return 0;
}

SI_EXPORT ibv_comp_channel *ibv_create_comp_channel(ibv_context *ctx)
{
    if (fault("create_comp_channel")) {
        errno = EMFILE;
        return nullptr;
    }
    int p[2];
    // The read end is the public descriptor, so a caller can poll it; complete() writes the other
    // end.
    if (pipe2(p, O_CLOEXEC) != 0)
        return nullptr;
    auto *ch = new Comp();
    ch->pub.context = ctx;
    ch->pub.fd = p[0];
    ch->wake = p[1];
    return &ch->pub;
}

SI_EXPORT int ibv_destroy_comp_channel(ibv_comp_channel *c)
{
    auto *ch = reinterpret_cast<Comp *>(c);
    // After rdma_create_qp this descriptor is also the queue pair's socket.
    close(ch->pub.fd);
    if (ch->wake >= 0)
        close(ch->wake);
    delete ch;
    return 0;
}

SI_EXPORT ibv_cq *ibv_create_cq(ibv_context *ctx, int cqe, void *cq_context,
                                ibv_comp_channel *channel, int)
{
    if (fault("create_cq")) {
        errno = ENOMEM;
        return nullptr;
    }
    auto *cq = new Cq();
    cq->pub.context = ctx;
    cq->pub.channel = channel;
    cq->pub.cq_context = cq_context;
    cq->pub.cqe = cqe;
    // A second cq on the same channel replaces the one ibv_get_cq_event reports.
    if (channel != nullptr)
        reinterpret_cast<Comp *>(channel)->cq = &cq->pub;
    return &cq->pub;
}

SI_EXPORT int ibv_destroy_cq(ibv_cq *c)
{
    delete cq_of(c);
    return 0;
}

SI_EXPORT int ibv_get_cq_event(ibv_comp_channel *c, ibv_cq **cq, void **cq_context)
{
    auto *ch = reinterpret_cast<Comp *>(c);
    if (fault("get_cq_event")) {
        errno = EIO;
        return -1;
    }
    // In receive mode it waits for the socket to be readable but consumes nothing. The datagram
    // stays until a posted receive takes it through polling, so the channel stays readable
    // meanwhile.
    if (ch->qp != nullptr) {
        pollfd p = {ch->pub.fd, POLLIN, 0};
        while (poll(&p, 1, -1) < 0)
            if (errno != EINTR)
                return -1;
    } else {
        char b;
        for (;;) {
            // In pipe mode it consumes the one byte a woken completion wrote. End of file, or any
            // error other than EINTR, is reported as EIO.
            ssize_t r = read(ch->pub.fd, &b, 1);
            if (r == 1)
                break;
            if (r < 0 && errno == EINTR)
                continue;
            errno = EIO;
            return -1;
        }
    }
    *cq = ch->cq;
    *cq_context = ch->cq != nullptr ? ch->cq->cq_context : nullptr;
    return 0;
}

// Nothing counts events, so there is nothing to acknowledge.
SI_EXPORT void ibv_ack_cq_events(ibv_cq *, unsigned int) {}

SI_EXPORT const char *ibv_wc_status_str(enum ibv_wc_status s)
{
    // These are the statuses this library produces; any other, including the general error of the
    // recv_status fault, reads "general error".
    switch (s) {
    case IBV_WC_SUCCESS:
        return "success";
    case IBV_WC_LOC_LEN_ERR:
        return "local length error";
    case IBV_WC_RETRY_EXC_ERR:
        return "transport retry counter exceeded";
    case IBV_WC_REM_ACCESS_ERR:
        return "remote access error";
    default:
        return "general error";
    }
}

// ---- Connection manager -----------------------------------------------------------------

SI_EXPORT rdma_event_channel *rdma_create_event_channel(void)
{
    if (fault("create_event_channel")) {
        errno = EMFILE;
        return nullptr;
    }
    auto *ch = new Chan();
    // A unique name lets this channel receive events addressed to it from any process.
    ch->name = unique_name("ch");
    ch->pub.fd = bound_socket(ch->name);
    if (ch->pub.fd < 0) {
        delete ch;
        return nullptr;
    }
    std::lock_guard<std::mutex> l(g_mu);
    g_chans.insert(ch);
    return &ch->pub;
}

SI_EXPORT void rdma_destroy_event_channel(rdma_event_channel *c)
{
    auto *ch = reinterpret_cast<Chan *>(c);
    {
        std::lock_guard<std::mutex> l(g_mu);
        // Removed before closing, so a later rdma_destroy_id of one of its ids does not touch it.
        g_chans.erase(ch);
    }
    close(ch->pub.fd);
    delete ch;
}

SI_EXPORT int rdma_create_id(rdma_event_channel *c, rdma_cm_id **id, void *context,
                             enum rdma_port_space ps)
{
    if (fault("create_id")) {
        errno = ENOMEM;
        return -1;
    }
    auto *x = new Id();
    memset(&x->pub, 0, sizeof x->pub);
    x->pub.channel = c;
    x->pub.context = context;
    x->pub.ps = ps;
    x->chan = reinterpret_cast<Chan *>(c);
    {
        std::lock_guard<std::mutex> l(g_mu);
        // The Id's address becomes the token of every event for it.
        g_ids.insert(x);
    }
    *id = &x->pub;
    return 0;
}

SI_EXPORT int rdma_destroy_id(rdma_cm_id *id)
{
    auto *x = reinterpret_cast<Id *>(id);
    {
        std::lock_guard<std::mutex> l(g_mu);
        // Once erased, events still carrying this id's token come back as a time-wait exit of the
        // channel's ghost.
        g_ids.erase(x);
        // A channel destroyed before its ids (the real library refuses
        // that) is not looked at. Ids of one channel go in several threads.
        if (g_chans.count(x->chan) != 0 && x->chan->listener == x)
            x->chan->listener = nullptr;
    }
    delete x;
    return 0;
}

SI_EXPORT int rdma_resolve_addr(rdma_cm_id *id, sockaddr *, sockaddr *dst, int)
{
    auto *x = reinterpret_cast<Id *>(id);
    // Nothing is resolved. The port is read at the offset IPv4 and IPv6 share, and verbs is set
    // even when the fault below fails the call.
    if (dst->sa_family == AF_INET)
        memcpy(&id->route.addr.dst_sin, dst, sizeof(sockaddr_in));
    else if (dst->sa_family == AF_INET6)
        memcpy(&id->route.addr.dst_sin6, dst, sizeof(sockaddr_in6));
    x->port = ntohs(id->route.addr.dst_sin.sin_port);
    id->verbs = &g_ctx;
    if (fault("resolve_addr_fails")) {
        errno = EADDRNOTAVAIL;
        return -1;
    }
    // This fault keeps the call successful but delivers ADDR_ERROR instead of ADDR_RESOLVED.
    uint32_t ev = fault("addr_error") ? RDMA_CM_EVENT_ADDR_ERROR : RDMA_CM_EVENT_ADDR_RESOLVED;
    return post_event(x->chan, x->chan->name, ev, reinterpret_cast<uint64_t>(x));
}

SI_EXPORT int rdma_resolve_route(rdma_cm_id *id, int)
{
    auto *x = reinterpret_cast<Id *>(id);
    if (fault("resolve_route")) {
        errno = ETIMEDOUT;
        return -1;
    }
    // The event goes to this id's own channel, to be read by rdma_get_cm_event.
    return post_event(x->chan, x->chan->name, RDMA_CM_EVENT_ROUTE_RESOLVED,
                      reinterpret_cast<uint64_t>(x));
}

SI_EXPORT int rdma_create_qp(rdma_cm_id *id, ibv_pd *pd, ibv_qp_init_attr *attr)
{
    if (fault("create_qp")) {
        errno = ENOMEM;
        return -1;
    }
    auto *rch = reinterpret_cast<Comp *>(attr->recv_cq->channel);
    // The receive cq needs a channel, and that channel may hold only one queue pair.
    if (rch == nullptr || rch->qp != nullptr) {
        errno = EINVAL;
        return -1;
    }
    auto *qp = new Qp();
    qp->name = unique_name("qp");
    int fd = bound_socket(qp->name);
    if (fd < 0) {
        delete qp;
        return -1;
    }
    // The queue pair's socket takes the receive channel's place.
    if (dup3(fd, rch->pub.fd, O_CLOEXEC) < 0) {
        close(fd);
        delete qp;
        return -1;
    }
    close(fd);
    // With the write end closed as well, complete() never writes for a cq on this channel.
    if (rch->wake >= 0) {
        close(rch->wake);
        rch->wake = -1;
    }
    rch->qp = qp;
    qp->fd = rch->pub.fd;
    qp->pub.context = id->verbs;
    qp->pub.qp_context = attr->qp_context;
    qp->pub.pd = pd;
    qp->pub.send_cq = attr->send_cq;
    qp->pub.recv_cq = attr->recv_cq;
    qp->pub.qp_num = g_next++;
    qp->pub.qp_type = attr->qp_type;
    qp->pub.state = IBV_QPS_INIT;
    // Linked so that polling the receive cq reads this socket.
    cq_of(attr->recv_cq)->qp = qp;
    auto *x = reinterpret_cast<Id *>(id);
    // An accepted id already knows its peer from the connect request; a connecting id learns it
    // when ESTABLISHED arrives.
    if (!x->peer_qp.empty())
        qp->peer = x->peer_qp;
    id->qp = &qp->pub;
    id->pd = pd;
    return 0;
}

SI_EXPORT void rdma_destroy_qp(rdma_cm_id *id)
{
    // Calling it again, or with no queue pair, does nothing.
    auto *qp = reinterpret_cast<Qp *>(id->qp);
    if (qp == nullptr)
        return;
    // The cq and channel are unlinked, but the descriptor stays open, as the channel owns it.
    auto *rcq = cq_of(qp->pub.recv_cq);
    if (rcq != nullptr) {
        rcq->qp = nullptr;
        if (rcq->pub.channel != nullptr)
            reinterpret_cast<Comp *>(rcq->pub.channel)->qp = nullptr;
    }
    delete qp;
    id->qp = nullptr;
}

SI_EXPORT int rdma_connect(rdma_cm_id *id, rdma_conn_param *)
{
    auto *x = reinterpret_cast<Id *>(id);
    auto *qp = reinterpret_cast<Qp *>(id->qp);
    if (qp == nullptr) {
        errno = EINVAL;
        return -1;
    }
    if (fault("connect")) {
        errno = ECONNREFUSED;
        return -1;
    }
    // Reports success but sends nothing, so no event ever follows.
    if (fault("connect_silent"))
        return 0;
    Ev e;
    memset(&e, 0, sizeof e);
    e.type = kEvConnReq;
    e.peer_token = reinterpret_cast<uint64_t>(x);
    fill_names(&e, qp->name, x->chan->name);
    // The request carries this side's queue pair and channel names and its address as peer_token.
    // If it cannot be sent (no listener bound under the port, or a full queue), the call still
    // returns success and a REJECTED event follows.
    if (send_to(x->chan->pub.fd, listener_name(x->port), &e, sizeof e, MSG_DONTWAIT) != 0)
        return post_event(x->chan, x->chan->name, RDMA_CM_EVENT_REJECTED,
                          reinterpret_cast<uint64_t>(x));
    return 0;
}

SI_EXPORT int rdma_bind_addr(rdma_cm_id *id, sockaddr *addr)
{
    auto *x = reinterpret_cast<Id *>(id);
    // Only IPv4 is accepted, and only the port is used afterwards.
    if (addr->sa_family != AF_INET) {
        errno = EAFNOSUPPORT;
        return -1;
    }
    x->port = ntohs(reinterpret_cast<sockaddr_in *>(addr)->sin_port);
    memcpy(&id->route.addr.src_sin, addr, sizeof(sockaddr_in));
    return 0;
}

SI_EXPORT int rdma_listen(rdma_cm_id *id, int)
{
    auto *x = reinterpret_cast<Id *>(id);
    // The channel's socket is bound anew under the port, in its own place.
    std::string name = listener_name(x->port);
    // Fails if another listener in the same namespace already holds this port's name.
    int fd = bound_socket(name);
    if (fd < 0)
        return -1;
    // The descriptor number stays the same while the socket behind it changes; the old unique name
    // goes away with the old socket.
    if (dup3(fd, x->chan->pub.fd, O_CLOEXEC) < 0) {
        close(fd);
        return -1;
    }
    close(fd);
    std::lock_guard<std::mutex> l(g_mu);
    x->chan->name = name;
    x->chan->listener = x;
    id->verbs = &g_ctx;
    return 0;
}

SI_EXPORT int rdma_accept(rdma_cm_id *id, rdma_conn_param *)
{
    auto *x = reinterpret_cast<Id *>(id);
    auto *qp = reinterpret_cast<Qp *>(id->qp);
    // An accept needs a queue pair.
    if (qp == nullptr || fault("accept")) {
        errno = EINVAL;
        return -1;
    }
    // From here on, sends go to the connecting side's queue pair.
    qp->peer = x->peer_qp;
    // The connecting side gets ESTABLISHED with this side's names and address, which it needs to
    // send and to disconnect. Only the second post's result is returned.
    post_event(x->chan, x->peer_chan, RDMA_CM_EVENT_ESTABLISHED, x->peer_token,
               reinterpret_cast<uint64_t>(x), qp->name, x->chan->name);
    return post_event(x->chan, x->chan->name, RDMA_CM_EVENT_ESTABLISHED,
                      reinterpret_cast<uint64_t>(x));
}

SI_EXPORT int rdma_disconnect(rdma_cm_id *id)
{
    auto *x = reinterpret_cast<Id *>(id);
    // Only the peer is told; this side gets no DISCONNECTED. Clearing the token makes a second
    // call do nothing.
    if (!x->peer_chan.empty() && x->peer_token != 0)
        post_event(x->chan, x->peer_chan, RDMA_CM_EVENT_DISCONNECTED, x->peer_token);
    x->peer_token = 0;
    return 0;
}

SI_EXPORT int rdma_get_cm_event(rdma_event_channel *c, rdma_cm_event **event)
{
    auto *ch = reinterpret_cast<Chan *>(c);
    if (fault("get_cm_event")) {
        errno = EIO;
        return -1;
    }
    for (;;) {
        Ev e;
        // Blocks until a datagram arrives. A short or oversized datagram returns -1, and errno is
        // then set only if recv itself failed.
        ssize_t r = recv(ch->pub.fd, &e, sizeof e, 0);
        if (r < 0 && errno == EINTR)
            continue;
        if (r != static_cast<ssize_t>(sizeof e))
            return -1;
        // Forces termination, as the names come from another process.
        e.qp[sizeof e.qp - 1] = e.chan[sizeof e.chan - 1] = '\0';
        auto *ev = new rdma_cm_event();
        if (e.type == kEvConnReq) {
            Id *listener;
            {
                std::lock_guard<std::mutex> l(g_mu);
                listener = ch->listener;
            }
            // A request reaching a channel whose listener is gone is dropped, and the loop waits
            // for the next datagram.
            if (listener == nullptr) {
                delete ev;
                continue;
            }
            rdma_cm_id *nid = nullptr;
            // The new id lives on the listener's channel and gets the port and the peer from the
            // request.
            rdma_create_id(c, &nid, nullptr, RDMA_PS_TCP);
            auto *n = reinterpret_cast<Id *>(nid);
            nid->verbs = &g_ctx;
            n->peer_qp = e.qp;
            n->peer_chan = e.chan;
            n->peer_token = e.peer_token;
            n->port = listener->port;
            ev->id = nid;
            ev->listen_id = &listener->pub;
            ev->event = RDMA_CM_EVENT_CONNECT_REQUEST;
            *event = ev;
            return 0;
        }
        Id *x = live_id(e.token);
        // The channel was readable, so something is returned rather than blocking again: a
        // time-wait exit of the ghost.
        if (x == nullptr) {
            ev->id = &ch->ghost.pub;
            ev->event = RDMA_CM_EVENT_TIMEWAIT_EXIT;
            *event = ev;
            return 0;
        }
        // Only the ESTABLISHED sent by rdma_accept carries names; the self-posted one has an empty
        // qp and changes nothing.
        if (e.type == RDMA_CM_EVENT_ESTABLISHED && e.qp[0] != '\0') {
            x->peer_qp = e.qp;
            x->peer_chan = e.chan;
            x->peer_token = e.peer_token;
            if (x->pub.qp != nullptr)
                reinterpret_cast<Qp *>(x->pub.qp)->peer = e.qp;
        }
        ev->id = &x->pub;
        ev->event = static_cast<rdma_cm_event_type>(e.type);
        ev->status = e.status;
        *event = ev;
        return 0;
    }
}

SI_EXPORT int rdma_ack_cm_event(rdma_cm_event *event)
{
    // The event is freed here, so its pointer must not be used after acknowledging it.
    delete event;
    return 0;
}

SI_EXPORT const char *rdma_event_str(enum rdma_cm_event_type event)
{
    static const char *const kNames[] = {
        "RDMA_CM_EVENT_ADDR_RESOLVED",   "RDMA_CM_EVENT_ADDR_ERROR",
        "RDMA_CM_EVENT_ROUTE_RESOLVED",  "RDMA_CM_EVENT_ROUTE_ERROR",
        "RDMA_CM_EVENT_CONNECT_REQUEST", "RDMA_CM_EVENT_CONNECT_RESPONSE",
        "RDMA_CM_EVENT_CONNECT_ERROR",   "RDMA_CM_EVENT_UNREACHABLE",
        "RDMA_CM_EVENT_REJECTED",        "RDMA_CM_EVENT_ESTABLISHED",
        "RDMA_CM_EVENT_DISCONNECTED",    "RDMA_CM_EVENT_DEVICE_REMOVAL",
        "RDMA_CM_EVENT_MULTICAST_JOIN",  "RDMA_CM_EVENT_MULTICAST_ERROR",
        "RDMA_CM_EVENT_ADDR_CHANGE",     "RDMA_CM_EVENT_TIMEWAIT_EXIT"};
    unsigned i = static_cast<unsigned>(event);
    // Indexed by the event's value, in enum order; kEvConnReq and any other value past the table
    // give "UNKNOWN EVENT".
    return i < sizeof kNames / sizeof kNames[0] ? kNames[i] : "UNKNOWN EVENT";
}
