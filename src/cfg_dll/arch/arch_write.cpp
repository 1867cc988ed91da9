// Writing wvarch.ini back from the model, whole, and its numbered backups.
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "cfg_dll/arch/arch_internal.h"
#include "cfg_dll/ini/ini_replace.h"
#include "cfg_dll/ini/ini_value_text.h"
#include "wv/elog.h"
#include "wv/ini.h"
#include "wv/ini_idx.h"
#include "wv/ini_other.h"
#include "wv/os_file.h"

namespace
{

// A key line by the write line of the key's row in the common key table.
void key_int(std::string &t, const char *key, int64_t v)
{
    const other_ini_info *info =
        ini_get_other_ini_info_by_index(ini_get_other_ini_array_index(key));
    char line[512];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    snprintf(line, sizeof line, info->fmt, int32_t(v));
#pragma GCC diagnostic pop
    t += line;
}

void key_text(std::string &t, const char *key, const char *raw)
{
    const std::string value = ini_value_text(raw);
    const char *v = value.c_str();
    const other_ini_info *info =
        ini_get_other_ini_info_by_index(ini_get_other_ini_array_index(key));
    char line[2048];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    snprintf(line, sizeof line, info->fmt, v);
#pragma GCC diagnostic pop
    t += line;
}

void write_global(std::string &t, const arch_cfg_sys_t *s)
{
    // Each global key is written only when its field differs from that field's not-set marker: 255
    // for the byte-sized ones, 0xFFFFFFFF for the 32-bit ones, 65535 for the ids, and 0 or -1 for
    // the rest. A field that was never set therefore leaves no line, and each key that is written
    // gets its own newline added here.
    if (s->wait_apply != 255)
        key_int(t, "ARCH_WAIT_APPLY", s->wait_apply), t += "\n";
    if (s->reserve_time != 0xFFFFFFFFu)
        key_int(t, "ARCH_RESERVE_TIME", s->reserve_time), t += "\n";
    if (s->local_share != 255)
        key_int(t, "ARCH_LOCAL_SHARE", s->local_share), t += "\n";
    if (s->local_share_check != 255)
        key_int(t, "ARCH_LOCAL_SHARE_CHECK", s->local_share_check), t += "\n";
    if (s->xmal_hb_interval != 0xFFFFFFFFu)
        key_int(t, "XMAL_HB_INTERVAL", s->xmal_hb_interval), t += "\n";
    if (s->raft_hb_interval != 0)
        key_int(t, "RAFT_HB_INTERVAL", s->raft_hb_interval), t += "\n";
    // 0 is a value of its own (accepted on reading): only not-set is left out.
    uint32_t vote = arch_atomic_read(&s->raft_vote_interval);
    if (vote != 0xFFFFFFFFu)
        key_int(t, "RAFT_VOTE_INTERVAL", vote), t += "\n";
    if (s->xmal_ip[0] != '\0')
        key_text(t, "XMAL_IP", s->xmal_ip), t += "\n";
    if (s->xmal_port != 0)
        key_int(t, "XMAL_PORT", s->xmal_port), t += "\n";
    if (s->raft_self_id != 65535)
        key_int(t, "RAFT_SELF_ID", s->raft_self_id), t += "\n";
    if (s->asm_mirror != 255)
        key_int(t, "ARCH_ASM_MIRROR", s->asm_mirror), t += "\n";
    if (s->asm_striping != 65535)
        key_int(t, "ARCH_ASM_STRIPING", s->asm_striping), t += "\n";
    if (s->raft_pkg_interval != 0)
        key_int(t, "RAFT_PKG_INTERVAL", s->raft_pkg_interval), t += "\n";
    if (s->self_center_id != 65535)
        key_int(t, "SELF_CENTER_ID", s->self_center_id), t += "\n";
    if (s->send_policy != 0)
        key_int(t, "ARCH_SEND_POLICY", s->send_policy), t += "\n";
    if (s->self_vote_priority != -1)
        key_int(t, "SELF_VOTE_PRIORITY", s->self_vote_priority), t += "\n";
    if (s->self_district_id != -1)
        key_int(t, "SELF_DISTRICT_ID", s->self_district_id), t += "\n";
    if (s->self_center_commit != -1)
        key_int(t, "SELF_CENTER_COMMIT", s->self_center_commit), t += "\n";
}

std::string joined(const arch_cfg *r)
{
    // The first name is taken without checking inst_count, and the others are joined with "/" up
    // to ARCH_MAX_INST. For example, names A, B and C with inst_count 3 give "A/B/C", and
    // inst_count 0 still gives "A".
    std::string s = r->inst_names[0];
    for (uint32_t i = 1; i < r->inst_count && i < ARCH_MAX_INST; ++i)
        s += std::string("/") + r->inst_names[i];
    return s;
}

void write_local(std::string &t, const arch_cfg *r)
{
    // A LOCAL section writes all five keys unconditionally, and the blank line closes the section.
    key_text(t, "ARCH_DEST", r->dest);
    key_int(t, "ARCH_FILE_SIZE", r->file_size);
    key_int(t, "ARCH_SPACE_LIMIT", r->space_limit);
    key_int(t, "ARCH_FLUSH_BUF_SIZE", r->flush_buf_size);
    key_int(t, "ARCH_HANG_FLAG", r->hang_flag);
    t += "\n";
}

void write_raft(std::string &t, const arch_cfg *r)
{
    // Only ARCH_DEST is always written. ARCH_STANDBY_APPLY is limited to RAFT records, so a
    // LEARNER, which also comes here, never writes it.
    key_text(t, "ARCH_DEST", r->dest);
    if (r->dest_ip[0] != '\0')
        key_text(t, "ARCH_DEST_IP", r->dest_ip);
    if (r->dest_port != 0)
        key_int(t, "ARCH_DEST_PORT", r->dest_port);
    if (r->dest_id != 65535)
        key_int(t, "ARCH_DEST_ID", r->dest_id);
    if (r->center_id != 65535)
        key_int(t, "ARCH_CENTER_ID", r->center_id);
    if (r->arch_type == ARCH_TYPE_RAFT && r->standby_apply != 0)
        key_int(t, "ARCH_STANDBY_APPLY", r->standby_apply);
    if (r->district_id != -1)
        key_int(t, "ARCH_DISTRICT_ID", r->district_id);
    if (r->vote_priority != -1)
        key_int(t, "ARCH_VOTE_PRIORITY", r->vote_priority);
    if (r->center_commit != -1)
        key_int(t, "ARCH_CENTER_COMMIT", r->center_commit);
    t += "\n";
}

void write_subscribe(std::string &t, const arch_cfg *r)
{
    // A subscribe_mode of 0 is left out, while the other four keys are always written.
    if (r->subscribe_mode != 0)
        key_int(t, "ARCH_SUBSCRIBE_MODE", r->subscribe_mode);
    key_text(t, "ARCH_DEST", r->dest);
    key_text(t, "ARCH_TIMER_NAME", r->timer_name);
    key_int(t, "ARCH_THRESHOLD_PER_SECOND", r->threshold_per_second);
    key_int(t, "ARCH_SEND_DELAY", r->send_delay);
    t += "\n";
}

void write_record(std::string &t, const arch_cfg *r)
{
    // A record of type NONE, or of a type numbered past SUBSCRIBE, writes nothing, not even its
    // section header, so it is absent from the rewritten file. Any other record opens a section
    // named by its name, followed by the type's text name.
    if (r->arch_type == ARCH_TYPE_NONE || r->arch_type > ARCH_TYPE_SUBSCRIBE)
        return;
    t += "[";
    t += r->name;
    t += "]\n";
    key_text(t, "ARCH_TYPE", arch_cfg_get_arch_name_by_type(r->arch_type));
    switch (r->arch_type) {
    case ARCH_TYPE_LOCAL:
        write_local(t, r);
        break;
    case ARCH_TYPE_REALTIME:
    case ARCH_TYPE_TIMELY:
        // For REALTIME and TIMELY, the destination is the joined instance list rather than dest.
        key_text(t, "ARCH_DEST", joined(r).c_str());
        t += "\n";
        if (r->wait_apply != 255)
            key_int(t, "WAIT_APPLY", r->wait_apply);
        // Not set (before validation fills it) is left out: 255 would not
        // read back.
        if (arch_atomic_read(&r->failover) != 255)
            key_int(t, "ARCH_FAILOVER", arch_atomic_read(&r->failover));
        t += "\n";
        if (r->standby_apply != 0)
            key_int(t, "ARCH_STANDBY_APPLY", r->standby_apply), t += "\n";
        break;
    case ARCH_TYPE_SYNC:
        key_text(t, "ARCH_DEST", joined(r).c_str());
        key_int(t, "ARCH_RECOVER_TIME", r->recover_time);
        t += "\n";
        if (r->standby_apply != 0)
            key_int(t, "ARCH_STANDBY_APPLY", r->standby_apply);
        break;
    case ARCH_TYPE_ASYNC:
        key_text(t, "ARCH_DEST", joined(r).c_str());
        key_text(t, "ARCH_TIMER_NAME", r->timer_name);
        key_int(t, "ARCH_SEND_DELAY", r->send_delay);
        t += "\n";
        if (r->standby_apply != 0)
            key_int(t, "ARCH_STANDBY_APPLY", r->standby_apply), t += "\n";
        break;
    case ARCH_TYPE_REMOTE:
        // A REMOTE record keeps its instance in timer_name and its directory in dest, the same
        // split entry_inst relies on. ARCH_DEST therefore receives the instance and
        // ARCH_INCOMING_PATH receives the directory.
        key_text(t, "ARCH_DEST", r->timer_name);
        key_text(t, "ARCH_INCOMING_PATH", r->dest);
        key_int(t, "ARCH_FILE_SIZE", r->file_size);
        key_int(t, "ARCH_SPACE_LIMIT", r->space_limit);
        key_int(t, "ARCH_FLUSH_BUF_SIZE", r->flush_buf_size);
        t += "\n";
        break;
    case ARCH_TYPE_RAFT:
    case ARCH_TYPE_LEARNER:
        write_raft(t, r);
        break;
    case ARCH_TYPE_SUBSCRIBE:
        write_subscribe(t, r);
        break;
    default:
        break;
    }
}

std::string whole_text(const arch_cfg_sys_t *s)
{
    // The text is rebuilt whole on every call: a fixed two-line comment header, then the global
    // keys, then one section per record in list order.
    std::string t = "#Wolvek Database Archive Configuration file\n#this is comments\n\n";
    write_global(t, s);
    for (const arch_cfg *r = s->first; r != nullptr; r = r->next)
        write_record(t, r);
    return t;
}

int32_t append(char *text, size_t capacity, const std::string &more)
{
    // The text is added after the NUL-terminated text already in the buffer. The call fails with
    // -6124, leaving the buffer unchanged, when the buffer is null, when no NUL lies within
    // capacity, or when the addition plus its NUL does not fit. For example, with capacity 100 and
    // 90 bytes present, adding 10 bytes needs 101 and is refused.
    if (text == nullptr)
        return -6124;
    size_t have = strnlen(text, capacity);
    if (have == capacity || have + more.size() + 1 > capacity)
        return -6124;
    memcpy(text + have, more.c_str(), more.size() + 1);
    return 0;
}

// A file that names a subscriber's login holds a password: nobody but the
// owner and the group reads it.
int32_t close_to_others(int fd, const char *, void *arg)
{
    // arg only flags the secret case: when it is null, the file keeps the mode it was created
    // with. Otherwise mode & 0770 clears every bit for others along with the setuid, setgid and
    // sticky bits, so 0644 becomes 0640. A failed fstat or fchmod is reported as
    // INI_REPLACE_IO_FAIL.
    if (arg == nullptr)
        return 0;
    struct stat st;
    if (fstat(fd, &st) != 0 || fchmod(fd, st.st_mode & 0770) != 0)
        return INI_REPLACE_IO_FAIL;
    return 0;
}

int32_t replace_file(const char *data, size_t len)
{
    char path[1024];
    // The path is cut to 1024 bytes. strcasestr matches the word anywhere in the text, in any
    // case, including inside comments or section names.
    arch_cfg_get_file_path(path, sizeof path);
    // Any mention is enough: closing the file to others costs nothing.
    bool secret = strcasestr(data, "SUBSCRIBE") != nullptr;
    int32_t rc = ini_file_replace(path, data, len, close_to_others,
                                  secret ? reinterpret_cast<void *>(1) : nullptr);
    // A missing temporary file maps to -140, and every other failure from ini_file_replace maps to
    // -4548.
    if (rc == INI_REPLACE_NO_TEMP)
        return -140;
    if (rc != 0)
        return -4548;
    return 0;
}

std::string bak_path(int64_t n)
{
    // The backup goes beside the configuration as "<dir>/wvarch_bak_<n>.log", or in the current
    // directory when no configuration path is set. For example, n 3 with dir /opt/cfg gives
    // /opt/cfg/wvarch_bak_3.log.
    const char *dir = ini_get_str_value(nullptr, WVINI_IDX_CONFIG_PATH);
    char buf[1200];
    if (dir != nullptr && dir[0] != '\0')
        snprintf(buf, sizeof buf, "%s%s%s_%lld.log", dir, "/", "wvarch_bak", (long long)n);
    else
        snprintf(buf, sizeof buf, "%s_%lld.log", "wvarch_bak", (long long)n);
    return buf;
}

} // namespace

