// Reading packed column batches against the plain copies they stand for, in
// the same process: fixed-width columns (INT, BIGINT, DOUBLE, DATE, with and
// without null bytes) against memcpy of the same payload; a compressed item
// against zlib's one-shot uncompress of the same stream alone; string
// columns of 8, 48 and 200-byte values beside memcpy of their bytes. Each
// also runs once in a fresh process (first use).
#include <benchmark/benchmark.h>
#include <malloc.h>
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

// One column of kRows rows; with nulls every fourth row is NULL.
struct Built {
    Bytes item;
    size_t value_bytes = 0; // the bytes a plain copy moves
};

Built build(uint16_t type, bool nulls, uint32_t str_len = 0, bool compress = false)
{
    Bytes p;
    p.push_back(static_cast<uint8_t>(type));
    p.push_back(0);
    put32(p, 0); // the column offset of the extended form (not read)
    put32(p, nulls ? 0 : 1);
    size_t flags_at = p.size();
    if (nulls)
        for (uint32_t r = 0; r < kRows; r++)
            p.push_back(r % 4 == 3 ? 0 : 1);
    size_t values_at = p.size();
    for (uint32_t r = 0; r < kRows; r++) {
        if (nulls && r % 4 == 3)
            continue;
        switch (type) {
        case NTYPE_INT:
            put32(p, r * 2654435761u);
            break;
        case NTYPE_BIGINT:
        case NTYPE_DOUBLE:
            put32(p, r);
            put32(p, r ^ 0x5A5A5A5Au);
            break;
        case NTYPE_DATE: {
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
            p.insert(p.end(), d, d + 12);
            break;
        }
        default: {
            put32(p, 0);
            put32(p, str_len);
            for (uint32_t i = 0; i < str_len; i++)
                p.push_back(static_cast<uint8_t>('a' + (r + i) % 26));
        }
        }
    }
    Built b;
    b.value_bytes = p.size() - values_at + (values_at - flags_at);
    Bytes out;
    put32(out, kRows);
    out.push_back(1);
    out.push_back(0);
    if (!compress) {
        put32(out, static_cast<uint32_t>(15 + p.size()));
        put32(out, static_cast<uint32_t>(15 + p.size()));
        out.push_back(0);
        out.insert(out.end(), p.begin(), p.end());
    } else {
        Bytes z(p.size() + 1024);
        uint32_t zlen = static_cast<uint32_t>(z.size());
        if (cpr_compress(z.data(), &zlen, p.data(), static_cast<uint32_t>(p.size())) != 0)
            abort();
        put32(out, static_cast<uint32_t>(15 + zlen));
        put32(out, static_cast<uint32_t>(p.size()));
        out.push_back(1);
        out.insert(out.end(), z.begin(), z.begin() + zlen);
        b.value_bytes = p.size();
    }
    b.item = std::move(out);
    return b;
}

void unpack_once(const Bytes &item)
{
    int32_t code = 0;
    bdta3 *b = bdta3_unpack_low(nullptr, mo(), item.data(), 0, 1, &code);
    if (b == nullptr)
        abort();
    benchmark::DoNotOptimize(b->cols[0].data->values);
    bdta3_free2(nullptr, mo(), b);
}

const Built &fixed(int which)
{
    static Built all[8];
    static const uint16_t types[] = {NTYPE_INT, NTYPE_BIGINT, NTYPE_DOUBLE, NTYPE_DATE};
    if (all[which].item.empty())
        all[which] = build(types[which % 4], which >= 4);
    return all[which];
}

void BM_Unpack_Fixed(benchmark::State &state)
{
    const Built &b = fixed(static_cast<int>(state.range(0)));
    for (auto _ : state)
        unpack_once(b.item);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * b.value_bytes));
}

// The competitor: the payload's value bytes copied into a fresh array of the
// batch's size, the least a reader must do.
void BM_Memcpy_Fixed(benchmark::State &state)
{
    const Built &b = fixed(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto *dst = static_cast<uint8_t *>(malloc(b.value_bytes));
        memcpy(dst, b.item.data() + b.item.size() - b.value_bytes, b.value_bytes);
        benchmark::DoNotOptimize(dst);
        free(dst);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * b.value_bytes));
}

// 0: an INT column with null bytes; 1: 24-byte VARCHAR values with them.
const Built &zipped(int which)
{
    static Built b[2] = {[] {
                             cpr_dll_init(CPR_LOAD_ZLIB);
                             return build(NTYPE_INT, true, 0, true);
                         }(),
                         build(NTYPE_VARCHAR, true, 24, true)};
    return b[which];
}

