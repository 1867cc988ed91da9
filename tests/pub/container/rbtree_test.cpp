// Red-black trees: the colour rules, black height, order and links checked
// after random inserts, removals and range removals against a std::map
// shadow; cursors walking both ways while nodes around them go; counts,
// key ownership and failures of the memory object.
#include <string.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "../hash/container_memobj.h"
#include "wv/rbtree.h"
#include "wv/sess_ctx.h"
#include "wv/wv_ecode.h"
#include "wv/wverr.h"
#include "wv_test.h"

namespace
{

using ctest::CountingMemobj;

int g_compares = 0;

int key_of(const void *p)
{
    int k;
    memcpy(&k, p, sizeof k);
    return k;
}

int32_t cmp_int(const void *node_key, const void *key, int32_t)
{
    g_compares++;
    int a = key_of(node_key), b = key_of(key);
    return a > b ? 1 : a < b ? -1 : 0;
}

// Node keys are NUL-terminated copies; a key looked up has len bytes, or is
// NUL-terminated itself when len is negative.
int32_t cmp_text(const void *node_key, const void *key, int32_t len)
{
    const char *a = static_cast<const char *>(node_key);
    const char *b = static_cast<const char *>(key);
    size_t la = strlen(a), lb = len < 0 ? strlen(b) : static_cast<size_t>(len);
    int c = memcmp(a, b, la < lb ? la : lb);
    if (c != 0)
        return c;
    return la > lb ? 1 : la < lb ? -1 : 0;
}

void *val(int v)
{
    return reinterpret_cast<void *>(static_cast<uintptr_t>(v) * 16 + 16);
}

// Black height of the subtree, after checking links, colours and order.
int check_subtree(const wvrbt_node *n, const wvrbt_node *parent, std::vector<int> &keys)
{
    if (n == nullptr)
        return 1;
    EXPECT_EQ(n->parent, parent);
    EXPECT_TRUE(n->color == WVRBT_RED || n->color == WVRBT_BLACK);
    if (n->color == WVRBT_RED) {
        EXPECT_TRUE(n->left == nullptr || n->left->color == WVRBT_BLACK) << "red under red";
        EXPECT_TRUE(n->right == nullptr || n->right->color == WVRBT_BLACK) << "red under red";
    }
    int lh = check_subtree(n->left, n, keys);
    keys.push_back(key_of(n->key));
    int rh = check_subtree(n->right, n, keys);
    EXPECT_EQ(lh, rh) << "black height differs below key " << key_of(n->key);
    return lh + (n->color == WVRBT_BLACK ? 1 : 0);
}

struct Entry {
    void *value;
    bool counted;
};
using Shadow = std::map<int, Entry>;

void expect_matches(const wvrbt *t, const Shadow &shadow, uint32_t count)
{
    if (t->root != nullptr) {
        EXPECT_EQ(t->root->color, WVRBT_BLACK);
    }
    std::vector<int> keys;
    check_subtree(t->root, nullptr, keys);
    std::vector<int> want;
    for (const auto &[k, e] : shadow)
        want.push_back(k);
    ASSERT_EQ(keys, want); // in order, every node once
    EXPECT_EQ(t->count, count);
}

std::vector<int> walk(wvrbt *t, bool forward)
{
    std::vector<int> out;
    wvrbt_node *n = forward ? wvrbt_get_first_node(t) : wvrbt_get_last_node(t);
    while (n != nullptr) {
        EXPECT_EQ(t->cursor, n);
        out.push_back(key_of(n->key));
        n = forward ? wvrbt_get_next_node(t, n) : wvrbt_get_prev_node(t, n);
    }
    EXPECT_EQ(t->cursor, nullptr);
    return out;
}

std::vector<int> filled(const Shadow &shadow, bool forward)
{
    std::vector<int> out;
    for (const auto &[k, e] : shadow)
        if (e.value != nullptr)
            out.push_back(k);
    if (!forward)
        std::reverse(out.begin(), out.end());
    return out;
}

// ---- Random operations against the shadow ------------------------------------------

TEST(WvrbtRandom, InvariantsHoldAgainstStdMap)
{
    CountingMemobj mo;
    wvrbt *t = wvrbt_create(nullptr, mo.get(), nullptr, cmp_int);
    ASSERT_NE(t, nullptr);
    Shadow shadow;
    uint32_t count = 0;
    std::mt19937 rng(77);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };

