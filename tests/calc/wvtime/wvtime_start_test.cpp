// The host's start-up entries and the current-time cache.
#include <gtest/gtest.h>
#include <string.h>

#include <atomic>
#include <thread>

#include "wv/calc_var.h"
#include "wv/mbs.h"
#include "wv/xdec.h"
#include "wv/wvtime_start.h"

namespace wvtime_start_test
{
namespace
{

// Puts the settings and the tables built from them back.
struct SettingsGuard {
    // The whole settings struct is copied first. On destruction it is copied back, and then the
    // initialiser is run again with the saved four values, so the state that start-up builds from
    // them is rebuilt too.
    calc_var saved = global_calc_var;
    ~SettingsGuard()
    {
        global_calc_var = saved;
        calc_dll_var_init(saved.char_code, saved.case_sensitive, saved.compatible_mode,
                          saved.hh_is_hh24);
    }
};

// The sentinel values 1000, 7 and 9 let the test tell the fields an initialiser writes from the
// fields it leaves alone.
TEST(ValueStartUp, StoresItsFieldsOnly)
{
    SettingsGuard guard;
    global_calc_var.time_zone = 1000;
    global_calc_var.data_validate = 7;
    global_calc_var.xdec2double_mode = 9;

    calc_dll_var_init(1, 0, 2, 1);
    // want is the old struct with only the four argument fields changed, so the byte comparison
    // proves that nothing else was written.
    calc_var want = global_calc_var;
    want.char_code = 1;
    want.case_sensitive = 0;
    want.compatible_mode = 2;
    want.hh_is_hh24 = 1;
    EXPECT_EQ(memcmp(&want, &global_calc_var, sizeof want), 0);
    EXPECT_EQ(global_calc_var.time_zone, 1000);
    EXPECT_EQ(wvtime_get_timezone(nullptr), 480);

    // The twelve arguments map to the time zone (-300) plus the eleven fields listed below, in the
    // same order. data_validate and xdec2double_mode must keep their sentinels.
    calc_dll_var_init_for_exe(1, 1, 0, 0, -300, 1, 1, 1, 2, 1, 1, 1);
    EXPECT_EQ(global_calc_var.time_zone, -300);
    // The zone is read from the low 16 bits as a signed value, which gives -300.
    EXPECT_EQ(static_cast<int16_t>(wvtime_get_timezone(nullptr) & 0xFFFF), -300);
    EXPECT_EQ(global_calc_var.data_validate, 7);
    EXPECT_EQ(global_calc_var.xdec2double_mode, 9);
    const int32_t fields[] = {global_calc_var.char_code,
                              global_calc_var.case_sensitive,
                              global_calc_var.compatible_mode,
                              global_calc_var.hh_is_hh24,
                              global_calc_var.datetime_fast_restricts,
                              global_calc_var.datetime9_mode,
                              global_calc_var.xdec_max40,
                              global_calc_var.double_to_dec_mode,
                              global_calc_var.ext_case_letters,
                              global_calc_var.time_text_mode,
                              global_calc_var.rev_by_char};
    const int32_t expect[] = {1, 1, 0, 0, 1, 1, 1, 2, 1, 1, 1};
    for (size_t i = 0; i < sizeof fields / sizeof fields[0]; i++)
        EXPECT_EQ(fields[i], expect[i]) << "field " << i;
}

// The character set of char_code: 0 GB18030, 1 UTF-8, every other value
// EUC-KR, in the character functions and in the local currency sign that
// start-up selects.
TEST(ValueStartUp, CharacterSetByCode)
{
    SettingsGuard guard;
    // Codes 7 and -1 stand for every code other than 0 and 1. Each row gives the function
    // pointers, the currency text and the character count that start-up must select.
    const struct {
        int32_t char_code;
        wv_mb_char_len_fn len;
        wv_mb_char_len_ex_fn len_ex;
        wv_mbstrlen_ex_fn strlen_ex;
        const char *currency;
        uint32_t chars;
    } cases[] = {
        {0, wv_gb18030_char_len, wv_gb18030_char_len_ex, wv_gb18030_mbstrlen_ex, "\xA3\xA4", 1},
        {1, wv_utf8_char_len, wv_utf8_char_len_ex, wv_utf8_mbstrlen_ex, "\xEF\xBF\xA5", 4},
        {2, wv_korean_char_len, wv_korean_char_len_ex, wv_korean_mbstrlen_ex, "\xA3\xDC", 2},
        {7, wv_korean_char_len, wv_korean_char_len_ex, wv_korean_mbstrlen_ex, "\xA3\xDC", 2},
        {-1, wv_korean_char_len, wv_korean_char_len_ex, wv_korean_mbstrlen_ex, "\xA3\xDC", 2},
    };
    for (const auto &c : cases) {
        // Only char_code varies, so each difference in the selected functions and texts comes from
        // it alone.
        calc_dll_var_init(c.char_code, 0, 0, 0);
        EXPECT_EQ(wv_mb_char_len_f, c.len) << c.char_code;
        EXPECT_EQ(wv_mb_char_len_f_ex, c.len_ex) << c.char_code;
        EXPECT_EQ(wv_mbstrlen_ex_f, c.strlen_ex) << c.char_code;
        EXPECT_STREQ(local_currency, c.currency) << c.char_code;
        // A four-byte GB18030 character: two EUC-KR characters, four stray
        // bytes in UTF-8.
        EXPECT_EQ(wv_mbstrlen_ex_f("\x81\x30\x81\x30", 4), c.chars) << c.char_code;
    }
}

TEST(CurrentTime, RefreshFillsTheCache)
{
    // The returned value, the local-time getter, the checked copy and the cache pointer must all
    // agree. The fraction fields are zero, and the text cache holds the same fields formatted as
    // date and time.
    const wvtime v = wv_set_current_time(0x1122334455667788ULL);
    EXPECT_EQ(wv_get_current_local_time(), 0x1122334455667788ULL);
    const wvtime c = wv_get_current_time_with_check();
    EXPECT_EQ(memcmp(&v, &c, sizeof v), 0);
    EXPECT_EQ(memcmp(&v, wv_get_current_time(), sizeof v), 0);
    EXPECT_EQ(v.zone, 1000);
    EXPECT_EQ(v.frac_low[0] | v.frac_low[1] | v.frac_low[2] | v.frac_high, 0);
    char want[40];
    snprintf(want, sizeof want, "%d-%02d-%02d %02d:%02d:%02d", v.year, v.month, v.day, v.hour,
             v.minute, v.second);
    EXPECT_STREQ(global_cur_dt_str, want);
    // Equal sequence words after a refresh mean that no write is left open.
    EXPECT_EQ(global_cur_wvtime_start_word, global_cur_wvtime_end_word);
}

// Readers racing a refreshing writer see whole values only. The writer
// stores values of its own by the refresh's protocol (sequence words and
// atomic bytes), so a mix of two of them is recognisable: each value
// repeats one byte. Run under ThreadSanitizer as well.
TEST(CurrentTime, ReadersNeverSeeAMix)
{
    std::atomic<bool> stop{false};
    std::atomic<long> reads{0};
    std::atomic<long> mixed{0};
    auto reader = [&] {
        // Any byte that differs from the first marks a read that mixed two writes, because each
        // write fills every byte with one value.
        while (!stop.load(std::memory_order_relaxed)) {
            const wvtime c = wv_get_current_time_with_check();
            const uint8_t *b = reinterpret_cast<const uint8_t *>(&c);
            for (size_t i = 1; i < sizeof c; i++)
                if (b[i] != b[0]) {
                    mixed.fetch_add(1);
                    break;
                }
            reads.fetch_add(1, std::memory_order_relaxed);
        }
    };
    // Start from a whole value.
    {
        uint8_t *dst = reinterpret_cast<uint8_t *>(wv_get_current_time());
        __atomic_fetch_add(&global_cur_wvtime_start_word, 1, __ATOMIC_RELAXED);
        for (size_t i = 0; i < sizeof(wvtime); i++)
            __atomic_store_n(dst + i, 0, __ATOMIC_RELEASE);
        __atomic_fetch_add(&global_cur_wvtime_end_word, 1, __ATOMIC_RELEASE);
    }
    std::thread r1(reader), r2(reader);
    uint8_t *dst = reinterpret_cast<uint8_t *>(wv_get_current_time());
    // The writer performs at least 199999 writes and keeps going until the readers have made 1000
    // reads, so the test cannot pass with almost no overlap.
    for (int n = 1; n < 200000 || reads.load() < 1000; n++) {
        // Each write bumps the start word, stores every byte, then bumps the end word. The byte n
        // wraps every 256 writes, but consecutive writes always differ.
        __atomic_fetch_add(&global_cur_wvtime_start_word, 1, __ATOMIC_RELAXED);
        for (size_t i = 0; i < sizeof(wvtime); i++)
            __atomic_store_n(dst + i, static_cast<uint8_t>(n), __ATOMIC_RELEASE);
        __atomic_fetch_add(&global_cur_wvtime_end_word, 1, __ATOMIC_RELEASE);
    }
    stop = true;
    r1.join();
    r2.join();
    EXPECT_EQ(mixed.load(), 0);
    // reads > 0 shows that the readers ran at all, so mixed == 0 means something.
    EXPECT_GT(reads.load(), 0);
}

} // namespace
} // namespace wvtime_start_test
