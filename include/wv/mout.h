/*
 * Localised message output: the language and code page in which the process
 * talks to its user, three-language message tables of the command-line tools,
 * and the builders of their help texts.
 *
 * Languages: 0 Simplified Chinese, 1 English, 2 Traditional Chinese. Code
 * pages are pg_encoding ids (wv_codepage.h). The tools keep their Chinese
 * texts in GB18030; a table converts them once, when it is built, into the
 * forms the process shows (UTF-8, or Big5 for Traditional Chinese).
 *
 * The locale comes from the environment variable LANG, else from the LANG
 * line of /etc/sysconfig/i18n, through a fixed table of locale names (compared
 * without regard to case); any other value gives code page GB18030 and
 * English. The client settings of the service-name file (LANGUAGE, CHAR_CODE)
 * override it in the _local_ variants.
 *
 * Every text written into a caller's buffer is cut to the buffer's capacity at
 * a character boundary and terminated.
 */
#ifndef WV_MOUT_H
#define WV_MOUT_H

#include "hash.h"
#include "wv_base.h"

WV_BEGIN_DECLS

#define MOUT_LANG_CN 0
#define MOUT_LANG_EN 1
#define MOUT_LANG_CNT_HK 2

/* Converted copies of a record's texts, each with its terminator. */
#define MOUT_TEXT_BUF_SIZE 1024
/* Entries a message table is made for (409 buckets). */
#define MOUT_TABLE_ENTRIES 300
/* Work and print buffers of the help texts. */
#define MOUT_HELP_BUF_SIZE 16384
/* An example text of the example help. */
#define MOUT_EXAMPLE_SIZE 256

/* Modes of mout_init and of the help conversions: the process's code page
   class. */
#define MOUT_MODE_UTF8 1
#define MOUT_MODE_BIG5 3

/* Text of the last fallback in language 1. */
#define MOUT_UNKNOWN_ERROR_EN "unkonwn error!"

/* One message of a tool's table: the tool fills number, argument count and
   the three texts (Chinese in GB18030); mout_init fills the rest. */
typedef struct mout_inf {
    uint32_t number;
    uint32_t n_args;
    const char *cn;                       /* Simplified Chinese, GB18030 */
    const char *tw;                       /* Traditional Chinese, GB18030 */
    const char *en;                       /* English */
    struct mout_inf *next;                /* next record of its bucket */
    char buf_cn[MOUT_TEXT_BUF_SIZE];      /* Simplified, converted */
    char buf_tw[MOUT_TEXT_BUF_SIZE];      /* Traditional, converted to UTF-8 */
    char buf_tw_big5[MOUT_TEXT_BUF_SIZE]; /* Traditional in Big5 */
    const char *cn_in_use;
    const char *tw_in_use;
} mout_inf;

WV_STATIC_ASSERT(offsetof(mout_inf, next) == 32, "mout_inf.next");
WV_STATIC_ASSERT(offsetof(mout_inf, buf_cn) == 40, "mout_inf.buf_cn");
WV_STATIC_ASSERT(offsetof(mout_inf, buf_tw_big5) == 2088, "mout_inf.buf_tw_big5");
WV_STATIC_ASSERT(offsetof(mout_inf, cn_in_use) == 3112, "mout_inf.cn_in_use");
WV_STATIC_ASSERT(sizeof(mout_inf) == 3128, "mout_inf size");

/* One row of a keyword table; the texts are terminated within their fields
   (a full field is taken whole). */
typedef struct mout_kw_inf {
    char name[32];
    char instruction[1024];
    char dft_value[256];
    char required[64];
} mout_kw_inf;

WV_STATIC_ASSERT(offsetof(mout_kw_inf, instruction) == 32, "mout_kw_inf.instruction");
WV_STATIC_ASSERT(offsetof(mout_kw_inf, dft_value) == 1056, "mout_kw_inf.dft_value");
WV_STATIC_ASSERT(offsetof(mout_kw_inf, required) == 1312, "mout_kw_inf.required");
WV_STATIC_ASSERT(sizeof(mout_kw_inf) == 1376, "mout_kw_inf size");

/* ---- Language and code page ------------------------------------------------ */