    for (int step = 0; step < 6000; step++) {
        int k = pick(400);
        int op = pick(100);
        if (op < 40) {
            void *old = val(-1);
            ASSERT_EQ(wvrbt_insert(nullptr, t, &k, sizeof k, val(step), &old), 0);
            auto it = shadow.find(k);
            if (it == shadow.end()) {
                EXPECT_EQ(old, nullptr);
                shadow[k] = {val(step), true};
                count++;
            } else {
                EXPECT_EQ(old, it->second.value);
                it->second.value = val(step);
            }
        } else if (op < 55) {
            void **slot = nullptr;
            int32_t rc = wvrbt_search(nullptr, t, &k, sizeof k, &slot);
            auto it = shadow.find(k);
            if (it == shadow.end()) {
                EXPECT_EQ(rc, EC_NO_DATA_FOUND);
            } else {
                ASSERT_EQ(rc, 0);
                EXPECT_EQ(*slot, it->second.value);
            }
        } else if (op < 60) {
            void **slot = nullptr;
            ASSERT_EQ(wvrbt_search_anyway(nullptr, t, &k, sizeof k, &slot), 0);
            auto it = shadow.find(k);
            if (it == shadow.end()) {
                EXPECT_EQ(*slot, nullptr);
                shadow[k] = {nullptr, true};
                count++;
            } else {
                EXPECT_EQ(*slot, it->second.value);
            }
        } else if (op < 85) {
            ASSERT_EQ(wvrbt_delete1(nullptr, t, &k, sizeof k, 0), 0);
            auto it = shadow.find(k);
            if (it != shadow.end()) {
                count -= it->second.counted ? 1 : 0;
                shadow.erase(it);
            }
        } else if (op < 95) {
            int hi = k + pick(40) - 5; // sometimes below low: nothing happens
            ASSERT_EQ(wvrbt_delete2(nullptr, t, &k, sizeof k, &hi, sizeof hi, 0), 0);
            for (auto it = shadow.lower_bound(k); it != shadow.end() && it->first <= hi; ++it) {
                if (it->second.value == nullptr)
                    continue;
                if (it->second.counted)
                    count--;
                it->second = {nullptr, false};
            }
        } else {
            EXPECT_EQ(walk(t, true), filled(shadow, true));
            EXPECT_EQ(walk(t, false), filled(shadow, false));
        }
        ASSERT_NO_FATAL_FAILURE(expect_matches(t, shadow, count)) << "step " << step;
        // The header and one block per node, its key copy inside; nothing else.
        ASSERT_EQ(mo.live(), 1 + shadow.size());
    }
    wvrbt_delete(nullptr, t, 1, 0, 1);
    EXPECT_EQ(mo.live(), 0u);
}

// Trees too large for the caches are searched with the children fetched
// ahead: every key is still found where it is, absent keys nowhere, also
// after removals bring the tree back below that size.
TEST(WvrbtRandom, LargeTreesFindEveryKey)
{
    CountingMemobj mo;
    wvrbt *t = wvrbt_create(nullptr, mo.get(), nullptr, cmp_int);
    constexpr int kKeys = 20000;
    std::vector<int> keys(kKeys);
    for (int i = 0; i < kKeys; i++)
        keys[static_cast<size_t>(i)] = i * 2;
    std::shuffle(keys.begin(), keys.end(), std::mt19937(9));
    for (const int &k : keys)
        ASSERT_EQ(wvrbt_insert(nullptr, t, &k, k % 3 == 0 ? -1 : 4, val(k), nullptr), 0);
    // All keys, then the quarter left after removals (a tree small again).
    for (int gone : {0, kKeys * 3 / 4}) {
        for (int k = 0; k < 2 * gone; k += 2)
            ASSERT_EQ(wvrbt_delete1(nullptr, t, &k, 4, 0), 0);
        ASSERT_EQ(wvrbt_get_count(t), static_cast<uint32_t>(kKeys - gone));
        for (int k = -1; k < 2 * kKeys; k++) {
            void **slot = nullptr;
            const bool present = k >= 2 * gone && k % 2 == 0;
            ASSERT_EQ(wvrbt_search(nullptr, t, &k, 4, &slot), present ? 0 : EC_NO_DATA_FOUND) << k;
            if (present) {
                ASSERT_EQ(*slot, val(k)) << k;
            }
        }
    }
    wvrbt_delete(nullptr, t, 0, 0, 1);
    EXPECT_EQ(mo.live(), 0u);
}

