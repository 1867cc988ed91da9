// The trace entries of every exported call of the interface, one row a call:
// how to call it cheaply (mostly on a null handle, which every call answers
// with WSQL_INVALID_HANDLE after its ENTER entry) and the argument lines its
// ENTER and EXIT entries carry, in the order of the call's parameters. Calls
// that write no trace lines of their own have a row too, and the table is
// checked against the library's exports list so that no call goes without.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "trace_support.h"
#include "wpi/core/wpi_trc.h"
#include "wv/wpi.h"
#include "wv/wpi_catalog.h"
#include "wv/wpi_chars.h"
#include "wv/wpi_conv.h"
#include "wv/wpi_ctype.h"
#include "wv/wpi_dblink.h"
#include "wv/wpi_desc.h"
#include "wv/wpi_diag.h"
#include "wv/wpi_fldr.h"
#include "wv/wpi_fldr_info.h"
#include "wv/wpi_lob.h"
#include "wv/wpi_log_sub.h"
#include "wv/wpi_obj.h"
#include "wv/wpi_wide.h"
#include "wv/wpi_xa.h"

namespace
{

using wpitest::entries;
using wpitest::kArg;
using wpitest::ptr;
using wpitest::WpiTrace;

// One argument line without its leading blanks and tabs.
std::string L(const std::string &type, const std::string &value)
{
    // Tab between type and value must match the trace writer's layout exactly, because check
    // compares whole entries as strings and no whitespace is tolerated.
    return type + "\t" + value;
}
// Pointer argument shown as its address only, formatted by the same ptr helper the expected lines
// rely on everywhere, so a null pointer becomes the text of ptr(nullptr).
std::string P(const std::string &type, const void *p)
{
    return L(type, ptr(p));
}
// Numeric argument in decimal, with a minus sign for negatives: N("slength", -2) yields "slength"
// then a tab then "-2".
std::string N(const std::string &type, long long v)
{
    return L(type, std::to_string(v));
}
// Number followed by its symbolic name in parentheses, as the trace prints it: NN("sdint2", 1,
// "WSQL_ROLLBACK") yields "sdint2", a tab, then "1(WSQL_ROLLBACK)". The name is whatever text the
// trace shows for that value, including its fallback labels such as "UNKNOWN" or "NOT IMP", so it
// must be copied exactly.
std::string NN(const std::string &type, long long v, const std::string &name)
{
    return L(type, std::to_string(v) + "(" + name + ")");
}
// Pointer followed by the text the trace reads through it. Used for string arguments and for
// output pointers whose content an EXIT line shows; T("sdbyte*", t1, "abc") yields the address of
// t1 with "(abc)" appended.
std::string T(const std::string &type, const void *p, const std::string &text)
{
    return L(type, ptr(p) + "(" + text + ")");
}

// How a call traces.
enum class Kind {
    traced,   // ENTER and EXIT under `name` with `args`
    untraced, // no trace lines at all
    twin,     // no lines of its own: only those of the narrow call `name`, if any
};

// One exported call: how to invoke it, what it must return, and which trace lines it must leave.
// The table rows build it with aggregate initialisation, so the fields must stay in this order.
struct Row {
    const char *call; // the exported name
    // A lambda that captures the test's locals by reference and makes the call; check runs it
    // exactly once, right after the trace file has been removed.
    std::function<long long()> run;
    // Expected return value of run. For traced rows it is also the number printed inside the
    // parentheses of the EXIT head, so it must be the call's real code and not only a value that
    // compares equal.
    long long rc;
    // Selects which of check's three comparisons applies. Rows of the untraced kind leave name and
    // args empty, and check never reads them.
    Kind kind;
    const char *name = nullptr; // the name in the entries (traced), the narrow call (twin)
    // Expected argument lines in parameter order, each built by L, P, N, NN or T. The ENTER entry
    // always uses them, and the EXIT entry uses them too unless exit_args is non-empty.
    std::vector<std::string> args = {};
    // An empty vector means "same as args", so a row cannot expect an EXIT with no argument lines
    // while its ENTER has some.
    std::vector<std::string> exit_args = {}; // when the EXIT entry differs
};

// Builds one expected entry: the head on its own line, then each argument prefixed with kArg, with
// every line ending in a newline. "ENTER wpi_commit" with the single line con gives two lines.
// This must match how entries splits the trace file.
std::string entry(const std::string &head, const std::vector<std::string> &args)
{
    std::string s = head + "\n";
    for (const std::string &a : args)
        s += kArg + a + "\n";
    return s;
}

// The exported calls as the exports list names them: every `wpi_*` name but
// the allocation tracker's record, which is data.
std::vector<std::string> exported_calls()
{
    // Opens the list of exported symbols at the path WV_EXPORTS_FILE names. If the file cannot be
    // opened, getline fails at once and the list comes back empty.
    std::ifstream in(WV_EXPORTS_FILE);
    std::vector<std::string> out;
    std::string line;
    while (std::getline(in, line)) {
        // Cuts everything from the first '#' on. A line without '#' is kept whole, because find
        // returns npos and substr(0, npos) runs to the end.
        line = line.substr(0, line.find('#'));
        // Trims trailing blanks, including a carriage return, so "wpi_commit" followed by spaces
        // still equals the name given in its row. The cast to unsigned char keeps isspace defined
        // for bytes above 127.
        while (!line.empty() && isspace(static_cast<unsigned char>(line.back())))
            line.pop_back();
        // rfind with position 0 tests for a prefix only. Leading blanks are not trimmed, so a name
        // is picked up only when it starts the line.
        if (line.rfind("wpi_", 0) == 0 && line != "wpi_mem_mgmt")
            out.push_back(line);
    }
    return out;
}

// Runs fn in a new working directory, then returns to the old one: 0, or -1
// when the directory could not be changed.
int in_temp_dir(const std::function<void()> &fn)
{
    // The temporary directory lives for the whole function, so it still exists while fn runs and
    // while the old directory is re-entered.
    wvtest::TempDir d;
    // A working directory whose path is longer than this buffer makes getcwd fail, which gives -1
    // before fn runs.
    char old[4096];
    // chdir is tried only once getcwd has succeeded, and fn runs only when both succeed; otherwise
    // nothing has been changed and -1 comes back.
    if (getcwd(old, sizeof old) == nullptr || chdir(d.path().c_str()) != 0)
        return -1;
    fn();
    // Returns chdir's own result: 0 once the old directory has been re-entered, and -1 if it could
    // not be. The rows using this expect 0.
    return chdir(old);
}

// Fixture built on WpiTrace, whose path() names the call trace file that each row inspects. done_
// gathers the calls that have a row, for the coverage check.
class WpiTraceCalls : public WpiTrace
{
  protected:
    // Runs the rows one after another in table order. Library state carries over from row to row,
    // so a row that depends on what earlier rows did, such as the module deinit row restarting the
    // library first, relies on this order.
    void check(const std::vector<Row> &rows)
    {
        for (const Row &r : rows) {
            // Tags every failure in this iteration with the exported name, since many rows share
            // one trace name, such as both wpi_bind_col rows.
            SCOPED_TRACE(r.call);
            // Removing the file first leaves only this call's entries in it. If the file is
            // absent, unlink simply fails and nothing else happens.
            unlink(path().c_str());
            // The call runs here and only here; a mismatch is reported but the entries are still
            // compared.
            EXPECT_EQ(r.run(), r.rc);
            std::vector<std::string> got = entries(path());
            switch (r.kind) {
            case Kind::untraced:
                // The message that reads got.front() is streamed only when the expectation fails,
                // that is, when got is not empty.
                EXPECT_TRUE(got.empty()) << got.front();
                break;
            case Kind::twin:
                // Whatever the twin writes is the narrow call's.
                for (const std::string &e : got) {
                    // First line of the entry; an entry without a newline yields the whole string,
                    // because find returns npos.
                    std::string head = e.substr(0, e.find('\n'));
                    // ENTER must match exactly. EXIT needs only the prefix "EXIT name with", since
                    // the return code that follows can differ. A twin that writes nothing passes
                    // this loop unchecked, and neither the count nor the order of entries is
                    // tested here.
                    EXPECT_TRUE(head == std::string("ENTER ") + r.name ||
                                head.rfind(std::string("EXIT ") + r.name + " with", 0) == 0)
                        << head;
                }
                break;
            case Kind::traced: {
                // Exactly two entries, ENTER then EXIT. The EXIT head carries rc in parentheses:
                // for wpi_server_is_alive, with rc 0, it is "EXIT wpi_server_is_alive with return
                // code (0)".
                std::vector<std::string> want = {
                    entry(std::string("ENTER ") + r.name, r.args),
                    entry(std::string("EXIT ") + r.name + " with return code (" +
                              std::to_string(r.rc) + ")",
                          r.exit_args.empty() ? r.args : r.exit_args),
                };
                // Whole-vector equality, so any extra entry, such as one written by an inner
                // traced call, fails the row as surely as a wrong argument line does.
                EXPECT_EQ(got, want);
                break;
            }
            }
            // Recorded whether or not the expectations held, so the coverage check at the end
            // reports only calls that have no row, never calls whose row failed.
            done_.insert(r.call);
        }
    }

