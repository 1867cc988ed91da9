// Red-black trees over a memory object: insert, exact search, removal of
// one key, emptying of a key range, walks in both directions with a cursor.
#include <string.h>

#include <utility>

#include "wv/rbtree.h"
#include "wv/wv_ecode.h"
#include "wv/wverr.h"

namespace
{

// The one place where the tree's catalogue errors leave for the session's
// error stack, with the exported function that raised them.
int32_t rbt_error(sess_ctx *ctx, int32_t code, const char *func)
{
    wverr_stk_push(ctx, code, func, WVERR_TYPE_WV);
    return code;
}

bool is_red(const wvrbt_node *n)
{
    return n != nullptr && n->color == WVRBT_RED;
}

// The two sides of a node, named so that every rule is written once: Near
// is the side a step comes from, Far the other one.
using Link = wvrbt_node *wvrbt_node::*;
constexpr Link kLeft = &wvrbt_node::left;
constexpr Link kRight = &wvrbt_node::right;

// The last node on the Side edge of n's subtree.
template <Link Side> wvrbt_node *outmost(wvrbt_node *n)
{
    while (n->*Side != nullptr)
        n = n->*Side;
    return n;
}

// The next node in key order towards Far: the Near-most of the Far subtree,
// else the first ancestor reached from its Near side.
template <Link Near, Link Far> wvrbt_node *neighbour(wvrbt_node *n)
{
    if (n->*Far != nullptr)
        return outmost<Near>(n->*Far);
    while (n->parent != nullptr && n == n->parent->*Far)
        n = n->parent;
    return n->parent;
}

constexpr auto leftmost = outmost<kLeft>;
constexpr auto rightmost = outmost<kRight>;
constexpr auto successor = neighbour<kLeft, kRight>;
constexpr auto predecessor = neighbour<kRight, kLeft>;

// A node keeps its own key copy right behind itself: one block per key, and
// the key on the node's cache lines for every compare on the way down.
char *inline_key(wvrbt_node *n)
{
    return reinterpret_cast<char *>(n + 1);
}

// A key kept by pointer: out of line, so that the compare of a copied key
// stays the only call on the way down.
[[gnu::noinline]] int32_t cmp_kept(wvrbt_cmp_t cmp, const wvrbt_node *n, const void *key,
                                   int32_t len)
{
    return cmp(n->key, key, len);
}

// cmp(n's key, key, len). A copied key's address is known from the node
// alone: the compare starts on it while the node's key field, which only
// confirms it, is still on its way, instead of waiting for that load at
// every level. The empty asm keeps the compiler from taking the field's
// value for the address it was found equal to. In a tree that keeps no key
// by pointer (Kept false) the field is not read at all: it holds that
// address.
template <bool Kept>
[[gnu::always_inline]] inline int32_t cmp_node(wvrbt_cmp_t cmp, wvrbt_node *n, const void *key,
                                               int32_t len)
{
    const void *copy = inline_key(n);
    if constexpr (!Kept)
        return cmp(copy, key, len);
    asm("" : "+r"(copy));
    if (n->key == inline_key(n)) [[likely]]
        return cmp(copy, key, len);
    return cmp_kept(cmp, n, key, len);
}

// The node of key, or null with *parent the last node visited and *dir the
// last comparison (above 0: key would be its left child).
//
// The step down is a branch, not a select: a select makes every level wait
// for the compare above it, while a predicted branch lets the next compare
// start at once; lookups that retrace paths (keys met again, keys in order)
// are then not bound by the tree's depth times the compare's latency. The
// empty asm keeps the compiler from turning the branch into a select.
//
// In a tree too large for the caches (Far) both children are fetched while
// the compare runs: the branch guesses wrong about every other level of a
// random key there, and the side it did not take is then already on its way.
template <bool Kept, bool Far>
[[gnu::always_inline]] inline wvrbt_node *find(wvrbt_cmp_t cmp, const void *key, int32_t len,
                                               wvrbt_node *root, wvrbt_node **parent, int32_t *dir)
{
    wvrbt_node *last = nullptr;
    int32_t c = 0;
    for (wvrbt_node *n = root; n != nullptr;) {
        if constexpr (Far) {
            __builtin_prefetch(n->left);
            __builtin_prefetch(n->right);
        }
        c = cmp_node<Kept>(cmp, n, key, len);
        if (c == 0)
            return n;
        last = n;
        if (c > 0) {
            asm("");
            n = n->left;
        } else {
            n = n->right;
        }
    }
    if (parent != nullptr)
        *parent = last;
    if (dir != nullptr)
        *dir = c;
    return nullptr;
}

// Trees of more values than this hardly stay in the caches.
constexpr uint32_t kFarTree = 8192;

// find() in t, without reading key fields while t keeps no key by pointer,
// fetching children ahead when t is large.
[[gnu::always_inline]] inline wvrbt_node *find_in(const wvrbt *t, const void *key, int32_t len,
                                                  wvrbt_node **parent, int32_t *dir)
{
    const bool far = t->count > kFarTree;
    if (t->kept_keys == 0)
        return far ? find<false, true>(t->cmp, key, len, t->root, parent, dir)
                   : find<false, false>(t->cmp, key, len, t->root, parent, dir);
    return far ? find<true, true>(t->cmp, key, len, t->root, parent, dir)
               : find<true, false>(t->cmp, key, len, t->root, parent, dir);
}

void release(sess_ctx *ctx, rt_memobj *mo, void *p)
{
    if (mo != nullptr)
        rt_memobj_free(ctx, mo, p);
}

// The node of key, made with a null value when absent; null when memory is
// short (the tree unchanged).
wvrbt_node *lookup_or_make(sess_ctx *ctx, wvrbt *t, const void *key, int32_t len, bool *made)
{
    wvrbt_node *parent = nullptr;
    int32_t dir = 0;
    *made = false;
    if (wvrbt_node *n = find_in(t, key, len, &parent, &dir); n != nullptr)
        return n;
    if (t->memobj == nullptr || (len > 0 && key == nullptr))
        return nullptr;
    uint64_t size = sizeof(wvrbt_node) + (len >= 0 ? static_cast<uint64_t>(len) + 1 : 0);
    auto *n = static_cast<wvrbt_node *>(rt_memobj_alloc(ctx, t->memobj, size, __FILE__, __LINE__));
    if (n == nullptr)
        return nullptr;
    void *kept = const_cast<void *>(key);
    if (len >= 0) {
        kept = inline_key(n);
        if (len > 0)
            memcpy(kept, key, static_cast<size_t>(len));
        inline_key(n)[len] = '\0';
    }
    if (kept != inline_key(n))
        t->kept_keys++;
    n->left = n->right = nullptr;
    n->parent = parent;
    n->key = kept;
    n->value = nullptr;
    n->color = WVRBT_RED;
    n->counted = 1;
    if (parent == nullptr)
        t->root = n;
    else if (dir > 0)
        parent->left = n;
    else
        parent->right = n;
    t->count++;
    t->root = wvrbt_insert_rebalance(n, t->root);
    *made = true;
    return n;
}

void replace_child(wvrbt_node *parent, wvrbt_node *old, wvrbt_node *now, wvrbt_node **root)
{
    if (parent == nullptr)
        *root = now;
    else if (parent->left == old)
        parent->left = now;
    else
        parent->right = now;
}

// Turns node down to its Near side under its Far child; the root after it.
template <Link Near, Link Far> wvrbt_node *rotate(wvrbt_node *node, wvrbt_node *root)
{
    wvrbt_node *pivot = node->*Far;
    node->*Far = pivot->*Near;
    if (pivot->*Near != nullptr)
        (pivot->*Near)->parent = node;
    pivot->*Near = node;
    pivot->parent = node->parent;
    replace_child(node->parent, node, pivot, &root);
    node->parent = pivot;
    return root;
}

// One step of the insertion fix-up with the red parent on grand's Near side;
// the node to go on from.
template <Link Near, Link Far>
wvrbt_node *insert_step(wvrbt_node *node, wvrbt_node *parent, wvrbt_node *grand, wvrbt_node **root)
{
    wvrbt_node *uncle = grand->*Far;
    if (is_red(uncle)) {
        uncle->color = WVRBT_BLACK;
        parent->color = WVRBT_BLACK;
        grand->color = WVRBT_RED;
        return grand;
    }
    if (parent->*Far == node) {
        *root = rotate<Near, Far>(parent, *root);
        std::swap(parent, node);
    }
    parent->color = WVRBT_BLACK;
    grand->color = WVRBT_RED;
    *root = rotate<Far, Near>(grand, *root);
    return node;
}

// One step of the deletion fix-up with the short path on parent's Near side.
// False when the rules hold again (node is then the root).
template <Link Near, Link Far>
bool erase_step(wvrbt_node **node, wvrbt_node **parent, wvrbt_node **root)
{
    wvrbt_node *p = *parent;
    wvrbt_node *other = p->*Far;
    if (is_red(other)) {
        other->color = WVRBT_BLACK;
        p->color = WVRBT_RED;
        *root = rotate<Near, Far>(p, *root);
        other = p->*Far;
    }
    if (!is_red(other->*Near) && !is_red(other->*Far)) {
        other->color = WVRBT_RED;
        *node = p;
        *parent = p->parent;
        return true;
    }
    if (!is_red(other->*Far)) {
        (other->*Near)->color = WVRBT_BLACK;
        other->color = WVRBT_RED;
        *root = rotate<Far, Near>(other, *root);
        other = p->*Far;
    }
    other->color = p->color;
    p->color = WVRBT_BLACK;
    (other->*Far)->color = WVRBT_BLACK;
    *root = rotate<Near, Far>(p, *root);
    *node = *root;
    return false;
}

// Restores the colour rules after a black node left the tree above node
// (which may be null), below parent.
wvrbt_node *erase_fixup(wvrbt_node *node, wvrbt_node *parent, wvrbt_node *root)
{
    bool more = true;
    while (more && node != root && !is_red(node))
        more = parent->left == node ? erase_step<kLeft, kRight>(&node, &parent, &root)
                                    : erase_step<kRight, kLeft>(&node, &parent, &root);
    if (node != nullptr)
        node->color = WVRBT_BLACK;
    return root;
}

// Takes node out of the tree. A node with two children gives its place,
// links and colour to its in-order successor, so that no other node moves
// and walks holding other nodes stay valid.
void unlink(wvrbt *t, wvrbt_node *node)
{
    wvrbt_node *root = t->root;
    wvrbt_node *child, *parent;
    uint32_t color;
    if (node->left != nullptr && node->right != nullptr) {
        wvrbt_node *succ = leftmost(node->right);
        replace_child(node->parent, node, succ, &root);
        child = succ->right;
        parent = succ->parent;
        color = succ->color;
        if (parent == node) {
            parent = succ;
        } else {
            if (child != nullptr)
                child->parent = parent;
            parent->left = child;
            succ->right = node->right;
            node->right->parent = succ;
        }
        succ->parent = node->parent;
        succ->color = node->color;
        succ->left = node->left;
        node->left->parent = succ;
    } else {
        child = node->left != nullptr ? node->left : node->right;
        parent = node->parent;
        color = node->color;
        if (child != nullptr)
            child->parent = parent;
        replace_child(parent, node, child, &root);
    }
    if (color == WVRBT_BLACK)
        root = erase_fixup(child, parent, root);
    t->root = root;
}

// From node on (included), the first node in key order whose value is set;
// the cursor follows every node visited.
template <wvrbt_node *(*Step)(wvrbt_node *)> wvrbt_node *walk_from(wvrbt *t, wvrbt_node *n)
{
    while (n != nullptr && n->value == nullptr)
        n = Step(n);
    t->cursor = n;
    return n;
}

// The node of key for an exported call named func, made when absent: 0, or
// the error code of that call.
int32_t node_for(sess_ctx *ctx, wvrbt *tree, const void *key, int32_t len, const char *func,
                 wvrbt_node **node, bool *made)
{
    if (tree == nullptr)
        return EC_INVALID_PARAM_VALUE;
    *node = lookup_or_make(ctx, tree, key, len, made);
    return *node != nullptr ? 0 : rbt_error(ctx, EC_OUT_OF_MEMORY, func);
}

} // namespace

