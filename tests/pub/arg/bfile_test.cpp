// BFILE texts and LOB locator texts.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "wv/utl_bfile.h"

namespace
{

// Boundary texts: a 128-character directory and a 256-character file name are accepted, one more
// of either is refused.
const std::string d128(128, 'd'), d129(129, 'd'), f256(256, 'f'), f257(257, 'f');

TEST(Bfile, IsValid)
{
    struct Case {
        std::string text;
        int32_t result;
        uint32_t len; // after the trailing blanks are dropped
        int32_t empty;
    } cases[] = {
        {"DIR:file.txt   ", 1, 12, 0},
        {":file.txt", 1, 9, 1},
        {"DIR:", 1, 4, 1},
        {"DIR:  ", 1, 4, 1},
        {"DIR:a:b", 0, 7, 0},
        {"no colon", 0, 8, 0},
        {"", 0, 0, 0},
        {d128 + ":f", 1, 130, 0},
        {d129 + ":f", 0, 131, 0},
        {"D:" + f256, 1, 258, 0},
        {"D:" + f257, 0, 259, 0},
        {"D:a b", 1, 5, 0}, // inner blanks stay
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.substr(0, 30));
        uint32_t len = static_cast<uint32_t>(c.text.size());
        int32_t empty = -1;
        EXPECT_EQ(utl_is_valid_bfile_str(c.text.data(), &len, &empty), c.result);
        EXPECT_EQ(len, c.len);
        EXPECT_EQ(empty, c.empty);
    }
    // A counted text needs no terminator: bytes past len are not looked at.
    const char counted[] = "DIR:f:junk";
    // Only "DIR:f" is inside the counted length, so the later colon cannot make it invalid.
    uint32_t len = 5;
    int32_t empty = -1;
    EXPECT_EQ(utl_is_valid_bfile_str(counted, &len, &empty), 1);
}

TEST(Bfile, Info)
{
    struct Case {
        std::string text;
        const char *dir, *file;
        int32_t id;
    } cases[] = {
        {"DIR:f:0000000042", "DIR", "f", 42},
        {"DIR:f:  12345678", "DIR", "f", 12345678},
        {"DIR:f:1 2 3 4 5 ", "DIR", "f", 12345},
        {"DIR:f:12345", "DIR", "f", 0},
        {"DIR:f:00000000x1", "DIR", "f", 0},
        {"DIR:f:9999999999", "DIR", "f", 0}, // beyond an i32: no id
        {"DIR:f:2147483647", "DIR", "f", 2147483647},
        {"DIR:f", "DIR", "f", 0},
        {"DIR:", "DIR", "", 0},
        {"nocolon", "", "", 0},
        {d129 + ":f", "", "", 0},
        {d128 + ":f", d128.c_str(), "f", 0},
        {"D:" + f257, "D", "", 0},
        {"D:" + f257 + ":0000000001", "D", "", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.substr(0, 30));
        // The outputs are prefilled with "x", so a case expecting "" shows they are always
        // written.
        char dir[129] = "x", file[257] = "x";
        int32_t id = -1;
        utl_get_bfile_info(c.text.data(), static_cast<uint32_t>(c.text.size()), dir, file, &id);
        EXPECT_STREQ(dir, c.dir);
        EXPECT_STREQ(file, c.file);
        EXPECT_EQ(id, c.id);
    }
}

TEST(Bfile, TruncateId)
{
    struct Case {
        std::string text;
        int32_t result;
        uint16_t len;
    } cases[] = {
        {"DIR:f:0000000042", 0, 5},
        {"DIR:f", 0, 5},
        {"DIR:f:123", EC_INVALID_BFILE_DATA, 5}, // cut before it is refused
        {"DIR:f:12345678x0", EC_INVALID_BFILE_DATA, 5},
        {":f", EC_INVALID_BFILE_DATA, 2},
        {"DIR:", EC_INVALID_BFILE_DATA, 4},
        {"DIR:f:", EC_INVALID_BFILE_DATA, 5},
        {"DIR::0000000042", EC_INVALID_BFILE_DATA, 15},
        {"nocolon", EC_INVALID_BFILE_DATA, 7},
        {d129 + ":f", EC_INVALID_BFILE_DATA, 131},
        {"D:" + f257, EC_INVALID_BFILE_DATA, 259},
        {"D:" + f256 + ":0000000001", 0, 258},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.substr(0, 30));
        uint16_t len = static_cast<uint16_t>(c.text.size());
        EXPECT_EQ(utl_trunc_bfile_id_ex(c.text.data(), &len), c.result);
        EXPECT_EQ(len, c.len);
    }

    struct Plain {
        const char *text;
        uint16_t len;
    } plain[] = {
        {"DIR:f:0000000042", 5},
        {"DIRECTORY:f:1", 11},
        {"DIR:file.txt", 12},
        {"D:f:1", 5}, // shorter than 10: left alone
    };
    for (const Plain &p : plain) {
        uint16_t len = static_cast<uint16_t>(strlen(p.text));
        utl_trunc_bfile_id(p.text, &len);
        EXPECT_EQ(len, p.len) << p.text;
    }
}

