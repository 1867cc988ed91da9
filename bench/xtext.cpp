// Canonical decimal text against std::to_chars of the same digits as an
// int64, and base64 against OpenSSL's EVP_EncodeBlock (loaded with dlopen;
// the library itself never uses it). Each contender also runs once in a
// fresh process (first use). The ratios are printed beside their targets at
// the end.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <charconv>
#include <map>
#include <random>
#include <string>
#include <vector>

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
        std::mt19937_64 rng(110);
        for (size_t i = 0; i < kCount; i++) {
            const int n = 1 + static_cast<int>(rng() % 18);
            int64_t v = 1 + static_cast<int64_t>(rng() % 9);
            for (int k = 1; k < n; k++)
                v = v * 10 + static_cast<int64_t>(rng() % 10);
            if (rng() % 2)
                v = -v;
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
    static const Numbers n;
    return n;
}

using EncodeBlock = int (*)(unsigned char *, const unsigned char *, int);
EncodeBlock openssl_encode()
{
    static EncodeBlock fn = [] {
        void *h = dlopen("libcrypto.so.3", RTLD_NOW);
        if (h == nullptr)
            h = dlopen("libcrypto.so", RTLD_NOW);
        return h != nullptr ? reinterpret_cast<EncodeBlock>(dlsym(h, "EVP_EncodeBlock")) : nullptr;
    }();
    return fn;
}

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
        i = (i + 1) % kCount;
    }
}

void BM_Int64ToChars(benchmark::State &state)
{
    const Numbers &n = numbers();
    char buf[64];
    size_t i = 0;
    for (auto _ : state) {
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
    std::vector<char> out((b.size() + 2) / 3 * 4 + 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(base64_encode(b.data(), static_cast<uint32_t>(b.size()),
                                               out.data(), static_cast<uint32_t>(out.size())));
        benchmark::DoNotOptimize(out.data());
    }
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

double now_ns()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

// First use: each iteration forks a child in which the contender has never
// run and times its one call there. The operands are made before the fork.
template <typename Fn> void first_use(benchmark::State &state, Fn fn)
{
    for (auto _ : state) {
        int fd[2];
        if (pipe(fd) != 0) {
            state.SkipWithError("pipe failed");
            return;
        }
        const pid_t pid = fork();
        if (pid == 0) {
            close(fd[0]);
            const double t0 = now_ns();
            fn();
            const double ns = now_ns() - t0;
            const ssize_t w = write(fd[1], &ns, sizeof ns);
            _exit(w == sizeof ns ? 0 : 1);
        }
        close(fd[1]);
        double ns = -1;
        const ssize_t got = pid > 0 ? read(fd[0], &ns, sizeof ns) : -1;
        close(fd[0]);
        int status = 0;
        if (pid > 0)
            waitpid(pid, &status, 0);
        if (got != sizeof ns || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the child process failed");
            return;
        }
        state.SetIterationTime(ns * 1e-9);
    }
}

void BM_First_XdecCanonicalText(benchmark::State &state)
{
    const Numbers &n = numbers();
    first_use(state, [&n] {
        char buf[64];
        uint32_t len = 0;
        benchmark::DoNotOptimize(xdec_to_char2(&n.dec[0], buf, 63, &len));
        benchmark::DoNotOptimize(buf);
    });
}
void BM_First_Int64ToChars(benchmark::State &state)
{
    const Numbers &n = numbers();
    first_use(state, [&n] {
        char buf[64];
        auto r = std::to_chars(buf, buf + sizeof buf, n.ints[0]);
        benchmark::DoNotOptimize(r.ptr);
        benchmark::DoNotOptimize(buf);
    });
}
void BM_First_Base64(benchmark::State &state)
{
    const auto &b = bytes(48);
    first_use(state, [&b] {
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
    first_use(state, [&b, fn] {
        unsigned char out[65];
        benchmark::DoNotOptimize(fn(out, b.data(), 48));
        benchmark::DoNotOptimize(out);
    });
}

BENCHMARK(BM_First_XdecCanonicalText)->UseManualTime()->Iterations(200);
BENCHMARK(BM_First_Int64ToChars)->UseManualTime()->Iterations(200);
BENCHMARK(BM_First_Base64)->UseManualTime()->Iterations(200);
BENCHMARK(BM_First_OpenSslBase64)->UseManualTime()->Iterations(200);
BENCHMARK(BM_XdecCanonicalText);
BENCHMARK(BM_Int64ToChars);
BENCHMARK(BM_Base64)->Arg(48)->Arg(3000)->Arg(65536);
BENCHMARK(BM_OpenSslBase64)->Arg(48)->Arg(3000)->Arg(65536);

// Keeps each run's time per iteration for the ratio table.
class RatioReporter : public benchmark::ConsoleReporter
{
  public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs)
            if (!r.error_occurred)
                ns_[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void ratios() const
    {
        struct Pair {
            const char *ours, *theirs;
            double target;
        } pairs[] = {
            {"BM_XdecCanonicalText", "BM_Int64ToChars", 2},
            {"BM_Base64/48", "BM_OpenSslBase64/48", 1.5},
            {"BM_Base64/3000", "BM_OpenSslBase64/3000", 1.5},
            {"BM_Base64/65536", "BM_OpenSslBase64/65536", 1.5},
            {"BM_First_XdecCanonicalText/iterations:200/manual_time",
             "BM_First_Int64ToChars/iterations:200/manual_time", 0},
            {"BM_First_Base64/iterations:200/manual_time",
             "BM_First_OpenSslBase64/iterations:200/manual_time", 0},
        };
        printf("\n%-55s %-50s %8s  %s\n", "ours", "competitor", "ratio", "target");
        for (const Pair &p : pairs) {
            auto a = ns_.find(p.ours), b = ns_.find(p.theirs);
            if (a == ns_.end() || b == ns_.end())
                continue;
            const double r = a->second / b->second;
            if (p.target > 0)
                printf("%-55s %-50s %7.2fx  <= %.1fx %s\n", p.ours, p.theirs, r, p.target,
                       r <= p.target ? "met" : "MISSED");
            else
                printf("%-55s %-50s %7.2fx  (first use)\n", p.ours, p.theirs, r);
        }
    }

  private:
    std::map<std::string, double> ns_;
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.ratios();
    benchmark::Shutdown();
    return 0;
}
