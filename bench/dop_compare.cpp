// Typed comparators and record-field forms against the native forms in the
// same process.
// - std::sort of 1M values with a comparator looked up by type code (an
//   indirect call per compare, as a sort of a column makes it) against the
//   same sort with the native compare inlined: BIGINT and DOUBLE nodes
//   (16 bytes each, moved alike on both sides), and 16-byte strings through
//   pointers (dta_cmp_str bytewise against memcmp). Target: within 2x.
// - Record-field writes and reads of INT, BIGINT and DOUBLE over 1024
//   values against memcpy of their bytes: within 2x; DEC and DATE reported.
// - First use (one call in a fresh process) of a compare and a field write,
//   reported.
#include <benchmark/benchmark.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <vector>

#include "bench_ratio.h"
#include "wv/dop_data.h"
#include "wv/dop_fld.h"
#include "wv/dta_cmp.h"
#include "wv/nstr.h"
#include "wv/ntype_code.h"
#include "wv/xdec.h"

namespace
{

// Each sort benchmark sorts 1,048,576 elements per iteration. The BIGINT, DOUBLE and string inputs
// all have this size.
constexpr size_t kSortN = 1 << 20;
// Each field type has 1,024 values, and its record buffer gives 24 bytes per value (24,576 bytes).
constexpr size_t kFldN = 1024;

// First use, registered ahead of everything else so that no contender has
// run in this process before the forks: the lookup and one compare of two
// BIGINT values, and one INT field write, against their native forms.
void BM_First_CmpBigintDta(benchmark::State &state)
{
    // Both cells are zeroed first, and then only their i8 member is set. Both carry
    // DOP_FLAG_VALUE, so the compare sees two present values, 5 against 7.
    dop_data a{}, b{};
    a.i8 = {DOP_FLAG_VALUE, 5};
    b.i8 = {DOP_FLAG_VALUE, 7};
    // The timed lambda does the lookup by type code as well as the compare, so first use includes
    // finding the comparator. The null first argument and 0 last argument match what the BIGINT
    // sort passes.
    wvbench::first_use(state, [&] {
        dta_cmp_fn f = dta_cmp_fun_search(NTYPE_BIGINT);
        benchmark::DoNotOptimize(f(nullptr, &a, &b, 0));
    });
}
void BM_First_CmpBigintNative(benchmark::State &state)
{
    int64_t a = 5, b = 7;
    wvbench::first_use(state, [&] {
        // Passing a through DoNotOptimize keeps the compiler from folding a constant compare. The
        // expression then gives -1, 0 or 1 like a three-way compare, and 5 against 7 gives -1.
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize((a > b) - (a < b));
    });
}
void BM_First_FldWriteInt(benchmark::State &state)
{
    dop_data v{};
    v.i4 = {DOP_FLAG_VALUE, 42};
    ntype t{};
    t.type = NTYPE_INT;
    uint8_t out[8];
    wvbench::first_use(state, [&] {
        // len starts at 0 and receives the length the call wrote. The field benchmarks below use
        // it to advance through the record.
        uint16_t len = 0;
        benchmark::DoNotOptimize(dop_to_rec_fld_inner(nullptr, out, &v, &t, &len, 0));
        benchmark::DoNotOptimize(out);
    });
}
void BM_First_FldWriteMemcpy(benchmark::State &state)
{
    int32_t v = 42;
    uint8_t out[8];
    wvbench::first_use(state, [&] {
        benchmark::DoNotOptimize(v);
        // 4 bytes is the width of the int32 value, the native counterpart of one INT field write.
        memcpy(out, &v, 4);
        benchmark::DoNotOptimize(out);
    });
}
// With UseManualTime, first_use sets each iteration's time itself. The suffix these options add to
// the names is repeated in main's ratio table, so both places must change together.
BENCHMARK(BM_First_CmpBigintDta)->UseManualTime()->Iterations(100);
BENCHMARK(BM_First_CmpBigintNative)->UseManualTime()->Iterations(100);
BENCHMARK(BM_First_FldWriteInt)->UseManualTime()->Iterations(100);
BENCHMARK(BM_First_FldWriteMemcpy)->UseManualTime()->Iterations(100);

const std::vector<dop_i8> &int64s()
{
    // The vector is built once, on the first call, outside any timed loop because sort_nodes
    // receives it before its loop. The fixed seed gives every run the same data.
    static const std::vector<dop_i8> v = [] {
        std::mt19937_64 r(1);
        std::vector<dop_i8> out(kSortN);
        for (auto &x : out)
            x = {DOP_FLAG_VALUE, static_cast<int64_t>(r())};
        return out;
    }();
    return v;
}

const std::vector<dop_f8> &doubles()
{
    static const std::vector<dop_f8> v = [] {
        std::mt19937_64 r(2);
        // The doubles are spread uniformly over [-1e9, 1e9).
        std::uniform_real_distribution<double> d(-1e9, 1e9);
        std::vector<dop_f8> out(kSortN);
        for (auto &x : out)
            x = {DOP_FLAG_VALUE, d(r)};
        return out;
    }();
    return v;
}

// The cells in vals point into bytes. That stays valid only while bytes is never resized, which
// holds because the single instance is a function-local static.
struct Strings {
    std::vector<char> bytes;    // kSortN strings of 16 bytes
    std::vector<dop_data> vals; // cells borrowing them
    Strings() : bytes(kSortN * 16), vals(kSortN)
    {
        std::mt19937_64 r(3);
        for (auto &c : bytes)
            c = static_cast<char>('a' + r() % 26);
        for (size_t i = 0; i < kSortN; ++i)
            nstr_assign_fast(&vals[i].str, 16, bytes.data() + i * 16);
    }
};
const Strings &strings()
{
    static const Strings s;
    return s;
}

template <typename Node, typename Less>
void sort_nodes(benchmark::State &state, const std::vector<Node> &src, Less less)
{
    // work is allocated once so that each copy from src reuses its storage. Every iteration then
    // restores the unsorted order, and both contenders pay the same copy inside the timing.
    std::vector<Node> work(src.size());
    for (auto _ : state) {
        work = src;
        std::sort(work.begin(), work.end(), less);
        benchmark::DoNotOptimize(work.data());
    }
}

void BM_SortBigintDta(benchmark::State &state)
{
    dta_cmp_fn f = dta_cmp_fun_search(NTYPE_BIGINT);
    sort_nodes(state, int64s(), [f](const dop_i8 &a, const dop_i8 &b) {
        // Each node's address is passed as a dop_data cell. "< 0" turns the three-way result into
        // the strict ordering std::sort needs.
        return f(nullptr, reinterpret_cast<const dop_data *>(&a),
                 reinterpret_cast<const dop_data *>(&b), 0) < 0;
    });
}
void BM_SortBigintNative(benchmark::State &state)
{
    // The native side reads .v directly and ignores the flag. Every node here carries
    // DOP_FLAG_VALUE.
    sort_nodes(state, int64s(), [](const dop_i8 &a, const dop_i8 &b) { return a.v < b.v; });
}
void BM_SortDoubleDta(benchmark::State &state)
{
    dta_cmp_fn f = dta_cmp_fun_search(NTYPE_DOUBLE);
    sort_nodes(state, doubles(), [f](const dop_f8 &a, const dop_f8 &b) {
        return f(nullptr, reinterpret_cast<const dop_data *>(&a),
                 reinterpret_cast<const dop_data *>(&b), 0) < 0;
    });
}
void BM_SortDoubleNative(benchmark::State &state)
{
    sort_nodes(state, doubles(), [](const dop_f8 &a, const dop_f8 &b) { return a.v < b.v; });
}
void BM_SortStr16Dta(benchmark::State &state)
{
    const Strings &s = strings();
    dta_cmp_fn f = dta_cmp_fun_search(NTYPE_CHAR);
    // Pointers to cells are sorted, not the cells, so each move is an 8-byte pointer swap on both
    // sides, matching the memcmp side's char pointers.
    std::vector<const dop_data *> src(kSortN), work;
    for (size_t i = 0; i < kSortN; ++i)
        src[i] = &s.vals[i];
    for (auto _ : state) {
        work = src;
        std::sort(work.begin(), work.end(), [f](const dop_data *a, const dop_data *b) {
            return f(nullptr, a, b, 0x100) < 0;
        });
        benchmark::DoNotOptimize(work.data());
    }
}
void BM_SortStr16Memcmp(benchmark::State &state)
{
    const Strings &s = strings();
    std::vector<const char *> src(kSortN), work;
    for (size_t i = 0; i < kSortN; ++i)
        src[i] = s.bytes.data() + i * 16;
    for (auto _ : state) {
        work = src;
        std::sort(work.begin(), work.end(),
                  [](const char *a, const char *b) { return memcmp(a, b, 16) < 0; });
        benchmark::DoNotOptimize(work.data());
    }
}

BENCHMARK(BM_SortBigintDta)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortBigintNative)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortDoubleDta)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortDoubleNative)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortStr16Dta)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortStr16Memcmp)->Unit(benchmark::kMillisecond);

