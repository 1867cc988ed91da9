/*
 * File layer of the operating-system layer: storage kinds, the two storage
 * clients a host registers, directories, path and file tests, page checksums
 * and the file primitives.
 *
 * Four kinds of storage are reached: ordinary files, raw devices, files of
 * the storage manager (paths beginning with "+", negative handles) and files
 * of the distributed storage (paths beginning with "$/", handles with bit
 * 0x40000000). The storage clients are not part of the library: a host hands
 * their entry points over through the registration calls and connects them
 * with the environment calls.
 *
 * Results: open and create calls give a handle or -1; most other calls 1 for
 * success and 0 for failure, with an ERROR line in the event log naming the
 * call chain. Storage failures that would leave stored data inconsistent halt
 * the process instead of returning.
 */
#ifndef WV_OS_FILE_H
#define WV_OS_FILE_H

#include "os_mutex.h"
#include "os_thread.h"
#include "wv_base.h"

WV_BEGIN_DECLS

typedef int32_t os_file_handle;

/* Storage-manager handles are negative as well, so a negative value alone does not mark one: this
   value has to be ruled out before the sign of a handle is taken as its storage kind. */
#define OS_FILE_INVALID_HANDLE (-1)
/* Bit 30 of the handle word. Because it lies below the sign bit, a handle carrying it stays
   positive and cannot be mistaken for a negative storage-manager handle; any handle with it set is
   at least 1073741824, e.g. 0x40000005. */
#define OS_FILE_WFS_HANDLE_BIT 0x40000000

/* Storage kinds. */
typedef int32_t os_file_type;
/* Zero, apart from the four storage kinds below, so a zeroed os_file_type holds no kind; the kinds
   themselves run from 1 to 4 in steps of one. */
#define OS_FILE_TYPE_NONE 0
/* Storage-manager files: paths that begin with "+" and negative handles, reached through the entry
   points of os_asm_fun_reg. */
#define OS_FILE_TYPE_ASM 1
/* Raw devices, whose driver has the major number OS_FILE_RAW_MAJOR. */
#define OS_FILE_TYPE_RAW 2
/* Ordinary files of the local file system, reached through operating-system descriptors. */
#define OS_FILE_TYPE_NORMAL 3
/* Distributed-storage files: paths that begin with "$/" and handles carrying
   OS_FILE_WFS_HANDLE_BIT, reached through the entry points of os_wfs_fun_reg. */
#define OS_FILE_TYPE_WFS 4

/* Major number of the raw-device driver. */
#define OS_FILE_RAW_MAJOR 162

/* Caller flag of the open and create calls: direct I/O on local files. */
#define OS_FILE_FLAG_DIRECT 0x10

/* Storage-manager codes that halt; the code that reports a non-local server. */
#define OS_ASM_CODE_HALT1 (-6010)
/* The second of the two storage-manager codes after which the process halts rather than returning;
   both codes are negative, like the other client codes the layer hands back. */
#define OS_ASM_CODE_HALT2 (-6007)
/* Not one of the halting codes: it reports that the storage-manager server is not local, which is
   a fact about the connection rather than a failed store. */
#define OS_ASM_CODE_NONLOCAL (-11047)

/* Room the file layer gives the storage-manager client for its error text. */
#define OS_ASM_ERR_BUF_SIZE 512

/* Interface versions above this one are version-3 storage-manager clients. */
#define OS_ASM_VERSION_2_MAX 0x3000

/*
 * Records the storage clients fill for the file layer (caller buffers; the
 * field offsets are fixed, the rest belongs to the client).
 */
#define OS_ASM_ATTR_SIZE 576
/* Byte offsets into a caller buffer of OS_ASM_ATTR_SIZE bytes, counted from its first byte; the
   kind comes after the first four bytes. */
#define OS_ASM_ATTR_KIND_OFF 4
/* The two time fields are 8 bytes apart, so each holds a 64-bit value, the type of the two int64
   outputs of os_asm_get_file_create_time. The second field ends at byte 544, inside the 576-byte
   record. */
#define OS_ASM_ATTR_TIME1_OFF 528
#define OS_ASM_ATTR_TIME2_OFF 536
/* The record that os_asm_file_get_info_fn fills; its size field at byte 520 lies well inside the
   1024 bytes. */
#define OS_ASM_INFO_SIZE 1024
#define OS_ASM_INFO_SIZE_OFF 520
/* The entry buffer that the storage-manager listing calls (os_asm_dir_get_first_fn,
   os_asm_dir_get_next_fn) fill. */
#define OS_ASM_DIRENT_SIZE 1024
#define OS_ASM_DIRENT_KIND_OFF 4
/* The name starts on the byte right after the kind, so the kind takes a single byte and the name
   has at most 1019 bytes of room (1024 minus 5). */
#define OS_ASM_DIRENT_NAME_OFF 5
/* The distributed-storage attribute record is laid out differently from the storage manager's: the
   kind sits at byte 8 rather than 4, and each time field lies 16 bytes further on. */
#define OS_WFS_ATTR_SIZE 1024
#define OS_WFS_ATTR_KIND_OFF 8
/* Again 8 bytes apart, so each field is 64 bits; the second ends at byte 560 of the 1024-byte
   record. os_wfs_get_file_create_time hands out two int64 values of the same width. */
#define OS_WFS_ATTR_TIME1_OFF 544
#define OS_WFS_ATTR_TIME2_OFF 552
/* The size field lies 8 bytes past the one at 520 in the storage manager's info record of the same
   length. */
#define OS_WFS_INFO_SIZE 1024
#define OS_WFS_INFO_SIZE_OFF 528

/* Storage-manager connection record: fields the layer reads, by version. */
#define OS_ASM_CONN_V2_PORT_OFF 182
/* The host starts two bytes after the port at 182, so the port is a 16-bit field, the width of the
   port that os_asm_connect_fn and os_var_get_asmsvr_info take. */
#define OS_ASM_CONN_V2_HOST_OFF 184
#define OS_ASM_CONN_V2_COMM_PORT_OFF 1530
#define OS_ASM_CONN_V2_CONNECTED_OFF 2576
/* Only the version-2 set names a mode offset. */
#define OS_ASM_CONN_V2_MODE_OFF 2952
/* Every version-3 offset equals its version-2 counterpart plus 96 (182 to 278, 184 to 280, 1530 to
   1626, 2576 to 2672), as if 96 more bytes sat ahead of the port. This set applies when the
   interface version is above OS_ASM_VERSION_2_MAX: 0x3001 takes it, while 0x3000 still takes the
   version-2 set. */
#define OS_ASM_CONN_V3_PORT_OFF 278
#define OS_ASM_CONN_V3_HOST_OFF 280
#define OS_ASM_CONN_V3_COMM_PORT_OFF 1626
#define OS_ASM_CONN_V3_CONNECTED_OFF 2672

/* Host names of the distributed-storage server table are 65-byte slots. */
#define OS_WFS_HOST_SIZE 65

/* ---- Storage-manager client entry points --------------------------------- */

/* eb, el: error text buffer and its length (room on entry, text length out). */
typedef void (*os_client_fn)(void);
/* From here on, each storage-manager entry point that takes eb and el follows the convention noted
   above; the layer gives the client OS_ASM_ERR_BUF_SIZE bytes of room for its text. */
typedef int32_t (*os_asm_sys_deinit_fn)(void);
/* The shape of init_v2 and init_v3, which os_asm_env_init takes directly as its own arguments,
   apart from the sys_init that os_asm_fun_reg stores as a plain os_client_fn. */
typedef int32_t (*os_asm_sys_init_fn)(char *eb, int32_t *el, int32_t mode);
/* The connection comes back through conn_out as an opaque pointer; this is the conn that the later
   entry points take, and os_asm_free_con_fn releases it. */
typedef int32_t (*os_asm_alloc_con_fn)(void **conn_out, char *eb, int32_t *el);
typedef int32_t (*os_asm_free_con_fn)(void *conn);
/* port is 16 bits wide, like the port fields of the connection record; is_local is an output word,
   separate from the result code. */
typedef int32_t (*os_asm_connect_fn)(void *conn, const char *user, const char *password,
                                     const char *host, uint16_t port, int32_t *is_local, char *eb,
                                     int32_t *el);
/* attr16 comes before attr8 here, whereas os_file_create_normal_with_copy and
   os_file_create_with_copy take attr8 first: match these arguments by name, not by their place. */
typedef int32_t (*os_asm_file_create_fn)(void *conn, int32_t one, const char *path, int64_t size,
                                         os_file_handle *handle_out, int32_t init_async,
                                         uint16_t attr16, uint8_t attr8, char *eb, int32_t *el);
/* The client's handle comes back through handle_out; storage-manager handles are negative. */
typedef int32_t (*os_asm_file_open_fn)(void *conn, const char *path, os_file_handle *handle_out,
                                       char *eb, int32_t *el);
/* The only file call in this set that takes neither eb nor el, so a failed close carries no error
   text. */
