// Object type descriptions: reading the server's form (hand-laid bytes, cut
// short, too deep, too long, out of memory), writing the client's and the
// compact forms, and the walks over trees.
#include <gtest/gtest.h>

#include "alloc_fault.h"
#include "obj_support.h"
#include "base/codec.h"
#include "wpi/core/msgbuf.h"

namespace obj_type_test
{
namespace
{

using namespace otest;

// Callers pass only trees whose code is 119 (classes and collections), and the result reads
// type_desc as a class description.
const wpi_cls_desc *cls_of(const dtype_info *t)
{
    return static_cast<const wpi_cls_desc *>(t->type_desc);
}

// The buffer is sized with wpi_calc_type_desc_len; the check that wpi_get_type_desc writes exactly
// that many bytes is a soft one, so the sized buffer comes back even on a mismatch.
Bytes compact_of(const dtype_info *t)
{
    Bytes b(wpi_calc_type_desc_len(t));
    EXPECT_EQ(wpi_get_type_desc(t, b.data()), b.size());
    return b;
}

// This is a two-pass write: with a null buffer wpi_type_pack_to returns the size, and the second
// pass must fill exactly that many bytes. The level defaults to 9, the same msg_version the
// message-buffer test sets.
Bytes client_form(const dtype_info *t, uint16_t level = 9)
{
    Bytes b(wpi_type_pack_to(level, nullptr, t));
    EXPECT_EQ(wpi_type_pack_to(level, b.data(), t), b.size());
    return b;
}

// A class of every kind of member, for the walks below.
Bytes rich()
{
    // The seven members, by index 0 to 6, are INT, VARCHAR(20), record ADDR, ARRAY TAGS, SARRAY
    // PAIR of 2, index table NOTES (word 77, VARCHAR(30) values keyed by VARCHAR(16)), and VARRAY
    // LIST of class ITEM.
    return cls("PERSON",
               {INT(), VARCHAR(20), record("ADDR", {VARCHAR(10), INT()}), array("TAGS", VARCHAR(8)),
                sarray("PAIR", 2, INT()), coll("NOTES", 3, 77, VARCHAR(30), VARCHAR(16)),
                coll("LIST", 1, 5, cls("ITEM", {INT()}))});
}

TEST(ObjType, ReadsEachKindAndStopsAfterIt)
{
    Bytes b = rich();
    // The extra byte shows that the reader stops at the end of the description: off must land just
    // before it, at size - 1.
    b.push_back(0x5A); // what follows the description is not read
    dtype_info t{};
    uint32_t off = 0;
    // 70000 is the return every test here takes as a built tree, and off has been advanced past
    // the description.
    ASSERT_EQ(wpi_type_unpack(b.data(), static_cast<uint32_t>(b.size()), &off, &t), 70000);
    EXPECT_EQ(off, b.size() - 1);
    const wpi_cls_desc *c = cls_of(&t);
    EXPECT_STREQ(c->head.name, "PERSON");
    EXPECT_EQ(c->head.schema_id, 150);
    EXPECT_EQ(c->head.kind, 0);
    EXPECT_EQ(c->attr, 0x11);
    EXPECT_EQ(c->decl_count, 7u);
    EXPECT_EQ(c->flds.count, 7);
    // The server form carries no schema text, so the class's schema stays empty.
    EXPECT_EQ(c->schema[0], '\0');

    dtype_info *f = nullptr;
    // Index 2 is the ADDR record, whose code 121 is checked before the cast.
    wpi_get_obj_nth_fld_type(&t, 2, &f);
    ASSERT_EQ(f->type, 121);
    EXPECT_STREQ(static_cast<wpi_record_desc *>(f->type_desc)->name, "ADDR");
    EXPECT_EQ(static_cast<wpi_record_desc *>(f->type_desc)->count, 2);
    wpi_get_obj_nth_fld_type(&t, 4, &f);
    ASSERT_EQ(f->type, 122);
    EXPECT_EQ(static_cast<wpi_array_desc *>(f->type_desc)->count, 2);
    wpi_get_obj_nth_fld_type(&t, 3, &f);
    ASSERT_EQ(f->type, 117);
    EXPECT_EQ(static_cast<wpi_array_desc *>(f->type_desc)->count, 0); // ARRAY: no fixed size
    wpi_get_obj_nth_fld_type(&t, 5, &f);
    // A collection is a class tree with a non-null coll part. Its three header words, kind, word,
    // key and element come straight from coll("NOTES", 3, 77, ...).
    const wpi_coll_desc *co = cls_of(f)->coll;
    ASSERT_NE(co, nullptr);
    EXPECT_EQ(co->head1, 0x0A0B0C0D);
    EXPECT_EQ(co->head2, 0x01020304);
    EXPECT_EQ(co->head3, 0x0506);
    EXPECT_EQ(co->kind, 3);
    EXPECT_EQ(co->word, 77);
    // Key type 2 and length 16 come from the VARCHAR(16) key, and element length 30 from
    // VARCHAR(30).
    EXPECT_EQ(co->key.type, 2);
    EXPECT_EQ(co->key.length, 16);
    EXPECT_EQ(co->elem.length, 30);
    wpi_get_obj_nth_fld_type(&t, 6, &f);
    EXPECT_EQ(cls_of(f)->coll->key.type, 0); // only index tables carry a key
    EXPECT_EQ(cls_of(f)->coll->elem.type, 119);
    // Freeing resets type_desc to null.
    wpi_free_type_desc(&t);
    EXPECT_EQ(t.type_desc, nullptr);
}

TEST(ObjType, LengthInCharacters)
{
    struct Case {
        Bytes form;
        int32_t chars;
    } cases[] = {
        {plain(2, 512, 6), 0}, // the BFILE form of VARCHAR
        {plain(2, 512, 0x10006), 0}, {plain(2, 512, 7), 512}, {plain(2, 511, 6), 511},
        {plain(0, 9, 0), 9},         {plain(1, 3, 0), 3},     {plain(7, 4, 0), 0},
    };
    // In these cases scale 7 counts characters at length 512, scale 6 does so at 511 but not at
    // 512 (gives 0), and 0x10006 at 512 also gives 0. Codes 0 and 1 take their length, and INT
    // gets 0.
    for (const Case &c : cases) {
        Type t(c.form);
        ASSERT_EQ(t.rc, 70000);
        // On a failure the message prints code, length and scale, so the case can be told apart.
        EXPECT_EQ(t->char_length, c.chars) << t->type << " " << t->length << " " << t->scale;
    }
}

TEST(ObjType, RefusedFormsLeaveNothing)
{
    struct Case {
        const char *what;
        Bytes form;
        int32_t rc;
    } cases[] = {
        {"BOOLEAN field", cls("C", {INT(), plain(13, 1, 0)}), WPI_ERR_BOOLEAN_TYPE},
        {"unknown code", record("R", {plain(99, 1, 0)}), WPI_ERR_UNKNOWN_TYPE},
        {"name of 129 bytes", cls(std::string(129, 'N'), {INT()}), WPI_ERR_INVALID_MSG},
        {"field name of 129 bytes", cls("C", {array(std::string(129, 'A'), INT())}),
         WPI_ERR_INVALID_MSG},
        {"empty input", {}, WPI_ERR_INVALID_MSG},
        {"count past the bytes", record("R", std::vector<Bytes>(3, INT())), 0},
    };
    // The last case claims 60000 fields over three.
    cases[5].form[4 + 2 + 1 + 16] = 0x60;
    // Offset 4 + 2 + 1 + 16 = 23 steps over the code word, the name length, the one-byte name "R"
    // and the four ignored words, reaching the 16-bit field count. Low byte 0x60 and high byte
    // 0xEA make 0xEA60 = 60000, yet only three INT descriptions follow.
    cases[5].form[4 + 2 + 1 + 17] = 0xEA;
    // The expected code is set here because the initializer held 0 for this case until its bytes
    // were patched.
    cases[5].rc = WPI_ERR_INVALID_MSG;
    // Every refused form must return its error with type_desc null and off still 0, so a failed
    // read neither keeps memory nor consumes input.
    for (const Case &c : cases) {
        dtype_info t{};
        uint32_t off = 0;
        EXPECT_EQ(wpi_type_unpack(c.form.data(), static_cast<uint32_t>(c.form.size()), &off, &t),
                  c.rc)
            << c.what;
        EXPECT_EQ(t.type_desc, nullptr) << c.what;
        EXPECT_EQ(off, 0u) << c.what;
    }
    // A 128-byte name is the longest accepted. Against the 129-byte cases above, this pins the
    // limit exactly.
    Type ok(cls(std::string(128, 'N'), {INT()}));
    EXPECT_EQ(ok.rc, 70000);
    EXPECT_EQ(strlen(cls_of(ok.get())->head.name), 128u);
}

TEST(ObjType, EveryCutPointIsRefused)
{
    const Bytes full = rich();
    // Every strict prefix, the empty one included, must be refused, because each cut falls inside
    // some field or count.
    for (size_t n = 0; n < full.size(); n++) {
        Bytes cut(full.begin(), full.begin() + static_cast<long>(n));
        dtype_info t{};
        uint32_t off = 0;
        // ASSERT stops at the first bad cut, and n in the message names it.
        ASSERT_EQ(wpi_type_unpack(cut.data(), static_cast<uint32_t>(n), &off, &t),
                  WPI_ERR_INVALID_MSG)
            << n;
        ASSERT_EQ(t.type_desc, nullptr) << n;
    }
}

TEST(ObjType, NestingDepth)
{
    // This wraps INT in n ARRAY levels, so nest(64) has 64 ARRAY descriptions around one INT.
    auto nest = [](int n) {
        Bytes b = INT();
        for (int i = 0; i < n; i++)
            b = array("A", b);
        return b;
    };
    // 64 levels read and 65 are refused, which pins the depth limit for ARRAY.
    Type d64(nest(64));
    EXPECT_EQ(d64.rc, 70000);
    Type d65(nest(65));
    EXPECT_EQ(d65.rc, WPI_ERR_INVALID_MSG);
    EXPECT_EQ(d65->type_desc, nullptr);
    // Records nest the same way.
    Bytes r = INT();
    // Each record holds an INT and the next record, giving 65 record levels, which must hit the
    // same limit.
    for (int i = 0; i < 65; i++)
        r = record("R", {INT(), r});
    Type rr(r);
    EXPECT_EQ(rr.rc, WPI_ERR_INVALID_MSG);
}

TEST(ObjType, MemoryRunningOutReleasesWhatWasBuilt)
{
    const Bytes full = rich();
    // n rises until the unpack succeeds. Every earlier run must fail with out-of-memory and leave
    // type_desc null, which checks cleanup after a failure at each allocation step.
    for (int n = 0;; n++) {
        dtype_info t{};
        uint32_t off = 0;
        int32_t rc;
        {
            // The block limits the fault scope to the unpack call alone, so the checks and the
            // free after it run outside it.
            allocfault::Scope fail(n);
            rc = wpi_type_unpack(full.data(), static_cast<uint32_t>(full.size()), &off, &t);
        }
        if (rc == 70000) {
            wpi_free_type_desc(&t);
            // Success only after n passes 10 shows that the scope did cut into the earlier runs of
            // this many-member tree.
            EXPECT_GT(n, 10);
            break;
        }
        ASSERT_EQ(rc, WPI_ERR_OUT_OF_MEMORY) << n;
        ASSERT_EQ(t.type_desc, nullptr) << n;
    }
}

TEST(ObjType, ClientFormBytes)
{
    // A record's client form is its code and name, two zero words where the server form had four
    // ignored ones, the field count, then each field in plain form.
    Type r(record("REC", {INT(), VARCHAR(5)}));
    Bytes want;
    put32(want, 121);
    put_name(want, "REC");
    put32(want, 0);
    put32(want, 0);
    put16(want, 2);
    want = cat({want, plain(7, 4, 0), plain(2, 5, 0)});
    EXPECT_EQ(client_form(r.get()), want);

    // A class is written with code, name, kind and attribute only; its schema id and fields are
    // not sent.
    Type c(cls("CL", {INT(), INT()}, 150, 0x33));
    want.clear();
    put32(want, 119);
    put_name(want, "CL");
    put32(want, 0);    // kind
    put32(want, 0x33); // attribute word; no fields follow
    EXPECT_EQ(client_form(c.get()), want);

    // A VARRAY keeps its kind 4, the 0x22 word and the three header words, but its collection
    // kind, word and element are not written.
    Type v(coll("VA", 1, 9, INT()));
    want.clear();
    put32(want, 119);
    put_name(want, "VA");
    put32(want, 4);
    put32(want, 0x22);
    put32(want, 0x0A0B0C0D);
    put32(want, 0x01020304);
    put16(want, 0x0506);
    EXPECT_EQ(client_form(v.get()), want);

    // A SARRAY is written as code, name, two zero words, its size 3, and then its element.
    Type s(sarray("SA", 3, INT()));
    want.clear();
    put32(want, 122);
    put_name(want, "SA");
    put32(want, 0);
    put32(want, 0);
    put32(want, 3);
    want = cat({want, INT()});
    EXPECT_EQ(client_form(s.get()), want);
}

TEST(ObjType, ClientFormSizes)
{
    struct Case {
        Bytes form;
        uint32_t size;
    } cases[] = {
        {INT(), 12},
        {cls("ABCD", {INT(), INT(), INT()}), 4 + 14},
        {coll("ABCD", 3, 1, INT(), VARCHAR(3)), 4 + 24},
        {record("ABCD", {}), 4 + 16},
        {record("ABCD", {INT(), VARCHAR(3)}), 4 + 16 + 24},
        {array("ABCD", INT()), 4 + 18 + 12},
        {sarray("ABCD", 4, array("X", INT())), 4 + 18 + 1 + 18 + 12},
    };
    // The sizes add up by part. Code 4, name length 2, and the name bytes come first. A class adds
    // kind and attribute (18 for "ABCD"). A collection adds 10 more header bytes (28). A record
    // adds two words and a 2-byte count (20), plus 12 per plain field. ARRAY and SARRAY add three
    // words (22) before their element, and the nested "X" array adds 4 + 2 + 1 + 12.
    for (const Case &c : cases) {
        Type t(c.form);
        ASSERT_EQ(t.rc, 70000);
        EXPECT_EQ(wpi_type_pack_to(9, nullptr, t.get()), c.size);
    }
}

TEST(ObjType, FloatDecimalForOldServers)
{
    // The fields in order are code 9, length 53, scale 129, no description, and char_length 0.
    dtype_info f{9, 53, 129, nullptr, 0};
    // At levels 0 and 1 the length word becomes 20 and the scale 0. From level 2 on, 53 and 129
    // pass unchanged; the size stays 12 throughout.
    for (uint16_t level : {0, 1, 2, 9}) {
        Bytes b = client_form(&f, level);
        ASSERT_EQ(b.size(), 12u);
        // Offsets 4 and 8 are the length and scale words that follow the 4-byte code.
        EXPECT_EQ(wv::load_le32(b.data() + 4), level <= 1 ? 20u : 53u) << level;
        EXPECT_EQ(wv::load_le32(b.data() + 8), level <= 1 ? 0u : 129u) << level;
    }
}

TEST(ObjType, PackThroughMessageBuffer)
{
    Type t(rich());
    std::unique_ptr<msgbuf> buf{new msgbuf};
    msgbuf_init(buf.get(), MSGBUF_KIND_OTHER);
    auto con = std::make_unique<wpi_con>();
    // Level 9 matches client_form's default, so the bytes sent must equal the direct write.
    con->msg_version = 9;
    // Whatever the buffer already held before packing is kept out of both the count and the
    // comparison.
    uint32_t before = buf->written;
    int32_t n = wpi_type_pack(con.get(), buf.get(), t.get());
    ASSERT_EQ(static_cast<uint32_t>(n), buf->written - before);
    Bytes sent(buf->written);
    msgbuf_copy_out(buf.get(), sent.data());
    EXPECT_EQ(Bytes(sent.begin() + before, sent.end()), client_form(t.get()));
    // This releases the buffer's chained storage; the msgbuf struct itself goes with the
    // unique_ptr.
    msgbuf_free_tail(buf.get());
}

TEST(ObjType, CompactForm)
{
    Type one(cls("C", {INT()}));
    // Class code 119 in two bytes, a flag byte 0, field count 1, then the INT as code 7, length 4
    // and scale 0, each in two bytes.
    const uint8_t want[] = {119, 0, 0, 1, 0, 7, 0, 4, 0, 0, 0};
    EXPECT_EQ(compact_of(one.get()), Bytes(want, want + sizeof want));

    struct Case {
        Bytes form;
        uint32_t len;
    } cases[] = {
        {INT(), 6},
        {plain(12, 100, 0), 6},
        {array("A", INT()), 2 + 6},
        {sarray("S", 2, INT()), 6 + 6},
        {record("R", {INT(), INT()}), 4 + 12},
        {cls("C", {}), 5},
        {coll("V", 1, 1, INT()), 9 + 6},
        {coll("I", 3, 1, INT(), VARCHAR(4)), 9 + 6 + 6},
        {rich(), 0},
    };
    // The cases give these sizes: a plain type 6 (code, length and scale, two bytes each) and an
    // empty class 5. A record takes 4 before its fields, an ARRAY 2 and a SARRAY 6 before their
    // element. A collection takes 9 before its element and, for an index table, its key. For
    // rich() only compact_of's own length check applies.
    for (const Case &c : cases) {
        Type t(c.form);
        ASSERT_EQ(t.rc, 70000);
        Bytes b = compact_of(t.get());
        if (c.len != 0) {
            EXPECT_EQ(b.size(), c.len);
        }
    }
    // A BLOB that is no object is written without its length.
    Type blob(plain(12, 100, 3));
    // Code 12 with scale 3 keeps only its code: length and scale are both written as 0, unlike
    // plain(12, 100, 0) above.
    const uint8_t bw[] = {12, 0, 0, 0, 0, 0};
    EXPECT_EQ(compact_of(blob.get()), Bytes(bw, bw + 6));
    // Text types with a length in characters write that length.
    dtype_info vc{2, 40, 7, nullptr, 10};
    // With scale 7 the character length 10 is written instead of the byte length 40.
    EXPECT_EQ(compact_of(&vc), (Bytes{2, 0, 10, 0, 7, 0}));
    dtype_info vb{2, 40, 0x30006, nullptr, 10};
    // With scale 0x30006 the byte length 40 is written, and the scale word shows only its low 16
    // bits, 6.
    EXPECT_EQ(compact_of(&vb), (Bytes{2, 0, 40, 0, 6, 0}));
}

TEST(ObjType, ClassDataValidity)
{
    Type t(cls("C", {INT()}));
    Bytes d = compact_of(t.get());
    // This builds a stored value: tag, description length, description, then the given number of
    // 0xAB value bytes.
    auto data = [&](uint32_t magic, const Bytes &desc, size_t value) {
        Bytes b;
        put32(b, magic);
        put32(b, static_cast<uint32_t>(desc.size()));
        b = cat({b, desc});
        b.insert(b.end(), value, 0xAB);
        return b;
    };
    Bytes other = d;
    // Flipping one bit in the last byte leaves the length intact but makes the description differ
    // from the type's.
    other.back() ^= 1;
    struct Case {
        const char *what;
        Bytes b;
        uint8_t want;
    } cases[] = {
        {"valid", data(WPI_OBJ_MAGIC, d, 1), 1},
        {"no value bytes", data(WPI_OBJ_MAGIC, d, 0), 0},
        {"wrong tag", data(WPI_OBJ_MAGIC + 1, d, 4), 0},
        {"one description byte differs", data(WPI_OBJ_MAGIC, other, 4), 2},
        {"shorter than a header", Bytes{0xFF, 0xE4}, 0},
    };
    for (const Case &c : cases) {
        uint8_t *desc = nullptr;
        uint32_t dl = 0;
        // The result is 1 when valid, 0 when the value is missing, the tag is wrong or the input
        // is too short, and 2 when only the description differs.
        uint8_t r = wpi_is_valid_cls_data(c.b.data(), static_cast<int32_t>(c.b.size()), t.get(),
                                          &desc, &dl);
        EXPECT_EQ(r, c.want) << c.what;
        // In every case dl is the type's compact length, whatever the input held.
        EXPECT_EQ(dl, d.size()) << c.what;
        if (r == 1) {
            EXPECT_EQ(desc, c.b.data());
        } else {
            // When not valid, desc is a fresh copy of the type's compact description, which the
            // caller frees with wpi_obj_free_bytes. When valid, desc points into the input.
            ASSERT_NE(desc, nullptr);
            EXPECT_EQ(Bytes(desc, desc + dl), d) << c.what;
            wpi_obj_free_bytes(desc);
        }
    }
}

TEST(ObjType, Adjustability)
{
    auto stored = [](std::initializer_list<uint8_t> b) { return Bytes(b); };
    Type c(cls("C", {INT(), plain(2, 10, 6)}));
    // VARCHAR of 10 with a byte-length scale word: 4 x 10 in UTF-8, 2 x 10
    // otherwise; the stored code is not compared.
    Bytes utf8 = stored({119, 0, 0, 2, 0, 7, 0, 4, 0, 0, 0, 1, 0, 40, 0, 6, 0});
    Bytes gbk = stored({119, 0, 0, 2, 0, 7, 0, 4, 0, 0, 0, 1, 0, 20, 0, 6, 0});
    EXPECT_TRUE(wpi_can_adjust_obj_data(utf8.data(), utf8.size(), c.get(), 1));
    // The stored 40 passes with last argument 1 and fails with 10, while the stored 20 passes with
    // 10, so that argument selects which multiple of 10 is expected.
    EXPECT_FALSE(wpi_can_adjust_obj_data(utf8.data(), utf8.size(), c.get(), 10));
    EXPECT_TRUE(wpi_can_adjust_obj_data(gbk.data(), gbk.size(), c.get(), 10));
    // Counted in characters: the stored length is the type's, the stored
    // scale 0; scale word 8 takes a stored CHAR code.
    Type w7(cls("C", {plain(2, 9, 7)}));
    Bytes s7 = stored({119, 0, 0, 1, 0, 2, 0, 9, 0, 0, 0});
    EXPECT_TRUE(wpi_can_adjust_obj_data(s7.data(), s7.size(), w7.get(), 1));
    Type w8(cls("C", {plain(2, 9, 8)}));
    Bytes s8 = stored({119, 0, 0, 1, 0, 1, 0, 9, 0, 0, 0});
    EXPECT_TRUE(wpi_can_adjust_obj_data(s8.data(), s8.size(), w8.get(), 1));
    // The stored code 2 does not satisfy a scale-8 field, which takes the code 1 form.
    EXPECT_FALSE(wpi_can_adjust_obj_data(s7.data(), s7.size(), w8.get(), 1));
    // Its own description adjusts (no VARCHAR inside: those follow rules of
    // their own, above); cut anywhere it never does.
    Bytes all = cls("ALL", {INT(), plain(6, 2, 0), record("R", {plain(8, 8, 0)}),
                            array("A", plain(12, 0, 0)), sarray("S", 3, INT()),
                            coll("I", 3, 8, INT(), plain(8, 8, 0)),
                            coll("V", 1, 2, cls("E", {INT(), INT()}))});
    // Each description adjusts against itself, and every strict prefix of it is refused.
    for (const Bytes &form : {all, cls("C", {INT()}), record("R", {INT(), plain(11, 8, 0)})}) {
        Type t(form);
        Bytes own = compact_of(t.get());
        EXPECT_TRUE(wpi_can_adjust_obj_data(own.data(), own.size(), t.get(), 1));
        for (size_t n = 0; n < own.size(); n++)
            EXPECT_FALSE(wpi_can_adjust_obj_data(own.data(), n, t.get(), 1)) << n;
    }
    // A field count that differs, a flag byte that differs.
    Type one(cls("C", {INT()}));
    Bytes two = stored({119, 0, 0, 2, 0, 7, 0, 4, 0, 0, 0});
    EXPECT_FALSE(wpi_can_adjust_obj_data(two.data(), two.size(), one.get(), 1));
    // The third byte is the class's flag byte, 0 in every description written here.
    Bytes flag = stored({119, 0, 1, 1, 0, 7, 0, 4, 0, 0, 0});
    EXPECT_FALSE(wpi_can_adjust_obj_data(flag.data(), flag.size(), one.get(), 1));
    // An INT stored where a BIGINT is wanted.
    Type big(cls("C", {plain(8, 8, 0)}));
    // The INT bytes, code 7 and length 4, do not satisfy a field of code 8 with length 8.
    Bytes intf = stored({119, 0, 0, 1, 0, 7, 0, 4, 0, 0, 0});
    EXPECT_FALSE(wpi_can_adjust_obj_data(intf.data(), intf.size(), big.get(), 1));
}

TEST(ObjType, NthField)
{
    Type r(record("R", {INT(), VARCHAR(2), INT()}));
    // A non-null sentinel shows that an index past the last field writes null into f.
    dtype_info *f = reinterpret_cast<dtype_info *>(1);
    // The return is the code of the tree asked, 121 for this record, even when the index is out of
    // range.
    EXPECT_EQ(wpi_get_obj_nth_fld_type(r.get(), 3, &f), 121);
    EXPECT_EQ(f, nullptr);
    wpi_get_obj_nth_fld_type(r.get(), 1, &f);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->type, 2);
    Type a(array("A", VARCHAR(2)));
    // An ARRAY yields its element type for any index, here 1000.
    wpi_get_obj_nth_fld_type(a.get(), 1000, &f);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->type, 2);
    Type v(coll("V", 2, 0, INT()));
    // A collection likewise yields its element, INT, at index 5.
    wpi_get_obj_nth_fld_type(v.get(), 5, &f);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->type, 7);
    dtype_info p{7, 4, 0, nullptr, 0};
    // For a plain type, index 0 yields the type itself and any other index yields null.
    wpi_get_obj_nth_fld_type(&p, 0, &f);
    EXPECT_EQ(f, &p);
    wpi_get_obj_nth_fld_type(&p, 1, &f);
    EXPECT_EQ(f, nullptr);
}

