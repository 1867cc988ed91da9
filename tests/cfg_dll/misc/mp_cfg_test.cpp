// MP sites of mp.ini: reading, the look-ups, the replacement with its
// write-back, and the message.
#include <string.h>

#include <string>
#include <vector>

#include "cfg_dll/ini/ini_ext.h"
#include "misc_fixture.h"
#include "wv/mp_cfg.h"

namespace
{

using misc_test::with_line;

const std::vector<std::string> kLines = {
    "MP_RECONN_TIMEOUT = 30", // 0
    "[mp1]",                  // 1
    "MP_HOST = 192.168.0.1",  // 2
    "MP_PORT = 5236",         // 3
    "[MP2]",                  // 4
    "MP_HOST = [::1]",        // 5
    "MP_PORT = 65534",        // 6
};

// load writes mp.ini into the fixture's directory and calls the init with both arguments null. The
// test expects the init to find the file through the CONFIG_PATH that MiscDir::SetUp set. Each
// call rewrites the whole file, so no case leaks into the next one through it.
class MpCfg : public misc_test::MiscDir
{
  protected:
    int32_t load(const std::string &text)
    {
        wvtest::write_file(file("mp.ini"), text);
        return mp_cfg_sys_init(nullptr, nullptr);
    }
};

TEST_F(MpCfg, ReadsSitesInFileOrder)
{
    ASSERT_EQ(load(with_line(kLines, 0, "")), 0);
    mp_cfg_sys_t *sys = mp_cfg_sys_get();
    EXPECT_EQ(sys->reconn_timeout, 30u);
    ASSERT_EQ(sys->site_num, 2);
    EXPECT_STREQ(mp_cfg_get(0)->name, "mp1");
    EXPECT_STREQ(mp_cfg_get(0)->host, "192.168.0.1");
    EXPECT_EQ(mp_cfg_get(0)->port, 5236);
    // Brackets of a valid IPv6 address are dropped.
    EXPECT_STREQ(mp_cfg_get(1)->host, "::1");
    EXPECT_EQ(mp_cfg_get(1)->port, 65534);
    // Index 2 is past site_num, so the getter returns null rather than a record.
    EXPECT_EQ(mp_cfg_get(2), nullptr);
    // The current instance is expected to be the last site read, here index 1.
    EXPECT_EQ(mp_cfg_get_curr_inst(), mp_cfg_get(1));
    // The look-up ignores case: "mp2" finds the section written "[MP2]".
    EXPECT_EQ(mp_cfg_find_by_name(nullptr, "mp2"), mp_cfg_get(1));
    EXPECT_EQ(mp_cfg_find_by_name(nullptr, "mp3"), nullptr);
    mp_cfg_sys_t copy;
    // memcmp over the whole struct requires the copy to match the loaded record byte for byte.
    EXPECT_EQ(mp_cfg_sys_get2(nullptr, &copy), 0);
    EXPECT_EQ(memcmp(&copy, sys, sizeof copy), 0);
}

TEST_F(MpCfg, OneLineMutations)
{
    // The limits traced by the cases below are these. A port of 1023 or 65535 is refused and 1024
    // is taken, so ports run from 1024 to 65534. "0x400" is 1024 in hex and is taken, while "08"
    // is refused. A host of 64 characters is taken and 65 is refused. A time-out of 2^32 or -1 is
    // refused. A second section named mp1 in either case is a duplicate (-801).
    const std::string host65(65, 'h');
    const std::string long_value(257, '1');
    struct {
        size_t line;
        std::string text;
        int32_t code;
    } cases[] = {
        {3, "MP_PORT = 1023", EC_MP_BAD_PORT},
        {3, "MP_PORT = 65535", EC_MP_BAD_PORT},
        {3, "MP_PORT = 1024", 0},
        {3, "MP_PORT = 0x400", 0},
        {3, "MP_PORT = abc", -803},
        {3, "MP_PORT = 08", -803},
        {3, "MP_PORT = " + long_value, -803},
        {2, "MP_HOST = " + host65, -803},
        {2, "MP_HOST = " + std::string(64, 'h'), 0},
        {2, "MP_FOO = 1", -802},
        {2, "AP_PORT = 5000", -802},
        {0, "MP_RECONN_TIMEOUT = 4294967296", -803},
        {0, "MP_RECONN_TIMEOUT = -1", -803},
        {4, "[mp1]", -801},
        {4, "[MP1]", -801},
    };
    // Each case starts again from the original lines, so only the one mutated line differs from a
    // file that loads.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(load(with_line(kLines, c.line, c.text)), c.code);
    }
}

