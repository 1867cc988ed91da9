// Lists looked up by service name: service elements with their failed-address
// marks, the server start counter, keyword tables, result-set cache settings,
// the service-name list with its refresh, and the remap and TLS user lists.
//
// The keyword and cache lists are read without a lock while a refresh may
// append to them: an entry is built whole and then linked with a release
// store, readers follow the links with acquire loads, and nothing is unlinked
// while the library runs (a refresh never replaces).
#include <ctype.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>

#include "wpi/core/wpi_mdl.h"
#include "wpi/core/wpi_mdl_internal.h"
#include "wpi/core/rs_cache.h"
#include "wpi/core/wpi_hndl.h"
#include "wv/comm.h"
#include "wv/hash.h"
#include "wv/os_mem.h"
#include "wv/os_pipe.h"
#include "wv/utl_misc.h"

namespace
{

// One TLS user record: each field is filled from one key of the text that wpi_mdl_set_ssl parses,
// and a record counts only once all three keys have been given.
struct SslUser {
    char user[WPI_SSL_NAME_SIZE];
    char dir[WPI_SSL_DIR_SIZE];
    char pwd[WPI_SSL_NAME_SIZE];
};

// All lists of this file live in this one static record; wpi_svc_lists_init zeroes it and
// wpi_svc_lists_deinit frees what it holds.
struct SvcLists {
    // Guards the service elements, their hash buckets and ip_seed; wpi_mdl_svc_enter and
    // wpi_mdl_svc_exit take and drop it.
    os_mutex2 svc_mutex;
    // Buckets chained through hash_next, chosen by wpi_svc_bucket; the same elements are also kept
    // in insertion order through ele_first and next.
    wpi_svc_ele *hash[WPI_SVC_HASH_SIZE];
    int32_t ele_count;
    wpi_svc_ele *ele_first;
    wpi_svc_ele *ele_last;
    // Starts at -1, which as uint32_t is 0xFFFFFFFF, so the first wpi_mdl_get_svc_ip_seed call
    // draws a fresh random value.
    int32_t ip_seed;

    int32_t rs_count;
    wpi_rs_entry *rs_first;
    wpi_rs_entry *rs_last;
    // Per-byte class built by wpi_init_key_mark_array: 1 for a word byte, 2 for a single quote, 3
    // for a double quote, 0 otherwise.
    uint8_t key_marks[256];
    int32_t kw_count;
    wpi_kw_entry *kw_first;
    wpi_kw_entry *kw_last;
    int32_t zid_count;
    wpi_zid_entry *zid_first;
    wpi_zid_entry *zid_last;

