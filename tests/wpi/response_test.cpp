// Reply basics: the error block against hand-laid replies, its conversions
// and malformed forms, the replies that carry nothing else, statement
// allocation and the read-write balance.
#include <gtest/gtest.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "base/codec.h"
#include "wpi/core/diag.h"
#include "wpi/core/msgbuf.h"
#include "wpi/wire/response.h"
#include "wpi/core/wpi_hndl.h"
#include "stmt_ids.h"
#include "wpi/core/wpi_stmt.h"
#include "wv/wpi_fldr.h"

namespace response_test
{
namespace
{

// Owns one msgbuf for a test. It is set up as an other-kind buffer when built and its tail is
// freed when destroyed, so each case starts from a fresh buffer.
struct Reply {
    std::unique_ptr<msgbuf> b{new msgbuf};
    Reply() { msgbuf_init(b.get(), MSGBUF_KIND_OTHER); }
    ~Reply() { msgbuf_free_tail(b.get()); }
    // A reply of a return code and body, laid into the receive area.
    void set(int32_t rc, const std::vector<uint8_t> &body, int32_t id = 0, uint8_t b20 = 0)
    {
        // Clears the whole 64-byte header so any field the case does not set reads as zero, not as
        // a value left by an earlier set.
        memset(b->recv_inline, 0, 64);
        wv::store_le32(b->recv_inline, static_cast<uint32_t>(id));
        // The header holds the id at 0, the body length at 6, the return code at 10 and one byte
        // at 20. The body starts at 64.
        wv::store_le32(b->recv_inline + 6, static_cast<uint32_t>(body.size()));
        wv::store_le32(b->recv_inline + 10, static_cast<uint32_t>(rc));
        b->recv_inline[20] = b20;
        if (!body.empty())
            memcpy(b->recv_inline + 64, body.data(), body.size());
        // reply_len is the bound readers check against. The malformed tests shorten it or write
        // bytes past it to show nothing beyond it is taken.
        b->reply_len = static_cast<uint32_t>(64 + body.size());
    }
    msgbuf *operator->() { return b.get(); }
    msgbuf *get() { return b.get(); }
};

// Appends a little-endian 32-bit length and then the string's bytes. -999 means the real size; any
// other len lays a length that disagrees with the bytes, for malformed replies.
void put_str(std::vector<uint8_t> &v, const std::string &s, int32_t len = -999)
{
    uint8_t l[4];
    wv::store_le32(l, static_cast<uint32_t>(len == -999 ? static_cast<int32_t>(s.size()) : len));
    v.insert(v.end(), l, l + 4);
    v.insert(v.end(), s.begin(), s.end());
}

// An error block as the reader takes it: three length-prefixed strings, then the message text. An
// all-empty block is therefore 16 bytes of lengths.
std::vector<uint8_t> block(const std::string &text, const std::string &s1 = "",
                           const std::string &s2 = "", const std::string &s3 = "")
{
    std::vector<uint8_t> v;
    put_str(v, s1);
    put_str(v, s2);
    put_str(v, s3);
    put_str(v, text);
    return v;
}

// The text mode comes last and lang fills two places. The zero field is never varied by these
// tests.
wpi_cnvt_info cnvt(int32_t mode, int32_t local = 1, int32_t svr = 1, int32_t lang = 1)
{
    return wpi_cnvt_info{local, svr, lang, lang, 0, mode};
}

TEST(ErrBlock, OffsetsAndText)
{
    struct Case {
        const char *name;
        std::vector<uint8_t> body;
        // The offset just past the block: 64 header bytes, 16 length bytes, then the string bytes.
        // For example "one", "two", "three" and "t" give 64 + 16 + 3 + 3 + 5 + 1 = 92. A byte
        // behind the block is not counted, so "x" still gives 81.
        int32_t off;
        const char *text;
    } cases[] = {
        {"empty", block(""), 80, ""},
        {"abc", block("abc"), 83, "abc"},
        {"strings skipped", block("t", "one", "two", "three"), 64 + 16 + 11 + 1, "t"},
        {"items behind the block",
         [] {
             auto v = block("x");
             v.push_back(9);
             return v;
         }(),
         81, "x"},
    };
    for (const Case &c : cases) {
        Reply r;
        r.set(-1, c.body);
        // Room for the longest text plus its terminating NUL.
        char dst[WPI_ERRMSG_TEXT_MAX + 1];
        wpi_cnvt_info cv = cnvt(0);
        EXPECT_EQ(wpi_resp_get_err_msg(r.get(), &cv, dst), c.off) << c.name;
        EXPECT_STREQ(dst, c.text) << c.name;
    }
}

// Every malformed block must give WPI_ERR_INVALID_MSG and an emptied destination, never text taken
// from past reply_len.
TEST(ErrBlock, MalformedStaysWithinTheReply)
{
    auto neg = [] {
        std::vector<uint8_t> v;
        put_str(v, "");
        put_str(v, "", -1);
        put_str(v, "");
        put_str(v, "abc");
        return v;
    };
    auto past = [] {
        std::vector<uint8_t> v = block("");
        // Drops the empty text's length word so the next put_str replaces it with a length of 4
        // over only three bytes.
        v.resize(v.size() - 4);
        put_str(v, "abc", 4); // one byte more than the reply holds
        return v;
    };
    auto huge = [] {
        std::vector<uint8_t> v;
        // A first string length far beyond any reply, with nothing behind it.
        put_str(v, "", 0x7FFFFFFF);
        return v;
    };
    auto neg_text = [] {
        std::vector<uint8_t> v = block("");
        v.resize(v.size() - 4);
        put_str(v, "", -5);
        return v;
    };
    // "cut in a length" is six bytes: a zero first length, then only two bytes of the second
    // length.
    struct Case {
        const char *name;
        std::vector<uint8_t> body;
    } cases[] = {
        {"negative string length", neg()},       {"text past the end", past()},
        {"huge string length", huge()},          {"negative text length", neg_text()},
        {"cut in a length", {0, 0, 0, 0, 0, 0}}, {"no body", {}},
    };
    for (const Case &c : cases) {
        Reply r;
        r.set(-1, c.body);
        // Bytes behind reply_len that a reader must not take.
        memset(r->recv_inline + r->reply_len, 'Z', 64);
        char dst[WPI_ERRMSG_TEXT_MAX + 1];
        // Seeds dst with junk, so the expected empty string shows the reader clears it on failure.
        strcpy(dst, "junk");
        wpi_cnvt_info cv = cnvt(0);
        EXPECT_EQ(wpi_resp_get_err_msg(r.get(), &cv, dst), WPI_ERR_INVALID_MSG) << c.name;
        EXPECT_STREQ(dst, "") << c.name;
    }
}

TEST(ErrBlock, ConversionModes)
{
    struct Case {
        const char *name;
        wpi_cnvt_info cv;
        std::string in;
        std::string out;
    } cases[] = {
        {"utf-8 to gb18030", cnvt(1, 10, 1), "\xE4\xBD\xA0", "\xC4\xE3"},
        {"gb18030 to utf-8 (simplified)", cnvt(2, 1, 10, 0), "\xC4\xE3", "\xE4\xBD\xA0"},
        {"big5 to utf-8 (traditional)", cnvt(2, 1, 10, 2), "\xA7\x41", "\xE4\xBD\xA0"},
        {"server page to utf-8 (english)", cnvt(2, 1, 10, 1), "\xC4\xE3", "\xE4\xBD\xA0"},
        {"gb18030 to gbk", cnvt(4, 2, 10), "\xC4\xE3z", "\xC4\xE3z"},
        {"copied", cnvt(0, 10, 10), "\xC4\xE3", "\xC4\xE3"},
    };
    // Each case checks only that the offset is positive and that the converted bytes match. Mode 0
    // with equal local and server codes copies the text unchanged.
    for (const Case &c : cases) {
        Reply r;
        r.set(-1, block(c.in));
        char dst[WPI_ERRMSG_TEXT_MAX + 1];
        EXPECT_GT(wpi_resp_get_err_msg(r.get(), &c.cv, dst), 0) << c.name;
        EXPECT_EQ(std::string(dst), c.out) << c.name;
    }
}

TEST(ErrBlock, LongTextIsCutAtACharacter)
{
    // 4,095 ASCII bytes then a character of two bytes in the output: it
    // would end past 4,096, so the text stops before it.
    struct Case {
        int32_t mode;
        int32_t local;
        const char *ch;
    } cases[] = {
        {0, 1, "\xC3\xA9"},      // copied UTF-8
        {0, 10, "\xC4\xE3"},     // copied GB18030
        {1, 10, "\xE4\xBD\xA0"}, // UTF-8 in, GB18030 out
    };
    for (const Case &c : cases) {
        std::string t(4095, 'a');
        t += c.ch;
        t += "tail";
        Reply r;
        r.set(-1, block(t));
        char dst[WPI_ERRMSG_TEXT_MAX + 1];
        wpi_cnvt_info cv = cnvt(c.mode, c.local, 1);
        // The offset still covers the whole text: 64 + 16 + 4,095 + the character + 4. A cut text
        // is skipped in full while only the part that fits reaches dst.
        EXPECT_EQ(wpi_resp_get_err_msg(r.get(), &cv, dst),
                  64 + 16 + static_cast<int32_t>(t.size()));
        // In mode 1 the three input bytes become two output bytes, so the cut is judged on the
        // output, not the input.
        EXPECT_EQ(strlen(dst), 4095u) << c.mode << " " << c.local;
    }
}

TEST(Reply, WarnCodesAndTransactionEnd)
{
    // Sweeps -200 to 299. In this range only 102, 117, 119, 125 and 126 are warnings, and only 0
    // and 32 end a transaction.
    for (int32_t c = -200; c < 300; c++) {
        bool warn = c == 102 || c == 117 || c == 119 || c == 125 || c == 126;
        EXPECT_EQ(wpi_is_valid_warn_code(c), warn ? 1 : 0) << c;
        EXPECT_EQ(wpi_trx_is_over(c), c == 0 || c == 32 ? 1 : 0) << c;
    }
}

// Owns a diagnostic area set up with 2 and this wrapper as owner, and releases it when destroyed.
struct Diag {
    wpi_diag a;
    Diag() { wpi_init_diag(&a, 2, this); }
    ~Diag() { wpi_deinit_diag(&a); }
};

// Return codes 0, 121 and 102 succeed with no record. A negative code gives -1 and one record that
// carries that code and the block's text, or WPI_ERR_INVALID_MSG when the block is malformed. Row
// and column are -1 either way.
TEST(Reply, Nsimple)
{
    struct Case {
        int32_t rc;
        std::vector<uint8_t> body;
        int32_t result;
        int32_t rec_code; // 0: no record
        const char *text;
    } cases[] = {
        {0, {}, 0, 0, nullptr},
        {121, {}, 0, 0, nullptr},
        {102, {}, 0, 0, nullptr},
        {-2106, block("abc"), -1, -2106, "abc"},
        {-6001, {1, 2}, -1, WPI_ERR_INVALID_MSG, nullptr},
    };
    for (const Case &c : cases) {
        Reply r;
        r.set(c.rc, c.body);
        Diag d;
        wpi_cnvt_info cv = cnvt(0);
        EXPECT_EQ(wpi_resp_nsimple(&d.a, r.get(), &cv), c.result) << c.rc;
        EXPECT_EQ(d.a.rec_count, c.rec_code == 0 ? 0 : 1) << c.rc;
        if (c.rec_code != 0) {
            wpi_diag_rec *rec = wpi_get_diag_nth_rec(&d.a, 1);
            ASSERT_NE(rec, nullptr);
            EXPECT_EQ(rec->code, c.rec_code);
            EXPECT_EQ(rec->row, -1);
            EXPECT_EQ(rec->column, -1);
            if (c.text != nullptr) {
                EXPECT_STREQ(rec->text, c.text);
            }
        }
    }
    // A reply shorter than its header.
    Reply r;
    // Twelve bytes cannot hold the 64-byte header, so the reply fails with -1 and an
    // invalid-message record.
    r->reply_len = 12;
    Diag d;
    wpi_cnvt_info cv = cnvt(0);
    EXPECT_EQ(wpi_resp_nsimple(&d.a, r.get(), &cv), -1);
    EXPECT_EQ(wpi_get_diag_nth_rec(&d.a, 1)->code, WPI_ERR_INVALID_MSG);
}

// The older set-up reader: the reply's header word at 20 with success only;
// a reply too short for it is an invalid message, never a value read past
// the reply.
TEST(Reply, FldrSetHandsOutTheHeaderWord)
{
    struct Case {
        int32_t rc;
        std::vector<uint8_t> body;
        uint32_t len; // 0: the whole reply
        int32_t result;
        int32_t value;    // after the call, from -5
        int32_t rec_code; // 0: no record
    } cases[] = {
        {0, {}, 0, 0, 0x01020304, 0},
        {101, {}, 0, 0, 0x01020304, 0},
        {-2106, block("no"), 0, -1, -5, -2106},
        {0, {}, 23, -1, -5, WPI_ERR_INVALID_MSG},
        {0, {}, 12, -1, -5, WPI_ERR_INVALID_MSG},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.rc << " " << c.len);
        Reply r;
        r.set(c.rc, c.body);
        // Overwrites the single byte that set placed at 20 with a full word, so a success hands
        // out 0x01020304.
        wv::store_le32(r->recv_inline + 20, 0x01020304);
        if (c.len != 0)
            r->reply_len = c.len;
        Diag d;
        wpi_cnvt_info cv = cnvt(0);
        int32_t value = -5;
        EXPECT_EQ(wpi_resp_fldr_set(&d.a, r.get(), &value, &cv), c.result);
        EXPECT_EQ(value, c.value);
        ASSERT_EQ(d.a.rec_count, c.rec_code == 0 ? 0 : 1);
        if (c.rec_code != 0) {
            EXPECT_EQ(wpi_get_diag_nth_rec(&d.a, 1)->code, c.rec_code);
        }
        // Without a place for the value the reply is read all the same.
        Diag d2;
        // d2 is fresh, so the records from the first call are not counted again.
        EXPECT_EQ(wpi_resp_fldr_set(&d2.a, r.get(), nullptr, &cv), c.result);
    }
    Reply r;
    r.set(0, {});
    Diag d;
    wpi_cnvt_info cv = cnvt(0);
    int32_t value = 0;
    // A null diagnostic area, reply or conversion info each returns -1. The two calls that pass d
    // add no record to it.
    EXPECT_EQ(wpi_resp_fldr_set(nullptr, r.get(), &value, &cv), -1);
    EXPECT_EQ(wpi_resp_fldr_set(&d.a, nullptr, &value, &cv), -1);
    EXPECT_EQ(wpi_resp_fldr_set(&d.a, r.get(), &value, nullptr), -1);
    EXPECT_EQ(d.a.rec_count, 0);
}

TEST(Stmt, AllocateRequestAndReply)
{
    Reply q;
    // The request is a 64-byte header with no body: 3 at 4, 1 at 20, a body length of 0 at 6, and
    // no statement attached.
    wpi_req_alloc_stmt(q.get());
    EXPECT_EQ(q->written, 64u);
    EXPECT_EQ(wv::load_le16(q->send_inline + 4), 3);
    EXPECT_EQ(q->send_inline[20], 1);
    EXPECT_EQ(wv::load_le32(q->send_inline + 6), 0u);
    EXPECT_EQ(q->stmt, nullptr);

    wpi_cnvt_info cv = cnvt(0);
    // A selector of 0 stores the reply's id 77 in slot 0; -1 and 1 store it in slot 1. The other
    // slot stays -1. Success returns 70000, and the reply's byte at 20 becomes svr_stmt_byte.
    for (int32_t sel : {-1, 0, 1}) {
        auto st_owner = wvpeer::stmt_ids(-1, -1, 0);
        wpi_stmt &st = *st_owner;
        Reply r;
        r.set(0, {}, 77, 5);
        r->svr_sel = sel;
        char dst[WPI_ERRMSG_TEXT_MAX + 1];
        EXPECT_EQ(wpi_resp_alloc_stmt(&st, r.get(), dst, &cv), 70000);
        EXPECT_EQ(st.svr_stmt_id[sel == 0 ? 0 : 1], 77);
        EXPECT_EQ(st.svr_stmt_id[sel == 0 ? 1 : 0], -1);
        EXPECT_EQ(st.svr_stmt_byte, 5);
    }
    auto st_owner = wvpeer::stmt_ids(-1, -1, 0);
    wpi_stmt &st = *st_owner;
    Reply r;
    // A failing reply returns its own code, copies the block text into dst and leaves slot 0 at
    // -1.
    r.set(-2201, block("no room"));
    char dst[WPI_ERRMSG_TEXT_MAX + 1];
    EXPECT_EQ(wpi_resp_alloc_stmt(&st, r.get(), dst, &cv), -2201);
    EXPECT_STREQ(dst, "no room");
    EXPECT_EQ(st.svr_stmt_id[0], -1);
}

// A connection with read-write separation active, isolation 1 and a primary share of 50. It owns a
// diagnostic area and points at its own server info.
struct Con {
    wpi_con c{};
    con_svr_info svr{};
    Con()
    {
        c.cnvt_info = cnvt(0);
        c.language = 1;
        c.local_code = 1;
        wpi_init_diag(&c.diag, 2, &c);
        c.svr = &svr;
        svr.key.isolation = 1;
        c.rw_active = 1;
        c.primary_share = 50;
    }
    ~Con() { wpi_deinit_diag(&c.diag); }
};

// The second server answers (svr_sel 1). A byte at 20 of 5 is accepted and its id 12 is stored in
// slot 1. A byte of 6 is refused with WPI_ERR_SVR_VERSION, and an error code is recorded as
// itself. Each failure leaves one record on the connection.
TEST(Stmt, SecondServerMustAgree)
{
    struct Case {
        int32_t rc;
        uint8_t b20;
        int32_t result;
        int32_t rec;
    } cases[] = {{0, 5, 0, 0}, {0, 6, -1, WPI_ERR_SVR_VERSION}, {-2201, 5, -1, -2201}};
    for (const Case &c : cases) {
        Con con;
        auto st_owner = wvpeer::stmt_ids(11, -1, 5);
        wpi_stmt &st = *st_owner;
        Reply r;
        r.set(c.rc, c.rc < 0 ? block("x") : std::vector<uint8_t>{}, 12, c.b20);
        r->svr_sel = 1;
        EXPECT_EQ(wpi_resp_alloc_stmt_for_rwseparate(&con.c, &st, r.get()), c.result);
        EXPECT_EQ(con.c.diag.rec_count, c.rec == 0 ? 0 : 1);
        if (c.rec != 0) {
            EXPECT_EQ(wpi_get_diag_nth_rec(&con.c.diag, 1)->code, c.rec);
        }
        if (c.rc == 0) {
            EXPECT_EQ(st.svr_stmt_id[1], 12);
        }
    }
}

// Take share 50, isolation 1 and a finished transaction (code 0 or 32): an answer from server 0
// raises primary_trx from 2 to 3, and one from server 1 raises standby_trx instead. Share 0 or
// 100, or isolation 3, leaves both counts but still sets the selector. An open transaction (1) or
// separation off leaves the selector at 7 and the counts unchanged.
TEST(Balance, Table)
{
    struct Case {
        const char *name;
        uint8_t rw;
        int32_t iso;
        int32_t p;
        int32_t sel; // the server that answered
        int64_t prim, stby;
        int32_t trx;
        int32_t next; // the selector after (it starts at 7)
        int64_t prim_after, stby_after;
    } cases[] = {
        {"p50, P3 S2: other", 1, 1, 50, 0, 2, 2, 0, 1, 3, 2},
        {"p50, P2 S3: primary", 1, 1, 50, 1, 2, 2, 32, 0, 2, 3},
        {"p25 weighs the primary less", 1, 1, 25, 0, 0, 3, 0, 1, 1, 3},
        {"p25 primary behind", 1, 1, 25, 1, 0, 3, 0, 0, 0, 4},
        {"p100", 1, 1, 100, 1, 5, 5, 0, 0, 5, 5},
        {"p0", 1, 1, 0, 0, 5, 5, 0, 1, 5, 5},
        {"isolation 3", 1, 3, 0, 1, 0, 9, 0, 0, 0, 9},
        {"transaction open", 1, 1, 50, 0, 2, 2, 1, 7, 2, 2},
        {"no separation", 0, 1, 50, 0, 2, 2, 0, 7, 2, 2},
    };
    for (const Case &c : cases) {
        Con con;
        con.c.rw_active = c.rw;
        con.svr.key.isolation = c.iso;
        con.c.primary_share = c.p;
        con.c.primary_trx = c.prim;
        con.c.standby_trx = c.stby;
        con.c.svr_selector = 7;
        wpi_resp_switch_con_svr(&con.c, c.sel, c.trx);
        EXPECT_EQ(con.c.svr_selector, c.next) << c.name;
        EXPECT_EQ(con.c.primary_trx, c.prim_after) << c.name;
        EXPECT_EQ(con.c.standby_trx, c.stby_after) << c.name;
    }
}

} // namespace
} // namespace response_test
