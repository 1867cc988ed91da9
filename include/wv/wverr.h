/*
 * Error catalogue and the per-session error stack.
 *
 * Runtime and server-side modules report failures as negative codes of one
 * catalogue of 3,808 rows, each with its number of "%s" arguments and a
 * Simplified-Chinese, a Traditional-Chinese and an English text. A failing
 * function pushes its code, its own name and the formatted message on the
 * error stack of its session; the stack travels to another process in an
 * encoded form and is printed by the host as a report.
 *
 * Nothing in the library starts the catalogue or gives a session a stack: a
 * host program calls ucvt_init, wverr_sys_init and wverr_stk_init_ex. Until
 * then every push is a no-op costing one flag test.
 *
 * Languages: 0 Simplified Chinese, 1 English, 2 Traditional Chinese. Code
 * pages are pg_encoding ids (wv_codepage.h). Messages kept on a stack are
 * UTF-8; they are shown in the session's code page.
 *
 * The catalogue and the code substitution map are built by the host before
 * other threads use them and are read without locks afterwards. A stack
 * belongs to one session and is used by one thread at a time.
 *
 * Every text written into a caller's buffer is cut to the buffer's capacity
 * (bytes with the terminator) at a character boundary and terminated.
 */
#ifndef WV_WVERR_H
#define WV_WVERR_H

#include "sess_ctx.h"
#include "wv_base.h"

WV_BEGIN_DECLS

/* ---- Catalogue ----------------------------------------------------------------- */

#define WVERR_INF_COUNT_0 1308
#define WVERR_INF_COUNT_1 2500
#define WVERR_CODE_COUNT 3808
/* Entries the catalogue index is made for (1,117 buckets). */
#define WVERR_INDEX_ENTRIES 1000
/* Rows of the code substitution map and the entries of its index (307
   buckets). */
#define WVERR_CVT_COUNT 115
#define WVERR_CVT_ENTRIES 200
/* A converted Traditional text in Big5 holds at most this many bytes. */
#define WVERR_BIG5_MAX 511
/* The texts of wverr_get_err_desc, terminator included. */
#define WVERR_DESC_MAX 512

/* One catalogue row. The texts in use are those the process shows: with the
   UTF-8 flag both Chinese texts are UTF-8, else Simplified GB18030 and
   Traditional Big5. */
typedef struct wverr_inf {
    int32_t code;
    int32_t n_args;         /* "%s" arguments of its texts; nonzero: takes arguments */
    const char *cn;         /* Simplified text in use */
    const char *tw;         /* Traditional text in use */
    const char *en;         /* English text */
    const char *cn_stored;  /* stored Simplified text, GB18030 (set at start-up) */
    const char *tw_stored;  /* stored Traditional text, GB18030 (set at start-up) */
    const char *tw_utf8;    /* Traditional text in UTF-8 (set at start-up) */
    struct wverr_inf *next; /* next row of its bucket */
} wverr_inf;

WV_STATIC_ASSERT(offsetof(wverr_inf, cn) == 8, "wverr_inf.cn");
WV_STATIC_ASSERT(offsetof(wverr_inf, cn_stored) == 32, "wverr_inf.cn_stored");
WV_STATIC_ASSERT(offsetof(wverr_inf, next) == 56, "wverr_inf.next");
WV_STATIC_ASSERT(sizeof(wverr_inf) == 64, "wverr_inf size");

/* The two tables of the catalogue, in ascending code order. */
WV_EXPORT extern wverr_inf wverr_inf_array_0[WVERR_INF_COUNT_0];
WV_EXPORT extern wverr_inf wverr_inf_array_1[WVERR_INF_COUNT_1];

/* One row of the code substitution map. */
typedef struct wverr_cvt {
    int32_t code;
    int32_t cvt_code;
    struct wverr_cvt *next;
} wverr_cvt;

WV_STATIC_ASSERT(offsetof(wverr_cvt, next) == 8, "wverr_cvt.next");

WV_EXPORT extern wverr_cvt wverr_cvt_array[WVERR_CVT_COUNT];

/* Installs the code-page converter pair when absent; 1. */
WV_EXPORT int32_t ucvt_init(void);
WV_EXPORT void ucvt_deinit(void);

/* Builds the catalogue index once (0 at once when built). The UTF-8 flag is
   unicode when use_given is 1, else whether the process's code page is
   UTF-8. Halts the process when the index cannot be built or the converter
   is not installed. 0. */
WV_EXPORT int32_t wverr_sys_init(int32_t use_given, int32_t unicode);
WV_EXPORT void wverr_sys_deinit(void);
WV_EXPORT int32_t wverr_sys_is_inited(void);
WV_EXPORT int32_t wverr_get_unicode_flag(void);

