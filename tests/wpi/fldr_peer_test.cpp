// Fast-loader calls through the test peer: each request against hand-laid
// bytes in the peer's log, each scripted reply against the outputs, records
// and connection state.
#include <gtest/gtest.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "base/codec.h"
#include "start_util.h"
#include "wpi/wire/conn_int.h"
#include "wpi/core/msgbuf.h"
#include "wpi/core/wpi_hndl.h"
#include "wv/cyt.h"
#include "wv/sess_ctx.h"
#include "wv/wpi.h"
#include "wv/wpi_fldr.h"
#include "wv_peer.h"
#include "wv_peer_fixture.h"
#include "wv_test.h"

namespace fldr_peer_test
{
namespace
{

using wvpeer::Bytes;

// Logs one connection into a peer that serves sessions, so each test starts with an open session
// and an empty request log.
class FldrPeer : public wvpeer::PeerTest
{
  protected:
    void SetUp() override
    {
        // Writes the client configuration: language EN and login encryption 0.
        ASSERT_TRUE(dir_.write("LANGUAGE = (EN)\nLOGIN_ENCRYPT = (0)\n"));
        ASSERT_EQ(cyt_sys_init(&ctx_), 0);
        ASSERT_EQ(wpi_alloc_env(&env_), WSQL_SUCCESS);
        wvpeer::SessionScript s;
        s.accounts = {{"scott", "Tiger12345"}};
        s.kx = 0;
        // The login reply's header byte 43 is set to 1; the lob-flag test later reads 1 without
        // any exchange.
        s.login_fields = {{43, 1, 1}};
        peer_ = &add_peer();
        wvpeer::serve_sessions(*peer_, s);
        dhcon h = nullptr;
        ASSERT_EQ(wpi_alloc_con(env_, &h), WSQL_SUCCESS);
        con_ = static_cast<wpi_con *>(h);
        std::string addr = "127.0.0.1:" + std::to_string(peer_->port());
        // Login must succeed here, or no test body runs.
        ASSERT_EQ(wpi_login(h, addr.c_str(), "scott", "Tiger12345"), WSQL_SUCCESS);
        // These tests hold the readers to their own bounds: the round
        // trip's reply checks are off (their own tests turn them on).
        con_->msg_chk = 0;
        // Clearing the log leaves only the test's own requests for last() and request_count().
        peer_->clear_log();
    }
    // Releases in reverse order of SetUp. It logs out only while the session is still open, since
    // some tests log out themselves.
    void TearDown() override
    {
        if (con_ != nullptr) {
            if (con_->logged_in != 0)
                wpi_logout(con_);
            EXPECT_EQ(wpi_free_con(con_), WSQL_SUCCESS);
        }
        EXPECT_EQ(wpi_free_env(env_), WSQL_SUCCESS);
        wpitest::shut_down_fully();
        PeerTest::TearDown();
        cyt_sys_destroy(&ctx_);
    }
    // The one request logged since the log was cleared.
    wvpeer::Request last()
    {
        // Waits for one request, expects the log to hold exactly one, and clears it. An empty log
        // yields a default Request, so the test fails on its checks instead of reading past the
        // end.
        EXPECT_TRUE(peer_->wait_requests(1));
        auto log = peer_->requests();
        EXPECT_EQ(log.size(), 1u);
        peer_->clear_log();
        return log.empty() ? wvpeer::Request{} : log.back();
    }
    // Returns the native code of the connection's first diagnostic record, or 0 when there is
    // none, and keeps the record's text in text_.
    int32_t first_code()
    {
        int32_t native = 0;
        int16_t len = 0;
        uint8_t text[512] = {};
        if (wpi_get_diag_rec(WSQL_HANDLE_DBC, con_, 1, &native, text, sizeof text, &len) !=
            WSQL_SUCCESS)
            return 0;
        text_ = reinterpret_cast<const char *>(text);
        return native;
    }

