/*
 * Number format models: TO_CHAR and TO_NUMBER for decimals under a format such as
 * FM$9,999.99MI, 0XXX, 9.99EEEE, RN or TM9, with an optional NLS parameter
 * string (NLS_NUMERIC_CHARACTERS, NLS_ISO_CURRENCY, NLS_CURRENCY).
 *
 * A format compiles into a num_to_char_fmt, its digit groups and a parse
 * context, all on a region heap that the caller of TO_CHAR or TO_NUMBER
 * creates for the one call (the entry points here take it over a buffer of
 * their own frame) and frees afterwards. A format of more than
 * 75 bytes is refused with -6129, an NLS text of more than 128 bytes with
 * -4038, before anything is copied.
 *
 * Codes: -6129 "Invalid number format", -4038 "Invalid NLS parameter
 * string", -6128 "Invalid number" (RN of a value outside int32), -6102
 * "Data overflow" (X of a value outside int64). A value too large for the
 * format is no error: the text is a field of '#'.
 */
#ifndef WV_XDEC_FMT_H
#define WV_XDEC_FMT_H

#include "wv_base.h"
#include "xdec.h"

WV_BEGIN_DECLS

typedef struct sess_ctx sess_ctx;

#define NFMT_MAX_LEN 75      /* bytes of the longest format text */
#define NFMT_NLS_MAX_LEN 128 /* bytes of the longest NLS parameter string */
#define NFMT_OUT_MAX 1025    /* the output buffer: the longest text and its NUL */

/* Element flags. */
#define NFMT_0 0x1
#define NFMT_9 0x2
#define NFMT_X 0x4
#define NFMT_V 0x8
#define NFMT_COMMA 0x10
#define NFMT_DOT 0x20
#define NFMT_G 0x40
#define NFMT_D 0x80
#define NFMT_FM 0x100
#define NFMT_DOLLAR 0x200
#define NFMT_B 0x400
#define NFMT_S 0x800
#define NFMT_TM9 0x1000
#define NFMT_TME 0x2000
#define NFMT_EEEE 0x4000
#define NFMT_MI 0x8000
#define NFMT_PR 0x10000
#define NFMT_RN 0x20000
#define NFMT_RN_LOWER 0x40000
#define NFMT_C 0x80000
#define NFMT_L 0x100000

/* Format kinds. */
#define NFMT_KIND_NONE (-1)
#define NFMT_KIND_COMMON 1
#define NFMT_KIND_TM 2
#define NFMT_KIND_V 3
#define NFMT_KIND_X 4
#define NFMT_KIND_RN 5
#define NFMT_KIND_RN_LOWER 6

#define NFMT_GRP_MAX 75 /* elements of one group, and of one format */
#define NFMT_TEXT_MAX 76

/* A group node: the flags of consecutive digit elements (0, 9 or X), or
   the single flag of one ',' or G; groups are doubly linked in format
   order. */
typedef struct num_to_char_fmt_grp {
    int32_t elems[NFMT_GRP_MAX];
    int32_t n_elems;
    struct num_to_char_fmt_grp *prev;
    struct num_to_char_fmt_grp *next;
} num_to_char_fmt_grp;

/* A compiled format; it and its groups live on the heap of one call. The
   first three group fields serve the common and V kinds (the integer part's
   group list) or the X kind (the leading '0' group, the X group and the
   upper-case flag). */
typedef struct num_to_char_fmt {
    int32_t prefix_set;  /* prefix elements, and $ and B wherever they stand */
    int32_t postfix_set; /* postfix elements */
    int32_t kind;        /* NFMT_KIND_*, -1 until known */
    union {
        int32_t n_int_grps;              /* nodes of the integer part */
        num_to_char_fmt_grp *x_zero_grp; /* X kind: '0' elements before the first X */
    };
    union {
        num_to_char_fmt_grp *int_first; /* first node of the integer part */
        num_to_char_fmt_grp *x_grp;     /* X kind: the X elements */
    };
    union {
        num_to_char_fmt_grp *int_last; /* last node of the integer part */
        int32_t x_upper;               /* X kind: upper-case hexadecimal */
    };
    num_to_char_fmt_grp *frac_grp; /* digits after '.', D or V; null for none */
    int32_t sep_kind;              /* 0 none, 1 ',', 2 G */
    int32_t dec_kind;              /* 0 none, 1 '.', 2 D */
    char group_char;               /* ',' initially */
    char dec_char;                 /* '.' initially */
    char local_currency[11];       /* copy of local_currency initially */
    char iso_currency[11];         /* "CNY" initially */
} num_to_char_fmt;

