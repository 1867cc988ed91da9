// Code-page conversion beside the system's iconv on the same buffers: 1 MB of
// ASCII, of Chinese and of mixed text between UTF-8 and GB18030, GBK, Big5 and
// UTF-16, in both directions, and a memcpy of the same size as the floor.
#include <benchmark/benchmark.h>
#include <iconv.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "wv/wv_codepage.h"

namespace
{

// Every text is cut to at most this many bytes of UTF-8 (1 MiB), and every benchmark's byte count
// is this UTF-8 size, whichever direction it converts.
constexpr size_t kSize = 1 << 20;

// Han characters that GBK, GB18030 and Big5 all hold, so every text is the
// same characters in every code page.
std::vector<std::string> common_han()
{
    std::vector<std::string> out;
    char gbk[8], big5[8];
    // The range U+4E00..U+9FA5 holds 20,902 code points; only those that pass both conversions
    // below are kept, so how many survive depends on the library's tables.
    for (uint32_t cp = 0x4E00; cp <= 0x9FA5; cp++) {
        // Each code point here needs three bytes of UTF-8, built by hand: a 0xE0 lead byte
        // carrying the top four bits, then two continuation bytes of six bits each.
        char u[3] = {char(0xE0 | cp >> 12), char(0x80 | (cp >> 6 & 0x3F)),
                     char(0x80 | (cp & 0x3F))};
        uint64_t n;
        int64_t su, a, b;
        // n and su are not used afterward; only a and b, the byte counts written for GBK and Big5,
        // are checked. gbk and big5 are reused for every code point, so only their first bytes
        // matter.
        wv_UtfToLocal(u, 3, PG_GBK, gbk, 8, &n, &su, &a);
        wv_UtfToLocal(u, 3, PG_BIG5, big5, 8, &n, &su, &b);
        // A character is kept only if each code page gives exactly two bytes, the GBK pair is not
        // A3 BF, and the Big5 result does not begin with '?'.
        if (a == 2 && b == 2 && memcmp(gbk, "\xA3\xBF", 2) != 0 && big5[0] != '?')
            out.emplace_back(u, 3);
    }
    // Built once through the static in make_text, in code-point order.
    return out;
}

// kind is "ascii", "chinese", or anything else for mixed text.
std::string make_text(const char *kind)
{
    static const std::vector<std::string> han = common_han();
    // The fixed seed gives each kind the same text on every call. Each benchmark calls make_text
    // again through texts(), and the wv and iconv runs must convert identical input.
    std::mt19937 rng(42);
    std::string s;
    const std::string k = kind;
    // Seven ASCII words; rng() % 7 picks among them.
    static const char *words[] = {"select ", "from ", "where ", "id = ", "42, ", "name ", "AND "};
    while (s.size() < kSize) {
        // The loop runs until the text reaches kSize, so the last piece can overshoot by a word or
        // up to six Han characters. Mixed text flips a coin per step between one word and a run of
        // 1 to 6 Han characters.
        if (k == "ascii")
            s += words[rng() % 7];
        else if (k == "chinese")
            s += han[rng() % han.size()];
        else if (rng() % 2)
            s += words[rng() % 7];
        else
            for (int i = int(rng() % 6) + 1; i > 0; i--)
                s += han[rng() % han.size()];
    }
    // End on a whole character.
    while (s.size() > kSize)
        s.pop_back();
    uint64_t n, by;
    // pop_back can split a three-byte character at the kSize boundary. The text is then cut to the
    // by bytes that wv_utf8_char_number reports.
    wv_utf8_char_number(s.data(), int64_t(s.size()), &n, &by);
    s.resize(by);
    return s;
}

// name builds the benchmark names, id picks the library's converter, and iconv_name is handed to
// iconv_open. Big5 is measured against iconv's BIG5-HKSCS.
struct Target {
    const char *name;
    int32_t id; // PG_UTF16 for UTF-16
    const char *iconv_name;
};

const Target kTargets[] = {
    {"GB18030", PG_GB18030, "GB18030"},
    {"GBK", PG_GBK, "GBK"},
    {"Big5", PG_BIG5, "BIG5-HKSCS"},
    {"UTF16", PG_UTF16, "UTF-16LE"},
};

// Converts in from UTF-8 into out and leaves the bytes written in w; the callers treat a nonzero
// return as failure. PG_UTF16 is routed to utf8_to_utf16 instead of wv_UtfToLocal.
int32_t wv_from_utf8(const Target &t, const std::string &in, std::vector<char> &out, int64_t &w)
{
    uint64_t n;
    int64_t su;
    if (t.id == PG_UTF16)
        return utf8_to_utf16(in.data(), int64_t(in.size()), out.data(), int64_t(out.size()), &n,
                             &su, &w);
    return wv_UtfToLocal(in.data(), int64_t(in.size()), t.id, out.data(), int64_t(out.size()), &n,
                         &su, &w);
}

// The reverse of wv_from_utf8, with the same UTF-16 routing; n and su are dropped here too.
int32_t wv_to_utf8(const Target &t, const std::string &in, std::vector<char> &out, int64_t &w)
{
    uint64_t n;
    int64_t su;
    if (t.id == PG_UTF16)
        return utf16_to_utf8(in.data(), int64_t(in.size()), out.data(), int64_t(out.size()), &n,
                             &su, &w);
    return wv_LocalToUtf(in.data(), int64_t(in.size()), t.id, out.data(), int64_t(out.size()), &n,
                         &su, &w);
}

size_t run_iconv(iconv_t cd, const std::string &in, std::vector<char> &out)
{
    // A call with null input resets cd's shift state, so a descriptor reused across loop passes
    // starts each run from the initial state.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char *ip = const_cast<char *>(in.data());
    char *op = out.data();
    size_t il = in.size(), ol = out.size();
    // The return of iconv is not checked. The result is whatever it wrote before stopping,
    // measured as out.size() minus the room left in ol.
    iconv(cd, &ip, &il, &op, &ol);
    return out.size() - ol;
}

void register_all()
{
    static const char *kinds[] = {"ascii", "chinese", "mixed"};
    // The floor: a plain copy of the same ASCII text. ClobberMemory keeps the copy from being
    // optimized away.
    benchmark::RegisterBenchmark("memcpy/1MB", [](benchmark::State &st) {
        std::string in = make_text("ascii");
        std::vector<char> out(in.size());
        for (auto _ : st) {
            memcpy(out.data(), in.data(), in.size());
            benchmark::DoNotOptimize(out.data());
            benchmark::ClobberMemory();
        }
        st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(in.size()));
    });
    for (const Target &t : kTargets) {
        for (const char *kind : kinds) {
            // Each text in UTF-8 and in the target, made by the system's converter.
            auto texts = [t, kind] {
                std::string u = make_text(kind);
                iconv_t cd = iconv_open(t.iconv_name, "UTF-8");
                // Four times the UTF-8 size plus 16 bytes of room; the same sizing is used for
                // every output buffer below.
                std::vector<char> buf(u.size() * 4 + 16);
                size_t n = run_iconv(cd, u, buf);
                iconv_close(cd);
                return std::pair{u, std::string(buf.data(), n)};
            };
            std::string suffix = std::string(t.name) + "/" + kind;
            benchmark::RegisterBenchmark(
                ("wv/UTF8_to_" + suffix).c_str(), [=](benchmark::State &st) {
                    auto [u, l] = texts();
                    std::vector<char> out(u.size() * 4 + 16);
                    int64_t w = 0;
                    for (auto _ : st) {
                        if (wv_from_utf8(t, u, out, w) != 0)
                            st.SkipWithError("conversion failed");
                        benchmark::DoNotOptimize(w);
                    }
                    // Throughput is counted in UTF-8 bytes for both directions, so a pair's MB/s
                    // compare directly.
                    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(u.size()));
                });
            benchmark::RegisterBenchmark(
                ("iconv/UTF8_to_" + suffix).c_str(), [=](benchmark::State &st) {
                    auto [u, l] = texts();
                    std::vector<char> out(u.size() * 4 + 16);
                    // Opened once outside the loop and reset in each run_iconv call, so descriptor
                    // setup is not timed.
                    iconv_t cd = iconv_open(t.iconv_name, "UTF-8");
                    for (auto _ : st)
                        benchmark::DoNotOptimize(run_iconv(cd, u, out));
                    iconv_close(cd);
                    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(u.size()));
                });
            benchmark::RegisterBenchmark(("wv/" + std::string(t.name) + "_to_UTF8/" + kind).c_str(),
                                         [=](benchmark::State &st) {
                                             auto [u, l] = texts();
                                             std::vector<char> out(l.size() * 4 + 16);
                                             int64_t w = 0;
                                             for (auto _ : st) {
                                                 if (wv_to_utf8(t, l, out, w) != 0)
                                                     st.SkipWithError("conversion failed");
                                                 benchmark::DoNotOptimize(w);
                                             }
                                             st.SetBytesProcessed(int64_t(st.iterations()) *
                                                                  int64_t(u.size()));
                                         });
            benchmark::RegisterBenchmark(
                ("iconv/" + std::string(t.name) + "_to_UTF8/" + kind).c_str(),
                [=](benchmark::State &st) {
                    auto [u, l] = texts();
                    std::vector<char> out(l.size() * 4 + 16);
                    iconv_t cd = iconv_open("UTF-8", t.iconv_name);
                    for (auto _ : st)
                        benchmark::DoNotOptimize(run_iconv(cd, l, out));
                    iconv_close(cd);
                    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(u.size()));
                });
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    register_all();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
