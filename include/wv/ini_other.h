/*
 * The common reader of the other key-value configuration files: one syntax
 * (sections in square brackets, KEY = value lines), one key table shared by
 * the modules that own the files, and one callback set per file kind.
 */
#ifndef WV_INI_OTHER_H
#define WV_INI_OTHER_H

#include "wv_base.h"

WV_BEGIN_DECLS

#define OTHER_INI_ROW_COUNT 300

/* One key of the shared table. */
typedef struct other_ini_info {
    const char *name; /* compared without regard to case */
    int32_t kind;     /* 0 integer, 1 text */
    int64_t max;      /* 0 and 0 for a text */
    int64_t min;
    const char *fmt; /* the line the owning module writes the key back with */
} other_ini_info;

WV_EXPORT extern const other_ini_info other_ini_alter_array[OTHER_INI_ROW_COUNT];

/* File kinds: the reader's third argument. */
typedef enum other_ini_kind {
    OTHER_INI_MAL = 1,
    OTHER_INI_ARCH = 2,
    OTHER_INI_MPP = 3,
    OTHER_INI_TIMER = 6,
    OTHER_INI_MINIT = 9,
    OTHER_INI_INIT_CTL = 10,
    OTHER_INI_MONITOR = 18,
    OTHER_INI_WATCHER = 19,
    OTHER_INI_WCR_CFG = 20,
    OTHER_INI_WVWCR = 21,
    OTHER_INI_CSSM = 22,
    OTHER_INI_WFS = 23,
    OTHER_INI_MP = 24,
    OTHER_INI_THRD = 25,
    OTHER_INI_GRPMON = 26,
    OTHER_INI_RADIUS = 27,
    OTHER_INI_AP = 28,
    OTHER_INI_NETSVR = 29
} other_ini_kind;

/*
 * One kind's callbacks. The reader hands a section header to create (with
 * the section name) and a key line to add (with the current object, null
 * before the first section). Kinds whose sections name two sorts of object
 * (the monitor files) or two objects at once (the network server file) use
 * the second pair and the second object; the owning module fills the slots
 * it needs. Each returns 0 or more, or a negative error code that ends the
 * read.
 */
typedef struct other_ini_callbacks {
    int32_t (*create)(sess_ctx *sess, void *dest, const char *name, void **object, void **object2,
                      const char *path);
    int32_t (*add)(sess_ctx *sess, void *dest, void *object, void *object2, const char *key,
                   const char *value, const char *path);
    int32_t (*create2)(sess_ctx *sess, void *dest, const char *name, void **object,
                       const char *path);
    int32_t (*add2)(sess_ctx *sess, void *dest, void *object, const char *key, const char *value,
                    const char *path);
} other_ini_callbacks;

/* The callbacks of a kind (0 to 29); the owning module fills them when it
   starts. A line that needs an empty slot fails the read with -803. */
WV_EXPORT other_ini_callbacks *ini_other_callbacks(int32_t kind);

WV_EXPORT int32_t ini_read_other_info_for_posix_low(sess_ctx *sess, const char *path, int32_t kind,
                                                    void *dest);
WV_EXPORT int32_t ini_read_other_info_for_posix(sess_ctx *sess, const char *path, int32_t kind);
/* 1 for a section header (name copied, empty when not 1 to 128
   characters), else 0. name holds 129 bytes. */
WV_EXPORT int32_t ini_decode_subname(const char *line, char *name);
/* Trims trailing spaces in place; 1 for an unsigned decimal, optionally
   after 0x or 0X. */
WV_EXPORT int32_t ini_is_integer(char *text);
/* ini_is_integer, then the whole text as a number of at most 32 bits, its
   base read from its prefix ("0x" hexadecimal, a leading 0 octal): 1 and *out
   set, or 0 (a wider number is refused, never cut). */
WV_EXPORT int32_t ini_integer_u32(char *text, uint32_t *out);
/* A message of the configuration files (at most 1,023 bytes): printed on
   standard error and, when log is not 0, written to the event log at ERROR
   without its line end. */
WV_EXPORT void ini_cfg_say(int32_t log, const char *fmt, ...) WV_PRINTF(2, 3);
WV_EXPORT int32_t ini_get_other_ini_array_index(const char *name);
WV_EXPORT const other_ini_info *ini_get_other_ini_info_by_index(int32_t index);
/* word holds 128 bytes, words[i] as many. */
WV_EXPORT int32_t ini_decode_line_to_str(sess_ctx *sess, const char *text, char *word);
WV_EXPORT int32_t ini_decode_line_to_str_array(sess_ctx *sess, const char *text, uint32_t count,
                                               char (*words)[128]);
WV_EXPORT int32_t ini_get_mask_num(int32_t mode);
/* The SQL trace mask in force when SVR_LOG is on, else 0. */
WV_EXPORT uint32_t ini_get_sql_log_mask(void);
WV_EXPORT char *ini_get_svr_log_name(void);
/* Teardown of the parameter store: clear the values under the parameter
   lock, then destroy the lock; ini_destroy also destroys the mail-system
   sites (their lock taken while the parameter lock is held). No other
   thread may use the store afterwards. */
WV_EXPORT void ini_destroy_only_ini(void);
WV_EXPORT void ini_destroy(void);

WV_END_DECLS

#endif /* WV_INI_OTHER_H */