/* From the locale; both outputs are written (null pointers are skipped). */
WV_EXPORT void mout_get_os_code_ex(int32_t *code_page, int32_t *language);
/* The same with GBK reported as GB18030. */
WV_EXPORT void mout_get_os_code(int32_t *code_page, int32_t *language);
/* The locale overridden by the service-name file; the language stays only
   with code page UTF-8, GBK, Big5 or GB18030, else it is English. */
WV_EXPORT void mout_get_local_code_ex(int32_t *code_page, int32_t *language);
/* The same from mout_get_os_code, a configured GBK also reported as GB18030;
   Simplified Chinese needs GB18030 or UTF-8, Traditional Chinese Big5 or
   UTF-8, else the language is English. */
WV_EXPORT void mout_get_local_code(int32_t *code_page, int32_t *language);

/* ---- Message tables ----------------------------------------------------------- */

/* Builds a table over count records (MOUT_MODE_UTF8: the Chinese texts in use
   are UTF-8; other modes: Simplified GB18030 and Traditional Big5) and stores
   it in *table. 0, EC_OUT_OF_MEMORY (*table null) or EC_INVALID_PARAM_VALUE
   for a null table pointer or null records with a count. */
WV_EXPORT int32_t mout_init(hash_table **table, mout_inf *records, uint32_t count, int32_t mode);
/* Frees the table; the records stay the caller's. Null is ignored. */
WV_EXPORT void mout_deinit(hash_table *table);
/* The text in use for the language of the record with number, else of the
   record with fallback_number, else the fallback text of the language (the
   Chinese ones in GB18030). */
WV_EXPORT const char *mout_lookup_str(hash_table *table, uint32_t number, uint32_t fallback_number,
                                      int32_t language);
/* The record's argument count; 0 when absent. */
WV_EXPORT uint32_t mout_lookup_inf_count(hash_table *table, uint32_t number);
/* Expands the looked-up text (a format of the tool's own table) with the
   arguments into buffer of capacity bytes; the length written. */
WV_EXPORT int32_t mout_lookup(char *buffer, hash_table *table, uint32_t number,
                              uint32_t fallback_number, uint32_t capacity, int32_t language, ...);

/* ---- Help texts (GB18030 labels) ------------------------------------------------ */

/* Each writes into buffer (capacity bytes with the terminator) and returns
   the length written. A null format gives the generic KEYWORD=<value> form
   with its note. */
WV_EXPORT int32_t mout_build_format_help_info(char *buffer, uint32_t capacity, const char *command,
                                              const char *format, const char *note,
                                              int32_t language);
/* examples: count texts of MOUT_EXAMPLE_SIZE bytes, or null for one empty
   example line; comments: null, or count pointers (null: no comment). */
WV_EXPORT int32_t mout_build_example_help_info(char *buffer, uint32_t capacity, const char *command,
                                               const char *examples, const char *const *comments,
                                               uint32_t count, int32_t language);
WV_EXPORT int32_t mout_build_format_and_example_help_info(char *buffer, uint32_t capacity,
                                                          const char *command, const char *format,
                                                          const char *note, const char *examples,
                                                          const char *const *comments,
                                                          uint32_t count, int32_t language);
/* Upper-cases each keyword name in the caller's record. */
WV_EXPORT int32_t mout_build_keyword_help_info(char *buffer, uint32_t capacity,
                                               mout_kw_inf *keywords, uint32_t count,
                                               int32_t language);

/* A GB18030 text for the process: MOUT_MODE_UTF8 to UTF-8, MOUT_MODE_BIG5 to
   Big5, other modes copied. out (capacity bytes) is terminated. The
   conversion's result: 0, WV_CP_OUT_FULL when cut, or the first conversion
   error. */
WV_EXPORT int32_t mout_build_help_info_with_local(const char *text, char *out, uint32_t capacity,
                                                  int32_t mode);
/* The same into a MOUT_HELP_BUF_SIZE buffer, printed on standard output once
   console printing is on, then standard output is flushed. */
WV_EXPORT void mout_show_help_info_with_local(const char *text, int32_t mode);

WV_END_DECLS

#endif /* WV_MOUT_H */
