// Column encryption of values against the peer: column keys wrapped by the
// openssl command under a master key it made, values checked against
// `openssl enc` with the same cipher, key and vector.

#include <gtest/gtest.h>

#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <thread>
#include <string>
#include <vector>

#include "base/codec.h"
#include "fenc_peer.h"
#include "stmt_fixture.h"
#include "wpi/core/desc.h"
#include "wpi/stmt/exec.h"
#include "wpi/stmt/get_data.h"
#include "wv/bdta3.h"
#include "wpi/core/msgbuf.h"
#include "wpi/stmt/cursor_name.h"
#include "wpi/wire/wpi_fenc.h"
#include "wpi/core/wpi_stmt.h"
#include "wv/wpi_desc.h"
#include "wv_peer_rows.h"
#include "wv_peer_stmt.h"

namespace fenc_value_test
{
namespace
{

using fenctest::Bytes;
using fenctest::ColumnKey;
using fenctest::enc_col;
using fenctest::fe_con;

class WpiFencValue : public fenctest::FencPeerTest
{
};

// Each cipher the server may name encrypts as the library does with the
// same key and the layer's vector; the value decrypts back. One command 80
// per key, none once it is cached.
TEST_F(WpiFencValue, EncryptsAsTheCommandLine)
{
    struct Case {
        uint32_t key_id;
        int32_t cipher;
        const char *cli;
        size_t key_len, iv_len;
    };
    const Case cases[] = {
        {1, 514, "aes-128-cbc", 16, 16},  {2, 513, "aes-128-ecb", 16, 0},
        {3, 2050, "aes-256-cbc", 32, 16}, {4, 66, "sm4-cbc", 16, 16},
        {5, 4866, "des-ede3-cbc", 24, 8},
    };
    std::map<uint32_t, ColumnKey> keys;
    auto key_of = [](const Case &c) {
        Bytes k;
        for (size_t i = 0; i < c.key_len; ++i)
            k.push_back(static_cast<uint8_t>('A' + (i * 7 + c.key_id) % 26));
        return k;
    };
    for (const Case &c : cases)
        keys[c.key_id] = {c.cipher, key_of(c)};
    fenctest::serve_keys(*peer_, keys);
    wpi_stmt *st = stmt_of(con_);
    const std::string text = "Alice Smith, 42 Main Street, account 7731-0042";
    const Bytes plain(text.begin(), text.end());
    peer_->clear_log();
    for (int round = 0; round < 2; ++round) {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.cli);
            const wpi_fe_block fe = block(c.key_id);
            std::vector<uint8_t> out(WPI_FENC_VALUE_MAX);
            uint32_t n = 0;
            ASSERT_EQ(wpi_fenc_encrypt(st, plain.data(), static_cast<uint32_t>(plain.size()), &fe,
                                       out.data(), &n),
                      70000);
            out.resize(n);
            EXPECT_EQ(out, fenctest::openssl_enc(c.cli, key_of(c),
                                                 fenctest::kIv32.substr(0, 2 * c.iv_len), plain));
            std::vector<uint8_t> back(WPI_FENC_VALUE_MAX);
            uint32_t m = 0;
            ASSERT_EQ(wpi_fenc_decrypt(st, out.data(), n, &fe, back.data(), &m), 70000);
            back.resize(m);
            EXPECT_EQ(back, plain);
        }
        EXPECT_EQ(sent(80), std::size(cases)) << "round " << round;
    }
}

