// Packed forms: their bytes, the field codec against the fast codecs, the
// validators, dispatch by type code with the local-zone shift, the 12-byte
// form, weekday (against Python), comparisons, differences and the clock.
#include <gtest/gtest.h>
#include <string.h>
#include <time.h>

#include <random>
#include <vector>

#include "clock_guard.h"
#include "oracle.h"
#include "tz_guard.h"
#include "wv/calc_var.h"
#include "wv/wvdt.h"

namespace packed_test
{
namespace
{

using Bytes = std::vector<uint8_t>;

// Sets global_calc_var.compatible_mode for one scope and puts the earlier mode back in the
// destructor, so an ASSERT that leaves the scope early still restores it for the later tests.
class ModeGuard
{
  public:
    explicit ModeGuard(int32_t mode) : saved_(global_calc_var.compatible_mode)
    {
        global_calc_var.compatible_mode = mode;
    }
    ~ModeGuard() { global_calc_var.compatible_mode = saved_; }

  private:
    // The mode in force when the guard was made.
    int32_t saved_;
};

// Packs a date into the 3-byte DATE form; the tests also build invalid dates this way, such as
// 2001-02-29, to hand to the validators.
Bytes date_bytes(int32_t y, int32_t m, int32_t d)
{
    Bytes b(3);
    wvdt_date_encode(b.data(), y, m, d);
    return b;
}

// Builds a wvtime from fields; the decoders of the forms without a zone give zone 1000 back, which
// is why most expected values here carry 1000.
wvtime value(int32_t y, int32_t mo, int32_t d, int32_t h, int32_t mi, int32_t s, int32_t ns,
             int32_t zone)
{
    wvtime v;
    wvtime_encode_without_check(&v, y, mo, d, h, mi, s, ns, zone);
    return v;
}

// Byte equality of the whole struct, so every field, zone and fraction included, has to match.
bool same(const wvtime &a, const wvtime &b)
{
    return memcmp(&a, &b, sizeof a) == 0;
}

// Used only to print failing values.
std::string show(const wvtime &v)
{
    int32_t y, mo, d, h, mi, s, ns;
    int16_t z;
    wvtime_decode(&v, &y, &mo, &d, &h, &mi, &s, &ns, &z);
    char buf[96];
    snprintf(buf, sizeof buf, "%d-%d-%d %d:%d:%d.%d zone %d", y, mo, d, h, mi, s, ns, z);
    return buf;
}

// Fixed byte patterns pin the packed layout, so any change in how fields are packed breaks these
// literals.
TEST(PackedBytes, NamedValues)
{
    EXPECT_EQ(date_bytes(-4712, 1, 1), (Bytes{0x98, 0xED, 0x08}));
    EXPECT_EQ(date_bytes(9999, 12, 31), (Bytes{0x0F, 0x27, 0xFE}));
    uint8_t dt[8];
    wvdt_encode(dt, 2001, 1, 1, 23, 59, 59, 999999);
    // Bytes 3 to 7 are the time part of the 8-byte DATETIME.
    EXPECT_EQ(Bytes(dt + 3, dt + 8), (Bytes{0x77, 0xDF, 0x7F, 0x84, 0x1E}));
    // The same through the fast encoder of the value.
    const wvtime v = value(2001, 1, 1, 23, 59, 59, 999999999, 1000);
    // The fast encoder is fed nanoseconds; its 8 bytes must equal the field encoder's bytes for
    // 999999 microseconds, so it drops the last three digits.
    uint8_t fast[8];
    wvdt_encode_fast(&v, fast);
    EXPECT_EQ(memcmp(dt, fast, 8), 0);
    // Year -1 is stored as 32767, year 10000 would read back as -22768.
    const Bytes minus_one = date_bytes(-1, 1, 1);
    EXPECT_EQ(wv_date_get_year(minus_one.data()), -1);
    EXPECT_EQ(wv_date_get_year(date_bytes(10000, 1, 1).data()), 10000 - 32768);
}

TEST(PackedFieldCodec, SettersKeepTheOtherFields)
{
    Bytes d = date_bytes(2004, 2, 29);
    wv_date_set_month(d.data(), 11);
    EXPECT_EQ(wv_date_get_year(d.data()), 2004);
    EXPECT_EQ(wv_date_get_day(d.data()), 29);
    EXPECT_EQ(wv_date_get_month(d.data()), 11);
    // Moving the year to the low end of the range must leave month 11 and day 29 in place.
    wv_date_set_year(d.data(), -4712);
    EXPECT_EQ(wv_date_get_month(d.data()), 11);
    EXPECT_EQ(wv_date_get_day(d.data()), 29);

    uint8_t t[5] = {};
    wv_time_set_hour(t, 23);
    wv_time_set_min(t, 45);
    wv_time_set_sec(t, 59);
    wv_time_set_msec(t, 999999);
    wv_time_set_hour(t, 7);
    int32_t h, mi, s, us;
    wv_time_decode(t, &h, &mi, &s, &us);
    // 7 * 10000 + 45 * 100 + 59 = 74559 checks hour, minute and second at once after the hour was
    // written a second time.
    EXPECT_EQ(h * 10000 + mi * 100 + s, 74559);
    EXPECT_EQ(us, 999999);
    // A value wider than its field spoils nothing beside it.
    wv_time_set_min(t, 0x7F);
    EXPECT_EQ(wv_time_get_hour(t), 7);
    // 0x7F needs 7 bits; the minute field keeps the low 6, 0x3F, and the hour and second beside it
    // are unchanged.
    EXPECT_EQ(wv_time_get_min(t), 0x3F);
    EXPECT_EQ(wv_time_get_sec(t), 59);
    // Bits above the fraction stay 0.
    EXPECT_EQ(t[4] >> 5, 0);

    uint8_t dt9[9] = {};
    // In the 9-byte form the fraction is nanoseconds; 999999999 fits without reaching the top bit
    // of byte 8.
    wvdt2_encode(dt9, 1, 2, 3, 4, 5, 6, 999999999);
    EXPECT_EQ(wvdt2_get_msec(dt9), 999999999);
    EXPECT_EQ(dt9[8] >> 7, 0);
    wvdt2_set_msec(dt9, 7);
    // With the flag 1 the shared body reads the nanosecond fraction, here the 7 just set.
    EXPECT_EQ(wvdt_get_msec_low(dt9, 1), 7);
    EXPECT_EQ(wvdt2_get_sec(dt9), 6);
    // 1 * 100 + 2 * 10 + 3 = 123 checks year, month and day together.
    EXPECT_EQ(wvdt2_get_year(dt9) * 100 + wvdt2_get_month(dt9) * 10 + wvdt2_get_day(dt9), 123);
    // The time part starts at byte 3 and the date part at byte 0.
    EXPECT_EQ(wvdt_get_time_from_datetime(dt9), dt9 + 3);
    EXPECT_EQ(wvdt_get_date_from_datetime(dt9), dt9);
}

// Random valid values: the fast encoder and the field codec write the same
// bytes, and both decoders give back the value (with what the form lacks
// filled in).
TEST(PackedFieldCodec, SharedBodiesServeBothDatetimeForms)
{
    // Each field's body, by its exported name, over DATETIME and
    // DATETIME(9): it reads what the slow decoder reads and writes only its
    // own bits.
    using Get = int32_t (*)(const uint8_t *, int32_t);
    using Set = void (*)(uint8_t *, int32_t, int32_t);
    // get and set take the form flag (0 the 8-byte DATETIME, 1 the 9-byte one); index is the
    // field's place among the seven decoded values and value is what gets written.
    struct Field {
        Get get;
        Set set;
        int32_t index, value;
    } const fields[] = {
        {wvdt_get_year_low, wvdt_set_year_low, 0, -4712},
        {wvdt_get_month_low, wvdt_set_month_low, 1, 12},
        {wvdt_get_day_low, wvdt_set_day_low, 2, 31},
        {wvdt_get_hour_low, wvdt_set_hour_low, 3, 23},
        {wvdt_get_min_low, wvdt_set_min_low, 4, 59},
        {wvdt_get_sec_low, wvdt_set_sec_low, 5, 58},
    };
    // The fraction is microseconds for flag 0 and nanoseconds for flag 1; writing day 31 into
    // February shows the decoders return what is stored without checking it.
    for (int32_t nano : {0, 1}) {
        const int32_t start[7] = {2024, 2, 29, 13, 14, 15, nano ? 999999999 : 999999};
        for (const Field &f : fields) {
            uint8_t dt[9] = {};
            if (nano)
                wvdt2_encode(dt, start[0], start[1], start[2], start[3], start[4], start[5],
                             start[6]);
            else
                wvdt_encode(dt, start[0], start[1], start[2], start[3], start[4], start[5],
                            start[6]);
            EXPECT_EQ(f.get(dt, nano), start[f.index]) << nano << " field " << f.index;
            f.set(dt, f.value, nano);
            int32_t got[7];
            if (nano)
                wvdt2_decode(dt, &got[0], &got[1], &got[2], &got[3], &got[4], &got[5], &got[6]);
            else
                wvdt_decode(dt, &got[0], &got[1], &got[2], &got[3], &got[4], &got[5], &got[6]);
            // Every other field must still equal its start value, so a setter that spills into a
            // neighbour fails here.
            for (int32_t i = 0; i < 7; ++i)
                EXPECT_EQ(got[i], i == f.index ? f.value : start[i])
                    << nano << " field " << f.index;
            EXPECT_EQ(f.get(dt, nano), f.value);
        }
    }
}

TEST(PackedFastCodec, FastEqualsFieldCodecEqualsIdentity)
{
    // A fixed seed makes a failing draw repeat on every run.
    std::mt19937_64 rng(103);
    for (int i = 0; i < 100000; ++i) {
        // rng() % 14712 is 0..14711, so years run from -4712 to 9999.
        const int32_t y = static_cast<int32_t>(rng() % 14712) - 4712;
        // Days stop at 28 so that every month drawn is valid.
        const int32_t mo = rng() % 12 + 1, d = rng() % 28 + 1, h = rng() % 24, mi = rng() % 60,
                      s = rng() % 60, ns = rng() % 1000000000;
        // Every fifth value has zone 1000; the rest get -779..840, that is 0..1619 shifted down by
        // 779.
        const int32_t zone = i % 5 == 0 ? 1000 : static_cast<int32_t>(rng() % 1620) - 779;
        const wvtime v = value(y, mo, d, h, mi, s, ns, zone);
        // The 8-byte forms keep microseconds, so the expectations for them truncate the
        // nanoseconds.
        const int32_t us = ns / 1000;

        uint8_t fast[16], slow[16];
        wvdt_encode_fast(&v, fast);
        wvdt_encode(slow, y, mo, d, h, mi, s, us);
        ASSERT_EQ(memcmp(fast, slow, 8), 0) << show(v);
        wvtime back;
        wvdt_decode_fast(fast, &back);
        // Decoding the 8-byte form gives zone 1000 and the truncated fraction.
        ASSERT_TRUE(same(back, value(y, mo, d, h, mi, s, us * 1000, 1000))) << show(v);
        int32_t f[7];
        wvdt_decode(fast, &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6]);
        ASSERT_EQ(std::vector<int32_t>(f, f + 7), (std::vector<int32_t>{y, mo, d, h, mi, s, us}));

        wvdt2_encode_fast(&v, fast);
        wvdt2_encode(slow, y, mo, d, h, mi, s, ns);
        ASSERT_EQ(memcmp(fast, slow, 9), 0) << show(v);
        wvdt2_decode_fast(fast, &back);
        ASSERT_TRUE(same(back, value(y, mo, d, h, mi, s, ns, 1000))) << show(v);
        wvdt2_decode(fast, &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6]);
        ASSERT_EQ(f[6], ns);

