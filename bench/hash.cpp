// The chained hash table with caller-linked nodes and prime bucket counts
// against std::unordered_map in one run: inserting n entries into an empty
// table and looking every entry up again, for integer keys (the key is its
// own fold) and for text keys (the table with the case-folded byte-sum fold,
// the map with std::hash).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "wv/hash.h"

namespace
{

struct IntKeys {
    using Key = uint32_t;
    using Map = std::unordered_map<uint32_t, uint32_t>;

    static std::vector<Key> make(size_t n)
    {
        std::mt19937 rng(42);
        std::vector<Key> keys(n);
        for (auto &k : keys)
            k = static_cast<uint32_t>(rng());
        return keys;
    }
    static uint32_t fold(Key k) { return k; }
};

// Identifiers of 6 to 24 characters, as names of columns, services and
// keywords are.
struct TextKeys {
    using Key = std::string;
    using Map = std::unordered_map<std::string_view, uint32_t>;

    static std::vector<Key> make(size_t n)
    {
        static const char kChars[] =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZ_0123456789abcdefghijklmnopqrstuvwxyz";
        std::mt19937 rng(7);
        std::vector<Key> keys(n);
        for (size_t i = 0; i < n; ++i) {
            size_t len = 6 + rng() % 19;
            for (size_t j = 0; j < len; ++j)
                keys[i] += kChars[rng() % (sizeof kChars - 1)];
            keys[i] += std::to_string(i); // distinct
        }
        return keys;
    }
    static uint32_t fold(const Key &k)
    {
        return hash_get_fold_ex(k.data(), static_cast<uint32_t>(k.size()));
    }
};

template <typename Key> struct Node {
    Key key;
    uint32_t fold;
    uint32_t value;
    Node *next;
};

// Lookups in an order other than the insert order.
template <typename T> std::vector<T> shuffled(std::vector<T> v)
{
    std::shuffle(v.begin(), v.end(), std::mt19937(3));
    return v;
}

template <typename Key> void link(hash_table *t, Node<Key> *n)
{
    hash_cell &b = t->arr[wv_hash_bucket(n->fold, t->size)];
    n->next = static_cast<Node<Key> *>(b.head);
    b.head = n;
}

template <typename K> Node<typename K::Key> *find(hash_table *t, const typename K::Key &key)
{
    uint32_t fold = K::fold(key);
    auto *n = static_cast<Node<typename K::Key> *>(t->arr[wv_hash_bucket(fold, t->size)].head);
    while (n != nullptr && (n->fold != fold || n->key != key))
        n = n->next;
    return n;
}

// The nodes of n keys, linked into a fresh table when t is given.
template <typename K>
std::vector<Node<typename K::Key>> nodes_of(const std::vector<typename K::Key> &keys, hash_table *t)
{
    std::vector<Node<typename K::Key>> nodes(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        nodes[i].key = keys[i];
        nodes[i].value = static_cast<uint32_t>(i);
        nodes[i].fold = K::fold(keys[i]);
        if (t != nullptr)
            link(t, &nodes[i]);
    }
    return nodes;
}

template <typename K> void BM_HashTableInsert(benchmark::State &state)
{
    auto n = static_cast<uint32_t>(state.range(0));
    auto keys = K::make(n);
    auto nodes = nodes_of<K>(keys, nullptr);
    hash_table *t = wv_hash_create(nullptr, n, __FILE__, __LINE__);
    for (auto _ : state) {
        wv_hash_reset(t);
        for (auto &node : nodes) {
            node.fold = K::fold(node.key);
            link(t, &node);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
    wv_hash_table_free(nullptr, t);
}

template <typename K> void BM_UnorderedMapInsert(benchmark::State &state)
{
    auto n = static_cast<uint32_t>(state.range(0));
    auto keys = K::make(n);
    typename K::Map map;
    for (auto _ : state) {
        map.clear();
        map.reserve(n);
        for (uint32_t i = 0; i < n; ++i)
            map.emplace(keys[i], i);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

template <typename K> void BM_HashTableLookup(benchmark::State &state)
{
    auto n = static_cast<uint32_t>(state.range(0));
    auto keys = K::make(n);
    auto order = shuffled(keys);
    hash_table *t = wv_hash_create(nullptr, n, __FILE__, __LINE__);
    auto nodes = nodes_of<K>(keys, t);
    for (auto _ : state) {
        uint64_t sum = 0;
        for (const auto &k : order)
            sum += find<K>(t, k)->value;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * n);
    wv_hash_table_free(nullptr, t);
}

template <typename K> void BM_UnorderedMapLookup(benchmark::State &state)
{
    auto n = static_cast<uint32_t>(state.range(0));
    auto keys = K::make(n);
    auto order = shuffled(keys);
    typename K::Map map;
    map.reserve(n);
    for (uint32_t i = 0; i < n; ++i)
        map.emplace(keys[i], i);
    for (auto _ : state) {
        uint64_t sum = 0;
        for (const auto &k : order)
            sum += map.find(k)->second;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

BENCHMARK_TEMPLATE(BM_HashTableInsert, IntKeys)->Arg(1000)->Arg(100000)->Arg(1000000);
BENCHMARK_TEMPLATE(BM_UnorderedMapInsert, IntKeys)->Arg(1000)->Arg(100000)->Arg(1000000);
BENCHMARK_TEMPLATE(BM_HashTableLookup, IntKeys)->Arg(1000)->Arg(100000)->Arg(1000000);
BENCHMARK_TEMPLATE(BM_UnorderedMapLookup, IntKeys)->Arg(1000)->Arg(100000)->Arg(1000000);
BENCHMARK_TEMPLATE(BM_HashTableInsert, TextKeys)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK_TEMPLATE(BM_UnorderedMapInsert, TextKeys)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK_TEMPLATE(BM_HashTableLookup, TextKeys)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK_TEMPLATE(BM_UnorderedMapLookup, TextKeys)->Arg(100)->Arg(1000)->Arg(10000);

} // namespace

BENCHMARK_MAIN();
