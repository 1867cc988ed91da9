// Pipe messages of 10,000 bytes read whole with cmsg_recv_buf into a
// caller's buffer, against the least a reader that knows the framing does:
// a read of the 18-byte header and one of the data it announces. 60
// messages wait in the pipe before each run (written outside the timing), so
// both read only. Steady state, and one message in a fresh process;
// after the runs a table gives each ratio beside its target (within 10%),
// and the floor: the same two reads made without waiting, as a reader with
// a time-out must make them.
//   build/bench/bench_cmsg_recv --benchmark_repetitions=5
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/uio.h>
#include <unistd.h>

#include <vector>

#include "bench_ratio.h"
#include "wv/cmsg.h"

namespace
{

enum class Op { cmsg, raw, nowait };

constexpr uint32_t kMsg = 10000;
constexpr int kMsgs = 60;

struct Data {
    int fd[2] = {-1, -1};
    // The reader's pipe pair, kept as a caller keeps it between messages.
    os_pipe2 pipe{};
    std::vector<uint8_t> stream;
    std::vector<uint8_t> area = std::vector<uint8_t>(16384);
};

Data &data()
{
    static Data *d = [] {
        Data *p = new Data;
        if (pipe(p->fd) != 0 || fcntl(p->fd[1], F_SETPIPE_SZ, 1 << 20) < 0) {
            perror("pipe");
            _exit(1);
        }
        p->pipe.fd0 = p->fd[0];
        p->pipe.fd1 = -1;
        for (int m = 0; m < kMsgs; m++) {
            std::vector<uint8_t> msg(kMsg, static_cast<uint8_t>(m));
            memset(msg.data(), 0, CMSG_HEADER_SIZE);
            cmsg_set_data_len(msg.data(), static_cast<int32_t>(kMsg - CMSG_HEADER_SIZE));
            p->stream.insert(p->stream.end(), msg.begin(), msg.end());
        }
        return p;
    }();
    return *d;
}

// Writes count messages into the pipe.
bool fill(int count = kMsgs)
{
    Data &d = data();
    size_t off = 0;
    const size_t end = static_cast<size_t>(count) * kMsg;
    while (off < end) {
        ssize_t w = write(d.fd[1], d.stream.data() + off, end - off);
        if (w <= 0)
            return false;
        off += static_cast<size_t>(w);
    }
    return true;
}

bool read_all(int fd, uint8_t *p, size_t n)
{
    while (n > 0) {
        ssize_t r = read(fd, p, n);
        if (r <= 0)
            return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

// The same reads as a reader that must not wait past a time-out makes them:
// without waiting, through the kernel's vectored read (the only read of a
// pipe that takes that flag). What it costs beyond plain reads is the floor
// under cmsg_recv_buf's time.
bool read_all_nowait(int fd, uint8_t *p, size_t n)
{
    while (n > 0) {
        iovec v = {p, n};
        ssize_t r = preadv2(fd, &v, 1, -1, RWF_NOWAIT);
        if (r <= 0)
            return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

// Reads count waiting messages: the bytes of data read, or -1.
int64_t drain(Op op, int count = kMsgs)
{
    Data &d = data();
    int64_t total = 0;
    for (int m = 0; m < count; m++) {
        if (op == Op::cmsg) {
            uint8_t *buf = d.area.data();
            uint64_t cap = d.area.size();
            if (cmsg_recv_buf(nullptr, &d.pipe, &buf, &cap, 1000) != 1 || buf != d.area.data())
                return -1;
            total += cmsg_get_data_len(buf);
        } else if (op == Op::nowait) {
            uint8_t *h = d.area.data();
            if (!read_all_nowait(d.fd[0], h, CMSG_HEADER_SIZE))
                return -1;
            const int32_t n = cmsg_get_data_len(h);
            if (n < 0 || !read_all_nowait(d.fd[0], h + CMSG_HEADER_SIZE, static_cast<size_t>(n)))
                return -1;
            total += n;
        } else {
            uint8_t *h = d.area.data();
            if (!read_all(d.fd[0], h, CMSG_HEADER_SIZE))
                return -1;
            const int32_t n = cmsg_get_data_len(h);
            if (n < 0 || !read_all(d.fd[0], h + CMSG_HEADER_SIZE, static_cast<size_t>(n)))
                return -1;
            total += n;
        }
    }
    return total;
}

void BM_Steady(benchmark::State &state, Op op)
{
    for (auto _ : state) {
        state.PauseTiming();
        if (!fill()) {
            state.SkipWithError("pipe write failed");
            break;
        }
        state.ResumeTiming();
        if (drain(op) != static_cast<int64_t>(kMsgs) * (kMsg - CMSG_HEADER_SIZE)) {
            state.SkipWithError("read failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kMsgs * kMsg);
}

// One message in a fresh process: one message a child waits in the pipe
// before the forks, each child reads the next.
void BM_First(benchmark::State &state, Op op)
{
    if (!fill(static_cast<int>(state.max_iterations))) {
        state.SkipWithError("pipe write failed");
        return;
    }
    wvbench::first_use(state, [op] { benchmark::DoNotOptimize(drain(op, 1)); });
}

const std::pair<const char *, Op> kOps[] = {
    {"cmsg_recv_buf", Op::cmsg},
    {"header_and_data_reads", Op::raw},
    {"nowait_header_and_data_reads", Op::nowait},
};

} // namespace

int main(int argc, char **argv)
{
    data();
    wvbench::register_uses(kOps, BM_First, BM_Steady, 25, benchmark::kMicrosecond);
    return wvbench::run_and_report(argc, argv, [](const wvbench::RatioReporter &rep) {
        rep.use_table({{"cmsg_recv_buf", "header_and_data_reads", "within 10%", 1.1}},
                      {.ours = 28,
                       .theirs = 22,
                       .speedup = false,
                       .ratio_head = "ours/th",
                       .decimals = 0,
                       .floor = "nowait_header_and_data_reads"});
        std::printf("(%d messages of %u bytes a run)\n", kMsgs, kMsg);
    });
}
