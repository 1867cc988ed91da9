// Session copies, the by-name session calls, the tenant cache and the
// getters derived from several parameters.
#include <gtest/gtest.h>
#include <string.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ini_fixture.h"
#include "wv_child_log.h"
#include "wv/cfg_hook.h"
#include "wv/ini_sess.h"
#include "wv/wverr.h"

namespace sess_values_test
{
namespace
{

// Fixture that extends the store with a zeroed session context, a zeroed per-session value record,
// an error stack bound to that session and a live tenant cache. The hook table is saved and
// restored, so hooks installed by one test do not reach later tests.
class SessValues : public IniStore
{
  protected:
    // Order matters: the base store comes first, then the converter and error system, then the
    // stack on sess_, so calls that push errors through &sess_ have somewhere to push. The tenant
    // cache is set up last; a non-zero return from it or from the error system stops the test.
    void SetUp() override
    {
        IniStore::SetUp();
        values_.reset(new wvini_info());
        // Zeroing the whole record means any session value a test never stores reads 0;
        // StoresReachTheSessionAndTheFileRecordOnly relies on this for PORT_NUM and
        // UNDO_RETENTION.
        memset(values_.get(), 0, sizeof(wvini_info));
        memset(&sess_, 0, sizeof sess_);
        ucvt_init();
        ASSERT_EQ(wverr_sys_init(1, 0), 0);
        stk_.reset(new wverr_stk());
        // Binding stk_ to sess_ is what lets top_code see the codes pushed by calls made with
        // &sess_.
        wverr_stk_init_ex(&sess_, stk_.get(), 1);
        // Saved before any test writes a hook slot. HookSlot29ChecksAndRewritesAnIntegerByName and
        // DerivedGetters both install hooks.
        saved_hook_ = global_cfg_hook;
        ASSERT_EQ(ini_tenant_sys_init(nullptr), 0);
    }
    // Undoes SetUp in reverse order: the tenant cache is torn down before the hook table, the
    // error system and the base store.
    void TearDown() override
    {
        ini_tenant_sys_deinit(nullptr);
        global_cfg_hook = saved_hook_;
        wverr_sys_deinit();
        ucvt_deinit();
        IniStore::TearDown();
    }
    // Returns the code of the most recently pushed item, or 0 when the stack is empty. Each case
    // clears the stack first, so 0 means the call pushed nothing.
    int32_t top_code() const
    {
        return stk_->n_items == 0 ? 0 : stk_->items[stk_->n_items - 1].code;
    }
    // Switches the mode row and the tenancy row together, because the tenant tests expect both to
    // be on before tenant values count.
    static void tenancy(bool on)
    {
        set(WVINI_IDX_WPC_MODE, on ? 1 : 0);
        set(WVINI_IDX_WPC_TENANCY, on ? 1 : 0);
    }

