// The peer side of the column-encryption tests: command 80 answered with
// column keys wrapped under a master key the openssl command made, a
// statement fixture whose working directory holds that master key, and
// connections in field-encryption mode.
#pragma once

#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "base/codec.h"
#include "fenc_keys.h"
#include "stmt_fixture.h"
#include "wpi/core/desc.h"
#include "wpi/stmt/exec.h"
#include "wpi/core/msgbuf.h"
#include "wpi/wire/wpi_fenc.h"
#include "wv_peer_stmt.h"

namespace fenctest
{

// The vector the cipher layer uses when a caller gives none.
inline const std::string kIv32 = "7b3f9e1c5a8d2e6f4c9b9a7d3e5f1c8b6a2d4e9f7c3b5a1e8d6f2c4a9b7e3d5f";

struct ColumnKey {
    int32_t cipher;
    Bytes plain; // wrapped under the master key by the test
    std::string text_override = "";
};

// Command 80 of the peer: the wrapped key of each id in the reply's form,
// an unknown id refused with -7201.
inline void serve_keys(wvpeer::Peer &peer, const std::map<uint32_t, ColumnKey> &keys)
{
    std::map<uint32_t, std::pair<int32_t, std::string>> texts;
    for (const auto &[id, k] : keys)
        texts[id] = {k.cipher, k.text_override.empty()
                                   ? "0x" + to_hex(fenctest::keys().wrap("rsa.pem", k.plain))
                                   : k.text_override};
    peer.handle(80, [texts](wvpeer::ReplyCtx &c) {
        wv::ByteReader r(c.req.body.data(), c.req.body.size());
        const uint32_t id = r.u32le();
        auto it = texts.find(id);
        if (!r.ok() || it == texts.end()) {
            const std::string text = "no such column key";
            Bytes b(12, 0);
            uint8_t n[4];
            wv::store_le32(n, static_cast<uint32_t>(text.size()));
            b.insert(b.end(), n, n + 4);
            b.insert(b.end(), text.begin(), text.end());
            msgbuf_write(c.out, b.data(), static_cast<uint32_t>(b.size()));
            c.conn.ret_code = -7201;
            return;
        }
        Bytes b(6, 0);
        wv::store_le32(b.data(), static_cast<uint32_t>(it->second.first));
        const std::string &t = it->second.second;
        wv::store_le16(b.data() + 4, static_cast<uint16_t>(2 * (t.size() + 1)));
        for (char ch : t) {
            b.push_back(static_cast<uint8_t>(ch));
            b.push_back(0);
        }
        b.push_back(0);
        b.push_back(0);
        msgbuf_write(c.out, b.data(), static_cast<uint32_t>(b.size()));
    });
}

// A statement test that runs with "./femks" holding the master keys.
class FencPeerTest : public wpistmt::StmtTest
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(keys().ok()) << keys().log();
        StmtTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(enter_key_dir(keydir_.path(), &old_cwd_));
        place("rsa.pem", "MK1_rsa_private.pem");
    }
    void TearDown() override
    {
        wpi_fenc_deinit();
        if (!old_cwd_.empty()) {
            EXPECT_EQ(chdir(old_cwd_.c_str()), 0);
        }
        StmtTest::TearDown();
    }
    static void place(const std::string &key, const std::string &as) { place_key(key, as); }
    wpi_stmt *stmt_of(wpi_con *con)
    {
        dhstmt h = nullptr;
        EXPECT_EQ(wpi_alloc_stmt(con, &h), WSQL_SUCCESS);
        return static_cast<wpi_stmt *>(h);
    }
    static wpi_fe_block block(uint32_t id, const char *mkey = "MK1")
    {
        wpi_fe_block b{};
        b.key_id = id;
        snprintf(b.name, sizeof b.name, "%s", mkey);
        return b;
    }

    wvtest::TempDir keydir_;
    std::string old_cwd_;
};

// A connection in field-encryption mode logged in to the peer.
inline wpi_con *fe_con(dhenv env, uint16_t port, std::vector<wpi_con *> &cons)
{
    dhcon h = nullptr;
    if (wpi_alloc_con(env, &h) != WSQL_SUCCESS)
        return nullptr;
    cons.push_back(static_cast<wpi_con *>(h));
    EXPECT_EQ(wpi_set_con_attr(h, WSQL_ATTR_FE_MODE, reinterpret_cast<void *>(1), 0), WSQL_SUCCESS);
    const std::string addr = "127.0.0.1:" + std::to_string(port);
    EXPECT_EQ(wpi_login(h, addr.c_str(), "scott", "Tiger12345"), WSQL_SUCCESS);
    return static_cast<wpi_con *>(h);
}

inline wvpeer::DescRec enc_col(const char *name, uint32_t key_id, bool param)
{
    wvpeer::DescRec d;
    d.type = 2; // VARCHAR(50)
    d.prec = 50;
    d.name = name;
    d.flags = static_cast<uint16_t>((param ? 0x10 : 0) | 0x200);
    d.fe_key = key_id;
    d.fe_text = "MK1";
    return d;
}

} // namespace fenctest
