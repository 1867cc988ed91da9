// Whether an archive configuration can be used: one destination text while a
// key is read, one record, and the whole configuration after loading.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <string>

#include "cfg_dll/arch/arch_internal.h"
#include "wv/comm.h"
#include "wv/elog.h"
#include "wv/ini.h"
#include "wv/ini_idx.h"
#include "wv/ini_other.h"
#include "wv/mal_cfg.h"
#include "wv/netsvr_cfg.h"
#include "wv/os_file.h"
#include "wv/timer_cfg.h"
#include "wv/utl_str.h"
#include "wv/utl_sys.h"
#include "wv/utl_userid.h"
#include "wv/wv_svc_conf.h"

namespace arch_seam
{
// Test seam: the pause between two probe-file attempts, in milliseconds.
uint32_t g_probe_pause_ms = 100;
} // namespace arch_seam

namespace
{

constexpr uint32_t kNotSet32 = 0xFFFFFFFFu;

// The key-table range of a row, read at the time of the check.
bool in_row_range(int32_t row, uint32_t v)
{
    // The row is fetched on every call, so the limits are the ones the key table holds when the
    // check runs. v is widened to int64_t, so a value above 2147483647 stays positive when
    // compared.
    const other_ini_info *info = ini_get_other_ini_info_by_index(row);
    return int64_t(v) >= info->min && int64_t(v) <= info->max;
}

// A port text: digits only, at most 65535; an empty text reads 0.
bool read_port(const char *s, uint32_t *port)
{
    // The value is built one digit at a time. An empty text never enters the loop and stores 0, so
    // a caller that needs a real port must refuse empty text itself; arch_cfg_check_subscb_dest
    // does this by asking for at least two characters.
    uint32_t v = 0;
    for (const char *p = s; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        v = v * 10 + uint32_t(*p - '0');
        // The bound is tested after every digit, so v is at most 65535 before each multiply and
        // cannot wrap. "65535" passes and "65536" fails on its fifth digit. "99999999999" fails on
        // its fifth digit too, at 99999.
        if (v > 65535)
            return false;
    }
    *port = v;
    // *port is written only on success. A text that fails leaves the caller's variable as it was.
    return true;
}

std::string trimmed(const char *b, const char *e)
{
    while (b < e && (*b == ' ' || *b == '\t'))
        ++b;
    while (e > b && (e[-1] == ' ' || e[-1] == '\t'))
        --e;
    return std::string(b, size_t(e - b));
}

bool is_self_address(const std::string &host, uint32_t port)
{
    // An address counts as this instance only when the port equals arch_self_port() and
    // comm_is_local_ip also reports the host as local. A local host on a different port is
    // accepted.
    return port == arch_self_port() && comm_is_local_ip(host.c_str()) != 0;
}

int32_t instance_check(sess_ctx *sess, const arch_cfg *r)
{
    // When NETSVR_SHM_KEY is set, instances are looked up in the netsvr configuration. Otherwise
    // the MAL configuration is used, and the record's own type is passed so that timely records
    // also get their host and port checked.
    if (arch_par(WVINI_IDX_NETSVR_SHM_KEY) != 0)
        return arch_cfg_inst_check_in_netsvr(sess, r);
    return arch_cfg_inst_check_in_mal(sess, r, r->arch_type);
}

// The sample name of an archive file in dest.
std::string sample_name(const arch_cfg *r)
{
    // The name is dest + "/" + name + a fixed suffix + the log file postfix. A null postfix leaves
    // the name ending in a dot. arch_cfg_validate uses it for the length and pathname test, and
    // check_dir_space uses it for the space test.
    const char *post = ini_get_str_value(nullptr, WVINI_IDX_LOG_FILE_POSTFIX_NAME);
    return std::string(r->dest) + "/" + r->name + "_20160808121212123_0." +
           (post != nullptr ? post : "");
}

int32_t check_dir_space(sess_ctx *sess, const arch_cfg *r, int32_t check_b, bool remote)
{
    if (strlen(r->dest) > ARCH_DEST_LEN) {
        arch_report("ARCH_DEST name %s too long(max %d)\n", r->dest, ARCH_DEST_LEN);
        return -808;
    }
    std::string sample = sample_name(r);
    // file_size is given in megabytes. It is widened to int64_t before multiplying, because a size
    // of 2048 asks for 2048*1024*1024 = 2147483648 bytes, which does not fit in int32_t. This test
    // runs before arch_cfg_local_dest_check has created the directory.
    if (os_file_check_overflow(sample.c_str(), 0, int64_t(r->file_size) * 1024 * 1024) != 0) {
        if (remote)
            arch_report("ARCH_DEST name %s will be out of space.\n", r->dest);
        else
            arch_report("ARCH_DEST[%s] will be out of space.\n", r->dest);
        return -523;
    }
    // arch_cfg_local_dest_check returns 0 for a refused path and 1 for a usable one. It may create
    // the directory and write and delete a probe file, so this step changes the disk.
    if (arch_cfg_local_dest_check(sess, r->dest, check_b) == 0) {
        if (remote)
            arch_report("ARCH_INCOMING_PATH %s invalid or has not directory privilege.\n", r->dest);
        else
            arch_report("ARCH_DEST[%s] invalid, check dest directory privilege.\n", r->dest);
        return -808;
    }
    return 0;
}

// Each size setting is checked against its key-table row, and the first failure is returned. The
// hang flag is checked only when hang is true: local records pass true and remote records pass
// false.
int32_t check_sizes(const arch_cfg *r, bool hang)
{
    // A space limit of 0 is accepted before the row range is consulted. A zero limit therefore
    // passes even when the row's minimum is higher, as the "0,1024~" range in the message shows.
    if (!(r->space_limit == 0 || in_row_range(30, r->space_limit))) {
        arch_report(
            "Local archive [%s] ARCH_SPACE_LIMIT invalid, out of scope(0,1024~2147483647)\n",
            r->name);
        return -956;
    }
    if (!in_row_range(35, r->flush_buf_size)) {
        arch_report("Local archive [%s] ARCH_FLUSH_BUF_SIZE invalid, out of scope(0,128)\n",
                    r->name);
        return -975;
    }
    if (!in_row_range(29, r->file_size)) {
        arch_report("Local archive [%s] ARCH_FILE_SIZE invalid, out of scope(64~2048)\n", r->name);
        return -950;
    }
    if (hang && !in_row_range(31, r->hang_flag)) {
        arch_report("Local archive [%s] ARCH_HANG_FLAG invalid, out of scope(0,2)\n", r->name);
        return -957;
    }
    return 0;
}

// RAFT and LEARNER records share this check. The markers for "not given" pass every range test:
// 65535 for center_id and -1 for vote_priority, district_id and center_commit.
int32_t validate_raft(const arch_cfg *r)
{
    if (r->dest[0] == '\0' || strlen(r->dest) > ARCH_DEST_LEN) {
        arch_report("ARCH_DEST name %s is empty or too long(max %d)\n", r->dest, ARCH_DEST_LEN);
        return -808;
    }
    // Outside the modes that is_wpc_bp_or_mp_or_bs reports, both a destination IP and a port are
    // required. A port of 0 counts as not given.
    if (is_wpc_bp_or_mp_or_bs() == 0 && (r->dest_ip[0] == '\0' || r->dest_port == 0)) {
        arch_report("Current database is not in BP mode, need config ARCH_DEST_IP and "
                    "ARCH_DEST_PORT in wvarch.ini, ARCH_NAME is %s\n",
                    r->name);
        return -803;
    }
    // Only the upper bound is tested here, so any dest_id above 31 is refused.
    if (r->dest_id > 31) {
        arch_report(
            "ARCH_DEST_ID not config or value is invalid in [%s], must between %d and %d.\n",
            r->name, 0, 31);
        return -803;
    }
    // 65535 passes as the unset marker. Any other value above 18 is refused.
    if (r->center_id != 65535 && r->center_id > 18) {
        arch_report("ARCH_CENTER_ID value is invalid in [%s], must between %d and %d.\n", r->name,
                    0, 18);
        return -803;
    }
    if (r->vote_priority != -1 && (r->vote_priority < 0 || r->vote_priority > 18)) {
        arch_report("ARCH_VOTE_PRIORITY value is invalid in [%s], must between %d and %d.\n",
                    r->name, 0, 18);
        return -803;
    }
    if (r->district_id != -1 && (r->district_id < 0 || r->district_id > 18)) {
        arch_report("ARCH_DISTRICT_ID value is invalid in [%s], must between %d and %d.\n", r->name,
                    0, 18);
        return -803;
    }
    if (r->center_commit != -1 && (r->center_commit < 0 || r->center_commit > 1)) {
        arch_report("ARCH_CENTER_COMMIT value is invalid in [%s], must between %d and %d.\n",
                    r->name, 0, 1);
        return -803;
    }
    return 0;
}

int32_t validate_subscribe(const arch_cfg *r, int32_t check_a)
{
    // dest holds a login text for subscribe records. The error message shows it only after
    // arch_cfg_subscribe_display has reduced it, so any password inside dest is never printed.
    if (r->dest[0] == '\0' || strlen(r->dest) > ARCH_DEST_LEN) {
        char shown[300];
        arch_cfg_subscribe_display(r->dest, shown, sizeof shown);
        arch_report("ARCH_DEST name %s is empty or too long(max %d)\n", shown, ARCH_DEST_LEN);
        return -808;
    }
    if (r->timer_name[0] == '\0') {
        arch_report("Archive [%s] is SUBSCRIBE type, but not configured timer ARCH_TIMER_NAME in "
                    "wvarch.ini.\n",
                    r->name);
        return -803;
    }
    // The timer is looked up only when check_a is 1. Otherwise only the presence of a timer name
    // is required.
    if (check_a == 1 && ntimer_cfg_find_by_name(r->timer_name) == nullptr) {
        arch_report("Archive [%s] is SUBSCRIBE type, but timer %s not found, please check "
                    "wvtimer.ini configuration and TIMER_INI in wv.ini.\n",
                    r->name, r->timer_name);
        return -823;
    }
    // The same 1440 upper bound as for ASYNC records in arch_cfg_validate.
    if (r->send_delay > 1440) {
        arch_report("Archive [%s] is SUBSCRIBE type, but ARCH_SEND_DELAY is not valid value in "
                    "wvarch.ini.\n",
                    r->name);
        return -971;
    }
    if (r->subscribe_mode < 1 || r->subscribe_mode > 3) {
        arch_report("Archive [%s] is SUBSCRIBE type, but ARCH_SUBSCRIBE_MODE is not valid value "
                    "in wvarch.ini.\n",
                    r->name);
        return -803;
    }
    if (r->threshold_per_second > 1024) {
        arch_report("Archive [%s] is SUBSCRIBE type, but ARCH_THRESHOLD_PER_SECOND is not valid "
                    "value in wvarch.ini.\n",
                    r->name);
        return -803;
    }
    return 0;
}

// Only RAFT and LEARNER records take part. Each pair is compared once, because b starts after a,
// so n such records cost n(n-1)/2 comparisons. Within a pair, dest names and dest ids must differ,
// and so must IP plus port when outside the bp modes.
int32_t check_members(const arch_cfg_sys_t *sys)
{
    bool bp = is_wpc_bp_or_mp_or_bs() != 0;
    for (const arch_cfg *a = sys->first; a != nullptr; a = a->next) {
        if (a->arch_type != ARCH_TYPE_RAFT && a->arch_type != ARCH_TYPE_LEARNER)
            continue;
        for (const arch_cfg *b = a->next; b != nullptr; b = b->next) {
            if (b->arch_type != ARCH_TYPE_RAFT && b->arch_type != ARCH_TYPE_LEARNER)
                continue;
            if (arch_eq(a->dest, b->dest)) {
                arch_report("Config error,has same ARCH_DEST name %s\n", a->dest);
                return -803;
            }
            if (!bp && arch_eq(a->dest_ip, b->dest_ip) && a->dest_port == b->dest_port) {
                arch_report("Config error, has same ARCH_DEST_IP(%s) and ARCH_DEST_PORT(%d)\n",
                            a->dest_ip, a->dest_port);
                return -803;
            }
            if (a->dest_id == b->dest_id) {
                arch_report("Config error, has same ARCH_DEST_ID(%d)\n", a->dest_id);
                return -803;
            }
        }
        // After its pairs, each member is also compared with the system's own XMAL address and
        // with RAFT_SELF_ID, so a member cannot name this node.
        if (!bp && arch_eq(a->dest_ip, sys->xmal_ip) && a->dest_port == sys->xmal_port) {
            arch_report("Config error, has same XMAL_IP(%s)/XMAL_PORT(%d) with "
                        "ARCH_DEST_IP(%s)/ARCH_DEST_PORT(%d)\n",
                        sys->xmal_ip, sys->xmal_port, a->dest_ip, a->dest_port);
            return -803;
        }
        if (a->dest_id == sys->raft_self_id) {
            arch_report("Config error, has same ARCH_DEST_ID(%d)\n", a->dest_id);
            return -803;
        }
    }
    return 0;
}

// This is called from check_combinations only when at least one RAFT record exists. kNotSet32
// marks intervals that were never given; for RAFT_HB_INTERVAL, 0 plays that role.
int32_t check_raft_globals(const arch_cfg_sys_t *s)
{
    if (is_wpc_bp_or_mp_or_bs() == 0 && (s->xmal_ip[0] == '\0' || s->xmal_port == 0)) {
        arch_report("Current database is not in BP mode, need config XMAL_IP and XMAL_PORT in "
                    "wvarch.ini!\n");
        return -803;
    }
    if (s->xmal_hb_interval == kNotSet32) {
        arch_report("Please check XMAL_HB_INTERVAL[%d] value, must be configured between %d and "
                    "%d!\n",
                    int32_t(s->xmal_hb_interval), 0, 600);
        return -803;
    }
    if (s->raft_hb_interval == 0) {
        arch_report("Please check RAFT_HB_INTERVAL[%d] value, must be configured between %d and "
                    "%d!\n",
                    int32_t(s->raft_hb_interval), 5, 1800);
        return -803;
    }
    uint32_t vote = arch_atomic_read(&s->raft_vote_interval);
    if (vote == kNotSet32) {
        arch_report("Please check RAFT_VOTE_INTERVAL value, must be configured between %d and %d "
                    "and must be at least twice as large as the RAFT_HB_INTERVAL value!\n",
                    10, 3600000);
        return -803;
    }
    // A vote interval of 0 skips this test. Otherwise it must be at least twice the heartbeat:
    // with hb 5, a vote of 10 passes and 9 is refused. The product is taken in 64 bits so a large
    // heartbeat cannot wrap.
    if (vote != 0 && uint64_t(vote) < 2ull * s->raft_hb_interval) {
        arch_report("Please check RAFT_VOTE_INTERVAL[%d] and RAFT_HB_INTERVAL[%d] value, the "
                    "RAFT_VOTE_INTERVAL value must be at least twice as large as the "
                    "RAFT_HB_INTERVAL value!\n",
                    int32_t(vote), int32_t(s->raft_hb_interval));
        return -803;
    }
    if (s->raft_self_id == 65535) {
        arch_report("Please check RAFT_SELF_ID[%d] value, must be configured between %d and %d!\n",
                    65535, 0, 31);
        return -803;
    }
    return 0;
}

// Steps 1 to 10: counts and combinations of types.
int32_t check_combinations(arch_cfg_sys_t *s)
{
    // One counter per type value from 0 to 9. A record whose type is above 9 is not counted here;
    // arch_cfg_validate later refuses it in its default branch.
    uint32_t n[10] = {};
    for (const arch_cfg *r = s->first; r != nullptr; r = r->next)
        if (r->arch_type <= 9)
            ++n[r->arch_type];
    const uint32_t local = n[ARCH_TYPE_LOCAL], realtime = n[ARCH_TYPE_REALTIME],
                   sync = n[ARCH_TYPE_SYNC], async = n[ARCH_TYPE_ASYNC],
                   timely = n[ARCH_TYPE_TIMELY], remote = n[ARCH_TYPE_REMOTE],
                   raft = n[ARCH_TYPE_RAFT], learner = n[ARCH_TYPE_LEARNER],
                   subscribe = n[ARCH_TYPE_SUBSCRIBE];
    // The order of these tests decides which code is returned when several rules break. For
    // example, nine SYNC records together with a RAFT record return -977, not -855.
    if (sync > 8)
        return -977;
    if (raft > 0 && sync > 0) {
        arch_report("SYNC archive cannot exist with RAFT\n");
        return -855;
    }
    if (s->send_policy == 1 && remote > 0) {
        arch_report("Cannot configure ARCH_SEND_POLICY as 1 when in WSC\n");
        return -803;
    }
    if (local > 8)
        return -812;
    // Every kind of record other than local needs at least one local record, and each such rule
    // returns -811.
    if (sync > 0 && local == 0)
        return -811;
    if (async > 8)
        return -813;
    if (async > 0 && local == 0)
        return -811;
    // Realtime and timely are handled in exclusive branches. When both exist, only the realtime
    // branch runs, and it reaches -846 after its own count, local and raft tests.
    if (realtime > 0) {
        if (realtime > 8)
            return -814;
        if (local == 0)
            return -811;
        // 255 marks a system-wide wait_apply that is not set. When reached through
        // arch_cfg_sys_validate, s is g_arch and this runs before the record loop, so realtime
        // records still at 255 inherit 0 from here (and timely ones inherit 1 below) in
        // arch_cfg_validate.
        if (s->wait_apply == 255)
            s->wait_apply = 0;
        if (raft > 0) {
            arch_report("Can not configure realtime and raft arch at the same time\n");
            return -803;
        }
        if (timely > 0)
            return -846;
    } else if (timely > 0) {
        if (timely > 8)
            return -845;
        if (local == 0)
            return -811;
        if (s->wait_apply == 255)
            s->wait_apply = 1;
        if (raft > 0) {
            arch_report("Can not configure timely and raft arch at the same time\n");
            return -803;
        }
        if (s->send_policy == 1) {
            arch_report("Can not configure ARCH_SEND_POLICY as 1 for timely archive\n");
            return -803;
        }
    }
    if (remote > 0) {
        if (remote > 3)
            return -847;
        if (local == 0)
            return -811;
        if (raft > 0) {
            arch_report("Can not configure remote and raft arch at the same time\n");
            return -803;
        }
    }
    // The global RAFT settings are required only when RAFT records exist. LEARNER records alone do
    // not need them.
    if (raft > 0) {
        if (local == 0)
            return -811;
        int32_t rc = check_raft_globals(s);
        if (rc < 0)
            return rc;
    }
    // The limit is reported twice, once to ARCH_OUT and once to ARCH_LOG.
    if (learner > 9) {
        arch_say(ARCH_OUT, ELOG_ERROR,
                 "The number of LEARNER archive configurations cannot be more than 9.\n");
        arch_say(ARCH_LOG, ELOG_ERROR,
                 "The number of LEARNER archive configurations cannot be more than 9\n");
        return -853;
    }
    if (learner > 0 && local == 0)
        return -811;
    if (subscribe > 0) {
        // A subscribe record may only sit beside local records, and at most one subscribe record
        // is allowed.
        if (realtime + sync + async + timely + remote + raft + learner > 0)
            return -856;
        if (local == 0)
            return -811;
        if (subscribe > 1)
            return -858;
    }
    return 0;
}

// The caller must hold the arch lock. check_combinations runs first so the counts are vetted and
// the system wait_apply default is settled before any record reads it. Each record is then checked
// on its own and against the records after it, and check_members runs only when all records have
// passed.
int32_t sys_validate_locked(sess_ctx *sess, arch_cfg_sys_t *s, int32_t check_a, int32_t check_b)
{
    int32_t rc = check_combinations(s);
    if (rc < 0)
        return rc;
    bool standby = false;
    bool first_local_seen = false;
    // Counted once before the loop, so the REALTIME test below sees remote records at any place in
    // the list.
    const bool has_remote = arch_count(s, ARCH_TYPE_REMOTE) > 0;
    int32_t last = 0;
    for (arch_cfg *r = s->first; r != nullptr; r = r->next) {
        last = arch_cfg_validate(sess, r, check_a, check_b);
        if (last < 0)
            return last;
        // An empty dest is skipped, because records with several instances have their dest cleared
        // by arch_cfg_inst_dests_validate.
        if (arch_eq(r->dest, arch_self_inst()) && r->dest[0] != '\0') {
            arch_report("Config error in [%s], ARCH_DEST cannot be self instance.\n", r->name);
            return -803;
        }
        // Every type value from REALTIME to LEARNER marks the configuration as having a standby
        // destination. Under MPP, TIMELY and REMOTE records are refused.
        if (r->arch_type >= ARCH_TYPE_REALTIME && r->arch_type <= ARCH_TYPE_LEARNER) {
            if (arch_par(WVINI_IDX_MPP_INI) == 1 &&
                (r->arch_type == ARCH_TYPE_TIMELY || r->arch_type == ARCH_TYPE_REMOTE))
                return -848;
            standby = true;
        }
        // Local and remote records share one set of dest names, compared with exact strcmp and
        // each pair once. Two remote records also need different timer_name values, which for
        // remote records hold the instance name that arch_cfg_validate looks up in wvmal.ini.
        if (r->arch_type == ARCH_TYPE_LOCAL || r->arch_type == ARCH_TYPE_REMOTE) {
            for (const arch_cfg *o = r->next; o != nullptr; o = o->next) {
                if (o->arch_type != ARCH_TYPE_LOCAL && o->arch_type != ARCH_TYPE_REMOTE)
                    continue;
                if (strcmp(o->dest, r->dest) == 0)
                    return -806;
                if (r->arch_type == ARCH_TYPE_REMOTE && o->arch_type == ARCH_TYPE_REMOTE &&
                    arch_eq(o->timer_name, r->timer_name))
                    return -806;
            }
        }
        // In a WPC system, RAFT and LEARNER records must leave all four placement fields at their
        // unset markers.
        if ((r->arch_type == ARCH_TYPE_RAFT || r->arch_type == ARCH_TYPE_LEARNER) &&
            is_wpc_sys() != 0 &&
            (r->center_id != 65535 || r->district_id != -1 || r->center_commit != -1 ||
             r->vote_priority != -1)) {
            arch_say(ARCH_OUT, ELOG_ERROR,
                     "Config error, cannot configure "
                     "ARCH_DISTRICT_ID/ARCH_CENTER_ID/ARCH_CENTER_COMMIT/ARCH_VOTE_PRIORITY in "
                     "WPC.\n");
            return -803;
        }
        // Only the first local record's hang flag is examined. A value other than 1 is reported
        // through elog_st_report and is not refused.
        if (r->arch_type == ARCH_TYPE_LOCAL && !first_local_seen) {
            first_local_seen = true;
            if (r->hang_flag != 1)
                elog_st_report(140, 2, r->name, int32_t(r->hang_flag));
        }
        if (has_remote && r->arch_type == ARCH_TYPE_REALTIME && r->wait_apply == 1) {
            arch_report("Archive [%s] is REALTIME type, and self is WSC cluster, not allowed to "
                        "set ARCH_WAIT_APPLY or WAIT_APPLY to 1.\n",
                        r->name);
            return -803;
        }
    }
    // Pairwise checks over RAFT and LEARNER records run only after every record has passed its own
    // checks.
    if ((rc = check_members(s)) < 0)
        return rc;
    // mal_cfg_inst_check_in_arch only writes warnings, and its result is not used. It runs when a
    // standby record exists, raft_cnt is 0 and no netsvr key is set.
    if (standby && arch_atomic_read(&s->raft_cnt) == 0 && arch_par(WVINI_IDX_NETSVR_SHM_KEY) == 0)
        mal_cfg_inst_check_in_arch(sess);
    if (is_wpc_sys() != 0 && (s->self_center_id != 65535 || s->self_district_id != -1 ||
                              s->self_vote_priority != -1 || s->self_center_commit != -1)) {
        arch_say(ARCH_OUT, ELOG_ERROR,
                 "Config error, cannot configure "
                 "SELF_DISTRICT_ID/SELF_CENTER_ID/SELF_CENTER_COMMIT/SELF_VOTE_PRIORITY in WPC.\n");
        return -803;
    }
    // The result of the last record's check, which is 0 for an empty list.
    return last;
}

} // namespace

