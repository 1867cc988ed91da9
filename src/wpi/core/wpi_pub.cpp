// Text and number routines shared by the value conversions and the statement
// layer: bounded copies, character-aware copies and counts, conversion modes,
// numeric text both ways, hexadecimal and interval texts, trimming.
#include "wpi/core/wpi_pub.h"

#include <stdio.h>
#include <string.h>

#include "wv/wpi_err.h"
#include "wv/wv_codepage.h"

namespace
{

// Both codes are positive and are returned beside the negative WPI_ERR_* codes, so a caller
// compares with these values rather than testing the sign to tell a full result from a cut.
constexpr int32_t kSuccess = 70000;
constexpr int32_t kTruncated = 70004;

void set_result(int32_t *result, int32_t v)
{
    // A null result pointer is allowed everywhere: the routine still runs and only drops the code.
    if (result != nullptr) {
        *result = v;
    }
}

// A length argument: -3 measures the terminated text; any other negative
// length is taken as empty.
int64_t text_len(const char *text, int64_t len)
{
    if (len == WPI_NTS) {
        // A null text asked to measure itself counts as empty instead of reaching strlen.
        return text == nullptr ? 0 : static_cast<int64_t>(strlen(text));
    }
    return len < 0 ? 0 : len;
}

// Length of the character at text[pos] in the code page. A code page whose
// length function answers 0 (an id outside those a connection can hold) counts
// one byte per character, so every walk ends.
int64_t char_len(int32_t code_page, const char *text, int64_t pos, int64_t len)
{
    int32_t n = encoding_mblen(code_page, text, pos, len);
    // A length running past len is returned unchanged; each caller compares pos + n with len to
    // catch a character cut off by the end of the text.
    return n <= 0 ? 1 : n;
}

bool is_trim_space(char c)
{
    // Bell is trimmed too, but vertical tab and form feed are not, so this set is narrower than
    // isspace.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\a';
}

// Indexed by precision, it gives how many low bytes of val wpi_numeric_to_string folds into the
// magnitude; the last entry, 16, is the whole 128-bit value.
constexpr uint8_t kBytesPerPrec[WPI_NUMERIC_MAX_PREC + 1] = {
    0, 1, 1,  2,  2,  3,  3,  3,  4,  4,  5,  5,  5,  6,  6,  7,  7,  8,  8,  8,
    9, 9, 10, 10, 10, 11, 11, 12, 12, 13, 13, 13, 14, 14, 15, 15, 15, 16, 16,
};

using u128 = unsigned __int128;

} // namespace

// ---- Copies and counts ----------------------------------------------------

int64_t wpi_strcpy_n_chars(char *dst, int64_t dst_size, const char *src, int64_t src_len,
                           int64_t max_chars, int32_t code_page, int32_t terminate, int32_t *result,
                           const char **next_src, int64_t *chars_copied)
{
    // Starts as success; a cut character or a full destination overwrites it and ends the copy,
    // keeping what was already copied.
    set_result(result, kSuccess);
    int64_t pos = 0;
    int64_t count = 0;
    // A null source has length 0, so nothing is copied, but a terminator is still written when one
    // is asked for.
    int64_t len = src == nullptr ? 0 : text_len(src, src_len);
    // With a terminator the last byte of the destination is its place.
    int64_t room = dst_size <= 0 ? 0 : (terminate == 1 ? dst_size - 1 : dst_size);
    // A max_chars of 0 or less sets no character limit; only the source bytes and the destination
    // room stop the walk.
    while (pos < len && (max_chars <= 0 || count < max_chars)) {
        int64_t n = char_len(code_page, src, pos, len);
        if (pos + n > len) {
            set_result(result, WPI_ERR_STRING_INCOMPLETE);
            break;
        }
        // Only whole characters are copied: with dst_size 4 and a terminator the room is 3, so
        // after "ab" a 2-byte character at pos 2 would end at 4 > 3, and the copy stops at 2 bytes
        // with 70004.
        if (pos + n > room) {
            set_result(result, kTruncated);
            break;
        }
        memcpy(dst + pos, src + pos, static_cast<size_t>(n));
        pos += n;
        ++count;
    }
    // pos never exceeds room, which is dst_size - 1 here, so the terminator stays inside the
    // buffer.
    if (terminate == 1 && dst_size > 0) {
        dst[pos] = '\0';
    }
    // The caller resumes at *next_src, the first source byte not copied.
    if (next_src != nullptr) {
        *next_src = src == nullptr ? nullptr : src + pos;
    }
    if (chars_copied != nullptr) {
        *chars_copied = count;
    }
    // The return counts bytes; chars_copied holds the count of characters.
    return pos;
}

