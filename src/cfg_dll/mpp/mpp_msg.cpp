// The two byte encodings of the MPP configuration that sites exchange: the
// full one (optionally with each site's mail-system data) and the short one
// carrying only the start of the current map. A received message is read
// whole into a staging record and checked before any configuration changes,
// so a cut or damaged message changes nothing.
#include <string.h>

#include <memory>
#include <string_view>

#include "base/codec.h"
#include "cfg_dll/mpp/mpp_internal.h"
#include "wv/mal_cfg.h"
#include "wv/mpp_cfg.h"

using namespace wv::mpp;

namespace
{

// Returned for any cut or out-of-range message; at that point decoding has changed nothing.
constexpr int32_t kBadMessage = -6006;
// The width of each host field on the wire; the staging fields add one byte for the terminator.
constexpr size_t kHostField = 64;

// The mail-system part of one site as decoded, with its names terminated.
struct MalPart {
    char name[MPP_CFG_NAME_LEN + 1];
    char host[kHostField + 1];
    uint16_t port;
    char inst_name[MPP_CFG_NAME_LEN + 1];
    char inst_host[kHostField + 1];
    uint16_t inst_port;
    uint16_t seqno;
};

struct SiteEntry {
    uint16_t seqno;
    char service[MPP_CFG_NAME_LEN + 1];
    char inst[MPP_CFG_NAME_LEN + 1];
    uint32_t status;
    MalPart mal;
};

// One whole decoded message. It is allocated on the heap for each decode and dropped after it is
// applied.
struct Staged {
    uint16_t state;
    uint16_t n_site;
    uint8_t flag_2pc;
    uint16_t n_err;
    uint16_t err_list[MPP_CFG_MAX_SITES];
    uint8_t failover_flag;
    SiteEntry sites[MPP_CFG_MAX_SITES];
    uint16_t old_map[MPP_CFG_MAP_SLOTS];
    uint16_t map[MPP_CFG_MAP_SLOTS];
    uint32_t map_entries;
};

// Rejects control bytes below 0x20 and DEL. An empty view passes, so callers check the length
// themselves.
bool printable(std::string_view s)
{
    for (char ch : s) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F)
            return false;
    }
    return true;
}

// A name of 1 to 128 printable bytes, terminated into dst.
bool take_name(wv::ByteReader &r, char *dst)
{
    // A u16 little-endian length and that many bytes, as put_name writes them. The length is held
    // to at most 128 so the 129-byte fields keep room for the terminator.
    std::string_view s = r.text16le();
    if (!r.ok() || s.empty() || s.size() > MPP_CFG_NAME_LEN || !printable(s))
        return false;
    memcpy(dst, s.data(), s.size());
    dst[s.size()] = '\0';
    return true;
}

// A host field of 64 bytes: the text before its first zero byte, printable.
bool take_host(wv::ByteReader &r, char *dst)
{
    const uint8_t *p = r.bytes(kHostField);
    if (p == nullptr)
        return false;
    // The text ends at the first zero byte or after all 64 bytes, so a host that fills the field
    // still fits the 65-byte destination.
    size_t n = strnlen(reinterpret_cast<const char *>(p), kHostField);
    std::string_view s(reinterpret_cast<const char *>(p), n);
    if (!printable(s))
        return false;
    memcpy(dst, p, n);
    dst[n] = '\0';
    return true;
}

// The number of slots the short encoding carries: n × (n − 1) capped at the whole map, and 1 for a
// single site. 3 sites carry 6 slots and 4 sites carry 12.
uint32_t simple_entries(uint32_t n_site)
{
    if (n_site == 0)
        return 0;
    if (n_site == 1)
        return 1;
    uint64_t e = uint64_t(n_site) * (n_site - 1);
    return e > MPP_CFG_MAP_SLOTS ? MPP_CFG_MAP_SLOTS : uint32_t(e);
}

