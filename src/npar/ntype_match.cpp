// Result types of operators, comparisons and CASE branches; compatibility
// values; the table rewrite that follows the server settings.
#include <string.h>

#include <algorithm>

#include "npar/dl_para.h"
#include "wv/dta_var.h"
#include "wv/ntype_alg.h"
#include "wv/ntype_cast.h"
#include "wv/ntype_code.h"
#include "wv/ntype_match.h"
#include "wv/sess_ctx.h"
#include "wv/wvtime_ivl.h"

using wv::dl::para_get;
namespace P = wv::dl;

namespace
{

// Result codes of the matchers below; they return 0 when a result type was written.
constexpr int32_t kMismatch = -6105;
constexpr int32_t kOverflow = -6102;
constexpr int32_t kIncomparable = -6116;
constexpr int32_t kInvalidType = -6119;

// The longest string length: the cap for cap_str and the length of string results of unknown size.
constexpr uint16_t kStrMax = 32767;
// The length given to TEXT results of concatenation and of '+'.
constexpr uint16_t kTextLen = 32630;
// The prec of every day-second interval that a datetime subtraction yields through ids.
constexpr uint16_t kIvlDsFixed = 0x696; // qualifier 6, leading 9, fraction 6
// Precs that ntype_get_interval_prec gives when two intervals of different precs meet, by the
// result's interval kind.
constexpr uint16_t kIvlYmMixed = 406;
constexpr uint16_t kIvlDsMixed = 1686;
// Flags held in a datetime prec above its 12-bit fraction; ntype_get_cmp_dt_prec and
// ntype_adjust_datetime_prec carry them over to results.
constexpr uint16_t kDateFlag = 0x2000;
constexpr uint16_t kLocalTzFlag = 0x1000;
// The BLOB prec that ntype_is_jsonb with which 0 tests for.
constexpr uint16_t kJsonb = 0x4000;
// Session flag bit that keeps two strings from the fixed longest-VARCHAR result of compatible mode
// 2 in ntype_match_for_string_concat.
constexpr uint64_t kHostConcatFlag = 0x40000000u;

// The fixed width of each code's stored record form, codes 0 to 29.
constexpr uint16_t kRecWidth[30] = {0, 0, 0, 1, 0, 1,  2,  4, 8,  0, 4, 8, 0,  4,  3,
                                    5, 8, 0, 0, 0, 12, 24, 7, 10, 4, 8, 9, 11, 12, 4};
// Codes 30 and above have no width here and give 0.
uint16_t rec_width(uint32_t code)
{
    return code < 30 ? kRecWidth[code] : 0;
}

// Decimal digits of a binary value of n bytes, n 1 to 8.
constexpr uint16_t kBinDigits[8] = {3, 5, 8, 10, 13, 15, 17, 20};

// String codes run from 0 to NTYPE_VARCHAR, and is_char01 takes those up to NTYPE_CHAR_VAR; both
// tests rest on the numeric order of the codes.
bool is_char(uint16_t c)
{
    return c <= NTYPE_VARCHAR;
}
bool is_char01(uint16_t c)
{
    return c <= NTYPE_CHAR_VAR;
}
bool is_dec(uint16_t c)
{
    return c == NTYPE_DEC || c == NTYPE_DEC4 || c == NTYPE_DEC8;
}
bool is_int(uint16_t c)
{
    return ntype_is_integer(c) != 0;
}
bool is_ts(uint16_t c)
{
    return c == NTYPE_DATETIME || c == NTYPE_DATETIME2;
}
bool is_ts_tz(uint16_t c)
{
    return c == NTYPE_DATETIME_TZ || c == NTYPE_DATETIME2_TZ;
}
bool is_ivl(uint16_t c)
{
    return c == NTYPE_INTERVAL_YM || c == NTYPE_INTERVAL_DT;
}
bool is_bfile(const ntype *t)
{
    // Recognised only by this exact shape: VARCHAR, len 512, prec 6.
    return t->type == NTYPE_VARCHAR && t->len == 512 && t->prec == 6;
}
bool is_object(const ntype *t)
{
    return t->type == NTYPE_BLOB && t->prec == NTYPE_PREC_BLOB_OBJECT;
}
// A string of unknown length.
bool unsized_char(const ntype *t)
{
    return is_char(t->type) && t->len == 0;
}
bool arith(uint16_t op)
{
    return op == '+' || op == '-' || op == '*' || op == '/' || op == '%';
}
bool bitwise(uint16_t op)
{
    return op == '&' || op == '^' || op == '|' || op == '~' || op == NTYPE_OP_INT1 ||
           op == NTYPE_OP_INT2;
}
// The high byte of an interval prec.
uint16_t qualifier(uint16_t prec)
{
    return static_cast<uint16_t>(prec >> 8);
}

void set(ntype *r, uint16_t code, uint16_t len = 0, uint16_t prec = 0)
{
    r->type = code;
    r->len = len;
    r->prec = prec;
}
// Copies the four words but not desc or aux, unlike a whole-struct assignment.
void take_words(ntype *r, const ntype *x)
{
    r->type = x->type;
    r->len = x->len;
    r->prec = x->prec;
    r->clen = x->clen;
}
uint16_t cap_str(uint32_t n)
{
    // Lengths of 32768 and up become kStrMax: 40000 gives 32767.
    return n >= 32768 ? kStrMax : static_cast<uint16_t>(n);
}
void varchar2_check(sess_ctx *ctx, ntype *r)
{
    // A CHAR that ntype_is_varchar2 accepts becomes NTYPE_CHAR_VAR; any other result is left as it
    // is.
    if (ntype_is_varchar2(ctx, r) != 0)
        r->type = NTYPE_CHAR_VAR;
}

int32_t compat_para()
{
    // Read with a null session context.
    return para_get(nullptr, P::PARA_COMPATIBLE_MODE);
}

int32_t int_digits(uint16_t code)
{
    // Integer digits of each integer width; BIGINT and any other code count 19.
    switch (code) {
    case NTYPE_BIT:
        return 1;
    case NTYPE_TINYINT:
        return 3;
    case NTYPE_SMALLINT:
        return 5;
    case NTYPE_INT:
        return 10;
    default:
        return 19;
    }
}

// Clamps into the 16-bit fields, so a negative value becomes 0.
void dec(ntype *r, int32_t len, int32_t prec)
{
    set(r, NTYPE_DEC, static_cast<uint16_t>(std::clamp(len, 0, 0xFFFF)),
        static_cast<uint16_t>(std::clamp(prec, 0, 0xFFFF)));
}

// Hands the digits and scale to ntype_adjust_dec_define, which brings a total over 38 back to 38.
void fit(ntype *r, int32_t a, int32_t s, int32_t mode)
{
    uint16_t len, prec;
    ntype_adjust_dec_define(a, s, &len, &prec, mode);
    set(r, NTYPE_DEC, len, prec);
}

int32_t int_dec(const ntype *l, const ntype *rt, uint16_t op, bool exact, ntype *r)
{
    // Integer on the left, decimal on the right: d is the integer's digit count, p and s the
    // decimal's len and prec.
    const int32_t d = int_digits(l->type), p = rt->len, s = rt->prec;
    if (arith(op)) {
        // Inexact math, or a side of unknown length, gives a bare DEC with len and prec 0.
        if (!exact || p == 0 || l->len == 0) {
            set(r, NTYPE_DEC);
            return 0;
        }
        switch (op) {
        case '%':
            dec(r, p, s);
            return 0;
        case '+':
        case '-':
            // INT of 10 digits and prec 0 plus DEC(10,2): min(38, 2 + max(10, 8) + 1) gives
            // DEC(13,2).
            dec(r, std::min(38, s + std::max(d, p - s) + 1), std::max(l->prec, rt->prec));
            return 0;
        case '*':
            // INT times DEC(10,2): fit(18, 2, 0) gives DEC(20,2).
            fit(r, d + p - s, s, 0);
            return 0;
        default:
            // INT divided by DEC(10,2): fit(12, 11, 1) gives DEC(23,11).
            fit(r, d + s, std::max(6, p + 1), 1);
            return 0;
        }
    }
    // Bitwise and integer-only operators need a decimal of scale 0 and give BIGINT; anything else
    // is a mismatch.
    if (op == '&' || op == '|' || op == '^' || op == NTYPE_OP_INT1 || op == NTYPE_OP_INT2) {
        if (s != 0)
            return kMismatch;
        set(r, NTYPE_BIGINT, 8);
        return 0;
    }
    return kMismatch;
}

int32_t dec_int(const ntype *l, const ntype *rt, uint16_t op, bool exact, ntype *r)
{
    // The mirror of int_dec with the decimal on the left, so p and s now come from l.
    const int32_t d = int_digits(rt->type), p = l->len, s = l->prec;
    if (arith(op)) {
        if (!exact || p == 0 || rt->len == 0) {
            // Unlike int_dec, compatible_mode 1 keeps the decimal's scale on the bare DEC.
            dec(r, 0, global_dta_var.compatible_mode == 1 ? s : 0);
            return 0;
        }
        switch (op) {
        case '%':
            dec(r, p, s);
            return 0;
        case '+':
        case '-':
            dec(r, std::min(38, s + std::max(d, p - s) + 1), s);
            return 0;
        case '*':
            fit(r, p - s + d, s, 0);
            return 0;
        default:
            // DEC(10,2) divided by an integer: fit(8, 6, 1) gives DEC(14,6).
            fit(r, p - s, std::max(6, s + 1), 1);
            return 0;
        }
    }
    if (op == '&' || op == '|' || op == '^' || op == NTYPE_OP_INT1 || op == NTYPE_OP_INT2) {
        if (s != 0)
            return kMismatch;
        set(r, NTYPE_BIGINT, 8);
        return 0;
    }
    return kMismatch;
}

int32_t dec_dec(const ntype *l, const ntype *rt, uint16_t op, bool exact, ntype *r)
{
    const int32_t p1 = l->len, s1 = l->prec, p2 = rt->len, s2 = rt->prec;
    // m is the larger scale and k the larger count of integer digits of the two decimals.
    const int32_t m = std::max(s1, s2), k = std::max(p1 - s1, p2 - s2);
    if (arith(op)) {
        if (!exact || p1 == 0 || p2 == 0) {
            dec(r, 0, global_dta_var.compatible_mode == 1 ? m : 0);
            return 0;
        }
        switch (op) {
        case '%':
            // DEC(10,2) % DEC(8,4): m 4 and k 8 give DEC(13,4).
            dec(r, m + k + 1, m);
            return 0;
        case '+':
        case '-': {
            const int32_t e = k + 1;
            // When the total passes 38 the scale gives way: m 20 and k 25 make e 26 and
            // DEC(38,13).
            if (m + e > 38)
                dec(r, 38, 39 - e);
            else
                dec(r, m + e, m);
            return 0;
        }
        case '*':
            // DEC(10,2) times DEC(8,4): fit(12, 6, 0) gives DEC(18,6).
            fit(r, (p1 - s1) + (p2 - s2), s1 + s2, 0);
            return 0;
        default:
            // DEC(10,2) divided by DEC(8,4): fit(12, 11, 1) gives DEC(23,11).
            fit(r, p1 - s1 + s2, std::max(6, p2 + s1 + 1), 1);
            return 0;
        }
    }
    if (op == '&' || op == '|' || op == '^' || op == NTYPE_OP_INT1 || op == NTYPE_OP_INT2) {
        if (s1 != 0 || s2 != 0)
            return kMismatch;
        set(r, NTYPE_BIGINT, 8);
        return 0;
    }
    return kMismatch;
}

// A DEC with a BINARY or VARBINARY operand.
void bin_dec(const ntype *d, const ntype *bin, bool dec_left, uint16_t op, ntype *r)
{
    // A binary of unknown length (0) counts as the longest, as elsewhere.
    const uint32_t n = bin->len == 0 || bin->len > 8 ? 8 : bin->len;
    // A 2-byte binary counts 5 digits, an 8-byte one 20.
    const int32_t digits = kBinDigits[n - 1];
    // A float decimal, or number mode 1, gives a bare DEC, and a decimal of unknown length passes
    // through whole.
    if (d->prec == NTYPE_PREC_FLOAT || para_get(nullptr, P::PARA_NUMBER_MODE) == 1) {
        set(r, NTYPE_DEC);
        return;
    }
    if (d->len == 0) {
        *r = *d;
        return;
    }
    const int32_t s = d->prec;
    // DEC(10,2) with a 2-byte binary: max(10, 5 + 2) keeps DEC(10,2); with the decimal on the left
    // of '*', min(38, 10 + 5) gives DEC(15,2).
    int32_t len = std::min(38, std::max<int32_t>(d->len, digits + s));
    if (dec_left && op == '*')
        len = std::min(38, d->len + digits);
    dec(r, len, s);
}

uint16_t ts_minus(const ntype *l, const ntype *r, ntype *out)
{
    // With the date format setting, two values flagged as dates subtract to DOUBLE and any other
    // pair to a day-second interval; without it the result is always DOUBLE.
    if (wv::dl::ini_enable_oracle_date_fmt()) {
        if ((l->prec & kDateFlag) != 0 && (r->prec & kDateFlag) != 0) {
            set(out, NTYPE_DOUBLE, 8);
            return 0;
        }
        const uint16_t frac = std::max<uint16_t>(l->prec & 0xFFF, r->prec & 0xFFF);
        set(out, NTYPE_INTERVAL_DT, 24, static_cast<uint16_t>(0x690 | frac));
        return 0;
    }
    set(out, NTYPE_DOUBLE, 8);
    return 0;
}

bool char_or_num(uint16_t c)
{
    return is_char(c) || ntype_is_digit(c) != 0;
}

} // namespace

