// Rope strings: appends of every size across chunk boundaries checked
// against std::string, joins, cuts, quote doubling, piece mode, failures
// of the memory object, and the small text functions beside them.
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "../hash/container_memobj.h"
#include "wv/wv_ecode.h"
#include "wv/wvstr.h"

namespace
{

using ctest::CountingMemobj;

// The list's links and the text-mode rules: chunks before the current one
// full, the current one holding fill bytes and a NUL, the total their sum.
void expect_shape(const wvstr *s)
{
    uint32_t n = 0;
    const wvstr_node *prev = nullptr;
    bool cur_seen = s->cur == nullptr;
    uint64_t before = 0;
    for (const wvstr_node *c = s->first; c != nullptr; c = c->next) {
        ASSERT_EQ(c->prev, prev);
        ASSERT_GE(c->cap, 1u);
        if (!cur_seen && c != s->cur)
            before += c->cap;
        if (c == s->cur)
            cur_seen = true;
        prev = c;
        n++;
    }
    ASSERT_EQ(s->last, prev);
    ASSERT_EQ(s->n_node, n);
    ASSERT_TRUE(cur_seen) << "current chunk outside the list";
    if (s->cur == nullptr) {
        ASSERT_EQ(s->len, 0u);
        return;
    }
    ASSERT_LT(s->fill, s->cur->cap);
    ASSERT_EQ(s->cur->text[s->fill], '\0');
    ASSERT_EQ(before + s->fill, s->len);
}

std::string content(const wvstr *s)
{
    if (s->first == nullptr)
        return std::string(); // nothing is written for a string without chunks
    std::string out(s->len + 1, '\x7f');
    wvstr_getstr_without_memobj(nullptr, out.data(), nullptr, const_cast<wvstr *>(s));
    EXPECT_EQ(out.back(), '\0');
    out.pop_back();
    return out;
}

// ---- Edge cases of the growth rules -------------------------------------------------

TEST(WvstrAppend, OverflowOfFirstChunkStartsChunkOfOverflowPlusGrowth)
{
    CountingMemobj mo;
    // Capacity 8 means seven characters plus the terminator fit in the first chunk.
    wvstr *s = wvstr_create(nullptr, mo.get(), 8);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->first->text[0], '\0');
    ASSERT_EQ(wvstr_append_with_length(nullptr, mo.get(), s, "1234567", 7), 0);
    EXPECT_EQ(s->fill, 7u);
    EXPECT_EQ(s->first->text[7], '\0');
    // The eighth byte fills the first chunk completely, so only the terminator spills over: the
    // new chunk gets 0 + WVSTR_GROW bytes and a fill of 0.
    ASSERT_EQ(wvstr_append_with_length(nullptr, mo.get(), s, "8", 1), 0);
    EXPECT_EQ(s->n_node, 2u);
    EXPECT_EQ(memcmp(s->first->text, "12345678", 8), 0);
    EXPECT_EQ(s->cur, s->last);
    EXPECT_EQ(s->cur->cap, WVSTR_GROW);
    EXPECT_EQ(s->fill, 0u);
    EXPECT_EQ(s->len, 8u);
    // Joining two chunks replaces them with one chunk of exactly 8 + 1 bytes, which the node count
    // and capacity checks below confirm.
    char *joined = wvstr_getstr(nullptr, mo.get(), s);
    ASSERT_NE(joined, nullptr);
    EXPECT_STREQ(joined, "12345678");
    EXPECT_EQ(s->n_node, 1u);
    EXPECT_EQ(s->first->cap, 9u);
    expect_shape(s);
    wvstr_free(nullptr, mo.get(), s);
    // live() counts blocks still held, so zero shows that free released every record, every text
    // and the header.
    EXPECT_EQ(mo.live(), 0u);
}

TEST(WvstrAppend, EmptyStringGetsFirstChunkOnPlainAppendOnly)
{
    CountingMemobj mo;
    // An empty string has a header but no chunk, and getstr on it gives null instead of a text.
    wvstr *s = wvstr_create_empty(nullptr, mo.get());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->first, nullptr);
    EXPECT_EQ(wvstr_getstr(nullptr, mo.get(), s), nullptr);
    // Fixed-capacity appends need a chunk to copy the capacity from.
    EXPECT_EQ(wvstr_append_with_length_ex(nullptr, mo.get(), s, "abc", 3), 0);
    EXPECT_EQ(wvstr_append_ex(nullptr, mo.get(), s, "abc"), 0);
    // The two text appends before it report 0 and add nothing, but the repeated-character fixed
    // append reports out of memory instead.
    EXPECT_EQ(wvstr_append_n_const_char_ex(nullptr, mo.get(), s, 'x', 3), EC_OUT_OF_MEMORY);
    EXPECT_EQ(s->first, nullptr);
    EXPECT_EQ(s->len, 0u);
    char buf[4] = "zzz";
    // With no chunks the copy writes nothing, so the sentinel "zzz" survives.
    wvstr_getstr_without_memobj(nullptr, buf, mo.get(), s);
    EXPECT_STREQ(buf, "zzz");

    ASSERT_EQ(wvstr_append(nullptr, mo.get(), s, "abc"), 0);
    EXPECT_EQ(s->n_node, 1u);
    // The plain append creates the first chunk sized to the text plus the growth step.
    EXPECT_EQ(s->first->cap, 3u + WVSTR_GROW);
    EXPECT_STREQ(wvstr_getstr(nullptr, mo.get(), s), "abc");
    wvstr_free(nullptr, mo.get(), s);
    EXPECT_EQ(mo.live(), 0u);
}

