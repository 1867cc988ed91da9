// Index keys of three fields (INT, BIGINT, VARCHAR(16)) and the ROWID found
// by binary search with the key comparison, against std::lower_bound over
// std::tuple keys of the same values; and the partition of a value found in
// a batch of 64 boundary rows, against std::upper_bound over the boundary
// values. First use (a fresh process) and steady state.
//
//   build/bench/bench_index_keys
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "bench_dta.h"
#include "bench_ratio.h"
#include "wv/bdta3.h"
#include "wv/nstr.h"
#include "wv/sess_ctx.h"
#include "wv/tuple4_key.h"
#include "wv/tuple4_key_cmp.h"

namespace
{

// kKeys sorted keys are searched by kProbes probes each, so each search pass does about 12
// comparisons per probe (log2 4096). The batch holds kBounds rows, and the values go up to kBounds
// * 100 - 2 = 6398.
constexpr uint32_t kKeys = 4096, kProbes = 256, kBounds = 64;
using Plain = std::tuple<int32_t, int64_t, std::string, int64_t>;

// The keys and probes are built from the same Plain tuples as the std::tuple copies, so both
// searches run over identical values in identical order.
struct Setup {
    sess_ctx ctx{};
    std::vector<tuple4_fld_desc> flds;
    std::vector<tuple4_key_fld_ref> refs;
    tuple4_desc d{};
    std::vector<tuple4_key *> keys, probes;
    std::vector<Plain> plain, plain_probes;
    bdta3 *batch = nullptr;
    std::vector<int32_t> bounds, values;

    // Each field is wrapped in a dop_data flagged DOP_FLAG_VALUE, and the string is copied through
    // nstr_assign_const_ex into the benchmark's memory object. The tuple's fourth element becomes
    // the key's ROWID. The method reads d, so it can only be called after the constructor has
    // filled d.
    tuple4_key *make(const Plain &p)
    {
        dop_data i{}, b{}, s{};
        i.i4 = {DOP_FLAG_VALUE, std::get<0>(p)};
        b.i8.flag = DOP_FLAG_VALUE;
        b.i8.v = std::get<1>(p);
        const std::string &t = std::get<2>(p);
        nstr_assign_const_ex(&ctx, wvbench::dta_memobj(), &s.str, uint32_t(t.size()), t.data());
        dop_data *vals[] = {&i, &b, &s};
        return tuple4_key_create2(&ctx, wvbench::dta_memobj(), &d, std::get<3>(p), vals, 3);
    }

