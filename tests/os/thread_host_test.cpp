// The host's thread protocol: registration, running marks, suspend checks and
// cluster status, each through its slot of global_os_hook, with the default
// of an empty slot.
#include <sys/prctl.h>

#include <string>
#include <vector>

#include "os_test_util.h"
#include "wv/wv_ecode.h"

namespace
{

using ostest::OsStateGuard;

// Every hook call, as text, in order.
std::vector<std::string> g_host_calls;
// kSess is a fake session address that the recording hooks compare against, so each log entry
// shows 1 when the wrapper passed the session through unchanged.
sess_ctx *const kSess = reinterpret_cast<sess_ctx *>(uintptr_t{0x1000});

// Builds "what(a,b,c)" with unset numbers as 0. For example, fmt("set", 2) gives "set(2,0,0)". A
// char argument prints as its code, so 'R' logs as 82; the expected logs are built with fmt too,
// so both sides match.
std::string fmt(const char *what, long long a = 0, long long b = 0, long long c = 0)
{
    return std::string(what) + "(" + std::to_string(a) + "," + std::to_string(b) + "," +
           std::to_string(c) + ")";
}

// The wrappers that give nothing back.
void call_void_wrappers(sess_ctx *s)
{
    // suspend_set logs its two byte arguments as a*1000+b, so 1 and 2 show up as 1002.
    os_thread_sys_suspend_check_set(s, 1, 2, 3);
    os_thread_sys_suspend_check_reset(s, 4);
    os_thread_sys_running_thrd_print();
    os_thread_dthrd_sysst_inc(s, 5, 6, 7);
    // Both this call and os_thread_info_remove reach the unreg slot, which is why the expected log
    // ends with two unreg entries.
    os_thread_exit_ex(s);
    os_thread_info_remove(s);
}

class ThreadHost : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Every hook slot is emptied and the call log cleared, so each test starts from the
        // defaults and can add only the slots it needs.
        global_os_hook = {};
        g_host_calls.clear();
    }
    OsStateGuard guard_;
};

// With every slot empty, the running mark reads 82 (the code of 'R'), the cluster status reads 1,
// and every other getter reads 0, including thrd_type_get for a zeroed session and for null.
TEST_F(ThreadHost, EmptySlotsGiveTheirDefaults)
{
    sess_ctx sess = {};
    sess_ctx *s = reinterpret_cast<sess_ctx *>(&sess);
    struct Case {
        const char *what;
        int32_t got, want;
    } cases[] = {
        {"is_running_get", os_thread_is_running_get(s), 82},
        {"is_running_set_inner", os_thread_is_running_set_inner(s, 2), 0},
        {"is_running_set_force_inner", os_thread_is_running_set_force_inner(s, 2), 0},
        {"is_running_reset_inner", os_thread_is_running_reset_inner(s, 83), 0},
        {"sys_n_running_get", os_thread_sys_n_running_get(s, 1), 0},
        {"sys_n_suspend_get", os_thread_sys_n_suspend_get(s, 1), 0},
        {"suspend_check_get", os_thread_suspend_check_get(s), 0},
        {"rlog_check_get", os_thread_rlog_check_get(s), 0},
        {"hpc_status_get", os_thread_hpc_status_get(), 1},
        {"hpc_sub_status_get", os_thread_hpc_sub_status_get(), 0},
        {"thrd_type_get without registration", os_thread_thrd_type_get(s), 0},
        {"thrd_type_get of null", os_thread_thrd_type_get(nullptr), 0},
    };
    // Each case's label is printed on failure, so a wrong default names its wrapper.
    for (const Case &c : cases)
        EXPECT_EQ(c.got, c.want) << c.what;
    // The void wrappers over empty slots do nothing.
    call_void_wrappers(s);
    // With empty slots there is nothing to log; these calls only have to return.
    os_thread_suspend_if_necessary(s);
}