TEST(WvstrAppend, NothingForEmptyOrNullInput)
{
    CountingMemobj mo;
    wvstr *s = wvstr_create(nullptr, mo.get(), 4);
    // The allocation count is taken after creation, so any block made by the null, zero-length or
    // zero-count calls below would show.
    long allocs = mo.allocs();
    EXPECT_EQ(wvstr_append_with_length(nullptr, mo.get(), s, nullptr, 5), 0);
    EXPECT_EQ(wvstr_append_with_length(nullptr, mo.get(), s, "abc", 0), 0);
    EXPECT_EQ(wvstr_append(nullptr, mo.get(), s, nullptr), 0);
    EXPECT_EQ(wvstr_append_n_const_char(nullptr, mo.get(), s, 'x', 0), 0);
    EXPECT_EQ(wvstr_append_n_const_char_ex(nullptr, mo.get(), s, 'x', 0), 0);
    EXPECT_EQ(wvstr_append_with_process_single_quotes(nullptr, mo.get(), s, nullptr), 0);
    EXPECT_EQ(wvstr_node_append(nullptr, mo.get(), s, "ab", 0, 0), 0);
    EXPECT_EQ(s->len, 0u);
    EXPECT_EQ(mo.allocs(), allocs);
    // Only a null string is an error; null or empty input text is a successful no-op.
    EXPECT_EQ(wvstr_append(nullptr, mo.get(), nullptr, "x"), EC_INVALID_PARAM_VALUE);
    wvstr_free(nullptr, mo.get(), s);
    // Freeing a null string is accepted.
    wvstr_free(nullptr, mo.get(), nullptr);
}

TEST(WvstrAppend, CapacityZeroStillHoldsTheTerminator)
{
    CountingMemobj mo;
    wvstr *s = wvstr_create(nullptr, mo.get(), 0);
    ASSERT_NE(s, nullptr);
    // A requested capacity of 0 is raised to 1, the room for the terminator.
    EXPECT_EQ(s->first->cap, 1u);
    // Fixed-capacity chunks of one byte each: every chunk but the last full.
    ASSERT_EQ(wvstr_append_ex(nullptr, mo.get(), s, "abc"), 0);
    // Three one-byte chunks hold a, b and c, and a fourth holds only the terminator, giving four
    // nodes.
    EXPECT_EQ(s->n_node, 4u);
    expect_shape(s);
    EXPECT_EQ(content(s), "abc");
    wvstr_free(nullptr, mo.get(), s);
    EXPECT_EQ(mo.live(), 0u);
}

TEST(WvstrAppend, ResetStringFillsSpareChunksBeforeAllocating)
{
    CountingMemobj mo;
    wvstr *s = wvstr_create(nullptr, mo.get(), 10);
    ASSERT_EQ(wvstr_append_n_const_char(nullptr, mo.get(), s, 'a', 10), 0); // 10 + 1024
    // The second chunk, of WVSTR_GROW bytes, takes as many b's as it holds, and the rest go into a
    // third chunk.
    ASSERT_EQ(wvstr_append_n_const_char(nullptr, mo.get(), s, 'b', 1100), 0);
    ASSERT_EQ(s->n_node, 3u);
    wvstr_node *second = s->first->next;
    wvstr_node *third = s->last;
    // The total capacity of the three kept chunks, all of which is reusable once the string is
    // reset.
    uint64_t spare = s->first->cap + second->cap + third->cap;
    // Init rewinds to the first chunk and empties the string but keeps every chunk.
    wvstr_init(s);
    EXPECT_EQ(s->cur, s->first);
    EXPECT_EQ(s->len, 0u);
    EXPECT_EQ(s->first->text[0], '\0');
    expect_shape(s);
    long allocs = mo.allocs();
    // This is five bytes more than the spare room, so the three old chunks are refilled in order
    // and only five bytes need a fresh chunk.
    std::string want(spare + 5, 'c');
    ASSERT_EQ(wvstr_append_with_length(nullptr, mo.get(), s, want.data(),
                                       static_cast<uint32_t>(want.size())),
              0);
    EXPECT_EQ(s->first->next, second);
    EXPECT_EQ(second->next, third);
    EXPECT_EQ(s->n_node, 4u);
    EXPECT_EQ(mo.allocs(), allocs + 2); // one chunk: record and text
    // The new chunk is sized like any plain overflow: the 5 leftover bytes plus the growth step.
    EXPECT_EQ(s->cur->cap, 5u + WVSTR_GROW);
    EXPECT_EQ(s->fill, 5u);
    expect_shape(s);
    EXPECT_EQ(content(s), want);
    // Init is also called with a null string; the test only requires that this returns.
    wvstr_init(nullptr);
    wvstr_free(nullptr, mo.get(), s);
    EXPECT_EQ(mo.live(), 0u);
}