// Counts whole characters and the bytes they cover; a null text, or a last character running past
// the end, yields WPI_ERR_STRING_INCOMPLETE with the counts of what came before it.
int32_t wpi_cacl_chars(const char *text, int64_t len, int32_t code_page, int64_t *chars,
                       int64_t *bytes)
{
    int64_t pos = 0;
    int64_t count = 0;
    int32_t rc = kSuccess;
    if (text == nullptr) {
        rc = WPI_ERR_STRING_INCOMPLETE;
    } else {
        len = text_len(text, len);
        while (pos < len) {
            int64_t n = char_len(code_page, text, pos, len);
            if (pos + n > len) {
                rc = WPI_ERR_STRING_INCOMPLETE;
                break;
            }
            pos += n;
            ++count;
        }
    }
    if (chars != nullptr) {
        *chars = count;
    }
    if (bytes != nullptr) {
        *bytes = pos;
    }
    return rc;
}

// Finds the start of character number position, counted from 1, by stepping over position - 1
// characters. For "ab", position 3 lands on the end and returns 0, while position 4 returns 100
// without writing found and leaves result at success; a position of 1 or less yields the start.
int32_t wpi_locate_pos(const char *data, int64_t len, int64_t position, int32_t code_page,
                       const char **found, int32_t *result)
{
    set_result(result, kSuccess);
    len = data == nullptr ? 0 : text_len(data, len);
    int64_t pos = 0;
    for (int64_t i = 1; i < position; ++i) {
        if (pos >= len) {
            return 100;
        }
        int64_t n = char_len(code_page, data, pos, len);
        if (pos + n > len) {
            set_result(result, WPI_ERR_ILLEGAL_CHAR);
            return -1;
        }
        pos += n;
    }
    if (found != nullptr) {
        *found = data + pos;
    }
    return 0;
}

// Lowers only single-byte characters from A to Z; the walk skips multibyte characters whole, so a
// trail byte that falls in that range is left as it is.
void wpi_lower_case_cp(int32_t code_page, char *text)
{
    if (text == nullptr) {
        return;
    }
    int64_t len = static_cast<int64_t>(strlen(text));
    int64_t pos = 0;
    while (pos < len) {
        int64_t n = char_len(code_page, text, pos, len);
        if (n == 1 && text[pos] >= 'A' && text[pos] <= 'Z') {
            text[pos] = static_cast<char>(text[pos] - 'A' + 'a');
        }
        pos += n;
    }
}

// ---- Code-page conversion modes -------------------------------------------

int32_t wpi_get_cnvt_mode(int32_t from, int32_t to)
{
    // UTF-8 on one side decides first: 1 when converting out of UTF-8, 2 into it; 3 and 4 cover
    // GBK to GB18030 and back; the same code page on both sides, or any other pair, gives 0.
    if (from == PG_UTF8 && to != PG_UTF8) {
        return 1;
    }
    if (to == PG_UTF8 && from != PG_UTF8) {
        return 2;
    }
    if (from == PG_GBK && to == PG_GB18030) {
        return 3;
    }
    if (from == PG_GB18030 && to == PG_GBK) {
        return 4;
    }
    return 0;
}

// Matches wpi_get_cnvt_mode for the pair taken in the direction asked, where direction 1 maps
// local to server and any other value server to local, except that local GB18030 with server GBK
// gives 0 either way.
int32_t wpi_need_cnvt(const int32_t code_pages[2], int32_t direction)
{
    int32_t local = code_pages[0];
    int32_t server = code_pages[1];
    bool out = direction == 1;
    if (local == PG_UTF8 && server == PG_UTF8) {
        return 0;
    }
    if (local == PG_UTF8) {
        return out ? 1 : 2;
    }
    if (server == PG_UTF8) {
        return out ? 2 : 1;
    }
    if (local == PG_GBK && server == PG_GB18030) {
        return out ? 3 : 4;
    }
    return 0;
}

// ---- Numbers --------------------------------------------------------------