// Logs whether the session is kSess, the kind and the line, then the name, arg and file as text.
// It returns thrd, so the wrapper hands back the caller's record as the handle.
void *reg(sess_ctx *sess, void *thrd, int32_t kind, const char *name, void *arg, const char *file,
          int32_t line)
{
    g_host_calls.push_back(fmt("reg", sess == kSess, kind, line) + name + "|" +
                           static_cast<const char *>(arg) + "|" + file);
    return thrd;
}
// Logs whether the handle is non-null and the extra number passed to registration.
void reg_after(void *handle, int64_t extra)
{
    g_host_calls.push_back(fmt("after", handle != nullptr, extra));
}
void unreg(sess_ctx *sess)
{
    g_host_calls.push_back(fmt("unreg", sess == kSess));
}
void suspend_set(sess_ctx *sess, uint8_t a, uint8_t b, int64_t v)
{
    g_host_calls.push_back(fmt("suspend_set", sess == kSess, a * 1000 + b, v));
}
void suspend_reset(sess_ctx *sess, int64_t v)
{
    g_host_calls.push_back(fmt("suspend_reset", sess == kSess, v));
}
// Returns 5 for 'R' and 6 for any other state. The log shows sys_n_running_get asks for 'R' and
// sys_n_suspend_get asks for 'S'.
int32_t n_state(sess_ctx *, char state, int64_t v)
{
    g_host_calls.push_back(fmt("n_state", state, v));
    return state == 'R' ? 5 : 6;
}
// The results 11, 12 and 13 are distinct, so each test can tell which slot a wrapper's result came
// from.
int32_t running_set(sess_ctx *, uint8_t mark)
{
    g_host_calls.push_back(fmt("set", mark));
    return 11;
}
int32_t running_set_force(sess_ctx *, uint8_t mark)
{
    g_host_calls.push_back(fmt("force", mark));
    return 12;
}
int32_t running_reset(sess_ctx *, int8_t mark)
{
    g_host_calls.push_back(fmt("reset", mark));
    return 13;
}
char type_get(sess_ctx *)
{
    return 'Q';
}
// These values feed the getter hooks; tests set them before calling the wrappers. The getters log
// nothing.
int32_t g_suspend_check = 0, g_rlog = 0, g_running = 'S', g_status = 2, g_sub = 0;
int32_t suspend_check_get(sess_ctx *)
{
    return g_suspend_check;
}
int32_t rlog_get(sess_ctx *)
{
    return g_rlog;
}
int32_t running_get(sess_ctx *)
{
    return g_running;
}
void print_threads()
{
    g_host_calls.push_back("print");
}
int32_t status_get()
{
    return g_status;
}
int32_t sub_status_get()
{
    return g_sub;
}
void raise_code(sess_ctx *, int32_t code)
{
    g_host_calls.push_back(fmt("raise", code));
}
void sysst_inc(sess_ctx *, int64_t a, int64_t b, int64_t c)
{
    g_host_calls.push_back(fmt("sysst", a, b, c));
}

// The two init calls fill different slot tables. Each nullptr position stays empty and so keeps
// its default; calling this again restores any slot a test cleared.
void install_all()
{
    os_dll_hook_init(nullptr, nullptr, nullptr, nullptr, nullptr, reg, unreg, nullptr, nullptr,
                     nullptr, nullptr, nullptr, nullptr, raise_code, sysst_inc);
    os_dll_hook_init_for_exe(reg_after, suspend_set, suspend_reset, n_state, running_set,
                             running_set_force, running_reset, type_get, suspend_check_get,
                             rlog_get, running_get, print_threads, nullptr, nullptr, status_get,
                             sub_status_get, nullptr);
}

TEST_F(ThreadHost, FilledSlotsAreCalledWithTheirArguments)
{
    install_all();
    g_suspend_check = 7;
    g_rlog = 1;
    g_running = 'S';
    g_status = 2;
    g_sub = 3;
    EXPECT_EQ(os_thread_is_running_get(kSess), 'S');
    EXPECT_EQ(os_thread_is_running_set_inner(kSess, 2), 11);
    EXPECT_EQ(os_thread_is_running_set_force_inner(kSess, 4), 12);
    EXPECT_EQ(os_thread_is_running_reset_inner(kSess, 83), 13);
    EXPECT_EQ(os_thread_sys_n_running_get(kSess, 9), 5);
    EXPECT_EQ(os_thread_sys_n_suspend_get(kSess, 8), 6);
    EXPECT_EQ(os_thread_suspend_check_get(kSess), 7);
    EXPECT_EQ(os_thread_rlog_check_get(kSess), 1);
    EXPECT_EQ(os_thread_hpc_status_get(), 2);
    EXPECT_EQ(os_thread_hpc_sub_status_get(), 3);
    EXPECT_EQ(os_thread_thrd_type_get(kSess), 'Q');
    call_void_wrappers(kSess);
    // The getter hooks do not log, so only the mark setters, the two n_state queries and the void
    // wrappers appear, in call order.
    EXPECT_EQ(g_host_calls, (std::vector<std::string>{
                                fmt("set", 2), fmt("force", 4), fmt("reset", 83),
                                fmt("n_state", 'R', 9), fmt("n_state", 'S', 8),
                                fmt("suspend_set", 1, 1002, 3), fmt("suspend_reset", 1, 4), "print",
                                fmt("sysst", 5, 6, 7), fmt("unreg", 1), fmt("unreg", 1)}));

    // The sub-status is asked only when the status slot is filled.
    global_os_hook.hpc_status_get = nullptr;
    // g_sub is still 3 at this point, so reading 0 from the sub-status shows its hook was not
    // reached.
    EXPECT_EQ(os_thread_hpc_status_get(), 1);
    EXPECT_EQ(os_thread_hpc_sub_status_get(), 0);
}

std::string thread_name()
{
    // PR_GET_NAME writes at most 16 bytes, terminator included. The zeroed 17-byte buffer stays
    // terminated either way.
    char name[17] = {};
    prctl(PR_GET_NAME, name, 0, 0, 0);
    return name;
}

