// Plain UDP on loopback, a serial line on a pty pair, and the shell checks
// with a stand-in ifconfig.
#include <fcntl.h>
#include <net/if.h>
#include <net/route.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "wv/comm.h"

namespace
{

uint16_t port_of(const comm_udp_port &p)
{
    sockaddr_in sa{};
    socklen_t l = sizeof sa;
    getsockname(static_cast<int>(p.sd), reinterpret_cast<sockaddr *>(&sa), &l);
    return ntohs(sa.sin_port);
}

TEST(Udp, LoopbackDatagrams)
{
    comm_udp_port rx, tx;
    ASSERT_EQ(comm_udp_recv_port_init_not_null(&rx, "127.0.0.1", 0), 0);
    ASSERT_EQ(comm_udp_send_port_init(&tx, "127.0.0.1", port_of(rx), 0, 1), 0);
    EXPECT_EQ(comm_udp_sendto(&tx, "ping", 4), 4);
    EXPECT_EQ(comm_udp_broadcast(&tx, "pong!", 5), 5);
    char buf[16];
    int64_t len = 0;
    EXPECT_EQ(comm_udp_recvfrom(&rx, &len, buf, sizeof buf), 4);
    EXPECT_EQ(len, 4);
    EXPECT_EQ(std::string(buf, 4), "ping");
    uint32_t ip = 0;
    EXPECT_EQ(comm_udp_recvfrom_ret_ip(&rx, &len, &ip, buf, sizeof buf), 5);
    EXPECT_EQ(ip, 0x7F000001u);
    comm_udp_port_destory(&tx);
    comm_udp_port_destory(&rx);

    EXPECT_EQ(comm_udp_sendto(nullptr, "x", 1), -1);
    EXPECT_EQ(comm_udp_recvfrom(nullptr, &len, buf, 1), 1);
    EXPECT_EQ(comm_udp_send_port_init(nullptr, "127.0.0.1", 1, 0, 1), 1);
    EXPECT_EQ(comm_udp_send_port_init(&tx, "not numeric", 1, 0, 1), 1);
    EXPECT_EQ(comm_udp_recv_port_init_not_null(&rx, "host.invalid", 1), 1);
}

TEST(Udp, MulticastJoinOfABadGroupFails)
{
    comm_udp_port rx;
    EXPECT_EQ(comm_udp_recv_port_init_null(&rx, "10.0.0.1", 0, 1, 1), 1);
    EXPECT_EQ(comm_udp_recv_port_init_null(&rx, nullptr, 0, 0, 1), 0);
    EXPECT_EQ(rx.multicast, 0);
    comm_udp_port_destory(&rx);
}

// Multicast and broadcast need interfaces this test may not change on the
// host: they run in a forked child inside a network namespace of its own,
// where loopback is brought up with multicast on and a route for the
// multicast range. The child reports each failed step on a pipe.
namespace netns
{

// 0 ready; otherwise why not (the test is skipped).
std::string enter_private_loopback()
{
    // The namespace change happens only in the forked child that calls this, so the host's
    // interfaces stay untouched. A new network namespace holds just a loopback device, and it
    // starts down, so every later step is needed before a datagram can move.
    if (unshare(CLONE_NEWNET) != 0)
        return std::string("no network namespace: ") + strerror(errno);
    // One datagram socket serves only as the handle for the interface and route ioctls below.
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    ifreq ifr{};
    strcpy(ifr.ifr_name, "lo");
    if (s < 0 || ioctl(s, SIOCGIFFLAGS, &ifr) != 0)
        return std::string("loopback flags: ") + strerror(errno);
    // The flags are read first and OR-ed in so that the flags loopback already has are kept while
    // it is brought up with multicast enabled.
    ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP | IFF_MULTICAST);
    if (ioctl(s, SIOCSIFFLAGS, &ifr) != 0)
        return std::string("loopback up: ") + strerror(errno);
    rtentry rt{};
    auto *dst = reinterpret_cast<sockaddr_in *>(&rt.rt_dst);
    auto *mask = reinterpret_cast<sockaddr_in *>(&rt.rt_genmask);
    dst->sin_family = AF_INET;
    dst->sin_addr.s_addr = htonl(0xE0000000u);
    mask->sin_family = AF_INET;
    mask->sin_addr.s_addr = htonl(0xF0000000u);
    rt.rt_flags = RTF_UP;
    // rt_dev takes a non-const char pointer, so the name is kept in a writable local array.
    char dev[] = "lo";
    rt.rt_dev = dev;
    if (ioctl(s, SIOCADDRT, &rt) != 0)
        return std::string("multicast route: ") + strerror(errno);
    close(s);
    return "";
}

// The checks; each failure is one line.
std::string run()
{
    // Each failed check adds one line to out. An empty result means every check passed, which is
    // what the parent test expects to read from the pipe.
    std::string out;
    auto fail = [&](const std::string &what) { out += what + "\n"; };
    char buf[16];
    int64_t len = 0;

    comm_udp_port rx, tx;
    // Every later multicast check needs this port, so a failed join ends the run early. The fourth
    // argument of 1 asks for multicast, and the port is then expected to carry multicast == 1.
    if (comm_udp_recv_port_init_null(&rx, "239.1.2.3", 0, 1, 1) != 0)
        return "multicast receiver could not join\n";
    if (rx.multicast != 1)
        fail("receiver not marked multicast");
    if (comm_udp_send_port_init(&tx, "239.1.2.3", port_of(rx), 1, 1) != 0)
        return out + "multicast sender not made\n";
    if (tx.multicast != 1)
        fail("sender not marked multicast");
    // The sender must leave IP_MULTICAST_TTL at 1, which keeps its datagrams on the local link.
    unsigned char ttl = 0;
    socklen_t tl = sizeof ttl;
    getsockopt(static_cast<int>(tx.sd), IPPROTO_IP, IP_MULTICAST_TTL, &ttl, &tl);
    if (ttl != 1)
        fail("multicast TTL " + std::to_string(ttl));
    if (comm_udp_sendto(&tx, "group", 5) != 5)
        fail(std::string("multicast send: ") + strerror(errno));
    if (comm_udp_recvfrom(&rx, &len, buf, sizeof buf) != 5 || std::string(buf, 5) != "group")
        fail("multicast datagram not received");
    // A multicast port's broadcast is a plain send to its group.
    if (comm_udp_broadcast(&tx, "again", 5) != 5)
        fail("broadcast on a multicast port");
    // Only the length is checked here, because the "group" bytes have already been compared once.
    if (comm_udp_recvfrom(&rx, &len, buf, sizeof buf) != 5)
        fail("second multicast datagram not received");
    comm_udp_port_destory(&tx);
    comm_udp_port_destory(&rx);

    // Broadcast: a plain send to the broadcast address is refused until
    // comm_udp_broadcast switches SO_BROADCAST on.
    comm_udp_port brx, btx;
    if (comm_udp_recv_port_init_null(&brx, nullptr, 0, 0, 1) != 0)
        return out + "broadcast receiver not bound\n";
    if (comm_udp_send_port_init(&btx, "127.255.255.255", port_of(brx), 0, 1) != 0)
        return out + "broadcast sender not made\n";
    // Linux rejects sendto to a broadcast address with EACCES while SO_BROADCAST is off. The test
    // requires both the -1 return and that errno.
    if (comm_udp_sendto(&btx, "x", 1) != -1 || errno != EACCES)
        fail("plain send to the broadcast address was not refused");
    if (comm_udp_broadcast(&btx, "all", 3) != 3)
        fail(std::string("broadcast: ") + strerror(errno));
    uint32_t ip = 0;
    if (comm_udp_recvfrom_ret_ip(&brx, &len, &ip, buf, sizeof buf) != 3 ||
        std::string(buf, 3) != "all")
        fail("broadcast datagram not received");
    // The sender address comes back in host order, where 0x7F000001 is 127.0.0.1.
    if (ip != 0x7F000001u)
        fail("broadcast sender address " + std::to_string(ip));
    comm_udp_port_destory(&btx);
    comm_udp_port_destory(&brx);
    return out;
}

} // namespace netns

