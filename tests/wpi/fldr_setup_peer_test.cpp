// Fast-loader set-up, identity refresh, the caller's own message, reading a
// table as packed batches, the locator of a value in hand and the inner
// mark, through the test peer; names against iconv in every send mode.
#include <gtest/gtest.h>
#include <iconv.h>
#include <string.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "special_fixture.h"
#include "wpi/stmt/exec.h"
#include "wpi/core/lob_hndl.h"
#include "wpi/core/wpi_stmt.h"
#include "wv/wpi_fldr.h"
#include "wv/wv_codepage.h"
#include "wv_peer_rows.h"
#include "wv_peer_stmt.h"

namespace fldr_setup_peer_test
{
namespace
{

using wpitest::cat;
using wpitest::le16;
using wpitest::le32;
using wpitest::le64;
using wpitest::name16;
using wpitest::text;
using wvpeer::Bytes;

// The system's converter: the oracle of every name conversion.
Bytes iconv_bytes(const char *to, const char *from, const Bytes &in)
{
    // Unlike the converter in the table-information tests, this one opens iconv even when the two
    // code page names are equal.
    iconv_t cd = iconv_open(to, from);
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << from << " to " << to;
    if (cd == reinterpret_cast<iconv_t>(-1))
        return {};
    // Four bytes per input byte plus 16 covers any growth; the unused room is cut off afterwards.
    Bytes out(in.size() * 4 + 16);
    char *ip = const_cast<char *>(reinterpret_cast<const char *>(in.data()));
    size_t il = in.size();
    char *op = reinterpret_cast<char *>(out.data());
    size_t ol = out.size();
    size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    // A failed conversion fails the test, and what was converted so far is still returned.
    EXPECT_NE(r, static_cast<size_t>(-1));
    out.resize(out.size() - ol);
    return out;
}

// The bytes as a string, for passing raw names as C strings.
std::string str(const Bytes &b)
{
    return std::string(b.begin(), b.end());
}

// Everything it needs comes from the base fixture.
class FldrSetup : public wpitest::SpecialCon
{
};

// The command's header bytes from 20 on, and the body.
void expect_request(const wvpeer::Request &r, int16_t code, const Bytes &fields, const Bytes &body)
{
    // Checks the 64-byte header, its length field against the body, the header bytes from 20 and
    // the whole body.
    EXPECT_EQ(r.code, code);
    ASSERT_EQ(r.header.size(), 64u);
    EXPECT_EQ(wv::load_le32(r.header.data() + MSG_HDR_LEN_FIELD), r.body.size());
    for (size_t i = 0; i < fields.size(); ++i)
        EXPECT_EQ(r.header[20 + i], fields[i]) << "header byte " << 20 + i;
    EXPECT_EQ(r.body, body);
}

TEST_F(FldrSetup, SetUpRequestsAsLaidOut)
{
    // Each block carries its own leading count: cols a 16-bit 2 then 12 bytes, ranges a 32-bit 1
    // then 9 bytes, and extra a 32-bit 6 then 2 bytes.
    const Bytes cols = cat({le16(2), Bytes(12, 0xC0)});
    const Bytes ranges = cat({le32(1), Bytes(9, 0xA0)});
    const Bytes extra = cat({le32(6), {0xE1, 0xE2}});
    // Words 1..10 and the two 16-bit values; b2 -2 reaches into w6's
    // second byte and, being signed, every byte above it.
    auto words = [](uint32_t w6) {
        Bytes b;
        for (uint32_t i = 1; i <= 10; ++i) {
            Bytes w = le32(i == 6 ? w6 : i);
            b.insert(b.end(), w.begin(), w.end());
        }
        return cat({b, le16(0xFFFD), le16(0x1234)});
    };
    // Schema and table as name16, which lead every body below.
    const Bytes names = cat({name16(text("SYSDBA")), name16(text("T1"))});
    struct Case {
        const char *name;
        std::function<int32_t()> call;
        int16_t code;
        Bytes fields;
        Bytes body;
    } cases[] = {
        {"set with blocks",
         [&] {
             // With ranges, the three blocks follow the option name and the bytes 7 and 9, and b2
             // of -2 turns word 6 into 0xFFFFFE06.
             return wpi_fldr_set(con_, "SYSDBA", "T1", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, "opt", -3,
                                 0x1234, 7, -2, 9, cols.data(), ranges.data(), extra.data());
         },
         CMD_FLDR_SET2, words(0xFFFFFE06u),
         cat({names, name16(text("opt")), {7, 9}, cols, ranges, extra})},
        {"set without ranges sends no blocks",
         [&] {
             // Without ranges no block goes, even though cols and extra are given; b2 of 1 makes
             // word 6 0x106.
             return wpi_fldr_set(con_, "SYSDBA", "T1", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, nullptr, -3,
                                 0x1234, 7, 1, 9, cols.data(), nullptr, extra.data());
         },
         CMD_FLDR_SET2, words(0x106u), cat({names, name16({}), {7, 9}})},
        {"set with ranges and no extra",
         [&] {
             // An empty option name sends the same empty name16 as a null one. With no extra, only
             // cols and ranges follow.
             return wpi_fldr_set(con_, "SYSDBA", "T1", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, "", -3,
                                 0x1234, 0, 0, 0, cols.data(), ranges.data(), nullptr);
         },
         CMD_FLDR_SET2, words(6), cat({names, name16({}), {0, 0}, cols, ranges})},
        {"huge set-up keeps x and y to itself",
         [&] {
             // The huge set-up sends the same words and the names only; INT64_MAX and 0xFF appear
             // nowhere in the request.
             return wpi_fldr_set_huge_sub(con_, "SYSDBA", "T1", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10,
                                          INT64_MAX, -3, 0x1234, 0xFF);
         },
         CMD_FLDR_SET_HUGE_SUB, words(6), names},
        {"identity refresh", [&] { return wpi_fldr_fresh_identity(con_, "SYSDBA", "T1", -5); },
         CMD_FLDR_REFRESH_IDENT, Bytes(44, 0), cat({names, le64(static_cast<uint64_t>(-5))})},
    };
    // Identity refresh sends 44 zero header bytes from byte 20 and puts its value, -5, after the
    // names as a little-endian 64-bit word.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.call(), 0);
        wvpeer::Request r = last();
        expect_request(r, c.code, c.fields, c.body);
        EXPECT_EQ(wv::load_le32(r.header.data()), 0xFFFFFFFFu) << "no statement";
    }
    // The server's refusal is its code and text.
    wvpeer::Reply bad;
    // The refusal's code and text reach the connection's diagnostics.
    bad.ret_code = -6402;
    bad.err = wvpeer::ErrBlock{"", "", "", "no such table"};
    peer_->script_once(CMD_FLDR_REFRESH_IDENT, bad);
    EXPECT_EQ(wpi_fldr_fresh_identity(con_, "S", "T", 1), -1);
    EXPECT_EQ(first_code(), -6402);
    EXPECT_NE(text_.find("no such table"), std::string::npos);
    // A null handle, and an environment where a connection is expected, are both refused as
    // invalid handles.
    EXPECT_EQ(wpi_fldr_fresh_identity(nullptr, "S", "T", 1), WSQL_INVALID_HANDLE);
    EXPECT_EQ(wpi_fldr_set_huge_sub(env_, "S", "T", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0),
              WSQL_INVALID_HANDLE);
}

// Names travel converted by the send mode, iconv being the oracle; a mode
// without conversion sends them byte for byte.
TEST_F(FldrSetup, NamesConvertBySendMode)
{
    // The "_1" part is ASCII, so it converts unchanged.
    const Bytes han = text("\xe8\xa1\xa8\xe5\x90\x8d_1"); // two characters and "_1"
    const Bytes han_gb = iconv_bytes("GB18030", "UTF-8", han);
    const Bytes han_gbk = iconv_bytes("GBK", "UTF-8", han);
    // Bytes that do not decode, showing that a mode without conversion sends names without looking
    // at them.
    const Bytes raw = {0xFF, 0xFE, 'x'}; // not text in any code page
    struct Case {
        const char *name;
        int32_t local, server;
        int32_t mode;
        Bytes schema, table;
        Bytes want_schema, want_table;
    } cases[] = {
        {"UTF-8 client, GB18030 server", PG_UTF8, PG_GB18030, 1, han, text("T"), han_gb, text("T")},
        {"GB18030 client, UTF-8 server", PG_GB18030, PG_UTF8, 2, han_gb, han_gb, han, han},
        {"GBK client, GB18030 server", PG_GBK, PG_GB18030, 3, han_gbk, han_gbk,
         iconv_bytes("GB18030", "GBK", han_gbk), iconv_bytes("GB18030", "GBK", han_gbk)},
        {"same code page", PG_UTF8, PG_UTF8, 0, raw, han, raw, han},
        {"GB18030 client, GBK server", PG_GB18030, PG_GBK, 0, raw, han_gb, raw, han_gb},
    };
    // Modes 1 to 3 convert towards the server code page. Local GB18030 against GBK is mode 0 here,
    // so its names go out as they are.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        code_pages(c.local, c.server);
        // The send mode follows from the code page pair alone.
        ASSERT_EQ(con_->cnvt_info.send_mode, c.mode);
        ASSERT_EQ(wpi_fldr_fresh_identity(con_, str(c.schema).c_str(), str(c.table).c_str(), 1), 0);
        EXPECT_EQ(last().body, cat({name16(c.want_schema), name16(c.want_table), le64(1)}));
    }
    // Mode 4 names the receive direction only: towards the server it
    // converts nothing.
    code_pages(PG_GB18030, PG_GBK);
    // Mode 4 is set by hand for the send direction.
    con_->cnvt_info.send_mode = 4;
    // han_gb and raw both go out unchanged.
    ASSERT_EQ(wpi_fldr_fresh_identity(con_, str(han_gb).c_str(), str(raw).c_str(), 2), 0);
    EXPECT_EQ(last().body, cat({name16(han_gb), name16(raw), le64(2)}));
}