        wvdt_date_encode_fast(&v, fast);
        wvdt_date_encode(slow, y, mo, d);
        ASSERT_EQ(memcmp(fast, slow, 3), 0);
        wv_date_decode_fast(fast, &back);
        ASSERT_TRUE(same(back, value(y, mo, d, 0, 0, 0, 0, 1000)));

        // The 5-byte TIME form is built again with the setters to compare bytes; decoding it gives
        // the date 1900-01-01.
        wvdt_time_encode_fast(&v, fast);
        memset(slow, 0, 5);
        wv_time_set_hour(slow, h);
        wv_time_set_min(slow, mi);
        wv_time_set_sec(slow, s);
        wv_time_set_msec(slow, us);
        ASSERT_EQ(memcmp(fast, slow, 5), 0);
        wv_time_decode_fast(fast, &back);
        ASSERT_TRUE(same(back, value(1900, 1, 1, h, mi, s, us * 1000, 1000)));

        // The forms with a zone keep it; only the 9-byte form with a zone gives v back exactly,
        // since it alone keeps the nanoseconds as well.
        wvdt_time_tz_encode_fast(&v, fast);
        wv_time_tz_decode_fast(fast, &back);
        ASSERT_TRUE(same(back, value(1900, 1, 1, h, mi, s, us * 1000, zone)));
        wvdt_tz_encode_fast(&v, fast);
        wvdt_tz_decode_fast(fast, &back);
        ASSERT_TRUE(same(back, value(y, mo, d, h, mi, s, us * 1000, zone)));
        wvdt2_tz_encode_fast(&v, fast);
        wvdt2_tz_decode_fast(fast, &back);
        ASSERT_TRUE(same(back, v)) << show(v);
    }
}

