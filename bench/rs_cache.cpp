// Look-up of a cached result by a statement's SQL text and bound parameter
// value (with the reference taken and given back, as the execute path
// does), at 10 and 10,000 entries, beside std::unordered_map keyed by the
// same bytes (identity, name, schema, text, parameter) under one mutex; one
// thread and eight threads sharing one cache. First use (the first look-up
// after the cache was filled) is the first iteration of a fresh fixture.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <string.h>

#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "wpi/core/desc.h"
#include "wpi/core/rs_cache.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_pub.h"
#include "wpi/core/wpi_stmt.h"
#include "wv/os_mutex.h"
#include "wv/wpi.h"
#include "wv/wpi_ctype.h"
#include "wv/wpi_mem_track.h"

namespace
{

// The statement text that both the cached nodes and each Stmt carry; node_for copies it into the
// node, while Stmt points at this array itself.
const char kSql[] = "select * from orders where customer_id = ?";
// The parameter's SQL type, which goes into the node's parameter record, is added into the node's
// key and is set on each Stmt's input record.
constexpr int16_t kSqlInt = 7;

// Memory from the library's tracked allocator, cleared, so every field that node_for does not set
// starts at zero.
void *zeroed(size_t n)
{
    void *p = di_malloc(&wpi_mem_mgmt, static_cast<int64_t>(n), __FILE__, __LINE__);
    memset(p, 0, n);
    return p;
}

// The connection identity that every node and every map key is built from; Shared::open fills it
// before it makes any node, so node_for and key_of must not run before the first open.
wpi_rs_ident g_ident;

// Builds one cache entry for the statement with its parameter bound to value: the SQL info
// (identity, name, schema, a copy of the text, one parameter holding value) linked both ways with
// the node, and 64 zeroed bytes of one row as the cached result.
wpi_cr_node *node_for(int32_t value)
{
    auto *info = static_cast<wpi_sql_info_node *>(zeroed(sizeof(wpi_sql_info_node)));
    info->ident = g_ident;
    strcpy(info->name, "inst");
    strcpy(info->schema, "SYSDBA");
    info->sql = static_cast<char *>(zeroed(sizeof kSql));
    memcpy(info->sql, kSql, sizeof kSql);
    info->key = wpi_rs_text_key(info->name, info->schema, kSql);
    info->n_params = 1;
    info->params = static_cast<wpi_cr_param *>(zeroed(sizeof(wpi_cr_param)));
    info->params[0] = {WSQL_C_SLONG, kSqlInt, 4, static_cast<uint8_t *>(zeroed(4))};
    memcpy(info->params[0].data, &value, 4);
    auto *n = static_cast<wpi_cr_node *>(zeroed(sizeof(wpi_cr_node)));
    n->info = info;
    info->cr = n;
    // The node's key is the text key plus the C type, the SQL type and the fold of the value's 4
    // bytes; the sum is taken as unsigned so a wrap past 2^31 stays defined before the cast back.
    n->key = static_cast<int32_t>(static_cast<uint32_t>(info->key) + WSQL_C_SLONG + kSqlInt +
                                  wpi_get_param_val_fold(WSQL_C_SLONG, &value, 4));
    n->len = 64;
    n->data = static_cast<uint8_t *>(zeroed(64));
    n->rows = 1;
    return n;
}

// One statement per thread, its one parameter bound to value.
struct Stmt {
    wpi_stmt *st = nullptr;
    int32_t value = 0;
    int64_t len = 4;
    // A bare calloc'd wpi_stmt with only the descriptors the look-up reads: one bound application
    // record that points at value and len, and one input record of kSqlInt. Because the record
    // points into this object, writing value rebinds the parameter, and a Stmt must not be copied.
    explicit Stmt(wpi_con *con)
    {
        st = static_cast<wpi_stmt *>(calloc(1, sizeof(wpi_stmt)));
        st->con = con;
        st->sql = const_cast<char *>(kSql);
        wpi_init_desc(&st->apd, st, WPI_DESC_APD);
        wpi_init_desc(&st->ipd, st, WPI_DESC_IPD);
        st->cur_apd = &st->apd;
        wpi_set_desc_count(&st->apd, 1);
        wpi_set_desc_count(&st->ipd, 1);
        ad_rec *ad = wpi_ad_rec(&st->apd, 1);
        ad->bound = 1;
        ad->data_ptr = &value;
        // The one len serves as both indicator and octet length: 4 bytes, one int32.
        ad->ind_ptr = ad->oct_len_ptr = &len;
        ad->dtype.concise_type = WSQL_C_SLONG;
        ad->dtype.octet_length = 4;
        ipd_rec *ipd = wpi_ipd_rec(&st->ipd, 1);
        ipd->direction = 1;
        ipd->dtype_fields.concise_type = kSqlInt;
    }
    ~Stmt()
    {
        wpi_deinit_desc(&st->apd);
        wpi_deinit_desc(&st->ipd);
        free(st);
    }
};

// One cache and its competitor map over the same values 0 to n-1; open fills both and close
// empties both.
struct Shared {
    dhenv env = nullptr;
    dhcon hcon = nullptr;
    wpi_con *con = nullptr;
    wpi_rs_cache_info cache{};
    int entries = 0;
    // The competitor: the same bytes as the key.
    std::mutex mu;
    std::unordered_map<std::string, wpi_cr_node *> map;