TEST(WvrbtRandom, CursorsWalkBothWaysAcrossRemovals)
{
    CountingMemobj mo;
    wvrbt *t = wvrbt_create(nullptr, mo.get(), nullptr, cmp_int);
    std::mt19937 rng(5);
    for (int forward = 0; forward < 2; forward++) {
        Shadow shadow;
        for (int k = 0; k < 2000; k += 2) {
            wvrbt_insert(nullptr, t, &k, sizeof k, val(k), nullptr);
            shadow[k] = {val(k), true};
        }
        wvrbt_node *n = forward ? wvrbt_get_first_node(t) : wvrbt_get_last_node(t);
        while (n != nullptr) {
            int here = key_of(n->key);
            // Remove or empty other keys, on both sides of the walk.
            for (int i = 0; i < 3; i++) {
                int k = static_cast<int>(rng() % 2000) & ~1;
                if (k == here)
                    continue;
                if (rng() % 2 == 0) {
                    wvrbt_delete1(nullptr, t, &k, sizeof k, 0);
                    shadow.erase(k);
                } else {
                    int hi = k + 6 < here || k > here ? k + 6 : here - 1;
                    wvrbt_delete2(nullptr, t, &k, sizeof k, &hi, sizeof hi, 0);
                    for (auto it = shadow.lower_bound(k); it != shadow.end() && it->first <= hi;
                         ++it)
                        it->second.value = nullptr;
                }
            }
            ASSERT_NO_FATAL_FAILURE(expect_matches(t, shadow, t->count));
            n = forward ? wvrbt_get_next_node(t, n) : wvrbt_get_prev_node(t, n);
            // The shadow's next filled key in the walk's direction.
            int want = -1;
            if (forward) {
                for (auto it = shadow.upper_bound(here); it != shadow.end(); ++it)
                    if (it->second.value != nullptr) {
                        want = it->first;
                        break;
                    }
            } else {
                for (auto it = std::make_reverse_iterator(shadow.lower_bound(here));
                     it != shadow.rend(); ++it)
                    if (it->second.value != nullptr) {
                        want = it->first;
                        break;
                    }
            }
            ASSERT_EQ(n != nullptr ? key_of(n->key) : -1, want);
            EXPECT_EQ(t->cursor, n);
        }
        wvrbt_delete(nullptr, t, 1, 0, 0);
        EXPECT_EQ(mo.live(), 1u);
    }
    wvrbt_delete(nullptr, t, 1, 0, 1);
}

// ---- Edge cases --------------------------------------------------------------------------

class WvrbtEdge : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        t_ = wvrbt_create(nullptr, mo_.get(), nullptr, cmp_int);
        ASSERT_NE(t_, nullptr);
    }
    void TearDown() override
    {
        wvrbt_delete(nullptr, t_, 1, 0, 1);
        EXPECT_EQ(mo_.live(), 0u);
    }
    void fill(std::initializer_list<int> keys)
    {
        for (int k : keys)
            ASSERT_EQ(wvrbt_insert(nullptr, t_, &k, sizeof k, val(k), nullptr), 0);
    }
    int32_t range(int lo, int hi) { return wvrbt_delete2(nullptr, t_, &lo, 4, &hi, 4, 0); }

    CountingMemobj mo_;
    wvrbt *t_ = nullptr;
};

TEST_F(WvrbtEdge, ExistingKeyKeepsFirstCopyAndReturnsOldValue)
{
    fill({10});
    void *first_copy = t_->root->key;
    int k = 10;
    void *old = nullptr;
    ASSERT_EQ(wvrbt_insert(nullptr, t_, &k, 4, val(99), &old), 0);
    EXPECT_EQ(old, val(10));
    EXPECT_EQ(t_->root->key, first_copy);
    EXPECT_EQ(t_->root->value, val(99));
    EXPECT_EQ(wvrbt_get_count(t_), 1u);
    EXPECT_EQ(mo_.live(), 2u); // header, and the node with its key copy
}

TEST_F(WvrbtEdge, RangeRemovalEmptiesNodesThatWalksSkip)
{
    fill({1, 2, 3, 4, 5, 6});
    ASSERT_EQ(range(2, 4), 0);
    EXPECT_EQ(wvrbt_get_count(t_), 3u);
    EXPECT_EQ(walk(t_, true), (std::vector<int>{1, 5, 6}));
    EXPECT_EQ(walk(t_, false), (std::vector<int>{6, 5, 1}));
    int k = 3;
    void **slot = nullptr;
    ASSERT_EQ(wvrbt_search(nullptr, t_, &k, 4, &slot), 0);
    EXPECT_EQ(*slot, nullptr);
    // Refilled by an insert, without counting it again.
    ASSERT_EQ(wvrbt_insert(nullptr, t_, &k, 4, val(3), nullptr), 0);
    EXPECT_EQ(wvrbt_get_count(t_), 3u);
    EXPECT_EQ(walk(t_, true), (std::vector<int>{1, 3, 5, 6}));
}

