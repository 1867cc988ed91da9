// The logical logs of wvllog.ini and the table infos they cover.
#include "wv/llog_cfg.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "llog_internal.h"
#include "wv/cfg_hook.h"
#include "wv/ini.h"
#include "wv/ini_idx.h"
#include "wv/ini_other.h"
#include "wv/mal_cfg.h"
#include "wv/os_mem.h"
#include "wv/timer_cfg.h"

using namespace wv::llog;

// Alignment unit and initial capacity for llog_sys_buf_create and
// llog_sys_buf_append_if_necessary.
uint32_t global_llog_page_size = 1024;
uint32_t global_llog_buf_size = 262144;

namespace
{

// Parsed state: the doubly linked list of log entries with llog_count, the table-info hash, a
// second hash and the two log file paths.
llog_sys_t g_llog;

// Allocates one zero-filled T through os_malloc, or returns null.
template <typename T> T *zalloc()
{
    void *p = os_malloc(sizeof(T));
    if (p != nullptr) {
        memset(p, 0, sizeof(T));
    }
    return static_cast<T *>(p);
}

// ---- Link lists ----

llog_link *link_append(llog_link **first, llog_link **last, void *item)
{
    // The new link node only points at item, which is neither copied nor owned. In an empty list
    // the node becomes *first.
    auto *n = zalloc<llog_link>();
    if (n == nullptr) {
        return nullptr;
    }
    n->item = item;
    n->prev = *last;
    (*last != nullptr ? (*last)->next : *first) = n;
    *last = n;
    return n;
}

// Detaches n and clears its pointers; freeing it is left to the caller.
void link_unlink(llog_link **first, llog_link **last, llog_link *n)
{
    (n->prev != nullptr ? n->prev->next : *first) = n->next;
    (n->next != nullptr ? n->next->prev : *last) = n->prev;
    n->prev = n->next = nullptr;
}

llog_link *link_find(llog_link *first, const void *item)
{
    for (llog_link *n = first; n != nullptr; n = n->next) {
        if (n->item == item) {
            return n;
        }
    }
    return nullptr;
}

// ---- The table hash ----

uint32_t bucket_of(int32_t sch_id, int32_t tab_id)
{
    // Folds both ids into 32 bits: the schema in the high half, the low 16 bits of the table id in
    // the low half. Schema 3, table 7 gives 0x00030007. Tables 7 and 0x10007 of one schema fold
    // alike; they merely share a bucket, since lookups compare both ids.
    uint32_t fold = (uint32_t(sch_id) << 16) | (uint32_t(tab_id) & 0xFFFFu);
    return (fold ^ WV_HASH_XOR) % g_llog.tab_hash->size;
}

llog_tab_info **bucket_head(int32_t sch_id, int32_t tab_id)
{
    // Each bucket head is the first table info of a chain linked through hash_next.
    return reinterpret_cast<llog_tab_info **>(
        &g_llog.tab_hash->arr[bucket_of(sch_id, tab_id)].head);
}

bool hash_ready()
{
    // Must hold before any bucket_of call, which divides by the hash size.
    return g_llog.tab_hash != nullptr && g_llog.tab_hash->size != 0;
}

// ---- Entries ----

void free_entry(llog_cfg *e)
{
    // Frees only the remote part and the entry; any links to the entry must already be gone.
    os_free(e->h.remote);
    os_free(e);
}

// The entry, or null with the reason: -503 for memory, -803 for an unknown
// instance or timer (a fault of the file, which "out of memory" would hide).
llog_cfg *make_entry(int32_t id, const char *path, int32_t space_limit, int32_t remote_flag,
                     const char *inst_name, const char *type, const char *timer, int32_t *why)
{
    *why = kNoMemory;
    auto *e = zalloc<llog_cfg>();
    if (e == nullptr) {
        return nullptr;
    }
    e->h.id = id;
    snprintf(e->h.path, sizeof e->h.path, "%s", path != nullptr ? path : "");
    // A space limit of 0 is stored as 1.
    e->h.space_limit = space_limit == 0 ? 1 : space_limit;
    // id -1 or a zero remote flag gives a local entry with no remote part.
    if (id == -1 || remote_flag == 0) {
        return e;
    }
    e->h.remote = zalloc<llog_remote>();
    if (e->h.remote == nullptr) {
        free_entry(e);
        return nullptr;
    }
    llog_remote *r = e->h.remote;
    snprintf(r->inst_name, sizeof r->inst_name, "%s", inst_name != nullptr ? inst_name : "");
    int32_t site = mal_cfg_get_seqno_by_inst_name(r->inst_name);
    // The instance must be named and known to the mal configuration; lookup results -1 and 0xFFFF
    // are both refused.
    if (r->inst_name[0] == '\0' || site == -1 || site == 0xFFFF) {
        *why = kBadValue;
        free_entry(e);
        return nullptr;
    }
    r->site = int16_t(site);
    // Any type other than SYNC, in any case, makes an asynchronous entry, which needs a timer name
    // known to the timer configuration.
    if (type != nullptr && strcasecmp(type, "SYNC") == 0) {
        r->type = 0;
    } else {
        r->type = 1;
        snprintf(r->timer_name, sizeof r->timer_name, "%s", timer != nullptr ? timer : "");
        // The timer configuration is entered before the lookup and exited right after it, whatever
        // the outcome.
        ntimer_cfg_sys_enter();
        bool known = r->timer_name[0] != '\0' && ntimer_cfg_find_by_name(r->timer_name) != nullptr;
        ntimer_cfg_sys_exit();
        if (!known) {
            *why = kBadValue;
            free_entry(e);
            return nullptr;
        }
    }
    e->h.remote_flag = 1;
    return e;
}

llog_link *find_entry_node(int32_t id)
{
    for (llog_link *n = g_llog.llog_first; n != nullptr; n = n->next) {
        if (static_cast<llog_cfg *>(n->item)->h.id == id) {
            return n;
        }
    }
    return nullptr;
}

// Texts the file reads back as they were given.
bool fits_row(const char *path, int32_t remote_flag, const char *inst, const char *type,
              const char *timer)
{
    if (!is_word(path)) {
        return false;
    }
    if (remote_flag == 0) {
        return true;
    }
    bool sync = type != nullptr && strcasecmp(type, "SYNC") == 0;
    // A synchronous entry's timer is not checked, since the file writes NULL for it.
    return is_word(inst) && (sync || is_word(timer));
}

// Removes only the link node from the system list; e stays allocated. Returns -1 when e is not
// listed.
int32_t unlink_entry(llog_cfg *e)
{
    for (llog_link *n = g_llog.llog_first; n != nullptr; n = n->next) {
        if (n->item == e) {
            link_unlink(&g_llog.llog_first, &g_llog.llog_last, n);
            os_free(n);
            --g_llog.llog_count;
            return 0;
        }
    }
    return -1;
}

// Rebuilds the whole file: one row per log in list order, then one map row per log and linked
// table, so a table shared by two logs gives two rows. Remote columns read NULL for local entries,
// and the timer reads NULL for synchronous ones.
std::string file_text()
{
    std::string t = "#Wolvek Database LLOG Configuration file\n#this is comments\n\n";
    t += "\n[LLOG_INFO]\n";
    t += "\t#ID\tLLOG_PATH\tLOCAL_ARCH_SPACE_LIMIT(G)\tREMOTE_ARCH_FLAG\tREMOTE_ARCH_INSTNAME\t"
         "REMOTE_ARCH_TYPE\tREMOTE_ARCH_TIMER\n";
    char row[1024];
    for (llog_link *n = g_llog.llog_first; n != nullptr; n = n->next) {
        const llog_cfg_head &h = static_cast<llog_cfg *>(n->item)->h;
        const char *inst = "NULL";
        const char *type = "NULL";
        const char *timer = "NULL";
        if (h.remote_flag != 0 && h.remote != nullptr) {
            inst = h.remote->inst_name;
            type = h.remote->type == 0 ? "SYNC" : "ASYNC";
            timer = h.remote->type == 0 ? "NULL" : h.remote->timer_name;
        }
        snprintf(row, sizeof row, "\t%d\t%s\t%d\t%d\t\t%s\t\t%s\t\t%s\n", h.id, h.path,
                 h.space_limit, int(h.remote_flag), inst, type, timer);
        t += row;
    }
    t += "\n[LLOG_TAB_MAP]\n\t#LLOG_ID\tSCH_ID\tTAB_ID\n";
    for (llog_link *n = g_llog.llog_first; n != nullptr; n = n->next) {
        const llog_cfg_head &h = static_cast<llog_cfg *>(n->item)->h;
        for (llog_link *m = h.tab_first; m != nullptr; m = m->next) {
            const auto *ti = static_cast<llog_tab_info *>(m->item);
            snprintf(row, sizeof row, "\t%d\t%d\t%d\n", h.id, ti->sch_id, ti->tab_id);
            t += row;
        }
    }
    return t;
}

// Routes each row to its section's decoder; rows in any other section are refused.
int32_t on_row(void *, const char *section, const char *row)
{
    if (strcasecmp(section, "LLOG_INFO") == 0) {
        return llog_info_decode_line(row);
    }
    if (strcasecmp(section, "LLOG_TAB_MAP") == 0) {
        return llog_tab_map_decode_line(row);
    }
    return kBadValue;
}

// An absent word (a row cut short) counts as 0.
bool word_i32(const char *word, int32_t *out)
{
    if (word[0] == '\0') {
        *out = 0;
        return true;
    }
    return to_i32(word, out);
}

} // namespace