typedef int32_t (*os_asm_file_close_fn)(void *conn, os_file_handle handle);
/* Unlike the distributed storage's extend, which takes a single end position, this one takes an
   offset and a length, both 64 bits. */
typedef int32_t (*os_asm_file_extend_fn)(void *conn, os_file_handle handle, int64_t offset,
                                         int64_t length, int32_t init_async, char *eb, int32_t *el);
/* ctx comes before conn, which sets it apart from the _normal forms. Through this context, the
   session context of an I/O thread, the client finds that thread's tasks and page check (see
   os_io_thrd_rec). */
typedef int32_t (*os_asm_file_read_fn)(void *ctx, void *conn, os_file_handle handle, int64_t offset,
                                       void *buf, uint32_t length, char *eb, int32_t *el);
/* Has the same shape as the read, with a const buffer, so page writes also carry the I/O thread's
   context. */
typedef int32_t (*os_asm_file_write_fn)(void *ctx, void *conn, os_file_handle handle,
                                        int64_t offset, const void *buf, uint32_t length, char *eb,
                                        int32_t *el);
/* The shape of data_init: a range given as an offset and a 64-bit length, with no buffer. */
typedef int32_t (*os_asm_file_range_fn)(void *conn, os_file_handle handle, int64_t offset,
                                        int64_t length, char *eb, int32_t *el);
/* The same transfer without the context argument; registered as read_by_offset_normal. */
typedef int32_t (*os_asm_file_read_normal_fn)(void *conn, os_file_handle handle, int64_t offset,
                                              void *buf, uint32_t length, char *eb, int32_t *el);
typedef int32_t (*os_asm_file_write_normal_fn)(void *conn, os_file_handle handle, int64_t offset,
                                               const void *buf, uint32_t length, char *eb,
                                               int32_t *el);
/* A single shape for four registrations: file_delete, dir_delete, path_is_asmdisk and
   file_is_exist. */
typedef int32_t (*os_asm_path_fn)(void *conn, const char *path, char *eb, int32_t *el);
typedef int32_t (*os_asm_file_trunc_fn)(void *conn, os_file_handle handle, int64_t length,
                                        int64_t *ignored_out, char *eb, int32_t *el);
/* flag is 8 bits wide here, where os_file_check_overflow_with_error takes an int32 flag; when
   converted to uint8_t, a flag of 256 becomes 0. overflow_out is an output word, separate from the
   result. */
typedef int32_t (*os_asm_file_check_overflow_fn)(void *conn, const char *path, uint8_t flag,
                                                 int64_t needed, int32_t *overflow_out, char *eb,
                                                 int32_t *el);
/* info points to a record of OS_ASM_INFO_SIZE bytes whose size field is at OS_ASM_INFO_SIZE_OFF. */
typedef int32_t (*os_asm_file_get_info_fn)(void *conn, os_file_handle handle, void *info, char *eb,
                                           int32_t *el);
typedef int32_t (*os_asm_dir_create_fn)(void *conn, int32_t one, const char *path, char *eb,
                                        int32_t *el);
/* entry points to an OS_ASM_DIRENT_SIZE buffer with its kind and name at the DIRENT offsets;
   present is an output word separate from the result, and dir_out receives the opaque handle that
   get_next and close take. */
typedef int32_t (*os_asm_dir_get_first_fn)(void *conn, const char *path, const char *suffix,
                                           void **dir_out, void *entry, int32_t *present, char *eb,
                                           int32_t *el);
typedef int32_t (*os_asm_dir_get_next_fn)(void *conn, void *dir, const char *path,
                                          const char *suffix, void *entry, int32_t *present,
                                          char *eb, int32_t *el);
typedef int32_t (*os_asm_dir_close_fn)(void *conn, void *dir, char *eb, int32_t *el);
/* Takes only the directory handle, with no connection and no error text. */
typedef int32_t (*os_asm_dhandle_check_fn)(void *dir);
/* attr points to a record of OS_ASM_ATTR_SIZE bytes, laid out at the ATTR offsets above. */
typedef int32_t (*os_asm_attributes_get_fn)(void *conn, const char *path, void *attr, char *eb,
                                            int32_t *el);
/* The shape of file_flush: a handle together with error text. */
typedef int32_t (*os_asm_handle_fn)(void *conn, os_file_handle handle, char *eb, int32_t *el);
typedef int32_t (*os_asm_conn_check_fn)(void *conn, char *eb, int32_t *el);
/* Has no connection and no error text, so a path can be checked before any connection exists. */
typedef int32_t (*os_asm_path_is_valid_fn)(const char *path);
/* au_size and au_num are 32-bit outputs; the call also takes four scratch pointers and two int32
   words named zero1 and zero2. os_wvasm_get_asmapi_sys_info has this same parameter list. */
typedef int32_t (*os_asm_sys_info_fn)(void *conn, uint32_t *au_size, uint32_t *au_num,
                                      void *scratch1, void *scratch2, void *scratch3,
                                      void *scratch4, int32_t zero1, int32_t zero2, char *eb,
                                      int32_t *el);
/* The transferred count comes back through done_out; last_errno is a separate output word. Unlike
   the write form, it takes check, an int32 word. */
typedef int32_t (*os_asm_async_read_fn)(void *ctx, void *conn, os_file_handle handle, int32_t zero,
                                        int64_t offset, void *buf, uint32_t length,
                                        uint32_t *done_out, int32_t zero2, int32_t check,
                                        int32_t *last_errno, char *eb, int32_t *el);
/* Has the read's shape without check, and with a const buffer. */
typedef int32_t (*os_asm_async_write_fn)(void *ctx, void *conn, os_file_handle handle, int32_t zero,
                                         int64_t offset, const void *buf, uint32_t length,
                                         uint32_t *done_out, int32_t zero2, int32_t *last_errno,
                                         char *eb, int32_t *el);
/* fail_if_exists has the same name and place as in os_file_copy. */
typedef int32_t (*os_asm_file_copy_fn)(void *conn, const char *source, const char *dest,
                                       int32_t fail_if_exists, char *eb, int32_t *el);
typedef int32_t (*os_asm_file_rename_fn)(void *conn, const char *from, const char *to, char *eb,
                                         int32_t *el);
/* One of the few entry points here without error text; both sizes are 64-bit outputs, as in
   os_disk_info. */
typedef int32_t (*os_asm_disk_info_fn)(void *conn, const char *path, uint64_t *total_out,
                                       uint64_t *free_out);
/* Host-only queries: six words passed through (some narrowed to 16 bits). */
typedef int32_t (*os_asm_query_fn)(intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4, intptr_t a5,
                                   intptr_t a6);
/* The same six words as os_asm_query_fn except that the fifth is uint16_t; this is the shape of
   get_group_id_arr. */
typedef int32_t (*os_asm_query_n5_fn)(intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4,
                                      uint16_t a5, intptr_t a6);
/* Words 2 and 4 are 16 bits wide: the shape of get_group_info_by_id and get_disk_id_arr_by_group. */
typedef int32_t (*os_asm_query_n24_fn)(intptr_t a1, uint16_t a2, intptr_t a3, uint16_t a4,
                                       intptr_t a5, intptr_t a6);
/* Word 2 is 16 bits wide: the shape of get_file_num_by_group and get_file_id_arr_by_group. */
typedef int32_t (*os_asm_query_n2_fn)(intptr_t a1, uint16_t a2, intptr_t a3, intptr_t a4,
                                      intptr_t a5, intptr_t a6);
/* Disk information: twenty words, the 16-bit ones narrowed (see os_wvasm_get_disk_info). */
typedef int32_t (*os_asm_disk_info20_fn)(intptr_t a1, uint16_t a2, intptr_t a3, intptr_t a4,
                                         uint16_t a5, intptr_t a6, uint16_t a7, char *a8,
                                         uint16_t a9, intptr_t a10, intptr_t a11, intptr_t a12,
                                         intptr_t a13, intptr_t a14, intptr_t a15, intptr_t a16,
                                         intptr_t a17, intptr_t a18, intptr_t a19, intptr_t a20);
/* copy is 8 bits wide, as in os_file_nth_copy_read_by_offset; like the page reads, it takes a
   context before the connection. */
typedef int32_t (*os_asm_nth_copy_read_fn)(void *ctx, void *conn, os_file_handle handle,
                                           uint8_t copy, int64_t offset, void *buf, uint32_t length,
                                           char *eb, int32_t *el);

/*
 * Takes the 48 storage-manager entry points in registration order. Entries
 * typed os_client_fn are stored for the host only (or for the page I/O,
 * copies and renames, which cast them to their own shapes).
 */
WV_EXPORT void os_asm_fun_reg(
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
    os_asm_query_fn get_asmmal_ini, os_asm_query_fn get_asmmal_sys);

/* Entry points only version-3 storage-manager clients offer. */
typedef int32_t (*os_asm_file_au_repair_fn)(void *x, void *conn, void *a, void *b, char *eb,
                                            int32_t *el);
/* copies_out is int16_t, the type that os_asm3_get_file_n_copy hands out; flag_out is a single
   byte. */
