/*
 * Session and tenant values of the server parameters: a session's own copies
 * of the per-session parameters, the process-wide cache of tenant overrides,
 * the parameters a statement hint may name, and getters derived from several
 * parameters.
 */
#ifndef WV_INI_SESS_H
#define WV_INI_SESS_H

#include "host_sess.h"
#include "ini.h"
#include "wv_base.h"

WV_BEGIN_DECLS

struct ini_exec_ctx;

/* A tenant's own value of one parameter. */
typedef struct ini_tenant_node {
    uint32_t index;
    uint16_t type;     /* 0 integer, 1 double, 2 text */
    uint16_t kind;     /* 1 file value, 2 current value */
    int64_t int_value; /* read as its low 32 bits */
    double dbl_value;
    char text[258];
    uint16_t tenant_id;
    struct ini_tenant_node *hash_next;
    struct ini_tenant_node *prev;
    struct ini_tenant_node *next;
} ini_tenant_node;

typedef struct ini_tenant_entry ini_tenant_entry;

/* ---- Session values ---------------------------------------------------------- */

WV_EXPORT int32_t ini_is_sess_para(uint32_t index);
WV_EXPORT double ini_get_sess_value_double(const wvini_info *sess_values, uint32_t index);
/* SQLTUNE_CATEGORY's session text; the current text of any other row. */
WV_EXPORT char *ini_get_sess_value_string(wvini_info *sess_values, uint32_t index);
/* A row that is not per session is ignored. */
WV_EXPORT void ini_set_sess_value(sess_ctx *sess, wvini_info *sess_values, uint32_t index,
                                  int32_t value);
WV_EXPORT void ini_set_sess_value_double(sess_ctx *sess, wvini_info *sess_values, uint32_t index,
                                         double value);
/* SQLTUNE_CATEGORY only; a text of 128 characters or more changes nothing. */
WV_EXPORT void ini_set_sess_value_string(wvini_info *sess_values, uint32_t index, const char *text);

/* By name, under the parameter lock; failures are pushed on the session's
   error stack. -837 unknown name, -842 not per session, -838 wrong type or
   value out of range (-6803 and -843 for the double setter). */
WV_EXPORT int32_t ini_get_sess_ini_para_value(sess_ctx *sess, const wvini_info *sess_values,
                                              const char *name, int32_t *out);
WV_EXPORT int32_t ini_get_sess_ini_para_value_double(sess_ctx *sess, const wvini_info *sess_values,
                                                     const char *name, double *out);
WV_EXPORT int32_t ini_get_sess_ini_para_value_string(sess_ctx *sess, wvini_info *sess_values,
                                                     const char *name, char **out);
/* host: checked through hook slot 29 first when its para_checked is 0
   (null: not checked). The hook's result (0 or more) is returned. */
WV_EXPORT int32_t ini_set_sess_ini_para_value(sess_ctx *sess, const ini_host_sess *host,
                                              wvini_info *sess_values, const char *name,
                                              int64_t value);
WV_EXPORT int32_t ini_set_sess_ini_para_value_double(sess_ctx *sess, wvini_info *sess_values,
                                                     const char *name, double value);
WV_EXPORT int32_t ini_set_sess_ini_para_value_string(sess_ctx *sess, wvini_info *sess_values,
                                                     const char *name, const char *text);
/* Back to the value in force (a tenant's own value counts). */
WV_EXPORT int32_t ini_reset_sess_ini_para_value(sess_ctx *sess, wvini_info *sess_values,
                                                const char *name);
WV_EXPORT void ini_set_sess_para_value(uint32_t *out);

/* ---- Session and tenant on the context --------------------------------------- */

WV_EXPORT void ini_wvenv_attr_set_sess(sess_ctx *sess, ini_host_sess *session);
WV_EXPORT void ini_wvenv_attr_reset_sess(sess_ctx *sess);
/* An id whose low 16 bits are 0 detaches the tenant. */
WV_EXPORT void ini_wvenv_attr_set_tenant_ini(sess_ctx *sess, uint32_t tenant_id);
WV_EXPORT ini_tenant_entry *ini_wvenv_attr_get_tenant_ini(sess_ctx *sess);
/* Not for keeping: the node may change or go once the entry's lock is
   released; take a copy with ini_tenant_mod_ini_mem to keep one. */
WV_EXPORT ini_tenant_node *ini_wvenv_attr_get_tenant_ini_node(sess_ctx *sess, uint32_t index,
                                                              int32_t kind);

/* ---- Tenant cache ------------------------------------------------------------- */

