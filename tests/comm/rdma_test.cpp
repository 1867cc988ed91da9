// RDMA transport against the stand-in pair of libraries (this machine has no
// RDMA device): a host listener in this process hands its ports to the
// test through the host callbacks, a client connects to it, and chunks go
// both ways. Faults come from the stand-in on request.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "comm_test_util.h"
#include "wv/comm.h"
#include "wv/comm_rdma.h"
#include "wv/mem.h"
#include "wv/os_mem.h"

namespace
{

using commtest::Bytes;
using commtest::make_msg;
using FaultFn = void (*)(const char *, int);
using CountFn = uint64_t (*)(const char *);
using ResetFn = void (*)(void);

// What the host callbacks saw.
struct Host {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<comm_port *> ports;
    std::vector<void *> released;
    std::vector<std::string> first_msgs;
    std::vector<comm_port> mal_ports;
    // Read by the listener threads while a test changes them.
    std::atomic<int32_t> accept_answer{0};
    std::atomic<int32_t> state{0};
    std::atomic<int32_t> first_answer{0};
    std::vector<comm_port *> ap_freed;
    std::vector<comm_port *> ap_made;
};
Host *g_host = nullptr;

int32_t state_fn()
{
    return g_host->state;
}
int32_t accept_fn()
{
    return g_host->accept_answer;
}
void new_port_fn(comm_port *p, int32_t, int32_t)
{
    std::lock_guard<std::mutex> l(g_host->mu);
    g_host->ports.push_back(p);
    g_host->cv.notify_all();
}
void release_fn(sess_ctx *, void *msg)
{
    std::lock_guard<std::mutex> l(g_host->mu);
    g_host->released.push_back(msg);
}
comm_port *ap_alloc_fn(int32_t)
{
    auto *p = static_cast<comm_port *>(calloc(1, sizeof(comm_port)));
    std::lock_guard<std::mutex> l(g_host->mu);
    g_host->ap_made.push_back(p);
    return p;
}
void ap_free_fn(int32_t, comm_port *p)
{
    std::lock_guard<std::mutex> l(g_host->mu);
    g_host->ap_freed.push_back(p);
    g_host->cv.notify_all();
}
int32_t ap_first_fn(comm_port *p, uint8_t **buf, uint32_t cap)
{
    if (g_host->first_answer < 0)
        return g_host->first_answer;
    int64_t n = viordma_recv(&p->vio, *buf, cap);
    return static_cast<int32_t>(n);
}
int32_t ep2ap_fn(sess_ctx *, void *msg, uint32_t len, comm_port *port, const char *, int32_t)
{
    std::lock_guard<std::mutex> l(g_host->mu);
    g_host->first_msgs.emplace_back(static_cast<const char *>(msg), len);
    g_host->ports.push_back(port);
    g_host->cv.notify_all();
    return 0;
}
void mal_port_fn(comm_port *p)
{
    std::lock_guard<std::mutex> l(g_host->mu);
    g_host->mal_ports.push_back(*p);
    g_host->cv.notify_all();
}

template <typename F> comm_hook_fn as_hook(F f)
{
    return reinterpret_cast<comm_hook_fn>(reinterpret_cast<void (*)(void)>(f));
}

uint16_t test_port(int k)
{
    return static_cast<uint16_t>(20000 + (getpid() * 7 + k) % 30000);
}

class Rdma : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        // Before the first listener starts the connect thread.
        registry_ = new commtest::ThreadRegistry;
        setenv("WV_HOME", WV_RDMA_HOME, 1);
        // This program's listeners apart from those of programs beside it.
        setenv("WVSI_NS", std::to_string(getpid()).c_str(), 1);
        // The library loads its pair once for the process: a pair an
        // earlier case left loaded from another home (WV_HOME unset: the
        // system's) goes, so the stand-in is looked for.
        comm_rdma_destroy(nullptr);
        ASSERT_EQ(comm_rdma_init(nullptr, 0, 0, 0), 1);
        ASSERT_EQ(comm_rdma_load_libs(), 1);
        void *h = dlopen(WV_RDMA_HOME "/bin/libibverbs.so", RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(h, nullptr);
        ASSERT_STREQ(static_cast<const char *>(dlsym(h, "wvsi_label")), "RDMA test stand-in");
        fault_ = reinterpret_cast<FaultFn>(dlsym(h, "wvsi_fault"));
        count_ = reinterpret_cast<CountFn>(dlsym(h, "wvsi_count"));
        reset_ = reinterpret_cast<ResetFn>(dlsym(h, "wvsi_reset"));
    }
    static void TearDownTestSuite()
    {
        comm_rdma_destroy(nullptr);
        unsetenv("WV_HOME");
        delete registry_;
        registry_ = nullptr;
    }

