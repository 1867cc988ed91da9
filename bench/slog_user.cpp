// The SQL log's user filter: slog_cfg_user_need_record under a mode with
// USER_MODE 1 and ten listed users, against std::unordered_set<std::string>
// ::count over the same names; 4096 look-ups a run, half of them listed
// names in other letter case, half names not listed. Steady state and first
// use in a fresh process. Target: at most 1.5x.
#include <benchmark/benchmark.h>
#include <string.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "bench_ratio.h"
#include "wv/slog_cfg.h"

namespace
{

constexpr size_t kLookups = 4096;
slog_cfg g_cfg;
slog_mode *g_mode = nullptr;
std::unordered_set<std::string> g_set;
std::vector<std::string> g_names;       // as the competitor is asked
std::vector<std::string> g_names_upper; // the set holds them as listed

void prepare()
{
    slog_cfg_set_default(&g_cfg);
    g_mode = slog_cfg_new_mode(nullptr, &g_cfg);
    slog_mode *prev = g_mode->prev;
    slog_cfg_mode_set_default(g_mode);
    g_mode->prev = prev;
    snprintf(g_mode->name, sizeof g_mode->name, "audit");
    g_mode->user_mode = 1;
    std::string list;
    for (int i = 0; i < 10; ++i) {
        std::string u = "APP_USER_" + std::to_string(i);
        list += (i != 0 ? ":" : "") + u;
        g_set.insert(u);
    }
    snprintf(g_mode->users_inline, sizeof g_mode->users_inline, "%s", list.c_str());
    g_mode->users = g_mode->users_inline;
    slog_cfg_add_user(nullptr, &g_cfg);
    uint32_t x = 2463534242u;
    for (size_t i = 0; i < kLookups; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // The competitor is case-sensitive: it is given the listed spelling.
        std::string name = (x & 1) != 0 ? "APP_USER_" + std::to_string(x % 10)
                                        : "OTHER_USER_" + std::to_string(x % 97);
        g_names_upper.push_back(name);
        std::string lower = name;
        for (char &c : lower)
            c = char(tolower(static_cast<unsigned char>(c)));
        g_names.push_back((x & 2) != 0 ? lower : name);
    }
}

uint64_t run(bool ours)
{
    uint64_t hits = 0;
    if (ours) {
        for (const std::string &n : g_names)
            hits += uint64_t(slog_cfg_user_need_record(&g_cfg, g_mode, n.c_str()));
    } else {
        for (const std::string &n : g_names_upper)
            hits += g_set.count(n);
    }
    return hits;
}

void BM_Steady(benchmark::State &state, bool ours)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(run(ours));
    state.SetItemsProcessed(int64_t(state.iterations() * kLookups));
}

void BM_First(benchmark::State &state, bool ours)
{
    wvbench::first_use(state, [ours] { benchmark::DoNotOptimize(run(ours)); });
}

} // namespace

int main(int argc, char **argv)
{
    prepare();
    if (run(true) != run(false)) {
        fprintf(stderr, "the filter and the set disagree\n");
        return 1;
    }
    const std::pair<const char *, bool> ops[] = {{"slog_user", true}, {"unordered_set", false}};
    wvbench::register_uses(ops, BM_First, BM_Steady, 20, benchmark::kMicrosecond);
    std::vector<wvbench::Pair> pairs = {
        {"steady/slog_user", "steady/unordered_set", 1.5},
        {"first/slog_user/iterations:20/manual_time",
         "first/unordered_set/iterations:20/manual_time", 1.5},
    };
    return wvbench::run_and_report(argc, argv,
                                   [&](wvbench::RatioReporter &rep) { rep.ratios(pairs); });
}