// Each table is built twice from one data file: the _org arrays keep the values as built, and
// ntype_priority_adjust copies them back over the writable ones before changing cells.
const int32_t dtype_case_map_org[NTYPE_CMP_CODES][NTYPE_CMP_CODES] = {
#include "ntype_case_map.inc"
};
int32_t dtype_case_map[NTYPE_CMP_CODES][NTYPE_CMP_CODES] = {
#include "ntype_case_map.inc"
};
const int32_t ntype_cpt_map_org[NTYPE_CPT_CODES][NTYPE_CPT_CODES] = {
#include "ntype_cpt_map.inc"
};
int32_t ntype_cpt_map[NTYPE_CPT_CODES][NTYPE_CPT_CODES] = {
#include "ntype_cpt_map.inc"
};
// The comparison table has no kept original, and ntype_priority_adjust leaves it as it is.
int32_t ntype_cmp_map[NTYPE_CMP_CODES][NTYPE_CMP_CODES] = {
#include "ntype_cmp_map.inc"
};

namespace
{

// Ranks the number codes from the narrowest; 9, 24 and 25 share a rank, as do 10 and 11, and any
// other code gets -1.
constexpr int32_t digit_rank(uint32_t c)
{
    switch (c) {
    case 5:
        return 0;
    case 6:
        return 1;
    case 7:
        return 2;
    case 8:
        return 3;
    case 9:
    case 24:
    case 25:
        return 4;
    case 10:
    case 11:
        return 5;
    default:
        return -1;
    }
}

// The narrower of two number types of different rank; DATE against a
// TIMESTAMP.
struct DigitMap {
    int32_t v[NTYPE_CMP_CODES][NTYPE_CMP_CODES];
    constexpr DigitMap() : v{}
    {
        for (uint32_t a = 0; a < NTYPE_CMP_CODES; a++) {
            for (uint32_t b = 0; b < NTYPE_CMP_CODES; b++) {
                int32_t e = NTYPE_MAP_NONE;
                const int32_t ra = digit_rank(a), rb = digit_rank(b);
                // For two number codes of different rank the cell names the lower-ranked one, with
                // 24 and 25 reported as 9: (7, 9) gives 7, (24, 10) gives 9, and (9, 24) share a
                // rank and get none.
                if (ra >= 0 && rb >= 0 && ra != rb) {
                    uint32_t low = ra < rb ? a : b;
                    e = static_cast<int32_t>(low == 24 || low == 25 ? 9 : low);
                }
                // The one pair outside the numbers: 14 against 16 or 26 names 14.
                if (a == 14 && (b == 16 || b == 26))
                    e = 14;
                v[a][b] = e;
            }
        }
    }
};
constexpr DigitMap kDigitMap;

} // namespace

