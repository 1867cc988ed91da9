// The executor's parameter record: build, per-statement refresh, session
// changes carried into built records, hint stores and the memory-size
// adjustments.
#include <gtest/gtest.h>
#include <string.h>

#include <memory>

#include "ini_fixture.h"
#include "wv/cfg_hook.h"
#include "wv/ini_sess.h"
#include "wv/ini_vm.h"
#include "wv/rt_memobj.h"
#include "wv/sess_ctx.h"

namespace vm_record_test
{
namespace
{

// Adds, to the IniStore base, a zeroed session value record, a zeroed executor context and the
// sess_ctx they are built for. It saves global_cfg_hook in SetUp and restores it in TearDown, so a
// test that replaces hook callbacks does not leak them into later tests.
class VmRecord : public IniStore
{
  protected:
    void SetUp() override
    {
        IniStore::SetUp();
        // memset after new zeroes the whole structure whatever its constructor leaves, so every
        // field a test does not set starts at 0.
        values_.reset(new wvini_info());
        memset(values_.get(), 0, sizeof(wvini_info));
        exec_.reset(new ini_exec_ctx());
        memset(exec_.get(), 0, sizeof(ini_exec_ctx));
        saved_hook_ = global_cfg_hook;
    }
    void TearDown() override
    {
        global_cfg_hook = saved_hook_;
        IniStore::TearDown();
    }
    // sess_set writes the record handed to the builders as the session's values; the tests pair it
    // with set, which writes the values in force.
    void sess_set(uint32_t index, uint32_t v) { ini_set_ini_info_value(values_.get(), index, v); }

