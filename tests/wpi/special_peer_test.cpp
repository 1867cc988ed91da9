// XA branches and database links through the test peer: requests against
// hand-laid bytes, recoveries with the peer's ids, the redirect to another
// site and the connection's branch mark, link replies within the caller's
// capacity.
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
#include "wv/os_mem.h"
#include "wv/sess_ctx.h"
#include "wv/wpi.h"
#include "wv/wpi_chars.h"
#include "wv/wpi_dblink.h"
#include "wv/wpi_xa.h"
#include "wv_peer.h"
#include "wv_peer_fixture.h"
#include "wv_test.h"

namespace special_peer_test
{
namespace
{

using wvpeer::Bytes;

// Logs in to a test peer that serves one account, then leaves the connection with autocommit and
// reply checks off and the peer's log empty, so each test sees only the requests its own calls
// send.
class SpecialPeer : public wvpeer::PeerTest
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.write("LANGUAGE = (EN)\nLOGIN_ENCRYPT = (0)\n"));
        ASSERT_EQ(cyt_sys_init(&ctx_), 0);
        ASSERT_EQ(wpi_alloc_env(&env_), WSQL_SUCCESS);
        wvpeer::SessionScript s;
        s.accounts = {{"scott", "Tiger12345"}};
        s.kx = 0;
        peer_ = &add_peer();
        wvpeer::serve_sessions(*peer_, s);
        dhcon h = nullptr;
        ASSERT_EQ(wpi_alloc_con(env_, &h), WSQL_SUCCESS);
        con_ = static_cast<wpi_con *>(h);
        std::string addr = "127.0.0.1:" + std::to_string(peer_->port());
        // The peer listens on the loopback address at its own port; a refused login stops the test
        // here, before any body runs.
        ASSERT_EQ(wpi_login(h, addr.c_str(), "scott", "Tiger12345"), WSQL_SUCCESS);
        // XA calls are refused while autocommit is on (RefusedBeforeSending expects
        // WPI_ERR_XA_AUTOCOMMIT), so every branch test needs it off.
        con_->autocommit = 0;
        // These tests hold the readers to their own bounds: the round
        // trip's reply checks are off (their own tests turn them on).
        con_->msg_chk = 0;
        // The login's own requests are dropped, so the first request a test waits for is the one
        // its call sent.
        peer_->clear_log();
        // Fills the branch id with i*3+1 (1, 4, 7, ...), so a request whose id bytes were shifted
        // or cut no longer equals request_for's layout.
        for (size_t i = 0; i < xid_.size(); ++i)
            xid_[i] = static_cast<uint8_t>(i * 3 + 1);
    }
    void TearDown() override
    {
        // Only a connection still logged in is logged out, since RefusedBeforeSending logs out
        // itself; the library is then shut down fully before the peer fixture tears down, and the
        // context goes last.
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
    // Returns the native code of the connection's first diagnostic record, or 0 when
    // wpi_get_diag_rec finds none; the record's text is left in text_ for the cases that compare
    // it.
    int32_t first_code()
    {
        int32_t native = 0;
        int16_t len = 0;
        uint8_t text[512] = {};
        text_.clear();
        if (wpi_get_diag_rec(WSQL_HANDLE_DBC, con_, 1, &native, text, sizeof text, &len) !=
            WSQL_SUCCESS)
            return 0;
        text_ = reinterpret_cast<const char *>(text);
        return native;
    }
    // Lays a request body out as wpi_xa is expected to send it: the operation as le32, then
    // WPI_XID_SIZE bytes of xid_, then the flags as le32, 4 + WPI_XID_SIZE + 4 bytes in all.
    Bytes request_for(int32_t op, int32_t flags) const
    {
        Bytes b(4 + WPI_XID_SIZE + 4);
        wv::store_le32(b.data(), static_cast<uint32_t>(op));
        memcpy(b.data() + 4, xid_.data(), WPI_XID_SIZE);
        wv::store_le32(b.data() + 4 + WPI_XID_SIZE, static_cast<uint32_t>(flags));
        return b;
    }

    wpitest::SvcDir dir_;
    sess_ctx ctx_{};
    dhenv env_ = nullptr;
    wpi_con *con_ = nullptr;
    wvpeer::Peer *peer_ = nullptr;
    std::string text_;
    std::vector<uint8_t> xid_ = std::vector<uint8_t>(WPI_XID_SIZE);
};

// Signed form of the writer: a negative code such as -9314 is stored as its two's-complement bits,
// low byte first.
Bytes le32(int32_t v)
{
    Bytes b(4);
    wv::store_le32(b.data(), static_cast<uint32_t>(v));
    return b;
}

