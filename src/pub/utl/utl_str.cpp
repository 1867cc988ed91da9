// Text helpers over caller's buffers: comparison of byte and wide texts,
// trimming, quote doubling, bounded formatting and list texts.
#include "wv/utl_str.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>

#include "base/codec.h"
#include "pub/utl/utl_internal.h"
#include "wv/utl_check.h"
#include "wv/wv_ecode.h"

namespace
{

// Wide texts come from application buffers with no alignment promise.
uint16_t unit_at(const char *p, size_t i)
{
    // Each unit is read in native byte order from a possibly unaligned address.
    return wv::load_ne<uint16_t>(p + 2 * i);
}

size_t wide_units(const char *p)
{
    size_t n = 0;
    // The text must end with a zero 16-bit unit; the count excludes it.
    while (unit_at(p, n) != 0)
        n++;
    return n;
}

uint16_t fold_unit(uint16_t u)
{
    // Only ASCII 'A' to 'Z' fold; other units compare as they are.
    return (u >= 'A' && u <= 'Z') ? u + 32 : u;
}

int sign_of(int v)
{
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

const char *or_empty(const char *s)
{
    return s == nullptr ? "" : s;
}

// Compares at most n units with 'A'..'Z' folded, stopping at a common end.
int wide_fold_cmp(const char *a, const char *b, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        uint16_t x = fold_unit(unit_at(a, i));
        uint16_t y = fold_unit(unit_at(b, i));
        if (x != y)
            return x < y ? -1 : 1;
        if (x == 0)
            break;
    }
    return 0;
}

int compare_lengths(size_t la, size_t lb)
{
    return la < lb ? -1 : (la > lb ? 1 : 0);
}

bool is_digit_text(const char *p, const char *end)
{
    for (; p < end; p++) {
        if (!wv::is_digit(*p))
            return false;
    }
    return true;
}

// All digits but at most one '.'.
bool is_decimal_text(const char *p)
{
    bool dot = false;
    for (; *p != '\0'; p++) {
        if (*p == '.') {
            if (dot)
                return false;
            dot = true;
        } else if (!wv::is_digit(*p)) {
            return false;
        }
    }
    return true;
}

// Copies [b, e) without its leading and trailing blanks.
void trunc_range(const char *b, const char *e, char *out, uint32_t *len_out)
{
    // Only spaces are trimmed here, not tabs or line ends.
    while (b < e && *b == ' ')
        b++;
    while (e > b && e[-1] == ' ')
        e--;
    size_t n = static_cast<size_t>(e - b);
    memmove(out, b, n);
    out[n] = '\0';
    if (len_out != nullptr)
        *len_out = static_cast<uint32_t>(n);
}

// With doubling, each c is written twice; otherwise esc is written before it. out needs up to 2 *
// len bytes. The returned length does not count a NUL, and none is written.
uint32_t dup_range(const char *src, size_t len, char *out, char c, char esc, bool doubling)
{
    char *o = out;
    for (size_t i = 0; i < len; i++) {
        if (src[i] == c)
            *o++ = doubling ? c : esc;
        *o++ = src[i];
    }
    return static_cast<uint32_t>(o - out);
}

// "[a, b, c]" or "(NULL)"; item(i, pos) writes item i at pos and returns its length.
template <typename Item> char *list_text(char *out, uint32_t n, Item &&item)
{
    // out must hold the whole list: brackets, every item, and ", " between items.
    if (n == 0) {
        strcpy(out, "(NULL)");
        return out;
    }
    char *p = out;
    *p++ = '[';
    for (uint32_t i = 0; i < n; i++) {
        if (i > 0) {
            *p++ = ',';
            *p++ = ' ';
        }
        p += item(i, p);
    }
    *p++ = ']';
    *p = '\0';
    return out;
}

// Overwrites every ',' with NUL; returns the end of the whole text.
char *cut_commas(char *text)
{
    // Afterwards the items are consecutive NUL-ended texts. The returned end points at the
    // original terminator, so callers loop while item <= end.
    char *p = text;
    for (; *p != '\0'; p++) {
        if (*p == ',')
            *p = '\0';
    }
    return p;
}

template <typename T> int32_t position_of(uint16_t n, const T *ids, T id)
{
    // Returns the index of the first match, or -1 when id is absent or ids is null.
    if (ids == nullptr)
        return -1;
    for (uint16_t i = 0; i < n; i++) {
        if (ids[i] == id)
            return i;
    }
    return -1;
}

} // namespace

