// The shorter stored forms of field values: 6-bit and word text, DOUBLE,
// DATE, binary values and bitmaps through zlib, stored decimals.
#include <math.h>
#include <string.h>

#include <array>

#include "base/codec.h"
#include "wv/cpr.h"
#include "wv/dta_cpr.h"

namespace
{

// ---- 6-bit text ------------------------------------------------------------------

// One input byte's code: up to 20 bits, written least significant first.
struct Code6 {
    uint32_t bits;
    uint8_t width;
};

constexpr std::array<Code6, 256> make_code6()
{
    std::array<Code6, 256> t{};
    for (uint32_t b = 0; b < 256; ++b) {
        uint32_t d = 0; // the escape's second code; 0: the 20-bit form
        if (b == ' ')
            t[b] = {1, 6};
        else if (b >= '0' && b <= '9')
            t[b] = {b - '0' + 2, 6};
        else if (b >= 'A' && b <= 'Z')
            t[b] = {b - 'A' + 12, 6};
        else if (b >= 'a' && b <= 'z')
            t[b] = {b - 'a' + 38, 6};
        else {
            if (b >= 0x21 && b <= 0x2F)
                d = b - 32;
            else if (b >= 0x3A && b <= 0x40)
                d = b - 42;
            else if (b >= 0x5B && b <= 0x60)
                d = b - 68;
            else if (b >= 0x7B && b <= 0x7E)
                d = b - 94;
            else if (b >= 0x01 && b <= 0x1F)
                d = b + 32;
            // A leading 0 code, then d; or 0, 0 and the byte itself.
            t[b] = d != 0 ? Code6{d << 6, 12} : Code6{b << 12, 20};
        }
    }
    return t;
}

constexpr std::array<Code6, 256> kCode6 = make_code6();

// The byte of each non-zero code, without and after the escape.
constexpr std::array<uint8_t, 64> make_plain6()
{
    std::array<uint8_t, 64> t{};
    t[1] = ' ';
    for (uint32_t c = 2; c <= 11; ++c)
        t[c] = static_cast<uint8_t>('0' + c - 2);
    for (uint32_t c = 12; c <= 37; ++c)
        t[c] = static_cast<uint8_t>('A' + c - 12);
    for (uint32_t c = 38; c <= 63; ++c)
        t[c] = static_cast<uint8_t>('a' + c - 38);
    return t;
}

constexpr std::array<uint8_t, 64> make_escaped6()
{
    std::array<uint8_t, 64> t{};
    for (uint32_t d = 1; d <= 63; ++d) {
        if (d <= 15)
            t[d] = static_cast<uint8_t>(d + 32);
        else if (d <= 22)
            t[d] = static_cast<uint8_t>(d + 42);
        else if (d <= 28)
            t[d] = static_cast<uint8_t>(d + 68);
        else if (d <= 32)
            t[d] = static_cast<uint8_t>(d + 94);
        else
            t[d] = static_cast<uint8_t>(d - 32);
    }
    return t;
}

constexpr std::array<uint8_t, 64> kPlain6 = make_plain6();
constexpr std::array<uint8_t, 64> kEscaped6 = make_escaped6();

// w bits at bit position p of the stream; the caller has checked that
// p + w is within the stream's bits.
inline uint32_t bits_at(const uint8_t *s, uint64_t n_bytes, uint64_t p, uint32_t w)
{
    uint64_t i = p >> 3;
    uint32_t v = s[i];
    if (i + 1 < n_bytes)
        v |= uint32_t{s[i + 1]} << 8;
    if (i + 2 < n_bytes)
        v |= uint32_t{s[i + 2]} << 16;
    return (v >> (p & 7)) & ((1u << w) - 1);
}

int32_t decompress_6bit(const uint8_t *s, uint32_t len, uint8_t *dst, uint16_t *out_length)
{
    const uint64_t total = uint64_t{len} * 8;
    uint64_t p = 0;
    uint32_t n = 0;
    int32_t rc = 0;
    while (total - p >= 6) {
        uint64_t left = total - p;
        uint32_t c = bits_at(s, len, p, 6);
        uint8_t out;
        if (c != 0) {
            out = kPlain6[c];
            p += 6;
        } else {
            // The writer pads with fewer than 8 zero bits: a code cut short
            // with a byte or more behind it is damage, not padding.
            if (left < 12) {
                rc = left >= 8 ? DTA_CPR_ERR : 0;
                break;
            }
            uint32_t d = bits_at(s, len, p + 6, 6);
            if (d != 0) {
                out = kEscaped6[d];
                p += 12;
            } else {
                if (left < 20) {
                    rc = DTA_CPR_ERR;
                    break;
                }
                out = static_cast<uint8_t>(bits_at(s, len, p + 12, 8));
                p += 20;
            }
        }
        if (n == DTA_CPR_LEN_MAX) {
            rc = DTA_CPR_ERR;
            break;
        }
        dst[n++] = out;
    }
    *out_length = static_cast<uint16_t>(n);
    return rc;
}

// ---- Word text -------------------------------------------------------------------

// The dictionary position of a code, or -1 for a code without a word.
inline int32_t word_index(uint32_t code)
{
    if (code >= 1 && code <= DTA_CPR_ONE_BYTE_CODE_MAX)
        return static_cast<int32_t>(code - 1);
    if (code >= DTA_CPR_TWO_BYTE_CODE_MIN && code <= DTA_CPR_CODE_MAX)
        return static_cast<int32_t>(code - DTA_CPR_TWO_BYTE_CODE_MIN + DTA_CPR_ONE_BYTE_CODE_MAX);
    return -1;
}

// Word lengths by position, measured once: the table is the format.
struct WordLens {
    uint8_t len[DTA_CPR_WORD_CNT];
    WordLens()
    {
        for (uint32_t i = 0; i < DTA_CPR_WORD_CNT; ++i)
            len[i] = static_cast<uint8_t>(strlen(dta_cpr_tpch_strs[i]));
    }
};

const WordLens &word_lens()
{
    static const WordLens lens;
    return lens;
}

inline uint8_t upper(uint8_t c)
{
    return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 'a' + 'A') : c;
}

