// A connection's compiled date formats and the conversion context that
// every value conversion runs with.
#include <stdio.h>
#include <stddef.h>
#include <string.h>

#include "wpi/core/conn_nls.h"
#include "wpi/core/wpi_hndl.h"
#include "wv/mem_heap.h"
#include "wv/wvtime_ivl.h"

namespace
{

// Kind (date, time, timestamp, timestamp and time with zone) to record slot.
constexpr int kKindSlot[5] = {WPI_DTFMT_SLOT_DATE, WPI_DTFMT_SLOT_TIME, WPI_DTFMT_SLOT_TIMESTAMP,
                              WPI_DTFMT_SLOT_TIMESTAMP_TZ, WPI_DTFMT_SLOT_TIME_TZ};

// Formatted text is written here first: a format of long spelled-out
// elements can outgrow the caller's text, which is then refused rather
// than cut.
constexpr size_t kScratch = 2048;

// Checks the length only within the 2048-byte scratch; a result of 255 characters fits with its
// terminator, while 256 or more returns WPI_ERR_CONVERT and leaves the caller's text as it was.
int32_t finish(const char *scratch, char *text)
{
    size_t n = strnlen(scratch, kScratch);
    if (n >= WPI_DT_TEXT_SIZE)
        return WPI_ERR_CONVERT;
    memcpy(text, scratch, n + 1);
    return WPI_CODE_OK;
}

// A null format leaves the slot as it stands, so after wpi_init_zone_info that kind keeps the
// fixed layout. The dfm is copied by value, and its nodes remain in the connection's heap.
void attach(zone_dtfmt_slot *slot, const dfm *format)
{
    if (format == nullptr)
        return;
    slot->used = 1;
    slot->format = *format;
}

} // namespace

// ---- Holders ----------------------------------------------------------------------

void wpi_init_dtfmt(wpi_dtfmt *holder)
{
    holder->heap = nullptr;
    holder->mark = nullptr;
    holder->format = nullptr;
}

// A null or empty text returns 0, not WPI_CODE_OK, and leaves the holder untouched. The heap is
// created on the first parse, and its top is recorded as the mark that clears and failures roll
// back to. Callers clear the holder before reparsing, as both setters below do, so each parse
// starts from the mark.
int32_t wpi_parse_dtfmt(const char *text, wpi_dtfmt *holder, char decimal_char)
{
    if (text == nullptr || text[0] == '\0')
        return 0;
    sess_ctx *ctx = wpi_mdl_get_env();
    if (holder->heap == nullptr) {
        holder->heap =
            mem_heap_create_low(ctx, nullptr, nullptr, 1024, nullptr, __FILE__, __LINE__, 0);
        if (holder->heap == nullptr) {
            holder->format = nullptr;
            return WPI_ERR_DATE_STRING;
        }
        // The mark is taken while the heap is still empty, so rolling back to it drops every parse
        // made since.
        holder->mark = mem_heap_get_heap_top(holder->heap);
    }
    dfm *out = nullptr;
    int32_t r = parse_date_fmt_low(ctx, text, holder->heap, DFM_PREC_UNSET, decimal_char, &out);
    // A negative result and a missing format both count as failure; the rollback frees the partial
    // parse, and no stale pointer into the freed space is left behind.
    if (r < 0 || out == nullptr) {
        mem_heap_free_heap_top(ctx, holder->heap, holder->mark);
        holder->format = nullptr;
        return WPI_ERR_DATE_STRING;
    }
    holder->format = out;
    return WPI_CODE_OK;
}

// Keeps the heap for the next parse and only rolls it back to the mark. A holder that was never
// parsed has no heap, so only its format is nulled.
void wpi_clear_dtfmt(wpi_dtfmt *holder)
{
    if (holder->heap != nullptr)
        mem_heap_free_heap_top(wpi_mdl_get_env(), holder->heap, holder->mark);
    holder->format = nullptr;
}

// Frees the whole heap and resets every field, so the holder can be parsed again from scratch.
void wpi_deinit_dtfmt(wpi_dtfmt *holder)
{
    if (holder->heap != nullptr)
        mem_heap_free(wpi_mdl_get_env(), holder->heap);
    wpi_init_dtfmt(holder);
}

