// wvmpp.ctl: the golden layout, loading with and without validation, the
// header check, damaged bodies and the atomic writer.
#include <gtest/gtest.h>
#include <string.h>

#include "base/codec.h"
#include "mpp_fixture.h"
#include "npar/dl_para.h"
#include "wv/ini_other.h"

using namespace mpptest;

namespace
{

// Fixture for the control-file tests. It adds helpers that write the golden two-site file,
// overwrite it with chosen bytes and reload it, and that keep the header check byte valid after a
// field is edited.
class MppCtl : public MppTest
{
  protected:
    // The writer and the loader are both called with a null directory, and the tests then read
    // their result at this path, so the null directory resolves to the fixture directory that
    // SetUp configures.
    std::string ctl() const { return file("wvmpp.ctl"); }
    // Two sites S1 (DB1, 0) and S2 (DB2, 1) written to wvmpp.ctl.
    void write_two()
    {
        // configure puts DB1 at record 0 and DB2 at record 1, with service names S1 and S2 built
        // from the instance names.
        configure({{"DB1", 0}, {"DB2", 1}});
        ASSERT_EQ(mpp_ctl_flush_to_file(nullptr), 0);
    }
    int32_t load_bytes(const std::string &bytes, uint16_t mode = 0)
    {
        // The file is replaced wholesale, so every case starts from exactly the given bytes
        // whatever an earlier case wrote.
        write_text(ctl(), bytes);
        // Mode 0 is the validating load. Mode 1 lifts the MAX_EP_SITES limit (see RecordRules),
        // and mode 2 skips validation (see ModeTwoLoadsWithoutValidation).
        return mpp_cfg_sys_init(nullptr, 1, mode);
    }
    static std::string with_check(std::string b)
    {
        // Byte 9 must equal the XOR of bytes 0 to 8. Recomputing it lets a test change a header
        // field and still get past the check byte, so the damage it plants is judged by the later
        // body checks.
        uint8_t x = 0;
        for (int i = 0; i < 9; ++i)
            x ^= uint8_t(b[size_t(i)]);
        b[9] = char(x);
        return b;
    }
};

TEST_F(MppCtl, TwoSitesGiveTheGoldenLayout)
{
    write_two();
    const std::string b = read_text(ctl());
    // The size is 1024 header bytes, plus 258 bytes per record, plus a fixed 40000-byte tail. For
    // two sites that is 1024 + 516 + 40000 = 41540.
    ASSERT_EQ(b.size(), 41540u);
    const uint8_t *p = reinterpret_cast<const uint8_t *>(b.data());
    // Bytes 0-1 hold the body length, which is everything after the header: 41540 - 1024 = 40516.
    EXPECT_EQ(wv::load_le16(p), 40516);
    EXPECT_EQ(wv::load_le16(p + 5), 2); // n_site
    EXPECT_EQ(wv::load_le16(p + 7), 0); // n_err
    uint8_t x = 0;
    for (int i = 0; i < 9; ++i)
        x ^= p[i];
    EXPECT_EQ(p[9], x);
    // Records start at byte 1024. Within a record, the service name is at offset 0, the instance
    // name at offset 128 and the little-endian site number at offset 256.
    EXPECT_EQ(std::string(b.data() + 1024, 2), std::string("S1", 2));
    EXPECT_EQ(std::string(b.data() + 1024 + 128, 3), "DB1");
    EXPECT_EQ(wv::load_le16(p + 1024 + 256), 0);
    EXPECT_EQ(wv::load_le16(p + 1024 + 258 + 256), 1);
    // The hash map follows the last record, at 1024 + 2 × 258, with two bytes per slot. Slot 1
    // holds site 1 because configure deals the slots round-robin over 0 and 1.
    EXPECT_EQ(wv::load_le16(p + 1024 + 516 + 2), 1); // hash_map slot 1
}

TEST_F(MppCtl, LoadValidatesOrdersAndMarksFailedSites)
{
    // Sites are configured out of number order, and site 2 goes on the failed list, so the load
    // must restore both the order and the failed mark from the file.
    configure({{"DB2", 1}, {"DB1", 0}, {"DB3", 2}});
    ASSERT_EQ(mpp_cfg_add_err_site(nullptr, 2), 0);
    ASSERT_EQ(mpp_ctl_flush_to_file(nullptr), 0);
    // This is a copy of the in-memory state taken before the reload, so the map can be compared
    // across a write and a read.
    mpp_cfg_sys_t before = *mpp_cfg_sys_get();
    ASSERT_EQ(mpp_cfg_sys_init(nullptr, 1, 0), 0);
    const mpp_cfg_sys_t *s = mpp_cfg_sys_get();
    EXPECT_EQ(s->loaded, 1u);
    EXPECT_EQ(mpp_cfg_has_mppctl(), 1u);
    EXPECT_EQ(s->n_err, 1);
    EXPECT_EQ(s->sites[2].status, 1u);
    EXPECT_EQ(s->sites[0].status, 0u);
    // self becomes record 0 because the fixture's INSTANCE_NAME is DB1. The mail-site pointers are
    // looked up again during the load, since the file stores only names.
    EXPECT_EQ(s->self, &s->sites[0]);
    EXPECT_NE(s->sites[1].mal_site, nullptr);
    EXPECT_EQ(memcmp(s->hash_map, before.hash_map, sizeof s->hash_map), 0);
    // The file holds records in index order: configuration order is lost.
    EXPECT_EQ(s->seqno_list[0], 0);
}

TEST_F(MppCtl, MissingFileAndOpenFailure)
{
    // The fresh directory holds no wvmpp.ctl. The missing file has its own code and leaves the
    // configuration unloaded.
    EXPECT_EQ(mpp_cfg_sys_init(nullptr, 1, 0), -2211);
    EXPECT_EQ(mpp_cfg_sys_get()->loaded, 0u);
    EXPECT_EQ(mpp_cfg_read_from_ctl(file("none.ctl").c_str(), 0), -2191);
    // A 257-character directory gets the same code as a path that cannot be opened.
    EXPECT_EQ(mpp_cfg_sys_init(std::string(257, 'p').c_str(), 1, 0), -2191);
}

TEST_F(MppCtl, EveryHeaderByteIsChecked)
{
    write_two();
    const std::string good = read_text(ctl());
    for (int i = 0; i <= 10; ++i) {
        std::string b = good;
        // This flips bit 0x10 of one header byte per pass, covering bytes 0 to 10.
        b[size_t(i)] = char(b[size_t(i)] ^ 0x10);
        int32_t rc = load_bytes(b);
        if (i == 10) {
            EXPECT_EQ(rc, 0) << "byte 10 carries only the failover flag";
            EXPECT_EQ(mpp_cfg_sys_get_failover_flag(), 0);
        } else if (i == 6) {
            // Flipping 0x10 in byte 6 turns a site count of 2 into 0x1002 = 4098. That breaks the
            // check byte too, yet the range code comes back, so the site count is tested before
            // the check byte.
            EXPECT_EQ(rc, -902) << "the site count leaves 1..1024";
            EXPECT_LE(mpp_cfg_sys_get()->n_site, MPP_CFG_MAX_SITES);
        } else {
            EXPECT_EQ(rc, -133) << "byte " << i;
        }
        EXPECT_EQ(mpp_cfg_sys_get()->loaded, i == 10 ? 1u : 0u) << "byte " << i;
    }
}

TEST_F(MppCtl, DamagedBodiesAreRefusedWithinTheirBytes)
{
    write_two();
    const std::string good = read_text(ctl());
    struct Case {
        const char *what;
        std::string bytes;
    };
    std::vector<Case> cases;
    // The cases cover truncations, plus header fields that are edited but carry a valid check
    // byte. Every one must be refused with -133 without reading past the bytes actually present.
    cases.push_back({"cut in the header", good.substr(0, 1000)});
    cases.push_back({"cut in the body", good.substr(0, 20000)});
    cases.push_back({"one byte short", good.substr(0, good.size() - 1)});
    std::string b = good;
    b[0] = 0;
    b[1] = 0;
    cases.push_back({"body length 0", with_check(b)});
    b = good;
    wv::store_le16(&b[0], 600);
    // A length of 600 is less than the 2 × 258 records plus the 40000-byte tail that the counts
    // require.
    cases.push_back({"body shorter than its counts", with_check(b)});
    b = good;
    wv::store_le16(&b[7], 2000);
    cases.push_back({"failed list past the table", with_check(b)});
    b = good;
    wv::store_le16(&b[7], 200);
    cases.push_back({"failed list past the body", with_check(b)});
    b = good;
    // 1024 records would need 1024 × 258 = 264192 bytes, far more than the 40516-byte body.
    wv::store_le16(&b[5], 1024);
    cases.push_back({"sites past the body", with_check(b)});
    for (const Case &c : cases) {
        EXPECT_EQ(load_bytes(c.bytes), -133) << c.what;
        EXPECT_EQ(mpp_cfg_sys_get()->loaded, 0u) << c.what;
    }
}

TEST_F(MppCtl, RecordRules)
{
    write_two();
    const std::string good = read_text(ctl());
    std::string b = good;
    // This is the first byte of the second record's service name. The result is "s1", which
    // differs from "S1" only in case, so the duplicate check ignores case.
    b[1024 + 258] = 's'; // the second record S2 becomes s1
    b[1024 + 258 + 1] = '1';
    testing::internal::CaptureStderr();
    EXPECT_EQ(load_bytes(b), -801);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("config [s1] is duplicated in"),
              std::string::npos);
    b = good;
    // Offset 128 + 2 is the third character of the second record's instance name, which makes it a
    // second DB1.
    b[1024 + 258 + 128 + 2] = '1'; // DB2 -> DB1
    EXPECT_EQ(load_bytes(b), -908);
    // With MAX_EP_SITES at 1, site number 1 is no longer below the limit.
    ini_set_value(WVINI_IDX_MAX_EP_SITES, 1);
    EXPECT_EQ(load_bytes(good), -538);
    EXPECT_EQ(load_bytes(good, 1), 0); // an init mode passes the limit
}

