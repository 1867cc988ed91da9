// The encoded form of an error stack: round trips, the limits of entries and
// pool, and malformed encodings from another process.
#include <gtest/gtest.h>

#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "wv/wv_ecode.h"
#include "wverr_util.h"

namespace
{

using wverrtest::Catalogue;
using wverrtest::entries;
using wverrtest::Entry;
using wverrtest::Session;
using Entries = std::vector<Entry>;
using Bytes = std::vector<uint8_t>;

// Short name for the kind that decoded entries report as 5, as the expected entries below show.
constexpr uint8_t WV = WVERR_TYPE_WV;

// Fixture that starts the catalogue under an English UTF-8 locale before each test and owns the
// session whose stack encode() drains.
class Codec : public Catalogue
{
  protected:
    void SetUp() override { start("en_US.UTF-8"); }
    // Encodes s_ into a buffer of capacity bytes; the bytes written.
    Bytes encode(uint32_t capacity = 65536)
    {
        // One byte beyond capacity holds the sentinel 0xEE, so any write past the given capacity
        // shows up in the check below.
        Bytes buf(capacity + 1, 0xEE);
        // The return value is the count of bytes written; as the tests show, encoding also empties
        // the stack.
        const uint32_t n = wverr_stk_encode(&s_, buf.data(), capacity);
        EXPECT_EQ(buf[capacity], 0xEE) << "written past the capacity";
        // Trimming to n lets tests compare the result with a hand-built vector directly.
        buf.resize(n);
        return buf;
    }
    Session s_;
};

// Appends one entry of the encoded form.
void put_entry(Bytes &b, int32_t code, const std::string &name, uint8_t kind,
               const std::string &msg, int64_t l1 = -1, int64_t l2 = -1)
{
    // Layout of one entry: a 4-byte little-endian code, a 2-byte little-endian name length, the
    // name bytes, 1 kind byte, a 2-byte little-endian message length, then the message bytes, so 9
    // fixed bytes plus the texts. The cast writes negative codes in two's complement, so -503
    // becomes 09 FE FF FF.
    const uint32_t u = static_cast<uint32_t>(code);
    for (int i = 0; i < 4; i++)
        b.push_back(static_cast<uint8_t>(u >> (8 * i)));
    // A negative l1 takes the real name size; any other value is written as the length while the
    // name bytes stay the same, which forges lengths that disagree with the data. Values above
    // 0xFFFF wrap to 16 bits.
    const uint16_t n1 = static_cast<uint16_t>(l1 < 0 ? name.size() : l1);
    b.push_back(static_cast<uint8_t>(n1));
    b.push_back(static_cast<uint8_t>(n1 >> 8));
    b.insert(b.end(), name.begin(), name.end());
    b.push_back(kind);
    // l2 follows the same rule for the message length.
    const uint16_t n2 = static_cast<uint16_t>(l2 < 0 ? msg.size() : l2);
    b.push_back(static_cast<uint8_t>(n2));
    b.push_back(static_cast<uint8_t>(n2 >> 8));
    b.insert(b.end(), msg.begin(), msg.end());
}

TEST_F(Codec, ExactBytesOfTheForm)
{
    // An entry with a name and message, then one with neither; null texts are encoded with length
    // 0, as the second expected entry shows.
    wverr_stk_push_inner(s_.stk.get(), -503, "fn", 5, "oom");
    wverr_stk_push_inner(s_.stk.get(), 0x01020304, nullptr, 1, nullptr);
    const Bytes got = encode();
    // The first byte is the entry count.
    Bytes want = {2};
    put_entry(want, -503, "fn", 5, "oom");
    put_entry(want, 0x01020304, "", 1, "");
    EXPECT_EQ(got, want);
    // The count byte, 9 fixed bytes plus "fn" and "oom" for the first entry, and 9 bare fixed
    // bytes for the second.
    EXPECT_EQ(got.size(), 1u + 9 + 2 + 3 + 9);
    EXPECT_EQ(s_->n_items, 0) << "encoding empties the stack";
}

TEST_F(Codec, EmptyAndMissingStacks)
{
    // An empty stack still encodes its count byte, 0.
    EXPECT_EQ(encode(), Bytes{0});
    // A session with no stack attached also writes count 0 when it has room, but writes nothing
    // with zero capacity or a null buffer; the untouched b[1] shows no more than one byte was
    // written.
    sess_ctx bare{};
    uint8_t b[4] = {7, 7, 7, 7};
    EXPECT_EQ(wverr_stk_encode(&bare, b, sizeof b), 1u);
    EXPECT_EQ(b[0], 0);
    EXPECT_EQ(wverr_stk_encode(&bare, b, 0), 0u);
    EXPECT_EQ(wverr_stk_encode(&bare, nullptr, 10), 0u);
    EXPECT_EQ(b[1], 7);
    // Decoding nothing, or with the flag off, changes nothing.
    wverr_stk_push_inner(s_.stk.get(), -1, "f", WV, "m");
    const Bytes enc = encode();
    // With the last argument 0 the decoder takes nothing and returns 0.
    EXPECT_EQ(wverr_stk_push_ex(&s_, enc.data(), static_cast<uint32_t>(enc.size()), 0), 0);
    const uint8_t zero = 0;
    // A buffer holding just count 0 is accepted with nothing added.
    EXPECT_EQ(wverr_stk_push_ex(&s_, &zero, 1, 1), 0);
    // Without a stack the decode succeeds and stores nothing.
    EXPECT_EQ(wverr_stk_push_ex(&bare, enc.data(), static_cast<uint32_t>(enc.size()), 1), 0);
    EXPECT_EQ(s_->n_items, 0);
}

TEST_F(Codec, ThreeEntriesIntoRoomForTwo)
{
    // The catalogue text of -503 is 23 bytes long.
    wverr_stk_push(&s_, -503, "f", WV);
    wverr_stk_push_inner(s_.stk.get(), -1, "g", 3, "second");
    wverr_stk_push_inner(s_.stk.get(), -2, "h", 4, "third");
    const Entries before = entries(*s_);
    // Each entry is 9 fixed bytes plus its name and message: the first 9+1+23 = 33, the second
    // 9+1+6 = 16, so with the count byte two is 50.
    const uint32_t two = 1 + (9 + 1 + 23) + (9 + 1 + 6);
    // Capacity 50 + 15 - 1 = 64 is one byte short of the third entry's 15 bytes, so only whole
    // entries are written and the count says 2.
    const Bytes enc = encode(two + 9 + 1 + 5 - 1);
    ASSERT_EQ(enc.size(), two);
    EXPECT_EQ(enc[0], 2);
    // The entry left out is lost: the stack is emptied all the same.
    EXPECT_EQ(s_->n_items, 0);
    EXPECT_EQ(wverr_stk_push_ex(&s_, enc.data(), static_cast<uint32_t>(enc.size()), 1), 0);
    EXPECT_EQ(entries(*s_), (Entries{before[0], before[1]}));
}

TEST_F(Codec, RoundTripOfAFullStack)
{
    std::vector<std::string> names, msgs;
    // Names and messages vary in length; every seventh message is empty, and the others carry
    // multibyte UTF-8 that must pass through byte for byte.
    for (int i = 0; i < 100; i++) {
        names.push_back("function_" + std::to_string(i));
        msgs.push_back(i % 7 == 0 ? "" : "message " + std::string(i, 'x') + " 服务");
    }
    Entries want;
    for (int i = 0; i < 100; i++) {
        // Every seventh entry gets a null message, which reads back as "(none)"; the kinds run
        // from 0 to 5.
        const char *msg = i % 7 == 0 ? nullptr : msgs[i].c_str();
        wverr_stk_push_inner(s_.stk.get(), -i * 37, names[i].c_str(), static_cast<uint8_t>(i % 6),
                             msg);
        want.push_back({-i * 37, names[i], i % 6, msg ? msgs[i] : "(none)"});
    }
    ASSERT_EQ(entries(*s_), want);
    const Bytes enc = encode();
    // All 100 entries fit a single count byte.
    EXPECT_EQ(enc[0], 100);
    Session other;
    ASSERT_EQ(wverr_stk_push_ex(&other, enc.data(), static_cast<uint32_t>(enc.size()), 1), 0);
    EXPECT_EQ(entries(*other), want);
    // The decoded names live in the receiving stack's pool.
    EXPECT_GE(other->items[0].func_name, other->pool);
    EXPECT_LT(other->items[0].func_name, other->pool + WVERR_POOL_SIZE);
    // And it encodes to the same bytes again.
    uint8_t again[65536];
    // A null message and an empty one encode alike, so the round trip gives identical bytes.
    const uint32_t n = wverr_stk_encode(&other, again, sizeof again);
    EXPECT_EQ(Bytes(again, again + n), enc);
}

TEST_F(Codec, DecodingOntoAFullStackStartsItAgain)
{
    // 100 entries fill the stack.
    for (int i = 0; i < 100; i++)
        wverr_stk_push_inner(s_.stk.get(), -1 - i, "old", WV, "old message");
    Bytes enc = {2};
    put_entry(enc, -7, "new_a", 2, "A");
    put_entry(enc, -8, "new_b", 3, "B");
    // Decoding onto a full stack starts it over: the old entries are gone and only the two decoded
    // ones remain.
    ASSERT_EQ(wverr_stk_push_ex(&s_, enc.data(), static_cast<uint32_t>(enc.size()), 1), 0);
    EXPECT_EQ(entries(*s_), (Entries{{-7, "new_a", 2, "A"}, {-8, "new_b", 3, "B"}}));
}

TEST_F(Codec, DecodingStopsWhenThePoolIsFull)
{
    // 16,000 bytes used; entries of names and messages of 100 bytes each.
    wverr_stk_push_inner(s_.stk.get(), -1, "f", WV, std::string(15999, 'p').c_str());
    // Only the message takes pool room here, 15999 bytes plus its terminator; the literal name "f"
    // does not.
    ASSERT_EQ(s_->pool_used, 16000);
    Bytes enc = {4};
    put_entry(enc, -2, std::string(100, 'n'), 1, std::string(100, 'm')); // 202 bytes: fits
    put_entry(enc, -3, "", 1, std::string(100, 'm'));                    // 101: fits
    put_entry(enc, -4, "", 1, "");                                       // no text: fits
    put_entry(enc, -5, std::string(100, 'n'), 1, "");                    // name: stops
    ASSERT_EQ(wverr_stk_push_ex(&s_, enc.data(), static_cast<uint32_t>(enc.size()), 1), 0);
    // An empty name decodes as "(null)" and an empty message as "(none)"; neither takes pool room,
    // which is why the third entry fits.
    EXPECT_EQ(entries(*s_), (Entries{{-1, "f", 5, std::string(15999, 'p')},
                                     {-2, std::string(100, 'n'), 1, std::string(100, 'm')},
                                     {-3, "(null)", 1, std::string(100, 'm')},
                                     {-4, "(null)", 1, "(none)"}}));
    // 202 + 101 bytes leave 16303 used; a 101-byte name would need 16404, past the 16383 the pool
    // allows, so the fourth entry and all after it are dropped while the call still returns 0.
    EXPECT_EQ(s_->pool_used, 16000 + 202 + 101);
    // A message that does not fit stops decoding as well.
    Bytes more = {2};
    // 80 bytes plus the terminator is one more than the 80 left; the one-byte "q" after it would
    // fit but is never reached.
    put_entry(more, -6, "", 1, std::string(80, 'q'));
    put_entry(more, -7, "", 1, "q");
    ASSERT_EQ(wverr_stk_push_ex(&s_, more.data(), static_cast<uint32_t>(more.size()), 1), 0);
    // Running out of pool is not an error: still 4 entries and return 0.
    EXPECT_EQ(s_->n_items, 4);
}

TEST_F(Codec, LongMessagesAndTextsWithZeroBytes)
{
    Bytes enc = {2};
    // Decoding keeps a 5000-byte message whole.
    put_entry(enc, -1, "f", 5, std::string(5000, 'L'));
    // Texts with a zero byte read back only up to that byte.
    put_entry(enc, -2, std::string("a\0b", 3), 5, std::string("x\0y", 3));
    ASSERT_EQ(wverr_stk_push_ex(&s_, enc.data(), static_cast<uint32_t>(enc.size()), 1), 0);
    EXPECT_EQ(entries(*s_), (Entries{{-1, "f", 5, std::string(5000, 'L')}, {-2, "a", 5, "x"}}));
}

TEST_F(Codec, EveryTruncationIsReportedAndKeepsWholeEntries)
{
    // ends records the offset just past each entry.
    Bytes enc = {3};
    std::vector<size_t> ends;
    put_entry(enc, -1, "first", 5, "one");
    ends.push_back(enc.size());
    put_entry(enc, -2, "", 5, "");
    ends.push_back(enc.size());
    put_entry(enc, -3, "third", 5, "three");
    ends.push_back(enc.size());
    const Entries all = {
        {-1, "first", 5, "one"}, {-2, "(null)", 5, "(none)"}, {-3, "third", 5, "three"}};
    // Every proper prefix, even the empty one passed as a null pointer, must be refused, while
    // entries lying wholly inside it are kept; for len equal to ends[0], whole is 1.
    for (size_t len = 0; len < enc.size(); len++) {
        Session s;
        // A copy of exactly len bytes, so that reading past it is caught.
        std::unique_ptr<uint8_t[]> cut(new uint8_t[len ? len : 1]);
        memcpy(cut.get(), enc.data(), len);
        EXPECT_EQ(wverr_stk_push_ex(&s, len ? cut.get() : nullptr, static_cast<uint32_t>(len), 1),
                  EC_INVALID_MESSAGE)
            << len;
        // whole counts the entries that end at or before len.
        size_t whole = 0;
        while (whole < ends.size() && ends[whole] <= len)
            whole++;
        EXPECT_EQ(entries(*s), Entries(all.begin(), all.begin() + whole)) << len;
    }
    Session s;
    EXPECT_EQ(wverr_stk_push_ex(&s, enc.data(), static_cast<uint32_t>(enc.size()), 1), 0);
    EXPECT_EQ(entries(*s), all);
    // Bytes after the last entry are not looked at.
    enc.push_back(0xFF);
    Session t;
    EXPECT_EQ(wverr_stk_push_ex(&t, enc.data(), static_cast<uint32_t>(enc.size()), 1), 0);
    EXPECT_EQ(entries(*t), all);
}

TEST_F(Codec, LengthsPastTheEndAreRefused)
{
    // whole is the number of entries expected to survive before the error.
    struct Case {
        const char *name;
        Bytes enc;
        size_t whole;
    };
    std::vector<Case> cases;
    {
        Bytes b = {1};
        // The name claims 0xFFFF bytes when only one follows.
        put_entry(b, -1, "f", 5, "m", 0xFFFF, -1);
        cases.push_back({"name length past the end", b, 0});
    }
    {
        Bytes b = {1};
        put_entry(b, -1, "f", 5, "m", -1, 0xFFFF);
        cases.push_back({"message length past the end", b, 0});
    }
    {
        Bytes b = {1};
        // The message claims 2 bytes with only "m" left, one past the end.
        put_entry(b, -1, "f", 5, "m", -1, 2);
        cases.push_back({"message one byte longer", b, 0});
    }
    {
        // The count promises 255 entries; the one present is kept before the error.
        Bytes b = {255};
        put_entry(b, -1, "f", 5, "m");
        cases.push_back({"count larger than the entries", b, 1});
    }
    {
        Bytes b = {2};
        put_entry(b, -1, "f", 5, "m");
        // The second entry's name claims 40000 bytes; the first entry stays.
        put_entry(b, -2, "gg", 5, "", 40000, -1);
        cases.push_back({"second entry's name", b, 1});
    }
    for (const Case &c : cases) {
        Session s;
        // An exact-size copy, as in the truncation test, so nothing past the end is readable.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[c.enc.size()]);
        memcpy(exact.get(), c.enc.data(), c.enc.size());
        EXPECT_EQ(wverr_stk_push_ex(&s, exact.get(), static_cast<uint32_t>(c.enc.size()), 1),
                  EC_INVALID_MESSAGE)
            << c.name;
        EXPECT_EQ(entries(*s).size(), c.whole) << c.name;
    }
}

TEST_F(Codec, GarbageNeverBreaksTheStack)
{
    // A fixed seed makes each run feed the same bytes.
    std::mt19937 rng(20240611);
    for (int round = 0; round < 3000; round++) {
        // Lengths run from 0 to 299; length 0 is passed as a null pointer.
        const size_t len = rng() % 300;
        std::unique_ptr<uint8_t[]> buf(new uint8_t[len ? len : 1]);
        for (size_t i = 0; i < len; i++)
            buf[i] = static_cast<uint8_t>(rng());
        // Small lengths now and then, so that some entries are whole.
        if (len > 8 && round % 3 == 0) {
            buf[5] = static_cast<uint8_t>(rng() % 8);
            buf[6] = 0;
        }
        // The same session takes every round, so its stack accumulates entries from the garbage
        // and starts over when full.
        const int32_t rc =
            wverr_stk_push_ex(&s_, len ? buf.get() : nullptr, static_cast<uint32_t>(len), 1);
        // Malformed input may only yield 0 or EC_INVALID_MESSAGE, and the limits on entries and
        // pool must hold after each round.
        ASSERT_TRUE(rc == 0 || rc == EC_INVALID_MESSAGE) << rc;
        ASSERT_LE(s_->n_items, WVERR_STK_MAX);
        ASSERT_LE(s_->pool_used, WVERR_POOL_USE_MAX);
        // Each kept message, up to its terminator, must lie inside the pool.
        for (const wverr_item &it : std::vector<wverr_item>(s_->items, s_->items + s_->n_items)) {
            if (it.msg != nullptr) {
                ASSERT_GE(it.msg, s_->pool);
                ASSERT_LT(it.msg + strlen(it.msg), s_->pool + WVERR_POOL_SIZE);
            }
        }
        // What was taken encodes and decodes again.
        if (round % 50 == 0) {
            const Entries before = entries(*s_);
            const Bytes enc = encode();
            Session other;
            ASSERT_EQ(wverr_stk_push_ex(&other, enc.data(), static_cast<uint32_t>(enc.size()), 1),
                      0);
            ASSERT_EQ(entries(*other).size(), before.size());
        }
    }
}

} // namespace
