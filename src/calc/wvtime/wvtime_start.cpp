// Start-up of the value library by its host, and the current-time cache.
#include <string.h>

#include "wv/calc_var.h"
#include "wv/mbs.h"
#include "wv/utl_sys.h"
#include "wv/wvtime_fmt.h"
#include "wv/wvtime_ivl.h"
#include "wv/wvtime_start.h"
#include "wv/xdec.h"

// Aligned so that the value moves as an 8-, a 4- and a 1-byte word.
alignas(16) wvtime global_current_wvtime;
uint32_t global_cur_wvtime_start_word;
uint32_t global_cur_wvtime_end_word;
char global_cur_dt_str[32];
uint32_t global_cur_tick_count;
uint64_t global_cur_local_time;

namespace
{

constexpr int32_t kDatetimeType = 16;

void start_up()
{
    xdec_sys_init();
    wvtime_init_date_str();
    wv_init_mb_char_fun();
    wv_init_mb_char_fun_ex();
}

typedef uint64_t __attribute__((may_alias)) u64a;
typedef uint32_t __attribute__((may_alias)) u32a;

static_assert(sizeof(wvtime) == 13, "the value is 8 + 4 + 1 bytes");

// Atomic word accesses of the 13 bytes, race-free in the C++ memory model:
// the stores release and the loads acquire, so a reader that sees any word
// of a newer value also sees that writer's start word (no fences, which
// ThreadSanitizer cannot follow; on x86 both are plain moves).
void store_value(const wvtime &v)
{
    u64a a;
    u32a b;
    uint8_t c;
    memcpy(&a, &v, 8);
    memcpy(&b, reinterpret_cast<const uint8_t *>(&v) + 8, 4);
    memcpy(&c, reinterpret_cast<const uint8_t *>(&v) + 12, 1);
    uint8_t *dst = reinterpret_cast<uint8_t *>(&global_current_wvtime);
    __atomic_store_n(reinterpret_cast<u64a *>(dst), a, __ATOMIC_RELEASE);
    __atomic_store_n(reinterpret_cast<u32a *>(dst + 8), b, __ATOMIC_RELEASE);
    __atomic_store_n(dst + 12, c, __ATOMIC_RELEASE);
}

// The three words as they lie in the value. Read through this union (the
// compilers this library builds with define reading another member), the
// copy is assembled in the registers that return it; a stack copy stored as
// 8 + 4 + 1 bytes and reloaded in the 8 + 5 bytes of the return registers
// stalls on store forwarding at every read.
union Words {
    wvtime v;
    struct __attribute__((packed)) {
        uint64_t a;
        uint32_t b;
        uint8_t c;
    } w;
};
static_assert(sizeof(Words) == sizeof(wvtime), "the words cover the value");

} // namespace

WV_EXPORT void calc_dll_var_init(int32_t char_code, int32_t case_sensitive, int32_t compatible_mode,
                                 int32_t hh_is_hh24)
{
    global_calc_var.char_code = char_code;
    global_calc_var.case_sensitive = case_sensitive;
    global_calc_var.compatible_mode = compatible_mode;
    global_calc_var.hh_is_hh24 = hh_is_hh24;
    start_up();
}

WV_EXPORT void calc_dll_var_init_for_exe(int32_t char_code, int32_t case_sensitive,
                                         int32_t compatible_mode, int32_t hh_is_hh24,
                                         int32_t time_zone, int32_t datetime_fast_restricts,
                                         int32_t datetime9_mode, int32_t xdec_max40,
                                         int32_t double_to_dec_mode, int32_t ext_case_letters,
                                         int32_t time_text_mode, int32_t rev_by_char)
{
    global_calc_var.char_code = char_code;
    global_calc_var.case_sensitive = case_sensitive;
    global_calc_var.compatible_mode = compatible_mode;
    global_calc_var.hh_is_hh24 = hh_is_hh24;
    global_calc_var.time_zone = static_cast<int16_t>(time_zone);
    global_calc_var.datetime_fast_restricts = datetime_fast_restricts;
    global_calc_var.datetime9_mode = datetime9_mode;
    global_calc_var.xdec_max40 = xdec_max40;
    global_calc_var.double_to_dec_mode = double_to_dec_mode;
    global_calc_var.ext_case_letters = ext_case_letters;
    global_calc_var.time_text_mode = time_text_mode;
    global_calc_var.rev_by_char = rev_by_char;
    start_up();
}

WV_EXPORT wvtime wv_set_current_time(uint64_t word)
{
    const wvtime now = wvtime_now(0);
    __atomic_fetch_add(&global_cur_wvtime_start_word, 1, __ATOMIC_RELAXED);
    store_value(now);
    __atomic_fetch_add(&global_cur_wvtime_end_word, 1, __ATOMIC_RELEASE);
    char text[WVTIME_TEXT_MAX + 1];
    if (wvtime_to_char(&now, kDatetimeType, -1, text) == 0) {
        const size_t n = strnlen(text, sizeof global_cur_dt_str - 1);
        memcpy(global_cur_dt_str, text, n);
        global_cur_dt_str[n] = 0;
    }
    global_cur_tick_count = static_cast<uint32_t>(wv_get_tick_count());
    global_cur_local_time = word;
    return now;
}

WV_EXPORT wvtime *wv_get_current_time(void)
{
    return &global_current_wvtime;
}

WV_EXPORT wvtime wv_get_current_time_with_check(void)
{
    const uint8_t *src = reinterpret_cast<const uint8_t *>(&global_current_wvtime);
    for (;;) {
        const uint32_t end = __atomic_load_n(&global_cur_wvtime_end_word, __ATOMIC_ACQUIRE);
        const uint64_t a = __atomic_load_n(reinterpret_cast<const u64a *>(src), __ATOMIC_ACQUIRE);
        const uint32_t b =
            __atomic_load_n(reinterpret_cast<const u32a *>(src + 8), __ATOMIC_ACQUIRE);
        const uint8_t c = __atomic_load_n(src + 12, __ATOMIC_ACQUIRE);
        const uint32_t start = __atomic_load_n(&global_cur_wvtime_start_word, __ATOMIC_RELAXED);
        if (start == end) {
            Words u;
            u.w.a = a;
            u.w.b = b;
            u.w.c = c;
            return u.v;
        }
    }
}

WV_EXPORT uint64_t wv_get_current_local_time(void)
{
    return global_cur_local_time;
}
