// A test-only interposer of the I/O calls the file layer makes: pread,
// pwrite and posix_fallocate on one chosen descriptor can be made to fail
// with an error, or to move fewer bytes, for a number of calls. Calls are
// counted per descriptor.
#pragma once

#include <sys/types.h>

#include <utility>
#include <vector>

namespace iofault
{

// Every call after this on fd: fail with err (or, with err 0, move at most
// short_len bytes) for the next `times` calls (-1: for ever).
void on_pwrite(int fd, int err, ssize_t short_len = -1, int times = -1);
void on_pread(int fd, int err, ssize_t short_len = -1, int times = -1);
void on_fallocate(int fd, int err, int times = -1);
// Forgets every rule and zeroes the counts.
void reset();
int pwrite_calls(int fd);
// Offset and length of each pwrite on the descriptor counted by on_pwrite.
std::vector<std::pair<long, size_t>> pwrite_log(int fd);
int pread_calls(int fd);

} // namespace iofault