// All zero until the initializer below copies the derived table in during this file's static
// initialization.
int32_t ntype_cast3_digit_cmp_map[NTYPE_CMP_CODES][NTYPE_CMP_CODES] = {};

namespace
{
// The narrower-type table is derived from its rule once, before main.
struct DigitMapInit {
    DigitMapInit() { memcpy(ntype_cast3_digit_cmp_map, kDigitMap.v, sizeof kDigitMap.v); }
} g_digit_map_init;
} // namespace

WV_EXPORT int32_t ntype_match_check_with_op(const ntype *t, uint16_t op)
{
    // UNKNOWN passes every operator.
    const uint16_t c = t->type;
    if (c == NTYPE_UNKNOWN)
        return 0;
    // Numbers and datetimes take '-'; '+' also takes strings.
    const bool minus_ok = ntype_is_digit(c) != 0 || ntype_is_datetime(c) != 0;
    bool ok;
    switch (op) {
    case '%':
    case '*':
    case '/':
        ok = ntype_is_digit(c) != 0;
        break;
    case '+':
        ok = is_char(c) || minus_ok;
        break;
    case '-':
        ok = minus_ok;
        break;
    case NTYPE_OP_CONCAT:
        ok = is_char(c);
        break;
    default:
        // Any other operator must be bitwise with an integer operand.
        ok = bitwise(op) && is_int(c);
        break;
    }
    return ok ? 0 : kMismatch;
}

// '+' between strings: concatenation in some modes, else numbers.
WV_EXPORT void ntype_match_set_str_plus_str_ntype(const ntype *l, const ntype *r,
                                                  int32_t concat_mode, ntype *out)
{
    // Concatenation happens in compatible mode 1 or 3 or when concat_mode is 1; otherwise the
    // result is a bare DEC.
    const int32_t mode = compat_para();
    if (mode == 1 || mode == 3 || concat_mode == 1) {
        // The sum is taken whole: in 16 bits two long strings would wrap to a
        // short length.
        const uint32_t sum = uint32_t{l->len} + r->len;
        const uint32_t max = global_dta_var.str_len_max;
        // A string side of unknown length gives the longest string; otherwise lengths 100 and 200
        // give VARCHAR(300) while under the server's cap.
        const bool unknown =
            (is_char01(l->type) && l->len == 0) || (is_char01(r->type) && r->len == 0);
        set(out, NTYPE_VARCHAR, static_cast<uint16_t>(sum > max || unknown ? max : sum));
        return;
    }
    set(out, NTYPE_DEC);
}

WV_EXPORT int32_t ntype_match_for_binary(const ntype *l, const ntype *r, uint16_t op, ntype *out)
{
    // Binary values only combine by '+', into a VARBINARY of the summed lengths: 20000 and 20000
    // give 32767.
    if (op != '+')
        return kMismatch;
    // Capped instead of wrapping in 16 bits, as the string rules cap.
    set(out, NTYPE_VARBINARY, cap_str(uint32_t{l->len} + r->len));
    return 0;
}

WV_EXPORT int32_t ntype_match_for_string_concat(sess_ctx *ctx, const ntype *l, const ntype *r,
                                                ntype *out)
{
    // BOOLEAN and codes above 100 never concatenate.
    if (l->type == NTYPE_BOOLEAN || r->type == NTYPE_BOOLEAN || l->type > 100 || r->type > 100)
        return kMismatch;
    if (is_char(l->type) || is_char(r->type)) {
        // s is the string side, the left one when both are strings, and o the other side.
        const ntype *s = is_char(l->type) ? l : r;
        const ntype *o = s == l ? r : l;
        const bool host_flag = ctx != nullptr && (ctx->flags & kHostConcatFlag) != 0;
        // In compatible mode 2, two strings of the CHAR range give the longest VARCHAR unless the
        // session flag is set.
        if (is_char01(o->type) && is_char01(s->type) && compat_para() == 2 && !host_flag) {
            set(out, NTYPE_VARCHAR, kStrMax);
            return 0;
        }
        if (is_char(o->type)) {
            // Blank padding or space comparison keeps two CHAR-range strings as CHAR; any other
            // pair of strings gives VARCHAR.
            const bool pad = para_get(ctx, P::PARA_BLANK_PAD_MODE) == 1 ||
                             para_get(ctx, P::PARA_SPACE_COMPARE_MODE) == 1;
            const bool as_char = pad && is_char01(s->type) && is_char01(o->type);
            const uint32_t sum = uint32_t{s->len} + o->len;
            // Unknown length on either side gives CHAR of len 0 or the longest VARCHAR; otherwise
            // the sum, capped at kStrMax, so 10 and 20 give 30.
            if (unsized_char(s) || unsized_char(o)) {
                if (as_char)
                    set(out, NTYPE_CHAR, 0);
                else
                    set(out, NTYPE_VARCHAR, kStrMax);
            } else {
                set(out, as_char ? NTYPE_CHAR : NTYPE_VARCHAR,
                    static_cast<uint16_t>(std::min<uint32_t>(sum, kStrMax)));
            }
            if (as_char)
                varchar2_check(ctx, out);
            return 0;
        }
        if (o->type == NTYPE_BLOB) {
            set(out, NTYPE_VARCHAR, kStrMax);
            return 0;
        }
        if (o->type == NTYPE_TEXT) {
            set(out, NTYPE_TEXT, kTextLen);
            return 0;
        }
        // A non-string side adds its display length: a string of 10 with a type whose display
        // length is 11 gives 21.
        const uint32_t n = uint32_t{s->len} + ntype_get_char_len(o);
        set(out, NTYPE_VARCHAR, unsized_char(s) ? kStrMax : cap_str(n));
        return 0;
    }
    // No string side but a TEXT: another TEXT gives TEXT, a BLOB the longest VARCHAR, and any
    // other type the TEXT's len plus that type's display length.
    if (l->type == NTYPE_TEXT || r->type == NTYPE_TEXT) {
        const ntype *t = l->type == NTYPE_TEXT ? l : r;
        const ntype *o = t == l ? r : l;
        if (is_char(o->type) || o->type == NTYPE_TEXT)
            set(out, NTYPE_TEXT, kTextLen);
        else if (o->type == NTYPE_BLOB)
            set(out, NTYPE_VARCHAR, kStrMax);
        else
            set(out, NTYPE_VARCHAR, cap_str(uint32_t{t->len} + ntype_get_char_len(o)));
        return 0;
    }
    // Neither strings nor TEXT: a BLOB gives the longest VARCHAR, else the two display lengths are
    // summed and capped.
    if (l->type == NTYPE_BLOB || r->type == NTYPE_BLOB)
        set(out, NTYPE_VARCHAR, kStrMax);
    else
        set(out, NTYPE_VARCHAR, cap_str(ntype_get_char_len(l) + ntype_get_char_len(r)));
    return 0;
}