TEST_F(MppCtl, ModeTwoLoadsWithoutValidation)
{
    configure({{"DB2", 1}, {"DB1", 0}});
    // Slot 5 names site 7, which is not among the configured sites 0 and 1. Validation refuses
    // such a map with -911.
    mpp_cfg_sys_get()->hash_map[5] = 7;
    ASSERT_EQ(mpp_ctl_flush_to_file(nullptr), 0);
    ASSERT_EQ(mpp_cfg_sys_init(nullptr, 1, 0), -911);
    EXPECT_EQ(mpp_cfg_sys_get()->loaded, 0u);
    ASSERT_EQ(mpp_cfg_sys_init(nullptr, 1, 2), 0);
    EXPECT_EQ(mpp_cfg_sys_get()->loaded, 1u);
    // Written in index order and left so.
    EXPECT_EQ(mpp_cfg_sys_get()->sites[0].seqno, 0);
    EXPECT_EQ(mpp_cfg_sys_get()->hash_map[5], 7);
    // Mode 2 keeps the bad slot as written. A lookup through it finds record 7 unused and returns
    // the free number.
    EXPECT_EQ(mpp_cfg_get_ep_seqno_by_hash_fold(5, 0), MPP_CFG_FREE_SEQNO);
}

TEST_F(MppCtl, WriterRules)
{
    configure({{"DB1", 0}, {"DB2", 1}, {"DB3", 2}});
    ASSERT_EQ(mpp_ctl_flush_to_file(nullptr), 0);
    const std::string three = read_text(ctl());
    // A rewrite with fewer sites shortens the file.
    configure({{"DB1", 0}, {"DB2", 1}});
    // Passing the directory explicitly writes to the same wvmpp.ctl as the null default does here.
    // The shorter rewrite truncates the file rather than leaving tail bytes from the three-site
    // file.
    ASSERT_EQ(mpp_ctl_flush_to_file(dir_.c_str()), 0);
    EXPECT_EQ(read_text(ctl()).size(), 41540u);
    // Records in use must match the count.
    mpp_cfg_sys_get()->n_site = 3;
    // Only two records hold a site number while the count claims 3, so the writer refuses and the
    // file stays the same.
    EXPECT_EQ(mpp_ctl_flush_to_file(nullptr), -902);
    EXPECT_EQ(read_text(ctl()).size(), 41540u);
    // Beyond 98 sites the body would pass its 16-bit length.
    empty();
    mpp_cfg_sys_t *s = mpp_cfg_sys_get();
    for (uint16_t k = 0; k < 99; ++k) {
        mpp_cfg_init(&s->sites[k], ("S" + std::to_string(k)).c_str());
        snprintf(s->sites[k].inst_name, sizeof s->sites[k].inst_name, "I%u", k);
        s->sites[k].seqno = k;
        s->seqno_list[k] = k;
    }
    s->n_site = 99;
    // 99 records give 99 × 258 + 40000 = 65542 body bytes, which is past 65535.
    EXPECT_EQ(mpp_ctl_flush_to_file(nullptr), -901);
    s->sites[98].seqno = MPP_CFG_FREE_SEQNO;
    // Freeing record 98 makes the records in use match the count of 98, and the body becomes 98 ×
    // 258 + 40000 = 65284, which fits.
    s->n_site = 98;
    ASSERT_EQ(mpp_ctl_flush_to_file(nullptr), 0);
    EXPECT_EQ(read_text(ctl()).size(), 1024u + 258u * 98 + 40000u);
    // A failure at any step of the replacement keeps the old file whole.
    const std::string kept = read_text(ctl());
    // A one-site configuration would produce a different file, so an intact file proves that
    // nothing was written.
    configure({{"DB1", 0}});
    for (int step = 1; step <= 4; ++step) {
        wv::ini::g_replace_fail_step = step;
        // Step 1 fails before any temporary file exists and reports as an open failure. Steps 2 to
        // 4 report the replacement code.
        EXPECT_EQ(mpp_ctl_flush_to_file(nullptr), step == 1 ? -2191 : -4548) << step;
        EXPECT_EQ(read_text(ctl()), kept) << step;
    }
    (void)three;
}

} // namespace

