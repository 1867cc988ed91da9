// Local IPC: the client against the test peer's listener in a child
// process, under a private WV_HOME; message sizes at the segment's edge,
// refusals, clients in turn, a server that dies mid-request, objects a dead
// server left behind, and the receive's length checks on objects made here.
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "base/codec.h"
#include "comm_test_util.h"
#include "wv/comm_ipc.h"
#include "wv/mem.h"
#include "wv_peer.h"
#include "wv_test.h"

namespace
{

using commtest::Bytes;
using commtest::make_msg;

// Key numbers the listener and its first clients use.
std::vector<int> key_numbers()
{
    std::vector<int> k = {1, 2, 3, 4};
    for (int i = 16; i < 16 + 3 * 8; i++)
        k.push_back(i);
    return k;
}

// Objects under the directory's keys: removed with remove set, counted.
int sysv_objects(const std::string &dir, bool remove)
{
    int n = 0;
    for (int k : key_numbers()) {
        key_t key = ftok(dir.c_str(), k);
        int s = semget(key, 1, 0);
        if (s >= 0) {
            n++;
            if (remove)
                semctl(s, 0, IPC_RMID);
        }
        int m = shmget(key, 0, 0);
        if (m >= 0) {
            n++;
            if (remove)
                shmctl(m, IPC_RMID, nullptr);
        }
    }
    return n;
}

// The peer's IPC listener in a child process.
class PeerChild
{
  public:
    explicit PeerChild(wvpeer::Options o)
    {
        int ready[2];
        EXPECT_EQ(pipe(ready), 0);
        EXPECT_EQ(pipe(ctl_), 0);
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            close(ctl_[1]);
            int rc = 0;
            {
                wvpeer::Peer p;
                o.tcp = false;
                o.ipc = true;
                if (p.start(o)) {
                    (void)!write(ready[1], "R", 1);
                    char b;
                    while (read(ctl_[0], &b, 1) > 0) {
                    }
                } else {
                    rc = 3;
                }
                p.stop();
            }
            _exit(rc);
        }
        close(ready[1]);
        close(ctl_[0]);
        char b = 0;
        ok_ = read(ready[0], &b, 1) == 1 && b == 'R';
        close(ready[0]);
    }
    ~PeerChild() { end(); }
    bool ok() const { return ok_; }
    pid_t pid() const { return pid_; }
    // Stops the child and answers its exit status.
    int end()
    {
        if (pid_ <= 0)
            return status_;
        close(ctl_[1]);
        int st = 0;
        waitpid(pid_, &st, 0);
        pid_ = -1;
        status_ = st;
        return st;
    }
    void kill_now()
    {
        kill(pid_, SIGKILL);
        int st = 0;
        waitpid(pid_, &st, 0);
        close(ctl_[1]);
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
    int ctl_[2] = {-1, -1};
    bool ok_ = false;
    int status_ = 0;
};

class IpcTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        env_ = std::make_unique<wvtest::ScopedEnv>("WV_HOME", dir_.path().c_str());
        comm_ipc_set_wait_step(100);
    }
    void TearDown() override
    {
        comm_ipc_set_wait_step(0);
        // No object may be left behind by a stopped peer and its clients.
        EXPECT_EQ(sysv_objects(dir_.path(), true), 0);
        env_.reset();
    }
    struct Client {
        comm_port port{};
        Client()
        {
            comm_port_init_low(&port, VIO_TYPE_IPC);
            port.ipc.side = 'C';
        }
        ~Client()
        {
            comm_server_disconnect_port(&port);
            comm_port_deinit(nullptr, &port);
        }
        bool connect() { return comm_server_connect_port(nullptr, &port, "localhost", 0) == 1; }
        // 0 and the echo of a message of that body length, or the framing code.
        int32_t echo(uint32_t body)
        {
            Bytes m = make_msg(77, body, body + 3);
            int32_t r =
                comm_msg_send(nullptr, &port, m.data(), static_cast<uint32_t>(m.size() - 4));
            if (r != 0)
                return r;
            Bytes buf(4096);
            uint8_t *p = buf.data();
            uint32_t len = 0;
            r = comm_msg_recv(nullptr, &port, &len, &p, 4096);
            if (r != 0)
                return r;
            EXPECT_EQ(len, body + COMM_MSG_HDR_LEN);
            EXPECT_EQ(memcmp(p + COMM_MSG_HDR_LEN, m.data() + COMM_MSG_HDR_LEN, body), 0);
            if (p != buf.data())
                mem_free(nullptr, p);
            return 0;
        }
    };
    wvtest::TempDir dir_;
    std::unique_ptr<wvtest::ScopedEnv> env_;
};