    // Held shared by callers of wpi_refresh_cfg_val and exclusive while a refresh swaps svc_names
    // and adds list entries.
    os_rwlock cfg_lock;
    conf_svc_list svc_names;
    conf_remap_list addr_remap;
    conf_remap_list user_remap;
    int32_t ssl_count;
    SslUser ssl[WPI_SSL_MAX];
};

SvcLists g_lists;

void *mdl_alloc(size_t n)
{
    // The file and line handed over let the memory manager record where each block came from.
    return di_malloc(&wpi_mem_mgmt, static_cast<int64_t>(n), __FILE__, __LINE__);
}

void mdl_free(void *p)
{
    di_free(&wpi_mem_mgmt, p);
}

template <class T> T *load_acq(T *const &p)
{
    // Pairs with store_rel: whoever reads a pointer this way also sees every write made to the
    // entry before it was published.
    return __atomic_load_n(&p, __ATOMIC_ACQUIRE);
}

template <class T> void store_rel(T *&p, T *v)
{
    __atomic_store_n(&p, v, __ATOMIC_RELEASE);
}

// A name copied behind the entry it names.
template <class Entry> Entry *alloc_named(const char *name, size_t extra)
{
    // The name lands in the same block as the entry, so one mdl_free of the entry also frees the
    // name; a null name adds no bytes and leaves name zeroed.
    size_t nlen = name != nullptr ? strlen(name) + 1 : 0;
    auto *e = static_cast<Entry *>(mdl_alloc(sizeof(Entry) + extra + nlen));
    if (e == nullptr) {
        return nullptr;
    }
    // Only the entry and its extra bytes are cleared; the name bytes are written by the memcpy
    // below.
    memset(e, 0, sizeof(Entry) + extra);
    if (name != nullptr) {
        char *copy = reinterpret_cast<char *>(e) + sizeof(Entry) + extra;
        memcpy(copy, name, nlen);
        e->name = copy;
    }
    return e;
}

// Links an entry whole: the unnamed one at the head, a named one at the end.
template <class Entry>
void link_entry(Entry *e, int32_t &count, Entry *&first, Entry *&last, bool at_head)
{
    // In every branch the entry's own links are set before the release store, so a reader that
    // reaches the entry finds its next already valid.
    if (first == nullptr) {
        e->prev = e->next = nullptr;
        last = e;
        store_rel(first, e);
    } else if (at_head) {
        e->prev = nullptr;
        e->next = first;
        first->prev = e;
        store_rel(first, e);
    } else {
        e->prev = last;
        e->next = nullptr;
        store_rel(last->next, e);
        last = e;
    }
    // count changes with plain writes; readers of the lists walk the links and never read it.
    ++count;
}

// Links are rewritten with plain stores; a neighbour that is null means the entry was first or
// last, so first or last is moved instead.
template <class Entry> void unlink_entry(Entry *e, int32_t &count, Entry *&first, Entry *&last)
{
    (e->prev != nullptr ? e->prev->next : first) = e->next;
    (e->next != nullptr ? e->next->prev : last) = e->prev;
    --count;
}

// The entry of that name (ignoring case); the unnamed one only for null.
template <class Entry> Entry *find_entry(Entry *const &first, const char *name)
{
    // Each hop is an acquire load, matching the release stores of link_entry, so no lock is needed
    // during the walk.
    for (Entry *e = load_acq(first); e != nullptr; e = load_acq(e->next)) {
        if (name == nullptr ? e->name == nullptr
                            : e->name != nullptr && strcasecmp(e->name, name) == 0) {
            return e;
        }
    }
    return nullptr;
}

// A named match wins; otherwise the process-wide entry is used, which link_entry keeps at the
// head. With list [null, "svc1"], "svc2" yields the null entry and "svc1" its own; with list
// ["svc1"] alone, "svc2" yields null.
template <class Entry> Entry *find_for_service(Entry *const &first, const char *name)
{
    Entry *head = load_acq(first);
    if (name != nullptr) {
        for (Entry *e = head; e != nullptr; e = load_acq(e->next)) {
            if (e->name != nullptr && strcasecmp(e->name, name) == 0) {
                return e;
            }
        }
    }
    return head != nullptr && head->name == nullptr ? head : nullptr;
}

bool addr_equal(const svc_addr &a, const svc_addr &b)
{
    // Equal means same port and the same host ignoring case, compared over at most
    // WPI_SVC_HOST_SIZE bytes.
    return a.port == b.port && strncasecmp(a.host, b.host, WPI_SVC_HOST_SIZE) == 0;
}

void free_svc_ele(wpi_svc_ele *e)
{
    // Up to two addresses sit inside the element; a larger list has one separate block holding the
    // addresses and then the marks, so freeing addrs frees the marks too.
    if (e->addrs != e->inline_addrs) {
        mdl_free(e->addrs);
    }
    mdl_free(e);
}

// Narrows [b, e) past blanks and line ends at both ends, and past any byte of extra; '\0' is
// excluded because strchr would match the terminator of extra.
void trim(const char *&b, const char *&e, const char *extra)
{
    auto skip = [extra](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' ||
               (extra != nullptr && c != '\0' && strchr(extra, c) != nullptr);
    };
    while (b < e && skip(*b)) {
        ++b;
    }
    while (e > b && skip(e[-1])) {
        --e;
    }
}

} // namespace

// ---- Service elements ------------------------------------------------------

void wpi_mdl_svc_enter(void)
{
    // Calls to this and wpi_mdl_svc_exit must pair; the mutex is created in wpi_svc_lists_init.
    os_mutex2_enter(&g_lists.svc_mutex);
}

void wpi_mdl_svc_exit(void)
{
    os_mutex2_exit(&g_lists.svc_mutex);
}

uint32_t wpi_svc_bucket(const char *name)
{
    // wv_hash_get_fold is expected to give the same value for names differing only in case,
    // matching the strcasecmp of wpi_mdl_find_svc_ele; wpi_mdl_destory_svc_ele repeats this
    // formula from a fold it is given.
    return (wv_hash_get_fold(name) ^ 0x62946A4Fu) % WPI_SVC_HASH_SIZE;
}

// Takes no lock itself; each caller in this file holds svc_mutex around it.
wpi_svc_ele *wpi_mdl_find_svc_ele(const char *name)
{
    for (wpi_svc_ele *e = g_lists.hash[wpi_svc_bucket(name)]; e != nullptr; e = e->hash_next) {
        if (strcasecmp(e->name, name) == 0) {
            return e;
        }
    }
    return nullptr;
}

void wpi_mdl_add_svc_ele(const char *name, const con_svc *list)
{
    // A null name or list, or a negative address count, adds nothing; a count of zero is accepted
    // and makes an element with no addresses.
    if (name == nullptr || list == nullptr || list->n_addrs < 0) {
        return;
    }
    auto *e = static_cast<wpi_svc_ele *>(mdl_alloc(sizeof(wpi_svc_ele)));
    if (e == nullptr) {
        return;
    }
    memset(e, 0, sizeof *e);
    int32_t n = list->n_addrs;
    // For n = 3 the block holds three svc_addr records and then three mark bytes, with marks
    // pointing just past the last address.
    if (n > 2) {
        auto *block = static_cast<uint8_t *>(mdl_alloc(static_cast<size_t>(n) * 69));
        if (block == nullptr) {
            mdl_free(e);
            return;
        }
        e->addrs = reinterpret_cast<svc_addr *>(block);
        e->marks = block + static_cast<size_t>(n) * sizeof(svc_addr);
        e->capacity = n;
    } else {
        e->addrs = e->inline_addrs;
        e->marks = e->inline_marks;
        e->capacity = 2;
    }
    e->n_addrs = n;
    // Names longer than WPI_SVC_NAME_SIZE - 1 are cut there, so two long names sharing that prefix
    // collide as one service.
    size_t nlen = strnlen(name, WPI_SVC_NAME_SIZE - 1);
    memcpy(e->name, name, nlen);
    e->name[nlen] = '\0';
    if (n > 0) {
        memcpy(e->addrs, list->addrs, static_cast<size_t>(n) * sizeof(svc_addr));
        memcpy(e->marks, list->marks, static_cast<size_t>(n));
    }
    e->created = time(nullptr);

    // The element is built whole outside the lock; only the duplicate check and both links run
    // under it, so the first element added for a name stays and a later one is freed.
    wpi_mdl_svc_enter();
    if (wpi_mdl_find_svc_ele(e->name) != nullptr) {
        wpi_mdl_svc_exit();
        free_svc_ele(e);
        return;
    }
    // Kept in order at the tail of the list and pushed at the head of its bucket chain.
    link_entry(e, g_lists.ele_count, g_lists.ele_first, g_lists.ele_last, false);
    uint32_t b = wpi_svc_bucket(e->name);
    e->hash_next = g_lists.hash[b];
    g_lists.hash[b] = e;
    wpi_mdl_svc_exit();
}

