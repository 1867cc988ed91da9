/*
 * Red-black trees: an ordered map from keys to value pointers whose header,
 * nodes and key copies come from a memory object (wv/rt_memobj.h) and whose
 * order is the caller's compare function.
 *
 * Keys are a pointer and an int32 length. A length of 0 or more makes the
 * tree keep its own copy (the bytes and a NUL) in the node's own block,
 * released with the node; a negative length makes it keep the caller's
 * pointer, which the caller keeps alive. Values are the
 * caller's pointers, or blocks of the same memory object when a release flag
 * asks the tree to free them.
 *
 * A range removal (wvrbt_delete2) empties the values of the keys in a range
 * and leaves their nodes linked; walks skip nodes without a value, exact
 * searches still find them. The tree keeps a cursor, the node a walk gave
 * last, which also serves lookups by key as a one-entry cache.
 *
 * Nothing is locked: callers serialise all use of a tree, walks and lookups
 * by key included (they move the cursor).
 */
#ifndef WV_RBTREE_H
#define WV_RBTREE_H

#include "rt_memobj.h"
#include "sess_ctx.h"
#include "wv_base.h"

WV_BEGIN_DECLS

#define WVRBT_RED 0
#define WVRBT_BLACK 1

/*
 * cmp(node key, key, len): above 0 when the node's key orders after key, 0
 * when equal, below 0 when before. len is the length given with the key
 * looked up (negative lengths are passed on as they are).
 */
typedef int32_t (*wvrbt_cmp_t)(const void *node_key, const void *key, int32_t len);

typedef struct wvrbt_node {
    struct wvrbt_node *left;
    struct wvrbt_node *right;
    struct wvrbt_node *parent; /* null at the root */
    void *key;
    void *value;    /* null: empty */
    uint32_t color; /* WVRBT_RED or WVRBT_BLACK */
    /* 1 while the node is part of the tree's count: from its making until a
       range removal empties it; refilling does not count it again. */
    uint32_t counted;
} wvrbt_node;

WV_STATIC_ASSERT(offsetof(wvrbt_node, left) == 0, "wvrbt_node.left");
WV_STATIC_ASSERT(offsetof(wvrbt_node, right) == 8, "wvrbt_node.right");
WV_STATIC_ASSERT(offsetof(wvrbt_node, parent) == 16, "wvrbt_node.parent");
WV_STATIC_ASSERT(offsetof(wvrbt_node, key) == 24, "wvrbt_node.key");
WV_STATIC_ASSERT(offsetof(wvrbt_node, value) == 32, "wvrbt_node.value");
WV_STATIC_ASSERT(offsetof(wvrbt_node, color) == 40, "wvrbt_node.color");
WV_STATIC_ASSERT(sizeof(wvrbt_node) == 48, "wvrbt_node size");

typedef struct wvrbt {
    uint32_t count; /* see wvrbt_get_count */
    /* Nodes whose key is the caller's pointer. While there are none, every
       key lies right behind its node and a search finds it there without
       reading the node's key field. */
    uint32_t kept_keys;
    wvrbt_node *root;
    wvrbt_node *cursor; /* the node a walk visited last; null none */
    rt_memobj *memobj;
    wvrbt_cmp_t cmp;
} wvrbt;

WV_STATIC_ASSERT(offsetof(wvrbt, count) == 0, "wvrbt.count");
WV_STATIC_ASSERT(offsetof(wvrbt, root) == 8, "wvrbt.root");
WV_STATIC_ASSERT(offsetof(wvrbt, cursor) == 16, "wvrbt.cursor");
WV_STATIC_ASSERT(offsetof(wvrbt, memobj) == 24, "wvrbt.memobj");
WV_STATIC_ASSERT(offsetof(wvrbt, cmp) == 32, "wvrbt.cmp");
WV_STATIC_ASSERT(sizeof(wvrbt) == 40, "wvrbt size");

/* ---- The map -------------------------------------------------------------------- */

/* An empty tree; null when memory is short. ignored is not used. */
WV_EXPORT wvrbt *wvrbt_create(sess_ctx *ctx, rt_memobj *memobj, void *ignored, wvrbt_cmp_t cmp);
/*
 * A present key gets the new value and *old (may be null) the old one; the
 * key passed is not stored. An absent key gets a new node, *old null, the
 * count one more. 0, or EC_OUT_OF_MEMORY (the tree unchanged).
 */