// Output bounded by the 16-bit result length.
class Out
{
  public:
    explicit Out(uint8_t *dst) : dst_(dst) {}
    bool put(uint8_t b)
    {
        if (n_ == DTA_CPR_LEN_MAX)
            return false;
        dst_[n_++] = b;
        return true;
    }
    uint32_t size() const { return n_; }

  private:
    uint8_t *dst_;
    uint32_t n_ = 0;
};

bool put_word(Out &out, uint32_t idx, uint8_t flag)
{
    const char *w = dta_cpr_tpch_strs[idx];
    uint32_t len = word_lens().len[idx];
    uint32_t cases = flag & DTA_CPR_FLAG_CASE_MASK;
    for (uint32_t i = 0; i < len; ++i) {
        auto c = static_cast<uint8_t>(w[i]);
        if (cases == 1 || (cases >= 2 && i == 0))
            c = upper(c);
        if (!out.put(c))
            return false;
    }
    return (flag & DTA_CPR_FLAG_BLANK) == 0 || out.put(' ');
}

int32_t decompress_words(const uint8_t *s, uint32_t len, uint8_t *dst, uint16_t *out_length)
{
    wv::ByteReader r(s, len);
    Out out(dst);
    int32_t rc = 0;
    uint8_t flag = 0;
    bool words = false;
    while (rc == 0 && !r.at_end()) {
        uint8_t b = r.u8();
        if (!words) {
            if (b < 0xF0) {
                rc = out.put(b) ? 0 : DTA_CPR_ERR;
                continue;
            }
            // A high byte with nothing behind it is neither a literal pair
            // nor a flag with words.
            if (r.at_end()) {
                rc = DTA_CPR_ERR;
                break;
            }
            const uint8_t next = r.u8();
            if (next == 0) {
                rc = out.put(b) ? 0 : DTA_CPR_ERR;
                continue;
            }
            flag = b;
            words = true;
            b = next; // the first byte in word mode
        }
        if (b == 0) {
            words = false;
            continue;
        }
        if (b >= 0xF0) {
            flag = b;
            continue;
        }
        uint32_t code = b;
        if ((flag & DTA_CPR_FLAG_ONE_BYTE) == 0) {
            if (r.at_end()) {
                rc = DTA_CPR_ERR;
                break;
            }
            code = code << 8 | r.u8();
        }
        const int32_t idx = word_index(code);
        if (idx < 0 || !put_word(out, static_cast<uint32_t>(idx), flag))
            rc = DTA_CPR_ERR;
    }
    *out_length = static_cast<uint16_t>(out.size());
    return rc;
}

