// RAFT membership kept in the archive configuration: the node's own member
// settings as global keys, every other member as a RAFT or LEARNER
// destination. Most changes hand the new file text back instead of writing
// the file; the host writes it with arch_cfg_sys_write_by_rec.
#include <stdio.h>
#include <string.h>

#include <string>

#include "cfg_dll/arch/arch_internal.h"
#include "wv/elog.h"
#include "wv/os_mem.h"

namespace
{

// An add of a RAFT member is refused with -850 once this many RAFT records exist, so at most 8 are
// added through arch_cfg_add_learner_or_raft.
constexpr uint32_t kMaxRaft = 8;
// Same rule for LEARNER records, with -853: a ninth may be added and a tenth is refused.
constexpr uint32_t kMaxLearner = 9;

// True for the two member types only; LOCAL, SYNC and the other destination types are not members
// here.
bool is_member(const arch_cfg *r)
{
    return r->arch_type == ARCH_TYPE_RAFT || r->arch_type == ARCH_TYPE_LEARNER;
}

// Tells the node's own name apart from its peers; the node's own settings are kept in g_arch's own
// fields, not in a record.
bool is_self(const char *member)
{
    return arch_eq(member, arch_self_inst());
}

// Emptied first so that every early return leaves an empty string, never text left from an earlier
// call.
void empty_text(char *text, size_t capacity)
{
    if (text != nullptr && capacity > 0)
        text[0] = '\0';
}

// With no buffer nothing is built and 0 is returned; otherwise the whole model is serialized into
// the buffer and the serializer's code comes back.
int32_t build_text(char *text, size_t capacity)
{
    if (text == nullptr || capacity == 0)
        return 0;
    return arch_cfg_sys_write_to_rec(text, capacity);
}

// Caller holds the lock. Unlink comes before destroy and free so the list never points at freed
// memory; afterwards r->next may not be read, so loops either save the next pointer first or stop
// at once.
void remove_record(arch_cfg *r)
{
    arch_list_unlink(&g_arch, r);
    arch_cfg_destroy(r);
    os_free(r);
}

// Puts each of the node's own member settings back to its unset marker: 65535 for the ids, -1 for
// district, priority and commit, and 0 for the counts and the port. Caller holds the lock.
void clear_own_settings_locked()
{
    arch_atomic_write(&g_arch.raft_cnt, 0);
    g_arch.raft_hb_interval = 0;
    g_arch.xmal_port = 0;
    // Not set, so the rewritten file leaves the key out and reads back the
    // same (a 0 is a value of its own).
    arch_atomic_write(&g_arch.raft_vote_interval, 0xFFFFFFFFu);
    g_arch.xmal_hb_interval = 0xFFFFFFFFu;
    g_arch.xmal_ip[0] = '\0';
    g_arch.raft_self_id = 65535;
    g_arch.raft_pkg_interval = 0;
    g_arch.self_center_id = 65535;
    g_arch.self_district_id = -1;
    g_arch.self_vote_priority = -1;
    g_arch.self_center_commit = -1;
}

// Returns the first record in list order whose dest matches; any_type true also accepts
// destinations that are neither RAFT nor LEARNER. The lock is not taken here.
arch_cfg *member_by_dest(const char *member, bool any_type)
{
    for (arch_cfg *r = g_arch.first; r != nullptr; r = r->next)
        if ((any_type || is_member(r)) && arch_eq(r->dest, member))
            return r;
    return nullptr;
}

} // namespace

