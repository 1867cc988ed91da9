// Changing one parameter by name while the server runs, in memory, in
// wv.ini or both, and reading one by name as in force or as wv.ini holds it.
// A change holds the parameter lock from the re-read of wv.ini to the end of
// the rewrite, so every store here goes straight to the records: the
// locking setters would wait on the lock this thread holds.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "cfg_dll/ini/ini_internal.h"
#include "cfg_dll/ini/ini_keep.h"
#include "cfg_dll/ini/ini_replace.h"
#include "wv/cfg_hook.h"
#include "wv/ini_load.h"
#include "wv/mbs_pad.h"
#include "wv/mem_heap.h"
#include "wv/os_hook.h"
#include "wv/wverr.h"

namespace
{

// Changes one parameter by name, in the values in force, in wv.ini or in both, and reads one back
// as in force or as the file holds it. A change first checks the name and the kind, then takes the
// lock and re-reads the file into temp_ini_info. It then runs the value tests and stores into
// global_ini_info, temp_ini_info or both, according to the scope. Last, it rewrites the file from
// temp_ini_info, backing the old file up first. ini_set_para_value_check_valid runs the same tests
// without storing anything and may narrow the scope. The getters read from the values in force, or
// from a fresh re-read when the file is asked for.
const char kSetFn[] = "ini_set_para_value";

// Rows that hold key material: never changed or read by name.
bool is_key_row(uint32_t index)
{
    switch (index) {
    case WVINI_IDX_GLOBAL_SVR_KEY:
    case WVINI_IDX_GLOBAL_DB_KEY:
    case WVINI_IDX_DB_BLOCK_ENC_KEY:
    case WVINI_IDX_RLOG_ENC_KEY:
    case WVINI_IDX_GLOBAL_HMAC_KEY:
    case WVINI_IDX_GLOBAL_SVR_KEY_LEN:
    case WVINI_IDX_GLOBAL_DB_KEY_LEN:
    case WVINI_IDX_DB_BLOCK_ENC_KEY_LEN:
    case WVINI_IDX_RLOG_ENC_KEY_LEN:
    case WVINI_IDX_GLOBAL_HMAC_KEY_LEN:
        return true;
    default:
        return false;
    }
}

// The longest text a growing-text row takes through a change: what a read
// by name can give back.
constexpr size_t kLongTextMax = 32766;

// Pushes the code onto the session's error stack under the given function name and returns it, so
// callers can write return pushed(...).
int32_t pushed(sess_ctx *ctx, int32_t code, const char *fn)
{
    wverr_stk_push(ctx, code, fn, 5);
    return code;
}

// The derived mask in d is recomputed from the text in p after each change, whether or not that
// change touched the mask.
void recompute_trace_mask()
{
    global_ini_info.d.sql_trace_mask =
        ini_convert_sql_log_mask(global_ini_info.p.sql_trace_mask, 1);
}

// Holds the parameter lock for the enclosing scope, so every early return releases it; it cannot
// be copied, so it is never released twice.
struct Locked {
    Locked() { ini_enter(); }
    ~Locked() { ini_leave(); }
    Locked(const Locked &) = delete;
    Locked &operator=(const Locked &) = delete;
};

// A text value's own rule: it fits the slot and holds no control character
// (a line break would put a line of its own into wv.ini).
bool text_fits(uint32_t index, const char *text)
{
    size_t len = strlen(text);
    for (const char *p = text; *p != '\0'; ++p) {
        if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7F) {
            return false;
        }
    }
    // Long-text rows are bounded by kLongTextMax; other rows are bounded by the slot's capacity
    // less one byte for the terminator.
    if (ini_is_long_text(index)) {
        return len <= kLongTextMax;
    }
    return len < ini_text_cap[index];
}

