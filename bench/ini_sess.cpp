// Executor parameter records and tenant look-ups.
//
// Per statement the executor refreshes its parameter record; the refresh
// must cost a tenth of a full build or less. Getters by index with a tenant
// attached (its own value present or absent) are compared with tenancy off.
#include <benchmark/benchmark.h>
#include <string.h>

#include <memory>

#include "bench_ratio.h"
#include "wv/ini.h"
#include "wv/ini_sess.h"
#include "wv/ini_vm.h"
#include "wv/sess_ctx.h"

namespace
{

// The parameter record is zeroed by calloc and released through the deleter, so only the values
// set here differ from zero.
struct Env {
    sess_ctx sess{};
    std::unique_ptr<wvini_info, void (*)(wvini_info *)> values{
        static_cast<wvini_info *>(calloc(1, WVINI_INFO_SIZE)), [](wvini_info *p) { free(p); }};
    Env()
    {
        // The mutex is created before any value is set, and the page size is set both globally and
        // in the record.
        ini_mutex_create();
        ini_set_value(WVINI_IDX_GLOBAL_PAGE_SIZE, 8192);
        ini_set_ini_info_value(values.get(), WVINI_IDX_BUFFER, 1000);
        ini_set_ini_info_value(values.get(), WVINI_IDX_GLOBAL_PAGE_SIZE, 8192);
        ini_tenant_sys_init(nullptr);
    }
};

// A single Env is shared by all benchmarks. get_value2 restores tenancy off at its end so that
// later runs start from the same state.
Env &env()
{
    static Env e;
    return e;
}

void BM_VmRecordRefresh(benchmark::State &state)
{
    Env &e = env();
    ini_set_value(WVINI_IDX_WPC_MODE, 0);
    ini_exec_ctx exec{};
    // One build before the loop means each timed call works on an already-built record. The only
    // difference from the full-build loop is that exec.state is not reset.
    ini_init_vm_para_value(&e.sess, e.values.get(), &exec, 0);
    for (auto _ : state) {
        ini_init_vm_para_value(&e.sess, e.values.get(), &exec, 0);
        benchmark::DoNotOptimize(exec.block.enable_audit);
    }
}
BENCHMARK(BM_VmRecordRefresh);

void BM_VmRecordFullBuild(benchmark::State &state)
{
    Env &e = env();
    ini_set_value(WVINI_IDX_WPC_MODE, 0);
    ini_exec_ctx exec{};
    for (auto _ : state) {
        // Resetting exec.state to 0 before each call is what separates this loop from the refresh.
        exec.state = 0;
        ini_init_vm_para_value(&e.sess, e.values.get(), &exec, 0);
        benchmark::DoNotOptimize(exec.block.small_table_threshold);
    }
}
BENCHMARK(BM_VmRecordFullBuild);

void BM_VmRecordFullBuildFirstUse(benchmark::State &state)
{
    Env &e = env();
    wvbench::first_use(state, [&] {
        // A fresh exec each time gives every timed call an unbuilt record.
        ini_exec_ctx exec{};
        ini_init_vm_para_value(&e.sess, e.values.get(), &exec, 0);
        benchmark::DoNotOptimize(exec.block.small_table_threshold);
    });
}
BENCHMARK(BM_VmRecordFullBuildFirstUse)->Iterations(20)->UseManualTime();

void BM_VmRecordRefreshFirstUse(benchmark::State &state)
{
    Env &e = env();
    // The record is built outside the timed part, so first_use times only a refresh.
    ini_exec_ctx exec{};
    ini_init_vm_para_value(&e.sess, e.values.get(), &exec, 0);
    wvbench::first_use(state, [&] {
        ini_init_vm_para_value(&e.sess, e.values.get(), &exec, 0);
        benchmark::DoNotOptimize(exec.block.enable_audit);
    });
}
BENCHMARK(BM_VmRecordRefreshFirstUse)->Iterations(20)->UseManualTime();

// mode 0 tenancy off, 1 tenant attached with its own value, 2 without.
void get_value2(benchmark::State &state, int mode)
{
    Env &e = env();
    ini_set_value(WVINI_IDX_WPC_MODE, mode == 0 ? 0 : 1);
    ini_set_value(WVINI_IDX_WPC_TENANCY, mode == 0 ? 0 : 1);
    // Mode 1 attaches tenant 11 and the other modes attach 12. Only mode 1 then stores its own
    // value (64) for the sort buffer size.
    ini_wvenv_attr_set_tenant_ini(&e.sess, mode == 1 ? 11 : 12);
    if (mode == 1) {
        int64_t v = 64;
        ini_tenant_ini_node_free(
            &e.sess, e.sess.tenant_ini,
            ini_tenant_mod_ini_mem(&e.sess, WVINI_IDX_SORT_BUF_SIZE, 0, 2, &v, e.sess.tenant_ini));
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(ini_get_value2(&e.sess, WVINI_IDX_SORT_BUF_SIZE));
    }
    // The tenant and both switches are reset so that the next benchmark sees tenancy off.
    ini_wvenv_attr_set_tenant_ini(&e.sess, 0);
    ini_set_value(WVINI_IDX_WPC_MODE, 0);
    ini_set_value(WVINI_IDX_WPC_TENANCY, 0);
}
void BM_GetValue2TenancyOff(benchmark::State &state)
{
    get_value2(state, 0);
}
void BM_GetValue2TenantNodePresent(benchmark::State &state)
{
    get_value2(state, 1);
}
void BM_GetValue2TenantNodeAbsent(benchmark::State &state)
{
    get_value2(state, 2);
}
BENCHMARK(BM_GetValue2TenancyOff);
BENCHMARK(BM_GetValue2TenantNodePresent);
BENCHMARK(BM_GetValue2TenantNodeAbsent);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    wvbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The 0.1 on the first pair is the refresh-to-full-build limit.
    reporter.ratios({
        {"BM_VmRecordRefresh", "BM_VmRecordFullBuild", 0.1},
        {"BM_VmRecordRefreshFirstUse/iterations:20/manual_time",
         "BM_VmRecordFullBuildFirstUse/iterations:20/manual_time", 0},
        {"BM_GetValue2TenantNodePresent", "BM_GetValue2TenancyOff", 0},
        {"BM_GetValue2TenantNodeAbsent", "BM_GetValue2TenancyOff", 0},
    });
    return 0;
}
