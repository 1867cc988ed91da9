/*
 * SQL trace-log configuration: the named modes of sqllog.ini that
 * SVR_LOG_NAME puts in force, combined into the summary the logger tests on
 * every statement, the per-user filters and the prefix of lines without a
 * session. A new configuration is built in a record of its own and copied
 * into the one in use; the logger notices the change by the version.
 *
 * Host slot used: 24 reads a number from a text (a plain unsigned decimal
 * reading stands in when the slot is empty).
 */
#ifndef WV_SLOG_CFG_H
#define WV_SLOG_CFG_H

#include "hash.h"
#include "wv_base.h"

WV_BEGIN_DECLS

#define SLOG_NAME_MAX 128
#define SLOG_PATH_MAX 256
#define SLOG_LIST_MAX 128
#define SLOG_USERS_INLINE 512
#define SLOG_USERS_BLOCK 32768
#define SLOG_USERS_LINES_MAX 32
#define SLOG_NSESS_SIZE 104
#define SLOG_ARR_MAX 10
#define SLOG_DEFAULT_NAME "<DEFAULT>"
#define SLOG_PUBLIC_NAME "<PUBLIC>"

typedef struct slog_mode {
    char name[SLOG_NAME_MAX + 1];
    char file_path[SLOG_PATH_MAX + 1];
    int32_t part_stor;
    int32_t switch_mode;
    int32_t switch_limit;
    int32_t file_num;
    int32_t async_flush;
    char items_text[SLOG_LIST_MAX + 1];
    uint64_t items;
    char mask_text[SLOG_LIST_MAX + 1];
    uint32_t mask1;
    uint32_t mask2;
    int32_t min_exec_time;
    int32_t exectime_prec_flag;
    int32_t user_mode; /* 0 everyone, 1 only the listed users, 2 all but them */
    char users_inline[SLOG_USERS_INLINE];
    char *users; /* users_inline, or a block of SLOG_USERS_BLOCK bytes */
    int32_t users_lines;
    struct slog_mode *prev;
    struct slog_mode *next;
} slog_mode;

/* A user filter node: 400 bytes. */
typedef struct slog_user_node {
    char user[257]; /* upper case */
    char mode[129];
    struct slog_user_node *next;
} slog_user_node;

WV_STATIC_ASSERT(sizeof(slog_user_node) == 400, "slog_user_node size");

typedef struct slog_cfg {
    char nsess_prefix[SLOG_NSESS_SIZE];
    uint64_t items; /* 0: every item */
    uint32_t mask1;
    uint32_t mask2;
    int32_t min_exec_time;
    int32_t part_stor;
    int32_t exectime_prec_flag;
    int32_t buf_total_size; /* kilobytes */
    int32_t buf_size;       /* kilobytes */
    int32_t buf_keep_cnt;
    int32_t version;
    int32_t mode_count;
    slog_mode *mode_first;
    slog_mode *mode_last;
    hash_table *user_tbl;
} slog_cfg;

WV_EXPORT extern slog_cfg *global_slog_cfg;

/* ---- The record ------------------------------------------------------------------- */

/* -503 when the record cannot be had. */
WV_EXPORT int32_t slog_cfg_init(sess_ctx *sess);
WV_EXPORT void slog_cfg_deinit(sess_ctx *sess);
WV_EXPORT slog_cfg *slog_get_cfg(void);
WV_EXPORT void slog_cfg_set_default(slog_cfg *cfg);
/* purpose 1: the modes SVR_LOG_NAME names (the summary computed and
   SVR_LOG_NAME set to what was loaded); 0: every mode, the public settings
   copied into public_out. 1 when the file was read, 0 when it is missing,
   -503 when memory fails. */
WV_EXPORT int32_t slog_cfg_load_info(sess_ctx *sess, slog_cfg *cfg, int32_t purpose,
                                     slog_mode *public_out);
WV_EXPORT int32_t slog_cfg_use_wv_cfg(sess_ctx *sess, slog_cfg *cfg);
WV_EXPORT slog_mode *slog_cfg_new_mode(sess_ctx *sess, slog_cfg *cfg);
WV_EXPORT void slog_cfg_mode_set_default(slog_mode *mode);
/* -503 when the public list's block cannot be copied. */
WV_EXPORT int32_t slog_mode_init_with_public_mode(sess_ctx *sess, slog_mode *mode,
                                                  const slog_mode *pub, const char *name);
WV_EXPORT int32_t slog_cfg_switch_count_adjust(slog_mode *mode);
WV_EXPORT int32_t slog_cfg_add_user(sess_ctx *sess, slog_cfg *cfg);
WV_EXPORT int32_t slog_cfg_user_need_record(const slog_cfg *cfg, const slog_mode *mode,
                                            const char *user);
