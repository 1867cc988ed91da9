// Growing hash tables: segment geometry and budgets, extensions that keep
// every bucket in place, and both growth schemes under many inserts against
// a shadow std::unordered_map.
#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <unordered_map>

#include "container_test_util.h"
#include "wv/dhash.h"
#include "wv/mem_heap.h"
#include "wv/os_mem.h"
#include "wv/rt_memobj.h"
#include "wv/wv_ecode.h"

namespace
{

using ctest::FakeSource;

// A segment holds bound[seg + 1] - bound[seg] entries, and each entry should point at the cell of
// the same index in an empty state, as after creation or dhash_reset.
void expect_entries_own(const dhash *t, uint32_t seg)
{
    uint32_t n = t->bound[seg + 1] - t->bound[seg];
    for (uint32_t j = 0; j < n; ++j) {
        ASSERT_EQ(t->ptrs[seg][j], &t->cells[seg][j]) << j;
        ASSERT_EQ(t->cells[seg][j].head, nullptr) << j;
    }
}

// Per the cases, n_cells is the largest power of two not above n, at least 65536, and level is its
// base-2 exponent. The budget counts doublings that stay within max: 65536 doubles three times
// before exceeding 1000000, and 262144 doubles twice to reach 2^20.
TEST(Dhash, CreationGeometryAndBudget)
{
    struct Case {
        uint32_t n, max;
        uint32_t cells;
        uint16_t level, budget;
        uint64_t aux_values;
    };
    const Case cases[] = {
        {10, 0, 65536, 16, 0, 0},
        {131071, 0, 65536, 16, 0, 0},
        {200000, 0, 131072, 17, 0, 0},
        {10, 1000000, 65536, 16, 3, 33},
        {10, 131072, 65536, 16, 1, 3},
        {10, 65536, 65536, 16, 0, 0},
        {300000, 1u << 20, 262144, 18, 2, 9},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + ", " + std::to_string(c.max));
        FakeSource src;
        dhash *t = dhash_create_in_memobj(nullptr, src.obj(), c.n, c.max);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->n_cells, c.cells);
        EXPECT_EQ(t->level, c.level);
        EXPECT_EQ(t->last, 0u);
        EXPECT_EQ(t->bound[0], 0u);
        EXPECT_EQ(t->bound[1], c.cells);
        EXPECT_EQ(t->kind, DHASH_MEM_MEMOBJ);
        EXPECT_EQ(t->memobj, src.obj());
        EXPECT_EQ(t->budget, c.budget);
        EXPECT_EQ(t->val[0], 0u);
        EXPECT_EQ(t->val[1], 0u);
        EXPECT_EQ(t->ptrs[1], nullptr);
        // Each entry is an 8-byte pointer and each cell 16 bytes.
        EXPECT_EQ(src.size_of(t->ptrs[0]), c.cells * 8ull);
        EXPECT_EQ(src.size_of(t->cells[0]), c.cells * 16ull);
        if (c.aux_values == 0)
            EXPECT_EQ(t->aux, nullptr);
        else
            EXPECT_EQ(src.size_of(t->aux), c.aux_values * 4);
        expect_entries_own(t, 0);
        dhash_table_free_by_memobj(nullptr, t, src.obj());
        EXPECT_EQ(src.live(), 0u);
    }
}

TEST(Dhash, ExtensionDoublesWithoutMovingBuckets)
{
    // A general-memory table; a dummy node in cell 5 shows that the old segment keeps its contents
    // across the extension.
    dhash *t = dhash_create(nullptr, 10, 0);
    ASSERT_NE(t, nullptr);
    hash_cell *seg0 = t->cells[0];
    int node = 0;
    t->cells[0][5].head = &node;
    // Doubling adds segment 1, covering global buckets 65536..131071, while segment 0 stays at the
    // same address.
    ASSERT_EQ(dhash_extend_low(nullptr, t), 0);
    EXPECT_EQ(t->n_cells, 131072u);
    EXPECT_EQ(t->level, 17u);
    EXPECT_EQ(t->last, 1u);
    EXPECT_EQ(t->bound[0], 0u);
    EXPECT_EQ(t->bound[1], 65536u);
    EXPECT_EQ(t->bound[2], 131072u);
    EXPECT_EQ(t->cells[0], seg0);
    EXPECT_EQ(t->cells[0][5].head, &node);
    // The new segment's entries are null and its cells empty; a user of the table must point them
    // itself, as SegmentedMap::grow does.
    for (uint32_t j = 0; j < 65536; ++j) {
        ASSERT_EQ(t->ptrs[1][j], nullptr);
        ASSERT_EQ(t->cells[1][j].head, nullptr);
    }
    ASSERT_EQ(dhash_extend_low(nullptr, t), 0);
    EXPECT_EQ(t->bound[3], 262144u);
    // dhash_reset re-points every entry at its own cell and empties the cells in every segment.
    dhash_reset(t);
    for (uint32_t s = 0; s <= t->last; ++s)
        expect_entries_own(t, s);
    dhash_table_free(nullptr, t);
    dhash_table_free(nullptr, nullptr);
}

