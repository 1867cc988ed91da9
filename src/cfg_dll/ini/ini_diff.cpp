// The comparison of the optimizer parameters of two parameter files, and the
// validity test of a text value before a text parameter is changed.
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <vector>

#include "cfg_dll/ini/ini_internal.h"
#include "wv/cyt.h"
#include "wv/mbs_pad.h"
#include "wv/utl_str.h"
#include "wv/wverr.h"
#include "wv/wvstr.h"

namespace
{

// Largest file, in bytes, that ini_read_info_for_diff_ini_low reads; a bigger one fails with -7119
// before any parsing.
constexpr long kMaxDiffFile = 102400;

// Keeps at most the first 15 characters of a value: state 1 when the whole value fit, 2 when it
// was cut. A 20-character value keeps 15 and gets state 2, and state 0 stays for rows no file line
// named.
void store_entry(ini_diff_entry &e, const char *value)
{
    size_t len = strlen(value);
    size_t n = len < 15 ? len : 15;
    memcpy(e.text, value, n);
    e.text[n] = '\0';
    e.state = len < 16 ? 1 : 2;
}

// Records the code on the session's error stack under the function's name and returns it, so a
// caller can fail in one statement.
int32_t push(sess_ctx *sess, int32_t code, const char *fn)
{
    wverr_stk_push(sess, code, fn, 5);
    return code;
}

} // namespace