// Any bytes at all: the fast decoders read the fields the field codec reads.
TEST(PackedFastCodec, FastDecodersReadWhatTheFieldCodecReads)
{
    std::mt19937_64 rng(104);
    for (int i = 0; i < 100000; ++i) {
        // Random bytes, so fields outside their ranges are read too.
        uint8_t p[11];
        for (auto &b : p)
            b = static_cast<uint8_t>(rng());
        for (int32_t nano : {0, 1}) {
            wvtime v;
            wvdt_decode_fast_low(p, nano, &v);
            int32_t f[7];
            if (nano)
                wvdt2_decode(p, &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6]);
            else
                wvdt_decode(p, &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6]);
            // The 8-byte fraction is microseconds and is scaled to the nanoseconds the value
            // holds.
            const int64_t ns = nano ? f[6] : int64_t{f[6]} * 1000;
            ASSERT_TRUE(
                same(v, value(f[0], f[1], f[2], f[3], f[4], f[5], static_cast<int32_t>(ns), 1000)))
                << show(v);
        }
    }
}

TEST(PackedValidate, RefusedForms)
{
    const Bytes zero{0, 0, 0};
    EXPECT_EQ(wvdt_date_validate(zero.data()), 0);
    struct {
        int32_t y, m, d;
    } bad_dates[] = {{0, 1, 0},     {2001, 2, 29}, {2001, 13, 1},   {2001, 0, 1},
                     {2001, 4, 31}, {10000, 1, 1}, {-4713, 12, 31}, {1900, 2, 29}};
    for (const auto &c : bad_dates)
        EXPECT_EQ(wvdt_date_validate(date_bytes(c.y, c.m, c.d).data()), EC_INVALID_DATE)
            << c.y << "-" << c.m << "-" << c.d;
    // 1582-10-10 lies in the days the calendar change skipped, yet it validates.
    EXPECT_EQ(wvdt_date_validate(date_bytes(1582, 10, 10).data()), 0);
    EXPECT_EQ(wvdt_date_validate(date_bytes(-4712, 1, 1).data()), 0);
    {
        // Under mode 4 year 0 has no Feb 29; once the guard restores the earlier mode the same
        // date passes.
        ModeGuard guard(4);
        EXPECT_EQ(wvdt_date_validate(date_bytes(0, 2, 29).data()), EC_INVALID_DATE);
    }
    EXPECT_EQ(wvdt_date_validate(date_bytes(0, 2, 29).data()), 0);

    // frac is microseconds when nano is 0 and nanoseconds when it is 1; rc is the expected result.
    struct {
        int32_t h, mi, s, frac, nano, rc;
    } times[] = {
        {23, 59, 59, 999999, 0, 0},
        {24, 0, 0, 0, 0, EC_INVALID_DATE},
        {0, 60, 0, 0, 0, EC_INVALID_DATE},
        {0, 0, 60, 0, 0, EC_INVALID_DATE},
        {0, 0, 0, 1000000, 0, EC_INVALID_DATE},
        {23, 59, 59, 999999999, 1, 0},
        {0, 0, 0, 1000000000, 1, EC_INVALID_DATE},
        {31, 63, 63, 0, 1, EC_INVALID_DATE},
    };
    for (const auto &c : times) {
        uint8_t dt[9];
        // The time part sits at dt + 3 in both forms, so the time and datetime validators read the
        // same bytes.
        wvdt_encode_low(dt, c.nano, 2001, 1, 1, c.h, c.mi, c.s, c.frac);
        EXPECT_EQ(c.nano ? wvdt2_time_validate(dt + 3) : wvdt_time_validate(dt + 3), c.rc)
            << c.h << ":" << c.mi << ":" << c.s << "." << c.frac;
        EXPECT_EQ(c.nano ? wvdt2_datetime_validate(dt) : wvdt_datetime_validate(dt), c.rc);
        // Day 0 makes the datetime invalid whatever its time.
        wv_date_set_day(dt, 0);
        EXPECT_EQ(c.nano ? wvdt2_datetime_validate(dt) : wvdt_datetime_validate(dt),
                  EC_INVALID_DATE);
    }
}