TEST(Dhash, RefusalsAndShortage)
{
    // A heap table grows only within its budget; general memory always.
    mem_heap *heap =
        mem_heap_create_low(nullptr, nullptr, nullptr, 0, nullptr, __FILE__, __LINE__, 0);
    ASSERT_NE(heap, nullptr);
    // With max 0 the budget is 0, so the first extension is refused and last stays 0.
    dhash *h = dhash_create_in_heap(nullptr, heap, 10, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->kind, DHASH_MEM_HEAP);
    EXPECT_EQ(dhash_extend_low(nullptr, h), DHASH_REFUSED);
    EXPECT_EQ(h->last, 0u);
    // max 2^18 allows 65536 to 131072 to 262144, then refuses.
    dhash *h2 = dhash_create_in_heap(nullptr, heap, 10, 1u << 18);
    ASSERT_NE(h2, nullptr);
    EXPECT_EQ(dhash_extend_low(nullptr, h2), 0);
    EXPECT_EQ(dhash_extend_low(nullptr, h2), 0);
    EXPECT_EQ(dhash_extend_low(nullptr, h2), DHASH_REFUSED);
    EXPECT_EQ(h2->n_cells, 262144u);
    mem_heap_free(nullptr, heap);

    dhash *t = dhash_create(nullptr, 10, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(dhash_extend_low(nullptr, t), 0);
    // A table whose doubled size would not fit 32 bits.
    dhash saved = *t;
    // Doubling 2^31 would make 2^32, which does not fit; the refusal must leave the pointer arrays
    // untouched, and the saved header is copied back so the free sees real sizes.
    t->n_cells = 1u << 31;
    EXPECT_EQ(dhash_extend_low(nullptr, t), DHASH_REFUSED);
    EXPECT_EQ(memcmp(&saved.ptrs, &t->ptrs, sizeof saved.ptrs), 0);
    *t = saved;
    dhash_table_free(nullptr, t);

    // Memory runs short in the middle of an extension: the piece made is
    // given back and the table stays as it was.
    FakeSource src;
    dhash *m = dhash_create_in_memobj(nullptr, src.obj(), 10, 0);
    ASSERT_NE(m, nullptr);
    size_t live = src.live();
    // The extension's first allocation succeeds and its second fails: the first is given back, so
    // the live count is unchanged, and the header bytes stay the same.
    src.fail_from(2);
    dhash before = *m;
    EXPECT_EQ(dhash_extend_low(nullptr, m), EC_OUT_OF_MEMORY);
    EXPECT_EQ(memcmp(&before, m, sizeof before), 0);
    EXPECT_EQ(src.live(), live);
    dhash_table_free(nullptr, m); // not general memory: left alone
    dhash_table_free_by_memobj(nullptr, m, src.obj());
    EXPECT_EQ(src.live(), 0u);

    // Creation failing at each of its allocations leaves nothing behind.
    for (int k = 1; k <= 4; ++k) {
        FakeSource f;
        f.fail_from(k);
        // max 1000000 gives an aux block; failing each of the first four allocations in turn must
        // still leave no live block.
        EXPECT_EQ(dhash_create_in_memobj(nullptr, f.obj(), 10, 1000000), nullptr) << k;
        EXPECT_EQ(f.live(), 0u) << k;
    }
    // Sizes no general allocation serves.
    EXPECT_EQ(dhash_create(nullptr, 1u << 31, 0), nullptr);
    EXPECT_EQ(dhash_create_in_heap(nullptr, nullptr, 10, 0), nullptr);
    EXPECT_EQ(dhash_create_in_memobj(nullptr, nullptr, 10, 0), nullptr);
}

// A map of integer keys over a segmented table, as a host would keep one:
// key k lives in global bucket h(k) mod N; after each extension the nodes of
// every old bucket whose new bit is set move to bucket j + N/2, and the new
// segment's entries are pointed at their buckets.
class SegmentedMap
{
  public:
    // The map does not own the table; the caller frees it.
    explicit SegmentedMap(dhash *t) : t_(t) {}

    struct Node {
        uint64_t key;
        uint64_t value;
        Node *next;
    };

    // Mixes the key's bits and keeps the low 32; callers mask with n_cells - 1, which works
    // because n_cells is a power of two.
    static uint32_t hash(uint64_t k)
    {
        k ^= k >> 33;
        k *= 0xff51afd7ed558ccdULL;
        k ^= k >> 33;
        return static_cast<uint32_t>(k);
    }

    // Finds the segment whose range [bound[s], bound[s + 1]) holds g, then that segment's entry g
    // - bound[s]; after one extension, g = 70000 is entry 4464 of segment 1.
    hash_cell *bucket(uint32_t g)
    {
        uint32_t s = 0;
        while (g >= t_->bound[s + 1])
            ++s;
        hash_cell *c = t_->ptrs[s][g - t_->bound[s]];
        EXPECT_NE(c, nullptr) << "entry of global bucket " << g << " not pointed";
        return c;
    }

    Node *find(uint64_t key)
    {
        hash_cell *b = bucket(hash(key) & (t_->n_cells - 1));
        for (auto *n = static_cast<Node *>(b->head); n != nullptr; n = n->next)
            if (n->key == key)
                return n;
        return nullptr;
    }

    bool put(uint64_t key, uint64_t value)
    {
        if (Node *n = find(key)) {
            n->value = value;
            return true;
        }
        // Keeps at most one node per bucket on average by growing once count reaches n_cells; a
        // refused extension makes put fail.
        if (count_ >= t_->n_cells && !grow())
            return false;
        // A deque keeps node addresses fixed as it grows, so the chain links stay valid; erased
        // nodes stay in it.
        nodes_.push_back(Node{key, value, nullptr});
        Node *n = &nodes_.back();
        hash_cell *b = bucket(hash(key) & (t_->n_cells - 1));
        n->next = static_cast<Node *>(b->head);
        b->head = n;
        ++count_;
        return true;
    }

    bool erase(uint64_t key)
    {
        hash_cell *b = bucket(hash(key) & (t_->n_cells - 1));
        // p walks link fields, so unlinking the head and unlinking a later node are the same step.
        for (Node **p = reinterpret_cast<Node **>(&b->head); *p != nullptr; p = &(*p)->next) {
            if ((*p)->key == key) {
                *p = (*p)->next;
                --count_;
                return true;
            }
        }
        return false;
    }

    int grows = 0;

  private:
    // half is the old size, and the new segment is t_->last. Its entries must be pointed first,
    // because bucket(j + half) reads them and flags null. Then each old bucket keeps the nodes
    // whose hash has bit half clear and moves the rest to j + half: with 65536 old buckets, a hash
    // of 0x10005 moves from 5 to 65541.
    bool grow()
    {
        if (dhash_extend_low(nullptr, t_) != 0)
            return false;
        ++grows;
        uint32_t half = t_->n_cells / 2;
        uint32_t s = t_->last;
        for (uint32_t j = 0; j < half; ++j)
            t_->ptrs[s][j] = &t_->cells[s][j];
        for (uint32_t j = 0; j < half; ++j) {
            hash_cell *from = bucket(j);
            hash_cell *to = bucket(j + half);
            Node **p = reinterpret_cast<Node **>(&from->head);
            while (*p != nullptr) {
                Node *n = *p;
                if ((hash(n->key) & half) != 0) {
                    *p = n->next;
                    n->next = static_cast<Node *>(to->head);
                    to->head = n;
                } else {
                    p = &n->next;
                }
            }
        }
        return true;
    }

    dhash *t_;
    std::deque<Node> nodes_;
    uint32_t count_ = 0;
};

// Returns how often the table grew.
int run_against_shadow(dhash *t, int ops)
{
    SegmentedMap map(t);
    std::unordered_map<uint64_t, uint64_t> shadow;
    int failures = 0;
    std::mt19937_64 rng(5);
    for (int i = 0; i < ops; ++i) {
        // Keys come from 0..2·ops - 1; one op in eight erases, the rest put with value i.
        uint64_t key = rng() % (ops * 2);
        if (rng() % 8 == 0) {
            // The map's erase result must agree with whether the shadow held the key.
            failures += map.erase(key) != (shadow.erase(key) == 1);
        } else {
            failures += !map.put(key, i);
            shadow[key] = i;
        }
    }
    // Every possible key is checked: present in both or in neither, with equal values.
    for (uint64_t key = 0; key < uint64_t(ops) * 2; ++key) {
        auto it = shadow.find(key);
        SegmentedMap::Node *n = map.find(key);
        failures += (n != nullptr) != (it != shadow.end());
        failures += n != nullptr && n->value != it->second;
    }
    EXPECT_EQ(failures, 0);
    return map.grows;
}

TEST(Dhash, ManyInsertsAgainstAShadowMap)
{
    {
        dhash *t = dhash_create(nullptr, 10, 0);
        ASSERT_NE(t, nullptr);
        // 400000 ops from 65536 cells must grow at least twice, and each successful extension adds
        // one segment, so last equals the count.
        int grows = run_against_shadow(t, 400000);
        EXPECT_GE(grows, 2);
        EXPECT_EQ(t->last, grows);
        dhash_table_free(nullptr, t);
    }
    {
        rt_memobj *obj = rt_memobj_heap_create_ex(nullptr, nullptr, 0, __FILE__, __LINE__);
        ASSERT_NE(obj, nullptr);
        dhash *t = dhash_create_in_memobj(nullptr, obj, 10, 0);
        ASSERT_NE(t, nullptr);
        EXPECT_GE(run_against_shadow(t, 200000), 1);
        rt_memobj_destroy(nullptr, obj);
    }
}

// ---- dhash2 --------------------------------------------------------------------

TEST(Dhash2, SlotsTakeTurns)
{
    for (uint16_t kind : {uint16_t{DHASH2_KIND_MEMOBJ}, uint16_t{DHASH2_KIND_HEAP}}) {
        SCOPED_TRACE(kind);
        void *a = nullptr, *b = nullptr;
        uint16_t marker = 0;
        // The table gets wv_hash_find_prime(2 · count) cells in a fresh source placed in the empty
        // slot a, and marker reports that slot.
        hash_table *t1 = dhash2_extend_low(nullptr, 100, &a, &b, kind, &marker);
        ASSERT_NE(t1, nullptr);
        EXPECT_EQ(t1->size, wv_hash_find_prime(200));
        EXPECT_EQ(marker, DHASH2_NEW_IN_A);
        EXPECT_NE(a, nullptr);
        EXPECT_EQ(b, nullptr);
        for (uint32_t i = 0; i < t1->size; ++i)
            ASSERT_EQ(t1->arr[i].head, nullptr);

        hash_table *t2 = dhash2_extend_low(nullptr, 200, &a, &b, kind, &marker);
        ASSERT_NE(t2, nullptr);
        EXPECT_EQ(marker, DHASH2_NEW_IN_B);
        EXPECT_NE(b, nullptr);
        // The clean-up was not made: a third source would have to replace
        // one of the two.
        uint16_t m3 = 0;
        // Both slots are taken, so the call fails and leaves marker alone.
        EXPECT_EQ(dhash2_extend_low(nullptr, 400, &a, &b, kind, &m3), nullptr);
        EXPECT_EQ(m3, 0u);

        // With marker NEW_IN_B, the old source in slot a is destroyed.
        dhash2_clean_old_after_rehash(nullptr, &a, &b, marker, kind);
        EXPECT_EQ(a, nullptr);
        EXPECT_NE(b, nullptr);
        // The next table goes into the slot the clean-up emptied.
        hash_table *t3 = dhash2_extend_low(nullptr, 400, &a, &b, kind, &marker);
        ASSERT_NE(t3, nullptr);
        EXPECT_EQ(marker, DHASH2_NEW_IN_A);
        dhash2_clean_old_after_rehash(nullptr, &a, &b, marker, kind);
        EXPECT_EQ(b, nullptr);
        EXPECT_NE(a, nullptr);
        // An empty slot is left alone.
        dhash2_clean_old_after_rehash(nullptr, &a, &b, marker, kind);
        EXPECT_NE(a, nullptr);
        // Named as new in B, the source in a is taken as the old one and destroyed.
        dhash2_clean_old_after_rehash(nullptr, &a, &b, DHASH2_NEW_IN_B, kind);
        EXPECT_EQ(a, nullptr);
    }
}

TEST(Dhash2, GeneralMemoryAndBadCounts)
{
    void *a = nullptr, *b = nullptr;
    uint16_t marker = 7;
    // Kind 0 builds the table in general memory, leaving both slots and marker untouched; it is
    // freed with wv_hash_table_free.
    hash_table *t = dhash2_extend_low(nullptr, 500, &a, &b, 0, &marker);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->size, 1117u);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(marker, 7u);
    wv_hash_table_free(nullptr, t);
    // Whatever block the caller keeps in a slot goes back with os_free.
    b = os_malloc(64);
    // Kind 9 is neither named kind; the old slot's block (b, since the new one is in A) goes back
    // with os_free.
    dhash2_clean_old_after_rehash(nullptr, &a, &b, DHASH2_NEW_IN_A, 9);
    EXPECT_EQ(b, nullptr);

    // A count of -1 is refused; under the heap kind the source just placed in a is destroyed
    // again, so a stays null.
    EXPECT_EQ(dhash2_extend_low(nullptr, -1, &a, &b, DHASH2_KIND_HEAP, &marker), nullptr);
    EXPECT_EQ(a, nullptr); // the fresh source went again
    EXPECT_EQ(dhash2_extend_low(nullptr, -1, &a, &b, 0, &marker), nullptr);
    // A null slot pointer makes the call fail.
    EXPECT_EQ(dhash2_extend_low(nullptr, 1, nullptr, &b, DHASH2_KIND_MEMOBJ, &marker), nullptr);
}

