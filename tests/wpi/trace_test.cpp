// The call trace: entries of the exported calls against their expected text,
// the name tables, the file's mode and refusals, entries of many threads, the
// masking of secrets and the raw message dumps.
#include <ctype.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "start_util.h"
#include "trace_support.h"
#include "wv_child_log.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_trc.h"
#include "wv/wpi.h"
#include "wv/wpi_ctype.h"

namespace trace_test
{
namespace
{

using wpitest::entries;
using wpitest::kArg;
using wpitest::ptr;
using wpitest::WpiTrace;

TEST_F(WpiTrace, EnvironmentAndConnectionEntries)
{
    dhenv env = nullptr;
    dhcon con = nullptr;
    ASSERT_EQ(wpi_alloc_env(&env), WSQL_SUCCESS);
    ASSERT_EQ(wpi_alloc_con(env, &con), WSQL_SUCCESS);
    ASSERT_EQ(wpi_free_env(env), WSQL_ERROR);
    ASSERT_EQ(wpi_free_con(con), WSQL_SUCCESS);
    ASSERT_EQ(wpi_free_env(env), WSQL_SUCCESS);
    std::vector<std::string> want = {
        "ENTER wpi_alloc_env\n" + kArg + "dhenv*\t" + ptr(&env) + "\n",
        "EXIT wpi_alloc_env with return code (0)\n" + kArg + "dhenv*\t" + ptr(&env) + "(" +
            ptr(env) + ")\n",
        "ENTER wpi_alloc_con\n" + kArg + "dhenv\t" + ptr(env) + "\n" + kArg + "dhcon*\t" +
            ptr(&con) + "\n",
        "EXIT wpi_alloc_con with return code (0)\n" + kArg + "dhenv\t" + ptr(env) + "\n" + kArg +
            "dhcon*\t" + ptr(&con) + "(" + ptr(con) + ")\n",
        "ENTER wpi_free_env\n" + kArg + "dhenv\t" + ptr(env) + "\n",
        "EXIT wpi_free_env with return code (-1)\n" + kArg + "dhenv\t" + ptr(env) + "\n",
        "ENTER wpi_free_con\n" + kArg + "dhcon\t" + ptr(con) + "\n",
        "EXIT wpi_free_con with return code (0)\n" + kArg + "dhcon\t" + ptr(con) + "\n",
        "ENTER wpi_free_env\n" + kArg + "dhenv\t" + ptr(env) + "\n",
        "EXIT wpi_free_env with return code (0)\n" + kArg + "dhenv\t" + ptr(env) + "\n",
    };
    EXPECT_EQ(entries(path()), want);
}

// The column binding and fetch calls trace every argument, in the order of
// their parameters, on ENTER and on EXIT; wpi_bind_col2 traces as
// wpi_bind_col with one more line.
TEST_F(WpiTrace, BindingAndFetchEntriesShowEveryArgument)
{
    // The eight-byte buffer matches the buffer length 8 passed to the binding calls, which the
    // trace shows as "slength\t8".
    char data[8];
    int64_t ind = 0, ret = 0;
    uint64_t rows = 0;
    // With a null statement every call in the table returns WSQL_INVALID_HANDLE, which the trace
    // shows as return code (-2).
    void *h = nullptr; // no statement: the ENTER line comes first all the same
    const std::string stmt = kArg + "dhstmt\t" + ptr(h) + "\n";
    // These are the argument lines shared by both binding calls, in parameter order: the
    // statement, column 3, C type 1003 with its traced name, the buffer, its length and the
    // indicator address.
    const std::string bind = stmt + kArg + "udint2\t3\n" + kArg + "sdint2\t1003(WSQL_C_CHAR)\n" +
                             kArg + "dpointer\t" + ptr(data) + "\n" + kArg + "slength\t8\n" + kArg +
                             "slength*\t" + ptr(&ind) + "\n";
    struct Case {
        const char *name;
        std::function<int16_t()> call;
        std::string enter;
    };
    // wpi_bind_col2 is listed under the name wpi_bind_col, and its extra output pointer adds one
    // more slength* line after the shared ones. For wpi_fetch_scroll, 5 is traced with its name
    // and the signed offset -2 is printed as is.
    const Case cases[] = {
        {"wpi_bind_col", [&] { return wpi_bind_col(h, 3, WSQL_C_CHAR, data, 8, &ind); },
         "ENTER wpi_bind_col\n" + bind},
        {"wpi_bind_col", [&] { return wpi_bind_col2(h, 3, WSQL_C_CHAR, data, 8, &ind, &ret); },
         "ENTER wpi_bind_col\n" + bind + kArg + "slength*\t" + ptr(&ret) + "\n"},
        {"wpi_fetch", [&] { return wpi_fetch(h, &rows); },
         "ENTER wpi_fetch\n" + stmt + kArg + "ulength*\t" + ptr(&rows) + "\n"},
        {"wpi_fetch_scroll", [&] { return wpi_fetch_scroll(h, 5, -2, &rows); },
         "ENTER wpi_fetch_scroll\n" + stmt + kArg + "sdint2\t5(WSQL_FETCH_ABSOLUTE)\n" + kArg +
             "slength\t-2\n" + kArg + "ulength*\t" + ptr(&rows) + "\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.enter);
        // Removing the file before each call means that it holds only this call's entries, so the
        // ENTER line is got[0] and the EXIT line is got[1].
        unlink(path().c_str());
        EXPECT_EQ(c.call(), WSQL_INVALID_HANDLE);
        std::vector<std::string> got = entries(path());
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0], c.enter);
        // The EXIT entry lists the same arguments; outputs show no value
        // after a failure.
        EXPECT_EQ(got[1], std::string("EXIT ") + c.name + " with return code (-2)\n" +
                              c.enter.substr(c.enter.find('\n') + 1));
    }
}

TEST_F(WpiTrace, DiagnosticReaderEntries)
{
    dhenv env = nullptr;
    ASSERT_EQ(wpi_alloc_env(&env), WSQL_SUCCESS);
    // Passing a null output pointer makes the connection allocation fail and leaves a diagnostic
    // record on the environment for the two readers below.
    ASSERT_EQ(wpi_alloc_con(env, nullptr), WSQL_ERROR);
    // The file is cleared here so that the entries start with the diagnostic readers rather than
    // with the allocations.
    unlink(path().c_str());
    int32_t code = 0;
    char msg[64];
    int16_t len = 0;
    ASSERT_EQ(wpi_get_diag_rec(WSQL_HANDLE_ENV, env, 1, &code, reinterpret_cast<uint8_t *>(msg),
                               sizeof msg, &len),
              WSQL_SUCCESS);
    int64_t tl = 0;
    ASSERT_EQ(
        wpi_get_diag_field(WSQL_HANDLE_ENV, env, 1, WSQL_DIAG_MESSAGE_TEXT, msg, sizeof msg, &tl),
        WSQL_SUCCESS);
    ASSERT_EQ(wpi_free_env(env), WSQL_SUCCESS);
    std::vector<std::string> got = entries(path());
    // Freeing the environment adds further entries, so only the first four are checked: the ENTER
    // and EXIT of each reader.
    ASSERT_GE(got.size(), 4u);
    EXPECT_EQ(got[0], "ENTER wpi_get_diag_rec\n" + kArg + "sdint2\t1(WSQL_HANDLE_ENV)\n" + kArg +
                          "dhandle\t" + ptr(env) + "\n" + kArg + "sdint2\t1\n" + kArg +
                          "sdint4*\t" + ptr(&code) + "\n" + kArg + "sdbyte*\t" + ptr(msg) + "\n" +
                          kArg + "sdint2\t64\n" + kArg + "sdint2*\t" + ptr(&len) + "\n");
    // On EXIT each output pointer shows the value written in parentheses. The message "Invalid
    // parameter value" is 23 characters long, so the length output is (23), and the same 23 comes
    // back from the field reader at got[3].
    EXPECT_EQ(got[1], "EXIT wpi_get_diag_rec with return code (0)\n" + kArg +
                          "sdint2\t1(WSQL_HANDLE_ENV)\n" + kArg + "dhandle\t" + ptr(env) + "\n" +
                          kArg + "sdint2\t1\n" + kArg + "sdint4*\t" + ptr(&code) + "(-70023)\n" +
                          kArg + "sdbyte*\t" + ptr(msg) + "(Invalid parameter value)\n" + kArg +
                          "sdint2\t64\n" + kArg + "sdint2*\t" + ptr(&len) + "(23)\n");
    EXPECT_NE(got[2].find("sdint2\t102(WSQL_DIAG_MESSAGE_TEXT)\n"), std::string::npos);
    EXPECT_NE(got[3].find("slength*\t" + ptr(&tl) + "(23)\n"), std::string::npos);
}

// Each name table maps a code to its traced name or to a fallback string. The fallbacks differ
// from table to table ("UNKNOWN", "NOT IMP" or "UKNOWN"), so every table is checked with one known
// code and one that is not in it, such as 6 just past handle type 5 and 12421 for the connection
// attributes.
TEST(WpiTraceNames, EveryTable)
{
    struct {
        const char *(*fn)(int32_t);
        int32_t code;
        const char *want;
    } cases[] = {
        {wpi_trc_get_hndl_type, 1, "WSQL_HANDLE_ENV"},
        {wpi_trc_get_hndl_type, 5, "WSQL_HANDLE_LOB_LOCATOR"},
        {wpi_trc_get_hndl_type, 6, "UNKNOWN"},
        {wpi_trc_get_hndl_type, 8, "UNKNOWN"},
        {wpi_trc_get_type, 1, "WSQL_ROLLBACK"},
        {wpi_trc_get_type, 2, "UNKNOWN"},
        {wpi_trc_get_identifiertype_type, 2, "WSQL_ROWVER"},
        {wpi_trc_get_identifiertype_type, 0, "UNKNOWN"},
        {wpi_trc_get_env_attr, 12353, "WSQL_ATTR_FNUM2CHAR_MODE"},
        {wpi_trc_get_env_attr, 12354, "NOT IMP"},
        {wpi_trc_get_con_attr, 101, "WSQL_ATTR_ACCESS_MODE"},
        {wpi_trc_get_con_attr, 12432, "WSQL_ATTR_COMPATIBLE_MODE_INI"},
        {wpi_trc_get_con_attr, 12421, "NOT IMP"},
        {wpi_trc_get_stmt_attr, -2, "WSQL_ATTR_CURSOR_SENSITIVITY"},
        {wpi_trc_get_stmt_attr, 13, "NOT IMP"},
        {wpi_trc_get_stmt_attr, 20006, "WSQL_ATTR_PARAM_AFFECT_ROWS_PTR"},
        {wpi_trc_get_obj_desc_attr_id, 7, "WSQL_ATTR_OBJ_SCHAME"},
        {wpi_trc_get_obj_desc_attr_id, 10, "NOT IMP"},
        {wpi_trc_get_obj_attr_id, 1, "WSQL_ATTR_OBJ_VAL_COUNT"},
        {wpi_trc_get_obj_attr_id, 2, "NOT IMP"},
        {wpi_trc_get_diag_id, 8, "WSQL_DIAG_SERVER_STAT"},
        {wpi_trc_get_diag_id, 104, "WSQL_DIAG_ROW_NUMBER"},
        {wpi_trc_get_diag_id, 9, "NOT IMP"},
        {wpi_trc_get_desc_field_id, 30001, "WSQL_DESC_OBJ_DESCRIPTOR2"},
        {wpi_trc_get_desc_field_id, 3, "NOT IMP"},
        {wpi_trc_get_param_type, 16, "WSQL_PARAM_OUTPUT_STREAM"},
        {wpi_trc_get_param_type, 3, "UNKNOWN"},
        {wpi_trc_get_c_type, 0, "WSQL_C_NCHAR"},
        {wpi_trc_get_c_type, 1003, "WSQL_C_CHAR"},
        {wpi_trc_get_c_type, 35, "NOT IMP"},
        {wpi_trc_get_d_type, 1000, "WSQL_BFILE"},
        {wpi_trc_get_d_type, 4, "NOT IMP"},
        {wpi_trc_get_col_attr_id, 3, "WSQL_COLUMN_LENGTH"},
        {wpi_trc_get_col_attr_id, 7, "NOT IMP"},
        {wpi_trc_get_bulk_op, 7, "WSQL_FETCH_BY_BOOKMARK"},
        {wpi_trc_get_bulk_op, 3, "UKNOWN"},
        {wpi_trc_get_fetch_type, 8, "WSQL_FETCH_BOOKMARK"},
        {wpi_trc_get_fetch_type, 9, "UKNOWN"},
        {wpi_trc_get_setpos_op, 0, "WSQL_POSITION"},
        {wpi_trc_get_setpos_op, 5, "UKNOWN"},
        {wpi_trc_get_setpos_locktype, 2, "WSQL_LOCK_UNLOCK"},
        {wpi_trc_get_setpos_locktype, -1, "UKNOWN"},
        {wpi_trc_get_cmd, 1, "CMD_LOGIN"},
        {wpi_trc_get_cmd, 11, "CMD_CANCLE"},
        {wpi_trc_get_cmd, 200, "CMD_STARTUP"},
        {wpi_trc_get_cmd, 133, "CMD_GET_SUBSCRIBE_SINGLELY"},
        {wpi_trc_get_cmd, 92, "CMD_PRE_COMMIT"},
        {wpi_trc_get_cmd, 25, "UNKNOWN"}, // used by a request, but without a traced name
        {wpi_trc_get_cmd, 65, "UNKNOWN"},
        {wpi_trc_get_cmd, 0, "UNKNOWN"},
        {wpi_trc_get_cmd, -1, "UNKNOWN"},
        {wpi_trc_get_cmd, 462, "UNKNOWN"},
    };
    for (const auto &c : cases) {
        // The code is streamed after the check so that a failing case can be told apart from the
        // others sharing the same function.
        EXPECT_STREQ(c.fn(c.code), c.want) << c.code;
    }
    // The mask does not depend on the length of its input: "secret" has six characters but still
    // becomes four asterisks, and only null is shown as "NULL".
    EXPECT_STREQ(wpi_trc_mask("secret"), "****");
    EXPECT_STREQ(wpi_trc_mask(nullptr), "NULL");
}

TEST(WpiTraceInit, Values)
{
    // The value "1" selects the default file in the working directory, and "0" turns tracing off
    // by leaving the path empty.
    wpi_trace_init("1");
    EXPECT_STREQ(wpi_trc_dir, "./wpi_trace.log");
    wpi_trace_init("/x/y.log");
    EXPECT_STREQ(wpi_trc_dir, "/x/y.log");
    // A 257-byte path is one past the limit. It is refused and leaves the path empty, while a path
    // of exactly 256 bytes is kept whole.
    std::string long_path(257, 'p');
    wpi_trace_init(long_path.c_str()); // would name another file if cut
    EXPECT_STREQ(wpi_trc_dir, "");
    wpi_trace_init(std::string(256, 'p').c_str());
    EXPECT_EQ(strlen(wpi_trc_dir), 256u);
    wpi_trace_init("0");
    EXPECT_STREQ(wpi_trc_dir, "");
}

// A path too long for the trace switch leaves tracing off and says so in
// the event log (a child writes it, with the log enabled there).
TEST(WpiTraceInit, LongPathIsLogged)
{
    // The child process owns the enabled log and the failed switch, so the parent's trace state
    // stays unchanged. Exit code 0 shows that wpi_trc_on reported tracing off in the child.
    wvtest::ChildLog log;
    EXPECT_EXIT(
        {
            log.enable();
            wpi_trace_init(std::string(300, 'p').c_str());
            _exit(wpi_trc_on() ? 1 : 0);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_TRUE(
        log.has("WARNING", "WPI_TRACE path of 300 bytes is longer than 256: call trace off"))
        << log.text();
}

TEST_F(WpiTrace, FileCreatedForOwnerAndGroupOnly)
{
    // With the mask cleared, the mode that stat reports comes only from the mode the library asks
    // for when it creates the file. The old mask is put back before any assertion can return.
    mode_t old = umask(0);
    EXPECT_GT(wpi_trace("x\n"), -1);
    umask(old);
    struct stat st;
    ASSERT_EQ(stat(path().c_str(), &st), 0);
    // 0640 gives read and write to the owner, read to the group, and nothing to others.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(WpiTrace, RefusedPathsChangeNoResult)
{
    std::string target = dir_.path() + "/target";
    ASSERT_TRUE(wvtest::write_file(target, "keep"));
    // The trace path is made a symbolic link to an existing file, and the content "keep" shows
    // whether anything was written through it.
    ASSERT_EQ(symlink(target.c_str(), path().c_str()), 0);
    dhenv env = nullptr;
    EXPECT_EQ(wpi_alloc_env(&env), WSQL_SUCCESS);
    EXPECT_EQ(wvtest::read_file(target), "keep"); // never through a link
    // When writing through the link is refused, wpi_trace returns 0, while the library calls above
    // and below return what they would return without a trace.
    EXPECT_EQ(wpi_trace("x\n"), 0);

    // A directory and a path under missing directories are refused as well. The calls still give
    // their own results, and the second one also releases the environment allocated above.
    wpi_trace_init(dir_.path().c_str()); // a directory
    EXPECT_EQ(wpi_free_env(nullptr), WSQL_INVALID_HANDLE);
    wpi_trace_init((dir_.path() + "/no/such/dir/t.log").c_str());
    EXPECT_EQ(wpi_free_env(env), WSQL_SUCCESS);
}

TEST_F(WpiTrace, EightThreadsWriteWholeEntries)
{
    // 8 threads times 50 entries gives the 400 entries expected below.
    constexpr int kThreads = 8;
    constexpr int kEach = 50;
    std::vector<std::thread> ts;
    for (int t = 0; t < kThreads; ++t) {
        ts.emplace_back([t] {
            // Longer than a pipe's atomic write, so only one write per entry
            // keeps it whole.
            std::string body(6000 + t, static_cast<char>('a' + t));
            for (int i = 0; i < kEach; ++i) {
                wpi_trace("%s\n", body.c_str());
            }
        });
    }
    for (auto &t : ts) {
        t.join();
    }
    std::vector<std::string> got = entries(path());
    ASSERT_EQ(got.size(), static_cast<size_t>(kThreads * kEach));
    for (const std::string &e : got) {
        // The size check guards e[0]. A "BAD PREFIX:" or "UNTERMINATED:" entry starts with a
        // letter outside 'a' to 'h', so it fails the next assertion.
        ASSERT_GE(e.size(), 2u) << e.substr(0, 40);
        char c = e[0];
        ASSERT_TRUE(c >= 'a' && c < 'a' + kThreads) << e.substr(0, 40);
        // The expected length is rebuilt from the letter: thread 2 writes 'c', so its entries are
        // 6002 'c' characters and a newline. Any interleaving would show up as mixed letters or a
        // wrong length.
        EXPECT_EQ(e, std::string(static_cast<size_t>(6000 + (c - 'a')), c) + "\n");
    }
}

TEST(WpiTraceDump, MessagesAppendedToTheWorkingDirectory)
{
    wvtest::TempDir dir;
    // The message file is named relative to the working directory, so the test moves into a
    // temporary one and remembers the old one.
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    mode_t m = umask(0);
    const char data[] = {'a', '\0', 'b'};
    // A sent message is dumped as "Connection 3 sending 3 bytes: ", the raw bytes including the
    // NUL, and "\r\n". That is 30 + 3 + 2 = 35 bytes, the length given to the expected string.
    wpi_trc_smsg(3, data, 3);
    // For received messages, a status of 0 is written as "Succeeded." and -1 as "Failed."
    wpi_trc_rmsg(3, 0);
    wpi_trc_rmsg(4, -1);
    wpi_trc_smsg(5, nullptr, 4); // no bytes to dump
    umask(m);
    std::string text = wvtest::read_file(dir.file(WPI_TRC_MSG_FILE));
    struct stat st;
    // The file is read and stat'ed while the relative name still points into the temporary
    // directory.
    int sr = stat(WPI_TRC_MSG_FILE, &st);
    // The old directory is restored before the assertions, because a failing ASSERT would return
    // and leave the process in the temporary directory.
    ASSERT_EQ(chdir(old), 0);
    EXPECT_EQ(text, std::string("Connection 3 sending 3 bytes: a\0b\r\n", 35) +
                        "Connection 3 recving : Succeeded.\n"
                        "Connection 4 recving : Failed.\n");
    ASSERT_EQ(sr, 0);
    // The dump file is created with owner read and write only, and umask 0 ensures this mode is
    // the library's own.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The generic allocation and release call the exported calls themselves:
// their entries nest inside the dispatcher's. A secret set as an attribute
// never reaches the trace.
TEST_F(WpiTrace, DispatchNestsEntriesAndSecretsStayOut)
{
    dhandle env = nullptr;
    dhandle con = nullptr;
    ASSERT_EQ(wpi_alloc_handle(WSQL_HANDLE_ENV, nullptr, &env), WSQL_SUCCESS);
    ASSERT_EQ(wpi_alloc_handle(WSQL_HANDLE_DBC, env, &con), WSQL_SUCCESS);
    ASSERT_EQ(wpi_set_con_attr(con, WSQL_ATTR_SSL_PWD, const_cast<char *>("S3cr3t-Key"), WSQL_NTS),
              WSQL_SUCCESS);
    ASSERT_EQ(wpi_free_handle(WSQL_HANDLE_DBC, con), WSQL_SUCCESS);
    ASSERT_EQ(wpi_free_handle(WSQL_HANDLE_ENV, env), WSQL_SUCCESS);
    std::vector<std::string> firsts;
    // An EXIT line is cut at " with" and an ENTER line, which has no " with", at its first
    // newline. Either way only "ENTER name" or "EXIT name" is kept, so the nesting order can be
    // compared.
    for (const std::string &e : entries(path()))
        firsts.push_back(
            e.substr(0, e.find(" with") != std::string::npos ? e.find(" with") : e.find('\n')));
    std::vector<std::string> want = {
        "ENTER wpi_alloc_handle", "ENTER wpi_alloc_env",    "EXIT wpi_alloc_env",
        "EXIT wpi_alloc_handle",  "ENTER wpi_alloc_handle", "ENTER wpi_alloc_con",
        "EXIT wpi_alloc_con",     "EXIT wpi_alloc_handle",  "ENTER wpi_set_con_attr",
        "EXIT wpi_set_con_attr",  "ENTER wpi_free_handle",  "ENTER wpi_free_con",
        "EXIT wpi_free_con",      "EXIT wpi_free_handle",   "ENTER wpi_free_handle",
        "ENTER wpi_free_env",     "EXIT wpi_free_env",      "EXIT wpi_free_handle",
    };
    EXPECT_EQ(firsts, want);
    // Searching for the start of the value also catches a partial copy of the secret. The next
    // check confirms that the attribute call was traced at all, by its name.
    EXPECT_EQ(wvtest::read_file(path()).find("S3cr3t"), std::string::npos);
    EXPECT_NE(wvtest::read_file(path()).find("WSQL_ATTR_SSL_PWD"), std::string::npos);
}

} // namespace
} // namespace trace_test