    // Exported names of the rows already run. As a set it holds each name once, which lets the
    // coverage check expect a count of exactly 1.
    std::set<std::string> done_;
};

// Every row on a null handle: the arguments are shown as given, outputs
// without a value, since the call wrote none.
TEST_F(WpiTraceCalls, EveryExportedCall)
{
    // The code nearly every row expects from a null handle, widened to long long to match run's
    // result type.
    constexpr long long kBad = WSQL_INVALID_HANDLE;
    // The single null handle given for every handle parameter of every row.
    void *h = nullptr;
    // Text ptr prints for a null pointer. Allocation rows append it in parentheses after the
    // output pointer's address, because the output still holds null when the call returns.
    const std::string nil = ptr(nullptr);
    // Distinct texts make each echoed string show which parameter it came from. The size 64
    // matches the buffer lengths passed in the rows.
    char t1[64] = "abc", t2[64] = "def", t3[64] = "ghi", t4[64] = "jkl", t5[64] = "mno",
         t6[64] = "pqr";
    // The wpi_set_cursor_name row passes length 2 and expects "xy", while the wpi_columns row
    // passes 3 and expects "xyz", so the trace must read exactly the given length.
    char unterminated[3] = {'x', 'y', 'z'}; // shown to its length only
    // Byte views of t1 and t2 for parameters typed uint8_t*. The expected lines name t1 and t2,
    // since P and T print the same address either way.
    uint8_t *u1 = reinterpret_cast<uint8_t *>(t1);
    uint8_t *u2 = reinterpret_cast<uint8_t *>(t2);
    // NUL-terminated UTF-16 strings of a single character, for the wide twins and the wide LOB and
    // BFILE calls.
    uint16_t w1[8] = {'a', 0}, w2[8] = {'b', 0}, w3[8] = {'c', 0};
    // Non-zero starting values. The wpi_get_diag_rec row expects "(0)" after the addresses of i1
    // and s1 in its EXIT line, which shows the zero the call stored rather than these values.
    int16_t s1 = 11, s2 = 12, s3 = 13, s4 = 14, s5 = 15, s6 = 16, s7 = 17;
    int32_t i1 = 21, i2 = 22, i3 = 23;
    int64_t l1 = 31, l2 = 32, l3 = 33, l4 = 34;
    uint64_t q1 = 41;
    uint32_t v1 = 51, v2 = 52;
    uint16_t c1 = 61, c2 = 62, c3 = 63;
    // Output targets for allocation rows. They stay null because every allocation fails, which is
    // why their EXIT lines show nil after the address.
    void *out = nullptr;
    void *vp = nullptr;
    uint8_t *bp = nullptr;
    // Zeroed time structures, given only as output targets to the subscribe log readers.
    wvtime tm1{}, tm2{};
    // Zero-initialised login options. Their expected line shows only their address, so the
    // certificate password written next never appears among the expected argument text.
    wpi_login_opts opts{};
    snprintf(opts.cert_pwd, sizeof opts.cert_pwd, "%s", "Cert-S3cr3t");
    // Lines for the null statement and connection handles, shared by most rows.
    const std::string stmt = P("dhstmt", h), con = P("dhcon", h);
    // t1 as the trace prints a string argument: its address, then "(abc)" read up to the
    // terminator.
    const std::string sql = T("sdbyte*", t1, "abc");
    // The trace path before any row runs, compared again at the end to show that the rows which
    // change the working directory left it as it was.
    const std::string trace_dir = path();

    // Rows run in this order. The initialisation rows near the end run after every traced row, and
    // wpi_module_deinit calls wpi_init first so that the library is still started for the rows
    // after it.
    const std::vector<Row> rows = {
        // ---- Environment, connection, login and transactions
        {"wpi_alloc_env", [&] { return wpi_alloc_env(nullptr); }, WSQL_ERROR, Kind::traced,
         "wpi_alloc_env", {P("dhenv*", nullptr)}, {L("dhenv*", nil + "(" + nil + ")")}},
        {"wpi_free_env", [&] { return wpi_free_env(h); }, kBad, Kind::traced, "wpi_free_env",
         {P("dhenv", h)}},
        {"wpi_alloc_con", [&] { return wpi_alloc_con(h, &out); }, kBad, Kind::traced,
         "wpi_alloc_con", {P("dhenv", h), P("dhcon*", &out)},
         {P("dhenv", h), L("dhcon*", ptr(&out) + "(" + nil + ")")}},
        {"wpi_free_con", [&] { return wpi_free_con(h); }, kBad, Kind::traced, "wpi_free_con",
         {con}},
        {"wpi_login", [&] { return wpi_login(h, t1, "scott", "S3cr3t"); }, kBad, Kind::traced,
         "wpi_login", {con, sql, L("sdbyte*", ptr("scott") + "(****)"),
                       L("sdbyte*", ptr("S3cr3t") + "(****)")}},
        {"wpi_login2", [&] { return wpi_login2(h, nullptr, "scott", nullptr, &opts); }, kBad,
         Kind::traced, "wpi_login2",
         {con, T("sdbyte*", nullptr, "NULL"), L("sdbyte*", ptr("scott") + "(****)"),
          T("sdbyte*", nullptr, "NULL"), P("dpointer", &opts)}},
        {"wpi_get_con_attr", [&] { return wpi_get_con_attr(h, 12402, t1, 64, &i1); }, kBad,
         Kind::traced, "wpi_get_con_attr",
         {con, NN("sdint4", 12402, "WSQL_ATTR_SSL_PWD"), P("dpointer", t1), N("sdint4", 64),
          P("sdint4*", &i1)}},
        {"wpi_set_con_attr", [&] { return wpi_set_con_attr(h, 12402, t2, 6); }, kBad,
         Kind::traced, "wpi_set_con_attr",
         {con, NN("sdint4", 12402, "WSQL_ATTR_SSL_PWD"), P("dpointer", t2), N("sdint4", 6)}},
        {"wpi_set_env_attr", [&] { return wpi_set_env_attr(t3, 12345, t2, 4); }, kBad,
         Kind::traced, "wpi_set_env_attr",
         {P("dhenv", t3), NN("sdint4", 12345, "WSQL_ATTR_LOCAL_CODE"), P("dpointer", t2),
          N("sdint4", 4)}},
        {"wpi_get_env_attr", [&] { return wpi_get_env_attr(h, 12399, t1, 64, &i1); }, kBad,
         Kind::traced, "wpi_get_env_attr",
         {P("dhenv", h), NN("sdint4", 12399, "NOT IMP"), P("dpointer", t1), N("sdint4", 64),
          P("sdint4*", &i1)}},
        {"wpi_commit", [&] { return wpi_commit(h); }, kBad, Kind::traced, "wpi_commit", {con}},
        {"wpi_rollback", [&] { return wpi_rollback(h); }, kBad, Kind::traced, "wpi_rollback",
         {con}},
        {"wpi_end_tran", [&] { return wpi_end_tran(2, h, 1); }, kBad, Kind::traced,
         "wpi_end_tran",
         {NN("sdint2", 2, "WSQL_HANDLE_DBC"), P("dhandle", h), NN("sdint2", 1, "WSQL_ROLLBACK")}},
        {"wpi_kill_con", [&] { return wpi_kill_con(h); }, kBad, Kind::traced, "wpi_kill_con",
         {con}},
        {"wpi_logout", [&] { return wpi_logout(h); }, kBad, Kind::traced, "wpi_logout", {con}},
        // Port 0 is never served: the call answers at once.
        {"wpi_server_is_alive", [&] { return wpi_server_is_alive("127.0.0.1", 0); }, 0,
         Kind::traced, "wpi_server_is_alive",
         {L("sdbyte*", ptr("127.0.0.1") + "(127.0.0.1)"), N("udint2", 0)}},

        // ---- Handles
        {"wpi_alloc_handle", [&] { return wpi_alloc_handle(7, h, &out); }, kBad, Kind::traced,
         "wpi_alloc_handle", {NN("sdint2", 7, "UNKNOWN"), P("dhandle", h), P("dhandle*", &out)},
         {NN("sdint2", 7, "UNKNOWN"), P("dhandle", h), L("dhandle*", ptr(&out) + "(" + nil + ")")}},
        {"wpi_free_handle", [&] { return wpi_free_handle(0, h); }, kBad, Kind::traced,
         "wpi_free_handle", {NN("sdint2", 0, "UNKNOWN"), P("dhandle", h)}},
        {"wpi_alloc_stmt", [&] { return wpi_alloc_stmt(h, &out); }, kBad, Kind::traced,
         "wpi_alloc_stmt", {con, P("dhstmt*", &out)},
         {con, L("dhstmt*", ptr(&out) + "(" + nil + ")")}},
        {"wpi_free_stmt", [&] { return wpi_free_stmt(h); }, kBad, Kind::traced, "wpi_free_stmt",
         {stmt}},
        {"wpi_alloc_desc", [&] { return wpi_alloc_desc(h, &out); }, kBad, Kind::traced,
         "wpi_alloc_desc", {con, P("dhdesc*", &out)},
         {con, L("dhdesc*", ptr(&out) + "(" + nil + ")")}},
        {"wpi_free_desc", [&] { return wpi_free_desc(h); }, kBad, Kind::traced, "wpi_free_desc",
         {P("dhdesc", h)}},
        {"wpi_copy_desc", [&] { return wpi_copy_desc(h, t1); }, kBad, Kind::traced,
         "wpi_copy_desc", {P("dhdesc", h), P("dhdesc", t1)}},
        {"wpi_alloc_lob_locator", [&] { return wpi_alloc_lob_locator(h, &out); }, kBad,
         Kind::traced, "wpi_alloc_lob_locator", {stmt, P("dhloblctr*", &out)},
         {stmt, L("dhloblctr*", ptr(&out) + "(" + nil + ")")}},
        {"wpi_alloc_lob_locator2", [&] { return wpi_alloc_lob_locator2(h, &out); }, kBad,
         Kind::traced, "wpi_alloc_lob_locator", {con, P("dhloblctr*", &out)},
         {con, L("dhloblctr*", ptr(&out) + "(" + nil + ")")}},
        {"wpi_free_lob_locator", [&] { return wpi_free_lob_locator(h); }, kBad, Kind::traced,
         "wpi_free_lob_locator", {P("dhloblctr", h)}},
        {"wpi_alloc_bfile", [&] { return wpi_alloc_bfile(h, &out); }, kBad, Kind::traced,
         "wpi_alloc_bfile", {con, P("dhbfile*", &out)},
         {con, L("dhbfile*", ptr(&out) + "(" + nil + ")")}},
        {"wpi_free_bfile", [&] { return wpi_free_bfile(h); }, kBad, Kind::traced,
         "wpi_free_bfile", {P("dhbfile", h)}},
        {"wpi_set_stmt_attr", [&] { return wpi_set_stmt_attr(h, 6, t1, 8); }, kBad, Kind::traced,
         "wpi_set_stmt_attr",
         {stmt, NN("sdint4", 6, "WSQL_ATTR_CURSOR_TYPE"), P("dpointer", t1), N("sdint4", 8)}},
        {"wpi_get_stmt_attr", [&] { return wpi_get_stmt_attr(h, 13, t1, 64, &i1); }, kBad,
         Kind::traced, "wpi_get_stmt_attr",
         {stmt, NN("sdint4", 13, "NOT IMP"), P("dpointer", t1), N("sdint4", 64),
          P("sdint4*", &i1)}},

        // ---- Diagnostics
        {"wpi_get_diag_rec", [&] { return wpi_get_diag_rec(3, h, 1, &i1, u1, 64, &s1); }, kBad,
         Kind::traced, "wpi_get_diag_rec",
         {NN("sdint2", 3, "WSQL_HANDLE_STMT"), P("dhandle", h), N("sdint2", 1), P("sdint4*", &i1),
          P("sdbyte*", t1), N("sdint2", 64), P("sdint2*", &s1)},
         {NN("sdint2", 3, "WSQL_HANDLE_STMT"), P("dhandle", h), N("sdint2", 1),
          L("sdint4*", ptr(&i1) + "(0)"), T("sdbyte*", t1, "NULL"), N("sdint2", 64),
          L("sdint2*", ptr(&s1) + "(0)")}},
        {"wpi_get_diag_field",
         [&] { return wpi_get_diag_field(3, h, 1, 102, t1, 64, &l1); }, kBad, Kind::traced,
         "wpi_get_diag_field",
         {NN("sdint2", 3, "WSQL_HANDLE_STMT"), P("dhandle", h), N("sdint2", 1),
          NN("sdint2", 102, "WSQL_DIAG_MESSAGE_TEXT"), P("dpointer", t1), N("slength", 64),
          P("slength*", &l1)},
         {NN("sdint2", 3, "WSQL_HANDLE_STMT"), P("dhandle", h), N("sdint2", 1),
          NN("sdint2", 102, "WSQL_DIAG_MESSAGE_TEXT"), P("dpointer", t1), N("slength", 64),
          L("slength*", ptr(&l1) + "(0)")}},

        // ---- Prepare, execute, results
        {"wpi_prepare", [&] { return wpi_prepare(h, t1); }, kBad, Kind::traced, "wpi_prepare",
         {stmt, sql}},
        {"wpi_prepare2", [&] { return wpi_prepare2(h, nullptr); }, kBad, Kind::traced,
         "wpi_prepare2", {stmt, T("sdbyte*", nullptr, "NULL")}},
        {"wpi_exec", [&] { return wpi_exec(h); }, kBad, Kind::traced, "wpi_exec", {stmt},
         {stmt, L("exec_id", "-1")}},
        {"wpi_exec_direct", [&] { return wpi_exec_direct(h, t1); }, kBad, Kind::traced,
         "wpi_exec_direct", {stmt, sql}, {stmt, sql, L("exec_id", "-1")}},
        {"wpi_exec_direct_catalog", [&] { return wpi_exec_direct_catalog(h, t1); }, kBad,
         Kind::traced, "wpi_exec_direct2", {stmt, sql}},
        {"wpi_more_results", [&] { return wpi_more_results(h); }, kBad, Kind::traced,
         "wpi_more_results", {stmt}},
        {"wpi_get_explain", [&] { return wpi_get_explain(h); }, kBad, Kind::traced,
         "wpi_get_explain", {stmt}},
        {"wpi_cancel", [&] { return wpi_cancel(h); }, kBad, Kind::traced, "wpi_cancel", {stmt}},
        {"wpi_row_count", [&] { return wpi_row_count(h, &l1); }, kBad, Kind::traced,
         "wpi_row_count", {stmt, P("sdint8*", &l1)}},

        // ---- Parameters and data at execution
        {"wpi_bind_param",
         [&] { return wpi_bind_param(h, 2, 1, WSQL_C_CHAR, 2, 30, 0, t1, 64, &l1); }, kBad,
         Kind::traced, "wpi_bind_param",
         {stmt, N("udint2", 2), NN("sdint2", 1, "WSQL_PARAM_INPUT"),
          NN("sdint2", 1003, "WSQL_C_CHAR"), NN("sdint2", 2, "WSQL_VARCHAR"), N("ulength", 30),
          N("sdint2", 0), P("dpointer", t1), N("slength", 64), P("slength*", &l1)}},
        {"wpi_bind_param2",
         [&] { return wpi_bind_param2(h, 3, 4, WSQL_C_SLONG, 7, 0, 0, &i1, 4, &l1, &l2); }, kBad,
         Kind::traced, "wpi_bind_param2",
         {stmt, N("udint2", 3), NN("sdint2", 4, "WSQL_PARAM_OUTPUT"),
          NN("sdint2", 3, "WSQL_C_SLONG"), NN("sdint2", 7, "WSQL_INT"), N("ulength", 0),
          N("sdint2", 0), P("dpointer", &i1), N("slength", 4), P("slength*", &l1),
          P("slength*", &l2)}},
        {"wpi_unbind_params", [&] { return wpi_unbind_params(h); }, kBad, Kind::traced,
         "wpi_unbind_params", {stmt}},
        {"wpi_number_params", [&] { return wpi_number_params(h, &s1); }, kBad, Kind::traced,
         "wpi_number_params", {stmt, P("sdint2*", &s1)}},
        {"wpi_desc_param", [&] { return wpi_desc_param(h, 2, &s1, &q1, &s2, &s3); }, kBad,
         Kind::traced, "wpi_desc_param",
         {stmt, N("udint2", 2), P("sdint2*", &s1), P("ulength*", &q1), P("sdint2*", &s2),
          P("sdint2*", &s3)}},
        {"wpi_param_data", [&] { return wpi_param_data(h, &vp); }, kBad, Kind::traced,
         "wpi_param_data", {stmt, P("dpointer*", &vp)},
         {stmt, L("dpointer*", ptr(&vp) + "(" + nil + ")")}},
        {"wpi_put_data", [&] { return wpi_put_data(h, t1, 3); }, kBad, Kind::traced,
         "wpi_put_data", {stmt, P("dpointer", t1), N("slength", 3)}},
        {"wpi_exec_add_batch", [&] { return wpi_exec_add_batch(h); }, WSQL_ERROR, Kind::traced,
         "wpi_exec_add_batch", {stmt}},
        {"wpi_exec_batch", [&] { return wpi_exec_batch(h); }, WSQL_ERROR, Kind::traced,
         "wpi_exec_batch", {stmt}},
        {"wpi_req_add_batch_exec", [&] { return wpi_req_add_batch_exec(h, u1, 64, &v1); }, kBad,
         Kind::traced, "wpi_req_add_batch_exec",
         {stmt, P("sdbyte*", u1), N("udint4", 64), P("udint4*", &v1)}},

        // ---- Columns, fetch, data
        {"wpi_bind_col", [&] { return wpi_bind_col(h, 3, WSQL_C_CHAR, t1, 64, &l1); }, kBad,
         Kind::traced, "wpi_bind_col",
         {stmt, N("udint2", 3), NN("sdint2", 1003, "WSQL_C_CHAR"), P("dpointer", t1),
          N("slength", 64), P("slength*", &l1)}},
        {"wpi_bind_col2", [&] { return wpi_bind_col2(h, 0, WSQL_C_BINARY, t1, 12, &l1, &l2); },
         kBad, Kind::traced, "wpi_bind_col",
         {stmt, N("udint2", 0), NN("sdint2", 12, "WSQL_C_BINARY"), P("dpointer", t1),
          N("slength", 12), P("slength*", &l1), P("slength*", &l2)}},
        {"wpi_unbind_columns", [&] { return wpi_unbind_columns(h); }, kBad, Kind::traced,
         "wpi_unbind_columns", {stmt}},
        {"wpi_fetch", [&] { return wpi_fetch(h, &q1); }, kBad, Kind::traced, "wpi_fetch",
         {stmt, P("ulength*", &q1)}},
        {"wpi_fetch_scroll", [&] { return wpi_fetch_scroll(h, 9, -2, nullptr); }, kBad,
         Kind::traced, "wpi_fetch_scroll",
         {stmt, NN("sdint2", 9, "UKNOWN"), N("slength", -2), P("ulength*", nullptr)}},
        {"wpi_close_cursor", [&] { return wpi_close_cursor(h); }, kBad, Kind::traced,
         "wpi_close_cursor", {stmt}},
        {"wpi_number_columns", [&] { return wpi_number_columns(h, &s1); }, kBad, Kind::traced,
         "wpi_number_columns", {stmt, P("sdint2*", &s1)}},
        {"wpi_col_attr", [&] { return wpi_col_attr(h, 2, 1011, t1, 64, &s1, &l1); }, kBad,
         Kind::traced, "wpi_col_attr",
         {stmt, N("udint2", 2), NN("udint2", 1011, "WSQL_DESC_NAME"), P("dpointer", t1),
          N("sdint2", 64), P("sdint2*", &s1), P("slength*", &l1)}},
        {"wpi_desc_column",
         [&] { return wpi_desc_column(h, 2, u1, 64, &s1, &s2, &q1, &s3, &s4); }, kBad,
         Kind::traced, "wpi_desc_column",
         {stmt, N("sdint2", 2), P("sdbyte*", t1), N("sdint2", 64), P("sdint2*", &s1),
          P("sdint2*", &s2), P("ulength*", &q1), P("sdint2*", &s3), P("sdint2*", &s4)}},
        {"wpi_get_data", [&] { return wpi_get_data(h, 2, WSQL_C_DEFAULT, t1, 64, &l1); }, kBad,
         Kind::traced, "wpi_get_data",
         {stmt, N("udint2", 2), NN("sdint2", 30, "WSQL_C_DEFAULT"), P("dpointer", t1),
          N("slength", 64), P("slength*", &l1)}},
        {"wpi_get_data2",
         [&] { return wpi_get_data2(h, 2, WSQL_C_CHAR, t1, 64, &l1, &l2); }, kBad,
         Kind::traced, "wpi_get_data",
         {stmt, N("udint2", 2), NN("sdint2", 1003, "WSQL_C_CHAR"), P("dpointer", t1),
          N("slength", 64), P("slength*", &l1), P("slength*", &l2)}},
        {"wpi_get_output_data",
         [&] { return wpi_get_output_data(h, 2, WSQL_C_CHAR, t1, 64, &l1, &l2); }, kBad,
         Kind::untraced},
        {"wpi_set_pos", [&] { return wpi_set_pos(h, 4, 2, 1); }, kBad, Kind::traced,
         "wpi_set_pos",
         {stmt, N("ulength", 4), NN("udint2", 2, "WSQL_UPDATE"),
          NN("udint2", 1, "WSQL_LOCK_EXCLUSIVE")}},
        {"wpi_bulk_operation", [&] { return wpi_bulk_operation(h, 5); }, kBad, Kind::traced,
         "wpi_bulk_operation", {stmt, NN("udint2", 5, "WSQL_UPDATE_BY_BOOKMARK")}},
        {"wpi_set_cursor_name", [&] { return wpi_set_cursor_name(h, unterminated, 2); }, kBad,
         Kind::traced, "wpi_set_cursor_name",
         {stmt, T("sdbyte*", unterminated, "xy"), N("sdint2", 2)}},
        {"wpi_get_cursor_name", [&] { return wpi_get_cursor_name(h, t1, 64, &s1); }, kBad,
         Kind::traced, "wpi_get_cursor_name",
         {stmt, P("sdbyte*", t1), N("sdint2", 64), P("sdint2*", &s1)}},

        // ---- Descriptors
        {"wpi_set_desc_field", [&] { return wpi_set_desc_field(h, 1, 1011, t1, WSQL_NTS); },
         kBad, Kind::traced, "wpi_set_desc_field",
         {P("dhdesc", h), N("udint2", 1), NN("sdint2", 1011, "WSQL_DESC_NAME"), P("dpointer", t1),
          N("sdint4", -3)}},
        {"wpi_get_desc_field", [&] { return wpi_get_desc_field(h, 65535, 3, t1, 64, &i1); }, kBad,
         Kind::traced, "wpi_get_desc_field",
         {P("dhdesc", h), N("udint2", 65535), NN("sdint2", 3, "NOT IMP"), P("dpointer", t1),
          N("sdint4", 64), P("sdint4*", &i1)}},
        {"wpi_set_desc_rec",
         [&] { return wpi_set_desc_rec(h, 1, 2, 0, 30, 5, 2, t1, &l1, &l2); }, kBad,
         Kind::traced, "wpi_set_desc_rec",
         {P("dhdesc", h), N("udint2", 1), N("sdint2", 2), N("sdint2", 0), N("slength", 30),
          N("sdint2", 5), N("sdint2", 2), P("dpointer", t1), P("slength*", &l1),
          P("slength*", &l2)}},
        {"wpi_get_desc_rec",
         [&] { return wpi_get_desc_rec(h, 1, u1, 64, &s1, &s2, &s3, &l1, &s4, &s5, &s6); }, kBad,
         Kind::traced, "wpi_get_desc_rec",
         {P("dhdesc", h), N("udint2", 1), P("sdbyte*", t1), N("sdint2", 64), P("sdint2*", &s1),
          P("sdint2*", &s2), P("sdint2*", &s3), P("slength*", &l1), P("sdint2*", &s4),
          P("sdint2*", &s5), P("sdint2*", &s6)}},

        // ---- Catalog
        {"wpi_tables", [&] { return wpi_tables(h, t1, 1, t2, WSQL_NTS, nullptr, 0, t4, 3); },
         kBad, Kind::traced, "wpi_tables",
         {stmt, T("sdbyte*", t1, "a"), N("sdint2", 1), T("sdbyte*", t2, "def"), N("sdint2", -3),
          T("sdbyte*", nullptr, "NULL"), N("sdint2", 0), T("sdbyte*", t4, "jkl"),
          N("sdint2", 3)}},
        {"wpi_columns", [&] { return wpi_columns(h, t1, 3, t2, 3, unterminated, 3, t4, 3); },
         kBad, Kind::traced, "wpi_columns",
         {stmt, T("sdbyte*", t1, "abc"), N("sdint2", 3), T("sdbyte*", t2, "def"), N("sdint2", 3),
          T("sdbyte*", unterminated, "xyz"), N("sdint2", 3), T("sdbyte*", t4, "jkl"),
          N("sdint2", 3)}},
        {"wpi_columns2", [&] { return wpi_columns2(h, t1, 3, t2, 3, t3, 3, t4, 3); }, kBad,
         Kind::traced, "wpi_columns2",
         {stmt, T("sdbyte*", t1, "abc"), N("sdint2", 3), T("sdbyte*", t2, "def"), N("sdint2", 3),
          T("sdbyte*", t3, "ghi"), N("sdint2", 3), T("sdbyte*", t4, "jkl"), N("sdint2", 3)}},
        {"wpi_statistics", [&] { return wpi_statistics(h, t1, 3, t2, 3, t3, 3, 0, 1); }, kBad,
         Kind::traced, "wpi_statistics",
         {stmt, T("sdbyte*", t1, "abc"), N("sdint2", 3), T("sdbyte*", t2, "def"), N("sdint2", 3),
          T("sdbyte*", t3, "ghi"), N("sdint2", 3), N("udint2", 0), N("udint2", 1)}},
        {"wpi_specialcolumns",
         [&] { return wpi_specialcolumns(h, 1, t1, 3, t2, 3, t3, 3, 0, 1); }, kBad,
         Kind::traced, "wpi_specialcolumns",
         {stmt, NN("udint2", 1, "WSQL_BEST_ROWID"), T("sdbyte*", t1, "abc"), N("sdint2", 3),
          T("sdbyte*", t2, "def"), N("sdint2", 3), T("sdbyte*", t3, "ghi"), N("sdint2", 3),
          N("udint2", 0), N("udint2", 1)}},
        {"wpi_specialcolumns2",
         [&] { return wpi_specialcolumns2(h, 3, t1, 3, t2, 3, t3, 3, 0, 1); }, kBad,
         Kind::traced, "wpi_specialcolumns2",
         {stmt, NN("udint2", 3, "UNKNOWN"), T("sdbyte*", t1, "abc"), N("sdint2", 3),
          T("sdbyte*", t2, "def"), N("sdint2", 3), T("sdbyte*", t3, "ghi"), N("sdint2", 3),
          N("udint2", 0), N("udint2", 1)}},
        {"wpi_primarykeys", [&] { return wpi_primarykeys(h, t1, 3, t2, 3, t3, 3); }, kBad,
         Kind::traced, "wpi_primarykeys",
         {stmt, T("sdbyte*", t1, "abc"), N("sdint2", 3), T("sdbyte*", t2, "def"), N("sdint2", 3),
          T("sdbyte*", t3, "ghi"), N("sdint2", 3)}},
        {"wpi_foreignkeys",
         [&] { return wpi_foreignkeys(h, t1, 3, t2, 3, t3, 3, t4, 3, t5, 3, t6, 3); }, kBad,
         Kind::traced, "wpi_foreignkeys",
         {stmt, T("sdbyte*", t1, "abc"), N("sdint2", 3), T("sdbyte*", t2, "def"), N("sdint2", 3),
          T("sdbyte*", t3, "ghi"), N("sdint2", 3), T("sdbyte*", t4, "jkl"), N("sdint2", 3),
          T("sdbyte*", t5, "mno"), N("sdint2", 3), T("sdbyte*", t6, "pqr"), N("sdint2", 3)}},
        {"wpi_tableprivileges", [&] { return wpi_tableprivileges(h, t1, 3, t2, 3, t3, 3); },
         kBad, Kind::traced, "wpi_tableprivileges",
         {stmt, T("sdbyte*", t1, "abc"), N("sdint2", 3), T("sdbyte*", t2, "def"), N("sdint2", 3),
          T("sdbyte*", t3, "ghi"), N("sdint2", 3)}},
        {"wpi_columnprivileges",
         [&] { return wpi_columnprivileges(h, t1, 3, t2, 3, t3, 3, t4, 3); }, kBad,
         Kind::traced, "wpi_columnprivileges",
         {stmt, T("sdbyte*", t1, "abc"), N("sdint2", 3), T("sdbyte*", t2, "def"), N("sdint2", 3),
          T("sdbyte*", t3, "ghi"), N("sdint2", 3), T("sdbyte*", t4, "jkl"), N("sdint2", 3)}},
        {"wpi_procedures", [&] { return wpi_procedures(h, t1, 3, t2, 3, t3, 3); }, kBad,
         Kind::traced, "wpi_procedures",
         {stmt, T("sdbyte*", t1, "abc"), N("sdint2", 3), T("sdbyte*", t2, "def"), N("sdint2", 3),
          T("sdbyte*", t3, "ghi"), N("sdint2", 3)}},
        {"wpi_procedurecolumns",
         [&] { return wpi_procedurecolumns(h, t1, 3, t2, 3, t3, 3, t4, 3); }, kBad,
         Kind::traced, "wpi_procedurecolumns",
         {stmt, T("sdbyte*", t1, "abc"), N("sdint2", 3), T("sdbyte*", t2, "def"), N("sdint2", 3),
          T("sdbyte*", t3, "ghi"), N("sdint2", 3), T("sdbyte*", t4, "jkl"), N("sdint2", 3)}},
        {"wpi_procedurecolumns2",
         [&] { return wpi_procedurecolumns2(h, t1, 3, t2, 3, t3, 3, t4, 3); }, kBad,
         Kind::traced, "wpi_procedurecolumns2",
         {stmt, T("sdbyte*", t1, "abc"), N("sdint2", 3), T("sdbyte*", t2, "def"), N("sdint2", 3),
          T("sdbyte*", t3, "ghi"), N("sdint2", 3), T("sdbyte*", t4, "jkl"), N("sdint2", 3)}},

        // ---- LOB locators and BFILEs
        {"wpi_lob_get_length", [&] { return wpi_lob_get_length(h, &l1); }, kBad, Kind::traced,
         "wpi_lob_get_length", {P("dhloblctr", h), P("slength*", &l1)}},
        {"wpi_lob_get_length2", [&] { return wpi_lob_get_length2(h, &l1); }, kBad, Kind::traced,
         "wpi_lob_get_length2", {P("dhloblctr", h), P("sdint8*", &l1)}},
        {"wpi_lob_read", [&] { return wpi_lob_read(h, 7, WSQL_C_CHAR, 5, t1, 64, &l1); }, kBad,
         Kind::traced, "wpi_lob_read",
         {P("dhloblctr", h), N("ulength", 7), NN("sdint2", 1003, "WSQL_C_CHAR"), N("slength", 5),
          P("dpointer", t1), N("slength", 64), P("slength*", &l1)}},
        {"wpi_lob_read2", [&] { return wpi_lob_read2(h, 7, WSQL_C_BINARY, 5, t1, 64, &l1); },
         kBad, Kind::traced, "wpi_lob_read2",
         {P("dhloblctr", h), N("udint8", 7), NN("sdint2", 12, "WSQL_C_BINARY"), N("slength", 5),
          P("dpointer", t1), N("slength", 64), P("slength*", &l1)}},
        {"wpi_lob_read3",
         [&] { return wpi_lob_read3(h, 7, WSQL_C_CHAR, 5, t1, 64, &l1, &l2); }, kBad,
         Kind::traced, "wpi_lob_read3",
         {P("dhloblctr", h), N("ulength", 7), NN("sdint2", 1003, "WSQL_C_CHAR"), N("slength", 5),
          P("dpointer", t1), N("slength", 64), P("slength*", &l1), P("slength*", &l2)}},
        {"wpi_lob_write", [&] { return wpi_lob_write(h, 1, WSQL_C_CHAR, t1, 3, &q1); }, kBad,
         Kind::traced, "wpi_lob_write",
         {P("dhloblctr", h), N("ulength", 1), NN("sdint2", 1003, "WSQL_C_CHAR"),
          P("dpointer", t1), N("ulength", 3), P("ulength*", &q1)}},
        {"wpi_lob_write2", [&] { return wpi_lob_write2(h, 1, WSQL_C_CHAR, t1, 3, &q1); }, kBad,
         Kind::traced, "wpi_lob_write2",
         {P("dhloblctr", h), N("udint8", 1), NN("sdint2", 1003, "WSQL_C_CHAR"),
          P("dpointer", t1), N("ulength", 3), P("ulength*", &q1)}},
        {"wpi_lob_truncate", [&] { return wpi_lob_truncate(h, 9, &q1); }, kBad, Kind::traced,
         "wpi_lob_truncate", {P("dhloblctr", h), N("ulength", 9), P("ulength*", &q1)}},
        {"wpi_lob_truncate2", [&] { return wpi_lob_truncate2(h, 9, &q1); }, kBad, Kind::traced,
         "wpi_lob_truncate2", {P("dhloblctr", h), N("udint8", 9), P("udint8*", &q1)}},
        {"wpi_lob_assign", [&] { return wpi_lob_assign(h, t1); }, kBad, Kind::traced,
         "wpi_lob_assign", {P("dhloblctr", h), P("dhloblctr", t1)}},
        {"wpi_lob_is_equal", [&] { return wpi_lob_is_equal(h, t1, &i1); }, kBad, Kind::traced,
         "wpi_lob_is_equal", {P("dhloblctr", h), P("dhloblctr", t1), P("sdint4*", &i1)}},
        {"wpi_lob_diag_add_rec", [&] { return wpi_lob_diag_add_rec(h, WPI_ERR_GENERAL, 2, 3, t1); }, kBad,
         Kind::traced, "wpi_lob_diag_add_rec",
         {P("dhloblctr", h), N("sdint4", WPI_ERR_GENERAL), N("sdint4", 2), N("sdint8", 3), sql}},
        {"wpi_bfile_construct", [&] { return wpi_bfile_construct(h, t1, nullptr); }, kBad,
         Kind::traced, "wpi_bfile_construct",
         {P("dhbfile", h), T("udbyte*", t1, "abc"), T("udbyte*", nullptr, "NULL")}},
        {"wpi_bfile_get_name", [&] { return wpi_bfile_get_name(h, t1, 64, &v1, t2, 32, &v2); },
         kBad, Kind::traced, "wpi_bfile_get_name",
         {P("dhbfile", h), P("udbyte*", t1), N("udint4", 64), P("udint4*", &v1), P("udbyte*", t2),
          N("udint4", 32), P("udint4*", &v2)}},
        {"wpi_bfile_read", [&] { return wpi_bfile_read(h, 7, WSQL_C_BINARY, 5, t1, 64, &l1); },
         kBad, Kind::traced, "wpi_bfile_read",
         {P("dhbfile", h), N("udint8", 7), NN("sdint2", 12, "WSQL_C_BINARY"), N("slength", 5),
          P("dpointer", t1), N("slength", 64), P("slength*", &l1)}},

        // ---- ROWIDs
        {"wpi_build_rowid", [&] { return wpi_build_rowid(h, 1, -2, 3, u1, 64, &v1); }, kBad,
         Kind::traced, "wpi_build_rowid",
         {P("dhcont", h), N("sdint4", 1), N("sdint8", -2), N("udint8", 3), P("sdbyte*", t1),
          N("udint4", 64), P("udint4*", &v1)}},
        {"wpi_rowid_to_char", [&] { return wpi_rowid_to_char(h, u1, 12, u2, 64, &v1); }, kBad,
         Kind::traced, "wpi_rowid_to_char",
         {P("dhcont", h), P("sdbyte*", t1), N("udint4", 12), P("sdbyte*", t2), N("udint4", 64),
          P("udint4*", &v1)}},
        {"wpi_char_to_rowid", [&] { return wpi_char_to_rowid(h, u1, 2, u2, 64, &v1); }, kBad,
         Kind::traced, "wpi_char_to_rowid",
         {P("dhcont", h), T("sdbyte*", t1, "ab"), N("udint4", 2), P("sdbyte*", t2),
          N("udint4", 64), P("udint4*", &v1)}},

        // ---- Objects
        {"wpi_desc_obj", [&] { return wpi_desc_obj(h, nullptr, t2, &out); }, kBad, Kind::traced,
         "wpi_desc_obj",
         {con, T("sdbyte*", nullptr, "NULL"), T("sdbyte*", t2, "def"), P("dhobjdesc*", &out)}},
        {"wpi_desc_obj2", [&] { return wpi_desc_obj2(h, t1, t2, t3, &out); }, kBad, Kind::traced,
         "wpi_desc_obj",
         {con, sql, T("sdbyte*", t2, "def"), T("sdbyte*", t3, "ghi"), P("dhobjdesc*", &out)}},
        {"wpi_free_obj_desc", [&] { return wpi_free_obj_desc(h); }, kBad, Kind::traced,
         "wpi_free_obj_desc", {P("dhobjdesc", h)}},
        {"wpi_get_obj_desc_attr", [&] { return wpi_get_obj_desc_attr(h, 0, 6, t1, 64, &l1); },
         kBad, Kind::traced, "wpi_get_obj_desc_attr",
         {P("dhobjdesc", h), N("udint4", 0), NN("udint2", 6, "WSQL_ATTR_OBJ_NAME"),
          P("dpointer", t1), N("udint4", 64), P("slength*", &l1)}},
        {"wpi_alloc_obj", [&] { return wpi_alloc_obj(h, &out); }, kBad, Kind::traced,
         "wpi_alloc_obj", {con, P("dhobj*", &out)},
         {con, L("dhobj*", ptr(&out) + "(" + nil + ")")}},
        {"wpi_free_obj", [&] { return wpi_free_obj(h); }, kBad, Kind::traced, "wpi_free_obj",
         {P("dhobj", h)}},
        {"wpi_bind_obj_desc", [&] { return wpi_bind_obj_desc(h, t1); }, kBad, Kind::traced,
         "wpi_bind_obj_desc", {P("dhobj", h), P("dhobjdesc", t1)}},
        {"wpi_unbind_obj_desc", [&] { return wpi_unbind_obj_desc(h); }, kBad, Kind::traced,
         "wpi_unbind_obj_desc", {P("dhobj", h)}},
        {"wpi_set_obj_val", [&] { return wpi_set_obj_val(h, 1, WSQL_C_CHAR, t1, 3); }, kBad,
         Kind::traced, "wpi_set_obj_val",
         {P("dhobj", h), N("udint4", 1), NN("udint2", 1003, "WSQL_C_CHAR"), P("dpointer", t1),
          N("slength", 3)}},
        {"wpi_set_indtab_node",
         [&] { return wpi_set_indtab_node(h, WSQL_C_SLONG, &i1, 4, WSQL_C_CHAR, t1, -1); }, kBad,
         Kind::traced, "wpi_set_indtab_node",
         {P("dhobj", h), NN("udint2", 3, "WSQL_C_SLONG"), P("dpointer", &i1), N("slength", 4),
          NN("udint2", 1003, "WSQL_C_CHAR"), P("dpointer", t1), N("slength", -1)}},
        {"wpi_get_obj_val", [&] { return wpi_get_obj_val(h, 1, WSQL_C_CHAR, t1, 64, &l1); }, kBad,
         Kind::traced, "wpi_get_obj_val",
         {P("dhobj", h), N("udint4", 1), NN("udint2", 1003, "WSQL_C_CHAR"), P("dpointer", t1),
          N("udint4", 64), P("slength*", &l1)}},
        {"wpi_get_obj_attr", [&] { return wpi_get_obj_attr(h, 0, 2, &i1, 4, &l1); }, kBad,
         Kind::traced, "wpi_get_obj_attr",
         {P("dhobj", h), N("udint4", 0), NN("udint2", 2, "NOT IMP"), P("sdint4*", &i1),
          N("udint4", 4), P("slength*", &l1)}},

        // ---- UTF-16 twins: only the narrow call they reach traces
        {"wpi_exec_directW", [&] { return wpi_exec_directW(h, w1, WSQL_NTS); }, kBad, Kind::twin,
         "wpi_exec_direct"},
        {"wpi_prepareW", [&] { return wpi_prepareW(h, w1, WSQL_NTS); }, kBad, Kind::twin,
         "wpi_prepare"},
        {"wpi_loginW", [&] { return wpi_loginW(h, w1, w2, w3); }, kBad, Kind::twin, "wpi_login"},
        {"wpi_set_con_attrW", [&] { return wpi_set_con_attrW(h, 12402, w1, 2); }, kBad,
         Kind::twin, "wpi_set_con_attr"},
        {"wpi_get_con_attrW", [&] { return wpi_get_con_attrW(h, 12354, t1, 64, &i1); }, kBad,
         Kind::twin, "wpi_get_con_attr"},
        {"wpi_get_diag_recW", [&] { return wpi_get_diag_recW(3, h, 1, &i1, w1, 16, &s1); }, kBad,
         Kind::twin, "wpi_get_diag_rec"},
        {"wpi_get_diag_fieldW", [&] { return wpi_get_diag_fieldW(3, h, 1, 102, t1, 64, &l1); },
         kBad, Kind::twin, "wpi_get_diag_field"},
        {"wpi_desc_columnW",
         [&] { return wpi_desc_columnW(h, 2, w1, 16, &s1, &s2, &q1, &s3, &s4); }, kBad,
         Kind::twin, "wpi_desc_column"},
        {"wpi_col_attrW", [&] { return wpi_col_attrW(h, 2, 1011, t1, 64, &s1, &l1); }, kBad,
         Kind::twin, "wpi_col_attr"},
        {"wpi_get_dataW", [&] { return wpi_get_dataW(h, 2, WSQL_C_CHAR, t1, 64, &l1); }, kBad,
         Kind::untraced},
        {"wpi_lob_readW", [&] { return wpi_lob_readW(h, 1, WSQL_C_CHAR, 5, t1, 64, &l1); }, kBad,
         Kind::untraced},
        {"wpi_lob_readW2", [&] { return wpi_lob_readW2(h, 1, WSQL_C_CHAR, 5, t1, 64, &l1); },
         kBad, Kind::untraced},
        {"wpi_lob_readW3",
         [&] { return wpi_lob_readW3(h, 1, WSQL_C_CHAR, 5, t1, 64, &l1, &l2); }, kBad,
         Kind::untraced},
        {"wpi_lob_writeW", [&] { return wpi_lob_writeW(h, 1, WSQL_C_CHAR, w1, 2, &q1); }, kBad,
         Kind::untraced},
        {"wpi_lob_writeW2", [&] { return wpi_lob_writeW2(h, 1, WSQL_C_CHAR, w1, 2, &q1); }, kBad,
         Kind::untraced},
        {"wpi_bfile_constructW", [&] { return wpi_bfile_constructW(h, w1, -3, w2, -3); }, kBad,
         Kind::untraced},
        {"wpi_bfile_get_nameW", [&] { return wpi_bfile_get_nameW(h, w1, 16, &i1, w2, 16, &i2); },
         kBad, Kind::untraced},
        {"wpi_set_desc_fieldW", [&] { return wpi_set_desc_fieldW(h, 1, 1011, w1, -3); }, kBad,
         Kind::twin, "wpi_set_desc_field"},
        {"wpi_get_desc_fieldW", [&] { return wpi_get_desc_fieldW(h, 1, 1011, t1, 64, &i1); },
         kBad, Kind::twin, "wpi_get_desc_field"},
        {"wpi_get_desc_recW",
         [&] { return wpi_get_desc_recW(h, 1, w1, 16, &s1, &s2, &s3, &l1, &s4, &s5, &s7); },
         kBad, Kind::twin, "wpi_get_desc_rec"},
        {"wpi_set_cursor_nameW", [&] { return wpi_set_cursor_nameW(h, w1, WSQL_NTS); }, kBad,
         Kind::twin, "wpi_set_cursor_name"},
        {"wpi_get_cursor_nameW", [&] { return wpi_get_cursor_nameW(h, w1, 16, &s1); }, kBad,
         Kind::twin, "wpi_get_cursor_name"},
        {"wpi_get_obj_desc_attrW",
         [&] { return wpi_get_obj_desc_attrW(h, 0, 6, t1, 64, &l1); }, kBad, Kind::twin,
         "wpi_get_obj_desc_attr"},

        // ---- Calls without trace lines: start-up, the tools' own calls
        {"wpi_init", [&] { return wpi_init(); }, 0, Kind::untraced},
        {"wpi_deinit", [&] { return wpi_deinit(); }, 0, Kind::untraced},
        {"wpi_module_init", [&] { return wpi_module_init(); }, 0, Kind::untraced},
        // Started once more first, so that the library stays started.
        {"wpi_module_deinit", [&] { return wpi_init() + wpi_module_deinit(); }, 0,
         Kind::untraced},
        {"wpi_mdl_get_initialized", [&] { return wpi_mdl_get_initialized(); }, 1,
         Kind::untraced},
        {"wpi_con_is_active", [&] { return wpi_con_is_active(h); }, 0, Kind::untraced},
        {"wpi_init_add_batch_info",
         [&] {
             // The call returns nothing, so the lambda reports 0 itself and the row checks only
             // that no trace lines appear.
             wpi_init_add_batch_info(nullptr);
             return 0;
         },
         0, Kind::untraced},
        // The dispatchers are called value by value inside other calls:
        // they trace nothing; a missing type is refused.
        {"wpi_ctype2dtype",
         [&] { return wpi_ctype2dtype(t1, 3, 0, t2, 64, nullptr, nullptr, &l1, &l2, &l3); },
         WPI_ERR_INVALID_DATA_BUFFER, Kind::untraced},
        {"wpi_dtype2ctype",
         [&] { return wpi_dtype2ctype(nullptr, u1, 3, 0, t2, 64, nullptr, 0, &i1, &l1, &l2); },
         WPI_ERR_INVALID_DATA_BUFFER, Kind::untraced},
        {"wpi_dtype2ctype_ex",
         [&] {
             // Every pointer and every size is null or zero; the row expects
             // WPI_ERR_INVALID_DATA_BUFFER, as the comment above the dispatcher rows says.
             return wpi_dtype2ctype_ex(nullptr, nullptr, 0, 0, 0, nullptr, nullptr, nullptr,
                                       nullptr, nullptr);
         },
         WPI_ERR_INVALID_DATA_BUFFER, Kind::untraced},
        {"wpi_stmt_init_fe_flag", [&] { return wpi_stmt_init_fe_flag(h, 20); }, kBad,
         Kind::traced, "wpi_stmt_init_fe_flag", {stmt, N("sdint4", 20)}},
        {"wpi_stmt_set_fe_flag", [&] { return wpi_stmt_set_fe_flag(h, 3); }, kBad, Kind::traced,
         "wpi_stmt_set_fe_flag", {stmt, N("sdint4", 3)}},
        {"wpi_stmt_get_fe_flag", [&] { return wpi_stmt_get_fe_flag(h, 4); }, kBad, Kind::traced,
         "wpi_stmt_get_fe_flag", {stmt, N("sdint4", 4)}},
        {"wpi_reset_fe_flag", [&] { return wpi_reset_fe_flag(h); }, kBad, Kind::traced,
         "wpi_reset_fe_flag", {stmt}},
        {"wpi_stmt_get_stmtid", [&] { return wpi_stmt_get_stmtid(h, 1); }, kBad, Kind::traced,
         "wpi_stmt_get_stmtid", {stmt, N("sdint4", 1)}},
        {"wpi_is_oracle_client", [&] { return wpi_is_oracle_client(7); }, 1, Kind::untraced},
        {"wpi_calc_chars_len", [&] { return wpi_calc_chars_len(t1, -3, 1, &l1, &l2); }, 0,
         Kind::untraced},
        {"wpi_fldr_insert", [&] { return wpi_fldr_insert(h, 1, t1, 3); }, kBad, Kind::untraced},
        {"wpi_fldr_nset", [&] { return wpi_fldr_nset(h, 1, t1, 3); }, kBad, Kind::untraced},
        {"wpi_fldr_nset_huge_sub", [&] { return wpi_fldr_nset_huge_sub(h, 1, t1, 3); }, kBad,
         Kind::untraced},
        // A reply reader of the loader: nothing to read without a reply.
        {"wpi_resp_fldr_set", [&] { int32_t out = 0;
             // This local out hides the outer void pointer of the same name. With every other
             // pointer null, the row expects -1.
             return wpi_resp_fldr_set(nullptr, nullptr, &out, nullptr); },
         -1, Kind::untraced},
        {"wpi_fldr_clear", [&] { return wpi_fldr_clear(h, 1, &i1, t1, 64, &v1); }, kBad,
         Kind::untraced},
        {"wpi_fldr_interval", [&] { return wpi_fldr_interval(h, 1, 2, 3, t1, 3, t2, 64, &v1); },
         kBad, Kind::untraced},
        {"wpi_fldr_get_lob_flag", [&] { return wpi_fldr_get_lob_flag(h, &i1); }, kBad,
         Kind::untraced},
        {"wpi_fldr_put_lob", [&] { return wpi_fldr_put_lob(h, t1, t2, 1, u1, 0, t3, 3); }, kBad,
         Kind::untraced},
        {"wpi_get_table_fast_insert_info",
         [&] { return wpi_get_table_fast_insert_info(h, &i1, t1, t2, &c1, &s1); }, kBad,
         Kind::untraced},
        {"wpi_fldr_set",
         [&] {
             // Plain distinct numbers for every scalar argument. On the null handle the row
             // expects kBad and no trace lines at all.
             return wpi_fldr_set(h, t1, t2, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, t3, 1, 2, 3, 4, 5,
                                 nullptr, nullptr, nullptr);
         },
         kBad, Kind::untraced},
        {"wpi_fldr_set_huge_sub",
         [&] {
             // Same scheme as wpi_fldr_set: distinct scalars and a null handle, expecting kBad and
             // no trace lines.
             return wpi_fldr_set_huge_sub(h, t1, t2, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 1, 2, 3);
         },
         kBad, Kind::untraced},
        {"wpi_fldr_fresh_identity", [&] { return wpi_fldr_fresh_identity(h, t1, t2, 5); }, kBad,
         Kind::untraced},
        {"wpi_fldr_insert_direct", [&] { return wpi_fldr_insert_direct(h, u1, 3); }, kBad,
         Kind::untraced},
        {"wpi_fldr_select", [&] { return wpi_fldr_select(h, t1, 1); }, kBad, Kind::untraced},
        {"wpi_fldr_get_bdta", [&] { return wpi_fldr_get_bdta(h, &bp, &v1, &v2); }, kBad,
         Kind::untraced},
        {"wpi_fill_loblctr", [&] { return wpi_fill_loblctr(h, u1); }, kBad, Kind::untraced},
        {"wpi_fldr_stmt_set_inner", [&] { return wpi_fldr_stmt_set_inner(h, 1); }, kBad,
         Kind::untraced},
        {"wpi_fldr_get_table_info",
         [&] {
             // The outputs point at shared locals; the row checks only the return code and that
             // nothing was traced.
             return wpi_fldr_get_table_info(h, 1, t1, t2, &c1, &c2, &c3, t3, 64, &v1, &i1, &i2,
                                            &i3, &s1);
         },
         kBad, Kind::untraced},
        {"wpi_fldr_get_index_info",
         [&] { return wpi_fldr_get_index_info(h, t1, t2, 1, 2, 3, &i1, t3, 64, &v1); }, kBad,
         Kind::untraced},
        {"wpi_fldr_get_col_info",
         [&] { return wpi_fldr_get_col_info(h, t1, t2, t3, 64, &v1, &s1, &i1); }, kBad,
         Kind::untraced},
        {"wpi_fldr_col_fun_info", [&] { return wpi_fldr_col_fun_info(h, t1, t2, 64, &v1); },
         kBad, Kind::untraced},
        {"wpi_fldr_get_mpp_info",
         [&] { return wpi_fldr_get_mpp_info(h, 1, t1, t2, 1, 2, t3, 64, &v1); }, kBad,
         Kind::untraced},
        {"wpi_charset_convert",
         [&] { return wpi_charset_convert(0, 1, 1, t1, 3, t2, 64, &q1, &l1, &l2); }, 70000,
         Kind::untraced},
        {"wpi_set_subscribe_log",
         [&] { return wpi_set_subscribe_log(h, 1, 2, 3, 4, 5, 6, 7, 8); }, kBad, Kind::untraced},
        {"wpi_clear_subscribe_log", [&] { return wpi_clear_subscribe_log(h); }, kBad,
         Kind::untraced},
        {"wpi_get_subscribe_log_orderly",
         [&] {
             // As with the other loader and subscription calls, only the return code and the
             // absence of trace lines are checked, not what the outputs received.
             return wpi_get_subscribe_log_orderly(h, t1, 64, &v1, &l1, &l2, &l3, &l4, &i1, &i2,
                                                  &i3, &i1, &tm1, &tm2);
         },
         kBad, Kind::untraced},
        {"wpi_get_subscribe_log_singlely",
         [&] {
             // Same as the orderly reader, with one more leading number before the buffer.
             return wpi_get_subscribe_log_singlely(h, 1, t1, 64, &v1, &l1, &l2, &l3, &l4, &i1, &i2,
                                                   &i3, &i1, &tm1, &tm2);
         },
         kBad, Kind::untraced},
        {"wpi_rio", [&] { return wpi_rio(h, 1, t1, 3, t2, 64); }, kBad, Kind::untraced},
        {"wpi_xa", [&] { return wpi_xa(h, 1, 0, u1, &i1, &i2, &bp); }, kBad, Kind::untraced},
        {"wpi_link_get_tv", [&] { return wpi_link_get_tv(h, t1, t2, 1, t3, 64, &v1); }, kBad,
         Kind::untraced},
        {"wpi_link_get_proc",
         [&] { return wpi_link_get_proc(h, t1, t2, t3, 1, 2, t4, 64, &v1); }, kBad,
         Kind::untraced},
        // The raw message dumps write their own file in the working
        // directory, never the call trace.
        {"wpi_trc_smsg", [&] { return in_temp_dir([&] { wpi_trc_smsg(1, t1, 3); }); }, 0, Kind::untraced},
        {"wpi_trc_rmsg", [&] { return in_temp_dir([&] { wpi_trc_rmsg(1, 0); }); }, 0, Kind::untraced},
    };
    // After this call done_ holds the exported name of every row in the table.
    check(rows);

    // Every exported name needs a row. A row whose name is not in the exports list goes unnoticed
    // here.
    for (const std::string &call : exported_calls())
        EXPECT_EQ(done_.count(call), 1u) << call << " has no row";
    // The trace file path must be the same as before the rows ran, including after the rows that
    // switch into a temporary directory and back.
    EXPECT_EQ(trace_dir, path());
}

// The outputs of a call that succeeded show what they received, on live
// handles that need no server; secrets stay out of every entry.
TEST_F(WpiTraceCalls, OutputsOfSucceededCallsAndSecrets)
{
    // Handles start null so that the allocations have something to overwrite; their addresses then
    // appear in the expected lines.
    dhenv env = nullptr;
    dhcon con = nullptr;
    // ASSERT ends the test on failure, because every row below needs a live environment and
    // connection.
    ASSERT_EQ(wpi_alloc_env(&env), WSQL_SUCCESS);
    ASSERT_EQ(wpi_alloc_con(env, &con), WSQL_SUCCESS);
    // code receives the attribute value and len its length. The EXIT lines expect len to show 4
    // after the call.
    int32_t code = 0, len = 0;
    // Lines for the live handles, so the expected entries carry their real addresses and not nil.
    const std::string e = P("dhenv", env), c = P("dhcon", con);
    const std::vector<Row> rows = {
        {"wpi_get_env_attr",
         [&] { return wpi_get_env_attr(env, 12345, &code, 4, &len); },
         WSQL_SUCCESS,
         Kind::traced,
         "wpi_get_env_attr",
         {e, NN("sdint4", 12345, "WSQL_ATTR_LOCAL_CODE"), P("dpointer", &code), N("sdint4", 4),
          P("sdint4*", &len)},
         {e, NN("sdint4", 12345, "WSQL_ATTR_LOCAL_CODE"), P("dpointer", &code), N("sdint4", 4),
          L("sdint4*", ptr(&len) + "(4)")}},
        {"wpi_set_con_attr",
         [&] { return wpi_set_con_attr(con, 12402, const_cast<char *>("S3cr3t-Key"), WSQL_NTS); },
         WSQL_SUCCESS,
         Kind::traced,
         "wpi_set_con_attr",
         {c, NN("sdint4", 12402, "WSQL_ATTR_SSL_PWD"), P("dpointer", "S3cr3t-Key"),
          N("sdint4", WSQL_NTS)}},
        {"wpi_get_con_attr",
         [&] { return wpi_get_con_attr(con, 12345, &code, 4, &len); },
         WSQL_SUCCESS,
         Kind::traced,
         "wpi_get_con_attr",
         {c, NN("sdint4", 12345, "WSQL_ATTR_LOCAL_CODE"), P("dpointer", &code), N("sdint4", 4),
          P("sdint4*", &len)},
         {c, NN("sdint4", 12345, "WSQL_ATTR_LOCAL_CODE"), P("dpointer", &code), N("sdint4", 4),
          L("sdint4*", ptr(&len) + "(4)")}},
    };
    // Runs these rows through the same comparison as the null-handle test. No coverage check
    // follows, so done_ is not consulted here.
    check(rows);
    // check removes the file only before each row, so the last row's entries are still present;
    // removing them leaves only the login's lines for the search below.
    unlink(path().c_str());
    // A login that fails before any exchange still traces its secrets
    // masked.
    EXPECT_EQ(wpi_login(con, "127.0.0.1:0", "admin", "S3cr3t-Pass"), WSQL_ERROR);
    // Reads the trace as one text rather than as entries, so the searches below cover the heads
    // and every argument line alike.
    std::string text = wvtest::read_file(path());
    // At least one argument line must end in the mask, which shows that the login wrote entries
    // and masked something.
    EXPECT_NE(text.find("(****)\n"), std::string::npos) << text;
    // No part of the password may appear anywhere in the file, whether in the ENTER or in the EXIT
    // entry.
    EXPECT_EQ(text.find("S3cr3t"), std::string::npos) << text;
    // The user name is masked as well, so it must not appear either.
    EXPECT_EQ(text.find("admin"), std::string::npos) << text;
    // The connection is freed before the environment it was allocated from, the reverse of
    // allocation order; both must succeed.
    ASSERT_EQ(wpi_free_con(con), WSQL_SUCCESS);
    ASSERT_EQ(wpi_free_env(env), WSQL_SUCCESS);
}

} // namespace
