/*
 * The sites of a parallel (MPP) cluster: the process-wide configuration with
 * its sites, failed sites and two hash maps; wvmpp.ini (text, read through
 * the common reader) and wvmpp.ctl (binary); the map rules, site changes at
 * run time, and the byte encodings the sites exchange.
 */
#ifndef WV_MPP_CFG_H
#define WV_MPP_CFG_H

#include <stddef.h>

#include "wv_base.h"

WV_BEGIN_DECLS

struct mal_cfg;

#define MPP_CFG_MAX_SITES 1024
#define MPP_CFG_MAP_SLOTS 10000
#define MPP_CFG_NAME_LEN 128
/* Site number of a free record. */
#define MPP_CFG_FREE_SEQNO 0xFFFFu
/* Bytes of the path buffers of mpp_cfg_get_ini_path and mpp_cfg_get_ctl_path. */
#define MPP_CFG_PATH_LEN 513
/* wvmpp.ctl: header bytes, bytes of a site record, most sites the 16-bit
   body length leaves room for. */
#define MPP_CTL_HEAD_LEN 1024
#define MPP_CTL_SITE_LEN 258
#define MPP_CTL_MAX_SITES 98

typedef struct mpp_cfg {
    char service_name[MPP_CFG_NAME_LEN + 1];
    char inst_name[MPP_CFG_NAME_LEN + 1]; /* upper case */
    uint16_t seqno;                       /* MPP_CFG_FREE_SEQNO: free record */
    uint32_t status;                      /* 0 working, 1 failed */
    struct mal_cfg *mal_site;             /* null until validated or looked up */
} mpp_cfg;

WV_STATIC_ASSERT(sizeof(mpp_cfg) == 272, "mpp_cfg is 272 bytes");

typedef struct mpp_cfg_sys_t {
    uint32_t loaded;
    uint16_t state; /* 0..5 */
    uint8_t flag_2pc;
    uint8_t failover_flag;
    uint16_t n_site;
    uint16_t n_err;
    uint16_t err_list[MPP_CFG_MAX_SITES];
    mpp_cfg sites[MPP_CFG_MAX_SITES];
    uint16_t seqno_list[MPP_CFG_MAX_SITES]; /* configuration order; entry 0 the master */
    uint16_t old_hash_map[MPP_CFG_MAP_SLOTS];
    uint16_t hash_map[MPP_CFG_MAP_SLOTS];
    mpp_cfg *self;
    uint16_t init_mode;
    uint8_t ctl_check_byte;
} mpp_cfg_sys_t;

/* ---- Lock and record ------------------------------------------------------ */

WV_EXPORT mpp_cfg_sys_t *mpp_cfg_sys_get(void);
WV_EXPORT void mpp_cfg_sys_mutex_create(void);
WV_EXPORT void mpp_cfg_sys_mutex_free(void);
WV_EXPORT void mpp_cfg_sys_enter(void);
WV_EXPORT void mpp_cfg_sys_exit(void);

/* ---- wvmpp.ini ------------------------------------------------------------- */

/* Reader callbacks of file kind 3. */
WV_EXPORT int32_t mpp_cfg_create(sess_ctx *sess, const char *name, mpp_cfg **out, const char *file);
WV_EXPORT int32_t mpp_cfg_add_value(mpp_cfg *site, const char *key, const char *value);
WV_EXPORT void mpp_cfg_init(mpp_cfg *site, const char *service_name);
/* Reads a wvmpp.ini (null: the default path) into the configuration through
   the common reader; no validation. */
WV_EXPORT int32_t mpp_cfg_read_from_ini(sess_ctx *sess, const char *path);
/* Replaces wvmpp.ini atomically: 0, -140 when it cannot be created, -4548
   when writing it fails (the old file stays whole). */
WV_EXPORT int32_t mpp_cfg_write_to_file(void);
/* Appends the site's section at text[*len]; -523 (nothing appended) when it
   does not fit cap bytes with its terminator. */
WV_EXPORT int32_t mpp_cfg_to_buf(char *text, size_t cap, size_t *len, const mpp_cfg *site);
/* buf: MPP_CFG_PATH_LEN bytes; 0, or -803 when the path does not fit. */
WV_EXPORT int32_t mpp_cfg_get_ini_path(char *buf);
WV_EXPORT int32_t mpp_cfg_get_ctl_path(char *buf);

/* ---- Validation and order --------------------------------------------------- */

WV_EXPORT int32_t mpp_cfg_sys_validate(void);
WV_EXPORT void mpp_cfg_sys_adjust(void);
WV_EXPORT void mpp_cfg_sys_clear(void);

/* ---- Look-ups (no lock) ----------------------------------------------------- */

