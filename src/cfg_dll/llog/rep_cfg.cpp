// Replication: wvrep.ini, masters bound to logical logs, slaves with their
// table maps and source columns, the read-only question and REP_INI.
#include "wv/rep_cfg.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "cfg_dll/ini/ini_keep.h"
#include "llog_internal.h"
#include "wv/cfg_hook.h"
#include "wv/ini.h"
#include "wv/ini_idx.h"
#include "wv/ini_load.h"
#include "wv/ini_other.h"
#include "wv/mal_cfg.h"
#include "wv/os_mem.h"
#include "wv/utl_sys.h"

using namespace wv::llog;

namespace
{

// The single replication state that every function below reads and changes: master and slave lists
// with their counts, the two map hash tables, the RPS name and the lock.
rep2_sys_t g_rep;
// Records whether g_rep.lock holds a created mutex, so init frees the old one before the memset
// wipes it, and deinit frees it only once.
bool g_lock_made = false;

// Zeroed memory leaves list links, counts and strings empty, which the list and find code relies
// on; returns null when os_malloc fails.
template <typename T> T *zalloc()
{
    void *p = os_malloc(sizeof(T));
    if (p != nullptr) {
        memset(p, 0, sizeof(T));
    }
    return static_cast<T *>(p);
}

// first and last must describe the same list; when the list is empty (*last is null), n becomes
// the head as well as the tail.
template <typename T> void list_append(T **first, T **last, T *n)
{
    n->next = nullptr;
    n->prev = *last;
    (*last != nullptr ? (*last)->next : *first) = n;
    *last = n;
}

// n must belong to this list; a null neighbour means n was the head or tail, so the list end is
// moved instead, and n's links are cleared afterwards.
template <typename T> void list_unlink(T **first, T **last, T *n)
{
    (n->prev != nullptr ? n->prev->next : *first) = n->next;
    (n->next != nullptr ? n->next->prev : *last) = n->prev;
    n->prev = n->next = nullptr;
}

void upper(char *s)
{
    for (; *s != '\0'; ++s) {
        *s = char(toupper(static_cast<unsigned char>(*s)));
    }
}

bool hashes_ready()
{
    // A zero size would make the modulo in src_head and dst_head divide by zero, so every hash
    // path checks this first.
    return g_rep.src_hash != nullptr && g_rep.src_hash->size != 0 && g_rep.dst_hash != nullptr &&
           g_rep.dst_hash->size != 0;
}

rep_tab_map **src_head(uint32_t fold)
{
    // Returns the address of the bucket's head pointer, so callers can push onto the chain or
    // unlink from it in place.
    uint32_t b = (fold ^ WV_HASH_XOR) % g_rep.src_hash->size;
    return reinterpret_cast<rep_tab_map **>(&g_rep.src_hash->arr[b].head);
}

rep_tab_map **dst_head(int32_t dst_tab_id)
{
    // Only the destination table id picks the bucket, so every map whose destination table is -1
    // shares one chain.
    uint32_t b = (uint32_t(dst_tab_id) ^ WV_HASH_XOR) % g_rep.dst_hash->size;
    return reinterpret_cast<rep_tab_map **>(&g_rep.dst_hash->arr[b].head);
}

bool same_ids(const rep_tab_map *m, int32_t rep_id, int32_t ss, int32_t st, int32_t ds, int32_t dt)
{
    // These five ids make up a map's identity; the schema name and the readonly mode are not
    // compared.
    return m->rep_id == rep_id && m->src_sch_id == ss && m->src_tab_id == st &&
           m->dst_sch_id == ds && m->dst_tab_id == dt;
}

// Walks each chain through pointer-to-pointer, so a head and a middle entry are unlinked the same
// way; the source bucket is recomputed from the ids, so they must be the ones in force when the
// map was hashed in.
void hash_out(rep_tab_map *m)
{
    if (!hashes_ready()) {
        return;
    }
    for (rep_tab_map **p = src_head(rep_tab_map_get_fold(m->rep_id, m->src_sch_id, m->src_tab_id));
         *p != nullptr; p = &(*p)->src_next) {
        if (*p == m) {
            *p = m->src_next;
            break;
        }
    }
    for (rep_tab_map **p = dst_head(m->dst_tab_id); *p != nullptr; p = &(*p)->dst_next) {
        if (*p == m) {
            *p = m->dst_next;
            break;
        }
    }
    m->src_next = m->dst_next = nullptr;
}

// The schema name as stored: "-1" in any case means none.
void set_sch_name(rep_tab_map *m, const char *name)
{
    if (name == nullptr || strcasecmp(name, "-1") == 0) {
        m->src_sch_name[0] = '\0';
        return;
    }
    snprintf(m->src_sch_name, sizeof m->src_sch_name, "%s", name);
}

// Builds the whole file in memory, with sections in the order the reader needs: maps before their
// columns; fields are tab-separated, so each one must be a single word.
std::string file_text()
{
    std::string t = "#Wolvek Database REP Configuration file\n#this is comments\n\n";
    char row[1024];
    t += "[REP_RPS_INST_NAME]\n";
    snprintf(row, sizeof row, "\t%s\n", g_rep.rps_inst_name);
    t += row;
    t += "\n[REP_MASTER_INFO]\n\t#REP_ID\n";
    for (rep_master *m = g_rep.master_first; m != nullptr; m = m->next) {
        // A master whose logical log is unset is written as -1.
        snprintf(row, sizeof row, "\t%d\n", m->llog != nullptr ? m->llog->h.id : -1);
        t += row;
    }
    t += "\n[REP_SLAVE_INFO]\n\t#REP_ID\tMASTER_INSTNAME\tADD_TICK\n";
    for (rep_slave *s = g_rep.slave_first; s != nullptr; s = s->next) {
        snprintf(row, sizeof row, "\t%d\t%s\t%d\n", s->rep_id, s->master_inst, s->add_tick);
        t += row;
    }
    t += "\n[REP_SLAVE_TAB_MAP]\n\t#REP_ID\tSRC_SCH_ID\tSRC_SCH_NAME\tSRC_TAB_ID\tDST_SRC_ID\t"
         "DST_TAB_ID\tREADONLY_MODE\n";
    for (rep_slave *s = g_rep.slave_first; s != nullptr; s = s->next) {
        for (rep_tab_map *m = s->map_first; m != nullptr; m = m->next) {
            // An empty schema name leaves nothing between two tabs; rep_tab_map_decode_line also
            // accepts the six-word form without the name.
            snprintf(row, sizeof row, "\t%d\t%d\t%s\t%d\t%d\t%d\t%d\n", m->rep_id, m->src_sch_id,
                     m->src_sch_name, m->src_tab_id, m->dst_sch_id, m->dst_tab_id, m->readonly);
            t += row;
        }
    }
    t += "\n[REP_SLAVE_SRC_COL_INFO]\n\t#REP_ID\tSRC_TAB_ID\tCOL_ID\tSQL_PL_TYPE\tLEN\tPREC\n";
    for (rep_slave *s = g_rep.slave_first; s != nullptr; s = s->next) {
        for (rep_tab_map *m = s->map_first; m != nullptr; m = m->next) {
            // Columns are written once per source table id within a slave's list, under the first
            // map that has that id.
            if (rep_s_tab_col_info_appare_before(m)) {
                continue;
            }
            for (rep_col_info *c = m->col_first; c != nullptr; c = c->next) {
                // The 16-bit values are written as unsigned, so -1 appears as 65535; to_i16 reads
                // that back as -1.
                snprintf(row, sizeof row, "\t%d\t%d\t%d\t%d\t%d\t%d\t%u\t%u\t%u\n", m->rep_id,
                         m->src_sch_id, m->src_tab_id, m->dst_sch_id, m->dst_tab_id, c->col_id,
                         unsigned(uint16_t(c->type)), unsigned(uint16_t(c->len)),
                         unsigned(uint16_t(c->prec)));
                t += row;
            }
        }
    }
    return t;
}

int32_t on_row(void *, const char *section, const char *row)
{
    // Section names match regardless of case; an unknown section returns kBadValue, which stops
    // the whole load at that row.
    if (strcasecmp(section, "REP_RPS_INST_NAME") == 0) {
        return rep_rps_inst_name_decode_line(row);
    }
    if (strcasecmp(section, "REP_MASTER_INFO") == 0) {
        return rep_master_info_decode_line(row);
    }
    if (strcasecmp(section, "REP_SLAVE_INFO") == 0) {
        return rep_slave_info_decode_line(row);
    }
    if (strcasecmp(section, "REP_SLAVE_TAB_MAP") == 0) {
        return rep_tab_map_decode_line(row);
    }
    if (strcasecmp(section, "REP_SLAVE_SRC_COL_INFO") == 0) {
        return rep_src_col_info_decode_line(row);
    }
    return kBadValue;
}

// Splits a row into exactly n words: a row that ends early is refused
// whatever the splitter lets through, so no field is left unread.
bool split(const char *row, uint32_t n, char (*w)[128])
{
    // Zeroing first makes any word the splitter did not fill read as empty, which the loop below
    // refuses.
    memset(w, 0, size_t(n) * 128);
    if (ini_decode_line_to_str_array(nullptr, row, n, w) < 0) {
        return false;
    }
    for (uint32_t i = 0; i < n; ++i) {
        if (w[i][0] == '\0') {
            return false;
        }
    }
    return true;
}

// which lists the word indexes to convert into out, in order; stops at the first failure, leaving
// out partly filled.
bool ints(char (*w)[128], const int *which, int n, int32_t *out)
{
    for (int i = 0; i < n; ++i) {
        if (!to_i32(w[which[i]], &out[i])) {
            return false;
        }
    }
    return true;
}

// A 16-bit field as written (unsigned) or as a signed number.
bool to_i16(const char *text, int16_t *out)
{
    int32_t v = 0;
    // Accepts INT16_MIN..UINT16_MAX: 65535 becomes uint16 65535 and then int16 -1, -1 stays -1,
    // and 65536 fails.
    if (!to_i32(text, &v) || v < INT16_MIN || v > UINT16_MAX) {
        return false;
    }
    *out = int16_t(uint16_t(v));
    return true;
}

bool anything_replicates()
{
    return g_rep.master_count > 0 || g_rep.slave_count > 0;
}

} // namespace