WV_EXPORT int32_t ntype_match_for_interval(const ntype *l, const ntype *r, uint16_t op, ntype *out,
                                           void * /*ignored*/)
{
    switch (op) {
    case '+':
    case '-': {
        // '+' and '-' need two intervals of the same kind.
        if (!is_ivl(l->type) || l->type != r->type)
            return kMismatch;
        int32_t w = 0;
        // get_interval_op_prec merges the two precs; a failure, or a word above 0xFFFE, is
        // reported as overflow.
        if (get_interval_op_prec(l->prec, r->prec, &w) != 0 || w > 0xFFFE)
            return kOverflow;
        set(out, l->type, l->len, static_cast<uint16_t>((w & 0xFF00) | 0x96));
        return 0;
    }
    case '*':
    case '/': {
        const ntype *ivl = nullptr;
        // The interval may stand on the right only for '*', so a number divided by an interval is
        // a mismatch.
        if (is_ivl(l->type) && ntype_is_digit(r->type) != 0)
            ivl = l;
        else if (op == '*' && is_ivl(r->type) && ntype_is_digit(l->type) != 0)
            ivl = r;
        if (ivl == nullptr)
            return kMismatch;
        set(out, ivl->type, ivl->len, static_cast<uint16_t>((ivl->prec & 0xFF00) | 0x96));
        return 0;
    }
    default:
        return kMismatch;
    }
}

WV_EXPORT int32_t ntype_match_for_date(const ntype *l, const ntype *r, uint16_t op, ntype *out,
                                       ntype *second)
{
    if (op != '+' && op != '-')
        return kMismatch;
    const bool plus = op == '+';
    const uint16_t L = l->type, R = r->type;
    // The result is the left datetime, and the interval operand goes to second when the caller
    // asks for it.
    auto left_with = [&](const ntype *ivl) {
        *out = *l;
        if (second != nullptr)
            *second = *ivl;
        return 0;
    };
    // Interval on the left and datetime on the right, allowed only for '+'.
    auto right_with = [&](const ntype *ivl) {
        if (!plus)
            return kMismatch;
        *out = *r;
        if (second != nullptr)
            *second = *ivl;
        return 0;
    };
    // The difference of two datetimes as a fixed day-second interval; their sum is a mismatch.
    auto ids = [&]() {
        if (plus)
            return kMismatch;
        set(out, NTYPE_INTERVAL_DT, 24, kIvlDsFixed);
        return 0;
    };
    // A result that only subtraction can give.
    auto minus_only = [&](uint16_t code, uint16_t len) {
        if (plus)
            return kMismatch;
        set(out, code, len);
        return 0;
    };
    if (L == NTYPE_DATE) {
        if (R == NTYPE_INTERVAL_DT)
            return qualifier(r->prec) == 3 ? left_with(r) : kMismatch;
        if (R == NTYPE_INTERVAL_YM)
            return left_with(r);
        // A string or number keeps the DATE type and sets no second.
        if (char_or_num(R)) {
            *out = *l;
            return 0;
        }
        if (R == NTYPE_DATE)
            return minus_only(NTYPE_INT, 4);
        if (is_ts(R))
            return minus_only(NTYPE_DOUBLE, 8);
        if (R == NTYPE_DATETIME_TZ)
            return ids();
        return kMismatch;
    }
    if (L == NTYPE_TIME || L == NTYPE_TIME_TZ) {
        if (R == NTYPE_INTERVAL_DT && qualifier(r->prec) != 3)
            return left_with(r);
        if (R == L)
            return ids();
        return kMismatch;
    }
    if (is_ts(L) || is_ts_tz(L)) {
        if (is_ivl(R))
            return left_with(r);
        if (char_or_num(R)) {
            *out = *l;
            return 0;
        }
        if (is_ts(L)) {
            // A timestamp minus a DATE or timestamp follows ts_minus, and the zoned pairs below
            // give the day-second interval.
            if (R == NTYPE_DATE || is_ts(R))
                return plus ? kMismatch : ts_minus(l, r, out);
            if (is_ts_tz(R))
                return ids();
            return kMismatch;
        }
        if (R == NTYPE_DATE || is_ts(R) || is_ts_tz(R))
            return ids();
        return kMismatch;
    }
    if (is_ivl(L)) {
        if (is_ts(R) || is_ts_tz(R))
            return right_with(l);
        // A day-time interval of qualifier 3 pairs with DATE, one of any other qualifier with
        // TIME.
        const bool day_q3 = L == NTYPE_INTERVAL_DT && qualifier(l->prec) == 3;
        if (L == NTYPE_INTERVAL_DT && !day_q3 && (R == NTYPE_TIME || R == NTYPE_TIME_TZ))
            return right_with(l);
        if ((day_q3 || L == NTYPE_INTERVAL_YM) && R == NTYPE_DATE)
            return right_with(l);
        return kMismatch;
    }
    // A string or number plus a datetime takes the datetime's descriptor; subtraction is a
    // mismatch.
    if (char_or_num(L) && (R == NTYPE_DATE || is_ts(R) || is_ts_tz(R))) {
        if (!plus)
            return kMismatch;
        *out = *r;
        return 0;
    }
    return kMismatch;
}

WV_EXPORT ntype *ntype_get_calc_result_for_int_chr(ntype *out, sess_ctx *ctx, const ntype *number,
                                                   const ntype *string)
{
    *out = ntype{};
    const uint16_t n = string->len;
    // The string's length picks the integer width: 2 or less TINYINT, 3 to 4 SMALLINT, 5 to 9 INT,
    // 10 to 18 BIGINT, more DEC; len 5 gives INT.
    const uint16_t by_len = n <= 2    ? NTYPE_TINYINT
                            : n <= 4  ? NTYPE_SMALLINT
                            : n <= 9  ? NTYPE_INT
                            : n <= 18 ? NTYPE_BIGINT
                                      : NTYPE_DEC;
    if (number->type == NTYPE_DEC4 || number->type == NTYPE_DEC8) {
        out->type = NTYPE_DEC;
        return out;
    }
    // The numerically larger of the two codes is taken.
    out->type = std::max(by_len, number->type);
    // ntype_adjust runs for non-DEC results only, so a DEC keeps len and prec 0.
    if (out->type != NTYPE_DEC)
        ntype_adjust(ctx, out);
    return out;
}