/* ---- Record fields ---- */

struct Fields {
    // vals holds the source cells, and t is the type descriptor passed to each conversion. width
    // is the number of bytes the memcpy contenders copy per value. rec is the shared output
    // buffer.
    std::vector<dop_data> vals;
    ntype t{};
    uint32_t width = 0;
    std::vector<uint8_t> rec;
    Fields(uint16_t code, uint32_t w) : vals(kFldN), width(w), rec(kFldN * 24)
    {
        t.type = code;
        // Only DEC gets a length and precision. The precision 4 matches the scale 4 given to
        // xdec_from_dec_int64 below.
        t.len = code == NTYPE_DEC ? 20 : 0;
        t.prec = code == NTYPE_DEC ? 4 : 0;
        // Seeding with the type code gives each type its own values, repeatable from run to run.
        std::mt19937_64 r(code);
        for (auto &v : vals) {
            switch (code) {
            case NTYPE_INT:
                v.i4 = {DOP_FLAG_VALUE, static_cast<int32_t>(r())};
                break;
            case NTYPE_BIGINT:
                v.i8 = {DOP_FLAG_VALUE, static_cast<int64_t>(r())};
                break;
            case NTYPE_DOUBLE:
                // r() % 1000000 / 7 stays below 142,858 and usually has a fraction; for example,
                // 10 gives 1.428571.
                v.f8 = {DOP_FLAG_VALUE, static_cast<double>(r() % 1000000) / 7};
                break;
            case NTYPE_DEC:
                v.dec.flag = DOP_FLAG_VALUE;
                // The integer stays below 10^11.
                xdec_from_dec_int64(&v.dec.v, static_cast<int64_t>(r() % 100000000000ull), 4);
                break;
            default: // DATE
                v.time.flag = DOP_FLAG_VALUE;
                // Years run from 1900 to 2099, months from 1 to 12 and days from 1 to 28, so every
                // day exists in every month.
                v.time.v.year = static_cast<int16_t>(1900 + r() % 200);
                v.time.v.month = static_cast<uint8_t>(1 + r() % 12);
                v.time.v.day = static_cast<uint8_t>(1 + r() % 28);
                v.time.v.zone = 1000;
                break;
            }
        }
    }
};

