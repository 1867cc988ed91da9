// Tool command-line parameters against a small parameter table.
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "wv/aq_print.h"
#include "wv/utl_para.h"
#include "wv/wv_ecode.h"

namespace
{

// Each row runs utl_decode_argv on one argument with a program path and checks the return code,
// then the key and the value unless the row leaves them null. A 127-byte key passes and a 128-byte
// key fails; a value of 131 070 bytes passes and one of 131 071 fails. Bare words are upper-cased
// and given the value "1". A path is accepted only when its file name fits the program, so
// "/opt/wvcssm.ini" maps to INI_PATH under "./wvcssm" but is refused under "tool".
TEST(DecodeArgv, Forms)
{
    struct Case {
        std::string arg;
        const char *program;
        int32_t result;
        const char *key, *value;
    } cases[] = {
        {"PORT=6000", "tool", 1, "PORT", "6000"},
        {"A=b=c", "tool", 1, "A", "b=c"},
        {"KEY=", "tool", 0, "KEY", ""},
        {"=v", "tool", 0, "", ""},
        {std::string(127, 'k') + "=v", "tool", 1, nullptr, "v"},
        {std::string(128, 'k') + "=v", "tool", 0, "", ""},
        {"K=" + std::string(131070, 'v'), "tool", 1, "K", nullptr},
        {"K=" + std::string(131071, 'v'), "tool", 0, "", ""},
        {"help", "tool", 1, "HELP", "1"},
        {"-NoConsole", "tool", 1, "-NOCONSOLE", "1"},
        {"Mount", "tool", 1, "MOUNT", "1"},
        {"enable_mac", "tool", 1, "ENABLE_MAC", "1"},
        {"HELPX", "tool", 0, "", ""},
        {"/opt/WV.INI", "tool", 1, "PATH", "/opt/WV.INI"},
        {"/opt/wvwatcher.ini", "/bin/wvwatcher", 1, "PATH", "/opt/wvwatcher.ini"},
        {"/opt/wvwatcher.ini", "/bin/tool", 0, "", ""},
        {"/opt/wvmonitor.ini", "WVMONITOR", 1, "PATH", "/opt/wvmonitor.ini"},
        {"/opt/wvwmon.ini", "wvmonitor", 1, "PATH", "/opt/wvwmon.ini"},
        {"/opt/wvwmon.ini", "wvwmon", 0, "", ""},
        {"/opt/wvcssm.ini", "./wvcssm", 1, "INI_PATH", "/opt/wvcssm.ini"},
        {"/opt/wvcssm.ini", "tool", 0, "", ""},
        {"/opt/wvgrpmon.ini", "wvgrpmon", 1, "PATH", "/opt/wvgrpmon.ini"},
        // A name for another program is tried against the later rows.
        {"/opt/wvcssm/wv.ini", "tool", 1, "PATH", "/opt/wvcssm/wv.ini"},
        {"plain", "tool", 0, "", ""},
    };
    for (const Case &c : cases) {
        // Only the first 40 bytes go into the trace, because some rows hold arguments of over 131
        // 000 bytes.
        SCOPED_TRACE(c.arg.substr(0, 40));
        // Both outputs start as non-empty 'x' text, so rows that expect "" show that a refused
        // argument clears the key and the value instead of leaving them as they were.
        char key[UTL_PARA_KEY_SIZE] = "x";
        // The value buffer gets the argument's length plus one, which is room for the longest
        // value any row can yield and its terminator.
        std::string value(c.arg.size() + 1, 'x');
        EXPECT_EQ(utl_decode_argv(c.arg.c_str(), key, value.data(), c.program), c.result);
        if (c.key != nullptr)
            EXPECT_STREQ(key, c.key);
        if (c.value != nullptr)
            EXPECT_STREQ(value.c_str(), c.value);
    }
}

// The tool of the tests: one entry of every kind.
struct Tool {
    // Eleven bytes hold the 10 bytes the DATA_DIR entry allows plus a terminator, since the
    // entry's maximum counts text bytes only: "/data/dir/" passes and "/data/dir12" is refused.
    char text[11] = "";
    // Thirty-three bytes match the NAME entry's limit of 32 plus the terminator.
    char text2[33] = "";
    // n, big and flag start at -1 and port at 0, values that no default here yields, so Defaults
    // can tell which defaults were stored.
    int32_t n = -1;
    int64_t big = -1;
    int32_t flag = -1;
    uint16_t port = 0;
    // 7777 differs from anything the U64 entry could store, so it would show any write to this
    // field.
    uint64_t u64 = 7777;
    // Its entry carries a kind the parser does not take: ODD=1 gets the same message as an unknown
    // name, and set stays 0.
    int32_t odd = 0;
    std::vector<tool_para> table;

