// The network-server file wvnetsvr.ini: its sections and keys, the
// validation that attaches users to their servers and picks self, the
// look-ups, and the write-back.
#include "wv/netsvr_cfg.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <mutex>
#include <string>

#include "cfg_dll/ini/ini_replace.h"
#include "cfg_dll/netsvr/netsvr_internal.h"
#include "wv/aq_print.h"
#include "wv/comm.h"
#include "wv/elog.h"
#include "wv/hash.h"
#include "wv/ini.h"
#include "wv/ini_idx.h"
#include "os/mutex_guard.h"
#include "wv/ini_other.h"
#include "wv/os_mem.h"
#include "wv/utl_check.h"

namespace wv::netsvr
{

nts_cfg_sys_t g_nts;

namespace
{

// Returned for a key whose row lies outside this file's rows of the shared key table.
constexpr int32_t kBadKey = -802;
constexpr int32_t kBadValue = -803;
constexpr int32_t kNoMemory = -503;
constexpr int32_t kWriteFailed = -4548;
// Marks an id that is not set yet. NETSVR_ID and NETUSR_ID accept 0, so an unset id needs a value
// of its own and cannot be 0.
constexpr uint16_t kUnset = 0xFFFF;
// Bucket count given to wv_hash_create for each of the four tables: server id, server name, user
// id and user name.
constexpr uint32_t kTableSize = 128;
// Longest value netsvr_cfg_add_value accepts. The integer copy in add_value_low is one byte longer
// to hold the terminator.
constexpr size_t kValueMax = 256;
// Rows of the shared key table that belong to this file.
constexpr int32_t kFirstRow = 288;
constexpr int32_t kLastRow = 299;

// The mutex is built on first use through this flag, so any entry point may be the first one to
// lock.
std::once_flag g_lock_once;

os_mutex2 *lock()
{
    // Every function that takes Guard locks this one mutex. The _low functions take no lock and
    // expect their caller to hold it.
    return mutex_made_once(g_lock_once, &g_nts.mutex, uint16_t(-51));
}

// Holds the lock for the enclosing scope. Each public wrapper below takes it and then calls the
// matching _low function.
struct Guard : MutexGuard {
    Guard() : MutexGuard(lock()) {}
};

// Upper-cases ASCII letters only and cuts the copy to cap-1 characters. For example, "node_a" with
// cap 4 gives "NOD". Stored names are kept upper-cased.
void upper_copy(char *dst, size_t cap, const char *src)
{
    size_t i = 0;
    for (; src[i] != '\0' && i + 1 < cap; ++i) {
        char c = src[i];
        dst[i] = (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
    }
    dst[i] = '\0';
}

uint32_t id_bucket(hash_table *t, uint16_t id)
{
    return wv_hash_bucket(id, t->size);
}

uint32_t name_bucket(hash_table *t, const char *name)
{
    // A name's bucket comes from the hash of its text, while an id's bucket comes from the id
    // itself. Both lookups and removals must compute the bucket the same way.
    return wv_hash_bucket(wv_hash_get_fold(name), t->size);
}

template <typename T, T *T::*Link> void chain_push(hash_table *t, uint32_t b, T *rec)
{
    // Pushes the record at the head of its bucket, so the record entered last is the first one a
    // lookup meets.
    rec->*Link = static_cast<T *>(t->arr[b].head);
    t->arr[b].head = rec;
}

template <typename T, T *T::*Link> void chain_drop(hash_table *t, uint32_t b, T *rec)
{
    // Walks the chain through a pointer to each link, so removing the head needs no special case.
    // A record not found in the chain leaves the chain unchanged.
    T **pp = reinterpret_cast<T **>(&t->arr[b].head);
    while (*pp != nullptr) {
        if (*pp == rec) {
            *pp = rec->*Link;
            rec->*Link = nullptr;
            return;
        }
        pp = &((*pp)->*Link);
    }
}

bool is_sect(const netsvr_cfg *s, const char *kind)
{
    // A section kind such as NETCFG is compared without regard to case.
    return strcasecmp(s->sect_name, kind) == 0;
}

// One entry of an address list into host (65 bytes) and port; the
// parser's code, or -803 for a host longer than the record keeps.
int32_t split_entry(const char *entry, char *host, uint16_t *port)
{
    char h[300];
    int32_t rc = utl_cfg_split_ip_port(entry, h, port);
    if (rc != 0) {
        return rc;
    }
    if (strlen(h) > NETSVR_HOST_MAX) {
        return kBadValue;
    }
    snprintf(host, NETSVR_HOST_MAX + 1, "%s", h);
    return 0;
}

// Takes at most NETSVR_MAX_ADDR entries, and no two entries may share a host or a port. For
// example, a:1 with b:1 is refused because of port 1, and a:1 with a:2 because of host a.
int32_t set_svr_addr(netsvr_cfg *s, const char *value)
{
    int32_t count = 0;
    utl_cfg_get_ip_port_num(value, &count);
    if (count > NETSVR_MAX_ADDR) {
        ini_cfg_say(0, "The number of ip:port reach the limit!\n");
        return kBadValue;
    }
    // The entry count was checked above, so these arrays hold every entry the second parse
    // returns.
    char items[NETSVR_MAX_ADDR][COMM_IP_ITEM_SIZE];
    int32_t got = 0;
    utl_cfg_get_ip_port_str(value, &got, items);
    char hosts[NETSVR_MAX_ADDR][NETSVR_HOST_MAX + 1];
    uint16_t ports[NETSVR_MAX_ADDR];
    for (int32_t i = 0; i < got; ++i) {
        int32_t rc = split_entry(items[i], hosts[i], &ports[i]);
        if (rc != 0) {
            ini_cfg_say(0, "Invalid NETSVR_ADDR value: %s!\n", items[i]);
            return rc;
        }
        for (int32_t j = 0; j < i; ++j) {
            if (strcasecmp(hosts[j], hosts[i]) == 0 || ports[j] == ports[i]) {
                ini_cfg_say(0, "Configured same ip:port[%s:%d]!\n", hosts[i], ports[i]);
                return kBadValue;
            }
        }
    }
    // Stored whole only once every entry passed: a refused line leaves the
    // record as it was.
    s->addr_num = uint32_t(got);
    memcpy(s->hosts, hosts, sizeof hosts);
    memcpy(s->ports, ports, sizeof ports);
    return 0;
}

// Takes exactly one host:port, parsed and length-checked the same way as a server entry.
int32_t set_usr_addr(netusr_cfg *u, const char *value)
{
    int32_t count = 0;
    utl_cfg_get_ip_port_num(value, &count);
    if (count > 1) {
        ini_cfg_say(0, "The number of ip:port in NETUSR_ADDR item reach the limit!\n");
        return kBadValue;
    }
    char host[NETSVR_HOST_MAX + 1];
    uint16_t port = 0;
    int32_t rc = split_entry(value, host, &port);
    if (rc != 0) {
        ini_cfg_say(0, "Invalid NETUSR_ADDR value: %s!\n", value);
        return rc;
    }
    if (strcasecmp(u->host, host) == 0 && u->port == port) {
        ini_cfg_say(0, "Configured same ip:port[%s:%d]!\n", host, port);
        return kBadValue;
    }
    snprintf(u->host, sizeof u->host, "%s", host);
    u->port = port;
    return 0;
}

void range_text(const char *key, int64_t min, int64_t max)
{
    // The id keys allow 0 and the two cell counts start at 1. The fourth letter tells them apart:
    // NETSVR_ID has 'S' and NETUSR_ID has 'U', while SVR_CELL_NUM has '_' and CLIENT_CELL_NUM has
    // 'E'. So only the first two get "between 0 and".
    if (strcasecmp(key, "NETSVR_ID") == 0 || strcasecmp(key, "NETUSR_ID") == 0 ||
        strcasecmp(key, "SVR_CELL_NUM") == 0 || strcasecmp(key, "CLIENT_CELL_NUM") == 0) {
        bool ids = key[3] == 'S' || key[3] == 'U';
        ini_cfg_say(0, ids ? "%s must between 0 and %d!\n" : "%s must between 1 and %d!\n", key,
                    int(max));
        return;
    }
    ini_cfg_say(0, "%s must between %d and %d!\n", key, int(min), int(max));
}

// Applies one key of a section to whichever record is open: usr for a NETUSR section, otherwise
// svr. The six transport settings go to sys. A server key in a user section, or a user key outside
// one, is either reinterpreted, ignored or refused, as each branch shows.
int32_t add_value_low(nts_cfg_sys_t *sys, netsvr_cfg *svr, netusr_cfg *usr, const char *key,
                      const char *value)
{
    int32_t row = ini_get_other_ini_array_index(key);
    // The row comes from the shared key table. Only rows 288 to 299 belong to this file, and any
    // other key returns -802.
    if (row < kFirstRow || row > kLastRow) {
        return kBadKey;
    }
    const other_ini_info *info = ini_get_other_ini_info_by_index(row);
    const char *k = info->name;
    uint32_t num = 0;
    // Rows of kind 0 are integers checked against the row's own min and max. For other kinds, num
    // stays 0 and the raw text is used instead.
    if (info->kind == 0) {
        char text[kValueMax + 1];
        snprintf(text, sizeof text, "%s", value);
        if (!ini_integer_u32(text, &num) || int64_t(num) < info->min || int64_t(num) > info->max) {
            range_text(k, info->min, info->max);
            return kBadValue;
        }
    }
    int32_t *setting = nullptr;
    // These six settings are written to sys, which can be a caller's structure rather than g_nts.
    if (strcasecmp(k, "SVR_CELL_NUM") == 0) {
        setting = &sys->svr_cell_num;
    } else if (strcasecmp(k, "CLIENT_CELL_NUM") == 0) {
        setting = &sys->client_cell_num;
    } else if (strcasecmp(k, "RESVD_LET_PER_CELL") == 0) {
        setting = &sys->resvd_let_per_cell;
    } else if (strcasecmp(k, "RECV_THREADS") == 0) {
        setting = &sys->recv_threads;
    } else if (strcasecmp(k, "TASK_THREADS") == 0) {
        setting = &sys->task_threads;
    } else if (strcasecmp(k, "MLNK_PER_ECARD") == 0) {
        setting = &sys->mlnk_per_ecard;
    }
    if (setting != nullptr) {
        *setting = int32_t(num);
        return 0;
    }
    // In a user section, NETSVR_ID only records which server the user belongs to; attach_users
    // resolves it later. In a server section, the record is re-hashed under its new id.
    if (strcasecmp(k, "NETSVR_ID") == 0) {
        if (usr != nullptr) {
            usr->svr_id = uint16_t(num);
        } else if (svr != nullptr) {
            netsvr_cfg *other = netsvr_cfg_find_by_id_low(uint16_t(num));
            // The NETCFG record may carry an id already used by a listed server. Any other repeat
            // is refused.
            if (other != nullptr && other != svr && !is_sect(svr, "NETCFG")) {
                ini_cfg_say(0, "Same NETSVR_ID value: %d!\n", int(num));
                return EC_NETSVR_DUP;
            }
            // The record must leave the table under its old key before the key changes. Because
            // the bucket comes from the key, removing it afterwards would search the wrong bucket
            // and leave a stale link.
            if (svr->id != kUnset) {
                svr_id_leave(svr);
            }
            svr->id = uint16_t(num);
            svr_id_enter(svr);
        }
        return 0;
    }
    if (strcasecmp(k, "NETSVR_NAME") == 0) {
        // NETSVR_NAME inside a user section is accepted and has no effect.
        if (svr != nullptr && usr == nullptr) {
            char name[NETSVR_NAME_MAX + 1];
            // The name is upper-cased before both the duplicate lookup and storage, so the stored
            // text and the table entry agree.
            upper_copy(name, sizeof name, value);
            netsvr_cfg *other = netsvr_cfg_find_by_name_low(name);
            if (other != nullptr) {
                return EC_NETSVR_DUP;
            }
            if (svr->name[0] != '\0') {
                svr_name_leave(svr);
            }
            snprintf(svr->name, sizeof svr->name, "%s", name);
            svr_name_enter(svr);
        }
        return 0;
    }
    if (strcasecmp(k, "NETSVR_ADDR") == 0) {
        // A user has only NETUSR_ADDR. Giving it a server address list is refused with -803.
        if (usr != nullptr) {
            ini_cfg_say(0, "Netusr cannot configure NETSVR_ADDR\n");
            return kBadValue;
        }
        return svr != nullptr ? set_svr_addr(svr, value) : 0;
    }
    if (usr == nullptr) {
        return 0; // a user key outside a user section
    }
    if (strcasecmp(k, "NETUSR_ID") == 0) {
        // Any other user already holding this id is a duplicate. The same user giving its id again
        // is allowed and simply re-hashed.
        netusr_cfg *other = netusr_cfg_find_by_id_low(uint16_t(num));
        if (other != nullptr && other != usr) {
            ini_cfg_say(0, "Configured same NETUSR_ID[%d]!\n", int(num));
            return EC_NETSVR_DUP_USR;
        }
        if (usr->id != kUnset) {
            usr_id_leave(usr);
        }
        usr->id = uint16_t(num);
        usr_id_enter(usr);
        return 0;
    }
    if (strcasecmp(k, "NETUSR_NAME") == 0) {
        char name[NETSVR_NAME_MAX + 1];
        upper_copy(name, sizeof name, value);
        if (netsvr_cfg_find_usr_by_name_low(name) != nullptr) {
            ini_cfg_say(0, "Configured same NETUSR_NAME[%s]!\n", name);
            return EC_NETSVR_DUP_USR;
        }
        if (usr->name[0] != '\0') {
            usr_name_leave(usr);
        }
        snprintf(usr->name, sizeof usr->name, "%s", name);
        usr_name_enter(usr);
        return 0;
    }
    return set_usr_addr(usr, value); // NETUSR_ADDR, the last row of the file
}

// New users wait on this global pending list, with g_nts.usr_num counting them, until attach_users
// moves each one onto its server's own list through the same prev and next links.
void pending_append(netusr_cfg *u)
{
    u->prev = g_nts.usr_last;
    u->next = nullptr;
    (g_nts.usr_last != nullptr ? g_nts.usr_last->next : g_nts.usr_first) = u;
    g_nts.usr_last = u;
    ++g_nts.usr_num;
}

void pending_unlink(netusr_cfg *u)
{
    (u->prev != nullptr ? u->prev->next : g_nts.usr_first) = u->next;
    (u->next != nullptr ? u->next->prev : g_nts.usr_last) = u->prev;
    u->prev = u->next = nullptr;
    --g_nts.usr_num;
}

bool is_loopback(const char *host)
{
    // Only these three spellings count as loopback. Other loopback addresses are treated as
    // ordinary hosts.
    return strcasecmp(host, "127.0.0.1") == 0 || strcasecmp(host, "::1") == 0 ||
           strcasecmp(host, "localhost") == 0;
}

// The port-set rule of one record; false (reported) on a repeated port.
bool fill_port_set(netsvr_cfg *s)
{
    // Rebuilds port_set from scratch in address order. For example, ports 5236 and 5237 give
    // port_set_num 2.
    s->port_set_num = 0;
    for (uint32_t i = 0; i < s->addr_num; ++i) {
        for (uint32_t j = 0; j < s->port_set_num; ++j) {
            if (s->port_set[j] == s->ports[i]) {
                ini_cfg_say(1,
                            "Netsvr has the same portnum, Netsvr[%s:%d] config is not completed\n",
                            s->name, s->id);
                return false;
            }
        }
        s->port_set[s->port_set_num++] = s->ports[i];
    }
    return true;
}

// Moves every pending user onto the server named by its NETSVR_ID. It stops at the first
// incomplete user, a user that points at NETCFG, an unknown server or a full server, returning
// -803 and leaving the remaining users pending.
int32_t attach_users()
{
    while (g_nts.usr_first != nullptr) {
        // Each pass takes the list head and either unlinks it or returns, so the loop always ends.
        netusr_cfg *u = g_nts.usr_first;
        if (u->name[0] == '\0' || u->svr_id == kUnset || u->id == kUnset ||
            !utl_is_valid_db_or_ins_name(u->name)) {
            ini_cfg_say(1, "Netusr[%s:%d] config is not completed netsvr[id:%d]\n", u->name, u->id,
                        u->svr_id);
            return kBadValue;
        }
        if (g_nts.netcfg != nullptr && u->svr_id == g_nts.netcfg->id) {
            ini_cfg_say(1, "Netusr[%s:%d] cannot belongs to netcfg[id:%d]\n", u->name, u->id,
                        u->svr_id);
            return kBadValue;
        }
        netsvr_cfg *s = netsvr_cfg_find_by_id_low(u->svr_id);
        if (s == nullptr) {
            ini_cfg_say(1, "Netusr[%s:%d] cannot find netsvr[id:%d]\n", u->name, u->id, u->svr_id);
            return kBadValue;
        }
        // The user must be unlinked first, because the pending list and the server's user list
        // share the prev and next fields.
        pending_unlink(u);
        svr_usr_append(s, u);
        // This is checked after appending, so the user that goes past NETSVR_MAX_USERS is already
        // on the server when -803 is returned.
        if (s->usr_num > NETSVR_MAX_USERS) {
            ini_cfg_say(1, "Too many netusrs on netsvr[name:%s id:%d]\n", s->name, u->svr_id);
            return kBadValue;
        }
    }
    return 0;
}

// Runs after the whole file is read. It attaches users, checks that each listed server and NETCFG
// is complete with distinct ports, applies the loopback rules, and picks self by name. A site that
// is NETCFG also needs at least one server and one user.
int32_t validate_low(const char *self_name)
{
    // Captured before attach_users empties the pending list. Afterwards it is the only sign that
    // any NETUSR section was read.
    bool had_pending = g_nts.usr_first != nullptr;
    int32_t rc = attach_users();
    if (rc < 0) {
        return rc;
    }
    // loopback is set by any server or NETCFG address. all_local holds only if every listed server
    // address is local to this machine; NETCFG's own addresses are not counted.
    bool loopback = false, all_local = true;
    for (netsvr_cfg *s = g_nts.svr_first; s != nullptr; s = s->next) {
        if (s->name[0] == '\0' || s->id == kUnset || s->addr_num == 0 ||
            !utl_is_valid_db_or_ins_name(s->name)) {
            ini_cfg_say(1, "Netsvr[%s:%d] config is not completed\n", s->name, s->id);
            return kBadValue;
        }
        if (!fill_port_set(s)) {
            return kBadValue;
        }
        for (uint32_t i = 0; i < s->addr_num; ++i) {
            loopback = loopback || is_loopback(s->hosts[i]);
            all_local = all_local && comm_is_local_ip(s->hosts[i]) != 0;
        }
    }
    netsvr_cfg *c = g_nts.netcfg;
    if (c == nullptr || c->id == kUnset || c->addr_num == 0 ||
        !utl_is_valid_db_or_ins_name(c->name)) {
        aq_fprintf_inner(stderr, "Netcfg[%s] config is not completed", self_name);
        elog_report_ex(ELOG_ERROR, "Netcfg[%s] config is not completed\n", self_name);
        return kBadValue;
    }
    if (!fill_port_set(c)) {
        return kBadValue;
    }
    for (uint32_t i = 0; i < c->addr_num; ++i) {
        loopback = loopback || is_loopback(c->hosts[i]);
    }
    if (loopback) {
        for (uint32_t i = 0; i < c->addr_num; ++i) {
            if (strcasecmp(c->hosts[i], "127.0.0.1") != 0 &&
                strcasecmp(c->hosts[i], "localhost") != 0) {
                ini_cfg_say(1, "Netcfg must be localhost when netsvr use localhost\n");
                return kBadValue;
            }
        }
        if (!all_local) {
            ini_cfg_say(1, "Localhost is not allowed when external ip exists\n");
            return kBadValue;
        }
    }
    // Self is picked only after the checks. Picking it may take self off the server list, so
    // svr_num below counts the other servers.
    rc = netsvr_cfg_set_self_cfg_for_netsvr_low(self_name);
    if (rc < 0) {
        return rc;
    }
    if (g_nts.self != nullptr && g_nts.self == g_nts.netcfg) {
        if (g_nts.svr_num == 0) {
            ini_cfg_say(1, "Netcfg requires at least one netsvr\n");
            return kBadValue;
        }
        if (!had_pending) {
            ini_cfg_say(1, "Netcfg requires at least one netusr\n");
            return kBadValue;
        }
    }
    return 0;
}

void free_pending()
{
    // Each record leaves both user tables before it is freed, so no later lookup can reach freed
    // memory. Only keys that were set had been entered.
    while (g_nts.usr_first != nullptr) {
        netusr_cfg *u = g_nts.usr_first;
        pending_unlink(u);
        if (u->id != kUnset) {
            usr_id_leave(u);
        }
        if (u->name[0] != '\0') {
            usr_name_leave(u);
        }
        os_free(u);
    }
}

void addr_text(std::string &out, const netsvr_cfg *s)
{
    char part[128];
    for (uint32_t i = 0; i < s->addr_num; ++i) {
        bool v6 = strchr(s->hosts[i], ':') != nullptr;
        snprintf(part, sizeof part, v6 ? "%s[%s]:%d" : "%s%s:%d", i == 0 ? "" : "/", s->hosts[i],
                 s->ports[i]);
        out += part;
    }
}

void line(std::string &out, const char *key, const std::string &value)
{
    char head[64];
    // The key is left-aligned in 24 columns, so NETSVR_ID becomes "NETSVR_ID" followed by 15
    // spaces and "= ".
    snprintf(head, sizeof head, "%-24s= ", key);
    out += head;
    out += value;
    out += '\n';
}

void write_server(std::string &out, const netsvr_cfg *s)
{
    // Each server section starts after a blank line, and its users follow it directly. Each user
    // repeats NETSVR_ID so that attach_users can put it back on the same server when the file is
    // read again.
    out += "\n[" + std::string(s->sect_name) + "]\n";
    line(out, "NETSVR_ID", std::to_string(s->id));
    line(out, "NETSVR_NAME", s->name);
    if (s->addr_num > 0) {
        std::string addrs;
        addr_text(addrs, s);
        line(out, "NETSVR_ADDR", addrs);
    }
    for (const netusr_cfg *u = s->usr_first; u != nullptr; u = u->next) {
        out += "[" + std::string(u->sect_name) + "]\n";
        line(out, "NETSVR_ID", std::to_string(u->svr_id));
        line(out, "NETUSR_ID", std::to_string(u->id));
        line(out, "NETUSR_NAME", u->name);
        if (u->host[0] != '\0') {
            bool v6 = strchr(u->host, ':') != nullptr;
            line(out, "NETUSR_ADDR",
                 (v6 ? "[" + std::string(u->host) + "]" : std::string(u->host)) + ":" +
                     std::to_string(u->port));
        }
    }
}

// ---- The common reader's kind 29 ----

int32_t cb_create(sess_ctx *, void *, const char *name, void **object, void **object2, const char *)
{
    // Reader callback for a section header. On success it returns the new record through the two
    // slots: the server record for NETSVR or NETCFG, or the user record for NETUSR.
    netsvr_cfg *s = nullptr;
    netusr_cfg *u = nullptr;
    int32_t rc = netsvr_cfg_create(name, &s, &u);
    *object = s;
    *object2 = u;
    return rc;
}

int32_t cb_add(sess_ctx *, void *dest, void *object, void *object2, const char *key,
               const char *value, const char *)
{
    // A null destination means the values go to g_nts.
    auto *sys = dest != nullptr ? static_cast<nts_cfg_sys_t *>(dest) : &g_nts;
    return netsvr_cfg_add_value(sys, static_cast<netsvr_cfg *>(object),
                                static_cast<netusr_cfg *>(object2), key, value);
}

// Fills in both callbacks for OTHER_INI_NETSVR during static initialisation, before any file is
// read.
const bool g_registered = [] {
    other_ini_callbacks *cb = ini_other_callbacks(OTHER_INI_NETSVR);
    cb->create = cb_create;
    cb->add = cb_add;
    return true;
}();

} // namespace

bool name_eq(const char *a, const char *b)
{
    // Names compare exactly only when the global case-sensitivity setting is 1. Any other value
    // compares them without regard to case.
    return ini_get_value2(nullptr, WVINI_IDX_GLOBAL_STR_CASE_SENSITIVE) == 1
               ? strcmp(a, b) == 0
               : strcasecmp(a, b) == 0;
}

bool host_ok(const char *host)
{
    // Accepts "localhost" or a host that ip_validate or ipv6_validate accepts.
    return strcasecmp(host, "localhost") == 0 || ip_validate(host) != 0 || ipv6_validate(host) != 0;
}

void svr_id_enter(netsvr_cfg *s)
{
    // The eight enter and leave helpers keep the four tables in step with the id and name fields.
    // A caller leaves before changing a field and enters after, and only while the field is set.
    hash_table *t = g_nts.svr_id_hash;
    chain_push<netsvr_cfg, &netsvr_cfg::id_hash_next>(t, id_bucket(t, s->id), s);
}

void svr_id_leave(netsvr_cfg *s)
{
    hash_table *t = g_nts.svr_id_hash;
    chain_drop<netsvr_cfg, &netsvr_cfg::id_hash_next>(t, id_bucket(t, s->id), s);
}

void svr_name_enter(netsvr_cfg *s)
{
    hash_table *t = g_nts.svr_name_hash;
    chain_push<netsvr_cfg, &netsvr_cfg::name_hash_next>(t, name_bucket(t, s->name), s);
}

void svr_name_leave(netsvr_cfg *s)
{
    hash_table *t = g_nts.svr_name_hash;
    chain_drop<netsvr_cfg, &netsvr_cfg::name_hash_next>(t, name_bucket(t, s->name), s);
}

void usr_id_enter(netusr_cfg *u)
{
    hash_table *t = g_nts.usr_id_hash;
    chain_push<netusr_cfg, &netusr_cfg::id_hash_next>(t, id_bucket(t, u->id), u);
}

void usr_id_leave(netusr_cfg *u)
{
    hash_table *t = g_nts.usr_id_hash;
    chain_drop<netusr_cfg, &netusr_cfg::id_hash_next>(t, id_bucket(t, u->id), u);
}

void usr_name_enter(netusr_cfg *u)
{
    hash_table *t = g_nts.usr_name_hash;
    chain_push<netusr_cfg, &netusr_cfg::name_hash_next>(t, name_bucket(t, u->name), u);
}

void usr_name_leave(netusr_cfg *u)
{
    hash_table *t = g_nts.usr_name_hash;
    chain_drop<netusr_cfg, &netusr_cfg::name_hash_next>(t, name_bucket(t, u->name), u);
}

netsvr_cfg *svr_alloc()
{
    auto *s = static_cast<netsvr_cfg *>(os_malloc(sizeof(netsvr_cfg)));
    if (s != nullptr) {
        memset(s, 0, sizeof *s);
        // The record starts zeroed, with id set to kUnset because 0 is a valid id. An empty name
        // marks an unset name.
        s->id = kUnset;
    }
    return s;
}

netusr_cfg *usr_alloc()
{
    auto *u = static_cast<netusr_cfg *>(os_malloc(sizeof(netusr_cfg)));
    if (u != nullptr) {
        memset(u, 0, sizeof *u);
        u->id = kUnset;
        // Both ids start unset, which is how attach_users detects a user missing NETUSR_ID or
        // NETSVR_ID.
        u->svr_id = kUnset;
    }
    return u;
}

// svr_num counts only servers on this list. NETCFG is never appended, and set_self takes self off
// the list.
void svr_list_append(netsvr_cfg *s)
{
    s->prev = g_nts.svr_last;
    s->next = nullptr;
    (g_nts.svr_last != nullptr ? g_nts.svr_last->next : g_nts.svr_first) = s;
    g_nts.svr_last = s;
    ++g_nts.svr_num;
}

void svr_list_unlink(netsvr_cfg *s)
{
    (s->prev != nullptr ? s->prev->next : g_nts.svr_first) = s->next;
    (s->next != nullptr ? s->next->prev : g_nts.svr_last) = s->prev;
    s->prev = s->next = nullptr;
    --g_nts.svr_num;
}

void svr_usr_append(netsvr_cfg *s, netusr_cfg *u)
{
    u->prev = s->usr_last;
    u->next = nullptr;
    (s->usr_last != nullptr ? s->usr_last->next : s->usr_first) = u;
    s->usr_last = u;
    ++s->usr_num;
    // The back pointer is what netsvr_cfg_check_addr compares to decide whether a user belongs to
    // a server.
    u->svr = s;
}

void svr_usr_unlink(netsvr_cfg *s, netusr_cfg *u)
{
    (u->prev != nullptr ? u->prev->next : s->usr_first) = u->next;
    (u->next != nullptr ? u->next->prev : s->usr_last) = u->prev;
    u->prev = u->next = nullptr;
    --s->usr_num;
}

// Frees the server's users and then the server itself, taking each one out of the tables first.
// The caller must already have taken s off the server list.
void svr_free_whole(netsvr_cfg *s)
{
    while (s->usr_first != nullptr) {
        netusr_cfg *u = s->usr_first;
        svr_usr_unlink(s, u);
        if (u->id != kUnset) {
            usr_id_leave(u);
        }
        if (u->name[0] != '\0') {
            usr_name_leave(u);
        }
        os_free(u);
    }
    if (s->id != kUnset) {
        svr_id_leave(s);
    }
    if (s->name[0] != '\0') {
        svr_name_leave(s);
    }
    os_free(s);
}

} // namespace wv::netsvr

using namespace wv::netsvr;

extern "C" {

// Makes this state ready once: it sets the self fields and creates the four tables. A second call
// while inited returns 0 and changes nothing, including self_name.
int32_t netsvr_cfg_sys_init_raw(sess_ctx *sess, const char *self_name)
{
    (void)g_registered;
    Guard g;
    if (g_nts.inited != 0) {
        return 0;
    }
    g_nts.self_usr_id = kUnset;
    g_nts.self_site_id = -1;
    snprintf(g_nts.self_name, sizeof g_nts.self_name, "%s", self_name != nullptr ? self_name : "");
    for (hash_table **t :
         {&g_nts.usr_id_hash, &g_nts.usr_name_hash, &g_nts.svr_id_hash, &g_nts.svr_name_hash}) {
        *t = wv_hash_create(sess, kTableSize, __FILE__, __LINE__);
        if (*t == nullptr) {
            // If any table cannot be made, all four slots are freed and nulled, whether created
            // already or not, and -503 is returned with inited still 0.
            for (hash_table **m : {&g_nts.usr_id_hash, &g_nts.usr_name_hash, &g_nts.svr_id_hash,
                                   &g_nts.svr_name_hash}) {
                wv_hash_table_free(sess, *m);
                *m = nullptr;
            }
            return kNoMemory;
        }
    }
    g_nts.inited = 1;
    return 0;
}

// Initialises the state, reads the file through the common reader (which calls cb_create and
// cb_add), then validates. A validation failure tears everything down, tables included, so a later
// call starts fresh.
int32_t netsvr_cfg_sys_init(sess_ctx *sess, const char *self_name, const char *path)
{
    int32_t rc = netsvr_cfg_sys_init_raw(sess, self_name);
    if (rc < 0) {
        return rc;
    }
    std::string file;
    if (path != nullptr) {
        // A path the record cannot hold whole is not cut to another file's.
        if (strnlen(path, 257) > 256) {
            ini_cfg_say(1, "Can not open ini file %.256s...!\n", path);
            return -140;
        }
        file = path;
        snprintf(g_nts.ini_path, sizeof g_nts.ini_path, "%s", path);
    } else {
        const char *dir = ini_get_str_value(nullptr, WVINI_IDX_CONFIG_PATH);
        // With no path given, the file is looked up in the configured directory or the working
        // directory, and ini_path stays empty.
        file = dir != nullptr && dir[0] != '\0' ? std::string(dir) + "/wvnetsvr.ini"
                                                : std::string("wvnetsvr.ini");
        g_nts.ini_path[0] = '\0';
    }
    rc = ini_read_other_info_for_posix_low(sess, file.c_str(), OTHER_INI_NETSVR, &g_nts);
    if (rc < 0) {
        return rc;
    }
    rc = netsvr_cfg_sys_validate(sess, self_name);
    if (rc < 0) {
        netsvr_cfg_sys_destroy(sess);
        aq_fprintf_inner(stderr, "Read %s error.\n", file.c_str());
        return rc;
    }
    return 0;
}

int32_t netsvr_cfg_sys_validate(sess_ctx *, const char *self_name)
{
    Guard g;
    return validate_low(self_name != nullptr ? self_name : "");
}

// With full 0, only the listed servers and pending users are freed. Self, NETCFG, the tables, the
// path and the settings all stay, so records can be read again into the same state.
void netsvr_cfg_sys_destroy_low(sess_ctx *sess, int32_t full)
{
    if (g_nts.inited == 0) {
        return;
    }
    while (g_nts.svr_first != nullptr) {
        netsvr_cfg *s = g_nts.svr_first;
        svr_list_unlink(s);
        svr_free_whole(s);
    }
    free_pending();
    g_nts.svr_num = 0;
    g_nts.usr_num = 0;
    if (full == 0) {
        return;
    }
    // Self and NETCFG are not on the server list, so they are freed here. When both are the same
    // record, it is freed once.
    netsvr_cfg *self = g_nts.self, *netcfg = g_nts.netcfg;
    g_nts.self = g_nts.netcfg = nullptr;
    if (netcfg != nullptr) {
        svr_free_whole(netcfg);
    }
    if (self != nullptr && self != netcfg) {
        svr_free_whole(self);
    }
    for (hash_table **t :
         {&g_nts.usr_id_hash, &g_nts.usr_name_hash, &g_nts.svr_id_hash, &g_nts.svr_name_hash}) {
        wv_hash_table_free(sess, *t);
        *t = nullptr;
    }
    g_nts.ini_path[0] = '\0';
    g_nts.self_name[0] = '\0';
    g_nts.svr_cell_num = g_nts.client_cell_num = g_nts.resvd_let_per_cell = 0;
    g_nts.recv_threads = g_nts.task_threads = g_nts.mlnk_per_ecard = 0;
    g_nts.inited = 0;
}

void netsvr_cfg_sys_destroy(sess_ctx *sess)
{
    Guard g;
    netsvr_cfg_sys_destroy_low(sess, 1);
}

void netsvr_cfg_sys_destroy_ex(sess_ctx *sess)
{
    Guard g;
    netsvr_cfg_sys_destroy_low(sess, 0);
}

// Rebuilds the whole file from sys and replaces the file at sys->ini_path. A null sys means g_nts.
int32_t netsvr_cfg_sys_write_to_file(sess_ctx *, nts_cfg_sys_t *sys)
{
    if (sys == nullptr) {
        sys = &g_nts;
    }
    Guard g;
    elog_report_print(ELOG_INFO, "netsvr_cfg_sys_write_to_file refresh wvnetsvr.ini\n");
    std::string out;
    // The transport settings and the site's own section are written too:
    // without them the next start reads other settings or cannot find self.
    const struct {
        const char *key;
        int32_t value;
    } settings[] = {{"SVR_CELL_NUM", sys->svr_cell_num},
                    {"CLIENT_CELL_NUM", sys->client_cell_num},
                    {"RESVD_LET_PER_CELL", sys->resvd_let_per_cell},
                    {"RECV_THREADS", sys->recv_threads},
                    {"TASK_THREADS", sys->task_threads},
                    {"MLNK_PER_ECARD", sys->mlnk_per_ecard}};
    for (const auto &s : settings) {
        // A setting of 0 is left out of the file.
        if (s.value != 0) {
            line(out, s.key, std::to_string(s.value));
        }
    }
    // NETCFG is written first, then self if it is a different record, then every listed server
    // with its users.
    if (sys->netcfg != nullptr) {
        write_server(out, sys->netcfg);
    }
    if (sys->self != nullptr && sys->self != sys->netcfg) {
        write_server(out, sys->self);
    }
    for (const netsvr_cfg *s = sys->svr_first; s != nullptr; s = s->next) {
        write_server(out, s);
    }
    int32_t rc = ini_file_replace(sys->ini_path, out.data(), out.size());
    if (rc == 0) {
        return 0;
    }
    // INI_REPLACE_NO_TEMP maps to EC_NETSVR_WRITE_OPEN, and any other failure maps to -4548.
    return rc == INI_REPLACE_NO_TEMP ? EC_NETSVR_WRITE_OPEN : kWriteFailed;
}

int32_t netsvr_cfg_sys_refresh(void)
{
    return 0;
}

// Creates the record for one section header. The name must be NETCFG, NETSVR or NETUSR in any
// case. Users go onto the pending list, servers onto the server list, and NETCFG is held alone in
// g_nts.netcfg.
int32_t netsvr_cfg_create(const char *name, netsvr_cfg **svr, netusr_cfg **usr)
{
    *svr = nullptr;
    *usr = nullptr;
    // The name checks need no shared state, so they run before the lock. Both outputs are null on
    // every failure.
    if (name == nullptr || name[0] == '\0' ||
        strnlen(name, NETSVR_NAME_MAX + 1) > NETSVR_NAME_MAX) {
        ini_cfg_say(1, "Invalid netsvr subname\n");
        return kBadValue;
    }
    bool is_cfg = strcasecmp(name, "NETCFG") == 0;
    bool is_svr = strcasecmp(name, "NETSVR") == 0;
    bool is_usr = strcasecmp(name, "NETUSR") == 0;
    if (!is_cfg && !is_svr && !is_usr) {
        ini_cfg_say(1, "subname [%s] is invalid, the string must begin with NETSVR or NETUSR\n",
                    name);
        return kBadValue;
    }
    Guard g;
    if (g_nts.inited == 0) {
        return EC_NETSVR_NOT_INIT;
    }
    // A second NETCFG section is refused.
    if (is_cfg && g_nts.netcfg != nullptr) {
        ini_cfg_say(1, "Only one NETCFG allowed!\n");
        return kBadValue;
    }
    if (!is_cfg && g_nts.svr_num >= NETSVR_MAX_SERVERS) {
        ini_cfg_say(1, "Too many netsvrs in ini file\n");
        return kBadValue;
    }
    if (is_usr) {
        netusr_cfg *u = usr_alloc();
        if (u == nullptr) {
            return kNoMemory;
        }
        snprintf(u->sect_name, sizeof u->sect_name, "%s", name);
        pending_append(u);
        *usr = u;
        return 0;
    }
    netsvr_cfg *s = svr_alloc();
    if (s == nullptr) {
        return kNoMemory;
    }
    snprintf(s->sect_name, sizeof s->sect_name, "%s", name);
    if (is_cfg) {
        g_nts.netcfg = s;
    } else {
        svr_list_append(s);
    }
    *svr = s;
    return 0;
}

// Entry point for one key and value. It checks the arguments, then applies them under the lock
// through add_value_low.
int32_t netsvr_cfg_add_value(nts_cfg_sys_t *sys, netsvr_cfg *svr, netusr_cfg *usr, const char *key,
                             const char *value)
{
    if (key == nullptr || value == nullptr) {
        return kBadValue;
    }
    // Values longer than 256 characters are refused before the lock is taken.
    if (strnlen(value, kValueMax + 1) > kValueMax) {
        return kBadValue;
    }
    if (sys == nullptr) {
        sys = &g_nts;
    }
    Guard g;
    if (g_nts.inited == 0) {
        return EC_NETSVR_NOT_INIT;
    }
    return add_value_low(sys, svr, usr, key, value);
}

// Lets a caller hold the lock across several _low calls. Every call to enter needs a matching call
// to exit.
void netsvr_cfg_sys_enter(void)
{
    os_mutex2_enter(lock());
}

void netsvr_cfg_sys_exit(void)
{
    os_mutex2_exit(lock());
}

uint8_t netsvr_cfg_sys_inited(void)
{
    return g_nts.inited;
}

nts_cfg_sys_t *netsvr_cfg_sys_get(void)
{
    return &g_nts;
}

netsvr_cfg *netsvr_cfg_get_self(void)
{
    return g_nts.self;
}

netsvr_cfg *netsvr_cfg_get_netcfg(void)
{
    return g_nts.netcfg;
}

int32_t netsvr_cfg_self_is_netcfg(void)
{
    return g_nts.netcfg != nullptr && g_nts.netcfg == g_nts.self ? 1 : 0;
}

int32_t netsvr_cfg_get_netcfg_site_id(void)
{
    Guard g;
    // Returns -1 when the state is not inited or there is no NETCFG.
    return g_nts.inited != 0 && g_nts.netcfg != nullptr ? int32_t(g_nts.netcfg->id) : -1;
}

// When NETCFG shares an id with a listed server, the record entered into the table last is the one
// returned.
netsvr_cfg *netsvr_cfg_find_by_id_low(uint16_t id)
{
    hash_table *t = g_nts.svr_id_hash;
    if (g_nts.inited == 0 || t == nullptr) {
        return nullptr;
    }
    for (auto *s = static_cast<netsvr_cfg *>(t->arr[id_bucket(t, id)].head); s != nullptr;
         s = s->id_hash_next) {
        if (s->id == id) {
            return s;
        }
    }
    return nullptr;
}

netsvr_cfg *netsvr_cfg_find_by_id(uint16_t id)
{
    Guard g;
    return netsvr_cfg_find_by_id_low(id);
}

netsvr_cfg *netsvr_cfg_find_by_name_low(const char *name)
{
    hash_table *t = g_nts.svr_name_hash;
    if (g_nts.inited == 0 || t == nullptr || name == nullptr) {
        return nullptr;
    }
    for (auto *s = static_cast<netsvr_cfg *>(t->arr[name_bucket(t, name)].head); s != nullptr;
         s = s->name_hash_next) {
        // name_eq decides whether case matters, following the global setting.
        if (name_eq(s->name, name)) {
            return s;
        }
    }
    return nullptr;
}

netsvr_cfg *netsvr_cfg_find_by_name(const char *name)
{
    Guard g;
    return netsvr_cfg_find_by_name_low(name);
}

int32_t netsvr_cfg_find_id_by_name_low(const char *name)
{
    netsvr_cfg *s = netsvr_cfg_find_by_name_low(name);
    // Returns -1 when no server has the name. Any real id is at most 65534, so it fits in the
    // result.
    return s != nullptr ? int32_t(s->id) : -1;
}

int32_t netsvr_cfg_find_id_by_name(const char *name)
{
    Guard g;
    return netsvr_cfg_find_id_by_name_low(name);
}

netusr_cfg *netusr_cfg_find_by_id_low(uint16_t id)
{
    hash_table *t = g_nts.usr_id_hash;
    if (g_nts.inited == 0 || t == nullptr) {
        return nullptr;
    }
    for (auto *u = static_cast<netusr_cfg *>(t->arr[id_bucket(t, id)].head); u != nullptr;
         u = u->id_hash_next) {
        if (u->id == id) {
            return u;
        }
    }
    return nullptr;
}

netusr_cfg *netusr_cfg_find_by_id(uint16_t id)
{
    Guard g;
    return netusr_cfg_find_by_id_low(id);
}

netusr_cfg *netsvr_cfg_find_usr_by_id_low(uint16_t id)
{
    // Same lookup as netusr_cfg_find_by_id_low, under a second name.
    return netusr_cfg_find_by_id_low(id);
}

netusr_cfg *netsvr_cfg_find_usr_by_id(uint16_t id)
{
    return netusr_cfg_find_by_id(id);
}

netusr_cfg *netsvr_cfg_find_usr_by_name_low(const char *name)
{
    hash_table *t = g_nts.usr_name_hash;
    if (g_nts.inited == 0 || t == nullptr || name == nullptr) {
        return nullptr;
    }
    for (auto *u = static_cast<netusr_cfg *>(t->arr[name_bucket(t, name)].head); u != nullptr;
         u = u->name_hash_next) {
        if (name_eq(u->name, name)) {
            return u;
        }
    }
    return nullptr;
}

netusr_cfg *netsvr_cfg_find_usr_by_name(const char *name)
{
    Guard g;
    return netsvr_cfg_find_usr_by_name_low(name);
}

// A linear scan over one server's users. A null server gives null.
netusr_cfg *netsvr_cfg_find_usr_by_id_low_ex(const netsvr_cfg *svr, uint16_t id)
{
    if (svr == nullptr) {
        return nullptr;
    }
    for (netusr_cfg *u = svr->usr_first; u != nullptr; u = u->next) {
        if (u->id == id) {
            return u;
        }
    }
    return nullptr;
}

// Returns the user id, or -1 when no user has the name. svr_id may be null.
int32_t netusr_cfg_find_id_by_name_low(const char *name, uint16_t *svr_id)
{
    netusr_cfg *u = netsvr_cfg_find_usr_by_name_low(name);
    if (u == nullptr) {
        return -1;
    }
    if (svr_id != nullptr) {
        *svr_id = u->svr_id;
    }
    return u->id;
}

int32_t netusr_cfg_find_id_by_name(const char *name, uint16_t *svr_id)
{
    Guard g;
    return netusr_cfg_find_id_by_name_low(name, svr_id);
}

int32_t netsvr_cfg_find_usr_id_by_name(const char *name, int32_t *usr_id, int32_t *svr_id)
{
    Guard g;
    *usr_id = *svr_id = -1;
    if (g_nts.inited == 0) {
        return EC_NETSVR_NOT_INIT;
    }
    netusr_cfg *u = netsvr_cfg_find_usr_by_name_low(name);
    if (u == nullptr) {
        return EC_NETSVR_NO_USR;
    }
    *usr_id = u->id;
    *svr_id = u->svr_id;
    return 0;
}

// The returned name points into the record and stays valid only until that record is freed.
const char *netsvr_cfg_get_name_by_id(uint16_t svr_id, uint16_t usr_id)
{
    Guard g;
    netusr_cfg *u = netsvr_cfg_find_usr_by_id_low_ex(netsvr_cfg_find_by_id_low(svr_id), usr_id);
    return u != nullptr ? u->name : nullptr;
}

// Returns 0 if the server exists and, when usr_id is set, the user is attached to that server.
// Otherwise it returns EC_NETSVR_NO_SVR or EC_NETSVR_NO_USR.
int32_t netsvr_cfg_check_addr(uint16_t svr_id, uint16_t usr_id)
{
    Guard g;
    netsvr_cfg *s = svr_id != kUnset ? netsvr_cfg_find_by_id_low(svr_id) : nullptr;
    if (s == nullptr) {
        return EC_NETSVR_NO_SVR;
    }
    if (usr_id == kUnset) {
        return 0;
    }
    netusr_cfg *u = netusr_cfg_find_by_id_low(usr_id);
    return u != nullptr && u->svr == s ? 0 : EC_NETSVR_NO_USR;
}

// The caller's arrays must hold as many entries as the server has addresses, at most
// NETSVR_MAX_ADDR. An unknown server gives a count of 0.
void netsvr_cfg_get_site_info(uint16_t svr_id, uint32_t *count, char (*hosts)[NETSVR_HOST_MAX + 1],
                              uint16_t *ports)
{
    Guard g;
    *count = 0;
    netsvr_cfg *s = netsvr_cfg_find_by_id_low(svr_id);
    if (s == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < s->addr_num; ++i) {
        memcpy(hosts[i], s->hosts[i], sizeof s->hosts[i]);
        ports[i] = s->ports[i];
    }
    *count = s->addr_num;
}

// Only listed servers are counted, so after validation self and NETCFG are absent. ids needs room
// for NETSVR_MAX_SERVERS entries.
void netsvr_cfg_get_site_id_arr(uint32_t *count, uint16_t *ids)
{
    Guard g;
    *count = 0;
    if (g_nts.inited == 0) {
        return;
    }
    for (netsvr_cfg *s = g_nts.svr_first; s != nullptr && *count < NETSVR_MAX_SERVERS;
         s = s->next) {
        ids[(*count)++] = s->id;
    }
}

// ids needs room for NETSVR_MAX_USERS entries. An unknown server gives a count of 0.
void netsvr_cfg_get_uid_arr_by_site_id(uint16_t svr_id, uint32_t *count, uint16_t *ids)
{
    Guard g;
    *count = 0;
    netsvr_cfg *s = netsvr_cfg_find_by_id_low(svr_id);
    for (netusr_cfg *u = s != nullptr ? s->usr_first : nullptr;
         u != nullptr && *count < NETSVR_MAX_USERS; u = u->next) {
        ids[(*count)++] = u->id;
    }
}

void netsvr_cfg_get_self_svr_uid_arr(uint32_t *count, uint16_t *ids)
{
    Guard g;
    *count = 0;
    if (g_nts.inited == 0 || g_nts.self == nullptr) {
        return;
    }
    for (netusr_cfg *u = g_nts.self->usr_first; u != nullptr && *count < NETSVR_MAX_USERS;
         u = u->next) {
        ids[(*count)++] = u->id;
    }
}

// Reports self's distinct ports from port_set, not from the raw address list. With no self, id is
// -1 and count is 0.
void netsvr_cfg_get_self_info(int32_t *id, uint32_t *count, uint16_t *ports)
{
    Guard g;
    *id = -1;
    *count = 0;
    netsvr_cfg *s = g_nts.inited != 0 ? g_nts.self : nullptr;
    if (s == nullptr) {
        return;
    }
    *id = s->id;
    for (uint32_t i = 0; i < s->port_set_num && i < NETSVR_MAX_ADDR; ++i) {
        ports[i] = s->port_set[i];
    }
    *count = s->port_set_num;
}

// Returns the first user on the server whose id differs from usr_id, or -1 when there is none.
int32_t netsvsr_cfg_get_one_local_usr(uint16_t svr_id, uint16_t usr_id)
{
    Guard g;
    netsvr_cfg *s = netsvr_cfg_find_by_id_low(svr_id);
    for (netusr_cfg *u = s != nullptr ? s->usr_first : nullptr; u != nullptr; u = u->next) {
        if (u->id != usr_id) {
            return u->id;
        }
    }
    return -1;
}

// Picks the first listed server that is neither self nor self_site_id and has users, and reports
// its first user.
void netsvsr_cfg_get_one_far_usr(int32_t *usr_id, int32_t *svr_id)
{
    Guard g;
    *usr_id = *svr_id = -1;
    if (g_nts.inited == 0) {
        return;
    }
    for (netsvr_cfg *s = g_nts.svr_first; s != nullptr; s = s->next) {
        if (s != g_nts.self && int32_t(s->id) != g_nts.self_site_id && s->usr_first != nullptr) {
            *svr_id = s->id;
            *usr_id = s->usr_first->id;
            return;
        }
    }
}

// Returns 0 only when self exists and every one of its addresses is local to this machine.
int32_t netsvr_cfg_chk_self_ip(void)
{
    Guard g;
    netsvr_cfg *s = g_nts.inited != 0 ? g_nts.self : nullptr;
    if (s == nullptr) {
        return EC_NETSVR_NOT_LOCAL;
    }
    for (uint32_t i = 0; i < s->addr_num; ++i) {
        if (comm_is_local_ip(s->hosts[i]) == 0) {
            return EC_NETSVR_NOT_LOCAL;
        }
    }
    return 0;
}

// Stored without taking the lock.
void netsvr_cfg_set_self_usr_id(uint16_t usr_id, int16_t svr_id)
{
    g_nts.self_usr_id = usr_id;
    g_nts.self_site_id = svr_id;
}

void netsvr_cfg_get_self_usr_id(uint16_t *usr_id, int16_t *svr_id)
{
    *usr_id = g_nts.self_usr_id;
    *svr_id = g_nts.self_site_id;
}

// Picks the server named name as self. A name that matches no server is allowed if it names a user
// or if no servers are listed; for example, a client site named after its NETUSR section keeps
// self unset.
int32_t netsvr_cfg_set_self_cfg_for_netsvr_low(const char *name)
{
    netsvr_cfg *s = name != nullptr ? netsvr_cfg_find_by_name_low(name) : nullptr;
    if (s != nullptr) {
        // Every record is in the list, or self, or the configuration site;
        // a self that changes goes back to the list as a plain server.
        netsvr_cfg *old = g_nts.self;
        if (s != old) {
            if (s != g_nts.netcfg) {
                svr_list_unlink(s);
            }
            if (old != nullptr && old != g_nts.netcfg) {
                svr_list_append(old);
            }
        }
        g_nts.self = s;
        return 0;
    }
    if ((name == nullptr || netsvr_cfg_find_usr_by_name_low(name) == nullptr) &&
        g_nts.svr_num != 0) {
        ini_cfg_say(1, "Cannot find self[%s] in ini file.\n", name != nullptr ? name : "");
        return kBadValue;
    }
    return 0;
}

} // extern "C"
