// Fuzz target of the SQL date functions that read caller text: weekday
// names and numbers, EXTRACT from a literal, and SCNs of any millisecond
// count. Input: a selector byte, a byte of settings, then the text (taken
// with its length for EXTRACT, NUL-terminated for the weekday reader, as
// eight bytes for the SCN).
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "base/codec.h"
#include "fuzz_check.h"
#include "wv/calc_var.h"
#include "wv/wvtime_func.h"
#include "wv/wvtime_literal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    wv::ByteReader in(data, size);
    const uint8_t sel = in.u8();
    const uint8_t setting = in.u8();
    if (in.failed())
        return 0;
    const size_t n = in.left();
    const uint8_t *rest = in.bytes(n);
    // An exact-size copy, so that a read past the text is caught.
    std::vector<char> text(rest, rest + n);
    switch (sel % 3) {
    case 0: {
        const std::string z(text.begin(), text.end()); // stops at the first NUL
        const int32_t d = wvtime_convert_weekday(setting % 4 == 3 ? 1000 : setting % 4, z.c_str());
        FUZZ_CHECK(d >= 0 && d <= 8 && d != 7, "weekday %d", d);
        break;
    }
    case 1: {
        global_calc_var.compatible_mode = setting % 8;
        for (int32_t unit : {1, 2, 3, 4, 5, 6, 7, 10, 14}) {
            int32_t out = -12345;
            const int32_t rc = wvtime_parse_extract_str(
                unit, text.data(), static_cast<int32_t>(text.size()), (setting >> 3) % 8, &out);
            FUZZ_CHECK(rc == 0 || rc == WVTIME_EMPTY_TEXT || rc == EC_INVALID_DATETIME ||
                           rc == EC_INVALID_PARAM_VALUE,
                       "code %d", rc);
            FUZZ_CHECK(rc == 0 || out == -12345, "output written on failure");
            FUZZ_CHECK(rc != 0 || unit != 2 || (out >= 1 && out <= 12), "month %d", out);
        }
        global_calc_var.compatible_mode = 0;
        break;
    }
    default: {
        wv::ByteReader r(text.data(), text.size());
        const int64_t ms = r.i64le();
        if (r.failed())
            return 0;
        const int64_t scn = wvtime_get_orascn_by_unix_msec(ms);
        int64_t seconds = 0;
        int32_t milli = -1;
        wvtime_orascn_decode(scn, &seconds, &milli);
        FUZZ_CHECK(milli >= 0 && milli <= 999, "milliseconds %d", milli);
        // Within the range whose seconds fit the high bits, the SCN gives
        // back the floored second.
        if (ms > -(INT64_C(1) << 62) && ms < (INT64_C(1) << 62)) {
            const int64_t floored = ms / 1000 - (ms % 1000 < 0 ? 1 : 0);
            FUZZ_CHECK(seconds == floored, "seconds %lld of %lld", static_cast<long long>(seconds),
                       static_cast<long long>(ms));
            FUZZ_CHECK(ms - floored * 1000 == milli, "milliseconds of %lld",
                       static_cast<long long>(ms));
        }
        break;
    }
    }
    return 0;
}