void BM_Unpack_Compressed(benchmark::State &state)
{
    const Built &b = zipped(static_cast<int>(state.range(0)));
    for (auto _ : state)
        unpack_once(b.item);
}

void BM_Zlib_Uncompress(benchmark::State &state)
{
    const Built &b = zipped(static_cast<int>(state.range(0)));
    uint32_t org = wv::load_le32(b.item.data() + 10);
    for (auto _ : state) {
        auto *dst = static_cast<uint8_t *>(malloc(org));
        uint32_t got = org;
        cpr_uncompress(dst, &got, b.item.data() + 15, static_cast<uint32_t>(b.item.size() - 15));
        benchmark::DoNotOptimize(dst);
        free(dst);
    }
}

const Built &strings(uint32_t len)
{
    static Built b8 = build(NTYPE_VARCHAR, false, 8), b48 = build(NTYPE_VARCHAR, false, 48),
                 b200 = build(NTYPE_VARCHAR, false, 200);
    return len == 8 ? b8 : len == 48 ? b48 : b200;
}

void BM_Unpack_Strings(benchmark::State &state)
{
    const Built &b = strings(static_cast<uint32_t>(state.range(0)));
    for (auto _ : state)
        unpack_once(b.item);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kRows * state.range(0)));
}

void BM_Memcpy_Strings(benchmark::State &state)
{
    const Built &b = strings(static_cast<uint32_t>(state.range(0)));
    size_t n = kRows * static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        auto *dst = static_cast<uint8_t *>(malloc(n));
        memcpy(dst, b.item.data() + b.item.size() - n, n);
        benchmark::DoNotOptimize(dst);
        free(dst);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}

void BM_First_Unpack(benchmark::State &state)
{
    const Built &b = fixed(0);
    wvbench::first_use(state, [&] { unpack_once(b.item); });
}

void BM_First_Memcpy(benchmark::State &state)
{
    const Built &b = fixed(0);
    wvbench::first_use(state, [&] {
        auto *dst = static_cast<uint8_t *>(malloc(b.value_bytes));
        memcpy(dst, b.item.data() + b.item.size() - b.value_bytes, b.value_bytes);
        benchmark::DoNotOptimize(dst);
        free(dst);
    });
}

// 0-3: INT, BIGINT, DOUBLE, DATE without null bytes; 4-7 with them.
BENCHMARK(BM_Unpack_Fixed)->DenseRange(0, 7);
BENCHMARK(BM_Memcpy_Fixed)->DenseRange(0, 7);
BENCHMARK(BM_Unpack_Compressed)->Arg(0)->Arg(1);
BENCHMARK(BM_Zlib_Uncompress)->Arg(0)->Arg(1);
BENCHMARK(BM_Unpack_Strings)->Arg(8)->Arg(48)->Arg(200);
BENCHMARK(BM_Memcpy_Strings)->Arg(8)->Arg(48)->Arg(200);
BENCHMARK(BM_First_Unpack)->UseManualTime()->Iterations(100);
BENCHMARK(BM_First_Memcpy)->UseManualTime()->Iterations(100);

} // namespace

int main(int argc, char **argv)
{
    // Both sides allocate a batch-sized block each round. Left to its
    // defaults, glibc hands the top of the heap back to the kernel on every
    // free and faults it in again on the next round, so the figure measured
    // the kernel's page handling rather than either reader. A client keeps
    // its heap across fetches; so do both sides here, alike.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    cpr_dll_init(CPR_LOAD_ZLIB);
    benchmark::Initialize(&argc, argv);
    wvbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::vector<wvbench::Pair> pairs;
    const char *names[] = {"INT", "BIGINT", "DOUBLE", "DATE"};
    for (int i = 0; i < 8; i++) {
        (void)names;
        pairs.push_back(
            {"BM_Unpack_Fixed/" + std::to_string(i), "BM_Memcpy_Fixed/" + std::to_string(i), 2.0});
    }
    pairs.push_back({"BM_Unpack_Compressed/0", "BM_Zlib_Uncompress/0", 1.1});
    pairs.push_back({"BM_Unpack_Compressed/1", "BM_Zlib_Uncompress/1", 0});
    for (int n : {8, 48, 200})
        pairs.push_back({"BM_Unpack_Strings/" + std::to_string(n),
                         "BM_Memcpy_Strings/" + std::to_string(n), 0});
    pairs.push_back({"BM_First_Unpack/iterations:100/manual_time",
                     "BM_First_Memcpy/iterations:100/manual_time", 0});
    reporter.ratios(pairs);
    benchmark::Shutdown();
    return 0;
}
