// Chained hash tables: folds, prime bucket counts and the bucket formula;
// every creation form with its memory source and clearing rule; caller-linked
// nodes; the other records of the module.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "container_test_util.h"
#include "wv/hash.h"
#include "wv/mem2.h"
#include "wv/mem_heap.h"
#include "wv/os_mem.h"

namespace
{

using ctest::all_bytes;
using ctest::FakeSource;
using ctest::kDirt;

uint32_t bucket_of(const char *key, uint32_t size)
{
    return wv_hash_bucket(wv_hash_get_fold(key), size);
}

bool is_prime(uint32_t x)
{
    if (x < 2)
        return false;
    for (uint64_t d = 2; d * d <= x; ++d)
        if (x % d == 0)
            return false;
    return true;
}

TEST(HashFold, TextsAndBytes)
{
    struct Case {
        std::string bytes;
        uint32_t fold;
    };
    const Case cases[] = {
        {"", 0},
        {"abc", 198},
        {"ABC", 198},
        {"aBc", 198},
        {"\xC4", static_cast<uint32_t>(-60)},
        {"a\xC4", 5},
        {"{|}~", '{' + '|' + '}' + '~'}, // only ASCII letters fold
        {"\xE0\xFF", static_cast<uint32_t>(-32 - 1)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(wv_hash_get_fold(c.bytes.c_str()), c.fold);
        EXPECT_EQ(hash_get_fold_ex(c.bytes.data(), static_cast<uint32_t>(c.bytes.size())), c.fold);
    }
    // The byte form counts past a zero byte; no length is no fold.
    EXPECT_EQ(hash_get_fold_ex("a\0b", 3), 'A' + 'B' + 0u);
    EXPECT_EQ(hash_get_fold_ex("abc", 0), 0u);
    EXPECT_EQ(wv_hash_get_fold(nullptr), 0u);
    EXPECT_EQ(hash_get_fold_ex(nullptr, 5), 0u);
}

// The fold as its rule reads, one byte at a time, kept apart from the
// library's word-wide sum.
uint32_t reference_fold(const uint8_t *p, size_t len)
{
    int64_t sum = 0;
    for (size_t i = 0; i < len; ++i) {
        sum += static_cast<int8_t>(p[i]);
        if (p[i] >= 'a' && p[i] <= 'z')
            sum -= 32;
    }
    return static_cast<uint32_t>(sum);
}

// The sum is taken many bytes at a time, with the tail of a text gathered
// from overlapping loads: every length around the widths involved, at every
// start offset, over bytes of every value (letters of both cases, bytes
// that straddle them, and bytes from 0x80 up).
TEST(HashFold, EveryLengthAndOffsetMatchesTheByteRule)
{
    std::mt19937 rng(11);
    std::vector<uint8_t> buf(200 + 16);
    const char kMixed[] = "aAzZ`{@[_09 \x80\xFF\xE1\xFA";
    for (int round = 0; round < 20; ++round) {
        for (auto &b : buf)
            b = round % 2 == 0 ? static_cast<uint8_t>(rng())
                               : static_cast<uint8_t>(kMixed[rng() % (sizeof kMixed - 1)]);
        for (size_t off = 0; off < 16; ++off)
            for (size_t len = 0; len <= 200; ++len) {
                const uint8_t *p = buf.data() + off;
                ASSERT_EQ(hash_get_fold_ex(p, static_cast<uint32_t>(len)), reference_fold(p, len))
                    << "round " << round << " offset " << off << " length " << len;
            }
    }
    // Every byte value alone and in a long run of itself (the run wraps
    // the per-lane sums many times).
    std::vector<uint8_t> run(70000);
    for (int c = 0; c < 256; ++c) {
        const auto b = static_cast<uint8_t>(c);
        ASSERT_EQ(hash_get_fold_ex(&b, 1), reference_fold(&b, 1)) << c;
        std::fill(run.begin(), run.end(), b);
        ASSERT_EQ(hash_get_fold_ex(run.data(), static_cast<uint32_t>(run.size())),
                  reference_fold(run.data(), run.size()))
            << c;
    }
    // The text form stops at the first zero byte, wherever it falls.
    std::string text(100, 'q');
    for (size_t len = 0; len < text.size(); ++len) {
        std::string t = text;
        t[len / 2] = 'Q';
        t[len] = 0;
        ASSERT_EQ(wv_hash_get_fold(t.c_str()),
                  reference_fold(reinterpret_cast<const uint8_t *>(t.data()), len))
            << len;
    }
}

// A text that ends at the end of readable memory: no length reads a byte
// past it (the next page is unreadable, so a wider load would fault).
TEST(HashFold, NeverReadsPastTheText)
{
    const long page = sysconf(_SC_PAGESIZE);
    auto *mem = static_cast<uint8_t *>(
        mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(mem, MAP_FAILED);
    ASSERT_EQ(mprotect(mem + page, page, PROT_NONE), 0);
    for (long i = 0; i < page; ++i)
        mem[i] = static_cast<uint8_t>("mixed_Case_Text9"[i % 16]);
    mem[page - 1] = 0;
    uint8_t *end = mem + page;
    for (size_t len = 0; len <= 100; ++len) {
        ASSERT_EQ(hash_get_fold_ex(end - len, static_cast<uint32_t>(len)),
                  reference_fold(end - len, len))
            << len;
        ASSERT_EQ(wv_hash_get_fold(reinterpret_cast<const char *>(end - 1 - len)),
                  reference_fold(end - 1 - len, len))
            << len;
    }
    munmap(mem, 2 * page);
}

// Folds and buckets that tables and files already hold: pinned for
// identifiers of the lengths keys have, in a table of the size 10,000
// entries get.
TEST(HashFold, PinnedFoldsAndBuckets)
{
    struct Case {
        const char *key;
        uint32_t fold;
        uint32_t bucket; // of 10,243
    };
    const Case cases[] = {
        {"SYSDBA", 454, 8030},
        {"wv_svc.conf", 844, 7384},
        {"Service_Name_0123456789", 1533, 9095},
        {"a_rather_long_column_identifier_of_43_bytes", 3332, 6944},
        {"\xC4\xD6\xDC lower \xE4\xF6\xFC", 277, 7983},
        {"\xC4\xD6\xDC", 4294967158u, 8102},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        const auto *p = reinterpret_cast<const uint8_t *>(c.key);
        EXPECT_EQ(reference_fold(p, strlen(c.key)), c.fold);
        EXPECT_EQ(wv_hash_get_fold(c.key), c.fold);
        EXPECT_EQ(wv_hash_bucket(c.fold, 10243), c.bucket);
    }
}

TEST(HashFold, BucketFormula)
{
    EXPECT_EQ(bucket_of("", 101), 26u);
    EXPECT_EQ(bucket_of("abc", 101), 84u);
    EXPECT_EQ(bucket_of("ABC", 101), 84u);
    EXPECT_EQ(wv_hash_bucket(0, 1117), 0x62946A4Fu % 1117);
}

TEST(HashPrime, Table)
{
    const std::pair<uint32_t, uint32_t> cases[] = {
        {0, 101},     {1, 103},     {10, 149},      {28, 179},        {29, 137},
        {50, 151},    {100, 211},   {156, 331},     {157, 271},       {300, 409},
        {1000, 1117}, {1024, 1151}, {10000, 10243}, {100000, 101429},
    };
    for (auto [n, want] : cases)
        EXPECT_EQ(wv_hash_find_prime(n), want) << n;
    EXPECT_EQ(wv_hash_find_prime(WV_HASH_MAX_ENTRIES + 1), 0u);
    EXPECT_EQ(wv_hash_find_prime(UINT32_MAX), 0u);
    uint32_t top = wv_hash_find_prime(WV_HASH_MAX_ENTRIES);
    EXPECT_TRUE(is_prime(top));
    EXPECT_GT(top, WV_HASH_MAX_ENTRIES);
}

TEST(HashPrime, AlwaysAPrimeBeyondTheEntries)
{
    for (uint32_t n = 0; n < 70000; n += (n < 3000 ? 1 : 37)) {
        uint32_t p = wv_hash_find_prime(n);
        ASSERT_TRUE(is_prime(p)) << n;
        ASSERT_GE(p, n + 100) << n;
    }
}

TEST(HashPrime, SpaceCalc)
{
    uint32_t size = 7;
    EXPECT_EQ(hash_space_calc(0, &size), 1696u);
    EXPECT_EQ(size, 101u);
    EXPECT_EQ(hash_space_calc(1, &size), 1728u);
    EXPECT_EQ(size, 103u);
    EXPECT_EQ(hash_space_calc(1000, &size), (1117u + 5) * 16);
    EXPECT_EQ(hash_space_calc(WV_HASH_MAX_ENTRIES + 1, &size), 0u);
    EXPECT_EQ(size, 0u);
}

// ---- Creation forms -------------------------------------------------------------

void expect_buckets(const hash_table *t, bool heads_clear, bool aux_clear)
{
    for (uint32_t i = 0; i < t->size; ++i) {
        ASSERT_EQ(t->arr[i].head == nullptr, heads_clear) << i;
        ASSERT_EQ(t->arr[i].aux == 0, aux_clear) << i;
    }
}

void expect_one_block(const hash_table *t, uint32_t size)
{
    EXPECT_EQ(t->size, size);
    EXPECT_EQ(reinterpret_cast<const uint8_t *>(t->arr), reinterpret_cast<const uint8_t *>(t) + 72);
    EXPECT_EQ(t->count, 0u);
    EXPECT_EQ(t->count64, 0u);
}

TEST(HashCreate, GeneralAndOperatingSystemMemory)
{
    hash_table *t = wv_hash_create(nullptr, 1000, "caller.c", 12);
    ASSERT_NE(t, nullptr);
    expect_one_block(t, 1117);
    expect_buckets(t, true, true);
    EXPECT_EQ(t->grp_cells, 0u);
    // A block of the allocation front: its header knows the length.
    EXPECT_GE(mem2_blk_get(t)->len, (1117u + 5) * 16);
    wv_hash_table_free(nullptr, t);

    t = hash_create_from_os(0);
    ASSERT_NE(t, nullptr);
    expect_one_block(t, 101);
    expect_buckets(t, true, true);
    hash_table_free_from_os(t);

    t = hash_create_low(nullptr, 10, 1, __FILE__, __LINE__);
    ASSERT_NE(t, nullptr);
    expect_one_block(t, 149);
    hash_table_free_low(nullptr, t, 1);
    t = hash_create_low(nullptr, 10, 0, __FILE__, __LINE__);
    ASSERT_NE(t, nullptr);
    hash_table_free_low(nullptr, t, 0);

    wv_hash_table_free(nullptr, nullptr);
    hash_table_free_from_os(nullptr);
    hash_table_free_low(nullptr, nullptr, 1);
}

TEST(HashCreate, ImpossibleSizesAllocateNothing)
{
    // 300 million entries need a block beyond what mem_malloc_ex serves.
    EXPECT_EQ(wv_hash_create(nullptr, 300000000, __FILE__, __LINE__), nullptr);
    EXPECT_EQ(wv_hash_create(nullptr, WV_HASH_MAX_ENTRIES + 1, __FILE__, __LINE__), nullptr);
    EXPECT_EQ(hash_create_from_os(UINT32_MAX), nullptr);

    FakeSource src;
    EXPECT_EQ(hash_create_in_memobj(nullptr, src.obj(), WV_HASH_MAX_ENTRIES + 1), nullptr);
    EXPECT_EQ(hash_create_in_memobj_ex(nullptr, src.obj(), 0, 0), nullptr);
    EXPECT_EQ(src.allocs(), 0);
    // A source that cannot serve the whole block is never asked for less.
    EXPECT_EQ(hash_create_in_memobj_ex(nullptr, src.obj(), UINT32_MAX, 0), nullptr);
    EXPECT_EQ(src.last_len(), (uint64_t{UINT32_MAX} + 5) * 16);

    mem_heap *heap =
        mem_heap_create_low(nullptr, nullptr, nullptr, 0, nullptr, __FILE__, __LINE__, 0);
    ASSERT_NE(heap, nullptr);
    uint64_t used = mem_heap_get_used(heap);
    EXPECT_EQ(hash_create_in_heap_without_prime(nullptr, heap, 1u << 28), nullptr);
    EXPECT_EQ(hash_create_in_heap(nullptr, heap, WV_HASH_MAX_ENTRIES + 1), nullptr);
    // Only the header piece was taken before the bucket array was refused.
    EXPECT_LE(mem_heap_get_used(heap), used + 72);
    mem_heap_free(nullptr, heap);
}

TEST(HashCreate, CallersSpace)
{
    std::vector<uint8_t> space(hash_space_calc(1000, nullptr));
    memset(space.data(), kDirt, space.size());
    hash_table *t = hash_create_ex(1000, space.data());
    ASSERT_EQ(static_cast<void *>(t), space.data());
    expect_one_block(t, 1117);
    // Only the heads: the second words, the walk and the group fields are
    // as the space held them.
    expect_buckets(t, true, false);
    EXPECT_EQ(t->itr_idx, 0xABABABABu);
    EXPECT_EQ(t->grp_cells, 0xABABABABu);

    memset(space.data(), kDirt, space.size());
    t = hash_create_with_space_without_reset(space.data(), 1117);
    expect_one_block(t, 1117);
    expect_buckets(t, false, false);

    t = hash_create_with_space(space.data(), 1117);
    expect_buckets(t, true, true);

    EXPECT_EQ(hash_create_ex(10, nullptr), nullptr);
    EXPECT_EQ(hash_create_with_space(nullptr, 10), nullptr);
}

// The first count k from n down whose one-block table fits, as the rule
// says it: every k tried in turn.
uint32_t fitting_by_rule(uint32_t n, uint32_t bytes)
{
    for (uint32_t k = n; k >= 1; --k)
        if (hash_space_calc(k, nullptr) <= bytes)
            return k;
    return 0;
}

TEST(HashCreate, SpaceOfAGivenSize)
{
    std::vector<uint8_t> space(1 << 20);
    // Fewer bytes than one entry needs.
    EXPECT_EQ(hash_create_with_space2(space.data(), 10, 1727), nullptr);
    EXPECT_EQ(hash_create_with_space2(space.data(), 0, 100000), nullptr);
    hash_table *t = hash_create_with_space2(space.data(), 10, 1728);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->size, 103u);

    // Enough for n: n itself; less: the first smaller count that fits.
    for (uint32_t bytes : {1728u, 1800u, 2000u, 2400u, 3000u, 4000u, 17952u, 17968u, 20000u, 65536u,
                           100000u, 1u << 20}) {
        for (uint32_t n : {1u, 28u, 29u, 156u, 157u, 1000u, 1024u, 5000u, 100000u}) {
            SCOPED_TRACE(std::to_string(n) + " entries in " + std::to_string(bytes));
            memset(space.data(), kDirt, space.size());
            uint32_t k = fitting_by_rule(n, bytes);
            t = hash_create_with_space2(space.data(), n, bytes);
            if (k == 0) {
                EXPECT_EQ(t, nullptr);
                continue;
            }
            ASSERT_NE(t, nullptr);
            EXPECT_EQ(t->size, wv_hash_find_prime(k));
            EXPECT_LE((t->size + 5ull) * 16, bytes);
            expect_buckets(t, true, true);
        }
    }
}

TEST(HashCreate, RegionHeap)
{
    // A heap over a dirty buffer of the caller's: the table's pieces show
    // that nothing was cleared.
    std::vector<uint64_t> buf(8192);
    memset(buf.data(), kDirt, buf.size() * 8);
    mem_heap *heap = mem_heap_create_low(nullptr, nullptr, nullptr, buf.size() * 8, buf.data(),
                                         __FILE__, __LINE__, 0);
    ASSERT_NE(heap, nullptr);
    hash_table *t = hash_create_in_heap(nullptr, heap, 100);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->size, 211u);
    EXPECT_TRUE(mem_heap_is_in_heap(heap, t));
    EXPECT_TRUE(mem_heap_is_in_heap(heap, t->arr));
    EXPECT_EQ(t->grp_cells, 0u);
    expect_buckets(t, false, false);
    wv_hash_reset(t);
    expect_buckets(t, true, true);

    t = hash_create_in_heap_without_prime(nullptr, heap, 7);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->size, 7u);
    mem_heap_free(nullptr, heap);
    EXPECT_EQ(hash_create_in_heap(nullptr, nullptr, 1), nullptr);
}

