// The parameter table's look-ups, the three value records, getters and
// setters, the growing texts and the small lists kept beside the records.
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <time.h>

#include <vector>

#include "base/check.h"
#include "cfg_dll/ini/ini_internal.h"
#include "wv/elog.h"
#include "wv/os_hook.h"
#include "wv/os_mem.h"
#include "wv/utl_check.h"
#include "wv/utl_misc.h"
#include "wv/wverr.h"

// Holds the server's parameter values in three records (global, temp and default) and serves reads
// and writes of them by row index. Each row of wvini_alter_array_1 points into the records through
// cur, file and dflt. Numbers move through relaxed atomics, and when a session runs under tenancy
// a value found by ini_tenant_value wins over the record. Setters take the lock made by
// ini_mutex_create, but the getters take none, so the five growing texts are swapped in as whole
// new buffers and retired ones wait in a trash list until ini_clear_trash. Name look-up uses a
// case-folded hash index built on first use. The excluded-database, file-name-convert and
// load-table name lists, the page-derived sizes and the row-id layout computed once are kept here
// too.
wvini_info global_ini_info;
wvini_info temp_ini_info;
wvini_info default_ini_info;

namespace
{

// Taken by ini_enter and left by ini_leave. Setters hold it around each change of a current or
// file value.
os_mutex2 ini_mutex;
// Lets ini_mutex_create make the lock only once and ini_mutex_free free it only if it was made.
bool ini_mutex_made;

// Buffers of growing texts that were replaced: a reader without the lock may
// still hold one, so they are freed only by ini_clear_trash.
pthread_mutex_t trash_mutex = PTHREAD_MUTEX_INITIALIZER;
// Created on the first discard. Clearing empties it but keeps the vector itself allocated.
std::vector<char *> *trash;

// Excluded database names: built from EXCLUDE_DB_NAME.
ini_name_list exclude_names;
// Set by every call of ini_exclude_db_name_calc, even one given no names, so that the deinit frees
// the list only after a build.
bool exclude_built;

// A plain word read and written with relaxed atomics. This file attaches no meaning to its bits.
uint32_t db_version_ddl_lock;

// Row-id layout, computed once.
int32_t rowid_epno_bits = -1;
// rowid_epno_bits starts at -1 and is the last field written by rowid_compute. All four fields are
// filled under rowid_once.
int32_t rowid_real_bits;
uint32_t rowid_max_hpno;
uint32_t rowid_max_epno;
pthread_once_t rowid_once = PTHREAD_ONCE_INIT;

// Indexed by class number: the 31 names cover classes 0 to 30, and ini_get_class_str guards that
// range.
const char *const kClassNames[31] = {"files location",
                                     "instance name",
                                     "memory pool and buffer",
                                     "thread",
                                     "query",
                                     "select rate",
                                     "cpu",
                                     "checkpoint",
                                     "IO",
                                     "database",
                                     "pre-load table",
                                     "redo log",
                                     "redo",
                                     "transaction",
                                     "security",
                                     "compatibility",
                                     "drop table",
                                     "fast insert",
                                     "request trace",
                                     "system trace",
                                     "ecs",
                                     "monitor",
                                     "data watch",
                                     "for test only",
                                     "for context index",
                                     "rdma",
                                     "configuration file",
                                     "WSC",
                                     "mem only",
                                     "backup and restore",
                                     "no use"};

// Relaxed atomic loads and stores keep a word from tearing while it is written under the lock and
// read without it. They impose no ordering on other memory.
inline uint32_t load_u32(const void *slot)
{
    return __atomic_load_n(static_cast<const uint32_t *>(slot), __ATOMIC_RELAXED);
}

inline void store_u32(void *slot, uint32_t v)
{
    __atomic_store_n(static_cast<uint32_t *>(slot), v, __ATOMIC_RELAXED);
}

// A double goes through a 64-bit atomic so it is read whole, and memcpy moves the bits without
// breaking aliasing rules.
inline double load_double(const void *slot)
{
    uint64_t bits = __atomic_load_n(static_cast<const uint64_t *>(slot), __ATOMIC_RELAXED);
    double v;
    memcpy(&v, &bits, sizeof v);
    return v;
}

inline void store_double(void *slot, double v)
{
    uint64_t bits;
    memcpy(&bits, &v, sizeof bits);
    __atomic_store_n(static_cast<uint64_t *>(slot), bits, __ATOMIC_RELAXED);
}

// Tenant values are consulted only when WPC_MODE is 1 and WPC_TENANCY is nonzero. Both are read
// from current values on every call.
inline bool tenancy_on()
{
    return ini_cur_u32(WVINI_IDX_WPC_MODE) == 1 && ini_cur_u32(WVINI_IDX_WPC_TENANCY) != 0;
}

// The growing texts' reference and inline buffer in a record.
char **long_ref(wvini_info *r, uint32_t index)
{
    // For a growing text, the record's slot holds a char pointer. A null pointer there means the
    // inline buffer is in use.
    return static_cast<char **>(ini_slot(r, index));
}

// Only the five growing texts have an inline buffer. For any other index this returns nullptr,
// which never equals a heap pointer in the discard check.
char *long_inline(wvini_info *r, uint32_t index)
{
    switch (index) {
    case WVINI_IDX_RS_CACHE_TABLES:
        return r->p.rs_cache_tables_buf;
    case WVINI_IDX_CLT_CACHE_TABLES:
        return r->p.clt_cache_tables_buf;
    case WVINI_IDX_LOAD_TABLE:
        return r->p.load_table_buf;
    case WVINI_IDX_LOAD_HTABLE:
        return r->p.load_htable_buf;
    case WVINI_IDX_DB_FILE_NAME_CONVERT:
        return r->p.db_file_name_convert_buf;
    default:
        return nullptr;
    }
}

} // namespace

// Thread-safe through trash_mutex. Buffers are only collected here, and ini_clear_trash alone
// frees them.
void ini_discard_buffer(char *buf)
{
    pthread_mutex_lock(&trash_mutex);
    if (trash == nullptr) {
        trash = new std::vector<char *>();
    }
    trash->push_back(buf);
    pthread_mutex_unlock(&trash_mutex);
}