// Joins byte pieces in order, so a reply body can be written field by field.
Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Operation, reply, and the call's result, XA result and branch mark.
TEST_F(SpecialPeer, OutcomesAndTheBranchMark)
{
    Bytes host = {'d', 'b', '-', 'n', 'o', 'd', 'e', '2'};
    // A redirect reply: the code -9314, the host text's length 8, the eight host bytes and two
    // more bytes; the case using it expects the call to fail with -9314 and the text
    // "[db-node2]:5236" while the branch mark stays set.
    Bytes redirect = cat({le32(-9314), le32(8), host, {0x74, 0x14}});
    struct Case {
        const char *name;
        int32_t op;
        uint8_t mark_before;
        int32_t ret_code;
        Bytes body;
        int32_t want;
        int32_t want_result;
        uint8_t mark_after;
        int32_t want_code;
        const char *want_text;
    } cases[] = {
        {"start marks", 7, 0, 0, le32(0), 0, 0, 1, 0, nullptr},
        {"end clears", 2, 1, 0, le32(0), 0, 0, 0, 0, nullptr},
        {"a server XA code leaves the mark", 3, 1, 0, le32(-3), 0, -3, 1, 0, nullptr},
        {"other site keeps the mark", 7, 1, 0, redirect, -1, -9314, 1, -9314, "[db-node2]:5236"},
        {"error reply clears", 7, 1, -2101, {}, -1, 0, 0, -2101, nullptr},
        {"reply without a result", 2, 1, 0, {1, 2}, -1, 0, 0, WPI_ERR_INVALID_MSG, nullptr},
        {"host text over 64 bytes", 7, 1, 0, cat({le32(-9314), le32(65), Bytes(65, 'h'), {1, 0}}),
         -1, -9314, 1, WPI_ERR_INVALID_MSG, nullptr},
        {"host text past the reply", 7, 1, 0, cat({le32(-9314), le32(9), host, {1, 0}}), -1, -9314,
         1, WPI_ERR_INVALID_MSG, nullptr},
    };
    // Edge cases: "host text over 64 bytes" claims 65, one past what the reader takes; "host text
    // past the reply" claims 9 while only 8 host bytes and 2 trailing bytes follow, so the host
    // would eat one of the trailing two. Both end in WPI_ERR_INVALID_MSG, yet still report -9314
    // and keep the mark. "reply without a result" has two bytes, too few for the le32 result, and
    // clears the mark.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        wvpeer::Reply rep;
        rep.ret_code = c.ret_code;
        rep.body = c.body;
        // The peer answers only the next CMD_XA request with this reply.
        peer_->script_once(CMD_XA, rep);
        con_->xa_flag = c.mark_before;
        // 99 is no case's want_result, so the check below proves every path, a refused reply
        // included, writes the result.
        int32_t result = 99;
        EXPECT_EQ(wpi_xa(con_, c.op, 0x20, xid_.data(), &result, nullptr, nullptr), c.want);
        EXPECT_EQ(result, c.want_result);
        EXPECT_EQ(con_->xa_flag, c.mark_after);
        EXPECT_EQ(first_code(), c.want_code);
        if (c.want_text != nullptr) {
            EXPECT_EQ(text_, c.want_text);
        }
        // Each call, even one that fails on the reply, must have sent exactly one request carrying
        // the operation, this fixture's xid and the flags 0x20.
        ASSERT_TRUE(peer_->wait_requests(1));
        auto log = peer_->requests();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].code, CMD_XA);
        EXPECT_EQ(log[0].body, request_for(c.op, 0x20));
        EXPECT_EQ(wv::load_le32(log[0].header.data()), 0xFFFFFFFFu) << "no statement";
        peer_->clear_log();
    }
}

