// Statement, descriptor, LOB-locator and BFILE handles against the test
// peer: what allocation, the statement pool and release send (the peer's
// request log), dispatch by kind, the transaction end over an environment,
// the rollback walk and logout with every kind of child handle.
#include <gtest/gtest.h>
#include <string.h>

#include <atomic>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include "stmt_fixture.h"
#include "wpi/core/desc.h"
#include "wpi/core/msgbuf.h"
#include "wpi/stmt/stmt_hndl.h"
#include "wpi/core/wpi_stmt.h"

namespace stmt_hndl_test
{
namespace
{

using wpistmt::codes;
using wpistmt::recs;

// Adds nothing to StmtTest: every test uses the logged-in con_ and peer_ it sets up.
class WpiStmtHndl : public wpistmt::StmtTest
{
};

TEST_F(WpiStmtHndl, AllocateFreeLoopSendsOneAllocationAndReusesTheStatement)
{
    // Drops the login traffic so that sent() counts only this test's requests.
    peer_->clear_log();
    dhstmt first = nullptr;
    for (int i = 0; i < 20; ++i) {
        dhstmt s = nullptr;
        ASSERT_EQ(wpi_alloc_stmt(con_, &s), WSQL_SUCCESS) << i;
        if (i == 0) {
            first = s;
            // The first statement made on this connection gets server id 1, so its cursor name is
            // WV7CUR followed by that id.
            EXPECT_STREQ(static_cast<wpi_stmt *>(s)->cursor_name[0], "WV7CUR1");
        }
        // Each round after the first takes the same record back out of the pool instead of asking
        // the server again.
        EXPECT_EQ(s, first) << "the pooled record comes back";
        auto *st = static_cast<wpi_stmt *>(s);
        EXPECT_EQ(st->usable, 1);
        EXPECT_EQ(st->diag.rec_count, 0);
        EXPECT_EQ(st->cur_ard, &st->ard);
        EXPECT_EQ(con_->stmts.count, 1);
        EXPECT_EQ(con_->stmt_pool.count, 0);
        // Freeing moves the record from the live list to the pool, so the two counts swap between
        // 1 and 0 in every round.
        ASSERT_EQ(wpi_free_stmt(s), WSQL_SUCCESS);
        EXPECT_EQ(con_->stmt_pool.count, 1);
        EXPECT_EQ(con_->stmts.count, 0);
    }
    // Twenty rounds, yet only one allocation and no free reach the peer.
    EXPECT_EQ(sent(CMD_STMT_ALLOCATE), 1u);
    EXPECT_EQ(sent(CMD_STMT_FREE), 0u);
    // A pooled statement is no handle: calls on it are refused.
    EXPECT_EQ(wpi_free_stmt(first), WSQL_INVALID_HANDLE);
}

TEST_F(WpiStmtHndl, WhatAFreeSends)
{
    // before_free runs after all statements are allocated and before the log is cleared.
    // frees_sent and pooled are what the frees alone must produce.
    struct Case {
        const char *name;
        int n_stmts; // allocated, then all freed
        std::function<void(wpi_con *, std::vector<dhstmt> &)> before_free;
        size_t frees_sent;
        int32_t pooled;
    };
    // The pool keeps at most 15 statements, so the sixteenth free goes to the server. A renamed
    // cursor is never pooled, the default name is matched regardless of case, and with the pool
    // off or a read-write pair every free is sent. Disabled statements send nothing and are not
    // pooled.
    const Case cases[] = {
        {"fifteen are pooled", 15, nullptr, 0, 15},
        {"the sixteenth goes back to the server", 16, nullptr, 1, 15},
        {"a renamed cursor", 1,
         [](wpi_con *, std::vector<dhstmt> &s) {
             strcpy(static_cast<wpi_stmt *>(s[0])->cursor_name[0], "MYCUR");
         },
         1, 0},
        {"the default name in another case still pools", 1,
         [](wpi_con *, std::vector<dhstmt> &s) {
             auto *st = static_cast<wpi_stmt *>(s[0]);
             // Writes the lower-case form of the default name, for example "wv7cur1" for server id
             // 1.
             snprintf(st->cursor_name[0], sizeof st->cursor_name[0], "wv7cur%d",
                      st->svr_stmt_id[0]);
         },
         0, 1},
        {"pool switched off", 3, [](wpi_con *c, std::vector<dhstmt> &) { c->stmt_pool_on = 0; }, 3,
         0},
        {"read-write pair", 2, [](wpi_con *c, std::vector<dhstmt> &) { c->rw_active = 1; }, 2, 0},
        {"disabled statements", 2, [](wpi_con *c, std::vector<dhstmt> &) { wpi_unable_stmts(c); },
         0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh connection for each case starts with an empty pool. It stays in cons_, so
        // TearDown logs it out and frees it.
        wpi_con *con = new_con();
        ASSERT_NE(con, nullptr);
        std::vector<dhstmt> stmts(c.n_stmts);
        for (auto &s : stmts)
            ASSERT_EQ(wpi_alloc_stmt(con, &s), WSQL_SUCCESS);
        if (c.before_free)
            c.before_free(con, stmts);
        // Cleared after the allocations, so only the frees are counted.
        peer_->clear_log();
        for (auto &s : stmts)
            EXPECT_EQ(wpi_free_stmt(s), WSQL_SUCCESS);
        EXPECT_EQ(sent(CMD_STMT_FREE), c.frees_sent);
        EXPECT_EQ(con->stmt_pool.count, c.pooled);
        EXPECT_EQ(con->stmts.count, 0);
        // Puts back the flags a case may have changed before the connection is left to TearDown.
        con->rw_active = 0;
        con->stmt_pool_on = 1;
    }
}

TEST_F(WpiStmtHndl, ThreadsShareThePoolWithoutLosingAServerStatement)
{
    peer_->clear_log();
    // 4 threads × 60 rounds × 6 statements give 1440 allocations on one connection, with up to 24
    // statements live at once.
    constexpr int kThreads = 4;
    constexpr int kRounds = 60;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                dhstmt held[6] = {};
                for (auto &h : held)
                    failures += wpi_alloc_stmt(con_, &h) == WSQL_SUCCESS ? 0 : 1;
                for (auto &h : held)
                    failures += wpi_free_stmt(h) == WSQL_SUCCESS ? 0 : 1;
            }
        });
    }
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(con_->stmts.count, 0);
    // However the frees interleave, the pool never grows past its limit of 15.
    EXPECT_LE(con_->stmt_pool.count, 15);
    EXPECT_EQ(con_->pool_pending, 0);
    // Every statement the server made is either given back or pooled.
    EXPECT_EQ(sent(CMD_STMT_ALLOCATE), sent(CMD_STMT_FREE) + size_t(con_->stmt_pool.count));
}