TEST(PackedDispatch, FormsByTypeCode)
{
    // Nanoseconds and zone -300 show what each form drops.
    const wvtime v = value(2001, 2, 3, 4, 5, 6, 123456789, -300);
    // len is the bytes written for the type and back is what reading them gives.
    struct {
        int32_t type, len;
        wvtime back;
    } cases[] = {
        {WVDT_TYPE_DATE, 3, value(2001, 2, 3, 0, 0, 0, 0, 1000)},
        {WVDT_TYPE_TIME, 5, value(1900, 1, 1, 4, 5, 6, 123456000, 1000)},
        {WVDT_TYPE_DATETIME, 8, value(2001, 2, 3, 4, 5, 6, 123456000, 1000)},
        {WVDT_TYPE_TIME_TZ, 7, value(1900, 1, 1, 4, 5, 6, 123456000, -300)},
        {WVDT_TYPE_DATETIME_TZ, 10, value(2001, 2, 3, 4, 5, 6, 123456000, -300)},
        {WVDT_TYPE_DATETIME9, 9, value(2001, 2, 3, 4, 5, 6, 123456789, 1000)},
        {WVDT_TYPE_DATETIME9_TZ, 11, v},
    };
    for (const auto &c : cases) {
        uint8_t out[16];
        // The 0xEE fill shows any byte written past the form.
        memset(out, 0xEE, sizeof out);
        // The fourth argument turns the local-zone shift on and the fifth gives its minutes; 0
        // leaves it off here.
        EXPECT_EQ(wvtime_write_to_rec4(&v, c.type, out, 0, 60), c.len) << c.type;
        EXPECT_EQ(out[c.len], 0xEE) << c.type; // nothing past the form
        EXPECT_TRUE(same(wvtime_from_rec4(out, c.type, 0, 60), c.back))
            << c.type << ": " << show(wvtime_from_rec4(out, c.type, 0, 60));
        // The zone shift applies to DATETIME and DATETIME(9) only.
        if (c.type != WVDT_TYPE_DATETIME && c.type != WVDT_TYPE_DATETIME9) {
            uint8_t shifted[16];
            EXPECT_EQ(wvtime_write_to_rec4(&v, c.type, shifted, 1, 60), c.len);
            EXPECT_EQ(memcmp(out, shifted, c.len), 0) << c.type;
        }
    }
    // Codes outside the seven forms write 0 bytes and read back as the all-zero value.
    for (int32_t type : {0, 13, 17, 21, 24, 25, 28, -1}) {
        uint8_t out[16] = {};
        EXPECT_EQ(wvtime_write_to_rec4(&v, type, out, 0, 0), 0);
        const wvtime zero{};
        EXPECT_TRUE(same(wvtime_from_rec4(out, type, 0, 0), zero));
    }
}

