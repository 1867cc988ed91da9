// Local IPC: the client against the test peer's listener in a child
// process, under a private WV_HOME; message sizes at the segment's edge,
// refusals, clients in turn, a server that dies mid-request, objects a dead
// server left behind, and the receive's length checks on objects made here.
#include <gtest/gtest.h>
#include <linux/futex.h>
#include <signal.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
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

// Receives one message on port into a buffer of a whole segment: it is
// want without want's last four bytes.
void recv_whole(comm_port *port, const Bytes &want)
{
    std::vector<uint8_t> got(IPC_SEG_SIZE);
    uint8_t *p = got.data();
    uint32_t len = 0;
    ASSERT_EQ(comm_ipc_msg_recv(nullptr, nullptr, port, &len, &p, IPC_SEG_SIZE), 1);
    ASSERT_EQ(len, want.size() - 4);
    EXPECT_EQ(memcmp(p, want.data(), len), 0);
}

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

// The words of a segment's progress page.
uint32_t *note_word(const ipc_info *b, size_t off)
{
    return reinterpret_cast<uint32_t *>(b->addr + IPC_SEG_SIZE + off);
}

uint32_t note(const ipc_info *b, size_t off)
{
    return __atomic_load_n(note_word(b, off), __ATOMIC_ACQUIRE);
}

// A connection's objects made in this process, the test's two ports on
// them: srv the creating side, cli attached as a connect leaves it (marked
// or not, as a client that knows the page or one that does not).
struct HandPair {
    comm_port sp{}, cp{};
    ipc_info *s = nullptr, *c = nullptr;
    explicit HandPair(bool client_marks)
    {
        comm_port_init_low(&sp, VIO_TYPE_IPC);
        comm_port_init_low(&cp, VIO_TYPE_IPC);
        cp.ipc.side = 'C';
        s = comm_ipc_info(&sp);
        c = comm_ipc_info(&cp);
        EXPECT_EQ(ipc_info_create(s, 20, static_cast<int32_t>(IPC_SEG_SIZE), 1), 0);
        EXPECT_EQ(ipc_info_attach(s), 0);
        EXPECT_EQ(ipc_sema_create(&s->read, 21, 1), 1);
        EXPECT_EQ(ipc_sema_create(&s->write, 22, 1), 1);
        EXPECT_EQ(ipc_info_open(c, 20, static_cast<int32_t>(IPC_SEG_SIZE)), 0);
        EXPECT_EQ(ipc_info_attach(c), 0);
        EXPECT_EQ(ipc_sema_open(&c->write, 21), 1);
        EXPECT_EQ(ipc_sema_open(&c->read, 22), 1);
        s->peer_pid = c->peer_pid = getpid();
        if (client_marks) {
            c->size = static_cast<int32_t>(IPC_SEG_SIZE + IPC_NOTE_PAGE_SIZE);
            __atomic_store_n(note_word(c, IPC_NOTE_CLIENT_MARK_OFF), IPC_NOTE_MARK,
                             __ATOMIC_RELEASE);
        }
    }
    ~HandPair()
    {
        comm_port_deinit(nullptr, &cp);
        comm_port_deinit(nullptr, &sp);
    }
};

TEST_F(IpcTest, ClientMarksTheProgressPageOfAServerThatMadeOne)
{
    PeerChild peer({});
    ASSERT_TRUE(peer.ok());
    Client c;
    ASSERT_TRUE(c.connect()) << c.port.err_text;
    ipc_info *b = comm_ipc_info(&c.port);
    shmid_ds ds{};
    ASSERT_EQ(shmctl(b->shm_id, IPC_STAT, &ds), 0);
    EXPECT_EQ(ds.shm_segsz, IPC_SEG_SIZE + IPC_NOTE_PAGE_SIZE);
    EXPECT_EQ(note(b, IPC_NOTE_SERVER_MARK_OFF), IPC_NOTE_MARK);
    EXPECT_EQ(note(b, IPC_NOTE_CLIENT_MARK_OFF), IPC_NOTE_MARK);
    // Both ways long messages follow their notes; each echo ends with the
    // whole message noted.
    for (uint32_t body : {65536u - COMM_MSG_HDR_LEN, 65537u, 1000000u, IPC_MSG_BODY_MAX}) {
        SCOPED_TRACE(body);
        EXPECT_EQ(c.echo(body), 0) << c.port.err_text;
        EXPECT_EQ(note(b, IPC_NOTE_PROGRESS_OFF), body + COMM_MSG_HDR_LEN);
    }
}