TEST_F(WvrbtEdge, RangeFromAbsentLowKeyStartsAtNextKeyAbove)
{
    // Whatever node the search for an absent low key ends on, below or
    // above it, the removal starts at the first key above.
    for (int lo : {11, 19, 21, 29, 31, 39, 41}) {
        wvrbt_delete(nullptr, t_, 1, 0, 0);
        fill({10, 20, 30, 40, 50});
        ASSERT_EQ(range(lo, 45), 0);
        std::vector<int> want{10};
        for (int k : {20, 30, 40})
            if (k < lo)
                want.push_back(k);
        want.push_back(50);
        EXPECT_EQ(walk(t_, true), want) << "low " << lo;
    }
}

TEST_F(WvrbtEdge, RangeWithLowAboveHighChangesNothing)
{
    fill({1, 2, 3});
    EXPECT_EQ(range(3, 1), 0);
    EXPECT_EQ(wvrbt_get_count(t_), 3u);
    EXPECT_EQ(walk(t_, true), (std::vector<int>{1, 2, 3}));
    // A range below or above every key empties nothing either.
    EXPECT_EQ(range(-9, -1), 0);
    EXPECT_EQ(range(4, 9), 0);
    EXPECT_EQ(wvrbt_get_count(t_), 3u);
}

TEST_F(WvrbtEdge, RemovedCursorMovesToRoot)
{
    fill({1, 2, 3, 4, 5, 6, 7, 8});
    wvrbt_node *n = wvrbt_get_first_node(t_);
    n = wvrbt_get_next_node(t_, n);
    ASSERT_EQ(t_->cursor, n);
    int k = key_of(n->key);
    ASSERT_EQ(wvrbt_delete1(nullptr, t_, &k, 4, 0), 0);
    EXPECT_EQ(t_->cursor, t_->root);
    // Removing another node leaves the cursor where it is.
    wvrbt_node *c = wvrbt_get_last_node(t_);
    k = 1;
    wvrbt_delete1(nullptr, t_, &k, 4, 0);
    EXPECT_EQ(t_->cursor, c);
    // The last node gone: no root, no cursor.
    for (int key : {3, 4, 5, 6, 7, 8})
        wvrbt_delete1(nullptr, t_, &key, 4, 0);
    EXPECT_EQ(t_->root, nullptr);
    EXPECT_EQ(t_->cursor, nullptr);
    EXPECT_EQ(wvrbt_get_count(t_), 0u);
}

TEST_F(WvrbtEdge, FirstNodeOfEmptyTreesIsNull)
{
    t_->cursor = reinterpret_cast<wvrbt_node *>(16);
    EXPECT_EQ(wvrbt_get_first_node(t_), nullptr);
    EXPECT_EQ(t_->cursor, nullptr);
    fill({1, 2});
    range(0, 5);
    wvrbt_get_last_node(t_);
    EXPECT_EQ(wvrbt_get_first_node(t_), nullptr);
    EXPECT_EQ(t_->cursor, nullptr);
    EXPECT_EQ(wvrbt_get_last_node(t_), nullptr);
    EXPECT_EQ(wvrbt_get_next_node(t_, nullptr), nullptr);
}

TEST_F(WvrbtEdge, CountNeverFallsTwiceForOneNode)
{
    fill({1, 2});
    range(1, 1);
    EXPECT_EQ(wvrbt_get_count(t_), 1u);
    int k = 1;
    wvrbt_delete1(nullptr, t_, &k, 4, 0); // emptied before: already out of the count
    EXPECT_EQ(wvrbt_get_count(t_), 1u);
    k = 2;
    range(2, 2);
    wvrbt_insert(nullptr, t_, &k, 4, val(2), nullptr);
    range(2, 2); // refilled, emptied again
    EXPECT_EQ(wvrbt_get_count(t_), 0u);
    wvrbt_delete1(nullptr, t_, &k, 4, 0);
    EXPECT_EQ(wvrbt_get_count(t_), 0u);
    // A node of search-anyway counts from its making, value or not.
    void **slot;
    k = 3;
    wvrbt_search_anyway(nullptr, t_, &k, 4, &slot);
    EXPECT_EQ(wvrbt_get_count(t_), 1u);
    range(0, 9); // no value to empty
    EXPECT_EQ(wvrbt_get_count(t_), 1u);
    wvrbt_delete1(nullptr, t_, &k, 4, 0);
    EXPECT_EQ(wvrbt_get_count(t_), 0u);
    wvrbt_delete1(nullptr, t_, &k, 4, 0); // absent: no error
}

