// A connection logged in to the test peer for the special commands' tests:
// the one request logged since the log was cleared, the first record of a
// handle, and the connection's code pages and conversion modes.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "base/codec.h"
#include "start_util.h"
#include "wpi/wire/conn_int.h"
#include "wpi/core/msgbuf.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_pub.h"
#include "wv/cyt.h"
#include "wv/sess_ctx.h"
#include "wv/wpi.h"
#include "wv_peer.h"
#include "wv_peer_fixture.h"

namespace wpitest
{

class SpecialCon : public wvpeer::PeerTest
{
  protected:
    // The session the peer serves; tests may change it before SetUp.
    virtual void session(wvpeer::SessionScript &) {}
    virtual wvpeer::Options options() { return {}; }
    virtual const char *svc_text() { return "LANGUAGE = (EN)\nLOGIN_ENCRYPT = (0)\n"; }

    void SetUp() override
    {
        ASSERT_TRUE(dir_.write(svc_text()));
        ASSERT_EQ(cyt_sys_init(&ctx_), 0);
        ASSERT_EQ(wpi_alloc_env(&env_), WSQL_SUCCESS);
        wvpeer::SessionScript s;
        s.accounts = {{"scott", "Tiger12345"}};
        s.kx = 0;
        s.login_fields = {{43, 1, 1}};
        session(s);
        peer_ = &add_peer(options());
        wvpeer::serve_sessions(*peer_, s);
        dhcon h = nullptr;
        ASSERT_EQ(wpi_alloc_con(env_, &h), WSQL_SUCCESS);
        con_ = static_cast<wpi_con *>(h);
        std::string addr = "127.0.0.1:" + std::to_string(peer_->port());
        ASSERT_EQ(wpi_login(h, addr.c_str(), "scott", "Tiger12345"), WSQL_SUCCESS)
            << first_code() << " " << text_;
        peer_->clear_log();
    }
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
        EXPECT_TRUE(peer_->wait_requests(1));
        auto log = peer_->requests();
        EXPECT_EQ(log.size(), 1u);
        peer_->clear_log();
        return log.empty() ? wvpeer::Request{} : log.back();
    }
    // The first record's code (0 for none) and its text in text_.
    int32_t first_code(int16_t kind = WSQL_HANDLE_DBC, void *h = nullptr)
    {
        int32_t native = 0;
        int16_t len = 0;
        uint8_t text[1024] = {};
        text_.clear();
        if (wpi_get_diag_rec(kind, h != nullptr ? h : con_, 1, &native, text, sizeof text, &len) !=
            WSQL_SUCCESS)
            return 0;
        text_ = reinterpret_cast<const char *>(text);
        return native;
    }
    // The client's and the server's code pages, and the modes they give.
    void code_pages(int32_t local, int32_t server)
    {
        con_->cnvt_info.local_code = local;
        con_->cnvt_info.svr_code = server;
        const int32_t pages[2] = {local, server};
        con_->cnvt_info.send_mode = wpi_need_cnvt(pages, 1);
        con_->cnvt_info.recv_mode = wpi_need_cnvt(pages, 2);
    }

    wpitest::SvcDir dir_;
    sess_ctx ctx_{};
    dhenv env_ = nullptr;
    wpi_con *con_ = nullptr;
    wvpeer::Peer *peer_ = nullptr;
    std::string text_;
};

inline wvpeer::Bytes cat(std::initializer_list<wvpeer::Bytes> parts)
{
    wvpeer::Bytes out;
    for (const wvpeer::Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline wvpeer::Bytes le16(uint16_t v)
{
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
}

inline wvpeer::Bytes le32(uint32_t v)
{
    wvpeer::Bytes b(4);
    wv::store_le32(b.data(), v);
    return b;
}

inline wvpeer::Bytes le64(uint64_t v)
{
    wvpeer::Bytes b(8);
    wv::store_le64(b.data(), v);
    return b;
}

inline wvpeer::Bytes text(const std::string &s)
{
    return wvpeer::Bytes(s.begin(), s.end());
}

// A u16 length and the bytes.
inline wvpeer::Bytes name16(const wvpeer::Bytes &b)
{
    return cat({le16(static_cast<uint16_t>(b.size())), b});
}

} // namespace wpitest
