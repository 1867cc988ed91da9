// Number formats beside the C library: TO_CHAR of a compiled
// '999,999,990.99' beside snprintf("%.2f") and std::to_chars (fixed, 2
// places) of the same value as a double, with the whole entry (compile per
// call) beside them; TO_NUMBER of "1,234,567.89" beside strtod and
// std::from_chars. Each first call is timed apart (FirstUse).
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <charconv>

#include "wv/mem_heap.h"
#include "wv/xdec_fmt.h"

namespace
{

const char kFormat[] = "999,999,990.99";
const char kValueText[] = "1234567.891";
const char kNumber[] = "1,234,567.89";

xdec value()
{
    xdec x;
    xdec_from_char(&x, kValueText, sizeof kValueText - 1);
    return x;
}

// First use of the process: registered first, so they run before any other
// call warms the caches and predictors; one call each.
// An empty first run: the benchmark library's own first-run costs land
// here, not on the first calls measured after it.
void EmptyFirstUse(benchmark::State &st)
{
    for (auto _ : st)
        benchmark::ClobberMemory();
}
BENCHMARK(EmptyFirstUse)->Iterations(1);

// The format compiled once on a heap of its own, as a caller that keeps
// a compiled format for many values holds it.
struct CompiledFormat {
    alignas(16) uint8_t buf[8096];
    mem_heap *heap =
        mem_heap_create_low2(nullptr, nullptr, nullptr, sizeof buf, buf, __FILE__, __LINE__, 0, 0);
    num_to_char_fmt *fmt = nullptr;
    num_to_char_fmt_ctx *ctx = nullptr;
    CompiledFormat()
    {
        if (xdec_to_char_fmt_parse(nullptr, kFormat, sizeof kFormat - 1, &fmt, &ctx, heap,
                                   nullptr) != 0)
            abort();
    }
    ~CompiledFormat() { mem_heap_free(nullptr, heap); }
};

void ToNumberFirstUse(benchmark::State &st)
{
    xdec x;
    for (auto _ : st) {
        benchmark::DoNotOptimize(char_to_dec_with_fmt(nullptr, kNumber, sizeof kNumber - 1, kFormat,
                                                      sizeof kFormat - 1, &x, nullptr));
        benchmark::DoNotOptimize(x);
    }
}
BENCHMARK(ToNumberFirstUse)->Iterations(1);

void StrtodFirstUse(benchmark::State &st)
{
    for (auto _ : st) {
        const char *p = "1234567.89";
        benchmark::DoNotOptimize(p);
        benchmark::DoNotOptimize(strtod(p, nullptr));
    }
}
BENCHMARK(StrtodFirstUse)->Iterations(1);

void ToCharCompiled(benchmark::State &st)
{
    const xdec x = value();
    CompiledFormat c;
    char out[NFMT_OUT_MAX];
    for (auto _ : st) {
        benchmark::DoNotOptimize(xdec_to_char_with_fmt_low(&x, out, c.fmt, c.ctx));
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(ToCharCompiled);

void ToCharEntry(benchmark::State &st)
{
    const xdec x = value();
    char out[NFMT_OUT_MAX];
    for (auto _ : st) {
        benchmark::DoNotOptimize(
            xdec_to_char_with_fmt(nullptr, &x, out, kFormat, sizeof kFormat - 1, nullptr));
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(ToCharEntry);

void Snprintf(benchmark::State &st)
{
    double d = strtod(kValueText, nullptr);
    char out[64];
    for (auto _ : st) {
        benchmark::DoNotOptimize(d);
        benchmark::DoNotOptimize(snprintf(out, sizeof out, "%.2f", d));
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(Snprintf);

void ToCharsFixed(benchmark::State &st)
{
    double d = strtod(kValueText, nullptr);
    char out[64];
    for (auto _ : st) {
        benchmark::DoNotOptimize(d);
        auto r = std::to_chars(out, out + sizeof out, d, std::chars_format::fixed, 2);
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(ToCharsFixed);

void ToNumber(benchmark::State &st)
{
    xdec x;
    for (auto _ : st) {
        benchmark::DoNotOptimize(char_to_dec_with_fmt(nullptr, kNumber, sizeof kNumber - 1, kFormat,
                                                      sizeof kFormat - 1, &x, nullptr));
        benchmark::DoNotOptimize(x);
    }
}
BENCHMARK(ToNumber);

void ToNumberCompiled(benchmark::State &st)
{
    CompiledFormat c;
    xdec x;
    for (auto _ : st) {
        benchmark::DoNotOptimize(char_to_dec_by_fmt(kNumber, sizeof kNumber - 1, c.fmt, ',', &x));
        benchmark::DoNotOptimize(x);
    }
}
BENCHMARK(ToNumberCompiled);

// The C readers take no group characters: they read the same digits without them.
const char kPlain[] = "1234567.89";

void Strtod(benchmark::State &st)
{
    for (auto _ : st) {
        const char *p = kPlain;
        benchmark::DoNotOptimize(p);
        benchmark::DoNotOptimize(strtod(p, nullptr));
    }
}
BENCHMARK(Strtod);

void FromChars(benchmark::State &st)
{
    for (auto _ : st) {
        double d = 0;
        const char *p = kPlain;
        benchmark::DoNotOptimize(p);
        auto r = std::from_chars(p, p + sizeof kPlain - 1, d);
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(d);
    }
}
BENCHMARK(FromChars);

void FirstUse(benchmark::State &st)
{
    const xdec x = value();
    char out[NFMT_OUT_MAX];
    for (auto _ : st) {
        xdec y;
        benchmark::DoNotOptimize(
            xdec_to_char_with_fmt(nullptr, &x, out, kFormat, sizeof kFormat - 1, nullptr));
        benchmark::DoNotOptimize(char_to_dec_with_fmt(nullptr, kNumber, sizeof kNumber - 1, kFormat,
                                                      sizeof kFormat - 1, &y, nullptr));
    }
}
BENCHMARK(FirstUse)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