// Admission by kind (static needs scope 2, read-only scope 0) and the value
// tests; 0 or -839, -836, -838.
int32_t admit(uint32_t index, uint32_t scope, uintptr_t value)
{
    const wvini_alterable &row = wvini_alter_array_1[index];
    // A static row changes only in the file (scope 2), and a read-only row only in memory (scope
    // 0); the codes are -839 and -836.
    if (row.kind == INI_KIND_STATIC && scope != 2) {
        return -839;
    }
    if (row.kind == INI_KIND_READ_ONLY && scope != 0) {
        return -836;
    }
    switch (ini_para_type[index]) {
    case INI_TYPE_INT: {
        // The value is taken as a signed pointer-sized integer for the range test, against min and
        // max read as unsigned 32-bit values; ini_maybe_zero can admit a value outside that range.
        int64_t v = int64_t(intptr_t(value));
        uint32_t low = uint32_t(value);
        bool in = v >= int64_t(row.min) && v <= int64_t(uint32_t(row.max));
        if (!in && !ini_maybe_zero(index, low)) {
            return -838;
        }
        if (index == WVINI_IDX_ISOLATION_LEVEL && low != 1 && low != 3) {
            return -838;
        }
        // Bit 16 is ignored and the rest must be 0 to 4: 17 passes as 1, 20 passes as 4, and 21
        // fails as 5.
        if (index == WVINI_IDX_RLOG_APPEND_LOGIC && (low & ~16u) > 4) {
            return -838;
        }
        // For a static row, the size must be a power of two: 64 & 63 is 0 and passes, while 96 &
        // 95 is 64 and fails; 0 also passes this test.
        if (index == WVINI_IDX_LOG_BUF_SIZE && row.kind == INI_KIND_STATIC &&
            (low & (low - 1)) != 0) {
            return -838;
        }
        return 0;
    }
    case INI_TYPE_DOUBLE: {
        // For a double row, the value carries a pointer to the double, not the number itself.
        const double *d = reinterpret_cast<const double *>(value);
        if (d == nullptr) {
            return -838;
        }
        double mn = double(uint32_t(row.min)), mx = double(uint32_t(row.max));
        return *d >= mn && *d <= mx ? 0 : -838;
    }
    default: {
        const char *t = reinterpret_cast<const char *>(value);
        return t != nullptr && text_fits(index, t) ? 0 : -838;
    }
    }
}

void olap_dependents(uint32_t olap)
{
    wvini_info &g = global_ini_info;
    // Only global_ini_info is written here. OLAP_FLAG 1 gets the higher rates. Values 0 and 2 also
    // raise LKUP_CPU to at least 8333 or 2500. Any other value only sets the lower rates.
    if (olap == 1) {
        g.p.sel_rate_equ = 0.2;
        g.p.sel_rate_single = 0.38;
        return;
    }
    g.p.sel_rate_equ = 0.025;
    g.p.sel_rate_single = 0.05;
    uint32_t floor = olap == 2 ? 2500 : olap == 0 ? 8333 : 0;
    if (floor != 0 && ini_cur_u32(WVINI_IDX_LKUP_CPU) < floor) {
        ini_set_ini_info_value(&g, WVINI_IDX_LKUP_CPU, floor);
    }
}

// The cache-table lists keep their items' count and lengths beside the
// text, as the reader leaves them: items separated by commas.
void cache_items(wvini_info *rec, uint32_t index, const char *text)
{
    bool rs = index == WVINI_IDX_RS_CACHE_TABLES;
    uint16_t &count = rs ? rec->d.rs_cache_cnt : rec->d.clt_cache_cnt;
    uint16_t *lens = rs ? rec->d.rs_cache_len : rec->d.clt_cache_len;
    // The RS list keeps up to 33 items and the CLT list up to 32; items beyond that are not
    // counted.
    uint16_t cap = rs ? 33 : 32;
    count = 0;
    if (*text == '\0') {
        return;
    }
    // For "a,bb,ccc", the count is 3 and the lengths are 1, 2 and 3; a trailing comma adds an item
    // of length 0.
    for (const char *p = text; count < cap;) {
        const char *comma = strchr(p, ',');
        size_t n = comma != nullptr ? size_t(comma - p) : strlen(p);
        lens[count++] = uint16_t(n);
        if (comma == nullptr) {
            break;
        }
        p = comma + 1;
    }
}

