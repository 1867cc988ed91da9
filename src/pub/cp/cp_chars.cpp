// Code-page ids, character lengths and counts, and single-character helpers.
#include "pub/cp/cp_internal.h"

using namespace wv::cp;

namespace
{

// Calls f.template operator()<ID>() for an id of 1 to 12; false for any other.
template <class F> bool with_id(int32_t id, F &&f)
{
    switch (id) {
    case PG_UTF8:
        f.template operator()<PG_UTF8>();
        return true;
    case PG_GBK:
        f.template operator()<PG_GBK>();
        return true;
    case PG_BIG5:
        f.template operator()<PG_BIG5>();
        return true;
    case PG_ISO_8859_9:
        f.template operator()<PG_ISO_8859_9>();
        return true;
    case PG_EUC_JP:
        f.template operator()<PG_EUC_JP>();
        return true;
    case PG_EUC_KR:
        f.template operator()<PG_EUC_KR>();
        return true;
    case PG_KOI8R:
        f.template operator()<PG_KOI8R>();
        return true;
    case PG_ISO_8859_1:
        f.template operator()<PG_ISO_8859_1>();
        return true;
    case PG_SQL_ASCII:
        f.template operator()<PG_SQL_ASCII>();
        return true;
    case PG_GB18030:
        f.template operator()<PG_GB18030>();
        return true;
    case PG_ISO_8859_11:
        f.template operator()<PG_ISO_8859_11>();
        return true;
    case PG_UTF16:
        f.template operator()<PG_UTF16>();
        return true;
    default:
        return false;
    }
}

// Whole characters from the start of s by the code page's lengths, from
// character boundary pos on (chars counts those before it).
// A character at a time while pos is below until and the text lasts; kCut
// at a character that runs past the end.
template <int ID>
int32_t walk(const uint8_t *s, int64_t n, uint64_t &chars, int64_t &pos, int64_t until)
{
    while (pos < n && pos < until) {
        const int len = mb_len<ID>(s + pos, n - pos);
        if (len > n - pos)
            return kCut;
        pos += len;
        chars++;
    }
    return 0;
}

template <int ID>
int32_t whole_chars_from(const uint8_t *s, int64_t n, uint64_t &chars, int64_t &pos)
{
    return walk<ID>(s, n, chars, pos, n);
}

#if defined(__SSE2__)
// Bits of 64 bytes at s: each bit set where want(byte) holds, bit 0 the first.
template <class F> inline uint64_t mask64(const uint8_t *s, F &&want)
{
    uint64_t m = 0;
    for (int k = 0; k < 4; k++) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 16 * k));
        m |= uint64_t(uint32_t(_mm_movemask_epi8(want(v)))) << (16 * k);
    }
    return m;
}
#endif