extern "C" {

uint8_t wvupper(uint8_t c)
{
    // Only ASCII lowercase letters change.
    return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 32) : c;
}

char *wv_strupr(char *text)
{
    if (text == nullptr)
        return nullptr;
    for (char *p = text; *p != '\0'; p++)
        *p = static_cast<char>(wvupper(static_cast<uint8_t>(*p)));
    return text;
}

int32_t wv_strncmp_ncs(const char *a, const char *b, uint32_t n)
{
    if (n == 0)
        return 0;
    // A null text compares as an empty one.
    return strncasecmp(or_empty(a), or_empty(b), n);
}

uint32_t wv_mb_len(const char *text, int32_t wide)
{
    if (text == nullptr)
        return 0;
    // A wide length is in bytes, not counting the 2-byte terminator.
    return static_cast<uint32_t>(wide ? 2 * wide_units(text) : strlen(text));
}

int32_t wv_mb_stricmp(const char *a, const char *b, int32_t wide)
{
    a = or_empty(a);
    b = or_empty(b);
    if (!wide)
        return strcasecmp(a, b);
    size_t la = wide_units(a), lb = wide_units(b);
    // The common prefix is compared first; if it is equal, the shorter text sorts first. The
    // result is always -1, 0 or 1.
    int r = wide_fold_cmp(a, b, la < lb ? la : lb);
    return r != 0 ? r : compare_lengths(la, lb);
}

int32_t wv_mb_strnicmp(const char *a, const char *b, uint32_t n, int32_t wide)
{
    a = or_empty(a);
    b = or_empty(b);
    // n counts bytes, so n / 2 units are compared; with odd n the last byte is ignored.
    if (wide)
        return wide_fold_cmp(a, b, n / 2);
    return n > 0 ? strncasecmp(a, b, n) : 0;
}

int32_t wv_mb_strcmp(const char *a, const char *b, int32_t wide)
{
    a = or_empty(a);
    b = or_empty(b);
    if (!wide)
        return strcmp(a, b);
    size_t la = 2 * wide_units(a), lb = 2 * wide_units(b);
    // The stored bytes are compared, and sign_of turns memcmp's result into -1, 0 or 1.
    int r = sign_of(memcmp(a, b, la < lb ? la : lb));
    return r != 0 ? r : compare_lengths(la, lb);
}

void wv_mb_set_end(char *buf, uint32_t len, int32_t wide)
{
    buf[len] = '\0';
    // A wide text needs two terminating zero bytes, so buf must hold len + 2 bytes.
    if (wide)
        buf[len + 1] = '\0';
}

char *wv_mb_strcpy(char *dst, const char *src, int32_t wide)
{
    if (!wide)
        return strcpy(dst, src);
    // The + 2 copies the terminating zero unit too.
    memcpy(dst, src, 2 * wide_units(src) + 2);
    return dst;
}

int32_t utl_check_string_suffix(const char *text, const char *suffix)
{
    if (text == nullptr || suffix == nullptr)
        return 0;
    // Both lengths are bounded at 257. An empty text or one over 256 characters gives 0.
    size_t lt = strnlen(text, wv::kPathMax + 1), ls = strnlen(suffix, wv::kPathMax + 1);
    if (lt == 0 || ls == 0 || lt > wv::kPathMax || ls > wv::kPathMax || ls > lt)
        return 0;
    return memcmp(text + lt - ls, suffix, ls) == 0;
}

uint32_t utl_get_chr_count(const char *text, uint32_t len, char c)
{
    if (text == nullptr)
        return 0;
    uint32_t n = 0;
    for (uint32_t i = 0; i < len; i++)
        n += text[i] == c;
    return n;
}

int32_t utl_str_is_digit(const char *text, uint32_t n)
{
    return text != nullptr && is_digit_text(text, text + n);
}

int32_t utl_str_is_digit_ex(const char *text)
{
    return text != nullptr && is_digit_text(text, text + strlen(text));
}

int32_t utl_str_is_digit_include(const char *text)
{
    return text != nullptr && is_decimal_text(text);
}

int32_t utl_str_is_digit_include_and_sign(const char *text)
{
    if (text == nullptr)
        return 0;
    if (*text == '+' || *text == '-')
        text++;
    return is_decimal_text(text);
}

char *utl_trim_space_left(char *text, uint32_t len)
{
    if (text == nullptr)
        return nullptr;
    uint32_t i = 0;
    // is_space4 covers blanks, tabs, CR and LF; at most len bytes are skipped.
    while (i < len && wv::is_space4(text[i]))
        i++;
    return text + i;
}