void store_text(sess_ctx *ctx, wvini_info *rec, uint32_t index, const char *text)
{
    if (ini_is_long_text(index)) {
        // The second argument is 1 when storing into the file image and 0 otherwise.
        ini_set_long_str_value(index, rec == &temp_ini_info ? 1 : 0, text, uint32_t(strlen(text)));
        if (index == WVINI_IDX_RS_CACHE_TABLES || index == WVINI_IDX_CLT_CACHE_TABLES) {
            cache_items(rec, index, text);
        }
    } else {
        ini_set_ini_info_value_string(ctx, rec, index, text);
    }
}

void tell_host(uint32_t index, uint32_t v)
{
    global_cfg_hook_t &h = global_cfg_hook;
    // Only the three global buffer sizes are passed on, each only when its hook is set; this runs
    // for every scope.
    if (index == WVINI_IDX_SORT_BUF_GLOBAL_SIZE && h.sort_buf_global_size != nullptr) {
        h.sort_buf_global_size(v);
    } else if (index == WVINI_IDX_HJ_BUF_GLOBAL_SIZE && h.hj_buf_global_size != nullptr) {
        h.hj_buf_global_size(v);
    } else if (index == WVINI_IDX_HAGR_BUF_GLOBAL_SIZE && h.hagr_buf_global_size != nullptr) {
        h.hagr_buf_global_size(v);
    }
}

// The integer store into the values in force with its side effects; a
// negative result of the host ends the change with nothing stored.
int32_t store_int_current(sess_ctx *ctx, uint32_t index, uint32_t v)
{
    global_cfg_hook_t &h = global_cfg_hook;
    // Side effects run before the value is stored. Monitoring is switched on only when the value
    // is 1 and the hook exists, and a negative result there leaves the row unchanged.
    if (index == WVINI_IDX_FAST_EXTEND_WITH_DS) {
        os_dll_set_fast_extend_with_ds(int32_t(v));
    } else if (index == WVINI_IDX_ENABLE_MONITOR && v == 1 && h.monitor_on != nullptr) {
        int32_t rc = h.monitor_on(ctx, ini_cur_u32(WVINI_IDX_WPC_MODE));
        if (rc < 0) {
            return rc;
        }
    } else if (index == WVINI_IDX_ENABLE_MONITOR_BP && v == 1 && h.monitor_bp_on != nullptr) {
        h.monitor_bp_on(ctx);
    }
    // The leak-check row goes through ini_set_mem_leak_check, so the heap bookkeeping changes in
    // step with the flag.
    if (index == WVINI_IDX_MEMORY_LEAK_CHECK) {
        ini_set_mem_leak_check(ctx, index, v);
    } else {
        ini_set_ini_info_value(&global_ini_info, index, v);
    }
    return 0;
}

std::string backup_path(const char *ini)
{
    // The backup always sits beside wv.ini under a fixed name: "cfg/wv.ini" gives
    // "cfg/wv.ini.wvbak", and a path without a slash gives "./wv.ini.wvbak".
    const char *slash = strrchr(ini, '/');
    std::string dir = slash == nullptr ? "." : std::string(ini, size_t(slash - ini));
    return dir + "/wv.ini.wvbak";
}

bool read_whole(const char *path, std::string &out, bool &exists)
{
    // A file that cannot be opened counts as absent, not as an error; only a read error returns
    // false.
    exists = false;
    FILE *f = fopen(path, "rb");
    if (f == nullptr) {
        return true;
    }
    exists = true;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
        out.append(buf, n);
    }
    bool ok = ferror(f) == 0;
    fclose(f);
    return ok;
}

