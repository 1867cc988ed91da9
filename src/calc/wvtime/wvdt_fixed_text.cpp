// Fixed text of packed date/time values, the time word and the numbered
// conversion styles.
#include <stdio.h>
#include <string.h>
#include <sys/time.h>

#include "calc/wvtime/wvtime_internal.h"
#include "wv/wvdt.h"
#include "wv/wvdt_text.h"
#include "wv/wvtime_literal.h"

namespace
{

// The time word keeps whole seconds above 20 low bits of microseconds, and 20 bits hold up to
// 1048575, which covers 999999. For example, 5 s and 250 µs give 5 << 20 | 250 = 5243130.
constexpr uint64_t kMicroBits = 20;
constexpr uint64_t kMicroMask = (uint64_t{1} << kMicroBits) - 1;

// Appends ".fraction" with its trailing zeros cut, for a fraction not 0.
void put_fraction(char *buf, int32_t len, int32_t fraction, int32_t digits)
{
    if (fraction == 0)
        return;
    // Writing starts at the text's current end, and the size passed is only the room left in the
    // WVDT_TEXT_MAX buffer. The fraction is zero-padded to `digits`, so 120000 with 6 digits
    // prints ".120000" and the loop cuts it to ".12". Because the fraction is not 0, some digit is
    // nonzero, so the loop stops before reaching the dot.
    char *p = buf + len;
    p += snprintf(p, static_cast<size_t>(WVDT_TEXT_MAX - len), ".%0*d", digits, fraction);
    while (p[-1] == '0')
        *--p = '\0';
}

// Returns 1 with the text in buf, or 0 with buf untouched when the packed value fails validation.
int32_t datetime_text(const uint8_t *dt, char *buf, bool nano)
{
    // A damaged value could print past the 31 bytes promised (a 30-bit
    // fraction has ten digits).
    if ((nano ? wvdt2_datetime_validate(dt) : wvdt_datetime_validate(dt)) != 0)
        return 0;
    int32_t y, mo, d, h, mi, s, f;
    if (nano)
        wvdt2_decode(dt, &y, &mo, &d, &h, &mi, &s, &f);
    else
        wvdt_decode(dt, &y, &mo, &d, &h, &mi, &s, &f);
    // The sign goes before the zero padding, so if year_width() is 4, year -44 prints as "-0044"
    // rather than "00-44".
    const int32_t len =
        snprintf(buf, WVDT_TEXT_MAX, "%s%0*d-%02d-%02d %02d:%02d:%02d", y < 0 ? "-" : "",
                 wvt::year_width(), y < 0 ? -y : y, mo, d, h, mi, s);
    // The nine-digit form pads its fraction to 9 places and the other to 6, so each form's leading
    // zeros stay in place before the trailing ones are cut.
    put_fraction(buf, len, f, nano ? 9 : 6);
    return 1;
}

// Pairs a style number with its format text; the zoned text is the one picked for selector 3.
struct Style {
    int32_t style;
    const char *plain;
    const char *zoned; // null: the same text
};

// Several numbers share one text, such as 8, 24 and 108. No number appears twice, so the order of
// entries does not change the lookup.
const Style kStyles[] = {
    {0, "mon dd yyyy hh:mi AM", "mon dd yyyy hh:mi AM TZH:TZM"},
    {100, "mon dd yyyy hh:mi AM", "mon dd yyyy hh:mi AM TZH:TZM"},
    {1, "mm/dd/yy", nullptr},
    {2, "yy.mm.dd", nullptr},
    {3, "dd/mm/yy", nullptr},
    {4, "dd.mm.yy", nullptr},
    {5, "dd-mm-yy", nullptr},
    {6, "dd mon yy", nullptr},
    {7, "Mon dd, yy", nullptr},
    {8, "hh24:mi:ss", "hh24:mi:ss TZH:TZM"},
    {24, "hh24:mi:ss", "hh24:mi:ss TZH:TZM"},
    {108, "hh24:mi:ss", "hh24:mi:ss TZH:TZM"},
    {9, "mon dd yyyy hh:mi:ss.ms AM", "mon dd yyyy hh:mi:ss.ms AM TZH:TZM"},
    {109, "mon dd yyyy hh:mi:ss.ms AM", "mon dd yyyy hh:mi:ss.ms AM TZH:TZM"},
    {10, "mm-dd-yy", nullptr},
    {11, "yy/mm/dd", nullptr},
    {12, "yymmdd", nullptr},
    {13, "dd mon yyyy hh24:mi:ss.ms", "dd mon yyyy hh24:mi:ss.ms TZH:TZM"},
    {113, "dd mon yyyy hh24:mi:ss.ms", "dd mon yyyy hh24:mi:ss.ms TZH:TZM"},
    {14, "hh24:mi:ss.ms", "hh24:mi:ss.ms TZH:TZM"},
    {114, "hh24:mi:ss.ms", "hh24:mi:ss.ms TZH:TZM"},
    {20, "yyyy-mm-dd hh24:mi:ss", "yyyy-mm-dd hh24:mi:ss TZH:TZM"},
    {120, "yyyy-mm-dd hh24:mi:ss", "yyyy-mm-dd hh24:mi:ss TZH:TZM"},
    {21, "yyyy-mm-dd hh24:mi:ss.ms", "yyyy-mm-dd hh24:mi:ss.ms TZH:TZM"},
    {25, "yyyy-mm-dd hh24:mi:ss.ms", "yyyy-mm-dd hh24:mi:ss.ms TZH:TZM"},
    {121, "yyyy-mm-dd hh24:mi:ss.ms", "yyyy-mm-dd hh24:mi:ss.ms TZH:TZM"},
    {22, "mm/dd/yy hh:mi:ss AM", "mm/dd/yy hh:mi:ss AM TZH:TZM"},
    {23, "yyyy-mm-dd", nullptr},
    {101, "mm/dd/yyyy", nullptr},
    {102, "yyyy.mm.dd", nullptr},
    {103, "dd/mm/yyyy", nullptr},
    {104, "dd.mm.yyyy", nullptr},
    {105, "dd-mm-yyyy", nullptr},
    {106, "dd mon yyyy", nullptr},
    {107, "Mon dd, yyyy", nullptr},
    {110, "mm-dd-yyyy", nullptr},
    {111, "yyyy/mm/dd", nullptr},
    {112, "yyyymmdd", nullptr},
    {126, "yyyy-mm-dd\"T\"hh24:mi:ss.fftzh:tzm", "yyyy-mm-dd\"T\"hh24:mi:ss.ff\"tzh:tzm\""},
    {127, "yyyy-mm-dd\"T\"hh24:mi:ss.ff", "yyyy-mm-dd\"T\"hh24:mi:ss.ff\"Z\""},
    {130, "dd mon yyyy hh:mi:ss.ms AM", "dd mon yyyy hh:mi:ss.ms AM TZH:TZM"},
    {131, "dd/mm/yyyy hh:mi:ss.ms AM", "dd/mm/yyyy hh:mi:ss.ms AM TZH:TZM"},
};

} // namespace