TEST(WvstrAppend, FixedCapacityChunksTakeLastChunksCapacity)
{
    CountingMemobj mo;
    // The ex appends do not size chunks by the growth rule; each new chunk reuses the capacity of
    // the last chunk.
    wvstr *s = wvstr_create(nullptr, mo.get(), 8);
    ASSERT_EQ(wvstr_append_ex(nullptr, mo.get(), s, "abcdef"), 0);
    // 6 + 20 bytes: the first chunk takes 2 more, then 8, 8 and 2 with a NUL.
    ASSERT_EQ(wvstr_append_n_const_char_ex(nullptr, mo.get(), s, 'z', 20), 0);
    EXPECT_EQ(s->n_node, 4u);
    for (wvstr_node *n = s->first; n != nullptr; n = n->next)
        EXPECT_EQ(n->cap, 8u);
    EXPECT_EQ(s->fill, 2u);
    expect_shape(s);
    EXPECT_EQ(content(s), "abcdef" + std::string(20, 'z'));
    // Exactly filling the current chunk moves on to a new one with only the NUL.
    ASSERT_EQ(wvstr_append_ex(nullptr, mo.get(), s, "123456"), 0);
    // Six more bytes exactly fill the six left in the last chunk, leaving no slot for the
    // terminator, hence a fifth chunk.
    EXPECT_EQ(s->n_node, 5u);
    EXPECT_EQ(s->fill, 0u);
    expect_shape(s);
    wvstr_free(nullptr, mo.get(), s);
    EXPECT_EQ(mo.live(), 0u);
}

TEST(WvstrAppend, SingleQuotesDoubled)
{
    struct Case {
        const char *in, *out;
    };
    // The cases cover no quote, a single quote, two in a row and a trailing one, where each quote
    // becomes two.
    const Case cases[] = {
        {"it's", "it''s"}, {"none", "none"}, {"'", "''"}, {"''", "''''"}, {"a'b'c'", "a''b''c''"},
    };
    for (const Case &c : cases) {
        CountingMemobj mo;
        // Capacity 3 makes the doubled outputs cross chunk boundaries; for example, "a''b''c''"
        // spans several chunks.
        wvstr *s = wvstr_create(nullptr, mo.get(), 3);
        ASSERT_EQ(wvstr_append_with_process_single_quotes(nullptr, mo.get(), s, c.in), 0);
        EXPECT_EQ(content(s), c.out) << c.in;
        // The length counts the doubled quotes, not the input.
        EXPECT_EQ(s->len, strlen(c.out));
        expect_shape(s);
        wvstr_free(nullptr, mo.get(), s);
    }
}

// ---- Random appends against std::string ---------------------------------------------

enum class Backend { Counting, Pool, Heap, OsBlocks };

class WvstrRandom : public ::testing::TestWithParam<Backend>
{
  protected:
    // Picks the memory object for the suite's parameter; mo_ is what every step of the test
    // allocates through.
    void SetUp() override
    {
        switch (GetParam()) {
        case Backend::Counting:
            // The counting object lives inside the fixture, so nothing is created or destroyed for
            // it.
            mo_ = counting_.get();
            break;
        case Backend::Pool:
            // The pool and heap objects are created here and owned by the fixture, which destroys
            // them in TearDown.
            owned_ = rt_memobj_mem2_pool_create_low(nullptr, nullptr, "WVSTR TEST", 65536, 65536, 0,
                                                    0, 0, nullptr, __FILE__, __LINE__);
            mo_ = owned_;
            break;
        case Backend::Heap:
            owned_ = rt_memobj_heap_create_ex(nullptr, nullptr, 0, __FILE__, __LINE__);
            mo_ = owned_;
            break;
        case Backend::OsBlocks:
            // The block-backed object is initialised in place in plain_ and is not destroyed.
            rt_memobj_init_for_vm(&plain_, RT_MEMOBJ_POOL, nullptr);
            mo_ = &plain_;
            break;
        }
        ASSERT_NE(mo_, nullptr);
    }
    void TearDown() override
    {
        // owned_ stays null for the counting and block-backed backends and is passed to destroy as
        // it is.
        rt_memobj_destroy(nullptr, owned_);
        // Only the counting backend uses counting_, so this leak check means something for it
        // alone; for the other backends its count stays zero.
        EXPECT_EQ(counting_.live(), 0u);
    }

