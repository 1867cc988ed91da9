/*
 * Pads a source text to a display width with a repeated pad text, counts display columns, trims
 * blanks or a set of characters, checks numeric and currency symbols, and settles a stored text's
 * incomplete last character against the blanks padded after it. Column walks and the currency scan
 * take character lengths from g_bounded_set, while the blank completion count takes them from
 * g_plain_set. Several routines branch on global_calc_var settings. wv_get_lpad_str_low measures
 * the source, then the pad, then any partial pad copy, and checks the byte limit before it appends
 * anything. The three valid-chars routines all start from valid_chars, so they agree on when a
 * tail counts as whole.
 */
#include <string.h>

#include <algorithm>

#include "pub/mbs/mbs_internal.h"
#include "wv/calc_var.h"
#include "wv/mbs.h"
#include "wv/mbs_pad.h"
#include "wv/mem2.h"
#include "wv/sess_ctx.h"
#include "wv/wverr.h"

using namespace wv::mbs;

namespace
{
// Error codes returned or pushed; kSourceKind goes with each push from the padding routine.
constexpr int32_t kNotIntegrated = -6819;
constexpr int32_t kTruncated = -6108;
constexpr int32_t kClobCalc = -6181;
constexpr uint8_t kSourceKind = 5;

inline const uint8_t *U(const char *p)
{
    return reinterpret_cast<const uint8_t *>(p);
}

// Result of one column walk: columns taken, the bytes they span, and whether a character that
// would pass the target stopped the walk.
struct Measure {
    uint32_t cols = 0;
    uint32_t bytes = 0;
    int32_t split = 0;
};

// Zeroes the result first, so its fields stay 0 when the walk fails with kNotIntegrated before
// storing them.
int32_t measure(const char *text, uint32_t len, int32_t one_col, uint32_t target, Measure *m)
{
    *m = Measure{};
    return wv_lpad_calc_str_display_len(text, len, one_col, target, &m->cols, &m->bytes, &m->split);
}

// What the pad blanks make of a stored text: whole characters, tail bytes of
// an incomplete last one, and the blanks it lacks.
struct Tail {
    uint32_t chars;
    uint32_t tail;
    int32_t need; // completion count; 0 without a tail
};

// need is what wv_mbstr_get_pad_blank reports for the tail bytes: how many following blanks the
// incomplete character would absorb.
Tail tail_of(const char *text, uint32_t n)
{
    Tail t{};
    t.chars = wv_mbstrlen_end(text, n, &t.tail);
    t.need = t.tail == 0 ? 0 : wv_mbstr_get_pad_blank(text + (n - t.tail), t.tail);
    return t;
}

// The outputs of the character count of a blank-padded text.
struct Valid {
    uint32_t bytes, pad, chars, need;
    int32_t rc;
};

// Example: n 5 ending in the UTF-8 lead byte 0xE4, b 4: need is 2, so bytes 7, pad 2 and one more
// character. With b 1 the tail is dropped instead: bytes 4, pad 0.
Valid valid_chars(const char *text, uint32_t n, uint32_t b, int32_t mode)
{
    const Tail t = tail_of(text, n);
    Valid v{n, b, t.chars, 0, 0};
    if (t.tail == 0)
        return v;
    // The tail counts as whole only when the pad holds every blank it needs; b 0 or need 0 fall
    // through to dropping it.
    if (b > 0 && t.need > 0 && static_cast<uint32_t>(t.need) <= b) {
        v.need = static_cast<uint32_t>(t.need);
        v.bytes = n + v.need;
        v.pad = b - v.need;
        v.chars = t.chars + 1;
        return v;
    }
    v.bytes = n - t.tail;
    v.pad = 0;
    // Mode 2 reports the dropped tail as kNotIntegrated; the counts are still filled in.
    v.rc = mode == 2 ? kNotIntegrated : 0;
    return v;
}

// Writes only when the caller asked for that output.
template <class T> void put(T *out, T v)
{
    if (out != nullptr)
        *out = v;
}

// The text is mapped in place before any check, so on kNotIntegrated it is already changed and
// mapped is already written. Bytes from p on are treated as the tail. When the pad blanks would
// complete that tail, the full length and the whole pad are kept, unlike valid_chars.
int32_t case_with_blank(bool up, int32_t mode, char *text, uint32_t n, uint32_t b, uint32_t *mapped,
                        uint32_t *len, uint32_t *pad)
{
    uint32_t p = 0;
    if (up)
        wv_mbsupper_low(text, n, &p);
    else
        wv_mbslower_low(text, n, &p);
    put(mapped, p);
    if (p >= n) {
        put(len, n);
        put(pad, b);
        return 0;
    }
    const int32_t need = wv_mbstr_get_pad_blank(text + p, n - p);
    if (need > 0 && static_cast<uint32_t>(need) <= b) {
        put(len, n);
        put(pad, b);
        return 0;
    }
    if (mode == 2)
        return kNotIntegrated;
    put(len, p);
    put(pad, 0u);
    return 0;
}

// Before wv_init_mb_char_fun_ex has run, the set comes straight from global_calc_var.char_code.
// With a bound of 1 the result is 1 only for a byte that is a whole character alone, e.g. under
// UTF-8 any byte below 0xC0 or from 0xF8, but not 0xE4.
int32_t one_byte_char(uint8_t c)
{
    const Set s = g_init_ex_ran ? g_bounded_set : set_of(global_calc_var.char_code);
    return blen_set(s, &c, 1) == 1;
}
} // namespace

