// The parameter store asks the control file for the system data file and
// the database version, and registers the control files it finds in wv.ini.
// The store answers as an unconfigured system until this module fills its
// entries at set-up; the store never calls up into this module by name.
#include <string.h>

#include "cfg_dll/ctl/ctl_reg.h"
#include "cfg_dll/ini/ini_ext.h"
#include "wv/ctl.h"

namespace
{

// Paths of tablespace 0, file 0: the system data file and its mirror.
int32_t system_file(sess_ctx *, void *ctl, char *path, char *mirror)
{
    ctl_info *info = static_cast<ctl_info *>(ctl);
    bool own = info == nullptr;
    if (own && ctl_info_get(&info) < 0)
        return -124;
    ctl_fil *f = ctl_find_file_by_id_low(info, 0, 0, 0);
    int32_t r = -124;
    if (f != nullptr) {
        memcpy(path, f->path, 257);
        memcpy(mirror, f->mirror_path, 257);
        r = 0;
    }
    if (own)
        ctl_info_destory(info);
    return r;
}

int32_t version_get(sess_ctx *, uint32_t *version)
{
    ctl_info *info = nullptr;
    if (ctl_info_get_low(&info, 0) < 0)
        return -105;
    *version = info->db_version;
    ctl_info_destory(info);
    return 0;
}

int32_t version_set(sess_ctx *sess, uint32_t version)
{
    ctl_info *info = nullptr;
    if (ctl_info_get_low(&info, 0) < 0)
        return -105;
    info->db_version = version;
    int32_t r = ctl_info_flush(sess, info);
    ctl_info_destory(info);
    return r;
}

int32_t add_file(const char *path, int32_t temp)
{
    // The temporary file may not exist yet: its reader skips missing files.
    if (temp != 0)
        temp_ctl_sys_add_file(path, 1);
    else
        ctl_sys_add_file(path, 0);
    return 0;
}

// The words the system-information read takes: versions, the two header
// words the host gives meaning to (the second gates the page upgrade) and the
// node count of a shared-storage cluster.
int32_t words(sess_ctx *, int32_t once, ini_ctl_words *out)
{
    ctl_info *info = nullptr;
    int32_t r = once != 0 ? ctl_info_get_low(&info, 0) : ctl_info_get(&info);
    if (r < 0 || info == nullptr)
        return r < 0 ? r : -105;
    out->global_version = info->global_version;
    out->db_version = info->db_version;
    out->pseg_version = info->pseg_version;
    out->word1 = info->sysinfo_value;
    out->level = info->rpkg_upgrade_stage;
    out->wsc_nodes = info->hpc_node;
    ctl_info_destory(info);
    return 0;
}

uint32_t copy_count(void)
{
    ctl_sys *sys = ctl_sys_get();
    return sys != nullptr ? sys->count : 0;
}

// The registry is filled while wv.ini is read, under the parameter lock
// that the file writer also holds; it is not changed between the two calls.
const char *copy_path(uint32_t i)
{
    ctl_sys *sys = ctl_sys_get();
    if (sys == nullptr)
        return nullptr;
    ctl_path_node *n = sys->head;
    for (uint32_t k = 0; n != nullptr && k < i; ++k)
        n = n->next;
    return n != nullptr ? n->path : nullptr;
}

} // namespace

void ctl_internal_register_with_ini(void)
{
    ini_ext.ctl_words = words;
    ini_ext.ctl_copy_count = copy_count;
    ini_ext.ctl_copy_path = copy_path;
    ini_ext.ctl_system_file = system_file;
    ini_ext.ctl_db_version_get = version_get;
    ini_ext.ctl_db_version_set = version_set;
    ini_ext.ctl_add_file = add_file;
}
