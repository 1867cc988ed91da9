// The string compare with flag 0x100 (bytewise) against memcmp in the same
// process, on equal strings of 16 and 200 bytes: the case where the compare
// has to read every byte and then decide by lengths and blank counts. Also
// once in a fresh process (first use).
#include <benchmark/benchmark.h>
#include <string.h>

#include <string>
#include <vector>

#include "bench_ratio.h"
#include "wv/nstr.h"

namespace
{

// Two separate buffers holding equal bytes, with an nstr over each, so both compares read two
// distinct regions.
struct Cells {
    std::string a, b;
    nstr x{}, y{};
    explicit Cells(size_t n) : a(n, 'k'), b(n, 'k')
    {
        // Fills with a repeating alphabet: byte 27 is 'b'.
        for (size_t i = 0; i < n; ++i)
            a[i] = b[i] = static_cast<char>('a' + i % 26);
        nstr_assign_fast(&x, static_cast<uint32_t>(n), a.data());
        nstr_assign_fast(&y, static_cast<uint32_t>(n), b.data());
    }
};

// Only 16 is told apart; any other size gets the 200-byte cells.
Cells &cells(size_t n)
{
    static Cells c16(16), c200(200);
    return n == 16 ? c16 : c200;
}

void BM_NstrCmp(benchmark::State &state)
{
    Cells &c = cells(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        // Hides the addresses from the optimizer so the compare cannot be lifted out of the loop.
        benchmark::DoNotOptimize(&c.x);
        benchmark::DoNotOptimize(&c.y);
        // Called with a null context and flag 0x100.
        int32_t r = nstr_cmp(nullptr, &c.x, &c.y, 0x100);
        benchmark::DoNotOptimize(r);
    }
}

void BM_Memcmp(benchmark::State &state)
{
    Cells &c = cells(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        const char *p = c.a.data();
        const char *q = c.b.data();
        benchmark::DoNotOptimize(p);
        benchmark::DoNotOptimize(q);
        // Compares the full length of a, which equals b's.
        int r = memcmp(p, q, c.a.size());
        benchmark::DoNotOptimize(r);
    }
}

BENCHMARK(BM_NstrCmp)->Arg(16)->Arg(200);
BENCHMARK(BM_Memcmp)->Arg(16)->Arg(200);

// First use measures only the 200-byte cells.
void BM_First_NstrCmp(benchmark::State &state)
{
    Cells &c = cells(200);
    wvbench::first_use(state,
                       [&c] { benchmark::DoNotOptimize(nstr_cmp(nullptr, &c.x, &c.y, 0x100)); });
}

void BM_First_Memcmp(benchmark::State &state)
{
    Cells &c = cells(200);
    wvbench::first_use(state, [&c] {
        const char *p = c.a.data();
        benchmark::DoNotOptimize(p);
        benchmark::DoNotOptimize(memcmp(p, c.b.data(), c.a.size()));
    });
}

// Manual timing over 200 iterations, as first_use reports its own times.
BENCHMARK(BM_First_NstrCmp)->UseManualTime()->Iterations(200);
BENCHMARK(BM_First_Memcmp)->UseManualTime()->Iterations(200);

} // namespace

int main(int argc, char **argv)
{
    // Both pairs must compare equal, since the benchmark is meant for the equal case; otherwise
    // the process exits with 1 before timing anything.
    if (nstr_cmp(nullptr, &cells(16).x, &cells(16).y, 0x100) != 0 ||
        nstr_cmp(nullptr, &cells(200).x, &cells(200).y, 0x100) != 0) {
        fprintf(stderr, "the cells do not compare equal\n");
        return 1;
    }
    return wvbench::run_and_report(argc, argv, [](const wvbench::RatioReporter &reporter) {
        // The steady pairs are held to 2; the first-use pair is given 0 in place of a target.
        reporter.ratios({
            {"BM_NstrCmp/16", "BM_Memcmp/16", 2},
            {"BM_NstrCmp/200", "BM_Memcmp/200", 2},
            {"BM_First_NstrCmp/iterations:200/manual_time",
             "BM_First_Memcmp/iterations:200/manual_time", 0},
        });
    });
}