TEST(ObjType, DeepCopyIsIndependent)
{
    dtype_info copy{};
    {
        Type src(rich());
        wpi_cls_desc *c = const_cast<wpi_cls_desc *>(cls_of(src.get()));
        // The schema text set on the source is not carried over, since the copy's schema is
        // checked empty once the source is gone.
        strcpy(c->schema, "SYSDBA");
        ASSERT_EQ(wpi_copy_dtype_with_new_desc(&copy, src.get()), 0);
        // The copy has its own description block, yet it matches the source structurally and in
        // both written forms.
        EXPECT_NE(copy.type_desc, src->type_desc);
        EXPECT_TRUE(wpi_type_is_same(&copy, src.get()));
        EXPECT_EQ(compact_of(&copy), compact_of(src.get()));
        EXPECT_EQ(client_form(&copy), client_form(src.get()));
    }
    // The source is gone: the copy still reads whole.
    EXPECT_EQ(cls_of(&copy)->head.schema_id, 150);
    EXPECT_EQ(cls_of(&copy)->schema[0], '\0');
    EXPECT_EQ(wpi_calc_type_desc_len(&copy), wpi_calc_type_desc_len(&copy));
    wpi_free_type_desc(&copy);

    Type src(rich());
    // The same fault sweep as for unpack, except that the copy reports success as 0. Each failure
    // must leave type_desc null.
    for (int n = 0;; n++) {
        dtype_info t{};
        int32_t rc;
        {
            allocfault::Scope fail(n);
            rc = wpi_copy_dtype_with_new_desc(&t, src.get());
        }
        if (rc == 0) {
            wpi_free_type_desc(&t);
            break;
        }
        ASSERT_EQ(rc, WPI_ERR_OUT_OF_MEMORY) << n;
        ASSERT_EQ(t.type_desc, nullptr) << n;
    }
    // Plain types copy without a block.
    dtype_info p{7, 4, 0, nullptr, 0}, q{};
    // A plain type has no description block, so copying it only moves the fields.
    EXPECT_EQ(wpi_copy_dtype_with_new_desc(&q, &p), 0);
    EXPECT_EQ(q.type, 7);
}

