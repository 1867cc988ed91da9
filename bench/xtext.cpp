// Canonical decimal text against std::to_chars of the same digits as an
// int64, and base64 against OpenSSL's EVP_EncodeBlock (loaded with dlopen;
// the library itself never uses it). Each contender also runs once in a
// fresh process (first use). The ratios are printed beside their targets at
// the end.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include <charconv>
#include <random>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "wv/nbin.h"
#include "wv/xdec.h"
#include "wv/xdec_cast.h"

namespace
{

constexpr size_t kCount = 256;

// Decimals of 1 to 18 digits with 0 to all of them after the point, and
// the same digits as int64.
struct Numbers {
    std::vector<xdec> dec;
    std::vector<int64_t> ints;
    Numbers()
    {
        // A fixed seed gives every run the same 256 numbers, so the decimal and the int64
        // benchmarks always format the same digits.
        std::mt19937_64 rng(110);
        for (size_t i = 0; i < kCount; i++) {
            // The digit count is 1 to 18, so the largest value is below 10^18 and fits in an int64
            // without overflow.
            const int n = 1 + static_cast<int>(rng() % 18);
            // The leading digit is drawn from 1 to 9, so v has exactly n digits: with n = 3 and
            // draws 4, 0, 7 the value is 407.
            int64_t v = 1 + static_cast<int64_t>(rng() % 9);
            for (int k = 1; k < n; k++)
                v = v * 10 + static_cast<int64_t>(rng() % 10);
            if (rng() % 2)
                v = -v;
            // rng() % (n + 1) gives a scale from 0 to n, so anything from no digits after the
            // point up to all of them is possible: 407 with scale 2 is 4.07, and with scale 3 it
            // is 0.407.
            const uint16_t scale = static_cast<uint16_t>(rng() % (n + 1));
            xdec d;
            (void)xdec_from_dec_int64(&d, v, scale);
            dec.push_back(d);
            ints.push_back(v);
        }
    }
};
const Numbers &numbers()
{
    // The set is built on the first call and shared by every benchmark that calls numbers()
    // afterwards.
    static const Numbers n;
    return n;
}

using EncodeBlock = int (*)(unsigned char *, const unsigned char *, int);
EncodeBlock openssl_encode()
{
    // The lambda runs once, and its result is cached, including nullptr when neither library name
    // opens. Benchmarks check for nullptr and skip instead of calling it.
    static EncodeBlock fn = [] {
        // The versioned soname is tried first, then the unversioned name.
        void *h = dlopen("libcrypto.so.3", RTLD_NOW);
        if (h == nullptr)
            h = dlopen("libcrypto.so", RTLD_NOW);
        return h != nullptr ? reinterpret_cast<EncodeBlock>(dlsym(h, "EVP_EncodeBlock")) : nullptr;
    }();
    return fn;
}

// Each size gets one buffer, filled with bytes from an mt19937 seeded by that size, so the
// contents repeat from run to run. std::map does not move its nodes, so the returned reference
// stays valid as other sizes are added.
std::vector<uint8_t> &bytes(size_t n)
{
    static std::map<size_t, std::vector<uint8_t>> m;
    auto &v = m[n];
    if (v.empty()) {
        std::mt19937 rng(static_cast<uint32_t>(n));
        v.resize(n);
        for (auto &b : v)
            b = static_cast<uint8_t>(rng());
    }
    return v;
}

void BM_XdecCanonicalText(benchmark::State &state)
{
    const Numbers &n = numbers();
    char buf[64];
    size_t i = 0;
    for (auto _ : state) {
        uint32_t len = 0;
        benchmark::DoNotOptimize(xdec_to_char2(&n.dec[i], buf, 63, &len));
        benchmark::DoNotOptimize(buf);
        // The index wraps at kCount, so successive iterations format different values instead of
        // one cached result.
        i = (i + 1) % kCount;
    }
}

void BM_Int64ToChars(benchmark::State &state)
{
    const Numbers &n = numbers();
    char buf[64];
    size_t i = 0;
    for (auto _ : state) {
        // An int64 needs at most 20 characters with its sign, so to_chars always fits in the
        // 64-byte buffer and the terminator after it also fits.
        auto r = std::to_chars(buf, buf + sizeof buf, n.ints[i]);
        *r.ptr = '\0';
        benchmark::DoNotOptimize(r.ptr);
        benchmark::DoNotOptimize(buf);
        i = (i + 1) % kCount;
    }
}

void BM_Base64(benchmark::State &state)
{
    const auto &b = bytes(static_cast<size_t>(state.range(0)));
    // Each 3-byte group becomes 4 characters, rounded up, plus one for a terminator. For example,
    // 48 bytes need 65 and 3000 bytes need 4001.
    std::vector<char> out((b.size() + 2) / 3 * 4 + 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(base64_encode(b.data(), static_cast<uint32_t>(b.size()),
                                               out.data(), static_cast<uint32_t>(out.size())));
        benchmark::DoNotOptimize(out.data());
    }
    // Throughput is counted in input bytes, so both base64 contenders report on the same scale.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * b.size()));
}

void BM_OpenSslBase64(benchmark::State &state)
{
    const EncodeBlock fn = openssl_encode();
    if (fn == nullptr) {
        state.SkipWithError("libcrypto not found");
        return;
    }
    const auto &b = bytes(static_cast<size_t>(state.range(0)));
    std::vector<unsigned char> out((b.size() + 2) / 3 * 4 + 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(fn(out.data(), b.data(), static_cast<int>(b.size())));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * b.size()));
}

