// Diagnostic areas: the record store, clearing and copying, and the readers'
// logic on an area.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <thread>
#include <vector>

#include "alloc_fault.h"
#include "wpi/core/diag.h"
#include "wpi/core/wpi_msg.h"
#include "wv/os_mutex.h"
#include "wv/wpi_diag.h"
#include "wv/wpi_err.h"
#include "wv/wpi_mem_track.h"
#include "wv/wv_codepage.h"
#include "wv_iconv.h"

namespace diag_test
{
namespace
{

// An area of a statement-like handle, freed at the end of the test.
class Area
{
  public:
    explicit Area(uint16_t kind = 3) { wpi_init_diag(&a_, kind, this); }
    ~Area() { release(); }
    Area(const Area &) = delete;
    Area &operator=(const Area &) = delete;

    wpi_diag *get() { return &a_; }
    wpi_diag *operator->() { return &a_; }

    void add(int32_t code, const char *text = nullptr, int32_t column = -1, int64_t row = -1)
    {
        wpi_diag_add_rec(&a_, code, column, row, text, WPI_LANG_EN, PG_UTF8);
    }
    wpi_diag_rec &rec(int32_t n)
    {
        wpi_diag_rec *r = wpi_get_diag_nth_rec(&a_, n);
        EXPECT_NE(r, nullptr) << n;
        return *r;
    }
    void release()
    {
        wpi_diag_clear(&a_);
        wpi_deinit_diag(&a_);
    }