    Setup()
    {
        // There is one descriptor per code, and only the third field gets a length (16). Key field
        // c refers to stored field c, so the key compares the fields in the same order as the
        // tuple.
        const uint16_t codes[] = {7, 8, 2};
        for (uint16_t c = 0; c < 3; c++) {
            tuple4_fld_desc f{};
            f.type.type = codes[c];
            f.type.len = c == 2 ? 16 : 0;
            f.fixed_off = 0xFFFF;
            flds.push_back(f);
            refs.push_back({'A', 0, c});
        }
        // d holds raw pointers into flds and refs, so neither vector may grow after this point.
        d.n_flds = d.n_stored = 3;
        d.flds = flds.data();
        d.n_key_flds = 3;
        d.key_flds = refs.data();
        // The fixed seed gives every process, including the forked first-use runs, the same keys,
        // probes and values.
        std::mt19937 rng(3);
        // The first two fields take only 8 values each, so many keys tie on them and comparisons
        // reach the string (0 to 15 of 'a' to 'd') and then the row number. A braced initializer
        // is evaluated left to right, so the order of the rng() calls is fixed.
        auto random_plain = [&](int64_t rowno) {
            std::string s(rng() % 16, 'a');
            for (char &ch : s)
                ch = char('a' + rng() % 4);
            return Plain{int32_t(rng() % 8), int64_t(rng() % 8) << 20, s, rowno};
        };
        for (uint32_t k = 0; k < kKeys; k++)
            plain.push_back(random_plain(k));
        // The keys take their order from the sorted tuples, and lower_bound over keys assumes
        // tuple4_key_cmp orders them the same way.
        std::sort(plain.begin(), plain.end());
        for (const Plain &p : plain)
            keys.push_back(make(p));
        for (uint32_t k = 0; k < kProbes; k++) {
            // A probe's row number is drawn on its own, from 0 to 4095, apart from its other
            // fields.
            plain_probes.push_back(random_plain(int64_t(rng() % kKeys)));
            probes.push_back(make(plain_probes.back()));
        }

        // Column 0 holds the boundary value r * 100, column 1 the row's sequence r, and column 2
        // zero.
        const uint16_t types[] = {7, 7, 7};
        batch = bdta3_create_with_col_data(&ctx, wvbench::dta_memobj(), 3, types, kBounds);
        for (uint32_t r = 0; r < kBounds; r++) {
            bounds.push_back(int32_t(r * 100));
            dop_data v{}, seq{}, bound{};
            v.i4 = {DOP_FLAG_VALUE, bounds.back()};
            seq.i4 = {DOP_FLAG_VALUE, int32_t(r)};
            bound.i4 = {DOP_FLAG_VALUE, 0};
            bdta3_put_fld_data(&ctx, batch, &v, wvbench::dta_memobj(), r, 0);
            bdta3_put_fld_data(&ctx, batch, &seq, wvbench::dta_memobj(), r, 1);
            bdta3_put_fld_data(&ctx, batch, &bound, wvbench::dta_memobj(), r, 2);
        }
        // The row count is set only after all kBounds rows are filled.
        batch->n_rows = kBounds;
        for (uint32_t k = 0; k < kProbes; k++)
            values.push_back(int32_t(rng() % (kBounds * 100 - 1)));
    }
};

// The local static builds the data on the first call only; main calls this before any run.
Setup &setup()
{
    static Setup s;
    return s;
}

// The summed positions are returned so the optimizer cannot drop the searches.
int64_t search_keys(Setup &s)
{
    int64_t sum = 0;
    for (tuple4_key *p : s.probes) {
        auto it =
            std::lower_bound(s.keys.begin(), s.keys.end(), p, [&](tuple4_key *a, tuple4_key *b) {
                return tuple4_key_cmp(&s.ctx, a, b) < 0;
            });
        sum += it - s.keys.begin();
    }
    return sum;
}

int64_t search_plain(const Setup &s)
{
    int64_t sum = 0;
    for (const Plain &p : s.plain_probes)
        sum += std::lower_bound(s.plain.begin(), s.plain.end(), p) - s.plain.begin();
    return sum;
}

int64_t find_partitions(Setup &s)
{
    int64_t sum = 0;
    for (int32_t v : s.values) {
        dop_data x{};
        x.i4 = {DOP_FLAG_VALUE, v};
        dop_data *vals[] = {&x};
        // seq starts at -1, so a call that leaves it unset adds -1 to the sum.
        int16_t seq = -1;
        tuple4_calc_list_and_range_ep_seqno(&s.ctx, nullptr, vals, s.batch, &seq, 0, 1);
        sum += seq;
    }
    return sum;
}

// upper_bound counts the bounds less than or equal to v. For example, v = 250 gives 3 (0, 100,
// 200), and v = 6398 gives 64.
int64_t find_plain(const Setup &s)
{
    int64_t sum = 0;
    for (int32_t v : s.values)
        sum += std::upper_bound(s.bounds.begin(), s.bounds.end(), v) - s.bounds.begin();
    return sum;
}

// Iterations(100) and UseManualTime make the registered name end in "/iterations:100/manual_time",
// the form main passes to rep.ratios.
void BM_First_KeySearch(benchmark::State &state)
{
    Setup *s = &setup();
    wvbench::first_use(state, [s] { benchmark::DoNotOptimize(search_keys(*s)); });
}
BENCHMARK(BM_First_KeySearch)->UseManualTime()->Iterations(100);

void BM_First_TupleSearch(benchmark::State &state)
{
    Setup *s = &setup();
    wvbench::first_use(state, [s] { benchmark::DoNotOptimize(search_plain(*s)); });
}
BENCHMARK(BM_First_TupleSearch)->UseManualTime()->Iterations(100);

void BM_First_Partition(benchmark::State &state)
{
    Setup *s = &setup();
    wvbench::first_use(state, [s] { benchmark::DoNotOptimize(find_partitions(*s)); });
}
BENCHMARK(BM_First_Partition)->UseManualTime()->Iterations(100);

void BM_First_UpperBound(benchmark::State &state)
{
    Setup *s = &setup();
    wvbench::first_use(state, [s] { benchmark::DoNotOptimize(find_plain(*s)); });
}
BENCHMARK(BM_First_UpperBound)->UseManualTime()->Iterations(100);

// Steady-state runs reuse the already-built Setup, so only the searches fall inside the loop.
void BM_KeySearch(benchmark::State &state)
{
    Setup &s = setup();
    for (auto _ : state)
        benchmark::DoNotOptimize(search_keys(s));
}
BENCHMARK(BM_KeySearch);

void BM_TupleSearch(benchmark::State &state)
{
    Setup &s = setup();
    for (auto _ : state)
        benchmark::DoNotOptimize(search_plain(s));
}
BENCHMARK(BM_TupleSearch);

void BM_Partition(benchmark::State &state)
{
    Setup &s = setup();
    for (auto _ : state)
        benchmark::DoNotOptimize(find_partitions(s));
}
BENCHMARK(BM_Partition);

void BM_UpperBound(benchmark::State &state)
{
    Setup &s = setup();
    for (auto _ : state)
        benchmark::DoNotOptimize(find_plain(s));
}
BENCHMARK(BM_UpperBound);

} // namespace

int main(int argc, char **argv)
{
    // The keys and the batch are made before the forks of the first-use runs.
    setup();
    // Each entry names a benchmark, its competitor, the time ratio given as its target, and a
    // label.
    return wvbench::run_and_report(argc, argv, [](const wvbench::RatioReporter &rep) {
        rep.ratios({
            {"BM_First_KeySearch/iterations:100/manual_time",
             "BM_First_TupleSearch/iterations:100/manual_time", 2.0, "key search, first use"},
            {"BM_KeySearch", "BM_TupleSearch", 2.0, "key search, steady"},
            {"BM_First_Partition/iterations:100/manual_time",
             "BM_First_UpperBound/iterations:100/manual_time", 3.0, "partition, first use"},
            {"BM_Partition", "BM_UpperBound", 3.0, "partition, steady"},
        });
    });
}
