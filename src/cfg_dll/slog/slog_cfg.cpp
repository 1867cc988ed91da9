// The run-time side of the SQL trace log: modes in force, their summary,
// user filters and the no-session prefix.
#include "wv/slog_cfg.h"

#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <mutex>
#include <string>
#include <vector>

#include "slog_internal.h"
#include "wv/cfg_hook.h"
#include "wv/ini.h"
#include "wv/ini_idx.h"
#include "wv/ini_other.h"
#include "wv/mem.h"
#include "wv/mpp_cfg.h"
#include "wv/os_atomic.h"
#include "wv/os_file.h"
#include "wv/os_mutex.h"

// Set by slog_cfg_init and cleared by slog_cfg_deinit. slog_get_cfg, slog_need_write_item and
// slog_get_min_exec_time read it and treat null as "no configuration".
slog_cfg *global_slog_cfg = nullptr;

namespace wv::slog
{

namespace
{

// Created lazily by file_lock(). g_file_lock_made records whether it exists, and both are read and
// written only while g_file_lock_once is held.
os_mutex2 g_file_lock;
bool g_file_lock_made = false;
std::mutex g_file_lock_once;

// Creates the OS mutex on the first call only, under the std::mutex, so concurrent first callers
// cannot create it twice. Every later call returns the same object.
os_mutex2 *file_lock()
{
    std::lock_guard<std::mutex> g(g_file_lock_once);
    if (!g_file_lock_made) {
        os_mutex2_create(&g_file_lock);
        g_file_lock_made = true;
    }
    return &g_file_lock;
}

} // namespace

std::string sqllog_path()
{
    // A null config directory gives the bare "/sqllog.ini".
    const char *dir = ini_get_str_value(nullptr, WVINI_IDX_CONFIG_PATH);
    return std::string(dir != nullptr ? dir : "") + "/sqllog.ini";
}

// Appends the whole file to *text, so the caller passes an empty string. The file lock is held
// only around open, read and close. Open failure, a read error or a size of 0x7FFFFFFF bytes or
// more all return false.
bool read_locked(const std::string &path, std::string *text)
{
    sqllog_ini_enter();
    FILE *f = fopen(path.c_str(), "rb");
    bool ok = f != nullptr;
    if (ok) {
        char chunk[8192];
        size_t n = 0;
        while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) {
            text->append(chunk, n);
        }
        ok = ferror(f) == 0;
        fclose(f);
    }
    sqllog_ini_exit();
    // The line reader's offsets are 32-bit.
    return ok && text->size() < 0x7FFFFFFFu;
}

int32_t read_number(const char *text, uint64_t *out)
{
    size_t len = strlen(text);
    // When a parser hook is installed, its verdict is final and the decimal rule below is not
    // applied.
    if (global_cfg_hook.int_parse != nullptr) {
        int64_t v = 0;
        int32_t rc = global_cfg_hook.int_parse(text, uint32_t(len), &v);
        if (rc < 0) {
            return rc;
        }
        *out = uint64_t(v);
        return 0;
    }
    // A leading digit is required, so a sign, a space or an empty text is refused before strtoull
    // could accept it.
    if (len == 0 || !isdigit(static_cast<unsigned char>(text[0]))) {
        return -6859;
    }
    errno = 0;
    char *end = nullptr;
    unsigned long long v = strtoull(text, &end, 10);
    // Overflow sets ERANGE, and trailing text leaves *end off the terminator. For example, "12x"
    // stops at 'x' and returns -6859.
    if (errno != 0 || *end != '\0') {
        return -6859;
    }
    *out = v;
    return 0;
}

int32_t global_key(const char *name)
{
    // Returns 0, 1 or 2 in this order, case-insensitively. The same order indexes the lo/hi tables
    // in global_in_range and the field array in slog_cfg_global_info_decode_line.
    static const char *const keys[] = {"BUF_TOTAL_SIZE", "BUF_SIZE", "BUF_KEEP_CNT"};
    for (int32_t i = 0; i < 3; ++i) {
        if (strcasecmp(name, keys[i]) == 0) {
            return i;
        }
    }
    return -1;
}

bool global_in_range(int32_t key, const char *value, uint32_t *out)
{
    static const unsigned long lo[] = {1024, 50, 1};
    static const unsigned long hi[] = {1024000, 102400, 100};
    errno = 0;
    char *end = nullptr;
    // Base 0 also accepts hex and octal forms. For example, BUF_SIZE "0x400" is 1024, which lies
    // inside 50..102400, while BUF_TOTAL_SIZE "512" falls below 1024 and is refused.
    unsigned long v = strtoul(value, &end, 0);
    // A sign or trailing text is no number in range, whatever strtoul makes of it.
    if (errno != 0 || end == value || *end != '\0' || value[0] == '-' || value[0] == '+' ||
        key < 0 || key > 2 || v < lo[key] || v > hi[key]) {
        return false;
    }
    *out = uint32_t(v);
    return true;
}

} // namespace wv::slog

using namespace wv::slog;

