// Hash maps, the failed-site list and the site changes of a running cluster.
// A site number taken from a map or from a caller is checked against the
// table before it indexes a record. Changes that rewrite wvmpp.ctl do so
// under the lock and take the change back when the file still holds the old
// configuration, so memory and file never disagree.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>

#include "cfg_dll/mpp/mpp_internal.h"
#include "wv/aq_print.h"
#include "wv/mal_cfg.h"
#include "wv/mpp_cfg.h"

using namespace wv::mpp;

namespace
{

// Counts at most MPP_CFG_MAX_SITES entries even when n_err is larger, so a damaged count never
// reads past err_list.
bool in_err_list(const mpp_cfg_sys_t *cfg, uint16_t site)
{
    uint32_t n = cfg->n_err < MPP_CFG_MAX_SITES ? cfg->n_err : MPP_CFG_MAX_SITES;
    for (uint32_t i = 0; i < n; ++i) {
        if (cfg->err_list[i] == site)
            return true;
    }
    return false;
}

// Every slot whose site is flagged in gone takes the next site of ok in turn. With ok = {0, 2},
// gone slots at 3, 7 and 9 become 0, 2 and 0. n must be non-zero, and a slot holding a number
// outside the table is left as it is.
void replace_slots(uint16_t *map, const bool *gone, const uint16_t *ok, uint32_t n)
{
    uint32_t c = 0;
    for (uint32_t i = 0; i < MPP_CFG_MAP_SLOTS; ++i) {
        if (map[i] < MPP_CFG_MAX_SITES && gone[map[i]]) {
            map[i] = ok[c % n];
            ++c;
        }
    }
}

// A name a file or a message can carry back unchanged: 1 to 128 characters,
// no control character; a service name is a section name, so no bracket;
// an instance name is a value, so no comment mark, quote or outer blank.
bool name_fits(const char *s, bool section)
{
    size_t n = s != nullptr ? strlen(s) : 0;
    if (n == 0 || n > MPP_CFG_NAME_LEN)
        return false;
    // This blank test applies to both kinds of name.
    if (s[0] == ' ' || s[n - 1] == ' ')
        return false;
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == 0x7F)
            return false;
        // A section name refuses only brackets; a value refuses '#', ';' and the single quote.
        if (section ? (c == '[' || c == ']') : (c == '#' || c == ';' || c == '\''))
            return false;
    }
    return true;
}

// The configuration before a change, put back when the file cannot be
// written.
struct Saved {
    // The copy is taken when the object is built, so it must be built under the lock and before
    // the first change. restore puts back every field, pointers included.
    std::unique_ptr<mpp_cfg_sys_t> copy{new mpp_cfg_sys_t};
    Saved() { memcpy(copy.get(), &g_sys, sizeof g_sys); }
    void restore() { memcpy(&g_sys, copy.get(), sizeof g_sys); }
};

} // namespace

extern "C" {

uint16_t mpp_cfg_get_ep_seqno_by_hash_fold(uint32_t hash, int32_t use_old)
{
    // No lock is taken here.
    return mpp_cfg_ep_seqno_by_hash_fold_in(&g_sys, hash, use_old);
}

// Each hash picks slot hash % MPP_CFG_MAP_SLOTS of the current or old map and reports the
// mail-system number of that slot's site, reduced modulo divisor when divisor is non-zero: mail
// number 6 with divisor 4 gives 2. A slot out of range or a site without mail data stops the loop
// with -9501, and the entries already written stay in out.
int32_t mpp_cfg_get_mal_site_arr_by_hash_map(uint32_t divisor, uint32_t count,
                                             const uint32_t *hashes, uint16_t *out, int32_t use_old)
{
    const uint16_t *map = use_old != 0 ? g_sys.old_hash_map : g_sys.hash_map;
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t k = map[hashes[i] % MPP_CFG_MAP_SLOTS];
        const mal_cfg *m = k < MPP_CFG_MAX_SITES ? g_sys.sites[k].mal_site : nullptr;
        if (m == nullptr)
            return -9501;
        out[i] = divisor != 0 ? uint16_t(m->seqno % divisor) : m->seqno;
    }
    return 0;
}

int32_t mpp_cfg_hashmap_is_same(void)
{
    // 1 when the two maps are equal byte for byte, else 0.
    return memcmp(g_sys.hash_map, g_sys.old_hash_map, sizeof g_sys.hash_map) == 0 ? 1 : 0;
}

