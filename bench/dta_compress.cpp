// The 6-bit text form of stored fields, compression and expansion, against
// zlib deflating and inflating the same texts: 4,096 field values of 8 to
// 120 bytes, shaped like rows (names, codes, comments), steady state and
// first use. zlib runs as a user compressing many small values would run
// it: one stream each way with compress()'s own settings, kept and reset
// between values, never set up anew. (A window and hash table sized for
// values this short, the least zlib can be asked to clear at a reset, save
// it about 5%: not worth a second competitor.)
// Target: the 6-bit form at least 5x faster than zlib in both directions.
//
//   build/bench/bench_dta_compress
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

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

// One deflate stream and one inflate stream, kept for every value.
struct Zlib {
    z_stream def{}, inf{};
    Zlib(int window_bits, int mem_level)
    {
        if (deflateInit2(&def, Z_DEFAULT_COMPRESSION, Z_DEFLATED, window_bits, mem_level,
                         Z_DEFAULT_STRATEGY) != Z_OK ||
            inflateInit2(&inf, window_bits) != Z_OK) {
            fprintf(stderr, "zlib did not start\n");
            exit(1);
        }
    }
    ~Zlib()
    {
        deflateEnd(&def);
        inflateEnd(&inf);
    }
    // The deflated form of one value into out; its length, or 0.
    size_t deflate_one(const std::string &v, uint8_t *out, size_t cap)
    {
        deflateReset(&def);
        def.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(v.data()));
        def.avail_in = static_cast<uInt>(v.size());
        def.next_out = out;
        def.avail_out = static_cast<uInt>(cap);
        return deflate(&def, Z_FINISH) == Z_STREAM_END ? cap - def.avail_out : 0;
    }
    size_t inflate_one(const std::vector<uint8_t> &f, uint8_t *out, size_t cap)
    {
        inflateReset(&inf);
        inf.next_in = const_cast<Bytef *>(f.data());
        inf.avail_in = static_cast<uInt>(f.size());
        inf.next_out = out;
        inf.avail_out = static_cast<uInt>(cap);
        return inflate(&inf, Z_FINISH) == Z_STREAM_END ? cap - inf.avail_out : 0;
    }
};

// compress()'s settings: the 32 KB window and the default hash table.
constexpr int kWindowBits = 15, kMemLevel = 8;

struct ZlibForms {
    Zlib z;
    std::vector<std::vector<uint8_t>> forms; // the texts deflated by z
    ZlibForms(int window_bits, int mem_level) : z(window_bits, mem_level)
    {
        uint8_t out[512], back[512];
        for (const std::string &v : texts().values) {
            const size_t n = z.deflate_one(v, out, sizeof out);
            // The stream must give the text back, or the comparison is void.
            if (n == 0 ||
                z.inflate_one(std::vector<uint8_t>(out, out + n), back, sizeof back) != v.size() ||
                memcmp(back, v.data(), v.size()) != 0) {
                fprintf(stderr, "zlib does not give the text back\n");
                exit(1);
            }
            forms.emplace_back(out, out + n);
        }
    }
};

ZlibForms &zlib()
{
    static ZlibForms z(kWindowBits, kMemLevel);
    return z;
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

void zlib_deflate()
{
    ZlibForms &z = zlib();
    for (const std::string &v : texts().values)
        benchmark::DoNotOptimize(z.z.deflate_one(v, g_out, sizeof g_out));
}

void zlib_inflate()
{
    ZlibForms &z = zlib();
    for (const auto &f : z.forms)
        benchmark::DoNotOptimize(z.z.inflate_one(f, g_out, sizeof g_out));
}

using Op = void (*)();

void first(benchmark::State &state, Op op)
{
    texts();
    zlib();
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
    {"zlib_deflate", zlib_deflate},
    {"zlib_inflate", zlib_inflate},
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
        rep.use_table({{"6bit_compress", "zlib_deflate", ">= 5x", 5},
                       {"6bit_expand", "zlib_inflate", ">= 5x", 5}},
                      t);
    });
}