typedef int32_t (*os_asm_get_file_n_copy_fn)(void *conn, os_file_handle handle, int16_t *copies_out,
                                             uint8_t *flag_out, char *eb, int32_t *el);
/* Has eleven parameters, x, conn and nine more, where os_asm3_get_au_rbl_history takes ten, x and
   nine more, without a connection. */
typedef int32_t (*os_asm_get_au_rbl_history_fn)(void *x, void *conn, void *a, void *b, void *c,
                                                void *d, void *e, void *f, void *g, void *h,
                                                void *i);
/* Makes one task and takes no arguments; an I/O thread keeps at most OS_ASM_IO_TASKS of these in
   os_io_thrd_rec.tasks. */
typedef void *(*os_asm_io_tsk_create_fn)(void);
/* Takes one task pointer, of the kind that os_asm_io_tsk_create_fn returns. */
typedef void (*os_asm_io_tsk_free_fn)(void *task);
/* These five entry points exist only in version-3 clients, whose interface version is above
   OS_ASM_VERSION_2_MAX (e.g. 0x3001). */
WV_EXPORT void os_asm3_fun_reg(os_asm_file_au_repair_fn file_au_repair,
                               os_asm_get_file_n_copy_fn get_file_n_copy,
                               os_asm_get_au_rbl_history_fn get_au_rbl_history,
                               os_asm_io_tsk_create_fn io_tsk_create,
                               os_asm_io_tsk_free_fn io_tsk_free_real);
/* The host's page check, handed to the I/O threads with their tasks. */
typedef int32_t (*os_buf_check_fn)(void *page, uint32_t length);
/* An I/O thread makes tasks only when such a check has been registered and the client offers tasks
   through the io_tsk_create of os_asm3_fun_reg. */
WV_EXPORT void os_buf_check_fun_reg(os_buf_check_fn check);

/* Storage-manager I/O tasks an I/O thread makes when the host registered a
   page check and the client offers tasks. */
#define OS_ASM_IO_TASKS 12

/*
 * The thread record of an I/O thread. Every transfer the thread makes gets
 * the thread's session context, whose `thrd` points here, as its context:
 * the storage-manager client finds the thread's tasks and the page check
 * through it. n_tasks is 0 (and check null) when no tasks were made. The
 * record lives as long as the thread's serving loop.
 */
typedef struct os_io_thrd_rec {
    /* As the first member, it places a pointer to this record at the same address as its
       os_thrd_rec_t, so the kind can be read through either type. */
    os_thrd_rec_t base; /* the kind, as in every thread record */
    /* Ranges from 0 to OS_ASM_IO_TASKS (12); only tasks[0] through tasks[n_tasks - 1] are in use. */
    uint32_t n_tasks;
    /* The slots at and beyond n_tasks hold nothing to use. */
    void *tasks[OS_ASM_IO_TASKS];
    /* The function registered with os_buf_check_fun_reg; it is null whenever n_tasks is 0. */
    os_buf_check_fn check;
} os_io_thrd_rec;

/* Pass-throughs of the storage manager's host-only queries. */
WV_EXPORT int32_t os_wvasm_get_asmmal_ini(intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4,
                                          intptr_t a5, intptr_t a6);
/* Same six words as os_asm_query_fn, the shape of get_asmmal_sys in registration, so none of them
   is narrowed. */
WV_EXPORT int32_t os_wvasm_get_asmmal_sys(intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4,
                                          intptr_t a5, intptr_t a6);
/* Matches get_n_group, which is registered as an os_asm_query_fn, so all six words reach it at
   full width. */
WV_EXPORT int32_t os_wvasm_get_n_group(intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4,
                                       intptr_t a5, intptr_t a6);
/* Matches get_unused_disk_info, an os_asm_query_fn with no narrowing. */
WV_EXPORT int32_t os_wvasm_get_unused_disk_info(intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4,
                                                intptr_t a5, intptr_t a6);
/* Matches get_unused_disk_cnt, which is also an os_asm_query_fn. */
WV_EXPORT int32_t os_wvasm_get_unused_disk_cnt(intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4,
                                               intptr_t a5, intptr_t a6);
/* Has the parameter list of os_asm_sys_info_fn, including the error text. */
WV_EXPORT int32_t os_wvasm_get_asmapi_sys_info(void *conn, uint32_t *au_size, uint32_t *au_num,
                                               void *s1, void *s2, void *s3, void *s4, int32_t z1,
                                               int32_t z2, char *eb, int32_t *el);
/* Matches get_group_id_arr, an os_asm_query_n5_fn, whose fifth word is uint16_t: when converted,
   an a5 of 70000 arrives as 4464 (70000 - 65536). */
WV_EXPORT int32_t os_wvasm_get_group_id_arr(intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4,
                                            intptr_t a5, intptr_t a6);
/* Matches get_group_info_by_id, an os_asm_query_n24_fn, so a2 and a4 keep only their low 16 bits;
   e.g. 65537 becomes 1. */
WV_EXPORT int32_t os_wvasm_get_group_info_by_id(intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4,
                                                intptr_t a5, intptr_t a6);
/* Registered with the same n24 shape, so a2 and a4 are narrowed to 16 bits as well. */
WV_EXPORT int32_t os_wvasm_get_disk_id_arr_by_group(intptr_t a1, intptr_t a2, intptr_t a3,
                                                    intptr_t a4, intptr_t a5, intptr_t a6);
/* Matches an os_asm_query_n2_fn, whose a2 is narrowed to 16 bits. */
WV_EXPORT int32_t os_wvasm_get_file_num_by_group(intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4,
                                                 intptr_t a5, intptr_t a6);
/* Also narrows a2 to 16 bits, through os_asm_query_n2_fn. */
WV_EXPORT int32_t os_wvasm_get_file_id_arr_by_group(intptr_t a1, intptr_t a2, intptr_t a3,
                                                    intptr_t a4, intptr_t a5, intptr_t a6);
/*
 * Arguments numbered from 1: 8 and 10 are text buffers (10 receives the
 * status text "NORMAL" from older clients), 12, 13, 14, 17 and 18 addresses
 * of 32-bit words.
 */
WV_EXPORT int32_t os_wvasm_get_disk_info(intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4,
                                         intptr_t a5, intptr_t a6, intptr_t a7, char *a8,
                                         intptr_t a9, char *a10, intptr_t a11, int32_t *a12,
                                         int32_t *a13, int32_t *a14, intptr_t a15, intptr_t a16,
                                         int32_t *a17, int32_t *a18, intptr_t a19, intptr_t a20,
                                         intptr_t a21);

/* ---- Distributed-storage client entry points ------------------------------ */

typedef int32_t (*os_wfs_sys_deinit_fn)(void);
/* Its parameter names follow os_wfs_env_init's a5 to a11, but in a different order: a10, a11, a5,
   a6, a7, a8, then sys, page_size and a9 last. Match the arguments by name. */
typedef int32_t (*os_wfs_sys_init_fn)(uint64_t a10, uint64_t a11, uint64_t a5, uint64_t a6,
                                      uint64_t a7, uint64_t a8, uint64_t *sys, int32_t page_size,
                                      uint64_t a9);
/* Here the connection is a uint64_t value, not a pointer as on the storage-manager side. */
typedef int32_t (*os_wfs_free_con_fn)(uint64_t conn);
/* hosts is laid out as in os_wfs_env_init: count slots of OS_WFS_HOST_SIZE bytes, so three hosts
   take 195 bytes; ports holds count 16-bit entries. */
typedef int32_t (*os_wfs_connect_fn)(uint64_t *conn_out, uint16_t count, const char *hosts,
                                     const uint16_t *ports, int32_t zero);
/* copies and region_mode carry the names they have in os_file_create_with_copy_ex; copies is 16
   bits wide. */
typedef int32_t (*os_wfs_file_create_fn)(uint64_t conn, const char *path, int32_t zero,
                                         uint16_t copies, int32_t region_mode,
                                         os_file_handle *handle_out);
typedef int32_t (*os_wfs_file_open_fn)(uint64_t conn, const char *path, os_file_handle *handle_out);
typedef int32_t (*os_wfs_handle_fn)(uint64_t conn, os_file_handle handle);
/* Takes a single position named end, where the storage manager's extend takes an offset and a
   length. */
typedef int32_t (*os_wfs_file_extend_fn)(uint64_t conn, os_file_handle handle, int64_t end);
/* Five registrations share this shape: read_by_offset, read_by_offset_normal, bulk_read_by_offset,
   file_read_for_hfs and file_read_for_multi_page. copy_mask is 16 bits wide. */
typedef int32_t (*os_wfs_file_read_fn)(uint64_t conn, os_file_handle handle, int64_t offset,
                                       void *buf, uint32_t length, uint16_t copy_mask);
/* Here length comes before buf, the reverse of this client's read shape and of every
   os_file_write_* call; write_by_offset and write_by_offset_normal both take this shape. */
typedef int32_t (*os_wfs_file_write_fn)(uint64_t conn, os_file_handle handle, int64_t offset,
                                        uint32_t length, const void *buf, int32_t one);
