// Fuzz target of the pipe-message reader: the input's first byte picks the
// caller's buffer size, the rest is written into a pipe, and messages are
// read while bytes are pending. The write end stays open, as a pipe pair's
// does: a hung-up pipe fails every read before the reader sees a byte.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <stdint.h>
#include <string.h>
#include <unistd.h>

#include <vector>

#include "fuzz_check.h"
#include "wv/cmsg.h"

namespace
{

const uint32_t kCaps[] = {4096, 18, 40, 8192};
// Below a pipe's own buffer, so that the write never waits for the reader.
constexpr size_t kMaxStream = 60000;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size - 1 > kMaxStream)
        return 0;
    int fds[2];
    if (pipe(fds) != 0)
        return 0;
    if (size > 1 && write(fds[1], data + 1, size - 1) != static_cast<ssize_t>(size - 1)) {
        close(fds[0]);
        close(fds[1]);
        return 0;
    }
    os_pipe2 p{};
    p.fd0 = fds[0];
    p.fd1 = -1;
    std::vector<uint8_t> own(kCaps[data[0] & 3]);
    uint8_t *buf = own.data();
    uint64_t cap = own.size();
    int pending = 0;
    while (ioctl(fds[0], FIONREAD, &pending) == 0 && pending > 0 &&
           cmsg_recv_buf(nullptr, &p, &buf, &cap, 1) == 1) {
        int32_t len = cmsg_get_data_len(buf);
        FUZZ_CHECK(len >= 0, "negative length %d accepted", len);
        FUZZ_CHECK(static_cast<uint64_t>(len) + CMSG_HEADER_SIZE <= cap,
                   "message of %d bytes beyond the capacity %llu", len,
                   static_cast<unsigned long long>(cap));
    }
    FUZZ_CHECK(buf == own.data() || cmsg_free_buf(nullptr, buf) == 1, "grown buffer not known");
    close(fds[0]);
    close(fds[1]);
    return 0;
}
