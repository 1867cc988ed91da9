// Typed values against the plain operations they stand for, in the same
// process: dop_assign of INT, DEC and 16- and 200-byte VARCHAR values
// against memcpy of the node (plus free and malloc for the long string,
// whose bytes live outside the node); dop_data_cast_ex from INT to DOUBLE
// against static_cast and from VARCHAR to INT against std::from_chars. Each
// pair also runs once in a fresh process (first use).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <string.h>

#include <charconv>
#include <string>

#include "bench_dta.h"
#include "bench_ratio.h"
#include "wv/dop_cast.h"
#include "wv/dop_life.h"
#include "wv/nstr.h"
#include "wv/ntype_code.h"
#include "wv/xdec.h"

namespace
{

// The shared malloc object with a source of its own: a cell's bytes are
// given back only through an object that names one, and the competitor
// frees what it allocated too.
rt_memobj *mo()
{
    static rt_memobj obj = *wvbench::dta_memobj();
    obj.src = &obj;
    return &obj;
}

ntype desc(uint16_t code, uint16_t len = 0)
{
    ntype t{};
    t.type = code;
    t.len = len;
    return t;
}

// Case 0 INT, 1 DEC, 2 VARCHAR of 16 bytes, 3 VARCHAR of 200 bytes.
struct Values {
    ntype type;
    dop_data src{}, dst{};
    std::string text;
    explicit Values(int which)
    {
        src.flag = 1;
        switch (which) {
        case 0:
            type = desc(NTYPE_INT, 4);
            src.i4.v = 123456;
            break;
        case 1:
            type = desc(NTYPE_DEC, 20);
            xdec_from_dec_int64(&src.dec.v, 12345678901234, 4);
            break;
        default:
            type = desc(NTYPE_VARCHAR, 8000);
            text.assign(which == 2 ? 16 : 200, 'v');
            src.str.data = src.str.buf;
            dst.str.data = dst.str.buf;
            nstr_assign_const_ex(nullptr, mo(), &src.str, uint32_t(text.size()), text.data());
            break;
        }
    }
    ~Values()
    {
        if (type.type == NTYPE_VARCHAR) {
            nstr_clear(nullptr, mo(), &src.str);
            nstr_clear(nullptr, mo(), &dst.str);
        }
    }
};

void BM_DopAssign(benchmark::State &state)
{
    Values v(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(dop_assign(nullptr, mo(), &v.src, &v.dst, &v.type));
        benchmark::ClobberMemory();
    }
}

// The node copied; a long string's bytes given back and allocated again.
void BM_MemcpyNode(benchmark::State &state)
{
    const int which = static_cast<int>(state.range(0));
    Values v(which);
    const size_t node = dop_node_size(v.type.type);
    char *owned = nullptr;
    for (auto _ : state) {
        memcpy(&v.dst, &v.src, node);
        if (which == 3) {
            free(owned);
            owned = static_cast<char *>(malloc(v.src.str.len));
            memcpy(owned, v.src.str.data, v.src.str.len);
            benchmark::DoNotOptimize(owned);
        }
        benchmark::ClobberMemory();
    }
    free(owned);
    v.dst.str.data = v.dst.str.buf; // the node copy must not be freed twice
    v.dst.str.len = 0;
}

BENCHMARK(BM_DopAssign)->DenseRange(0, 3);
BENCHMARK(BM_MemcpyNode)->DenseRange(0, 3);

void BM_CastIntToDouble(benchmark::State &state)
{
    const ntype st = desc(NTYPE_INT, 4), dt = desc(NTYPE_DOUBLE, 8);
    dop_data src{}, dst{};
    src.i4.flag = 1;
    src.i4.v = 987654;
    for (auto _ : state) {
        benchmark::DoNotOptimize(dop_data_cast_ex(nullptr, mo(), &st, &dt, &src, &dst));
        benchmark::DoNotOptimize(dst.f8.v);
    }
}

void BM_StaticCast(benchmark::State &state)
{
    int32_t x = 987654;
    for (auto _ : state) {
        benchmark::DoNotOptimize(x);
        double d = static_cast<double>(x);
        benchmark::DoNotOptimize(d);
    }
}

const std::string kNumber = "-1234567";

void BM_CastVarcharToInt(benchmark::State &state)
{
    const ntype st = desc(NTYPE_VARCHAR, 20), dt = desc(NTYPE_INT, 4);
    dop_data src{}, dst{};
    src.str.flag = 1;
    src.str.len = uint32_t(kNumber.size());
    src.str.data = const_cast<char *>(kNumber.data());
    for (auto _ : state) {
        benchmark::DoNotOptimize(dop_data_cast_ex(nullptr, mo(), &st, &dt, &src, &dst));
        benchmark::DoNotOptimize(dst.i4.v);
    }
}

void BM_FromChars(benchmark::State &state)
{
    for (auto _ : state) {
        int32_t v = 0;
        auto r = std::from_chars(kNumber.data(), kNumber.data() + kNumber.size(), v);
        benchmark::DoNotOptimize(r.ptr);
        benchmark::DoNotOptimize(v);
    }
}

BENCHMARK(BM_CastIntToDouble);
BENCHMARK(BM_StaticCast);
BENCHMARK(BM_CastVarcharToInt);
BENCHMARK(BM_FromChars);

void BM_First_DopAssign(benchmark::State &state)
{
    Values v(0);
    wvbench::first_use(state, [&v] { dop_assign(nullptr, mo(), &v.src, &v.dst, &v.type); });
}

void BM_First_MemcpyNode(benchmark::State &state)
{
    Values v(0);
    wvbench::first_use(state, [&v] {
        memcpy(&v.dst, &v.src, 8);
        benchmark::ClobberMemory();
    });
}

void BM_First_CastVarcharToInt(benchmark::State &state)
{
    wvbench::first_use(state, [] {
        const ntype st = desc(NTYPE_VARCHAR, 20), dt = desc(NTYPE_INT, 4);
        dop_data src{}, dst{};
        src.str.flag = 1;
        src.str.len = uint32_t(kNumber.size());
        src.str.data = const_cast<char *>(kNumber.data());
        benchmark::DoNotOptimize(dop_data_cast_ex(nullptr, mo(), &st, &dt, &src, &dst));
    });
}

void BM_First_FromChars(benchmark::State &state)
{
    wvbench::first_use(state, [] {
        int32_t v = 0;
        benchmark::DoNotOptimize(
            std::from_chars(kNumber.data(), kNumber.data() + kNumber.size(), v).ptr);
    });
}

BENCHMARK(BM_First_DopAssign)->UseManualTime()->Iterations(200);
BENCHMARK(BM_First_MemcpyNode)->UseManualTime()->Iterations(200);
BENCHMARK(BM_First_CastVarcharToInt)->UseManualTime()->Iterations(200);
BENCHMARK(BM_First_FromChars)->UseManualTime()->Iterations(200);

} // namespace