/* ---- The map -------------------------------------------------------------------- */

wvrbt *wvrbt_create(sess_ctx *ctx, rt_memobj *memobj, void *, wvrbt_cmp_t cmp)
{
    if (memobj == nullptr || cmp == nullptr)
        return nullptr;
    auto *t = static_cast<wvrbt *>(rt_memobj_alloc(ctx, memobj, sizeof(wvrbt), __FILE__, __LINE__));
    if (t == nullptr)
        return nullptr;
    memset(t, 0, sizeof *t);
    t->memobj = memobj;
    t->cmp = cmp;
    return t;
}

int32_t wvrbt_insert(sess_ctx *ctx, wvrbt *tree, const void *key, int32_t len, void *value,
                     void **old)
{
    wvrbt_node *n;
    bool made;
    if (int32_t rc = node_for(ctx, tree, key, len, __func__, &n, &made); rc != 0)
        return rc;
    if (old != nullptr)
        *old = made ? nullptr : n->value;
    n->value = value;
    return 0;
}

int32_t wvrbt_search(sess_ctx *ctx, wvrbt *tree, const void *key, int32_t len, void ***slot)
{
    if (tree == nullptr)
        return EC_INVALID_PARAM_VALUE;
    wvrbt_node *n = find_in(tree, key, len, nullptr, nullptr);
    if (n == nullptr)
        return rbt_error(ctx, EC_NO_DATA_FOUND, __func__);
    if (slot != nullptr)
        *slot = &n->value;
    return 0;
}