TEST_F(IpcTest, MessagesUpToTheSegmentPassAndOneByteMoreIsRefused)
{
    PeerChild peer({});
    ASSERT_TRUE(peer.ok());
    Client c;
    ASSERT_TRUE(c.connect()) << c.port.err_text;
    EXPECT_EQ(comm_ipc_info(&c.port)->peer_pid, peer.pid());
    for (uint32_t body : {0u, 100u, 70000u, IPC_MSG_BODY_MAX}) {
        SCOPED_TRACE(body);
        EXPECT_EQ(c.echo(body), 0) << c.port.err_text;
    }
    // One byte over the segment: only the header goes, with length -1, and
    // the peer's receive ends the connection.
    EXPECT_NE(c.echo(IPC_MSG_BODY_MAX + 1), 0);
    EXPECT_EQ(c.port.err_code, static_cast<uint32_t>(CR_MSG_TOO_LONG));
    EXPECT_EQ(peer.end(), 0);
}

TEST_F(IpcTest, RefusedClientLeavesTheListenerToTheNext)
{
    wvpeer::Options o;
    o.ipc_refuse_first = true;
    PeerChild peer(o);
    ASSERT_TRUE(peer.ok());
    {
        Client refused;
        EXPECT_FALSE(refused.connect());
        EXPECT_NE(strstr(refused.port.err_text, "refused"), nullptr) << refused.port.err_text;
    }
    Client a, b;
    ASSERT_TRUE(a.connect()) << a.port.err_text;
    ASSERT_TRUE(b.connect()) << b.port.err_text;
    // Two clients in turn, each on its own segment.
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(a.echo(1000u + i), 0);
        EXPECT_EQ(b.echo(3000u + i), 0);
    }
}

TEST_F(IpcTest, ServerKilledMidRequestFailsTheWaitSoon)
{
    comm_ipc_set_wait_step(0); // the real one-second steps
    wvpeer::Options o;
    o.faults.stall_at = 1;
    PeerChild peer(o);
    ASSERT_TRUE(peer.ok());
    Client c;
    ASSERT_TRUE(c.connect());
    Bytes m = make_msg(77, 10);
    ASSERT_EQ(comm_msg_send(nullptr, &c.port, m.data(), static_cast<uint32_t>(m.size() - 4)), 0);
    peer.kill_now();
    auto t0 = std::chrono::steady_clock::now();
    Bytes buf(4096);
    uint8_t *p = buf.data();
    uint32_t len = 0;
    EXPECT_NE(comm_msg_recv(nullptr, &c.port, &len, &p, 4096), 0);
    auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
            .count();
    EXPECT_LT(ms, 2000);
    EXPECT_EQ(c.port.err_code, static_cast<uint32_t>(CR_MIN_ERROR + 6)) << c.port.err_text;
    // A killed server removes nothing: its objects go here.
    EXPECT_GT(sysv_objects(dir_.path(), true), 0);
}

