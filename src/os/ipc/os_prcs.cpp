// Processes: creation, signals, exit codes, names through /proc; the default
// log directory; the password prompt.
#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "wv/elog.h"
#include "wv/os_pipe.h"
#include "wv/utl_path.h"

namespace
{

constexpr size_t kProcRead = 4096;
// A child that cannot run its program ends with 127, as a shell does: status
// 0 would tell the parent that the program ran and succeeded.
constexpr int kExecFailed = 127;

// Reads the link /proc/<pid>/exe; its length, or -1.
ssize_t read_exe(pid_t pid, char *buf, size_t size)
{
    char link[64];
    snprintf(link, sizeof link, "/proc/%d/exe", static_cast<int>(pid));
    return readlink(link, buf, size);
}

void wipe(void *p, size_t n)
{
    // A volatile store per byte, so the compiler cannot drop the wipe of a
    // buffer that is dead afterwards.
    auto *v = static_cast<volatile char *>(p);
    for (size_t i = 0; i < n; ++i)
        v[i] = 0;
}

} // namespace

pid_t os_prcs_create(const char *path, char *const argv[])
{
    // The child reports a failed exec through a pipe that the exec closes:
    // an empty read means the program runs.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return -1;
    }
    if (pid == 0) {
        // Only async-signal-safe calls from here: no log, no allocation.
        close(fds[0]);
        execv(path, argv);
        int e = errno;
        ssize_t w = write(fds[1], &e, sizeof e);
        (void)w;
        _exit(kExecFailed);
    }
    close(fds[1]);
    int e = 0;
    ssize_t n;
    do {
        n = read(fds[0], &e, sizeof e);
    } while (n < 0 && errno == EINTR);
    close(fds[0]);
    if (n == static_cast<ssize_t>(sizeof e)) {
        char desc[128];
        const char *d = strerror_r(e, desc, sizeof desc);
        elog_report_ex4(ELOG_ERROR, "os_prcs_create failed, pid %010u, errno = %d, desc = %s",
                        static_cast<uint32_t>(pid), e, d);
    }
    return pid;
}

int32_t os_prcs_kill(pid_t pid)
{
    return kill(pid, SIGKILL);
}

int32_t os_prcs_kill_use_signal(pid_t pid, int32_t sig)
{
    return kill(pid, sig);
}

pid_t os_prcs_get_cur_id(void)
{
    return getpid();
}

int32_t os_prcs_get_exit_code(pid_t pid)
{
    int st = 0;
    pid_t r;
    do {
        r = waitpid(pid, &st, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r <= 0)
        return 0;
    if (WIFSIGNALED(st))
        return -1;
    return WEXITSTATUS(st);
}

int32_t os_prcs_get_name(pid_t pid, char *out, int32_t log_flag)
{
    out[0] = '\0';
    char buf[kProcRead + 1];
    ssize_t n = read_exe(pid, buf, kProcRead);
    if (n <= 0) {
        char path[64];
        snprintf(path, sizeof path, "/proc/%d/cmdline", static_cast<int>(pid));
        FILE *f = fopen(path, "re");
        if (f == nullptr) {
            if (log_flag == 1) {
                int e = errno;
                char desc[128];
                elog_report_ex(ELOG_WARNING,
                               "os_prcs_get_name failed, execute fopen(%s) failed, code: %d, "
                               "desc: %s\n",
                               path, e, strerror_r(e, desc, sizeof desc));
            }
            return 100;
        }
        size_t got = fread(buf, 1, kProcRead, f);
        fclose(f);
        buf[got] = '\0';
        n = static_cast<ssize_t>(strlen(buf)); // the first word is the program
    }
    buf[n] = '\0';
    const char *slash = strrchr(buf, '/');
    if (slash == nullptr)
        return 100;
    size_t len = strlen(slash + 1);
    if (len >= OS_PRCS_NAME_SIZE)
        return 100;
    memcpy(out, slash + 1, len + 1);
    return 0;
}

int32_t os_prcs_is_wvsvr_prcs(pid_t pid, int32_t log_flag)
{
    char name[OS_PRCS_NAME_SIZE];
    int32_t r = os_prcs_get_name(pid, name, log_flag);
    if (r != 0) {
        if (log_flag == 1)
            elog_report_ex(ELOG_WARNING,
                           "os_prcs_is_wvsvr_prcs failed, os_prcs_get_name failed, pid: %d.\n",
                           static_cast<int>(pid));
        return r;
    }
    for (char *c = name; *c != '\0'; ++c)
        *c = static_cast<char>(toupper(static_cast<unsigned char>(*c)));
    if (strstr(name, "WVSERVER") != nullptr)
        return 0;
    if (log_flag == 1)
        elog_report_ex(ELOG_ERROR,
                       "os_prcs_is_wvsvr_prcs failed, progress(pid:%d) name(%s) is not "
                       "WVSERVER.\n",
                       static_cast<int>(pid), name);
    return 100;
}

int32_t os_prcs_get_real_path(char *out)
{
    // A link of 256 bytes or more would leave no room for the terminator.
    ssize_t n = read_exe(getpid(), out, OS_PRCS_NAME_SIZE);
    if (n < 1 || n >= OS_PRCS_NAME_SIZE) {
        out[0] = '\0';
        return 0;
    }
    out[n] = '\0';
    return 1;
}

void os_prcs_get_log_path(char *out)
{
    char exe[OS_PRCS_NAME_SIZE];
    if (os_prcs_get_real_path(exe) != 1) {
        strcpy(out, "./");
        return;
    }
    char dir[OS_PRCS_NAME_SIZE];
    utl_get_parent_dir(exe, 2, dir);
    snprintf(out, OS_PRCS_LOG_PATH_SIZE, "%s/log/", dir);
}

int32_t os_get_client_passwd(const char *prompt, char *buf, int32_t size)
{
    if (size < 1)
        return 0;
    buf[0] = '\0';
    FILE *in = fopen("/dev/tty", "re");
    FILE *out = in != nullptr ? fopen("/dev/tty", "we") : nullptr;
    bool own = in != nullptr && out != nullptr;
    if (!own) {
        if (in != nullptr)
            fclose(in);
        in = stdin;
        out = stderr;
    }
    termios saved{};
    bool is_tty = tcgetattr(fileno(in), &saved) == 0;
    if (is_tty) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(fileno(in), TCSAFLUSH, &quiet);
    }
    if (prompt != nullptr) {
        fputs(prompt, out);
        fflush(out);
    }
    int32_t got = 0;
    if (fgets(buf, size, in) != nullptr) {
        got = 1;
        size_t n = strlen(buf);
        if (n > 0 && buf[n - 1] == '\n') {
            buf[n - 1] = '\0';
        } else if (static_cast<int32_t>(n) == size - 1) {
            // The line is longer than the buffer: the rest is read and
            // dropped, so it cannot reach the next read, and its pieces are
            // wiped since they are part of a secret.
            char scratch[128];
            while (fgets(scratch, sizeof scratch, in) != nullptr) {
                size_t k = strlen(scratch);
                bool end = k > 0 && scratch[k - 1] == '\n';
                wipe(scratch, sizeof scratch);
                if (end)
                    break;
            }
            wipe(scratch, sizeof scratch);
        }
    } else {
        buf[0] = '\0';
    }
    if (is_tty)
        tcsetattr(fileno(in), TCSAFLUSH, &saved);
    fputc('\n', out);
    fflush(out);
    if (own) {
        fclose(in);
        fclose(out);
    }
    return got;
}