// The rewrite of wv.ini from the file image: the backup first, then the
// file, each replaced whole so neither is ever left half-written.
int32_t rewrite(sess_ctx *ctx)
{
    std::string text;
    // The new text is generated before anything is touched, so a generation failure leaves both
    // files as they were.
    int32_t rc = ini_gen_text(text);
    if (rc < 0) {
        return pushed(ctx, rc, kSetFn);
    }
    const char *ini = global_ini_info.d.ini_path;
    std::string old;
    bool exists = false;
    if (!read_whole(ini, old, exists)) {
        return pushed(ctx, -523, kSetFn);
    }
    // With no wv.ini present, no backup is written and the new file is still created.
    if (exists && ini_file_replace(backup_path(ini).c_str(), old.data(), old.size()) != 0) {
        return pushed(ctx, -523, kSetFn);
    }
    rc = ini_file_replace(ini, text.data(), text.size());
    if (rc == INI_REPLACE_NO_TEMP) {
        return rc; // not pushed, as an unopenable file always was
    }
    if (rc < 0) {
        return pushed(ctx, -523, kSetFn);
    }
    return 0;
}

} // namespace

// Only integer rows can be kept this way. The value goes into the file image and wv.ini; the
// values in force are not touched, and no value test is run.
int32_t ini_keep_value_in_file(sess_ctx *ctx, uint32_t index, uint32_t value)
{
    if (index >= WVINI_ROW_COUNT || ini_para_type[index] != INI_TYPE_INT) {
        return pushed(ctx, -837, kSetFn);
    }
    Locked lock;
    int32_t rc = ini_read_tmp_ini_info(ctx);
    if (rc < 0) {
        return rc;
    }
    // The row is marked so that the rewrite emits it even when the file did not hold it.
    ini_mark_row_in_file(index);
    ini_set_ini_info_value(&temp_ini_info, index, value);
    return rewrite(ctx);
}

