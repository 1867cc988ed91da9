// The MPP configuration: the process-wide record and its lock, the reader
// callbacks and the writer of wvmpp.ini, validation and ordering, look-ups
// and state. Look-ups take no lock: their callers hold it or run before any
// other thread does.
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "cfg_dll/ini/ini_ext.h"
#include "cfg_dll/ini/ini_replace.h"
#include "cfg_dll/mpp/mpp_internal.h"
#include "npar/dl_para.h"
#include "wv/aq_print.h"
#include "wv/elog.h"
#include "wv/ini.h"
#include "wv/ini_idx.h"
#include "wv/ini_other.h"
#include "wv/mal_cfg.h"
#include "wv/mpp_cfg.h"
#include "wv/os_mutex.h"

namespace wv::mpp
{

// The single record shared by every source of the configuration; as a static object it starts
// zero-filled.
mpp_cfg_sys_t g_sys;

namespace
{

// Zero-filled, a pthread mutex is a valid unlocked one, so a host that
// forgets mpp_cfg_sys_mutex_create still locks correctly.
os_mutex2 g_spin;
// Makes repeated create and free calls harmless.
bool g_spin_made = false;

// The rows of the parameter table that mpp_cfg_add_value accepts; any other row is refused with
// -802.
constexpr int32_t kRowSeqNo = 191;
constexpr int32_t kRowInstName = 192;

int32_t reader_create(sess_ctx *sess, void *, const char *name, void **obj, void **obj2,
                      const char *path)
{
    mpp_cfg *cur = nullptr;
    int32_t rc = mpp_cfg_create(sess, name, &cur, path);
    *obj = cur;
    *obj2 = nullptr;
    return rc;
}

int32_t reader_add(sess_ctx *, void *, void *obj, void *, const char *key, const char *value,
                   const char *)
{
    // Called for each key line, with obj the record of the section the line belongs to.
    return mpp_cfg_add_value(static_cast<mpp_cfg *>(obj), key, value);
}

void clear_for_ini(void)
{
    mpp_cfg_sys_clear();
}

int32_t init_for_ini(void)
{
    return mpp_cfg_sys_init(nullptr, 1, 0);
}

// The limit of MPP_SEQ_NO: below MAX_EP_SITES; a store that holds no value
// yet (0) bounds it by the table.
uint32_t max_ep_sites(void)
{
    uint32_t m = ini_get_value2(nullptr, WVINI_IDX_MAX_EP_SITES);
    // For example, MAX_EP_SITES 8 admits the numbers 0 to 7.
    return m == 0 || m > MPP_CFG_MAX_SITES ? MPP_CFG_MAX_SITES : m;
}

bool in_use(const mpp_cfg &c)
{
    return c.seqno != MPP_CFG_FREE_SEQNO;
}

// The directory comes from the parameter store, so /opt/db gives /opt/db/wvmpp.ini, and an empty
// directory gives the bare file name. A result that would not fit empties buf and returns -803.
int32_t join_path(char *buf, uint32_t dir_index, const char *file)
{
    const char *dir = ini_get_str_value(nullptr, dir_index);
    int n = dir[0] == '\0' ? snprintf(buf, MPP_CFG_PATH_LEN, "%s", file)
                           : snprintf(buf, MPP_CFG_PATH_LEN, "%s/%s", dir, file);
    if (n < 0 || n >= MPP_CFG_PATH_LEN) {
        buf[0] = '\0';
        return -803;
    }
    return 0;
}

// The section of one site, as mpp_cfg_to_buf writes it.
std::string section_of(const mpp_cfg &c)
{
    char num[16];
    // Seqno 3, service S1 and instance I1 give "\n[S1]\n    mpp_inst_name = I1\n    mpp_seq_no
    // = 3\n". mpp_cfg_to_buf and mpp_cfg_write_to_file both use this, so their text agrees.
    snprintf(num, sizeof num, "%d", int(c.seqno));
    return std::string("\n[") + c.service_name + "]\n    mpp_inst_name = " + c.inst_name +
           "\n    mpp_seq_no    = " + num + "\n";
}

} // namespace

bool same_name(const char *a, const char *b)
{
    // Both names must be non-null; strcasecmp ignores ASCII case.
    return strcasecmp(a, b) == 0;
}

void upper_copy(char *dst, const char *src, size_t cap)
{
    size_t i = 0;
    // Only ASCII letters change, and at most cap − 1 characters are copied, so "node1" with cap 4
    // gives "NOD". cap must be at least 1.
    for (; i + 1 < cap && src[i] != '\0'; ++i) {
        char c = src[i];
        dst[i] = c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
    }
    dst[i] = '\0';
}

uint32_t sites_in_use(const mpp_cfg_sys_t *cfg)
{
    uint32_t n = 0;
    // Counts every record not marked free, whatever n_site says.
    for (const mpp_cfg &c : cfg->sites)
        n += in_use(c) ? 1 : 0;
    return n;
}

const char *own_instance(void)
{
    return ini_get_str_value(nullptr, WVINI_IDX_INSTANCE_NAME);
}

void register_with_ini(void)
{
    // Repeating this rewrites the same pointers, so both callers may run it.
    other_ini_callbacks *cb = ini_other_callbacks(OTHER_INI_MPP);
    cb->create = reader_create;
    cb->add = reader_add;
    ini_ext.mpp_clear = clear_for_ini;
    ini_ext.mpp_init = init_for_ini;
}

uint32_t working_sites(const mpp_cfg_sys_t *cfg, uint16_t *out)
{
    uint32_t n = 0;
    uint32_t count = cfg->n_site < MPP_CFG_MAX_SITES ? cfg->n_site : MPP_CFG_MAX_SITES;
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t k = cfg->seqno_list[i];
        // A number whose record does not sit at its own index (freed, or not yet placed by
        // mpp_cfg_sys_adjust) is skipped, as is any non-zero status. out must hold
        // MPP_CFG_MAX_SITES entries.
        if (k < MPP_CFG_MAX_SITES && cfg->sites[k].seqno == k && cfg->sites[k].status == 0)
            out[n++] = k;
    }
    return n;
}

} // namespace wv::mpp