WV_EXPORT int32_t ini_tenant_sys_init(sess_ctx *sess);
WV_EXPORT void ini_tenant_sys_deinit(sess_ctx *sess);
WV_EXPORT int32_t ini_tenant_sys_get(void); /* 1 once initialised */
WV_EXPORT void ini_tenant_sys_enter(void);
WV_EXPORT void ini_tenant_sys_leave(void);
WV_EXPORT int32_t ini_tenant_mutex_create(ini_tenant_entry *entry);
WV_EXPORT void ini_tenant_mutex_free(ini_tenant_entry *entry);
WV_EXPORT void ini_tenant_enter(ini_tenant_entry *entry);
WV_EXPORT void ini_tenant_leave(ini_tenant_entry *entry);
WV_EXPORT uint16_t ini_tenant_id(const ini_tenant_entry *entry);
WV_EXPORT uint32_t ini_tenant_count(void);
WV_EXPORT ini_tenant_entry *ini_find_tenant_ini_low(uint32_t tenant_id);
WV_EXPORT ini_tenant_entry *ini_find_tenant_ini(uint32_t tenant_id);
WV_EXPORT ini_tenant_entry *ini_find_tenant_ini_with_alloc(sess_ctx *sess, uint32_t tenant_id,
                                                           int32_t *out_code);
WV_EXPORT ini_tenant_entry *ini_tenant_ini_allc(sess_ctx *sess, uint32_t tenant_id);
WV_EXPORT void ini_tenant_ini_add(ini_tenant_entry *entry);
WV_EXPORT void ini_tenant_ini_remove(ini_tenant_entry *entry);
WV_EXPORT void ini_tenant_ini_free(sess_ctx *sess, ini_tenant_entry *entry);
WV_EXPORT ini_tenant_node *ini_find_tenant_ini_node_low(sess_ctx *sess, uint32_t index,
                                                        int32_t kind, ini_tenant_entry *entry);
WV_EXPORT ini_tenant_node *ini_find_tenant_ini_node(sess_ctx *sess, uint32_t index, int32_t kind,
                                                    ini_tenant_entry *entry);
/* value: an int64_t, a double or a terminated text by type; null for none. */
WV_EXPORT ini_tenant_node *ini_tenant_ini_node_allc(sess_ctx *sess, uint32_t index, uint16_t type,
                                                    uint16_t kind, const void *value,
                                                    uint16_t tenant_id);
WV_EXPORT ini_tenant_node *ini_tenant_ini_node_cpy_with_allc(sess_ctx *sess,
                                                             const ini_tenant_node *node);
WV_EXPORT void ini_tenant_ini_node_add_low(ini_tenant_entry *entry, ini_tenant_node *node);
WV_EXPORT void ini_tenant_ini_node_remove_low(sess_ctx *sess, ini_tenant_entry *entry,
                                              ini_tenant_node *node, int32_t free_it);
WV_EXPORT void ini_tenant_ini_node_free_low(sess_ctx *sess, ini_tenant_node *node);
WV_EXPORT void ini_tenant_ini_node_free(sess_ctx *sess, ini_tenant_entry *entry,
                                        ini_tenant_node *node);
/* The caller's private copy of the node as it stands after the change (free
   it with ini_tenant_ini_node_free), or null when memory is short or a text
   does not fit. */
WV_EXPORT ini_tenant_node *ini_tenant_mod_ini_mem(sess_ctx *sess, uint32_t index, uint16_t type,
                                                  uint16_t kind, const void *value,
                                                  ini_tenant_entry *entry);
WV_EXPORT ini_tenant_node *ini_tenant_clear_ini_mem(sess_ctx *sess, uint32_t index, int32_t kind,
                                                    ini_tenant_entry *entry);

/* ---- Hints and derived getters ------------------------------------------------ */

WV_EXPORT int32_t ini_is_vm_hint(uint32_t index);
WV_EXPORT int32_t ini_get_commit_write_value(sess_ctx *sess);
WV_EXPORT uint32_t sys_debug_assert_fault_ex(sess_ctx *sess, const char *reason, int32_t code,
                                             uint32_t level);
WV_EXPORT uint32_t ini_get_parallel_policy_by_env(sess_ctx *sess);
WV_EXPORT int32_t is_new_lpq_by_env(sess_ctx *sess);
WV_EXPORT int32_t is_trx_pll_validate_by_env(sess_ctx *sess);
WV_EXPORT uint32_t ini_rlog_write_timeout_get(sess_ctx *sess);
WV_EXPORT int32_t ini_check_heart_beat(sess_ctx *sess);
WV_EXPORT uint32_t ini_max_scan_pages_get(sess_ctx *sess, uint32_t pages, uint32_t ignored,
                                          int32_t flag);
WV_EXPORT int32_t ini_is_hp_ddl_lock_mode(sess_ctx *sess);
WV_EXPORT int32_t ini_enable_pln_presearch(sess_ctx *sess);
WV_EXPORT uint32_t ini_get_real_redos_parallel_num(sess_ctx *sess);
WV_EXPORT uint32_t ini_get_real_redos_recv_pll_num(sess_ctx *sess);
WV_EXPORT uint32_t ini_get_max_redos_parallel_num(sess_ctx *sess);
WV_EXPORT int32_t ini_mbstr_get_incmp_flag_low(sess_ctx *sess);
WV_EXPORT int32_t ini_mbstr_get_incmp_flag(sess_ctx *sess);
/* -839 (pushed) for a static parameter unless scope is 2. */
WV_EXPORT int32_t ini_check_memonly(sess_ctx *sess, uint32_t index, int32_t scope);

WV_END_DECLS

#endif /* WV_INI_SESS_H */
