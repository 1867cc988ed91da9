// A reading that loses a value, a service or a section's record for want of
// memory says so: it never answers as if the record held the whole file.
#include <gtest/gtest.h>

#include <stdint.h>

#include <atomic>
#include <string>

#include "svc_conf_util.h"
#include "wv/wv_svc_conf.h"

extern "C" void *__real_os_malloc(uint64_t n);

namespace
{

// Allocation number g_fail_at (from 0, counted from arming) fails; -1: none.
std::atomic<int> g_fail_at{-1};
std::atomic<int> g_seen{0};

} // namespace

extern "C" void *__wrap_os_malloc(uint64_t n)
{
    if (g_fail_at.load() >= 0 && g_seen.fetch_add(1) == g_fail_at.load())
        return nullptr;
    return __real_os_malloc(n);
}

namespace
{

using svcconf::Conf;

struct FailAt {
    explicit FailAt(int n)
    {
        g_seen = 0;
        g_fail_at = n;
    }
    ~FailAt() { g_fail_at = -1; }
    int seen() const { return g_seen.load(); }
};

// Every kind of block the reader allocates: the file buffer, heap texts of
// both scopes, a remap entry, the reconnect array, services before and
// inside sections, and sections' records with heap values of their own.
const std::string kSettingsFile = "WPI_TRACE=(/tmp/t.log)\n"
                                  "KEYWORDS=(select)\n"
                                  "ADDRESS_REMAP=(a:1,b:2)\n"
                                  "RECONNECTERRORS=(-1,-2)\n"
                                  "prod=(10.0.0.1:5236)\n"
                                  "test=(10.0.0.2:5236)\n"
                                  "[prod]\n"
                                  "KEY_WORDS=(from)\n"
                                  "backup=(10.0.0.3:5236)\n"
                                  "[test]\n"
                                  "RECONNECTERRORS=(-7)\n"
                                  "LOGIN_MODE=(1)\n";

TEST(SvcConfMemory, EveryLostAllocationIsAnswered)
{
    Conf whole;
    ASSERT_EQ(svcconf::read_text(whole, kSettingsFile), 1);
    const std::string expected = svcconf::dump(whole.c);
    ASSERT_NE(whole.svc("backup"), nullptr); // the fixture reaches the sections
    int failed = 0;
    for (int n = 0;; n++) {
        SCOPED_TRACE(n);
        Conf conf;
        int32_t r;
        int seen;
        {
            FailAt fail(n);
            r = svcconf::read_text(conf, kSettingsFile);
            seen = fail.seen();
        }
        if (seen <= n) {
            // No allocation failed: the reading is whole again.
            EXPECT_EQ(r, 1);
            EXPECT_EQ(svcconf::dump(conf.c), expected);
            break;
        }
        failed++;
        EXPECT_EQ(r, CONF_E_NO_MEMORY);
        EXPECT_NE(svcconf::dump(conf.c), expected);
    }
    EXPECT_GE(failed, 10);
}

// The setters answer the loss themselves; a refused value is no loss.
TEST(SvcConfMemory, SettersAnswerALostValue)
{
    Conf conf;
    {
        FailAt fail(0);
        EXPECT_EQ(conf_set_global_value(&conf.c, CONF_OPT_WPI, "WPI_TRACE", "/tmp/x"),
                  CONF_E_NO_MEMORY);
        EXPECT_EQ(conf.c.trace_path, nullptr);
    }
    {
        FailAt fail(0);
        EXPECT_EQ(conf_set_svc_value(&conf.c.svc, CONF_OPT_WPI, "KEYWORDS", "a"), CONF_E_NO_MEMORY);
        EXPECT_EQ(conf_set_svc_value(&conf.c.svc, CONF_OPT_WPI, "KEYWORDS", "a"), 1);
        EXPECT_STREQ(conf.c.svc.key_words, "a");
    }
    {
        FailAt fail(0);
        // Refused values and keys allocate nothing and lose nothing.
        EXPECT_EQ(conf_set_global_value(&conf.c, CONF_OPT_WPI, "ADDRESS_REMAP", "no comma"), 1);
        EXPECT_EQ(conf_set_global_value(&conf.c, CONF_OPT_WPI, "LOGIN_MODE", "9"), 1);
        EXPECT_EQ(conf_set_global_value(&conf.c, CONF_OPT_NONE, "WPI_TRACE", "/x"), 0);
        EXPECT_EQ(fail.seen(), 0);
    }
}

} // namespace
