// Application values into server values, 1,000,000 values each: SLONG and
// SBIGINT into VARCHAR against std::to_chars into the same buffer, DOUBLE in
// the shortest mode against std::to_chars; text into INT and BIGINT against
// std::from_chars, text into DOUBLE against strtod; 20-character text into
// VARCHAR in the same code page against memcpy, and UTF-8 into GB18030
// against the converter alone; a parameter row (INT, VARCHAR(20),
// DEC(12,2), TIMESTAMP) with the connection's formats attached once per row,
// rows/s printed. Each also runs once in a fresh process (first use).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <string.h>

#include <charconv>
#include <random>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "wpi/core/conn.h"
#include "wpi/wire/conn_int.h"
#include "wpi/conv/ctype2dtype.h"
#include "wpi/core/wpi_hndl.h"
#include "wv/wv_codepage.h"

namespace
{

constexpr uint32_t kRows = 1000000;
// Each value gets its own 64-byte slot in out, at offset i * kElem, so out holds 64,000,000 bytes
// and no row overwrites another.
constexpr int64_t kElem = 64;

// Inputs are built once from a fixed seed, so every run and both sides of each pair see the same
// values. The text vectors are made from the binary values, so each parse reads back a number the
// generator produced.
struct Data {
    std::vector<int32_t> i32;
    std::vector<int64_t> i64;
    std::vector<double> dbl;
    std::vector<std::string> int_text, big_text, dbl_text, text20;
    std::vector<char> out;
    std::vector<int64_t> lens;
    Data()
        : i32(kRows), i64(kRows), dbl(kRows), int_text(kRows), big_text(kRows), dbl_text(kRows),
          text20(kRows), out(kRows * kElem), lens(kRows)
    {
        std::mt19937_64 g(13);
        // The pieces are 1 to 3 bytes long, so 20 picks give 20 characters in 20 to 60 bytes,
        // which always fits a 64-byte slot.
        static const char *pieces[] = {"a", "Z", "7", "\xE4\xB8\xAD", "\xE6\x96\x87", "\xC3\xA9"};
        char buf[64];
        for (uint32_t i = 0; i < kRows; ++i) {
            i32[i] = static_cast<int32_t>(g());
            i64[i] = static_cast<int64_t>(g());
            // g() >> 11 keeps 53 bits, and dividing by 2^53 gives a value in [0, 1). ldexp then
            // scales it by 2^e with e from -40 to 39, so the doubles span many magnitudes rather
            // than one range.
            dbl[i] = std::ldexp(static_cast<double>(g() >> 11) / 9007199254740992.0,
                                static_cast<int>(g() % 80) - 40);
            int_text[i] = std::to_string(i32[i]);
            big_text[i] = std::to_string(i64[i]);
            // to_chars with no format writes the shortest text that reads back to the same double,
            // so dbl_text round-trips exactly.
            auto r = std::to_chars(buf, buf + sizeof buf, dbl[i]);
            dbl_text[i].assign(buf, r.ptr);
            for (int k = 0; k < 20; ++k)
                text20[i] += pieces[g() % 6];
        }
    }
};

// The function-local static is built on the first call and kept for the process; main calls this
// first so the build is not timed.
Data &data()
{
    static Data d;
    return d;
}

// z.cnvt points at cv inside the same object, so a copy of a Context would still point at the
// original's cv; each user builds its own Context on the stack.
struct Context {
    wpi_cnvt_info cv{};
    zone_info z{};
    explicit Context(bool gb)
    {
        cv.local_code = PG_UTF8;
        // With gb set, the server side becomes GB18030 and send_mode becomes 1; otherwise both
        // sides are UTF-8 with send_mode 0.
        cv.svr_code = gb ? PG_GB18030 : PG_UTF8;
        cv.send_mode = gb ? 1 : 0;
        // Three bytes are copied: the two characters and the string's terminator.
        memcpy(z.num_chars, ".,", 3);
        z.cnvt = &cv;
        z.local_code = PG_UTF8;
        z.chr_trunc = 1;
        z.space_trunc = 1;
        z.num2char_mode = 2; // shortest
    }
};

// Converts every value into its slot with the same Context and descriptor, and keeps only the
// written length. The conversion's return value is not checked here.
template <typename T> void put_values(const std::vector<T> &v, int16_t ctype, dtype_info t, bool gb)
{
    Data &d = data();
    Context c(gb);
    for (uint32_t i = 0; i < kRows; ++i) {
        int64_t w, uc, ub;
        // The source length is sizeof(T) and the destination capacity is the 64-byte slot; uc and
        // ub are received but not used.
        wpi_ctype2dtype(&v[i], sizeof(T), ctype, &d.out[i * kElem], kElem, &t, &c.z, &w, &uc, &ub);
        d.lens[i] = w;
    }
    // Without this, stores into out and lens that nothing reads could be dropped from the timed
    // loop.
    benchmark::ClobberMemory();
}

// Same as put_values, with text as the source: its length comes from the string's size, so no
// terminator is passed.
void put_texts(const std::vector<std::string> &v, dtype_info t, bool gb)
{
    Data &d = data();
    Context c(gb);
    for (uint32_t i = 0; i < kRows; ++i) {
        int64_t w, uc, ub;
        wpi_ctype2dtype(v[i].data(), static_cast<int64_t>(v[i].size()), WSQL_C_NCHAR,
                        &d.out[i * kElem], kElem, &t, &c.z, &w, &uc, &ub);
        d.lens[i] = w;
    }
    benchmark::ClobberMemory();
}

// The baseline for the value-to-VARCHAR runs writes the same slots. The length is the end pointer
// minus the slot start, and 64 bytes hold any int64 or shortest double.
template <typename T> void to_chars_all(const std::vector<T> &v)
{
    Data &d = data();
    for (uint32_t i = 0; i < kRows; ++i) {
        char *p = &d.out[i * kElem];
        d.lens[i] = std::to_chars(p, p + kElem, v[i]).ptr - p;
    }
    benchmark::ClobberMemory();
}

// The parsed binary is copied into the slot so the parse has an observable result; the parse
// result code is ignored.
template <typename T> void from_chars_all(const std::vector<std::string> &v)
{
    Data &d = data();
    for (uint32_t i = 0; i < kRows; ++i) {
        T x{};
        std::from_chars(v[i].data(), v[i].data() + v[i].size(), x);
        memcpy(&d.out[i * kElem], &x, sizeof x);
    }
    benchmark::ClobberMemory();
}

void strtod_all()
{
    Data &d = data();
    for (uint32_t i = 0; i < kRows; ++i) {
        // strtod needs the terminator the std::string holds.
        double x = strtod(d.dbl_text[i].c_str(), nullptr);
        memcpy(&d.out[i * kElem], &x, sizeof x);
    }
    benchmark::ClobberMemory();
}

// The floor for same-code-page VARCHAR: a raw copy of 20 to 60 bytes per row with no checks.
void memcpy_all()
{
    Data &d = data();
    for (uint32_t i = 0; i < kRows; ++i) {
        memcpy(&d.out[i * kElem], d.text20[i].data(), d.text20[i].size());
        d.lens[i] = static_cast<int64_t>(d.text20[i].size());
    }
    benchmark::ClobberMemory();
}

// Runs only the code-page converter, with no type handling, into the same 64-byte slots, as the
// floor for the GB18030 run.
void converter_all()
{
    Data &d = data();
    for (uint32_t i = 0; i < kRows; ++i) {
        uint64_t chars;
        int64_t used, w;
        wv_UtfToLocal_ex(d.text20[i].data(), static_cast<int64_t>(d.text20[i].size()), PG_GB18030,
                         &d.out[i * kElem], kElem, &chars, &used, &w);
        d.lens[i] = w;
    }
    benchmark::ClobberMemory();
}

// One VARCHAR descriptor is shared by every VARCHAR run, so each pair converts to the same target.
const dtype_info kVarchar{2, 60, 0, nullptr, 0};

// A connection with compiled formats, as a bound parameter row sees it.
struct RowCon {
    dhandle env = nullptr, con = nullptr;
    // The connection is allocated under the environment, so the environment must come first.
    // Neither handle is freed before the process ends.
    RowCon()
    {
        wpi_alloc_handle(WSQL_HANDLE_ENV, nullptr, &env);
        wpi_alloc_handle(WSQL_HANDLE_DBC, env, &con);
        wpi_con *c = static_cast<wpi_con *>(con);
        const char *fmt = "YYYY-MM-DD HH24:MI:SS.FF6";
        wpi_set_dtfmt_str(WPI_DTFMT_KIND_TIMESTAMP, c, fmt, static_cast<uint32_t>(strlen(fmt)),
                          '.');
        fmt = "YYYY-MM-DD";
        wpi_set_dtfmt_str(WPI_DTFMT_KIND_DATE, c, fmt, static_cast<uint32_t>(strlen(fmt)), '.');
    }
};

// Rows of (SLONG, 20-character text, "12345.67" text, TIMESTAMP structure)
// into (INT, VARCHAR(20), DEC(12,2), TIMESTAMP(6)).
void put_rows()
{
    // Built on the first call and kept for every later call in the process.
    static RowCon rc;
    Data &d = data();
    wpi_con *con = static_cast<wpi_con *>(rc.con);
    zone_info z{};
    wpi_init_zone_info(&z, con);
    // The descriptors for INT, VARCHAR(20), DEC(12,2) and TIMESTAMP(6), in the order the row is
    // written.
    const dtype_info ti{7, 4, 0, nullptr, 0}, tv{2, 80, 0, nullptr, 0}, td{9, 12, 2, nullptr, 0},
        tt{16, 8, 6, nullptr, 0};
    char dec[16];
    for (uint32_t i = 0; i < kRows; ++i) {
        // The slots are INT at 0 (4 bytes), VARCHAR at 4 (80), DEC at 84 (24) and TIMESTAMP at 108
        // (8), so a row ends at 116, inside 160.
        char out[160];
        int64_t w, uc, ub;
        int32_t bad = 0;
        // The connection's formats are attached once per row and released before the next row, so
        // each set pairs with one release.
        wpi_set_dynamic_zone_info(&z, con, nullptr);
        bad |= wpi_ctype2dtype(&d.i32[i], 4, WSQL_C_SLONG, out, 4, &ti, &z, &w, &uc, &ub);
        const std::string &t = d.text20[i];
        bad |= wpi_ctype2dtype(t.data(), static_cast<int64_t>(t.size()), WSQL_C_NCHAR, out + 4, 80,
                               &tv, &z, &w, &uc, &ub);
        // For i = 123456 the text is "123456.56". The integer part is at most 8 digits, so at most
        // 11 characters are written, within DEC(12,2) and the 16-byte buffer.
        const int n = snprintf(dec, sizeof dec, "%u.%02u", i % 99999999u, i % 100u);
        bad |= wpi_ctype2dtype(dec, n, WSQL_C_NCHAR, out + 84, 24, &td, &z, &w, &uc, &ub);
        wpi_timestamp_struct ts{};
        ts.year = static_cast<int16_t>(1990 + i % 30);
        ts.month = static_cast<uint16_t>(1 + i % 12);
        // Days stop at 28, so every month gets a valid date; the seconds stay in 0..58 and the
        // fraction is a multiple of 1000 below 1,000,000.
        ts.day = static_cast<uint16_t>(1 + i % 28);
        ts.hour = static_cast<uint16_t>(i % 24);
        ts.minute = static_cast<uint16_t>(i % 60);
        ts.second = static_cast<uint16_t>(i % 59);
        ts.fraction = (i % 1000) * 1000u;
        bad |=
            wpi_ctype2dtype(&ts, sizeof ts, WSQL_C_TIMESTAMP, out + 108, 8, &tt, &z, &w, &uc, &ub);
        wpi_release_dynamic_zone_info(&z, con);
        // Each result is 70000; a refused value would time the error path.
        if (bad != 70000) {
            fprintf(stderr, "parameter row %u refused\n", i);
            abort();
        }
        benchmark::DoNotOptimize(out);
    }
    benchmark::ClobberMemory();
}

using Op = void (*)();
// Each iteration runs op once over all 1,000,000 rows.
void steady(benchmark::State &state, Op op)
{
    for (auto _ : state)
        op();
}
void first(benchmark::State &state, Op op)
{
    wvbench::first_use(state, op);
}

// Each library run is followed by its baseline; the names here become the steady/ and first/ names
// compared in main.
const std::pair<const char *, Op> kOps[] = {
    {"slong_varchar", [] { put_values(data().i32, WSQL_C_SLONG, kVarchar, false); }},
    {"to_chars_i32", [] { to_chars_all(data().i32); }},
    {"sbigint_varchar", [] { put_values(data().i64, WSQL_C_SBIGINT, kVarchar, false); }},
    {"to_chars_i64", [] { to_chars_all(data().i64); }},
    {"double_varchar", [] { put_values(data().dbl, WSQL_C_DOUBLE, kVarchar, false); }},
    {"to_chars_double", [] { to_chars_all(data().dbl); }},
    {"text_int",
     [] {
         // The same INT descriptor as ti in put_rows.
         put_texts(data().int_text, dtype_info{7, 4, 0, nullptr, 0}, false);
     }},
    {"from_chars_i32", [] { from_chars_all<int32_t>(data().int_text); }},
    {"text_bigint",
     [] {
         put_texts(data().big_text, dtype_info{8, 8, 0, nullptr, 0}, false);
     }},
    {"from_chars_i64", [] { from_chars_all<int64_t>(data().big_text); }},
    {"text_double",
     [] {
         put_texts(data().dbl_text, dtype_info{11, 8, 0, nullptr, 0}, false);
     }},
    {"strtod", [] { strtod_all(); }},
    {"text_varchar", [] { put_texts(data().text20, kVarchar, false); }},
    {"memcpy", [] { memcpy_all(); }},
    {"text_gb18030", [] { put_texts(data().text20, kVarchar, true); }},
    {"converter", [] { converter_all(); }},
    {"param_rows", [] { put_rows(); }},
};

} // namespace