    CountingMemobj counting_;
    rt_memobj *owned_ = nullptr;
    rt_memobj plain_{};
    rt_memobj *mo_ = nullptr;
};

TEST_P(WvstrRandom, AppendsCutsAndJoinsMatchStdString)
{
    // A fixed seed per backend makes every run repeat the same sequence of operations.
    std::mt19937 rng(1234 + static_cast<int>(GetParam()));
    auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
    const uint32_t caps[] = {1, 8, 100, 1000, 5000};
    std::string src(20000, '\0');
    for (char &c : src)
        c = static_cast<char>('a' + pick(26));
    // Two quotes are placed among the letters so the quote-doubling step sometimes has something
    // to double.
    src[77] = '\'';
    src[5000] = '\'';

    for (int round = 0; round < 6; round++) {
        // Rounds 2 and 5 start without a chunk, so the ex appends that need one are also tried on
        // empty strings.
        bool empty_start = round % 3 == 2;
        wvstr *s = empty_start ? wvstr_create_empty(nullptr, mo_)
                               : wvstr_create(nullptr, mo_, caps[pick(5)]);
        ASSERT_NE(s, nullptr);
        std::string model;
        for (int step = 0; step < 400; step++) {
            // Lengths around the room left in the current chunk, and beyond.
            uint32_t room = s->cur != nullptr ? static_cast<uint32_t>(s->cur->cap - s->fill) : 0;
            uint32_t len;
            switch (pick(5)) {
            case 0:
                len = room > 0 ? room - 1 : 0;
                break;
            case 1:
                // An append of exactly room bytes leaves no slot for the terminator and forces a
                // new chunk.
                len = room;
                break;
            case 2:
                len = room + 1;
                break;
            case 3:
                len = pick(50);
                break;
            default:
                len = pick(4000);
                break;
            }
            // The cap keeps src.size() - len at 5000 or more, so the start-position pick below
            // never gets a zero range.
            len = std::min(len, 15000u);
            uint32_t at = pick(static_cast<uint32_t>(src.size()) - len);
            // Recorded before the operation, since the fixed-capacity appends behave differently
            // on a string with no chunk.
            bool has_cur = s->cur != nullptr;
            int op = static_cast<int>(pick(10));
            switch (op) {
            case 0:
            case 1:
                ASSERT_EQ(wvstr_append_with_length(nullptr, mo_, s, src.data() + at, len), 0);
                model.append(src, at, len);
                break;
            case 2:
                ASSERT_EQ(wvstr_append_n_const_char(nullptr, mo_, s, '#', len), 0);
                model.append(len, '#');
                break;
            case 3:
                // Kept short: chunks of one byte make one record per byte.
                len = std::min<uint32_t>(len, 300);
                ASSERT_EQ(wvstr_append_with_length_ex(nullptr, mo_, s, src.data() + at, len), 0);
                // On a chunkless string this append reports success but adds nothing, so the model
                // grows only when a chunk existed.
                if (has_cur)
                    model.append(src, at, len);
                break;
            case 4: {
                len = std::min<uint32_t>(len, 300);
                int32_t rc = wvstr_append_n_const_char_ex(nullptr, mo_, s, '-', len);
                // Without a chunk it reports out of memory, except for a count of zero, which
                // succeeds as a no-op.
                if (has_cur || len == 0) {
                    ASSERT_EQ(rc, 0);
                    model.append(len, '-');
                } else {
                    ASSERT_EQ(rc, EC_OUT_OF_MEMORY);
                }
                break;
            }
            case 5: {
                std::string piece = src.substr(at, std::min<uint32_t>(len, 200));
                ASSERT_EQ(wvstr_append_with_process_single_quotes(nullptr, mo_, s, piece.c_str()),
                          0);
                for (char c : piece) {
                    model += c;
                    if (c == '\'')
                        model += '\'';
                }
                break;
            }
            case 6: {
                // k ranges over 0..size, and trunc removes k bytes from the end, so the model
                // keeps size - k bytes.
                uint32_t k = model.empty() ? 0 : pick(static_cast<uint32_t>(model.size()) + 1);
                wvstr_trunc(s, k);
                model.resize(model.size() - k);
                break;
            }
            case 7:
                // Left cuts are tried only when all the content is in the first chunk, because
                // ltrunc leaves a string spread over more chunks alone.
                if (s->cur == s->first && s->fill > 0) {
                    uint32_t k = pick(s->fill + 1);
                    wvstr_ltrunc(s, k);
                    model.erase(0, k);
                }
                break;
            case 8:
                if (pick(4) == 0) {
                    wvstr_init(s);
                    // Init empties a string that has chunks; a chunkless one already has an empty
                    // model, since each step checks the length against it.
                    if (s->first != nullptr)
                        model.clear();
                }
                break;
            default:
                if (s->first != nullptr) {
                    // A join must leave exactly one chunk holding the model and its terminator.
                    char *joined = wvstr_getstr(nullptr, mo_, s);
                    ASSERT_NE(joined, nullptr);
                    ASSERT_EQ(std::string(joined, s->len), model);
                    ASSERT_EQ(joined[s->len], '\0');
                    ASSERT_EQ(s->n_node, 1u);
                }
                break;
            }
            // After every operation the list shape, the length and the bytes are all checked,
            // naming the step and the operation on failure.
            ASSERT_NO_FATAL_FAILURE(expect_shape(s)) << "step " << step << " op " << op;
            ASSERT_EQ(s->len, model.size());
            ASSERT_EQ(content(s), model) << "step " << step << " op " << op;
        }
        uint32_t out_len = 0;
        // Doubles each '#', the character the repeated-character appends wrote.
        char *doubled = wvstr_dup_chr(nullptr, mo_, s, '#', &out_len);
        if (s->first != nullptr) {
            ASSERT_NE(doubled, nullptr);
            std::string want;
            for (char c : model) {
                want += c;
                if (c == '#')
                    want += '#';
            }
            EXPECT_EQ(out_len, want.size());
            EXPECT_EQ(std::string(doubled, out_len), want);
            EXPECT_EQ(doubled[out_len], '\0');
            // When nothing was doubled, the result is the string's own joined text, as the read
            // tests show, so only a changed length means a separate block to free.
            if (want.size() != model.size())
                rt_memobj_free(nullptr, mo_, doubled);
        }
        wvstr_free(nullptr, mo_, s);
    }
}

