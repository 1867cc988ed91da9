// A bulk insert of 1,000 rows from the row buffers of a result set
// (wpi_bulk_operation with WSQL_ADD) against the application's own loop
// executing one prepared INSERT per row with the same values, both to the
// test peer running in this process. First use (a new connection's first
// call) and the steady state are measured apart.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>

#include <memory>
#include <string>

#include "bench_ratio.h"
#include "wpi/core/wpi_stmt.h"
#include "bench_inproc.h"
#include "bench_login.h"
#include "wv/wpi.h"
#include "wv/wpi_desc.h"
#include "wv_peer.h"
#include "wv_peer_setpos.h"

namespace
{

constexpr int kRows = 1000;
const char kQuery[] = "select id, name, age from emp";
const char kInsert[] = R"(INSERT INTO "SCH"."EMP" ("NAME" ,"AGE") VALUES(?, ?))";

std::unique_ptr<wvpeer::Peer> g_peer;

bool start_peer()
{
    g_peer = wvbench::inproc_peer();
    if (!g_peer)
        return false;
    wvpeer::SetPosScript s;
    s.query = kQuery;
    s.schema = "SCH";
    s.table = "EMP";
    s.cols = {{"ID", wvpeer::Kind::Int, true},
              {"NAME", wvpeer::Kind::Vch, false},
              {"AGE", wvpeer::Kind::Int, false}};
    s.rows.push_back({"1", "n0", "20"});
    wvpeer::serve_setpos(*g_peer, s);
    return true;
}

// The rows both contenders send.
struct Rows {
    int32_t id[kRows];
    int64_t id_ind[kRows];
    char name[kRows][16];
    int64_t name_ind[kRows];
    int32_t age[kRows];
    int64_t age_ind[kRows];
    Rows()
    {
        for (int r = 0; r < kRows; r++) {
            id[r] = r;
            id_ind[r] = 0;
            snprintf(name[r], sizeof name[r], "name%d", r);
            name_ind[r] = WSQL_NTS;
            age[r] = 20 + r % 50;
            age_ind[r] = 0;
        }
    }
};

struct Session : wvbench::Login {
    Session() : Login("127.0.0.1:" + std::to_string(g_peer->port())) {}
};

void *iv(intptr_t v)
{
    return reinterpret_cast<void *>(v);
}

// The query's statement with the rows bound as its row buffers.
dhstmt open_rowset(dhcon con, Rows *rows)
{
    dhstmt st = nullptr;
    if (wpi_alloc_stmt(con, &st) != WSQL_SUCCESS ||
        wpi_set_stmt_attr(st, WSQL_ATTR_CURSOR_TYPE, iv(3), 0) != WSQL_SUCCESS ||
        wpi_exec_direct(st, kQuery) != WSQL_SUCCESS ||
        wpi_set_stmt_attr(st, WSQL_ATTR_ROW_ARRAY_SIZE, iv(kRows), 0) != WSQL_SUCCESS ||
        wpi_bind_col(st, 1, WSQL_C_SLONG, rows->id, 0, rows->id_ind) != WSQL_SUCCESS ||
        wpi_bind_col(st, 2, WSQL_C_NCHAR, rows->name, 16, rows->name_ind) != WSQL_SUCCESS ||
        wpi_bind_col(st, 3, WSQL_C_SLONG, rows->age, 0, rows->age_ind) != WSQL_SUCCESS)
        return nullptr;
    // The reply field that marks a result updatable is not read yet.
    static_cast<wpi_stmt *>(st)->rs_updatable = 1;
    return st;
}

bool bulk_insert(dhstmt st)
{
    return wpi_bulk_operation(st, WSQL_ADD) == WSQL_SUCCESS;
}

// The application's loop: one prepared INSERT, its parameters bound once to
// one row's buffers, each row copied in and executed.
struct Loop {
    dhstmt st = nullptr;
    char name[16] = {};
    int64_t name_ind = 0;
    int32_t age = 0;
    int64_t age_ind = 0;
    bool open(dhcon con)
    {
        return wpi_alloc_stmt(con, &st) == WSQL_SUCCESS &&
               wpi_prepare2(st, kInsert) == WSQL_SUCCESS &&
               wpi_bind_param(st, 1, WSQL_PARAM_INPUT, WSQL_C_NCHAR, 2, 200, 0, name, sizeof name,
                              &name_ind) == WSQL_SUCCESS &&
               wpi_bind_param(st, 2, WSQL_PARAM_INPUT, WSQL_C_SLONG, 2, 200, 0, &age, 0,
                              &age_ind) == WSQL_SUCCESS;
    }
    bool run(const Rows &rows)
    {
        for (int r = 0; r < kRows; r++) {
            memcpy(name, rows.name[r], sizeof name);
            name_ind = WSQL_NTS;
            age = rows.age[r];
            if (wpi_exec(st) != WSQL_SUCCESS)
                return false;
        }
        return true;
    }
};

void BM_BulkAdd(benchmark::State &state)
{
    Session s;
    auto rows = std::make_unique<Rows>();
    dhstmt st = s.ok ? open_rowset(s.con, rows.get()) : nullptr;
    if (st == nullptr) {
        state.SkipWithError("no rowset");
        return;
    }
    for (auto _ : state) {
        if (!bulk_insert(st)) {
            state.SkipWithError("bulk insert failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kRows);
    wpi_free_stmt(st);
}
BENCHMARK(BM_BulkAdd)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_AppLoopPreparedInsert(benchmark::State &state)
{
    Session s;
    auto rows = std::make_unique<Rows>();
    Loop loop;
    if (!s.ok || !loop.open(s.con)) {
        state.SkipWithError("no statement");
        return;
    }
    for (auto _ : state) {
        if (!loop.run(*rows)) {
            state.SkipWithError("execute failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kRows);
    wpi_free_stmt(loop.st);
}
BENCHMARK(BM_AppLoopPreparedInsert)->UseRealTime()->Unit(benchmark::kMillisecond);

// First use: a new connection's first 1,000 rows, its statements made in
// the timing (the bulk operation makes its own internal one).
void BM_FirstBulkAdd(benchmark::State &state)
{
    auto rows = std::make_unique<Rows>();
    for (auto _ : state) {
        state.PauseTiming();
        auto s = std::make_unique<Session>();
        state.ResumeTiming();
        dhstmt st = s->ok ? open_rowset(s->con, rows.get()) : nullptr;
        if (st == nullptr || !bulk_insert(st)) {
            state.SkipWithError("first bulk insert failed");
            break;
        }
        state.PauseTiming();
        wpi_free_stmt(st);
        s.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstBulkAdd)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_FirstAppLoop(benchmark::State &state)
{
    auto rows = std::make_unique<Rows>();
    for (auto _ : state) {
        state.PauseTiming();
        auto s = std::make_unique<Session>();
        state.ResumeTiming();
        // The same statements as the bulk operation: the query's and one
        // for the inserts.
        dhstmt q = s->ok ? open_rowset(s->con, rows.get()) : nullptr;
        Loop loop;
        if (q == nullptr || !loop.open(s->con) || !loop.run(*rows)) {
            state.SkipWithError("first loop failed");
            break;
        }
        state.PauseTiming();
        wpi_free_stmt(loop.st);
        wpi_free_stmt(q);
        s.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstAppLoop)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char **argv)
{
    signal(SIGPIPE, SIG_IGN);
    if (!start_peer()) {
        fprintf(stderr, "bench_bulk_ops: cannot start the peer\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_peer->stop();
    return 0;
}
