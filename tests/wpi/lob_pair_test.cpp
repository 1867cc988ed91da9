// LOBs on a read-write pair of servers: what a statement that ran on the
// standby reads (get data, its locators' lengths and reads, the output LOBs
// of its call) goes to the standby; what changes a LOB (writes, cuts) goes
// to the primary. Each peer keeps a LOB store of its own, so a request that
// goes to the wrong one finds nothing or changes the wrong copy.
#include <gtest/gtest.h>
#include <string.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "fetch_support.h"
#include "lob_peer.h"
#include "wpi/wire/conn_int.h"
#include "wpi/core/wpi_stmt.h"
#include "wv/wpi.h"
#include "wv/wpi_ctype.h"
#include "wv/wpi_lob.h"
#include "wv/wv_codepage.h"
#include "wv_peer_lob.h"
#include "wv_peer_stmt.h"

namespace lob_pair_test
{
namespace
{

using namespace wpifetch;
using wpistmt::codes;

constexpr int16_t kGetData = 15;
constexpr int16_t kLobLen = 29;
constexpr int16_t kLobWrite = 30;
constexpr int16_t kLobTrunc = 31;
constexpr int16_t kLobRead = 32;

using lobpeer::outrow;
using lobpeer::pattern;
using lobpeer::text;

class LobPair : public wpistmt::StmtTest
{
  protected:
    // A connection logged in to a pair of peers, each serving the results
    // and a LOB store of its own holding the same value 1.
    wpi_con *pair(const std::map<std::string, SqlResult> &results)
    {
        return login_rw_pair(&primary_, &standby_,
                             {CMD_STMT_ALLOCATE, CMD_STMT_FREE, CMD_PREPARE, CMD_EXECUTE,
                              CMD_EXECUTE2, CMD_PREPARE_EXEC, CMD_FETCH, CMD_COMMIT},
                             [&](wvpeer::Peer &peer, int mode) {
                                 wvpeer::serve_sql(peer, results);
                                 auto store = std::make_shared<wvpeer::LobStore>();
                                 store->wide = false;
                                 store->locator = false;
                                 store->put(1, value_, false);
                                 wvpeer::serve_lobs(peer, store);
                                 (mode == 1 ? on_primary_ : on_standby_) = store;
                             });
    }
    static std::vector<int16_t> lob_codes(const wvpeer::Peer &p)
    {
        std::vector<int16_t> out;
        for (const auto &r : p.requests())
            if (r.code == kGetData || (r.code >= kLobLen && r.code <= kLobRead))
                out.push_back(r.code);
        return out;
    }
    void clear()
    {
        primary_->clear_log();
        standby_->clear_log();
    }
    const Bytes value_ = pattern(20000, 3);
    wvpeer::Peer *primary_ = nullptr;
    wvpeer::Peer *standby_ = nullptr;
    std::shared_ptr<wvpeer::LobStore> on_primary_, on_standby_;
};

// A query that ran on the standby: get data and the locator bound to its
// value read from the standby; the locator's write and cut go to the
// primary and change the primary's copy only.
TEST_F(LobPair, ReadsToTheStatementsServerWritesToThePrimary)
{
    QueryShape shape;
    shape.first_block = 1;
    const std::map<std::string, SqlResult> results = {
        {"select b from t", make_query({{"B", Kind::Blob}, {"B2", Kind::Blob}},
                                       {{text(outrow(1, 20000)), text(outrow(1, 20000))}}, shape)}};
    wpi_con *con = pair(results);
    ASSERT_NE(con, nullptr);
    dhstmt h = nullptr;
    ASSERT_EQ(wpi_alloc_stmt(con, &h), WSQL_SUCCESS);
    __atomic_store_n(&con->svr_selector, 1, __ATOMIC_RELEASE);
    ASSERT_EQ(wpi_prepare2(h, "select b from t"), WSQL_SUCCESS);
    ASSERT_EQ(wpi_exec(h), WSQL_SUCCESS);
    ASSERT_EQ(static_cast<wpi_stmt *>(h)->cursor_svr, 1);
    ASSERT_EQ(wpi_fetch(h, nullptr), WSQL_SUCCESS);

    clear();
    Bytes got(20000);
    int64_t ind = 0;
    EXPECT_EQ(wpi_get_data(h, 1, WSQL_C_BINARY, got.data(), 20000, &ind), WSQL_SUCCESS);
    EXPECT_EQ(got, value_);
    EXPECT_EQ(lob_codes(*primary_), std::vector<int16_t>{});
    EXPECT_EQ(lob_codes(*standby_), std::vector<int16_t>{kGetData});

    // The same value in the second column, through a locator handle.
    dhloblctr lob = nullptr;
    ASSERT_EQ(wpi_alloc_lob_locator2(con, &lob), WSQL_SUCCESS);
    ASSERT_EQ(wpi_get_data(h, 2, WSQL_C_LOB_HANDLE, &lob, 8, &ind), WSQL_SUCCESS);
    clear();
    int64_t len = 0, n = 0;
    EXPECT_EQ(wpi_lob_get_length(lob, &len), WSQL_SUCCESS);
    EXPECT_EQ(len, 20000);
    Bytes head(100);
    EXPECT_EQ(wpi_lob_read(lob, 1, WSQL_C_BINARY, 0, head.data(), 100, &n), WSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(head, Bytes(value_.begin(), value_.begin() + 100));
    EXPECT_EQ(lob_codes(*primary_), std::vector<int16_t>{});
    EXPECT_EQ(lob_codes(*standby_), (std::vector<int16_t>{kLobLen, kLobRead}));

    clear();
    const Bytes patch = {'P', 'Q', 'R'};
    uint64_t wrote = 0, cut = 0;
    EXPECT_EQ(wpi_lob_write(lob, 1, WSQL_C_BINARY, patch.data(), 3, &wrote), WSQL_SUCCESS);
    EXPECT_EQ(wpi_lob_truncate(lob, 1000, &cut), WSQL_SUCCESS);
    EXPECT_EQ(lob_codes(*primary_), (std::vector<int16_t>{kLobWrite, kLobTrunc}));
    EXPECT_EQ(lob_codes(*standby_), std::vector<int16_t>{});
    const Bytes changed = on_primary_->get(1).data;
    ASSERT_EQ(changed.size(), 1000u);
    EXPECT_EQ(Bytes(changed.begin(), changed.begin() + 3), patch);
    EXPECT_EQ(on_standby_->get(1).data, value_);

    EXPECT_EQ(wpi_free_lob_locator(lob), WSQL_SUCCESS);
    EXPECT_EQ(wpi_free_stmt(h), WSQL_SUCCESS);
}

// A statement that stays on the standby (statement kind 161, which the
// pair runs where it was prepared) returns an output LOB: bound to a
// buffer it is read from the standby at execute, and again through get
// output data.
TEST_F(LobPair, OutputLobsFromTheStatementsServer)
{
    SqlResult c;
    c.kind = 161;
    c.params = {lobpeer::lob_param(12)};
    c.exec.fields = {{32, 2, 1}};
    c.exec.body = lobpeer::group(outrow(1, 20000));
    wpi_con *con = pair({{"call p(?)", c}});
    ASSERT_NE(con, nullptr);
    dhstmt h = nullptr;
    ASSERT_EQ(wpi_alloc_stmt(con, &h), WSQL_SUCCESS);
    __atomic_store_n(&con->svr_selector, 1, __ATOMIC_RELEASE);
    ASSERT_EQ(wpi_prepare2(h, "call p(?)"), WSQL_SUCCESS);
    Bytes got(20000);
    int64_t ind = 0;
    ASSERT_EQ(wpi_bind_param(h, 1, WSQL_PARAM_OUTPUT, WSQL_C_BINARY, 12, 0x7FFFFFFF, 0, got.data(),
                             20000, &ind),
              WSQL_SUCCESS);
    clear();
    EXPECT_EQ(wpi_exec(h), WSQL_SUCCESS) << codes(WSQL_HANDLE_STMT, h).size();
    ASSERT_EQ(static_cast<wpi_stmt *>(h)->cursor_svr, 1);
    const wvpeer::Peer *ran = standby_;
    const wvpeer::Peer *other = primary_;
    EXPECT_EQ(got, value_);
    EXPECT_EQ(ind, 20000);
    EXPECT_EQ(lob_codes(*ran), std::vector<int16_t>{kGetData});
    EXPECT_EQ(lob_codes(*other), std::vector<int16_t>{});
    Bytes again(20000);
    int64_t ret = 0;
    EXPECT_EQ(wpi_get_output_data(h, 1, WSQL_C_BINARY, again.data(), 20000, &ind, &ret),
              WSQL_SUCCESS);
    EXPECT_EQ(again, value_);
    EXPECT_EQ(lob_codes(*ran), (std::vector<int16_t>{kGetData, kGetData}));
    EXPECT_EQ(lob_codes(*other), std::vector<int16_t>{});
    EXPECT_EQ(wpi_free_stmt(h), WSQL_SUCCESS);
}

} // namespace
} // namespace lob_pair_test