// Takes no lock itself; fold must be the wv_hash_get_fold value of the element's name to find the
// bucket it was linked into.
void wpi_mdl_destory_svc_ele(wpi_svc_ele *ele, uint32_t fold)
{
    wpi_svc_ele **pp = &g_lists.hash[(fold ^ 0x62946A4Fu) % WPI_SVC_HASH_SIZE];
    while (*pp != nullptr && *pp != ele) {
        pp = &(*pp)->hash_next;
    }
    // An element absent from the bucket is still unlinked from the ordered list and freed.
    if (*pp == ele) {
        *pp = ele->hash_next;
    }
    unlink_entry(ele, g_lists.ele_count, g_lists.ele_first, g_lists.ele_last);
    free_svc_ele(ele);
}

void wpi_mdl_reset_svc_ele_stat(const char *name)
{
    wpi_mdl_svc_enter();
    wpi_svc_ele *e = wpi_mdl_find_svc_ele(name);
    if (e != nullptr && e->n_addrs > 0) {
        // Clears the mark of every address of the service; an unknown name changes nothing.
        memset(e->marks, 0, static_cast<size_t>(e->n_addrs));
    }
    wpi_mdl_svc_exit();
}

void wpi_mdl_svc_set_stat(const char *name, int32_t index, const svc_addr *addr, uint8_t mark)
{
    wpi_mdl_svc_enter();
    wpi_svc_ele *e = wpi_mdl_find_svc_ele(name);
    if (e != nullptr) {
        // The given index is tried first; if it is out of range or holds another address, the
        // first matching address is marked instead. No match leaves all marks as they were.
        if (index >= 0 && index < e->n_addrs && addr_equal(e->addrs[index], *addr)) {
            e->marks[index] = mark;
        } else {
            for (int32_t i = 0; i < e->n_addrs; ++i) {
                if (addr_equal(e->addrs[i], *addr)) {
                    e->marks[i] = mark;
                    break;
                }
            }
        }
    }
    wpi_mdl_svc_exit();
}

int32_t wpi_mdl_svc_ele_count(void)
{
    wpi_mdl_svc_enter();
    int32_t n = g_lists.ele_count;
    wpi_mdl_svc_exit();
    return n;
}

uint32_t wpi_mdl_get_svc_ip_seed(void)
{
    wpi_mdl_svc_enter();
    uint32_t v = static_cast<uint32_t>(g_lists.ip_seed);
    // Counts up by one per call; at 0xFFFFFFFE or above it draws from a seed taken from the
    // process id. From 5 the next call returns 6; from the initial -1 the next call draws anew.
    if (v < 0xFFFFFFFEu) {
        v += 1;
    } else {
        v = static_cast<uint32_t>(utl_rand_seed(static_cast<double>(os_prcs_get_cur_id())) *
                                  1000000.0);
    }
    g_lists.ip_seed = static_cast<int32_t>(v);
    wpi_mdl_svc_exit();
    return v;
}

// ---- Keyword tables --------------------------------------------------------

void wpi_init_key_mark_array(void)
{
    uint8_t *m = g_lists.key_marks;
    for (int c = 0; c < 256; ++c) {
        // isascii comes first so isalnum never classifies a byte at or above 0x80; those bytes all
        // count as word bytes through the last test.
        m[c] = (isascii(c) && isalnum(c)) || c == '_' || c >= 0x80 ? 1 : 0;
    }
    m[static_cast<uint8_t>('\'')] = 2;
    m[static_cast<uint8_t>('"')] = 3;
}

const uint8_t *wpi_mdl_get_key_mark_array(void)
{
    return g_lists.key_marks;
}