// ---- DOUBLE and DATE -------------------------------------------------------------

constexpr int kDateYearMin = 1970;
constexpr int kDateYearMax = 2097;

} // namespace

void dta_compress(const void *text, uint32_t length, void *dst, uint16_t *out_length,
                  int16_t *out_form)
{
    *out_length = 0;
    if (length > DTA_CPR_LEN_MAX) {
        *out_form = DTA_CPR_FORM_NONE;
        return;
    }
    const auto *in = static_cast<const uint8_t *>(text);
    auto *out = static_cast<uint8_t *>(dst);
    uint64_t acc = 0;
    uint32_t n_bits = 0;
    uint32_t o = 0;
    for (uint32_t i = 0; i < length; ++i) {
        const Code6 c = kCode6[in[i]];
        acc |= uint64_t{c.bits} << n_bits;
        n_bits += c.width;
        while (n_bits >= 8) {
            out[o++] = static_cast<uint8_t>(acc);
            acc >>= 8;
            n_bits -= 8;
        }
    }
    if (n_bits > 0)
        out[o++] = static_cast<uint8_t>(acc);
    // Escapes make the form longer than the text; a form whose length a
    // 16-bit word cannot hold is no form at all.
    if (o > DTA_CPR_LEN_MAX) {
        *out_form = DTA_CPR_FORM_NONE;
        return;
    }
    *out_length = static_cast<uint16_t>(o);
    *out_form = DTA_CPR_FORM_6BIT;
}

int32_t dta_decompress(const void *src, uint32_t length, void *dst, uint16_t *out_length,
                       int16_t form)
{
    const auto *s = static_cast<const uint8_t *>(src);
    auto *d = static_cast<uint8_t *>(dst);
    if (form == DTA_CPR_FORM_6BIT)
        return decompress_6bit(s, length, d, out_length);
    return decompress_words(s, length, d, out_length);
}

int32_t dta_compress_float(const double *value, uint8_t *dst, uint16_t *out_length)
{
    *out_length = 8;
    const double v = *value;
    // Ranges are tested before any conversion: a double outside an integer
    // type's range has no integer value to convert to. -0.0 keeps its sign
    // only in the 8-byte form.
    if (!(v >= 0.0 && v <= 16777215.0 / 100.0) || signbit(v))
        return 0;
    if (v <= 127.0 && v == floor(v)) {
        dst[0] = static_cast<uint8_t>(v);
        *out_length = 1;
        return 1;
    }
    const double scaled = v * 100.0;
    const double c = floor(scaled);
    // The product can round onto an integer for a neighbour of c / 100; only
    // a value that c / 100 gives back exactly is stored as c.
    if (scaled != c || c / 100.0 != v || c > 16777215.0)
        return 0;
    auto ci = static_cast<uint32_t>(c);
    if (ci <= 127) {
        dst[0] = static_cast<uint8_t>(ci | 0x80);
        *out_length = 1;
        return 1;
    }
    dst[0] = static_cast<uint8_t>(ci);
    dst[1] = static_cast<uint8_t>(ci >> 8);
    dst[2] = static_cast<uint8_t>(ci >> 16);
    *out_length = 3;
    return 2;
}

void dta_decompress_float(const uint8_t *src, double *out, int32_t form)
{
    if (form == 1) {
        double v = src[0] & 0x7F;
        *out = (src[0] & 0x80) != 0 ? v / 100.0 : v;
        return;
    }
    uint32_t c = src[0] | uint32_t{src[1]} << 8 | uint32_t{src[2]} << 16;
    *out = c / 100.0;
}