int main(int argc, char **argv)
{
    data(); // before any fork or timing
    // Registers every op twice, as steady/ and as first/ runs; the first-use runs do 5 iterations
    // and report in milliseconds.
    wvbench::register_uses(kOps, &first, &steady, 5, benchmark::kMillisecond);
    return wvbench::run_and_report(argc, argv, [](const wvbench::RatioReporter &r) {
        // The suffix the first-use run names carry, as registered above.
        const std::string f = "/iterations:5/manual_time";
        // Each entry pairs a library run with its baseline and a third figure; the first-use pairs
        // pass 0.
        r.ratios({
            {"steady/slong_varchar", "steady/to_chars_i32", 1.5},
            {"steady/sbigint_varchar", "steady/to_chars_i64", 1.5},
            {"steady/double_varchar", "steady/to_chars_double", 1.5},
            {"steady/text_int", "steady/from_chars_i32", 2.0},
            {"steady/text_bigint", "steady/from_chars_i64", 2.0},
            {"steady/text_double", "steady/strtod", 1.0},
            {"steady/text_varchar", "steady/memcpy", 2.0},
            {"steady/text_gb18030", "steady/converter", 1.2},
            {"first/slong_varchar" + f, "first/to_chars_i32" + f, 0},
            {"first/double_varchar" + f, "first/to_chars_double" + f, 0},
            {"first/text_int" + f, "first/from_chars_i32" + f, 0},
            {"first/text_double" + f, "first/strtod" + f, 0},
            {"first/text_varchar" + f, "first/memcpy" + f, 0},
            {"first/text_gb18030" + f, "first/converter" + f, 0},
        });
        // Rows per second is kRows over the seconds per iteration: 0.5 s gives 2,000,000 rows/s.
        // The sec > 0 test guards the division.
        for (const std::string &run : {std::string("steady/param_rows"), "first/param_rows" + f}) {
            const double sec = r.seconds(run);
            if (sec > 0)
                printf("%-36s %12.0f parameter rows/s\n", run.c_str(), kRows / sec);
        }
    });
}
