// Environment, connection and statement attributes: one table per family
// (state, attribute, value -> result, record, value read back), the
// module settings before the first environment, and explicit descriptors in
// place of a statement's application descriptors.
#include <gtest/gtest.h>
#include <string.h>

#include <optional>
#include <string>
#include <vector>

#include "alloc_fault.h"
#include "stmt_fixture.h"
#include "base/codec.h"
#include "wpi/core/conn_nls.h"
#include "wpi/core/desc.h"
#include "wpi/core/msgbuf.h"
#include "wpi/stmt/stmt_hndl.h"
#include "wpi/core/wpi_mdl.h"
#include "wpi/core/wpi_stmt.h"
#include "wv/utl_version.h"
#include "wv_test.h"
#include "wv_peer_stmt.h"

namespace attr_test
{
namespace
{

using wpistmt::codes;

// Carries an integer attribute value in the pointer argument, which the set calls take with length
// 0; iv(3) passes 3 itself, not an address.
void *iv(int64_t v)
{
    return reinterpret_cast<void *>(static_cast<intptr_t>(v));
}

TEST(WpiEnvAttr, ModuleSettingsOnlyBeforeTheFirstEnvironment)
{
    wpitest::Started started;
    struct Case {
        int32_t attr;
        int64_t value;
        int16_t result;
    };
    // For each attribute a refused value comes before an accepted one. The calls use a null
    // environment, so no record can be kept and only the result is checked. 88888 and 4242 are
    // refused here.
    const Case cases[] = {
        {12346, 3, WSQL_ERROR},   {12346, 2, WSQL_SUCCESS}, {12345, 99, WSQL_ERROR},
        {12345, 1, WSQL_SUCCESS}, {12348, 841, WSQL_ERROR}, {12348, -779, WSQL_SUCCESS},
        {12350, 2, WSQL_ERROR},   {12350, 1, WSQL_SUCCESS}, {12349, 0, WSQL_ERROR},
        {88888, 1, WSQL_ERROR},   {4242, 0, WSQL_ERROR},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.attr);
        EXPECT_EQ(wpi_set_env_attr(nullptr, c.attr, iv(c.value), 0), c.result);
    }
    // 12346 was last accepted as 2, 12348 as -779 and 12350 as 1; these are the values the three
    // module getters report.
    EXPECT_EQ(wpi_mdl_get_langid(), 2);
    EXPECT_EQ(wpi_mdl_get_tz(), -779);
    EXPECT_EQ(wpi_mdl_get_dec2doub(), 1);
    dhenv env = nullptr;
    ASSERT_EQ(wpi_alloc_env(&env), WSQL_SUCCESS);
    int32_t lang = -1;
    // A new environment starts from the module setting, so it reads back 2.
    EXPECT_EQ(wpi_get_env_attr(env, 12346, &lang, 4, nullptr), WSQL_SUCCESS);
    EXPECT_EQ(lang, 2);
    // Now the settings are in use: refused, without a record to carry.
    EXPECT_EQ(wpi_set_env_attr(nullptr, 12346, iv(0), 0), WSQL_ERROR);
    EXPECT_EQ(wpi_mdl_get_langid(), 2);
    wpi_set_env_attr(env, 12346, iv(0), 0);
    EXPECT_EQ(wpi_free_env(env), WSQL_SUCCESS);
}

TEST(WpiEnvAttr, WithAHandle)
{
    wpitest::Started started;
    dhenv env = nullptr;
    ASSERT_EQ(wpi_alloc_env(&env), WSQL_SUCCESS);
    struct Case {
        int32_t attr;
        int64_t value;
        int16_t result;
        std::vector<int32_t> recs;
    };
    // With a handle, 88888 is accepted although it was refused with a null handle, while 12347 and
    // 12348 are refused with INVALID_ATTR.
    const Case sets[] = {
        {12345, 99, WSQL_ERROR, {WPI_ERR_INVALID_PARAMETER}},
        {12345, 2, WSQL_SUCCESS, {}},
        {12346, 3, WSQL_ERROR, {WPI_ERR_INVALID_PARAMETER}},
        {12346, 1, WSQL_SUCCESS, {}},
        {12347, 1, WSQL_ERROR, {WPI_ERR_INVALID_ATTR}},
        {12348, 0, WSQL_ERROR, {WPI_ERR_INVALID_ATTR}},
        {88888, 7, WSQL_SUCCESS, {}},
        {1, 0, WSQL_ERROR, {WPI_ERR_INVALID_ATTR}},
    };
    for (const Case &c : sets) {
        SCOPED_TRACE(c.attr);
        EXPECT_EQ(wpi_set_env_attr(env, c.attr, iv(c.value), 0), c.result);
        // Each call leaves only its own records, so an accepted call right after a refused one
        // shows none.
        EXPECT_EQ(codes(WSQL_HANDLE_ENV, env), c.recs);
    }
    struct Read {
        int32_t attr;
        int32_t buffer_len;
        bool null_buffer;
        int16_t result;
        int32_t len;
        int32_t value;
        std::vector<int32_t> recs;
    };
    // 12345 and 12346 read back the 2 and 1 accepted above. 12348 writes 2 bytes into a 4-byte
    // buffer. A null buffer or a negative length is refused before anything is written.
    const Read reads[] = {
        {12345, 4, false, WSQL_SUCCESS, 4, 2, {}},
        {12346, 4, false, WSQL_SUCCESS, 4, 1, {}},
        {12348, 4, false, WSQL_SUCCESS, 2, wpi_mdl_get_tz(), {}},
        {12347, 4, false, WSQL_ERROR, -1, 0, {WPI_ERR_INVALID_ATTR}},
        {12345, 4, true, WSQL_ERROR, -1, 0, {WPI_ERR_INVALID_DATA_BUFFER}},
        {12345, -1, false, WSQL_ERROR, -1, 0, {WPI_ERR_INVALID_DATA_BUFFER}},
    };
    for (const Read &r : reads) {
        SCOPED_TRACE(r.attr);
        int32_t value = 0;
        // len starts at -1, so a refused read that leaves it untouched shows -1.
        int32_t len = -1;
        EXPECT_EQ(
            wpi_get_env_attr(env, r.attr, r.null_buffer ? nullptr : &value, r.buffer_len, &len),
            r.result);
        EXPECT_EQ(len, r.len);
        if (r.result == WSQL_SUCCESS) {
            // On a little-endian host a 2-byte write into the zeroed int32 fills its low half. The
            // time zone -779 leaves 64757 in value, and the int16 cast turns it back into -779.
            EXPECT_EQ(r.len == 2 ? static_cast<int16_t>(value) : value, r.value);
        }
        EXPECT_EQ(codes(WSQL_HANDLE_ENV, env), r.recs);
    }
    EXPECT_EQ(wpi_free_env(env), WSQL_SUCCESS);
}

// The tables use the fixture's con_ as the logged-in connection; this class adds two readers.
class WpiAttr : public wpistmt::StmtTest
{
  protected:
    // An attribute read as int32 (0 when it is not one).
    int32_t read_i32(dhcon con, int32_t attr)
    {
        int32_t v = 0;
        wpi_get_con_attr(con, attr, &v, 4, nullptr);
        return v;
    }
    std::string read_text(dhcon con, int32_t attr)
    {
        // t starts empty, so a refused read returns "". The key-file password case relies on this
        // to expect "".
        char t[600] = "";
        wpi_get_con_attr(con, attr, t, sizeof t, nullptr);
        return t;
    }
};

TEST_F(WpiAttr, ConnectionAttributes)
{
    dhcon off = nullptr; // never logged in
    ASSERT_EQ(wpi_alloc_con(env_, &off), WSQL_SUCCESS);
    // Taken before the table runs, so the refused UTF-16 case can check that the code page is
    // still the starting one.
    const int32_t local = static_cast<wpi_con *>(off)->cnvt_info.local_code;
    struct Case {
        const char *name;
        bool logged_in;
        int32_t attr;
        int64_t value;
        const char *text; // a text value (WSQL_NTS) in place of value
        int16_t result;
        std::vector<int32_t> recs;
        std::optional<int32_t> read_back;
        const char *text_back;
    };
    // Cases run in order on shared handles, and some depend on the one before. "isolation
    // unchanged" reuses the 3 just set, the too-long application name reads back "report", and the
    // slash-only directory reads back "/etc/wv". Reordering the table breaks these read-backs.
    const Case cases[] = {
        {"query time-out cut to the limit",
         false,
         0,
         3000000000LL,
         nullptr,
         WSQL_SUCCESS_WITH_INFO,
         {70007},
         std::nullopt,
         nullptr},
        {"trace is not built",
         false,
         104,
         1,
         nullptr,
         WSQL_ERROR,
         {WPI_ERR_NOT_IMPLEMENTED},
         std::nullopt,
         nullptr},
        {"access mode out of range",
         false,
         101,
         2,
         nullptr,
         WSQL_ERROR,
         {WPI_ERR_ATTR_VALUE},
         0,
         nullptr},
        {"access mode before login", false, 101, 1, nullptr, WSQL_SUCCESS, {}, 1, nullptr},
        {"isolation 2", true, 108, 2, nullptr, WSQL_ERROR, {WPI_ERR_ATTR_VALUE}, 1, nullptr},
        {"isolation 3 on a session", true, 108, 3, nullptr, WSQL_SUCCESS, {}, 3, nullptr},
        {"isolation unchanged sends nothing", true, 108, 3, nullptr, WSQL_SUCCESS, {}, 3, nullptr},
        {"catalog is read-only",
         true,
         109,
         0,
         nullptr,
         WSQL_ERROR,
         {WPI_ERR_ATTR_READONLY},
         std::nullopt,
         nullptr},
        {"port on a session",
         true,
         12350,
         6000,
         nullptr,
         WSQL_ERROR,
         {WPI_ERR_CONNECTION_IN_USE},
         std::nullopt,
         nullptr},
        {"port past 65535",
         false,
         12350,
         70000,
         nullptr,
         WSQL_ERROR,
         {WPI_ERR_INVALID_PARAMETER},
         std::nullopt,
         nullptr},
        {"port before login", false, 12350, 6000, nullptr, WSQL_SUCCESS, {}, std::nullopt, nullptr},
        {"UTF-16 as local code page",
         false,
         12345,
         12,
         nullptr,
         WSQL_ERROR,
         {WPI_ERR_INVALID_PARAMETER},
         local,
         nullptr},
        {"language 3",
         false,
         12346,
         3,
         nullptr,
         WSQL_ERROR,
         {WPI_ERR_INVALID_PARAMETER},
         std::nullopt,
         nullptr},
        {"language 1", false, 12346, 1, nullptr, WSQL_SUCCESS, {}, 1, nullptr},
        {"statement pool off", false, 12359, 0, nullptr, WSQL_SUCCESS, {}, 0, nullptr},
        {"schema with a comma",
         false,
         12354,
         0,
         "S1,LOGIN_MODE=1",
         WSQL_ERROR,
         {WPI_ERR_INVALID_PARAMETER},
         std::nullopt,
         nullptr},
        {"schema with '='",
         false,
         12354,
         0,
         "A=B",
         WSQL_ERROR,
         {WPI_ERR_INVALID_PARAMETER},
         std::nullopt,
         nullptr},
        {"empty schema",
         false,
         12354,
         0,
         "",
         WSQL_ERROR,
         {WPI_ERR_INVALID_PARAMETER},
         std::nullopt,
         nullptr},
        {"proxy client with a comma",
         false,
         12429,
         0,
         "a,b",
         WSQL_ERROR,
         {WPI_ERR_INVALID_PARAMETER},
         std::nullopt,
         nullptr},
        {"application name", false, 12357, 0, "report", WSQL_SUCCESS, {}, std::nullopt, "report"},
        {"application name too long",
         false,
         12357,
         0,
         "0123456789012345678901234567890123456789012345678901234567890123456789012345678901234"
         "567890123456789012345678901234567890123456789",
         WSQL_ERROR,
         {WPI_ERR_INVALID_PARAMETER},
         std::nullopt,
         "report"},
        {"password of the key file is never read",
         false,
         12402,
         0,
         "secret",
         WSQL_SUCCESS,
         {},
         std::nullopt,
         ""},
        {"rw percent without rw separation",
         false,
         12409,
         50,
         nullptr,
         WSQL_SUCCESS_WITH_INFO,
         {70007},
         std::nullopt,
         nullptr},
        {"rw separation 2",
         false,
         12408,
         2,
         nullptr,
         WSQL_ERROR,
         {WPI_ERR_ATTR_VALUE},
         std::nullopt,
         nullptr},
        {"cursor rollback 3",
         false,
         12410,
         3,
         nullptr,
         WSQL_ERROR,
         {WPI_ERR_INVALID_PARAMETER},
         2,
         nullptr},
        {"UDP flag checked before the login state",
         true,
         12411,
         5,
         nullptr,
         WSQL_ERROR,
         {WPI_ERR_ATTR_VALUE},
         std::nullopt,
         nullptr},
        {"UDP flag on a session",
         true,
         12411,
         1,
         nullptr,
         WSQL_ERROR,
         {WPI_ERR_CONNECTION_IN_USE},
         std::nullopt,
         nullptr},
        {"transport kind 5",
         false,
         12413,
         5,
         nullptr,
         WSQL_ERROR,
         {WPI_ERR_ATTR_VALUE},
         std::nullopt,
         nullptr},
        {"quote replace on a session", true, 12427, 1, nullptr, WSQL_SUCCESS, {}, 1, nullptr},
        {"quote replace 2",
         true,
         12427,
         2,
         nullptr,
         WSQL_ERROR,
         {WPI_ERR_INVALID_PARAMETER},
         1,
         nullptr},
        {"service-file directory loses its slash",
         false,
         12431,
         0,
         "/etc/wv/",
         WSQL_SUCCESS,
         {},
         std::nullopt,
         "/etc/wv"},
        {"service-file directory of a slash only",
         false,
         12431,
         0,
         "/",
         WSQL_ERROR,
         {WPI_ERR_INVALID_PARAMETER},
         std::nullopt,
         "/etc/wv"},
        {"client version is read-only",
         false,
         12407,
         0,
         nullptr,
         WSQL_ERROR,
         {WPI_ERR_INVALID_ATTR},
         std::nullopt,
         nullptr},
        {"unknown",
         false,
         4711,
         0,
         nullptr,
         WSQL_ERROR,
         {WPI_ERR_INVALID_ATTR},
         std::nullopt,
         nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // logged_in picks the fixture's session con_; otherwise the case uses the never-logged-in
        // handle off.
        dhcon h = c.logged_in ? static_cast<dhcon>(con_) : off;
        peer_->clear_log();
        // A text case passes the string with WSQL_NTS; every other case passes the number itself
        // through iv with length 0.
        int16_t r = c.text != nullptr
                        ? wpi_set_con_attr(h, c.attr, const_cast<char *>(c.text), WSQL_NTS)
                        : wpi_set_con_attr(h, c.attr, iv(c.value), 0);
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(codes(WSQL_HANDLE_DBC, h), c.recs);
        // std::nullopt skips the int32 read-back. A value checks either that a refused set left
        // the old value in place or that an accepted one took.
        if (c.read_back) {
            EXPECT_EQ(read_i32(h, c.attr), *c.read_back);
        }
        if (c.text_back != nullptr) {
            EXPECT_EQ(read_text(h, c.attr), c.text_back);
        }
    }
    // The cut time-out reads back as the limit, in 8 bytes.
    int64_t timeout = 0;
    // The 3000000000 of the first case was cut to 2147483647, the largest int32, and reads back
    // whole from an 8-byte buffer.
    EXPECT_EQ(wpi_get_con_attr(off, 0, &timeout, 8, nullptr), WSQL_SUCCESS);
    EXPECT_EQ(timeout, 2147483647);
    EXPECT_EQ(wpi_free_con(off), WSQL_SUCCESS);
}

TEST_F(WpiAttr, ReadWidths)
{
    // The length written says the value's width: 8, 4 or 2 bytes, or a
    // text's full length.
    std::string version(64, '\0');
    int32_t vlen = 0;
    // The version's length is fetched first because its expected width below is the text length,
    // not a fixed size.
    ASSERT_EQ(wpi_get_con_attr(con_, 12407, version.data(), 64, &vlen), WSQL_SUCCESS);
    struct Case {
        int32_t attr;
        int32_t len;
    };
    const Case cases[] = {
        {0, 8},     {1, 8},     {101, 4},   {102, 4},   {103, 4},      {108, 4},
        {113, 4},   {10001, 4}, {12345, 4}, {12346, 4}, {12348, 2},    {12350, 2},
        {12358, 4}, {12359, 4}, {12360, 2}, {12403, 4}, {12410, 4},    {12411, 4},
        {12412, 4}, {12413, 4}, {12420, 2}, {12422, 4}, {12424, 4},    {12425, 4},
        {12427, 4}, {12428, 4}, {12430, 2}, {13001, 4}, {12407, vlen},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.attr);
        char buf[128];
        int32_t len = -1;
        int16_t r = wpi_get_con_attr(con_, c.attr, buf, sizeof buf, &len);
        // Info results are allowed, since this table checks only the written length.
        EXPECT_TRUE(r == WSQL_SUCCESS || r == WSQL_SUCCESS_WITH_INFO) << r;
        EXPECT_EQ(len, c.len);
    }
    // The reported length equals strlen of the text, so it does not count a terminator.
    EXPECT_EQ(vlen, static_cast<int32_t>(strlen(version.c_str())));
    int32_t auto_ipd = 0;
    ASSERT_EQ(wpi_get_con_attr(con_, 10001, &auto_ipd, 4, nullptr), WSQL_SUCCESS);
    EXPECT_EQ(auto_ipd, 1);
    // Secrets and the proxy-client option are never read.
    for (int32_t attr : {12402, 12406, 12429}) {
        char buf[600];
        EXPECT_EQ(wpi_get_con_attr(con_, attr, buf, sizeof buf, nullptr), WSQL_ERROR);
        EXPECT_EQ(codes(WSQL_HANDLE_DBC, con_), std::vector<int32_t>{WPI_ERR_INVALID_ATTR});
    }
}

// The client version is the library's fixed build text of 39 characters:
// whole in 40 bytes or more, cut with 70004 in fewer, its length 39 either
// way; the startup request carries its version part.
TEST_F(WpiAttr, ClientVersionIsTheBuildText)
{
    char whole[64] = "";
    int32_t len = 0;
    ASSERT_EQ(wpi_get_con_attr(con_, 12407, whole, sizeof whole, &len), WSQL_SUCCESS);
    const std::string text = whole;
    EXPECT_EQ(len, 39);
    ASSERT_EQ(text.size(), 39u);
    ASSERT_EQ(text[0], 'V');
    const size_t build = text.find("-Build(");
    ASSERT_NE(build, std::string::npos);
    // The part before "-Build(" must equal the library's global version number rendered as text.
    char number[UTL_VERSION_TEXT_LEN];
    utl_number_to_version(utl_global_version_to_number(), number);
    EXPECT_EQ(text.substr(0, build), number);
    struct Case {
        int32_t cap;
        int16_t result;
    };
    // 40 bytes hold the 39 characters plus a terminator, and 39 or fewer truncate. A cap of 1
    // leaves only the terminator.
    for (const Case &c : {Case{40, WSQL_SUCCESS}, Case{39, WSQL_SUCCESS_WITH_INFO},
                          Case{10, WSQL_SUCCESS_WITH_INFO}, Case{1, WSQL_SUCCESS_WITH_INFO}}) {
        SCOPED_TRACE(c.cap);
        // The '#' fill makes a missing terminator show up as trailing '#' in the compared text.
        std::string buf(64, '#');
        len = 0;
        EXPECT_EQ(wpi_get_con_attr(con_, 12407, buf.data(), c.cap, &len), c.result);
        EXPECT_EQ(len, 39);
        // A cap of 10 keeps 9 characters, with the tenth byte as the terminator; len still reports
        // the full 39.
        EXPECT_EQ(std::string(buf.c_str()), text.substr(0, static_cast<size_t>(c.cap) - 1));
        EXPECT_EQ(codes(WSQL_HANDLE_DBC, con_),
                  c.result == WSQL_SUCCESS ? std::vector<int32_t>{} : std::vector<int32_t>{70004});
    }
}

// Space truncation is the connection's (attribute 12422, 1 unless set), and
// every conversion context of the connection takes it.
TEST_F(WpiAttr, SpaceTruncationComesFromTheAttribute)
{
    dhcon off = nullptr;
    ASSERT_EQ(wpi_alloc_con(env_, &off), WSQL_SUCCESS);
    auto *con = static_cast<wpi_con *>(off);
    zone_info zone;
    // -1 stands for leaving the attribute unset, so the default 1 is expected; 0 and 1 are then
    // set in turn.
    for (int32_t v : {-1, 0, 1}) {
        SCOPED_TRACE(v);
        if (v >= 0) {
            ASSERT_EQ(wpi_set_con_attr(off, 12422, iv(v), 0), WSQL_SUCCESS);
        }
        const int32_t want = v < 0 ? 1 : v;
        EXPECT_EQ(read_i32(off, 12422), want);
        // The zone context is rebuilt after each change, so its space_trunc must follow the
        // connection attribute.
        wpi_init_zone_info(&zone, con);
        EXPECT_EQ(zone.space_trunc, want);
    }
    EXPECT_EQ(wpi_free_con(off), WSQL_SUCCESS);
}

// The own service-name directory belongs to the session: logout empties it;
// a failed login keeps it for the next attempt.
TEST_F(WpiAttr, LogoutEmptiesTheOwnServiceDirectory)
{
    wvtest::TempDir own;
    dhcon h = nullptr;
    ASSERT_EQ(wpi_alloc_con(env_, &h), WSQL_SUCCESS);
    ASSERT_EQ(wpi_set_con_attr(h, 12431, const_cast<char *>(own.path().c_str()), WSQL_NTS),
              WSQL_SUCCESS);
    const int32_t timeout = 500;
    ASSERT_EQ(wpi_set_con_attr(h, 103, iv(timeout), 0), WSQL_SUCCESS);
    // This login must fail, and the directory set before it must still read back afterwards.
    EXPECT_EQ(wpi_login(h, "127.0.0.1:1", "scott", "Tiger12345"), WSQL_ERROR);
    EXPECT_EQ(read_text(h, 12431), own.path());
    const std::string addr = "127.0.0.1:" + std::to_string(peer_->port());
    ASSERT_EQ(wpi_login(h, addr.c_str(), "scott", "Tiger12345"), WSQL_SUCCESS);
    EXPECT_EQ(read_text(h, 12431), own.path());
    ASSERT_EQ(wpi_logout(h), WSQL_SUCCESS);
    // Only the logout clears the directory; the successful login before it did not.
    EXPECT_EQ(read_text(h, 12431), "");
    EXPECT_EQ(wpi_free_con(h), WSQL_SUCCESS);
}

TEST_F(WpiAttr, IsolationGoesToTheServer)
{
    peer_->clear_log();
    // Setting the same level twice sends one request, because the second call finds the level
    // unchanged.
    ASSERT_EQ(wpi_set_con_attr(con_, 108, iv(3), 0), WSQL_SUCCESS);
    ASSERT_EQ(wpi_set_con_attr(con_, 108, iv(3), 0), WSQL_SUCCESS);
    auto log = peer_->requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].code, CMD_SET_ISO_LEVEL);
    // The level travels in the header's command fields as a little-endian 32-bit value.
    EXPECT_EQ(wv::load_le32(log[0].header.data() + MSG_HDR_CMD_FIELDS), 3u);

    // The server refuses: nothing is stored.
    wvpeer::Reply no;
    no.ret_code = -6503;
    // script_once makes only the next isolation request fail with -6503. The connection carries
    // that code, and the stored level stays 3.
    peer_->script_once(CMD_SET_ISO_LEVEL, no);
    EXPECT_EQ(wpi_set_con_attr(con_, 108, iv(1), 0), WSQL_ERROR);
    EXPECT_EQ(codes(WSQL_HANDLE_DBC, con_), std::vector<int32_t>{-6503});
    EXPECT_EQ(read_i32(con_, 108), 3);
}

