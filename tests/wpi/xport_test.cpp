// Login, a query with a 2 MB result and logout through the exported calls
// over the alternative transports: reliable UDP in both modes, local IPC and
// RDMA (through the stand-in libraries), against the test peer; the peer's log holds every request
// whole.
#include <gtest/gtest.h>
#include <stdint.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "start_util.h"
#include "wpi/stmt/cursor.h"
#include "wpi/stmt/exec.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_stmt.h"
#include "wv/comm_ipc.h"
#include "wv/comm_rdma.h"
#include "wv/comm_udp.h"
#include "wv/cyt.h"
#include "wv/sess_ctx.h"
#include "wv/wpi.h"
#include "wv_peer.h"
#include "wv_peer_fixture.h"
#include "wv_peer_stmt.h"
#include "wv_test.h"

namespace xport_test
{
namespace
{

using wvpeer::Bytes;

struct Transport {
    const char *name;
    int32_t inet_type;
    int32_t udp_mode;
    const char *probe_kind; // wpi_probe's name of the transport
};

void *iv(intptr_t v)
{
    return reinterpret_cast<void *>(v);
}

class WpiTransport : public wvpeer::PeerTest, public ::testing::WithParamInterface<Transport>
{
  protected:
    void SetUp() override
    {
        vioudp_set_time_unit(20);
        comm_ipc_set_wait_step(100);
        // RDMA loads the stand-in pair from the bin folder of its home.
        home_ = std::make_unique<wvtest::ScopedEnv>(
            "WV_HOME", GetParam().inet_type == 3 ? WV_RDMA_HOME : home_dir_.path().c_str());
        // The pair is loaded once for the process: one an earlier case left
        // loaded from another home goes, so the stand-in is looked for.
        if (GetParam().inet_type == 3)
            comm_rdma_destroy(nullptr);
        // The stand-in's listeners of this program (and the probe it starts)
        // apart from those of programs beside it.
        ns_ = std::make_unique<wvtest::ScopedEnv>("WVSI_NS", std::to_string(getpid()).c_str());
        ASSERT_TRUE(dir_.write("LANGUAGE = (EN)\nLOGIN_ENCRYPT = (0)\n"));
        ASSERT_EQ(cyt_sys_init(&ctx_), 0);
        ASSERT_EQ(wpi_alloc_env(&env_), WSQL_SUCCESS);
        ASSERT_EQ(wpi_alloc_con(env_, &h_), WSQL_SUCCESS);
        ASSERT_EQ(wpi_set_con_attr(h_, 12413, iv(GetParam().inet_type), 0), WSQL_SUCCESS);
        if (GetParam().udp_mode != 0) {
            ASSERT_EQ(wpi_set_con_attr(h_, 12411, iv(GetParam().udp_mode), 0), WSQL_SUCCESS);
        }
    }
    // Starts the peer with its script: in this process for UDP, in a child
    // for IPC (the listener's answer is its process id, which must not be
    // the client's own).
    void start_peer(const std::function<void(wvpeer::Peer &)> &script)
    {
        wvpeer::Options o;
        o.tcp = false;
        o.udp = GetParam().inet_type == 1;
        o.ipc = GetParam().inet_type == 2;
        o.rdma = GetParam().inet_type == 3;
        o.rdma_port = static_cast<uint16_t>(21000 + getpid() % 20000);
        auto serve = [&](wvpeer::Peer &p) {
            wvpeer::SessionScript s;
            s.accounts = {{"scott", "Tiger12345"}};
            s.kx = 0;
            wvpeer::serve_sessions(p, s);
            script(p);
        };
        if (!o.ipc) {
            peer_ = &add_peer(o);
            serve(*peer_);
            return;
        }
        int ready[2], res[2];
        ASSERT_EQ(pipe(ready), 0);
        ASSERT_EQ(pipe(ctl_), 0);
        ASSERT_EQ(pipe(res), 0);
        child_ = fork();
        if (child_ == 0) {
            close(ready[0]);
            close(ctl_[1]);
            close(res[0]);
            wvpeer::Peer p;
            if (!p.start(o))
                _exit(3);
            serve(p);
            (void)!write(ready[1], "R", 1);
            char b;
            while (read(ctl_[0], &b, 1) > 0) {
            }
            // What the parent checks: the requests' texts and how the
            // connection ended.
            std::string out;
            p.wait_closed(1, std::chrono::seconds(5));
            for (const auto &r : p.requests())
                out += std::string(r.body.begin(), r.body.end()) + "\n";
            for (const auto &c : p.connections())
                out += "END " + c.end + "\n";
            (void)!write(res[1], out.data(), out.size());
            close(res[1]);
            p.stop();
            _exit(0);
        }
        close(ready[1]);
        close(ctl_[0]);
        close(res[1]);
        result_fd_ = res[0];
        char b = 0;
        ASSERT_EQ(read(ready[0], &b, 1), 1);
        close(ready[0]);
    }
    // The IPC child's summary once it was told to stop.
    std::string child_summary()
    {
        close(ctl_[1]);
        std::string out;
        char buf[4096];
        ssize_t n;
        while ((n = read(result_fd_, buf, sizeof buf)) > 0)
            out.append(buf, static_cast<size_t>(n));
        close(result_fd_);
        int st = 0;
        waitpid(child_, &st, 0);
        child_ = -1;
        EXPECT_EQ(st, 0);
        return out;
    }
    void TearDown() override
    {
        EXPECT_EQ(wpi_free_con(h_), WSQL_SUCCESS);
        EXPECT_EQ(wpi_free_env(env_), WSQL_SUCCESS);
        wpitest::shut_down_fully();
        if (child_ > 0)
            child_summary();
        PeerTest::TearDown();
        cyt_sys_destroy(&ctx_);
        home_.reset();
        vioudp_set_time_unit(0);
        comm_ipc_set_wait_step(0);
    }
    std::string server() const
    {
        if (GetParam().inet_type == 1)
            return "127.0.0.1:" + std::to_string(peer_->udp_port());
        if (GetParam().inet_type == 3)
            return "127.0.0.1:" + std::to_string(21000 + getpid() % 20000);
        return "localhost";
    }