TEST_F(WvrbtEdge, NodeByKeyAsksTheCursorFirst)
{
    fill({1, 2, 3, 4, 5, 6, 7, 8, 9});
    wvrbt_node *last = wvrbt_get_last_node(t_);
    int k = 9;
    g_compares = 0;
    EXPECT_EQ(wvrbt_get_node_by_key(nullptr, t_, &k, 4), last);
    EXPECT_EQ(g_compares, 1);
    k = 1;
    wvrbt_node *n = wvrbt_get_node_by_key(nullptr, t_, &k, 4);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(key_of(n->key), 1);
    EXPECT_EQ(t_->cursor, last); // not moved
    k = 10;
    EXPECT_EQ(wvrbt_get_node_by_key(nullptr, t_, &k, 4), nullptr);
    // The would-be parent of an absent key is its neighbour in order.
    wvrbt_node *parent = nullptr;
    EXPECT_EQ(wvrbt_search_auxiliary(cmp_int, &k, 4, t_->root, &parent), nullptr);
    EXPECT_EQ(parent, last);
    k = 4;
    EXPECT_EQ(key_of(wvrbt_search_auxiliary(cmp_int, &k, 4, t_->root, nullptr)->key), 4);
}

// ---- Keys and values owned by the tree ---------------------------------------------------

std::vector<const void *> g_node_keys;

int32_t cmp_int_noting(const void *node_key, const void *key, int32_t len)
{
    g_node_keys.push_back(node_key);
    return cmp_int(node_key, key, len);
}

void collect_keys(const wvrbt_node *n, std::set<const void *> &out)
{
    if (n == nullptr)
        return;
    out.insert(n->key);
    collect_keys(n->left, out);
    collect_keys(n->right, out);
}

// Copied keys and keys kept by pointer side by side in one tree: every
// compare on the way down is handed the node's own key pointer.
TEST(WvrbtOwnership, CompareGetsEachNodesKeyCopiedOrKept)
{
    CountingMemobj mo;
    wvrbt *t = wvrbt_create(nullptr, mo.get(), nullptr, cmp_int_noting);
    static int kept[100];
    for (int i = 0; i < 100; i++) {
        kept[i] = (i * 37) % 100;
        const int32_t len = kept[i] % 2 == 0 ? 4 : -1;
        ASSERT_EQ(wvrbt_insert(nullptr, t, &kept[i], len, val(kept[i]), nullptr), 0);
    }
    std::set<const void *> node_keys;
    collect_keys(t->root, node_keys);
    g_node_keys.clear();
    for (int k = -1; k <= 100; k++) {
        void **slot = nullptr;
        const int32_t rc = wvrbt_search(nullptr, t, &k, 4, &slot);
        if (k < 0 || k == 100) {
            EXPECT_EQ(rc, EC_NO_DATA_FOUND);
            continue;
        }
        ASSERT_EQ(rc, 0) << k;
        EXPECT_EQ(*slot, val(k));
        wvrbt_node *n = wvrbt_get_node_by_key(nullptr, t, &k, 4);
        ASSERT_NE(n, nullptr);
        const int *caller = std::find(kept, kept + 100, k);
        EXPECT_EQ(n->key == static_cast<const void *>(caller), k % 2 != 0) << k;
    }
    ASSERT_FALSE(g_node_keys.empty());
    for (const void *p : g_node_keys)
        EXPECT_EQ(node_keys.count(p), 1u);
    wvrbt_delete(nullptr, t, 0, 0, 1);
    EXPECT_EQ(mo.live(), 0u);
}

