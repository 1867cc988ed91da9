// The call interface's process-wide state: start-up and shut-down, every
// client setting with its getter and setter, and the lists looked up by
// service name (service elements, keyword tables, result-set cache settings,
// the service-name list, remap and TLS user lists).
#pragma once

#include <stdint.h>

#include "wv/os_mutex.h"
#include "wv/sess_ctx.h"
#include "wv/wpi_mem_track.h"
#include "wv/wv_base.h"
#include "wv/wv_svc_conf.h"

WV_BEGIN_DECLS

// The module's context carries SESS_FLAG_WPI (sess_ctx.h) only.

#define WPI_APP_NAME_SIZE 129
#define WPI_WVSVC_PATH_SIZE 520
#define WPI_LOGIN_CERT_SIZE 257
#define WPI_SHAKE_CRYPTO_SIZE 129
#define WPI_PATH_SIZE 257
#define WPI_SSL_MAX 64
#define WPI_SSL_NAME_SIZE 129
#define WPI_SSL_DIR_SIZE 257

// ---- Start-up -------------------------------------------------------------

int32_t wpi_init_low(void);
int32_t wpi_deinit_low(void);
void wpi_init_enter(void);
int32_t wpi_init_leave(void);
int32_t wpi_init_n_fix_inc(void);
int32_t wpi_init_n_fix_dec(void);
int32_t wpi_init_count(void);
void wpi_mdl_set_initialized(uint8_t flag);
// The zone-id settings of the file's global part; answers the reading's
// status (CONF_E_NO_MEMORY: nothing was taken).
int32_t wpi_read_cfg_ipv6_zid_flag(int32_t *flag, char *zid_text);
// Copies every value the reading set into the module (start-up step 12);
// takes the lists and arrays it keeps out of the record.
void wpi_mdl_copy_conf(conf_global_conf *conf);

// ---- The record's defaults and its release --------------------------------

void wpi_init_module_ele(void);
void wpi_deinit_module_ele(void);

// The module mutex: serialises the start of the TCP detect thread.
void wpi_module_svc_mutex_enter(void);
void wpi_module_svc_mutex_exit(void);

// Copies the settings a new connection starts from into it.
struct wpi_con;
void wpi_mdl_init_con_settings(struct wpi_con *con);

sess_ctx *wpi_mdl_get_env(void);
const char *wpi_mdl_get_app_name(void);
const char *wpi_mdl_get_os(void);
// The executable name of this process, at most len bytes and a terminator.
void wpi_get_app_name(char *buffer, int32_t len);

// ---- Settings --------------------------------------------------------------

#define WPI_MDL_SETTING(type, name)                                                                \
    type wpi_mdl_get_##name(void);                                                                 \
    void wpi_mdl_set_##name(type value);
WPI_MDL_SETTING(uint8_t, compress_msg)
WPI_MDL_SETTING(uint8_t, msgcpr_fun_id)
WPI_MDL_SETTING(int64_t, switch_time)
WPI_MDL_SETTING(int64_t, switch_intv)
WPI_MDL_SETTING(uint8_t, login_encrypt)
WPI_MDL_SETTING(int32_t, langid)
WPI_MDL_SETTING(int32_t, local_coding)
WPI_MDL_SETTING(int16_t, tz)
WPI_MDL_SETTING(uint8_t, dec2doub)
WPI_MDL_SETTING(uint8_t, chr_chk)
WPI_MDL_SETTING(uint8_t, chr_trunc)
WPI_MDL_SETTING(uint16_t, login_mode)
WPI_MDL_SETTING(int32_t, ep_selection)
WPI_MDL_SETTING(int32_t, auto_reconnect)
WPI_MDL_SETTING(uint8_t, rw_sep)
WPI_MDL_SETTING(int32_t, rw_sep_percent)
WPI_MDL_SETTING(int32_t, inet_type)
WPI_MDL_SETTING(int32_t, enable_udp)
WPI_MDL_SETTING(int32_t, udp_trace_mode)
WPI_MDL_SETTING(int32_t, udp_max_idle)
WPI_MDL_SETTING(int32_t, udp_btu_count)
WPI_MDL_SETTING(int32_t, connect_timeout)
WPI_MDL_SETTING(int32_t, ipv6_zid_flag)
WPI_MDL_SETTING(uint8_t, login_wsc_ctrl)
WPI_MDL_SETTING(int32_t, tcp_ack_timeout)
WPI_MDL_SETTING(uint8_t, prepare_opt)
WPI_MDL_SETTING(int32_t, vchr_mxsz_desc)
WPI_MDL_SETTING(int32_t, c2p_rebuild_mode)
WPI_MDL_SETTING(uint8_t, msg_chk)
WPI_MDL_SETTING(uint8_t, ukey_login)
WPI_MDL_SETTING(uint8_t, use_sess_pool)
WPI_MDL_SETTING(int32_t, sess_cache_num)
WPI_MDL_SETTING(uint8_t, tcp_detect)
WPI_MDL_SETTING(uint8_t, fnum2char_mode)
WPI_MDL_SETTING(int32_t, detect_timeout)
WPI_MDL_SETTING(uint8_t, can_modify)
#undef WPI_MDL_SETTING

