// Localised message output: the process's language and code page, and the
// message tables of the command-line tools.
#include "wv/mout.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "pub/mout/mout_internal.h"
#include "pub/cp/cp_fit.h"
#include "wv/wv_codepage.h"
#include "wv/wv_ecode.h"
#include "wv/wv_svc_conf.h"

namespace wv::mout
{
namespace
{

// One locale name with the code page and message language it selects.
struct LocaleRow {
    const char *name;
    int32_t code_page;
    int32_t language;
};

constexpr LocaleRow kLocales[] = {
    {"zh_CN.GB2312", PG_GBK, MOUT_LANG_CN},         {"zh_CN.GBK", PG_GBK, MOUT_LANG_CN},
    {"zh_CN.GB18030", PG_GB18030, MOUT_LANG_CN},    {"zh_CN", PG_GB18030, MOUT_LANG_CN},
    {"en_US", PG_ISO_8859_9, MOUT_LANG_EN},         {"en_US.en", PG_ISO_8859_9, MOUT_LANG_EN},
    {"en_US.UTF-8", PG_UTF8, MOUT_LANG_EN},         {"en_US.UTF8", PG_UTF8, MOUT_LANG_EN},
    {"zh_CN.UTF-8", PG_UTF8, MOUT_LANG_CN},         {"zh_CN.UTF8", PG_UTF8, MOUT_LANG_CN},
    {"zh_en.utf8", PG_UTF8, MOUT_LANG_CN},          {"zh_HK", PG_BIG5, MOUT_LANG_CNT_HK},
    {"zh_HK.big5hkscs", PG_BIG5, MOUT_LANG_CNT_HK}, {"zh_HK.utf-8", PG_UTF8, MOUT_LANG_CNT_HK},
    {"zh_HK.utf8", PG_UTF8, MOUT_LANG_CNT_HK},      {"zh_TW", PG_BIG5, MOUT_LANG_CNT_HK},
    {"zh_TW.big5", PG_BIG5, MOUT_LANG_CNT_HK},      {"zh_TW.utf-8", PG_UTF8, MOUT_LANG_CNT_HK},
    {"zh_TW.utf8", PG_UTF8, MOUT_LANG_CNT_HK},
};

// Lines of the i18n file are read in pieces of at most this many bytes.
constexpr size_t kI18nLine = 1024;

// Writes value only when the caller passed somewhere to put it, so every getter below accepts a
// null for an output it does not want.
void put(int32_t *out, int32_t value)
{
    if (out != nullptr)
        *out = value;
}

// The client settings of the service-name file replace what they set.
void apply_conf(int32_t *code_page, int32_t *language)
{
    conf_global_conf conf;
    // The global configuration is read on each call and released before returning, so nothing from
    // it outlives the call. A field equal to CONF_UNSET_CODE leaves the value found so far in
    // place.
    conf_get_global_conf_value(CONF_OPT_NONE, &conf);
    if (conf.svc.language != CONF_UNSET_CODE)
        *language = conf.svc.language;
    if (conf.svc.char_code != CONF_UNSET_CODE)
        *code_page = conf.svc.char_code;
    conf_destroy_global_conf(&conf);
}

// Fallback texts when neither number is in a table.
constexpr const char kUnknownCn[] = "\xce\xb4\xd6\xaa\xb4\xed\xce\xf3\xa3\xa1"; // 未知错误！
constexpr const char kUnknownTw[] = "\xce\xb4\xd6\xaa\xe5\x65\xd5\x60\xa3\xa1"; // 未知錯誤！

// A record's text converted into buf (MOUT_TEXT_BUF_SIZE bytes), cut at the
// last whole character and terminated after what was converted.
using Converter = int32_t (*)(const char *, int64_t, int32_t, char *, int64_t, uint64_t *,
                              int64_t *, int64_t *);

const char *convert(Converter fn, const char *text, int32_t id, char *buf)
{
    int64_t used = 0;
    // At most MOUT_TEXT_BUF_SIZE - 1 bytes are written, so buf[used] below still lies inside the
    // buffer for the terminator.
    fn(text, static_cast<int64_t>(strlen(text)), id, buf, MOUT_TEXT_BUF_SIZE - 1, nullptr, nullptr,
       &used);
    buf[used] = '\0';
    return buf;
}

const char *or_empty(const char *text)
{
    return text != nullptr ? text : "";
}

// Walks the chain of the bucket that number hashes to, following next, and returns the first
// record with that number or null. A null table finds nothing.
mout_inf *find(hash_table *table, uint32_t number)
{
    if (table == nullptr)
        return nullptr;
    auto *rec = static_cast<mout_inf *>(table->arr[wv_hash_bucket(number, table->size)].head);
    while (rec != nullptr && rec->number != number)
        rec = rec->next;
    return rec;
}

} // namespace

// Starts from GB18030 and English and replaces both only on a table match, so a null name or one
// such as "fr_FR.UTF-8" keeps those defaults.
void locale_code(const char *name, int32_t *code_page, int32_t *language)
{
    int32_t cp = PG_GB18030;
    int32_t lang = MOUT_LANG_EN;
    if (name != nullptr) {
        for (const LocaleRow &row : kLocales) {
            if (strcasecmp(name, row.name) == 0) {
                cp = row.code_page;
                lang = row.language;
                break;
            }
        }
    }
    put(code_page, cp);
    put(language, lang);
}

// A line such as LANG="zh_CN.UTF-8" gives the value zh_CN.UTF-8. A line qualifies when "LANG"
// appears anywhere in it, an '=' follows later and a '"' follows that. The value runs to the next
// quote, CR or LF and is cut to cap - 1 bytes, so cap must be at least 1.
bool read_i18n_lang(const char *path, char *value, size_t cap)
{
    FILE *f = fopen(path, "r");
    if (f == nullptr)
        return false;
    char line[kI18nLine];
    bool found = false;
    // Lines longer than kI18nLine - 1 bytes arrive as several fgets pieces, each tested on its
    // own, so the key and its quote must sit in the same piece.
    while (!found && fgets(line, sizeof line, f) != nullptr) {
        const char *key = strstr(line, "LANG");
        const char *eq = key != nullptr ? strchr(key + 4, '=') : nullptr;
        const char *quote = eq != nullptr ? strchr(eq + 1, '"') : nullptr;
        if (quote == nullptr)
            continue;
        const char *begin = quote + 1;
        size_t len = strcspn(begin, "\"\r\n");
        if (len >= cap)
            len = cap - 1;
        memcpy(value, begin, len);
        value[len] = '\0';
        found = true;
    }
    fclose(f);
    return found;
}

// A set LANG wins even when it matches no table row. Only an unset LANG makes the i18n file be
// read, and a missing file or one with no qualifying line leaves locale_code with a null name.
void os_code_from(const char *lang_env, const char *i18n_path, int32_t *code_page,
                  int32_t *language)
{
    char value[kI18nLine];
    const char *name = lang_env;
    if (name == nullptr && read_i18n_lang(i18n_path, value, sizeof value))
        name = value;
    locale_code(name, code_page, language);
}

} // namespace wv::mout