namespace
{

// dst must hold len + 1 bytes. Text is copied byte for byte, so an embedded NUL is not a stop.
void store_text(char *dst, const char *text, size_t len)
{
    memcpy(dst, text, len);
    dst[len] = '\0';
}

// Both allocations must succeed: if the name fails, the node is freed and nullptr returned, so
// callers get either a whole node or nothing.
ini_name_node *new_node(const char *text, size_t len)
{
    ini_name_node *n = static_cast<ini_name_node *>(os_malloc(sizeof(ini_name_node)));
    if (n == nullptr) {
        return nullptr;
    }
    n->name = static_cast<char *>(os_malloc(len + 1));
    if (n->name == nullptr) {
        os_free(n);
        return nullptr;
    }
    store_text(n->name, text, len);
    n->next = nullptr;
    n->prev = nullptr;
    return n;
}

// Appends at the tail of a doubly linked list. An empty list (last null) gets the node as its
// first too.
void list_append(ini_name_list *l, ini_name_node *n)
{
    n->prev = l->last;
    if (l->last != nullptr) {
        l->last->next = n;
    } else {
        l->first = n;
    }
    l->last = n;
    ++l->count;
}

// Frees each name and node and leaves the list empty, so it can be rebuilt or freed again.
void list_free(ini_name_list *l)
{
    ini_name_node *n = l->first;
    while (n != nullptr) {
        ini_name_node *next = n->next;
        os_free(n->name);
        os_free(n);
        n = next;
    }
    l->first = nullptr;
    l->last = nullptr;
    l->count = 0;
}

// Used only for trailing trimming in the file-name-convert parser. Leading trimming there skips
// just space and tab.
bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Runs once, so the layout reflects MAX_EP_SITES, MPP_INI and WPC_MODE as they stood at the first
// ini_get_old_rowid_info call. Later changes to them are not seen.
void rowid_compute()
{
    uint32_t nodes = ini_cur_u32(WVINI_IDX_MAX_EP_SITES);
    int32_t mpp = static_cast<int32_t>(ini_cur_u32(WVINI_IDX_MPP_INI));
    int32_t wpc = static_cast<int32_t>(ini_cur_u32(WVINI_IDX_WPC_MODE));
    uint32_t bits = utl_rowid_get_n_bits_for_epno_org(nodes, mpp, wpc);
    rowid_real_bits = static_cast<int32_t>(utl_rowid_get_n_bits_for_real_org(nodes, mpp, wpc));
    rowid_max_hpno = utl_rowid_get_max_hpno_org(static_cast<int32_t>(nodes), mpp, wpc);
    rowid_max_epno = utl_rowid_get_max_epno_org(bits, mpp, wpc);
    rowid_epno_bits = static_cast<int32_t>(bits);
}

// Open addressing over the row names, case folded; a slot holds index + 1.
constexpr uint32_t kNameSlots = 4096;
// 4096 slots, a power of two, so & (kNameSlots - 1) wraps a probe. A stored value is row + 1,
// which leaves 0 meaning empty and limits rows to 65535.
uint16_t name_index[kNameSlots];
pthread_once_t name_index_once = PTHREAD_ONCE_INIT;

// FNV-1a over the name with a–z folded to A–Z, so "port_num" and "PORT_NUM" land in the same slot,
// matching the strcasecmp compare at look-up.
uint32_t name_hash(const char *s)
{
    uint32_t h = 2166136261u;
    for (; *s != '\0'; ++s) {
        unsigned char c = static_cast<unsigned char>(*s);
        if (c >= 'a' && c <= 'z') {
            c = static_cast<unsigned char>(c - 'a' + 'A');
        }
        h = (h ^ c) * 16777619u;
    }
    return h;
}

// Linear probing: a taken slot sends the row to the next one, wrapping from 4095 to 0. The loop
// ends only while named rows are fewer than kNameSlots.
void build_name_index()
{
    for (uint32_t i = 0; i < WVINI_ROW_COUNT; ++i) {
        const char *n = wvini_alter_array_1[i].name;
        if (n[0] == '\0') {
            continue;
        }
        // Rows with an empty name are never indexed, and look-up rejects an empty name before
        // reaching the index.
        uint32_t h = name_hash(n) & (kNameSlots - 1);
        while (name_index[h] != 0) {
            h = (h + 1) & (kNameSlots - 1);
        }
        name_index[h] = static_cast<uint16_t>(i + 1);
    }
}

} // namespace

// Chooses where a text lives. LOAD_HTABLE reads a separate field of d. The other growing texts
// read the published buffer, or the inline one before any was published. Short texts of the global
// record go through ini_text_slot_read, and all else is read in place from the record's slot.
char *ini_record_str(wvini_info *record, uint32_t index)
{
    if (index == WVINI_IDX_LOAD_HTABLE) {
        return record->d.load_htable_text;
    }
    if (ini_is_long_text(index)) {
        // The acquire load pairs with the acq_rel exchange in ini_set_long_str_value, so the bytes
        // of a newly published buffer are visible before its pointer is.
        char *buf = __atomic_load_n(long_ref(record, index), __ATOMIC_ACQUIRE);
        return buf != nullptr ? buf : long_inline(record, index);
    }
    // Only the global record's texts with a nonzero capacity go through the slot reader. The temp
    // and default records are read in place.
    if (record == &global_ini_info && ini_text_cap[index] > 0) {
        return ini_text_slot_read(index);
    }
    return static_cast<char *>(ini_slot(record, index));
}

// The same five indices that long_inline has buffers for. A caller that switches on this and then
// on long_inline sees no index fall between them.
bool ini_is_long_text(uint32_t index)
{
    return index == WVINI_IDX_RS_CACHE_TABLES || index == WVINI_IDX_CLT_CACHE_TABLES ||
           index == WVINI_IDX_LOAD_TABLE || index == WVINI_IDX_LOAD_HTABLE ||
           index == WVINI_IDX_DB_FILE_NAME_CONVERT;
}