// Fills the first count slots (at most MPP_CFG_MAP_SLOTS) by cycling through the n numbers, so {5,
// 7, 9} gives 5, 7, 9, 5, 7, 9 and so on. The result is built in tmp, which must hold count
// entries, and then copied. Slots past count are left unchanged, and n = 0 leaves the whole map
// unchanged.
void mpp_cfg_hash_map_init(uint32_t n, const uint16_t *seqnos, uint32_t count, uint16_t *tmp,
                           uint16_t *map)
{
    if (n == 0)
        return;
    if (count > MPP_CFG_MAP_SLOTS)
        count = MPP_CFG_MAP_SLOTS;
    for (uint32_t i = 0; i < count; ++i)
        tmp[i] = seqnos[i % n];
    memcpy(map, tmp, count * sizeof *map);
}

void mpp_cfg_hashmap_add_one_site(uint16_t site, uint32_t n, uint16_t *map)
{
    // With n sites before the add, every (n + 1)th slot from slot n goes to the new site. For n =
    // 3 that is slots 3, 7, 11 and so on, a quarter of the map; n = 0 writes every slot. The
    // 64-bit step cannot wrap.
    for (uint64_t slot = n; slot < MPP_CFG_MAP_SLOTS; slot += uint64_t(n) + 1)
        map[slot] = site;
}

void mpp_cfg_hashmap_add_multi_sites(uint32_t k, const uint16_t *new_sites, uint32_t n,
                                     uint16_t *map)
{
    if (k == 0)
        return;
    // The map is cut into blocks of n + k slots, and the last k slots of each block take the new
    // sites in order. For n = 2 and k = 2 that is slots 2, 3, 6, 7, 10, 11 and so on; the last
    // block may stop short at the table end.
    for (uint64_t base = 0; base + n < MPP_CFG_MAP_SLOTS; base += uint64_t(n) + k) {
        for (uint32_t j = 0; j < k && base + n + j < MPP_CFG_MAP_SLOTS; ++j)
            map[base + n + j] = new_sites[j];
    }
}

// Every slot holding site takes the sites of ok in turn; with n = 0 the slots keep the old site.
void mpp_cfg_hashmap_delete_one_site_low(uint16_t site, uint32_t n, const uint16_t *ok,
                                         uint16_t *map)
{
    if (n == 0)
        return;
    uint32_t c = 0;
    for (uint32_t i = 0; i < MPP_CFG_MAP_SLOTS; ++i) {
        if (map[i] == site) {
            map[i] = ok[c % n];
            ++c;
        }
    }
}

void mpp_cfg_hashmap_delete_multi_sites_low(uint32_t g, const uint16_t *gone, uint32_t n,
                                            const uint16_t *ok, uint16_t *map)
{
    if (g == 0 || n == 0)
        return;
    uint32_t c = 0;
    for (uint32_t i = 0; i < MPP_CFG_MAP_SLOTS; ++i) {
        // The break makes a slot take only one replacement, even when gone lists the same site
        // twice.
        for (uint32_t j = 0; j < g; ++j) {
            if (map[i] == gone[j]) {
                map[i] = ok[c % n];
                ++c;
                break;
            }
        }
    }
}

void mpp_cfg_sync_hashmap_old_hashmap(void)
{
    // Makes the current map the baseline that later rebuilds start from.
    memcpy(g_sys.old_hash_map, g_sys.hash_map, sizeof g_sys.hash_map);
}

void mpp_cfg_recv_hashmap_old_hashmap(mpp_cfg_sys_t *cfg)
{
    memcpy(cfg->hash_map, cfg->old_hash_map, sizeof cfg->hash_map);
}

// A null cfg means the process record. The result is -902 for a number outside the table, -1 if
// the site is already listed and -901 if the list is full; otherwise the site is appended and its
// status set to 1. No lock is taken here; callers that share g_sys hold it.
int32_t mpp_cfg_add_err_site(mpp_cfg_sys_t *cfg, uint16_t site)
{
    if (cfg == nullptr)
        cfg = &g_sys;
    if (site >= MPP_CFG_MAX_SITES)
        return -902;
    if (in_err_list(cfg, site))
        return -1;
    if (cfg->n_err >= MPP_CFG_MAX_SITES)
        return -901;
    cfg->err_list[cfg->n_err++] = site;
    cfg->sites[site].status = 1;
    return 0;
}

// Removal moves the last entry into the freed place, so the list order changes. The status goes
// back to 0 even for a site that was not listed, and any number in range gives 0.
int32_t mpp_cfg_remove_err_site(uint16_t site)
{
    if (site >= MPP_CFG_MAX_SITES)
        return -902;
    uint32_t n = g_sys.n_err < MPP_CFG_MAX_SITES ? g_sys.n_err : MPP_CFG_MAX_SITES;
    for (uint32_t i = 0; i < n; ++i) {
        if (g_sys.err_list[i] == site) {
            g_sys.err_list[i] = g_sys.err_list[n - 1];
            g_sys.err_list[n - 1] = MPP_CFG_FREE_SEQNO;
            g_sys.n_err = uint16_t(n - 1);
            break;
        }
    }
    g_sys.sites[site].status = 0;
    return 0;
}

