// Archive option strings and the destinations added and dropped while the
// server runs. Every add and drop holds the module lock from its first check
// to the end of the file rewrite.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "cfg_dll/arch/arch_internal.h"
#include "wv/elog.h"
#include "wv/ini.h"
#include "wv/ini_idx.h"
#include "wv/ini_other.h"
#include "wv/mal_cfg.h"
#include "wv/netsvr_cfg.h"
#include "wv/os_mem.h"
#include "wv/timer_cfg.h"

namespace
{

// Only spaces and tabs are stripped, at both ends; e.g. "  a b\t" becomes "a b".
void trim(std::string &s)
{
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t'))
        --e;
    s = s.substr(b, e - b);
}

// An option's number: the common integer test and the automatic base, the
// whole text read and the full 32-bit value kept (nothing is cut to fit).
bool number(std::string v, bool plus, uint32_t *out)
{
    // With plus set one leading '+' is dropped; a '-' is refused in every case, so no negative
    // text wraps around to a large value.
    if (plus && !v.empty() && v[0] == '+')
        v.erase(0, 1);
    if (v.empty() || v[0] == '-')
        return false;
    if (ini_is_integer(v.data()) == 0)
        return false;
    v.resize(strlen(v.c_str()));
    errno = 0;
    char *end = nullptr;
    // Base 0 makes strtoull read a leading 0x as hexadecimal and a leading 0 as octal.
    unsigned long long n = strtoull(v.c_str(), &end, 0);
    // Trailing text or a value past 32 bits fails, e.g. "4294967296" is refused.
    if (errno != 0 || *end != '\0' || n > 0xFFFFFFFFull)
        return false;
    *out = uint32_t(n);
    return true;
}

// Returns 0, a negative code, or 1 for an over-long DEST. Option names match without regard to
// case; each accepted option sets its bit in given, several of them sharing 0x100.
int32_t apply_option(const std::string &name, const std::string &value, arch_cfg *r,
                     char *dest_text, uint16_t *given, uint32_t *vote_interval)
{
    const char *n = name.c_str();
    uint32_t v = 0;
    if (strcasecmp(n, "TYPE") == 0) {
        // "MARCH" and any name the lookup maps to 0 are refused with -807.
        uint16_t t = strcasecmp(value.c_str(), "MARCH") == 0
                         ? 0
                         : arch_cfg_get_arch_type_by_name(value.c_str());
        if (t == 0)
            return -807;
        r->arch_type = t;
        return 0;
    }
    if (strcasecmp(n, "DEST") == 0) {
        // dest_text must hold ARCH_SQL_DEST_LEN + 1 bytes; the copy includes the terminator.
        if (value.size() > ARCH_SQL_DEST_LEN)
            return 1; // refused as too long, told apart by the caller
        memcpy(dest_text, value.c_str(), value.size() + 1);
        return 0;
    }
    // This option and ARCH_TIMER_NAME both fill timer_name, so the later one in the text wins.
    if (strcasecmp(n, "INCOMING_PATH") == 0) {
        if (!arch_copy(r->timer_name, sizeof r->timer_name, value.c_str()))
            return -951;
        *given |= 0x100;
        return 0;
    }
    if (strcasecmp(n, "ARCH_TIMER_NAME") == 0) {
        if (value.size() > 127)
            return -954;
        arch_copy(r->timer_name, sizeof r->timer_name, value.c_str());
        *given |= 0x100;
        return 0;
    }
    if (strcasecmp(n, "HANG_FLAG") == 0) {
        std::string t = value;
        if (!t.empty() && t[0] == '+')
            t.erase(0, 1);
        // After one '+' is dropped exactly one character must remain: "+1" gives 1, while "10"
        // gives -957.
        if (t.size() != 1 || !number(t, false, &v))
            return -957;
        r->hang_flag = uint16_t(v);
        *given |= 0x100;
        return 0;
    }
    // The interval goes to *vote_interval, not into the record. 0 passes without limits; otherwise
    // it must lie in 10..3600000 and be at least twice the heartbeat, e.g. with heartbeat 500, 900
    // gives -4702 and 1000 passes.
    if (strcasecmp(n, "RAFT_VOTE_INTERVAL") == 0) {
        if (!number(value, false, &v))
            return -818;
        uint64_t hb = arch_atomic_read(&g_arch.raft_hb_interval);
        if (v != 0 && (v < 10 || v > 3600000 || uint64_t(v) < 2 * hb))
            return -4702;
        *vote_interval = v;
        *given |= 0x4;
        return 0;
    }
    if (strcasecmp(n, "WAIT_APPLY") == 0 || strcasecmp(n, "ARCH_FAILOVER") == 0) {
        if (!number(value, false, &v))
            return -818;
        bool wait = strcasecmp(n, "WAIT_APPLY") == 0;
        if (wait) {
            r->wait_apply = v;
            *given |= 0x100;
        } else {
            arch_atomic_write(&r->failover, v);
            *given |= 0x10;
        }
        // The field is stored before the range test, so "2" leaves 2 set and still returns -4702.
        return v > 1 ? -4702 : 0;
    }
    struct Num {
        const char *name;
        uint16_t bit;
    };
    // Numbers in this table may carry a leading '+'.
    static const Num nums[] = {{"FILE_SIZE", 0x1},
                               {"SPACE_LIMIT", 0x2},
                               {"ARCH_RECOVER_TIME", 0x8},
                               {"ARCH_FLUSH_BUF_SIZE", 0x100},
                               {"ARCH_SEND_DELAY", 0x80},
                               {"ARCH_SUBSCRIBE_MODE", 0x20},
                               {"ARCH_THRESHOLD_PER_SECOND", 0x40}};
    for (const Num &o : nums) {
        if (strcasecmp(n, o.name) != 0)
            continue;
        if (!number(value, true, &v))
            return -818;
        switch (o.bit) {
        case 0x1:
            r->file_size = v;
            break;
        case 0x2:
            r->space_limit = v;
            break;
        case 0x8:
            // e.g. 0 or 86401 gives -4702.
            if (v < 1 || v > 86400)
                return -4702;
            r->recover_time = v;
            break;
        case 0x100:
            r->flush_buf_size = v;
            break;
        case 0x80:
            r->send_delay = v;
            break;
        default:
            if (o.bit == 0x20)
                r->subscribe_mode = v;
            else
                r->threshold_per_second = v;
            // A subscribe option also makes an untyped record SUBSCRIBE; a record already typed
            // keeps its type.
            if (r->arch_type == ARCH_TYPE_NONE)
                r->arch_type = ARCH_TYPE_SUBSCRIBE;
            break;
        }
        *given |= o.bit;
        return 0;
    }
    // -816 for any unknown option name.
    return -816;
}

// Items are split on commas and each at its first '=', so a value may hold '=' but never ','; e.g.
// "TYPE=LOCAL, FILE_SIZE = 128" gives two trimmed options, and a trailing comma leaves an empty
// item and -804. The first failure stops the walk, with earlier options already applied.
int32_t parse_items(char *text, arch_cfg *r, char *dest_text, uint16_t *given,
                    uint32_t *vote_interval)
{
    const char *p = text;
    for (;;) {
        const char *comma = strchr(p, ',');
        const char *end = comma != nullptr ? comma : p + strlen(p);
        const char *eq = static_cast<const char *>(memchr(p, '=', size_t(end - p)));
        if (eq == nullptr || eq == p)
            return -804;
        std::string name(p, size_t(eq - p));
        std::string value(eq + 1, size_t(end - eq - 1));
        trim(name);
        trim(value);
        if (name.empty() || value.empty())
            return -804;
        int32_t rc = apply_option(name, value, r, dest_text, given, vote_interval);
        if (rc != 0)
            return rc;
        if (comma == nullptr)
            return 0;
        p = comma + 1;
    }
}

// Types without a prefix give "", e.g. RAFT and LEARNER.
const char *name_prefix(uint16_t type)
{
    switch (type) {
    case ARCH_TYPE_LOCAL:
        return "ARCHIVE_LOCAL";
    case ARCH_TYPE_REALTIME:
        return "ARCHIVE_REALTIME";
    case ARCH_TYPE_SYNC:
        return "ARCHIVE_SYNC";
    case ARCH_TYPE_ASYNC:
        return "ARCHIVE_ASYNC";
    case ARCH_TYPE_TIMELY:
        return "ARCH_TIMELY";
    case ARCH_TYPE_REMOTE:
        return "ARCH_REMOTE";
    case ARCH_TYPE_SUBSCRIBE:
        return "ARCHIVE_SUBSCRIBE";
    default:
        return "";
    }
}

// Another destination of the type than old (old included in the counts).
bool other_of(uint16_t type, const arch_cfg *old)
{
    // e.g. when old is the only TIMELY record, n is 1 and no other TIMELY exists.
    uint32_t n = arch_count(&g_arch, type);
    return old != nullptr && old->arch_type == type ? n > 1 : n > 0;
}

// For a REMOTE record timer_name holds the remote instance name, as arch_cfg_add_remote stores it.
bool remote_inst_known(const arch_cfg *old)
{
    return arch_par(WVINI_IDX_MAL_INI) != 0 && mal_cfg_get_by_inst_name(old->timer_name) != nullptr;
}

// Without the ARCH_INI parameter nothing is checked; a REMOTE old record is looked up in the MAL
// configuration; with the NETSVR shared-memory key set the check is skipped; positive results
// become 0.
int32_t standby_inst_check(sess_ctx *sess, const arch_cfg *old, uint16_t type)
{
    if (arch_par(WVINI_IDX_ARCH_INI) == 0)
        return 0;
    if (old->arch_type == ARCH_TYPE_REMOTE)
        return remote_inst_known(old) ? 0 : -9501;
    if (arch_par(WVINI_IDX_NETSVR_SHM_KEY) != 0)
        return 0;
    int32_t rc = arch_cfg_inst_check_in_mal(sess, old, type);
    return rc < 0 ? rc : 0;
}

// space_limit must be 0 or in 1024..2147483647 and file_size in 64..2048; e.g. a space_limit of
// 512 gives -956.
int32_t check_sizes(const arch_cfg *r)
{
    if (!(r->space_limit == 0 || (r->space_limit >= 1024 && r->space_limit <= 2147483647u)))
        return -956;
    if (r->file_size < 64 || r->file_size > 2048)
        return -950;
    return 0;
}

// Checks a change to SUBSCRIBE: at most one such record may exist. An empty DEST falls back to the
// old one and dest_text is rewritten with the result; a missing timer and any of the three
// subscribe options not set in given come from old before the ranges are tested.
int32_t modify_subscribe(sess_ctx *sess, arch_cfg *nw, const arch_cfg *old, uint16_t given,
                         char *dest_text)
{
    if (old->arch_type != ARCH_TYPE_SUBSCRIBE && arch_count(&g_arch, ARCH_TYPE_SUBSCRIBE) > 0)
        return -858;
    std::string d = dest_text;
    trim(d);
    if (d.empty())
        d = old->dest;
    if (d.size() > ARCH_SQL_DEST_LEN)
        return -951;
    memcpy(dest_text, d.c_str(), d.size() + 1);
    int32_t rc = arch_cfg_check_subscb_dest(sess, dest_text);
    if (rc < 0)
        return rc;
    if (nw->timer_name[0] == '\0')
        memcpy(nw->timer_name, old->timer_name, sizeof nw->timer_name);
    if (ntimer_cfg_find_by_name(nw->timer_name) == nullptr)
        return -823;
    if ((given & 0x80) == 0)
        nw->send_delay = old->send_delay;
    if ((given & 0x20) == 0)
        nw->subscribe_mode = old->subscribe_mode;
    if ((given & 0x40) == 0)
        nw->threshold_per_second = old->threshold_per_second;
    if (nw->send_delay > 1440) {
        arch_report("Archive [%s] is SUBSCRIBE type, but ARCH_SEND_DELAY is not valid value in "
                    "wvarch.ini.\n",
                    nw->name);
        return -971;
    }
    if (nw->subscribe_mode < 1 || nw->subscribe_mode > 3) {
        arch_report("Archive [%s] is SUBSCRIBE type, but ARCH_SUBSCRIBE_MODE is not valid value "
                    "in wvarch.ini.\n",
                    nw->name);
        return -803;
    }
    if (nw->threshold_per_second > 1024) {
        arch_report("Archive [%s] is SUBSCRIBE type, but ARCH_THRESHOLD_PER_SECOND is not valid "
                    "value in wvarch.ini.\n",
                    nw->name);
        return -803;
    }
    return 0;
}

// Checks a change to REMOTE: at most 3 such records, the old one counting when already REMOTE, and
// no old record with several instances. The instance looked up is old->dest when the type changes
// and old->timer_name when it stays REMOTE; with local_share 1 the new timer_name must equal the
// old dest.
int32_t modify_remote(arch_cfg *nw, const arch_cfg *old)
{
    if (old->arch_type != ARCH_TYPE_REMOTE && arch_count(&g_arch, ARCH_TYPE_REMOTE) >= 3)
        return -847;
    if (old->inst_count > 1)
        return -963;
    const char *other;
    if (old->arch_type != ARCH_TYPE_REMOTE) {
        other = old->dest;
        if (nw->timer_name[0] == '\0')
            return -964;
    } else {
        other = old->timer_name;
        if (nw->timer_name[0] == '\0')
            memcpy(nw->timer_name, old->dest, sizeof nw->timer_name);
        if (nw->timer_name[0] == '\0')
            return -964;
    }
    if (arch_par(WVINI_IDX_ARCH_INI) != 0 &&
        !(arch_par(WVINI_IDX_MAL_INI) != 0 && mal_cfg_get_by_inst_name(other) != nullptr))
        return -9501;
    if (g_arch.local_share == 1 && strcmp(nw->timer_name, old->dest) != 0)
        return -972;
    return check_sizes(nw);
}

// The refusals of an add from a prepared record, before it is named.
int32_t prepared_refusal(uint16_t type, const arch_cfg *proto, int32_t mode)
{
    const uint32_t local = arch_count(&g_arch, ARCH_TYPE_LOCAL),
                   sync = arch_count(&g_arch, ARCH_TYPE_SYNC),
                   subscribe = arch_count(&g_arch, ARCH_TYPE_SUBSCRIBE);
    switch (type) {
    case ARCH_TYPE_REALTIME:
    case ARCH_TYPE_TIMELY: {
        uint16_t other = type == ARCH_TYPE_REALTIME ? ARCH_TYPE_TIMELY : ARCH_TYPE_REALTIME;
        if (sync > 0 && proto->inst_count > 1)
            return -855;
        if (local == 0)
            return -811;
        if (arch_count(&g_arch, other) > 0)
            return -846;
        if (subscribe > 0)
            return -856;
        if (arch_count(&g_arch, type) >= 8)
            return type == ARCH_TYPE_REALTIME ? -814 : -845;
        return 0;
    }
    case ARCH_TYPE_ASYNC:
        if (sync > 0 && proto->inst_count > 1)
            return -855;
        if (local == 0)
            return -811;
        if (subscribe > 0)
            return -856;
        if (ntimer_cfg_find_by_name(proto->timer_name) == nullptr)
            return -823;
        if (arch_count(&g_arch, ARCH_TYPE_ASYNC) >= 8)
            return -813;
        return 0;
    case ARCH_TYPE_SYNC:
        if (subscribe > 0)
            return -856;
        if (arch_count(&g_arch, ARCH_TYPE_RAFT) > 0)
            return -855;
        // Mode 2 refuses a SYNC unless a REALTIME or TIMELY record already exists.
        if (mode == 2 && arch_count(&g_arch, ARCH_TYPE_REALTIME) == 0 &&
            arch_count(&g_arch, ARCH_TYPE_TIMELY) == 0) {
            arch_report("Can not configure sync arch on SYNC or ASYNC standby database\n");
            return -807;
        }
        if (local == 0)
            return -811;
        if (sync >= 8)
            return -977;
        return 0;
    default:
        // Reached for SUBSCRIBE: refused when any record's type lies in the numeric range
        // REALTIME..LEARNER.
        if (local == 0)
            return -811;
        for (const arch_cfg *r = g_arch.first; r != nullptr; r = r->next)
            if (r->arch_type >= ARCH_TYPE_REALTIME && r->arch_type <= ARCH_TYPE_LEARNER)
                return -856;
        if (subscribe > 0)
            return -858;
        return 0;
    }
}

// Names, validates, copies and appends proto; the file is rewritten.
int32_t add_prepared(sess_ctx *sess, arch_cfg *proto, uint16_t type, arch_cfg **out_record)
{
    // proto is changed in place, type and name, and copied byte for byte into a new allocation;
    // the caller keeps proto. For types REALTIME..TIMELY dest becomes the single instance name, or
    // is emptied when there are several.
    proto->arch_type = type;
    arch_cfg_get_name(type, proto->name);
    int32_t rc = arch_cfg_validate(sess, proto, 1, 1);
    if (rc < 0)
        return rc;
    arch_cfg *r = static_cast<arch_cfg *>(os_malloc(sizeof(arch_cfg)));
    if (r == nullptr)
        return -503;
    memcpy(r, proto, sizeof *r);
    if (type >= ARCH_TYPE_REALTIME && type <= ARCH_TYPE_TIMELY) {
        if (r->inst_count == 1)
            memcpy(r->dest, r->inst_names[0], sizeof r->inst_names[0]);
        else
            r->dest[0] = '\0';
    }
    // out_record is filled before the record is linked and the file written.
    if (out_record != nullptr)
        *out_record = r;
    arch_list_append(&g_arch, r);
    return arch_write_file_locked();
}

int32_t add_from_proto(sess_ctx *sess, arch_cfg *proto, uint16_t type, int32_t mode,
                       arch_cfg **out_record)
{
    if (out_record != nullptr)
        *out_record = nullptr;
    // A null proto gives -808; the lock then covers the refusal rules, validation, append and
    // rewrite.
    if (proto == nullptr)
        return -808;
    arch_cfg_sys_enter();
    int32_t rc = prepared_refusal(type, proto, mode);
    if (rc == 0)
        rc = add_prepared(sess, proto, type, out_record);
    arch_cfg_sys_exit();
    return rc;
}

int32_t finish_add(sess_ctx *sess, arch_cfg *r, arch_cfg **out_record, bool first_local_note)
{
    // Caller holds the lock. A record failing validation was never linked and is freed here;
    // otherwise it is linked and the file rewritten.
    int32_t rc = arch_cfg_validate(sess, r, 1, 1);
    if (rc < 0) {
        os_free(r);
        return rc;
    }
    if (out_record != nullptr)
        *out_record = r;
    // Tested before the append, so it holds only when the list has no LOCAL record yet; then a
    // hang_flag other than 1 is reported as event 140.
    bool first_local = first_local_note && arch_count(&g_arch, ARCH_TYPE_LOCAL) == 0;
    arch_list_append(&g_arch, r);
    if (first_local && r->hang_flag != 1)
        elog_st_report(140, 2, r->name, int32_t(r->hang_flag));
    return arch_write_file_locked();
}

} // namespace