    Tool()
    {
        // Each entry gives name, kind, maximum, minimum, target, default text and, last, the set
        // flag the parser raises. The minimum is why PORT=99 and N=0 are refused. The default
        // "0x10" shows that hex text is read, storing 16.
        table = {
            {"DATA_DIR", TOOL_PARA_TEXT, 10, 0, text, "", nullptr, 0},
            {"NAME", TOOL_PARA_TEXT2, 32, 0, text2, "dflt", nullptr, 0},
            {"N", TOOL_PARA_INT, 100, 1, &n, "0x10", nullptr, 0},
            {"BIG", TOOL_PARA_BIGINT, UINT64_MAX, 0, &big, "5000000000", nullptr, 0},
            {"FLAG", TOOL_PARA_BOOL, 1, 0, &flag, "yes", nullptr, 0},
            {"PORT", TOOL_PARA_USINT, 65535, 1024, &port, "5236", nullptr, 0},
            {"U64", TOOL_PARA_ULINT64, 1000, 10, &u64, "7", nullptr, 0},
            {"ODD", 9, 0, 0, &odd, "", nullptr, 0},
        };
    }

    // Builds an argv whose first element is the program name "tool", runs utl_analyse_para over
    // the whole table and returns its code. When msg is given, the error text is copied into it up
    // to its first terminator.
    int32_t run(std::vector<const char *> args, std::string *msg = nullptr, int32_t err_size = 256)
    {
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>("tool"));
        for (const char *a : args)
            argv.push_back(const_cast<char *>(a));
        // A size of zero or less still allocates one byte so that data() points at storage, while
        // the call itself receives err_size unchanged.
        std::string err(static_cast<size_t>(err_size > 0 ? err_size : 1), 'x');
        int32_t r =
            utl_analyse_para(table.data(), static_cast<int32_t>(table.size()),
                             static_cast<int32_t>(argv.size()), argv.data(), err.data(), err_size);
        if (msg != nullptr)
            *msg = err.c_str();
        return r;
    }
};

// With no arguments each defaulted entry is stored from its text and the message comes back empty.
// No set flag is raised, so defaults do not count as settings.
TEST(AnalysePara, Defaults)
{
    Tool t;
    // Starting msg as "junk" shows that the call writes an empty message on success.
    std::string msg = "junk";
    EXPECT_EQ(t.run({}, &msg), 0);
    EXPECT_EQ(msg, "");
    EXPECT_STREQ(t.text, "");
    EXPECT_STREQ(t.text2, "dflt");
    EXPECT_EQ(t.n, 16);
    EXPECT_EQ(t.big, 5000000000);
    EXPECT_EQ(t.flag, 1);
    EXPECT_EQ(t.port, 5236);
    EXPECT_EQ(t.u64, 7777u); // no default for this kind
    for (const tool_para &e : t.table)
        EXPECT_EQ(e.set, 0) << e.name;

    // A text default longer than its entry is refused like an argument.
    Tool t2;
    // NAME's default "dflt" is four bytes, over the lowered limit of three, so the run fails and
    // nothing is written into text2.
    t2.table[1].max = 3;
    EXPECT_EQ(t2.run({}, &msg), EC_INVALID_PROC_PARAM);
    EXPECT_EQ(msg, "Invalid parameter length\n");
    EXPECT_STREQ(t2.text2, "");
}