TEST(PackedDispatch, LocalZoneShift)
{
    // Writing with -20 minutes moves 2001-01-01 00:10 back across the year to 2000-12-31 23:50;
    // reading with +20 restores v.
    const wvtime v = value(2001, 1, 1, 0, 10, 0, 5000, 1000);
    for (int32_t type : {WVDT_TYPE_DATETIME, WVDT_TYPE_DATETIME9}) {
        uint8_t out[9];
        ASSERT_GT(wvtime_write_to_rec4(&v, type, out, 1, -20), 0);
        EXPECT_TRUE(
            same(wvtime_from_rec4(out, type, 0, 0), value(2000, 12, 31, 23, 50, 0, 5000, 1000)));
        EXPECT_TRUE(same(wvtime_from_rec4(out, type, 1, 20), v));
        // Only the low 16 bits of the minutes count.
        ASSERT_GT(wvtime_write_to_rec4(&v, type, out, 1, 0x10000), 0);
        EXPECT_TRUE(same(wvtime_from_rec4(out, type, 0, 0), v));
    }
    // A value the shift takes out of range is refused, not stored unshifted.
    const wvtime last = value(9999, 12, 31, 23, 30, 0, 0, 1000);
    uint8_t out[9];
    memset(out, 0xEE, sizeof out);
    EXPECT_EQ(wvtime_write_to_rec4(&last, WVDT_TYPE_DATETIME, out, 1, 60), 0);
    EXPECT_EQ(out[0], 0xEE);
    EXPECT_EQ(wvtime_write_to_rec4(&last, WVDT_TYPE_DATETIME, out, 1, 29), 8);
    const wvtime first = value(-4712, 1, 1, 0, 0, 0, 0, 1000);
    // One minute before the first day of -4712 is out of range too.
    EXPECT_EQ(wvtime_write_to_rec4(&first, WVDT_TYPE_DATETIME9, out, 1, -1), 0);
    // Reading back, a shift that fails keeps the stored value.
    ASSERT_EQ(wvtime_write_to_rec4(&last, WVDT_TYPE_DATETIME, out, 0, 0), 8);
    EXPECT_TRUE(same(wvtime_from_rec4(out, WVDT_TYPE_DATETIME, 1, 60), last));
}

TEST(PackedOrgForm, TwelveBytes)
{
    // Year -1 and zone -779 exercise negative fields in the 12-byte form.
    const wvtime v = value(-1, 12, 31, 23, 59, 58, 123456789, -779);
    uint8_t org[12];
    EXPECT_EQ(wvtime_to_org_fmt(&v, org), 12);
    const uint8_t want[12] = {0xFF, 0xFF, 12, 31, 23, 59, 58, 0x40, 0xE2, 0x01, 0xF5, 0xFC};
    EXPECT_EQ(memcmp(org, want, 12), 0);
    wvtime back;
    // The form holds microseconds, so 123456789 ns reads back as 123456000.
    EXPECT_EQ(wvtime_from_org_fmt(org, &back), 12);
    EXPECT_TRUE(same(back, value(-1, 12, 31, 23, 59, 58, 123456000, -779)));

    uint8_t built[12];
    wvtime_org_construct(built, -1, 12, 31, 23, 59, 58, 123456, -779);
    EXPECT_EQ(memcmp(built, want, 12), 0);
    int32_t f[7];
    int16_t zone;
    wvtime_org_deconstruct(built, &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6], &zone);
    EXPECT_EQ(std::vector<int32_t>(f, f + 7),
              (std::vector<int32_t>{-1, 12, 31, 23, 59, 58, 123456}));
    EXPECT_EQ(zone, -779);

    // Microseconds beyond 999,999 would make a fraction of a second or more.
    wvtime_org_construct(built, 2001, 1, 1, 0, 0, 0, 1000000, 1000);
    wvtime untouched = v;
    // A microsecond count of 1000000 is refused with EC_INVALID_DATE and the output value is left
    // as it was.
    EXPECT_EQ(wvtime_from_org_fmt(built, &untouched), EC_INVALID_DATE);
    EXPECT_TRUE(same(untouched, v));

    // Converting to wvdt gives the 8-byte DATETIME with microseconds.
    const wvdt dt = wvtime_to_wvdt(&v);
    int32_t g[7];
    wvdt_decode(dt.bytes, &g[0], &g[1], &g[2], &g[3], &g[4], &g[5], &g[6]);
    EXPECT_EQ(std::vector<int32_t>(g, g + 7),
              (std::vector<int32_t>{-1, 12, 31, 23, 59, 58, 123456}));
}

