// A CLOB put at execution in pieces, from an application writing UTF-8, to
// a server of the same code page (the bytes go as they are) and of another
// (GB18030: converted): valid text and invalid sequences at the places where
// the value is cut (the end of the gathered part and the piece after it, the
// pieces after that, the value's end) and inside the parts. What every call
// answers, its records and what the server receives (each piece's character
// count and length, and the bytes) are held against a transcript of the
// road as it was before these pieces stopped being joined in memory, except
// for the pieces' cuts and counts, which follow the character lengths of the
// code pages (a stray 0x80 is one GB18030 character; a UTF-8 lead takes the
// bytes its length says, whatever they are, in the application's text as in
// the server's): each piece is held to that count, and a value taken whole
// to what one reading of the converter makes of it.
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "alloc_fault.h"
#include "stmt_fixture.h"
#include "wpi/stmt/put_data.h"
#include "wv/utl_crc.h"
#include "wv/wv_codepage.h"
#include "wv_peer_lob.h"
#include "wv_peer_stmt.h"

namespace put_data_seam_test
{
namespace
{

using wvpeer::Bytes;
using wvpeer::Reply;

constexpr size_t MB = 1048576;

// The insert's statement: its INT bound, its CLOB put at execution.
struct ClobStmt {
    dhstmt h = nullptr;
    int32_t one = 1;
    int64_t ind1 = 4, ind2 = WSQL_DATA_AT_EXEC;
    char dummy[4] = {};
    explicit ClobStmt(wpi_con *con)
    {
        EXPECT_EQ(wpi_alloc_stmt(con, &h), WSQL_SUCCESS);
        EXPECT_EQ(wpi_prepare2(h, "insert into c values(?, ?)"), WSQL_SUCCESS);
        EXPECT_EQ(wpi_bind_param(h, 1, 1, WSQL_C_SLONG, 7, 0, 0, &one, 0, &ind1), WSQL_SUCCESS);
        EXPECT_EQ(wpi_bind_param(h, 2, 1, WSQL_C_CHAR, 19, 0x7FFFFFFF, 0, dummy, 4, &ind2),
                  WSQL_SUCCESS);
    }
    ~ClobStmt() { EXPECT_EQ(wpi_free_stmt(h), WSQL_SUCCESS); }
    ClobStmt(const ClobStmt &) = delete;
    ClobStmt &operator=(const ClobStmt &) = delete;
};

class WpiPutSeam : public wpistmt::StmtTest
{
  protected:
    // A connection whose application writes UTF-8 to a peer of the code page
    // (0 GB18030, 1 UTF-8).
    wpi_con *connect(int32_t code_page)
    {
        wvpeer::Peer &p = add_peer();
        script_.code_page = code_page;
        wvpeer::serve_sessions(p, script_);
        store_ = std::make_shared<wvpeer::LobStore>();
        wvpeer::serve_lobs(p, store_);
        p.script(CMD_BUILD_PLAN, Reply{});
        p.script(CMD_FREE_LOB_DATA, Reply{});
        wvpeer::SqlResult lob;
        lob.kind = 158;
        wvpeer::DescRec i, c;
        i.type = 7;
        i.prec = 4;
        c.type = 19;
        c.prec = 0x7FFFFFFF;
        lob.params = {i, c};
        lob.exec.fields = {{24, 8, 1}};
        wvpeer::serve_sql(p, {{"insert into c values(?, ?)", lob}});
        peer_ = &p;
        EXPECT_EQ(wpi_set_env_attr(env_, WSQL_ATTR_LOCAL_CODE,
                                   reinterpret_cast<void *>(static_cast<intptr_t>(PG_UTF8)), 0),
                  WSQL_SUCCESS);
        return new_con();
    }