extern "C" {

// Wipes all of g_rep, lists and counts included, and recreates the lock before the hash tables are
// made, so the lock exists even when kNoMemory is returned; the tables come only from
// global_cfg_hook.
int32_t rep_sys_cfg_init(sess_ctx *sess)
{
    if (g_lock_made) {
        os_mutex2_free(&g_rep.lock);
    }
    memset(&g_rep, 0, sizeof g_rep);
    os_mutex2_create(&g_rep.lock);
    g_lock_made = true;
    if (global_cfg_hook.hash_create == nullptr) {
        return kNoMemory;
    }
    g_rep.src_hash = static_cast<hash_table *>(
        global_cfg_hook.hash_create(sess, REP_HASH_SIZE, __FILE__, __LINE__));
    g_rep.dst_hash = static_cast<hash_table *>(
        global_cfg_hook.hash_create(sess, REP_HASH_SIZE, __FILE__, __LINE__));
    if (g_rep.src_hash == nullptr || g_rep.dst_hash == nullptr) {
        // Frees whichever table was created and nulls both, so hashes_ready stays false and later
        // loads and lookups refuse to run.
        for (hash_table **t : {&g_rep.src_hash, &g_rep.dst_hash}) {
            if (*t != nullptr && global_cfg_hook.hash_free != nullptr) {
                global_cfg_hook.hash_free(sess, *t);
            }
            *t = nullptr;
        }
        return kNoMemory;
    }
    return 0;
}

// Frees the tables and the lock only; the master and slave lists are emptied by
// rep_sys_unload_info.
int32_t rep_sys_cfg_deinit(sess_ctx *sess)
{
    for (hash_table **t : {&g_rep.src_hash, &g_rep.dst_hash}) {
        if (*t != nullptr && global_cfg_hook.hash_free != nullptr) {
            global_cfg_hook.hash_free(sess, *t);
        }
        *t = nullptr;
    }
    if (g_lock_made) {
        os_mutex2_free(&g_rep.lock);
        g_lock_made = false;
    }
    return 0;
}

rep2_sys_t *rep_sys_get(void)
{
    return &g_rep;
}

rep2_sys_t *rep_sys_get_sys(void)
{
    return &g_rep;
}

// None of the functions in this file take the lock themselves; callers bracket their use with
// rep_sys_enter and rep_sys_exit.
void rep_sys_enter(void)
{
    os_mutex2_enter(&g_rep.lock);
}

void rep_sys_exit(void)
{
    os_mutex2_exit(&g_rep.lock);
}

// Rows go through the same _low functions as runtime changes, so they get the same checks; a
// failing row stops the load and keeps the rows before it.
int32_t rep_sys_load_info(void)
{
    if (!hashes_ready()) {
        return kNoMemory;
    }
    return for_each_row(config_file("wvrep.ini"), "wvrep.ini", on_row, nullptr);
}

int32_t rep_sys_unload_info(void)
{
    // Masters are freed first, then slaves; each slave takes its maps out of both hashes and frees
    // their columns.
    while (g_rep.master_first != nullptr) {
        rep_master *m = g_rep.master_first;
        list_unlink(&g_rep.master_first, &g_rep.master_last, m);
        rep_master_destroy(&m);
    }
    g_rep.master_count = 0;
    while (g_rep.slave_first != nullptr) {
        rep_slave *s = g_rep.slave_first;
        list_unlink(&g_rep.slave_first, &g_rep.slave_last, s);
        rep_slave_destroy(&s);
    }
    g_rep.slave_count = 0;
    return 0;
}

// The file is regenerated whole from memory, so rows that are not held in g_rep do not survive a
// write.
int32_t rep_sys_write_to_file(void)
{
    return write_file(config_file("wvrep.ini"), file_text());
}

int32_t rep_sys_validate(void)
{
    // Returns 1 once an RPS instance name has been set, 0 otherwise.
    return g_rep.rps_inst_name[0] != '\0' ? 1 : 0;
}

int32_t rep_sys_set_rps_inst_name(char *name)
{
    if (name == nullptr || !is_word(name)) {
        return kBadValue;
    }
    // The caller's buffer is uppercased in place; snprintf cuts the copy to the field size.
    upper(name);
    snprintf(g_rep.rps_inst_name, sizeof g_rep.rps_inst_name, "%s", name);
    return 0;
}

rep_master *rep_master_create(int32_t llog_id)
{
    // Returns null both for an unknown logical log and for a failed allocation;
    // rep_sys_add_master_low checks the log first, so there a null means memory.
    llog_cfg *log = llog_sys_find_llog(llog_id);
    if (log == nullptr) {
        return nullptr;
    }
    auto *m = zalloc<rep_master>();
    if (m != nullptr) {
        m->llog = log;
    }
    return m;
}

void rep_master_destroy(rep_master **master)
{
    if (master != nullptr) {
        os_free(*master);
        *master = nullptr;
    }
}

int32_t rep_sys_add_master_low(int32_t llog_id)
{
    // A logical log can be bound to one master only, found by its id.
    if (rep_sys_find_master_replication(llog_id) != nullptr ||
        llog_sys_find_llog(llog_id) == nullptr) {
        return kBadValue;
    }
    rep_master *m = rep_master_create(llog_id);
    if (m == nullptr) {
        return kNoMemory;
    }
    list_append(&g_rep.master_first, &g_rep.master_last, m);
    ++g_rep.master_count;
    return 0;
}

int32_t rep_sys_add_master(int32_t llog_id, int32_t write)
{
    int32_t rc = rep_sys_add_master_low(llog_id);
    // The file is written only after the add succeeds; if the write fails, its code is returned
    // but the master stays in memory.
    if (rc == 0 && write != 0) {
        rc = rep_sys_write_to_file();
    }
    return rc;
}

int32_t rep_sys_remove_master(rep_master *master, int32_t write)
{
    if (master == nullptr) {
        return 0;
    }
    // master must be in g_rep's master list, since it is unlinked from that list unchecked.
    list_unlink(&g_rep.master_first, &g_rep.master_last, master);
    --g_rep.master_count;
    rep_master_destroy(&master);
    return write != 0 ? rep_sys_write_to_file() : 0;
}

rep_master *rep_sys_find_master_replication(int32_t llog_id)
{
    for (rep_master *m = g_rep.master_first; m != nullptr; m = m->next) {
        if (m->llog != nullptr && m->llog->h.id == llog_id) {
            return m;
        }
    }
    return nullptr;
}

rep_slave *rep_slave_create(int32_t rep_id, const char *master_inst, int32_t add_tick)
{
    auto *s = zalloc<rep_slave>();
    if (s == nullptr) {
        return nullptr;
    }
    s->rep_id = rep_id;
    snprintf(s->master_inst, sizeof s->master_inst, "%s",
             master_inst != nullptr ? master_inst : "");
    int32_t site = mal_cfg_get_seqno_by_inst_name(s->master_inst);
    // The lookup's 0xFFFF becomes -1; any other value is kept in 16 bits.
    s->master_site = site == 0xFFFF ? int16_t(-1) : int16_t(site);
    s->add_tick = add_tick;
    return s;
}

void rep_slave_destroy(rep_slave **slave)
{
    if (slave == nullptr || *slave == nullptr) {
        return;
    }
    rep_slave *s = *slave;
    // Each map is removed through rep_sys_remove_tab_map_low, which also takes it out of both hash
    // tables before it is freed.
    while (s->map_first != nullptr) {
        rep_sys_remove_tab_map_low(s->map_first, s);
    }
    os_free(s);
    *slave = nullptr;
}

int32_t rep_sys_add_slave_low(int32_t rep_id, char *master_inst, int32_t add_tick)
{
    // Slave ids are unique; master_inst must be one word and is uppercased in the caller's buffer.
    if (master_inst == nullptr || !is_word(master_inst) ||
        rep_sys_get_slave_by_id(rep_id) != nullptr) {
        return kBadValue;
    }
    upper(master_inst);
    rep_slave *s = rep_slave_create(rep_id, master_inst, add_tick);
    if (s == nullptr) {
        return kNoMemory;
    }
    list_append(&g_rep.slave_first, &g_rep.slave_last, s);
    ++g_rep.slave_count;
    return 0;
}

int32_t rep_sys_add_slave(int32_t rep_id, char *master_inst, int32_t write)
{
    // The add tick comes from the current tick count cut to 32 bits, while loading takes it from
    // the file.
    int32_t rc = rep_sys_add_slave_low(rep_id, master_inst, int32_t(wv_get_tick_count()));
    if (rc == 0 && write != 0) {
        rc = rep_sys_write_to_file();
    }
    return rc;
}

int32_t rep_sys_remove_slave(rep_slave *slave, int32_t write)
{
    if (slave == nullptr) {
        return 0;
    }
    list_unlink(&g_rep.slave_first, &g_rep.slave_last, slave);
    --g_rep.slave_count;
    rep_slave_destroy(&slave);
    return write != 0 ? rep_sys_write_to_file() : 0;
}

rep_slave *rep_sys_get_slave_by_id(int32_t rep_id)
{
    for (rep_slave *s = g_rep.slave_first; s != nullptr; s = s->next) {
        if (s->rep_id == rep_id) {
            return s;
        }
    }
    return nullptr;
}

rep_slave *rep_sys_find_slave_replication(int32_t rep_id)
{
    return rep_sys_get_slave_by_id(rep_id);
}

// The map is not linked anywhere yet; the caller either adds it through rep_sys_add_tab_map_low or
// destroys it.
rep_tab_map *rep_s_tab_map_create(int32_t rep_id, int32_t src_sch_id, const char *src_sch_name,
                                  int32_t src_tab_id, int32_t dst_sch_id, int32_t dst_tab_id,
                                  int32_t readonly)
{
    auto *m = zalloc<rep_tab_map>();
    if (m == nullptr) {
        return nullptr;
    }
    m->rep_id = rep_id;
    m->src_sch_id = src_sch_id;
    m->src_tab_id = src_tab_id;
    m->dst_sch_id = dst_sch_id;
    m->dst_tab_id = dst_tab_id;
    m->readonly = readonly;
    set_sch_name(m, src_sch_name);
    return m;
}

// Checks come first, and then the map is appended to its slave and pushed onto the head of both
// hash chains; on any refusal nothing is linked and the caller still owns map.
int32_t rep_sys_add_tab_map_low(rep_tab_map *map)
{
    if (map == nullptr || !hashes_ready()) {
        return kBadValue;
    }
    // An empty name is written as nothing; any other must read back as one word.
    if (map->src_sch_name[0] != '\0' && !is_word(map->src_sch_name)) {
        return kBadValue;
    }
    rep_slave *s = rep_sys_get_slave_by_id(map->rep_id);
    if (s == nullptr) {
        return kBadValue;
    }
    // A second map with the same five ids under the same slave is refused.
    for (rep_tab_map *m = s->map_first; m != nullptr; m = m->next) {
        if (same_ids(m, map->rep_id, map->src_sch_id, map->src_tab_id, map->dst_sch_id,
                     map->dst_tab_id)) {
            return kBadValue;
        }
    }
    list_append(&s->map_first, &s->map_last, map);
    ++s->map_count;
    rep_tab_map **sh =
        src_head(rep_tab_map_get_fold(map->rep_id, map->src_sch_id, map->src_tab_id));
    map->src_next = *sh;
    *sh = map;
    rep_tab_map **dh = dst_head(map->dst_tab_id);
    map->dst_next = *dh;
    *dh = map;
    return 0;
}

rep_tab_map *rep_sys_get_s_tab_map_by_id(int32_t rep_id, int32_t src_sch_id, int32_t src_tab_id,
                                         int32_t dst_sch_id, int32_t dst_tab_id)
{
    if (!hashes_ready()) {
        return nullptr;
    }
    // Different id triples can fold to the same bucket, so same_ids decides the match.
    for (rep_tab_map *m = *src_head(rep_tab_map_get_fold(rep_id, src_sch_id, src_tab_id));
         m != nullptr; m = m->src_next) {
        if (same_ids(m, rep_id, src_sch_id, src_tab_id, dst_sch_id, dst_tab_id)) {
            return m;
        }
    }
    return nullptr;
}

int32_t rep_sys_remove_tab_map(int32_t rep_id, int32_t src_sch_id, int32_t src_tab_id,
                               int32_t dst_sch_id, int32_t dst_tab_id, int32_t write)
{
    rep_slave *s = rep_sys_get_slave_by_id(rep_id);
    rep_tab_map *m =
        rep_sys_get_s_tab_map_by_id(rep_id, src_sch_id, src_tab_id, dst_sch_id, dst_tab_id);
    // An unknown slave or map is not an error: 0 is returned and no file is written.
    if (s == nullptr || m == nullptr) {
        return 0;
    }
    rep_sys_remove_tab_map_low(m, s);
    return write != 0 ? rep_sys_write_to_file() : 0;
}

void rep_sys_remove_tab_map_low(rep_tab_map *map, rep_slave *slave)
{
    if (map == nullptr || slave == nullptr) {
        return;
    }
    list_unlink(&slave->map_first, &slave->map_last, map);
    --slave->map_count;
    hash_out(map);
    rep_s_tab_map_destroy(&map);
}

// Frees the columns and then the map; it does not unlink from a slave or the hashes, which
// rep_sys_remove_tab_map_low does before calling it.
void rep_s_tab_map_destroy(rep_tab_map **map)
{
    if (map == nullptr || *map == nullptr) {
        return;
    }
    rep_tab_map *m = *map;
    while (m->col_first != nullptr) {
        rep_col_info *c = m->col_first;
        list_unlink(&m->col_first, &m->col_last, c);
        os_free(c);
    }
    os_free(m);
    *map = nullptr;
}

rep_col_info *rep_col_info_create(int32_t col_id, int16_t type, int16_t len, int16_t prec)
{
    auto *c = zalloc<rep_col_info>();
    if (c != nullptr) {
        c->col_id = col_id;
        c->type = type;
        c->len = len;
        c->prec = prec;
    }
    return c;
}

int32_t rep_sys_add_col_info_low(rep_tab_map *map, int32_t col_id, int16_t type, int16_t len,
                                 int16_t prec)
{
    if (map == nullptr) {
        return kBadValue;
    }
    // Column ids are unique within a map; columns keep their insertion order, which is the order
    // written.
    for (rep_col_info *c = map->col_first; c != nullptr; c = c->next) {
        if (c->col_id == col_id) {
            return kBadValue;
        }
    }
    rep_col_info *c = rep_col_info_create(col_id, type, len, prec);
    if (c == nullptr) {
        return kNoMemory;
    }
    list_append(&map->col_first, &map->col_last, c);
    ++map->col_count;
    return 0;
}

int32_t rep_s_tab_col_info_appare_before(const rep_tab_map *map)
{
    if (map == nullptr) {
        return 0;
    }
    // Follows prev through the same slave list and compares only the source table id, not the
    // schema or replication id.
    for (const rep_tab_map *m = map->prev; m != nullptr; m = m->prev) {
        if (m->src_tab_id == map->src_tab_id) {
            return 1;
        }
    }
    return 0;
}

uint32_t rep_tab_map_get_fold(int32_t rep_id, int32_t src_sch_id, int32_t src_tab_id)
{
    // Unsigned arithmetic wraps instead of overflowing; e.g. rep 1, schema 2, table 3 gives 3 +
    // 131072 + 4 = 131079.
    return uint32_t(src_tab_id) + (uint32_t(src_sch_id) << 16) + uint32_t(rep_id) * 4u;
}

int32_t rep_sys_tab_is_readonly(int32_t tab_id, int32_t sch_id)
{
    // Off when replication is not open, for table ids up to REP_SYS_TAB_ID_MAX, or before the
    // tables exist.
    if (g_rep.open_flag == 0 || tab_id <= REP_SYS_TAB_ID_MAX || !hashes_ready()) {
        return 0;
    }
    for (rep_tab_map *m = *dst_head(tab_id); m != nullptr; m = m->dst_next) {
        if (m->dst_tab_id == tab_id && m->readonly == 1) {
            return 1;
        }
    }
    // Second pass: maps with destination table -1 cover a whole schema, or every schema when their
    // schema is also -1; e.g. table 5000 in schema 150 is read-only under a readonly map with
    // destination -1/150.
    for (rep_tab_map *m = *dst_head(-1); m != nullptr; m = m->dst_next) {
        if (m->dst_tab_id == -1 && (m->dst_sch_id == sch_id || m->dst_sch_id == -1) &&
            m->readonly == 1) {
            return 1;
        }
    }
    return 0;
}

// A linear scan over all slaves that ignores readonly; the first slave in list order is reported.
int32_t rep_sys_is_rep_dst_tab(int32_t tab_id, rep_slave **slave)
{
    for (rep_slave *s = g_rep.slave_first; s != nullptr; s = s->next) {
        for (rep_tab_map *m = s->map_first; m != nullptr; m = m->next) {
            if (m->dst_tab_id == tab_id) {
                if (slave != nullptr) {
                    *slave = s;
                }
                return 1;
            }
        }
    }
    return 0;
}

int32_t rep_sys_open_or_close_if_necessary(sess_ctx *sess)
{
    bool on = ini_get_value2(sess, WVINI_IDX_REP_INI) != 0;
    bool busy = anything_replicates();
    // Acts only when REP_INI disagrees with whether any master or slave exists; e.g. REP_INI 0
    // with one slave writes 1.
    if (on == busy) {
        return 0;
    }
    uint32_t v = busy ? 1 : 0;
    // REP_INI is the system's own parameter, refused to a change by name:
    // it goes to the file directly, so that a restart finds what replicates.
    // The values in force and the host's close follow what replicates
    // either way; a file that could not be written is reported.
    int32_t rc = ini_keep_value_in_file(sess, WVINI_IDX_REP_INI, v);
    ini_set_value(WVINI_IDX_REP_INI, v);
    if (!busy && global_cfg_hook.rep_off != nullptr) {
        global_cfg_hook.rep_off(sess);
    }
    return rc < 0 ? rc : 0;
}

int32_t rep_sys_is_open(void)
{
    return 1;
}

rep_master *rep_sys_get_master_by_id(void)
{
    return nullptr;
}

void rep_debug_record_open_file(void) {}
void rep_debug_record_close_file(void) {}
void rep_debug_record_msg(void) {}

// A single word; rep_sys_set_rps_inst_name uppercases it in this local buffer.
int32_t rep_rps_inst_name_decode_line(const char *row)
{
    char w[1][128];
    if (!split(row, 1, w)) {
        return kBadValue;
    }
    return rep_sys_set_rps_inst_name(w[0]);
}

int32_t rep_master_info_decode_line(const char *row)
{
    char w[1][128];
    int32_t id = 0;
    if (!split(row, 1, w) || !to_i32(w[0], &id)) {
        return kBadValue;
    }
    // The id must name an existing logical log that is not already a master.
    return rep_sys_add_master_low(id);
}

int32_t rep_slave_info_decode_line(const char *row)
{
    char w[3][128];
    static const int which[] = {0, 2};
    int32_t v[2];
    if (!split(row, 3, w) || !ints(w, which, 2, v)) {
        return kBadValue;
    }
    // Words are REP_ID, MASTER_INSTNAME and ADD_TICK; the tick is taken from the file, not from
    // the clock.
    return rep_sys_add_slave_low(v[0], w[1], v[1]);
}

int32_t rep_tab_map_decode_line(const char *row)
{
    char w[7][128];
    int32_t v[6];
    const char *name = "";
    // The seven-word form is tried first; a six-word row fails it because split refuses empty
    // words, and then falls to the form without a schema name.
    if (split(row, 7, w)) {
        static const int which[] = {0, 1, 3, 4, 5, 6};
        if (!ints(w, which, 6, v)) {
            return kBadValue;
        }
        name = w[2];
    } else if (split(row, 6, w)) {
        static const int which[] = {0, 1, 2, 3, 4, 5};
        if (!ints(w, which, 6, v)) {
            return kBadValue;
        }
    } else {
        return kBadValue;
    }
    rep_tab_map *m = rep_s_tab_map_create(v[0], v[1], name, v[2], v[3], v[4], v[5]);
    if (m == nullptr) {
        // A failed allocation is reported here as kBadValue.
        return kBadValue;
    }
    int32_t rc = rep_sys_add_tab_map_low(m);
    if (rc < 0) {
        // The map is not linked when the add fails, so it is freed here to keep it from leaking.
        rep_s_tab_map_destroy(&m);
    }
    return rc;
}

int32_t rep_src_col_info_decode_line(const char *row)
{
    char w[9][128];
    static const int which[] = {0, 1, 2, 3, 4, 5};
    int32_t v[6];
    int16_t t[3];
    if (!split(row, 9, w) || !ints(w, which, 6, v) || !to_i16(w[6], &t[0]) ||
        !to_i16(w[7], &t[1]) || !to_i16(w[8], &t[2])) {
        return kBadValue;
    }
    // The map must already exist, so its REP_SLAVE_TAB_MAP row has to come earlier in the file, as
    // file_text writes it.
    rep_tab_map *m = rep_sys_get_s_tab_map_by_id(v[0], v[1], v[2], v[3], v[4]);
    if (m == nullptr) {
        return kBadValue;
    }
    return rep_sys_add_col_info_low(m, v[5], t[0], t[1], t[2]);
}

} // extern "C"
