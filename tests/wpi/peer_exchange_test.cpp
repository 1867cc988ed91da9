// Reply basics over the wire: requests built here go through the transport to
// the test peer, and the readers read what its writers produced.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "base/codec.h"
#include "wpi/core/diag.h"
#include "wpi/wire/response.h"
#include "wpi/core/wpi_hndl.h"
#include "stmt_ids.h"
#include "wpi/core/wpi_stmt.h"
#include "wv_peer_fixture.h"

namespace peer_exchange_test
{
namespace
{

using namespace wvpeer;

struct Con {
    wpi_con c{};
    // Owns a wpi_con wired to its own con_svr_info, with the diag list bound to the connection as
    // owner; the destructor frees that diag, so a Con must outlive every use of c.diag.
    con_svr_info svr{};
    Con()
    {
        c.cnvt_info = wpi_cnvt_info{1, 1, 1, 1, 0, 0};
        c.language = 1;
        c.local_code = 1;
        wpi_init_diag(&c.diag, 2, &c);
        c.svr = &svr;
        svr.key.isolation = 1;
    }
    ~Con() { wpi_deinit_diag(&c.diag); }
};

// Builds a reply that carries only a return code; an error block is attached only when text is
// non-null, so failing(-2, nullptr) yields code -2 with no error block.
Reply failing(int32_t rc, const char *text)
{
    Reply r;
    r.ret_code = rc;
    if (text != nullptr)
        r.err = ErrBlock{"", "", "", text, false, 0, 0};
    return r;
}

class PeerExchange : public PeerTest
{
};

TEST_F(PeerExchange, NsimpleRepliesAsATable)
{
    Peer &p = add_peer();
    Client cl(p);
    ASSERT_TRUE(cl.ok);
    struct Case {
        int16_t cmd;
        Reply reply;
        int32_t result;
        int32_t rec; // 0: no record
        const char *text;
    };
    Reply warn;
    warn.ret_code = 102;
    Reply other;
    other.ret_code = 121;
    // A raft-flagged error block: the reader is expected to prefix its text with the raft number
    // and instance, so raft 2, inst 4 and "lost" read back as "[raft:2, inst:4]lost".
    Reply raft = failing(-6001, "lost");
    raft.err->raft = true;
    raft.err->raft_no = 2;
    raft.err->inst = 4;
    // Non-negative codes (0, 102, 121) all read as result 0 with no diag record; each negative
    // code gives -1 and exactly one record carrying that code and text.
    const Case cases[] = {
        {CMD_COMMIT, Reply{}, 0, 0, nullptr},
        {CMD_ROLLBACK, warn, 0, 0, nullptr},
        {CMD_LOGOUT, other, 0, 0, nullptr},
        {CMD_STMT_FREE, failing(-2106, "abc"), -1, -2106, "abc"},
        // An error block without a text: the catalogue's.
        {CMD_CLOSE_STMT, failing(-2, nullptr), -1, -2, "Undefined exception"},
        {CMD_IS_ALIVE, raft, -1, -6001, "[raft:2, inst:4]lost"},
    };
    Msg m;
    wpi_cnvt_info cv{1, 1, 1, 1, 0, 0};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cmd);
        p.script_once(c.cmd, c.reply);
        // The request is the bare command; exchange sends it and replaces the contents of m with
        // the peer's reply, which the reader below parses.
        wpi_req_nsimple(m.get(), c.cmd, nullptr);
        ASSERT_EQ(cl.exchange(m), 0);
        wpi_diag d;
        // A fresh diag per case, owned by itself, so record counts never carry over from an
        // earlier case.
        wpi_init_diag(&d, 2, &d);
        EXPECT_EQ(wpi_resp_nsimple(&d, m.get(), &cv), c.result);
        EXPECT_EQ(d.rec_count, c.rec == 0 ? 0 : 1);
        if (c.rec != 0) {
            wpi_diag_rec *r = wpi_get_diag_nth_rec(&d, 1);
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(r->code, c.rec);
            EXPECT_STREQ(r->text, c.text);
        }
        wpi_deinit_diag(&d);
    }
    // What the peer received: headers only, the command codes in order.
    ASSERT_TRUE(p.wait_requests(std::size(cases)));
    std::vector<Request> log = p.requests();
    // The log keeps arrival order, so entry i answers case i; a zero length field in the header
    // means nothing followed it.
    for (size_t i = 0; i < std::size(cases); i++) {
        EXPECT_EQ(log[i].code, cases[i].cmd);
        EXPECT_TRUE(log[i].body.empty());
        EXPECT_EQ(wv::load_le32(log[i].header.data() + MSG_HDR_LEN_FIELD), 0u);
    }
}

