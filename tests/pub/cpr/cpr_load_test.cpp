// Loading of the compression libraries: counted start-up and shut-down, the
// run-time name when the development name is missing, a machine without
// either library, and libraries that lack entry points (stand-ins found
// through WV_HOME before the system's own).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../elog/elog_fixture.h"
#include "pub/cpr/cpr_internal.h"
#include "wv/cpr.h"
#include "wv/wv_ecode.h"
#include "wv_test.h"

namespace
{

using elogtest::body_of;
using elogtest::ElogFixture;

// The names the loader tries, put back after the test.
class ScopedLibNames
{
  public:
    ScopedLibNames(wv::cpr::LibNames zlib, wv::cpr::LibNames snappy)
        : zlib_(wv::cpr::g_zlib_names), snappy_(wv::cpr::g_snappy_names)
    {
        wv::cpr::g_zlib_names = zlib;
        wv::cpr::g_snappy_names = snappy;
    }
    ~ScopedLibNames()
    {
        wv::cpr::g_zlib_names = zlib_;
        wv::cpr::g_snappy_names = snappy_;
    }

  private:
    wv::cpr::LibNames zlib_;
    wv::cpr::LibNames snappy_;
};

void expect_unloaded()
{
    EXPECT_EQ(cpr_dll_init_cnt, 0);
    EXPECT_EQ(g_cpr_func.zlib_handle, nullptr);
    EXPECT_EQ(g_cpr_func.snappy_handle, nullptr);
}

TEST(CprLoad, CountedInitAndDeinit)
{
    expect_unloaded();
    cpr_dll_init(CPR_LOAD_ZLIB);
    EXPECT_EQ(cpr_zlib_loaded(), 1);
    EXPECT_EQ(cpr_snap_loaded(), 0) << "only the flags' libraries";
    void *zlib = g_cpr_func.zlib_handle;

    cpr_dll_init(CPR_LOAD_ZLIB | CPR_LOAD_SNAPPY);
    EXPECT_EQ(g_cpr_func.zlib_handle, zlib) << "a loaded library is not opened again";
    EXPECT_EQ(cpr_snap_loaded(), 1);
    cpr_dll_init(0);
    EXPECT_EQ(cpr_dll_init_cnt, 3);
    EXPECT_EQ(g_cpr_func_get(), &g_cpr_func);
    EXPECT_EQ(cpr_zlib_pkg_func_loaded(), 0);

    cpr_dll_deinit();
    cpr_dll_deinit();
    EXPECT_EQ(cpr_zlib_loaded(), 1) << "still one start-up to undo";
    EXPECT_EQ(cpr_snap_loaded(), 1);
    cpr_dll_deinit();
    expect_unloaded();
    EXPECT_EQ(cpr_zlib_loaded(), 0);
    EXPECT_EQ(cpr_snap_loaded(), 0);

    // A shut-down without its start-up does not count below zero, so the
    // next start-up is undone by one shut-down.
    cpr_dll_deinit();
    EXPECT_EQ(cpr_dll_init_cnt, 0);
    cpr_dll_init(CPR_LOAD_SNAPPY);
    EXPECT_EQ(cpr_snap_loaded(), 1);
    cpr_dll_deinit();
    expect_unloaded();
}

TEST(CprLoad, StartUpsOnManyThreads)
{
    expect_unloaded();
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; i++)
        threads.emplace_back([] { cpr_dll_init(CPR_LOAD_ZLIB | CPR_LOAD_SNAPPY); });
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(cpr_dll_init_cnt, 8);
    EXPECT_EQ(cpr_zlib_loaded(), 1);
    EXPECT_EQ(cpr_snap_loaded(), 1);
    threads.clear();
    for (int i = 0; i < 8; i++)
        threads.emplace_back([] { cpr_dll_deinit(); });
    for (std::thread &t : threads)
        t.join();
    expect_unloaded();
}