WV_EXPORT int32_t wvrbt_insert(sess_ctx *ctx, wvrbt *tree, const void *key, int32_t len,
                               void *value, void **old);
/* *slot receives the address of the key's value field: 0; an absent key
   gives EC_NO_DATA_FOUND. Emptied nodes are found with a null value. */
WV_EXPORT int32_t wvrbt_search(sess_ctx *ctx, wvrbt *tree, const void *key, int32_t len,
                               void ***slot);
/* The same, an absent key being inserted with a null value (count one more);
   0 or EC_OUT_OF_MEMORY. */
WV_EXPORT int32_t wvrbt_search_anyway(sess_ctx *ctx, wvrbt *tree, const void *key, int32_t len,
                                      void ***slot);
/* The cursor when its key is equal, else the key's node, else null; the
   cursor does not move. */
WV_EXPORT wvrbt_node *wvrbt_get_node_by_key(sess_ctx *ctx, wvrbt *tree, const void *key,
                                            int32_t len);
/* Unlinks and releases the key's node (an absent key is no error) with its
   key copy, and its value when release_value is set; a key kept by pointer
   stays the caller's. A removed
   cursor moves to the root. 0. */
WV_EXPORT int32_t wvrbt_delete1(sess_ctx *ctx, wvrbt *tree, const void *key, int32_t len,
                                int32_t release_value);
/* Empties the value of every key from low to high (both included), releasing
   it when release_value is set; the nodes stay. A range with low above high
   changes nothing. 0, or EC_OUT_OF_MEMORY when low's copy cannot be made. */
WV_EXPORT int32_t wvrbt_delete2(sess_ctx *ctx, wvrbt *tree, const void *low, int32_t low_len,
                                const void *high, int32_t high_len, int32_t release_value);
/* Releases every node (keys and values as the flags say), and the header
   when release_tree is set. 0. */
WV_EXPORT int32_t wvrbt_delete(sess_ctx *ctx, wvrbt *tree, int32_t release_key,
                               int32_t release_value, int32_t release_tree);
/*
 * Nodes made (insert, search-anyway) count one each; a node leaves the count
 * when a range removal empties it or it is removed while counted. Refilling
 * an emptied node does not count it again.
 */
WV_EXPORT uint32_t wvrbt_get_count(wvrbt *tree);

/* ---- Walks: nodes with a value in key order; the cursor follows ------------------- */

WV_EXPORT wvrbt_node *wvrbt_get_first_node(wvrbt *tree);
WV_EXPORT wvrbt_node *wvrbt_get_last_node(wvrbt *tree);
WV_EXPORT wvrbt_node *wvrbt_get_next_node(wvrbt *tree, wvrbt_node *node);
WV_EXPORT wvrbt_node *wvrbt_get_prev_node(wvrbt *tree, wvrbt_node *node);

/* ---- Parts -------------------------------------------------------------------------------- */

/* Releases the node's key (unless kept in the node's block) and value as
   the flags say (when not null), then the node. */
WV_EXPORT void wvrbt_free_node(sess_ctx *ctx, wvrbt_node *node, rt_memobj *memobj,
                               int32_t release_key, int32_t release_value);
/* len bytes of key and a NUL from memobj; null on failure or a negative len. */
WV_EXPORT void *indtab_copy_key(sess_ctx *ctx, rt_memobj *memobj, const void *key, int32_t len);
/* The node whose key is equal, or null; then *parent (may be null) receives
   the last node visited, the would-be parent. */
WV_EXPORT wvrbt_node *wvrbt_search_auxiliary(wvrbt_cmp_t cmp, const void *key, int32_t len,
                                             wvrbt_node *root, wvrbt_node **parent);
/* Rotations about node; the root after them. */
WV_EXPORT wvrbt_node *wvrbt_rotate_left(wvrbt_node *node, wvrbt_node *root);
WV_EXPORT wvrbt_node *wvrbt_rotate_right(wvrbt_node *node, wvrbt_node *root);
/* Colours a new red node's way up; the new root, black. */
WV_EXPORT wvrbt_node *wvrbt_insert_rebalance(wvrbt_node *node, wvrbt_node *root);

WV_END_DECLS

#endif /* WV_RBTREE_H */
