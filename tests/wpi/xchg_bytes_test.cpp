// Startup and login against hand-laid bytes: the request forms, the reply
// readers' edge cases and bounds, and the reply checks.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/codec.h"
#include "start_util.h"
#include "wpi/wire/conn_int.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/wire/xchg.h"
#include "wv/comm.h"
#include "wv/cyt.h"
#include "wv/sess_ctx.h"
#include "wv/utl_misc.h"
#include "wv/wpi.h"
#include "wv_test.h"

namespace xchg_bytes_test
{
namespace
{

using Bytes = std::vector<uint8_t>;

// A reply laid out by hand: the header, then the body as appended.
struct Msg {
    // The buffer starts as a zeroed header of MSG_HDR_LEN bytes, and the body follows it as it is
    // appended.
    Bytes b = Bytes(MSG_HDR_LEN, 0);
    // Writes the command and the return code little-endian into their header fields. The length
    // field is left for done().
    Msg(int16_t code, int32_t rc)
    {
        wv::store_le16(b.data() + MSG_HDR_CMD, static_cast<uint16_t>(code));
        wv::store_le32(b.data() + MSG_HDR_RET_CODE, static_cast<uint32_t>(rc));
    }
    // Each appender adds little-endian bytes and returns *this, so a body can be written as one
    // chain.
    Msg &u8(uint8_t v)
    {
        b.push_back(v);
        return *this;
    }
    Msg &u16(uint16_t v)
    {
        b.push_back(static_cast<uint8_t>(v));
        b.push_back(static_cast<uint8_t>(v >> 8));
        return *this;
    }
    Msg &i32(int32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
        return *this;
    }
    // Low word first, so i64(5) gives 05 00 00 00 00 00 00 00.
    Msg &i64(int64_t v)
    {
        i32(static_cast<int32_t>(v));
        return i32(static_cast<int32_t>(v >> 32));
    }
    Msg &raw(const std::string &s)
    {
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    Msg &raw(const Bytes &s)
    {
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    // A text with a 4-byte length before it, or with 1 byte in t8. t8 keeps only the low byte of
    // the size, so tests use it only for texts under 256 bytes.
    Msg &t32(const std::string &s) { return i32(static_cast<int32_t>(s.size())).raw(s); }
    Msg &t8(const std::string &s) { return u8(static_cast<uint8_t>(s.size())).raw(s); }
    // An error block: four texts with 4-byte lengths, the first three empty and the last holding
    // the message.
    Msg &err(const std::string &text = "") { return t32("").t32("").t32("").t32(text); }
    // h8, h16 and h32 overwrite bytes already present at a fixed offset and never grow the buffer,
    // so the offset must lie inside the header or the body written so far.
    Msg &h8(int off, uint8_t v)
    {
        b[off] = v;
        return *this;
    }
    Msg &h16(int off, uint16_t v)
    {
        wv::store_le16(b.data() + off, v);
        return *this;
    }
    Msg &h32(int off, int32_t v)
    {
        wv::store_le32(b.data() + off, static_cast<uint32_t>(v));
        return *this;
    }
    // Sets the length field to the body size, without the header, and returns a copy. Anything
    // appended later is not counted, so done() comes last.
    Bytes done()
    {
        wv::store_le32(b.data() + MSG_HDR_LEN_FIELD, static_cast<uint32_t>(b.size() - MSG_HDR_LEN));
        return b;
    }
};

class WpiXchg : public testing::Test
{
  protected:
    void SetUp() override
    {
        // The service directory gets its configuration before the session context starts. Each
        // step below needs the one before, and TearDown undoes them in reverse order.
        ASSERT_TRUE(dir_.write("LANGUAGE = (EN)\n"));
        ASSERT_EQ(cyt_sys_init(&ctx_), 0);
        ASSERT_EQ(wpi_alloc_env(&env_), WSQL_SUCCESS);
        ASSERT_EQ(wpi_alloc_con(env_, &h_), WSQL_SUCCESS);
        con_ = static_cast<wpi_con *>(h_);
        // The connection's internet type is set before its port is set up.
        con_->inet_type = 0;
        ASSERT_EQ(wpi_init_comm_port(con_), 1);
        buf_ = wpi_alloc_con_msgbuf(con_);
    }
    void TearDown() override
    {
        // The message buffer goes back before the connection that owns it is freed. logged_in is
        // cleared because no real login took place.
        wpi_release_con_msgbuf(con_, buf_);
        con_->logged_in = 0;
        EXPECT_EQ(wpi_free_con(h_), WSQL_SUCCESS);
        EXPECT_EQ(wpi_free_env(env_), WSQL_SUCCESS);
        wpitest::shut_down_fully();
        cyt_sys_destroy(&ctx_);
    }
    // Copies a hand-laid reply into the inline receive area and marks it as the reply. The assert
    // keeps it within that area, and svr_sel is reset for each reply.
    void reply(const Bytes &b)
    {
        ASSERT_LE(b.size(), sizeof buf_->recv_inline);
        memcpy(buf_->recv_inline, b.data(), b.size());
        msgbuf_set_heap_reply(buf_, buf_->recv_inline, static_cast<uint32_t>(b.size()));
        buf_->svr_sel = 0;
    }
    // The connection's diagnostic codes in order, with records numbered from 1.
    std::vector<int32_t> codes()
    {
        std::vector<int32_t> out;
        for (int32_t i = 1; i <= con_->diag.rec_count; ++i)
            out.push_back(wpi_get_diag_nth_rec(&con_->diag, i)->code);
        return out;
    }
    // The request as it would be sent.
    Bytes request()
    {
        Bytes out(buf_->written);
        msgbuf_copy_out(buf_, out.data());
        return out;
    }
    // A startup reply accepted with the given key-exchange kind, cipher flag
    // and what follows the version text.
    static Msg accepted(uint8_t kx = 0, uint8_t cflag = 0)
    {
        Msg m(MSG_REPLY_STARTUP_OK, 0);
        m.h8(STARTUP_RSP_KX_KIND, kx).h8(STARTUP_RSP_CIPHER_FLAG, cflag).h32(28, 1);
        m.h16(STARTUP_RSP_LEVEL, 12);
        m.err().t32("8.1.4.128");
        return m;
    }

    wpitest::SvcDir dir_;
    sess_ctx ctx_{};
    dhenv env_ = nullptr;
    dhcon h_ = nullptr;
    wpi_con *con_ = nullptr;
    msgbuf *buf_ = nullptr;
};

// ---- Startup request ------------------------------------------------------------

TEST_F(WpiXchg, PlainStartupBodyIsVersionNoDeviceAndSuites)
{
    // No login encryption, no handshake engine and no compression, so the body holds no key
    // material.
    con_->login_encrypt = 0;
    con_->shake_crypto[0] = '\0';
    con_->svr->key.compress = 0;
    ASSERT_EQ(wpi_req_startup(con_, buf_, 0), 0);
    Bytes r = request();
    char v[32];
    wpi_client_version_text(v);
    EXPECT_EQ(wv::load_le<int16_t>(r.data() + MSG_HDR_CMD), CMD_STARTUP);
    // The first word of the header holds -1 in every request this test builds, and the
    // password-change request shows the same.
    EXPECT_EQ(wv::load_le<int32_t>(r.data()), -1);
    EXPECT_EQ(r[STARTUP_REQ_KX1], 0);
    EXPECT_EQ(r[STARTUP_REQ_KX2], 0);
    EXPECT_EQ(r[30], 2);
    EXPECT_EQ(r[STARTUP_REQ_CPR_ALG], 255) << "no compression wish";
    EXPECT_EQ(r[34], 1);
    EXPECT_EQ(wv::load_le<int16_t>(r.data() + 35), 20);
    // The expected body is the client version text, then a byte 0 and three 16-bit words.
    Msg want(CMD_STARTUP, 0);
    want.t32(v).u8(0).u16(2).u16(1).u16(0);
    Bytes body(r.begin() + MSG_HDR_LEN, r.end());
    EXPECT_EQ(body, Bytes(want.b.begin() + MSG_HDR_LEN, want.b.end()));
    // The header's length field must equal the body size, without the header.
    EXPECT_EQ(wv::load_le<uint32_t>(r.data() + MSG_HDR_LEN_FIELD), body.size());
    // The version text holds a dot and no 'V'.
    EXPECT_NE(std::string(v).find('.'), std::string::npos);
    EXPECT_EQ(std::string(v).find('V'), std::string::npos);
}

TEST_F(WpiXchg, StartupRequestKeyExchangeForms)
{
    // With login encryption and compression level 2, the request carries both key-exchange bytes,
    // the level and the module's compression id.
    con_->login_encrypt = 1;
    con_->svr->key.compress = 2;
    ASSERT_EQ(wpi_req_startup(con_, buf_, 0), 0);
    Bytes r = request();
    EXPECT_EQ(r[STARTUP_REQ_KX1], 1);
    EXPECT_EQ(r[STARTUP_REQ_KX2], 2);
    EXPECT_EQ(wv::load_le<int32_t>(r.data() + STARTUP_REQ_COMPRESS), 2);
    EXPECT_EQ(r[STARTUP_REQ_CPR_ALG], wpi_mdl_get_msgcpr_fun_id());
    // After the version text and the 0 byte comes a 64-byte key with its length before it. It must
    // match the public half kept on the port, since the reply's key is later combined with it.
    wv::ByteReader rd(r.data() + MSG_HDR_LEN, r.size() - MSG_HDR_LEN);
    rd.text32le();
    EXPECT_EQ(rd.u8(), 0);
    EXPECT_EQ(rd.u32le(), 64u);
    const uint8_t *pub = rd.bytes(64);
    ASSERT_NE(pub, nullptr);
    EXPECT_EQ(memcmp(pub, con_->svr->port->dh.pub, 64), 0);
    EXPECT_EQ(rd.u16le(), 2);

    // A device login required without a device, and an unknown handshake
    // plug-in, are refused before anything is sent.
    con_->ukey_login = 1;
    wpi_diag_clear(&con_->diag);
    EXPECT_EQ(wpi_req_startup(con_, buf_, 0), -1);
    EXPECT_EQ(codes(), std::vector<int32_t>{WPI_ERR_UKEY_NOT_CONF});
    con_->ukey_login = 0;
    strcpy(con_->svr->key.ukey_name, "no-such-device");
    wpi_diag_clear(&con_->diag);
    EXPECT_EQ(wpi_req_startup(con_, buf_, 0), -1);
    EXPECT_EQ(codes(), std::vector<int32_t>{WPI_ERR_UKEY_NAME});
    // Clearing the device name makes the next case fail on the engine name alone.
    con_->svr->key.ukey_name[0] = '\0';
    strcpy(con_->shake_crypto, "no-such-engine");
    wpi_diag_clear(&con_->diag);
    EXPECT_EQ(wpi_req_startup(con_, buf_, 0), -1);
    EXPECT_EQ(codes(), std::vector<int32_t>{WPI_ERR_ENGINE_NAME});
}

// ---- Startup reply ----------------------------------------------------------------

TEST_F(WpiXchg, StartupReplyEdgeCases)
{
    struct Case {
        const char *what;
        Bytes reply;
        int32_t result;
        int32_t code;
    };
    Bytes dh_pub(64, 0x42);
    // One bad field per case. The version and error-block texts and the key-exchange blobs are
    // bound-checked against their limits and against the bytes left. "dh not offered" is refused
    // because this test never built a startup request, so no key pair exists.
    const Case cases[] = {
        {"rc 0 with 187", Msg(MSG_REPLY_STARTUP_REFUSED, 0).err().done(), -1,
         WPI_ERR_SOCKET_CREATE},
        {"rc -1 with 228", Msg(MSG_REPLY_STARTUP_OK, -1).err("x").done(), -1,
         WPI_ERR_SOCKET_CREATE},
        {"warning is a refusal", Msg(MSG_REPLY_STARTUP_OK, 5).err("w").done(), -1, 5},
        {"version 6", Msg(MSG_REPLY_STARTUP_OK, 0).err().t32("6.1.0.0").done(), -1,
         WPI_ERR_SVR_VERSION},
        {"version text 129 bytes",
         Msg(MSG_REPLY_STARTUP_OK, 0).err().t32(std::string(129, '8')).done(), -1,
         WPI_ERR_INVALID_MSG},
        {"version past the end", Msg(MSG_REPLY_STARTUP_OK, 0).err().i32(20).raw("8.1").done(), -1,
         WPI_ERR_INVALID_MSG},
        {"dh key of 63", accepted(1).i32(63).raw(Bytes(63, 1)).done(), -1, WPI_ERR_INVALID_MSG},
        // The request offered no key exchange: there is no key pair to use.
        {"dh not offered", accepted(1).i32(64).raw(Bytes(64, 1)).done(), -1, WPI_ERR_NET},
        {"blob of 129", accepted(2).i32(129).raw(Bytes(129, 1)).done(), -1, WPI_ERR_INVALID_MSG},
        {"unknown cipher", accepted(0, 1).i32(4321).done(), -1, WPI_ERR_DECRYPT},
        {"plain digest", accepted(0, 2).i32(-1).i32(static_cast<int32_t>(CYT_ID_SHA256)).done(), 0,
         0},
        {"error block past the end", Msg(MSG_REPLY_STARTUP_OK, 0).i32(500).done(), -1,
         WPI_ERR_INVALID_MSG},
    };
    for (const Case &c : cases) {
        reply(c.reply);
        wpi_diag_clear(&con_->diag);
        comm_port *p = con_->svr->port;
        // The cipher and digest ids are reset for every case, so a case accepted earlier cannot
        // pass its ids on to the next.
        p->cipher_id = -1;
        p->digest_id = -1;
        EXPECT_EQ(wpi_resp_startup(con_, buf_), c.result) << c.what;
        if (c.code != 0) {
            EXPECT_EQ(codes(), std::vector<int32_t>{c.code}) << c.what;
        } else {
            EXPECT_TRUE(codes().empty()) << c.what;
        }
    }
}

TEST_F(WpiXchg, DigestIdsByKind)
{
    // A cipher named as the digest is refused like a keyed digest (which
    // only plug-ins bring: see the session tests).
    const int32_t cipher = static_cast<int32_t>(cyt_get_login_cipher_suite_id(1));
    // The id must name a real cipher, so the refusal below comes from the kind of the id and not
    // from an unknown id.
    ASSERT_NE(cyt_find_cipher_by_id(static_cast<uint32_t>(cipher)), nullptr);
    reply(accepted(0, 2).i32(-1).i32(cipher).done());
    EXPECT_EQ(wpi_resp_startup(con_, buf_), -1);
    EXPECT_EQ(codes(), std::vector<int32_t>{WPI_ERR_DECRYPT});
    wpi_diag_clear(&con_->diag);
    // A plain digest is accepted, and its id and its 20-byte length are stored on the port.
    reply(accepted(0, 2).i32(-1).i32(static_cast<int32_t>(CYT_ID_SHA1)).done());
    EXPECT_EQ(wpi_resp_startup(con_, buf_), 0);
    EXPECT_EQ(con_->svr->port->digest_id, static_cast<int32_t>(CYT_ID_SHA1));
    EXPECT_EQ(con_->svr->port->digest_len, 20u);
}

TEST_F(WpiXchg, ReplyEndingAfterTheVersionKeepsCipherAndTakesSuiteFromLevel)
{
    const struct {
        uint16_t level;
        int32_t suite;
    } levels[] = {{14, 0}, {15, 1}, {16, 1}, {17, 1}, {18, 0}};
    for (auto l : levels) {
        con_->svr->port->cipher_id = 77;
        // Set each round to nonzero values, so the checks below can show that the reply resets the
        // challenge and leaves the cipher alone.
        con_->svr->key.challenge_len = 5;
        con_->ukey_kind = 1;
        reply(accepted().h16(STARTUP_RSP_LEVEL, l.level).done());
        ASSERT_EQ(wpi_resp_startup(con_, buf_), 0) << l.level;
        EXPECT_EQ(con_->login_suite, l.suite) << l.level;
        EXPECT_EQ(con_->svr->port->cipher_id, 77) << "no cipher flag, unchanged";
        EXPECT_EQ(con_->svr->key.challenge_len, 0) << "no bytes: empty challenge";
    }
    con_->ukey_kind = 0;
    // Here an 8-byte session id and a 16-bit suite index of 0 follow the version. The index, and
    // not the level, decides the suite, and the session id is stored.
    reply(accepted().i64(5).u16(0).done());
    ASSERT_EQ(wpi_resp_startup(con_, buf_), 0);
    EXPECT_EQ(con_->login_suite, 0) << "the index wins over the level";
    EXPECT_EQ(con_->svr->key.session_id, 5);
}

TEST_F(WpiXchg, DhWithoutCipherMarksTheLoginForEncryption)
{
    // The own key pair of a startup request, then the peer's key.
    con_->login_encrypt = 1;
    // The startup request creates the client's key pair on the port.
    ASSERT_EQ(wpi_req_startup(con_, buf_, 0), 0);
    uint8_t peer_priv[64], peer_pub[64];
    uint32_t n = 0;
    // Plays the server: it makes its own pair, then the common key from its private half and the
    // client's public half.
    ASSERT_EQ(wv_dh_gen_respective_key(peer_priv, peer_pub, &n), 1);
    uint8_t want[64];
    ASSERT_EQ(wv_dh_gen_common_key(peer_pub, peer_priv, con_->svr->port->dh.pub, want), 1);
    Bytes pub(peer_pub, peer_pub + 64);
    // Key exchange with no cipher chosen (id -1), followed by the server's 64-byte public key.
    reply(accepted(1, 1).i32(-1).i32(64).raw(pub).done());
    ASSERT_EQ(wpi_resp_startup(con_, buf_), 0);
    EXPECT_EQ(con_->svr->port->login_flag, XCHG_LOGIN_ENCRYPT_FLAG);
    // The client must reach the same common key, stored in dh.priv, and must mark the login for
    // encryption.
    EXPECT_EQ(memcmp(con_->svr->port->dh.priv, want, 64), 0);
}

TEST_F(WpiXchg, RefusalLearnsTheServersCodePage)
{
    const struct {
        int32_t v;
        int32_t cp;
    } pages[] = {{1, 10}, {2, 1}, {3, 6}, {0, 6}, {9, 6}};
    // 0 and 9 keep what the block had (the row before's 6).
    for (auto p : pages) {
        // The value written at offset 20 of the refusal chooses the code page, and the refusal
        // code -77 is recorded.
        reply(Msg(MSG_REPLY_STARTUP_REFUSED, -77).h32(20, p.v).err("no").done());
        wpi_diag_clear(&con_->diag);
        EXPECT_EQ(wpi_resp_startup(con_, buf_), -1);
        EXPECT_EQ(con_->svr->key.svr_code, p.cp) << p.v;
        EXPECT_EQ(con_->cnvt_info.svr_code, p.cp) << p.v;
        EXPECT_EQ(codes(), std::vector<int32_t>{-77});
    }
}

// ---- Login request ------------------------------------------------------------------

TEST_F(WpiXchg, LoginRequestHeaderAndPlainBody)
{
    con_->login_encrypt = 0;
    strcpy(con_->svr->key.user, "scott");
    strcpy(con_->svr->key.password, "pw");
    con_->svr->key.isolation = 2;
    con_->svr->key.access_mode = 1;
    con_->time_zone = 480;
    con_->con_timeout = 9;
    con_->rw_separate = 1;
    con_->env->env_flag = 5;
    con_->svr->key.env_in_login = 1;
    // The option buffer is grown to 16 bytes before the 8 option bytes are copied in.
    ASSERT_EQ(wpi_extend_con_svr_opt(con_, 16), WPI_CODE_OK);
    strcpy(con_->svr_opts, "SCHEMA=A");
    con_->svr_opts_len = 8;
    ASSERT_EQ(wpi_req_login(con_, buf_, nullptr, 0), 0);
    Bytes r = request();
    // Each value set above appears at its own fixed offset in the request header.
    EXPECT_EQ(wv::load_le<int32_t>(r.data() + 20), 5);
    EXPECT_EQ(wv::load_le<int32_t>(r.data() + 24), 2);
    EXPECT_EQ(r[32], 1);
    EXPECT_EQ(wv::load_le<int16_t>(r.data() + 33), 480);
    EXPECT_EQ(wv::load_le<int32_t>(r.data() + 35), 9);
    EXPECT_EQ(r[40], 1);
    EXPECT_EQ(r[41], 1);
    EXPECT_EQ(r[43], 1);
    EXPECT_EQ(r[44], 1);
    // The body is user, password, application, OS and host texts, then a 0 byte and the options
    // with a 16-bit length before them.
    Msg want(CMD_LOGIN, 0);
    want.t32("scott").t32("pw").t32(con_->app_name).t32(con_->os_name).t32(con_->host_name);
    want.u8(0).u16(8).raw("SCHEMA=A");
    EXPECT_EQ(Bytes(r.begin() + MSG_HDR_LEN, r.end()),
              Bytes(want.b.begin() + MSG_HDR_LEN, want.b.end()));
    // Puts the environment flag back to 1 before TearDown frees the environment.
    con_->env->env_flag = 1;
}

TEST_F(WpiXchg, LoginTextsAreWipedWhenTheBufferIsWiped)
{
    con_->login_encrypt = 0;
    strcpy(con_->svr->key.user, "scott");
    strcpy(con_->svr->key.password, "Secret-0987");
    ASSERT_EQ(wpi_req_login(con_, buf_, nullptr, 0), 0);
    Bytes before = request();
    // The password is present in plain form in the request before the wipe, so its absence after
    // the wipe is shown by the wipe itself.
    ASSERT_NE(std::search(before.begin(), before.end(), "Secret-0987", "Secret-0987" + 11),
              before.end());
    wpi_msgbuf_wipe(buf_);
    const uint8_t *p = buf_->send_inline;
    const char *s = "Secret-0987";
    EXPECT_EQ(std::search(p, p + MSGBUF_INLINE_SIZE, s, s + 11), p + MSGBUF_INLINE_SIZE);
}

// The wipe covers what the request wrote, in every segment it reached, and
// the check word the transport puts just behind a message it sends with a
// CRC trailer.
TEST_F(WpiXchg, WipeReachesEveryWrittenByteAndTheCheckWordBehindThem)
{
    constexpr uint32_t kInline = MSGBUF_INLINE_SIZE;
    // Three sizes: a small body, one that leaves exactly 4 bytes free in the first segment, and
    // one that spills into more segments.
    for (uint32_t body : {16u, kInline - MSG_HDR_LEN - 4, kInline + 100}) {
        SCOPED_TRACE(body);
        msgbuf_reset(buf_);
        msgbuf_set_ncmd(buf_, CMD_LOGIN);
        const Bytes secret(body, 0x5A);
        msgbuf_write(buf_, secret.data(), body);
        ASSERT_EQ(buf_->fault, 0);
        msgbuf_seg *first = &buf_->first_seg;
        // Writes the check word only where it fits. The loop below then expects zeros up to 4
        // bytes past the used part of each segment, capped at that segment's capacity.
        if (first->used + 4 <= first->capacity)
            memset(first->data + first->used, 0xC3, 4); // the CRC as the transport puts it
        wpi_msgbuf_wipe(buf_);
        for (msgbuf_seg *seg = first; seg != nullptr; seg = seg->next) {
            const uint32_t n = std::min(seg->used + 4, seg->capacity);
            EXPECT_EQ(std::count(seg->data, seg->data + n, 0), static_cast<long>(n));
        }
    }
}

// An RSA key made by the real library, its public half in a PEM file, and
// its private half to read what the login enciphered.
class RsaKey
{
  public:
    explicit RsaKey(int bits, const std::string &path)
    {
        // If libcrypto.so.3 cannot be loaded, ok_ stays false and the tests that use the key fail
        // on ok().
        h_ = dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
        if (h_ == nullptr)
            return;
        auto rsa_new = reinterpret_cast<void *(*)()>(dlsym(h_, "RSA_new"));
        auto bn_new = reinterpret_cast<void *(*)()>(dlsym(h_, "BN_new"));
        auto set_word = reinterpret_cast<int (*)(void *, unsigned long)>(dlsym(h_, "BN_set_word"));
        auto gen = reinterpret_cast<int (*)(void *, int, void *, void *)>(
            dlsym(h_, "RSA_generate_key_ex"));
        auto bn_free = reinterpret_cast<void (*)(void *)>(dlsym(h_, "BN_free"));
        auto bio_file =
            reinterpret_cast<void *(*)(const char *, const char *)>(dlsym(h_, "BIO_new_file"));
        auto write =
            reinterpret_cast<int (*)(void *, void *)>(dlsym(h_, "PEM_write_bio_RSA_PUBKEY"));
        auto bio_free = reinterpret_cast<int (*)(void *)>(dlsym(h_, "BIO_free"));
        decrypt_ = reinterpret_cast<decrypt_fn>(dlsym(h_, "RSA_private_decrypt"));
        rsa_free_ = reinterpret_cast<void (*)(void *)>(dlsym(h_, "RSA_free"));
        rsa_ = rsa_new();
        void *e = bn_new();
        // Uses the public exponent 65537. Only the public half is written to the PEM file, and the
        // private half stays in rsa_ for decrypt().
        set_word(e, 65537);
        bool made = gen(rsa_, bits, e, nullptr) == 1;
        bn_free(e);
        void *bio = made ? bio_file(path.c_str(), "w") : nullptr;
        ok_ = bio != nullptr && write(bio, rsa_) == 1;
        if (bio != nullptr)
            bio_free(bio);
    }
    ~RsaKey()
    {
        // The key is freed before the library that holds RSA_free is closed.
        if (rsa_ != nullptr)
            rsa_free_(rsa_);
        if (h_ != nullptr)
            dlclose(h_);
    }
    bool ok() const { return ok_; }
    std::string decrypt(const uint8_t *c, int n) const
    {
        // 512 bytes cover the output of keys of up to 4096 bits. Padding mode 1 is PKCS #1 v1.5,
        // and a negative result comes back as "<fail>".
        uint8_t out[512];
        int k = decrypt_(n, c, out, rsa_, 1);
        return k < 0 ? std::string("<fail>") : std::string(reinterpret_cast<char *>(out), k);
    }

  private:
    using decrypt_fn = int (*)(int, const uint8_t *, uint8_t *, void *, int);
    void *h_ = nullptr;
    void *rsa_ = nullptr;
    bool ok_ = false;
    decrypt_fn decrypt_ = nullptr;
    void (*rsa_free_)(void *) = nullptr;
};

// A 2048-bit key gives 256-byte ciphertexts. The body must hold user and then password, each as
// 256 bytes with a 4-byte length before them, and each must decrypt to the plain text.
TEST_F(WpiXchg, LoginCertificateEnciphersUserAndPassword)
{
    wvtest::TempDir dir;
    RsaKey key(2048, dir.file("login.pem"));
    ASSERT_TRUE(key.ok());
    strcpy(con_->login_cert, dir.file("login.pem").c_str());
    strcpy(con_->svr->key.user, "scott");
    strcpy(con_->svr->key.password, "Tiger12345");
    con_->svr->port->login_flag = XCHG_LOGIN_ENCRYPT_FLAG;
    ASSERT_EQ(wpi_req_login(con_, buf_, nullptr, 0), 0);
    Bytes r = request();
    wv::ByteReader rd(r.data() + MSG_HDR_LEN, r.size() - MSG_HDR_LEN);
    ASSERT_EQ(rd.u32le(), 256u);
    const uint8_t *u = rd.bytes(256);
    ASSERT_EQ(rd.u32le(), 256u);
    const uint8_t *p = rd.bytes(256);
    ASSERT_TRUE(rd.ok());
    EXPECT_EQ(key.decrypt(u, 256), "scott");
    EXPECT_EQ(key.decrypt(p, 256), "Tiger12345");
}

TEST_F(WpiXchg, LoginCertificateOfOtherSizeOrMissingFileIsRefused)
{
    wvtest::TempDir dir;
    // A larger key would write past the 256 bytes, a smaller one is not the
    // key the server holds.
    for (int bits : {1024, 3072}) {
        // Each size writes a new key to the same file, and the encryption must refuse it with
        // WPI_ERR_ENCRYPT.
        RsaKey key(bits, dir.file("k.pem"));
        ASSERT_TRUE(key.ok());
        strcpy(con_->login_cert, dir.file("k.pem").c_str());
        uint8_t out[256];
        uint32_t n = 0;
        wpi_diag_clear(&con_->diag);
        EXPECT_EQ(wpi_enc_with_login_cert(con_, "scott", 5, out, &n), -1) << bits;
        EXPECT_EQ(codes(), std::vector<int32_t>{WPI_ERR_ENCRYPT}) << bits;
    }
    strcpy(con_->login_cert, "/nonexistent/cert.pem");
    uint8_t out[256];
    uint32_t n = 0;
    wpi_diag_clear(&con_->diag);
    EXPECT_EQ(wpi_enc_with_login_cert(con_, "scott", 5, out, &n), -1);
    EXPECT_EQ(codes(), std::vector<int32_t>{WPI_ERR_ENCRYPT});
    // The login builder stops with the certificate's record.
    strcpy(con_->svr->key.user, "scott");
    // With the encrypt flag set and the file still missing, the whole login request stops with
    // that same single code.
    con_->svr->port->login_flag = XCHG_LOGIN_ENCRYPT_FLAG;
    wpi_diag_clear(&con_->diag);
    EXPECT_EQ(wpi_req_login(con_, buf_, nullptr, 0), -1);
    EXPECT_EQ(codes(), std::vector<int32_t>{WPI_ERR_ENCRYPT});
}

// ---- Login reply -------------------------------------------------------------------

Msg login_ok()
{
    // Offset 29 carries the isolation, which is 1 here, and offsets 35 and 37 carry the server
    // mode and state. Then come the error block, instance, schema, last address and last time,
    // three numbers (the failed attempts, 0 and the password grace), and two more texts.
    Msg m(MSG_REPLY_LOGIN_OK, 0);
    m.h32(29, 1).h16(35, 1).h16(37, 4);
    m.err().t32("INST").t32("SYSDBA").t32("10.1.1.1").t32("2026-01-01").i32(2).i32(0).i32(9);
    m.t32("x40").t32("y128");
    return m;
}

TEST_F(WpiXchg, LoginReplyStoresTheSession)
{
    strcpy(con_->svr->key.user, "scott");
    con_->msg_version = 9;
    Msg m = login_ok();
    // These header bytes turn on the standby block that follows and set the further session values
    // checked below. Offset 48 gives the password life of 30, and offset 44 gives the fetch
    // package size of 100.
    m.h8(42, 1).h8(52, 1).h8(50, 1).h16(48, 30).h32(44, 100);
    m.t32("10.0.0.2").i32(5237).u16(3); // standby
    m.i64(0).u8(1);                     // defaults
    // Five format texts: only the date is given, so time and timestamp keep the default formats
    // checked below. "Scott" is the server's spelling of the schema.
    m.t8("YYYY/MM/DD").t8("").t8("").t8("").t8("");
    m.t8("Scott");
    // At message level 9 the date flag byte comes first, then three ROWID numbers that set
    // epno_bits.
    m.u8(1).i32(1024).i32(0).i32(0); // ROWID by level 9
    // The numeric characters. Because they arrive after the formats, the time format is compiled
    // again with ',' as its decimal character.
    m.u8(',').u8('.');
    m.u16(2).i32(3).i32(99);
    reply(m.done());
    ASSERT_EQ(wpi_resp_login(con_, buf_), 0);
    const wpi_key_info &k = con_->svr->key;
    EXPECT_STREQ(k.instance_name, "INST");
    EXPECT_STREQ(k.schema, "SYSDBA");
    EXPECT_STREQ(k.last_login_ip, "10.1.1.1");
    EXPECT_EQ(k.failed_attempts, 2);
    EXPECT_EQ(k.pwd_grace, 9);
    EXPECT_EQ(k.svr_mode, 1);
    EXPECT_EQ(k.svr_state, 4);
    EXPECT_EQ(k.svr_flag, 1);
    EXPECT_EQ(k.ctl_node, 1);
    EXPECT_EQ(k.pwd_life, 30);
    EXPECT_EQ(con_->fetch_pkg_size, 100);
    EXPECT_EQ(con_->rw_active, 1);
    EXPECT_STREQ(con_->standby_host, "10.0.0.2");
    EXPECT_EQ(con_->standby_port, 5237);
    EXPECT_EQ(con_->standby_value, 3);
    EXPECT_STREQ(con_->dtfmt[WPI_DTFMT_SLOT_DATE], "YYYY/MM/DD");
    EXPECT_STREQ(con_->dtfmt[WPI_DTFMT_SLOT_TIME], "HH12.MI.SS.FF AM");
    EXPECT_STREQ(con_->dtfmt[WPI_DTFMT_SLOT_TIMESTAMP], "DD-MON-YY HH12.MI.SS.FF AM");
    EXPECT_NE(con_->dtfmt_c[WPI_DTFMT_SLOT_DATE].format, nullptr);
    EXPECT_STREQ(con_->num_chars, ",.");
    EXPECT_EQ(con_->dtfmt_c[WPI_DTFMT_SLOT_TIME].format->dec_char, ',') << "compiled again";
    EXPECT_EQ(con_->svr_compat_mode, 3);
    EXPECT_EQ(con_->epno_bits, static_cast<int16_t>(utl_rowid_get_n_bits_for_epno_org(1024, 0, 0)));
    EXPECT_EQ(con_->ora_date_fmt, 1);
}

TEST_F(WpiXchg, LoginReplyVariants)
{
    strcpy(con_->svr->key.user, "scott");
    // Isolation changed by the server: 70006 and success.
    con_->svr->key.isolation = 2;
    // The request asked for isolation 2 and the server answered 1. The reply is taken with result
    // 1, warning 70006 and the server's value.
    reply(login_ok().h32(29, 1).done());
    EXPECT_EQ(wpi_resp_login(con_, buf_), 1);
    EXPECT_EQ(codes(), std::vector<int32_t>{WPI_WARN_ATTR_CHANGED});
    EXPECT_EQ(con_->svr->key.isolation, 1);

    // Ends after item 7: formats, ROWID and numeric characters stay.
    wpi_diag_clear(&con_->diag);
    strcpy(con_->dtfmt[0], "KEEP");
    memcpy(con_->num_chars, "?!", 3);
    con_->epno_bits = 77;
    // The reply ends after item 7, so the formats, the numeric characters and epno_bits set just
    // before must stay.
    reply(login_ok().done());
    EXPECT_EQ(wpi_resp_login(con_, buf_), 0);
    EXPECT_STREQ(con_->dtfmt[0], "KEEP");
    EXPECT_STREQ(con_->num_chars, "?!");
    EXPECT_EQ(con_->epno_bits, 77);

    // Empty schema, no server spelling: the login user in upper case.
    Msg m(MSG_REPLY_LOGIN_OK, 0);
    // The schema is empty and the reply ends before the server's spelling, so the login user
    // "scott" in upper case becomes the schema.
    m.h32(29, 1).err().t32("I").t32("").t32("").t32("").i32(0).i32(0).i32(0).t32("").t32("");
    reply(m.done());
    EXPECT_EQ(wpi_resp_login(con_, buf_), 0);
    EXPECT_STREQ(con_->svr->key.schema, "SCOTT");
    // ... and with the server's spelling.
    Msg m2(MSG_REPLY_LOGIN_OK, 0);
    m2.h32(29, 1).err().t32("I").t32("").t32("").t32("").i32(0).i32(0).i32(0).t32("").t32("");
    // The server's spelling "MiXed" is used, upper-cased.
    m2.i64(0).u8(0).t8("").t8("").t8("").t8("").t8("").t8("MiXed");
    reply(m2.done());
    EXPECT_EQ(wpi_resp_login(con_, buf_), 0);
    EXPECT_STREQ(con_->svr->key.schema, "MIXED");

    // Refusal: the server's code and text.
    wpi_diag_clear(&con_->diag);
    // A login refusal keeps the server's own code as the single record.
    reply(Msg(MSG_REPLY_STARTUP_REFUSED, -2501).err("bad").done());
    EXPECT_EQ(wpi_resp_login(con_, buf_), -1);
    EXPECT_EQ(codes(), std::vector<int32_t>{-2501});
}

TEST_F(WpiXchg, RowidLayoutAndDateFlagByLevel)
{
    strcpy(con_->svr->key.user, "scott");
    struct Case {
        uint16_t level;
        bool flag;  // the date-format flag is read
        bool rowid; // the three ROWID numbers are read
    } const cases[] = {{3, false, false}, {4, true, false}, {8, true, false}, {9, true, true}};
    for (const Case &c : cases) {
        con_->msg_version = c.level;
        con_->ora_date_fmt = 0;
        con_->epno_bits = -5;
        memcpy(con_->num_chars, ".,", 3);
        Msg m = login_ok();
        m.i64(0).u8(0).t8("").t8("").t8("").t8("").t8("").t8("Scott");
        if (c.flag)
            m.u8(1);
        if (c.rowid)
            m.i32(64).i32(1).i32(0);
        // The body is validated too, so the check and the reader must agree on the layout at each
        // level.
        m.u8('.').u8(' '); // the numeric characters follow in every case
        reply(m.done());
        wpi_diag_clear(&con_->diag);
        ASSERT_EQ(wpi_resp_login(con_, buf_), 0) << c.level;
        EXPECT_EQ(con_->ora_date_fmt, c.flag ? 1 : 0) << c.level;
        EXPECT_EQ(con_->epno_bits,
                  c.rowid ? static_cast<int16_t>(utl_rowid_get_n_bits_for_epno_org(64, 1, 0)) : -5)
            << c.level;
        EXPECT_STREQ(con_->num_chars, ". ") << c.level;
        EXPECT_EQ(wpi_validate_login(con_, m.b.data(), static_cast<uint32_t>(m.b.size())),
                  WPI_CODE_OK)
            << c.level;
    }
}

TEST_F(WpiXchg, PasswordChangeRequest)
{
    const uint8_t data[] = {1, 2, 3, 4, 5};
    wpi_req_passwd_chg(buf_, data, sizeof data);
    Bytes r = request();
    EXPECT_EQ(wv::load_le<int16_t>(r.data() + MSG_HDR_CMD), CMD_CHANGE_PWD_CRYPTO);
    EXPECT_EQ(wv::load_le<int32_t>(r.data()), -1);
    // The body is the 32-bit data length, 5, followed by the data bytes.
    EXPECT_EQ(Bytes(r.begin() + MSG_HDR_LEN, r.end()), (Bytes{5, 0, 0, 0, 1, 2, 3, 4, 5}));
}

TEST_F(WpiXchg, LoginReplyBoundsStoreNothing)
{
    struct Case {
        const char *what;
        Bytes reply;
    };
    auto head = [] {
        Msg m(MSG_REPLY_LOGIN_OK, 0);
        m.h32(29, 1).err();
        return m;
    };
    // Each reply goes over one bound or ends early. The reader must refuse it before anything is
    // stored, which the unchanged "BEFORE" instance shows, and the separate check must refuse it
    // too.
    const Case cases[] = {
        {"instance 129", head().t32(std::string(129, 'i')).done()},
        {"last address 65", head().t32("I").t32("S").t32(std::string(65, '1')).done()},
        {"last time 33", head().t32("I").t32("S").t32("").t32(std::string(33, '1')).done()},
        {"text 41", head()
                        .t32("I")
                        .t32("S")
                        .t32("")
                        .t32("")
                        .i32(0)
                        .i32(0)
                        .i32(0)
                        .t32(std::string(41, 'x'))
                        .done()},
        {"standby host 66", login_ok().h8(42, 1).t32(std::string(66, 'h')).i32(1).u16(0).done()},
        {"format 76", login_ok().i64(0).u8(0).t8(std::string(76, 'Y')).done()},
        {"formats cut", login_ok().i64(0).u8(0).t8("YYYY").t8("MM").done()},
        {"length past the end", head().i32(1000).done()},
    };
    for (const Case &c : cases) {
        strcpy(con_->svr->key.instance_name, "BEFORE");
        con_->msg_chk = 0; // the reader checks whatever the switch says
        reply(c.reply);
        wpi_diag_clear(&con_->diag);
        EXPECT_EQ(wpi_resp_login(con_, buf_), -1) << c.what;
        EXPECT_EQ(codes(), std::vector<int32_t>{WPI_ERR_INVALID_MSG}) << c.what;
        EXPECT_STREQ(con_->svr->key.instance_name, "BEFORE") << c.what;
        EXPECT_EQ(wpi_validate_login(con_, c.reply.data(), static_cast<uint32_t>(c.reply.size())),
                  WPI_ERR_INVALID_MSG)
            << c.what;
    }
}

TEST_F(WpiXchg, RadiusChallengeReply)
{
    Msg m(MSG_REPLY_RADIUS, 0);
    // A challenge reply carries server mode 2 and state 3 and a prompt text. It returns 99, and
    // the warning is recorded with WPI_WARN_CHALLENGE as its column too.
    m.h16(35, 2).h16(37, 3).h8(50, 1).h8(52, 1).t32("code?");
    reply(m.done());
    EXPECT_EQ(wpi_resp_login(con_, buf_), 99);
    EXPECT_EQ(codes(), std::vector<int32_t>{WPI_WARN_CHALLENGE});
    EXPECT_EQ(wpi_get_diag_nth_rec(&con_->diag, 1)->column, WPI_WARN_CHALLENGE);
    EXPECT_EQ(con_->challenge_due, 1);
    EXPECT_EQ(con_->svr->key.svr_mode, 2);
    EXPECT_EQ(con_->svr->key.svr_state, 3);
    Msg big(MSG_REPLY_RADIUS, 0);
    // A 513-byte prompt goes over the limit and is refused as an invalid message.
    big.t32(std::string(513, 'c'));
    reply(big.done());
    wpi_diag_clear(&con_->diag);
    EXPECT_EQ(wpi_resp_login(con_, buf_), -1);
    EXPECT_EQ(codes(), std::vector<int32_t>{WPI_ERR_INVALID_MSG});
}

// ---- Checks -----------------------------------------------------------------------------

TEST_F(WpiXchg, ErrorBlockCheck)
{
    struct Case {
        const char *what;
        Bytes reply;
        bool ok;
    };
    // 67 zero bytes are too short. A message of 2048 bytes passes and one of 2049 does not. A
    // first text of 129 bytes is refused, and so is a length of 5 with only 2 bytes after it.
    const Case cases[] = {
        {"short", Bytes(67, 0), false},
        {"text 2048", Msg(1, -1).err(std::string(2048, 't')).done(), true},
        {"text 2049", Msg(1, -1).err(std::string(2049, 't')).done(), false},
        {"first 129", Msg(1, -1).t32(std::string(129, 'a')).t32("").t32("").t32("").done(), false},
        {"text past the end", Msg(1, -1).t32("").t32("").t32("").i32(5).raw("ab").done(), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(wpi_validate_err_msg(c.reply.data(), static_cast<uint32_t>(c.reply.size())) >= 0,
                  c.ok)
            << c.what;
}

TEST_F(WpiXchg, StartupCheck)
{
    struct Case {
        const char *what;
        Bytes reply;
        int32_t kind; // crypto-device login kind
        bool ok;
    };
    // The check accepts a warning that wpi_resp_startup refuses. After the version, an 8-byte
    // session id with or without a 2-byte suite is accepted, while 9 or 3 stray bytes are not.
    // Device kind 1 takes 16 bytes, and kind 2 refuses a 129-byte blob.
    const Case cases[] = {
        {"refused 187", Msg(MSG_REPLY_STARTUP_REFUSED, -1).err("no").done(), 0, true},
        {"negative with 228", Msg(MSG_REPLY_STARTUP_OK, -1).err("no").done(), 0, false},
        {"warning", Msg(MSG_REPLY_STARTUP_OK, 3).err().done(), 0, true},
        {"plain", accepted().done(), 0, true},
        {"session id", accepted().i64(1).done(), 0, true},
        {"session id and suite", accepted().i64(1).u16(1).done(), 0, true},
        {"nine left", accepted().i64(1).u8(1).done(), 0, false},
        {"three left", accepted().u8(1).u8(1).u8(1).done(), 0, false},
        {"dh 64", accepted(1).i32(64).raw(Bytes(64, 1)).done(), 0, true},
        {"dh 65", accepted(1).i32(65).raw(Bytes(65, 1)).done(), 0, false},
        {"blob 128", accepted(2).i32(128).raw(Bytes(128, 1)).done(), 0, true},
        {"device kind 1", accepted().raw(Bytes(16, 1)).done(), 1, true},
        {"device kind 2 of 129", accepted().u16(129).raw(Bytes(129, 1)).done(), 2, false},
        {"cipher and digest", accepted(0, 2).i32(-1).i32(-1).done(), 0, true},
        {"digest missing", accepted(0, 2).i32(-1).done(), 0, false},
    };
    for (const Case &c : cases) {
        con_->ukey_kind = c.kind;
        EXPECT_EQ(wpi_validate_startup(con_, c.reply.data(), static_cast<uint32_t>(c.reply.size())),
                  c.ok ? WPI_CODE_OK : WPI_ERR_INVALID_MSG)
            << c.what;
    }
    con_->ukey_kind = 0;
}

TEST_F(WpiXchg, LoginCheck)
{
    con_->msg_version = 12;
    // A challenge made of only a header passes the check.
    EXPECT_EQ(wpi_validate_login(con_, Msg(MSG_REPLY_RADIUS, 0).done().data(), MSG_HDR_LEN),
              WPI_CODE_OK)
        << "a challenge passes unchecked";
    Bytes ok = login_ok().done();
    EXPECT_EQ(wpi_validate_login(con_, ok.data(), static_cast<uint32_t>(ok.size())), WPI_CODE_OK);
    // Items after those the reader knows, here at level 12, still pass the check.
    Bytes extra = login_ok()
                      .i64(0)
                      .u8(0)
                      .t8("")
                      .t8("")
                      .t8("")
                      .t8("")
                      .t8("")
                      .t8("U")
                      .u8(0)
                      .i32(1)
                      .i32(2)
                      .i32(3)
                      .done();
    EXPECT_EQ(wpi_validate_login(con_, extra.data(), static_cast<uint32_t>(extra.size())),
              WPI_CODE_OK);
    Bytes refused = Msg(MSG_REPLY_LOGIN_OK, -5).err("x").done();
    EXPECT_EQ(wpi_validate_login(con_, refused.data(), static_cast<uint32_t>(refused.size())),
              WPI_ERR_INVALID_MSG)
        << "a refusal must come as 187";
}

} // namespace
} // namespace xchg_bytes_test