// A tree of copied keys only compares the copies without reading the
// nodes' key fields; a key kept by pointer, as long as one is in the tree,
// must still reach the compare as the caller's pointer, whatever other
// nodes come and go.
TEST(WvrbtOwnership, KeysKeptByPointerReachTheCompareThroughRemovals)
{
    CountingMemobj mo;
    wvrbt *t = wvrbt_create(nullptr, mo.get(), nullptr, cmp_int_noting);
    static int keys[64];
    for (int i = 0; i < 64; i++)
        keys[i] = i;
    auto insert = [&](int k, int32_t len) {
        ASSERT_EQ(wvrbt_insert(nullptr, t, &keys[k], len, val(k), nullptr), 0);
    };
    auto remove = [&](int k, int32_t len) {
        int probe = k; // another address: the node is found by value
        ASSERT_EQ(wvrbt_delete1(nullptr, t, &probe, len, 0), 0);
    };
    // Every present key is found with its value, and every compare on the
    // way is handed a node's own key field.
    auto expect_compares_see_node_keys = [&](const std::set<int> &present, const char *step) {
        std::set<const void *> node_keys;
        collect_keys(t->root, node_keys);
        for (int k = 0; k < 64; k++) {
            g_node_keys.clear();
            void **slot = nullptr;
            const int32_t rc = wvrbt_search(nullptr, t, &k, 4, &slot);
            if (present.count(k) == 0) {
                EXPECT_EQ(rc, EC_NO_DATA_FOUND) << step << " key " << k;
                continue;
            }
            ASSERT_EQ(rc, 0) << step << " key " << k;
            EXPECT_EQ(*slot, val(k)) << step;
            for (const void *p : g_node_keys)
                ASSERT_EQ(node_keys.count(p), 1u) << step << " key " << k;
        }
    };
    std::set<int> present;
    for (int k = 0; k < 40; k++) {
        insert(k, 4);
        present.insert(k);
    }
    expect_compares_see_node_keys(present, "copies only");
    const struct {
        const char *step;
        bool add;
        int key;
        int32_t len;
    } steps[] = {
        {"a key kept by pointer", true, 50, -1}, {"a second one", true, 45, -1},
        {"a copied key removed", false, 10, 4},  {"another copied key removed", false, 20, 4},
        {"one kept key removed", false, 50, -1}, {"the other named with a length", false, 45, 4},
        {"a copy again", true, 60, 4},           {"a kept key again", true, 55, -1},
    };
    for (const auto &s : steps) {
        if (s.add) {
            insert(s.key, s.len);
            present.insert(s.key);
        } else {
            remove(s.key, s.len);
            present.erase(s.key);
        }
        expect_compares_see_node_keys(present, s.step);
    }
    // Emptied and refilled: the same nodes, the same keys.
    wvrbt_delete(nullptr, t, 0, 0, 0);
    present.clear();
    for (int k : {3, 33, 61}) {
        insert(k, k == 33 ? -1 : 4);
        present.insert(k);
    }
    expect_compares_see_node_keys(present, "after the whole tree went");
    wvrbt_delete(nullptr, t, 0, 0, 1);
    EXPECT_EQ(mo.live(), 0u);
}

TEST(WvrbtOwnership, PointerKeysAreNeverReleased)
{
    CountingMemobj mo;
    wvrbt *t = wvrbt_create(nullptr, mo.get(), nullptr, cmp_int);
    static const int keys[] = {5, 3, 8};
    for (const int &k : keys)
        ASSERT_EQ(wvrbt_insert(nullptr, t, &k, -1, val(k), nullptr), 0);
    EXPECT_EQ(mo.live(), 4u); // header and nodes: no copies
    EXPECT_EQ(t->root->key, &keys[0]);
    int k = 3;
    ASSERT_EQ(wvrbt_delete1(nullptr, t, &k, -1, 0), 0);
    EXPECT_EQ(mo.live(), 3u);
    wvrbt_delete(nullptr, t, 0, 0, 1); // the caller's keys stay theirs
    EXPECT_EQ(mo.live(), 0u);

    // A key kept by pointer outlives a removal that names it with a length;
    // the whole tree's release with the key flag set frees such keys.
    t = wvrbt_create(nullptr, mo.get(), nullptr, cmp_int);
    auto *a = static_cast<int *>(rt_memobj_alloc(nullptr, mo.get(), 4, __FILE__, __LINE__));
    auto *b = static_cast<int *>(rt_memobj_alloc(nullptr, mo.get(), 4, __FILE__, __LINE__));
    *a = 1;
    *b = 2;
    wvrbt_insert(nullptr, t, a, -1, val(1), nullptr);
    wvrbt_insert(nullptr, t, b, -1, val(2), nullptr);
    ASSERT_EQ(wvrbt_delete1(nullptr, t, a, 4, 0), 0);
    EXPECT_EQ(mo.live(), 4u); // header, b's node, a and b
    EXPECT_EQ(*a, 1);
    rt_memobj_free(nullptr, mo.get(), a);
    wvrbt_delete(nullptr, t, 1, 0, 1);
    EXPECT_EQ(mo.live(), 0u);
}

