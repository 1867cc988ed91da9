// Hash folds against the plain loops they must keep up with: the FNV-1a
// members per value and per 10,000-row batch beside the reference FNV-1a
// loop over the same bytes, the plain and FNV-1a string members beside
// XXH32 and XXH3 (printed: the algorithms are fixed by stored partitions),
// bfd_l4 beside a block copy, the four-key combination beside its
// arithmetic over precomputed folds, and bloom feeding per row (printed).
#include <benchmark/benchmark.h>
#include <string.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "bench_ratio.h"
#include "wv/bfd.h"
#include "wv/dta_var.h"
#include "wv/hc.h"
#include "wv/rt_memobj.h"

namespace
{

// One batch is 10,000 rows. Every column here and the shared output array out() have this many
// rows.
constexpr uint32_t kRows = 10000;

// FNV-1a step: xor the byte in, then multiply by the 32-bit FNV prime, starting from 0. For the
// single byte 0x01 the result is (0 ^ 1) × 16777619 = 16777619.
uint32_t ref_fnv(const uint8_t *p, size_t n)
{
    uint32_t h = 0;
    for (size_t i = 0; i < n; ++i)
        h = (h ^ p[i]) * 16777619u;
    return h;
}

// A batch column of one storage class, rows all with a value.
struct Col {
    // cells holds the rows at a fixed width, and flags has one entry per row, all set to 1. For
    // string columns, strs owns the bytes the colstr cells point at.
    std::vector<uint8_t> cells, flags;
    std::vector<std::string> strs;
    coldata data{};
    bdta3_col slot{};
    // slot.data points at this Col's own data member, so copies of slot stay tied to this Col.
    // Every Col here is made with new and never freed, which keeps those pointers valid.
    Col(size_t width, uint32_t rows) : cells(width * rows), flags(rows, 1)
    {
        data.step = int16_t(width);
        data.values = cells.data();
        data.null_flags = flags.data();
        slot.data = &data;
    }
};

std::mt19937_64 &rng()
{
    // One generator is shared by all the builders, so a column's values depend on the order in
    // which the columns are first built.
    static std::mt19937_64 r(42);
    return r;
}

// Strings of n bytes without blanks (a blank-free tail keeps the reference
// loop and the member on the same bytes).
Col &strings(size_t n)
{
    // Columns are cached per string length, built on first request and kept for the whole process.
    static std::map<size_t, Col *> cols;
    Col *&c = cols[n];
    if (c == nullptr) {
        c = new Col(sizeof(colstr), kRows);
        // strs is sized before any pointer is taken and never resized afterwards. The data
        // pointers stored in the cells, including those of short inline strings, therefore stay
        // valid.
        c->strs.resize(kRows);
        for (uint32_t r = 0; r < kRows; ++r) {
            std::string &s = c->strs[r];
            s.resize(n);
            for (auto &ch : s)
                ch = char('a' + rng()() % 26);
            // Each cell holds the length, a zero field and a pointer into strs[r].
            colstr cs{uint32_t(n), 0, s.data()};
            memcpy(c->cells.data() + r * sizeof(colstr), &cs, sizeof cs);
        }
    }
    return *c;
}

template <class T> Col &numbers()
{
    static Col *c = [] {
        auto *col = new Col(sizeof(T), kRows);
        for (uint32_t r = 0; r < kRows; ++r) {
            // int64_t % keeps the sign, so the values lie strictly between -1000003 and 1000003.
            // For double they are converted from these integers.
            T v = T(int64_t(rng()()) % 1000003);
            memcpy(col->cells.data() + r * sizeof(T), &v, sizeof v);
        }
        return col;
    }();
    return *c;
}

std::vector<uint32_t> &out()
{
    // One output array is shared by every benchmark, so each run writes over the previous results.
    static std::vector<uint32_t> o(kRows);
    return o;
}

/* ---- Per batch ---- */

template <class T> void BM_Batch(benchmark::State &st, bfd_fold_fn f)
{
    Col &c = numbers<T>();
    for (auto _ : st) {
        // The fold function gets a null first argument and the whole column in one call.
        f(nullptr, &c.slot, kRows, out().data());
        benchmark::DoNotOptimize(out().data());
    }
}
template <class T> void BM_BatchRef(benchmark::State &st)
{
    Col &c = numbers<T>();
    for (auto _ : st) {
        for (uint32_t r = 0; r < kRows; ++r)
            out()[r] = ref_fnv(c.cells.data() + r * sizeof(T), sizeof(T));
        benchmark::DoNotOptimize(out().data());
    }
}
void BM_BatchStr(benchmark::State &st, bfd_fold_fn f)
{
    Col &c = strings(size_t(st.range(0)));
    for (auto _ : st) {
        f(nullptr, &c.slot, kRows, out().data());
        benchmark::DoNotOptimize(out().data());
    }
}
template <int Kind> void BM_BatchStrOther(benchmark::State &st)
{
    Col &c = strings(size_t(st.range(0)));
    for (auto _ : st) {
        for (uint32_t r = 0; r < kRows; ++r) {
            const std::string &s = c.strs[r];
            // Kind is a template argument, so each instance compiles to a single hash: FNV-1a,
            // XXH32, or XXH3's 64-bit value cut to its low 32 bits.
            out()[r] = Kind == 0   ? ref_fnv(reinterpret_cast<const uint8_t *>(s.data()), s.size())
                       : Kind == 1 ? XXH32(s.data(), s.size(), 0)
                                   : uint32_t(XXH3_64bits(s.data(), s.size()));
        }
        benchmark::DoNotOptimize(out().data());
    }
}

/* ---- Per value ---- */

template <class T> std::vector<dop_data> &values()
{
    static std::vector<dop_data> v = [] {
        std::vector<dop_data> x(kRows);
        Col &c = numbers<T>();
        for (uint32_t r = 0; r < kRows; ++r) {
            x[r].flag = 1;
            // Each value is copied to byte 4 of its dop_data for 4-byte types and to byte 8
            // otherwise. BM_ValueRef reads from the same offset, so the member and the reference
            // hash the same bytes.
            memcpy(reinterpret_cast<uint8_t *>(&x[r]) + (sizeof(T) == 4 ? 4 : 8),
                   c.cells.data() + r * sizeof(T), sizeof(T));
        }
        return x;
    }();
    return v;
}
template <class T> void BM_Value(benchmark::State &st, hc_fold_fn f)
{
    auto &v = values<T>();
    int32_t err;
    for (auto _ : st) {
        for (uint32_t r = 0; r < kRows; ++r)
            out()[r] = f(nullptr, &v[r], &err);
        benchmark::DoNotOptimize(out().data());
    }
}
template <class T> void BM_ValueRef(benchmark::State &st)
{
    auto &v = values<T>();
    const size_t off = sizeof(T) == 4 ? 4 : 8;
    for (auto _ : st) {
        for (uint32_t r = 0; r < kRows; ++r)
            out()[r] = ref_fnv(reinterpret_cast<const uint8_t *>(&v[r]) + off, sizeof(T));
        benchmark::DoNotOptimize(out().data());
    }
}
std::vector<dop_data> &str_values(size_t n)
{
    // The values are cached per length and built on first use.
    static std::map<size_t, std::vector<dop_data>> all;
    auto &v = all[n];
    if (v.empty()) {
        Col &c = strings(n);
        v.resize(kRows);
        for (uint32_t r = 0; r < kRows; ++r) {
            nstr &s = v[r].str;
            s.flag = 1;
            s.len = uint32_t(n);
            // Strings up to NSTR_INLINE_MAX bytes are copied into the value's inline buffer.
            // Longer ones point at the Col's strings, so the two sides of that limit read
            // different memory.
            if (n <= NSTR_INLINE_MAX)
                memcpy(s.buf, c.strs[r].data(), n);
            s.data = n <= NSTR_INLINE_MAX ? s.buf : c.strs[r].data();
        }
    }
    return v;
}
void BM_ValueStr(benchmark::State &st)
{
    auto &v = str_values(size_t(st.range(0)));
    int32_t err;
    for (auto _ : st) {
        for (uint32_t r = 0; r < kRows; ++r)
            out()[r] = hc_get_varlen_cs_fold_fnv1a(nullptr, &v[r], &err);
        benchmark::DoNotOptimize(out().data());
    }
}

// The reference loop over the same bytes the member reads: each value's
// own cell, as it lies in the value array.
void BM_ValueStrRef(benchmark::State &st)
{
    auto &v = str_values(size_t(st.range(0)));
    for (auto _ : st) {
        for (uint32_t r = 0; r < kRows; ++r) {
            const nstr &s = v[r].str;
            out()[r] = ref_fnv(reinterpret_cast<const uint8_t *>(s.data), s.len);
        }
        benchmark::DoNotOptimize(out().data());
    }
}

/* ---- bfd_l4 beside a block copy ---- */

void BM_L4(benchmark::State &st)
{
    BM_Batch<int32_t>(st, bfd_l4);
}
void BM_Memcpy(benchmark::State &st)
{
    Col &c = numbers<int32_t>();
    for (auto _ : st) {
        // 10,000 rows × 4 bytes = 40,000 bytes, the same int32 cells bfd_l4 reads.
        memcpy(out().data(), c.cells.data(), kRows * 4);
        benchmark::DoNotOptimize(out().data());
    }
}

/* ---- Four keys ---- */

struct Four {
    // Four columns of random int32, with slots holding copies of their column slots. pre holds
    // each column's bfd_l4 folds, computed once in the constructor so the arithmetic benchmark
    // starts from finished folds.
    std::vector<Col *> cols;
    std::vector<bdta3_col> slots;
    uint16_t types[4] = {7, 7, 7, 7};
    bdta3 b{};
    std::vector<std::vector<uint32_t>> pre;
    Four()
    {
        for (int k = 0; k < 4; ++k) {
            auto *c = new Col(4, kRows);
            for (uint32_t r = 0; r < kRows; ++r) {
                int32_t v = int32_t(rng()());
                memcpy(c->cells.data() + r * 4, &v, 4);
            }
            cols.push_back(c);
            slots.push_back(c->slot);
            pre.emplace_back(kRows);
            // The precomputed folds come from the same bfd_l4 that BM_Combine4 passes for every
            // key.
            bfd_l4(nullptr, &c->slot, kRows, pre.back().data());
        }
        b.n_cols = 4;
        b.n_rows = kRows;
        b.cols = slots.data();
        b.types = types;
    }
};
Four &four()
{
    static Four f;
    return f;
}
rt_memobj &heap_memobj()
{
    static rt_memobj mo = [] {
        rt_memobj m{};
        // Allocation and free go straight to malloc and free, and free always reports 0.
        m.alloc = [](sess_ctx *, void *, uint64_t n, const char *, uint32_t) { return malloc(n); };
        m.free = [](sess_ctx *, void *, void *p) {
            free(p);
            return int32_t(0);
        };
        m.src = &m;
        m.kind = RT_MEMOBJ_POOL;
        return m;
    }();
    return mo;
}
void BM_Combine4(benchmark::State &st)
{
    Four &f = four();
    const bfd_fold_fn funs[4] = {bfd_l4, bfd_l4, bfd_l4, bfd_l4};
    int32_t err;
    for (auto _ : st) {
        // The combination folds all four columns with bfd_l4 and merges them into out() in one
        // call.
        hc_batch_calc_fold(nullptr, &heap_memobj(), &f.b, 4, nullptr, funs, out().data(), &err);
        benchmark::DoNotOptimize(out().data());
    }
}
void BM_Combine4Arith(benchmark::State &st)
{
    Four &f = four();
    for (auto _ : st) {
        for (uint32_t r = 0; r < kRows; ++r) {
            // For rows with folds a, b, c, d, the result is ((a × 16777619 ^ b) × 16777619 ^ c) ×
            // 16777619 ^ d. Multiplication binds tighter than ^.
            uint32_t h = f.pre[0][r];
            for (int k = 1; k < 4; ++k)
                h = h * 16777619u ^ f.pre[k][r];
            out()[r] = h;
        }
        benchmark::DoNotOptimize(out().data());
    }
}

/* ---- Bloom feeding ---- */

struct Filter {
    void *handle;
    uint64_t host0;
    int32_t active;
    uint8_t host1[44];
    os_mutex2 mutex;
    // 1024 words of 64 bits, 65,536 bits in all.
    uint64_t bits[1024];
};
Filter &filter()
{
    static Filter f = [] {
        Filter x{};
        // handle is pointed at the bit array, and active is set to 1, before the struct is copied
        // into the static.
        x.handle = x.bits;
        x.active = 1;
        os_mutex2_create(&x.mutex);
        return x;
    }();
    return f;
}
void BM_BloomFeed(benchmark::State &st)
{
    // The hooks are process-wide. Each run of this benchmark installs them again, replacing
    // whatever hooks were set before.
    global_dta_hook.bloom_get = [](void *, uint32_t, uint32_t) -> void * { return &filter(); };
    global_dta_hook.bloom_add = [](void *bits, uint32_t fold) {
        // Bits 6 to 15 of the fold choose the word and bits 0 to 5 choose the bit. For a fold of
        // 74565, the word is (74565 >> 6) & 1023 = 141 and the bit is 74565 & 63 = 5.
        static_cast<uint64_t *>(bits)[(fold >> 6) & 1023] |= uint64_t(1) << (fold & 63);
    };
    global_dta_hook.bloom_end = [](void *, uint64_t) {};
    global_dta_hook.bloom_pass = [](void *, uint64_t) {};
    Col &c = numbers<int32_t>();
    hc_join_op child{};
    std::vector<bdta3_col> slots = {c.slot};
    uint16_t types[1] = {7};
    bdta3 b{};
    b.n_cols = 1;
    b.n_rows = kRows;
    b.cols = slots.data();
    b.types = types;
    // A single column of the same int32 cells. Both join sides point at this one child.
    child.out = &b;
    hc_key_entry keys[1] = {};
    bfd_fold_fn funs[1] = {bfd_l4};
    hc_bf_entry bf[1] = {};
    hc_op_rec rec{};
    rec.n_keys = 1;
    rec.key_types = types;
    rec.build_keys = keys;
    rec.probe_keys = keys;
    rec.fold_funs = funs;
    rec.n_bf = 1;
    rec.bf = bf;
    hc_sess_blk s{nullptr, &heap_memobj(), kRows, 1, 1};
    hc_join_op op{};
    op.kind = 227;
    op.sess = &s;
    op.rec = &rec;
    op.left = &child;
    op.right = &child;
    for (auto _ : st) {
        hc_batch_calc_child_fold_and_bf(&op, out().data(), 'L');
        benchmark::DoNotOptimize(out().data());
    }
    // kIsRate with kInvert turns the row count into time per row.
    st.counters["ns_per_row"] =
        benchmark::Counter(double(kRows) * double(st.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// First use: one 10,000-row batch in a fresh child, where neither side
// has run; the columns are made before the fork.
void BM_First_BatchStrFnv(benchmark::State &st)
{
    Col &c = strings(64);
    // The first call of bfd_varlen_cs_fnv1a on 64-byte strings. BM_First_BatchStrRef hashes the
    // same strings with the reference loop.
    wvbench::first_use(st, [&] { bfd_varlen_cs_fnv1a(nullptr, &c.slot, kRows, out().data()); });
}
void BM_First_BatchStrRef(benchmark::State &st)
{
    Col &c = strings(64);
    wvbench::first_use(st, [&] {
        for (uint32_t r = 0; r < kRows; ++r)
            out()[r] = ref_fnv(reinterpret_cast<const uint8_t *>(c.strs[r].data()), 64);
    });
}
void BM_First_L4(benchmark::State &st)
{
    Col &c = numbers<int32_t>();
    wvbench::first_use(st, [&] { bfd_l4(nullptr, &c.slot, kRows, out().data()); });
}
void BM_First_Memcpy(benchmark::State &st)
{
    Col &c = numbers<int32_t>();
    wvbench::first_use(st, [&] { memcpy(out().data(), c.cells.data(), kRows * 4); });
}
BENCHMARK(BM_First_BatchStrFnv)->UseManualTime()->Iterations(100);
BENCHMARK(BM_First_BatchStrRef)->UseManualTime()->Iterations(100);
BENCHMARK(BM_First_L4)->UseManualTime()->Iterations(100);
BENCHMARK(BM_First_Memcpy)->UseManualTime()->Iterations(100);

void BM_ValueInt(benchmark::State &st)
{
    BM_Value<int32_t>(st, hc_get_int_fnv1_fold);
}
void BM_ValueIntRef(benchmark::State &st)
{
    BM_ValueRef<int32_t>(st);
}
void BM_ValueBigint(benchmark::State &st)
{
    BM_Value<int64_t>(st, hc_get_int64_fnv1_fold);
}
void BM_ValueBigintRef(benchmark::State &st)
{
    BM_ValueRef<int64_t>(st);
}
void BM_ValueDouble(benchmark::State &st)
{
    BM_Value<double>(st, hc_get_double_fnv1_fold);
}
void BM_ValueDoubleRef(benchmark::State &st)
{
    BM_ValueRef<double>(st);
}
void BM_BatchInt(benchmark::State &st)
{
    BM_Batch<int32_t>(st, bfd_l4_fnv1a);
}
void BM_BatchIntRef(benchmark::State &st)
{
    BM_BatchRef<int32_t>(st);
}
void BM_BatchBigint(benchmark::State &st)
{
    BM_Batch<int64_t>(st, bfd_int64_fnv1a);
}
void BM_BatchBigintRef(benchmark::State &st)
{
    BM_BatchRef<int64_t>(st);
}
void BM_BatchDouble(benchmark::State &st)
{
    BM_Batch<double>(st, bfd_double_fnv1a);
}
void BM_BatchDoubleRef(benchmark::State &st)
{
    BM_BatchRef<double>(st);
}
void BM_BatchStrFnv(benchmark::State &st)
{
    BM_BatchStr(st, bfd_varlen_cs_fnv1a);
}
void BM_BatchStrPlain(benchmark::State &st)
{
    BM_BatchStr(st, bfd_varlen_cs);
}
void BM_BatchStrRef(benchmark::State &st)
{
    BM_BatchStrOther<0>(st);
}
void BM_BatchStrXXH32(benchmark::State &st)
{
    BM_BatchStrOther<1>(st);
}
void BM_BatchStrXXH3(benchmark::State &st)
{
    BM_BatchStrOther<2>(st);
}

BENCHMARK(BM_ValueInt);
BENCHMARK(BM_ValueIntRef);
BENCHMARK(BM_ValueBigint);
BENCHMARK(BM_ValueBigintRef);
BENCHMARK(BM_ValueDouble);
BENCHMARK(BM_ValueDoubleRef);
// The Args are string lengths in bytes. main's ratio loop names the same three.
BENCHMARK(BM_ValueStr)->Arg(4)->Arg(64)->Arg(200);
BENCHMARK(BM_ValueStrRef)->Arg(4)->Arg(64)->Arg(200);
BENCHMARK(BM_BatchInt);
BENCHMARK(BM_BatchIntRef);
BENCHMARK(BM_BatchBigint);
BENCHMARK(BM_BatchBigintRef);
BENCHMARK(BM_BatchDouble);
BENCHMARK(BM_BatchDoubleRef);
BENCHMARK(BM_BatchStrFnv)->Arg(4)->Arg(64)->Arg(200);
BENCHMARK(BM_BatchStrPlain)->Arg(4)->Arg(64)->Arg(200);
BENCHMARK(BM_BatchStrRef)->Arg(4)->Arg(64)->Arg(200);
BENCHMARK(BM_BatchStrXXH32)->Arg(4)->Arg(64)->Arg(200);
BENCHMARK(BM_BatchStrXXH3)->Arg(4)->Arg(64)->Arg(200);
BENCHMARK(BM_L4);
BENCHMARK(BM_Memcpy);
BENCHMARK(BM_Combine4);
BENCHMARK(BM_Combine4Arith);
BENCHMARK(BM_BloomFeed);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    // The reporter collects results by benchmark name so that pairs can be looked up after the
    // run.
    wvbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Each pair names the member first, then the reference, then the allowed time ratio.
    std::vector<wvbench::Pair> pairs = {
        {"BM_ValueInt", "BM_ValueIntRef", 1.2},       {"BM_ValueBigint", "BM_ValueBigintRef", 1.2},
        {"BM_ValueDouble", "BM_ValueDoubleRef", 1.2}, {"BM_BatchInt", "BM_BatchIntRef", 1.2},
        {"BM_BatchBigint", "BM_BatchBigintRef", 1.2}, {"BM_BatchDouble", "BM_BatchDoubleRef", 1.2},
    };
    // These lengths must match the Args of the string benchmarks, or the built names find no
    // results.
    for (const char *n : {"4", "64", "200"}) {
        pairs.push_back({std::string("BM_ValueStr/") + n, std::string("BM_ValueStrRef/") + n, 1.2});
        // Beside the loop over a denser string array: printed.
        pairs.push_back({std::string("BM_ValueStr/") + n, std::string("BM_BatchStrRef/") + n, 0});
        pairs.push_back(
            {std::string("BM_BatchStrFnv/") + n, std::string("BM_BatchStrRef/") + n, 1.2});
        pairs.push_back(
            {std::string("BM_BatchStrFnv/") + n, std::string("BM_BatchStrXXH32/") + n, 0});
        pairs.push_back(
            {std::string("BM_BatchStrFnv/") + n, std::string("BM_BatchStrXXH3/") + n, 0});
        pairs.push_back(
            {std::string("BM_BatchStrPlain/") + n, std::string("BM_BatchStrXXH32/") + n, 0});
        pairs.push_back(
            {std::string("BM_BatchStrPlain/") + n, std::string("BM_BatchStrXXH3/") + n, 0});
    }
    pairs.push_back({"BM_L4", "BM_Memcpy", 1.5});
    // First-use names carry the "/iterations:100/manual_time" suffix that the library adds for
    // those registrations.
    pairs.push_back({"BM_First_BatchStrFnv/iterations:100/manual_time",
                     "BM_First_BatchStrRef/iterations:100/manual_time", 0});
    pairs.push_back({"BM_First_L4/iterations:100/manual_time",
                     "BM_First_Memcpy/iterations:100/manual_time", 0});
    // The combination is checked against its bare arithmetic over the precomputed folds.
    pairs.push_back({"BM_Combine4", "BM_Combine4Arith", 1.2});
    reporter.ratios(pairs);
    benchmark::Shutdown();
    return 0;
}