Fields &fields(uint16_t code)
{
    // All five sets are built together on the first call. The write and read benchmarks of a type
    // share one rec buffer. Any code not listed in the switch maps to the DATE set.
    static Fields i(NTYPE_INT, 4), b(NTYPE_BIGINT, 8), d(NTYPE_DOUBLE, 8), x(NTYPE_DEC, 21),
        t(NTYPE_DATE, 3);
    switch (code) {
    case NTYPE_INT:
        return i;
    case NTYPE_BIGINT:
        return b;
    case NTYPE_DOUBLE:
        return d;
    case NTYPE_DEC:
        return x;
    default:
        return t;
    }
}

void BM_FldWrite(benchmark::State &state)
{
    // state.range(0) is the type code given by Arg below.
    Fields &f = fields(static_cast<uint16_t>(state.range(0)));
    for (auto _ : state) {
        uint8_t *p = f.rec.data();
        for (const dop_data &v : f.vals) {
            uint16_t len = 0;
            dop_to_rec_fld_inner(nullptr, p, &v, &f.t, &len, 0);
            // p advances by the length the call reports, so fields are packed back to back as in a
            // record.
            p += len;
        }
        benchmark::DoNotOptimize(f.rec.data());
    }
}
void BM_FldWriteMemcpy(benchmark::State &state)
{
    Fields &f = fields(static_cast<uint16_t>(state.range(0)));
    for (auto _ : state) {
        uint8_t *p = f.rec.data();
        for (const dop_data &v : f.vals) {
            // f.width bytes are copied from the payload's start: 4 for INT, 8 for BIGINT and
            // DOUBLE, 21 for DEC, 3 for DATE.
            memcpy(p, &v.i8.v, f.width); // the payload's bytes
            p += f.width;
        }
        benchmark::DoNotOptimize(f.rec.data());
    }
}
void BM_FldRead(benchmark::State &state)
{
    Fields &f = fields(static_cast<uint16_t>(state.range(0)));
    std::vector<uint16_t> lens(kFldN);
    // Each value is written once, outside the timing, and its length is kept. The timed loop then
    // decodes the same encoding with exact lengths.
    uint8_t *p = f.rec.data();
    for (size_t i = 0; i < kFldN; ++i) {
        dop_to_rec_fld_inner(nullptr, p, &f.vals[i], &f.t, &lens[i], 0);
        p += lens[i];
    }
    std::vector<dop_data> out(kFldN);
    for (auto _ : state) {
        const uint8_t *q = f.rec.data();
        for (size_t i = 0; i < kFldN; ++i) {
            dop_from_rec_fld(nullptr, nullptr, q, lens[i], &out[i], &f.t);
            q += lens[i];
        }
        benchmark::DoNotOptimize(out.data());
    }
}
void BM_FldReadMemcpy(benchmark::State &state)
{
    Fields &f = fields(static_cast<uint16_t>(state.range(0)));
    std::vector<dop_data> out(kFldN);
    for (auto _ : state) {
        const uint8_t *q = f.rec.data();
        for (size_t i = 0; i < kFldN; ++i) {
            // The flag is set as a decode would mark a present value, so both sides do comparable
            // work per cell.
            out[i].flag = DOP_FLAG_VALUE;
            memcpy(&out[i].i8.v, q, f.width);
            q += f.width;
        }
        benchmark::DoNotOptimize(out.data());
    }
}

