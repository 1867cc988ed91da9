// The system-information read of the start-up over generated system data
// files: the page-size probe and the choice of copy, the one-time rewrites of
// the page, the values the page fixes for the parameters, the single reads of
// cluster members and the key-file readers.
#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>

#include <string>
#include <thread>
#include <vector>

#include "base/codec.h"
#include "cfg_dll/ini/ini_ext.h"
#include "ini_fixture.h"
#include "wv/cfg_hook.h"
#include "wv/elog.h"
#include "wv/ini_load.h"
#include "wv/os_file.h"

namespace sysload_test
{
namespace
{

// A system data file of six pages: page 0 names the sizes, page 4 holds
// the settings; both pages carry a valid checksum unless damaged.
struct DataFile {
    // The page size; page 4 starts at 4 * ps.
    uint32_t ps;
    std::vector<uint8_t> bytes;

    explicit DataFile(uint32_t page_size = 8192) : ps(page_size)
    {
        // Exactly six pages, so a 4096-byte file is 24576 bytes long.
        bytes.assign(size_t(ps) * 6, 0);
        wv::store_le<uint32_t>(&bytes[132], ps);
        // The extent size, 32 at byte 136, and the log page size, 2048 at byte 138, are what
        // ini_sysinfo_read reports back.
        wv::store_le<uint16_t>(&bytes[136], 32);
        wv::store_le<uint16_t>(&bytes[138], 2048);
        uint8_t *p = page4();
        p[2376] = 1; // current format marker
        p[2380] = 8; // PWD_MIN_LEN recorded: the security block is filled
        p[2379] = 8;
        // secini[0] is 15, and byte 516 switches the page check on.
        p[2378] = 15;
        p[516] = 1;
    }
    uint8_t *page0() { return bytes.data(); }
    uint8_t *page4() { return &bytes[size_t(4) * ps]; }
    void seal()
    {
        // The checksum field is zeroed before the checksum is computed, so the result does not
        // depend on its old contents.
        wv::store_le<uint32_t>(page0() + 24, 0);
        wv::store_le<uint32_t>(page0() + 24, os_file_gen_page_checksum(page0(), 1, ps));
        wv::store_le<uint32_t>(page4() + 24, 0);
        wv::store_le<uint32_t>(page4() + 24, os_file_gen_page_checksum(page4(), 1, ps));
    }
    // Only page 0 is damaged; page 4 keeps a valid checksum.
    void damage_page0() { wv::store_le<uint32_t>(page0() + 24, 0xBADBAD); }
    void save(const std::string &path) const
    {
        ASSERT_TRUE(wvtest::write_file(path, std::string(bytes.begin(), bytes.end())));
    }
};

// Read by the control-file double installed in SetUp, which cannot capture, so tests steer the
// paths through these globals.
std::string g_sys, g_mirror;
// Copied out by the ctl_words double; tests change level, versions and wsc_nodes here before a
// load.
ini_ctl_words g_words;

class SysLoad : public IniStore
{
  protected:
    void SetUp() override
    {
        IniStore::SetUp();
        saved_ = ini_ext;
        g_sys = dir_.file("SYSTEM.DBF");
        g_mirror = "";
        g_words = {};
        g_words.level = 4;
        g_words.wsc_nodes = 0;
        ini_ext.ctl_words = [](sess_ctx *, int32_t, ini_ctl_words *out) -> int32_t {
            *out = g_words;
            return 0;
        };
        ini_ext.ctl_system_file = [](sess_ctx *, void *, char *path, char *mirror) -> int32_t {
            snprintf(path, 257, "%s", g_sys.c_str());
            snprintf(mirror, 257, "%s", g_mirror.c_str());
            return 0;
        };
        // Cleared so ValuesThePageFixes can see the load set it to 1.
        global_sysinfo_load = 0;
    }
    void TearDown() override
    {
        ini_ext = saved_;
        global_cfg_hook = {};
        global_sysinfo_load = 0;
        IniStore::TearDown();
    }
    std::string disk(const std::string &path) { return wvtest::read_file(path); }
    BuildDir dir_;
    ini_ext_table saved_{};
};

TEST_F(SysLoad, CopyOfPageZeroAndItsSize)
{
    struct Case {
        const char *what;
        bool main_good, mirror_present, mirror_good;
        int32_t rc;
        uint32_t page_size;
    } cases[] = {
        {"main copy good", true, true, true, 0, 8192},
        {"main damaged, mirror good: the mirror's size", false, true, true, 0, 16384},
        {"both damaged", false, true, false, -128, 0},
        {"main damaged, no mirror", false, false, false, -128, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The two copies differ in page size, so the size reported after the read shows which copy
        // was chosen.
        DataFile f(8192), m(16384);
        f.seal();
        m.seal();
        if (!c.main_good) {
            f.damage_page0();
        }
        if (!c.mirror_good) {
            m.damage_page0();
        }
        f.save(g_sys);
        m.save(dir_.file("MIRROR.DBF"));
        g_mirror = c.mirror_present ? dir_.file("MIRROR.DBF") : "";
        // The parameters are reset between rows so that one row's load cannot leave a page size
        // for the next.
        IniStore::reset();
        EXPECT_EQ(ini_sysinfo_read_and_check(nullptr, 0, nullptr), c.rc);
        if (c.rc == 0) {
            EXPECT_EQ(ini_get_global_page_size(), c.page_size);
        }
    }
    g_sys = dir_.file("GONE.DBF");
    EXPECT_EQ(ini_sysinfo_read_and_check(nullptr, 0, nullptr), -124);
    ASSERT_TRUE(wvtest::write_file(dir_.file("SHORT.DBF"), std::string(100, '\0')));
    g_sys = dir_.file("SHORT.DBF");
    // A 100-byte file is too short to hold the size fields and gives -122.
    EXPECT_EQ(ini_sysinfo_read_and_check(nullptr, 0, nullptr), -122);
}

uint32_t g_host_size;

TEST_F(SysLoad, ProbeGivesTheHostItsPageSizeBack)
{
    DataFile f(4096);
    f.seal();
    f.save(g_sys);
    // 777 is a sentinel, so the check below shows that the set hook ran.
    g_host_size = 777;
    global_cfg_hook.page_size_get = [] { return g_host_size; };
    global_cfg_hook.page_size_set = [](uint32_t s) { g_host_size = s; };
    ini_set_ini_info_value(&global_ini_info, WVINI_IDX_ENABLE_PAGE_CHECK, 0);
    page_size_info size{};
    static ini_sysinfo_rec rec;
    // The parameters after the path pass no mirror path (""), the size and record outputs, and 0,
    // 4 and 0.
    ASSERT_EQ(ini_sysinfo_read(nullptr, g_sys.c_str(), "", &size, &rec, 0, 4, 0), 0);
    EXPECT_EQ(size.page_size, 4096u);
    EXPECT_EQ(size.extent_size, 32u);
    EXPECT_EQ(size.log_page_size, 2048u);
    EXPECT_EQ(g_host_size, 4096u); // the chosen size stands for the reads that follow
}

TEST_F(SysLoad, ValuesThePageFixes)
{
    DataFile f;
    uint8_t *p = f.page4();
    p[45] = 2;                                // charset
    // A zero block cipher id on the page yields 2049 in the parameters, as checked below.
    wv::store_le<uint32_t>(p + 972, 0);       // no block cipher id
    wv::store_le<uint32_t>(p + 376, 0x1234);  // database magic
    p[2389] = 2;                              // WPC mode recorded
    wv::store_le<uint32_t>(p + 2390, 0xCAFE); // WPC magic
    p[2427] = 1;                              // RAFT_SHADOW
    f.seal();
    f.save(g_sys);
    g_words.global_version = 7;
    g_words.db_version = 0x7000B;
    g_words.wsc_nodes = 2;
    ini_set_ini_info_value(&global_ini_info, WVINI_IDX_WSC_SLOT_WAIT_TIMEOUT, 10);
    ini_set_ini_info_value(&global_ini_info, WVINI_IDX_DW_SUSPEND_TIME, 9);
    ini_set_ini_info_value(&global_ini_info, WVINI_IDX_IO_TIMEOUT, 0);
    ini_set_ini_info_value(&global_ini_info, WVINI_IDX_TASK_THREADS, 4);
    ini_set_ini_info_value(&global_ini_info, WVINI_IDX_MPP_INI, 1);
    ASSERT_EQ(ini_sysinfo_read_and_check(nullptr, 0, nullptr), 0);
    auto v = [](uint32_t i) { return ini_get_value2(nullptr, i); };
    EXPECT_EQ(v(WVINI_IDX_DB_BLOCK_ENC_ID), 2049u);
    EXPECT_EQ(v(WVINI_IDX_GLOBAL_CHARSET), 2u);
    EXPECT_EQ(v(WVINI_IDX_GLOBAL_PAGE_SIZE), 8192u);
    EXPECT_EQ(v(WVINI_IDX_GLOBAL_EXTENT_SIZE), 32u);
    // 8192 / 64 * 32 gives 4096 pages.
    EXPECT_EQ(v(WVINI_IDX_GLOBAL_PAGE_N), 8192u / 64 * 32);
    // The tail position is the page size minus the 8-byte tail, 8184, and the free size below
    // subtracts a further 102, giving 8082.
    EXPECT_EQ(v(WVINI_IDX_GLOBAL_PAGE_TAIL_POS), 8192u - 8);
    // -8192 as an unsigned value has the low 13 bits clear, so it masks an offset down to a page
    // boundary.
    EXPECT_EQ(v(WVINI_IDX_GLOBAL_PAGE_SIZE_MASK), uint32_t(-8192));
    EXPECT_EQ(ini_get_page_free_size(), 8192u - 8 - 102);
    EXPECT_EQ(ini_get_global_version(), 7u);
    EXPECT_EQ(ini_get_db_version(), 0x7000Bu);
    EXPECT_EQ(ini_get_db_magic(), 0x1234u);
    EXPECT_EQ(v(WVINI_IDX_WPC_MODE), 2u); // taken from the page outside the modify mode
    EXPECT_EQ(ini_get_wpc_magic(), 0xCAFEu);
    EXPECT_EQ(v(WVINI_IDX_RAFT_SHADOW), 0u); // a BP keeps its own
    EXPECT_EQ(v(WVINI_IDX_WSC_NODE), 2u);
    // The load overrides wv.ini here: MPP_INI 1 becomes 0, 4 task threads become 16, the slot wait
    // goes from 10 to 15 and the DW suspend time from 9 to 5.
    EXPECT_EQ(v(WVINI_IDX_MPP_INI), 0u);
    EXPECT_EQ(v(WVINI_IDX_TASK_THREADS), 16u);
    EXPECT_EQ(v(WVINI_IDX_WSC_SLOT_WAIT_TIMEOUT), 15u);
    EXPECT_EQ(v(WVINI_IDX_DW_SUSPEND_TIME), 5u);
    EXPECT_EQ(v(WVINI_IDX_IO_TIMEOUT), 0u);
    EXPECT_EQ(v(WVINI_IDX_PWD_MIN_LEN), 8u);
    EXPECT_EQ(global_sysinfo_load, 1);
}

TEST_F(SysLoad, TimeoutRules)
{
    struct Case {
        uint32_t io, slot, dw;
        uint32_t want_io, want_slot, want_dw;
    } cases[] = {
        {30, 10, 9, 60, 15, 5},
        {0, 0, 9, 0, 0, 9},
        {60, 30, 0, 60, 30, 10},
        {1, 14, 3, 60, 15, 3},
    };
    page_size_info size{8192, 16, 512};
    static ini_sysinfo_rec rec;
    rec = {};
    rec.format_flag = 1;
    for (const Case &c : cases) {
        // The three values are packed into one number for the trace, so the row 30, 10, 9 shows as
        // 301009.
        SCOPED_TRACE(c.io * 10000 + c.slot * 100 + c.dw);
        ini_set_ini_info_value(&global_ini_info, WVINI_IDX_IO_TIMEOUT, c.io);
        ini_set_ini_info_value(&global_ini_info, WVINI_IDX_WSC_SLOT_WAIT_TIMEOUT, c.slot);
        ini_set_ini_info_value(&global_ini_info, WVINI_IDX_DW_SUSPEND_TIME, c.dw);
        ASSERT_EQ(ini_sysinfo_ajust_global_ini(nullptr, &size, &rec, 0, 0, 0, 1, 0, 4, 1), 0);
        EXPECT_EQ(ini_get_value2(nullptr, WVINI_IDX_IO_TIMEOUT), c.want_io);
        EXPECT_EQ(ini_get_value2(nullptr, WVINI_IDX_WSC_SLOT_WAIT_TIMEOUT), c.want_slot);
        EXPECT_EQ(ini_get_value2(nullptr, WVINI_IDX_DW_SUSPEND_TIME), c.want_dw);
    }
    rec.block_key_len = 4096; // more than the slot: nothing is stored
    ini_set_ini_info_value(&global_ini_info, WVINI_IDX_GLOBAL_PAGE_SIZE, 1);
    // A refused record stops the adjust before the page size is stored, so the sentinel 1 remains.
    EXPECT_EQ(ini_sysinfo_ajust_global_ini(nullptr, &size, &rec, 0, 0, 0, 1, 0, 4, 1), -128);
    EXPECT_EQ(ini_get_value2(nullptr, WVINI_IDX_GLOBAL_PAGE_SIZE), 1u);
}

TEST_F(SysLoad, OldFormatWithPageCheckAndBlockCipherHalts)
{
    page_size_info size{8192, 16, 512};
    static ini_sysinfo_rec rec;
    rec = {};
    rec.format_flag = 0;
    rec.db_block_enc_id = 5;
    rec.enable_page_check = 1;
    mkdir(dir_.file("log").c_str(), 0755);
    // EXPECT_EXIT runs this block in a child process, so the log settings made inside it affect
    // only that child, which must die of SIGFPE.
    EXPECT_EXIT(
        {
            strcpy(global_elog_var.program, "prog");
            strcpy(global_elog_var.inst_name, "INST");
            strcpy(global_elog_var.log_path, dir_.path().c_str());
            global_elog_var.single_file = 0;
            global_elog_var.enable = 1;
            ini_sysinfo_ajust_global_ini(nullptr, &size, &rec, 0, 0, 0, 1, 0, 4, 1);
        },
        ::testing::KilledBySignal(SIGFPE), "");
    std::string log;
    // The parent collects every non-dot file under dir_/log, since the child's log file name is
    // not fixed by the test.
    for (const char *name : {"log"}) {
        std::string cmd = dir_.file(name);
        DIR *d = opendir(cmd.c_str());
        ASSERT_NE(d, nullptr);
        while (dirent *e = readdir(d)) {
            if (e->d_name[0] != '.') {
                log += wvtest::read_file(cmd + "/" + e->d_name);
            }
        }
        closedir(d);
    }
    EXPECT_NE(log.find("wv8 not support db with page check and encrpt which db is too old!!!"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("code = -1"), std::string::npos) << log;
    // A current format, or either setting off, loads.
    rec.format_flag = 1;
    // Only format_flag changed; the block cipher id 5 and the page check stay on, and the adjust
    // now keeps id 5.
    EXPECT_EQ(ini_sysinfo_ajust_global_ini(nullptr, &size, &rec, 0, 0, 0, 1, 0, 4, 1), 0);
    EXPECT_EQ(ini_get_value2(nullptr, WVINI_IDX_DB_BLOCK_ENC_ID), 5u);
}

// ---- One-time rewrites of the page ------------------------------------------------

TEST_F(SysLoad, UpgradeOfThePageFormat)
{
    DataFile f;
    uint8_t *p = f.page4();
    p[2373] = 3;
    wv::store_le<uint16_t>(p + 2020, 5);
    memcpy(p + 2022, "BLOCK", 5);
    p[2170] = 1;
    memset(p + 990, 0xAB, 10);
    memset(p + 1400, 0xCD, 10);
    p[2042] = 7;
    p[3000] = 9;
    f.seal();
    f.save(g_sys);
    f.save(dir_.file("MIRROR.DBF"));
    g_mirror = dir_.file("MIRROR.DBF");

    // Level 4: the format is left as it is.
    g_words.level = 4;
    // Level 4 leaves the page as it is, so the file on disk still equals the bytes that were
    // saved.
    ASSERT_EQ(ini_sysinfo_read_and_check(nullptr, 1, nullptr), 0);
    std::string before(f.bytes.begin(), f.bytes.end());
    EXPECT_EQ(disk(g_sys), before);

    // At level 3 both copies are rewritten. The format byte 3 becomes 17, the counted block of
    // length 5 plus "BLOCK" moves from 2020 to 1892, byte 2043 becomes 1, and bytes 990, 1400,
    // 2042 and 3000 are cleared.
    g_words.level = 3;
    ASSERT_EQ(ini_sysinfo_read_and_check(nullptr, 1, nullptr), 0);
    for (const std::string &copy : {g_sys, g_mirror}) {
        SCOPED_TRACE(copy);
        std::string d = disk(copy);
        const uint8_t *q = reinterpret_cast<const uint8_t *>(d.data()) + 4 * 8192;
        EXPECT_EQ(q[2373], 17);
        EXPECT_EQ(wv::load_le16(q + 2020), 0);
        EXPECT_EQ(wv::load_le16(q + 1892), 5);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(q + 1894), 5), "BLOCK");
        EXPECT_EQ(q[2043], 1);
        EXPECT_EQ(q[990], 0);
        EXPECT_EQ(q[1400], 0);
        EXPECT_EQ(q[2042], 0);
        EXPECT_EQ(q[3000], 0);
        EXPECT_EQ(ini_check_code(q, 8192), 1);
        // Nothing outside page 4 moved.
        EXPECT_EQ(d.substr(0, 4 * 8192), before.substr(0, 4 * 8192));
    }
    // Once upgraded, a second start leaves it.
    std::string upgraded = disk(g_sys);
    // The format byte now reads 17, so a second level-3 start leaves the file untouched.
    ASSERT_EQ(ini_sysinfo_read_and_check(nullptr, 1, nullptr), 0);
    EXPECT_EQ(disk(g_sys), upgraded);
}

TEST_F(SysLoad, CountedBlockLongerThanItsRoomIsRefusedBeforeAnyWrite)
{
    DataFile f;
    // A length of 149 at 2020 does not fit the block's room, so the load fails with -128 and the
    // file stays byte-identical.
    wv::store_le<uint16_t>(f.page4() + 2020, 149);
    f.seal();
    f.save(g_sys);
    g_words.level = 0;
    EXPECT_EQ(ini_sysinfo_read_and_check(nullptr, 1, nullptr), -128);
    EXPECT_EQ(disk(g_sys), std::string(f.bytes.begin(), f.bytes.end()));
}

TEST_F(SysLoad, SecurityBlockWrittenOnce)
{
    DataFile f;
    // Clearing bytes 2379 and 2380 marks the security block as not filled, so the first load
    // writes the wv.ini values 12 and SVI 1 into the page.
    f.page4()[2379] = 0;
    f.page4()[2380] = 0;
    f.seal();
    f.save(g_sys);
    ini_set_ini_info_value(&global_ini_info, WVINI_IDX_PWD_MIN_LEN, 12);
    ini_set_ini_info_value(&global_ini_info, WVINI_IDX_ENABLE_SVI, 1);
    ASSERT_EQ(ini_sysinfo_read_and_check(nullptr, 1, nullptr), 0);
    std::string d = disk(g_sys);
    const uint8_t *q = reinterpret_cast<const uint8_t *>(d.data()) + 4 * 8192;
    EXPECT_EQ(q[2379], 12);
    EXPECT_EQ(q[2418], 1);
    EXPECT_EQ(ini_check_code(q, 8192), 1);
    EXPECT_EQ(ini_get_value2(nullptr, WVINI_IDX_PWD_MIN_LEN), 12u);
    // wv.ini now says otherwise: the page wins and is not written again.
    IniStore::reset();
    // The page already records 12, so wv.ini's 20 is ignored and the file is not rewritten.
    ini_set_ini_info_value(&global_ini_info, WVINI_IDX_PWD_MIN_LEN, 20);
    ASSERT_EQ(ini_sysinfo_read_and_check(nullptr, 1, nullptr), 0);
    EXPECT_EQ(disk(g_sys), d);
    EXPECT_EQ(ini_get_value2(nullptr, WVINI_IDX_PWD_MIN_LEN), 12u);
}

TEST_F(SysLoad, WaitingNodeReleasedWhenTheFirstNodeUpgrades)
{
    DataFile f;
    f.page4()[2373] = 3;
    f.seal();
    f.save(g_sys);
    // With WSC_SEQNO 1 and format 3 on disk, the call below does not upgrade the page; it waits
    // until the page on disk shows the new format.
    ini_set_ini_info_value(&global_ini_info, WVINI_IDX_WSC_SEQNO, 1);
    int32_t h = -1, mh = -1;
    ASSERT_EQ(ini_sysinfo_open_file(nullptr, g_sys.c_str(), "", &h, &mh), 0);
    std::vector<uint8_t> page(f.page4(), f.page4() + 8192);
    int32_t rc = 1;
    std::thread waiter(
        [&] { rc = ini_sysinfo_modify_for_rpkg_upgrade(nullptr, h, -1, page.data(), 8192, 3, 0); });
    // The first node's upgrade, written through its own handle.
    DataFile done = f;
    done.page4()[2373] = 17;
    done.seal();
    // A separate handle stands for the first node, so the waiter's own handle h is never used for
    // writing.
    int32_t w = os_file_open_real(g_sys.c_str(), 4, 0, __FILE__, __LINE__);
    ASSERT_NE(w, -1);
    // The write returns nonzero on success.
    ASSERT_NE(os_file_write_by_offset(w, 4 * 8192, done.page4(), 8192), 0);
    os_file_close(w);
    waiter.join();
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(page[2373], 17); // the waiter holds the upgraded page
    os_file_close(h);
    // The waiting node never writes.
    EXPECT_EQ(disk(g_sys), std::string(done.bytes.begin(), done.bytes.end()));
}

// ---- Single reads of cluster members ---------------------------------------------

TEST_F(SysLoad, SizesAndMagicWordsOfAMember)
{
    DataFile f(16384);
    uint8_t *p = f.page4();
    // m1 comes from byte 977, m2 from byte 47, mode from byte 2389 and the WPC magic from byte
    // 2390; f1 comes from byte 2374, and check comes from byte 516, which the constructor sets.
    wv::store_le<uint32_t>(p + 977, 0x11);
    wv::store_le<uint32_t>(p + 47, 0x22);
    p[2389] = 1;
    wv::store_le<uint32_t>(p + 2390, 0x33);
    p[2374] = 1;
    p[2712] = 1;
    f.seal();
    f.save(g_sys);
    uint32_t m1, m2, mode, f1, f2, check, size;
    uint16_t ext, log;
    ASSERT_EQ(ini_sysinfo_read_for_bp(nullptr, 0, &m1, &m2, &mode, &f1, &f2, &check, &size, &ext,
                                      &log, 1, 1),
              0);
    EXPECT_EQ(size, 16384u);
    EXPECT_EQ(ext, 32u);
    EXPECT_EQ(m1, 0x11u);
    EXPECT_EQ(m2, 0x22u);
    EXPECT_EQ(mode, 1u);
    EXPECT_EQ(f1, 1u);
    EXPECT_EQ(check, 1u);
    EXPECT_EQ(ini_get_wpc_magic(), 0x33u);
    EXPECT_EQ(ini_get_wpc_tenancy(), 1u);
    uint32_t mp_mode = 0, mp_magic = 0;
    // The MP read reports the same mode and magic from page 4 when it is given the file's real
    // page size.
    ASSERT_EQ(ini_sysinfo_mp_magic_read(nullptr, g_sys.c_str(), "", 16384, &mp_mode, &mp_magic), 0);
    EXPECT_EQ(mp_mode, 1u);
    EXPECT_EQ(mp_magic, 0x33u);
    // A caller's page size that is none of the four never reaches a read.
    EXPECT_EQ(ini_sysinfo_mp_magic_read(nullptr, g_sys.c_str(), "", 100, &mp_mode, &mp_magic),
              -128);

    DataFile bad(8192);
    // bad is never sealed. The size read refuses the 12288 named at byte 132 with -128, yet it
    // still writes that value to size.
    wv::store_le<uint32_t>(bad.page0() + 132, 12288);
    bad.save(g_sys);
    EXPECT_EQ(ini_sysinfo_bp_size_read(nullptr, g_sys.c_str(), "", &size, &ext, &log), -128);
    EXPECT_EQ(size, 12288u);
}

TEST_F(SysLoad, KeyFiles)
{
    // The key files are looked for in system_path, which points at this test's directory.
    snprintf(global_ini_info.p.system_path, 257, "%s", dir_.path().c_str());
    uint8_t buf[64];
    uint32_t len = sizeof buf, copies = 0;
    // Without the key file the reader returns 0 and the sbpc reader returns -128.
    EXPECT_EQ(ini_get_dbctrl_svr_key_file_cipher(nullptr, buf, &len, &copies, 0), 0);
    EXPECT_EQ(ini_sysinfo_get_svrkey_file_for_sbpc(nullptr, buf, &len), -128);
    ASSERT_TRUE(wvtest::write_file(dir_.file("wv_service.prikey"), "KEYBYTES"));
    len = sizeof buf;
    // A file that fits returns 1, and len becomes the file's 8 bytes.
    ASSERT_EQ(ini_get_dbctrl_svr_key_file_cipher(nullptr, buf, &len, &copies, 0), 1);
    EXPECT_EQ(len, 8u);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), 8), "KEYBYTES");
    len = 4; // a file larger than the buffer is not read
    EXPECT_EQ(ini_get_dbctrl_svr_key_file_cipher(nullptr, buf, &len, &copies, 0), 0);

    struct Case {
        const char *what;
        uint32_t stored;
        size_t body;
        uint32_t room;
        int32_t found;
    } cases[] = {
        {"fits", 6, 6, 64, 1},
        {"longer than the buffer", 6, 6, 4, 0},
        {"longer than the file", 100, 6, 64, 0},
        {"above the format's limit", 8188, 8188, 9000, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The external config holds 1024 bytes, a 32-bit length at byte 1024 and the body from
        // byte 1028; the length is refused when it exceeds the buffer, the file or 8188 and over.
        std::string file(1028, '\0');
        wv::store_le<uint32_t>(reinterpret_cast<uint8_t *>(&file[1024]), c.stored);
        file += std::string(c.body, 'k');
        ASSERT_TRUE(wvtest::write_file(dir_.file("wv_external.config"), file));
        std::vector<uint8_t> out(c.room);
        uint32_t n = c.room;
        EXPECT_EQ(ini_get_dbctrl_svr_key_external_cipher(nullptr, out.data(), &n), c.found);
        if (c.found) {
            EXPECT_EQ(n, c.stored);
        }
    }
    // With the USB key flag set, the sbpc reader returns 0 and reports length 0.
    ini_set_ini_info_value(&global_ini_info, WVINI_IDX_USBKEY_FLAG, 1);
    len = sizeof buf;
    EXPECT_EQ(ini_sysinfo_get_svrkey_file_for_sbpc(nullptr, buf, &len), 0);
    EXPECT_EQ(len, 0u);
}

