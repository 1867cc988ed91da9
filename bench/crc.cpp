// CRC-32C: the instruction path against the bare instruction over the same
// buffer (one dependent chain, and three independent chains, which is the
// instruction's throughput limit) and against the table path. CRC-32: the
// entry point and each folding path against the table path, zlib's crc32 and
// ISA-L's crc32_gzip_refl in the same process, at steady state and on the
// first call of a fresh process.
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <string.h>

#include <random>
#include <vector>

#include "bench_ratio.h"
#include "pub/utl/utl_crc_internal.h"
#include "wv/utl_crc.h"

#if defined(__x86_64__)
#include <nmmintrin.h>
#endif

#if WV_HAVE_ISAL
#include <isa-l/crc.h>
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

using zcrc_t = unsigned long (*)(unsigned long, const unsigned char *, unsigned int);

// zlib as the library loads it: by name at run time.
zcrc_t zlib_crc32()
{
    static zcrc_t zcrc = [] {
        void *h = dlopen("libz.so", RTLD_NOW);
        if (h == nullptr)
            h = dlopen("libz.so.1", RTLD_NOW);
        return h != nullptr ? reinterpret_cast<zcrc_t>(dlsym(h, "crc32")) : nullptr;
    }();
    return zcrc;
}

// Every CRC-32 contender, called directly but for zlib. The library's entry
// point is timed as callers see it; the table path is what it was before.
enum class Crc32Contender { entry, soft, fold128, fold256, fold512, zlib, isal };

bool crc32_contender_runs(benchmark::State &state, Crc32Contender c)
{
    using wv::crc::Crc32Path;
    const char *lacks = nullptr;
    switch (c) {
    case Crc32Contender::fold128:
        lacks = wv::crc::crc32_path_supported(Crc32Path::fold128) ? nullptr : "no PCLMULQDQ";
        break;
    case Crc32Contender::fold256:
        lacks = wv::crc::crc32_path_supported(Crc32Path::fold256) ? nullptr : "no VPCLMULQDQ";
        break;
    case Crc32Contender::fold512:
        lacks = wv::crc::crc32_path_supported(Crc32Path::fold512) ? nullptr : "no AVX-512";
        break;
    case Crc32Contender::zlib:
        lacks = zlib_crc32() != nullptr ? nullptr : "zlib is not installed";
        break;
    case Crc32Contender::isal:
#if !WV_HAVE_ISAL
        lacks = "built without ISA-L";
#endif
        break;
    default:
        break;
    }
    if (lacks != nullptr)
        state.SkipWithError(lacks);
    return lacks == nullptr;
}

template <Crc32Contender C> uint32_t crc32_by(const uint8_t *p, uint32_t n)
{
    using wv::crc::Crc32Path;
    if constexpr (C == Crc32Contender::entry)
        return utl_calc_crc32(p, n);
    else if constexpr (C == Crc32Contender::soft)
        return utl_calc_crc32_soft(p, n);
    else if constexpr (C == Crc32Contender::fold128)
        return wv::crc::crc32_on(Crc32Path::fold128, p, n);
    else if constexpr (C == Crc32Contender::fold256)
        return wv::crc::crc32_on(Crc32Path::fold256, p, n);
    else if constexpr (C == Crc32Contender::fold512)
        return wv::crc::crc32_on(Crc32Path::fold512, p, n);
    else if constexpr (C == Crc32Contender::zlib)
        return static_cast<uint32_t>(zlib_crc32()(0, p, n));
#if WV_HAVE_ISAL
    else if constexpr (C == Crc32Contender::isal)
        return crc32_gzip_refl(0, p, n);
#endif
    else
        return 0;
}

template <Crc32Contender C> void BM_Crc32(benchmark::State &state)
{
    if (!crc32_contender_runs(state, C))
        return;
    // A contender that computes something else would win for nothing.
    uint32_t n = static_cast<uint32_t>(state.range(0));
    if (crc32_by<C>(buffer().data(), n) != utl_calc_crc32_soft(buffer().data(), n)) {
        state.SkipWithError("result differs from the table path");
        return;
    }
    run(state, [](const uint8_t *p, uint32_t n) { return crc32_by<C>(p, n); });
}

// The first call in a fresh process: each iteration forks a child that has
// never run the contender and times its one call there, with its code pages
// not yet mapped, its caches and predictors cold, and ISA-L's choice of
// function and lazy binding still to be made. The library chose its path while
// it loaded, before the fork, as it does for every caller. These run before
// any steady-state benchmark so that no contender has run in this process.
template <Crc32Contender C> void BM_Crc32_FirstCall(benchmark::State &state)
{
    if (!crc32_contender_runs(state, C))
        return;
    const uint8_t *p = buffer().data();
    uint32_t n = static_cast<uint32_t>(state.range(0));
    wvbench::first_use(state, [p, n] { benchmark::DoNotOptimize(crc32_by<C>(p, n)); });
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n);
}

#define WV_CRC_SIZES ->Arg(64)->Arg(1 << 10)->Arg(64 << 10)->Arg(1 << 20)

#define WV_CRC32_FIRST(c)                                                                          \
    BENCHMARK_TEMPLATE(BM_Crc32_FirstCall, Crc32Contender::c)                                      \
        ->Name("BM_Crc32_FirstCall_" #c) WV_CRC_SIZES->UseManualTime()                             \
        ->Iterations(200)
#define WV_CRC32(c)                                                                                \
    BENCHMARK_TEMPLATE(BM_Crc32, Crc32Contender::c)->Name("BM_Crc32_" #c) WV_CRC_SIZES

WV_CRC32_FIRST(entry);
WV_CRC32_FIRST(soft);
WV_CRC32_FIRST(zlib);
WV_CRC32_FIRST(isal);
WV_CRC32(entry);
// Message sizes around the point where the entry point leaves the tables.
void small_sizes(benchmark::internal::Benchmark *b)
{
    for (int n : {8, 15, 16, 20, 32, 48, 100, 200})
        b->Arg(n);
}
BENCHMARK_TEMPLATE(BM_Crc32, Crc32Contender::entry)
    ->Name("BM_Crc32_small_entry")
    ->Apply(small_sizes);
BENCHMARK_TEMPLATE(BM_Crc32, Crc32Contender::soft)->Name("BM_Crc32_small_soft")->Apply(small_sizes);
WV_CRC32(soft);
WV_CRC32(fold128);
WV_CRC32(fold256);
WV_CRC32(fold512);
WV_CRC32(zlib);
WV_CRC32(isal);

BENCHMARK(BM_Crc32c_Hardware) WV_CRC_SIZES;
BENCHMARK(BM_Crc32c_HardwareNoClmul) WV_CRC_SIZES;
BENCHMARK(BM_Crc32c_HardwareBigEndian) WV_CRC_SIZES;
BENCHMARK(BM_Crc32c_Fast) WV_CRC_SIZES;
#if defined(__x86_64__)
BENCHMARK(BM_Crc32c_BareInstructionChain) WV_CRC_SIZES;
BENCHMARK(BM_Crc32c_BareInstructionThroughput) WV_CRC_SIZES;
#endif
BENCHMARK(BM_Crc32c_Soft) WV_CRC_SIZES;

} // namespace

BENCHMARK_MAIN();
