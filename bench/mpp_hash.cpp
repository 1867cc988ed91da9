// Site look-up through the MPP hash map over 1M hash values against the
// plain look-up map[h % 10000] in an array of the same map; steady state and
// first use in a fresh process. Target: at most 1.5x for the header's inline
// form, which loops over many hashes use; the exported call per hash is
// printed beside it.
#include <benchmark/benchmark.h>
#include <string.h>

#include <vector>

#include "bench_ratio.h"
#include "wv/mpp_cfg.h"

namespace
{

constexpr size_t kHashes = 1u << 20;
std::vector<uint32_t> g_hashes;
uint16_t g_plain[MPP_CFG_MAP_SLOTS];

// Four sites at their numbers, the map dealt round-robin, as loading leaves it.
void prepare()
{
    mpp_cfg_sys_t *s = mpp_cfg_sys_get();
    memset(s, 0, sizeof *s);
    for (uint16_t k = 0; k < MPP_CFG_MAX_SITES; ++k)
        s->sites[k].seqno = k < 4 ? k : uint16_t(MPP_CFG_FREE_SEQNO);
    const uint16_t sites[] = {0, 1, 2, 3};
    uint16_t tmp[MPP_CFG_MAP_SLOTS];
    mpp_cfg_hash_map_init(4, sites, MPP_CFG_MAP_SLOTS, tmp, s->hash_map);
    s->n_site = 4;
    memcpy(g_plain, s->hash_map, sizeof g_plain);
    g_hashes.resize(kHashes);
    uint32_t x = 2463534242u;
    for (uint32_t &h : g_hashes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        h = x;
    }
}

// 0: the exported call per hash; 1: the header's inline form; 2: the plain
// array.
uint64_t run(int how)
{
    uint64_t sum = 0;
    if (how == 0) {
        for (uint32_t h : g_hashes)
            sum += mpp_cfg_get_ep_seqno_by_hash_fold(h, 0);
    } else if (how == 1) {
        const mpp_cfg_sys_t *sys = mpp_cfg_sys_get();
        for (uint32_t h : g_hashes)
            sum += mpp_cfg_ep_seqno_by_hash_fold_in(sys, h, 0);
    } else {
        for (uint32_t h : g_hashes)
            sum += g_plain[h % MPP_CFG_MAP_SLOTS];
    }
    return sum;
}

void BM_Steady(benchmark::State &state, int how)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(run(how));
    state.SetItemsProcessed(int64_t(state.iterations() * kHashes));
}

void BM_First(benchmark::State &state, int how)
{
    wvbench::first_use(state, [how] { benchmark::DoNotOptimize(run(how)); });
}

} // namespace

int main(int argc, char **argv)
{
    prepare();
    const std::pair<const char *, int> ops[] = {
        {"hash_fold", 0}, {"hash_fold_inline", 1}, {"plain_array", 2}};
    wvbench::register_uses(ops, BM_First, BM_Steady, 20, benchmark::kMicrosecond);
    // The target holds for the form a loop over many hashes uses; the call
    // per hash is printed beside it.
    std::vector<wvbench::Pair> pairs = {
        {"steady/hash_fold_inline", "steady/plain_array", 1.5},
        {"first/hash_fold_inline/iterations:20/manual_time",
         "first/plain_array/iterations:20/manual_time", 1.5},
        {"steady/hash_fold", "steady/plain_array", 0},
        {"first/hash_fold/iterations:20/manual_time", "first/plain_array/iterations:20/manual_time",
         0},
    };
    return wvbench::run_and_report(argc, argv,
                                   [&](wvbench::RatioReporter &rep) { rep.ratios(pairs); });
}