// The names array is indexed by the enum's value, so its order must follow the enum's.
std::string backend_name(const ::testing::TestParamInfo<Backend> &info)
{
    static const char *const names[] = {"Counting", "Pool", "Heap", "OsBlocks"};
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Backends, WvstrRandom,
                         ::testing::Values(Backend::Counting, Backend::Pool, Backend::Heap,
                                           Backend::OsBlocks),
                         backend_name);

// ---- Joins and reads -----------------------------------------------------------------

TEST(WvstrRead, JoinOfOneChunkIsItsOwnText)
{
    CountingMemobj mo;
    wvstr *s = wvstr_create(nullptr, mo.get(), 16);
    wvstr_append(nullptr, mo.get(), s, "hello");
    long allocs = mo.allocs();
    // A string of one chunk joins to that chunk's own text without a new allocation.
    EXPECT_EQ(wvstr_getstr(nullptr, mo.get(), s), s->first->text);
    EXPECT_EQ(mo.allocs(), allocs);
    wvstr_free(nullptr, mo.get(), s);
}

TEST(WvstrRead, PrefixedCopyLeavesStringAlone)
{
    CountingMemobj mo;
    wvstr *s = wvstr_create(nullptr, mo.get(), 4);
    wvstr_append(nullptr, mo.get(), s, "abcdefgh");
    uint32_t chunks = s->n_node;
    // Capacity 4 spreads the eight letters over several chunks; the prefixed copy is a new block
    // the caller frees, and the unchanged chunk count shows the string was not joined.
    char *p = wvstr_getstr_with_prefix(nullptr, mo.get(), s, "P:", 2);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p, "P:abcdefgh");
    EXPECT_EQ(s->n_node, chunks);
    rt_memobj_free(nullptr, mo.get(), p);

    wvstr *e = wvstr_create_empty(nullptr, mo.get());
    // For a string without chunks the result is the prefix alone.
    p = wvstr_getstr_with_prefix(nullptr, mo.get(), e, "only", 4);
    EXPECT_STREQ(p, "only");
    rt_memobj_free(nullptr, mo.get(), p);
    wvstr_free(nullptr, mo.get(), e);
    wvstr_free(nullptr, mo.get(), s);
    EXPECT_EQ(mo.live(), 0u);
}

TEST(WvstrRead, DupChrReturnsJoinedTextWhenNothingToDouble)
{
    CountingMemobj mo;
    wvstr *s = wvstr_create(nullptr, mo.get(), 3);
    wvstr_append(nullptr, mo.get(), s, "a'b'");
    uint32_t len = 0;
    // "a'b'" in chunks of 3 needs joining, and doubling both quotes gives a new six-byte block
    // separate from the chunk text.
    char *d = wvstr_dup_chr(nullptr, mo.get(), s, '\'', &len);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d, "a''b''");
    EXPECT_EQ(len, 6u);
    EXPECT_NE(d, s->first->text);
    rt_memobj_free(nullptr, mo.get(), d);
    // No double quote is present, so the joined chunk text itself comes back with its length of 4,
    // and it is not freed here.
    d = wvstr_dup_chr(nullptr, mo.get(), s, '"', &len);
    EXPECT_EQ(d, s->first->text);
    EXPECT_EQ(len, 4u);
    wvstr_free(nullptr, mo.get(), s);
    EXPECT_EQ(mo.live(), 0u);
}