class CprLoadLog : public ElogFixture
{
  protected:
    void SetUp() override
    {
        ElogFixture::SetUp();
        enable();
        expect_unloaded();
    }
    void TearDown() override
    {
        while (cpr_dll_init_cnt > 0)
            cpr_dll_deinit();
        ElogFixture::TearDown();
    }

    // The texts of the logged lines, each checked to be a WARNING.
    std::vector<std::string> warnings() const
    {
        std::vector<std::string> out;
        for (const std::string &line : log_lines()) {
            EXPECT_NE(line.find(" [WARNING] "), std::string::npos) << line;
            out.push_back(body_of(line));
        }
        return out;
    }

    // A stand-in library placed as name under WV_HOME's sub (bin or
    // bin/dependencies).
    void place(const char *fixture, const std::string &sub, const char *name)
    {
        std::string dir = dir_.file("home/" + sub);
        std::filesystem::create_directories(dir);
        ASSERT_EQ(symlink(fixture, (dir + "/" + name).c_str()), 0);
    }
};

// Where only the run-time name exists, the library still loads.
TEST_F(CprLoadLog, RunTimeNameWhenDevelopmentNameIsMissing)
{
    ScopedLibNames names({"libwv_absent_z.so", "libz.so.1"},
                         {"libwv_absent_snappy.so", "libsnappy.so.1"});
    cpr_dll_init(CPR_LOAD_ZLIB | CPR_LOAD_SNAPPY);
    EXPECT_EQ(cpr_zlib_loaded(), 1);
    EXPECT_EQ(cpr_snap_loaded(), 1);
    EXPECT_EQ(cpr_zlib_pkg_func_loaded(), 0);
    uint8_t out[64];
    uint32_t len = sizeof out;
    EXPECT_EQ(cpr_compress(out, &len, "abcabcabc", 9), 0);
    EXPECT_TRUE(log_lines().empty());
}

// A machine with neither library: in a child process without WV_HOME and
// with names no loader finds, both features are off, every call answers
// "not loaded", and each library is logged once at WARNING.
TEST_F(CprLoadLog, MissingLibrariesSwitchTheirFeaturesOff)
{
    const std::string report = dir_.file("child.txt");
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        unsetenv("WV_HOME");
        setenv("LD_LIBRARY_PATH", dir_.path().c_str(), 1);
        wv::cpr::g_zlib_names = {"libwv_absent_z.so", "libwv_absent_z.so.1"};
        wv::cpr::g_snappy_names = {"libwv_absent_snappy.so", "libwv_absent_snappy.so.1"};
        cpr_dll_init(CPR_LOAD_ZLIB | CPR_LOAD_SNAPPY);
        uint8_t out[64];
        uint32_t len = 9, length = 9;
        cpr_zstream_t s;
        std::ostringstream r;
        r << cpr_zlib_loaded() << ' ' << cpr_snap_loaded() << ' ' << cpr_dll_init_cnt << ' '
          << cpr_compress(out, &len, "abc", 3) << ' ' << cpr_uncompress(out, &len, "abc", 3) << ' '
          << cpr_snpy_compress("abc", 3, out, &len) << ' '
          << cpr_snpy_uncompressed_length("abc", 3, &length) << ' '
          << cpr_snpy_max_compressed_length(10) << ' ' << cpr_zlib_pkg_func_loaded() << ' '
          << gzip_compress_init(&s, 6) << ' ' << len << ' ' << length;
        cpr_dll_deinit();
        _exit(wvtest::write_file(report, r.str()) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(wvtest::read_file(report), "0 0 1 -1 -1 -1 -1 -1 -8021 -8021 9 9");

    std::vector<std::string> w = warnings();
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0].rfind("fail to load libz, libwv_absent_z.so.1: cannot open shared object", 0),
              0u)
        << w[0];
    EXPECT_EQ(w[1].rfind("fail to load libsnappy, libwv_absent_snappy.so.1: cannot open", 0), 0u)
        << w[1];
}