WV_EXPORT int32_t ntype_match_for_digit(sess_ctx *ctx, const ntype *l, const ntype *r, uint16_t op,
                                        int32_t exact, ntype *out)
{
    const uint16_t L = l->type, R = r->type;
    // Exactness is off when either side is a float decimal.
    const bool is_exact = exact == 1 && !(is_dec(L) && ntype_is_float_dec(ctx, l) != 0) &&
                          !(is_dec(R) && ntype_is_float_dec(ctx, r) != 0);
    // Bitwise on a pair not both integer: '~' fails, BIT or a side neither integer nor decimal
    // fails, INT1 and INT2 give BIGINT, and other bitwise operators go on to the rules below.
    if (bitwise(op) && !(is_int(L) && is_int(R))) {
        if (op == '~')
            return kMismatch;
        for (uint16_t c : {L, R}) {
            if (c == NTYPE_BIT || (!is_int(c) && !is_dec(c)))
                return kMismatch;
        }
        if (op == NTYPE_OP_INT1 || op == NTYPE_OP_INT2) {
            set(out, NTYPE_BIGINT, 8);
            return 0;
        }
    }
    // Small means BIT or a code from TINYINT to INT, by numeric order.
    const bool small_l = L == NTYPE_BIT || (L >= NTYPE_TINYINT && L <= NTYPE_INT);
    const bool small_r = R == NTYPE_BIT || (R >= NTYPE_TINYINT && R <= NTYPE_INT);
    if (is_int(L)) {
        // A small integer with BIT takes no arithmetic and gives BIT.
        if (small_l && R == NTYPE_BIT) {
            if (arith(op))
                return kMismatch;
            set(out, NTYPE_BIT, 1);
            return 0;
        }
        // Two small integers always give INT of 4, and any pair with a BIGINT side gives BIGINT.
        if (small_l && small_r) {
            set(out, NTYPE_INT, 4);
            return 0;
        }
        if (is_int(R)) {
            set(out, NTYPE_BIGINT, 8);
            return 0;
        }
        // An integer % REAL stays REAL; other arithmetic with REAL gives DOUBLE.
        if (R == NTYPE_REAL) {
            if (!arith(op))
                return kMismatch;
            if (op == '%')
                set(out, NTYPE_REAL, 4);
            else
                set(out, NTYPE_DOUBLE, 8);
            return 0;
        }
        if (R == NTYPE_DOUBLE) {
            if (!arith(op))
                return kMismatch;
            set(out, NTYPE_DOUBLE, 8);
            return 0;
        }
        if (is_dec(R))
            return int_dec(l, r, op, is_exact, out);
        return kMismatch;
    }
    if (is_dec(L)) {
        if (is_int(R))
            return dec_int(l, r, op, is_exact, out);
        if (is_dec(R))
            return dec_dec(l, r, op, is_exact, out);
        if (R == NTYPE_REAL || R == NTYPE_DOUBLE) {
            if (!arith(op))
                return kMismatch;
            // A decimal with a floating type gives a bare DEC for a float decimal or number mode
            // 1, else DOUBLE.
            if (l->prec == NTYPE_PREC_FLOAT || para_get(ctx, P::PARA_NUMBER_MODE) == 1)
                set(out, NTYPE_DEC);
            else
                set(out, NTYPE_DOUBLE, 8);
            return 0;
        }
        return kMismatch;
    }
    // REAL against REAL, BIT or any number but DOUBLE stays REAL.
    const bool num_r = ntype_is_digit(R) != 0 || R == NTYPE_BIT;
    if (L == NTYPE_REAL && num_r) {
        if (!arith(op))
            return kMismatch;
        if (R == NTYPE_DOUBLE)
            set(out, NTYPE_DOUBLE, 8);
        else
            set(out, NTYPE_REAL, 4);
        return 0;
    }
    if (L == NTYPE_DOUBLE && num_r) {
        if (!arith(op))
            return kMismatch;
        set(out, NTYPE_DOUBLE, 8);
        return 0;
    }
    return kMismatch;
}

WV_EXPORT int32_t ntype_match(sess_ctx *ctx, const ntype *l, const ntype *r, uint16_t op,
                              ntype *out, ntype *second, void *data, int32_t concat_mode,
                              int32_t exact)
{
    *out = ntype{};
    // Both results are cleared first, so fields not set stay zero.
    if (second != nullptr)
        *second = ntype{};
    const uint16_t L = l->type, R = r->type;
    if (L == NTYPE_NULL || R == NTYPE_NULL) {
        // o is the non-null side, or r when both sides are NULL.
        const ntype *o = R == NTYPE_NULL && L != NTYPE_NULL ? l : r;
        take_words(out, o);
        // Concatenation with NULL: a string keeps its words, TEXT and BLOB give the longest
        // VARCHAR, NULL with NULL a VARCHAR of 0, and others their display length.
        if (op == NTYPE_OP_CONCAT) {
            if (is_char(o->type))
                return 0;
            if (o->type == NTYPE_BOOLEAN || o->type > 100)
                return kMismatch;
            if (o->type == NTYPE_TEXT || o->type == NTYPE_BLOB)
                set(out, NTYPE_VARCHAR, kStrMax);
            else
                set(out, NTYPE_VARCHAR, o->type == NTYPE_NULL ? 0 : cap_str(ntype_get_char_len(o)));
            return 0;
        }
        if (out->type == NTYPE_ROWID)
            return kMismatch;
        // The other side must accept the operator on its own; a string under '+' then follows the
        // string-plus-string rule.
        if (int32_t rc = ntype_match_check_with_op(out, op); rc != 0)
            return rc;
        if (op == '+' && is_char(out->type))
            ntype_match_set_str_plus_str_ntype(l, r, concat_mode, out);
        return 0;
    }
    // The order of the tests below sets precedence: concatenation, ROWID, BIT, unknowns,
    // datetimes, intervals, numbers, strings, jsonb, one number, binaries.
    if (op == NTYPE_OP_CONCAT)
        return ntype_match_for_string_concat(ctx, l, r, out);
    if (L == NTYPE_ROWID || R == NTYPE_ROWID)
        return kMismatch;
    // A BIT on either side takes no arithmetic and gives BIT with len 0.
    if (L == NTYPE_BIT || R == NTYPE_BIT) {
        if (arith(op))
            return kMismatch;
        out->type = NTYPE_BIT;
        return 0;
    }
    if (L == 31 || R == 31 || L == NTYPE_UNKNOWN || R == NTYPE_UNKNOWN) {
        out->type = NTYPE_UNKNOWN;
        return 0;
    }
    // A datetime on either side goes to the date rules, even with an interval on the other side.
    if (ntype_is_datetime(L) != 0 || ntype_is_datetime(R) != 0 || ntype_is_date_tz(L) != 0 ||
        ntype_is_date_tz(R) != 0)
        return ntype_match_for_date(l, r, op, out, second);
    if (is_ivl(L) || is_ivl(R))
        return ntype_match_for_interval(l, r, op, out, data);
    const bool dl = ntype_is_digit(L) != 0, dr = ntype_is_digit(R) != 0;
    if (dl && dr)
        return ntype_match_for_digit(ctx, l, r, op, exact, out);
    if (is_char(L) && is_char(R)) {
        // Two strings under arithmetic other than '+' give a bare DEC.
        if (op == '*' || op == '/' || op == '%' || op == '-') {
            set(out, NTYPE_DEC);
            return 0;
        }
        if (op == '+') {
            ntype_match_set_str_plus_str_ntype(l, r, concat_mode, out);
            return 0;
        }
        return kMismatch;
    }
    // TEXT with a string or TEXT under '+' gives TEXT.
    if ((is_char(L) || L == NTYPE_TEXT) && (is_char(R) || R == NTYPE_TEXT) && op == '+') {
        set(out, NTYPE_TEXT, kTextLen);
        return 0;
    }
    // A jsonb side gives DOUBLE for arithmetic and BIGINT for bitwise operators; other operators
    // fall through.
    if (ntype_is_jsonb(l, 0) != 0 || ntype_is_jsonb(r, 0) != 0) {
        if (arith(op)) {
            set(out, NTYPE_DOUBLE, 8);
            return 0;
        }
        if (op == '&' || op == '^' || op == '|' || op == NTYPE_OP_INT1 || op == NTYPE_OP_INT2) {
            set(out, NTYPE_BIGINT, 8);
            return 0;
        }
    }
    // Exactly one side is a number.
    if (dl != dr) {
        const ntype *num = dl ? l : r, *oth = dl ? r : l;
        const uint16_t N = num->type;
        if (oth->type == NTYPE_TEXT || oth->type == NTYPE_BLOB)
            return kMismatch;
        // '%' of a number with a non-number gives BIGINT.
        if (op == '%') {
            set(out, NTYPE_BIGINT, 8);
            return 0;
        }
        if (op == '&' || op == '^' || op == '|') {
            // An integer keeps its own descriptor under '&', '^' and '|'.
            if (is_int(N)) {
                *out = *num;
                return 0;
            }
            if (is_dec(N)) {
                set(out, NTYPE_BIGINT, 8);
                return 0;
            }
            return kMismatch;
        }
        if (op == NTYPE_OP_INT1 || op == NTYPE_OP_INT2) {
            if (!is_int(N) && !is_dec(N))
                return kMismatch;
            set(out, NTYPE_BIGINT, 8);
            return 0;
        }
        // A decimal with a binary follows bin_dec, passing whether the decimal is on the left.
        if (is_dec(N) && ntype_is_binary(oth->type) != 0) {
            bin_dec(num, oth, num == l, op, out);
            return 0;
        }
        // An integer or decimal with a string sizes the result by the string's length.
        if ((is_int(N) || is_dec(N)) && is_char(oth->type)) {
            ntype_get_calc_result_for_int_chr(out, ctx, num, oth);
            return 0;
        }
        *out = *num;
        return 0;
    }
    if (ntype_is_binary(L) != 0 && ntype_is_binary(R) != 0)
        return ntype_match_for_binary(l, r, op, out);
    return kMismatch;
}