// Each run is named by the code's numeric value (BM_FldWrite/<code>), and main's ratio table uses
// those numbers. A change to an NTYPE_ value must be matched there.
BENCHMARK(BM_FldWrite)
    ->Arg(NTYPE_INT)
    ->Arg(NTYPE_BIGINT)
    ->Arg(NTYPE_DOUBLE)
    ->Arg(NTYPE_DEC)
    ->Arg(NTYPE_DATE);
BENCHMARK(BM_FldWriteMemcpy)
    ->Arg(NTYPE_INT)
    ->Arg(NTYPE_BIGINT)
    ->Arg(NTYPE_DOUBLE)
    ->Arg(NTYPE_DEC)
    ->Arg(NTYPE_DATE);
BENCHMARK(BM_FldRead)
    ->Arg(NTYPE_INT)
    ->Arg(NTYPE_BIGINT)
    ->Arg(NTYPE_DOUBLE)
    ->Arg(NTYPE_DEC)
    ->Arg(NTYPE_DATE);
BENCHMARK(BM_FldReadMemcpy)
    ->Arg(NTYPE_INT)
    ->Arg(NTYPE_BIGINT)
    ->Arg(NTYPE_DOUBLE)
    ->Arg(NTYPE_DEC)
    ->Arg(NTYPE_DATE);

} // namespace

int main(int argc, char **argv)
{
    // run_and_report runs the benchmarks and then prints the listed pairs. A third value of 2 is
    // the header's within-2x target, and 0 marks a pair that is only reported.
    return wvbench::run_and_report(argc, argv, [](const wvbench::RatioReporter &reporter) {
        reporter.ratios({
            {"BM_SortBigintDta", "BM_SortBigintNative", 2},
            {"BM_SortDoubleDta", "BM_SortDoubleNative", 2},
            {"BM_SortStr16Dta", "BM_SortStr16Memcmp", 2},
            {"BM_FldWrite/7", "BM_FldWriteMemcpy/7", 2},
            {"BM_FldWrite/8", "BM_FldWriteMemcpy/8", 2},
            {"BM_FldWrite/11", "BM_FldWriteMemcpy/11", 2},
            {"BM_FldWrite/9", "BM_FldWriteMemcpy/9", 0},
            {"BM_FldWrite/14", "BM_FldWriteMemcpy/14", 0},
            {"BM_FldRead/7", "BM_FldReadMemcpy/7", 2},
            {"BM_FldRead/8", "BM_FldReadMemcpy/8", 2},
            {"BM_FldRead/11", "BM_FldReadMemcpy/11", 2},
            {"BM_FldRead/9", "BM_FldReadMemcpy/9", 0},
            {"BM_FldRead/14", "BM_FldReadMemcpy/14", 0},
            {"BM_First_CmpBigintDta/iterations:100/manual_time",
             "BM_First_CmpBigintNative/iterations:100/manual_time", 0},
            {"BM_First_FldWriteInt/iterations:100/manual_time",
             "BM_First_FldWriteMemcpy/iterations:100/manual_time", 0},
        });
    });
}
