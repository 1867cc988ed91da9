// Getters take no lock: a reader running beside the setters sees an old or a
// new value, never a mix, and a growing text it holds stays readable until
// the trash is cleared. Run under ThreadSanitizer these tests also prove the
// slots are read and written as whole words.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "ini_fixture.h"
#include "wv/sess_ctx.h"

namespace concurrency_test
{
namespace
{

using IniConcurrency = IniStore;

TEST_F(IniConcurrency, ReadersSeeOldOrNewValues)
{
    const uint32_t a = 0x11111111u, b = 0xEEEEEEEEu;
    ini_set_value(WVINI_IDX_SORT_BUF_GLOBAL_SIZE, a);
    ini_set_double_value_low(WVINI_IDX_CKPT_FLUSH_RATE, 0, 1.5);
    std::atomic<bool> stop{false};
    std::atomic<long> bad{0};
    std::atomic<long> reads{0};
    std::thread reader([&] {
        while (!stop.load(std::memory_order_relaxed)) {
            reads.fetch_add(1);
            uint32_t v = ini_get_value2(nullptr, WVINI_IDX_SORT_BUF_GLOBAL_SIZE);
            double d = ini_get_double_value(nullptr, WVINI_IDX_CKPT_FLUSH_RATE);
            if ((v != a && v != b) || (d != 1.5 && d != -2.25)) {
                bad.fetch_add(1);
            }
        }
    });
    while (reads.load() == 0) {
        std::this_thread::yield();
    }
    for (int i = 0; i < 20000; ++i) {
        ini_set_value_low(WVINI_IDX_SORT_BUF_GLOBAL_SIZE, i % 2 ? a : b, 0);
        ini_set_double_value_low(WVINI_IDX_CKPT_FLUSH_RATE, 0, i % 2 ? 1.5 : -2.25);
    }
    stop = true;
    reader.join();
    EXPECT_EQ(bad.load(), 0);
}

TEST_F(IniConcurrency, AReplacedTextStaysReadableUntilTheTrashIsCleared)
{
    // Every text is longer than the one before, so every store fills a new
    // buffer, publishes it and retires the old one; a buffer is never written
    // once published, so whatever the reader holds is one whole text.
    std::string first(600, 'a');
    ini_set_long_str_value(WVINI_IDX_LOAD_TABLE, 0, first.c_str(), uint32_t(first.size()));
    std::atomic<bool> stop{false};
    std::atomic<long> bad{0}, reads{0};
    std::thread reader([&] {
        while (!stop.load(std::memory_order_relaxed)) {
            const char *p = ini_get_str_value(nullptr, WVINI_IDX_LOAD_TABLE);
            size_t n = strlen(p);
            bool whole = n >= 600;
            for (size_t k = 0; whole && k < n; ++k) {
                whole = p[k] == p[0];
            }
            if (!whole) {
                bad.fetch_add(1);
            }
            reads.fetch_add(1);
        }
    });
    for (int i = 1; i <= 2000; ++i) {
        if (i % 100 == 1) { // let the reader in before every hundred stores
            long seen = reads.load();
            while (reads.load() == seen) {
                std::this_thread::yield();
            }
        }
        std::string t(600 + size_t(i), char('a' + i % 26));
        ini_set_long_str_value(WVINI_IDX_LOAD_TABLE, 0, t.c_str(), uint32_t(t.size()));
    }
    stop = true;
    reader.join();
    ini_clear_trash();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(strlen(ini_get_str_value(nullptr, WVINI_IDX_LOAD_TABLE)), 2600u);
}

// A reader that sees each text whole: every value is one letter repeated,
// and its length one of those the writer stores.
struct TextReader {
    uint32_t index;
    std::vector<size_t> lengths;
    std::atomic<bool> stop{false};
    std::atomic<long> bad{0}, reads{0};
    void run()
    {
        while (!stop.load(std::memory_order_relaxed)) {
            const char *p = ini_get_str_value(nullptr, index);
            size_t n = strlen(p);
            bool whole = std::find(lengths.begin(), lengths.end(), n) != lengths.end();
            for (size_t k = 0; whole && k < n; ++k) {
                whole = p[k] == p[0];
            }
            if (!whole) {
                bad.fetch_add(1);
            }
            reads.fetch_add(1);
        }
    }
    // Lets the reader in before the writer goes on.
    void wait_for_a_read() const
    {
        long seen = reads.load();
        while (reads.load() == seen) {
            std::this_thread::yield();
        }
    }
};

TEST_F(IniConcurrency, TextsOfEveryLengthAreNeverWrittenOverWhileReadersHoldThem)
{
    // Short texts (the built-in buffer), the cache lists (kept in one
    // buffer) and a long text followed by a shorter one: each used to be
    // copied over the text in force, so a reader saw the two mixed.
    struct Case {
        uint32_t index;
        std::vector<size_t> lengths;
    } cases[] = {
        {WVINI_IDX_LOAD_TABLE, {300, 200}},           {WVINI_IDX_LOAD_TABLE, {900, 700}},
        {WVINI_IDX_RS_CACHE_TABLES, {300, 200}},      {WVINI_IDX_CLT_CACHE_TABLES, {3000, 2000}},
        {WVINI_IDX_DB_FILE_NAME_CONVERT, {900, 700}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.index) + " " + std::to_string(c.lengths[0]));
        const std::string first(c.lengths[0], 'a');
        ini_set_long_str_value(c.index, 0, first.c_str(), uint32_t(first.size()));
        TextReader r;
        r.index = c.index;
        r.lengths = c.lengths;
        std::thread reader([&] { r.run(); });
        for (int i = 1; i <= 2000; ++i) {
            if (i % 100 == 1) {
                r.wait_for_a_read();
            }
            std::string t(c.lengths[size_t(i) % 2], char('a' + i % 26));
            ini_set_long_str_value(c.index, 0, t.c_str(), uint32_t(t.size()));
        }
        r.stop = true;
        reader.join();
        ini_clear_trash();
        EXPECT_EQ(r.bad.load(), 0);
        EXPECT_GT(r.reads.load(), 0);
        EXPECT_EQ(strlen(ini_get_str_value(nullptr, c.index)), c.lengths[0]);
    }
}

TEST_F(IniConcurrency, FixedTextSlotsAreReadWholeBesideTheSetter)
{
    // Fixed-size slots are written in place; two readers beside one setter
    // must see each text whole, whatever the interleaving.
    for (uint32_t index : {WVINI_IDX_TEMP_PATH, WVINI_IDX_INSTANCE_NAME}) {
        SCOPED_TRACE(index);
        const std::vector<size_t> lengths = {index == WVINI_IDX_TEMP_PATH ? 250u : 120u, 40u};
        ini_set_str_value(index, std::string(lengths[0], 'a').c_str());
        TextReader r1, r2;
        for (TextReader *r : {&r1, &r2}) {
            r->index = index;
            r->lengths = lengths;
        }
        std::thread t1([&] { r1.run(); });
        std::thread t2([&] { r2.run(); });
        for (int i = 1; i <= 6000; ++i) {
            if (i % 100 == 1) {
                r1.wait_for_a_read();
                r2.wait_for_a_read();
            }
            std::string t(lengths[size_t(i) % 2], char('a' + i % 26));
            ini_set_str_value(index, t.c_str());
        }
        r1.stop = true;
        r2.stop = true;
        t1.join();
        t2.join();
        ini_clear_trash();
        EXPECT_EQ(r1.bad.load() + r2.bad.load(), 0);
        EXPECT_GT(r1.reads.load(), 0);
        EXPECT_GT(r2.reads.load(), 0);
        EXPECT_EQ(std::string(ini_get_str_value(nullptr, index)),
                  std::string(lengths[0], char('a' + 6000 % 26)));
    }
}

TEST_F(IniConcurrency, AFixedTextHeldByAReaderStaysAsItWasRead)
{
    // What a getter handed out is never written over: it keeps the text it
    // had until the trash is cleared, through every kind of setter.
    ini_set_str_value(WVINI_IDX_TEMP_PATH, "/first/path");
    const char *held = ini_get_str_value(nullptr, WVINI_IDX_TEMP_PATH);
    EXPECT_EQ(ini_get_str_value(nullptr, WVINI_IDX_TEMP_PATH), held); // unchanged: the same copy
    ini_set_str_value(WVINI_IDX_TEMP_PATH, "/second");
    EXPECT_STREQ(held, "/first/path");
    EXPECT_STREQ(ini_get_str_value(nullptr, WVINI_IDX_TEMP_PATH), "/second");
    EXPECT_STREQ(ini_temp_path(), "/second");
    // Exactly the given bytes, no terminator: the old tail shows through.
    ini_set_str_value_with_len(WVINI_IDX_TEMP_PATH, "/th", 3);
    EXPECT_STREQ(ini_get_str_value(nullptr, WVINI_IDX_TEMP_PATH), "/thcond");
    ini_set_str_value_with_len(WVINI_IDX_SVR_LOG_FILE_PATH, "/log/", 5);
    EXPECT_STREQ(ini_get_str_value(nullptr, WVINI_IDX_SVR_LOG_FILE_PATH), "/log");
    ini_set_ini_info_value_string(nullptr, &global_ini_info, WVINI_IDX_TEMP_PATH, "/x");
    EXPECT_STREQ(ini_get_str_value(nullptr, WVINI_IDX_TEMP_PATH), "/x");
    EXPECT_STREQ(held, "/first/path");
    ini_set_str_value(WVINI_IDX_INSTANCE_NAME, "ME");
    const char *name = ini_get_instance_name();
    ini_set_str_value(WVINI_IDX_INSTANCE_NAME, "OTHER");
    EXPECT_STREQ(name, "ME");
    EXPECT_STREQ(ini_get_instance_name(), "OTHER");
    ini_clear_trash();
}

TEST_F(IniConcurrency, TheTenancySwitchesAreReadAsWholeWords)
{
    // Every getter given a session asks WPC_MODE and WPC_TENANCY first;
    // both change under the parameter lock while readers take none. Under
    // ThreadSanitizer a plain read of either is a reported race.
    ini_set_value_low(WVINI_IDX_WPC_MODE, 1, 0);
    ini_set_value_low(WVINI_IDX_SORT_BUF_GLOBAL_SIZE, 7, 0);
    sess_ctx sess{};
    std::atomic<bool> stop{false};
    std::atomic<long> bad{0}, reads{0};
    std::thread reader([&] {
        while (!stop.load(std::memory_order_relaxed)) {
            if (ini_get_value(&sess, nullptr, WVINI_IDX_SORT_BUF_GLOBAL_SIZE) != 7 ||
                ini_get_wpc_tenancy() > 1 || ini_get_wpc_mode() > 1) {
                bad.fetch_add(1);
            }
            reads.fetch_add(1);
        }
    });
    for (int i = 0; i < 2000; ++i) {
        if (i % 100 == 0) {
            long seen = reads.load();
            while (reads.load() == seen) {
                std::this_thread::yield();
            }
        }
        ini_set_value_low(WVINI_IDX_WPC_TENANCY, uint32_t(i % 2), 0);
        ini_set_value_low(WVINI_IDX_WPC_MODE, uint32_t((i / 2) % 2), 0);
    }
    stop = true;
    reader.join();
    EXPECT_EQ(bad.load(), 0);
    ini_set_value_low(WVINI_IDX_WPC_TENANCY, 0, 0);
    ini_set_value_low(WVINI_IDX_WPC_MODE, 0, 0);
}

} // namespace
} // namespace concurrency_test