// Whatever keeps the column key from being had is WPI_ERR_FECK; a cipher text
// past the value area is WPI_ERR_FE_TOO_LONG with nothing written past it; cipher text
// that does not decrypt is WPI_ERR_FE_DECRYPT.
TEST_F(WpiFencValue, Refusals)
{
    place("rsa.pem", "TWO_rsa_private.pem");
    place("sm2.pem", "TWO_sm2_private.pem");
    std::map<uint32_t, ColumnKey> keys;
    keys[1] = {514, Bytes(16, 'k')};
    Bytes zero_first(16, 'k');
    zero_first[0] = 0;
    keys[2] = {514, zero_first};
    keys[3] = {514, {}, "0xnothex"};
    keys[4] = {9999, Bytes(16, 'k')}; // a cipher id the layer does not know
    // A key with a zero inside runs to it: values were encrypted with those
    // bytes.
    Bytes inner_zero(16, 'k');
    inner_zero[5] = 0;
    keys[5] = {514, inner_zero};
    fenctest::serve_keys(*peer_, keys);
    wpi_stmt *st = stmt_of(con_);
    const Bytes v(10, 'v');
    std::vector<uint8_t> out(WPI_FENC_VALUE_MAX + 64, 0xA5);
    uint32_t n = 0;
    struct Case {
        const char *what;
        wpi_fe_block fe;
        int32_t want;
    };
    const Case cases[] = {
        {"unknown to the server", block(99), WPI_ERR_FECK},
        {"no master-key file", block(1, "NONE"), WPI_ERR_FECK},
        {"both kinds of file", block(1, "TWO"), WPI_ERR_FECK},
        {"a name leaving the key directory", block(1, "../MK1"), WPI_ERR_FECK},
        {"first key byte zero", block(2), WPI_ERR_FECK},
        {"key text not hexadecimal", block(3), WPI_ERR_FECK},
        {"cipher unknown", block(4), WPI_ERR_FE_ENCRYPT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(wpi_fenc_encrypt(st, v.data(), 10, &c.fe, out.data(), &n), c.want);
        EXPECT_EQ(n, 0u);
        EXPECT_EQ(wpi_fenc_decrypt(st, v.data(), 10, &c.fe, out.data(), &n),
                  c.want == WPI_ERR_FE_ENCRYPT ? WPI_ERR_FE_DECRYPT : c.want);
    }
    EXPECT_EQ(wpistmt::codes(WSQL_HANDLE_STMT, st).front(), -7201) << "the server's refusal";

    const wpi_fe_block fe = block(1);
    // CBC pads to whole blocks: 32,751 bytes fill the area exactly.
    const Bytes fits(32751, 'x'), over(32752, 'x');
    ASSERT_EQ(wpi_fenc_encrypt(st, fits.data(), 32751, &fe, out.data(), &n), 70000);
    EXPECT_EQ(n, uint32_t(WPI_FENC_VALUE_MAX) - 15);
    std::fill(out.begin(), out.end(), 0xA5);
    EXPECT_EQ(wpi_fenc_encrypt(st, over.data(), 32752, &fe, out.data(), &n), WPI_ERR_FE_TOO_LONG);
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0xA5) << "written at " << i;

    ASSERT_EQ(wpi_fenc_encrypt(st, v.data(), 10, &fe, out.data(), &n), 70000);
    ASSERT_EQ(n, 16u);
    std::vector<uint8_t> cipher(out.begin(), out.begin() + 16);
    uint32_t m = 0;
    EXPECT_EQ(wpi_fenc_decrypt(st, cipher.data(), 15, &fe, out.data(), &m), WPI_ERR_FE_DECRYPT)
        << "not whole blocks";
    cipher[15] ^= 0x55;
    EXPECT_EQ(wpi_fenc_decrypt(st, cipher.data(), 16, &fe, out.data(), &m), WPI_ERR_FE_DECRYPT)
        << "padding broken";
    const Bytes big(WPI_FENC_VALUE_MAX + 1, 1);
    EXPECT_EQ(
        wpi_fenc_decrypt(st, big.data(), static_cast<uint32_t>(big.size()), &fe, out.data(), &m),
        WPI_ERR_FE_DECRYPT);

    const wpi_fe_block five = block(5);
    ASSERT_EQ(wpi_fenc_encrypt(st, v.data(), 10, &five, out.data(), &n), 70000);
    Bytes cut(inner_zero.begin(), inner_zero.begin() + 5);
    cut.resize(16, 0); // the cipher's key length, zero-filled
    EXPECT_EQ(Bytes(out.begin(), out.begin() + n),
              fenctest::openssl_enc("aes-128-cbc", cut, fenctest::kIv32.substr(0, 32), v));
}

// ---- Through the exec road ---------------------------------------------------------------------

// The values of the one parameter row of an execute request: after the
// 13-byte descriptions, a 16-bit length and the bytes each.
std::vector<Bytes> param_values(const wvpeer::Bytes &body, size_t n)
{
    std::vector<Bytes> out;
    wv::ByteReader r(body.data(), body.size());
    r.skip(13 * n);
    for (size_t i = 0; i < n; ++i) {
        const uint16_t len = r.u16le();
        const uint8_t *p = r.bytes(len);
        if (p == nullptr)
            break;
        out.emplace_back(p, p + len);
    }
    return out;
}