extern "C" {

int32_t llog_sys_cfg_init(sess_ctx *sess)
{
    // Starts from an empty state and creates both hashes; if either fails, both are freed.
    memset(&g_llog, 0, sizeof g_llog);
    if (global_cfg_hook.hash_create == nullptr) {
        return kNoMemory;
    }
    g_llog.tab_hash = static_cast<hash_table *>(
        global_cfg_hook.hash_create(sess, LLOG_HASH_SIZE, __FILE__, __LINE__));
    g_llog.hash2 = static_cast<hash_table *>(
        global_cfg_hook.hash_create(sess, LLOG_HASH_SIZE, __FILE__, __LINE__));
    if (g_llog.tab_hash == nullptr || g_llog.hash2 == nullptr) {
        llog_sys_cfg_deinit(sess);
        return kNoMemory;
    }
    const char *sys = ini_get_str_value(sess, WVINI_IDX_SYSTEM_PATH);
    // Both log paths sit under the configured system path.
    snprintf(g_llog.log_file1, sizeof g_llog.log_file1, "%s/llog_01.log", sys);
    snprintf(g_llog.log_file2, sizeof g_llog.log_file2, "%s/llog_02.log", sys);
    return 0;
}

int32_t llog_sys_cfg_deinit(sess_ctx *sess)
{
    // Both pointers become null even when no free hook exists, so hash_ready reports false
    // afterwards.
    for (hash_table **t : {&g_llog.tab_hash, &g_llog.hash2}) {
        if (*t != nullptr && global_cfg_hook.hash_free != nullptr) {
            global_cfg_hook.hash_free(sess, *t);
        }
        *t = nullptr;
    }
    return 0;
}

llog_sys_t *llog_sys_get(void)
{
    return &g_llog;
}

int32_t llog_sys_load_info(void)
{
    if (!hash_ready()) {
        return kNoMemory;
    }
    // Each row goes to on_row, which adds logs and table links through the _low functions, so
    // nothing is written back during the load.
    return for_each_row(config_file("wvllog.ini"), "wvllog.ini", on_row, nullptr);
}

int32_t llog_sys_unload_info(void)
{
    while (g_llog.llog_first != nullptr) {
        auto *e = static_cast<llog_cfg *>(g_llog.llog_first->item);
        llog_cfg_destroy(&e);
    }
    // Each llog_cfg_destroy call unlinks the head entry, so the loop ends once the list is empty.
    g_llog.llog_count = 0;
    return 0;
}

int32_t llog_sys_write_to_file(void)
{
    // Overwrites wvllog.ini with text built from the current lists.
    return write_file(config_file("wvllog.ini"), file_text());
}

int32_t llog_sys_add_llog_low(int32_t id, const char *path, int32_t space_limit,
                              int32_t remote_flag, const char *inst_name, const char *type,
                              const char *timer, llog_cfg **out)
{
    if (out != nullptr) {
        *out = nullptr;
    }
    // For id -1 the remote flag counts as 0 here, matching make_entry, which builds no remote part
    // for that id.
    if (!fits_row(path, id == -1 ? 0 : remote_flag, inst_name, type, timer)) {
        return kBadValue;
    }
    for (llog_link *n = g_llog.llog_first; n != nullptr; n = n->next) {
        const llog_cfg_head &h = static_cast<llog_cfg *>(n->item)->h;
        // Ids must be unique, and so must paths, compared without case.
        if (h.id == id || strcasecmp(h.path, path) == 0) {
            return kBadValue;
        }
    }
    int32_t why = 0;
    llog_cfg *e = make_entry(id, path, space_limit, remote_flag, inst_name, type, timer, &why);
    if (e == nullptr) {
        return why;
    }
    // If the list node cannot be allocated, the new entry is freed so nothing half-added remains.
    if (link_append(&g_llog.llog_first, &g_llog.llog_last, e) == nullptr) {
        free_entry(e);
        return kNoMemory;
    }
    ++g_llog.llog_count;
    if (out != nullptr) {
        *out = e;
    }
    return 0;
}

int32_t llog_sys_add_llog(int32_t id, const char *path, int32_t space_limit, int32_t remote_flag,
                          const char *inst_name, const char *type, const char *timer, int32_t write,
                          llog_cfg **out)
{
    int32_t rc =
        llog_sys_add_llog_low(id, path, space_limit, remote_flag, inst_name, type, timer, out);
    // The file is rewritten only when the add succeeded and write is non-zero.
    if (rc == 0 && write != 0) {
        rc = llog_sys_write_to_file();
    }
    return rc;
}

llog_cfg *llog_cfg_create(int32_t id, const char *path, int32_t space_limit, int32_t remote_flag,
                          const char *inst_name, const char *type, const char *timer)
{
    int32_t why = 0;
    // Builds an entry without listing it or checking for duplicates; the failure reason is
    // dropped.
    return make_entry(id, path, space_limit, remote_flag, inst_name, type, timer, &why);
}

void llog_cfg_destroy(llog_cfg **entry)
{
    if (entry == nullptr || *entry == nullptr) {
        return;
    }
    llog_cfg *e = *entry;
    // Removes each table link from both sides; llog_tab_info_remove_llog destroys a table info
    // once its last log is gone.
    while (e->h.tab_first != nullptr) {
        llog_link *n = e->h.tab_first;
        auto *ti = static_cast<llog_tab_info *>(n->item);
        llog_remove_free_tab_info_node(e, n);
        llog_tab_info_remove_llog(&ti, e);
    }
    unlink_entry(e);
    free_entry(e);
    *entry = nullptr;
}

llog_cfg *llog_sys_find_llog(int32_t id)
{
    llog_link *n = find_entry_node(id);
    return n != nullptr ? static_cast<llog_cfg *>(n->item) : nullptr;
}

void llog_sys_remove_llog(int32_t id)
{
    llog_cfg *e = llog_sys_find_llog(id);
    llog_cfg_destroy(&e);
}

int32_t llog_sys_del_llog(llog_cfg *entry, int32_t write)
{
    // Unlinking first refuses an entry missing from the system list before anything is freed.
    if (entry == nullptr || unlink_entry(entry) != 0) {
        return kBadValue;
    }
    // Links the caller left behind would point at freed memory: drop them.
    while (entry->h.tab_first != nullptr) {
        llog_link *n = entry->h.tab_first;
        auto *ti = static_cast<llog_tab_info *>(n->item);
        llog_remove_free_tab_info_node(entry, n);
        llog_tab_info_remove_llog(&ti, entry);
    }
    free_entry(entry);
    return write != 0 ? llog_sys_write_to_file() : 0;
}

void llog_remove_free_tab_info_node(llog_cfg *entry, llog_link *node)
{
    if (entry == nullptr || node == nullptr) {
        return;
    }
    link_unlink(&entry->h.tab_first, &entry->h.tab_last, node);
    --entry->h.tab_count;
    os_free(node);
}

llog_tab_info *llog_sys_find_tab_info_by_tabid(int32_t sch_id, int32_t tab_id)
{
    if (g_llog.llog_count == 0 || !hash_ready()) {
        return nullptr;
    }
    // Walks the bucket's chain comparing both ids, since different ids can share a bucket. Returns
    // null while no log exists.
    for (llog_tab_info *t = *bucket_head(sch_id, tab_id); t != nullptr; t = t->hash_next) {
        if (t->sch_id == sch_id && t->tab_id == tab_id) {
            return t;
        }
    }
    return nullptr;
}

llog_tab_info *llog_tab_info_create(int32_t sch_id, int32_t tab_id, llog_cfg *entry)
{
    if (!hash_ready()) {
        return nullptr;
    }
    auto *t = zalloc<llog_tab_info>();
    if (t == nullptr) {
        return nullptr;
    }
    t->sch_id = sch_id;
    t->tab_id = tab_id;
    // New infos are pushed at the head of their chain.
    llog_tab_info **head = bucket_head(sch_id, tab_id);
    t->hash_next = *head;
    *head = t;
    // If the log link fails, the info is removed from the hash again and freed.
    if (entry != nullptr && llog_tab_info_add_llog_ref(t, entry) < 0) {
        llog_tab_info_destroy(&t);
        return nullptr;
    }
    return t;
}

int32_t llog_tab_info_add_llog_ref(llog_tab_info *info, llog_cfg *entry)
{
    if (info == nullptr || entry == nullptr) {
        return kBadValue;
    }
    // A log is linked to a table at most once, checked on both sides.
    if (link_find(info->llog_first, entry) != nullptr ||
        link_find(entry->h.tab_first, info) != nullptr) {
        return kBadValue;
    }
    // Links both directions; if the second append fails, the first is undone so the two lists stay
    // mirrored.
    llog_link *a = link_append(&info->llog_first, &info->llog_last, entry);
    if (a == nullptr) {
        return kNoMemory;
    }
    if (link_append(&entry->h.tab_first, &entry->h.tab_last, info) == nullptr) {
        link_unlink(&info->llog_first, &info->llog_last, a);
        os_free(a);
        return kNoMemory;
    }
    ++info->llog_count;
    ++entry->h.tab_count;
    // A schema or table id of -1 marks the log as having a wildcard mapping.
    if (info->sch_id == -1 || info->tab_id == -1) {
        entry->h.wildcard = 1;
    }
    return 0;
}

void llog_tab_info_remove_llog(llog_tab_info **info, llog_cfg *entry)
{
    if (info == nullptr || *info == nullptr) {
        return;
    }
    llog_tab_info *t = *info;
    llog_link *n = link_find(t->llog_first, entry);
    if (n != nullptr) {
        link_unlink(&t->llog_first, &t->llog_last, n);
        os_free(n);
        --t->llog_count;
    }
    // An info left with no log is destroyed, and *info becomes null.
    if (t->llog_first == nullptr) {
        llog_tab_info_destroy(info);
    }
}

void llog_tab_info_destroy(llog_tab_info **info)
{
    if (info == nullptr || *info == nullptr) {
        return;
    }
    llog_tab_info *t = *info;
    if (hash_ready()) {
        // Walks pointers to the next fields, so the unhook works the same for the chain head and
        // any later node.
        for (llog_tab_info **p = bucket_head(t->sch_id, t->tab_id); *p != nullptr;
             p = &(*p)->hash_next) {
            if (*p == t) {
                *p = t->hash_next;
                break;
            }
        }
    }
    // A log still linked would keep a dangling pointer to this info.
    while (t->llog_first != nullptr) {
        llog_link *n = t->llog_first;
        auto *e = static_cast<llog_cfg *>(n->item);
        // Also removes each log's back link, which lowers that log's tab_count.
        llog_link *back = link_find(e->h.tab_first, t);
        if (back != nullptr) {
            llog_remove_free_tab_info_node(e, back);
        }
        link_unlink(&t->llog_first, &t->llog_last, n);
        os_free(n);
    }
    os_free(t);
    *info = nullptr;
}

int32_t llog_sys_add_tab_info_low(int32_t llog_id, int32_t sch_id, int32_t tab_id)
{
    llog_cfg *e = llog_sys_find_llog(llog_id);
    if (e == nullptr) {
        return kBadValue;
    }
    llog_tab_info *t = llog_sys_find_tab_info_by_tabid(sch_id, tab_id);
    // An existing info is shared: the log joins its list instead of a second info being made for
    // the same ids.
    if (t != nullptr) {
        return llog_tab_info_add_llog_ref(t, e);
    }
    return llog_tab_info_create(sch_id, tab_id, e) != nullptr ? 0 : kNoMemory;
}

int32_t llog_sys_add_tab_info(int32_t llog_id, int32_t sch_id, int32_t tab_id, int32_t write)
{
    int32_t rc = llog_sys_add_tab_info_low(llog_id, sch_id, tab_id);
    if (rc == 0 && write != 0) {
        rc = llog_sys_write_to_file();
    }
    return rc;
}

int32_t llog_sys_remove_tab_info(int32_t llog_id, int32_t sch_id, int32_t tab_id, int32_t write)
{
    llog_cfg *e = llog_sys_find_llog(llog_id);
    llog_tab_info *t = llog_sys_find_tab_info_by_tabid(sch_id, tab_id);
    if (e == nullptr || t == nullptr) {
        return kBadValue;
    }
    // The pair must actually be linked. The map is then cut from both sides, and the info is
    // destroyed if no log is left.
    llog_link *n = link_find(e->h.tab_first, t);
    if (n == nullptr) {
        return kBadValue;
    }
    llog_remove_free_tab_info_node(e, n);
    llog_tab_info_remove_llog(&t, e);
    return write != 0 ? llog_sys_write_to_file() : 0;
}

llog_sys_buf *llog_sys_buf_create(void)
{
    auto *b = zalloc<llog_sys_buf>();
    if (b == nullptr) {
        return nullptr;
    }
    // A zero page size is taken as 1, meaning no alignment.
    uint64_t page = global_llog_page_size != 0 ? global_llog_page_size : 1;
    b->raw = os_malloc(page + global_llog_buf_size);
    if (b->raw == nullptr) {
        os_free(b);
        return nullptr;
    }
    uintptr_t at = reinterpret_cast<uintptr_t>(b->raw);
    // Rounds the raw address up to a page multiple; the extra page allocated keeps aligned plus
    // capacity inside the block. With page 1024 and raw at 0x1003, the aligned start is 0x1400.
    b->aligned = reinterpret_cast<uint8_t *>((at + page - 1) / page * page);
    b->capacity = int32_t(global_llog_buf_size);
    return b;
}

int32_t llog_sys_buf_append_if_necessary(llog_sys_buf *buf, uint32_t need)
{
    if (buf == nullptr) {
        return kBadValue;
    }
    // A negative capacity never counts as large enough.
    if (buf->capacity >= 0 && need <= uint32_t(buf->capacity)) {
        return 0;
    }
    uint64_t page = global_llog_page_size != 0 ? global_llog_page_size : 1;
    // Rounds the need up to whole pages: with page 1024, a need of 3000 gives 3072.
    uint64_t rounded = (uint64_t(need) + page - 1) / page * page;
    // The capacity is a 32-bit signed count: a need beyond it is refused.
    if (rounded > uint64_t(INT32_MAX)) {
        return kNoMemory;
    }
    void *raw = os_malloc(rounded + page);
    if (raw == nullptr) {
        return kNoMemory;
    }
    // The old block is freed only after the new one is obtained; its contents are not copied
    // across.
    os_free(buf->raw);
    buf->raw = raw;
    uintptr_t at = reinterpret_cast<uintptr_t>(raw);
    buf->aligned = reinterpret_cast<uint8_t *>((at + page - 1) / page * page);
    buf->capacity = int32_t(rounded);
    return 0;
}

void llog_sys_buf_free(llog_sys_buf *buf)
{
    if (buf == nullptr) {
        return;
    }
    os_free(buf->raw);
    os_free(buf);
}

int32_t llog_info_decode_line(const char *row)
{
    // Seven words of up to 128 bytes: id, path, space limit, remote flag, instance, type and
    // timer.
    char w[7][128];
    memset(w, 0, sizeof w);
    int32_t rc = ini_decode_line_to_str_array(nullptr, row, 7, w);
    if (rc < 0) {
        return rc;
    }
    int32_t id = 0;
    if (!to_i32(w[0], &id) || (id < 0 && id != -1)) {
        return kBadValue;
    }
    // For id -1, when the LLOG_INI setting reads 2, the remote words are ignored.
    if (id == -1 && ini_get_value2(nullptr, WVINI_IDX_LLOG_INI) == 2) {
        w[3][0] = w[4][0] = w[5][0] = w[6][0] = '\0';
    }
    int32_t limit = 0;
    int32_t flag = 0;
    if (!word_i32(w[2], &limit) || !word_i32(w[3], &flag)) {
        return kBadValue;
    }
    // Example: row "1 /arch 10 0" adds log 1 at /arch with limit 10 and no remote part.
    return llog_sys_add_llog_low(id, w[1], limit, flag, w[4], w[5], w[6], nullptr);
}

int32_t llog_tab_map_decode_line(const char *row)
{
    char w[3][128];
    memset(w, 0, sizeof w);
    // Three integers: log id, schema id and table id.
    int32_t rc = ini_decode_line_to_str_array(nullptr, row, 3, w);
    if (rc < 0) {
        return rc;
    }
    int32_t v[3];
    for (int i = 0; i < 3; ++i) {
        if (!to_i32(w[i], &v[i])) {
            return kBadValue;
        }
    }
    return llog_sys_add_tab_info_low(v[0], v[1], v[2]);
}

} // extern "C"