  private:
    wpi_diag a_;
};

char *heap_text(const std::string &s)
{
    auto *p = static_cast<char *>(di_malloc(&wpi_mem_mgmt, int64_t(s.size()) + 1, __FILE__, 1));
    memcpy(p, s.c_str(), s.size() + 1);
    return p;
}

TEST(DiagArea, StartsEmpty)
{
    Area a;
    EXPECT_EQ(a->capacity, 1);
    EXPECT_EQ(a->rec_count, 0);
    EXPECT_EQ(a->row_count, -99);
    EXPECT_EQ(a->exec_id, -1);
    EXPECT_EQ(a->func_code, 0);
    EXPECT_EQ(a->blocks, nullptr);
    EXPECT_EQ(a->print_info, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(a->rowid), 12), std::string(12, '\xff'));
    EXPECT_EQ(a->first_rec.code, 70000);
    EXPECT_EQ(a->first_rec.text, a->first_rec.text_buf);
    EXPECT_EQ(a->first_rec.column, -1);
    EXPECT_EQ(a->first_rec.row, -1);
}

// Records 2 to 4 share the first block, 5 to 7 the second: capacity reads
// 1, 4, 7 and a block is allocated only when a record needs it.
TEST(DiagArea, GrowsByBlocksOfThree)
{
    Area a;
    struct Step {
        int records;
        int capacity;
        int allocations; // since the previous step
    } steps[] = {{1, 1, 0}, {2, 4, 1}, {4, 4, 0}, {5, 7, 1}, {7, 7, 0}, {8, 10, 1}};
    int added = 0;
    for (const Step &s : steps) {
        allocfault::disarm();
        while (added < s.records) {
            ++added;
            a.add(-70000 - added, nullptr, added, added * 10);
        }
        EXPECT_EQ(a->rec_count, s.records);
        EXPECT_EQ(a->capacity, s.capacity);
        EXPECT_EQ(allocfault::seen(), s.allocations) << "at " << s.records << " records";
    }
    for (int n = 1; n <= added; ++n) {
        EXPECT_EQ(a.rec(n).code, -70000 - n);
        EXPECT_EQ(a.rec(n).column, n);
        EXPECT_EQ(a.rec(n).row, n * 10);
        EXPECT_STREQ(a.rec(n).text, wpi_err_info[n].en);
    }
    EXPECT_EQ(wpi_get_diag_nth_rec(a.get(), 11), nullptr);
    EXPECT_EQ(wpi_get_diag_nth_rec(a.get(), 0), nullptr);
    // The next clear frees every block.
    wpi_diag_clear(a.get());
    EXPECT_EQ(a->blocks, nullptr);
    EXPECT_EQ(a->capacity, 1);
    EXPECT_EQ(a->rec_count, 0);
}

TEST(DiagArea, TextsUpTo256BytesStayInline)
{
    Area a;
    std::string t256(256, 'a');
    std::string t257(257, 'b');
    a.add(-1, t256.c_str());
    a.add(-2, t257.c_str());
    a.add(-3, "");
    EXPECT_EQ(a.rec(1).text, a.rec(1).text_buf);
    EXPECT_EQ(a.rec(1).text, t256);
    EXPECT_NE(a.rec(2).text, a.rec(2).text_buf);
    EXPECT_EQ(a.rec(2).text, t257);
    // An empty text counts as none: the record names its code.
    EXPECT_STREQ(a.rec(3).text, "Error code -3");
    // The clear frees the heap text (the sanitizer tree reports a leak
    // otherwise) and empties the first record.
    wpi_diag_clear(a.get());
    EXPECT_EQ(a->first_rec.text, a->first_rec.text_buf);
    EXPECT_EQ(a->first_rec.code, 70000);
}

TEST(DiagArea, AddDropsTheRecordWhenMemoryRunsOut)
{
    Area a;
    a.add(-1);
    {
        allocfault::Scope fail(0); // the block for record 2
        a.add(-2);
    }
    EXPECT_EQ(a->rec_count, 1);
    EXPECT_EQ(a->capacity, 1);
    std::string long_text(300, 'x');
    {
        allocfault::Scope fail(1); // the block goes through, the heap text fails
        a.add(-3, long_text.c_str(), 4, 5);
    }
    EXPECT_EQ(a->rec_count, 1);
    EXPECT_EQ(a->capacity, 4);
    // The slot is empty again and is used by the next record.
    EXPECT_EQ(a.rec(2).code, 70000);
    a.add(-4, long_text.c_str());
    EXPECT_EQ(a->rec_count, 2);
    EXPECT_EQ(a.rec(2).code, -4);
    EXPECT_EQ(a.rec(2).text, long_text);
}

TEST(DiagArea, ClearKeepsTheLastExecutionWhenThereAreNoRecords)
{
    Area a;
    a->row_count = 12;
    a->func_code = 7;
    memset(a->rowid, 0x11, sizeof a->rowid);
    a->exec_id = 44;
    a->print_info = heap_text("printed");
    a->explain = heap_text("plan");
    wpi_diag_clear(a.get());
    EXPECT_EQ(a->exec_id, -1);
    EXPECT_EQ(a->print_info, nullptr);
    EXPECT_EQ(a->explain, nullptr);
    EXPECT_EQ(a->row_count, 12);
    EXPECT_EQ(a->func_code, 7);
    EXPECT_EQ(a->rowid[0], 0x11);
    // With records the ROWID goes back to undefined; the counts stay.
    a.add(-1);
    wpi_diag_clear(a.get());
    EXPECT_EQ(a->rowid[0], 0xFF);
    EXPECT_EQ(a->row_count, 12);
    EXPECT_EQ(a->rec_count, 0);
}

// After a release of the records the count no longer promises any: a reader
// or an append then finds nothing stale.
TEST(DiagArea, DeinitLeavesNoStaleCount)
{
    Area a;
    for (int i = 0; i < 6; ++i) {
        a.add(-1 - i);
    }
    wpi_deinit_diag(a.get());
    EXPECT_EQ(a->rec_count, 0);
    EXPECT_EQ(wpi_diag_read_rec(a.get(), 5, nullptr, nullptr, 0, nullptr), WSQL_NO_DATA);
    a.add(-9);
    EXPECT_EQ(a->rec_count, 1);
    EXPECT_EQ(a.rec(1).code, -9);
}

TEST(DiagCopy, IntoItselfChangesNothing)
{
    Area a;
    a.add(-1, "one");
    a.add(-2, "two");
    wpi_copy_diag_info(a.get(), a.get());
    EXPECT_EQ(a->rec_count, 2);
    EXPECT_STREQ(a.rec(2).text, "two");
}

TEST(DiagCopy, AppendsBehindTheTargetsRecords)
{
    Area src;
    Area dst;
    std::string long_text(400, 'L');
    src.add(-11, "first", 1, 10);
    src.add(-12, long_text.c_str(), 2, 20);
    src.add(-13, nullptr, 3, 30);
    dst.add(-1, "kept 1");
    dst.add(-2, "kept 2");
    wpi_copy_diag_info(src.get(), dst.get());
    ASSERT_EQ(dst->rec_count, 5);
    EXPECT_EQ(dst->capacity, 7);
    EXPECT_STREQ(dst.rec(2).text, "kept 2");
    for (int i = 1; i <= 3; ++i) {
        const wpi_diag_rec &s = src.rec(i);
        const wpi_diag_rec &d = dst.rec(2 + i);
        EXPECT_EQ(d.code, s.code);
        EXPECT_EQ(d.column, s.column);
        EXPECT_EQ(d.row, s.row);
        EXPECT_STREQ(d.text, s.text);
    }
    // Its own copy of the long text: the source's clear leaves it readable.
    EXPECT_NE(dst.rec(4).text, src.rec(2).text);
    src.release();
    EXPECT_EQ(dst.rec(4).text, long_text);
    // An empty source adds nothing.
    wpi_copy_diag_info(src.get(), dst.get());
    EXPECT_EQ(dst->rec_count, 5);
}

TEST(DiagCopy, OutOfMemoryEndsTheCopy)
{
    std::string long_text(300, 'L');
    {
        // The long text's copy fails: that record reads "internal out of
        // memory" and nothing after it is copied.
        Area src;
        Area dst;
        src.add(-1, "a");
        src.add(-2, long_text.c_str());
        src.add(-3, "c");
        allocfault::Scope fail(1); // block of records 2-4, then the text
        wpi_copy_diag_info(src.get(), dst.get());
        ASSERT_EQ(dst->rec_count, 2);
        EXPECT_STREQ(dst.rec(2).text, "internal out of memory");
        EXPECT_EQ(dst.rec(2).code, -2);
    }
    {
        // The block fails: the copy ends with the records that had room.
        Area src;
        Area dst;
        src.add(-1, "a");
        src.add(-2, "b");
        allocfault::Scope fail(0);
        wpi_copy_diag_info(src.get(), dst.get());
        EXPECT_EQ(dst->rec_count, 1);
        EXPECT_STREQ(dst.rec(1).text, "a");
    }
}

TEST(DiagArea, ConnectionAreaAppendsUnderItsMutex)
{
    os_mutex2 m;
    ASSERT_EQ(os_mutex2_create(&m), 1);
    Area a(2);
    wpi_diag_set_lock(a.get(), &m);
    constexpr int kThreads = 4;
    constexpr int kEach = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&a, t] {
            std::string text = "thread " + std::to_string(t);
            for (int i = 0; i < kEach; ++i) {
                a.add(-70000 - t, text.c_str(), t, i);
            }
        });
    }
    for (std::thread &th : threads) {
        th.join();
    }
    ASSERT_EQ(a->rec_count, kThreads * kEach);
    std::vector<int> next(kThreads, 0);
    for (int n = 1; n <= kThreads * kEach; ++n) {
        const wpi_diag_rec &r = a.rec(n);
        ASSERT_TRUE(r.column >= 0 && r.column < kThreads);
        EXPECT_EQ(r.code, -70000 - r.column);
        EXPECT_EQ(r.text, "thread " + std::to_string(r.column));
        // Each thread's records stand in its own order.
        EXPECT_EQ(r.row, next[size_t(r.column)]++);
    }
    a.release();
    // Released: another thread can take it at once.
    EXPECT_EQ(os_mutex2_try_enter(&m), 1);
    os_mutex2_exit(&m);
    wpi_diag_set_lock(a.get(), nullptr);
    os_mutex2_free(&m);
}