// An application writes a value into an encrypted column and reads it back:
// the constant leaves the text, goes as an encrypted parameter, and the
// column's cipher text is decrypted on fetch. The peer never sees the
// plain value.
TEST_F(WpiFencValue, WritesAndReadsAnEncryptedColumn)
{
    const Bytes key(16, 'q');
    fenctest::serve_keys(*peer_, {{7, {514, key}}});
    const std::string secret = "top secret value";
    const Bytes cipher = fenctest::openssl_enc("aes-128-cbc", key, fenctest::kIv32.substr(0, 32),
                                               Bytes(secret.begin(), secret.end()));
    wvpeer::SqlResult ins;
    ins.kind = 158;
    ins.params = {enc_col("", 7, true)};
    ins.exec.fields = {{24, 8, 1}};
    wvpeer::SqlResult sel;
    sel.kind = 160;
    sel.cols = {enc_col("C", 7, false)};
    const uint16_t level = con_->msg_version;
    sel.rows = {wvpeer::row_rec_bytes({std::optional<Bytes>(cipher)}, level)};
    sel.exec = wvpeer::query_reply(sel.cols, sel.rows, 1, level);
    wvpeer::serve_sql(*peer_, {{"INSERT INTO T(C) VALUES( :<?> )", ins}, {"SELECT C FROM T", sel}});

    wpi_con *con = fe_con(env_, peer_->port(), cons_);
    ASSERT_NE(con, nullptr);
    dhstmt h = nullptr;
    ASSERT_EQ(wpi_alloc_stmt(con, &h), WSQL_SUCCESS);
    peer_->clear_log();
    const std::string insert = "INSERT INTO T(C) VALUES('" + secret + "')";
    ASSERT_EQ(wpi_exec_direct(h, insert.c_str()), WSQL_SUCCESS)
        << wpistmt::recs(WSQL_HANDLE_STMT, h).front().text;
    bool executed = false;
    for (const auto &r : peer_->requests()) {
        const std::string body(r.body.begin(), r.body.end());
        EXPECT_EQ(body.find(secret), std::string::npos) << "command " << r.code;
        if (r.code == 6 || r.code == 13) {
            executed = true;
            // One description: the stored bytes' type, the value area.
            ASSERT_GE(r.body.size(), 13u);
            EXPECT_EQ(wv::load_le32(r.body.data() + 1), 18u);
            EXPECT_EQ(wv::load_le32(r.body.data() + 5), uint32_t(WPI_FENC_VALUE_MAX));
            const auto values = param_values(r.body, 1);
            ASSERT_EQ(values.size(), 1u);
            EXPECT_EQ(values[0], cipher);
        }
    }
    EXPECT_TRUE(executed);
    EXPECT_EQ(sent(80), 1u);

    ASSERT_EQ(wpi_exec_direct(h, "SELECT C FROM T"), WSQL_SUCCESS);
    char out[64] = {};
    int64_t ind = 0;
    ASSERT_EQ(wpi_bind_col(h, 1, WSQL_C_CHAR, out, sizeof out, &ind), WSQL_SUCCESS);
    uint64_t rows = 0;
    ASSERT_EQ(wpi_fetch(h, &rows), WSQL_SUCCESS) << wpistmt::recs(WSQL_HANDLE_STMT, h).front().text;
    EXPECT_EQ(std::string(out), secret);
    EXPECT_EQ(ind, static_cast<int64_t>(secret.size()));
    EXPECT_EQ(sent(80), 1u) << "the key stayed cached";
    EXPECT_EQ(wpi_free_stmt(h), WSQL_SUCCESS);

    // Get data decrypts too, piece after piece.
    ASSERT_EQ(wpi_alloc_stmt(con, &h), WSQL_SUCCESS);
    ASSERT_EQ(wpi_exec_direct(h, "SELECT C FROM T"), WSQL_SUCCESS);
    ASSERT_EQ(wpi_fetch(h, &rows), WSQL_SUCCESS);
    std::string got;
    for (int16_t rc = WSQL_SUCCESS_WITH_INFO; rc == WSQL_SUCCESS_WITH_INFO;) {
        char piece[8] = {};
        rc = wpi_get_data(h, 1, WSQL_C_NCHAR, piece, sizeof piece, &ind);
        ASSERT_TRUE(rc == WSQL_SUCCESS || rc == WSQL_SUCCESS_WITH_INFO)
            << wpistmt::recs(WSQL_HANDLE_STMT, h).front().text;
        got += piece;
        ASSERT_LT(got.size(), 64u);
    }
    EXPECT_EQ(got, secret);
    EXPECT_EQ(wpi_free_stmt(h), WSQL_SUCCESS);
}

