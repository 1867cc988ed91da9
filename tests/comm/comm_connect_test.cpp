// Connect, the retry rule and the socket operations.
#include <errno.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>

#include "comm_test_util.h"
#include "wv_test.h"

using namespace commtest;

// A zero port number is expected to become COMM_DEFAULT_PORT and an empty host the loopback text.
// The connect result is not checked: nothing need listen on the default port, and only the
// recorded port and host matter.
TEST(Connect, PortZeroMeansTheDefaultAndAnEmptyHostLoopback)
{
    comm_port p;
    comm_port_init(&p);
    // A short connect time-out keeps the test quick when nothing answers on the default port.
    p.connect_timeout_ms = 500;
    comm_server_connect_port_low(nullptr, &p, "", 0, 0, nullptr, 0, nullptr);
    EXPECT_EQ(p.port_no, COMM_DEFAULT_PORT);
    EXPECT_STREQ(p.host_text, "127.0.0.1");
    comm_server_disconnect_port(&p);
    comm_port_deinit(nullptr, &p);
}

// A refused connect is expected to return 0, record CR_CONN_HOST_ERROR with a message naming the
// host, and leave sd at 0 and the type at TCPIP. This lets the same port struct connect again
// without being initialised anew.
TEST(Connect, FailureKeepsThePortConnectable)
{
    Listener l(Net::tcp4, false); // bound, not listening: refused
    comm_port p;
    comm_port_init(&p);
    EXPECT_EQ(
        comm_server_connect_port_low(nullptr, &p, "127.0.0.1", l.port, 0, nullptr, 0, nullptr), 0);
    EXPECT_EQ(p.err_code, static_cast<uint32_t>(CR_CONN_HOST_ERROR));
    EXPECT_NE(strstr(p.err_text, "Can't connect to WV server on '127.0.0.1'"), nullptr);
    EXPECT_EQ(p.vio.sd, 0u);
    EXPECT_EQ(p.vio.type, VIO_TYPE_TCPIP);
    // Only now does the listener accept, so the second connect on the unchanged struct must
    // succeed.
    ASSERT_EQ(listen(l.fd, 1), 0);
    EXPECT_EQ(comm_server_connect_port(nullptr, &p, "127.0.0.1", l.port), 1);
    comm_server_disconnect_port(&p);
    comm_port_deinit(nullptr, &p);
}

// An ack time-out of 7 is expected to appear as a TCP_USER_TIMEOUT of 7000, so the value is given
// in seconds and set in milliseconds. Keep-alive idle is 5, and linger is on with 0 until
// reset_linger turns it off.
TEST(Connect, TcpOptionsAfterConnect)
{
    Listener l(Net::tcp4);
    comm_port p;
    comm_port_init_with_ack_timeout(&p, 7);
    ASSERT_EQ(comm_server_connect_port(nullptr, &p, "127.0.0.1", l.port), 1);
    int s = static_cast<int>(p.vio.sd);
    EXPECT_GT(s, 2);
    // The getsockopt results are not checked, and v is reused. sl stays sizeof(int) for the three
    // int options after the first.
    int v = 0;
    socklen_t sl = sizeof v;
    getsockopt(s, IPPROTO_TCP, TCP_NODELAY, &v, &sl);
    EXPECT_EQ(v, 1);
    getsockopt(s, SOL_SOCKET, SO_KEEPALIVE, &v, &sl);
    EXPECT_EQ(v, 1);
    getsockopt(s, IPPROTO_TCP, TCP_KEEPIDLE, &v, &sl);
    EXPECT_EQ(v, 5);
    getsockopt(s, IPPROTO_TCP, TCP_USER_TIMEOUT, &v, &sl);
    EXPECT_EQ(v, 7000);
    linger lg{};
    // sl must be widened for the linger struct, or the call would read too few bytes.
    sl = sizeof lg;
    getsockopt(s, SOL_SOCKET, SO_LINGER, &lg, &sl);
    EXPECT_EQ(lg.l_onoff, 1);
    EXPECT_EQ(lg.l_linger, 0);
    EXPECT_EQ(viosocket_reset_linger(&p.vio), 0);
    getsockopt(s, SOL_SOCKET, SO_LINGER, &lg, &sl);
    EXPECT_EQ(lg.l_onoff, 0);
    comm_server_disconnect_port(&p);
    comm_port_deinit(nullptr, &p);
}