// Texts: the getters point into the record; the setters copy at most the
// field's size less one and terminate; null stores an empty text.
const char *wpi_mdl_get_login_cert(void);
void wpi_mdl_set_login_cert(const char *text);
const char *wpi_mdl_get_shake_crypto(void);
void wpi_mdl_set_shake_crypto(const char *text);
void wpi_mdl_get_wallet_dir(char *buffer);
void wpi_mdl_set_wallet_dir(const char *text);
const char *wpi_mdl_get_libssl_path(void);
void wpi_mdl_set_libssl_path(const char *text);
// Takes the array over (an allocation of os_malloc); freed at shut-down.
void wpi_mdl_set_reconnect_errors(int32_t *codes, int32_t count);
void wpi_mdl_get_reconnect_errors(int32_t **codes, int32_t *count);

// ---- Service elements ------------------------------------------------------

#define WPI_SVC_HOST_SIZE 66
#define WPI_SVC_NAME_SIZE 129
#define WPI_SVC_HASH_SIZE 100

// One address of a service: 68 bytes.
typedef struct svc_addr {
    char host[WPI_SVC_HOST_SIZE];
    uint16_t port;
} svc_addr;
WV_STATIC_ASSERT(sizeof(svc_addr) == 68, "svc_addr size");

// A connection's resolved address list, one mark per address.
typedef struct con_svc {
    int32_t n_addrs;
    svc_addr *addrs;
    uint8_t *marks;
} con_svc;

typedef struct wpi_svc_ele {
    int64_t created;
    char name[WPI_SVC_NAME_SIZE];
    int32_t n_addrs;
    int32_t capacity;
    svc_addr inline_addrs[2];
    svc_addr *addrs;
    uint8_t inline_marks[8];
    uint8_t *marks;
    struct wpi_svc_ele *prev;
    struct wpi_svc_ele *next;
    struct wpi_svc_ele *hash_next;
} wpi_svc_ele;
WV_STATIC_ASSERT(sizeof(wpi_svc_ele) == 336, "wpi_svc_ele size");

void wpi_mdl_svc_enter(void);
void wpi_mdl_svc_exit(void);
// Bucket of a name: (fold XOR 0x62946A4F) modulo 100.
uint32_t wpi_svc_bucket(const char *name);
// The element of that name (ignoring case), or null; the caller holds the
// service mutex.
wpi_svc_ele *wpi_mdl_find_svc_ele(const char *name);
void wpi_mdl_add_svc_ele(const char *name, const con_svc *list);
void wpi_mdl_destory_svc_ele(wpi_svc_ele *ele, uint32_t fold);
void wpi_mdl_reset_svc_ele_stat(const char *name);
void wpi_mdl_svc_set_stat(const char *name, int32_t index, const svc_addr *addr, uint8_t mark);
int32_t wpi_mdl_svc_ele_count(void);
uint32_t wpi_mdl_get_svc_ip_seed(void);

// ---- Keyword tables and result-set cache settings -------------------------

#define WPI_KW_BUCKETS 500
#define WPI_KW_MAX_LEN 32

typedef struct wpi_kw_node {
    struct wpi_kw_node *next;
    uint64_t reserved;
    char word[WPI_KW_MAX_LEN + 1];
} wpi_kw_node;

typedef struct wpi_kw_table {
    uint32_t n_buckets;
    wpi_kw_node *buckets[WPI_KW_BUCKETS];
} wpi_kw_table;

typedef struct wpi_kw_entry {
    const char *name; // null for the unnamed, global entry
    wpi_kw_table *table;
    struct wpi_kw_entry *prev;
    struct wpi_kw_entry *next;
} wpi_kw_entry;

// The cache record of one service; the cached result sets themselves hang
// in its tables.
typedef struct wpi_rs_cache_info {
    int32_t capacity; // megabytes
    int32_t refresh_freq;
    struct wpi_sql_info_node **hash1; // by the key of the texts
    struct wpi_cr_node **hash2;       // by the full key
    uint32_t n_buckets2;              // grows with the entries
    os_mutex2 mutex;
    int32_t n_cached;
    struct wpi_cr_node *first; // most recently used
    struct wpi_cr_node *last;
    uint64_t bytes_used;
} wpi_rs_cache_info;

typedef struct wpi_rs_entry {
    const char *name;
    wpi_rs_cache_info *info;
    struct wpi_rs_entry *prev;
    struct wpi_rs_entry *next;
    wpi_rs_cache_info info_inline;
} wpi_rs_entry;