TEST_F(SpecialPeer, RecoveryReturnsThePeersIds)
{
    // Operation 5 with a count and an id pointer: the reply body holds two le32 fields of 0, the
    // id count, then count * WPI_XID_SIZE id bytes, which the call hands back in memory the caller
    // frees with os_free.
    for (int32_t n : {0, 3}) {
        SCOPED_TRACE(n);
        Bytes ids(static_cast<size_t>(n) * WPI_XID_SIZE);
        for (size_t i = 0; i < ids.size(); ++i)
            ids[i] = static_cast<uint8_t>(i * 7);
        wvpeer::Reply rep;
        rep.body = cat({le32(0), le32(0), le32(n), ids});
        peer_->script_once(CMD_XA, rep);
        int32_t result = -1, count = -1;
        // xids starts pointing at a live local rather than null, so the n == 0 case proves the
        // call writes nullptr instead of leaving the pointer as it was.
        uint8_t *xids = reinterpret_cast<uint8_t *>(&count);
        ASSERT_EQ(wpi_xa(con_, 5, 0, xid_.data(), &result, &count, &xids), 0);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(count, n);
        if (n == 0) {
            EXPECT_EQ(xids, nullptr);
        } else {
            ASSERT_NE(xids, nullptr);
            EXPECT_EQ(Bytes(xids, xids + ids.size()), ids);
            os_free(xids);
        }
        ASSERT_TRUE(peer_->wait_requests(1));
        peer_->clear_log();
    }
    // A count whose ids are not all in the reply allocates nothing.
    for (int32_t n : {2, -1, 0x7FFFFFFF}) {
        SCOPED_TRACE(n);
        wvpeer::Reply rep;
        // Each reply carries one id's bytes: 2 asks for two, -1 is negative and 0x7FFFFFFF would
        // need far more bytes than the reply holds, so all three are refused as an invalid message
        // and xids stays null.
        rep.body = cat({le32(0), le32(0), le32(n), Bytes(WPI_XID_SIZE, 1)});
        peer_->script_once(CMD_XA, rep);
        int32_t result = -1, count = -1;
        uint8_t *xids = nullptr;
        EXPECT_EQ(wpi_xa(con_, 5, 0, xid_.data(), &result, &count, &xids), -1);
        EXPECT_EQ(first_code(), WPI_ERR_INVALID_MSG);
        EXPECT_EQ(xids, nullptr);
        ASSERT_TRUE(peer_->wait_requests(1));
        peer_->clear_log();
    }
}

// Every check here fails before a request reaches the peer, which the two request counts confirm.
TEST_F(SpecialPeer, RefusedBeforeSending)
{
    int32_t result = 5;
    con_->autocommit = 1;
    EXPECT_EQ(wpi_xa(con_, 7, 0, xid_.data(), &result, nullptr, nullptr), -1);
    EXPECT_EQ(first_code(), WPI_ERR_XA_AUTOCOMMIT);
    con_->autocommit = 0;
    EXPECT_EQ(wpi_xa(con_, 2, 0, nullptr, &result, nullptr, nullptr), -1);
    EXPECT_EQ(first_code(), WPI_ERR_INVALID_PARAMETER);
    // A null handle and an environment handle passed in place of a connection both give
    // WSQL_INVALID_HANDLE instead of a diagnostic record.
    EXPECT_EQ(wpi_xa(nullptr, 2, 0, xid_.data(), &result, nullptr, nullptr), WSQL_INVALID_HANDLE);
    EXPECT_EQ(wpi_xa(env_, 2, 0, xid_.data(), &result, nullptr, nullptr), WSQL_INVALID_HANDLE);
    EXPECT_EQ(peer_->request_count(), 0u);
    // The logout may itself talk to the peer, so the log is cleared after it and the last count
    // covers only the XA call on the closed connection.
    wpi_logout(con_);
    peer_->clear_log();
    EXPECT_EQ(wpi_xa(con_, 2, 0, xid_.data(), &result, nullptr, nullptr), -1);
    EXPECT_EQ(first_code(), WPI_ERR_NOT_OPENED);
    EXPECT_EQ(peer_->request_count(), 0u);
}

// A u16 length, low byte first, followed by the text's bytes, as the link requests lay out each
// name.
Bytes text16(const std::string &s)
{
    Bytes b = {static_cast<uint8_t>(s.size()), static_cast<uint8_t>(s.size() >> 8)};
    b.insert(b.end(), s.begin(), s.end());
    return b;
}