TEST(ObjType, StructuralIdentity)
{
    struct Case {
        const char *what;
        Bytes a, b;
        bool same;
    } cases[] = {
        {"names are not compared", record("R1", {INT(), VARCHAR(3)}),
         record("R2", {INT(), VARCHAR(99)}), true},
        {"field types differ", record("R", {INT(), INT()}), record("R", {INT(), VARCHAR(3)}),
         false},
        {"field counts differ", cls("C", {INT()}), cls("C", {INT(), INT()}), false},
        {"empty and non-empty", cls("C", {}), cls("C", {INT()}), false},
        {"two empty classes", cls("A", {}), cls("B", {}), true},
        {"SARRAY sizes differ", sarray("S", 2, INT()), sarray("S", 3, INT()), false},
        {"ARRAY elements differ", array("A", INT()), array("A", array("B", INT())), false},
        {"collection kinds differ", coll("C", 1, 0, INT()), coll("C", 2, 0, INT()), false},
        {"index keys are not compared", coll("C", 3, 0, INT(), INT()),
         coll("C", 3, 0, INT(), VARCHAR(9)), true},
        {"collection and class", coll("C", 1, 0, INT()), cls("C", {INT()}), false},
        {"record and class", record("C", {INT()}), cls("C", {INT()}), false},
    };
    for (const Case &c : cases) {
        Type a(c.a), b(c.b);
        ASSERT_EQ(a.rc, 70000) << c.what;
        ASSERT_EQ(b.rc, 70000) << c.what;
        // Each pair is checked in both orders to show the comparison gives the same answer either
        // way round.
        EXPECT_EQ(wpi_type_is_same(a.get(), b.get()), c.same) << c.what;
        EXPECT_EQ(wpi_type_is_same(b.get(), a.get()), c.same) << c.what;
    }
    // An object BLOB and a class are compared as classes; two object BLOBs
    // are the same whatever their classes.
    Type cl(cls("C", {INT()}));
    // blob copies the dtype_info by value, so it shares cl's description block; only cl's Type
    // frees it.
    dtype_info blob = cl.t;
    blob.type = 12;
    blob.scale = 5;
    EXPECT_TRUE(wpi_type_is_same(&blob, cl.get()));
    Type other(cls("D", {INT(), INT()}));
    dtype_info blob2 = other.t;
    blob2.type = 12;
    blob2.scale = 5;
    // Code 12 with a different class is compared as that class, and one field against two differs.
    EXPECT_FALSE(wpi_type_is_same(&blob2, cl.get()));
    // Two object BLOBs compare equal even though their classes differ.
    EXPECT_TRUE(wpi_type_is_same(&blob, &blob2));
}

} // namespace
} // namespace obj_type_test