    // Zeroed again by memset in SetUp, so the brace initialiser is not the only thing that clears
    // it.
    sess_ctx sess_{};
    // The session's own copy of the parameter values. The by-name calls read and write this copy.
    std::unique_ptr<wvini_info> values_;
    std::unique_ptr<wverr_stk> stk_;
    // Holds the whole hook table as it was before the test, so TearDown can put it back.
    global_cfg_hook_t saved_hook_{};
};

// Each case drives one by-name call and expects the same code both as the return value and on top
// of the session's error stack. For example, SET_INT SORT_BUF_SIZE 2049 exceeds the maximum of
// 2048 and gives -838. PORT_NUM gives -842 on every operation because it is not a session row.
TEST_F(SessValues, ByNameCallsRefuseWhatTheyCannotStore)
{
    // Selects which by-name call a case exercises.
    enum Op { GET_INT, GET_DBL, GET_TXT, SET_INT, SET_DBL, SET_TXT, RESET };
    const struct {
        Op op;
        const char *name;
        // The value is held as a double so one column can carry fractions, negatives and
        // 4294967297, which is beyond 32 bits.
        double value;
        int32_t rc;
    } cases[] = {
        {GET_INT, "NO_SUCH_PARAMETER", 0, -837},
        {GET_INT, nullptr, 0, -837},
        {GET_INT, "PORT_NUM", 0, -842},      // static, not per session
        {GET_INT, "SEL_RATE_EQU", 0, -838},  // a double
        {GET_INT, "sort_buf_size", 0, 0},    // any case
        {GET_DBL, "SORT_BUF_SIZE", 0, -838}, // an integer
        {GET_DBL, "SEL_RATE_EQU", 0, 0},
        {GET_TXT, "SORT_BUF_SIZE", 0, -838},
        {GET_TXT, "SQLTUNE_CATEGORY", 0, 0},
        {SET_INT, "NO_SUCH_PARAMETER", 1, -837},
        {SET_INT, "PORT_NUM", 5236, -842},
        {SET_INT, "SEL_RATE_EQU", 0, -838},
        {SET_INT, "SORT_BUF_SIZE", 0, -838},            // below the minimum of 1
        {SET_INT, "SORT_BUF_SIZE", 2049, -838},         // above the maximum of 2048
        {SET_INT, "SORT_BUF_SIZE", -1, -838},           // negative is not wrapped into range
        {SET_INT, "SORT_BUF_SIZE", 4294967297.0, -838}, // nor above 32 bits
        {SET_INT, "SORT_BUF_SIZE", 2048, 0},
        {SET_INT, "RESULT_SET_LIMIT", 0, 0}, // below its minimum, but 0 means none
        {SET_DBL, "NO_SUCH_PARAMETER", 0, -837},
        {SET_DBL, "SORT_BUF_SIZE", 0, -6803},
        {SET_DBL, "UNDO_RETENTION", 10, -842},
        {SET_DBL, "SEL_RATE_EQU", 1.5, -843},
        {SET_DBL, "SEL_RATE_EQU", 0.25, 0},
        {SET_TXT, "SORT_BUF_SIZE", 0, -838},
        {SET_TXT, "INSTANCE_NAME", 0, -842},
        {SET_TXT, "SQLTUNE_CATEGORY", 0, 0},
        {RESET, "NO_SUCH_PARAMETER", 0, -837},
        {RESET, "PORT_NUM", 0, -842},
        {RESET, "SORT_BUF_SIZE", 0, 0},
    };
    set(WVINI_IDX_SORT_BUF_SIZE, 20);
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name != nullptr ? c.name : "(null)") + " op " +
                     std::to_string(int(c.op)));
        // Clears codes left by the previous case; without this, top_code could report an older
        // failure.
        wverr_stk_clear(&sess_);
        int32_t i = 0;
        double d = 0;
        // t starts null on each case, so a text getter that fails leaves nothing from an earlier
        // case.
        char *t = nullptr;
        int32_t rc = 0;
        switch (c.op) {
        case GET_INT:
            rc = ini_get_sess_ini_para_value(&sess_, values_.get(), c.name, &i);
            break;
        case GET_DBL:
            rc = ini_get_sess_ini_para_value_double(&sess_, values_.get(), c.name, &d);
            break;
        case GET_TXT:
            rc = ini_get_sess_ini_para_value_string(&sess_, values_.get(), c.name, &t);
            break;
        case SET_INT:
            // The host is null, so no hook is consulted. The cast keeps -1 as -1 and 4294967297 as
            // 2^32+1, and both must be refused rather than cut down to 32 bits.
            rc = ini_set_sess_ini_para_value(&sess_, nullptr, values_.get(), c.name,
                                             int64_t(c.value));
            break;
        case SET_DBL:
            rc = ini_set_sess_ini_para_value_double(&sess_, values_.get(), c.name, c.value);
            break;
        case SET_TXT:
            // Every text case stores "CAT"; only the name decides the outcome.
            rc = ini_set_sess_ini_para_value_string(&sess_, values_.get(), c.name, "CAT");
            break;
        case RESET:
            rc = ini_reset_sess_ini_para_value(&sess_, values_.get(), c.name);
            break;
        }
        EXPECT_EQ(rc, c.rc);
        EXPECT_EQ(top_code(), c.rc); // a failure is on the session's stack, success pushes none
    }
    // The last case set the session's copy back to the server's value.
    EXPECT_EQ(ini_get_sess_value(values_.get(), WVINI_IDX_SORT_BUF_SIZE), 20);
    // The SET_DBL case with 1.5 was refused with -843, so the 0.25 stored just before it is still
    // in force.
    EXPECT_EQ(ini_get_sess_value_double(values_.get(), WVINI_IDX_SEL_RATE_EQU), 0.25);
}

