// The data layer's parameter seam answered by the store.
#include "cfg_dll/ini/ini_internal.h"
#include "npar/dl_para.h"
#include "wv/ini_sess.h"
#include "wv/sess_ctx.h"

namespace
{

// The seam's names are the table's rows; a renumbered table must not leave
// the data layer reading another parameter.
static_assert(int32_t(wv::dl::PARA_COMPATIBLE_MODE) == int32_t(WVINI_IDX_COMPATIBLE_MODE));
static_assert(int32_t(wv::dl::PARA_ORA_DATE_FMT) == int32_t(WVINI_IDX_ORA_DATE_FMT));
static_assert(int32_t(wv::dl::PARA_MY_STRICT_TABLES) == int32_t(WVINI_IDX_MY_STRICT_TABLES));
static_assert(int32_t(wv::dl::PARA_NUMBER_MODE) == int32_t(WVINI_IDX_NUMBER_MODE));
static_assert(int32_t(wv::dl::PARA_CHAR_FIX_STORAGE) == int32_t(WVINI_IDX_CHAR_FIX_STORAGE));
static_assert(int32_t(wv::dl::PARA_WPC_MODE) == int32_t(WVINI_IDX_WPC_MODE));
static_assert(int32_t(wv::dl::PARA_CHAR_CHECK_INTEGRATED) ==
              int32_t(WVINI_IDX_CHAR_CHECK_INTEGRATED));
static_assert(int32_t(wv::dl::PARA_SORT_FLAG) == int32_t(WVINI_IDX_SORT_FLAG));
static_assert(int32_t(wv::dl::PARA_SORT_OPT_SIZE) == int32_t(WVINI_IDX_SORT_OPT_SIZE));

// Any index outside the table, negative ones included, gives 0. Otherwise it gives the store's
// value through ini_get_value2, cast to int32_t.
int32_t store_reader(sess_ctx *ctx, int32_t index)
{
    if (index < 0 || uint32_t(index) >= WVINI_ROW_COUNT) {
        return 0;
    }
    return static_cast<int32_t>(ini_get_value2(ctx, uint32_t(index)));
}

// Prefers the session's own copy when the context carries session values, and falls back to the
// store otherwise.
int32_t sess_reader(sess_ctx *ctx, int32_t index)
{
    if (index < 0 || uint32_t(index) >= WVINI_ROW_COUNT) {
        return 0;
    }
    if (ctx != nullptr && ctx->ini_sess != nullptr && ctx->ini_sess->values != nullptr) {
        return ini_get_sess_value(ctx->ini_sess->values, uint32_t(index));
    }
    return static_cast<int32_t>(ini_get_value2(ctx, uint32_t(index)));
}

// The seam is built on sess_reader, while store_reader goes only to para_set_reader.
const wv::dl::HostSeam store_seam{sess_reader, ini_check_work_thrd_stack_overflow,
                                  is_new_lpq_by_env};

} // namespace

// The seam's address is that of a namespace-scope object, so it stays valid for the program's
// life.
void ini_para_seam_install()
{
    wv::dl::para_set_reader(store_reader);
    wv::dl::host_seam_set(&store_seam);
}
