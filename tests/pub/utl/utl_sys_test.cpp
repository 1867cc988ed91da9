/*
 * Tests the system utilities: monotonic and wall-clock tick readers, wrap-aware tick intervals and
 * timeout checks, the assertion trap, readers of path environment variables, and the family of
 * shared-library loaders that search under WV_HOME. The loader suite compiles a one-function
 * shared object once, then before each test copies it into WV_HOME/bin, WV_HOME/bin/dependencies
 * and a working directory, and uses dladdr to tell which copy a loader opened. Environment changes
 * go through wvtest::ScopedEnv, and the working directory is restored in TearDown, so no test
 * leaves state behind for the next.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "wv/aq_print.h"
#include "wv/utl_sys.h"
#include "wv_test.h"

namespace
{

namespace fs = std::filesystem;

TEST(UtlSysClock, MonotonicTicksAgree)
{
    // The coarser readings sit between two nanosecond readings, and each must fall inside that
    // bracket after integer division, which holds when all of them read the same monotonic source.
    int64_t ns1 = wv_get_nsec_tick_count();
    int64_t us = wv_get_usec_tick_count();
    uint64_t ms = wv_get_tick_count();
    int64_t s = wv_get_sec_tick_count();
    int64_t ns2 = wv_get_nsec_tick_count();
    EXPECT_LE(ns1, ns2);
    EXPECT_GE(us, ns1 / 1000);
    EXPECT_LE(us, ns2 / 1000);
    EXPECT_GE(static_cast<int64_t>(ms), ns1 / 1000000);
    EXPECT_LE(static_cast<int64_t>(ms), ns2 / 1000000);
    EXPECT_GE(s, ns1 / 1000000000);
    EXPECT_LE(s, ns2 / 1000000000);
}

TEST(UtlSysClock, WallClockTicks)
{
    struct timeval before, after;
    gettimeofday(&before, nullptr);
    // The microsecond reading must lie between the two gettimeofday calls, so it is wall-clock
    // time.
    int64_t us = wv_get_usec_tick_count_sys();
    uint32_t ms = wv_get_tick_count_sys();
    gettimeofday(&after, nullptr);
    EXPECT_GE(us, int64_t(before.tv_sec) * 1000000 + before.tv_usec);
    EXPECT_LE(us, int64_t(after.tv_sec) * 1000000 + after.tv_usec);
    // The millisecond tick is kept to 32 bits and wraps.
    uint32_t lo = static_cast<uint32_t>(uint64_t(before.tv_sec) * 1000) +
                  static_cast<uint32_t>(before.tv_usec / 1000);
    EXPECT_LE(static_cast<uint32_t>(ms - lo), 1000u);
}

TEST(UtlSysClock, IntervalsOverlapsAndTimeouts)
{
    // When now is below start the result is 0xFFFFFFFF - start + now, one less than the plain
    // modular difference: 0xF + 0x10 = 0x1F, and 1 to 0 gives 0xFFFFFFFE.
    EXPECT_EQ(wv_get_tick_count_interval(0xFFFFFFF0u, 0x10u), 0x1Fu);
    EXPECT_EQ(wv_get_tick_count_interval(5, 5), 0u);
    EXPECT_EQ(wv_get_tick_count_interval(5, 9), 4u);
    EXPECT_EQ(wv_get_tick_count_interval(1, 0), 0xFFFFFFFEu);

    EXPECT_EQ(wv_get_usec_tick_count_interval(10, 25), 15);
    // A backward step gives now - start - 1: 10 - 25 - 1 = -16.
    EXPECT_EQ(wv_get_usec_tick_count_interval(25, 10), -16);
    EXPECT_EQ(wv_get_usec_tick_count_interval(-5, -5), 0);

    struct Case {
        int64_t start, now, limit;
        int32_t overlap, timeout, overlap_ex, timeout_ex;
    };
    // From these cases, the plain overlap check flags a backward step or a forward gap above 2400
    // (3401 - 1000 = 2401), and an overlap suppresses the timeout; the _ex form flags only
    // backward steps. The timeout needs a gap strictly above the limit (1010 is not, 1011 is).
    const Case cases[] = {
        {1000, 3400, 10, 0, 1, 0, 1}, {1000, 3401, 10, 1, 0, 0, 1},
        {10, 5, 0, 1, 0, 1, 0},       {1000, 1010, 10, 0, 0, 0, 0},
        {1000, 1011, 10, 0, 1, 0, 1}, {INT64_MIN, INT64_MAX, 0, 1, 0, 0, 1},
        {0, 100, -1, 0, 1, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + " -> " + std::to_string(c.now));
        EXPECT_EQ(wv_tc_is_overlap(c.start, c.now), c.overlap);
        EXPECT_EQ(wv_is_timeout(c.start, c.now, c.limit), c.timeout);
        EXPECT_EQ(wv_tc_is_overlap_ex(c.start, c.now), c.overlap_ex);
        EXPECT_EQ(wv_is_timeout_ex(c.start, c.now, c.limit), c.timeout_ex);
    }
}

TEST(UtlSysDeathTest, AssertionTrapAborts)
{
    // The trap prints "assert fault 0" and aborts; dup2 routes standard output into the stream the
    // death-test matcher reads.
    EXPECT_EXIT(
        {
            aq_enable_print();
            dup2(2, 1); // the trap prints on standard output
            err_none();
        },
        ::testing::KilledBySignal(SIGABRT), "^assert fault 0\n$");
    // With the console off the process still ends, silently.
    EXPECT_EXIT(
        {
            enable_aq_print = 0;
            dup2(2, 1);
            err_none();
        },
        ::testing::KilledBySignal(SIGABRT), ::testing::Not(::testing::HasSubstr("assert")));
}

// Sets or clears an environment variable for one scope.
TEST(UtlSysEnv, ProductVariables)
{
    char dst[300];
    std::string v256(256, 'h'), v257(257, 'h');
    {
        // A 256-byte value is accepted; a 257-byte value, an empty value or an unset variable
        // returns 0 and leaves dst as it was.
        wvtest::ScopedEnv e("WV_HOME", v256.c_str());
        EXPECT_EQ(get_env_wvhome(dst), 1);
        EXPECT_EQ(std::string(dst), v256);
    }
    strcpy(dst, "keep");
    {
        wvtest::ScopedEnv e("WV_HOME", v257.c_str());
        EXPECT_EQ(get_env_wvhome(dst), 0);
        EXPECT_STREQ(dst, "keep");
    }
    {
        wvtest::ScopedEnv e("WV_HOME", "");
        EXPECT_EQ(get_env_wvhome(dst), 0);
        EXPECT_STREQ(dst, "keep");
    }
    {
        wvtest::ScopedEnv e("WV_HOME", nullptr);
        EXPECT_EQ(get_env_wvhome(dst), 0);
    }
    {
        wvtest::ScopedEnv e("WV_SVC_PATH", "/etc/wv");
        EXPECT_EQ(get_env_wvsvc_path(dst), 1);
        EXPECT_STREQ(dst, "/etc/wv");
    }
    {
        wvtest::ScopedEnv e("WV_TEST_OTHER", "x");
        // get_env_path reads any named variable the same way.
        EXPECT_EQ(get_env_path("WV_TEST_OTHER", dst), 1);
        EXPECT_STREQ(dst, "x");
    }
}

// File name of the test library, used both as the load name and as the copy name in every
// directory.
constexpr const char *kLib = "libwvfixture.so";

// A tiny shared object built for the test, with copies placed under a
// WV_HOME and in a working directory, so the path each load took shows
// which copy was found.
class LoaderSearch : public ::testing::Test
{
  protected:
    // Built once for the whole suite with the system C compiler; the fixture function returns 42,
    // which later confirms that the right object was loaded.
    static void SetUpTestSuite()
    {
        // Kept as a static pointer so every test in the suite shares one build, which is deleted
        // in TearDownTestSuite.
        built_ = new wvtest::TempDir();
        std::string src = built_->file("fixture.c");
        ASSERT_TRUE(wvtest::write_file(src, "int wv_fixture_id(void) { return 42; }\n"));
        std::string cmd = "cc -shared -fPIC -o " + built_->file(kLib) + " " + src;
        ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
    }
    static void TearDownTestSuite()
    {
        delete built_;
        built_ = nullptr;
    }

    void SetUp() override
    {
        ASSERT_NE(built_, nullptr);
        // The temporary root is resolved so that expected paths match the resolved file names
        // taken from dladdr.
        ASSERT_NE(realpath(tmp_.path().c_str(), root_), nullptr);
        home_ = std::string(root_) + "/home";
        cwd_ = std::string(root_) + "/cwd";
        fs::create_directories(home_ + "/bin/dependencies");
        fs::create_directories(cwd_);
        place(bin());
        place(deps());
        place(cwd_);
        // The old directory is saved before chdir so that TearDown can return to it.
        ASSERT_NE(getcwd(old_cwd_, sizeof old_cwd_), nullptr);
        ASSERT_EQ(chdir(cwd_.c_str()), 0);
    }
    void TearDown() override { EXPECT_EQ(chdir(old_cwd_), 0); }

    std::string bin() const { return home_ + "/bin"; }
    std::string deps() const { return home_ + "/bin/dependencies"; }
    static void place(const std::string &dir)
    {
        fs::copy_file(built_->file(kLib), dir + "/" + kLib, fs::copy_options::overwrite_existing);
    }

    // The file the handle was loaded from, resolved; empty for null.
    static std::string loaded_from(void *h)
    {
        // The handle is closed here, so each handle passed in is used up by this call.
        if (h == nullptr)
            return "";
        void *sym = wv_dlsym(h, "wv_fixture_id");
        EXPECT_NE(sym, nullptr);
        EXPECT_EQ(reinterpret_cast<int (*)()>(sym)(), 42);
        Dl_info info;
        EXPECT_NE(dladdr(sym, &info), 0);
        char resolved[PATH_MAX];
        // Falls back to the raw loader path when realpath fails.
        std::string where = realpath(info.dli_fname, resolved) ? resolved : info.dli_fname;
        EXPECT_EQ(wv_dlclose(h), 0);
        return where;
    }
    std::string in(const std::string &dir) const { return dir + "/" + kLib; }

    static wvtest::TempDir *built_;
    wvtest::TempDir tmp_;
    char root_[PATH_MAX];
    char old_cwd_[PATH_MAX];
    std::string home_, cwd_;
};

wvtest::TempDir *LoaderSearch::built_ = nullptr;

TEST_F(LoaderSearch, HomeBinThenDependenciesNeverTheWorkingDirectory)
{
    wvtest::ScopedEnv e("WV_HOME", home_.c_str());
    // WV_HOME/bin is tried first, then bin/dependencies.
    EXPECT_EQ(loaded_from(wv_dlopen2(kLib)), in(bin()));
    EXPECT_EQ(loaded_from(wv_dlopen(kLib)), in(bin()));
    fs::remove(in(bin()));
    EXPECT_EQ(loaded_from(wv_dlopen2(kLib)), in(deps()));
    fs::remove(in(deps()));
    // Only the working directory holds the library now: it is not taken.
    EXPECT_EQ(wv_dlopen2(kLib), nullptr);
    // The failure message names the library that could not be found.
    EXPECT_THAT(wv_dlerror(), ::testing::HasSubstr(kLib));
    EXPECT_EQ(wv_dlopen(kLib), nullptr);
}

TEST_F(LoaderSearch, HomeWithTrailingSlashOrUnset)
{
    {
        // With a trailing slash on WV_HOME, the loaded path is compared unresolved, to show no
        // doubled '/' appears.
        wvtest::ScopedEnv e("WV_HOME", (home_ + "/").c_str());
        void *h = wv_dlopen2(kLib);
        ASSERT_NE(h, nullptr);
        Dl_info info;
        ASSERT_NE(dladdr(wv_dlsym(h, "wv_fixture_id"), &info), 0);
        EXPECT_EQ(std::string(info.dli_fname), in(bin())); // no doubled '/'
        wv_dlclose(h);
    }
    {
        // With WV_HOME unset, every WV_HOME-based loader fails.
        wvtest::ScopedEnv e("WV_HOME", nullptr);
        EXPECT_EQ(wv_dlopen2(kLib), nullptr);
        EXPECT_EQ(wv_dlopen_from_wvhome(kLib), nullptr);
        EXPECT_EQ(wv_dlopen2_ex(kLib), nullptr);
    }
    {
        std::string v257(257, 'h');
        // A 257-byte WV_HOME is rejected, the same limit get_env_wvhome applies.
        wvtest::ScopedEnv e("WV_HOME", v257.c_str());
        EXPECT_EQ(wv_dlopen2(kLib), nullptr);
    }
}

TEST_F(LoaderSearch, ExplicitPathsGoToTheLoaderUnchanged)
{
    wvtest::ScopedEnv e("WV_HOME", home_.c_str());
    // A name beginning with '.' is the caller's own choice of directory.
    EXPECT_EQ(loaded_from(wv_dlopen2((std::string("./") + kLib).c_str())), in(cwd_));
    // An absolute path loads that exact file.
    EXPECT_EQ(loaded_from(wv_dlopen2(in(deps()).c_str())), in(deps()));
    // A "./" path that does not exist fails rather than falling back to WV_HOME.
    EXPECT_EQ(wv_dlopen2((std::string("./no/") + kLib).c_str()), nullptr);
    EXPECT_EQ(wv_dlopen2(nullptr), nullptr);
}

TEST_F(LoaderSearch, OverlongNameSkipsTheDirectorySteps)
{
    wvtest::ScopedEnv e("WV_HOME", home_.c_str());
    // sub/<dirs>/libwvfixture.so with copies under bin and under the
    // working directory; the name is a relative path with a '/'.
    auto name_of = [](size_t total) {
        std::string tail = std::string("/") + kLib;
        std::string a(200, 'a');
        std::string b(total - a.size() - tail.size() - 1, 'b');
        return a + "/" + b + tail;
    };
    // Copies at both lengths are placed under bin and under the working directory.
    for (size_t total : {256u, 257u}) {
        std::string name = name_of(total);
        ASSERT_EQ(name.size(), total);
        fs::create_directories(fs::path(bin() + "/" + name).parent_path());
        fs::create_directories(fs::path(cwd_ + "/" + name).parent_path());
        fs::copy_file(in(bin()), bin() + "/" + name);
        fs::copy_file(in(bin()), cwd_ + "/" + name);
    }
    // A 256-byte name is found under bin; a 257-byte name skips the directory steps and opens the
    // name as given, relative to the working directory.
    EXPECT_EQ(loaded_from(wv_dlopen2(name_of(256).c_str())), bin() + "/" + name_of(256));
    EXPECT_EQ(loaded_from(wv_dlopen2(name_of(257).c_str())), cwd_ + "/" + name_of(257));
    // The _ex forms have no such limit.
    EXPECT_EQ(loaded_from(wv_dlopen_from_wvhome_ex(name_of(257).c_str())),
              bin() + "/" + name_of(257));
    EXPECT_EQ(wv_dlopen_from_wvhome(name_of(257).c_str()), nullptr);
    EXPECT_EQ(wv_dlopen_curr_path(name_of(257).c_str()), nullptr);
    EXPECT_EQ(loaded_from(wv_dlopen_curr_path_ex(name_of(257).c_str())), cwd_ + "/" + name_of(257));
}

TEST_F(LoaderSearch, SingleSteps)
{
    wvtest::ScopedEnv e("WV_HOME", home_.c_str());
    // The current-path loader opens the copy in the working directory, with or without a "./"
    // prefix.
    EXPECT_EQ(loaded_from(wv_dlopen_curr_path(kLib)), in(cwd_));
    EXPECT_EQ(loaded_from(wv_dlopen_curr_path((std::string("./") + kLib).c_str())), in(cwd_));
    EXPECT_EQ(loaded_from(wv_dlopen_curr_path_ex((std::string("./") + kLib).c_str())), in(cwd_));
    EXPECT_EQ(loaded_from(wv_dlopen_from_wvhome(kLib)), in(bin()));
    // The _dll form looks in bin/dependencies.
    EXPECT_EQ(loaded_from(wv_dlopen_from_wvhome_dll(kLib)), in(deps()));
    // bin/./libwvfixture.so resolves to the copy in bin.
    EXPECT_EQ(loaded_from(wv_dlopen_from_wvhome_ex((std::string("./") + kLib).c_str())), in(bin()));
    // The name goes straight to the system loader, so only a full path finds the file.
    EXPECT_EQ(loaded_from(wv_dlopen_without_path(in(deps()).c_str())), in(deps()));
    EXPECT_EQ(wv_dlopen_without_path(kLib), nullptr); // not on the system loader's path
    EXPECT_EQ(wv_dlopen_without_path(nullptr), nullptr);
}

TEST_F(LoaderSearch, ExSearchesHomeBinOnly)
{
    wvtest::ScopedEnv e("WV_HOME", home_.c_str());
    const std::string dotted = std::string("./") + kLib;
    // Both the plain and the "./" name are looked up under bin.
    EXPECT_EQ(loaded_from(wv_dlopen2_ex(kLib)), in(bin()));
    EXPECT_EQ(loaded_from(wv_dlopen2_ex(dotted.c_str())), in(bin()));
    // Copies under bin/dependencies and in the working directory remain;
    // neither the dependencies directory nor the name as given is tried.
    fs::remove(in(bin()));
    ASSERT_TRUE(fs::exists(in(deps())));
    ASSERT_TRUE(fs::exists(in(cwd_)));
    EXPECT_EQ(wv_dlopen2_ex(kLib), nullptr);
    EXPECT_EQ(wv_dlopen2_ex(dotted.c_str()), nullptr);
    EXPECT_EQ(wv_dlopen2_ex(in(deps()).c_str()), nullptr);
}

TEST(UtlSysLoader, PlainNameThroughTheSystemLoader)
{
    wvtest::TempDir empty_home;
    wvtest::ScopedEnv e("WV_HOME", empty_home.path().c_str());
    // With an empty WV_HOME, a plain name falls through to the system loader's own search.
    void *h = wv_dlopen2("libm.so.6");
    ASSERT_NE(h, nullptr) << wv_dlerror();
    EXPECT_NE(wv_dlsym(h, "cos"), nullptr);
    EXPECT_EQ(wv_dlsym(h, "no_such_symbol_here"), nullptr);
    // A failed symbol lookup leaves a message that names the symbol.
    EXPECT_THAT(wv_dlerror(), ::testing::HasSubstr("no_such_symbol_here"));
    // Read once, the loader's message is gone.
    const char *text = wv_dlerror();
    // After the first read the loader's message is gone, and the fixed text is returned instead;
    // wv_dlmsg_free releases it.
    EXPECT_STREQ(text, "Unknown error code");
    wv_dlmsg_free(text);
    EXPECT_EQ(wv_dlclose(h), 0);
}

} // namespace