extern "C" {

int32_t arch_cfg_parse_sql(char *text, arch_cfg *record, char *dest_text, uint16_t *given,
                           uint32_t *vote_interval)
{
    *vote_interval = 0xFFFFFFFFu;
    // The record is reset, so options not named keep arch_init's values. given is only ORed into,
    // so the caller must clear it first.
    arch_init(record, "");
    // A null or empty text gives -804.
    if (text == nullptr || text[0] == '\0')
        return -804;
    int32_t rc = parse_items(text, record, dest_text, given, vote_interval);
    // The 1 from an over-long DEST becomes -951.
    if (rc == 1)
        return -951;
    if (record->arch_type != ARCH_TYPE_SUBSCRIBE && (*given & 0x80) != 0)
        *given |= 0x100;
    return rc;
}

int32_t arch_cfg_validate_for_modify(sess_ctx *sess, arch_cfg *nw, const arch_cfg *old,
                                     uint16_t given, char *dest_text)
{
    // A null nw passes with 0; a null old gives -953. Each type's case returns its first refusal,
    // and its limit of 8 or 3 counts old when old already has that type.
    if (nw == nullptr)
        return 0;
    if (old == nullptr)
        return -953;
    // Bit 0x100 alone among the high bits means record options were given, so the new type is
    // tested, otherwise the old one; ARCH_FAILOVER (0x10) is accepted only for REALTIME or TIMELY.
    uint16_t tested = (given & 0xFF00) == 0x100 ? nw->arch_type : old->arch_type;
    if ((given & 0x10) != 0 && tested != ARCH_TYPE_REALTIME && tested != ARCH_TYPE_TIMELY)
        return -802;
    // Types above 9 give -807.
    if (nw->arch_type > 9)
        return -807;
    switch (nw->arch_type) {
    case ARCH_TYPE_LOCAL:
        if (old->arch_type != ARCH_TYPE_LOCAL && arch_count(&g_arch, ARCH_TYPE_LOCAL) >= 8)
            return -812;
        if (old->inst_count > 1)
            return -963;
        return check_sizes(nw);
    case ARCH_TYPE_REALTIME:
        if (other_of(ARCH_TYPE_TIMELY, old))
            return -846;
        if (old->arch_type != ARCH_TYPE_REALTIME && arch_count(&g_arch, ARCH_TYPE_REALTIME) >= 8)
            return -814;
        return standby_inst_check(sess, old, ARCH_TYPE_REALTIME);
    case ARCH_TYPE_TIMELY:
        if (other_of(ARCH_TYPE_REALTIME, old))
            return -846;
        if (old->arch_type != ARCH_TYPE_TIMELY && arch_count(&g_arch, ARCH_TYPE_TIMELY) >= 8)
            return -845;
        return standby_inst_check(sess, old, ARCH_TYPE_TIMELY);
    case ARCH_TYPE_SYNC: {
        if (old->arch_type != ARCH_TYPE_SYNC && arch_count(&g_arch, ARCH_TYPE_SYNC) >= 8)
            return -977;
        // Without the ARCH_INI parameter a SYNC change needs no instance check.
        if (arch_par(WVINI_IDX_ARCH_INI) == 0)
            return 0;
        if (old->arch_type == ARCH_TYPE_REMOTE)
            return remote_inst_known(old) ? 0 : -9501;
        int32_t rc = arch_cfg_inst_check_in_mal(sess, old, ARCH_TYPE_SYNC);
        return rc < 0 ? rc : 0;
    }
    case ARCH_TYPE_ASYNC: {
        if (old->arch_type != ARCH_TYPE_ASYNC && arch_count(&g_arch, ARCH_TYPE_ASYNC) >= 8)
            return -813;
        if (arch_par(WVINI_IDX_ARCH_INI) != 0) {
            int32_t rc;
            if (old->arch_type == ARCH_TYPE_REMOTE)
                rc = remote_inst_known(old) ? 0 : -9501;
            else if (arch_par(WVINI_IDX_NETSVR_SHM_KEY) != 0)
                rc = arch_cfg_inst_check_in_netsvr(sess, old);
            else
                rc = arch_cfg_inst_check_in_mal(sess, old, ARCH_TYPE_ASYNC);
            if (rc < 0)
                return rc;
        }
        // An empty timer is taken from old unless old is REMOTE, whose timer_name holds an
        // instance name; still empty gives -955.
        if (nw->timer_name[0] == '\0') {
            if (old->arch_type != ARCH_TYPE_REMOTE)
                memcpy(nw->timer_name, old->timer_name, sizeof nw->timer_name);
            if (nw->timer_name[0] == '\0') {
                arch_say(ARCH_OUT, ELOG_ERROR,
                         "Archive type is ASYNC, but not configured timer.\n");
                return -955;
            }
        }
        return ntimer_cfg_find_by_name(nw->timer_name) != nullptr ? 0 : -823;
    }
    case ARCH_TYPE_REMOTE:
        return modify_remote(nw, old);
    case ARCH_TYPE_SUBSCRIBE:
        return modify_subscribe(sess, nw, old, given, dest_text);
    default:
        return -807;
    }
}

int32_t arch_cfg_get_name(uint16_t type, char *out)
{
    // Picks the next free name for the type: each record name with the prefix followed by a number
    // is read and one past the largest is used, e.g. ARCHIVE_LOCAL1 and ARCHIVE_LOCAL3 give
    // ARCHIVE_LOCAL4, and no match gives suffix 1. Returns the digit count; NONE and types above 9
    // give 0 with out untouched.
    if (type == ARCH_TYPE_NONE || type > 9) {
        return 0;
    }
    const char *prefix = name_prefix(type);
    size_t plen = strlen(prefix);
    uint64_t top = 0;
    for (const arch_cfg *r = g_arch.first; r != nullptr; r = r->next) {
        // strstr finds the prefix anywhere in the name, not only at its start.
        const char *at = strstr(r->name, prefix);
        if (at == nullptr)
            continue;
        char rest[ARCH_NAME_LEN + 1];
        arch_copy(rest, sizeof rest, at + plen);
        if (ini_is_integer(rest) == 0 || rest[0] == '\0')
            continue;
        uint64_t v = strtoull(rest, nullptr, 10);
        if (v > top)
            top = v;
    }
    // A number past any record count cannot come from this module's names;
    // it is not carried on to an overflowing successor.
    uint64_t next = top >= 0xFFFFFFFFull ? 0xFFFFFFFFull : top + 1;
    char digits[24];
    int n = snprintf(digits, sizeof digits, "%llu", (unsigned long long)next);
    // out must hold ARCH_NAME_LEN bytes; longer names are cut to ARCH_NAME_LEN - 1 characters.
    snprintf(out, ARCH_NAME_LEN, "%s%s", prefix, digits);
    return n;
}

void arch_cfg_set_dest(arch_cfg *record, const char *text)
{
    // Null empties dest; otherwise at most ARCH_DEST_LEN characters are taken.
    if (text == nullptr) {
        record->dest[0] = '\0';
        return;
    }
    snprintf(record->dest, sizeof record->dest, "%.*s", ARCH_DEST_LEN, text);
}

int32_t arch_cfg_add_local(sess_ctx *sess, const char *path, uint32_t space_limit,
                           uint32_t file_size, uint16_t hang_flag, uint32_t flush_buf_size,
                           arch_cfg **out_record)
{
    if (out_record != nullptr)
        *out_record = nullptr;
    arch_cfg_sys_enter();
    // Refusals in order: the dest check, the local-path check (0 means refused, giving -808), then
    // 8 LOCAL records (-812). The name is chosen under the lock, so two adds cannot pick the same
    // number.
    int32_t rc = arch_cfg_check_dest_validate(&g_arch, path, ARCH_TYPE_LOCAL);
    if (rc >= 0 && arch_cfg_check_local_path_validate(path, 1) == 0)
        rc = -808;
    if (rc >= 0 && arch_count(&g_arch, ARCH_TYPE_LOCAL) >= 8)
        rc = -812;
    if (rc >= 0) {
        char name[ARCH_NAME_LEN + 1];
        arch_cfg_get_name(ARCH_TYPE_LOCAL, name);
        arch_cfg *r = arch_new_record(name);
        if (r == nullptr) {
            rc = -503;
        } else {
            r->arch_type = ARCH_TYPE_LOCAL;
            arch_cfg_set_dest(r, path);
            r->space_limit = space_limit;
            r->file_size = file_size;
            r->hang_flag = hang_flag;
            r->flush_buf_size = flush_buf_size;
            rc = finish_add(sess, r, out_record, true);
        }
    }
    arch_cfg_sys_exit();
    return rc;
}

int32_t arch_cfg_add_remote(sess_ctx *sess, const char *incoming_path, const char *instance,
                            uint32_t space_limit, uint32_t file_size, uint32_t,
                            uint32_t flush_buf_size, arch_cfg **out_record)
{
    if (out_record != nullptr)
        *out_record = nullptr;
    // The unnamed argument is unused and hang_flag is always 1; the instance, upper-cased, goes to
    // timer_name and incoming_path to dest. Refusals in order: no LOCAL (-811), 3 REMOTE (-847), a
    // SUBSCRIBE (-856), self (-952), the dest check, then an incoming path equal to a LOCAL or
    // REMOTE dest (-962).
    if (incoming_path == nullptr || instance == nullptr)
        return -808;
    arch_cfg_sys_enter();
    int32_t rc = 0;
    if (arch_count(&g_arch, ARCH_TYPE_LOCAL) == 0)
        rc = -811;
    else if (arch_count(&g_arch, ARCH_TYPE_REMOTE) >= 3)
        rc = -847;
    else if (arch_count(&g_arch, ARCH_TYPE_SUBSCRIBE) > 0)
        rc = -856;
    else if (arch_eq(instance, arch_self_inst())) {
        arch_say(ARCH_OUT, ELOG_ERROR, "archive_dest can not be self instance!\n");
        rc = -952;
    } else if ((rc = arch_cfg_check_dest_validate(&g_arch, instance, ARCH_TYPE_REMOTE)) >= 0) {
        // Positive results of the dest check are reset to 0 before the path checks.
        rc = 0;
        for (const arch_cfg *r = g_arch.first; r != nullptr; r = r->next)
            if ((r->arch_type == ARCH_TYPE_LOCAL || r->arch_type == ARCH_TYPE_REMOTE) &&
                arch_eq(r->dest, incoming_path))
                rc = -962;
        if (rc == 0 && arch_cfg_check_local_path_validate(incoming_path, 1) == 0)
            rc = -808;
    }
    if (rc >= 0) {
        char name[ARCH_NAME_LEN + 1];
        arch_cfg_get_name(ARCH_TYPE_REMOTE, name);
        arch_cfg *r = arch_new_record(name);
        if (r == nullptr) {
            rc = -503;
        } else {
            r->arch_type = ARCH_TYPE_REMOTE;
            arch_cfg_set_dest(r, incoming_path);
            r->space_limit = space_limit;
            r->file_size = file_size;
            r->hang_flag = 1;
            r->flush_buf_size = flush_buf_size;
            arch_copy(r->timer_name, sizeof r->timer_name, instance);
            arch_upper(r->timer_name);
            rc = finish_add(sess, r, out_record, false);
        }
    }
    arch_cfg_sys_exit();
    return rc;
}

int32_t arch_cfg_add_march(sess_ctx *sess, arch_cfg *proto, arch_cfg **out_record)
{
    // Mode 0: the SYNC-only standby rule does not apply to these wrappers.
    return add_from_proto(sess, proto, ARCH_TYPE_REALTIME, 0, out_record);
}

int32_t arch_cfg_add_timely(sess_ctx *sess, arch_cfg *proto, arch_cfg **out_record)
{
    return add_from_proto(sess, proto, ARCH_TYPE_TIMELY, 0, out_record);
}

int32_t arch_cfg_add_timer(sess_ctx *sess, arch_cfg *proto, arch_cfg **out_record)
{
    return add_from_proto(sess, proto, ARCH_TYPE_ASYNC, 0, out_record);
}

int32_t arch_cfg_add_sync(sess_ctx *sess, arch_cfg *proto, int32_t mode, arch_cfg **out_record)
{
    return add_from_proto(sess, proto, ARCH_TYPE_SYNC, mode, out_record);
}

int32_t arch_cfg_add_subscribe(sess_ctx *sess, arch_cfg *proto, const char *login_text,
                               arch_cfg **out_record)
{
    // Null arguments give -808. The trimmed login text must fit in ARCH_DEST_LEN characters (-951)
    // and pass the subscribe check before it becomes proto's dest.
    if (proto == nullptr || login_text == nullptr)
        return -808;
    arch_cfg_sys_enter();
    int32_t rc = prepared_refusal(ARCH_TYPE_SUBSCRIBE, proto, 0);
    if (rc == 0) {
        std::string login = login_text;
        trim(login);
        if (login.size() > ARCH_DEST_LEN)
            rc = -951;
        else if ((rc = arch_cfg_check_subscb_dest(sess, login.c_str())) >= 0)
            arch_cfg_set_dest(proto, login.c_str());
    }
    if (rc >= 0)
        rc = add_prepared(sess, proto, ARCH_TYPE_SUBSCRIBE, out_record);
    arch_cfg_sys_exit();
    return rc;
}

int32_t arch_cfg_drop_low(arch_cfg *record)
{
    arch_cfg_sys_enter();
    int32_t rc = -953;
    // -953 for null or for a record not in the list; membership is tested under the lock, so a
    // pointer already dropped is refused rather than freed a second time.
    if (record != nullptr && arch_list_has(&g_arch, record)) {
        arch_list_unlink(&g_arch, record);
        arch_cfg_destroy(record);
        os_free(record);
        rc = arch_write_file_locked();
    }
    arch_cfg_sys_exit();
    return rc;
}

int32_t arch_cfg_drop(const char *text)
{
    // The lookup runs before the lock is taken; arch_cfg_drop_low checks membership again under
    // it.
    arch_cfg *r = arch_cfg_find_by_dest(text, 0);
    if (r == nullptr)
        return -953;
    // The rewrite's code is passed on: a drop whose file was not written
    // must not look done.
    return arch_cfg_drop_low(r);
}

} // extern "C"
