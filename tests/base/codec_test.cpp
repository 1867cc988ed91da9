// The byte codec: integers in both byte orders against known bytes, the
// sticky failure of reads and writes that pass the end, texts led by their
// length, and empty and missing buffers.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/codec.h"

namespace
{

using wv::ByteReader;
using wv::ByteWriter;
using Bytes = std::vector<uint8_t>;

// Eight bytes whose every order is told apart from every other.
const uint8_t kSeq[8] = {0x01, 0x82, 0x03, 0x84, 0x05, 0x86, 0x07, 0xF8};

// One integer width and byte order, shared by the read, write and overflow tests so that each
// covers all seven.
struct IntCase {
    const char *name;
    size_t width;
    uint64_t value; // the first `width` bytes of kSeq read in this order
    // Reads one value of this case's width and order from the reader's position.
    std::function<uint64_t(ByteReader &)> read;
    std::function<void(ByteWriter &, uint64_t)> write;
};

// Built fresh on each call; the values are kSeq's leading bytes, e.g. u16le takes 0x01 then 0x82
// as low then high byte, giving 0x8201, while u16be gives 0x0182.
std::vector<IntCase> int_cases()
{
    return {
        {"u8", 1, 0x01, [](ByteReader &r) { return r.u8(); },
         [](ByteWriter &w, uint64_t v) { w.u8(static_cast<uint8_t>(v)); }},
        {"u16le", 2, 0x8201, [](ByteReader &r) { return r.u16le(); },
         [](ByteWriter &w, uint64_t v) { w.u16le(static_cast<uint16_t>(v)); }},
        {"u16be", 2, 0x0182, [](ByteReader &r) { return r.u16be(); },
         [](ByteWriter &w, uint64_t v) { w.u16be(static_cast<uint16_t>(v)); }},
        {"u32le", 4, 0x84038201, [](ByteReader &r) { return r.u32le(); },
         [](ByteWriter &w, uint64_t v) { w.u32le(static_cast<uint32_t>(v)); }},
        {"u32be", 4, 0x01820384, [](ByteReader &r) { return r.u32be(); },
         [](ByteWriter &w, uint64_t v) { w.u32be(static_cast<uint32_t>(v)); }},
        {"u64le", 8, 0xF807860584038201, [](ByteReader &r) { return r.u64le(); },
         [](ByteWriter &w, uint64_t v) { w.u64le(v); }},
        {"u64be", 8, 0x01820384058607F8, [](ByteReader &r) { return r.u64be(); },
         [](ByteWriter &w, uint64_t v) { w.u64be(v); }},
    };
}

TEST(ByteCodec, IntegersInBothByteOrders)
{
    // Each case reads from the start of kSeq, then writes its value back and must get the same
    // bytes.
    for (const IntCase &c : int_cases()) {
        ByteReader r(kSeq, sizeof kSeq);
        EXPECT_EQ(c.read(r), c.value) << c.name;
        EXPECT_TRUE(r.ok()) << c.name;
        EXPECT_EQ(r.pos(), c.width) << c.name;
        // left is what remains: 8 minus the width, e.g. 6 after a u16.
        EXPECT_EQ(r.left(), sizeof kSeq - c.width) << c.name;

        // One byte more than the widest value, so out[c.width] is always a guard that shows the
        // write went no further.
        uint8_t out[9];
        memset(out, 0xEE, sizeof out);
        ByteWriter w(out, sizeof out);
        c.write(w, c.value);
        EXPECT_TRUE(w.ok()) << c.name;
        EXPECT_EQ(w.pos(), c.width) << c.name;
        EXPECT_EQ(Bytes(out, out + c.width), Bytes(kSeq, kSeq + c.width)) << c.name;
        EXPECT_EQ(out[c.width], 0xEE) << c.name;
    }
}

TEST(ByteCodec, PlainLoadsAndStoresAtAnyAlignment)
{
    // One byte in, so that no load is aligned.
    uint8_t buf[9] = {0xAA};
    memcpy(buf + 1, kSeq, sizeof kSeq);
    // Each load reads from the unaligned start and must give the same values as the readers above.
    EXPECT_EQ(wv::load_le16(buf + 1), 0x8201);
    EXPECT_EQ(wv::load_be16(buf + 1), 0x0182);
    EXPECT_EQ(wv::load_le32(buf + 1), 0x84038201u);
    EXPECT_EQ(wv::load_be32(buf + 1), 0x01820384u);
    EXPECT_EQ(wv::load_le64(buf + 1), 0xF807860584038201u);
    EXPECT_EQ(wv::load_be64(buf + 1), 0x01820384058607F8u);

    uint8_t out[9] = {};
    wv::store_le64(out + 1, 0xF807860584038201u);
    EXPECT_EQ(Bytes(out + 1, out + 9), Bytes(kSeq, kSeq + 8));
    wv::store_be64(out + 1, 0x01820384058607F8u);
    EXPECT_EQ(Bytes(out + 1, out + 9), Bytes(kSeq, kSeq + 8));
    // Two 32-bit stores of different orders side by side build the same eight bytes: le at offset
    // 1 puts 01 82 03 84, be at offset 5 puts 05 86 07 F8.
    wv::store_le32(out + 1, 0x84038201u);
    wv::store_be32(out + 5, 0x058607F8u);
    EXPECT_EQ(Bytes(out + 1, out + 9), Bytes(kSeq, kSeq + 8));
    wv::store_le16(out + 1, 0x8201);
    wv::store_be16(out + 3, 0x0384);
    EXPECT_EQ(Bytes(out + 1, out + 5), Bytes(kSeq, kSeq + 4));
    // The leading byte is touched by no store.
    EXPECT_EQ(out[0], 0);
}

TEST(ByteCodec, SignedReadsAndWritesKeepTheirBits)
{
    // 0xFE then seven 0xFF: little-endian reads of every width give -2, while big-endian ones put
    // 0xFE on top, e.g. i16be reads 0xFEFF, which is -257.
    const uint8_t neg[8] = {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const struct {
        const char *name;
        int64_t (*read)(ByteReader &);
        int64_t value;
    } reads[] = {
        {"i8", [](ByteReader &r) -> int64_t { return r.i8(); }, -2},
        {"i16le", [](ByteReader &r) -> int64_t { return r.i16le(); }, -2},
        {"i32le", [](ByteReader &r) -> int64_t { return r.i32le(); }, -2},
        {"i64le", [](ByteReader &r) -> int64_t { return r.i64le(); }, -2},
        {"i16be", [](ByteReader &r) -> int64_t { return r.i16be(); }, -257},
        {"i32be", [](ByteReader &r) -> int64_t { return r.i32be(); }, -16777217},
        {"i64be", [](ByteReader &r) -> int64_t { return r.i64be(); }, -72057594037927937},
    };
    for (const auto &c : reads) {
        ByteReader r(neg, sizeof neg);
        EXPECT_EQ(c.read(r), c.value) << c.name;
    }

    // Room for 1 + 2 + 4 + 8 + 2 + 4 + 8 = 29 bytes plus one spare.
    uint8_t out[30];
    ByteWriter w(out, sizeof out);
    w.i8(-2);
    w.i16le(-2);
    // INT32_MIN and INT64_MIN check that the top bit survives the write and the read back.
    w.i32le(INT32_MIN);
    w.i64le(-2);
    w.i16be(-257);
    w.i32be(-16777217);
    w.i64be(INT64_MIN);
    ASSERT_TRUE(w.ok());
    ASSERT_EQ(w.pos(), 29u);
    ByteReader back(out, w.pos());
    EXPECT_EQ(back.i8(), -2);
    EXPECT_EQ(back.i16le(), -2);
    EXPECT_EQ(back.i32le(), INT32_MIN);
    EXPECT_EQ(back.i64le(), -2);
    EXPECT_EQ(back.i16be(), -257);
    EXPECT_EQ(back.i32be(), -16777217);
    EXPECT_EQ(back.i64be(), INT64_MIN);
    EXPECT_TRUE(back.ok());
    EXPECT_TRUE(back.at_end());
}

TEST(ByteCodec, ReadsPastTheEndFailAndStayFailed)
{
    // Each width with exactly its bytes reads; with one byte fewer it reads
    // nothing, gives zero, and every later read fails too, even one that fits.
    for (const IntCase &c : int_cases()) {
        // Exactly width bytes: the read takes all of them and leaves the reader at its end.
        ByteReader whole(kSeq, c.width);
        EXPECT_EQ(c.read(whole), c.value) << c.name;
        EXPECT_TRUE(whole.ok() && whole.at_end()) << c.name;

        // Its own width of bytes, one of them taken first.
        ByteReader r(kSeq, c.width);
        // After one skip only width - 1 bytes are left, so the read must fail; for u8 that leaves
        // none.
        r.skip(1);
        EXPECT_EQ(c.read(r), 0u) << c.name;
        EXPECT_TRUE(r.failed()) << c.name;
        EXPECT_EQ(r.pos(), 1u) << c.name << ": a failed read does not move";
        // A failed reader reports nothing left, though width - 1 bytes are unread for widths above
        // one.
        EXPECT_EQ(r.left(), 0u) << c.name;
        EXPECT_TRUE(r.at_end()) << c.name;
        EXPECT_EQ(r.u8(), 0) << c.name;
        // Even a zero-length take gives null once failed, unlike the end pointer a healthy reader
        // gives in BytesCopyAndSkipInPlace.
        EXPECT_EQ(r.bytes(0), nullptr) << c.name;
        EXPECT_TRUE(r.failed()) << c.name;
    }

    ByteReader r(kSeq, 3);
    uint8_t dst[4] = {9, 9, 9, 9};
    // Four wanted, three there: copy returns false and writes nothing.
    EXPECT_FALSE(r.copy(dst, 4));
    EXPECT_EQ(Bytes(dst, dst + 4), Bytes(4, 9)) << "the destination is untouched";
    EXPECT_FALSE(r.copy(dst, 1)) << "the failure is sticky";
    EXPECT_EQ(dst[0], 9);

    // A count near the top of size_t must not wrap the bounds check.
    ByteReader big(kSeq, sizeof kSeq);
    big.skip(2);
    // With pos 2 and size 8, a check of the form pos + n <= size would wrap: 2 + SIZE_MAX is 1 and
    // 2 + (SIZE_MAX - 1) is 0, both of which pass.
    EXPECT_EQ(big.bytes(SIZE_MAX), nullptr);
    EXPECT_TRUE(big.failed());
    ByteReader big2(kSeq, sizeof kSeq);
    big2.skip(2);
    EXPECT_EQ(big2.bytes(SIZE_MAX - 1), nullptr);
    EXPECT_TRUE(big2.failed());

    // The decoder's own verdict joins the same flag.
    ByteReader own(kSeq, sizeof kSeq);
    // fail lets the caller mark a form bad by its own checks; later reads then give zero as after
    // an overrun.
    own.fail();
    EXPECT_TRUE(own.failed());
    EXPECT_EQ(own.u8(), 0);
}

TEST(ByteCodec, BytesCopyAndSkipInPlace)
{
    ByteReader r(kSeq, sizeof kSeq);
    // bytes hands back a pointer into the buffer itself, not a copy, and moves the position by 3.
    const uint8_t *at = r.bytes(3);
    ASSERT_EQ(at, kSeq);
    r.skip(1);
    uint8_t dst[4] = {};
    // After the skip, at position 4, the last four bytes are copied and the reader reaches its
    // end.
    EXPECT_TRUE(r.copy(dst, 4));
    EXPECT_EQ(Bytes(dst, dst + 4), Bytes(kSeq + 4, kSeq + 8));
    EXPECT_TRUE(r.at_end());
    EXPECT_TRUE(r.ok());
    // An empty read at the very end is fine and points at the end.
    EXPECT_EQ(r.bytes(0), kSeq + 8);
    // A null destination is accepted when nothing is copied.
    EXPECT_TRUE(r.copy(nullptr, 0));
    EXPECT_TRUE(r.ok());
    // One byte past the end fails, where zero bytes at the end succeeded.
    r.skip(1);
    EXPECT_TRUE(r.failed());
}

TEST(ByteCodec, TextsLedByTheirLength)
{
    struct Case {
        const char *name;
        // The encoded bytes: a length field of the reader's width, then the text, with any bytes
        // after it left unread.
        Bytes form;
        std::function<std::string_view(ByteReader &)> read;
        bool ok;
        std::string text; // when ok
    };
    // text16le with length bytes 2, 1 means 0x0102, 258 bytes, more than the two present; the
    // all-0xFF text32le length asks for far more than the one byte there.
    const Case cases[] = {
        {"text8", {3, 'a', 'b', 'c', 'z'}, [](ByteReader &r) { return r.text8(); }, true, "abc"},
        {"text8 empty", {0, 'z'}, [](ByteReader &r) { return r.text8(); }, true, ""},
        {"text8 one past", {4, 'a', 'b', 'c'}, [](ByteReader &r) { return r.text8(); }, false, ""},
        {"text8 no length", {}, [](ByteReader &r) { return r.text8(); }, false, ""},
        {"text16le", {2, 0, 'h', 'i'}, [](ByteReader &r) { return r.text16le(); }, true, "hi"},
        {"text16le high byte counts",
         {2, 1, 'h', 'i'},
         [](ByteReader &r) { return r.text16le(); },
         false,
         ""},
        {"text16le length cut", {2}, [](ByteReader &r) { return r.text16le(); }, false, ""},
        {"text32le", {1, 0, 0, 0, 'x'}, [](ByteReader &r) { return r.text32le(); }, true, "x"},
        {"text32le huge",
         {0xFF, 0xFF, 0xFF, 0xFF, 'x'},
         [](ByteReader &r) { return r.text32le(); },
         false,
         ""},
        {"text32le length cut", {1, 0, 0}, [](ByteReader &r) { return r.text32le(); }, false, ""},
        {"text with a zero byte",
         {3, 'a', 0, 'b'},
         [](ByteReader &r) { return r.text8(); },
         true,
         std::string("a\0b", 3)},
    };
    for (const Case &c : cases) {
        // An exact copy, so that a read beyond the form is caught.
        std::vector<uint8_t> exact(c.form);
        ByteReader r(exact.data(), exact.size());
        const std::string_view got = c.read(r);
        EXPECT_EQ(r.ok(), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(std::string(got), c.text) << c.name;
            if (!got.empty()) {
                // Only checks that a non-empty text does not start before the buffer; its content
                // was compared just above.
                EXPECT_GE(reinterpret_cast<const uint8_t *>(got.data()), exact.data()) << c.name;
            }
        } else {
            EXPECT_TRUE(got.empty()) << c.name;
            // A failed text read leaves the reader failed, so the next byte read gives 0 even
            // where bytes remain, as in text8 one past.
            EXPECT_EQ(r.u8(), 0) << c.name << ": sticky";
        }
    }
}

TEST(ByteCodec, UntilASeparator)
{
    const std::string s = "key=value\nnext";
    ByteReader r(s.data(), s.size());
    // until returns the text before the separator and consumes the separator: "key" leaves pos 4,
    // "value" ends at 4 + 5 + 1 = 10.
    EXPECT_EQ(r.until('='), "key");
    EXPECT_EQ(r.until('\n'), "value");
    EXPECT_EQ(r.pos(), 10u);
    EXPECT_TRUE(r.ok());
    // A separator at once gives an empty text and is consumed.
    const std::string t = "\n\nx";
    ByteReader e(t.data(), t.size());
    // Two separators in a row give two empty texts and pos 2.
    EXPECT_EQ(e.until('\n'), "");
    EXPECT_EQ(e.until('\n'), "");
    EXPECT_EQ(e.pos(), 2u);
    // No separator left: nothing is taken, and the reader stays failed.
    EXPECT_EQ(r.until('\n'), "");
    EXPECT_TRUE(r.failed());
    EXPECT_EQ(r.pos(), 10u);
    // Failed now, so even a separator that is present, the 'x' of "next", is not found.
    EXPECT_EQ(r.until('x'), "");
    // A separator at the very last byte.
    ByteReader last(s.data(), 4);
    EXPECT_EQ(last.until('='), "key");
    EXPECT_TRUE(last.ok() && last.at_end());
    // At the end with no separator left, until fails, unlike rest further on.
    EXPECT_EQ(last.until('='), "");
    EXPECT_TRUE(last.failed());
}

TEST(ByteCodec, PeekAndRunsOfBytes)
{
    // Nine bytes, the last 0xFF, to show that peek gives bytes as unsigned values.
    const std::string s = "  \tword;\xFF";
    ByteReader r(s.data(), s.size());
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    EXPECT_EQ(r.take_while(blank), "  \t");
    EXPECT_EQ(r.peek(), 'w');
    EXPECT_EQ(r.take_while(blank), "") << "a run of none stays put";
    EXPECT_EQ(r.take_while([](char c) { return c != ';'; }), "word");
    EXPECT_EQ(r.u8(), ';');
    EXPECT_EQ(r.peek(), 0xFF) << "a byte, not a negative char";
    // A run reaches the end at most.
    ByteReader copy = r;
    EXPECT_EQ(r.take_while([](char) { return true; }), "\xFF");
    EXPECT_TRUE(r.ok() && r.at_end());
    // -1 marks the end and failure, which no byte value from 0 to 255 can be.
    EXPECT_EQ(r.peek(), -1);
    EXPECT_EQ(copy.rest(), "\xFF");
    EXPECT_TRUE(copy.ok() && copy.at_end());
    // rest at the end gives an empty text and stays ok, unlike until.
    EXPECT_EQ(copy.rest(), "");
    EXPECT_TRUE(copy.ok());
    // A failed reader yields nothing.
    ByteReader f(s.data(), s.size());
    f.fail();
    EXPECT_EQ(f.peek(), -1);
    EXPECT_EQ(f.take_while([](char) { return true; }), "");
    EXPECT_EQ(f.rest(), "");
    // A failed reader does not move.
    EXPECT_EQ(f.pos(), 0u);
}

TEST(ByteCodec, EmptyAndMissingBuffers)
{
    // A missing buffer is an empty one, whatever length comes with it.
    ByteReader none(nullptr, 100);
    ByteReader dflt;
    const uint8_t one = 7;
    ByteReader empty(&one, 0);
    for (ByteReader *r : {&none, &dflt, &empty}) {
        // size is 0 for all three, the null buffer that came with length 100 included.
        EXPECT_EQ(r->size(), 0u);
        EXPECT_TRUE(r->at_end());
        EXPECT_TRUE(r->ok());
        // Taking nothing succeeds and yields a usable pointer.
        EXPECT_NE(r->bytes(0), nullptr);
        EXPECT_TRUE(r->copy(nullptr, 0));
        EXPECT_EQ(r->text8().size(), 0u);
        EXPECT_TRUE(r->failed()) << "no length byte";
    }
    // Fresh readers by value, since the loop above left its readers failed.
    for (ByteReader r : {ByteReader(nullptr, 100), ByteReader(), ByteReader(&one, 0)}) {
        EXPECT_EQ(r.peek(), -1);
        EXPECT_EQ(r.take_while([](char) { return true; }), "");
        EXPECT_EQ(r.until('\n'), "");
        // The failure is checked after until, which finds no separator in an empty buffer.
        EXPECT_TRUE(r.failed());
    }

    // A null buffer gives a writer with no room, whatever length is passed.
    ByteWriter wn(nullptr, 100);
    EXPECT_EQ(wn.left(), 0u);
    EXPECT_NE(wn.reserve(0), nullptr) << "room for nothing is there";
    // Zero-length bytes and fill write nothing and so succeed; text8 of an empty text still needs
    // its length byte.
    wn.bytes(nullptr, 0);
    wn.fill(0, 0);
    wn.text8("");
    EXPECT_TRUE(wn.failed()) << "the length byte does not fit";
    ByteWriter wz(nullptr, 0);
    wz.u8(1);
    EXPECT_TRUE(wz.failed());
}

TEST(ByteCodec, WriterOverflowWritesNothingAndStaysFailed)
{
    // Per case: a buffer of exactly the width fits, and one byte taken first makes the same write
    // fail.
    for (const IntCase &c : int_cases()) {
        uint8_t out[8];
        memset(out, 0xEE, sizeof out);
        ByteWriter exact(out, c.width);
        c.write(exact, c.value);
        EXPECT_TRUE(exact.ok()) << c.name;
        EXPECT_EQ(exact.left(), 0u) << c.name;

        memset(out, 0xEE, sizeof out);
        // Room for its width, one byte of it taken first.
        ByteWriter w(out, c.width);
        w.u8(0x55);
        c.write(w, c.value);
        EXPECT_TRUE(w.failed()) << c.name;
        EXPECT_EQ(w.pos(), 1u) << c.name;
        // Once failed, left reads 0 although width - 1 bytes were still free.
        EXPECT_EQ(w.left(), 0u) << c.name;
        EXPECT_EQ(Bytes(out + 1, out + 8), Bytes(7, 0xEE)) << c.name << ": nothing of it written";
        // Even an empty write keeps the writer failed.
        w.bytes("", 0);
        EXPECT_TRUE(w.failed()) << c.name;
    }

    uint8_t out[6];
    memset(out, 0xEE, sizeof out);
    // Room for 5 of the 6 bytes, the sixth a guard: 2 dashes fit, then 4 more would need 6.
    ByteWriter w(out, 5);
    w.fill('-', 2);
    w.bytes("abcd", 4);
    EXPECT_TRUE(w.failed());
    w.u8('x'); // would fit, but the form is already bad
    // Only the two dashes are written: the failed bytes call and the later u8 leave the rest at
    // 0xEE.
    EXPECT_EQ(Bytes(out, out + 6), (Bytes{'-', '-', 0xEE, 0xEE, 0xEE, 0xEE}));
    // A failed writer gives null even for zero bytes, unlike a healthy one with no room.
    EXPECT_EQ(w.reserve(0), nullptr);
    // data still points at the buffer's start after failure.
    EXPECT_EQ(w.data(), out);
}

TEST(ByteCodec, WriterTextsLedByTheirLength)
{
    struct Case {
        const char *name;
        size_t cap;
        std::function<void(ByteWriter &)> write;
        bool ok;
        Bytes form; // when ok
    };
    // 255 is the longest text8 can lead, 256 is one past it, and 65536 is one past text16le's
    // limit.
    const std::string t255(255, 't'), t256(256, 't'), t65536(65536, 't');
    const Case cases[] = {
        {"text8", 4, [](ByteWriter &w) { w.text8("abc"); }, true, {3, 'a', 'b', 'c'}},
        {"text8 one short", 3, [](ByteWriter &w) { w.text8("abc"); }, false, {}},
        {"text16le", 4, [](ByteWriter &w) { w.text16le("hi"); }, true, {2, 0, 'h', 'i'}},
        {"text32le", 5, [](ByteWriter &w) { w.text32le("x"); }, true, {1, 0, 0, 0, 'x'}},
        {"text32le empty", 4, [](ByteWriter &w) { w.text32le(""); }, true, {0, 0, 0, 0}},
        {"text32le length does not fit", 3, [](ByteWriter &w) { w.text32le(""); }, false, {}},
        {"text8 longest", 256, [&](ByteWriter &w) { w.text8(t255); }, true, {}},
        {"text8 too long is not cut", 300, [&](ByteWriter &w) { w.text8(t256); }, false, {}},
        {"text16le too long is not cut",
         70000,
         [&](ByteWriter &w) { w.text16le(t65536); },
         false,
         {}},
    };
    for (const Case &c : cases) {
        // One guard byte beyond cap, checked after each write.
        std::vector<uint8_t> out(c.cap + 1, 0xEE);
        ByteWriter w(out.data(), c.cap);
        c.write(w);
        EXPECT_EQ(w.ok(), c.ok) << c.name;
        EXPECT_EQ(out[c.cap], 0xEE) << c.name;
        if (!c.ok) {
            EXPECT_EQ(w.pos(), 0u) << c.name << ": not even the length is written";
            EXPECT_EQ(out[0], 0xEE) << c.name;
        } else if (!c.form.empty()) {
            EXPECT_EQ(Bytes(out.begin(), out.begin() + w.pos()), c.form) << c.name;
        }
    }
    // What the writer makes the reader takes back.
    uint8_t buf[600];
    // 256 + 2 + 3 + 4 + 3 = 268 bytes, well inside 600.
    ByteWriter w(buf, sizeof buf);
    w.text8(t255);
    w.text16le("two");
    w.text32le(std::string("z\0z", 3));
    ASSERT_TRUE(w.ok());
    ByteReader r(buf, w.pos());
    EXPECT_EQ(r.text8(), t255);
    EXPECT_EQ(r.text16le(), "two");
    // The embedded zero survives both ways, since the length, not a terminator, bounds the text.
    EXPECT_EQ(r.text32le(), std::string_view("z\0z", 3));
    EXPECT_TRUE(r.ok() && r.at_end());
}

} // namespace