// ---- Cuts ---------------------------------------------------------------------------------

TEST(WvstrCut, TruncBeyondFillMovesCurrentChunkBack)
{
    CountingMemobj mo;
    wvstr *s = wvstr_create(nullptr, mo.get(), 8);
    wvstr_append(nullptr, mo.get(), s, "abcdefgh"); // first full, fill 0 in the second
    wvstr_append(nullptr, mo.get(), s, "ij");
    // Removing 5 of the 10 bytes lands inside the first chunk, so the current chunk moves back to
    // it with a fill of 5.
    wvstr_trunc(s, 5);
    EXPECT_EQ(s->cur, s->first);
    EXPECT_EQ(s->fill, 5u);
    EXPECT_EQ(s->n_node, 2u); // the second chunk stays as a spare
    expect_shape(s);
    EXPECT_EQ(content(s), "abcde");
    // Removing zero bytes changes nothing.
    wvstr_trunc(s, 0);
    EXPECT_EQ(content(s), "abcde");
    // More than the content: empty, never before the first chunk.
    wvstr_trunc(s, 100);
    EXPECT_EQ(s->len, 0u);
    expect_shape(s);
    // The cleared string still takes appends, starting again in its first chunk.
    ASSERT_EQ(wvstr_append(nullptr, mo.get(), s, "xy"), 0);
    EXPECT_EQ(content(s), "xy");
    wvstr_free(nullptr, mo.get(), s);
}

TEST(WvstrCut, LtruncOfOneChunk)
{
    CountingMemobj mo;
    wvstr *s = wvstr_create(nullptr, mo.get(), 16);
    wvstr_append(nullptr, mo.get(), s, "abcdef");
    // ltrunc drops bytes from the front of the first chunk and shifts the rest down.
    wvstr_ltrunc(s, 2);
    EXPECT_STREQ(s->first->text, "cdef");
    EXPECT_EQ(s->len, 4u);
    wvstr_ltrunc(s, 0);
    EXPECT_EQ(s->len, 4u);
    // Cutting more than the 4 bytes left empties the string.
    wvstr_ltrunc(s, 9);
    EXPECT_EQ(s->len, 0u);
    EXPECT_STREQ(s->first->text, "");
    // Spread over two chunks: left alone.
    wvstr_append(nullptr, mo.get(), s, std::string(40, 'q').c_str());
    ASSERT_NE(s->cur, s->first);
    wvstr_ltrunc(s, 3);
    EXPECT_EQ(s->len, 40u);
    wvstr_free(nullptr, mo.get(), s);
}

TEST(WvstrCut, FreeNodeLeavesUsableEmptyString)
{
    CountingMemobj mo;
    wvstr *s = wvstr_create(nullptr, mo.get(), 4);
    wvstr_append(nullptr, mo.get(), s, "abcdefgh");
    // free_node releases every chunk but keeps the header, leaving the same state as a freshly
    // created empty string.
    wvstr_free_node(nullptr, mo.get(), s);
    EXPECT_EQ(s->n_node, 0u);
    EXPECT_EQ(s->first, nullptr);
    EXPECT_EQ(s->cur, nullptr);
    EXPECT_EQ(s->len, 0u);
    EXPECT_EQ(mo.live(), 1u); // the header
    // The next plain append builds a new first chunk, as for any chunkless string.
    ASSERT_EQ(wvstr_append(nullptr, mo.get(), s, "new"), 0);
    EXPECT_STREQ(wvstr_getstr(nullptr, mo.get(), s), "new");
    wvstr_free(nullptr, mo.get(), s);
    EXPECT_EQ(mo.live(), 0u);
}

// ---- Piece mode -----------------------------------------------------------------------------

