/*
 * Network servers: the sites of wvnetsvr.ini ([NETCFG], [NETSVR], [NETUSR]
 * sections) in one process-wide record, read through the common reader
 * (kind 29), validated, looked up by id and name, written back, and carried
 * between sites in one binary message that a receiving site merges into its
 * own records.
 *
 * Which site this process is follows from `self`: the configuration site
 * (`self` is `netcfg`), a server site (`self` a [NETSVR] record, out of the
 * server list) or a user site (no `self`).
 *
 * Names compare exactly when the server parameter GLOBAL_STR_CASE_SENSITIVE
 * is 1, else without regard to case; server and user names are stored upper
 * case. Record pointers handed out stay valid until the next merge or
 * teardown. Calls ending in _low expect the caller to hold the lock.
 */
#ifndef WV_NETSVR_CFG_H
#define WV_NETSVR_CFG_H

#include <pthread.h>

#include "os_mutex.h"
#include "wv_base.h"

WV_BEGIN_DECLS

struct hash_table;

#define NETSVR_NAME_MAX 128
#define NETSVR_HOST_MAX 64
#define NETSVR_MAX_ADDR 4
#define NETSVR_MAX_USERS 16
#define NETSVR_MAX_SERVERS 1024
#define NETSVR_MAX_ID 894
#define NETUSR_MAX_ID 16254
/* Records a message may carry: the servers, the configuration site and self. */
#define NETSVR_MSG_MAX_RECORDS (NETSVR_MAX_SERVERS + 2)

#define EC_NETSVR_DUP (-11203)       /* duplicate NETSVR_ID or NETSVR_NAME */
#define EC_NETSVR_NO_SVR (-11204)    /* no such network server */
#define EC_NETSVR_DUP_USR (-11205)   /* duplicate NETUSR_ID or NETUSR_NAME */
#define EC_NETSVR_NO_USR (-11206)    /* network user unknown or not on that server */
#define EC_NETSVR_NOT_INIT (-11211)  /* configuration not set up */
#define EC_NETSVR_WRITE_OPEN (-9728) /* the file cannot be written */
#define EC_NETSVR_NOT_LOCAL (-2158)  /* an address of self is not on this machine */
#define EC_NETSVR_BAD_MSG (-6006)    /* a received message is malformed */

struct netsvr_cfg;

typedef struct netusr_cfg {
    uint16_t id; /* 0xFFFF until set */
    char sect_name[NETSVR_NAME_MAX + 1];
    char name[NETSVR_NAME_MAX + 1]; /* upper case */
    char host[NETSVR_HOST_MAX + 1]; /* empty when none */
    uint16_t port;
    uint16_t svr_id; /* the owning server's id; 0xFFFF until set */
    struct netsvr_cfg *svr;
    struct netusr_cfg *id_hash_next;
    struct netusr_cfg *name_hash_next;
    struct netusr_cfg *prev;
    struct netusr_cfg *next;
} netusr_cfg;

typedef struct netsvr_cfg {
    uint16_t id; /* 0xFFFF until set */
    char sect_name[NETSVR_NAME_MAX + 1];
    char name[NETSVR_NAME_MAX + 1]; /* upper case */
    uint32_t addr_num;
    char hosts[NETSVR_MAX_ADDR][NETSVR_HOST_MAX + 1];
    uint16_t ports[NETSVR_MAX_ADDR];
    uint32_t port_set_num;
    uint16_t port_set[NETSVR_MAX_ADDR];
    int32_t usr_num;
    netusr_cfg *usr_first;
    netusr_cfg *usr_last;
    struct netsvr_cfg *id_hash_next;
    struct netsvr_cfg *name_hash_next;
    struct netsvr_cfg *prev;
    struct netsvr_cfg *next;
} netsvr_cfg;

typedef struct nts_cfg_sys_t {
    os_mutex2 mutex;
    char ini_path[258]; /* the write-back target; empty when none was given */
    uint16_t self_usr_id;
    int16_t self_site_id;
    char self_name[130];
    netsvr_cfg *self;
    netsvr_cfg *netcfg;
    uint32_t svr_num;
    netsvr_cfg *svr_first;
    netsvr_cfg *svr_last;
    int32_t usr_num; /* users read but not yet attached */
    netusr_cfg *usr_first;
    netusr_cfg *usr_last;
    struct hash_table *usr_id_hash;
    struct hash_table *usr_name_hash;
    struct hash_table *svr_id_hash;
    struct hash_table *svr_name_hash;
    uint8_t inited;
    int32_t svr_cell_num;
    int32_t client_cell_num;
    int32_t resvd_let_per_cell;
    int32_t recv_threads;
    int32_t task_threads;
    int32_t mlnk_per_ecard;
} nts_cfg_sys_t;