char *utl_trim_space_left_2(char *text)
{
    if (text == nullptr)
        return nullptr;
    while (wv::is_space4(*text))
        text++;
    return text;
}

void utl_trim_space_right(char *begin, char *last)
{
    // last points at the final character and is inclusive. When it lies before begin, the text
    // becomes empty.
    if (last < begin) {
        *begin = '\0';
        return;
    }
    size_t n = static_cast<size_t>(last - begin) + 1;
    while (n > 0 && wv::is_space4(begin[n - 1]))
        n--;
    begin[n] = '\0';
}

void utl_trim_lr_space(char **text)
{
    if (text == nullptr || *text == nullptr)
        return;
    // The pointer itself moves forward past the leading spaces, and the trailing ones are cut by
    // writing a NUL into the caller's text.
    char *b = utl_trim_space_left_2(*text);
    *text = b;
    size_t len = strlen(b);
    if (len > 0)
        utl_trim_space_right(b, b + len - 1);
}

void utl_trunc_str(const char *text, char *out, uint32_t *len_out)
{
    text = or_empty(text);
    trunc_range(text, text + strlen(text), out, len_out);
}

void utl_trunc_str_ex(const char *text, char *out, uint32_t n, uint32_t *len_out)
{
    text = or_empty(text);
    // At most n bytes of text are read.
    trunc_range(text, text + strnlen(text, n), out, len_out);
}

char *utl_process_space(char *text)
{
    if (text == nullptr)
        return nullptr;
    // Runs of blanks become one, and leading and trailing blanks go. Example: "  a   b  " becomes
    // "a b".
    const char *r = text;
    char *w = text;
    while (*r == ' ')
        r++;
    while (*r != '\0') {
        if (*r == ' ') {
            while (*r == ' ')
                r++;
            if (*r == '\0')
                break;
            *w++ = ' ';
        }
        *w++ = *r++;
    }
    *w = '\0';
    return text;
}

int32_t utl_check_line_break(const char *text, uint32_t len)
{
    // Returns 1 when the first len bytes hold no newline; len 0 always gives 1.
    return len == 0 || memchr(text, '\n', len) == nullptr;
}

uint32_t dup_chr(const char *src, char *out, char c)
{
    // out needs up to 2 * strlen(src) + 1 bytes.
    uint32_t n = dup_range(src, strlen(src), out, c, c, true);
    out[n] = '\0';
    return n;
}

uint32_t dup_chr2(const char *src, char *out, uint32_t, char c)
{
    return dup_chr(src, out, c);
}

uint32_t dup_chr_ex(const char *src, char *out, uint32_t, char c, char esc)
{
    // esc is put before each c. With c '\'' and esc '\\', it's becomes it\'s.
    uint32_t n = dup_range(src, strlen(src), out, c, esc, false);
    out[n] = '\0';
    return n;
}

uint32_t dup_chr_with_length(const char *src, uint32_t len, char *out, uint32_t, char c)
{
    // No NUL is written; the returned length is the only end marker.
    return dup_range(src, len, out, c, c, true);
}

void utl_process_string_using_quote(char *text, char q)
{
    // Doubled from the end backwards, so the work needs no copy and cannot
    // fail half-way: a text left undoubled would end a quoted literal early.
    if (text == nullptr || q == '\0')
        return;
    size_t len = strlen(text);
    size_t count = utl_get_chr_count(text, static_cast<uint32_t>(len), q);
    if (count == 0)
        return;
    // text must have room for len + count + 1 bytes. Example: "it's" becomes "it''s".
    char *w = text + len + count;
    *w = '\0';
    for (size_t i = len; i-- > 0;) {
        *--w = text[i];
        if (text[i] == q)
            *--w = q;
    }
}

void utl_process_string_with_single_quotes(char *text)
{
    utl_process_string_using_quote(text, '\'');
}

void utl_process_string_with_double_quotes(char *text)
{
    utl_process_string_using_quote(text, '"');
}