TEST(HashCreate, MemoryObjectClearsUnlessZeroed)
{
    struct Form {
        const char *name;
        hash_table *(*make)(rt_memobj *);
        uint32_t size;
    };
    const Form forms[] = {
        {"prime", [](rt_memobj *o) { return hash_create_in_memobj(nullptr, o, 1000); }, 1117},
        {"ex prime", [](rt_memobj *o) { return hash_create_in_memobj_ex(nullptr, o, 10, 1); }, 149},
        {"ex as given", [](rt_memobj *o) { return hash_create_in_memobj_ex(nullptr, o, 10, 0); },
         10},
        {"after dhash",
         [](rt_memobj *o) { return hash_create_in_memobj_after_dhash(nullptr, o, 64); }, 64},
        {"v2 without groups",
         [](rt_memobj *o) { return hash_create_in_memobj_v2(nullptr, o, 0, 0); }, 101},
        {"v2 as given without groups",
         [](rt_memobj *o) { return hash_create_in_memobj_v2_without_prime(nullptr, o, 33, 0); },
         33},
    };
    for (const Form &f : forms) {
        for (bool zeroed : {false, true}) {
            SCOPED_TRACE(std::string(f.name) + (zeroed ? ", zeroed source" : ""));
            FakeSource src(zeroed);
            hash_table *t = f.make(src.obj());
            ASSERT_NE(t, nullptr);
            EXPECT_EQ(src.allocs(), 1);
            EXPECT_EQ(src.size_of(t), (f.size + 5ull) * 16);
            EXPECT_EQ(t->size, f.size);
            EXPECT_EQ(t->arr, reinterpret_cast<hash_cell *>(reinterpret_cast<uint8_t *>(t) + 72));
            EXPECT_EQ(t->count, 0u);
            if (zeroed) {
                expect_buckets(t, false, false);
            } else {
                EXPECT_TRUE(all_bytes(t->arr, f.size * 16ull, 0));
                EXPECT_EQ(t->grp_cells, 0u);
                EXPECT_EQ(t->flags, nullptr);
            }
            hash_table_free_by_memobj(nullptr, t, src.obj());
            EXPECT_EQ(src.frees(), zeroed ? 0 : 1);
        }
    }
    FakeSource failing;
    failing.fail_from(1);
    EXPECT_EQ(hash_create_in_memobj(nullptr, failing.obj(), 10), nullptr);
    EXPECT_EQ(hash_create_in_memobj(nullptr, nullptr, 10), nullptr);
    hash_table_free_by_memobj(nullptr, nullptr, failing.obj());
}