extern "C" {

// Returns 0 or the first failure, with the checks run in the order shown. The list is read without
// taking the lock; arch_cfg_add_learner_or_raft holds it during the call. The section name is
// longer than the member, e.g. a 125-character member gives a 133-character section and -951.
int32_t arch_cfg_validate_raft_info(const char *section_name, const char *member, const char *ip,
                                    uint16_t port, uint16_t dest_id)
{
    // The section name must read back: the reader takes at most 128 characters.
    if (strlen(member) > 128 || strlen(section_name) > 128) {
        arch_say(ARCH_LOG, ELOG_ERROR, "Add learner failed, arch_dest[%s] is too long.\n", member);
        return -951;
    }
    if (is_self(member)) {
        arch_say(ARCH_LOG, ELOG_ERROR,
                 "Add learner failed, arch_dest[%s] can not be self instance.\n", member);
        return -952;
    }
    // Refused when the new member would reuse this node's own address and port.
    if (arch_eq(ip, g_arch.xmal_ip) && port == g_arch.xmal_port) {
        arch_say(ARCH_LOG, ELOG_ERROR,
                 "Add learner[%s] failed, has same ARCH_DEST_IP(%s) and ARCH_DEST_PORT(%d) in "
                 "wvarch.ini\n",
                 member, ip, port);
        return -803;
    }
    // The new id must also differ from this node's own RAFT id.
    if (dest_id == g_arch.raft_self_id) {
        arch_say(ARCH_LOG, ELOG_ERROR,
                 "Add learner[%s] failed, has same ARCH_DEST_ID(%d) in wvarch.ini\n", member,
                 dest_id);
        return -803;
    }
    // The section-name clash is tested on every record, before the type test below.
    for (const arch_cfg *r = g_arch.first; r != nullptr; r = r->next) {
        if (arch_eq(r->name, section_name)) {
            arch_say(ARCH_LOG, ELOG_ERROR,
                     "Add learner[%s] failed, has same subname(%s) in wvarch.ini\n", member,
                     section_name);
            return -801;
        }
        if (is_member(r)) {
            if (arch_eq(r->dest, member)) {
                arch_say(ARCH_LOG, ELOG_ERROR,
                         "Add learner[%s] failed, has same ARCH_DEST(%s) in wvarch.ini\n", member,
                         member);
                return -806;
            }
            if (arch_eq(r->dest_ip, ip) && r->dest_port == port) {
                arch_say(ARCH_LOG, ELOG_ERROR,
                         "Add learner[%s] failed, has same ARCH_DEST_IP(%s) and "
                         "ARCH_DEST_PORT(%d) in wvarch.ini\n",
                         member, ip, port);
                return -803;
            }
            if (r->dest_id == dest_id) {
                arch_say(ARCH_LOG, ELOG_ERROR,
                         "Add learner[%s] failed, has same ARCH_DEST_ID(%d) in wvarch.ini\n",
                         member, dest_id);
                return -803;
            }
        } else if (r->arch_type != ARCH_TYPE_LOCAL) {
            return -803;
        }
    }
    return 0;
}

// On success the record is linked into the list, which then owns it, and is also handed out in
// out_record. text receives the model built while the lock is still held, so it includes the new
// member.
int32_t arch_cfg_add_learner_or_raft(sess_ctx *sess, const char *member, const char *ip,
                                     uint16_t port, uint16_t dest_id, uint16_t center_id,
                                     uint16_t type, arch_cfg **out_record, char *text,
                                     size_t capacity)
{
    empty_text(text, capacity);
    if (out_record != nullptr)
        *out_record = nullptr;
    // Checked before the lock is taken: a null member or ip, or a type other than RAFT or LEARNER,
    // gives -803.
    if (member == nullptr || ip == nullptr || (type != ARCH_TYPE_RAFT && type != ARCH_TYPE_LEARNER))
        return -803;
    arch_cfg_sys_enter();
    int32_t rc = 0;
    // Limits come before validation; e.g. with 8 RAFT records an added ninth gives -850 and no
    // other check runs.
    if (type == ARCH_TYPE_LEARNER && arch_count(&g_arch, ARCH_TYPE_LEARNER) >= kMaxLearner) {
        arch_say(ARCH_LOG, ELOG_ERROR,
                 "Add learner failed, the number of Learner archive is over %d, please check "
                 "wvarch.ini configuration!",
                 9);
        rc = -853;
    } else if (type == ARCH_TYPE_RAFT && arch_count(&g_arch, ARCH_TYPE_RAFT) >= kMaxRaft) {
        arch_say(ARCH_LOG, ELOG_ERROR,
                 "Add RAFT failed, the number of raft archive is over %d, please check wvarch.ini "
                 "configuration!",
                 9);
        rc = -850;
    }
    // e.g. member "N2" gives the section "ARCHIVE_N2", which must not already name any record.
    std::string section = std::string("ARCHIVE_") + member;
    if (rc == 0)
        rc = arch_cfg_validate_raft_info(section.c_str(), member, ip, port, dest_id);
    arch_cfg *r = nullptr;
    // The address length is tested after validation, so validation's codes take precedence.
    if (rc >= 0 && strlen(ip) > ARCH_IP_LEN) {
        arch_say(ARCH_LOG, ELOG_ERROR, "IP length invalid!");
        rc = -2158;
    }
    if (rc >= 0) {
        r = arch_new_record(section.c_str());
        if (r == nullptr) {
            arch_say(ARCH_LOG, ELOG_ERROR, "Add learner failed, out of memory!");
            rc = -503;
        }
    }
    if (rc >= 0) {
        r->arch_type = type;
        arch_copy(r->dest, sizeof r->dest, member);
        arch_copy(r->dest_ip, sizeof r->dest_ip, ip);
        r->dest_port = port;
        r->dest_id = dest_id;
        r->center_id = center_id;
        // A record refused here was never linked, so it is freed with os_free without
        // arch_cfg_destroy.
        rc = arch_cfg_validate(sess, r, 0, 0);
        if (rc < 0) {
            os_free(r);
            r = nullptr;
        }
    }
    if (rc >= 0) {
        arch_list_append(&g_arch, r);
        int32_t trc = build_text(text, capacity);
        if (trc < 0)
            rc = trc;
    }
    arch_cfg_sys_exit();
    // out_record is filled only after the lock is released.
    if (r != nullptr && out_record != nullptr)
        *out_record = r;
    return rc;
}

// Promotes the listed LEARNER members to RAFT and reports their ids in out_ids, which must hold
// count entries; out_count counts only promotions, and only when both output pointers are given.
int32_t arch_cfg_change_learner_to_raft(uint32_t count, const char (*members)[129], char *text,
                                        size_t capacity, uint32_t *out_count, uint16_t *out_ids)
{
    empty_text(text, capacity);
    if (out_count != nullptr)
        *out_count = 0;
    arch_cfg_sys_enter();
    for (uint32_t i = 0; i < count; ++i) {
        char name[130];
        // The precision of 128 stops the read inside each 129-byte entry even when it has no
        // terminator.
        snprintf(name, sizeof name, "%.*s", 128, members[i]);
        // The node's own entry only clears its learner flag when it is set; it never appears in
        // out_ids.
        if (is_self(name)) {
            if (arch_atomic_read(&g_arch.raft_learner) == 1) {
                arch_atomic_write(&g_arch.raft_learner, 0);
                arch_say(ARCH_LOG, ELOG_INFO,
                         "arch_cfg_change_learner_to_raft, set raft_learner to FALSE.");
            }
            continue;
        }
        // Any destination type may match; a match that is already RAFT or is not a member is left
        // as it is.
        arch_cfg *r = member_by_dest(name, true);
        // An unknown name returns -953 at once with no text built; promotions made earlier in the
        // same call stay in memory.
        if (r == nullptr) {
            arch_cfg_sys_exit();
            arch_say(ARCH_LOG, ELOG_ERROR,
                     "arch_cfg_change_learner_to_raft, new node[%s] not found in arch cfg sys.",
                     name);
            return -953;
        }
        if (r->arch_type == ARCH_TYPE_LEARNER) {
            r->arch_type = ARCH_TYPE_RAFT;
            arch_say(ARCH_LOG, ELOG_INFO,
                     "arch_cfg_change_learner_to_raft, set dest[%s]'s arch_type from LEARNER to "
                     "RAFT.",
                     r->dest);
            if (out_count != nullptr && out_ids != nullptr)
                out_ids[(*out_count)++] = r->dest_id;
        }
    }
    // Built under the lock, so the text reflects every promotion made above.
    int32_t rc = build_text(text, capacity);
    arch_cfg_sys_exit();
    return rc;
}

// Drops each RAFT record whose dest matches none of the listed names, compared case-insensitively
// over at most 129 bytes; LEARNER and other records stay.
int32_t arch_cfg_change_to_new(uint32_t count, const char (*members)[129], char *text,
                               size_t capacity)
{
    empty_text(text, capacity);
    arch_cfg_sys_enter();
    arch_cfg *r = g_arch.first;
    while (r != nullptr) {
        // Saved before removal, since the record is freed.
        arch_cfg *next = r->next;
        if (r->arch_type == ARCH_TYPE_RAFT) {
            bool keep = false;
            for (uint32_t i = 0; i < count && !keep; ++i)
                keep = strncasecmp(r->dest, members[i], 129) == 0;
            if (!keep) {
                arch_say(ARCH_LOG, ELOG_INFO, "arch_cfg_change_to_new, delete arch dest[%s]",
                         r->dest);
                remove_record(r);
            }
        }
        r = next;
    }
    // e.g. three listed names, the node and two peers, give raft_cnt 2.
    int32_t rc = build_text(text, capacity);
    // The list names the node itself; an empty list leaves no member.
    arch_atomic_write(&g_arch.raft_cnt, count > 0 ? count - 1 : 0);
    arch_cfg_sys_exit();
    return rc;
}

// Removes the first LEARNER whose dest matches; the second argument is unused. The text is built
// even when nothing was removed, so a missing member is no error.
int32_t arch_cfg_delete_learner(const char *member, uint32_t, char *text, size_t capacity)
{
    empty_text(text, capacity);
    if (member == nullptr)
        return 0;
    arch_cfg_sys_enter();
    for (arch_cfg *r = g_arch.first; r != nullptr; r = r->next) {
        if (r->arch_type == ARCH_TYPE_LEARNER && arch_eq(r->dest, member)) {
            arch_say(ARCH_LOG, ELOG_INFO, "arch_cfg_delete_learner, delete arch dest[%s]", r->dest);
            remove_record(r);
            // The break is required: r was freed, so r->next may not be read.
            break;
        }
    }
    int32_t rc = build_text(text, capacity);
    arch_cfg_sys_exit();
    return rc;
}

// Removes one matching RAFT record in memory only: no text is built, no file is written, and 0 is
// returned whether or not a record was found.
int32_t arch_cfg_delete_raft(const char *member)
{
    if (member == nullptr)
        return 0;
    arch_cfg_sys_enter();
    for (arch_cfg *r = g_arch.first; r != nullptr; r = r->next) {
        if (r->arch_type == ARCH_TYPE_RAFT && arch_eq(r->dest, member)) {
            arch_say(ARCH_LOG, ELOG_INFO, "arch_cfg_delete_raft, delete arch dest[%s]", r->dest);
            remove_record(r);
            break;
        }
    }
    arch_cfg_sys_exit();
    return 0;
}

// Clears only the node's own settings; member records and the file are untouched.
int32_t arch_cfg_sys_delete_raft_info(void)
{
    arch_cfg_sys_enter();
    clear_own_settings_locked();
    arch_cfg_sys_exit();
    return 0;
}

// Zeroes raft_cnt before the lock is taken, then removes every RAFT and LEARNER record, clears the
// node's own settings and rewrites the file.
int32_t arch_delete_raft_info(void)
{
    arch_atomic_write(&g_arch.raft_cnt, 0);
    arch_cfg_sys_enter();
    arch_cfg *r = g_arch.first;
    while (r != nullptr) {
        // Saved before removal, since the record is freed.
        arch_cfg *next = r->next;
        if (is_member(r))
            remove_record(r);
        r = next;
    }
    clear_own_settings_locked();
    // Written under the lock, and its code returned: after the lock the writer
    // would read records others change meanwhile, or put an older text over a
    // newer one; a failed write is no success.
    int32_t rc = arch_write_file_locked();
    arch_cfg_sys_exit();
    return rc;
}

// Recomputes raft_cnt from the RAFT records alone; LEARNER records are not counted.
void arch_cfg_set_raft_cnt(void)
{
    arch_cfg_sys_enter();
    arch_atomic_write(&g_arch.raft_cnt, arch_count(&g_arch, ARCH_TYPE_RAFT));
    arch_cfg_sys_exit();
}

// Changes one member's address in memory without taking the lock and without writing the file. A
// null ip means an empty address; an over-long one gives -2158 before anything changes. An unknown
// member is ignored and still gives 0.
int32_t arch_cfg_update_raft_info(const char *member, const char *ip, uint16_t port)
{
    if (member == nullptr)
        return 0;
    const char *addr = ip != nullptr ? ip : "";
    if (strlen(addr) > ARCH_IP_LEN)
        return -2158;
    if (is_self(member)) {
        arch_copy(g_arch.xmal_ip, sizeof g_arch.xmal_ip, addr);
        g_arch.xmal_port = port;
        return 0;
    }
    arch_cfg *r = member_by_dest(member, false);
    if (r != nullptr) {
        arch_copy(r->dest_ip, sizeof r->dest_ip, addr);
        r->dest_port = port;
    }
    return 0;
}

// The settings are stored under the lock and validated after it is released; when validation fails
// every own setting is cleared, not restored to its earlier value, and the failure code is
// returned.
int32_t arch_cfg_sys_update_raft_info(sess_ctx *sess, uint32_t raft_hb_interval,
                                      uint32_t raft_vote_interval, uint32_t xmal_hb_interval,
                                      const char *xmal_ip, uint16_t xmal_port,
                                      uint32_t raft_self_id, uint16_t self_center_id)
{
    const char *addr = xmal_ip != nullptr ? xmal_ip : "";
    // A longer address would be written and then refused by the reader.
    if (strlen(addr) > ARCH_IP_LEN)
        return -2158;
    arch_cfg_sys_enter();
    arch_atomic_write(&g_arch.raft_vote_interval, raft_vote_interval);
    g_arch.raft_hb_interval = raft_hb_interval;
    g_arch.xmal_hb_interval = xmal_hb_interval;
    arch_copy(g_arch.xmal_ip, sizeof g_arch.xmal_ip, addr);
    g_arch.raft_self_id = raft_self_id;
    g_arch.xmal_port = xmal_port;
    g_arch.self_center_id = self_center_id;
    arch_cfg_sys_exit();
    int32_t rc = arch_cfg_sys_validate(sess, 0, 0);
    if (rc < 0)
        arch_cfg_sys_delete_raft_info();
    return rc;
}

void arch_cfg_sys_set_raft_vote_interval(uint32_t value)
{
    arch_cfg_sys_enter();
    arch_atomic_write(&g_arch.raft_vote_interval, value);
    arch_cfg_sys_exit();
}

uint32_t arch_cfg_sys_get_raft_hb_interval(void)
{
    // A plain read, without the lock.
    return g_arch.raft_hb_interval;
}

uint32_t arch_cfg_check_self_is_learner(void)
{
    // 1 while the node is a learner; arch_cfg_change_learner_to_raft sets it to 0.
    return arch_atomic_read(&g_arch.raft_learner);
}

// 0xFFFFFFFF means not found, and the lookup does not take the lock. The node's own id is cut to
// 16 bits, so an unset id comes back as 65535, not 0xFFFFFFFF.
uint32_t arch_cfg_find_dest_id_by_name(const char *member)
{
    if (member == nullptr)
        return 0xFFFFFFFFu;
    if (is_self(member))
        return uint16_t(g_arch.raft_self_id);
    const arch_cfg *r = member_by_dest(member, false);
    return r != nullptr ? r->dest_id : 0xFFFFFFFFu;
}

// Type 0 accepts either member type; any other type must equal the one found. The node itself
// passes for every type but LEARNER. Codes: -3872 for null or over 128 characters, -953 unknown,
// -3873 when LEARNER was asked and another type found, -3874 other mismatches, -3875 a non-member
// under type 0.
int32_t arch_cfg_check_raft_dest_validate(const char *member, uint16_t type)
{
    if (member == nullptr || strlen(member) > 128) {
        arch_say(ARCH_LOG, ELOG_ERROR,
                 "arch_cfg_check_raft_dest_validate, check dest[%s] too long, code:%d!",
                 member != nullptr ? member : "", -3872);
        return -3872;
    }
    if (is_self(member)) {
        if (type != ARCH_TYPE_LEARNER)
            return 0;
        arch_say(ARCH_LOG, ELOG_ERROR,
                 "arch_cfg_check_raft_dest_validate, arch[%s]'s type[%s] mismatch, code:%d!",
                 member, "LEARNER", -3874);
        return -3874;
    }
    arch_cfg_sys_enter();
    const arch_cfg *r = arch_cfg_find_by_dest_low_without_enter(&g_arch, member);
    // The type is copied while locked so the checks below never read the record after the lock is
    // dropped.
    uint16_t found = r != nullptr ? r->arch_type : 0;
    arch_cfg_sys_exit();
    if (r == nullptr) {
        arch_say(ARCH_LOG, ELOG_ERROR,
                 "arch_cfg_check_raft_dest_validate, arch_dest[%s] not exist, code:%d!", member,
                 -953);
        return -953;
    }
    if (type != 0) {
        if (found == type)
            return 0;
        int32_t code = type == ARCH_TYPE_LEARNER ? -3873 : -3874;
        arch_say(ARCH_LOG, ELOG_ERROR,
                 "arch_cfg_check_raft_dest_validate, arch[%s]'s type[%s] mismatch, code:%d!",
                 member, arch_cfg_get_arch_name_by_type(found), code);
        return code;
    }
    if (found == ARCH_TYPE_RAFT || found == ARCH_TYPE_LEARNER)
        return 0;
    arch_say(ARCH_LOG, ELOG_ERROR,
             "arch_cfg_check_raft_dest_validate, arch[%s]'s arch_type[%s] is invalid, code:%d!",
             member, arch_cfg_get_arch_name_by_type(found), -3875);
    return -3875;
}

// center_ids is indexed by member id and must hold at least 32 entries; ids of 32 and above are
// skipped, and entries not written keep their values. Peers count only when RAFT, committed (1)
// and with a center id set; the node itself needs only its commit flag.
void arch_cfg_get_raft_center_arr(int16_t *center_ids)
{
    arch_cfg_sys_enter();
    if (g_arch.self_center_commit == 1 && g_arch.raft_self_id < 32)
        center_ids[g_arch.raft_self_id] = int16_t(g_arch.self_center_id);
    for (const arch_cfg *r = g_arch.first; r != nullptr; r = r->next)
        if (r->arch_type == ARCH_TYPE_RAFT && r->center_commit == 1 && r->center_id != 65535 &&
            r->dest_id < 32)
            center_ids[r->dest_id] = int16_t(r->center_id);
    arch_cfg_sys_exit();
}

// 65535 and -1 mean leave that field as it is. A null or unknown member gives -968. The file is
// rewritten even when no field changed.
int32_t arch_cfg_update_raft_center_info(sess_ctx *, const char *member, uint16_t center_id,
                                         int32_t district_id, int32_t center_commit,
                                         int32_t vote_priority)
{
    if (member == nullptr)
        return -968;
    arch_cfg_sys_enter();
    if (is_self(member)) {
        if (center_id != 65535)
            g_arch.self_center_id = center_id;
        if (district_id != -1)
            g_arch.self_district_id = district_id;
        if (center_commit != -1)
            g_arch.self_center_commit = center_commit;
        if (vote_priority != -1)
            g_arch.self_vote_priority = vote_priority;
    } else {
        // Any destination type may take these settings, not only members.
        arch_cfg *r = member_by_dest(member, true);
        if (r == nullptr) {
            arch_cfg_sys_exit();
            return -968;
        }
        if (center_id != 65535)
            r->center_id = center_id;
        if (district_id != -1)
            r->district_id = district_id;
        if (center_commit != -1)
            r->center_commit = center_commit;
        if (vote_priority != -1)
            r->vote_priority = vote_priority;
    }
    // Under the lock with its code returned, as in arch_delete_raft_info.
    int32_t rc = arch_write_file_locked();
    arch_cfg_sys_exit();
    return rc;
}

uint16_t arch_cfg_get_self_center_id(void)
{
    // Read under the lock.
    arch_cfg_sys_enter();
    uint16_t v = g_arch.self_center_id;
    arch_cfg_sys_exit();
    return v;
}

// Sets the commit flag on the node itself and on every member whose center id matches; -3936 when
// none matches. The file is rewritten only when some flag actually changed, and then the write's
// code is returned.
int32_t arch_cfg_update_raft_center_commit(sess_ctx *, uint16_t center_id, int32_t center_commit)
{
    arch_cfg_sys_enter();
    bool found = false, changed = false;
    if (g_arch.self_center_id == center_id) {
        found = true;
        changed |= g_arch.self_center_commit != center_commit;
        g_arch.self_center_commit = center_commit;
    }
    for (arch_cfg *r = g_arch.first; r != nullptr; r = r->next) {
        if (is_member(r) && r->center_id == center_id) {
            found = true;
            changed |= r->center_commit != center_commit;
            r->center_commit = center_commit;
        }
    }
    int32_t rc = found ? 0 : -3936;
    // Under the lock with its code returned, as in arch_delete_raft_info.
    if (changed)
        rc = arch_write_file_locked();
    arch_cfg_sys_exit();
    return rc;
}

} // extern "C"