// A connection whose login made a read-write pair: every statement has an id
// on both servers and goes back to both; a standby that refuses takes the
// primary's id back with it.
TEST_F(WpiStmtHndl, ReadWritePairAllocatesOnBothServers)
{
    // Under read-write separation every reply carries its server's mode.
    wvpeer::Peer *primary_p = nullptr, *standby_p = nullptr;
    // Both the allocation and the free are listed as modal, so each peer answers them with its own
    // server mode.
    wpi_con *con = login_rw_pair(&primary_p, &standby_p, {CMD_STMT_ALLOCATE, CMD_STMT_FREE});
    ASSERT_NE(con, nullptr) << "logged in to both, read-write separation on";
    wvpeer::Peer &primary = *primary_p;
    wvpeer::Peer &standby = *standby_p;
    dhcon h = con;

    // sent() reads only the fixture's own peer, so the two new peers are counted here.
    auto count = [](const wvpeer::Peer &p, int16_t code) {
        size_t n = 0;
        for (const auto &r : p.requests())
            n += r.code == code ? 1 : 0;
        return n;
    };
    primary.clear_log();
    standby.clear_log();
    dhstmt s = nullptr;
    // On failure, prints the code of the connection's first record.
    ASSERT_EQ(wpi_alloc_stmt(h, &s), WSQL_SUCCESS) << wpistmt::recs(WSQL_HANDLE_DBC, h)[0].code;
    auto *st = static_cast<wpi_stmt *>(s);
    EXPECT_EQ(count(primary, CMD_STMT_ALLOCATE), 1u);
    EXPECT_EQ(count(standby, CMD_STMT_ALLOCATE), 1u);
    EXPECT_GE(st->svr_stmt_id[0], 1);
    EXPECT_GE(st->svr_stmt_id[1], 1);
    // Index 1 holds the standby's side: its cursor name is built from the standby's own id.
    EXPECT_EQ(std::string(st->cursor_name[1]), "WV7CUR" + std::to_string(st->svr_stmt_id[1]));
    ASSERT_EQ(wpi_free_stmt(s), WSQL_SUCCESS);
    EXPECT_EQ(con->stmt_pool.count, 0) << "never pooled under read-write separation";
    EXPECT_EQ(count(primary, CMD_STMT_FREE), 1u);
    EXPECT_EQ(count(standby, CMD_STMT_FREE), 1u);

    // The second server asked refuses: the id the first made goes back to it.
    auto refuse = [](wvpeer::Peer &p, int16_t mode) {
        wvpeer::Reply no;
        no.ret_code = -6407;
        no.fields = {{MSG_HDR_SVR_MODE, 2, mode}};
        p.script_once(CMD_STMT_ALLOCATE, no);
    };
    // svr_selector tells which server is asked first. With 0 the primary goes first, so the
    // standby is made to refuse, and the other way round.
    int32_t first = __atomic_load_n(&con->svr_selector, __ATOMIC_ACQUIRE);
    wvpeer::Peer &asked_first = first == 0 ? primary : standby;
    if (first == 0)
        refuse(standby, 2);
    else
        refuse(primary, 1);
    primary.clear_log();
    standby.clear_log();
    dhstmt t = nullptr;
    EXPECT_EQ(wpi_alloc_stmt(h, &t), WSQL_ERROR);
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(wpistmt::codes(WSQL_HANDLE_DBC, h), std::vector<int32_t>{-6407});
    // The server that succeeded got one allocation and one free, so its id was given back.
    EXPECT_EQ(count(asked_first, CMD_STMT_ALLOCATE), 1u);
    EXPECT_EQ(count(asked_first, CMD_STMT_FREE), 1u);
    EXPECT_EQ(con->stmts.count, 0);
}