// A name that does not convert whole, or whose length passes 16 bits, is
// refused before anything is sent: WPI_ERR_SCHEMA_NAME for the first, WPI_ERR_TABLE_NAME after.
TEST_F(FldrSetup, NamesThatDoNotFitAreRefusedUnsent)
{
    // 700 characters: 2,100 bytes in UTF-8, more than the scratch holds.
    std::string wide;
    for (int i = 0; i < 700; ++i)
        wide += "\xe8\xa1\xa8";
    // In GB18030 the 700 characters are 1,400 bytes; converted for the UTF-8 server they become
    // the 2,100 bytes above.
    const std::string wide_gb = str(iconv_bytes("GB18030", "UTF-8", text(wide)));
    // 682 characters make 2,046 bytes: they fit.
    std::string fits;
    for (int i = 0; i < 682; ++i)
        fits += "\xe8\xa1\xa8";
    // These are 1,364 bytes in GB18030 and 2,046 once converted.
    const std::string fits_gb = str(iconv_bytes("GB18030", "UTF-8", text(fits)));
    // 65,536 unconverted bytes, one more than a 16-bit length holds; substr(1) below is exactly
    // 65,535.
    const std::string long_raw(65536, 'a');
    struct Case {
        const char *name;
        int32_t local, server;
        std::string schema, table;
        int32_t want;
    } cases[] = {
        {"schema over the scratch", PG_GB18030, PG_UTF8, wide_gb, "T", WPI_ERR_SCHEMA_NAME},
        {"table over the scratch", PG_GB18030, PG_UTF8, "S", wide_gb, WPI_ERR_TABLE_NAME},
        {"just inside the scratch", PG_GB18030, PG_UTF8, fits_gb, "T", 0},
        {"a cut character", PG_UTF8, PG_GB18030, "ab\xe8\xa1", "T", WPI_ERR_SCHEMA_NAME},
        {"unconverted over 65,535 bytes", PG_UTF8, PG_UTF8, "S", long_raw, WPI_ERR_TABLE_NAME},
        {"unconverted at 65,535 bytes", PG_UTF8, PG_UTF8, long_raw.substr(1), "T", 0},
    };
    // The cut character is the first two bytes of a three-byte UTF-8 sequence, so it cannot
    // convert to GB18030.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        code_pages(c.local, c.server);
        // Every argument but the names is zero, so only the names decide the outcome.
        const int32_t rc = wpi_fldr_set_huge_sub(con_, c.schema.c_str(), c.table.c_str(), 0, 0, 0,
                                                 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
        if (c.want == 0) {
            EXPECT_EQ(rc, 0);
            // An accepted name goes out in one set-up request.
            EXPECT_EQ(last().code, CMD_FLDR_SET_HUGE_SUB);
        } else {
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(first_code(), c.want);
            // A refused name sends nothing.
            EXPECT_EQ(peer_->request_count(), 0u);
        }
    }
    // A null schema is refused as WPI_ERR_SCHEMA_NAME.
    EXPECT_EQ(wpi_fldr_fresh_identity(con_, nullptr, "T", 0), -1);
    EXPECT_EQ(first_code(), WPI_ERR_SCHEMA_NAME);
}

