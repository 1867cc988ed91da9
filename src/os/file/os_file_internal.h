// Shared state of the file layer: the two client tables, the error-text
// buffer of the storage-manager calls and small helpers of every source.
#pragma once

#include <errno.h>
#include <stdint.h>
#include <string.h>
#include <sys/vfs.h>

#include "wv/os_file.h"
#include "wv/os_event.h"
#include "wv/os_hook.h"

// The I/O engine's records.
struct IoQueue {
    os_mutex2 mutex;
    os_cond cond;
    os_semaphore sem;
    uint32_t count;
    os_io_req *first; // older end
    os_io_req *last;  // newer end
};

struct WriteTask {
    uint16_t a;
    uint16_t b;
    uint32_t c;
    uint64_t d;
    uint8_t length;
    uint8_t data[71];
    WriteTask *next;
    WriteTask *prev;
};

struct os_sys {
    os_io_req *reqs;
    uint32_t n_reqs;
    uint32_t n_threads; // n_io_thread at set-up
    os_mutex2 free_mutex;
    os_cond free_cond;
    os_semaphore free_sem;
    uint32_t free_count;
    os_io_req *free_first;
    os_io_req *free_last;
    uint32_t *index;
    WriteTask *tasks;
    WriteTask *task_free;
    WriteTask *task_queued;
    uint32_t n_task_free;
    uint32_t n_task_queued;
    os_mutex2 task_mutex;
    os_event2 task_event;
    IoQueue queue[2];
    void *hash;
    os_mutex2 hash_mutex;
    int32_t running;
    volatile int32_t exit_flag;
    int32_t n_started;
    int32_t n_stopped;
};

