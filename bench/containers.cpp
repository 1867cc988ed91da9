// The runtime's containers against the standard library in one run: the
// red-black tree against std::map (insert, lookup, erase; integer keys kept
// by pointer or copied, and text keys copied), the rope string against
// std::string (appends of small, medium and large pieces up to 1 MiB, then
// the joined text). Tree and string allocate from a pool memory object, as
// their users do; lookups and walks also run over a region heap, whose
// pieces carry no per-block bookkeeping. The lookup of 1 K integer keys is
// also timed at first use (a fresh child) and reported as a ratio.
//
//   build/bench/bench_containers
#include <benchmark/benchmark.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "wv/rbtree.h"
#include "wv/rt_memobj.h"
#include "wv/wvstr.h"

namespace
{

// One pool shared by every benchmark that does not ask for a region heap, created on the first
// call and never destroyed; drop_tree compares against it to know which memory object to keep.
rt_memobj *bench_pool()
{
    static rt_memobj *obj =
        rt_memobj_mem2_pool_create_low(nullptr, nullptr, "BENCH CONTAINERS", 64 << 20, 16 << 20, 0,
                                       0, 0, nullptr, __FILE__, __LINE__);
    return obj;
}

// memcpy reads the keys wherever they lie, aligned or not; (a > b) - (a < b) gives -1, 0 or 1
// without the overflow a - b could hit, so 14 against 7 gives 1. The length argument is unused.
int32_t cmp_int(const void *node_key, const void *key, int32_t)
{
    int a, b;
    memcpy(&a, node_key, sizeof a);
    memcpy(&b, key, sizeof b);
    return (a > b) - (a < b);
}

// The stored key is read up to its NUL, the probe as len bytes; after an equal common prefix the
// shorter sorts first, so stored customer_12 against probe customer_123 compares 11 equal bytes
// and returns -1.
int32_t cmp_text(const void *node_key, const void *key, int32_t len)
{
    const char *a = static_cast<const char *>(node_key);
    size_t la = strlen(a), lb = static_cast<size_t>(len);
    int c = memcmp(a, key, std::min(la, lb));
    return c != 0 ? c : (la > lb) - (la < lb);
}

// Keys are 0, 7, 14 and so on up to 7(n-1), all distinct, in an order fixed by the seed; seed 1
// orders insertion and seed 2 the probes and erasures over the same set, so every lookup hits.
std::vector<int> shuffled(int n, unsigned seed)
{
    std::vector<int> v(static_cast<size_t>(n));
    for (int i = 0; i < n; i++)
        v[static_cast<size_t>(i)] = i * 7;
    std::shuffle(v.begin(), v.end(), std::mt19937(seed));
    return v;
}

std::vector<std::string> texts(int n)
{
    std::vector<std::string> v;
    // k is promoted to unsigned and the product wraps modulo 2^32; the multiplier is odd, so
    // distinct k keep distinct numbers, and k = 7 gives customer_1401181143.
    for (int k : shuffled(n, 3))
        v.push_back("customer_" + std::to_string(k * 2654435761u));
    return v;
}

// ---- Integer keys ----------------------------------------------------------------------

// Key length: -1 keeps the caller's pointer, 4 copies the key.
wvrbt *tree_of(const std::vector<int> &keys, int32_t len, rt_memobj *mo = bench_pool())
{
    // Each key is passed by its address in keys and the same address is stored as the value, so
    // with len -1 the tree points into the vector, which must outlive it.
    wvrbt *t = wvrbt_create(nullptr, mo, nullptr, cmp_int);
    for (const int &k : keys)
        wvrbt_insert(nullptr, t, &k, len, const_cast<int *>(&k), nullptr);
    return t;
}

void BM_RbtInsert(benchmark::State &state)
{
    auto keys = shuffled(static_cast<int>(state.range(0)), 1);
    auto len = static_cast<int32_t>(state.range(1));
    for (auto _ : state) {
        wvrbt *t = tree_of(keys, len);
        benchmark::DoNotOptimize(t->root);
        // The third argument is 1 when keys were copied (len 4) and 0 when the tree only pointed
        // to them.
        wvrbt_delete(nullptr, t, len >= 0, 0, 1);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_MapInsert(benchmark::State &state)
{
    auto keys = shuffled(static_cast<int>(state.range(0)), 1);
    for (auto _ : state) {
        std::map<int, const int *> m;
        // The map stores the key's address as its value, as the tree does.
        for (const int &k : keys)
            m.emplace(k, &k);
        benchmark::DoNotOptimize(m.begin());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// range(1): the tree's memory object, 0 a pool, 1 a region heap (nodes
// packed without per-block bookkeeping).
rt_memobj *tree_memobj(int64_t kind)
{
    // Any kind other than 0 makes a fresh region heap for this run alone, which drop_tree
    // destroys.
    return kind == 0 ? bench_pool()
                     : rt_memobj_heap_create_ex(nullptr, nullptr, 1 << 20, __FILE__, __LINE__);
}

void drop_tree(wvrbt *t, rt_memobj *mo)
{
    wvrbt_delete(nullptr, t, 1, 0, 1);
    // The shared pool lives for the whole process; only a per-run heap is destroyed, after the
    // tree that used it.
    if (mo != bench_pool())
        rt_memobj_destroy(nullptr, mo);
}

void BM_RbtLookup(benchmark::State &state)
{
    auto keys = shuffled(static_cast<int>(state.range(0)), 1);
    auto probes = shuffled(static_cast<int>(state.range(0)), 2);
    rt_memobj *mo = tree_memobj(state.range(1));
    // Built once before the loop; only the probes are timed, each of the n keys looked up in
    // another order.
    wvrbt *t = tree_of(keys, 4, mo);
    for (auto _ : state) {
        for (const int &k : probes) {
            void **slot;
            wvrbt_search(nullptr, t, &k, 4, &slot);
            benchmark::DoNotOptimize(slot);
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    drop_tree(t, mo);
}

void BM_MapLookup(benchmark::State &state)
{
    auto keys = shuffled(static_cast<int>(state.range(0)), 1);
    auto probes = shuffled(static_cast<int>(state.range(0)), 2);
    std::map<int, const int *> m;
    for (const int &k : keys)
        m.emplace(k, &k);
    for (auto _ : state) {
        for (int k : probes)
            benchmark::DoNotOptimize(m.find(k));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// First use: tree and map of 1 K keys made before the fork, one pass of the
// probes timed in a fresh child.
constexpr int kFirstKeys = 1000;

// Members initialize in declaration order, so keys and probes exist before tree_of reads them; the
// map is filled in the body from the same elements, whose addresses both containers keep.
struct FirstUse {
    std::vector<int> keys = shuffled(kFirstKeys, 1), probes = shuffled(kFirstKeys, 2);
    wvrbt *tree = tree_of(keys, 4);
    std::map<int, const int *> map;
    FirstUse()
    {
        for (const int &k : keys)
            map.emplace(k, &k);
    }
};

FirstUse &first_use_data()
{
    // A function-local static: built once and alive until exit, so the addresses held by the tree
    // and the map stay valid for every child.
    static FirstUse f;
    return f;
}

void BM_First_RbtLookup(benchmark::State &state)
{
    FirstUse *f = &first_use_data();
    // f is captured as a pointer, so the lambda reads the tree built before it runs instead of
    // copying the data.
    wvbench::first_use(state, [f] {
        for (const int &k : f->probes) {
            void **slot;
            wvrbt_search(nullptr, f->tree, &k, 4, &slot);
            benchmark::DoNotOptimize(slot);
        }
    });
}

void BM_First_MapLookup(benchmark::State &state)
{
    FirstUse *f = &first_use_data();
    wvbench::first_use(state, [f] {
        for (int k : f->probes)
            benchmark::DoNotOptimize(f->map.find(k));
    });
}

void BM_RbtErase(benchmark::State &state)
{
    auto keys = shuffled(static_cast<int>(state.range(0)), 1);
    auto order = shuffled(static_cast<int>(state.range(0)), 2);
    for (auto _ : state) {
        // Building the tree is paused out of the timing; only the n single deletions count.
        state.PauseTiming();
        wvrbt *t = tree_of(keys, 4);
        state.ResumeTiming();
        // Every key in order is present in the tree, so it is empty by the time the untimed delete
        // below runs.
        for (const int &k : order)
            wvrbt_delete1(nullptr, t, &k, 4, 0);
        state.PauseTiming();
        wvrbt_delete(nullptr, t, 1, 0, 1);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_MapErase(benchmark::State &state)
{
    auto keys = shuffled(static_cast<int>(state.range(0)), 1);
    auto order = shuffled(static_cast<int>(state.range(0)), 2);
    for (auto _ : state) {
        state.PauseTiming();
        std::map<int, const int *> m;
        for (const int &k : keys)
            m.emplace(k, &k);
        // The map's destruction at the end of each iteration falls in timed code, but the map is
        // empty by then.
        state.ResumeTiming();
        for (int k : order)
            m.erase(k);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// In-order walk over every value.
void BM_RbtWalk(benchmark::State &state)
{
    rt_memobj *mo = tree_memobj(state.range(1));
    wvrbt *t = tree_of(shuffled(static_cast<int>(state.range(0)), 1), 4, mo);
    // First to next until null visits the n nodes in key order; n->value is read but never
    // followed.
    for (auto _ : state)
        for (wvrbt_node *n = wvrbt_get_first_node(t); n != nullptr; n = wvrbt_get_next_node(t, n))
            benchmark::DoNotOptimize(n->value);
    state.SetItemsProcessed(state.iterations() * state.range(0));
    drop_tree(t, mo);
}

void BM_MapWalk(benchmark::State &state)
{
    std::map<int, int> m;
    for (int k : shuffled(static_cast<int>(state.range(0)), 1))
        m.emplace(k, k);
    for (auto _ : state)
        for (auto &e : m)
            benchmark::DoNotOptimize(e.second);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// ---- Text keys -------------------------------------------------------------------------

void BM_RbtTextInsertLookup(benchmark::State &state)
{
    auto keys = texts(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // A fresh tree each iteration, so the timing holds creation, n insertions, n lookups and
        // the delete; the map side likewise pays its destruction at the end of the scope.
        wvrbt *t = wvrbt_create(nullptr, bench_pool(), nullptr, cmp_text);
        // The length excludes the NUL, matching what cmp_text receives as len for a probe.
        for (const auto &k : keys)
            wvrbt_insert(nullptr, t, k.data(), static_cast<int32_t>(k.size()),
                         const_cast<char *>(k.data()), nullptr);
        for (const auto &k : keys) {
            void **slot;
            wvrbt_search(nullptr, t, k.data(), static_cast<int32_t>(k.size()), &slot);
            benchmark::DoNotOptimize(slot);
        }
        wvrbt_delete(nullptr, t, 1, 0, 1);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_MapTextInsertLookup(benchmark::State &state)
{
    auto keys = texts(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::map<std::string, const char *> m;
        for (const auto &k : keys)
            m.emplace(k, k.data());
        for (const auto &k : keys)
            benchmark::DoNotOptimize(m.find(k));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// ---- Rope strings --------------------------------------------------------------------------

constexpr size_t kTextTotal = 1 << 20;

const std::string &piece_source()
{
    // 70000 bytes of a to z repeating: room for the largest piece, 65536, and every append reads
    // from the start.
    static const std::string s = [] {
        std::string v(70000, 'x');
        for (size_t i = 0; i < v.size(); i++)
            v[i] = static_cast<char>('a' + i % 26);
        return v;
    }();
    return s;
}

// Appends of range(0) bytes until 1 MiB, then the joined text.
void BM_RopeAppendJoin(benchmark::State &state)
{
    auto piece = static_cast<uint32_t>(state.range(0));
    const char *src = piece_source().data();
    rt_memobj *mo = bench_pool();
    for (auto _ : state) {
        wvstr *s = wvstr_create(nullptr, mo, 1024);
        // Appends run while under 1 MiB, so a piece that does not divide 1048576 overshoots: 1049
        // pieces of 1000 make 1049000 bytes, while throughput still counts 1048576.
        for (size_t n = 0; n < kTextTotal; n += piece)
            wvstr_append_with_length(nullptr, mo, s, src, piece);
        // The join is inside the timed loop; BM_RopeAppend below leaves it out to show the appends
        // alone.
        benchmark::DoNotOptimize(wvstr_getstr(nullptr, mo, s));
        wvstr_free(nullptr, mo, s);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTextTotal));
}

void BM_StringAppendJoin(benchmark::State &state)
{
    auto piece = static_cast<size_t>(state.range(0));
    const char *src = piece_source().data();
    for (auto _ : state) {
        std::string s;
        for (size_t n = 0; n < kTextTotal; n += piece)
            s.append(src, piece);
        benchmark::DoNotOptimize(s.c_str());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTextTotal));
}

// Appends only: the rope never moves stored bytes, the string reallocates.
void BM_RopeAppend(benchmark::State &state)
{
    auto piece = static_cast<uint32_t>(state.range(0));
    const char *src = piece_source().data();
    rt_memobj *mo = bench_pool();
    for (auto _ : state) {
        wvstr *s = wvstr_create(nullptr, mo, 1024);
        for (size_t n = 0; n < kTextTotal; n += piece)
            wvstr_append_with_length(nullptr, mo, s, src, piece);
        // Reading the length forces no join, so only the appends are timed.
        benchmark::DoNotOptimize(s->len);
        wvstr_free(nullptr, mo, s);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTextTotal));
}

// A reused rope (reset, spare chunks filled again) against a cleared string
// that keeps its capacity: the steady state of a writer building file after
// file.
void BM_RopeReuse(benchmark::State &state)
{
    auto piece = static_cast<uint32_t>(state.range(0));
    const char *src = piece_source().data();
    rt_memobj *mo = bench_pool();
    // Created once outside the loop and reset by wvstr_init at the top of each iteration; freed
    // once, after the counters are set.
    wvstr *s = wvstr_create(nullptr, mo, 1024);
    for (auto _ : state) {
        wvstr_init(s);
        for (size_t n = 0; n < kTextTotal; n += piece)
            wvstr_append_with_length(nullptr, mo, s, src, piece);
        benchmark::DoNotOptimize(s->len);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTextTotal));
    wvstr_free(nullptr, mo, s);
}

void BM_StringReuse(benchmark::State &state)
{
    auto piece = static_cast<size_t>(state.range(0));
    const char *src = piece_source().data();
    std::string s;
    for (auto _ : state) {
        s.clear();
        for (size_t n = 0; n < kTextTotal; n += piece)
            s.append(src, piece);
        benchmark::DoNotOptimize(s.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTextTotal));
}

void tree_sizes(benchmark::internal::Benchmark *b)
{
    // Plain Arg runs are named like BM_MapLookup/1000, the form main's ratio list expects.
    for (int n : {1000, 100000})
        b->Arg(n);
}

void tree_sizes_by_key(benchmark::internal::Benchmark *b)
{
    // With the ArgNames below these give run names such as BM_RbtInsert/n:1000/keylen:4, which
    // main's ratio list matches by string.
    for (int n : {1000, 100000})
        for (int len : {-1, 4})
            b->Args({n, len});
}

void tree_sizes_by_memobj(benchmark::internal::Benchmark *b)
{
    for (int n : {1000, 100000})
        for (int mo : {0, 1})
            b->Args({n, mo});
}

void piece_sizes(benchmark::internal::Benchmark *b)
{
    // 8, 64, 1000 and 65536 bytes per append, each up to 1 MiB in total.
    for (int n : {8, 64, 1000, 65536})
        b->Arg(n);
}

} // namespace

// First use ahead of every steady run, so that no contender has run in this
// process before the forks.
BENCHMARK(BM_First_RbtLookup)->UseManualTime()->Iterations(100);
// Iterations(100) and UseManualTime() give these runs the iterations:100/manual_time suffix that
// main's ratio list names.
BENCHMARK(BM_First_MapLookup)->UseManualTime()->Iterations(100);
BENCHMARK(BM_RbtInsert)->Apply(tree_sizes_by_key)->ArgNames({"n", "keylen"});
BENCHMARK(BM_MapInsert)->Apply(tree_sizes);
BENCHMARK(BM_RbtLookup)->Apply(tree_sizes_by_memobj)->ArgNames({"n", "heap"});
BENCHMARK(BM_MapLookup)->Apply(tree_sizes);
BENCHMARK(BM_RbtErase)->Apply(tree_sizes);
BENCHMARK(BM_MapErase)->Apply(tree_sizes);
BENCHMARK(BM_RbtWalk)->Apply(tree_sizes_by_memobj)->ArgNames({"n", "heap"});
BENCHMARK(BM_MapWalk)->Apply(tree_sizes);
BENCHMARK(BM_RbtTextInsertLookup)->Apply(tree_sizes);
BENCHMARK(BM_MapTextInsertLookup)->Apply(tree_sizes);
BENCHMARK(BM_RopeAppendJoin)->Apply(piece_sizes);
BENCHMARK(BM_StringAppendJoin)->Apply(piece_sizes);
BENCHMARK(BM_RopeAppend)->Apply(piece_sizes);
BENCHMARK(BM_StringReuse)->Apply(piece_sizes);
BENCHMARK(BM_RopeReuse)->Apply(piece_sizes);

int main(int argc, char **argv)
{
    // The first-use tree and map are made before the forks.
    first_use_data();
    // Each entry pairs a tree run with its std::map counterpart by full run name, plus a number
    // for the reporter; renaming a benchmark or an argument means changing these strings too.
    return wvbench::run_and_report(argc, argv, [](const wvbench::RatioReporter &rep) {
        rep.ratios({
            {"BM_First_RbtLookup/iterations:100/manual_time",
             "BM_First_MapLookup/iterations:100/manual_time", 1.5},
            {"BM_RbtLookup/n:1000/heap:0", "BM_MapLookup/1000", 1.5},
            {"BM_RbtLookup/n:1000/heap:1", "BM_MapLookup/1000", 1.5},
            {"BM_RbtLookup/n:100000/heap:0", "BM_MapLookup/100000", 0},
            {"BM_RbtInsert/n:1000/keylen:4", "BM_MapInsert/1000", 0},
            {"BM_RbtErase/1000", "BM_MapErase/1000", 0},
            {"BM_RbtWalk/n:1000/heap:0", "BM_MapWalk/1000", 0},
            {"BM_RbtTextInsertLookup/1000", "BM_MapTextInsertLookup/1000", 0},
        });
    });
}