// A message the caller laid out whole goes out as it is.
TEST_F(FldrSetup, DirectMessage)
{
    // Lays out a whole message: 64 header bytes with the command and body length filled in, a
    // marker 0x5C at byte 20, the body, then WPI_FLDR_DIRECT_ROOM spare bytes.
    auto message = [](int16_t code, const Bytes &body) {
        Bytes m(64 + body.size() + WPI_FLDR_DIRECT_ROOM);
        wv::store_le16(m.data() + MSG_HDR_CMD, static_cast<uint16_t>(code));
        wv::store_le32(m.data() + MSG_HDR_LEN_FIELD, static_cast<uint32_t>(body.size()));
        m[20] = 0x5C;
        std::copy(body.begin(), body.end(), m.begin() + 64);
        return m;
    };
    const Bytes body = {1, 2, 3, 4, 5};
    struct Case {
        const char *name;
        int16_t code;
        wvpeer::Reply reply;
        int32_t want;
        int32_t want_code;
    } cases[] = {
        {"accepted", CMD_FLDR_INS_HUGE_SUB, {}, 0, 0},
        {"a reply longer than the inline area", CMD_FLDR_RESET_INDEX_INFO, {}, 0, 0},
        {"refused", CMD_FLDR_INS_HUGE_SUB, {}, -1, -6403},
    };
    // A 40,000-byte reply, longer than the inline area this case names.
    cases[1].reply.body = Bytes(40000, 0x77);
    cases[2].reply.ret_code = -6403;
    cases[2].reply.err = wvpeer::ErrBlock{"", "", "", "huge load refused"};
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        peer_->script_once(c.code, c.reply);
        Bytes m = message(c.code, body);
        // The length passed is the buffer size less 4, and the call accepts it.
        EXPECT_EQ(wpi_fldr_insert_direct(con_, m.data(), static_cast<uint32_t>(m.size() - 4)),
                  c.want);
        // This is 0 after a success, since no diagnostic record is left.
        EXPECT_EQ(first_code(), c.want_code);
        if (c.want_code != 0) {
            EXPECT_NE(text_.find("huge load refused"), std::string::npos);
        }
        wvpeer::Request r = last();
        EXPECT_EQ(r.code, c.code);
        // The header goes out as laid out, marker included, and the body goes out unchanged.
        EXPECT_EQ(r.header[20], 0x5C);
        EXPECT_EQ(r.body, body);
    }
    // A length word that disagrees with the bytes is never sent.
    Bytes m = message(CMD_FLDR_INS_HUGE_SUB, body);
    // One byte less than the accepted length is an invalid parameter. So are a length of 63, under
    // the 64-byte header, and a null message.
    EXPECT_EQ(wpi_fldr_insert_direct(con_, m.data(), static_cast<uint32_t>(m.size() - 5)), -1);
    EXPECT_EQ(first_code(), WPI_ERR_INVALID_PARAMETER);
    EXPECT_EQ(wpi_fldr_insert_direct(con_, m.data(), 63), -1);
    EXPECT_EQ(wpi_fldr_insert_direct(con_, nullptr, 64), -1);
    // None of the refused messages reached the peer.
    EXPECT_EQ(peer_->request_count(), 0u);
}