// buffer must hold WPI_KW_MAX_LEN + 1 bytes. Blanks at both ends are dropped and the rest is
// upper-cased: " from\t" gives "FROM" and returns 4; blank or overlong text returns 0 and leaves
// buffer untouched.
int32_t wpi_get_key_word(const char *start, const char *end, char *buffer)
{
    trim(start, end, nullptr);
    size_t n = static_cast<size_t>(end - start);
    if (n == 0 || n > WPI_KW_MAX_LEN) {
        return 0;
    }
    for (size_t i = 0; i < n; ++i) {
        buffer[i] = static_cast<char>(toupper(static_cast<unsigned char>(start[i])));
    }
    buffer[n] = '\0';
    return static_cast<int32_t>(n);
}

void wpi_key_word_add(wpi_kw_table *table, const char *word)
{
    // Duplicates are not checked: adding a word twice leaves two nodes, which changes no lookup
    // result.
    auto *node = static_cast<wpi_kw_node *>(mdl_alloc(sizeof(wpi_kw_node)));
    if (node == nullptr) {
        return;
    }
    memset(node, 0, sizeof *node);
    // The zeroed node ends the word; at most WPI_KW_MAX_LEN bytes of word are copied.
    size_t n = strnlen(word, WPI_KW_MAX_LEN);
    for (size_t i = 0; i < n; ++i) {
        node->word[i] = static_cast<char>(toupper(static_cast<unsigned char>(word[i])));
    }
    uint32_t b = (wv_hash_get_fold(node->word) ^ 0x62946A4Fu) % table->n_buckets;
    node->next = table->buckets[b];
    // Node is pushed at the bucket head; its next is set before the release store, so a reader
    // that sees the node also sees the rest of the chain.
    store_rel(table->buckets[b], node);
}

// word need not end in '\0'; only its first len bytes are read, upper-cased the same way as on
// adding, so the match ignores case. Returns 1 when found, else 0.
int32_t wpi_key_word_find(const wpi_kw_table *table, const char *word, int32_t len)
{
    if (len <= 0 || len > WPI_KW_MAX_LEN) {
        return 0;
    }
    char up[WPI_KW_MAX_LEN + 1];
    for (int32_t i = 0; i < len; ++i) {
        up[i] = static_cast<char>(toupper(static_cast<unsigned char>(word[i])));
    }
    up[len] = '\0';
    uint32_t b = (wv_hash_get_fold(up) ^ 0x62946A4Fu) % table->n_buckets;
    // Only the bucket head is read with acquire; later next links were written before their node
    // was published and are not changed afterwards.
    for (const wpi_kw_node *n = load_acq(table->buckets[b]); n != nullptr; n = n->next) {
        if (strcmp(n->word, up) == 0) {
            return 1;
        }
    }
    return 0;
}

void wpi_mdl_set_key_words_low(wpi_kw_table *table, const char *text)
{
    if (text == nullptr) {
        return;
    }
    const char *p = text;
    while (true) {
        // Splits at commas; an empty or blank piece is skipped. "select, from,,where" adds SELECT,
        // FROM and WHERE.
        const char *comma = strchr(p, ',');
        const char *end = comma != nullptr ? comma : p + strlen(p);
        char word[WPI_KW_MAX_LEN + 1];
        if (wpi_get_key_word(p, end, word) > 0) {
            wpi_key_word_add(table, word);
        }
        if (comma == nullptr) {
            break;
        }
        p = comma + 1;
    }
}

namespace
{

void free_kw_table(wpi_kw_table *table)
{
    // Frees each node of each bucket chain and then the table itself.
    for (uint32_t b = 0; b < table->n_buckets; ++b) {
        wpi_kw_node *n = table->buckets[b];
        while (n != nullptr) {
            wpi_kw_node *next = n->next;
            mdl_free(n);
            n = next;
        }
    }
    mdl_free(table);
}

} // namespace

// Returns 1 when the caller may add an entry (none existed, or replace is 1 and the old one was
// freed) and 0 when an entry exists and must be kept.
uint8_t wpi_mdl_free_key_words_hash(const char *name, int32_t replace)
{
    wpi_kw_entry *e = find_entry(g_lists.kw_first, name);
    if (e == nullptr) {
        return 1;
    }
    if (replace != 1) {
        return 0;
    }
    unlink_entry(e, g_lists.kw_count, g_lists.kw_first, g_lists.kw_last);
    free_kw_table(e->table);
    mdl_free(e);
    return 1;
}

void wpi_mdl_free_key_words_hash_all(void)
{
    // Walks with plain loads and frees every entry, then empties the list head, tail and count.
    wpi_kw_entry *e = g_lists.kw_first;
    while (e != nullptr) {
        wpi_kw_entry *next = e->next;
        free_kw_table(e->table);
        mdl_free(e);
        e = next;
    }
    g_lists.kw_first = g_lists.kw_last = nullptr;
    g_lists.kw_count = 0;
}

wpi_kw_table *wpi_mdl_new_key_words(const char *text)
{
    // All buckets start empty; wpi_key_word_find takes its bucket count from n_buckets.
    auto *table = static_cast<wpi_kw_table *>(mdl_alloc(sizeof(wpi_kw_table)));
    if (table == nullptr) {
        return nullptr;
    }
    memset(table, 0, sizeof(wpi_kw_table));
    table->n_buckets = WPI_KW_BUCKETS;
    wpi_mdl_set_key_words_low(table, text);
    return table;
}

void wpi_mdl_free_key_words_table(wpi_kw_table *table)
{
    if (table != nullptr) {
        free_kw_table(table);
    }
}

