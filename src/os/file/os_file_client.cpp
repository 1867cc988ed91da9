// Version-3 storage-manager entries, the storage manager's host-only
// queries, the distributed storage's redo-log calls, persistent memory and
// the I/O statistics.
#include <stdio.h>
#include <stdlib.h>

#include "os/file/os_file_internal.h"
#include "wv/elog.h"
#include "wv/os_mem.h"
#include "wv/utl_sys.h"

namespace wv::osfile
{

// Totals and recent-read rings shared by every I/O path; all reads and writes of it below happen
// under its mutex.
os_iostat g_iostat;

namespace
{

// The persistent-memory library and its entries, resolved by name.
struct Pmem {
    // Set only once every entry the layer calls unchecked has resolved, so a non-null lib means
    // map_file, unmap, memcpy_nodrain and drain are usable; is_pmem and memcpy_persist may still
    // be null.
    void *lib;
    const char *(*check_version)(unsigned, unsigned);
    int (*is_pmem)(const void *, size_t);
    void *(*map_file)(const char *, size_t, int, unsigned, size_t *, int *);
    int (*unmap)(void *, size_t);
    void *(*memcpy_persist)(void *, const void *, size_t);
    void *(*memcpy_nodrain)(void *, const void *, size_t);
    void (*drain)(void);
};
Pmem g_pmem;

// Casts the dlsym result to the entry's pointer type; a missing name leaves the entry null.
template <typename F> void resolve(F &out, void *lib, const char *name)
{
    out = reinterpret_cast<F>(wv_dlsym(lib, name));
}

} // namespace
} // namespace wv::osfile

using namespace wv::osfile;