class FldrSelect : public wpitest::SpecialCon
{
  protected:
    // Five packed items of one row each; the execute reply carries the
    // first two, fetches two at most.
    // damage: called on the items before they are served.
    void serve(bool withhold, const std::function<void(std::vector<Bytes> &)> &damage = {})
    {
        // One integer column N; row i holds 100 + i.
        const std::vector<wvpeer::Col> cols = {{"N", wvpeer::Kind::Int}};
        for (size_t i = 0; i < 5; ++i)
            items_.push_back(wvpeer::batch_row(cols, {std::to_string(100 + i)}, i, false));
        if (damage)
            damage(items_);
        wvpeer::SqlResult q;
        // block_cap 2 caps each fetch at two items. With withhold set, the execute reply's 8-byte
        // field at 24 reads INT64_MAX rather than 5.
        q.kind = 160;
        q.rows = items_;
        q.block_cap = 2;
        q.withhold_total = withhold;
        q.exec.fields = {{22, 2, 1}, {24, 8, withhold ? INT64_MAX : 5}, {35, 4, 2}, {43, 1, 1}};
        // The execute reply already carries the first two items.
        q.exec.body = cat({items_[0], items_[1]});
        wvpeer::serve_sql(*peer_, {{kSql, q}});
        // The statement is allocated after the peer is scripted, and the log is cleared so tests
        // see only their own requests.
        ASSERT_EQ(wpi_alloc_stmt(con_, &stmt_), WSQL_SUCCESS);
        peer_->clear_log();
    }
    // Frees a statement that is still held; tests that free it themselves set stmt_ to null.
    void TearDown() override
    {
        if (stmt_ != nullptr) {
            EXPECT_EQ(wpi_free_stmt(stmt_), WSQL_SUCCESS);
        }
        SpecialCon::TearDown();
    }
    int32_t stmt_code() { return first_code(WSQL_HANDLE_STMT, stmt_); }