extern "C" {

int32_t ini_set_para_value(sess_ctx *ctx, uint32_t scope, const char *name, uintptr_t value)
{
    // Scope 0 changes only the values in force, 2 changes only wv.ini, and 1 changes both;
    // anything above 2 is refused.
    if (scope > 2) {
        return pushed(ctx, -3503, kSetFn);
    }
    uint32_t index = name != nullptr ? ini_get_wvini_array_index(name) : UINT32_MAX;
    if (index >= WVINI_ROW_COUNT) {
        return pushed(ctx, -837, kSetFn);
    }
    if (is_key_row(index)) {
        return pushed(ctx, -836, kSetFn);
    }
    // The value is forced to 0 when is_wpc_sp() holds, whatever the caller passed.
    if (index == WVINI_IDX_ENABLE_TMP_TAB_ROLLBACK && is_wpc_sp()) {
        value = 0;
    }
    uint8_t type = ini_para_type[index];
    char *text = type == INI_TYPE_TEXT ? reinterpret_cast<char *>(value) : nullptr;
    if (type == INI_TYPE_TEXT && text == nullptr) {
        return pushed(ctx, -838, kSetFn);
    }
    // For a double row, the value is a pointer, so zero means no value.
    if (type == INI_TYPE_DOUBLE && value == 0) {
        return pushed(ctx, -838, kSetFn);
    }

    Locked lock;
    // While SQL_LOG_FORBID is set, a change to SVR_LOG is ignored and reported as success.
    if (index == WVINI_IDX_SVR_LOG && ini_cur_u32(WVINI_IDX_SQL_LOG_FORBID) != 0) {
        return 0;
    }
    if (index == WVINI_IDX_SQL_TRACE_MASK && !ini_check_sql_log_mask(text, 1)) {
        return pushed(ctx, -838, kSetFn);
    }
    if (ini_cur_u32(WVINI_IDX_SEC_PRIV_MODE) == 2 &&
        (index == WVINI_IDX_ENABLE_ENCRYPT || index == WVINI_IDX_ENABLE_AUDIT)) {
        return pushed(ctx, -838, kSetFn);
    }
    // Spaces are removed in place from the caller's buffer, so "a b" becomes "ab" before any test.
    if (index == WVINI_IDX_COMMIT_WRITE) {
        char *w = text;
        for (const char *r = text; *r != '\0'; ++r) {
            if (*r != ' ') {
                *w++ = *r;
            }
        }
        *w = '\0';
    }
    // The file is re-read under the lock, so the rewrite starts from what wv.ini holds now, not
    // from an earlier image.
    int32_t rc = ini_read_tmp_ini_info(ctx);
    if (rc < 0) {
        return rc;
    }
    // One trailing slash or backslash is cut in place: "logs/" becomes "logs", but "logs//"
    // becomes "logs/".
    if (index == WVINI_IDX_SVR_LOG_FILE_PATH) {
        size_t n = strlen(text);
        if (n > 0 && (text[n - 1] == '/' || text[n - 1] == '\\')) {
            text[n - 1] = '\0';
        }
    }
    if ((rc = admit(index, scope, value)) < 0) {
        return pushed(ctx, rc, kSetFn);
    }
    if (index == WVINI_IDX_COMMIT_WRITE && scope != 2) {
        int32_t wait = 1;
        if (ini_commit_write_str_validate(ctx, text, &wait) != 0) {
            return pushed(ctx, -838, kSetFn);
        }
    }
    // The rates follow OLAP_FLAG in memory whatever the scope, but only for
    // a change that was admitted.
    if (index == WVINI_IDX_OLAP_FLAG) {
        olap_dependents(uint32_t(value));
    }

    const wvini_alterable &row = wvini_alter_array_1[index];
    // A static row reaches this point only with scope 2 and is stored only in the file image.
    if (row.kind == INI_KIND_STATIC) {
        if (type == INI_TYPE_TEXT) {
            store_text(ctx, &temp_ini_info, index, text);
        } else if (type == INI_TYPE_DOUBLE) {
            ini_set_ini_info_value_double(&temp_ini_info, index,
                                          *reinterpret_cast<const double *>(value));
        } else {
            ini_set_ini_info_value(&temp_ini_info, index, uint32_t(value));
        }
    } else if (type == INI_TYPE_TEXT) {
        // A long-text row is always stored in the file image, even for scope 0; the values in
        // force change only when the scope is not 2.
        if (ini_is_long_text(index)) {
            store_text(ctx, &temp_ini_info, index, text);
            if (scope != 2) {
                store_text(ctx, &global_ini_info, index, text);
            }
        } else {
            if (scope != 0) {
                store_text(ctx, &temp_ini_info, index, text);
            }
            if (scope != 2) {
                store_text(ctx, &global_ini_info, index, text);
            }
        }
    } else {
        bool in_file = row.in_file != 0;
        // A row that wv.ini does not hold cannot be changed in the file alone.
        if (scope == 2 && !in_file) {
            return pushed(ctx, -838, kSetFn);
        }
        if (type == INI_TYPE_DOUBLE) {
            double d = *reinterpret_cast<const double *>(value);
            if (scope != 0 && in_file) {
                ini_set_ini_info_value_double(&temp_ini_info, index, d);
            }
            if (scope != 2) {
                ini_set_ini_info_value_double(&global_ini_info, index, d);
            }
        } else {
            uint32_t v = uint32_t(value);
            // The values in force are stored first, so a failure in a host hook stops the change
            // before the file image is touched.
            if (scope != 2 && (rc = store_int_current(ctx, index, v)) < 0) {
                return rc;
            }
            if (scope != 0 && in_file) {
                ini_set_ini_info_value(&temp_ini_info, index, v);
            }
            tell_host(index, v);
        }
    }

    // Scope 0 never rewrites the file, even though a long-text row was stored in its image above.
    if (scope == 0) {
        recompute_trace_mask();
        return 0;
    }
    rc = rewrite(ctx);
    // The trace mask is recomputed even when the rewrite fails, since the values in force may
    // already have changed.
    recompute_trace_mask();
    return rc;
}

// Runs the tests of ini_set_para_value without storing anything. *scope may be narrowed, and
// *out_not_in_file is set only for scope 2 on a row that wv.ini does not hold.
int32_t ini_set_para_value_check_valid(sess_ctx *ctx, uint32_t *scope, uint32_t index,
                                       uintptr_t value, int32_t *out_not_in_file)
{
    (void)ctx;
    if (*scope > 2 || index >= WVINI_ROW_COUNT) {
        return -3503;
    }
    if (is_key_row(index)) {
        return -836;
    }
    Locked lock;
    uint8_t type = ini_para_type[index];
    char *text = type == INI_TYPE_TEXT ? reinterpret_cast<char *>(value) : nullptr;
    if ((type == INI_TYPE_TEXT || type == INI_TYPE_DOUBLE) && value == 0) {
        return -838;
    }
    if (index == WVINI_IDX_SVR_LOG && ini_cur_u32(WVINI_IDX_SQL_LOG_FORBID) != 0) {
        return -3952;
    }
    if (index == WVINI_IDX_SQL_TRACE_MASK && !ini_check_sql_log_mask(text, 1)) {
        return -838;
    }
    if (ini_cur_u32(WVINI_IDX_SEC_PRIV_MODE) == 2 &&
        (index == WVINI_IDX_ENABLE_ENCRYPT || index == WVINI_IDX_ENABLE_AUDIT)) {
        return -838;
    }
    // The separators are cut to their first two characters before the
    // slot's capacity is asked.
    if (index == WVINI_IDX_NLS_NUMERIC_CHARACTERS) {
        size_t n = strlen(text);
        // Lengths of 2 to 75 are accepted, and the caller's buffer is then cut in place to its
        // first two characters.
        if (n < 2 || n > 75 || !nls_numeric_character_is_valid(text, uint32_t(n), 0)) {
            return -838;
        }
        text[2] = '\0';
    }
    int32_t rc = admit(index, *scope, value);
    if (rc < 0) {
        return rc;
    }
    if (index == WVINI_IDX_COMMIT_WRITE && *scope != 2) {
        int32_t wait = 1;
        if (ini_commit_write_str_validate(ctx, text, &wait) != 0) {
            return -838;
        }
    }
    const wvini_alterable &row = wvini_alter_array_1[index];
    // For a row that wv.ini does not hold, scope 1 becomes 0. Scope 2 is accepted only for a text
    // or static row and is flagged, and anything else is refused.
    if (row.in_file == 0) {
        if (*scope == 1) {
            *scope = 0;
        } else if (*scope == 2) {
            if (type == INI_TYPE_TEXT || row.kind == INI_KIND_STATIC) {
                *out_not_in_file = 1;
            } else {
                return -838;
            }
        }
    }
    return 0;
}

// Only integer rows can be read here. from_file 1 reads a fresh re-read of wv.ini; any other value
// reads the values in force.
int32_t ini_get_para_value(sess_ctx *ctx, int32_t from_file, const char *name, uint32_t *out)
{
    static const char fn[] = "ini_get_para_value";
    uint32_t index = name != nullptr ? ini_get_wvini_array_index(name) : UINT32_MAX;
    if (index >= WVINI_ROW_COUNT) {
        return pushed(ctx, -837, fn);
    }
    if (ini_para_type[index] != INI_TYPE_INT || is_key_row(index)) {
        return pushed(ctx, -3503, fn);
    }
    Locked lock;
    if (from_file != 1) {
        *out = ini_cur_u32(index);
        return 0;
    }
    int32_t rc = ini_read_tmp_ini_info(ctx);
    if (rc < 0) {
        return rc;
    }
    // A file read is refused for a row that the file does not hold, unless ini_is_secini accepts
    // the row.
    if (wvini_alter_array_1[index].in_file == 0 && !ini_is_secini(index)) {
        return pushed(ctx, -3503, fn);
    }
    memcpy(out, ini_slot(&temp_ini_info, index), sizeof *out);
    return 0;
}

int32_t ini_get_para_double_value(sess_ctx *ctx, int32_t from_file, const char *name, double *out)
{
    static const char fn[] = "ini_get_para_double_value";
    uint32_t index = name != nullptr ? ini_get_wvini_array_index(name) : UINT32_MAX;
    if (index >= WVINI_ROW_COUNT) {
        return pushed(ctx, -837, fn);
    }
    if (ini_para_type[index] != INI_TYPE_DOUBLE) {
        return pushed(ctx, -3503, fn);
    }
    Locked lock;
    if (from_file != 1) {
        // The double is copied from the record's slot, eight bytes into *out.
        memcpy(out, ini_slot(&global_ini_info, index), sizeof *out);
        return 0;
    }
    int32_t rc = ini_read_tmp_ini_info(ctx);
    if (rc < 0) {
        return rc;
    }
    if (wvini_alter_array_1[index].in_file == 0) {
        return pushed(ctx, -3503, fn);
    }
    memcpy(out, ini_slot(&temp_ini_info, index), sizeof *out);
    return 0;
}

// mode 2 reads the values in force. mode 1 re-reads the file and uses it when the row is held
// there, else it falls back to the values in force. out must hold kLongTextMax + 1 bytes.
int32_t ini_get_para_string_value(sess_ctx *ctx, int32_t mode, const char *name, char *out)
{
    static const char fn[] = "ini_get_para_string_value";
    uint32_t index = name != nullptr ? ini_get_wvini_array_index(name) : UINT32_MAX;
    if (index >= WVINI_ROW_COUNT) {
        return pushed(ctx, -837, fn);
    }
    if (ini_para_type[index] != INI_TYPE_TEXT || is_key_row(index) || (mode != 1 && mode != 2)) {
        return pushed(ctx, -3503, fn);
    }
    Locked lock;
    const wvini_info *rec = &global_ini_info;
    if (mode == 1) {
        int32_t rc = ini_read_tmp_ini_info(ctx);
        if (rc < 0) {
            return rc;
        }
        if (wvini_alter_array_1[index].in_file != 0) {
            rec = &temp_ini_info;
        }
    }
    const char *t = ini_record_str(const_cast<wvini_info *>(rec), index);
    // A null text is returned as an empty string.
    size_t n = t != nullptr ? strlen(t) : 0;
    if (n > kLongTextMax) {
        return pushed(ctx, -3503, fn);
    }
    memcpy(out, t != nullptr ? t : "", n);
    out[n] = '\0';
    return 0;
}

int32_t ini_set_mem_leak_check(sess_ctx *ctx, uint32_t index, uint32_t value)
{
    uint32_t old = ini_cur_u32(WVINI_IDX_MEMORY_LEAK_CHECK);
    // The heap information is set up before the flag turns on and torn down only after it turns
    // off, so the flag is never 1 while that information is absent.
    if (old == 0 && value == 1) {
        mem_heap_info_reinit(ctx);
    }
    ini_set_ini_info_value(&global_ini_info, index, value);
    if (old == 1 && value == 0) {
        mem_heap_info_deinit(ctx);
    }
    return 0;
}

uint32_t ini_get_external_cipher_id_for_backup(sess_ctx *ctx)
{
    (void)ctx;
    uint32_t v = ini_cur_u32(WVINI_IDX_EXTERNAL_CIPHER_ID);
    // 0 means unset, and a fixed default id is returned in its place; the same holds for the hash
    // id below.
    return v != 0 ? v : 2052;
}

uint32_t ini_get_external_hash_id_for_backup(sess_ctx *ctx)
{
    (void)ctx;
    uint32_t v = ini_cur_u32(WVINI_IDX_EXTERNAL_HASH_ID);
    return v != 0 ? v : 4608;
}

int32_t ini_set_global_dbg_show_info(sess_ctx *ctx, int32_t type, uint32_t value)
{
    uint32_t *w = global_ini_info.d.dbg_show;
    // Types 1, 2 and 4 take 0 or 1 into slots 0, 1 and 3. Type 3 takes a value below both 128 and
    // MAX_PARALLEL_DEGREE into slot 2. Any other type is ignored and reported as success.
    switch (type) {
    case 1:
    case 2:
    case 4:
        if (value > 1) {
            return pushed(ctx, -3503, "ini_set_global_dbg_show_info");
        }
        w[type - 1] = value;
        return 0;
    case 3:
        if (value >= 128 || value >= ini_cur_u32(WVINI_IDX_MAX_PARALLEL_DEGREE)) {
            return pushed(ctx, -3503, "ini_set_global_dbg_show_info");
        }
        w[2] = value;
        return 0;
    default:
        return 0;
    }
}

} // extern "C"