// The access mode of a running session changes on the server through a
// statement of the library's own, which is gone afterwards; a refusal keeps
// the mode and hands the server's record to the connection.
TEST_F(WpiAttr, AccessModeOfASessionRunsOnTheServer)
{
    // The (1) call succeeds. The (0) call fails with -5501 the first time and, with fail_times 1,
    // succeeds the next.
    wvpeer::SqlResult call;
    call.kind = 201; // a procedure call
    wvpeer::SqlResult refused = call;
    refused.fail_code = -5501;
    refused.fail_times = 1;
    wvpeer::serve_sql(
        *peer_, {{"SP_SET_SESSION_READONLY(1)", call}, {"SP_SET_SESSION_READONLY(0)", refused}});
    // Collects the SQL text of each prepare request, up to its first NUL and never past the end of
    // the body.
    auto texts = [this] {
        std::vector<std::string> out;
        for (const auto &r : peer_->requests())
            if (r.code == CMD_PREPARE)
                out.emplace_back(
                    reinterpret_cast<const char *>(r.body.data()),
                    strnlen(reinterpret_cast<const char *>(r.body.data()), r.body.size()));
        return out;
    };
    ASSERT_EQ(read_i32(con_, 101), 0);
    peer_->clear_log();
    EXPECT_EQ(wpi_set_con_attr(con_, 101, iv(1), 0), WSQL_SUCCESS);
    EXPECT_EQ(texts(), std::vector<std::string>{"SP_SET_SESSION_READONLY(1)"});
    EXPECT_EQ(read_i32(con_, 101), 1);
    // No statement is left on the connection after the internal one ran.
    EXPECT_EQ(con_->stmts.first, nullptr);
    // Unchanged: nothing is sent.
    peer_->clear_log();
    EXPECT_EQ(wpi_set_con_attr(con_, 101, iv(1), 0), WSQL_SUCCESS);
    EXPECT_TRUE(texts().empty());

    // There is no clear_log between here and the end, so both attempts of the (0) call appear in
    // the final list. The refused attempt keeps mode 1.
    EXPECT_EQ(wpi_set_con_attr(con_, 101, iv(0), 0), WSQL_ERROR);
    EXPECT_EQ(codes(WSQL_HANDLE_DBC, con_), std::vector<int32_t>{-5501});
    EXPECT_EQ(read_i32(con_, 101), 1);
    EXPECT_EQ(con_->stmts.first, nullptr);
    EXPECT_EQ(wpi_set_con_attr(con_, 101, iv(0), 0), WSQL_SUCCESS);
    EXPECT_EQ(read_i32(con_, 101), 0);
    EXPECT_EQ(texts(), (std::vector<std::string>{"SP_SET_SESSION_READONLY(0)",
                                                 "SP_SET_SESSION_READONLY(0)"}));
}