    // One execute whose CLOB is put in the pieces: a line per call that did
    // not succeed plainly (its result and records), then the pieces the
    // server received and a CRC of their bytes joined.
    std::string transcript(wpi_con *con, const std::string &value,
                           const std::vector<size_t> &pieces)
    {
        ClobStmt st(con);
        dhstmt h = st.h;
        store_->put_log.clear();
        std::string out;
        auto call = [&](const std::string &name, int16_t rc) {
            if (rc == WSQL_SUCCESS)
                return;
            out += name + ": " + std::to_string(rc);
            for (const wpistmt::Rec &r : wpistmt::recs(WSQL_HANDLE_STMT, h))
                out += " [" + std::to_string(r.code) + " " + r.text + "]";
            out += "\n";
        };
        EXPECT_EQ(wpi_exec(h), 99);
        EXPECT_EQ(wpi_param_data(h, nullptr), 99);
        size_t at = 0;
        for (size_t k = 0; k < pieces.size(); k++) {
            call("put " + std::to_string(k + 1),
                 wpi_put_data(h, const_cast<char *>(value.data() + at),
                              static_cast<int64_t>(pieces[k])));
            at += pieces[k];
        }
        call("param data", wpi_param_data(h, nullptr));
        const bool whole = out.empty(); // every call succeeded
        uint32_t crc = 0xFFFFFFFFu;
        out += "pieces:";
        for (const auto &p : store_->put_log) {
            // Each piece whole in the server's code page, with its own count.
            uint32_t chars = 0, bytes = 0;
            EXPECT_EQ(wv_get_valid_chars(reinterpret_cast<const char *>(p.second.data()),
                                         static_cast<uint32_t>(p.second.size()),
                                         con->cnvt_info.svr_code, &chars, &bytes),
                      0);
            EXPECT_EQ(bytes, p.second.size());
            EXPECT_EQ(static_cast<uint32_t>(p.first), chars);
            out += " " + std::to_string(p.first) + "/" + std::to_string(p.second.size());
            crc = utl_calc_crc32_with_crc(p.second.data(), static_cast<uint32_t>(p.second.size()),
                                          crc);
        }
        if (whole) {
            // Taken whole: the server holds the value in its code page as
            // one reading of the converter gives it, or as it is.
            std::string want = value;
            if (con->cnvt_info.svr_code != PG_UTF8) {
                want.assign(4 * value.size(), '\0');
                uint64_t chars = 0;
                int64_t used = 0, made = 0;
                EXPECT_EQ(wv_UtfToLocal(value.data(), static_cast<int64_t>(value.size()),
                                        con->cnvt_info.svr_code, want.data(),
                                        static_cast<int64_t>(want.size()), &chars, &used, &made),
                          0);
                want.resize(static_cast<size_t>(made));
            }
            std::string joined;
            for (const auto &p : store_->put_log)
                joined.append(p.second.begin(), p.second.end());
            EXPECT_TRUE(joined == want) << joined.size() << " bytes of " << want.size();
        }
        char hex[16];
        snprintf(hex, sizeof hex, "%08x", crc);
        out += std::string(" crc ") + hex + "\n";
        return out;
    }

