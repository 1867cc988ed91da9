// The network-server configuration message: its length, packing, and the
// merge of a received one. A received message is read whole into a staging
// copy and checked against the bounds of the records it fills before any
// record changes, so a cut or damaged message changes nothing.
#include <string.h>
#include <strings.h>

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/codec.h"
#include "cfg_dll/netsvr/netsvr_internal.h"
#include "wv/netsvr_cfg.h"
#include "wv/hash.h"
#include "wv/os_mem.h"
#include "wv/os_mutex.h"
#include "wv/utl_check.h"

using namespace wv::netsvr;

namespace
{

// Code returned by merge_user and merge_server when usr_alloc or svr_alloc gives null; callers
// pass it on unchanged.
constexpr int32_t kNoMemory = -503;
// Bound on the path length in a message: a larger received length rejects the message, and the
// packed path is cut to this many bytes by strnlen.
constexpr uint32_t kPathMax = 257;

// Staging copy of one received user, filled by read_user and applied by merge_user only after the
// whole message has passed its checks.
struct UsrIn {
    uint16_t id;
    std::string sect, name, host;
    uint16_t svr_id, port;
};

// Staging copy of one received server: only the first addr_num hosts and ports and the first
// port_set_num port_set entries are filled.
struct SvrIn {
    uint16_t id;
    std::string sect, name;
    uint32_t addr_num;
    std::string hosts[NETSVR_MAX_ADDR];
    uint16_t ports[NETSVR_MAX_ADDR];
    uint32_t port_set_num;
    uint16_t port_set[NETSVR_MAX_ADDR];
    std::vector<UsrIn> users;
};

// A name of 1 to 128 bytes as the file allows it: letters, digits, "_"
// and "$" only, so that nothing written back from it can start a line or a
// section of its own.
bool take_name(wv::ByteReader &r, std::string &out)
{
    // The length and bytes are read before any check, so a cut message shows up as r.ok() being
    // false rather than as a short name.
    std::string_view v = r.text16le();
    if (!r.ok() || v.empty() || v.size() > NETSVR_NAME_MAX || v.find('\0') != v.npos) {
        return false;
    }
    out.assign(v);
    return utl_is_valid_db_or_ins_name(out.c_str()) != 0;
}

// The caller reads v before this call, so the r.ok() test here also covers that read; an empty
// host passes only when may_be_empty is set, and a non-empty one must pass host_ok.
bool take_host(wv::ByteReader &r, std::string_view v, std::string &out, bool may_be_empty)
{
    if (!r.ok() || v.size() > NETSVR_HOST_MAX || v.find('\0') != v.npos) {
        return false;
    }
    out.assign(v);
    return (may_be_empty && out.empty()) || (!out.empty() && host_ok(out.c_str()));
}

bool read_user(wv::ByteReader &r, UsrIn &u)
{
    // Ids are read now but checked against their ranges only at the end, after every field has
    // been consumed.
    u.id = r.u16le();
    if (!take_name(r, u.sect) || !take_name(r, u.name) ||
        strcasecmp(u.sect.c_str(), "NETUSR") != 0) {
        return false;
    }
    u.svr_id = r.u16le();
    if (!take_host(r, r.text8(), u.host, true)) {
        return false;
    }
    u.port = r.u16le();
    // Ids within the file's ranges.
    return r.ok() && u.id <= NETUSR_MAX_ID && u.svr_id <= NETSVR_MAX_ID;
}

bool read_server(wv::ByteReader &r, SvrIn &s)
{
    s.id = r.u16le();
    if (!take_name(r, s.sect) || !take_name(r, s.name) || s.id > NETSVR_MAX_ID) {
        return false;
    }
    // Only the two server sections are taken; a [NETUSR] or any other section name rejects the
    // record.
    if (strcasecmp(s.sect.c_str(), "NETCFG") != 0 && strcasecmp(s.sect.c_str(), "NETSVR") != 0) {
        return false;
    }
    // addr_num is checked before the loop because hosts and ports have NETSVR_MAX_ADDR slots each.
    s.addr_num = r.u32le();
    if (!r.ok() || s.addr_num > NETSVR_MAX_ADDR) {
        return false;
    }
    for (uint32_t i = 0; i < s.addr_num; ++i) {
        if (!take_host(r, r.text16le(), s.hosts[i], false)) {
            return false;
        }
        s.ports[i] = r.u16le();
    }
    s.port_set_num = r.u32le();
    if (!r.ok() || s.port_set_num > NETSVR_MAX_ADDR) {
        return false;
    }
    for (uint32_t i = 0; i < s.port_set_num; ++i) {
        s.port_set[i] = r.u16le();
    }
    uint16_t c = r.u16le();
    if (!r.ok() || c > NETSVR_MAX_USERS) {
        return false;
    }
    // c has already been checked against NETSVR_MAX_USERS, which keeps merge_server's ids array in
    // range.
    s.users.resize(c);
    for (UsrIn &u : s.users) {
        if (!read_user(r, u)) {
            return false;
        }
        // Each user is compared only with the users before it, so one pass finds every repeated
        // id; up to NETSVR_MAX_USERS squared comparisons.
        for (const UsrIn &o : s.users) {
            if (&o == &u) {
                break;
            }
            if (o.id == u.id) {
                return false; // one id twice in a record
            }
        }
    }
    return r.ok();
}

// A name as the case rule compares it.
std::string name_key(const std::string &name)
{
    std::string k = name;
    // Asks name_eq whether case matters. When it does not, ASCII letters are upper-cased so that
    // set lookups agree with name_eq: "Alpha" and "ALPHA" both become "ALPHA".
    if (!name_eq("a", "A")) {
        return k;
    }
    for (char &c : k) {
        c = (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
    }
    return k;
}

// What the file promises holds for a message too: server names, user ids
// and user names each once.
bool unique_names(const std::vector<SvrIn> &in, std::set<uint16_t> &usr_ids,
                  std::set<std::string> &usr_names)
{
    // Server names only have to be unique within the message. The user id and name sets are filled
    // for the caller, which later uses them to strip the configuration site and self of users the
    // message carries.
    std::set<std::string> svr_names;
    for (const SvrIn &s : in) {
        if (!svr_names.insert(name_key(s.name)).second) {
            return false;
        }
        for (const UsrIn &u : s.users) {
            if (!usr_ids.insert(u.id).second || !usr_names.insert(name_key(u.name)).second) {
                return false;
            }
        }
    }
    return true;
}

// The whole message into staging records; false when anything breaks the
// bounds.
bool read_message(const uint8_t *msg, uint32_t len, std::vector<SvrIn> &out)
{
    // A reader that runs past len reports ok() as false, so every bound below is checked on values
    // that were really read.
    wv::ByteReader r(msg, len);
    uint32_t n = r.u32le();
    uint32_t path_len = r.u32le();
    if (!r.ok() || n > NETSVR_MSG_MAX_RECORDS || path_len > kPathMax) {
        return false;
    }
    r.skip(path_len); // the sender's own path is no concern of this site
    // n has already been checked against NETSVR_MSG_MAX_RECORDS, so this resize is bounded.
    out.resize(n);
    bool seen_cfg = false;
    for (uint32_t i = 0; i < n; ++i) {
        if (!read_server(r, out[i])) {
            return false;
        }
        // At most one [NETCFG] record is allowed, and it may share an id with a server record,
        // because local_of and is_cfg keep the two apart.
        bool cfg = strcasecmp(out[i].sect.c_str(), "NETCFG") == 0;
        if (cfg && seen_cfg) {
            return false;
        }
        seen_cfg = seen_cfg || cfg;
        // The loop is skipped for a [NETCFG] record; for any other record only earlier
        // non-[NETCFG] records count. For example, ids 3 (NETCFG), 3 and 3 are rejected at the
        // third record.
        for (uint32_t j = 0; j < i && !cfg; ++j) {
            if (out[j].id == out[i].id && strcasecmp(out[j].sect.c_str(), "NETCFG") != 0) {
                return false; // two servers of one id
            }
        }
    }
    return r.ok();
}

bool is_cfg(const netsvr_cfg *s)
{
    return s == g_nts.netcfg;
}

// The local record a received one updates: the configuration site for
// [NETCFG], else the server of that id (which may be self).
netsvr_cfg *local_of(const SvrIn &in)
{
    if (strcasecmp(in.sect.c_str(), "NETCFG") == 0) {
        return g_nts.netcfg;
    }
    // Walks one bucket chain of the server id table; the configuration site can sit in that table
    // under the same id, so it is skipped.
    hash_table *t = g_nts.svr_id_hash;
    for (auto *s = static_cast<netsvr_cfg *>(t->arr[wv_hash_bucket(in.id, t->size)].head);
         s != nullptr; s = s->id_hash_next) {
        if (s->id == in.id && !is_cfg(s)) {
            return s;
        }
    }
    return nullptr;
}

// Whether a local record is one the message updates.
bool carried(const std::vector<SvrIn> &in, const netsvr_cfg *own)
{
    // Runs local_of for each record, so one call costs a bucket walk per record of the message.
    for (const SvrIn &s : in) {
        if (local_of(s) == own) {
            return true;
        }
    }
    return false;
}

void set_text(char *dst, size_t cap, const std::string &src, int32_t *changed)
{
    // Writes and flags a change only when the text differs; snprintf cuts src to cap - 1 bytes.
    if (strcmp(dst, src.c_str()) != 0) {
        snprintf(dst, cap, "%s", src.c_str());
        *changed = 1;
    }
}

template <typename T> void set_num(T &dst, T v, int32_t *changed)
{
    if (dst != v) {
        dst = v;
        *changed = 1;
    }
}

int32_t merge_user(netsvr_cfg *s, const UsrIn &in, int32_t *changed)
{
    // A user is matched by id, through the given server. A new user gets every field before it is
    // entered in the id and name tables.
    netusr_cfg *u = netsvr_cfg_find_usr_by_id_low_ex(s, in.id);
    if (u == nullptr) {
        u = usr_alloc();
        if (u == nullptr) {
            return kNoMemory;
        }
        u->id = in.id;
        u->svr_id = in.svr_id;
        snprintf(u->host, sizeof u->host, "%s", in.host.c_str());
        u->port = in.port;
        snprintf(u->sect_name, sizeof u->sect_name, "%s", in.sect.c_str());
        snprintf(u->name, sizeof u->name, "%s", in.name.c_str());
        svr_usr_append(s, u);
        usr_id_enter(u);
        usr_name_enter(u);
        *changed = 1;
        return 0;
    }
    set_num(u->svr_id, in.svr_id, changed);
    // An empty received host keeps the stored host; a new user simply takes the empty one.
    if (!in.host.empty()) {
        set_text(u->host, sizeof u->host, in.host, changed);
    }
    set_num(u->port, in.port, changed);
    set_text(u->sect_name, sizeof u->sect_name, in.sect, changed);
    // The name table is keyed by name, so the user leaves it before the name is overwritten. A
    // change that name_eq calls equal, such as "alpha" to "ALPHA" when case does not matter, keeps
    // the old spelling.
    if (!name_eq(u->name, in.name.c_str())) {
        usr_name_leave(u);
        snprintf(u->name, sizeof u->name, "%s", in.name.c_str());
        usr_name_enter(u);
        *changed = 1;
    }
    return 0;
}

int32_t merge_server(const SvrIn &in, int32_t *changed)
{
    // A null result means a new record. A new [NETCFG] record becomes g_nts.netcfg and is not put
    // on the server list.
    netsvr_cfg *s = local_of(in);
    bool renamed = false;
    bool is_new_cfg = strcasecmp(in.sect.c_str(), "NETCFG") == 0;
    if (s == nullptr) {
        s = svr_alloc();
        if (s == nullptr) {
            return kNoMemory;
        }
        s->id = in.id;
        snprintf(s->name, sizeof s->name, "%s", in.name.c_str());
        if (is_new_cfg) {
            g_nts.netcfg = s;
        } else {
            svr_list_append(s);
        }
        svr_id_enter(s);
        svr_name_enter(s);
        *changed = 1;
    } else {
        // Other servers are found by id, so only the configuration site can arrive here with a
        // different id.
        if (s->id != in.id) {
            svr_id_leave(s); // the configuration site moved to another id
            s->id = in.id;
            svr_id_enter(s);
            *changed = 1;
        }
        renamed = !name_eq(s->name, in.name.c_str());
    }
    set_text(s->sect_name, sizeof s->sect_name, in.sect, changed);
    if (renamed) {
        svr_name_leave(s);
        snprintf(s->name, sizeof s->name, "%s", in.name.c_str());
        svr_name_enter(s);
        *changed = 1;
    }
    // Only the first addr_num host and port slots are rewritten; slots past the new count keep
    // their old contents.
    set_num(s->addr_num, in.addr_num, changed);
    for (uint32_t i = 0; i < in.addr_num; ++i) {
        set_text(s->hosts[i], sizeof s->hosts[i], in.hosts[i], changed);
        set_num(s->ports[i], in.ports[i], changed);
    }
    set_num(s->port_set_num, in.port_set_num, changed);
    for (uint32_t i = 0; i < in.port_set_num; ++i) {
        set_num(s->port_set[i], in.port_set[i], changed);
    }
    // If an allocation fails, the users merged before it stay in place and no user is removed.
    uint16_t ids[NETSVR_MAX_USERS];
    uint32_t n = 0;
    for (const UsrIn &u : in.users) {
        int32_t rc = merge_user(s, u, changed);
        if (rc < 0) {
            return rc;
        }
        ids[n++] = u.id;
    }
    // Every local user of this server whose id the record does not list is unlinked and freed.
    return netsvr_remove_usrs_if_necessary(nullptr, s, n, ids, changed);
}

// Linear search; the removal callers run it once for each local user or server.
bool among(uint16_t id, uint32_t count, const uint16_t *ids)
{
    for (uint32_t i = 0; i < count; ++i) {
        if (ids[i] == id) {
            return true;
        }
    }
    return false;
}

void put_name(wv::ByteWriter &w, const char *s)
{
    // strnlen caps the name at NETSVR_NAME_MAX, the same cap the length functions use, so the
    // packed size matches the computed one.
    w.text16le(std::string_view(s, strnlen(s, NETSVR_NAME_MAX)));
}

size_t host_len(const char *h)
{
    return strnlen(h, NETSVR_HOST_MAX);
}

// The records a message carries, in order.
template <typename F> void each_record(F f)
{
    // The order is the configuration site, then self unless it is the configuration site, then the
    // server list; the count, the length and the packing all walk it.
    if (g_nts.netcfg != nullptr) {
        f(g_nts.netcfg);
    }
    if (g_nts.self != nullptr && g_nts.self != g_nts.netcfg) {
        f(g_nts.self);
    }
    for (const netsvr_cfg *s = g_nts.svr_first; s != nullptr; s = s->next) {
        f(s);
    }
}

void pack_user(wv::ByteWriter &w, const netusr_cfg *u)
{
    w.u16le(u->id);
    put_name(w, u->sect_name);
    put_name(w, u->name);
    w.u16le(u->svr_id);
    w.text8(std::string_view(u->host, host_len(u->host)));
    w.u16le(u->port);
}

void pack_server(wv::ByteWriter &w, const netsvr_cfg *s)
{
    w.u16le(s->id);
    put_name(w, s->sect_name);
    put_name(w, s->name);
    // addr_num is clamped to the array size here and in netsvr_cfg_len_calc, so the counts agree.
    uint32_t k = s->addr_num < NETSVR_MAX_ADDR ? s->addr_num : NETSVR_MAX_ADDR;
    w.u32le(k);
    for (uint32_t i = 0; i < k; ++i) {
        w.text16le(std::string_view(s->hosts[i], host_len(s->hosts[i])));
        w.u16le(s->ports[i]);
    }
    uint32_t m = s->port_set_num < NETSVR_MAX_ADDR ? s->port_set_num : NETSVR_MAX_ADDR;
    w.u32le(m);
    for (uint32_t i = 0; i < m; ++i) {
        w.u16le(s->port_set[i]);
    }
    // The user count is cut to 16 bits, and the loop writes every user on the list.
    w.u16le(uint16_t(s->usr_num));
    for (const netusr_cfg *u = s->usr_first; u != nullptr; u = u->next) {
        pack_user(w, u);
    }
}

} // namespace

extern "C" {

uint32_t netusr_cfg_len_calc(const netusr_cfg *usr)
{
    return uint32_t(11 + strnlen(usr->sect_name, NETSVR_NAME_MAX) +
                    strnlen(usr->name, NETSVR_NAME_MAX) + host_len(usr->host));
}

uint32_t netsvr_cfg_len_calc(const netsvr_cfg *svr)
{
    // 10 covers the id, the two name prefixes and addr_num. Each address then adds its host plus 4
    // for the host prefix and port, and 2 * m + 6 covers the port_set entries, port_set_num and
    // the user count.
    uint32_t len = uint32_t(10 + strnlen(svr->sect_name, NETSVR_NAME_MAX) +
                            strnlen(svr->name, NETSVR_NAME_MAX));
    uint32_t k = svr->addr_num < NETSVR_MAX_ADDR ? svr->addr_num : NETSVR_MAX_ADDR;
    for (uint32_t i = 0; i < k; ++i) {
        len += uint32_t(host_len(svr->hosts[i]) + 4);
    }
    uint32_t m = svr->port_set_num < NETSVR_MAX_ADDR ? svr->port_set_num : NETSVR_MAX_ADDR;
    len += 2 * m + 6;
    for (const netusr_cfg *u = svr->usr_first; u != nullptr; u = u->next) {
        len += netusr_cfg_len_calc(u);
    }
    return len;
}

uint32_t netsvr_cfg_sys_len_calc_low(void)
{
    // 8 covers the record count and the path length; this form takes no lock, and
    // netsvr_cfg_sys_len_calc wraps it in enter and exit.
    uint32_t len = uint32_t(8 + strnlen(g_nts.ini_path, kPathMax));
    each_record([&len](const netsvr_cfg *s) { len += netsvr_cfg_len_calc(s); });
    return len;
}

uint32_t netsvr_cfg_sys_len_calc(void)
{
    netsvr_cfg_sys_enter();
    uint32_t len = netsvr_cfg_sys_len_calc_low();
    netsvr_cfg_sys_exit();
    return len;
}

uint32_t netusr_cfg_pack(const netusr_cfg *usr, uint8_t *buf)
{
    // The writer is bounded by the computed length, and the result is the number of bytes written.
    wv::ByteWriter w(buf, netusr_cfg_len_calc(usr));
    pack_user(w, usr);
    return uint32_t(w.pos());
}

uint32_t netsvr_cfg_pack(const netsvr_cfg *svr, uint8_t *buf)
{
    wv::ByteWriter w(buf, netsvr_cfg_len_calc(svr));
    pack_server(w, svr);
    return uint32_t(w.pos());
}

int32_t netsvr_cfg_sys_pack(uint8_t *buf, uint32_t *offset)
{
    // Computed again here, so buf must hold at least this many bytes from *offset.
    uint32_t len = netsvr_cfg_sys_len_calc_low();
    // Built aside and copied: the caller's buffer is only known to hold len
    // bytes from the offset.
    std::unique_ptr<uint8_t[]> out(new uint8_t[len]);
    wv::ByteWriter w(out.get(), len);
    uint32_t n = 0;
    // Counting uses the same walk as packing, so n matches the records written below.
    each_record([&n](const netsvr_cfg *) { ++n; });
    w.u32le(n);
    size_t path_len = strnlen(g_nts.ini_path, kPathMax);
    w.u32le(uint32_t(path_len));
    w.bytes(g_nts.ini_path, path_len);
    each_record([&w](const netsvr_cfg *s) { pack_server(w, s); });
    if (!w.ok()) {
        return EC_NETSVR_BAD_MSG;
    }
    // The bytes are appended at *offset, and the offset moves past them only on success.
    memcpy(buf + *offset, out.get(), w.pos());
    *offset += uint32_t(w.pos());
    return 0;
}

uint32_t netsvr_cfg_unpack(sess_ctx *, const uint8_t *msg, uint32_t len, uint16_t *id,
                           int32_t *code, int32_t *changed)
{
    int32_t local_changed = 0;
    // changed is optional; without it, changes go to a local flag.
    int32_t *ch = changed != nullptr ? changed : &local_changed;
    if (g_nts.inited == 0) {
        *code = EC_NETSVR_NOT_INIT;
        return 0;
    }
    // A null msg is read as zero bytes, so read_server fails and the message is rejected.
    wv::ByteReader r(msg, msg != nullptr ? len : 0);
    SvrIn in;
    // Rejects a bad record and also a new server once svr_num reaches NETSVR_MAX_SERVERS; updates
    // and [NETCFG] are still taken. It returns 0 with *code set on failure, or the bytes consumed.
    if (!read_server(r, in) ||
        (local_of(in) == nullptr && strcasecmp(in.sect.c_str(), "NETCFG") != 0 &&
         g_nts.svr_num >= NETSVR_MAX_SERVERS)) {
        *code = EC_NETSVR_BAD_MSG;
        return 0;
    }
    *id = in.id;
    *code = merge_server(in, ch);
    return uint32_t(r.pos());
}

uint32_t netusr_cfg_unpack(sess_ctx *, netsvr_cfg *svr, const uint8_t *msg, uint32_t len,
                           uint16_t *id, int32_t *code, int32_t *changed)
{
    int32_t local_changed = 0;
    int32_t *ch = changed != nullptr ? changed : &local_changed;
    if (g_nts.inited == 0 || svr == nullptr) {
        *code = EC_NETSVR_NOT_INIT;
        return 0;
    }
    wv::ByteReader r(msg, msg != nullptr ? len : 0);
    UsrIn in;
    // A full server still takes updates to users it already has; only a new id is refused.
    if (!read_user(r, in) || (svr->usr_num >= NETSVR_MAX_USERS &&
                              netsvr_cfg_find_usr_by_id_low_ex(svr, in.id) == nullptr)) {
        *code = EC_NETSVR_BAD_MSG;
        return 0;
    }
    *id = in.id;
    *code = merge_user(svr, in, ch);
    return uint32_t(r.pos());
}

int32_t netsvr_remove_usrs_if_necessary(sess_ctx *, netsvr_cfg *svr, uint32_t count,
                                        const uint16_t *ids, int32_t *changed)
{
    netusr_cfg *u = svr->usr_first;
    while (u != nullptr) {
        // next is saved first because u is freed inside the loop.
        netusr_cfg *next = u->next;
        if (!among(u->id, count, ids)) {
            svr_usr_unlink(svr, u);
            usr_id_leave(u);
            usr_name_leave(u);
            os_free(u);
            if (changed != nullptr) {
                *changed = 1;
            }
        }
        u = next;
    }
    return 0;
}

int32_t netsvr_remove_svrs_if_necessary(sess_ctx *, uint32_t count, const uint16_t *ids,
                                        int32_t *changed)
{
    // Only servers on the list are checked; the configuration site set as g_nts.netcfg is never on
    // it, so it is never removed here.
    netsvr_cfg *s = g_nts.svr_first;
    while (s != nullptr) {
        netsvr_cfg *next = s->next;
        if (!among(s->id, count, ids)) {
            svr_list_unlink(s);
            svr_free_whole(s);
            if (changed != nullptr) {
                *changed = 1;
            }
        }
        s = next;
    }
    return 0;
}

int32_t netsvr_cfg_sys_unpack(sess_ctx *sess, uint32_t len, const uint8_t *msg, int32_t *changed)
{
    int32_t local_changed = 0;
    int32_t *ch = changed != nullptr ? changed : &local_changed;
    *ch = 0;
    // Parsing and the uniqueness checks happen before the lock is taken, so a rejected message
    // never holds it.
    std::vector<SvrIn> in;
    std::set<uint16_t> usr_ids;
    std::set<std::string> usr_names;
    if (msg == nullptr || !read_message(msg, len, in) || !unique_names(in, usr_ids, usr_names)) {
        return EC_NETSVR_BAD_MSG;
    }
    // The inited flag is read under the lock, and every return below releases it.
    netsvr_cfg_sys_enter();
    if (g_nts.inited == 0) {
        netsvr_cfg_sys_exit();
        return EC_NETSVR_NOT_INIT;
    }
    // Self and the configuration site stay when the message leaves them out;
    // then no record of the message may take their names, or two records
    // would answer to one name.
    for (const netsvr_cfg *own : {g_nts.netcfg, g_nts.self}) {
        if (own == nullptr || carried(in, own)) {
            continue;
        }
        for (const SvrIn &s : in) {
            if (name_eq(own->name, s.name.c_str())) {
                netsvr_cfg_sys_exit();
                return EC_NETSVR_BAD_MSG;
            }
        }
    }
    std::vector<uint16_t> ids;
    int32_t rc = 0;
    for (const SvrIn &s : in) {
        rc = merge_server(s, ch);
        if (rc < 0) {
            break;
        }
        // The configuration site is not on the server list, so its id is kept out of the list that
        // decides which servers remain.
        if (strcasecmp(s.sect.c_str(), "NETCFG") != 0) {
            ids.push_back(s.id);
        }
    }
    if (rc == 0) {
        // A failed merge skips all removals and the self update, but the records merged before it
        // keep their changes.
        netsvr_remove_svrs_if_necessary(sess, uint32_t(ids.size()), ids.data(), ch);
        // The configuration site and self keep no user that the message
        // places elsewhere.
        for (netsvr_cfg *own : {g_nts.netcfg, g_nts.self}) {
            if (own == nullptr || carried(in, own)) {
                continue;
            }
            std::vector<uint16_t> keep;
            for (const netusr_cfg *u = own->usr_first; u != nullptr; u = u->next) {
                if (usr_ids.count(u->id) == 0 && usr_names.count(name_key(u->name)) == 0) {
                    keep.push_back(u->id);
                }
            }
            netsvr_remove_usrs_if_necessary(sess, own, uint32_t(keep.size()), keep.data(), ch);
        }
        // Runs after every merge and removal, with the stored self name.
        rc = netsvr_cfg_set_self_cfg_for_netsvr_low(g_nts.self_name);
    }
    netsvr_cfg_sys_exit();
    return rc;
}

} // extern "C"
