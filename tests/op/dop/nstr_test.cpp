// String, binary and LOB cells.
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "dop_support.h"
#include "wv/nstr.h"
#include "wv/ntype_code.h"

namespace nstr_test
{
namespace
{

using doptest::DlTest;
using doptest::Session;
using doptest::Tracker;

// The full value as read: the stored bytes followed by n_blank spaces.
std::string text_of(const nstr &c)
{
    std::string s(c.data != nullptr ? c.data : "", c.data != nullptr ? c.len : 0);
    return s + std::string(c.n_blank, ' ');
}

std::string stored(const nstr &c)
{
    return c.data != nullptr ? std::string(c.data, c.len) : std::string();
}

// The starting state every test uses: all fields zero, with data pointing at the cell's own inline
// buffer.
nstr cell()
{
    nstr c{};
    c.data = c.buf;
    return c;
}

// Cells here are plain values owned by each test, which must drop those that hold blocks; the
// Tracker's live set lets tests count blocks.
struct Fixture : DlTest {
    Tracker mem;
    std::unique_ptr<Session> s = std::make_unique<Session>();
    sess_ctx *ctx() { return s->get(); }
    rt_memobj *mo() { return mem.mo(); }
    // Stores the bytes as given, trailing spaces included, because a blank count of 0 is passed;
    // the blank count is then set on top.
    nstr make(const std::string &bytes, uint32_t blanks = 0)
    {
        nstr c = cell();
        EXPECT_EQ(nstr_assign_const_with_blank_no_clear(ctx(), mo(), &c, bytes.data(),
                                                        static_cast<uint32_t>(bytes.size()), 0),
                  0);
        c.n_blank = blanks;
        return c;
    }
    // Gives back whatever the cell holds through the tracked memory object.
    void drop(nstr &c) { nstr_clear(ctx(), mo(), &c); }
};

// ---- Filling from bytes ----

using Assign = Fixture;

// Only trailing spaces become the count: the tab in "ab\t " stays stored, leading and inner spaces
// stay, and "   " is empty bytes with 3 blanks. A null pointer gives a non-NULL empty cell.
TEST_F(Assign, TrailingBlanksBecomeTheBlankCount)
{
    struct Case {
        const char *in;
        std::string bytes;
        uint32_t blanks;
    } cases[] = {
        {"abc   ", "abc", 3}, {"   ", "", 3},       {"", "", 0},
        {"a b", "a b", 0},    {"ab\t ", "ab\t", 1}, {" x ", " x", 1},
    };
    for (const Case &c : cases) {
        nstr a = cell();
        ASSERT_EQ(nstr_assign_const(ctx(), mo(), &a, c.in), 0);
        EXPECT_EQ(a.flag, 1u);
        EXPECT_EQ(stored(a), c.bytes) << c.in;
        EXPECT_EQ(a.n_blank, c.blanks) << c.in;
        nstr b = cell();
        ASSERT_EQ(nstr_assign_const_ex(ctx(), mo(), &b, static_cast<uint32_t>(strlen(c.in)), c.in),
                  0);
        EXPECT_EQ(stored(b), c.bytes);
        EXPECT_EQ(b.n_blank, c.blanks);
    }
    nstr n = cell();
    ASSERT_EQ(nstr_assign_const(ctx(), mo(), &n, nullptr), 0);
    EXPECT_EQ(n.flag, 1u);
    EXPECT_EQ(n.len, 0u);
    EXPECT_EQ(n.n_blank, 0u);
}

TEST_F(Assign, StartCountsAndSixteenBitCount)
{
    nstr c = cell();
    // Four bytes "ab  " starting from a count of 10 store "ab" with 10 + 2 = 12 blanks.
    ASSERT_EQ(nstr_assign_const_ex2_no_clear(ctx(), mo(), &c, 4, 10, "ab  "), 0);
    EXPECT_EQ(stored(c), "ab");
    EXPECT_EQ(c.n_blank, 12u);
    ASSERT_EQ(nstr_assign_const_ex_no_blank(ctx(), mo(), &c, 3, "x  ", 0xFFFF), 0);
    // The count is kept to 16 bits: 0xFFFF + 2 = 0x10001, and its low 16 bits are 1.
    EXPECT_EQ(c.n_blank, 1u) << "0xFFFF + 2 kept to 16 bits";
    ASSERT_EQ(binary_assign_const_ex(ctx(), mo(), &c, 3, "x  "), 0);
    EXPECT_EQ(stored(c), "x  ");
    EXPECT_EQ(c.n_blank, 0u);
    // This form writes its 3 blanks as bytes, so the stored value is 5 bytes and the count is 0.
    ASSERT_EQ(nstr_assign_const_with_blank_no_clear(ctx(), mo(), &c, "ab", 2, 3), 0);
    EXPECT_EQ(stored(c), "ab   ");
    EXPECT_EQ(c.n_blank, 0u);
    // 60 is over the 48 inline bytes, so the skeleton is an allocated block the caller can fill;
    // drop gives it back.
    ASSERT_EQ(nstr_skeleton_create(ctx(), mo(), &c, 60), 0);
    EXPECT_EQ(c.len, 60u);
    EXPECT_NE(c.data, c.buf);
    memset(c.data, 'q', 60);
    drop(c);
    EXPECT_TRUE(mem.live.empty());
}

// 48 bytes stay inline with no allocation, and 49 need one block. 49 bytes ending in a space store
// only 48, which fit inline, so the block from the previous value is freed.
TEST_F(Assign, FortyEightBytesInlineFortyNineAllocated)
{
    std::string s48(48, 'x'), s49(49, 'y');
    nstr c = cell();
    ASSERT_EQ(nstr_assign_const_ex(ctx(), mo(), &c, 48, s48.data()), 0);
    EXPECT_EQ(c.data, c.buf);
    EXPECT_EQ(mem.allocs, 0u);
    ASSERT_EQ(nstr_assign_const_ex(ctx(), mo(), &c, 49, s49.data()), 0);
    EXPECT_NE(c.data, c.buf);
    EXPECT_EQ(mem.live.size(), 1u);
    EXPECT_EQ(stored(c), s49);
    // Trailing blanks are not stored: 49 bytes ending in a blank fit inline.
    std::string s49b = s48 + " ";
    ASSERT_EQ(nstr_assign_const_ex(ctx(), mo(), &c, 49, s49b.data()), 0);
    EXPECT_EQ(c.data, c.buf);
    EXPECT_TRUE(mem.live.empty()) << "the old bytes went back";
    EXPECT_EQ(c.n_blank, 1u);
}

// The 70-byte value is allocated, and it is assigned from itself and then from a 10-byte slice of
// itself; the slice fits inline. The expected bytes, with no live block and no bad free, show the
// source is read before the old block goes.
TEST_F(Assign, FromTheCellsOwnBytes)
{
    std::string s(70, 'z');
    nstr c = cell();
    ASSERT_EQ(nstr_assign_const_ex(ctx(), mo(), &c, 70, s.data()), 0);
    ASSERT_EQ(nstr_assign_const_ex(ctx(), mo(), &c, c.len, c.data), 0);
    EXPECT_EQ(stored(c), s);
    ASSERT_EQ(nstr_assign_const_ex(ctx(), mo(), &c, 10, c.data + 5), 0);
    EXPECT_EQ(stored(c), std::string(10, 'z'));
    EXPECT_TRUE(mem.live.empty());
    EXPECT_EQ(mem.bad_frees, 0u);
}

// Copying a cell: short values held in the source's own buffer take a
// direct route, the rest the general one. Whatever the route and whatever
// the destination held, the copy has the source's text, flag and blank
// count, holds short values inline, and the old bytes go back exactly when
// the form clears.
TEST_F(Assign, CellCopiesOverEveryDestination)
{
    // Over the 48 inline bytes, so the owning destination holds an allocated block and the
    // borrowing one points at these bytes.
    const std::string big(120, 'd');
    struct Source {
        std::string bytes;
        uint32_t blanks;
        bool borrowed; // bytes outside the cell, not owned
    };
    // Sources straddle the 48-byte inline limit, with and without blanks, owned and borrowed.
    const Source sources[] = {{"", 0, false},
                              {"a", 0, false},
                              {"sixteen byte txt", 3, false},
                              {std::string(48, 'm'), 0, false},
                              {std::string(49, 'n'), 2, false},
                              {"short borrowed", 0, true},
                              {std::string(60, 'b'), 1, true}};
    enum Dest { kEmpty, kInline, kOwning, kBorrowing, kNull };
    // A cell made elsewhere and copied here: its inline bytes are its own.
    auto made = [this](const std::string &bytes, uint32_t blanks) {
        // Only values up to NSTR_INLINE_MAX live in buf; when the cell is copied, data still
        // points at the buffer of the cell it came from, so it is pointed back at the copy's own
        // buffer.
        nstr c = make(bytes, blanks);
        if (c.len <= NSTR_INLINE_MAX)
            c.data = c.buf;
        return c;
    };
    for (const Source &src : sources)
        for (Dest d : {kEmpty, kInline, kOwning, kBorrowing, kNull})
            for (bool clear : {true, false}) {
                // Encodes the case as size × 100 + destination × 10 + clear, so a failure names
                // its combination.
                SCOPED_TRACE(src.bytes.size() * 100 + d * 10 + clear);
                nstr from = cell();
                // A borrowed source is built by hand: flag 1, data pointing at the test's string,
                // and the borrow mark, so nothing may free those bytes.
                if (src.borrowed) {
                    from.flag = 1;
                    from.len = static_cast<uint32_t>(src.bytes.size());
                    from.data = const_cast<char *>(src.bytes.data());
                    from.borrow = NSTR_BORROW_MARK;
                    from.n_blank = src.blanks;
                } else {
                    from = made(src.bytes, src.blanks);
                    from.data = from.len <= NSTR_INLINE_MAX ? from.buf : from.data;
                }
                nstr to = cell();
                const char *old_owned = nullptr;
                switch (d) {
                case kInline:
                    to = made("old", 0);
                    to.data = to.buf;
                    break;
                case kOwning:
                    // The owning destination's 120-byte block is remembered to check it is freed
                    // only by the clearing form.
                    to = made(big, 0);
                    old_owned = to.data;
                    break;
                case kBorrowing:
                    to.flag = 1;
                    to.len = static_cast<uint32_t>(big.size());
                    to.data = const_cast<char *>(big.data());
                    to.borrow = NSTR_BORROW_MARK;
                    break;
                case kNull:
                    to.flag = 0;
                    break;
                default:
                    break;
                }
                const size_t live_before = mem.live.size();
                // nstr_assign clears the destination first; nstr_assign_no_clear leaves its old
                // block to the caller.
                const int32_t rc = clear ? nstr_assign(ctx(), mo(), &to, &from)
                                         : nstr_assign_no_clear(ctx(), mo(), &to, &from);
                ASSERT_EQ(rc, 0);
                EXPECT_EQ(to.flag, from.flag);
                EXPECT_EQ(stored(to), src.bytes);
                EXPECT_EQ(to.n_blank, src.blanks);
                // The copy never carries the borrow mark: even from a borrowed source it owns or
                // inlines its bytes.
                EXPECT_EQ(to.borrow, 0u);
                if (src.bytes.size() <= NSTR_INLINE_MAX)
                    EXPECT_EQ(to.data, to.buf);
                else
                    EXPECT_TRUE(mem.live.count(to.data) == 1) << "a copy the cell owns";
                // The old block goes back when the form clears; else it is
                // the caller's, still live.
                const size_t added = src.bytes.size() > NSTR_INLINE_MAX ? 1 : 0;
                const size_t freed = old_owned != nullptr && clear ? 1 : 0;
                EXPECT_EQ(mem.live.size(), live_before + added - freed);
                // The no-clear form left the old block live, so the test frees it through a cell
                // pointing at it.
                if (old_owned != nullptr && !clear) {
                    nstr gone = cell();
                    gone.flag = 1;
                    gone.len = static_cast<uint32_t>(big.size());
                    gone.data = const_cast<char *>(old_owned);
                    drop(gone);
                }
                drop(to);
                if (!src.borrowed)
                    drop(from);
                EXPECT_TRUE(mem.live.empty());
                EXPECT_EQ(mem.bad_frees, 0u);
            }
}

// Every allocating operation, its memory object failing: -503 pushed with
// the operation's name, the cell NULL, no block left behind.
TEST_F(Assign, OutOfMemoryEverywhere)
{
    // 100 bytes, over the inline size, so every copying case must allocate.
    std::string big(100, 'b');
    nstr src = make(big);
    struct Case {
        const char *fn;
        int32_t (*run)(Fixture &, nstr &, const nstr &);
    } cases[] = {
        {"nstr_assign_const_ex",
         [](Fixture &f, nstr &c, const nstr &s) {
             return nstr_assign_const_ex(f.ctx(), f.mo(), &c, s.len, s.data);
         }},
        {"nstr_assign_const",
         [](Fixture &f, nstr &c, const nstr &s) {
             return nstr_assign_const(f.ctx(), f.mo(), &c, std::string(s.data, s.len).c_str());
         }},
        {"binary_assign_const_ex",
         [](Fixture &f, nstr &c, const nstr &s) {
             return binary_assign_const_ex(f.ctx(), f.mo(), &c, s.len, s.data);
         }},
        {"nstr_skeleton_create",
         [](Fixture &f, nstr &c, const nstr &) {
             return nstr_skeleton_create(f.ctx(), f.mo(), &c, 300);
         }},
        {"nstr_pre_assign_space",
         [](Fixture &f, nstr &c, const nstr &) {
             return nstr_pre_assign_space(f.ctx(), f.mo(), &c, 300);
         }},
        {"nstr_assign",
         [](Fixture &f, nstr &c, const nstr &s) { return nstr_assign(f.ctx(), f.mo(), &c, &s); }},
        {"nstr_assign_with_blank",
         [](Fixture &f, nstr &c, const nstr &s) {
             return nstr_assign_with_blank(f.ctx(), f.mo(), &c, &s);
         }},
        {"nstr_assign_by_self",
         [](Fixture &f, nstr &c, const nstr &s) {
             // The by-self forms take their memory object from the target's memobj field, so it is
             // set before the call.
             c.memobj = f.mo();
             return nstr_assign_by_self(f.ctx(), &c, &s);
         }},
        {"nstr_assign_with_blank_by_self",
         [](Fixture &f, nstr &c, const nstr &s) {
             c.memobj = f.mo();
             return nstr_assign_with_blank_by_self(f.ctx(), &c, &s);
         }},
        {"nblob_assign_const_with_blank",
         [](Fixture &f, nstr &c, const nstr &s) {
             return nblob_assign_const_with_blank(f.ctx(), f.mo(), &c, s.data, s.len, 2);
         }},
        {"nstr_assign_const_ex",
         [](Fixture &f, nstr &c, const nstr &s) {
             // Borrowing 100 bytes plus "tail" makes a 104-byte result, so the concatenation must
             // allocate; this case expects the name nstr_assign_const_ex on the session, not
             // nstr_add_wv.
             nstr l = cell(), r = cell();
             nstr_assign_fast(&l, s.len, s.data);
             nstr_assign_fast(&r, 4, "tail");
             return nstr_add_wv(f.ctx(), f.mo(), &c, &l, &r);
         }},
    };
    for (const Case &c : cases) {
        s->clear();
        // The target first holds bytes of its own, which must go back too.
        // (Except the form that writes over a cell without clearing it.)
        bool fresh = strcmp(c.fn, "nstr_pre_assign_space") == 0;
        // Each other case starts with a 60-byte allocated target whose block must also be freed by
        // the failing call.
        nstr t = fresh ? cell() : make(std::string(60, 't'));
        // The live count expected after the failure: everything except the target's own block.
        size_t before = mem.live.size() - (fresh ? 0 : 1);
        // Makes the first tracked allocation inside the operation fail.
        mem.fail_at = mem.allocs + 1;
        int32_t rc = c.run(*this, t, src);
        mem.fail_at = 0;
        EXPECT_EQ(rc, -503) << c.fn;
        EXPECT_EQ(s->top_code(), -503) << c.fn;
        EXPECT_STREQ(s->top_func(), c.fn);
        // Every form but nblob_assign_const_with_blank must leave the target NULL; the blob form's
        // flag is not checked.
        if (strcmp(c.fn, "nblob_assign_const_with_blank") != 0) {
            EXPECT_EQ(t.flag, 0u) << c.fn;
        }
        EXPECT_EQ(t.data, t.buf) << c.fn;
        EXPECT_EQ(mem.live.size(), before) << c.fn << ": the target's bytes went back";
    }
    drop(src);
    EXPECT_TRUE(mem.live.empty());
    EXPECT_EQ(mem.bad_frees, 0u);
}

// ---- Borrowing ----

using Borrow = Fixture;

// The borrowing forms take caller bytes: up to 48 are copied inline, and longer ones are pointed
// at. The fill-blank form strips the 3 trailing spaces of n + 3 bytes into the count. Clearing
// after each must free nothing and leave the caller's bytes as they were.
TEST_F(Borrow, ClearingABorrowingCellFreesNothing)
{
    // Caller bytes of every length the fast forms take; a clear that freed
    // them would be an invalid free (a test failure here, a report under
    // AddressSanitizer).
    for (uint32_t n : {10u, 48u, 49u, 200u}) {
        std::vector<char> caller(n + 3, 'c');
        caller[n] = caller[n + 1] = caller[n + 2] = ' ';
        nstr c = cell();
        nstr_assign_fast(&c, n, caller.data());
        EXPECT_EQ(c.data == c.buf, n <= 48) << n;
        nstr_clear(ctx(), mo(), &c);
        nstr_assign_fast_with_blank(&c, n, 4, caller.data());
        EXPECT_EQ(c.n_blank, 4u);
        nstr_non_reserved_clear(ctx(), mo(), &c);
        nstr_assign_fast_fill_blank(&c, n + 3, caller.data());
        EXPECT_EQ(c.len, n);
        EXPECT_EQ(c.n_blank, 3u);
        nstr_clear(ctx(), mo(), &c);
        EXPECT_EQ(caller[0], 'c');
    }
    EXPECT_EQ(mem.bad_frees, 0u);
}

// An 80-byte owner is shared by pointer, and clearing the copy leaves the owner's block live. The
// 6-byte "inline" is copied into the copy's buffer instead. Assigning 60 new bytes to a sharing
// copy allocates a second block and does not free the owner's.
TEST_F(Borrow, CopyWithoutAllocSharesAndNeverFrees)
{
    nstr owner = make(std::string(80, 'o'));
    nstr copy{};
    nstr_assign_without_alloc(&copy, &owner);
    EXPECT_EQ(copy.data, owner.data);
    nstr_clear(ctx(), mo(), &copy);
    EXPECT_EQ(mem.live.size(), 1u) << "the owner's bytes stay";
    EXPECT_EQ(stored(owner), std::string(80, 'o'));
    // Inline bytes are copied into the copy's own buffer.
    nstr small = make("inline");
    nstr_assign_without_alloc(&copy, &small);
    EXPECT_EQ(copy.data, copy.buf);
    EXPECT_EQ(stored(copy), "inline");
    // An ordinary assignment takes the mark off: its own bytes go back.
    nstr_assign_without_alloc(&copy, &owner);
    ASSERT_EQ(nstr_assign_const_ex(ctx(), mo(), &copy, 60, std::string(60, 'n').data()), 0);
    EXPECT_EQ(mem.live.size(), 2u);
    drop(copy);
    drop(owner);
    EXPECT_TRUE(mem.live.empty());
}

// ---- From another cell ----

using FromCell = Fixture;

// With flags 0, 3, 5, 6 and 8 the source's stale length is ignored. The destination takes the flag
// with no bytes: length 0 and a null data pointer. Its earlier 70-byte block is freed, so no block
// stays live.
TEST_F(FromCell, FlagsWithoutBytes)
{
    for (uint32_t f : {0u, 3u, 5u, 6u, 8u}) {
        nstr src = cell();
        src.flag = f;
        src.len = 5; // stale
        nstr dst = make(std::string(70, 'd'));
        ASSERT_EQ(nstr_assign(ctx(), mo(), &dst, &src), 0);
        EXPECT_EQ(dst.flag, f);
        EXPECT_EQ(dst.len, 0u);
        EXPECT_EQ(dst.data, nullptr);
    }
    EXPECT_TRUE(mem.live.empty());
}

// nstr_assign gives the destination its own bytes without recording the memory object. Assigning a
// cell to itself keeps its text. nstr_assign_with_blank writes the blanks out as bytes.
TEST_F(FromCell, CopiesAndMaterialises)
{
    nstr src = make(std::string(60, 's'), 2);
    nstr dst = cell();
    ASSERT_EQ(nstr_assign(ctx(), mo(), &dst, &src), 0);
    EXPECT_EQ(text_of(dst), text_of(src));
    EXPECT_NE(dst.data, src.data);
    EXPECT_EQ(dst.memobj, nullptr);
    ASSERT_EQ(nstr_assign(ctx(), mo(), &dst, &dst), 0);
    EXPECT_EQ(text_of(dst), text_of(src));
    // A target that already shows the source's bytes is left alone (a clear
    // first would give back bytes the source still uses).
    nstr view{};
    nstr_assign_without_alloc(&view, &src);
    ASSERT_EQ(nstr_assign(ctx(), mo(), &view, &src), 0);
    EXPECT_EQ(view.data, src.data);
    EXPECT_EQ(mem.live.size(), 2u);
    nstr w = cell();
    ASSERT_EQ(nstr_assign_with_blank(ctx(), mo(), &w, &src), 0);
    EXPECT_EQ(stored(w), std::string(60, 's') + "  ");
    EXPECT_EQ(w.n_blank, 0u);
    // Flag 3 is copied with its bytes here.
    nstr n2 = make("ab", 1);
    n2.flag = 3;
    ASSERT_EQ(nstr_assign_with_blank(ctx(), mo(), &w, &n2), 0);
    EXPECT_EQ(w.flag, 3u);
    EXPECT_EQ(stored(w), "ab ");
    nstr by_self = cell();
    by_self.memobj = mo();
    ASSERT_EQ(nstr_assign_by_self(ctx(), &by_self, &src), 0);
    EXPECT_EQ(by_self.memobj, mo());
    EXPECT_EQ(text_of(by_self), text_of(src));
    // Copying a blob object carries its len of 9 along with the wrapped string.
    nblob_obj a{}, b{};
    a.flag = 1;
    a.len = 9;
    a.str = src;
    b.str = cell();
    ASSERT_EQ(nblob_obj_assign(ctx(), mo(), &b, &a), 0);
    EXPECT_EQ(b.len, 9u);
    EXPECT_EQ(text_of(b.str), text_of(src));
    // The view is not dropped: it shares src's block, which src's drop frees.
    for (nstr *c : {&src, &dst, &w, &by_self, &b.str})
        drop(*c);
    EXPECT_TRUE(mem.live.empty());
}

// ---- Reading ----

using Read = Fixture;

// "abc" plus 2 blanks is 5 characters and a terminator, so size 6 returns 5. Size 5 fails with
// -6108 and leaves an empty string. A flag-8 cell writes only the terminator and returns 0.
TEST_F(Read, SizedReadHonoursItsSize)
{
    nstr c = make("abc", 2);
    char buf[8];
    EXPECT_EQ(nstr_set_str_value(buf, 6, &c), 5);
    EXPECT_STREQ(buf, "abc  ");
    memset(buf, 'x', sizeof buf);
    EXPECT_EQ(nstr_set_str_value(buf, 5, &c), -6108);
    EXPECT_STREQ(buf, "");
    c.flag = 8;
    EXPECT_EQ(nstr_set_str_value(buf, 1, &c), 0);
    EXPECT_STREQ(buf, "");
}

// 35 characters and a terminator do not fit the 10-byte buffer, so a block is allocated and
// returned with 35 in n. If that allocation fails, the result is null and n is 0. The 64-byte
// buffer is used directly. Appending after "<" gives 36. A flag-0 cell reads as empty with length
// 0.
TEST_F(Read, ReadsThatAllocateOrAppend)
{
    nstr c = make(std::string(30, 'r'), 5);
    char small[10];
    uint32_t n = 0;
    char *p = nstr_set_str_value_ex_with_retlen(ctx(), mo(), small, sizeof small, &c, &n);
    ASSERT_NE(p, nullptr);
    EXPECT_NE(p, small);
    EXPECT_EQ(n, 35u);
    EXPECT_EQ(std::string(p), std::string(30, 'r') + "     ");
    mem.fail_at = mem.allocs + 1;
    EXPECT_EQ(nstr_set_str_value_ex_with_retlen(ctx(), mo(), small, sizeof small, &c, &n), nullptr);
    EXPECT_EQ(n, 0u);
    mem.fail_at = 0;
    char big[64];
    EXPECT_EQ(nstr_set_str_value_ex(ctx(), mo(), big, sizeof big, &c), big);
    EXPECT_EQ(nstr_get_const_value(&c, big), 35u);
    EXPECT_EQ(strlen(big), 35u);
    strcpy(big, "<");
    nstr_append_to_str(big, &c);
    EXPECT_EQ(strlen(big), 36u);
    c.flag = 0;
    EXPECT_EQ(nstr_get_const_value(&c, big), 0u);
    EXPECT_STREQ(big, "");
    EXPECT_EQ(nstr_get_nstr_value_without_zero(&c, big), 0u);
}

// The release makes the cell NULL with data back at the inline buffer. A 100-byte length cannot
// stay, so the length is at most 48 and a read returns exactly that many bytes. A 5-byte length
// that fits is kept.
TEST_F(Read, ReleasedCellNeverDescribesBytesItLost)
{
    nstr c = make(std::string(100, 'k'));
    nstr_non_reserved_clear(ctx(), mo(), &c);
    EXPECT_EQ(c.flag, 0u);
    EXPECT_EQ(c.data, c.buf);
    EXPECT_LE(c.len, 48u);
    char buf[128];
    uint32_t n = 0;
    ASSERT_NE(nstr_set_str_value_ex_with_retlen(ctx(), mo(), buf, sizeof buf, &c, &n), nullptr);
    EXPECT_EQ(n, c.len);
    nstr d = make("short");
    nstr_non_reserved_clear(ctx(), mo(), &d);
    EXPECT_EQ(d.len, 5u) << "a length that fits the inline buffer is kept";
    EXPECT_TRUE(mem.live.empty());
}

// Under charset 1, "a\xe4\xb8" is cut inside a three-byte character: with 2 as the last argument
// the clear returns and pushes -6819 and leaves the cell NULL. A complete character passes, and
// with 1 the incomplete "a\xe4" also passes.
TEST_F(Read, StrictClearReportsAnIncompleteCharacter)
{
    doptest::set_charset(1);
    nstr c = make("a\xe4\xb8");
    EXPECT_EQ(nstr_non_reserved_clear_check_integrated(ctx(), mo(), &c, 2), -6819);
    EXPECT_EQ(s->top_code(), -6819);
    EXPECT_EQ(c.flag, 0u);
    nstr ok = make("a\xe4\xb8\xad");
    EXPECT_EQ(nstr_non_reserved_clear_check_integrated(ctx(), mo(), &ok, 2), 0);
    nstr any = make("a\xe4");
    EXPECT_EQ(nstr_non_reserved_clear_check_integrated(ctx(), mo(), &any, 1), 0);
}

} // namespace
} // namespace nstr_test