/* Null when k is 1024 or more. */
WV_EXPORT mpp_cfg *mpp_cfg_get_by_ep_seqno(uint32_t k);
WV_EXPORT mpp_cfg *mpp_cfg_find_by_service(const char *name);
WV_EXPORT mpp_cfg *mpp_cfg_find_by_service_new(const char *name);
WV_EXPORT mpp_cfg *mpp_cfg_find_by_inst_name(const char *name);
WV_EXPORT mpp_cfg *mpp_cfg_find_by_inst_name_ex(mpp_cfg_sys_t *cfg, const char *name);
WV_EXPORT mpp_cfg *mpp_cfg_find_by_inst_name_ex2(const char *name);
WV_EXPORT int32_t mpp_cfg_get_self_seqno(void);
WV_EXPORT uint16_t mpp_cfg_get_master_seqno(void);
WV_EXPORT int32_t mpp_cfg_get_mal_seqno(uint32_t k);
WV_EXPORT int32_t mpp_cfg_get_ep_seqno_by_mal_site(uint32_t m);
WV_EXPORT int32_t mpp_cfg_get_phy_mal_site(int32_t m);
WV_EXPORT int32_t mpp_cfg_get_ep_is_ok(uint32_t k);
WV_EXPORT int32_t mpp_cfg_get_next_ok_ep(uint32_t k);
WV_EXPORT uint32_t mpp_cfg_get_n_site(void);
WV_EXPORT int32_t mpp_cfg_get_eq_seqno_arr(uint32_t max, uint32_t *n_out, uint16_t *out,
                                           int32_t only_ok);
WV_EXPORT int32_t mpp_cfg_get_mal_site_arr(uint32_t max, uint32_t *n_out, uint16_t *out,
                                           int32_t exclude, int32_t only_ok);
WV_EXPORT int32_t mpp_cfg_have_in_one_site(void);
WV_EXPORT int32_t mpp_cfg_chk_svr(const char *name, uint32_t port);
WV_EXPORT const char *mpp_cfg_get_status_name(uint32_t status);

/* ---- State and flags -------------------------------------------------------- */

WV_EXPORT void mpp_cfg_sys_get_state(uint16_t *out);
WV_EXPORT void mpp_cfg_sys_set_state(uint16_t state);
WV_EXPORT uint8_t mpp_cfg_sys_get_2pc_flag(void);
WV_EXPORT uint8_t mpp_cfg_sys_get_failover_flag(void);
WV_EXPORT void mpp_cfg_sys_set_failover_flag(uint8_t flag);
WV_EXPORT void mpp_cfg_sys_set_self(mpp_cfg *site);
WV_EXPORT void mpp_cfg_set_n_site(uint16_t n);
WV_EXPORT void mpp_cfg_sys_destroy(void);
WV_EXPORT uint32_t mpp_cfg_has_mppctl(void);
WV_EXPORT int32_t mpp_cfg_check_can_login(void);
WV_EXPORT int32_t mpp_cfg_check_can_ddl(void);
WV_EXPORT int32_t mpp_cfg_check_can_hash_opt(void);
WV_EXPORT extern const uint8_t mpp_cfg_login_map[6];
WV_EXPORT extern const uint8_t mpp_cfg_hash_opt_map[6];

/* ---- wvmpp.ctl --------------------------------------------------------------- */

WV_EXPORT int32_t mpp_cfg_sys_init(const char *path, int32_t match_self, uint16_t init_mode);
WV_EXPORT int32_t mpp_cfg_read_from_ctl(const char *path, int32_t match_self);
/* Replaces the file atomically: 0; -2191 when it cannot be created; -902
   when the records in use are not n_site; -901 over MPP_CTL_MAX_SITES sites
   (the body would pass its 16-bit length); -4548 when writing fails. */
WV_EXPORT int32_t mpp_ctl_write_to_file(const char *path, const mpp_cfg_sys_t *cfg);
WV_EXPORT int32_t mpp_ctl_flush_to_file(const char *dir);

/* ---- Hash maps, failed sites, site changes ------------------------------------ */

/* MPP_CFG_FREE_SEQNO when the slot names no site record. */
WV_EXPORT uint16_t mpp_cfg_get_ep_seqno_by_hash_fold(uint32_t hash, int32_t use_old);

/* The same look-up inline, for loops over many hashes: sys is
   mpp_cfg_sys_get(), taken once. The masked read stays inside the site table
   whatever the map holds; an entry past it answers as a free record. */