int32_t wpi_numeric_to_string(wpi_numeric_struct *numeric, char *text)
{
    // A precision of 0 is replaced by the maximum in the caller's structure itself, before any
    // check.
    if (numeric->precision == 0) {
        numeric->precision = WPI_NUMERIC_MAX_PREC;
    }
    int32_t prec = numeric->precision;
    int32_t scale = numeric->scale;
    if (prec > WPI_NUMERIC_MAX_PREC) {
        return WPI_ERR_INVALID_PRECISION;
    }
    // A negative scale would need the digits multiplied out; it is refused
    // rather than written unscaled.
    if (scale > prec || scale < 0) {
        return WPI_ERR_INVALID_SCALE;
    }
    u128 mag = 0;
    // val holds the magnitude least significant byte first; bytes beyond those the precision needs
    // are not read.
    for (int32_t i = kBytesPerPrec[prec] - 1; i >= 0; --i) {
        mag = (mag << 8) | numeric->val[i];
    }
    // Digits least significant first, nineteen at a time through 64-bit
    // words: 16 bytes hold at most 39 digits.
    char digits[40];
    int32_t nd = 0;
    // 10^19 is the largest power of ten below 2^64, so each chunk fits a 64-bit word. A chunk
    // below the top one is padded to 19 digits: 10^19 + 5 gives "5", eighteen zeros, then "1", a
    // 20-digit number. A zero magnitude gives no digits at all.
    constexpr uint64_t k1e19 = 10000000000000000000ULL;
    while (mag != 0) {
        uint64_t chunk = static_cast<uint64_t>(mag % k1e19);
        mag /= k1e19;
        int32_t start = nd;
        while (chunk != 0) {
            digits[nd++] = static_cast<char>('0' + chunk % 10);
            chunk /= 10;
        }
        if (mag != 0) {
            while (nd < start + 19) {
                digits[nd++] = '0';
            }
        }
    }
    // The integer part has at least one digit, the fraction all scale digits.
    int32_t top = nd > scale + 1 ? nd : scale + 1;
    char *p = text;
    // Sign 0 marks a negative value; any other sign writes no mark.
    if (numeric->sign == 0) {
        *p++ = '-';
    }
    // With scale 2 and magnitude 5 there is one digit and top is 3, so the loop writes 0, the
    // point, 0 and 5: "0.05". Scale 0 never meets i == -1, so no point is written.
    for (int32_t i = top - 1; i >= 0; --i) {
        if (i == scale - 1) {
            *p++ = '.';
        }
        *p++ = i < nd ? digits[i] : '0';
    }
    *p = '\0';
    return kSuccess;
}

int32_t wpi_string_to_numeric(const char *text, int64_t len, wpi_numeric_struct *numeric)
{
    // Every rejection returns WPI_ERR_GENERAL; sign and val change only on success, though a
    // precision of 0 may already have been raised to the maximum.
    if (text == nullptr) {
        return WPI_ERR_GENERAL;
    }
    if (len == WPI_NTS) {
        len = static_cast<int64_t>(strlen(text));
    }
    if (len <= 0 || numeric->precision > WPI_NUMERIC_MAX_PREC) {
        return WPI_ERR_GENERAL;
    }
    if (numeric->precision == 0) {
        numeric->precision = WPI_NUMERIC_MAX_PREC;
    }
    int32_t prec = numeric->precision;
    int32_t scale = numeric->scale;
    if (scale > prec || scale < 0) {
        return WPI_ERR_GENERAL;
    }
    int64_t b = 0;
    int64_t e = len;
    // Only the bytes within len are trimmed; one leading sign is then allowed, and a text of
    // spaces alone is refused.
    while (b < e && is_trim_space(text[b])) {
        ++b;
    }
    while (e > b && is_trim_space(text[e - 1])) {
        --e;
    }
    if (b == e) {
        return WPI_ERR_GENERAL;
    }
    uint8_t sign = 1;
    if (text[b] == '+' || text[b] == '-') {
        sign = text[b] == '-' ? 0 : 1;
        ++b;
    }
    u128 value = 0;
    int32_t sig = 0; // significant digits taken
    int32_t kept_frac = 0;
    bool seen_point = false;
    bool any_digit = false;
    // With precision 5 and scale 2, "12.3" keeps 1 and 2 (2 of the 3 integer digits allowed), then
    // 3 as the first fraction digit, giving 123; the padding loop makes it 1230, the stored form
    // of 12.30, while "1234.5" fails at its fourth integer digit.
    for (int64_t i = b; i < e; ++i) {
        char c = text[i];
        if (c == '.') {
            if (seen_point) {
                return WPI_ERR_GENERAL;
            }
            seen_point = true;
            continue;
        }
        // Every character, even a dropped fraction digit, must be a digit or the single point;
        // exponents and inner spaces fail.
        if (c < '0' || c > '9') {
            return WPI_ERR_GENERAL;
        }
        any_digit = true;
        if (seen_point) {
            // Fraction digits past the scale are dropped without rounding.
            if (kept_frac >= scale) {
                continue;
            }
            ++kept_frac;
        } else if (sig == 0 && c == '0') {
            continue; // a leading zero counts against no precision
        }
        // The stored integer is the integer digits followed by scale
        // fraction digits (zeros added), so the integer part may have at
        // most precision - scale digits: counting only the fraction digits
        // given would let the padding carry the value past the precision
        // and wrap the 16-byte magnitude.
        ++sig;
        if (!seen_point && sig > prec - scale) {
            return WPI_ERR_GENERAL;
        }
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    // A lone point, or a sign with nothing after it, carries no digit and is refused.
    if (!any_digit) {
        return WPI_ERR_GENERAL;
    }
    for (; kept_frac < scale; ++kept_frac) {
        value *= 10;
    }
    numeric->sign = sign;
    // Written least significant byte first, the order wpi_numeric_to_string reads back.
    for (int i = 0; i < WPI_NUMERIC_VAL_LEN; ++i) {
        numeric->val[i] = static_cast<uint8_t>(value >> (8 * i));
    }
    return kSuccess;
}

int32_t wpi_is_valid_num_str(const char *text, int64_t len)
{
    // Accepts only plain decimal digits, no sign or point. A len of 0 answers 1 once the first
    // byte is not the terminator, without checking any digit; a negative len other than -3
    // measures as empty and answers 0.
    if (text == nullptr || text[0] == '\0') {
        return 0;
    }
    if (len == 0) {
        return 1;
    }
    len = text_len(text, len);
    for (int64_t i = 0; i < len; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return 0;
        }
    }
    return len > 0 ? 1 : 0;
}