/* Takes an option text before the path. */
typedef int32_t (*os_wfs_file_delete_fn)(uint64_t conn, const char *option, const char *path);
typedef int32_t (*os_wfs_file_trunc_fn)(uint64_t conn, os_file_handle handle, int64_t length);
/* info points to a record of OS_WFS_INFO_SIZE bytes whose size field is at OS_WFS_INFO_SIZE_OFF. */
typedef int32_t (*os_wfs_file_get_info_fn)(uint64_t conn, os_file_handle handle, void *info);
/* The shape of dir_create and file_is_exist. */
typedef int32_t (*os_wfs_path_fn)(uint64_t conn, const char *path);
/* The directory handle comes back as an int64_t through dir_out, where the storage manager uses a
   void pointer; each call writes one name to name_out. */
typedef int32_t (*os_wfs_dir_get_first_fn)(uint64_t conn, const char *path, const char *suffix,
                                           int32_t want_dirs, char *name_out, int64_t *dir_out);
typedef int32_t (*os_wfs_dir_get_next_fn)(uint64_t conn, int64_t dir, const char *path,
                                          const char *suffix, int32_t want_dirs, char *name_out);
/* The answer comes back through empty_out; the result is a separate code. */
typedef int32_t (*os_wfs_dir_is_empty_fn)(uint64_t conn, const char *path, int32_t *empty_out);
typedef int32_t (*os_wfs_dir_close_fn)(uint64_t conn, int64_t dir);
typedef int32_t (*os_wfs_dhandle_check_fn)(int64_t dir);
/* attr points to a record of OS_WFS_ATTR_SIZE bytes, with its kind at byte 8 and its times at
   bytes 544 and 552. */
typedef int32_t (*os_wfs_attributes_get_fn)(uint64_t conn, const char *path, void *attr);
typedef int32_t (*os_wfs_path_is_valid_fn)(const char *path);
/* The int64 token stored in token_out is what async_wait takes, and it has the type of
   os_io_req.async_token. */
typedef int32_t (*os_wfs_async_read_fn)(uint64_t conn, os_file_handle handle, int64_t offset,
                                        void *buf, uint32_t length, int64_t *token_out);
typedef int32_t (*os_wfs_async_wait_fn)(uint64_t conn, os_file_handle handle, int64_t token);
/* checksum is 32 bits wide, the type of os_file_gen_page_checksum_for_wfs's result; page_word is a
   64-bit word. */
typedef int32_t (*os_wfs_file_flush_fn)(uint64_t conn, os_file_handle handle, int64_t offset,
                                        uint64_t page_word, uint32_t checksum);
typedef int32_t (*os_wfs_rename_fn)(uint64_t conn, const char *from, const char *to);
/* After conn, its parameter list is that of os_get_wfs_ep_lsn; ep is 16 bits wide. */
typedef int32_t (*os_wfs_get_ep_lsn_fn)(uint64_t conn, void *x, uint16_t ep, int64_t *o1,
                                        int64_t *o2, uint16_t *o3, uint16_t *o4, uint32_t *o5,
                                        uint32_t *o6, uint32_t *o7);
/* Takes six pointers after conn, like os_wfs_add_database. */
typedef int32_t (*os_wfs_add_db_fn)(uint64_t conn, void *a, void *b, void *c, void *d, void *e,
                                    void *f);
/* Takes three pointers and a path after conn, like os_wfs_add_db_file_map. */
typedef int32_t (*os_wfs_add_dbf_map_fn)(uint64_t conn, void *a, void *b, void *c,
                                         const char *path);
typedef int32_t (*os_wfs_get_ep_no_fn)(uint64_t conn);
/* Takes seven pointers after conn, like os_wfs_read_log. */
typedef int32_t (*os_wfs_read_log_fn)(uint64_t conn, void *a, void *b, void *c, void *d, void *e,
                                      void *f, void *g);
typedef int32_t (*os_wfs_check_log_fn)(uint64_t conn, void *a, void *b, void *c);
/* os_wfs_restore takes a and b as int32; converted to uint8_t, a b of 300 becomes 44. */
typedef int32_t (*os_wfs_restore_fn)(uint64_t conn, uint16_t a, uint8_t b, void *c);
/* Here a is 16 bits wide, whereas os_wfs_recover takes an int32 a; converted, 65536 becomes 0. */
typedef int32_t (*os_wfs_recover_fn)(uint64_t conn, uint16_t a, void *b, void *c, void *d, void *e);
typedef int32_t (*os_wfs_flush_ep_fn)(uint64_t conn, uint16_t ep, void *x);
/* Takes no connection. value is int64, the type that os_wfs_set_wfi_page_size and
   os_wfs_set_wfi_read_extra_check_flag take. */
typedef int32_t (*os_wfs_set_sys_attr_fn)(int32_t which, int64_t value);
typedef int32_t (*os_wfs_reg_res_info_fn)(uint64_t conn, void *a, uint8_t *byte_out);
/* copies is 16 bits wide and comes between q and r; os_wfs_reset_res_info takes only p, q and r. */
typedef int32_t (*os_wfs_reset_res_info_fn)(void *p, void *q, uint16_t copies, void *r);
/* min_lsn, max_lsn and extra carry the names and types they have in os_file_rlog_write. */
typedef int32_t (*os_wfs_write_log_fn)(uint64_t conn, const void *buf, uint32_t length,
                                       int64_t min_lsn, int64_t max_lsn, int64_t extra);
typedef int32_t (*os_wfs_rlog_write_async_fn)(uint64_t conn, void *a, int32_t b, void *c, void *d);
typedef int32_t (*os_wfs_rlog_flush_wait_fn)(uint64_t conn, void *a, void *b, void *c);
/* Its two outputs match those of os_file_get_wfs_ep_lsn. */
typedef int32_t (*os_wfs_adjust_ep_lsn_fn)(uint64_t conn, int64_t *lsn_out, int64_t *seq_out);

/* Takes the 53 distributed-storage entry points; the 20th is ignored. */
WV_EXPORT void os_wfs_fun_reg(
    os_wfs_sys_deinit_fn sys_deinit, os_wfs_sys_init_fn sys_init, os_wfs_free_con_fn free_con,
    os_wfs_connect_fn connect, os_wfs_file_create_fn file_create, os_wfs_file_open_fn file_open,
    os_wfs_handle_fn file_close, os_wfs_file_extend_fn file_extend,
    os_wfs_file_read_fn read_by_offset, os_wfs_file_write_fn write_by_offset,
    os_wfs_file_read_fn read_by_offset_normal, os_wfs_file_write_fn write_by_offset_normal,
    os_wfs_async_read_fn async_read_by_offset, os_client_fn async_write_by_offset,
    os_wfs_async_wait_fn async_wait, os_wfs_file_delete_fn file_delete,
    os_wfs_file_trunc_fn file_trunc, os_client_fn file_check_overflow,
    os_wfs_file_get_info_fn file_get_info, os_client_fn ignored, os_client_fn dir_delete,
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
    os_wfs_rlog_flush_wait_fn rlog_flush_wait, os_wfs_adjust_ep_lsn_fn adjust_ep_lsn);

/* ---- Environment calls ------------------------------------------------------ */

WV_EXPORT int32_t os_asm_env_init(const char *host, uint16_t port, int32_t mode, int32_t reserved,
                                  uint32_t version, os_asm_sys_init_fn init_v2,
                                  os_asm_sys_init_fn init_v3, char *eb, int32_t *el);
/* The counterpart of os_asm_env_init. */
WV_EXPORT void os_asm_env_deinit(void);
/* Takes an opaque connection pointer, the kind that os_asm_alloc_con_fn returns. */
WV_EXPORT void os_asm_conn_set(void *conn);
WV_EXPORT int32_t os_asm_conn_is_null(void);
WV_EXPORT int32_t os_asm_con_is_local(void);
/* The connection record keeps a connected field at OS_ASM_CONN_V2_CONNECTED_OFF or
   OS_ASM_CONN_V3_CONNECTED_OFF, depending on the interface version. */
WV_EXPORT int32_t os_asm_conn_connected(void);
/* The interface version that is compared with OS_ASM_VERSION_2_MAX: 0x3000 and below means a
   version-2 client, anything above means version 3. */
WV_EXPORT uint32_t os_asm_sys_ver_get(void);
WV_EXPORT void os_asm_sys_ver_set(uint32_t version);
/* host_out: room for the client's host name (at most 256 characters). */
WV_EXPORT void os_var_get_asmsvr_info(char *host_out, uint16_t *port_out);
/* hosts: count slots of OS_WFS_HOST_SIZE bytes. */
WV_EXPORT int32_t os_wfs_env_init(uint16_t count, const char *hosts, const uint16_t *ports,
                                  uint16_t copies, uint64_t a5, uint64_t a6, uint64_t a7,
                                  uint64_t a8, uint64_t a9, uint64_t a10, uint64_t a11);