TEST_F(SpecialPeer, LinkRequestsAndWholeReplies)
{
    const Bytes reply_body = {1, 2, 3, 4, 5, 6};
    struct Case {
        const char *name;
        bool proc;
        int16_t code;
        Bytes body;
    } cases[] = {
        {"table of an owner", false, CMD_DBLINK_TAB_DESC,
         cat({text16("SCOTT"), text16("EMP"), le32(1)})},
        {"null owner", false, CMD_DBLINK_TAB_DESC, cat({text16(""), text16("EMP"), le32(1)})},
        {"procedure", true, CMD_DBLINK_PROC_DESC,
         cat({text16("PKG"), text16(""), text16("P1"), {0x34, 0x12}, le32(1)})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Capacity 70 holds the 64-byte message header plus the 6-byte reply body exactly; 69 is
        // one byte short, so the call returns -1, sets outlen to 0 and records WPI_ERR_INVALID_ARG
        // instead of copying part of the reply.
        for (uint32_t cap : {70u, 69u}) {
            SCOPED_TRACE(cap);
            wvpeer::Reply rep;
            rep.body = reply_body;
            peer_->script_once(c.code, rep);
            std::unique_ptr<uint8_t[]> out(new uint8_t[cap]);
            // outlen starts at 5, so both the success value 70 and the failure value 0 prove it
            // was written.
            uint32_t outlen = 5;
            // A null owner or null middle name goes out as an empty u16-length text, and 0x1234
            // goes out as the bytes 0x34, 0x12, as the case bodies show.
            int32_t r =
                c.proc
                    ? wpi_link_get_proc(con_, "PKG", nullptr, "P1", 0x1234, -3, out.get(), cap,
                                        &outlen)
                    : wpi_link_get_tv(con_, strcmp(c.name, "null owner") == 0 ? nullptr : "SCOTT",
                                      "EMP", -3, out.get(), cap, &outlen);
            ASSERT_TRUE(peer_->wait_requests(1));
            auto log = peer_->requests();
            peer_->clear_log();
            ASSERT_EQ(log.size(), 1u);
            EXPECT_EQ(log[0].code, c.code);
            EXPECT_EQ(log[0].body, c.body);
            // Header bytes 20 and 21 are 0xFD 0xFF, the 16-bit little-endian form of the -3 both
            // calls pass.
            EXPECT_EQ(log[0].header[20], 0xFD);
            EXPECT_EQ(log[0].header[21], 0xFF);
            if (cap == 70) {
                ASSERT_EQ(r, 0);
                ASSERT_EQ(outlen, 70u);
                // The caller receives the whole reply message: the header's length field reads 6,
                // the body's size, and the body starts at byte 64.
                EXPECT_EQ(wv::load_le32(out.get() + MSG_HDR_LEN_FIELD), 6u);
                EXPECT_EQ(Bytes(out.get() + 64, out.get() + 70), reply_body);
            } else {
                EXPECT_EQ(r, -1);
                EXPECT_EQ(outlen, 0u);
                EXPECT_EQ(first_code(), WPI_ERR_INVALID_ARG);
            }
        }
    }
    // A refused link lookup: the peer's error code becomes the first record's native code, and the
    // error block's message appears in its text.
    wvpeer::Reply bad;
    bad.ret_code = -2207;
    bad.err = wvpeer::ErrBlock{"", "", "", "no such link"};
    peer_->script_once(CMD_DBLINK_TAB_DESC, bad);
    uint8_t out[128];
    uint32_t outlen = 0;
    EXPECT_EQ(wpi_link_get_tv(con_, "A", "B", 0, out, sizeof out, &outlen), -1);
    EXPECT_EQ(first_code(), -2207);
    EXPECT_NE(text_.find("no such link"), std::string::npos);
    ASSERT_TRUE(peer_->wait_requests(1));
    peer_->clear_log();
    // 65536 bytes do not fit the request's u16 length field, so the name is refused with
    // WPI_ERR_INVALID_PARAMETER and nothing is sent.
    const std::string huge(65536, 'x');
    EXPECT_EQ(wpi_link_get_tv(con_, nullptr, huge.c_str(), 0, out, sizeof out, &outlen), -1);
    EXPECT_EQ(first_code(), WPI_ERR_INVALID_PARAMETER);
    EXPECT_EQ(peer_->request_count(), 0u);
}

TEST(SpecialCalls, CompatibilityCodesAndCharacterCounts)
{
    // Of -1, 0, 6, 7, 8 and 9, only 7 and 8 are accepted.
    for (int32_t code : {-1, 0, 6, 7, 8, 9})
        EXPECT_EQ(wpi_is_oracle_client(code), code == 7 || code == 8) << code;
    struct Case {
        const char *name;
        const char *data;
        int64_t len;
        int64_t chars;
        int64_t bytes;
    } cases[] = {
        {"null text", nullptr, 5, 0, 0},
        {"whole UTF-8",
         "a\xE4\xB8\xAD"
         "b",
         5, 3, 5},
        {"cut inside a character", "a\xE4\xB8", 3, 1, 1},
        {"terminated", "ab\xC3\xA9", -3, 3, 4},
    };
    // Counting stops at the last whole character: "a\xE4\xB8" of length 3 ends inside a three-byte
    // character, giving 1 character and 1 byte. A negative length means the text is terminated, so
    // "ab\xC3\xA9" gives 3 characters in 4 bytes. A null pointer gives 0 and 0 whatever the
    // length.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int64_t chars = -1, bytes = -1;
        EXPECT_EQ(wpi_calc_chars_len(c.data, c.len, 1, &chars, &bytes), 0);
        EXPECT_EQ(chars, c.chars);
        EXPECT_EQ(bytes, c.bytes);
    }
}

} // namespace
} // namespace special_peer_test