TEST_F(SysLoad, MemberPageRewrittenFromTheValuesOfTheMp)
{
    DataFile f;
    f.seal();
    f.save(g_sys);
    f.save(dir_.file("MIRROR.DBF"));
    g_mirror = dir_.file("MIRROR.DBF");
    static ini_sysinfo_rec rec;
    // The record is filled from the page itself, so with the tail reset to 0 it matches the page
    // and nothing is written.
    ASSERT_EQ(ini_fill_sysinfo2(nullptr, &rec, f.page4()), 0);
    rec.page_tail_size = 0; // as the page holds it
    const std::string before = disk(g_sys);
    ASSERT_EQ(ini_sysinfo_modify_bp_from_mp(nullptr, 8192, &rec), 0);
    EXPECT_EQ(disk(g_sys), before); // nothing differs: nothing written
    rec.charset = 5;
    // A changed charset is written to byte 45 of both copies, and both keep a valid checksum.
    ASSERT_EQ(ini_sysinfo_modify_bp_from_mp(nullptr, 8192, &rec), 0);
    for (const std::string &copy : {g_sys, g_mirror}) {
        std::string d = disk(copy);
        const uint8_t *q = reinterpret_cast<const uint8_t *>(d.data()) + 4 * 8192;
        EXPECT_EQ(q[45], 5) << copy;
        EXPECT_EQ(ini_check_code(q, 8192), 1) << copy;
    }
    // A page size of 1000 is refused with -128.
    EXPECT_EQ(ini_sysinfo_modify_bp_from_mp(nullptr, 1000, &rec), -128);
}

} // namespace
} // namespace sysload_test