namespace
{

// One byte of each buffer is kept for the terminator.
constexpr int32_t kUsersKeep = SLOG_USERS_BLOCK - 1;
constexpr int32_t kInlineKeep = SLOG_USERS_INLINE - 1;

bool fits(const char *text, size_t max)
{
    // strnlen reads at most max+1 bytes, so an overlong text is spotted without scanning all of
    // it.
    return strnlen(text, max + 1) <= max;
}

void free_mode(sess_ctx *sess, slog_mode *m)
{
    // The users buffer is freed only when it is a separate block; the inline buffer goes with the
    // mode itself.
    if (m->users != nullptr && m->users != m->users_inline) {
        mem_free(sess, m->users);
    }
    mem_free(sess, m);
}

bool set_number(const char *value, int64_t lo, int64_t hi, int32_t *field)
{
    uint64_t v = 0;
    // An unparsable or out-of-range value leaves *field as it was. For example, FILE_NUM "1"
    // against lo 2 changes nothing.
    if (read_number(value, &v) < 0 || v > uint64_t(INT64_MAX) || int64_t(v) < lo ||
        int64_t(v) > hi) {
        return false;
    }
    *field = int32_t(v);
    return true;
}

bool path_ok(const char *path)
{
    if (path[0] == '\0' || !fits(path, SLOG_PATH_MAX) || !is_valid_pathname(path, 0)) {
        return false;
    }
    // Accepted when the directory already exists, when os_dir_create returns nonzero, or when the
    // directory exists after that call.
    return os_dir_is_exist(path) || os_dir_create(path) != 0 || os_dir_is_exist(path);
}

// Appends one USERS value (a first line empties the inherited list).
int32_t add_users(sess_ctx *sess, slog_mode *m, const char *value, bool empty_line)
{
    // A mode with no list pointer starts on its inline buffer.
    if (m->users == nullptr) {
        m->users = m->users_inline;
    }
    // Lines beyond SLOG_USERS_LINES_MAX are dropped without counting them.
    if (m->users_lines >= SLOG_USERS_LINES_MAX) {
        return 0;
    }
    // The first USERS line of a mode replaces the list it copied from the public part, and a bare
    // "USERS =" line empties it at any point.
    if (m->users_lines++ == 0 || empty_line) {
        m->users[0] = '\0';
    }
    size_t have = strlen(m->users);
    size_t add = strlen(value);
    // An empty value still counts as a line and keeps any clearing done above.
    if (add == 0) {
        return 0;
    }
    // Names are joined with ':'. For example, with have "A" and value "BC", need is 1+1+2 = 4.
    size_t need = have + (have != 0 ? 1 : 0) + add;
    // A value that would overflow the block is dropped whole; the list is never cut short
    // mid-name.
    if (need > size_t(kUsersKeep)) {
        return 0;
    }
    // Moves to a heap block the first time the inline buffer is outgrown. After that the list
    // stays in the block until free_mode.
    if (need > size_t(kInlineKeep) && m->users == m->users_inline) {
        auto *block =
            static_cast<char *>(mem_malloc_ex(sess, SLOG_USERS_BLOCK, __FILE__, __LINE__));
        if (block == nullptr) {
            return kNoMemory;
        }
        memcpy(block, m->users_inline, have + 1);
        m->users = block;
    }
    if (have != 0) {
        m->users[have++] = ':';
    }
    memcpy(m->users + have, value, add + 1);
    return 0;
}

void append_mode(slog_cfg *cfg, slog_mode *m)
{
    // Links at the tail, so modes keep the order of their sections.
    m->prev = cfg->mode_last;
    m->next = nullptr;
    (cfg->mode_last != nullptr ? cfg->mode_last->next : cfg->mode_first) = m;
    cfg->mode_last = m;
    ++cfg->mode_count;
}

// Names are kept and looked up in upper case, so that one fold finds a
// name in any letter case and the comparison is a plain one. ASCII folding,
// as the comparisons of names do everywhere else.
uint32_t user_fold(const char *user, char *upper_out, size_t *len_out)
{
    size_t i = 0;
    // Folds at most 256 characters, so upper_out needs 257 bytes. Names that agree in their first
    // 256 characters fold to the same key.
    for (; user[i] != '\0' && i < 256; ++i) {
        char c = user[i];
        upper_out[i] = (c >= 'a' && c <= 'z') ? char(c - 32) : c;
    }
    upper_out[i] = '\0';
    *len_out = i;
    // The hash is taken over the folded text, so the bucket does not depend on letter case.
    return hash_get_fold_ex(upper_out, uint32_t(i));
}

// ASCII letters in either case, as strcasecmp in the C locale, inline: the
// filter runs for every statement.
bool same_name(const char *a, const char *b)
{
    // True only when both texts end at the same position with every character equal after folding.
    for (;; ++a, ++b) {
        char x = *a;
        char y = *b;
        if (x != y) {
            x = (x >= 'a' && x <= 'z') ? char(x - 32) : x;
            y = (y >= 'a' && y <= 'z') ? char(y - 32) : y;
            if (x != y) {
                return false;
            }
        }
        if (x == '\0') {
            return true;
        }
    }
}

slog_user_node **user_bucket(hash_table *t, uint32_t fold)
{
    // slog_cfg_add_user and slog_cfg_user_need_record both pick buckets here, so a stored name and
    // a lookup of it always meet in the same chain.
    return reinterpret_cast<slog_user_node **>(&t->arr[(fold ^ WV_HASH_XOR) % t->size].head);
}

bool item_wanted(const slog_cfg *cfg, uint32_t item)
{
    // Item 4096 is wanted only when its bit is set explicitly, and items 0 does not imply it.
    // summarise also maps a mode's items 0 to 0xFFF, which leaves this bit out.
    if (item == 4096) {
        return (cfg->items & 4096u) != 0;
    }
    // items 0 wants every other item. Otherwise the low 16 bits of the item are tested: with items
    // 512, item 2 gives 512&2 = 0, so it is not wanted.
    return cfg->items == 0 || (cfg->items & (item & 0xFFFFu)) != 0;
}

void set_log_name(const char *text)
{
    // The ini value is written under the ini lock.
    ini_enter();
    ini_set_str_value(WVINI_IDX_SVR_LOG_NAME, text);
    ini_leave();
}

void summarise(slog_cfg *cfg)
{
    uint64_t items = 0;
    uint32_t m1 = 0;
    uint32_t m2 = 0;
    bool plain = false;
    for (slog_mode *m = cfg->mode_first; m != nullptr; m = m->next) {
        // Takes the smallest threshold across the modes, starting from the value already in cfg,
        // which is INT32_MAX after slog_cfg_set_default.
        if (m->min_exec_time < cfg->min_exec_time) {
            cfg->min_exec_time = m->min_exec_time;
        }
        // These flags are ORed into what cfg already holds, so they are never cleared here.
        cfg->part_stor |= m->part_stor;
        cfg->exectime_prec_flag |= m->exectime_prec_flag;
        items |= m->items == 0 ? 0xFFFu : m->items;
        m1 |= m->mask1;
        m2 |= m->mask2;
        // Any mode with bit 0 in both masks makes the summary exactly 1/1. For example, modes
        // (1,1) and (0x400,0x400) summarise to (1,1), not 0x401.
        if ((m->mask1 & 1u) != 0 && (m->mask2 & 1u) != 0) {
            plain = true;
        }
    }
    cfg->items = items;
    cfg->mask1 = plain ? 1u : m1;
    cfg->mask2 = plain ? 1u : m2;
}

} // namespace

