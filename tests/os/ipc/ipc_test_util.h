// Helpers of the inter-process tests: a record of every IPC object and FIFO a
// test makes (removed when the test ends, passed or failed), names unique to
// the test, forked children that end with _exit, and one-byte hand-shakes
// between parent and child.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdint.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "wv/elog.h"
#include "wv_test.h"

namespace ipctest
{

// Every object a test makes is named here first, so that the destructor
// removes it whatever became of the test.
class IpcObjects
{
  public:
    IpcObjects() = default;
    IpcObjects(const IpcObjects &) = delete;
    IpcObjects &operator=(const IpcObjects &) = delete;
    ~IpcObjects()
    {
        for (pid_t c : children_) {
            kill(c, SIGKILL);
            waitpid(c, nullptr, 0);
        }
        for (uint32_t k : sem_keys_) {
            int id = semget(static_cast<key_t>(k), 1, 0);
            if (id >= 0)
                semctl(id, 0, IPC_RMID);
        }
        for (uint32_t k : shm_keys_) {
            int id = shmget(static_cast<key_t>(k), 0, 0);
            if (id >= 0)
                shmctl(id, IPC_RMID, nullptr);
        }
        for (const std::string &n : posix_)
            shm_unlink(n.c_str());
        for (const std::string &f : files_)
            unlink(f.c_str());
    }

    uint32_t sem_key(uint32_t k)
    {
        sem_keys_.push_back(k);
        return k;
    }
    uint32_t shm_key(uint32_t k)
    {
        shm_keys_.push_back(k);
        return k;
    }
    const std::string &posix(const std::string &name)
    {
        posix_.push_back(name);
        return posix_.back();
    }
    void file(const std::string &path) { files_.push_back(path); }
    pid_t child(pid_t pid)
    {
        if (pid > 0)
            children_.push_back(pid);
        return pid;
    }
    // The child has been reaped by the test itself.
    void reaped(pid_t pid) { std::erase(children_, pid); }

  private:
    std::vector<uint32_t> sem_keys_, shm_keys_;
    std::vector<std::string> posix_, files_;
    std::vector<pid_t> children_;
};

// A name no other test (nor another run at the same time) uses.
inline std::string unique_name(const char *tag)
{
    static int n = 0;
    const ::testing::TestInfo *t = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(tag) + "_" + std::to_string(getpid()) + "_" + std::to_string(++n) + "_" +
           (t != nullptr ? t->name() : "x");
}

// A System V key unique to this process and call: pid in the low bits, a
// counter above, never 0 (IPC_PRIVATE).
inline uint32_t unique_key()
{
    static uint32_t n = 0;
    return 0x5A000000u ^ (static_cast<uint32_t>(++n) << 22) ^ static_cast<uint32_t>(getpid());
}

// A one-way channel of single bytes between a parent and a forked child.
class Signal
{
  public:
    Signal()
    {
        if (pipe(fd_) != 0)
            fd_[0] = fd_[1] = -1;
    }
    ~Signal()
    {
        close(fd_[0]);
        close(fd_[1]);
    }
    Signal(const Signal &) = delete;
    Signal &operator=(const Signal &) = delete;
    void send(char c = 1) const
    {
        ssize_t w = write(fd_[1], &c, 1);
        (void)w;
    }
    // The next byte, or -1 when every writer has gone.
    int wait() const
    {
        char c = 0;
        ssize_t r;
        do {
            r = read(fd_[0], &c, 1);
        } while (r < 0 && errno == EINTR);
        return r == 1 ? static_cast<unsigned char>(c) : -1;
    }

  private:
    int fd_[2];
};

// Forks a child that runs body and ends with _exit(its result), so that no
// exit handler of the test program runs twice.
inline pid_t fork_child(IpcObjects &objs, const std::function<int()> &body)
{
    pid_t pid = fork();
    if (pid == 0)
        _exit(body());
    return objs.child(pid);
}

// Waits for the child and gives its exit status (-1 for a signal).
inline int wait_child(IpcObjects &objs, pid_t pid)
{
    int st = 0;
    if (waitpid(pid, &st, 0) != pid)
        return -2;
    objs.reaped(pid);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// Kills the child and waits for it.
inline void kill_child(IpcObjects &objs, pid_t pid)
{
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    objs.reaped(pid);
}

inline int sem_value(uint32_t key)
{
    int id = semget(static_cast<key_t>(key), 1, 0);
    return id < 0 ? -1 : semctl(id, 0, GETVAL);
}

} // namespace ipctest
