/*
 * Holds the process-wide calculation settings and host hooks, with exported C entry points that
 * change some settings, read the clock and the session time zone, and build, compare and add
 * 64-bit ddword values. The setters store one aligned word each with a relaxed atomic store. The
 * time-zone lookup prefers the session's own zone and otherwise falls back on the global setting.
 * A ddword packs two 32-bit halves, and two reserved all-ones patterns act as its max and min
 * sentinels.
 */
#include "wv/calc_var.h"

#include <time.h>

#include "wv/elog.h"
#include "wv/sess_ctx.h"

// time_zone starts at the not-set marker 1000 (kZoneNotSet), which wvtime_get_timezone replaces
// with its default.
calc_var global_calc_var = {
    .char_code = 0,
    .case_sensitive = 0,
    .compatible_mode = 0,
    .hh_is_hh24 = 0,
    .time_zone = 1000,
    .data_validate = 0,
    .datetime_fast_restricts = 0,
    .datetime9_mode = 1,
    .xdec_max40 = 1,
    .double_to_dec_mode = 1,
    .ext_case_letters = 1,
    .time_text_mode = 0,
    .rev_by_char = 1,
    .xdec2double_mode = 1,
};

calc_hook global_calc_hook = {nullptr, nullptr, nullptr, nullptr};

const ddword ddword_zero = 0;
// These are sentinels for ddword_cmp. Max is the all-ones value and min is the value just below
// it, yet ddword_cmp places min below every other value.
const ddword ddword_max = 0xFFFFFFFFFFFFFFFFull;
const ddword ddword_min = 0xFFFFFFFFFFFFFFFEull;

namespace
{
// The setters may run while other threads read the settings: one aligned
// word each, which a reader sees whole, old or new.
void store_setting(int32_t *field, int32_t value)
{
    __atomic_store_n(field, value, __ATOMIC_RELAXED);
}

constexpr int16_t kZoneNotSet = 1000;
constexpr int16_t kDefaultZone = 480; // +08:00

uint32_t high_half(ddword v)
{
    return static_cast<uint32_t>(v >> 32);
}
uint32_t low_half(ddword v)
{
    return static_cast<uint32_t>(v);
}
} // namespace

extern "C" {

WV_EXPORT void calc_dll_set_data_validate(int32_t level)
{
    store_setting(&global_calc_var.data_validate, level);
}

WV_EXPORT void calc_dll_set_datetime_fast_restricts(int32_t value)
{
    store_setting(&global_calc_var.datetime_fast_restricts, value);
}

WV_EXPORT void calc_dll_set_xdec2double_mode(int32_t mode)
{
    store_setting(&global_calc_var.xdec2double_mode, mode);
}

WV_EXPORT void calc_dll_hook_init(void *host_word1, void *host_word2,
                                  calc_hash_create_fn hash_create_fn,
                                  calc_hash_free_fn hash_free_fn)
{
    global_calc_hook.host_word1 = host_word1;
    global_calc_hook.host_word2 = host_word2;
    global_calc_hook.hash_create_fn = hash_create_fn;
    global_calc_hook.hash_free_fn = hash_free_fn;
}

WV_EXPORT int64_t wv_local_time(void)
{
    const time_t now = time(nullptr);
    // time() returns -1 on failure, so a negative result halts the process instead of reaching
    // callers.
    if (now < 0) {
        wv_sys_halt("Invalid local time", -1);
    }
    return static_cast<int64_t>(now);
}

WV_EXPORT int32_t wvtime_get_timezone(sess_ctx *ctx)
{
    if (ctx != nullptr && ctx->mem_sess != nullptr) {
        return static_cast<uint16_t>(ctx->mem_sess->time_zone);
    }
    const int16_t zone = global_calc_var.time_zone;
    // Without a session the global zone is used, and the marker 1000 is mapped to 480 (+08:00). A
    // negative zone such as -300 comes back as its 16-bit pattern, 65236.
    return static_cast<uint16_t>(zone == kZoneNotSet ? kDefaultZone : zone);
}

WV_EXPORT ddword ddword_create(uint32_t high, uint32_t low)
{
    return (static_cast<ddword>(high) << 32) | low;
}

WV_EXPORT ddword ddword_zero_create(void)
{
    return ddword_zero;
}

WV_EXPORT ddword ddword_max_create(void)
{
    return ddword_max;
}

WV_EXPORT ddword ddword_min_create(void)
{
    return ddword_min;
}

WV_EXPORT int32_t ddword_cmp(ddword a, ddword b)
{
    if (a == b) {
        return 0;
    }
    // Values below 2^32 are compared by their low halves alone.
    if (high_half(a) == 0 && high_half(b) == 0) {
        return low_half(a) < low_half(b) ? -1 : 1;
    }
    // The two sentinels share the all-ones high half; they are ordered by
    // name before the plain comparison would put max just above min.
    if (a == ddword_max || b == ddword_min) {
        return 1;
    }
    if (a == ddword_min || b == ddword_max) {
        return -1;
    }
    // Any other pair falls back on the plain unsigned order.
    return a < b ? -1 : 1;
}

WV_EXPORT ddword ddword_add(ddword a, uint32_t n)
{
    const uint32_t low = low_half(a);
    // low > ~n holds exactly when low + n passes 2^32 - 1, so it gives the carry. For example, low
    // 0xFFFFFFFF plus n 1 gives high + 1 and low 0.
    const uint32_t high = high_half(a) + (low > ~n ? 1u : 0u);
    return ddword_create(high, low + n);
}

} // extern "C"