// An encrypted column whose rows come as column batches is decrypted as a
// row block's is, in every binding: the cells hold the cipher text. A cell
// that does not decrypt fails its row only.
TEST_F(WpiFencValue, EncryptedColumnOfColumnBatches)
{
    const Bytes key(16, 'q');
    fenctest::serve_keys(*peer_, {{7, {514, key}}});
    auto enc = [&](const std::string &plain) {
        const Bytes c = fenctest::openssl_enc("aes-128-cbc", key, fenctest::kIv32.substr(0, 32),
                                              Bytes(plain.begin(), plain.end()));
        return std::string(c.begin(), c.end());
    };
    const std::vector<wvpeer::Row> rows = {{enc("top secret value"), "1"},
                                           {std::nullopt, "2"},
                                           {std::string(15, 'z'), "3"},
                                           {enc("abc  "), "4"}};
    wvpeer::QueryShape shape;
    shape.form = wvpeer::Form::Batch;
    wvpeer::SqlResult q =
        wvpeer::make_query({{"C", wvpeer::Kind::Vch}, {"N", wvpeer::Kind::Int}}, rows, shape);
    q.cols[0] = enc_col("C", 7, false);
    // Every row in the execute reply, described with the encrypted column.
    q.exec = wvpeer::query_reply(q.cols, {}, static_cast<int64_t>(rows.size()));
    for (const Bytes &it : q.rows)
        q.exec.body.insert(q.exec.body.end(), it.begin(), it.end());
    q.exec.fields = {{22, 2, 2},
                     {24, 8, static_cast<int64_t>(rows.size())},
                     {35, 4, static_cast<int64_t>(rows.size())},
                     {43, 1, 2}};
    wvpeer::serve_sql(*peer_, {{"SELECT C, N FROM T", q}});
    wpi_con *con = fe_con(env_, peer_->port(), cons_);
    ASSERT_NE(con, nullptr);
    const std::vector<std::string> want = {"top secret value", "", "", "abc  "};
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way == 0 ? "column-wise" : way == 1 ? "row-wise" : "get data");
        dhstmt h = nullptr;
        ASSERT_EQ(wpi_alloc_stmt(con, &h), WSQL_SUCCESS);
        struct RowRec {
            char c[32];
            int64_t ci;
            int32_t n;
            int64_t ni;
        } rr[4] = {};
        char cc[4][32] = {};
        int64_t ci[4] = {}, ni[4] = {};
        int32_t nn[4] = {};
        std::vector<uint16_t> status(4, 9);
        if (way < 2) {
            ASSERT_EQ(
                wpi_set_stmt_attr(h, WSQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<void *>(4), 0),
                WSQL_SUCCESS);
            ASSERT_EQ(wpi_set_stmt_attr(h, WSQL_ATTR_ROW_STATUS_PTR, status.data(), 0),
                      WSQL_SUCCESS);
        }
        if (way == 0) {
            ASSERT_EQ(wpi_bind_col(h, 1, WSQL_C_NCHAR, cc, 32, ci), WSQL_SUCCESS);
            ASSERT_EQ(wpi_bind_col(h, 2, WSQL_C_SLONG, nn, 0, ni), WSQL_SUCCESS);
        } else if (way == 1) {
            ASSERT_EQ(wpi_set_stmt_attr(h, WSQL_ATTR_ROW_BIND_TYPE,
                                        reinterpret_cast<void *>(sizeof(RowRec)), 0),
                      WSQL_SUCCESS);
            ASSERT_EQ(wpi_bind_col(h, 1, WSQL_C_NCHAR, rr[0].c, 32, &rr[0].ci), WSQL_SUCCESS);
            ASSERT_EQ(wpi_bind_col(h, 2, WSQL_C_SLONG, &rr[0].n, 0, &rr[0].ni), WSQL_SUCCESS);
        }
        ASSERT_EQ(wpi_exec_direct(h, "SELECT C, N FROM T"), WSQL_SUCCESS);
        if (way < 2) {
            uint64_t got = 0;
            ASSERT_EQ(wpi_fetch(h, &got), WSQL_SUCCESS_WITH_INFO);
            EXPECT_EQ(got, 4u);
            EXPECT_EQ(status, (std::vector<uint16_t>{0, 0, 5, 0}));
            EXPECT_EQ(wpistmt::codes(WSQL_HANDLE_STMT, h),
                      std::vector<int32_t>{WPI_ERR_FE_DECRYPT});
            for (int r = 0; r < 4; ++r) {
                SCOPED_TRACE(r);
                const char *c = way == 0 ? cc[r] : rr[r].c;
                const int64_t ind = way == 0 ? ci[r] : rr[r].ci;
                if (r == 1) {
                    EXPECT_EQ(ind, -1);
                } else if (r != 2) {
                    EXPECT_EQ(std::string(c), want[static_cast<size_t>(r)]);
                    EXPECT_EQ(ind, static_cast<int64_t>(want[static_cast<size_t>(r)].size()));
                }
                if (r != 2) {
                    EXPECT_EQ(way == 0 ? nn[r] : rr[r].n, r + 1);
                }
            }
        } else {
            for (int r = 0; r < 4; ++r) {
                SCOPED_TRACE(r);
                ASSERT_EQ(wpi_fetch(h, nullptr), WSQL_SUCCESS);
                char c[32] = {};
                int64_t ind = 0;
                const int16_t rc = wpi_get_data(h, 1, WSQL_C_NCHAR, c, sizeof c, &ind);
                if (r == 2) {
                    EXPECT_EQ(rc, WSQL_ERROR);
                    EXPECT_EQ(wpistmt::codes(WSQL_HANDLE_STMT, h),
                              std::vector<int32_t>{WPI_ERR_FE_DECRYPT});
                    continue;
                }
                EXPECT_EQ(rc, WSQL_SUCCESS);
                EXPECT_EQ(ind,
                          r == 1 ? -1 : static_cast<int64_t>(want[static_cast<size_t>(r)].size()));
                EXPECT_EQ(std::string(c), want[static_cast<size_t>(r)]);
            }
        }
        EXPECT_EQ(wpi_free_stmt(h), WSQL_SUCCESS);
    }
}

// The cipher text of a batch cell: the blanks a string cell counts are
// bytes of it; cells of other columns and texts longer than any cipher are
// refused.
TEST(WpiFencBatchCell, CipherBytesWithTheirBlanks)
{
    char abc[] = "abc";
    colstr cells[2] = {{3, 2, abc}, {0, 3, nullptr}};
    uint8_t flags[2] = {1, 1};
    coldata data{};
    data.step = static_cast<int16_t>(sizeof(colstr));
    data.values = reinterpret_cast<uint8_t *>(cells);
    data.capacity = 2;
    data.null_flags = flags;
    bdta3_col col{};
    col.data = &data;
    std::vector<uint8_t> scratch;
    const uint8_t *bytes = nullptr;
    uint32_t n = 0;
    ASSERT_TRUE(wpi_batch_cipher(&col, 0, scratch, &bytes, &n));
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(bytes), n), "abc  ");
    ASSERT_TRUE(wpi_batch_cipher(&col, 1, scratch, &bytes, &n));
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(bytes), n), "   ");
    cells[0].n_blank = WPI_FENC_VALUE_MAX;
    EXPECT_FALSE(wpi_batch_cipher(&col, 0, scratch, &bytes, &n));
    data.step = 4;
    EXPECT_FALSE(wpi_batch_cipher(&col, 1, scratch, &bytes, &n));
}