int32_t arch_write_file_locked(void)
{
    // No lock is taken here. arch_cfg_sys_write_to_file calls this directly, so the caller must
    // already hold the configuration lock while the model is read.
    std::string t = whole_text(&g_arch);
    return replace_file(t.data(), t.size());
}

extern "C" {

void arch_cfg_get_file_path(char *out, size_t capacity)
{
    // The same configuration path that bak_path uses, joined with "/" to wvarch.ini. The result is
    // cut to capacity by snprintf.
    const char *dir = ini_get_str_value(nullptr, WVINI_IDX_CONFIG_PATH);
    if (dir != nullptr && dir[0] != '\0')
        snprintf(out, capacity, "%s/%s", dir, "wvarch.ini");
    else
        snprintf(out, capacity, "%s", "wvarch.ini");
}

int32_t arch_cfg_sys_write_to_rec(char *text, size_t capacity)
{
    // Unlike the writers below, this one overwrites text from its start. On overflow it leaves an
    // empty string, so a caller never sees a partial file.
    if (text == nullptr || capacity == 0)
        return -6124;
    std::string t = whole_text(&g_arch);
    if (t.size() + 1 > capacity) {
        text[0] = '\0';
        return -6124;
    }
    memcpy(text, t.c_str(), t.size() + 1);
    return 0;
}

int32_t arch_cfg_write_global_ini(char *text, size_t capacity)
{
    std::string t;
    // These writers append to what text already holds, through append, so several calls can build
    // one text.
    write_global(t, &g_arch);
    return append(text, capacity, t);
}

int32_t arch_cfg_write_local_ini(char *text, size_t capacity, const arch_cfg *record)
{
    // A null record or a record of another type returns 0 with text untouched, the same result as
    // a successful write.
    if (record == nullptr || record->arch_type != ARCH_TYPE_LOCAL)
        return 0;
    std::string t;
    write_record(t, record);
    return append(text, capacity, t);
}

int32_t arch_cfg_write_all_local_ini(char *text, size_t capacity)
{
    std::string t;
    // The LOCAL records are gathered first and appended once, so on overflow none of them is
    // added.
    for (const arch_cfg *r = g_arch.first; r != nullptr; r = r->next)
        if (r->arch_type == ARCH_TYPE_LOCAL)
            write_record(t, r);
    return append(text, capacity, t);
}

int32_t arch_cfg_write_raft_ini(char *text, size_t capacity, const arch_cfg *record)
{
    if (record == nullptr ||
        (record->arch_type != ARCH_TYPE_RAFT && record->arch_type != ARCH_TYPE_LEARNER))
        return 0;
    std::string t;
    write_record(t, record);
    return append(text, capacity, t);
}

int32_t arch_cfg_write_subscribe_ini(char *text, size_t capacity, const arch_cfg *record)
{
    if (record == nullptr || record->arch_type != ARCH_TYPE_SUBSCRIBE)
        return 0;
    std::string t;
    write_record(t, record);
    return append(text, capacity, t);
}

int32_t arch_cfg_sys_write_to_file(void)
{
    return arch_write_file_locked();
}

int32_t arch_cfg_sys_write_by_rec(const char *text, int32_t lock)
{
    // The text becomes the whole file verbatim, and the SUBSCRIBE check in replace_file applies to
    // it too. A lock value of 1 takes the configuration lock around the replace; any other value
    // relies on the caller holding it.
    if (text == nullptr)
        return -140;
    if (lock == 1)
        arch_cfg_sys_enter();
    int32_t rc = replace_file(text, strlen(text));
    if (lock == 1)
        arch_cfg_sys_exit();
    return rc;
}

int32_t arch_file_gen_bak(int64_t n)
{
    char path[1024];
    // This call treats an os_file_copy result of 0 as failure, unlike the 0-on-success codes
    // returned here.
    arch_cfg_get_file_path(path, sizeof path);
    std::string bak = bak_path(n);
    if (os_file_copy(path, bak.c_str(), 1) == 0) {
        arch_say(ARCH_LOG, ELOG_ERROR, "arch_file_gen_bak, os_file_copy failed!");
        return -1;
    }
    // A copy may hold a subscriber's password, as the file does: others get
    // no access to it, whatever the copy was created with.
    struct stat st;
    // Permissions are narrowed only for paths that are neither ASM nor WFS. The chmod result is
    // not checked, so 0 is returned either way.
    if (os_file_path_is_asm(bak.c_str()) == 0 && os_file_path_is_wfs(bak.c_str()) == 0 &&
        stat(bak.c_str(), &st) == 0)
        chmod(bak.c_str(), st.st_mode & 0770);
    return 0;
}

int32_t arch_file_delete_bak(int64_t n)
{
    std::string bak = bak_path(n);
    // As with the copy, a result of 0 from os_file_delete means failure.
    if (os_file_delete(bak.c_str()) == 0) {
        arch_say(ARCH_LOG, ELOG_ERROR, "arch_file_delete_bak, os_file_delete failed!");
        return -1;
    }
    return 0;
}

} // extern "C"