/* ---- Set-up, teardown, file ----------------------------------------------------- */

/* path null: CONFIG_PATH/wvnetsvr.ini, and no write-back target. */
WV_EXPORT int32_t netsvr_cfg_sys_init(sess_ctx *sess, const char *self_name, const char *path);
WV_EXPORT int32_t netsvr_cfg_sys_init_raw(sess_ctx *sess, const char *self_name);
WV_EXPORT int32_t netsvr_cfg_sys_validate(sess_ctx *sess, const char *self_name);
WV_EXPORT void netsvr_cfg_sys_destroy(sess_ctx *sess);
WV_EXPORT void netsvr_cfg_sys_destroy_ex(sess_ctx *sess);
WV_EXPORT void netsvr_cfg_sys_destroy_low(sess_ctx *sess, int32_t full);
/* 0; -9728 when the file cannot be made; -4548 when writing it failed (the
   old file stays whole). */
WV_EXPORT int32_t netsvr_cfg_sys_write_to_file(sess_ctx *sess, nts_cfg_sys_t *sys);
WV_EXPORT int32_t netsvr_cfg_sys_refresh(void);
/* Reader callbacks. */
WV_EXPORT int32_t netsvr_cfg_create(const char *name, netsvr_cfg **svr, netusr_cfg **usr);
WV_EXPORT int32_t netsvr_cfg_add_value(nts_cfg_sys_t *sys, netsvr_cfg *svr, netusr_cfg *usr,
                                       const char *key, const char *value);

/* ---- Look-ups --------------------------------------------------------------------- */

WV_EXPORT void netsvr_cfg_sys_enter(void);
WV_EXPORT void netsvr_cfg_sys_exit(void);
WV_EXPORT uint8_t netsvr_cfg_sys_inited(void);
WV_EXPORT nts_cfg_sys_t *netsvr_cfg_sys_get(void);
WV_EXPORT netsvr_cfg *netsvr_cfg_get_self(void);
WV_EXPORT netsvr_cfg *netsvr_cfg_get_netcfg(void);
WV_EXPORT int32_t netsvr_cfg_self_is_netcfg(void);
WV_EXPORT int32_t netsvr_cfg_get_netcfg_site_id(void);
WV_EXPORT netsvr_cfg *netsvr_cfg_find_by_id(uint16_t id);
WV_EXPORT netsvr_cfg *netsvr_cfg_find_by_id_low(uint16_t id);
WV_EXPORT netsvr_cfg *netsvr_cfg_find_by_name(const char *name);
WV_EXPORT netsvr_cfg *netsvr_cfg_find_by_name_low(const char *name);
WV_EXPORT int32_t netsvr_cfg_find_id_by_name(const char *name);
WV_EXPORT int32_t netsvr_cfg_find_id_by_name_low(const char *name);
WV_EXPORT netusr_cfg *netusr_cfg_find_by_id(uint16_t id);
WV_EXPORT netusr_cfg *netusr_cfg_find_by_id_low(uint16_t id);
WV_EXPORT netusr_cfg *netsvr_cfg_find_usr_by_id(uint16_t id);
WV_EXPORT netusr_cfg *netsvr_cfg_find_usr_by_id_low(uint16_t id);
WV_EXPORT netusr_cfg *netsvr_cfg_find_usr_by_name(const char *name);
WV_EXPORT netusr_cfg *netsvr_cfg_find_usr_by_name_low(const char *name);
WV_EXPORT netusr_cfg *netsvr_cfg_find_usr_by_id_low_ex(const netsvr_cfg *svr, uint16_t id);
/* The user's id or -1; svr_id (may be null) receives its server's id. */
WV_EXPORT int32_t netusr_cfg_find_id_by_name(const char *name, uint16_t *svr_id);
WV_EXPORT int32_t netusr_cfg_find_id_by_name_low(const char *name, uint16_t *svr_id);
WV_EXPORT int32_t netsvr_cfg_find_usr_id_by_name(const char *name, int32_t *usr_id,
                                                 int32_t *svr_id);
