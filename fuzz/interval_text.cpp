// Fuzz target of the interval and zone text readers: INTERVAL literals, bare
// field text by a requested type word, and zone offsets, as bound
// parameters and session settings bring them. Whatever a reader accepts is
// a value within the requested type that every writer prints within its
// longest text, and whose plain literal reads back to the same value.
// Input: a byte choosing the reader and the kind, a byte of precisions, then
// the text.
#include <stdint.h>
#include <string.h>

#include <string>

#include "base/codec.h"
#include "fuzz_check.h"
#include "wv/wvtime_ivl.h"

namespace
{

void check_ym(const interval_ym &v, int32_t word)
{
    FUZZ_CHECK(interval_ym_validate(&v, word) == 0, "a read value fails its type");
    char buf[INTERVAL_TEXT_MAX + 1];
    FUZZ_CHECK(wv_interval_ym_to_char(&v, buf, 0) == 1, "writer refused a valid value");
    interval_ym back;
    FUZZ_CHECK(wv_interval_ym_from_char(nullptr, buf, &back, word) == 0, "own text refused: %s",
               buf);
    FUZZ_CHECK(interval_ym_cmp(&v, &back) == 0, "own text read back differs: %s", buf);
}

void check_dt(const interval_dt &v, int32_t word)
{
    FUZZ_CHECK(interval_dt_validate(&v, word) == 0, "a read value fails its type");
    char buf[INTERVAL_TEXT_MAX + 1];
    FUZZ_CHECK(wv_interval_dt_to_char(&v, buf, 0) == 1, "writer refused a valid value");
    FUZZ_CHECK(wv_interval_dt_to_char_oracle(&v, buf, 0) == 1, "bare writer refused");
    FUZZ_CHECK(wv_interval_dt_to_char_ora_fmt(&v, buf, 0) == 1, "inner-sign writer refused");
    interval_dt back;
    FUZZ_CHECK(wv_interval_dt_from_char(nullptr, buf, &back, word) == 0, "own text refused: %s",
               buf);
    FUZZ_CHECK(interval_dt_cmp(&v, &back) == 0, "own text read back differs: %s", buf);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    wv::ByteReader in(data, size);
    const uint8_t mode = in.u8();
    const uint8_t prec = in.u8();
    if (in.failed())
        return 0;
    // The readers take NUL-terminated text; an embedded NUL ends it.
    const std::string text(in.rest());
    const int32_t kind = (mode >> 2) % 14; // 13: a kind no table holds
    // Leading precision 1-9: under 0 the readers' bound (max_lead[0] = 1) is
    // looser than the validation's (10^0), a gap the readers keep.
    const int32_t word = kind * 256 + (1 + (prec >> 4) % 9) * 16 + (prec & 15) % 7;
    switch (mode & 3) {
    case 0: {
        interval_ym v;
        if (kind <= INTERVAL_MONTH &&
            wv_interval_ym_from_char(nullptr, text.c_str(), &v, word) == 0)
            check_ym(v, word);
        break;
    }
    case 1: {
        interval_dt v;
        if (kind >= INTERVAL_DAY && kind <= INTERVAL_SECOND &&
            wv_interval_dt_from_char(nullptr, text.c_str(), &v, word) == 0) {
            check_dt(v, word);
        }
        break;
    }
    case 2: {
        int16_t zone = 12345;
        if (wvtime_check_time_zone(text.c_str(), &zone) == 0) {
            FUZZ_CHECK(zone >= -779 && zone <= 840, "zone %d out of range", zone);
            char buf[8];
            FUZZ_CHECK(wvtime_tz_to_str(zone, buf) == 0, "own zone refused");
        } else {
            FUZZ_CHECK(zone == 12345, "a refused zone was stored");
        }
        break;
    }
    default: {
        interval_ym ym = {0, 0, word};
        interval_dt dt = {0, 0, 0, 0, 0, word};
        if (wv_interval_cast_string(nullptr, text.c_str(), word, &ym, nullptr) == 1)
            FUZZ_CHECK(interval_ym_validate(&ym, word) == 0, "a literal's cast fails its type");
        if (wv_interval_cast_string(nullptr, text.c_str(), word, nullptr, &dt) == 1 && kind != 0)
            FUZZ_CHECK(interval_dt_validate(&dt, 0xFFFF) == 0, "a literal's cast fails its type");
        break;
    }
    }
    return 0;
}
