// The UTF-16 conversion of wpi_exec_directW (a 200-character statement text
// to UTF-8, surrogates checked) against glibc's iconv from UTF-16LE to
// UTF-8 on a descriptor opened once; ASCII and mixed text, first use in a
// fresh process and the steady state.
#include <benchmark/benchmark.h>
#include <iconv.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <utility>

#include "bench_ratio.h"
#include "wpi/wide.h"

namespace
{

std::u16string g_ascii, g_mixed;
char g_out[1024];
iconv_t g_cd;

struct Setup {
    Setup()
    {
        const std::u16string words = u"select name, balance from accounts where id = 42 and ";
        while (g_ascii.size() < 200)
            g_ascii += words;
        g_ascii.resize(200);
        const std::u16string mixed =
            u"select \u540d\u524d, \u00e9t\u00e9 from t where x = '\u20ac' ";
        while (g_mixed.size() < 200)
            g_mixed += mixed;
        g_mixed.resize(200);
        g_cd = iconv_open("UTF-8", "UTF-16LE");
        if (g_cd == reinterpret_cast<iconv_t>(-1)) {
            fprintf(stderr, "no iconv descriptor\n");
            exit(1);
        }
    }
};
const Setup g_setup;

// What the twin does with its text: the count, then the conversion.
void ours(const std::u16string &s)
{
    const auto *w = reinterpret_cast<const uint8_t *>(s.data());
    const int64_t n = wpi_utf16_to_utf8(w, static_cast<int64_t>(s.size()), nullptr);
    if (n > 0 && n < static_cast<int64_t>(sizeof g_out))
        benchmark::DoNotOptimize(wpi_utf16_to_utf8(w, static_cast<int64_t>(s.size()), g_out));
    benchmark::ClobberMemory();
}

void theirs(const std::u16string &s)
{
    char *in = const_cast<char *>(reinterpret_cast<const char *>(s.data()));
    size_t in_left = 2 * s.size();
    char *out = g_out;
    size_t out_left = sizeof g_out;
    benchmark::DoNotOptimize(iconv(g_cd, &in, &in_left, &out, &out_left));
    benchmark::ClobberMemory();
}

using Op = void (*)();
const std::pair<const char *, Op> kOps[] = {{"wide_ascii", [] { ours(g_ascii); }},
                                            {"iconv_ascii", [] { theirs(g_ascii); }},
                                            {"wide_mixed", [] { ours(g_mixed); }},
                                            {"iconv_mixed", [] { theirs(g_mixed); }}};

void first(benchmark::State &state, Op op)
{
    wvbench::first_use(state, op);
}

void steady(benchmark::State &state, Op op)
{
    for (auto _ : state)
        op();
}

} // namespace

int main(int argc, char **argv)
{
    wvbench::register_uses(kOps, first, steady, 100, benchmark::kNanosecond);
    return wvbench::run_and_report(argc, argv, [](const wvbench::RatioReporter &r) {
        wvbench::UseTable t;
        t.speedup = false;
        r.use_table({{"wide_ascii", "iconv_ascii", "<= 1.5x", 1.5},
                     {"wide_mixed", "iconv_mixed", "<= 1.5x", 1.5}},
                    t);
    });
}
