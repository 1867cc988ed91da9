// Decimals and floating-point text against their competitors in the same
// process: sum, product and quotient of 38- and 40-digit decimals against
// GMP's integers doing the same work (aligned operands, the result rounded
// half up to the same number of digits), with a 128-bit integer sum as the
// floor; decimal text both ways against std::to_chars/from_chars of int64;
// the shortest double text and the reader against std::to_chars/from_chars.
// Each contender also runs once in a fresh process (first use). The ratios
// are printed beside their targets at the end.
#include <benchmark/benchmark.h>
#include <gmp.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <charconv>
#include <random>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "wv/calc_var.h"
#include "wv/num_text.h"
#include "wv/xdec.h"

namespace
{

constexpr size_t kCount = 256; // operand pairs, cycled

std::string digits(std::mt19937_64 &rng, int n)
{
    std::string s(1, static_cast<char>('1' + rng() % 9));
    for (int i = 1; i < n; i++)
        s += static_cast<char>('0' + rng() % 10);
    if (s.back() == '0')
        s.back() = '7';
    return s;
}

// Operands of n digits, aligned on the same weight: as decimals and as
// GMP integers. Both sides get the same digits.
struct Operands {
    std::vector<xdec> a, b;
    std::vector<__mpz_struct> ga, gb; // mpz_t is an array type
    // The decimals keep 38 significant digits at the 38-digit length; at
    // the 40-digit length 40, or 39 when the result's first base-100 digit
    // has one decimal digit (an odd number of integer digits here, the
    // operands' exponents being even). GMP's side rounds to the same
    // digits, so that both do the same work.
    mpz_t bound;                       // 10^n: a sum at or above it has a digit too many
    unsigned long sum_cut;             // the sum's divisor then: 10 (38) or 100 (40)
    mpz_t pow_2n;                      // 10^(2n - 1): a product at or above it has 2n digits
    mpz_t mul_cut_long, mul_cut_short; // the product's divisors for 2n and 2n - 1 digits
    mpz_t div_pow_ge, div_pow_lt;      // the dividend's scale for a >= b and a < b
    explicit Operands(int n)
    {
        std::mt19937_64 rng(static_cast<uint64_t>(n));
        a.resize(kCount);
        b.resize(kCount);
        ga.resize(kCount);
        gb.resize(kCount);
        for (size_t i = 0; i < kCount; i++) {
            const std::string x = digits(rng, n), y = digits(rng, n);
            // Whole base-100 digits: an even digit count sits at an even place.
            const std::string ex = "E-" + std::to_string(n % 2 == 0 ? 10 : 11);
            const std::string tx = x + ex, ty = y + ex;
            // Read under the 40-digit limits, whatever length a case set.
            const int32_t max_len = g_xdec_max_len, calc_len = g_xdec_calcing_len;
            g_xdec_max_len = 40;
            g_xdec_calcing_len = 21;
            if (xdec_from_char(&a[i], tx.data(), static_cast<uint32_t>(tx.size())) != 0 ||
                xdec_from_char(&b[i], ty.data(), static_cast<uint32_t>(ty.size())) != 0)
                abort();
            g_xdec_max_len = max_len;
            g_xdec_calcing_len = calc_len;
            mpz_init2(&ga[i], 256);
            mpz_init2(&gb[i], 256);
            mpz_set_str(&ga[i], x.c_str(), 10);
            mpz_set_str(&gb[i], y.c_str(), 10);
        }
        const auto pow10 = [](mpz_t z, int e) {
            mpz_init(z);
            mpz_ui_pow_ui(z, 10, static_cast<unsigned long>(e));
        };
        const bool w40 = n == 40;
        pow10(bound, n);
        sum_cut = w40 ? 100 : 10;
        pow10(pow_2n, 2 * n - 1);
        // Digits dropped: 2n - 38 or 2n - 1 - 38; 2n - 40 or 2n - 1 - 39.
        pow10(mul_cut_long, w40 ? 2 * n - 40 : 2 * n - 38);
        pow10(mul_cut_short, w40 ? 2 * n - 40 : 2 * n - 39);
        // A quotient of a >= b has one integer digit: 37 (38) or 38 (40)
        // more; one of a < b has none: 38 or 40 fraction digits.
        pow10(div_pow_ge, w40 ? 38 : 37);
        pow10(div_pow_lt, w40 ? 40 : 38);
    }
};

Operands &operands(int n)
{
    static Operands o38(38), o40(40);
    return n == 38 ? o38 : o40;
}

// The working length that keeps n digits.
void use_length(int n)
{
    global_calc_var.xdec_max40 = n == 40 ? 1 : 0;
    xdec_sys_init();
}

enum class Op { add, mul, div };

template <Op op> void BM_Xdec(benchmark::State &state)
{
    const int n = static_cast<int>(state.range(0));
    use_length(n);
    Operands &o = operands(n);
    xdec r;
    size_t i = 0;
    for (auto _ : state) {
        if constexpr (op == Op::add)
            benchmark::DoNotOptimize(xdec_add(&o.a[i], &o.b[i], &r));
        else if constexpr (op == Op::mul)
            benchmark::DoNotOptimize(xdec_mul(&o.a[i], &o.b[i], &r));
        else
            benchmark::DoNotOptimize(xdec_div(&o.a[i], &o.b[i], &r));
        benchmark::DoNotOptimize(r);
        i = (i + 1) % kCount;
    }
}

// GMP's integers: the exact result, then rounded half up to the digits
// the decimals keep.
struct GmpTemps {
    mpz_t s, q, rem;
    GmpTemps()
    {
        mpz_init2(s, 512);
        mpz_init2(q, 512);
        mpz_init2(rem, 512);
    }
    ~GmpTemps()
    {
        mpz_clear(s);
        mpz_clear(q);
        mpz_clear(rem);
    }
};

template <Op op> void gmp_op(const Operands &o, size_t i, GmpTemps &t)
{
    if constexpr (op == Op::add) {
        mpz_add(t.s, &o.ga[i], &o.gb[i]);
        if (mpz_cmp(t.s, o.bound) >= 0) {
            const unsigned long r = mpz_tdiv_q_ui(t.s, t.s, o.sum_cut);
            if (2 * r >= o.sum_cut)
                mpz_add_ui(t.s, t.s, 1);
        }
    } else if constexpr (op == Op::mul) {
        mpz_mul(t.q, &o.ga[i], &o.gb[i]);
        const bool longer = mpz_cmp(t.q, o.pow_2n) >= 0;
        mpz_srcptr cut = longer ? o.mul_cut_long : o.mul_cut_short;
        mpz_tdiv_qr(t.s, t.rem, t.q, cut);
        mpz_mul_2exp(t.rem, t.rem, 1);
        if (mpz_cmp(t.rem, cut) >= 0)
            mpz_add_ui(t.s, t.s, 1);
    } else {
        const bool ge = mpz_cmp(&o.ga[i], &o.gb[i]) >= 0;
        mpz_mul(t.q, &o.ga[i], ge ? o.div_pow_ge : o.div_pow_lt);
        mpz_tdiv_qr(t.s, t.rem, t.q, &o.gb[i]);
        mpz_mul_2exp(t.rem, t.rem, 1);
        if (mpz_cmp(t.rem, &o.gb[i]) >= 0)
            mpz_add_ui(t.s, t.s, 1);
    }
}

// Both sides must do the same work: before anything is timed, every pair's
// GMP result is checked to hold the same significant digits as the
// decimal's, rounding included.
std::string significant(std::string d)
{
    while (d.size() > 1 && d.back() == '0')
        d.pop_back();
    return d;
}

template <Op op> bool same_results(int n)
{
    use_length(n);
    Operands &o = operands(n);
    GmpTemps t;
    for (size_t i = 0; i < kCount; i++) {
        xdec r;
        const int32_t code = op == Op::add   ? xdec_add(&o.a[i], &o.b[i], &r)
                             : op == Op::mul ? xdec_mul(&o.a[i], &o.b[i], &r)
                                             : xdec_div(&o.a[i], &o.b[i], &r);
        char buf[XDEC_TEXT_MAX];
        uint32_t len = 0;
        if (code != 0 || xdec_to_char(&r, buf, sizeof buf, &len) != 0)
            return false;
        std::string ours;
        for (uint32_t k = 0; k < len && buf[k] != 'E'; k++)
            if (buf[k] >= '0' && buf[k] <= '9')
                ours += buf[k];
        gmp_op<op>(o, i, t);
        char *g = mpz_get_str(nullptr, 10, t.s);
        const std::string theirs = g;
        free(g);
        if (significant(ours) != significant(theirs)) {
            fprintf(stderr, "pair %zu of %d digits: %s against GMP's %s\n", i, n, ours.c_str(),
                    theirs.c_str());
            return false;
        }
    }
    return true;
}

bool same_work()
{
    const int32_t max40 = global_calc_var.xdec_max40;
    bool ok = true;
    for (int n : {38, 40})
        ok = ok && same_results<Op::add>(n) && same_results<Op::mul>(n) && same_results<Op::div>(n);
    global_calc_var.xdec_max40 = max40;
    xdec_sys_init();
    return ok;
}

template <Op op> void BM_Gmp(benchmark::State &state)
{
    const int n = static_cast<int>(state.range(0));
    Operands &o = operands(n);
    GmpTemps t;
    size_t i = 0;
    for (auto _ : state) {
        gmp_op<op>(o, i, t);
        benchmark::DoNotOptimize(t.s);
        i = (i + 1) % kCount;
    }
}

void BM_Int128Add(benchmark::State &state)
{
    std::vector<__int128> a(kCount), b(kCount);
    std::mt19937_64 rng(5);
    for (size_t i = 0; i < kCount; i++) {
        a[i] = static_cast<__int128>(rng()) << 60 | rng();
        b[i] = static_cast<__int128>(rng()) << 60 | rng();
    }
    size_t i = 0;
    for (auto _ : state) {
        __int128 s = a[i] + b[i];
        benchmark::DoNotOptimize(s);
        i = (i + 1) % kCount;
    }
}

// Texts of 19-digit integers.
struct IntTexts {
    std::vector<int64_t> v;
    std::vector<xdec> d;
    std::vector<std::string> t;
    IntTexts()
    {
        std::mt19937_64 rng(9);
        for (size_t i = 0; i < kCount; i++) {
            const int64_t x = static_cast<int64_t>(rng() >> 1) | (int64_t{1} << 61);
            v.push_back(x);
            t.push_back(std::to_string(x));
            xdec dx;
            (void)xdec_from_int64(&dx, x, 255);
            d.push_back(dx);
        }
    }
};
const IntTexts &int_texts()
{
    static const IntTexts t;
    return t;
}

void BM_XdecToChar(benchmark::State &state)
{
    const IntTexts &t = int_texts();
    char buf[XDEC_TEXT_MAX];
    size_t i = 0;
    for (auto _ : state) {
        uint32_t n = 0;
        benchmark::DoNotOptimize(xdec_to_char(&t.d[i], buf, sizeof buf, &n));
        benchmark::DoNotOptimize(buf);
        i = (i + 1) % kCount;
    }
}
void BM_Int64ToChars(benchmark::State &state)
{
    const IntTexts &t = int_texts();
    char buf[32];
    size_t i = 0;
    for (auto _ : state) {
        auto r = std::to_chars(buf, buf + sizeof buf, t.v[i]);
        benchmark::DoNotOptimize(r.ptr);
        benchmark::DoNotOptimize(buf);
        i = (i + 1) % kCount;
    }
}
void BM_XdecFromChar(benchmark::State &state)
{
    const IntTexts &t = int_texts();
    xdec v;
    size_t i = 0;
    for (auto _ : state) {
        const std::string &s = t.t[i];
        benchmark::DoNotOptimize(xdec_from_char(&v, s.data(), static_cast<uint32_t>(s.size())));
        benchmark::DoNotOptimize(v);
        i = (i + 1) % kCount;
    }
}
void BM_Int64FromChars(benchmark::State &state)
{
    const IntTexts &t = int_texts();
    int64_t v = 0;
    size_t i = 0;
    for (auto _ : state) {
        const std::string &s = t.t[i];
        benchmark::DoNotOptimize(std::from_chars(s.data(), s.data() + s.size(), v));
        benchmark::DoNotOptimize(v);
        i = (i + 1) % kCount;
    }
}

// Random finite doubles and their shortest texts.
struct DoubleTexts {
    std::vector<double> v;
    std::vector<std::string> t;
    DoubleTexts()
    {
        std::mt19937_64 rng(13);
        while (v.size() < kCount) {
            const uint64_t b = rng();
            double d;
            memcpy(&d, &b, sizeof d);
            if (!isfinite(d))
                continue;
            v.push_back(d);
            char buf[32];
            auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
            t.emplace_back(buf, r.ptr);
        }
    }
};
const DoubleTexts &double_texts()
{
    static const DoubleTexts t;
    return t;
}

void BM_ShortestText(benchmark::State &state)
{
    const DoubleTexts &t = double_texts();
    char buf[32];
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(wv_double_to_shortest_decimal_buf('.', buf, t.v[i]));
        benchmark::DoNotOptimize(buf);
        i = (i + 1) % kCount;
    }
}
void BM_StdToChars(benchmark::State &state)
{
    const DoubleTexts &t = double_texts();
    char buf[32];
    size_t i = 0;
    for (auto _ : state) {
        auto r = std::to_chars(buf, buf + sizeof buf, t.v[i], std::chars_format::scientific);
        benchmark::DoNotOptimize(r.ptr);
        benchmark::DoNotOptimize(buf);
        i = (i + 1) % kCount;
    }
}
void BM_DoubleReader(benchmark::State &state)
{
    const DoubleTexts &t = double_texts();
    double d = 0;
    size_t i = 0;
    for (auto _ : state) {
        const std::string &s = t.t[i];
        benchmark::DoNotOptimize(
            wv_double_from_char(s.data(), static_cast<uint32_t>(s.size()), &d, 0));
        benchmark::DoNotOptimize(d);
        i = (i + 1) % kCount;
    }
}
void BM_StdFromChars(benchmark::State &state)
{
    const DoubleTexts &t = double_texts();
    double d = 0;
    size_t i = 0;
    for (auto _ : state) {
        const std::string &s = t.t[i];
        benchmark::DoNotOptimize(std::from_chars(s.data(), s.data() + s.size(), d));
        benchmark::DoNotOptimize(d);
        i = (i + 1) % kCount;
    }
}