int32_t mpp_cfg_hashmap_delete_one_site(mpp_cfg_sys_t *cfg, uint16_t site)
{
    if (cfg == nullptr)
        cfg = &g_sys;
    uint16_t ok[MPP_CFG_MAX_SITES];
    // Only working sites, in configuration order, receive the slots. The caller must already have
    // taken site out of that set (status not 0, or record freed), or some slots go back to it.
    uint32_t n = working_sites(cfg, ok);
    mpp_cfg_hashmap_delete_one_site_low(site, n, ok, cfg->hash_map);
    return 0;
}

int32_t mpp_cfg_hashmap_delete_err_sites(mpp_cfg_sys_t *cfg)
{
    if (cfg == nullptr)
        cfg = &g_sys;
    // Starting from the old map makes repeated calls give the same result. With no failed site, or
    // no working site, the current map is just the old one.
    memcpy(cfg->hash_map, cfg->old_hash_map, sizeof cfg->hash_map);
    if (cfg->n_err == 0)
        return 0;
    uint16_t ok[MPP_CFG_MAX_SITES];
    uint32_t n = working_sites(cfg, ok);
    if (n == 0)
        return 0;
    bool gone[MPP_CFG_MAX_SITES] = {};
    uint32_t ne = cfg->n_err < MPP_CFG_MAX_SITES ? cfg->n_err : MPP_CFG_MAX_SITES;
    for (uint32_t i = 0; i < ne; ++i) {
        if (cfg->err_list[i] < MPP_CFG_MAX_SITES)
            gone[cfg->err_list[i]] = true;
    }
    replace_slots(cfg->hash_map, gone, ok, n);
    return 0;
}

int32_t mpp_cfg_recv_fast_hashmap_ex(void)
{
    memcpy(g_sys.hash_map, g_sys.old_hash_map, sizeof g_sys.hash_map);
    uint32_t ne = g_sys.n_err < MPP_CFG_MAX_SITES ? g_sys.n_err : MPP_CFG_MAX_SITES;
    if (ne == 0)
        return 0;
    // All listed sites are first marked working, so each removal below excludes only the sites
    // removed before it. With failed sites {4, 5}, the slots of 4 spread over the working sites
    // including 5; then the slots of 5, inherited ones included, spread over the rest. The last
    // loop leaves every listed site at status 1.
    for (uint32_t i = 0; i < ne; ++i) {
        if (g_sys.err_list[i] < MPP_CFG_MAX_SITES)
            g_sys.sites[g_sys.err_list[i]].status = 0;
    }
    for (uint32_t i = 0; i < ne; ++i) {
        uint16_t f = g_sys.err_list[i];
        if (f >= MPP_CFG_MAX_SITES)
            continue;
        g_sys.sites[f].status = 1;
        uint16_t ok[MPP_CFG_MAX_SITES];
        uint32_t n = working_sites(&g_sys, ok);
        mpp_cfg_hashmap_delete_one_site_low(f, n, ok, g_sys.hash_map);
    }
    for (uint32_t i = 0; i < ne; ++i) {
        if (g_sys.err_list[i] < MPP_CFG_MAX_SITES)
            g_sys.sites[g_sys.err_list[i]].status = 1;
    }
    return 0;
}

int32_t mpp_cfg_del_err_site(uint16_t site)
{
    if (site >= MPP_CFG_MAX_SITES)
        return -902;
    mpp_cfg_sys_enter();
    // A site already in the failed list is reported as 0, with nothing changed.
    if (in_err_list(&g_sys, site)) {
        mpp_cfg_sys_exit();
        return 0;
    }
    aq_printf_inner("delete inst :%d\n", int(site));
    Saved before;
    // The status 1 set here keeps the site out of the working set that receives its slots.
    int32_t rc = mpp_cfg_add_err_site(nullptr, site);
    if (rc == 0) {
        mpp_cfg_hashmap_delete_one_site(nullptr, site);
        bool replaced = false;
        rc = ctl_flush(nullptr, &replaced);
        // When the file kept the old configuration, memory goes back to match it. A failure after
        // the rename keeps the change and still returns the negative code.
        if (rc < 0 && !replaced)
            before.restore();
    }
    mpp_cfg_sys_exit();
    return rc;
}

