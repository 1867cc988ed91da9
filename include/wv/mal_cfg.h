/*
 * The mail-system sites: the site list of wvmal.ini in one process-wide
 * record, its reading through the common reader, its validation against
 * itself and the server's parameters, look-ups, run-time additions and
 * removals, and the writer of the file.
 */
#ifndef WV_MAL_CFG_H
#define WV_MAL_CFG_H

#include <pthread.h>

#include "os_mutex.h"
#include "wv_base.h"

WV_BEGIN_DECLS

#define MAL_CFG_MAX_SITES 2048
/* Bytes of the message buffers the validating calls format into. */
#define MAL_CFG_MSG_LEN 512

typedef struct mal_cfg {
    char name[129]; /* section name, upper case */
    char mal_host[65];
    uint16_t mal_port;
    char inst_name[129]; /* upper case */
    char inst_host[65];
    uint16_t inst_port;
    uint16_t inst_dw_port;
    uint16_t dw_port;
    uint16_t link_magic;
    uint16_t seqno;
} mal_cfg;

typedef struct mal_cfg_sys_t {
    os_mutex2 lock;
    int32_t state;
    mal_cfg *self;
    uint16_t count;
    mal_cfg sites[MAL_CFG_MAX_SITES];
    int32_t check_interval;
    int32_t conn_fail_interval;
    int32_t login_timeout;
    int32_t uthr_flag;
    int32_t combin_buf_size;
    int32_t send_threshold;
    int32_t check_timeout;
    char check_ip[68];
    int32_t sys_buf_size;
    int32_t buf_size;
    int32_t vpool_size;
    uint8_t compress_level;
    char temp_path[259];
    int32_t leak_check;
    uint8_t message_check;
    int32_t msg_encrypt;
    int32_t use_rdma;
    int32_t rdma_n_tsk;
    int32_t print_flag;
    int32_t magic_flag;
} mal_cfg_sys_t;

/* ---- Lock and life cycle ------------------------------------------------------ */

WV_EXPORT void mal_cfg_sys_enter(void);
WV_EXPORT void mal_cfg_sys_exit(void);
WV_EXPORT mal_cfg_sys_t *mal_cfg_sys_get(void);
WV_EXPORT void mal_cfg_sys_pre_init(void);
WV_EXPORT void mal_cfg_sys_init_ex(sess_ctx *sess);
WV_EXPORT void mal_cfg_sys_set_def_ini(sess_ctx *sess);
/* path null: CONFIG_PATH/wvmal.ini. msg: MAL_CFG_MSG_LEN bytes or null. */
WV_EXPORT int32_t mal_cfg_sys_init(sess_ctx *sess, const char *path, int32_t self_check, char *msg);
WV_EXPORT void mal_cfg_sys_clear(void);
WV_EXPORT void mal_cfg_sys_destroy(void);
WV_EXPORT int32_t mal_cfg_sys_validate(sess_ctx *sess, int32_t self_check, const char *file_name,
                                       char *msg);

/* ---- Reader callbacks (dest null: the process-wide record) --------------------- */

WV_EXPORT int32_t mal_cfg_create(const char *name, mal_cfg **current, mal_cfg_sys_t *dest,
                                 const char *path);
WV_EXPORT int32_t mal_cfg_add_value(mal_cfg_sys_t *dest, mal_cfg *current, const char *key,
                                    const char *value, const char *path);

/* ---- Look-ups ----------------------------------------------------------------- */

WV_EXPORT mal_cfg *mal_cfg_get_by_seqno(uint32_t n);
/* host and inst_host: 65 bytes each. */
WV_EXPORT void mal_cfg_get_info_by_seqno(uint32_t n, uint16_t *port, char *host, char *inst_host,
                                         uint16_t *link_magic);
WV_EXPORT mal_cfg *mal_cfg_get_by_inst_name(const char *name);
WV_EXPORT int32_t mal_cfg_get_seqno_by_inst_name(const char *name);
WV_EXPORT const char *mal_cfg_get_inst_name_by_site(uint32_t n);
WV_EXPORT mal_cfg *mal_cfg_get_by_host_name(const char *host, uint16_t port);
WV_EXPORT mal_cfg *mal_cfg_sys_find_host_port(const char *host, uint16_t port);
WV_EXPORT int32_t mal_cfg_get_seqno_by_mal_info(const char *host, uint16_t port);
WV_EXPORT mal_cfg *mal_cfg_sys_find_inst_host_port(const char *inst_host, uint16_t inst_port);
WV_EXPORT int32_t mal_cfg_get_seqno_by_inst_info(const char *inst_host, uint16_t inst_port);
WV_EXPORT mal_cfg *mal_cfg_sys_find_mal(mal_cfg_sys_t *sys, const char *name);
WV_EXPORT mal_cfg *mal_cfg_sys_find_inst(mal_cfg_sys_t *sys, const char *inst_name);
WV_EXPORT int32_t mal_cfg_find_pos_by_site(uint32_t count, const uint16_t *sites, uint16_t site);
WV_EXPORT int32_t mal_cfg_get_site_arr(int32_t mode, int32_t include_self, uint32_t capacity,
                                       uint32_t *count, uint16_t *sites);
