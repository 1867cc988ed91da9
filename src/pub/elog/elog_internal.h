// Pieces of the event log shared by its writers, its file operations and the
// fatal halt.
#pragma once

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include "base/check.h"
#include "wv/elog.h"

namespace wv::elog
{

// Mode of every file the log creates: lines may show paths and names of
// objects, so other users of the machine do not read them.
constexpr unsigned kFileMode = 0640;

struct Clock {
    int32_t year, month, day, hour, minute, second, msec;
};

Clock clock_now();

inline bool enabled()
{
    return __atomic_load_n(&global_elog_var.enable, __ATOMIC_RELAXED) != 0;
}

// open() for appending (created 0640); -1 on failure.
WV_MUST_USE int open_append(const char *path);
// open() replacing the file (created 0640); -1 on failure.
WV_MUST_USE int open_replace(const char *path);
// Writes all bytes, each call appending as one piece; false on failure.
WV_MUST_USE bool write_whole(int fd, const void *data, size_t len);

// Opens the event-log or trace file name (path-checked with kind), creating
// the log directory through hook slot 0 when the first open fails. On a
// second failure opens fallback instead when given (also path-checked).
// -1 when the file cannot be opened.
WV_MUST_USE int open_log_file(char *name, int32_t kind, char *fallback);

// Expands a message into msg, prints the whole expansion on standard output
// when print is not 0, and cuts it after ELOG_MSG_MAX bytes. Its length.
size_t expand_message(char (&msg)[ELOG_EXPAND_SIZE], const char *fmt, va_list args, int32_t print)
    WV_PRINTF(2, 0);
// Appends the message and, unless the text then ends in one, a newline to
// the line built up to pos; the new length (not terminated).
size_t end_line(char *line, size_t pos, const char *msg, size_t mlen);

// Forms {log path}/log/wv_{inst}{tail} into out (ELOG_FILE_NAME_SIZE bytes).
void instance_file_name(char *out, const char *tail);

// The halt gives the host's shared-storage callback this long to act before
// the process ends.
constexpr int32_t kSharedStoragePauseMs = 3000;
// The debugger gets this long to write its back traces; a debugger that hangs
// must not keep the process from ending.
constexpr int64_t kGdbTimeoutMs = 120 * 1000;

// The halt's waits. Only tests change them, to see what the halt asks for
// without waiting that long.
struct HaltWaits {
    void (*pause_ms)(int32_t ms); // sleeps once; a signal may cut it short
    int64_t gdb_timeout_ms;
};
extern HaltWaits g_halt_waits;

} // namespace wv::elog
