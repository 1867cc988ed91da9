// The client result-set cache's store: cached first replies of queries keyed
// by who asked (the connection's identity), the login's name text, the
// schema, the SQL text and the parameter values; look-ups for prepare and
// execute, insertion with replacement and eviction, reference counts.
//
// A cache may be shared by every connection of the process: everything
// below runs under the cache's own mutex, and node memory is freed only
// outside it. A node's contents do not change once stored, so a holder of a
// reference reads it without the mutex.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_mdl.h"

struct wpi_stmt;
struct wpi_desc;
struct wpi_cr_node;

#define WPI_RS_NAME_SIZE 50
#define WPI_RS_SCHEMA_SIZE 134
#define WPI_RS_USER_SIZE 264
#define WPI_RS_MAX_TABLES 100
#define WPI_RS_BUCKETS WPI_KW_BUCKETS

// Whose rows an entry holds: the user the login sent and the host and port
// of the connection's primary server block. Two connections share entries
// only when all three are equal.
struct wpi_rs_ident {
    char user[WPI_RS_USER_SIZE];
    char host[WPI_SERVER_NAME_SIZE];
    uint16_t port;
};

// The identity of a connection (its primary block; empty without one).
void wpi_rs_ident_of_con(const wpi_con *con, wpi_rs_ident *out);

// One parameter value of a key: NULL has length -1 and no copy.
struct wpi_cr_param {
    uint16_t ctype;
    uint16_t sql_type;
    int64_t len;
    uint8_t *data; // heap copy, or null
};

struct wpi_sql_info_node {
    // The fields a chain walk reads come first.
    int32_t key;
    wpi_sql_info_node *chain; // key table chain
    wpi_sql_info_node *chain_prev;
    wpi_cr_node *cr;
    wpi_rs_ident ident;
    char name[WPI_RS_NAME_SIZE];
    char schema[WPI_RS_SCHEMA_SIZE];
    char *sql; // heap copy
    uint16_t n_params;
    wpi_cr_param *params; // n_params elements, or null
    struct wpi_desc *ipd; // copies owned by the node, or null
    struct wpi_desc *ird;
};

struct wpi_cr_node {
    // The fields a chain walk reads come first.
    int32_t key;
    uint8_t invalid;
    wpi_cr_node *chain; // entry table chain
    wpi_cr_node *chain_prev;
    wpi_sql_info_node *info;
    uint16_t n_tables;
    int32_t table_ids[WPI_RS_MAX_TABLES];
    int64_t table_ts[WPI_RS_MAX_TABLES];
    uint64_t last_check; // milliseconds, wv_get_tick_count
    uint8_t *data;       // heap copy of the reply's row data
    uint32_t len;
    // A row block's layout as its first walk found it: per row the record
    // offset, then per row and column the field offsets, then their lengths
    // (one allocation, null for column batches); a hit copies it instead of
    // walking the block again.
    uint32_t *offsets;
    uint16_t ncols;
    int64_t rows;
    uint8_t cursor_kind;
    uint16_t bookmark_col;
    int32_t refs;
    int32_t svr;
    wpi_cr_node *lru_prev;
    wpi_cr_node *lru_next;
};

// The key of texts: the sum of the case-insensitive folds of the three.
int32_t wpi_rs_text_key(const char *name, const char *schema, const char *sql);
// The bucket of a key in a table of n buckets.
uint32_t wpi_rs_bucket(int32_t key, uint32_t n);

// ---- Nodes -------------------------------------------------------------------------------

// Frees a node with everything it owns (the sql_info node of a cr node too).
void wpi_free_sql_info_node(wpi_sql_info_node *node);
void wpi_free_cr_node(wpi_cr_node *node);
// The parameter copies of two nodes are equal: same count; each both NULL,
// or the same C type, length and bytes.
bool wpi_cr_params_is_same(const wpi_sql_info_node *a, const wpi_sql_info_node *b);
// The node's parameter values equal the statement's current ones (row 0 of
// its application parameter descriptor).
bool wpi_cr_bind_params_is_same(const wpi_sql_info_node *info, const wpi_stmt *stmt);

// ---- Store -------------------------------------------------------------------------------

// The bytes a cache may hold: its megabytes in 64 bits.
uint64_t wpi_rs_cache_limit(const wpi_rs_cache_info *cache);