WV_EXPORT int32_t mal_cfg_on_one_site(uint32_t first, uint32_t second);
WV_EXPORT int32_t mal_cfg_cmp(const mal_cfg *a, const mal_cfg *b);
WV_EXPORT int32_t mal_cfg_is_self(const mal_cfg *site);
WV_EXPORT mal_cfg *mal_cfg_get_self(void);
WV_EXPORT int32_t mal_cfg_get_self_seqno(void);
WV_EXPORT const char *mal_cfg_get_self_inst_name(void);
WV_EXPORT uint16_t mal_cfg_inst_dw_port_get(void);
WV_EXPORT uint32_t mal_cfg_get_n_site(void);
WV_EXPORT int32_t mal_cfg_has_same_port_in_cfg(uint16_t port, const mal_cfg *site);
WV_EXPORT int32_t mal_cfg_check_has_same_port(sess_ctx *sess, const mal_cfg *site,
                                              const char *file_name);
WV_EXPORT int32_t mal_cfg_mal_check_name(char *name);
WV_EXPORT void mal_cfg_init(mal_cfg *site, const char *name);

/* ---- Global settings ------------------------------------------------------------ */

WV_EXPORT int32_t mal_cfg_get_check_interval(void);
WV_EXPORT int32_t mal_cfg_get_conn_fail_interval(void);
WV_EXPORT int32_t mal_cfg_get_login_timeout(void);
WV_EXPORT int32_t mal_cfg_get_uthr_flag(void);
WV_EXPORT int32_t mal_cfg_get_combin_buf_size(void);
WV_EXPORT int32_t mal_cfg_get_send_threshold(void);
WV_EXPORT int32_t mal_cfg_get_check_timeout(void);
WV_EXPORT int32_t mal_cfg_get_sys_buf_size(void);
WV_EXPORT int32_t mal_cfg_get_buf_size(void);
WV_EXPORT int32_t mal_cfg_get_vpool_size(void);
WV_EXPORT uint8_t mal_cfg_get_compress_level(void);
WV_EXPORT uint8_t mal_cfg_get_message_check(void);
WV_EXPORT int32_t mal_cfg_get_mal_msg_encrypt(void);
WV_EXPORT int32_t mal_cfg_use_rdma(void);
WV_EXPORT int32_t mal_cfg_rdma_n_tsk(void);
WV_EXPORT int32_t mal_cfg_get_leak_check(void);
WV_EXPORT int32_t mal_cfg_get_print_flag(void);
WV_EXPORT int32_t mal_cfg_sys_get_magic_flag(void);
WV_EXPORT const char *mal_cfg_get_tmp_path(void);
/* out: 68 bytes. */
WV_EXPORT void mal_cfg_get_check_ip(char *out);
/* Under the lock; temp_path 259 bytes, check_ip 68. MAL_SEND_THRESHOLD
   and MAL_COMBIN_BUF_SIZE are given twice, as callers expect. */
WV_EXPORT void
mal_cfg_sys_info_get(int32_t *check_interval, int32_t *conn_fail_interval, uint8_t *compress_level,
                     int32_t *buf_size, int32_t *sys_buf_size, int32_t *vpool_size,
                     int32_t *combin_buf_size, int32_t *send_threshold, char *temp_path,
                     int32_t *check_timeout, char *check_ip, int32_t *send_threshold2,
                     int32_t *leak_check, int32_t *login_timeout, int32_t *combin_buf_size2,
                     uint8_t *message_check, int32_t *msg_encrypt, int32_t *use_rdma);
WV_EXPORT void mal_cfg_set_leak_check(int32_t v);
WV_EXPORT void mal_cfg_set_print_flag(int32_t v);
WV_EXPORT void mal_cfg_set_rdma_flag(int32_t v);
WV_EXPORT void mal_cfg_set_rdma_n_tsk(int32_t v);

/* ---- Run-time changes ------------------------------------------------------------ */

WV_EXPORT int32_t mal_cfg_try_config(int32_t state);
WV_EXPORT int32_t mal_cfg_reset_config(int32_t state);
WV_EXPORT int32_t mal_cfg_in_config(void);
WV_EXPORT int32_t mal_cfg_in_config_low(int32_t state);
/* Adds a site under the record's lock (taken here) while the configuration
   state is the expected one (else -862); this server's own site while
   MAL_INI is 1 is refused with -803 and event 197. msg: MAL_CFG_MSG_LEN
   bytes or null. */
WV_EXPORT int32_t mal_cfg_sys_add_low(sess_ctx *sess, const char *name, const char *inst_name,
                                      const char *host, uint32_t port, const char *inst_host,
                                      uint32_t inst_port, const char *dir, uint32_t dw_port,
                                      uint32_t link_magic, uint32_t inst_dw_port, char *msg,
                                      int32_t state);
/* mal_cfg_sys_add_low with the state 1. */
WV_EXPORT int32_t mal_cfg_sys_add(sess_ctx *sess, const char *name, const char *inst_name,
                                  const char *host, uint32_t port, const char *inst_host,
                                  uint32_t inst_port, const char *dir, uint32_t dw_port,
                                  uint32_t link_magic, uint32_t inst_dw_port, char *msg);
WV_EXPORT int32_t mal_cfg_sys_add_ex(const char *name, const char *inst_name, const char *host,
                                     uint32_t port);
/* Removes the named site; its instance name must match (-868). */
WV_EXPORT int32_t mal_cfg_sys_del(const char *name, const char *inst_name, const char *dir);
/* Replaces dir/wvmal.ini (dir null: CONFIG_PATH) atomically. */
WV_EXPORT int32_t mal_cfg_write_to_file(const char *dir);
WV_EXPORT int32_t mal_cfg_write_to_file_with_name(const char *path);
/* Appends the site's lines of wvmal.ini to the terminated text in a buffer of
   capacity bytes: the new length of the text, or -6108 (nothing appended)
   when they do not fit. */
WV_EXPORT int32_t mal_cfg_to_buf(char *text, uint32_t capacity, const mal_cfg *site);

WV_END_DECLS

#endif /* WV_MAL_CFG_H */
