// The temporary tablespace's control file wvtemp.ctl: its own registry and
// lock, the get, flush and free sequence, and the per-node file names of a
// shared-storage cluster. Reading and writing are those of wv.ctl.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "cfg_dll/ctl/ctl_internal.h"
#include "cfg_dll/ctl/ctl_reg.h"
#include "wv/ctl.h"
#include "wv/elog.h"
#include "wv/ini.h"
#include "wv/ini_idx.h"
#include "wv/os_file.h"
#include "wv/os_mutex.h"

extern "C" {

// Registers with the ini layer before the temporary registry is set up; temp_ctl_sys_destory only
// calls ctl_reg_temp_destroy and does not undo the registration.
void temp_ctl_sys_init(void)
{
    ctl_internal_register_with_ini();
    ctl_reg_temp_init();
}

void temp_ctl_sys_destory(void)
{
    ctl_reg_temp_destroy();
}

ctl_sys *temp_ctl_sys_get(void)
{
    return ctl_reg_temp();
}

void temp_ctl_sys_enter(void)
{
    // The same lock is taken by temp_ctl_info_get_low and, on success, released only by
    // temp_ctl_info_destory.
    os_mutex2_enter(static_cast<os_mutex2 *>(ctl_reg_temp()->lock));
}

void temp_ctl_sys_exit(void)
{
    os_mutex2_exit(static_cast<os_mutex2 *>(ctl_reg_temp()->lock));
}

int32_t temp_ctl_sys_file_exist(const char *path)
{
    return ctl_reg_exist(ctl_reg_temp(), path);
}

void temp_ctl_sys_add_file(const char *path, int32_t force)
{
    ctl_reg_add(ctl_reg_temp(), path, force);
}

// Rewrites each registered path to the same directory with the file name wvtemp<seqno>.ctl. For
// example, /data/wvtemp.ctl with seqno 3 becomes /data/wvtemp3.ctl, and a bare wvtemp.ctl becomes
// ./wvtemp3.ctl. A path that fails keeps its old name while the rest are still rewritten, and the
// last failure's code is returned.
int32_t temp_ctl_path_adjust_for_wsc(sess_ctx *ctx)
{
    const uint32_t seqno = ini_get_value2(ctx, WVINI_IDX_WSC_SEQNO);
    int32_t r = 0;
    temp_ctl_sys_enter();
    for (ctl_path_node *n = ctl_reg_temp()->head; n != nullptr; n = n->next) {
        const char *slash = strrchr(n->path, '/');
        std::string dir = slash == nullptr ? std::string(".")
                                           : std::string(static_cast<const char *>(n->path), slash);
        char name[32];
        snprintf(name, sizeof name, "wvtemp%u.ctl", seqno);
        std::string full = dir + "/" + name;
        if (full.size() > 256) {
            // The path stays as it was rather than being cut to a wrong one.
            r = -4552;
            continue;
        }
        char *copy = strdup(full.c_str());
        if (copy == nullptr) {
            r = -503;
            continue;
        }
        free(n->path);
        n->path = copy;
    }
    temp_ctl_sys_exit();
    return r;
}

// Returns 0 with the registry lock still held; the caller must pass the result to
// temp_ctl_info_destory to release it. On failure the lock is released here. With halt_mode 0,
// paths that do not exist are skipped, and the first path whose read returns 0 is used.
int32_t temp_ctl_info_get_low(ctl_info **out, int32_t halt_mode)
{
    temp_ctl_sys_enter();
    *out = nullptr;
    for (ctl_path_node *n = ctl_reg_temp()->head; n != nullptr; n = n->next) {
        if (halt_mode == 0 && !os_file_is_exist(n->path))
            continue;
        if (ctl_read_from_file(n->path, out, halt_mode) == 0)
            return 0;
    }
    temp_ctl_sys_exit();
    return -105;
}

int32_t temp_ctl_info_get(ctl_info **out)
{
    int32_t r = temp_ctl_info_get_low(out, 0);
    // Up to five retries, each preceded by g_sleep(500), so six reads in all before the halt.
    for (int i = 0; r < 0 && i < 5; i++) {
        wv::ctl::g_sleep(500);
        r = temp_ctl_info_get_low(out, 0);
    }
    if (r < 0)
        wv_sys_halt("temp_ctl_info_get failed! check if wvtemp.ctl is exist? check wvserver user "
                    "has privilege to access wvtemp.ctl?",
                    ctl_reg_halt_code());
    return r;
}

// Writes info to every registered path and takes no lock itself. A path whose write fails is
// dropped from the registry, so later flushes skip it. The process halts with the last error only
// when no path took the write; otherwise it returns 0.
int32_t temp_ctl_info_flush_low(sess_ctx *ctx, ctl_info *info)
{
    ctl_sys *reg = ctl_reg_temp();
    int32_t last = 0;
    bool written = false;
    for (ctl_path_node *n = reg->head; n != nullptr;) {
        // next is saved first because n can be dropped from the list below.
        ctl_path_node *next = n->next;
        int32_t r = ctl_write_to_file(ctx, n->path, info);
        if (r < 0) {
            last = r;
            ctl_reg_drop(reg, n);
        } else {
            written = true;
        }
        n = next;
    }
    if (!written)
        wv_sys_halt("temp_ctl_info_flush_low failed!", last);
    return 0;
}

void temp_ctl_info_destory(ctl_info *info)
{
    // A null info never took the lock through temp_ctl_info_get_low, so nothing is released.
    if (info == nullptr)
        return;
    ctl_info_destory_low(info);
    temp_ctl_sys_exit();
}

} // extern "C"
