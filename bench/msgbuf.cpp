// Request building: the message buffer's writers against appending the same
// values to a std::vector<uint8_t>, over requests that cross segments.
// First use (a fresh buffer, its chain grown) and steady state (the chain
// reused) are measured apart.
#include <benchmark/benchmark.h>
#include <string.h>

#include <memory>
#include <vector>

#include "wpi/core/msgbuf.h"

namespace
{

// A request of rows: a 4-byte length, an 8-byte value, a 2-byte flag and a
// 37-byte run, repeated; about 51 bytes a row.
constexpr uint8_t kRun[37] = "abcdefghijklmnopqrstuvwxyz0123456789";

void fill_msgbuf(msgbuf *b, int rows)
{
    msgbuf_reset(b);
    msgbuf_set_ncmd(b, CMD_EXECUTE);
    for (int i = 0; i < rows; i++) {
        msgbuf_write_4bytes(b, static_cast<uint32_t>(i));
        msgbuf_write_8bytes(b, static_cast<uint64_t>(i) * 977);
        msgbuf_write_2bytes(b, static_cast<uint16_t>(i));
        msgbuf_write(b, kRun, sizeof kRun);
    }
    msgbuf_set_nlen(b);
}

template <typename T> void put(std::vector<uint8_t> &v, T x)
{
    uint8_t tmp[sizeof(T)];
    memcpy(tmp, &x, sizeof x);
    v.insert(v.end(), tmp, tmp + sizeof x);
}

void fill_vector(std::vector<uint8_t> &v, int rows)
{
    v.clear();
    v.resize(64);
    for (int i = 0; i < rows; i++) {
        put<uint32_t>(v, static_cast<uint32_t>(i));
        put<uint64_t>(v, static_cast<uint64_t>(i) * 977);
        put<uint16_t>(v, static_cast<uint16_t>(i));
        v.insert(v.end(), kRun, kRun + sizeof kRun);
    }
    uint32_t n = static_cast<uint32_t>(v.size() - 64);
    memcpy(v.data() + 6, &n, 4);
}

void BM_Msgbuf_Steady(benchmark::State &st)
{
    std::unique_ptr<msgbuf> b(new msgbuf);
    msgbuf_init(b.get(), MSGBUF_KIND_OTHER);
    fill_msgbuf(b.get(), static_cast<int>(st.range(0)));
    for (auto _ : st) {
        fill_msgbuf(b.get(), static_cast<int>(st.range(0)));
        benchmark::DoNotOptimize(b->written);
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * b->written);
    msgbuf_free_tail(b.get());
}

void BM_Vector_Steady(benchmark::State &st)
{
    std::vector<uint8_t> v;
    fill_vector(v, static_cast<int>(st.range(0)));
    for (auto _ : st) {
        fill_vector(v, static_cast<int>(st.range(0)));
        benchmark::DoNotOptimize(v.data());
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(v.size()));
}

void BM_Msgbuf_FirstUse(benchmark::State &st)
{
    std::unique_ptr<msgbuf> b(new msgbuf);
    for (auto _ : st) {
        msgbuf_init(b.get(), MSGBUF_KIND_OTHER);
        fill_msgbuf(b.get(), static_cast<int>(st.range(0)));
        benchmark::DoNotOptimize(b->written);
        msgbuf_free_tail(b.get());
    }
}

void BM_Vector_FirstUse(benchmark::State &st)
{
    for (auto _ : st) {
        std::vector<uint8_t> v;
        fill_vector(v, static_cast<int>(st.range(0)));
        benchmark::DoNotOptimize(v.data());
    }
}

} // namespace

// 500 rows stay in the inline segment; 5,000 and 50,000 cross segments.
BENCHMARK(BM_Msgbuf_Steady)->Arg(500)->Arg(5000)->Arg(50000);
BENCHMARK(BM_Vector_Steady)->Arg(500)->Arg(5000)->Arg(50000);
BENCHMARK(BM_Msgbuf_FirstUse)->Arg(500)->Arg(5000)->Arg(50000);
BENCHMARK(BM_Vector_FirstUse)->Arg(500)->Arg(5000)->Arg(50000);

BENCHMARK_MAIN();