TEST(PackedWeekday, MatchesPythonFromTheGregorianStart)
{
    // 2001-01-01, a Monday, gives 1.
    EXPECT_EQ(wv_date_day_of_week(date_bytes(2001, 1, 1).data()), 1);
    const auto months = oracle::python_months();
    ASSERT_FALSE(months.empty()) << "python3 oracle did not run";
    int mismatches = 0;
    for (const auto &pm : months) {
        for (int32_t d = pm.first; d <= pm.last; ++d) {
            uint8_t dt[8];
            wvdt_encode(dt, pm.y, pm.m, d, 12, 0, 0, 0);
            // The weekday counts up from the month's first day: weekday 3 on day 1 gives (3 + 5) %
            // 7 = 1 on day 6.
            const int32_t want = (pm.weekday + d - pm.first) % 7;
            // Both the date and datetime weekday are checked; only the first nine mismatches are
            // printed, though all are counted.
            if ((wv_date_day_of_week(dt) != want || wvdt_day_of_week(dt) != want) &&
                ++mismatches < 10)
                ADD_FAILURE() << pm.y << "-" << pm.m << "-" << d;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// Differences are day-number differences in every mode: a date plus the
// difference of two dates is the other date.
TEST(PackedCompare, OrderAndDifferences)
{
    std::mt19937_64 rng(105);
    for (int i = 0; i < 100000; ++i) {
        // i % 8 walks the modes 0 to 7 in turn.
        ModeGuard guard(i % 8);
        uint8_t a[8], b[8];
        const int32_t ya = static_cast<int32_t>(rng() % 14712) - 4712;
        // Odd i keep b in a's year, so close pairs occur often.
        const int32_t yb = i % 2 ? ya : static_cast<int32_t>(rng() % 14712) - 4712;
        wvdt_encode(a, ya, rng() % 12 + 1, rng() % 28 + 1, rng() % 24, rng() % 60, rng() % 60,
                    rng() % 1000000);
        memcpy(b, a, 8);
        // Every third b differs from a only in its fraction, which tests ordering below the
        // second.
        if (i % 3 == 0)
            wvdt_set_msec(b, rng() % 1000000);
        else
            wvdt_encode(b, yb, rng() % 12 + 1, rng() % 28 + 1, rng() % 24, rng() % 60, rng() % 60,
                        rng() % 1000000);
        // Reference day numbers come from wvtime_calc_n_days_from_zero for the stored fields.
        const int64_t na = wvtime_calc_n_days_from_zero(ya, wvdt_get_month(a), wvdt_get_day(a));
        const int64_t nb =
            wvtime_calc_n_days_from_zero(wvdt_get_year(b), wvdt_get_month(b), wvdt_get_day(b));
        ASSERT_EQ(wv_date_diff_day(a, b), na - nb);
        // A timestamp in microseconds: days to seconds, plus the time part's seconds, scaled, plus
        // the stored microseconds.
        const int64_t ta =
            (na * 86400 + wv_time_nsecs_from_midnight(a + 3)) * 1000000 + wvdt_get_msec(a);
        const int64_t tb =
            (nb * 86400 + wv_time_nsecs_from_midnight(b + 3)) * 1000000 + wvdt_get_msec(b);
        // The expected result is -1, 0 or 1, the bool ta > tb giving 0 or 1.
        ASSERT_EQ(wvdt_cmp(a, b), ta < tb ? -1 : ta > tb);
        const int64_t secs = (ta / 1000000) - (tb / 1000000);
        // The whole-second difference clamped to the int32 range is what wvdt_diff_sec must
        // return.
        const int32_t want = secs > INT32_MAX   ? INT32_MAX
                             : secs < INT32_MIN ? INT32_MIN
                                                : static_cast<int32_t>(secs);
        ASSERT_EQ(wvdt_diff_sec(a, b), want);
    }

    uint8_t a[9], b[9];
    wvdt_encode(a, 2001, 1, 1, 0, 0, 0, 0);
    wvdt_encode(b, 1901, 1, 1, 0, 0, 0, 0);
    // A century is far more than 2^31 seconds, so the result clamps in both orders.
    EXPECT_EQ(wvdt_diff_sec(a, b), INT32_MAX);
    EXPECT_EQ(wvdt_diff_sec(b, a), INT32_MIN);
    wvdt_encode(a, 2004, 3, 1, 0, 0, 0, 0);
    wvdt_encode(b, 2004, 2, 29, 0, 0, 0, 0);
    EXPECT_EQ(wv_date_diff_day(a, b), 1);
    wvdt_encode(a, 1582, 10, 15, 0, 0, 0, 0);
    wvdt_encode(b, 1582, 10, 4, 0, 0, 0, 0);
    // The count gives 11 days across the skipped dates of 1582.
    EXPECT_EQ(wvdt_diff_day(a, b), 11);
    // 68 years and a few days on either side of the int32 limit.
    wvdt_encode(a, 2038, 1, 19, 3, 14, 7, 0);
    wvdt_encode(b, 1970, 1, 1, 0, 0, 0, 0);
    EXPECT_EQ(wvdt_diff_sec(a, b), INT32_MAX);
    wvdt_set_sec(a, 8);
    EXPECT_EQ(wvdt_diff_sec(a, b), INT32_MAX);
    wvdt_set_sec(a, 6);
    EXPECT_EQ(wvdt_diff_sec(a, b), INT32_MAX - 1);
    // The modes that drop Julian century leap days from their dates still
    // count them, as the day arithmetic does.
    for (int32_t mode : {0, 1, 4, 7}) {
        ModeGuard guard(mode);
        wvdt_encode(a, 1500, 3, 1, 0, 0, 0, 0);
        wvdt_encode(b, 1500, 2, 28, 0, 0, 0, 0);
        // 1500-02-28 to 03-01 counts 2 days, so Feb 29 of 1500 is counted, and adding 2 back lands
        // on 03-01.
        EXPECT_EQ(wv_date_diff_day(a, b), 2);
        int32_t y = 1500, m = 2, d = 28;
        EXPECT_EQ(wvtime_date_add(&y, &m, &d, wv_date_diff_day(a, b)), 0);
        EXPECT_EQ(y * 10000 + m * 100 + d, 15000301);
        wvdt_encode(a, 1501, 1, 1, 0, 0, 0, 0);
        wvdt_encode(b, 1300, 1, 1, 0, 0, 0, 0);
        // 1300 to 1501 is 201 years with every fourth year leap, 1300 through 1500, which is 51
        // leap days.
        EXPECT_EQ(wv_date_diff_day(a, b), 201 * 365 + 51);
        wvdt_encode(b, 0, 1, 1, 0, 0, 0, 0);
        // From year 0 the leap years 0, 4, ..., 1500 number 376.
        EXPECT_EQ(wv_date_diff_day(a, b), 1501 * 365 + 376);
    }
    // Malformed forms still give a count: a month outside 1..12 carries into
    // the years (month 0 is December of the year before, 13 January of the
    // next, 15 March of the next), as everywhere in the library.
    wvdt_encode(a, 2001, 0, 1, 0, 0, 0, 0);
    wvdt_encode(b, 2001, 1, 1, 0, 0, 0, 0);
    // Month 0 is 2000-12-01, 31 days before; month 13 is 2002-01-01, 365 after; month 15 is
    // 2002-03-01, 59 more.
    EXPECT_EQ(wv_date_diff_day(a, b), -31);
    wvdt_encode(a, 2001, 13, 1, 0, 0, 0, 0);
    EXPECT_EQ(wv_date_diff_day(a, b), 365);
    wvdt_encode(a, 2001, 15, 1, 0, 0, 0, 0);
    EXPECT_EQ(wv_date_diff_day(a, b), 365 + 59);

    // The nanosecond time parts compare their 30-bit fractions.
    wvdt2_encode(a, 2001, 1, 1, 1, 1, 1, 999999999);
    wvdt2_encode(b, 2001, 1, 1, 1, 1, 1, 999999998);
    // The fractions differ by 1 ns, so the times order, while dates compare equal and whole
    // seconds differ by 0.
    EXPECT_EQ(wvdt2_time_cmp(a + 3, b + 3), 1);
    EXPECT_EQ(wvdt_time_cmp_low(b + 3, a + 3, 1), -1);
    EXPECT_EQ(wvdt_date_cmp(a, b), 0);
    EXPECT_EQ(wv_time_diff_sec(a + 3, b + 3), 0);
}

TEST(PackedClock, SystemTimeBothWays)
{
    // TzGuard fixes the process zone for this scope so the local conversions are repeatable.
    TzGuard tz("Europe/Berlin");
    uint8_t dt[8];
    // Summer time is in force in July: 12:00 local is 10:00 UTC.
    wvdt_encode(dt, 2021, 7, 1, 12, 0, 0, 999);
    // The 999 microseconds are dropped by the conversion to whole seconds.
    EXPECT_EQ(wvdt_to_time(dt), 1625133600);
    wvdt_encode(dt, 2021, 1, 1, 12, 0, 0, 0);
    // In January the zone is one hour ahead, so 12:00 local is 11:00 UTC.
    EXPECT_EQ(wvdt_to_time(dt), 1609498800);
    // wvdt_from_time returns the buffer it wrote, with fraction 0.
    EXPECT_EQ(wvdt_from_time(1625133600, dt), dt);
    int32_t f[7];
    wvdt_decode(dt, &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6]);
    EXPECT_EQ(std::vector<int32_t>(f, f + 7), (std::vector<int32_t>{2021, 7, 1, 12, 0, 0, 0}));
    // The extended form also stores the microseconds given.
    wvdt_from_time_ex(1609498800, 654321, dt);
    wvdt_decode(dt, &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6]);
    EXPECT_EQ(std::vector<int32_t>(f, f + 7), (std::vector<int32_t>{2021, 1, 1, 12, 0, 0, 654321}));
    // A time with no date in the calendar gives the empty date.
    wvdt_from_time(INT64_C(400000000000), dt);
    EXPECT_EQ(Bytes(dt, dt + 8), Bytes(8, 0));

    // 2024-07-04 16:05:06.123456 UTC, 18:05:06 in Berlin.
    ClockGuard clock(INT64_C(1720109106123456));
    const wvdt now = wvdt_now();
    const wvdt now_ex = wvdt_now_ex();
    for (const wvdt &n : {now, now_ex}) {
        EXPECT_EQ(wvdt_datetime_validate(n.bytes), 0);
        EXPECT_EQ(wvdt_to_time(n.bytes), 1720109106);
        wvdt_decode(n.bytes, &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6]);
        EXPECT_EQ(std::vector<int32_t>(f, f + 6), (std::vector<int32_t>{2024, 7, 4, 18, 5, 6}));
    }
    // Only the extended reading keeps the microseconds; wvdt_now stores 0.
    EXPECT_EQ(wvdt_get_msec(now_ex.bytes), 123456);
    EXPECT_EQ(wvdt_get_msec(now.bytes), 0);
}

