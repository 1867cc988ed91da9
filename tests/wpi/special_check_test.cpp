// The checks of the fast loader's, XA's and remote I/O's replies: each
// against replies that just hold together and ones a byte short, and the
// round trip running them by the request's command.
#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <memory>
#include <string>

#include "special_fixture.h"
#include "wpi/wire/special_check.h"
#include "wpi/wire/wpi_fenc.h"
#include "wpi/wire/xchg.h"
#include "wv/wpi_fldr.h"
#include "wv/wpi_log_sub.h"
#include "wv/wpi_xa.h"

namespace special_check_test
{
namespace
{

using wpitest::cat;
using wpitest::le16;
using wpitest::le32;
using wpitest::name16;
using wvpeer::Bytes;

// Builds a reply as a 64-byte header followed by the body: the command field takes reply_code when
// it is nonzero and code otherwise, the length field the body size, and the return-code field ret.
// For example, reply(65, 0, {}, 271) carries 271 as its command and has an empty body.
Bytes reply(int16_t code, int32_t ret, const Bytes &body, int16_t reply_code = 0)
{
    Bytes m(64);
    wv::store_le16(m.data() + MSG_HDR_CMD,
                   static_cast<uint16_t>(reply_code != 0 ? reply_code : code));
    wv::store_le32(m.data() + MSG_HDR_LEN_FIELD, static_cast<uint32_t>(body.size()));
    wv::store_le32(m.data() + MSG_HDR_RET_CODE, static_cast<uint32_t>(ret));
    return cat({m, body});
}

// An error block of four strings, the last the text.
Bytes err_block(const std::string &t)
{
    // Each string is a 32-bit length followed by its bytes, and the first three are empty, so
    // err_block("x") is 17 bytes: four lengths and one byte of text.
    return cat({le32(0), le32(0), le32(0), le32(static_cast<uint32_t>(t.size())),
                Bytes(t.begin(), t.end())});
}

// One row of the table below: the check to run, the word to place in the request, the reply bytes,
// and whether the check should accept them.
struct Check {
    const char *name;
    // Returns 70000 when it accepts the reply and WPI_ERR_INVALID_MSG when it refuses it, as the
    // loop expects.
    std::function<int32_t(const msgbuf *)> check;
    int32_t op; // the request's first body word (XA's operation)
    Bytes reply;
    bool ok;
};

TEST(SpecialCheck, RepliesThatHoldTogetherAndOnesThatDoNot)
{
    // plain and conv differ in what the table and column checks read: the byte-short replies below
    // pass under plain and fail under conv.
    const wpi_cnvt_info plain{1, 1, 1, 1, 0, 0};
    const wpi_cnvt_info conv{10, 1, 1, 1, 2, 1};
    auto fast = [](const msgbuf *b) { return wpi_validate_check_tab_fast_ins(b); };
    auto xa = [](const msgbuf *b) { return wpi_validate_xa(b); };
    auto lob = [](const msgbuf *b) { return wpi_validate_fldr_lob_put(b); };
    auto rio = [](const msgbuf *b) { return wpi_validate_rio(b); };
    auto feck = [](const msgbuf *b) { return wpi_validate_fe_get_feck(b); };
    // The inner lambda holds cv by reference; plain and conv live until the test ends, so the
    // stored checks never outlive them.
    auto tab = [&](const wpi_cnvt_info &cv) {
        return [&cv](const msgbuf *b) { return wpi_validate_fldr_get_tab_info(&cv, b); };
    };
    auto col = [&](const wpi_cnvt_info &cv) {
        return [&cv](const msgbuf *b) { return wpi_validate_fldr_get_col_info(&cv, b); };
    };
    // Two length-prefixed strings: 3 then "SCH", and 2 then "T1".
    const Bytes names = cat({le32(3), {'S', 'C', 'H'}, le32(2), {'T', '1'}});
    Bytes tab_one = reply(53, 0, cat({name16({'C'}), Bytes(8, 0)}));
    // Header offset 20 holds the count the table check reads; 1 matches the single name and eight
    // bytes of the body.
    wv::store_le16(tab_one.data() + 20, 1);
    Bytes tab_short = tab_one;
    // Drops the last body byte and rewrites the length field, so the header agrees with the
    // shorter size and only the content falls a byte short.
    tab_short.pop_back();
    wv::store_le32(tab_short.data() + MSG_HDR_LEN_FIELD,
                   static_cast<uint32_t>(tab_short.size() - 64));
    // With both offset 22 and offset 24 set, the table check refuses the reply even though its
    // body is empty.
    Bytes both = reply(53, 0, {});
    wv::store_le16(both.data() + 22, 1);
    wv::store_le16(both.data() + 24, 1);
    // Body: a single byte of 1, three name16 names, then eight zero bytes, with a count of 1 set
    // at offset 20 below.
    Bytes col_one =
        reply(120, 0, cat({{1}, name16({'A'}), name16({'B'}), name16({'C'}), Bytes(8, 0)}));
    wv::store_le16(col_one.data() + 20, 1);
    Bytes col_short = col_one;
    col_short.pop_back();
    wv::store_le32(col_short.data() + MSG_HDR_LEN_FIELD,
                   static_cast<uint32_t>(col_short.size() - 64));
    // Each "a byte short" or "of 65/129/2,055" row sits one step past a neighbour that passes, so
    // both sides of each bound are tested.
    const Check cases[] = {
        {"fast insert: not fast", fast, 0, reply(23, 0, le32(0)), true},
        {"fast insert: names and columns", fast, 0,
         reply(23, 0, cat({le32(1), names, le16(1), le16(5)})), true},
        {"fast insert: a column short", fast, 0,
         reply(23, 0, cat({le32(1), names, le16(2), le16(5)})), false},
        {"fast insert: name of 129", fast, 0,
         reply(23, 0, cat({le32(1), le32(129), Bytes(129, 'n')})), false},
        {"fast insert: any error", fast, 0, reply(23, -5, err_block("x")), false},
        {"xa: result only", xa, 2, reply(60, 0, le32(0)), true},
        {"xa: shorter than a result", xa, 2, reply(60, 0, {1, 2, 3}), false},
        {"xa: recovery of one", xa, 5,
         reply(60, 0, cat({le32(0), le32(1), le32(1), Bytes(140, 9)})), true},
        {"xa: recovery an id short", xa, 5,
         reply(60, 0, cat({le32(0), le32(1), le32(2), Bytes(140, 9)})), false},
        {"xa: recovery without its mark", xa, 5, reply(60, 0, cat({le32(0), le32(0), le32(0)})),
         false},
        {"xa: host of 64", xa, 7,
         reply(60, 0, cat({le32(-9314), le32(64), Bytes(64, 'h'), le16(1)})), true},
        {"xa: host of 65", xa, 7,
         reply(60, 0, cat({le32(-9314), le32(65), Bytes(65, 'h'), le16(1)})), false},
        {"xa: host without its port", xa, 1,
         reply(60, 0, cat({le32(-9314), le32(2), {'h', 'h'}, {1}})), false},
        {"xa: other operations pass", xa, 2, reply(60, 0, cat({le32(-9314), le32(99)})), true},
        {"xa: error block", xa, 2, reply(60, -7, err_block("refused")), true},
        {"xa: broken error block", xa, 2, reply(60, -7, le32(200)), false},
        {"lob put: short head", lob, 0, reply(62, 0, Bytes(21, 0)), true},
        {"lob put: short head a byte short", lob, 0, reply(62, 0, Bytes(20, 0)), false},
        {"lob put: long head", lob, 0,
         reply(63, 0, cat({Bytes(9, 0), le32(0xFFFFFFFFu), Bytes(16, 0)})), true},
        {"lob put: long head a byte short", lob, 0,
         reply(63, 0, cat({Bytes(9, 0), le32(0xFFFFFFFFu), Bytes(15, 0)})), false},
        {"rio: 271", rio, 0, reply(65, 0, {}, 271), true},
        {"rio: 187", rio, 0, reply(65, 0, {}, 187), true},
        {"rio: any other code", rio, 0, reply(65, 0, {}), false},
        {"check key: empty", feck, 0, reply(80, 0, cat({le32(12), le16(0)})), true},
        // A 2,048-bit RSA wrap as key text: 1,030 bytes; the longest the
        // reader takes: 2,054.
        {"check key: 1,030 bytes", feck, 0,
         reply(80, 0, cat({le32(12), le16(1030), Bytes(1030, '0')})), true},
        {"check key: 2,054 bytes", feck, 0,
         reply(80, 0, cat({le32(12), le16(2054), Bytes(2054, '0')})), true},
        {"check key: 2,055 bytes", feck, 0,
         reply(80, 0, cat({le32(12), le16(2055), Bytes(2055, '0')})), false},
        {"check key: a byte short", feck, 0, reply(80, 0, cat({le32(12), le16(8), Bytes(7, '0')})),
         false},
        {"check key: no length", feck, 0, reply(80, 0, cat({le32(12), {1}})), false},
        {"check key: error block", feck, 0, reply(80, -7201, err_block("no key")), true},
        {"check key: broken error block", feck, 0, reply(80, -7201, le32(3000)), false},
        {"table info: a column", tab(conv), 0, tab_one, true},
        {"table info: index and column set", tab(plain), 0, both, false},
        {"table info: a byte short", tab(conv), 0, tab_short, false},
        {"table info: a byte short under mode 0", tab(plain), 0, tab_short, true},
        {"column info: whole", col(conv), 0, col_one, true},
        {"column info: a byte short", col(conv), 0, col_short, false},
        {"column info: a byte short under mode 0", col(plain), 0, col_short, true},
    };
    // Runs every check against a fresh Msg whose request holds only c.op.
    for (const Check &c : cases) {
        SCOPED_TRACE(c.name);
        wvpeer::Msg m;
        // MSG_HDR_LEN is where the header ends, so this stores the request's first body word,
        // which XA reads as its operation.
        wv::store_le32(m->send_inline + MSG_HDR_LEN, static_cast<uint32_t>(c.op));
        // Copies the reply into a heap buffer of exactly its length, so any read past the end
        // falls outside the buffer rather than into the vector's spare capacity.
        std::unique_ptr<uint8_t[]> rep(new uint8_t[c.reply.size()]);
        memcpy(rep.get(), c.reply.data(), c.reply.size());
        m->reply = rep.get();
        m->reply_len = static_cast<uint32_t>(c.reply.size());
        EXPECT_EQ(c.check(m.get()), c.ok ? 70000 : WPI_ERR_INVALID_MSG);
        // Points reply back at the inline buffer before rep frees its memory at the end of the
        // iteration, so m never holds a freed pointer.
        m->reply = m->recv_inline;
    }
}

// With checking on the round trip refuses the reply before any reader
// runs: WPI_ERR_INVALID_MSG, nothing stored, the connection given up.
class CheckedReplies : public wpitest::SpecialCon
{
};

TEST_F(CheckedReplies, RoundTripRefusesBeforeTheReader)
{
    // Each case depends on reply checking being on for this connection.
    ASSERT_EQ(con_->msg_chk, 1);
    con_->autocommit = 0;
    struct Case {
        const char *name;
        int16_t code;
        wvpeer::Reply reply;
        std::function<int32_t()> call;
    };
    std::vector<uint8_t> xid(WPI_XID_SIZE, 1);
    // Starts at 5, so the final expectation of 0 shows the refused reply's -9314 never reached it.
    int32_t result = 5;
    uint8_t head[WPI_FLDR_LOB_HEAD_SIZE] = {};
    uint8_t out[64];
    std::vector<Case> cases = {
        {"xa host of 65",
         CMD_XA,
         {},
         [&] { return wpi_xa(con_, 7, 0, xid.data(), &result, nullptr, nullptr); }},
        {"lob put head short",
         CMD_FLDR_SEND_LOB,
         {},
         [&] { return wpi_fldr_put_lob(con_, "S", "T", 1, head, 0, nullptr, 0); }},
        {"rio with a foreign code",
         CMD_REMOTE_IO,
         {},
         [&] { return wpi_rio(con_, 3, nullptr, 0, out, sizeof out); }},
    };
    // A host length of 65, the case the XA check refuses above.
    cases[0].reply.body = cat({le32(-9314), le32(65), Bytes(65, 'h'), le16(1)});
    // 20 bytes, one short of the 21 the short-head check needs.
    cases[1].reply.body = Bytes(20, 0);
    // A command of 65 is neither 271 nor 187, the only codes the remote I/O check takes.
    cases[2].reply.reply_code = 65;
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A refusal drops the connection, so every case after the first logs in again and resets
        // autocommit.
        if (con_->connected == 0) {
            wpi_logout(con_);
            std::string addr = "127.0.0.1:" + std::to_string(peer_->port());
            ASSERT_EQ(wpi_login(con_, addr.c_str(), "scott", "Tiger12345"), WSQL_SUCCESS);
            con_->autocommit = 0;
        }
        // The peer answers the next request of that command once with this reply.
        peer_->script_once(c.code, c.reply);
        // The call fails with -1, and the cause is read from the first recorded error.
        EXPECT_EQ(c.call(), -1);
        EXPECT_EQ(first_code(), WPI_ERR_INVALID_MSG);
        EXPECT_EQ(con_->connected, 0);
    }
    EXPECT_EQ(result, 0) << "the XA result not read";
}

// Command 80: a check key past its bound, or an error reply whose block
// does not hold together, is refused before the reader, and the connection
// is given up.
TEST_F(CheckedReplies, FieldEncryptionKeyRefusedBeforeTheReader)
{
    ASSERT_EQ(con_->msg_chk, 1);
    wvpeer::Reply long_key;
    // A key length of 2,056, past the 2,054 the reader takes.
    long_key.body = cat({le32(12), le16(2056), Bytes(2056, 0)});
    // The first pass sends the over-long key; the second sends an error reply with a broken block.
    for (bool broken : {false, true}) {
        if (broken) {
            // An error reply whose block claims a first string past the reply.
            peer_->handle(CMD_FLD_ENC_KEY, [](wvpeer::ReplyCtx &ctx) {
                ctx.conn.ret_code = -7201;
                // Writes 5,000 as the first string's length, far more than the reply holds.
                msgbuf_write_4bytes(ctx.out, 5000);
            });
        }
        if (con_->connected == 0) {
            wpi_logout(con_);
            std::string addr = "127.0.0.1:" + std::to_string(peer_->port());
            ASSERT_EQ(wpi_login(con_, addr.c_str(), "scott", "Tiger12345"), WSQL_SUCCESS);
        }
        dhstmt h = nullptr;
        ASSERT_EQ(wpi_alloc_stmt(con_, &h), WSQL_SUCCESS);
        if (!broken)
            peer_->script_once(CMD_FLD_ENC_KEY, long_key);
        // Preset values that must survive; len staying 0 shows no key was stored.
        int32_t cipher = -1;
        uint8_t key[WPI_FENC_WRAPPED_MAX];
        uint32_t len = 0;
        EXPECT_EQ(wpi_fe_get_feck(static_cast<wpi_stmt *>(h), 1, &cipher, key, &len),
                  WPI_ERR_INVALID_MSG);
        EXPECT_EQ(first_code(WSQL_HANDLE_STMT, h), WPI_ERR_INVALID_MSG);
        EXPECT_EQ(len, 0u);
        EXPECT_EQ(con_->connected, 0);
        // Frees the statement each pass, since the next pass allocates another on the new login.
        EXPECT_EQ(wpi_free_stmt(h), WSQL_SUCCESS);
    }
}

} // namespace
} // namespace special_check_test
