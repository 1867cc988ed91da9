// Code-page converters and their byte-count estimators.
//
// Each conversion is one template over the code page and a write flag: the
// converter instantiates it writing into the caller's buffer, the estimator
// instantiates the same walk without writing and without a capacity, so both
// always agree on what a text becomes.
#include <limits.h>

#include "pub/cp/cp_internal.h"

namespace wv::cp
{
namespace
{

// The capacity that count hands to every estimating walk, and the room ROOM reports when not
// writing. No output length comes near it, so in an estimate the room checks never stop the walk
// and kOutFull does not occur.
constexpr int64_t kNoCap = INT64_MAX;

// Takes the ASCII run at s: copies it when writing, else measures it.
template <bool W>
inline int64_t ascii_step(const uint8_t *s, int64_t n, uint8_t *d, int64_t di, int64_t cap)
{
    // Both branches return how many bytes of the run were taken. The callers add that number to
    // the input index, the output index and the character count alike, because each ASCII byte is
    // one character of one byte on both sides. The copy is given only the room left, cap - di;
    // when it takes less than the run, the caller's next room check decides whether to stop.
    if constexpr (W)
        return ascii_copy(s, n, d + di, cap - di);
    else
        return ascii_span(s, n);
}

// Copies a character's bytes into the output, from the scratch array o or straight from the input.
// The callers reach it only after checking that n bytes of room remain.
inline void put_bytes(uint8_t *d, const uint8_t *o, int n)
{
    for (int i = 0; i < n; i++)
        d[i] = o[i];
}

// A looked-up code point, or the replacement when there was none.
template <int ID> inline uint32_t or_repl(uint32_t cp)
{
    // to_cp gives 0 where the table holds no character, so 0 is never passed on as a code point;
    // the code page's replacement takes its place.
    return cp ? cp : uni_repl(ID);
}

// Bytes of room left, in a form the estimator (no buffer) never runs out of.
#define ROOM(W) ((W) ? cap - di : kNoCap)

// ---- Local code page to UTF-8 --------------------------------------------------

template <int ID, bool W>
int32_t local_to_utf8(const uint8_t *s, int64_t n, uint8_t *d, int64_t cap, bool ex, Pos &pos)
{
    // The walk resumes from the indices and count held in pos; run and count start it from a fresh
    // Pos. Each return hands pos.end the indices reached together with the result code, and those
    // indices are what the out-parameters report.
    int64_t si = pos.si, di = pos.di;
    uint64_t nch = pos.nch;
    // Code pages with one byte per character never consult mb_len. Each byte at or above 0x80 is a
    // character of its own: it is looked up in the table, or, for SQL_ASCII, copied unchanged.
    constexpr bool fixed1 = is_single_table(ID) || ID == PG_SQL_ASCII;
    while (si < n) {
        // Checked before every character. A walk with zero room still returns 0 on empty input,
        // because the loop never runs, but returns kOutFull as soon as one byte is left to
        // convert.
        if (ROOM(W) <= 0)
            return pos.end(si, di, nch, kOutFull);
        uint8_t c = s[si];
        if (c < 0x80) {
            int64_t k = ascii_step<W>(s + si, n - si, d, di, cap);
            si += k, di += k, nch += uint64_t(k);
            continue;
        }
        int len = fixed1 ? 1 : mb_len<ID>(s + si, n - si);
        // The character reaches past the input. The ex forms end with 0 and si left at its lead
        // byte, so the caller can send those bytes again together with what follows; the others
        // end with kCut at the same place. If mb_len gives 2 for a lead that is the last byte, si
        // stays at that byte and nothing of it is written.
        if (len > n - si)
            return pos.end(si, di, nch, ex ? 0 : kCut);
        uint32_t cp;
        if (len == 1) {
            // A lone byte at or above 0x80: for GBK, 0x80 becomes U+20AC and 0xFF becomes U+FFFD;
            // for GB18030 only 0xFF becomes U+FFFD; the single-byte tables look it up; every other
            // case leaves cp at 0.
            if constexpr (ID == PG_GBK)
                cp = c == 0x80 ? 0x20AC : c == 0xFF ? 0xFFFD : 0;
            else if constexpr (ID == PG_GB18030)
                cp = c == 0xFF ? 0xFFFD : 0;
            else if constexpr (is_single_table(ID))
                cp = or_repl<ID>(to_cp<ID>(s + si, 1));
            else
                cp = 0;
            // cp 0 here means a one-byte character with no mapping: the byte goes out as it came,
            // one byte for one, without replacement. For the single-byte tables cp has already
            // passed through or_repl.
            if (cp == 0) { // copied unchanged
                if constexpr (W)
                    d[di] = c;
                si++, di++, nch++;
                continue;
            }
        } else {
            // For multi-byte characters a lookup miss also becomes the replacement, so every such
            // character writes something.
            cp = or_repl<ID>(to_cp<ID>(s + si, len));
            // Most characters take three bytes; a branch on that keeps the
            // output position free of the table load.
            if (cp >= 0x800 && cp < 0x10000) {
                // Room for all three bytes is checked before writing. A character is therefore
                // written whole or not at all, and di stays on a character boundary. Example:
                // U+4E2D gives 0xE0|0x4 = E4, then 0x80|(0x138 & 0x3F) = B8, then 0x80|0x2D = AD.
                if (ROOM(W) < 3)
                    return pos.end(si, di, nch, kOutFull);
                if constexpr (W) {
                    d[di] = uint8_t(0xE0 | cp >> 12);
                    d[di + 1] = uint8_t(0x80 | ((cp >> 6) & 0x3F));
                    d[di + 2] = uint8_t(0x80 | (cp & 0x3F));
                }
                si += len, di += 3, nch++;
                continue;
            }
        }
        // The remaining code points take the length that utf8_len gives: those below U+0800, those
        // at U+10000 or above, and those from a one-byte table lookup.
        int ol = utf8_len(cp);
        // As in the three-byte case, the length is checked against the room before writing. When
        // it does not fit, the walk ends with kOutFull and si still at this character.
        if (ol > ROOM(W))
            return pos.end(si, di, nch, kOutFull);
        if constexpr (W)
            put_utf8(d + di, cp);
        si += len, di += ol, nch++;
    }
    // Every input byte was taken, so the code is 0 and si equals n.
    return pos.end(si, di, nch, 0);
}

// ISO-8859-1 by rule: every byte is its own code point.
template <bool W>
int32_t iso1_to_utf8(const uint8_t *s, int64_t n, uint8_t *d, int64_t cap, Pos &pos)
{
    int64_t si = pos.si, di = pos.di;
    uint64_t nch = pos.nch;
    while (si < n) {
        if (ROOM(W) <= 0)
            return pos.end(si, di, nch, kOutFull);
        uint8_t c = s[si];
        if (c < 0x80) {
            int64_t k = ascii_step<W>(s + si, n - si, d, di, cap);
            si += k, di += k, nch += uint64_t(k);
            continue;
        }
        // The room check at the top only ensures one byte, and a byte at or above 0x80 always
        // needs two.
        if (ROOM(W) < 2)
            return pos.end(si, di, nch, kOutFull);
        if constexpr (W) {
            // Example: 0xE9 gives 0xC0|(0xE9 >> 6) = C3 and 0x80|0x29 = A9.
            d[di] = uint8_t(0xC0 | c >> 6);
            d[di + 1] = uint8_t(0x80 | (c & 0x3F));
        }
        si++, di += 2, nch++;
    }
    return pos.end(si, di, nch, 0);
}

// Picks the instantiation for the id. ISO-8859-1 and any id not listed, such as PG_UTF16, fall to
// iso1_to_utf8, which accepts every byte; this dispatch therefore has no failing case.
template <bool W>
int32_t local_to_utf8_any(int32_t id, const uint8_t *s, int64_t n, uint8_t *d, int64_t cap, bool ex,
                          Pos &p)
{
    switch (id) {
    case PG_UTF8:
        return local_to_utf8<PG_UTF8, W>(s, n, d, cap, ex, p);
    case PG_GBK:
        return local_to_utf8<PG_GBK, W>(s, n, d, cap, ex, p);
    case PG_BIG5:
        return local_to_utf8<PG_BIG5, W>(s, n, d, cap, ex, p);
    case PG_ISO_8859_9:
        return local_to_utf8<PG_ISO_8859_9, W>(s, n, d, cap, ex, p);
    case PG_EUC_JP:
        return local_to_utf8<PG_EUC_JP, W>(s, n, d, cap, ex, p);
    case PG_EUC_KR:
        return local_to_utf8<PG_EUC_KR, W>(s, n, d, cap, ex, p);
    case PG_KOI8R:
        return local_to_utf8<PG_KOI8R, W>(s, n, d, cap, ex, p);
    case PG_SQL_ASCII:
        return local_to_utf8<PG_SQL_ASCII, W>(s, n, d, cap, ex, p);
    case PG_GB18030:
        return local_to_utf8<PG_GB18030, W>(s, n, d, cap, ex, p);
    case PG_ISO_8859_11:
        return local_to_utf8<PG_ISO_8859_11, W>(s, n, d, cap, ex, p);
    default:
        return iso1_to_utf8<W>(s, n, d, cap, p);
    }
}

// ---- UTF-8 to a local code page -------------------------------------------------

template <int ID, bool W>
int32_t utf8_to_local(const uint8_t *s, int64_t n, uint8_t *d, int64_t cap, bool ex, Pos &pos)
{
    int64_t si = pos.si, di = pos.di;
    uint64_t nch = pos.nch;
    while (si < n) {
        if (ROOM(W) <= 0)
            return pos.end(si, di, nch, kOutFull);
        uint8_t c = s[si];
        if (c < 0x80) {
            int64_t k = ascii_step<W>(s + si, n - si, d, di, cap);
            si += k, di += k, nch += uint64_t(k);
            continue;
        }
        // 0x80 is kept as the byte it is, unlike the other bytes that cannot begin a sequence.
        if (c == 0x80) { // a stray 0x80 is copied unchanged
            if constexpr (W)
                d[di] = c;
            si++, di++, nch++;
            continue;
        }
        // Continuation bytes 0x81 to 0xBF met on their own, and bytes 0xF8 to 0xFF, each become
        // one '?'.
        if (c < 0xC0 || c >= 0xF8) { // cannot begin a sequence
            if constexpr (W)
                d[di] = '?';
            si++, di++, nch++;
            continue;
        }
        // The length comes from the lead alone; what the following bytes hold is left to
        // utf8_seq_to_local. Example: lead 0xC3 gives 2, 0xE4 gives 3, 0xF0 gives 4.
        int len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        // As in the other direction, the ex forms end with 0 at the lead of the cut character so
        // the tail can be sent again; the others end with kCut.
        if (len > n - si)
            return pos.end(si, di, nch, ex ? 0 : kCut);
        // No character takes more than four bytes: with that much room it is
        // written in place, else through a scratch copy that must fit.
        uint8_t o[4];
        int ol;
        // In the estimator W is false, so the scratch path is always taken and ROOM is kNoCap: the
        // bytes are measured but never copied.
        if (W && ROOM(W) >= 4) {
            ol = utf8_seq_to_local<ID>(s + si, len, d + di);
        } else {
            ol = utf8_seq_to_local<ID>(s + si, len, o);
            if (ol > ROOM(W))
                return pos.end(si, di, nch, kOutFull);
            if constexpr (W)
                put_bytes(d + di, o, ol);
        }
        // di grows by the length of the code page's form, which can differ from len.
        si += len, di += ol, nch++;
    }
    return pos.end(si, di, nch, 0);
}

// To ISO-8859-1 by rule: a two-byte lead and the byte after it give the low
// eight bits of the code point; every other byte is copied.
template <bool W>
int32_t utf8_to_iso1(const uint8_t *s, int64_t n, uint8_t *d, int64_t cap, Pos &pos)
{
    int64_t si = pos.si, di = pos.di;
    uint64_t nch = pos.nch;
    while (si < n) {
        if (ROOM(W) <= 0)
            return pos.end(si, di, nch, kOutFull);
        uint8_t c = s[si];
        if (c < 0x80) {
            int64_t k = ascii_step<W>(s + si, n - si, d, di, cap);
            si += k, di += k, nch += uint64_t(k);
            continue;
        }
        // Example: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9. Only the low two bits of the lead are
        // kept, so each such pair yields exactly one byte.
        if ((c & 0xE0) == 0xC0) {
            // This conversion has no ex variant: a lone two-byte lead at the end always ends with
            // kCut.
            if (n - si < 2) {
                si = n; // the lone lead is taken as the offending character
                return pos.end(si, di, nch, kCut);
            }
            if constexpr (W)
                d[di] = uint8_t((c & 0x03) << 6 | (s[si + 1] & 0x3F));
            si += 2, di++, nch++;
            continue;
        }
        // Leads of three or four bytes and stray continuation bytes are copied one byte at a time,
        // unchanged.
        if constexpr (W)
            d[di] = c;
        si++, di++, nch++;
    }
    return pos.end(si, di, nch, 0);
}

// Only ISO-8859-1 converts by rule; the other ids use their tables. An id outside the cases
// returns 0 with the position untouched, but the callers pass only ids 1 to 11.
template <bool W>
int32_t utf8_to_local_any(int32_t id, const uint8_t *s, int64_t n, uint8_t *d, int64_t cap, bool ex,
                          Pos &p)
{
    switch (id) {
    case PG_UTF8:
        return utf8_to_local<PG_UTF8, W>(s, n, d, cap, ex, p);
    case PG_GBK:
        return utf8_to_local<PG_GBK, W>(s, n, d, cap, ex, p);
    case PG_BIG5:
        return utf8_to_local<PG_BIG5, W>(s, n, d, cap, ex, p);
    case PG_ISO_8859_9:
        return utf8_to_local<PG_ISO_8859_9, W>(s, n, d, cap, ex, p);
    case PG_EUC_JP:
        return utf8_to_local<PG_EUC_JP, W>(s, n, d, cap, ex, p);
    case PG_EUC_KR:
        return utf8_to_local<PG_EUC_KR, W>(s, n, d, cap, ex, p);
    case PG_KOI8R:
        return utf8_to_local<PG_KOI8R, W>(s, n, d, cap, ex, p);
    case PG_ISO_8859_1:
        return utf8_to_iso1<W>(s, n, d, cap, p);
    case PG_SQL_ASCII:
        return utf8_to_local<PG_SQL_ASCII, W>(s, n, d, cap, ex, p);
    case PG_GB18030:
        return utf8_to_local<PG_GB18030, W>(s, n, d, cap, ex, p);
    case PG_ISO_8859_11:
        return utf8_to_local<PG_ISO_8859_11, W>(s, n, d, cap, ex, p);
    default:
        return 0;
    }
}

// ---- Local code page and UTF-16 through the tables ---------------------------------

template <int ID, bool W>
int32_t local_to_utf16(const uint8_t *s, int64_t n, uint8_t *d, int64_t cap, Pos &pos)
{
    int64_t si = pos.si, di = pos.di;
    uint64_t nch = pos.nch;
    while (si < n) {
        // Every character needs at least one two-byte unit, so fewer than two bytes of room ends
        // the walk.
        if (ROOM(W) < 2)
            return pos.end(si, di, nch, kOutFull);
        uint8_t c = s[si];
        if (c < 0x80) {
            // ASCII bytes widen to one unit each, so k bytes taken make 2k output bytes; the
            // estimator measures the run instead.
            int64_t k =
                W ? ascii_widen(s + si, n - si, d + di, cap - di) : ascii_span(s + si, n - si);
            si += k, di += 2 * k, nch += uint64_t(k);
            continue;
        }
        int len = mb_len<ID>(s + si, n - si);
        // There is no ex variant in this direction: a cut character always ends with kCut and si
        // at its lead.
        if (len > n - si)
            return pos.end(si, di, nch, kCut);
        uint32_t cp = or_repl<ID>(to_cp<ID>(s + si, len));
        // Code points above U+FFFF take a surrogate pair of four bytes. Example: U+20000 less
        // 0x10000 is 0x10000, giving 0xD800 + 0x40 = D840 and 0xDC00 + 0 = DC00; nch still counts
        // one character.
        if (cp > 0xFFFF) {
            if (ROOM(W) < 4)
                return pos.end(si, di, nch, kOutFull);
            if constexpr (W) {
                store16(d + di, uint16_t(0xD800 + ((cp - 0x10000) >> 10)));
                store16(d + di + 2, uint16_t(0xDC00 + ((cp - 0x10000) & 0x3FF)));
            }
            di += 4;
        } else {
            if constexpr (W)
                store16(d + di, uint16_t(cp));
            di += 2;
        }
        si += len, nch++;
    }
    return pos.end(si, di, nch, 0);
}

template <int ID, bool W>
int32_t utf16_to_local(const uint8_t *s, int64_t n, uint8_t *d, int64_t cap, Pos &pos)
{
    int64_t si = pos.si, di = pos.di;
    uint64_t nch = pos.nch;
    while (si < n) {
        if (ROOM(W) <= 0)
            return pos.end(si, di, nch, kOutFull);
        // An odd byte left at the end is half a unit, so the walk ends with kCut and si before it.
        if (n - si < 2)
            return pos.end(si, di, nch, kCut);
        // The run path needs at least two units and an ASCII first unit. It narrows units while
        // they stay below 0x80, with no output pointer when estimating: k units taken are 2k input
        // bytes and k output bytes.
        if (n - si >= 4 && load16(s + si) < 0x80) {
            int64_t k = ascii_narrow(s + si, (n - si) / 2, W ? d + di : nullptr, ROOM(W));
            si += 2 * k, di += k, nch += uint64_t(k);
            continue;
        }
        uint32_t u = load16(s + si);
        int ulen = 2;
        // A lone final ASCII unit, which the run path leaves, is written here.
        if (u < 0x80) {
            if constexpr (W)
                d[di] = uint8_t(u);
            si += 2, di++, nch++;
            continue;
        }
        // Only GB18030 joins surrogate pairs into one code point; for the other ids a surrogate
        // unit goes to from_cp as it stands.
        if constexpr (ID == PG_GB18030) {
            if (u >= 0xD800 && u < 0xDC00) {
                // A high surrogate needs its low partner. If the partner is missing at the end, or
                // the next unit is not a low surrogate, the walk ends with kCut and si at the high
                // unit.
                if (n - si < 4)
                    return pos.end(si, di, nch, kCut);
                uint32_t lo = load16(s + si + 2);
                if (lo < 0xDC00 || lo > 0xDFFF)
                    return pos.end(si, di, nch, kCut);
                // Example: D840 DC00 gives (0x40 << 10) + 0 + 0x10000 = U+20000, and ulen 4 moves
                // si past both units.
                u = ((u - 0xD800) << 10) + (lo - 0xDC00) + 0x10000;
                ulen = 4;
            }
        }
        uint8_t o[4];
        // The output position is used directly only when at least four bytes of room remain;
        // otherwise, and always when estimating, the bytes go to o first.
        uint8_t *out = W && ROOM(W) >= 4 ? d + di : o; // in place when it surely fits
        int ol = from_cp<ID>(u, out);
        // from_cp gives 0 for a code point the code page lacks; the code page's replacement is
        // written instead, so every unit produces output.
        if (ol == 0)
            ol = put_local_repl<ID>(out);
        // Only the scratch path needs a room check, because the in-place path already had four
        // bytes.
        if (out == o) {
            if (ol > ROOM(W))
                return pos.end(si, di, nch, kOutFull);
            if constexpr (W)
                put_bytes(d + di, o, ol);
        }
        si += ulen, di += ol, nch++;
    }
    return pos.end(si, di, nch, 0);
}

// ---- Conversions by rule -------------------------------------------------------------

// Length of the UTF-8 character at s by the strict rule of the UTF-16
// conversion, and its code point; 0 when malformed or cut.
inline int utf8_decode_strict(const uint8_t *s, int64_t left, uint32_t &cp)
{
    uint8_t c = s[0];
    int len;
    // min2 is the smallest allowed second byte for the lead: E0 needs A0, F0 needs 90, F8 needs 88
    // and FC needs 84. This refuses overlong forms, which carry a value a shorter sequence could
    // hold. For example, E0 9F BF would give U+07FF. C0 and C1 are refused outright for the same
    // reason.
    uint8_t min2 = 0x80;
    if (c < 0x80) {
        cp = c;
        return 1;
    } else if (c < 0xC2) {
        return 0;
    } else if (c < 0xE0) {
        len = 2, cp = c & 0x1F;
    } else if (c < 0xF0) {
        len = 3, cp = c & 0x0F, min2 = c == 0xE0 ? 0xA0 : 0x80;
    } else if (c < 0xF8) {
        len = 4, cp = c & 0x07, min2 = c == 0xF0 ? 0x90 : 0x80;
    } else if (c < 0xFC) {
        // Five- and six-byte leads are decoded, but their smallest value (F8 88 80 80 80 is
        // U+200000) lies above U+10FFFF, so the final check always refuses them.
        len = 5, cp = c & 0x03, min2 = c == 0xF8 ? 0x88 : 0x80;
    } else if (c < 0xFE) {
        len = 6, cp = c & 0x01, min2 = c == 0xFC ? 0x84 : 0x80;
    } else {
        return 0;
    }
    if (len > left)
        return 0;
    if (s[1] < min2 || s[1] > 0xBF)
        return 0;
    // Each byte after the lead must be 10xxxxxx, and its six low bits are shifted in; the second
    // byte, already bounded, is checked again here.
    for (int i = 1; i < len; i++) {
        if ((s[i] & 0xC0) != 0x80)
            return 0;
        cp = cp << 6 | (s[i] & 0x3F);
    }
    // Beyond U+10FFFF there is no UTF-16 form: refused like malformed input.
    return cp <= 0x10FFFF ? len : 0;
}

template <bool W>
int32_t utf8_to_utf16_rule(const uint8_t *s, int64_t n, uint8_t *d, int64_t cap, Pos &pos)
{
    int64_t si = pos.si, di = pos.di;
    uint64_t nch = pos.nch;
    while (si < n) {
        if (ROOM(W) < 2)
            return pos.end(si, di, nch, kOutFull);
        uint8_t c = s[si];
        if (c < 0x80) {
            int64_t k =
                W ? ascii_widen(s + si, n - si, d + di, cap - di) : ascii_span(s + si, n - si);
            si += k, di += 2 * k, nch += uint64_t(k);
            continue;
        }
        uint32_t cp;
        int len;
        // The common three-byte case first; below U+0800 it is an overlong form.
        if ((c & 0xF0) == 0xE0 && n - si >= 3 &&
            (((s[si + 1] & 0xC0) ^ 0x80) | ((s[si + 2] & 0xC0) ^ 0x80)) == 0 &&
            (cp = uint32_t(c & 0x0F) << 12 | uint32_t(s[si + 1] & 0x3F) << 6 |
                  (s[si + 2] & 0x3F)) >= 0x800) {
            len = 3;
        } else {
            len = utf8_decode_strict(s + si, n - si, cp);
            // A malformed or cut sequence ends the walk with kCut and si at its lead; this
            // conversion has no ex variant.
            if (len == 0)
                return pos.end(si, di, nch, kCut);
        }
        if (cp > 0xFFFF) {
            if (ROOM(W) < 4)
                return pos.end(si, di, nch, kOutFull);
            if constexpr (W) {
                store16(d + di, uint16_t(0xD800 + ((cp - 0x10000) >> 10)));
                store16(d + di + 2, uint16_t(0xDC00 + ((cp - 0x10000) & 0x3FF)));
            }
            di += 4;
        } else {
            if constexpr (W)
                store16(d + di, uint16_t(cp));
            di += 2;
        }
        si += len, nch++;
    }
    return pos.end(si, di, nch, 0);
}

// A high and low surrogate together are one character of four bytes; a
// surrogate without its partner keeps the three-byte form of its unit, as
// such text has always been passed on (and is read back the same way).
template <bool W>
int32_t utf16_to_utf8_rule(const uint8_t *s, int64_t n, uint8_t *d, int64_t cap, Pos &pos)
{
    int64_t si = pos.si, di = pos.di;
    uint64_t nch = pos.nch;
    while (si < n) {
        if (ROOM(W) <= 0)
            return pos.end(si, di, nch, kOutFull);
        // An odd trailing byte cannot form a unit, so the walk ends with kCut before it.
        if (n - si < 2)
            return pos.end(si, di, nch, kCut);
        if (n - si >= 4 && load16(s + si) < 0x80) {
            int64_t k = ascii_narrow(s + si, (n - si) / 2, W ? d + di : nullptr, ROOM(W));
            si += 2 * k, di += k, nch += uint64_t(k);
            continue;
        }
        uint32_t u = load16(s + si);
        int units = 1;
        // A high surrogate is joined only when a low one follows. When only its own two bytes are
        // left, or another unit follows, it stays alone and is encoded from its own value.
        // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
        if (u >= 0xD800 && u < 0xDC00 && n - si >= 4) {
            uint32_t lo = load16(s + si + 2);
            if (lo >= 0xDC00 && lo < 0xE000)
                u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00), units = 2;
        }
        int ol = cp_utf8_len(u);
        // The length is checked against the room before writing, so the character goes out whole
        // or the walk stops with kOutFull at its first unit.
        if (ol > ROOM(W))
            return pos.end(si, di, nch, kOutFull);
        if constexpr (W)
            put_cp_utf8(d + di, u);
        // si passes one or two units, and nch counts one character either way.
        si += 2 * units, di += ol, nch++;
    }
    return pos.end(si, di, nch, 0);
}

template <bool W>
int32_t iso1_to_utf16_rule(const uint8_t *s, int64_t n, uint8_t *d, int64_t cap, Pos &pos)
{
    int64_t si = pos.si, di = pos.di;
    uint64_t nch = pos.nch;
    while (si < n) {
        // Every byte maps to the unit of the same value, so no input fails. Only the room can stop
        // the walk, and the output is always twice the bytes taken.
        if (ROOM(W) < 2)
            return pos.end(si, di, nch, kOutFull);
        if constexpr (W)
            store16(d + di, s[si]);
        si++, di += 2, nch++;
    }
    return pos.end(si, di, nch, 0);
}

template <bool W>
int32_t utf16_to_iso1_rule(const uint8_t *s, int64_t n, uint8_t *d, int64_t cap, Pos &pos)
{
    int64_t si = pos.si, di = pos.di;
    uint64_t nch = pos.nch;
    while (si < n) {
        if (ROOM(W) <= 0)
            return pos.end(si, di, nch, kOutFull);
        if (n - si < 2)
            return pos.end(si, di, nch, kCut);
        uint16_t u = load16(s + si);
        si += 2; // a refused unit is reported as passed
        // Units above 0xFF have no ISO-8859-1 byte and end the walk. Example: units 0041 0100
        // write 41, then stop with kCut, si 4 and di 1.
        if (u > 0xFF)
            return pos.end(si, di, nch, kCut);
        if constexpr (W)
            d[di] = uint8_t(u);
        di++, nch++;
    }
    return pos.end(si, di, nch, 0);
}

constexpr bool tis_byte(uint32_t b)
{
    // Adding 0x0D60 takes A1 to DA to U+0E01 to U+0E3A, and DF to FB to U+0E3F to U+0E5B.
    return (b >= 0xA1 && b <= 0xDA) || (b >= 0xDF && b <= 0xFB);
}

template <bool W>
int32_t tis620_to_utf16_rule(const uint8_t *s, int64_t n, uint8_t *d, int64_t cap, Pos &pos)
{
    int64_t si = pos.si, di = pos.di;
    uint64_t nch = pos.nch;
    while (si < n) {
        if (ROOM(W) < 2)
            return pos.end(si, di, nch, kOutFull);
        uint8_t c = s[si];
        uint16_t u;
        // Bytes 0x80 to 0xA0, 0xDB to 0xDE and 0xFC to 0xFF have no mapping and end the walk with
        // kCut. Unlike the UTF-16 side, si stays at the refused byte.
        if (c < 0x80)
            u = c;
        else if (tis_byte(c))
            u = uint16_t(c + 0x0D60);
        else
            return pos.end(si, di, nch, kCut);
        if constexpr (W)
            store16(d + di, u);
        si++, di += 2, nch++;
    }
    return pos.end(si, di, nch, 0);
}

template <bool W>
int32_t utf16_to_tis620_rule(const uint8_t *s, int64_t n, uint8_t *d, int64_t cap, Pos &pos)
{
    int64_t si = pos.si, di = pos.di;
    uint64_t nch = pos.nch;
    while (si < n) {
        if (ROOM(W) <= 0)
            return pos.end(si, di, nch, kOutFull);
        if (n - si < 2)
            return pos.end(si, di, nch, kCut);
        uint16_t u = load16(s + si);
        si += 2; // a refused unit is reported as passed
        uint8_t b;
        if (u < 0x80)
            b = uint8_t(u);
        else if (u >= 0x0D60 && tis_byte(u - 0x0D60u))
            b = uint8_t(u - 0x0D60);
        else
            return pos.end(si, di, nch, kCut);
        if constexpr (W)
            d[di] = b;
        di++, nch++;
    }
    return pos.end(si, di, nch, 0);
}

// Which UTF-16 conversions serve an id.
constexpr bool utf16_id(int32_t id)
{
    // Seven ids have UTF-16 conversions. BIG5, EUC-JP, KOI8-R, SQL_ASCII and PG_UTF16 itself have
    // none, and the public UTF-16 entries refuse them with EC_CODEPAGE_NOT_SUPPORTED before
    // dispatching.
    return id == PG_UTF8 || id == PG_GBK || id == PG_ISO_8859_9 || id == PG_EUC_KR ||
           id == PG_ISO_8859_1 || id == PG_GB18030 || id == PG_ISO_8859_11;
}

template <bool W>
int32_t local_to_utf16_any(int32_t id, const uint8_t *s, int64_t n, uint8_t *d, int64_t cap, Pos &p)
{
    // UTF-8, ISO-8859-1 and ISO-8859-11 convert by rule; GBK, ISO-8859-9, EUC-KR and GB18030 go
    // through their tables.
    switch (id) {
    case PG_UTF8:
        return utf8_to_utf16_rule<W>(s, n, d, cap, p);
    case PG_GBK:
        return local_to_utf16<PG_GBK, W>(s, n, d, cap, p);
    case PG_ISO_8859_9:
        return local_to_utf16<PG_ISO_8859_9, W>(s, n, d, cap, p);
    case PG_EUC_KR:
        return local_to_utf16<PG_EUC_KR, W>(s, n, d, cap, p);
    case PG_ISO_8859_1:
        return iso1_to_utf16_rule<W>(s, n, d, cap, p);
    case PG_GB18030:
        return local_to_utf16<PG_GB18030, W>(s, n, d, cap, p);
    case PG_ISO_8859_11:
        return tis620_to_utf16_rule<W>(s, n, d, cap, p);
    default:
        return EC_CODEPAGE_NOT_SUPPORTED;
    }
}

template <bool W>
int32_t utf16_to_local_any(int32_t id, const uint8_t *s, int64_t n, uint8_t *d, int64_t cap, Pos &p)
{
    switch (id) {
    case PG_UTF8:
        return utf16_to_utf8_rule<W>(s, n, d, cap, p);
    case PG_GBK:
        return utf16_to_local<PG_GBK, W>(s, n, d, cap, p);
    case PG_ISO_8859_9:
        return utf16_to_local<PG_ISO_8859_9, W>(s, n, d, cap, p);
    case PG_EUC_KR:
        return utf16_to_local<PG_EUC_KR, W>(s, n, d, cap, p);
    case PG_ISO_8859_1:
        return utf16_to_iso1_rule<W>(s, n, d, cap, p);
    case PG_GB18030:
        return utf16_to_local<PG_GB18030, W>(s, n, d, cap, p);
    case PG_ISO_8859_11:
        return utf16_to_tis620_rule<W>(s, n, d, cap, p);
    default:
        return EC_CODEPAGE_NOT_SUPPORTED;
    }
}

// ---- GBK and GB18030 ---------------------------------------------------------------

// GBK's user-defined codes FE50-FEA0 in GB18030: the 14 that GB18030 keeps as
// two-byte codes stay, the other 66 of FE50-FE9F take the consecutive
// four-byte codes 83 36 C9 34 to 83 36 CF 39 in order.
constexpr uint32_t kFeFirstLin = 33484; // linear index of 83 36 C9 34
constexpr uint32_t kFeCount = 66;
// The list holds 14 codes, but FEA0 lies outside the FE50 to FE9F walk, and make_fe_map also keeps
// FE7F. So 14 of the 80 walked codes stay and 66 move, matching kFeCount.
constexpr uint16_t kFeKept[] = {0xFE51, 0xFE52, 0xFE53, 0xFE59, 0xFE61, 0xFE66, 0xFE67,
                                0xFE6C, 0xFE6D, 0xFE76, 0xFE7E, 0xFE90, 0xFE91, 0xFEA0};

struct FeMap {
    // 0x51 = 81 entries cover FE50 to FEA0; the last, FEA0, is never set by make_fe_map and stays
    // 0.
    uint16_t to_lin[0x51];     // FE50 + i -> linear index + 1, or 0 when kept
    uint16_t to_gbk[kFeCount]; // linear index - kFeFirstLin -> GBK code
};

// Evaluated at compile time: the codes are walked in order, and each moved code takes the next
// linear index after kFeFirstLin. A write to to_gbk past its 66 entries would make the constant
// evaluation fail, so the count of moved codes is checked when compiling.
constexpr FeMap make_fe_map()
{
    FeMap m{};
    uint32_t k = 0;
    for (uint32_t c = 0xFE50; c <= 0xFE9F; c++) {
        bool kept = c == 0xFE7F;
        for (uint16_t x : kFeKept)
            kept = kept || x == c;
        if (kept)
            continue;
        // The index is stored plus one so that 0 can mean kept: FE50 gets 33484 + 0 + 1 = 33485.
        m.to_lin[c - 0xFE50] = uint16_t(kFeFirstLin + k + 1);
        m.to_gbk[k] = uint16_t(c);
        k++;
    }
    return m;
}
constexpr FeMap kFe = make_fe_map();
// Ties the table to its ends: the last of the 66 slots is filled, and FE50 takes the first
// four-byte code.
static_assert(kFe.to_gbk[kFeCount - 1] != 0 && kFe.to_lin[0] == kFeFirstLin + 1);

template <bool W>
int32_t gbk_to_gb18030(const uint8_t *s, int64_t n, uint8_t *d, int64_t cap, bool ex, Pos &pos)
{
    int64_t si = pos.si, di = pos.di;
    uint64_t nch = pos.nch;
    while (si < n) {
        if (ROOM(W) <= 0)
            return pos.end(si, di, nch, kOutFull);
        uint8_t c = s[si];
        if (c < 0x80) {
            int64_t k = ascii_step<W>(s + si, n - si, d, di, cap);
            si += k, di += k, nch += uint64_t(k);
            continue;
        }
        uint8_t o[4];
        int len, ol;
        // 0x80 and 0xFF cannot lead a two-byte code: 0x80 becomes the two bytes A2 E3, and 0xFF is
        // copied.
        if (c < 0x81 || c == 0xFF) {
            len = 1;
            if (c == 0x80)
                o[0] = 0xA2, o[1] = 0xE3, ol = 2;
            else
                o[0] = c, ol = 1;
        } else if (n - si < 2) {
            if (ex)
                return pos.end(si, di, nch, 0);
            len = 1, o[0] = c, ol = 1;
        } else {
            len = 2;
            // The second byte is taken as it is, unchecked. Only the codes in FE50 to FE9F that
            // make_fe_map moved are rewritten; every other pair is copied. Example: FE50 finds
            // to_lin[0] = 33485, so put_gb4 gets 33484, the four-byte code 83 36 C9 34.
            uint32_t code = uint32_t(c) << 8 | s[si + 1];
            if (code >= 0xFE50 && code <= 0xFE9F && kFe.to_lin[code - 0xFE50])
                ol = put_gb4(o, kFe.to_lin[code - 0xFE50] - 1u);
            else
                o[0] = c, o[1] = s[si + 1], ol = 2;
        }
        // The room check covers all of the up to four bytes, so a character that grows is never
        // split.
        if (ol > ROOM(W))
            return pos.end(si, di, nch, kOutFull);
        if constexpr (W)
            put_bytes(d + di, o, ol);
        si += len, di += ol, nch++;
    }
    return pos.end(si, di, nch, 0);
}

template <bool W>
int32_t gb18030_to_gbk(const uint8_t *s, int64_t n, uint8_t *d, int64_t cap, bool ex, Pos &pos)
{
    int64_t si = pos.si, di = pos.di;
    uint64_t nch = pos.nch;
    while (si < n) {
        if (ROOM(W) <= 0)
            return pos.end(si, di, nch, kOutFull);
        uint8_t c = s[si];
        if (c < 0x80) {
            int64_t k = ascii_step<W>(s + si, n - si, d, di, cap);
            si += k, di += k, nch += uint64_t(k);
            continue;
        }
        uint8_t o[4];
        const uint8_t *out = o;
        int len, ol;
        int64_t left = n - si;
        if (c < 0x81 || c == 0xFF) {
            len = 1, o[0] = c, ol = 1;
        } else {
            // A second byte in 40 to FE other than 7F marks a two-byte code. Any other byte after
            // a lead, or no byte at all, means a four-byte code is assumed.
            bool two = left >= 2 && s[si + 1] >= 0x40 && s[si + 1] <= 0xFE && s[si + 1] != 0x7F;
            len = two ? 2 : 4;
            // Example: input ending with 81 30 gives left 2 < 4. The ex form ends with 0 at the
            // lead; otherwise both bytes are copied as one character.
            if (left < len) { // cut by the end of the input
                if (ex)
                    return pos.end(si, di, nch, 0);
                len = int(left), out = s + si, ol = len;
            } else if (two) {
                // A2 E3 goes back to the single byte 0x80, the inverse of the GBK direction.
                if (c == 0xA2 && s[si + 1] == 0xE3)
                    o[0] = 0x80, ol = 1;
                else
                    out = s + si, ol = 2;
            } else {
                const uint8_t *q = s + si;
                ol = 4, out = q;
                if (q[0] == 0x83 && q[1] == 0x36 && q[2] >= 0xC9 && q[2] <= 0xCF && q[3] >= 0x30 &&
                    q[3] <= 0x39) {
                    // k counts codes from 83 36 C9 30. Example: 83 36 C9 34 gives k 4 and
                    // to_gbk[0], which is FE50; 83 36 CF 39 gives 69 and to_gbk[65], the last
                    // moved code. Four-byte codes outside this window are copied as they are.
                    uint32_t k = uint32_t(q[2] - 0xC9) * 10 + (q[3] - 0x30);
                    // 83 36 C9 30-33 precede the first mapped code.
                    if (k >= 4 && k - 4 < kFeCount) {
                        uint16_t g = kFe.to_gbk[k - 4];
                        o[0] = uint8_t(g >> 8), o[1] = uint8_t(g), ol = 2, out = o;
                    }
                }
            }
        }
        if (ol > ROOM(W))
            return pos.end(si, di, nch, kOutFull);
        if constexpr (W)
            put_bytes(d + di, out, ol);
        // len is 1, 2, 4 or the bytes left at a cut, and di grows by 1, 2 or 4.
        si += len, di += ol, nch++;
    }
    return pos.end(si, di, nch, 0);
}

#undef ROOM

// ---- Argument handling -----------------------------------------------------------------

struct Outs {
    // Any of the three pointers may be null; set writes only those given.
    uint64_t *nch;
    int64_t *si;
    int64_t *di;
    void set(const Pos &p) const
    {
        if (nch)
            *nch = p.nch;
        if (si)
            *si = p.si;
        if (di)
            *di = p.di;
    }
};

// A null source or negative length is read as an empty text, so the walks return 0 at once with
// nothing taken.
inline const uint8_t *in_bytes(const void *s, int64_t &n)
{
    if (s == nullptr || n < 0)
        n = 0;
    return static_cast<const uint8_t *>(s);
}
// A null destination or negative capacity leaves no room: with any input to convert, the first
// room check ends the walk with kOutFull and nothing written.
inline uint8_t *out_bytes(void *d, int64_t &cap)
{
    if (d == nullptr || cap < 0)
        cap = 0;
    return static_cast<uint8_t *>(d);
}

// Runs a writing conversion with the out-parameters zeroed first and set from
// where it stopped.
template <class F>
int32_t run(const void *src, int64_t n, void *dst, int64_t cap, const Outs &o, F &&f)
{
    Pos p;
    o.set(p);
    const uint8_t *s = in_bytes(src, n);
    uint8_t *d = out_bytes(dst, cap);
    // The walk gets the length and capacity as cleaned by in_bytes and out_bytes, not the caller's
    // raw values.
    int32_t rc = f(s, n, d, cap, p);
    o.set(p);
    return rc;
}

// Runs a counting walk over the input.
template <class F>
int32_t count(const void *src, int64_t n, int64_t *bytes, int64_t *examined, F &&f)
{
    Pos p;
    const uint8_t *s = in_bytes(src, n);
    // No output pointer and kNoCap: the estimator walks the same code as the converter but writes
    // nothing and never runs out of room. bytes is what a large enough buffer would receive, and
    // examined is where a cut or malformed character stopped the walk.
    int32_t rc = f(s, n, nullptr, kNoCap, p);
    if (bytes)
        *bytes = p.di;
    if (examined)
        *examined = p.si;
    return rc;
}

inline bool table_or_rule_id(int32_t id)
{
    // PG_UTF16 (12) lies outside this range.
    return id >= PG_UTF8 && id <= PG_ISO_8859_11;
}

int32_t local_to_utf(const char *src, int64_t n, int32_t id, char *dst, int64_t cap, bool ex,
                     const Outs &o)
{
    // An id outside the range gives 0, not an error code, and leaves the out-parameters as the
    // caller had them.
    if (!table_or_rule_id(id))
        return 0;
    return run(src, n, dst, cap, o,
               [&](const uint8_t *s, int64_t sn, uint8_t *d, int64_t c, Pos &p) {
                   return local_to_utf8_any<true>(id, s, sn, d, c, ex, p);
               });
}

int32_t utf_to_local(const char *src, int64_t n, int32_t id, char *dst, int64_t cap, bool ex,
                     const Outs &o)
{
    if (!table_or_rule_id(id))
        return 0;
    return run(src, n, dst, cap, o,
               [&](const uint8_t *s, int64_t sn, uint8_t *d, int64_t c, Pos &p) {
                   return utf8_to_local_any<true>(id, s, sn, d, c, ex, p);
               });
}

// Estimator of local to UTF-8: the table ids walk their converter; the others
// count every byte as ISO-8859-1.
int32_t local_to_utf8_count(const char *src, int64_t n, int32_t id, bool cut_error, int64_t *bytes,
                            int64_t *examined)
{
    return count(src, n, bytes, examined,
                 [&](const uint8_t *s, int64_t sn, uint8_t *, int64_t c, Pos &p) {
                     // ISO-8859-1 and unknown ids are counted by the ISO-8859-1 rule, so this
                     // estimate never reports an unsupported code page. With cut_error a cut
                     // character ends in kCut; without it the walk ends with 0 at its lead.
                     if (id == PG_ISO_8859_1 || !table_or_rule_id(id))
                         return iso1_to_utf8<false>(s, sn, nullptr, c, p);
                     return local_to_utf8_any<false>(id, s, sn, nullptr, c, !cut_error, p);
                 });
}

int32_t utf8_to_local_count(const char *src, int64_t n, int32_t id, bool cut_error, int64_t *bytes,
                            int64_t *examined)
{
    return count(src, n, bytes, examined,
                 [&](const uint8_t *s, int64_t sn, uint8_t *, int64_t c, Pos &p) {
                     // UTF-8 to UTF-8 keeps every byte, so bytes and examined are both the input
                     // length, set without reading the input.
                     if (id == PG_UTF8) {
                         p.si = p.di = sn;
                         return 0;
                     }
                     // An unknown id returns 0 with bytes and examined left at 0.
                     if (!table_or_rule_id(id))
                         return 0;
                     return utf8_to_local_any<false>(id, s, sn, nullptr, c, !cut_error, p);
                 });
}

} // namespace
} // namespace wv::cp