using namespace wv::mpp;

extern "C" {

// Indexed by state 0 to 5; only state 0 allows login and hash operations.
const uint8_t mpp_cfg_login_map[6] = {1, 0, 0, 0, 0, 0};
const uint8_t mpp_cfg_hash_opt_map[6] = {1, 0, 0, 0, 0, 0};

// ---- Lock and record ---------------------------------------------------------------

mpp_cfg_sys_t *mpp_cfg_sys_get(void)
{
    return &g_sys;
}

void mpp_cfg_sys_mutex_create(void)
{
    // Registration runs on every call; only the mutex is created just once.
    register_with_ini();
    // The data layer below stamps LOB ids with this site's number.
    wv::dl::site_set_reader(mpp_cfg_get_self_seqno);
    if (!g_spin_made) {
        os_mutex2_create(&g_spin);
        g_spin_made = true;
    }
}

void mpp_cfg_sys_mutex_free(void)
{
    if (g_spin_made) {
        os_mutex2_free(&g_spin);
        // Zeroing returns g_spin to the zero-filled state described at its declaration.
        memset(&g_spin, 0, sizeof g_spin);
        g_spin_made = false;
    }
}

void mpp_cfg_sys_enter(void)
{
    os_mutex2_enter(&g_spin);
}

void mpp_cfg_sys_exit(void)
{
    os_mutex2_exit(&g_spin);
}

// ---- wvmpp.ini --------------------------------------------------------------------

void mpp_cfg_init(mpp_cfg *site, const char *service_name)
{
    // A record starts zeroed and free, with the service name cut to its field. It counts as in use
    // only once MPP_SEQ_NO gives it a number, so a section without one stays free.
    memset(site, 0, sizeof *site);
    snprintf(site->service_name, sizeof site->service_name, "%s", service_name);
    site->seqno = MPP_CFG_FREE_SEQNO;
    site->status = 0;
}

// Records are filled at index n_site in file order, not at their numbers; mpp_cfg_sys_adjust moves
// them later. A bad section name gives -840, going past the limit gives -901, and a service
// already present (compared regardless of case) gives -801.
int32_t mpp_cfg_create(sess_ctx *, const char *name, mpp_cfg **out, const char *file)
{
    *out = nullptr;
    if (name == nullptr || name[0] == '\0' || strlen(name) > MPP_CFG_NAME_LEN) {
        ini_cfg_say(true, "[subname] is invalid in %s\n", file != nullptr ? file : "");
        return -840;
    }
    mpp_cfg_sys_enter();
    int32_t rc = 0;
    if (g_sys.n_site > max_ep_sites() || g_sys.n_site >= MPP_CFG_MAX_SITES) {
        rc = -901;
    } else {
        for (const mpp_cfg &c : g_sys.sites) {
            if (same_name(c.service_name, name)) {
                ini_cfg_say(true, "subname[%s] is duplicated in %s\n", name,
                            file != nullptr ? file : "");
                rc = -801;
                break;
            }
        }
    }
    if (rc == 0) {
        mpp_cfg *site = &g_sys.sites[g_sys.n_site];
        mpp_cfg_init(site, name);
        g_sys.n_site++;
        *out = site;
    }
    mpp_cfg_sys_exit();
    return rc;
}

int32_t mpp_cfg_add_value(mpp_cfg *site, const char *key, const char *value)
{
    size_t len = value != nullptr ? strlen(value) : 0;
    // An empty or over-128 value gives -803 before anything else is looked at.
    if (len == 0 || len > MPP_CFG_NAME_LEN)
        return -803;
    // A key line before the first section names no site.
    if (site == nullptr || key == nullptr)
        return -802;
    mpp_cfg_sys_enter();
    int32_t rc = 0;
    // The key picks a row of the parameter table; an unknown key gives -802.
    int32_t row = ini_get_other_ini_array_index(key);
    const other_ini_info *info = row >= 0 ? ini_get_other_ini_info_by_index(row) : nullptr;
    uint32_t num = 0;
    if (info == nullptr) {
        rc = -802;
    } else if (info->kind == 0) {
        char text[MPP_CFG_NAME_LEN + 1];
        snprintf(text, sizeof text, "%s", value);
        if (!ini_is_integer(text)) {
            rc = -803;
        } else {
            // Decimal; a 0x text is taken as the hexadecimal number it says
            // rather than read as 0.
            bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
            errno = 0;
            unsigned long long v = strtoull(text, nullptr, hex ? 16 : 10);
            // The parsed value must fall within the row's min and max; "0x10" gives 16 and "010"
            // gives 10.
            if (errno != 0 || v > uint64_t(info->max) || int64_t(v) < info->min)
                rc = -803;
            num = uint32_t(v);
        }
    }
    if (rc == 0 && row == kRowSeqNo) {
        // The number is held below MAX_EP_SITES only in init_mode 0.
        if (g_sys.init_mode == 0 && num >= max_ep_sites()) {
            rc = -538;
        } else {
            site->seqno = uint16_t(num);
            // The record being filled is the last one created, so seqno_list keeps the sites in
            // file order.
            if (g_sys.n_site > 0)
                g_sys.seqno_list[g_sys.n_site - 1] = uint16_t(num);
        }
    } else if (rc == 0 && row == kRowInstName) {
        // If another record already holds this instance name, regardless of case, the result is
        // -908.
        for (uint32_t i = 0; i < g_sys.n_site && i < MPP_CFG_MAX_SITES; ++i) {
            const mpp_cfg &c = g_sys.sites[i];
            if (&c != site && same_name(c.inst_name, value)) {
                rc = -908;
                break;
            }
        }
        if (rc == 0) {
            // The name is stored in upper case, and the site that matches INSTANCE_NAME becomes
            // self.
            upper_copy(site->inst_name, value, sizeof site->inst_name);
            if (same_name(site->inst_name, own_instance()))
                g_sys.self = site;
        }
    } else if (rc == 0) {
        rc = -802;
    }
    mpp_cfg_sys_exit();
    return rc;
}

int32_t mpp_cfg_read_from_ini(sess_ctx *sess, const char *path)
{
    register_with_ini();
    char def[MPP_CFG_PATH_LEN];
    if (path == nullptr) {
        if (mpp_cfg_get_ini_path(def) < 0)
            return -803;
        path = def;
    }
    // The whole record is cleared except init_mode, and every number and list entry is marked
    // free. Only then does the reader call reader_create and reader_add for each section and key.
    // No lock is taken, and a positive reader result is returned as 0.
    uint16_t mode = g_sys.init_mode;
    memset(&g_sys, 0, sizeof g_sys);
    for (uint32_t i = 0; i < MPP_CFG_MAX_SITES; ++i) {
        g_sys.sites[i].seqno = MPP_CFG_FREE_SEQNO;
        g_sys.seqno_list[i] = MPP_CFG_FREE_SEQNO;
        g_sys.err_list[i] = MPP_CFG_FREE_SEQNO;
    }
    g_sys.init_mode = mode;
    int32_t rc = ini_read_other_info_for_posix(sess, path, OTHER_INI_MPP);
    return rc < 0 ? rc : 0;
}

int32_t mpp_cfg_to_buf(char *text, size_t cap, size_t *len, const mpp_cfg *site)
{
    std::string s = section_of(*site);
    // Room is needed for the section and its terminator: cap 100, *len 60 and a 40-character
    // section give -523, since 40 >= 40.
    if (*len >= cap || s.size() >= cap - *len)
        return -523;
    memcpy(text + *len, s.c_str(), s.size() + 1);
    *len += s.size();
    return 0;
}

int32_t mpp_cfg_write_to_file(void)
{
    char path[MPP_CFG_PATH_LEN];
    if (mpp_cfg_get_ini_path(path) < 0)
        return -140;
    // The text grows with the sites: no configuration is too long to write.
    std::string text = "#Wolvek Database MPP Configuration file\n#this is comments\n";
    // Records in use are written in index order, after the two header lines.
    for (const mpp_cfg &c : g_sys.sites) {
        if (in_use(c))
            text += section_of(c);
    }
    int32_t rc = ini_file_replace(path, text.data(), text.size());
    if (rc == 0)
        return 0;
    // -140 when INI_REPLACE_NO_TEMP is reported (as when the path cannot be built), -4548 for any
    // other failure.
    return rc == INI_REPLACE_NO_TEMP ? -140 : -4548;
}

int32_t mpp_cfg_get_ini_path(char *buf)
{
    return join_path(buf, WVINI_IDX_CONFIG_PATH, "wvmpp.ini");
}

int32_t mpp_cfg_get_ctl_path(char *buf)
{
    return join_path(buf, WVINI_IDX_SYSTEM_PATH, "wvmpp.ctl");
}

// ---- Validation and order -----------------------------------------------------------

int32_t mpp_cfg_sys_validate(void)
{
    // Checks the first n_site records, where mpp_cfg_create put them, so it must run before
    // mpp_cfg_sys_adjust. No site gives -909 and a missing or out-of-range number gives -902. An
    // instance name that is empty or unknown to the mail configuration gives -904, and a repeated
    // number or instance name gives -903. Each checked record gets its mail pointer on the way.
    if (g_sys.n_site == 0)
        return -909;
    uint32_t n = g_sys.n_site < MPP_CFG_MAX_SITES ? g_sys.n_site : MPP_CFG_MAX_SITES;
    for (uint32_t i = 0; i < n; ++i) {
        mpp_cfg &c = g_sys.sites[i];
        if (c.seqno >= MPP_CFG_MAX_SITES)
            return -902;
        if (c.inst_name[0] == '\0')
            return -904;
        c.mal_site = mal_cfg_get_by_inst_name(c.inst_name);
        if (c.mal_site == nullptr) {
            ini_cfg_say(false, "mpp instance name(%s) not found in mal cfg\n", c.inst_name);
            return -904;
        }
        for (uint32_t j = 0; j < i; ++j) {
            if (g_sys.sites[j].seqno == c.seqno)
                return -903;
        }
        for (uint32_t j = i + 1; j < n; ++j) {
            if (same_name(g_sys.sites[j].inst_name, c.inst_name)) {
                ini_cfg_say(false, "same mpp instance name %s\n", c.inst_name);
                return -903;
            }
        }
    }
    bool named[MPP_CFG_MAX_SITES] = {};
    for (uint32_t i = 0; i < n; ++i)
        named[g_sys.sites[i].seqno] = true;
    // Every slot of the current map must name a configured number, else -911. After
    // mpp_cfg_read_from_ini the map is all zeros, which passes only if some site has number 0.
    for (uint16_t e : g_sys.hash_map) {
        if (e >= MPP_CFG_MAX_SITES || !named[e])
            return -911;
    }
    return 0;
}

void mpp_cfg_sys_adjust(void)
{
    // self is first pointed at the index its record will end at, since the swaps below move
    // records.
    if (g_sys.self != nullptr && g_sys.self->seqno < MPP_CFG_MAX_SITES)
        g_sys.self = &g_sys.sites[g_sys.self->seqno];
    // Records at index 0 and 1 with numbers 1 and 0 swap once, leaving each at its own index.
    // seqno_list holds numbers rather than indexes, so it is unaffected.
    for (uint32_t i = 0; i < MPP_CFG_MAX_SITES; ++i) {
        // Each swap puts one record at its final place, so this ends; a
        // duplicate number (which validation refuses) stops it too.
        while (in_use(g_sys.sites[i]) && g_sys.sites[i].seqno != i &&
               g_sys.sites[i].seqno < MPP_CFG_MAX_SITES) {
            uint16_t k = g_sys.sites[i].seqno;
            // The target already holds its rightful record, which means a duplicate number;
            // breaking here stops the swaps from going on forever.
            if (g_sys.sites[k].seqno == k)
                break;
            mpp_cfg t = g_sys.sites[i];
            g_sys.sites[i] = g_sys.sites[k];
            g_sys.sites[k] = t;
        }
    }
}

void mpp_cfg_sys_clear(void)
{
    // Counts and lists are left as they are.
    for (mpp_cfg &c : g_sys.sites)
        mpp_cfg_init(&c, "");
}

// ---- Look-ups ---------------------------------------------------------------------

mpp_cfg *mpp_cfg_get_by_ep_seqno(uint32_t k)
{
    // Returns the record even when it is free, so callers must check.
    return k < MPP_CFG_MAX_SITES ? &g_sys.sites[k] : nullptr;
}

mpp_cfg *mpp_cfg_find_by_service(const char *name)
{
    // Searches all records, free ones included, so an empty name matches a free record whose
    // service is empty.
    for (mpp_cfg &c : g_sys.sites) {
        if (same_name(c.service_name, name))
            return &c;
    }
    return nullptr;
}

mpp_cfg *mpp_cfg_find_by_service_new(const char *name)
{
    // Only configured sites, in configuration order.
    for (uint32_t i = 0; i < g_sys.n_site && i < MPP_CFG_MAX_SITES; ++i) {
        uint16_t k = g_sys.seqno_list[i];
        if (k < MPP_CFG_MAX_SITES && same_name(g_sys.sites[k].service_name, name))
            return &g_sys.sites[k];
    }
    return nullptr;
}

mpp_cfg *mpp_cfg_find_by_inst_name_ex(mpp_cfg_sys_t *cfg, const char *name)
{
    for (uint32_t i = 0; i < cfg->n_site && i < MPP_CFG_MAX_SITES; ++i) {
        uint16_t k = cfg->seqno_list[i];
        if (k < MPP_CFG_MAX_SITES && same_name(cfg->sites[k].inst_name, name))
            return &cfg->sites[k];
    }
    return nullptr;
}

mpp_cfg *mpp_cfg_find_by_inst_name(const char *name)
{
    return mpp_cfg_find_by_inst_name_ex(&g_sys, name);
}

mpp_cfg *mpp_cfg_find_by_inst_name_ex2(const char *name)
{
    // Searches all records, not only those listed in seqno_list.
    for (mpp_cfg &c : g_sys.sites) {
        if (same_name(c.inst_name, name))
            return &c;
    }
    return nullptr;
}

int32_t mpp_cfg_get_self_seqno(void)
{
    // -1 when no own site was found.
    return g_sys.self != nullptr ? g_sys.self->seqno : -1;
}

uint16_t mpp_cfg_get_master_seqno(void)
{
    // The first site in configuration order; it is not checked against n_site.
    return g_sys.seqno_list[0];
}

int32_t mpp_cfg_get_mal_seqno(uint32_t k)
{
    // -1 when k is out of range or has no mail record.
    if (k >= MPP_CFG_MAX_SITES || g_sys.sites[k].mal_site == nullptr)
        return -1;
    return g_sys.sites[k].mal_site->seqno;
}

int32_t mpp_cfg_get_ep_seqno_by_mal_site(uint32_t m)
{
    // Matches the mail site's instance name against the configured sites; -1 when none matches.
    mal_cfg *mal = mal_cfg_get_by_seqno(m);
    if (mal == nullptr)
        return -1;
    for (uint32_t i = 0; i < g_sys.n_site && i < MPP_CFG_MAX_SITES; ++i) {
        uint16_t k = g_sys.seqno_list[i];
        if (k < MPP_CFG_MAX_SITES && same_name(g_sys.sites[k].inst_name, mal->inst_name))
            return g_sys.sites[k].seqno;
    }
    return -1;
}

int32_t mpp_cfg_get_phy_mal_site(int32_t m)
{
    // -2 stands for the own mail site; other values pass through unchanged.
    return m == -2 ? mal_cfg_get_self_seqno() : m;
}

int32_t mpp_cfg_get_ep_is_ok(uint32_t k)
{
    // 1 only for a number in range whose record sits at its own index with status 0.
    return k < MPP_CFG_MAX_SITES && g_sys.sites[k].seqno == k && g_sys.sites[k].status == 0 ? 1 : 0;
}

int32_t mpp_cfg_get_next_ok_ep(uint32_t k)
{
    if (k >= MPP_CFG_MAX_SITES || g_sys.sites[k].seqno != k)
        return -1;
    // Searches forward and wraps around, skipping k itself. With only site 2 working and k = 5, it
    // tries 6 and up, then 0, 1 and 2, and returns 2. -1 when k is not a placed record or no other
    // site works.
    for (uint32_t step = 1; step < MPP_CFG_MAX_SITES; ++step) {
        uint32_t i = (k + step) % MPP_CFG_MAX_SITES;
        if (mpp_cfg_get_ep_is_ok(i))
            return int32_t(i);
    }
    return -1;
}

uint32_t mpp_cfg_get_n_site(void)
{
    mpp_cfg_sys_enter();
    // The configured count minus the failed count, or 0 if the failed count is larger.
    uint32_t n = g_sys.n_site >= g_sys.n_err ? uint32_t(g_sys.n_site - g_sys.n_err) : 0;
    mpp_cfg_sys_exit();
    return n;
}

int32_t mpp_cfg_get_eq_seqno_arr(uint32_t max, uint32_t *n_out, uint16_t *out, int32_t only_ok)
{
    // In init_mode 0 the own site must be set and working, else -900.
    if (g_sys.init_mode == 0 && (g_sys.self == nullptr || g_sys.self->status != 0))
        return -900;
    uint32_t count = g_sys.n_site;
    if (only_ok != 0)
        count = count >= g_sys.n_err ? count - g_sys.n_err : 0;
    *n_out = count;
    if (max < count)
        return -523;
    if (count == 0) {
        ini_cfg_say(false, "No invalid instance in wvmpp.ctl file!\n");
        return -913;
    }
    uint32_t n = 0;
    // Numbers are collected in index order until count is reached.
    for (uint32_t i = 0; i < MPP_CFG_MAX_SITES && n < count; ++i) {
        const mpp_cfg &c = g_sys.sites[i];
        if (in_use(c) && (only_ok != 1 || c.status == 0))
            out[n++] = c.seqno;
    }
    return 0;
}

int32_t mpp_cfg_get_mal_site_arr(uint32_t max, uint32_t *n_out, uint16_t *out, int32_t exclude,
                                 int32_t only_ok)
{
    if (g_sys.self == nullptr || !mpp_cfg_get_ep_is_ok(g_sys.self->seqno))
        return -900;
    // One less than the configured count, leaving out the site skipped by exclude, which is
    // compared with the mail number.
    uint32_t count = g_sys.n_site > 0 ? g_sys.n_site - 1u : 0;
    if (only_ok != 0)
        count = count >= g_sys.n_err ? count - g_sys.n_err : 0;
    *n_out = count;
    if (max < count)
        return -523;
    uint32_t n = 0;
    for (uint32_t i = 0; i < MPP_CFG_MAX_SITES && n < count; ++i) {
        const mpp_cfg &c = g_sys.sites[i];
        if (!in_use(c) || (only_ok == 1 && c.status != 0))
            continue;
        if (c.mal_site == nullptr) {
            *n_out = n;
            return -9501;
        }
        if (int32_t(c.mal_site->seqno) != exclude)
            out[n++] = c.mal_site->seqno;
    }
    return 0;
}

int32_t mpp_cfg_have_in_one_site(void)
{
    uint32_t n = g_sys.n_site < MPP_CFG_MAX_SITES ? g_sys.n_site : MPP_CFG_MAX_SITES;
    for (uint32_t i = 0; i < n; ++i) {
        uint16_t a = g_sys.seqno_list[i];
        if (a >= MPP_CFG_MAX_SITES || g_sys.sites[a].mal_site == nullptr)
            continue;
        for (uint32_t j = i + 1; j < n; ++j) {
            uint16_t b = g_sys.seqno_list[j];
            if (b >= MPP_CFG_MAX_SITES || g_sys.sites[b].mal_site == nullptr)
                continue;
            // 1 when two configured sites have mail hosts of the same name, regardless of case.
            if (same_name(g_sys.sites[a].mal_site->mal_host, g_sys.sites[b].mal_site->mal_host))
                return 1;
        }
    }
    return 0;
}

int32_t mpp_cfg_chk_svr(const char *name, uint32_t port)
{
    if (name == nullptr)
        return 0;
    for (const mpp_cfg &c : g_sys.sites) {
        if (!in_use(c))
            continue;
        // Port 0 matches the name against instance and service names; otherwise host and port must
        // match either the mail endpoint or the instance endpoint.
        if (port == 0) {
            if (same_name(name, c.inst_name) || same_name(name, c.service_name))
                return 1;
            continue;
        }
        const mal_cfg *m = c.mal_site;
        if (m == nullptr)
            continue;
        if ((same_name(m->mal_host, name) && m->mal_port == port) ||
            (same_name(m->inst_host, name) && m->inst_port == port))
            return 1;
    }
    return 0;
}

const char *mpp_cfg_get_status_name(uint32_t status)
{
    // Status 3, and any value not listed here, gives UNKNOWN.
    switch (status) {
    case 0:
        return "OK";
    case 1:
        return "ERROR";
    case 2:
        return "RECOVERY";
    case 4:
        return "CORRUPT";
    default:
        return "UNKNOWN";
    }
}

// ---- State and flags ------------------------------------------------------------------

void mpp_cfg_sys_get_state(uint16_t *out)
{
    mpp_cfg_sys_enter();
    *out = g_sys.state;
    mpp_cfg_sys_exit();
}

void mpp_cfg_sys_set_state(uint16_t state)
{
    mpp_cfg_sys_enter();
    g_sys.state = state;
    mpp_cfg_sys_exit();
}

uint8_t mpp_cfg_sys_get_2pc_flag(void)
{
    mpp_cfg_sys_enter();
    uint8_t f = g_sys.flag_2pc;
    mpp_cfg_sys_exit();
    return f;
}

uint8_t mpp_cfg_sys_get_failover_flag(void)
{
    // The failover flag is read and written without the lock.
    return g_sys.failover_flag;
}

void mpp_cfg_sys_set_failover_flag(uint8_t flag)
{
    g_sys.failover_flag = flag;
}

void mpp_cfg_sys_set_self(mpp_cfg *site)
{
    g_sys.self = site;
}

void mpp_cfg_set_n_site(uint16_t n)
{
    g_sys.n_site = n;
}

void mpp_cfg_sys_destroy(void)
{
    // Only the loaded flag is cleared; the record keeps its contents.
    g_sys.loaded = 0;
}

uint32_t mpp_cfg_has_mppctl(void)
{
    return g_sys.loaded;
}

int32_t mpp_cfg_check_can_login(void)
{
    mpp_cfg_sys_enter();
    // Needs loaded to be set and a state whose login entry is set, else -607; with the table
    // above, only state 0 passes.
    bool ok = g_sys.loaded != 0 && g_sys.state < 6 && mpp_cfg_login_map[g_sys.state] != 0;
    mpp_cfg_sys_exit();
    return ok ? 0 : -607;
}

int32_t mpp_cfg_check_can_ddl(void)
{
    mpp_cfg_sys_enter();
    // State 4 refuses DDL with -5009.
    int32_t rc = g_sys.state == 4 ? -5009 : 0;
    mpp_cfg_sys_exit();
    return rc;
}

int32_t mpp_cfg_check_can_hash_opt(void)
{
    mpp_cfg_sys_enter();
    // 1 only for a state whose entry is set, which with the table above is state 0.
    bool ok = g_sys.state < 6 && mpp_cfg_hash_opt_map[g_sys.state] != 0;
    mpp_cfg_sys_exit();
    return ok ? 1 : 0;
}

} // extern "C"