// The child is forked so that unshare changes only its own namespace. Its report travels back over
// the pipe, and exit status 77 marks a skip.
TEST(Udp, MulticastAndBroadcastInAPrivateNetwork)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to make a network namespace";
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Each side closes the pipe end it does not use. The parent's read at 179 then reaches end
        // of file once the child's write end closes at exit.
        close(fds[0]);
        std::string why = netns::enter_private_loopback();
        std::string msg = why.empty() ? netns::run() : "SKIP " + why;
        (void)!write(fds[1], msg.data(), msg.size());
        // _exit skips atexit handlers and stdio flushing, so the child's copy of the test runner's
        // state is never run down twice.
        _exit(why.empty() ? 0 : 77);
    }
    close(fds[1]);
    std::string report;
    char b[256];
    // The loop reads until end of file, so a report longer than the 256-byte chunk is still
    // gathered whole.
    for (ssize_t n; (n = read(fds[0], b, sizeof b)) > 0;)
        report.append(b, static_cast<size_t>(n));
    close(fds[0]);
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(WIFEXITED(st));
    if (WEXITSTATUS(st) == 77)
        GTEST_SKIP() << report;
    EXPECT_EQ(WEXITSTATUS(st), 0);
    EXPECT_EQ(report, "");
}

// The pty master stands in for the device, and the slave path from ptsname is what gets opened.
// comm_serial_port_init is expected to return 1 on success and 0 when the path cannot be opened.
TEST(Serial, LinesOverAPty)
{
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    int32_t fd = -1;
    ASSERT_EQ(comm_serial_port_init(ptsname(master), &fd), 1);
    EXPECT_EQ(comm_serial_port_init("/nonexistent/tty", &fd), 0);
    // sizeof in - 1 leaves out the terminating NUL, so exactly the 19 visible bytes reach the
    // line.
    const char in[] = "hello\nabcdefgh\nrest";
    ASSERT_EQ(write(master, in, sizeof in - 1), static_cast<ssize_t>(sizeof in - 1));
    char buf[8];
    uint32_t n = 0;
    // Each receive reads up to a newline and does not store the newline. Here "hello" gives n ==
    // 5.
    EXPECT_EQ(comm_serial_port_recv(fd, buf, 8, &n), 1);
    EXPECT_EQ(std::string(buf, n), "hello");
    // Full after 4 bytes: the fifth byte read is dropped.
    EXPECT_EQ(comm_serial_port_recv(fd, buf, 4, &n), 1);
    EXPECT_EQ(std::string(buf, n), "abcd");
    // After "abcd" was taken and 'e' dropped, this read starts at 'f' and stops at the newline.
    EXPECT_EQ(comm_serial_port_recv(fd, buf, 8, &n), 1);
    EXPECT_EQ(std::string(buf, n), "fgh");
    EXPECT_EQ(comm_serial_port_send(fd, "out", 3), 1);
    char got[3];
    EXPECT_EQ(read(master, got, 3), 3);
    EXPECT_EQ(std::string(got, 3), "out");
    close(master); // the rest "rest" ends in an error
    EXPECT_EQ(comm_serial_port_recv(fd, buf, 8, &n), 0);
    comm_serial_port_close(fd);
    comm_serial_port_close(-1);
}