/* The counterpart of os_wfs_env_init. */
WV_EXPORT void os_wfs_env_deinit(void);
WV_EXPORT int32_t os_wfs_conn_is_null(void);

/* ---- Path and handle tests ------------------------------------------------- */

WV_EXPORT int32_t os_file_path_is_asm(const char *path);
/* Tests for the "$/" prefix: "$/db/a" has it, while "$db" does not. */
WV_EXPORT int32_t os_file_path_is_wfs(const char *path);
/* Shares its name with the path_is_asmdisk entry point of os_asm_fun_reg. */
WV_EXPORT int32_t os_file_path_is_asmdisk(const char *path);
/* Gives one of the OS_FILE_TYPE_* values: a path beginning with "+" is a storage-manager path, and
   one beginning with "$/" is a distributed-storage path. */
WV_EXPORT os_file_type os_file_type_via_path(const char *path);
/* Decides from the handle's value: negative handles belong to the storage manager and handles with
   bit 0x40000000 to the distributed storage; OS_FILE_INVALID_HANDLE is also negative. */
WV_EXPORT os_file_type os_file_type_via_id(os_file_handle handle);
/* The two int64 outputs have the width of the attribute record's time fields at bytes 528 and 536. */
WV_EXPORT int32_t os_asm_get_file_create_time(const char *path, int64_t *out1, int64_t *out2);
/* The two outputs have the width of the distributed-storage time fields at bytes 544 and 552. */
WV_EXPORT int32_t os_wfs_get_file_create_time(const char *path, int64_t *out1, int64_t *out2);

/* ---- Directories ------------------------------------------------------------ */

/*
 * Listing: the first call gives a directory handle or null, the next calls
 * 1 or 0. name_out must hold the longest name the back-end gives (local
 * names stay below 256 characters).
 */
WV_EXPORT void *os_dir_get_first_sub_dir(const char *path, char *name_out);
/* Beyond the 1 or 0 result, an extra code comes back through code_out. */
WV_EXPORT int32_t os_dir_get_next_sub_dir(void *dir, const char *path, char *name_out,
                                          int32_t *code_out);
/* Lists files whose names match suffix; os_dir_get_next_file continues from the handle it returns. */
WV_EXPORT void *os_dir_get_first_file(const char *path, const char *suffix, char *name_out);
WV_EXPORT int32_t os_dir_get_next_file(void *dir, const char *path, const char *suffix,
                                       char *name_out);
/* Has os_dir_get_next_file's parameters plus a code output, as in the sub-directory form. */
WV_EXPORT int32_t os_dir_get_next_file_with_code(void *dir, const char *path, const char *suffix,
                                                 char *name_out, int32_t *code_out);
/* Takes the handle that either first-call form returned. */
WV_EXPORT void os_dir_close(void *dir);

WV_EXPORT int32_t os_dir_is_exist(const char *path);
WV_EXPORT int32_t os_path_is_dir(const char *path);
WV_EXPORT int32_t os_dir_create(const char *path);
WV_EXPORT int32_t os_dir_create_without_log(const char *path);
/* log selects whether an error is logged, as in the names os_dir_create and
   os_dir_create_without_log. */
WV_EXPORT int32_t os_dir_create_low2(const char *path, int32_t log);
WV_EXPORT int32_t os_dir_create_ex(const char *path);
/* file and line are the caller's source position, like the last two arguments of the *_real opens. */
WV_EXPORT int32_t os_dir_delete_ex(const char *path, const char *file, int32_t line);
WV_EXPORT int32_t os_dir_is_empty(const char *path);
/* mode: bit 0 read access, bit 1 write access. */
WV_EXPORT int32_t os_dir_is_accessible(const char *path, int32_t mode);
/* needed is a 64-bit byte count. */
WV_EXPORT int32_t os_dir_check_overflow(const char *path, int64_t needed);

/* ---- File tests --------------------------------------------------------------- */

WV_EXPORT int32_t os_file_is_exist(const char *path);
/* Takes a descriptor rather than a path. */
WV_EXPORT int32_t os_file_handle_is_exist(os_file_handle fd);
WV_EXPORT int32_t os_file_is_valid(const char *path);
/* Its second parameter is named reserved, where os_file_check_overflow_with_error takes a flag in
   that place. */
WV_EXPORT int32_t os_file_check_overflow(const char *path, int64_t reserved, int64_t needed);
/* eb: null, or at least el bytes; receives the storage-manager client's text. */
WV_EXPORT int32_t os_file_check_overflow_with_error(const char *path, int32_t flag, int64_t needed,
                                                    char *eb, int32_t *el);
/* out: 257 bytes. */
WV_EXPORT int32_t wv_get_valid_file_name(const char *name, char *out);
WV_EXPORT int32_t os_file_get_page_size(void);
/* Takes a directory and a suffix, as the listing calls do. */
WV_EXPORT int32_t os_file_delete_with_suffix(const char *directory, const char *suffix);

/* ---- Page checksums ------------------------------------------------------------ */

/* The checksum of a page sits in its bytes 24 to 27; its last 8 bytes are not covered. */
#define OS_PAGE_CHECKSUM_OFF 24

/* Bytes 24 to 27 hold the checksum. For a length of 8192, bytes 8184 to 8191, the last 8, are not
   covered. */
WV_EXPORT uint32_t os_file_gen_page_checksum(const void *page, uint16_t kind, uint32_t length);
/* Has the same parameters as os_file_gen_page_checksum. */
WV_EXPORT uint32_t os_file_gen_page_checksum_bEndian(const void *page, uint16_t kind,
                                                     uint32_t length);
/* Its 32-bit result has the type of the checksum argument of os_wfs_file_flush_fn; the second
   parameter is named reserved. */
WV_EXPORT uint32_t os_file_gen_page_checksum_for_wfs(const void *page, uint16_t reserved,
                                                     uint32_t length);
/* Takes a plain buffer together with a start word, where the page forms take a kind. */
WV_EXPORT uint32_t os_file_calc_checksum_simple(const void *buffer, uint32_t length,
                                                uint32_t start);
WV_EXPORT uint32_t os_file_calc_checksum_strict(const void *buffer, uint32_t length);

/* ---- Low-level operating-system I/O (retried 100 times, 3 ms apart) -------------- */

WV_EXPORT int64_t os_pread_low(int32_t fd, void *buffer, uint32_t count, int64_t offset);
/* With 100 tries 3 ms apart, a call that keeps failing spends on the order of 300 ms waiting
   before it gives up. The result is a 64-bit count for a 32-bit request. */
WV_EXPORT int64_t os_pread(int32_t fd, void *buffer, uint32_t count, int64_t offset);
/* Has the same parameters and result type as os_pread. */
WV_EXPORT int64_t os_pread_err(int32_t fd, void *buffer, uint32_t count, int64_t offset);
/* normal is an int32 word that the higher-level write os_pwrite also takes. */
WV_EXPORT int64_t os_pwrite_low(int32_t fd, const void *buffer, uint32_t count, int64_t offset,
                                int32_t normal);
WV_EXPORT int64_t os_pwrite(int32_t fd, const void *buffer, uint32_t count, int64_t offset,
                            int32_t normal);

/* ---- Open and close ------------------------------------------------------------------ */

WV_EXPORT os_file_handle os_file_open_normal(const char *path);
/* log selects whether a failed open is logged; the result is a handle or -1. */
WV_EXPORT os_file_handle os_file_open_normal_rw(const char *path, int32_t log);
WV_EXPORT os_file_handle os_file_open_normal_rd(const char *path, int32_t log);
/* The _noerr form of this open is at 936. */
WV_EXPORT os_file_handle os_file_open_normal_ex(const char *path);
WV_EXPORT os_file_handle os_file_open_normal_ex_noerr(const char *path);
WV_EXPORT os_file_handle os_file_open_normal_noerr(const char *path);

/* Takes any handle kind. */
WV_EXPORT int32_t os_file_flush(os_file_handle handle);
WV_EXPORT int32_t os_file_close(os_file_handle handle);
/* flush selects whether the handle is flushed before it is closed. */
WV_EXPORT int32_t os_file_close_with_flush_flag(os_file_handle handle, int32_t flush);
/* Takes an operating-system descriptor rather than a layer handle. */
WV_EXPORT int32_t os_file_close_low(int32_t fd);
WV_EXPORT int32_t os_file_close_real(os_file_handle handle);
WV_EXPORT int32_t os_file_close_normal(os_file_handle handle);
WV_EXPORT int32_t os_file_close_normal_ex(os_file_handle handle);

/* ---- Read and write at an offset ----------------------------------------------------- */

WV_EXPORT int32_t os_file_read_by_offset_low(void *context, os_file_handle handle, int64_t offset,
                                             void *buffer, uint32_t length);
/* The form without a context; the _low form takes the context as its first argument, like the
   storage-manager page reads. */
WV_EXPORT int32_t os_file_read_by_offset(os_file_handle handle, int64_t offset, void *buffer,
                                         uint32_t length);
/* Takes a descriptor rather than a handle. */
WV_EXPORT int32_t os_file_read_by_offset_real(int32_t fd, int64_t offset, void *buffer,
                                              uint32_t length);