// First use of the sums, products and quotients: the operands exist (made
// before the fork, as a caller's would be), the rest is the call's own.
template <Op op> void BM_FirstXdec(benchmark::State &state)
{
    const int n = static_cast<int>(state.range(0));
    use_length(n);
    Operands &o = operands(n);
    wvbench::first_use(state, [&o] {
        xdec r;
        if constexpr (op == Op::add)
            benchmark::DoNotOptimize(xdec_add(&o.a[0], &o.b[0], &r));
        else if constexpr (op == Op::mul)
            benchmark::DoNotOptimize(xdec_mul(&o.a[0], &o.b[0], &r));
        else
            benchmark::DoNotOptimize(xdec_div(&o.a[0], &o.b[0], &r));
        benchmark::DoNotOptimize(r);
    });
}
template <Op op> void BM_FirstGmp(benchmark::State &state)
{
    Operands &o = operands(static_cast<int>(state.range(0)));
    wvbench::first_use(state, [&o] {
        GmpTemps t;
        gmp_op<op>(o, 0, t);
        benchmark::DoNotOptimize(t.s);
    });
}
void BM_First_XdecFromChar(benchmark::State &state)
{
    const IntTexts &t = int_texts();
    wvbench::first_use(state, [&t] {
        xdec v;
        const std::string &s = t.t[0];
        benchmark::DoNotOptimize(xdec_from_char(&v, s.data(), static_cast<uint32_t>(s.size())));
        benchmark::DoNotOptimize(v);
    });
}
void BM_First_Int64FromChars(benchmark::State &state)
{
    const IntTexts &t = int_texts();
    wvbench::first_use(state, [&t] {
        int64_t v = 0;
        const std::string &s = t.t[0];
        benchmark::DoNotOptimize(std::from_chars(s.data(), s.data() + s.size(), v));
        benchmark::DoNotOptimize(v);
    });
}
void BM_First_ShortestText(benchmark::State &state)
{
    const DoubleTexts &t = double_texts();
    wvbench::first_use(state, [&t] {
        char buf[32];
        benchmark::DoNotOptimize(wv_double_to_shortest_decimal_buf('.', buf, t.v[0]));
        benchmark::DoNotOptimize(buf);
    });
}
void BM_First_StdToChars(benchmark::State &state)
{
    const DoubleTexts &t = double_texts();
    wvbench::first_use(state, [&t] {
        char buf[32];
        auto r = std::to_chars(buf, buf + sizeof buf, t.v[0], std::chars_format::scientific);
        benchmark::DoNotOptimize(r.ptr);
        benchmark::DoNotOptimize(buf);
    });
}