/* The parse context of one compilation. */
typedef struct num_to_char_fmt_ctx {
    char text[NFMT_TEXT_MAX]; /* the format text */
    int32_t text_len;
    int32_t pos;   /* the next character */
    int32_t phase; /* 1 start, 2 prefix, 3 body, 4 postfix, 5 after an X body */
    char token[5]; /* the token being read, zero-terminated */
    int32_t token_len;
    int32_t flag; /* the last lookup's element flag and class */
    int32_t cls;
    int32_t n_grps; /* the group list being built */
    num_to_char_fmt_grp *grp_first;
    num_to_char_fmt_grp *grp_last;
    struct mem_heap *heap;        /* where the format and its groups live */
    num_to_char_fmt_grp *cur_grp; /* the open digit group, null when none */
    int32_t elems[NFMT_GRP_MAX];  /* the elements so far, in format order */
    int32_t n_elems;
} num_to_char_fmt_ctx;

/* The element table: flag and class (1 prefix, 2 body, 4 postfix, 5 prefix
   or postfix) of a whole token compared without case; 0 and 0 for an
   unknown one. RN and Rn give NFMT_RN, rn and rN NFMT_RN_LOWER. */
WV_EXPORT void fun_get_fmt_element_flag(const char *token, uint32_t *flag, uint32_t *cls);

/* The ISO currency code of a territory name (any case), or NULL. */
WV_EXPORT const char *ndec_get_currency(const char *territory);

/* ---- The compiler ----
   Every call that takes an error context pushes a failure on its error
   stack with the name of the function that found it. */

/* A new compiled format on the heap with the initial values (kind -1, ','
   and '.', the local currency, "CNY"); null when the heap has no memory. */
WV_EXPORT num_to_char_fmt *num_to_char_fmt_create(sess_ctx *ctx, struct mem_heap *heap);
/* A new zero-filled parse context on the heap, phase 1, the heap recorded. */
WV_EXPORT num_to_char_fmt_ctx *num_to_char_fmt_ctx_create(sess_ctx *ctx, struct mem_heap *heap);
/* A new empty group node on the heap, or null. */
WV_EXPORT num_to_char_fmt_grp *num_to_char_new_fmt_grp(sess_ctx *ctx, struct mem_heap *heap);
/* Sets a caller's format to the initial values (no heap needed). */
WV_EXPORT void num_to_char_fmt_init(num_to_char_fmt *fmt);

/* Tokenizes the context's text (text and text_len set) into fmt, element by
   element; 0, -6129 or -503. */
WV_EXPORT int32_t num_to_char_fmt_str_parse(sess_ctx *ctx, num_to_char_fmt_ctx *pctx,
                                            num_to_char_fmt *fmt);
/* The phase step for the element just looked up (pctx->flag, pctx->cls). */
WV_EXPORT int32_t num_to_char_fmt_str_parse_low(sess_ctx *ctx, num_to_char_fmt_ctx *pctx,
                                                num_to_char_fmt *fmt);
/* The rules of each phase for the element just looked up; 0, -6129 or
   -503. The caller pushes their failures under their names. */
WV_EXPORT int32_t num_to_char_fmt_prefix_parse(num_to_char_fmt_ctx *pctx, num_to_char_fmt *fmt);
WV_EXPORT int32_t num_to_char_fmt_body_parse(sess_ctx *ctx, num_to_char_fmt_ctx *pctx,
                                             num_to_char_fmt *fmt);