/* The count that was read comes back through count_out, apart from the result. */
WV_EXPORT int32_t os_file_read_by_offset_normal_low(os_file_handle handle, int64_t offset,
                                                    void *buffer, uint32_t length,
                                                    int32_t *count_out);
WV_EXPORT int32_t os_file_read_by_offset_normal_ex(os_file_handle handle, int64_t offset,
                                                   void *buffer, uint32_t length,
                                                   int32_t *count_out);
WV_EXPORT int32_t os_file_read_by_offset_normal(os_file_handle handle, int64_t offset, void *buffer,
                                                uint32_t length);
/* log selects whether a failure is logged. */
WV_EXPORT int32_t os_file_write_by_offset_low(void *context, os_file_handle handle, int64_t offset,
                                              const void *buffer, uint32_t length, int32_t log);
WV_EXPORT int32_t os_file_write_by_offset(os_file_handle handle, int64_t offset, const void *buffer,
                                          uint32_t length);
WV_EXPORT int32_t os_file_write_by_offset_normal(os_file_handle handle, int64_t offset,
                                                 const void *buffer, uint32_t length);
/* 0 for success, else the client's negative code or the errno value. */
WV_EXPORT int32_t os_file_write_by_offset_low_no_halt(os_file_handle handle, int64_t offset,
                                                      const void *buffer, uint32_t length,
                                                      int32_t log, int32_t extra);
/* Unlike the write calls above, which give 1 for success, this one gives 0 for success, so test
   the result for 0, not for non-zero. */
WV_EXPORT int32_t os_file_write_by_offset_no_halt(os_file_handle handle, int64_t offset,
                                                  const void *buffer, uint32_t length,
                                                  int32_t extra);

/* ---- Redo log and checkpoint calls of the distributed storage ------------------------- */

WV_EXPORT int32_t os_file_rlog_write(const void *buffer, uint32_t length, int64_t min_lsn,
                                     int64_t max_lsn, int64_t extra);
/* Its four arguments are those of os_wfs_rlog_write_async_fn without the connection. */
WV_EXPORT int32_t os_file_rlog_write_async(void *a, int32_t b, void *c, void *d);
/* Its three arguments are those of os_wfs_rlog_flush_wait_fn without the connection. */
WV_EXPORT int32_t os_file_rlog_flush_wait(void *a, void *b, void *c);
/* The outputs of os_wfs_adjust_ep_lsn_fn, without the connection. */
WV_EXPORT int32_t os_file_get_wfs_ep_lsn(int64_t *lsn_out, int64_t *seq_out);

/* ---- Persistent memory (libpmem, loaded at run time) ---------------------------------- */

WV_EXPORT int32_t os_pmem_load_lib(void);
/* The counterpart of os_pmem_load_lib. */
WV_EXPORT void os_pmem_lib_deinit(void);
/* Pass the length stored in mapped_length_out to os_pmem_unmap together with the address. */
WV_EXPORT void *os_pmem_map_file(const char *path, size_t *mapped_length_out);
WV_EXPORT void os_pmem_unmap(void *address, size_t length);
/* base is an address that os_pmem_map_file returned; offset counts from it. */
WV_EXPORT int32_t os_pmem_read_by_offset(const void *base, int64_t offset, void *buffer,
                                         uint32_t length);
WV_EXPORT int32_t os_pmem_write_by_offset(void *base, int64_t offset, const void *buffer,
                                          uint32_t length);
/* Takes no arguments. */
WV_EXPORT void os_pmem_flush(void);

/* ---- Open and create ---------------------------------------------------------------------- */

WV_EXPORT os_file_handle os_file_open_low(const char *path, int32_t flags, int32_t reserved,
                                          int32_t read_only, const char *file, int32_t line);
/* Has os_file_open_low's parameter list; file and line are the caller's source position. */
WV_EXPORT os_file_handle os_file_open_low_real(const char *path, int32_t flags, int32_t reserved,
                                               int32_t read_only, const char *file, int32_t line);
WV_EXPORT os_file_handle os_file_open_real(const char *path, int32_t flags, int32_t reserved,
                                           const char *file, int32_t line);
WV_EXPORT os_file_handle os_file_open_readonly_real(const char *path, int32_t flags,
                                                    const char *file, int32_t line);
/* error_out: 0, -4546 when the open failed, -6402 when the lock failed. */
WV_EXPORT os_file_handle os_file_open_exclusive(const char *path, int64_t offset, int32_t length,
                                                int32_t *error_out);
/* Pass the same offset and length that os_file_open_exclusive was given. */
WV_EXPORT int32_t os_file_close_exclusive(os_file_handle handle, int64_t offset, int32_t length);

/* attr8 comes before attr16 here, the reverse of os_asm_file_create_fn. */
WV_EXPORT os_file_handle os_file_create_normal_with_copy(const char *path, uint16_t copies,
                                                         uint8_t attr8, uint16_t attr16);
WV_EXPORT os_file_handle os_file_create_normal(const char *path);
/* Its last three parameters are plain, attr8 and attr16, in that order. */
WV_EXPORT os_file_handle os_file_create_with_copy(void *context, const char *path, int64_t size,
                                                  int32_t flags, int32_t init, uint16_t copies,
                                                  int32_t plain, uint8_t attr8, uint16_t attr16);
WV_EXPORT os_file_handle os_file_create_with_init(void *context, const char *path, int64_t size,
                                                  int32_t flags, int32_t init);
WV_EXPORT os_file_handle os_file_create(void *context, const char *path, int64_t size,
                                        int32_t flags);
/* Here attr16 comes before attr8, and copies and region_mode come before both; attr_a and attr_b
   are int32 words. */
WV_EXPORT os_file_handle os_file_create_with_copy_ex(void *context, const char *path, int64_t size,
                                                     int32_t flags, int32_t attr_a, int32_t attr_b,
                                                     uint16_t copies, int32_t region_mode,
                                                     uint16_t attr16, uint8_t attr8);
/* Takes attr16 and then attr8, with no copies or region_mode. */
WV_EXPORT os_file_handle os_file_create_ex(void *context, const char *path, int64_t size,
                                           int32_t flags, int32_t attr_a, int32_t attr_b,
                                           uint16_t attr16, uint8_t attr8);
/* Has the same parameter list as os_file_create_with_copy_ex. */
WV_EXPORT os_file_handle os_file_create_ex1(void *context, const char *path, int64_t size,
                                            int32_t flags, int32_t attr_a, int32_t attr_b,
                                            uint16_t copies, int32_t region_mode, uint16_t attr16,
                                            uint8_t attr8);

/* ---- Record locks on local descriptors ---------------------------------------------------- */

WV_EXPORT int32_t os_file_lock_file(os_file_handle fd, int64_t offset, int32_t length);
/* Takes a shared record lock on the range given by offset and a 32-bit length. */
WV_EXPORT int32_t os_file_lock_file_share(os_file_handle fd, int64_t offset, int32_t length);
/* Pass the offset and length of the matching os_file_lock_file. */
WV_EXPORT int32_t os_file_unlock_file(os_file_handle fd, int64_t offset, int32_t length);
/* Pass the offset and length of the matching os_file_lock_file_share. */
WV_EXPORT int32_t os_file_unlock_file_share(os_file_handle fd, int64_t offset, int32_t length);

/* ---- Sequential local I/O, bulk and mirror reads ----------------------------------------- */

WV_EXPORT int32_t os_file_read_normal(os_file_handle fd, void *buffer, uint32_t size,
                                      int32_t *count_out);
/* The count that was written comes back through count_out. */
WV_EXPORT int32_t os_file_write_normal(os_file_handle fd, const void *buffer, uint32_t size,
                                       int32_t *count_out);
WV_EXPORT int32_t os_file_bulk_read_by_offset(os_file_handle handle, int64_t offset, void *buffer,
                                              uint32_t length);
/* copy is 8 bits wide, as in os_asm_nth_copy_read_fn. */
WV_EXPORT int32_t os_file_nth_copy_read_by_offset(void *context, os_file_handle handle,
                                                  uint8_t copy, int64_t offset, void *buffer,
                                                  uint32_t length);

/* ---- Page transfers of the I/O engine (failures halt) ------------------------------------- */

WV_EXPORT int32_t os_io_low_real(void *context, int32_t fd, int64_t offset, void *buffer,
                                 uint32_t length, int32_t operation, int32_t scatter);
/* Unlike os_io_low_real, it takes a layer handle rather than a descriptor, and adds an 8-bit hint. */
WV_EXPORT int32_t os_asm_io_low(void *context, os_file_handle handle, int64_t offset, void *buffer,
                                uint32_t length, int32_t operation, int32_t scatter, uint8_t hint);

/* ---- Extension, truncation ------------------------------------------------------------------ */

WV_EXPORT int32_t os_file_extend(void *context, os_file_handle handle, int64_t offset,
                                 int64_t length);
WV_EXPORT int32_t os_file_extend_fast(void *context, os_file_handle handle, int64_t offset,
                                      int64_t length);
