// What the benchmarks against the test peer program share: the peer as a
// child process on a free loopback port (with a service-name file that turns
// login encryption off), a raw echo server on another port as the bare-TCP
// competitor, and whole reads and writes on a socket.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace wvbench
{

inline bool read_all(int fd, void *p, size_t n)
{
    auto *b = static_cast<uint8_t *>(p);
    while (n > 0) {
        ssize_t r = read(fd, b, n);
        if (r <= 0)
            return false;
        b += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

inline bool write_all(int fd, const void *p, size_t n)
{
    auto *b = static_cast<const uint8_t *>(p);
    while (n > 0) {
        ssize_t r = write(fd, b, n);
        if (r <= 0)
            return false;
        b += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

inline int raw_connect(uint16_t port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// The peer program and the echo server of one benchmark run.
struct PeerBench {
    pid_t peer = -1;
    pid_t echo = -1;
    uint16_t peer_port = 0;
    int echo_lsn = -1;
    uint16_t echo_port = 0;
    std::string dir;

    // args: the peer's options after "--port 0"; serve: one echo connection.
    bool start(const char *tag, const std::vector<const char *> &args, void (*serve)(int fd))
    {
        std::string tmpl = std::string("/tmp/wvbench_") + tag + ".XXXXXX";
        if (mkdtemp(tmpl.data()) == nullptr)
            return false;
        dir = tmpl;
        FILE *f = fopen((dir + "/wv_svc.conf").c_str(), "w");
        if (f == nullptr)
            return false;
        fputs("LOGIN_ENCRYPT = (0)\n", f);
        fclose(f);
        setenv("WV_SVC_PATH", dir.c_str(), 1);

        std::vector<const char *> argv = {"wvpeer", "--port", "0"};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.push_back(nullptr);
        int fd[2];
        if (pipe(fd) != 0)
            return false;
        peer = fork();
        if (peer == 0) {
            dup2(fd[1], 1);
            close(fd[0]);
            execv(WVPEER_PROGRAM, const_cast<char *const *>(argv.data()));
            _exit(127);
        }
        close(fd[1]);
        char line[64] = "";
        FILE *in = fdopen(fd[0], "r");
        if (in == nullptr || fgets(line, sizeof line, in) == nullptr ||
            sscanf(line, "port %hu", &peer_port) != 1)
            return false;

        echo_lsn = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t al = sizeof a;
        if (bind(echo_lsn, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
            listen(echo_lsn, 128) != 0 ||
            getsockname(echo_lsn, reinterpret_cast<sockaddr *>(&a), &al) != 0)
            return false;
        echo_port = ntohs(a.sin_port);
        // The echo server runs in a process of its own, as the peer does: a
        // thread of this process would be woken without an address-space
        // switch, and the bare path would gain a few microseconds the
        // library's path cannot have.
        echo = fork();
        if (echo < 0)
            return false;
        if (echo == 0) {
            for (;;) {
                int c = accept(echo_lsn, nullptr, nullptr);
                if (c < 0)
                    _exit(0);
                int one = 1;
                setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                std::thread(serve, c).detach();
            }
        }
        close(echo_lsn);
        echo_lsn = -1;
        return true;
    }

    std::string peer_addr() const { return "127.0.0.1:" + std::to_string(peer_port); }

    void stop()
    {
        for (pid_t p : {peer, echo}) {
            if (p > 0) {
                kill(p, SIGTERM);
                waitpid(p, nullptr, 0);
            }
        }
        unlink((dir + "/wv_svc.conf").c_str());
        rmdir(dir.c_str());
    }
};

} // namespace wvbench