/* When the body ends; element_follows tells whether an element comes next. */
WV_EXPORT int32_t num_to_char_fmt_after_body_parse(num_to_char_fmt_ctx *pctx, num_to_char_fmt *fmt,
                                                   int32_t element_follows);
WV_EXPORT int32_t num_to_char_fmt_postfix_parse(num_to_char_fmt_ctx *pctx, num_to_char_fmt *fmt);
/* The checks of an X element: the first one after '0' elements only, and
   after FM or '0' when other prefix elements stand. 0 or -6129. */
WV_EXPORT int32_t num_to_char_x_fmt_check_body_and_prefix(num_to_char_fmt_ctx *pctx,
                                                          num_to_char_fmt *fmt);
/* The restriction tables: -6129 when the table forbids the element flag
   with the set, else 0; an empty set always passes. */
WV_EXPORT int32_t num_to_char_prefix_fmt_restrict_check(int32_t flag, int32_t set);
WV_EXPORT int32_t num_to_char_postfix_fmt_prefix_restrict_check(int32_t flag, int32_t set);
WV_EXPORT int32_t num_to_char_postfix_fmt_postfix_restrict_check(int32_t flag, int32_t set);
/* -6129 for the X kind (nothing may follow X elements), else 0. */
WV_EXPORT int32_t num_to_char_postfix_fmt_body_restrict_check(const num_to_char_fmt *fmt);

/* Creates the context and the format on the heap, applies chars (when not
   NULL or empty: the decimal, then the group character), compiles the
   format text; 0, -6129 or -503. */
WV_EXPORT int32_t xdec_to_char_fmt_parse(sess_ctx *ctx, const char *format, uint32_t len,
                                         num_to_char_fmt **fmt_out, num_to_char_fmt_ctx **pctx_out,
                                         struct mem_heap *heap, const char *chars);

/* ---- NLS parameter strings ---- */
/* Applies an NLS parameter string to fmt; allow_any 0 also refuses digits,
   signs and angle brackets as characters. 0 or -4038. */
WV_EXPORT int32_t num_to_char_nls_str_parse(const char *text, uint32_t len, num_to_char_fmt *fmt,
                                            int32_t allow_any);
/* The NLS parameter string of a TO_CHAR of another type: NLS_DATE_LANGUAGE
   (AMERICAN or ENGLISH give language 1, SIMPLIFIED CHINESE 0) and the
   decimal character of NLS_NUMERIC_CHARACTERS; a later pair overrides an
   earlier one. 0, or -4038 with both outputs unchanged. */
WV_EXPORT int32_t to_char_nls_parse(const char *text, uint32_t len, int32_t allow_any,
                                    int32_t *language, char *dec_char);
/* The next parameter name of a zero-terminated text, blanks around it
   removed, into name (size bytes with its NUL): the offset of its '=', 0
   with an empty name when only the end remains, -1 for a missing '=', an
   empty name or one that does not fit. */
WV_EXPORT int32_t nls_get_name_tok(const char *text, char *name, int32_t size);
/* The value after the '=' at text[0] into value (size bytes with its NUL):
   quoted ('' a quote) or plain (up to a blank, no quote); the offset from
   '=' of the next parameter (blanks after the value skipped), or -1 for an
   unterminated quote, a quote in a plain value or a value that does not
   fit. */
WV_EXPORT int32_t nls_get_val_tok(const char *text, char *value, int32_t size);
/* The two value forms from text[pos] (the quote, or the first character):
   the offset after the value, or -1. */
WV_EXPORT int32_t nls_get_val_tok_with_quote(const char *text, int32_t pos, char *value,
                                             int32_t size);
WV_EXPORT int32_t nls_get_val_tok_without_quote(const char *text, int32_t pos, char *value,
                                                int32_t size);

/* ---- TO_CHAR ----
   Writers fill out (NFMT_OUT_MAX bytes) with a zero-terminated text. */