void wpi_init_key_mark_array(void);
const uint8_t *wpi_mdl_get_key_mark_array(void);
void wpi_mdl_set_key_words(const char *name, const char *text, int32_t replace);
void wpi_mdl_set_key_words_low(wpi_kw_table *table, const char *text);
// Length of the trimmed piece start..end (exclusive) copied upper-cased into
// buffer; 0 when it is empty or longer than 32.
int32_t wpi_get_key_word(const char *start, const char *end, char *buffer);
void wpi_key_word_add(wpi_kw_table *table, const char *word);
// 1 when the word (any case) is in the table.
int32_t wpi_key_word_find(const wpi_kw_table *table, const char *word, int32_t len);
uint8_t wpi_mdl_free_key_words_hash(const char *name, int32_t replace);
void wpi_mdl_free_key_words_hash_all(void);
// The table of the named entry, else the unnamed one when it heads the list,
// else null. Read without a lock.
wpi_kw_table *wpi_mdl_find_key_words(const char *name);
// A table of its own for the service a connection took from its own
// service-name file, filled from the text; null when memory runs out.
wpi_kw_table *wpi_mdl_new_key_words(const char *text);
void wpi_mdl_free_key_words_table(wpi_kw_table *table);
// The keyword table a connection's statements quote by: the one of the
// service its own file gave, when that file gave one; for a service of
// that file without one, only the unnamed (process-wide) table, never a
// named entry of the global file; else the module's look-up by its
// service name. Null when there is none.
const wpi_kw_table *wpi_mdl_get_enable_keyword_replace(const struct wpi_con *con);

int32_t wpi_init_rs_cache_info(wpi_rs_cache_info *info, int32_t size, int32_t refresh);
void wpi_mdl_set_enable_rs_cache(const char *name, int32_t on, int32_t size, int32_t refresh,
                                 int32_t replace);
uint8_t wpi_free_cached_rs(const char *name, int32_t replace);
void wpi_free_cached_rs_all(void);
wpi_rs_cache_info *wpi_mdl_find_rs_cache(const char *name);
// A cache record of its own for the service of a connection's own
// service-name file; null when memory runs out. The free drops its cached
// result sets first.
wpi_rs_cache_info *wpi_new_rs_cache_info(int32_t size, int32_t refresh);
void wpi_free_rs_cache_info(wpi_rs_cache_info *info);

// The IPv6 zone-id lists of the services whose sections give zone ids. An
// entry's list lives until shut-down (a refresh changes it in place), so a
// connection may keep a pointer to it.
typedef struct comm_zid_adapt comm_zid_adapt;
typedef struct wpi_zid_entry {
    const char *name;
    comm_zid_adapt *adapt;
    struct wpi_zid_entry *prev;
    struct wpi_zid_entry *next;
} wpi_zid_entry;

// A flag of 2 (unset) takes the module's zone-id flag. With replace 1 an
// existing list of the name is freed first; with 0 it is changed in place.
void wpi_mdl_set_zid_adapt(const char *name, const char *text, int32_t flag, int32_t replace);
// The list of the named service, or null (the transport then uses the
// process-wide one). Read without a lock.
comm_zid_adapt *wpi_mdl_find_zid_adapt(const char *name);
void wpi_free_zid_adapt_all(void);

// ---- Remap, TLS users, service-name list, refresh --------------------------

void wpi_mdl_set_address_remap_lst(conf_remap_list *list);
void wpi_mdl_set_user_remap_lst(conf_remap_list *list);
conf_remap_node *wpi_mdl_get_address_remap_node(const char *name);
conf_remap_node *wpi_mdl_get_user_remap_node(const char *name);
void wpi_mdl_set_ssl(const char *text);
int32_t wpi_mdl_get_ssl_count(void);
uint8_t wpi_mdl_get_ssl_user(const char *user, const char **password, const char **directory);

void wpi_mdl_set_svc_name_lst(conf_svc_list *list);
const conf_svc_list *wpi_mdl_get_svc_name_lst(void);
void wpi_destroy_wvsvc_nodes(void);
void wpi_mdl_set_wvsvc_infos(const char *path, int64_t mtime);
void wpi_mdl_get_wvsvc_infos(char *path, int64_t *mtime);
// Returns the configuration lock held for reading; release it with
// wpi_rw_unlock_r.
os_rwlock *wpi_refresh_cfg_val(void);
void wpi_rw_unlock_r(os_rwlock *lock);

// Start-up step 13 and the refresh: the per-service lists of every section.
void wpi_mdl_store_svc_lists(const conf_svc_list *services, int32_t replace);

// Shut-down of the lists (called by wpi_deinit_module_ele).
void wpi_svc_lists_init(void);
void wpi_svc_lists_deinit(void);

WV_END_DECLS
