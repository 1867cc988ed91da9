// Fast-loader table, index and column information through the test peer:
// requests against hand-laid bytes, replies rewritten with every name
// converted (iconv the oracle), the caller's capacity kept to the byte, and
// replies that do not hold together refused with and without the checks.
#include <gtest/gtest.h>
#include <iconv.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "special_fixture.h"
#include "wv/wpi_fldr.h"
#include "wv/wpi_fldr_info.h"
#include "wv/wv_codepage.h"

namespace fldr_info_peer_test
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

// Converts bytes from one code page to another through iconv, the reference every expected body in
// these tests is built with. Equal code page names return the input untouched, without opening a
// converter. A converter that cannot be opened fails the test and yields an empty result.
Bytes conv(const char *to, const char *from, const Bytes &in)
{
    if (strcmp(to, from) == 0)
        return in;
    iconv_t cd = iconv_open(to, from);
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
    if (cd == reinterpret_cast<iconv_t>(-1))
        return {};
    // Four bytes out per byte in, plus 16, leaves room for any growth between these code pages;
    // the unused tail is trimmed afterwards.
    Bytes out(in.size() * 4 + 16);
    char *ip = const_cast<char *>(reinterpret_cast<const char *>(in.data()));
    size_t il = in.size();
    char *op = reinterpret_cast<char *>(out.data());
    size_t ol = out.size();
    // One call converts the whole input. A failed conversion marks the test failed but still
    // returns what was written so far.
    EXPECT_NE(iconv(cd, &ip, &il, &op, &ol), static_cast<size_t>(-1));
    iconv_close(cd);
    // ol holds the room left over, so the size minus ol is the number of bytes produced.
    out.resize(out.size() - ol);
    return out;
}

// A table-information body from names in one code page: one column, and
// either one index or one column set, then trailing bytes.
struct TabInfo {
    // col, idx and set are names in UTF-8, converted to the requested code page only when the body
    // is built; tail is appended after the entries byte for byte.
    Bytes col, idx, set, c1, c2, tail;
    // Chooses between an index entry and a column-set entry, and the reply's header counts follow
    // this choice.
    bool with_index = true;
    // Each name becomes a name16 of its bytes in cs. Every fixed field is filled with its own
    // distinct byte value, so a shifted or dropped byte shows in the comparison. Only names change
    // between code pages, so body(server) and body(local) differ only in name bytes and their
    // length words.
    Bytes body(const char *cs) const
    {
        auto n = [&](const Bytes &u) { return name16(conv(cs, "UTF-8", u)); };
        // One column: its name followed by eight fixed bytes.
        Bytes b = cat({n(col), Bytes(8, 0x08)});
        if (with_index)
            b = cat({b, n(idx), Bytes(8, 0x18), le32(0x28), le16(0x38), le16(2), Bytes(8, 0x48),
                     le16(1), Bytes(2, 0x58), le32(3), Bytes(3, 0x68)});
        else
            b = cat({b, n(set), le16(2), Bytes(4, 0x78)});
        // The trailing bytes close the body in both layouts.
        return cat({b, tail});
    }
    // Header fields are offset, width and value. Fields 20, 22 and 24 carry the column, index and
    // column-set counts. Bytes 26 to 28 and the 16-bit field at 29 come back through p26_, p27_,
    // p28_ and value.
    wvpeer::Reply reply(const char *cs) const
    {
        wvpeer::Reply r;
        r.fields = {{20, 2, 1},
                    {22, 2, with_index ? 1 : 0},
                    {24, 2, with_index ? 0 : 1},
                    {26, 1, 0x11},
                    {27, 1, 0x22},
                    {28, 1, 0x33},
                    {29, 2, -7}};
        // The body is laid out in the server's code page, the way it arrives from the peer.
        r.body = body(cs);
        return r;
    }
};

// Nine bytes in UTF-8. The same three characters take six bytes in GB18030, which the six-byte
// test below relies on.
const Bytes kHan = text("\xe8\xa1\xa8\xe5\x90\x8d\xe7\xa7\xb0"); // three characters

