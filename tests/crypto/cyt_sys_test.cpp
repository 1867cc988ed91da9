// Start-up and shutdown of the subsystem: nesting, the plug-in directory
// from the service-name file or the home directory, and which files in it
// are loaded.
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "crypto/cyt_internal.h"
#include "cyt_test_util.h"

namespace
{

namespace fs = std::filesystem;

// Start-up nests: the second init only raises the count to 2, and only the destroy that brings the
// count back to 0 unloads the library and empties the key cache. A destroy with no matching init
// leaves the count at 0.
TEST(CytSys, NestedStartUpAndShutdown)
{
    sess_ctx ctx{};
    // The count must be 0 here, so no earlier start-up in this process may still be active.
    EXPECT_EQ(cyt_get_g_cyt_inited(), 0);
    ASSERT_EQ(cyt_sys_init(&ctx), 0);
    // The handle is kept so that the nested start-up can be checked for reusing it rather than
    // loading the library again.
    void *handle = cyt_get_ssl_lib()[0];
    ASSERT_NE(handle, nullptr);
    uint8_t area[CYT_KEY_SCH_SIZE], key[8] = {1};
    // One key set is generated so that the cache holds exactly one entry. Without it, a rebuilt or
    // cleared cache would look the same as a kept one.
    ASSERT_EQ(cyt_gen_key_set(&ctx, 129, key, 8, area, 1, 0), 1);
    EXPECT_EQ(cyt_cache_count(), 1u);

    ASSERT_EQ(cyt_sys_init(&ctx), 0);
    EXPECT_EQ(cyt_get_g_cyt_inited(), 2);
    EXPECT_EQ(cyt_get_ssl_lib()[0], handle) << "the library is not loaded again";
    EXPECT_EQ(cyt_cache_count(), 1u) << "nor the cache made again";
    cyt_sys_destroy(&ctx);
    EXPECT_EQ(cyt_get_g_cyt_inited(), 1);
    EXPECT_EQ(cyt_get_ssl_lib()[0], handle);
    EXPECT_EQ(cyt_cache_count(), 1u);

    cyt_sys_destroy(&ctx);
    EXPECT_EQ(cyt_get_g_cyt_inited(), 0);
    EXPECT_EQ(cyt_get_ssl_lib()[0], nullptr);
    EXPECT_EQ(cyt_cache_count(), 0u);
    cyt_sys_destroy(&ctx); // unmatched: nothing happens
    EXPECT_EQ(cyt_get_g_cyt_inited(), 0);
}

// A service-name file and plug-in directories in a temporary tree.
class CytPluginDir : public ::testing::Test
{
  protected:
    // The plug-in directory gets a.so and upper.SO, which should load, plus b.so.1 and a directory
    // named dir.so, which should be skipped. The home plug-in directory holds only b.so, so the
    // names that load show which directory was searched.
    void SetUp() override
    {
        conf_dir_ = tmp_.file("conf");
        fs::create_directories(conf_dir_);
        plugins_ = tmp_.file("plugins");
        fs::create_directories(plugins_);
        home_plugins_ = tmp_.file("home/bin/external_crypto_libs");
        fs::create_directories(home_plugins_);
        const std::string src = WV_CYTFX_DIR;
        fs::copy_file(src + "/" WV_CYTFX_PLUG_A, plugins_ + "/a.so");
        fs::copy_file(src + "/cytfx_upper.SO", plugins_ + "/upper.SO");
        fs::copy_file(src + "/" WV_CYTFX_PLUG_B, plugins_ + "/b.so.1");
        fs::create_directories(plugins_ + "/dir.so"); // a directory, not a file
        fs::copy_file(src + "/" WV_CYTFX_PLUG_B, home_plugins_ + "/b.so");
    }

    // The service-name file holds one line, CIPHER_PATH=(path), and is read from the directory
    // that WV_SVC_PATH names.
    void write_conf(const std::string &cipher_path)
    {
        ASSERT_TRUE(
            wvtest::write_file(conf_dir_ + "/wv_svc.conf", "CIPHER_PATH=(" + cipher_path + ")\n"));
    }

    // Names of the loaded plug-in libraries after a start-up.
    std::vector<std::string> loaded()
    {
        std::vector<std::string> out;
        sess_ctx ctx{};
        // Each call does a full start-up and shutdown of its own. The present flag must be 1
        // exactly when some library loaded, and after destroy both the flag and the list count
        // must drop to 0.
        EXPECT_EQ(cyt_sys_init(&ctx), 0);
        const wv_external_ciphers_t *e = cyt_get_external_ciphers();
        for (cyt_list_node *n = e->libs.first; n != nullptr; n = n->next)
            out.push_back(static_cast<external_crypto *>(n->elem)->file);
        // The names are sorted so that the expected lists do not depend on the order in which the
        // directory is read.
        std::sort(out.begin(), out.end());
        EXPECT_EQ(e->present, out.empty() ? 0 : 1);
        cyt_sys_destroy(&ctx);
        EXPECT_EQ(e->present, 0);
        EXPECT_EQ(e->libs.count, 0);
        return out;
    }

    wvtest::TempDir tmp_;
    std::string conf_dir_, plugins_, home_plugins_;
};

using Names = std::vector<std::string>;

TEST_F(CytPluginDir, AbsoluteCipherPath)
{
    write_conf(plugins_ + "/");
    wvtest::ScopedEnv svc("WV_SVC_PATH", conf_dir_.c_str());
    wvtest::ScopedEnv home("WV_HOME", tmp_.file("home").c_str());
    EXPECT_EQ(loaded(), (Names{"a.so", "upper.SO"})) << "suffixes compare without case; .so.1 "
                                                        "and directories are skipped";
}

// Both a relative path and an absolute path that does not exist give b.so from the home tree.
TEST_F(CytPluginDir, RelativeOrMissingCipherPathFallsBackToTheHome)
{
    wvtest::ScopedEnv svc("WV_SVC_PATH", conf_dir_.c_str());
    wvtest::ScopedEnv home("WV_HOME", tmp_.file("home").c_str());
    // A relative directory would load whatever the working directory holds.
    write_conf("plugins");
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    // The temporary root holds plugins/, so a relative lookup from here would find a.so. The old
    // directory is restored before the result is checked, so a failed check does not leave the
    // process elsewhere.
    ASSERT_EQ(chdir(tmp_.path().c_str()), 0);
    Names rel = loaded();
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(rel, (Names{"b.so"}));
    write_conf(tmp_.file("no-such-dir"));
    EXPECT_EQ(loaded(), (Names{"b.so"}));
}

// The path is relative and WV_HOME points at a directory with no bin/external_crypto_libs, so
// nothing loads; loaded() then also checks that the present flag stays 0.
TEST_F(CytPluginDir, NoDirectoryLoadsNothing)
{
    write_conf("relative");
    wvtest::ScopedEnv svc("WV_SVC_PATH", conf_dir_.c_str());
    wvtest::ScopedEnv home("WV_HOME", tmp_.file("elsewhere").c_str());
    EXPECT_EQ(loaded(), Names{});
}

} // namespace
