// The call interface's per-call and per-value helpers against what they stand
// in for: clearing an empty diagnostic area (the first step of every call)
// against an uncontended mutex, bounded copies against memcpy, numeric text
// against 128-bit arithmetic with std::to_chars, the shortest float text
// against std::to_chars, and bound-row addressing against plain pointer
// arithmetic.
#include <benchmark/benchmark.h>
#include <string.h>

#include <charconv>
#include <random>
#include <vector>

#include "bench_ratio.h"
#include "wpi/core/diag.h"
#include "wpi/core/wpi_pub.h"
#include "wv/os_mutex.h"
#include "wv/wpi_err.h"

namespace
{

// The competitor: the magnitude as __int128, its digits through to_chars in
// two 64-bit halves, the point inserted.
void int128_text(const wpi_numeric_struct &n, char *text)
{
    // val is read with val[15] as the most significant byte. For example, val[1] = 0x01 and val[0]
    // = 0x10 give 0x0110 = 272.
    unsigned __int128 mag = 0;
    for (int k = 15; k >= 0; --k) {
        mag = mag << 8 | n.val[k];
    }
    char digits[48];
    char *p = digits;
    // Splits at 10^19 so that each half fits uint64_t. For the magnitudes below 2^120 that
    // numerics() builds, mag / 10^19 stays below 2^64.
    constexpr uint64_t k1e19 = 10000000000000000000ULL;
    if (mag >= k1e19) {
        p = std::to_chars(p, digits + sizeof digits, uint64_t(mag / k1e19)).ptr;
        char lo[20];
        char *e = std::to_chars(lo, lo + 20, uint64_t(mag % k1e19)).ptr;
        // The low half is zero-padded to exactly 19 digits. For example, mag = 10^19 + 5 gives "1"
        // followed by eighteen zeros and "5".
        size_t pad = 19 - size_t(e - lo);
        memset(p, '0', pad);
        memcpy(p + pad, lo, size_t(e - lo));
        p += 19;
    } else {
        p = std::to_chars(p, digits + sizeof digits, uint64_t(mag)).ptr;
    }
    size_t nd = size_t(p - digits);
    char *o = text;
    // A sign of 0 writes the minus.
    if (n.sign == 0) {
        *o++ = '-';
    }
    size_t scale = size_t(n.scale);
    // With digits "5" and scale 3 this gives "0.005". With "12345" and scale 2 the else branch
    // gives "123.45"; with scale 0 it writes no point.
    if (nd <= scale) {
        *o++ = '0';
        *o++ = '.';
        memset(o, '0', scale - nd);
        o += scale - nd;
        memcpy(o, digits, nd);
        o += nd;
    } else {
        memcpy(o, digits, nd - scale);
        o += nd - scale;
        if (scale > 0) {
            *o++ = '.';
            memcpy(o, digits + nd - scale, scale);
            o += scale;
        }
    }
    *o = '\0';
}

// Output buffer shared by the first-use cases.
char g_text[128];
// volatile, so the compiler cannot fold the conversion of a known constant.
volatile double g_value = 123.456789;

void BM_FirstCall_DiagAddRecBig5(benchmark::State &state)
{
    wvbench::first_use(state, [] {
        wpi_diag area;
        wpi_init_diag(&area, 3, nullptr);
        wpi_diag_add_rec(&area, WPI_ERR_NET, -1, -1, nullptr, 2, 3);
        benchmark::DoNotOptimize(area.first_rec.text_buf);
    });
}
BENCHMARK(BM_FirstCall_DiagAddRecBig5)->UseManualTime()->Iterations(200);

void BM_FirstCall_NumericToString(benchmark::State &state)
{
    wvbench::first_use(state, [] {
        wpi_numeric_struct n{38, 4, 1, {0x15, 0xCD, 0x5B, 0x07, 0x31, 0x22}};
        wpi_numeric_to_string(&n, g_text);
        benchmark::DoNotOptimize(g_text);
    });
}
BENCHMARK(BM_FirstCall_NumericToString)->UseManualTime()->Iterations(200);

void BM_FirstCall_Int128ToChars(benchmark::State &state)
{
    wvbench::first_use(state, [] {
        wpi_numeric_struct n{38, 4, 1, {0x15, 0xCD, 0x5B, 0x07, 0x31, 0x22}};
        int128_text(n, g_text);
        benchmark::DoNotOptimize(g_text);
    });
}
BENCHMARK(BM_FirstCall_Int128ToChars)->UseManualTime()->Iterations(200);

void BM_FirstCall_DoubleMode2(benchmark::State &state)
{
    wvbench::first_use(state, [] {
        wpi_double_to_char(2, g_text, sizeof g_text, '.', g_value);
        benchmark::DoNotOptimize(g_text);
    });
}
BENCHMARK(BM_FirstCall_DoubleMode2)->UseManualTime()->Iterations(200);

void BM_FirstCall_ToCharsDouble(benchmark::State &state)
{
    wvbench::first_use(state, [] {
        // to_chars writes no terminator, so one is stored at r.ptr. It fits because only 64 of the
        // 128 bytes are offered.
        auto r = std::to_chars(g_text, g_text + 64, double(g_value), std::chars_format::scientific);
        *r.ptr = '\0';
        benchmark::DoNotOptimize(g_text);
    });
}
BENCHMARK(BM_FirstCall_ToCharsDouble)->UseManualTime()->Iterations(200);

// Clears an area that holds no records, on every iteration.
void BM_DiagClearEmpty(benchmark::State &state)
{
    wpi_diag area;
    wpi_init_diag(&area, 3, nullptr);
    for (auto _ : state) {
        wpi_diag_clear(&area);
        benchmark::DoNotOptimize(area.exec_id);
    }
}
BENCHMARK(BM_DiagClearEmpty);

// The same clear after a lock is attached, set beside BM_MutexLockUnlock. The mutex outlives the
// loop and is freed only after it.
void BM_DiagClearEmptyConnection(benchmark::State &state)
{
    os_mutex2 m;
    os_mutex2_create(&m);
    wpi_diag area;
    wpi_init_diag(&area, 2, nullptr);
    wpi_diag_set_lock(&area, &m);
    for (auto _ : state) {
        wpi_diag_clear(&area);
        benchmark::DoNotOptimize(area.exec_id);
    }
    os_mutex2_free(&m);
}
BENCHMARK(BM_DiagClearEmptyConnection);

void BM_MutexLockUnlock(benchmark::State &state)
{
    os_mutex2 m;
    os_mutex2_create(&m);
    for (auto _ : state) {
        os_mutex2_enter(&m);
        // Keeps the empty critical section from being optimized away.
        benchmark::ClobberMemory();
        os_mutex2_exit(&m);
    }
    os_mutex2_free(&m);
}
BENCHMARK(BM_MutexLockUnlock);

std::vector<char> &src_bytes()
{
    // 4096 lowercase letters from seed 1, built once. The buffer holds no NUL and covers the
    // largest Range value.
    static std::vector<char> v = [] {
        std::vector<char> b(4096);
        std::mt19937 rng(1);
        for (char &c : b) {
            c = char('a' + rng() % 26);
        }
        return b;
    }();
    return v;
}

void BM_StrcpyN(benchmark::State &state)
{
    int64_t n = state.range(0);
    // One extra byte for the terminator; n + 1 is passed as the capacity.
    std::vector<char> dst(size_t(n) + 1);
    const char *src = src_bytes().data();
    for (auto _ : state) {
        // Forces src to be treated as changed on each iteration, so the copy cannot be hoisted out
        // of the loop.
        benchmark::DoNotOptimize(src);
        int32_t rc;
        int64_t k = wpi_strcpy_n(dst.data(), n + 1, src, n, 0, 1, &rc);
        benchmark::DoNotOptimize(k);
        benchmark::DoNotOptimize(dst.data());
    }
    // Counts n bytes per iteration so that throughput compares directly with BM_Memcpy.
    state.SetBytesProcessed(int64_t(state.iterations()) * n);
}
// Runs at 16, 64, 256, 1024 and 4096 bytes.
BENCHMARK(BM_StrcpyN)->RangeMultiplier(4)->Range(16, 4096);

void BM_Memcpy(benchmark::State &state)
{
    int64_t n = state.range(0);
    std::vector<char> dst(size_t(n) + 1);
    const char *src = src_bytes().data();
    for (auto _ : state) {
        benchmark::DoNotOptimize(src);
        memcpy(dst.data(), src, size_t(n));
        dst[size_t(n)] = '\0';
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * n);
}
BENCHMARK(BM_Memcpy)->RangeMultiplier(4)->Range(16, 4096);

std::vector<wpi_numeric_struct> &numerics()
{
    // 1024 values: scale 0..9, random sign, magnitude below 2^120. Reducing modulo 2^120 always
    // leaves val[15] zero.
    static std::vector<wpi_numeric_struct> v = [] {
        std::vector<wpi_numeric_struct> out(1024);
        std::mt19937_64 rng(2);
        for (wpi_numeric_struct &n : out) {
            n.precision = 38;
            n.scale = int8_t(rng() % 10);
            n.sign = uint8_t(rng() & 1);
            unsigned __int128 mag =
                ((unsigned __int128)rng() << 64 | rng()) % ((unsigned __int128)1 << 120);
            for (int i = 0; i < 16; ++i) {
                n.val[i] = uint8_t(mag >> (8 * i));
            }
        }
        return out;
    }();
    return v;
}

void BM_NumericToString(benchmark::State &state)
{
    char text[WPI_NUMERIC_TEXT_SIZE];
    size_t i = 0;
    auto &v = numerics();
    for (auto _ : state) {
        // & 1023 cycles through the 1024 entries without a branch; this works because 1024 is a
        // power of two.
        wpi_numeric_to_string(&v[i++ & 1023], text);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_NumericToString);

void BM_Int128ToChars(benchmark::State &state)
{
    char text[64];
    size_t i = 0;
    auto &v = numerics();
    for (auto _ : state) {
        int128_text(v[i++ & 1023], text);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_Int128ToChars);

std::vector<double> &doubles()
{
    static std::vector<double> v = [] {
        std::vector<double> out(1024);
        std::mt19937_64 rng(3);
        // Uniform in [-1e6, 1e6), built once from seed 3.
        std::uniform_real_distribution<double> d(-1e6, 1e6);
        for (double &x : out) {
            x = d(rng);
        }
        return out;
    }();
    return v;
}

void BM_DoubleToCharMode2(benchmark::State &state)
{
    char text[64];
    size_t i = 0;
    auto &v = doubles();
    for (auto _ : state) {
        int32_t n = wpi_double_to_char(2, text, sizeof text, '.', v[i++ & 1023]);
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_DoubleToCharMode2);

void BM_ToCharsShortest(benchmark::State &state)
{
    char text[64];
    size_t i = 0;
    auto &v = doubles();
    for (auto _ : state) {
        // The end is one byte short so that the terminator always fits.
        auto r = std::to_chars(text, text + sizeof text - 1, v[i++ & 1023],
                               std::chars_format::scientific);
        *r.ptr = '\0';
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_ToCharsShortest);

// One row of a row-wise binding. sizeof(Row) is the row stride, 24 bytes where int64_t aligns to
// 8.
struct Row {
    int64_t ind;
    int64_t len;
    int32_t value;
};

void BM_NthRowAdData(benchmark::State &state)
{
    // Static, so the rows exist before timing and their indicators start at zero.
    static Row rows[256];
    ad_rec rec{};
    rec.data_ptr = &rows[0].value;
    rec.ind_ptr = &rows[0].ind;
    rec.oct_len_ptr = &rows[0].len;
    rec.dtype.concise_type = 3;
    rec.dtype.octet_length = 4;
    int64_t r = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(&rec);
        void *d;
        int64_t len;
        // r++ & 255 cycles through the 256 rows, with sizeof(Row) as the bind stride.
        wpi_get_nth_row_ad_data(&rec, sizeof(Row), 0, r++ & 255, 0, &d, &len);
        benchmark::DoNotOptimize(d);
        benchmark::DoNotOptimize(len);
    }
}
BENCHMARK(BM_NthRowAdData);

// The same record's pointers stepped by hand, as a loop that knows its
// binding is row-wise with separate indicator and length elements would.
void BM_DirectRowAddress(benchmark::State &state)
{
    static Row rows[256];
    ad_rec rec{};
    rec.data_ptr = &rows[0].value;
    rec.ind_ptr = &rows[0].ind;
    rec.oct_len_ptr = &rows[0].len;
    int64_t r = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(&rec);
        // Row 2 gives an offset of 2 * 24 = 48 bytes where sizeof(Row) is 24.
        int64_t off = (r++ & 255) * int64_t(sizeof(Row));
        void *d = static_cast<char *>(rec.data_ptr) + off;
        int64_t ind;
        memcpy(&ind, reinterpret_cast<char *>(rec.ind_ptr) + off, sizeof ind);
        int64_t len = ind;
        // An indicator of -1 becomes the length and the length field is not read. The static rows
        // hold 0, so here the length is always read.
        if (ind != -1) {
            memcpy(&len, reinterpret_cast<char *>(rec.oct_len_ptr) + off, sizeof len);
        }
        benchmark::DoNotOptimize(d);
        benchmark::DoNotOptimize(len);
    }
}
BENCHMARK(BM_DirectRowAddress);

} // namespace

BENCHMARK_MAIN();