// Clears on one thread while another appends to the same connection area:
// every record that survives is whole, and the blocks are freed by whichever
// clear finds them (the sanitizer trees check the memory and the ordering).
TEST(DiagArea, ConnectionAreaClearsWhileAnotherThreadAppends)
{
    os_mutex2 m;
    ASSERT_EQ(os_mutex2_create(&m), 1);
    {
        Area a(2);
        wpi_diag_set_lock(a.get(), &m);
        constexpr int kRecords = 3000;
        std::string long_text(300, 'L');
        std::thread writer([&a, &long_text] {
            for (int i = 0; i < kRecords; ++i) {
                a.add(WPI_ERR_NET, (i & 1) != 0 ? long_text.c_str() : nullptr, i, i);
            }
        });
        for (int i = 0; i < kRecords; ++i) {
            wpi_diag_clear(a.get());
        }
        writer.join();
        ASSERT_LE(a->rec_count, kRecords);
        for (int n = 1; n <= a->rec_count; ++n) {
            const wpi_diag_rec &r = a.rec(n);
            EXPECT_EQ(r.code, WPI_ERR_NET);
            EXPECT_EQ(r.row, r.column);
            EXPECT_STREQ(r.text,
                         (r.column & 1) != 0 ? long_text.c_str() : "Network communication failure");
        }
        a.release();
        wpi_diag_set_lock(a.get(), nullptr);
    }
    os_mutex2_free(&m);
}

TEST(DiagFcode, StatementKindsMapToFunctionCodes)
{
    const std::pair<int, int> entries[] = {
        {128, 5},  {129, 6},  {130, 7},  {131, 8},  {132, 9},  {133, 10}, {134, 11}, {135, 12},
        {136, 13}, {137, 14}, {138, 15}, {139, 21}, {140, 22}, {141, 23}, {142, 24}, {143, 81},
        {144, 26}, {145, 27}, {146, 29}, {147, 16}, {148, 17}, {149, 18}, {150, 19}, {151, 20},
        {152, 25}, {153, 68}, {154, 46}, {155, 31}, {157, 2},  {158, 3},  {159, 4},  {160, 1},
        {161, 33}, {162, 28}, {164, 69}, {165, 70}, {166, 19}, {188, 30}, {190, 32}, {194, 36},
        {195, 58}, {196, 37}, {197, 1},  {200, 44}, {201, 43}, {204, 38}, {205, 39}, {206, 40},
        {207, 41}, {208, 42}, {209, 45}, {215, 47}, {216, 48}, {217, 49}, {218, 50}, {219, 51},
        {220, 52}, {221, 53}, {222, 54}, {223, 55}, {224, 56}, {225, 57}, {226, 59}, {227, 60},
        {233, 61}, {234, 62}, {235, 63}, {236, 64}, {237, 65}, {238, 66}, {239, 67}, {240, 71},
        {241, 72}, {242, 73}, {244, 74}, {245, 75}, {246, 76}, {247, 77}, {248, 79}, {249, 78},
        {250, 80}, {251, 85}, {252, 84}, {253, 82}, {254, 83}, {255, 86}, {256, 87}, {257, 88},
        {258, 89}, {259, 90}, {260, 91}, {263, 92}, {264, 93}, {265, 94}, {266, 95}, {267, 96},
        {271, 97},
    };
    int want[65536] = {};
    for (auto [kind, code] : entries) {
        want[kind] = code;
    }
    for (int kind = 0; kind < 65536; ++kind) {
        ASSERT_EQ(wpi_sqlret2fcode(uint16_t(kind)), want[kind]) << kind;
    }
}