TEST_F(WpiStmtHndl, AllocationRefusals)
{
    // Starts non-null so that the check after the server refusal shows the call wrote null.
    dhstmt s = reinterpret_cast<dhstmt>(1);
    // A null output pointer leaves a record on the connection. A null or wrong-kind handle cannot
    // hold records and gives INVALID_HANDLE.
    EXPECT_EQ(wpi_alloc_stmt(con_, nullptr), WSQL_ERROR);
    EXPECT_EQ(codes(WSQL_HANDLE_DBC, con_), std::vector<int32_t>{WPI_ERR_INVALID_PARAMETER});
    EXPECT_EQ(wpi_alloc_stmt(nullptr, &s), WSQL_INVALID_HANDLE);
    EXPECT_EQ(wpi_alloc_stmt(env_, &s), WSQL_INVALID_HANDLE);

    // The server refuses: its code and text on the connection, nothing made.
    wvpeer::Reply no;
    no.ret_code = -6407;
    // The fourth field of the error block becomes the record's text.
    no.err = wvpeer::ErrBlock{"", "", "", "Too many statements"};
    peer_->script_once(CMD_STMT_ALLOCATE, no);
    EXPECT_EQ(wpi_alloc_stmt(con_, &s), WSQL_ERROR);
    EXPECT_EQ(s, nullptr);
    auto r = recs(WSQL_HANDLE_DBC, con_);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].code, -6407);
    EXPECT_EQ(r[0].text, "Too many statements");
    EXPECT_EQ(con_->stmts.count, 0);

    // Not logged in.
    dhcon other = nullptr;
    // Allocated but never logged in, so statements, descriptors and BFILEs are refused with
    // WPI_ERR_NOT_OPENED.
    ASSERT_EQ(wpi_alloc_con(env_, &other), WSQL_SUCCESS);
    EXPECT_EQ(wpi_alloc_stmt(other, &s), WSQL_ERROR);
    EXPECT_EQ(codes(WSQL_HANDLE_DBC, other), std::vector<int32_t>{WPI_ERR_NOT_OPENED});
    dhdesc d = nullptr;
    EXPECT_EQ(wpi_alloc_desc(other, &d), WSQL_ERROR);
    EXPECT_EQ(codes(WSQL_HANDLE_DBC, other), std::vector<int32_t>{WPI_ERR_NOT_OPENED});
    dhbfile b = nullptr;
    EXPECT_EQ(wpi_alloc_bfile(other, &b), WSQL_ERROR);
    // The connection form of the LOB locator needs no login.
    dhloblctr l = nullptr;
    EXPECT_EQ(wpi_alloc_lob_locator2(other, &l), WSQL_SUCCESS);
    EXPECT_EQ(wpi_free_lob_locator(l), WSQL_SUCCESS);
    // Freed here because it was never added to cons_, which TearDown walks.
    EXPECT_EQ(wpi_free_con(other), WSQL_SUCCESS);
}

