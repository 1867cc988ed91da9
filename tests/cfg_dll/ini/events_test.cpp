// What the store writes to the event log: the change event of a parameter
// that is written to the file, the INFO line of a double, the ERROR line of a
// page damaged in both copies, and no key material at all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../pub/elog/elog_fixture.h"
#include "base/codec.h"
#include "ini_fixture.h"
#include "wv/cfg_hook.h"
#include "wv/mal_cfg.h"
#include "wv/os_file.h"

namespace events_test
{
namespace
{

class IniEvents : public elogtest::ElogFixture
{
  protected:
    void SetUp() override
    {
        ElogFixture::SetUp();
        IniStore::reset();
        enable();
    }
    void TearDown() override
    {
        IniStore::reset();
        ElogFixture::TearDown();
    }
    std::string bodies() const
    {
        std::string all;
        for (const std::string &l : log_lines()) {
            all += elogtest::body_of(l) + "\n";
        }
        return all;
    }
};

TEST_F(IniEvents, ChangesOfWrittenParametersAreReported)
{
    ASSERT_EQ(elog_sel_arr_create(), 0); // the host enables the numbered events
    ASSERT_EQ(wvini_alter_array_1[WVINI_IDX_MAX_SESSIONS].in_file, 1);
    ASSERT_EQ(wvini_alter_array_1[WVINI_IDX_EP_GROUP_NAME].in_file, 2);
    ini_set_value(WVINI_IDX_MAX_SESSIONS, 100);
    ini_set_value(WVINI_IDX_MAX_SESSIONS, 100);      // same value: nothing
    ini_set_value_low(WVINI_IDX_MAX_SESSIONS, 7, 0); // no report asked
    ini_set_value(WVINI_IDX_SEL_RATE_SINGLE, 1);     // in-file flag 2: nothing
    ini_set_double_value_low(WVINI_IDX_CKPT_FLUSH_RATE, 1, 2.5);
    std::string log = bodies();
    EXPECT_NE(log.find("INI parameter MAX_SESSIONS changed, the original value 0, new value 100"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("original value 100"), std::string::npos) << log;
    EXPECT_EQ(log.find("new value 7"), std::string::npos) << log;
    EXPECT_NE(log.find("INI parameter CKPT_FLUSH_RATE changed, the original value 0.000000, new "
                       "value 2.500000"),
              std::string::npos)
        << log;
}

TEST_F(IniEvents, APageDamagedInBothCopiesIsNamed)
{
    wvtest::TempDir d;
    std::vector<uint8_t> bytes(6 * 8192, 0);
    wv::store_le<uint32_t>(&bytes[132], 8192);
    wv::store_le<uint32_t>(&bytes[4 * 8192 + 24], 0xDEADBEEF);
    std::string img(bytes.begin(), bytes.end());
    ASSERT_TRUE(wvtest::write_file(d.file("S.DBF"), img));
    ASSERT_TRUE(wvtest::write_file(d.file("M.DBF"), img));
    int32_t h = -1, mh = -1;
    ASSERT_EQ(
        ini_sysinfo_open_file(nullptr, d.file("S.DBF").c_str(), d.file("M.DBF").c_str(), &h, &mh),
        0);
    std::vector<uint8_t> buf(8192), mbuf(8192);
    int32_t use = -1;
    EXPECT_EQ(ini_sysinfo_page_read(nullptr, h, mh, 8192, &use, buf.data(), mbuf.data()), 0);
    EXPECT_EQ(use, 0);
    os_file_close(h);
    os_file_close(mh);
    std::string log = bodies();
    EXPECT_NE(log.find("page(0, 0, 4) fails its checksum in the file (stored 0xDEADBEEF"),
              std::string::npos)
        << log;
}

int32_t leaky_svr(sess_ctx *, const uint8_t *, uint8_t *key, void *, void *, uint32_t *len)
{
    memcpy(key, "TOPSECRETKEY", 12);
    *len = 12;
    return 1;
}
int32_t failing_db(sess_ctx *, const uint8_t *, const uint8_t *, uint32_t, const uint8_t *,
                   uint32_t, uint8_t *, uint32_t *)
{
    return 0;
}

TEST_F(IniEvents, KeysNeverReachTheLog)
{
    std::vector<uint8_t> page(8192, 0);
    wv::store_le<uint16_t>(&page[671], 1);
    global_cfg_hook.svr_key_decrypt = leaky_svr;
    global_cfg_hook.db_key_decrypt = failing_db;
    static ini_sysinfo_rec rec;
    EXPECT_EQ(ini_fill_sysinfo2(nullptr, &rec, page.data()), -128);
    global_cfg_hook = {};
    std::string log = bodies();
    EXPECT_NE(log.find("DB key decrypt failed"), std::string::npos) << log;
    EXPECT_EQ(log.find("TOPSECRET"), std::string::npos) << log;
}

// This server's own site added while the mail system is on: refused, and
// the event names the instance; additions are taken only in the state the
// caller expects.
TEST_F(IniEvents, OwnMailSiteAddedWhileTheMailSystemIsOn)
{
    ASSERT_EQ(elog_sel_arr_create(), 0);
    mal_cfg_sys_init_ex(nullptr);
    ini_set_value_low(WVINI_IDX_MAL_INI, 1, 0);
    ini_set_str_value(WVINI_IDX_INSTANCE_NAME, "ME");
    BuildDir dir;
    char msg[MAL_CFG_MSG_LEN] = {};
    auto add = [&](int32_t state) {
        msg[0] = '\0';
        return mal_cfg_sys_add_low(nullptr, " M ", " me ", "10.0.0.5", 5001, "", 0,
                                   dir.path().c_str(), 0, 0, 0, msg, state);
    };
    EXPECT_EQ(add(1), -862); // not in the configuration state
    EXPECT_STREQ(msg, "Mal not in config status");
    ASSERT_EQ(mal_cfg_try_config(1), 0);
    EXPECT_EQ(add(2), -862);
    EXPECT_EQ(bodies().find("has been configured"), std::string::npos);
    EXPECT_EQ(add(1), -803);
    EXPECT_STREQ(msg, "SELF INST_NAME:me HAS BEEN CONFIGURED");
    EXPECT_EQ(mal_cfg_get_n_site(), 0u);
    std::string log = bodies();
    EXPECT_NE(log.find("self instance me has been configured"), std::string::npos) << log;
    EXPECT_EQ(mal_cfg_reset_config(1), 0);
    mal_cfg_sys_destroy();
}

} // namespace
} // namespace events_test