// A statement allocated on both servers of a read-write pair: the second
// server's statement byte must equal the first's.
TEST_F(PeerExchange, StatementOnBothServersOfAPair)
{
    Peer &primary = add_peer();
    Peer &other = add_peer();
    struct Case {
        const char *name;
        Reply other_reply;
        int32_t result;
        int32_t rec;
    };
    Reply same;
    // The first server's reply leaves statement byte 1 (checked below), so "same" matches it and
    // "differs" (2) must be rejected with WPI_ERR_SVR_VERSION.
    same.fields = {{MSG_HDR_CMD_FIELDS, 1, 1}};
    Reply differs;
    differs.fields = {{MSG_HDR_CMD_FIELDS, 1, 2}};
    const Case cases[] = {
        {"same statement byte", same, 0, 0},
        {"other statement byte", differs, -1, WPI_ERR_SVR_VERSION},
        {"refused", failing(-6404, "no room"), -1, -6404},
    };
    Client a(primary), b(other);
    ASSERT_TRUE(a.ok && b.ok);
    wpi_cnvt_info cv{1, 1, 1, 1, 0, 0};
    char text[WPI_ERRMSG_TEXT_MAX + 1];
    Msg m;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Con con;
        // A statement whose second server id starts at -1; the refused case relies on that value
        // staying untouched.
        auto st_owner = wvpeer::stmt_ids(-1, -1, 0);
        wpi_stmt &st = *st_owner;
        wpi_req_alloc_stmt(m.get());
        // svr_sel picks the slot the reply fills: 0 for the primary, 1 for the other server of the
        // pair.
        m->svr_sel = 0;
        ASSERT_EQ(a.exchange(m), 0);
        ASSERT_EQ(wpi_resp_alloc_stmt(&st, m.get(), text, &cv), WPI_CODE_SUCCESS);
        EXPECT_EQ(st.svr_stmt_byte, 1);

        // Only the second peer is scripted; the primary answers the allocate with its default
        // reply.
        other.script_once(CMD_STMT_ALLOCATE, c.other_reply);
        wpi_req_alloc_stmt(m.get());
        m->svr_sel = 1;
        ASSERT_EQ(b.exchange(m), 0);
        EXPECT_EQ(wpi_resp_alloc_stmt_for_rwseparate(&con.c, &st, m.get()), c.result);
        EXPECT_EQ(con.c.diag.rec_count, c.rec == 0 ? 0 : 1);
        if (c.rec != 0) {
            EXPECT_EQ(wpi_get_diag_nth_rec(&con.c.diag, 1)->code, c.rec);
        }
        // On success both peers number from the same start, so the ids match; on refusal (-6404)
        // the second id keeps its initial -1.
        if (c.rec != -6404) {
            // Each peer counts its own statements.
            EXPECT_EQ(st.svr_stmt_id[1], st.svr_stmt_id[0]);
        } else {
            EXPECT_EQ(st.svr_stmt_id[1], -1);
        }
    }
    // The allocate request: command 3, no statement, byte 20 set.
    ASSERT_TRUE(primary.wait_requests(1));
    Request r = primary.requests()[0];
    EXPECT_EQ(r.code, CMD_STMT_ALLOCATE);
    EXPECT_EQ(r.header[MSG_HDR_CMD_FIELDS], 1);
}

} // namespace
} // namespace peer_exchange_test