TEST(HashCreate, RealMemoryObjects)
{
    // A zero-filling heap object: the table comes zeroed without a clear.
    rt_memobj *heap_obj = rt_memobj_heap_create_ex(nullptr, nullptr, 0, __FILE__, __LINE__);
    ASSERT_NE(heap_obj, nullptr);
    hash_table *t = hash_create_in_memobj(nullptr, heap_obj, 5000);
    ASSERT_NE(t, nullptr);
    expect_buckets(t, true, true);
    hash_table_free_by_memobj(nullptr, t, heap_obj); // goes with the heap
    rt_memobj_destroy(nullptr, heap_obj);

    // A pool object without a pool hands out operating-system blocks and
    // takes them back.
    rt_memobj pool_obj;
    ASSERT_EQ(rt_memobj_init_for_vm(&pool_obj, RT_MEMOBJ_POOL, nullptr), 0);
    t = hash_create_in_memobj_v2(nullptr, &pool_obj, 100, 4);
    ASSERT_NE(t, nullptr);
    hash_reset_v2(t);
    hash_table_free_by_memobj(nullptr, t, &pool_obj);
}

// ---- Caller-linked nodes -------------------------------------------------------------

struct Node {
    std::string key;
    int value;
    Node *next;
};

Node *find(hash_table *t, const std::string &key)
{
    uint32_t b = wv_hash_bucket(hash_get_fold_ex(key.data(), uint32_t(key.size())), t->size);
    for (auto *n = static_cast<Node *>(t->arr[b].head); n != nullptr; n = n->next)
        if (n->key == key)
            return n;
    return nullptr;
}