    wpitest::SvcDir dir_;
    sess_ctx ctx_{};
    dhenv env_ = nullptr;
    wpi_con *con_ = nullptr;
    wvpeer::Peer *peer_ = nullptr;
    std::string text_;
};

// The command, the body length and the command's own header bytes from 20.
void expect_header(const wvpeer::Request &r, int16_t code, const Bytes &fields20)
{
    // Checks the 64-byte header, that its length field equals the body length, and the header
    // bytes from 20 against fields20.
    EXPECT_EQ(r.code, code);
    ASSERT_EQ(r.header.size(), 64u);
    EXPECT_EQ(wv::load_le32(r.header.data() + MSG_HDR_LEN_FIELD), r.body.size());
    for (size_t i = 0; i < fields20.size(); ++i)
        EXPECT_EQ(r.header[20 + i], fields20[i]) << "header byte " << 20 + i;
}

TEST_F(FldrPeer, RowsSettingsAndCommitAsLaidOut)
{
    // Seven distinct bytes, so the body comparison catches a shift.
    const Bytes rows = {1, 2, 3, 4, 5, 6, 7};
    // The value lands in the header at byte 20: 0x01020304 as 4, 3, 2, 1. Null settings take only
    // its low 16 bits, so 0x10203 gives 3, 2 and -2 gives 0xFE, 0xFF. An insert of -1 with no data
    // becomes a commit, while 5 with no data is still an insert.
    struct Case {
        const char *name;
        int32_t (*call)(dhcon, int32_t, const void *, uint32_t);
        int32_t value;
        const Bytes *data;
        int16_t code;
        Bytes fields;
        Bytes body;
    } cases[] = {
        {"rows", wpi_fldr_insert, 0x01020304, &rows, CMD_FLDR_INSERT, {4, 3, 2, 1}, rows},
        {"empty rows are still rows",
         wpi_fldr_insert,
         5,
         nullptr,
         CMD_FLDR_INSERT,
         {5, 0, 0, 0},
         {}},
        {"-1 with nothing commits", wpi_fldr_insert, -1, nullptr, CMD_COMMIT, {0, 0, 0, 0}, {}},
        {"null settings", wpi_fldr_nset, 0x10203, &rows, CMD_FLDR_NULL_SET, {3, 2}, rows},
        {"huge null settings",
         wpi_fldr_nset_huge_sub,
         -2,
         &rows,
         CMD_FLDR_NULL_SET_HUGE,
         {0xFE, 0xFF},
         rows},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A case without data passes a null pointer and length 0.
        const void *p = c.data != nullptr ? c.data->data() : nullptr;
        uint32_t n = c.data != nullptr ? static_cast<uint32_t>(c.data->size()) : 0;
        ASSERT_EQ(c.call(con_, c.value, p, n), 0);
        wvpeer::Request r = last();
        expect_header(r, c.code, c.fields);
        EXPECT_EQ(r.body, c.body);
    }
}

TEST_F(FldrPeer, ErrorsAndBadArguments)
{
    wvpeer::Reply bad;
    // The refusal carries code -6407 and an error text, and both reach the connection's
    // diagnostics.
    bad.ret_code = -6407;
    bad.err = wvpeer::ErrBlock{"", "", "", "load refused"};
    peer_->script_once(CMD_FLDR_INSERT, bad);
    const uint8_t row = 9;
    EXPECT_EQ(wpi_fldr_insert(con_, 1, &row, 1), -1);
    EXPECT_EQ(first_code(), -6407);
    EXPECT_NE(text_.find("load refused"), std::string::npos);
    peer_->clear_log();

    // A null handle, or an environment handle where a connection is expected, is refused as an
    // invalid handle.
    EXPECT_EQ(wpi_fldr_insert(nullptr, 1, &row, 1), WSQL_INVALID_HANDLE);
    EXPECT_EQ(wpi_fldr_insert(env_, 1, &row, 1), WSQL_INVALID_HANDLE);
    // Null data with a nonzero length is an invalid parameter.
    EXPECT_EQ(wpi_fldr_nset(con_, 1, nullptr, 4), -1);
    EXPECT_EQ(first_code(), WPI_ERR_INVALID_PARAMETER);
    // None of the three refused calls reached the peer.
    EXPECT_EQ(peer_->request_count(), 0u);
}

TEST_F(FldrPeer, ClearCopiesItsBodyWithinTheCapacity)
{
    const Bytes body = {10, 20, 30, 40, 50};
    // flag is the reply's header field at 20, cap is the caller's capacity, want is the return
    // code and want_len is the expected outlen.
    struct Case {
        const char *name;
        int32_t flag;
        uint32_t cap;
        int32_t want;
        uint32_t want_len;
    } cases[] = {
        {"flag 0 copies nothing", 0, 0, 0, 0},
        {"exact fit", 3, 5, 0, 5},
        {"one byte short", 3, 4, -1, 0},
    };
    // A zero flag copies no body, even with capacity 0. A nonzero flag either copies the whole
    // five-byte body or fails with WPI_ERR_INVALID_ARG and outlen 0.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        wvpeer::Reply rep;
        rep.fields = {{20, 4, c.flag}};
        rep.body = body;
        peer_->script_once(CMD_FLDR_CLR, rep);
        // Reset before each call, so the check below shows that the call itself set it.
        con_->trx_clean = 0;
        // Exactly the capacity on the heap: the sanitizer sees a byte more.
        std::unique_ptr<uint8_t[]> out(new uint8_t[c.cap == 0 ? 1 : c.cap]);
        int32_t flag = -9;
        uint32_t outlen = 77;
        // 0x55 is sent as a little-endian word in header bytes 20 to 23, as expect_header checks.
        EXPECT_EQ(wpi_fldr_clear(con_, 0x55, &flag, out.get(), c.cap, &outlen), c.want);
        // The flag is stored even when the copy is refused.
        EXPECT_EQ(flag, c.flag);
        EXPECT_EQ(outlen, c.want_len);
        EXPECT_EQ(con_->trx_clean, 1) << "the server cleared the load";
        if (c.want_len != 0) {
            EXPECT_EQ(Bytes(out.get(), out.get() + c.want_len), body);
        }
        if (c.want != 0) {
            EXPECT_EQ(first_code(), WPI_ERR_INVALID_ARG);
        }
        // The request is read after the diagnostics, which leaves the log clear for the next pass.
        wvpeer::Request r = last();
        expect_header(r, CMD_FLDR_CLR, {0x55, 0, 0, 0});
        EXPECT_TRUE(r.body.empty());
    }
    // A refused clear leaves the flag 0 and the transaction state alone.
    wvpeer::Reply bad;
    bad.ret_code = -2;
    peer_->script_once(CMD_FLDR_CLR, bad);
    con_->trx_clean = 0;
    int32_t flag = 4;
    uint32_t outlen = 4;
    // A null buffer with capacity 0 is allowed.
    EXPECT_EQ(wpi_fldr_clear(con_, 0, &flag, nullptr, 0, &outlen), -1);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(outlen, 0u);
    EXPECT_EQ(con_->trx_clean, 0);
}

TEST_F(FldrPeer, IntervalSendsItsWordsAndCopiesTheReply)
{
    wvpeer::Reply rep;
    rep.body = {7, 7, 7};
    // script is used rather than script_once, so the second call below is answered with the same
    // three bytes, which do not fit its capacity of 2.
    peer_->script(CMD_FLDR_INTERVAL, rep);
    const uint8_t data[] = {0xAA, 0xBB};
    uint8_t out[3];
    uint32_t outlen = 0;
    ASSERT_EQ(wpi_fldr_interval(con_, 1, -1, 2, data, 2, out, 3, &outlen), 0);
    EXPECT_EQ(outlen, 3u);
    EXPECT_EQ(Bytes(out, out + 3), Bytes({7, 7, 7}));
    wvpeer::Request r = last();
    EXPECT_EQ(r.code, CMD_FLDR_INTERVAL);
    // The body is 1 and -1 as little-endian 32-bit words, then 2 as one byte, then the two data
    // bytes.
    EXPECT_EQ(r.body, Bytes({1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 2, 0xAA, 0xBB}));
    // Three reply bytes against room for two give WPI_ERR_INVALID_ARG with outlen 0.
    EXPECT_EQ(wpi_fldr_interval(con_, 1, 1, 0, nullptr, 0, out, 2, &outlen), -1);
    EXPECT_EQ(first_code(), WPI_ERR_INVALID_ARG);
    EXPECT_EQ(outlen, 0u);
}

TEST_F(FldrPeer, LobFlagWithoutAnExchange)
{
    int32_t flag = -1;
    // The flag comes from the session, without an exchange.
    ASSERT_EQ(wpi_fldr_get_lob_flag(con_, &flag), 0);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(peer_->request_count(), 0u);
    wpi_logout(con_);
    // Without a session the call fails with WPI_ERR_NOT_OPENED.
    EXPECT_EQ(wpi_fldr_get_lob_flag(con_, &flag), -1);
    EXPECT_EQ(first_code(), WPI_ERR_NOT_OPENED);
}

// The command and head form follow the head's i32 at byte 9 and the data
// length; the server's head comes back in the form its reply holds.
TEST_F(FldrPeer, LobPutChoosesItsFormAndTakesTheHeadBack)
{
    // Builds a head of WPI_FLDR_LOB_HEAD_SIZE distinct bytes, with mark stored as a little-endian
    // 32-bit word at byte 9.
    auto head_with = [](int32_t mark) {
        Bytes h(WPI_FLDR_LOB_HEAD_SIZE);
        for (size_t i = 0; i < h.size(); ++i)
            h[i] = static_cast<uint8_t>(0x40 + i);
        wv::store_le32(h.data() + 9, static_cast<uint32_t>(mark));
        return h;
    };
    // Builds a reply head of n distinct bytes. The mark is written only when n reaches 13, the end
    // of the word at byte 9.
    auto reply_head = [](int32_t mark, size_t n) {
        Bytes b(n);
        for (size_t i = 0; i < n; ++i)
            b[i] = static_cast<uint8_t>(0xC0 + i);
        if (n >= 13)
            wv::store_le32(b.data() + 9, static_cast<uint32_t>(mark));
        return b;
    };
    // head_sent is how many head bytes go out: 29 for the long form and 21 for the short.
    // written_back is how many head bytes the reply overwrites.
    struct Case {
        const char *name;
        int32_t mark;
        uint32_t len;
        int16_t code;
        size_t head_sent;
        int32_t reply_mark;
        size_t reply_len;
        int32_t want;
        size_t written_back;
    } cases[] = {
        {"long head", -1, 3, CMD_FLDR_SEND_LOB2, 29, -1, 29, 0, 29},
        {"sum wraps negative", 2147483000, 1000, CMD_FLDR_SEND_LOB2, 21, 5, 21, 0, 21},
        {"sum stays positive", 2147483000, 100, CMD_FLDR_SEND_LOB, 21, 5, 21, 0, 21},
        {"short head answered long", 0, 1, CMD_FLDR_SEND_LOB, 21, -1, 29, 0, 29},
        {"reply too short for its form", 0, 1, CMD_FLDR_SEND_LOB, 21, -1, 21, -1, 0},
        {"reply shorter than a head", 0, 1, CMD_FLDR_SEND_LOB, 21, 0, 12, -1, 0},
    };
    // A negative mark, or a mark plus length that wraps past INT32_MAX, picks CMD_FLDR_SEND_LOB2
    // and 29 head bytes. 2147483000 + 1000 = 2147484000 wraps; 2147483000 + 100 = 2147483100 does
    // not. The reply's own mark decides its form. A reply whose mark asks for 29 bytes but holds
    // 21, or one under 13 bytes, gives WPI_ERR_INVALID_MSG and leaves the head untouched.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        wvpeer::Reply rep;
        rep.body = reply_head(c.reply_mark, c.reply_len);
        peer_->script_once(c.code, rep);
        Bytes head = head_with(c.mark);
        const Bytes before = head;
        Bytes data(c.len, 0x5A);
        EXPECT_EQ(wpi_fldr_put_lob(con_, "SYSDBA", "T1", 3, head.data(), 1, data.data(), c.len),
                  c.want);
        wvpeer::Request r = last();
        EXPECT_EQ(r.code, c.code);
        // Schema and table go out with 32-bit length words, then 3 as a 16-bit word. The head, the
        // 1 as a byte, the data length as a 32-bit word and the data follow.
        Bytes want = {6, 0, 0, 0, 'S', 'Y', 'S', 'D', 'B', 'A', 2, 0, 0, 0, 'T', '1', 3, 0};
        want.insert(want.end(), before.begin(), before.begin() + c.head_sent);
        want.push_back(1);
        for (int i = 0; i < 4; ++i)
            want.push_back(static_cast<uint8_t>(c.len >> (8 * i)));
        want.insert(want.end(), data.begin(), data.end());
        EXPECT_EQ(r.body, want);
        // Head bytes up to written_back must equal the reply's; the rest must equal the original.
        for (size_t i = 0; i < head.size(); ++i) {
            uint8_t expect = i < c.written_back ? rep.body[i] : before[i];
            EXPECT_EQ(head[i], expect) << "head byte " << i;
        }
        if (c.want != 0) {
            EXPECT_EQ(first_code(), WPI_ERR_INVALID_MSG);
        }
    }
    Bytes head = head_with(0);
    wpi_logout(con_);
    // After logout the call is refused with WPI_ERR_NOT_OPENED.
    EXPECT_EQ(wpi_fldr_put_lob(con_, "S", "T", 1, head.data(), 0, nullptr, 0), -1);
    EXPECT_EQ(first_code(), WPI_ERR_NOT_OPENED);
}