// A kind outside 0..4 returns 0 with nothing changed. Kind and slot orders differ: kind 1 (time)
// maps to slot 2 and kind 2 (timestamp) to slot 1. The exclusive lock waits for any context still
// holding the shared lock taken in wpi_set_dynamic_zone_info. The old format is cleared before the
// length check, so a refused text also leaves no format.
int32_t wpi_set_dtfmt_str(int32_t kind, wpi_con *con, const char *text, uint32_t length,
                          char decimal_char)
{
    if (kind < 0 || kind > 4)
        return 0;
    int slot = kKindSlot[kind];
    os_rwlock_x_lock(&con->dtfmt_lock);
    wpi_clear_dtfmt(&con->dtfmt_c[slot]);
    int32_t r;
    if (length >= WPI_DTFMT_SIZE) {
        // Too long for the slot: refused whole, never cut into another format.
        con->dtfmt[slot][0] = '\0';
        r = WPI_ERR_DATE_STRING;
    } else {
        memcpy(con->dtfmt[slot], text, length);
        con->dtfmt[slot][length] = '\0';
        // A length of 0 stores an empty text, and the parse then returns 0 with that slot left
        // unformatted.
        r = wpi_parse_dtfmt(con->dtfmt[slot], &con->dtfmt_c[slot], decimal_char);
    }
    os_rwlock_x_unlock(&con->dtfmt_lock);
    return r;
}

// Reparses every non-empty text with the connection's current decimal character. It stops at the
// first failure, so if slot 1 fails, slots 2 to 4 keep their earlier compiled formats. The result
// is that of the last parse, or WPI_CODE_OK when every text is empty.
int32_t wpi_set_dtfmt(wpi_con *con)
{
    int32_t r = WPI_CODE_OK;
    os_rwlock_x_lock(&con->dtfmt_lock);
    for (int slot = 0; slot < 5; ++slot) {
        if (con->dtfmt[slot][0] == '\0')
            continue;
        wpi_clear_dtfmt(&con->dtfmt_c[slot]);
        r = wpi_parse_dtfmt(con->dtfmt[slot], &con->dtfmt_c[slot], con->num_chars[0]);
        if (r < 0)
            break;
    }
    os_rwlock_x_unlock(&con->dtfmt_lock);
    return r;
}

// Any code page not listed maps to 0.
int32_t wpi_cnvt_charset_to_dbcharset(int32_t code_page)
{
    switch (code_page) {
    case 1:
        return 1;
    case 3:
        return 1000;
    case 6:
        return 2;
    default:
        return 0;
    }
}

// A fraction_digits of -1 keeps the precision the format already has; the connection's decimal
// character is written into the format on every call.
void wpi_set_dfm_info(dfm *format, int32_t language, int32_t code_page, int32_t fraction_digits,
                      char decimal_char)
{
    dfm_set_lang(format, language, wpi_cnvt_charset_to_dbcharset(code_page));
    format->dec_char = decimal_char;
    if (fraction_digits != -1)
        dfm_set_msec(format, static_cast<int16_t>(fraction_digits));
}

// ---- Conversion context ------------------------------------------------------------

void wpi_init_zone_info(zone_info *zone, const wpi_con *con)
{
    // A slot's compiled format is read only once the slot is marked used:
    // clearing the formats, most of the context's bytes, would cost every
    // conversion context (one per field an object read takes) for nothing.
    for (auto &s : zone->slots)
        s.used = 0;
    // The memset below starts right after the slots, which is only correct while they open the
    // struct.
    static_assert(offsetof(zone_info, slots) == 0, "the slots open the context");
    memset(reinterpret_cast<char *>(zone) + sizeof zone->slots, 0,
           sizeof *zone - sizeof zone->slots);
    // Three bytes, terminator included. Element 0 is the decimal character that the formatting
    // below reads.
    memcpy(zone->num_chars, ".,", 3);
    zone->client_compat = con->env->env_flag;
    zone->cnvt = &con->cnvt_info;
    // Zero until wpi_set_dynamic_zone_info copies the connection's time zone in.
    zone->client_tz = 0;
    zone->server_tz = con->svr_time_zone;
    zone->local_code = con->cnvt_info.local_code;
    zone->obj = nullptr;
    zone->stmt_id = -1;
    zone->chr_trunc = con->chr_trunc;
    zone->chr_chk = con->chr_chk;
    zone->nul_term = 1;
    zone->space_trunc = con->space_trunc;
    zone->compatible_mode = con->compatible_mode;
    zone->num2char_mode = con->fnum2char_mode;
    zone->msg_version = con->msg_version;
    zone->max_hpno = con->max_hpno;
    zone->max_epno = con->max_epno;
    zone->epno_bits = con->epno_bits;
    zone->real_bits = con->real_bits;
    zone->svr_sel = -1;
    zone->adjust_obj = 0;
}