void link(hash_table *t, Node *n)
{
    uint32_t b = wv_hash_bucket(wv_hash_get_fold(n->key.c_str()), t->size);
    n->next = static_cast<Node *>(t->arr[b].head);
    t->arr[b].head = n;
}

TEST(HashNodes, LinkAndFindAgainstAShadowMap)
{
    const int kN = 20000;
    hash_table *t = wv_hash_create(nullptr, kN, __FILE__, __LINE__);
    ASSERT_NE(t, nullptr);
    std::vector<Node> nodes(kN);
    std::unordered_map<std::string, int> shadow;
    for (int i = 0; i < kN; ++i) {
        nodes[i] = Node{"SERVICE_" + std::to_string(i * 7919), i, nullptr};
        link(t, &nodes[i]);
        shadow[nodes[i].key] = i;
    }
    for (auto &[key, value] : shadow) {
        Node *n = find(t, key);
        ASSERT_NE(n, nullptr) << key;
        EXPECT_EQ(n->value, value);
    }
    EXPECT_EQ(find(t, "SERVICE_1"), nullptr);
    // Keys differing only in case share a bucket; the full compare tells
    // them apart.
    Node lower{"service_0", -1, nullptr};
    EXPECT_EQ(bucket_of("service_0", t->size), bucket_of("SERVICE_0", t->size));
    link(t, &lower);
    EXPECT_EQ(find(t, "service_0")->value, -1);
    EXPECT_EQ(find(t, "SERVICE_0")->value, 0);
    wv_hash_reset(t);
    EXPECT_EQ(find(t, "SERVICE_0"), nullptr);
    wv_hash_table_free(nullptr, t);
}

