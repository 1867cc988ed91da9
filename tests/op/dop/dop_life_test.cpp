// Life cycle of typed values, bind-data copies, scratch values, fitting to a
// column and sameness.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "dop_support.h"
#include "wv/dop_life.h"
#include "wv/host_sess.h"
#include "wv/mem_heap.h"
#include "wv/nstr.h"
#include "wv/ntype_code.h"
#include "wv/tuple4.h"
#include "wv/xdec.h"

namespace dop_life_test
{
namespace
{

namespace P = wv::dl;

// Tests the life of typed value nodes: node sizes per type code, creation of NULL nodes, copies,
// assignment, duplication by code, clearing, sameness, bind copies within a budget, scratch values
// for calculation items and fitting a value to a column's type. T builds an ntype from code,
// length and precision for these calls. ValueLife gives each test a Tracker memory object and a
// Session, and its DlTest base puts the global settings and the parameter reader back afterwards.
// Most tests end by checking that the Tracker holds no live block, so every allocation made by the
// code under test must be freed through the same memory object.
ntype T(uint16_t code, uint16_t len = 0, uint16_t prec = 0)
{
    ntype t{};
    t.type = code;
    t.len = len;
    t.prec = prec;
    return t;
}

class ValueLife : public doptest::DlTest
{
  protected:
    // Every node and string buffer in these tests is taken from this tracker and given back to it,
    // so an empty live set at the end shows that nothing was left behind.
    doptest::Tracker mo;
    doptest::Session s;
    // An ASSERT inside a void helper only returns from the helper, so a failed assignment is
    // reported as a test failure while the caller keeps running.
    void set_str(dop_data *v, const std::string &text)
    {
        ASSERT_EQ(
            nstr_assign_const_ex(s.get(), mo.mo(), &v->str, uint32_t(text.size()), text.data()), 0);
    }
    // Reads exactly len bytes from data, so embedded zero bytes, such as the padding in the
    // FittingToColumns cases, are kept in the result.
    static std::string text(const dop_data *v) { return std::string(v->str.data, v->str.len); }
};

TEST_F(ValueLife, CreateCopyAssignFree)
{
    struct Case {
        uint16_t code;
        uint32_t size;
    } cases[] = {{7, 8},   {8, 16}, {9, 36}, {16, 20}, {21, 28}, {28, 24},   {13, 8},
                 {53, 32}, {2, 80}, {4, 0},  {30, 0},  {117, 0}, {0xFFFF, 0}};
    // For each code, dop_node_size and creation must agree: a nonzero size yields a node with flag
    // 0 that is freed at once with the same code.
    for (const Case &c : cases) {
        EXPECT_EQ(dop_node_size(c.code), c.size) << c.code;
        dop_data *v = dop_null_data_create(s.get(), mo.mo(), c.code);
        if (c.size == 0) {
            EXPECT_EQ(v, nullptr) << c.code; // no node, never a read past the table
            continue;
        }
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->flag, 0u);
        dop_data_free(s.get(), mo.mo(), v, c.code);
    }
    // Each node above was freed with its own code, so a block left here means that create and free
    // disagreed on a node's layout.
    EXPECT_TRUE(mo.live.empty());

    // A string copy owns its bytes; an integer copy is the node.
    dop_data *a = dop_null_data_create(s.get(), mo.mo(), 2);
    ASSERT_NE(a, nullptr);
    // A new string node starts with data on its inline buf; the 100-byte text set next takes a
    // separate block, as CellsGoBackToAPoolObjectWithoutAPool counts.
    EXPECT_EQ(a->str.data, a->str.buf);
    set_str(a, std::string(100, 'q'));
    dop_data *b = dop_data_copy(s.get(), mo.mo(), 2, a);
    ASSERT_NE(b, nullptr);
    // The copy's data must point elsewhere; a shared pointer would be freed twice when a and b are
    // both freed below.
    EXPECT_NE(b->str.data, a->str.data);
    EXPECT_EQ(text(b), std::string(100, 'q'));
    dop_data i{};
    i.i8.flag = 1;
    i.i8.v = -5;
    // i lives on the stack, not in the tracker; the copy under code 8 is a new node that carries
    // both flag 1 and the value -5.
    dop_data *ic = dop_data_copy(s.get(), mo.mo(), 8, &i);
    ASSERT_NE(ic, nullptr);
    EXPECT_EQ(ic->i8.v, -5);
    // A BOOLEAN node is its flag and its int32 state.
    dop_data t{};
    t.i4.flag = 1;
    t.i4.v = 1;
    dop_data *bc = dop_data_copy(s.get(), mo.mo(), NTYPE_BOOLEAN, &t);
    ASSERT_NE(bc, nullptr);
    EXPECT_EQ(bc->i4.flag, 1u);
    EXPECT_EQ(bc->i4.v, 1);
    dop_data_free(s.get(), mo.mo(), bc, NTYPE_BOOLEAN);