// Head and site entries; false for anything cut or out of its range.
bool read_head_sites(wv::ByteReader &r, Staged &s, bool with_mal)
{
    // The head is u16 state, u16 site count, u8 2pc flag, u16 failed count, that many u16 failed
    // numbers and u8 failover flag. Each site then has a u16 number, the service and instance
    // names and a u32 status; with mail data it adds two name/host/port groups and a u16 mail
    // number.
    s.state = r.u16le();
    s.n_site = r.u16le();
    s.flag_2pc = r.u8();
    s.n_err = r.u16le();
    // n_err ≤ n_site ≤ MPP_CFG_MAX_SITES bounds every array that is copied later.
    if (!r.ok() || s.n_site > MPP_CFG_MAX_SITES || s.n_err > s.n_site)
        return false;
    for (uint32_t i = 0; i < s.n_err; ++i) {
        s.err_list[i] = r.u16le();
        if (s.err_list[i] >= MPP_CFG_MAX_SITES)
            return false;
    }
    s.failover_flag = r.u8();
    bool seen[MPP_CFG_MAX_SITES] = {};
    for (uint32_t i = 0; i < s.n_site; ++i) {
        SiteEntry &e = s.sites[i];
        e.seqno = r.u16le();
        // seen refuses a number given twice, so no record is written from two entries.
        if (!r.ok() || e.seqno >= MPP_CFG_MAX_SITES || seen[e.seqno])
            return false;
        seen[e.seqno] = true;
        if (!take_name(r, e.service) || !take_name(r, e.inst))
            return false;
        e.status = r.u32le();
        // Only status 0 to 4 is accepted.
        if (e.status > 4)
            return false;
        if (with_mal) {
            MalPart &m = e.mal;
            if (!take_name(r, m.name) || !take_host(r, m.host))
                return false;
            m.port = r.u16le();
            if (!take_name(r, m.inst_name) || !take_host(r, m.inst_host))
                return false;
            m.inst_port = r.u16le();
            m.seqno = r.u16le();
            if (m.seqno >= MAL_CFG_MAX_SITES)
                return false;
        }
    }
    return r.ok();
}

bool read_map(wv::ByteReader &r, uint16_t *map, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i) {
        map[i] = r.u16le();
        // Every slot must name a number inside the table; whether that site is configured is not
        // checked here.
        if (map[i] >= MPP_CFG_MAX_SITES)
            return false;
    }
    return r.ok();
}

// The head and site entries into cfg. list: also entry i of seqno_list;
// process_self: the own site becomes the process's self.
void apply_sites(const Staged &s, mpp_cfg_sys_t *cfg, bool list, bool process_self)
{
    // Each entry lands in the record indexed by its own number, not by its position, and records
    // the message does not name keep what they held. The own site is matched against INSTANCE_NAME
    // regardless of case. mpp_cfg_sys_set_self sets g_sys.self whatever cfg is.
    cfg->state = s.state;
    cfg->n_site = s.n_site;
    cfg->flag_2pc = s.flag_2pc;
    cfg->n_err = s.n_err;
    // This fits because the read held n_err to the table size.
    memcpy(cfg->err_list, s.err_list, s.n_err * sizeof s.err_list[0]);
    cfg->failover_flag = s.failover_flag;
    const char *own = own_instance();
    for (uint32_t i = 0; i < s.n_site; ++i) {
        const SiteEntry &e = s.sites[i];
        mpp_cfg &c = cfg->sites[e.seqno];
        c.seqno = e.seqno;
        memcpy(c.service_name, e.service, sizeof c.service_name);
        memcpy(c.inst_name, e.inst, sizeof c.inst_name);
        c.status = e.status;
        if (list)
            cfg->seqno_list[i] = e.seqno;
        if (same_name(c.inst_name, own)) {
            if (process_self)
                mpp_cfg_sys_set_self(&c);
            else
                cfg->self = &c;
        }
    }
}

// A name field: u16 length and the bytes, at most the 128 a record holds.
void put_name(wv::ByteWriter &w, const char *s)
{
    // Capping at 128 keeps every written name within what take_name accepts.
    size_t n = strnlen(s, MPP_CFG_NAME_LEN);
    w.u16le(uint16_t(n));
    w.bytes(s, n);
}

void put_host(wv::ByteWriter &w, const char *host)
{
    uint8_t field[kHostField] = {};
    // Shorter hosts are zero-padded; longer ones are cut to 64 bytes.
    memcpy(field, host, strnlen(host, kHostField));
    w.bytes(field, sizeof field);
}

int32_t decode_full(const uint8_t *buf, uint32_t len, mpp_cfg_sys_t *cfg, bool with_mal, bool ex)
{
    std::unique_ptr<Staged> s(new Staged());
    wv::ByteReader r(buf, len);
    // Both maps are read in full, old map first, before cfg is touched.
    if (!read_head_sites(r, *s, with_mal) || !read_map(r, s->old_map, MPP_CFG_MAP_SLOTS) ||
        !read_map(r, s->map, MPP_CFG_MAP_SLOTS))
        return kBadMessage;
    // ex decides both whether seqno_list is rewritten and whether the process self is set; the
    // plain decode only sets cfg->self.
    apply_sites(*s, cfg, ex, ex);
    for (uint32_t i = 0; i < s->n_site; ++i) {
        const SiteEntry &e = s->sites[i];
        mpp_cfg &c = cfg->sites[e.seqno];
        if (with_mal) {
            mal_cfg_sys_enter();
            // Mail record i takes the i-th site of the message, in message order, and the site
            // points at it. Without mail data the site is looked up by instance name and may stay
            // null.
            mal_cfg &m = mal_cfg_sys_get()->sites[i];
            memcpy(m.name, e.mal.name, sizeof m.name);
            memcpy(m.mal_host, e.mal.host, sizeof m.mal_host);
            m.mal_port = e.mal.port;
            memcpy(m.inst_name, e.mal.inst_name, sizeof m.inst_name);
            memcpy(m.inst_host, e.mal.inst_host, sizeof m.inst_host);
            m.inst_port = e.mal.inst_port;
            m.seqno = e.mal.seqno;
            mal_cfg_sys_exit();
            c.mal_site = &m;
        } else {
            c.mal_site = mal_cfg_get_by_inst_name(c.inst_name);
        }
    }
    memcpy(cfg->old_hash_map, s->old_map, sizeof cfg->old_hash_map);
    memcpy(cfg->hash_map, s->map, sizeof cfg->hash_map);
    return 0;
}

} // namespace

