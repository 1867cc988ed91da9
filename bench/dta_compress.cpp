// The 6-bit text form of stored fields, compression and expansion, against
// zlib's compress of the same texts: 4,096 field values of 8 to 120 bytes,
// shaped like rows (names, codes, comments), steady state and first use.
// Target: the 6-bit form at least 5x faster than zlib in both directions.
//
//   build/bench/bench_dta_compress
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <utility>
#include <vector>

#include "bench_ratio.h"
#include "wv/dta_cpr.h"

namespace
{

struct Texts {
    std::vector<std::string> values;
    std::vector<std::vector<uint8_t>> forms; // their 6-bit forms
    size_t bytes = 0;
};

const Texts &texts()
{
    static const Texts t = [] {
        static const char *const words[] = {"Customer#000", "carefully", "final", "deposits",
                                            "BUILDING",     "sleep",     "42",    "MAIL",
                                            "ironic",       "requests",  "x-ray", "2024-03-01"};
        Texts r;
        unsigned x = 2463534242u;
        for (int i = 0; i < 4096; ++i) {
            std::string v;
            const size_t want = 8 + i % 113;
            while (v.size() < want) {
                x ^= x << 13;
                x ^= x >> 17;
                x ^= x << 5;
                v += words[x % 12];
                v += (x >> 8) % 7 == 0 ? ", " : " ";
            }
            v.resize(want);
            std::vector<uint8_t> f(DTA_CPR_6BIT_BOUND(v.size()));
            uint16_t n = 0;
            int16_t form = 0;
            dta_compress(v.data(), static_cast<uint32_t>(v.size()), f.data(), &n, &form);
            f.resize(n);
            r.bytes += v.size();
            r.values.push_back(std::move(v));
            r.forms.push_back(std::move(f));
        }
        return r;
    }();
    return t;
}

using zlib_fn = int (*)(uint8_t *, unsigned long *, const uint8_t *, unsigned long);

zlib_fn zlib_compress()
{
    static const zlib_fn fn = [] {
        void *h = dlopen("libz.so.1", RTLD_NOW);
        if (h == nullptr) {
            fprintf(stderr, "zlib missing: %s\n", dlerror());
            exit(1);
        }
        return reinterpret_cast<zlib_fn>(dlsym(h, "compress"));
    }();
    return fn;
}

uint8_t g_out[4096];

void six_compress()
{
    for (const std::string &v : texts().values) {
        uint16_t n = 0;
        int16_t form = 0;
        dta_compress(v.data(), static_cast<uint32_t>(v.size()), g_out, &n, &form);
        benchmark::DoNotOptimize(n);
    }
}

void six_expand()
{
    for (const auto &f : texts().forms) {
        uint16_t n = 0;
        benchmark::DoNotOptimize(
            dta_decompress(f.data(), static_cast<uint32_t>(f.size()), g_out, &n, 1));
    }
}

void zlib_each()
{
    const zlib_fn z = zlib_compress();
    for (const std::string &v : texts().values) {
        unsigned long n = sizeof g_out;
        benchmark::DoNotOptimize(
            z(g_out, &n, reinterpret_cast<const uint8_t *>(v.data()), v.size()));
    }
}

using Op = void (*)();

void first(benchmark::State &state, Op op)
{
    texts();
    zlib_compress();
    wvbench::first_use(state, op);
}

void steady(benchmark::State &state, Op op)
{
    for (auto _ : state)
        op();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * texts().bytes));
}

const std::pair<const char *, Op> kOps[] = {
    {"6bit_compress", six_compress},
    {"6bit_expand", six_expand},
    {"zlib_compress", zlib_each},
};

} // namespace

int main(int argc, char **argv)
{
    wvbench::register_uses(kOps, first, steady, 50, benchmark::kMicrosecond);
    return wvbench::run_and_report(argc, argv, [](const wvbench::RatioReporter &rep) {
        wvbench::UseTable t;
        t.ours = 14;
        t.theirs = 14;
        t.per_iteration = 4096;
        rep.use_table({{"6bit_compress", "zlib_compress", ">= 5x", 5},
                       {"6bit_expand", "zlib_compress", ">= 5x", 5}},
                      t);
    });
}
