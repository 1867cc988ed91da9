#include "npar/dl_para.h"

#include <pthread.h>

#include <atomic>

namespace wv::dl
{

namespace
{

std::atomic<ParaReader> g_reader{nullptr};
std::atomic<SiteReader> g_site{nullptr};

int32_t sess_value_default(sess_ctx *ctx, int32_t index)
{
    return para_get(ctx, index);
}

int32_t new_lpq_default(sess_ctx * /*ctx*/)
{
    return 0;
}

const HostSeam g_default_seam{sess_value_default, stack_exhausted_default, new_lpq_default};
std::atomic<const HostSeam *> g_seam{nullptr};

struct StackSpan {
    bool known = false;
    uintptr_t low = 0;
    uintptr_t high = 0;
};
thread_local StackSpan t_stack;

// Recursion that passes this much of the stack's end is refused.
constexpr uintptr_t kStackMargin = 256 * 1024;

} // namespace

int32_t para_default(sess_ctx * /*ctx*/, int32_t index)
{
    // Every parameter the data layer names starts at 0 in the store
    // (COMPATIBLE_MODE none, WPC_MODE no cluster role, the checks off),
    // except that strings compare with regard to case.
    switch (index) {
    case PARA_GLOBAL_STR_CASE_SENSITIVE:
        return 1;
    case PARA_CLOB_MAX_CALC_LEN:
        return 20480; // kilobytes
    case PARA_BP_ITEM_MAXSIZE:
        return 100; // kilobytes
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

const HostSeam &host_seam()
{
    const HostSeam *s = g_seam.load(std::memory_order_acquire);
    return s != nullptr ? *s : g_default_seam;
}

const HostSeam *host_seam_set(const HostSeam *seam)
{
    return g_seam.exchange(seam, std::memory_order_acq_rel);
}

int32_t stack_exhausted_default(sess_ctx * /*ctx*/)
{
    if (!t_stack.known) {
        t_stack.known = true;
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            void *addr = nullptr;
            size_t size = 0;
            if (pthread_attr_getstack(&attr, &addr, &size) == 0) {
                t_stack.low = reinterpret_cast<uintptr_t>(addr);
                t_stack.high = t_stack.low + size;
            }
            pthread_attr_destroy(&attr);
        }
    }
    if (t_stack.high == 0)
        return 0;
    char here;
    uintptr_t sp = reinterpret_cast<uintptr_t>(&here);
    return sp < t_stack.low + kStackMargin ? 1 : 0;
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
    SiteReader r = g_site.load(std::memory_order_acquire);
    return r != nullptr ? static_cast<uint16_t>(r()) : 0xffff;
}

SiteReader site_set_reader(SiteReader reader)
{
    return g_site.exchange(reader, std::memory_order_acq_rel);
}

} // namespace wv::dl