    wvtest::TempDir home_dir_;
    std::unique_ptr<wvtest::ScopedEnv> home_;
    std::unique_ptr<wvtest::ScopedEnv> ns_;
    wpitest::SvcDir dir_;
    sess_ctx ctx_{};
    dhenv env_ = nullptr;
    dhcon h_ = nullptr;
    wvpeer::Peer *peer_ = nullptr;
    pid_t child_ = -1;
    int ctl_[2] = {-1, -1};
    int result_fd_ = -1;
};

wvpeer::DescRec col(const char *name, uint32_t prec)
{
    wvpeer::DescRec r;
    r.type = 2;
    r.prec = prec;
    r.name = name;
    return r;
}

TEST_P(WpiTransport, LoginQueryOfTwoMegabytesAndLogout)
{
    // 40 rows of 50,000 bytes in the execute reply.
    const uint16_t level = 12;
    wvpeer::SqlResult q;
    q.kind = 160;
    q.cols = {col("A", 60000)};
    std::vector<Bytes> rows;
    for (int i = 0; i < 40; i++) {
        Bytes v(50000, static_cast<uint8_t>('a' + i % 26));
        v[0] = static_cast<uint8_t>('0' + i % 10);
        rows.push_back(wvpeer::row_rec_bytes({v}, level));
    }
    q.rows = rows;
    q.exec = wvpeer::query_reply(q.cols, rows, 40, level);
    start_peer([&](wvpeer::Peer &p) { wvpeer::serve_sql(p, {{"select a from big", q}}); });

    ASSERT_EQ(wpi_login(h_, server().c_str(), "scott", "Tiger12345"), WSQL_SUCCESS);
    auto *con = static_cast<wpi_con *>(h_);
    const uint32_t kinds[] = {0, VIO_TYPE_UDP, VIO_TYPE_IPC, VIO_TYPE_RDMA};
    EXPECT_EQ(con->svr->port->vio.type, kinds[GetParam().inet_type]);
    dhstmt st = nullptr;
    ASSERT_EQ(wpi_alloc_stmt(h_, &st), WSQL_SUCCESS);
    ASSERT_EQ(wpi_exec_direct(static_cast<wpi_stmt *>(st), "select a from big"), WSQL_SUCCESS);
    const wpi_cursor *c = static_cast<wpi_stmt *>(st)->cursor;
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->total_rows, 40);
    ASSERT_EQ(c->block_rows, 40);
    const wpi_rowbuf &b = c->rb;
    for (uint32_t r : {0u, 17u, 39u}) {
        int32_t len = b.fld_len[r * b.ncols];
        ASSERT_EQ(len, 50000);
        const uint8_t *p = b.data + b.fld_off[r * b.ncols];
        EXPECT_EQ(p[0], '0' + r % 10);
        EXPECT_EQ(p[49999], 'a' + r % 26);
    }
    ASSERT_EQ(wpi_free_stmt(st), WSQL_SUCCESS);