TEST_F(MpCfg, TimeOutDefaultsAndZero)
{
    ASSERT_EQ(load(with_line(kLines, 0, "# none")), 0);
    EXPECT_EQ(mp_cfg_get_reconn_timeout(), MP_CFG_RECONN_UNSET);
    // A rewrite leaves the unset time-out out.
    mp_cfg_sys_t copy = *mp_cfg_sys_get();
    ASSERT_EQ(mp_cfg_sys_refresh(nullptr, &copy, 1), 0);
    EXPECT_EQ(wvtest::read_file(file("mp.ini")).find("MP_RECONN_TIMEOUT"), std::string::npos);

    // An explicit 0 is stored as 1, the same as a decoded message does.
    ASSERT_EQ(load(with_line(kLines, 0, "MP_RECONN_TIMEOUT = 0")), 0);
    EXPECT_EQ(mp_cfg_get_reconn_timeout(), 1u);
}

// Ten sections are read until the limit is reached. The init returns EC_MP_TOO_MANY, names the
// full file path in its text, and keeps the sites read up to the limit.
TEST_F(MpCfg, TenthSectionIsRefusedWithItsText)
{
    std::string text;
    for (int i = 0; i < 10; ++i) {
        text += "[s" + std::to_string(i) + "]\nMP_PORT = 2000\n";
    }
    // The refusal text goes to standard error because SetUp turned printing on.
    testing::internal::CaptureStderr();
    int32_t rc = load(text);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(rc, EC_MP_TOO_MANY);
    EXPECT_NE(err.find("Too many mp config in " + file("mp.ini") + ".\n"), std::string::npos);
    EXPECT_EQ(mp_cfg_sys_get()->site_num, MP_CFG_MAX_SITES);
}

TEST_F(MpCfg, KeyBeforeFirstSectionMakesAnUnnamedSite)
{
    testing::internal::CaptureStderr();
    int32_t rc = load("MP_HOST = h0\n[a]\nMP_HOST = h1\n");
    std::string err = testing::internal::GetCapturedStderr();
    // The unnamed site ends every look-up, so the section is a duplicate.
    EXPECT_EQ(rc, -801);
    EXPECT_NE(err.find("[a] is duplicated in "), std::string::npos);
    // Only the unnamed site survives, with an empty name and the host given before any section.
    ASSERT_EQ(mp_cfg_sys_get()->site_num, 1);
    EXPECT_STREQ(mp_cfg_get(0)->name, "");
    EXPECT_STREQ(mp_cfg_get(0)->host, "h0");
    // The third argument decides whether an unmatched name falls back to the unnamed site: 0 gives
    // null, 1 gives site 0.
    EXPECT_EQ(mp_cfg_find_by_name_ex(nullptr, "zz", 0), nullptr);
    EXPECT_EQ(mp_cfg_find_by_name_ex(nullptr, "zz", 1), mp_cfg_get(0));
}

TEST_F(MpCfg, CallbacksRefuseBadSections)
{
    // An empty file loads with no site.
    ASSERT_EQ(load(""), 0);
    EXPECT_EQ(mp_cfg_get(0), nullptr);
    // A null name, an empty name and a name of 129 characters are each refused; 128 characters is
    // the longest name taken.
    EXPECT_EQ(mp_cfg_inst_create(nullptr, "p"), EC_MP_BAD_NAME);
    EXPECT_EQ(mp_cfg_inst_create("", "p"), EC_MP_BAD_NAME);
    EXPECT_EQ(mp_cfg_inst_create(std::string(129, 'n').c_str(), "p"), EC_MP_BAD_NAME);
    EXPECT_EQ(mp_cfg_inst_create(std::string(128, 'n').c_str(), "p"), 0);
    // The key is matched in lower case and goes to the site just created, index 0.
    EXPECT_EQ(mp_cfg_add_value("mp_port", "3000"), 0);
    EXPECT_EQ(mp_cfg_get(0)->port, 3000);
    // With no site at all the current one is made.
    ASSERT_EQ(load(""), 0);
    // With no site loaded, asking for the current one creates it, so site_num becomes 1.
    mp_site *s = mp_cfg_get_curr_inst();
    EXPECT_EQ(s, mp_cfg_get(0));
    EXPECT_EQ(mp_cfg_sys_get()->site_num, 1);
}

