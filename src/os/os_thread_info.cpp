// Per-thread information records and the host's thread protocol: the
// registration, suspend and running-state wrappers over global_os_hook.
#include <string.h>
#include <sys/prctl.h>

#include "os/os_internal.h"
#include "wv/wv_ecode.h"

namespace
{

// Reported when no running_get hook is set, so without a host every thread counts as running.
constexpr int32_t kRunningMark = 'R';
// Passed to running_reset when os_thread_suspend_if_necessary suspends a thread.
constexpr int8_t kSuspendedMark = 'S';
// Passed to running_set right after that reset.
constexpr uint8_t kRunningAgain = 2;
// Session state for which os_thread_suspend_if_necessary raises EC_SUSPENDED.
constexpr uint8_t kSessStateRecovering = 3;

pthread_key_t info_key()
{
    // The record hangs off the thread-specific key whose number is held in
    // global_os_var.worker_index.
    return static_cast<pthread_key_t>(global_os_var.worker_index);
}

} // namespace

extern "C" {

/* ---- Thread information ---- */

void thrd_enable(void)
{
    // While off, lookup gives null, so every getter and setter below does nothing or returns its
    // no-record value.
    global_os_var.thrd_info_on = 1;
}
void thrd_disable(void)
{
    global_os_var.thrd_info_on = 0;
}

thrd_info *thrd_info_lookup(void)
{
    if (global_os_var.thrd_info_on == 0)
        return nullptr;
    return static_cast<thrd_info *>(pthread_getspecific(info_key()));
}

void thrd_info_init(void *owner, thrd_info *info)
{
    if (global_os_var.thrd_info_on == 0)
        return;
    if (info != nullptr) {
        // The record belongs to the caller; it is zeroed and filled with the calling thread's
        // kernel id, no session (-1), state 'N' and owner before being attached.
        memset(info, 0, sizeof *info);
        info->thread_id = os_thread_self_id();
        info->sess_id = -1;
        info->state = 'N';
        info->pha = nullptr;
        info->owner = owner;
    }
    // A null info detaches any record from the thread.
    pthread_setspecific(info_key(), info);
}

void thrd_info_reset(void)
{
    if (global_os_var.thrd_info_on != 0)
        pthread_setspecific(info_key(), nullptr);
}

void thrd_set_sessid(sess_ctx *sess)
{
    thrd_info *info = thrd_info_lookup();
    if (info == nullptr)
        return;
    // No session or OS_SESS_NONE sets -1 and keeps the time-zone offset as it was.
    if (sess == nullptr || sess == OS_SESS_NONE) {
        info->sess_id = -1;
        return;
    }
    const sess_ctx *s = sess;
    info->sess_id = s->sess_id;
    info->tz_offset = s->tz_offset;
}

void thrd_reset_sessid(void)
{
    thrd_set_sessid(OS_SESS_NONE);
}

int64_t thrd_get_sessid(void)
{
    const thrd_info *info = thrd_info_lookup();
    // -1 both for no session and for no record.
    return info != nullptr ? info->sess_id : -1;
}

void thrd_set_local_time_zone(int16_t offset)
{
    if (thrd_info *info = thrd_info_lookup(); info != nullptr)
        info->tz_offset = offset;
}

void *thrd_get_pha(void)
{
    const thrd_info *info = thrd_info_lookup();
    return info != nullptr ? info->pha : nullptr;
}

void thrd_set_pha(void *pha)
{
    if (thrd_info *info = thrd_info_lookup(); info != nullptr)
        info->pha = pha;
}

/* ---- Host protocol ---- */

void *os_thread_vtab_reg_ex(sess_ctx *sess, void *thrd, char kind, const char *name,
                            const void *arg, int64_t extra, const char *file, int32_t line)
{
    // The kernel name is set for the calling thread whether or not a host hook registers it.
    if (name != nullptr) {
        // The kernel keeps 15 characters of a thread's name.
        char comm[16];
        strncpy(comm, name, sizeof comm - 1);
        comm[sizeof comm - 1] = '\0';
        prctl(PR_SET_NAME, comm, 0, 0, 0);
    }
    const global_os_hook_t &h = global_os_hook;
    // Without a registration hook, the kind is stored in the thread record and the session is
    // linked to it, which os_thread_thrd_type_get reads back; the result is then null.
    if (h.thread_reg == nullptr) {
        if (thrd != nullptr)
            static_cast<os_thrd_rec_t *>(thrd)->kind = kind;
        if (sess != nullptr)
            sess->thrd = thrd;
        return nullptr;
    }
    // The hook's handle is returned; thread_reg_after follows only when extra is not -1.
    void *handle = h.thread_reg(sess, thrd, kind, name, const_cast<void *>(arg), file, line);
    if (extra != -1 && h.thread_reg_after != nullptr)
        h.thread_reg_after(handle, extra);
    return handle;
}

void os_thread_info_remove(sess_ctx *sess)
{
    if (os_hook_thread_unreg_t fn = global_os_hook.thread_unreg; fn != nullptr)
        fn(sess);
}

void os_thread_exit_ex(sess_ctx *sess)
{
    os_thread_info_remove(sess);
}

char os_thread_thrd_type_get(sess_ctx *sess)
{
    // Hook first; otherwise the kind stored by os_thread_vtab_reg_ex, or 0 when the session has no
    // thread record.
    if (os_hook_thrd_type_get_t fn = global_os_hook.thrd_type_get; fn != nullptr)
        return fn(sess);
    if (sess == nullptr || sess->thrd == nullptr)
        return 0;
    return static_cast<const os_thrd_rec_t *>(sess->thrd)->kind;
}

int32_t os_thread_is_running_get(sess_ctx *sess)
{
    os_hook_sess_get_t fn = global_os_hook.running_get;
    return fn != nullptr ? fn(sess) : kRunningMark;
}

int32_t os_thread_is_running_set_inner(sess_ctx *sess, uint8_t mark)
{
    os_hook_running_set_t fn = global_os_hook.running_set;
    return fn != nullptr ? fn(sess, mark) : 0;
}

int32_t os_thread_is_running_set_force_inner(sess_ctx *sess, uint8_t mark)
{
    os_hook_running_set_t fn = global_os_hook.running_set_force;
    return fn != nullptr ? fn(sess, mark) : 0;
}

int32_t os_thread_is_running_reset_inner(sess_ctx *sess, int8_t mark)
{
    os_hook_running_reset_t fn = global_os_hook.running_reset;
    return fn != nullptr ? fn(sess, mark) : 0;
}

int32_t os_thread_sys_n_running_get(sess_ctx *sess, int64_t value)
{
    os_hook_n_state_t fn = global_os_hook.n_state_get;
    // One hook serves both counts; the letter 'R' or 'S' picks the state.
    return fn != nullptr ? fn(sess, 'R', value) : 0;
}

int32_t os_thread_sys_n_suspend_get(sess_ctx *sess, int64_t value)
{
    os_hook_n_state_t fn = global_os_hook.n_state_get;
    return fn != nullptr ? fn(sess, 'S', value) : 0;
}

void os_thread_sys_suspend_check_set(sess_ctx *sess, uint8_t a, uint8_t b, int64_t value)
{
    if (os_hook_suspend_set_t fn = global_os_hook.suspend_check_set; fn != nullptr)
        fn(sess, a, b, value);
}

void os_thread_sys_suspend_check_reset(sess_ctx *sess, int64_t value)
{
    if (os_hook_suspend_reset_t fn = global_os_hook.suspend_check_reset; fn != nullptr)
        fn(sess, value);
}

void os_thread_sys_running_thrd_print(void)
{
    if (os_hook_void_t fn = global_os_hook.running_thrd_print; fn != nullptr)
        fn();
}

void os_thread_dthrd_sysst_inc(sess_ctx *sess, int64_t a, int64_t b, int64_t c)
{
    if (os_hook_sysst_inc_t fn = global_os_hook.sysst_inc; fn != nullptr)
        fn(sess, a, b, c);
}

int32_t os_thread_suspend_check_get(sess_ctx *sess)
{
    os_hook_sess_get_t fn = global_os_hook.suspend_check_get;
    return fn != nullptr ? fn(sess) : 0;
}

int32_t os_thread_rlog_check_get(sess_ctx *sess)
{
    os_hook_sess_get_t fn = global_os_hook.rlog_check_get;
    return fn != nullptr ? fn(sess) : 0;
}

int32_t os_thread_hpc_status_get(void)
{
    os_hook_status_get_t fn = global_os_hook.hpc_status_get;
    // Without the hook the status is 1.
    return fn != nullptr ? fn() : 1;
}

int32_t os_thread_hpc_sub_status_get(void)
{
    const global_os_hook_t &h = global_os_hook;
    // Reports 0 unless both hooks are set.
    if (h.hpc_status_get == nullptr || h.hpc_sub_status_get == nullptr)
        return 0;
    return h.hpc_sub_status_get();
}

void os_thread_suspend_if_necessary(sess_ctx *sess)
{
    // Acts only when the rlog check reports 1, and not when the sub status is above 3.
    if (os_thread_rlog_check_get(sess) != 1)
        return;
    int32_t sub = os_thread_hpc_sub_status_get();
    if (sub > 3)
        return;
    // With a session and an hpc status of 2, a linked session in the recovering state has
    // EC_SUSPENDED raised through the raise_code hook.
    if (sess != nullptr && os_thread_rlog_check_get(sess) == 1 && os_thread_hpc_status_get() == 2) {
        const sess_ctx *s = sess;
        if (s->link != 0 && s->state != nullptr && s->state->state == kSessStateRecovering &&
            global_os_hook.raise_code != nullptr)
            global_os_hook.raise_code(sess, EC_SUSPENDED);
    }
    // Every thread that reaches here has its running mark reset with 'S' and then set to 2, in
    // that order.
    os_thread_is_running_reset_inner(sess, kSuspendedMark);
    os_thread_is_running_set_inner(sess, kRunningAgain);
}

} // extern "C"