    EXPECT_EQ(wpi_logout(h_), WSQL_SUCCESS);
    if (GetParam().inet_type == 2) {
        std::string sum = child_summary();
        EXPECT_NE(sum.find("select a from big"), std::string::npos) << sum;
        // The logout over IPC is the header alone with a body length of -1.
        EXPECT_NE(sum.find("END IPC peer's message did not fit"), std::string::npos) << sum;
        return;
    }
    ASSERT_TRUE(peer_->wait_closed(1));
    bool saw_sql = false;
    for (const auto &r : peer_->requests()) {
        std::string body(r.body.begin(), r.body.end());
        saw_sql |= body.find("select a from big") != std::string::npos;
    }
    EXPECT_TRUE(saw_sql);
    auto conns = peer_->connections();
    ASSERT_EQ(conns.size(), 1u);
    EXPECT_EQ(conns[0].end, "closed by the client");
}

// The probe program, an application of the shared library, over the same
// transport.
TEST_P(WpiTransport, ProbeQueriesOverTheTransport)
{
    wvpeer::SqlResult q;
    q.kind = 160;
    q.cols = {col("A", 10)};
    std::vector<Bytes> rows;
    for (int i = 0; i < 3; i++)
        rows.push_back(wvpeer::row_rec_bytes({Bytes(5, static_cast<uint8_t>('a' + i))}, 12));
    q.rows = rows;
    q.exec = wvpeer::query_reply(q.cols, rows, 3, 12);
    start_peer([&](wvpeer::Peer &p) { wvpeer::serve_sql(p, {{"select a from small", q}}); });
    std::string out;
    EXPECT_EQ(wpitest::run(std::string(WPI_PROBE) + " --transport " + GetParam().probe_kind +
                               " exec " + server() + " scott Tiger12345 'select a from small'",
                           &out),
              0)
        << out;
    // The RDMA kind reports its connection's set-up on standard output.
    std::string shown;
    for (size_t at = 0; at < out.size();) {
        size_t end = out.find('\n', at);
        end = end == std::string::npos ? out.size() : end + 1;
        if (out.compare(at, 9, "comm_rdma") != 0)
            shown += out.substr(at, end - at);
        at = end;
    }
    EXPECT_EQ(shown, "kind 1\ncolumns A\ntotal rows 3\n");
}

INSTANTIATE_TEST_SUITE_P(Kinds, WpiTransport,
                         ::testing::Values(Transport{"udp_stop_and_wait", 1, 1, "udp-sw"},
                                           Transport{"udp_windowed", 1, 2, "udp"},
                                           Transport{"ipc", 2, 0, "ipc"},
                                           Transport{"rdma_stand_in", 3, 0, "rdma"}),
                         [](const auto &i) { return std::string(i.param.name); });

} // namespace
} // namespace xport_test