using namespace wv::cp;

extern "C" {

WV_EXPORT int32_t wv_LocalToUtf(const char *src, int64_t src_len, int32_t id, char *dst,
                                int64_t dst_cap, uint64_t *n_chars, int64_t *src_used,
                                int64_t *dst_used)
{
    // Without ex, a character cut by the end of the input ends the call with kCut.
    return local_to_utf(src, src_len, id, dst, dst_cap, false, {n_chars, src_used, dst_used});
}

WV_EXPORT int32_t wv_LocalToUtf_ex(const char *src, int64_t src_len, int32_t id, char *dst,
                                   int64_t dst_cap, uint64_t *n_chars, int64_t *src_used,
                                   int64_t *dst_used)
{
    // With ex the same cut returns 0, and src_used stops at the cut character's lead so the rest
    // can be sent again with the input that follows.
    return local_to_utf(src, src_len, id, dst, dst_cap, true, {n_chars, src_used, dst_used});
}

WV_EXPORT int32_t wv_UtfToLocal(const char *src, int64_t src_len, int32_t id, char *dst,
                                int64_t dst_cap, uint64_t *n_chars, int64_t *src_used,
                                int64_t *dst_used)
{
    return utf_to_local(src, src_len, id, dst, dst_cap, false, {n_chars, src_used, dst_used});
}

WV_EXPORT int32_t wv_UtfToLocal_ex(const char *src, int64_t src_len, int32_t id, char *dst,
                                   int64_t dst_cap, uint64_t *n_chars, int64_t *src_used,
                                   int64_t *dst_used)
{
    return utf_to_local(src, src_len, id, dst, dst_cap, true, {n_chars, src_used, dst_used});
}

WV_EXPORT int32_t wv_LocalToUtf16(const char *src, int64_t src_len, int32_t id, void *dst,
                                  int64_t dst_cap, uint64_t *n_chars, int64_t *src_used,
                                  int64_t *dst_used)
{
    if (!utf16_id(id))
        return EC_CODEPAGE_NOT_SUPPORTED;
    return run(src, src_len, dst, dst_cap, {n_chars, src_used, dst_used},
               [&](const uint8_t *s, int64_t n, uint8_t *d, int64_t cap, Pos &p) {
                   return local_to_utf16_any<true>(id, s, n, d, cap, p);
               });
}

WV_EXPORT int32_t wv_Utf16ToLocal(const void *src, int64_t src_len, int32_t id, char *dst,
                                  int64_t dst_cap, uint64_t *n_chars, int64_t *src_used,
                                  int64_t *dst_used)
{
    if (!utf16_id(id))
        return EC_CODEPAGE_NOT_SUPPORTED;
    return run(src, src_len, dst, dst_cap, {n_chars, src_used, dst_used},
               [&](const uint8_t *s, int64_t n, uint8_t *d, int64_t cap, Pos &p) {
                   return utf16_to_local_any<true>(id, s, n, d, cap, p);
               });
}

// These rule conversions take no id, so their lambdas capture nothing; each runs its rule walk
// through run like the table converters.
#define WV_RULE_CONVERTER(name, src_t, dst_t, fn)                                                  \
    WV_EXPORT int32_t name(src_t src, int64_t src_len, dst_t dst, int64_t dst_cap,                 \
                           uint64_t *n_chars, int64_t *src_used, int64_t *dst_used)                \
    {                                                                                              \
        return run(src, src_len, dst, dst_cap, {n_chars, src_used, dst_used},                      \
                   [](const uint8_t *s, int64_t n, uint8_t *d, int64_t cap, Pos &p) {              \
                       return fn<true>(s, n, d, cap, p);                                           \
                   });                                                                             \
    }

WV_RULE_CONVERTER(utf8_to_utf16, const char *, void *, utf8_to_utf16_rule)
WV_RULE_CONVERTER(utf16_to_utf8, const void *, char *, utf16_to_utf8_rule)
WV_RULE_CONVERTER(iso8859_1_to_utf16, const char *, void *, iso1_to_utf16_rule)
WV_RULE_CONVERTER(utf16_to_iso8859_1, const void *, char *, utf16_to_iso1_rule)
WV_RULE_CONVERTER(tis620_to_utf16, const char *, void *, tis620_to_utf16_rule)
WV_RULE_CONVERTER(utf16_to_tis620, const void *, char *, utf16_to_tis620_rule)
#undef WV_RULE_CONVERTER

#define WV_GB_CONVERTER(name, fn, ex)                                                              \
    WV_EXPORT int32_t name(const char *src, int64_t src_len, char *dst, int64_t dst_cap,           \
                           uint64_t *n_chars, int64_t *src_used, int64_t *dst_used)                \
    {                                                                                              \
        return run(src, src_len, dst, dst_cap, {n_chars, src_used, dst_used},                      \
                   [](const uint8_t *s, int64_t n, uint8_t *d, int64_t cap, Pos &p) {              \
                       return fn<true>(s, n, d, cap, ex, p);                                       \
                   });                                                                             \
    }

WV_GB_CONVERTER(wv_GbkToGb18030, gbk_to_gb18030, false)
WV_GB_CONVERTER(wv_GbkToGb18030_ex, gbk_to_gb18030, true)
WV_GB_CONVERTER(wv_Gb18030ToGbk, gb18030_to_gbk, false)
WV_GB_CONVERTER(wv_Gb18030ToGbk_ex, gb18030_to_gbk, true)
#undef WV_GB_CONVERTER

// ---- Estimators ----

WV_EXPORT int32_t wv_get_local_to_utf8_byte_num(const char *src, int64_t len, int32_t id,
                                                int64_t *bytes)
{
    // A cut character at the end gives kCut, and bytes counts only what precedes it.
    return local_to_utf8_count(src, len, id, true, bytes, nullptr);
}

WV_EXPORT int32_t wv_get_local_to_utf8_byte_num_ex(const char *src, int64_t len, int32_t id,
                                                   int64_t *bytes, int64_t *examined)
{
    // Adds examined: the input bytes taken before the walk stopped.
    return local_to_utf8_count(src, len, id, true, bytes, examined);
}

WV_EXPORT int32_t wv_get_local_to_utf8_byte_num_ex2(const char *src, int64_t len, int32_t id,
                                                    int64_t *bytes)
{
    // The tolerant form: a cut character ends the count with 0, leaving it out of bytes.
    return local_to_utf8_count(src, len, id, false, bytes, nullptr);
}

WV_EXPORT int32_t wv_get_utf8_to_local_byte_num(const char *src, int64_t len, int32_t id,
                                                int64_t *bytes)
{
    return utf8_to_local_count(src, len, id, true, bytes, nullptr);
}

WV_EXPORT int32_t wv_get_utf8_to_local_byte_num_ex(const char *src, int64_t len, int32_t id,
                                                   int64_t *bytes, int64_t *examined)
{
    return utf8_to_local_count(src, len, id, true, bytes, examined);
}

WV_EXPORT int32_t wv_get_utf8_to_local_byte_num_ex2(const char *src, int64_t len, int32_t id,
                                                    int64_t *bytes)
{
    // As in the other direction, the ex2 form returns 0 at a cut character, and PG_UTF8 reports
    // the input length.
    return utf8_to_local_count(src, len, id, false, bytes, nullptr);
}

WV_EXPORT int32_t wv_get_local_to_utf16_byte_num(const char *src, int64_t len, int32_t id,
                                                 int64_t *bytes)
{
    // The same id filter as wv_LocalToUtf16, so the estimate and the converter accept the same
    // code pages.
    if (!utf16_id(id))
        return EC_CODEPAGE_NOT_SUPPORTED;
    return count(src, len, bytes, nullptr,
                 [&](const uint8_t *s, int64_t n, uint8_t *, int64_t c, Pos &p) {
                     return local_to_utf16_any<false>(id, s, n, nullptr, c, p);
                 });
}

WV_EXPORT int32_t wv_get_utf16_to_local_byte_num(const void *src, int64_t len, int32_t id,
                                                 int64_t *bytes)
{
    if (!utf16_id(id))
        return EC_CODEPAGE_NOT_SUPPORTED;
    return count(src, len, bytes, nullptr,
                 [&](const uint8_t *s, int64_t n, uint8_t *, int64_t c, Pos &p) {
                     return utf16_to_local_any<false>(id, s, n, nullptr, c, p);
                 });
}

// The walks these counters run can end only with 0 or kOutFull, and kNoCap rules out kOutFull, so
// returning 0 discards no other result.
#define WV_GB_COUNTER(name, fn, ex)                                                                \
    WV_EXPORT int32_t name(const char *src, int64_t len, int64_t *bytes)                           \
    {                                                                                              \
        count(src, len, bytes, nullptr,                                                            \
              [](const uint8_t *s, int64_t n, uint8_t *, int64_t c, Pos &p) {                      \
                  return fn<false>(s, n, nullptr, c, ex, p);                                       \
              });                                                                                  \
        return 0;                                                                                  \
    }

// With ex the count stops before a cut lead; without it the cut bytes are counted as copied.
WV_GB_COUNTER(wv_get_gbk_to_gb18030_byte_num, gbk_to_gb18030, false)
WV_GB_COUNTER(wv_get_gbk_to_gb18030_byte_num_ex, gbk_to_gb18030, true)
WV_GB_COUNTER(wv_get_gb18030_to_gbk_byte_num, gb18030_to_gbk, false)
WV_GB_COUNTER(wv_get_gb18030_to_gbk_byte_num_ex, gb18030_to_gbk, true)
#undef WV_GB_COUNTER

} // extern "C"