TEST_F(SessValues, StoresReachTheSessionAndTheFileRecordOnly)
{
    // The store reaches the session copy and the file record, temp_ini_info. The server's current
    // value read through a null session stays 0.
    ini_set_sess_value(&sess_, values_.get(), WVINI_IDX_SORT_BUF_SIZE, 77);
    EXPECT_EQ(ini_get_sess_value(values_.get(), WVINI_IDX_SORT_BUF_SIZE), 77);
    EXPECT_EQ(ini_get_sess_value(&temp_ini_info, WVINI_IDX_SORT_BUF_SIZE), 77);
    EXPECT_EQ(ini_get_value2(nullptr, WVINI_IDX_SORT_BUF_SIZE), 0u);
    // A row that is not per session is left alone.
    ini_set_sess_value(&sess_, values_.get(), WVINI_IDX_PORT_NUM, 9);
    EXPECT_EQ(ini_get_sess_value(values_.get(), WVINI_IDX_PORT_NUM), 0);
    ini_set_sess_value_double(&sess_, values_.get(), WVINI_IDX_UNDO_RETENTION, 9.0);
    EXPECT_EQ(ini_get_sess_value_double(values_.get(), WVINI_IDX_UNDO_RETENTION), 0.0);
}

TEST_F(SessValues, SessionTextIsSqltuneCategoryAloneAndMustFit)
{
    ini_set_str_value(WVINI_IDX_INSTANCE_NAME, "SRV1");
    ini_set_sess_value_string(values_.get(), WVINI_IDX_SQLTUNE_CATEGORY, "MINE");
    EXPECT_STREQ(ini_get_sess_value_string(values_.get(), WVINI_IDX_SQLTUNE_CATEGORY), "MINE");
    // INSTANCE_NAME is not a session text, so reading it from the session record gives the
    // server's value, "SRV1".
    EXPECT_STREQ(ini_get_sess_value_string(values_.get(), WVINI_IDX_INSTANCE_NAME), "SRV1");

    // 127 characters fit with the terminator; 128 are refused by name and
    // change nothing when stored directly. A shorter text clears the rest.
    std::string fits(127, 'a'), too_long(128, 'b');
    ASSERT_EQ(
        ini_set_sess_ini_para_value_string(&sess_, values_.get(), "SQLTUNE_CATEGORY", fits.c_str()),
        0);
    EXPECT_EQ(ini_get_sess_value_string(values_.get(), WVINI_IDX_SQLTUNE_CATEGORY), fits);
    EXPECT_EQ(ini_set_sess_ini_para_value_string(&sess_, values_.get(), "SQLTUNE_CATEGORY",
                                                 too_long.c_str()),
              -838);
    // A direct store of 128 characters changes nothing: the 127-character value stays.
    ini_set_sess_value_string(values_.get(), WVINI_IDX_SQLTUNE_CATEGORY, too_long.c_str());
    EXPECT_EQ(ini_get_sess_value_string(values_.get(), WVINI_IDX_SQLTUNE_CATEGORY), fits);
    ini_set_sess_value_string(values_.get(), WVINI_IDX_SQLTUNE_CATEGORY, "X");
    const char *slot = ini_get_sess_value_string(values_.get(), WVINI_IDX_SQLTUNE_CATEGORY);
    EXPECT_STREQ(slot, "X");
    // After "X" replaces 127 'a's, byte 126 is zero, which shows the whole slot was cleared and
    // not only the first two bytes.
    EXPECT_EQ(slot[126], '\0');
    // A null text stores the empty string.
    ini_set_sess_value_string(values_.get(), WVINI_IDX_SQLTUNE_CATEGORY, nullptr);
    EXPECT_STREQ(ini_get_sess_value_string(values_.get(), WVINI_IDX_SQLTUNE_CATEGORY), "");
}

// Test-wide record of what the hook saw. result is what the hook returns, and a rewrite of 0 or
// more replaces the value being set.
struct HookSeen {
    int calls = 0;
    std::string name;
    int32_t result = 0;
    int64_t rewrite = -1;
} hook_seen;