    std::shared_ptr<wvpeer::LobStore> store_;
};

// "中文z" over and over: pieces of a megabyte end inside characters.
std::string text(size_t n)
{
    std::string s;
    s.reserve(n + 7);
    while (s.size() < n)
        s += "\xE4\xB8\xAD\xE6\x96\x87z";
    s.resize(n);
    return s;
}

std::string edited(std::string s, size_t at, const std::string &bytes)
{
    s.replace(at, bytes.size(), bytes);
    return s;
}

// Bytes a converter must not take as they stand: a byte that begins no
// sequence, a stray 0x80, leads followed by ASCII.
const std::string kBad = "\xF8\x80\xC3"
                         "A\xE4"
                         "AB";

struct Case {
    const char *name;
    std::string value;
    std::vector<size_t> pieces;
};

std::vector<size_t> megabytes(size_t n, size_t last = MB)
{
    std::vector<size_t> v(n, MB);
    v.back() = last;
    return v;
}

std::vector<Case> cases()
{
    const std::string v = text(12 * MB);
    const std::vector<size_t> mb12 = megabytes(12);
    // The gathered part ends at 10 MB; the piece after it is joined to what
    // is left of it.
    const size_t seam = 10 * MB;
    return {
        {"valid", v, mb12},
        {"lead at the seam, ASCII after it",
         edited(v, seam - 1,
                "\xE4"
                "ab"),
         mb12},
        {"stray continuations after the seam", edited(v, seam - 3, "\xE4\xB8\xAD\x80\xBF"), mb12},
        {"four-byte lead cut by the seam", edited(v, seam - 2, "\xF0\x9F\x98\x80"), mb12},
        {"invalid inside the gathered part", edited(v, 5 * MB + 11, kBad), mb12},
        {"invalid inside a later piece", edited(v, 11 * MB + 100, kBad), mb12},
        {"lead at a later piece's end",
         edited(v, 11 * MB - 1,
                "\xE4"
                "AB"),
         mb12},
        {"value ends with a lead", edited(v, v.size() - 1, "\xE4"), mb12},
        {"value ends with a lead and ASCII",
         edited(v, v.size() - 2,
                "\xE4"
                "A"),
         mb12},
        {"value ends with a stray 0x80", edited(v, v.size() - 1, "\x80"), mb12},
        {"value ends with a byte that begins nothing", edited(v, v.size() - 1, "\xF8"), mb12},
        {"small pieces after the seam", v, {10 * MB, 1, 2, 1, 3, MB, MB - 7}},
        {"a piece of one byte completes the seam", v, {10 * MB - 1, 1, 1, 1, 2 * MB - 2}},
        {"the seam inside a large piece", v, {3 * MB, 3 * MB, 3 * MB, 2 * MB + 5, 1, 1 * MB - 6}},
        {"invalid in the large piece",
         edited(v, 9 * MB + 7, kBad),
         {3 * MB, 3 * MB, 3 * MB, 2 * MB + 5, 1, 1 * MB - 6}},
    };
}

// The transcripts of the cases, for each server code page and protocol level.
struct Expect {
    int32_t code_page;
    uint16_t level;
    std::vector<std::string> lines; // one transcript a case, in order
};

const std::vector<Expect> &expected();

TEST_F(WpiPutSeam, EveryCutAndInvalidSequenceAnswersAsBefore)
{
    const std::vector<Case> all = cases();
    const bool print = getenv("WV_PRINT_TRANSCRIPTS") != nullptr;
    for (const Expect &e : expected()) {
        wpi_con *con = connect(e.code_page);
        ASSERT_NE(con, nullptr);
        con->msg_version = e.level;
        for (size_t k = 0; k < all.size(); k++) {
            SCOPED_TRACE(testing::Message() << "code page " << e.code_page << " level " << e.level
                                            << ": " << all[k].name);
            const std::string got = transcript(con, all[k].value, all[k].pieces);
            if (print) {
                printf("%d %u %s\n%s", e.code_page, e.level, all[k].name, got.c_str());
                continue;
            }
            ASSERT_LT(k, e.lines.size());
            EXPECT_EQ(got, e.lines[k]);
        }
    }
}

// The piece after the gathered 10 MB is converted where it lies, beside the
// gathered bytes: the only memory the put takes is the conversion's output,
// no area joining the two (a second allocation of the file would be that).
TEST_F(WpiPutSeam, ThePieceAfterTheGatheredPartIsNotJoinedToIt)
{
    wpi_con *con = connect(0);
    ASSERT_NE(con, nullptr);
    const std::string v = text(12 * MB);
    ClobStmt st(con);
    dhstmt h = st.h;
    ASSERT_EQ(wpi_exec(h), 99);
    ASSERT_EQ(wpi_param_data(h, nullptr), 99);
    for (size_t at = 0; at < 12 * MB; at += MB) {
        if (at == 10 * MB)
            allocfault::fail_from("put_data.cpp", 1);
        const int16_t rc = wpi_put_data(h, const_cast<char *>(v.data() + at), MB);
        allocfault::disarm();
        ASSERT_EQ(rc, WSQL_SUCCESS)
            << at / MB << " " << testing::PrintToString(wpistmt::codes(WSQL_HANDLE_STMT, h));
    }
    EXPECT_EQ(wpi_param_data(h, nullptr), WSQL_SUCCESS);
    EXPECT_EQ(store_->put_log.size(), 2u);
}

// Every piece the server receives carries the character count of its own
// bytes in the server's code page, and ends on a whole character of it: a
// stray 0x80 that the converter copies is one GB18030 character, not a lead
// taking the byte after it, and a UTF-8 lead takes the bytes its length
// says whatever they are. The value's end is whole even when it is such a
// byte, and the pieces join to the value the server should hold.
TEST_F(WpiPutSeam, EachPieceCountsItsOwnCharactersInTheServersCodePage)
{
    const std::string v = text(12 * MB);
    const struct {
        const char *name;
        std::string value;
    } values[] = {
        // 5 MB + 1 and 10 MB - 3 begin a "中文z" of the text, whose last
        // six bytes are "中文".
        {"stray 0x80 before ASCII and before a digit", edited(v, 5 * MB + 1,
                                                              "\x80z\x80"
                                                              "5\x80\x80z")},
        {"stray 0x80 before a lead", edited(v, 5 * MB + 1, "\x80")},
        {"stray 0x80s at the seam", edited(v, 10 * MB - 3, "\x80\x80\x80\x80\x80\x80\x80")},
        {"stray 0x80 at the end", edited(v, v.size() - 6, "zzzzz\x80")},
        {"invalid inside the gathered part", edited(v, 5 * MB + 11, kBad)},
        // A piece that ends with a lead, ASCII after it: the lead takes the
        // next piece's bytes too, as one reading of the whole value does.
        {"lead and ASCII at a piece's end", edited(v, 11 * MB - 2,
                                                   "\xE4"
                                                   "A")},
        {"lead twice at a piece's end", edited(v, 11 * MB - 1, "\xE4")},
        {"four-byte lead and ASCII at a piece's end", edited(v, 3 * MB - 2,
                                                             "\xF0"
                                                             "A")},
        {"four-byte lead and ASCII across a piece's end", edited(v, 11 * MB - 3,
                                                                 "\xF0"
                                                                 "AB")},
        {"lead and ASCII at the gathered part's end", edited(v, 10 * MB - 2,
                                                             "\xE4"
                                                             "A")},
    };
    for (int32_t code_page : {0, 1}) {
        wpi_con *con = connect(code_page);
        ASSERT_NE(con, nullptr);
        for (uint16_t level : {9, 10}) {
            con->msg_version = level;
            for (const auto &c : values) {
                SCOPED_TRACE(testing::Message()
                             << "code page " << code_page << " level " << level << ": " << c.name);
                // The transcript holds each piece to its count.
                const std::string got = transcript(con, c.value, megabytes(12));
                EXPECT_EQ(got.rfind("pieces:", 0), 0u) << got;
                EXPECT_GT(store_->put_log.size(), 1u);
            }
        }
    }
}

const std::vector<Expect> &expected()
{
    static const std::vector<Expect> e = {
        {0,
         10,
         {
             "pieces: 4943286/8238810 449390/748984 crc 49a6f678\n",
             "pieces: 4943286/8238810 449390/748984 crc 6aab73fd\n",
             "pieces: 4943288/8238811 449390/748984 crc 738de13c\n",
             "pieces: 4943285/8238811 449390/748984 crc f6aad48b\n",
             "pieces: 4943287/8238811 449390/748984 crc a81d3635\n",
             "pieces: 4943286/8238810 449391/748985 crc 14fcf0cc\n",
             "pieces: 4943286/8238810 449392/748985 crc 6a673506\n",
             "pieces: 4943286/8238810 449390/748984 crc 5e224b26\n",
             "pieces: 4943286/8238810 449390/748984 crc 5e224b26\n",
             "pieces: 4943286/8238810 449390/748984 crc 202b8a3e\n",
             "pieces: 4943286/8238810 449390/748984 crc 5e224b26\n",
             "pieces: 4493897/7489829 1/1 0/0 1/2 449390/748983 449387/748979 crc a1935858\n",
             "pieces: 4493897/7489829 1/1 898778/1497964 crc abe3b156\n",
             "pieces: 4943289/8238815 0/0 449387/748979 crc de65fbc9\n",
             "pieces: 4943290/8238816 0/0 449387/748979 crc 2f6768c3\n",
         }},
        {0,
         9,
         {
             "pieces: 1258291/2097152 1258291/2097152 1258291/2097151 1168413/1947355 "
             "449390/748984 crc 233d3d64\n",
             "pieces: 1258291/2097152 1258291/2097152 1258291/2097151 1168413/1947355 "
             "449390/748984 crc 0030b8e1\n",
             "pieces: 1258291/2097152 1258291/2097152 1258291/2097151 1168415/1947356 "
             "449390/748984 crc 67e626b8\n",
             "pieces: 1258291/2097152 1258291/2097152 1258291/2097151 1168412/1947356 "
             "449390/748984 crc e2c1130f\n",
             "pieces: 1258291/2097152 1258291/2097151 1258291/2097152 1168414/1947356 "
             "449390/748984 crc f2541c5b\n",
             "pieces: 1258291/2097152 1258291/2097152 1258291/2097151 1168413/1947355 "
             "449391/748985 crc 00973748\n",
             "pieces: 1258291/2097152 1258291/2097152 1258291/2097151 1168413/1947355 "
             "449392/748985 crc 7e0cf282\n",
             "pieces: 1258291/2097152 1258291/2097152 1258291/2097151 1168413/1947355 "
             "449390/748984 crc 34b9803a\n",
             "pieces: 1258291/2097152 1258291/2097152 1258291/2097151 1168413/1947355 "
             "449390/748984 crc 34b9803a\n",
             "pieces: 1258291/2097152 1258291/2097152 1258291/2097151 1168413/1947355 "
             "449390/748984 crc 4ab04122\n",
             "pieces: 1258291/2097152 1258291/2097152 1258291/2097151 1168413/1947355 "
             "449390/748984 crc 34b9803a\n",
             "pieces: 1258291/2097152 1258291/2097152 1258291/2097151 719024/1198374 1/1 0/0 1/2 "
             "449390/748983 449387/748979 crc cb089344\n",
             "pieces: 1258291/2097152 1258291/2097152 1258291/2097151 719024/1198374 1/1 "
             "898778/1497964 crc c1787a4a\n",
             "pieces: 1258291/2097152 1258291/2097152 1258291/2097151 1168416/1947360 0/0 "
             "449387/748979 crc b4fe30d5\n",
             "pieces: 1258291/2097152 1258291/2097152 1258291/2097151 1168417/1947361 0/0 "
             "449387/748979 crc 3b0caf47\n",
         }},
        {1,
         10,
         {
             "pieces: 4493896/10485758 449390/1048576 449390/1048578 crc 5c04d451\n",
             "pieces: 4493896/10485758 449390/1048576 449390/1048578 crc 9661af4a\n",
             "pieces: 4493898/10485760 449390/1048574 449390/1048578 crc d84bf7fe\n",
             "pieces: 4493896/10485758 449389/1048576 449390/1048578 crc 2f38e070\n",
             "pieces: 4493897/10485758 449390/1048576 449390/1048578 crc 7e1646c3\n",
             "pieces: 4493896/10485758 449390/1048576 449391/1048578 crc e71f891b\n",
             "pieces: 4493896/10485758 449390/1048576 449392/1048578 crc 67d2b734\n",
             "pieces: 4493896/10485758 449390/1048576 449390/1048578 crc 88bfe4b3\n",
             "pieces: 4493896/10485758 449390/1048576 449390/1048578 crc 330aa8a0\n",
             "pieces: 4493896/10485758 449390/1048576 449390/1048578 crc c26041f2\n",
             "pieces: 4493896/10485758 449390/1048576 449390/1048578 crc 9cbeb8fc\n",
             "pieces: 4493896/10485758 1/3 1/1 1/3 449390/1048576 449387/1048571 crc 7581b9ab\n",
             "pieces: 4493896/10485758 1/3 1/1 898778/2097150 crc 9b1483d0\n",
             "pieces: 4493896/10485758 449393/1048583 449387/1048571 crc ba4e315c\n",
             "pieces: 4493897/10485758 449393/1048583 449387/1048571 crc 94370769\n",
         }},
        {1,
         9,
         {
             "pieces: 898779/2097151 898779/2097151 898779/2097151 898779/2097151 898779/2097151 "
             "449391/1048579 449390/1048578 crc abdc217b\n",
             "pieces: 898779/2097151 898779/2097151 898779/2097151 898779/2097151 898779/2097151 "
             "449391/1048579 449390/1048578 crc 61b95a60\n",
             "pieces: 898779/2097151 898779/2097151 898779/2097151 898779/2097151 898779/2097151 "
             "449393/1048579 449390/1048578 crc 21a35827\n",
             "pieces: 898779/2097151 898779/2097151 898779/2097151 898779/2097151 898779/2097151 "
             "449390/1048579 449390/1048578 crc d8e0155a\n",
             "pieces: 898779/2097151 898779/2097151 898780/2097151 898779/2097151 898779/2097151 "
             "449391/1048579 449390/1048578 crc 89ceb3e9\n",
             "pieces: 898779/2097151 898779/2097151 898779/2097151 898779/2097151 898779/2097151 "
             "449391/1048579 449391/1048578 crc 10c77c31\n",
             "pieces: 898779/2097151 898779/2097151 898779/2097151 898779/2097151 898779/2097151 "
             "449391/1048579 449392/1048578 crc 900a421e\n",
             "pieces: 898779/2097151 898779/2097151 898779/2097151 898779/2097151 898779/2097151 "
             "449391/1048579 449390/1048578 crc 7f671199\n",
             "pieces: 898779/2097151 898779/2097151 898779/2097151 898779/2097151 898779/2097151 "
             "449391/1048579 449390/1048578 crc c4d25d8a\n",
             "pieces: 898779/2097151 898779/2097151 898779/2097151 898779/2097151 898779/2097151 "
             "449391/1048579 449390/1048578 crc 35b8b4d8\n",
             "pieces: 898779/2097151 898779/2097151 898779/2097151 898779/2097151 898779/2097151 "
             "449391/1048579 449390/1048578 crc 6b664dd6\n",
             "pieces: 898779/2097151 898779/2097151 898779/2097151 898779/2097151 898779/2097151 "
             "2/6 1/1 1/3 449390/1048576 449387/1048571 crc 82594c81\n",
             "pieces: 898779/2097151 898779/2097151 898779/2097151 898779/2097151 898779/2097151 "
             "2/6 1/1 898778/2097150 crc 6ccc76fa\n",
             "pieces: 898779/2097151 898779/2097151 898779/2097151 898779/2097151 898779/2097151 "
             "449394/1048586 449387/1048571 crc 4d96c476\n",
             "pieces: 898779/2097151 898779/2097151 898779/2097151 898779/2097151 898780/2097151 "
             "449394/1048586 449387/1048571 crc 63eff243\n",
         }},
    };
    return e;
}

} // namespace
} // namespace put_data_seam_test