// A signed 32-bit value as four little-endian bytes.
Bytes le32b(int32_t v)
{
    Bytes b(4);
    wv::store_le32(b.data(), static_cast<uint32_t>(v));
    return b;
}

// Concatenates the parts in order.
Bytes join(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST_F(FldrPeer, FastInsertCheck)
{
    // The peer's own answer to this command is header only; here it carries
    // the scripted body.
    peer_->handle(CMD_CHECK_TAB_FAST_INS, [](wvpeer::ReplyCtx &c) {
        if (!c.script.body.empty())
            msgbuf_write(c.out, c.script.body.data(), static_cast<uint32_t>(c.script.body.size()));
    });
    // The check is made on a statement handle, and the log is cleared again after allocating it.
    dhstmt hs = nullptr;
    ASSERT_EQ(wpi_alloc_stmt(con_, &hs), WSQL_SUCCESS);
    peer_->clear_log();
    // Names go out as 32-bit length words followed by their bytes.
    const Bytes names = join({le32b(3), {'S', 'C', 'H'}, le32b(2), {'T', '1'}});
    // A 16-bit count of 2, then the columns 1 and -1 as 16-bit words.
    const Bytes two_cols = {2, 0, 1, 0, 0xFF, 0xFF};
    struct Case {
        const char *name;
        int32_t ret_code;
        Bytes body;
        int32_t want;
        int32_t want_fast;
        int32_t want_code;
    } cases[] = {
        {"not fast", 0, le32b(0), 0, 0, 0},
        {"fast with names and columns", 0, join({le32b(1), names, two_cols}), 0, 1, 0},
        {"any other flag is not fast", 0, join({le32b(2), names, two_cols}), 0, 0, 0},
        {"server error is not data", -7001, join({le32b(1), names, two_cols}), -1, 0, -7001},
        {"name over 128 bytes", 0, join({le32b(1), le32b(129), Bytes(129, 'a')}), -1, 0,
         WPI_ERR_INVALID_MSG},
        {"columns past the reply", 0, join({le32b(1), names, {3, 0, 1, 0}}), -1, 0,
         WPI_ERR_INVALID_MSG},
    };
    // Only flag 1 is fast. A server error, a 129-byte name or a column count of 3 with one column
    // present makes the call fail, and every failure leaves fast at 0.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        wvpeer::Reply rep;
        rep.ret_code = c.ret_code;
        rep.body = c.body;
        peer_->script_once(CMD_CHECK_TAB_FAST_INS, rep);
        int32_t fast = 7;
        char n1[WPI_FLDR_NAME_SIZE] = "x", n2[WPI_FLDR_NAME_SIZE] = "y";
        uint16_t count = 9;
        int16_t cols[4] = {};
        // n1 and n2 start as "x" and "y", and count as 9, so the checks below show what the reply
        // filled in.
        EXPECT_EQ(wpi_get_table_fast_insert_info(hs, &fast, n1, n2, &count, cols), c.want);
        EXPECT_EQ(fast, c.want_fast);
        // Names and columns are checked only when the call passed and the reply held more than its
        // flag.
        if (c.want == 0 && c.body.size() > 4) {
            EXPECT_STREQ(n1, "SCH");
            EXPECT_STREQ(n2, "T1");
            EXPECT_EQ(count, 2);
            EXPECT_EQ(cols[0], 1);
            EXPECT_EQ(cols[1], -1);
        }
        int32_t native = 0;
        // The statement's first native code, left at 0 when there is no record.
        wpi_get_diag_rec(WSQL_HANDLE_STMT, hs, 1, &native, nullptr, 0, nullptr);
        EXPECT_EQ(native, c.want_code);
        wvpeer::Request r = last();
        EXPECT_EQ(r.code, CMD_CHECK_TAB_FAST_INS);
        // The request carries no body.
        EXPECT_TRUE(r.body.empty());
    }
    EXPECT_EQ(wpi_free_stmt(hs), WSQL_SUCCESS);
}

} // namespace
} // namespace fldr_peer_test