// The by-name integer setter calls this with 0 in the second argument and -1 in the last. The
// other arguments are ignored.
int32_t sess_para_hook(void *, int32_t zero, const char *name, int64_t *value, int32_t, int32_t,
                       int32_t *, int32_t *, int32_t minus_one)
{
    EXPECT_EQ(zero, 0);
    EXPECT_EQ(minus_one, -1);
    hook_seen.calls++;
    hook_seen.name = name;
    if (hook_seen.rewrite >= 0) {
        *value = hook_seen.rewrite;
    }
    return hook_seen.result;
}

TEST_F(SessValues, HookSlot29ChecksAndRewritesAnIntegerByName)
{
    global_cfg_hook.sess_para_set = sess_para_hook;
    // A zeroed host has para_checked 0, so the hook is consulted.
    ini_host_sess host{};
    hook_seen = HookSeen{};

    // The hook rewrites the value; its result is returned.
    hook_seen.rewrite = 300;
    // A positive result does not stop the store: 5 is returned and the rewritten 300 is kept in
    // place of 100.
    hook_seen.result = 5;
    EXPECT_EQ(ini_set_sess_ini_para_value(&sess_, &host, values_.get(), "SORT_BUF_SIZE", 100), 5);
    EXPECT_EQ(hook_seen.name, "SORT_BUF_SIZE");
    EXPECT_EQ(ini_get_sess_value(values_.get(), WVINI_IDX_SORT_BUF_SIZE), 300);

    // Its refusal is pushed and returned; nothing is stored.
    hook_seen.result = -6001;
    // A negative result is both pushed and returned, and 50 is not stored.
    EXPECT_EQ(ini_set_sess_ini_para_value(&sess_, &host, values_.get(), "SORT_BUF_SIZE", 50),
              -6001);
    EXPECT_EQ(top_code(), -6001);
    EXPECT_EQ(ini_get_sess_value(values_.get(), WVINI_IDX_SORT_BUF_SIZE), 300);

    // A session whose flag word is set is not checked.
    host.para_checked = 1;
    // Counting calls shows the hook was skipped altogether, not merely consulted and ignored.
    int calls = hook_seen.calls;
    EXPECT_EQ(ini_set_sess_ini_para_value(&sess_, &host, values_.get(), "SORT_BUF_SIZE", 60), 0);
    EXPECT_EQ(hook_seen.calls, calls);
    EXPECT_EQ(ini_get_sess_value(values_.get(), WVINI_IDX_SORT_BUF_SIZE), 60);
}

TEST_F(SessValues, TenantCacheKeepsOneEntryPerTenant)
{
    tenancy(true);
    // The first attach creates an entry for tenant 7. A repeat attach below reuses it, so the
    // count stays 1.
    ini_wvenv_attr_set_tenant_ini(&sess_, 7);
    ini_tenant_entry *e = ini_wvenv_attr_get_tenant_ini(&sess_);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(ini_tenant_id(e), 7);
    ini_wvenv_attr_set_tenant_ini(&sess_, 7);
    EXPECT_EQ(ini_wvenv_attr_get_tenant_ini(&sess_), e);
    EXPECT_EQ(ini_tenant_count(), 1u);
    // Only the low 16 bits name the tenant: 0x10000 is tenant 0, detaching.
    ini_wvenv_attr_set_tenant_ini(&sess_, 0x10000);
    EXPECT_EQ(ini_wvenv_attr_get_tenant_ini(&sess_), nullptr);
    // 0x10007 masks to tenant 7, which is the same entry as before.
    ini_wvenv_attr_set_tenant_ini(&sess_, 0x10007);
    EXPECT_EQ(ini_wvenv_attr_get_tenant_ini(&sess_), e);
    EXPECT_EQ(ini_find_tenant_ini(7), e);
    EXPECT_EQ(ini_find_tenant_ini(8), nullptr);

    // A session record with a tenant attaches it; without tenancy the link
    // is left; with tenancy but no tenant record it is cleared.
    ini_host_sess host{};
    host.values = values_.get();
    host.has_tenant = 1;
    host.tenant_id = 9;
    // Tenant 9 from the host record is a new entry, which makes two.
    ini_wvenv_attr_set_sess(&sess_, &host);
    ASSERT_NE(sess_.tenant_ini, nullptr);
    EXPECT_EQ(ini_tenant_id(sess_.tenant_ini), 9);
    EXPECT_EQ(ini_tenant_count(), 2u);
    host.has_tenant = 0;
    ini_wvenv_attr_set_sess(&sess_, &host);
    EXPECT_EQ(sess_.tenant_ini, nullptr);
    // The session is re-attached to 9 with tenancy off; ini_wvenv_attr_set_sess then leaves that
    // link in place.
    ini_wvenv_attr_set_tenant_ini(&sess_, 9);
    tenancy(false);
    ini_wvenv_attr_set_sess(&sess_, &host);
    EXPECT_NE(sess_.tenant_ini, nullptr);
    // A reset drops both the session record and the tenant link.
    ini_wvenv_attr_reset_sess(&sess_);
    EXPECT_EQ(sess_.ini_sess, nullptr);
    EXPECT_EQ(sess_.tenant_ini, nullptr);
}

