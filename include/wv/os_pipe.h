/*
 * Named pipes, processes and the password prompt.
 *
 * A pipe pair is two FIFOs named by a base: "<base>_RD", which the server
 * reads and the client writes, and "<base>_WR", which the server writes and
 * the client reads. Both sides open both FIFOs read-write, so the FIFOs are
 * made with mode 0600: only the owner's processes can use them or inject
 * messages. A base made by the server reads
 * "WV_PIPE_NUMBER_<n>_p<pid>_<ms tick>" and lies in the current directory.
 *
 * Results: pipes 1 success, 0 failure; the timed-read helpers 0 or a byte
 * count, -1 on failure. Nothing here halts.
 */
#ifndef WV_OS_PIPE_H
#define WV_OS_PIPE_H

#include <stddef.h>
#include <sys/types.h>

#include "wv_base.h"

WV_BEGIN_DECLS

#define OS_PIPE_NAME_SIZE 129
/* Largest piece of os_pipe_send and of one read of os_pipe_recv. */
#define OS_PIPE_PIECE 4096
/* Bytes of the outputs of os_prcs_get_name and os_prcs_get_real_path. */
#define OS_PRCS_NAME_SIZE 256
/* Bytes of the output of os_prcs_get_log_path: a path of 255 bytes, "/log/". */
#define OS_PRCS_LOG_PATH_SIZE 261

typedef struct os_pipe2 {
    int32_t fd0; /* this side reads */
    int32_t fd1; /* this side writes */
    char rd_name[OS_PIPE_NAME_SIZE];
    char wr_name[OS_PIPE_NAME_SIZE];
} os_pipe2;

WV_STATIC_ASSERT(offsetof(os_pipe2, rd_name) == 8, "os_pipe2.rd_name");
WV_STATIC_ASSERT(offsetof(os_pipe2, wr_name) == 137, "os_pipe2.wr_name");

/* ---- Pipes ----------------------------------------------------------------- */

WV_EXPORT int32_t os_pipe_create_server(int32_t pid, os_pipe2 *p);
/* exists (may be null) receives 1 when a FIFO of that name existed. */
WV_EXPORT int32_t os_pipe_create_server_low(os_pipe2 *p, const char *base, int32_t *exists);
WV_EXPORT int32_t os_pipe_open_server(os_pipe2 *p, int32_t timeout_ms);
WV_EXPORT int32_t os_pipe_open_client(const char *base, os_pipe2 *p, int32_t timeout_ms);
/* out: OS_PIPE_NAME_SIZE bytes. */
WV_EXPORT int32_t os_pipe_get_name(char *out, const os_pipe2 *p);
WV_EXPORT int32_t os_pipe_read(os_pipe2 *p, void *buf, uint32_t size, int32_t *count,
                               int32_t timeout_ms);
WV_EXPORT int32_t os_pipe_write(os_pipe2 *p, const void *buf, uint32_t len, int32_t *count);
WV_EXPORT int32_t os_pipe_send(os_pipe2 *p, const void *buf, uint32_t len);
WV_EXPORT int32_t os_pipe_recv(os_pipe2 *p, void *buf, uint32_t len, int32_t timeout_ms);
WV_EXPORT int32_t os_pipe_close_client(os_pipe2 *p);
WV_EXPORT int32_t os_pipe_disconnect(os_pipe2 *p);
WV_EXPORT int32_t os_pipe_destroy(os_pipe2 *p);
WV_EXPORT int32_t set_os_pipe_flag(os_pipe2 *p, int32_t flags);
WV_EXPORT int32_t clr_os_pipe_flag(os_pipe2 *p, int32_t flags);

/*
 * 0 when fd has input within timeout_ms, else -1. It gives up at once (errno
 * ETIME) when the whole seconds elapsed since start_sec (monotonic seconds)
 * times 1,000 have reached the time-out.
 */
WV_EXPORT int32_t waitfdtimed(int32_t fd, int64_t start_sec, int32_t timeout_ms);
WV_EXPORT ssize_t readtimed(int32_t fd, void *buf, size_t size, int32_t timeout_ms);
WV_EXPORT ssize_t r_read(int32_t fd, void *buf, size_t size);

/* ---- Processes ------------------------------------------------------------- */

/*
 * Starts path with argv in a child: the child's id, or -1 when the fork
 * fails. When the program cannot be executed the child ends with status 127
 * and the parent logs the reason.
 */
WV_EXPORT pid_t os_prcs_create(const char *path, char *const argv[]);
WV_EXPORT int32_t os_prcs_kill(pid_t pid);
WV_EXPORT int32_t os_prcs_kill_use_signal(pid_t pid, int32_t sig);
WV_EXPORT pid_t os_prcs_get_cur_id(void);
/* 0 while the child runs (or on error), -1 when a signal ended it, else its
   exit status. */
WV_EXPORT int32_t os_prcs_get_exit_code(pid_t pid);
/* out: OS_PRCS_NAME_SIZE bytes. 0, or 100 when the name cannot be had. */
WV_EXPORT int32_t os_prcs_get_name(pid_t pid, char *out, int32_t log_flag);
WV_EXPORT int32_t os_prcs_is_wvsvr_prcs(pid_t pid, int32_t log_flag);
/* out: OS_PRCS_NAME_SIZE bytes. 1, or 0. */
WV_EXPORT int32_t os_prcs_get_real_path(char *out);
/* out: OS_PRCS_LOG_PATH_SIZE bytes. */
WV_EXPORT void os_prcs_get_log_path(char *out);

/* ---- Password prompt ------------------------------------------------------- */

/*
 * Reads one line without echo from the terminal (or, without one, from the
 * standard input, whose attributes are then left alone) into buf of size
 * bytes: at most size - 1 characters, the newline removed, the rest of a
 * longer line read and discarded. 1 when a line (possibly empty) was read, 0
 * at end of input or when size is below 1.
 */
WV_EXPORT int32_t os_get_client_passwd(const char *prompt, char *buf, int32_t size);

WV_END_DECLS

#endif /* WV_OS_PIPE_H */