TEST_F(ThreadHost, RegistrationThroughTheHost)
{
    install_all();
    std::string name;
    std::vector<void *> handles;
    // Registration renames the thread it runs on, so the body runs on a thread of its own, and
    // thread_name reads that thread's name.
    auto body = [&] {
        os_thrd_rec_t rec = {};
        handles.push_back(os_thread_vtab_reg_ex(kSess, &rec, 'W', "a_rather_long_thread_name",
                                                "desc", 17, "src.cpp", 42));
        name = thread_name();
        // With extra at -1 the after hook is skipped, so two registrations leave one after entry
        // in the log.
        handles.push_back(os_thread_vtab_reg_ex(kSess, &rec, 'I', "short", "d2", -1, "f", 1));
        EXPECT_EQ(rec.kind, 0); // the host keeps the kind
    };
    std::thread t(body);
    t.join();
    EXPECT_EQ(name, "a_rather_long_t"); // the kernel keeps 15 characters
    ASSERT_EQ(handles.size(), 2u);
    EXPECT_NE(handles[0], nullptr);
    // The kind 'W' logs as its character code, and the flag 1 confirms kSess reached reg.
    EXPECT_EQ(g_host_calls,
              (std::vector<std::string>{
                  fmt("reg", 1, 'W', 42) + "a_rather_long_thread_name|desc|src.cpp",
                  fmt("after", 1, 17), fmt("reg", 1, 'I', 1) + "short|d2|f", // extra -1: no slot 11
              }));
}

// With no host, registration returns null but still names the thread, writes the kind into the
// record and stores the record in sess.thrd. thrd_type_get then reads the kind from that record
// until a type_get slot is filled, which takes precedence.
TEST_F(ThreadHost, RegistrationWithoutAHostKeepsTheKind)
{
    sess_ctx sess = {};
    sess_ctx *s = reinterpret_cast<sess_ctx *>(&sess);
    os_thrd_rec_t rec = {};
    std::string name;
    std::thread t([&] {
        // "worker_x" is within the kernel's 15 characters, so it is read back whole.
        EXPECT_EQ(os_thread_vtab_reg_ex(s, &rec, 'W', "worker_x", nullptr, 5, nullptr, 0), nullptr);
        name = thread_name();
        // Nulls are allowed everywhere.
        EXPECT_EQ(os_thread_vtab_reg_ex(nullptr, nullptr, 'X', nullptr, nullptr, -1, nullptr, 0),
                  nullptr);
    });
    t.join();
    EXPECT_EQ(name, "worker_x");
    EXPECT_EQ(rec.kind, 'W');
    EXPECT_EQ(sess.thrd, &rec);
    EXPECT_EQ(os_thread_thrd_type_get(s), 'W');
    global_os_hook.thrd_type_get = type_get;
    EXPECT_EQ(os_thread_thrd_type_get(s), 'Q');
}

TEST_F(ThreadHost, SuspendIfNecessary)
{
    // The first field of the state record: 3 for the recovering case, 1 for the normal one.
    sess_state_t recovering = {3}, normal = {1};
    struct Case {
        const char *what;
        int32_t rlog;
        bool status_slot;
        int32_t status, sub;
        uint64_t link;
        sess_state_t *state;
        std::vector<std::string> calls;
    } cases[] = {
        {"no pending check", 0, true, 2, 0, 1, &recovering, {}},
        {"check is not 1", 2, true, 2, 0, 1, &recovering, {}},
        {"sub-status above 3", 1, true, 2, 4, 1, &recovering, {}},
        {"recovering linked session is told",
         1,
         true,
         2,
         3,
         1,
         &recovering,
         {fmt("raise", EC_SUSPENDED), fmt("reset", 'S'), fmt("set", 2)}},
        {"status not 2", 1, true, 1, 0, 1, &recovering, {fmt("reset", 'S'), fmt("set", 2)}},
        {"no link", 1, true, 2, 0, 0, &recovering, {fmt("reset", 'S'), fmt("set", 2)}},
        {"no state record", 1, true, 2, 0, 1, nullptr, {fmt("reset", 'S'), fmt("set", 2)}},
        {"state not 3", 1, true, 2, 0, 1, &normal, {fmt("reset", 'S'), fmt("set", 2)}},
        {"no status slot: status 1",
         1,
         false,
         2,
         0,
         1,
         &recovering,
         {fmt("reset", 'S'), fmt("set", 2)}},
    };
    for (const Case &c : cases) {
        // Reinstalling on every pass restores the status slot that the previous case may have
        // cleared.
        install_all();
        if (!c.status_slot)
            global_os_hook.hpc_status_get = nullptr;
        g_rlog = c.rlog;
        g_status = c.status;
        g_sub = c.sub;
        sess_ctx sess = {};
        sess.link = c.link;
        sess.state = c.state;
        // The log is cleared after setup, so it holds only what this one call did.
        g_host_calls.clear();
        os_thread_suspend_if_necessary(reinterpret_cast<sess_ctx *>(&sess));
        EXPECT_EQ(g_host_calls, c.calls) << c.what;
    }
}

} // namespace