    // Assignment: a NULL source leaves the old payload but takes the flag.
    dop_data dst{};
    dst.i8.flag = 1;
    dst.i8.v = 9;
    const ntype t8 = T(8);
    dop_data nul{};
    EXPECT_EQ(dop_assign(s.get(), mo.mo(), &nul, &dst, &t8), 0);
    EXPECT_EQ(dst.flag, 0u);
    // The same destination then takes a valued source: -5 arrives together with the flag from i.
    EXPECT_EQ(dop_assign(s.get(), mo.mo(), &i, &dst, &t8), 0);
    EXPECT_EQ(dst.i8.v, -5);
    const ntype tv = T(2, 200);
    // String assignment into b under length 200; the empty tracker at the end shows that any block
    // replaced during the assignment was released.
    EXPECT_EQ(dop_assign(s.get(), mo.mo(), a, b, &tv), 0);

    for (dop_data *v : {a, b})
        dop_data_free(s.get(), mo.mo(), v, 2);
    dop_data_free(s.get(), mo.mo(), ic, 8);
    // Freeing a null node must return without touching the tracker.
    dop_data_free(s.get(), mo.mo(), nullptr, 2);
    EXPECT_TRUE(mo.live.empty());
}

// A memory object of the pool kind without a pool allocates blocks of its
// own: every cell freed through it gives its block back.
struct SourcelessPool {
    // Blocks handed out minus blocks given back; the test resets it so the count starts from zero.
    static inline int live = 0;
    static void *alloc(sess_ctx *, void *, uint64_t len, const char *, uint32_t)
    {
        ++live;
        return ::malloc(len);
    }
    static int32_t free(sess_ctx *, void *, void *p)
    {
        --live;
        ::free(p);
        return 0;
    }
};

TEST_F(ValueLife, CellsGoBackToAPoolObjectWithoutAPool)
{
    // The kind is RT_MEMOBJ_POOL but src stays null, so the hooks get a null source, which
    // SourcelessPool does not use.
    rt_memobj pool{};
    pool.alloc = &SourcelessPool::alloc;
    pool.free = &SourcelessPool::free;
    pool.kind = RT_MEMOBJ_POOL;
    SourcelessPool::live = 0;
    nstr c{};
    c.data = c.buf;
    // 100 bytes do not fit the inline buffer, so exactly one block is taken.
    ASSERT_EQ(nstr_assign_const_ex(s.get(), &pool, &c, 100, std::string(100, 'x').c_str()), 0);
    EXPECT_EQ(SourcelessPool::live, 1);
    // Clearing must return that block through the same memory object, bringing the count back to
    // 0.
    nstr_clear(s.get(), &pool, &c);
    EXPECT_EQ(SourcelessPool::live, 0);
    void *p = nstr_data_alloc(s.get(), &pool, 10);
    ASSERT_NE(p, nullptr);
    nstr_data_free(s.get(), &pool, p);
    EXPECT_EQ(SourcelessPool::live, 0);
    // Creating and freeing a node of code 7 follows the same path: one block out, one back.
    dop_data *v = dop_null_data_create(s.get(), &pool, 7);
    ASSERT_NE(v, nullptr);
    dop_data_free(s.get(), &pool, v, 7);
    EXPECT_EQ(SourcelessPool::live, 0);
}

// An assignment of a fixed-width value copies exactly its record, as long as
// the type table says (some codes take a shortcut that must agree with it):
// every byte of the record arrives, no byte after it is touched.
TEST_F(ValueLife, FixedWidthAssignCopiesExactlyTheRecord)
{
    // For each code from 3 to 28, the record length n from the type table decides how many bytes
    // an assignment may copy.
    for (uint16_t code = 3; code < 29; code++) {
        const uint32_t n = ntype_get_dop_length_by_plsql_type(code);
        if (n == 0 || n == 80)
            continue; // no record, or a string cell
        SCOPED_TRACE(code);
        dop_data src, dst;
        // Two different fills make every copied byte (0xA5) distinguishable from every untouched
        // one (0x3C).
        memset(&src, 0xA5, sizeof src);
        memset(&dst, 0x3C, sizeof dst);
        // A nonzero flag makes the source a value, so the payload is copied and not only the flag.
        src.flag = 1;
        const ntype t = T(code);
        ASSERT_EQ(dop_assign(s.get(), mo.mo(), &src, &dst, &t), 0);
        EXPECT_EQ(memcmp(&dst, &src, n), 0);
        const auto *tail = reinterpret_cast<const unsigned char *>(&dst);
        // Every byte from n to the end of the union must still be 0x3C; a wider copy would
        // overwrite the next node when nodes lie back to back in a row.
        for (size_t i = n; i < sizeof dst; i++)
            ASSERT_EQ(tail[i], 0x3C) << "byte " << i;
    }
}

TEST_F(ValueLife, EachAllocationFailureIsReported)
{
    // The N-th allocation fails, for every N the operation makes.
    for (uint64_t n = 1; n <= 2; n++) {
        // A fresh tracker for each n restarts the allocation count, so fail_at = n makes the n-th
        // allocation and every later one fail.
        doptest::Tracker m;
        dop_data src{};
        src.str.data = src.str.buf;
        std::string long_text(100, 'z');
        src.str.flag = 1;
        src.str.len = 100;
        // The 100 bytes come from a std::string, so a copy needs both a node and a data block,
        // which is why the loop stops at 2.
        src.str.data = long_text.data();
        m.fail_at = n;
        EXPECT_EQ(dop_data_copy(s.get(), m.mo(), 2, &src), nullptr) << n;
        // Whichever allocation fails, everything taken before it must have been given back.
        EXPECT_TRUE(m.live.empty()) << n;
    }
    doptest::Tracker m;
    m.fail_at = 1;
    // Creating a node of code 7 makes one allocation; when it fails, the result is a null node.
    EXPECT_EQ(dop_null_data_create(s.get(), m.mo(), 7), nullptr);
}

TEST_F(ValueLife, DuplicateByCode)
{
    struct Case {
        uint16_t code;
        uint32_t bytes;
    } cases[] = {{3, 8},   {13, 8},  {29, 8},  {8, 16},  {20, 16}, {9, 36},
                 {25, 36}, {14, 20}, {27, 20}, {21, 28}, {28, 24}, {53, 32},
                 {117, 8}, {119, 8}, {4, 0},   {30, 0},  {54, 0}};
    // The width of each duplicate is the run of leading 0x5A bytes in dst; for example, code 9
    // must copy 36 bytes and leave dst[36] at 0xEE.
    for (const Case &c : cases) {
        uint8_t src[64], dst[64];
        memset(src, 0x5A, sizeof src);
        memset(dst, 0xEE, sizeof dst);
        ASSERT_EQ(dop_data_duplicate(s.get(), mo.mo(), dst, src, c.code), 0);
        uint32_t k = 0;
        while (k < sizeof dst && dst[k] == 0x5A)
            k++;
        EXPECT_EQ(k, c.bytes) << c.code;
    }
    uint64_t words[4];
    memset(words, 0xEE, sizeof words);
    uint64_t src[3] = {1, 2, 3};
    // Code 121 with count 3 copies exactly three 8-byte words: words[2] becomes 3 and words[3]
    // keeps its fill.
    ASSERT_EQ(dop_data_duplicate_ex(s.get(), mo.mo(), words, src, 121, 3), 0);
    EXPECT_EQ(words[2], 3u);
    EXPECT_EQ(words[3], 0xEEEEEEEEEEEEEEEEull);
    // A null source with code 122 and count 2 zeroes the first two words and leaves words[2] as
    // the previous call set it.
    ASSERT_EQ(dop_data_duplicate_ex(s.get(), mo.mo(), words, nullptr, 122, 2), 0);
    EXPECT_EQ(words[0], 0u);
    EXPECT_EQ(words[1], 0u);
    EXPECT_EQ(words[2], 3u);
}

TEST_F(ValueLife, Clear)
{
    struct Case {
        uint16_t code;
        uint32_t flag;
        uint32_t after;
    } cases[] = {{7, 1, 0}, {13, 1, 1}, {7, 3, 3}, {16, 1, 0}, {4, 1, 1}, {29, 1, 1}, {28, 1, 0}};
    // Clearing sets flag 1 to 0 for codes 7, 16 and 28, keeps it at 1 for codes 13, 4 and 29, and
    // leaves a flag of 3 at 3 even under code 7.
    for (const Case &c : cases) {
        dop_data v{};
        v.flag = c.flag;
        const ntype t = T(c.code);
        dop_data_clear(s.get(), mo.mo(), &v, &t);
        EXPECT_EQ(v.flag, c.after) << c.code;
    }
    dop_data *str = dop_null_data_create(s.get(), mo.mo(), 19);
    // 300 bytes move the string into a separate block, which clearing has to release.
    set_str(str, std::string(300, 'x'));
    dop_data_clear_ex(s.get(), mo.mo(), str, 19);
    EXPECT_EQ(str->flag, 0u);
    // Back on the inline buffer, the node has no outside block left, so the free that follows
    // leaves the tracker empty.
    EXPECT_EQ(str->str.data, str->str.buf);
    dop_data_free(s.get(), mo.mo(), str, 19);
    EXPECT_TRUE(mo.live.empty());
}

TEST_F(ValueLife, Sameness)
{
    // These builders make stack nodes of the int32, float and double kinds, each with a flag and a
    // payload.
    auto i4 = [](uint32_t flag, int32_t x) {
        dop_data v{};
        v.i4.flag = flag;
        v.i4.v = x;
        return v;
    };
    auto f4 = [](float x) {
        dop_data v{};
        v.f4.flag = 1;
        v.f4.v = x;
        return v;
    };
    auto f8 = [](double x) {
        dop_data v{};
        v.f8.flag = 1;
        v.f8.v = x;
        return v;
    };
    struct Case {
        uint16_t code;
        dop_data a, b;
        int32_t same;
    } cases[] = {
        {7, i4(0, 1), i4(0, 2), 1}, {7, i4(0, 0), i4(1, 0), 0},
        {7, i4(1, 0), i4(0, 0), 0}, {7, i4(1, 5), i4(1, 5), 1},
        {7, i4(1, 5), i4(1, 6), 0}, {7, i4(5, 1), i4(5, 2), 1}, // SQL_MIN has no payload
        {7, i4(5, 1), i4(6, 1), 0}, {7, i4(3, 1), i4(1, 1), 0},
        {10, f4(NAN), f4(NAN), 1},  {10, f4(NAN), f4(1.0f), 0},
        {11, f8(NAN), f8(NAN), 1},  {11, f8(1.0), f8(1.0), 1},
        {11, f8(0.0), f8(-0.0), 1}, {12, i4(1, 0), i4(1, 0), 0},
        {4, i4(1, 0), i4(1, 0), 0},
    };
    // Under code 7, two flag-0 nodes with different payloads are the same, NULL against a value is
    // not, flag 5 ignores the payload, and flags 3 and 1 differ. Under codes 10 and 11, NaN equals
    // NaN and 0.0 equals -0.0. Codes 12 and 4 report no sameness even for equal nodes.
    for (const Case &c : cases)
        EXPECT_EQ(dop_is_same(s.get(), c.code, &c.a, &c.b), c.same) << c.code;

    dop_data x{}, y{};
    x.dec.flag = y.dec.flag = 1;
    // Two decimals built from different integer and scale pairs, 1250 with 2 and 125 with 1, count
    // as the same under code 9.
    xdec_from_dec_int(&x.dec.v, 1250, 2);
    xdec_from_dec_int(&y.dec.v, 125, 1);
    EXPECT_EQ(dop_is_same(s.get(), 9, &x, &y), 1);
    dop_data *p = dop_null_data_create(s.get(), mo.mo(), 0);
    dop_data *q = dop_null_data_create(s.get(), mo.mo(), 0);
    set_str(p, "ab");
    set_str(q, "ab  ");
    // Under code 2, trailing blanks do not count, so "ab" and "ab  " are the same.
    EXPECT_EQ(dop_is_same(s.get(), 2, p, q), 1);
    set_str(q, "ac");
    // "ab" and "ac" differ both under code 17 and under code 0.
    EXPECT_EQ(dop_is_same(s.get(), 17, p, q), 0);
    EXPECT_EQ(dop_is_same(s.get(), 0, p, q), 0);
    dop_data_free(s.get(), mo.mo(), p, 0);
    dop_data_free(s.get(), mo.mo(), q, 0);
}

TEST_F(ValueLife, BindCopiesWithinTheBudget)
{
    // The reader sets PARA_BP_ITEM_MAXSIZE to 1 and leaves every other parameter at its default;
    // DlTest's TearDown removes this reader.
    P::para_set_reader([](sess_ctx *ctx, int32_t index) {
        return index == P::PARA_BP_ITEM_MAXSIZE ? 1 : P::para_default(ctx, index);
    });
    std::string bytes(100, 'v');
    dop_data src{};
    src.str.flag = 1;
    src.str.len = 100;
    // The source carries 100 bytes with 5 trailing blanks; whether the blanks survive depends on
    // the code.
    src.str.n_blank = 5;
    src.str.data = bytes.data();
    // A heap whose size is the first block only: its size stands for what is
    // used.
    auto heap_of = [&](uint32_t size) {
        // The heap is created with size as its first block, and mem_heap_get_size2 later reads
        // back how much of it counts as used.
        return mem_heap_create_low(s.get(), nullptr, nullptr, size, nullptr, __FILE__, __LINE__, 0);
    };
    struct Case {
        uint16_t code;
        int32_t rc;
        uint32_t kept, blanks;
    } cases[] = {
        {2, 0, 0, 0}, {0, 0, 0, 0}, {17, 0, 0, 0}, {12, 0, 0, 0}, {7, 0, 0, 0}, {13, 0, 0, 0},
    };
    for (const Case &c : cases) {
        mem_heap *h = heap_of(256);
        ASSERT_NE(h, nullptr);
        const uint64_t used = mem_heap_get_size2(h);
        int32_t rc = 1;
        // rc starts at 1, so each case shows the call writing 0 into it.
        dop_data *v = dop_data_copy_for_bp(s.get(), h, c.code, &src, &rc);
        EXPECT_EQ(rc, c.rc);
        ASSERT_NE(v, nullptr) << c.code;
        if (c.code <= 2 || c.code == 17 || c.code == 12) {
            // The budget is wide enough for all of it; the bytes are the
            // copy's own.
            EXPECT_EQ(v->str.len, 100u) << c.code;
            EXPECT_NE(v->str.data, src.str.data) << c.code;
            // n_blank stays 5 only for codes 0 and 2; codes 17 and 12 drop it to 0.
            EXPECT_EQ(v->str.n_blank, c.code <= 2 ? 5u : 0u) << c.code;
        }
        (void)used;
        mem_heap_free(s.get(), h);
    }

    // Budget 1024: a heap of size U keeps 1024 - U bytes, no blanks.
    for (uint32_t target : {930u, 950u}) {
        mem_heap *h = heap_of(target);
        ASSERT_NE(h, nullptr);
        const uint64_t used = mem_heap_get_size2(h);
        int32_t rc = 1;
        dop_data *v = dop_data_copy_for_bp(s.get(), h, 2, &src, &rc);
        // If used plus 80 exceeds 1024, no copy is made, and -503 is both returned and pushed onto
        // the session's error stack.
        if (used + 80 > 1024) {
            EXPECT_EQ(v, nullptr);
            EXPECT_EQ(rc, -503);
            EXPECT_EQ(s.top_code(), -503);
        } else {
            ASSERT_NE(v, nullptr);
            EXPECT_EQ(rc, 0);
            // Otherwise the copy keeps min(100, 1024 - used) bytes; a used size of 930, for
            // example, keeps 94.
            EXPECT_EQ(v->str.len, std::min<uint64_t>(100, 1024 - used)) << used;
            EXPECT_EQ(v->str.n_blank, 0u);
        }
        mem_heap_free(s.get(), h);
    }
}

TEST_F(ValueLife, ScratchValues)
{
    dop_calc_item items[4]{};
    items[0] = {-1, 7, &items[1]};
    items[1] = {3, 2, &items[2]}; // a stored column: no scratch value
    items[2] = {static_cast<int16_t>(0xFFF1), 2, &items[3]};
    items[3] = {-2, 2, nullptr};
    // The node starts with flags 0, which is why the 0xFFF1 item gets no slot; the items are
    // chained until a null link.
    dop_calc_node node{0, &items[0]};
    std::vector<dop_data *> slots(4, nullptr);
    tuple4 tup{};
    tup.n_values = 4;
    tup.values = slots.data();
    uint32_t count = 0;
    // The flags start at 9 so that the call's writes show: 0 for the first item and 1 for the
    // last.
    uint8_t flags[4] = {9, 9, 9, 9};
    ASSERT_EQ(
        dop_data_space_create_for_calc_with_free_flag(s.get(), mo.mo(), &tup, &node, &count, flags),
        0);
    // count is 4 although only two slots get a value, one for every item in the chain.
    EXPECT_EQ(count, 4u);
    EXPECT_NE(slots[0], nullptr);
    EXPECT_EQ(slots[1], nullptr);
    EXPECT_EQ(slots[2], nullptr); // the pseudo-column needs bit 1
    EXPECT_NE(slots[3], nullptr);
    EXPECT_EQ(flags[0], 0);
    EXPECT_EQ(flags[3], 1);
    set_str(slots[3], std::string(90, 's'));
    // Clearing keeps the node in slots[3] but makes it NULL.
    dop_data_space_clear_for_calc(s.get(), mo.mo(), &tup, &node);
    EXPECT_EQ(slots[3]->flag, 0u);
    // The free with flags releases slots[3] and nulls the slot; the free by node that follows must
    // skip the nulled slot and release what remains, leaving the tracker empty.
    dop_data_space_free_for_calc_with_free_flag(s.get(), mo.mo(), &tup, count, flags);
    EXPECT_EQ(slots[3], nullptr);
    dop_data_space_free_for_calc(s.get(), mo.mo(), &tup, &node);
    EXPECT_TRUE(mo.live.empty());

    // With node flags 2 and the tracker failing from its second allocation, creation reports -503,
    // and the free afterwards must release whatever the first allocation produced.
    node.flags = 2;
    doptest::Tracker failing;
    failing.fail_at = 2;
    EXPECT_EQ(dop_data_space_create_for_calc(s.get(), failing.mo(), &tup, &node), -503);
    dop_data_space_free_for_calc(s.get(), failing.mo(), &tup, &node);
    EXPECT_TRUE(failing.live.empty());
}

TEST_F(ValueLife, FittingToColumns)
{
    // cur_stmt is set only for cases with no_trunc; ini_sess is reset to null after the loop, so
    // the calls after it run without a host session.
    ini_host_sess hs{};
    host_stmt st{};
    s.get()->ini_sess = &hs;
    struct Case {
        ntype t;
        std::string value;
        uint32_t blanks;
        int32_t trunc, compat, no_trunc;
        int32_t rc;
        std::string after;
        uint32_t blanks_after;
    } cases[] = {
        {T(2, 4), "ab", 3, 0, 0, 0, 0, "ab", 2},
        {T(2, 4), "ab", 3, 0, 2, 0, -6108, "ab", 3},
        {T(2, 4), "abcdef", 0, 0, 0, 0, -6108, "abcdef", 0},
        {T(2, 4), "abcdef", 0, 1, 0, 0, 0, "abcd", 0},
        {T(2, 4), "abcdef", 0, 1, 0, 1, -6108, "abcdef", 0},
        {T(18, 4), "abcdef", 0, 1, 0, 0, 0, "abcd", 0},
        {T(18, 4), "abcdef", 0, 0, 0, 0, -6108, "abcdef", 0},
        {T(17, 4), "ab", 0, 0, 0, 0, 0, std::string("ab\0\0", 4), 0},
        {T(17, 100), std::string(60, 'b'), 0, 0, 0, 0, 0,
         std::string(60, 'b') + std::string(40, '\0'), 0},
        {T(17, 2), "abc", 0, 0, 0, 0, -6108, "abc", 0},
        {T(17, 2), "abc", 0, 1, 0, 1, 0, "ab", 0}, // no statement test for BINARY
    };
    // "abcdef" into code 2 of length 4 fails with -6108 unless trunc_mode is 1, which cuts it to
    // "abcd", and then a statement with no_trunc brings -6108 back. Under code 17, a shorter value
    // is padded with zero bytes, so "ab" becomes four bytes.
    for (const Case &c : cases) {
        global_dta_var.trunc_mode = c.trunc;
        global_dta_var.compatible_mode = c.compat;
        st.no_trunc = c.no_trunc;
        hs.cur_stmt = c.no_trunc != 0 ? &st : nullptr;
        dop_data *v = dop_null_data_create(s.get(), mo.mo(), c.t.type);
        ASSERT_NE(v, nullptr);
        set_str(v, c.value);
        // Blanks count toward the length: "ab" with 3 blanks into length 4 keeps 2 of them, but
        // with compatible_mode 2 it is rejected with -6108 and left with 3.
        v->str.n_blank = c.blanks;
        EXPECT_EQ(dop_adjust_value(s.get(), mo.mo(), &c.t, v, nullptr), c.rc) << c.value;
        EXPECT_EQ(text(v), c.after) << c.value;
        EXPECT_EQ(v->str.n_blank, c.blanks_after) << c.value;
        dop_data_free(s.get(), mo.mo(), v, c.t.type);
    }
    s.get()->ini_sess = nullptr;
    EXPECT_TRUE(mo.live.empty());

    dop_data b{};
    b.i4.flag = 1;
    b.i4.v = 7;
    const ntype bit = T(3), tiny = T(5);
    // Fitting 7 to code 3 turns it into 1; 300 does not fit code 5 and gives -6102.
    EXPECT_EQ(dop_adjust_value(s.get(), mo.mo(), &bit, &b, nullptr), 0);
    EXPECT_EQ(b.i4.v, 1);
    b.i4.v = 300;
    EXPECT_EQ(dop_adjust_value(s.get(), mo.mo(), &tiny, &b, nullptr), -6102);
    b.flag = 3; // NULL2: nothing to fit
    EXPECT_EQ(dop_adjust_value(s.get(), mo.mo(), &tiny, &b, nullptr), 0);
    // A LOB needs the host's slot 24; without it the fit fails cleanly.
    dop_data lob{};
    lob.str.flag = 1;
    lob.str.data = lob.str.buf;
    const ntype blob = T(12);
    EXPECT_EQ(dop_adjust_value(s.get(), mo.mo(), &blob, &lob, nullptr), -543);

    struct Fbtr {
        ntype t;
        int32_t yes;
    } fb[] = {{T(0), 1},        {T(3), 1},        {T(9), 0},        {T(9, 10), 1}, {T(16, 8, 6), 0},
              {T(16, 8, 3), 1}, {T(26, 9, 9), 0}, {T(26, 9, 6), 1}, {T(7), 0},     {T(28), 0}};
    // Code 9 needs fitting with len 10 but not with 0, code 16 of len 8 with prec 3 but not 6, and
    // code 26 of len 9 with prec 6 but not 9; codes 0 and 3 need it and 7 and 28 do not.
    for (const Fbtr &f : fb)
        EXPECT_EQ(dop_should_adjust_value_for_fbtr(&f.t), f.yes) << f.t.type;
}

} // namespace
} // namespace dop_life_test