// create2 works on a caller's zeroed record with no file involved. An overlong host or name gives
// -803 here, not EC_MP_BAD_NAME. After MP_CFG_MAX_SITES appends, one more is refused and the count
// stays unchanged.
TEST_F(MpCfg, AppendWithoutFileChecksBounds)
{
    mp_cfg_sys_t sys;
    memset(&sys, 0, sizeof sys);
    EXPECT_EQ(mp_cfg_inst_create2(&sys, "a", std::string(65, 'h').c_str(), 1), -803);
    EXPECT_EQ(mp_cfg_inst_create2(&sys, std::string(129, 'n').c_str(), "h", 1), -803);
    for (int i = 0; i < MP_CFG_MAX_SITES; ++i) {
        EXPECT_EQ(mp_cfg_inst_create2(&sys, ("n" + std::to_string(i)).c_str(), "h", 1), 0);
    }
    EXPECT_EQ(mp_cfg_inst_create2(&sys, "x", "h", 1), EC_MP_TOO_MANY);
    EXPECT_EQ(sys.site_num, MP_CFG_MAX_SITES);
}

// The function returns 1 and drops the brackets only when the text inside them is an IPv6 address.
// Otherwise it returns 0 and copies the input unchanged: an unclosed bracket, an IPv4 address in
// brackets, empty brackets, or a plain name.
TEST_F(MpCfg, Ipv6Format)
{
    struct {
        const char *in;
        int32_t got;
        const char *out;
    } cases[] = {
        {"[::1]", 1, "::1"}, {"[fe80::1]", 1, "fe80::1"},
        {"[::1", 0, "[::1"}, {"[1.2.3.4]", 0, "[1.2.3.4]"},
        {"[]", 0, "[]"},     {"host", 0, "host"},
    };
    for (const auto &c : cases) {
        char out[64];
        EXPECT_EQ(mp_cfg_ipv6_format(c.in, uint32_t(strlen(c.in)), out), c.got) << c.in;
        EXPECT_STREQ(out, c.out);
    }
}

// The expected text pads each key to the same width before " = " and puts a blank line before
// every section header. The IPv6 host goes out without brackets. Reading the file back must
// rebuild the record byte for byte.
TEST_F(MpCfg, RefreshWritesWhatReadsBack)
{
    mp_cfg_sys_t sys;
    memset(&sys, 0, sizeof sys);
    sys.reconn_timeout = 12;
    ASSERT_EQ(mp_cfg_inst_create2(&sys, "one", "10.0.0.1", 2000), 0);
    ASSERT_EQ(mp_cfg_inst_create2(&sys, "two", "fe80::2", 65534), 0);
    // A host the reader would cut at a comment sign is written quoted.
    ASSERT_EQ(mp_cfg_inst_create2(&sys, "three", "a#b;c", 1024), 0);
    testing::internal::CaptureStdout();
    ASSERT_EQ(mp_cfg_sys_refresh(nullptr, &sys, 1), 0);
    // The refresh prints this one line to standard output, so the test captures it to check it.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "mp_cfg_sys_refresh refresh mp.ini\n");
    const std::string want = "MP_RECONN_TIMEOUT       = 12\n"
                             "\n[one]\n"
                             "MP_HOST                 = 10.0.0.1\n"
                             "MP_PORT                 = 2000\n"
                             "\n[two]\n"
                             "MP_HOST                 = fe80::2\n"
                             "MP_PORT                 = 65534\n"
                             "\n[three]\n"
                             "MP_HOST                 = 'a#b;c'\n"
                             "MP_PORT                 = 1024\n";
    EXPECT_EQ(wvtest::read_file(file("mp.ini")), want);
    // With a null path the init reads the file just written.
    ASSERT_EQ(mp_cfg_sys_init(nullptr, nullptr), 0);
    EXPECT_EQ(memcmp(mp_cfg_sys_get(), &sys, sizeof sys), 0);
}