// room is the most characters that may be written. No NUL is written; the length is reported
// through len_out.
int32_t str_from_int(int32_t value, int32_t room, char *out, uint32_t *len_out)
{
    static constexpr char kMin[] = "-2147483648";
    // Refused even for the value 0: with no room its "0" would land past the caller's buffer.
    if (out == nullptr || room < 1)
        return EC_DATA_LOSE;
    char text[12];
    size_t len;
    if (value == 0) {
        text[0] = '0';
        len = 1;
    } else if (value == INT32_MIN) {
        // INT32_MIN is copied as text because negating it overflows.
        if (room < 11)
            return EC_DATA_LOSE;
        memcpy(text, kMin, 11);
        len = 11;
    } else {
        // Width is capped at 11, the longest int32 text. Example: -123 with room 3 needs 4
        // characters and fails with EC_DATA_LOSE.
        int32_t width = room < 11 ? room : 11;
        uint32_t v = static_cast<uint32_t>(value < 0 ? -value : value);
        char digits[10];
        size_t nd = 0;
        while (v != 0) {
            digits[nd++] = static_cast<char>('0' + v % 10);
            v /= 10;
        }
        len = nd + (value < 0);
        if (len > static_cast<size_t>(width))
            return EC_DATA_LOSE;
        size_t k = 0;
        if (value < 0)
            text[k++] = '-';
        while (nd > 0)
            text[k++] = digits[--nd];
    }
    memcpy(out, text, len);
    if (len_out != nullptr)
        *len_out = static_cast<uint32_t>(len);
    return EC_SUCCESS;
}

void wv_itoa_with_len(char *out, int32_t value, uint32_t width)
{
    static constexpr uint32_t kPow10[] = {1, 10, 100, 1000, 10000, 100000};
    if (width < 1 || width > 5)
        return;
    // A value out of range keeps its low digits rather than writing bytes
    // that are not digits.
    uint32_t v = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    // The magnitude is printed zero-padded, with no sign. Examples: 42 at width 4 gives "0042",
    // 123456 at width 3 gives "456", and -7 at width 2 gives "07".
    v %= kPow10[width];
    for (uint32_t i = 0; i < width; i++) {
        uint32_t p = kPow10[width - 1 - i];
        out[i] = static_cast<char>('0' + v / p);
        v %= p;
    }
    out[width] = '\0';
}

void utl_bin_to_char(const uint8_t *bytes, uint32_t n, char *out)
{
    // out needs 2 * n + 1 bytes; digits are uppercase.
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (uint32_t i = 0; i < n; i++) {
        out[2 * i] = kHex[bytes[i] >> 4];
        out[2 * i + 1] = kHex[bytes[i] & 0xF];
    }
    out[2 * static_cast<size_t>(n)] = '\0';
}

void utl_do_nbytes_xor(const uint8_t *a, const uint8_t *b, uint8_t n, uint8_t *out)
{
    for (uint8_t i = 0; i < n; i++)
        out[i] = a[i] ^ b[i];
}

uint32_t utl_format_seconds(uint32_t seconds, char *out)
{
    // Hours are not capped at 24 and can take more than two digits. Example: 3725 gives
    // "01:02:05". Returns the length written.
    return static_cast<uint32_t>(
        sprintf(out, "%02u:%02u:%02u", seconds / 3600, seconds / 60 % 60, seconds % 60));
}

char *wv_local_time_str(char *out)
{
    time_t now = time(nullptr);
    // A negative time is replaced by 2^31 - 1 seconds. If localtime_r fails, the fields are zeroed
    // and the text shows year 1900. out needs at least 20 bytes.
    if (now < 0)
        now = 2147483647;
    struct tm tm;
    if (localtime_r(&now, &tm) == nullptr)
        memset(&tm, 0, sizeof tm);
    sprintf(out, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
            tm.tm_hour, tm.tm_min, tm.tm_sec);
    return out;
}

int32_t wv_vsnprintf(char *buf, uint32_t size, const char *format, va_list args)
{
    if (size == 0 || buf == nullptr)
        return 0;
    int r = vsnprintf(buf, size, format, args);
    // On truncation or error the text is cut to size - 1 characters, and that length is returned.
    if (r >= 0 && static_cast<uint32_t>(r) < size)
        return r;
    buf[size - 1] = '\0';
    return static_cast<int32_t>(size - 1);
}

int32_t wv_snprintf(char *buf, uint32_t size, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int32_t r = wv_vsnprintf(buf, size, format, args);
    va_end(args);
    return r;
}

const char *utl_strerror(int32_t errno_value)
{
    // The returned text belongs to the C library, which is why utl_strerror_free has nothing to
    // release.
    return strerror(errno_value);
}

void utl_strerror_free(const char *) {}