void wpi_mdl_set_key_words(const char *name, const char *text, int32_t replace)
{
    // With replace other than 1 an existing table for the name stays as it is and text is ignored.
    if (wpi_mdl_free_key_words_hash(name, replace) == 0) {
        return;
    }
    auto *e = alloc_named<wpi_kw_entry>(name, 0);
    if (e == nullptr) {
        return;
    }
    e->table = wpi_mdl_new_key_words(text);
    if (e->table == nullptr) {
        mdl_free(e);
        return;
    }
    // A null name makes the process-wide table, which goes to the head where find_for_service
    // looks for it.
    link_entry(e, g_lists.kw_count, g_lists.kw_first, g_lists.kw_last, name == nullptr);
}

wpi_kw_table *wpi_mdl_find_key_words(const char *name)
{
    wpi_kw_entry *e = find_for_service(g_lists.kw_first, name);
    return e != nullptr ? e->table : nullptr;
}

const wpi_kw_table *wpi_mdl_get_enable_keyword_replace(const wpi_con *con)
{
    // A connection without its own service node uses its service's table or the process-wide one;
    // one with its own node uses own_kw, and the process-wide table when own_kw is null.
    if (con->own_svc_node == nullptr) {
        return wpi_mdl_find_key_words(con->svc.name);
    }
    if (con->own_kw != nullptr) {
        return con->own_kw;
    }
    return wpi_mdl_find_key_words(nullptr);
}

// ---- Zone-id lists ----------------------------------------------------------

void wpi_mdl_set_zid_adapt(const char *name, const char *text, int32_t flag, int32_t replace)
{
    // An unset flag takes the process-wide IPv6 zone-id flag.
    if (flag == CONF_UNSET_FLAG) {
        flag = wpi_mdl_get_ipv6_zid_flag();
    }
    if (wpi_zid_entry *e = find_entry(g_lists.zid_first, name)) {
        // Without replace the existing list is changed in place from text and flag, and the entry
        // stays linked.
        if (replace != 1) {
            e->adapt = comm_zid_adapt_para_change(wpi_mdl_get_env(), flag, text, e->adapt);
            return;
        }
        unlink_entry(e, g_lists.zid_count, g_lists.zid_first, g_lists.zid_last);
        comm_zid_adapt_free(wpi_mdl_get_env(), e->adapt);
        mdl_free(e);
    }
    comm_zid_adapt *adapt = comm_zid_adapt_create(wpi_mdl_get_env(), flag, text);
    if (adapt == nullptr) {
        return; // no zone ids: the process-wide list serves the service
    }
    auto *e = alloc_named<wpi_zid_entry>(name, 0);
    if (e == nullptr) {
        comm_zid_adapt_free(wpi_mdl_get_env(), adapt);
        return;
    }
    e->adapt = adapt;
    link_entry(e, g_lists.zid_count, g_lists.zid_first, g_lists.zid_last, false);
}

comm_zid_adapt *wpi_mdl_find_zid_adapt(const char *name)
{
    // No process-wide fallback here: a null or unknown name gives null.
    if (name == nullptr) {
        return nullptr;
    }
    wpi_zid_entry *e = find_entry(g_lists.zid_first, name);
    return e != nullptr ? e->adapt : nullptr;
}

void wpi_free_zid_adapt_all(void)
{
    // Every entry's adapt is freed through the environment before the entry itself.
    wpi_zid_entry *e = g_lists.zid_first;
    while (e != nullptr) {
        wpi_zid_entry *next = e->next;
        comm_zid_adapt_free(wpi_mdl_get_env(), e->adapt);
        mdl_free(e);
        e = next;
    }
    g_lists.zid_first = g_lists.zid_last = nullptr;
    g_lists.zid_count = 0;
}

// ---- Result-set cache settings --------------------------------------------

int32_t wpi_init_rs_cache_info(wpi_rs_cache_info *info, int32_t size, int32_t refresh)
{
    // -1 picks the defaults: capacity 20 and refresh frequency 10; any other value is taken as
    // given.
    info->capacity = size == -1 ? 20 : size;
    info->refresh_freq = refresh == -1 ? 10 : refresh;
    info->hash1 = static_cast<wpi_sql_info_node **>(mdl_alloc(sizeof(void *) * WPI_KW_BUCKETS));
    info->hash2 = static_cast<wpi_cr_node **>(mdl_alloc(sizeof(void *) * WPI_KW_BUCKETS));
    if (info->hash1 == nullptr || info->hash2 == nullptr) {
        mdl_free(info->hash1);
        mdl_free(info->hash2);
        return -1;
    }
    // Both bucket arrays start empty; the mutex is created only after both allocations succeed, so
    // the failure path has no mutex to free.
    memset(info->hash1, 0, sizeof(void *) * WPI_KW_BUCKETS);
    memset(info->hash2, 0, sizeof(void *) * WPI_KW_BUCKETS);
    os_mutex2_create(&info->mutex);
    info->n_cached = 0;
    info->first = info->last = nullptr;
    info->bytes_used = 0;
    info->n_buckets2 = WPI_KW_BUCKETS;
    return 0;
}