// ---- Readers on an area ----------------------------------------------------

TEST(DiagRead, RecordsAsTheApplicationSeesThem)
{
    Area a;
    a.add(WPI_ERR_NET, "012345678901234567890123456789"); // 30 bytes
    a.add(100, "warn");
    struct Case {
        int16_t rec;
        int16_t buffer_length;
        bool with_message;
        int16_t result;
        int32_t native; // -1: not written
        int16_t length; // -7: not written
        const char *bytes;
    } cases[] = {
        {1, 10, true, 0, WPI_ERR_NET, 9, "012345678"},
        {1, 31, true, 0, WPI_ERR_NET, 30, "012345678901234567890123456789"},
        {1, 30, true, 0, WPI_ERR_NET, 29, "01234567890123456789012345678"},
        {1, 1, true, 0, WPI_ERR_NET, 0, ""},
        {1, 0, true, 0, WPI_ERR_NET, -7, nullptr},
        {1, -5, true, 0, WPI_ERR_NET, -7, nullptr},
        {1, 10, false, 0, WPI_ERR_NET, -7, nullptr},
        {2, 10, true, 0, 100, 4, "warn"},
        {0, 10, true, -1, -1, -7, nullptr},
        {-3, 10, true, -1, -1, -7, nullptr},
        {3, 10, true, 100, -1, -7, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "rec " << c.rec << " buffer " << c.buffer_length);
        int32_t native = -1;
        int16_t length = -7;
        char buf[64];
        memset(buf, '#', sizeof buf);
        int16_t rc = wpi_diag_read_rec(a.get(), c.rec, &native,
                                       c.with_message ? reinterpret_cast<uint8_t *>(buf) : nullptr,
                                       c.buffer_length, &length);
        EXPECT_EQ(rc, c.result);
        EXPECT_EQ(native, c.native);
        EXPECT_EQ(length, c.length);
        if (c.bytes != nullptr) {
            EXPECT_STREQ(buf, c.bytes);
        } else {
            EXPECT_EQ(buf[0], '#');
        }
    }
    // Every output may be null.
    EXPECT_EQ(wpi_diag_read_rec(a.get(), 1, nullptr, nullptr, 10, nullptr), 0);
    char buf[4];
    EXPECT_EQ(wpi_diag_read_rec(a.get(), 1, nullptr, reinterpret_cast<uint8_t *>(buf), 4, nullptr),
              0);
    EXPECT_STREQ(buf, "012");
}

// A message is cut between characters of the code page it is in, by both
// readers: a given text in the local code page, a table text in its
// column's (GB18030 or Big5 when the local code page is not UTF-8), and a
// copied record keeps its code page.
TEST(DiagRead, MessagesAreCutBetweenCharacters)
{
    const std::string han = "ab\xE4\xB8\xAD\xE6\x96\x87"; // "ab" and two 3-byte UTF-8 characters
    const std::string gb = wvtest::iconv_text("GB18030", "UTF-8", han); // "ab" and two 2-byte ones
    Area a;
    wpi_diag_add_rec(a.get(), WPI_ERR_NET, -1, -1, han.c_str(), WPI_LANG_EN, PG_UTF8);
    wpi_diag_add_rec(a.get(), WPI_ERR_NET, -1, -1, gb.c_str(), WPI_LANG_EN, PG_GB18030);
    wpi_diag_add_rec(a.get(), WPI_ERR_NET, -1, -1, nullptr, WPI_LANG_CN, PG_GBK);
    wpi_diag_add_rec(a.get(), WPI_ERR_NET, -1, -1, nullptr, WPI_LANG_CNT_HK, PG_GBK);
    Area copy;
    wpi_copy_diag_info(a.get(), copy.get());
    struct Case {
        int16_t rec;
        int16_t buffer_length;
        std::string want;
    };
    const std::string zh = a.rec(3).text, tw = a.rec(4).text;
    ASSERT_GE(zh.size(), 4u);
    ASSERT_GE(tw.size(), 4u);
    const Case cases[] = {
        {1, 5, "ab"},
        {1, 6, han.substr(0, 5)},
        {1, 8, han.substr(0, 5)},
        {1, 9, han},
        {2, 4, "ab"},
        {2, 5, gb.substr(0, 4)},
        {3, 2, ""},
        {3, 4, zh.substr(0, 2)},
        {4, 4, tw.substr(0, 2)},
    };
    for (wpi_diag *area : {a.get(), copy.get()}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << "rec " << c.rec << " buffer " << c.buffer_length);
            const int64_t whole =
                static_cast<int64_t>(strlen(wpi_get_diag_nth_rec(area, c.rec)->text));
            char buf[32];
            int16_t length = -7;
            ASSERT_EQ(wpi_diag_read_rec(area, c.rec, nullptr, reinterpret_cast<uint8_t *>(buf),
                                        c.buffer_length, &length),
                      0);
            EXPECT_EQ(std::string(buf), c.want);
            EXPECT_EQ(length, static_cast<int16_t>(c.want.size()));
            int64_t full = -7;
            memset(buf, '#', sizeof buf);
            EXPECT_EQ(wpi_diag_read_field(area, 3, nullptr, c.rec, WSQL_DIAG_MESSAGE_TEXT, buf,
                                          c.buffer_length, &full),
                      whole < c.buffer_length ? 0 : 1);
            EXPECT_EQ(std::string(buf), c.want);
            EXPECT_EQ(full, whole);
        }
    }
}

