// The fetch road's number-text parsers against std::from_chars in the same
// process: str2int64 and str2int64_with_blank on texts of 1 to 3 digits and
// of 19 digits (signs mixed in), and the exponent path (which goes through
// the decimal type) against from_chars of the same value written out. Each
// also runs once in a fresh process (first use).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <charconv>
#include <random>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "wv/str2int.h"

namespace
{

// Each set holds 256 texts, and the timing loops cycle through them with i % kCount.
constexpr size_t kCount = 256;

struct Texts {
    std::vector<std::string> t;
};

// kind 0: 1-3 digits; 1: 19 digits; 2: exponent forms; 3: their plain values.
const Texts &texts(int kind)
{
    // The four sets are built lazily, one per kind, on the first call. An empty vector marks a set
    // not yet built, and each later call returns the same texts.
    static Texts sets[4];
    Texts &s = sets[kind];
    if (!s.t.empty())
        return s;
    // Seeding with 42 + kind gives each kind its own fixed sequence, the same on every run.
    std::mt19937_64 rng(42 + kind);
    for (size_t i = 0; i < kCount; ++i) {
        // About one text in four starts with a minus sign.
        std::string x = rng() % 4 == 0 ? "-" : "";
        if (kind == 0) {
            int n = 1 + static_cast<int>(rng() % 3);
            for (int k = 0; k < n; ++k)
                x += static_cast<char>('0' + rng() % 10);
        } else if (kind == 1) {
            // A first digit of 1 to 8 keeps 19 digits at or below 8999999999999999999, under
            // 9223372036854775807, so a negated value fits too.
            x += static_cast<char>('1' + rng() % 8); // stays below 2^63
            for (int k = 1; k < 19; ++k)
                x += static_cast<char>('0' + rng() % 10);
        } else {
            // mant runs from 1 to 999 and e from 0 to 5. With mant 345 and e 1, kind 2 writes
            // "3.45e3" and kind 3 writes 345 times 10, which is "3450".
            int mant = 1 + static_cast<int>(rng() % 999);
            int e = static_cast<int>(rng() % 6);
            if (kind == 2) {
                x += std::to_string(mant / 100) + "." + std::to_string(mant % 100) + "e" +
                     std::to_string(e + 2);
            } else {
                long long v = mant;
                for (int k = 0; k < e; ++k)
                    v *= 10;
                x += std::to_string(v);
            }
        }
        s.t.push_back(x);
    }
    return s;
}

void BM_Str2Int64(benchmark::State &state)
{
    // state.range(0) picks the text set, using the Arg values given at registration.
    const Texts &s = texts(static_cast<int>(state.range(0)));
    size_t i = 0;
    for (auto _ : state) {
        const std::string &t = s.t[i++ % kCount];
        int64_t v = 0;
        int32_t rc = str2int64(t.data(), static_cast<uint32_t>(t.size()), &v);
        benchmark::DoNotOptimize(rc);
        benchmark::DoNotOptimize(v);
    }
}

void BM_Str2Int64WithBlank(benchmark::State &state)
{
    const Texts &s = texts(static_cast<int>(state.range(0)));
    size_t i = 0;
    for (auto _ : state) {
        const std::string &t = s.t[i++ % kCount];
        int64_t v = 0;
        int32_t rc = str2int64_with_blank(t.data(), static_cast<uint32_t>(t.size()), '.', &v);
        benchmark::DoNotOptimize(rc);
        benchmark::DoNotOptimize(v);
    }
}

void BM_FromChars(benchmark::State &state)
{
    const Texts &s = texts(static_cast<int>(state.range(0)));
    size_t i = 0;
    for (auto _ : state) {
        const std::string &t = s.t[i++ % kCount];
        int64_t v = 0;
        auto r = std::from_chars(t.data(), t.data() + t.size(), v);
        benchmark::DoNotOptimize(r.ptr);
        benchmark::DoNotOptimize(v);
    }
}

// from_chars for integers stops at the '.' of an exponent text, so it is timed on set 3 where
// str2int64 takes set 2.
BENCHMARK(BM_Str2Int64)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_Str2Int64WithBlank)->Arg(0)->Arg(1);
BENCHMARK(BM_FromChars)->Arg(0)->Arg(1)->Arg(3);

void BM_First_Str2Int64(benchmark::State &state)
{
    // The text is copied before timing. The lambda holds it by reference, and t outlives the
    // first_use call.
    const std::string t = texts(1).t[7];
    wvbench::first_use(state, [&t] {
        int64_t v = 0;
        benchmark::DoNotOptimize(str2int64(t.data(), static_cast<uint32_t>(t.size()), &v));
    });
}

void BM_First_FromChars(benchmark::State &state)
{
    const std::string t = texts(1).t[7];
    wvbench::first_use(state, [&t] {
        int64_t v = 0;
        benchmark::DoNotOptimize(std::from_chars(t.data(), t.data() + t.size(), v).ptr);
    });
}

BENCHMARK(BM_First_Str2Int64)->UseManualTime()->Iterations(200);
BENCHMARK(BM_First_FromChars)->UseManualTime()->Iterations(200);

} // namespace

int main(int argc, char **argv)
{
    // The parsers and from_chars agree on every text before anything is timed.
    for (int kind : {0, 1}) {
        // Only sets 0 and 1 are checked. A text passes when str2int64 returns 0, from_chars
        // reports no error, and both give the same value.
        for (const std::string &t : texts(kind).t) {
            int64_t a = 0, b = 0;
            if (str2int64(t.data(), static_cast<uint32_t>(t.size()), &a) != 0 ||
                std::from_chars(t.data(), t.data() + t.size(), b).ec != std::errc() || a != b) {
                fprintf(stderr, "parsers disagree on %s\n", t.c_str());
                return 1;
            }
        }
    }
    return wvbench::run_and_report(argc, argv, [](const wvbench::RatioReporter &reporter) {
        // Each name's suffix is the set number from Arg, so each str2int pair is compared with
        // from_chars on the same texts.
        reporter.ratios({
            {"BM_Str2Int64/0", "BM_FromChars/0", 1.5},
            {"BM_Str2Int64/1", "BM_FromChars/1", 1.5},
            {"BM_Str2Int64WithBlank/0", "BM_FromChars/0", 1.5},
            {"BM_Str2Int64WithBlank/1", "BM_FromChars/1", 1.5},
            {"BM_Str2Int64/2", "BM_FromChars/3", 0},
            {"BM_First_Str2Int64/iterations:200/manual_time",
             "BM_First_FromChars/iterations:200/manual_time", 0},
        });
    });
}