int32_t wpi_is_char_digit(char c)
{
    return c >= '0' && c <= '9' ? 1 : 0;
}

int32_t wpi_has_dec_fraction(const char *text, int64_t len)
{
    // Answers 1 only when a digit 1 to 9 follows the first point within len: "3.05" gives 1, while
    // "3.000" and "12" give 0.
    if (text == nullptr) {
        return 0;
    }
    len = text_len(text, len);
    const void *dot = memchr(text, '.', static_cast<size_t>(len));
    if (dot == nullptr) {
        return 0;
    }
    for (int64_t i = static_cast<const char *>(dot) - text + 1; i < len; ++i) {
        if (text[i] >= '1' && text[i] <= '9') {
            return 1;
        }
    }
    return 0;
}

// For a negative value the caller passes the bits of the negative number; 0 - value turns them
// into its magnitude, which also holds for the most negative 64-bit value. The bits of -255 in
// base 16 read "-ff", letters in lower case. A base outside 2 to 36 writes an empty text.
void wpi_xtoa(uint64_t value, char *output, uint32_t base, int32_t negative)
{
    char *p = output;
    if (base < 2 || base > 36) {
        *p = '\0';
        return;
    }
    if (negative != 0) {
        *p++ = '-';
        value = 0 - value;
    }
    char rev[64];
    int n = 0;
    do {
        uint32_t d = static_cast<uint32_t>(value % base);
        // rev holds digits least significant first; its 64 places cover any 64-bit value in base
        // 2.
        rev[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
        value /= base;
    } while (value != 0);
    while (n > 0) {
        *p++ = rev[--n];
    }
    *p = '\0';
}

// Largest leading field value for a precision clamped to 0 through 9: precision 3 gives 999, and
// precision 0 gives 1.
int64_t wpi_get_intv_max_lead(int32_t precision)
{
    static const int64_t kMax[10] = {1,     9,      99,      999,      9999,
                                     99999, 999999, 9999999, 99999999, 999999999};
    precision = precision < 0 ? 0 : precision > 9 ? 9 : precision;
    return kMax[precision];
}

// The negated maximum, so precision 2 gives -99; precision 0 gives 1 rather than a negative bound.
int64_t wpi_get_intv_min_lead(int32_t precision)
{
    precision = precision < 0 ? 0 : precision > 9 ? 9 : precision;
    return precision == 0 ? 1 : -wpi_get_intv_max_lead(precision);
}

// Treats fraction as nine decimal digits and keeps the leading digits ones, truncating: 123456789
// with digits 3 gives 123. A negative count keeps none and gives fraction / 10^9; counts of 9 or
// more return fraction unchanged.
uint32_t wpi_trunc_msec(uint32_t fraction, int32_t digits)
{
    static const uint32_t kPow10[10] = {1,      10,      100,      1000,      10000,
                                        100000, 1000000, 10000000, 100000000, 1000000000};
    if (digits < 0) {
        digits = 0;
    }
    if (digits > 8) {
        return fraction;
    }
    return fraction / kPow10[9 - digits];
}

// ---- Texts ----------------------------------------------------------------

int32_t wpi_binary_to_char(const uint8_t *bytes, int64_t len, char *output, int64_t size,
                           int32_t terminate, int64_t *written)
{
    // Writes two lowercase hex digits per byte and only whole bytes: size 6 with a terminator
    // leaves room 5, enough for 2 source bytes, so four digits and a terminator are written,
    // written is 4, and 70004 follows when len exceeds 2. A size of 0 or less writes nothing and
    // answers 70004.
    static const char kHex[] = "0123456789abcdef";
    if (written != nullptr) {
        *written = 0;
    }
    if (size <= 0) {
        return kTruncated;
    }
    len = len < 0 ? 0 : len;
    int64_t fit = (terminate == 1 ? size - 1 : size) / 2;
    int64_t n = len < fit ? len : fit;
    for (int64_t i = 0; i < n; ++i) {
        output[2 * i] = kHex[bytes[i] >> 4];
        output[2 * i + 1] = kHex[bytes[i] & 0x0F];
    }
    if (terminate == 1) {
        output[2 * n] = '\0';
    }
    if (written != nullptr) {
        *written = 2 * n;
    }
    return n < len ? kTruncated : kSuccess;
}

namespace
{

int hex_value(char c)
{
    // -1 marks a character that is no hexadecimal digit in either case; callers test for it before
    // using the value.
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace

int32_t wpi_char_to_binary(const char *text, int64_t len, uint8_t *output, int64_t size,
                           int64_t *written)
{
    if (written != nullptr) {
        *written = 0;
    }
    len = text == nullptr ? 0 : text_len(text, len);
    int64_t b = 0;
    if (len >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        b = 2;
    }
    // The whole text is checked before any byte is written, so an illegal character leaves output
    // untouched.
    for (int64_t i = b; i < len; ++i) {
        if (hex_value(text[i]) < 0) {
            return WPI_ERR_ILLEGAL_CHAR;
        }
    }
    int64_t digits = len - b;
    // Two digits make a byte and an odd count rounds up: "abc" gives 0x0a then 0xbc. Only the
    // first size bytes are written when total exceeds size; a bare "0x" or an empty text has no
    // digits and succeeds with 0 bytes.
    int64_t total = (digits + 1) / 2;
    int64_t n = size <= 0 ? 0 : (total < size ? total : size);
    int64_t pos = b;
    for (int64_t k = 0; k < n; ++k) {
        // An odd count makes the first digit a byte of its own.
        if (k == 0 && (digits & 1) != 0) {
            output[0] = static_cast<uint8_t>(hex_value(text[pos]));
            pos += 1;
        } else {
            output[k] =
                static_cast<uint8_t>((hex_value(text[pos]) << 4) | hex_value(text[pos + 1]));
            pos += 2;
        }
    }
    if (written != nullptr) {
        *written = n;
    }
    // A size of 0 with bytes to write has lost them: that is a cut, not success.
    return n < total ? kTruncated : kSuccess;
}

int32_t wpi_cinterval_to_char(const wpi_interval_struct *iv, char *output)
{
    constexpr size_t kSize = WPI_INTERVAL_TEXT_SIZE;
    // Any interval_sign other than 1 writes no sign.
    const char *sign = iv->interval_sign == 1 ? "-" : "";
    const wpi_year_month_struct &ym = iv->intval.year_month;
    const wpi_day_second_struct &ds = iv->intval.day_second;
    int32_t kind = iv->interval_type;
    if (kind < 1 || kind > 13) {
        return WPI_ERR_INVALID_INTERVAL_TYPE;
    }
    // Only the kinds that print seconds check the fraction, which must be below 10^9.
    if ((kind == 6 || kind == 10 || kind == 12 || kind == 13) && ds.fraction > 999999999u) {
        return WPI_ERR_OUT_OF_RANGE;
    }
    // The fraction prints as six digits of thousands, truncated: 123456789 prints .123456. Day 3,
    // hour 4, minute 5, second 6 and fraction 0 under kind 10 read "interval '3 04:05:06.000000'
    // day to second"; snprintf cuts anything past WPI_INTERVAL_TEXT_SIZE - 1 bytes.
    unsigned us = ds.fraction / 1000;
    switch (kind) {
    case 1:
        snprintf(output, kSize, "interval %s'%u' year", sign, ym.year);
        break;
    case 2:
        snprintf(output, kSize, "interval %s'%u' month", sign, ym.month);
        break;
    case 3:
        snprintf(output, kSize, "interval %s'%u' day", sign, ds.day);
        break;
    case 4:
        snprintf(output, kSize, "interval %s'%u' hour", sign, ds.hour);
        break;
    case 5:
        snprintf(output, kSize, "interval %s'%u' minute", sign, ds.minute);
        break;
    case 6:
        snprintf(output, kSize, "interval %s'%u.%06u' second", sign, ds.second, us);
        break;
    case 7:
        snprintf(output, kSize, "interval %s'%u-%u' year to month", sign, ym.year, ym.month);
        break;
    case 8:
        snprintf(output, kSize, "interval %s'%u %02u' day to hour", sign, ds.day, ds.hour);
        break;
    case 9:
        snprintf(output, kSize, "interval %s'%u %02u:%02u' day to minute", sign, ds.day, ds.hour,
                 ds.minute);
        break;
    case 10:
        snprintf(output, kSize, "interval %s'%u %02u:%02u:%02u.%06u' day to second", sign, ds.day,
                 ds.hour, ds.minute, ds.second, us);
        break;
    case 11:
        snprintf(output, kSize, "interval %s'%u:%02u' hour to minute", sign, ds.hour, ds.minute);
        break;
    case 12:
        snprintf(output, kSize, "interval %s'%02u:%02u:%02u.%06u' hour to second", sign, ds.hour,
                 ds.minute, ds.second, us);
        break;
    // After the range check only kind 13 reaches this branch.
    default:
        snprintf(output, kSize, "interval %s'%02u:%02u.%06u' minute to second", sign, ds.minute,
                 ds.second, us);
        break;
    }
    return kSuccess;
}

void wpi_fill_space(char *buffer, int64_t len, int64_t width)
{
    // Pads with spaces from len up to width and writes no terminator; a negative len counts as 0,
    // and a len of width or more writes nothing.
    if (len < 0) {
        len = 0;
    }
    if (len < width) {
        memset(buffer + len, ' ', static_cast<size_t>(width - len));
    }
}

// Scans only the first len bytes for leading trim characters, but shifts the rest up to its
// terminator with memmove, as the ranges overlap, so the text must be terminated even when len is
// given.
void wpi_ltrim(char *text, int64_t len)
{
    if (text == nullptr) {
        return;
    }
    len = text_len(text, len);
    int64_t k = 0;
    while (k < len && text[k] != '\0' && is_trim_space(text[k])) {
        ++k;
    }
    if (k > 0) {
        memmove(text, text + k, strlen(text + k) + 1);
    }
}

// Trims only the space character from both ends into output. Returns 0 without writing when the
// trimmed text and its terminator do not fit: "  ab " needs size 3, and size 2 fails. An empty or
// all-space text writes an empty output when size allows and returns 1.
int32_t wpi_trim(const char *text, int64_t len, char *output, int64_t size, int64_t *trimmed_len)
{
    len = text == nullptr ? 0 : text_len(text, len);
    int64_t b = 0;
    int64_t e = len;
    while (b < e && text[b] == ' ') {
        ++b;
    }
    while (e > b && text[e - 1] == ' ') {
        --e;
    }
    int64_t n = e - b;
    if (n == 0) {
        if (size > 0) {
            output[0] = '\0';
        }
        if (trimmed_len != nullptr) {
            *trimmed_len = 0;
        }
        return 1;
    }
    if (n >= size) {
        return 0;
    }
    memcpy(output, text + b, static_cast<size_t>(n));
    output[n] = '\0';
    if (trimmed_len != nullptr) {
        *trimmed_len = n;
    }
    return 1;
}

// Blank means null, empty or only space characters, so a tab makes the text non-empty; a negative
// len other than -3 measures as empty and answers 1.
int32_t wpi_is_str_empty(const char *text, int64_t len)
{
    if (text == nullptr) {
        return 1;
    }
    len = text_len(text, len);
    for (int64_t i = 0; i < len; ++i) {
        if (text[i] != ' ') {
            return 0;
        }
    }
    return 1;
}