struct FieldCase {
    int16_t handle_type;
    int16_t id;
    int16_t rec;
    int64_t buffer_length;
    bool null_value;
    int16_t result;
    std::string bytes; // what lands in the buffer ("" when nothing)
    int64_t length;    // -7: not written
};

std::string as_bytes(const void *p, size_t n)
{
    return std::string(static_cast<const char *>(p), n);
}
template <typename T> std::string as_bytes(T v)
{
    return as_bytes(&v, sizeof v);
}

TEST(DiagRead, FieldsAsTheApplicationSeesThem)
{
    Area a;
    a.add(WPI_ERR_NET, "012345678901234567890123456789", 7, 42);
    a.add(70004, nullptr);
    a->func_code = 6;
    a->exec_id = 314;
    for (int i = 0; i < 12; ++i) {
        a->rowid[i] = uint8_t(i + 1);
    }
    a->print_info = heap_text("hello");
    std::string rowid = as_bytes(a->rowid, 12);
    const std::string text30 = "012345678901234567890123456789";
    wpi_diag_owner_facts stmt_facts{};
    stmt_facts.filled = 1;
    stmt_facts.rows_affected = 123456789012LL;
    const FieldCase cases[] = {
        // Header fields: all kinds, statements only, and the others.
        {1, WSQL_DIAG_NUMBER, 0, 0, false, 0, as_bytes<int32_t>(2), -7},
        {3, WSQL_DIAG_NUMBER, 0, 0, true, 0, "", -7},
        {3, WSQL_DIAG_DYNAMIC_FUNCTION_CODE, 0, 0, false, 0, as_bytes<int32_t>(6), -7},
        {2, WSQL_DIAG_DYNAMIC_FUNCTION_CODE, 0, 0, false, -1, "", -7},
        {3, WSQL_DIAG_ROW_COUNT, 0, 0, false, 0, as_bytes<int64_t>(123456789012LL), -7},
        {4, WSQL_DIAG_ROW_COUNT, 0, 0, false, -1, "", -7},
        {3, WSQL_DIAG_PRINT_INFO, 0, 64, false, 0, std::string("hello\0", 6), 5},
        {3, WSQL_DIAG_PRINT_INFO, 0, 5, false, 1, std::string("hell\0", 5), 5},
        {3, WSQL_DIAG_PRINT_INFO, 0, 6, false, 0, std::string("hello\0", 6), 5},
        {3, WSQL_DIAG_PRINT_INFO, 0, 1, false, 1, "", 5},
        {3, WSQL_DIAG_PRINT_INFO, 0, -1, false, -1, "", -7},
        {3, WSQL_DIAG_EXPLAIN, 0, 64, false, 100, "", -7},
        {1, WSQL_DIAG_PRINT_INFO, 0, 64, false, -1, "", -7},
        {3, WSQL_DIAG_ROWID, 0, 12, false, 0, rowid, 12},
        {3, WSQL_DIAG_ROWID, 0, 100, false, 0, rowid, 12},
        {3, WSQL_DIAG_ROWID, 0, 0, false, 0, "", 12},
        {3, WSQL_DIAG_ROWID, 0, 8, false, -1, "", -7},
        {3, WSQL_DIAG_ROWID, 0, 11, false, -1, "", -7},
        {3, WSQL_DIAG_ROWID, 0, -12, false, -1, "", -7},
        {3, WSQL_DIAG_ROWID, 0, 12, true, 0, "", 12},
        {3, WSQL_DIAG_EXECID, 0, 0, false, 0, as_bytes<int32_t>(314), -7},
        {5, WSQL_DIAG_EXECID, 0, 0, false, -1, "", -7},
        {3, WSQL_DIAG_SERVER_STAT, 0, 64, false, -1, "", -7},
        // Record fields: the record number first, then the id.
        {1, WSQL_DIAG_COLUMN_NUMBER, 1, 0, false, 0, as_bytes<int32_t>(7), -7},
        {1, WSQL_DIAG_ROW_NUMBER, 1, 0, false, 0, as_bytes<int64_t>(42), -7},
        {1, WSQL_DIAG_ERROR_CODE, 2, 0, false, 0, as_bytes<int32_t>(70004), -7},
        {1, WSQL_DIAG_MESSAGE_TEXT, 2, 64, false, 0, std::string("String truncate\0", 16), 15},
        {1, WSQL_DIAG_MESSAGE_TEXT, 1, 10, false, 1, std::string("012345678\0", 10), 30},
        {1, WSQL_DIAG_MESSAGE_TEXT, 1, 0, false, 1, "", 30},
        {1, WSQL_DIAG_MESSAGE_TEXT, 1, 10, true, 1, "", 30},
        {1, WSQL_DIAG_MESSAGE_TEXT, 1, 31, false, 0, text30 + '\0', 30},
        {1, WSQL_DIAG_MESSAGE_TEXT, 1, 30, false, 1, text30.substr(0, 29) + '\0', 30},
        {1, WSQL_DIAG_MESSAGE_TEXT, 1, -1, false, -1, "", -7},
        {1, WSQL_DIAG_MESSAGE_TEXT, 0, 64, false, -1, "", -7},
        {1, WSQL_DIAG_MESSAGE_TEXT, 3, 64, false, 100, "", -7},
        {1, WSQL_DIAG_ERROR_CODE, 3, 0, false, 100, "", -7},
        // Unknown ids: the record number is still checked first.
        {1, 9, 1, 0, false, -1, "", -7},
        {1, 105, 1, 0, false, -1, "", -7},
        {1, 105, 3, 0, false, 100, "", -7},
        {1, -4, 0, 0, false, -1, "", -7},
    };
    for (const FieldCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.handle_type << " id " << c.id << " rec "
                                        << c.rec << " buffer " << c.buffer_length);
        char buf[128];
        memset(buf, '#', sizeof buf);
        int64_t length = -7;
        int16_t rc = wpi_diag_read_field(a.get(), c.handle_type, &stmt_facts, c.rec, c.id,
                                         c.null_value ? nullptr : buf, c.buffer_length, &length);
        EXPECT_EQ(rc, c.result);
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(as_bytes(buf, c.bytes.size()), c.bytes);
        EXPECT_EQ(buf[c.bytes.size()], '#') << "written past the expected bytes";
    }
}