// The first-use cases run first, before anything ran in this process.
BENCHMARK_TEMPLATE(BM_FirstXdec, Op::add)
    ->Name("BM_First_XdecAdd")
    ->Arg(38)
    ->Arg(40)
    ->UseManualTime()
    ->Iterations(200);
BENCHMARK_TEMPLATE(BM_FirstGmp, Op::add)
    ->Name("BM_First_GmpAdd")
    ->Arg(38)
    ->Arg(40)
    ->UseManualTime()
    ->Iterations(200);
BENCHMARK_TEMPLATE(BM_FirstXdec, Op::mul)
    ->Name("BM_First_XdecMul")
    ->Arg(38)
    ->Arg(40)
    ->UseManualTime()
    ->Iterations(200);
BENCHMARK_TEMPLATE(BM_FirstGmp, Op::mul)
    ->Name("BM_First_GmpMul")
    ->Arg(38)
    ->Arg(40)
    ->UseManualTime()
    ->Iterations(200);
BENCHMARK_TEMPLATE(BM_FirstXdec, Op::div)
    ->Name("BM_First_XdecDiv")
    ->Arg(38)
    ->Arg(40)
    ->UseManualTime()
    ->Iterations(200);
BENCHMARK_TEMPLATE(BM_FirstGmp, Op::div)
    ->Name("BM_First_GmpDiv")
    ->Arg(38)
    ->Arg(40)
    ->UseManualTime()
    ->Iterations(200);
