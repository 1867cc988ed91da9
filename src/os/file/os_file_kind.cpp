// Storage kinds of paths and handles, the two client tables and their
// connections.
#include <stdio.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "os/file/os_file_internal.h"
#include "wv/elog.h"

namespace wv::osfile
{

// Filled by os_asm_fun_reg. Every storage-manager call in these files goes through this table, so
// it must be registered before os_asm_env_init runs.
AsmFuncs g_asm;
Asm3Funcs g_asm3;
os_buf_check_fn g_buf_check;
// Filled by os_wfs_fun_reg and used by every distributed-storage call, including os_wfs_env_init.
WfsFuncs g_wfs;
// Set by os_asm_env_init or os_asm_sys_ver_set. Values above OS_ASM_VERSION_2_MAX select the v3
// init function and the v3 field offsets in the connection record.
uint32_t g_asm_version;

// Without a hook the default is returned. With a hook, its answer is used and dflt is not passed
// to it.
int32_t ini_get(int32_t index, int32_t dflt)
{
    if (global_os_hook.ini_get == nullptr)
        return dflt;
    return global_os_hook.ini_get(nullptr, 0, index);
}

// A character device with the raw major number is RAW when its minor number is non-zero and NORMAL
// when it is 0. Every block device is RAW. Anything else is NORMAL.
os_file_type type_of_mode(uint32_t mode, uint64_t rdev)
{
    if (S_ISCHR(mode) && major(rdev) == OS_FILE_RAW_MAJOR)
        return minor(rdev) != 0 ? OS_FILE_TYPE_RAW : OS_FILE_TYPE_NORMAL;
    if (S_ISBLK(mode))
        return OS_FILE_TYPE_RAW;
    return OS_FILE_TYPE_NORMAL;
}

// The halt is issued with code 0, not with the storage-manager code that triggered it.
void asm_halt_if(int32_t code, const char *text)
{
    if (asm_code_halts(code))
        wv_sys_halt(text, 0);
}

namespace
{

// Reads one field of the storage-manager connection record at its
// version-dependent place.
template <typename T> T conn_field(size_t v2_off, size_t v3_off)
{
    const char *rec = static_cast<const char *>(asm_conn());
    T v;
    // memcpy reads the field at any alignment. The caller must make sure a connection record
    // exists, because asm_conn() is not checked here.
    memcpy(&v, rec + (g_asm_version > OS_ASM_VERSION_2_MAX ? v3_off : v2_off), sizeof v);
    return v;
}

// Returns a pointer into the connection record itself. It stays valid only until the record is
// freed by os_asm_env_init or os_asm_env_deinit.
const char *conn_host()
{
    const char *rec = static_cast<const char *>(asm_conn());
    return rec + (g_asm_version > OS_ASM_VERSION_2_MAX ? OS_ASM_CONN_V3_HOST_OFF
                                                       : OS_ASM_CONN_V2_HOST_OFF);
}

// Copies a message into the caller's error buffer, *el then holding its length.
void put_err_text(char *eb, int32_t *el, const char *text)
{
    // The text and its terminator stay within the el bytes the length word
    // holds, so a length that names the whole buffer cannot overrun it.
    if (eb == nullptr || el == nullptr || *el <= 0)
        return;
    size_t room = static_cast<size_t>(*el);
    size_t n = strlen(text);
    // Example: *el 16 and a 30-character text copy 15 bytes, put the terminator at index 15 and
    // leave *el at 15.
    if (n > room - 1)
        n = room - 1;
    memcpy(eb, text, n);
    eb[n] = '\0';
    *el = static_cast<int32_t>(n);
}

} // namespace
} // namespace wv::osfile

using namespace wv::osfile;

