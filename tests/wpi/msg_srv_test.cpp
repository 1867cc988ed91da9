// The server-side writers against the client's readers and hand-laid bytes.
#include <gtest/gtest.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "base/codec.h"
#include "wpi/core/msgbuf.h"
#include "wpi/wire/response.h"
#include "wv/msg_srv.h"

namespace msg_srv_test
{
namespace
{

// Each test case builds its own Buf, so a msgbuf starts freshly initialised as MSGBUF_KIND_OTHER
// and has its tail released when the case ends; one case's reply never reaches the next.
struct Buf {
    std::unique_ptr<msgbuf> b{new msgbuf};
    Buf() { msgbuf_init(b.get(), MSGBUF_KIND_OTHER); }
    ~Buf() { msgbuf_free_tail(b.get()); }
};

TEST(MsgSrv, ErrorBlockWriterToReader)
{
    // The two strings sit on either side of the raft-prefix limit the cases pin down: 1,799 bytes
    // still get the prefix, while 1,800 bytes are written bare.
    std::string long_text(1800, 'x');
    std::string just_under(1799, 'y');
    // end is the offset the writer returns when it starts at 0. read is what the reader hands
    // back. s1 is never returned by the reader. Traced from the cases, the block has 80 bytes
    // before the text: "abc" ends at 80 + 3 = 83, and the raft case "a" ends at 80 + 16 + 1 = 97
    // because "[raft:3, inst:1]" is 16 characters. An empty text gets no prefix and ends at 80.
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
        // Both writers get two "" strings between s1 and the text in every case. The raft writer
        // also gets raft 3 and inst 1, which produce the prefix.
        int32_t end =
            c.raft ? msg_set_errmsg_with_raft_info(b.b->recv_inline, 0, c.s1, "", "", c.text, 3, 1)
                   : msg_set_errmsg(b.b->recv_inline, 0, c.s1, "", "", c.text);
        EXPECT_EQ(end, c.end) << c.name;
        // reply_len is set to the writer's end, so the reader sees exactly the bytes that were
        // written.
        b.b->reply_len = static_cast<uint32_t>(end);
        char dst[WPI_ERRMSG_TEXT_MAX + 1];
        wpi_cnvt_info cv{1, 1, 1, 1, 0, 0};
        // The reader returns the same end offset the writer produced, which shows it consumes the
        // whole block.
        EXPECT_EQ(wpi_resp_get_err_msg(b.b.get(), &cv, dst), end) << c.name;
        EXPECT_EQ(std::string(dst), c.read) << c.name;
    }
    // raft and inst are taken as their low 16 bits, unsigned.
    Buf b;
    // 0x10005 keeps its low 16 bits, 5. -1 keeps 0xFFFF, which prints as 65535.
    int32_t end = msg_set_errmsg_with_raft_info(b.b->recv_inline, 0, "", "", "", "z", 0x10005, -1);
    b.b->reply_len = static_cast<uint32_t>(end);
    char dst[WPI_ERRMSG_TEXT_MAX + 1];
    wpi_cnvt_info cv{1, 1, 1, 1, 0, 0};
    wpi_resp_get_err_msg(b.b.get(), &cv, dst);
    EXPECT_STREQ(dst, "[raft:5, inst:65535]z");
}

// Lays v out least significant byte first, so 0x01020304 becomes 04 03 02 01, as the records
// expect.
std::vector<uint8_t> le32(uint32_t v)
{
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}
std::vector<uint8_t> le16(uint16_t v)
{
    return {uint8_t(v), uint8_t(v >> 8)};
}
// Copies the characters without the terminator, since the records carry names as bare bytes after
// length fields.
std::vector<uint8_t> str(const char *s)
{
    return std::vector<uint8_t>(s, s + strlen(s));
}
// Concatenates the parts in order to make one expected record.
std::vector<uint8_t> join(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out;
    for (const auto &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(MsgSrv, DescriptorRecords)
{
    // chr's third and fourth values are packed into one 32-bit field: 8 in the low half and 10 in
    // the high half, giving 8 + 10 * 65536 = 655368.
    ntype chr{0, 30, 8, 10, nullptr, 0, 0};
    // The blob's length of 100 is written as 2147483647.
    ntype blob{12, 100, 0, 0, nullptr, 0, 0};
    // Type 24 is written as type 9.
    ntype dec24{24, 10, 2, 0, nullptr, 0, 0};
    // Type 119 becomes 120 with flag 0x200 and an object part (le32 42, le16 length, name) only
    // when the class head's first value is 2. With 1, it stays 119 and has no object part.
    ntype cls{119, 0, 0, 0, nullptr, 0, 0};
    ntype_class_head cursor{2, nullptr};
    ntype_class_head plain{1, nullptr};
    // The expected layout is: type, length, packed precision, the 7 passed in, flags, constant
    // fields, the lengths of names 1 to 4, the names themselves, then a length-prefixed text. Name
    // 4 counts only when name 3 is present: "ignored" gives length 0 in the char case.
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
        // The 0xEE fill lets the check after the comparison catch any byte written past len.
        memset(rec, 0xEE, sizeof rec);
        uint16_t len = 0;
        msg_set_desinfo(rec, c.n2, 7, c.flags, c.n1, c.text, c.t, c.cls, nullptr, nullptr, c.n3,
                        c.n4, 0, 1, &len, 42, c.obj);
        // Stops the case before the byte comparison when the length already differs.
        ASSERT_EQ(len, c.want.size()) << c.name;
        EXPECT_EQ(std::vector<uint8_t>(rec, rec + len), c.want) << c.name;
        EXPECT_EQ(rec[len], 0xEE) << c.name;
    }
    uint8_t ids[8] = {};
    uint32_t l = 0;
    // The 32-bit id is followed by the low 16 bits of -2, which is 0xFFFE. Both the return value
    // and l come to 4 + 2 = 6.
    EXPECT_EQ(msg_set_db_tab_col_id(ids, 0x01020304, -2, &l), 6);
    EXPECT_EQ(l, 6u);
    EXPECT_EQ(std::vector<uint8_t>(ids, ids + 6), join({le32(0x01020304), le16(0xFFFE)}));
}

// Parameter and column records from the plan's descriptions, against
// records laid by hand from the reader's table.
TEST(MsgSrv, ParameterRecords)
{
    ntype int4{7, 4, 0, 0, nullptr, 0, 0};
    // Precision 129 on type 9 is the float marker. With dec_mode 0 it becomes precision 0 with
    // type name NUMBER, as TypeAdjustments also shows.
    ntype dec_float{9, 0, 129, 0, nullptr, 0, 0};
    // With rowid_mode 1, type 28 is written as type 8 with length 8 and type name BIGINT.
    ntype rowid{28, 12, 0, 0, nullptr, 0, 0};
    ntype null_t{29, 1, 0, 0, nullptr, 0, 0};
    ntype_class_head plain_cls{1, nullptr};
    // The fields are the object's ntype, its type name, a 32-bit id and a full name. These are
    // written after the record only when obj_mode is set.
    msg_obj_type obj{{119, 0, 0, 0, &plain_cls, 0, 0}, "POINT", 1234, "SYS.POINT"};
    // Type 29 is adjusted to type 2 with length 32767, so the record carries the replacement name
    // from msg_chg_ntype_if_necessary rather than "ANY".
    msg_obj_type obj_null{null_t, "ANY", 9, "X"};
    struct Case {
        const char *name;
        msg_para_desc p;
        int32_t dec_mode, rowid_mode, obj_mode;
        // The three set flags of the first case give 0x118. The second flag alone gives 0x8, as in
        // the ROWID case. The seventh and eighth description values appear as the fourth le32 and
        // the first le16 after the flags.
        std::vector<uint8_t> want;
    } cases[] = {
        {"three flags, own type name",
         {int4, "INT", "P1", 1, 1, 1, 3, 5, nullptr},
         1,
         0,
         0,
         join({le32(7), le32(4), le32(0), le32(3), le16(0x118), le32(0), le16(5), le16(2), le16(3),
               le16(0), le16(0), str("P1INT")})},
        {"no name; FLOAT marker read as NUMBER with dec_mode 0",
         {dec_float, "DEC", nullptr, 0, 0, 0, 0, 0, nullptr},
         0,
         0,
         0,
         join({le32(9), le32(0), le32(0), le32(0), le16(0), le32(0), le16(0), le16(0), le16(6),
               le16(0), le16(0), str("NUMBER")})},
        {"ROWID as BIGINT",
         {rowid, "ROWID", "R", 0, 1, 0, 1, 2, nullptr},
         1,
         1,
         0,
         join({le32(8), le32(8), le32(0), le32(1), le16(0x8), le32(0), le16(2), le16(1), le16(6),
               le16(0), le16(0), str("RBIGINT")})},
        {"object record without obj_mode: the plain type",
         {int4, "INT", "O", 0, 0, 0, 0, 0, &obj},
         1,
         0,
         0,
         join({le32(7), le32(4), le32(0), le32(0), le16(0), le32(0), le16(0), le16(1), le16(3),
               le16(0), le16(0), str("OINT")})},
        {"object record with obj_mode",
         {int4, "INT", "O", 0, 0, 0, 0, 0, &obj},
         1,
         0,
         1,
         join({le32(119), le32(0), le32(0), le32(0), le16(0x200), le32(0), le16(0), le16(1),
               le16(5), le16(0), le16(0), str("OPOINT"), le32(1234), le16(9), str("SYS.POINT")})},
        {"object record whose type is adjusted: the adjusted name",
         {int4, "INT", "", 0, 0, 0, 0, 0, &obj_null},
         1,
         0,
         1,
         join({le32(2), le32(32767), le32(0), le32(0), le16(0x200), le32(0), le16(0), le16(0),
               le16(7), le16(0), le16(0), str("VARCAHR"), le32(9), le16(1), str("X")})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t msg[512];
        memset(msg, 0xEE, sizeof msg);
        // The record is written at offset 100 and the end offset is returned. The bytes at 99 and
        // at end must keep their 0xEE fill.
        int32_t end = msg_fill_para_desc(msg, 100, &c.p, c.dec_mode, 0, c.rowid_mode, c.obj_mode);
        ASSERT_EQ(end, 100 + static_cast<int32_t>(c.want.size()));
        EXPECT_EQ(std::vector<uint8_t>(msg + 100, msg + end), c.want);
        EXPECT_EQ(msg[99], 0xEE);
        EXPECT_EQ(msg[end], 0xEE);
    }
}

TEST(MsgSrv, ColumnRecords)
{
    ntype chr{0, 30, 8, 10, nullptr, 0, 0};
    // Precision 0x2000 turns the blob into TEXT, type 19. In a column record it still reports
    // length 2147483647.
    ntype blob{12, 100, 0x2000, 0, nullptr, 0, 0};
    // Bit 0x2000 of the timestamp precision survives only with ts_mode 1. With ts_mode 0 the
    // precision drops to 6.
    ntype ts{16, 8, 0x2006, 0, nullptr, 0, 0};
    ntype_class_head cursor{2, nullptr};
    msg_obj_type cur{{119, 0, 0, 0, &cursor, 0, 0}, "CUR", 77, "C"};
    struct Case {
        const char *name;
        msg_col_desc c;
        int32_t with_text, ts_mode, obj_mode;
        // The traced rules are: the label (name 2) is written length-prefixed only when with_text
        // is set, and as le16(0) if the column has no label. Name 4 is written only beside name 3.
        // A set sixth value puts the two ids right after the record, before any object part.
        std::vector<uint8_t> want;
    } cases[] = {
        {"char of 10 characters, label and names 3 and 4",
         {chr, "CHAR", {"C1", "LBL", "S", "T"}, 1, 0, 0, 0, 0, 11, nullptr},
         1,
         0,
         0,
         join({le32(0), le32(30), le32(8 + 10 * 65536), le32(11), le16(0x5), le32(0), le16(1),
               le16(2), le16(4), le16(1), le16(1), str("C1CHARST"), le16(3), str("LBL")})},
        {"no label without with_text; name 4 alone is not written",
         {chr, "CHAR", {"C1", "LBL", nullptr, "T"}, 2, 1, 0, 0, 0, 0, nullptr},
         0,
         0,
         0,
         join({le32(0), le32(30), le32(8 + 10 * 65536), le32(0), le16(0), le32(0), le16(1), le16(2),
               le16(4), le16(0), le16(0), str("C1CHAR")})},
        {"empty label when the column has none",
         {chr, "CHAR", {"C", nullptr, nullptr, nullptr}, 0, 1, 0, 0, 0, 0, nullptr},
         1,
         0,
         0,
         join({le32(0), le32(30), le32(8 + 10 * 65536), le32(0), le16(0), le32(0), le16(1), le16(1),
               le16(4), le16(0), le16(0), str("CCHAR"), le16(0)})},
        {"text BLOB with ids after the record",
         {blob, "BLOB", {"B", nullptr, nullptr, nullptr}, 0, 0, 1, 0x01020304, -2, 0, nullptr},
         0,
         0,
         0,
         join({le32(19), le32(2147483647), le32(0), le32(0), le16(0x6), le32(0), le16(1), le16(1),
               le16(4), le16(0), le16(0), str("BTEXT"), le32(0x01020304), le16(0xFFFE)})},
        {"ids before the object part",
         {ts, "TIMESTAMP", {"K", "L", nullptr, nullptr}, 1, 1, 1, 5, 6, 0, &cur},
         1,
         0,
         1,
         join({le32(120), le32(0), le32(0), le32(0), le16(0x203), le32(0), le16(1), le16(1),
               le16(3), le16(0), le16(0), str("KCUR"), le16(1), str("L"), le32(5), le16(6),
               le32(77), le16(1), str("C")})},
        {"timestamp bit kept with ts_mode 1",
         {ts, "TIMESTAMP", {"K", nullptr, nullptr, nullptr}, 0, 1, 0, 0, 0, 0, &cur},
         0,
         1,
         0,
         join({le32(16), le32(8), le32(0x2006), le32(0), le16(0), le32(0), le16(1), le16(1),
               le16(9), le16(0), le16(0), str("KTIMESTAMP")})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t msg[512];
        memset(msg, 0xEE, sizeof msg);
        int32_t pos = 64;
        // pos is advanced in place from 64 past the record, so the end can be checked against the
        // expected size.
        msg_fill_col_desc_by_pln(msg, &pos, &c.c, c.with_text, 1, c.ts_mode, 0, c.obj_mode);
        ASSERT_EQ(pos, 64 + static_cast<int32_t>(c.want.size()));
        EXPECT_EQ(std::vector<uint8_t>(msg + 64, msg + pos), c.want);
        EXPECT_EQ(msg[pos], 0xEE);
    }
    // ts_mode 0 clears the bit.
    msg_col_desc c{ts, "TIMESTAMP", {"K", nullptr, nullptr, nullptr}, 0, 1, 0, 0, 0, 0, nullptr};
    uint8_t msg[128];
    int32_t pos = 0;
    msg_fill_col_desc_by_pln(msg, &pos, &c, 0, 1, 0, 0, 0);
    // Offset 8 is the third 32-bit field, the precision. Its 0x2006 becomes 0x6 here.
    EXPECT_EQ(wv::load_le32(msg + 8), 0x6u);
}

// msg_chg_ntype_if_necessary edits the ntype in place. It returns a replacement type name, or null
// when the name stays. Only type, length and precision are compared.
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

// msg_cmd_from_stmt_type folds statement types into int16 codes. The results agree with taking the
// low 16 bits: -1 and 65535 both give 127, and -2 and 65534 both give 187, the code shared by
// types with no code of their own.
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
            // The failing statement type is printed with the error.
            EXPECT_EQ(msg_cmd_from_stmt_type(t), g.second) << t;
        }
    }
}

} // namespace
} // namespace msg_srv_test
