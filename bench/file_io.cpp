// The file layer against the system calls it stands on, in one process and
// on one O_DIRECT file in the working directory (the build tree's disk):
// 8 KB pages through the primitives against pread and pwrite; the page I/O
// engine (2 I/O threads, 4 submitters) against 4 threads calling pwrite;
// merged 16-page writes (IO_MODE 1) against single-page writes; and page
// checksums against the CRC functions over the same bytes.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "wv/os_file.h"
#include "wv/os_hook.h"
#include "wv/utl_crc.h"

namespace
{

constexpr uint32_t kPage = 8192;
constexpr uint32_t kPages = 1024; // an 8 MB file

const char *file_path()
{
    return "bench_file_io.dbf";
}

// The benchmark file, made once with direct I/O; -1 when the disk refuses it.
int data_file()
{
    static int fd = [] {
        os_file_delete(file_path());
        os_file_handle h =
            os_file_create(nullptr, file_path(), int64_t{kPages} * kPage, OS_FILE_FLAG_DIRECT);
        // Every page is written once first: no benchmark pays for the
        // allocation of the file's blocks.
        if (h != -1) {
            void *p = nullptr;
            if (posix_memalign(&p, 4096, kPage) != 0)
                abort();
            memset(p, 'i', kPage);
            for (uint32_t i = 0; i < kPages; i++)
                if (pwrite(h, p, kPage, int64_t{i} * kPage) != kPage)
                    abort();
            free(p);
        }
        return static_cast<int>(h);
    }();
    return fd;
}

char *page_buffer(int index)
{
    static std::vector<char *> pages;
    while (static_cast<int>(pages.size()) <= index) {
        void *p = nullptr;
        if (posix_memalign(&p, 4096, kPage * 16) != 0)
            abort();
        memset(p, 'b', kPage * 16);
        pages.push_back(static_cast<char *>(p));
    }
    return pages[static_cast<size_t>(index)];
}

/* ---- Primitives against pread and pwrite ---- */

void BM_PrimitiveWrite(benchmark::State &state)
{
    int fd = data_file();
    char *buf = page_buffer(0);
    uint32_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            os_file_write_by_offset(fd, int64_t{i++ % kPages} * kPage, buf, kPage));
    state.counters["pages/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_SyscallPwrite(benchmark::State &state)
{
    int fd = data_file();
    char *buf = page_buffer(0);
    uint32_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(pwrite(fd, buf, kPage, int64_t{i++ % kPages} * kPage));
    state.counters["pages/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_PrimitiveRead(benchmark::State &state)
{
    int fd = data_file();
    char *buf = page_buffer(0);
    uint32_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            os_file_read_by_offset(fd, int64_t{i++ % kPages} * kPage, buf, kPage));
    state.counters["pages/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_SyscallPread(benchmark::State &state)
{
    int fd = data_file();
    char *buf = page_buffer(0);
    uint32_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(pread(fd, buf, kPage, int64_t{i++ % kPages} * kPage));
    state.counters["pages/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

/* ---- The engine ---- */

std::atomic<uint64_t> g_done{0};
int32_t g_io_mode;
int32_t g_engine_threads;
int32_t g_engine_mode = -1;

void on_done(sess_ctx *, void *, int32_t, void *)
{
    g_done.fetch_add(1, std::memory_order_release);
}
int32_t on_ini(sess_ctx *, int32_t, int32_t index)
{
    // Every request is timed: the statistics then give the pages per transfer.
    return index == WVINI_IDX_IO_MODE ? g_io_mode : index == WVINI_IDX_ENABLE_MONITOR ? 1 : 0;
}

// Starts the engine with the given threads and mode, after stopping one
// that runs with others.
void engine(int32_t threads, int32_t mode)
{
    if (g_engine_threads == threads && g_engine_mode == mode)
        return;
    if (g_engine_threads != 0)
        os_file_sys_destory();
    global_os_hook.page_io_done = on_done;
    global_os_hook.ini_get = on_ini;
    global_os_var.n_io_thread = threads;
    g_io_mode = mode;
    os_file_sys_init(nullptr);
    g_engine_threads = threads;
    g_engine_mode = mode;
}

void wait_for(uint64_t n)
{
    while (g_done.load(std::memory_order_acquire) < n)
        sched_yield();
}

std::atomic<uint64_t> g_submitted{0};

void BM_EngineWrite(benchmark::State &state)
{
    if (state.thread_index() == 0) {
        engine(2, 0);
        g_done = 0;
        g_submitted = 0;
    }
    int fd = data_file();
    char *buf = page_buffer(state.thread_index());
    uint32_t i = static_cast<uint32_t>(state.thread_index()) * 256;
    for (auto _ : state) {
        os_file_write(nullptr, fd, int64_t{i++ % kPages} * kPage, buf, kPage, OS_IO_ASYNC_NOTIFY,
                      nullptr, nullptr);
        g_submitted.fetch_add(1, std::memory_order_relaxed);
    }
    // Every page submitted is on disk before the time is taken.
    wait_for(g_submitted.load());
    state.counters["pages/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ThreadsPwrite(benchmark::State &state)
{
    int fd = data_file();
    char *buf = page_buffer(state.thread_index());
    uint32_t i = static_cast<uint32_t>(state.thread_index()) * 256;
    for (auto _ : state)
        benchmark::DoNotOptimize(pwrite(fd, buf, kPage, int64_t{i++ % kPages} * kPage));
    state.counters["pages/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Sixteen neighbouring pages of one file per iteration, with page records
// so that IO_MODE 1 can merge them.
void engine_batches(benchmark::State &state, int32_t mode)
{
    engine(1, mode);
    g_done = 0;
    int fd = data_file();
    std::vector<os_page_owner> owners(kPages);
    for (uint32_t p = 0; p < kPages; p++)
        owners[p] = os_page_owner{0, 1, p, nullptr, 5, 0};
    char *buf = page_buffer(0);
    uint64_t n = 0;
    uint32_t page = 0;
    for (auto _ : state) {
        for (int k = 0; k < 16; k++, page = (page + 1) % kPages, n++)
            os_file_write(nullptr, fd, int64_t{page} * kPage, buf, kPage, OS_IO_ASYNC_NOTIFY,
                          &owners[page], nullptr);
        wait_for(n);
    }
    state.counters["pages/s"] =
        benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsRate);
    os_iostat st = {};
    os_iostat_get_ex(&st);
    uint64_t ops = st.single_write.n_ops + st.multi_write.n_ops;
    uint64_t pages = st.single_write.n_pages + st.multi_write.n_pages;
    state.counters["pages/transfer"] =
        ops > 0 ? static_cast<double>(pages) / static_cast<double>(ops) : 0;
    os_iostat_clear();
}

void BM_EngineMergedWrites(benchmark::State &state)
{
    engine_batches(state, 1);
}
void BM_EngineSinglePageWrites(benchmark::State &state)
{
    engine_batches(state, 0);
}

/* ---- Page checksums ---- */

const std::vector<uint8_t> &page()
{
    static const std::vector<uint8_t> p = [] {
        std::vector<uint8_t> v(kPage);
        for (size_t i = 0; i < v.size(); i++)
            v[i] = static_cast<uint8_t>(i * 131 + 7);
        return v;
    }();
    return p;
}

void BM_PageChecksumCrc32(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(os_file_gen_page_checksum(page().data(), 1, kPage));
    state.SetBytesProcessed(int64_t{kPage - 8} * state.iterations());
}

void BM_Crc32SameBytes(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(utl_calc_crc32_ex(page().data(), kPage - 8, 24));
    state.SetBytesProcessed(int64_t{kPage - 8} * state.iterations());
}

void BM_PageChecksumCrc32c(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(os_file_gen_page_checksum(page().data(), 0, kPage));
    state.SetBytesProcessed(int64_t{kPage - 8} * state.iterations());
}

void BM_Crc32cSameBytes(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(utl_calc_crc32c_fast_ex(page().data(), kPage - 8, 24, 0));
    state.SetBytesProcessed(int64_t{kPage - 8} * state.iterations());
}

// The first page of a fresh process: the checksum's tables and the CRC
// instruction path are set up on first use.
void BM_PageChecksumFirstCall(benchmark::State &state)
{
    for (auto _ : state) {
        std::vector<uint8_t> fresh(page());
        benchmark::DoNotOptimize(os_file_gen_page_checksum(fresh.data(), 1, kPage));
    }
}

} // namespace

BENCHMARK(BM_PageChecksumFirstCall)->Iterations(1);
BENCHMARK(BM_PrimitiveWrite)->UseRealTime();
BENCHMARK(BM_SyscallPwrite)->UseRealTime();
BENCHMARK(BM_PrimitiveRead)->UseRealTime();
BENCHMARK(BM_SyscallPread)->UseRealTime();
BENCHMARK(BM_EngineWrite)->Threads(4)->UseRealTime();
BENCHMARK(BM_ThreadsPwrite)->Threads(4)->UseRealTime();
BENCHMARK(BM_EngineMergedWrites)->UseRealTime();
BENCHMARK(BM_EngineSinglePageWrites)->UseRealTime();
BENCHMARK(BM_PageChecksumCrc32);
BENCHMARK(BM_Crc32SameBytes);
BENCHMARK(BM_PageChecksumCrc32c);
BENCHMARK(BM_Crc32cSameBytes);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (data_file() < 0) {
        fprintf(stderr, "cannot create %s with direct I/O here\n", file_path());
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    if (g_engine_threads != 0)
        os_file_sys_destory();
    close(data_file());
    os_file_delete(file_path());
    benchmark::Shutdown();
    return 0;
}