    void open(int n)
    {
        wpi_alloc_env(&env);
        wpi_alloc_con(env, &hcon);
        con = static_cast<wpi_con *>(hcon);
        strcpy(con->svr->key.user, "scott");
        strcpy(con->svr->key.server, "db1");
        con->svr->key.port = 5236;
        wpi_rs_ident_of_con(con, &g_ident);
        wpi_init_rs_cache_info(&cache, 1024, 0);
        for (int i = 0; i < n; ++i) {
            wpi_add_cr_node(&cache, node_for(i));
            // The map holds only the keys: the benchmark checks only that a key is present, so
            // every value stays null.
            map[key_of(i)] = nullptr;
        }
        entries = n;
    }
    void close()
    {
        // A Shared that was never opened, or was already closed, has nothing to release.
        if (entries == 0)
            return;
        wpi_rs_cache_clear(&cache);
        os_mutex2_free(&cache.mutex);
        di_free(&wpi_mem_mgmt, cache.hash1);
        di_free(&wpi_mem_mgmt, cache.hash2);
        map.clear();
        wpi_free_con(hcon);
        wpi_free_env(env);
        entries = 0;
    }
    // Builds the map's key: user, host, name, schema and SQL, each ended by a NUL so that
    // neighbouring fields cannot run together, then two raw bytes of the port as they lie in
    // memory, the two type codes as 16-bit values, and the 4 bytes of value; value 3 ends the key
    // with the in-memory bytes of int32 3.
    static std::string key_of(int32_t value)
    {
        std::string k(g_ident.user);
        k += '\0';
        k += g_ident.host;
        k += '\0';
        k.append(reinterpret_cast<const char *>(&g_ident.port), 2);
        k += "inst";
        k += '\0';
        k += "SYSDBA";
        k += '\0';
        k += kSql;
        k += '\0';
        uint16_t types[2] = {WSQL_C_SLONG, kSqlInt};
        k.append(reinterpret_cast<const char *>(types), 4);
        k.append(reinterpret_cast<const char *>(&value), 4);
        return k;
    }
};

// Both caches are filled before any benchmark runs, so that no thread reads
// one while it is made.
Shared g10, g10k;

// Any n other than 10 selects the 10,000-entry cache.
Shared &of(int n)
{
    return n == 10 ? g10 : g10k;
}

void BM_CacheLookUpWithParam(benchmark::State &state)
{
    const int n = static_cast<int>(state.range(0));
    Shared &g = of(n);
    Stmt s(g.con);
    // Each thread starts at a different value. With n = 10000, thread 1 starts at 7919 and thread
    // 2 at 15838 % 10000 = 5838; with n = 10, thread 1 starts at 9.
    uint32_t i = static_cast<uint32_t>(state.thread_index()) * 7919u;
    for (auto _ : state) {
        s.value = static_cast<int32_t>(i++ % static_cast<uint32_t>(n));
        int32_t check = 0;
        // The look-up reads the statement's bound value and takes a reference on the hit; that
        // reference is given back at the end of each iteration.
        wpi_cr_node *hit =
            wpi_chk_cr_node_exists_with_param(s.st, 1, &g.cache, "inst", "SYSDBA", &check);
        // Every value from 0 to n-1 was added by open, so a miss means the key this look-up built
        // does not match the one node_for built.
        if (hit == nullptr) {
            state.SkipWithError("miss");
            break;
        }
        benchmark::DoNotOptimize(hit->data[0]);
        wpi_dec_cr_ref(&g.cache, hit, 0);
    }
}
BENCHMARK(BM_CacheLookUpWithParam)->Arg(10)->Arg(10000)->Threads(1)->Threads(8)->UseRealTime();

void BM_UnorderedMapSameKey(benchmark::State &state)
{
    const int n = static_cast<int>(state.range(0));
    Shared &g = of(n);
    uint32_t i = static_cast<uint32_t>(state.thread_index()) * 7919u;
    for (auto _ : state) {
        const int32_t v = static_cast<int32_t>(i++ % static_cast<uint32_t>(n));
        // The key string is built and the mutex is taken on every iteration, so both count in the
        // competitor's time.
        std::string k = Shared::key_of(v);
        std::lock_guard<std::mutex> l(g.mu);
        auto it = g.map.find(k);
        if (it == g.map.end()) {
            state.SkipWithError("miss");
            break;
        }
        benchmark::DoNotOptimize(it->second);
    }
}
BENCHMARK(BM_UnorderedMapSameKey)->Arg(10)->Arg(10000)->Threads(1)->Threads(8)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    // Both caches are filled here, between Initialize and the runs, and are released before
    // Shutdown.
    g10.open(10);
    g10k.open(10000);
    benchmark::RunSpecifiedBenchmarks();
    g10.close();
    g10k.close();
    benchmark::Shutdown();
    return 0;
}
