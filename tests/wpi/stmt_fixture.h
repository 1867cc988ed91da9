// A logged-in connection to a test peer for the statement tests, and the
// readers of records and of the peer's request log they share.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "start_util.h"
#include "wpi/core/msgbuf.h"
#include "wpi/core/wpi_hndl.h"
#include "wv/cyt.h"
#include "wv/sess_ctx.h"
#include "wv/wpi.h"
#include "wv_peer.h"
#include "wv_peer_fixture.h"

namespace wpistmt
{

struct Rec {
    int32_t code;
    std::string text;
};

inline std::vector<Rec> recs(int16_t kind, void *h)
{
    std::vector<Rec> out;
    for (int16_t i = 1;; ++i) {
        int32_t code = 0;
        char text[1024] = "";
        int16_t len = 0;
        int16_t r = wpi_get_diag_rec(kind, h, i, &code, reinterpret_cast<uint8_t *>(text),
                                     sizeof text, &len);
        if (r != WSQL_SUCCESS && r != WSQL_SUCCESS_WITH_INFO)
            return out;
        out.push_back({code, text});
    }
}

// The codes of a handle's records, in order.
inline std::vector<int32_t> codes(int16_t kind, void *h)
{
    std::vector<int32_t> out;
    for (const Rec &r : recs(kind, h))
        out.push_back(r.code);
    return out;
}

class StmtTest : public wvpeer::PeerTest
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.write("LANGUAGE = (EN)\nLOGIN_ENCRYPT = (0)\n" + extra_conf_));
        ASSERT_EQ(cyt_sys_init(&ctx_), 0);
        ASSERT_EQ(wpi_alloc_env(&env_), WSQL_SUCCESS);
        script_.accounts = {{"scott", "Tiger12345"}};
        script_.kx = 0;
        peer_ = &add_peer();
        wvpeer::serve_sessions(*peer_, script_);
        con_ = new_con();
        ASSERT_NE(con_, nullptr);
    }
    void TearDown() override
    {
        for (wpi_con *c : cons_) {
            if (c->logged_in != 0) {
                EXPECT_EQ(wpi_logout(c), WSQL_SUCCESS);
            }
            EXPECT_EQ(wpi_free_con(c), WSQL_SUCCESS);
        }
        EXPECT_EQ(wpi_free_env(env_), WSQL_SUCCESS);
        wpitest::shut_down_fully();
        PeerTest::TearDown();
        cyt_sys_destroy(&ctx_);
    }

    // A connection of the environment logged in to the peer.
    wpi_con *new_con()
    {
        dhcon h = nullptr;
        if (wpi_alloc_con(env_, &h) != WSQL_SUCCESS)
            return nullptr;
        cons_.push_back(static_cast<wpi_con *>(h));
        std::string addr = "127.0.0.1:" + std::to_string(peer_->port());
        EXPECT_EQ(wpi_login(h, addr.c_str(), "scott", "Tiger12345"), WSQL_SUCCESS);
        return static_cast<wpi_con *>(h);
    }

    // A connection logged in to a read-write pair of new peers: the
    // primary's login names the standby, and every command of `modal` is
    // answered with the mode of the server it reached (1 the primary, 2 the
    // standby). `serve` sets up what each peer serves first. Null after a
    // failure; the peers are given back on success.
    wpi_con *login_rw_pair(wvpeer::Peer **primary_out, wvpeer::Peer **standby_out,
                           std::initializer_list<int16_t> modal,
                           const std::function<void(wvpeer::Peer &, int)> &serve = {})
    {
        wvpeer::SessionScript sb = script_;
        sb.svr_mode = 2;
        wvpeer::Peer &standby = add_peer();
        wvpeer::serve_sessions(standby, sb);
        wvpeer::SessionScript pr = script_;
        pr.svr_mode = 1;
        pr.login_fields = {{42, 1, 1}};
        wvpeer::Bytes items = wvpeer::login_items("PRIMARY", "");
        auto put32 = [&items](uint32_t v) {
            for (int i = 0; i < 4; ++i)
                items.push_back(static_cast<uint8_t>(v >> (8 * i)));
        };
        const std::string host = "127.0.0.1";
        put32(static_cast<uint32_t>(host.size()));
        items.insert(items.end(), host.begin(), host.end());
        put32(standby.port());
        items.push_back(0);
        items.push_back(0);
        pr.login_items = items;
        wvpeer::Peer &primary = add_peer();
        wvpeer::serve_sessions(primary, pr);
        for (auto [peer, mode] : {std::pair{&primary, 1}, std::pair{&standby, 2}}) {
            if (serve)
                serve(*peer, mode);
            for (int16_t code : modal) {
                wvpeer::Reply r;
                r.fields = {{MSG_HDR_SVR_MODE, 2, mode}};
                peer->script(code, r);
            }
        }
        dhcon h = nullptr;
        if (wpi_alloc_con(env_, &h) != WSQL_SUCCESS)
            return nullptr;
        cons_.push_back(static_cast<wpi_con *>(h));
        auto *con = static_cast<wpi_con *>(h);
        const std::string addr = "127.0.0.1:" + std::to_string(primary.port());
        if (wpi_login(h, addr.c_str(), "scott", "Tiger12345") != WSQL_SUCCESS ||
            con->rw_active != 1)
            return nullptr;
        *primary_out = &primary;
        *standby_out = &standby;
        return con;
    }

    // Requests of a command code logged since the last clear.
    size_t sent(int16_t code) const
    {
        size_t n = 0;
        for (const auto &r : peer_->requests())
            n += r.code == code ? 1 : 0;
        return n;
    }

    std::string extra_conf_;
    wpitest::SvcDir dir_;
    sess_ctx ctx_{};
    dhenv env_ = nullptr;
    wvpeer::SessionScript script_;
    wvpeer::Peer *peer_ = nullptr;
    wpi_con *con_ = nullptr;
    std::vector<wpi_con *> cons_;
};

} // namespace wpistmt