TEST(WvrbtOwnership, ReleaseFlagsFreeValuesOfTheMemoryObject)
{
    CountingMemobj mo;
    wvrbt *t = wvrbt_create(nullptr, mo.get(), nullptr, cmp_int);
    auto block = [&] { return rt_memobj_alloc(nullptr, mo.get(), 24, __FILE__, __LINE__); };
    for (int k = 0; k < 50; k++)
        ASSERT_EQ(wvrbt_insert(nullptr, t, &k, 4, block(), nullptr), 0);
    EXPECT_EQ(mo.live(), 1u + 2 * 50);
    int lo = 10, hi = 19;
    ASSERT_EQ(wvrbt_delete2(nullptr, t, &lo, 4, &hi, 4, 1), 0);
    EXPECT_EQ(mo.live(), 1u + 2 * 50 - 10);
    int k = 30;
    ASSERT_EQ(wvrbt_delete1(nullptr, t, &k, 4, 1), 0);
    EXPECT_EQ(mo.live(), 1u + 2 * 50 - 10 - 2);
    k = 12; // emptied: only the node goes
    ASSERT_EQ(wvrbt_delete1(nullptr, t, &k, 4, 1), 0);
    EXPECT_EQ(mo.live(), 1u + 2 * 50 - 10 - 2 - 1);
    ASSERT_EQ(wvrbt_delete(nullptr, t, 1, 1, 1), 0);
    EXPECT_EQ(mo.live(), 0u);
}

TEST(WvrbtOwnership, TextKeysOfOtherLengthsInRanges)
{
    CountingMemobj mo;
    wvrbt *t = wvrbt_create(nullptr, mo.get(), nullptr, cmp_text);
    for (const char *k : {"apple", "apricot", "banana", "berry", "cherry"})
        ASSERT_EQ(wvrbt_insert(nullptr, t, k, static_cast<int32_t>(strlen(k)), val(1), nullptr), 0);
    // The key looked up is a prefix of a longer buffer: only len bytes count.
    void **slot = nullptr;
    EXPECT_EQ(wvrbt_search(nullptr, t, "bananas", 6, &slot), 0);
    EXPECT_EQ(wvrbt_search(nullptr, t, "bananas", 7, &slot), EC_NO_DATA_FOUND);
    size_t live = mo.live();
    ASSERT_EQ(wvrbt_delete2(nullptr, t, "apricots", 7, "berry", 5, 0), 0);
    EXPECT_EQ(mo.live(), live); // the low key's copy is released again
    std::vector<std::string> left;
    for (wvrbt_node *n = wvrbt_get_first_node(t); n != nullptr; n = wvrbt_get_next_node(t, n))
        left.push_back(static_cast<const char *>(n->key));
    EXPECT_EQ(left, (std::vector<std::string>{"apple", "cherry"}));
    // Low above high, lengths differing: nothing.
    ASSERT_EQ(wvrbt_delete2(nullptr, t, "cherry", 6, "b", 1, 0), 0);
    ASSERT_EQ(wvrbt_delete2(nullptr, t, "cherry", -1, "b", 1, 0), 0);
    EXPECT_EQ(wvrbt_get_count(t), 2u);
    EXPECT_EQ(mo.live(), live);
    wvrbt_delete(nullptr, t, 1, 0, 1);
    EXPECT_EQ(mo.live(), 0u);
}

TEST(WvrbtOwnership, KeyCopyHasItsNul)
{
    CountingMemobj mo;
    char *c = static_cast<char *>(indtab_copy_key(nullptr, mo.get(), "abcdef", 3));
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c, "abc");
    rt_memobj_free(nullptr, mo.get(), c);
    c = static_cast<char *>(indtab_copy_key(nullptr, mo.get(), nullptr, 0));
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c, "");
    rt_memobj_free(nullptr, mo.get(), c);
    EXPECT_EQ(indtab_copy_key(nullptr, mo.get(), "x", -1), nullptr);
    EXPECT_EQ(indtab_copy_key(nullptr, mo.get(), nullptr, 2), nullptr);
    EXPECT_EQ(mo.live(), 0u);
}

// ---- Failures of the memory object --------------------------------------------------------