namespace wv::osfile
{

struct AsmFuncs {
    os_asm_sys_deinit_fn sys_deinit;
    os_client_fn sys_init;
    os_asm_alloc_con_fn alloc_con;
    os_asm_free_con_fn free_con;
    os_asm_connect_fn connect;
    os_asm_file_create_fn file_create;
    os_asm_file_open_fn file_open;
    os_asm_file_close_fn file_close;
    os_asm_file_extend_fn file_extend;
    os_asm_file_read_fn read_by_offset;
    os_asm_file_write_fn write_by_offset;
    os_asm_file_range_fn data_init;
    os_asm_file_read_normal_fn read_by_offset_normal;
    os_asm_file_write_normal_fn write_by_offset_normal;
    os_asm_async_read_fn async_read_by_offset;
    os_asm_async_write_fn async_write_by_offset;
    os_asm_path_fn file_delete;
    os_asm_file_trunc_fn file_trunc;
    os_asm_file_check_overflow_fn file_check_overflow;
    os_asm_file_get_info_fn file_get_info;
    os_asm_file_copy_fn file_copy;
    os_asm_file_rename_fn file_rename;
    os_asm_path_fn dir_delete;
    os_asm_dir_create_fn dir_create;
    os_asm_dir_get_first_fn dir_get_first;
    os_asm_dir_get_next_fn dir_get_next;
    os_asm_dir_close_fn dir_close;
    os_asm_dhandle_check_fn dhandle_check;
    os_asm_attributes_get_fn file_attributes_get;
    os_asm_path_fn path_is_asmdisk;
    os_asm_path_fn file_is_exist;
    os_asm_handle_fn file_flush;
    os_asm_conn_check_fn conn_check;
    os_asm_path_is_valid_fn path_is_valid;
    os_asm_sys_info_fn get_asmapi_sys_info;
    os_asm_disk_info_fn disk_info;
    os_asm_query_fn get_n_group;
    os_asm_query_n5_fn get_group_id_arr;
    os_asm_query_n24_fn get_group_info_by_id;
    os_asm_query_n2_fn get_file_num_by_group;
    os_asm_query_n24_fn get_disk_id_arr_by_group;
    os_asm_disk_info20_fn get_disk_info;
    os_asm_query_fn get_unused_disk_info;
    os_asm_query_fn get_unused_disk_cnt;
    os_asm_query_n2_fn get_file_id_arr_by_group;
    os_asm_nth_copy_read_fn nth_copy_read_by_offset;
    os_asm_query_fn get_asmmal_ini;
    os_asm_query_fn get_asmmal_sys;
};

struct WfsFuncs {
    os_wfs_sys_deinit_fn sys_deinit;
    os_wfs_sys_init_fn sys_init;
    os_wfs_free_con_fn free_con;
    os_wfs_connect_fn connect;
    os_wfs_file_create_fn file_create;
    os_wfs_file_open_fn file_open;
    os_wfs_handle_fn file_close;
    os_wfs_file_extend_fn file_extend;
    os_wfs_file_read_fn read_by_offset;
    os_wfs_file_write_fn write_by_offset;
    os_wfs_file_read_fn read_by_offset_normal;
    os_wfs_file_write_fn write_by_offset_normal;
    os_wfs_async_read_fn async_read_by_offset;
    os_client_fn async_write_by_offset;
    os_wfs_async_wait_fn async_wait;
    os_wfs_file_delete_fn file_delete;
    os_wfs_file_trunc_fn file_trunc;
    os_client_fn file_check_overflow;
    os_wfs_file_get_info_fn file_get_info;
    os_client_fn dir_delete;
    os_wfs_path_fn dir_create;
    os_wfs_dir_get_first_fn dir_get_first;
    os_wfs_dir_get_next_fn dir_get_next;
    os_wfs_dir_is_empty_fn dir_is_empty;
    os_wfs_dir_close_fn dir_close;
    os_wfs_dhandle_check_fn dhandle_check;
    os_wfs_attributes_get_fn file_attributes_get;
    os_wfs_path_fn file_is_exist;
    os_wfs_file_flush_fn file_flush;
    os_client_fn conn_check;
    os_wfs_path_is_valid_fn path_is_valid;
    os_client_fn get_wfi_sys_info;
    os_wfs_rename_fn rename;
    os_wfs_write_log_fn file_write_log;
    os_wfs_get_ep_lsn_fn get_ep_lsn;
    os_wfs_add_db_fn add_db;
    os_wfs_add_dbf_map_fn add_dbf_map;
    os_wfs_file_read_fn bulk_read_by_offset;
    os_wfs_get_ep_no_fn get_ep_no;
    os_wfs_read_log_fn read_log_from_wrs;
    os_wfs_check_log_fn check_log_from_wrs;
    os_wfs_restore_fn restore_fun;
    os_wfs_recover_fn recover_fun;
    os_wfs_flush_ep_fn flush_ep;
    os_wfs_file_read_fn file_read_for_hfs;
    os_wfs_file_read_fn file_read_for_multi_page;
    os_wfs_set_sys_attr_fn set_sys_attr;
    os_wfs_reg_res_info_fn reg_res_info_fun;
    os_wfs_reset_res_info_fn reset_res_info_fun;
    os_wfs_rlog_write_async_fn rlog_write_async;
    os_wfs_rlog_flush_wait_fn rlog_flush_wait;
    os_wfs_adjust_ep_lsn_fn adjust_ep_lsn;
};

struct Asm3Funcs {
    os_asm_file_au_repair_fn file_au_repair;
    os_asm_get_file_n_copy_fn get_file_n_copy;
    os_asm_get_au_rbl_history_fn get_au_rbl_history;
    os_asm_io_tsk_create_fn io_tsk_create;
    os_asm_io_tsk_free_fn io_tsk_free_real;
};

extern os_iostat g_iostat;
// The microsecond clock of the I/O engine; tests put a stand-in here.
extern int64_t (*g_usec_tick)(void);

extern os_sys g_sys;
// Counts the submissions that alternate between the two queues.
extern uint32_t g_queue_counter;

extern AsmFuncs g_asm;
extern Asm3Funcs g_asm3;
extern os_buf_check_fn g_buf_check;
extern WfsFuncs g_wfs;
extern uint32_t g_asm_version;

inline void *asm_conn()
{
    return global_os_var.asm_conn;
}
inline uint64_t wfs_conn()
{
    return global_os_var.wfs_conn;
}

// The error-text buffer and length every storage-manager call is given.
struct AsmErr {
    char eb[OS_ASM_ERR_BUF_SIZE];
    int32_t el;
    AsmErr() : el(OS_ASM_ERR_BUF_SIZE) { eb[0] = '\0'; }
    // The client's text, never read past the buffer even when the client
    // forgot its terminator.
    const char *text()
    {
        eb[OS_ASM_ERR_BUF_SIZE - 1] = '\0';
        return eb;
    }
};

inline bool asm_code_halts(int32_t code)
{
    return code == OS_ASM_CODE_HALT1 || code == OS_ASM_CODE_HALT2;
}

inline bool path_is_asm(const char *p)
{
    return p != nullptr && p[0] == '+';
}
inline bool path_is_wfs(const char *p)
{
    return p != nullptr && p[0] == '$' && p[1] == '/';
}
inline const char *wfs_path(const char *p)
{
    return p + 1;
}
inline bool handle_is_asm(os_file_handle h)
{
    return h < -1;
}
inline bool handle_is_wfs(os_file_handle h)
{
    return h >= 0 && (h & OS_FILE_WFS_HANDLE_BIT);
}

// Value of a server parameter through slot 7, or dflt when the slot is empty.
int32_t ini_get(int32_t index, int32_t dflt);

// The local kind of a status (steps 4 to 6 of the kind rule).
os_file_type type_of_mode(uint32_t mode, uint64_t rdev);

// File-system query of the layer; tests put a stand-in here to play FUSE or
// VxFS file systems.
extern int (*g_fstatfs)(int fd, struct statfs *buf);

// Decoders of bytes that come from devices and page images.
// The size a raw device's header page gives (page count at byte 140 times
// page_size), 0 when the page is too short or the count below one.
uint64_t raw_header_size(const void *page, size_t len, int32_t page_size);
// The 64-bit word at byte 28 of a page image (0 past its end), and whether
// the image is in the empty form (16-bit words at 0 and 2 both 0, 32-bit
// word at 4 equal to 1).
uint64_t page_flush_word(const void *page, size_t len, bool *empty_form);

// Share handles start again from 0 with each new share registry.
void share_state_reset();

// Halts after a storage-manager failure whose code is one of the two that
// leave stored data inconsistent.
void asm_halt_if(int32_t code, const char *text);

} // namespace wv::osfile
