// Fuzz target of the packed date/time forms as rows and replies carry them:
// a form of a chosen type code is validated and unpacked; a valid one packs
// back to the same fields, the fast and the field decoders agree on any
// bytes, and arithmetic on a valid unpacked value gives a valid value or a
// code.
// Input: a byte choosing the type code and the compatibility mode, 8 bytes
// of a unit count, a byte choosing the unit, then the packed form.
#include <math.h>
#include <stdint.h>
#include <string.h>

#include "base/codec.h"
#include "fuzz_check.h"
#include "wv/calc_var.h"
#include "wv/wvdt.h"

namespace
{

struct Form {
    int32_t type;
    size_t len;
    bool has_date;
    int32_t nano; // -1: no time part
    size_t zone_at;
};

const Form kForms[] = {
    {WVDT_TYPE_DATE, 3, true, -1, 0},         {WVDT_TYPE_TIME, 5, false, 0, 0},
    {WVDT_TYPE_DATETIME, 8, true, 0, 0},      {WVDT_TYPE_TIME_TZ, 7, false, 0, 5},
    {WVDT_TYPE_DATETIME_TZ, 10, true, 0, 8},  {WVDT_TYPE_DATETIME9, 9, true, 1, 0},
    {WVDT_TYPE_DATETIME9_TZ, 11, true, 1, 9},
};

bool valid_form(const Form &f, const uint8_t *p)
{
    if (f.has_date && wvdt_date_validate(p) != 0)
        return false;
    if (f.nano >= 0) {
        const uint8_t *t = f.has_date ? p + 3 : p;
        if ((f.nano ? wvdt2_time_validate(t) : wvdt_time_validate(t)) != 0)
            return false;
    }
    return f.zone_at == 0 ||
           wvtime_tz_validate(static_cast<int16_t>(wv::load_le16(p + f.zone_at))) == 0;
}

bool valid_value(const wvtime &v)
{
    int32_t y, mo, d, h, mi, s, ns;
    int16_t z;
    wvtime_decode(&v, &y, &mo, &d, &h, &mi, &s, &ns, &z);
    return wvtime_date_validate(y, mo, d) == 0 && wvtime_time_validate(h, mi, s, ns) == 0 &&
           wvtime_tz_validate(z) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    wv::ByteReader in(data, size);
    const uint8_t choice = in.u8();
    const uint64_t count = in.u64le();
    const uint8_t unit = in.u8();
    const Form &f = kForms[(choice & 0x0F) % (sizeof kForms / sizeof kForms[0])];
    uint8_t p[16] = {};
    if (!in.ok() || !in.copy(p, f.len))
        return 0;
    global_calc_var.compatible_mode = choice >> 5;

    // The fast decoder of DATETIME forms reads what the field codec reads.
    if (f.type == WVDT_TYPE_DATETIME || f.type == WVDT_TYPE_DATETIME9) {
        wvtime fast;
        wvdt_decode_fast_low(p, f.nano, &fast);
        int32_t x[7];
        (f.nano ? wvdt2_decode : wvdt_decode)(p, &x[0], &x[1], &x[2], &x[3], &x[4], &x[5], &x[6]);
        int32_t y[7];
        int16_t z;
        wvtime_decode(&fast, &y[0], &y[1], &y[2], &y[3], &y[4], &y[5], &y[6], &z);
        x[6] = f.nano ? x[6] : x[6] * 1000;
        FUZZ_CHECK(memcmp(x, y, sizeof x) == 0 && z == WVTIME_NO_ZONE, "type %d", f.type);
    }

    const wvtime v = wvtime_from_rec4(p, f.type, 0, 0);
    const bool empty_date = f.has_date && p[0] == 0 && p[1] == 0 && p[2] == 0;
    if (!valid_form(f, p) || empty_date)
        return 0;
    FUZZ_CHECK(valid_value(v), "a valid form of type %d unpacked to an invalid value", f.type);

    // Packed again, the form reads back as the same value.
    uint8_t again[16];
    const int32_t n = wvtime_write_to_rec4(&v, f.type, again, 0, 0);
    FUZZ_CHECK(static_cast<size_t>(n) == f.len, "type %d wrote %d bytes", f.type, n);
    const wvtime back = wvtime_from_rec4(again, f.type, 0, 0);
    FUZZ_CHECK(memcmp(&back, &v, sizeof v) == 0, "type %d does not round-trip", f.type);
    if (f.has_date) {
        const int32_t w = wv_date_day_of_week(p);
        FUZZ_CHECK((w >= 0 && w <= 6) || wvdt_get_year(p) <= 0, "weekday %d", w);
    }

    // Arithmetic on the valid value: a valid value or a code, never an
    // invalid value reported as success.
    wvtime out;
    const int64_t signed_count = static_cast<int64_t>(count);
    const int32_t rc = wvtime_add_by_fmt(&v, unit % 16, signed_count, &out);
    FUZZ_CHECK(rc <= 0, "add_by_fmt gave %d", rc);
    if (rc == 0)
        FUZZ_CHECK(valid_value(out), "unit %d count %lld gave an invalid value", unit % 16,
                   static_cast<long long>(signed_count));
    double days;
    memcpy(&days, &count, sizeof days);
    for (int32_t (*op)(const wvtime *, wvtime *, double) :
         {datetime_add_number, datetime_sub_number, wvtime_date_add_number}) {
        if (op(&v, &out, days) == 0)
            FUZZ_CHECK(valid_value(out), "%g days gave an invalid value", days);
    }

    // Written with a local-zone shift: refused or shifted by exactly that
    // (a date inside the gap of 1582 becomes 1582-10-15 when it moves).
    const int16_t minutes = static_cast<int16_t>(count);
    const bool in_gap = wvtime_cmp_with_glgl(v.year, v.month, v.day) == 0;
    const bool reversible = minutes != INT16_MIN; // its negation is itself
    if (wvtime_write_to_rec4(&v, f.type, again, 1, minutes) > 0 && !in_gap && reversible &&
        (f.type == WVDT_TYPE_DATETIME || f.type == WVDT_TYPE_DATETIME9)) {
        const wvtime shifted = wvtime_from_rec4(again, f.type, 1, -minutes);
        FUZZ_CHECK(memcmp(&shifted, &v, sizeof v) == 0, "shift by %d does not come back", minutes);
    }
    global_calc_var.compatible_mode = 0;
    return 0;
}