    static constexpr const char *kSql = "SELECT * FROM T";
    std::vector<Bytes> items_;
    dhstmt stmt_ = nullptr;
};

// Each call hands out one pending batch; a short buffer leaves it pending
// with the length it needs; the known end answers without an exchange.
TEST_F(FldrSelect, BatchesOneByOne)
{
    serve(false);
    // The inner mark is 0x301; only its low byte, 1, appears at header byte 45.
    ASSERT_EQ(wpi_fldr_stmt_set_inner(stmt_, 0x301), 0);
    ASSERT_EQ(wpi_fldr_select(stmt_, kSql, 0x0A0B), 0);
    wvpeer::Request r = last();
    EXPECT_EQ(r.code, CMD_PREPARE);
    EXPECT_EQ(r.header[21], 1) << "with its execute";
    EXPECT_EQ(r.header[22], 1) << "packed batches kept";
    // The select's second argument goes out as a 16-bit word at header byte 36.
    EXPECT_EQ(wv::load_le16(r.header.data() + 36), 0x0A0B);
    EXPECT_EQ(r.header[45], 1) << "the inner mark's low byte";

    std::vector<uint8_t> area(1024);
    uint8_t *p = area.data();
    const Bytes first = cat({items_[0], items_[1]});
    const auto whole = static_cast<uint32_t>(first.size());
    // cap is the room offered, want is the return code, batch is the bytes handed out and
    // fetched_from is the row a fetch starts at.
    struct Step {
        const char *name;
        uint32_t cap;
        int32_t want;
        Bytes batch;
        int64_t fetched_from; // -1: no exchange
    } steps[] = {
        {"one byte short", whole - 1, -503, {}, -1},
        {"the same batch again", whole, 0, first, -1},
        {"the next two", 1024, 0, cat({items_[2], items_[3]}), 2},
        {"the last one", 1024, 0, items_[4], 4},
        {"the end, without an exchange", 1024, 100, {}, -1},
    };
    // The steps run in order on one statement, and each depends on the state the previous one
    // left.
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        // cap is passed by address, so it is reset at each step.
        uint32_t cap = s.cap;
        uint32_t outlen = 99;
        EXPECT_EQ(wpi_fldr_get_bdta(stmt_, &p, &cap, &outlen), s.want);
        // -503 reports the needed length in outlen and leaves the batch pending, so the next step
        // gets the same two items with no exchange.
        if (s.want == -503) {
            EXPECT_EQ(outlen, whole);
        } else {
            EXPECT_EQ(outlen, s.batch.size());
            EXPECT_EQ(Bytes(area.begin(), area.begin() + outlen), s.batch);
        }
        if (s.fetched_from < 0) {
            EXPECT_EQ(peer_->request_count(), 0u);
        } else {
            wvpeer::Request f = last();
            EXPECT_EQ(f.code, CMD_FETCH);
            // The fetch's 64-bit start row is at header byte 20: 2 for the third item and 4 for
            // the fifth.
            EXPECT_EQ(wv::load_le64(f.header.data() + 20), static_cast<uint64_t>(s.fetched_from));
        }
    }
}