int32_t wvrbt_search_anyway(sess_ctx *ctx, wvrbt *tree, const void *key, int32_t len, void ***slot)
{
    wvrbt_node *n;
    bool made;
    if (int32_t rc = node_for(ctx, tree, key, len, __func__, &n, &made); rc != 0)
        return rc;
    if (slot != nullptr)
        *slot = &n->value;
    return 0;
}

wvrbt_node *wvrbt_get_node_by_key(sess_ctx *, wvrbt *tree, const void *key, int32_t len)
{
    if (tree == nullptr)
        return nullptr;
    if (tree->cursor != nullptr && tree->cmp(tree->cursor->key, key, len) == 0)
        return tree->cursor;
    return find_in(tree, key, len, nullptr, nullptr);
}

int32_t wvrbt_delete1(sess_ctx *ctx, wvrbt *tree, const void *key, int32_t len,
                      int32_t release_value)
{
    if (tree == nullptr)
        return EC_INVALID_PARAM_VALUE;
    wvrbt_node *n = find_in(tree, key, len, nullptr, nullptr);
    if (n == nullptr)
        return 0;
    unlink(tree, n);
    if (n->key != inline_key(n))
        tree->kept_keys--;
    if (tree->cursor == n)
        tree->cursor = tree->root;
    // An emptied node already left the count; taking it off again would carry
    // the count below the number of values held, down to a wrap past zero.
    if (n->counted)
        tree->count--;
    // A key copy goes with the node; a key kept by pointer is the caller's,
    // whatever length this call names it with.
    wvrbt_free_node(ctx, n, tree->memobj, 0, release_value);
    return 0;
}