extern "C" {

// Writes a printable form of a login text into out. When capacity is above 0, out always holds a
// terminated string, possibly empty. A capacity of 0 writes nothing.
void arch_cfg_subscribe_display(const char *login, char *out, size_t capacity)
{
    if (capacity == 0)
        return;
    out[0] = '\0';
    if (login == nullptr || login[0] == '\0')
        return;
    char user[129], password[129], server[129];
    uid_ext ext;
    utl_init_uid_ext(&ext);
    uint8_t state = 0;
    if (utl_resolve_userid_low(login, user, password, server, &ext, &state) != 0) {
        // Nothing of a text that cannot be parsed is shown: it may hold the
        // password anywhere.
        snprintf(out, capacity, "(login text)");
        return;
    }
    // The password is cleared from the stack as soon as parsing succeeds. Only the user, and the
    // server when one is given, are written to out.
    memset(password, 0, sizeof password);
    if (server[0] != '\0')
        snprintf(out, capacity, "%s@%s", user, server);
    else
        snprintf(out, capacity, "%s", user);
}

int32_t arch_cfg_check_dest_validate(arch_cfg_sys_t *sys, const char *text, uint16_t type)
{
    if (text == nullptr)
        return -951;
    // Local, remote and type 0 texts may be up to 256 characters, other types up to 128. The tests
    // run in order: self instance (-952), then a dest already used by a record in sys (-806), then
    // pathname form for local and remote (-958).
    size_t max = (type == ARCH_TYPE_REMOTE || type == ARCH_TYPE_LOCAL || type == 0) ? 256 : 128;
    if (strlen(text) > max)
        return -951;
    if (arch_eq(text, arch_self_inst())) {
        arch_say(ARCH_OUT, ELOG_ERROR, "archive_dest can not be self instance!\n");
        return -952;
    }
    if (arch_cfg_find_by_dest_low_without_enter(sys, text) != nullptr)
        return -806;
    if ((type == ARCH_TYPE_LOCAL || type == ARCH_TYPE_REMOTE) && is_valid_pathname(text, 0) == 0) {
        arch_say(ARCH_OUT, ELOG_ERROR, "%s arch dest path %s Invalid!\n",
                 type == ARCH_TYPE_LOCAL ? "Local" : "Remote", text);
        return -958;
    }
    return 0;
}

// Cuts *cursor at its first '/' and copies that piece into out, which must hold 129 bytes. Example
// "A/B": the first call gives "A" and leaves the cursor at "B"; the second gives "B" and sets the
// cursor to null. A trailing slash yields an empty final piece.
int32_t arch_cfg_calc_next_inst_dest(const char **cursor, char *out)
{
    const char *p = *cursor;
    const char *slash = strchr(p, '/');
    size_t n = slash != nullptr ? size_t(slash - p) : strlen(p);
    // A piece over 128 characters empties out and leaves *cursor where it was.
    if (n > 128) {
        out[0] = '\0';
        return -951;
    }
    memcpy(out, p, n);
    out[n] = '\0';
    *cursor = slash != nullptr ? slash + 1 : nullptr;
    return 0;
}

// Splits a '/'-separated dest text into upper-cased instance names. A null text sets the count to
// 0 and leaves dest alone. One instance is copied back into dest; several clear dest, which
// arch_cfg_validate accepts because inst_count is then above 1.
int32_t arch_cfg_inst_dests_validate(arch_cfg_sys_t *sys, arch_cfg *r, const char *text)
{
    if (text == nullptr) {
        r->inst_count = 0;
        return 0;
    }
    const char *cursor = text;
    char piece[129];
    uint32_t n = 0;
    while (cursor != nullptr) {
        int32_t rc = arch_cfg_calc_next_inst_dest(&cursor, piece);
        if (rc < 0)
            return rc;
        // An empty name ("a//b", "/a") names no instance, and would match
        // every record whose list is not filled yet.
        if (piece[0] == '\0') {
            arch_say(ARCH_OUT, ELOG_ERROR, "ARCH_DEST %s holds an empty instance name\n", text);
            return -808;
        }
        // Each piece is checked as a dest with the record's own type, so a piece that names this
        // instance or an existing dest is refused.
        if ((rc = arch_cfg_check_dest_validate(sys, piece, r->arch_type)) < 0)
            return rc;
        if (strlen(piece) > ARCH_INST_NAME_LEN) {
            arch_say(ARCH_OUT, ELOG_ERROR, "ARCH_DEST name %s too long(max %d)\n", piece,
                     ARCH_INST_NAME_LEN);
            return -808;
        }
        // The count is tested before the store, so one piece more than ARCH_MAX_INST returns -961
        // without writing past inst_names.
        if (n >= ARCH_MAX_INST)
            return -961;
        // Upper-casing happens after validation, so the checks above saw the text in its given
        // case.
        wv_strupr(piece);
        memcpy(r->inst_names[n], piece, strlen(piece) + 1);
        ++n;
    }
    r->inst_count = uint8_t(n);
    if (n == 1)
        memcpy(r->dest, r->inst_names[0], strlen(r->inst_names[0]) + 1);
    else
        r->dest[0] = '\0';
    return 0;
}

// The login text is parsed, and the password buffer is cleared whether or not parsing succeeded. A
// server without a colon is either "localhost", which is accepted, or a service name resolved by
// arch_cfg_check_subscb_svc.
int32_t arch_cfg_check_subscb_dest(sess_ctx *sess, const char *text)
{
    if (text == nullptr || text[0] == '\0')
        return -808;
    char user[129], password[129], server[129];
    uid_ext ext;
    utl_init_uid_ext(&ext);
    uint8_t state = 0;
    int32_t bad = utl_resolve_userid_low(text, user, password, server, &ext, &state);
    memset(password, 0, sizeof password);
    if (bad != 0)
        return -803;
    const char *colon = strrchr(server, ':');
    if (colon == nullptr) {
        if (strcasecmp(server, "localhost") == 0)
            return 0;
        return arch_cfg_check_subscb_svc(sess, server);
    }
    const char *port_text = colon + 1;
    uint32_t port = 0;
    // The last colon splits host from port. The port text must have at least two characters and be
    // a number up to 65535, so "h:5" gives -838 and "h:5236" passes unless it is this instance.
    if (strlen(port_text) < 2 || !read_port(port_text, &port))
        return -838;
    std::string host(server, size_t(colon - server));
    if (is_self_address(host, port))
        return -952;
    return 0;
}

// Searches every configured service whose name matches case-insensitively. -808 stays the result
// when none matches. Each matching service's comma list is scanned entry by entry as host[:port],
// and the first error ends the search.
int32_t arch_cfg_check_subscb_svc(sess_ctx *, const char *service)
{
    if (service == nullptr || service[0] == '\0')
        return -808;
    conf_global_conf conf;
    conf_get_global_conf_value(CONF_OPT_WPI, &conf);
    int32_t rc = -808;
    for (const conf_svc_node *s = conf.services.head; s != nullptr; s = s->next) {
        if (s->name == nullptr || strcasecmp(s->name, service) != 0)
            continue;
        // The first match turns -808 into 0. Later matches are scanned only while the result is
        // still 0.
        if (rc == -808)
            rc = 0;
        const char *list = s->addr_list != nullptr ? s->addr_list : "";
        const char *p = list;
        // After an entry sets -952, the loop ends at the next test of rc even when more entries
        // follow.
        while (rc == 0) {
            const char *comma = strchr(p, ',');
            const char *end = comma != nullptr ? comma : p + strlen(p);
            std::string entry(p, size_t(end - p));
            size_t colon = entry.rfind(':');
            uint32_t port = 5236;
            std::string host;
            if (colon != std::string::npos) {
                std::string pt = trimmed(entry.data() + colon + 1, entry.data() + entry.size());
                if (!read_port(pt.c_str(), &port)) {
                    rc = -838;
                    break;
                }
                host = trimmed(entry.data(), entry.data() + colon);
            } else {
                host = trimmed(entry.data(), entry.data() + entry.size());
            }
            if (is_self_address(host, port))
                rc = -952;
            if (comma == nullptr)
                break;
            p = comma + 1;
        }
        if (rc < 0)
            break;
    }
    // Every path leaves the loops through break, so the configuration is destroyed once before
    // returning.
    conf_destroy_global_conf(&conf);
    return rc;
}

// Returns 1 for a usable path and 0 otherwise. When check_b is 0, an ASM path is accepted with no
// further tests. An OS temporary directory is refused, and a missing directory is usable only if
// it can be created.
int32_t arch_cfg_check_local_path_validate(const char *path, int32_t check_b)
{
    if (path == nullptr || strlen(path) > ARCH_DEST_LEN)
        return 0;
    if (check_b == 0 && os_file_path_is_asm(path) != 0)
        return 1;
    if (ini_path_is_os_tmpdir(path, 0) != 0) {
        arch_say(ARCH_OUT, ELOG_ERROR, "arch_cfg_check_local_path_validate is tmp directory[%s]\n",
                 path);
        return 0;
    }
    if (os_dir_is_exist(path) != 0)
        return 1;
    return os_dir_create(path) != 0 ? 1 : 0;
}

int32_t arch_cfg_local_dest_check(sess_ctx *, const char *path, int32_t check_b)
{
    if (path == nullptr || path[0] == '\0')
        return 0;
    if (arch_cfg_check_local_path_validate(path, check_b) == 0)
        return 0;
    // An ASM path was already accepted above when check_b is 0, so no probe file is written for
    // it.
    if (check_b == 0 && os_file_path_is_asm(path) != 0)
        return 1;
    // Writes a probe file up to 31 times, pausing between attempts but not after the last. At the
    // default 100 ms that is at most 30 pauses, about 3 seconds. Setting g_probe_pause_ms to 0
    // skips every pause.
    for (int attempt = 0; attempt < 31; ++attempt) {
        char probe[600];
        // The name mixes the process id with the tick count, so a retry after a pause usually
        // tries a new name.
        snprintf(probe, sizeof probe, "%s%s.ARCHIVE_%x_%d.DAT", path, "/",
                 unsigned(getpid()) ^ 0x5a17u, int32_t(wv_get_tick_count()));
        os_file_handle h = os_file_create_with_init(nullptr, probe, 4096, 0, 1);
        if (h != OS_FILE_INVALID_HANDLE) {
            os_file_close(h);
            // A successful probe is closed and deleted, leaving the directory as it was found.
            os_file_delete(probe);
            return 1;
        }
        if (attempt < 30 && arch_seam::g_probe_pause_ms != 0)
            usleep(arch_seam::g_probe_pause_ms * 1000u);
    }
    return 0;
}

// Without ARCH_INI every record passes. Otherwise MAL must be configured, each instance name must
// be in the MAL configuration, and timely records also need that site's host and port. The loop is
// bounded by ARCH_MAX_INST as well as inst_count.
int32_t arch_cfg_inst_check_in_mal(sess_ctx *, const arch_cfg *r, uint16_t type)
{
    if (arch_par(WVINI_IDX_ARCH_INI) == 0)
        return 0;
    if (arch_par(WVINI_IDX_MAL_INI) == 0) {
        arch_say(ARCH_OUT, ELOG_ERROR, "Mal sys not configured, please check MAL_INI in wv.ini\n");
        return -9501;
    }
    for (uint32_t i = 0; i < r->inst_count && i < ARCH_MAX_INST; ++i) {
        mal_cfg *site = mal_cfg_get_by_inst_name(r->inst_names[i]);
        if (site == nullptr) {
            arch_say(ARCH_OUT, ELOG_ERROR, "Instance %s cannot find in wvmal.ini\n",
                     r->inst_names[i]);
            return -808;
        }
        if (type == ARCH_TYPE_TIMELY && (site->inst_host[0] == '\0' || site->inst_port == 0)) {
            arch_say(ARCH_OUT, ELOG_ERROR,
                     "Timely arch %s has not configured MAL_INST_HOST or MAL_INST_PORT in "
                     "wvmal.ini\n",
                     r->inst_names[i]);
            return -9501;
        }
    }
    return 0;
}

// Without ARCH_INI every record passes. Otherwise the netsvr configuration must be initialised,
// and each instance name must be found there.
int32_t arch_cfg_inst_check_in_netsvr(sess_ctx *, const arch_cfg *r)
{
    if (arch_par(WVINI_IDX_ARCH_INI) == 0)
        return 0;
    if (netsvr_cfg_sys_inited() == 0) {
        arch_say(ARCH_OUT, ELOG_ERROR, "Netsvr cfg sys not inited\n");
        return -11211;
    }
    for (uint32_t i = 0; i < r->inst_count && i < ARCH_MAX_INST; ++i) {
        if (netusr_cfg_find_id_by_name(r->inst_names[i], nullptr) == -1) {
            arch_say(ARCH_OUT, ELOG_ERROR, "Instance %s cannot find on netsvr\n", r->inst_names[i]);
            return -808;
        }
    }
    return 0;
}

// A null record passes. The common tests run in order (dest present, path form, send delay,
// failover, standby apply), then the per-type branch. The branch may change the record: wait_apply
// and failover left at 255 are settled here.
int32_t arch_cfg_validate(sess_ctx *sess, arch_cfg *r, int32_t check_a, int32_t check_b)
{
    if (r == nullptr)
        return 0;
    // An empty dest is accepted only when arch_cfg_inst_dests_validate has stored more than one
    // instance.
    if (r->dest[0] == '\0' && r->inst_count <= 1) {
        if (r->arch_type == ARCH_TYPE_REMOTE)
            arch_report("ARCH_INCOMING_PATH not configured in archive %s.\n", r->name);
        else
            arch_report("ARCH_DEST not configured in archive %s.\n", r->name);
        return -808;
    }
    if (r->arch_type == ARCH_TYPE_LOCAL || r->arch_type == ARCH_TYPE_REMOTE) {
        std::string sample = sample_name(r);
        // The built sample name must fit ARCH_DEST_LEN and be a valid pathname, so a dest close to
        // the limit is refused once the name and suffix are added.
        if (sample.size() > ARCH_DEST_LEN || is_valid_pathname(sample.c_str(), 1) == 0) {
            arch_report("ARCH_DEST name %s too long(max %d)\n", r->dest, ARCH_DEST_LEN);
            return -808;
        }
        if (os_file_path_is_wfs(r->dest) != 0) {
            arch_report("WFS path is not supported for ARCH_DEST(%s)\n", r->dest);
            return -808;
        }
    }
    // A send delay is allowed only for ASYNC and SUBSCRIBE records.
    if (r->send_delay != 0 && r->arch_type != ARCH_TYPE_ASYNC &&
        r->arch_type != ARCH_TYPE_SUBSCRIBE) {
        arch_report("ARCH_SEND_DELAY is only supported for async archive type\n");
        return -808;
    }
    // 255 is the unset failover marker. Any other value is allowed only on realtime and timely
    // records.
    if (r->arch_type != ARCH_TYPE_REALTIME && r->arch_type != ARCH_TYPE_TIMELY &&
        arch_atomic_read(&r->failover) != 255) {
        arch_report("Only realtime or timely archive can configure ARCH_FAILOVER\n");
        return -802;
    }
    if ((r->arch_type == ARCH_TYPE_LOCAL || r->arch_type == ARCH_TYPE_REMOTE ||
         r->arch_type == ARCH_TYPE_LEARNER || r->arch_type == ARCH_TYPE_SUBSCRIBE) &&
        r->standby_apply != 0) {
        arch_report("Only realtime/timely/sync/async/raft archive can configure "
                    "ARCH_STANDBY_APPLY\n");
        return -803;
    }
    int32_t rc;
    switch (r->arch_type) {
    case ARCH_TYPE_LOCAL:
        // The sizes first: a file size out of range is refused as such, not
        // as a lack of space for it.
        if ((rc = check_sizes(r, true)) < 0)
            return rc;
        return check_dir_space(sess, r, check_b, false);
    case ARCH_TYPE_REALTIME:
    case ARCH_TYPE_TIMELY:
        // wait_apply is taken from the record, then from g_arch, then defaults to 1 for timely and
        // 0 for realtime.
        if (r->wait_apply == 255) {
            r->wait_apply = g_arch.wait_apply;
            if (r->wait_apply == 255)
                r->wait_apply = r->arch_type == ARCH_TYPE_TIMELY ? 1 : 0;
        }
        if (r->arch_type == ARCH_TYPE_REALTIME && r->inst_count > 1 && r->wait_apply == 1) {
            arch_report("Archive [%s] is REALTIME type, and archive dest is WSC cluster, not "
                        "allowed to set ARCH_WAIT_APPLY or WAIT_APPLY to 1.\n",
                        r->name);
            return -803;
        }
        if (arch_atomic_read(&r->failover) == 255)
            arch_atomic_write(&r->failover, 0);
        return instance_check(sess, r);
    case ARCH_TYPE_SYNC:
        // SYNC dests are limited to the length of an instance name, and the error goes both to
        // ARCH_OUT and ARCH_LOG.
        if (strlen(r->dest) > ARCH_INST_NAME_LEN) {
            arch_say(ARCH_OUT, ELOG_ERROR, "ARCH_DEST name %s too long(max %d)\n", r->dest,
                     ARCH_INST_NAME_LEN);
            arch_say(ARCH_LOG, ELOG_ERROR, "ARCH_DEST name %s too long(max %d)", r->dest,
                     ARCH_INST_NAME_LEN);
            return -808;
        }
        if (arch_par(WVINI_IDX_ARCH_INI) != 0 && arch_par(WVINI_IDX_MAL_INI) == 0 &&
            arch_par(WVINI_IDX_NETSVR_SHM_KEY) == 0) {
            arch_report("Mal sys or Npi sys not configured, MAL_INI not configured in wv.ini or "
                        "NETSVR_SHM_KEY not configured in wv.ini\n");
            return -9501;
        }
        return instance_check(sess, r);
    case ARCH_TYPE_ASYNC:
        if (r->timer_name[0] == '\0') {
            arch_report("Archive [%s] is ASYNC type, but not configured timer ARCH_TIMER_NAME in "
                        "wvarch.ini.\n",
                        r->name);
            return -803;
        }
        if (check_a == 1 && ntimer_cfg_find_by_name(r->timer_name) == nullptr) {
            arch_report("Archive [%s] is ASYNC type, but timer %s not found, please check "
                        "wvtimer.ini configuration and TIMER_INI in wv.ini.\n",
                        r->name, r->timer_name);
            return -823;
        }
        if (r->send_delay > 1440) {
            arch_report("Archive [%s] is ASYNC type, but ARCH_SEND_DELAY is not valid value in "
                        "wvarch.ini.\n",
                        r->name);
            return -971;
        }
        return instance_check(sess, r);
    case ARCH_TYPE_REMOTE:
        // The space and directory check runs before the MAL tests. timer_name holds the instance
        // name for remote records, and sizes are checked without the hang flag.
        if ((rc = check_dir_space(sess, r, check_b, true)) < 0)
            return rc;
        if (arch_par(WVINI_IDX_ARCH_INI) != 0 && arch_par(WVINI_IDX_MAL_INI) == 0) {
            arch_report("Mal sys not configured, please check MAL_INI in wv.ini\n");
            return -9501;
        }
        if (r->timer_name[0] == '\0') {
            arch_report("ARCH_DEST instance name is not configured\n");
            return -808;
        }
        if (strlen(r->timer_name) > ARCH_INST_NAME_LEN) {
            arch_report("ARCH_DEST name %s too long(max %d)\n", r->timer_name, ARCH_INST_NAME_LEN);
            return -808;
        }
        if (arch_par(WVINI_IDX_ARCH_INI) != 0 &&
            mal_cfg_get_by_inst_name(r->timer_name) == nullptr) {
            arch_report("Instance %s cannot find in wvmal.ini\n", r->timer_name);
            return -808;
        }
        return check_sizes(r, false);
    case ARCH_TYPE_RAFT:
    case ARCH_TYPE_LEARNER:
        return validate_raft(r);
    case ARCH_TYPE_SUBSCRIBE:
        return validate_subscribe(r, check_a);
    default:
        arch_report("Invalid ARCH_TYPE in archive %s ", r->name);
        return -807;
    }
}

// Takes the arch lock for the whole validation. On success, a system wait_apply still at 255
// becomes 0; on failure it is left as it was.
int32_t arch_cfg_sys_validate(sess_ctx *sess, int32_t check_a, int32_t check_b)
{
    arch_cfg_sys_enter();
    int32_t rc = sys_validate_locked(sess, &g_arch, check_a, check_b);
    if (rc >= 0 && g_arch.wait_apply == 255)
        g_arch.wait_apply = 0;
    arch_cfg_sys_exit();
    return rc;
}

int32_t mal_cfg_inst_check_in_arch(sess_ctx *)
{
    if (arch_par(WVINI_IDX_ARCH_INI) == 0)
        return 0;
    if (arch_par(WVINI_IDX_MAL_INI) == 0) {
        arch_say(ARCH_OUT, ELOG_ERROR, "Mal sys not configured, please check MAL_INI in wv.ini\n");
        return -9501;
    }
    // The MAL lock is held while its sites are read. Each site other than this instance that no
    // arch record names as a dest gives a warning only, never an error.
    mal_cfg_sys_enter();
    mal_cfg_sys_t *m = mal_cfg_sys_get();
    for (uint32_t i = 0; i < m->count && i < MAL_CFG_MAX_SITES; ++i) {
        const mal_cfg *site = &m->sites[i];
        if (arch_eq(site->inst_name, arch_self_inst()))
            continue;
        if (arch_cfg_find_by_dest_low_without_enter(&g_arch, site->inst_name) == nullptr)
            arch_say(ARCH_LOG, ELOG_WARNING,
                     "Instance(%s) not configured in local wvarch.ini, if it is not in data watch "
                     "system, you can ignore this warnning info!",
                     site->inst_name);
    }
    mal_cfg_sys_exit();
    return 0;
}

int32_t arch_cfg_sys_check_low(int32_t mode)
{
    // Refused only in mode 2 when SYNC records exist and there is no REALTIME or TIMELY record.
    if (mode == 2 && arch_count(&g_arch, ARCH_TYPE_SYNC) > 0 &&
        arch_count(&g_arch, ARCH_TYPE_REALTIME) == 0 &&
        arch_count(&g_arch, ARCH_TYPE_TIMELY) == 0) {
        arch_report("Can not configure sync arch on SYNC or ASYNC standby database\n");
        return -807;
    }
    return 0;
}

int32_t arch_cfg_check_standby_wait(int32_t mode)
{
    arch_cfg_sys_enter();
    bool apply = false;
    // Any record with standby_apply 1 turns the check on. Without one, the result is 0.
    for (const arch_cfg *r = g_arch.first; r != nullptr; r = r->next)
        if (r->standby_apply == 1)
            apply = true;
    int32_t result = 0;
    // Mode 1 gives 1. Otherwise REALTIME or TIMELY records give 0, and ASYNC records alone give 1,
    // so a set of ASYNC and LOCAL records with standby_apply in mode 0 returns 1.
    if (apply) {
        if (mode == 1)
            result = 1;
        else if (arch_count(&g_arch, ARCH_TYPE_REALTIME) + arch_count(&g_arch, ARCH_TYPE_TIMELY) >
                 0)
            result = 0;
        else if (arch_count(&g_arch, ARCH_TYPE_ASYNC) > 0)
            result = 1;
    }
    arch_cfg_sys_exit();
    return result;
}

} // extern "C"