TEST_F(IpcTest, SegmentOfExactly2MiBIsServedWholeMessages)
{
    // A listener made here answers one client with a segment of exactly
    // 2 MiB, as a server that does not know the progress page makes it.
    ipc_info info;
    ipc_info_init(&info);
    ipc_sema lw{-1, -1}, lr{-1, -1}, mx{-1, -1};
    ASSERT_EQ(ipc_info_create(&info, IPC_LSNR_INFO_KEY, IPC_LSNR_INFO_SIZE, 1), 0);
    ASSERT_EQ(ipc_info_attach(&info), 0);
    ASSERT_EQ(ipc_sema_create(&lw, IPC_LSNR_WRITE_KEY, 1), 1);
    ASSERT_EQ(ipc_sema_create(&lr, IPC_LSNR_READ_KEY, 1), 1);
    ASSERT_EQ(ipc_mutex_create(&mx, IPC_LSNR_MUTEX_KEY, 1), 1);
    const int shm = shmget(ftok(dir_.path().c_str(), 20), IPC_SEG_SIZE, IPC_CREAT | 0600);
    ASSERT_GE(shm, 0);
    ipc_sema in{-1, -1}, out{-1, -1};
    ASSERT_EQ(ipc_sema_create(&in, 21, 1), 1);
    ASSERT_EQ(ipc_sema_create(&out, 22, 1), 1);
    std::thread lsnr([&] {
        if (ipc_sema_p_timed(&lw, 5000) != 1)
            return;
        // The serving process's id; this one's would be no answer.
        const int32_t keys[4] = {static_cast<int32_t>(getppid()), 20, 21, 22};
        memcpy(info.addr, keys, sizeof keys);
        ipc_sema_v(&lr);
    });
    Client c;
    const bool connected = c.connect();
    lsnr.join();
    ASSERT_TRUE(connected) << c.port.err_text;
    ipc_info *b = comm_ipc_info(&c.port);
    EXPECT_EQ(b->size, static_cast<int32_t>(IPC_SEG_SIZE));
    // A request of 1 MB goes whole before its post; the reply likewise.
    Bytes m = make_msg(77, 1000000);
    ASSERT_EQ(comm_ipc_msg_send(&c.port, m.data(), static_cast<uint32_t>(m.size() - 4)), 1);
    ASSERT_EQ(ipc_sema_p(&in), 1);
    EXPECT_EQ(memcmp(b->addr, m.data(), m.size() - 4), 0);
    Bytes r = make_msg(78, 1500000, 9);
    memcpy(b->addr, r.data(), r.size() - 4);
    ASSERT_EQ(ipc_sema_v(&out), 1);
    ASSERT_NO_FATAL_FAILURE(recv_whole(&c.port, r));
    comm_server_disconnect_port(&c.port);
    shmctl(shm, IPC_RMID, nullptr);
    ipc_sema_free(&in);
    ipc_sema_free(&out);
    ipc_info_deinit(&info);
    ipc_sema_free(&lw);
    ipc_sema_free(&lr);
    ipc_mutex_free(&mx);
}

TEST_F(IpcTest, UnmarkedClientGetsItsReplyWholeAtThePost)
{
    HandPair hp(false);
    Bytes r = make_msg(78, IPC_MSG_BODY_MAX, 5);
    std::thread sender([&] {
        EXPECT_EQ(comm_ipc_msg_send(&hp.sp, r.data(), static_cast<uint32_t>(r.size() - 4)), 1);
    });
    // As a client that knows nothing of notes: the post, then the segment.
    ASSERT_EQ(ipc_sema_p(&hp.c->read), 1);
    EXPECT_EQ(memcmp(hp.c->addr, r.data(), r.size() - 4), 0);
    sender.join();
}

TEST_F(IpcTest, LibrarySidesAgreeOnLongMessagesBothWays)
{
    HandPair hp(true);
    struct Case {
        uint32_t body;
        uint32_t seed;
    } cases[] = {
        {0, 1}, {65536 - COMM_MSG_HDR_LEN, 2}, {65536, 3}, {200001, 4}, {IPC_MSG_BODY_MAX, 5}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.body);
        Bytes req = make_msg(77, k.body, k.seed);
        Bytes rep = make_msg(78, IPC_MSG_BODY_MAX - k.body, k.seed + 100);
        std::thread server([&] {
            ASSERT_NO_FATAL_FAILURE(recv_whole(&hp.sp, req));
            EXPECT_EQ(comm_ipc_msg_send(&hp.sp, rep.data(), static_cast<uint32_t>(rep.size() - 4)),
                      1);
        });
        ASSERT_EQ(comm_ipc_msg_send(&hp.cp, req.data(), static_cast<uint32_t>(req.size() - 4)), 1);
        // Into a buffer the receive allocates: too small a caller's one.
        uint8_t small[64];
        uint8_t *p = small;
        uint32_t len = 0;
        ASSERT_EQ(comm_ipc_msg_recv(nullptr, nullptr, &hp.cp, &len, &p, sizeof small), 1);
        server.join();
        ASSERT_EQ(len, rep.size() - 4);
        EXPECT_EQ(memcmp(p, rep.data(), len), 0);
        if (p != small)
            mem_free(nullptr, p);
    }
}