int32_t wvrbt_delete2(sess_ctx *ctx, wvrbt *tree, const void *low, int32_t low_len,
                      const void *high, int32_t high_len, int32_t release_value)
{
    if (tree == nullptr)
        return EC_INVALID_PARAM_VALUE;
    wvrbt_cmp_t cmp = tree->cmp;
    // The compare function reads its first argument as a stored key, so a
    // low key of another length is compared as a copy with its NUL.
    void *copy = nullptr;
    if (low_len == high_len) {
        if (cmp(low, high, low_len) > 0)
            return 0;
    } else if (low_len >= 0) {
        copy = indtab_copy_key(ctx, tree->memobj, low, low_len);
        if (copy == nullptr)
            return rbt_error(ctx, EC_OUT_OF_MEMORY, __func__);
        if (cmp(copy, high, high_len) > 0) {
            release(ctx, tree->memobj, copy);
            return 0;
        }
    } else if (cmp(low, high, high_len) > 0) {
        return 0;
    }
    wvrbt_node *parent = nullptr;
    int32_t dir = 0;
    wvrbt_node *n = find_in(tree, low, low_len, &parent, &dir);
    if (n == nullptr && parent != nullptr)
        n = dir > 0 ? parent : successor(parent);
    while (n != nullptr && cmp(n->key, high, high_len) <= 0) {
        if (n->value != nullptr) {
            // A refilled node was not counted again, so it leaves the count once.
            if (n->counted) {
                tree->count--;
                n->counted = 0;
            }
            if (release_value)
                release(ctx, tree->memobj, n->value);
            n->value = nullptr;
        }
        n = wvrbt_get_next_node(tree, n);
    }
    release(ctx, tree->memobj, copy);
    return 0;
}