    void SetUp() override
    {
        reset_();
        g_host = &host_;
        comm_dll_hook_init(as_hook(state_fn), as_hook(accept_fn), as_hook(new_port_fn),
                           as_hook(release_fn), as_hook(ap_alloc_fn), as_hook(ap_free_fn),
                           as_hook(ap_first_fn), as_hook(mal_port_fn), ep2ap_fn);
    }
    void TearDown() override
    {
        for (comm_port *p : host_.ports) {
            comm_server_disconnect_port(p);
            comm_port_deinit(nullptr, p);
            // Ordinary listeners make their ports with the system allocator
            // of the OS layer; backup-process ones come from ap_alloc_fn.
            if (std::count(host_.ap_made.begin(), host_.ap_made.end(), p) != 0)
                free(p);
            else
                os_free(p);
        }
        for (comm_port &p : host_.mal_ports) {
            comm_server_disconnect_port(&p);
            comm_port_deinit(nullptr, &p);
        }
        for (comm_port *p : host_.ap_freed)
            free(p);
        if (lsnr_ != nullptr)
            comm_rdma_close_listener(nullptr, lsnr_);
        comm_dll_hook_init(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr);
        g_host = nullptr;
    }

    void listen(int k, int32_t type = 0, bool mal = false)
    {
        port_no_ = test_port(k);
        ASSERT_EQ(comm_rdma_create_listener(nullptr, port_no_, type, &lsnr_), 1);
        ASSERT_EQ(mal ? comm_rdma_create_mal_listener_thread(lsnr_)
                      : comm_rdma_create_listener_thread(lsnr_),
                  1);
    }

    // The client port connected to the listener, and the server's port.
    bool connect(comm_port *c, int32_t size_flag = 0)
    {
        comm_port_init_low(c, VIO_TYPE_RDMA);
        c->connect_timeout_ms = 2000;
        return comm_rdma_server_connect_port(nullptr, c, "127.0.0.1", port_no_, 1, size_flag) == 1;
    }
    // The i-th port the host was given; a port that never comes ends the
    // test (a null port fails its first use) instead of hanging the run.
    comm_port *server_port(size_t i = 0)
    {
        std::unique_lock<std::mutex> l(host_.mu);
        if (!host_.cv.wait_for(l, std::chrono::seconds(30),
                               [&] { return host_.ports.size() > i; })) {
            ADD_FAILURE() << "the listener handed no port " << i << " to its host";
            return nullptr;
        }
        return host_.ports[i];
    }

    static FaultFn fault_;
    static CountFn count_;
    static ResetFn reset_;
    static commtest::ThreadRegistry *registry_;
    Host host_;
    comm_rdma_listener *lsnr_ = nullptr;
    uint16_t port_no_ = 0;
};
commtest::ThreadRegistry *Rdma::registry_;
FaultFn Rdma::fault_;
CountFn Rdma::count_;
ResetFn Rdma::reset_;

std::vector<uint8_t> pattern(size_t n, uint8_t seed)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; i++)
        v[i] = static_cast<uint8_t>(i * 31 + seed);
    return v;
}