/* Writes x under a compiled format: the writer of its kind, then the
   prefix and postfix step. pctx is the context it was compiled with (may be
   null; nothing of it is needed once the format is complete). */
WV_EXPORT int32_t xdec_to_char_with_fmt_low(const xdec *x, char *out, const num_to_char_fmt *fmt,
                                            const num_to_char_fmt_ctx *pctx);
/* The writers by kind, before the prefix and postfix step: common and V,
   TM9 and TME, X, and the roman numerals (upper 1 RN, 0 rn). */
WV_EXPORT int32_t xdec_to_char_by_common_fmt(const xdec *x, const num_to_char_fmt *fmt, char *out);
WV_EXPORT int32_t xdec_to_char_by_tm_fmt(const xdec *x, const num_to_char_fmt *fmt, char *out);
WV_EXPORT int32_t xdec_to_char_by_x_fmt(const xdec *x, const num_to_char_fmt *fmt, char *out);
WV_EXPORT int32_t xdec_to_rnu_char(const xdec *x, char *out, int32_t upper);
/* The scientific text of x under fmt, written to end just before
   work[*pos]; *pos moves to its first character. 0, or -6108 when it does
   not fit in front of *pos. */
WV_EXPORT int32_t xdec_to_char_eeee_rule_fmt(const xdec *x, const num_to_char_fmt *fmt, char *work,
                                             int32_t *pos);
/* The signs, currencies, blank zero and fill mode around a writer's text
   (zero-terminated, in a buffer of cap bytes), sign the value's sign byte.
   0, or -6108 when the result would not fit cap. */
WV_EXPORT int32_t xdec_to_char_process_prefix_postfix(uint8_t sign, const num_to_char_fmt *fmt,
                                                      char *text, uint32_t cap);

/* Text edits of the prefix and postfix step on a zero-terminated text in a
   buffer of cap bytes; 0, or -6108 when the result would not fit (the text
   is then unchanged). */
/* Inserts add at byte pos (at most the text's length). */
WV_EXPORT int32_t ndec_append_prefix(char *text, uint32_t cap, uint32_t pos, const char *add);
/* Inserts n blanks at *pos and moves *pos past them. */
WV_EXPORT int32_t ndec_append_prefix_n_blank(char *text, uint32_t cap, uint32_t *pos, uint32_t n);
WV_EXPORT int32_t ndec_append_postfix(char *text, uint32_t cap, const char *add);
WV_EXPORT int32_t ndec_append_postfix_n_char(char *text, uint32_t cap, char c, uint32_t n);

/* The digit string of the common writer: |x|'s integer digits, then its
   fraction digits with their leading zeros (0.05: "05"), zero-terminated in
   buf of cap bytes; *int_len the integer digits (0 below 1; zero gives an
   empty string). 0 or -6108. */
WV_EXPORT int32_t xdec_to_char2_without_dot(const xdec *x, char *buf, uint32_t cap,
                                            uint32_t *int_len);
/* Digit strings (zero-terminated, cap bytes) at places fraction digits:
   rounded half away from zero when the fraction is longer (*int_len grows
   by a carry out of the first digit), padded with '0' when shorter; the
   two halves alone; 0 or -6108. */
WV_EXPORT int32_t xdec_to_char_trunc_or_fill(char *digits, uint32_t cap, uint32_t *int_len,
                                             uint32_t places);
WV_EXPORT int32_t xdec_to_char_trunc_with_scale(char *digits, uint32_t cap, uint32_t *int_len,
                                                uint32_t places);
WV_EXPORT int32_t xdec_to_char_fill_tail_zero(char *digits, uint32_t cap, uint32_t n);
/* One unit added at the last of *len digits; a carry out of the first puts
   a '1' in front (the buffer needs room for one more byte): 1 then, else 0. */
WV_EXPORT int32_t xdec_to_char_trunc_or_fill_low(char *digits, uint32_t *len);
/* A digit string of zeros only is zero from here on: its integer digits go
   (the fraction's zeros stay) and *int_len becomes 0; 1 then, else 0. */
