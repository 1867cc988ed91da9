/*
 * Host callbacks of the configuration library. The host fills the table once
 * with cfg_dll_hook_init before it loads any configuration; an empty slot
 * means the service is absent.
 */
#ifndef WV_CFG_HOOK_H
#define WV_CFG_HOOK_H

#include "wv_base.h"

WV_BEGIN_DECLS

typedef void *(*cfg_hook_hash_create_t)(sess_ctx *sess, uint32_t size, const char *file,
                                        int32_t line);
/* Takes the same session kind as the creating callback, so a table is freed with the session
   context it was made under. */
typedef void (*cfg_hook_hash_free_t)(sess_ctx *sess, void *table);
typedef void (*cfg_hook_dt_to_str_t)(const void *value, char *text, int32_t zero);
/* Reads a stored value into its unpacked form; dt_to_str and dt_cmp then take such a value, while
   dt_parse writes the stored form. */
typedef void (*cfg_hook_dt_unpack_t)(const void *stored, void *value);
/* Non-zero on error. */
typedef int32_t (*cfg_hook_dt_parse_t)(const char *text, uint32_t length, void *stored);
typedef int32_t (*cfg_hook_dt_cmp_t)(const void *first, const void *second);
/* Slots 6 and 23 both receive a packed time next to their other arguments. */
typedef int32_t (*cfg_hook_dt_check_t)(const void *date, const void *packed_time);
/* One signature serves two slots, dir_exists (7) and file_exists (8); only the slot tells which
   kind of path is checked. */
typedef int32_t (*cfg_hook_path_exists_t)(const char *path);
typedef uint8_t (*cfg_hook_property_t)(void);
/* Compares like dt_cmp but with a tolerance given as a fraction of days in the double. */
typedef int32_t (*cfg_hook_dt_cmp_tol_t)(const void *first, const void *second, double days);
/* Non-zero on success. */
typedef int32_t (*cfg_hook_svr_key_t)(sess_ctx *sess, const uint8_t *page, uint8_t *key_out,
                                      void *extra1, void *extra2, uint32_t *len_out);
/* Takes two server keys with their lengths, the shape that svr_key_decrypt writes into key_out and
   len_out, and writes the database key the same way. */
typedef int32_t (*cfg_hook_db_key_t)(sess_ctx *sess, const uint8_t *page, const uint8_t *svr_key,
                                     uint32_t svr_len, const uint8_t *svr_key2, uint32_t svr_len2,
                                     uint8_t *key_out, uint32_t *len_out);
/* Slots 14, 15 and 31 share this signature: each turns a database key and its length into its own
   key through key_out and len_out. */
typedef int32_t (*cfg_hook_sub_key_t)(sess_ctx *sess, const uint8_t *page, const uint8_t *db_key,
                                      uint32_t db_len, uint8_t *key_out, uint32_t *len_out);
/* Serves both rep_off (16) and monitor_bp_on (22), which take only the session and answer nothing. */
typedef void (*cfg_hook_sess_t)(sess_ctx *sess);
typedef int32_t (*cfg_hook_ctl_line_t)(sess_ctx *sess, const char *line);
typedef void *(*cfg_hook_ctl_nodes_t)(void);
/* Serves the three global buffer-size slots 19, 20 and 25, each handed a single unsigned size. */
typedef void (*cfg_hook_value_t)(uint32_t value);
typedef int32_t (*cfg_hook_monitor_on_t)(sess_ctx *sess, uint32_t wpc_mode);
typedef int32_t (*cfg_hook_timer_check_t)(sess_ctx *sess, void *timer, const char *name,
                                          const void *start, const void *packed_time);
/* Negative when the text is not a number. */
typedef int32_t (*cfg_hook_int_parse_t)(const char *text, uint32_t length, int64_t *out);
/* Paired with slot 27; the getter takes no session, so the page size is one process-wide value of
   the host. */
typedef uint32_t (*cfg_hook_page_size_get_t)(void);
typedef void (*cfg_hook_page_size_set_t)(uint32_t size);
/* Returns an array of int32 values and writes its element count through count. */
typedef int32_t *(*cfg_hook_wsc_list_t)(uint32_t *count);
typedef int32_t (*cfg_hook_sess_para_t)(void *host, int32_t zero, const char *name, int64_t *value,
                                        int32_t zero2, int32_t zero3, int32_t *out1, int32_t *out2,
                                        int32_t minus_one);
typedef int32_t (*cfg_hook_sess_check_t)(sess_ctx *sess);
typedef int32_t (*cfg_hook_mode_t)(void);

/* Member order is the slot order that the trailing numbers give and that cfg_dll_hook_init's
   parameters follow, so a slot cannot move without changing both. */