namespace
{

// The parameter store's load reads wvmpp.ctl when MPP_INI switches it on.
TEST_F(MppCtl, ParameterLoadReadsTheControlFile)
{
    configure({{"DB1", 0}, {"DB2", 1}});
    ASSERT_EQ(mpp_ctl_flush_to_file(nullptr), 0);
    // Memory is cleared, so any loaded state afterwards can only come from ini_read_info reading
    // the control file.
    empty();
    const std::string &d = dir_;
    write_text(file("wv.ctl"), "");
    write_text(file("wvmal.ini"),
               mal_site("M1", "DB1", "10.0.0.1", 5001) + mal_site("M2", "DB2", "10.0.0.2", 5002));
    // Every path points into the fixture directory. INSTANCE_NAME DB2 makes this process site 1,
    // and MPP_INI = 1 switches on the control-file load.
    write_text(file("wv.ini"), "CTL_PATH = " + d + "/wv.ctl\nSYSTEM_PATH = " + d +
                                   "\nTEMP_PATH = " + d + "\nBAK_PATH = " + d +
                                   "\nCTL_BAK_PATH = " + d + "\nBCT_PATH = " + d +
                                   "\nINSTANCE_NAME = DB2\nMAL_INI = 1\nMPP_INI = 1\n");
    ASSERT_EQ(ini_read_info(nullptr, file("wv.ini").c_str(), 0), 0);
    const mpp_cfg_sys_t *s = mpp_cfg_sys_get();
    EXPECT_EQ(s->loaded, 1u);
    EXPECT_EQ(s->n_site, 2);
    EXPECT_EQ(mpp_cfg_get_self_seqno(), 1);
    // The data layer's LOB ids carry the same site number.
    EXPECT_EQ(wv::dl::mpp_cfg_get_self_seqno(), 1);
    // A damaged file fails the load with its code.
    std::string b = read_text(ctl());
    // Flipping the check byte damages the file. The parameter load passes the control file's -133
    // through unchanged.
    b[9] = char(b[9] ^ 1);
    write_text(ctl(), b);
    EXPECT_EQ(ini_read_info(nullptr, file("wv.ini").c_str(), 0), -133);
    ini_destroy();
}

} // namespace