TEST_F(FldrSelect, UnknownTotalEndsWithTheServer)
{
    // With the total withheld, the end cannot be known from the count.
    serve(true);
    ASSERT_EQ(wpi_fldr_select(stmt_, kSql, 1), 0);
    std::vector<uint8_t> area(1024);
    uint8_t *p = area.data();
    uint32_t cap = 1024;
    uint32_t outlen = 0;
    int32_t rc = 0;
    Bytes all;
    // Ten calls are more than enough for five items taken two at a time; the loop stops at the
    // first nonzero code.
    for (int i = 0; i < 10 && rc == 0; ++i) {
        rc = wpi_fldr_get_bdta(stmt_, &p, &cap, &outlen);
        if (rc == 0)
            all.insert(all.end(), area.begin(), area.begin() + outlen);
    }
    // 100 marks the end, which here is reached only through the server's answer.
    EXPECT_EQ(rc, 100);
    EXPECT_EQ(all, cat({items_[0], items_[1], items_[2], items_[3], items_[4]}));
}

// The packed items are kept as they came and handed out later: an item
// whose length word does not match its bytes fails the reply, of the
// execute as of a fetch, whether the round trip checks replies or not.
TEST_F(FldrSelect, DamagedItemsFailTheirReply)
{
    struct Case {
        const char *what;
        size_t item; // 0, 1: the execute reply; 2, 3: the first fetch
        int32_t delta;
        bool check;
    };
    const Case cases[] = {
        {"execute, length word one more", 1, 1, true},
        {"execute, length word one less", 0, -1, true},
        {"execute, unchecked", 1, 1, false},
        {"fetch, length word one more", 3, 1, true},
        {"fetch, unchecked", 2, -1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        items_.clear();
        // serve appends to items_, so items_ is cleared first. The damage rewrites the 32-bit
        // length word at byte 6 of one item to that item's size plus delta.
        serve(false, [&c](std::vector<Bytes> &items) {
            Bytes &b = items[c.item];
            wv::store_le32(b.data() + 6,
                           static_cast<uint32_t>(static_cast<int32_t>(b.size()) + c.delta));
        });
        // msg_chk is set after serve and before the select.
        con_->msg_chk = c.check ? 1 : 0;
        std::vector<uint8_t> area(1024);
        uint8_t *p = area.data();
        uint32_t cap = 1024, outlen = 0;
        int32_t rc = wpi_fldr_select(stmt_, kSql, 1);
        // For damaged fetch items the select passes, the first call hands out the execute reply's
        // two items, and the second call's fetch fails.
        if (c.item >= 2) {
            ASSERT_EQ(rc, 0);
            ASSERT_EQ(wpi_fldr_get_bdta(stmt_, &p, &cap, &outlen), 0);
            rc = wpi_fldr_get_bdta(stmt_, &p, &cap, &outlen);
        }
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(stmt_code(), WPI_ERR_INVALID_MSG);
        // With checks on, the failure drops the connection; with them off, it stays.
        EXPECT_EQ(con_->connected, c.check ? 0 : 1);
        // serve allocates a new statement on each pass, so this one is freed here.
        EXPECT_EQ(wpi_free_stmt(stmt_), WSQL_SUCCESS);
        stmt_ = nullptr;
        if (c.check) {
            // The checked reply dropped the connection: a new session.
            wpi_logout(con_);
            const std::string addr = "127.0.0.1:" + std::to_string(peer_->port());
            ASSERT_EQ(wpi_login(con_, addr.c_str(), "scott", "Tiger12345"), WSQL_SUCCESS);
        }
    }
}

TEST_F(FldrSelect, RefusedStates)
{
    serve(false);
    uint8_t area[8];
    uint8_t *p = area;
    uint32_t cap = sizeof area;
    uint32_t outlen = 5;
    // Before any select there is no batch source, so the call fails with WPI_ERR_FUNCTION_SEQUENCE
    // and sets outlen to 0.
    EXPECT_EQ(wpi_fldr_get_bdta(stmt_, &p, &cap, &outlen), -1);
    EXPECT_EQ(stmt_code(), WPI_ERR_FUNCTION_SEQUENCE) << "no batch source yet";
    EXPECT_EQ(outlen, 0u);
    EXPECT_EQ(wpi_fldr_select(stmt_, nullptr, 1), -1);
    EXPECT_EQ(stmt_code(), WPI_ERR_INVALID_PARAMETER);
    ASSERT_EQ(wpi_fldr_select(stmt_, kSql, 1), 0);
    // A second select is refused while the first one's cursor is open.
    EXPECT_EQ(wpi_fldr_select(stmt_, kSql, 1), -1);
    EXPECT_EQ(stmt_code(), WPI_ERR_CURSOR_STATE) << "its cursor is open";
    EXPECT_EQ(wpi_fldr_get_bdta(nullptr, &p, &cap, &outlen), WSQL_INVALID_HANDLE);
    // A connection handle where a statement is expected.
    EXPECT_EQ(wpi_fldr_stmt_set_inner(con_, 1), WSQL_INVALID_HANDLE);
}

// The inner mark travels in the execute request too.
TEST_F(FldrSelect, InnerMarkInTheExecuteRequest)
{
    serve(false);
    ASSERT_EQ(wpi_fldr_stmt_set_inner(stmt_, 1), 0);
    ASSERT_EQ(wpi_prepare2(stmt_, kSql), WSQL_SUCCESS);
    peer_->clear_log();
    // The execute's return code is not checked; only its request matters.
    wpi_exec(stmt_);
    wvpeer::Request r = last();
    EXPECT_TRUE(r.code == CMD_EXECUTE || r.code == CMD_EXECUTE2) << r.code;
    // Header byte 60 of the execute request carries the inner mark.
    EXPECT_EQ(r.header[60], 1);
}

// The locator of a value in hand: the whole out-of-row form decoded, the
// handle described as a BLOB.
TEST_F(FldrSetup, LocatorOfAValueInHand)
{
    dhloblctr h = nullptr;
    ASSERT_EQ(wpi_alloc_lob_locator2(con_, &h), WSQL_SUCCESS);
    auto *lob = static_cast<wpi_lob *>(h);
    // The test relies on message version 9 or above.
    ASSERT_GE(con_->msg_version, 9);
    // The out-of-row form is lead byte 2, then the lob id, length 77, two 16-bit words, page 5,
    // table 1001, column 6, 12 bytes and a 64-bit 77. Its size must equal WPI_FLDR_LOCATOR_SIZE.
    Bytes form = cat({{2},
                      le64(0x1122334455667788ull),
                      le32(77),
                      le16(3),
                      le16(4),
                      le32(5),
                      le32(1001),
                      le16(6),
                      Bytes(12, 0x9A),
                      le64(77)});
    ASSERT_EQ(form.size(), static_cast<size_t>(WPI_FLDR_LOCATOR_SIZE));
    ASSERT_EQ(wpi_fill_loblctr(h, form.data()), 0);
    // Filling marks the locator as bound and clears its null flag.
    EXPECT_EQ(lob->bound, 1);
    EXPECT_EQ(lob->dtype.type, 12);
    EXPECT_EQ(lob->dtype.length, INT32_MAX);
    EXPECT_EQ(lob->info.null_flag, 0);
    EXPECT_EQ(lob->info.lob_id, 0x1122334455667788ull);
    EXPECT_EQ(lob->info.lob_len, 77);
    EXPECT_EQ(lob->info.table_id, 1001u);
    EXPECT_EQ(lob->info.col_id, 6);
    EXPECT_EQ(lob->info.page_no, 5u);

    form[0] = 1; // in row
    // A lead byte of 1, meaning in row, is refused as an invalid parameter, and so is a null form.
    EXPECT_EQ(wpi_fill_loblctr(h, form.data()), -1);
    EXPECT_EQ(first_code(WSQL_HANDLE_LOB_LOCATOR, h), WPI_ERR_INVALID_PARAMETER);
    EXPECT_EQ(wpi_fill_loblctr(h, nullptr), -1);
    EXPECT_EQ(first_code(WSQL_HANDLE_LOB_LOCATOR, h), WPI_ERR_INVALID_PARAMETER);
    // A connection handle where a locator handle is expected.
    EXPECT_EQ(wpi_fill_loblctr(con_, form.data()), WSQL_INVALID_HANDLE);
    EXPECT_EQ(wpi_free_lob_locator(h), WSQL_SUCCESS);
}

} // namespace
} // namespace fldr_setup_peer_test