extern "C" {

int32_t slog_cfg_init(sess_ctx *sess)
{
    // The previous global block is not touched here. The new one is defaulted before it is
    // published.
    auto *cfg = static_cast<slog_cfg *>(mem_malloc_ex(sess, sizeof(slog_cfg), __FILE__, __LINE__));
    if (cfg == nullptr) {
        return kNoMemory;
    }
    slog_cfg_set_default(cfg);
    global_slog_cfg = cfg;
    return 0;
}

void slog_cfg_deinit(sess_ctx *sess)
{
    // Frees the struct block only; the modes and the user table are released by slog_cfg_free.
    if (global_slog_cfg != nullptr) {
        mem_free(sess, global_slog_cfg);
        global_slog_cfg = nullptr;
    }
}

slog_cfg *slog_get_cfg(void)
{
    return global_slog_cfg;
}

void slog_cfg_set_default(slog_cfg *cfg)
{
    memset(cfg, 0, sizeof *cfg);
    cfg->mask1 = 1;
    cfg->mask2 = 1;
    // The maximum acts as "no threshold yet", so summarise's minimum is taken from the modes.
    cfg->min_exec_time = 2147483647;
    cfg->buf_total_size = 10240;
    cfg->buf_size = 1024;
    cfg->buf_keep_cnt = 6;
}

void slog_cfg_mode_set_default(slog_mode *m)
{
    // memset also clears prev and next, so callers that default a linked mode must restore its
    // links themselves, as slog_cfg_use_wv_cfg does with prev.
    memset(m, 0, sizeof *m);
    snprintf(m->name, sizeof m->name, "%s", SLOG_DEFAULT_NAME);
    snprintf(m->file_path, sizeof m->file_path, "%s", "../log");
    m->switch_mode = 2;
    m->file_num = 5;
    m->async_flush = 1;
    snprintf(m->items_text, sizeof m->items_text, "%s", "0");
    snprintf(m->mask_text, sizeof m->mask_text, "%s", "1");
    m->mask1 = 1;
    m->mask2 = 1;
    // An empty inline list: memset left users_inline[0] at '\0'.
    m->users = m->users_inline;
}

slog_mode *slog_cfg_new_mode(sess_ctx *sess, slog_cfg *cfg)
{
    // An allocation failure returns null with the list left unchanged.
    auto *m = static_cast<slog_mode *>(mem_malloc_ex(sess, sizeof(slog_mode), __FILE__, __LINE__));
    if (m == nullptr) {
        return nullptr;
    }
    memset(m, 0, sizeof *m);
    m->users = m->users_inline;
    append_mode(cfg, m);
    return m;
}

int32_t slog_mode_init_with_public_mode(sess_ctx *sess, slog_mode *mode, const slog_mode *pub,
                                        const char *name)
{
    slog_mode *prev = mode->prev;
    slog_mode *next = mode->next;
    // The whole struct is copied, the inline list included, and then the links and the name are
    // put back. users_lines is reset so that the mode's first USERS line replaces the inherited
    // list.
    memcpy(mode, pub, sizeof *mode);
    mode->prev = prev;
    mode->next = next;
    snprintf(mode->name, sizeof mode->name, "%s", name != nullptr ? name : "");
    mode->users_lines = 0;
    // The inline text has already come over with the memcpy; only the pointer must be redirected
    // to this mode's own buffer.
    if (pub->users == nullptr || pub->users == pub->users_inline) {
        mode->users = mode->users_inline;
        return 0;
    }
    // The public list lives in its own block: the mode gets a copy.
    mode->users = mode->users_inline;
    mode->users_inline[0] = '\0';
    auto *block = static_cast<char *>(mem_malloc_ex(sess, SLOG_USERS_BLOCK, __FILE__, __LINE__));
    // On failure the mode keeps an empty inline list, and the error is returned.
    if (block == nullptr) {
        return kNoMemory;
    }
    memcpy(block, pub->users, SLOG_USERS_BLOCK);
    mode->users = block;
    return 0;
}

int32_t slog_cfg_switch_count_adjust(slog_mode *m)
{
    // An out-of-range limit takes the default of its switch mode. For example, mode 2 with limit
    // 5000 becomes 128. Mode 0 and any other value are left as they are.
    switch (m->switch_mode) {
    case 1:
        if (m->switch_limit < 1000 || m->switch_limit > 10000000) {
            m->switch_limit = 100000;
        }
        break;
    case 2:
        if (m->switch_limit < 1 || m->switch_limit > 2000) {
            m->switch_limit = 128;
        }
        break;
    case 3:
        if (m->switch_limit < 1 || m->switch_limit > 30000) {
            m->switch_limit = 60;
        }
        break;
    default:
        break;
    }
    return m->switch_mode;
}

uint32_t slog_decode_trace_mask_inner(uint32_t value, uint32_t *mask1, uint32_t *mask2)
{
    // The value is split over three constant masks. For example, 0x400 gives l = 0x400, m1 = 0x400
    // and m2 = 1. Again, 0x800000 gives l = 0, b = 0x800000, m1 = 1 and m2 = 0x800000. Bits in d
    // go to both words.
    uint32_t l = value & 0x1FFFFu;
    uint32_t b = value & 0xBC00001u;
    uint32_t d = value & 0x74200000u;
    uint32_t m1 = l != 0 ? (l | d) : (b != 0 ? (d | 1u) : d);
    uint32_t m2 = (b != 0 ? b : (l != 0 ? 1u : 0u)) | d;
    if (mask1 != nullptr) {
        *mask1 = m1;
    }
    if (mask2 != nullptr) {
        *mask2 = m2;
    }
    return l;
}

int32_t slog_ini_get_str_arr(const char *text, char (*arr)[129], char sep)
{
    int32_t n = 0;
    const char *p = text != nullptr ? text : "";
    // At most SLOG_ARR_MAX names are kept; the rest of the text is ignored.
    while (n < SLOG_ARR_MAX) {
        const char *end = strchr(p, sep);
        size_t len = end != nullptr ? size_t(end - p) : strlen(p);
        // The length is checked before trimming, so a piece longer than 128 bytes is skipped
        // whole, even when its blanks are included. For example, "a, ,bb" gives ["a","bb"] and
        // returns 2.
        if (len >= 1 && len <= 128) {
            const char *a = p;
            const char *z = p + len;
            while (a < z && (*a == ' ' || *a == '\t')) {
                ++a;
            }
            while (z > a && (z[-1] == ' ' || z[-1] == '\t')) {
                --z;
            }
            if (z > a) {
                memcpy(arr[n], a, size_t(z - a));
                arr[n][z - a] = '\0';
                ++n;
            }
        }
        if (end == nullptr) {
            break;
        }
        p = end + 1;
    }
    return n;
}

int32_t slog_mode_name_in_arr(const char *name, char (*arr)[129], int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        // Case-insensitive membership test: returns 1 on the first match and 0 when nothing
        // matches or count is 0.
        if (strcasecmp(name, arr[i]) == 0) {
            return 1;
        }
    }
    return 0;
}