BENCHMARK(BM_First_XdecFromChar)->UseManualTime()->Iterations(200);
BENCHMARK(BM_First_Int64FromChars)->UseManualTime()->Iterations(200);
BENCHMARK(BM_First_ShortestText)->UseManualTime()->Iterations(200);
BENCHMARK(BM_First_StdToChars)->UseManualTime()->Iterations(200);
BENCHMARK_TEMPLATE(BM_Xdec, Op::add)->Name("BM_XdecAdd")->Arg(38)->Arg(40);
BENCHMARK_TEMPLATE(BM_Gmp, Op::add)->Name("BM_GmpAdd")->Arg(38)->Arg(40);
BENCHMARK_TEMPLATE(BM_Xdec, Op::mul)->Name("BM_XdecMul")->Arg(38)->Arg(40);
BENCHMARK_TEMPLATE(BM_Gmp, Op::mul)->Name("BM_GmpMul")->Arg(38)->Arg(40);
BENCHMARK_TEMPLATE(BM_Xdec, Op::div)->Name("BM_XdecDiv")->Arg(38)->Arg(40);
BENCHMARK_TEMPLATE(BM_Gmp, Op::div)->Name("BM_GmpDiv")->Arg(38)->Arg(40);
BENCHMARK(BM_Int128Add);
BENCHMARK(BM_XdecToChar);
BENCHMARK(BM_Int64ToChars);
BENCHMARK(BM_XdecFromChar);
BENCHMARK(BM_Int64FromChars);
BENCHMARK(BM_ShortestText);
BENCHMARK(BM_StdToChars);
BENCHMARK(BM_DoubleReader);
BENCHMARK(BM_StdFromChars);