// ---- Other records -----------------------------------------------------------------------

TEST(HashRecords, WideBuckets)
{
    hash_table2 *t = wv_hash_create2(nullptr, 50);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->size, 151u);
    EXPECT_TRUE(all_bytes(t->arr, 151 * sizeof(hash_cell2), 0));
    t->arr[150].w[5] = 9;
    wv_hash_reset2(t);
    EXPECT_EQ(t->arr[150].w[5], 0u);
    wv_hash_table_free2(nullptr, t);
    wv_hash_table_free2(nullptr, nullptr);
    EXPECT_EQ(wv_hash_create2(nullptr, 100000000), nullptr);
}

TEST(HashRecords, SlotTablesAndConflictFlags)
{
    FakeSource src;
    hash_table5 *t5 = hash_create_in_memobj_with_hash5(nullptr, src.obj(), 10);
    ASSERT_NE(t5, nullptr);
    EXPECT_EQ(src.size_of(t5), 16u + 80);
    EXPECT_EQ(t5->size, 10u);
    EXPECT_EQ(t5->zero, 0u);
    EXPECT_EQ(static_cast<void *>(t5->slots), static_cast<void *>(t5 + 1));
    EXPECT_TRUE(all_bytes(t5->slots, 80, kDirt)); // not cleared
    hash_table6 *t6 = hash_create_in_memobj_with_hash6(nullptr, src.obj(), 10);
    ASSERT_NE(t6, nullptr);
    EXPECT_EQ(src.size_of(t6), 16u + 40);
    EXPECT_EQ(static_cast<void *>(t6->slots), static_cast<void *>(t6 + 1));
    uint8_t *flags = hash_cell_conflict_flag_create(nullptr, src.obj(), 9);
    ASSERT_NE(flags, nullptr);
    EXPECT_EQ(src.size_of(flags), 10u);
    EXPECT_TRUE(all_bytes(flags, 10, 0xFF));
    hash_free5(nullptr, src.obj(), t5);
    hash_free6(nullptr, src.obj(), t6);
    hash_free5(nullptr, src.obj(), nullptr);
    EXPECT_EQ(src.live(), 1u);

    src.fail_from(1);
    EXPECT_EQ(hash_create_in_memobj_with_hash5(nullptr, src.obj(), 1), nullptr);
    EXPECT_EQ(hash_cell_conflict_flag_create(nullptr, src.obj(), 1), nullptr);
}

