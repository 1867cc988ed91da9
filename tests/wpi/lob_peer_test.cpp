// LOB, BFILE, get-data and put-data exchanges through the test peer's LOB
// store: the builders' requests, the round trip with its checks, and the
// readers, piece by piece, against the values the store holds.
#include <gtest/gtest.h>
#include <string.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/codec.h"
#include "start_util.h"
#include "wpi/wire/conn_int.h"
#include "wpi/wire/lob_msg.h"
#include "wpi/wire/response.h"
#include "wpi/wire/round_trip.h"
#include "wpi/stmt/stmt_hndl.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_stmt.h"
#include "wv/cyt.h"
#include "wv/sess_ctx.h"
#include "wv/wpi.h"
#include "wv_peer.h"
#include "wv_peer_fixture.h"
#include "wv_peer_lob.h"
#include "wv_test.h"

namespace lob_peer_test
{
namespace
{

using wvpeer::Bytes;

// Each byte is the low eight bits of one draw from a Mersenne Twister seeded with seed, so one
// seed always gives the same n bytes and the tests can compare a whole LOB against a fresh copy.
Bytes pattern(size_t n, uint32_t seed)
{
    Bytes b(n);
    std::mt19937 rng(seed);
    for (auto &c : b)
        c = static_cast<uint8_t>(rng());
    return b;
}

// UTF-8 text of n characters of one to four bytes each.
Bytes utf8_text(size_t n, uint32_t seed)
{
    // Each pick comes from this table by rng() % 5, so the byte length of n characters depends on
    // the seed; CLOB checks therefore count characters with the store, never bytes.
    static const char *const kChars[] = {"a", "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "Z"};
    std::mt19937 rng(seed);
    Bytes b;
    for (size_t i = 0; i < n; ++i) {
        const char *c = kChars[rng() % 5];
        b.insert(b.end(), c, c + strlen(c));
    }
    return b;
}

// Each test gets its own session context and environment, and open() adds a peer and logs a
// connection in to it. Locators and the BFILE are built by hand and fed to the request builders
// and readers, with buf_ as the one message buffer every round trip uses.
class LobPeer : public wvpeer::PeerTest
{
  protected:
    void SetUp() override
    {
        // The service directory's settings are written before cyt_sys_init runs, and the
        // environment is allocated last, after the system context exists.
        ASSERT_TRUE(dir_.write("LANGUAGE = (EN)\nLOGIN_ENCRYPT = (0)\n"));
        ASSERT_EQ(cyt_sys_init(&ctx_), 0);
        ASSERT_EQ(wpi_alloc_env(&env_), WSQL_SUCCESS);
    }
    void TearDown() override
    {
        // Hand-built locators and the BFILE hold diagnostic records, which are released before the
        // objects themselves go.
        for (auto &l : lobs_)
            wpi_deinit_diag(&l->diag);
        lobs_.clear();
        if (bfile_)
            wpi_deinit_diag(&bfile_->diag);
        bfile_.reset();
        // Release order runs the reverse of setup: message buffer, statement, connection,
        // environment, then full shutdown, the peers, and the system context. Each pointer is set
        // back to null so TearDown can run again, as the looping tests call it before SetUp and
        // the framework calls it once more at the end.
        if (buf_ != nullptr)
            wpi_release_con_msgbuf(con_, buf_);
        buf_ = nullptr;
        if (stmt_ != nullptr) {
            EXPECT_EQ(wpi_free_stmt(stmt_), WSQL_SUCCESS);
        }
        stmt_ = nullptr;
        if (con_ != nullptr) {
            // Logout only when the login went through, since open() can stop at a failed assertion
            // before or after wpi_login.
            if (con_->logged_in != 0)
                wpi_logout(con_);
            EXPECT_EQ(wpi_free_con(con_), WSQL_SUCCESS);
        }
        con_ = nullptr;
        EXPECT_EQ(wpi_free_env(env_), WSQL_SUCCESS);
        env_ = nullptr;
        wpitest::shut_down_fully();
        PeerTest::TearDown();
        cyt_sys_destroy(&ctx_);
    }
    // A peer whose login announces the flags, and a connection logged in.
    void open(bool wide, bool locator)
    {
        // The store's wide and locator flags must agree with what the login announces. Field 43
        // carries the locator flag and 51 the wide flag, as the two key assertions after the login
        // confirm.
        store_ = std::make_shared<wvpeer::LobStore>();
        store_->wide = wide;
        store_->locator = locator;
        wvpeer::SessionScript s;
        s.accounts = {{"scott", "Tiger12345"}};
        s.kx = 0;
        s.login_fields = {{43, 1, locator ? 1 : 0}, {51, 1, wide ? 1 : 0}};
        peer_ = &add_peer();
        wvpeer::serve_sessions(*peer_, s);
        wvpeer::serve_lobs(*peer_, store_);
        dhcon h = nullptr;
        ASSERT_EQ(wpi_alloc_con(env_, &h), WSQL_SUCCESS);
        con_ = static_cast<wpi_con *>(h);
        std::string addr = "127.0.0.1:" + std::to_string(peer_->port());
        ASSERT_EQ(wpi_login(h, addr.c_str(), "scott", "Tiger12345"), WSQL_SUCCESS);
        ASSERT_EQ(con_->svr->key.wide_lob, wide ? 1 : 0);
        ASSERT_EQ(con_->svr->key.lob_locator, locator ? 1 : 0);
        // The buffer is taken only after login, from the logged-in connection.
        buf_ = wpi_alloc_con_msgbuf(con_);
        ASSERT_NE(buf_, nullptr);
    }
    wpi_lob *locator_of(uint64_t id)
    {
        // The locator is owned by lobs_, points at server 0, and carries table 1001 and column 2
        // with a zero row id. resume 0 makes the first read start at the LOB's beginning.
        lobs_.push_back(std::make_unique<wpi_lob>());
        wpi_lob *l = lobs_.back().get();
        wpi_init_lob(con_, l);
        l->svr_sel = 0;
        l->info.lob_id = id;
        l->info.table_id = 1001;
        l->info.col_id = 2;
        memset(l->info.rowid, 0, sizeof l->info.rowid);
        l->resume = 0;
        return l;
    }
    wpi_stmt *statement()
    {
        EXPECT_EQ(wpi_alloc_stmt(con_, &stmt_), WSQL_SUCCESS);
        return static_cast<wpi_stmt *>(stmt_);
    }
    // Sends the request built in buf_ and receives the reply into the same buffer; it returns
    // WPI_CODE_OK, or an error such as WPI_ERR_INVALID_MSG when the reply fails its check.
    int32_t round_trip() { return wpi_msg(con_, buf_); }

    // Reads the whole LOB in pieces as the LOB read call does; the counts
    // the replies carried go to counts.
    Bytes read_all(wpi_lob *l, bool clob, std::vector<int32_t> *counts = nullptr)
    {
        Bytes out;
        int64_t offset = 0;
        // The guard bounds the loop at 1000 pieces. A reader result of 100 means no more data, and
        // the bytes gathered so far are the whole value. Otherwise the piece sits in the locator's
        // in-row copy, and resume gives the next offset.
        for (int guard = 0; guard < 1000; ++guard) {
            EXPECT_EQ(wpi_req_read_lob(l, buf_, offset, clob ? 1 : 0), WPI_CODE_OK);
            EXPECT_EQ(round_trip(), WPI_CODE_OK);
            int32_t count = 0;
            int32_t rc = wpi_resp_read_lob(l, buf_, &count);
            if (rc == 100)
                return out;
            EXPECT_EQ(rc, 0);
            if (rc != 0)
                return out;
            out.insert(out.end(), l->info.inrow, l->info.inrow + l->info.inrow_len);
            if (counts != nullptr)
                counts->push_back(count);
            offset = l->resume;
        }
        ADD_FAILURE() << "the read never ended";
        return out;
    }

    wpitest::SvcDir dir_;
    sess_ctx ctx_{};
    dhenv env_ = nullptr;
    wvpeer::Peer *peer_ = nullptr;
    std::shared_ptr<wvpeer::LobStore> store_;
    wpi_con *con_ = nullptr;
    msgbuf *buf_ = nullptr;
    dhstmt stmt_ = nullptr;
    std::vector<std::unique_ptr<wpi_lob>> lobs_;
    std::unique_ptr<wpi_bfile> bfile_;
};

TEST_F(LobPeer, BlobAndClobReadInPieces)
{
    for (bool wide : {false, true}) {
        for (bool locator : {false, true}) {
            SCOPED_TRACE(testing::Message() << "wide " << wide << " locator " << locator);
            // Starts each of the four flag combinations from a fresh environment and peer.
            TearDown();
            SetUp();
            open(wide, locator);
            const Bytes blob = pattern(100000, 1);
            store_->put(7, blob, false);
            wpi_lob *l = locator_of(7);
            // The length first.
            ASSERT_EQ(wpi_req_get_lob_len(l, buf_, 0), WPI_CODE_OK);
            ASSERT_EQ(round_trip(), WPI_CODE_OK);
            ASSERT_EQ(wpi_resp_get_lob_len(l, buf_), 0);
            EXPECT_EQ(l->info.lob_len, 100000);
            std::vector<int32_t> counts;
            EXPECT_EQ(read_all(l, false, &counts), blob);
            // A BLOB read of 100000 bytes takes four replies, and each carries a count of -1. A
            // CLOB reply counts characters: 8192 + 8192 + 3616 = 20000, the characters stored.
            EXPECT_EQ(counts, (std::vector<int32_t>{-1, -1, -1, -1}));
            EXPECT_EQ(l->info.end_of_data, 1);

            const Bytes clob = utf8_text(20000, 2);
            store_->put(8, clob, true);
            wpi_lob *c = locator_of(8);
            counts.clear();
            EXPECT_EQ(read_all(c, true, &counts), clob);
            EXPECT_EQ(counts, (std::vector<int32_t>{8192, 8192, 3616}));
        }
    }
}

// Each piece lands in the buffer's kept receive area, the same area piece
// after piece, and is read there: the in-place reader gives the bytes the
// copying one gives, and leaves the locator's in-row copy alone.
TEST_F(LobPeer, PiecesAreReceivedAndReadInPlace)
{
    open(true, true);
    const Bytes blob = pattern(100000, 5);
    store_->put(7, blob, false);
    wpi_lob *l = locator_of(7);
    // Cleared so the check after each piece can show the in-place reader never fills the in-row
    // copy.
    l->info.inrow_len = 0;
    Bytes out;
    const uint8_t *area = nullptr;
    for (int guard = 0; guard < 10 && out.size() < blob.size(); ++guard) {
        ASSERT_EQ(wpi_req_read_lob(l, buf_, static_cast<int64_t>(out.size()), 0), WPI_CODE_OK);
        ASSERT_EQ(round_trip(), WPI_CODE_OK);
        // The reply is read where it was received, and the same kept area is reused on every round
        // trip.
        ASSERT_NE(buf_->recv_area, nullptr);
        EXPECT_EQ(buf_->reply, buf_->recv_area);
        if (area == nullptr)
            area = buf_->recv_area;
        EXPECT_EQ(buf_->recv_area, area);
        int32_t count = 0;
        const uint8_t *piece = nullptr;
        uint32_t n = 0;
        ASSERT_EQ(wpi_resp_read_lob_piece(l, buf_, &count, &piece, &n), 0);
        ASSERT_GT(n, 0u);
        // The piece pointer must lie wholly inside the received reply.
        EXPECT_GE(piece, buf_->reply);
        EXPECT_LE(piece + n, buf_->reply + buf_->reply_len);
        EXPECT_EQ(l->info.inrow_len, 0u);
        out.insert(out.end(), piece, piece + n);
    }
    EXPECT_EQ(out, blob);
    EXPECT_EQ(l->info.end_of_data, 1);

    // An error reply gives no piece.
    wpi_lob *none = locator_of(12345);
    // Id 12345 is not in the store, so the peer answers with an error. piece and n are preset to
    // non-empty values to show the reader resets both.
    ASSERT_EQ(wpi_req_read_lob(none, buf_, 0, 0), WPI_CODE_OK);
    ASSERT_EQ(round_trip(), WPI_CODE_OK);
    int32_t count = 0;
    const uint8_t *piece = buf_->reply;
    uint32_t n = 7;
    EXPECT_EQ(wpi_resp_read_lob_piece(none, buf_, &count, &piece, &n), -1);
    EXPECT_EQ(piece, nullptr);
    EXPECT_EQ(n, 0u);
}

TEST_F(LobPeer, WriteInPiecesTruncateAndReadBack)
{
    open(true, true);
    const Bytes data = pattern(40000, 3);
    store_->put(9, {}, false);
    wpi_lob *l = locator_of(9);
    // 40000 bytes go out as 15360, 15360 and 9280. The first and last flags mark the opening and
    // closing pieces, and after each reply resume equals the bytes written so far.
    for (size_t off = 0; off < data.size(); off += 15360) {
        const size_t n = std::min<size_t>(15360, data.size() - off);
        ASSERT_EQ(wpi_req_lob_write(l, buf_, off == 0, off + n == data.size(),
                                    static_cast<int64_t>(off), data.data() + off,
                                    static_cast<uint32_t>(n), 0),
                  WPI_CODE_OK);
        ASSERT_EQ(round_trip(), WPI_CODE_OK);
        uint32_t written = 0;
        ASSERT_EQ(wpi_resp_lob_write(l, buf_, &written), 0);
        EXPECT_EQ(written, n);
        EXPECT_EQ(l->resume, static_cast<int64_t>(off + n));
        EXPECT_EQ(l->info.kind, 2); // out of row once past the peer's in-row size
    }
    EXPECT_EQ(store_->get(9).data, data);
    // Rewound so read_all reads the written value from offset 0.
    l->resume = 0;
    EXPECT_EQ(read_all(l, false), data);

    // The last argument 0 cuts by bytes, and 1 cuts a CLOB by characters. Writing 10 bytes at
    // offset 500 afterwards leaves 510 bytes, small enough for the reply to give in-row kind 1.
    ASSERT_EQ(wpi_req_lob_trunc(l, buf_, 500, 0), WPI_CODE_OK);
    ASSERT_EQ(round_trip(), WPI_CODE_OK);
    int64_t len = 0;
    ASSERT_EQ(wpi_resp_lob_trunc(l, buf_, &len), 0);
    EXPECT_EQ(len, 500);
    EXPECT_EQ(store_->get(9).data, Bytes(data.begin(), data.begin() + 500));
    // Small enough to be held in row again.
    ASSERT_EQ(wpi_req_lob_write(l, buf_, 1, 1, 500, data.data(), 10, 0), WPI_CODE_OK);
    ASSERT_EQ(round_trip(), WPI_CODE_OK);
    uint32_t written = 0;
    ASSERT_EQ(wpi_resp_lob_write(l, buf_, &written), 0);
    EXPECT_EQ(l->info.kind, 1);

    // A CLOB truncated by characters.
    store_->put(10, utf8_text(100, 4), true);
    wpi_lob *c = locator_of(10);
    ASSERT_EQ(wpi_req_lob_trunc(c, buf_, 40, 1), WPI_CODE_OK);
    ASSERT_EQ(round_trip(), WPI_CODE_OK);
    ASSERT_EQ(wpi_resp_lob_trunc(c, buf_, &len), 0);
    EXPECT_EQ(len, 40);
    EXPECT_EQ(wvpeer::utf8_chars(store_->get(10).data), 40u);

    // A server error lands on the locator.
    wpi_lob *none = locator_of(12345);
    ASSERT_EQ(wpi_req_get_lob_len(none, buf_, 0), WPI_CODE_OK);
    ASSERT_EQ(round_trip(), WPI_CODE_OK);
    EXPECT_EQ(wpi_resp_get_lob_len(none, buf_), -1);
    // The error reply leaves exactly one record on the locator's own diagnostics, not the
    // connection's.
    ASSERT_EQ(none->diag.rec_count, 1);
    EXPECT_EQ(wpi_get_diag_nth_rec(&none->diag, 1)->code, -2106);
}

TEST_F(LobPeer, BfilePiecesMatchTheFile)
{
    open(false, false);
    wvtest::TempDir dir;
    const Bytes file = pattern(70000, 5);
    ASSERT_TRUE(wvtest::write_file(dir.file("f.bin"), std::string(file.begin(), file.end())));
    // Maps directory name DIRA to the temporary directory holding the file.
    store_->bfile_dir("DIRA", dir.path());
    bfile_ = std::make_unique<wpi_bfile>();
    wpi_init_bfile(con_, bfile_.get());
    bfile_->svr_sel = 0;
    snprintf(bfile_->dir, sizeof bfile_->dir, "%s", "DIRA");
    snprintf(bfile_->name, sizeof bfile_->name, "%s", "f.bin");
    Bytes got;
    uint8_t piece[WPI_BFILE_PIECE_MAX];
    for (int guard = 0; guard < 10; ++guard) {
        // Each request asks for up to one full piece at the bytes already received. The loop ends
        // on result 100 or when the reply sets the end flag; 70000 bytes fit in the ten passes the
        // guard allows.
        ASSERT_EQ(wpi_req_read_bfile(bfile_.get(), buf_, got.size(), WPI_BFILE_PIECE_MAX, 0), 0);
        ASSERT_EQ(round_trip(), WPI_CODE_OK);
        uint32_t len = 0, len2 = 0;
        uint8_t end = 0;
        int32_t rc =
            wpi_resp_read_bfile(bfile_.get(), buf_, piece, sizeof piece, &len, &len2, &end);
        if (rc == 100)
            break;
        ASSERT_EQ(rc, 0);
        got.insert(got.end(), piece, piece + len);
        if (end != 0)
            break;
    }
    EXPECT_EQ(got, file);
    // A name that would leave the directory is refused by the server.
    snprintf(bfile_->name, sizeof bfile_->name, "%s", "../f.bin");
    ASSERT_EQ(wpi_req_read_bfile(bfile_.get(), buf_, 0, 10, 0), 0);
    ASSERT_EQ(round_trip(), WPI_CODE_OK);
    uint32_t len = 0, len2 = 0;
    uint8_t end = 0;
    EXPECT_EQ(wpi_resp_read_bfile(bfile_.get(), buf_, piece, sizeof piece, &len, &len2, &end), -1);
}

TEST_F(LobPeer, ColumnDataOfThreeRows)
{
    open(true, true);
    wpi_stmt *st = statement();
    // The middle value is empty, so both get-data forms must deliver a zero-length value for it.
    const Bytes v[3] = {pattern(40000, 6), Bytes{}, pattern(1000, 7)};
    for (uint64_t i = 0; i < 3; ++i)
        store_->put(20 + i, v[i], false);
    std::vector<wpi_lob *> ls;
    for (uint64_t i = 0; i < 3; ++i)
        ls.push_back(locator_of(20 + i));

    // Command 15: each row's column in pieces of 31,616 bytes.
    std::vector<uint8_t> piece(WPI_BFILE_PIECE_MAX);
    for (int row = 0; row < 3; ++row) {
        // A copy, so the end flag and position the per-row reads set stay off the locators' own
        // info, which the three-at-once list below still points at.
        wpi_lob_info info = ls[row]->info;
        Bytes got;
        for (int guard = 0; guard < 10; ++guard) {
            ASSERT_EQ(wpi_req_get_data(buf_, &info, st, 0, WPI_BFILE_PIECE_MAX), 0);
            ASSERT_EQ(round_trip(), WPI_CODE_OK);
            uint32_t len = 0;
            ASSERT_EQ(wpi_resp_get_data(&st->diag, &info, buf_, piece.data(),
                                        static_cast<uint32_t>(piece.size()), &len,
                                        &con_->cnvt_info),
                      0);
            got.insert(got.end(), piece.begin(), piece.begin() + len);
            if (info.end_of_data != 0)
                break;
        }
        EXPECT_EQ(got, v[row]) << row;
    }

    // Command 24: all three at once.
    const wpi_lob_get_item list[] = {
        {0, &ls[0]->info, 0, 1}, {0, &ls[1]->info, 1, 1}, {0, &ls[2]->info, 2, 1}};
    ASSERT_EQ(wpi_req_get_data_arr(buf_, 3, list, st, 64), 0);
    ASSERT_EQ(round_trip(), WPI_CODE_OK);
    wpi_lob_rs rs{};
    ASSERT_EQ(wpi_resp_get_data_arr(buf_, st, 3, list, &rs), 0);
    ASSERT_EQ(rs.count, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rs.elmts[i].row, i);
        EXPECT_EQ(Bytes(rs.elmts[i].data, rs.elmts[i].data + rs.elmts[i].len), v[i]);
    }
    // The result set's element data is released here.
    wpi_free_lob_rs(&rs);
}

TEST_F(LobPeer, ParameterDataAheadOfExecution)
{
    open(true, true);
    wpi_stmt *st = statement();
    const Bytes a = pattern(5000, 8), b = pattern(3000, 9);
    // A plain put-data of 5000 bytes for index 0, answered by a simple reply with no head.
    ASSERT_EQ(wpi_req_put_data(buf_, st, a.data(), 5000, 5000, 0), 0);
    ASSERT_EQ(round_trip(), WPI_CODE_OK);
    EXPECT_EQ(wpi_resp_nsimple(&st->diag, buf_, &con_->cnvt_info), 0);
    // Kinds 1 and 4 each go to their own index, in two pieces. The head passed in is replaced by
    // the one the server returns, so the second piece carries the server's head holding 3000, and
    // afterwards it holds 6000.
    for (uint8_t kind : {1, 4}) {
        SCOPED_TRACE(int(kind));
        uint8_t head[WPI_LOB_HEAD_MAX] = {};
        head[0] = kind;
        const int32_t index = kind;
        for (int piece = 0; piece < 2; ++piece) {
            ASSERT_EQ(wpi_req_put_data2(buf_, st, b.data(), 3000, 3000, index, head), 0);
            ASSERT_EQ(round_trip(), WPI_CODE_OK);
            ASSERT_EQ(wpi_resp_put_data2(&st->diag, buf_, &con_->cnvt_info, head), 0);
            // The server's head came back: its kind and the bytes it holds.
            EXPECT_EQ(head[0], kind);
            EXPECT_EQ(wv::load_le64(head + 1), 3000u * (piece + 1));
        }
        Bytes both = b;
        both.insert(both.end(), b.begin(), b.end());
        EXPECT_EQ(store_->put_data(index), both);
    }
    EXPECT_EQ(store_->put_data(0), a);
    // Only the put-data2 requests record heads: two per kind, with kind 1 heads at 21 bytes and
    // kind 4 heads at 29. The fourth head is the one returned after kind 4's first piece, so it
    // holds 3000.
    const auto heads = store_->heads();
    ASSERT_EQ(heads.size(), 4u);
    EXPECT_EQ(heads[0].size(), 21u);
    EXPECT_EQ(heads[2].size(), 29u);
    EXPECT_EQ(wv::load_le64(heads[3].data() + 1), 3000u);
}

// A reply whose data length passes its end: the round trip's check refuses
// it (and drops the connection); with the check off the reader refuses it
// and the locator keeps what it had.
TEST_F(LobPeer, DamagedPieceReplyWithAndWithoutTheCheck)
{
    for (uint8_t check : {1, 0}) {
        SCOPED_TRACE(int(check));
        TearDown();
        SetUp();
        open(true, true);
        // The handler claims 50 data bytes in the reply but sends only ten, so the stated length
        // runs past the reply's end.
        peer_->handle(CMD_GET_LOB_DATA, [](wvpeer::ReplyCtx &c) {
            msgbuf_write_1byte(c.out, 0);
            msgbuf_write_4bytes(c.out, 50); // 10 bytes follow
            msgbuf_write_2bytes(c.out, 1);
            msgbuf_write_4bytes(c.out, 1);
            msgbuf_write_8bytes(c.out, 50);
            uint8_t ten[10] = {};
            msgbuf_write(c.out, ten, 10);
        });
        // Set after login, so the check setting governs only this read's reply.
        con_->msg_chk = check;
        wpi_lob *l = locator_of(1);
        // A known in-row length, so the test can see whether the refused reply overwrote the
        // locator.
        l->info.inrow_len = 3;
        ASSERT_EQ(wpi_req_read_lob(l, buf_, 0, 0), WPI_CODE_OK);
        const int32_t rc = round_trip();
        // With the check on, the round trip itself refuses the reply and the connection is marked
        // disconnected. With it off, the reader returns -1, keeps the in-row copy and resume, and
        // records the same error on the locator.
        if (check != 0) {
            EXPECT_EQ(rc, WPI_ERR_INVALID_MSG);
            EXPECT_EQ(con_->connected, 0);
        } else {
            ASSERT_EQ(rc, WPI_CODE_OK);
            int32_t count = 0;
            EXPECT_EQ(wpi_resp_read_lob(l, buf_, &count), -1);
            EXPECT_EQ(l->info.inrow_len, 3u);
            EXPECT_EQ(l->resume, 0);
            ASSERT_EQ(l->diag.rec_count, 1);
            EXPECT_EQ(wpi_get_diag_nth_rec(&l->diag, 1)->code, WPI_ERR_INVALID_MSG);
        }
    }
}

} // namespace
} // namespace lob_peer_test