int main(int argc, char **argv)
{
    // The contenders agree before anything is timed.
    {
        const ntype st = desc(NTYPE_VARCHAR, 20), dt = desc(NTYPE_INT, 4);
        dop_data src{}, dst{};
        src.str.flag = 1;
        src.str.len = uint32_t(kNumber.size());
        src.str.data = const_cast<char *>(kNumber.data());
        int32_t v = 0;
        std::from_chars(kNumber.data(), kNumber.data() + kNumber.size(), v);
        if (dop_data_cast_ex(nullptr, mo(), &st, &dt, &src, &dst) != 0 || dst.i4.v != v) {
            fprintf(stderr, "the cast and from_chars disagree\n");
            return 1;
        }
    }
    return wvbench::run_and_report(argc, argv, [](const wvbench::RatioReporter &reporter) {
        reporter.ratios({
            {"BM_DopAssign/0", "BM_MemcpyNode/0", 1.5},
            {"BM_DopAssign/1", "BM_MemcpyNode/1", 1.5},
            {"BM_DopAssign/2", "BM_MemcpyNode/2", 1.5},
            {"BM_DopAssign/3", "BM_MemcpyNode/3", 1.5},
            {"BM_CastIntToDouble", "BM_StaticCast", 2},
            {"BM_CastVarcharToInt", "BM_FromChars", 2},
            {"BM_First_DopAssign/iterations:200/manual_time",
             "BM_First_MemcpyNode/iterations:200/manual_time", 0},
            {"BM_First_CastVarcharToInt/iterations:200/manual_time",
             "BM_First_FromChars/iterations:200/manual_time", 0},
        });
    });
}