int32_t dta_compress_date(const uint8_t *date, uint8_t *dst)
{
    // Bits 0-14 hold the year in two's complement; the range is positive.
    int32_t year = date[0] | (date[1] & 0x7F) << 8;
    if (year < kDateYearMin || year > kDateYearMax)
        return 0;
    dst[0] = static_cast<uint8_t>((year - kDateYearMin) | (date[1] & 0x80));
    dst[1] = date[2];
    return 1;
}

void dta_decompress_date(const uint8_t *src, uint8_t *date)
{
    int32_t year = kDateYearMin + (src[0] & 0x7F);
    date[0] = static_cast<uint8_t>(year);
    date[1] = static_cast<uint8_t>((year >> 8) | (src[0] & 0x80));
    date[2] = src[1];
}

// ---- Binary values and bitmaps ---------------------------------------------------

int32_t dta_compress_binary(const void *src, uint32_t length, void *dst, uint16_t *out_length,
                            int32_t ignored, int32_t bitmap)
{
    (void)ignored;
    if (bitmap != 0)
        return dta_compress_bmj_bitmap_info(static_cast<const uint8_t *>(src), length,
                                            static_cast<uint8_t *>(dst), out_length);
    return dta_compress_binary_normal(src, length, dst, out_length);
}

int32_t dta_compress_binary_normal(const void *src, uint32_t length, void *dst,
                                   uint16_t *out_length)
{
    // Only a shorter form is worth keeping: zlib gets the source's length as
    // its room. A longer value would not have its length in 16 bits.
    if (length > DTA_CPR_LEN_MAX)
        return 0;
    uint32_t n = length;
    if (cpr_compress(dst, &n, src, length) != CPR_OK)
        return 0;
    *out_length = static_cast<uint16_t>(n);
    return 1;
}

int32_t dta_decompress_binary(const void *src, uint32_t length, void *dst, uint32_t capacity,
                              uint16_t *out_length, int32_t form)
{
    if (form == 1)
        return dta_decompress_binary_normal(src, length, dst, capacity, out_length);
    // No other form exists: a caller reading the out length would read
    // nothing that was written.
    *out_length = 0;
    return DTA_CPR_ERR;
}

int32_t dta_decompress_binary_normal(const void *src, uint32_t length, void *dst, uint32_t capacity,
                                     uint16_t *out_length)
{
    uint32_t n = capacity < DTA_CPR_ZLIB_OUT_MAX ? capacity : DTA_CPR_ZLIB_OUT_MAX;
    int32_t rc = cpr_uncompress(dst, &n, src, length);
    *out_length = rc == CPR_OK ? static_cast<uint16_t>(n) : 0;
    return rc;
}

namespace
{

// The next 16-bit position of a list, in the machine's byte order.
bool next_position(wv::ByteReader &r, uint16_t *pos)
{
    const uint8_t *p = r.at_end() ? nullptr : r.bytes(2);
    if (p == nullptr)
        return false;
    memcpy(pos, p, 2);
    return true;
}

// A position list the decompressor accepts: even, 16-bit lengths, positions
// inside the bitmap.
bool position_list_ok(const uint8_t *list, uint32_t length)
{
    if (length % 2 != 0 || length > DTA_CPR_LEN_MAX - 1)
        return false;
    wv::ByteReader r(list, length);
    uint16_t pos = 0;
    while (next_position(r, &pos))
        if (pos >= DTA_BMJ_BITMAP_BITS)
            return false;
    return r.ok();
}

} // namespace