// The connection, the peer and helpers such as code_pages, last and first_code come from the base
// fixture.
class FldrInfo : public wpitest::SpecialCon
{
  protected:
    // Every call asks for schema SYSDBA and table T1 with the leading argument 4, which reaches
    // the request body as its last byte. The counts and the three header bytes land in the members
    // below.
    int32_t table_info(void *buf, uint32_t cap, uint32_t *outlen, int16_t *value)
    {
        return wpi_fldr_get_table_info(con_, 4, "SYSDBA", "T1", &cols_, &idx_, &sets_, buf, cap,
                                       outlen, &p26_, &p27_, &p28_, value);
    }
    // 0xEEEE marks a count the call never wrote, since a successful reply here stores 0 or 1.
    uint16_t cols_ = 0xEEEE, idx_ = 0xEEEE, sets_ = 0xEEEE;
    // -9 likewise marks p26_ to p28_ as unwritten.
    int32_t p26_ = -9, p27_ = -9, p28_ = -9;
};

// Receive modes 0, 1, 2 and 4: the body as received, or rewritten with
// every name converted and its length with it.
TEST_F(FldrInfo, TableInformationByReceiveMode)
{
    // local and server pick the connection's code pages, and mode is the receive mode they must
    // yield. server_cs and local_cs are the iconv names used to build the reply and the expected
    // result.
    struct Case {
        const char *name;
        int32_t local, server, mode;
        const char *server_cs, *local_cs;
        bool with_index;
    } cases[] = {
        {"same code page", PG_UTF8, PG_UTF8, 0, "UTF-8", "UTF-8", true},
        {"UTF-8 server, GB18030 client", PG_GB18030, PG_UTF8, 1, "UTF-8", "GB18030", true},
        {"GB18030 server, UTF-8 client", PG_UTF8, PG_GB18030, 2, "GB18030", "UTF-8", false},
        {"GB18030 server, GBK client", PG_GBK, PG_GB18030, 4, "GB18030", "GBK", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Setting the code pages fixes the receive mode that the next line checks.
        code_pages(c.local, c.server);
        ASSERT_EQ(con_->cnvt_info.recv_mode, c.mode);
        // The index name is plain ASCII while the column and column-set names are the three
        // characters, so one layout mixes names that grow or shrink with names that keep their
        // width.
        TabInfo t{kHan, text("IDX_"), kHan, {}, {}, {0xF0, 0xF1, 0xF2}, c.with_index};
        peer_->script_once(CMD_FLDR_GET_TABLE_INFO, t.reply(c.server_cs));
        const Bytes want = t.body(c.local_cs);
        // The buffer is exactly the expected length, on the heap, so passing with this capacity
        // shows that the rewritten body fits to the byte.
        std::unique_ptr<uint8_t[]> out(new uint8_t[want.size()]);
        uint32_t outlen = 0;
        // value goes out in the request header at byte 20, checked below as 0x55, and comes back
        // as the reply's -7.
        int16_t value = 0x55;
        ASSERT_EQ(table_info(out.get(), static_cast<uint32_t>(want.size()), &outlen, &value), 0);
        EXPECT_EQ(Bytes(out.get(), out.get() + outlen), want);
        EXPECT_EQ(cols_, 1);
        EXPECT_EQ(idx_, c.with_index ? 1 : 0);
        EXPECT_EQ(sets_, c.with_index ? 0 : 1);
        EXPECT_EQ(p26_, 0x11);
        EXPECT_EQ(p27_, 0x22);
        EXPECT_EQ(p28_, 0x33);
        EXPECT_EQ(value, -7);
        wvpeer::Request r = last();
        EXPECT_EQ(r.code, CMD_FLDR_GET_TABLE_INFO);
        EXPECT_EQ(wv::load_le16(r.header.data() + 20), 0x55);
        // The request body is the schema and the table as name16, then the single byte 4.
        EXPECT_EQ(r.body, cat({name16(text("SYSDBA")), name16(text("T1")), {4}}));
    }
}

TEST_F(FldrInfo, ThreeCharacterColumnTakesSixBytesInGb18030)
{
    // Local GB18030 against a UTF-8 server is a rewriting receive mode, so the nine-byte column
    // name is converted.
    code_pages(PG_GB18030, PG_UTF8);
    wvpeer::Reply r;
    r.fields = {{20, 2, 1}};
    r.body = cat({name16(kHan), Bytes(8, 1)});
    peer_->script_once(CMD_FLDR_GET_TABLE_INFO, r);
    uint8_t out[64];
    uint32_t outlen = 0;
    // A null value pointer is accepted.
    ASSERT_EQ(table_info(out, sizeof out, &outlen, nullptr), 0);
    // A 2-byte length word, the six-byte name and the eight fixed bytes make 16.
    EXPECT_EQ(outlen, 2u + 6 + 8);
    // The name's length word is rewritten along with its bytes: 9 became 6.
    EXPECT_EQ(wv::load_le16(out), 6);
}

// Only trailing bytes: the result is exactly them, in any mode.
TEST_F(FldrInfo, TrailingBytesOnly)
{
    // With no header fields set, the whole body comes back as trailing bytes, copied alike with
    // and without rewriting.
    for (int32_t local : {PG_UTF8, PG_GB18030}) {
        code_pages(local, PG_UTF8);
        wvpeer::Reply r;
        r.body = Bytes(12, 0x3C);
        peer_->script_once(CMD_FLDR_GET_TABLE_INFO, r);
        // Twelve bytes of room, exactly the body.
        uint8_t out[12];
        uint32_t outlen = 0;
        ASSERT_EQ(table_info(out, sizeof out, &outlen, nullptr), 0);
        EXPECT_EQ(Bytes(out, out + outlen), r.body);
    }
}

// An exact fit passes; one byte less is WPI_ERR_INVALID_ARG with nothing written past
// the capacity (the sanitizer sees it) and the outputs left as they were.
TEST_F(FldrInfo, CapacityToTheByte)
{
    struct Case {
        const char *name;
        int32_t local;
    } cases[] = {{"as received", PG_UTF8}, {"rewritten", PG_GB18030}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        code_pages(c.local, PG_UTF8);
        // No column-set name is needed with an index. The reply is always in UTF-8 and the
        // expected body in the local code page, so the second case checks capacity against the
        // rewritten length.
        TabInfo t{kHan, kHan, {}, {}, {}, {1, 2, 3}, true};
        const Bytes want = t.body(c.local == PG_UTF8 ? "UTF-8" : "GB18030");
        // cut 0 is the exact fit, and 1 and 3 fall just short. size minus 2 leaves a two-byte
        // buffer, too small even for the column entry.
        for (size_t cut : {size_t{0}, size_t{1}, size_t{3}, want.size() - 2}) {
            SCOPED_TRACE(cut);
            peer_->script_once(CMD_FLDR_GET_TABLE_INFO, t.reply("UTF-8"));
            const uint32_t cap = static_cast<uint32_t>(want.size() - cut);
            // cap is never zero here, since the largest cut still leaves two bytes; the guard
            // keeps the allocation non-empty anyway.
            std::unique_ptr<uint8_t[]> out(new uint8_t[cap == 0 ? 1 : cap]);
            // 77, like 0x55 and 0xEEEE, shows later whether a refused call touched the outputs.
            uint32_t outlen = 77;
            int16_t value = 0x55;
            // The exact-fit pass runs first and stores 1 here, so the count is reset before each
            // call.
            cols_ = 0xEEEE;
            const int32_t rc = table_info(out.get(), cap, &outlen, &value);
            if (cut == 0) {
                EXPECT_EQ(rc, 0);
                EXPECT_EQ(outlen, want.size());
            } else {
                // A refusal returns -1 with WPI_ERR_INVALID_ARG and leaves outlen, value and the
                // counts exactly as they were set above.
                EXPECT_EQ(rc, -1);
                EXPECT_EQ(first_code(), WPI_ERR_INVALID_ARG);
                EXPECT_EQ(outlen, 77u);
                EXPECT_EQ(value, 0x55);
                EXPECT_EQ(cols_, 0xEEEE);
            }
        }
    }
}

// Replies that do not hold together: refused by the reader with the checks
// off, by the round trip with them on; nothing is rewritten.
TEST_F(FldrInfo, BrokenRepliesRefused)
{
    // Local GB18030 against a UTF-8 server means that any reply that passed would be rewritten.
    code_pages(PG_GB18030, PG_UTF8);
    // The first case's 129-byte name passes the 128-byte bound, and the second sets both an index
    // and a column set with an empty body. The third counts two columns where one is present, the
    // fourth has an index list running past the body, and the last has a 32-bit block word of
    // 0xFFFFFFFF.
    struct Case {
        const char *name;
        std::vector<wvpeer::HeaderField> fields;
        Bytes body;
    } cases[] = {
        {"name over 128 bytes", {{20, 2, 1}}, cat({name16(Bytes(129, 'a')), Bytes(8, 0)})},
        {"index and column set together", {{20, 2, 0}, {22, 2, 1}, {24, 2, 1}}, {}},
        {"column entry past the reply", {{20, 2, 2}}, cat({name16(text("A")), Bytes(8, 0)})},
        {"index list past the reply",
         {{22, 2, 1}},
         cat({name16(text("I")), Bytes(14, 0), le16(9), Bytes(4, 0)})},
        {"negative index block",
         {{22, 2, 1}},
         cat({name16(text("I")), Bytes(14, 0), le16(0), le16(0), le32(0xFFFFFFFFu)})},
    };
    // Every case runs twice: first with the round-trip checks off, so only the reader can refuse
    // it, then with them on.
    for (uint8_t chk : {0, 1}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (chk ? " (checked)" : " (unchecked)"));
            // A refused reply costs a checked connection its session.
            if (con_->connected == 0) {
                // The old session is logged out before logging in again on the same handle to the
                // same peer.
                wpi_logout(con_);
                std::string addr = "127.0.0.1:" + std::to_string(peer_->port());
                ASSERT_EQ(wpi_login(con_, addr.c_str(), "scott", "Tiger12345"), WSQL_SUCCESS);
                // The new session needs the code pages set again to keep the rewriting mode.
                code_pages(PG_GB18030, PG_UTF8);
            }
            // Set after any new login, so each call runs with the checks this pass is meant for.
            con_->msg_chk = chk;
            wvpeer::Reply r;
            r.fields = c.fields;
            r.body = c.body;
            peer_->script_once(CMD_FLDR_GET_TABLE_INFO, r);
            // The 0xCD filler lets the first byte prove that nothing was written on refusal;
            // outlen likewise keeps its 5.
            std::vector<uint8_t> out(4096, 0xCD);
            uint32_t outlen = 5;
            EXPECT_EQ(table_info(out.data(), 4096, &outlen, nullptr), -1);
            EXPECT_EQ(first_code(), WPI_ERR_INVALID_MSG);
            EXPECT_EQ(outlen, 5u);
            EXPECT_EQ(out[0], 0xCD);
        }
    }
}