using namespace wv::mout;

extern "C" {

void mout_get_os_code_ex(int32_t *code_page, int32_t *language)
{
    os_code_from(getenv("LANG"), kI18nPath, code_page, language);
}

void mout_get_os_code(int32_t *code_page, int32_t *language)
{
    int32_t cp = 0;
    int32_t lang = 0;
    mout_get_os_code_ex(&cp, &lang);
    // A PG_GBK result is reported as PG_GB18030; every other code page passes through unchanged.
    put(code_page, cp == PG_GBK ? PG_GB18030 : cp);
    put(language, lang);
}

// The OS locale comes first, then the configuration overrides, then the language falls back to
// English unless the code page is PG_UTF8, PG_GBK, PG_BIG5 or PG_GB18030. Unlike
// mout_get_local_code, PG_GBK is kept here.
void mout_get_local_code_ex(int32_t *code_page, int32_t *language)
{
    int32_t cp = 0;
    int32_t lang = 0;
    mout_get_os_code_ex(&cp, &lang);
    apply_conf(&cp, &lang);
    if (cp != PG_UTF8 && cp != PG_GBK && cp != PG_BIG5 && cp != PG_GB18030)
        lang = MOUT_LANG_EN;
    put(code_page, cp);
    put(language, lang);
}

void mout_get_local_code(int32_t *code_page, int32_t *language)
{
    int32_t cp = 0;
    int32_t lang = 0;
    mout_get_os_code(&cp, &lang);
    apply_conf(&cp, &lang);
    // The configuration can set PG_GBK again after mout_get_os_code mapped it away, so it is
    // mapped once more here.
    if (cp == PG_GBK)
        cp = PG_GB18030;
    // Each Chinese language is kept only with a code page listed for it: simplified with GB18030
    // or UTF-8, traditional with Big5 or UTF-8. For example, LANG=zh_TW gives PG_BIG5 and
    // MOUT_LANG_CNT_HK, and a configured PG_GB18030 then turns the language into MOUT_LANG_EN.
    if (lang == MOUT_LANG_CN && cp != PG_GB18030 && cp != PG_UTF8)
        lang = MOUT_LANG_EN;
    else if (lang == MOUT_LANG_CNT_HK && cp != PG_BIG5 && cp != PG_UTF8)
        lang = MOUT_LANG_EN;
    put(code_page, cp);
    put(language, lang);
}

// Links the caller's records into a new table in place. The table holds pointers into records, so
// the array must stay alive and unmoved while the table is used. *table is written before the
// allocation is checked, so it is null on EC_OUT_OF_MEMORY.
int32_t mout_init(hash_table **table, mout_inf *records, uint32_t count, int32_t mode)
{
    if (table == nullptr || (records == nullptr && count > 0))
        return EC_INVALID_PARAM_VALUE;
    hash_table *t = hash_create_from_os(MOUT_TABLE_ENTRIES);
    *table = t;
    if (t == nullptr)
        return EC_OUT_OF_MEMORY;
    for (uint32_t i = 0; i < count; i++) {
        mout_inf &rec = records[i];
        // Null texts are treated as empty, so the conversions below always get a string.
        const char *cn = or_empty(rec.cn);
        const char *tw = or_empty(rec.tw);
        rec.cn_in_use = cn;
        // UTF-8 mode converts both Chinese texts from GB18030 to UTF-8. Otherwise the simplified
        // text is used as stored, and the traditional one goes from GB18030 to UTF-8 in buf_tw,
        // then from that to Big5 in buf_tw_big5.
        if (mode == MOUT_MODE_UTF8) {
            rec.cn_in_use = convert(wv_LocalToUtf, cn, PG_GB18030, rec.buf_cn);
            rec.tw_in_use = convert(wv_LocalToUtf, tw, PG_GB18030, rec.buf_tw);
        } else {
            convert(wv_LocalToUtf, tw, PG_GB18030, rec.buf_tw);
            rec.tw_in_use = convert(wv_UtfToLocal, rec.buf_tw, PG_BIG5, rec.buf_tw_big5);
        }
        // New records are pushed at the head of their bucket, so when two records share a number,
        // the later one shadows the earlier in find.
        hash_cell &cell = t->arr[wv_hash_bucket(rec.number, t->size)];
        rec.next = static_cast<mout_inf *>(cell.head);
        cell.head = &rec;
        t->count++;
    }
    return EC_SUCCESS;
}

void mout_deinit(hash_table *table)
{
    hash_table_free_from_os(table);
}

// Tries number, then fallback_number. A found record gives the text of the language, with any
// language other than CN and CNT_HK getting English. When neither number is found, a fixed
// unknown-error text in that language is returned.
const char *mout_lookup_str(hash_table *table, uint32_t number, uint32_t fallback_number,
                            int32_t language)
{
    const mout_inf *rec = find(table, number);
    if (rec == nullptr)
        rec = find(table, fallback_number);
    if (rec == nullptr) {
        if (language == MOUT_LANG_CN)
            return kUnknownCn;
        if (language == MOUT_LANG_CNT_HK)
            return kUnknownTw;
        return MOUT_UNKNOWN_ERROR_EN;
    }
    // A record of a table that mout_init has not built yet has no texts in use.
    if (language == MOUT_LANG_CN)
        return or_empty(rec->cn_in_use);
    if (language == MOUT_LANG_CNT_HK)
        return or_empty(rec->tw_in_use);
    return or_empty(rec->en);
}

// No fallback number is tried here, and a missing record counts as 0 arguments.
uint32_t mout_lookup_inf_count(hash_table *table, uint32_t number)
{
    const mout_inf *rec = find(table, number);
    return rec != nullptr ? rec->n_args : 0;
}

// The looked-up text is the format string for the variadic arguments, which must match it. Output
// goes through wv::TextOut with code page 0 and fit_chars, and the return is the length TextOut
// reports.
int32_t mout_lookup(char *buffer, hash_table *table, uint32_t number, uint32_t fallback_number,
                    uint32_t capacity, int32_t language, ...)
{
    const char *text = mout_lookup_str(table, number, fallback_number, language);
    wv::TextOut out(buffer, capacity, 0, wv::fit_chars);
    va_list args;
    va_start(args, language);
    out.vprintf(text, args);
    va_end(args);
    return static_cast<int32_t>(out.len());
}

} // extern "C"