WV_EXPORT int32_t xdec_to_char_trunc_deal_zero(char *digits, uint32_t *int_len);
/* 1 when the text holds a digit '0' to '9' (valid), or '1' to '9' (not
   zero); else 0. */
WV_EXPORT int32_t xdec_to_char_has_valid_digit(const char *text);
WV_EXPORT int32_t xdec_to_char_has_digit_not_zero(const char *text);

/* The decimal exponent of x: 2 x weight, plus 1 when the first base-100
   digit is 10 or more (1234.5: 3, 0.05: -2); 0 for zero. After rounding
   the mantissa to places digits after its first, the exponent it then has
   (9.96 at 1 place: 1). */
WV_EXPORT int32_t get_xdec_base10_weight(const xdec *x);
WV_EXPORT int32_t get_xdec_base10_weight_after_round(const xdec *x, uint32_t places);
/* The mantissa of |x| for a scientific text: its significant digits, the
   first being the integer digit, into m (cap bytes, zero-terminated, *len
   of them), and the decimal exponent; with round 1 rounded (or padded) to
   places decimals, the exponent one more when that gave 10. 0 or -6108. */
WV_EXPORT int32_t xdec_get_eeee_integer_decimal(const xdec *x, int32_t round, uint32_t places,
                                                char *m, uint32_t cap, uint32_t *len, int32_t *exp);
/* Rounds the mantissa digits m (*len of them, room for places + 2 bytes)
   half away from zero to places decimals, padding with '0': 1 when it
   became 10 (m then 1 and zeros), else 0. */
WV_EXPORT int32_t xdec_update_value_str(char *m, uint32_t *len, uint32_t places);

/* The common writer's parts. 1 when a '0' element stands among the
   integer part's first k elements (separators counted), else 0. */
WV_EXPORT int32_t xdec_to_char_fmt_has_zero_flag_before(const num_to_char_fmt *fmt, uint32_t k);
/* The integer part of a digit string under the format's integer elements
   into out (cap bytes, zero-terminated); zero 1 for a value that rounded to
   zero. 1 when digits were left over (the field overflows), 0, -6108. */
WV_EXPORT int32_t xdec_to_char_integer(const num_to_char_fmt *fmt, const char *digits,
                                       uint32_t int_len, int32_t zero, char *out, uint32_t cap);
/* Appends the fraction frac to text (cap bytes): the decimal character and
   the digits under a point, the digits alone under V. 0 or -6108. */
WV_EXPORT int32_t xdec_to_char_decimal(const num_to_char_fmt *fmt, const char *frac, char *text,
                                       uint32_t cap);
/* The width rule of a scientific text under a grouped integer part and an
   exponent of exp_digits digits. 0 or -6108. */
WV_EXPORT int32_t xdec_to_char_integer_eeee_group(const num_to_char_fmt *fmt, char *text,
                                                  uint32_t cap, int32_t exp_digits);
/* The pieces of the prefix and postfix step on text (cap bytes) at the
   insertion point *pos: $, C or L in front (postfix 0) or a postfix C or L
   (postfix 1); the prefix sign; the postfix sign (blank 1: blank mode);
   and FM's trimming. 0, or -6108 with the text unchanged. */
WV_EXPORT int32_t xdec_to_char_prefix_postfix_c_l_flag(const num_to_char_fmt *fmt, int32_t postfix,
                                                       char *text, uint32_t cap, uint32_t *pos);
WV_EXPORT int32_t xdec_to_char_prefix_sign_flag(uint8_t sign, const num_to_char_fmt *fmt,
                                                int32_t blank, char *text, uint32_t cap,
                                                uint32_t *pos);
WV_EXPORT int32_t xdec_to_char_postfix_sign_flag(uint8_t sign, const num_to_char_fmt *fmt,
                                                 int32_t blank, char *text, uint32_t cap,
                                                 uint32_t *pos);
