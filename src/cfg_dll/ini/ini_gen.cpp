// The writer of the whole parameter file: every row kept in wv.ini, by class
// and in table order, from the file image, each line in the one layout the
// file has always had, and every value in a form the reader reads back as the
// same value.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <new>
#include <string>

#include "cfg_dll/ini/ini_ext.h"
#include "cfg_dll/ini/ini_internal.h"
#include "cfg_dll/ini/ini_value_text.h"
#include "wv/ini_load.h"
#include "wv/wverr.h"
#include "wv/wvstr.h"

namespace
{

// Pairs a row index with the title line written before that row.
struct Title {
    uint32_t index;
    const char *text;
};

// The section title a row's line opens with.
constexpr Title kTitles[] = {
    {WVINI_IDX_CTL_PATH, "#file location of wv.ctl"},
    {WVINI_IDX_INSTANCE_NAME, "#instance name"},
    {WVINI_IDX_INSTANCE_ADDR, "#instance address"},
    {WVINI_IDX_MAX_OS_MEMORY, "#memory pool and buffer"},
    {WVINI_IDX_IDLE_MEM_THRESHOLD, "#other"},
    {WVINI_IDX_WORKER_THREADS, "#thread"},
    {WVINI_IDX_USE_PLN_POOL, "#query"},
    {WVINI_IDX_SEL_RATE_EQU, "#selete rate"},
    {WVINI_IDX_CKPT_RLOG_SIZE, "#checkpoint"},
    {WVINI_IDX_DIRECT_IO, "#IO"},
    {WVINI_IDX_MAX_SESSIONS, "#database"},
    {WVINI_IDX_LOAD_TABLE, "#pre-load"},
    {WVINI_IDX_CLT_CACHE_TABLES, "#client cache"},
    {WVINI_IDX_RLOG_BUF_SIZE, "#redo log"},
    {WVINI_IDX_REDO_PWR_OPT, "#redo redos"},
    {WVINI_IDX_ISOLATION_LEVEL, "#transaction"},
    {WVINI_IDX_PWD_POLICY, "#security"},
    {WVINI_IDX_BACKSLASH_ESCAPE, "#compatibility"},
    {WVINI_IDX_SVR_LOG_NAME, "#request trace"},
    {WVINI_IDX_GDB_THREAD_INFO, "#system trace"},
    {WVINI_IDX_ENABLE_ECS, "#ecs"},
    {WVINI_IDX_ENABLE_MONITOR, "#monitor"},
    {WVINI_IDX_DW_MAX_SVR_WAIT_TIME, "#data watch"},
    {WVINI_IDX_TABLE_SWITCH, "#for test only"},
    {WVINI_IDX_ADVANCE_LOG_FLAG, "#for test only"},
    {WVINI_IDX_CTI_HASH_SIZE, "#for context index"},
    {WVINI_IDX_MAIL_INI, "#configuration file"},
    {WVINI_IDX_MAL_INI, "#configuration file"},
    {WVINI_IDX_WSC_SEQNO, "#WSC configuration"},
};

// Linear search over kTitles; the first match wins, and nullptr means the row opens no section.
const char *title_of(uint32_t index)
{
    for (const Title &t : kTitles) {
        if (t.index == index) {
            return t.text;
        }
    }
    return nullptr;
}

// Width of a text value.
int text_width(uint32_t index)
{
    // Pad width of a text value: 32 for INSTANCE_NAME and every class-0 row, 15 for COMMIT_WRITE,
    // 10 otherwise.
    if (index == WVINI_IDX_INSTANCE_NAME || wvini_alter_array_1[index].cls == 0) {
        return 32;
    }
    return index == WVINI_IDX_COMMIT_WRITE ? 15 : 10;
}

// The row's decimals, or more when they would change the value: what is
// written reads back as the same double.
std::string double_value(uint32_t index, double v)
{
    int decimals = 3;
    if (index == WVINI_IDX_CKPT_FLUSH_RATE || index == WVINI_IDX_HLDR_HOLD_RATE ||
        index == WVINI_IDX_FILE_SCAN_PERCENT) {
        decimals = 2;
    } else if (index == WVINI_IDX_INDEX_SKIP_SCAN_RATE) {
        decimals = 4;
    }
    char buf[512];
    if (isfinite(v)) {
        // Adds decimals until strtod gives back the same double: 0.1 stops at "0.100", while a
        // value needing more digits tries up to 20.
        for (int d = decimals; d <= 20; ++d) {
            snprintf(buf, sizeof buf, "%.*f", d, v);
            if (strtod(buf, nullptr) == v) {
                return buf;
            }
        }
    }
    // Reached for infinities, NaN, or a value no fixed width up to 20 decimals reproduced.
    snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

// Appends row lines to the caller's string, which must outlive the Gen.
class Gen
{
  public:
    explicit Gen(std::string &out) : out_(out) {}

    // Writes one row line: an optional title, two tabs, the name left-justified in 32 columns and
    // "= ", the value padded to width, 12 spaces, then '#' and the description. A row written
    // several times repeats its title each time.
    void line(uint32_t index, const std::string &value, int width)
    {
        const wvini_alterable &row = wvini_alter_array_1[index];
        if (const char *title = title_of(index)) {
            // CTL_PATH opens the first section, and the header already ends in a blank line.
            if (index != WVINI_IDX_CTL_PATH) {
                out_ += '\n';
            }
            out_ += title;
            out_ += '\n';
        }
        char name[64];
        snprintf(name, sizeof name, "\t\t%-32s= ", row.name);
        out_ += name;
        out_ += value;
        if (value.size() < size_t(width)) {
            out_.append(size_t(width) - value.size(), ' ');
        }
        out_.append(12, ' ');
        out_ += '#';
        out_ += row.desc != nullptr ? row.desc : "";
        out_ += '\n';
    }

    void text(uint32_t index, const char *t) { line(index, ini_value_text(t), text_width(index)); }

    void integer(uint32_t index, uint32_t v)
    {
        char buf[16];
        // The reader takes every value but TIME_ZONE as unsigned.
        if (index == WVINI_IDX_TIME_ZONE) {
            snprintf(buf, sizeof buf, "%d", int32_t(v));
        } else {
            snprintf(buf, sizeof buf, "%u", v);
        }
        // CTL_BAK_NUM pads to 32 columns, every other integer to 10.
        line(index, buf, index == WVINI_IDX_CTL_BAK_NUM ? 32 : 10);
    }

    // Writes a cache-table row one item per line from the concatenated text and the recorded item
    // lengths; an empty list still gets one empty line.
    void cache_list(uint32_t index)
    {
        bool rs = index == WVINI_IDX_RS_CACHE_TABLES;
        uint16_t count = rs ? temp_ini_info.d.rs_cache_cnt : temp_ini_info.d.clt_cache_cnt;
        const uint16_t *lens = rs ? temp_ini_info.d.rs_cache_len : temp_ini_info.d.clt_cache_len;
        const char *all = ini_record_str(&temp_ini_info, index);
        size_t total = all != nullptr ? strlen(all) : 0;
        if (count == 0 || total == 0) {
            text(index, "");
            return;
        }
        // The item-length arrays hold 33 (RS) and 32 (CLT) entries.
        size_t cap = rs ? 33 : 32;
        size_t pos = 0;
        for (uint16_t i = 0; i < count && i < cap; ++i) {
            // Items lie one after another, one separator between them; a
            // length that would run past the text ends the list.
            if (pos > total || lens[i] > total - pos) {
                break;
            }
            std::string item(all + pos, lens[i]);
            text(index, item.c_str());
            // With text "A,BC" and lengths {1, 2}: "A" from 0, then "BC" from 2, pos ending at 5.
            pos += size_t(lens[i]) + 1;
        }
    }

  private:
    std::string &out_;
};

// Compares a row's value in the file image with its default by type; a row kept only when changed
// is skipped when this holds.
bool equals_default(uint32_t index)
{
    switch (ini_para_type[index]) {
    case INI_TYPE_TEXT: {
        const char *a = ini_record_str(&temp_ini_info, index);
        const char *b = ini_record_str(&default_ini_info, index);
        return strcmp(a != nullptr ? a : "", b != nullptr ? b : "") == 0;
    }
    case INI_TYPE_DOUBLE: {
        double a, b;
        memcpy(&a, ini_slot(&temp_ini_info, index), sizeof a);
        memcpy(&b, ini_slot(&default_ini_info, index), sizeof b);
        // So a NaN is always written out.
        return a == b; // a NaN is never equal
    }
    default: {
        uint32_t a, b;
        memcpy(&a, ini_slot(&temp_ini_info, index), sizeof a);
        memcpy(&b, ini_slot(&default_ini_info, index), sizeof b);
        return a == b;
    }
    }
}

// Writes one row, one line per element for list rows and by type otherwise.
void gen_row(Gen &g, uint32_t index)
{
    const char *t = nullptr;
    switch (index) {
    case WVINI_IDX_CTL_PATH: {
        // One line per registered control-file copy; with no copies nothing, not even the title,
        // is written.
        uint32_t n = ini_ext.ctl_copy_count();
        for (uint32_t i = 0; i < n; ++i) {
            const char *p = ini_ext.ctl_copy_path(i);
            if (p != nullptr) {
                g.text(index, p);
            }
        }
        return;
    }
    case WVINI_IDX_RS_CACHE_TABLES:
    case WVINI_IDX_CLT_CACHE_TABLES:
        g.cache_list(index);
        return;
    case WVINI_IDX_LOAD_HTABLE: {
        const ini_name_node *n = temp_ini_info.d.load_htab.first;
        // An empty list still gets one empty line.
        if (n == nullptr) {
            g.text(index, "");
        }
        for (; n != nullptr; n = n->next) {
            g.text(index, n->name != nullptr ? n->name : "");
        }
        return;
    }
    default:
        break;
    }
    switch (ini_para_type[index]) {
    case INI_TYPE_TEXT:
        t = ini_record_str(&temp_ini_info, index);
        g.text(index, t != nullptr ? t : "");
        break;
    case INI_TYPE_DOUBLE: {
        double v;
        memcpy(&v, ini_slot(&temp_ini_info, index), sizeof v);
        // FILE_SCAN_PERCENT pads to 12 columns, other doubles to 10.
        g.line(index, double_value(index, v), index == WVINI_IDX_FILE_SCAN_PERCENT ? 12 : 10);
        break;
    }
    default: {
        uint32_t v;
        memcpy(&v, ini_slot(&temp_ini_info, index), sizeof v);
        g.integer(index, v);
        break;
    }
    }
}

} // namespace

// Replaces out with the whole file text; on -503 out may hold a partial text.
int32_t ini_gen_text(std::string &out)
{
    try {
        out = "#Wolvek Database Server Configuration file\n#this is comments\n\n";
        Gen g(out);
        bool sp = is_wpc_sp() != 0;
        uint32_t rows = ini_get_para_num();
        // Rows go by class 0 to 30, table order within a class; a row of a higher class is never
        // written.
        for (uint32_t cls = 0; cls <= 30; ++cls) {
            for (uint32_t i = 0; i < rows; ++i) {
                const wvini_alterable &row = wvini_alter_array_1[i];
                // Rows with flag 1 or in_file 0 are never written.
                if (row.cls != cls || row.flag == 1 || row.in_file == 0) {
                    continue;
                }
                if (sp && ini_index_invalid_for_sp(i)) {
                    continue;
                }
                if (row.in_file == 2 && equals_default(i)) {
                    continue;
                }
                if (sp && i == WVINI_IDX_CTL_PATH) {
                    // The SP keeps no control file of its own.
                    out += "#file location\n";
                    continue;
                }
                gen_row(g, i);
            }
        }
    } catch (const std::bad_alloc &) {
        return -503;
    }
    return 0;
}

extern "C" {

int32_t ini_gen_ini_cache_in_mem(sess_ctx *ctx, rt_memobj *memobj, wvstr *str)
{
    std::string text;
    // The whole text is built first and then appended once, so str gains nothing when building
    // fails.
    int32_t rc = ini_gen_text(text);
    if (rc == 0) {
        rc = wvstr_append_with_length(ctx, memobj, str, text.data(), uint32_t(text.size()));
    }
    if (rc != 0) {
        wverr_stk_push(ctx, rc, "ini_gen_ini_cache_in_mem", 5);
    }
    return rc;
}

} // extern "C"

std::string ini_value_text(const char *text)
{
    size_t n = strlen(text);
    bool quote = n > 0 && (strpbrk(text, "#;") != nullptr || text[0] == '\'' || text[0] == ' ' ||
                           text[0] == '\t' || text[n - 1] == ' ' || text[n - 1] == '\t');
    if (!quote) {
        return text;
    }
    std::string q = "'";
    for (const char *p = text; *p != '\0'; ++p) {
        q += *p;
        if (*p == '\'') {
            // Quotes inside a quoted text are doubled: 'x becomes '''x'. A quote not at the start,
            // as in it's, causes no quoting alone.
            q += '\'';
        }
    }
    q += '\'';
    return q;
}