int32_t slog_ini_decode_users_line(const char *line, char *name, char *value)
{
    name[0] = '\0';
    value[0] = '\0';
    if (ini_decode_line(line, name, value)) {
        return 1;
    }
    // "KEY =" with nothing after it: split with an empty value.
    const char *eq = strchr(line, '=');
    // There must be a key before '='.
    if (eq == nullptr || eq == line) {
        return 0;
    }
    const char *after = eq + 1;
    while (*after == ' ' || *after == '\t') {
        ++after;
    }
    if (*after != '\0') {
        return 0;
    }
    // Only trailing blanks are trimmed from the key. Its length must fit the 4096-byte key buffer
    // that slog_cfg_load_info passes.
    size_t len = size_t(eq - line);
    while (len > 0 && (line[len - 1] == ' ' || line[len - 1] == '\t')) {
        --len;
    }
    if (len == 0 || len >= 4096) {
        return 0;
    }
    memcpy(name, line, len);
    name[len] = '\0';
    return 1;
}

int32_t slog_ini_decode_line_to_str(sess_ctx *, const char *line, char *name, char *value,
                                    slog_mode *m)
{
    // Returns 0 whether or not the line decoded, so callers cannot tell an applied key from an
    // ignored one. Unknown keys are ignored, and bad values keep the previous setting.
    if (!ini_decode_line(line, name, value)) {
        return 0;
    }
    if (strcasecmp(name, "PART_STOR") == 0) {
        set_number(value, 0, 1, &m->part_stor);
    } else if (strcasecmp(name, "SWITCH_MODE") == 0) {
        set_number(value, 0, 3, &m->switch_mode);
    } else if (strcasecmp(name, "SWITCH_LIMIT") == 0) {
        set_number(value, 0, INT32_MAX, &m->switch_limit);
    } else if (strcasecmp(name, "FILE_NUM") == 0) {
        set_number(value, 2, 1024, &m->file_num);
    } else if (strcasecmp(name, "ASYNC_FLUSH") == 0) {
        set_number(value, 0, 1, &m->async_flush);
    } else if (strcasecmp(name, "USER_MODE") == 0) {
        set_number(value, 0, 2, &m->user_mode);
    } else if (strcasecmp(name, "MIN_EXEC_TIME") == 0) {
        set_number(value, 0, 2147483647, &m->min_exec_time);
    } else if (strcasecmp(name, "EXECTIME_PREC_FLAG") == 0) {
        set_number(value, 0, 1, &m->exectime_prec_flag);
    } else if (strcasecmp(name, "FILE_PATH") == 0) {
        if (path_ok(value)) {
            snprintf(m->file_path, sizeof m->file_path, "%s", value);
        }
    } else if (strcasecmp(name, "ITEMS") == 0) {
        if (fits(value, SLOG_LIST_MAX) && ini_check_sql_log_mask(value, 0)) {
            snprintf(m->items_text, sizeof m->items_text, "%s", value);
            m->items = ini_convert_sql_log_mask(value, 0);
        }
    } else if (strcasecmp(name, "SQL_TRACE_MASK") == 0) {
        if (fits(value, SLOG_LIST_MAX) && ini_check_sql_log_mask(value, 1)) {
            snprintf(m->mask_text, sizeof m->mask_text, "%s", value);
            // The text is kept next to the split masks so that both describe the same accepted
            // value.
            slog_decode_trace_mask_inner(ini_convert_sql_log_mask(value, 1), &m->mask1, &m->mask2);
        }
    }
    return 0;
}