// Keys are cached per login user (without regard to case): connections of
// one user share a key, another user fetches its own. Threads of several
// connections missing the same key at once end with one cached copy.
TEST_F(WpiFencValue, KeysPerUserAndConcurrentMisses)
{
    script_.accounts.push_back({"SCOTT", "Tiger12345"});
    script_.accounts.push_back({"alice", "Tiger12345"});
    wvpeer::serve_sessions(*peer_, script_);
    fenctest::serve_keys(*peer_, {{7, {514, Bytes(16, 'q')}}});
    auto login = [&](const char *user) {
        dhcon h = nullptr;
        EXPECT_EQ(wpi_alloc_con(env_, &h), WSQL_SUCCESS);
        cons_.push_back(static_cast<wpi_con *>(h));
        const std::string addr = "127.0.0.1:" + std::to_string(peer_->port());
        EXPECT_EQ(wpi_login(h, addr.c_str(), user, "Tiger12345"), WSQL_SUCCESS);
        return static_cast<wpi_con *>(h);
    };
    const wpi_fe_block fe = block(7);
    const Bytes v(20, 'v');
    std::vector<uint8_t> out(WPI_FENC_VALUE_MAX);
    uint32_t n = 0;
    peer_->clear_log();
    struct Step {
        wpi_con *con;
        size_t requests; // command 80 sent so far
    };
    const Step steps[] = {{con_, 1}, {login("SCOTT"), 1}, {login("alice"), 2}, {con_, 2}};
    for (const Step &s : steps) {
        ASSERT_EQ(wpi_fenc_encrypt(stmt_of(s.con), v.data(), 20, &fe, out.data(), &n), 70000);
        EXPECT_EQ(sent(80), s.requests);
    }
    EXPECT_EQ(wpi_fenc_ck_count(), 2u);

    wpi_fenc_deinit();
    ASSERT_EQ(wpi_fenc_init(), 0);
    constexpr int kThreads = 6;
    std::vector<wpi_stmt *> stmts;
    for (int t = 0; t < kThreads; ++t)
        stmts.push_back(stmt_of(new_con()));
    std::vector<int32_t> rc(kThreads);
    std::vector<std::thread> ts;
    for (int t = 0; t < kThreads; ++t)
        ts.emplace_back([&, t] {
            std::vector<uint8_t> o(WPI_FENC_VALUE_MAX);
            uint32_t m = 0;
            rc[t] = wpi_fenc_encrypt(stmts[t], v.data(), 20, &fe, o.data(), &m);
        });
    for (auto &th : ts)
        th.join();
    for (int32_t r : rc)
        EXPECT_EQ(r, 70000);
    EXPECT_EQ(wpi_fenc_ck_count(), 1u);
}

// The statement's bit array of encrypted parameters exists only in
// field-encryption mode.
TEST_F(WpiFencValue, EncryptedParameterBits)
{
    wpi_stmt *st = stmt_of(con_);
    con_->fe_mode = 0;
    EXPECT_EQ(wpi_stmt_init_fe_flag(st, 20), 70000);
    wpi_stmt_set_fe_flag(st, 3);
    for (uint32_t i : {0u, 3u, 20u, 1000u})
        EXPECT_EQ(wpi_stmt_get_fe_flag(st, i), 0) << i;
    con_->fe_mode = 1;
    ASSERT_EQ(wpi_stmt_init_fe_flag(st, 20), 70000);
    for (uint32_t i : {1u, 8u, 20u, 23u, 24u})
        wpi_stmt_set_fe_flag(st, i); // 24 is past the array: ignored
    for (uint32_t i = 0; i < 40; ++i)
        EXPECT_EQ(wpi_stmt_get_fe_flag(st, i), i == 1 || i == 8 || i == 20 || i == 23 ? 1 : 0) << i;
    // A smaller count clears the array it has.
    ASSERT_EQ(wpi_stmt_init_fe_flag(st, 9), 70000);
    EXPECT_EQ(wpi_stmt_get_fe_flag(st, 8), 0);
    wpi_stmt_set_fe_flag(st, 8);
    wpi_reset_fe_flag(st);
    EXPECT_EQ(wpi_stmt_get_fe_flag(st, 8), 0);
    con_->fe_mode = 0;
}

