// Manually keyed columns through the test host of slot 6: the session's
// key and key id, the descriptor's own key, the failures of a host without
// the session, and the check of decrypted values of the date, time,
// interval and decimal types.
#include <functional>
#include <thread>

#include "col_test_util.h"
#include "wv/hash.h"
#include "wv/wvdt.h"
#include "wv/wvtime_ivl.h"
#include "wv/xdec.h"
#include "wv_sess_host.h"

namespace
{

using namespace coltest;
using wvtest::ScopedSessHost;
using wvtest::SessHost;
using wvtest::ThreadSession;

// kSess is the session id of the fixture's thread, and the id under which rec_ is registered.
constexpr int64_t kSess = 4242;

// Registers one session record holding manual key id 17 with a 32-byte key, and makes the test
// thread's session kSess, so descriptors without a key of their own use that key.
class ColSession : public ColTest
{
  protected:
    void SetUp() override
    {
        // The base SetUp runs first so the crypto subsystem and error stack exist before the
        // session is registered.
        ColTest::SetUp();
        key_ = pattern(32, 0x61);
        // key_ is filled before mk_ takes its data pointer, and rec_ points at mk_; the host keeps
        // rec_'s address, so all three must live as long as the fixture.
        mk_ = cyt_manual_key{17, 32, key_.data()};
        rec_.manual_key = &mk_;
        SessHost::get().set(kSess, &rec_);
    }
    // Members are built in declaration order and destroyed in reverse, so host_ and thread_
    // outlive key_, mk_ and rec_.
    ScopedSessHost host_;
    ThreadSession thread_{kSess};
    Bytes key_;
    cyt_manual_key mk_{};
    cyt_sess_rec rec_{};
};

TEST_F(ColSession, TheSessionKeyAndItsIdAreUsed)
{
    // An empty key gives key_len 0, so the session's key and its id 17 are used.
    col_cipher_desc d = desc(kAes256Cbc, 'M', {}, kSha256);
    Bytes plain = pattern(30), stored, back;
    ASSERT_NE(enc(d, nullptr, plain, &stored), CYT_COL_ENC_FAIL);
    EXPECT_EQ(stored, cat(cat(evp_encrypt(kAes256Cbc, key_, plain),
                              evp_digest(kSha256, plain.data(), plain.size())),
                          le32(17)));
    uint16_t len;
    ASSERT_EQ(dec(d, nullptr, stored, static_cast<uint32_t>(stored.size()), &len, &back), 0);
    EXPECT_EQ(back, plain);
    // Both the write and the read went through the session host.
    EXPECT_GE(SessHost::get().calls(), 2);
    // The second form always takes the session's key, even beside a key of
    // the descriptor's own.
    col_cipher_desc own = desc(kAes256Cbc, 'M', pattern(32, 0x99), kNoHash, 5);
    Bytes second;
    ASSERT_GT(enc2(own, plain, &second), 0);
    EXPECT_EQ(second, cat(cat(evp_encrypt(kAes256Cbc, key_, plain),
                              le32(hash_get_fold_ex(plain.data(), 30))),
                          le32(17)));
    EXPECT_EQ(dec2(own, second, &back), 30);
    EXPECT_EQ(back, plain);
}

// A descriptor with a key of its own writes and reads with it and its id,
// whatever the session holds; without one the session's key is needed.
TEST_F(ColSession, DescriptorKeyBeforeSessionKey)
{
    Bytes plain = pattern(12), by_desc, by_sess;
    col_cipher_desc own = desc(kAes256Cbc, 'M', pattern(32, 0x99), kNoHash, 5);
    col_cipher_desc sess = desc(kAes256Cbc, 'M', {}, kNoHash);
    ASSERT_NE(enc(own, nullptr, plain, &by_desc), CYT_COL_ENC_FAIL);
    ASSERT_NE(enc(sess, nullptr, plain, &by_sess), CYT_COL_ENC_FAIL);
    // With no hash the stored form is cipher text followed by the key id; each side shows its own
    // key and id.
    EXPECT_EQ(by_desc, cat(evp_encrypt(kAes256Cbc, pattern(32, 0x99), plain), le32(5)));
    EXPECT_EQ(by_sess, cat(evp_encrypt(kAes256Cbc, key_, plain), le32(17)));
    uint16_t len;
    // 64 bytes is ample capacity for a 12-byte value.
    EXPECT_EQ(dec(own, nullptr, by_desc, 64, &len), 0);
    EXPECT_EQ(dec(sess, nullptr, by_sess, 64, &len), 0);
    // Each read refuses the other's value by its key id.
    EXPECT_EQ(dec(own, nullptr, by_sess, 64, &len), CYT_COL_EC_DECRYPT);
    EXPECT_EQ(dec(sess, nullptr, by_desc, 64, &len), CYT_COL_EC_DECRYPT);
}

TEST_F(ColSession, WithoutTheSessionsKeyEverythingFails)
{
    col_cipher_desc d = desc(kAes256Cbc, 'M', {}, kSha256);
    Bytes plain = pattern(20), stored, second;
    // Both forms are stored while the session still works; each case then breaks one link from the
    // hook slot to the key.
    ASSERT_NE(enc(d, nullptr, plain, &stored), CYT_COL_ENC_FAIL);
    ASSERT_GT(enc2(d, plain, &second), 0);
    cyt_sess_rec no_key{nullptr};
    // Copies of mk_ with key id 18 and with a zero key length, swapped into rec_ by the cases.
    cyt_manual_key other = mk_, empty = mk_;
    other.key_id = 18;
    empty.key_len = 0;
    struct {
        const char *what;
        std::function<void()> setup;
    } cases[] = {
        {"empty slot", [] { global_dta_hook.sess_get = nullptr; }},
        {"null record", [] { SessHost::get().fail(true); }},
        {"no manual key", [&] { SessHost::get().set(kSess, &no_key); }},
        {"key of no length", [&] { rec_.manual_key = &empty; }},
        {"other key id", [&] { rec_.manual_key = &other; }},
        {"other session", [&] { thread_.set(kSess + 1); }},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        c.setup();
        uint16_t len;
        EXPECT_EQ(dec(d, nullptr, stored, static_cast<uint32_t>(stored.size()), &len),
                  CYT_COL_EC_DECRYPT);
        EXPECT_EQ(dec2(d, second), -1);
        // With key id 18 the session still holds a usable key, so writing is not checked; only
        // reading the value stored under id 17 must fail.
        if (strcmp(c.what, "other key id") != 0) {
            EXPECT_EQ(enc(d, nullptr, plain), CYT_COL_ENC_FAIL);
            Bytes none;
            EXPECT_EQ(enc2(d, plain, &none), -1);
        }
        // Back to the session as it was.
        global_dta_hook.sess_get = &SessHost::slot6;
        SessHost::get().fail(false);
        SessHost::get().set(kSess, &rec_);
        rec_.manual_key = &mk_;
        thread_.set(kSess);
        EXPECT_EQ(dec(d, nullptr, stored, static_cast<uint32_t>(stored.size()), &len), 0);
    }
}

// Each thread's session has its own key: the key is looked up per call for
// the calling thread's session, never kept from another's.
TEST_F(ColSession, EachThreadUsesItsOwnSessionsKey)
{
    constexpr int kThreads = 4;
    std::vector<Bytes> keys;
    // mks and recs are sized before any address is taken, so the addresses the host keeps never
    // move.
    std::vector<cyt_manual_key> mks(kThreads);
    std::vector<cyt_sess_rec> recs(kThreads);
    // All keys are pushed before the next loop takes data() pointers, so no later push_back can
    // reallocate under them.
    for (int i = 0; i < kThreads; i++)
        keys.push_back(pattern(32, static_cast<uint8_t>(0x10 * i + 1)));
    for (int i = 0; i < kThreads; i++) {
        // Thread i uses key id 100 + i in session 1000 + i.
        mks[i] = cyt_manual_key{100 + i, 32, keys[i].data()};
        recs[i].manual_key = &mks[i];
        SessHost::get().set(1000 + i, &recs[i]);
    }
    Bytes plain = pattern(40, 3);
    std::vector<Bytes> stored(kThreads);
    std::vector<int> bad(kThreads, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; i++)
        threads.emplace_back([&, i] {
            thrd_info info{};
            // The thread's info is set up before its session is named, and undone by the matching
            // call with null at the end.
            thrd_info_init(nullptr, &info);
            sess_ctx me{};
            me.sess_id = 1000 + i;
            thrd_set_sessid(&me);
            col_cipher_desc d = desc(kAes256Cbc, 'M', {}, kSha256);
            for (int round = 0; round < 200; round++) {
                // For 40 bytes: AES-256-CBC pads to 48, SHA256 adds 32, and kind 'M' adds the
                // 4-byte key id, 84 bytes in all.
                Bytes out(cyt_get_cipher_hash_col_size(kAes256Cbc, kSha256, 40, 'M')),
                    back(out.size());
                // m goes in as the capacity and comes back as the plain length.
                uint16_t n = 0, m = static_cast<uint16_t>(back.size());
                nrec_encrypt_it(nullptr, &d, nullptr, plain.data(), 40, out.data(), &n);
                // Mismatches are counted per thread and checked after the join.
                if (n != out.size() ||
                    nrec_decrypt_it_with_length(nullptr, &d, nullptr, out.data(), n, &m,
                                                back.data()) != 0 ||
                    m != 40 || memcmp(back.data(), plain.data(), 40) != 0)
                    bad[i]++;
                // The last round's stored form is compared with OpenSSL under that thread's key.
                stored[i] = out;
            }
            thrd_info_init(nullptr, nullptr);
        });
    for (auto &t : threads)
        t.join();
    for (int i = 0; i < kThreads; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(bad[i], 0);
        EXPECT_EQ(stored[i], cat(cat(evp_encrypt(kAes256Cbc, keys[i], plain),
                                     evp_digest(kSha256, plain.data(), plain.size())),
                                 le32(100 + i)));
    }
}

TEST_F(ColSession, KindUNeedsItsKeyAvailable)
{
    col_cipher_desc d = desc(kAes256Cbc, 'U', pattern(32), kSha256);
    Bytes stored;
    ASSERT_NE(enc(d, nullptr, pattern(5), &stored), CYT_COL_ENC_FAIL);
    // With key_available 0 the read is refused even though the descriptor holds the key.
    d.key_available = 0;
    uint16_t len;
    EXPECT_EQ(dec(d, nullptr, stored, 64, &len), CYT_COL_EC_DECRYPT);
}

// ---- Values checked after decryption ----

Bytes date_rec(int y, int m, int d)
{
    // The builders pass out-of-range fields straight to the encoders, so the cases can store
    // values that the check must reject, such as month 13.
    wvtime v{};
    v.year = static_cast<int16_t>(y);
    v.month = static_cast<uint8_t>(m);
    v.day = static_cast<uint8_t>(d);
    v.zone = WVTIME_NO_ZONE;
    Bytes out(3);
    wvdt_date_encode_fast(&v, out.data());
    return out;
}

Bytes time_rec(int h, int mi, int s)
{
    wvtime v{};
    v.hour = static_cast<uint8_t>(h);
    v.minute = static_cast<uint8_t>(mi);
    v.second = static_cast<uint8_t>(s);
    v.zone = WVTIME_NO_ZONE;
    Bytes out(5);
    wvdt_time_encode_fast(&v, out.data());
    return out;
}

Bytes datetime_rec(int y, int mo, int d, int h, bool nine)
{
    wvtime v{};
    v.year = static_cast<int16_t>(y);
    v.month = static_cast<uint8_t>(mo);
    v.day = static_cast<uint8_t>(d);
    v.hour = static_cast<uint8_t>(h);
    v.zone = WVTIME_NO_ZONE;
    // DATETIME2 with precision 9 takes the 9-byte form; the 8-byte form under that type is a
    // length failure that pushes no code.
    Bytes out(nine ? 9 : 8);
    if (nine)
        wvdt2_encode_fast(&v, out.data());
    else
        wvdt_encode_fast(&v, out.data());
    return out;
}

// bad_digit overwrites one byte of the record with 0xFF; the cases use byte 1.
Bytes dec_rec(int64_t n, int bad_digit = -1)
{
    xdec v;
    xdec_from_int64(&v, n, 0);
    uint8_t buf[21];
    uint16_t len = 0;
    xdec_write_to_rec(&v, buf, &len);
    Bytes out(buf, buf + len);
    if (bad_digit >= 0)
        out[static_cast<size_t>(bad_digit)] = 0xFF;
    return out;
}

// Each constant is used both as the interval's own type field and as the precision given to
// type_of.
constexpr int32_t kYm = INTERVAL_NTYPE(INTERVAL_YEAR_TO_MONTH, 2, 0);
constexpr int32_t kDt = INTERVAL_NTYPE(INTERVAL_DAY_TO_SECOND, 2, 6);

Bytes ym_rec(int32_t years, int32_t months)
{
    interval_ym v{years, months, kYm};
    Bytes out(12);
    wv_interval_ym_write_to_rec(&v, out.data());
    return out;
}

Bytes dt_rec(int32_t days, int32_t hours)
{
    interval_dt v{days, hours, 0, 0, 0, kDt};
    Bytes out(24);
    wv_interval_dt_write_to_rec(&v, out.data());
    return out;
}

// valid is the expected return of cyt_data_validate, 1 or 0.
struct ValueCase {
    const char *what;
    uint16_t code;
    uint16_t prec;
    Bytes value;
    int32_t valid;
    int32_t pushed; // the code a failed check leaves, 0 none
};

// Each type has a valid value, out-of-range values whose check pushes a code, and values of the
// wrong length that fail without pushing anything. ROWID is checked by length only, and VARCHAR
// accepts any bytes.
std::vector<ValueCase> value_cases()
{
    return {
        {"date", NTYPE_DATE, 0, date_rec(2024, 2, 29), 1, 0},
        {"date month 13", NTYPE_DATE, 0, date_rec(2024, 13, 1), 0, EC_MONTH_RANGE},
        {"date Feb 30", NTYPE_DATE, 0, date_rec(2023, 2, 29), 0, EC_DAY_RANGE},
        {"date short", NTYPE_DATE, 0, Bytes(2, 0), 0, 0},
        {"time", NTYPE_TIME, 0, time_rec(23, 59, 59), 1, 0},
        {"time hour 24", NTYPE_TIME, 0, time_rec(24, 0, 0), 0, EC_HOUR_RANGE},
        {"time minute 60", NTYPE_TIME, 0, time_rec(1, 60, 0), 0, EC_MINUTE_RANGE},
        {"time long", NTYPE_TIME, 0, Bytes(6, 0), 0, 0},
        {"datetime", NTYPE_DATETIME, 6, datetime_rec(1999, 12, 31, 23, false), 1, 0},
        {"datetime month 13", NTYPE_DATETIME, 6, datetime_rec(1999, 13, 1, 0, false), 0,
         EC_MONTH_RANGE},
        {"datetime hour 25", NTYPE_DATETIME, 6, datetime_rec(1999, 1, 1, 25, false), 0,
         EC_HOUR_RANGE},
        {"datetime(9)", NTYPE_DATETIME2, 9, datetime_rec(2000, 1, 1, 0, true), 1, 0},
        {"datetime(9) month 0", NTYPE_DATETIME2, 9, datetime_rec(2000, 0, 1, 0, true), 0,
         EC_MONTH_RANGE},
        {"datetime(9) as 8", NTYPE_DATETIME2, 9, datetime_rec(2000, 1, 1, 0, false), 0, 0},
        {"year-month", NTYPE_INTERVAL_YM, kYm, ym_rec(99, 11), 1, 0},
        {"year-month 100 years", NTYPE_INTERVAL_YM, kYm, ym_rec(100, 0), 0, DOP_EC_INTERVAL},
        {"day-time", NTYPE_INTERVAL_DT, kDt, dt_rec(99, 23), 1, 0},
        {"day-time 100 days", NTYPE_INTERVAL_DT, kDt, dt_rec(100, 0), 0, DOP_EC_INTERVAL},
        {"day-time short", NTYPE_INTERVAL_DT, kDt, Bytes(12, 0), 0, 0},
        {"dec", NTYPE_DEC, 0, dec_rec(123456), 1, 0},
        {"dec bad digit", NTYPE_DEC, 0, dec_rec(123456, 1), 0, -6151},
        {"dec empty", NTYPE_DEC, 0, Bytes{}, 0, -6151},
        {"rowid", NTYPE_ROWID, 0, Bytes(12, 1), 1, 0},
        {"rowid short", NTYPE_ROWID, 0, Bytes(8, 1), 0, 0},
        {"varchar", NTYPE_VARCHAR, 0, Bytes(3, 0xFF), 1, 0},
    };
}

TEST_F(ColSession, DataValidateByTypeCode)
{
    for (const ValueCase &c : value_cases()) {
        SCOPED_TRACE(c.what);
        ntype t = type_of(c.code, c.prec);
        // The stack is cleared so that pushed() and n_items see only this call.
        clear_stack();
        auto v = exact(c.value);
        dop_data out;
        // out is zeroed so that its flag reflects this call alone.
        memset(&out, 0, sizeof out);
        EXPECT_EQ(
            cyt_data_validate(&ctx_, &t, v.get(), static_cast<uint32_t>(c.value.size()), &out),
            c.valid);
        if (c.pushed != 0) {
            EXPECT_TRUE(pushed(c.pushed, "cyt_data_validate")) << "top " << top_code();
        } else {
            // When no code is expected the stack must stay empty, failures by length included.
            EXPECT_EQ(stk_->n_items, 0) << "top " << top_code();
        }
        // ROWID and VARCHAR are left out of the flag check.
        if (c.valid == 1 && c.code != NTYPE_ROWID && c.code != NTYPE_VARCHAR) {
            EXPECT_EQ(out.flag, DOP_FLAG_VALUE);
        }
    }
    // The values left in the output.
    ntype date = type_of(NTYPE_DATE), ym = type_of(NTYPE_INTERVAL_YM, kYm),
          dec = type_of(NTYPE_DEC);
    dop_data out;
    Bytes d = date_rec(2024, 2, 29), y = ym_rec(7, 3), n = dec_rec(-42);
    // out is reused across the three calls; each call must set the fields it is read for.
    ASSERT_EQ(cyt_data_validate(&ctx_, &date, d.data(), 3, &out), 1);
    EXPECT_EQ(wvtime_get_year(&out.time.v), 2024);
    EXPECT_EQ(wvtime_get_month(&out.time.v), 2);
    EXPECT_EQ(wvtime_get_day(&out.time.v), 29);
    ASSERT_EQ(cyt_data_validate(&ctx_, &ym, y.data(), 12, &out), 1);
    EXPECT_EQ(out.ym.v.years, 7);
    EXPECT_EQ(out.ym.v.months, 3);
    ASSERT_EQ(cyt_data_validate(&ctx_, &dec, n.data(), static_cast<uint32_t>(n.size()), &out), 1);
    xdec want;
    xdec_from_int64(&want, -42, 0);
    EXPECT_EQ(xdec_cmp(&out.dec.v, &want), 0);
}

// A manually keyed column with a type descriptor checks each decrypted
// value: one that fails its check fails the decryption; without the type
// descriptor the same bytes are read.
TEST_F(ColSession, DecryptedValuesOfManualKeysAreChecked)
{
    // The descriptor has no key of its own, so the session's manual key is used.
    col_cipher_desc d = desc(kAes256Cbc, 'M', {}, kSha256);
    for (const ValueCase &c : value_cases()) {
        SCOPED_TRACE(c.what);
        ntype t = type_of(c.code, c.prec);
        Bytes stored, back;
        // Writing with the type descriptor succeeds even for values the check rejects; only
        // reading checks them.
        ASSERT_NE(enc(d, &t, c.value, &stored), CYT_COL_ENC_FAIL);
        clear_stack();
        uint16_t len;
        EXPECT_EQ(dec(d, &t, stored, static_cast<uint32_t>(stored.size()), &len, &back),
                  c.valid == 1 ? 0 : CYT_COL_EC_DECRYPT);
        if (c.valid == 1) {
            EXPECT_EQ(back, c.value);
        } else {
            // The decrypt code ends up on top, while the check's own code may sit anywhere below
            // it.
            EXPECT_EQ(top_code(), CYT_COL_EC_DECRYPT);
            if (c.pushed != 0) {
                EXPECT_TRUE(pushed(c.pushed, "cyt_data_validate"));
            }
        }
        // Without the type descriptor no check runs, and the same bytes come back.
        EXPECT_EQ(dec(d, nullptr, stored, static_cast<uint32_t>(stored.size()), &len, &back), 0);
        EXPECT_EQ(back, c.value);
        // Kind 'U' values are not checked.
        col_cipher_desc u = desc(kAes256Cbc, 'U', pattern(32), kSha256);
        ASSERT_NE(enc(u, &t, c.value, &stored), CYT_COL_ENC_FAIL);
        EXPECT_EQ(dec(u, &t, stored, static_cast<uint32_t>(stored.size()), &len, &back), 0);
    }
}

} // namespace
