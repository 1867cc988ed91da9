// Cluster manager settings read from wvwcr.ini, and their write-back.
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "wv/aq_print.h"
#include "wv/ini_other.h"
#include "wv/utl_str.h"
#include "wv/wcr3.h"
#include "wv/wvwcr_cfg.h"

namespace
{

// The one settings record of this module: wvwcr_cfg_sys_init fills it through the reader's add
// callback, the getters and wvwcr_cfg_sys_get read it in place, and wvwcr_cfg_sys_write_to_rec
// turns it back into file text. Nothing here takes a lock around it.
wvwcr_cfg_sys_t g_rec;

// Longest value accepted for any key except the two startup commands; integer values are also
// parsed from at most this many characters.
constexpr size_t kValueMax = 256;
// Longest startup command. Both command rows skip the kValueMax check and are held to this limit
// instead.
constexpr size_t kCmdMax = 512;

// Rows of the common key table, in the table's order.
enum Row : int32_t {
    // Row numbers come from ini_get_other_ini_array_index, so this file's keys are 87 through
    // R_LAST. wvwcr_cfg_add_value refuses any other row with -802, and inserting a row here shifts
    // every later one.
    R_PATH = 87,
    R_MAL_PATH,
    R_SEQNO,
    R_AUTO_OPEN_CHECK,
    R_ASM_RESTART_INTERVAL,
    R_DB_RESTART_INTERVAL,
    R_ASM_STARTUP_CMD,
    R_DB_STARTUP_CMD,
    R_ASM_MAX_FILE_OPEN,
    R_MESSAGE_CHECK,
    R_IPC_CONTROL,
    R_ASM_TRACE_LEVEL,
    R_DB_NREAD_CHECK,
    R_WVSTUB_KEY,
    R_NEED_PRE_LOAD,
    R_AU_PRE_LOAD_NUM,
    R_AUTO_RBL_TIME,
    R_LINK_CHECK_IP,
    R_CSS_PORT,
    R_ASM_PORT,
    R_CHECK_CSS_ACTIVE,
    R_CRASH_CHECK_OPT_COUNT,
    R_ASM_TRIM,
    R_WSC_RELOCATE_MAXTIME,
    R_WSC_RESTART_MAXTIME,
    R_LAST = R_WSC_RESTART_MAXTIME
};

// Zeroes the record and then sets sentinel values. A seqno of 255 means never set, which
// wvwcr_cfg_sys_init rejects with -104. The 0xFFFFFFFF and 255 values mark keys that
// wvwcr_cfg_sys_write_to_rec leaves out. The same values are the baseline the write-back compares
// against.
void set_defaults(wvwcr_cfg_sys_t *r)
{
    memset(r, 0, sizeof *r);
    r->seqno = 255;
    r->auto_open_check = 0xFFFFFFFFu;
    r->asm_restart_itvl = 60;
    r->asm_max_file_open = 0xFFFFFFFFu;
    r->db_restart_itvl = 60;
    r->message_check = 255;
    r->ipc_control = 2;
    r->asm_trace_level = 1;
    r->db_nread_check = 255;
    r->au_pre_load_num = 0xFFFF;
    r->wvstub_key = 0xFFFFFFFFu;
    r->auto_rbl_time = 0xFFFFFFFFu;
    r->asm_trim = 1;
    r->wsc_relocate_maxtime = 1800;
    r->wsc_restart_maxtime = 300;
}

// dst must hold keep + 1 bytes. Callers pass sizeof - 1, so a longer source is cut at keep
// characters and still terminated.
void copy_text(char *dst, const char *src, size_t keep)
{
    size_t n = strnlen(src, keep);
    memcpy(dst, src, n);
    dst[n] = '\0';
}

// The message of a refused integer: printed once the host has enabled
// console output, or always (the stub key's).
int32_t refuse(bool always, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// Formats into a 256-byte buffer, so a longer message is cut. The return is always -803, so
// callers can return it directly.
int32_t refuse(bool always, const char *fmt, ...)
{
    char text[256];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    if (always) {
        fputs(text, stderr);
    } else {
        aq_fprintf_inner(stderr, "%s", text);
    }
    return -803;
}

// Picks the message for an out-of-range integer. The sequence number, the auto-open check and the
// three interval keys get fixed texts. Any other row gets the table's name with its min and max
// printed as signed 32-bit numbers. Only the stub key's message is printed regardless of the
// console setting.
int32_t range_refuse(int32_t row, const char *key, const other_ini_info *info)
{
    switch (row) {
    case R_SEQNO:
        return refuse(false, "WVWCR_SEQNO must between 0 and 15!\n");
    case R_AUTO_OPEN_CHECK:
        return refuse(false, "WVWCR_AUTO_OPEN_CHECK must not less than 30 seconds!\n");
    case R_ASM_RESTART_INTERVAL:
    case R_DB_RESTART_INTERVAL:
    case R_AUTO_RBL_TIME:
        return refuse(false, "%s must between 0 and 86400!\n", key);
    default:
        return refuse(row == R_WVSTUB_KEY, "%s must between %d and %d!\n", info->name,
                      int32_t(uint32_t(info->min)), int32_t(uint32_t(info->max)));
    }
}

int32_t store_int(int32_t row, const char *key, const other_ini_info *info, uint32_t v)
{
    if (row == R_CSS_PORT || row == R_ASM_PORT) {
        if (v < 1024 || v > 65534) {
            return refuse(false, "%s %d is invalid!\n", info->name, int32_t(v));
        }
        (row == R_CSS_PORT ? g_rec.css_port : g_rec.asm_port) = uint16_t(v);
        return 0;
    }
    // The extra trace level passes even when it lies outside the table's range for the trace key.
    bool extra = row == R_ASM_TRACE_LEVEL && v == WVWCR_TRACE_LEVEL_EXTRA;
    // Comparing in 64 bits keeps table limits above 2^31 from wrapping. The nread check row is
    // stored with no range test at all.
    if (row != R_DB_NREAD_CHECK && !extra && (int64_t(v) < info->min || int64_t(v) > info->max)) {
        return range_refuse(row, key, info);
    }
    // Rows that hold text match no case here and return 0 without storing. seqno and the preload
    // count are narrowed to 8 and 16 bits when stored.
    switch (row) {
    case R_SEQNO:
        g_rec.seqno = uint8_t(v);
        break;
    case R_AUTO_OPEN_CHECK:
        g_rec.auto_open_check = v;
        break;
    case R_ASM_RESTART_INTERVAL:
        g_rec.asm_restart_itvl = v;
        break;
    case R_DB_RESTART_INTERVAL:
        g_rec.db_restart_itvl = v;
        break;
    case R_ASM_MAX_FILE_OPEN:
        g_rec.asm_max_file_open = v;
        break;
    case R_MESSAGE_CHECK:
        g_rec.message_check = v;
        break;
    case R_IPC_CONTROL:
        g_rec.ipc_control = v;
        break;
    case R_ASM_TRACE_LEVEL:
        g_rec.asm_trace_level = v;
        break;
    case R_DB_NREAD_CHECK:
        g_rec.db_nread_check = v;
        break;
    case R_WVSTUB_KEY:
        g_rec.wvstub_key = v;
        break;
    case R_NEED_PRE_LOAD:
        g_rec.need_pre_load = v;
        break;
    case R_AU_PRE_LOAD_NUM:
        g_rec.au_pre_load_num = uint16_t(v);
        break;
    case R_AUTO_RBL_TIME:
        g_rec.auto_rbl_time = v;
        break;
    case R_CHECK_CSS_ACTIVE:
        g_rec.check_css_active = v;
        break;
    case R_CRASH_CHECK_OPT_COUNT:
        g_rec.crash_check_opt_count = v;
        break;
    case R_ASM_TRIM:
        g_rec.asm_trim = v;
        break;
    case R_WSC_RELOCATE_MAXTIME:
        g_rec.wsc_relocate_maxtime = v;
        break;
    case R_WSC_RESTART_MAXTIME:
        g_rec.wsc_restart_maxtime = v;
        break;
    default:
        break;
    }
    return 0;
}

// Adapter for the common reader's add callback. The session, object and trailing arguments are
// unused, so each key-value pair goes straight to wvwcr_cfg_add_value.
int32_t reader_add(sess_ctx *, void *, void *, void *, const char *key, const char *value,
                   const char *)
{
    return wvwcr_cfg_add_value(key, value);
}

// Bounded append of one key's line, formatted with the table's write line.
struct Out {
    char *text;
    size_t len = 0;

    // The argument after row must match the conversion in that row's table format, which varargs
    // cannot check. A row without a format, or a buffer with no room left, adds nothing.
    void line(int32_t row, ...)
    {
        const other_ini_info *info = ini_get_other_ini_info_by_index(row);
        if (info == nullptr || info->fmt == nullptr || len + 1 >= WVWCR_REC_TEXT_MAX) {
            return;
        }
        va_list ap;
        va_start(ap, row);
        int n = vsnprintf(text + len, WVWCR_REC_TEXT_MAX - len, info->fmt, ap);
        va_end(ap);
        if (n < 0) {
            return;
        }
        // A cut line advances len only to the last byte before the terminator. With a 100-byte
        // buffer, len 90 and a 20-byte line, vsnprintf fits 9 characters and len becomes 99.
        len += size_t(n) < WVWCR_REC_TEXT_MAX - len ? size_t(n) : WVWCR_REC_TEXT_MAX - 1 - len;
    }
};

} // namespace

extern "C" {

// Entry point for one key and its text value. The row lookup comes first, then the length limit,
// then either integer parsing or the per-row string handling.
int32_t wvwcr_cfg_add_value(const char *key, const char *value)
{
    int32_t row = ini_get_other_ini_array_index(key);
    if (row < R_PATH || row > R_LAST) {
        return -802;
    }
    const other_ini_info *info = ini_get_other_ini_info_by_index(row);
    bool cmd = row == R_ASM_STARTUP_CMD || row == R_DB_STARTUP_CMD;
    size_t len = strlen(value);
    // The two startup commands skip this limit here and are checked against kCmdMax in their own
    // case.
    if (len > kValueMax && !cmd) {
        return -803;
    }
    // A kind of 0 marks an integer key; only the first kValueMax characters are tested and parsed.
    if (info->kind == 0) {
        char buf[kValueMax + 1];
        copy_text(buf, value, kValueMax);
        if (!ini_is_integer(buf)) {
            return -803;
        }
        // Base detection: 0x hexadecimal, a leading 0 octal.
        return store_int(row, key, info, uint32_t(strtoull(buf, nullptr, 0)));
    }
    switch (row) {
    case R_PATH:
        // A comma list or a directory must name distinct existing directories; a single plain path
        // passes unchecked.
        if (!wcr3_check_multipath_validate(value)) {
            fputs("WVWCR_PATH can't be same!\n", stderr);
            return -803;
        }
        copy_text(g_rec.wcr_path, value, sizeof g_rec.wcr_path - 1);
        return 0;
    case R_MAL_PATH:
        copy_text(g_rec.mal_path, value, sizeof g_rec.mal_path - 1);
        return 0;
    case R_LINK_CHECK_IP:
        copy_text(g_rec.link_check_ip, value, sizeof g_rec.link_check_ip - 1);
        return 0;
    case R_ASM_STARTUP_CMD:
    case R_DB_STARTUP_CMD:
        // A command of 257 to 512 characters reaches this point after passing the first check; 513
        // or more is refused with its own message.
        if (len > kCmdMax) {
            fprintf(stderr, "%s is longer than max_ini_length!\n", info->name);
            return -803;
        }
        copy_text(row == R_ASM_STARTUP_CMD ? g_rec.asm_startup_cmd : g_rec.db_startup_cmd, value,
                  kCmdMax);
        return 0;
    // Reached by a row in this file's range that is neither an integer row nor one of the handled
    // text rows.
    default:
        return -802;
    }
}

// Zeroes every field, so seqno and path read as unset and wvwcr_cfg_get_wcr_seqno then returns
// 0xFFFFFFFF.
void wvwcr_cfg_sys_destroy(void)
{
    memset(&g_rec, 0, sizeof g_rec);
}

// Classifies a startup command using an upper-cased copy of its first kCmdMax characters. 0 means
// invalid: empty input, or one command naming both WVSERVER and WVASMSVR. Any text containing
// SERVICE gives 2. Otherwise a program name followed by a space gives 1 and anything else gives 2:
// "wvserver path=/x" is 1, "/bin/wvserver" is 2, and a command naming neither program is 2.
int32_t wvwcr_get_restart_type(const char *command)
{
    if (command == nullptr || command[0] == '\0') {
        return 0;
    }
    char up[WVWCR_CMD_SIZE];
    size_t n = strnlen(command, kCmdMax);
    for (size_t i = 0; i < n; ++i) {
        up[i] = char(wvupper(uint8_t(command[i])));
    }
    up[n] = '\0';
    if (strstr(up, "SERVICE") != nullptr) {
        return 2;
    }
    const char *srv = strstr(up, "WVSERVER");
    const char *asmsvr = strstr(up, "WVASMSVR");
    if (srv != nullptr) {
        if (asmsvr != nullptr) {
            return 0;
        }
        // strstr matched eight characters, so index 8 is at most the terminator.
        return srv[8] == ' ' ? 1 : 2;
    }
    if (asmsvr != nullptr) {
        return asmsvr[8] == ' ' ? 1 : 2;
    }
    return 2;
}

// Runs after the whole file is read, since it needs both commands. An empty command sets its
// restart interval to 0; a set one records its restart type. The ASM command is checked first, and
// if it fails the function returns before the DB fields change.
int32_t wvwcr_check_startup_arg(void)
{
    if (g_rec.asm_startup_cmd[0] == '\0') {
        g_rec.asm_restart_itvl = 0;
    } else {
        g_rec.asm_restart_type = uint32_t(wvwcr_get_restart_type(g_rec.asm_startup_cmd));
        if (g_rec.asm_restart_type == 0) {
            fprintf(stderr, "WVWCR_ASM_STARTUP_CMD(%s) value is invalid!\n", g_rec.asm_startup_cmd);
            return -803;
        }
    }
    if (g_rec.db_startup_cmd[0] == '\0') {
        g_rec.db_restart_itvl = 0;
    } else {
        g_rec.db_restart_type = uint32_t(wvwcr_get_restart_type(g_rec.db_startup_cmd));
        if (g_rec.db_restart_type == 0) {
            fprintf(stderr, "WVWCR_DB_STARTUP_CMD(%s) value is invalid!\n", g_rec.db_startup_cmd);
            return -803;
        }
    }
    return 0;
}

// Order matters: the add callback is registered and defaults are set before the read, so keys
// absent from the file keep their sentinels. Any failure zeroes the record again before returning.
int32_t wvwcr_cfg_sys_init(sess_ctx *sess, const char *path)
{
    other_ini_callbacks *cb = ini_other_callbacks(OTHER_INI_WVWCR);
    cb->add = reader_add;
    set_defaults(&g_rec);
    // A null path is recorded as an empty string but is still passed on to the reader.
    copy_text(g_rec.ini_path, path != nullptr ? path : "", sizeof g_rec.ini_path - 1);
    int32_t rc = ini_read_other_info_for_posix_low(sess, path, OTHER_INI_WVWCR, &g_rec);
    if (rc < 0) {
        wvwcr_cfg_sys_destroy();
        return rc;
    }
    // Both the path and the sequence number are required; a seqno still at 255 means no
    // WVWCR_SEQNO line was accepted.
    if (g_rec.wcr_path[0] == '\0' || g_rec.seqno == 255) {
        wvwcr_cfg_sys_destroy();
        return -104;
    }
    rc = wvwcr_check_startup_arg();
    if (rc < 0) {
        wvwcr_cfg_sys_destroy();
        return rc;
    }
    return 0;
}

// Only raises the interval, adding a margin of 5. An interval of 60 with a request of 90 gives 95;
// a request of 60 or less leaves it alone.
void wvwcr_db_restart_itvl_set(uint32_t request)
{
    if (g_rec.db_restart_itvl < request) {
        g_rec.db_restart_itvl = request + 5;
    }
}

wvwcr_cfg_sys_t *wvwcr_cfg_sys_get(void)
{
    return &g_rec;
}

char *wvwcr_cfg_get_wcr_path(void)
{
    return g_rec.wcr_path;
}

uint32_t wvwcr_cfg_get_wcr_seqno(void)
{
    // Without a loaded path the sequence number counts as unset and reads as 0xFFFFFFFF.
    return g_rec.wcr_path[0] != '\0' ? g_rec.seqno : 0xFFFFFFFFu;
}

uint32_t wvwcr_cfg_get_message_check(void)
{
    // The unset value 255 reads as 0.
    return g_rec.message_check == 255 ? 0 : g_rec.message_check;
}

// Writes the record as file text into text, which must hold WVWCR_REC_TEXT_MAX bytes, and returns
// the length without the terminator. def holds fresh defaults for the comparisons. The two paths,
// the link IP and the sequence number are always written; keys still at their sentinel are left
// out.
int32_t wvwcr_cfg_sys_write_to_rec(char *text)
{
    wvwcr_cfg_sys_t def;
    set_defaults(&def);
    const wvwcr_cfg_sys_t &r = g_rec;
    Out o{text};
    o.len = size_t(snprintf(text, WVWCR_REC_TEXT_MAX,
                            "#Wolvek ASM WVWCR Configuration file\n#this is comments\n"));
    o.line(R_PATH, r.wcr_path);
    o.line(R_MAL_PATH, r.mal_path);
    o.line(R_LINK_CHECK_IP, r.link_check_ip);
    o.line(R_SEQNO, int(r.seqno));
    if (r.auto_open_check != 0xFFFFFFFFu) {
        o.line(R_AUTO_OPEN_CHECK, r.auto_open_check);
    }
    if (r.auto_rbl_time != 0xFFFFFFFFu) {
        o.line(R_AUTO_RBL_TIME, int(r.auto_rbl_time));
    }
    o.line(R_ASM_RESTART_INTERVAL, int(r.asm_restart_itvl));
    o.line(R_ASM_STARTUP_CMD, r.asm_startup_cmd);
    o.line(R_DB_RESTART_INTERVAL, int(r.db_restart_itvl));
    o.line(R_DB_STARTUP_CMD, r.db_startup_cmd);
    if (r.wvstub_key != 0xFFFFFFFFu) {
        o.line(R_WVSTUB_KEY, r.wvstub_key);
    }
    // The usual lines skip a 0 that differs from the default; a reload
    // needs it, so it is written too.
    if (r.asm_trace_level != 0 || r.asm_trace_level != def.asm_trace_level) {
        o.line(R_ASM_TRACE_LEVEL, int(r.asm_trace_level));
    }
    if (r.message_check != 255) {
        o.line(R_MESSAGE_CHECK, int(r.message_check));
    }
    if (r.need_pre_load != 255) {
        o.line(R_NEED_PRE_LOAD, int(r.need_pre_load));
    }
    if (r.au_pre_load_num != 0xFFFF) {
        o.line(R_AU_PRE_LOAD_NUM, int(r.au_pre_load_num));
    }
    // As with the trace level, this test fails only when value and default are both 0. The
    // defaults of this key and the three below are nonzero, so each of them is always written.
    if (r.ipc_control != 0 || r.ipc_control != def.ipc_control) {
        o.line(R_IPC_CONTROL, int(r.ipc_control));
    }
    if (r.asm_trim != 0 || r.asm_trim != def.asm_trim) {
        o.line(R_ASM_TRIM, int(r.asm_trim));
    }
    if (r.wsc_relocate_maxtime != 0 || r.wsc_relocate_maxtime != def.wsc_relocate_maxtime) {
        o.line(R_WSC_RELOCATE_MAXTIME, r.wsc_relocate_maxtime);
    }
    if (r.wsc_restart_maxtime != 0 || r.wsc_restart_maxtime != def.wsc_restart_maxtime) {
        o.line(R_WSC_RESTART_MAXTIME, int(r.wsc_restart_maxtime));
    }
    // Keys the usual lines leave out: written when a reload would not
    // restore them from the default.
    if (r.asm_max_file_open != def.asm_max_file_open) {
        o.line(R_ASM_MAX_FILE_OPEN, r.asm_max_file_open);
    }
    if (r.db_nread_check != def.db_nread_check) {
        // Stored without a range, so any 32-bit value: the table's %d line
        // would write one above 2^31 as a negative number no reload takes.
        if (r.db_nread_check <= 0x7FFFFFFFu) {
            o.line(R_DB_NREAD_CHECK, int(r.db_nread_check));
        } else {
            // A line that does not fit leaves len unchanged, so any later line starts where this
            // one would have.
            int n = snprintf(text + o.len, WVWCR_REC_TEXT_MAX - o.len,
                             "\tWVWCR_DB_NREAD_CHECK         = %u    \n", r.db_nread_check);
            if (n > 0 && size_t(n) < WVWCR_REC_TEXT_MAX - o.len) {
                o.len += size_t(n);
            }
        }
    }
    // The defaults hold 0 for both ports and the two check keys, so these lines appear only once a
    // value was set.
    if (r.css_port != def.css_port) {
        o.line(R_CSS_PORT, int(r.css_port));
    }
    if (r.asm_port != def.asm_port) {
        o.line(R_ASM_PORT, int(r.asm_port));
    }
    if (r.check_css_active != def.check_css_active) {
        o.line(R_CHECK_CSS_ACTIVE, int(r.check_css_active));
    }
    if (r.crash_check_opt_count != def.crash_check_opt_count) {
        o.line(R_CRASH_CHECK_OPT_COUNT, int(r.crash_check_opt_count));
    }
    return int32_t(o.len);
}

} // extern "C"