WV_EXPORT int32_t wvdt_to_char(const uint8_t *dt, char *buf)
{
    return datetime_text(dt, buf, false);
}

WV_EXPORT int32_t wvdt2_to_char(const uint8_t *dt, char *buf)
{
    return datetime_text(dt, buf, true);
}

WV_EXPORT int32_t wv_date_to_char(const uint8_t *date, char *buf)
{
    if (wvdt_date_validate(date) != 0)
        return 0;
    int32_t y, mo, d;
    wv_date_decode(date, &y, &mo, &d);
    snprintf(buf, WVDT_TEXT_MAX, "%s%0*d-%02d-%02d", y < 0 ? "-" : "", wvt::year_width(),
             y < 0 ? -y : y, mo, d);
    return 1;
}

// A zero fraction adds nothing, so 10:05:00 with 0 µs prints without a dot.
WV_EXPORT int32_t wv_time_to_char(const uint8_t *time, char *buf)
{
    if (wvdt_time_validate(time) != 0)
        return 0;
    int32_t h, mi, s, us;
    wv_time_decode(time, &h, &mi, &s, &us);
    const int32_t len = snprintf(buf, WVDT_TEXT_MAX, "%02d:%02d:%02d", h, mi, s);
    put_fraction(buf, len, us, 6);
    return 1;
}

