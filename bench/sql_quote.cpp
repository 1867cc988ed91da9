// Copying a 200-byte statement into the statement's SQL buffer: with a
// keyword list of 100 words (every word looked up, two of them quoted)
// against memcpy, and without a list (a plain copy) against memcpy. First
// use (a fresh process) and steady state.
//
//   build/bench/bench_sql_quote
#include <benchmark/benchmark.h>
#include <string.h>

#include <string>

#include "bench_ratio.h"
#include "wpi/stmt/stmt_hndl.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_mdl.h"
#include "wpi/core/wpi_stmt.h"
#include "wv/wpi.h"

namespace
{

// The text is resized to exactly 200 bytes in Setup: spaces are added to a shorter text and a
// longer one is cut. Its words include level and comment, which are in the keyword list, and level
// also appears inside a string constant.
const char kSql[] = "select order_id, customer_name, level, amount, created_at from sales.orders "
                    "o where o.region = 'north level' and o.amount > 100 and comment is not null "
                    "order by created_at desc";

// One environment, connection, statement and keyword table, shared by every benchmark through
// setup().
struct Setup {
    dhenv env = nullptr;
    dhcon con = nullptr;
    wpi_stmt *stmt = nullptr;
    const wpi_kw_table *table = nullptr;
    std::string sql = kSql;
    // copy() writes sql.size() + 1 bytes here, which is 201 of the 512 bytes.
    char out[512];
    Setup()
    {
        wpi_alloc_env(&env);
        wpi_alloc_con(env, &con);
        stmt = wpi_alloc_stmt_low(static_cast<wpi_con *>(con));
        std::string words = "LEVEL,COMMENT";
        // LEVEL and COMMENT plus KW0 to KW97 make 100 comma-separated words.
        for (int i = 0; i < 98; ++i)
            words += ",KW" + std::to_string(i);
        wpi_mdl_set_key_words("BENCH", words.c_str(), 1);
        // The table is looked up by the same name it was registered under just above.
        table = wpi_mdl_find_key_words("BENCH");
        sql.resize(200, ' ');
    }
};

Setup &setup()
{
    // This is built on the first call only. Each benchmark calls setup() before timing, so
    // construction stays out of the timed work and later calls return the same object.
    static Setup s;
    return s;
}

// A null table is the no-list case. Keeping s.stmt->sql observable stops the write into the
// statement's buffer from being dropped.
void quote(const wpi_kw_table *table)
{
    Setup &s = setup();
    benchmark::DoNotOptimize(wpi_stmt_cache_sql_kw(s.stmt, s.sql.data(), s.sql.size(), table));
    benchmark::DoNotOptimize(s.stmt->sql);
}

void copy()
{
    Setup &s = setup();
    memcpy(s.out, s.sql.data(), s.sql.size());
    s.out[s.sql.size()] = '\0';
    benchmark::DoNotOptimize(s.out);
}

void BM_First_QuoteList(benchmark::State &state)
{
    const wpi_kw_table *t = setup().table;
    wvbench::first_use(state, [t] { quote(t); });
}
// Iterations(200) with manual time gives the name suffix that main adds to the first-use pair
// names.
BENCHMARK(BM_First_QuoteList)->UseManualTime()->Iterations(200);

void BM_First_NoList(benchmark::State &state)
{
    setup();
    wvbench::first_use(state, [] { quote(nullptr); });
}
BENCHMARK(BM_First_NoList)->UseManualTime()->Iterations(200);

void BM_First_Memcpy(benchmark::State &state)
{
    setup();
    wvbench::first_use(state, [] { copy(); });
}
BENCHMARK(BM_First_Memcpy)->UseManualTime()->Iterations(200);

void BM_QuoteList(benchmark::State &state)
{
    const wpi_kw_table *t = setup().table;
    for (auto _ : state)
        quote(t);
}
BENCHMARK(BM_QuoteList);

void BM_NoList(benchmark::State &state)
{
    setup();
    for (auto _ : state)
        quote(nullptr);
}
BENCHMARK(BM_NoList);

void BM_Memcpy(benchmark::State &state)
{
    setup();
    for (auto _ : state)
        copy();
}
BENCHMARK(BM_Memcpy);

} // namespace

int main(int argc, char **argv)
{
    return wvbench::run_and_report(argc, argv, [](const wvbench::RatioReporter &rep) {
        const char *first = "/iterations:200/manual_time";
        rep.ratios({
            {std::string("BM_First_QuoteList") + first, std::string("BM_First_Memcpy") + first, 5.0,
             "100-word list, first use"},
            {std::string("BM_First_NoList") + first, std::string("BM_First_Memcpy") + first, 0,
             "no list, first use"},
            {"BM_QuoteList", "BM_Memcpy", 5.0, "100-word list, steady"},
            {"BM_NoList", "BM_Memcpy", 0, "no list, steady"},
        });
    });
}