TEST(WvstrPiece, QueueOfExactPieces)
{
    CountingMemobj mo;
    wvstr *s = wvstr_create_empty(nullptr, mo.get());
    // In piece mode a chunk is sized exactly to the text plus padding, here 2 + 3 = 5, padded with
    // spaces, and its fill equals the capacity with no terminator, which is why expect_shape is
    // not used here.
    ASSERT_EQ(wvstr_node_append(nullptr, mo.get(), s, "ab", 2, 3), 0);
    EXPECT_EQ(s->len, 5u);
    EXPECT_EQ(s->cur->cap, 5u);
    EXPECT_EQ(memcmp(s->cur->text, "ab   ", 5), 0);
    EXPECT_EQ(s->fill, 5u);
    ASSERT_EQ(wvstr_node_append(nullptr, mo.get(), s, "xyz", 3, 0), 0);
    // A null text with padding 2 makes a chunk of two spaces, bringing the total to 5 + 3 + 2 =
    // 10.
    ASSERT_EQ(wvstr_node_append(nullptr, mo.get(), s, nullptr, 0, 2), 0);
    EXPECT_EQ(s->len, 10u);
    EXPECT_EQ(s->n_node, 3u);

    const char *want[] = {"ab   ", "xyz", "  "};
    for (const char *w : want) {
        // get_first_node detaches the front chunk and removes its capacity from the length; the
        // caller then frees it with free_data_node.
        wvstr_node *n = wvstr_get_first_node(s);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(std::string(n->text, n->cap), w);
        wvstr_free_data_node(nullptr, mo.get(), n);
    }
    EXPECT_EQ(s->len, 0u);
    // Once the last chunk is taken, there is no current chunk and the fill is zero.
    EXPECT_EQ(s->cur, nullptr);
    EXPECT_EQ(s->fill, 0u);
    EXPECT_EQ(wvstr_get_first_node(s), nullptr);
    EXPECT_EQ(wvstr_get_first_node(nullptr), nullptr);
    // Null is accepted for both the string and the chunk.
    wvstr_free_data_node(nullptr, mo.get(), nullptr);
    wvstr_free(nullptr, mo.get(), s);
    EXPECT_EQ(mo.live(), 0u);
}

// ---- Failures of the memory object ---------------------------------------------------------

TEST(WvstrFailure, FailedAppendsLeaveStringAsItWas)
{
    CountingMemobj mo;
    // After "abcde" the first chunk of 8 has three bytes left, so each case below must create at
    // least one chunk.
    wvstr *s = wvstr_create(nullptr, mo.get(), 8);
    ASSERT_EQ(wvstr_append(nullptr, mo.get(), s, "abcde"), 0);
    size_t live = mo.live();
    struct Case {
        const char *name;
        long budget; // allocations that still succeed
        int32_t (*op)(rt_memobj *, wvstr *);
    };
    const Case cases[] = {
        {"plain, no record", 0,
         [](rt_memobj *m, wvstr *t) {
             // This needs a record and a text block, and with a budget of 0 the record fails.
             return wvstr_append_with_length(nullptr, m, t, "0123456789", 10);
         }},
        {"plain, record but no text", 1,
         [](rt_memobj *m, wvstr *t) { return wvstr_append_n_const_char(nullptr, m, t, 'x', 10); }},
        {"fixed, third of four chunks", 5,
         [](rt_memobj *m, wvstr *t) {
             // Three y's finish the first chunk and 27 more need four chunks of 8; a budget of 5
             // allows two records, two texts and a third record, so the third chunk's text fails.
             return wvstr_append_n_const_char_ex(nullptr, m, t, 'y', 30);
         }},
        {"quotes", 1,
         [](rt_memobj *m, wvstr *t) {
             // Seven quotes become 14 bytes, more than the three left, so a chunk is needed and
             // its text allocation fails.
             return wvstr_append_with_process_single_quotes(nullptr, m, t, "'''''''");
         }},
        {"piece", 1,
         [](rt_memobj *m, wvstr *t) { return wvstr_node_append(nullptr, m, t, "ab", 2, 1); }},
    };
    for (const Case &c : cases) {
        // A budget of -1 removes the limit.
        mo.set_budget(c.budget);
        EXPECT_EQ(c.op(mo.get(), s), EC_OUT_OF_MEMORY) << c.name;
        mo.set_budget(-1);
        // The same live block count and node count show that every block taken before the failure
        // was given back.
        EXPECT_EQ(mo.live(), live) << c.name;
        EXPECT_EQ(s->n_node, 1u) << c.name;
        EXPECT_EQ(content(s), "abcde") << c.name;
        expect_shape(s);
    }
    // A failed join keeps the chunks.
    ASSERT_EQ(wvstr_append(nullptr, mo.get(), s, "fghij"), 0);
    mo.set_budget(1);
    // One allocation is too few for this join, and the failure leaves the two chunks as they were.
    EXPECT_EQ(wvstr_getstr(nullptr, mo.get(), s), nullptr);
    mo.set_budget(0);
    EXPECT_EQ(wvstr_getstr_with_prefix(nullptr, mo.get(), s, "p", 1), nullptr);
    uint32_t len = 0;
    // 'a' occurs in the text, so doubling needs a new block, which a budget of 0 refuses.
    EXPECT_EQ(wvstr_dup_chr(nullptr, mo.get(), s, 'a', &len), nullptr);
    mo.set_budget(-1);
    EXPECT_EQ(s->n_node, 2u);
    EXPECT_EQ(content(s), "abcdefghij");
    wvstr_free(nullptr, mo.get(), s);
    EXPECT_EQ(mo.live(), 0u);

    // Creation fails at each of its three blocks without leaving one behind.
    for (long budget = 0; budget < 3; budget++) {
        mo.set_budget(budget);
        EXPECT_EQ(wvstr_create(nullptr, mo.get(), 16), nullptr);
        EXPECT_EQ(mo.live(), 0u);
    }
    mo.set_budget(0);
    EXPECT_EQ(wvstr_create_empty(nullptr, mo.get()), nullptr);
    // A null memory object gives no string.
    EXPECT_EQ(wvstr_create(nullptr, nullptr, 16), nullptr);
}