TEST_F(Rdma, ChunksOfSeventyThousandBytesArriveOneReceiveEach)
{
    listen(1);
    comm_port c;
    ASSERT_TRUE(connect(&c));
    comm_port *s = server_port();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(comm_rdma_context_inited(), 1);

    auto out = pattern(70000, 3);
    EXPECT_EQ(viordma_send(&c.vio, out.data(), 70000), 70000);
    std::vector<uint8_t> got;
    std::vector<int64_t> sizes;
    std::vector<uint8_t> buf(COMM_RDMA_BLOCK_SIZE);
    while (got.size() < out.size()) {
        int64_t n = viordma_recv(&s->vio, buf.data(), COMM_RDMA_BLOCK_SIZE);
        ASSERT_GT(n, 0);
        sizes.push_back(n);
        got.insert(got.end(), buf.begin(), buf.begin() + n);
    }
    EXPECT_EQ(sizes, (std::vector<int64_t>{29696, 29696, 10608}));
    EXPECT_EQ(got, out);
    // The small size signals every send and waits for it.
    EXPECT_EQ(count_("sends"), 3u);
    EXPECT_EQ(count_("signalled"), 3u);

    // Reads smaller than a chunk keep the rest for the next read.
    auto back = pattern(3000, 9);
    EXPECT_EQ(viordma_send(&s->vio, back.data(), 3000), 3000);
    std::vector<uint8_t> small;
    uint8_t k[1024];
    while (small.size() < back.size()) {
        int64_t n = viordma_recv(&c.vio, k, sizeof k);
        ASSERT_GT(n, 0);
        EXPECT_LE(n, 1024);
        small.insert(small.end(), k, k + n);
    }
    EXPECT_EQ(small, back);

    char text[VIO_PEER_TEXT_SIZE] = "";
    uint16_t pn = 0;
    EXPECT_EQ(viordma_peer_addr(&c.vio, text, &pn, 0), 0);
    EXPECT_STREQ(text, "127.0.0.1");
    EXPECT_EQ(pn, port_no_);
    comm_server_disconnect_port(&c);
    comm_port_deinit(nullptr, &c);
}

TEST_F(Rdma, FramedMessagesTravelBothWays)
{
    listen(2);
    comm_port c;
    ASSERT_TRUE(connect(&c));
    comm_port *s = server_port();
    ASSERT_NE(s, nullptr);
    for (uint32_t body : {0u, 100u, 29696u - 64u, 200000u}) {
        Bytes m = make_msg(77, body, body + 3);
        ASSERT_EQ(comm_msg_send(nullptr, &c, m.data(), static_cast<uint32_t>(m.size() - 4)), 0)
            << body;
        Bytes buf(4096);
        uint8_t *in = buf.data();
        uint32_t len = 0;
        ASSERT_EQ(comm_msg_recv(nullptr, s, &len, &in, 4096), 0) << body;
        ASSERT_EQ(len, body + COMM_MSG_HDR_LEN);
        EXPECT_EQ(memcmp(in + COMM_MSG_HDR_LEN, m.data() + COMM_MSG_HDR_LEN, body), 0);
        if (in != buf.data())
            mem_free(nullptr, in);
    }
    comm_server_disconnect_port(&c);
    comm_port_deinit(nullptr, &c);
}

TEST_F(Rdma, ConfiguredSizeSignalsEveryIntervalAndReleasesObjectsInBatches)
{
    ASSERT_EQ(comm_rdma_init(nullptr, 8, 32, 4), 1);
    listen(3);
    comm_port c;
    ASSERT_TRUE(connect(&c, 1));
    comm_port *s = server_port();
    ASSERT_NE(s, nullptr);
    std::vector<int> objs(20);
    std::vector<uint8_t> buf(COMM_RDMA_BLOCK_SIZE);
    for (int i = 0; i < 20; i++) {
        comm_rdma_send_mr_set(nullptr, &c, nullptr, &objs[i], 1);
        uint8_t b[16];
        memset(b, i, sizeof b);
        ASSERT_EQ(viordma_send(&c.vio, b, sizeof b), 16);
        ASSERT_EQ(viordma_recv(&s->vio, buf.data(), COMM_RDMA_BLOCK_SIZE), 16);
        EXPECT_EQ(buf[0], i);
    }
    comm_rdma_send_mr_reset(&c);
    EXPECT_EQ(count_("sends"), 20u);
    EXPECT_EQ(count_("signalled"), 5u); // every fourth
    {
        // Ring of 8: sends 9, 13 and 17 each waited for a completion and
        // released the four objects that follow the ring position.
        std::lock_guard<std::mutex> l(host_.mu);
        ASSERT_EQ(host_.released.size(), 12u);
        for (size_t i = 0; i < 12; i++)
            EXPECT_EQ(host_.released[i], &objs[i]) << i;
    }
    comm_server_disconnect_port(&c);
    comm_port_deinit(nullptr, &c);
    {
        // The rest go back with the resources.
        std::lock_guard<std::mutex> l(host_.mu);
        EXPECT_EQ(host_.released.size(), 20u);
    }
    ASSERT_EQ(comm_rdma_init(nullptr, 0, 0, 0), 1);
}