/* Takes a descriptor rather than a handle and has no context. */
WV_EXPORT int32_t os_file_extend_fast_ex(int32_t fd, int64_t offset, int64_t length);
/* Beyond the result, an error code comes back through error_out. */
WV_EXPORT int32_t os_file_wv_fallocate(int32_t fd, int64_t offset, int64_t length,
                                       int32_t *error_out);
WV_EXPORT int32_t os_file_is_s3fs(int32_t fd);
WV_EXPORT int32_t os_file_data_init(os_file_handle handle, int64_t offset, int64_t length);
WV_EXPORT int32_t os_file_data_init_normal(os_file_handle handle, int64_t offset, int64_t length);
/* Takes both a path and a handle. */
WV_EXPORT int32_t os_file_trunc(const char *path, os_file_handle handle, int64_t length);
WV_EXPORT int32_t os_file_trunc_normal(os_file_handle handle, int64_t length);

/* ---- I/O statistics -------------------------------------------------------------------------- */

typedef struct os_iostat_triple {
    /* Dividing usec by n_ops gives the mean time of an operation: 500 operations in 12000 µs is 24
       µs each. */
    uint64_t n_ops;
    uint64_t n_pages;
    uint64_t usec;
} os_iostat_triple;

/* The statistics record; the rings keep the last ring_size transfers of each direction. */
typedef struct os_iostat {
    /* os_iostat_get_ex says the rings are read only while this lock is held. */
    os_mutex2 mutex;
    /* Totals are kept separately for single-page and multi-page transfers, each per direction. */
    os_iostat_triple single_read;
    os_iostat_triple single_write;
    os_iostat_triple multi_read;
    os_iostat_triple multi_write;
    /* The length of both rings; each ring holds ring_size triples. */
    uint32_t ring_size;
    /* The position in read_ring; write_index plays the same role for write_ring. */
    uint32_t read_index;
    uint32_t write_index;
    /* A copy from os_iostat_get_ex shares these ring pointers with the layer's own record. */
    os_iostat_triple *read_ring;
    os_iostat_triple *write_ring;
} os_iostat;

/* Takes a context; os_iostat_deinit is its counterpart. */
WV_EXPORT void os_iostat_init(void *context);
WV_EXPORT void os_iostat_deinit(void);
/* Sets the number of recent transfers kept, the quantity that ring_size holds. */
WV_EXPORT void os_iostat_set_recent_count(uint32_t count);
/* The first three outputs are read totals; the other three are named for the recent transfers. */
WV_EXPORT int32_t os_iostat_get(uint64_t *read_ops, uint64_t *read_pages, uint64_t *read_usec,
                                uint64_t *recent_ops, uint64_t *recent_pages,
                                uint64_t *recent_usec);
/* copy: a record of the caller; its rings point at the layer's and are read only under the lock. */
WV_EXPORT int32_t os_iostat_get_ex(os_iostat *copy);
WV_EXPORT int32_t os_iostat_clear(void);

/* ---- Raw devices, names, mappings, temporary files, copies ------------------------- */

/* names: capacity entries of 257 bytes. 1 when every raw device fitted. */
WV_EXPORT int32_t os_dir_get_raw_dev(const char *directory, char (*names)[257], uint32_t capacity,
                                     uint32_t *count_out);
/* Takes a source path and a destination path. */
WV_EXPORT int32_t os_file_rename(const char *from, const char *to);
/* Both paths hold at most 527 characters with the temporary name. */
WV_EXPORT int32_t os_dir_exchange_name(const char *first, const char *second);
WV_EXPORT int32_t os_file_is_using(const char *path);
/* check is an int32 word that os_fil_path_cmp also takes. */
WV_EXPORT int32_t is_valid_pathname(const char *path, int32_t check);
/* Rewrites the separators of both texts in place. */
WV_EXPORT int32_t os_fil_path_cmp(char *first, char *second, int32_t check);
WV_EXPORT int32_t os_file_check_postfix(const char *name);
/* size_mb is 16 bits wide, so a mapping can be at most 65535 MB; the result code comes back
   through code_out. */
WV_EXPORT void *os_create_mem_map_file(os_file_handle fd, uint16_t size_mb, int32_t *code_out);
/* Here size_mb is int32_t, unlike the 16-bit size of os_create_mem_map_file. */
WV_EXPORT os_file_handle os_linux_tmp_file_create(sess_ctx *session, int32_t size_mb);
/* fail_if_exists has the name and place it has in os_asm_file_copy_fn. */
WV_EXPORT int32_t os_file_copy(const char *source, const char *destination, int32_t fail_if_exists);
/* Takes its own connection value, unlike the other distributed-storage calls here; copies is 16
   bits wide. */
WV_EXPORT int32_t os_wfs_file_copy(uint64_t conn, const char *source, const char *destination,
                                   uint16_t copies, int32_t overwrite);

/* Distributed-storage calls for the server; each gives the client's result. */
WV_EXPORT int32_t os_wfs_add_database(void *a, void *b, void *c, void *d, void *e, void *f);
/* The arguments of os_wfs_add_dbf_map_fn without the connection. */
WV_EXPORT int32_t os_wfs_add_db_file_map(void *a, void *b, void *c, const char *path);
WV_EXPORT int32_t os_get_wfs_ep_lsn(void *x, uint16_t ep, int64_t *o1, int64_t *o2, uint16_t *o3,
                                    uint16_t *o4, uint32_t *o5, uint32_t *o6, uint32_t *o7);
/* format is an int32 word; the result is a handle or -1, like the other opens. */
WV_EXPORT os_file_handle os_wfs_file_open_with_format(const char *path, int32_t format);
WV_EXPORT int32_t os_wfs_read_log(void *a, void *b, void *c, void *d, void *e, void *f, void *g);
WV_EXPORT int32_t os_wfs_check_log(void *a, void *b, void *c);
WV_EXPORT int32_t os_wfs_restore(int32_t a, int32_t b, void *c);
WV_EXPORT int32_t os_wfs_recover(int32_t a, void *b, void *c, void *d, void *e);
WV_EXPORT int32_t os_wfs_ep_flush(uint16_t ep, void *x);
/* Has the parameters of a distributed-storage read, without copy_mask; shares its name with
   file_read_for_hfs. */
WV_EXPORT int32_t os_hfs_file_read(os_file_handle handle, int64_t offset, void *buffer,
                                   uint32_t length);
/* Takes a 64-bit size, the value type of os_wfs_set_sys_attr_fn. */
WV_EXPORT int32_t os_wfs_set_wfi_page_size(int64_t size);
WV_EXPORT int32_t os_wfs_set_wfi_read_extra_check_flag(int64_t flag);
WV_EXPORT int32_t os_wfs_reg_res_info(void *a, uint8_t *byte_out);
WV_EXPORT int32_t os_wfs_reset_res_info(void *p, void *q, void *r);

/* Storage-manager calls of version-3 clients. */
WV_EXPORT int32_t os_asm3_file_au_repair(void *x, void *a, void *b);
/* copies_out is int16_t and flag_out one byte, as in os_asm_get_file_n_copy_fn. */
WV_EXPORT int32_t os_asm3_get_file_n_copy(os_file_handle handle, int16_t *copies_out,
                                          uint8_t *flag_out);
/* Takes ten pointers, x and nine more; the entry point it shares its name with also takes a
   connection. */
WV_EXPORT int32_t os_asm3_get_au_rbl_history(void *x, void *a, void *b, void *c, void *d, void *e,
                                             void *f, void *g, void *h, void *i);

/* ---- Asynchronous page I/O ------------------------------------------------------------ */

/* The fields of the host's page record that the engine reads. */
typedef struct os_page_owner {
    /* group_id, file_id and page_no have the names and types of the three fields of os_io_page_id. */
    int16_t group_id;
    int16_t file_id;
    uint32_t page_no;
    /* The buffer that belongs to the page itself, separate from os_io_req.buffer. */
    void *buf;      /* the page's own buffer */
    uint8_t status; /* 5 being written, 4 being read or written locally */
    /* Its one-byte width matches the uint8_t check of os_io_low. */
    uint8_t check;  /* handed to the storage-manager transfer */
} os_page_owner;

/* Kinds of a request: done at once, or queued with or without a completion callback. */
#define OS_IO_SYNC 4
/* The kinds 4 and 8 are separate bits, as are the operations 1 and 2; OS_IO_SCATTER, at 0x100,
   lies above all of them and overlaps none. */
#define OS_IO_ASYNC_NOTIFY 8
#define OS_IO_READ 1
#define OS_IO_WRITE 2
#define OS_IO_SCATTER 0x100