// A zlib without one of its one-shot calls is given back and its feature is
// off; the first missing call is named.
TEST_F(CprLoadLog, ZlibWithoutAOneShotCallIsNotLoaded)
{
    place(WV_CPRFX_ZLIB_NO_COMPRESS2, "bin", "libz.so");
    wvtest::ScopedEnv home("WV_HOME", dir_.file("home").c_str());
    cpr_dll_init(CPR_LOAD_ZLIB | CPR_LOAD_SNAPPY);
    EXPECT_EQ(cpr_zlib_loaded(), 0);
    EXPECT_EQ(cpr_zlib_pkg_func_loaded(), EC_COMPRESS_NOT_LOADED);
    EXPECT_EQ(cpr_snap_loaded(), 1) << "snappy comes from the system";
    uint8_t out[64];
    uint32_t len = sizeof out;
    EXPECT_EQ(cpr_compress(out, &len, "abc", 3), CPR_NOT_LOADED);
    std::vector<std::string> w = warnings();
    EXPECT_EQ(w, std::vector<std::string>{"fail to load libz function compress2."});
}

// Missing stream entry points leave zlib loaded; each is named and the
// stream layer reports them.
TEST_F(CprLoadLog, ZlibWithoutStreamCallsLoadsWithoutTheStreamLayer)
{
    place(WV_CPRFX_ZLIB_FEW_STREAM, "bin", "libz.so");
    wvtest::ScopedEnv home("WV_HOME", dir_.file("home").c_str());
    cpr_dll_init(CPR_LOAD_ZLIB);
    EXPECT_EQ(cpr_zlib_loaded(), 1);
    EXPECT_EQ(cpr_zlib_pkg_func_loaded(), EC_ZLIB_VERSION_MISMATCH);
    EXPECT_NE(g_cpr_func.deflate, nullptr);
    EXPECT_NE(g_cpr_func.inflate_end, nullptr);
    cpr_zstream_t s;
    EXPECT_EQ(gzip_compress_init(&s, 6), EC_ZLIB_VERSION_MISMATCH);
    EXPECT_EQ(gzip_compress_init(&s, 0), EC_ZLIB_VERSION_MISMATCH);
    uint32_t len = 3, produced = 0, state = CPR_GZ_READY;
    uint8_t out[16];
    EXPECT_EQ(gzip_uncompress(&s, "abc", &len, out, 16, &produced, &state, 0),
              EC_ZLIB_VERSION_MISMATCH);
    int32_t code = 0;
    EXPECT_EQ(gzip_compress_deinit(&s, 1, &code), EC_COMPRESS_DEINIT_FAIL);
    std::vector<std::string> w = warnings();
    EXPECT_EQ(w, (std::vector<std::string>{"fail to load zlib function deflateInit2_.",
                                           "fail to load zlib function inflateInit2_.",
                                           "fail to load zlib function inflate.",
                                           "fail to load zlib function deflateEnd."}));
}

// A snappy without its length call stays unloaded without a message, found
// in bin/dependencies; zlib alone is loaded.
TEST_F(CprLoadLog, SnappyWithoutOneCallIsNotLoaded)
{
    place(WV_CPRFX_SNAPPY_NO_LENGTH, "bin/dependencies", "libsnappy.so");
    wvtest::ScopedEnv home("WV_HOME", dir_.file("home").c_str());
    cpr_dll_init(CPR_LOAD_ZLIB | CPR_LOAD_SNAPPY);
    EXPECT_EQ(cpr_zlib_loaded(), 1);
    EXPECT_EQ(cpr_snap_loaded(), 0);
    EXPECT_EQ(g_cpr_func.snappy_handle, nullptr);
    EXPECT_EQ(cpr_snpy_max_compressed_length(10), -1);
    EXPECT_TRUE(log_lines().empty());
}

} // namespace