namespace
{

// The cached result sets go first, then the record's tables and mutex.
void free_rs_info(wpi_rs_cache_info *info)
{
    // wpi_rs_cache_clear runs while the mutex and bucket arrays still exist; the record itself is
    // not freed here.
    wpi_rs_cache_clear(info);
    os_mutex2_free(&info->mutex);
    mdl_free(info->hash1);
    mdl_free(info->hash2);
}

} // namespace

wpi_rs_cache_info *wpi_new_rs_cache_info(int32_t size, int32_t refresh)
{
    auto *info = static_cast<wpi_rs_cache_info *>(mdl_alloc(sizeof(wpi_rs_cache_info)));
    if (info == nullptr) {
        return nullptr;
    }
    // On failure init has already released its arrays, so only the record is freed here.
    if (wpi_init_rs_cache_info(info, size, refresh) != 0) {
        mdl_free(info);
        return nullptr;
    }
    return info;
}

// Pairs with wpi_new_rs_cache_info; records embedded in list entries are freed by freeing their
// entry instead.
void wpi_free_rs_cache_info(wpi_rs_cache_info *info)
{
    if (info != nullptr) {
        free_rs_info(info);
        mdl_free(info);
    }
}

// Returns 1 when the caller may add (none existed, or replaced and freed) and 0 when an existing
// entry must stay.
uint8_t wpi_free_cached_rs(const char *name, int32_t replace)
{
    wpi_rs_entry *e = find_entry(g_lists.rs_first, name);
    if (e == nullptr) {
        return 1;
    }
    // With replace other than 1 the existing cache, with its cached result sets, is kept.
    if (replace != 1) {
        return 0;
    }
    // The cache record lives inside the entry, so free_rs_info tears down its contents and one
    // mdl_free releases both.
    unlink_entry(e, g_lists.rs_count, g_lists.rs_first, g_lists.rs_last);
    free_rs_info(e->info);
    mdl_free(e);
    return 1;
}

void wpi_free_cached_rs_all(void)
{
    wpi_rs_entry *e = g_lists.rs_first;
    while (e != nullptr) {
        wpi_rs_entry *next = e->next;
        free_rs_info(e->info);
        mdl_free(e);
        e = next;
    }
    g_lists.rs_first = g_lists.rs_last = nullptr;
    g_lists.rs_count = 0;
}

void wpi_mdl_set_enable_rs_cache(const char *name, int32_t on, int32_t size, int32_t refresh,
                                 int32_t replace)
{
    // With replace 1 and on other than 1, an existing cache is removed and none is made, which
    // turns caching off for that name.
    if (wpi_free_cached_rs(name, replace) == 0 || on != 1) {
        return;
    }
    auto *e = alloc_named<wpi_rs_entry>(name, 0);
    if (e == nullptr) {
        return;
    }
    // info points at the record inside the entry, so no second allocation is made.
    e->info = &e->info_inline;
    if (wpi_init_rs_cache_info(e->info, size, refresh) != 0) {
        mdl_free(e);
        return;
    }
    link_entry(e, g_lists.rs_count, g_lists.rs_first, g_lists.rs_last, name == nullptr);
}

// A service without its own setting falls back to the process-wide cache at the head of the list.
wpi_rs_cache_info *wpi_mdl_find_rs_cache(const char *name)
{
    wpi_rs_entry *e = find_for_service(g_lists.rs_first, name);
    return e != nullptr ? e->info : nullptr;
}

// ---- Remap and TLS user lists ---------------------------------------------

void wpi_mdl_set_address_remap_lst(conf_remap_list *list)
{
    // The list takes over the caller's nodes: the old list is freed first, and zeroing the
    // caller's copy keeps it from freeing the same nodes again.
    conf_remap_list_free(&g_lists.addr_remap);
    g_lists.addr_remap = *list;
    memset(list, 0, sizeof *list);
}

void wpi_mdl_set_user_remap_lst(conf_remap_list *list)
{
    conf_remap_list_free(&g_lists.user_remap);
    g_lists.user_remap = *list;
    memset(list, 0, sizeof *list);
}

conf_remap_node *wpi_mdl_get_address_remap_node(const char *name)
{
    // A null name looks nothing up and returns null.
    return name != nullptr ? conf_get_remap_node(&g_lists.addr_remap, name) : nullptr;
}

conf_remap_node *wpi_mdl_get_user_remap_node(const char *name)
{
    return name != nullptr ? conf_get_remap_node(&g_lists.user_remap, name) : nullptr;
}

namespace
{

// Passwords never outlive the list: the compiler may not drop this clear.
void wipe(void *p, size_t n)
{
    volatile auto *v = static_cast<volatile uint8_t *>(p);
    for (size_t i = 0; i < n; ++i) {
        v[i] = 0;
    }
}

} // namespace