typedef struct global_cfg_hook_t {
    cfg_hook_hash_create_t hash_create;      /* 0 */
    cfg_hook_hash_free_t hash_free;          /* 1 */
    cfg_hook_dt_to_str_t dt_to_str;          /* 2 */
    cfg_hook_dt_unpack_t dt_unpack;          /* 3 */
    cfg_hook_dt_parse_t dt_parse;            /* 4 */
    cfg_hook_dt_cmp_t dt_cmp;                /* 5 */
    cfg_hook_dt_check_t dt_check;            /* 6 */
    cfg_hook_path_exists_t dir_exists;       /* 7 */
    cfg_hook_path_exists_t file_exists;      /* 8 */
    /* The one slot that is a data pointer rather than a function; the table stores it for the
       host. */
    void *host_data;                         /* 9 */
    cfg_hook_property_t host_property;       /* 10 */
    cfg_hook_dt_cmp_tol_t dt_cmp_tolerance;  /* 11 */
    cfg_hook_svr_key_t svr_key_decrypt;      /* 12 */
    cfg_hook_db_key_t db_key_decrypt;        /* 13 */
    cfg_hook_sub_key_t block_key_decrypt;    /* 14 */
    cfg_hook_sub_key_t rlog_key_decrypt;     /* 15 */
    cfg_hook_sess_t rep_off;                 /* 16 */
    cfg_hook_ctl_line_t ctl_line;            /* 17 */
    cfg_hook_ctl_nodes_t ctl_nodes;          /* 18 */
    cfg_hook_value_t hj_buf_global_size;     /* 19 */
    cfg_hook_value_t hagr_buf_global_size;   /* 20 */
    cfg_hook_monitor_on_t monitor_on;        /* 21 */
    cfg_hook_sess_t monitor_bp_on;           /* 22 */
    cfg_hook_timer_check_t host_timer_check; /* 23 */
    cfg_hook_int_parse_t int_parse;          /* 24 */
    cfg_hook_value_t sort_buf_global_size;   /* 25 */
    cfg_hook_page_size_get_t page_size_get;  /* 26 */
    cfg_hook_page_size_set_t page_size_set;  /* 27 */
    cfg_hook_wsc_list_t wsc_necessary;       /* 28 */
    cfg_hook_sess_para_t sess_para_set;      /* 29 */
    cfg_hook_sess_check_t trx_pll_forbidden; /* 30 */
    cfg_hook_sub_key_t hmac_key_decrypt;     /* 31 */
    cfg_hook_mode_t host_mode;               /* 32 */
} global_cfg_hook_t;

/* Holds only while every slot is pointer-sized and unpadded; a new slot means changing this count,
   the struct and cfg_dll_hook_init's parameter list together. */
WV_STATIC_ASSERT(sizeof(global_cfg_hook_t) == 33 * sizeof(void *), "hook table is 33 slots");

/* The single process-wide table; readers see whatever cfg_dll_hook_init last stored, with empty
   slots until then. */
WV_EXPORT extern global_cfg_hook_t global_cfg_hook;

/* The arguments come in slot order except that slot 23's comes before
   slot 22's. */
WV_EXPORT global_cfg_hook_t *
cfg_dll_hook_init(cfg_hook_hash_create_t s0, cfg_hook_hash_free_t s1, cfg_hook_dt_to_str_t s2,
                  cfg_hook_dt_unpack_t s3, cfg_hook_dt_parse_t s4, cfg_hook_dt_cmp_t s5,
                  cfg_hook_dt_check_t s6, cfg_hook_path_exists_t s7, cfg_hook_path_exists_t s8,
                  void *s9, cfg_hook_property_t s10, cfg_hook_dt_cmp_tol_t s11,
                  cfg_hook_svr_key_t s12, cfg_hook_db_key_t s13, cfg_hook_sub_key_t s14,
                  cfg_hook_sub_key_t s15, cfg_hook_sess_t s16, cfg_hook_ctl_line_t s17,
                  cfg_hook_ctl_nodes_t s18, cfg_hook_value_t s19, cfg_hook_value_t s20,
                  cfg_hook_monitor_on_t s21, cfg_hook_timer_check_t s23, cfg_hook_sess_t s22,
                  cfg_hook_int_parse_t s24, cfg_hook_value_t s25, cfg_hook_page_size_get_t s26,
                  cfg_hook_page_size_set_t s27, cfg_hook_wsc_list_t s28, cfg_hook_sess_para_t s29,
                  cfg_hook_sess_check_t s30, cfg_hook_sub_key_t s31, cfg_hook_mode_t s32);

/* A fixed 13-byte value built into the code: neither random nor secret. */
WV_EXPORT void cfg_rand_data(uint8_t *out);

WV_END_DECLS

#endif /* WV_CFG_HOOK_H */