// The child closes descriptor 1 so that the lowest free number is a standard descriptor. The test
// expects the TCP and Unix connects each to get a descriptor above 2 and to leave 1 closed.
// Working in a child keeps the runner's own stdout intact, and each exit code names the check that
// failed.
TEST(Connect, StandardDescriptorsAreNeverUsed)
{
    Listener l(Net::tcp4);
    Listener u(Net::unix_sock);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // With 1 closed, a plain socket call would be handed descriptor 1.
        close(1);
        comm_port p;
        comm_port_init(&p);
        if (comm_server_connect_port(nullptr, &p, "127.0.0.1", l.port) != 1)
            _exit(2);
        if (p.vio.sd <= 2)
            _exit(3);
        // The kept descriptor 1 was closed again.
        if (fcntl(1, F_GETFD) != -1)
            _exit(4);
        comm_port q;
        comm_port_init_low(&q, VIO_TYPE_UNIX);
        if (comm_unix_socket_server_connect(&q, u.path.c_str(), 0) != 1 || q.vio.sd <= 2)
            _exit(5);
        if (fcntl(1, F_GETFD) != -1)
            _exit(6);
        // _exit skips the parent's test teardown and atexit handlers copied into the child.
        _exit(0);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 0);
}

TEST(Connect, TimesOutOnAListenerThatNeverAccepts)
{
    // Backlog 0 plus four non-blocking connects fill the accept queue, so the connect under test
    // blocks until its own time-out.
    Listener l(Net::tcp4, false);
    ASSERT_EQ(listen(l.fd, 0), 0);
    // Fill the accept queue so that further SYNs go unanswered.
    std::vector<int> fillers;
    for (int i = 0; i < 4; i++) {
        int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sa.sin_port = htons(l.port);
        // A non-blocking connect returns at once, and its result is not needed.
        connect(s, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
        fillers.push_back(s);
    }
    comm_port p;
    comm_port_init(&p);
    p.connect_timeout_ms = 300;
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(
        comm_server_connect_port_low(nullptr, &p, "127.0.0.1", l.port, 0, nullptr, 0, nullptr), 0);
    auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
            .count();
    EXPECT_EQ(p.err_code, static_cast<uint32_t>(CR_CONN_HOST_ERROR));
    // The lower bound shows the 300 ms time-out was waited for, with slack. The upper bound shows
    // that this time-out, not a longer wait, ended the attempt.
    EXPECT_GE(ms, 250);
    EXPECT_LT(ms, 5000);
    for (int s : fillers)
        close(s);
    comm_port_deinit(nullptr, &p);
}

TEST(Connect, UnixSocketFailures)
{
    comm_port p;
    comm_port_init_low(&p, VIO_TYPE_UNIX);
    EXPECT_EQ(comm_unix_socket_server_connect(&p, "/nonexistent/wv.sock", 0), 0);
    EXPECT_EQ(p.err_code, static_cast<uint32_t>(CR_CONN_HOST_ERROR));
    EXPECT_NE(strstr(p.err_text, "through socket '/nonexistent/wv.sock'"), nullptr);
    // 120 characters is longer than a Unix socket address path can hold on Linux. The connect must
    // fail without keeping a descriptor.
    std::string long_path(120, 'x');
    EXPECT_EQ(comm_unix_socket_server_connect(&p, long_path.c_str(), 0), 0);
    EXPECT_EQ(p.vio.sd, 0u);
}

TEST(Connect, DispatchByKind)
{
    comm_port p;
    comm_port_init_low(&p, VIO_TYPE_CLOSED);
    // A closed port is expected to fail without setting err_code, and a null port to return 0.
    EXPECT_EQ(comm_server_connect_port(nullptr, &p, "127.0.0.1", 1), 0);
    EXPECT_EQ(p.err_code, 0u);
    EXPECT_EQ(comm_server_connect_port(nullptr, nullptr, "127.0.0.1", 1), 0);
    // Kinds whose module has not registered fail cleanly.
    for (uint32_t k : {VIO_TYPE_IPC, VIO_TYPE_UDP, VIO_TYPE_RDMA}) {
        comm_port_init_low(&p, k);
        EXPECT_EQ(comm_server_connect_port(nullptr, &p, "127.0.0.1", 1), 0);
    }
    // A TLS port without its table has no operations: nothing is sent in clear.
    comm_port_init_low(&p, VIO_TYPE_SSL);
    EXPECT_EQ(p.vio.ops.send, nullptr);
    uint8_t m[68] = {};
    EXPECT_EQ(comm_msg_send(nullptr, &p, m, 64), COMM_E_NET);
    // Disconnect: IPC and closed ports answer 1 and do nothing.
    comm_port_init_low(&p, VIO_TYPE_IPC);
    // Disconnect is expected to answer 1 on an IPC port and leave its type as it was.
    EXPECT_EQ(comm_server_disconnect_port(&p), 1);
    EXPECT_EQ(p.vio.type, VIO_TYPE_IPC);
}

TEST(Connect, UnixKindHasNoTcpOptions)
{
    comm_port p;
    comm_port_init_low(&p, VIO_TYPE_UNIX);
    EXPECT_EQ(p.vio.ops.setkeepalive, nullptr);
    EXPECT_EQ(p.vio.ops.setnodelay, nullptr);
    EXPECT_EQ(p.vio.ops.reset_linger, nullptr);
    char t[VIO_PEER_TEXT_SIZE];
    uint16_t port;
    // On this unconnected port, peer_addr is expected to answer 1.
    EXPECT_EQ(p.vio.ops.peer_addr(&p.vio, t, &port, 0), 1);
}

// Each row sets err_code and the time-out for its direction (dir 1 receive, otherwise send), then
// checks the retry answer and the err_code left behind. For example, EAGAIN with a 3000 ms
// time-out is retried at 2999 ms, but at 3000 ms it stops and becomes ETIMEDOUT. With a time-out
// of 0, EAGAIN is retried even after 99999 ms, and a receive ETIMEDOUT is retried at attempt 4 but
// not at 5.
TEST(RetryRule, Table)
{
    struct Case {
        const char *name;
        int64_t result;
        uint32_t err;
        // Zero is passed to comm_port_init_low as given; only the closed-port row names a kind.
        uint32_t kind;
        int32_t dir;
        uint32_t timeout;
        uint32_t attempt;
        uint64_t elapsed;
        int32_t retry;
        uint32_t err_after;
    } cases[] = {
        {"success", 5, EAGAIN, 0, 1, 0, 0, 0, 0, EAGAIN},
        {"closed port", -1, EAGAIN, VIO_TYPE_CLOSED, 1, 0, 0, 0, 0, EAGAIN},
        {"EAGAIN without time-out", -1, EAGAIN, 0, 1, 0, 0, 99999, 1, EAGAIN},
        {"EINTR before time-out", -1, EINTR, 0, 0, 3000, 0, 2999, 1, EINTR},
        {"EAGAIN at time-out", -1, EAGAIN, 0, 1, 3000, 0, 3000, 0, ETIMEDOUT},
        {"ETIMEDOUT recv, no time-out, attempt 4", -1, ETIMEDOUT, 0, 1, 0, 4, 0, 1, ETIMEDOUT},
        {"ETIMEDOUT recv, no time-out, attempt 5", -1, ETIMEDOUT, 0, 1, 0, 5, 0, 0, ETIMEDOUT},
        {"ETIMEDOUT recv with time-out", -1, ETIMEDOUT, 0, 1, 100, 0, 0, 0, ETIMEDOUT},
        {"ETIMEDOUT send", -1, ETIMEDOUT, 0, 0, 0, 0, 0, 0, ETIMEDOUT},
        {"no error", -1, 0, 0, 1, 0, 0, 0, 0, 0},
        {"ENOENT", -1, ENOENT, 0, 1, 0, 0, 0, 0, ENOENT},
        {"ECONNRESET", -1, ECONNRESET, 0, 1, 0, 0, 0, 0, ECONNRESET},
    };
    for (const Case &c : cases) {
        comm_port p;
        comm_port_init_low(&p, c.kind);
        p.err_code = c.err;
        if (c.dir == 1)
            p.vio.recv_timeout_ms = c.timeout;
        else
            p.vio.send_timeout_ms = c.timeout;
        EXPECT_EQ(socket_err_should_retry(c.result, &p, c.attempt, c.dir, c.elapsed), c.retry)
            << c.name;
        EXPECT_EQ(p.err_code, c.err_after) << c.name;
    }
}

TEST(SocketOps, CloseTwiceAndPoll)
{
    Pair pr(Net::tcp4);
    // The client poll is expected to answer 100 while both ends are open, and COMM_E_NET once the
    // client is closed.
    EXPECT_EQ(viosocket_poll(&pr.client.vio, 0, 10), 100);
    comm_server_disconnect_port(&pr.server);
    EXPECT_EQ(pr.server.vio.type, VIO_TYPE_CLOSED);
    EXPECT_EQ(pr.server.vio.sd, 0u);
    // A second close on an already closed vio must return 0, not fail.
    EXPECT_EQ(viosocket_close(&pr.server.vio), 0);
    // End of stream is readable.
    EXPECT_EQ(viosocket_poll(&pr.client.vio, 1, 0), 0);
    // Reading end of stream, the check is expected to return 1 and mark the client closed.
    EXPECT_EQ(comm_check_port_closed(&pr.client), 1);
    EXPECT_EQ(pr.client.vio.type, VIO_TYPE_CLOSED);
    EXPECT_EQ(viosocket_poll(&pr.client.vio, 0, 1), COMM_E_NET);
}

TEST(SocketOps, TimeoutsAreRecordedExceptOnIpc)
{
    Pair pr(Net::tcp4);
    // The middle argument picks the time-out: 0 sets receive and 1 sets send. 1500 ms reaches the
    // socket as 1 s plus 500000 us.
    viosocket_settimeout(&pr.client.vio, 0, 1500);
    viosocket_settimeout(&pr.client.vio, 1, 2500);
    EXPECT_EQ(pr.client.vio.recv_timeout_ms, 1500u);
    EXPECT_EQ(pr.client.vio.send_timeout_ms, 2500u);
    timeval tv{};
    socklen_t sl = sizeof tv;
    getsockopt(static_cast<int>(pr.client.vio.sd), SOL_SOCKET, SO_RCVTIMEO, &tv, &sl);
    EXPECT_EQ(tv.tv_sec, 1);
    EXPECT_EQ(tv.tv_usec, 500000);
    vio v{};
    v.type = VIO_TYPE_IPC;
    v.sd = pr.client.vio.sd;
    // On an IPC vio the time-out stays 0 even though a real descriptor is set.
    viosocket_settimeout(&v, 0, 900);
    EXPECT_EQ(v.recv_timeout_ms, 0u);
}

TEST(SocketOps, WithoutSocketEveryOperationFails)
{
    vio v{};
    // After a reset without a descriptor, the data and option operations return -1, while
    // peer_addr returns 1.
    wv_vio_reset(&v, VIO_TYPE_TCPIP);
    char b[8];
    uint16_t port;
    EXPECT_EQ(v.ops.recv(&v, b, 8), -1);
    EXPECT_EQ(v.ops.peek(&v, b, 8), -1);
    EXPECT_EQ(v.ops.send(&v, b, 8), -1);
    EXPECT_EQ(v.ops.setkeepalive(&v, 1), -1);
    EXPECT_EQ(v.ops.setnodelay(&v), -1);
    EXPECT_EQ(v.ops.reset_linger(&v), -1);
    EXPECT_EQ(v.ops.peer_addr(&v, b, &port, 0), 1);
    EXPECT_EQ(viosocket_set_tcp_ack_timeout(&v, 1), -1);
}

TEST(SocketOps, SendToAClosedPeerFailsWithoutASignal)
{
    Pair pr(Net::unix_sock);
    // The server end is closed by hand and its vio marked closed, so the client writes to a dead
    // peer.
    close(static_cast<int>(pr.server.vio.sd));
    wv_vio_setsocket(&pr.server.vio, 0);
    pr.server.vio.type = VIO_TYPE_CLOSED;
    Bytes m = make_msg(100, 100000);
    EXPECT_EQ(comm_msg_send(nullptr, &pr.client, m.data(), 100064), COMM_E_NET);
    // The failure must be COMM_E_NET with EPIPE recorded, after at least 100 messages were counted
    // as sent.
    EXPECT_EQ(pr.client.err_code, static_cast<uint32_t>(EPIPE));
    EXPECT_GE(pr.client.msgs_sent, 100u);
}

TEST(SocketOps, PeerAddressAndLocalFlag)
{
    Pair pr(Net::tcp6);
    // On IPv6 loopback the flag call returns 0, records "::1" and the listener's port, and sets
    // local to 1.
    EXPECT_EQ(comm_port_set_local_flag(&pr.client), 0);
    EXPECT_STREQ(pr.client.vio.peer_text, "::1");
    EXPECT_EQ(pr.client.port_no, pr.lsn.port);
    EXPECT_EQ(pr.client.vio.local, 1u);
}

TEST(Mac, LocalPeerGetsTheHostsFirstMac)
{
    vio v{};
    strcpy(v.peer_text, "127.0.0.1");
    reinterpret_cast<sockaddr *>(v.peer_sockaddr)->sa_family = AF_INET;
    wv_vio_get_mac(&v);
    char host[1][COMM_MAC_SLOT] = {};
    // A loopback peer should get the first MAC comm_get_mac reports; this is checked only when the
    // host has one to report.
    if (comm_get_mac(1, host) == 1) {
        EXPECT_STREQ(v.peer_mac, host[0]);
    }
    vio w{};
    strcpy(w.peer_text, "2001:db8::1");
    reinterpret_cast<sockaddr *>(w.peer_sockaddr)->sa_family = AF_INET6;
    wv_vio_get_mac(&w);
    // A non-local IPv6 peer is expected to get an empty MAC.
    EXPECT_STREQ(w.peer_mac, "");
}

// Without a socket to ask the system with, the host's MACs are none, and
// the system's error message reaches standard error as it is, whether or
// not a host switched console printing on.
void host_macs_without_descriptors()
{
    rlimit lim{};
    getrlimit(RLIMIT_NOFILE, &lim);
    // Only the soft limit is lowered, which needs no privilege, so the socket call fails for lack
    // of descriptors. EXPECT_EXIT runs this in a child, so the limit never reaches the test
    // process.
    lim.rlim_cur = 0; // no new descriptor
    setrlimit(RLIMIT_NOFILE, &lim);
    char out[2][COMM_MAC_SLOT] = {};
    _exit(comm_get_mac(2, out) == 0 && out[0][0] == '\0' ? 0 : 1);
}

TEST(MacDeathTest, HostMacsWithoutASocketReportTheSystemError)
{
    EXPECT_EXIT(host_macs_without_descriptors(), ::testing::ExitedWithCode(0),
                "comm_get_mac socket: Too many open files");
}

TEST(Mac, ArpFileLines)
{
    // A neighbour on the subnet of one of this host's interfaces that the
    // system's ARP cache does not know: only the file can answer.
    std::string own;
    ifaddrs *ifs = nullptr;
    ASSERT_EQ(getifaddrs(&ifs), 0);
    // The first IPv4 address outside 127 is used. The peer takes the same leading parts with last
    // part 251, or 252 when the host itself ends in 251, so the peer is never the host.
    for (ifaddrs *i = ifs; i != nullptr && own.empty(); i = i->ifa_next) {
        if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET)
            continue;
        char t[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in *>(i->ifa_addr)->sin_addr, t, sizeof t);
        if (strncmp(t, "127.", 4) != 0)
            own = t;
    }
    freeifaddrs(ifs);
    if (own.empty())
        GTEST_SKIP() << "no IPv4 interface besides loopback";
    std::string prefix = own.substr(0, own.rfind('.'));
    std::string peer = prefix + (own.substr(own.rfind('.') + 1) == "251" ? ".252" : ".251");
    struct Case {
        const char *name;
        std::string line;
        const char *mac;
    } cases[] = {
        {"a full line", peer + "  0x1  0x2  aa:bb:cc:dd:ee:ff  *  eth0", "aa:bb:cc:dd:ee:ff"},
        {"another address first", peer + "9  0x1  0x2  11:22:33:44:55:66  *  eth0", ""},
        {"cut at the end of the text", peer + "  0x1  0x2  aa:bb:cc:dd:ee:f", ""},
        {"under 14 after ':'", peer + "  0x1  0x2  aa:bb:cc", ""},
    };
    wvtest::TempDir tmp;
    std::string f = tmp.file("arp");
    for (const Case &c : cases) {
        {
            std::ofstream o(f);
            o << "IP address       HW type     Flags       HW address            Mask     Device\n"
              << c.line << "\n";
        }
        comm_set_arp_file(f.c_str());
        vio v{};
        strcpy(v.peer_text, peer.c_str());
        reinterpret_cast<sockaddr *>(v.peer_sockaddr)->sa_family = AF_INET;
        wv_vio_get_mac(&v);
        EXPECT_STREQ(v.peer_mac, c.mac) << c.name;
    }
    // The nullptr call undoes the setting made in the loop, so later code does not read the
    // temporary file.
    comm_set_arp_file(nullptr);
}

