// The ROWID value, its binary and text forms and the old 64-bit row id.
#include <string.h>

#include "base/codec.h"
#include "wv/nbin.h"
#include "wv/wvrd.h"

namespace
{

// Returned by wvrd_to_old_rowid when a part is above its maximum or does not fit its bit field.
constexpr int32_t kOutOfRange = -2301;
// Mask of the 48 row bits that the binary form keeps.
constexpr uint64_t kRow48 = (1ULL << 48) - 1;

// Reverse alphabet: maps a character to its 6-bit value, or to 64 for a character outside the
// alphabet; built at compile time.
struct Base64Code {
    uint8_t v[256];
    constexpr Base64Code() : v()
    {
        constexpr char a[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        // Every byte starts as 64, so only the 64 alphabet characters decode.
        for (int i = 0; i < 256; i++)
            v[i] = 64;
        for (int i = 0; i < 64; i++)
            v[static_cast<uint8_t>(a[i])] = static_cast<uint8_t>(i);
    }
};
constexpr Base64Code kCode;

// Writes 12 big-endian bytes: first at 0-1, second at 2-5, and the row's low 48 bits at 6-11. Row
// bits above 48 are dropped; for example, row 0x100000002 gives bytes 6-7 = 00 01 and 8-11 = 00 00
// 00 02.
void to_bin(const wvrd &rd, uint8_t *bin)
{
    wv::store_be16(bin, static_cast<uint16_t>(rd.first));
    wv::store_be32(bin + 2, static_cast<uint32_t>(rd.second));
    const uint64_t row = static_cast<uint64_t>(rd.row);
    wv::store_be16(bin + 6, static_cast<uint16_t>(row >> 32));
    wv::store_be32(bin + 8, static_cast<uint32_t>(row));
}

// With the all-ones form read as the undefined ROWID.
wvrd from_bin(const uint8_t *bin)
{
    wv::ByteReader in(bin, WVRD_BIN_LEN);
    wvrd rd{};
    rd.first = static_cast<int16_t>(in.u16be());
    rd.second = static_cast<int32_t>(in.u32be());
    const uint64_t hi = in.u16be();
    uint64_t row = hi << 32 | in.u32be();
    // The all-ones bytes that to_bin makes from g_wvrd_undef read back as row -1 rather than 2^48
    // - 1, so the undefined value survives a round trip.
    if (rd.first == -1 && rd.second == -1 && row == kRow48)
        row = ~0ULL;
    rd.row = static_cast<int64_t>(row);
    return rd;
}

// First part: 4 digits over its 16 bits; second: 6 digits over 32; row: 8
// digits over 48.
void bin_to_text(const uint8_t *bin, char *text)
{
    // Writes exactly 18 characters and no terminator. The top 8 bits of the first part's 24 and
    // the top 4 of the second's 36 are always zero.
    const uint64_t first = wv::load_be16(bin);
    const uint64_t second = wv::load_be32(bin + 2);
    const uint64_t row =
        static_cast<uint64_t>(wv::load_be16(bin + 6)) << 32 | wv::load_be32(bin + 8);
    for (int i = 0; i < 4; i++)
        text[i] = base64_charset[(first >> (6 * (3 - i))) & 63];
    for (int i = 0; i < 6; i++)
        text[4 + i] = base64_charset[(second >> (6 * (5 - i))) & 63];
    for (int i = 0; i < 8; i++)
        text[10 + i] = base64_charset[(row >> (6 * (7 - i))) & 63];
}

// Digits of count characters, most significant first; false for a
// character outside the alphabet.
bool digits(const uint8_t *t, int count, uint64_t *out)
{
    // At most 8 digits, or 48 bits, so v cannot overflow.
    uint64_t v = 0;
    for (int i = 0; i < count; i++) {
        const uint8_t d = kCode.v[t[i]];
        if (d == 64)
            return false;
        v = v << 6 | d;
    }
    *out = v;
    return true;
}

int32_t text_to_bin(const char *text, uint32_t len, uint8_t *bin)
{
    // A null text is treated as empty, which makes the read below fail.
    wv::ByteReader in(text, text != nullptr ? len : 0);
    const uint8_t *t = in.bytes(WVRD_TEXT_LEN);
    if (t == nullptr)
        return -1;
    uint64_t first = 0, second = 0, row = 0;
    // first: 24 bits of which the top 8 must be 0 (characters 0 and 1);
    // second: 36 bits of which the top 4 must be 0 (character 4).
    if (!digits(t, 4, &first) || first > 0xFFFF)
        return -1;
    // Each part is stored as soon as it checks out, so on a later failure bin holds a partial
    // result.
    wv::store_be16(bin, static_cast<uint16_t>(first));
    if (!digits(t + 4, 6, &second) || second > 0xFFFFFFFFu)
        return -1;
    wv::store_be32(bin + 2, static_cast<uint32_t>(second));
    // Eight digits are exactly 48 bits, so the row needs no range check.
    if (!digits(t + 10, 8, &row))
        return -1;
    wv::store_be16(bin + 6, static_cast<uint16_t>(row >> 32));
    wv::store_be32(bin + 8, static_cast<uint32_t>(row));
    // Returns the binary length on success and -1 on any bad character or range.
    return WVRD_BIN_LEN;
}

// The server's layouts are R = 48 or 44; f cannot take bits of the row.
uint32_t row_bits(uint16_t r)
{
    // Any r other than 48 selects the 44-bit layout.
    return r == 48 ? 48 : 44;
}
uint32_t first_bits(uint16_t f, uint32_t rb)
{
    // f is clamped so first and row never overlap; with rb = 44, f = 22 gives 20 bits.
    return f > 64 - rb ? 64 - rb : f;
}

} // namespace

extern "C" {

const wvrd g_wvrd_zero = {0, 0, 0};
// Every field is -1; to_bin turns this into all-ones bytes.
const wvrd g_wvrd_undef = {-1, -1, -1};
// Exported copy of kCode, its 256 entries expanded by the macros.
const uint8_t wvrd_base64_code[256] = {
#define WV_B64(i) kCode.v[i]
#define WV_B64_8(i)                                                                                \
    WV_B64(i), WV_B64(i + 1), WV_B64(i + 2), WV_B64(i + 3), WV_B64(i + 4), WV_B64(i + 5),          \
        WV_B64(i + 6), WV_B64(i + 7)
#define WV_B64_64(i)                                                                               \
    WV_B64_8(i), WV_B64_8(i + 8), WV_B64_8(i + 16), WV_B64_8(i + 24), WV_B64_8(i + 32),            \
        WV_B64_8(i + 40), WV_B64_8(i + 48), WV_B64_8(i + 56)
    WV_B64_64(0), WV_B64_64(64), WV_B64_64(128), WV_B64_64(192)
#undef WV_B64_64
#undef WV_B64_8
#undef WV_B64
};

WV_EXPORT wvrd wvrd_undef_create(void)
{
    return g_wvrd_undef;
}

WV_EXPORT wvrd wvrd_zero_create(void)
{
    return g_wvrd_zero;
}

WV_EXPORT int32_t wvrd_dop_check_valid(void)
{
    return 1;
}

// The two length arguments are not checked. bin must hold the binary form and text must have room
// for WVRD_TEXT_LEN characters; no terminator is written.
WV_EXPORT int32_t wvrd_base64_from_wvrd_bin(const uint8_t *bin, uint32_t ignored, char *text,
                                            uint32_t ignored2)
{
    (void)ignored;
    (void)ignored2;
    bin_to_text(bin, text);
    return WVRD_TEXT_LEN;
}

WV_EXPORT int32_t wvrd_base64_to_wvrd_bin(const char *text, uint32_t text_len, uint8_t *bin,
                                          uint32_t ignored)
{
    (void)ignored;
    return text_to_bin(text, text_len, bin);
}

// room is checked against the text length only; unlike wvrd_base64_encode, no terminator is
// written.
WV_EXPORT int32_t wvrd_base64_from_wvrd(const wvrd *rd, char *text, uint32_t room)
{
    if (room < WVRD_TEXT_LEN)
        return -1;
    uint8_t bin[WVRD_BIN_LEN];
    to_bin(*rd, bin);
    bin_to_text(bin, text);
    return WVRD_TEXT_LEN;
}

// On failure out is left untouched and the negative code is returned.
WV_EXPORT int32_t wvrd_base64_to_wvrd(const char *text, uint32_t text_len, wvrd *out)
{
    uint8_t bin[WVRD_BIN_LEN];
    const int32_t code = text_to_bin(text, text_len, bin);
    if (code < 0)
        return code;
    *out = from_bin(bin);
    return code;
}

// Needs room for the terminator and returns 0 rather than a length; second's bits survive the cast
// to int32 and back.
WV_EXPORT int32_t wvrd_base64_encode(char *text, uint32_t room, uint16_t first, uint32_t second,
                                     int64_t row)
{
    if (room < WVRD_TEXT_LEN + 1)
        return -1;
    const wvrd rd = {static_cast<int16_t>(first), static_cast<int32_t>(second), row};
    uint8_t bin[WVRD_BIN_LEN];
    to_bin(rd, bin);
    bin_to_text(bin, text);
    text[WVRD_TEXT_LEN] = '\0';
    return 0;
}

// A nonzero pad_blanks is always rejected; 2 marks a valid text and 0 an invalid one.
WV_EXPORT int32_t wvrd_base64_is_valid(const char *text, uint32_t len, uint32_t pad_blanks)
{
    if (pad_blanks != 0 || len != WVRD_TEXT_LEN || text == nullptr)
        return 0;
    for (uint32_t i = 0; i < len; i++)
        if (kCode.v[static_cast<uint8_t>(text[i])] == 64)
            return 0;
    return 2;
}

// Each part is compared unsigned, in the order first, second, row, so a part of -1 sorts after
// every non-negative value. The row is compared on all 64 bits.
WV_EXPORT int32_t wvrd_cmp(const wvrd *a, const wvrd *b)
{
    const uint16_t af = static_cast<uint16_t>(a->first), bf = static_cast<uint16_t>(b->first);
    if (af != bf)
        return af < bf ? -1 : 1;
    const uint32_t as = static_cast<uint32_t>(a->second), bs = static_cast<uint32_t>(b->second);
    if (as != bs)
        return as < bs ? -1 : 1;
    const uint64_t ar = static_cast<uint64_t>(a->row), br = static_cast<uint64_t>(b->row);
    if (ar != br)
        return ar < br ? -1 : 1;
    return 0;
}

// Rows are compared on their low 48 bits only, so row -1 equals row 2^48 - 1.
WV_EXPORT int32_t wvrd_is_equal(wvrd a, wvrd b)
{
    return a.first == b.first && a.second == b.second &&
                   ((static_cast<uint64_t>(a.row) ^ static_cast<uint64_t>(b.row)) & kRow48) == 0
               ? 1
               : 0;
}

// Packs first into the top fb bits, second into the next sb and the row into the low rb. With r =
// 48 and f = 4, so sb = 12, the parts 1, 2, 3 give 1<<60 | 2<<48 | 3.
WV_EXPORT int32_t wvrd_to_old_rowid(uint16_t f, uint16_t r, uint32_t max_second, uint16_t max_first,
                                    const wvrd *rd, int64_t *out)
{
    const uint32_t rb = row_bits(r);
    const uint32_t fb = first_bits(f, rb);
    const uint32_t sb = 64 - rb - fb; // bits of the second part
    const uint64_t first = static_cast<uint16_t>(rd->first);
    const uint64_t second = static_cast<uint32_t>(rd->second);
    const uint64_t row = static_cast<uint64_t>(rd->row);
    if (second > max_second || first > max_first)
        return kOutOfRange;
    // Each part must stay inside its own bits, or it would overwrite the
    // others.
    if ((row >> rb) != 0 || (sb < 64 && (second >> sb) != 0) || (fb < 64 && (first >> fb) != 0))
        return kOutOfRange;
    uint64_t v = second << rb | row;
    // With fb = 0 the shift would be by 64; first is then zero by the check above.
    if (fb != 0)
        v |= first << (64 - fb);
    *out = static_cast<int64_t>(v);
    return 0;
}

WV_EXPORT int32_t wvrd_bin_to_old_rowid(uint16_t f, uint16_t r, uint32_t max_second,
                                        uint16_t max_first, const uint8_t *bin, int64_t *out)
{
    // The undefined ROWID reads with second 0xFFFFFFFF, which never fits sb (at most 20 bits), so
    // it yields kOutOfRange.
    const wvrd rd = from_bin(bin);
    return wvrd_to_old_rowid(f, r, max_second, max_first, &rd, out);
}

WV_EXPORT int32_t wvrd_from_old_rowid(uint16_t f, uint16_t r, uint32_t max_second,
                                      uint16_t max_first, int64_t id, wvrd *out)
{
    const uint32_t rb = row_bits(r);
    const uint32_t fb = first_bits(f, rb);
    const uint32_t sb = 64 - rb - fb;
    const uint64_t v = static_cast<uint64_t>(id);
    // Reverses the packing: 1<<60 | 2<<48 | 3 with rb = 48 and fb = 4 gives row 3, second 2 and
    // first 1. When sb is 0, the mask is 0 and second reads 0.
    const uint64_t row = v & ((1ULL << rb) - 1);
    const uint64_t second = (v >> rb) & ((1ULL << sb) - 1);
    const uint64_t first = fb != 0 ? v >> (64 - fb) : 0;
    // An id whose parts exceed the maxima becomes the zero ROWID, still with status 0.
    if (second > max_second || first > max_first) {
        *out = g_wvrd_zero;
        return 0;
    }
    out->first = static_cast<int16_t>(first);
    out->second = static_cast<int32_t>(second);
    out->row = static_cast<int64_t>(row);
    return 0;
}

WV_EXPORT int32_t wvrd_bin_from_old_rowid(uint16_t f, uint16_t r, uint32_t max_second,
                                          uint16_t max_first, int64_t id, uint8_t *bin)
{
    // The result of wvrd_from_old_rowid is dropped because it returns 0 on every path,
    // out-of-range ids included.
    wvrd rd;
    (void)wvrd_from_old_rowid(f, r, max_second, max_first, id, &rd);
    to_bin(rd, bin);
    return 0;
}

} // extern "C"