TEST_F(WpiAttr, AutocommitOverAFailingCommitStaysOff)
{
    ASSERT_EQ(wpi_set_con_attr(con_, 102, iv(0), 0), WSQL_SUCCESS);
    // With the transaction marked open, turning autocommit on sends a commit, and the next line
    // scripts that commit to fail.
    con_->trx_clean = 0; // a transaction is open
    wvpeer::Reply no;
    no.ret_code = -6001;
    peer_->script_once(CMD_COMMIT, no);
    EXPECT_EQ(wpi_set_con_attr(con_, 102, iv(1), 0), WSQL_ERROR);
    // The server's -6001 comes first, then the library's own record for an unknown transaction
    // state.
    EXPECT_EQ(codes(WSQL_HANDLE_DBC, con_),
              (std::vector<int32_t>{-6001, WPI_ERR_TRX_STATE_UNKNOWN}));
    EXPECT_EQ(read_i32(con_, 102), 0);
    // The next commit goes through and turns it on.
    peer_->clear_log();
    EXPECT_EQ(wpi_set_con_attr(con_, 102, iv(1), 0), WSQL_SUCCESS);
    // Exactly one commit went out since the log was cleared.
    EXPECT_EQ(sent(CMD_COMMIT), 1u);
    EXPECT_EQ(read_i32(con_, 102), 1);
    // 2 is refused as an attribute value.
    EXPECT_EQ(wpi_set_con_attr(con_, 102, iv(2), 0), WSQL_ERROR);
    EXPECT_EQ(codes(WSQL_HANDLE_DBC, con_), std::vector<int32_t>{WPI_ERR_ATTR_VALUE});
}