void wpi_mdl_set_ssl(const char *text)
{
    // Each call starts over from an empty table, so a null or empty text leaves no TLS users.
    wipe(g_lists.ssl, sizeof g_lists.ssl);
    g_lists.ssl_count = 0;
    if (text == nullptr || text[0] == '\0') {
        return;
    }
    uint32_t bits = 0;
    const char *p = text;
    // Text of the form "USER=(u),SSL_PATH=(d),SSL_PWD=(p)" fills one record; keys may come in any
    // order and a repeated key overwrites its field. More records may follow until WPI_SSL_MAX are
    // full.
    while (g_lists.ssl_count < WPI_SSL_MAX) {
        const char *eq = strchr(p, '=');
        // No "=" left, or text starting with "=", ends the parse.
        if (eq == nullptr || eq == text) {
            break;
        }
        // An entry may be written in parentheses: the name starts after the
        // last one before its "=".
        for (const char *q = eq; q > p; --q) {
            if (q[-1] == '(') {
                p = q;
                break;
            }
        }
        const char *nb = p;
        const char *ne = eq;
        // Commas are trimmed too, so ", USER" reads as USER.
        trim(nb, ne, ",");
        const char *open = strchr(eq + 1, '(');
        const char *close = open != nullptr ? strchr(open + 1, ')') : nullptr;
        // A missing "(" or ")" after the "=", or a key longer than 128 bytes, ends the parse with
        // the records finished so far.
        if (close == nullptr || static_cast<size_t>(ne - nb) > 128) {
            break;
        }
        const char *vb = open + 1;
        const char *ve = close;
        trim(vb, ve, nullptr);
        size_t vlen = static_cast<size_t>(ve - vb);
        size_t nlen = static_cast<size_t>(ne - nb);
        SslUser &u = g_lists.ssl[g_lists.ssl_count];
        char *dst = nullptr;
        uint32_t bit = 0;
        // USER and SSL_PATH need at least one byte; SSL_PWD may be empty. Any other key or a value
        // out of range ends the parse.
        if (nlen == 4 && strncasecmp(nb, "USER", 4) == 0 && vlen >= 1 && vlen <= 128) {
            dst = u.user;
            bit = 1;
        } else if (nlen == 8 && strncasecmp(nb, "SSL_PATH", 8) == 0 && vlen >= 1 && vlen <= 256) {
            dst = u.dir;
            bit = 2;
        } else if (nlen == 7 && strncasecmp(nb, "SSL_PWD", 7) == 0 && vlen <= 128) {
            dst = u.pwd;
            bit = 4;
        } else {
            break;
        }
        memcpy(dst, vb, vlen);
        dst[vlen] = '\0';
        bits |= bit;
        // bits 1, 2 and 4 mark user, directory and password; at 7 the record is complete and the
        // next one starts clean.
        if (bits == 7) {
            ++g_lists.ssl_count;
            bits = 0;
        }
        p = close + 1;
        // Parsing continues right after ")"; the comma before the next key is dropped by the trim.
        if (*p == '\0') {
            break;
        }
    }
    if (g_lists.ssl_count < WPI_SSL_MAX) {
        // A half-filled entry is not kept, its password least of all.
        wipe(&g_lists.ssl[g_lists.ssl_count], sizeof(SslUser));
    }
}

int32_t wpi_mdl_get_ssl_count(void)
{
    return g_lists.ssl_count;
}

// Matches the user ignoring case and hands out pointers into the table, which stay valid until the
// next wpi_mdl_set_ssl or wpi_svc_lists_deinit. On a miss the out-parameters are not written and 0
// is returned.
uint8_t wpi_mdl_get_ssl_user(const char *user, const char **password, const char **directory)
{
    if (user == nullptr) {
        return 0;
    }
    for (int32_t i = 0; i < g_lists.ssl_count; ++i) {
        if (strcasecmp(g_lists.ssl[i].user, user) == 0) {
            *password = g_lists.ssl[i].pwd;
            *directory = g_lists.ssl[i].dir;
            return 1;
        }
    }
    return 0;
}

// ---- Service-name list and refresh ----------------------------------------

void wpi_mdl_set_svc_name_lst(conf_svc_list *list)
{
    // Takes over the caller's nodes without freeing the list held before; the refresh frees it
    // first through wpi_destroy_wvsvc_nodes.
    g_lists.svc_names = *list;
    memset(list, 0, sizeof *list);
}

const conf_svc_list *wpi_mdl_get_svc_name_lst(void)
{
    return &g_lists.svc_names;
}

void wpi_destroy_wvsvc_nodes(void)
{
    conf_svc_list_free(&g_lists.svc_names);
}

void wpi_mdl_set_wvsvc_infos(const char *path, int64_t mtime)
{
    // A path longer than WPI_WVSVC_PATH_SIZE - 1 is cut there.
    size_t n = strnlen(path, WPI_WVSVC_PATH_SIZE - 1);
    memcpy(g_wpi_mdl.wvsvc_path, path, n);
    g_wpi_mdl.wvsvc_path[n] = '\0';
    __atomic_store_n(&g_wpi_mdl.wvsvc_mtime, mtime, __ATOMIC_RELEASE);
}

void wpi_mdl_get_wvsvc_infos(char *path, int64_t *mtime)
{
    // path must hold WPI_WVSVC_PATH_SIZE bytes.
    memcpy(path, g_wpi_mdl.wvsvc_path, strlen(g_wpi_mdl.wvsvc_path) + 1);
    *mtime = __atomic_load_n(&g_wpi_mdl.wvsvc_mtime, __ATOMIC_ACQUIRE);
}

