// The UTF-16 twins against the peer: SQL text in (lengths, heap work
// buffers, invalid UTF-16), texts out (buffer sizes, whole characters,
// full lengths), and the calls that pass through.

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "stmt_fixture.h"
#include "wpi/core/lob_hndl.h"
#include "wpi/wide.h"
#include "wpi/core/wpi_stmt.h"
#include "wv/wpi_desc.h"
#include "wv/wpi_wide.h"
#include "wv/wv_codepage.h"
#include "wv_peer_stmt.h"

namespace wide_test
{
namespace
{

using wvpeer::SqlResult;

// Widens each byte to one UTF-16 unit, so the result equals the text only for ASCII input; the
// tests pass it SQL made of ASCII letters and a login user read back from the connection.
std::u16string u16(const std::string &ascii)
{
    return std::u16string(ascii.begin(), ascii.end());
}

// The UTF-16 text a buffer holds up to its terminator.
std::u16string held(const std::vector<uint8_t> &buf)
{
    // Reads the buffer as little-endian UTF-16 units and stops at the first zero unit or at the
    // end. An odd last byte is never read, because a unit needs both i and i + 1. Example:
    // {0x41,0,0x42,0,0,0,0xA5} gives u"AB". If a call wrote no terminator, the 0xA5 fill would be
    // read as units, so a cut that forgot its terminator shows up as wrong text.
    std::u16string s;
    for (size_t i = 0; i + 1 < buf.size(); i += 2) {
        const char16_t c = static_cast<char16_t>(buf[i] | buf[i + 1] << 8);
        if (c == 0)
            break;
        s.push_back(c);
    }
    return s;
}

// The tests use the connection con_, the environment env_, the peer peer_ and the list cons_ from
// the statement fixture this class extends.
class WpiWide : public wpistmt::StmtTest
{
  protected:
    // Uses EXPECT and not ASSERT, so on a failed allocation the test goes on with a null handle,
    // and the calls that follow report an invalid handle.
    dhstmt stmt()
    {
        dhstmt h = nullptr;
        EXPECT_EQ(wpi_alloc_stmt(con_, &h), WSQL_SUCCESS);
        return h;
    }
    // A reply with two columns, A and N, and no rows. The exec part is built from the same column
    // records, so a prepare and an execute of the matched text both describe these two columns.
    static SqlResult query()
    {
        SqlResult q;
        q.kind = 160;
        wvpeer::DescRec a;
        a.type = 2;
        a.prec = 20;
        a.name = "A";
        wvpeer::DescRec n;
        n.type = 7;
        n.prec = 4;
        n.name = "N";
        q.cols = {a, n};
        q.exec = wvpeer::query_reply(q.cols, {}, 0);
        return q;
    }
};

// SQL text in: the narrow call gets it in UTF-8 with the statement's SQL
// code page set to UTF-8 for the call only.
TEST_F(WpiWide, SqlTextIn)
{
    // The UTF-8 bytes of the text on the next line: é takes 2 bytes, € takes 3 and U+1F600 takes
    // 4. The peer answers only texts it knows byte for byte, so the wide calls succeed only if
    // their conversion gives exactly these bytes.
    const std::string utf8 = "select a from t where a = '\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80'";
    const std::u16string text = u"select a from t where a = '\u00e9\u20ac\U0001F600'";
    // About 1,530 bytes once framed, which goes past the 1,024-byte work buffer named below, so
    // the conversion needs the heap path.
    const std::string longer = "select a from t where a = '" + std::string(1500, 'x') + "'";
    wvpeer::serve_sql(*peer_, {{utf8, query()}, {longer, query()}});
    dhstmt h = stmt();
    auto *st = static_cast<wpi_stmt *>(h);
    // Saved so the test can show that the call sets UTF-8 only for its own duration and then puts
    // the statement's code page back.
    const int32_t before = st->local_code;
    EXPECT_EQ(wpi_prepareW(h, reinterpret_cast<const uint16_t *>(text.c_str()), WSQL_NTS),
              WSQL_SUCCESS)
        << wpistmt::recs(WSQL_HANDLE_STMT, h).front().text << " local " << con_->local_code
        << " server " << con_->cnvt_info.svr_code;
    EXPECT_EQ(st->local_code, before) << "the SQL code page is restored";
    // An explicit length is counted in bytes: 2 per UTF-16 unit. The surrogate pair of U+1F600 is
    // two units, so it adds 4 bytes.
    EXPECT_EQ(wpi_exec_directW(h, reinterpret_cast<const uint16_t *>(text.data()),
                               static_cast<int32_t>(2 * text.size())),
              WSQL_SUCCESS);
    // Closing the open cursor lets the same statement run the next text.
    EXPECT_EQ(wpi_close_cursor(h), WSQL_SUCCESS);
    // Over the 1,024-byte work buffer: a heap block.
    const std::u16string wide_long = u16(longer);
    EXPECT_EQ(wpi_exec_directW(h, reinterpret_cast<const uint16_t *>(wide_long.c_str()), WSQL_NTS),
              WSQL_SUCCESS);
    EXPECT_EQ(wpi_close_cursor(h), WSQL_SUCCESS);

    // One high surrogate at the end with no low half after it, and one low surrogate at the start
    // with no high half before it. Neither can be converted.
    const std::u16string lone_high = u"select 1" + std::u16string(1, char16_t(0xD800));
    const std::u16string lone_low = std::u16string(1, char16_t(0xDC00)) + u"select 1";
    struct Case {
        const char *what;
        const std::u16string *text;
        int32_t len;
        int32_t code;
    };
    // Length 0 and a negative length other than WSQL_NTS are buffer-length errors. 7 bytes is 3.5
    // units, so an odd length is refused as a bad parameter, like the lone surrogates.
    const Case cases[] = {
        {"length 0", &text, 0, WPI_ERR_BUFFER_LEN},
        {"negative length", &text, -5, WPI_ERR_BUFFER_LEN},
        {"odd length", &text, 7, WPI_ERR_INVALID_PARAMETER},
        {"lone high surrogate", &lone_high, WSQL_NTS, WPI_ERR_INVALID_PARAMETER},
        {"lone low surrogate", &lone_low, WSQL_NTS, WPI_ERR_INVALID_PARAMETER},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Both wide calls are tried for each case. The check expects exactly one code each time,
        // so each failed call must have cleared the record left by the call before.
        for (auto call : {wpi_exec_directW, wpi_prepareW}) {
            EXPECT_EQ(call(h, reinterpret_cast<const uint16_t *>(c.text->c_str()), c.len),
                      WSQL_ERROR);
            EXPECT_EQ(wpistmt::codes(WSQL_HANDLE_STMT, h), std::vector<int32_t>{c.code});
        }
    }
    // A null handle is reported as an invalid handle even though the length of -3 is also bad.
    EXPECT_EQ(wpi_exec_directW(nullptr, reinterpret_cast<const uint16_t *>(text.c_str()), -3),
              WSQL_INVALID_HANDLE);
    // A null text is the narrow call's to refuse.
    EXPECT_EQ(wpi_exec_directW(h, nullptr, WSQL_NTS), WSQL_ERROR);
    // Frees the statement once every case has run on it.
    EXPECT_EQ(wpi_free_stmt(h), WSQL_SUCCESS);
}

// Texts out: the full UTF-16 length whatever fits, whole characters only
// (odd buffers included), the terminator always inside the buffer, 70004
// and 1 when cut. The message text of a record comes from the server and
// holds a character outside the basic plane.
TEST_F(WpiWide, TextsOut)
{
    // A second connection, logged in with UTF-8 as its local code page, so the server's message
    // reaches the narrow side in UTF-8 before it is widened.
    dhcon c = nullptr;
    ASSERT_EQ(wpi_alloc_con(env_, &c), WSQL_SUCCESS);
    cons_.push_back(static_cast<wpi_con *>(c));
    ASSERT_EQ(wpi_set_con_attr(c, WSQL_ATTR_LOCAL_CODE, reinterpret_cast<void *>(PG_UTF8), 0),
              WSQL_SUCCESS);
    const std::string addr = "127.0.0.1:" + std::to_string(peer_->port());
    ASSERT_EQ(wpi_login(c, addr.c_str(), "scott", "Tiger12345"), WSQL_SUCCESS);
    dhstmt h = nullptr;
    ASSERT_EQ(wpi_alloc_stmt(c, &h), WSQL_SUCCESS);
    // No text is known to the peer, so the execute fails and the diagnostic record's message is
    // "unknown text: " followed by the SQL. That message ends in a character outside the basic
    // plane.
    wvpeer::serve_sql(*peer_, {});                       // every text unknown: an error naming it
    const std::string sql = "select '\xf0\x9f\x98\x80'"; // U+1F600: a surrogate pair
    ASSERT_EQ(wpi_exec_direct(h, sql.c_str()), WSQL_ERROR);
    const std::u16string message = u"unknown text: select '\U0001F600'";
    // The byte length of the whole message in UTF-16, with the pair counted as two units. Both
    // calls must report this length whatever the buffer size.
    const int16_t full = static_cast<int16_t>(2 * message.size());
    // Up to and including the pair: 22 units before it.
    const size_t before_pair = message.find(u'\xD83D');
    struct Case {
        int16_t buf;
        size_t units; // UTF-16 units that come back
    };
    // Traced with p = before_pair (22): 0, 2 and 3 bytes hold at most the terminator. 2p+2 = 46
    // holds 22 units and the terminator, and 47 adds only an odd byte. 48 would fit half the pair,
    // which is left out. 50 holds the whole pair (24 units) and the terminator. full+2 and 512
    // hold the whole message.
    const Case cases[] = {
        {0, 0},
        {2, 0},
        {3, 0},
        {static_cast<int16_t>(2 * before_pair + 2), before_pair},
        {static_cast<int16_t>(2 * before_pair + 3), before_pair},
        {static_cast<int16_t>(2 * before_pair + 4), before_pair}, // half a pair: left out
        {static_cast<int16_t>(2 * before_pair + 6), before_pair + 2},
        {static_cast<int16_t>(full + 2), message.size()},
        {512, message.size()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("buffer " + std::to_string(c.buf));
        // Eight extra bytes of 0xA5 after the declared size show any write past the buffer.
        std::vector<uint8_t> buf(static_cast<size_t>(c.buf) + 8, 0xA5);
        int16_t len = -1;
        int32_t native = 0;
        // Never a warning of its own; the narrow result.
        EXPECT_EQ(wpi_get_diag_recW(WSQL_HANDLE_STMT, h, 1, &native,
                                    reinterpret_cast<uint16_t *>(buf.data()), c.buf, &len),
                  WSQL_SUCCESS);
        // The record's native code, which is the same code that codes() reads at the end.
        EXPECT_EQ(native, -2106);
        EXPECT_EQ(len, full);
        // Every byte from the declared size onward must still hold the fill.
        for (size_t i = static_cast<size_t>(c.buf); i < buf.size(); ++i)
            ASSERT_EQ(buf[i], 0xA5) << "written past the buffer at " << i;
        // The buffer is trimmed to its declared size, so held() cannot read the spare fill. The
        // text must then end at a terminator inside the buffer or at its very end.
        if (c.buf >= 2) {
            buf.resize(static_cast<size_t>(c.buf));
            EXPECT_EQ(held(buf), message.substr(0, c.units));
        }
        // The field call reads the same record, which stays.
        std::vector<uint8_t> fbuf(static_cast<size_t>(c.buf) + 8, 0xA5);
        int64_t flen = -1;
        // The field call, unlike the record call, returns success with info whenever fewer units
        // than the whole message come back.
        const int16_t want = c.units == message.size() ? WSQL_SUCCESS : WSQL_SUCCESS_WITH_INFO;
        EXPECT_EQ(wpi_get_diag_fieldW(WSQL_HANDLE_STMT, h, 1, WSQL_DIAG_MESSAGE_TEXT, fbuf.data(),
                                      c.buf, &flen),
                  want);
        EXPECT_EQ(flen, full);
        if (c.buf >= 2) {
            fbuf.resize(static_cast<size_t>(c.buf));
            EXPECT_EQ(held(fbuf), message.substr(0, c.units));
        }
    }
    // Reading the record through either call, many times, leaves it in place.
    EXPECT_EQ(wpistmt::codes(WSQL_HANDLE_STMT, h).front(), -2106) << "the record read stays";
    EXPECT_EQ(wpi_free_stmt(h), WSQL_SUCCESS);
}

// Connection attributes: texts converted both ways, others passed through;
// the two numeric characters need room for both and a terminator.
TEST_F(WpiWide, ConnectionAttributes)
{
    // The narrow value, widened below, is the expected text. u16 fits this because the user name
    // is ASCII.
    char narrow[256] = {};
    int32_t nlen = 0;
    ASSERT_EQ(wpi_get_con_attr(con_, WSQL_ATTR_LOGIN_USER, narrow, sizeof narrow, &nlen),
              WSQL_SUCCESS);
    const std::u16string user = u16(narrow);
    std::vector<uint8_t> buf(64, 0xA5);
    int32_t len = -1;
    EXPECT_EQ(wpi_get_con_attrW(con_, WSQL_ATTR_LOGIN_USER, buf.data(), 64, &len), WSQL_SUCCESS);
    EXPECT_EQ(held(buf), user);
    // The length is in bytes: 2 per character of the user name.
    EXPECT_EQ(len, static_cast<int32_t>(2 * user.size()));
    // Room for two characters of five: 10 in the length, two characters, 1.
    std::vector<uint8_t> small(6, 0xA5);
    // 6 bytes hold two units and the terminator, so the call returns success with info and records
    // 70004.
    EXPECT_EQ(wpi_get_con_attrW(con_, WSQL_ATTR_LOGIN_USER, small.data(), 6, &len),
              WSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(held(small), user.substr(0, 2));
    EXPECT_EQ(wpistmt::codes(WSQL_HANDLE_DBC, con_), std::vector<int32_t>{70004});

    // Attribute 12430 returns two characters that go together. 4 bytes leave room for only one
    // character and the terminator, so the call refuses with a short buffer instead of cutting.
    EXPECT_EQ(wpi_get_con_attrW(con_, 12430, buf.data(), 4, &len), WSQL_ERROR);
    EXPECT_EQ(wpistmt::codes(WSQL_HANDLE_DBC, con_), std::vector<int32_t>{WPI_ERR_BUFFER_SHORT});
    // The buffer is refilled so that text left from the call before cannot pass for this one.
    std::fill(buf.begin(), buf.end(), 0xA5);
    // 6 bytes hold both characters and the terminator.
    EXPECT_EQ(wpi_get_con_attrW(con_, 12430, buf.data(), 6, &len), WSQL_SUCCESS);
    EXPECT_EQ(held(buf), u".,");

    // A number passes through as it is.
    int32_t code = 0, wcode = 0;
    // A numeric attribute read through both calls with a 4-byte buffer and no length pointer must
    // give the same value.
    ASSERT_EQ(wpi_get_con_attr(con_, WSQL_ATTR_SERVER_CODE, &code, 4, nullptr), WSQL_SUCCESS);
    EXPECT_EQ(wpi_get_con_attrW(con_, WSQL_ATTR_SERVER_CODE, &wcode, 4, nullptr), WSQL_SUCCESS);
    EXPECT_EQ(wcode, code);

    // A text set in UTF-16 before the login reads back in both forms.
    dhcon c = nullptr;
    ASSERT_EQ(wpi_alloc_con(env_, &c), WSQL_SUCCESS);
    cons_.push_back(static_cast<wpi_con *>(c));
    const std::u16string app = u"r\u00e9port";
    // Ends in a lone high surrogate, so the set below is refused with a bad parameter and no value
    // is stored.
    const std::u16string lone = u"x" + std::u16string(1, char16_t(0xDBFF));
    EXPECT_EQ(wpi_set_con_attrW(c, 12357, const_cast<char16_t *>(lone.c_str()), WSQL_NTS),
              WSQL_ERROR);
    EXPECT_EQ(wpistmt::codes(WSQL_HANDLE_DBC, c), std::vector<int32_t>{WPI_ERR_INVALID_PARAMETER});
    // Set before the login, the valid text must still be there after the login and read back in
    // UTF-16.
    ASSERT_EQ(wpi_set_con_attrW(c, 12357, const_cast<char16_t *>(app.c_str()), WSQL_NTS),
              WSQL_SUCCESS);
    const std::string addr = "127.0.0.1:" + std::to_string(peer_->port());
    ASSERT_EQ(wpi_login(c, addr.c_str(), "scott", "Tiger12345"), WSQL_SUCCESS);
    std::fill(buf.begin(), buf.end(), 0xA5);
    EXPECT_EQ(wpi_get_con_attrW(c, 12357, buf.data(), 64, &len), WSQL_SUCCESS);
    EXPECT_EQ(held(buf), app);
    // A null connection is reported as an invalid handle before the buffer is looked at.
    EXPECT_EQ(wpi_get_con_attrW(nullptr, 12357, buf.data(), 64, &len), WSQL_INVALID_HANDLE);
}

// Column names and attributes: the name cut to whole characters with 70004
// decided before converting; a numeric field passes the caller's pointers.
TEST_F(WpiWide, ColumnNamesAndAttributes)
{
    wvpeer::serve_sql(*peer_, {{"select a, n from t", query()}});
    dhstmt h = stmt();
    ASSERT_EQ(wpi_exec_direct(h, "select a, n from t"), WSQL_SUCCESS);
    struct Case {
        int16_t buf;
        int16_t result;
        std::u16string name;
    };
    // The name "A" is one unit. 4 bytes hold it and the terminator. 3 bytes leave an odd byte and
    // 2 bytes hold only the terminator, so both return success with info and an empty name. The
    // reported length stays 2 in every case.
    const Case cases[] = {{4, WSQL_SUCCESS, u"A"},
                          {3, WSQL_SUCCESS_WITH_INFO, u""},
                          {2, WSQL_SUCCESS_WITH_INFO, u""},
                          {64, WSQL_SUCCESS, u"A"}};
    for (const Case &c : cases) {
        SCOPED_TRACE("buffer " + std::to_string(c.buf));
        std::vector<uint8_t> buf(static_cast<size_t>(c.buf) + 4, 0xA5);
        int16_t len = -1, type = 0, digits = 0, nullable = 0;
        uint64_t size = 0;
        EXPECT_EQ(wpi_desc_columnW(h, 1, reinterpret_cast<uint16_t *>(buf.data()), c.buf, &len,
                                   &type, &size, &digits, &nullable),
                  c.result);
        EXPECT_EQ(len, 2);
        // The first byte past the declared size must hold the fill.
        EXPECT_EQ(buf[static_cast<size_t>(c.buf)], 0xA5);
        buf.resize(static_cast<size_t>(c.buf));
        EXPECT_EQ(held(buf), c.name);
    }
    std::vector<uint8_t> buf(64, 0xA5);
    int16_t len = -1;
    int64_t num = -1;
    // A text field of column 2 comes back as "N" with its length of 2 bytes.
    EXPECT_EQ(wpi_col_attrW(h, 2, 1011, buf.data(), 64, &len, &num), WSQL_SUCCESS);
    EXPECT_EQ(held(buf), u"N");
    EXPECT_EQ(len, 2);
    int64_t type_w = -1, type_n = -2;
    // A numeric field sends the caller's numeric pointer straight through, so the wide and narrow
    // calls must agree.
    EXPECT_EQ(wpi_col_attrW(h, 2, WSQL_DESC_CONCISE_TYPE, nullptr, 0, nullptr, &type_w),
              WSQL_SUCCESS);
    EXPECT_EQ(wpi_col_attr(h, 2, WSQL_DESC_CONCISE_TYPE, nullptr, 0, nullptr, &type_n),
              WSQL_SUCCESS);
    EXPECT_EQ(type_w, type_n);
    EXPECT_EQ(wpi_free_stmt(h), WSQL_SUCCESS);
}

// The shared routines by handle kind.
TEST_F(WpiWide, SharedRoutinesByKind)
{
    dhstmt h = stmt();
    // The local code page is found through either a statement or a connection. Kind 7 is no handle
    // kind these routines accept, so it gives 0.
    EXPECT_EQ(wpi_get_local_coding(WSQL_HANDLE_STMT, h), con_->local_code);
    EXPECT_EQ(wpi_get_local_coding(WSQL_HANDLE_DBC, con_), con_->local_code);
    EXPECT_EQ(wpi_get_local_coding(7, h), 0);
    // 70004 is added to the statement. The call with kind 7 adds nothing, so exactly one record
    // follows.
    wpi_add_diag_info(WSQL_HANDLE_STMT, h, 70004);
    wpi_add_diag_info(7, h, 70004); // ignored
    EXPECT_EQ(wpistmt::codes(WSQL_HANDLE_STMT, h), std::vector<int32_t>{70004});
    // Clearing with the wrong kind, an unknown kind or a null handle returns -2 and keeps the
    // record. Only the statement's own kind returns 0 and empties the list.
    EXPECT_EQ(wpi_clear_diag_info(WSQL_HANDLE_DBC, h), -2) << "a statement is no connection";
    EXPECT_EQ(wpi_clear_diag_info(7, h), -2);
    EXPECT_EQ(wpi_clear_diag_info(WSQL_HANDLE_STMT, nullptr), -2);
    EXPECT_EQ(wpistmt::codes(WSQL_HANDLE_STMT, h), std::vector<int32_t>{70004});
    EXPECT_EQ(wpi_clear_diag_info(WSQL_HANDLE_STMT, h), 0);
    EXPECT_TRUE(wpistmt::codes(WSQL_HANDLE_STMT, h).empty());
    EXPECT_EQ(wpi_free_stmt(h), WSQL_SUCCESS);
}

// BFILE names: straight between UTF-16 and the server's code page, limits
// counted there; a BFILE filled from a column keeps its names.
TEST_F(WpiWide, BfileNames)
{
    dhbfile b = nullptr;
    ASSERT_EQ(wpi_alloc_bfile(con_, &b), WSQL_SUCCESS);
    auto *bf = static_cast<wpi_bfile *>(b);
    // The expected stored bytes below are UTF-8, so the test needs a server whose code page is
    // UTF-8.
    ASSERT_EQ(con_->cnvt_info.svr_code, PG_UTF8);
    const std::u16string dir = u"r\u00e9pertoire", file = u"\u6587\u4ef6.txt";
    auto u = [](const std::u16string &s) { return reinterpret_cast<const uint16_t *>(s.c_str()); };
    // The directory is passed terminated and the file as a byte length: 2 units of 2 bytes each
    // plus ".txt".
    ASSERT_EQ(
        wpi_bfile_constructW(b, u(dir), WSQL_NTS, u(file), static_cast<int32_t>(2 * file.size())),
        WSQL_SUCCESS);
    // The names are stored already converted to the server's code page. é becomes c3 a9.
    EXPECT_STREQ(bf->dir, "r\xc3\xa9pertoire");
    EXPECT_STREQ(bf->name, "\xe6\x96\x87\xe4\xbb\xb6.txt");

    struct Case {
        int32_t dir_cap, file_cap;
        int16_t rc;
        std::u16string dir, file;
    };
    // The lengths reported are always the full ones. A directory capacity of 2 holds only the
    // terminator. 7 holds "ré" (4 bytes) and the terminator, and the odd byte left over is too
    // small for "p". A file capacity of 6 holds the two CJK units and the terminator, but not
    // ".txt".
    const Case cases[] = {
        {64, 64, WSQL_SUCCESS, dir, file},
        {2, 64, WSQL_SUCCESS_WITH_INFO, u"", file},
        {7, 64, WSQL_SUCCESS_WITH_INFO, u"r\u00e9", file},
        {64, 6, WSQL_SUCCESS_WITH_INFO, dir, u"\u6587\u4ef6"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.dir_cap) + " " + std::to_string(c.file_cap));
        std::vector<uint8_t> d(static_cast<size_t>(c.dir_cap) + 4, 0xA5),
            f(static_cast<size_t>(c.file_cap) + 4, 0xA5);
        int32_t dl = -1, fl = -1;
        EXPECT_EQ(wpi_bfile_get_nameW(b, reinterpret_cast<uint16_t *>(d.data()), c.dir_cap, &dl,
                                      reinterpret_cast<uint16_t *>(f.data()), c.file_cap, &fl),
                  c.rc);
        // The byte lengths of the whole names, whatever was cut.
        EXPECT_EQ(dl, static_cast<int32_t>(2 * dir.size()));
        EXPECT_EQ(fl, static_cast<int32_t>(2 * file.size()));
        EXPECT_EQ(d[static_cast<size_t>(c.dir_cap)], 0xA5);
        EXPECT_EQ(f[static_cast<size_t>(c.file_cap)], 0xA5);
        EXPECT_EQ(held(d), c.dir);
        EXPECT_EQ(held(f), c.file);
    }
    uint16_t one[4];
    int32_t n = 0;
    // A 1-byte directory buffer cannot hold even a terminator, and a null directory buffer is
    // refused, so both calls fail.
    EXPECT_EQ(wpi_bfile_get_nameW(b, one, 1, &n, one, 8, &n), WSQL_ERROR);
    EXPECT_EQ(wpi_bfile_get_nameW(b, nullptr, 4, &n, one, 8, &n), WSQL_ERROR);

    // 128 bytes of directory fit, 129 do not: both names left empty.
    const std::u16string d128(128, u'd'), d129(129, u'd'), f257(257, u'f');
    // ASCII converts one byte per unit, so this directory is exactly 128 bytes in the server's
    // code page and is accepted, while 129 bytes fails.
    EXPECT_EQ(wpi_bfile_constructW(b, u(d128), WSQL_NTS, u(file), WSQL_NTS), WSQL_SUCCESS);
    EXPECT_EQ(wpi_bfile_constructW(b, u(d129), WSQL_NTS, u(file), WSQL_NTS), WSQL_ERROR);
    // The refusal is recorded on the BFILE itself, read here with kind 8, and the failed construct
    // leaves both names empty.
    EXPECT_EQ(wpistmt::codes(8, b), std::vector<int32_t>{WPI_ERR_INVALID_PARAMETER});
    EXPECT_STREQ(bf->dir, "");
    EXPECT_STREQ(bf->name, "");
    // A 257-byte file name is refused in the same way.
    EXPECT_EQ(wpi_bfile_constructW(b, u(dir), WSQL_NTS, u(f257), WSQL_NTS), WSQL_ERROR);
    const std::u16string lone = u"a" + std::u16string(1, char16_t(0xD800));
    // A lone surrogate in the directory fails the conversion.
    EXPECT_EQ(wpi_bfile_constructW(b, u(lone), WSQL_NTS, u(file), WSQL_NTS), WSQL_ERROR);
    // A NULL name is empty.
    EXPECT_EQ(wpi_bfile_constructW(b, nullptr, 0, u(file), WSQL_NTS), WSQL_SUCCESS);
    // A null directory with length 0 is stored as empty, and the call succeeds.
    EXPECT_STREQ(bf->dir, "");

    // Filled from a column: refused before anything is emptied.
    bf->id = 42;
    EXPECT_EQ(wpi_bfile_constructW(b, u(dir), WSQL_NTS, u(file), WSQL_NTS), WSQL_ERROR);
    EXPECT_EQ(wpistmt::codes(8, b), std::vector<int32_t>{WPI_ERR_HANDLE_STATE});
    // The file name from the construct before is still there.
    EXPECT_STREQ(bf->name, "\xe6\x96\x87\xe4\xbb\xb6.txt");
    EXPECT_EQ(wpi_bfile_constructW(nullptr, u(dir), WSQL_NTS, u(file), WSQL_NTS),
              WSQL_INVALID_HANDLE);
    // A connection handle passed where a BFILE belongs is an invalid handle.
    EXPECT_EQ(wpi_bfile_constructW(con_, u(dir), WSQL_NTS, u(file), WSQL_NTS), WSQL_INVALID_HANDLE);
    EXPECT_EQ(wpi_free_bfile(b), WSQL_SUCCESS);
}

// Descriptor texts and cursor names: set from UTF-16 in the connection's
// code page and read back whole, cut at a whole character with 70004, text
// that is no UTF-16 refused with the old value kept, other fields passed
// through.
TEST_F(WpiWide, DescriptorTextsAndCursorNames)
{
    dhstmt h = stmt();
    dhdesc ipd = nullptr, ard = nullptr;
    // The implicit parameter descriptor and the application row descriptor of the statement, each
    // with a text field tested below.
    ASSERT_EQ(wpi_get_stmt_attr(h, WSQL_ATTR_IMP_PARAM_DESC, &ipd, 0, nullptr), WSQL_SUCCESS);
    ASSERT_EQ(wpi_get_stmt_attr(h, WSQL_ATTR_APP_ROW_DESC, &ard, 0, nullptr), WSQL_SUCCESS);
    const std::u16string name = u"\u4e2d\u6587x", lone = u"a" + std::u16string(1, char16_t(0xDC00));
    auto u = [](const std::u16string &s) {
        return const_cast<uint16_t *>(reinterpret_cast<const uint16_t *>(s.c_str()));
    };
    struct Case {
        const char *what;
        dhdesc *desc;
        int16_t field;
        std::u16string text;
    };
    // The two text fields, one on each descriptor, both set and read on record 1.
    const Case cases[] = {{"parameter name", &ipd, 1011, name},
                          {"datetime format", &ard, 1000, u"YYYY-MM-DD"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The set converts from UTF-16 into the connection's code page. On failure the codes are
        // printed.
        ASSERT_EQ(wpi_set_desc_fieldW(*c.desc, 1, c.field, u(c.text), WSQL_NTS), WSQL_SUCCESS)
            << testing::PrintToString(wpistmt::codes(WSQL_HANDLE_DESC, *c.desc));
        const int32_t full = static_cast<int32_t>(2 * c.text.size());
        std::vector<uint8_t> buf(64, 0xA5);
        int32_t len = -1;
        // A roomy buffer gives back the whole text, with its length in UTF-16 bytes.
        EXPECT_EQ(wpi_get_desc_fieldW(*c.desc, 1, c.field, buf.data(), 64, &len), WSQL_SUCCESS);
        EXPECT_EQ(held(buf), c.text);
        EXPECT_EQ(len, full);
        // Room for one character and the terminator.
        std::vector<uint8_t> small(5, 0xA5);
        len = -1;
        EXPECT_EQ(wpi_get_desc_fieldW(*c.desc, 1, c.field, small.data(), 4, &len),
                  WSQL_SUCCESS_WITH_INFO);
        EXPECT_EQ(wpistmt::codes(WSQL_HANDLE_DESC, *c.desc), std::vector<int32_t>{70004});
        EXPECT_EQ(held(small), c.text.substr(0, 1));
        EXPECT_EQ(small[4], 0xA5);
        EXPECT_EQ(len, full);
        len = -1;
        // A null buffer with size 0 only asks for the length, so nothing is cut and the call
        // returns plain success.
        EXPECT_EQ(wpi_get_desc_fieldW(*c.desc, 1, c.field, nullptr, 0, &len), WSQL_SUCCESS);
        EXPECT_EQ(len, full);
        // A lone low surrogate is refused as a bad parameter. The read that follows shows that the
        // text set before is kept.
        EXPECT_EQ(wpi_set_desc_fieldW(*c.desc, 1, c.field, u(lone), WSQL_NTS), WSQL_ERROR);
        EXPECT_EQ(wpistmt::codes(WSQL_HANDLE_DESC, *c.desc),
                  std::vector<int32_t>{WPI_ERR_INVALID_PARAMETER});
        EXPECT_EQ(wpi_get_desc_fieldW(*c.desc, 1, c.field, buf.data(), 64, &len), WSQL_SUCCESS);
        EXPECT_EQ(held(buf), c.text) << "the old text stays";
    }
    std::vector<uint8_t> buf(64, 0xA5);
    int16_t len = -1, type = 0, sub = 0, prec = 0, scale = 0, nullable = 0;
    int64_t length = 0;
    // The record call gives the name set through the field call above. "中文x" is three units, so 6
    // bytes.
    EXPECT_EQ(wpi_get_desc_recW(ipd, 1, reinterpret_cast<uint16_t *>(buf.data()), 64, &len, &type,
                                &sub, &length, &prec, &scale, &nullable),
              WSQL_SUCCESS);
    EXPECT_EQ(held(buf), name);
    EXPECT_EQ(len, 6);
    // A 3-byte buffer cuts the name, but the length stays the full 6.
    EXPECT_EQ(wpi_get_desc_recW(ipd, 1, reinterpret_cast<uint16_t *>(buf.data()), 3, &len, &type,
                                &sub, &length, &prec, &scale, &nullable),
              WSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(len, 6);
    // A field that is no text goes as it is.
    int16_t count_w = -1, count_n = -2;
    // Field 1001 of record 0 is read as a 2-byte integer and passes through as it is, equal to the
    // narrow read.
    EXPECT_EQ(wpi_get_desc_fieldW(ipd, 0, 1001, &count_w, 2, nullptr), WSQL_SUCCESS);
    EXPECT_EQ(wpi_get_desc_field(ipd, 0, 1001, &count_n, 2, nullptr), WSQL_SUCCESS);
    EXPECT_EQ(count_w, count_n);

    // Two units, so 4 bytes in the reported length.
    const std::u16string cursor = u"c\u4e2d";
    ASSERT_EQ(wpi_set_cursor_nameW(h, u(cursor), WSQL_NTS), WSQL_SUCCESS);
    len = -1;
    EXPECT_EQ(wpi_get_cursor_nameW(h, reinterpret_cast<uint16_t *>(buf.data()), 64, &len),
              WSQL_SUCCESS);
    EXPECT_EQ(held(buf), cursor);
    EXPECT_EQ(len, 4);
    // 4 bytes hold "c" and the terminator, but not 中.
    std::vector<uint8_t> small(4, 0xA5);
    EXPECT_EQ(wpi_get_cursor_nameW(h, reinterpret_cast<uint16_t *>(small.data()), 4, &len),
              WSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(held(small), u"c");
    EXPECT_EQ(len, 4);
    // Refused: no UTF-16, longer than 128 bytes once converted.
    const std::u16string too_long(129, u'k');
    struct Bad {
        const std::u16string *text;
        int16_t length;
        int32_t code;
    };
    const Bad bad[] = {{&lone, WSQL_NTS, WPI_ERR_INVALID_PARAMETER},
                       {&too_long, WSQL_NTS, WPI_ERR_INVALID_PARAMETER}};
    // Each refusal leaves exactly one bad-parameter record, and the name set before stays.
    for (const Bad &b : bad) {
        EXPECT_EQ(wpi_set_cursor_nameW(h, u(*b.text), b.length), WSQL_ERROR);
        EXPECT_EQ(wpistmt::codes(WSQL_HANDLE_STMT, h), std::vector<int32_t>{b.code});
    }
    EXPECT_EQ(wpi_get_cursor_nameW(h, reinterpret_cast<uint16_t *>(buf.data()), 64, &len),
              WSQL_SUCCESS);
    EXPECT_EQ(held(buf), cursor) << "the old name stays";
    // Frees the statement, with the descriptors read from it.
    EXPECT_EQ(wpi_free_stmt(h), WSQL_SUCCESS);
}

} // namespace
} // namespace wide_test