int32_t slog_cfg_global_info_decode_line(const char *line, char *name, char *value, slog_cfg *cfg)
{
    // -803 means the line is not one of the three buffer keys. An out-of-range value still returns
    // 0 and leaves cfg unchanged.
    if (!ini_decode_line(line, name, value)) {
        return -803;
    }
    int32_t key = global_key(name);
    if (key < 0) {
        return -803;
    }
    uint32_t v = 0;
    if (global_in_range(key, value, &v)) {
        int32_t *field[] = {&cfg->buf_total_size, &cfg->buf_size, &cfg->buf_keep_cnt};
        *field[key] = int32_t(v);
    }
    return 0;
}

int32_t slog_cfg_use_wv_cfg(sess_ctx *sess, slog_cfg *cfg)
{
    // Builds the only mode from the server's own ini values. It is used when sqllog.ini cannot be
    // read.
    slog_mode *m = slog_cfg_new_mode(sess, cfg);
    if (m == nullptr) {
        return kNoMemory;
    }
    // set_default zeroes the links: prev is restored here, and next was already null because the
    // mode is the tail.
    slog_mode *prev = m->prev;
    slog_cfg_mode_set_default(m);
    m->prev = prev;
    uint32_t min_exec = ini_get_value2(sess, WVINI_IDX_SVR_LOG_MIN_EXEC_TIME);
    // Clamped so the unsigned ini value fits the signed field.
    m->min_exec_time = min_exec > 2147483647u ? 2147483647 : int32_t(min_exec);
    m->async_flush = int32_t(ini_get_value2(sess, WVINI_IDX_SVR_LOG_ASYNC_FLUSH));
    m->file_num = int32_t(ini_get_value2(sess, WVINI_IDX_SVR_LOG_FILE_NUM));
    const char *mask = ini_get_str_value(sess, WVINI_IDX_SQL_TRACE_MASK);
    snprintf(m->mask_text, sizeof m->mask_text, "%s", mask != nullptr ? mask : "");
    if (ini_check_sql_log_mask(m->mask_text, 1)) {
        slog_decode_trace_mask_inner(ini_convert_sql_log_mask(m->mask_text, 1), &m->mask1,
                                     &m->mask2);
    }
    uint32_t count = ini_get_value2(sess, WVINI_IDX_SVR_LOG_SWITCH_COUNT);
    // The same range and default as slog_cfg_switch_count_adjust uses for switch mode 2, the
    // default mode's.
    m->switch_limit = count >= 1 && count <= 2000 ? int32_t(count) : 128;
    const char *path = ini_get_str_value(sess, WVINI_IDX_SVR_LOG_FILE_PATH);
    if (path != nullptr && path_ok(path)) {
        snprintf(m->file_path, sizeof m->file_path, "%s", path);
    }
    uint32_t svr_log = ini_get_value2(sess, WVINI_IDX_SVR_LOG);
    // SVR_LOG 2 moves to switch mode 1 with its own range, 1000..10000000, falling back to 100000;
    // SVR_LOG 3 uses fixed items and masks.
    if (svr_log == 2) {
        m->switch_mode = 1;
        m->switch_limit = count >= 1000 && count <= 10000000 ? int32_t(count) : 100000;
    } else if (svr_log == 3) {
        m->switch_mode = 0;
        snprintf(m->items_text, sizeof m->items_text, "%s", "10");
        m->items = 512;
        snprintf(m->mask_text, sizeof m->mask_text, "%s", "26");
        // Bit 26 in both words as they stand: the split would give others.
        m->mask1 = m->mask2 = 0x4000000u;
    }
    // The summary is copied from the single mode instead of running summarise, with part_stor
    // forced to 0.
    cfg->min_exec_time = m->min_exec_time;
    cfg->part_stor = 0;
    cfg->exectime_prec_flag = m->exectime_prec_flag;
    cfg->items = m->items;
    cfg->mask1 = m->mask1;
    cfg->mask2 = m->mask2;
    return 0;
}