TEST_F(WpiAttr, ServerOptionsAreAppendedAndKept)
{
    dhcon h = nullptr;
    ASSERT_EQ(wpi_alloc_con(env_, &h), WSQL_SUCCESS);
    auto *c = static_cast<wpi_con *>(h);
    // The schema and the proxy client are joined into svr_opts as NAME=value parts separated by a
    // comma.
    ASSERT_EQ(wpi_set_con_attr(h, 12354, const_cast<char *>("SYSDBA"), WSQL_NTS), WSQL_SUCCESS);
    std::string proxy(128, 'p');
    // 128 characters passed with an explicit length are accepted.
    ASSERT_EQ(wpi_set_con_attr(h, 12429, proxy.data(), 128), WSQL_SUCCESS);
    EXPECT_EQ(std::string(c->svr_opts, c->svr_opts_len), "SCHEMA=SYSDBA,PROXY_CLIENT=" + proxy);
    // A length of 129 reaches the string's terminating NUL, which std::string keeps readable. It
    // is refused, and svr_opts stays as it was.
    EXPECT_EQ(wpi_set_con_attr(h, 12429, proxy.data(), 129), WSQL_ERROR);
    EXPECT_EQ(std::string(c->svr_opts, c->svr_opts_len), "SCHEMA=SYSDBA,PROXY_CLIENT=" + proxy);
    EXPECT_EQ(wpi_free_con(h), WSQL_SUCCESS);
}

