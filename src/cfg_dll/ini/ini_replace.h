// Atomic replacement of configuration files. Every writer of a configuration
// file goes through here, so a crash, a full disk or a failed rename never
// leaves a reader with a truncated or half-written file: readers see the old
// file or the new one, nothing between.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

// Codes of a failed replacement.
constexpr int32_t INI_REPLACE_NO_TEMP = -140; // the temporary file cannot be made
constexpr int32_t INI_REPLACE_IO_FAIL = -523; // writing, syncing or renaming failed

// A last look at the temporary file before it takes the target's name (a
// read-back of what was written, say); non-zero stops the replacement, the
// temporary file is removed and that code is returned.
using ini_replace_check_fn = int32_t (*)(int fd, const char *tmp_path, void *arg);

// Replaces `path` by `len` bytes at `data`: a temporary file made with O_EXCL
// in the target's directory is written, synced, checked, renamed over the
// target, and the directory is synced. A replaced regular file keeps its
// mode; a new file, or one replacing a symbolic link (which is replaced, not
// followed), gets 0640. On failure the temporary file is gone and the target
// is as it was. 0 says the new file is in place: a directory sync that fails
// after the rename is written to the event log at WARNING, since the caller
// must not take the old file to be there.
int32_t ini_file_replace(const char *path, const void *data, size_t len,
                         ini_replace_check_fn check = nullptr, void *check_arg = nullptr);

namespace wv::ini
{
// Test seam: the step (1 open, 2 write, 3 file sync, 4 rename, 5 directory
// sync) that fails as if the system refused it; 0 fails none.
extern int g_replace_fail_step;
// The error the failing step reports (EIO unless a test sets another).
extern int g_replace_fail_errno;
// When not empty, only the replacement of this path fails.
extern std::string g_replace_fail_path;
} // namespace wv::ini
