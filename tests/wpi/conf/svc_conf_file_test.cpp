// Finding the service-name file, reading it from disk, the modification-time
// check that drives a refresh, and freeing what a reading made.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "svc_conf_util.h"
#include "wv/wv_svc_conf.h"

namespace
{

using svcconf::Conf;
using svcconf::dump;
using svcconf::EnvVar;

// The real system file, only checked with stat in SystemDirectoryIsEtc and never written.
const char kSysFile[] = "/etc/wv_svc.conf";

// The dump of a record that nothing has read into, used as the picture of an initialised, unset
// record.
std::string unset_dump()
{
    Conf c;
    return dump(c.c);
}

TEST(SvcConfFile, FoundInTheDirectoryOfWvSvcPath)
{
    wvtest::TempDir dir;
    ASSERT_TRUE(wvtest::write_file(dir.file(CONF_SVC_FILE_NAME), "LANGUAGE=(EN)\n"));
    char buf[CONF_SVC_PATH_BUF_SIZE];
    {
        EnvVar env("WV_SVC_PATH", dir.path().c_str());
        // The path is the directory of WV_SVC_PATH joined to CONF_SVC_FILE_NAME, and on success
        // the function returns the buffer it filled.
        ASSERT_EQ(conf_get_wvsvc_path(buf), buf);
        EXPECT_EQ(std::string(buf), dir.file(CONF_SVC_FILE_NAME));
        Conf conf;
        // Reading returns 1, and LANGUAGE=(EN) is stored as language 1.
        EXPECT_EQ(conf_get_global_conf_value(CONF_OPT_NONE, &conf.c), 1);
        EXPECT_EQ(conf->svc.language, 1);
    }
    {
        // A trailing slash is not doubled.
        std::string with_slash = dir.path() + "/";
        EnvVar env("WV_SVC_PATH", with_slash.c_str());
        ASSERT_EQ(conf_get_wvsvc_path(buf), buf);
        EXPECT_EQ(std::string(buf), dir.file(CONF_SVC_FILE_NAME));
    }
    // Without a buffer the lookup returns null.
    EXPECT_EQ(conf_get_wvsvc_path(nullptr), nullptr);
}

// The system directory is a temporary one here: the test neither depends on
// a file the machine may have nor writes one there.
TEST(SvcConfFile, FallsBackToTheSystemDirectory)
{
    wvtest::TempDir empty;
    wvtest::TempDir full;
    wvtest::TempDir sys;
    svcconf::SysDir sys_dir(sys.path());
    ASSERT_TRUE(wvtest::write_file(full.file(CONF_SVC_FILE_NAME), "LANGUAGE=(EN)\n"));
    const std::string too_long = full.path() + "/" + std::string(300, 'x');
    char buf[CONF_SVC_PATH_BUF_SIZE];
    // An unset variable, an empty one, a directory without the file and a path longer than the
    // buffer all fail the same way while the system directory is still empty.
    for (const char *env_value :
         {static_cast<const char *>(nullptr), "", empty.path().c_str(), too_long.c_str()}) {
        EnvVar env("WV_SVC_PATH", env_value);
        EXPECT_EQ(conf_get_wvsvc_path(buf), nullptr);
        Conf conf;
        conf->svc.language = 5; // the reading initialises the record
        char path[CONF_SVC_PATH_BUF_SIZE] = "junk";
        int64_t mtime = 7;
        // A failed reading returns 0, empties the path, zeroes the time and leaves the record
        // initialised.
        EXPECT_EQ(conf_get_global_conf_value2(CONF_OPT_WPI, &conf.c, path, &mtime), 0);
        EXPECT_STREQ(path, "");
        EXPECT_EQ(mtime, 0);
        EXPECT_EQ(dump(conf.c), unset_dump());
    }
    const std::string sys_file = sys.file(CONF_SVC_FILE_NAME);
    // Once the system directory holds the file, an empty WV_SVC_PATH directory falls back to it,
    // even though the file holds no values.
    ASSERT_TRUE(wvtest::write_file(sys_file, "# holds nothing\n"));
    {
        EnvVar env("WV_SVC_PATH", empty.path().c_str());
        ASSERT_EQ(conf_get_wvsvc_path(buf), buf);
        EXPECT_EQ(std::string(buf), sys_file);
        // The directory of WV_SVC_PATH comes first when it holds the file.
        EnvVar full_env("WV_SVC_PATH", full.path().c_str());
        ASSERT_EQ(conf_get_wvsvc_path(buf), buf);
        EXPECT_EQ(std::string(buf), full.file(CONF_SVC_FILE_NAME));
    }
}

// A directory below base whose path is n bytes long, made of components short
// enough for the file system.
std::string make_dir_of_length(const std::string &base, size_t n)
{
    std::string dir = base;
    while (dir.size() < n) {
        // Each component is at most 200 bytes and leaves room for its slash. If 202 bytes were
        // missing, a 200-byte part would leave a gap of 1 that no component can fill, so it
        // becomes 199, leaving 2 for a final "/d".
        size_t part = std::min<size_t>(200, n - dir.size() - 1);
        if (n - dir.size() - 1 - part == 1)
            part--; // no one-byte gap: a component needs its slash too
        dir += "/" + std::string(part, 'd');
        EXPECT_EQ(mkdir(dir.c_str(), 0755), 0) << dir;
    }
    return dir;
}

// The longest system directory that fits the path buffer is used; one byte
// more and the path would be cut to another file's name, which is not taken.
TEST(SvcConfFile, SystemDirectoryTooLongIsNotCutShort)
{
    // The directory is sized so the whole path is exactly CONF_SVC_PATH_BUF_SIZE - 1 bytes, which
    // fits with its NUL, when extra is 0, and one byte too long when extra is 1.
    const size_t name = sizeof("/" CONF_SVC_FILE_NAME) - 1;
    for (size_t extra : {0u, 1u}) {
        SCOPED_TRACE(extra);
        wvtest::TempDir sys;
        const std::string dir =
            make_dir_of_length(sys.path(), CONF_SVC_PATH_BUF_SIZE - 1 - name + extra);
        ASSERT_EQ(dir.size(), CONF_SVC_PATH_BUF_SIZE - 1 - name + extra);
        const std::string whole = dir + "/" CONF_SVC_FILE_NAME;
        const std::string cut = whole.substr(0, CONF_SVC_PATH_BUF_SIZE - 1);
        // For extra 1 the cut path drops the last character of the file name, and a file is
        // written under that name, so a lookup that cut the path would find it; getting null shows
        // the long path is refused instead.
        ASSERT_TRUE(wvtest::write_file(cut, "# the file's name cut short\n"));
        if (extra == 0) {
            ASSERT_EQ(cut, whole);
        }
        svcconf::SysDir sys_dir(dir);
        EnvVar env("WV_SVC_PATH", nullptr);
        char buf[CONF_SVC_PATH_BUF_SIZE];
        if (extra == 0) {
            ASSERT_EQ(conf_get_wvsvc_path(buf), buf);
            EXPECT_EQ(std::string(buf), whole);
        } else {
            EXPECT_EQ(conf_get_wvsvc_path(buf), nullptr);
        }
    }
}

// Left alone, the reader looks in /etc; only looked at, never written.
TEST(SvcConfFile, SystemDirectoryIsEtc)
{
    EnvVar env("WV_SVC_PATH", nullptr);
    char buf[CONF_SVC_PATH_BUF_SIZE];
    // No system directory is set here, so the result depends only on whether /etc holds a regular
    // file of that name.
    const char *found = conf_get_wvsvc_path(buf);
    struct stat st;
    const bool there = stat(kSysFile, &st) == 0 && S_ISREG(st.st_mode);
    EXPECT_EQ(found != nullptr, there);
    if (there) {
        EXPECT_STREQ(buf, kSysFile);
    }
}

TEST(SvcConfFile, ReadingWithPathAndTime)
{
    wvtest::TempDir dir;
    const std::string file = dir.file(CONF_SVC_FILE_NAME);
    ASSERT_TRUE(wvtest::write_file(file, "s=(h)\n[s]\nLOGIN_MODE=(1)\n"));
    // A fixed modification time lets the reported time be compared as whole seconds.
    struct timeval times[2] = {{1700000000, 0}, {1700000000, 0}};
    ASSERT_EQ(utimes(file.c_str(), times), 0);
    EnvVar env("WV_SVC_PATH", dir.path().c_str());
    Conf conf;
    char path[CONF_SVC_PATH_BUF_SIZE];
    int64_t mtime = 0;
    EXPECT_EQ(conf_get_global_conf_value2(CONF_OPT_WPI, &conf.c, path, &mtime), 1);
    EXPECT_EQ(std::string(path), file);
    EXPECT_EQ(mtime, 1700000000);
    EXPECT_EQ(conf_get_wvsvc_mtime(path), 1700000000);
    ASSERT_NE(conf.svc("s"), nullptr);
    // The service s gets its LOGIN_MODE from the [s] section that follows its address line.
    EXPECT_EQ(conf.svc("s")->conf->login_mode, 1);
    // The same reading may go again into the same record once it is destroyed.
    conf_destroy_global_conf(&conf.c);
    // The path and time outputs may be null.
    EXPECT_EQ(conf_get_global_conf_value2(CONF_OPT_WPI, &conf.c, nullptr, nullptr), 1);
    EXPECT_EQ(conf->services.count, 1u);
}

TEST(SvcConfFile, FilesThatCannotBeReadLeaveTheRecordInitialised)
{
    wvtest::TempDir dir;
    const std::string empty = dir.file("empty.conf");
    const std::string blanks = dir.file("blanks.conf");
    const std::string fifo = dir.file("fifo.conf");
    ASSERT_TRUE(wvtest::write_file(empty, ""));
    ASSERT_TRUE(wvtest::write_file(blanks, " \n\t\r\n; only a comment\n"));
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path;
        int32_t result;
    };
    // Only the blank and comment-only file returns 1, yet every case, successful or not, leaves
    // the record initialised; the time zone set to 1 beforehand shows the reset.
    const Case cases[] = {
        {dir.file("missing.conf"), 0},
        {empty, 0},
        {dir.path(), 0}, // a directory
        {fifo, 0},       // never waited on
        {blanks, 1},
        {"", 0},
    };
    for (const Case &c : cases) {
        Conf conf;
        conf->svc.time_zone = 1;
        EXPECT_EQ(conf_get_global_conf_value_with_path(CONF_OPT_WPI, c.path.c_str(), &conf.c),
                  c.result)
            << c.path;
        EXPECT_EQ(dump(conf.c), unset_dump()) << c.path;
    }
    // A file of 4 GiB or more is not read (every length of the reader is 32
    // bits); a sparse file shows it without the disk space.
    const std::string huge = dir.file("huge.conf");
    int fd = open(huge.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    const char head[] = "LANGUAGE=(EN)\n";
    ASSERT_EQ(write(fd, head, sizeof head - 1), static_cast<ssize_t>(sizeof head - 1));
    // ftruncate extends the file to exactly 4 GiB after the readable first line, so only the
    // length makes it refused.
    ASSERT_EQ(ftruncate(fd, off_t(4) << 30), 0);
    close(fd);
    {
        Conf conf;
        EXPECT_EQ(conf_get_global_conf_value_with_path(CONF_OPT_WPI, huge.c_str(), &conf.c), 0);
        EXPECT_EQ(dump(conf.c), unset_dump());
    }
    Conf conf;
    // A null path or a null record returns 0.
    EXPECT_EQ(conf_get_global_conf_value_with_path(CONF_OPT_WPI, nullptr, &conf.c), 0);
    EXPECT_EQ(conf_get_global_conf_value_with_path(CONF_OPT_WPI, empty.c_str(), nullptr), 0);
    EXPECT_EQ(conf_get_global_conf_value(CONF_OPT_WPI, nullptr), 0);
}

TEST(SvcConfFile, RefreshCheck)
{
    wvtest::TempDir dir;
    const std::string file = dir.file(CONF_SVC_FILE_NAME);
    ASSERT_TRUE(wvtest::write_file(file, "s=(h)\n"));
    struct timeval t1[2] = {{1600000000, 0}, {1600000000, 0}};
    ASSERT_EQ(utimes(file.c_str(), t1), 0);
    int64_t stored = conf_get_wvsvc_mtime(file.c_str());
    EXPECT_EQ(stored, 1600000000);

    // A refresh is needed only when the file's current time differs from the stored one; the
    // stored time is updated then, so the next check with nothing changed returns 0.
    EXPECT_EQ(conf_svc_node_need_refresh(file.c_str(), &stored), 0); // unchanged
    EXPECT_EQ(stored, 1600000000);

    struct timeval t2[2] = {{1600000100, 0}, {1600000100, 0}};
    ASSERT_EQ(utimes(file.c_str(), t2), 0);
    EXPECT_EQ(conf_svc_node_need_refresh(file.c_str(), &stored), 1); // changed
    EXPECT_EQ(stored, 1600000100);
    EXPECT_EQ(conf_svc_node_need_refresh(file.c_str(), &stored), 0);

    ASSERT_EQ(unlink(file.c_str()), 0);
    EXPECT_EQ(conf_get_wvsvc_mtime(file.c_str()), 0);
    // A removed file has time 0, which counts as a change once and is stored; when the file is
    // back, its nonzero time is a change again.
    EXPECT_EQ(conf_svc_node_need_refresh(file.c_str(), &stored), 1); // removed
    EXPECT_EQ(stored, 0);
    EXPECT_EQ(conf_svc_node_need_refresh(file.c_str(), &stored), 0);

    ASSERT_TRUE(wvtest::write_file(file, "s=(h)\n"));
    EXPECT_EQ(conf_svc_node_need_refresh(file.c_str(), &stored), 1); // back again
    EXPECT_NE(stored, 0);

    // Without a stored time the check returns 0, and an absent or empty path has time 0.
    EXPECT_EQ(conf_svc_node_need_refresh(file.c_str(), nullptr), 0);
    EXPECT_EQ(conf_get_wvsvc_mtime(nullptr), 0);
    EXPECT_EQ(conf_get_wvsvc_mtime(""), 0);
}

TEST(SvcConfFile, DestroyFreesEverythingAndIsRepeatable)
{
    // Every kind of owned memory at once; the sanitizer tree checks that
    // nothing is left behind.
    const std::string text =
        "KEYWORDS=(g)\nRECONNECTERRORS=(-1,-2)\nWPI_TRACE=(/t)\nSSL_CONFIG=((USER=(u)))\n"
        "ADDRESS_REMAP=(a,b)\nUSER_REMAP=(c,d)\nOCI_TRACE=(o)\nOCI_ERR_MAP=(m)\n"
        "DUMP_CONN_STR=(x)\nDUMP_PASSWORD=(p)\nWPC_TRACE=(w)\nCIPHER_PATH=(c)\n"
        "AUTO_LOGIN=(a)\nLOGMNR_TRACE=(l)\n"
        "s=(h)\nt=(h)\n[s]\nKEYWORDS=(k)\nRECONNECTERRORS=(-3)\n[t]\nLOGIN_MODE=(1)\n"
        "[s]\nKEYWORDS=(k2)\n";
    // Single option bits and all nine low bits together, so every kind of owned memory is freed
    // under each option set.
    for (uint32_t options : {0u, 1u, 2u, 4u, 8u, 0x1FFu}) {
        Conf conf;
        svcconf::read_text(conf, text, options);
        conf_destroy_global_conf(&conf.c);
        EXPECT_EQ(dump(conf.c), unset_dump());
        // Destroying an already destroyed record must work, since the Conf wrapper destroys it
        // once more at the end of the block.
        conf_destroy_global_conf(&conf.c); // and once more by the wrapper
    }
    // Destroy and init both accept a null record.
    conf_destroy_global_conf(nullptr);
    conf_init_global_conf(nullptr);
}

TEST(SvcConfFile, UnsetValues)
{
    Conf conf;
    const conf_global_conf &c = conf.c;
    // Each kind of field has its own unset mark: 0x7FFF for the time zone, 2147483647 for language
    // and character code, 2 for the flags, -1 for the numbers, an empty string for fixed text,
    // null for owned pointers and list heads, and 0 for the counts.
    EXPECT_EQ(c.svc.time_zone, 0x7FFF);
    EXPECT_EQ(c.svc.language, 2147483647);
    EXPECT_EQ(c.svc.char_code, 2147483647);
    for (int32_t flag :
         {c.svc.compress_msg, c.svc.login_encrypt, c.svc.enable_rs_cache, c.svc.dec2doub,
          c.svc.char_chk, c.svc.rw_separate, c.svc.ipv6_zid_flag, c.svc.login_wsc_ctrl,
          c.svc.prepare_optimize, c.svc.msg_validate, c.svc.ukey_login, c.use_con_pool,
          c.wpi_tcp_detect, c.dummy, c.direct, c.xa_trace})
        EXPECT_EQ(flag, 2);
    for (int64_t num : {int64_t(c.svc.rs_cache_size),
                        int64_t(c.svc.rs_refresh_freq),
                        int64_t(c.svc.login_mode),
                        int64_t(c.svc.ep_selection),
                        int64_t(c.svc.auto_reconnect),
                        c.svc.switch_time,
                        c.svc.switch_interval,
                        int64_t(c.svc.rw_percent),
                        int64_t(c.svc.protocol_type),
                        int64_t(c.svc.udp_mode),
                        int64_t(c.svc.udp_trace_mode),
                        int64_t(c.svc.connect_timeout),
                        int64_t(c.svc.tcp_ack_timeout),
                        int64_t(c.svc.varchar_maxsz_desc),
                        int64_t(c.svc.c2p_rebuild_mode),
                        int64_t(c.svc.oci_mode),
                        int64_t(c.svc.batch_errors_adaptive),
                        int64_t(c.con_cache_size),
                        int64_t(c.udp_max_idle),
                        int64_t(c.udp_btu_count),
                        int64_t(c.fnum2char_mode),
                        int64_t(c.detect_timeout),
                        int64_t(c.layer_errcode_mode),
                        int64_t(c.layer_errmsg_mode),
                        int64_t(c.layer_version)})
        EXPECT_EQ(num, -1);
    for (const char *text : {c.svc.ipv6_zid, c.svc.login_certificate, c.svc.shake_crypto,
                             c.wallet_location, c.libssl_load_path})
        EXPECT_STREQ(text, "");
    for (const void *p :
         {static_cast<const void *>(c.svc.key_words),
          static_cast<const void *>(c.svc.reconnect_errors),
          static_cast<const void *>(c.trace_path), static_cast<const void *>(c.ssl_config),
          static_cast<const void *>(c.layer_trace), static_cast<const void *>(c.layer_err_map),
          static_cast<const void *>(c.dump_conn_str), static_cast<const void *>(c.dump_password),
          static_cast<const void *>(c.wpc_trace), static_cast<const void *>(c.cipher_path),
          static_cast<const void *>(c.auto_login), static_cast<const void *>(c.logmnr_trace),
          static_cast<const void *>(c.address_remap.head),
          static_cast<const void *>(c.user_remap.head), static_cast<const void *>(c.services.head)})
        EXPECT_EQ(p, nullptr);
    EXPECT_EQ(c.svc.reconnect_error_count, 0u);
    EXPECT_EQ(c.services.count, 0u);
}

} // namespace
