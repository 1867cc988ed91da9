// The LOB locator calls through the test peer's LOB store: lengths, reads
// and writes in pieces, cuts, assignment and comparison, with the locator
// forms that fill a locator decoded first.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "start_util.h"
#include "wpi/wire/conn_int.h"
#include "wpi/cmd/lob_call.h"
#include "wpi/wire/lob_msg.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_pub.h"
#include "wv/cyt.h"
#include "wv/sess_ctx.h"
#include "wv/wpi.h"
#include "wv/wpi_lob.h"
#include "wv/wpi_wide.h"
#include "wv/wv_codepage.h"
#include "wv_peer.h"
#include "wv_peer_fixture.h"
#include "wv_peer_lob.h"

namespace lob_call_test
{
namespace
{

using wvpeer::Bytes;

// Fixed pseudo-random bytes: each seed always gives the same sequence, so the data can be compared
// with what the store holds.
Bytes pattern(size_t n, uint32_t seed)
{
    Bytes b(n);
    std::mt19937 rng(seed);
    for (auto &c : b)
        c = static_cast<uint8_t>(rng());
    return b;
}

Bytes text(const std::string &s)
{
    return Bytes(s.begin(), s.end());
}

// The whole locator form of protocol level 9 and above.
Bytes form(uint8_t kind, uint64_t id, uint32_t len, uint32_t table, uint16_t col, uint8_t row,
           uint64_t long_len)
{
    // Fields go low byte first. Sizes 1+8+4+2+2+4+4+2+12+8 add up to 47 bytes; the constants 3, 4
    // and 500 come back as page_file, cur_file and cur_no, and row fills the last of the 12 rowid
    // bytes.
    Bytes b;
    auto put = [&](uint64_t v, int n) {
        for (int i = 0; i < n; ++i)
            b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    put(kind, 1);
    put(id, 8);
    put(len, 4);
    put(3, 2);
    put(4, 2);
    put(500, 4);
    put(table, 4);
    put(col, 2);
    for (int i = 0; i < 12; ++i)
        b.push_back(i == 11 ? row : 0);
    put(long_len, 8);
    return b;
}

class LobCall : public wvpeer::PeerTest
{
  protected:
    // Only the environment is made here; open() adds the peer and the first connection.
    void SetUp() override
    {
        ASSERT_TRUE(dir_.write("LANGUAGE = (EN)\nLOGIN_ENCRYPT = (0)\n"));
        ASSERT_EQ(cyt_sys_init(&ctx_), 0);
        ASSERT_EQ(wpi_alloc_env(&env_), WSQL_SUCCESS);
    }
    void TearDown() override
    {
        // Connections are logged out if still logged in and freed before their environment;
        // library shut-down, the peer's tear-down and the session context follow in that order.
        for (dhcon h : cons_) {
            auto *c = static_cast<wpi_con *>(h);
            if (c->logged_in != 0)
                wpi_logout(h);
            EXPECT_EQ(wpi_free_con(h), WSQL_SUCCESS);
        }
        cons_.clear();
        con_ = nullptr;
        EXPECT_EQ(wpi_free_env(env_), WSQL_SUCCESS);
        env_ = nullptr;
        wpitest::shut_down_fully();
        PeerTest::TearDown();
        cyt_sys_destroy(&ctx_);
    }
    // Each call makes a new store, so tests that call open() more than once never share LOB data.
    void open(bool wide, bool locator)
    {
        store_ = std::make_shared<wvpeer::LobStore>();
        store_->wide = wide;
        store_->locator = locator;
        wvpeer::SessionScript s;
        s.accounts = {{"scott", "Tiger12345"}};
        s.kx = 0;
        // Login fields 43 and 51 carry the locator and wide flags, so the client learns the same
        // settings the store was given.
        s.login_fields = {{43, 1, locator ? 1 : 0}, {51, 1, wide ? 1 : 0}};
        peer_ = &add_peer();
        wvpeer::serve_sessions(*peer_, s);
        wvpeer::serve_lobs(*peer_, store_);
        con_ = connect();
    }
    // Every handle is kept in cons_ even if its login fails, so TearDown frees all of them.
    wpi_con *connect()
    {
        dhcon h = nullptr;
        EXPECT_EQ(wpi_alloc_con(env_, &h), WSQL_SUCCESS);
        cons_.push_back(h);
        std::string addr = "127.0.0.1:" + std::to_string(peer_->port());
        EXPECT_EQ(wpi_login(h, addr.c_str(), "scott", "Tiger12345"), WSQL_SUCCESS);
        // The store holds UTF-8 text, and so does the application.
        auto *c = static_cast<wpi_con *>(h);
        // Both sides are set to UTF-8, so the byte counts written and read match the store's
        // bytes.
        wpi_cnvt_info &cv = c->cnvt_info;
        cv.local_code = PG_UTF8;
        cv.svr_code = PG_UTF8;
        const int32_t cps[2] = {PG_UTF8, PG_UTF8};
        cv.send_mode = wpi_need_cnvt(cps, 1);
        cv.recv_mode = wpi_need_cnvt(cps, 2);
        c->local_code = PG_UTF8;
        return c;
    }
    // A locator filled from an out-of-row form of the store's LOB id, as a
    // fetch fills it.
    dhloblctr locator(uint64_t id, bool clob, uint8_t row = 1, wpi_con *con = nullptr)
    {
        // Decodes a kind-2 form with table information, as a fetched row would, then marks the
        // locator bound and non-null with a LOB data type.
        dhloblctr h = nullptr;
        EXPECT_EQ(wpi_alloc_lob_locator2(con != nullptr ? con : con_, &h), WSQL_SUCCESS);
        auto *l = static_cast<wpi_lob *>(h);
        const Bytes f = form(2, id, 0, 1001, 2, row, 0);
        EXPECT_EQ(wpi_read_outrow_lob_info(l->con, &l->info, f.data(),
                                           static_cast<uint32_t>(f.size()), 1),
                  0);
        l->info.null_flag = 0;
        l->bound = 1;
        l->svr_sel = 0;
        l->dtype.type = clob ? WPI_LOB_CLOB : WPI_LOB_BLOB;
        l->dtype.length = INT32_MAX;
        return h;
    }
    // An in-row locator holding data.
    dhloblctr inrow(const Bytes &data, bool clob)
    {
        // Starts from a bound out-of-row locator, then decodes a kind-1 form without table
        // information over its info.
        dhloblctr h = locator(0, clob);
        auto *l = static_cast<wpi_lob *>(h);
        Bytes f = form(1, 0, static_cast<uint32_t>(data.size()), 0, 0, 0, 0);
        // The form is cut to the short header, and the value's bytes follow straight after it.
        f.resize(WPI_LOB_FORM_SHORT);
        f.insert(f.end(), data.begin(), data.end());
        uint32_t size = 0;
        EXPECT_EQ(wpi_read_inrow_lob_info(l->con, &l->info, f.data(),
                                          static_cast<uint32_t>(f.size()), 0, &size),
                  0);
        // The reader reports the header length, which is where the value's bytes begin.
        EXPECT_EQ(size, WPI_LOB_FORM_SHORT);
        memcpy(l->info.inrow, f.data() + size, data.size());
        l->info.inrow_len = static_cast<uint32_t>(data.size());
        return h;
    }
    // The code of the locator's first diagnostic record, 0 when it has none.
    static int32_t code_of(dhloblctr h)
    {
        auto *l = static_cast<wpi_lob *>(h);
        if (l->diag.rec_count == 0)
            return 0;
        wpi_diag_rec *r = wpi_get_diag_nth_rec(&l->diag, 1);
        return r != nullptr ? r->code : 0;
    }

    wpitest::SvcDir dir_;
    sess_ctx ctx_{};
    dhenv env_ = nullptr;
    wvpeer::Peer *peer_ = nullptr;
    std::shared_ptr<wvpeer::LobStore> store_;
    wpi_con *con_ = nullptr;
    std::vector<dhcon> cons_;
};

// A bare wpi_con is enough: decoding needs only msg_version, and 12 chooses the whole form.
TEST(LobForm, ShortFormsAreRefusedAndWholeOnesDecoded)
{
    wpi_con con{};
    con.msg_version = 12;
    const Bytes f2 = form(2, 77, 1234, 1001, 5, 9, 0);
    const Bytes f4 = form(4, 78, 1, 1002, 6, 9, 5000000000ull);
    wpi_lob_info i{};
    wpi_init_lob_info(&i);
    // Every form one byte short of what it says is refused, i untouched.
    EXPECT_EQ(wpi_read_outrow_lob_info(&con, &i, f2.data(), WPI_LOB_FORM_FULL - 1, 1),
              WPI_ERR_INVALID_MSG);
    // A refused form leaves the info as it was, still not decoded.
    EXPECT_EQ(i.decoded, 0);
    uint32_t size = 0;
    EXPECT_EQ(wpi_read_inrow_lob_info(&con, &i, f2.data(), WPI_LOB_FORM_SHORT - 1, 0, &size),
              WPI_ERR_INVALID_MSG);
    EXPECT_EQ(wpi_read_inrow_lob_info(&con, &i, f2.data(), WPI_LOB_FORM_FULL - 1, 1, &size),
              WPI_ERR_INVALID_MSG);
    EXPECT_EQ(wpi_read_inrow_lob_info(&con, &i, nullptr, 100, 0, &size), WPI_ERR_INVALID_MSG);
    // Below level 9 the older, shorter form applies, and one byte short of it is refused too.
    con.msg_version = 8;
    EXPECT_EQ(wpi_read_outrow_lob_info(&con, &i, f2.data(), WPI_LOB_FORM_OLD - 1, 0),
              WPI_ERR_INVALID_MSG);
    con.msg_version = 12;

    ASSERT_EQ(wpi_read_outrow_lob_info(&con, &i, f2.data(), static_cast<uint32_t>(f2.size()), 1),
              0);
    EXPECT_EQ(i.kind, 2);
    EXPECT_EQ(i.lob_id, 77u);
    EXPECT_EQ(i.lob_len, 1234);
    EXPECT_EQ(i.table_id, 1001u);
    EXPECT_EQ(i.col_id, 5);
    EXPECT_EQ(i.rowid[11], 9);
    EXPECT_EQ(i.page_file, 3);
    EXPECT_EQ(i.cur_file, 4);
    EXPECT_EQ(i.cur_no, 500u);
    EXPECT_EQ(i.decoded, 1);
    // Kind 4 takes its length from the end of the form.
    ASSERT_EQ(wpi_read_outrow_lob_info(&con, &i, f4.data(), static_cast<uint32_t>(f4.size()), 1),
              0);
    EXPECT_EQ(i.lob_len, 5000000000ll);
    // In row with table information: 47 bytes, the data after them.
    ASSERT_EQ(
        wpi_read_inrow_lob_info(&con, &i, f2.data(), static_cast<uint32_t>(f2.size()), 1, &size),
        0);
    EXPECT_EQ(size, WPI_LOB_FORM_FULL);
    EXPECT_EQ(i.kind, 1);
    EXPECT_EQ(i.lob_len, 1234);
}

TEST_F(LobCall, ArgumentsAreCheckedBeforeAnythingIsSent)
{
    open(true, true);
    dhloblctr unbound = nullptr;
    ASSERT_EQ(wpi_alloc_lob_locator2(con_, &unbound), WSQL_SUCCESS);
    dhloblctr clob = locator(1, true);
    dhloblctr blob = locator(2, false);
    dhloblctr null_lob = locator(3, false);
    // A NULL value is made by setting the flag directly on a bound locator.
    static_cast<wpi_lob *>(null_lob)->info.null_flag = 1;
    char buf[16];
    int64_t n = 0, bytes = 0;
    uint64_t u = 0;
    struct Case {
        const char *what;
        std::function<int16_t()> call;
        dhloblctr on;
        int16_t rc;
        int32_t code;
    };
    // C types 12 and 0 serve binary and text reads; the "binary from text" and "text from binary"
    // cases refuse the type that does not match the LOB.
    const Case cases[] = {
        {"length unbound", [&] { return wpi_lob_get_length(unbound, &n); }, unbound, -1,
         WPI_ERR_HANDLE_STATE},
        {"read unbound", [&] { return wpi_lob_read(unbound, 1, 12, 0, buf, 16, &n); }, unbound, -1,
         WPI_ERR_HANDLE_STATE},
        {"write unbound", [&] { return wpi_lob_write(unbound, 1, 12, buf, 1, &u); }, unbound, -1,
         WPI_ERR_HANDLE_STATE},
        {"cut unbound", [&] { return wpi_lob_truncate(unbound, 1, &u); }, unbound, -1,
         WPI_ERR_HANDLE_STATE},
        {"length without pointer", [&] { return wpi_lob_get_length(blob, nullptr); }, blob, -1,
         WPI_ERR_NULL_POINTER},
        {"read start 0", [&] { return wpi_lob_read(blob, 0, 12, 0, buf, 16, &n); }, blob, -1,
         WPI_ERR_DESC_INDEX},
        {"write start 0", [&] { return wpi_lob_write(blob, 0, 12, buf, 1, &u); }, blob, -1,
         WPI_ERR_DESC_INDEX},
        {"read no buffer", [&] { return wpi_lob_read(blob, 1, 12, 0, nullptr, 16, &n); }, blob, -1,
         WPI_ERR_INVALID_DATA_BUFFER},
        {"read empty buffer", [&] { return wpi_lob_read(blob, 1, 12, 0, buf, 0, &n); }, blob, -1,
         WPI_ERR_INVALID_DATA_BUFFER},
        {"write no data", [&] { return wpi_lob_write(blob, 1, 12, nullptr, 1, &u); }, blob, -1,
         WPI_ERR_INVALID_DATA_BUFFER},
        {"binary from text", [&] { return wpi_lob_read(clob, 1, 12, 0, buf, 16, &n); }, clob, -1,
         WPI_ERR_INVALID_C_TYPE},
        {"text from binary", [&] { return wpi_lob_read(blob, 1, 0, 0, buf, 16, &n); }, blob, -1,
         WPI_ERR_INVALID_C_TYPE},
        {"write C CHAR", [&] { return wpi_lob_write(clob, 1, 1003, buf, 1, &u); }, clob, -1,
         WPI_ERR_INVALID_C_TYPE},
        {"null without units", [&] { return wpi_lob_read(null_lob, 1, 12, 0, buf, 16, nullptr); },
         null_lob, -1, WPI_ERR_NULL_POINTER},
        {"invalid handle", [&] { return wpi_lob_get_length(nullptr, &n); }, blob, -2, 0},
        {"statement as locator", [&] { return wpi_lob_read(con_, 1, 12, 0, buf, 16, &n); }, blob,
         -2, 0},
    };
    // An unchanged write log proves that no case sent anything to the store.
    const size_t before = store_->write_log.size();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing first means code_of sees only the record from this case's call.
        wpi_diag_clear(&static_cast<wpi_lob *>(c.on)->diag);
        EXPECT_EQ(c.call(), c.rc);
        EXPECT_EQ(code_of(c.on), c.code);
    }
    EXPECT_EQ(store_->write_log.size(), before);
    // A NULL value read with a units pointer: -1 in both, success.
    EXPECT_EQ(wpi_lob_read3(null_lob, 1, 12, 0, buf, 16, &n, &bytes), WSQL_SUCCESS);
    EXPECT_EQ(n, -1);
    EXPECT_EQ(bytes, -1);
    EXPECT_EQ(wpi_lob_get_length(null_lob, &n), WSQL_SUCCESS);
    EXPECT_EQ(n, -1);
    // Length 0 is written as nothing.
    EXPECT_EQ(wpi_lob_write(blob, 1, 12, buf, 0, &u), WSQL_SUCCESS);
    EXPECT_EQ(u, 0u);
    EXPECT_EQ(store_->write_log.size(), before);
}

TEST_F(LobCall, BlobWrittenReadMeasuredAndCutInPieces)
{
    // Four runs, one for each combination of wide and locator. TearDown and SetUp start each one
    // from a fresh environment, since open() adds another peer.
    for (bool wide : {false, true}) {
        for (bool loc : {false, true}) {
            SCOPED_TRACE(testing::Message() << "wide " << wide << " locator " << loc);
            TearDown();
            SetUp();
            open(wide, loc);
            store_->put(7, {}, false);
            dhloblctr l = locator(7, false);
            const Bytes data = pattern(40000, 1);
            uint64_t written = 0;
            // 40,000 bytes go in three pieces: 15,360 + 15,360 + 9,280. The log marks the first
            // with 1, the middle one with 0 and the last with 2.
            ASSERT_EQ(wpi_lob_write(l, 1, 12, data.data(), data.size(), &written), WSQL_SUCCESS)
                << code_of(l);
            EXPECT_EQ(written, 40000u);
            const std::vector<std::pair<uint8_t, uint32_t>> pieces = {
                {1, 15360}, {0, 15360}, {2, 9280}};
            EXPECT_EQ(store_->write_log, pieces);
            EXPECT_EQ(store_->get(7).data, data);

            int64_t len = 0;
            ASSERT_EQ(wpi_lob_get_length(l, &len), WSQL_SUCCESS);
            EXPECT_EQ(len, 40000);

            // Whole, into a larger buffer, across two read pieces.
            Bytes got(50000);
            int64_t units = 0, bytes = 0;
            ASSERT_EQ(wpi_lob_read3(l, 1, 12, 0, got.data(), 50000, &units, &bytes), WSQL_SUCCESS);
            EXPECT_EQ(units, 40000);
            EXPECT_EQ(bytes, 40000);
            got.resize(40000);
            EXPECT_EQ(got, data);
            // From a place across two pieces, limited by the count (a cut
            // too), and cut by the buffer.
            Bytes part(100);
            // Positions are 1-based, so position 32,760 is data[32759]; the count of 20 cuts the
            // read under the 100-byte buffer.
            ASSERT_EQ(wpi_lob_read(l, 32760, 12, 20, part.data(), 100, &units),
                      WSQL_SUCCESS_WITH_INFO);
            EXPECT_EQ(units, 20);
            EXPECT_TRUE(std::equal(part.begin(), part.begin() + 20, data.begin() + 32759));
            // From 39,951, 50 bytes remain, so the 30-byte buffer cuts the read.
            EXPECT_EQ(wpi_lob_read(l, 39951, 12, 0, part.data(), 30, &units),
                      WSQL_SUCCESS_WITH_INFO);
            EXPECT_EQ(units, 30);
            EXPECT_EQ(code_of(l), 70004);
            // Position 40,001 is one past the last byte.
            EXPECT_EQ(wpi_lob_read(l, 40001, 12, 0, part.data(), 30, &units), WSQL_NO_DATA);

            uint64_t now = 0;
            // The cut shows in the store's data and in the length read back.
            ASSERT_EQ(wpi_lob_truncate(l, 500, &now), WSQL_SUCCESS);
            EXPECT_EQ(now, 500u);
            EXPECT_EQ(store_->get(7).data, Bytes(data.begin(), data.begin() + 500));
            ASSERT_EQ(wpi_lob_get_length(l, &len), WSQL_SUCCESS);
            EXPECT_EQ(len, 500);
        }
    }
}

TEST_F(LobCall, TextReadsCountCharactersAndCutAtWholeOnes)
{
    open(true, true);
    // 100,000 characters of one, two and three bytes.
    std::string s;
    // Every three characters take 6 bytes, so the 100,000 characters make 199,999 bytes.
    const char *chars[] = {"a", "\xC3\xA9", "\xE4\xB8\xAD"};
    for (int i = 0; i < 100000; ++i)
        s += chars[i % 3];
    store_->put(8, text(s), true);
    dhloblctr l = locator(8, true);
    std::vector<char> buf(50000);
    int64_t units = 0, bytes = 0;
    // Count 0 asks for the rest, which the 50,000-byte buffer cannot hold.
    ASSERT_EQ(wpi_lob_read3(l, 1, 0, 0, buf.data(), 50000, &units, &bytes), WSQL_SUCCESS_WITH_INFO)
        << code_of(l);
    EXPECT_EQ(code_of(l), 70004);
    // Whole characters only, terminated, the same as the value's start.
    ASSERT_LT(bytes, 50000);
    EXPECT_EQ(buf[static_cast<size_t>(bytes)], '\0');
    EXPECT_EQ(std::string(buf.data(), static_cast<size_t>(bytes)),
              s.substr(0, static_cast<size_t>(bytes)));
    EXPECT_EQ(units, static_cast<int64_t>(wvpeer::utf8_chars(text(s.substr(0, bytes)))));
    EXPECT_GT(bytes, 50000 - 4);
    // From character 4: positions count characters.
    ASSERT_EQ(wpi_lob_read(l, 4, 0, 3, buf.data(), 100, &units), WSQL_SUCCESS);
    EXPECT_EQ(units, 3);
    EXPECT_STREQ(buf.data(), "a\xC3\xA9\xE4\xB8\xAD");
    int64_t len = 0;
    // The length counts characters, 100,000, not the 199,999 bytes.
    ASSERT_EQ(wpi_lob_get_length(l, &len), WSQL_SUCCESS);
    EXPECT_EQ(len, 100000);
}

TEST_F(LobCall, TextWritesKeepWholeCharacters)
{
    open(true, true);
    store_->put(9, {}, true);
    dhloblctr l = locator(9, true);
    // Ends with the first byte of a three-byte character.
    const std::string s = "ab\xE4\xB8\xAD"
                          "c\xE4";
    uint64_t written = 0;
    EXPECT_EQ(wpi_lob_write(l, 1, 0, s.data(), s.size(), &written), WSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(code_of(l), 70012);
    EXPECT_EQ(written, 4u);
    EXPECT_EQ(store_->get(9).data, text(s.substr(0, s.size() - 1)));
    // Only an incomplete character: nothing sent.
    const size_t pieces = store_->write_log.size();
    EXPECT_EQ(wpi_lob_write(l, 1, 0, "\xE4\xB8", 2, &written), WSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(store_->write_log.size(), pieces);
    // 20,000 three-byte characters go in pieces of whole characters, each
    // placed after the characters (not bytes) before it.
    std::string big;
    for (int i = 0; i < 20000; ++i)
        big += "\xE4\xB8\xAD";
    store_->write_log.clear();
    ASSERT_EQ(wpi_lob_write(l, 1, 0, big.data(), big.size(), &written), WSQL_SUCCESS);
    EXPECT_EQ(written, 20000u);
    EXPECT_EQ(store_->get(9).data, text(big));
    ASSERT_EQ(store_->write_log.size(), 8u);
    EXPECT_EQ(store_->write_log.front(), (std::pair<uint8_t, uint32_t>{1, 7680}));
    EXPECT_EQ(store_->write_log.back().first, 2);
}

TEST_F(LobCall, InRowValuesAreReadLocally)
{
    open(true, true);
    dhloblctr l = inrow(Bytes{1, 2, 3, 4}, false);
    uint8_t buf[10];
    int64_t units = 0;
    // Reading an in-row value must send nothing, so the peer's request count stays the same.
    const size_t asked = peer_->requests().size();
    ASSERT_EQ(wpi_lob_read(l, 1, 12, 10, buf, 10, &units), WSQL_SUCCESS);
    EXPECT_EQ(units, 4);
    EXPECT_EQ(memcmp(buf, "\1\2\3\4", 4), 0);
    // Position 5 is past the 4-byte value.
    EXPECT_EQ(wpi_lob_read(l, 5, 12, 10, buf, 10, &units), WSQL_NO_DATA);
    int64_t len = 0;
    ASSERT_EQ(wpi_lob_get_length(l, &len), WSQL_SUCCESS);
    EXPECT_EQ(len, 4);
    // Four bytes of text count as 3 characters.
    dhloblctr t = inrow(text("x\xC3\xA9z"), true);
    ASSERT_EQ(wpi_lob_get_length(t, &len), WSQL_SUCCESS);
    EXPECT_EQ(len, 3);
    EXPECT_EQ(peer_->requests().size(), asked);
}

TEST_F(LobCall, AssignAndCompare)
{
    open(true, true);
    // a and b name the same LOB and row and compare equal; other_row differs only in its row byte.
    dhloblctr a = locator(5, false, 1);
    dhloblctr b = locator(5, false, 1);
    dhloblctr other_row = locator(5, false, 2);
    int32_t eq = -1;
    ASSERT_EQ(wpi_lob_is_equal(a, b, &eq), WSQL_SUCCESS);
    EXPECT_EQ(eq, 1);
    ASSERT_EQ(wpi_lob_is_equal(a, other_row, &eq), WSQL_SUCCESS);
    EXPECT_EQ(eq, 0);
    // A null result pointer is accepted.
    EXPECT_EQ(wpi_lob_is_equal(a, b, nullptr), WSQL_SUCCESS);
    EXPECT_EQ(wpi_lob_is_equal(a, nullptr, &eq), WSQL_INVALID_HANDLE);

    dhloblctr t = nullptr;
    // A fresh, unbound locator equals no bound one.
    ASSERT_EQ(wpi_alloc_lob_locator2(con_, &t), WSQL_SUCCESS);
    ASSERT_EQ(wpi_lob_is_equal(a, t, &eq), WSQL_SUCCESS);
    EXPECT_EQ(eq, 0);
    ASSERT_EQ(wpi_lob_assign(other_row, t), WSQL_SUCCESS);
    ASSERT_EQ(wpi_lob_is_equal(other_row, t, &eq), WSQL_SUCCESS);
    EXPECT_EQ(eq, 1);
    // The copy reads the value the source names.
    store_->put(5, text("0123456789"), false);
    char buf[16];
    int64_t units = 0;
    // From position 3, 4 bytes: "2345"; WITH_INFO follows from the count stopping the read before
    // the value ends.
    ASSERT_EQ(wpi_lob_read(t, 3, 12, 4, buf, 16, &units), WSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(std::string(buf, 4), "2345");

    // From an unbound locator the target becomes unbound.
    dhloblctr unbound = nullptr;
    ASSERT_EQ(wpi_alloc_lob_locator2(con_, &unbound), WSQL_SUCCESS);
    ASSERT_EQ(wpi_lob_assign(unbound, t), WSQL_SUCCESS);
    EXPECT_EQ(wpi_lob_read(t, 1, 12, 4, buf, 16, &units), WSQL_ERROR);
    EXPECT_EQ(code_of(t), WPI_ERR_HANDLE_STATE);

    // Another session's LOB id would go through the target's connection.
    wpi_con *second = connect();
    dhloblctr there = locator(5, false, 1, second);
    EXPECT_EQ(wpi_lob_assign(a, there), WSQL_ERROR);
    // The refusal is recorded on the target locator, the one that would have sent the request.
    EXPECT_EQ(code_of(there), WPI_ERR_INVALID_PARAMETER);
}

TEST_F(LobCall, DiagnosticRecordReplacesTheOthers)
{
    open(false, false);
    dhloblctr l = locator(1, false);
    char buf[4];
    int64_t units = 0;
    // Start 0 leaves an error record first, so the count of 1 below shows that it was replaced.
    EXPECT_EQ(wpi_lob_read(l, 0, 12, 0, buf, 4, &units), WSQL_ERROR);
    ASSERT_EQ(wpi_lob_diag_add_rec(l, WPI_ERR_INVALID_PARAMETER, 2, 3, "own text"), WSQL_SUCCESS);
    auto *lob = static_cast<wpi_lob *>(l);
    ASSERT_EQ(lob->diag.rec_count, 1);
    EXPECT_EQ(code_of(l), WPI_ERR_INVALID_PARAMETER);
    EXPECT_EQ(wpi_lob_diag_add_rec(nullptr, 1, 1, 1, "x"), WSQL_INVALID_HANDLE);
}

TEST_F(LobCall, Utf16WritesConvertWholeOrNotAtAll)
{
    open(true, true);
    store_->put(11, {}, true);
    auto *l = static_cast<wpi_lob *>(locator(11, true));
    // "a", U+4E2D, "b" in UTF-16.
    const uint16_t good[] = {0x61, 0x4E2D, 0x62};
    uint64_t written = 0;
    ASSERT_EQ(wpi_lob_write_inner(l, 1, WSQL_C_NCHAR, good, sizeof good, &written, 1),
              WSQL_SUCCESS);
    EXPECT_EQ(written, 3u);
    EXPECT_EQ(store_->get(11).data, text("a\xE4\xB8\xAD"
                                         "b"));
    // A lone surrogate does not convert: refused, nothing sent.
    const size_t pieces = store_->write_log.size();
    const uint16_t bad[] = {0x61, 0xD800, 0x62};
    // The whole text is refused before any piece is sent, and written is reset to 0.
    EXPECT_EQ(wpi_lob_write_inner(l, 1, WSQL_C_NCHAR, bad, sizeof bad, &written, 1), WSQL_ERROR);
    EXPECT_EQ(code_of(l), WPI_ERR_CONVERT);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(store_->write_log.size(), pieces);
    // An odd byte count is no UTF-16 text either.
    EXPECT_EQ(wpi_lob_write_inner(l, 1, WSQL_C_NCHAR, good, 3, &written, 1), WSQL_ERROR);
    EXPECT_EQ(code_of(l), WPI_ERR_CONVERT);
    EXPECT_EQ(store_->get(11).data, text("a\xE4\xB8\xAD"
                                         "b"));
}

// The exported UTF-16 twins of the LOB text calls: text written in UTF-16
// is stored in the server's code page and read back in UTF-16, cut at whole
// characters, odd buffer lengths included.
TEST_F(LobCall, Utf16TwinsWriteAndRead)
{
    open(true, true);
    store_->put(12, {}, true);
    dhloblctr l = locator(12, true);
    const std::u16string t = u"x\u4E2D\u00E9y";
    uint64_t written = 0;
    // The length is in bytes, two for each unit; written counts units.
    ASSERT_EQ(wpi_lob_writeW(l, 1, WSQL_C_NCHAR, t.data(), 2 * t.size(), &written), WSQL_SUCCESS)
        << code_of(l);
    EXPECT_EQ(written, t.size());
    EXPECT_EQ(store_->get(12).data, text("x\xE4\xB8\xAD\xC3\xA9y"));
    struct Case {
        int64_t buf;
        size_t units;
        int16_t rc;
    };
    // t is 4 units, so 10 bytes holds it and the terminator. 9 and 8 bytes hold 3 units and a
    // terminator, and 4 bytes holds 1.
    const Case cases[] = {{64, 4, WSQL_SUCCESS},
                          {10, 4, WSQL_SUCCESS},
                          {9, 3, WSQL_SUCCESS_WITH_INFO},
                          {8, 3, WSQL_SUCCESS_WITH_INFO},
                          {4, 1, WSQL_SUCCESS_WITH_INFO}};
    for (const Case &c : cases) {
        SCOPED_TRACE("buffer " + std::to_string(c.buf));
        std::vector<char16_t> buf(40, u'#');
        int64_t units = 0, bytes = 0;
        EXPECT_EQ(wpi_lob_readW3(l, 1, WSQL_C_NCHAR, 0, buf.data(), c.buf, &units, &bytes), c.rc)
            << code_of(l);
        EXPECT_EQ(bytes, static_cast<int64_t>(2 * c.units));
        EXPECT_EQ(std::u16string(buf.data(), c.units), t.substr(0, c.units));
        EXPECT_EQ(buf[c.units], u'\0');
        // The unit just past the buffer's last byte, (buf + 1) / 2, must keep its '#'.
        EXPECT_EQ(buf[static_cast<size_t>(c.buf + 1) / 2], u'#') << "written past the buffer";
    }
    std::vector<char16_t> buf(40, u'#');
    int64_t units = 0;
    // Position and count are in units: from unit 2, two units, t.substr(1, 2).
    EXPECT_EQ(wpi_lob_readW(l, 2, WSQL_C_NCHAR, 2, buf.data(), 80, &units), WSQL_SUCCESS);
    EXPECT_EQ(std::u16string(buf.data(), 2), t.substr(1, 2));
    // A null locator is refused at once, before the other null arguments are looked at.
    EXPECT_EQ(wpi_lob_readW(nullptr, 1, WSQL_C_NCHAR, 0, nullptr, 0, nullptr), WSQL_INVALID_HANDLE);
    EXPECT_EQ(wpi_lob_writeW2(nullptr, 1, WSQL_C_NCHAR, t.data(), 2, &written),
              WSQL_INVALID_HANDLE);
}

} // namespace
} // namespace lob_call_test