// Takes the shared lock and keeps it until wpi_release_dynamic_zone_info, so every call must be
// paired with a release. While the lock is held, no setter can roll back the heaps that the copied
// formats point into. A descriptor record's own timestamp formats take precedence over the
// connection's.
void wpi_set_dynamic_zone_info(zone_info *zone, wpi_con *con, const wpi_desc_rec_fmt *record)
{
    os_rwlock_s_lock(&con->dtfmt_lock);
    zone->client_tz = con->time_zone;
    attach(&zone->slots[WPI_DTFMT_SLOT_DATE], con->dtfmt_c[WPI_DTFMT_SLOT_DATE].format);
    attach(&zone->slots[WPI_DTFMT_SLOT_TIMESTAMP],
           record != nullptr && record->timestamp != nullptr
               ? record->timestamp
               : con->dtfmt_c[WPI_DTFMT_SLOT_TIMESTAMP].format);
    attach(&zone->slots[WPI_DTFMT_SLOT_TIME], con->dtfmt_c[WPI_DTFMT_SLOT_TIME].format);
    attach(&zone->slots[WPI_DTFMT_SLOT_TIMESTAMP_TZ],
           record != nullptr && record->timestamp_tz != nullptr
               ? record->timestamp_tz
               : con->dtfmt_c[WPI_DTFMT_SLOT_TIMESTAMP_TZ].format);
    attach(&zone->slots[WPI_DTFMT_SLOT_TIME_TZ], con->dtfmt_c[WPI_DTFMT_SLOT_TIME_TZ].format);
    memcpy(zone->num_chars, con->num_chars, 3);
    zone->svr_compat_mode = con->svr_compat_mode;
}

// Unmarks every slot after unlocking, so the context cannot later format with copies whose nodes a
// setter may have freed.
void wpi_release_dynamic_zone_info(zone_info *zone, wpi_con *con)
{
    os_rwlock_s_unlock(&con->dtfmt_lock);
    for (auto &s : zone->slots)
        s.used = 0;
    zone->client_tz = 0;
    zone->svr_compat_mode = 0;
}

// ---- The application's structures as text --------------------------------------------

namespace
{

// The year must be in -4712..9999 and the month in 1..12; wvtime_date_validate then checks the day
// against the month.
bool date_ok(int32_t y, int32_t m, int32_t d)
{
    return y >= -4712 && y <= 9999 && m >= 1 && m <= 12 && wvtime_date_validate(y, m, d) == 0;
}

// Seconds stop at 59, so a leap second is refused.
bool time_ok(int32_t h, int32_t mi, int32_t s)
{
    return h >= 0 && h <= 23 && mi >= 0 && mi < 60 && s >= 0 && s < 60;
}

// Only the slot's own copy is adjusted, with the server code and its fraction digits left alone
// (-1); a format error is returned as is, and overlong text as WPI_ERR_CONVERT.
int32_t format_with(zone_info *zone, int slot, const wvtime &v, char *text)
{
    dfm *f = &zone->slots[slot].format;
    wpi_set_dfm_info(f, zone->cnvt->lang_id2, zone->cnvt->svr_code, -1, zone->num_chars[0]);
    char scratch[kScratch];
    scratch[0] = '\0';
    int32_t r = dfm_char_get(&v, f, scratch);
    if (r < 0)
        return r;
    return finish(scratch, text);
}

// A date inside the calendar gap of October 1582 is written as the 15th.
int32_t gap_day(int32_t y, int32_t m, int32_t d)
{
    // Applied only in the fixed layouts; a date given to a compiled format is encoded as passed.
    // For example, 1582-10-10 is written as 1582-10-15.
    return wvtime_cmp_with_glgl(y, m, d) == 0 ? 15 : d;
}

} // namespace

// Without a date format the text is fixed at YYYY-MM-DD; year 5, month 3, day 7 gives
// "0005-03-07", and year -44 gives "-044" because the sign counts in the width.
int32_t wpi_cdate_to_char(const wpi_cdate *date, zone_info *zone, char *text)
{
    if (!date_ok(date->year, date->month, date->day))
        return WPI_ERR_DATE_OVERFLOW;
    if (zone->slots[WPI_DTFMT_SLOT_DATE].used) {
        wvtime v;
        int32_t r = wvtime_encode(&v, date->year, date->month, date->day, 0, 0, 0, 0, 1000);
        return r < 0 ? r : format_with(zone, WPI_DTFMT_SLOT_DATE, v, text);
    }
    snprintf(text, WPI_DT_TEXT_SIZE, "%04d-%02d-%02d", date->year, date->month,
             gap_day(date->year, date->month, date->day));
    return WPI_CODE_OK;
}