int32_t slog_cfg_load_info(sess_ctx *sess, slog_cfg *cfg, int32_t purpose, slog_mode *public_out)
{
    std::string text;
    // Without a readable file, only purpose 1 falls back to the server settings. Other purposes
    // return 0 with cfg and public_out untouched.
    if (!read_locked(sqllog_path(), &text)) {
        if (purpose != 1) {
            return 0;
        }
        int32_t rc = slog_cfg_use_wv_cfg(sess, cfg);
        if (rc < 0) {
            return rc;
        }
        slog_build_nsess_log_infos(sess, cfg);
        set_log_name(SLOG_DEFAULT_NAME);
        return 0;
    }
    // pub collects the settings before the first section header. Each mode is a copy of pub at the
    // moment its header is reached.
    slog_mode pub;
    slog_cfg_mode_set_default(&pub);
    char names[SLOG_ARR_MAX][129] = {};
    int32_t n_names = 0;
    // Only purpose 1 limits the modes to the names in SVR_LOG_NAME. Any other purpose loads every
    // acceptable section.
    if (purpose == 1) {
        ini_enter();
        // The list is copied while the ini lock is held.
        std::string list = ini_get_str_value(sess, WVINI_IDX_SVR_LOG_NAME);
        ini_leave();
        n_names = slog_ini_get_str_arr(list.c_str(), names, ',');
    }
    std::string loaded;
    std::vector<char> line(kLineMax + 1);
    std::vector<char> key(4096);
    std::vector<char> value(4096);
    slog_mode *cur = &pub;
    bool skipping = false;
    int32_t rc = 0;
    // read_locked refused texts of 0x7FFFFFFF bytes or more, so the size fits the 32-bit offsets.
    uint32_t size = uint32_t(text.size());
    uint32_t pos = 0;
    while (pos < size) {
        uint32_t next = pos;
        ini_read_line(text.data(), pos, line.data(), kLineMax, &next, size);
        pos = next;
        if (ini_is_empty_line(line.data())) {
            continue;
        }
        char section[129];
        if (ini_decode_subname(line.data(), section)) {
            // Closes the section that just ended. A skipped section has no mode of its own, and
            // cur was already adjusted.
            if (!skipping) {
                slog_cfg_switch_count_adjust(cur);
            }
            // With purpose 1, scanning stops at the first header once every listed name is loaded,
            // or at once when the list is empty. skipping stops the final adjust from running
            // twice on cur.
            if (purpose == 1 && (n_names == 0 || cfg->mode_count >= n_names)) {
                skipping = true;
                break;
            }
            // purpose != 1 treats every section as listed.
            bool listed = purpose != 1 || slog_mode_name_in_arr(section, names, n_names);
            bool seen = false;
            for (slog_mode *m = cfg->mode_first; m != nullptr; m = m->next) {
                seen = seen || strcasecmp(m->name, section) == 0;
            }
            // A repeated section keeps the first mode of that name.
            if (section[0] == '\0' || strcasecmp(section, SLOG_DEFAULT_NAME) == 0 ||
                strcasecmp(section, SLOG_PUBLIC_NAME) == 0 || !listed || seen) {
                skipping = true;
                continue;
            }
            slog_mode *m = slog_cfg_new_mode(sess, cfg);
            // An allocation failure ends the scan with kNoMemory.
            if (m == nullptr || slog_mode_init_with_public_mode(sess, m, &pub, section) < 0) {
                rc = kNoMemory;
                break;
            }
            cur = m;
            skipping = false;
            // Collects the loaded names, separated by commas, for SVR_LOG_NAME.
            if (!loaded.empty()) {
                loaded += ",";
            }
            loaded += m->name;
            continue;
        }
        int32_t gk = -1;
        // Buffer keys are applied before the skipping test, so they count in any section, even a
        // skipped one or the part before the first header.
        if (ini_decode_line(line.data(), key.data(), value.data()) &&
            (gk = global_key(key.data())) >= 0) {
            slog_cfg_global_info_decode_line(line.data(), key.data(), value.data(), cfg);
            continue;
        }
        if (skipping) {
            continue;
        }
        if (slog_ini_decode_users_line(line.data(), key.data(), value.data()) &&
            strcasecmp(key.data(), "USERS") == 0) {
            // "USERS =" with nothing after it clears the list.
            const char *eq = strchr(line.data(), '=');
            // True when only blanks follow '=', which makes add_users empty the list.
            bool bare = eq != nullptr && eq[1 + strspn(eq + 1, " \t")] == '\0';
            if (add_users(sess, cur, value.data(), bare) < 0) {
                rc = kNoMemory;
                break;
            }
            continue;
        }
        // Every other line sets a mode key on cur, which is pub before the first section.
        slog_ini_decode_line_to_str(sess, line.data(), key.data(), value.data(), cur);
    }
    if (!skipping && rc == 0) {
        slog_cfg_switch_count_adjust(cur);
    }
    int32_t result = rc < 0 ? rc : 1;
    if (rc == 0 && purpose == 1) {
        // When no section was taken, the modes come down to one default-named copy of pub.
        if (cfg->mode_count == 0) {
            slog_mode *m = slog_cfg_new_mode(sess, cfg);
            if (m == nullptr ||
                slog_mode_init_with_public_mode(sess, m, &pub, SLOG_DEFAULT_NAME) < 0) {
                result = kNoMemory;
            }
            loaded = SLOG_DEFAULT_NAME;
        }
        // summarise must run before the prefix is built, because item_wanted reads the summarised
        // cfg->items.
        if (result == 1) {
            summarise(cfg);
            set_log_name(loaded.c_str());
            slog_build_nsess_log_infos(sess, cfg);
        }
    } else if (rc == 0 && public_out != nullptr) {
        slog_mode *prev = public_out->prev;
        slog_mode *next = public_out->next;
        // slog_mode_init_with_public_mode keeps the links it finds, so they are nulled for the
        // copy and put back afterwards.
        public_out->prev = public_out->next = nullptr;
        if (slog_mode_init_with_public_mode(sess, public_out, &pub, SLOG_DEFAULT_NAME) < 0) {
            result = kNoMemory;
        }
        public_out->prev = prev;
        public_out->next = next;
    }
    // Each mode took its own copy of pub's block, so pub is its only owner here.
    if (pub.users != pub.users_inline) {
        mem_free(sess, pub.users);
    }
    return result;
}