TEST_F(IpcTest, ObjectsOfADeadServerFailTheConnectAndFreeTheMutex)
{
    ipc_info info;
    ipc_info_init(&info);
    ipc_sema lw{-1, -1}, lr{-1, -1}, mx{-1, -1};
    ASSERT_EQ(ipc_info_create(&info, IPC_LSNR_INFO_KEY, IPC_LSNR_INFO_SIZE, 1), 0);
    ASSERT_EQ(ipc_sema_create(&lw, IPC_LSNR_WRITE_KEY, 1), 1);
    ASSERT_EQ(ipc_sema_create(&lr, IPC_LSNR_READ_KEY, 1), 1);
    ASSERT_EQ(ipc_mutex_create(&mx, IPC_LSNR_MUTEX_KEY, 1), 1);
    // Created owner and group only.
    semid_ds ds{};
    ASSERT_EQ(semctl(lw.id, 0, IPC_STAT, &ds), 0);
    EXPECT_EQ(ds.sem_perm.mode & 0777, 0660u);
    for (int round = 0; round < 2; round++) {
        Client c;
        c.port.connect_timeout_ms = 300;
        EXPECT_FALSE(c.connect());
        EXPECT_NE(strstr(c.port.err_text, "did not answer"), nullptr) << c.port.err_text;
        // The request was taken back and the mutex is free again.
        EXPECT_EQ(semctl(lw.id, 0, GETVAL), 0);
        EXPECT_EQ(semctl(mx.id, 0, GETVAL), 1);
    }
    // A stray post on the answer semaphore carrying the client's own pid is
    // no answer either.
    ipc_sema_v(&lr);
    {
        Client c;
        c.port.connect_timeout_ms = 300;
        EXPECT_FALSE(c.connect());
    }
    ipc_info_deinit(&info);
    ipc_sema_free(&lw);
    ipc_sema_free(&lr);
    ipc_mutex_free(&mx);
}

TEST_F(IpcTest, ReceiveChecksTheBodyLength)
{
    // A connection's objects made here; the test plays the server.
    ipc_info srv;
    ipc_info_init(&srv);
    ASSERT_EQ(ipc_info_create(&srv, 20, static_cast<int32_t>(IPC_SEG_SIZE), 1), 0);
    ASSERT_EQ(ipc_info_attach(&srv), 0);
    ASSERT_EQ(ipc_sema_create(&srv.read, 21, 1), 1);
    ASSERT_EQ(ipc_sema_create(&srv.write, 22, 1), 1);
    Client c;
    ipc_info *b = comm_ipc_info(&c.port);
    ASSERT_EQ(ipc_info_open(b, 20, static_cast<int32_t>(IPC_SEG_SIZE)), 0);
    ASSERT_EQ(ipc_info_attach(b), 0);
    ASSERT_EQ(ipc_sema_open(&b->write, 21), 1);
    ASSERT_EQ(ipc_sema_open(&b->read, 22), 1);
    b->peer_pid = getpid();
    struct Case {
        int64_t body;
        int32_t ok;
        uint32_t code;
    } cases[] = {
        {0, 1, 0},
        {IPC_MSG_BODY_MAX, 1, 0},
        {-1, 0, CR_MSG_TOO_LONG},
        {IPC_MSG_BODY_MAX + 1, 0, CR_MSG_TOO_LONG},
        {-2, 0, CR_MSG_TOO_LONG},
        {0x7FFFFFFF, 0, CR_MSG_TOO_LONG},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.body);
        memset(srv.addr, 0, COMM_MSG_HDR_LEN);
        wv::store_le32(srv.addr + COMM_MSG_LEN_OFF, static_cast<uint32_t>(k.body));
        ASSERT_EQ(ipc_sema_v(&srv.write), 1);
        uint8_t small[64];
        uint8_t *p = small;
        uint32_t len = 0;
        c.port.err_code = 0;
        EXPECT_EQ(comm_ipc_msg_recv(nullptr, nullptr, &c.port, &len, &p, sizeof small), k.ok);
        EXPECT_EQ(c.port.err_code, k.code);
        if (k.ok == 1) {
            EXPECT_EQ(len, static_cast<uint32_t>(k.body) + COMM_MSG_HDR_LEN);
            // A reply longer than the caller's buffer comes in one of its length.
            if (k.body > 0) {
                EXPECT_NE(p, small);
                mem_free(nullptr, p);
            }
        } else if (k.body == -1) {
            EXPECT_EQ(len, 0xFFFFFFFFu);
        }
    }
    // The server gone, a wait fails instead of hanging.
    pid_t gone = fork();
    if (gone == 0)
        _exit(0);
    waitpid(gone, nullptr, 0);
    b->peer_pid = gone;
    uint8_t small[64];
    uint8_t *p = small;
    uint32_t len = 0;
    EXPECT_EQ(comm_ipc_msg_recv(nullptr, nullptr, &c.port, &len, &p, sizeof small), 0);
    ipc_info_deinit(&srv);
}

} // namespace