// Eight contexts are attached to tenant 42 at about the same moment. The cache must still hold one
// entry, and every context must point to it.
TEST_F(SessValues, TwoThreadsAttachingOneTenantMakeOneEntry)
{
    tenancy(true);
    constexpr int kThreads = 8;
    std::vector<sess_ctx> ctx(kThreads);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread zeroes its own context and then spins until all eight are ready, so the
        // attach calls overlap as much as possible.
        threads.emplace_back([&, t] {
            memset(&ctx[t], 0, sizeof ctx[t]);
            ready.fetch_add(1);
            while (ready.load() < kThreads) {
            }
            ini_wvenv_attr_set_tenant_ini(&ctx[t], 42);
        });
    }
    for (auto &th : threads) {
        th.join();
    }
    EXPECT_EQ(ini_tenant_count(), 1u);
    for (const auto &c : ctx) {
        EXPECT_EQ(c.tenant_ini, ctx[0].tenant_ini);
    }
}

TEST_F(SessValues, TenantValuesCountAsTheValuesInForce)
{
    tenancy(true);
    set(WVINI_IDX_SORT_BUF_SIZE, 20);
    ini_set_str_value(WVINI_IDX_SQLTUNE_CATEGORY, "DEFAULT");
    ini_wvenv_attr_set_tenant_ini(&sess_, 3);
    ini_tenant_entry *e = sess_.tenant_ini;
    ASSERT_NE(e, nullptr);

    int64_t v = 64;
    // The third argument is 0 with an integer and 2 with a text in these calls; the fourth is the
    // kind, 2 for current. The returned node is a copy that the caller frees after reading it.
    ini_tenant_node *copy = ini_tenant_mod_ini_mem(&sess_, WVINI_IDX_SORT_BUF_SIZE, 0, 2, &v, e);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->int_value, 64);
    ini_tenant_ini_node_free(&sess_, e, copy);
    copy = ini_tenant_mod_ini_mem(&sess_, WVINI_IDX_SQLTUNE_CATEGORY, 2, 2, "TENANT", e);
    ini_tenant_ini_node_free(&sess_, e, copy);

    // A session attached to tenant 3 reads the tenant's 64, while a null session reads the
    // server's 20.
    EXPECT_EQ(ini_get_value2(&sess_, WVINI_IDX_SORT_BUF_SIZE), 64u);
    EXPECT_EQ(ini_get_value2(nullptr, WVINI_IDX_SORT_BUF_SIZE), 20u);
    EXPECT_STREQ(ini_get_str_value(&sess_, WVINI_IDX_SQLTUNE_CATEGORY), "TENANT");

    // Reset in a tenant session takes the tenant's value.
    ASSERT_EQ(ini_reset_sess_ini_para_value(&sess_, values_.get(), "SORT_BUF_SIZE"), 0);
    EXPECT_EQ(ini_get_sess_value(values_.get(), WVINI_IDX_SORT_BUF_SIZE), 64);
    ASSERT_EQ(ini_reset_sess_ini_para_value(&sess_, values_.get(), "SQLTUNE_CATEGORY"), 0);
    EXPECT_STREQ(ini_get_sess_value_string(values_.get(), WVINI_IDX_SQLTUNE_CATEGORY), "TENANT");

    // A second change updates the node; a text is replaced, and the text a
    // getter returned earlier stays readable.
    const char *old_text = ini_get_str_value(&sess_, WVINI_IDX_SQLTUNE_CATEGORY);
    v = 65;
    ini_tenant_ini_node_free(&sess_, e,
                             ini_tenant_mod_ini_mem(&sess_, WVINI_IDX_SORT_BUF_SIZE, 0, 2, &v, e));
    ini_tenant_ini_node_free(
        &sess_, e, ini_tenant_mod_ini_mem(&sess_, WVINI_IDX_SQLTUNE_CATEGORY, 2, 2, "NEW", e));
    EXPECT_EQ(ini_get_value2(&sess_, WVINI_IDX_SORT_BUF_SIZE), 65u);
    EXPECT_STREQ(ini_get_str_value(&sess_, WVINI_IDX_SQLTUNE_CATEGORY), "NEW");
    EXPECT_STREQ(old_text, "TENANT");

    // File values (kind 1) are apart from current ones.
    EXPECT_EQ(ini_wvenv_attr_get_tenant_ini_node(&sess_, WVINI_IDX_SORT_BUF_SIZE, 1), nullptr);
    // Only a kind 2 node exists for SORT_BUF_SIZE, and it records tenant 3.
    ini_tenant_node *cur = ini_wvenv_attr_get_tenant_ini_node(&sess_, WVINI_IDX_SORT_BUF_SIZE, 2);
    ASSERT_NE(cur, nullptr);
    EXPECT_EQ(cur->tenant_id, 3);

    // Cleared, the server's value is in force again; clearing twice gives none.
    copy = ini_tenant_clear_ini_mem(&sess_, WVINI_IDX_SORT_BUF_SIZE, 2, e);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->int_value, 65);
    ini_tenant_ini_node_free(&sess_, e, copy);
    EXPECT_EQ(ini_tenant_clear_ini_mem(&sess_, WVINI_IDX_SORT_BUF_SIZE, 2, e), nullptr);
    EXPECT_EQ(ini_get_value2(&sess_, WVINI_IDX_SORT_BUF_SIZE), 20u);

    // Tenancy off: the tenant's values do not count.
    tenancy(false);
    // With tenancy off, the server's "DEFAULT" is read even though the tenant still holds "NEW".
    EXPECT_STREQ(ini_get_str_value(&sess_, WVINI_IDX_SQLTUNE_CATEGORY), "DEFAULT");

    // A text above 257 characters does not fit a node.
    std::string long_text(258, 'x');
    // A 258-character text is refused, and no file-kind node is left behind.
    EXPECT_EQ(
        ini_tenant_mod_ini_mem(&sess_, WVINI_IDX_SQLTUNE_CATEGORY, 2, 1, long_text.c_str(), e),
        nullptr);
    EXPECT_EQ(ini_find_tenant_ini_node(&sess_, WVINI_IDX_SQLTUNE_CATEGORY, 1, e), nullptr);
}

