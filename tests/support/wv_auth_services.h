// Servers the authentication tests start in a temporary directory on a free
// loopback port, and stop again: slapd here, the KDC in the Kerberos tests.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace authtest
{

// A port that was free a moment ago.
inline int free_port(int type = SOCK_STREAM)
{
    int fd = socket(AF_INET, type, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    int port = -1;
    if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &n) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

inline bool accepts(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    const bool ok = connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

// A child process running argv, killed and reaped on destruction.
class Daemon
{
  public:
    ~Daemon() { stop(); }
    bool start(const std::vector<std::string> &argv, const std::vector<std::string> &env = {})
    {
        pid_ = fork();
        if (pid_ < 0)
            return false;
        if (pid_ == 0) {
            for (const std::string &e : env)
                putenv(const_cast<char *>(e.c_str()));
            std::vector<char *> args;
            for (const std::string &a : argv)
                args.push_back(const_cast<char *>(a.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        return true;
    }
    // Readiness is the port taking a connection; the wait ends early when the
    // child died.
    bool wait_listening(int port)
    {
        for (int i = 0; i < 1000; i++) {
            if (accepts(port))
                return true;
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            const timespec ts{0, 10 * 1000 * 1000};
            nanosleep(&ts, nullptr);
        }
        return false;
    }
    void stop()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
        pid_ = -1;
    }
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
};

// Runs fn in a child process and answers its exit status (or -1). The
// directory and Kerberos libraries read their environment once per process,
// so each setting gets a process of its own.
template <typename Fn> int in_child(Fn fn)
{
    const pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0)
        _exit(fn());
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace authtest