WV_EXPORT uint16_t ntype_get_max_prec(const ntype *a, const ntype *b)
{
    return std::max(a->prec, b->prec);
}

WV_EXPORT void ntype_adjust_dec_define(int32_t a, int32_t s, uint16_t *len_out, uint16_t *prec_out,
                                       int32_t mode)
{
    // a 20 and s 10 fit as DEC(30,10); negative inputs become 0.
    if (a + s <= 38) {
        *len_out = static_cast<uint16_t>(std::max(0, a + s));
        *prec_out = static_cast<uint16_t>(std::max(0, s));
        return;
    }
    *len_out = 38;
    int32_t p;
    // Over 38 the len is 38: a 30 and s 20 leave scale 8, and mode 1 raises a scale under 6 to 6,
    // so a 35 gives 6 instead of 3.
    if (a <= 38) {
        p = 38 - a;
        if (mode == 1 && p < 6)
            p = 6;
    } else {
        // With more than 38 integer digits, mode 1 or a scale over 6 gives 6, else s stays: a 40
        // and s 4 keep 4.
        p = mode == 1 || s > 6 ? 6 : s;
    }
    *prec_out = static_cast<uint16_t>(std::max(0, p));
}

WV_EXPORT uint16_t ntype_interval_expand_prec(uint16_t prec)
{
    // A leading precision of 8 or less in bits 4 to 7 is raised to 9: 0x0266 becomes 0x0296.
    if (((prec >> 4) & 0xF) <= 8)
        prec = static_cast<uint16_t>((prec & 0xFF0F) | 0x90);
    return prec;
}

WV_EXPORT void ntype_get_interval_prec(const ntype *l, const ntype *r, ntype *out)
{
    if (is_ivl(l->type)) {
        // out->type must be set before the call: two intervals of different precs take the mixed
        // prec for that type, otherwise the left prec, and a non-interval left takes the right
        // prec.
        if (is_ivl(r->type) && r->prec != l->prec)
            out->prec = out->type == NTYPE_INTERVAL_YM ? kIvlYmMixed : kIvlDsMixed;
        else
            out->prec = l->prec;
        return;
    }
    out->prec = r->prec;
}

WV_EXPORT uint16_t ntype_get_cmp_dt_prec(uint16_t code, uint16_t a, uint16_t b)
{
    // The larger fraction of the two; the local-zone flag is kept only for non-zoned codes, the
    // date flag only for a timestamp when both sides have it.
    uint16_t p = std::max<uint16_t>(a & 0xFFF, b & 0xFFF);
    if (code != NTYPE_TIME_TZ && !is_ts_tz(code) && ((a | b) & kLocalTzFlag) != 0)
        p |= kLocalTzFlag;
    if (is_ts(code) && (a & kDateFlag) != 0 && (b & kDateFlag) != 0)
        p |= kDateFlag;
    return p;
}

WV_EXPORT uint16_t ntype_adjust_interval_prec(uint16_t a, uint16_t b, uint16_t q)
{
    if (a == b)
        return a;
    // 0x0362 with 0x0325 takes lead 6, fraction 5 and the shared qualifier 3, giving 0x0365;
    // qualifiers that differ take q.
    const uint16_t lead = std::max<uint16_t>((a >> 4) & 0xF, (b >> 4) & 0xF);
    const uint16_t frac = std::max<uint16_t>(a & 0xF, b & 0xF);
    const uint16_t qual = qualifier(a) == qualifier(b) ? qualifier(a) : q;
    return static_cast<uint16_t>((qual << 8) | (lead << 4) | frac);
}

WV_EXPORT void ntype_adjust_datetime_prec(const ntype *l, const ntype *r, ntype *out)
{
    // Equal precs are copied whole, flags included.
    if (l->prec == r->prec) {
        out->prec = l->prec;
        return;
    }
    uint16_t lp = l->prec, rp = r->prec;
    bool local = false;
    if (is_ts(l->type) && (lp & kLocalTzFlag) != 0) {
        local = true;
        lp &= static_cast<uint16_t>(~kLocalTzFlag);
    }
    if (is_ts(r->type) && (rp & kLocalTzFlag) != 0) {
        local = true;
        rp &= static_cast<uint16_t>(~kLocalTzFlag);
    }
    // The side with the larger fraction gives its whole prec, the left on a tie; a local flag from
    // either timestamp side is restored only on a timestamp result without the date flag.
    uint16_t p = (lp & 0xFFF) >= (rp & 0xFFF) ? lp : rp;
    if (is_ts(out->type) && local && (p & kDateFlag) == 0)
        p |= kLocalTzFlag;
    out->prec = p;
}

WV_EXPORT int32_t ntype_of_cmp_is_json(sess_ctx *ctx, const ntype *l, const ntype *r,
                                       int32_t *is_json)
{
    *is_json = 0;
    const int32_t mode = para_get(ctx, P::PARA_JSON_MODE);
    const bool jl = ntype_is_jsonb(l, 0) != 0, jr = ntype_is_jsonb(r, 0) != 0;
    // Mode 1 needs both sides jsonb or neither and rejects a prec-0x2000 BLOB; mode 2 takes any
    // jsonb side; other modes never compare as json.
    if (mode == 1) {
        if (jl != jr || ntype_is_jsonb(l, 1) != 0 || ntype_is_jsonb(r, 1) != 0)
            return kIncomparable;
        *is_json = jl && jr ? 1 : 0;
    } else if (mode == 2) {
        *is_json = jl || jr ? 1 : 0;
    }
    return 0;
}

