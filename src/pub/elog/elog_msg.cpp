// Numbered and translated messages of the event log, the Chinese line
// prefixes, and the watch list of error codes.
#include <stdlib.h>
#include <string.h>

#include "pub/elog/elog_internal.h"
#include "wv/utl_str.h"
#include "wv/utl_sys.h"
#include "wv/wv_ecode.h"

// Maps a message number to its row in elog_arr, holding -1 where no row has that number. It is
// null until elog_sel_arr_create publishes it, and it is never rebuilt afterwards.
int32_t *elog_sel_arr = nullptr;
// The watch list of error codes. elog_wverr_set and elog_wverr_clear change it only between
// elog_enter and elog_leave, while elog_try_report_wverr reads it without taking that lock.
elog_err_t g_elog_err = {};

using namespace wv::elog;

namespace
{

// GB18030 bytes of the words for process and thread.
constexpr char kProcessCn[] = "\xbd\xf8\xb3\xcc"; // Simplified
constexpr char kThreadCn[] = "\xcf\xdf\xb3\xcc";
constexpr char kProcessTw[] = "\xdf\x4d\xb3\xcc"; // Traditional
constexpr char kThreadTw[] = "\xbe\x80\xb3\xcc";

// The Simplified text in use of an informational row, when the language flag
// asks for it and the caller's argument count is the row's.
const char *info_text(int32_t info_row, int32_t n_args)
{
    // Any language flag other than 1, and any row outside the table, yields null, so the caller
    // keeps its English format.
    if (global_elog_var.language != 1 || info_row < 0 || info_row >= ELOG_INFO_ARR_COUNT)
        return nullptr;
    const elog_info_item_t &row = elog_info_arr[info_row];
    // The translated text is used only when the row's argument count equals the caller's, so the
    // chosen format and the passed arguments agree in count.
    if (n_args < 0 || row.n_args != static_cast<uint32_t>(n_args))
        return nullptr;
    // Null until elog_info_arr_init fills it, and also when its conversion failed; either way the
    // English format stays in use.
    return row.cn_in_use;
}

// translate: the informational row info_row may replace the English format.
void st_report_v(int32_t number, int32_t n_args, int32_t print, bool translate, int32_t info_row,
                 va_list args)
{
    if (!enabled())
        return;
    // This acquire load pairs with the exchange in elog_sel_arr_create, so a non-null table is
    // seen fully filled. Before that call, every numbered message is dropped.
    const int32_t *sel = __atomic_load_n(&elog_sel_arr, __ATOMIC_ACQUIRE);
    if (sel == nullptr || number < 0 || number >= ELOG_SEL_COUNT)
        return;
    int32_t row = sel[number];
    if (row < 0)
        return;
    const elog_item_t &item = elog_arr[row];
    // A call whose count differs from the row's is dropped rather than formatted.
    if (n_args < 0 || static_cast<uint32_t>(n_args) != item.n_args)
        return;
    const char *fmt = item.fmt;
    if (translate) {
        const char *cn = info_text(info_row, n_args);
        if (cn != nullptr)
            fmt = cn;
    }
    elog_report_low(number, static_cast<int32_t>(item.level), print, fmt, nullptr, args);
}

// Converts len bytes of text through a conversion slot into dst (capacity
// bytes with the terminator). false when the slot is empty or fails.
bool convert(elog_hook_convert_t fn, const char *text, size_t len, int32_t cp, char *dst,
             uint32_t capacity)
{
    if (fn == nullptr || capacity == 0)
        return false;
    uint32_t w1 = 0, w2 = 0, out_len = 0;
    // One byte of capacity is held back for the terminator. A reported out_len beyond that room is
    // clamped below, so with capacity 16 and out_len 20 the terminator still lands at index 15.
    if (fn(text, static_cast<uint32_t>(len), cp, dst, capacity - 1, &w1, &w2, &out_len) != 0)
        return false;
    dst[out_len < capacity - 1 ? out_len : capacity - 1] = '\0';
    return true;
}

// Sets one prefix from its GB18030 word; a conversion that cannot be made
// leaves the prefix as it was, so lines stay readable.
void set_prefix(char (&prefix)[ELOG_PREFIX_SIZE], const char *gb, int32_t mode)
{
    char local[ELOG_PREFIX_SIZE];
    char big5[ELOG_PREFIX_SIZE];
    const char *use = gb;
    // Mode 1 converts the word to the local code page, and mode 3 then converts that to Big5. Any
    // other mode copies the GB18030 bytes as they are.
    if (mode == 1 || mode == 3) {
        if (!convert(global_elog_hook.cvt_to_local, gb, 4, ELOG_PG_GB18030, local, sizeof(local)))
            return;
        use = local;
        if (mode == 3) {
            if (!convert(global_elog_hook.cvt_from_local, local, strlen(local), ELOG_PG_BIG5, big5,
                         sizeof(big5)))
                return;
            use = big5;
        }
    }
    // Both local and big5 have the prefix's size and are terminated by convert, and the GB18030
    // words are four bytes plus the terminator.
    strcpy(prefix, use);
}

} // namespace

