// Adaptive packing against plain packing of the same rows, in the same
// process: an INTEGER column of 10,000 rows, random (examined, every value
// sent), constant and a sequence (each sent as one value). The stream's
// context is past its learning packages and keeps the column examined, so
// each package pays for the examination; neither writer compresses.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <string.h>

#include <random>
#include <vector>

#include "bench_dta.h"
#include "bench_ratio.h"
#include "wv/bdta3.h"
#include "wv/ntype_code.h"

namespace
{

constexpr uint32_t kRows = 10000;

rt_memobj *mo()
{
    return wvbench::dta_memobj();
}

// 0 random, 1 constant, 2 sequence.
bdta3 *batch_of(int which)
{
    static bdta3 *all[3];
    if (all[which] != nullptr)
        return all[which];
    uint16_t t = NTYPE_INT;
    bdta3 *b = bdta3_create_with_col_data(nullptr, mo(), 1, &t, kRows);
    if (b == nullptr)
        abort();
    b->n_rows = kRows;
    b->cols[0].all_not_null = 1;
    memset(b->cols[0].data->null_flags, 1, kRows);
    std::mt19937 rng(3);
    for (uint32_t r = 0; r < kRows; r++) {
        int32_t v = which == 0   ? static_cast<int32_t>(rng())
                    : which == 1 ? 77
                                 : 1000 + static_cast<int32_t>(r);
        memcpy(b->cols[0].data->values + 4u * r, &v, 4);
    }
    all[which] = b;
    return b;
}

std::vector<uint8_t> &buffer()
{
    static std::vector<uint8_t> buf(bdta3_get_byte_len_low(batch_of(0), 0, kRows, nullptr));
    return buf;
}

void BM_Plain(benchmark::State &state)
{
    bdta3 *b = batch_of(static_cast<int>(state.range(0)));
    std::vector<uint8_t> &buf = buffer();
    for (auto _ : state) {
        uint32_t len = static_cast<uint32_t>(buf.size());
        if (bdta3_package_with_buf_ex(nullptr, mo(), b, 0, kRows, buf.data(), &len, 0, nullptr) !=
            0)
            abort();
        benchmark::DoNotOptimize(buf.data());
    }
}

void BM_Adaptive(benchmark::State &state)
{
    bdta3 *b = batch_of(static_cast<int>(state.range(0)));
    std::vector<uint8_t> &buf = buffer();
    uint8_t bitmap = 1;
    bdta3_pack_ctx pc{};
    pc.col_bitmap = &bitmap;
    pc.bitmap_cols = 1;
    for (auto _ : state) {
        // Package 5 of a stream that stopped compressing: the column that
        // took a special form before is examined again.
        pc.n_packages = 4;
        uint32_t len = static_cast<uint32_t>(buf.size());
        if (bdta3_package_with_buf_auto_mode(nullptr, mo(), b, 0, kRows, buf.data(), &len, &pc) !=
            0)
            abort();
        benchmark::DoNotOptimize(buf.data());
    }
}

BENCHMARK(BM_Plain)->DenseRange(0, 2);
BENCHMARK(BM_Adaptive)->DenseRange(0, 2);

} // namespace

int main(int argc, char **argv)
{
    for (int i = 0; i < 3; i++)
        batch_of(i);
    buffer();
    benchmark::Initialize(&argc, argv);
    wvbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.ratios({
        {"BM_Adaptive/0", "BM_Plain/0", 1.3},
        {"BM_Adaptive/1", "BM_Plain/1", 1.0},
        {"BM_Adaptive/2", "BM_Plain/2", 1.0},
    });
    benchmark::Shutdown();
    return 0;
}