// Without the facts of a statement or a connection (their records come with
// the handles), the two fields that need them refuse.
TEST(DiagRead, FactsOfTheOwnerAreNeeded)
{
    Area a;
    wpi_diag_owner_facts none{};
    int64_t v = 0;
    EXPECT_EQ(wpi_diag_read_field(a.get(), 3, &none, 0, WSQL_DIAG_ROW_COUNT, &v, 0, nullptr), -1);
    EXPECT_EQ(wpi_diag_read_field(a.get(), 3, nullptr, 0, WSQL_DIAG_ROW_COUNT, &v, 0, nullptr), -1);
    EXPECT_EQ(wpi_diag_read_field(a.get(), 2, &none, 0, WSQL_DIAG_SERVER_STAT, &v, 8, nullptr), -1);
}

TEST(DiagRead, ExportedReadersRefuseWhatIsNoHandleOfTheKind)
{
    struct Fake {
        uint64_t tag;
        char rest[64];
    } h{};
    EXPECT_EQ(wpi_get_diag_rec(3, nullptr, 1, nullptr, nullptr, 0, nullptr), -2);
    EXPECT_EQ(wpi_get_diag_field(3, nullptr, 1, 1, nullptr, 0, nullptr), -2);
    for (int16_t kind : {0, 9, -1, 100}) {
        hhead_set_magic(&h, 3);
        EXPECT_EQ(wpi_get_diag_rec(kind, &h, 1, nullptr, nullptr, 0, nullptr), -2) << kind;
        EXPECT_EQ(wpi_get_diag_field(kind, &h, 1, 1, nullptr, 0, nullptr), -2) << kind;
    }
    // A tag of another kind, and a released handle.
    hhead_set_magic(&h, 4);
    EXPECT_EQ(wpi_get_diag_rec(3, &h, 1, nullptr, nullptr, 0, nullptr), -2);
    hhead_bzero(&h);
    EXPECT_EQ(h.tag, 0u);
    EXPECT_EQ(wpi_get_diag_field(4, &h, 1, 1, nullptr, 0, nullptr), -2);
}

TEST(HandleHeader, TagsByKind)
{
    const uint64_t tags[9] = {0,
                              0x6ec730a9589cf1daULL,
                              0x3165c89acb408217ULL,
                              0xcf88291d720a4403ULL,
                              0x812ca6d8b12963b6ULL,
                              0x7dcf59201ba85c72ULL,
                              0x4c149d3f4a513ef2ULL,
                              0x3b5f27683c902341ULL,
                              0x4cff3a792388eca2ULL};
    for (int kind = 1; kind <= 8; ++kind) {
        uint64_t h = 0;
        hhead_set_magic(&h, kind);
        EXPECT_EQ(h, tags[kind]);
        for (int other = -1; other <= 10; ++other) {
            EXPECT_EQ(hhead_magic_valid(&h, other), other == kind ? 1 : 0) << kind << " " << other;
        }
    }
    uint64_t h = 77;
    hhead_set_magic(&h, 9);
    hhead_set_magic(&h, 0);
    EXPECT_EQ(h, 77u);
}

// ---- Server status -----------------------------------------------------------

