// The parameter table: the committed sources against their data file, and the
// generator's refusal of data that breaks the table's fixed shape.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "wv_test.h"

namespace table_gen_test
{
namespace
{

// Runs the generator in a forked child with stderr sent to err_path, giving it the input and the
// output paths ini_idx.h, ini_slots.h and ini_table.cpp inside dir. Returns the child's exit code,
// or 127 when the child could not open the stderr file, redirect it or exec. Returns -1 when fork
// or waitpid fails, when the child ends by a signal, and always when the generator path is not
// compiled in.
int run_generator(const std::string &in, const std::string &dir, const std::string &err_path)
{
#ifdef WV_GEN_INITAB_PATH
    std::string idx = dir + "/ini_idx.h", slots = dir + "/ini_slots.h",
                table = dir + "/ini_table.cpp";
    pid_t pid = fork();
    if (pid == 0) {
        // O_TRUNC empties any older stderr file, so the text read back comes from this run alone.
        int fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || dup2(fd, 2) < 0) {
            // _exit rather than exit, so the child neither flushes the stdio buffers nor runs the
            // exit handlers it inherited from the test process.
            _exit(127);
        }
        execl(WV_GEN_INITAB_PATH, "gen_initab", in.c_str(), idx.c_str(), slots.c_str(),
              table.c_str(), (char *)nullptr);
        // Reached only when execl fails; 127 keeps this apart from the refusal code 1 that the
        // tests expect.
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
#else
    (void)in;
    (void)dir;
    (void)err_path;
    return -1;
#endif
}

#ifdef WV_GEN_INITAB_PATH
#define SKIP_WITHOUT_GENERATOR()
#else
// GTEST_SKIP returns from the test body, so nothing after the macro runs when the tools are not
// built.
#define SKIP_WITHOUT_GENERATOR() GTEST_SKIP() << "generator not built (WV_BUILD_TOOLS off)"
#endif

std::string data_path()
{
    return std::string(wvtest::source_dir()) + "/src/cfg_dll/ini/ini_table.tsv";
}

TEST(GenInitab, ReproducesTheCommittedSources)
{
    SKIP_WITHOUT_GENERATOR();
    wvtest::TempDir dir;
    // The generator's stderr goes into the failure message, so a refusal of the committed data
    // shows its reason.
    ASSERT_EQ(run_generator(data_path(), dir.path(), dir.file("stderr")), 0)
        << wvtest::read_file(dir.file("stderr"));
    const std::string src = wvtest::source_dir();
    const std::pair<const char *, const char *> outputs[] = {
        {"ini_idx.h", "/include/wv/ini_idx.h"},
        {"ini_slots.h", "/src/cfg_dll/ini/ini_slots.h"},
        {"ini_table.cpp", "/src/cfg_dll/ini/ini_table.cpp"},
    };
    for (auto &o : outputs) {
        std::string committed = wvtest::read_file(src + o.second);
        // An empty read of the committed copy fails here, so it cannot pass by equalling an empty
        // generated file.
        ASSERT_FALSE(committed.empty()) << o.second;
        // Using == inside EXPECT_TRUE limits a failure's message to the path and the regeneration
        // hint, instead of printing both files.
        EXPECT_TRUE(wvtest::read_file(dir.file(o.first)) == committed)
            << o.second << " is stale: regenerate it (target gen_initab_update)";
    }
}

// Returns s with the first occurrence of from replaced by to. When from is absent, it records a
// non-fatal failure and returns s unchanged, so a fixture that no longer matches the data file is
// reported rather than quietly testing unedited data.
std::string replace_once(std::string s, const std::string &from, const std::string &to)
{
    size_t p = s.find(from);
    EXPECT_NE(p, std::string::npos) << "fixture text not found: " << from;
    if (p != std::string::npos) {
        s.replace(p, from.size(), to);
    }
    return s;
}

// Each case edits one spot of the committed data. The generator must then exit with 1, name the
// problem on stderr and leave ini_table.cpp unwritten.
TEST(GenInitab, RefusesDataThatBreaksTheTableAndWritesNothing)
{
    SKIP_WITHOUT_GENERATOR();
    const std::string data = wvtest::read_file(data_path());
    ASSERT_FALSE(data.empty());
    // Rows as they read in the data file, tab separated; the cases show that the three fields
    // after the name are the type, the kind and the class, for example i, 1 and 12 for
    // REDO_BUF_SIZE.
    const std::string port = "row\t294\tPORT_NUM\ti\t1\t9\t0\t1\t1\t1024\t65534\t5236\t";
    const std::string key = "row\t627\tGLOBAL_SVR_KEY\ts\t0\t28\t1\t0\t0\t0\t0\t\t128\t";
    const std::string sort = "row\t38\tSORT_BUF_SIZE\ti\t4\t2\t0\t7\t1\t1\t2048\t20\t";
    const std::string redo = "row\t420\tREDO_BUF_SIZE\ti\t1\t12\t0\t1\t1\t0\tnone\t0\t";
    struct Case {
        const char *what;
        std::string text;
        const char *message;
    } cases[] = {
        {"quoted row changed",
         replace_once(data, port, "row\t294\tPORT_NUM\ti\t1\t9\t0\t1\t1\t1024\t65534\t6000\t"),
         "row 294 must read PORT_NUM"},
        {"default out of range",
         replace_once(data, sort, "row\t38\tSORT_BUF_SIZE\ti\t4\t2\t0\t7\t1\t1\t2048\t4000\t"),
         "default 4000 lies outside the row's range"},
        {"key row written to the file",
         replace_once(data, key, "row\t627\tGLOBAL_SVR_KEY\ts\t0\t28\t1\t0\t1\t0\t0\t\t128\t"),
         "key row GLOBAL_SVR_KEY must be kind 0"},
        {"kind count",
         replace_once(data, redo, "row\t420\tREDO_BUF_SIZE\ti\t2\t12\t0\t1\t1\t0\tnone\t0\t"),
         "kind 1 has 311 rows, needs 312"},
        {"class count",
         replace_once(data, redo, "row\t420\tREDO_BUF_SIZE\ti\t1\t9\t0\t1\t1\t0\tnone\t0\t"),
         "class 12 has 18 rows, needs 19"},
        {"type changed",
         replace_once(data, redo, "row\t420\tREDO_BUF_SIZE\td\t1\t12\t0\t1\t1\t0\tnone\t0\t"),
         "row 420 must be of type i"},
        {"name twice", replace_once(data, "\tREDO_BUF_SIZE\t", "\tPORT_NUM\t"),
         "name PORT_NUM is given twice"},
        {"alias without its pair",
         replace_once(data, "\tnone\t0\t\t\tMpp dml force opt\n",
                      "\tnone\t0\t\tMPP_UPD_DEL_OPT\tMpp dml force opt\n"),
         "may not share the slot of MPP_UPD_DEL_OPT"},
        {"percent in a comment", replace_once(data, "\tRedo buf size\n", "\tRedo buf 100%\n"),
         "comment must be printable ASCII"},
        {"list short", replace_once(data, "list\txbox\tXBOX_SPACE_LIMIT\n", ""),
         "list xbox has 3 members, needs 4"},
        {"unknown name in a list",
         replace_once(data, "list\txbox\tXBOX_SPACE_LIMIT\n", "list\txbox\tNO_SUCH\n"),
         "unknown parameter NO_SUCH"},
        {"description of an unknown parameter",
         replace_once(data, "desc\tUSE_HTAB\t", "desc\tUSE_HTABLE\t"),
         "unknown parameter USE_HTABLE"},
        {"description twice", replace_once(data, "desc\tUSE_HTAB\t", "desc\tUSE_PLN_POOL\t"),
         "parameter USE_PLN_POOL is described twice"},
        {"quoted range changed",
         replace_once(data, "\tBDTA_SIZE\ti\t4\t9\t0\t7\t1\t1\t10000\t",
                      "\tBDTA_SIZE\ti\t4\t9\t0\t7\t1\t1\t20000\t"),
         "BDTA_SIZE must range from 1 to 10000"},
        {"row moved", replace_once(data, "row\t420\t", "row\t421\t"),
         "row index 421 where the next row is 420"},
    };
    // A fresh TempDir per case, so an output left by one case cannot satisfy or spoil the next
    // case's checks.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        wvtest::TempDir dir;
        ASSERT_TRUE(wvtest::write_file(dir.file("in.tsv"), c.text));
        // Exit code 1 is the refusal; 127 or -1 would mean the generator never ran or ended
        // abnormally.
        EXPECT_EQ(run_generator(dir.file("in.tsv"), dir.path(), dir.file("stderr")), 1);
        std::string err = wvtest::read_file(dir.file("stderr"));
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        // access returns -1 when the file does not exist, which shows that no table was written
        // for refused data.
        EXPECT_EQ(access(dir.file("ini_table.cpp").c_str(), F_OK), -1);
    }
}

// The --other mode takes one data file and one output; it runs through system, with the paths in
// single quotes and stderr redirected by the shell. It must reproduce the committed
// other_table.cpp, then refuse a row whose format does not fit its key's type.
TEST(GenInitab, ReproducesTheCommittedKeyTableOfTheOtherFiles)
{
    SKIP_WITHOUT_GENERATOR();
#ifdef WV_GEN_INITAB_PATH
    wvtest::TempDir dir;
    const std::string src = wvtest::source_dir();
    std::string out = dir.file("other_table.cpp");
    std::string cmd = std::string(WV_GEN_INITAB_PATH) + " --other '" + src +
                      "/src/cfg_dll/ini/other_table.tsv' '" + out + "' 2>'" + dir.file("stderr") +
                      "'";
    ASSERT_EQ(system(cmd.c_str()), 0) << wvtest::read_file(dir.file("stderr"));
    EXPECT_TRUE(wvtest::read_file(out) ==
                wvtest::read_file(src + "/src/cfg_dll/ini/other_table.cpp"))
        << "other_table.cpp is stale: regenerate it (target gen_initab_update)";

    // A row whose conversion does not fit its type is refused.
    std::string data = wvtest::read_file(src + "/src/cfg_dll/ini/other_table.tsv");
    size_t at = data.find("MAL_PORT             = %d");
    ASSERT_NE(at, std::string::npos);
    // The '%' of "%d" sits 23 characters into the match: MAL_PORT takes 8, then come 13 spaces,
    // "=" and a space. Replacing 2 characters there turns "%d" into "%s".
    data.replace(at + 23, 2, "%s");
    std::string bad = dir.file("bad.tsv");
    FILE *f = fopen(bad.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
    cmd = std::string(WV_GEN_INITAB_PATH) + " --other '" + bad + "' '" + dir.file("x.cpp") +
          "' 2>'" + dir.file("stderr") + "'";
    int status = system(cmd.c_str());
    // The status from system is decoded like a waitpid status; exit code 1 is the refusal.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    EXPECT_NE(wvtest::read_file(dir.file("stderr")).find("does not fit the key's type"),
              std::string::npos);
#endif
}

} // namespace
} // namespace table_gen_test

#undef SKIP_WITHOUT_GENERATOR