// With replace 0, as the refresh passes, keyword tables and cache settings that already exist stay
// and only services new to the lists gain entries.
void wpi_mdl_store_svc_lists(const conf_svc_list *services, int32_t replace)
{
    for (const conf_svc_node *n = services->head; n != nullptr; n = n->next) {
        const conf_svc_conf *c = n->conf;
        if (c == nullptr) {
            continue;
        }
        if (c->key_words != nullptr) {
            wpi_mdl_set_key_words(n->name, c->key_words, replace);
        }
        if (c->enable_rs_cache != CONF_UNSET_FLAG) {
            wpi_mdl_set_enable_rs_cache(n->name, c->enable_rs_cache, c->rs_cache_size,
                                        c->rs_refresh_freq, replace);
        }
        // At start-up a section's zone ids make the service's list; a
        // refresh gives every known list its section's values in place.
        if (c->ipv6_zid[0] != '\0' ||
            (replace == 0 && wpi_mdl_find_zid_adapt(n->name) != nullptr)) {
            wpi_mdl_set_zid_adapt(n->name, c->ipv6_zid, c->ipv6_zid_flag, replace);
        }
    }
}

namespace
{

bool file_changed(const char *path, int64_t *mtime)
{
    // An empty path means no file to watch; a change counts only when the check leaves a nonzero
    // time in *mtime.
    return path[0] != '\0' && conf_svc_node_need_refresh(path, mtime) == 1 && *mtime != 0;
}

} // namespace

os_rwlock *wpi_refresh_cfg_val(void)
{
    char path[WPI_WVSVC_PATH_SIZE];
    int64_t mtime;
    wpi_mdl_get_wvsvc_infos(path, &mtime);
    // The first check runs without the lock; the second, under the exclusive lock, stops a thread
    // that waited on the lock from reloading what another thread already read.
    if (file_changed(path, &mtime)) {
        os_rwlock_x_lock(&g_lists.cfg_lock);
        wpi_mdl_get_wvsvc_infos(path, &mtime);
        const int64_t read_mtime = mtime;
        if (file_changed(path, &mtime)) {
            // The path stays what start-up found; readers take it without
            // the lock.
            __atomic_store_n(&g_wpi_mdl.wvsvc_mtime, mtime, __ATOMIC_RELEASE);
            conf_global_conf conf;
            int32_t r = conf_get_global_conf_value_with_path(CONF_OPT_WPI, path, &conf);
            // 1 means a full read: the old name list is freed, new entries are added without
            // replacing, and the read services move into the held list.
            if (r == 1) {
                wpi_destroy_wvsvc_nodes();
                wpi_mdl_store_svc_lists(&conf.services, 0);
                wpi_mdl_set_svc_name_lst(&conf.services);
            } else if (r == CONF_E_NO_MEMORY) {
                // A reading that lost services is no picture of the file:
                // the lists read before stay, and the next call reads again.
                __atomic_store_n(&g_wpi_mdl.wvsvc_mtime, read_mtime, __ATOMIC_RELEASE);
            }
            // Runs in every case; services moved out by wpi_mdl_set_svc_name_lst were zeroed, so
            // only what stayed in conf is freed.
            conf_destroy_global_conf(&conf);
        }
        os_rwlock_x_unlock(&g_lists.cfg_lock);
    }
    // Returns with the shared lock held; the caller must release it with wpi_rw_unlock_r.
    os_rwlock_s_lock(&g_lists.cfg_lock);
    return &g_lists.cfg_lock;
}

void wpi_rw_unlock_r(os_rwlock *lock)
{
    os_rwlock_s_unlock(lock);
}

// ---- Start and end ---------------------------------------------------------

void wpi_svc_lists_init(void)
{
    // Everything else starts zeroed: all lists empty, no remaps, no TLS users.
    memset(&g_lists, 0, sizeof g_lists);
    g_lists.ip_seed = -1;
    wpi_init_key_mark_array();
    os_mutex2_create(&g_lists.svc_mutex);
    os_rwlock_create(&g_lists.cfg_lock);
}

void wpi_svc_lists_deinit(void)
{
    // Lists are freed before the mutex and rwlock they depend on; no other thread may use them
    // from here on.
    wpi_free_cached_rs_all();
    wpi_mdl_free_key_words_hash_all();
    wpi_free_zid_adapt_all();
    wpi_svc_ele *e = g_lists.ele_first;
    while (e != nullptr) {
        wpi_svc_ele *next = e->next;
        free_svc_ele(e);
        e = next;
    }
    // The elements are freed already, so the bucket heads are cleared rather than walked.
    memset(g_lists.hash, 0, sizeof g_lists.hash);
    g_lists.ele_first = g_lists.ele_last = nullptr;
    g_lists.ele_count = 0;
    os_mutex2_free(&g_lists.svc_mutex);
    conf_remap_list_free(&g_lists.addr_remap);
    conf_remap_list_free(&g_lists.user_remap);
    wipe(g_lists.ssl, sizeof g_lists.ssl);
    g_lists.ssl_count = 0;
    wpi_destroy_wvsvc_nodes();
    os_rwlock_free(&g_lists.cfg_lock);
}
