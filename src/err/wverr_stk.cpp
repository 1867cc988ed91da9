// The per-session error stack: pushes with their catalogue messages, the
// encoded form that carries a stack to another process, and the report and
// dump a host prints.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <string_view>

#include "base/codec.h"
#include "err/wverr_internal.h"
#include "wv/elog.h"
#include "wv/mout.h"
#include "wv/os_mem.h"
#include "wv/wv_codepage.h"
#include "wv/wv_ecode.h"

namespace wv::err
{
namespace
{

// Codes that a backup or restore raises to steer its processes; never kept.
constexpr int32_t kBackupStop = -8067;
constexpr int32_t kBackupRunning = 610;
// Codes whose message may come from an entry of source kind 1 (SBT).
constexpr int32_t kSbtFirst = -10035;
constexpr int32_t kSbtLast = -10000;
// Bytes of an encoded entry besides its two texts.
constexpr size_t kEntryFixed = 9;
constexpr size_t kMaxU16 = 0xFFFF;

wverr_stk *stack_of(sess_ctx *session)
{
    return session != nullptr ? session->err_stk : nullptr;
}

// Entries in use; a count beyond the array is never trusted.
uint32_t item_count(const wverr_stk *st)
{
    return std::min<uint32_t>(st->n_items, WVERR_STK_MAX);
}

// The code page a session's texts are shown in; one the converter does not
// serve is taken as GB18030, the form the catalogue's Chinese texts are kept in.
int32_t session_cp(const wverr_stk *st)
{
    return (st->code_page >= PG_UTF8 && st->code_page <= PG_ISO_8859_11) ? st->code_page
                                                                         : PG_GB18030;
}

// Whether the session's texts differ from the UTF-8 messages of the stack.
bool shows_local(const wverr_stk *st)
{
    return st->language != MOUT_LANG_EN && st->code_page != PG_UTF8;
}

// The hundred-and-first entry starts the stack again.
void restart_if_full(wverr_stk *st)
{
    if (st->n_items >= WVERR_STK_MAX) {
        st->n_items = 0;
        st->pool_used = 0;
    }
}

// A terminated copy in the pool, or null when it does not fit.
char *pool_copy(wverr_stk *st, const char *text, size_t len)
{
    if (st->pool_used + len + 1 > WVERR_POOL_USE_MAX)
        return nullptr;
    char *dst = st->pool + st->pool_used;
    if (len > 0)
        memcpy(dst, text, len);
    dst[len] = '\0';
    st->pool_used = static_cast<uint16_t>(st->pool_used + len + 1);
    return dst;
}

void push_item(wverr_stk *st, int32_t code, const char *name, uint8_t kind, const char *msg,
               size_t msg_len)
{
    restart_if_full(st);
    if (st->n_items == 0 || st->items[st->n_items - 1].code != code)
        elog_try_report_wverr(code, name, 0);
    wverr_item &it = st->items[st->n_items];
    it.func_name = name;
    it.code = code;
    it.type = kind;
    it.msg = msg != nullptr ? pool_copy(st, msg, msg_len) : nullptr;
    st->n_items++;
}

bool in_pool(const wverr_stk *st, const char *p)
{
    return p >= st->pool && p < st->pool + WVERR_POOL_SIZE;
}

bool same_name(const char *a, const char *b)
{
    if (a == nullptr || b == nullptr)
        return a == b;
    return strcasecmp(a, b) == 0;
}

// The stack of a session that may take a report of code, or null.
wverr_stk *report_target(sess_ctx *session, int32_t code)
{
    if (!catalogue_ready() || code == kBackupStop || code == kBackupRunning)
        return nullptr;
    wverr_stk *st = stack_of(session);
    if (st == nullptr)
        return nullptr;
    if (code != 0) {
        for (uint32_t i = 0; i < item_count(st); i++)
            if (st->items[i].code == code && st->items[i].msg != nullptr)
                return nullptr;
    }
    return st;
}

// Pushes the catalogue text of a row with n arguments as the message.
void push_catalogue(wverr_stk *st, uint8_t kind, int32_t code, const char *name,
                    const wverr_inf *inf, const char *const *args, int n)
{
    char msg[WVERR_MSG_MAX];
    TextOut out(msg, sizeof msg, PG_UTF8, wv::fit_chars);
    const char *text = utf8_text(stored_row(inf), st->language);
    expand(out, text, args, n, st->code_page == PG_UTF8 ? PG_UTF8 : session_cp(st));
    push_item(st, code, name, kind, msg, out.len());
}

// The numbers of wverr_report_int_ex and wverr_report_ulint_ex as the
// catalogue text's arguments; a row that takes another number of arguments
// gets no text.
template <class T>
int32_t report_numbers(sess_ctx *session, uint8_t kind, int32_t code, const char *name, int32_t n,
                       va_list args, const char *format)
{
    wverr_stk *st = report_target(session, code);
    if (st == nullptr)
        return code;
    n = std::clamp(n, 0, 3);
    char nums[3][WVERR_NUM_BUF_SIZE];
    const char *argv[3];
    for (int32_t i = 0; i < n; i++) {
        snprintf(nums[i], sizeof nums[i], format, va_arg(args, T));
        argv[i] = nums[i];
    }
    const wverr_inf *inf = lookup_exact(code);
    if (inf == nullptr || inf->n_args != n)
        push_item(st, code, name, kind, nullptr, 0);
    else
        push_catalogue(st, kind, code, name, inf, argv, n);
    return code;
}

// Drops a conversion left open at the end of a format that was cut.
size_t close_format(const char *fmt, size_t len)
{
    size_t i = 0;
    while (i < len) {
        if (fmt[i] != '%') {
            i++;
            continue;
        }
        size_t j = i + 1;
        while (j < len && strchr("-+ #0'I123456789.*hlLqjzt", fmt[j]) != nullptr)
            j++;
        if (j >= len)
            return i;
        i = j + 1;
    }
    return len;
}

// A message of the stack as the session shows it: converted into work (room
// bytes) when the session's code page is not UTF-8, else as it is.
struct Shown {
    const char *text;
    size_t len;
};

Shown shown(const wverr_stk *st, const char *msg, size_t len, char *work, size_t room)
{
    if (work != nullptr && shows_local(st)) {
        Cvt c = convert(false, msg, len, session_cp(st), work, room);
        if (c.rc == 0 || c.rc == WV_CP_OUT_FULL || c.rc == EC_CHAR_CUT_OR_MALFORMED)
            return {work, c.written};
    }
    return {msg, len};
}

// Copies a UTF-8 text into out (capacity bytes), converted to code page cp
// when local.
uint32_t deliver(bool local, int32_t cp, const char *msg, size_t len, char *text, uint32_t capacity)
{
    if (local) {
        Cvt c = convert(false, msg, len, cp, text, capacity - 1);
        if (c.rc == 0 || c.rc == WV_CP_OUT_FULL || c.rc == EC_CHAR_CUT_OR_MALFORMED) {
            text[c.written] = '\0';
            return static_cast<uint32_t>(c.written);
        }
    }
    TextOut out(text, capacity, PG_UTF8, wv::fit_chars);
    out.put(msg, len);
    return static_cast<uint32_t>(out.len());
}

size_t capped_len(const char *text)
{
    return text != nullptr ? strnlen(text, kMaxU16) : 0;
}

} // namespace
} // namespace wv::err

