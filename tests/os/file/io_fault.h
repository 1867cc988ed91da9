// A test-only interposer of the I/O calls the file layer makes: pread,
// pwrite and posix_fallocate on one chosen descriptor can be made to fail
// with an error, or to move fewer bytes, for a number of calls. Calls are
// counted per descriptor.
#pragma once

#include <sys/types.h>

#include <string>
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

// Rules by file path, for code that opens its own descriptors. Calls of op on
// any descriptor open on the path are counted from 1; call number nth and the
// `times` - 1 after it (times -1: every one from nth on) fail with err. A
// write rule with torn >= 0 first writes that many bytes of the call (the
// sectors that made it to the disk) and then fails.
enum class Op { read, write };
// With at >= 0 only calls at that byte offset are counted, with len > 0
// only calls of that length.
void on_path(const std::string &path, Op op, int nth, int times, int err = 5 /* EIO */,
             ssize_t torn = -1, long at = -1, size_t len = 0);
// Drops the path rules only (the descriptor rules stay).
void clear_paths();
int path_calls(const std::string &path, Op op);
// Offset and length of every call of op counted on the path.
std::vector<std::pair<long, size_t>> path_log(const std::string &path, Op op);

// "Stall until released": calls of op on the path, from call nth on, block
// inside the interposer until release_stall (a hung device). reset() and
// clear_paths() release them too.
void stall_path(const std::string &path, Op op, int nth = 1);
void release_stall(const std::string &path, Op op);
// Blocks until at least n calls are held on the path: the proof that the
// stalled request has reached the device, without sleeping.
void wait_stalled(const std::string &path, Op op, int n = 1);

} // namespace iofault
