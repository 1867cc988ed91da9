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
    // The reader's steps called alone, as a host may call them: a separator
    // run from each of the first places, and the leading digit run as a
    // final run (which reads nothing after it).
    const int32_t len = static_cast<int32_t>(n);
    const int32_t step_state = 1 + setting % 10;
    for (int32_t at = 0; at < len && at < 256; ++at) {
        int32_t pos = at, t_mark = 0;
        char zsign = 0;
        if (wvtime_from_char_jump_separator(text.data(), len, &pos, '.', step_state, &t_mark,
                                            &zsign))
            FUZZ_CHECK(pos >= at && pos <= len, "separator run ends at %d", pos);
    }
    int32_t digits = 0;
    while (digits < len && text[static_cast<size_t>(digits)] >= '0' &&
           text[static_cast<size_t>(digits)] <= '9')
        ++digits;
    {
        wvtime w{};
        int32_t st = step_state, p = 0, zone = 0, fl = 0;
        if (wvtime_from_char_ex_new2_low(text.data(), &w, digits, &st, &p, '+', '.', &zone, &fl, 1))
            FUZZ_CHECK(st >= 1 && st <= 10, "field reader state %d", st);
    }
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
    // The text is read back in mode 0, whose years are the digits as
    // written; year 0 (which modes 3 and 4 take from four digits) has no
    // text there.
    if (v.year == 0)
        return 0;
    global_calc_var.compatible_mode = 0;
    wvtime back{};
    int32_t p2 = 0;
    global_calc_var.datetime9_mode = 1;
    FUZZ_CHECK(wvtime_from_char_ex3(buf, static_cast<int32_t>(strlen(buf)), type, &back, &p2) == 0,
               "own text refused: %s", buf);
    FUZZ_CHECK(memcmp(&back, &v, sizeof v) == 0, "own text read back differs: %s", buf);
    return 0;
}
