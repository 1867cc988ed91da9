/*
 * Checks the global calculation settings and hook, the session time zone, the local clock and the
 * ddword helpers. SettingsGuard copies global_calc_var and global_calc_hook when built and writes
 * them back when destroyed, so each test that changes a global builds one first and the initial
 * values stay intact for the others. The clock is reached through a replacement time(), which the
 * death test switches to a fake negative value inside its child process.
 */
#include "wv/calc_var.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <time.h>

#include <atomic>

#include "wv/sess_ctx.h"
#include "wv_child_log.h"

// The clock seam: while set, time() answers this value instead of the
// system's, so the halt on a negative system time can be reached.
static std::atomic<bool> g_fake_time_on{false};
static std::atomic<time_t> g_fake_time{0};

// Defined with C linkage in the test binary, this takes the place of the C library's time(); with
// the fake off it reads CLOCK_REALTIME and keeps whole seconds, and like the standard function it
// also stores into out when out is non-null.
extern "C" time_t time(time_t *out)
{
    timespec ts{};
    time_t now;
    if (g_fake_time_on.load()) {
        now = g_fake_time.load();
    } else {
        clock_gettime(CLOCK_REALTIME, &ts);
        now = ts.tv_sec;
    }
    if (out != nullptr)
        *out = now;
    return now;
}

namespace
{

class SettingsGuard
{
  public:
    SettingsGuard() : var_(global_calc_var), hook_(global_calc_hook) {}
    ~SettingsGuard()
    {
        global_calc_var = var_;
        global_calc_hook = hook_;
    }