TEST(WvstrFailure, LengthBeyondFourGigabytesFailsWithoutAllocating)
{
    CountingMemobj mo;
    wvstr *s = wvstr_create(nullptr, mo.get(), 64);
    ASSERT_EQ(wvstr_append(nullptr, mo.get(), s, "abc"), 0);
    long allocs = mo.allocs();
    // 1 + UINT32_MAX does not fit in 32 bits, so the piece is refused before any allocation.
    EXPECT_EQ(wvstr_node_append(nullptr, mo.get(), s, "a", 1, UINT32_MAX), EC_OUT_OF_MEMORY);
    // Pretend the string already holds nearly 4 GiB.
    uint32_t real = s->len;
    // Three more bytes would carry the total past UINT32_MAX, so all three appends must fail.
    s->len = UINT32_MAX - 2;
    EXPECT_EQ(wvstr_append(nullptr, mo.get(), s, "abc"), EC_OUT_OF_MEMORY);
    EXPECT_EQ(wvstr_append_n_const_char(nullptr, mo.get(), s, 'x', 3), EC_OUT_OF_MEMORY);
    EXPECT_EQ(wvstr_append_ex(nullptr, mo.get(), s, "abc"), EC_OUT_OF_MEMORY);
    EXPECT_EQ(s->len, UINT32_MAX - 2);
    // The real length is put back before content(), which sizes its buffer from it.
    s->len = real;
    EXPECT_EQ(mo.allocs(), allocs);
    EXPECT_EQ(content(s), "abc");
    wvstr_free(nullptr, mo.get(), s);
}

// ---- Texts ------------------------------------------------------------------------------------

TEST(WvText, Substr)
{
    struct Case {
        const char *text;
        int32_t pos, count, rc;
        const char *out;
    };
    // Positions start at 1 and count back from the end when negative; a count of 0 takes all of
    // "abc" from position 1 but fails at position 2, and any range past the end fails.
    const Case cases[] = {
        {"abcdef", 2, 3, 1, "bcd"},        {"abcdef", -1, 1, 1, "f"},
        {"abcdef", 0, 1, 0, nullptr},      {"abc", 1, 0, 1, "abc"},
        {"abc", 2, 0, 0, nullptr},         {"abc", 1, -1, 0, nullptr},
        {"abc", 4, 1, 0, nullptr},         {"abc", -3, 3, 1, "abc"},
        {"abc", -4, 1, 0, nullptr},        {"abc", 3, 1, 1, "c"},
        {"abc", 3, 2, 0, nullptr},         {"", 1, 0, 1, ""},
        {"abc", INT32_MIN, 1, 0, nullptr},
    };
    for (const Case &c : cases) {
        char out[16] = "untouched";
        EXPECT_EQ(wv_substr(c.text, c.pos, c.count, out), c.rc) << c.text << " " << c.pos;
        // A failed call leaves the output buffer as it was.
        EXPECT_STREQ(out, c.rc ? c.out : "untouched") << c.text << " " << c.pos;
    }
    char out[4];
    EXPECT_EQ(wv_substr(nullptr, 1, 1, out), 0);
}

TEST(WvText, StrcatWithLengthAndStrcpy)
{
    struct Case {
        const char *dest, *src;
        uint32_t cap;
        int32_t rc;
        const char *out;
    };
    // The capacity must be at least the joined length plus 3: "abcd" works in 7 bytes but not in
    // 6, and two empty texts need 3.
    const Case cases[] = {
        {"ab", "cd", 7, 1, "abcd"}, {"ab", "cd", 6, 0, "ab"}, {"", "", 3, 1, ""},
        {"", "", 2, 0, ""},         {"x", "", 4, 1, "x"},
    };
    for (const Case &c : cases) {
        char buf[16];
        strcpy(buf, c.dest);
        EXPECT_EQ(wv_strcat_with_len(buf, c.src, c.cap), c.rc) << c.dest << "+" << c.src;
        // A refused append leaves the destination unchanged.
        EXPECT_STREQ(buf, c.out);
    }
    char buf[8] = "ab";
    EXPECT_EQ(wv_strcat_with_len(buf, nullptr, 8), 0);
    EXPECT_EQ(wv_strcat_with_len(nullptr, "x", 8), 0);
    EXPECT_STREQ(buf, "ab");
    // wv_strcpy_1 returns its destination.
    EXPECT_EQ(wv_strcpy_1(buf, "xyz"), buf);
    EXPECT_STREQ(buf, "xyz");
}

} // namespace