// A server whose serving handle opened the segment another handle made:
// it still notes its progress, so a client following notes gets the whole
// message. (Its receive fails at the first wait step instead of hanging
// should the notes be missing: its sender counts as gone.)
TEST_F(IpcTest, HandleThatOpenedTheSegmentStillNotesItsProgress)
{
    HandPair hp(true);
    ipc_info s2;
    ipc_info_init(&s2);
    ASSERT_EQ(ipc_info_open(&s2, 20, static_cast<int32_t>(IPC_SEG_SIZE)), 0);
    ASSERT_EQ(ipc_info_attach(&s2), 0);
    EXPECT_EQ(s2.size, static_cast<int32_t>(IPC_SEG_SIZE + IPC_NOTE_PAGE_SIZE));
    s2.read = hp.s->read;
    s2.write = hp.s->write;
    comm_port sp2;
    comm_port_init_low(&sp2, VIO_TYPE_IPC);
    sp2.ipc.state = &s2;
    pid_t gone = fork();
    if (gone == 0)
        _exit(0);
    waitpid(gone, nullptr, 0);
    hp.c->peer_pid = gone;
    Bytes m = make_msg(78, 1000000, 3);
    std::thread sender([&] {
        EXPECT_EQ(comm_ipc_msg_send(&sp2, m.data(), static_cast<uint32_t>(m.size() - 4)), 1);
    });
    std::vector<uint8_t> got(IPC_SEG_SIZE);
    uint8_t *p = got.data();
    uint32_t len = 0;
    EXPECT_EQ(comm_ipc_msg_recv(nullptr, nullptr, &hp.cp, &len, &p, IPC_SEG_SIZE), 1)
        << hp.cp.err_text;
    sender.join();
    EXPECT_EQ(len, m.size() - 4);
    EXPECT_EQ(memcmp(p, m.data(), m.size() - 4), 0);
    sp2.ipc.state = nullptr;
    ipc_info_close_handle(&s2);
    comm_port_deinit(nullptr, &sp2);
}

// The sender copied part of a message in and stopped: the receive sleeps on
// the note, then takes the rest once it is noted, or fails once the sender
// is gone, leaving the caller's buffer in place.
TEST_F(IpcTest, ReceiveSleepsOnAStalledSenderAndEndsWithIt)
{
    for (bool dies : {false, true}) {
        SCOPED_TRACE(dies);
        HandPair hp(true);
        Bytes m = make_msg(77, 300000, 7);
        const uint32_t n = static_cast<uint32_t>(m.size() - 4);
        const uint32_t part = 100000;
        memcpy(hp.s->addr, m.data(), part);
        __atomic_store_n(note_word(hp.s, IPC_NOTE_PROGRESS_OFF), part, __ATOMIC_SEQ_CST);
        if (dies) {
            pid_t gone = fork();
            if (gone == 0)
                _exit(0);
            waitpid(gone, nullptr, 0);
            hp.c->peer_pid = gone;
        }
        ASSERT_EQ(ipc_sema_v(&hp.s->write), 1);
        std::vector<uint8_t> buf(n);
        uint8_t *p = buf.data();
        uint32_t len = 0;
        std::atomic<int32_t> rc{-1};
        std::thread rx([&] { rc = comm_ipc_msg_recv(nullptr, nullptr, &hp.cp, &len, &p, n); });
        if (!dies) {
            // Asleep on the note: it has not taken the message.
            while (note(hp.s, IPC_NOTE_SLEEPING_OFF) == 0 && rc.load() == -1)
                std::this_thread::yield();
            EXPECT_EQ(rc.load(), -1);
            memcpy(hp.s->addr + part, m.data() + part, n - part);
            uint32_t *w = note_word(hp.s, IPC_NOTE_PROGRESS_OFF);
            __atomic_store_n(w, n, __ATOMIC_SEQ_CST);
            syscall(SYS_futex, w, FUTEX_WAKE, 1, nullptr, nullptr, 0);
        }
        rx.join();
        if (dies) {
            EXPECT_EQ(rc.load(), 0);
            EXPECT_EQ(hp.cp.err_code, static_cast<uint32_t>(CR_MIN_ERROR + 6)) << hp.cp.err_text;
        } else {
            EXPECT_EQ(rc.load(), 1);
            ASSERT_EQ(len, n);
            EXPECT_EQ(memcmp(p, m.data(), n), 0);
        }
        EXPECT_EQ(p, buf.data());
        EXPECT_EQ(note(hp.s, IPC_NOTE_SLEEPING_OFF), 0u);
    }
}

} // namespace