extern "C" {

uint32_t mpp_cfg_calc_encode_space(int32_t with_mal)
{
    // An upper bound: a fixed part for the head, 2 bytes per failed site, 4 per map slot for the
    // two maps, and 10 per site (number, two name lengths, status) plus its names. Mail data adds
    // 138 per site (two lengths, two 64-byte hosts, three u16) plus the two mail names. Names are
    // counted in full even when put_name cuts them, so the bound can only overstate.
    uint64_t n = 1032ull + 2ull * g_sys.n_err + 4ull * MPP_CFG_MAP_SLOTS;
    for (const mpp_cfg &c : g_sys.sites) {
        if (c.seqno == MPP_CFG_FREE_SEQNO)
            continue;
        n += strlen(c.service_name) + strlen(c.inst_name) + 10;
        if (with_mal != 0) {
            n += 138;
            if (c.mal_site != nullptr)
                n += strlen(c.mal_site->name) + strlen(c.mal_site->inst_name);
        }
    }
    return uint32_t(n);
}

int32_t mpp_cfg_ep_info_encode(uint8_t *buf, uint32_t *len, int32_t with_mal)
{
    uint32_t used = sites_in_use(&g_sys);
    // A site count that disagrees with the records in use would make the head announce a different
    // number of entries than follow, so it is refused with -902. With mail data, every site must
    // have a mail record, else -9501.
    if (used != g_sys.n_site || g_sys.n_err > MPP_CFG_MAX_SITES)
        return -902;
    if (with_mal != 0) {
        for (const mpp_cfg &c : g_sys.sites) {
            if (c.seqno != MPP_CFG_FREE_SEQNO && c.mal_site == nullptr)
                return -9501;
        }
    }
    // Writing starts at buf + *len, and buf must have room for the bound above past that point.
    wv::ByteWriter w(buf + *len, mpp_cfg_calc_encode_space(with_mal));
    w.u16le(g_sys.state);
    w.u16le(g_sys.n_site);
    w.u8(g_sys.flag_2pc);
    w.u16le(g_sys.n_err);
    for (uint32_t i = 0; i < g_sys.n_err; ++i)
        w.u16le(g_sys.err_list[i]);
    w.u8(g_sys.failover_flag);
    // Sites go out in record index order, not in configuration order.
    for (const mpp_cfg &c : g_sys.sites) {
        if (c.seqno == MPP_CFG_FREE_SEQNO)
            continue;
        w.u16le(c.seqno);
        put_name(w, c.service_name);
        put_name(w, c.inst_name);
        w.u32le(c.status);
        if (with_mal != 0) {
            const mal_cfg *m = c.mal_site;
            put_name(w, m->name);
            put_host(w, m->mal_host);
            w.u16le(m->mal_port);
            put_name(w, m->inst_name);
            put_host(w, m->inst_host);
            w.u16le(m->inst_port);
            w.u16le(m->seqno);
        }
    }
    for (uint16_t slot : g_sys.old_hash_map)
        w.u16le(slot);
    for (uint16_t slot : g_sys.hash_map)
        w.u16le(slot);
    // On overflow, -523 is returned and *len is left as it was.
    if (!w.ok())
        return -523;
    *len += uint32_t(w.pos());
    return 0;
}

int32_t mpp_cfg_ep_info_decode(const uint8_t *buf, uint32_t len)
{
    // Decodes into the process record, with no lock taken here. seqno_list is not rewritten, and
    // mail data is looked up locally.
    return decode_full(buf, len, &g_sys, false, false);
}

int32_t mpp_cfg_ep_info_decode_ex(const uint8_t *buf, uint32_t len, mpp_cfg_sys_t *cfg,
                                  int32_t with_mal)
{
    // Unlike the plain decode, this also rewrites seqno_list and sets the process self.
    return decode_full(buf, len, cfg, with_mal != 0, true);
}

uint32_t mpp_cfg_sys_calc_simple_len(const mpp_cfg_sys_t *cfg)
{
    // 8 bytes of head, 2 per failed site, 10 plus the names per site, and 2 per carried slot. 3
    // sites with 4-character names and one failed site give 8 + 2 + 3 × 18 + 12 = 76.
    uint64_t n = 8ull + 2ull * cfg->n_err;
    for (const mpp_cfg &c : cfg->sites) {
        if (c.seqno != MPP_CFG_FREE_SEQNO)
            n += strlen(c.service_name) + strlen(c.inst_name) + 10;
    }
    n += 2ull * simple_entries(cfg->n_site);
    return uint32_t(n);
}

void mpp_cfg_sys_encode_simple(const mpp_cfg_sys_t *cfg, uint8_t *buf, uint32_t *len_out)
{
    wv::ByteWriter w(buf, mpp_cfg_sys_calc_simple_len(cfg));
    uint32_t ne = cfg->n_err < MPP_CFG_MAX_SITES ? cfg->n_err : MPP_CFG_MAX_SITES;
    w.u16le(cfg->state);
    w.u16le(cfg->n_site);
    w.u8(cfg->flag_2pc);
    w.u16le(uint16_t(ne));
    for (uint32_t i = 0; i < ne; ++i)
        w.u16le(cfg->err_list[i]);
    w.u8(cfg->failover_flag);
    for (const mpp_cfg &c : cfg->sites) {
        if (c.seqno == MPP_CFG_FREE_SEQNO)
            continue;
        w.u16le(c.seqno);
        put_name(w, c.service_name);
        put_name(w, c.inst_name);
        w.u32le(c.status);
    }
    // Only the start of the current map is sent, and the receiver rebuilds the rest by repetition.
    // The reported length is 0 when the bound was too small.
    uint32_t e = simple_entries(cfg->n_site);
    for (uint32_t i = 0; i < e; ++i)
        w.u16le(cfg->hash_map[i]);
    *len_out = w.ok() ? uint32_t(w.pos()) : 0;
}

int32_t mpp_cfg_sys_decode_simple(const uint8_t *buf, uint32_t len, mpp_cfg_sys_t *cfg)
{
    std::unique_ptr<Staged> s(new Staged());
    wv::ByteReader r(buf, len);
    if (!read_head_sites(r, *s, false))
        return kBadMessage;
    uint32_t e = simple_entries(s->n_site);
    if (!read_map(r, s->map, e))
        return kBadMessage;
    apply_sites(*s, cfg, true, true);
    // With no site, only the head is applied and both maps keep their contents.
    if (s->n_site == 0)
        return 0;
    // Slot i takes carried entry i % e: with 3 sites (e = 6), slot 6 repeats entry 0 and slot 13
    // repeats entry 1. The old map is then made equal to the current one.
    for (uint32_t i = 0; i < MPP_CFG_MAP_SLOTS; ++i)
        cfg->hash_map[i] = i < e ? s->map[i] : s->map[i % e];
    memcpy(cfg->old_hash_map, cfg->hash_map, sizeof cfg->hash_map);
    return 0;
}

int32_t mpp_cfg_is_equal(const mpp_cfg *a, const mpp_cfg *b, int32_t with_status)
{
    // Names are compared regardless of case; status counts only when with_status is set.
    if (!same_name(a->inst_name, b->inst_name) || !same_name(a->service_name, b->service_name))
        return 0;
    return with_status != 0 && a->status != b->status ? 0 : 1;
}

int32_t mpp_cfg_sys_is_same(const mpp_cfg_sys_t *a, const mpp_cfg_sys_t *b, int32_t with_status)
{
    // Sites are compared position by position in seqno_list order, then both maps byte for byte.
    // state and the 2pc flag are not compared, and the failed list is compared only with
    // with_status, in the same order.
    if (a->n_site != b->n_site || a->failover_flag != b->failover_flag)
        return 0;
    if (with_status != 0) {
        if (a->n_err != b->n_err || a->n_err > MPP_CFG_MAX_SITES)
            return 0;
        if (memcmp(a->err_list, b->err_list, a->n_err * sizeof a->err_list[0]) != 0)
            return 0;
    }
    if (a->n_site > MPP_CFG_MAX_SITES)
        return 0;
    for (uint32_t i = 0; i < a->n_site; ++i) {
        uint16_t k = a->seqno_list[i];
        if (k != b->seqno_list[i] || k >= MPP_CFG_MAX_SITES)
            return 0;
        if (!mpp_cfg_is_equal(&a->sites[k], &b->sites[k], with_status))
            return 0;
    }
    return memcmp(a->hash_map, b->hash_map, sizeof a->hash_map) == 0 &&
                   memcmp(a->old_hash_map, b->old_hash_map, sizeof a->old_hash_map) == 0
               ? 1
               : 0;
}

} // extern "C"