TEST_F(WpiStmtHndl, DispatchByKind)
{
    dhandle h = nullptr;
    // Kinds 0, 7, 9 and -1 are unknown and refused both for allocation and for freeing.
    for (int16_t kind : {0, 7, 9, -1}) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(wpi_alloc_handle(kind, con_, &h), WSQL_INVALID_HANDLE);
        EXPECT_EQ(wpi_free_handle(kind, con_), WSQL_INVALID_HANDLE);
    }
    // Object handles are made on a connection and freed by kind.
    EXPECT_EQ(wpi_free_handle(6, con_), WSQL_INVALID_HANDLE);
    ASSERT_EQ(wpi_alloc_handle(6, con_, &h), WSQL_SUCCESS);
    EXPECT_EQ(wpi_free_handle(6, h), WSQL_SUCCESS);
    // An environment takes no parent: env_ as parent is refused, and a null parent succeeds below.
    EXPECT_EQ(wpi_alloc_handle(WSQL_HANDLE_ENV, env_, &h), WSQL_INVALID_HANDLE);

    dhandle stmt = nullptr, desc = nullptr, lob = nullptr, bfile = nullptr, env = nullptr,
            con = nullptr;
    ASSERT_EQ(wpi_alloc_handle(WSQL_HANDLE_ENV, nullptr, &env), WSQL_SUCCESS);
    ASSERT_EQ(wpi_alloc_handle(WSQL_HANDLE_DBC, env, &con), WSQL_SUCCESS);
    ASSERT_EQ(wpi_alloc_handle(WSQL_HANDLE_STMT, con_, &stmt), WSQL_SUCCESS);
    ASSERT_EQ(wpi_alloc_handle(WSQL_HANDLE_DESC, con_, &desc), WSQL_SUCCESS);
    // The locator is made from a statement but is counted on the statement's connection, as the
    // lobs count below shows.
    ASSERT_EQ(wpi_alloc_handle(WSQL_HANDLE_LOB_LOCATOR, stmt, &lob), WSQL_SUCCESS);
    ASSERT_EQ(wpi_alloc_handle(WPI_HANDLE_BFILE, con_, &bfile), WSQL_SUCCESS);
    EXPECT_EQ(con_->stmts.count, 1);
    EXPECT_EQ(con_->descs.count, 1);
    EXPECT_EQ(con_->lobs.count, 1);
    EXPECT_EQ(con_->bfiles.count, 1);
    // A handle of another kind is refused, and stays.
    EXPECT_EQ(wpi_free_handle(WSQL_HANDLE_DESC, stmt), WSQL_INVALID_HANDLE);
    EXPECT_EQ(wpi_free_handle(WSQL_HANDLE_LOB_LOCATOR, bfile), WSQL_INVALID_HANDLE);
    EXPECT_EQ(wpi_free_handle(WPI_HANDLE_BFILE, bfile), WSQL_SUCCESS);
    EXPECT_EQ(wpi_free_handle(WSQL_HANDLE_LOB_LOCATOR, lob), WSQL_SUCCESS);
    EXPECT_EQ(wpi_free_handle(WSQL_HANDLE_DESC, desc), WSQL_SUCCESS);
    EXPECT_EQ(wpi_free_handle(WSQL_HANDLE_STMT, stmt), WSQL_SUCCESS);
    // The connection goes before the environment that owns it.
    EXPECT_EQ(wpi_free_handle(WSQL_HANDLE_DBC, con), WSQL_SUCCESS);
    EXPECT_EQ(wpi_free_handle(WSQL_HANDLE_ENV, env), WSQL_SUCCESS);
    EXPECT_EQ(con_->descs.count + con_->lobs.count + con_->bfiles.count + con_->stmts.count, 0);
}