int32_t wvrbt_delete(sess_ctx *ctx, wvrbt *tree, int32_t release_key, int32_t release_value,
                     int32_t release_tree)
{
    if (tree == nullptr)
        return 0;
    rt_memobj *mo = tree->memobj;
    // The leftmost node has no left child: its right child takes its place,
    // so the whole tree goes without recursion or a stack.
    wvrbt_node *n = tree->root;
    while (n != nullptr) {
        if (n->left != nullptr) {
            n = n->left;
            continue;
        }
        wvrbt_node *up = n->parent;
        wvrbt_node *right = n->right;
        if (right != nullptr)
            right->parent = up;
        if (up != nullptr)
            up->left = right;
        wvrbt_free_node(ctx, n, mo, release_key, release_value);
        n = right != nullptr ? right : up;
    }
    tree->count = 0;
    tree->kept_keys = 0;
    tree->root = nullptr;
    tree->cursor = nullptr;
    if (release_tree)
        release(ctx, mo, tree);
    return 0;
}

uint32_t wvrbt_get_count(wvrbt *tree)
{
    return tree != nullptr ? tree->count : 0;
}

/* ---- Walks ---------------------------------------------------------------------------------- */

wvrbt_node *wvrbt_get_first_node(wvrbt *tree)
{
    if (tree == nullptr)
        return nullptr;
    return walk_from<successor>(tree, tree->root != nullptr ? leftmost(tree->root) : nullptr);
}

wvrbt_node *wvrbt_get_last_node(wvrbt *tree)
{
    if (tree == nullptr)
        return nullptr;
    return walk_from<predecessor>(tree, tree->root != nullptr ? rightmost(tree->root) : nullptr);
}

wvrbt_node *wvrbt_get_next_node(wvrbt *tree, wvrbt_node *node)
{
    if (tree == nullptr || node == nullptr)
        return nullptr;
    return walk_from<successor>(tree, successor(node));
}

wvrbt_node *wvrbt_get_prev_node(wvrbt *tree, wvrbt_node *node)
{
    if (tree == nullptr || node == nullptr)
        return nullptr;
    return walk_from<predecessor>(tree, predecessor(node));
}

/* ---- Parts -------------------------------------------------------------------------------- */

void wvrbt_free_node(sess_ctx *ctx, wvrbt_node *node, rt_memobj *memobj, int32_t release_key,
                     int32_t release_value)
{
    if (node == nullptr)
        return;
    if (release_key && node->key != nullptr && node->key != inline_key(node))
        release(ctx, memobj, node->key);
    if (release_value && node->value != nullptr)
        release(ctx, memobj, node->value);
    release(ctx, memobj, node);
}

void *indtab_copy_key(sess_ctx *ctx, rt_memobj *memobj, const void *key, int32_t len)
{
    if (memobj == nullptr || len < 0 || (key == nullptr && len > 0))
        return nullptr;
    auto *copy = static_cast<char *>(
        rt_memobj_alloc(ctx, memobj, static_cast<uint64_t>(len) + 1, __FILE__, __LINE__));
    if (copy == nullptr)
        return nullptr;
    if (len > 0)
        memcpy(copy, key, static_cast<size_t>(len));
    copy[len] = '\0';
    return copy;
}

wvrbt_node *wvrbt_search_auxiliary(wvrbt_cmp_t cmp, const void *key, int32_t len, wvrbt_node *root,
                                   wvrbt_node **parent)
{
    if (cmp == nullptr)
        return nullptr;
    return find<true, false>(cmp, key, len, root, parent, nullptr);
}

wvrbt_node *wvrbt_rotate_left(wvrbt_node *node, wvrbt_node *root)
{
    return rotate<kLeft, kRight>(node, root);
}

wvrbt_node *wvrbt_rotate_right(wvrbt_node *node, wvrbt_node *root)
{
    return rotate<kRight, kLeft>(node, root);
}

wvrbt_node *wvrbt_insert_rebalance(wvrbt_node *node, wvrbt_node *root)
{
    wvrbt_node *parent;
    while ((parent = node->parent) != nullptr && parent->color == WVRBT_RED) {
        wvrbt_node *grand = parent->parent;
        node = parent == grand->left ? insert_step<kLeft, kRight>(node, parent, grand, &root)
                                     : insert_step<kRight, kLeft>(node, parent, grand, &root);
    }
    root->color = WVRBT_BLACK;
    return root;
}