int32_t slog_cfg_add_user(sess_ctx *sess, slog_cfg *cfg)
{
    for (slog_mode *m = cfg->mode_first; m != nullptr; m = m->next) {
        // Modes with user_mode 0 record every user and need no entries.
        if (m->user_mode == 0) {
            continue;
        }
        char names[SLOG_ARR_MAX][129];
        int32_t n = slog_ini_get_str_arr(m->users != nullptr ? m->users : "", names, ':');
        for (int32_t i = 0; i < n; ++i) {
            if (cfg->user_tbl == nullptr) {
                // The table is created only when some filtering mode lists at least one name.
                cfg->user_tbl = wv_hash_create(sess, 10, __FILE__, __LINE__);
                if (cfg->user_tbl == nullptr) {
                    // On failure, the nodes added so far stay in the table for
                    // slog_cfg_del_user_tbl.
                    return kNoMemory;
                }
            }
            auto *node = static_cast<slog_user_node *>(
                mem_malloc_ex(sess, sizeof(slog_user_node), __FILE__, __LINE__));
            if (node == nullptr) {
                return kNoMemory;
            }
            memset(node, 0, sizeof *node);
            size_t len = 0;
            // node->user receives the folded name, up to 257 bytes.
            uint32_t fold = user_fold(names[i], node->user, &len);
            snprintf(node->mode, sizeof node->mode, "%s", m->name);
            slog_user_node **head = user_bucket(cfg->user_tbl, fold);
            // Pushed at the bucket head. A name repeated in a list gives a second node, but a
            // lookup stops at the first match.
            node->next = *head;
            *head = node;
        }
    }
    return 0;
}

int32_t slog_cfg_user_need_record(const slog_cfg *cfg, const slog_mode *mode, const char *user)
{
    // No mode, or a mode without a filter, records every statement.
    if (mode == nullptr || mode->user_mode == 0) {
        return 1;
    }
    bool found = false;
    // Without a table or a user, nothing is found: user_mode 1 then records nothing and user_mode
    // 2 records everything.
    if (cfg != nullptr && cfg->user_tbl != nullptr && user != nullptr) {
        char upper[257];
        size_t len = 0;
        uint32_t fold = user_fold(user, upper, &len);
        for (slog_user_node *n = *user_bucket(cfg->user_tbl, fold); n != nullptr; n = n->next) {
            // One table holds the names of every mode, so the node's mode name must match as well.
            // The comparison includes the terminator, so a prefix never matches.
            if (memcmp(n->user, upper, len + 1) == 0 && same_name(n->mode, mode->name)) {
                found = true;
                break;
            }
        }
    }
    // user_mode 1 records only listed users; any other nonzero value records all but them. For
    // example, with "AB" listed, user "ab" under mode 2 returns 0.
    return mode->user_mode == 1 ? (found ? 1 : 0) : (found ? 0 : 1);
}

int32_t slog_need_write_item(uint32_t item)
{
    // Returns 0 while no configuration is loaded.
    return global_slog_cfg != nullptr && item_wanted(global_slog_cfg, item) ? 1 : 0;
}

int32_t slog_get_min_exec_time(void)
{
    return global_slog_cfg != nullptr ? global_slog_cfg->min_exec_time : 2147483647;
}