TEST_F(WpiAttr, CompressionNeedsItsLibrary)
{
    dhcon h = nullptr;
    ASSERT_EQ(wpi_alloc_con(env_, &h), WSQL_SUCCESS);
    // The module's function id is saved and put back at the end. Only EXPECTs run in between, so
    // the restore is always reached.
    uint8_t loaded = wpi_mdl_get_msgcpr_fun_id();
    wpi_mdl_set_msgcpr_fun_id(255); // no compression library
    EXPECT_EQ(wpi_set_con_attr(h, 12358, iv(1), 0), WSQL_ERROR);
    EXPECT_EQ(codes(WSQL_HANDLE_DBC, h), std::vector<int32_t>{WPI_ERR_NO_COMPRESS});
    wpi_mdl_set_msgcpr_fun_id(0);
    EXPECT_EQ(wpi_set_con_attr(h, 12358, iv(1), 0), WSQL_SUCCESS);
    // With id 0, value 1 stores compress 2 in the server key and reads back as 1; value 7 is
    // accepted but reads back as 0.
    EXPECT_EQ(static_cast<wpi_con *>(h)->svr->key.compress, 2);
    EXPECT_EQ(read_i32(h, 12358), 1);
    EXPECT_EQ(wpi_set_con_attr(h, 12358, iv(7), 0), WSQL_SUCCESS);
    EXPECT_EQ(read_i32(h, 12358), 0);
    wpi_mdl_set_msgcpr_fun_id(loaded);
    EXPECT_EQ(wpi_free_con(h), WSQL_SUCCESS);
}

