#include "npar/dl_para.h"

#include <atomic>

namespace wv::dl
{

namespace
{

std::atomic<ParaReader> g_reader{nullptr};

} // namespace

int32_t para_default(sess_ctx * /*ctx*/, int32_t index)
{
    // Every parameter the data layer names starts at 0 in the store
    // (COMPATIBLE_MODE none, WPC_MODE no cluster role, the checks off),
    // except that strings compare with regard to case.
    switch (index) {
    case PARA_GLOBAL_STR_CASE_SENSITIVE:
        return 1;
    case PARA_COMPATIBLE_MODE:
    case PARA_ORA_DATE_FMT:
    case PARA_MY_STRICT_TABLES:
    case PARA_NUMBER_MODE:
    case PARA_CHAR_FIX_STORAGE:
    case PARA_WPC_MODE:
    case PARA_CHAR_CHECK_INTEGRATED:
    case PARA_GLOBAL_CHARSET:
    case PARA_LENGTH_IN_CHAR:
    default:
        return 0;
    }
}

int32_t para_get(sess_ctx *ctx, int32_t index)
{
    ParaReader r = g_reader.load(std::memory_order_acquire);
    return r != nullptr ? r(ctx, index) : para_default(ctx, index);
}

ParaReader para_set_reader(ParaReader reader)
{
    return g_reader.exchange(reader, std::memory_order_acq_rel);
}

bool ini_is_mysql_illegal_varchar_cast_digit()
{
    return para_get(nullptr, PARA_COMPATIBLE_MODE) == 4 &&
           (para_get(nullptr, PARA_MY_STRICT_TABLES) & 2) == 0;
}

bool ini_enable_oracle_date_fmt()
{
    return para_get(nullptr, PARA_COMPATIBLE_MODE) == 2 &&
           para_get(nullptr, PARA_ORA_DATE_FMT) == 1;
}

int32_t ini_get_wpc_mode()
{
    return para_get(nullptr, PARA_WPC_MODE);
}

bool is_wpc_sys()
{
    return ini_get_wpc_mode() != 0;
}

int32_t ini_mbstr_get_incmp_flag(sess_ctx *ctx)
{
    if (para_get(ctx, PARA_CHAR_CHECK_INTEGRATED) == 0)
        return 0;
    return para_get(ctx, PARA_COMPATIBLE_MODE) == 7 ? 2 : 1;
}

uint16_t mpp_cfg_get_self_seqno()
{
    // No cluster configuration is read yet: no site number.
    return 0xffff;
}

} // namespace wv::dl