void BM_First_XdecCanonicalText(benchmark::State &state)
{
    const Numbers &n = numbers();
    wvbench::first_use(state, [&n] {
        char buf[64];
        uint32_t len = 0;
        benchmark::DoNotOptimize(xdec_to_char2(&n.dec[0], buf, 63, &len));
        benchmark::DoNotOptimize(buf);
    });
}
void BM_First_Int64ToChars(benchmark::State &state)
{
    const Numbers &n = numbers();
    wvbench::first_use(state, [&n] {
        char buf[64];
        auto r = std::to_chars(buf, buf + sizeof buf, n.ints[0]);
        benchmark::DoNotOptimize(r.ptr);
        benchmark::DoNotOptimize(buf);
    });
}
void BM_First_Base64(benchmark::State &state)
{
    // A 48-byte input encodes to 64 characters; the 65-byte buffer leaves room for a terminator.
    const auto &b = bytes(48);
    wvbench::first_use(state, [&b] {
        char out[65];
        benchmark::DoNotOptimize(base64_encode(b.data(), 48, out, sizeof out));
        benchmark::DoNotOptimize(out);
    });
}
void BM_First_OpenSslBase64(benchmark::State &state)
{
    const auto &b = bytes(48);
    const EncodeBlock fn = openssl_encode(); // loaded before the fork: the call is timed
    if (fn == nullptr) {
        state.SkipWithError("libcrypto not found");
        return;
    }
    wvbench::first_use(state, [&b, fn] {
        unsigned char out[65];
        benchmark::DoNotOptimize(fn(out, b.data(), 48));
        benchmark::DoNotOptimize(out);
    });
}

// With a fixed iteration count and manual time, the registered name gains the
// "/iterations:200/manual_time" suffix that the first-use entries in kPairs must match exactly.
BENCHMARK(BM_First_XdecCanonicalText)->UseManualTime()->Iterations(200);
BENCHMARK(BM_First_Int64ToChars)->UseManualTime()->Iterations(200);
BENCHMARK(BM_First_Base64)->UseManualTime()->Iterations(200);
BENCHMARK(BM_First_OpenSslBase64)->UseManualTime()->Iterations(200);
BENCHMARK(BM_XdecCanonicalText);
BENCHMARK(BM_Int64ToChars);
// Each Arg becomes a "/N" suffix on the name, as in "BM_Base64/48", and is read back through
// state.range(0).
BENCHMARK(BM_Base64)->Arg(48)->Arg(3000)->Arg(65536);
BENCHMARK(BM_OpenSslBase64)->Arg(48)->Arg(3000)->Arg(65536);

// Each entry pairs one of ours, one of theirs, and a target ratio. The first-use pairs carry 0,
// and main passes the "(first use)" label for untargeted rows.
const std::vector<wvbench::Pair> kPairs = {
    {"BM_XdecCanonicalText", "BM_Int64ToChars", 2},
    {"BM_Base64/48", "BM_OpenSslBase64/48", 1.5},
    {"BM_Base64/3000", "BM_OpenSslBase64/3000", 1.5},
    {"BM_Base64/65536", "BM_OpenSslBase64/65536", 1.5},
    {"BM_First_XdecCanonicalText/iterations:200/manual_time",
     "BM_First_Int64ToChars/iterations:200/manual_time", 0},
    {"BM_First_Base64/iterations:200/manual_time",
     "BM_First_OpenSslBase64/iterations:200/manual_time", 0},
};

} // namespace

int main(int argc, char **argv)
{
    return wvbench::run_and_report(argc, argv, [](const wvbench::RatioReporter &reporter) {
        reporter.ratios(kPairs, {.ours = 55, .theirs = 50, .untargeted = "(first use)"});
    });
}