// The bits set in m, without a call where the processor has no instruction
// for it.
inline uint64_t bits_set(uint64_t m)
{
#if defined(__POPCNT__)
    return uint64_t(__builtin_popcountll(m));
#else
    m = m - ((m >> 1) & 0x5555555555555555ull);
    m = (m & 0x3333333333333333ull) + ((m >> 2) & 0x3333333333333333ull);
    m = (m + (m >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return (m * 0x0101010101010101ull) >> 56;
#endif
}

// The second bytes of the two-byte steps when every lead (bit of lead) met at
// a step's start takes the byte after it, bit 0 being a start: inside a run
// of leads every other byte is such a second byte, counted from the run's
// first. The runs are told apart by the parity of where they begin: adding
// the bits of the runs that begin on odd bits carries them one place on.
inline uint64_t second_bytes(uint64_t lead)
{
    constexpr uint64_t even = 0x5555555555555555ull;
    const uint64_t follows = lead << 1;
    const uint64_t odd_starts = lead & ~even & ~follows;
    const uint64_t even_runs = odd_starts + lead;
    return (even ^ (even_runs << 1)) & follows;
}

// GB18030 takes the most text: 64 bytes a step while every lead met takes
// two bytes. The leads whose second byte makes them four bytes long are
// seen at once (a second byte the four-byte rule names), and such a block is
// walked a character at a time; so is the end.
template <>
int32_t whole_chars_from<PG_GB18030>(const uint8_t *s, int64_t n, uint64_t &chars, int64_t &pos)
{
#if defined(__SSE2__)
    const __m128i flip = _mm_set1_epi8(int8_t(0x80));
    const __m128i zero = _mm_setzero_si128();
    const __m128i top = _mm_set1_epi8(0x7F);
    const __m128i below40 = _mm_set1_epi8(int8_t(0x40 ^ 0x80));
    const __m128i del = _mm_set1_epi8(0x7F);
    const __m128i ff = _mm_set1_epi8(int8_t(0xFF));
    while (n - pos >= 64) {
        const uint8_t *b = s + pos;
        // Leads 0x81 to 0xFE: 0x01 to 0x7E once the top bit is flipped.
        const uint64_t lead = mask64(b, [&](__m128i v) {
            const __m128i x = _mm_xor_si128(v, flip);
            return _mm_and_si128(_mm_cmpgt_epi8(x, zero), _mm_cmpgt_epi8(top, x));
        });
        // Second bytes that make a four-byte character: below 0x40, 0x7F, 0xFF.
        const uint64_t four = mask64(b, [&](__m128i v) {
            const __m128i x = _mm_xor_si128(v, flip);
            return _mm_or_si128(_mm_cmpgt_epi8(below40, x),
                                _mm_or_si128(_mm_cmpeq_epi8(v, del), _mm_cmpeq_epi8(v, ff)));
        });
        const uint64_t second = second_bytes(lead);
        if ((second & four) != 0) {
            if (walk<PG_GB18030>(s, n, chars, pos, pos + 64) != 0)
                return kCut;
            continue;
        }
        const uint64_t starts = ~second;
        if ((starts & lead) >> 63) {
            // The last byte leads a character whose second byte is in the
            // next block: the next block starts with it.
            chars += bits_set(starts) - 1;
            pos += 63;
        } else {
            chars += bits_set(starts);
            pos += 64;
        }
    }
#endif
    return walk<PG_GB18030>(s, n, chars, pos, n);
}

#if defined(__SSE2__)
// Whether a lead among the three bytes before pos reaches pos or past it;
// the bytes from 0xF8 on count too, which the blocks below leave to the walk.
inline bool lead_reaches(const uint8_t *s, int64_t pos)
{
    return s[pos - 1] >= 0xC0 || s[pos - 2] >= 0xE0 || s[pos - 3] >= 0xF0;
}
#endif

// UTF-8 sixteen bytes a step where the text is as the leads say: every byte
// that a lead's length takes is a continuation byte and no other byte is.
// There the characters begin exactly at the bytes that are not continuation
// bytes, which are counted. A block that is not so is walked a character at
// a time, and so is the end; the blocks resume where no lead before them
// reaches into them.
template <>
int32_t whole_chars_from<PG_UTF8>(const uint8_t *s, int64_t n, uint64_t &chars, int64_t &pos)
{
#if defined(__SSE2__)
    const __m128i c0 = _mm_set1_epi8(int8_t(0xBF));
    const __m128i e0 = _mm_set1_epi8(int8_t(0xDF));
    const __m128i f0 = _mm_set1_epi8(int8_t(0xEF));
    const __m128i f8 = _mm_set1_epi8(int8_t(0xF7));
    const __m128i below = _mm_set1_epi8(-64);
    const __m128i zero = _mm_setzero_si128();
    // The blocks read the three bytes before them: the walk takes at least
    // those first.
    int64_t walk_to = pos + 3;
    for (;;) {
        if (walk<PG_UTF8>(s, n, chars, pos, walk_to) != 0)
            return kCut;
        while (pos < n && lead_reaches(s, pos))
            if (walk<PG_UTF8>(s, n, chars, pos, pos + 1) != 0)
                return kCut;
        int64_t j = pos;
        uint64_t cont = 0;
        bool bad = false;
        while (n - j >= 16 && !bad) {
            // Each lane counts at most 255 continuation bytes between sums.
            const int64_t steps = (n - j) / 16 < 255 ? (n - j) / 16 : 255;
            __m128i acc = zero;
            for (int64_t k = 0; k < steps; k++) {
                const uint8_t *b = s + j;
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b));
                const __m128i p1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b - 1));
                const __m128i p2 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b - 2));
                const __m128i p3 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b - 3));
                // Not zero where a lead one, two or three bytes before
                // takes the byte.
                const __m128i taken =
                    _mm_or_si128(_mm_or_si128(_mm_subs_epu8(p1, c0), _mm_subs_epu8(p2, e0)),
                                 _mm_subs_epu8(p3, f0));
                const __m128i is_cont = _mm_cmplt_epi8(v, below);
                const __m128i wrong = _mm_or_si128(
                    _mm_cmpeq_epi8(_mm_cmpeq_epi8(taken, zero), is_cont), _mm_subs_epu8(v, f8));
                if (_mm_movemask_epi8(_mm_cmpeq_epi8(wrong, zero)) != 0xFFFF) {
                    bad = true;
                    break;
                }
                acc = _mm_sub_epi8(acc, is_cont);
                j += 16;
            }
            const __m128i sums = _mm_sad_epu8(acc, zero);
            cont += uint64_t(_mm_cvtsi128_si64(sums)) +
                    uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
        }
        if (j > pos) {
            chars += uint64_t(j - pos) - cont;
            // The blocks may end inside a character: the walk goes on from
            // its first byte, already counted.
            int64_t m = j - 1;
            while ((s[m] & 0xC0) == 0x80)
                m--;
            if (m + mb_len<PG_UTF8>(s + m, n - m) > j) {
                chars--;
                pos = m;
            } else {
                pos = j;
            }
        }
        if (!bad)
            break;
        walk_to = j + 16; // through the block that is not as the leads say
    }