// A statement prepared again (as after a fail-over) goes by its rewritten
// text and binds its constants again: the constant never reaches the server
// in the clear.
TEST_F(WpiFencValue, PreparedAgainKeepsTheConstantsOut)
{
    const Bytes key(16, 'q');
    fenctest::serve_keys(*peer_, {{7, {514, key}}});
    const std::string secret = "another secret";
    const Bytes cipher = fenctest::openssl_enc("aes-128-cbc", key, fenctest::kIv32.substr(0, 32),
                                               Bytes(secret.begin(), secret.end()));
    wvpeer::SqlResult ins;
    ins.kind = 158;
    ins.params = {enc_col("", 7, true)};
    ins.exec.fields = {{24, 8, 1}};
    wvpeer::serve_sql(*peer_, {{"INSERT INTO T(C) VALUES( :<?> )", ins}});
    wpi_con *con = fe_con(env_, peer_->port(), cons_);
    ASSERT_NE(con, nullptr);
    dhstmt h = nullptr;
    ASSERT_EQ(wpi_alloc_stmt(con, &h), WSQL_SUCCESS);
    auto *st = static_cast<wpi_stmt *>(h);
    peer_->clear_log();
    const std::string insert = "INSERT INTO T(C) VALUES('" + secret + "')";
    ASSERT_EQ(wpi_prepare(h, insert.c_str()), WSQL_SUCCESS);
    stmt_reset_for_prepare_low(st);
    ASSERT_EQ(wpi_reprepare(st), WSQL_SUCCESS);
    ASSERT_EQ(wpi_exec(h), WSQL_SUCCESS);
    size_t prepares = 0;
    for (const auto &r : peer_->requests()) {
        const std::string body(r.body.begin(), r.body.end());
        EXPECT_EQ(body.find(secret), std::string::npos) << "command " << r.code;
        prepares += r.code == 5 ? 1 : 0;
        if (r.code == 6 || r.code == 13) {
            const auto values = param_values(r.body, 1);
            ASSERT_EQ(values.size(), 1u);
            EXPECT_EQ(values[0], cipher);
        }
    }
    EXPECT_EQ(prepares, 2u);
    EXPECT_EQ(wpi_free_stmt(h), WSQL_SUCCESS);
}