// With the cache torn down, look-ups return null and set the code to 0, and attaching leaves the
// link null. TearDown then deinitialises a cache that has been set up again.
TEST_F(SessValues, CacheNotInitialisedHasNoEntries)
{
    ini_tenant_sys_deinit(nullptr);
    EXPECT_EQ(ini_tenant_sys_get(), 0);
    int32_t code = 1;
    EXPECT_EQ(ini_find_tenant_ini_with_alloc(&sess_, 5, &code), nullptr);
    EXPECT_EQ(code, 0);
    ini_wvenv_attr_set_tenant_ini(&sess_, 5);
    EXPECT_EQ(sess_.tenant_ini, nullptr);
    ASSERT_EQ(ini_tenant_sys_init(nullptr), 0);
    EXPECT_EQ(ini_tenant_sys_init(nullptr), 0); // a second set-up keeps the first
}

TEST_F(SessValues, DerivedGetters)
{
    // Each row gives IO_TIMEOUT, the WSC_N_OK_EP count, the slot wait and the expected write
    // timeout. For example, 60 with two endpoints and a wait of 40 gives 20; 1 with one endpoint
    // gives 15; 0 with one endpoint gives 0.
    const struct {
        uint32_t io, ok_ep, slot_wait, expect;
    } rlog[] = {
        {60, 1, 0, 60}, {60, 2, 40, 20}, {20, 2, 0, 15},
        {0, 2, 40, 20}, {0, 1, 0, 0},    {1, 1, 0, 15},
    };
    for (const auto &c : rlog) {
        set(WVINI_IDX_IO_TIMEOUT, c.io);
        set(WVINI_IDX_WSC_N_OK_EP, c.ok_ep);
        set(WVINI_IDX_WSC_SLOT_WAIT_TIMEOUT, c.slot_wait);
        EXPECT_EQ(ini_rlog_write_timeout_get(&sess_), c.expect)
            << c.io << " " << c.ok_ep << " " << c.slot_wait;
    }

    // The check always returns 0 but rewrites the server rows. Interval 10 with timeout 20 makes
    // the timeout 30; interval 10 with timeout 40 is unchanged; a zero in either row makes both 0.
    const struct {
        uint32_t interval, timeout, want_interval, want_timeout;
    } beat[] = {{10, 20, 10, 30}, {0, 20, 0, 0}, {10, 0, 0, 0}, {10, 40, 10, 40}, {0, 0, 0, 0}};
    for (const auto &c : beat) {
        set(WVINI_IDX_CONN_HEART_BEAT_INTERVAL, c.interval);
        set(WVINI_IDX_CONN_HEART_BEAT_TIMEOUT, c.timeout);
        EXPECT_EQ(ini_check_heart_beat(&sess_), 0);
        EXPECT_EQ(ini_get_value2(nullptr, WVINI_IDX_CONN_HEART_BEAT_INTERVAL), c.want_interval);
        EXPECT_EQ(ini_get_value2(nullptr, WVINI_IDX_CONN_HEART_BEAT_TIMEOUT), c.want_timeout);
    }

    set(WVINI_IDX_WSC_NODE, 2);
    // With WSC_NODE 2, 95 pages gives 9 and 5 gives 1. A last argument of 1 returns 95 unchanged.
    EXPECT_EQ(ini_max_scan_pages_get(&sess_, 95, 0, 0), 9u);
    EXPECT_EQ(ini_max_scan_pages_get(&sess_, 5, 0, 0), 1u);
    EXPECT_EQ(ini_max_scan_pages_get(&sess_, 95, 0, 1), 95u);

    set(WVINI_IDX_REDOS_PARALLEL_NUM, 1);
    set(WVINI_IDX_REDOS_ROLL_PARALLEL_NUM, 4);
    set(WVINI_IDX_REDOS_RECV_PLL_NUM, 3);
    set(WVINI_IDX_REDOS_RECV_ROLL_PLL_NUM, 2);
    // In these cases the expected values equal sums of the rows: 3+2=5 for receive, 1+4=5 and then
    // 4+4=8 for the maximum.
    EXPECT_EQ(ini_get_real_redos_parallel_num(&sess_), 1u);
    EXPECT_EQ(ini_get_real_redos_recv_pll_num(&sess_), 5u);
    EXPECT_EQ(ini_get_max_redos_parallel_num(&sess_), 5u);
    set(WVINI_IDX_REDOS_PARALLEL_NUM, 4);
    EXPECT_EQ(ini_get_max_redos_parallel_num(&sess_), 8u);

    set(WVINI_IDX_COMPATIBLE_MODE, 7);
    // COMPATIBLE_MODE 7 gives 0 while CHAR_CHECK_INTEGRATED is 0 and 2 once it is 1;
    // COMPATIBLE_MODE 2 then gives 1.
    EXPECT_EQ(ini_mbstr_get_incmp_flag(&sess_), 0);
    set(WVINI_IDX_CHAR_CHECK_INTEGRATED, 1);
    EXPECT_EQ(ini_mbstr_get_incmp_flag(&sess_), 2);
    set(WVINI_IDX_COMPATIBLE_MODE, 2);
    EXPECT_EQ(ini_mbstr_get_incmp_flag(&sess_), 1);

    set(WVINI_IDX_HP_DDL_LOCK_MODE, 1);
    // The flag reads 1 only while both PARALLEL_POLICY and MPP_INI are 0.
    EXPECT_EQ(ini_is_hp_ddl_lock_mode(&sess_), 1);
    set(WVINI_IDX_PARALLEL_POLICY, 1);
    EXPECT_EQ(ini_is_hp_ddl_lock_mode(&sess_), 0);
    set(WVINI_IDX_MPP_INI, 1);
    set(WVINI_IDX_PARALLEL_POLICY, 0);
    EXPECT_EQ(ini_is_hp_ddl_lock_mode(&sess_), 0);

    // The parallel policy of the attached session wins over the server's.
    set(WVINI_IDX_PARALLEL_POLICY, 4);
    EXPECT_EQ(is_new_lpq_by_env(&sess_), 1);
    ini_host_sess host{};
    host.values = values_.get();
    ini_wvenv_attr_set_sess(&sess_, &host);
    // The attached session's zeroed record supplies policy 0, which overrides the server's 4.
    EXPECT_EQ(is_new_lpq_by_env(&sess_), 0);
    ini_set_sess_value(&sess_, values_.get(), WVINI_IDX_PARALLEL_POLICY, 5);
    EXPECT_EQ(ini_get_parallel_policy_by_env(&sess_), 5u);
    EXPECT_EQ(is_trx_pll_validate_by_env(&sess_), 1);
    global_cfg_hook.trx_pll_forbidden = [](sess_ctx *) { return 1; };
    // A forbidding hook turns validation off, but WPC_MODE 3 below turns it on again despite the
    // hook.
    EXPECT_EQ(is_trx_pll_validate_by_env(&sess_), 0);
    set(WVINI_IDX_WPC_MODE, 3);
    EXPECT_EQ(is_trx_pll_validate_by_env(&sess_), 1);
    EXPECT_EQ(is_new_lpq_by_env(&sess_), 0);

    // PORT_NUM with mode 1 fails with -839 and pushes it. Mode 2, or a session row such as
    // SORT_BUF_SIZE, passes.
    EXPECT_EQ(ini_check_memonly(&sess_, WVINI_IDX_PORT_NUM, 1), -839);
    EXPECT_EQ(top_code(), -839);
    EXPECT_EQ(ini_check_memonly(&sess_, WVINI_IDX_PORT_NUM, 2), 0);
    EXPECT_EQ(ini_check_memonly(&sess_, WVINI_IDX_SORT_BUF_SIZE, 1), 0);

    // Preset to 9 so the test can see the call overwrite it with DDL_AUTO_COMMIT.
    uint32_t ddl = 9;
    set(WVINI_IDX_DDL_AUTO_COMMIT, 1);
    ini_set_sess_para_value(&ddl);
    EXPECT_EQ(ddl, 1u);
}