extern "C" {

// Adds 1 column for a one-byte character, or for any character when one_col is 1, else 2, and
// stops on reaching target. Example: target 5 and three two-column characters give cols 4, split 1
// and the bytes of the first two. When an incomplete character is met, the walk ends with the
// counts so far if compatible_mode is 2, else it fails.
WV_EXPORT int32_t wv_lpad_calc_str_display_len(const char *text, uint32_t len, int32_t one_col,
                                               uint32_t target, uint32_t *cols, uint32_t *bytes,
                                               int32_t *split)
{
    *split = 0;
    const Set s = g_bounded_set;
    uint64_t c = 0;
    uint32_t pos = 0;
    while (pos < len) {
        const int32_t l = blen_set(s, U(text) + pos, len - pos);
        if (l < 0) {
            if (global_calc_var.compatible_mode == 2)
                break;
            return kNotIntegrated;
        }
        const uint64_t next = c + ((l == 1 || one_col == 1) ? 1 : 2);
        // A character that would pass the target is left out and marked by split; with target 0
        // even a one-byte character sets it.
        if (next > target) {
            *split = 1;
            break;
        }
        c = next;
        pos += static_cast<uint32_t>(l);
        if (next == target)
            break;
    }
    *cols = static_cast<uint32_t>(c);
    *bytes = pos;
    return 0;
}

// left 1 puts the pad before the source (lpad), 0 after it (rpad). On failure the code is pushed
// with this routine's name and returned; an append that fails midway leaves earlier bytes in out.
WV_EXPORT int32_t wv_get_lpad_str_low(sess_ctx *ctx, rt_memobj *memobj, const char *src,
                                      uint32_t src_len, uint32_t width, int32_t one_col,
                                      int32_t truncate, const char *pad, uint32_t pad_len,
                                      int32_t large, uint32_t limit, int32_t left, wvstr *out)
{
    int32_t rc = 0;
    Measure sm, pm;
    uint64_t k = 0;
    uint32_t rb = 0;
    int32_t split = 0;
    bool pad_it = true;
    auto over_limit = [&](uint64_t total) {
        if (total <= limit)
            return 0;
        return large ? kClobCalc : kTruncated;
    };

    // The source is cut to the width first; when it already fills the width or overflows it, no
    // pad is used.
    rc = measure(src, src_len, one_col, width, &sm);
    if (rc != 0)
        goto fail;
    if (sm.cols == width || sm.split) {
        // Cut to the width; a two-column character straddling it becomes a blank.
        split = sm.cols == width ? 0 : 1;
        pad_it = false;
        // In the cut case the limit fails with kClobCalc or kTruncated whatever truncate says; the
        // split blank counts as one byte.
        rc = over_limit(static_cast<uint64_t>(sm.bytes) + static_cast<uint64_t>(split));
        if (rc != 0)
            goto fail;
    } else {
        // Columns still to fill, positive here because the source stopped short of the width
        // without a split.
        const uint32_t room = width - sm.cols;
        rc = measure(pad, pad_len, one_col, room, &pm);
        if (rc != 0)
            goto fail;
        if (pm.cols == 0 && !pm.split) {
            pad_it = false; // an empty pad: the source as it is
        } else if (pm.cols == room || pm.split) {
            // The pad fills or overshoots the room on its first pass: one copy of its measured
            // prefix, plus the blank if it split.
            k = 1;
            split = pm.split;
        } else {
            // Example: room 7 with a two-column pad gives k 3 and rest 1, so a partial copy is
            // measured to 1 column.
            k = room / pm.cols;
            const uint32_t rest = room % pm.cols;
            if (rest != 0) {
                Measure rm;
                rc = measure(pad, pad_len, one_col, rest, &rm);
                if (rc != 0)
                    goto fail;
                rb = rm.bytes;
                split = rm.split;
            }
        }
        if (pad_it) {
            const uint64_t pb = pm.bytes, sb = sm.bytes;
            // Bytes of the result, with one for the split blank.
            uint64_t total = k * pb + sb + rb + static_cast<uint64_t>(split);
            if (total > limit) {
                if (large) {
                    rc = kClobCalc;
                    goto fail;
                }
                if (!truncate) {
                    rc = kTruncated;
                    goto fail;
                }
                if (k * pb + sb > limit) {
                    // The source alone over the limit leaves no room for a copy.
                    if (sb > limit || pb == 0) {
                        rc = kTruncated;
                        goto fail;
                    }
                    // Example: limit 10, sb 3, pb 4 cut k to 1, leaving 3 bytes for the partial
                    // copy.
                    k = (limit - sb) / pb;
                }
                // The partial copy takes at most one more pad's bytes; wv_mbget_valid_chars trims
                // it, and a nonzero result adds the blank.
                const uint64_t room_bytes = std::min<uint64_t>(limit - (k * pb + sb), pb);
                uint32_t chars = 0, whole = 0;
                split = wv_mbget_valid_chars(pad, static_cast<uint32_t>(room_bytes), &chars,
                                             &whole) != 0
                            ? 1
                            : 0;
                rb = whole;
                total = k * pb + sb + rb + static_cast<uint64_t>(split);
                // The blank may still push the total one byte past the limit.
                if (total > limit) {
                    rc = kTruncated;
                    goto fail;
                }
            }
        }
    }

    // lpad writes the split blank, the pad copies, the partial copy, then the source; rpad writes
    // the same parts in reverse order. The cut case skips the pad but keeps the blank on the same
    // side.
    if (left && split && (rc = wvstr_append_with_length(ctx, memobj, out, " ", 1)) != 0)
        goto fail;
    if (!left && (rc = wvstr_append_with_length(ctx, memobj, out, src, sm.bytes)) != 0)
        goto fail;
    if (pad_it) {
        for (uint64_t i = 0; i < k; ++i)
            if ((rc = wvstr_append_with_length(ctx, memobj, out, pad, pm.bytes)) != 0)
                goto fail;
        if ((rc = wvstr_append_with_length(ctx, memobj, out, pad, rb)) != 0)
            goto fail;
    }
    if (left && (rc = wvstr_append_with_length(ctx, memobj, out, src, sm.bytes)) != 0)
        goto fail;
    if (!left && split && (rc = wvstr_append_with_length(ctx, memobj, out, " ", 1)) != 0)
        goto fail;
    return 0;

fail:
    wverr_stk_push(ctx, rc, "wv_get_lpad_str_low", kSourceKind);
    return rc;
}

WV_EXPORT int32_t wv_get_lpad_str(sess_ctx *ctx, rt_memobj *memobj, const char *src,
                                  uint32_t src_len, uint32_t width, int32_t one_col,
                                  int32_t truncate, const char *pad, uint32_t pad_len,
                                  int32_t large, uint32_t limit, wvstr *out)
{
    return wv_get_lpad_str_low(ctx, memobj, src, src_len, width, one_col, truncate, pad, pad_len,
                               large, limit, 1, out);
}

WV_EXPORT int32_t wv_get_rpad_str(sess_ctx *ctx, rt_memobj *memobj, const char *src,
                                  uint32_t src_len, uint32_t width, int32_t one_col,
                                  int32_t truncate, const char *pad, uint32_t pad_len,
                                  int32_t large, uint32_t limit, wvstr *out)
{
    return wv_get_lpad_str_low(ctx, memobj, src, src_len, width, one_col, truncate, pad, pad_len,
                               large, limit, 0, out);
}

// Moves text forward and shortens len past leading ASCII blanks; len 0 stays 0.
WV_EXPORT void trim_left_space(const char **text, uint32_t *len)
{
    const char *t = *text;
    uint32_t n = *len;
    while (n > 0 && *t == ' ') {
        ++t;
        --n;
    }
    *text = t;
    *len = n;
}

// Shortens len over trailing blanks and also returns the new length.
WV_EXPORT uint32_t trim_right_space(const char *text, uint32_t *len)
{
    uint32_t n = *len;
    while (n > 0 && text[n - 1] == ' ')
        --n;
    *len = n;
    return n;
}

// Removes leading characters of text that equal any character of set, one whole character at a
// time, stopping at the first that does not; only text and len move, never the bytes.
WV_EXPORT void trim_left(sess_ctx *ctx, const char *set, uint32_t set_len, const char **text,
                         uint32_t *len)
{
    if (set_len == 0 || *len == 0)
        return;
    // The set's characters as a list of byte lengths.
    uint8_t stack_list[512];
    // Byte lengths live on the stack for sets up to 512 bytes, else in set_len bytes from mem2
    // that are freed at the end.
    uint8_t *lens = stack_list;
    if (set_len > sizeof stack_list)
        lens = static_cast<uint8_t *>(
            mem2_talloc_with_flinfo(ctx, set_len, nullptr, __FILE__, __LINE__));
    uint32_t n_set = 0;
    for (uint32_t pos = 0; pos < set_len;) {
        uint32_t left = 0;
        const char *next = wv_mbsninc_ex(set + pos, set_len - pos, 1, &left);
        const uint32_t l = static_cast<uint32_t>(next - (set + pos));
        lens[n_set++] = static_cast<uint8_t>(l);
        pos += l;
    }

    // Case sensitivity comes from the session when it is nonzero there, else from the global
    // setting; only the value 1 compares case-sensitively.
    int32_t word = 0;
    if (ctx != nullptr && ctx->mem_sess != nullptr)
        word = ctx->mem_sess->case_sensitive;
    if (word == 0)
        word = global_calc_var.case_sensitive;
    const uint16_t flag = word == 1 ? WV_MBS_CMP_FLAG_CS : WV_MBS_CMP_FLAG_NCS;

    const char *t = *text;
    uint32_t n = *len;
    while (n > 0) {
        uint32_t left = 0;
        const char *next = wv_mbsninc_ex(t, n, 1, &left);
        const uint32_t lt = static_cast<uint32_t>(next - t);
        bool removed = false;
        const char *c = set;
        for (uint32_t i = 0; i < n_set; c += lens[i], ++i) {
            // Only set characters of the same byte length are compared, so the comparison covers
            // exactly one character of each.
            if (lens[i] == lt && wv_mbsncmp_with_flag_f(c, t, lt, flag) == 0) {
                removed = true;
                break;
            }
        }
        if (!removed)
            break;
        t += lt;
        n -= lt;
    }
    *text = t;
    *len = n;
    if (lens != stack_list)
        mem2_tfree(ctx, lens);
}

// Example: under UTF-8, tail 0xE4 and two blanks make one three-byte character and the third blank
// another, so count is 2 and 2 is returned: the blanks the character swallows.
WV_EXPORT int32_t wv_mbstr_get_pad_blank(const char *tail, uint32_t tail_len)
{
    // Counts the tail followed by three blanks as wv_mbstrlen_end would,
    // reading the blanks from a two-byte window instead of a copy.
    const Set s = g_plain_set;
    const uint64_t total = static_cast<uint64_t>(tail_len) + 3;
    uint64_t pos = 0;
    int32_t count = 0;
    while (pos < total) {
        uint8_t w[2];
        // Two bytes suffice because the plain lengths read at most the lead and second byte.
        for (int i = 0; i < 2; ++i) {
            const uint64_t at = pos + static_cast<uint64_t>(i);
            w[i] = at < tail_len ? U(tail)[at] : static_cast<uint8_t>(' ');
        }
        const int32_t l = blen_set(s, w, total - pos);
        if (l < 0)
            break;
        pos += static_cast<uint64_t>(l);
        ++count;
    }
    return 4 - count;
}

// Keeps the whole text and pad when usable covers n, else cuts to usable bytes and drops the pad;
// the text itself is never read.
WV_EXPORT int32_t wv_mbstr_calc_integrated_alen_blank(uint32_t usable, uint32_t n, uint32_t b,
                                                      uint32_t *len, uint32_t *pad)
{
    if (usable < n) {
        put(len, usable);
        put(pad, 0u);
    } else {
        put(len, n);
        put(pad, b);
    }
    return 0;
}

// Unlike valid_chars, a completable tail keeps len at n and pad at b instead of moving blanks into
// the length.
WV_EXPORT int32_t wv_mbstr_get_valid_bytes_with_blank(const char *text, uint32_t n, uint32_t b,
                                                      uint32_t *len, uint32_t *pad, int32_t mode)
{
    const Tail t = tail_of(text, n);
    if (t.tail == 0 || (b > 0 && t.need > 0 && static_cast<uint32_t>(t.need) <= b)) {
        put(len, n);
        put(pad, b);
        return 0;
    }
    if (mode == 2)
        return kNotIntegrated;
    put(len, n - t.tail);
    put(pad, 0u);
    return 0;
}

WV_EXPORT int32_t wv_mbstr_get_valid_chars_with_blank(const char *text, uint32_t n, uint32_t b,
                                                      uint32_t *bytes, uint32_t *pad,
                                                      uint32_t *chars, int32_t mode)
{
    // bytes is written only when rc is 0, so with kNotIntegrated it keeps the caller's value while
    // pad and chars are filled.
    const Valid v = valid_chars(text, n, b, mode);
    if (v.rc == 0)
        put(bytes, v.bytes);
    put(pad, v.pad);
    put(chars, v.chars);
    return v.rc;
}

// When the tail is kept as is or dropped, the text itself is returned uncopied; only a completed
// tail needs dst, holding the text and its need blanks, and dst_size is checked only then.
WV_EXPORT const char *wv_mbstr_get_valid_chars_with_blank_copy(const char *text, uint32_t n,
                                                               uint32_t b, uint32_t *bytes,
                                                               uint32_t *pad, uint32_t *chars,
                                                               char *dst, uint32_t dst_size,
                                                               int32_t mode, int32_t *code)
{
    const Valid v = valid_chars(text, n, b, mode);
    *code = v.rc;
    if (v.bytes > n && v.bytes > dst_size) {
        *code = kTruncated;
        return nullptr;
    }
    *bytes = v.bytes;
    put(pad, v.pad);
    put(chars, v.chars);
    if (v.bytes <= n)
        return text;
    // memmove keeps the copy correct even when dst overlaps text.
    memmove(dst, text, n);
    memset(dst + n, ' ', v.need);
    return dst;
}

// Copies the text and all b pad blanks into dst; returns text itself when the tail was dropped or
// there is no pad.
WV_EXPORT const char *wv_mbstr_get_valid_chars_with_blank_copy_all(const char *text, uint32_t n,
                                                                   uint32_t b, uint32_t *bytes,
                                                                   uint32_t *chars, char *dst,
                                                                   uint32_t dst_size, int32_t mode,
                                                                   int32_t *code)
{
    const Valid v = valid_chars(text, n, b, mode);
    *code = v.rc;
    if (v.bytes < n || b == 0) {
        *bytes = v.bytes;
        put(chars, v.chars);
        return text;
    }
    const uint64_t total = static_cast<uint64_t>(n) + b;
    if (total > dst_size) {
        *code = kTruncated;
        return nullptr;
    }
    *bytes = static_cast<uint32_t>(total);
    // Example: n 5 with a tail needing 2 and b 4 gives the whole characters, plus the completed
    // one, plus the 2 blanks left.
    put(chars, v.need == 0 ? v.chars + b : v.chars + (b - v.need));
    memmove(dst, text, n);
    memset(dst + n, ' ', b);
    return dst;
}

WV_EXPORT int32_t wv_mbsupper_with_blank(int32_t mode, char *text, uint32_t n, uint32_t b,
                                         uint32_t *len, uint32_t *pad)
{
    return case_with_blank(true, mode, text, n, b, nullptr, len, pad);
}

WV_EXPORT int32_t wv_mbslower_with_blank_low(int32_t mode, char *text, uint32_t n, uint32_t b,
                                             uint32_t *mapped, uint32_t *len, uint32_t *pad)
{
    return case_with_blank(false, mode, text, n, b, mapped, len, pad);
}

WV_EXPORT int32_t wv_mbslower_with_blank(int32_t mode, char *text, uint32_t n, uint32_t b,
                                         uint32_t *len, uint32_t *pad)
{
    return case_with_blank(false, mode, text, n, b, nullptr, len, pad);
}

WV_EXPORT int32_t wv_mbslower_with_blank_ex(int32_t mode, char *text, uint32_t n, uint32_t b,
                                            uint32_t *mapped, uint32_t *len, uint32_t *pad)
{
    return case_with_blank(false, mode, text, n, b, mapped, len, pad);
}

// Returns 0 for +, -, <, > and digits, 1 for any other byte.
WV_EXPORT int32_t nls_str_char_is_valid(uint8_t c)
{
    return (c == '+' || c == '-' || (c >= '0' && c <= '9') || c == '<' || c == '>') ? 0 : 1;
}

// 0 for a byte that is not a one-byte character; otherwise allow_any accepts it, else E, e and the
// symbols above are also refused.
WV_EXPORT int32_t nls_numeric_character_is_valid_low(uint8_t c, int32_t allow_any)
{
    if (!one_byte_char(c))
        return 0;
    if (allow_any != 0)
        return 1;
    return (c != 'E' && c != 'e' && nls_str_char_is_valid(c)) ? 1 : 0;
}

// The length must be 2 to 75 and the first two bytes must differ; only those two bytes are
// checked.
WV_EXPORT int32_t nls_numeric_character_is_valid(const char *value, uint32_t len, int32_t allow_any)
{
    if (len < 2 || len > 75 || value[0] == value[1])
        return 0;
    return (nls_numeric_character_is_valid_low(U(value)[0], allow_any) &&
            nls_numeric_character_is_valid_low(U(value)[1], allow_any))
               ? 1
               : 0;
}

// Scans whole characters in at most the first 10 bytes; an incomplete first character fails, a
// later one ends the scan. Without allow_any, one-byte +, -, <, >, digits and a lone E or e are
// refused. On success len shrinks to the scanned bytes, e.g. 12 bytes of three-byte characters
// give 9.
WV_EXPORT int32_t nls_get_l_currency_with_check(const char *value, uint32_t *len, int32_t allow_any)
{
    if (*len < 1)
        return 0;
    const uint32_t lim = std::min<uint32_t>(*len, 10);
    const Set s = g_bounded_set;
    uint32_t pos = 0;
    while (pos < lim) {
        const int32_t l = blen_set(s, U(value) + pos, lim - pos);
        if (l < 0) {
            if (pos == 0)
                return 0;
            break;
        }
        if (allow_any == 0 && l == 1 && !nls_str_char_is_valid(U(value)[pos]))
            return 0;
        pos += static_cast<uint32_t>(l);
    }
    if (allow_any == 0 && pos == 1 && (value[0] == 'E' || value[0] == 'e'))
        return 0;
    *len = pos;
    return 1;
}

} // extern "C"
