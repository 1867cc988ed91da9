// Packing column batches against the plain copies they stand for, in the
// same process: fixed-width columns (INT, BIGINT, DOUBLE, DATE, with and
// without NULL rows) packed into a caller's buffer against memcpy of the
// same payload; a compressed item against zlib's one-shot compress of the
// same payload alone. The packing also runs once in a fresh process.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "base/codec.h"
#include "bench_ratio.h"
#include "bench_dta.h"
#include "wv/bdta3.h"
#include "wv/cpr.h"
#include "wv/ntype_code.h"
#include "wv/rt_memobj.h"

namespace
{

constexpr uint32_t kRows = 10000;
using Bytes = std::vector<uint8_t>;

rt_memobj *mo()
{
    return wvbench::dta_memobj();
}
using wvbench::put32;

// A batch of one column of kRows rows (every fourth NULL with nulls), read
// from a plain item, and that item: what a packer must write again.
struct Source {
    bdta3 *batch = nullptr;
    Bytes item;
};

Source make(uint16_t type, bool nulls)
{
    Bytes out;
    put32(out, kRows);
    out.push_back(1);
    out.push_back(0);
    put32(out, 0);
    put32(out, 0);
    out.push_back(0);
    out.push_back(static_cast<uint8_t>(type));
    out.push_back(0);
    put32(out, nulls ? 0 : 1);
    if (nulls)
        for (uint32_t r = 0; r < kRows; r++)
            out.push_back(r % 4 == 3 ? 0 : 1);
    for (uint32_t r = 0; r < kRows; r++) {
        if (nulls && r % 4 == 3)
            continue;
        if (type == NTYPE_INT) {
            put32(out, r * 2654435761u);
        } else if (type == NTYPE_DATE) {
            uint8_t d[12] = {0xE8,
                             0x07,
                             static_cast<uint8_t>(1 + r % 12),
                             static_cast<uint8_t>(1 + r % 28),
                             0,
                             0,
                             0,
                             0,
                             0,
                             0,
                             0xE8,
                             0x03};
            out.insert(out.end(), d, d + 12);
        } else {
            put32(out, r);
            put32(out, r ^ 0x5A5A5A5Au);
        }
    }
    wv::store_le32(out.data() + 6, static_cast<uint32_t>(out.size()));
    wv::store_le32(out.data() + 10, static_cast<uint32_t>(out.size()));
    Source s;
    s.item = out;
    int32_t code = 0;
    s.batch = bdta3_unpack_low(nullptr, mo(), out.data(), 0, 0, &code);
    if (s.batch == nullptr)
        abort();
    return s;
}

const Source &fixed(int which)
{
    static Source all[8];
    static const uint16_t types[] = {NTYPE_INT, NTYPE_BIGINT, NTYPE_DOUBLE, NTYPE_DATE};
    if (all[which].batch == nullptr)
        all[which] = make(types[which % 4], which >= 4);
    return all[which];
}

void pack_once(const Source &s, uint8_t *dst, uint32_t cap, int32_t mode)
{
    uint32_t len = cap;
    if (bdta3_package_with_buf_ex(nullptr, mo(), s.batch, 0, kRows, dst, &len, mode, nullptr) != 0)
        abort();
    benchmark::DoNotOptimize(dst);
}

void BM_Pack_Fixed(benchmark::State &state)
{
    const Source &s = fixed(static_cast<int>(state.range(0)));
    Bytes dst(s.item.size());
    for (auto _ : state)
        pack_once(s, dst.data(), static_cast<uint32_t>(dst.size()), 0);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.item.size()));
}

// The competitor: the item's bytes copied whole into the same buffer, the
// least a packer must do.
void BM_Memcpy_Fixed(benchmark::State &state)
{
    const Source &s = fixed(static_cast<int>(state.range(0)));
    Bytes dst(s.item.size());
    for (auto _ : state) {
        memcpy(dst.data(), s.item.data(), s.item.size());
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.item.size()));
}

void BM_Pack_Compressed(benchmark::State &state)
{
    const Source &s = fixed(static_cast<int>(state.range(0)));
    Bytes dst(s.item.size() + 64);
    for (auto _ : state)
        pack_once(s, dst.data(), static_cast<uint32_t>(dst.size()), 1);
}

void BM_Zlib_Compress(benchmark::State &state)
{
    const Source &s = fixed(static_cast<int>(state.range(0)));
    Bytes dst(s.item.size() + 64);
    for (auto _ : state) {
        uint32_t len = static_cast<uint32_t>(dst.size());
        cpr_compress(dst.data(), &len, s.item.data() + 15,
                     static_cast<uint32_t>(s.item.size() - 15));
        benchmark::DoNotOptimize(dst.data());
    }
}

void BM_First_Pack(benchmark::State &state)
{
    const Source &s = fixed(0);
    Bytes dst(s.item.size());
    wvbench::first_use(state,
                       [&] { pack_once(s, dst.data(), static_cast<uint32_t>(dst.size()), 0); });
}

void BM_First_Memcpy(benchmark::State &state)
{
    const Source &s = fixed(0);
    Bytes dst(s.item.size());
    wvbench::first_use(state, [&] {
        memcpy(dst.data(), s.item.data(), s.item.size());
        benchmark::DoNotOptimize(dst.data());
    });
}

BENCHMARK(BM_First_Pack)->UseManualTime()->Iterations(100);
BENCHMARK(BM_First_Memcpy)->UseManualTime()->Iterations(100);
// 0-3: INT, BIGINT, DOUBLE, DATE without NULL rows; 4-7 with them.
BENCHMARK(BM_Pack_Fixed)->DenseRange(0, 7);
BENCHMARK(BM_Memcpy_Fixed)->DenseRange(0, 7);
BENCHMARK(BM_Pack_Compressed)->Arg(0)->Arg(4);
BENCHMARK(BM_Zlib_Compress)->Arg(0)->Arg(4);

} // namespace

int main(int argc, char **argv)
{
    cpr_dll_init(CPR_LOAD_ZLIB);
    for (int i = 0; i < 8; i++)
        fixed(i);
    benchmark::Initialize(&argc, argv);
    wvbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::vector<wvbench::Pair> pairs;
    for (int i = 0; i < 8; i++)
        pairs.push_back(
            {"BM_Pack_Fixed/" + std::to_string(i), "BM_Memcpy_Fixed/" + std::to_string(i), 2.0});
    for (int i : {0, 4})
        pairs.push_back({"BM_Pack_Compressed/" + std::to_string(i),
                         "BM_Zlib_Compress/" + std::to_string(i), 1.1});
    pairs.push_back({"BM_First_Pack/iterations:100/manual_time",
                     "BM_First_Memcpy/iterations:100/manual_time", 0});
    reporter.ratios(pairs);
    benchmark::Shutdown();
    return 0;
}