// Look-up for prepare: a valid entry of the identity and the three texts,
// with a reference taken (released with wpi_dec_cr_ref on its cr node).
wpi_sql_info_node *wpi_chk_sql_exists(wpi_rs_cache_info *cache, const wpi_rs_ident *ident,
                                      const char *name, const char *schema, const char *sql);
// Look-up for execute by the statement's identity, texts and current
// parameter values; *check is 1 when the caller must confirm the entry with
// the server. name and schema are the statement's primary server block's.
wpi_cr_node *wpi_chk_cr_node_exists_with_param(wpi_stmt *stmt, uint16_t n_params,
                                               wpi_rs_cache_info *cache, const char *name,
                                               const char *schema, int32_t *check);
// Stores a node; the cache owns it from then on (freed when not stored). 0.
int32_t wpi_add_cr_node(wpi_rs_cache_info *cache, wpi_cr_node *node);
// Drops a reference; stale 1 marks the node invalid.
void wpi_dec_cr_ref(wpi_rs_cache_info *cache, wpi_cr_node *node, int32_t stale);
// Unlinks a node from both tables and the recency list; the caller holds
// the mutex and frees the node after leaving it. Returns the node after it
// in the recency list.
wpi_cr_node *wpi_rm_cr_node_from_hash(wpi_rs_cache_info *cache, wpi_cr_node *node);
// Unlinks and frees every node (the cache's end). Nodes still referenced
// are the holders' fault; they are freed too.
void wpi_rs_cache_clear(wpi_rs_cache_info *cache);

// ---- The road: entries from execute replies, the table check, the fill ------------------

struct msgbuf;

// The cache a connection uses: its service's, else the process's; null
// when none is on or the connection encrypts fields.
wpi_rs_cache_info *wpi_mdl_get_enable_rs_cache(const wpi_con *con);
// The key part of an entry from the statement: the identity, name and
// schema of its connection's primary block, its SQL text, copies of its
// descriptors and of the first n_params parameter values of row 0. Null
// when memory is short or a value cannot key anything (data at execution,
// a LOB handle, a length marker, a parameter array).
wpi_sql_info_node *wpi_gen_sql_info_node(wpi_stmt *stmt, uint16_t n_params);
// The cached-result part over info, keyed by its texts and parameter folds;
// null when memory is short (info is then still the caller's).
wpi_cr_node *wpi_gen_cr_node(wpi_sql_info_node *info, int32_t svr);

// What an execute reply carried for the cache: the result's form, its rows
// and the walked trailer (u16 count, then an i32 table id and an i64 time
// stamp per table).
struct wpi_rs_reply {
    int32_t svr;
    uint8_t format;
    uint16_t value44;
    int64_t total;
    uint32_t rows;
    const uint8_t *data;
    uint32_t len;
    const uint8_t *trailer;
    size_t trailer_len;
};
// Makes and stores an entry when the statement and the reply allow one;
// every failure only leaves the result uncached.
void wpi_rs_cache_reply(wpi_stmt *stmt, const wpi_rs_reply *reply);

// Command 71: the time stamps of count tables.
void wpi_req_table_ts(msgbuf *buf, wpi_stmt *stmt, uint16_t count, const int32_t *ids);
// Its reply: 70000 with *count and the first min(count, cap) stamps, the
// reply's own negative code, or WPI_ERR_INVALID_MSG when the stamps do not fit.
int32_t wpi_resp_table_ts(const msgbuf *buf, uint16_t *count, int64_t *stamps, uint16_t cap);
// Asks the node's server whether its tables are unchanged. false after the
// reference was given back with the node made stale; nothing is reported.
bool wpi_chk_cached_rs_is_valid(wpi_stmt *stmt, wpi_rs_cache_info *cache, wpi_cr_node *node);
// Opens the statement's cursor on a copy of the node's result: 0, or -1
// after a record.
int32_t wpi_fill_cursor_by_cached_rs(wpi_stmt *stmt, wpi_cr_node *node);

// Prepare answered by the cache: the statement takes the entry's
// descriptions and is prepared without a round trip. false on a miss.
bool wpi_rs_prepare_from_cache(wpi_stmt *stmt);
// Execute answered by the cache with n_params parameters: true with the
// fill's result in *result; false when the statement must go to the server.
bool wpi_rs_exec_from_cache(wpi_stmt *stmt, uint16_t n_params, int32_t *result);