int32_t wpi_ctime_to_char(const wpi_ctime *time, zone_info *zone, char *text)
{
    if (!time_ok(time->hour, time->minute, time->second))
        return WPI_ERR_DATE_OVERFLOW;
    if (zone->slots[WPI_DTFMT_SLOT_TIME].used) {
        wvtime v;
        // The format needs a full value, so the time is carried on 1900-01-01.
        int32_t r = wvtime_encode(&v, 1900, 1, 1, time->hour, time->minute, time->second, 0, 1000);
        return r < 0 ? r : format_with(zone, WPI_DTFMT_SLOT_TIME, v, text);
    }
    snprintf(text, WPI_DT_TEXT_SIZE, "%02d:%02d:%02d", time->hour, time->minute, time->second);
    return WPI_CODE_OK;
}

// The fraction is in nanoseconds. The formatted path passes it whole, while the fixed layout keeps
// microseconds by truncating: 123456789 is written as ".123456".
int32_t wpi_ctimestamp_to_char(const wpi_ctimestamp *ts, zone_info *zone, char *text)
{
    if (!date_ok(ts->year, ts->month, ts->day) || !time_ok(ts->hour, ts->minute, ts->second) ||
        ts->fraction > 999999999u)
        return WPI_ERR_DATE_OVERFLOW;
    if (zone->slots[WPI_DTFMT_SLOT_TIMESTAMP].used) {
        wvtime v;
        int32_t r = wvtime_encode(&v, ts->year, ts->month, ts->day, ts->hour, ts->minute,
                                  ts->second, static_cast<int32_t>(ts->fraction), 1000);
        return r < 0 ? r : format_with(zone, WPI_DTFMT_SLOT_TIMESTAMP, v, text);
    }
    snprintf(text, WPI_DT_TEXT_SIZE, "%04d-%02d-%02d %02d:%02d:%02d.%06u", ts->year, ts->month,
             gap_day(ts->year, ts->month, ts->day), ts->hour, ts->minute, ts->second,
             ts->fraction / 1000);
    return WPI_CODE_OK;
}

// The precision is the low 12 bits of the scale word. Types 16 and 26 with bit 0x2000 set go
// through the date slot, with fixed type 14 and digits -1, which keeps the format's own precision;
// for example, scale 0x2006 yields a date. Unlisted types return WPI_CODE_OK and leave the text
// unwritten. This path uses the local code rather than the server code, and maps any format error
// to WPI_ERR_CONVERT.
int32_t wpi_ddatetime_to_char(const wvtime *value, zone_info *zone, char *text,
                              const wpi_dtype_info *dtype)
{
    const int32_t prec = dtype->scale & 0xFFF;
    int slot;
    int32_t digits;
    int32_t fixed_type = dtype->type;
    switch (dtype->type) {
    case 14:
        slot = WPI_DTFMT_SLOT_DATE;
        digits = 0;
        break;
    case 15:
        slot = WPI_DTFMT_SLOT_TIME;
        digits = prec;
        break;
    case 16:
    case 26:
        if ((dtype->scale & 0x2000) != 0) {
            slot = WPI_DTFMT_SLOT_DATE;
            digits = -1;
            fixed_type = 14;
        } else {
            slot = WPI_DTFMT_SLOT_TIMESTAMP;
            digits = prec;
        }
        break;
    case 22:
        slot = WPI_DTFMT_SLOT_TIME_TZ;
        digits = prec;
        break;
    case 23:
    case 27:
        slot = WPI_DTFMT_SLOT_TIMESTAMP_TZ;
        digits = prec;
        break;
    default:
        return WPI_CODE_OK;
    }
    char scratch[kScratch];
    scratch[0] = '\0';
    if (zone->slots[slot].used) {
        dfm *f = &zone->slots[slot].format;
        wpi_set_dfm_info(f, zone->cnvt->lang_id2, zone->cnvt->local_code, digits,
                         zone->num_chars[0]);
        if (dfm_char_get_without_adjust(value, f, scratch) < 0)
            return WPI_ERR_CONVERT;
        return finish(scratch, text);
    }
    // The fixed layout receives the whole scale word, flag bits included, along with the possibly
    // remapped type.
    if (wvtime_to_char_without_adjust(value, fixed_type, dtype->scale, scratch) < 0)
        return WPI_ERR_CONVERT;
    return finish(scratch, text);
}