int32_t dta_compress_bmj_bitmap_info(const uint8_t *bitmap, uint32_t length, uint8_t *dst,
                                     uint16_t *out_length)
{
    uint32_t body;
    if (length == DTA_BMJ_BITMAP_LEN) {
        body = DTA_BMJ_BITMAP_LEN;
        if (cpr_compress(dst + 1, &body, bitmap, length) == CPR_OK) {
            dst[0] = DTA_BMJ_ZLIB;
        } else {
            body = DTA_BMJ_BITMAP_LEN;
            memcpy(dst + 1, bitmap, body);
            dst[0] = DTA_BMJ_RAW;
        }
    } else {
        if (!position_list_ok(bitmap, length)) {
            *out_length = 0;
            return DTA_CPR_ERR;
        }
        body = length;
        if (body != 0)
            memcpy(dst + 1, bitmap, body);
        dst[0] = DTA_BMJ_POS_LIST;
    }
    *out_length = static_cast<uint16_t>(body + 1);
    return 0;
}

const uint8_t *dta_decompress_bmj_bitmap_info(const uint8_t *src, uint32_t length, uint8_t *bitmap,
                                              uint32_t capacity, uint16_t *out_length)
{
    *out_length = 0;
    wv::ByteReader r(src, length);
    if (length == 0)
        return nullptr;
    const uint8_t kind = r.u8();
    const uint32_t body_len = length - 1;
    const uint8_t *body = r.bytes(body_len);
    if (kind == DTA_BMJ_ZLIB) {
        uint32_t n = capacity < DTA_CPR_ZLIB_OUT_MAX ? capacity : DTA_CPR_ZLIB_OUT_MAX;
        if (cpr_uncompress(bitmap, &n, body, body_len) != CPR_OK)
            return nullptr;
        *out_length = static_cast<uint16_t>(n);
        return bitmap;
    }
    if (kind == DTA_BMJ_POS_LIST) {
        if (capacity < DTA_BMJ_BITMAP_LEN || body_len % 2 != 0)
            return nullptr;
        // Checked whole before the bitmap is touched: a bad list leaves the
        // caller's buffer as it was.
        if (!position_list_ok(body, body_len))
            return nullptr;
        memset(bitmap, 0, DTA_BMJ_BITMAP_LEN);
        wv::ByteReader list(body, body_len);
        uint16_t pos = 0;
        // A position named twice is still one set bit.
        while (next_position(list, &pos))
            (void)dta_bitmap_info_set_nth_bit_in_str(bitmap, pos);
        *out_length = static_cast<uint16_t>(DTA_BMJ_BITMAP_LEN);
        return bitmap;
    }
    if (body_len > DTA_CPR_LEN_MAX)
        return nullptr;
    *out_length = static_cast<uint16_t>(body_len);
    return body;
}

int32_t dta_bitmap_info_set_nth_bit_in_str(uint8_t *bitmap, uint32_t n)
{
    if (n >= DTA_BMJ_BITMAP_BITS)
        return DTA_CPR_ERR;
    const auto mask = static_cast<uint8_t>(0x80u >> (n % 8));
    if ((bitmap[n / 8] & mask) != 0)
        return DTA_CPR_EC_BIT_SET;
    bitmap[n / 8] |= mask;
    return 0;
}

void dta_bmj_set_compress_type(uint8_t *dst, uint8_t kind)
{
    dst[0] = kind;
}

uint8_t dta_bmj_get_compress_type(const uint8_t *src, uint8_t *kind)
{
    *kind = src[0];
    return *kind;
}

// ---- Decimals --------------------------------------------------------------------

int32_t dta_compress_dec(void)
{
    return 0;
}

int32_t dta_decompress_dec(uint8_t first, int32_t precision, const uint8_t *src, uint32_t n,
                           uint8_t *dst, uint16_t *out_length)
{
    if (precision < 0 || precision > DTA_CPR_DEC_PREC_MAX)
        return DTA_CPR_ERR;
    const auto rec_len = static_cast<uint32_t>((precision + 3) / 2);
    if (n >= rec_len)
        return DTA_CPR_ERR;
    wv::ByteReader r(src, n);
    const uint8_t *digits = r.bytes(n);
    if (digits == nullptr)
        return DTA_CPR_ERR;
    dst[0] = first;
    const uint32_t zeros = rec_len - 1 - n;
    memset(dst + 1, 0, zeros);
    if (n != 0)
        memcpy(dst + 1 + zeros, digits, n);
    *out_length = static_cast<uint16_t>(rec_len);
    return 0;
}