WV_EXPORT int32_t xdec_to_char_fm_trunc_blank_and_end_zero(const num_to_char_fmt *fmt, char *text,
                                                           uint32_t pos);

/* TO_CHAR: compiles the format on a heap of its own and writes x into out
   (NFMT_OUT_MAX bytes); chars as for xdec_to_char_fmt_parse. */
WV_EXPORT int32_t xdec_to_char_with_fmt(sess_ctx *ctx, const xdec *x, char *out, const char *format,
                                        uint32_t format_len, const char *chars);
/* The same with an NLS parameter string, applied before the format. */
WV_EXPORT int32_t xdec_to_char_with_nls(sess_ctx *ctx, const xdec *x, char *out, const char *format,
                                        uint32_t format_len, const char *nls, uint32_t nls_len,
                                        const char *chars);

/* x rounded to (prec, scale) and its fraction padded with '0' to scale
   places, within limit characters (buf holds limit + 1): 5 under (10, 2)
   is "5.00", zero is "0"; (0, 0) and scale 129 give the canonical text.
   0, -6102 when the integer part exceeds prec - scale, -6108. */
WV_EXPORT int32_t xdec_to_char_with_zero(const xdec *x, char *buf, uint32_t limit, uint16_t prec,
                                         uint16_t scale, char dec_char, uint32_t *len_out);

/* ---- TO_NUMBER ---- */
/* Reads text under a common or hexadecimal format into out. Signs, '$',
   currencies and the exponent stand where the format allows them; the
   digits must fit the format's groups and lengths. A format ',' reads ','
   between groups, G the NLS group character. The NLS string (may be NULL)
   refuses digits, signs and angle brackets as characters. 0, or -6128 (a
   text that does not read, or longer than 1014 bytes), -6129, -4038, -6102
   (beyond the decimal range, or a hexadecimal text beyond int64); pushed on
   ctx's error stack. out is cleared once the format compiled. */
WV_EXPORT int32_t char_to_dec_with_fmt_nls(sess_ctx *ctx, const char *text, uint16_t text_len,
                                           const char *format, uint16_t format_len, const char *nls,
                                           uint16_t nls_len, const char *chars, xdec *out);
WV_EXPORT int32_t char_to_dec_with_fmt(sess_ctx *ctx, const char *text, uint16_t text_len,
                                       const char *format, uint16_t format_len, xdec *out,
                                       const char *chars);
/* The scan and reading under a compiled format; group_char is the
   character read between groups. Codes as above; out is not cleared. */
WV_EXPORT int32_t char_to_dec_by_fmt(const char *text, uint16_t text_len,
                                     const num_to_char_fmt *fmt, char group_char, xdec *out);
/* The scan alone: text (cap bytes, zero-terminated) becomes the plain
   number text, a '-' in front for a negative number, and *len its length.
   Codes of the scan and the checks. */
WV_EXPORT int32_t char_to_dec_process_prefix_postfix(char *text, uint16_t *len, uint16_t cap,
                                                     const num_to_char_fmt *fmt, char group_char);
/* The plain number text read with the format's decimal character. */
WV_EXPORT int32_t char_to_dec_by_common_fmt(const char *text, uint16_t len,
                                            const num_to_char_fmt *fmt, xdec *out);
/* Plain hexadecimal digits as an int64: -6128 for a character that is not
   a hexadecimal digit or an empty text, -6102 beyond int64. */
WV_EXPORT int32_t char_to_dec_by_x_fmt(const char *text, uint16_t len, const num_to_char_fmt *fmt,
                                       xdec *out);
/* 1 for '0' to '9', and for kind 4 also 'a' to 'f' and 'A' to 'F'; else 0. */
WV_EXPORT int32_t char_to_dec_is_digit(int32_t kind, char c);

