// Host callback table and settings record of the operating-system layer.
#include "wv/os_hook.h"

extern "C" {

// These are the defaults until os_dll_var_init or the setters below change them. The values are
// positional, so they must follow the field order of global_os_var_t. spinp_enter retries a busy
// spin lock about spin_count times before it yields.
WV_EXPORT global_os_var_t global_os_var = {
    /* direct_io */ 0,
    /* clear_on_release */ 0,
    /* page_size */ 8192,
    /* io_merge_pages */ 16,
    /* trace_io */ 0,
    /* n_io_thread */ 2,
    /* spin_count */ 3000,
    /* worker_stack_kb */ 512,
    /* worker_index */ 0,
    /* thrd_info_on */ 0,
    /* mem_check */ 0,
    /* mem_stat */ 0,
    /* cpu_percent */ 0,
    /* page_check */ 0,
    /* fast_extend */ 0,
    /* asm_conn */ nullptr,
    /* wfs_conn */ 0,
    /* asm_is_local */ 0,
    /* wfs_copy_num */ 0,
    /* region_mode */ 0,
    /* wfs_sys */ 0,
    /* asm_au_num */ 0,
    /* asm_au_size */ 0,
    /* io_timeout */ 60,
    /* wss_env */ 0,
};

// Value-initialized, so every callback and host_data stays null until the two init functions below
// fill them.
WV_EXPORT global_os_hook_t global_os_hook = {};

// Fills the first group of callbacks and ignores the leading pointer. The two init functions write
// disjoint fields, so they may be called in either order.
void os_dll_hook_init(void *, os_hook_page_io_done_t s1, os_hook_page_set_buf_t s2,
                      os_hook_page_need_copy_t s3, os_hook_page_prepare_t s4,
                      os_hook_thread_reg_t s5, os_hook_thread_unreg_t s6, os_hook_ini_get_t s7,
                      void *s8, os_hook_hash_create_t s9, os_hook_hash_free_t s10,
                      os_hook_io_pause_t s25, os_hook_cpu_get_t s26, os_hook_raise_t s30,
                      os_hook_sysst_inc_t s31)
{
    global_os_hook_t &h = global_os_hook;
    // Cleared here and set by neither init function.
    h.io_user_done = nullptr;
    h.page_io_done = s1;
    h.page_set_buf = s2;
    h.page_need_copy = s3;
    h.page_prepare = s4;
    h.thread_reg = s5;
    h.thread_unreg = s6;
    h.ini_get = s7;
    // An opaque pointer, stored as given.
    h.host_data = s8;
    h.hash_create = s9;
    h.hash_free = s10;
    h.io_pause = s25;
    h.cpu_get = s26;
    h.raise_code = s30;
    h.sysst_inc = s31;
}

// Fills the remaining callbacks. s15 and s16 share a type, as do s19 to s21 and s27 with s28, so
// only the argument position tells them apart.
void os_dll_hook_init_for_exe(os_hook_thread_reg_after_t s11, os_hook_suspend_set_t s12,
                              os_hook_suspend_reset_t s13, os_hook_n_state_t s14,
                              os_hook_running_set_t s15, os_hook_running_set_t s16,
                              os_hook_running_reset_t s17, os_hook_thrd_type_get_t s18,
                              os_hook_sess_get_t s19, os_hook_sess_get_t s20,
                              os_hook_sess_get_t s21, os_hook_void_t s22, os_hook_wevt_begin_t s23,
                              os_hook_wevt_end_t s24, os_hook_status_get_t s27,
                              os_hook_status_get_t s28, os_hook_io_fault_t s29)
{
    global_os_hook_t &h = global_os_hook;
    h.thread_reg_after = s11;
    h.suspend_check_set = s12;
    h.suspend_check_reset = s13;
    h.n_state_get = s14;
    h.running_set = s15;
    h.running_set_force = s16;
    h.running_reset = s17;
    h.thrd_type_get = s18;
    h.suspend_check_get = s19;
    h.rlog_check_get = s20;
    h.running_get = s21;
    h.running_thrd_print = s22;
    h.wevt_begin = s23;
    h.wevt_end = s24;
    h.hpc_status_get = s27;
    h.hpc_sub_status_get = s28;
    h.io_fault = s29;
}

// Sets seventeen fields; region_mode and the asm and wfs fields keep their current values. The
// parameters follow their own order rather than the record's: mem_stat comes last and wss_env
// comes before fast_extend.
void os_dll_var_init(int32_t direct_io, int32_t clear_on_release, int32_t page_size,
                     int32_t io_merge_pages, int32_t trace_io, int32_t n_io_thread,
                     int32_t spin_count, int32_t worker_stack_kb, int32_t worker_index,
                     int32_t thrd_info_on, int32_t mem_check, int32_t cpu_percent,
                     int32_t page_check, int32_t wss_env, int32_t fast_extend, int32_t io_timeout,
                     int32_t mem_stat)
{
    global_os_var_t &v = global_os_var;
    v.direct_io = direct_io;
    v.clear_on_release = clear_on_release;
    v.page_size = page_size;
    v.io_merge_pages = io_merge_pages;
    v.trace_io = trace_io;
    v.n_io_thread = n_io_thread;
    v.spin_count = spin_count;
    v.worker_stack_kb = worker_stack_kb;
    v.worker_index = worker_index;
    v.thrd_info_on = thrd_info_on;
    v.mem_check = mem_check;
    v.cpu_percent = cpu_percent;
    v.page_check = page_check;
    v.wss_env = wss_env;
    v.fast_extend = fast_extend;
    v.io_timeout = io_timeout;
    v.mem_stat = mem_stat;
}

void os_dll_set_direct_io(int32_t value)
{
    global_os_var.direct_io = value;
}
void os_dll_set_page_check(int32_t value)
{
    global_os_var.page_check = value;
}
void os_dll_set_cpu_percent(int32_t value)
{
    global_os_var.cpu_percent = value;
}
void os_dll_set_fast_extend_with_ds(int32_t value)
{
    global_os_var.fast_extend = value;
}
void os_set_region_mode(int32_t value)
{
    global_os_var.region_mode = value;
}
// Only turns the check on; os_mem_deinit is what clears it.
void os_set_mem_check(void)
{
    global_os_var.mem_check = 1;
}
// Returns the live record, so writes through this pointer change the settings for every reader.
global_os_var_t *global_os_var_get(void)
{
    return &global_os_var;
}
int32_t os_dll_get_worker_index(void)
{
    return global_os_var.worker_index;
}
int32_t os_get_n_io_thread(void)
{
    return global_os_var.n_io_thread;
}
int32_t os_io_timeout_get(void)
{
    return global_os_var.io_timeout;
}
// Only the value 1 counts; any other nonzero value reads as off.
int32_t is_wss_env(void)
{
    return global_os_var.wss_env == 1;
}
void vm_set_mem_pool_extend_mode2(void) {}

// Writes count bytes start, start+1 and so on, wrapping past 255: start 254 with count 4 gives
// 254, 255, 0, 1. A count of 0 writes nothing, and buf must hold count bytes.
void os_make_magic(uint8_t *buf, uint8_t start, uint8_t count)
{
    for (uint32_t i = 0; i < count; i++)
        buf[i] = static_cast<uint8_t>(start + i);
}

} // extern "C"
