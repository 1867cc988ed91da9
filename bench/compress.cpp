// One-shot compression through the wrapper against the same zlib and snappy
// calls made directly, on 4 KB, 64 KB and 1 MB of text shaped like result
// rows. Both sides use the same loaded libraries, so the difference is the
// wrapper's own cost: the loaded check, the argument checks and the length
// conversions.
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "wv/cpr.h"

namespace
{

// Rows of a result set as text: ids, names, amounts and dates.
const std::vector<uint8_t> &rows()
{
    // Built on the first call only; every size takes a prefix, so the 4 KB run compresses the
    // first 4096 bytes of the same rows the 1 MB run uses.
    static const std::vector<uint8_t> data = [] {
        static const char *const names[] = {"ANDERSON", "BAKER",   "CHEN",   "DUBOIS",
                                            "EVANS",    "FISCHER", "GARCIA", "HUANG"};
        std::string s;
        unsigned x = 12345;
        for (int id = 1; s.size() < (1u << 20); id++) {
            // Linear congruential steps from the fixed seed 12345 make the same text in every run,
            // so ratios stay comparable; separate bit ranges of x then pick the name, amount,
            // month, day and status.
            x = x * 1664525u + 1013904223u;
            char row[96];
            snprintf(row, sizeof row, "%d|%s|%u.%02u|2024-%02u-%02u|%s\n", id, names[x >> 29],
                     (x >> 8) % 100000, x % 100, (x >> 4) % 12 + 1, (x >> 12) % 28 + 1,
                     (x & 1) != 0 ? "SHIPPED" : "OPEN");
            s += row;
        }
        // The last row usually runs past 1 MiB; cutting to exactly 1048576 bytes makes the largest
        // benchmark size equal the whole buffer.
        s.resize(1u << 20);
        return std::vector<uint8_t>(s.begin(), s.end());
    }();
    return data;
}

// The libraries' calls resolved here, apart from the wrapper's table.
struct Direct {
    // Exits the process rather than let a benchmark time calls through a missing library: first
    // the direct symbols, then the wrapper's own load, which must report exactly 1 for both
    // libraries.
    Direct()
    {
        void *z = dlopen("libz.so.1", RTLD_NOW);
        void *s = dlopen("libsnappy.so.1", RTLD_NOW);
        if (z == nullptr || s == nullptr) {
            fprintf(stderr, "zlib or snappy missing: %s\n", dlerror());
            exit(1);
        }
        compress = reinterpret_cast<cpr_zlib_code_fn>(dlsym(z, "compress"));
        uncompress = reinterpret_cast<cpr_zlib_code_fn>(dlsym(z, "uncompress"));
        snappy_compress = reinterpret_cast<cpr_snappy_code_fn>(dlsym(s, "snappy_compress"));
        snappy_uncompress = reinterpret_cast<cpr_snappy_code_fn>(dlsym(s, "snappy_uncompress"));
        cpr_dll_init(CPR_LOAD_ZLIB | CPR_LOAD_SNAPPY);
        if (cpr_zlib_loaded() != 1 || cpr_snap_loaded() != 1) {
            fprintf(stderr, "the wrapper did not load zlib and snappy\n");
            exit(1);
        }
    }
    cpr_zlib_code_fn compress;
    cpr_zlib_code_fn uncompress;
    cpr_snappy_code_fn snappy_compress;
    cpr_snappy_code_fn snappy_uncompress;
};

// Built on the first call only, so the libraries are opened once per process however many
// benchmarks run.
const Direct &direct()
{
    static const Direct d;
    return d;
}

enum class Lib { zlib, snappy };

// The compressed form of the first n bytes, made directly.
std::vector<uint8_t> packed(Lib lib, uint32_t n)
{
    // Leaves room for more than n bytes: for n = 4096 it is 4096 + 682 + 64 = 4842, the same size
    // run() gives its output buffer.
    std::vector<uint8_t> out(n + n / 6 + 64);
    if (lib == Lib::zlib) {
        // The length is in-out, capacity in and bytes written out, and the resize keeps only the
        // compressed bytes that the uncompress runs take as input.
        unsigned long len = out.size();
        direct().compress(out.data(), &len, rows().data(), n);
        out.resize(len);
    } else {
        size_t len = out.size();
        direct().snappy_compress(reinterpret_cast<const char *>(rows().data()), n,
                                 reinterpret_cast<char *>(out.data()), &len);
        out.resize(len);
    }
    return out;
}

// Runs fn(in, in_len, out, out_cap) → bytes written, counting the plain
// bytes as processed.
template <typename Fn> void run(benchmark::State &state, bool unpack, Lib lib, Fn fn)
{
    // The wrapper compress lambdas never call direct(), so without this call they would reach
    // cpr_compress and cpr_snpy_compress with the wrapper's libraries never loaded.
    direct(); // loads the wrapper's libraries too
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    // The input is prepared once per run, outside the timed loop: the directly compressed form of
    // the first n bytes when unpacking, the plain n bytes otherwise.
    const std::vector<uint8_t> in =
        unpack ? packed(lib, n) : std::vector<uint8_t>(rows().begin(), rows().begin() + n);
    std::vector<uint8_t> out(n + n / 6 + 64);
    // Only the last iteration's result is kept and checked after the loop, so the check adds
    // nothing to the timed iterations.
    uint32_t written = 0;
    for (auto _ : state) {
        written = fn(in.data(), static_cast<uint32_t>(in.size()), out.data(),
                     static_cast<uint32_t>(out.size()));
        benchmark::DoNotOptimize(out.data());
    }
    // Each lambda returns 0 on a nonzero status, so 0 means a call failed; an uncompress must also
    // give back exactly the n bytes that were compressed.
    if (written == 0 || (unpack && written != n))
        state.SkipWithError("wrong length");
    // Both directions count n plain bytes per iteration, so compress and uncompress of one size
    // read on the same scale.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n);
    // Compressed over plain either way: when unpacking the input is the compressed form, so 16384
    // compressed bytes from a 65536-byte run give 0.25.
    state.counters["ratio"] = unpack ? double(in.size()) / n : double(written) / n;
}

void zlib_compress_direct(benchmark::State &state)
{
    run(state, false, Lib::zlib, [](const uint8_t *in, uint32_t n, uint8_t *out, uint32_t cap) {
        // zlib's lengths are unsigned long, so the uint32_t capacity is copied in and the written
        // length narrowed back.
        unsigned long len = cap;
        return direct().compress(out, &len, in, n) == 0 ? static_cast<uint32_t>(len) : 0u;
    });
}

void zlib_compress_wrapper(benchmark::State &state)
{
    run(state, false, Lib::zlib, [](const uint8_t *in, uint32_t n, uint8_t *out, uint32_t cap) {
        // The wrapper takes the capacity by pointer and writes the length back into it, so cap is
        // returned as the bytes written.
        return cpr_compress(out, &cap, in, n) == 0 ? cap : 0u;
    });
}

void zlib_uncompress_direct(benchmark::State &state)
{
    run(state, true, Lib::zlib, [](const uint8_t *in, uint32_t n, uint8_t *out, uint32_t cap) {
        unsigned long len = cap;
        return direct().uncompress(out, &len, in, n) == 0 ? static_cast<uint32_t>(len) : 0u;
    });
}

void zlib_uncompress_wrapper(benchmark::State &state)
{
    run(state, true, Lib::zlib, [](const uint8_t *in, uint32_t n, uint8_t *out, uint32_t cap) {
        return cpr_uncompress(out, &cap, in, n) == 0 ? cap : 0u;
    });
}

void snappy_compress_direct(benchmark::State &state)
{
    run(state, false, Lib::snappy, [](const uint8_t *in, uint32_t n, uint8_t *out, uint32_t cap) {
        size_t len = cap;
        return direct().snappy_compress(reinterpret_cast<const char *>(in), n,
                                        reinterpret_cast<char *>(out), &len) == 0
                   ? static_cast<uint32_t>(len)
                   : 0u;
    });
}

void snappy_compress_wrapper(benchmark::State &state)
{
    run(state, false, Lib::snappy, [](const uint8_t *in, uint32_t n, uint8_t *out, uint32_t cap) {
        // Snappy's argument order is input then output, unlike zlib's output first.
        return cpr_snpy_compress(in, n, out, &cap) == 0 ? cap : 0u;
    });
}

void snappy_uncompress_direct(benchmark::State &state)
{
    run(state, true, Lib::snappy, [](const uint8_t *in, uint32_t n, uint8_t *out, uint32_t cap) {
        size_t len = cap;
        return direct().snappy_uncompress(reinterpret_cast<const char *>(in), n,
                                          reinterpret_cast<char *>(out), &len) == 0
                   ? static_cast<uint32_t>(len)
                   : 0u;
    });
}

void snappy_uncompress_wrapper(benchmark::State &state)
{
    run(state, true, Lib::snappy, [](const uint8_t *in, uint32_t n, uint8_t *out, uint32_t cap) {
        return cpr_snpy_uncompress(in, n, out, &cap) == 0 ? cap : 0u;
    });
}

void sizes(benchmark::internal::Benchmark *b)
{
    // 4096, 65536 and 1048576 bytes; the largest is all of rows().
    b->Arg(4 << 10)->Arg(64 << 10)->Arg(1 << 20);
}

} // namespace

BENCHMARK(zlib_compress_direct)->Apply(sizes);
BENCHMARK(zlib_compress_wrapper)->Apply(sizes);
BENCHMARK(zlib_uncompress_direct)->Apply(sizes);
BENCHMARK(zlib_uncompress_wrapper)->Apply(sizes);
BENCHMARK(snappy_compress_direct)->Apply(sizes);
BENCHMARK(snappy_compress_wrapper)->Apply(sizes);
BENCHMARK(snappy_uncompress_direct)->Apply(sizes);
BENCHMARK(snappy_uncompress_wrapper)->Apply(sizes);

BENCHMARK_MAIN();