/* The state of one TO_NUMBER scan over a text. */
#define CHAR_TO_DEC_NUMBER_MAX 40 /* characters of the number text */
typedef struct char_to_dec_scan {
    const num_to_char_fmt *fmt;
    const char *text;
    uint32_t pos;       /* the next character */
    uint32_t end;       /* the end of the part still to scan */
    int32_t mode;       /* compatible_mode at the start */
    char group_char;    /* read between groups */
    char dec_char;      /* the format's decimal character */
    uint8_t at_start;   /* until a digit, separator or exponent is taken */
    int8_t sign;        /* 0 none, -1 negative, 1 positive */
    int32_t pre_found;  /* elements the text showed in front of the digits */
    int32_t post_found; /* and behind them */
    int32_t dec_index;  /* of the decimal character in the number text, -1 */
    int32_t exp_index;  /* of 'E' in the number text, -1 */
    uint8_t trailing_currency;
    uint8_t exp_sign_seen;
    uint16_t n_number;
    uint16_t n_groups;
    char number[CHAR_TO_DEC_NUMBER_MAX + 10]; /* from number[1]; [0] takes a sign */
    char groups[1020];                        /* integer digits and group characters, from [1] */
} char_to_dec_scan;

/* A scan at the start of text (len bytes; blanks not yet skipped). */
WV_EXPORT void char_to_dec_scan_init(char_to_dec_scan *s, const num_to_char_fmt *fmt,
                                     const char *text, uint16_t len, char group_char);
/* The recognisers of one scan step: 1 when they took something (the
   recording's code, 0 or -6128, in *code), else 0 with nothing changed. A
   leading sign, angle brackets or a trailing sign; '$'; the ISO or local
   currency in front or behind; 'E' of the exponent or its sign. */
WV_EXPORT int32_t char_to_dec_is_nls_sign(char_to_dec_scan *s, int32_t *code);
WV_EXPORT int32_t char_to_dec_is_nls_dollar(char_to_dec_scan *s, int32_t *code);
WV_EXPORT int32_t char_to_dec_is_nls_c_l_currency(char_to_dec_scan *s, int32_t *code);
WV_EXPORT int32_t char_to_dec_is_nls_eeee_sign(char_to_dec_scan *s, int32_t *code);
/* 1 when a trailing local currency ending at after stands last: no digit,
   separator, decimal character or further copy before an 'E' or the end. */
WV_EXPORT int32_t char_to_dec_check_l_tail(const char_to_dec_scan *s, uint32_t after);

/* The steps of the scan, for a caller that scans itself. Records an
   element found in front of (prefix) or behind (postfix) the digits in the
   found sets; in compatible mode 2 the restriction tables refuse an order
   with -6128. */
WV_EXPORT int32_t char_to_dec_string_prefix_parse(int32_t flag, int32_t *pre_found,
                                                  int32_t *post_found);
WV_EXPORT int32_t char_to_dec_string_postfix_parse(int32_t flag, int32_t *pre_found,
                                                   int32_t *post_found);
/* After the scan: $, EEEE, C and L that the format requires and the text
   did not show, and in mode 2 the sign rules; 0 or -6128. */
WV_EXPORT int32_t char_to_dec_check_prefix_postfix(const num_to_char_fmt *fmt, int32_t pre_found,
                                                   int32_t post_found);
/* The integer digits and group characters in text order against the
   format's integer groups; 0 or -6128. */
WV_EXPORT int32_t char_to_dec_check_common_body_group(const char *groups, uint16_t len,
                                                      const num_to_char_fmt *fmt, char group_char);
/* The number text's integer and fraction lengths (dec_index and exp_index
   the places of the decimal character and of 'E', -1 for none); 0 or
   -6128. */
WV_EXPORT int32_t char_to_dec_check_common_body_len(const char *number, uint16_t len,
                                                    const num_to_char_fmt *fmt, int32_t exp_index,
                                                    int32_t dec_index);
/* Kind 4: the count of hexadecimal digits against the X and '0' elements;
   0, -6128, or -6129 for a format of another kind. */
WV_EXPORT int32_t char_to_dec_x_body_check(const char *number, uint16_t len,
                                           const num_to_char_fmt *fmt);

WV_END_DECLS

#endif /* WV_XDEC_FMT_H */