extern "C" {

// Stores the pointers into g_asm by position. The order of the braced list must match the member
// order of AsmFuncs exactly. Calling this again replaces the whole table.
void os_asm_fun_reg(
    os_asm_sys_deinit_fn sys_deinit, os_client_fn sys_init, os_asm_alloc_con_fn alloc_con,
    os_asm_free_con_fn free_con, os_asm_connect_fn connect, os_asm_file_create_fn file_create,
    os_asm_file_open_fn file_open, os_asm_file_close_fn file_close,
    os_asm_file_extend_fn file_extend, os_asm_file_read_fn read_by_offset,
    os_asm_file_write_fn write_by_offset, os_asm_file_range_fn data_init,
    os_asm_file_read_normal_fn read_by_offset_normal,
    os_asm_file_write_normal_fn write_by_offset_normal, os_asm_async_read_fn async_read_by_offset,
    os_asm_async_write_fn async_write_by_offset, os_asm_path_fn file_delete,
    os_asm_file_trunc_fn file_trunc, os_asm_file_check_overflow_fn file_check_overflow,
    os_asm_file_get_info_fn file_get_info, os_asm_file_copy_fn file_copy,
    os_asm_file_rename_fn file_rename, os_asm_path_fn dir_delete, os_asm_dir_create_fn dir_create,
    os_asm_dir_get_first_fn dir_get_first, os_asm_dir_get_next_fn dir_get_next,
    os_asm_dir_close_fn dir_close, os_asm_dhandle_check_fn dhandle_check,
    os_asm_attributes_get_fn file_attributes_get, os_asm_path_fn path_is_asmdisk,
    os_asm_path_fn file_is_exist, os_asm_handle_fn file_flush, os_asm_conn_check_fn conn_check,
    os_asm_path_is_valid_fn path_is_valid, os_asm_sys_info_fn get_asmapi_sys_info,
    os_asm_disk_info_fn disk_info, os_asm_query_fn get_n_group, os_asm_query_n5_fn get_group_id_arr,
    os_asm_query_n24_fn get_group_info_by_id, os_asm_query_n2_fn get_file_num_by_group,
    os_asm_query_n24_fn get_disk_id_arr_by_group, os_asm_disk_info20_fn get_disk_info,
    os_asm_query_fn get_unused_disk_info, os_asm_query_fn get_unused_disk_cnt,
    os_asm_query_n2_fn get_file_id_arr_by_group, os_asm_nth_copy_read_fn nth_copy_read_by_offset,
    os_asm_query_fn get_asmmal_ini, os_asm_query_fn get_asmmal_sys)
{
    g_asm = AsmFuncs{sys_deinit,
                     sys_init,
                     alloc_con,
                     free_con,
                     connect,
                     file_create,
                     file_open,
                     file_close,
                     file_extend,
                     read_by_offset,
                     write_by_offset,
                     data_init,
                     read_by_offset_normal,
                     write_by_offset_normal,
                     async_read_by_offset,
                     async_write_by_offset,
                     file_delete,
                     file_trunc,
                     file_check_overflow,
                     file_get_info,
                     file_copy,
                     file_rename,
                     dir_delete,
                     dir_create,
                     dir_get_first,
                     dir_get_next,
                     dir_close,
                     dhandle_check,
                     file_attributes_get,
                     path_is_asmdisk,
                     file_is_exist,
                     file_flush,
                     conn_check,
                     path_is_valid,
                     get_asmapi_sys_info,
                     disk_info,
                     get_n_group,
                     get_group_id_arr,
                     get_group_info_by_id,
                     get_file_num_by_group,
                     get_disk_id_arr_by_group,
                     get_disk_info,
                     get_unused_disk_info,
                     get_unused_disk_cnt,
                     get_file_id_arr_by_group,
                     nth_copy_read_by_offset,
                     get_asmmal_ini,
                     get_asmmal_sys};
}

// Stores the pointers into g_wfs by position. The unnamed os_client_fn parameter between
// file_get_info and dir_delete is accepted but dropped, so WfsFuncs has no slot for it.
void os_wfs_fun_reg(
    os_wfs_sys_deinit_fn sys_deinit, os_wfs_sys_init_fn sys_init, os_wfs_free_con_fn free_con,
    os_wfs_connect_fn connect, os_wfs_file_create_fn file_create, os_wfs_file_open_fn file_open,
    os_wfs_handle_fn file_close, os_wfs_file_extend_fn file_extend,
    os_wfs_file_read_fn read_by_offset, os_wfs_file_write_fn write_by_offset,
    os_wfs_file_read_fn read_by_offset_normal, os_wfs_file_write_fn write_by_offset_normal,
    os_wfs_async_read_fn async_read_by_offset, os_client_fn async_write_by_offset,
    os_wfs_async_wait_fn async_wait, os_wfs_file_delete_fn file_delete,
    os_wfs_file_trunc_fn file_trunc, os_client_fn file_check_overflow,
    os_wfs_file_get_info_fn file_get_info, os_client_fn, os_client_fn dir_delete,
    os_wfs_path_fn dir_create, os_wfs_dir_get_first_fn dir_get_first,
    os_wfs_dir_get_next_fn dir_get_next, os_wfs_dir_is_empty_fn dir_is_empty,
    os_wfs_dir_close_fn dir_close, os_wfs_dhandle_check_fn dhandle_check,
    os_wfs_attributes_get_fn file_attributes_get, os_wfs_path_fn file_is_exist,
    os_wfs_file_flush_fn file_flush, os_client_fn conn_check, os_wfs_path_is_valid_fn path_is_valid,
    os_client_fn get_wfi_sys_info, os_wfs_rename_fn rename, os_wfs_write_log_fn file_write_log,
    os_wfs_get_ep_lsn_fn get_ep_lsn, os_wfs_add_db_fn add_db, os_wfs_add_dbf_map_fn add_dbf_map,
    os_wfs_file_read_fn bulk_read_by_offset, os_wfs_get_ep_no_fn get_ep_no,
    os_wfs_read_log_fn read_log_from_wrs, os_wfs_check_log_fn check_log_from_wrs,
    os_wfs_restore_fn restore_fun, os_wfs_recover_fn recover_fun, os_wfs_flush_ep_fn flush_ep,
    os_wfs_file_read_fn file_read_for_hfs, os_wfs_file_read_fn file_read_for_multi_page,
    os_wfs_set_sys_attr_fn set_sys_attr, os_wfs_reg_res_info_fn reg_res_info_fun,
    os_wfs_reset_res_info_fn reset_res_info_fun, os_wfs_rlog_write_async_fn rlog_write_async,
    os_wfs_rlog_flush_wait_fn rlog_flush_wait, os_wfs_adjust_ep_lsn_fn adjust_ep_lsn)
{
    g_wfs = WfsFuncs{sys_deinit,
                     sys_init,
                     free_con,
                     connect,
                     file_create,
                     file_open,
                     file_close,
                     file_extend,
                     read_by_offset,
                     write_by_offset,
                     read_by_offset_normal,
                     write_by_offset_normal,
                     async_read_by_offset,
                     async_write_by_offset,
                     async_wait,
                     file_delete,
                     file_trunc,
                     file_check_overflow,
                     file_get_info,
                     dir_delete,
                     dir_create,
                     dir_get_first,
                     dir_get_next,
                     dir_is_empty,
                     dir_close,
                     dhandle_check,
                     file_attributes_get,
                     file_is_exist,
                     file_flush,
                     conn_check,
                     path_is_valid,
                     get_wfi_sys_info,
                     rename,
                     file_write_log,
                     get_ep_lsn,
                     add_db,
                     add_dbf_map,
                     bulk_read_by_offset,
                     get_ep_no,
                     read_log_from_wrs,
                     check_log_from_wrs,
                     restore_fun,
                     recover_fun,
                     flush_ep,
                     file_read_for_hfs,
                     file_read_for_multi_page,
                     set_sys_attr,
                     reg_res_info_fun,
                     reset_res_info_fun,
                     rlog_write_async,
                     rlog_flush_wait,
                     adjust_ep_lsn};
}

/* ---- Storage-manager connection ------------------------------------------- */

int32_t os_asm_env_init(const char *host, uint16_t port, int32_t mode, int32_t, uint32_t version,
                        os_asm_sys_init_fn init_v2, os_asm_sys_init_fn init_v3, char *eb,
                        int32_t *el)
{
    // An existing connection is freed without sys_deinit, and the client is then initialised
    // again. The steps run in order: init, alloc_con, connect. Any failure falls through to the
    // shared cleanup at the end and returns that step's code; success returns 0.
    if (asm_conn() != nullptr) {
        g_asm.free_con(asm_conn());
        global_os_var.asm_conn = nullptr;
    }
    g_asm_version = version;
    bool v3 = version > OS_ASM_VERSION_2_MAX;
    // The unnamed int32_t parameter is ignored. Only version decides which of the two init
    // functions is called.
    int32_t code = (v3 ? init_v3 : init_v2)(eb, el, mode);
    if (code < 0) {
        fprintf(stderr, "os_asm_env_init->g_os_asm_func.os_asm_sys_init: [CODE:%d] %s\n", code,
                eb != nullptr ? eb : "");
        elog_report_ex(ELOG_ERROR, "os_asm_env_init->g_os_asm_func.os_asm_sys_init: [CODE:%d] %s",
                       code, eb != nullptr ? eb : "");
    } else {
        code = g_asm.alloc_con(&global_os_var.asm_conn, eb, el);
        if (code < 0) {
            fprintf(stderr, "os_asm_env_init->g_os_asm_func.os_asm_alloc_con: [CODE:%d] %s\n", code,
                    eb != nullptr ? eb : "");
            elog_report_ex(ELOG_ERROR,
                           "os_asm_env_init->g_os_asm_func.os_asm_alloc_con: [CODE:%d] %s", code,
                           eb != nullptr ? eb : "");
        } else {
            // For a v2 record only, the byte at the mode offset is set to 2 before connecting,
            // provided mode is not -1.
            if (mode != -1 && !v3)
                static_cast<char *>(asm_conn())[OS_ASM_CONN_V2_MODE_OFF] = 2;
            code = g_asm.connect(asm_conn(), "default", "default", host, port,
                                 &global_os_var.asm_is_local, eb, el);
            if (code >= 0) {
                elog_report_ex(
                    ELOG_INFO,
                    "os_asm_env_init success(dest host:%s, dest port:%d), conn info: "
                    "comm port:%d, host:%s, port:%d",
                    host, port,
                    conn_field<uint16_t>(OS_ASM_CONN_V2_COMM_PORT_OFF,
                                         OS_ASM_CONN_V3_COMM_PORT_OFF),
                    conn_host(),
                    conn_field<uint16_t>(OS_ASM_CONN_V2_PORT_OFF, OS_ASM_CONN_V3_PORT_OFF));
                // The allocation-unit size and count are kept in global_os_var. The other four
                // values land in scratch and are discarded.
                uint32_t scratch[4] = {};
                g_asm.get_asmapi_sys_info(nullptr, &global_os_var.asm_au_size,
                                          &global_os_var.asm_au_num, &scratch[0], &scratch[1],
                                          &scratch[2], &scratch[3], 0, 0, eb, el);
                return 0;
            }
            // These two codes get a text written into eb and are replaced by OS_ASM_CODE_NONLOCAL.
            // Every other connect failure keeps the client's code.
            if (code == -7017 || code == -200) {
                char text[1024];
                snprintf(text, sizeof text,
                         "Connect to wvasmsvr(%s:%d) failed with code %d, target wvasmsvr is "
                         "nonlocal, please check if wcr path and wcr seqno configured right.",
                         host, port, code);
                elog_st_report(101, 3, host, static_cast<int>(port), code);
                put_err_text(eb, el, text);
                code = OS_ASM_CODE_NONLOCAL;
            } else {
                elog_st_report(102, 4, host, static_cast<int>(port), code, eb != nullptr ? eb : "");
            }
        }
    }
    // A connection record the client made for a connect that failed is
    // given back before the client shuts down, or it would be lost.
    if (asm_conn() != nullptr)
        g_asm.free_con(asm_conn());
    // Runs on every failure path, including when sys_init itself failed, and leaves no connection
    // recorded.
    g_asm.sys_deinit();
    global_os_var.asm_conn = nullptr;
    return code;
}

// Does nothing when there is no connection. A failed os_asm_env_init has already shut the client
// down itself.
void os_asm_env_deinit(void)
{
    if (asm_conn() == nullptr)
        return;
    g_asm.free_con(asm_conn());
    g_asm.sys_deinit();
    global_os_var.asm_conn = nullptr;
}

// Replaces the pointer without freeing the previous record, so the caller stays responsible for
// both records.
void os_asm_conn_set(void *conn)
{
    global_os_var.asm_conn = conn;
}

int32_t os_asm_conn_is_null(void)
{
    return asm_conn() == nullptr ? 1 : 0;
}

int32_t os_asm_con_is_local(void)
{
    // With no connection, the answer is 1, meaning local.
    return asm_conn() == nullptr ? 1 : global_os_var.asm_is_local;
}

int32_t os_asm_conn_connected(void)
{
    if (asm_conn() == nullptr)
        return 0;
    // Checks in order that a record exists, that its connected field is non-zero, and that a live
    // conn_check succeeds. The client's error text is discarded.
    if (conn_field<int32_t>(OS_ASM_CONN_V2_CONNECTED_OFF, OS_ASM_CONN_V3_CONNECTED_OFF) == 0)
        return 0;
    AsmErr e;
    return g_asm.conn_check(asm_conn(), e.eb, &e.el) >= 0 ? 1 : 0;
}

uint32_t os_asm_sys_ver_get(void)
{
    return g_asm_version;
}
void os_asm_sys_ver_set(uint32_t version)
{
    // This also changes the offsets that conn_field and conn_host use on a record that already
    // exists.
    g_asm_version = version;
}

void os_var_get_asmsvr_info(char *host_out, uint16_t *port_out)
{
    // A connection record must exist. host_out needs room for the whole host string plus its
    // terminator.
    strcpy(host_out, conn_host());
    *port_out = conn_field<uint16_t>(OS_ASM_CONN_V2_PORT_OFF, OS_ASM_CONN_V3_PORT_OFF);
}

/* ---- Distributed-storage connection ---------------------------------------- */

int32_t os_wfs_env_init(uint16_t count, const char *hosts, const uint16_t *ports, uint16_t copies,
                        uint64_t a5, uint64_t a6, uint64_t a7, uint64_t a8, uint64_t a9,
                        uint64_t a10, uint64_t a11)
{
    // The copy count is stored even when initialisation fails. The arguments are passed in a new
    // order: a10 and a11 go first and a9 goes last.
    global_os_var.wfs_copy_num = copies;
    int32_t code = g_wfs.sys_init(a10, a11, a5, a6, a7, a8, &global_os_var.wfs_sys,
                                  global_os_var.page_size, a9);
    // what tracks the stage that failed, so the per-host report names either sys_init or connect.
    const char *what = "os_wfs_env_init->g_os_wfs_func.os_wfs_sys_init(%s,%d): [CODE:%d]";
    if (code >= 0) {
        code = g_wfs.connect(&global_os_var.wfs_conn, count, hosts, ports, 0);
        what = "os_wfs_env_init->g_os_wfs_func.os_wfs_connect(%s,%d): [CODE:%d]";
        if (code >= 0)
            return 0;
    }
    for (uint16_t i = 0; i < count; i++) {
        // The host slots are fixed-size; a slot without a terminator is not
        // read past its end.
        char host[OS_WFS_HOST_SIZE];
        // hosts holds count fixed slots, with slot i starting at i * OS_WFS_HOST_SIZE bytes.
        memcpy(host, hosts + static_cast<size_t>(i) * OS_WFS_HOST_SIZE, OS_WFS_HOST_SIZE);
        host[OS_WFS_HOST_SIZE - 1] = '\0';
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        elog_report_ex(ELOG_ERROR, what, host, ports[i], code);
#pragma GCC diagnostic pop
    }
    // On failure no connection is kept and the client is shut down, whichever stage failed.
    global_os_var.wfs_conn = 0;
    g_wfs.sys_deinit();
    return code;
}

void os_wfs_env_deinit(void)
{
    // Frees a connection only if one exists, but always calls sys_deinit.
    if (wfs_conn() != 0)
        g_wfs.free_con(wfs_conn());
    global_os_var.wfs_conn = 0;
    g_wfs.sys_deinit();
}

int32_t os_wfs_conn_is_null(void)
{
    if (wfs_conn() != 0)
        return 0;
    // Logs every time it is called without a connection.
    elog_report_ex(ELOG_ERROR, "WVFS connection not exist, please check startup arguments");
    return 1;
}

/* ---- Path and handle tests ---------------------------------------------------- */

int32_t os_file_path_is_asm(const char *path)
{
    return path_is_asm(path) ? 1 : 0;
}
int32_t os_file_path_is_wfs(const char *path)
{
    return path_is_wfs(path) ? 1 : 0;
}

int32_t os_file_path_is_asmdisk(const char *path)
{
    if (asm_conn() == nullptr)
        return 0;
    AsmErr e;
    int32_t r = g_asm.path_is_asmdisk(asm_conn(), path, e.eb, &e.el);
    // A 0 result with empty text is a plain "not a disk" answer and is not logged. With no
    // connection the function returns 0 without asking.
    if (r == 0 && e.text()[0] != '\0')
        elog_report_ex(ELOG_ERROR, "os_file_path_is_asmdisk error! path: %s, desc :%s", path,
                       e.text());
    return r;
}

os_file_type os_file_type_via_path(const char *path)
{
    // Path prefixes are tested before the file system. A null path or a failed stat yields NORMAL.
    if (path_is_asm(path))
        return OS_FILE_TYPE_ASM;
    if (path_is_wfs(path))
        return OS_FILE_TYPE_WFS;
    struct stat st;
    if (path == nullptr || stat(path, &st) != 0)
        return OS_FILE_TYPE_NORMAL;
    return type_of_mode(st.st_mode, st.st_rdev);
}

os_file_type os_file_type_via_id(os_file_handle handle)
{
    // -1 means no file. Any other negative handle is a storage-manager handle, tested before the
    // distributed-storage bit. A non-negative handle is a descriptor, typed by fstat.
    if (handle == -1)
        return OS_FILE_TYPE_NONE;
    if (handle < 0)
        return OS_FILE_TYPE_ASM;
    if (handle & OS_FILE_WFS_HANDLE_BIT)
        return OS_FILE_TYPE_WFS;
    struct stat st;
    if (fstat(handle, &st) != 0)
        return OS_FILE_TYPE_NORMAL;
    return type_of_mode(st.st_mode, st.st_rdev);
}

int32_t os_asm_get_file_create_time(const char *path, int64_t *out1, int64_t *out2)
{
    if (asm_conn() == nullptr)
        return 0;
    alignas(8) unsigned char attr[OS_ASM_ATTR_SIZE] = {};
    AsmErr e;
    if (g_asm.file_attributes_get(asm_conn(), path, attr, e.eb, &e.el) < 0)
        return 0;
    // Succeeds only when the kind byte is 1. Either output pointer may be null, and each one
    // present receives 8 bytes from its fixed offset.
    if (attr[OS_ASM_ATTR_KIND_OFF] != 1)
        return 0;
    if (out1 != nullptr)
        memcpy(out1, attr + OS_ASM_ATTR_TIME1_OFF, 8);
    if (out2 != nullptr)
        memcpy(out2, attr + OS_ASM_ATTR_TIME2_OFF, 8);
    return 1;
}

int32_t os_wfs_get_file_create_time(const char *path, int64_t *out1, int64_t *out2)
{
    // os_wfs_conn_is_null also logs when there is no connection.
    if (os_wfs_conn_is_null())
        return 0;
    alignas(8) unsigned char attr[OS_WFS_ATTR_SIZE] = {};
    if (g_wfs.file_attributes_get(wfs_conn(), wfs_path(path), attr) < 0)
        return 0;
    // The check is the reverse of the storage-manager version: only kind 2 is rejected, and every
    // other kind yields both times.
    if (attr[OS_WFS_ATTR_KIND_OFF] == 2)
        return 0;
    if (out1 != nullptr)
        memcpy(out1, attr + OS_WFS_ATTR_TIME1_OFF, 8);
    if (out2 != nullptr)
        memcpy(out2, attr + OS_WFS_ATTR_TIME2_OFF, 8);
    return 1;
}

} // extern "C"