using namespace wv::err;
using wv::TextOut;

extern "C" {

const char *wverr_get_type_str(int32_t kind)
{
    switch (kind) {
    case WVERR_TYPE_SBT:
        return "SBT";
    case WVERR_TYPE_MML:
        return "MML";
    case WVERR_TYPE_WVAP:
        return "WVAP";
    case WVERR_TYPE_RMAN:
        return "RMAN";
    case WVERR_TYPE_WV:
        return "WV";
    default:
        return "UNKNOWN";
    }
}

void wverr_stk_init_ex(sess_ctx *session, wverr_stk *stack, int32_t attach)
{
    if (stack != nullptr) {
        stack->n_items = 0;
        stack->pool_used = 0;
        stack->language = MOUT_LANG_EN;
        stack->code_page = 0;
    }
    if (attach != 0 && session != nullptr)
        session->err_stk = stack;
}

void wverr_stk_set_locale(sess_ctx *session, int32_t language, int32_t code_page)
{
    wverr_stk *st = stack_of(session);
    if (st == nullptr)
        return;
    st->language = language;
    st->code_page = code_page;
}

int32_t wverr_stk_get_lang(sess_ctx *session)
{
    wverr_stk *st = stack_of(session);
    return st != nullptr ? st->language : MOUT_LANG_EN;
}

void wverr_stk_clear(sess_ctx *session)
{
    wverr_stk *st = stack_of(session);
    if (st == nullptr)
        return;
    st->n_items = 0;
    st->pool_used = 0;
}

void wverr_stk_push(sess_ctx *session, int32_t code, const char *function_name, uint8_t kind)
{
    if (!catalogue_ready() || !cvt_ready())
        return;
    wverr_stk *st = stack_of(session);
    if (st == nullptr)
        return;
    uint32_t n = item_count(st);
    if (n > 0 && st->items[n - 1].code == code) {
        if (!same_name(st->items[n - 1].func_name, function_name))
            push_item(st, code, function_name, kind, nullptr, 0);
        return;
    }
    const wverr_inf *inf = wverr_lookup(code);
    if (inf != nullptr && inf->n_args != 0) {
        push_item(st, code, function_name, kind, nullptr, 0);
        return;
    }
    wverr_report_ex(session, kind, code, function_name, nullptr);
}

int32_t wverr_report_ex(sess_ctx *session, uint8_t kind, int32_t code, const char *function_name,
                        const char *format, ...)
{
    wverr_stk *st = report_target(session, code);
    if (st == nullptr)
        return code;
    va_list args;
    va_start(args, format);
    if (format == nullptr) {
        const wverr_inf *inf = lookup_exact(code);
        if (inf == nullptr) {
            push_item(st, code, function_name, kind, nullptr, 0);
        } else {
            const char *argv[5] = {};
            int n = std::min(inf->n_args, 5);
            for (int i = 0; i < n; i++)
                argv[i] = va_arg(args, const char *);
            push_catalogue(st, kind, code, function_name, inf, argv, n);
        }
        va_end(args);
        return code;
    }
    // A format in the session's code page becomes UTF-8 first, as the stack's
    // messages are; one that is malformed there is taken as it is.
    char converted[4 * WVERR_MSG_MAX];
    const char *fmt = format;
    if (shows_local(st)) {
        size_t len = strlen(format);
        Cvt c = convert(true, format, len, session_cp(st), converted, sizeof converted - 1);
        if (c.rc == 0 || c.rc == WV_CP_OUT_FULL) {
            size_t n = c.rc == 0 ? c.written : close_format(converted, c.written);
            converted[n] = '\0';
            fmt = converted;
        }
    }
    char msg[WVERR_MSG_MAX];
    TextOut out(msg, sizeof msg, PG_UTF8, wv::fit_chars);
    out.vprintf(fmt, args);
    va_end(args);
    push_item(st, code, function_name, kind, msg, out.len());
    return code;
}

int32_t wverr_report_int_ex(sess_ctx *session, uint8_t kind, int32_t code,
                            const char *function_name, int32_t n, ...)
{
    va_list args;
    va_start(args, n);
    report_numbers<int32_t>(session, kind, code, function_name, n, args, "%d");
    va_end(args);
    return code;
}

int32_t wverr_report_ulint_ex(sess_ctx *session, uint8_t kind, int32_t code,
                              const char *function_name, int32_t n, ...)
{
    va_list args;
    va_start(args, n);
    report_numbers<uint32_t>(session, kind, code, function_name, n, args, "%u");
    va_end(args);
    return code;
}

int32_t wverr_set_int(char *buffer, int32_t value)
{
    return buffer != nullptr ? snprintf(buffer, WVERR_NUM_BUF_SIZE, "%d", value) : 0;
}

int32_t wverr_set_ulint(char *buffer, uint32_t value)
{
    return buffer != nullptr ? snprintf(buffer, WVERR_NUM_BUF_SIZE, "%u", value) : 0;
}

int32_t wverr_set_ulint64(char *buffer, uint64_t value)
{
    return buffer != nullptr ? snprintf(buffer, WVERR_NUM_BUF_SIZE, "%llu",
                                        static_cast<unsigned long long>(value))
                             : 0;
}

int32_t wverr_set_x(char *buffer, uint32_t value)
{
    return buffer != nullptr ? snprintf(buffer, WVERR_NUM_BUF_SIZE, "%x", value) : 0;
}

void wverr_stk_push_inner(wverr_stk *stack, int32_t code, const char *function_name, uint8_t kind,
                          const char *message)
{
    if (stack == nullptr)
        return;
    push_item(stack, code, function_name, kind, message, message != nullptr ? strlen(message) : 0);
}

void wverr_stk_push_ex2(sess_ctx *session, wverr_stk *other)
{
    wverr_stk *st = stack_of(session);
    if (st == nullptr || other == nullptr || st == other)
        return;
    for (uint32_t i = 0; i < item_count(st); i++) {
        const wverr_item &it = st->items[i];
        restart_if_full(other);
        // A name kept in this stack's pool goes with the entry; the pool it
        // lives in is emptied with this stack.
        const char *name = it.func_name;
        if (name != nullptr && in_pool(st, name))
            name = pool_copy(other, name, strlen(name));
        push_item(other, it.code, name, it.type, it.msg, it.msg != nullptr ? strlen(it.msg) : 0);
    }
}

uint32_t wverr_stk_encode(sess_ctx *session, uint8_t *buffer, uint32_t capacity)
{
    wverr_stk *st = stack_of(session);
    if (buffer == nullptr || capacity == 0) {
        wverr_stk_clear(session);
        return 0;
    }
    wv::ByteWriter out(buffer, capacity);
    out.u8(0); // the count, set at the end
    if (st == nullptr)
        return 1;
    uint8_t written = 0;
    for (uint32_t i = 0; i < item_count(st); i++) {
        const wverr_item &it = st->items[i];
        const size_t l1 = capped_len(it.func_name);
        const size_t l2 = capped_len(it.msg);
        // Whole entries only: one that does not fit ends the form.
        if (l1 + l2 + kEntryFixed > out.left())
            break;
        out.i32le(it.code);
        out.text16le({it.func_name, l1});
        out.u8(it.type);
        out.text16le({it.msg, l2});
        written++;
    }
    wverr_stk_clear(session);
    buffer[0] = written;
    return static_cast<uint32_t>(out.pos());
}

int32_t wverr_stk_push_ex(sess_ctx *session, const uint8_t *encoded, uint32_t length, int32_t flag)
{
    wverr_stk *st = stack_of(session);
    if (flag == 0 || st == nullptr)
        return 0;
    wv::ByteReader in(encoded, length);
    const uint32_t n = in.u8();
    if (in.failed())
        return EC_INVALID_MESSAGE;
    for (uint32_t i = 0; i < n; i++) {
        const int32_t code = in.i32le();
        const std::string_view name = in.text16le();
        const uint8_t kind = in.u8();
        const std::string_view msg = in.text16le();
        // An entry that runs past the given length ends the decoding; the
        // entries before it stay.
        if (in.failed())
            return EC_INVALID_MESSAGE;
        const size_t l1 = name.size();
        const size_t l2 = msg.size();

        restart_if_full(st);
        const char *kept = nullptr;
        if (l1 > 0) {
            if (l1 + st->pool_used + 1 > WVERR_POOL_USE_MAX)
                return 0;
            kept = pool_copy(st, name.data(), l1);
        }
        if (l2 != 0 && l2 + st->pool_used + 1 > WVERR_POOL_USE_MAX)
            return 0;
        push_item(st, code, kept, kind, l2 != 0 ? msg.data() : nullptr, l2);
    }
    return 0;
}

uint32_t wverr_stk_get_err_desc(sess_ctx *session, int32_t code, char *text, uint32_t capacity)
{
    if (text == nullptr || capacity == 0)
        return 0;
    text[0] = '\0';
    if (!catalogue_ready())
        return 0;
    const wverr_stk *st = stack_of(session);
    if (st != nullptr) {
        for (uint32_t i = 0; i < item_count(st); i++) {
            const wverr_item &it = st->items[i];
            if (it.msg == nullptr)
                continue;
            if (it.code == code ||
                (code >= kSbtFirst && code <= kSbtLast && it.type == WVERR_TYPE_SBT))
                return deliver(shows_local(st), session_cp(st), it.msg, strlen(it.msg), text,
                               capacity);
        }
    }
    const wverr_inf *inf = wverr_lookup(code);
    if (inf == nullptr)
        return 0;
    // The catalogue text without its "%s" places.
    const int32_t language = st != nullptr ? st->language : process_language();
    const char *src = utf8_text(stored_row(inf), language);
    char work[WVERR_MSG_MAX];
    size_t len = 0;
    for (const char *p = src; *p != '\0' && len < sizeof work; p++) {
        if (*p == '%') {
            if (p[1] == '\0')
                break;
            p++;
            continue;
        }
        work[len++] = *p;
    }
    if (st == nullptr) {
        // Without a stack the text is shown as the process shows it.
        const bool local = language != MOUT_LANG_EN && !wverr_get_unicode_flag();
        return deliver(local, language == MOUT_LANG_CNT_HK ? PG_BIG5 : PG_GB18030, work, len, text,
                       capacity);
    }
    return deliver(shows_local(st), session_cp(st), work, len, text, capacity);
}

uint32_t wverr_stk_format(sess_ctx *session, char *report, uint32_t capacity)
{
    const wverr_stk *st = stack_of(session);
    TextOut out(report, capacity, st != nullptr ? session_cp(st) : 0, wv::fit_chars);
    if (st == nullptr || item_count(st) == 0)
        return 0;
    out.fill('=', 30);
    out.put("Error Stack");
    out.fill('=', 30);
    out.put("\n", 1);
    int64_t space = static_cast<int64_t>(capacity) - WVERR_REPORT_LINE_LEN;
    char *work = shows_local(st) ? static_cast<char *>(os_malloc(2 * WVERR_POOL_SIZE)) : nullptr;
    for (uint32_t i = 0; i < item_count(st) && space > 0; i++) {
        const wverr_item &it = st->items[i];
        if (it.msg == nullptr)
            continue;
        const Shown s = shown(st, it.msg, strlen(it.msg), work, 2 * WVERR_POOL_SIZE);
        const char *kind = wverr_get_type_str(it.type);
        const size_t kind_len = strlen(kind);
        if (static_cast<int64_t>(kind_len + s.len + 80) >= space)
            break;
        char head[48];
        int head_len = it.code != 0 ? snprintf(head, sizeof head, "%s[%d]:", kind, it.code)
                                    : snprintf(head, sizeof head, "%s:", kind);
        const size_t line = static_cast<size_t>(head_len) + s.len + 1;
        // The footer always follows whole.
        if (line + WVERR_REPORT_LINE_LEN > out.room())
            break;
        out.put(head, static_cast<size_t>(head_len));
        out.put(s.text, s.len);
        out.put("\n", 1);
        space -= static_cast<int64_t>(line);
    }
    os_free(work);
    out.fill('=', WVERR_REPORT_LINE_LEN - 1);
    out.put("\n", 1);
    return static_cast<uint32_t>(out.len());
}

uint32_t wverr_stk_dump(sess_ctx *session, char *buffer, uint32_t capacity)
{
    const wverr_stk *st = stack_of(session);
    TextOut out(buffer, capacity, 0, wv::fit_chars);
    if (st == nullptr)
        return 0;
    for (uint32_t i = 0; i < item_count(st); i++) {
        const wverr_item &it = st->items[i];
        if (it.func_name == nullptr)
            continue;
        if (strlen(it.func_name) + 30 >= capacity - out.len())
            break;
        out.printf(i == 0 ? "\t%d# [%d] %s" : "\n\t%d# [%d] %s", static_cast<int>(i), it.code,
                   it.func_name);
    }
    return static_cast<uint32_t>(out.len());
}

} // extern "C"