  private:
    calc_var var_;
    calc_hook hook_;
};

TEST(CalcSettings, InitialValuesInFieldOrder)
{
    const calc_var &v = global_calc_var;
    const int32_t got[] = {
        v.char_code,   v.case_sensitive,     v.compatible_mode,         v.hh_is_hh24,
        v.time_zone,   v.data_validate,      v.datetime_fast_restricts, v.datetime9_mode,
        v.xdec_max40,  v.double_to_dec_mode, v.ext_case_letters,        v.time_text_mode,
        v.rev_by_char, v.xdec2double_mode};
    // The expected values in the same field order as got; the failure message numbers fields from
    // 1.
    const int32_t want[] = {0, 0, 0, 0, 1000, 0, 0, 1, 1, 1, 1, 0, 1, 1};
    for (size_t i = 0; i < sizeof want / sizeof want[0]; ++i)
        EXPECT_EQ(got[i], want[i]) << "field " << i + 1;
}

TEST(CalcSettings, SettersStoreTheirFieldOnly)
{
    SettingsGuard guard;
    const calc_var before = global_calc_var;
    calc_dll_set_data_validate(2);
    calc_dll_set_datetime_fast_restricts(-7);
    calc_dll_set_xdec2double_mode(0);
    calc_var want = before;
    want.data_validate = 2;
    want.datetime_fast_restricts = -7;
    want.xdec2double_mode = 0;
    // Comparing the whole struct byte for byte also catches a setter that changes any other field.
    EXPECT_EQ(memcmp(&global_calc_var, &want, sizeof want), 0);
}

void *fake_create(sess_ctx *, uint32_t, const char *, int32_t)
{
    return nullptr;
}
void fake_free(sess_ctx *, void *) {}

TEST(CalcSettings, HookInitStoresAllFourInOrder)
{
    SettingsGuard guard;
    int a = 0, b = 0;
    calc_dll_hook_init(&a, &b, fake_create, fake_free);
    EXPECT_EQ(global_calc_hook.host_word1, &a);
    EXPECT_EQ(global_calc_hook.host_word2, &b);
    EXPECT_EQ(global_calc_hook.hash_create_fn, &fake_create);
    EXPECT_EQ(global_calc_hook.hash_free_fn, &fake_free);
}

TEST(CalcSettings, SessionZone)
{
    SettingsGuard guard;
    sess_mem_acct rec{};
    sess_ctx with_rec{};
    with_rec.mem_sess = &rec;
    sess_ctx without_rec{};

    struct Case {
        int16_t setting;
        sess_ctx *ctx;
        int16_t rec_zone;
        int16_t want;
    } cases[] = {
        {1000, nullptr, 0, 480},                                 // none set: +08:00
        {1000, &without_rec, 0, 480},  {-300, nullptr, 0, -300}, // the low 16 bits carry the sign
        {1000, &with_rec, -570, -570},                           // the record wins over the setting
        {60, &with_rec, 0, 0},
    };
    // A session without a mem_sess record behaves like no session at all, and with a record its
    // zone is used whatever the setting: a record zone of 0 still overrides the setting 60.
    for (const Case &c : cases) {
        global_calc_var.time_zone = c.setting;
        rec.time_zone = c.rec_zone;
        EXPECT_EQ(static_cast<int16_t>(wvtime_get_timezone(c.ctx)), c.want) << c.setting;
    }
    global_calc_var.time_zone = -300;
    // -300 as a 16-bit pattern is 65536 - 300 = 65236 = 0xFED4; the return value is not
    // sign-extended, hence the int16_t cast in the loop above.
    EXPECT_EQ(wvtime_get_timezone(nullptr), 0xFED4) << "only the low 16 bits are set";
}

TEST(CalcClock, LocalTimeIsTheSystemSecond)
{
    // The fake is off here, so the library reaches the real clock; its answer must lie between two
    // readings taken around the call.
    const time_t before = ::time(nullptr);
    const int64_t got = wv_local_time();
    const time_t after = ::time(nullptr);
    EXPECT_GE(got, before);
    EXPECT_LE(got, after);
}

TEST(CalcClockDeath, NegativeSystemTimeHalts)
{
    wvtest::ChildLog log;
    // The child enables log capture, sets the fake to -1 and calls the clock, which must end the
    // child with SIGFPE; the parent then looks for the fatal line in what the child logged.
    EXPECT_EXIT(
        {
            log.enable();
            g_fake_time = -1;
            g_fake_time_on = true;
            wv_local_time();
        },
        ::testing::KilledBySignal(SIGFPE), "");
    EXPECT_TRUE(log.has("FATAL", "Invalid local time")) << log.text();
}

TEST(Ddword, Compare)
{
    // Ordinary values over both words, including ones just below the patterns of ddword_max and
    // ddword_min, which the constructor test shows are all ones and all ones but the lowest bit.
    const ddword others[] = {ddword_zero,
                             ddword_create(0, 5),
                             ddword_create(1, 0),
                             ddword_create(0xFFFFFFFF, 0),
                             ddword_create(0xFFFFFFFF, 0xFFFFFFFD),
                             ddword_create(0x7FFFFFFF, 0xFFFFFFFF)};
    EXPECT_EQ(ddword_cmp(ddword_min, ddword_max), -1);
    EXPECT_EQ(ddword_cmp(ddword_max, ddword_min), 1);
    EXPECT_EQ(ddword_cmp(ddword_max, ddword_max), 0);
    EXPECT_EQ(ddword_cmp(ddword_min, ddword_min), 0);
    // Every ordinary value lies strictly between ddword_min and ddword_max, even though
    // ddword_min's bits exceed all of them, so the two are special cases of the compare.
    for (ddword x : others) {
        EXPECT_EQ(ddword_cmp(ddword_max, x), 1) << std::hex << x;
        EXPECT_EQ(ddword_cmp(x, ddword_max), -1) << std::hex << x;
        EXPECT_EQ(ddword_cmp(ddword_min, x), -1) << std::hex << x;
        EXPECT_EQ(ddword_cmp(x, ddword_min), 1) << std::hex << x;
    }
    struct Case {
        ddword a, b;
        int32_t want;
    } cases[] = {
        {ddword_create(0, 5), ddword_create(0, 7), -1},
        {ddword_create(0, 7), ddword_create(0, 5), 1},
        {ddword_create(1, 0), ddword_create(0, 0xFFFFFFFF), 1},
        {ddword_create(2, 0), ddword_create(2, 1), -1},
        {ddword_create(0xFFFFFFFF, 1), ddword_create(0xFFFFFFFE, 0xFFFFFFFF), 1},
        {ddword_create(3, 3), ddword_create(3, 3), 0},
    };
    // Other values compare as unsigned numbers, the high word (ddword_create's first argument)
    // first.
    for (const Case &c : cases)
        EXPECT_EQ(ddword_cmp(c.a, c.b), c.want) << std::hex << c.a << " " << c.b;
}

TEST(Ddword, ConstructorsAndAdd)
{
    EXPECT_EQ(ddword_zero_create(), 0u);
    EXPECT_EQ(ddword_max_create(), ddword_create(0xFFFFFFFF, 0xFFFFFFFF));
    EXPECT_EQ(ddword_min_create(), ddword_create(0xFFFFFFFF, 0xFFFFFFFE));
    // ddword_add adds a 32-bit count to the low word and carries into the high word: 0x80000000 +
    // 0x80000000 is exactly one carry, while 0x7FFFFFFF + 0x80000000 just fills the low word.
    struct Case {
        ddword a;
        uint32_t n;
        ddword want;
    } cases[] = {
        {ddword_create(0, 0xFFFFFFFF), 1, ddword_create(1, 0)},
        {ddword_create(0xFFFFFFFF, 0xFFFFFFFF), 1, ddword_create(0, 0)}, // carry out is lost
        {ddword_create(5, 10), 20, ddword_create(5, 30)},
        {ddword_create(5, 0x80000000), 0x80000000, ddword_create(6, 0)},
        {ddword_create(5, 0x7FFFFFFF), 0x80000000, ddword_create(5, 0xFFFFFFFF)},
        {ddword_create(9, 1), 0, ddword_create(9, 1)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ddword_add(c.a, c.n), c.want) << std::hex << c.a << " + " << c.n;
}

} // namespace