TEST_F(WpiStmtHndl, ImplicitDescriptorsAreNotFreed)
{
    dhstmt s = nullptr;
    ASSERT_EQ(wpi_alloc_stmt(con_, &s), WSQL_SUCCESS);
    auto *st = static_cast<wpi_stmt *>(s);
    // All four implicit descriptors live inside the statement and can be freed only with it.
    for (wpi_desc *d : {&st->ird, &st->ipd, &st->ard, &st->apd}) {
        EXPECT_EQ(wpi_free_desc(d), WSQL_ERROR);
        EXPECT_EQ(codes(WSQL_HANDLE_DESC, d), std::vector<int32_t>{WPI_ERR_DESC_TYPE});
    }
    EXPECT_EQ(wpi_free_stmt(s), WSQL_SUCCESS);
}

TEST_F(WpiStmtHndl, EndTranOverAnEnvironment)
{
    // No connection at all: the outcome is unknown.
    dhenv lone = nullptr;
    ASSERT_EQ(wpi_alloc_env(&lone), WSQL_SUCCESS);
    EXPECT_EQ(wpi_end_tran(WSQL_HANDLE_ENV, lone, WSQL_COMMIT), WSQL_ERROR);
    EXPECT_EQ(codes(WSQL_HANDLE_ENV, lone), std::vector<int32_t>{WPI_ERR_TRX_STATE_UNKNOWN});
    EXPECT_EQ(wpi_free_env(lone), WSQL_SUCCESS);

    // The environment now holds two logged-in connections, con_ and second.
    wpi_con *second = new_con();
    ASSERT_NE(second, nullptr);
    struct Case {
        const char *name;
        int16_t type;
        bool fail_first;
        int16_t result;
        size_t sent;
    };
    const Case cases[] = {
        {"both commit", WSQL_COMMIT, false, WSQL_SUCCESS, 2},
        {"both roll back", WSQL_ROLLBACK, false, WSQL_SUCCESS, 2},
        {"the first commit fails", WSQL_COMMIT, true, WSQL_ERROR, 2},
    };
    // The same two connections serve every case. Both still get the message even when the first
    // refuses, so two requests are sent in each case.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (wpi_con *x : {con_, second}) {
            x->autocommit = 0; // a transaction is open on each
            x->trx_clean = 0;
        }
        if (c.fail_first) {
            wvpeer::Reply no;
            no.ret_code = -6001;
            no.err = wvpeer::ErrBlock{"", "", "", "Commit refused"};
            // Only one reply is refused. The checks below show it lands on con_, which leaves
            // second with no record and the environment with WPI_ERR_TRX_STATE_UNKNOWN.
            peer_->script_once(c.type == WSQL_COMMIT ? CMD_COMMIT : CMD_ROLLBACK, no);
        }
        peer_->clear_log();
        EXPECT_EQ(wpi_end_tran(WSQL_HANDLE_ENV, env_, c.type), c.result);
        EXPECT_EQ(sent(c.type == WSQL_COMMIT ? CMD_COMMIT : CMD_ROLLBACK), c.sent);
        if (c.fail_first) {
            EXPECT_EQ(codes(WSQL_HANDLE_ENV, env_),
                      std::vector<int32_t>{WPI_ERR_TRX_STATE_UNKNOWN});
            EXPECT_EQ(codes(WSQL_HANDLE_DBC, con_), std::vector<int32_t>{-6001});
            EXPECT_TRUE(codes(WSQL_HANDLE_DBC, second).empty());
        } else {
            EXPECT_TRUE(codes(WSQL_HANDLE_ENV, env_).empty());
        }
    }

    // Completion type 2 is refused with WPI_ERR_INVALID_OPERATION, on the connection form as well
    // as the environment form.
    EXPECT_EQ(wpi_end_tran(WSQL_HANDLE_DBC, con_, 2), WSQL_ERROR);
    EXPECT_EQ(codes(WSQL_HANDLE_DBC, con_), std::vector<int32_t>{WPI_ERR_INVALID_OPERATION});
    EXPECT_EQ(wpi_end_tran(WSQL_HANDLE_ENV, env_, 2), WSQL_ERROR);
    EXPECT_EQ(codes(WSQL_HANDLE_ENV, env_), std::vector<int32_t>{WPI_ERR_INVALID_OPERATION});
    // A null handle, or a handle whose kind does not match the one named, cannot take a record and
    // gives INVALID_HANDLE.
    EXPECT_EQ(wpi_end_tran(WSQL_HANDLE_DBC, nullptr, 0), WSQL_INVALID_HANDLE);
    EXPECT_EQ(wpi_end_tran(WSQL_HANDLE_STMT, con_, 0), WSQL_INVALID_HANDLE);
    EXPECT_EQ(wpi_end_tran(WSQL_HANDLE_ENV, con_, 0), WSQL_INVALID_HANDLE);
}