// g_replace_fail_step makes the file replacement fail at the given step. Step 1 gives
// EC_MP_WRITE_OPEN and steps 2 to 4 give EC_MP_WRITE_FAIL. TearDown resets the step to 0 so later
// tests write normally.
TEST_F(MpCfg, FailedWriteKeepsTheOldFile)
{
    const std::string old = with_line(kLines, 0, "");
    ASSERT_EQ(load(old), 0);
    mp_cfg_sys_t sys = *mp_cfg_sys_get();
    // Only the copy changes here. The check after each refresh shows that the refresh stores the
    // copy into the loaded record even when the write fails.
    sys.sites[0].port = 4000;
    struct {
        int step;
        int32_t code;
    } cases[] = {
        {1, EC_MP_WRITE_OPEN}, {2, EC_MP_WRITE_FAIL}, {3, EC_MP_WRITE_FAIL}, {4, EC_MP_WRITE_FAIL}};
    for (const auto &c : cases) {
        wv::ini::g_replace_fail_step = c.step;
        testing::internal::CaptureStdout();
        EXPECT_EQ(mp_cfg_sys_refresh(nullptr, &sys, 1), c.code) << c.step;
        // The refresh message is captured only to keep it off the test output.
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(wvtest::read_file(file("mp.ini")), old) << c.step;
        // The record keeps the change that the file could not take.
        EXPECT_EQ(mp_cfg_get(0)->port, 4000);
    }
}

// The expected bytes trace the layout, with every number little-endian. Four bytes of time-out
// (0x01020304 gives 04 03 02 01) are followed by two bytes of site count (01 00). Then come a
// two-byte name length (02 00) and "ab" with no terminator, a two-byte host length and "h", and a
// two-byte port (0x1234 gives 34 12). That makes 15 bytes in all.
TEST_F(MpCfg, MessageGolden)
{
    mp_cfg_sys_t sys;
    memset(&sys, 0, sizeof sys);
    sys.reconn_timeout = 0x01020304;
    ASSERT_EQ(mp_cfg_inst_create2(&sys, "ab", "h", 0x1234), 0);
    uint8_t buf[MP_CFG_MSG_MAX];
    const uint8_t want[] = {0x04, 0x03, 0x02, 0x01, 0x01, 0x00, 0x02, 0x00,
                            'a',  'b',  0x01, 0x00, 'h',  0x34, 0x12};
    ASSERT_EQ(mp_cfg_sys_encode(&sys, buf), sizeof want);
    EXPECT_EQ(memcmp(buf, want, sizeof want), 0);
    mp_cfg_sys_t back;
    // The 0xA5 fill shows that the decode writes every byte of the record, since the result must
    // equal the zeroed original.
    memset(&back, 0xA5, sizeof back);
    ASSERT_EQ(mp_cfg_sys_decode(&back, want, sizeof want), 0);
    EXPECT_EQ(memcmp(&back, &sys, sizeof sys), 0);
}

// MP_CFG_MAX_SITES sites, each with a name of MP_CFG_NAME_MAX characters and a 64-character host,
// are expected to fill exactly MP_CFG_MSG_MAX bytes.
TEST_F(MpCfg, LongestMessageRoundTrip)
{
    mp_cfg_sys_t sys;
    memset(&sys, 0, sizeof sys);
    sys.reconn_timeout = 0;
    for (int i = 0; i < MP_CFG_MAX_SITES; ++i) {
        // A different letter per site keeps the names distinct.
        std::string name(MP_CFG_NAME_MAX, char('a' + i));
        ASSERT_EQ(mp_cfg_inst_create2(&sys, name.c_str(), std::string(64, 'h').c_str(), 9), 0);
    }
    uint8_t buf[MP_CFG_MSG_MAX];
    ASSERT_EQ(mp_cfg_sys_encode(&sys, buf), uint32_t(MP_CFG_MSG_MAX));
    mp_cfg_sys_t back;
    ASSERT_EQ(mp_cfg_sys_decode(&back, buf, MP_CFG_MSG_MAX), 0);
    // A time-out of 0 arrives as 1.
    EXPECT_EQ(back.reconn_timeout, 1u);
    // The decode turned the 0 into 1, so the original is matched to that before the byte
    // comparison.
    sys.reconn_timeout = 1;
    EXPECT_EQ(memcmp(&back, &sys, sizeof sys), 0);
}