// Codes of the runtime's catalogue (the data layer's, the transport's) come
// without a text; they get the catalogue's, in the record's language and
// code page, with iconv as the oracle of the conversions.
TEST(DiagArea, CatalogueCodesGetTheirText)
{
    struct Case {
        int32_t code, lang, cp;
        std::string want;
    } cases[] = {
        {-838, WPI_LANG_EN, PG_UTF8, "Invalid parameter value"},
        {-6006, WPI_LANG_EN, PG_UTF8, "Invalid message"},
        {-6151, WPI_LANG_EN, PG_GB18030, "Invalid decimal"},
        {-9523, WPI_LANG_EN, PG_UTF8, "bdta flds mismatch in mpp"},
        {-6006, WPI_LANG_CN, PG_UTF8, "无效的消息"},
        {-6006, WPI_LANG_CN, PG_GB18030, wvtest::gb("无效的消息")},
        {-6006, WPI_LANG_CNT_HK, PG_UTF8, "無效的消息"},
        {-6006, WPI_LANG_CNT_HK, PG_GB18030,
         wvtest::iconv_text("BIG5-HKSCS", "UTF-8", "無效的消息")},
        // A text that takes arguments shows without its markers.
        {-11090, WPI_LANG_EN, PG_UTF8, "ASM diskgroup [] is invalid"},
        {-11090, WPI_LANG_CN, PG_UTF8, "ASM磁盘组[]无效"},
        // The interface's own rows keep theirs; a code no table knows gets
        // a text naming it.
        {WPI_ERR_INVALID_MSG, WPI_LANG_EN, PG_UTF8, "Invalid comm message"},
        {-123456, WPI_LANG_EN, PG_UTF8, "Error code -123456"},
        {-123456, WPI_LANG_CN, PG_GB18030, "Error code -123456"},
        {654321, WPI_LANG_CNT_HK, PG_UTF8, "Warning code 654321"},
        {0, WPI_LANG_EN, PG_UTF8, "Result code 0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.code << " lang " << c.lang << " cp " << c.cp);
        // An empty text (a server's error block may bring one) counts as
        // none.
        for (const char *given : {static_cast<const char *>(nullptr), ""}) {
            Area a;
            wpi_diag_add_rec(a.get(), c.code, -1, -1, given, c.lang, c.cp);
            EXPECT_EQ(std::string(a.rec(1).text), c.want);
        }
    }
    // A text of its own is kept as it comes.
    Area a;
    wpi_diag_add_rec(a.get(), -6006, -1, -1, "the server's own words", WPI_LANG_EN, PG_UTF8);
    EXPECT_EQ(std::string(a.rec(1).text), "the server's own words");
}

// A text of the operating system reaches a record in the handle's code
// page: converted when the two pages differ and one is UTF-8, else as it
// comes; iconv is the oracle.
TEST(DiagArea, SystemTextsInTheHandlesCodePage)
{
    const std::string utf = "无法创建互斥量: 资源暂时不可用";
    const std::string gbk = wvtest::gb(utf);
    struct Case {
        const char *what;
        std::string text;
        int32_t os_code, local_code;
        std::string want;
    } cases[] = {
        {"UTF-8 system, GB18030 handle", utf, PG_UTF8, PG_GB18030, gbk},
        {"GB18030 system, UTF-8 handle", gbk, PG_GB18030, PG_UTF8, utf},
        {"the same page", utf, PG_UTF8, PG_UTF8, utf},
        {"neither UTF-8", gbk, PG_GB18030, PG_BIG5, gbk},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        char out[256];
        const int64_t n = wpi_os_text_for(c.text.c_str(), c.os_code, c.local_code, out, sizeof out);
        EXPECT_EQ(std::string(out, static_cast<size_t>(n)), c.want);
        EXPECT_EQ(std::string(out), c.want);
    }
    // A small buffer is never passed.
    char small[8];
    memset(small, '#', sizeof small);
    EXPECT_LE(wpi_os_text_for(utf.c_str(), PG_UTF8, PG_GB18030, small, sizeof small), 7);
    EXPECT_LT(strlen(small), sizeof small);
    EXPECT_EQ(wpi_os_text_for(utf.c_str(), PG_UTF8, PG_UTF8, small, sizeof small), 7);
}

TEST(DiagServerStatus, RowByStateAndMode)
{
    const int rows[6][4] = {
        // state, primary, standby, normal
        {5, 1, 2, 3}, {3, 4, 5, 6}, {4, 7, 8, 9}, {0, 0, 0, 0}, {6, 0, 0, 0}, {-1, 0, 0, 0},
    };
    for (const auto &r : rows) {
        EXPECT_EQ(wpi_svr_stat_mode_chk(r[0], 1), r[1]) << r[0];
        EXPECT_EQ(wpi_svr_stat_mode_chk(r[0], 2), r[2]) << r[0];
        EXPECT_EQ(wpi_svr_stat_mode_chk(r[0], 0), r[3]) << r[0];
        EXPECT_EQ(wpi_svr_stat_mode_chk(r[0], 9), r[3]) << r[0];
    }
}

TEST(DiagServerStatus, TextInEveryLanguageAndCodePage)
{
    wpi_diag_owner_facts f{};
    f.filled = 1;
    f.host = "db1.example";
    f.port = 5236;
    f.svr_mode = 2;
    f.svr_state = 4;
    struct Case {
        int32_t lang, cp, unix_socket, state;
        std::string want;
    } cases[] = {
        {1, PG_UTF8, 0, 4, "Server[db1.example:5236]:mode is standby, state is open"},
        {1, PG_GB18030, 1, 4, "Server[db1.example:0]:mode is standby, state is open"},
        {1, PG_UTF8, 0, 9, "Unknown stat"},
        {0, PG_UTF8, 0, 4, "服务器[db1.example:5236]:处于备库打开状态"},
        {0, PG_GB18030, 0, 4, wvtest::gb("服务器[db1.example:5236]:处于备库打开状态")},
        {0, PG_GBK, 0, 0, wvtest::gb("未知状态")},
        {2, PG_UTF8, 0, 4, "服務器[db1.example:5236]:處於備庫打開狀態"},
        {2, PG_GB18030, 0, 4,
         wvtest::iconv_text("BIG5-HKSCS", "UTF-8", "服務器[db1.example:5236]:處於備庫打開狀態")},
        {5, PG_BIG5, 0, 4,
         wvtest::iconv_text("BIG5-HKSCS", "UTF-8", "服務器[db1.example:5236]:處於備庫打開狀態")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "lang " << c.lang << " cp " << c.cp);
        f.language = c.lang;
        f.local_code = c.cp;
        f.unix_socket = c.unix_socket;
        f.svr_state = c.state;
        char out[WPI_SVR_STAT_TEXT_SIZE];
        EXPECT_EQ(wpi_svr_stat_text(&f, out), int64_t(c.want.size()));
        EXPECT_EQ(std::string(out), c.want);
        // And through the field reader of a connection's area.
        Area a(2);
        char buf[256];
        int64_t len = 0;
        EXPECT_EQ(
            wpi_diag_read_field(a.get(), 2, &f, 0, WSQL_DIAG_SERVER_STAT, buf, sizeof buf, &len),
            0);
        EXPECT_EQ(len, int64_t(c.want.size()));
        EXPECT_EQ(std::string(buf), c.want);
    }
}

// Every row of the status table in every language and code page, with
// iconv as the oracle of the conversions.
TEST(DiagServerStatus, EveryRowAgainstIconv)
{
    wpi_diag_owner_facts f{};
    f.filled = 1;
    f.host = "10.1.2.3";
    f.port = 65535;
    for (int32_t state : {5, 3, 4, 0, 7}) {
        for (int32_t mode : {1, 2, 0}) {
            const wpi_msg_row &row = wpi_svr_md_stat[wpi_svr_stat_mode_chk(state, mode)];
            for (int32_t lang : {0, 1, 2, 9}) {
                for (int32_t cp : {PG_UTF8, PG_GB18030, PG_GBK, PG_BIG5}) {
                    std::string fmt = lang == 1 ? std::string(row.en)
                                                : wvtest::iconv_text("UTF-8", "GB18030",
                                                                     lang == 0 ? row.zh : row.tw);
                    char utf[512];
                    if (fmt.find('%') != std::string::npos) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
                        snprintf(utf, sizeof utf, fmt.c_str(), f.host, f.port);
#pragma GCC diagnostic pop
                    } else {
                        snprintf(utf, sizeof utf, "%s", fmt.c_str());
                    }
                    std::string want = utf;
                    if (lang == 0 && cp != PG_UTF8) {
                        want = wvtest::gb(want);
                    } else if (lang != 0 && lang != 1 && cp != PG_UTF8) {
                        want = wvtest::iconv_text("BIG5-HKSCS", "UTF-8", want);
                    }
                    f.language = lang;
                    f.local_code = cp;
                    f.svr_state = state;
                    f.svr_mode = mode;
                    char out[WPI_SVR_STAT_TEXT_SIZE];
                    wpi_svr_stat_text(&f, out);
                    EXPECT_EQ(std::string(out), want) << "state " << state << " mode " << mode
                                                      << " lang " << lang << " cp " << cp;
                }
            }
        }
    }
}

// A host name that pushes the text past 1,024 bytes is cut between
// characters; a '%' in the host is printed, not interpreted.
TEST(DiagServerStatus, LimitedTo1024Bytes)
{
    wpi_diag_owner_facts f{};
    f.filled = 1;
    f.port = 1;
    f.svr_mode = 1;
    f.svr_state = 5;
    f.language = 0;
    f.local_code = PG_UTF8;
    for (size_t host_len : {990u, 991u, 992u, 993u, 994u, 1100u}) {
        std::string host(host_len, 'h');
        host[0] = '%';
        f.host = host.c_str();
        char out[WPI_SVR_STAT_TEXT_SIZE];
        int64_t n = wpi_svr_stat_text(&f, out);
        std::string full = "服务器[" + host + ":1]:处于主库挂起状态";
        ASSERT_LE(n, 1023);
        EXPECT_EQ(std::string(out), full.substr(0, size_t(n)));
        // Whole characters only: the UTF-8 text is valid to the end.
        EXPECT_NE(wvtest::iconv_text("UTF-16LE", "UTF-8", out), "<bad text>") << host_len;
        EXPECT_GT(n, 1023 - 3);
    }
}

} // namespace
} // namespace diag_test