/* The row of the code, else the row of -2; null before start-up. */
WV_EXPORT const wverr_inf *wverr_lookup(int32_t code);
/* Formats the code's text in the process's language with its "%s"
   arguments (as many texts as the row's n_args; the caller passes them) into
   text (at most WVERR_DESC_MAX bytes); its length in *out_length when given.
   Empty before start-up; nothing written for a null text. The code. */
WV_EXPORT int32_t wverr_get_err_desc(int32_t code, uint32_t *out_length, char *text,
                                     uint32_t capacity, ...);
/* The same in a given language. */
WV_EXPORT int32_t wverr_get_err_desc_with_langage(int32_t code, int32_t language,
                                                  uint32_t *out_length, char *text,
                                                  uint32_t capacity, ...);
WV_EXPORT int32_t wverr_get_code_count(void);
WV_EXPORT void wverr_get_code_array_info(wverr_inf **table0, uint32_t *count0, wverr_inf **table1,
                                         uint32_t *count1);
/* 1 for a predefined exception code. */
WV_EXPORT int32_t wverr_is_dft_ecpt(int32_t code);
/* The substitute of a code, or the code itself. */
WV_EXPORT int32_t wverr_cvt_lookup(int32_t code);
/* 0, or EC_OUT_OF_MEMORY when the index cannot be made. */
WV_EXPORT int32_t wverr_cvt_sys_init(void);
WV_EXPORT void wverr_cvt_sys_deinit(void);

/* ---- Conversions between a code page and UTF-8 -----------------------------------
 * Results: 0; EC_CVT_LIB_MISSING without the converter; EC_STR_TRUNCATED when
 * the result does not fit (the bounded forms then give the needed length plus
 * one in *out_length and keep the part that fits); EC_CHAR_CUT_OR_MALFORMED
 * for malformed input (what came before it is converted);
 * EC_CODEPAGE_NOT_SUPPORTED for a code page outside 1 to 11. Lengths exclude
 * the terminator. A null text converts as an empty one. */

/* out must hold 4 x length + 1 bytes. */
WV_EXPORT int32_t local_to_ucvt(const char *text, char *out, int32_t code_page);
WV_EXPORT int32_t local_to_ucvt_low(const char *text, uint32_t length, char *out,
                                    int32_t code_page);
WV_EXPORT int32_t other_to_ucvt(const char *text, int32_t code_page, char *out, uint32_t capacity,
                                uint32_t *out_length);
WV_EXPORT int32_t other_to_ucvt_low(const char *text, uint32_t length, int32_t code_page, char *out,
                                    uint32_t capacity, uint32_t *out_length);
/* out must hold strlen(text) + 1 bytes; a longer result is cut to that. */
WV_EXPORT int32_t ucvt_to_local(const char *text, char *out, int32_t code_page);
/* Code page 1 copies the text unchanged. */
WV_EXPORT int32_t ucvt_to_other(const char *text, int32_t code_page, char *out, uint32_t capacity,
                                uint32_t *out_length);
WV_EXPORT int32_t ucvt_to_other_low(const char *text, uint32_t length, int32_t code_page, char *out,
                                    uint32_t capacity, uint32_t *out_length);

/* ---- Error stack ------------------------------------------------------------------ */

#define WVERR_STK_MAX 100
#define WVERR_POOL_SIZE 16384
/* Bytes of the pool that hold texts. */
#define WVERR_POOL_USE_MAX 16383
/* A formatted message with its terminator. */
#define WVERR_MSG_MAX 2048
/* A number written by wverr_set_*, with its terminator. */
#define WVERR_NUM_BUF_SIZE 21
/* Header and footer lines of wverr_stk_format. */
#define WVERR_REPORT_LINE_LEN 72

/* Source kinds of an entry. */
#define WVERR_TYPE_SBT 1
#define WVERR_TYPE_MML 2
#define WVERR_TYPE_WVAP 3
#define WVERR_TYPE_RMAN 4
#define WVERR_TYPE_WV 5

typedef struct wverr_item {
    const char *func_name; /* the caller's text, or a copy in the pool */
    int32_t code;
    uint8_t type; /* source kind */
    char *msg;    /* in the pool; null: no text */
} wverr_item;

WV_STATIC_ASSERT(offsetof(wverr_item, code) == 8, "wverr_item.code");
WV_STATIC_ASSERT(offsetof(wverr_item, type) == 12, "wverr_item.type");
WV_STATIC_ASSERT(offsetof(wverr_item, msg) == 16, "wverr_item.msg");
WV_STATIC_ASSERT(sizeof(wverr_item) == 24, "wverr_item size");

/* The error stack of one session. Its entries point into its own pool, so a
   stack record is never copied byte by byte. */
typedef struct wverr_stk {
    uint8_t n_items;
    wverr_item items[WVERR_STK_MAX];
    char pool[WVERR_POOL_SIZE];
    uint16_t pool_used;
    int32_t code_page; /* of the session's texts; 0 at set-up */
    int32_t language;  /* 1 at set-up */
} wverr_stk;

