// Fuzz target of the date/time literal reader, as bound parameters and
// casts bring text to it. Whatever it reads is a valid value, and the
// value's default text reads back to the same value. Input: a byte of
// settings (compatibility mode, fraction digits, entry flags), then the
// text, which the reader takes with its length (no terminator).
#include <stdint.h>
#include <string.h>

#include <vector>

#include "base/codec.h"
#include "fuzz_check.h"
#include "wv/calc_var.h"
#include "wv/wvtime_ivl.h"
#include "wv/wvtime_literal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    wv::ByteReader in(data, size);
    const uint8_t setting = in.u8();
    if (in.failed())
        return 0;
    const size_t n = in.left();
    // An exact-size copy, so that a read past the text is caught.
    const uint8_t *rest = in.bytes(n);
    std::vector<char> text(rest, rest + n);
    global_calc_var.compatible_mode = setting % 8;
    global_calc_var.datetime9_mode = (setting >> 3) & 1;
    int32_t flags = (setting >> 4) % 3;
    int32_t prec = 0, state = 0;
    wvtime v{};
    if (wvtime_from_char_ex_new2(text.data(), static_cast<int32_t>(n), &v, &flags, &prec, &state) !=
        1)
        return 0;
    FUZZ_CHECK(state >= 1 && state <= 10, "state %d", state);
    FUZZ_CHECK(prec == 0 || prec == 6 || prec == 9, "precision %d", prec);
    if (flags & 4) {
        FUZZ_CHECK(wvtime_is_empty(&v), "empty text without the empty value");
        return 0;
    }
    FUZZ_CHECK(wvtime_datetime_validate(v) == 0, "a read value is not valid");
    FUZZ_CHECK(v.zone == WVTIME_NO_ZONE || (v.zone >= -779 && v.zone <= 840), "zone %d", v.zone);
    const int32_t type =
        v.zone == WVTIME_NO_ZONE ? WVTIME_TYPE_DATETIME9 : WVTIME_TYPE_DATETIME9_TZ;
    char buf[WVTIME_TEXT_MAX + 1];
    FUZZ_CHECK(wvtime_to_char(&v, type, 9, buf) == 0, "writer refused a read value");
    global_calc_var.compatible_mode = 0;
    wvtime back{};
    int32_t p2 = 0;
    global_calc_var.datetime9_mode = 1;
    FUZZ_CHECK(wvtime_from_char_ex3(buf, static_cast<int32_t>(strlen(buf)), type, &back, &p2) == 0,
               "own text refused: %s", buf);
    FUZZ_CHECK(memcmp(&back, &v, sizeof v) == 0, "own text read back differs: %s", buf);
    return 0;
}
