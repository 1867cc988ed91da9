// Getters take no lock: a reader running beside the setters sees an old or a
// new value, never a mix, and a growing text it holds stays readable until
// the trash is cleared. Run under ThreadSanitizer these tests also prove the
// slots are read and written as whole words.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "ini_fixture.h"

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

} // namespace
} // namespace concurrency_test