TEST(Mac, CommandOutputFromAFakeIpOnPath)
{
    wvtest::TempDir tmp;
    std::string ip = tmp.file("ip");
    {
        std::ofstream o(ip);
        o << "#!/bin/sh\n"
          << "echo '2: eth0: <UP>'\n"
          << "echo '    link/ether 02:42:ac:11:00:02 brd ff:ff:ff:ff:ff:ff'\n"
          << "echo '3: eth1: <UP>'\n"
          << "echo '    link/ether 02:42:ac:11:00:03 brd ff:ff:ff:ff:ff:ff'\n";
    }
    // The script must be executable for the PATH lookup to run it.
    chmod(ip.c_str(), 0755);
    // getenv may return null, so an unset PATH is kept as empty.
    std::string old = getenv("PATH") != nullptr ? getenv("PATH") : "";
    setenv("PATH", (tmp.path() + ":" + old).c_str(), 1);
    char out[4][COMM_MAC_SLOT] = {};
    int n = comm_get_mac_ex(4, out, 0);
    // With room for one entry, the call is expected to return 1 and write only out[2]. The first
    // two entries stay as the earlier call left them.
    int one = comm_get_mac_ex(1, out + 2, 0);
    // PATH is restored before any ASSERT, so a failing check cannot leave the fake ip on the path.
    setenv("PATH", old.c_str(), 1);
    ASSERT_EQ(n, 2);
    EXPECT_STREQ(out[0], "02:42:ac:11:00:02");
    EXPECT_STREQ(out[1], "02:42:ac:11:00:03");
    EXPECT_EQ(one, 1);
}