// Each row runs on a fresh Tool and checks the code and the exact message. Names match in any
// case, and FLAG takes y or n in either case. BIG stops at the largest signed 64-bit value. A
// value holding '%' is left out of the value message, while the "Invalid input" and "Invalid
// parameter[...]" messages print the text as given.
TEST(AnalysePara, StoresAndRefusals)
{
    struct Case {
        std::vector<const char *> args;
        int32_t result;
        const char *msg;
    } cases[] = {
        {{"PORT=6000"}, 0, ""},
        {{"port=6000"}, 0, ""},
        {{"PORT=99"}, EC_INVALID_PROC_PARAM, "Parameter [PORT]'s value[99] Invalid\n"},
        {{"PORT=70000"}, EC_INVALID_PROC_PARAM, "Parameter [PORT]'s value[70000] Invalid\n"},
        {{"PORT=6000", "PORT=6001"},
         EC_INVALID_PROC_PARAM,
         "Parameter[PORT] has setup, repeat setting is not allowed\n"},
        {{"KEY="}, EC_INVALID_PROC_PARAM, "Invalid input KEY=\n"},
        {{"NOPE=1"}, EC_INVALID_PROC_PARAM, "Invalid parameter[NOPE] \n"},
        {{"ODD=1"}, EC_INVALID_PROC_PARAM, "Invalid parameter[ODD] \n"},
        {{"FLAG=y"}, 0, ""},
        {{"FLAG=N"}, 0, ""},
        {{"FLAG=x"}, EC_INVALID_PROC_PARAM, "Parameter [FLAG]'s value[x] Invalid\n"},
        {{"FLAG=5%"}, EC_INVALID_PROC_PARAM, "Parameter [FLAG]'s value Invalid\n"},
        {{"N=50"}, 0, ""},
        {{"N=0"}, EC_INVALID_PROC_PARAM, "Parameter [N]'s value[0] Invalid\n"},
        {{"N=101"}, EC_INVALID_PROC_PARAM, "Parameter [N]'s value[101] Invalid\n"},
        {{"N=-5"}, EC_INVALID_PROC_PARAM, "Parameter [N]'s value[-5] Invalid\n"},
        {{"N=1x"}, EC_INVALID_PROC_PARAM, "Parameter [N]'s value[1x] Invalid\n"},
        {{"N=%s%n"}, EC_INVALID_PROC_PARAM, "Parameter [N]'s value Invalid\n"},
        {{"BIG=9223372036854775807"}, 0, ""},
        {{"BIG=9223372036854775808"},
         EC_INVALID_PROC_PARAM,
         "Parameter [BIG]'s value[9223372036854775808] Invalid\n"},
        {{"U64=999"}, 0, ""},
        {{"U64=1001"}, EC_INVALID_PROC_PARAM, "Parameter [U64]'s value[1001] Invalid\n"},
        {{"U64=abc%"}, EC_INVALID_PROC_PARAM, "Parameter [U64]'s value Invalid\n"},
        {{"PORT=6%"}, EC_INVALID_PROC_PARAM, "Parameter [PORT]'s value Invalid\n"},
        {{"DATA_DIR=/data/dir/"}, 0, ""},
        {{"DATA_DIR=/data/dir1/"}, 0, ""}, // 11 bytes before its separator is cut
        {{"DATA_DIR=/data/dir12"}, EC_INVALID_PROC_PARAM, "Invalid parameter length\n"},
        {{"plain"}, EC_INVALID_PROC_PARAM, "Invalid input plain\n"},
        {{"%n%n%n"}, EC_INVALID_PROC_PARAM, "Invalid input %n%n%n\n"},
        {{"%s=1"}, EC_INVALID_PROC_PARAM, "Invalid parameter[%s] \n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[0]);
        // A new Tool per row keeps set flags from earlier rows from turning later rows into repeat
        // settings.
        Tool t;
        std::string msg;
        EXPECT_EQ(t.run(c.args, &msg), c.result);
        EXPECT_EQ(msg, c.msg);
    }

    Tool t;
    // One run sets every kind at once. Hex text is read for N and U64, and neither the trailing
    // '/' of DATA_DIR nor the trailing backslash of NAME is stored.
    ASSERT_EQ(t.run({"PORT=6000", "FLAG=n", "N=0x20", "DATA_DIR=/data/dir/", "BIG=12", "U64=0x10",
                     "NAME=x\\"}),
              0);
    EXPECT_EQ(t.port, 6000);
    EXPECT_EQ(t.flag, 0);
    EXPECT_EQ(t.n, 32);
    EXPECT_STREQ(t.text, "/data/dir");
    EXPECT_EQ(t.big, 12);
    EXPECT_EQ(t.u64, 16u);
    EXPECT_STREQ(t.text2, "x");
    // Index 5 is PORT, raised by its argument; index 7 is ODD, which is never named here.
    EXPECT_EQ(t.table[5].set, 1);
    EXPECT_EQ(t.table[7].set, 0);
}

// Arguments are handled in order and the run stops at the first refusal. PORT=6000 is stored and
// flagged, while N=500, above its maximum of 100, leaves n at its default of 16.
TEST(AnalysePara, EarlierEntriesStayStored)
{
    Tool t;
    std::string msg;
    EXPECT_EQ(t.run({"PORT=6000", "N=500"}, &msg), EC_INVALID_PROC_PARAM);
    EXPECT_EQ(t.port, 6000);
    EXPECT_EQ(t.table[5].set, 1);
    EXPECT_EQ(t.n, 16);
}

// With a 10-byte buffer the message "Parameter [PORT]'s ..." is cut to its first nine bytes plus a
// terminator.
TEST(AnalysePara, MessageHeldToItsBuffer)
{
    Tool t;
    std::string msg;
    EXPECT_EQ(t.run({"PORT=99"}, &msg, 10), EC_INVALID_PROC_PARAM);
    EXPECT_EQ(msg, "Parameter");
    // A buffer size of zero still yields the error code.
    EXPECT_EQ(t.run({"PORT=99"}, nullptr, 0), EC_INVALID_PROC_PARAM);

    char err[64];
    char *argv[] = {const_cast<char *>("tool"), nullptr};
    // A null table is refused with its own message before any argument is read.
    EXPECT_EQ(utl_analyse_para(nullptr, 0, 1, argv, err, sizeof err), EC_INVALID_PROC_PARAM);
    EXPECT_STREQ(err, "Invalid parameters array.\n");
}

// Standard error is pointed at a pipe so the banner printed for "-id" can be read back.
// aq_enable_print is called first because the test expects the banner to be printed.
TEST(AnalysePara, IdPrintsBannerAndIsTakenOut)
{
    aq_enable_print();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Flushing before the switch keeps earlier buffered output out of the pipe. The flush after
    // the call pushes the banner in before fd 2 is restored.
    fflush(stderr);
    int saved = dup(2);
    dup2(fds[1], 2);
    Tool t;
    char a0[] = "tool", a1[] = "-id", a2[] = "PORT=2000", a3[] = "N=3";
    char *argv[] = {a0, a1, a2, a3, nullptr};
    std::string msg(128, 'x');
    int32_t r = utl_analyse_para(t.table.data(), static_cast<int32_t>(t.table.size()), 4, argv,
                                 msg.data(), 128);
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    // Closing the write end lets the read return end-of-file instead of waiting once the pipe is
    // drained.
    close(fds[1]);
    char buf[512] = {};
    // Reading at most 511 bytes keeps the last zero of buf as a terminator for the string checks.
    ssize_t n = read(fds[0], buf, sizeof buf - 1);
    close(fds[0]);
    ASSERT_EQ(r, 0) << msg.c_str();
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buf).rfind("WV Database 64 V8 ", 0), 0u) << buf;
    EXPECT_EQ(buf[n - 1], '\n');
    // The last argument took the place of "-id".
    EXPECT_STREQ(argv[1], "N=3");
    EXPECT_STREQ(argv[2], "PORT=2000");
    EXPECT_EQ(t.port, 2000);
    EXPECT_EQ(t.n, 3);

    // "-id" as the last argument is simply dropped.
    Tool t2;
    // Here "-id" needs no swap, and the argument before it is still parsed.
    char b0[] = "tool", b1[] = "PORT=2001", b2[] = "-id";
    char *argv2[] = {b0, b1, b2, nullptr};
    fflush(stderr);
    EXPECT_EQ(utl_analyse_para(t2.table.data(), static_cast<int32_t>(t2.table.size()), 3, argv2,
                               msg.data(), 128),
              0);
    EXPECT_EQ(t2.port, 2001);
}

} // namespace