struct FaultCase {
    const char *fault;
    bool on_send; // else on the receive
    uint32_t code;
};

TEST_F(Rdma, FaultsFailTheOperation)
{
    const FaultCase cases[] = {
        {"imm_zero", false, COMM_RDMA_RECV_LEN_ERROR},
        {"imm_wrong", false, COMM_RDMA_RECV_LEN_ERROR},
        {"recv_status", false, 0},
        {"reg_mr", true, COMM_RDMA_SEND_MR_ERROR},
        {"post_send", true, 0},
        {"send_status", true, 0},
    };
    int k = 10;
    for (const FaultCase &fc : cases) {
        SCOPED_TRACE(fc.fault);
        listen(k++);
        const size_t before = host_.ports.size();
        comm_port c;
        ASSERT_TRUE(connect(&c));
        comm_port *s = server_port(before);
        ASSERT_NE(s, nullptr);
        fault_(fc.fault, 1);
        uint8_t b[100] = {1};
        int64_t sent = viordma_send(&c.vio, b, sizeof b);
        if (fc.on_send) {
            EXPECT_EQ(sent, -1);
            if (fc.code != 0) {
                EXPECT_EQ(static_cast<uint32_t>(viordma_error(&c.vio)), fc.code);
            }
        } else {
            EXPECT_EQ(sent, 100);
            uint8_t in[COMM_RDMA_BLOCK_SIZE];
            EXPECT_EQ(viordma_recv(&s->vio, in, sizeof in), -1);
            if (fc.code != 0) {
                EXPECT_EQ(static_cast<uint32_t>(viordma_error(&s->vio)), fc.code);
            }
        }
        fault_(fc.fault, 0);
        comm_server_disconnect_port(&c);
        comm_port_deinit(nullptr, &c);
        // Accepted connections live on the listener's event channel: they go
        // before it.
        comm_server_disconnect_port(s);
        comm_port_deinit(nullptr, s);
        os_free(s);
        host_.ports.pop_back();
        comm_rdma_close_listener(nullptr, lsnr_);
        lsnr_ = nullptr;
    }
}

TEST_F(Rdma, ConnectsThatCannotSucceedEndUnconnected)
{
    struct Case {
        const char *fault;
        bool listener;
    };
    const Case cases[] = {
        {nullptr, false},             // nobody listens: rejected
        {"addr_error", true},         // an address error arrives as an unknown event
        {"resolve_route", true},      // the route cannot be resolved
        {"create_qp", true},          // the resources cannot be built
        {"connect_silent", true},     // the connect is never answered: time-out
        {"resolve_addr_fails", true}, // refused at once
    };
    int k = 30;
    for (const Case &cs : cases) {
        SCOPED_TRACE(cs.fault != nullptr ? cs.fault : "no listener");
        if (cs.listener)
            listen(k);
        else
            port_no_ = test_port(k);
        k++;
        if (cs.fault != nullptr)
            fault_(cs.fault, 1);
        comm_port c;
        comm_port_init_low(&c, VIO_TYPE_RDMA);
        c.connect_timeout_ms = 300;
        EXPECT_EQ(comm_rdma_server_connect_port(nullptr, &c, "127.0.0.1", port_no_, 1, 0), 0);
        EXPECT_EQ(c.vio.type, VIO_TYPE_CLOSED);
        EXPECT_EQ(c.vio.rdma, nullptr);
        comm_port_deinit(nullptr, &c);
        if (cs.fault != nullptr)
            fault_(cs.fault, 0);
        if (lsnr_ != nullptr) {
            comm_rdma_close_listener(nullptr, lsnr_);
            lsnr_ = nullptr;
        }
    }
}