    sess_ctx sess_{};
    std::unique_ptr<wvini_info> values_;
    std::unique_ptr<ini_exec_ctx> exec_;
    global_cfg_hook_t saved_hook_{};
};

TEST_F(VmRecord, FullBuildTakesSessionServerAndSpecialFields)
{
    // Pins the block at 488 bytes and the vm parameters at 120, so a change to the block layout or
    // to the table's vm set fails here first.
    EXPECT_EQ(sizeof(ini_vm_block), 488u);
    uint32_t n = 0;
    for (uint32_t i = 0; i < ini_get_wvini_count(); ++i) {
        n += ini_is_vm_ini(i);
    }
    EXPECT_EQ(n, 120u);

    sess_set(WVINI_IDX_BDTA_SIZE, 300);    // [S]: from the record given
    set(WVINI_IDX_BDTA_SIZE, 999);         // not the server's
    set(WVINI_IDX_GLOBAL_EXTENT_SIZE, 16); // [Y]: from the values in force
    sess_set(WVINI_IDX_USE_DHASH_FLAG, 1); // stored as 2
    set(WVINI_IDX_DETERMIN_CACHE_SIZE, 5); // times 1 MB
    set(WVINI_IDX_ENABLE_TMP_TAB_ROLLBACK, 1);
    sess_set(WVINI_IDX_TIMEOUT, 7); // 0 at build
    ini_set_double_value_low(WVINI_IDX_UNDO_RETENTION, 0, 45.5);
    // The hook returns 0x1ff masked to 8 bits, that is 0xff, and that value shows up as
    // enable_audit.
    global_cfg_hook.host_property = [] { return uint8_t(0x1ff & 0xff); };

    // Mode 0 on a context whose state is zero, so this call is a full build rather than a refresh.
    ini_init_vm_para_value(&sess_, values_.get(), exec_.get(), 0);
    const ini_vm_block &b = exec_->block;
    EXPECT_EQ(b.bdta_size, 300u);
    EXPECT_EQ(b.global_extent_size, 16u);
    EXPECT_EQ(b.use_dhash_flag, 2u);
    EXPECT_EQ(b.determin_cache_size, 5u * 1048576u);
    EXPECT_EQ(b.enable_tmp_tab_rollback, 1u);
    EXPECT_EQ(b.timeout, 0u);
    EXPECT_EQ(b.enable_strict_check, 1u);
    EXPECT_EQ(b.enable_audit, 0xffu);
    EXPECT_EQ(b.undo_retention, 45.5);
    EXPECT_EQ(exec_->state & (INI_VM_BUILT | INI_VM_HINTED), INI_VM_BUILT);

    // mode 2 keeps ENABLE_TMP_TAB_ROLLBACK at 0, on a build and a refresh.
    ini_exec_ctx other{};
    // other is fresh, so this call covers the full build; the next call, on the already built
    // exec_, covers the refresh path.
    ini_init_vm_para_value(&sess_, values_.get(), &other, 2);
    EXPECT_EQ(other.block.enable_tmp_tab_rollback, 0u);
    ini_init_vm_para_value(&sess_, values_.get(), exec_.get(), 2);
    EXPECT_EQ(exec_->block.enable_tmp_tab_rollback, 0u);
}

TEST_F(VmRecord, SmallTableThresholdFromBufferAndPageSize)
{
    // The expected values fit BUFFER x 1024 in 32 bits, divided by the page size in whole KB, then
    // by 50. For example, 1000 x 1024 / 8 / 50 = 2560, and 640 with 32 KB pages. 4194304 x 1024 is
    // 2^32, which wraps to 0.
    const struct {
        uint32_t threshold, buffer, page, want;
    } cases[] = {
        {0, 1000, 8192, 2560}, {0, 1000, 32768, 640},
        {55, 1000, 8192, 55},  // a value of its own is kept
        {0, 1000, 0, 0},       // no page size: no division by zero
        {0, 1000, 512, 0},     // below 1 KB pages is the same
        {0, 4194304, 8192, 0}, // BUFFER x 1024 wraps in 32 bits, as the reader computes it
    };
    // Each case builds a fresh context, so every result comes from a full build. Setting the
    // threshold each time also undoes the earlier case's 55.
    for (const auto &c : cases) {
        sess_set(WVINI_IDX_SMALL_TABLE_THRESHOLD, c.threshold);
        sess_set(WVINI_IDX_BUFFER, c.buffer);
        sess_set(WVINI_IDX_GLOBAL_PAGE_SIZE, c.page);
        ini_exec_ctx e{};
        ini_init_vm_para_value(&sess_, values_.get(), &e, 0);
        EXPECT_EQ(e.block.small_table_threshold, c.want) << c.buffer << " " << c.page;
    }
}

TEST_F(VmRecord, RefreshCopiesOnlyWhatMayChangeBetweenStatements)
{
    sess_set(WVINI_IDX_BDTA_SIZE, 300);
    set(WVINI_IDX_GLOBAL_EXTENT_SIZE, 16);
    ini_init_vm_para_value(&sess_, values_.get(), exec_.get(), 0);

    sess_set(WVINI_IDX_BDTA_SIZE, 301);
    set(WVINI_IDX_GLOBAL_EXTENT_SIZE, 32);
    set(WVINI_IDX_ENABLE_TMP_TAB_ROLLBACK, 1);
    // The context is built and the global version has not moved, so this call is a refresh. The
    // session part and the version-tracked server part keep their build values, while
    // ENABLE_TMP_TAB_ROLLBACK is read again.
    ini_init_vm_para_value(&sess_, values_.get(), exec_.get(), 0);
    EXPECT_EQ(exec_->block.bdta_size, 300u);         // session part kept
    EXPECT_EQ(exec_->block.global_extent_size, 16u); // version unchanged: kept
    EXPECT_EQ(exec_->block.enable_tmp_tab_rollback, 1u);

    // Bumping the global version makes the next refresh copy the version-tracked fields again (32
    // for GLOBAL_EXTENT_SIZE) and store the version in the context. The session part still stays
    // at 300.
    uint64_t v = ini_inc_global_vm_sysini_ver();
    EXPECT_EQ(ini_get_global_vm_sysini_ver(), v);
    ini_init_vm_para_value(&sess_, values_.get(), exec_.get(), 0);
    EXPECT_EQ(exec_->block.global_extent_size, 32u);
    EXPECT_EQ(exec_->version, v);
    EXPECT_EQ(exec_->block.bdta_size, 300u);

    // In a WPC role every statement builds in full.
    set(WVINI_IDX_WPC_MODE, 3);
    ini_init_vm_para_value(&sess_, values_.get(), exec_.get(), 0);
    EXPECT_EQ(exec_->block.bdta_size, 301u);
}

// ini_set_sess_value reaches the host's context list and the session's own context. Only built
// contexts take the new value, so unbuilt keeps 0, while the value record keeps the raw 1.
TEST_F(VmRecord, SessionChangesReachBuiltRecords)
{
    ini_exec_ctx built{}, unbuilt{}, own{};
    ini_init_vm_para_value(&sess_, values_.get(), &built, 0);
    ini_init_vm_para_value(&sess_, values_.get(), &own, 0);
    ini_exec_ctx *list[] = {&built, &unbuilt};
    ini_host_sess host{};
    host.values = values_.get();
    host.execs = list;
    host.exec_count = 2;
    // The walk takes host.lock unless the host sets no_parallel, so the spin lock is initialised
    // before the first change and destroyed at the end.
    pthread_spin_init(&host.lock, PTHREAD_PROCESS_PRIVATE);
    sess_.ini_sess = &host;
    sess_.ini_exec = &own;

    ini_set_sess_value(&sess_, values_.get(), WVINI_IDX_USE_DHASH_FLAG, 1);
    EXPECT_EQ(built.block.use_dhash_flag, 2u);
    EXPECT_EQ(own.block.use_dhash_flag, 2u);
    EXPECT_EQ(unbuilt.block.use_dhash_flag, 0u);
    EXPECT_EQ(ini_get_sess_value(values_.get(), WVINI_IDX_USE_DHASH_FLAG), 1);

    // Held as given, without the build's scaling.
    ini_set_vm_ini_value(&built.block, WVINI_IDX_DETERMIN_CACHE_SIZE, 3, 0);
    EXPECT_EQ(built.block.determin_cache_size, 3u);
    // A host in mode 2 keeps temporary-table rollback off.
    global_cfg_hook.host_mode = [] { return int32_t(2); };
    ini_set_vm_ini_value(&built.block, WVINI_IDX_ENABLE_TMP_TAB_ROLLBACK, 1, 0);
    EXPECT_EQ(built.block.enable_tmp_tab_rollback, 0u);
    // For UNDO_RETENTION the double argument is stored, and the integer 9 is not used.
    ini_set_vm_ini_value(&built.block, WVINI_IDX_UNDO_RETENTION, 9, 12.5);
    EXPECT_EQ(built.block.undo_retention, 12.5);
    ini_set_vm_ini_value(nullptr, WVINI_IDX_BDTA_SIZE, 1, 0); // ignored

    // Walking without the lock when the host says no workers run.
    host.no_parallel = 1;
    ini_set_sess_value(&sess_, values_.get(), WVINI_IDX_BDTA_SIZE, 123);
    EXPECT_EQ(built.block.bdta_size, 123u);
    pthread_spin_destroy(&host.lock);
}

// ini_set_vm_ini_hint_value writes only fields in its hint list and, when old is not null, stores
// the field's previous value there. For a field outside the list, both the field and old stay
// untouched, as the -5 shows.
TEST_F(VmRecord, HintStoresReturnThePreviousValue)
{
    ini_init_vm_para_value(&sess_, values_.get(), exec_.get(), 0);
    int32_t old = -5;
    exec_->block.bdta_size = 40;
    ini_set_vm_ini_hint_value(&exec_->block, WVINI_IDX_BDTA_SIZE, 77, &old);
    EXPECT_EQ(exec_->block.bdta_size, 77u);
    EXPECT_EQ(old, 40);
    // The store accepts more than the hint names: PARALLEL_POLICY is a field
    // a hint may set.
    ini_set_vm_ini_hint_value(&exec_->block, WVINI_IDX_PARALLEL_POLICY, 2, nullptr);
    EXPECT_EQ(exec_->block.parallel_policy, 2u);
    // A field outside the hint list is left alone.
    exec_->block.global_extent_size = 16;
    old = -5;
    ini_set_vm_ini_hint_value(&exec_->block, WVINI_IDX_GLOBAL_EXTENT_SIZE, 99, &old);
    EXPECT_EQ(exec_->block.global_extent_size, 16u);
    EXPECT_EQ(old, -5);
}

TEST_F(VmRecord, MemorySizeAdjustments)
{
    // Twelve uint32_t fields with no padding, so the memcmp below compares exactly these fields.
    struct Sizes {
        uint32_t hj_buf, hj_blk, hj_glob, hagr_buf, hagr_blk, hagr_glob, sort_flag, sort_buf,
            sort_blk, sort_single, sort_glob, sql_level;
    };
    // A hash join buffer of 500, equal to its global, is halved to 250, and its block of 600 drops
    // to 500. With sort flag bit 0 set, a sort buffer of 600 above its global of 500 becomes 250,
    // and block and single follow it. A sort global of 4096 gives a buffer of 2048 and caps single
    // at 4096. MAX_SQL_LEVEL 500 drops to 128 only with WPC_MODE 3.
    const struct {
        const char *what;
        uint32_t wpc;
        Sizes in, out;
    } cases[] = {
        {"nothing to do",
         0,
         {50, 10, 500, 100, 10, 1000, 1, 20, 1, 5, 500, 500},
         {50, 10, 500, 100, 10, 1000, 1, 20, 1, 5, 500, 500}},
        {"hash join block above buffer, buffer at global",
         0,
         {500, 600, 500, 100, 10, 1000, 0, 0, 0, 0, 0, 0},
         {250, 500, 500, 100, 10, 1000, 0, 0, 0, 0, 0, 0}},
        {"large global caps hash join at 100000",
         0,
         {300000, 1, 200000, 100, 10, 1000, 0, 0, 0, 0, 0, 0},
         {100000, 1, 200000, 100, 10, 1000, 0, 0, 0, 0, 0, 0}},
        {"aggregation block follows the capped buffer",
         0,
         {1, 1, 10, 2000, 1500, 2000, 0, 0, 0, 0, 0, 0},
         {1, 1, 10, 1000, 1000, 2000, 0, 0, 0, 0, 0, 0}},
        {"large aggregation global caps at 500000",
         0,
         {1, 1, 10, 1000000, 1, 1000000, 0, 0, 0, 0, 0, 0},
         {1, 1, 10, 500000, 1, 1000000, 0, 0, 0, 0, 0, 0}},
        {"sort sizes only with sort flag bit 0",
         0,
         {1, 1, 10, 1, 1, 10, 0, 600, 700, 1, 500, 0},
         {1, 1, 10, 1, 1, 10, 0, 600, 700, 1, 500, 0}},
        {"sort buffer halved, block and single follow",
         0,
         {1, 1, 10, 1, 1, 10, 1, 600, 700, 1, 500, 0},
         {1, 1, 10, 1, 1, 10, 1, 250, 250, 250, 500, 0}},
        {"large sort global gives 2048, single capped at global",
         0,
         {1, 1, 10, 1, 1, 10, 1, 5000, 10, 9000, 4096, 0},
         {1, 1, 10, 1, 1, 10, 1, 2048, 10, 4096, 4096, 0}},
        {"SQL level capped in a WPC role",
         3,
         {1, 1, 10, 1, 1, 10, 0, 0, 0, 0, 0, 500},
         {1, 1, 10, 1, 1, 10, 0, 0, 0, 0, 0, 128}},
        {"SQL level kept outside",
         0,
         {1, 1, 10, 1, 1, 10, 0, 0, 0, 0, 0, 500},
         {1, 1, 10, 1, 1, 10, 0, 0, 0, 0, 0, 500}},
    };
    // WPC_MODE is set for every case because the SQL level rule depends on it; each block starts
    // zeroed.
    for (const auto &c : cases) {
        set(WVINI_IDX_WPC_MODE, c.wpc);
        ini_vm_block b{};
        b.hj_buf_size = c.in.hj_buf;
        b.hj_blk_size = c.in.hj_blk;
        b.hj_buf_global_size = c.in.hj_glob;
        b.hagr_buf_size = c.in.hagr_buf;
        b.hagr_blk_size = c.in.hagr_blk;
        b.hagr_buf_global_size = c.in.hagr_glob;
        b.sort_flag = c.in.sort_flag;
        b.sort_buf_size = c.in.sort_buf;
        b.sort_blk_size = c.in.sort_blk;
        b.sort_buf_single_size = c.in.sort_single;
        b.sort_buf_global_size = c.in.sort_glob;
        b.max_sql_level = c.in.sql_level;
        ini_adjust_vm_para_value(&b);
        Sizes got{b.hj_buf_size,
                  b.hj_blk_size,
                  b.hj_buf_global_size,
                  b.hagr_buf_size,
                  b.hagr_blk_size,
                  b.hagr_buf_global_size,
                  b.sort_flag,
                  b.sort_buf_size,
                  b.sort_blk_size,
                  b.sort_buf_single_size,
                  b.sort_buf_global_size,
                  b.max_sql_level};
        EXPECT_EQ(memcmp(&got, &c.out, sizeof got), 0) << c.what;
    }
}

// Allocator callback for rt_memobj: src points at an int budget, and each success spends one unit.
// With the budget at 0 it returns null, which lets a test make allocation fail at a chosen point.
// Memory comes from calloc, so the free in test_free matches it.
void *test_alloc(sess_ctx *, void *src, uint64_t len, const char *, uint32_t)
{
    int *budget = static_cast<int *>(src);
    if (*budget == 0) {
        return nullptr;
    }
    --*budget;
    return calloc(1, len);
}

int32_t test_free(sess_ctx *, void *, void *p)
{
    free(p);
    return 0;
}

TEST_F(VmRecord, StatementHints)
{
    sess_set(WVINI_IDX_BDTA_SIZE, 300);
    ini_host_sess host{};
    host.values = values_.get();
    sess_.ini_sess = &host;
    ini_init_vm_para_value(&sess_, values_.get(), exec_.get(), 0);

    int budget = 100;
    rt_memobj obj{};
    obj.alloc = test_alloc;
    obj.free = test_free;
    // The budget of 100 is far more than the hints need; it is set to 0 later to make the
    // previous-value allocation fail.
    obj.src = &budget;
    auto node = [](uint32_t index, int32_t value) {
        auto *n = static_cast<ini_hint_node *>(calloc(1, sizeof(ini_hint_node)));
        n->index = index;
        n->value = value;
        return n;
    };
    // Appends at the tail: an empty list takes the node as its head, otherwise the old tail links
    // forward to it.
    auto push = [](ini_hint_lst &l, ini_hint_node *n) {
        n->prev = l.tail;
        (l.tail != nullptr ? l.tail->next : l.head) = n;
        l.tail = n;
        l.count++;
    };

    // A hint equal to the session's value leaves the record built.
    ini_hint_lst hints{}, previous{};
    push(hints, node(WVINI_IDX_BDTA_SIZE, 300));
    // The last argument 1 consumes the hint list and leaves it empty; each applied hint's previous
    // value is saved as a node allocated through obj.
    ini_set_vm_ini_value_from_hint_lst_with_set_org(&sess_, exec_.get(), &obj, &hints, &previous,
                                                    1);
    EXPECT_EQ(exec_->state & (INI_VM_BUILT | INI_VM_HINTED), INI_VM_BUILT);
    EXPECT_EQ(hints.count, 0u);
    EXPECT_EQ(hints.head, nullptr);
    ASSERT_EQ(previous.count, 1u);
    EXPECT_EQ(previous.head->value, 300);
    // The previous-value node came from test_alloc, so it is freed with test_free, and the list is
    // reset before reuse.
    test_free(nullptr, nullptr, previous.head);
    previous = ini_hint_lst{};

    // A different one marks it for rebuilding; later hints are still applied
    // and their old values recorded newest first; kept when not consumed.
    push(hints, node(WVINI_IDX_BDTA_SIZE, 500));
    push(hints, node(WVINI_IDX_SORT_FLAG, 1));
    // With 0 the hints are kept. BDTA_SIZE 500 differs from the session's 300, so BUILT is cleared
    // and HINTED set.
    ini_set_vm_ini_value_from_hint_lst_with_set_org(&sess_, exec_.get(), &obj, &hints, &previous,
                                                    0);
    EXPECT_EQ(exec_->state & (INI_VM_BUILT | INI_VM_HINTED), INI_VM_HINTED);
    EXPECT_EQ(exec_->block.bdta_size, 500u);
    EXPECT_EQ(exec_->block.sort_flag, 1u);
    EXPECT_EQ(hints.count, 2u);
    ASSERT_EQ(previous.count, 2u);
    EXPECT_EQ(previous.head->index, uint32_t(WVINI_IDX_SORT_FLAG));
    EXPECT_EQ(previous.tail->value, 300);

    // No memory for a previous value: that value is lost, nothing else.
    budget = 0;
    ini_hint_lst more{};
    // With the budget at 0, test_alloc returns null for each previous value, so more stays empty.
    ini_set_vm_ini_value_from_hint_lst_with_set_org(&sess_, exec_.get(), &obj, &hints, &more, 0);
    EXPECT_EQ(more.count, 0u);

    // The next statement builds the record in full again.
    ini_init_vm_para_value(&sess_, values_.get(), exec_.get(), 0);
    EXPECT_EQ(exec_->block.bdta_size, 300u);
    EXPECT_EQ(exec_->state & (INI_VM_BUILT | INI_VM_HINTED), INI_VM_BUILT);

    // Frees the hints kept by the calls with 0 and the two previous-value nodes; all came from
    // calloc, so plain free matches.
    for (ini_hint_lst *l : {&hints, &previous}) {
        for (ini_hint_node *n = l->head; n != nullptr;) {
            ini_hint_node *next = n->next;
            free(n);
            n = next;
        }
    }
}

TEST_F(VmRecord, PlanRecordRules)
{
    EXPECT_EQ(sizeof(ini_pha_record), 1104u);
    auto r = std::make_unique<ini_pha_record>();

    // JOIN_METHOD is derived from PHC_MODE_ENFORCE and the three enable switches. A switch value
    // of 2 counts as off, since the last row gives the same 1 as all switches off.
    const struct {
        uint32_t enforce, hash, index, merge, want;
    } joins[] = {
        {0, 0, 1, 0, 3}, {16, 1, 1, 1, 30},
        {0, 0, 0, 0, 1}, {6, 0, 0, 0, 0}, // enforced bits cleared by disabled joins
        {0, 2, 2, 2, 1},                  // only 1 enables
    };
    for (const auto &j : joins) {
        sess_set(WVINI_IDX_PHC_MODE_ENFORCE, j.enforce);
        sess_set(WVINI_IDX_ENABLE_HASH_JOIN, j.hash);
        sess_set(WVINI_IDX_ENABLE_INDEX_JOIN, j.index);
        sess_set(WVINI_IDX_ENABLE_MERGE_JOIN, j.merge);
        ini_init_pha_para_value(&sess_, values_.get(), r.get());
        EXPECT_EQ(r->join_method, j.want) << j.enforce << j.hash << j.index << j.merge;
    }

    // Copies: from the record given, or († ones) from the values in force.
    sess_set(WVINI_IDX_ISO_IGNORE, 7);
    sess_set(WVINI_IDX_PWD_POLICY, 7);
    set(WVINI_IDX_PWD_POLICY, 9);
    // 4000000000 is above the int32 range; the record's 4000000000.0 shows the value is read as
    // unsigned before the conversion to double.
    sess_set(WVINI_IDX_BASE_SCAN_CPU, 4000000000u);
    ini_set_ini_info_value_double(values_.get(), WVINI_IDX_SEL_RATE_EQU, 0.125);
    sess_set(WVINI_IDX_NBEXP_OR_CVT_IN_MAX_NUM, 77);
    ini_init_pha_para_value(&sess_, values_.get(), r.get());
    EXPECT_EQ(r->iso_ignore, 7u);
    EXPECT_EQ(r->pwd_policy, 9u);
    EXPECT_EQ(r->base_scan_cpu, 4000000000.0); // unsigned, as a double
    EXPECT_EQ(r->sel_rate_equ, 0.125);
    EXPECT_EQ(r->nbexp_or_cvt_in_max_num, 77u);
    EXPECT_EQ(r->trailing_0, 0.0);

    // Parallel degree by policy and role.
    sess_set(WVINI_IDX_MAX_PARALLEL_DEGREE, 12);
    // Policies 1 and 5 give MAX_PARALLEL_DEGREE 12, and policy 0 gives 1. Policy 2 gives 1, except
    // in WPC role 3, where it gives 12.
    const struct {
        uint32_t policy, wpc, want;
    } degrees[] = {{1, 0, 12}, {2, 0, 1}, {2, 3, 12}, {0, 0, 1}, {5, 0, 12}};
    for (const auto &d : degrees) {
        sess_set(WVINI_IDX_PARALLEL_POLICY, d.policy);
        set(WVINI_IDX_WPC_MODE, d.wpc);
        ini_init_pha_para_value(&sess_, values_.get(), r.get());
        EXPECT_EQ(r->parallel_degree, d.want) << d.policy << " " << d.wpc;
    }
    set(WVINI_IDX_WPC_MODE, 0);
    sess_set(WVINI_IDX_PARALLEL_POLICY, 0);

    // SUBQ_CVT_SPL_FLAG rebuilt from its switches; bit 3 always set.
    sess_set(WVINI_IDX_SUBQ_CVT_SPL_FLAG, 0x1f | 0x40);
    sess_set(WVINI_IDX_ENABLE_RQ_TO_SPL, 0);
    sess_set(WVINI_IDX_MULTI_IN_CVT_EXISTS, 1);
    sess_set(WVINI_IDX_ENABLE_RQ_TO_INV, 0);
    sess_set(WVINI_IDX_ENABLE_DBLINK_TO_INV, 1);
    ini_init_pha_para_value(&sess_, values_.get(), r.get());
    EXPECT_EQ(r->subq_cvt_spl_flag, 0x40u | 0x8u | 0x4u | 0x2u);

    // OPTIMIZER_MODE 1 under NEW_MOTION, or MPP without bit 64 of the bits.
    sess_set(WVINI_IDX_OPTIMIZER_MODE, 0);
    sess_set(WVINI_IDX_NEW_MOTION, 1);
    ini_init_pha_para_value(&sess_, values_.get(), r.get());
    EXPECT_EQ(r->optimizer_mode, 1u);
    sess_set(WVINI_IDX_NEW_MOTION, 0);
    set(WVINI_IDX_MPP_INI, 1);
    sess_set(WVINI_IDX_QUERY_INFO_BITS, 64 | 256);
    sess_set(WVINI_IDX_MERGE_OPT_FLAG, 5);
    r->merge_opt_flag = 99;
    // MPP_INI 1 with bit 64 in QUERY_INFO_BITS keeps OPTIMIZER_MODE at 0, and the record's preset
    // merge_opt_flag of 99 wins over the session's 5.
    ini_init_pha_para_value(&sess_, values_.get(), r.get());
    EXPECT_EQ(r->optimizer_mode, 0u);
    EXPECT_EQ(r->query_info_bits, 0u); // outside a WPC role
    EXPECT_EQ(r->merge_opt_flag, 99u); // the host's in an MPP system
    set(WVINI_IDX_MPP_INI, 0);

    // A WPC role: the planner's adjustments apply.
    set(WVINI_IDX_WPC_MODE, 1);
    sess_set(WVINI_IDX_HASH_PLL_OPT_FLAG, 64 | 1);
    sess_set(WVINI_IDX_NEW_MOTION, 0);
    sess_set(WVINI_IDX_WPC_OPT_FLAG, 3);
    sess_set(WVINI_IDX_HASH_CMP_OPT_FLAG, 3);
    // In WPC role 1, QUERY_INFO_BITS 64|256 keeps 64 and HASH_PLL_OPT_FLAG 65 keeps 1.
    // OPTIMIZER_MODE becomes 1 with NEW_MOTION off, and MERGE_OPT_FLAG and HASH_CMP_OPT_FLAG are
    // cleared.
    ini_init_pha_para_value(&sess_, values_.get(), r.get());
    EXPECT_EQ(r->query_info_bits, 64u);
    EXPECT_EQ(r->hash_pll_opt_flag, 1u);
    EXPECT_EQ(r->optimizer_mode, 1u);
    EXPECT_EQ(r->merge_opt_flag, 0u);
    EXPECT_EQ(r->hash_cmp_opt_flag, 0u);
    EXPECT_EQ(r->wpc_opt_flag, 3u);
    set(WVINI_IDX_WPC_MODE, 0);
    // Outside the WPC role, WPC_OPT_FLAG reads 0 and HASH_CMP_OPT_FLAG takes the session's 3
    // again.
    ini_init_pha_para_value(&sess_, values_.get(), r.get());
    EXPECT_EQ(r->wpc_opt_flag, 0u);
    EXPECT_EQ(r->hash_cmp_opt_flag, 3u);
}

} // namespace
} // namespace vm_record_test