char *utl_get_int64_arr_str(char *out, uint32_t n, const int64_t *v)
{
    return list_text(out, n, [&](uint32_t i, char *p) {
        return sprintf(p, "%lld", static_cast<long long>(v[i]));
    });
}

char *utl_get_int_arr_str(char *out, uint32_t n, const int32_t *v)
{
    return list_text(out, n, [&](uint32_t i, char *p) { return sprintf(p, "%d", v[i]); });
}

char *utl_get_byte_arr_str(char *out, uint32_t n, const uint8_t *v)
{
    return list_text(out, n, [&](uint32_t i, char *p) { return sprintf(p, "%u", v[i]); });
}

char *utl_get_num_arr_str(char *out, uint32_t n, const void *values, int16_t width)
{
    const char *bytes = static_cast<const char *>(values);
    // Width 2 reads unsigned 16-bit values; any other width reads 32-bit signed values.
    if (width == 2) {
        return list_text(out, n, [&](uint32_t i, char *p) {
            return sprintf(p, "%u", wv::load_ne<uint16_t>(bytes + 2 * static_cast<size_t>(i)));
        });
    }
    return list_text(out, n, [&](uint32_t i, char *p) {
        return sprintf(p, "%d", wv::load_ne<int32_t>(bytes + 4 * static_cast<size_t>(i)));
    });
}

char *utl_get_name_arr_str(char *out, uint32_t, uint32_t n, const char *names)
{
    // An entry is read only within its own 129 bytes, terminated or not.
    return list_text(out, n, [&](uint32_t i, char *p) {
        // Entries lie UTL_NAME_ENTRY_SIZE bytes apart in names.
        return sprintf(p, "%.128s", names + static_cast<size_t>(i) * UTL_NAME_ENTRY_SIZE);
    });
}

uint32_t utl_str_to_num_arr(char *text, uint32_t max, int32_t *v)
{
    if (text == nullptr || text[0] == '\0' || max == 0)
        return 0;
    char *end = cut_commas(text);
    uint32_t count = 0;
    // The commas in text are cut in place. Parsing stops at the first item that is not an integer
    // or lies outside 0 to INT32_MAX. Example: "1,2,x,4" gives 2.
    for (char *item = text; item <= end && count < max;) {
        // Found before the check, which may cut the item's trailing blanks.
        char *next = item + strlen(item) + 1;
        if (!utl_is_integer(item))
            break;
        long value = strtol(item, nullptr, 10);
        if (value < 0 || value > INT32_MAX)
            break;
        v[count++] = static_cast<int32_t>(value);
        item = next;
    }
    return count;
}

uint32_t utl_str_to_name_arr(char *text, uint32_t max, char *names)
{
    if (text == nullptr || text[0] == '\0' || max == 0)
        return 0;
    char *end = cut_commas(text);
    uint32_t count = 0;
    for (char *item = text; item <= end && count < max; item += strlen(item) + 1) {
        size_t len = strlen(item);
        // Empty items are skipped, so "a,,b" yields two names.
        if (len == 0)
            continue;
        if (len >= UTL_NAME_ENTRY_SIZE)
            break; // an over-long name ends the list rather than being cut
        memcpy(names + static_cast<size_t>(count) * UTL_NAME_ENTRY_SIZE, item, len + 1);
        count++;
    }
    return count;
}

int32_t utl_is_id_in(uint16_t n, const int16_t *ids, int16_t id)
{
    return position_of(n, ids, id) >= 0;
}

int32_t utl_is_id_in_ex(uint16_t n, const int32_t *ids, int32_t id)
{
    return position_of(n, ids, id) >= 0;
}

int32_t utl_is_id_in_ulint(uint16_t n, const uint32_t *ids, uint32_t id)
{
    return position_of(n, ids, id) >= 0;
}

int32_t utl_get_seq_in_arr(uint16_t n, const int16_t *ids, int16_t id)
{
    return position_of(n, ids, id);
}

void wv_get_os(char *out)
{
    strcpy(out, "Linux");
}

void utl_get_local_endian_win64(uint8_t *a, uint8_t *b)
{
    *a = 1;
    *b = 1;
}

void utl_get_ip(void *, char *out)
{
    // out is always left as an empty text.
    out[0] = '\0';
}

void wv_fflush(uint32_t flags)
{
    // Bit 1 flushes stdout, bit 2 stderr and bit 4 stdin, in that order.
    if (flags & 1)
        fflush(stdout);
    if (flags & 2)
        fflush(stderr);
    if (flags & 4)
        fflush(stdin);
}

} // extern "C"