// Rebuilding under many inserts: the table doubles by a fresh source, the
// nodes move, the old source is destroyed.
TEST(Dhash2, RebuildsAgainstAShadowMap)
{
    struct Node {
        uint64_t key, value;
        Node *next;
    };
    for (uint16_t kind : {uint16_t{DHASH2_KIND_MEMOBJ}, uint16_t{DHASH2_KIND_HEAP}}) {
        SCOPED_TRACE(kind);
        void *a = nullptr, *b = nullptr;
        uint16_t marker = 0;
        hash_table *t = dhash2_extend_low(nullptr, 8, &a, &b, kind, &marker);
        ASSERT_NE(t, nullptr);
        std::deque<Node> nodes;
        std::unordered_map<uint64_t, uint64_t> shadow;
        auto bucket = [](hash_table *tt, uint64_t key) {
            // A multiplicative hash of the key, mapped to a bucket by wv_hash_bucket for the given
            // table size.
            return &tt->arr[wv_hash_bucket(static_cast<uint32_t>(key * 2654435761u), tt->size)];
        };
        int32_t count = 0;
        int rebuilds = 0;
        std::mt19937_64 rng(9);
        for (int i = 0; i < 60000; ++i) {
            uint64_t key = rng() % 100000;
            auto it = shadow.find(key);
            shadow[key] = i;
            // An existing key updates its node in place, adding no node and no count.
            if (it != shadow.end()) {
                for (auto *n = static_cast<Node *>(bucket(t, key)->head); n; n = n->next)
                    if (n->key == key)
                        n->value = i;
                continue;
            }
            // Rebuild once count reaches the size: the bigger table goes in the free slot, and
            // every node is relinked into it before the old source is cleaned, because the old
            // cells live in that source; t is switched only afterwards.
            if (static_cast<uint32_t>(count) >= t->size) {
                hash_table *bigger = dhash2_extend_low(nullptr, count, &a, &b, kind, &marker);
                ASSERT_NE(bigger, nullptr);
                for (uint32_t j = 0; j < t->size; ++j) {
                    auto *n = static_cast<Node *>(t->arr[j].head);
                    while (n != nullptr) {
                        Node *next = n->next;
                        hash_cell *c = bucket(bigger, n->key);
                        n->next = static_cast<Node *>(c->head);
                        c->head = n;
                        n = next;
                    }
                }
                dhash2_clean_old_after_rehash(nullptr, &a, &b, marker, kind);
                t = bigger;
                ++rebuilds;
            }
            nodes.push_back(Node{key, static_cast<uint64_t>(i), nullptr});
            hash_cell *c = bucket(t, key);
            nodes.back().next = static_cast<Node *>(c->head);
            c->head = &nodes.back();
            ++count;
        }
        // From 8 keys, more than 50000 distinct inserts need at least six rebuilds.
        EXPECT_GE(rebuilds, 6);
        for (auto &[key, value] : shadow) {
            Node *n = static_cast<Node *>(bucket(t, key)->head);
            while (n != nullptr && n->key != key)
                n = n->next;
            ASSERT_NE(n, nullptr);
            ASSERT_EQ(n->value, value);
        }
        // The one source left.
        EXPECT_TRUE((a == nullptr) != (b == nullptr));
        // Naming the other slot as new makes the remaining source the old one, so it is destroyed
        // and both slots end empty.
        dhash2_clean_old_after_rehash(
            nullptr, &a, &b, marker == DHASH2_NEW_IN_A ? DHASH2_NEW_IN_B : DHASH2_NEW_IN_A, kind);
        EXPECT_EQ(a, nullptr);
        EXPECT_EQ(b, nullptr);
    }
}

} // namespace