TEST_F(FldrInfo, ColumnInformation)
{
    // The column-information body is a leading byte 0x01, three names, eight fixed bytes, a fourth
    // name and eight more bytes, with each name converted from UTF-8 to cs.
    auto body = [](const char *cs) {
        auto n = [&](const Bytes &u) { return name16(conv(cs, "UTF-8", u)); };
        return cat(
            {{0x01}, n(kHan), n(text("T1")), n(kHan), Bytes(8, 2), n(text("C2")), Bytes(8, 3)});
    };
    struct Case {
        const char *name;
        int32_t local;
        const char *cs;
    } cases[] = {{"as received", PG_UTF8, "UTF-8"}, {"rewritten", PG_GB18030, "GB18030"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        code_pages(c.local, PG_UTF8);
        wvpeer::Reply r;
        // Header byte 20 carries the count 2, and byte 28 the value returned through p28.
        r.fields = {{20, 2, 2}, {28, 1, 0x44}};
        // The reply is laid out in UTF-8 in both cases; only the expected body follows the local
        // code page.
        r.body = body("UTF-8");
        peer_->script_once(CMD_FLDR_COL_INFO, r);
        const Bytes want = body(c.cs);
        std::unique_ptr<uint8_t[]> out(new uint8_t[want.size()]);
        uint32_t outlen = 0;
        int16_t count = 0;
        int32_t p28 = 0;
        ASSERT_EQ(wpi_fldr_get_col_info(con_, "S", "T1", out.get(),
                                        static_cast<uint32_t>(want.size()), &outlen, &count, &p28),
                  0);
        EXPECT_EQ(Bytes(out.get(), out.get() + outlen), want);
        EXPECT_EQ(count, 2);
        EXPECT_EQ(p28, 0x44);
        wvpeer::Request q = last();
        EXPECT_EQ(q.code, CMD_FLDR_COL_INFO);
        // The request body carries only the schema and table names.
        EXPECT_EQ(q.body, cat({name16(text("S")), name16(text("T1"))}));
        // One byte short.
        peer_->script_once(CMD_FLDR_COL_INFO, r);
        EXPECT_EQ(wpi_fldr_get_col_info(con_, "S", "T1", out.get(),
                                        static_cast<uint32_t>(want.size() - 1), &outlen, &count,
                                        &p28),
                  -1);
        EXPECT_EQ(first_code(), WPI_ERR_INVALID_ARG);
        // Unlike the table-information call, a refused column-information call sets outlen to 0.
        EXPECT_EQ(outlen, 0u);
        // Clearing the log keeps the next pass's last() to exactly one request.
        peer_->clear_log();
    }
    // The count and the value come with an error reply too.
    wvpeer::Reply bad;
    bad.ret_code = -2106;
    bad.fields = {{20, 2, 9}, {28, 1, 5}};
    // An error reply with ret_code -2106 still carries its header fields.
    peer_->script_once(CMD_FLDR_COL_INFO, bad);
    int16_t count = 0;
    int32_t p28 = 0;
    uint32_t outlen = 0;
    // With no buffer and zero capacity, the call fails with the server's code and still fills
    // count and p28.
    EXPECT_EQ(wpi_fldr_get_col_info(con_, "S", "T", nullptr, 0, &outlen, &count, &p28), -1);
    EXPECT_EQ(first_code(), -2106);
    EXPECT_EQ(count, 9);
    EXPECT_EQ(p28, 5);
}

// The three calls whose replies go on as received.
TEST_F(FldrInfo, IndexFunctionAndDistribution)
{
    // One reply serves all three calls: a four-byte header field at 20 and a four-byte body.
    const Bytes body = {9, 8, 7, 6};
    wvpeer::Reply r;
    r.fields = {{20, 4, 0x01020304}};
    r.body = body;
    struct Case {
        const char *name;
        int16_t code;
        // call wraps each API with its fixed arguments. fields are the request header bytes
        // expected from 20, request is the expected body, and result is the bytes expected out.
        std::function<int32_t(void *, uint32_t, uint32_t *)> call;
        Bytes fields;
        Bytes request;
        Bytes result;
    } cases[] = {
        {"index information",
         CMD_FLDR_GET_INDEX_INFO,
         [&](void *b, uint32_t cap, uint32_t *n) {
             int32_t result = 0;
             // Arguments 1 and 2 go out as single bytes and -3 as a little-endian 32-bit word.
             // result is read from the reply's header field at 20.
             int32_t rc = wpi_fldr_get_index_info(con_, "S", "T", 1, 2, -3, &result, b, cap, n);
             if (rc == 0) {
                 EXPECT_EQ(result, 0x01020304);
             }
             return rc;
         },
         {},
         cat({name16(text("S")), name16(text("T")), {1, 2}, le32(0xFFFFFFFDu)}),
         body},
        {"column functions",
         CMD_FLDR_COL_FUNC_INFO,
         [&](void *b, uint32_t cap, uint32_t *n) {
             // The caller lays out the function request itself, a 16-bit word followed by two
             // names, and it is sent unchanged.
             const Bytes funcs = cat({le16(0x0102), name16(text("FN")), name16(text("ARG"))});
             return wpi_fldr_col_fun_info(con_, funcs.data(), b, cap, n);
         },
         {},
         cat({le16(0x0102), name16(text("FN")), name16(text("ARG"))}),
         body},
        {"distribution",
         CMD_FLDR_GET_TABLE_MPP_INFO,
         [&](void *b, uint32_t cap, uint32_t *n) {
             // 6 ends the request body, and 0xA1 and 0xA2 fill header bytes 20 and 21. The result
             // is the reply body followed by the low two bytes of header field 20. That field is
             // 0x01020304 in little-endian order, so those bytes are 4 and 3.
             return wpi_fldr_get_mpp_info(con_, 6, "S", "T", 0xA1, 0xA2, b, cap, n);
         },
         {0xA1, 0xA2},
         cat({name16(text("S")), name16(text("T")), {6}}),
         cat({body, {4, 3}})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        peer_->script_once(c.code, r);
        // Each buffer is exactly the expected result, on the heap.
        std::unique_ptr<uint8_t[]> out(new uint8_t[c.result.size()]);
        uint32_t outlen = 0;
        ASSERT_EQ(c.call(out.get(), static_cast<uint32_t>(c.result.size()), &outlen), 0);
        EXPECT_EQ(Bytes(out.get(), out.get() + outlen), c.result);
        wvpeer::Request q = last();
        EXPECT_EQ(q.code, c.code);
        for (size_t i = 0; i < c.fields.size(); ++i)
            EXPECT_EQ(q.header[20 + i], c.fields[i]);
        EXPECT_EQ(q.body, c.request);
        peer_->script_once(c.code, r);
        // One byte less fails with WPI_ERR_INVALID_ARG, even for calls that otherwise pass the
        // reply on untouched.
        EXPECT_EQ(c.call(out.get(), static_cast<uint32_t>(c.result.size() - 1), &outlen), -1);
        EXPECT_EQ(first_code(), WPI_ERR_INVALID_ARG);
        peer_->clear_log();
    }
    // The function texts convert like names: the second one is WPI_ERR_TABLE_NAME.
    code_pages(PG_UTF8, PG_GB18030);
    // The second text ends in an incomplete UTF-8 sequence, so its conversion fails.
    const Bytes funcs = cat({le16(1), name16(text("F")), name16(text("\xe8\xa1"))});
    uint32_t outlen = 0;
    EXPECT_EQ(wpi_fldr_col_fun_info(con_, funcs.data(), nullptr, 0, &outlen), -1);
    EXPECT_EQ(first_code(), WPI_ERR_TABLE_NAME);
    // The failure comes before any request is sent.
    EXPECT_EQ(peer_->request_count(), 0u);
}

// Compares wpi_charset_convert against iconv for modes 1 to 4. Both code page arguments stay at
// GB18030, so the mode alone picks the direction.
TEST(FldrCharsetConvert, ModesAgainstIconv)
{
    const Bytes utf = kHan;
    const Bytes gb = conv("GB18030", "UTF-8", utf);
    const Bytes gbk = conv("GBK", "UTF-8", utf);
    struct Case {
        int32_t mode;
        Bytes in, want;
    } cases[] = {
        {1, utf, gb}, // UTF-8 to the local GB18030
        {2, gb, utf}, // the server's GB18030 to UTF-8
        {3, gbk, conv("GB18030", "GBK", gbk)},
        {4, gb, conv("GBK", "GB18030", gb)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        char out[64];
        // chars, used and written receive the character count, the input bytes consumed and the
        // output bytes produced.
        uint64_t chars = 0;
        int64_t used = 0, written = 0;
        wpi_charset_convert(
            c.mode, PG_GB18030, PG_GB18030, reinterpret_cast<const char *>(c.in.data()),
            static_cast<int64_t>(c.in.size()), out, sizeof out, &chars, &used, &written);
        // In every mode the whole input is consumed and three characters are counted.
        EXPECT_EQ(used, static_cast<int64_t>(c.in.size()));
        EXPECT_EQ(Bytes(out, out + written), c.want);
        EXPECT_EQ(chars, 3u);
    }
    // These are sentinels for the mode 0 call below. With UTF-8 on both sides it returns 70000
    // without writing to dst or used, so their earlier contents survive.
    char dst[4] = {'k', 'e', 'e', 'p'};
    uint64_t chars = 9;
    int64_t used = 9, written = 9;
    EXPECT_EQ(wpi_charset_convert(0, PG_UTF8, PG_UTF8, "ab", 2, dst, 4, &chars, &used, &written),
              70000);
    EXPECT_EQ(memcmp(dst, "keep", 4), 0);
    EXPECT_EQ(used, 9);
}

} // namespace
} // namespace fldr_info_peer_test