int32_t mpp_cfg_sys_add(const char *service, const char *inst, const char *dir, int32_t *out_seqno)
{
    // Stays -1 unless the site is added and the file is replaced.
    if (out_seqno != nullptr)
        *out_seqno = -1;
    // Bad names give -803 and an instance unknown to the mail configuration gives -866. Then,
    // under the lock, a full table gives -901, a service already in use -907 and an instance
    // already in use -908.
    if (!name_fits(service, true) || !name_fits(inst, false))
        return -803;
    mal_cfg_sys_enter();
    mal_cfg *mal = mal_cfg_sys_find_inst(nullptr, inst);
    mal_cfg_sys_exit();
    if (mal == nullptr)
        return -866;
    mpp_cfg_sys_enter();
    int32_t rc = 0;
    uint32_t n = g_sys.n_site;
    if (n >= MPP_CFG_MAX_SITES) {
        rc = -901;
    } else if (mpp_cfg_find_by_service(service) != nullptr) {
        rc = -907;
    } else if (mpp_cfg_find_by_inst_name(inst) != nullptr) {
        rc = -908;
    }
    uint32_t idx = 0;
    // The lowest free record becomes the site, and its index is also its number.
    while (rc == 0 && idx < MPP_CFG_MAX_SITES && g_sys.sites[idx].seqno != MPP_CFG_FREE_SEQNO)
        ++idx;
    // Reached when n_site counts fewer sites than there are records in use.
    if (rc == 0 && idx == MPP_CFG_MAX_SITES)
        rc = -901;
    if (rc == 0) {
        Saved before;
        mpp_cfg &c = g_sys.sites[idx];
        mpp_cfg_init(&c, service);
        upper_copy(c.inst_name, inst, sizeof c.inst_name);
        c.mal_site = mal;
        c.seqno = uint16_t(idx);
        c.status = 0;
        // n is the count before the add, which is what the slot pattern needs.
        mpp_cfg_hashmap_add_one_site(uint16_t(idx), n, g_sys.hash_map);
        g_sys.seqno_list[n] = uint16_t(idx);
        g_sys.n_site = uint16_t(n + 1);
        bool replaced = false;
        rc = ctl_flush(dir, &replaced);
        if (rc < 0 && !replaced)
            before.restore();
        else if (out_seqno != nullptr)
            *out_seqno = int32_t(idx);
    }
    mpp_cfg_sys_exit();
    return rc;
}

int32_t mpp_cfg_remove_site(const char *inst)
{
    mpp_cfg *site = inst != nullptr ? mpp_cfg_find_by_inst_name(inst) : nullptr;
    if (site == nullptr || site == g_sys.self)
        return -904;
    mpp_cfg_sys_enter();
    // Looked up before the lock: the site may have gone meanwhile.
    if (site->seqno == MPP_CFG_FREE_SEQNO || !same_name(site->inst_name, inst)) {
        mpp_cfg_sys_exit();
        return -904;
    }
    Saved before;
    uint16_t k = site->seqno;
    // The failed list and the configuration order both lose k by moving their last entry into its
    // place. Removing the first site of the order therefore makes the last one the master that
    // mpp_cfg_get_master_seqno reports.
    uint32_t ne = g_sys.n_err < MPP_CFG_MAX_SITES ? g_sys.n_err : MPP_CFG_MAX_SITES;
    for (uint32_t i = 0; i < ne; ++i) {
        if (g_sys.err_list[i] == k) {
            g_sys.err_list[i] = g_sys.err_list[ne - 1];
            g_sys.err_list[ne - 1] = MPP_CFG_FREE_SEQNO;
            g_sys.n_err = uint16_t(ne - 1);
            break;
        }
    }
    uint32_t ns = g_sys.n_site < MPP_CFG_MAX_SITES ? g_sys.n_site : MPP_CFG_MAX_SITES;
    for (uint32_t i = 0; i < ns; ++i) {
        if (g_sys.seqno_list[i] == k) {
            g_sys.seqno_list[i] = g_sys.seqno_list[ns - 1];
            g_sys.seqno_list[ns - 1] = MPP_CFG_FREE_SEQNO;
            g_sys.n_site = uint16_t(ns - 1);
            break;
        }
    }
    site->seqno = MPP_CFG_FREE_SEQNO;
    site->service_name[0] = '\0';
    site->inst_name[0] = '\0';
    site->mal_site = nullptr;
    site->status = 0;
    // The record is already free, so working_sites, which needs sites[k].seqno == k, no longer
    // offers k as a target.
    mpp_cfg_hashmap_delete_one_site(nullptr, k);
    bool replaced = false;
    int32_t rc = ctl_flush(nullptr, &replaced);
    if (rc < 0 && !replaced)
        before.restore();
    mpp_cfg_sys_exit();
    return rc;
}

} // extern "C"