TEST_F(Rdma, ARefusedAcceptMakesNoPort)
{
    listen(40);
    host_.accept_answer = 1;
    comm_port c;
    // Accepted by the manager, dropped by the host at once: the connect sees
    // the drop, or its first receive does.
    if (connect(&c)) {
        uint8_t in[16];
        EXPECT_EQ(viordma_recv(&c.vio, in, sizeof in), 0); // the end of the stream
    }
    EXPECT_TRUE(host_.ports.empty());
    comm_port_deinit(nullptr, &c);
}

TEST_F(Rdma, BackupProcessListenerForwardsTheFirstMessage)
{
    listen(41, 3);
    comm_port c;
    ASSERT_TRUE(connect(&c));
    const char hello[] = "first message";
    ASSERT_EQ(viordma_send(&c.vio, hello, sizeof hello), static_cast<int64_t>(sizeof hello));
    comm_port *s = server_port();
    ASSERT_NE(s, nullptr);
    {
        std::lock_guard<std::mutex> l(host_.mu);
        ASSERT_EQ(host_.first_msgs.size(), 1u);
        EXPECT_EQ(host_.first_msgs[0], std::string(hello, sizeof hello));
    }
    EXPECT_EQ(s->vio.type, VIO_TYPE_RDMA);
    // The host owns the port from here; a negative first answer gives the
    // port back to its allocator.
    host_.first_answer = -1;
    comm_port c2;
    (void)connect(&c2); // the server drops it at once: either outcome may win
    {
        std::unique_lock<std::mutex> l(host_.mu);
        host_.cv.wait(l, [&] { return !host_.ap_freed.empty(); });
    }
    comm_server_disconnect_port(&c);
    comm_port_deinit(nullptr, &c);
    comm_server_disconnect_port(&c2);
    comm_port_deinit(nullptr, &c2);
}

TEST_F(Rdma, MailSystemListenerHandsACopyOfItsPort)
{
    listen(42, 0, true);
    comm_port c;
    ASSERT_TRUE(connect(&c));
    {
        std::unique_lock<std::mutex> l(host_.mu);
        host_.cv.wait(l, [&] { return !host_.mal_ports.empty(); });
    }
    comm_port &s = host_.mal_ports[0];
    EXPECT_EQ(s.vio.type, VIO_TYPE_RDMA);
    uint8_t b[8] = {7, 7, 7};
    ASSERT_EQ(viordma_send(&c.vio, b, 8), 8);
    uint8_t in[COMM_RDMA_BLOCK_SIZE];
    EXPECT_EQ(viordma_recv(&s.vio, in, sizeof in), 8);
    comm_server_disconnect_port(&c);
    comm_port_deinit(nullptr, &c);
}

TEST_F(Rdma, ListenerStopsWhenTheHostSaysSo)
{
    listen(43);
    host_.state = 6;
    comm_rdma_exit_lsnr_thread(lsnr_); // returns once the thread has ended
    comm_rdma_close_listener(nullptr, lsnr_);
    lsnr_ = nullptr;
}

// The connect thread and both listener threads are threads of the OS layer,
// in the host's registry under their names while they run.
TEST_F(Rdma, ThreadsAreRegisteredUnderTheirNames)
{
    listen(44);
    EXPECT_TRUE(registry_->wait_for("rdma_svr_connect_thread", "Thread for rdma connect"));
    EXPECT_TRUE(registry_->wait_for("rdma_lsnr_thread", "Thread for ap rdma listener"));
    int left = registry_->left_count();
    comm_rdma_close_listener(nullptr, lsnr_);
    lsnr_ = nullptr;
    EXPECT_EQ(registry_->left_count(), left + 1) << "the listener left the registry";
    listen(45, 0, true);
    EXPECT_TRUE(registry_->wait_for("rdma_mal_listener_thread", "Thread for rdma mal listener"));
}

// Without the stand-in the real rdma-core loads with every entry point, and
// the connect fails cleanly: this machine has no RDMA subsystem.
TEST(RdmaReal, LoadsAndFailsToConnectCleanly)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            unsetenv("WV_HOME");
            if (comm_rdma_load_libs() != 1)
                _exit(2);
            comm_port c;
            comm_port_init_low(&c, VIO_TYPE_RDMA);
            c.connect_timeout_ms = 300;
            int32_t r = comm_rdma_server_connect_port(nullptr, &c, "", 0, 0, 0);
            _exit(r == 0 && c.vio.type == VIO_TYPE_CLOSED ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