extern "C" {

// ---- Table and metadata ------------------------------------------------------

uint32_t ini_get_para_num(void)
{
    // Both count functions report the table size, WVINI_ROW_COUNT.
    return WVINI_ROW_COUNT;
}

uint32_t ini_get_wvini_count(void)
{
    return WVINI_ROW_COUNT;
}

// This and ini_get_ini_info_by_index return the same row. An out-of-range index fails the
// assertion.
wvini_alterable *ini_get_wvini_alterable_by_index(uint32_t index)
{
    WV_ASSERT(index < WVINI_ROW_COUNT);
    return &wvini_alter_array_1[index];
}

wvini_alterable *ini_get_ini_info_by_index(uint32_t index)
{
    WV_ASSERT(index < WVINI_ROW_COUNT);
    return &wvini_alter_array_1[index];
}

const char *ini_get_para_name(uint32_t index)
{
    WV_ASSERT(index < WVINI_ROW_COUNT);
    return wvini_alter_array_1[index].name;
}

// Returns UINT32_MAX for null, empty or unknown names, and that value fails every index <
// WVINI_ROW_COUNT check below.
uint32_t ini_get_wvini_array_index(const char *name)
{
    if (name == nullptr || name[0] == '\0') {
        return UINT32_MAX;
    }
    // Names are unique, so the index answers as the linear search from row 0
    // would; the reader looks a name up for every line.
    pthread_once(&name_index_once, build_name_index);
    // Probing stops at the first empty slot. Build never removes entries, so a present name is
    // always reached before one.
    uint32_t h = name_hash(name) & (kNameSlots - 1);
    for (;;) {
        uint16_t slot = name_index[h];
        if (slot == 0) {
            return UINT32_MAX;
        }
        // Slots can hold rows whose hash collided, so the name itself is compared, ignoring case.
        if (strcasecmp(wvini_alter_array_1[slot - 1].name, name) == 0) {
            return slot - 1u;
        }
        h = (h + 1) & (kNameSlots - 1);
    }
}

// Out-of-range indices, including UINT32_MAX from a failed look-up, answer 0 rather than
// asserting.
int32_t ini_para_is_string(uint32_t index)
{
    return index < WVINI_ROW_COUNT && ini_para_type[index] == INI_TYPE_TEXT;
}

int32_t ini_para_is_double(uint32_t index)
{
    return index < WVINI_ROW_COUNT && ini_para_type[index] == INI_TYPE_DOUBLE;
}

int32_t ini_para_is_integer(uint32_t index)
{
    return index < WVINI_ROW_COUNT && ini_para_type[index] == INI_TYPE_INT;
}

// The look-up runs under the ini lock. An unknown name gives UINT32_MAX, so the answer is 0.
int32_t ini_para_is_integer_from_name(const char *name)
{
    ini_enter();
    uint32_t i = ini_get_wvini_array_index(name);
    ini_leave();
    return ini_para_is_integer(i);
}

int32_t ini_para_is_double_from_name(const char *name)
{
    ini_enter();
    uint32_t i = ini_get_wvini_array_index(name);
    ini_leave();
    return ini_para_is_double(i);
}

const char *ini_get_class_str(uint32_t cls)
{
    // Only the low byte of cls counts: 257 becomes 1 and reads "instance name", while 31 to 255
    // give nullptr.
    uint8_t c = static_cast<uint8_t>(cls);
    return c <= 30 ? kClassNames[c] : nullptr;
}

// Answers 1 for every index except the four backup and WFS path rows, which answer 0.
int32_t ini_index_invalid_for_sp(uint32_t index)
{
    return !(index == WVINI_IDX_CTL_BAK_PATH || index == WVINI_IDX_CTL_BAK_NUM ||
             index == WVINI_IDX_BAK_PATH || index == WVINI_IDX_WFS_PATH);
}

const wvini_option_para *ini_get_option_paras(void)
{
    return wvini_option_paras;
}

// A fixed count, returned as is. It is not derived from the table behind ini_get_option_paras.
uint32_t ini_get_option_paras_count(void)
{
    return 28;
}

// Both this and ini_global_ini_info_get return the same global record.
wvini_info *ini_info_get(void)
{
    return &global_ini_info;
}

wvini_info *ini_global_ini_info_get(void)
{
    return &global_ini_info;
}

wvini_info *ini_global_temp_ini_info_get(void)
{
    return &temp_ini_info;
}

wvini_info *ini_default_ini_info_get(void)
{
    return &default_ini_info;
}

// ---- Getters ------------------------------------------------------------------

uint32_t ini_get_value2(sess_ctx *sess, uint32_t index)
{
    // Reads the global record's slot by offset rather than through the row's cur pointer. A tenant
    // value, when found, wins.
    WV_ASSERT(index < WVINI_ROW_COUNT);
    if (sess != nullptr && tenancy_on()) {
        const void *node = ini_tenant_value(sess, index, 2);
        if (node != nullptr) {
            return load_u32(node);
        }
    }
    // No fallback to a session's values here, unlike ini_get_value.
    return load_u32(reinterpret_cast<const char *>(&global_ini_info) + ini_slot_offset[index]);
}

// Reads a session's private copy of the record. The result is signed, but ini_get_value casts it
// back.
int32_t ini_get_sess_value(const wvini_info *sess_values, uint32_t index)
{
    WV_ASSERT(index < WVINI_ROW_COUNT);
    return static_cast<int32_t>(load_u32(ini_slot(sess_values, index)));
}

// Order of precedence: a tenant value, then the session's copy for rows of kind 3 or 4 when
// sess_values is given, then the current value.
uint32_t ini_get_value(sess_ctx *sess, const wvini_info *sess_values, uint32_t index)
{
    WV_ASSERT(index < WVINI_ROW_COUNT);
    if (sess != nullptr && tenancy_on()) {
        const void *node = ini_tenant_value(sess, index, 2);
        if (node != nullptr) {
            return load_u32(node);
        }
    }
    uint8_t kind = wvini_alter_array_1[index].kind;
    if (sess_values != nullptr && (kind == 3 || kind == 4)) {
        return static_cast<uint32_t>(ini_get_sess_value(sess_values, index));
    }
    return load_u32(wvini_alter_array_1[index].cur);
}

// what selects the field: 0 is the current value (tenant-aware only for integer rows), 1 min, 2
// max, and anything else the default. Min and max are plain casts, not atomic loads.
uint32_t ini_get_value_ex(sess_ctx *sess, uint32_t index, int32_t what)
{
    WV_ASSERT(index < WVINI_ROW_COUNT);
    const wvini_alterable &row = wvini_alter_array_1[index];
    switch (what) {
    case 0:
        if (ini_para_type[index] == INI_TYPE_INT) {
            return ini_get_value2(sess, index);
        }
        return load_u32(row.cur);
    case 1:
        return static_cast<uint32_t>(row.min);
    case 2:
        return static_cast<uint32_t>(row.max);
    default:
        return load_u32(row.dflt);
    }
}

// The tenant node is read as a double, so it must hold eight bytes for double rows.
double ini_get_double_value(sess_ctx *sess, uint32_t index)
{
    WV_ASSERT(index < WVINI_ROW_COUNT);
    if (sess != nullptr && tenancy_on()) {
        const void *node = ini_tenant_value(sess, index, 2);
        if (node != nullptr) {
            return load_double(node);
        }
    }
    return load_double(wvini_alter_array_1[index].cur);
}

// The tenant node is handed back as the text itself, so the caller gets a pointer into tenant
// storage, not a copy.
char *ini_get_str_value(sess_ctx *sess, uint32_t index)
{
    WV_ASSERT(index < WVINI_ROW_COUNT);
    if (sess != nullptr && tenancy_on()) {
        const void *node = ini_tenant_value(sess, index, 2);
        if (node != nullptr) {
            return const_cast<char *>(static_cast<const char *>(node));
        }
    }
    return ini_record_str(&global_ini_info, index);
}

// Returns SVR_LOG_PLN_STR only while SVR_LOG is nonzero for this session, and 0 otherwise.
uint32_t ini_get_sql_pln_str_val(sess_ctx *sess, const wvini_info *sess_values)
{
    if (ini_get_value(sess, sess_values, WVINI_IDX_SVR_LOG) != 0) {
        return ini_get_value2(sess, WVINI_IDX_SVR_LOG_PLN_STR);
    }
    return 0;
}

// The tmp getters ask the tenant layer with 1 where the current-value getters ask with 2, and fall
// back to the row's file slot and the temp record.
uint32_t ini_get_tmp_ini_value(sess_ctx *sess, uint32_t index)
{
    WV_ASSERT(index < WVINI_ROW_COUNT);
    if (sess != nullptr && tenancy_on()) {
        const void *node = ini_tenant_value(sess, index, 1);
        if (node != nullptr) {
            return load_u32(node);
        }
    }
    return load_u32(wvini_alter_array_1[index].file);
}

char *ini_get_tmp_ini_str_value(sess_ctx *sess, uint32_t index)
{
    WV_ASSERT(index < WVINI_ROW_COUNT);
    if (sess != nullptr && tenancy_on()) {
        const void *node = ini_tenant_value(sess, index, 1);
        if (node != nullptr) {
            return const_cast<char *>(static_cast<const char *>(node));
        }
    }
    return ini_record_str(&temp_ini_info, index);
}

double ini_get_tmp_ini_double_value(sess_ctx *sess, uint32_t index)
{
    WV_ASSERT(index < WVINI_ROW_COUNT);
    if (sess != nullptr && tenancy_on()) {
        const void *node = ini_tenant_value(sess, index, 1);
        if (node != nullptr) {
            return load_double(node);
        }
    }
    return load_double(wvini_alter_array_1[index].file);
}

// No tenant step: the default is read straight from the row.
double ini_get_default_double_value(uint32_t index)
{
    WV_ASSERT(index < WVINI_ROW_COUNT);
    return load_double(wvini_alter_array_1[index].dflt);
}

// ---- Setters ------------------------------------------------------------------

void ini_set_value_low(uint32_t index, uint32_t value, int32_t report)
{
    // The old value is read and the new one stored under the lock, so the change report names the
    // value actually replaced.
    WV_ASSERT(index < WVINI_ROW_COUNT);
    const wvini_alterable &row = wvini_alter_array_1[index];
    ini_enter();
    uint32_t old = load_u32(row.cur);
    // A change is reported only when asked (report 1), when the value really differs and when the
    // row's in_file flag is 1. Writing the same value logs nothing.
    if (report == 1 && old != value && row.in_file == 1) {
        elog_st_report_cn(103, 0, 3, row.name, static_cast<int32_t>(old),
                          static_cast<int32_t>(value));
    }
    store_u32(row.cur, value);
    ini_leave();
}

// Always asks for the report, so changes of rows marked in_file are logged.
void ini_set_value(uint32_t index, uint32_t value)
{
    ini_set_value_low(index, value, 1);
}

void ini_set_double_value_low(uint32_t index, int32_t report, double value)
{
    WV_ASSERT(index < WVINI_ROW_COUNT);
    const wvini_alterable &row = wvini_alter_array_1[index];
    ini_enter();
    double old = load_double(row.cur);
    // The change test is !(old == value), so writing NaN over NaN still counts as a change and is
    // reported.
    if (report == 1 && !(old == value) && row.in_file == 1) {
        elog_report_ex(ELOG_INFO, "INI parameter %s changed, the original value %f, new value %f\n",
                       row.name, old, value);
    }
    store_double(row.cur, value);
    ini_leave();
}

// Writes only the row's file slot. No report and no tenant step.
void ini_set_file_value(uint32_t index, uint32_t value)
{
    WV_ASSERT(index < WVINI_ROW_COUNT);
    ini_enter();
    store_u32(wvini_alter_array_1[index].file, value);
    ini_leave();
}

// Silently ignores indices that are not growing texts. Any failure leaves the old text in place.
// This writer does not take the ini lock; the atomic exchange is what orders writers.
void ini_set_long_str_value(uint32_t index, int32_t to_file, const char *text, uint32_t length)
{
    if (!ini_is_long_text(index)) {
        return;
    }
    // A null text is stored as an empty one in a fresh buffer rather than clearing the pointer.
    if (text == nullptr) {
        text = "";
        length = 0;
    }
    // Only the two cache-table texts have a length cap; a value over 32767 bytes is dropped. The
    // other three take any length.
    if ((index == WVINI_IDX_RS_CACHE_TABLES || index == WVINI_IDX_CLT_CACHE_TABLES) &&
        length > 32767) {
        return;
    }
    // to_file != 0 targets the temp record, and anything else the global one.
    wvini_info *rec = to_file != 0 ? &temp_ini_info : &global_ini_info;
    char **ref = long_ref(rec, index);
    char *inl = long_inline(rec, index);
    // Readers take the text without the lock and may hold it as long as they
    // like, so a buffer is never written once published: every value goes
    // into a buffer of its own, published whole, and the one it replaces is
    // kept until the trash is cleared. (Copying a value over the current one
    // let a reader see the two mixed.)
    char *buf = static_cast<char *>(os_malloc(uint64_t(length) + 1));
    // On allocation failure the previous value stays published.
    if (buf == nullptr) {
        return;
    }
    store_text(buf, text, length);
    // The exchange hands each writer a distinct old pointer, so two racing writers never trash the
    // same buffer.
    char *old = __atomic_exchange_n(ref, buf, __ATOMIC_ACQ_REL);
    // The inline buffer is part of the record and was never allocated, so it is not handed to the
    // trash.
    if (old != nullptr && old != inl) {
        ini_discard_buffer(old);
    }
}

namespace
{

// A path of the server log keeps no trailing '/'.
size_t trimmed_len(uint32_t index, const char *text, size_t len)
{
    // Only the server-log path is trimmed, and only one '/': "a/b/" becomes "a/b", while "/" alone
    // (length 1) is kept.
    if (index == WVINI_IDX_SVR_LOG_FILE_PATH && len > 1 && text[len - 1] == '/') {
        return len - 1;
    }
    return len;
}

} // namespace

// Dispatches growing texts to the long setter. Non-text rows are ignored, and other texts go to
// the slot writer.
void ini_set_str_value(uint32_t index, const char *text)
{
    WV_ASSERT(index < WVINI_ROW_COUNT);
    if (ini_is_long_text(index)) {
        ini_set_long_str_value(index, 0, text, text != nullptr ? uint32_t(strlen(text)) : 0);
        return;
    }
    if (ini_para_type[index] != INI_TYPE_TEXT) {
        return;
    }
    // A null text counts as length 0, so trimmed_len never reads through it.
    size_t len = text != nullptr ? strlen(text) : 0;
    // A text must leave room for its terminator: the longest accepted is ini_text_cap[index] - 1
    // bytes. Longer ones are dropped whole, not cut.
    if (len >= ini_text_cap[index]) {
        return; // never past the slot
    }
    // The length passed may be one less than strlen after trimming; the terminator tail ends the
    // text at that length.
    ini_text_slot_write(index, text != nullptr ? text : "", trimmed_len(index, text, len),
                        ini_text_tail::terminator);
}

// bytes need no NUL of their own. length decides what is written.
void ini_set_str_value_with_len(uint32_t index, const char *bytes, uint32_t length)
{
    WV_ASSERT(index < WVINI_ROW_COUNT);
    if (ini_is_long_text(index)) {
        ini_set_long_str_value(index, 0, bytes, bytes != nullptr ? length : 0);
        return;
    }
    // A null pointer is ignored for short texts, while for growing texts it stores an empty value.
    if (ini_para_type[index] != INI_TYPE_TEXT || bytes == nullptr) {
        return;
    }
    // The last byte of a text slot is never written, so the slot always ends
    // in a terminator.
    if (length >= ini_text_cap[index]) {
        return;
    }
    // The trailing '/' of a log path becomes the terminator in the same write.
    if (trimmed_len(index, bytes, length) < length) {
        // Writes length - 1 bytes, so the trailing '/' lands where the terminator goes.
        ini_text_slot_write(index, bytes, length - 1, ini_text_tail::terminator);
    } else {
        ini_text_slot_write(index, bytes, length, ini_text_tail::none);
    }
}

// Stores into any record without the ini lock and without a version bump, unlike the double and
// string variants.
void ini_set_ini_info_value(wvini_info *record, uint32_t index, uint32_t value)
{
    WV_ASSERT(index < WVINI_ROW_COUNT);
    store_u32(ini_slot(record, index), value);
}

void ini_set_ini_info_value_double(wvini_info *record, uint32_t index, double value)
{
    WV_ASSERT(index < WVINI_ROW_COUNT);
    store_double(ini_slot(record, index), value);
    ini_dynamic_version_inc();
}

int32_t ini_commit_write_str_validate(sess_ctx *sess, const char *text, int32_t *wait);

// Writes a text into a given record, even the default or temp one. Growing texts go to their
// inline buffer, not to a new published one.
void ini_set_ini_info_value_string(sess_ctx *sess, wvini_info *record, uint32_t index,
                                   const char *text)
{
    WV_ASSERT(index < WVINI_ROW_COUNT);
    if (ini_para_type[index] != INI_TYPE_TEXT) {
        return;
    }
    char *dst;
    size_t cap;
    // Growing texts are capped at 512 bytes here, the inline buffer's size, whatever their
    // long-setter cap.
    if (ini_is_long_text(index)) {
        dst = long_inline(record, index);
        cap = 512;
    } else {
        dst = static_cast<char *>(ini_slot(record, index));
        cap = ini_text_cap[index];
    }
    size_t len = text != nullptr ? strlen(text) : 0;
    if (len >= cap) {
        return;
    }
    // The global record's short texts go through the slot writer. Every other case zero-fills the
    // whole slot first, so no bytes of a longer old text survive after the new one.
    if (record == &global_ini_info && !ini_is_long_text(index)) {
        ini_text_slot_write(index, text != nullptr ? text : "", len, ini_text_tail::zeros);
    } else {
        memset(dst, 0, cap);
        if (len > 0) {
            memcpy(dst, text, len);
        }
    }
    // After a COMMIT_WRITE text is stored, it is validated from the record. Only a successful
    // validation updates commit_write_mode, with wait starting at 1 if the validator leaves it
    // alone.
    if (index == WVINI_IDX_COMMIT_WRITE) {
        int32_t wait = 1;
        if (ini_commit_write_str_validate(sess, dst, &wait) == 0) {
            record->d.commit_write_mode = static_cast<uint32_t>(wait);
        }
    }
    ini_dynamic_version_inc();
}

int32_t ini_dynamic_version_inc(void)
{
    return 0;
}

// Only safe to call when no reader still holds a discarded text. Every buffer queued so far is
// freed at once.
void ini_clear_trash(void)
{
    pthread_mutex_lock(&trash_mutex);
    if (trash != nullptr) {
        for (char *p : *trash) {
            os_free(p);
        }
        trash->clear();
    }
    pthread_mutex_unlock(&trash_mutex);
}

// ---- Fixed parameters and derived values ----------------------------------------

uint32_t ini_mem_pool_size(void)
{
    // These accessors read current values through ini_cur_u32 with no tenant step.
    return ini_cur_u32(WVINI_IDX_MEMORY_POOL);
}
uint32_t ini_huge_buffer_size(void)
{
    return ini_cur_u32(WVINI_IDX_HUGE_BUFFER);
}
uint32_t ini_sys_buffer_size(void)
{
    return ini_cur_u32(WVINI_IDX_BUFFER);
}
uint32_t ini_sys_buffer_size_upper(void)
{
    return ini_cur_u32(WVINI_IDX_MAX_BUFFER);
}
uint32_t ini_sys_buffer_keep_size(void)
{
    return ini_cur_u32(WVINI_IDX_KEEP);
}
uint32_t ini_sys_buffer_recycle_size(void)
{
    return ini_cur_u32(WVINI_IDX_RECYCLE);
}
uint32_t ini_sys_buffer_rollseg_size(void)
{
    return ini_cur_u32(WVINI_IDX_ROLLSEG);
}
// temp_dbs, max_data_len and the versions below are read from the global record's d fields without
// atomics.
uint32_t ini_temp_dbs(void)
{
    return global_ini_info.d.temp_dbs;
}
char *ini_temp_path(void)
{
    return ini_text_slot_read(WVINI_IDX_TEMP_PATH);
}
// Read and set with the atomic double helpers, so a reader never sees half of a rate being stored.
double ini_ckpt_flush_rate(void)
{
    return load_double(&global_ini_info.p.ckpt_flush_rate);
}
double ini_ckpt_flush_rate_set(double rate)
{
    double old = load_double(&global_ini_info.p.ckpt_flush_rate);
    // Only rates in (0, 100] are stored. 0 or 150 leaves the rate as it was, and the old rate is
    // returned either way.
    if (rate > 0 && rate <= 100) {
        store_double(&global_ini_info.p.ckpt_flush_rate, rate);
    }
    return old;
}
uint32_t ini_get_ckpt_flush_pages(void)
{
    return ini_cur_u32(WVINI_IDX_CKPT_FLUSH_PAGES);
}
uint32_t ini_get_ckpt_rlog_size(void)
{
    uint32_t v = ini_cur_u32(WVINI_IDX_CKPT_RLOG_SIZE);
    // A stored 0 is never returned: it reads as 4294967294. The same holds for dirty pages below.
    return v == 0 ? 4294967294u : v;
}
uint32_t ini_get_ckpt_dirty_pages(void)
{
    uint32_t v = ini_cur_u32(WVINI_IDX_CKPT_DIRTY_PAGES);
    return v == 0 ? 4294967294u : v;
}
uint32_t ini_get_ckpt_interval(void)
{
    return ini_cur_u32(WVINI_IDX_CKPT_INTERVAL);
}
char *ini_get_instance_name(void)
{
    return ini_text_slot_read(WVINI_IDX_INSTANCE_NAME);
}
char *ini_get_instance_addr(void)
{
    // An empty address is filled on first use with the first local IP, stored through
    // ini_set_str_value, and then read back from the slot.
    if (ini_text_slot_read(WVINI_IDX_INSTANCE_ADDR)[0] == '\0') {
        char ip[UTL_IP_TEXT_SIZE + 1];
        ip_get_first_local_ip(ip);
        ini_set_str_value(WVINI_IDX_INSTANCE_ADDR, ip);
    }
    return ini_text_slot_read(WVINI_IDX_INSTANCE_ADDR);
}
uint32_t ini_get_instance_port(void)
{
    return ini_cur_u32(WVINI_IDX_PORT_NUM);
}
uint32_t ini_get_compatible_mode(void)
{
    return ini_cur_u32(WVINI_IDX_COMPATIBLE_MODE);
}
// These three are true only in compatible mode 4 with the matching MY_STRICT_TABLES bit clear: bit
// 1 here, then 2 and 4. With the setting 5, only the varchar test answers 1.
int32_t ini_is_mysql_fault_tolerant(void)
{
    return ini_cur_u32(WVINI_IDX_COMPATIBLE_MODE) == 4 &&
           (ini_cur_u32(WVINI_IDX_MY_STRICT_TABLES) & 1u) == 0;
}
int32_t ini_is_mysql_illegal_varchar_cast_digit(void)
{
    return ini_cur_u32(WVINI_IDX_COMPATIBLE_MODE) == 4 &&
           (ini_cur_u32(WVINI_IDX_MY_STRICT_TABLES) & 2u) == 0;
}
int32_t ini_is_mysql_div_zero(void)
{
    return ini_cur_u32(WVINI_IDX_COMPATIBLE_MODE) == 4 &&
           (ini_cur_u32(WVINI_IDX_MY_STRICT_TABLES) & 4u) == 0;
}
uint32_t ini_get_timer_flag(void)
{
    return ini_cur_u32(WVINI_IDX_TIMER_INI);
}
uint32_t ini_get_svr_log_switch_count(void)
{
    return ini_cur_u32(WVINI_IDX_SVR_LOG_SWITCH_COUNT);
}
uint32_t ini_get_global_page_size(void)
{
    return ini_cur_u32(WVINI_IDX_GLOBAL_PAGE_SIZE);
}
// Stores the current value directly, with no lock and no change report.
void ini_set_global_page_size(uint32_t size)
{
    store_u32(wvini_alter_array_1[WVINI_IDX_GLOBAL_PAGE_SIZE].cur, size);
}
uint32_t ini_get_global_page_tail_size(void)
{
    return ini_cur_u32(WVINI_IDX_PAGE_TAIL_SIZE);
}
uint32_t ini_get_global_extent_size(void)
{
    return ini_cur_u32(WVINI_IDX_GLOBAL_EXTENT_SIZE);
}
uint32_t ini_get_global_log_page_size(void)
{
    return ini_cur_u32(WVINI_IDX_GLOBAL_LOG_PAGE_SIZE);
}
uint32_t ini_get_max_data_len(void)
{
    return global_ini_info.d.max_data_len;
}
uint32_t ini_get_max_innr_data_len(void)
{
    // Widened to 64 bits so the doubling cannot overflow before dividing: 8000 gives 3200.
    return uint32_t(uint64_t(global_ini_info.d.max_data_len) * 2 / 5);
}
uint32_t ini_get_page_free_size(void)
{
    // Page size less tail size less 102. This is the same sum that
    // ini_other_init_after_sysinfo_read stores in page_free_size.
    return ini_get_global_page_size() - ini_get_global_page_tail_size() - 102;
}
uint32_t ini_get_max_rec_len(void)
{
    return ini_get_page_free_size() / 2;
}
void *ini_get_cur_time(void)
{
    return global_ini_info.d.cur_time;
}
uint32_t ini_get_global_version(void)
{
    return global_ini_info.d.global_version;
}
uint32_t ini_get_db_version(void)
{
    return global_ini_info.d.db_version;
}
uint32_t ini_get_pseg_version(void)
{
    return global_ini_info.d.pseg_version;
}

void ini_get_global_version_str(char *dst, uint32_t n)
{
    uint32_t v = global_ini_info.d.global_version;
    char buf[32];
    snprintf(buf, sizeof buf, "V%d.%d.%d.%d", int(v >> 24), int((v >> 16) & 0xFF),
             int((v >> 8) & 0xFF), int(v & 0xFF));
    size_t len = strlen(buf);
    if (len > n) {
        len = n;
    }
    memcpy(dst, buf, len);
    dst[len] = '\0';
}

void ini_get_ini_path(char *dst)
{
    // Copies a fixed 256 bytes and terminates at dst[256], so dst must hold 257 bytes whatever the
    // path's length.
    memcpy(dst, global_ini_info.d.ini_path, 256);
    dst[256] = '\0';
}

// ---- Other operations ------------------------------------------------------------

uint32_t ini_max_data_len_calc(void)
{
    uint32_t page = ini_get_global_page_size();
    uint32_t tail = ini_get_global_page_tail_size();
    // Halves what is left of the page and rounds down to a multiple of 100. Page 8192 with tail 4:
    // 8192 - 82 - 4 - 122 = 7984, halved 3992, stored as 3900.
    return ((page - 82 - tail - 122) / 2) / 100 * 100;
}

// Run after the page settings are known. Every value here is derived from the current page, tail
// and extent sizes, so they must be final first.
void ini_other_init_after_sysinfo_read(void)
{
    uint32_t page = ini_get_global_page_size();
    uint32_t tail = ini_get_global_page_tail_size();
    global_ini_info.d.page_free_size = page - tail - 102;
    global_ini_info.d.sysinfo_applied = 1;
    store_u32(&global_ini_info.p.global_page_tail_pos, page - tail);
    // 0 - page in unsigned arithmetic: for a power-of-two page such as 8192 this is 0xFFFFE000, a
    // mask that clears the offset within a page.
    store_u32(&global_ini_info.p.global_page_size_mask, 0u - page);
    global_ini_info.d.max_data_len = ini_max_data_len_calc();
    store_u32(&global_ini_info.p.global_inode_n, 56);
    // page / 64, and the page count below is that figure times the extent size: 8192 gives 128.
    store_u32(&global_ini_info.p.global_extent_n, page / 64);
    store_u32(&global_ini_info.p.global_page_n, page / 64 * ini_get_global_extent_size());
    store_u32(&global_ini_info.p.global_cpu_n, static_cast<uint32_t>(cpu_get_cpu_num()));
}

uint32_t ini_get_db_version_ddl_lock(void)
{
    return __atomic_load_n(&db_version_ddl_lock, __ATOMIC_RELAXED);
}

void ini_set_db_version_ddl_lock(uint32_t word)
{
    __atomic_store_n(&db_version_ddl_lock, word, __ATOMIC_RELAXED);
}

// Builds [config_path/]##wv_<name>_<seconds>.ini. With no config path, name "x" and time 100 it
// writes "##wv_x_100.ini" and returns 14.
int32_t ini_gen_tmp_ini_path(char *buf, const char *name)
{
    // The caller's buffer holds a path: 257 bytes; a longer name is cut there.
    int n;
    // The seconds come from time() cast to int, so two calls in the same second with the same name
    // give the same path.
    long now = static_cast<long>(time(nullptr));
    if (global_ini_info.p.config_path[0] != '\0') {
        n = snprintf(buf, 257, "%s%s##wv_%s_%d.ini", global_ini_info.p.config_path, "/", name,
                     static_cast<int>(now));
    } else {
        n = snprintf(buf, 257, "##wv_%s_%d.ini", name, static_cast<int>(now));
    }
    // snprintf returns the full length it wanted. Capping at 256 makes the return match what a cut
    // name actually left in buf.
    return n < 257 ? n : 256;
}

// Rebuilds the list from scratch on each call: old names are freed first, so a null or empty text
// leaves it empty.
void ini_exclude_db_name_calc(const char *text)
{
    exclude_built = true;
    list_free(&exclude_names);
    if (text == nullptr || text[0] == '\0') {
        return;
    }
    const char *p = text;
    const char *comma;
    bool any = false;
    // Each piece before a comma is kept if under 129 bytes, even an empty one, so "a,,b," yields
    // "a", "" and "b". Spaces are kept as written.
    while ((comma = strchr(p, ',')) != nullptr) {
        any = true;
        size_t len = size_t(comma - p);
        if (len < 129) {
            ini_name_node *n = new_node(p, len);
            if (n != nullptr) {
                list_append(&exclude_names, n);
            }
        }
        p = comma + 1;
    }
    size_t len = strlen(p);
    // The piece after the last comma is kept only if non-empty and at most 128 bytes. With no
    // comma at all, the whole text is kept if at most 128 bytes.
    if ((any && len > 0 && len <= 128) || (!any && len <= 128)) {
        ini_name_node *n = new_node(p, len);
        if (n != nullptr) {
            list_append(&exclude_names, n);
        }
    }
}

int32_t is_exclude_db_name(const char *name)
{
    if (name == nullptr) {
        return 0;
    }
    // The compare follows GLOBAL_STR_CASE_SENSITIVE at call time: 1 compares exactly, any other
    // value ignores case.
    bool sensitive = ini_cur_u32(WVINI_IDX_GLOBAL_STR_CASE_SENSITIVE) == 1;
    for (ini_name_node *n = exclude_names.first; n != nullptr; n = n->next) {
        if ((sensitive ? strcmp(n->name, name) : strcasecmp(n->name, name)) == 0) {
            return 1;
        }
    }
    return 0;
}

ini_name_list *ini_get_exclude_db_name(void)
{
    return &exclude_names;
}

// Does nothing unless a build ran since the last deinit.
void ini_get_exclude_db_name_deinit(void)
{
    if (!exclude_built) {
        return;
    }
    list_free(&exclude_names);
    exclude_built = false;
}

// Appends to the caller's list, so earlier items stay. Every failure pushes an error on the
// session stack and returns its code.
int32_t ini_file_name_convert_insert(sess_ctx *sess, const char *text, ini_name_list *list)
{
    static const char fn[] = "ini_file_name_convert_insert";
    size_t tlen = strlen(text);
    // A trailing comma is refused outright with -3503.
    if (tlen > 0 && text[tlen - 1] == ',') {
        wverr_stk_push(sess, -3503, fn, 5);
        return -3503;
    }
    size_t commas = 0;
    for (const char *q = text; *q != '\0'; ++q) {
        commas += *q == ',';
    }
    // An even comma count, including none, is refused with -915. Accepted text therefore always
    // has an even number of pieces: " a , b" has one comma and yields "a" and "b".
    if (commas % 2 == 0) {
        wverr_stk_push(sess, -915, fn, 5);
        return -915;
    }
    const char *p = text;
    const char *comma;
    while ((comma = strchr(p, ',')) != nullptr) {
        // Only spaces and tabs are skipped in front. Trailing trimming also drops newlines and
        // carriage returns.
        while (p < comma && (*p == ' ' || *p == '\t')) {
            ++p;
        }
        size_t len = size_t(comma - p);
        while (len > 0 && is_blank(p[len - 1])) {
            --len;
        }
        // An over-long piece destroys the whole list, including items present before this call,
        // before the error is returned.
        if (len > 256) {
            ini_file_name_convert_lst_destroy(list);
            wverr_stk_push(sess, -3503, fn, 5);
            return -3503;
        }
        ini_name_node *n = new_node(p, len);
        // An allocation failure returns -503 but leaves the items added so far in the list.
        if (n == nullptr) {
            wverr_stk_push(sess, -503, fn, 5);
            return -503;
        }
        list_append(list, n);
        p = comma + 1;
    }
    // The last piece is trimmed in front only. Trailing blanks stay part of it.
    while (*p == ' ' || *p == '\t') {
        ++p;
    }
    size_t len = strlen(p);
    if (len > 256) {
        ini_file_name_convert_lst_destroy(list);
        wverr_stk_push(sess, -3503, fn, 5);
        return -3503;
    }
    ini_name_node *n = new_node(p, len);
    if (n == nullptr) {
        wverr_stk_push(sess, -503, fn, 5);
        return -503;
    }
    list_append(list, n);
    return 0;
}

void ini_file_name_convert_lst_destroy(ini_name_list *list)
{
    if (list != nullptr) {
        list_free(list);
    }
}

// name must be non-null. The name is copied, so the caller keeps ownership of its string.
int32_t ini_load_htab_insert(const char *name, wvini_info *record)
{
    ini_name_node *n = new_node(name, strlen(name));
    if (n == nullptr) {
        return -503;
    }
    list_append(&record->d.load_htab, n);
    return 0;
}

void ini_load_htab_destroy(wvini_info *record)
{
    list_free(&record->d.load_htab);
}

// Inputs 0 to 3 come back unchanged. Larger n gives the smallest prime at or above it by odd trial
// division: 10 gives 11, 4 gives 5.
uint32_t ini_find_prime(uint32_t n)
{
    if (n <= 3) {
        return n;
    }
    // An even candidate fails at once. The 64-bit counter keeps c and d * d from wrapping during
    // the search.
    for (uint64_t c = n;; ++c) {
        bool prime = c % 2 != 0;
        for (uint64_t d = 3; prime && d * d <= c; d += 2) {
            prime = c % d != 0;
        }
        if (prime) {
            return static_cast<uint32_t>(c);
        }
    }
}

// Returns 100 for a null address, one over 64 bytes, or when all five slots are taken. The same
// address may be stored twice.
int32_t ini_ha_inst_check_ip_set(wvini_info *record, const char *ip)
{
    if (ip == nullptr || strlen(ip) > 64) {
        return 100;
    }
    char *list = record->p.ha_other_inst_ip;
    // Five slots of 65 bytes each. The first empty slot is cleared whole and the address copied
    // in, leaving at least one terminating zero.
    for (int i = 0; i < 5; ++i) {
        char *e = list + i * 65;
        if (e[0] == '\0') {
            memset(e, 0, 65);
            memcpy(e, ip, strlen(ip));
            return 0;
        }
    }
    return 100;
}

void ini_ha_inst_check_ip_get(uint32_t i, char *out)
{
    memset(out, 0, 65);
    // out must hold 65 bytes. An index above 4 leaves it zeroed, an empty text.
    if (i > 4) {
        return;
    }
    memcpy(out, global_ini_info.p.ha_other_inst_ip + i * 65, 64);
    out[64] = '\0';
}

int32_t ini_get_old_rowid_info(sess_ctx *sess, int32_t *epno_bits, int32_t *real_bits,
                               uint32_t *max_hpno, uint32_t *max_epno)
{
    (void)sess;
    // The layout is computed on the first call only. Every later call returns the same numbers.
    pthread_once(&rowid_once, rowid_compute);
    if (epno_bits != nullptr) {
        *epno_bits = rowid_epno_bits;
    }
    if (real_bits != nullptr) {
        *real_bits = rowid_real_bits;
    }
    if (max_hpno != nullptr) {
        *max_hpno = rowid_max_hpno;
    }
    if (max_epno != nullptr) {
        *max_epno = rowid_max_epno;
    }
    return 0;
}

void ini_enter(void)
{
    os_mutex2_enter(&ini_mutex);
}

void ini_leave(void)
{
    os_mutex2_exit(&ini_mutex);
}

// The seam is installed on every call. Only the lock creation is guarded.
void ini_mutex_create(void)
{
    // The data layer sits below this module and reads its parameters
    // through a seam; from the store's set-up on it answers from the store.
    ini_para_seam_install();
    // Every read of the file asks for the lock; it is made once.
    if (!ini_mutex_made) {
        os_mutex2_create(&ini_mutex);
        ini_mutex_made = true;
    }
}

// Frees the lock only if it was made and clears the flag, so a later ini_mutex_create makes it
// again.
void ini_mutex_free(void)
{
    if (ini_mutex_made) {
        os_mutex2_free(&ini_mutex);
        ini_mutex_made = false;
    }
}

} // extern "C"
