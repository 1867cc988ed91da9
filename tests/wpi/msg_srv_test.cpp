// The server-side writers against the client's readers and hand-laid bytes.
#include <gtest/gtest.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "base/codec.h"
#include "wpi/msgbuf.h"
#include "wpi/response.h"
#include "wv/msg_srv.h"

namespace
{

struct Buf {
    std::unique_ptr<msgbuf> b{new msgbuf};
    Buf() { msgbuf_init(b.get(), MSGBUF_KIND_OTHER); }
    ~Buf() { msgbuf_free_tail(b.get()); }
};

TEST(MsgSrv, ErrorBlockWriterToReader)
{
    std::string long_text(1800, 'x');
    std::string just_under(1799, 'y');
    struct Case {
        const char *name;
        bool raft;
        const char *s1;
        const char *text;
        int32_t end;
        std::string read;
    } cases[] = {
        {"empty", false, "", "", 80, ""},
        {"abc", false, "", "abc", 83, "abc"},
        {"null strings are empty", false, nullptr, nullptr, 80, ""},
        {"first string skipped", false, "s1", "t", 83, "t"},
        {"raft prefix", true, "", "a", 64 + 16 + 17, "[raft:3, inst:1]a"},
        {"raft empty text", true, "", "", 80, ""},
        {"raft 1,799 bytes", true, "", just_under.c_str(), 80 + 16 + 1799,
         "[raft:3, inst:1]" + just_under},
        {"raft 1,800 bytes: no prefix", true, "", long_text.c_str(), 80 + 1800, long_text},
    };
    for (const Case &c : cases) {
        Buf b;
        int32_t end =
            c.raft ? msg_set_errmsg_with_raft_info(b.b->recv_inline, 0, c.s1, "", "", c.text, 3, 1)
                   : msg_set_errmsg(b.b->recv_inline, 0, c.s1, "", "", c.text);
        EXPECT_EQ(end, c.end) << c.name;
        b.b->reply_len = static_cast<uint32_t>(end);
        char dst[WPI_ERRMSG_TEXT_MAX + 1];
        wpi_cnvt_info cv{1, 1, 1, 1, 0, 0};
        EXPECT_EQ(wpi_resp_get_err_msg(b.b.get(), &cv, dst), end) << c.name;
        EXPECT_EQ(std::string(dst), c.read) << c.name;
    }
    // raft and inst are taken as their low 16 bits, unsigned.
    Buf b;
    int32_t end = msg_set_errmsg_with_raft_info(b.b->recv_inline, 0, "", "", "", "z", 0x10005, -1);
    b.b->reply_len = static_cast<uint32_t>(end);
    char dst[WPI_ERRMSG_TEXT_MAX + 1];
    wpi_cnvt_info cv{1, 1, 1, 1, 0, 0};
    wpi_resp_get_err_msg(b.b.get(), &cv, dst);
    EXPECT_STREQ(dst, "[raft:5, inst:65535]z");
}

std::vector<uint8_t> le32(uint32_t v)
{
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}
std::vector<uint8_t> le16(uint16_t v)
{
    return {uint8_t(v), uint8_t(v >> 8)};
}
std::vector<uint8_t> str(const char *s)
{
    return std::vector<uint8_t>(s, s + strlen(s));
}
std::vector<uint8_t> join(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out;
    for (const auto &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(MsgSrv, DescriptorRecords)
{
    ntype chr{0, 30, 8, 10, nullptr, 0, 0};
    ntype blob{12, 100, 0, 0, nullptr, 0, 0};
    ntype dec24{24, 10, 2, 0, nullptr, 0, 0};
    ntype cls{119, 0, 0, 0, nullptr, 0, 0};
    ntype_class_head cursor{2};
    ntype_class_head plain{1};
    struct Case {
        const char *name;
        const ntype *t;
        const ntype_class_head *cls;
        uint16_t flags;
        const char *n1, *n2, *text, *n3, *n4, *obj;
        std::vector<uint8_t> want;
    } cases[] = {
        {"char of 10 characters", &chr, nullptr, 0x1, "C", "CHAR", nullptr, nullptr, "ignored",
         nullptr,
         join({le32(0), le32(30), le32(8 + 10 * 65536), le32(7), le16(1), le32(0), le16(1), le16(1),
               le16(4), le16(0), le16(0), str("CCHAR")})},
        {"blob with text and names 3, 4", &blob, nullptr, 0, "B", "BLOB", "T", "S", "TB", nullptr,
         join({le32(12), le32(2147483647), le32(0), le32(7), le16(0), le32(0), le16(1), le16(1),
               le16(4), le16(1), le16(2), str("BBLOBSTB"), le16(1), str("T")})},
        {"dec 24 as 9", &dec24, nullptr, 0, "", "DEC", nullptr, nullptr, nullptr, nullptr,
         join({le32(9), le32(10), le32(2), le32(7), le16(0), le32(0), le16(1), le16(0), le16(3),
               le16(0), le16(0), str("DEC")})},
        {"cursor class as result set, object part", &cls, &cursor, 0x200, "", "", nullptr, nullptr,
         nullptr, "OBJ",
         join({le32(120), le32(0), le32(0), le32(7), le16(0x200), le32(0), le16(1), le16(0),
               le16(0), le16(0), le16(0), le32(42), le16(3), str("OBJ")})},
        {"other class", &cls, &plain, 0, "", "", nullptr, nullptr, nullptr, nullptr,
         join({le32(119), le32(0), le32(0), le32(7), le16(0), le32(0), le16(1), le16(0), le16(0),
               le16(0), le16(0)})},
    };
    for (const Case &c : cases) {
        uint8_t rec[256];
        memset(rec, 0xEE, sizeof rec);
        uint16_t len = 0;
        msg_set_desinfo(rec, c.n2, 7, c.flags, c.n1, c.text, c.t, c.cls, nullptr, nullptr, c.n3,
                        c.n4, 0, 1, &len, 42, c.obj);
        ASSERT_EQ(len, c.want.size()) << c.name;
        EXPECT_EQ(std::vector<uint8_t>(rec, rec + len), c.want) << c.name;
        EXPECT_EQ(rec[len], 0xEE) << c.name;
    }
    uint8_t ids[8] = {};
    uint32_t l = 0;
    EXPECT_EQ(msg_set_db_tab_col_id(ids, 0x01020304, -2, &l), 6);
    EXPECT_EQ(l, 6u);
    EXPECT_EQ(std::vector<uint8_t>(ids, ids + 6), join({le32(0x01020304), le16(0xFFFE)}));
}

TEST(MsgSrv, TypeAdjustments)
{
    struct Case {
        const char *name;
        ntype in;
        int32_t dec, ts, rowid;
        ntype out;
        const char *ret;
    } cases[] = {
        {"dec unconstrained, mode 1",
         {9, 0, 0, 0, nullptr, 0, 0},
         1,
         0,
         0,
         {9, 0, 129, 0, nullptr, 0, 0},
         nullptr},
        {"dec float, mode 0",
         {9, 53, 129, 0, nullptr, 0, 0},
         0,
         0,
         0,
         {9, 0, 0, 0, nullptr, 0, 0},
         "NUMBER"},
        {"dec scaled stays",
         {9, 10, 2, 0, nullptr, 0, 0},
         1,
         0,
         0,
         {9, 10, 2, 0, nullptr, 0, 0},
         nullptr},
        {"timestamp date bit cleared",
         {16, 0, 0x2006, 0, nullptr, 0, 0},
         0,
         0,
         0,
         {16, 0, 6, 0, nullptr, 0, 0},
         nullptr},
        {"timestamp date bit kept",
         {26, 0, 0x2006, 0, nullptr, 0, 0},
         0,
         1,
         0,
         {26, 0, 0x2006, 0, nullptr, 0, 0},
         nullptr},
        {"rowid as bigint",
         {28, 12, 0, 0, nullptr, 0, 0},
         0,
         0,
         1,
         {8, 8, 0, 0, nullptr, 0, 0},
         "BIGINT"},
        {"rowid stays",
         {28, 12, 0, 0, nullptr, 0, 0},
         0,
         0,
         0,
         {28, 12, 0, 0, nullptr, 0, 0},
         nullptr},
        {"json blob as text",
         {12, 100, 0x2000, 0, nullptr, 0, 0},
         0,
         0,
         0,
         {19, 0, 0, 0, nullptr, 0, 0},
         "TEXT"},
        {"jsonb blob as text",
         {12, 100, 0x4000, 0, nullptr, 0, 0},
         0,
         0,
         0,
         {19, 0, 0, 0, nullptr, 0, 0},
         "TEXT"},
        {"plain blob",
         {12, 100, 0, 0, nullptr, 0, 0},
         0,
         0,
         0,
         {12, 100, 0, 0, nullptr, 0, 0},
         nullptr},
        {"null as varchar",
         {29, 0, 0, 0, nullptr, 0, 0},
         0,
         0,
         0,
         {2, 32767, 0, 0, nullptr, 0, 0},
         "VARCAHR"},
        {"int untouched",
         {7, 4, 0, 0, nullptr, 0, 0},
         1,
         1,
         1,
         {7, 4, 0, 0, nullptr, 0, 0},
         nullptr},
    };
    for (const Case &c : cases) {
        ntype t = c.in;
        const char *r = msg_chg_ntype_if_necessary(&t, c.dec, c.ts, c.rowid);
        if (c.ret == nullptr)
            EXPECT_EQ(r, nullptr) << c.name;
        else
            EXPECT_STREQ(r, c.ret) << c.name;
        EXPECT_EQ(t.type, c.out.type) << c.name;
        EXPECT_EQ(t.len, c.out.len) << c.name;
        EXPECT_EQ(t.prec, c.out.prec) << c.name;
    }
}

TEST(MsgSrv, StatementKinds)
{
    // Types that share a code, the ones without a code of their own, and
    // the ends of the range.
    const std::vector<std::pair<std::vector<int32_t>, int16_t>> groups = {
        {{11, 21, 99}, 143},
        {{18, 40, 54}, 139},
        {{22, 101}, 131},
        {{26, 90}, 162},
        {{29, 55}, 146},
        {{77, 100}, 233},
        {{0, 52}, 129},
        {{1, 53}, 133},
        {{15, 27, 39, 42, 46, 74, 120, 121, 123, 1000, 65534, -2}, 187},
        {{-1, 65535}, 127},
        {{119}, 270},
        {{122}, 271},
        {{9}, 128},
        {{73}, 163},
        {{102}, 260},
    };
    for (const auto &g : groups) {
        for (int32_t t : g.first) {
            EXPECT_EQ(msg_cmd_from_stmt_type(t), g.second) << t;
        }
    }
}

} // namespace