// What the application set by attribute outlives a logout and a failed
// login: the next login is made with it, not with the module's values.
TEST_F(WpiAttr, ApplicationSettingsOutliveLogoutAndFailedLogin)
{
    dhcon h = nullptr;
    ASSERT_EQ(wpi_alloc_con(env_, &h), WSQL_SUCCESS);
    auto *c = static_cast<wpi_con *>(h);
    const std::string addr = "127.0.0.1:" + std::to_string(peer_->port());
    // These are arrays, not literals, because the set call takes a non-const pointer.
    char cert[] = "/no/such/cert.pem";
    char shake[] = "SM4_CBC";
    // A login and its logout.
    ASSERT_EQ(wpi_set_con_attr(h, 103, iv(4321), 0), WSQL_SUCCESS);
    ASSERT_EQ(wpi_login(h, addr.c_str(), "scott", "Tiger12345"), WSQL_SUCCESS);
    ASSERT_EQ(wpi_logout(h), WSQL_SUCCESS);
    // The time-out set before the login survives its logout, and the transport kind is still the
    // module's.
    EXPECT_EQ(read_i32(h, 103), 4321);
    EXPECT_EQ(read_i32(h, 12413), wpi_mdl_get_inet_type());
    // Logins that fail: over a transport no server listens on, and with a
    // login certificate and handshake cipher that cannot be used.
    ASSERT_EQ(wpi_set_con_attr(h, 12408, iv(4), 0), WSQL_SUCCESS);
    ASSERT_EQ(wpi_set_con_attr(h, 12409, iv(60), 0), WSQL_SUCCESS);
    auto expect_kept = [&](const char *when, int32_t inet) {
        SCOPED_TRACE(when);
        EXPECT_EQ(read_i32(h, 103), 4321);
        EXPECT_EQ(c->rw_separate, 4);
        EXPECT_EQ(c->rw_percent, 60);
        EXPECT_EQ(read_i32(h, 12413), inet);
    };
    // Transport 3 with 12411 set makes the login fail; every value set before it must remain.
    ASSERT_EQ(wpi_set_con_attr(h, 12413, iv(3), 0), WSQL_SUCCESS);
    ASSERT_EQ(wpi_set_con_attr(h, 12411, iv(1), 0), WSQL_SUCCESS);
    EXPECT_EQ(wpi_login(h, addr.c_str(), "scott", "Tiger12345"), WSQL_ERROR);
    expect_kept("after a failed login", 3);
    EXPECT_EQ(read_i32(h, 12411), 1);
    ASSERT_EQ(wpi_set_con_attr(h, 12413, iv(0), 0), WSQL_SUCCESS);
    // The transport goes back to 0, but the certificate path does not exist, so this login fails
    // too. Both texts read back unchanged.
    ASSERT_EQ(wpi_set_con_attr(h, 12415, cert, WSQL_NTS), WSQL_SUCCESS);
    ASSERT_EQ(wpi_set_con_attr(h, 12426, shake, WSQL_NTS), WSQL_SUCCESS);
    EXPECT_EQ(wpi_login(h, addr.c_str(), "scott", "Tiger12345"), WSQL_ERROR);
    expect_kept("after a failed login with a certificate", 0);
    EXPECT_EQ(read_text(h, 12415), cert);
    EXPECT_EQ(read_text(h, 12426), shake);
    EXPECT_EQ(wpi_free_con(h), WSQL_SUCCESS);
    // A new connection starts from the module's values again.
    ASSERT_EQ(wpi_alloc_con(env_, &h), WSQL_SUCCESS);
    // A freshly allocated connection reads the module's transport kind and does not carry the
    // certificate of the freed one.
    EXPECT_EQ(read_i32(h, 12413), wpi_mdl_get_inet_type());
    EXPECT_NE(read_text(h, 12415), cert);
    EXPECT_EQ(wpi_free_con(h), WSQL_SUCCESS);
}