WV_EXPORT int32_t slog_need_write_item(uint32_t item);
WV_EXPORT int32_t slog_get_min_exec_time(void);
WV_EXPORT void slog_build_nsess_log_infos(sess_ctx *sess, slog_cfg *cfg);
WV_EXPORT void slog_cfg_free(sess_ctx *sess, slog_cfg *cfg);
WV_EXPORT void slog_cfg_del_user_tbl(sess_ctx *sess, slog_cfg *cfg);
WV_EXPORT void slog_cfg_close(sess_ctx *sess, slog_cfg *cfg);
/* The source's modes move to the target (the source is left without them). */
WV_EXPORT void slog_cfg_copy(sess_ctx *sess, slog_cfg *target, slog_cfg *source);

/* ---- Helpers ---------------------------------------------------------------------- */

WV_EXPORT uint32_t slog_decode_trace_mask_inner(uint32_t value, uint32_t *mask1, uint32_t *mask2);
WV_EXPORT int32_t slog_ini_get_str_arr(const char *text, char (*arr)[129], char sep);
WV_EXPORT int32_t slog_mode_name_in_arr(const char *name, char (*arr)[129], int32_t count);
/* name and value: 4,096 bytes each. */
WV_EXPORT int32_t slog_ini_decode_line_to_str(sess_ctx *sess, const char *line, char *name,
                                              char *value, slog_mode *mode);
WV_EXPORT int32_t slog_ini_decode_users_line(const char *line, char *name, char *value);
WV_EXPORT int32_t slog_cfg_global_info_decode_line(const char *line, char *name, char *value,
                                                   slog_cfg *cfg);

/* ---- Editing sqllog.ini ------------------------------------------------------------ */

/* The values of a mode as written, in the order the writer puts them. */
enum {
    SQLLOG_FILE_PATH,
    SQLLOG_PART_STOR,
    SQLLOG_SWITCH_MODE,
    SQLLOG_SWITCH_LIMIT,
    SQLLOG_ASYNC_FLUSH,
    SQLLOG_FILE_NUM,
    SQLLOG_ITEMS,
    SQLLOG_SQL_TRACE_MASK,
    SQLLOG_MIN_EXEC_TIME,
    SQLLOG_USER_MODE,
    SQLLOG_USERS,
    SQLLOG_EXECTIME_PREC_FLAG,
    SQLLOG_KEY_COUNT
};

#define SQLLOG_USERS_MAX 2048
/* Longest line a SQLLOG_CONFIG text becomes. */
#define SQLLOG_CFG_TEXT_MAX 32761
/* Longest file text the writer makes. */
#define SQLLOG_FILE_TEXT_MAX 4194303

typedef struct sqllog_mode {
    char name[SLOG_NAME_MAX + 1];
    char *values[SQLLOG_KEY_COUNT]; /* heap texts; null: not given */
    struct sqllog_mode *prev;
    struct sqllog_mode *next;
} sqllog_mode;

/* The file as written: global values and modes, "<DEFAULT>" (the keys above
   the first section) first. */
typedef struct sqllog_ini {
    char *buf_total_size;
    char *buf_size;
    char *buf_keep_cnt;
    int32_t mode_count;
    sqllog_mode *mode_first;
    sqllog_mode *mode_last;
} sqllog_ini;

/* Merges a SQLLOG_CONFIG text (operation 1) or drops the mode named by the
   text (any other operation) and rewrites CONFIG_PATH/sqllog.ini; the file
   lock is held from the read to the write. mode_out and key_out (129 bytes
   each) name an invalid value (-6859). Codes: -6859, -6849, -6844 (no such
   mode), -6124, -4548 (the old file stays whole), -503. */
WV_EXPORT int32_t slog_set_sqllog_ini(sess_ctx *sess, int32_t operation, const char *text,
                                      char *mode_out, char *key_out);
/* 1 when read (0 for a missing file); the form is the caller's. */
WV_EXPORT int32_t slog_decode_sqllog_ini(sess_ctx *sess, const char *path, sqllog_ini *form);
WV_EXPORT int32_t slog_decode_sqllog_cfg(sess_ctx *sess, sqllog_ini *form, const char *text,
                                         char *mode_out, char *key_out);
WV_EXPORT int32_t slog_decode_sqllog_ini_inner(sess_ctx *sess, sqllog_ini *form, const char *text,
                                               uint32_t length, int32_t strict, char *mode_out,
                                               char *key_out);
WV_EXPORT int32_t slog_write_sqllog_ini(sess_ctx *sess, const char *path, const sqllog_ini *form);
WV_EXPORT int32_t slog_add_sqllog_ini(sess_ctx *sess, sqllog_mode *entry, const char *key,
                                      const char *value, char *mode_out, char *key_out);
WV_EXPORT int32_t slog_add_sqllog_ini_inner(sess_ctx *sess, char **slot, const char *value);
WV_EXPORT void slog_sqllog_mode_free(sess_ctx *sess, sqllog_mode *entry);
WV_EXPORT void slog_sqllog_ini_free(sess_ctx *sess, sqllog_ini *form);

/* ---- The file lock ---------------------------------------------------------------- */

WV_EXPORT void sqllog_ini_mutex_create(void);
WV_EXPORT void sqllog_ini_mutex_free(void);
WV_EXPORT void sqllog_ini_enter(void);
WV_EXPORT void sqllog_ini_exit(void);

WV_END_DECLS

#endif /* WV_SLOG_CFG_H */
