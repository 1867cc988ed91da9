// The system information page: a generated system data file and mirror,
// the choice between damaged copies, the page size, the fields and keys that
// fill the host's record, and the bytes written back.
#include <dlfcn.h>
#include <errno.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "base/codec.h"
#include "cfg_dll/ini/ini_ext.h"
#include "ini_fixture.h"
#include "wv/cfg_hook.h"
#include "wv/os_file.h"

namespace sysinfo_test
{
namespace
{

// A system data file: page 0 names the page size, page 4 holds the settings.
struct SysFile {
    uint32_t page_size = 8192;
    std::vector<uint8_t> bytes;

    // header_size lets page 0 record a size other than the one the pages are laid out with, and -1
    // means "record ps". For example, SysFile(8192, 12288) writes 12288 at byte 132 while page 4
    // still starts at byte 32768.
    explicit SysFile(uint32_t ps = 8192, int32_t header_size = -1) : page_size(ps)
    {
        // The buffer holds at least six pages and never less than 32768 bytes, so ps = 8192 gives
        // 49152 bytes and ps = 16384 gives 98304.
        bytes.assign(std::max<size_t>(32768, size_t(ps) * 6), 0);
        // Byte 132 of page 0 is the size field the page-size reader reports, as
        // PageSizeOfTheDataFile expects.
        wv::store_le<uint32_t>(&bytes[132], uint32_t(header_size < 0 ? int32_t(ps) : header_size));
    }
    uint8_t *page4() { return &bytes[size_t(4) * page_size]; }
    void seal()
    {
        // The checksum of page 4 goes into bytes 24 to 27 of that page, where the readers compare
        // it against a fresh computation.
        wv::store_le<uint32_t>(page4() + 24, os_file_gen_page_checksum(page4(), 1, page_size));
    }
    // Overwrites the checksum field with a fixed value that the tests treat as not matching the
    // page, so this copy counts as damaged.
    void damage() { wv::store_le<uint32_t>(page4() + 24, 0xDEADBEEF); }
    void save(const std::string &path) const
    {
        ASSERT_TRUE(wvtest::write_file(path, std::string(bytes.begin(), bytes.end())));
    }
};

// Each test gets a fresh BuildDir, and dir_.file() names files inside it, so the SYSTEM.DBF and
// MIRROR.DBF of one test are not seen by another.
class SysInfo : public IniStore
{
  protected:
    void TearDown() override
    {
        // The hook table is global, so the callbacks a test installs are cleared here before the
        // next test can reach them.
        global_cfg_hook = {};
        IniStore::TearDown();
    }
    // The file saved as the system data file and its mirror, both opened.
    void open_copies(const SysFile &f, int32_t &h, int32_t &mh)
    {
        // Both copies hold the same bytes, so a read of either one sees the same page 4; the
        // caller must close h and mh.
        f.save(dir_.file("SYSTEM.DBF"));
        f.save(dir_.file("MIRROR.DBF"));
        ASSERT_EQ(ini_sysinfo_open_file(nullptr, dir_.file("SYSTEM.DBF").c_str(),
                                        dir_.file("MIRROR.DBF").c_str(), &h, &mh),
                  0);
    }
    BuildDir dir_;
};

TEST_F(SysInfo, PageSizeOfTheDataFile)
{
    // ps is reused across the calls; only the two successful reads are checked for its value.
    int32_t ps = 0;
    SysFile good(16384);
    good.save(dir_.file("SYSTEM.DBF"));
    EXPECT_EQ(ini_get_sys_page_size(nullptr, dir_.file("SYSTEM.DBF").c_str(), &ps), 0);
    EXPECT_EQ(ps, 16384);
    // Page 0 names 12288 although the pages are 8192 bytes apart; the reader refuses that size
    // with -122 even though the file is readable.
    SysFile odd(8192, 12288);
    odd.save(dir_.file("ODD.DBF"));
    EXPECT_EQ(ini_get_sys_page_size(nullptr, dir_.file("ODD.DBF").c_str(), &ps), -122);
    // A file that was never written gives -124, which tells it apart from the unreadable sizes
    // above.
    EXPECT_EQ(ini_get_sys_page_size(nullptr, dir_.file("NONE.DBF").c_str(), &ps), -124);
    // A 1000-byte file of zeros is shorter than a page and names size 0; it gets the same -122 as
    // an odd size.
    ASSERT_TRUE(wvtest::write_file(dir_.file("SHORT.DBF"), std::string(1000, '\0')));
    EXPECT_EQ(ini_get_sys_page_size(nullptr, dir_.file("SHORT.DBF").c_str(), &ps), -122);
}

TEST_F(SysInfo, WhichCopyIsUsed)
{
    struct Case {
        const char *what;
        bool file_ok, mirror_ok, mirror_present;
        uint32_t wfs;
        // The expected value written to *use: 1 when the mirror's page is taken, 0 when the file's
        // is.
        int32_t use_mirror;
    } cases[] = {
        {"both good", true, true, true, 0, 0},
        {"file damaged, mirror good", false, true, true, 0, 1},
        {"both damaged: the file's copy", false, false, true, 0, 0},
        {"file damaged, no mirror", false, true, false, 0, 0},
        {"distributed storage keeps the file's copy", false, true, true, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        set(WVINI_IDX_WFS_INI, c.wfs);
        SysFile f, m;
        // Marker bytes 1 and 2 tell the two copies apart once they are read into buffers.
        f.page4()[100] = 1;
        m.page4()[100] = 2;
        c.file_ok ? f.seal() : f.damage();
        c.mirror_ok ? m.seal() : m.damage();
        f.save(dir_.file("SYSTEM.DBF"));
        m.save(dir_.file("MIRROR.DBF"));
        int32_t h = -1, mh = -1;
        // An empty mirror path means there is no mirror; mh may then stay -1, which is why it is
        // closed only when it differs.
        ASSERT_EQ(ini_sysinfo_open_file(nullptr, dir_.file("SYSTEM.DBF").c_str(),
                                        c.mirror_present ? dir_.file("MIRROR.DBF").c_str() : "", &h,
                                        &mh),
                  0);
        std::vector<uint8_t> buf(8192), mbuf(8192);
        int32_t use = -1;
        EXPECT_EQ(ini_sysinfo_page_read(nullptr, h, mh, 8192, &use, buf.data(), mbuf.data()), 0);
        EXPECT_EQ(use, c.use_mirror);
        // buf receives the file's own page in every row, even when the mirror is chosen, so the
        // choice is reported only through use.
        EXPECT_EQ(buf[100], 1);
        os_file_close(h);
        if (mh != -1) {
            os_file_close(mh);
        }
    }
    int32_t h = -1, mh = -1;
    EXPECT_EQ(ini_sysinfo_open_file(nullptr, dir_.file("GONE.DBF").c_str(), "", &h, &mh), -124);
    std::vector<uint8_t> buf(8192), mbuf(8192);
    int32_t use = 0;
    // Handles of -1 are refused with -122 before any page is read.
    EXPECT_EQ(ini_sysinfo_page_read(nullptr, -1, -1, 8192, &use, buf.data(), mbuf.data()), -122);

    SysFile zero;
    EXPECT_EQ(ini_check_code(zero.page4(), 8192), 1); // a stored 0 is not checked
}

// Each hook ORs in one bit: 1 for the server key, 2 for the database key, 4 for a sub-key that
// succeeded and 8 for one that failed. The expected masks in the key test rely on this encoding.
uint32_t g_calls;

// The hooks are plain functions because the hook table holds function pointers, so any state they
// share has to live in globals such as g_calls.
int32_t svr_ok(sess_ctx *, const uint8_t *, uint8_t *key, void *, void *, uint32_t *len)
{
    g_calls |= 1;
    memset(key, 'S', 16);
    *len = 16;
    // A nonzero return counts as success; db_fail and sub_fail return 0, and the fill then gives
    // -128.
    return 1;
}
int32_t db_ok(sess_ctx *, const uint8_t *, const uint8_t *, uint32_t, const uint8_t *, uint32_t,
              uint8_t *key, uint32_t *len)
{
    g_calls |= 2;
    memset(key, 'D', 16);
    *len = 16;
    return 1;
}
int32_t db_fail(sess_ctx *, const uint8_t *, const uint8_t *, uint32_t, const uint8_t *, uint32_t,
                uint8_t *, uint32_t *)
{
    g_calls |= 2;
    return 0;
}
// One function serves the block, redo and hmac slots, so bit 4 shows that some sub-key succeeded,
// not which one.
int32_t sub_ok(sess_ctx *, const uint8_t *, const uint8_t *, uint32_t, uint8_t *key, uint32_t *len)
{
    g_calls |= 4;
    memset(key, 'K', 8);
    *len = 8;
    return 1;
}
int32_t sub_fail(sess_ctx *, const uint8_t *, const uint8_t *, uint32_t, uint8_t *, uint32_t *)
{
    g_calls |= 8;
    return 0;
}
// Sets no bit and writes no key bytes, so its call leaves no trace in g_calls; only the -128 shows
// that the length was refused.
int32_t sub_too_long(sess_ctx *, const uint8_t *, const uint8_t *, uint32_t, uint8_t *,
                     uint32_t *len)
{
    *len = 4096; // more than the record holds
    return 1;
}

TEST_F(SysInfo, FieldsFillTheRecord)
{
    SysFile f;
    uint8_t *p = f.page4();
    // Bytes 44 and 45 become case_sensitive and charset.
    p[44] = 1;
    p[45] = 2;
    p[51] = 1;
    // With byte 51 set, the 32-bit value at 54 is taken as the slice size, 4096.
    wv::store_le<uint32_t>(p + 54, 4096);
    wv::store_le<uint16_t>(p + 69, 0);
    // -480 is stored as its 16-bit two's complement, and the record reads it back as a signed
    // -480.
    wv::store_le<uint16_t>(p + 513, uint16_t(int16_t(-480)));
    memcpy(p + 340, "0123456789abcdef0123456789ABCDEF", 32);
    // A length byte of 3 followed by "abc" yields the NUL-terminated name "abc".
    p[380] = 3;
    memcpy(p + 381, "abc", 3);
    // The cipher id and the four-byte name after the length byte 4 go to the global parameters
    // rather than to the record.
    wv::store_le<uint32_t>(p + 1239, 7);
    p[1247] = 4;
    memcpy(p + 1248, "AES1", 4);
    p[2377] = 5;
    // secini[i] comes from byte 2378 + i, so byte 2379 fills secini[1], and byte 2377 lies outside
    // the array.
    p[2379] = 9;
    p[2712] = 1;
    // Static storage starts the record zeroed and keeps it off the stack.
    static ini_sysinfo_rec rec;
    ASSERT_EQ(ini_fill_sysinfo2(nullptr, &rec, p), 0);
    EXPECT_EQ(rec.case_sensitive, 1u);
    EXPECT_EQ(rec.charset, 2u);
    EXPECT_EQ(rec.page_enc_slice_size, 4096);
    EXPECT_EQ(rec.page_tail_size, 8u);
    EXPECT_EQ(rec.time_zone, -480);
    EXPECT_EQ(memcmp(rec.block_key, "0123456789abcdef0123456789ABCDEF", 32), 0);
    EXPECT_STREQ(rec.name, "abc");
    EXPECT_EQ(rec.pseg_mgr_flag, 1u);
    EXPECT_EQ(rec.secini[1], 9u);
    EXPECT_EQ(ini_get_value2(nullptr, WVINI_IDX_EXTERNAL_CIPHER_ID), 7u);
    EXPECT_STREQ(ini_get_str_value(nullptr, WVINI_IDX_EXTERNAL_CRYPTO_NAME), "AES1");
    EXPECT_EQ(ini_get_wpc_tenancy(), 1u);

    wv::store_le<uint32_t>(p + 61, 5); // a page-check id without the check switched on
    EXPECT_EQ(ini_fill_sysinfo2(nullptr, &rec, p), -128);
    // A nonzero byte 516 switches the page check on, and the same id at 61 is then accepted.
    p[516] = 2;
    EXPECT_EQ(ini_fill_sysinfo2(nullptr, &rec, p), 0);
}

TEST_F(SysInfo, KeysDecipheredByTheHostStopAtTheFirstFailure)
{
    SysFile f;
    // A nonzero value at 671 sends the keys through the host's hooks; FieldsFillTheRecord leaves
    // it 0 and needs no hooks.
    wv::store_le<uint16_t>(f.page4() + 671, 1);
    struct Case {
        const char *what;
        cfg_hook_db_key_t db;
        cfg_hook_sub_key_t block, rlog, hmac;
        int32_t rc;
        uint32_t calls;
    } cases[] = {
        {"all deciphered", db_ok, sub_ok, sub_ok, sub_ok, 0, 1 | 2 | 4},
        {"database key fails: later slots not called", db_fail, sub_fail, sub_fail, sub_fail, -128,
         1 | 2},
        {"block key fails", db_ok, sub_fail, sub_ok, sub_ok, -128, 1 | 2 | 8},
        {"redo key fails", db_ok, sub_ok, sub_fail, sub_ok, -128, 1 | 2 | 4 | 8},
        {"hmac key fails", db_ok, sub_ok, sub_ok, sub_fail, -128, 1 | 2 | 4 | 8},
        {"a key longer than the record", db_ok, sub_ok, sub_ok, sub_too_long, -128, 1 | 2 | 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The table is cleared for each row so that no slot from an earlier row stays installed.
        global_cfg_hook = {};
        global_cfg_hook.svr_key_decrypt = svr_ok;
        global_cfg_hook.db_key_decrypt = c.db;
        global_cfg_hook.block_key_decrypt = c.block;
        global_cfg_hook.rlog_key_decrypt = c.rlog;
        global_cfg_hook.hmac_key_decrypt = c.hmac;
        g_calls = 0;
        // The record is shared across rows, so a failure following the all-deciphered row has to
        // clear the key lengths and bytes that row filled.
        static ini_sysinfo_rec rec;
        EXPECT_EQ(ini_fill_sysinfo2(nullptr, &rec, f.page4()), c.rc);
        EXPECT_EQ(g_calls, c.calls);
        if (c.rc < 0) { // nothing deciphered stays in the host's record
            EXPECT_EQ(rec.svr_key_len + rec.db_key_len + rec.block_key_len + rec.rlog_key_len +
                          rec.hmac_key_len,
                      0u);
            EXPECT_EQ(rec.svr_key[0], 0);
        }
    }
    global_cfg_hook = {};
    static ini_sysinfo_rec rec;
    // With the 671 switch set and no hooks at all, the fill fails rather than skipping the keys.
    EXPECT_EQ(ini_fill_sysinfo2(nullptr, &rec, f.page4()), -128); // no host to decipher
}

TEST_F(SysInfo, SettingsWrittenBackToBothCopies)
{
    SysFile f;
    f.page4()[516] = 1; // the checksum is kept up to date
    f.seal();
    int32_t h = -1, mh = -1;
    open_copies(f, h, mh);
    static ini_sysinfo_rec rec;
    // The record is filled from the same page and then compared with the caller's copy, so an
    // unchanged record means no difference.
    ASSERT_EQ(ini_fill_sysinfo2(nullptr, &rec, f.page4()), 0);
    rec.page_tail_size = 0; // as on the page
    // This copy of page 4 is the caller's page that modify compares the record against.
    std::vector<uint8_t> page(f.page4(), f.page4() + 8192);
    // Equal to the page: nothing written (the tail size reads 8, the page has 0).
    rec.page_tail_size = 0;
    // The file is byte-for-byte unchanged, so not even the checksum is rewritten when nothing
    // differs.
    EXPECT_EQ(ini_sysinfo_modify_para(h, mh, page.data(), 8192, &rec), 0);
    EXPECT_EQ(wvtest::read_file(dir_.file("SYSTEM.DBF")),
              std::string(f.bytes.begin(), f.bytes.end()));

    // charset, time_zone and secini[0] land at bytes 45, 513 and 2378 of page 4 in both copies,
    // and the checksum there is recomputed.
    rec.charset = 3;
    rec.time_zone = -300;
    rec.secini[0] = 15;
    EXPECT_EQ(ini_sysinfo_modify_para(h, mh, page.data(), 8192, &rec), 0);
    for (const char *name : {"SYSTEM.DBF", "MIRROR.DBF"}) {
        std::string disk = wvtest::read_file(dir_.file(name));
        // Page 4 of an 8192-byte page file starts at byte 32768.
        const uint8_t *p4 = reinterpret_cast<const uint8_t *>(disk.data()) + 4 * 8192;
        EXPECT_EQ(p4[45], 3);
        EXPECT_EQ(int16_t(wv::load_le16(p4 + 513)), -300);
        EXPECT_EQ(p4[2378], 15);
        EXPECT_EQ(ini_check_code(p4, 8192), 1) << name;
    }

    // Byte 52 of the caller's page is set to 0x64 and byte 300 to 9; the mirror is then expected
    // to keep 0 at byte 300 while byte 372 matches the caller's page.
    page[52] = 0x64;
    page[300] = 9;
    EXPECT_EQ(ini_sysinfo_modify_if_neccessary(nullptr, h, mh, page.data(), 8192), 0);
    std::string disk = wvtest::read_file(dir_.file("MIRROR.DBF"));
    EXPECT_EQ(disk[4 * 8192 + 300], 0);
    EXPECT_EQ(disk[4 * 8192 + 372], page[372]);
    os_file_close(h);
    os_file_close(mh);
}

// The flushes of one descriptor fail, as a disk that lost the page would
// make them; every other descriptor syncs as usual.
std::atomic<int> g_failing_sync_fd{-1};

// With C linkage and defined in the test binary, this fdatasync is found before the C library's,
// so a descriptor can be made to fail on demand.
extern "C" int fdatasync(int fd)
{
    if (fd == g_failing_sync_fd.load()) {
        // The call fails the way fdatasync reports an error: it returns -1 with errno set, here to
        // EIO.
        errno = EIO;
        return -1;
    }
    using fn_t = int (*)(int);
    // The next fdatasync in lookup order is resolved once, on the first call, and is reused for
    // every other descriptor.
    static fn_t real = reinterpret_cast<fn_t>(dlsym(RTLD_NEXT, "fdatasync"));
    return real(fd);
}

TEST_F(SysInfo, AFailedFlushIsAFailedWrite)
{
    SysFile f;
    int32_t h = -1, mh = -1;
    open_copies(f, h, mh);
    std::vector<uint8_t> page(f.page4(), f.page4() + 8192);
    // Each copy fails in turn, and either failure alone makes the whole write return -4548.
    for (int32_t failing : {h, mh}) {
        page[52] = 0x64;
        g_failing_sync_fd = failing;
        EXPECT_EQ(ini_sysinfo_modify_if_neccessary(nullptr, h, mh, page.data(), 8192), -4548)
            << (failing == h ? "main copy" : "mirror");
        // The failing descriptor is reset before the next iteration, so only one copy fails per
        // call.
        g_failing_sync_fd = -1;
    }
    page[52] = 0x64;
    // With no descriptor failing, the same change writes through and returns 0.
    EXPECT_EQ(ini_sysinfo_modify_if_neccessary(nullptr, h, mh, page.data(), 8192), 0);
    os_file_close(h);
    os_file_close(mh);
}

TEST_F(SysInfo, SecurityParametersAndTheUpgradeGuard)
{
    ini_set_secini(WVINI_IDX_PWD_MIN_LEN, 60); // outside 8 to 48
    // A value outside the range is not stored, so the parameter reads 0 rather than 60.
    EXPECT_EQ(ini_get_value2(nullptr, WVINI_IDX_PWD_MIN_LEN), 0u);
    ini_set_secini(WVINI_IDX_PWD_MIN_LEN, 10);
    EXPECT_EQ(ini_get_value2(nullptr, WVINI_IDX_PWD_MIN_LEN), 10u);
    // An accepted value reaches the temporary parameter set as well.
    EXPECT_EQ(ini_get_tmp_ini_value(nullptr, WVINI_IDX_PWD_MIN_LEN), 10u);

    SysFile f;
    // With byte 981 set, version 0x7000A is refused with -1 and 0x7000B is accepted.
    f.page4()[981] = 1;
    EXPECT_EQ(ini_pre_check_db_first_startup(nullptr, f.page4(), 0x7000A), -1);
    EXPECT_EQ(ini_pre_check_db_first_startup(nullptr, f.page4(), 0x7000B), 0);

    int32_t found = 9, port = 0;
    char host[64] = "x";
    // With no registry hooks installed, the lookup returns 0 with found 0, port -1 and an emptied
    // host, and it accepts null error outputs.
    EXPECT_EQ(cfg_get_asm_host_from_wcr(nullptr, "n", 1, &found, host, &port, nullptr, nullptr), 0);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(port, -1);
    EXPECT_STREQ(host, "");

    uint8_t a[13], b[13];
    cfg_rand_data(a);
    cfg_rand_data(b);
    EXPECT_EQ(memcmp(a, b, 13), 0); // a constant, as documented
}

// The control file and the cluster registry through the entry table: an
// unconfigured system by default, doubles here.
class SysInfoExt : public SysInfo
{
  protected:
    void SetUp() override
    {
        SysInfo::SetUp();
        // The entry table is global; the copy taken here is restored in TearDown, so the doubles
        // one test installs do not reach the next.
        saved_ = ini_ext;
    }
    void TearDown() override
    {
        ini_ext = saved_;
        SysInfo::TearDown();
    }
    ini_ext_table saved_;
};

// The lambdas below must be captureless to convert to the table's function pointers, so the
// version they share lives in this global.
uint32_t g_ctl_version;

TEST_F(SysInfoExt, SystemPathAndDatabaseVersionThroughTheControlFile)
{
    char path[257] = "x", mirror[257] = "y";
    // With no control-file hook the call fails with -124 and still empties the path.
    EXPECT_EQ(ini_sysinfo_get_system_path(nullptr, nullptr, path, mirror), -124);
    EXPECT_STREQ(path, "");
    ini_ext.ctl_system_file = [](sess_ctx *, void *, char *p, char *m) -> int32_t {
        strcpy(p, "/db/SYSTEM.DBF");
        strcpy(m, "/mirror/SYSTEM.DBF");
        return 0;
    };
    EXPECT_EQ(ini_sysinfo_get_system_path(nullptr, nullptr, path, mirror), 0);
    EXPECT_STREQ(path, "/db/SYSTEM.DBF");
    EXPECT_STREQ(mirror, "/mirror/SYSTEM.DBF");
    set(WVINI_IDX_WPC_MODE, 3); // an SP node has no system data file of its own
    EXPECT_EQ(ini_sysinfo_get_system_path(nullptr, nullptr, path, mirror), 0);
    EXPECT_STREQ(path, "");

    // Unconfigured: nothing read, nothing changed.
    global_ini_info.d.db_version = 5;
    // Unconfigured, the update changes neither the version nor the DDL lock.
    ini_set_db_version_ddl_lock(7);
    ini_ctl_update_db_version(nullptr, 9);
    EXPECT_EQ(ini_get_db_version(), 5u);
    EXPECT_EQ(ini_get_db_version_ddl_lock(), 7u);
    g_ctl_version = 8;
    ini_ext.ctl_db_version_get = [](sess_ctx *, uint32_t *v) -> int32_t {
        *v = g_ctl_version;
        return 0;
    };
    ini_ext.ctl_db_version_set = [](sess_ctx *, uint32_t v) -> int32_t {
        g_ctl_version = v;
        return 0;
    };
    // The new version is written through the set hook and then read back, so the global version is
    // 9 and the DDL lock is cleared to 0.
    ini_ctl_update_db_version(nullptr, 9);
    EXPECT_EQ(g_ctl_version, 9u);
    EXPECT_EQ(ini_get_db_version(), 9u);
    EXPECT_EQ(ini_get_db_version_ddl_lock(), 0u);
    // When the set hook fails, the global version stays at the previous 9.
    ini_ext.ctl_db_version_set = [](sess_ctx *, uint32_t) -> int32_t { return -4548; };
    ini_ctl_update_db_version(nullptr, 10);
    EXPECT_EQ(ini_get_db_version(), 9u);
}

TEST_F(SysInfoExt, ClusterRegistryLookUps)
{
    // found and state start at 9 so the test can see them overwritten with 0.
    int32_t found = 9, port = 0, kind = 0, state = 9, len = 0;
    char host[129] = "x", err[512] = "";
    EXPECT_EQ(cfg_get_asm_host_from_wcr(nullptr, "n", 1, &found, host, &port, err, &len), 0);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(port, -1);
    // One group of type 3 is enough for the lookup to find an endpoint.
    ini_ext.wcr_n_group = [](int32_t type) -> uint32_t { return type == 3 ? 1 : 0; };
    ini_ext.wcr_ep_info = [](int32_t, int32_t, char *h, int32_t *p) -> int32_t {
        strcpy(h, "asm-host");
        *p = 9000;
        return 0;
    };
    EXPECT_EQ(cfg_get_asm_host_from_wcr(nullptr, "n", 1, &found, host, &port, err, &len), 0);
    EXPECT_EQ(found, 1);
    EXPECT_STREQ(host, "asm-host");
    EXPECT_EQ(port, 9000);
    // A configured port replaces the endpoint's own port, giving 9100 instead of 9000.
    ini_ext.wcr_cfg_port = []() -> int32_t { return 9100; };
    EXPECT_EQ(cfg_get_asm_host_from_wcr(nullptr, "n", 1, &found, host, &port, err, &len), 0);
    EXPECT_EQ(port, 9100);
    // An endpoint error is returned unchanged as the lookup's result.
    ini_ext.wcr_ep_info = [](int32_t, int32_t, char *, int32_t *) -> int32_t { return -13209; };
    EXPECT_EQ(cfg_get_asm_host_from_wcr(nullptr, "n", 1, &found, host, &port, err, &len), -13209);

    // With no instance name the lookup returns 0 with kind 1 and state 0.
    EXPECT_EQ(cfg_get_db_from_wcr_by_instname(nullptr, &kind, &state, err, &len), 0);
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(state, 0);
    // An instance name without a db-group hook fails with -13209.
    ini_ext.wcr_inst_name = []() -> const char * { return "EP01"; };
    EXPECT_EQ(cfg_get_db_from_wcr_by_instname(nullptr, &kind, &state, err, &len), -13209);
    ini_ext.wcr_db_group = [](int32_t *k, int32_t *s) -> int32_t {
        *k = 2;
        *s = 3;
        return 0;
    };
    EXPECT_EQ(cfg_get_db_from_wcr_by_instname(nullptr, &kind, &state, err, &len), 0);
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(state, 3);
}

} // namespace
} // namespace sysinfo_test