TEST(RetryRule, EagainOnAReceiveIsRetriedForTheWholeTimeOutThenTimesOut)
{
    // A socket that never blocks reports EAGAIN at once: without the retry
    // the read would fail at the first one.
    int sv[2];
    // sv[1] stays open until the end, so the read sees no end of stream and only the time-out can
    // stop it.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, sv), 0);
    comm_port p;
    comm_port_init_low(&p, VIO_TYPE_TCPIP);
    wv_vio_setsocket(&p.vio, static_cast<uint64_t>(sv[0]));
    p.vio.recv_timeout_ms = 3000;
    uint8_t b[8];
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(data_recv_inet(&p, b, sizeof b), 0);
    auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
            .count();
    EXPECT_GE(ms, 2990); // the module counts whole milliseconds
    EXPECT_EQ(p.err_code, static_cast<uint32_t>(ETIMEDOUT));
    // The error text names the function and the numeric code.
    EXPECT_STREQ(p.err_text, "Error occurs in data_recv_inet, code 110");
    EXPECT_EQ(p.vio.type, VIO_TYPE_TCPIP); // a time-out does not close
    comm_server_disconnect_port(&p);
    comm_port_deinit(nullptr, &p);
    close(sv[1]);
}

namespace
{

// A loopback listener whose accept queue is full, so that a further connect
// is never answered.
struct DeafListener {
    // The listener is made without listening so that listen can be called here with backlog 0.
    Listener l{Net::tcp4, false};
    std::vector<int> fillers;
    DeafListener()
    {
        EXPECT_EQ(listen(l.fd, 0), 0);
        for (int i = 0; i < 4; i++) {
            int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            sockaddr_in sa{};
            sa.sin_family = AF_INET;
            sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            sa.sin_port = htons(l.port);
            connect(s, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
            fillers.push_back(s);
        }
    }
    // Only the filler sockets are closed here; the listener member is left to its own destructor.
    ~DeafListener()
    {
        for (int s : fillers)
            close(s);
    }
};

} // namespace

// Flags 0 and 2 make one attempt, and 1 and 3 make six. Six attempts at 100 ms need at least 590
// ms, while a single attempt must finish under 550 ms.
TEST(Connect, InProgressRetryFlagMakesSixAttempts)
{
    // Each blocking attempt gives up after the connect time-out with
    // EINPROGRESS; bit 0 of the flag allows five more, any other bit none.
    struct Case {
        int32_t flag;
        int attempts;
    } cases[] = {{0, 1}, {2, 1}, {1, 6}, {3, 6}};
    for (const Case &c : cases) {
        // A fresh listener for each case keeps one case's queue from affecting the next.
        DeafListener d;
        comm_port p;
        comm_port_init(&p);
        p.connect_timeout_ms = 100;
        auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(
            comm_inet_server_connect_port(nullptr, &p, "127.0.0.1", d.l.port, 0, c.flag, nullptr),
            0);
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - t0)
                      .count();
        EXPECT_EQ(p.err_code, static_cast<uint32_t>(CR_CONN_HOST_ERROR)) << c.flag;
        EXPECT_NE(strstr(p.err_text, "115"), nullptr) << c.flag << ": " << p.err_text;
        // Lower bounds only: each attempt waits its full time-out.
        EXPECT_GE(ms, c.attempts * 100 - 10) << c.flag;
        if (c.attempts == 1) {
            EXPECT_LT(ms, 550) << c.flag;
        }
        comm_port_deinit(nullptr, &p);
    }
}