TEST_F(MpCfg, CutOrMutatedMessagesChangeNothing)
{
    mp_cfg_sys_t sys;
    memset(&sys, 0, sizeof sys);
    ASSERT_EQ(mp_cfg_inst_create2(&sys, "ab", "h", 7), 0);
    uint8_t msg[MP_CFG_MSG_MAX];
    uint32_t len = mp_cfg_sys_encode(&sys, msg);
    mp_cfg_sys_t target;
    memset(&target, 0x5A, sizeof target);
    const mp_cfg_sys_t before = target;
    // Every prefix shorter than the full message is refused, the empty one included. One extra
    // byte is refused too, so the length must match exactly.
    for (uint32_t cut = 0; cut < len; ++cut) {
        EXPECT_EQ(mp_cfg_sys_decode(&target, msg, cut), EC_MP_BAD_MSG) << cut;
    }
    std::vector<uint8_t> longer(msg, msg + len);
    longer.push_back(0);
    EXPECT_EQ(mp_cfg_sys_decode(&target, longer.data(), uint32_t(longer.size())), EC_MP_BAD_MSG);
    struct {
        size_t at;
        uint8_t byte;
    } mutations[] = {
        {4, 10},   // ten sites
        {6, 0xFF}, // a name longer than the message
        {8, 0},    // a zero byte inside the name
        {10, 0xFF},
    };
    // With the layout traced in MessageGolden, offset 4 is the site count, 6 the name length, 8
    // the first name byte and 10 the host length.
    for (const auto &m : mutations) {
        std::vector<uint8_t> bad(msg, msg + len);
        bad[m.at] = m.byte;
        EXPECT_EQ(mp_cfg_sys_decode(&target, bad.data(), uint32_t(bad.size())), EC_MP_BAD_MSG)
            << m.at;
    }
    // A name of 129 bytes is refused even when the message carries it.
    std::vector<uint8_t> wide = {0, 0, 0, 0, 1, 0, 129, 0};
    wide.insert(wide.end(), 129, 'n');
    wide.insert(wide.end(), {1, 0, 'h', 7, 0});
    EXPECT_EQ(mp_cfg_sys_decode(&target, wide.data(), uint32_t(wide.size())), EC_MP_BAD_MSG);
    // None of the refused decodes changed any byte of the target.
    EXPECT_EQ(memcmp(&target, &before, sizeof target), 0);
    EXPECT_EQ(mp_cfg_sys_decode(&target, nullptr, 0), EC_MP_BAD_MSG);
}

TEST_F(MpCfg, UnnamedSiteWithEmptyHostReadsBack)
{
    // ";..." is an empty value: the site exists through its key alone.
    ASSERT_EQ(load("MP_HOST =;2\n"), 0);
    mp_cfg_sys_t got = *mp_cfg_sys_get();
    ASSERT_EQ(got.site_num, 1);
    testing::internal::CaptureStdout();
    ASSERT_EQ(mp_cfg_sys_refresh(nullptr, &got, 1), 0);
    testing::internal::GetCapturedStdout();
    // Only the host line is written, quoted as empty. There is no section header for the unnamed
    // site, no time-out line since it is unset, and no port line.
    EXPECT_EQ(wvtest::read_file(file("mp.ini")), "MP_HOST                 = ''\n");
    ASSERT_EQ(mp_cfg_sys_init(nullptr, nullptr), 0);
    EXPECT_EQ(memcmp(mp_cfg_sys_get(), &got, sizeof got), 0);
}

TEST_F(MpCfg, OverlongPathIsRefusedNotCut)
{
    // Cut to 256 characters, this path would name the file beside it.
    std::string path = dir_ + "/" + std::string(300 - dir_.size(), 'p') + "/mp.ini";
    // The file at the 256-character prefix holds a valid config, so an init that cut the path
    // would load two sites from it.
    wvtest::write_file(path.substr(0, 256), with_line(kLines, 0, ""));
    EXPECT_EQ(mp_cfg_sys_init(nullptr, path.c_str()), -803);
    // The check expects the record to hold no site after the refusal.
    EXPECT_EQ(mp_cfg_sys_get()->site_num, 0);
}

TEST_F(MpCfg, ParameterLoadReachesTheFile)
{
    wvtest::write_file(file("mp.ini"), with_line(kLines, 0, ""));
    // The parameter layer's hook reads mp.ini from CONFIG_PATH and loads the same two sites.
    ASSERT_EQ(ini_ext.mp_init(nullptr), 0);
    EXPECT_EQ(mp_cfg_sys_get()->site_num, 2);
}

} // namespace
