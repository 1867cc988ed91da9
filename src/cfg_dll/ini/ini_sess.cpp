// The calls of the session values and of the SQL log settings that the
// reader needs: pseudo-column names, the default trace path and the SQL log
// item lists.
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "cfg_dll/ini/ini_internal.h"
#include "wv/os_file.h"

namespace
{

// Refuses names that are empty or longer than 128 characters, ROWID, ROWNUM, SYS_HIDE_COL_TABID,
// the other pseudo-column's current name and, when own is given, its own current name. All matches
// are case-insensitive; for example, "rownum" is refused.
bool refused_name(const char *name, const char *other, const char *own)
{
    size_t len = strlen(name);
    if (len == 0 || len > 128) {
        return true;
    }
    for (const char *bad : {"ROWID", "ROWNUM", "SYS_HIDE_COL_TABID", other}) {
        if (strcasecmp(name, bad) == 0) {
            return true;
        }
    }
    return own != nullptr && strcasecmp(name, own) == 0;
}

// Copies with its terminator. The copy relies on refused_name having capped the length at 128.
void store_name(wvini_info *record, uint32_t index, const char *name)
{
    char *slot = static_cast<char *>(ini_slot(record, index));
    size_t len = strlen(name);
    memcpy(slot, name, len);
    slot[len] = '\0';
}

// One item of a list: the number, or -1 when it is not acceptable.
int32_t item_value(const char *b, const char *e, bool last, int32_t mode)
{
    // Mode 1 allows items up to 31; every other mode stops at 13. Only the last item of mode 0 may
    // be 0. An item that is not last must have 1 or 2 characters. The digit loop stops at the
    // first non-digit, so a last item "9x" reads as 9.
    int32_t max = mode == 1 ? 31 : 13;
    if (!last && (e - b > 2 || e == b)) {
        return -1;
    }
    if (e == b) {
        return -1;
    }
    int64_t v = 0;
    for (const char *p = b; p < e && *p >= '0' && *p <= '9' && v <= max; ++p) {
        v = v * 10 + (*p - '0');
    }
    int32_t min = (last && mode == 0) ? 0 : 1;
    return v >= min && v <= max ? int32_t(v) : -1;
}

} // namespace

extern "C" {

void ini_set_pseudo_trxid_name(sess_ctx *sess, wvini_info *record, const char *name)
{
    (void)sess;
    if (name != nullptr && !refused_name(name, global_ini_info.p.pesudo_phyrowid_name, nullptr)) {
        store_name(record, WVINI_IDX_PESUDO_TRXID_NAME, name);
    }
}

void ini_set_pseudo_phyrowid_name(sess_ctx *sess, wvini_info *record, const char *name)
{
    (void)sess;
    if (name != nullptr && !refused_name(name, global_ini_info.p.pesudo_trxid_name,
                                         global_ini_info.p.pesudo_phyrowid_name)) {
        store_name(record, WVINI_IDX_PESUDO_PHYROWID_NAME, name);
    }
}

void ini_set_trace_default_path(sess_ctx *sess)
{
    (void)sess;
    const char *sys = global_ini_info.p.system_path;
    // ASM and WFS system paths are replaced by the config path before "/trace" is appended.
    const char *base =
        os_file_path_is_asm(sys) || os_file_path_is_wfs(sys) ? global_ini_info.p.config_path : sys;
    std::string path = std::string(base) + "/" + "trace";
    ini_set_str_value(WVINI_IDX_TRACE_PATH, path.c_str());
}

int32_t ini_check_sql_log_mask(const char *text, int32_t mode)
{
    if (text == nullptr) {
        return 0;
    }
    size_t len = strlen(text);
    if (len < 1 || len > 128) {
        return 0;
    }
    uint64_t seen = 0;
    const char *p = text;
    for (;;) {
        const char *colon = strchr(p, ':');
        bool last = colon == nullptr;
        const char *e = last ? text + len : colon;
        int32_t v = item_value(p, e, last, mode);
        // Each value is marked in the seen bit set, so a repeated item makes the whole text
        // invalid. The result is 1 for a valid list and 0 otherwise.
        if (v < 0 || (v != 0 && (seen & (1ull << v)) != 0)) {
            return 0;
        }
        seen |= 1ull << v;
        if (last) {
            return 1;
        }
        p = colon + 1;
    }
}

// Item v sets bit v-1, and item 0 adds nothing; for example, "1:3" gives 1|4 = 5. A null text or
// any bad item gives 1, the same mask as the list "1".
uint32_t ini_convert_sql_log_mask(const char *text, int32_t mode)
{
    if (text == nullptr) {
        return 1;
    }
    uint32_t mask = 0;
    const char *p = text;
    size_t len = strlen(text);
    for (;;) {
        const char *colon = strchr(p, ':');
        bool last = colon == nullptr;
        const char *e = last ? text + len : colon;
        int32_t v = item_value(p, e, last, mode);
        if (v < 0) {
            return 1;
        }
        if (v > 0) {
            mask |= 1u << (v - 1);
        }
        if (last) {
            return mask;
        }
        p = colon + 1;
    }
}

} // extern "C"
