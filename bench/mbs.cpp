// Multibyte text beside its competitors in the same process: counting 1 MB
// of UTF-8 and of GB18030 text beside a loop over ICU's U8_NEXT, the
// case-blind comparison of ASCII texts beside strncasecmp, Boyer-Moore
// beside std::boyer_moore_searcher and Shift-Or beside memmem. Each pair
// runs in steady state and once on a fresh copy (first use); the ratios are
// printed beside their targets at the end.
#include <benchmark/benchmark.h>
#include <iconv.h>
#include <string.h>
#include <strings.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "wv/calc_var.h"
#include "wv/mbs.h"
#include "wv/mbs_search.h"

namespace
{

constexpr size_t kSize = 1 << 20;

std::string utf8_of(uint32_t cp)
{
    std::string s;
    if (cp < 0x80) {
        s += char(cp);
    } else if (cp < 0x800) {
        s += char(0xC0 | cp >> 6);
        s += char(0x80 | (cp & 0x3F));
    } else {
        s += char(0xE0 | cp >> 12);
        s += char(0x80 | (cp >> 6 & 0x3F));
        s += char(0x80 | (cp & 0x3F));
    }
    return s;
}

// Mixed SQL words and Han characters, 1 MB of UTF-8.
const std::string &utf8_text()
{
    static const std::string text = [] {
        std::mt19937 rng(7);
        static const char *words[] = {"select ", "from ", "where ", "id = ", "42, ", "name "};
        std::string s;
        while (s.size() < kSize) {
            if (rng() % 2)
                s += words[rng() % 6];
            else
                for (int i = int(rng() % 6) + 1; i > 0; i--)
                    s += utf8_of(0x4E00 + rng() % 0x51A6);
        }
        while (s.size() > kSize && (static_cast<uint8_t>(s.back()) & 0xC0) == 0x80)
            s.pop_back();
        s.pop_back();
        return s;
    }();
    return text;
}

const std::string &gb_text()
{
    static const std::string text = [] {
        const std::string &u = utf8_text();
        std::string out(u.size() * 2, '\0');
        iconv_t cd = iconv_open("GB18030", "UTF-8");
        char *in = const_cast<char *>(u.data());
        char *o = out.data();
        size_t il = u.size(), ol = out.size();
        iconv(cd, &in, &il, &o, &ol);
        iconv_close(cd);
        out.resize(out.size() - ol);
        return out;
    }();
    return text;
}

void set_charset(int32_t code)
{
    global_calc_var.char_code = code;
    global_calc_var.case_sensitive = 1;
    wv_init_mb_char_fun();
    wv_init_mb_char_fun_ex();
}

// Runs body over the text: in steady state on the shared text, or once on
// a copy made just before (first use).
template <class F> void run(benchmark::State &state, const std::string &text, F &&body)
{
    const bool first = state.range(0) == 1;
    for (auto _ : state) {
        std::string fresh;
        if (first) {
            state.PauseTiming();
            fresh = text;
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(body(first ? fresh : text));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

uint32_t icu_count(const std::string &s)
{
    const uint8_t *p = reinterpret_cast<const uint8_t *>(s.data());
    const int32_t n = int32_t(s.size());
    int32_t i = 0;
    uint32_t count = 0;
    UChar32 c;
    while (i < n) {
        U8_NEXT(p, i, n, c);
        (void)c;
        ++count;
    }
    return count;
}

void BM_CountUtf8_wv(benchmark::State &state)
{
    set_charset(1);
    run(state, utf8_text(),
        [](const std::string &s) { return wv_mbstrlen_ex(s.data(), uint32_t(s.size())); });
}
void BM_CountGb18030_wv(benchmark::State &state)
{
    set_charset(0);
    run(state, gb_text(),
        [](const std::string &s) { return wv_mbstrlen_ex(s.data(), uint32_t(s.size())); });
}
void BM_CountUtf8_icu(benchmark::State &state)
{
    run(state, utf8_text(), icu_count);
}

// ASCII texts of one content in two letter cases.
std::pair<std::string, std::string> case_pair(size_t n)
{
    std::string a, b;
    std::mt19937 rng(3);
    while (a.size() < n) {
        const char c = char("abcdefghijklmnopqrstuvwxyz0123456789 _"[rng() % 38]);
        a += c;
        b += char(rng() % 2 ? toupper(c) : c);
    }
    return {a, b};
}

template <bool Wv> void ncs(benchmark::State &state)
{
    set_charset(1);
    global_calc_var.case_sensitive = 0;
    const auto [a, b] = case_pair(size_t(state.range(0)));
    const uint32_t n = uint32_t(a.size());
    for (auto _ : state) {
        if constexpr (Wv)
            benchmark::DoNotOptimize(wv_mbsncmp_ncs(a.data(), b.data(), n));
        else
            benchmark::DoNotOptimize(strncasecmp(a.data(), b.data(), n));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n));
}
void BM_Ncs_wv(benchmark::State &state)
{
    ncs<true>(state);
}
void BM_Ncs_strncasecmp(benchmark::State &state)
{
    ncs<false>(state);
}

// First use: one comparison of 1 MB texts copied just before, the first
// comparison the process makes.
template <bool Wv> void ncs_first(benchmark::State &state)
{
    set_charset(1);
    global_calc_var.case_sensitive = 0;
    static const auto texts = case_pair(1 << 20);
    const uint32_t n = uint32_t(texts.first.size());
    for (auto _ : state) {
        state.PauseTiming();
        std::string a = texts.first, b = texts.second;
        state.ResumeTiming();
        if constexpr (Wv)
            benchmark::DoNotOptimize(wv_mbsncmp_ncs(a.data(), b.data(), n));
        else
            benchmark::DoNotOptimize(strncasecmp(a.data(), b.data(), n));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n));
}
void BM_NcsFirst_wv(benchmark::State &state)
{
    ncs_first<true>(state);
}
void BM_NcsFirst_strncasecmp(benchmark::State &state)
{
    ncs_first<false>(state);
}

// Han characters of another draw and one ASCII letter: m bytes that stand
// nowhere in the text but at its end, where search_text puts them.
std::string pattern(size_t m)
{
    std::mt19937 rng(99);
    std::string p;
    while (p.size() + 3 <= m)
        p += utf8_of(0x4E00 + rng() % 0x51A6);
    while (p.size() < m)
        p += 'x';
    return p;
}

const std::string &search_text(size_t m)
{
    static std::map<size_t, std::string> texts;
    auto it = texts.find(m);
    if (it == texts.end()) {
        const std::string &u = utf8_text();
        size_t cut = u.size() - m;
        while ((static_cast<uint8_t>(u[cut]) & 0xC0) == 0x80)
            --cut; // end the text on a whole character
        it = texts.emplace(m, u.substr(0, cut) + pattern(m)).first;
    }
    return it->second;
}

void BM_BoyerMoore_wv(benchmark::State &state)
{
    set_charset(1);
    const std::string p = pattern(40);
    run(state, search_text(40), [&](const std::string &s) {
        int32_t pos = 0;
        wv_strbmncmp(s.data(), int32_t(s.size()), p.data(), int32_t(p.size()), &pos, 1, 1);
        return pos;
    });
}
void BM_BoyerMoore_std(benchmark::State &state)
{
    const std::string p = pattern(40);
    run(state, search_text(40), [&](const std::string &s) {
        std::boyer_moore_searcher searcher(p.begin(), p.end());
        return std::search(s.begin(), s.end(), searcher) - s.begin();
    });
}
void BM_ShiftOr_wv(benchmark::State &state)
{
    set_charset(1);
    const std::string p = pattern(16);
    run(state, search_text(16), [&](const std::string &s) {
        int32_t pos = 0;
        wv_mbshiftor_ncmp(s.data(), int32_t(s.size()), p.data(), int32_t(p.size()), &pos, 1, 1);
        return pos;
    });
}
void BM_ShiftOr_memmem(benchmark::State &state)
{
    const std::string p = pattern(16);
    run(state, search_text(16),
        [&](const std::string &s) { return memmem(s.data(), s.size(), p.data(), p.size()); });
}

// Steady state (0) and first use on a fresh copy (1, one iteration).
#define WV_BOTH(f)                                                                                 \
    BENCHMARK(f)->Arg(0);                                                                          \
    BENCHMARK(f)->Arg(1)->Iterations(1)

WV_BOTH(BM_CountUtf8_wv);
WV_BOTH(BM_CountGb18030_wv);
WV_BOTH(BM_CountUtf8_icu);
BENCHMARK(BM_NcsFirst_wv)->Iterations(1);
BENCHMARK(BM_NcsFirst_strncasecmp)->Iterations(1);
BENCHMARK(BM_Ncs_wv)->Arg(64)->Arg(4096);
BENCHMARK(BM_Ncs_strncasecmp)->Arg(64)->Arg(4096);
WV_BOTH(BM_BoyerMoore_wv);
WV_BOTH(BM_BoyerMoore_std);
WV_BOTH(BM_ShiftOr_wv);
WV_BOTH(BM_ShiftOr_memmem);

// Each line's label stands for the two runs it compares.
std::vector<wvbench::Pair> pairs()
{
    std::vector<wvbench::Pair> v;
    // The two runs WV_BOTH makes of each side, under their two labels.
    auto both = [&v](const std::string &ours, const std::string &theirs, double target,
                     const char *steady, const char *first) {
        v.push_back({ours + "/0", theirs + "/0", target, steady});
        v.push_back({ours + "/1/iterations:1", theirs + "/1/iterations:1", target, first});
    };
    both("BM_CountUtf8_wv", "BM_CountUtf8_icu", 1.0, "count UTF-8 / ICU U8_NEXT",
         "count UTF-8 / ICU U8_NEXT, first use");
    both("BM_CountGb18030_wv", "BM_CountUtf8_icu", 1.0, "count GB18030 / ICU U8_NEXT (UTF-8)",
         "count GB18030 / ICU U8_NEXT, first use");
    v.push_back({"BM_Ncs_wv/64", "BM_Ncs_strncasecmp/64", 1.5, "case-blind 64 B / strncasecmp"});
    v.push_back(
        {"BM_Ncs_wv/4096", "BM_Ncs_strncasecmp/4096", 1.5, "case-blind 4 KB / strncasecmp"});
    v.push_back({"BM_NcsFirst_wv/iterations:1", "BM_NcsFirst_strncasecmp/iterations:1", 1.5,
                 "case-blind 1 MB / strncasecmp, first use"});
    both("BM_BoyerMoore_wv", "BM_BoyerMoore_std", 1.5, "Boyer-Moore / std::boyer_moore_searcher",
         "Boyer-Moore / std, first use");
    both("BM_ShiftOr_wv", "BM_ShiftOr_memmem", 3.0, "Shift-Or / memmem",
         "Shift-Or / memmem, first use");
    return v;
}

} // namespace

int main(int argc, char **argv)
{
    return wvbench::run_and_report(argc, argv, [](const wvbench::RatioReporter &reporter) {
        reporter.labelled_ratios(pairs());
    });
}
