// The load of the server-side configuration: wv.ini over the built-in
// defaults, the companion files its parameters switch on in their fixed
// order, the cross-checks, and the re-read of wv.ini into the file image.
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "cfg_dll/ini/ini_ext.h"
#include "cfg_dll/ini/ini_internal.h"
#include "cfg_dll/ini/ini_replace.h"
#include "wv/aq_print.h"
#include "wv/elog.h"
#include "wv/ini_load.h"
#include "wv/sess_ctx.h"
#include "wv/wverr.h"

namespace
{

// The records hold lists and grown buffers beside their slots; a load that
// starts over frees them before the record is cleared.
void clear_current()
{
    ini_load_htab_destroy(&global_ini_info);
    ini_file_name_convert_lst_destroy(&global_ini_info.d.file_name_convert);
    for (uint32_t i : {WVINI_IDX_RS_CACHE_TABLES, WVINI_IDX_CLT_CACHE_TABLES, WVINI_IDX_LOAD_TABLE,
                       WVINI_IDX_LOAD_HTABLE, WVINI_IDX_DB_FILE_NAME_CONVERT}) {
        char **ref = static_cast<char **>(ini_slot(&global_ini_info, i));
        const char *lo = reinterpret_cast<const char *>(&global_ini_info);
        char *p = *ref;
        if (p != nullptr && !(p >= lo && p < lo + sizeof global_ini_info)) {
            ini_discard_buffer(p);
        }
        *ref = nullptr;
    }
    memset(&global_ini_info, 0, sizeof global_ini_info);
}

int32_t fail(sess_ctx *ctx, int32_t code, const char *fn)
{
    wverr_stk_push(ctx, code, fn, 5);
    return code;
}

} // namespace

extern "C" {

int32_t wv_ini_path_process(sess_ctx *ctx, const char *text)
{
    static const char fn[] = "wv_ini_path_process";
    if (text == nullptr) {
        return fail(ctx, -103, fn);
    }
    const char *path = text;
    if (const char *eq = strchr(text, '=')) {
        size_t klen = size_t(eq - text);
        // A leading part of "path" (an empty key included) names the path.
        if (klen > 4 || strncasecmp(text, "path", klen) != 0) {
            return fail(ctx, -103, fn);
        }
        path = eq + 1;
    }
    int32_t rc = ini_load_all(ctx, path, 0);
    if (rc >= 0 && ini_cur_u32(WVINI_IDX_TIMER_INI) != 0) {
        return ini_ext.timer_check(ctx);
    }
    return rc;
}

int32_t ini_load_all(sess_ctx *ctx, const char *path, uint32_t wpc_mode)
{
    static const char fn[] = "ini_load_all";
    clear_current();
    ini_mutex_create();
    ini_set_default_value_low(&default_ini_info, wpc_mode);
    int32_t rc = ini_read_info_for_posix(ctx, path, &global_ini_info, 0, wpc_mode);
    if (rc < 0) {
        return fail(ctx, rc, fn);
    }
    elog_dll_set_elog_flag(ini_cur_u32(WVINI_IDX_ELOG_FLAG));
    elog_dll_set_inst_name(global_ini_info.p.instance_name);
    elog_dll_set_gdb_flag(ini_cur_u32(WVINI_IDX_GDB_THREAD_INFO));
    elog_dll_set_ulock_inited(1);
    if (ini_cur_u32(WVINI_IDX_UTHR_FLAG) != 0) {
        ini_set_ini_info_value(&global_ini_info, WVINI_IDX_PARALLEL_POLICY, 0);
    }
    if (ini_cur_u32(WVINI_IDX_TIMER_INI) != 0 && (rc = ini_ext.timer_init(ctx, 0)) < 0) {
        return fail(ctx, rc, fn);
    }
    ini_ext.mal_pre_init();
    if (ini_cur_u32(WVINI_IDX_MAL_INI) != 0) {
        if (ini_cur_u32(WVINI_IDX_NETSVR_SHM_KEY) != 0) {
            aq_fprintf_inner(stderr, "MAL_INI and NETSVR_SHM_KEY cannot set at the same time\n");
            return fail(ctx, -838, fn);
        }
        if ((rc = ini_ext.mal_init(ctx)) < 0) {
            aq_fprintf_inner(stderr, "MAL sys initialization failed!\n");
            return fail(ctx, rc, fn);
        }
    }
    if (ctx != nullptr && (ctx->flags & SESS_FLAG_INI_NO_ARCH) != 0) {
        ini_set_ini_info_value(&global_ini_info, WVINI_IDX_ARCH_INI, 0);
    }
    if ((rc = ini_ext.arch_init(ctx, 1)) < 0) {
        return fail(ctx, rc, fn);
    }
    ini_ext.mpp_clear();
    if (ini_cur_u32(WVINI_IDX_MPP_INI) != 0) {
        if (ini_cur_u32(WVINI_IDX_MAL_INI) == 0) {
            return fail(ctx, -9501, fn);
        }
        if ((rc = ini_ext.mpp_init()) < 0) {
            return fail(ctx, rc, fn);
        }
    }
    if (is_wpc_sys() && (rc = ini_ext.mp_init(ctx)) < 0) {
        return fail(ctx, rc, fn);
    }
    if (ini_cur_u32(WVINI_IDX_WVTHRD_INI) == 1 && (rc = ini_ext.thd_cpu_init(ctx)) < 0) {
        return rc; // passed on as the thread file's reader pushed it
    }
    rc = ini_info_valid(ctx);
    if (ini_cur_u32(WVINI_IDX_WSC_NODE) > 1 && ini_cur_u32(WVINI_IDX_IO_THR_GROUPS) < 32) {
        ini_set_ini_info_value(&global_ini_info, WVINI_IDX_IO_THR_GROUPS, 32);
    }
    if (rc < 0) {
        wverr_stk_push(ctx, rc, fn, 5);
    }
    return rc;
}

int32_t ini_read_tmp_ini_info(sess_ctx *ctx)
{
    char path[257];
    memcpy(path, global_ini_info.d.ini_path, sizeof path);
    path[sizeof path - 1] = '\0';
    return ini_read_info_for_posix(ctx, path, &temp_ini_info, 1, ini_cur_u32(WVINI_IDX_WPC_MODE));
}

int32_t ini_gen_tmp_ini_file(const char *path)
{
    static const char fn[] = "ini_gen_tmp_ini_file";
    // A context of the calling thread for the reader's error stack entries;
    // the host's random generator is left alone.
    sess_ctx own{};
    own.sess_no = -1;
    ini_enter();
    int32_t rc = ini_read_tmp_ini_info(&own);
    if (rc < 0) {
        ini_leave();
        return rc;
    }
    std::string text;
    rc = ini_gen_text(text);
    if (rc == 0) {
        rc = ini_file_replace(path, text.data(), text.size());
    }
    ini_leave();
    if (rc < 0) {
        wverr_stk_push(nullptr, rc, fn, 5);
        return rc;
    }
    return 0;
}

} // extern "C"