TEST(HashRecords, CombinedRecord)
{
    FakeSource src;
    hash_table3 *rec = hash_create3_ex(nullptr, src.obj(), 100, 8, 24, __FILE__, __LINE__);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->table->size, 211u);
    EXPECT_EQ(rec->zero, 0u);
    ASSERT_NE(rec->arr, nullptr);
    EXPECT_EQ(rec->arr->memobj, src.obj());
    EXPECT_EQ(rec->arr->per_blk, 8u);
    EXPECT_EQ(rec->arr->item_size, 24u);
    EXPECT_EQ(rec->arr->clear, 1u);
    EXPECT_EQ(pthread_spin_lock(&rec->lock), 0);
    void *item = darr2_extend_ex(nullptr, rec->arr, __FILE__, __LINE__);
    EXPECT_TRUE(all_bytes(item, 24, 0));
    pthread_spin_unlock(&rec->lock);
    hash_free3(nullptr, rec);
    EXPECT_EQ(src.live(), 0u);
    hash_free3(nullptr, nullptr);

    // The block array cannot be made: the table goes too (the leak check of
    // the sanitizer tree would see it otherwise).
    src.fail_from(1);
    EXPECT_EQ(hash_create3_ex(nullptr, src.obj(), 100, 8, 24, __FILE__, __LINE__), nullptr);
    EXPECT_EQ(hash_create3_ex(nullptr, nullptr, UINT32_MAX, 8, 24, __FILE__, __LINE__), nullptr);
}

} // namespace
