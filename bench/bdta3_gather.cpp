// Gathers by row-index list against the loops they stand for, in the same
// process: INT and DOUBLE columns without NULL rows against
// out[i] = in[idx[i]] over plain arrays; 16-byte strings against that loop
// with a malloc (and its free) per string. The INT gather also runs once in
// a fresh process beside the plain loop.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "bench_dta.h"
#include "bench_ratio.h"
#include "wv/bdta3.h"
#include "wv/ntype_code.h"

namespace
{

constexpr uint32_t kRows = 10000;
// Half the source rows are gathered per call. The indices are drawn with repetition, so some rows
// are taken twice and others not at all.
constexpr uint32_t kPicked = 5000;

rt_memobj *mo()
{
    return wvbench::dta_memobj();
}

// The source is filled once by pair_of. The destination only ever receives gathers and is
// overwritten on every call.
struct Pair {
    bdta3 *src = nullptr;
    bdta3 *dst = nullptr;
};

const std::vector<uint32_t> &picks()
{
    // Built once with a fixed seed, so every benchmark and every run gathers the same 5,000
    // indices, each in [0, 9999].
    static const std::vector<uint32_t> v = [] {
        std::mt19937 rng(5);
        std::vector<uint32_t> out(kPicked);
        for (uint32_t &x : out)
            x = rng() % kRows;
        return out;
    }();
    return v;
}

// 0 INT, 1 DOUBLE, 2 VARCHAR of 16 bytes: source and destination batches.
const Pair &pair_of(int which)
{
    static Pair all[3];
    static const uint16_t types[] = {NTYPE_INT, NTYPE_DOUBLE, NTYPE_VARCHAR};
    Pair &p = all[which];
    // Each pair is filled once and then reused, so main can build all three before any timing
    // starts.
    if (p.src != nullptr)
        return p;
    uint16_t t = types[which];
    p.src = bdta3_create_with_col_data(nullptr, mo(), 1, &t, kRows);
    p.dst = bdta3_create_with_col_data(nullptr, mo(), 1, &t, kRows);
    if (p.src == nullptr || p.dst == nullptr)
        abort();
    p.src->n_rows = kRows;
    p.src->cols[0].all_not_null = 1;
    coldata *d = p.src->cols[0].data;
    memset(d->null_flags, 1, kRows);
    for (uint32_t r = 0; r < kRows; r++) {
        if (which == 0) {
            auto v = static_cast<int32_t>(r * 2654435761u);
            memcpy(d->values + 4u * r, &v, 4);
        } else if (which == 1) {
            double v = r * 0.5;
            memcpy(d->values + 8u * r, &v, 8);
        } else {
            // "value-" plus a ten-digit number is exactly 16 bytes for every r below 10,000 (r = 7
            // gives value-1000000007), so the 16 passed as the length covers the whole string.
            std::string v = "value-" + std::to_string(1000000000u + r);
            if (bdta3_set_str_from_str_with_len(nullptr, mo(), &p.src->cols[0], r, v.data(), 16) !=
                0)
                abort();
        }
    }
    return p;
}

void gather_once(const Pair &p, uint16_t type)
{
    coldata *d = p.dst->cols[0].data;
    // The destination's string space starts over, as a batch that is
    // cleared between rounds.
    d->str_used = d->str_start;
    // Copies the rows listed by picks() from source to destination. Any nonzero return aborts the
    // run rather than timing a failure.
    if (bdta3_col_scatter_copy(nullptr, mo(), &p.dst->cols[0], &p.src->cols[0], picks().data(),
                               kPicked, type) != 0)
        abort();
    benchmark::DoNotOptimize(d->values);
}

void BM_Gather(benchmark::State &state)
{
    static const uint16_t types[] = {NTYPE_INT, NTYPE_DOUBLE, NTYPE_VARCHAR};
    const int which = static_cast<int>(state.range(0));
    const Pair &p = pair_of(which);
    for (auto _ : state)
        gather_once(p, types[which]);
}

// The competitor for fixed-width columns. T must match the column's cell width, 4 bytes for INT
// and 8 for DOUBLE, as the caller's casts choose.
template <typename T> void plain_loop(T *out, const T *in)
{
    const uint32_t *idx = picks().data();
    for (uint32_t i = 0; i < kPicked; i++)
        out[i] = in[idx[i]];
    benchmark::DoNotOptimize(out);
}

void BM_Loop(benchmark::State &state)
{
    const int which = static_cast<int>(state.range(0));
    const Pair &p = pair_of(which);
    const uint8_t *in = p.src->cols[0].data->values;
    uint8_t *out = p.dst->cols[0].data->values;
    for (auto _ : state) {
        // Only arguments 0 and 1 are registered for this benchmark, so the VARCHAR pair never
        // reaches these casts.
        if (which == 0)
            plain_loop(reinterpret_cast<int32_t *>(out), reinterpret_cast<const int32_t *>(in));
        else
            plain_loop(reinterpret_cast<double *>(out), reinterpret_cast<const double *>(in));
    }
}

// Strings the simple way: a malloc per string (and its free).
void BM_Loop_Malloc(benchmark::State &state)
{
    const Pair &p = pair_of(2);
    // Reads the source's string cells directly as colstr entries, so each copy uses the cell's own
    // length and data pointer.
    const auto *in = reinterpret_cast<const colstr *>(p.src->cols[0].data->values);
    std::vector<char *> out(kPicked);
    const uint32_t *idx = picks().data();
    for (auto _ : state) {
        for (uint32_t i = 0; i < kPicked; i++) {
            const colstr &c = in[idx[i]];
            // Each copy allocates exactly c.len bytes, 16 here, with no terminator. The frees
            // below run inside the timed loop, so both allocation and release are measured.
            out[i] = static_cast<char *>(malloc(c.len));
            memcpy(out[i], c.data, c.len);
        }
        benchmark::DoNotOptimize(out.data());
        for (char *s : out)
            free(s);
    }
}

void BM_First_Gather(benchmark::State &state)
{
    const Pair &p = pair_of(0);
    wvbench::first_use(state, [&] { gather_once(p, NTYPE_INT); });
}

void BM_First_Loop(benchmark::State &state)
{
    const Pair &p = pair_of(0);
    wvbench::first_use(state, [&] {
        plain_loop(reinterpret_cast<int32_t *>(p.dst->cols[0].data->values),
                   reinterpret_cast<const int32_t *>(p.src->cols[0].data->values));
    });
}

// With these settings the library names the runs BM_First_Gather/iterations:100/manual_time and so
// on, which are the strings main passes to the reporter.
BENCHMARK(BM_First_Gather)->UseManualTime()->Iterations(100);
BENCHMARK(BM_First_Loop)->UseManualTime()->Iterations(100);
BENCHMARK(BM_Loop)->DenseRange(0, 1);
BENCHMARK(BM_Gather)->DenseRange(0, 2);
BENCHMARK(BM_Loop_Malloc);

} // namespace

int main(int argc, char **argv)
{
    // Building every pair and the index list before Initialize keeps their one-time setup out of
    // every measured run, the first-use runs included.
    for (int i = 0; i < 3; i++)
        pair_of(i);
    picks();
    benchmark::Initialize(&argc, argv);
    wvbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Each entry names a run, its competitor and a target ratio. A target of 0, as for the
    // first-use pair, reports the ratio without holding it to a bound.
    reporter.ratios({
        {"BM_Gather/0", "BM_Loop/0", 1.2},
        {"BM_Gather/1", "BM_Loop/1", 1.2},
        {"BM_Gather/2", "BM_Loop_Malloc", 0.5},
        {"BM_First_Gather/iterations:100/manual_time", "BM_First_Loop/iterations:100/manual_time",
         0},
    });
    benchmark::Shutdown();
    return 0;
}