WV_EXPORT int32_t ntype_of_cmp(sess_ctx *ctx, const ntype *left, const ntype *right, ntype *out)
{
    *out = ntype{};
    ntype l = *left, r = *right;
    // Copies are tested with fixed clen strings read as CHAR; the caller's descriptors stay as
    // they were.
    if (ntype_is_fix_clen(ctx, &l) != 0)
        l.type = NTYPE_CHAR;
    if (ntype_is_fix_clen(ctx, &r) != 0)
        r.type = NTYPE_CHAR;
    if (l.type == NTYPE_NULL && r.type == NTYPE_NULL) {
        out->type = NTYPE_INT;
        return 0;
    }
    if (l.type == NTYPE_NULL || r.type == NTYPE_NULL) {
        // A NULL against another type passes the original, unconverted descriptor through.
        const ntype *o = l.type == NTYPE_NULL ? right : left;
        if (ntype_is_pltype(o->type) != 0 || is_object(o))
            return kMismatch;
        *out = *o;
        return 0;
    }
    if (l.type == NTYPE_UNKNOWN || r.type == NTYPE_UNKNOWN || l.type == 4 || r.type == 4) {
        out->type = NTYPE_UNKNOWN;
        return 0;
    }
    // After this loop both codes are 29 or less, so they index ntype_cmp_map directly.
    for (const ntype *t : {&l, &r}) {
        if ((ntype_is_pltype(t->type) != 0 && t->type != NTYPE_BOOLEAN) || t->type > 29 ||
            is_bfile(t))
            return kMismatch;
    }
    int32_t js = 0;
    if (int32_t rc = ntype_of_cmp_is_json(ctx, &l, &r, &js); rc != 0)
        return rc;
    if (js != 0) {
        set(out, NTYPE_BLOB, 0, kJsonb);
        return 0;
    }
    const uint16_t e = static_cast<uint16_t>(ntype_cmp_map[l.type][r.type]);
    set(out, e, rec_width(e));
    if (e == NTYPE_MAP_NONE) {
        // PARA_CLOB_MAX_CALC_LEN counts units of 1024 bytes: 64 gives 65536, stored as 65535.
        if (l.type == NTYPE_TEXT && r.type == NTYPE_TEXT) {
            // The limit in bytes does not fit the 16-bit length at its
            // usual values: the longest length stands for it.
            const int64_t bytes = int64_t{para_get(ctx, P::PARA_CLOB_MAX_CALC_LEN)} * 1024;
            set(out, NTYPE_TEXT, static_cast<uint16_t>(std::clamp<int64_t>(bytes, 0, 0xFFFF)));
            return 0;
        }
        if (l.type == NTYPE_BLOB && r.type == NTYPE_BLOB && !is_object(&l) && !is_object(&r)) {
            set(out, NTYPE_BLOB, 32768);
            return 0;
        }
        return kMismatch;
    }
    if (e == NTYPE_DEC) {
        // DEC(10,2) against DEC(8,4) gives DEC(12,4); past 38, or with a length unknown, the
        // result is a bare DEC.
        if (is_dec(l.type) && is_dec(r.type) && l.len != 0 && r.len != 0) {
            const int32_t m = std::max(l.prec, r.prec);
            const int32_t k = std::max(int32_t{l.len} - l.prec, int32_t{r.len} - r.prec);
            if (m + k <= 38) {
                dec(out, m + k, m);
                return 0;
            }
        }
        set(out, NTYPE_DEC);
        return 0;
    }
    if (is_char(e)) {
        // Two sized strings take the longer length; unknown length gives the longest VARCHAR or a
        // CHAR of 0.
        if (!unsized_char(&l) && !unsized_char(&r)) {
            set(out, e, cap_str(std::max(l.len, r.len)));
            varchar2_check(ctx, out);
        } else if (e == NTYPE_VARCHAR) {
            set(out, e, kStrMax);
        } else {
            set(out, NTYPE_CHAR, 0);
        }
    } else if (ntype_is_binary(e) != 0) {
        set(out, e, cap_str(std::max(l.len, r.len)));
    } else if (is_ivl(e)) {
        ntype_get_interval_prec(&l, &r, out);
    } else if (e == NTYPE_TIME || is_ts(e) || e == NTYPE_TIME_TZ || is_ts_tz(e)) {
        out->prec = ntype_get_cmp_dt_prec(e, l.prec, r.prec);
    }
    // PARA_CMP_AS_DECIMAL 2 compares an integer result as DEC whenever a string side is involved,
    // 1 only a BIGINT with a string longer than 18.
    const int32_t as_dec = para_get(ctx, P::PARA_CMP_AS_DECIMAL);
    if (as_dec != 0 && l.type != r.type && is_int(out->type)) {
        const bool ch = is_char(l.type) || is_char(r.type);
        const bool long_ch = (is_char(l.type) && l.len > 18) || (is_char(r.type) && r.len > 18);
        if ((as_dec == 2 && ch) || (as_dec == 1 && out->type == NTYPE_BIGINT && long_ch))
            set(out, NTYPE_DEC);
    }
    return 0;
}

WV_EXPORT void ntype_of_digit_cmp(const ntype *l, const uint16_t *right_code, ntype *out,
                                  int32_t *flag)
{
    const uint16_t a = l->type, b = *right_code;
    // Equal codes, or codes out of range, leave out and flag as they were.
    if (a == b || a >= NTYPE_CMP_CODES || b >= NTYPE_CMP_CODES)
        return;
    // out changes only when the table names the left code as the narrower.
    if (ntype_cast3_digit_cmp_map[a][b] != a)
        return;
    take_words(out, l);
    if (flag != nullptr)
        *flag = 1;
}

WV_EXPORT int32_t ntype_digit_need_cast3(uint16_t a, uint16_t b)
{
    return a < NTYPE_CMP_CODES && b < NTYPE_CMP_CODES && ntype_cast3_digit_cmp_map[a][b] == a ? 1
                                                                                              : 0;
}

