// Object values against their bytes: 10,000 values of a CLASS of ten INT
// fields fetched into a handle and read field by field, against the same
// values fetched as BINARY (the tagged bytes); and a handle of such a value
// bound as a parameter, against its tagged bytes bound as BINARY. Both sides
// run the conversion cells a fetch or an execute runs for each value, in
// this process; the exchange with a server, the same for both, is left out
// so that it does not hide the difference. Targets: within 5x for the fetch,
// within 2x for the binding.
#include <string.h>

#include <vector>

#include "bench_ratio.h"
#include "wpi/wire/conn_int.h"
#include "wpi/conv/ctype2dtype.h"
#include "wpi/conv/dtype_ex.h"
#include "wpi/core/obj.h"
#include "wv/wpi.h"
#include "wv/wpi_ctype.h"
#include "wv/wpi_obj.h"

namespace
{

// Each run converts this many values.
constexpr int kRows = 10000;
constexpr int kFields = 10;

// Little-endian: 0x1234 becomes 0x34 then 0x12; put32 does the same over four bytes.
void put16(std::vector<uint8_t> &b, uint16_t v)
{
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t> &b, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// One environment and connection, one parsed type with its descriptor, and two handles bound to
// that descriptor.
struct Setup {
    dhenv env = nullptr;
    dhcon con = nullptr;
    dtype_info type{};
    dhobjdesc desc = nullptr;
    dhobj fetched = nullptr; // filled by the server-to-C cell
    dhobj bound = nullptr;   // filled by the application
    int32_t vals[kFields] = {};
    std::vector<std::vector<uint8_t>> values; // the values as the server sends them
    zone_info zone{};
    std::vector<uint8_t> out;

    Setup()
    {
        wpi_alloc_env(&env);
        wpi_alloc_con(env, &con);
        // A packed type description, written field by field; with ten 12-byte field entries it
        // comes to 145 bytes.
        std::vector<uint8_t> form;
        put32(form, 119);
        put16(form, 1);
        form.push_back('C');
        put32(form, 150);
        put32(form, 0);
        put32(form, 0);
        put32(form, 0);
        put16(form, kFields);
        for (int f = 0; f < kFields; f++) {
            put32(form, 7);
            put32(form, 4);
            put32(form, 0);
        }
        uint32_t off = 0;
        // Unpacks from offset 0 into type, which every conversion below uses.
        wpi_type_unpack(form.data(), static_cast<uint32_t>(form.size()), &off, &type);
        auto *c = static_cast<wpi_con *>(con);
        wpi_objdesc *d = nullptr;
        wpi_get_obj_desc_with_new_desc(&c->diag, c, &type, &d);
        desc = d;
        wpi_alloc_obj(con, &fetched);
        // Both handles share the one descriptor built from the parsed type.
        wpi_bind_obj_desc(fetched, desc);
        wpi_alloc_obj(con, &bound);
        wpi_bind_obj_desc(bound, desc);
        for (int f = 0; f < kFields; f++) {
            // Field numbers are one-based; the bound values run 7, 1007, ... 9007.
            vals[f] = f * 1000 + 7;
            wpi_set_obj_val(bound, static_cast<uint32_t>(f + 1), WSQL_C_SLONG, &vals[f], 4);
        }
        wpi_init_zone_info(&zone, c);
        for (int r = 0; r < kRows; r++) {
            std::vector<uint8_t> v{0};
            // 5 + 10 × 8 = 85, the full size of each value: one lead byte, four length bytes and
            // 80 field bytes.
            put32(v, 5 + kFields * 8);
            for (int f = 0; f < kFields; f++) {
                v.push_back(0);
                v.push_back(1);
                put16(v, 4);
                // Each row gets its own numbers: row 3, field 2 holds 32.
                put32(v, static_cast<uint32_t>(r * kFields + f));
            }
            values.push_back(v);
        }
        // 64 KiB of scratch shared by the binary fetch and both binds.
        out.resize(1 << 16);
    }
};

// Built once, on the first benchmark's call, outside the timed lambda.
Setup &setup()
{
    static Setup s;
    return s;
}

// A fetch into the handle, then every field read.
int64_t fetch_into_handle(Setup &s)
{
    int64_t sum = 0;
    for (const auto &v : s.values) {
        int32_t consumed = 0;
        int64_t written = 0, full = 0;
        // The target is the handle, passed by its address with length 8.
        wpi_dtype2ctype(&s.type, v.data(), static_cast<uint32_t>(v.size()), WSQL_C_CLASS,
                        &s.fetched, 8, &s.zone, 0, &consumed, &written, &full);
        for (uint32_t f = 1; f <= kFields; f++) {
            int32_t x = 0;
            int64_t len = 0;
            wpi_get_obj_val(s.fetched, f, WSQL_C_SLONG, &x, 4, &len);
            // Summing the fields keeps the reads live; each row adds 100r + 45.
            sum += x;
        }
    }
    return sum;
}

// The same values as tagged bytes.
int64_t fetch_as_binary(Setup &s)
{
    int64_t sum = 0;
    for (const auto &v : s.values) {
        int32_t consumed = 0;
        int64_t written = 0, full = 0;
        wpi_dtype2ctype(&s.type, v.data(), static_cast<uint32_t>(v.size()), WSQL_C_BINARY,
                        s.out.data(), static_cast<int64_t>(s.out.size()), &s.zone, 0, &consumed,
                        &written, &full);
        // Summing written bytes keeps the conversion's result in use.
        sum += written;
    }
    return sum;
}

int64_t bind_handle(Setup &s)
{
    int64_t sum = 0;
    for (int r = 0; r < kRows; r++) {
        int64_t written = 0, uc = 0, ub = 0;
        // Converts the same bound handle 10,000 times into the scratch buffer.
        wpi_ctype2dtype(&s.bound, 8, WSQL_C_CLASS, s.out.data(), static_cast<int64_t>(s.out.size()),
                        &s.type, &s.zone, &written, &uc, &ub);
        sum += written;
    }
    return sum;
}

int64_t bind_binary(Setup &s, const std::vector<uint8_t> &tagged)
{
    int64_t sum = 0;
    for (int r = 0; r < kRows; r++) {
        int64_t written = 0, uc = 0, ub = 0;
        wpi_ctype2dtype(tagged.data(), static_cast<int64_t>(tagged.size()), WSQL_C_BINARY,
                        s.out.data(), static_cast<int64_t>(s.out.size()), &s.type, &s.zone,
                        &written, &uc, &ub);
        sum += written;
    }
    return sum;
}

// The tagged bytes of the bound handle's value.
std::vector<uint8_t> tagged_of(Setup &s)
{
    std::vector<uint8_t> b;
    // Layout: magic, the type description's length, the description itself from offset 8, then the
    // value bytes converted from the bound handle.
    put32(b, WPI_OBJ_MAGIC);
    uint32_t d = wpi_calc_type_desc_len(&s.type);
    put32(b, d);
    b.resize(8 + d);
    wpi_get_type_desc(&s.type, b.data() + 8);
    int64_t written = 0, uc = 0, ub = 0;
    wpi_ctype2dtype(&s.bound, 8, WSQL_C_CLASS, s.out.data(), static_cast<int64_t>(s.out.size()),
                    &s.type, &s.zone, &written, &uc, &ub);
    b.insert(b.end(), s.out.data(), s.out.data() + written);
    return b;
}

void BM_First_FetchHandle(benchmark::State &state)
{
    Setup &s = setup();
    wvbench::first_use(state, [&s] { benchmark::DoNotOptimize(fetch_into_handle(s)); });
}
BENCHMARK(BM_First_FetchHandle)->UseManualTime()->Iterations(20);

void BM_First_FetchBinary(benchmark::State &state)
{
    Setup &s = setup();
    wvbench::first_use(state, [&s] { benchmark::DoNotOptimize(fetch_as_binary(s)); });
}
BENCHMARK(BM_First_FetchBinary)->UseManualTime()->Iterations(20);

void BM_First_BindHandle(benchmark::State &state)
{
    Setup &s = setup();
    wvbench::first_use(state, [&s] { benchmark::DoNotOptimize(bind_handle(s)); });
}
BENCHMARK(BM_First_BindHandle)->UseManualTime()->Iterations(20);

void BM_First_BindBinary(benchmark::State &state)
{
    Setup &s = setup();
    // Built once before the timed lambda, so preparing the bytes is never timed; as a static it
    // needs no capture.
    static const std::vector<uint8_t> t = tagged_of(s);
    wvbench::first_use(state, [&s] { benchmark::DoNotOptimize(bind_binary(s, t)); });
}
BENCHMARK(BM_First_BindBinary)->UseManualTime()->Iterations(20);

void BM_FetchHandle(benchmark::State &state)
{
    Setup &s = setup();
    for (auto _ : state)
        benchmark::DoNotOptimize(fetch_into_handle(s));
}
BENCHMARK(BM_FetchHandle);

void BM_FetchBinary(benchmark::State &state)
{
    Setup &s = setup();
    for (auto _ : state)
        benchmark::DoNotOptimize(fetch_as_binary(s));
}
BENCHMARK(BM_FetchBinary);

void BM_BindHandle(benchmark::State &state)
{
    Setup &s = setup();
    for (auto _ : state)
        benchmark::DoNotOptimize(bind_handle(s));
}
BENCHMARK(BM_BindHandle);

void BM_BindBinary(benchmark::State &state)
{
    Setup &s = setup();
    // Built once per benchmark run, outside the timed loop.
    const std::vector<uint8_t> t = tagged_of(s);
    for (auto _ : state)
        benchmark::DoNotOptimize(bind_binary(s, t));
}
BENCHMARK(BM_BindBinary);

} // namespace

int main(int argc, char **argv)
{
    return wvbench::run_and_report(argc, argv, [](const wvbench::RatioReporter &rep) {
        // Each pair carries its target and a label: 5 for the fetch, 2 for the binding.
        rep.ratios({
            {"BM_First_FetchHandle/iterations:20/manual_time",
             "BM_First_FetchBinary/iterations:20/manual_time", 5.0, "fetch, first use"},
            {"BM_FetchHandle", "BM_FetchBinary", 5.0, "fetch, steady"},
            {"BM_First_BindHandle/iterations:20/manual_time",
             "BM_First_BindBinary/iterations:20/manual_time", 2.0, "bind, first use"},
            {"BM_BindHandle", "BM_BindBinary", 2.0, "bind, steady"},
        });
    });
}