WV_EXPORT const char *netsvr_cfg_get_name_by_id(uint16_t svr_id, uint16_t usr_id);
WV_EXPORT int32_t netsvr_cfg_check_addr(uint16_t svr_id, uint16_t usr_id);
/* hosts and ports hold NETSVR_MAX_ADDR entries. */
WV_EXPORT void netsvr_cfg_get_site_info(uint16_t svr_id, uint32_t *count,
                                        char (*hosts)[NETSVR_HOST_MAX + 1], uint16_t *ports);
/* ids holds NETSVR_MAX_SERVERS entries. */
WV_EXPORT void netsvr_cfg_get_site_id_arr(uint32_t *count, uint16_t *ids);
/* ids hold NETSVR_MAX_USERS entries. */
WV_EXPORT void netsvr_cfg_get_self_svr_uid_arr(uint32_t *count, uint16_t *ids);
WV_EXPORT void netsvr_cfg_get_uid_arr_by_site_id(uint16_t svr_id, uint32_t *count, uint16_t *ids);
/* ports holds NETSVR_MAX_ADDR entries. */
WV_EXPORT void netsvr_cfg_get_self_info(int32_t *id, uint32_t *count, uint16_t *ports);
WV_EXPORT int32_t netsvsr_cfg_get_one_local_usr(uint16_t svr_id, uint16_t usr_id);
WV_EXPORT void netsvsr_cfg_get_one_far_usr(int32_t *usr_id, int32_t *svr_id);
WV_EXPORT int32_t netsvr_cfg_chk_self_ip(void);
WV_EXPORT void netsvr_cfg_set_self_usr_id(uint16_t usr_id, int16_t svr_id);
WV_EXPORT void netsvr_cfg_get_self_usr_id(uint16_t *usr_id, int16_t *svr_id);
WV_EXPORT int32_t netsvr_cfg_set_self_cfg_for_netsvr_low(const char *name);

/* ---- The message ------------------------------------------------------------------ */

WV_EXPORT uint32_t netsvr_cfg_sys_len_calc(void);
WV_EXPORT uint32_t netsvr_cfg_sys_len_calc_low(void);
/* Writes the configuration at *offset of a buffer that has
   netsvr_cfg_sys_len_calc_low() bytes from there; moves *offset past it. */
WV_EXPORT int32_t netsvr_cfg_sys_pack(uint8_t *buf, uint32_t *offset);
WV_EXPORT uint32_t netsvr_cfg_len_calc(const netsvr_cfg *svr);
WV_EXPORT uint32_t netsvr_cfg_pack(const netsvr_cfg *svr, uint8_t *buf);
WV_EXPORT uint32_t netusr_cfg_len_calc(const netusr_cfg *usr);
WV_EXPORT uint32_t netusr_cfg_pack(const netusr_cfg *usr, uint8_t *buf);
/* Merges a received message of len bytes. It is checked whole first (counts,
   lengths, names, hosts and ports by the file's rules): a malformed one gives
   -6006 and changes nothing. The sender's file path is not taken. changed (may
   be null) is set to 1 when anything was changed. */
WV_EXPORT int32_t netsvr_cfg_sys_unpack(sess_ctx *sess, uint32_t len, const uint8_t *msg,
                                        int32_t *changed);
/* One record with its users, or one user, read from len bytes at msg and
   merged (the caller holds the lock); the bytes consumed. code receives 0,
   -6006 for a malformed record (nothing consumed, nothing changed), -11211
   when the module is not set up, or -503; id the record's id. */
WV_EXPORT uint32_t netsvr_cfg_unpack(sess_ctx *sess, const uint8_t *msg, uint32_t len, uint16_t *id,
                                     int32_t *code, int32_t *changed);
WV_EXPORT uint32_t netusr_cfg_unpack(sess_ctx *sess, netsvr_cfg *svr, const uint8_t *msg,
                                     uint32_t len, uint16_t *id, int32_t *code, int32_t *changed);
WV_EXPORT int32_t netsvr_remove_svrs_if_necessary(sess_ctx *sess, uint32_t count,
                                                  const uint16_t *ids, int32_t *changed);
WV_EXPORT int32_t netsvr_remove_usrs_if_necessary(sess_ctx *sess, netsvr_cfg *svr, uint32_t count,
                                                  const uint16_t *ids, int32_t *changed);

WV_END_DECLS

#endif /* WV_NETSVR_CFG_H */