void slog_build_nsess_log_infos(sess_ctx *sess, slog_cfg *cfg)
{
    // The prefix stays empty when none of these items is wanted.
    cfg->nsess_prefix[0] = '\0';
    bool any = false;
    for (uint32_t bit : {2u, 4u, 8u, 16u, 32u, 64u, 128u, 2048u, 4096u}) {
        any = any || item_wanted(cfg, bit);
    }
    if (!any) {
        return;
    }
    // The node number is the MPP self sequence number, cut to 16 bits, on MPP; otherwise it is the
    // WSC sequence number.
    int32_t node = ini_get_value2(sess, WVINI_IDX_MPP_INI) != 0
                       ? int32_t(uint16_t(mpp_cfg_get_self_seqno()))
                       : int32_t(ini_get_value2(sess, WVINI_IDX_WSC_SEQNO));
    char text[SLOG_NSESS_SIZE] = {};
    size_t len = 0;
    auto put = [&](const char *piece) {
        int w = snprintf(text + len, sizeof text - len, "%s", piece);
        // Pieces are written one after another from the current end of the text.
        len += size_t(w);
    };
    if (item_wanted(cfg, 2)) {
        char ep[32];
        snprintf(ep, sizeof ep, " EP[%d]", node);
        put(ep);
    }
    struct Piece {
        uint32_t bit;
        const char *text;
    } pieces[] = {{4, " sess:NULL"},   {2048, " thrd:NULL"}, {8, " user:NULL"},
                  {16, " trxid:NULL"}, {32, " stmt:NULL"},   {4096, " client_info:NULL"}};
    for (const Piece &p : pieces) {
        if (item_wanted(cfg, p.bit)) {
            put(p.text);
        }
    }
    // Only 64 or 128 wanted gives no piece, and the prefix becomes just ")".
    if (len == 0) {
        snprintf(cfg->nsess_prefix, sizeof cfg->nsess_prefix, ")");
        return;
    }
    // Every piece starts with a space, which is overwritten here. For example, items 4|8 gives "
    // sess:NULL user:NULL", which becomes "(sess:NULL user:NULL)".
    text[0] = '(';
    snprintf(cfg->nsess_prefix, sizeof cfg->nsess_prefix, "%s)", text);
}

void slog_cfg_del_user_tbl(sess_ctx *sess, slog_cfg *cfg)
{
    hash_table *t = cfg->user_tbl;
    if (t == nullptr) {
        return;
    }
    // Frees every node of every chain and clears each head before the table itself is freed.
    for (uint32_t i = 0; i < t->size; ++i) {
        auto *n = static_cast<slog_user_node *>(t->arr[i].head);
        while (n != nullptr) {
            slog_user_node *next = n->next;
            mem_free(sess, n);
            n = next;
        }
        t->arr[i].head = nullptr;
    }
    wv_hash_table_free(sess, t);
    cfg->user_tbl = nullptr;
}

void slog_cfg_free(sess_ctx *sess, slog_cfg *cfg)
{
    if (cfg == nullptr) {
        return;
    }
    // Frees the modes and the user table; the cfg block and its summary fields stay as they were.
    slog_mode *m = cfg->mode_first;
    while (m != nullptr) {
        slog_mode *next = m->next;
        free_mode(sess, m);
        m = next;
    }
    cfg->mode_first = cfg->mode_last = nullptr;
    cfg->mode_count = 0;
    slog_cfg_del_user_tbl(sess, cfg);
}

void slog_cfg_close(sess_ctx *sess, slog_cfg *cfg)
{
    slog_cfg_free(sess, cfg);
    // The version is incremented atomically only after the modes and the user table are gone.
    os_interlock_inc(&cfg->version);
}

void slog_cfg_copy(sess_ctx *sess, slog_cfg *target, slog_cfg *source)
{
    if (target == nullptr || source == nullptr || target == source) {
        return;
    }
    // The target's own modes are freed before they are overwritten, and it keeps its version
    // counter.
    slog_cfg_free(sess, target);
    int32_t version = target->version;
    memcpy(target, source, sizeof *target);
    target->version = version;
    // The modes now belong to the target alone; its user filters are its own.
    target->user_tbl = nullptr;
    // The source gives up its list so that each mode has a single owner.
    source->mode_first = source->mode_last = nullptr;
    source->mode_count = 0;
    slog_cfg_add_user(sess, target);
}

void sqllog_ini_mutex_create(void)
{
    // Creates the file lock ahead of use; sqllog_ini_enter would otherwise create it on first
    // entry.
    file_lock();
}

void sqllog_ini_mutex_free(void)
{
    // Frees the lock under the same std::mutex, and a later file_lock() creates it again.
    std::lock_guard<std::mutex> g(g_file_lock_once);
    if (g_file_lock_made) {
        os_mutex2_free(&g_file_lock);
        g_file_lock_made = false;
    }
}

void sqllog_ini_enter(void)
{
    os_mutex2_enter(file_lock());
}

void sqllog_ini_exit(void)
{
    // Uses the global directly, so a call must follow a matching sqllog_ini_enter, which made the
    // lock exist.
    os_mutex2_exit(&g_file_lock);
}

} // extern "C"