TEST(WvrbtFailure, ShortMemoryLeavesTreeUnchanged)
{
    CountingMemobj mo;
    mo.set_budget(0);
    EXPECT_EQ(wvrbt_create(nullptr, mo.get(), nullptr, cmp_int), nullptr);
    mo.set_budget(-1);
    wvrbt *t = wvrbt_create(nullptr, mo.get(), nullptr, cmp_int);
    for (int k = 0; k < 20; k++)
        wvrbt_insert(nullptr, t, &k, 4, val(k), nullptr);
    size_t live = mo.live();
    int k = 100;
    void **slot = nullptr;
    mo.set_budget(0);
    for (int32_t len : {4, -1}) { // a node with its key copy; a node alone
        void *old = val(7);
        EXPECT_EQ(wvrbt_insert(nullptr, t, &k, len, val(k), &old), EC_OUT_OF_MEMORY);
        EXPECT_EQ(old, val(7));
        EXPECT_EQ(wvrbt_search_anyway(nullptr, t, &k, len, &slot), EC_OUT_OF_MEMORY);
        EXPECT_EQ(mo.live(), live);
        EXPECT_EQ(wvrbt_get_count(t), 20u);
    }
    // A present key needs no memory.
    k = 5;
    EXPECT_EQ(wvrbt_insert(nullptr, t, &k, 4, val(55), nullptr), 0);
    EXPECT_EQ(wvrbt_search_anyway(nullptr, t, &k, 4, &slot), 0);
    EXPECT_EQ(*slot, val(55));
    // A range whose low key needs a copy of another length.
    int lo = 3;
    EXPECT_EQ(wvrbt_delete2(nullptr, t, &lo, 2, &k, 4, 0), EC_OUT_OF_MEMORY);
    EXPECT_EQ(wvrbt_get_count(t), 20u);
    mo.set_budget(-1);
    Shadow shadow;
    for (int i = 0; i < 20; i++)
        shadow[i] = {val(i == 5 ? 55 : i), true};
    expect_matches(t, shadow, 20);
    wvrbt_delete(nullptr, t, 1, 0, 1);
    EXPECT_EQ(mo.live(), 0u);
}

TEST(WvrbtFailure, NullArguments)
{
    int k = 1;
    void **slot;
    EXPECT_EQ(wvrbt_insert(nullptr, nullptr, &k, 4, val(1), nullptr), EC_INVALID_PARAM_VALUE);
    EXPECT_EQ(wvrbt_search(nullptr, nullptr, &k, 4, &slot), EC_INVALID_PARAM_VALUE);
    EXPECT_EQ(wvrbt_delete(nullptr, nullptr, 1, 1, 1), 0);
    EXPECT_EQ(wvrbt_get_count(nullptr), 0u);
    EXPECT_EQ(wvrbt_get_first_node(nullptr), nullptr);
    EXPECT_EQ(wvrbt_create(nullptr, nullptr, nullptr, cmp_int), nullptr);
    wvrbt_free_node(nullptr, nullptr, nullptr, 1, 1);
}

} // namespace

// Failures leave for the session's error stack with the function that raised
// them, once a host started the catalogue and gave the session a stack.
TEST(WvrbtErrors, PushedOnTheSessionsStack)
{
    wvtest::TempDir dir;
    wvtest::ScopedEnv lang("LANG", "en_US.UTF-8"), svc("WV_SVC_PATH", dir.path().c_str());
    ucvt_init();
    ASSERT_EQ(wverr_sys_init(0, 0), 0);
    sess_ctx ctx{};
    auto stk = std::make_unique<wverr_stk>();
    wverr_stk_init_ex(&ctx, stk.get(), 1);

    CountingMemobj mo;
    wvrbt *t = wvrbt_create(&ctx, mo.get(), nullptr, cmp_int);
    ASSERT_NE(t, nullptr);
    int k = 1;
    void **slot = nullptr;
    EXPECT_EQ(wvrbt_search(&ctx, t, &k, 4, &slot), EC_NO_DATA_FOUND);
    mo.set_budget(0);
    EXPECT_EQ(wvrbt_insert(&ctx, t, &k, 4, val(1), nullptr), EC_OUT_OF_MEMORY);
    mo.set_budget(-1);

    ASSERT_EQ(stk->n_items, 2);
    EXPECT_EQ(stk->items[0].code, EC_NO_DATA_FOUND);
    EXPECT_STREQ(stk->items[0].func_name, "wvrbt_search");
    EXPECT_EQ(stk->items[1].code, EC_OUT_OF_MEMORY);
    EXPECT_STREQ(stk->items[1].func_name, "wvrbt_insert");

    wvrbt_delete(&ctx, t, 1, 0, 1);
    wverr_sys_deinit();
    ucvt_deinit();
}