TEST_F(SessValues, HintRowsAreTheListedOnes)
{
    uint32_t n = 0;
    for (uint32_t i = 0; i < ini_get_wvini_count(); ++i) {
        n += ini_is_vm_hint(i);
    }
    // Exactly 47 rows of the table are hint rows.
    EXPECT_EQ(n, 47u);
    EXPECT_EQ(ini_is_vm_hint(WVINI_IDX_DIST_BATCH_NUM), 1);
    EXPECT_EQ(ini_is_vm_hint(WVINI_IDX_PORT_NUM), 0);
    EXPECT_EQ(ini_is_sess_para(WVINI_IDX_SORT_BUF_SIZE), 1);
    EXPECT_EQ(ini_is_sess_para(WVINI_IDX_PORT_NUM), 0);
    // 1058 is one past the last row and reads as not a session row.
    EXPECT_EQ(ini_is_sess_para(1058), 0);
}

TEST_F(SessValues, DebugAssertHaltsAtTheLevel)
{
    set(WVINI_IDX_SYS_DEBUG_FLAG, 2);
    // A level of 3 with debug flag 2 does not halt, and the call returns 2.
    EXPECT_EQ(sys_debug_assert_fault_ex(&sess_, "reason", -1, 3), 2u);
    wvtest::ChildLog log;
    // The child process enables the log, halts with exit code 255, and the parent then reads the
    // FATAL line that the child wrote.
    EXPECT_EXIT(
        {
            log.enable();
            sys_debug_assert_fault_ex(&sess_, "debug assert reached", 0, 2);
        },
        ::testing::ExitedWithCode(255), "");
    EXPECT_TRUE(log.has("FATAL", "debug assert reached")) << log.text();
}

} // namespace
} // namespace sess_values_test