WV_STATIC_ASSERT(offsetof(wverr_stk, items) == 8, "wverr_stk.items");
WV_STATIC_ASSERT(offsetof(wverr_stk, pool) == 2408, "wverr_stk.pool");
WV_STATIC_ASSERT(offsetof(wverr_stk, pool_used) == 18792, "wverr_stk.pool_used");
WV_STATIC_ASSERT(offsetof(wverr_stk, code_page) == 18796, "wverr_stk.code_page");
WV_STATIC_ASSERT(offsetof(wverr_stk, language) == 18800, "wverr_stk.language");
WV_STATIC_ASSERT(sizeof(wverr_stk) == 18808, "wverr_stk size");

/* "SBT", "MML", "WVAP", "RMAN", "WV", else "UNKNOWN". */
WV_EXPORT const char *wverr_get_type_str(int32_t kind);

/* Empties the stack (language 1, code page 0) and, when attach is nonzero,
   makes it the session's stack (the session may be null otherwise). */
WV_EXPORT void wverr_stk_init_ex(sess_ctx *session, wverr_stk *stack, int32_t attach);
WV_EXPORT void wverr_stk_set_locale(sess_ctx *session, int32_t language, int32_t code_page);
/* The stack's language; 1 without a stack. */
WV_EXPORT int32_t wverr_stk_get_lang(sess_ctx *session);
WV_EXPORT void wverr_stk_clear(sess_ctx *session);

/* The push of the modules: the catalogue text for codes whose text takes no
   arguments, else no text; the same code again from the same function adds
   nothing. */
WV_EXPORT void wverr_stk_push(sess_ctx *session, int32_t code, const char *function_name,
                              uint8_t kind);
/* Pushes the code with a message from format (a printf format with its
   arguments), or with a null format from the catalogue text, whose "%s"
   arguments the caller passes (as many texts as the row's n_args). The code. */
WV_EXPORT int32_t wverr_report_ex(sess_ctx *session, uint8_t kind, int32_t code,
                                  const char *function_name, const char *format, ...);
/* The first n (at most 3) int32 arguments as decimal texts for the catalogue
   text; a row that takes another number of arguments is pushed without
   text. The code. */
WV_EXPORT int32_t wverr_report_int_ex(sess_ctx *session, uint8_t kind, int32_t code,
                                      const char *function_name, int32_t n, ...);
/* The same with uint32 arguments. */
WV_EXPORT int32_t wverr_report_ulint_ex(sess_ctx *session, uint8_t kind, int32_t code,
                                        const char *function_name, int32_t n, ...);
/* The number as text in buffer (WVERR_NUM_BUF_SIZE bytes); its length. */
WV_EXPORT int32_t wverr_set_int(char *buffer, int32_t value);
WV_EXPORT int32_t wverr_set_ulint(char *buffer, uint32_t value);
WV_EXPORT int32_t wverr_set_ulint64(char *buffer, uint64_t value);
WV_EXPORT int32_t wverr_set_x(char *buffer, uint32_t value);

/* The raw push onto a stack record (null: nothing); a message that does not
   fit the pool leaves the entry without text. */
WV_EXPORT void wverr_stk_push_inner(wverr_stk *stack, int32_t code, const char *function_name,
                                    uint8_t kind, const char *message);
/* Pushes every entry of the session's stack, in order, onto another. */
WV_EXPORT void wverr_stk_push_ex2(sess_ctx *session, wverr_stk *other);

/* Encoded form (little-endian, no alignment): u8 n, then n entries of int32
   code, u16 L1, L1 name bytes, u8 kind, u16 L2, L2 message bytes.
   Writes the entries that fit capacity, empties the stack; the bytes
   written. */
WV_EXPORT uint32_t wverr_stk_encode(sess_ctx *session, uint8_t *buffer, uint32_t capacity);
/* With flag nonzero, pushes the entries of an encoding of length bytes onto
   the session's stack, stopping when the pool is full. 0, or
   EC_INVALID_MESSAGE when the encoding is malformed (the entries before the
   faulty one are pushed). */
WV_EXPORT int32_t wverr_stk_push_ex(sess_ctx *session, const uint8_t *encoded, uint32_t length,
                                    int32_t flag);

/* The message of the code in the session's code page: from the stack, else
   the catalogue text without its "%s". The length written. */
WV_EXPORT uint32_t wverr_stk_get_err_desc(sess_ctx *session, int32_t code, char *text,
                                          uint32_t capacity);
/* The report a host prints: header, "%s[%d]:%s" (or "%s:%s" for code 0) per
   entry with a message, footer. The length written. */
WV_EXPORT uint32_t wverr_stk_format(sess_ctx *session, char *report, uint32_t capacity);
/* "\t%d# [%d] %s" per entry with a function name, lines joined by "\n". The
   length written. */
WV_EXPORT uint32_t wverr_stk_dump(sess_ctx *session, char *buffer, uint32_t capacity);

WV_END_DECLS

#endif /* WV_WVERR_H */