extern "C" {

int32_t elog_sel_arr_create(void)
{
    if (__atomic_load_n(&elog_sel_arr, __ATOMIC_ACQUIRE) != nullptr)
        return EC_SUCCESS;
    auto *sel = static_cast<int32_t *>(malloc(sizeof(int32_t) * ELOG_SEL_COUNT));
    if (sel == nullptr)
        return EC_OUT_OF_MEMORY;
    for (int32_t i = 0; i < ELOG_SEL_COUNT; i++)
        sel[i] = -1;
    // Numbers at or beyond ELOG_SEL_COUNT get no slot. If two rows shared a number, the later row
    // would win.
    for (int32_t i = 0; i < ELOG_ARR_COUNT; i++)
        if (elog_arr[i].number < ELOG_SEL_COUNT)
            sel[elog_arr[i].number] = i;
    int32_t *expected = nullptr;
    // When another thread published first, this copy is freed and theirs stays in use; both calls
    // return success.
    if (!__atomic_compare_exchange_n(&elog_sel_arr, &expected, sel, false, __ATOMIC_ACQ_REL,
                                     __ATOMIC_ACQUIRE))
        free(sel);
    return EC_SUCCESS;
}

void elog_st_report(int32_t number, int32_t n_args, ...)
{
    va_list args;
    va_start(args, n_args);
    st_report_v(number, n_args, 0, false, 0, args);
    va_end(args);
}

void elog_st_report_print(int32_t number, int32_t n_args, ...)
{
    va_list args;
    va_start(args, n_args);
    st_report_v(number, n_args, 1, false, 0, args);
    va_end(args);
}

void elog_st_report_cn(int32_t number, int32_t info_row, int32_t n_args, ...)
{
    va_list args;
    va_start(args, n_args);
    st_report_v(number, n_args, 0, true, info_row, args);
    va_end(args);
}

void elog_info_report(int32_t info_row, int32_t print, int32_t n_args, const char *fmt, ...)
{
    if (!enabled() || fmt == nullptr)
        return;
    const char *cn = info_text(info_row, n_args);
    va_list args;
    va_start(args, fmt);
    // The informational row is passed on as the message number.
    elog_report_low(info_row, ELOG_INFO, print, cn != nullptr ? cn : fmt, nullptr, args);
    va_end(args);
}

void elog_report_for_wsc(const char *prefix, const char *fmt, ...)
{
    if (!enabled() || fmt == nullptr)
        return;
    char text[ELOG_MSG_MAX + 1];
    va_list args;
    va_start(args, fmt);
    // The text is cut to ELOG_MSG_MAX bytes, then reported as the second of the two arguments of
    // ELOG_EID_WSC_INFO.
    wv_vsnprintf(text, sizeof(text), fmt, args);
    va_end(args);
    elog_st_report(ELOG_EID_WSC_INFO, 2, prefix != nullptr ? prefix : "", text);
}

int32_t elog_report_dlerror(const char *library)
{
    const char *err = wv_dlerror();
    elog_report_ex(ELOG_WARNING, "fail to load %s, %s", library != nullptr ? library : "",
                   err != nullptr ? err : "");
    // The error text is released after the report; the result is 0 whether or not anything was
    // reported.
    wv_dlmsg_free(err);
    return 0;
}

uint32_t elog_arr_get_count(void)
{
    return ELOG_ARR_COUNT;
}

const elog_item_t *elog_get_item(uint32_t i)
{
    return i < ELOG_ARR_COUNT ? &elog_arr[i] : nullptr;
}

void elog_set_header_prefix_cn(int32_t traditional, int32_t mode)
{
    set_prefix(elog_process_name_prefix, traditional != 0 ? kProcessTw : kProcessCn, mode);
    set_prefix(elog_thread_name_prefix, traditional != 0 ? kThreadTw : kThreadCn, mode);
}

void elog_info_arr_init(int32_t mode)
{
    elog_hook_convert_t to_local = global_elog_hook.cvt_to_local;
    elog_hook_convert_t from_local = global_elog_hook.cvt_from_local;
    for (elog_info_item_t &row : elog_info_arr) {
        // Rows lacking either text are skipped and keep their texts in use as they were.
        if (row.cn == nullptr || row.tw == nullptr)
            continue;
        // In mode 1 both texts are converted to the local code page. A failed conversion leaves
        // the text null, so the English format is used for that row.
        if (mode == 1) {
            row.cn_in_use = convert(to_local, row.cn, strlen(row.cn), ELOG_PG_GB18030, row.buf_cn,
                                    sizeof(row.buf_cn))
                                ? row.buf_cn
                                : nullptr;
            row.tw_in_use = convert(to_local, row.tw, strlen(row.tw), ELOG_PG_GB18030, row.buf_tw,
                                    sizeof(row.buf_tw))
                                ? row.buf_tw
                                : nullptr;
            continue;
        }
        // In other modes the Simplified bytes are used unconverted. The Traditional text goes
        // through the local code page to Big5, and both steps must succeed.
        row.cn_in_use = row.cn;
        bool ok = convert(to_local, row.tw, strlen(row.tw), ELOG_PG_GB18030, row.buf_tw,
                          sizeof(row.buf_tw)) &&
                  convert(from_local, row.buf_tw, strlen(row.buf_tw), ELOG_PG_BIG5, row.buf_tw_big5,
                          sizeof(row.buf_tw_big5));
        row.tw_in_use = ok ? row.buf_tw_big5 : nullptr;
    }
}

/* ---- Watch list ---- */

int32_t elog_wverr_set(int32_t code, int32_t mode)
{
    elog_err_t &w = g_elog_err;
    int32_t rc = EC_SUCCESS;
    elog_enter();
    if (mode == ELOG_WVERR_LOG || mode == ELOG_WVERR_HALT) {
        // The mode belongs to the whole list, so the last call with LOG or HALT sets it for every
        // listed code.
        w.mode = static_cast<uint16_t>(mode);
        bool listed = false;
        for (uint16_t i = 0; i < w.count; i++)
            listed = listed || w.codes[i] == code;
        // A full list returns EC_ELOG_ERR_MAX even when the code is already listed, and the mode
        // change above is kept. Any mode other than LOG or HALT removes the code instead.
        if (w.count >= ELOG_ERR_MAX)
            rc = EC_ELOG_ERR_MAX;
        else if (!listed)
            w.codes[w.count++] = code;
    } else {
        for (uint16_t i = 0; i < w.count; i++) {
            if (w.codes[i] == code) {
                // Removal moves the last code into the freed slot, so the list keeps no order.
                w.codes[i] = w.codes[w.count - 1];
                w.count--;
                break;
            }
        }
    }
    elog_leave();
    return rc;
}

void elog_wverr_clear(void)
{
    elog_enter();
    // Only the count is reset; the stored codes remain in the array.
    g_elog_err.count = 0;
    elog_leave();
}

uint32_t elog_wverr_arr_get(int32_t **out_codes)
{
    // This hands out the shared array itself, read without the lock.
    if (out_codes != nullptr)
        *out_codes = g_elog_err.codes;
    return g_elog_err.count;
}

void elog_try_report_wverr(int32_t code, const char *source, int32_t line)
{
    const elog_err_t &w = g_elog_err;
    uint16_t n = __atomic_load_n(&w.count, __ATOMIC_RELAXED);
    // The count is read without the lock and clamped, so the loop never walks past the array.
    if (n > ELOG_ERR_MAX)
        n = ELOG_ERR_MAX;
    for (uint16_t i = 0; i < n; i++) {
        if (w.codes[i] != code)
            continue;
        uint16_t mode = w.mode;
        elog_report_ex(ELOG_WARNING, "wverr, code[%d] file_name[%s : line %d], elog_mode[%d]", code,
                       source != nullptr ? source : "", line, mode);
        // With LOG the first match is reported once; with HALT the report is followed by
        // wv_sys_halt.
        if (mode == ELOG_WVERR_LOG)
            return;
        wv_sys_halt("halt in elog_try_report_wverr", EC_INTERNAL_ERROR);
    }
}

} // extern "C"