extern "C" {

void os_asm3_fun_reg(os_asm_file_au_repair_fn file_au_repair,
                     os_asm_get_file_n_copy_fn get_file_n_copy,
                     os_asm_get_au_rbl_history_fn get_au_rbl_history,
                     os_asm_io_tsk_create_fn io_tsk_create, os_asm_io_tsk_free_fn io_tsk_free_real)
{
    // Replaces all five version-3 entries at once, so a later call overwrites the whole set.
    g_asm3 = Asm3Funcs{file_au_repair, get_file_n_copy, get_au_rbl_history, io_tsk_create,
                       io_tsk_free_real};
}

void os_buf_check_fun_reg(os_buf_check_fn check)
{
    g_buf_check = check;
}

int32_t os_wvasm_get_asmmal_ini(intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4, intptr_t a5,
                                intptr_t a6)
{
    return g_asm.get_asmmal_ini(a1, a2, a3, a4, a5, a6);
}

int32_t os_wvasm_get_asmmal_sys(intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4, intptr_t a5,
                                intptr_t a6)
{
    return g_asm.get_asmmal_sys(a1, a2, a3, a4, a5, a6);
}

int32_t os_wvasm_get_n_group(intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4, intptr_t a5,
                             intptr_t a6)
{
    return g_asm.get_n_group(a1, a2, a3, a4, a5, a6);
}

int32_t os_wvasm_get_unused_disk_info(intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4,
                                      intptr_t a5, intptr_t a6)
{
    return g_asm.get_unused_disk_info(a1, a2, a3, a4, a5, a6);
}

int32_t os_wvasm_get_unused_disk_cnt(intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4,
                                     intptr_t a5, intptr_t a6)
{
    return g_asm.get_unused_disk_cnt(a1, a2, a3, a4, a5, a6);
}

int32_t os_wvasm_get_asmapi_sys_info(void *conn, uint32_t *au_size, uint32_t *au_num, void *s1,
                                     void *s2, void *s3, void *s4, int32_t z1, int32_t z2, char *eb,
                                     int32_t *el)
{
    return g_asm.get_asmapi_sys_info(conn, au_size, au_num, s1, s2, s3, s4, z1, z2, eb, el);
}

int32_t os_wvasm_get_group_id_arr(intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4, intptr_t a5,
                                  intptr_t a6)
{
    // The client takes the fifth argument as 16 bits, so only its low half passes: 0x10005 arrives
    // as 5.
    return g_asm.get_group_id_arr(a1, a2, a3, a4, static_cast<uint16_t>(a5), a6);
}

int32_t os_wvasm_get_group_info_by_id(intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4,
                                      intptr_t a5, intptr_t a6)
{
    return g_asm.get_group_info_by_id(a1, static_cast<uint16_t>(a2), a3, static_cast<uint16_t>(a4),
                                      a5, a6);
}

int32_t os_wvasm_get_disk_id_arr_by_group(intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4,
                                          intptr_t a5, intptr_t a6)
{
    return g_asm.get_disk_id_arr_by_group(a1, static_cast<uint16_t>(a2), a3,
                                          static_cast<uint16_t>(a4), a5, a6);
}

int32_t os_wvasm_get_file_num_by_group(intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4,
                                       intptr_t a5, intptr_t a6)
{
    return g_asm.get_file_num_by_group(a1, static_cast<uint16_t>(a2), a3, a4, a5, a6);
}

int32_t os_wvasm_get_file_id_arr_by_group(intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4,
                                          intptr_t a5, intptr_t a6)
{
    return g_asm.get_file_id_arr_by_group(a1, static_cast<uint16_t>(a2), a3, a4, a5, a6);
}

// Both branches fill the same outputs, so callers see one shape whatever the storage-manager
// version. The 16-bit arguments are truncated as in the queries above.
int32_t os_wvasm_get_disk_info(intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4, intptr_t a5,
                               intptr_t a6, intptr_t a7, char *a8, intptr_t a9, char *a10,
                               intptr_t a11, int32_t *a12, int32_t *a13, int32_t *a14, intptr_t a15,
                               intptr_t a16, int32_t *a17, int32_t *a18, intptr_t a19, intptr_t a20,
                               intptr_t a21)
{
    auto w = [](const void *p) { return reinterpret_cast<intptr_t>(p); };
    const uint16_t n2 = static_cast<uint16_t>(a2), n5 = static_cast<uint16_t>(a5),
                   n7 = static_cast<uint16_t>(a7), n9 = static_cast<uint16_t>(a9),
                   n11 = static_cast<uint16_t>(a11);
    int32_t r;
    // Newer clients fill a10 and a13 themselves; a14 then mirrors a12, and a17 and a18 are zeroed
    // after success.
    if (g_asm_version > OS_ASM_VERSION_2_MAX) {
        r = g_asm.get_disk_info(a1, n2, a3, a4, n5, a6, n7, a8, n9, w(a10), n11, w(a12), w(a13),
                                a15, a16, w(a17), w(a18), a19, a20, a21);
        if (r >= 0) {
            if (a14 != nullptr && a12 != nullptr)
                *a14 = *a12;
            if (a17 != nullptr)
                *a17 = 0;
            if (a18 != nullptr)
                *a18 = 0;
        }
        return r;
    }
    // Older clients have no state text or a13 slot, so a14 takes a13's position and, on success,
    // a13 is set to -1, a10 to "NORMAL" and a8 emptied.
    r = g_asm.get_disk_info(a1, n2, a3, a4, n5, a6, n7, a8, n9, 0, 0, w(a12), w(a14), a15, a16,
                            w(a17), w(a18), a19, a20, a21);
    if (r >= 0) {
        if (a13 != nullptr)
            *a13 = -1;
        if (a10 != nullptr)
            strcpy(a10, "NORMAL");
        if (a8 != nullptr)
            a8[0] = '\0';
    }
    return r;
}

/* ---- Redo log and checkpoint calls -------------------------------------------- */

int32_t os_file_rlog_write(const void *buffer, uint32_t length, int64_t min_lsn, int64_t max_lsn,
                           int64_t extra)
{
    // Without a connection nothing is written and 0 is returned; success gives 1, and any negative
    // client code halts the server with the LSN range in the text.
    if (wfs_conn() == 0)
        return 0;
    int32_t r = g_wfs.file_write_log(wfs_conn(), buffer, length, min_lsn, max_lsn, extra);
    if (r >= 0)
        return 1;
    char text[200];
    snprintf(text, sizeof text, "os_wfs_rlog_write error! min_lsn: %lld, max_lsn: %lld, [CODE: %d]",
             static_cast<long long>(min_lsn), static_cast<long long>(max_lsn), r);
    wv_sys_halt(text, r);
}

int32_t os_file_rlog_write_async(void *a, int32_t b, void *c, void *d)
{
    return g_wfs.rlog_write_async(wfs_conn(), a, b, c, d);
}

int32_t os_file_rlog_flush_wait(void *a, void *b, void *c)
{
    return g_wfs.rlog_flush_wait(wfs_conn(), a, b, c);
}

int32_t os_file_get_wfs_ep_lsn(int64_t *lsn_out, int64_t *seq_out)
{
    // Any negative code halts, so reaching the log means both outputs were filled; both pointers
    // must be non-null.
    int32_t r = g_wfs.adjust_ep_lsn(wfs_conn(), lsn_out, seq_out);
    if (r < 0) {
        char text[100];
        snprintf(text, sizeof text, "os_wfs_get_cur_ep_lsn error! [CODE: %d]", r);
        wv_sys_halt(text, r);
    }
    elog_report_ex(ELOG_INFO, "os_file_get_wfs_ep_lsn success. lsn[%lld] seq[%lld]",
                   static_cast<long long>(*lsn_out), static_cast<long long>(*seq_out));
    return r;
}

/* ---- Persistent memory ------------------------------------------------------------ */

int32_t os_pmem_load_lib(void)
{
    // Repeat calls after a successful load do nothing.
    if (g_pmem.lib != nullptr)
        return 1;
    void *lib = wv_dlopen2("libpmem.so");
    if (lib == nullptr)
        lib = wv_dlopen2("libpmem.so.1");
    if (lib == nullptr) {
        elog_report_dlerror("libpmem.so");
        return 0;
    }
    resolve(g_pmem.check_version, lib, "pmem_check_version");
    // pmem_check_version returns null when the library meets the requested version and an error
    // text otherwise.
    const char *msg =
        g_pmem.check_version != nullptr ? g_pmem.check_version(1, 1) : "pmem_check_version missing";
    if (msg != nullptr) {
        elog_report_ex(ELOG_WARNING, "pmem_check_version is failed, error is %s ", msg);
        wv_dlclose(lib);
        // Clearing the table leaves lib null, so the later calls see no library. The load still
        // reports 1, and only a library that cannot be opened gives 0.
        g_pmem = Pmem{};
        return 1;
    }
    resolve(g_pmem.is_pmem, lib, "pmem_is_pmem");
    resolve(g_pmem.map_file, lib, "pmem_map_file");
    resolve(g_pmem.unmap, lib, "pmem_unmap");
    resolve(g_pmem.memcpy_persist, lib, "pmem_memcpy_persist");
    resolve(g_pmem.memcpy_nodrain, lib, "pmem_memcpy_nodrain");
    resolve(g_pmem.drain, lib, "pmem_drain");
    if (g_pmem.map_file == nullptr || g_pmem.unmap == nullptr || g_pmem.memcpy_nodrain == nullptr ||
        g_pmem.drain == nullptr) {
        // A library without the calls the layer makes is as good as none.
        elog_report_ex(ELOG_WARNING, "pmem_check_version is failed, error is %s ",
                       "entry point missing");
        wv_dlclose(lib);
        g_pmem = Pmem{};
        return 1;
    }
    g_pmem.lib = lib;
    return 1;
}

void os_pmem_lib_deinit(void)
{
    if (g_pmem.lib != nullptr)
        wv_dlclose(g_pmem.lib);
    g_pmem = Pmem{};
}

void *os_pmem_map_file(const char *path, size_t *mapped_length_out)
{
    if (g_pmem.lib == nullptr || path == nullptr)
        return nullptr;
    size_t len = 0;
    int is_pmem = 0;
    // With length 0 and no flags, libpmem maps the whole existing file and reports its length and
    // whether it is true persistent memory.
    void *addr = g_pmem.map_file(path, 0, 0, 0, &len, &is_pmem);
    if (addr == nullptr)
        return nullptr;
    // A mapping on ordinary storage is released, and the caller gets null as if mapping failed.
    if (!is_pmem) {
        g_pmem.unmap(addr, len);
        return nullptr;
    }
    if (mapped_length_out != nullptr)
        *mapped_length_out = len;
    return addr;
}

void os_pmem_unmap(void *address, size_t length)
{
    // With no library loaded, or when unmap returns non-zero, the server is halted.
    if (g_pmem.lib != nullptr && g_pmem.unmap(address, length) == 0)
        return;
    elog_report_ex(ELOG_ERROR, "pmem_unmap is failed %d", errno);
    wv_sys_halt("pmem_unmap", -1);
}

// Plain copy from the mapping with no bounds check; the caller keeps offset + length inside the
// mapped length.
int32_t os_pmem_read_by_offset(const void *base, int64_t offset, void *buffer, uint32_t length)
{
    memcpy(buffer, static_cast<const char *>(base) + offset, length);
    return 1;
}

int32_t os_pmem_write_by_offset(void *base, int64_t offset, const void *buffer, uint32_t length)
{
    // Copies without waiting for persistence; data is durable only after os_pmem_flush. The entry
    // is called without a check, so the library must be loaded.
    g_pmem.memcpy_nodrain(static_cast<char *>(base) + offset, buffer, length);
    return 1;
}

void os_pmem_flush(void)
{
    if (g_pmem.drain != nullptr)
        g_pmem.drain();
}

/* ---- I/O statistics -------------------------------------------------------------- */

void os_iostat_init(void *)
{
    // The mutex must exist before the call below, which takes it.
    memset(&g_iostat, 0, sizeof g_iostat);
    os_mutex2_create(&g_iostat.mutex);
    int32_t n = ini_get(WVINI_IDX_WSC_IOSPEED_RECENT_COUNT, 1000);
    // A parameter below 1 falls back to 1000 entries per ring.
    os_iostat_set_recent_count(n >= 1 ? static_cast<uint32_t>(n) : 1000);
}

void os_iostat_deinit(void)
{
    os_mutex2_free(&g_iostat.mutex);
    // Both rings live in the one block that starts at read_ring, so this single free releases the
    // write ring too.
    os_free(g_iostat.read_ring);
    g_iostat.read_ring = g_iostat.write_ring = nullptr;
    g_iostat.ring_size = 0;
}

void os_iostat_set_recent_count(uint32_t count)
{
    // A ring of no entries cannot be recorded into; the rings in place stay.
    if (count < 1)
        return;
    // The 64-bit multiply keeps 2 * count * size from wrapping: count 1000 gives 2000 triples,
    // with write_ring starting at the 1000th.
    auto *block =
        static_cast<os_iostat_triple *>(os_malloc(2ull * count * sizeof(os_iostat_triple)));
    if (block == nullptr)
        return;
    memset(block, 0, 2ull * count * sizeof(os_iostat_triple));
    // The block is built outside the lock and only the pointer swap happens inside. Indices
    // restart at 0, so recent history is dropped.
    os_mutex2_enter(&g_iostat.mutex);
    os_iostat_triple *old = g_iostat.read_ring;
    g_iostat.read_ring = block;
    g_iostat.write_ring = block + count;
    g_iostat.read_index = g_iostat.write_index = 0;
    g_iostat.ring_size = count;
    os_mutex2_exit(&g_iostat.mutex);
    // Freed after the lock is released; a null old block from the first call is passed here as
    // well.
    os_free(old);
}

int32_t os_iostat_get(uint64_t *read_ops, uint64_t *read_pages, uint64_t *read_usec,
                      uint64_t *recent_ops, uint64_t *recent_pages, uint64_t *recent_usec)
{
    uint64_t v[6] = {};
    os_mutex2_enter(&g_iostat.mutex);
    v[0] = g_iostat.single_read.n_ops + g_iostat.multi_read.n_ops;
    v[1] = g_iostat.single_read.n_pages + g_iostat.multi_read.n_pages;
    v[2] = g_iostat.single_read.usec + g_iostat.multi_read.usec;
    // Only entries already written count; read_index is capped at ring_size.
    uint32_t n =
        g_iostat.read_index < g_iostat.ring_size ? g_iostat.read_index : g_iostat.ring_size;
    for (uint32_t i = 0; i < n; i++) {
        v[3] += g_iostat.read_ring[i].n_ops;
        v[4] += g_iostat.read_ring[i].n_pages;
        v[5] += g_iostat.read_ring[i].usec;
    }
    os_mutex2_exit(&g_iostat.mutex);
    // Results are taken under the lock and stored afterwards; a null output is skipped.
    uint64_t *out[6] = {read_ops, read_pages, read_usec, recent_ops, recent_pages, recent_usec};
    for (int i = 0; i < 6; i++)
        if (out[i] != nullptr)
            *out[i] = v[i];
    return 0;
}

int32_t os_iostat_get_ex(os_iostat *copy)
{
    os_mutex2_enter(&g_iostat.mutex);
    // The copy keeps its own mutex rather than the live one. Its ring pointers point at the live
    // rings, not at copies of them.
    os_mutex2 keep = copy->mutex;
    *copy = g_iostat;
    copy->mutex = keep;
    os_mutex2_exit(&g_iostat.mutex);
    return 0;
}

int32_t os_iostat_clear(void)
{
    os_mutex2_enter(&g_iostat.mutex);
    // Only the four running totals are reset; the recent rings and their indices keep their
    // contents.
    g_iostat.single_read = g_iostat.single_write = g_iostat.multi_read = g_iostat.multi_write =
        os_iostat_triple{};
    os_mutex2_exit(&g_iostat.mutex);
    return 0;
}

} // extern "C"