TEST(Lob, ColonForm)
{
    struct Case {
        std::string text;
        int32_t result;
        const char *name;
        uint64_t offset;
        int64_t length;
    } cases[] = {
        {"data.lob:1024:-4096", 0, "data.lob", 1024, -4096},
        {"a:0:0", 0, "a", 0, 0},
        {"a:18446744073709551615:9999999999", 0, "a", UINT64_MAX, 9999999999},
        {"a:18446744073709551616:1", EC_LOB_OFFSET, "a", 0, 0}, // beyond 64 bits
        {"data.lob:1024", EC_LOB_FORMAT, "data.lob", 0, 0},
        {"data.lob", EC_LOB_FORMAT, "", 0, 0},
        {"data.lob::5", EC_LOB_OFFSET, "data.lob", 0, 0},
        {"d:123456789012345678901:5", EC_LOB_OFFSET, "d", 0, 0},
        {"d:1x:5", EC_LOB_OFFSET, "d", 0, 0},
        {"d:-1:5", EC_LOB_OFFSET, "d", 0, 0},
        {"data.lob:1:12345678901", EC_LOB_LEN, "data.lob", 1, 0},
        {"data.lob:1:12a", EC_LOB_LEN, "data.lob", 1, 0},
        {"d:1:", EC_LOB_LEN, "d", 1, 0},
        {"d:1:-", EC_LOB_LEN, "d", 1, 0},
        {"d:1:2:3", EC_LOB_LEN, "d", 1, 0},
        {":1:2", EC_LOB_PATH, "", 0, 0},
        {std::string(257, 'n') + ":1:2", EC_LOB_PATH, "", 0, 0},
        {std::string(256, 'n') + ":1:2", 0, nullptr, 1, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.substr(0, 30));
        char name[257] = "";
        uint64_t off = 0;
        int64_t len = 0;
        EXPECT_EQ(utl_lob_get_info(c.text.c_str(), name, &off, &len), c.result);
        // The 256-character name case carries no expected name, so only its numbers are compared.
        if (c.name != nullptr)
            EXPECT_STREQ(name, c.name);
        EXPECT_EQ(off, c.offset);
        EXPECT_EQ(len, c.length);
    }
}

TEST(Lob, DottedForm)
{
    struct Case {
        std::string text;
        int32_t result;
        const char *name;
        uint64_t offset;
        int64_t length;
    } cases[] = {
        {"my.data.lob.1024.-4096/x", 0, "my.data.lob", 1024, -4096},
        {"f.0.0/", 0, "f", 0, 0},
        {"f.7.-/", 0, "f", 7, 0}, // a lone '-' is the length 0
        {"a.1.2", EC_LOB_FORMAT, "", 0, 0},
        {"a/1.2", EC_LOB_FORMAT, "", 0, 0},
        {"a1.2/", EC_LOB_FORMAT, "", 0, 0},
        {"f.1./", EC_LOB_LEN, "", 0, 0},
        {"f.1.x2/", EC_LOB_LEN, "", 0, 0},
        {"f.1.2x/", EC_LOB_LEN, "", 0, 0},
        {"f.1." + std::string(21, '1') + "/", EC_LOB_LEN, "", 0, 0},
        {"f.1.99999999999999999999/", EC_LOB_LEN, "", 0, 0}, // beyond 64 bits
        {"f..2/", EC_LOB_OFFSET, "", 0, 0},
        {"f.-1.2/", EC_LOB_OFFSET, "", 0, 0},
        {".1.2/", EC_LOB_PATH, "", 0, 0},
        {std::string(257, 'n') + ".1.2/", EC_LOB_PATH, "", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.substr(0, 30));
        // The text is copied because the parser writes into it, as the check below shows.
        std::string text = c.text;
        char name[257] = "";
        uint64_t off = 0;
        int64_t len = 0;
        EXPECT_EQ(utl_lob_get_info_db2(text.data(), name, &off, &len), c.result);
        EXPECT_STREQ(name, c.name);
        EXPECT_EQ(off, c.offset);
        EXPECT_EQ(len, c.length);
    }
    // The text is cut at the '/' and the two dots.
    std::string t = "n.a.m.e.5.6/rest";
    char name[257];
    uint64_t off = 0;
    int64_t len = 0;
    ASSERT_EQ(utl_lob_get_info_db2(t.data(), name, &off, &len), 0);
    // The '/' and the last two dots become terminators, so the name keeps its inner dots and the
    // rest of the text follows unchanged.
    EXPECT_EQ(t, std::string("n.a.m.e\0"
                             "5\0"
                             "6\0"
                             "rest",
                             16));
}

} // namespace