#define FIRST(name) name "/iterations:200/manual_time"
const std::vector<wvbench::Pair> kPairs = {
    {"BM_XdecAdd/38", "BM_GmpAdd/38", 2},
    {"BM_XdecAdd/40", "BM_GmpAdd/40", 2},
    {"BM_XdecMul/38", "BM_GmpMul/38", 2},
    {"BM_XdecMul/40", "BM_GmpMul/40", 2},
    {"BM_XdecDiv/38", "BM_GmpDiv/38", 2},
    {"BM_XdecDiv/40", "BM_GmpDiv/40", 2},
    {"BM_XdecAdd/40", "BM_Int128Add", 0},
    {"BM_XdecToChar", "BM_Int64ToChars", 3},
    {"BM_XdecFromChar", "BM_Int64FromChars", 3},
    {"BM_ShortestText", "BM_StdToChars", 1.5},
    {"BM_DoubleReader", "BM_StdFromChars", 1.5},
    {FIRST("BM_First_XdecAdd/38"), FIRST("BM_First_GmpAdd/38"), 0},
    {FIRST("BM_First_XdecAdd/40"), FIRST("BM_First_GmpAdd/40"), 0},
    {FIRST("BM_First_XdecMul/38"), FIRST("BM_First_GmpMul/38"), 0},
    {FIRST("BM_First_XdecMul/40"), FIRST("BM_First_GmpMul/40"), 0},
    {FIRST("BM_First_XdecDiv/38"), FIRST("BM_First_GmpDiv/38"), 0},
    {FIRST("BM_First_XdecDiv/40"), FIRST("BM_First_GmpDiv/40"), 0},
    {FIRST("BM_First_XdecFromChar"), FIRST("BM_First_Int64FromChars"), 0},
    {FIRST("BM_First_ShortestText"), FIRST("BM_First_StdToChars"), 0},
};
#undef FIRST

} // namespace

int main(int argc, char **argv)
{
    if (!same_work()) {
        fprintf(stderr, "the decimals and GMP do not compute the same results\n");
        return 1;
    }
    return wvbench::run_and_report(argc, argv, [](const wvbench::RatioReporter &reporter) {
        reporter.ratios(kPairs, {.ours = 50, .theirs = 48, .untargeted = "(floor / first use)"});
    });
}
