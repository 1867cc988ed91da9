/*
 * Number format models: TO_CHAR and TO_NUMBER for decimals under a format such as
 * FM$9,999.99MI, 0XXX, 9.99EEEE, RN or TM9, with an optional NLS parameter
 * string (NLS_NUMERIC_CHARACTERS, NLS_ISO_CURRENCY, NLS_CURRENCY).
 *
 * A format compiles into a num_to_char_fmt held by the caller for the one
 * call; nothing outlives it and nothing is allocated. A format of more than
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

/* A compiled format. The integer part lists the flags of its digit and
   separator elements in format order; the fraction part the digits after
   '.', D or V. An X format keeps its counts of leading '0' and X elements. */
typedef struct num_to_char_fmt {
    uint32_t prefix_set;  /* prefix elements, and $ and B wherever they stand */
    uint32_t postfix_set; /* postfix elements */
    int32_t kind;         /* NFMT_KIND_*, -1 until known */
    int32_t sep_kind;     /* 0 none, 1 ',', 2 G */
    int32_t dec_kind;     /* 0 none, 1 '.', 2 D */
    char group_char;      /* ',' initially */
    char dec_char;        /* '.' initially */
    uint8_t x_upper;      /* X kind: upper-case hexadecimal */
    uint8_t n_int;        /* elements of the integer part */
    uint8_t n_frac;       /* digit elements after '.', D or V */
    uint8_t n_x_zero;     /* X kind: '0' elements before the X elements */
    uint8_t n_x;          /* X kind: X elements */
    uint8_t reserved;
    uint32_t int_elems[NFMT_MAX_LEN];
    uint32_t frac_elems[NFMT_MAX_LEN];
    char local_currency[11]; /* copy of local_currency initially */
    char iso_currency[11];   /* "CNY" initially */
} num_to_char_fmt;

/* The element table: flag and class (1 prefix, 2 body, 4 postfix, 5 prefix
   or postfix) of a whole token compared without case; 0 and 0 for an
   unknown one. RN and Rn give NFMT_RN, rn and rN NFMT_RN_LOWER. */
WV_EXPORT void fun_get_fmt_element_flag(const char *token, uint32_t *flag, uint32_t *cls);

/* The ISO currency code of a territory name (any case), or NULL. */
WV_EXPORT const char *ndec_get_currency(const char *territory);

/* Sets fmt to the initial values of a format before compiling. */
WV_EXPORT void num_to_char_fmt_init(num_to_char_fmt *fmt);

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

/* Compiles a format into fmt, which num_to_char_fmt_init (and an NLS
   string) prepared; chars, when not NULL or empty, gives the decimal and the
   group character first. 0 or -6129, pushed on ctx's error stack. */
WV_EXPORT int32_t xdec_to_char_fmt_compile(sess_ctx *ctx, const char *format, uint32_t len,
                                           num_to_char_fmt *fmt);
WV_EXPORT int32_t xdec_to_char_fmt_parse(sess_ctx *ctx, const char *format, uint32_t len,
                                         num_to_char_fmt *fmt, const char *chars);

/* Writes x under a compiled format into out (NFMT_OUT_MAX bytes). */
WV_EXPORT int32_t xdec_to_char_with_fmt_low(const xdec *x, char *out, const num_to_char_fmt *fmt);

/* TO_CHAR: compiles the format and writes x into out (NFMT_OUT_MAX bytes);
   chars as for xdec_to_char_fmt_parse. */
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

/* TO_NUMBER: reads text under a common or hexadecimal format into out.
   Signs, '$', currencies and the exponent stand where the format allows
   them; the digits must fit the format's groups and lengths. A format ','
   reads ',' between groups, G the NLS group character. The NLS string (may
   be NULL) refuses digits, signs and angle brackets as characters. 0, or
   -6128 (a text that does not read, or longer than 1014 bytes), -6129,
   -4038, -6102 (beyond the decimal range, or a hexadecimal text beyond
   int64); pushed on ctx's error stack. out is cleared once the format
   compiled. */
WV_EXPORT int32_t char_to_dec_with_fmt_nls(sess_ctx *ctx, const char *text, uint16_t text_len,
                                           const char *format, uint16_t format_len, const char *nls,
                                           uint16_t nls_len, const char *chars, xdec *out);
/* The scan and reading of TO_NUMBER under a compiled format; group_char is
   the character read between groups. Codes as above; out is not cleared. */
WV_EXPORT int32_t char_to_dec_by_fmt(const char *text, uint16_t text_len,
                                     const num_to_char_fmt *fmt, char group_char, xdec *out);
WV_EXPORT int32_t char_to_dec_with_fmt(sess_ctx *ctx, const char *text, uint16_t text_len,
                                       const char *format, uint16_t format_len, xdec *out,
                                       const char *chars);

WV_END_DECLS

#endif /* WV_XDEC_FMT_H */