// Data at execution after an encrypted constant: the execute stops at the
// application's parameter (its first ordinary one, second of all) of each
// row, the constant goes encrypted in
// every parameter set, and the put values land in their own places. An
// encrypted parameter whose length asks for data at execution is wanted
// first, from its own record, and what is put for it goes encrypted.
// The application's own markers on encrypted columns: the server describes
// them as encrypted parameters, and their values come from the
// application's bindings, numbered among its own markers, and go encrypted;
// alone, beside a constant the rewrite took out of the text, and put at
// execution. The peer never sees a plain value of an encrypted column.
TEST_F(WpiFencValue, OwnMarkersOnEncryptedColumns)
{
    const Bytes key(16, 'q');
    fenctest::serve_keys(*peer_, {{7, {514, key}}});
    auto cipher = [&](const std::string &v) {
        return fenctest::openssl_enc("aes-128-cbc", key, fenctest::kIv32.substr(0, 32),
                                     Bytes(v.begin(), v.end()));
    };
    wvpeer::DescRec a;
    a.type = 7; // INT
    a.prec = 4;
    wvpeer::SqlResult own;
    own.kind = 158;
    own.params = {a, enc_col("", 7, true)};
    own.exec.fields = {{24, 8, 1}};
    wvpeer::SqlResult mixed = own;
    mixed.params = {a, enc_col("", 7, true), enc_col("", 7, true)};
    wvpeer::serve_sql(*peer_, {{"INSERT INTO T(A,C) VALUES(?,?)", own},
                               {"INSERT INTO T(A,C,D) VALUES(?, :<?> ,?)", mixed}});
    wpi_con *con = fe_con(env_, peer_->port(), cons_);
    ASSERT_NE(con, nullptr);

    struct Case {
        const char *what;
        std::string sql;
        bool at_exec; // the encrypted marker's value put at execution
        std::vector<Bytes> values;
    };
    const Bytes five = {5, 0, 0, 0};
    const std::vector<Case> cases = {
        {"own marker alone",
         "INSERT INTO T(A,C) VALUES(?,?)",
         false,
         {five, cipher("hidden value")}},
        {"beside a constant",
         "INSERT INTO T(A,C,D) VALUES(?,'k',?)",
         false,
         {five, cipher("k"), cipher("hidden value")}},
        {"put at execution",
         "INSERT INTO T(A,C,D) VALUES(?,'k',?)",
         true,
         {five, cipher("k"), cipher("hidden value")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        dhstmt h = nullptr;
        ASSERT_EQ(wpi_alloc_stmt(con, &h), WSQL_SUCCESS);
        ASSERT_EQ(wpi_prepare(h, c.sql.c_str()), WSQL_SUCCESS)
            << wpistmt::recs(WSQL_HANDLE_STMT, h).front().text;
        // The application sees its own two markers, the encrypted one
        // described as its column.
        int16_t count = -1;
        ASSERT_EQ(wpi_number_params(h, &count), WSQL_SUCCESS);
        EXPECT_EQ(count, 2);
        uint64_t size = 0;
        ASSERT_EQ(wpi_desc_param(h, 2, nullptr, &size, nullptr, nullptr), WSQL_SUCCESS);
        EXPECT_EQ(size, 50u);
        EXPECT_EQ(wpi_desc_param(h, 3, nullptr, nullptr, nullptr, nullptr), WSQL_ERROR);
        int32_t n = 5;
        int64_t n_ind = 4;
        char text[] = "hidden value";
        int64_t t_ind = c.at_exec ? WSQL_DATA_AT_EXEC : WSQL_NTS;
        ASSERT_EQ(wpi_bind_param(h, 1, WSQL_PARAM_INPUT, WSQL_C_SLONG, 7, 0, 0, &n, 4, &n_ind),
                  WSQL_SUCCESS);
        ASSERT_EQ(wpi_bind_param(h, 2, WSQL_PARAM_INPUT, WSQL_C_CHAR, 2, 50, 0, text, sizeof text,
                                 &t_ind),
                  WSQL_SUCCESS);
        peer_->clear_log();
        if (c.at_exec) {
            ASSERT_EQ(wpi_exec(h), 99) << wpistmt::recs(WSQL_HANDLE_STMT, h).front().text;
            void *p = nullptr;
            ASSERT_EQ(wpi_param_data(h, &p), 99);
            EXPECT_EQ(p, static_cast<void *>(text)) << "the application's own buffer";
            ASSERT_EQ(wpi_put_data(h, text, 6), WSQL_SUCCESS);
            ASSERT_EQ(wpi_put_data(h, text + 6, WSQL_NTS), WSQL_SUCCESS);
            ASSERT_EQ(wpi_param_data(h, &p), WSQL_SUCCESS)
                << wpistmt::recs(WSQL_HANDLE_STMT, h).front().text;
        } else {
            ASSERT_EQ(wpi_exec(h), WSQL_SUCCESS) << wpistmt::recs(WSQL_HANDLE_STMT, h).front().text;
        }
        size_t executes = 0;
        for (const auto &r : peer_->requests()) {
            const std::string body(r.body.begin(), r.body.end());
            EXPECT_EQ(body.find("hidden"), std::string::npos) << "command " << r.code;
            if (r.code != 6 && r.code != 13)
                continue;
            executes++;
            // Descriptions: the INT as itself, the encrypted ones as the
            // bytes stored.
            ASSERT_GE(r.body.size(), 13 * c.values.size());
            EXPECT_EQ(wv::load_le32(r.body.data() + 1), 7u);
            for (size_t i = 1; i < c.values.size(); i++)
                EXPECT_EQ(wv::load_le32(r.body.data() + 13 * i + 1), 18u) << i;
            EXPECT_EQ(param_values(r.body, c.values.size()), c.values);
        }
        EXPECT_EQ(executes, 1u);
        EXPECT_EQ(wpi_free_stmt(h), WSQL_SUCCESS);
    }
}

// The login's query of the server's parameters in field-encryption mode:
// its constants leave the text, the server describes them as ordinary
// parameters (no encrypted column), and their values are read from the
// constants' own records: the four names go, and the answer reaches the
// connection.
TEST_F(WpiFencValue, LoginQueryOfTheServerParameters)
{
    const uint16_t level = 12;
    wvpeer::DescRec name;
    name.type = 2;
    name.prec = 128;
    wvpeer::DescRec col_name = name, col_value = name;
    col_name.name = "PARA_NAME";
    col_value.name = "PARA_VALUE";
    col_value.prec = 256;
    wvpeer::SqlResult q;
    q.kind = 160;
    q.params = {name, name, name, name};
    q.cols = {col_name, col_value};
    auto text = [](const std::string &t) {
        return std::optional<Bytes>(Bytes(t.begin(), t.end()));
    };
    q.rows = {wvpeer::row_rec_bytes({text("COMPATIBLE_MODE"), text("2")}, level)};
    q.exec = wvpeer::query_reply(q.cols, q.rows, 1, level);
    wvpeer::serve_sql(*peer_, {{"SELECT PARA_NAME, PARA_VALUE FROM V$WV_INI WHERE PARA_NAME IN "
                                "( :<?> ,  :<?> ,  :<?> ,  :<?> )",
                                q}});
    peer_->clear_log();
    wpi_con *con = fe_con(env_, peer_->port(), cons_);
    ASSERT_NE(con, nullptr);
    EXPECT_EQ(con->svr_compat_mode, 2);
    size_t executes = 0;
    for (const auto &r : peer_->requests()) {
        if (r.code != 6 && r.code != 13)
            continue;
        executes++;
        const auto values = param_values(r.body, 4);
        std::vector<std::string> got;
        for (const Bytes &v : values)
            got.emplace_back(v.begin(), v.end());
        EXPECT_EQ(got, (std::vector<std::string>{"MPP_INI", "MAX_EP_SITES", "WPC_MODE",
                                                 "COMPATIBLE_MODE"}));
    }
    EXPECT_EQ(executes, 1u);
}

TEST_F(WpiFencValue, DataAtExecutionBesideAnEncryptedConstant)
{
    const Bytes key(16, 'q');
    fenctest::serve_keys(*peer_, {{7, {514, key}}});
    const std::string secret = "kept secret";
    const Bytes cipher = fenctest::openssl_enc("aes-128-cbc", key, fenctest::kIv32.substr(0, 32),
                                               Bytes(secret.begin(), secret.end()));
    wvpeer::SqlResult ins;
    ins.kind = 158;
    wvpeer::DescRec a;
    a.type = 7; // INT
    a.prec = 4;
    ins.params = {enc_col("", 7, true), a};
    ins.exec.fields = {{24, 8, 1}};
    wvpeer::serve_sql(*peer_, {{"INSERT INTO T(C,A) VALUES( :<?> ,?)", ins}});
    wpi_con *con = fe_con(env_, peer_->port(), cons_);
    ASSERT_NE(con, nullptr);
    const std::string insert = "INSERT INTO T(C,A) VALUES('" + secret + "',?)";

    dhstmt h = nullptr;
    ASSERT_EQ(wpi_alloc_stmt(con, &h), WSQL_SUCCESS);
    auto *st = static_cast<wpi_stmt *>(h);
    ASSERT_EQ(wpi_prepare(h, insert.c_str()), WSQL_SUCCESS)
        << wpistmt::recs(WSQL_HANDLE_STMT, h).front().text;
    ASSERT_EQ(st->ipd.count, 1u);
    ASSERT_EQ(st->fe_ipd.count, 1u);
    EXPECT_EQ(wpi_stmt_get_fe_flag(st, 1), 1) << "the prepare marks the constant";
    EXPECT_EQ(wpi_stmt_get_fe_flag(st, 2), 0);
    int32_t vals[2] = {};
    int64_t inds[2] = {WSQL_DATA_AT_EXEC, WSQL_DATA_AT_EXEC};
    ASSERT_EQ(wpi_bind_param(h, 1, 1, WSQL_C_SLONG, 7, 0, 0, vals, 0, inds), WSQL_SUCCESS);
    ASSERT_EQ(wpi_set_stmt_attr(h, WSQL_ATTR_PARAMSET_SIZE, reinterpret_cast<void *>(2), 0),
              WSQL_SUCCESS);
    peer_->clear_log();
    ASSERT_EQ(wpi_exec(h), 99) << wpistmt::recs(WSQL_HANDLE_STMT, h).front().text;
    std::vector<void *> wanted;
    for (int32_t v = 10;; v++) {
        void *p = nullptr;
        const int16_t rc = wpi_param_data(h, &p);
        if (rc != 99) {
            ASSERT_EQ(rc, WSQL_SUCCESS) << wpistmt::recs(WSQL_HANDLE_STMT, h).front().text;
            break;
        }
        wanted.push_back(p);
        ASSERT_EQ(wpi_put_data(h, &v, sizeof v), WSQL_SUCCESS);
        ASSERT_LT(wanted.size(), 3u);
    }
    EXPECT_EQ(wanted, (std::vector<void *>{&vals[0], &vals[1]}));
    // One execute request, which never carries the secret: two
    // descriptions, then per row the cipher text and the INT.
    auto one_execute = [&](const std::vector<uint32_t> &ints) {
        size_t executes = 0;
        for (const auto &r : peer_->requests()) {
            const std::string body(r.body.begin(), r.body.end());
            EXPECT_EQ(body.find(secret), std::string::npos) << "command " << r.code;
            if (r.code != 6 && r.code != 13)
                continue;
            executes++;
            wv::ByteReader rd(r.body.data(), r.body.size());
            rd.skip(26);
            for (size_t row = 0; row < ints.size(); row++) {
                const uint16_t n = rd.u16le();
                const uint8_t *p = rd.bytes(n);
                ASSERT_NE(p, nullptr);
                EXPECT_EQ(Bytes(p, p + n), cipher) << "row " << row + 1;
                ASSERT_EQ(rd.u16le(), 4u);
                EXPECT_EQ(rd.u32le(), ints[row]);
            }
            EXPECT_TRUE(rd.ok());
        }
        EXPECT_EQ(executes, 1u);
    };
    ASSERT_NO_FATAL_FAILURE(one_execute({10, 11}));

    // The constant's length turned into a data-at-execution one.
    inds[0] = inds[1] = 5;
    ASSERT_EQ(wpi_set_stmt_attr(h, WSQL_ATTR_PARAMSET_SIZE, reinterpret_cast<void *>(1), 0),
              WSQL_SUCCESS);
    ASSERT_NE(st->fe_lens, nullptr);
    st->fe_lens[0] = WSQL_DATA_AT_EXEC;
    vals[0] = 77;
    peer_->clear_log();
    ASSERT_EQ(wpi_exec(h), 99) << wpistmt::recs(WSQL_HANDLE_STMT, h).front().text;
    void *p = nullptr;
    ASSERT_EQ(wpi_param_data(h, &p), 99);
    EXPECT_EQ(p, st->fe_apd.count >= 1 ? wpi_ad_rec(&st->fe_apd, 1)->data_ptr : nullptr)
        << "the constant's own element";
    ASSERT_EQ(
        wpi_put_data(h, const_cast<char *>(secret.data()), static_cast<int64_t>(secret.size())),
        WSQL_SUCCESS);
    ASSERT_EQ(wpi_param_data(h, &p), WSQL_SUCCESS)
        << wpistmt::recs(WSQL_HANDLE_STMT, h).front().text;
    ASSERT_NO_FATAL_FAILURE(one_execute({77}));
    EXPECT_EQ(wpi_free_stmt(h), WSQL_SUCCESS);
}

} // namespace
} // namespace fenc_value_test