TEST_F(WpiAttr, StatementAttributes)
{
    dhstmt s = nullptr;
    ASSERT_EQ(wpi_alloc_stmt(con_, &s), WSQL_SUCCESS);
    auto *st = static_cast<wpi_stmt *>(s);
    const int32_t local = st->local_code;
    struct Case {
        const char *name;
        bool cursor_open;
        int32_t attr;
        int64_t value;
        int16_t result;
        std::vector<int32_t> recs;
        int32_t read_attr;
        std::optional<int64_t> read_back;
    };
    const int64_t kMax = -1; // the largest 64-bit value, as read back
    // Cases run in order on one statement and build on each other: "... and concurrency 1" reads
    // the concurrency that sensitivity 1 set, and "then concurrency 2" acts on the cursor type 3
    // set just before. read_attr may differ from attr to reach a linked attribute, as rowset size
    // 9 reporting the 20 set on 27.
    const Case cases[] = {
        {"sensitivity 1: static, read-only", false, -2, 1, WSQL_SUCCESS, {}, 6, 3},
        {"... and concurrency 1", false, -2, 1, WSQL_SUCCESS, {}, 7, 1},
        {"sensitivity 3", false, -2, 3, WSQL_ERROR, {WPI_ERR_ATTR_VALUE}, -2, 1},
        {"cursor type 3 with concurrency 1: insensitive", false, 6, 3, WSQL_SUCCESS, {}, -2, 1},
        {"then concurrency 2: sensitivity 0", false, 7, 2, WSQL_SUCCESS, {}, -2, 0},
        {"cursor type while a cursor is open",
         true,
         6,
         0,
         WSQL_ERROR,
         {WPI_ERR_CURSOR_STATE},
         6,
         3},
        {"concurrency while a cursor is open",
         true,
         7,
         1,
         WSQL_ERROR,
         {WPI_ERR_CURSOR_STATE},
         7,
         2},
        {"cursor type 4", false, 6, 4, WSQL_ERROR, {WPI_ERR_ATTR_VALUE}, 6, 3},
        {"query time-out cut",
         false,
         0,
         3000000000LL,
         WSQL_SUCCESS_WITH_INFO,
         {70007},
         0,
         2147483647},
        {"max rows 0 is no limit", false, 1, 0, WSQL_SUCCESS, {}, 1, 0},
        {"no-scan always off", false, 2, 1, WSQL_SUCCESS_WITH_INFO, {70007}, 2, 0},
        {"asynchronous execution",
         false,
         4,
         1,
         WSQL_ERROR,
         {WPI_ERR_NOT_IMPLEMENTED},
         4,
         std::nullopt},
        {"retrieve data 0", false, 11, 0, WSQL_SUCCESS_WITH_INFO, {70007}, 11, 1},
        {"bookmarks 3", false, 12, 3, WSQL_ERROR, {WPI_ERR_INVALID_PARAMETER}, 12, 0},
        {"row number is read-only",
         false,
         14,
         1,
         WSQL_ERROR,
         {WPI_ERR_ATTR_READONLY},
         14,
         std::nullopt},
        {"row array size 0", false, 27, 0, WSQL_ERROR, {WPI_ERR_ATTR_VALUE}, 27, 1},
        {"row array size negative", false, 27, -1, WSQL_ERROR, {WPI_ERR_ATTR_VALUE}, 9, 1},
        {"rowset size negative", false, 9, kMax, WSQL_ERROR, {WPI_ERR_ATTR_VALUE}, 27, 1},
        {"row array size 20", false, 27, 20, WSQL_SUCCESS, {}, 9, 20},
        {"negative row bind type", false, 5, -8, WSQL_ERROR, {WPI_ERR_ATTR_VALUE}, 5, 0},
        {"negative parameter indicator bind type",
         false,
         20004,
         -1,
         WSQL_ERROR,
         {WPI_ERR_ATTR_VALUE},
         20004,
         0},
        {"row bind type 24", false, 5, 24, WSQL_SUCCESS, {}, 5, 24},
        {"parameter set size negative", false, 22, -5, WSQL_ERROR, {WPI_ERR_ATTR_VALUE}, 22, 1},
        {"parameter set size 0", false, 22, 0, WSQL_ERROR, {WPI_ERR_ATTR_VALUE}, 22, 1},
        {"parameter set size 4", false, 22, 4, WSQL_SUCCESS, {}, 22, 4},
        {"implementation descriptors are read-only",
         false,
         10012,
         0,
         WSQL_ERROR,
         {WPI_ERR_ATTR_READONLY},
         10014,
         0},
        {"SQL code page UTF-16",
         false,
         20000,
         12,
         WSQL_ERROR,
         {WPI_ERR_INVALID_PARAMETER},
         20000,
         local},
        {"SQL code page 99",
         false,
         20000,
         99,
         WSQL_ERROR,
         {WPI_ERR_INVALID_PARAMETER},
         20000,
         local},
        {"SQL code page GBK", false, 20000, 2, WSQL_SUCCESS, {}, 20000, 2},
        {"fetch package without support",
         false,
         20005,
         100,
         WSQL_SUCCESS_WITH_INFO,
         {70007},
         20005,
         0},
        {"quote replace 2", false, 12427, 2, WSQL_ERROR, {WPI_ERR_INVALID_PARAMETER}, 12427, 0},
        {"maximum batch errors are not readable",
         false,
         20002,
         5,
         WSQL_SUCCESS,
         {},
         20002,
         std::nullopt},
        {"unknown", false, 13, 0, WSQL_ERROR, {WPI_ERR_INVALID_ATTR}, 13, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // cursor_open is written directly, so the cursor-state checks run without executing a
        // query.
        st->cursor_open = c.cursor_open ? 1 : 0;
        EXPECT_EQ(wpi_set_stmt_attr(s, c.attr, iv(c.value), 0), c.result);
        EXPECT_EQ(codes(WSQL_HANDLE_STMT, s), c.recs);
        int64_t v = 0;
        int32_t len = 0;
        // An 8-byte buffer takes any width. A 4-byte result is compared through an int32 cast of
        // the zeroed v.
        int16_t rr = wpi_get_stmt_attr(s, c.read_attr, &v, 8, &len);
        if (c.read_back) {
            ASSERT_EQ(rr, WSQL_SUCCESS);
            EXPECT_EQ(len == 4 ? static_cast<int32_t>(v) : v, *c.read_back);
        } else {
            // Without a read-back value, the read itself must be refused.
            EXPECT_EQ(rr, WSQL_ERROR);
        }
    }
    // Reset so the checks below run with no cursor.
    st->cursor_open = 0;
    // Row number without an open cursor.
    int64_t v = 0;
    EXPECT_EQ(wpi_get_stmt_attr(s, 14, &v, 8, nullptr), WSQL_ERROR);
    EXPECT_EQ(codes(WSQL_HANDLE_STMT, s), std::vector<int32_t>{WPI_ERR_CURSOR_STATE});
    EXPECT_EQ(wpi_get_stmt_attr(s, 0, nullptr, 8, nullptr), WSQL_ERROR);
    EXPECT_EQ(codes(WSQL_HANDLE_STMT, s), std::vector<int32_t>{WPI_ERR_INVALID_DATA_BUFFER});
    // With fetch-package support the value is clamped.
    con_->fetch_pkg_size = 64;
    EXPECT_EQ(wpi_set_stmt_attr(s, 20005, iv(10), 0), WSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(st->fetch_pkg_size, 32);
    EXPECT_EQ(wpi_set_stmt_attr(s, 20005, iv(1000), 0), WSQL_SUCCESS);
    EXPECT_EQ(st->fetch_pkg_size, 1000);
    // A disabled statement answers as a wrong handle.
    wpi_unable_stmts(con_);
    EXPECT_EQ(wpi_set_stmt_attr(s, 0, iv(1), 0), WSQL_INVALID_HANDLE);
    EXPECT_EQ(wpi_get_stmt_attr(s, 0, &v, 8, nullptr), WSQL_INVALID_HANDLE);
    EXPECT_EQ(wpi_free_stmt(s), WSQL_SUCCESS);
}

// Statements sharing an explicit descriptor grow its records under the
// descriptor's mutex: every allocation a binding makes for the new records
// finds the mutex taken.
TEST_F(WpiAttr, SharedDescriptorGrowsUnderItsMutex)
{
    dhstmt a = nullptr, b = nullptr;
    dhdesc d = nullptr;
    ASSERT_EQ(wpi_alloc_stmt(con_, &a), WSQL_SUCCESS);
    ASSERT_EQ(wpi_alloc_stmt(con_, &b), WSQL_SUCCESS);
    ASSERT_EQ(wpi_alloc_desc(con_, &d), WSQL_SUCCESS);
    auto *desc = static_cast<wpi_desc *>(d);
    // a and b both take d through 10010, and b also through 10011, so both bindings below grow the
    // same d.
    ASSERT_EQ(wpi_set_stmt_attr(a, 10010, d, 0), WSQL_SUCCESS);
    ASSERT_EQ(wpi_set_stmt_attr(b, 10010, d, 0), WSQL_SUCCESS);
    ASSERT_EQ(wpi_set_stmt_attr(b, 10011, d, 0), WSQL_SUCCESS);
    struct Seen {
        wpi_desc *desc;
        int free = 0, held = 0;
    } seen{desc};
    // The statement's own parameter records are its alone: made beforehand.
    ASSERT_GE(wpi_set_desc_count(&static_cast<wpi_stmt *>(b)->ipd, 90), 0);
    allocfault::on_alloc(
        [](void *arg) {
            auto *s = static_cast<Seen *>(arg);
            // A result of 1 means the try took the mutex, so it had been free. It is released at
            // once and counted as free; any other result counts as held.
            if (os_mutex2_try_enter(&s->desc->mutex) == 1) {
                os_mutex2_exit(&s->desc->mutex);
                s->free++;
            } else {
                s->held++;
            }
        },
        &seen);
    int32_t v = 0;
    int64_t ind = 0;
    const int16_t by_col = wpi_bind_col(a, 40, WSQL_C_SLONG, &v, 4, &ind);
    const int16_t by_param =
        wpi_bind_param(b, 90, WSQL_PARAM_INPUT, WSQL_C_SLONG, 7, 0, 0, &v, 4, &ind);
    // The hook is cleared before the checks and the frees, so only the two bindings' allocations
    // are counted.
    allocfault::on_alloc(nullptr, nullptr);
    EXPECT_EQ(by_col, WSQL_SUCCESS);
    EXPECT_EQ(by_param, WSQL_SUCCESS);
    // Column 40 and parameter 90 both grow d, which ends with 90 records.
    EXPECT_EQ(desc->count, 90);
    // At least one allocation happened, and none found the mutex free.
    EXPECT_GT(seen.held, 0);
    EXPECT_EQ(seen.free, 0);
    EXPECT_EQ(wpi_free_stmt(a), WSQL_SUCCESS);
    EXPECT_EQ(wpi_free_stmt(b), WSQL_SUCCESS);
    EXPECT_EQ(wpi_free_desc(d), WSQL_SUCCESS);
}

TEST_F(WpiAttr, ExplicitDescriptorAsApplicationDescriptors)
{
    dhstmt a = nullptr, b = nullptr;
    dhdesc d = nullptr;
    ASSERT_EQ(wpi_alloc_stmt(con_, &a), WSQL_SUCCESS);
    ASSERT_EQ(wpi_alloc_stmt(con_, &b), WSQL_SUCCESS);
    ASSERT_EQ(wpi_alloc_desc(con_, &d), WSQL_SUCCESS);
    auto *sa = static_cast<wpi_stmt *>(a);
    auto *sb = static_cast<wpi_stmt *>(b);
    auto *desc = static_cast<wpi_desc *>(d);
    ASSERT_EQ(wpi_set_stmt_attr(a, 10010, d, 0), WSQL_SUCCESS);
    ASSERT_EQ(wpi_set_stmt_attr(a, 10011, d, 0), WSQL_SUCCESS);
    ASSERT_EQ(wpi_set_stmt_attr(b, 10010, d, 0), WSQL_SUCCESS);
    EXPECT_EQ(desc->n_users, 2u) << "a statement using it twice is listed once";
    void *got = nullptr;
    ASSERT_EQ(wpi_get_stmt_attr(a, 10011, &got, 8, nullptr), WSQL_SUCCESS);
    EXPECT_EQ(got, d);
    // Attributes of the application descriptors land in the explicit one.
    ASSERT_EQ(wpi_set_stmt_attr(b, 27, iv(9), 0), WSQL_SUCCESS);
    EXPECT_EQ(desc->array_size, 9);

    // Not a descriptor of the application, or of another connection.
    ASSERT_EQ(wpi_get_stmt_attr(a, 10012, &got, 8, nullptr), WSQL_SUCCESS);
    EXPECT_EQ(wpi_set_stmt_attr(b, 10011, got, 0), WSQL_ERROR);
    EXPECT_EQ(codes(WSQL_HANDLE_STMT, b), std::vector<int32_t>{WPI_ERR_ATTR_VALUE});
    EXPECT_EQ(wpi_free_desc(got), WSQL_ERROR);
    EXPECT_EQ(codes(WSQL_HANDLE_DESC, got), std::vector<int32_t>{WPI_ERR_DESC_TYPE});
    wpi_con *other = new_con();
    dhdesc foreign = nullptr;
    ASSERT_EQ(wpi_alloc_desc(other, &foreign), WSQL_SUCCESS);
    EXPECT_EQ(wpi_set_stmt_attr(b, 10011, foreign, 0), WSQL_ERROR);
    EXPECT_EQ(codes(WSQL_HANDLE_STMT, b), std::vector<int32_t>{WPI_ERR_ATTR_VALUE});
    // Both refusals leave b on its own parameter descriptor.
    EXPECT_EQ(sb->cur_apd, &sb->apd);

    // Freeing the descriptor gives both statements their own back.
    EXPECT_EQ(wpi_free_desc(d), WSQL_SUCCESS);
    EXPECT_EQ(sa->cur_ard, &sa->ard);
    EXPECT_EQ(sa->cur_apd, &sa->apd);
    EXPECT_EQ(sb->cur_ard, &sb->ard);
    EXPECT_EQ(sb->ard.array_size, 1);

    // Back to the implicit one by null: the user list shrinks.
    dhdesc d2 = nullptr;
    ASSERT_EQ(wpi_alloc_desc(con_, &d2), WSQL_SUCCESS);
    ASSERT_EQ(wpi_set_stmt_attr(a, 10010, d2, 0), WSQL_SUCCESS);
    ASSERT_EQ(wpi_set_stmt_attr(a, 10011, d2, 0), WSQL_SUCCESS);
    // A null for 10010 puts a back on its own ard. d2 keeps a as a user through 10011 until that
    // attribute is also pointed at a's own apd.
    ASSERT_EQ(wpi_set_stmt_attr(a, 10010, nullptr, 0), WSQL_SUCCESS);
    EXPECT_EQ(static_cast<wpi_desc *>(d2)->n_users, 1u);
    ASSERT_EQ(wpi_set_stmt_attr(a, 10011, &sa->apd, 0), WSQL_SUCCESS);
    EXPECT_EQ(static_cast<wpi_desc *>(d2)->n_users, 0u);
    // A statement freed while it uses a descriptor leaves its list.
    ASSERT_EQ(wpi_set_stmt_attr(b, 10011, d2, 0), WSQL_SUCCESS);
    EXPECT_EQ(wpi_free_stmt(b), WSQL_SUCCESS);
    EXPECT_EQ(static_cast<wpi_desc *>(d2)->n_users, 0u);
    EXPECT_EQ(wpi_free_stmt(a), WSQL_SUCCESS);
}

} // namespace
} // namespace attr_test
