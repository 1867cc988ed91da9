// Reads, writes and cuts of a LOB held in its locator: the cases as a table
// over a BLOB and CLOBs in GB18030 and UTF-8 with characters of every width
// at every place, UTF-8 and UTF-16 output, and random edits against a model
// on code points (iconv is the reference of every text).
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "start_util.h"
#include "wv_test.h"
#include "wpi/wire/conn_int.h"
#include "wpi/conv/lob_inrow.h"
#include "wpi/stmt/stmt_hndl.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_pub.h"
#include "wv/cyt.h"
#include "wv/sess_ctx.h"
#include "wv/wpi.h"
#include "wv/wpi_ctype.h"
#include "wv/wv_codepage.h"
#include "wv_iconv.h"

namespace lob_inrow_test
{
namespace
{

using Cps = std::vector<char32_t>;

// Encodes each code point by its range into one to four bytes, each continuation byte carrying six
// bits under a 0x80 mark; the tests feed it only kAlphabet characters and a few literals.
std::string utf8_of(const Cps &cps)
{
    std::string s;
    for (char32_t c : cps) {
        if (c < 0x80) {
            s += static_cast<char>(c);
        } else if (c < 0x800) {
            // Two bytes below 0x800, where 0xC0 carries the top five bits: U+00E9 gives 0xC3 then
            // 0xA9.
            s += static_cast<char>(0xC0 | (c >> 6));
            s += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            s += static_cast<char>(0xE0 | (c >> 12));
            s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            // Four bytes from 0x10000, shifted by 18, 12, 6 and 0: U+1F600 gives 0xF0, 0x9F, 0x98,
            // 0x80.
            s += static_cast<char>(0xF0 | (c >> 18));
            s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return s;
}

// One, two, three and four bytes in UTF-8; one, two and four in GB18030.
constexpr char32_t kAlphabet[] = {U'a', U'\u00E9', U'\u4E2D', U'\U0001F600', U'Z', U'\u20AC'};

// Builds n code points drawn from kAlphabet by an mt19937 with the given seed, so a seed always
// yields the same text and a failing case repeats exactly.
Cps text(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    Cps c(n);
    for (auto &x : c)
        x = kAlphabet[rng() % std::size(kAlphabet)];
    return c;
}

// Clamps both the start and the count to the vector: for a text of 10, sub(c, 8) gives two
// elements, sub(c, 12) gives none and sub(c, 2, 4) gives indices 2 to 5.
Cps sub(const Cps &c, size_t from, size_t n = std::string::npos)
{
    from = std::min(from, c.size());
    // Taken after from is clamped, so c.size() - from cannot wrap below zero.
    n = std::min(n, c.size() - from);
    return Cps(c.begin() + static_cast<long>(from), c.begin() + static_cast<long>(from + n));
}

// One server code page and one application encoding; svr_cp goes to the connection, and utf16
// picks the text form used by app() and the zone in use().
struct Form {
    const char *name;
    int32_t svr_cp;
    bool utf16; // the application's texts in UTF-16
};

// The four pairings every character test loops over, each traced by its name.
const Form kForms[] = {{"utf8", PG_UTF8, false},
                       {"gb18030", PG_GB18030, false},
                       {"utf8 to utf16", PG_UTF8, true},
                       {"gb18030 to utf16", PG_GB18030, true}};

// A bare environment and connection with no login, plus one LOB whose inline copy the tests fill
// through hold() and inspect through held().
class LobInrow : public testing::Test
{
  protected:
    void SetUp() override
    {
        // The language file is written before cyt_sys_init and the handle allocations run.
        ASSERT_TRUE(dir_.write("LANGUAGE = (EN)\n"));
        ASSERT_EQ(cyt_sys_init(&ctx_), 0);
        ASSERT_EQ(wpi_alloc_env(&env_), WSQL_SUCCESS);
        ASSERT_EQ(wpi_alloc_con(env_, &h_), WSQL_SUCCESS);
        con_ = static_cast<wpi_con *>(h_);
        lob_ = std::make_unique<wpi_lob>();
        wpi_init_lob(con_, lob_.get());
        // Starts at 0; CharacterCases sets it to 1 for one read, to see it reach zone_.stmt_id.
        lob_->svr_sel = 0;
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: the LOB's diagnostics, then the connection, the environment and
        // the system, with logged_in set to 0 before wpi_free_con.
        wpi_deinit_diag(&lob_->diag);
        con_->logged_in = 0;
        EXPECT_EQ(wpi_free_con(h_), WSQL_SUCCESS);
        EXPECT_EQ(wpi_free_env(env_), WSQL_SUCCESS);
        wpitest::shut_down_fully();
        cyt_sys_destroy(&ctx_);
    }
    // Must run before each form's cases: it sets UTF-8 locally and the form's code page on the
    // server, derives both modes from that pair, and rebuilds zone_ so no stmt_id from an earlier
    // form lingers.
    void use(const Form &f, int32_t type = 19)
    {
        form_ = f;
        wpi_cnvt_info &cv = con_->cnvt_info;
        cv.local_code = PG_UTF8;
        cv.svr_code = f.svr_cp;
        const int32_t cps[2] = {PG_UTF8, f.svr_cp};
        // Both modes come from the same pair; only the second argument differs, 1 for the send
        // mode and 2 for the receive mode.
        cv.send_mode = wpi_need_cnvt(cps, 1);
        cv.recv_mode = wpi_need_cnvt(cps, 2);
        zone_ = zone_info{};
        zone_.cnvt = &cv;
        // The zone's local code, not the connection's, decides whether reads produce UTF-16 and
        // whether writes take it.
        zone_.local_code = f.utf16 ? PG_UTF16 : PG_UTF8;
        zone_.msg_version = 12;
        lob_->dtype = dtype_info{};
        lob_->dtype.type = type;
        lob_->dtype.length = 0x7FFFFFFF;
        // Cleared so that codes() reports only what the following calls record.
        wpi_diag_clear(&lob_->diag);
    }
    // The server's bytes of a text.
    std::string server(const Cps &c) const
    {
        std::string u = utf8_of(c);
        // GB18030 bytes come from wvtest::gb applied to the UTF-8 form; for a UTF-8 server the
        // UTF-8 itself is the server form.
        return form_.svr_cp == PG_GB18030 ? wvtest::gb(u) : u;
    }
    // The application's bytes of a text.
    std::string app(const Cps &c) const
    {
        std::string u = utf8_of(c);
        return form_.utf16 ? wvtest::iconv_text("UTF-16LE", "UTF-8", u) : u;
    }
    void hold(const std::string &bytes)
    {
        // Bytes beyond the inline area fail the test before memcpy could write past it.
        ASSERT_LE(bytes.size(), sizeof lob_->info.inrow);
        memcpy(lob_->info.inrow, bytes.data(), bytes.size());
        // The length alone says how much of the inline area counts; bytes left past it by an
        // earlier hold are not part of held().
        lob_->info.inrow_len = static_cast<uint32_t>(bytes.size());
    }
    std::string held() const
    {
        return std::string(reinterpret_cast<const char *>(lob_->info.inrow), lob_->info.inrow_len);
    }
    // Gathers the codes of records 1 to rec_count in order, then clears them, so each call sees
    // only what was recorded since the previous call.
    std::vector<int32_t> codes()
    {
        std::vector<int32_t> out;
        for (int32_t i = 1; i <= lob_->diag.rec_count; ++i)
            out.push_back(wpi_get_diag_nth_rec(&lob_->diag, i)->code);
        wpi_diag_clear(&lob_->diag);
        return out;
    }
    struct Read {
        int32_t rc;
        std::string out;
        int64_t chars;
    };
    // Reads from a 1-based character place into a room of size bytes, capped at max_chars when
    // that is not 0, and returns the code, the first len output bytes and the reported character
    // count.
    Read read_chars(int64_t pos, int64_t size = 1 << 17, int64_t max_chars = 0)
    {
        // At least two bytes are allocated so b.data() points to real memory even when size is 0;
        // the room passed stays size, and bytes left unwritten keep 0x7F.
        std::string b(static_cast<size_t>(size < 2 ? 2 : size), '\x7F');
        int32_t consumed = 0;
        int64_t len = 0, full = 0, chars = 0;
        int32_t rc = wpi_copy_chars_from_pos(lob_.get(), pos, WSQL_C_NCHAR, max_chars, &zone_,
                                             b.data(), size, &consumed, &len, &full, &chars);
        return {rc, b.substr(0, static_cast<size_t>(len)), chars};
    }
    // Converts to the application's bytes first, so the place counts characters while the length
    // passed counts bytes.
    int32_t write_chars(int64_t pos, const Cps &c)
    {
        std::string a = app(c);
        int64_t full = 0;
        return wpi_set_chars_from_pos(lob_.get(), pos, WSQL_C_NCHAR, &zone_, a.data(),
                                      static_cast<int64_t>(a.size()), &full);
    }

    wpitest::SvcDir dir_;
    sess_ctx ctx_{};
    dhenv env_ = nullptr;
    dhcon h_ = nullptr;
    wpi_con *con_ = nullptr;
    std::unique_ptr<wpi_lob> lob_;
    // The characters a read reports: UTF-16 output counts code units.
    int64_t out_chars(const Cps &c) const
    {
        int64_t n = 0;
        for (char32_t x : c)
            n += form_.utf16 && x > 0xFFFF ? 2 : 1;
        return n;
    }

    // Rebuilt by use(); read_chars and write_chars hand it to every conversion.
    zone_info zone_{};
    Form form_{};
};

TEST_F(LobInrow, CharacterCases)
{
    for (const Form &f : kForms) {
        SCOPED_TRACE(f.name);
        use(f);
        const Cps ten = text(10, 1);
        // Reading from 11 gives nothing, from 12 is beyond the data.
        hold(server(ten));
        // Ten characters, so place 11 is just after the last one; place 12 lies beyond the data
        // and returns 100.
        Read r = read_chars(11);
        EXPECT_EQ(r.rc, 0);
        EXPECT_EQ(r.chars, 0);
        EXPECT_EQ(read_chars(12).rc, 100);
        // Conversions carry the locator's server as the context's statement id.
        lob_->svr_sel = 1;
        // A value the read must overwrite, so the check below cannot pass by chance.
        zone_.stmt_id = -5;
        EXPECT_EQ(read_chars(1).rc, 0);
        EXPECT_EQ(zone_.stmt_id, 1);
        lob_->svr_sel = 0;
        // Every place, with characters of every width before it.
        for (int64_t p = 1; p <= 10; ++p) {
            // Place p yields the tail from index p - 1, so p = 10 gives only the last character.
            r = read_chars(p);
            ASSERT_EQ(r.rc, 0) << p;
            EXPECT_EQ(r.out, app(sub(ten, static_cast<size_t>(p - 1)))) << p;
            EXPECT_EQ(r.chars, out_chars(sub(ten, static_cast<size_t>(p - 1))));
        }
        // A room of 0 with a cap of 4 delivers nothing and reports the cut with rc 1; with ample
        // room the same cap gives exactly four characters from index 2.
        r = read_chars(3, 0, 4);
        EXPECT_EQ(r.rc, 1);
        EXPECT_EQ(codes(), std::vector<int32_t>{70004});
        r = read_chars(3, 1 << 17, 4);
        EXPECT_EQ(r.rc, 0);
        EXPECT_EQ(r.out, app(sub(ten, 2, 4)));

        // A buffer too small: whole characters that fit, and 70004.
        const Cps one = sub(ten, 0, 1);
        // The room is the first character's bytes plus one more byte, or one more UTF-16 unit, and
        // only the first character is expected back, with rc 1.
        r = read_chars(1, static_cast<int64_t>(app(one).size()) + (f.utf16 ? 2 : 1));
        EXPECT_EQ(r.rc, 1);
        EXPECT_EQ(r.out, app(one));
        EXPECT_EQ(codes(), std::vector<int32_t>{70004});

        // Three characters at 2 of 10: ten, 2 to 4 replaced.
        const Cps three = {U'\u4E2D', U'x', U'\U0001F600'};
        // Overwrites places 2 to 4 in place; the text stays ten characters even though the new
        // ones differ in width from the old.
        ASSERT_EQ(write_chars(2, three), 0);
        Cps want = ten;
        std::copy(three.begin(), three.end(), want.begin() + 1);
        EXPECT_EQ(held(), server(want));
        // Twelve at 2: thirteen.
        hold(server(ten));
        // Twelve characters from place 2 run past the end, so the copy keeps the first character
        // and grows to thirteen.
        const Cps twelve = text(12, 2);
        ASSERT_EQ(write_chars(2, twelve), 0);
        want = sub(ten, 0, 1);
        want.insert(want.end(), twelve.begin(), twelve.end());
        EXPECT_EQ(held(), server(want));
        // At the end: appended; one further: beyond the data.
        hold(server(ten));
        // Place 11 is length plus one and appends; place 12 would leave a gap, returns 100 and
        // leaves the copy untouched.
        ASSERT_EQ(write_chars(11, three), 0);
        want = ten;
        want.insert(want.end(), three.begin(), three.end());
        EXPECT_EQ(held(), server(want));
        hold(server(ten));
        EXPECT_EQ(write_chars(12, three), 100);
        EXPECT_EQ(held(), server(ten));

        // Cuts.
        for (int64_t n : {0, 1, 5, 10}) {
            // Each cut keeps n whole characters, from none to all ten, so the byte lengths differ
            // by form while the character counts match.
            hold(server(ten));
            ASSERT_EQ(wpi_trunc_lob_to_pos(lob_.get(), n), 0);
            EXPECT_EQ(held(), server(sub(ten, 0, static_cast<size_t>(n))));
        }
        // Earlier codes() calls already took the expected records, so any record now came from a
        // write or cut that reported success.
        EXPECT_TRUE(codes().empty());
    }
}

// What the Part leaves open, and the places it does not check.
TEST_F(LobInrow, RefusalsLeaveTheCopyAsItWas)
{
    // Each refusal must return -1, record exactly one code and leave the held bytes as they were.
    for (const Form &f : kForms) {
        SCOPED_TRACE(f.name);
        use(f);
        const Cps ten = text(10, 3);
        const std::string before = server(ten);
        hold(before);
        // The ops capture the fixture by reference. 40000 'a' from place 5 make 40004 characters,
        // and 20000 U+4E2D are 60000 bytes in UTF-8 or 40000 in GB18030 or UTF-16, all above
        // 32768.
        const struct {
            const char *name;
            std::function<int32_t()> op;
            int32_t code;
        } cases[] = {
            {"cut past the characters", [&] { return wpi_trunc_lob_to_pos(lob_.get(), 11); },
             WPI_ERR_DESC_INDEX},
            {"cut to a negative length", [&] { return wpi_trunc_lob_to_pos(lob_.get(), -1); },
             WPI_ERR_DESC_INDEX},
            {"read at 0", [&] { return read_chars(0).rc; }, WPI_ERR_DESC_INDEX},
            {"write at 0", [&] { return write_chars(0, ten); }, WPI_ERR_DESC_INDEX},
            // 32,768 bytes at most: a write whose result passes them.
            {"result too long", [&] { return write_chars(5, Cps(40000, U'a')); },
             WPI_ERR_LOB_TOO_LONG},
            {"conversion past the work area", [&] { return write_chars(1, Cps(20000, U'\u4E2D')); },
             WPI_ERR_LOB_TOO_LONG},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            // codes() also clears, so one case's record cannot leak into the next.
            EXPECT_EQ(c.op(), -1);
            EXPECT_EQ(codes(), std::vector<int32_t>{c.code});
            EXPECT_EQ(held(), before);
        }
        // A character cut at the end of the copy.
        std::string broken = before + "\xE4";
        // A lone lead byte at the end: 0xE4 opens a three-byte UTF-8 sequence, and 0x81 opens a
        // multi-byte GB18030 one.
        if (f.svr_cp == PG_GB18030)
            broken = before + "\x81";
        hold(broken);
        // Place 12 starts at the stray byte, which cannot form a character.
        EXPECT_EQ(read_chars(12).rc, -1);
        EXPECT_EQ(codes(), std::vector<int32_t>{WPI_ERR_ILLEGAL_CHAR});
        // A cut to ten whole characters drops the stray byte and gives back the original bytes.
        EXPECT_EQ(wpi_trunc_lob_to_pos(lob_.get(), 10), 0);
        EXPECT_EQ(held(), before);
    }
}

// A converted tail longer than the work area is delivered as far as it
// fits and marked cut, never handed over short as if whole.
TEST_F(LobInrow, TailPastTheWorkAreaIsACut)
{
    use({"gb18030", PG_GB18030, false});
    const Cps wide(16000, U'\u4E2D'); // 32,000 bytes here, 48,000 in UTF-8
    hold(server(wide));
    // The default room of 131072 bytes holds the 48000 bytes of UTF-8 output, so the cut comes
    // from the work area and not from the caller's room.
    Read r = read_chars(1);
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(codes(), std::vector<int32_t>{70004});
    EXPECT_LT(r.chars, 16000);
    EXPECT_GT(r.chars, 0);
    // Whatever count is reported, the output must be exactly that many whole characters.
    EXPECT_EQ(r.out, app(Cps(static_cast<size_t>(r.chars), U'\u4E2D')));
}

TEST_F(LobInrow, ByteCases)
{
    // The first form with type 12; byte reads and writes compare raw bytes with no code page
    // involved.
    use(kForms[0], 12);
    std::string ten = "0123456789";
    hold(ten);
    uint8_t out[64];
    int32_t consumed = 0;
    int64_t len = 0, full = 0, copied = 0;
    // Each row gives place, room, limit (0 for none), code and bytes: room 3 from place 4 gives
    // "345" with rc 1, limit 2 gives "34", and place 11 gives 100.
    const struct {
        int64_t pos, size, limit;
        int32_t rc;
        std::string out;
    } reads[] = {
        {1, 64, 0, 0, "0123456789"}, {4, 64, 0, 0, "3456789"}, {10, 64, 0, 0, "9"},
        {11, 64, 0, 100, ""},        {4, 3, 0, 1, "345"},      {4, 64, 2, 1, "34"},
        {0, 64, 0, -1, ""},
    };
    for (const auto &c : reads) {
        SCOPED_TRACE(c.pos);
        int32_t rc = wpi_copy_bytes_from_pos(lob_.get(), c.pos, WSQL_C_BINARY, c.limit, &zone_, out,
                                             c.size, &consumed, &len, &full, &copied);
        EXPECT_EQ(rc, c.rc);
        // Compared over the copied count, with the buffer reused from row to row.
        EXPECT_EQ(std::string(reinterpret_cast<char *>(out), static_cast<size_t>(copied)), c.out);
        // Cleared because the cut and refused rows leave records.
        wpi_diag_clear(&lob_->diag);
    }
    // Writes replace bytes in place and may run past the end, as four bytes at place 9 grow the
    // copy to twelve.
    const struct {
        int64_t pos;
        std::string data;
        int32_t rc;
        std::string after;
    } writes[] = {
        {11, "ab", 0, "0123456789ab"}, // length + 1 appends
        {12, "ab", -1, ten},           // length + 2 leaves a hole
        {3, "ab", 0, "01ab456789"},    // inside: the length stays
        {9, "abcd", 0, "01234567abcd"},
        {0, "ab", -1, ten},
    };
    for (const auto &c : writes) {
        SCOPED_TRACE(c.pos);
        hold(ten);
        EXPECT_EQ(wpi_set_bytes_from_pos(lob_.get(), c.pos, WSQL_C_BINARY, &zone_, c.data.data(),
                                         static_cast<int64_t>(c.data.size()), &full),
                  c.rc);
        EXPECT_EQ(held(), c.after);
        // Only refused writes leave a record, WPI_ERR_DESC_INDEX both for place 0 and for place
        // 12.
        if (c.rc < 0) {
            EXPECT_EQ(codes(), std::vector<int32_t>{WPI_ERR_DESC_INDEX});
        }
    }
    // 32,768 bytes at most.
    hold(ten);
    // From place 10 the write keeps nine bytes and adds 32759, exactly 32768; one byte more makes
    // 32769, which must be refused whole.
    std::string big(32768 - 9, 'x');
    EXPECT_EQ(wpi_set_bytes_from_pos(lob_.get(), 10, WSQL_C_BINARY, &zone_, big.data(),
                                     static_cast<int64_t>(big.size()), &full),
              0);
    EXPECT_EQ(lob_->info.inrow_len, 32768u);
    hold(ten);
    big += "y";
    EXPECT_EQ(wpi_set_bytes_from_pos(lob_.get(), 10, WSQL_C_BINARY, &zone_, big.data(),
                                     static_cast<int64_t>(big.size()), &full),
              -1);
    EXPECT_EQ(codes(), std::vector<int32_t>{WPI_ERR_LOB_TOO_LONG});
    EXPECT_EQ(held(), ten);
    // Cuts: beyond the bytes is refused, not left unchecked.
    EXPECT_EQ(wpi_trunc_lob_to_pos(lob_.get(), 11), -1);
    EXPECT_EQ(codes(), std::vector<int32_t>{WPI_ERR_DESC_INDEX});
    // A cut to the length itself is accepted; a cut to 4 keeps the first four bytes.
    EXPECT_EQ(wpi_trunc_lob_to_pos(lob_.get(), 10), 0);
    EXPECT_EQ(wpi_trunc_lob_to_pos(lob_.get(), 4), 0);
    EXPECT_EQ(held(), "0123");
}

// Random writes, reads and cuts against a model on code points.
TEST_F(LobInrow, RandomEditsFollowTheModel)
{
    for (const Form &f : kForms) {
        SCOPED_TRACE(f.name);
        use(f);
        // A fixed seed makes each form run the same 400 operations, so a failing step repeats.
        std::mt19937 rng(99);
        Cps model = text(50, 5);
        hold(server(model));
        for (int step = 0; step < 400; ++step) {
            const int op = static_cast<int>(rng() % 3);
            const int64_t n = static_cast<int64_t>(model.size());
            // Places run from 1 to n + 3, so two places past the append point get tried.
            const int64_t pos = 1 + static_cast<int64_t>(rng() % static_cast<uint32_t>(n + 3));
            if (op == 0) {
                // Zero to 29 characters, seeded by the step so each write differs.
                const Cps data = text(rng() % 30, static_cast<uint32_t>(step));
                const int32_t rc = write_chars(pos, data);
                // Past length plus one the write returns 100 and the model stays as it was.
                if (pos > n + 1) {
                    ASSERT_EQ(rc, 100) << step;
                    continue;
                }
                // The model of a write: the prefix before pos, the new data, then whatever old
                // text lies past its end; a write that reaches the end keeps no tail.
                Cps want = sub(model, 0, static_cast<size_t>(pos - 1));
                want.insert(want.end(), data.begin(), data.end());
                if (data.size() < model.size() - static_cast<size_t>(pos - 1)) {
                    Cps rest = sub(model, static_cast<size_t>(pos - 1) + data.size());
                    want.insert(want.end(), rest.begin(), rest.end());
                }
                // The limit is judged on server bytes, which differ by code page for the same
                // characters.
                if (server(want).size() > 32768) {
                    ASSERT_EQ(rc, -1) << step;
                    ASSERT_EQ(codes(), std::vector<int32_t>{WPI_ERR_LOB_TOO_LONG});
                } else {
                    ASSERT_EQ(rc, 0) << step;
                    model = want;
                }
            } else if (op == 1) {
                const Read r = read_chars(pos);
                if (pos > n + 1) {
                    ASSERT_EQ(r.rc, 100) << step;
                } else {
                    ASSERT_EQ(r.rc, 0) << step;
                    ASSERT_EQ(r.out, app(sub(model, static_cast<size_t>(pos - 1)))) << step;
                    ASSERT_EQ(r.chars, out_chars(sub(model, static_cast<size_t>(pos - 1))));
                }
            } else if (rng() % 4 == 0) {
                // Cuts run on about one op-2 step in four, so texts tend to grow; len ranges from
                // 0 to n + 2, and any len above n is refused.
                const int64_t len = pos - 1;
                const int32_t rc = wpi_trunc_lob_to_pos(lob_.get(), len);
                if (len > n) {
                    ASSERT_EQ(rc, -1);
                    ASSERT_EQ(codes(), std::vector<int32_t>{WPI_ERR_DESC_INDEX});
                } else {
                    ASSERT_EQ(rc, 0);
                    model.resize(static_cast<size_t>(len));
                }
            }
            // Checked after every step, refusals included, so a refused operation that changed
            // bytes is caught.
            ASSERT_EQ(held(), server(model)) << step;
        }
    }
}

// Reads at a place into some room, writes at a place and cuts of TEXTs in
// UTF-8 and GB18030 with characters of every width in either, output in
// UTF-8 and UTF-16, as Python's codecs place, count and cut them.
TEST_F(LobInrow, PositionsCountsAndCutsAsPythonsCodecs)
{
    // Rows come from a Python script that works out the expected results with Python's codecs; its
    // output is read line by line through a pipe.
    const std::string cmd =
        std::string("python3 ") + wvtest::source_dir() + "/tests/wpi/oracle/lob_text_pos.py";
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    // Turns hex into bytes two digits at a time; "-" gives empty bytes, and a trailing odd digit
    // is dropped.
    auto unhex = [](const std::string &h) {
        std::string out;
        if (h == "-")
            return out;
        for (size_t i = 0; i + 1 < h.size(); i += 2)
            out += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
        return out;
    };
    int rows = 0;
    // fgets hands over at most 65535 characters per call, so each row must fit within that to be
    // parsed whole.
    char line[1 << 16];
    while (fgets(line, sizeof line, p) != nullptr) {
        std::istringstream in(line);
        std::string op, svr, app, start;
        int64_t pos = 0;
        in >> op >> svr >> app >> start >> pos;
        // Every row starts with op, server code page, application encoding, starting bytes in hex
        // and a place; a short row fails here.
        ASSERT_TRUE(in) << line;
        ++rows;
        // Any server name other than gb18030 falls to UTF-8, and only utf-16-le turns on UTF-16.
        const Form f{"python", svr == "gb18030" ? PG_GB18030 : PG_UTF8, app == "utf-16-le"};
        use(f);
        hold(unhex(start));
        SCOPED_TRACE(line);
        if (op == "read") {
            int64_t most = 0, room = 0, chars = 0;
            int32_t rc = 0;
            std::string out;
            in >> most >> room >> out >> rc >> chars;
            // The row's place, room and cap go to read_chars as they stand.
            const Read r = read_chars(pos, room, most);
            EXPECT_EQ(r.rc, rc);
            // When the row expects 100, its output and count are not compared.
            if (rc != 100) {
                EXPECT_EQ(r.out, unhex(out));
                EXPECT_EQ(r.chars, chars);
            }
            EXPECT_EQ(codes(), rc == 1 ? std::vector<int32_t>{70004} : std::vector<int32_t>{});
        } else if (op == "write") {
            std::string data, after;
            int32_t rc = 0;
            in >> data >> after >> rc;
            // The data is already in the application's encoding, so it goes straight to
            // wpi_set_chars_from_pos rather than through write_chars.
            const std::string a = unhex(data);
            int64_t full = 0;
            EXPECT_EQ(wpi_set_chars_from_pos(lob_.get(), pos, WSQL_C_NCHAR, &zone_, a.data(),
                                             static_cast<int64_t>(a.size()), &full),
                      rc);
            EXPECT_EQ(held(), unhex(after));
        } else {
            std::string after;
            in >> after;
            EXPECT_EQ(wpi_trunc_lob_to_pos(lob_.get(), pos), 0);
            EXPECT_EQ(held(), unhex(after));
        }
    }
    pclose(p);
    // A missing python3 or script yields no rows; requiring more than 1000 keeps that from passing
    // silently.
    EXPECT_GT(rows, 1000) << "python3 oracle did not run";
}

} // namespace
} // namespace lob_inrow_test