static inline uint16_t mpp_cfg_ep_seqno_by_hash_fold_in(const mpp_cfg_sys_t *sys, uint32_t hash,
                                                        int32_t use_old)
{
    const uint16_t *map = use_old != 0 ? sys->old_hash_map : sys->hash_map;
    uint32_t k = map[hash % MPP_CFG_MAP_SLOTS];
    uint16_t seqno = sys->sites[k & (MPP_CFG_MAX_SITES - 1)].seqno;
    return k < MPP_CFG_MAX_SITES ? seqno : (uint16_t)MPP_CFG_FREE_SEQNO;
}
/* 0, or -9501 (nothing more written) when a slot names a site without a
   mail site. */
WV_EXPORT int32_t mpp_cfg_get_mal_site_arr_by_hash_map(uint32_t divisor, uint32_t count,
                                                       const uint32_t *hashes, uint16_t *out,
                                                       int32_t use_old);
WV_EXPORT int32_t mpp_cfg_hashmap_is_same(void);
WV_EXPORT void mpp_cfg_hash_map_init(uint32_t n, const uint16_t *seqnos, uint32_t count,
                                     uint16_t *tmp, uint16_t *map);
WV_EXPORT void mpp_cfg_hashmap_add_one_site(uint16_t site, uint32_t n, uint16_t *map);
WV_EXPORT void mpp_cfg_hashmap_add_multi_sites(uint32_t k, const uint16_t *new_sites, uint32_t n,
                                               uint16_t *map);
WV_EXPORT void mpp_cfg_hashmap_delete_one_site_low(uint16_t site, uint32_t n, const uint16_t *ok,
                                                   uint16_t *map);
WV_EXPORT void mpp_cfg_hashmap_delete_multi_sites_low(uint32_t g, const uint16_t *gone, uint32_t n,
                                                      const uint16_t *ok, uint16_t *map);
WV_EXPORT void mpp_cfg_sync_hashmap_old_hashmap(void);
WV_EXPORT void mpp_cfg_recv_hashmap_old_hashmap(mpp_cfg_sys_t *cfg);
WV_EXPORT int32_t mpp_cfg_add_err_site(mpp_cfg_sys_t *cfg, uint16_t site);
WV_EXPORT int32_t mpp_cfg_remove_err_site(uint16_t site);
WV_EXPORT int32_t mpp_cfg_hashmap_delete_one_site(mpp_cfg_sys_t *cfg, uint16_t site);
WV_EXPORT int32_t mpp_cfg_hashmap_delete_err_sites(mpp_cfg_sys_t *cfg);
WV_EXPORT int32_t mpp_cfg_recv_fast_hashmap_ex(void);
/* The change's result, or the rewrite's code of wvmpp.ctl when that fails;
   then the change is taken back unless the file already holds it. */
WV_EXPORT int32_t mpp_cfg_del_err_site(uint16_t site);
WV_EXPORT int32_t mpp_cfg_sys_add(const char *service, const char *inst, const char *dir,
                                  int32_t *out_seqno);
WV_EXPORT int32_t mpp_cfg_remove_site(const char *inst);

/* ---- Messages ------------------------------------------------------------------ */

WV_EXPORT uint32_t mpp_cfg_calc_encode_space(int32_t with_mal);
/* Writes at buf + *len and advances *len; the caller sizes buf with
   mpp_cfg_calc_encode_space. -9501 (nothing written) when with_mal is set
   and a site has no mail site. */
WV_EXPORT int32_t mpp_cfg_ep_info_encode(uint8_t *buf, uint32_t *len, int32_t with_mal);
/* The decoders read at most len bytes and check the whole message before
   anything changes: -6006 for a cut or inconsistent one. */
WV_EXPORT int32_t mpp_cfg_ep_info_decode(const uint8_t *buf, uint32_t len);
WV_EXPORT int32_t mpp_cfg_ep_info_decode_ex(const uint8_t *buf, uint32_t len, mpp_cfg_sys_t *cfg,
                                            int32_t with_mal);
WV_EXPORT uint32_t mpp_cfg_sys_calc_simple_len(const mpp_cfg_sys_t *cfg);
WV_EXPORT void mpp_cfg_sys_encode_simple(const mpp_cfg_sys_t *cfg, uint8_t *buf, uint32_t *len_out);
WV_EXPORT int32_t mpp_cfg_sys_decode_simple(const uint8_t *buf, uint32_t len, mpp_cfg_sys_t *cfg);
WV_EXPORT int32_t mpp_cfg_is_equal(const mpp_cfg *a, const mpp_cfg *b, int32_t with_status);
WV_EXPORT int32_t mpp_cfg_sys_is_same(const mpp_cfg_sys_t *a, const mpp_cfg_sys_t *b,
                                      int32_t with_status);

WV_END_DECLS

#endif /* WV_MPP_CFG_H */
