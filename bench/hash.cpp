// The chained hash table with caller-linked nodes and prime bucket counts
// against std::unordered_map in one run: inserting n entries into an empty
// table and looking every entry up again, for integer keys and for text keys
// (the table with the case-folded byte-sum fold, the map with std::hash).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "wv/hash.h"

namespace
{

// Nodes are linked by the caller, and the table keeps only bucket heads. Every node lives in a
// vector the benchmark owns, so inserting never allocates.
struct IntNode {
    uint32_t key;
    uint32_t value;
    IntNode *next;
};

// The fold is stored beside the key so that lookups can compare it before they compare the string.
struct TextNode {
    std::string key;
    uint32_t fold;
    uint32_t value;
    TextNode *next;
};

// The seed is fixed, so each run and both contenders get the same keys. rng() yields full 32-bit
// values, so for the larger sizes a few keys may repeat.
std::vector<uint32_t> int_keys(size_t n)
{
    std::mt19937 rng(42);
    std::vector<uint32_t> keys(n);
    for (auto &k : keys)
        k = static_cast<uint32_t>(rng());
    return keys;
}

// Identifiers of 6 to 24 characters, as names of columns, services and
// keywords are.
std::vector<std::string> text_keys(size_t n)
{
    // sizeof kChars - 1 leaves out the terminating NUL, so the modulus picks from 63 characters.
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ_0123456789abcdefghijklmnopqrstuvwxyz";
    std::mt19937 rng(7);
    std::vector<std::string> keys(n);
    for (size_t i = 0; i < n; ++i) {
        // rng() % 19 gives 0 to 18, so the random part is 6 to 24 characters long. The appended
        // index then lengthens it: for i = 9999, four more characters.
        size_t len = 6 + rng() % 19;
        for (size_t j = 0; j < len; ++j)
            keys[i] += kChars[rng() % (sizeof kChars - 1)];
        keys[i] += std::to_string(i); // distinct
    }
    return keys;
}

// Lookups in an order other than the insert order.
template <typename T> std::vector<T> shuffled(std::vector<T> v)
{
    // The shuffle takes its own copy and a fixed seed, so every run looks up in the same order.
    std::shuffle(v.begin(), v.end(), std::mt19937(3));
    return v;
}

// ---- Integer keys --------------------------------------------------------------

void link(hash_table *t, IntNode *n)
{
    // The node is pushed at the head of its bucket. This costs one store per insert, with no
    // search and no duplicate check.
    hash_cell &b = t->arr[wv_hash_bucket(n->key, t->size)];
    n->next = static_cast<IntNode *>(b.head);
    b.head = n;
}

// Returns nullptr when the chain holds no equal key. The lookup benchmarks dereference the result
// unchecked, because every key they ask for was linked first.
IntNode *find(hash_table *t, uint32_t key)
{
    auto *n = static_cast<IntNode *>(t->arr[wv_hash_bucket(key, t->size)].head);
    while (n != nullptr && n->key != key)
        n = n->next;
    return n;
}

void BM_HashTableIntInsert(benchmark::State &state)
{
    // state.range(0) is the Arg given at registration: 1000, 100000 or 1000000.
    auto n = static_cast<uint32_t>(state.range(0));
    std::vector<uint32_t> keys = int_keys(n);
    std::vector<IntNode> nodes(n);
    // The table is made once, with n as its size, outside the timed loop. Only its buckets are
    // cleared per iteration.
    hash_table *t = wv_hash_create(nullptr, n, __FILE__, __LINE__);
    for (auto _ : state) {
        // The reset is timed, as map.clear() and reserve() are for the map. Each iteration
        // therefore starts from an empty table and relinks the same nodes.
        wv_hash_reset(t);
        for (uint32_t i = 0; i < n; ++i) {
            nodes[i].key = keys[i];
            nodes[i].value = i;
            link(t, &nodes[i]);
        }
        // This keeps the node and bucket stores from being dropped as dead writes.
        benchmark::ClobberMemory();
    }
    // The count is iterations × n, so the report gives inserts per second.
    state.SetItemsProcessed(state.iterations() * n);
    wv_hash_table_free(nullptr, t);
}

void BM_UnorderedMapIntInsert(benchmark::State &state)
{
    auto n = static_cast<uint32_t>(state.range(0));
    std::vector<uint32_t> keys = int_keys(n);
    std::unordered_map<uint32_t, uint32_t> map;
    for (auto _ : state) {
        map.clear();
        // Reserving after each clear presizes the map for n entries, like the table made with n.
        // Neither side then pays for growth.
        map.reserve(n);
        for (uint32_t i = 0; i < n; ++i)
            map.emplace(keys[i], i);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_HashTableIntLookup(benchmark::State &state)
{
    auto n = static_cast<uint32_t>(state.range(0));
    std::vector<uint32_t> keys = int_keys(n);
    std::vector<uint32_t> order = shuffled(keys);
    std::vector<IntNode> nodes(n);
    hash_table *t = wv_hash_create(nullptr, n, __FILE__, __LINE__);
    for (uint32_t i = 0; i < n; ++i) {
        // The nodes are linked once, before timing, so only find() is measured.
        nodes[i] = IntNode{keys[i], i, nullptr};
        link(t, &nodes[i]);
    }
    for (auto _ : state) {
        // Summing the values and passing the sum to DoNotOptimize keeps each lookup from being
        // optimized away.
        uint64_t sum = 0;
        for (uint32_t k : order)
            sum += find(t, k)->value;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * n);
    wv_hash_table_free(nullptr, t);
}

void BM_UnorderedMapIntLookup(benchmark::State &state)
{
    auto n = static_cast<uint32_t>(state.range(0));
    std::vector<uint32_t> keys = int_keys(n);
    std::vector<uint32_t> order = shuffled(keys);
    std::unordered_map<uint32_t, uint32_t> map;
    map.reserve(n);
    for (uint32_t i = 0; i < n; ++i)
        map.emplace(keys[i], i);
    for (auto _ : state) {
        uint64_t sum = 0;
        for (uint32_t k : order)
            sum += map.find(k)->second;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

BENCHMARK(BM_HashTableIntInsert)->Arg(1000)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_UnorderedMapIntInsert)->Arg(1000)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_HashTableIntLookup)->Arg(1000)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_UnorderedMapIntLookup)->Arg(1000)->Arg(100000)->Arg(1000000);

// ---- Text keys -------------------------------------------------------------------

void link(hash_table *t, TextNode *n)
{
    // Text nodes are bucketed by their precomputed fold, not by rehashing the string.
    hash_cell &b = t->arr[wv_hash_bucket(n->fold, t->size)];
    n->next = static_cast<TextNode *>(b.head);
    b.head = n;
}

TextNode *find(hash_table *t, const std::string &key)
{
    // The fold is recomputed on every lookup, so the timing includes hashing the key, as map.find
    // does with std::hash.
    uint32_t fold = hash_get_fold_ex(key.data(), static_cast<uint32_t>(key.size()));
    auto *n = static_cast<TextNode *>(t->arr[wv_hash_bucket(fold, t->size)].head);
    // The cheap fold compare runs first, and the string compare only runs when the folds match.
    while (n != nullptr && (n->fold != fold || n->key != key))
        n = n->next;
    return n;
}

void BM_HashTableTextInsert(benchmark::State &state)
{
    auto n = static_cast<uint32_t>(state.range(0));
    std::vector<std::string> keys = text_keys(n);
    std::vector<TextNode> nodes(n);
    // The key strings are copied into the nodes before timing. The fold is computed inside the
    // timed loop, so insert cost includes hashing.
    for (uint32_t i = 0; i < n; ++i)
        nodes[i].key = keys[i];
    hash_table *t = wv_hash_create(nullptr, n, __FILE__, __LINE__);
    for (auto _ : state) {
        wv_hash_reset(t);
        for (uint32_t i = 0; i < n; ++i) {
            TextNode &node = nodes[i];
            node.fold = hash_get_fold_ex(node.key.data(), static_cast<uint32_t>(node.key.size()));
            node.value = i;
            link(t, &node);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
    wv_hash_table_free(nullptr, t);
}

void BM_UnorderedMapTextInsert(benchmark::State &state)
{
    auto n = static_cast<uint32_t>(state.range(0));
    std::vector<std::string> keys = text_keys(n);
    // The map is keyed by string_view into keys, so inserting copies no string bytes. keys must
    // outlive the map.
    std::unordered_map<std::string_view, uint32_t> map;
    for (auto _ : state) {
        map.clear();
        map.reserve(n);
        for (uint32_t i = 0; i < n; ++i)
            map.emplace(keys[i], i);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_HashTableTextLookup(benchmark::State &state)
{
    auto n = static_cast<uint32_t>(state.range(0));
    std::vector<std::string> keys = text_keys(n);
    std::vector<std::string> order = shuffled(keys);
    std::vector<TextNode> nodes(n);
    hash_table *t = wv_hash_create(nullptr, n, __FILE__, __LINE__);
    for (uint32_t i = 0; i < n; ++i) {
        nodes[i].key = keys[i];
        nodes[i].fold = hash_get_fold_ex(keys[i].data(), static_cast<uint32_t>(keys[i].size()));
        nodes[i].value = i;
        link(t, &nodes[i]);
    }
    for (auto _ : state) {
        uint64_t sum = 0;
        // Each lookup key is a separate shuffled copy, so the string compares read other memory
        // than the stored keys.
        for (const std::string &k : order)
            sum += find(t, k)->value;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * n);
    wv_hash_table_free(nullptr, t);
}

void BM_UnorderedMapTextLookup(benchmark::State &state)
{
    auto n = static_cast<uint32_t>(state.range(0));
    std::vector<std::string> keys = text_keys(n);
    std::vector<std::string> order = shuffled(keys);
    std::unordered_map<std::string_view, uint32_t> map;
    map.reserve(n);
    for (uint32_t i = 0; i < n; ++i)
        map.emplace(keys[i], i);
    for (auto _ : state) {
        uint64_t sum = 0;
        // find(k) converts the std::string to a string_view, without allocation.
        for (const std::string &k : order)
            sum += map.find(k)->second;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// Text keys run at smaller sizes than integer keys.
BENCHMARK(BM_HashTableTextInsert)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_UnorderedMapTextInsert)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_HashTableTextLookup)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_UnorderedMapTextLookup)->Arg(100)->Arg(1000)->Arg(10000);

} // namespace

BENCHMARK_MAIN();