TEST(Shell, PopenAndNetCheck)
{
    char buf[8];
    // nsvr_popen copies at most 7 output bytes and NUL-terminates them. "0123456789" is therefore
    // cut to "0123456", and a command with no output such as true returns 0.
    EXPECT_EQ(nsvr_popen("printf abc", buf, 7), 1);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(nsvr_popen("printf 0123456789", buf, 7), 1);
    EXPECT_STREQ(buf, "0123456");
    EXPECT_EQ(nsvr_popen("true", buf, 7), 0);

    // A temporary ifconfig script is put first on PATH. The test relies on comm_net_check finding
    // ifconfig through PATH.
    char dir[] = "/tmp/wvifcXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string tool = std::string(dir) + "/ifconfig";
    FILE *f = fopen(tool.c_str(), "w");
    fputs("#!/bin/sh\n"
          "printf 'eth0: flags=4163<UP,BROADCAST,RUNNING>  mtu 1500\\n"
          "        inet 10.0.0.2\\n"
          "\\n"
          "eth1: flags=4099<UP,BROADCAST>  mtu 1500\\n"
          "        inet 10.0.0.3\\n"
          "\\n"
          "lo: flags=73<UP,LOOPBACK,RUNNING>  mtu 65536\\n'\n",
          f);
    fclose(f);
    chmod(tool.c_str(), 0755);
    std::string old = getenv("PATH");
    setenv("PATH", (std::string(dir) + ":" + old).c_str(), 1);
    // eth0 shows both UP and RUNNING, so it is expected up. eth1 shows UP without RUNNING, so it
    // is expected down. eth2 does not appear at all. "eth" lacks the colon and must match no
    // entry.
    struct Case {
        const char *name;
        int32_t up;
    } cases[] = {{"eth0:", 1}, {"eth1:", 0}, {"lo:", 1}, {"eth2:", 0}, {"eth", 0}};
    for (const Case &c : cases) {
        EXPECT_EQ(comm_net_check(c.name), c.up) << c.name;
    }
    // PATH is restored and the script and directory are removed, so later tests see the original
    // environment.
    setenv("PATH", old.c_str(), 1);
    unlink(tool.c_str());
    rmdir(dir);
}

} // namespace