extern "C" {

int32_t ini_diff_ini_concerned(uint32_t index)
{
    // Other indexes, and text rows in this range, are skipped by the reader and the diff and
    // refused by the default formatter.
    return index >= 86 && index <= 268 && !ini_para_is_string(index);
}

// Writes a row's default in the same 15-character form the reader stores, so a row missing from
// one file can be compared with the other; out needs 16 bytes.
int32_t ini_get_concerned_ini_default_value_2str(sess_ctx *sess, char *out, uint32_t index)
{
    if (!ini_diff_ini_concerned(index)) {
        return push(sess, -2, "ini_get_concerned_ini_default_value_2str");
    }
    char buf[256];
    const void *slot = wvini_alter_array_1[index].dflt;
    if (ini_para_is_double(index)) {
        double v;
        memcpy(&v, slot, sizeof v);
        // Six decimals: a default of 0.5 becomes "0.500000".
        snprintf(buf, sizeof buf, "%.6f", v);
    } else {
        snprintf(buf, sizeof buf, "%u", *static_cast<const uint32_t *>(slot));
    }
    // Cut like store_entry cuts file values, so both sides of a comparison are shortened alike.
    memcpy(out, buf, 15);
    out[15] = '\0';
    return 0;
}

int32_t ini_read_info_for_diff_ini_low(sess_ctx *sess, const char *path, ini_diff_entry *table)
{
    static const char fn[] = "ini_read_info_for_diff_ini_low";
    const char *dot = path != nullptr ? strrchr(path, '.') : nullptr;
    // The path must be at most 256 characters and end in .ini in any letter case (".INI" passes);
    // otherwise -8078.
    if (path == nullptr || strlen(path) > 256 || dot == nullptr || strcasecmp(dot, ".ini") != 0) {
        return push(sess, -8078, fn);
    }
    FILE *f = fopen(path, "rb");
    if (f == nullptr) {
        return push(sess, -140, fn);
    }
    long size = -1;
    // size stays -1 when seeking or telling fails, and the size test turns that into -7119.
    if (fseek(f, 0, SEEK_END) == 0) {
        size = ftell(f);
    }
    if (size < 0 || size > kMaxDiffFile) {
        fclose(f);
        return push(sess, -7119, fn);
    }
    std::vector<char> buf(size_t(size) + 1);
    // The size probe left the position at the end of the file.
    rewind(f);
    size_t got = fread(buf.data(), 1, size_t(size), f);
    fclose(f);
    // The table is cleared only after a successful read, so an earlier failure leaves it
    // untouched; it must hold WVINI_ROW_COUNT entries.
    for (uint32_t i = 0; i < WVINI_ROW_COUNT; ++i) {
        table[i].state = 0;
        table[i].text[0] = '\0';
    }
    std::vector<char> line(4096), name(4096), value(4096);
    uint32_t pos = 0, total = uint32_t(got);
    while (pos < total) {
        uint32_t next = pos;
        // Each line is cut at 4095 characters; next receives where the following line starts.
        ini_read_line(buf.data(), pos, line.data(), 4095, &next, total);
        pos = next;
        if (ini_is_empty_line(line.data()) ||
            !ini_decode_line(line.data(), name.data(), value.data())) {
            continue;
        }
        uint32_t index = ini_get_wvini_array_index(name.data());
        if (index == UINT32_MAX || !ini_diff_ini_concerned(index)) {
            continue;
        }
        // A name given twice keeps its later value.
        store_entry(table[index], value.data());
    }
    return 0;
}

int32_t ini_read_info_for_diff_ini(sess_ctx *sess, const char *path1, const char *path2,
                                   ini_diff_entry *first, ini_diff_entry *second)
{
    // The second file is read only when the first succeeded; either failure is also pushed under
    // this function's name.
    int32_t rc = ini_read_info_for_diff_ini_low(sess, path1, first);
    if (rc == 0) {
        rc = ini_read_info_for_diff_ini_low(sess, path2, second);
    }
    if (rc < 0) {
        push(sess, rc, "ini_read_info_for_diff_ini");
    }
    return rc;
}

// Lists the compared rows whose values differ as "NAME(value) " items, the value from the first
// file, and copies the list to dst cut to n characters, so dst needs n + 1 bytes.
int32_t ini_diff_ini_file(sess_ctx *sess, rt_memobj *memobj, const char *path1, const char *path2,
                          char *dst, uint32_t n)
{
    static const char fn[] = "ini_diff_ini_file";
    std::vector<ini_diff_entry> a(WVINI_ROW_COUNT), b(WVINI_ROW_COUNT);
    int32_t rc = ini_read_info_for_diff_ini(sess, path1, path2, a.data(), b.data());
    if (rc < 0) {
        return push(sess, rc, fn);
    }
    wvstr *out = wvstr_create(sess, memobj, 200);
    if (out == nullptr) {
        return push(sess, -503, fn);
    }
    for (uint32_t i = 0; i + 1 < WVINI_ROW_COUNT; ++i) {
        if (!ini_diff_ini_concerned(i)) {
            continue;
        }
        if (a[i].state == 0 && b[i].state == 0) {
            continue;
        }
        // A side that lacks the row or leaves it empty takes the default: 100 in the first file
        // and nothing in the second gives "NAME(100) " unless the default text is "100".
        if (a[i].state == 0 || a[i].text[0] == '\0') {
            ini_get_concerned_ini_default_value_2str(sess, a[i].text, i);
        }
        if (b[i].state == 0 || b[i].text[0] == '\0') {
            ini_get_concerned_ini_default_value_2str(sess, b[i].text, i);
        }
        // Values agreeing in their first 15 characters compare as equal.
        if (strcmp(a[i].text, b[i].text) == 0) {
            continue;
        }
        char item[128];
        // A cut first-file value (state 2) is shown as empty parentheses rather than in part.
        if (a[i].state == 2) {
            snprintf(item, sizeof item, "%s() ", wvini_alter_array_1[i].name);
        } else {
            snprintf(item, sizeof item, "%s(%s) ", wvini_alter_array_1[i].name, a[i].text);
        }
        if (wvstr_append(sess, memobj, out, item) != 0) {
            wvstr_free(sess, memobj, out);
            return push(sess, -503, fn);
        }
    }
    const char *text = wvstr_getstr(sess, memobj, out);
    size_t len = text != nullptr ? strlen(text) : 0;
    if (len > n) {
        len = n;
    }
    if (len > 0) {
        memcpy(dst, text, len);
    }
    dst[len] = '\0';
    wvstr_free(sess, memobj, out);
    return 0;
}

// Checks a text before it is set: no line break, a length within the row's bounds and its slot,
// and some row-specific forms; 0 or -838.
int32_t ini_str_para_is_valid(sess_ctx *sess, uint32_t index, const char *text)
{
    static const char fn[] = "ini_str_para_is_valid";
    // A null text is judged as empty, failing only where the minimum is 1.
    if (text == nullptr) {
        text = "";
    }
    size_t len = strlen(text);
    if (!utl_check_line_break(text, uint32_t(len))) {
        return push(sess, -838, fn);
    }
    // Rows not listed below are limited only by their slot.
    size_t lo = 0, hi = SIZE_MAX;
    switch (index) {
    case WVINI_IDX_INSTANCE_NAME:
        lo = 1;
        hi = 16;
        break;
    case WVINI_IDX_RS_CACHE_TABLES:
    case WVINI_IDX_LOAD_TABLE:
    case WVINI_IDX_LOAD_HTABLE:
    case WVINI_IDX_CLT_CACHE_TABLES:
    case WVINI_IDX_ALLOWED_CLIENT_VERSIONS:
        hi = 512;
        break;
    case WVINI_IDX_PESUDO_TRXID_NAME:
    case WVINI_IDX_PESUDO_PHYROWID_NAME:
    case WVINI_IDX_EXCLUDE_DB_NAME:
    case WVINI_IDX_EXCLUDE_RESERVED_WORDS:
        hi = 32767;
        break;
    case WVINI_IDX_LDAP_HOST:
    case WVINI_IDX_COMM_ENCRYPT_NAME:
    case WVINI_IDX_SQL_TRACE_MASK:
    case WVINI_IDX_SVR_LOG_FILE_PATH:
    case WVINI_IDX_AUTH_ENCRYPT_NAME:
    case WVINI_IDX_TRC_LOG_MODULE:
    case WVINI_IDX_IPV6_ZID:
        hi = 128;
        break;
    case WVINI_IDX_SVR_LOG_NAME:
    case WVINI_IDX_TRACE_PATH:
        hi = 256;
        break;
    case WVINI_IDX_DB_FILE_NAME_CONVERT:
        hi = 2048;
        break;
    // LOG_FILE_POSTFIX_NAME: "" and an 11-character text fail; 1 to 10 characters pass.
    case WVINI_IDX_LOG_FILE_POSTFIX_NAME:
        lo = 1;
        hi = 10;
        break;
    default:
        break;
    }
    // No value may pass its slot: the setters would refuse it.
    uint32_t cap = ini_text_cap[index];
    // The cap counts the terminator, so a 17-byte slot allows 16 characters; a cap of 0 adds no
    // limit.
    if (cap != 0 && hi > cap - 1) {
        hi = cap - 1;
    }
    if (len < lo || len > hi) {
        return push(sess, -838, fn);
    }
    // These last checks return -838 without pushing it on the error stack.
    if (index == WVINI_IDX_SQLTUNE_CATEGORY && len > 128) {
        return -838;
    }
    if (index == WVINI_IDX_NLS_NUMERIC_CHARACTERS &&
        !nls_numeric_character_is_valid(text, uint32_t(len), 0)) {
        return -838;
    }
    // An empty RANDOM_CRYPTO text skips the check.
    if (index == WVINI_IDX_RANDOM_CRYPTO && len > 0 && !cyt_check_random_crypto(text)) {
        return -838;
    }
    return 0;
}

} // extern "C"