namespace
{

uint32_t case_len(const ntype *t)
{
    // Codes flagged in the nstr table use their len, others their display length.
    if (t->type < NTYPE_FLAG_ARR_LEN && ntype_represent_nstr_flag_arr[t->type] != 0)
        return t->len;
    return ntype_get_char_len(t);
}

int32_t case_by_table(sess_ctx *ctx, const ntype *l, const ntype *r, int32_t vary, ntype *out)
{
    // Callers pass only codes of 29 or less, so they index the table directly.
    int32_t e = dtype_case_map[l->type][r->type];
    if (e == NTYPE_MAP_NONE) {
        out->type = NTYPE_NULL;
        return kInvalidType;
    }
    // vary 1 turns a CHAR result into VARCHAR, except in compatible mode 1 with a right side of
    // the CHAR range.
    if (vary == 1 && e == NTYPE_CHAR &&
        !(global_dta_var.compatible_mode == 1 && is_char01(r->type)))
        e = NTYPE_VARCHAR;
    const uint16_t E = static_cast<uint16_t>(e);
    out->type = E;
    if (is_char(E)) {
        // A CHAR of unknown length on either side gives CHAR of 0.
        if (E <= NTYPE_CHAR_VAR &&
            ((l->type == NTYPE_CHAR && l->len == 0) || (r->type == NTYPE_CHAR && r->len == 0))) {
            set(out, NTYPE_CHAR, 0);
        } else {
            set(out, E, cap_str(std::max(case_len(l), case_len(r))));
        }
    } else if (ntype_is_binary(E) != 0) {
        set(out, E, cap_str(std::max(case_len(l), case_len(r))));
    } else if (is_dec(E)) {
        set(out, NTYPE_DEC);
    } else if (E == NTYPE_TEXT) {
        set(out, E, 32768);
    } else if (E == NTYPE_TIME || is_ts(E) || E == NTYPE_TIME_TZ || is_ts_tz(E)) {
        set(out, E, rec_width(E));
        // A timestamp side merges flags through ntype_adjust_datetime_prec; otherwise the larger
        // prec wins.
        if (is_ts(l->type) || is_ts(r->type))
            ntype_adjust_datetime_prec(l, r, out);
        else
            out->prec = std::max(l->prec, r->prec);
    } else if (is_ivl(E)) {
        set(out, E, rec_width(E),
            ntype_adjust_interval_prec(l->prec, r->prec, E == NTYPE_INTERVAL_YM ? 1 : 6));
    } else {
        set(out, E, rec_width(E));
    }
    // Every result of the table passes the varchar2 check.
    varchar2_check(ctx, out);
    return 0;
}

int32_t case_objects(sess_ctx *ctx, const ntype *l, const ntype *r, ntype *out)
{
    // When one side is a class blob of the other's class, the other side's descriptor is taken;
    // otherwise the branch types cannot meet.
    if (ntype_is_same_class_blob(l, r) != 0)
        *out = *r;
    else if (ntype_is_same_class_blob(r, l) != 0)
        *out = *l;
    else {
        *out = ntype{};
        out->type = NTYPE_NULL;
        return kInvalidType;
    }
    varchar2_check(ctx, out);
    return 0;
}

} // namespace

WV_EXPORT int32_t ntype_of_case(sess_ctx *ctx, const ntype *l, const ntype *r, int32_t vary,
                                ntype *out)
{
    *out = ntype{};
    // An unknown or NULL branch takes the other branch's descriptor.
    if (l->type == NTYPE_UNKNOWN || l->type == NTYPE_NULL || r->type == NTYPE_UNKNOWN ||
        r->type == NTYPE_NULL) {
        *out = l->type == NTYPE_UNKNOWN || l->type == NTYPE_NULL ? *r : *l;
        varchar2_check(ctx, out);
        return 0;
    }
    if (l->type == r->type) {
        // Same code: identical plain descriptors are copied, others go to the table; objects and
        // codes above 29 need ntype_is_same first.
        if (!is_object(l) && !is_object(r) && l->type <= 29) {
            if (l->len == r->len && l->prec == r->prec) {
                *out = *l;
                return 0;
            }
            return case_by_table(ctx, l, r, vary, out);
        }
        if (ntype_is_same(ctx, l, r) != 0) {
            *out = *l;
            return 0;
        }
        if (l->type <= 28)
            return case_by_table(ctx, l, r, vary, out);
        return case_objects(ctx, l, r, out);
    }
    // A code above 28 on either side goes to the object rule.
    if (l->type > 28 || r->type > 28)
        return case_objects(ctx, l, r, out);
    return case_by_table(ctx, l, r, vary, out);
}

WV_EXPORT int32_t ntype_get_cpt_value_low(uint32_t e, uint32_t g)
{
    // A NULL given value fits any expected type with 0, as does 120 given for 120.
    if (g == NTYPE_NULL || (e == 120 && g == 120))
        return 0;
    if (e >= NTYPE_CPT_CODES || g >= NTYPE_CPT_CODES)
        return NTYPE_CPT_NONE;
    return ntype_cpt_map[e][g];
}

WV_EXPORT int32_t ntype_get_cpt_value(sess_ctx *ctx, const ntype *expected, const ntype *given)
{
    // A bfile takes only another bfile or NULL.
    if (is_bfile(expected)) {
        if (is_bfile(given))
            return 0;
        return given->type == NTYPE_NULL ? ntype_get_cpt_value_low(expected->type, given->type)
                                         : NTYPE_CPT_NONE;
    }
    if (is_bfile(given))
        return NTYPE_CPT_NONE;
    if (ntype_is_jsonb(given, 2) != 0) {
        const bool exp_json = ntype_is_jsonb(expected, 2) != 0;
        // A jsonb given value costs 0 against the same jsonb and 1000000 against another jsonb or
        // a type that can take json.
        if (exp_json && ntype_is_same(ctx, expected, given) != 0)
            return 0;
        if (exp_json || ntype_can_cast_json(expected) != 0)
            return 1000000;
    }
    return ntype_get_cpt_value_low(expected->type, given->type);
}

WV_EXPORT int32_t ntype_priority_adjust(sess_ctx *ctx)
{
    // Rebuilt from the originals every time: a setting switched back must
    // give back the cells an earlier call rewrote.
    memcpy(ntype_cpt_map, ntype_cpt_map_org, sizeof ntype_cpt_map);
    memcpy(ntype_cast_map, ntype_cast_map_org, sizeof ntype_cast_map);
    memcpy(dtype_case_map, dtype_case_map_org, sizeof dtype_case_map);
    // The flag swaps the two values for TEXT and BLOB given a binary.
    const bool to_lob = para_get(ctx, P::PARA_BINARY_TO_LOB_FLAG) != 0;
    for (int bin : {NTYPE_BINARY, NTYPE_VARBINARY}) {
        ntype_cpt_map[NTYPE_TEXT][bin] = to_lob ? 10000000 : 1000000;
        ntype_cpt_map[NTYPE_BLOB][bin] = to_lob ? 1000000 : 10000000;
    }
    // Mode 0 cuts binary to decimal from all three tables, along with the DEC and BINARY case
    // cell.
    if (para_get(ctx, P::PARA_DEC_BIN_CVT_MODE) == 0) {
        for (int bin : {NTYPE_BINARY, NTYPE_VARBINARY}) {
            for (int d : {NTYPE_DEC, NTYPE_DEC4, NTYPE_DEC8}) {
                ntype_cpt_map[bin][d] = NTYPE_CPT_NONE;
                ntype_cast_map[bin][d] = 0;
                dtype_case_map[bin][d] = NTYPE_MAP_NONE;
            }
        }
        dtype_case_map[NTYPE_DEC][NTYPE_BINARY] = NTYPE_MAP_NONE;
    }
    // In compatible mode 4, a binary given for any number code has no compatibility value.
    if (para_get(ctx, P::PARA_COMPATIBLE_MODE) == 4) {
        for (int bin : {NTYPE_BINARY, NTYPE_VARBINARY}) {
            for (int n : {5, 6, 7, 8, 9, 10, 11, 24, 25})
                ntype_cpt_map[bin][n] = NTYPE_CPT_NONE;
        }
    }
    // Case mode 0 makes TEXT against string codes 0 to 2 a VARCHAR, both ways.
    if (para_get(ctx, P::PARA_CASE_TYPE_MODE) == 0) {
        for (int c : {0, 1, 2}) {
            dtype_case_map[NTYPE_TEXT][c] = NTYPE_VARCHAR;
            dtype_case_map[c][NTYPE_TEXT] = NTYPE_VARCHAR;
        }
    }
    return 0;
}