TEST_F(WpiStmtHndl, RollbackClosesCursorsOnlyWhenTheBehaviourSaysSo)
{
    dhstmt s = nullptr;
    ASSERT_EQ(wpi_alloc_stmt(con_, &s), WSQL_SUCCESS);
    auto *st = static_cast<wpi_stmt *>(s);
    struct Case {
        int32_t behaviour;
        bool rollback;
        uint8_t open_after;
    };
    // Behaviour 2 keeps the cursor open through a rollback. Under behaviour 1, a commit keeps it
    // open and a rollback closes it.
    for (const Case &c : {Case{2, true, 1}, Case{1, false, 1}, Case{1, true, 0}}) {
        SCOPED_TRACE(c.behaviour);
        con_->cursor_rollback = c.behaviour;
        st->cursor_open = 1;
        st->cursor_svr = 0;
        ASSERT_EQ(c.rollback ? wpi_rollback(con_) : wpi_commit(con_), WSQL_SUCCESS);
        EXPECT_EQ(st->cursor_open, c.open_after);
    }
    // Closed by hand before the free, since the last case may leave it open.
    st->cursor_open = 0;
    EXPECT_EQ(wpi_free_stmt(s), WSQL_SUCCESS);
}

TEST_F(WpiStmtHndl, LogoutWithEveryKindOfChild)
{
    dhstmt live = nullptr, pooled = nullptr;
    dhdesc desc = nullptr;
    dhloblctr lob = nullptr, lob2 = nullptr;
    dhbfile bfile = nullptr;
    // This one is allocated and freed at once, so it sits in the pool when the logout runs.
    ASSERT_EQ(wpi_alloc_stmt(con_, &pooled), WSQL_SUCCESS);
    ASSERT_EQ(wpi_alloc_stmt(con_, &live), WSQL_SUCCESS);
    ASSERT_EQ(wpi_free_stmt(pooled), WSQL_SUCCESS);
    ASSERT_EQ(wpi_alloc_desc(con_, &desc), WSQL_SUCCESS);
    ASSERT_EQ(wpi_alloc_lob_locator(live, &lob), WSQL_SUCCESS);
    ASSERT_EQ(wpi_alloc_lob_locator2(con_, &lob2), WSQL_SUCCESS);
    ASSERT_EQ(wpi_alloc_bfile(con_, &bfile), WSQL_SUCCESS);
    auto *st = static_cast<wpi_stmt *>(live);
    // The statement uses the explicit descriptor as both application
    // descriptors, and has records and buffers of its own.
    st->cur_ard = st->cur_apd = static_cast<wpi_desc *>(desc);
    // Links the explicit descriptor to the statement, so the logout must unhook it before freeing
    // it.
    wpi_desc_link_user(static_cast<wpi_desc *>(desc), st);
    ASSERT_EQ(wpi_set_desc_count(&st->ird, 5), 70000);
    ASSERT_EQ(wpi_alloc_cnvt_rowbuf(st), 70000);
    // A 600-character text is cached on the statement, so the logout has a buffer to deal with.
    ASSERT_EQ(wpi_stmt_cache_sql_kw(st, std::string(600, 'x').c_str(), 600, nullptr), 70000);

    peer_->clear_log();
    // The logout empties the pool and frees the descriptor, both LOB locators and the BFILE. The
    // live statement remains listed.
    ASSERT_EQ(wpi_logout(con_), WSQL_SUCCESS);
    EXPECT_EQ(con_->stmt_pool.count, 0);
    EXPECT_EQ(con_->descs.count + con_->lobs.count + con_->bfiles.count, 0);
    // The statement stays a handle, unusable: it makes no LOB locator and is
    // freed without a message.
    dhloblctr more = nullptr;
    EXPECT_EQ(wpi_alloc_lob_locator(live, &more), WSQL_INVALID_HANDLE);
    // With the explicit descriptor gone, the statement points back at its own implicit descriptor.
    EXPECT_EQ(st->cur_ard, &st->ard);
    dhdesc ird = &st->ird;
    // Even the unusable statement's own descriptor is refused as a handle.
    EXPECT_EQ(wpi_copy_desc(ird, ird), WSQL_INVALID_HANDLE);
    EXPECT_EQ(wpi_free_stmt(live), WSQL_SUCCESS);
    // Nothing is sent, not even the free of a statement the server had made.
    EXPECT_EQ(peer_->request_count(), 0u);
    EXPECT_EQ(con_->stmts.count, 0);
}

TEST_F(WpiStmtHndl, ReleasingTheConnectionFreesStatementsLeftAfterLogout)
{
    dhstmt s = nullptr;
    ASSERT_EQ(wpi_alloc_stmt(con_, &s), WSQL_SUCCESS);
    ASSERT_EQ(wpi_logout(con_), WSQL_SUCCESS);
    // TearDown skips the logout because logged_in is cleared, and wpi_free_con must release this
    // listed statement.
    EXPECT_EQ(con_->stmts.count, 1);
    // TearDown frees the connection with the statement still listed.
}

} // namespace
} // namespace stmt_hndl_test