// The local-zone move of records takes a short way for shifts under a day
// in ordinary years; it must give what the general calendar arithmetic
// gives, in both directions, also at month, leap-day and year ends and
// where the short way hands over (the 1582 change, the range's ends).
TEST(PackedDispatch, LocalZoneShiftEqualsTheCalendarArithmetic)
{
    std::mt19937 rng(20261215);
    std::vector<wvtime> values;
    // The years cover the 1582 change, century leap rules (1600 and 2000 leap, 1900 and 2100 not)
    // and both ends of the range.
    const int32_t years[] = {1582, 1600, 1601, 1900, 2000, 2024, 2100, 9998, 9999, -4712, 1};
    for (int32_t y : years)
        for (int32_t m = 1; m <= 12; ++m)
            for (int32_t d : {1, 28, 29, 30, 31})
                if (d <= wvtime_month_end_day(y, m))
                    for (int32_t h : {0, 23})
                        values.push_back(value(y, m, d, h, h == 0 ? 0 : 59, 7, 123456000, 1000));
    std::uniform_int_distribution<int32_t> year(1500, 9999), month(1, 12), hour(0, 23),
        minute(0, 59);
    for (int i = 0; i < 20000; ++i) {
        const int32_t y = year(rng), m = month(rng);
        std::uniform_int_distribution<int32_t> day(1, wvtime_month_end_day(y, m));
        values.push_back(value(y, m, day(rng), hour(rng), minute(rng), 30, 999999999, 1000));
    }
    const int32_t shifts[] = {1,   -1,   59,   -59,   60,   -60,   779,  -779,
                              840, -840, 1439, -1439, 1440, -1440, 3000, -3000};
    std::uniform_int_distribution<int32_t> any(-1500, 1500);
    int checked = 0;
    for (size_t i = 0; i < values.size(); ++i) {
        const wvtime &v = values[i];
        for (int32_t type : {WVDT_TYPE_DATETIME, WVDT_TYPE_DATETIME9}) {
            uint8_t rec[16];
            if (wvtime_write_to_rec4(&v, type, rec, 0, 0) <= 0)
                continue;
            const wvtime plain = wvtime_from_rec4(rec, type, 0, 0);
            // The first 640 values cycle through the fixed shifts; the rest draw shifts of up to
            // 1500 minutes, more than a day either way.
            const int32_t n = i < sizeof shifts / sizeof shifts[0] * 40
                                  ? shifts[i % (sizeof shifts / sizeof shifts[0])]
                                  : any(rng);
            // Reading: the shift added, or the stored value when it fails.
            wvtime want = plain;
            wvtime moved;
            // wvtime_add_by_fmt is the reference; a nonzero return means the shift left the range.
            if (wvtime_add_by_fmt(&plain, WVTIME_UNIT_MINUTE, n, &moved) == 0)
                want = moved;
            ASSERT_TRUE(same(wvtime_from_rec4(rec, type, 1, n), want))
                << show(plain) << " + " << n << " min";
            // Writing: the shifted record, or 0 when the shift fails.
            uint8_t out[16], ref[16];
            const int32_t got = wvtime_write_to_rec4(&plain, type, out, 1, n);
            if (wvtime_add_by_fmt(&plain, WVTIME_UNIT_MINUTE, n, &moved) == 0) {
                ASSERT_EQ(got, wvtime_write_to_rec4(&moved, type, ref, 0, 0)) << show(plain);
                ASSERT_EQ(memcmp(out, ref, static_cast<size_t>(got)), 0)
                    << show(plain) << " + " << n << " min";
            } else {
                ASSERT_EQ(got, 0) << show(plain) << " + " << n << " min";
            }
            // Rereading an unpacked value as its record reads back, from the
            // value itself (its zone and a fraction finer than the record).
            wvtime odd = v;
            // i % 3 gives zone 60 or 1000, so the reread must ignore the zone and match what the
            // record reads back.
            odd.zone = static_cast<int16_t>(i % 3 == 0 ? 60 : 1000);
            wvtime back;
            // wvtime_ltz_reread returns 0 for both datetime forms; for DATE it returns -1, as
            // checked at the end.
            ASSERT_EQ(wvtime_ltz_reread(&odd, type, n, &back), 0);
            ASSERT_EQ(wvtime_write_to_rec4(&odd, type, rec, 0, 0) > 0, true);
            ASSERT_TRUE(same(back, wvtime_from_rec4(rec, type, 1, n))) << show(odd) << " " << n;
            ++checked;
        }
    }
    EXPECT_GT(checked, 0);
    // Fields out of their ranges read back as the record holds them.
    const wvtime damaged[] = {
        value(2000, 13, 1, 0, 0, 0, 0, 1000), value(2000, 2, 30, 0, 0, 0, 0, 1000),
        value(2000, 1, 1, 0, 0, 61, 0, 1000), value(2000, 1, 1, 24, 60, 0, 0, 1000)};
    for (const wvtime &v : damaged)
        for (int32_t type : {WVDT_TYPE_DATETIME, WVDT_TYPE_DATETIME9})
            for (int32_t n : {0, 30, -30}) {
                uint8_t rec[16];
                wvtime back;
                ASSERT_EQ(wvtime_ltz_reread(&v, type, n, &back), 0);
                ASSERT_GT(wvtime_write_to_rec4(&v, type, rec, 0, 0), 0);
                EXPECT_TRUE(same(back, wvtime_from_rec4(rec, type, 1, n))) << show(v) << " " << n;
            }
    wvtime back;
    EXPECT_EQ(wvtime_ltz_reread(&damaged[0], WVDT_TYPE_DATE, 30, &back), -1);
}

} // namespace
} // namespace packed_test
