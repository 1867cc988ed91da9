#include "npar/dl_para.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

// glibc: the initial thread's stack pointer at start-up (weak: absent
// elsewhere).
extern "C" __attribute__((weak)) void *__libc_stack_end;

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
    bool known = false; // low and high measured
    bool floor_known = false;
    uintptr_t floor = UINTPTR_MAX; // above it the margin is left for certain
    uintptr_t low = 0;
    uintptr_t high = 0;
};
thread_local StackSpan t_stack;

// Recursion that passes this much of the stack's end is refused.
constexpr uintptr_t kStackMargin = 256 * 1024;

// The initial thread's stack is measured by reading /proc/self/maps, which
// on some hosts costs milliseconds, more than the sort that asks. Its end
// lies the stack limit below the top of its mapping, and that top at most
// the start-up arguments above the start-up stack pointer: the kernel keeps
// them to a quarter of the limit (at least 128 KiB), to which the auxiliary
// vector's few strings add. A stack pointer above that end plus the margin
// needs no measure. UINTPTR_MAX where this cannot be told: another thread,
// no limit or a very large one, or no start-up pointer.
uintptr_t floor_without_measure()
{
    if (&__libc_stack_end == nullptr || __libc_stack_end == nullptr ||
        syscall(SYS_gettid) != getpid())
        return UINTPTR_MAX;
    // The kernel leaves at least 128 MiB between the stack and the mappings
    // below it; a limit raised past that since start-up could let the stack
    // meet a mapping before its limit, which only the measure sees.
    rlimit rl;
    if (getrlimit(RLIMIT_STACK, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY ||
        rl.rlim_cur > (uintptr_t{128} << 20))
        return UINTPTR_MAX;
    const uintptr_t top = reinterpret_cast<uintptr_t>(__libc_stack_end);
    const uintptr_t args = std::max<uintptr_t>(rl.rlim_cur / 4, 128 * 1024) + 64 * 1024;
    if (top > UINTPTR_MAX - args - kStackMargin)
        return UINTPTR_MAX;
    const uintptr_t end_high = top + args + kStackMargin;
    return end_high > rl.rlim_cur ? end_high - rl.rlim_cur : 0;
}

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
    char here;
    const uintptr_t sp = reinterpret_cast<uintptr_t>(&here);
    if (!t_stack.known) {
        if (!t_stack.floor_known) {
            t_stack.floor = floor_without_measure();
            t_stack.floor_known = true;
        }
        if (sp > t_stack.floor)
            return 0;
    }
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
