// Plain UDP on loopback, a serial line on a pty pair, and the shell checks
// with a stand-in ifconfig.
#include <fcntl.h>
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

TEST(Serial, LinesOverAPty)
{
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    int32_t fd = -1;
    ASSERT_EQ(comm_serial_port_init(ptsname(master), &fd), 1);
    EXPECT_EQ(comm_serial_port_init("/nonexistent/tty", &fd), 0);
    const char in[] = "hello\nabcdefgh\nrest";
    ASSERT_EQ(write(master, in, sizeof in - 1), static_cast<ssize_t>(sizeof in - 1));
    char buf[8];
    uint32_t n = 0;
    EXPECT_EQ(comm_serial_port_recv(fd, buf, 8, &n), 1);
    EXPECT_EQ(std::string(buf, n), "hello");
    // Full after 4 bytes: the fifth byte read is dropped.
    EXPECT_EQ(comm_serial_port_recv(fd, buf, 4, &n), 1);
    EXPECT_EQ(std::string(buf, n), "abcd");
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
    EXPECT_EQ(nsvr_popen("printf abc", buf, 7), 1);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(nsvr_popen("printf 0123456789", buf, 7), 1);
    EXPECT_STREQ(buf, "0123456");
    EXPECT_EQ(nsvr_popen("true", buf, 7), 0);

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
    struct Case {
        const char *name;
        int32_t up;
    } cases[] = {{"eth0:", 1}, {"eth1:", 0}, {"lo:", 1}, {"eth2:", 0}, {"eth", 0}};
    for (const Case &c : cases) {
        EXPECT_EQ(comm_net_check(c.name), c.up) << c.name;
    }
    setenv("PATH", old.c_str(), 1);
    unlink(tool.c_str());
    rmdir(dir);
}

} // namespace
