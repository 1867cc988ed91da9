// Stored date, time and interval fields read into typed values: each code
// against its encoder, NULL, wrong lengths, codes not read here, and the
// local-time-zone shift.
#include <string.h>

#include <vector>

#include "dop_support.h"
#include "wv/dop_life.h"
#include "wv/dop_data.h"
#include "wv/dta_var.h"
#include "wv/ntype_code.h"
#include "wv/wvdt.h"
#include "wv/wvtime_ivl.h"
#include "wv/wv_ecode.h"

namespace dop_rec_test
{
namespace
{

using Bytes = std::vector<uint8_t>;
using doptest::Session;

// Only the code and the precision are set; the length stays 0 in every case here.
ntype type_of(uint16_t code, uint16_t prec = 0)
{
    ntype t{};
    t.type = code;
    t.prec = prec;
    return t;
}

// One fixed date and time with no zone and a sub-second part, used as the input to each encoder.
wvtime sample()
{
    wvtime v{};
    v.year = 2023;
    v.month = 7;
    v.day = 14;
    v.hour = 13;
    v.minute = 45;
    v.second = 30;
    v.zone = WVTIME_NO_ZONE;
    wvtime_set_msec(&v, 123456000);
    return v;
}

TEST(DopFromRecFld, EachCodeReadsWhatItsEncoderWrote)
{
    Session s;
    wvtime v = sample();
    struct {
        uint16_t code;
        size_t len;
        void (*encode)(const wvtime *, uint8_t *);
        void (*decode)(const uint8_t *, wvtime *);
    } cases[] = {{NTYPE_DATE, 3, wvdt_date_encode_fast, wv_date_decode_fast},
                 {NTYPE_TIME, 5, wvdt_time_encode_fast, wv_time_decode_fast},
                 {NTYPE_DATETIME, 8, wvdt_encode_fast, wvdt_decode_fast},
                 {NTYPE_DATETIME2, 9, wvdt2_encode_fast, wvdt2_decode_fast}};
    // The expected value is what each code's own decoder reads back from the record, so fields
    // that an encoding does not keep are compared as the decoder leaves them.
    for (auto &c : cases) {
        SCOPED_TRACE(c.code);
        Bytes rec(c.len);
        c.encode(&v, rec.data());
        wvtime want;
        c.decode(rec.data(), &want);
        ntype t = type_of(c.code);
        dop_data out;
        // The 0xEE fill makes sure that both the flag and the time are really written by the call.
        memset(&out, 0xEE, sizeof out);
        ASSERT_EQ(
            dop_from_rec_fld(s.get(), nullptr, rec.data(), static_cast<uint32_t>(c.len), &out, &t),
            0);
        EXPECT_EQ(out.flag, DOP_FLAG_VALUE);
        EXPECT_EQ(memcmp(&out.time.v, &want, sizeof want), 0);
        // One byte more or less is no such field.
        for (size_t n : {c.len - 1, c.len + 1}) {
            Bytes other(n, 0);
            // The stack is cleared before each bad length, so top_code and top_func show this
            // call's own push.
            s.clear();
            EXPECT_EQ(dop_from_rec_fld(s.get(), nullptr, other.data(), static_cast<uint32_t>(n),
                                       &out, &t),
                      EC_INVALID_DATETIME);
            EXPECT_EQ(s.top_code(), EC_INVALID_DATETIME);
            EXPECT_STREQ(s.top_func(), "dop_from_rec_fld");
        }
    }
    // Each interval is written by its own writer into a 12- or 24-byte record and must come back
    // byte for byte.
    interval_ym ym{12, 5, INTERVAL_NTYPE(INTERVAL_YEAR_TO_MONTH, 2, 0)};
    interval_dt dt{3, 4, 5, 6, 7, INTERVAL_NTYPE(INTERVAL_DAY_TO_SECOND, 2, 6)};
    Bytes ym_rec(12), dt_rec(24);
    wv_interval_ym_write_to_rec(&ym, ym_rec.data());
    wv_interval_dt_write_to_rec(&dt, dt_rec.data());
    ntype tym = type_of(NTYPE_INTERVAL_YM), tdt = type_of(NTYPE_INTERVAL_DT);
    dop_data out;
    ASSERT_EQ(dop_from_rec_fld(s.get(), nullptr, ym_rec.data(), 12, &out, &tym), 0);
    EXPECT_EQ(out.ym.flag, DOP_FLAG_VALUE);
    EXPECT_EQ(memcmp(&out.ym.v, &ym, sizeof ym), 0);
    ASSERT_EQ(dop_from_rec_fld(s.get(), nullptr, dt_rec.data(), 24, &out, &tdt), 0);
    EXPECT_EQ(memcmp(&out.dt.v, &dt, sizeof dt), 0);
    s.clear();
    // The other interval's length, 12 for the day-to-second code or 11 for year-to-month, gives
    // DOP_EC_INTERVAL and not EC_INVALID_DATETIME.
    EXPECT_EQ(dop_from_rec_fld(s.get(), nullptr, dt_rec.data(), 12, &out, &tdt), DOP_EC_INTERVAL);
    EXPECT_EQ(dop_from_rec_fld(s.get(), nullptr, ym_rec.data(), 11, &out, &tym), DOP_EC_INTERVAL);
}

TEST(DopFromRecFld, NullAndCodesNotReadHere)
{
    Session s;
    dop_data out;
    for (uint16_t code : {NTYPE_DATE, NTYPE_INTERVAL_DT, NTYPE_INT, NTYPE_VARCHAR}) {
        ntype t = type_of(code);
        memset(&out, 0xEE, sizeof out);
        // A null record pointer gives a NULL value and a return of 0 for date, interval, integer
        // and string codes alike.
        EXPECT_EQ(dop_from_rec_fld(s.get(), nullptr, nullptr, 0xFFFE, &out, &t), 0) << code;
        EXPECT_TRUE(DOP_IS_NULL(out.flag));
    }
    // A NULL field clears its own node only: the nodes of a row lie back to
    // back, and the next one (here a string cell right after an 8-byte
    // node) keeps its state.
    for (uint16_t code : {NTYPE_INT, NTYPE_DOUBLE, NTYPE_DATE, NTYPE_ROWID}) {
        ntype t = type_of(code);
        uint8_t row[128];
        memset(row, 0xEE, sizeof row);
        // node is the width that this code's node takes in a row; every byte from there on must
        // keep its 0xEE fill.
        const uint32_t node = dop_node_size(code);
        EXPECT_EQ(dop_from_rec_fld(s.get(), nullptr, nullptr, 0xFFFE,
                                   reinterpret_cast<dop_data *>(row), &t),
                  0);
        for (uint32_t i = node; i < sizeof row; i++)
            ASSERT_EQ(row[i], 0xEE) << code << " byte " << i;
    }
    // Codes without a record form read nothing; a fixed-width code of the
    // wrong width is a damaged field.
    uint8_t four[4] = {1, 2, 3, 4};
    for (uint16_t code : {4, 30, 200}) {
        ntype t = type_of(code);
        s.clear();
        // Codes 4, 30 and 200 return 0 and push nothing onto the stack.
        EXPECT_EQ(dop_from_rec_fld(s.get(), nullptr, four, 4, &out, &t), 0) << code;
        EXPECT_EQ(s.top_code(), 0);
    }
    for (uint16_t code : {NTYPE_BIGINT, NTYPE_TIME_TZ, NTYPE_ROWID}) {
        ntype t = type_of(code);
        s.clear();
        // These codes have a fixed width other than 4, so a 4-byte field gives EC_INTERNAL_ERROR
        // and pushes it.
        EXPECT_EQ(dop_from_rec_fld(s.get(), nullptr, four, 4, &out, &t), EC_INTERNAL_ERROR) << code;
        EXPECT_EQ(s.top_code(), EC_INTERNAL_ERROR);
    }
}

// Values of local-time-zone columns are stored in the server's zone and read
// in the session's.
TEST(DopFromRecFld, LocalTimeZoneShift)
{
    Session s;
    // A plain TEST has no DlTest TearDown, so the settings are saved here and restored at the end.
    dta_var saved = global_dta_var;
    global_dta_var.server_tz = 480;
    sess_mem_acct host{};
    host.time_zone = 0;
    s.ctx.mem_sess = &host;
    wvtime v = sample();
    Bytes rec(8);
    wvdt_encode_fast(&v, rec.data());
    dop_data out;
    // Both types have the low precision 6; only bit 0x1000 marks ltz as a local-time-zone column.
    ntype plain = type_of(NTYPE_DATETIME, 6), ltz = type_of(NTYPE_DATETIME, 6 | 0x1000);
    ASSERT_EQ(dop_from_rec_fld(s.get(), nullptr, rec.data(), 8, &out, &plain), 0);
    EXPECT_EQ(wvtime_get_hour(&out.time.v), 13);
    // With the server zone at 480 and the session zone at 0, 13:45 is read as 05:45: the shift is
    // the session zone minus the server zone.
    ASSERT_EQ(dop_from_rec_fld(s.get(), nullptr, rec.data(), 8, &out, &ltz), 0);
    EXPECT_EQ(wvtime_get_hour(&out.time.v), 5) << "480 minutes back";
    EXPECT_EQ(wvtime_get_min(&out.time.v), 45);
    // Once the session zone equals the server zone, the shift is 0 and the hour stays 13.
    host.time_zone = 480;
    ASSERT_EQ(dop_from_rec_fld(s.get(), nullptr, rec.data(), 8, &out, &ltz), 0);
    EXPECT_EQ(wvtime_get_hour(&out.time.v), 13);
    // Without a host session nothing moves.
    s.ctx.mem_sess = nullptr;
    host.time_zone = 0;
    ASSERT_EQ(dop_from_rec_fld(s.get(), nullptr, rec.data(), 8, &out, &ltz), 0);
    EXPECT_EQ(wvtime_get_hour(&out.time.v), 13);
    global_dta_var = saved;
}

} // namespace
} // namespace dop_rec_test
