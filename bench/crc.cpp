// CRC-32C: the instruction path against the bare instruction over the same
// buffer (one dependent chain, and three independent chains, which is the
// instruction's throughput limit) and against the table path. CRC-32: the
// table path against zlib's crc32 in the same process.
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <string.h>

#include <random>
#include <vector>

#include "pub/utl/utl_crc_internal.h"
#include "wv/utl_crc.h"

#if defined(__x86_64__)
#include <nmmintrin.h>
#endif

namespace
{

const std::vector<uint8_t> &buffer()
{
    static const std::vector<uint8_t> b = [] {
        std::vector<uint8_t> v(1 << 20);
        std::mt19937 rng(1);
        for (auto &c : v)
            c = static_cast<uint8_t>(rng());
        return v;
    }();
    return b;
}

// fn is a lambda so that every contender is called directly; the call through
// zlib's loaded pointer is the one indirect call.
template <typename Fn> void run(benchmark::State &state, Fn fn)
{
    const uint8_t *p = buffer().data();
    uint32_t n = static_cast<uint32_t>(state.range(0));
    for (auto _ : state) {
        // Keeps the compiler from hoisting a pure call out of the loop.
        benchmark::DoNotOptimize(p);
        uint32_t c = fn(p, n);
        benchmark::DoNotOptimize(c);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n);
}

#if defined(__x86_64__)
// One chain of crc32q: bound by the instruction's latency.
__attribute__((target("sse4.2"))) uint32_t bare_chain(const uint8_t *p, uint32_t n)
{
    uint64_t c = 0xFFFFFFFFu;
    for (uint32_t i = 0; i + 8 <= n; i += 8) {
        uint64_t w;
        memcpy(&w, p + i, 8);
        c = _mm_crc32_u64(c, w);
    }
    return static_cast<uint32_t>(c);
}

// Three independent chains over the thirds, not joined: one crc32q per
// cycle, the most the instruction can give.
__attribute__((target("sse4.2"))) uint32_t bare_three(const uint8_t *p, uint32_t n)
{
    uint32_t third = n / 24 * 8;
    uint64_t a = 0xFFFFFFFFu, b = 0, c = 0;
    for (uint32_t i = 0; i < third; i += 8) {
        uint64_t w0, w1, w2;
        memcpy(&w0, p + i, 8);
        memcpy(&w1, p + third + i, 8);
        memcpy(&w2, p + 2 * third + i, 8);
        a = _mm_crc32_u64(a, w0);
        b = _mm_crc32_u64(b, w1);
        c = _mm_crc32_u64(c, w2);
    }
    for (uint32_t i = 3 * third; i + 8 <= n; i += 8) {
        uint64_t w;
        memcpy(&w, p + i, 8);
        a = _mm_crc32_u64(a, w);
    }
    return static_cast<uint32_t>(a ^ b ^ c);
}
#endif

using wv::crc::Crc32cPath;

void hw_or_skip(benchmark::State &state, Crc32cPath need = Crc32cPath::instruction)
{
    if (static_cast<int>(wv::crc::crc32c_path()) < static_cast<int>(need))
        state.SkipWithError("the processor lacks the instructions of this path");
}

// The path the library takes on this processor.
void BM_Crc32c_Hardware(benchmark::State &state)
{
    hw_or_skip(state);
    Crc32cPath path = wv::crc::crc32c_path();
    run(state, [path](const uint8_t *p, uint32_t n) { return wv::crc::crc32c_hw(path, p, n); });
}

// Without the carry-less multiply (SSE4.2-only processors).
void BM_Crc32c_HardwareNoClmul(benchmark::State &state)
{
    hw_or_skip(state);
    run(state, [](const uint8_t *p, uint32_t n) {
        return wv::crc::crc32c_hw(Crc32cPath::instruction, p, n);
    });
}

void BM_Crc32c_HardwareBigEndian(benchmark::State &state)
{
    hw_or_skip(state);
    Crc32cPath path = wv::crc::crc32c_path();
    run(state,
        [path](const uint8_t *p, uint32_t n) { return wv::crc::crc32c_hw_bEndian(path, p, n); });
}

void BM_Crc32c_Fast(benchmark::State &state)
{
    run(state, [](const uint8_t *p, uint32_t n) { return utl_calc_crc32c_fast(p, n); });
}

void BM_Crc32c_Soft(benchmark::State &state)
{
    run(state, [](const uint8_t *p, uint32_t n) { return utl_calc_crc32c_soft(p, n); });
}

#if defined(__x86_64__)
void BM_Crc32c_BareInstructionChain(benchmark::State &state)
{
    hw_or_skip(state);
    run(state, [](const uint8_t *p, uint32_t n) { return bare_chain(p, n); });
}

void BM_Crc32c_BareInstructionThroughput(benchmark::State &state)
{
    hw_or_skip(state);
    run(state, [](const uint8_t *p, uint32_t n) { return bare_three(p, n); });
}
#endif

void BM_Crc32_Soft(benchmark::State &state)
{
    run(state, [](const uint8_t *p, uint32_t n) { return utl_calc_crc32(p, n); });
}

void BM_Crc32_Zlib(benchmark::State &state)
{
    using zcrc_t = unsigned long (*)(unsigned long, const unsigned char *, unsigned int);
    static zcrc_t zcrc = [] {
        void *h = dlopen("libz.so", RTLD_NOW);
        if (h == nullptr)
            h = dlopen("libz.so.1", RTLD_NOW);
        return h != nullptr ? reinterpret_cast<zcrc_t>(dlsym(h, "crc32")) : nullptr;
    }();
    if (zcrc == nullptr) {
        state.SkipWithError("zlib is not installed");
        return;
    }
    run(state, [](const uint8_t *p, uint32_t n) { return static_cast<uint32_t>(zcrc(0, p, n)); });
}

#define WV_CRC_SIZES ->Arg(64)->Arg(1 << 10)->Arg(64 << 10)->Arg(1 << 20)

BENCHMARK(BM_Crc32c_Hardware) WV_CRC_SIZES;
BENCHMARK(BM_Crc32c_HardwareNoClmul) WV_CRC_SIZES;
BENCHMARK(BM_Crc32c_HardwareBigEndian) WV_CRC_SIZES;
BENCHMARK(BM_Crc32c_Fast) WV_CRC_SIZES;
#if defined(__x86_64__)
BENCHMARK(BM_Crc32c_BareInstructionChain) WV_CRC_SIZES;
BENCHMARK(BM_Crc32c_BareInstructionThroughput) WV_CRC_SIZES;
#endif
BENCHMARK(BM_Crc32c_Soft) WV_CRC_SIZES;
BENCHMARK(BM_Crc32_Soft) WV_CRC_SIZES;
BENCHMARK(BM_Crc32_Zlib) WV_CRC_SIZES;

} // namespace

BENCHMARK_MAIN();