#endif
    return walk<PG_UTF8>(s, n, chars, pos, n);
}

template <int ID> int32_t whole_chars(const uint8_t *s, int64_t n, uint64_t &chars, int64_t &pos)
{
    chars = 0;
    pos = 0;
    return whole_chars_from<ID>(s, n, chars, pos);
}

uint32_t pack(const uint8_t *b, int n)
{
    uint32_t v = 0;
    for (int i = 0; i < n; i++)
        v = v << 8 | b[i];
    return v;
}

// The supplementary rule from a four-byte GB18030 code; 0 when it gives no
// character.
uint32_t gb4_supp_cp(const uint8_t *b)
{
    if (b[0] < 0x90 || b[0] > 0xE3)
        return 0;
    return gb4_to_cp(b);
}

} // namespace

extern "C" {

WV_EXPORT extern const int32_t pg_mblen_arr[13];
const int32_t pg_mblen_arr[13] = {0, 0, 0, 0, 1, 0, 0, 1, 1, 1, 0, 1, 0};

WV_EXPORT int32_t pg_check_encoding(int32_t id)
{
    return id >= PG_UTF8 && id <= PG_UTF16;
}

WV_EXPORT const char *wv_get_code_str_by_id(int32_t id)
{
    static const char *const names[] = {
        "PG_UTF8",  "PG_GBK",        "PG_BIG5",      "PG_ISO_8859_9", "PG_EUC_JP",      "PG_EUC_KR",
        "PG_KOI8R", "PG_ISO_8859_1", "PG_SQL_ASCII", "PG_GB18030",    "PG_ISO_8859_11", "PG_UTF16",
    };
    return pg_check_encoding(id) ? names[id - 1] : "UNKNOWN";
}

WV_EXPORT int32_t encoding_mblen(int32_t id, const char *text, int64_t pos, int64_t len)
{
    if (text == nullptr || pos < 0 || pos >= len)
        return 0;
    const uint8_t *s = reinterpret_cast<const uint8_t *>(text) + pos;
    int32_t r = 0;
    with_id(id, [&]<int ID>() { r = mb_len<ID>(s, len - pos); });
    return r;
}

WV_EXPORT int32_t wv_get_valid_chars(const char *text, uint32_t len, int32_t id, uint32_t *n_chars,
                                     uint32_t *n_bytes)
{
    uint64_t chars = 0;
    int64_t bytes = 0;
    int32_t rc = 0;
    if (text != nullptr) {
        const uint8_t *s = reinterpret_cast<const uint8_t *>(text);
        if (!with_id(id, [&]<int ID>() { rc = whole_chars<ID>(s, len, chars, bytes); }))
            rc = EC_CODEPAGE_NOT_SUPPORTED;
    }
    if (n_chars)
        *n_chars = uint32_t(chars);
    if (n_bytes)
        *n_bytes = uint32_t(bytes);
    return rc;
}

WV_EXPORT int32_t wv_utf8_char_number(const char *text, int64_t len, uint64_t *n_chars,
                                      uint64_t *n_bytes)
{
    uint64_t chars = 0;
    int64_t bytes = 0;
    int32_t rc = 0;
    if (text != nullptr && len > 0)
        rc = whole_chars<PG_UTF8>(reinterpret_cast<const uint8_t *>(text), len, chars, bytes);
    if (n_chars)
        *n_chars = chars;
    if (n_bytes)
        *n_bytes = uint64_t(bytes);
    return rc;
}

WV_EXPORT int32_t wv_get_char_unicode_vals(const char *text, int32_t len, int32_t id, int32_t *vals,
                                           int32_t *n_vals)
{
    int32_t count = 0;
    int32_t rc = 0;
    if (id < PG_UTF8 || id > PG_ISO_8859_11) {
        rc = EC_CODEPAGE_NOT_SUPPORTED;
    } else if (text != nullptr && len > 0) {
        const uint8_t *s = reinterpret_cast<const uint8_t *>(text);
        with_id(id, [&]<int ID>() {
            int32_t pos = 0;
            while (pos < len && s[pos] != 0) {
                uint8_t c = s[pos];
                uint32_t cp;
                int l = 1;
                if (c < 0x80) {
                    cp = c;
                } else if constexpr (ID == PG_UTF8) {
                    l = mb_len<ID>(s + pos, len - pos);
                    if (l > len - pos) {
                        rc = kCut;
                        break;
                    }
                    if (l == 1)
                        cp = c; // cannot begin a sequence: its own value
                    else if (l == 4)
                        cp = utf8_bits4(s + pos);
                    else
                        cp = utf8_to_unicode_value(pack(s + pos, l));
                } else if constexpr (ID == PG_ISO_8859_1) {
                    cp = c; // every byte is its own code point
                } else {
                    l = mb_len<ID>(s + pos, len - pos);
                    if (l > len - pos) {
                        rc = kCut;
                        break;
                    }
                    cp = to_cp<ID>(s + pos, l);
                    if (cp & extra_pair_flag)
                        cp &= 0xFFFF; // a letter with a combining mark: the letter
                    else if (cp == 0)
                        cp = uni_repl(ID);
                }
                if (vals)
                    vals[count] = int32_t(cp);
                count++;
                pos += l;
            }
        });
    }
    if (n_vals)
        *n_vals = count;
    return rc;
}

WV_EXPORT uint32_t utf8_to_unicode_value(uint32_t v)
{
    if (v > 0xFFFFFF)
        return (v >> 24 & 0x07) << 18 | (v >> 16 & 0x3F) << 12 | (v >> 8 & 0x3F) << 6 | (v & 0x3F);
    if (v > 0xFFFF)
        return (v >> 16 & 0x0F) << 12 | (v >> 8 & 0x3F) << 6 | (v & 0x3F);
    if (v > 0xFF)
        return (v >> 8 & 0x1F) << 6 | (v & 0x3F);
    return v;
}

WV_EXPORT uint32_t wv_unicode2utf8(uint32_t cp)
{
    if (cp > 0x10FFFF)
        return 0xEFBC9F;
    uint8_t b[4];
    int n = put_utf8(b, cp);
    return pack(b, n);
}

WV_EXPORT uint32_t wv_utf82unicode(const uint8_t *b)
{
    return b ? utf8_bits4(b) : 0;
}

WV_EXPORT uint32_t wv_gb18030_utf8_ex(const uint8_t *b)
{
    uint32_t cp = b ? gb4_supp_cp(b) : 0;
    return wv_unicode2utf8(cp ? cp : 0xFF1F);
}

WV_EXPORT uint32_t wv_utf8_gb18030_ex(const uint8_t *b)
{
    uint32_t cp = b ? utf8_bits4(b) : 0;
    if (cp < 0x10000 || cp > 0x10FFFF)
        return 0xA3BF;
    uint8_t o[4];
    put_gb4_supp(o, cp);
    return pack(o, 4);
}

WV_EXPORT int32_t wv_is_space_SBC_case(const char *text, uint32_t len, int32_t *char_len,
                                       int32_t id)
{
    if (text == nullptr)
        return 0;
    const uint8_t *s = reinterpret_cast<const uint8_t *>(text);
    int32_t n = 0;
    if (id == PG_UTF8 && len >= 3 && s[0] == 0xE3 && s[1] == 0x80 && s[2] == 0x80)
        n = 3;
    else if ((id == PG_GBK || id == PG_EUC_KR || id == PG_GB18030) && len >= 2 && s[0] == 0xA1 &&
             s[1] == 0xA1)
        n = 2;
    if (n == 0)
        return 0;
    if (char_len)
        *char_len = n;
    return 1;
}

WV_EXPORT int32_t bin_search2(uint32_t key, const wv_cp_pair *table, int32_t n)
{
    if (table == nullptr || n <= 0)
        return -1;
    int32_t lo = 0, hi = n - 1, mid = 0;
    while (lo <= hi) {
        mid = lo + (hi - lo) / 2;
        if (table[mid].key == key)
            return mid;
        if (table[mid].key < key)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return mid;
}

} // extern "C"
