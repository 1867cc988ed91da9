// Shared by the transport tests: loopback port pairs and message builders.
#pragma once

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "wv/comm.h"
#include "wv/os_hook.h"

namespace commtest
{

using Bytes = std::vector<uint8_t>;

// a followed by b.
inline Bytes cat(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A message of a code and a body, with the 4 spare bytes a send needs.
inline Bytes make_msg(int16_t code, uint32_t body_len, uint32_t seed = 1)
{
    Bytes m(COMM_MSG_HDR_LEN + body_len + 4, 0);
    memcpy(&m[COMM_MSG_CODE_OFF], &code, 2);
    memcpy(&m[COMM_MSG_LEN_OFF], &body_len, 4);
    // Compressible but not trivial: runs of a slowly changing pattern.
    uint32_t x = seed;
    for (uint32_t i = 0; i < body_len; i++) {
        if (i % 64 == 0)
            x = x * 1103515245u + 12345u;
        m[COMM_MSG_HDR_LEN + i] = static_cast<uint8_t>((x >> 16) + (i % 7));
    }
    return m;
}

enum class Net { tcp4, tcp6, unix_sock };

// A listener on loopback (or a unix path) that accepts one connection.
struct Listener {
    int fd = -1;
    uint16_t port = 0;
    std::string path;

    explicit Listener(Net net, bool listen_now = true)
    {
        if (net == Net::unix_sock) {
            char tmpl[] = "/tmp/wvcommXXXXXX";
            path = mkdtemp(tmpl);
            path += "/s";
            fd = socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un sa{};
            sa.sun_family = AF_UNIX;
            strcpy(sa.sun_path, path.c_str());
            EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
        } else if (net == Net::tcp4) {
            fd = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in sa{};
            sa.sin_family = AF_INET;
            sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
            socklen_t l = sizeof sa;
            getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &l);
            port = ntohs(sa.sin_port);
        } else {
            fd = socket(AF_INET6, SOCK_STREAM, 0);
            sockaddr_in6 sa{};
            sa.sin6_family = AF_INET6;
            sa.sin6_addr = in6addr_loopback;
            EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
            socklen_t l = sizeof sa;
            getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &l);
            port = ntohs(sa.sin6_port);
        }
        if (listen_now) {
            EXPECT_EQ(listen(fd, 4), 0);
        }
    }
    ~Listener()
    {
        if (fd >= 0)
            close(fd);
        if (!path.empty()) {
            unlink(path.c_str());
            rmdir(path.substr(0, path.size() - 2).c_str());
        }
    }
    int accept_one() { return accept(fd, nullptr, nullptr); }
};

// A client port connected through the transport and the accepted side as a
// port of the same kind.
struct Pair {
    comm_port client;
    comm_port server;
    Listener lsn;

    explicit Pair(Net net) : lsn(net)
    {
        uint32_t kind = net == Net::unix_sock ? VIO_TYPE_UNIX : VIO_TYPE_TCPIP;
        comm_port_init_low(&client, kind);
        comm_port_init_low(&server, kind);
        const char *host = net == Net::tcp4 ? "127.0.0.1" : net == Net::tcp6 ? "::1" : nullptr;
        int ok = net == Net::unix_sock
                     ? comm_server_connect_port(nullptr, &client, lsn.path.c_str(), 0)
                     : comm_server_connect_port(nullptr, &client, host, lsn.port);
        EXPECT_EQ(ok, 1) << client.err_text;
        int s = lsn.accept_one();
        EXPECT_GE(s, 0);
        wv_vio_setsocket(&server.vio, static_cast<uint64_t>(s));
    }
    ~Pair()
    {
        comm_server_disconnect_port(&client);
        comm_server_disconnect_port(&server);
        comm_port_deinit(nullptr, &client);
        comm_port_deinit(nullptr, &server);
    }
};

// The thread registry of a host program, as the OS layer's hooks see it:
// every registration's name and description, and the count of threads that
// left it. Installed for a scope; the hooks are process-wide.
struct ThreadRegistry {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::pair<std::string, std::string>> regs;
    int left = 0;

    static ThreadRegistry *&current()
    {
        static ThreadRegistry *r = nullptr;
        return r;
    }
    static void *on_reg(sess_ctx *, void *, int32_t, const char *name, void *arg, const char *,
                        int32_t)
    {
        ThreadRegistry *r = current();
        std::lock_guard<std::mutex> g(r->mu);
        r->regs.emplace_back(name != nullptr ? name : "",
                             arg != nullptr ? static_cast<const char *>(arg) : "");
        r->cv.notify_all();
        return nullptr;
    }
    static void on_unreg(sess_ctx *)
    {
        ThreadRegistry *r = current();
        std::lock_guard<std::mutex> g(r->mu);
        r->left++;
        r->cv.notify_all();
    }
    ThreadRegistry()
    {
        current() = this;
        global_os_hook.thread_reg = on_reg;
        global_os_hook.thread_unreg = on_unreg;
    }
    ~ThreadRegistry()
    {
        global_os_hook.thread_reg = nullptr;
        global_os_hook.thread_unreg = nullptr;
        current() = nullptr;
    }
    // Whether a thread registered under name with desc (waits up to 30 s).
    bool wait_for(const std::string &name, const std::string &desc)
    {
        std::unique_lock<std::mutex> l(mu);
        return cv.wait_for(l, std::chrono::seconds(30), [&] {
            for (const auto &r : regs)
                if (r.first == name && r.second == desc)
                    return true;
            return false;
        });
    }
    int left_count()
    {
        std::lock_guard<std::mutex> g(mu);
        return left;
    }
};

} // namespace commtest