/* Requests are linked in both directions through next and prev. */
typedef struct os_io_req {
    /* Holds one of the kinds OS_IO_SYNC or OS_IO_ASYNC_NOTIFY. */
    int32_t kind;
    /* Holds OS_IO_READ or OS_IO_WRITE. */
    int32_t operation;
    int32_t scatter;
    int32_t handle;
    void *buffer;
    int64_t offset;
    /* A 32-bit length, unlike the uint32_t lengths of the calls. */
    int32_t length;
    /* Has the type of the token that os_wfs_async_read_fn stores and os_wfs_async_wait_fn takes. */
    int64_t async_token;
    /* The host's page record, whose fields the engine reads. */
    os_page_owner *owner;
    struct os_io_req *next;
    struct os_io_req *prev;
    /* start_tick and end_tick bound the request in time. */
    int64_t start_tick;
    int64_t end_tick;
    int32_t hang;
    int32_t multi_page;
} os_io_req;

/* The engine's state; its layout is the layer's own. */
typedef struct os_sys os_sys_t;

/* Takes a context; os_file_sys_destory is its counterpart. */
WV_EXPORT int32_t os_file_sys_init(void *context);
WV_EXPORT int32_t os_file_sys_destory(void);
/* Its layout belongs to the layer, so callers only pass the pointer on. */
WV_EXPORT os_sys_t *os_sys_get(void);

/* kind is one of OS_IO_SYNC and OS_IO_ASYNC_NOTIFY, and owner is the host's page record. */
WV_EXPORT int32_t os_file_read(sess_ctx *session, os_file_handle handle, int64_t offset,
                               void *buffer, uint32_t length, int32_t kind, os_page_owner *owner,
                               void *reserved);
WV_EXPORT int32_t os_file_write(sess_ctx *session, os_file_handle handle, int64_t offset,
                                void *buffer, uint32_t length, int32_t kind, os_page_owner *owner,
                                void *reserved);
/* os_file_read and os_file_write take the same parameters without operation. */
WV_EXPORT int32_t os_io(sess_ctx *session, os_file_handle handle, int64_t offset, void *buffer,
                        uint32_t length, int32_t operation, int32_t kind, os_page_owner *owner,
                        void *reserved);
/* check is a single byte, like os_page_owner.check. */
WV_EXPORT int32_t os_io_low(sess_ctx *session, os_file_handle handle, int64_t offset, void *buffer,
                            uint32_t length, int32_t operation, int32_t scatter, int32_t multi_page,
                            uint8_t check);
/* The parameter in os_io_low's scatter place is named ignored, and there is no check byte. */
WV_EXPORT int32_t os_wfs_io_low(sess_ctx *session, os_file_handle handle, int64_t offset,
                                void *buffer, uint32_t length, int32_t operation, int32_t ignored,
                                int32_t multi_page);
/* Takes a context and one request. */
WV_EXPORT int32_t os_io_complete(void *context, os_io_req *request);
/*
 * The thread body on one work queue (a queue of os_sys_get()), its serving
 * loop, and one FIFO or merged pass; buffer is a work buffer aligned to 512
 * bytes of one page (FIFO) or io_merge_pages pages (merged write).
 */
WV_EXPORT void *os_io_thread(void *queue);
/* The parameter between the session and the queue is named ignored. */
WV_EXPORT void os_io_thread_sema(sess_ctx *session, void *ignored, void *queue);
WV_EXPORT void os_io_fifo(sess_ctx *session, void *queue, void *buffer);
WV_EXPORT void os_io_merge_write(sess_ctx *session, void *queue, void *buffer);
/* Moves a run of queued writes of consecutive pages into list (empty on entry); 0. */
WV_EXPORT int32_t os_io_collect_consecutive_page(void *queue, os_io_req **list);
/* length is 8 bits wide, so data holds at most 255 bytes. */
WV_EXPORT void *os_io_pwr_task_gen(uint16_t a, uint16_t b, uint32_t c, uint64_t d, uint8_t length,
                                   const void *data);
/* kind is an int32 word, as in os_file_read. */
WV_EXPORT int32_t os_file_extend_normal(sess_ctx *session, os_file_handle handle, int64_t offset,
                                        int64_t length, int32_t kind);
/* Takes a kind as an int32 word, unlike the uint16_t kind of the page forms. */
WV_EXPORT uint32_t os_file_gen_checksum(const void *buffer, uint32_t length, int32_t kind);
/* os_disk_info_asm and os_disk_info_normal have the same parameter list. */
WV_EXPORT int32_t os_disk_info(const char *path, uint64_t *total_out, uint64_t *free_out);
WV_EXPORT int32_t os_disk_info_asm(const char *path, uint64_t *total_out, uint64_t *free_out);
WV_EXPORT int32_t os_disk_info_normal(const char *path, uint64_t *total_out, uint64_t *free_out);
/* Takes one request; os_iostat_record_merge takes a linked list of them. */
WV_EXPORT void os_iostat_record(const os_io_req *request);
WV_EXPORT void os_iostat_record_merge(const os_io_req *list);

/* Views on the engine's requests for the host. */
WV_EXPORT os_page_owner **os_io_writing_page_get(uint32_t *capacity, os_page_owner **array);
WV_EXPORT os_page_owner **os_local_io_page_get(uint32_t *capacity, os_page_owner **array);
/* Takes one page record. */
WV_EXPORT int32_t os_page_is_local_io(const os_page_owner *owner);
WV_EXPORT uint32_t os_io_page_num_get(void);
/* Identifies a page by the same three fields as os_page_owner. */
typedef struct os_io_page_id {
    int16_t group_id;
    int16_t file_id;
    uint32_t page_no;
} os_io_page_id;
/* timeout_us is in microseconds as named, so 5000000 is five seconds; the longest time comes back
   through longest_out. */
WV_EXPORT os_io_page_id *os_io_timeout_page_get(int64_t timeout_us, uint32_t *capacity,
                                                os_io_page_id **array, int64_t *longest_out);
WV_EXPORT int32_t os_io_timeout_simulation(void);

/* ---- Shared files on HDFS (libhdfs loaded at run time) ---------------------------------- */

/* Share handles count up from 0; -1 (0xFFFFFFFF) means none. */
WV_EXPORT int32_t os_file_init_share(void);
/* Has no arguments and gives an int32. */
WV_EXPORT int32_t os_file_check_init_share(void);
WV_EXPORT void os_file_destroy_share(void);
/* Share handles count up from 0, and -1 means none. */
WV_EXPORT int32_t os_file_create_share(const char *path);
/* The parameter before file and line is named ignored. */
WV_EXPORT int32_t os_file_open_real_share(sess_ctx *session, const char *path, int32_t ignored,
                                          const char *file, int32_t line);
/* Gives an int64_t, where os_file_size_in_bytes gives a uint64_t. */
WV_EXPORT int64_t os_file_size_in_bytes_share(sess_ctx *session, int32_t share);
/* length is int32_t, unlike the uint32_t lengths of the local reads. */
WV_EXPORT int32_t os_file_read_share(sess_ctx *session, int32_t share, int64_t offset, void *buffer,
                                     int32_t length);
/* The offset parameter is named ignored. */
WV_EXPORT int32_t os_file_write_share(int32_t share, int64_t ignored, const void *buffer,
                                      int32_t length);
/* Takes a libhdfs file pointer rather than a share handle. */
WV_EXPORT int32_t os_file_flush_inner_share(void *hdfs_file);
WV_EXPORT int32_t os_file_flush_share(int32_t share);
/* Takes a share handle counted from 0. */
WV_EXPORT int32_t os_file_close_share(int32_t share);
WV_EXPORT int32_t os_file_close_normal_share(int32_t share);
WV_EXPORT int32_t os_file_delete_share(const char *path);
WV_EXPORT int32_t os_dir_delete_share(const char *path);
/* The copy runs from the shared file system to a local destination; os_dir_copy_to_share is the
   reverse direction. */
WV_EXPORT int32_t os_dir_copy_from_share(const char *source, const char *destination, int32_t flag);
WV_EXPORT int32_t os_dir_copy_to_share(const char *source, const char *destination, int32_t flag);
/* The entries are libhdfs's own; free them with os_dir_free_list_share. */
WV_EXPORT void *os_dir_get_list_share(const char *path, int32_t *count_out);
/* name_out: room for the entry's name. */
WV_EXPORT void os_dir_file_info_share(void *entries, int32_t index, char *name_out, char *kind_out);
/* count is the value that os_dir_get_list_share stored in count_out. */
WV_EXPORT void os_dir_free_list_share(void *entries, int32_t count);
WV_EXPORT int32_t os_file_is_exist_share(const char *path);

/* ---- Size, zero-filling, deletion ------------------------------------------------------ */

WV_EXPORT uint64_t os_file_size_in_bytes(os_file_handle handle);
/* Takes the handle together with a page size. */
WV_EXPORT uint64_t os_file_size_in_bytes_low(os_file_handle handle, int32_t page_size);
/* from and to are 64-bit positions; normal is an int32 word, as in os_pwrite. */
WV_EXPORT int32_t os_file_clear(os_file_handle handle, int64_t from, int64_t to, int32_t normal);
WV_EXPORT int32_t os_file_delete(const char *path);

/* Closes the block opened by WV_BEGIN_DECLS before the first declaration. */
WV_END_DECLS

#endif /* WV_OS_FILE_H */