// A null text is parsed as length 0. A negative code returns without touching dt; any other code
// still encodes the parsed value and is passed back.
WV_EXPORT int32_t wvdt_from_char(const char *text, uint8_t *dt)
{
    wvtime v{};
    const int32_t rc =
        wvtime_from_char_ex(text, text == nullptr ? 0 : static_cast<int32_t>(strlen(text)), &v);
    if (rc < 0)
        return rc;
    wvdt_encode_fast(&v, dt);
    return rc;
}

// Stores whole seconds through the pointer and returns the microseconds of the same reading.
WV_EXPORT int32_t wv_get_micro_sec(uint64_t *seconds)
{
    int64_t s = 0;
    int32_t us = 0;
    wvt::wall_clock(&s, &us);
    *seconds = static_cast<uint64_t>(s);
    return us;
}

WV_EXPORT uint64_t wv_get_time_with_micro(void)
{
    uint64_t s = 0;
    const int32_t us = wv_get_micro_sec(&s);
    return s << kMicroBits | static_cast<uint64_t>(us);
}

WV_EXPORT void wv_time_with_micro_split(uint64_t word, uint64_t *seconds, uint32_t *microseconds)
{
    *seconds = word >> kMicroBits;
    *microseconds = static_cast<uint32_t>(word & kMicroMask);
}

// Gives only the milliseconds within the current second, 0 to 999; the seconds are read and
// dropped.
WV_EXPORT int32_t wv_get_millisec(void)
{
    uint64_t s = 0;
    return wv_get_micro_sec(&s) / 1000;
}

// Any nonzero code from parsing is returned as is, and the word is written only on full success.
WV_EXPORT int32_t char_to_time(const char *text, uint64_t *word)
{
    uint8_t dt[WVDT_DATETIME_LEN];
    const int32_t rc = wvdt_from_char(text, dt);
    if (rc != 0)
        return rc;
    const int64_t t = wvdt_to_time(dt);
    // No system time (before 1970 on some C libraries, or beyond time_t):
    // a word of -1 would read back as a date far in the future.
    if (t < 0)
        return EC_INVALID_DATETIME;
    *word = static_cast<uint64_t>(t) << kMicroBits | static_cast<uint64_t>(wvdt_get_msec(dt));
    return 0;
}

// Always returns 1; a value that fails validation leaves an empty string instead of text.
WV_EXPORT int32_t time_to_char(uint64_t word, char *buf)
{
    uint64_t s = 0;
    uint32_t us = 0;
    wv_time_with_micro_split(word, &s, &us);
    uint8_t dt[WVDT_DATETIME_LEN];
    wvdt_from_time_ex(static_cast<int64_t>(s), static_cast<int32_t>(us), dt);
    if (wvdt_to_char(dt, buf) == 0)
        buf[0] = '\0';
    return 1;
}

WV_EXPORT wvtime wvtime_cvt_rrec_time(uint64_t word)
{
    uint64_t s = 0;
    uint32_t us = 0;
    wv_time_with_micro_split(word, &s, &us);
    return wvtime_from_unix_time_2(static_cast<int64_t>(s), static_cast<int32_t>(us), 6);
}

// The scan is linear and returns the first entry with that number. Style 8 with selector 3 gives
// "hh24:mi:ss TZH:TZM", while style 23 gives "yyyy-mm-dd" for every selector because it has no
// zoned text. An unknown style gives null.
WV_EXPORT const char *wvdt_fmt_str_by_style(int32_t style, int32_t selector)
{
    for (const Style &st : kStyles) {
        if (st.style == style)
            return selector == 3 && st.zoned != nullptr ? st.zoned : st.plain;
    }
    return nullptr;
}
