// Registry queries and group edits on mirrored copies. Below storage
// version 0x3001 every call is the single-disk library's.
//
// An edit of a group re-reads that group's block from the copies and holds
// the library lock until the block is written back, and it writes only
// that block: other nodes edit other groups of the same copies.
#include <string.h>
#include <strings.h>

#include "base/codec.h"
#include "wcr3_dll/wcr3_internal.h"
#include "wcr_dll/wcr_layout.h"
#include "wv/comm.h"
#include "wv/elog.h"
#include "wv/wcr3.h"

using namespace wv::wcr;
using namespace wv::wcr3;

namespace
{

void copy_text(char *dst, const uint8_t *src, size_t n)
{
    memcpy(dst, src, n);
    dst[n] = '\0';
}

bool type_ok(uint16_t type)
{
    return type >= 2 && type <= 4;
}

uint32_t ep_area(uint16_t type)
{
    return type == 2 ? 0x101000 : type == 3 ? 0x201000 : 0x301000;
}

uint32_t grp_off(uint16_t index)
{
    return (static_cast<uint32_t>(index) + 1) * WCR_GRP_BLOCK;
}

// The checksum matches (or was never set) and the counts and listed
// endpoints fit the 16-entry lists.
bool group_block_ok(const uint8_t *b, uint32_t *stored_out, uint32_t *computed_out)
{
    uint32_t stored = wv::load_le32(b + 4092);
    uint32_t computed = storage_checksum(b, 4092);
    *stored_out = stored;
    *computed_out = computed;
    if (stored != 0 && stored != computed)
        return false;
    wv::ByteReader r(b + 130, 34);
    uint8_t n = r.u8();
    const uint8_t *eps = r.bytes(16);
    uint8_t f = r.u8();
    const uint8_t *errs = r.bytes(16);
    if (!r.ok() || n > WCR_MAX_EPS || f > WCR_MAX_EPS)
        return false;
    for (uint8_t i = 0; i < n; i++)
        if (eps[i] >= WCR_MAX_EPS)
            return false;
    for (uint8_t i = 0; i < f; i++)
        if (errs[i] >= WCR_MAX_EPS)
            return false;
    return true;
}

void fill_group(uint16_t index, const uint8_t *b, wcr_grp_info *info)
{
    memset(info, 0, sizeof *info);
    info->group_type = static_cast<int16_t>(wcr_grp_get_group_type(b));
    copy_text(info->group_name, b + 2, 128);
    info->group_index = index;
    info->n_ep = wcr_grp_get_n_ep(b);
    wcr_grp_get_ep_arr(b, info->ep_arr);
    info->err_n_ep = wcr_grp_get_err_n_ep(b);
    wcr_grp_get_err_ep_arr(b, info->err_ep_arr);
    info->disk_check_err_count = wcr_grp_get_disk_check_err_count(b);
    info->write_counter = wcr3_grp_get_timestamp(b);
    memset(info->ep_map, 0xFF, sizeof info->ep_map);
    for (uint8_t i = 0; i < info->n_ep; i++)
        info->ep_map[info->ep_arr[i]] = i;
}

// Reads group index (re-read from the copies when asked) with the lock
// held on entry and on return; six tries a second apart.
int32_t group_read_locked(uint16_t index, wcr_grp_info *info, bool reread)
{
    uint8_t *b = g.image + grp_off(index);
    for (int attempt = 0;; attempt++) {
        if (reread)
            (void)wcr3_load_from_disk(b, grp_off(index), WCR_GRP_BLOCK, 1);
        uint32_t stored = 0, computed = 0;
        if (group_block_ok(b, &stored, &computed))
            break;
        wcr3_sys_exit();
        elog_report_ex(ELOG_WARNING, "wcr_dll_get_grp_info checksum1:%d checksum2:%d",
                       static_cast<int32_t>(stored), static_cast<int32_t>(computed));
        if (attempt == 5) {
            wcr3_sys_enter();
            return kChecksum;
        }
        sleep_ms(1000);
        wcr3_sys_enter();
    }
    fill_group(index, b, info);
    return 0;
}

int32_t check_lists(const wcr_grp_info *info)
{
    if (info->n_ep > WCR_MAX_EPS || info->err_n_ep > WCR_MAX_EPS)
        return kBadEp;
    for (uint8_t i = 0; i < info->n_ep; i++)
        if (info->ep_arr[i] >= WCR_MAX_EPS)
            return kBadEp;
    for (uint8_t i = 0; i < info->err_n_ep; i++)
        if (info->err_ep_arr[i] >= WCR_MAX_EPS)
            return kBadEp;
    return 0;
}

// Writes group index from info with the lock held; info's counter comes
// back raised by one.
void group_write_locked(uint16_t index, wcr_grp_info *info)
{
    uint8_t *b = g.image + grp_off(index);
    char name[129];
    memcpy(name, info->group_name, 128);
    name[128] = '\0';
    memset(b, 0, WCR_GRP_BLOCK);
    wcr_grp_set_group_type(b, static_cast<uint16_t>(info->group_type));
    wcr_grp_set_grp_name(b, name);
    wcr_grp_set_n_ep(b, info->n_ep);
    wcr_grp_set_ep_arr(b, info->ep_arr);
    wcr_grp_set_err_n_ep(b, info->err_n_ep);
    wcr_grp_set_err_ep_arr(b, info->err_ep_arr);
    wcr_grp_set_disk_check_err_count(b, info->disk_check_err_count);
    info->write_counter++;
    wcr3_grp_set_timestamp(b, info->write_counter);
    wcr_grp_set_checksum(b, storage_checksum(b, 4092));
    wcr3_flush_to_disk(grp_off(index), WCR_GRP_BLOCK);
}

bool ready()
{
    return g.open == 1 && g.image != nullptr;
}

// One failed-list edit: re-read the group from the copies, change it and
// write it, all under the lock, so that neither another thread nor an
// older in-memory copy of the block undoes someone else's edit.
template <typename F> int32_t edit_group(uint16_t index, F change)
{
    if (!ready() || index >= g.n_group)
        return kBadGroup;
    wcr3_sys_enter();
    wcr_grp_info grp;
    int32_t rc = group_read_locked(index, &grp, true);
    bool write = false;
    if (rc == 0)
        rc = change(grp, write);
    if (rc == 0 && write)
        group_write_locked(index, &grp);
    wcr3_sys_exit();
    return rc;
}

} // namespace

int32_t wcr3_dll_get_hdr_info(wcr_hdr_info *info)
{
    if (old_layout())
        return wcr_dll_get_hdr_info(info);
    if (!ready() || info == nullptr)
        return -13307;
    wcr3_sys_enter();
    const uint8_t *h = g.image;
    memset(info, 0, sizeof *info);
    info->sig = wcr_ctl_hdr_get_sig(h);
    info->ver = wcr_ctl_hdr_get_ver(h);
    info->checksum = wcr_ctl_hdr_get_checksum(h);
    info->n_group = wcr_ctl_hdr_get_n_group(h);
    copy_text(info->vtd_path, h + 8, 256);
    memcpy(info->wcr_path, g.path[0], WCR_PATH_SIZE);
    info->wcr_path[256] = '\0';
    info->oguid = wcr_ctl_hdr_get_oguid(h);
    info->wcr_mode = info->ver <= 259 ? 0 : g.mode;
    memcpy(info->enc_passwd, h + 274, 48);
    wcr3_sys_exit();
    bool bad = info->ver > 258 && info->checksum != storage_checksum(h, 4092);
    return bad ? kChecksum : 0;
}

int32_t wcr3_dll_get_vtd_path(char *out)
{
    if (old_layout())
        return wcr_dll_get_vtd_path(out);
    wcr_hdr_info info;
    int32_t rc = wcr3_dll_get_hdr_info(&info);
    if (rc < 0)
        return rc;
    memcpy(out, info.vtd_path, sizeof info.vtd_path);
    return 0;
}

uint16_t wcr3_dll_get_version()
{
    return old_layout() ? wcr_dll_get_version() : WCR_VERSION;
}

int32_t wcr3_dll_get_grp_info_ex(uint16_t index, wcr_grp_info *info, int32_t reread)
{
    if (old_layout())
        return wcr_dll_get_grp_info(index, info);
    if (!ready() || info == nullptr || index >= g.n_group)
        return kBadGroup;
    wcr3_sys_enter();
    int32_t rc = group_read_locked(index, info, reread == 1);
    wcr3_sys_exit();
    return rc;
}

int32_t wcr3_dll_get_grp_info(uint16_t index, wcr_grp_info *info)
{
    return wcr3_dll_get_grp_info_ex(index, info, 0);
}

uint32_t wcr3_dll_get_disk_err_cnt(uint16_t index)
{
    if (old_layout())
        return wcr_dll_get_disk_err_cnt(index);
    if (!ready() || index >= g.n_group)
        return 0;
    wcr3_sys_enter();
    uint32_t v = wcr_grp_get_disk_check_err_count(g.image + grp_off(index));
    wcr3_sys_exit();
    return v;
}

int32_t wcr3_dll_group_get_ok_ep_arr_ex(uint16_t index, uint8_t *n_ep, uint8_t *n_ok,
                                        uint8_t *ok_list, uint8_t *ep_list, uint8_t *map,
                                        int32_t reread)
{
    if (old_layout())
        return wcr_dll_group_get_ok_ep_arr_ex(index, n_ep, n_ok, ok_list, ep_list, map);
    if (n_ep != nullptr)
        *n_ep = 0;
    *n_ok = 0;
    wcr_grp_info info;
    int32_t rc = wcr3_dll_get_grp_info_ex(index, &info, reread);
    if (rc != 0)
        return rc;
    uint8_t k = 0;
    for (uint8_t i = 0; i < info.n_ep; i++) {
        uint8_t e = info.ep_arr[i];
        if (memchr(info.err_ep_arr, e, info.err_n_ep) == nullptr)
            ok_list[k++] = e;
    }
    *n_ok = k;
    if (n_ep != nullptr)
        *n_ep = info.n_ep;
    if (ep_list != nullptr)
        memcpy(ep_list, info.ep_arr, 16);
    memcpy(map, info.ep_map, 16);
    return 0;
}

int32_t wcr3_dll_group_get_ok_ep_arr(uint16_t index, uint8_t *n_ok, uint8_t *ok_list, uint8_t *map)
{
    if (old_layout())
        return wcr_dll_group_get_ok_ep_arr(index, n_ok, ok_list, map);
    return wcr3_dll_group_get_ok_ep_arr_ex(index, nullptr, n_ok, ok_list, nullptr, map, 0);
}

int32_t wcr3_dll_group_get_err_ep_arr(uint16_t index, uint8_t *n_err, uint8_t *err_list,
                                      uint8_t *map)
{
    if (old_layout())
        return wcr_dll_group_get_err_ep_arr(index, n_err, err_list, map);
    *n_err = 0;
    wcr_grp_info info;
    int32_t rc = wcr3_dll_get_grp_info(index, &info);
    if (rc != 0)
        return rc;
    *n_err = info.err_n_ep;
    if (info.err_n_ep != 0)
        memcpy(err_list, info.err_ep_arr, 16);
    memcpy(map, info.ep_map, 16);
    return 0;
}

int32_t wcr3_dll_get_ep_info_by_type_ex(uint16_t type, uint16_t slot, wcr_ep_info *info,
                                        int32_t reread)
{
    if (old_layout())
        return wcr_dll_get_ep_info_by_type(type, slot, info);
    if (!ready() || info == nullptr || !type_ok(type))
        return kBadGroup;
    if (slot >= WCR_MAX_EPS)
        return kBadEp;
    uint32_t off = ep_area(type) + static_cast<uint32_t>(slot) * WCR_EP_BLOCK;
    uint8_t *b = g.image + off;
    wcr3_sys_enter();
    if (reread == 1)
        (void)wcr3_load_from_disk(b, off, WCR_EP_BLOCK, 2);
    uint32_t stored = wcr_ep_get_ep_checksum(b);
    if (stored != 0 && stored != storage_checksum(b, WCR_EP_BLOCK - 4)) {
        wcr3_sys_exit();
        return kChecksum;
    }
    memset(info, 0, sizeof *info);
    info->slot = slot;
    info->ep_seqno = wcr_ep_get_ep_seqno(b);
    copy_text(info->name, b + 4, 128);
    copy_text(info->host, b + 512, 128);
    info->lsnr_port = wcr_ep_get_ep_lsnr_port(b);
    info->shm_key = wcr_ep_get_ep_shm_key(b);
    info->shm_size = wcr_ep_get_ep_shm_size(b);
    copy_text(info->asm_load_path, b + 1536, 256);
    copy_text(info->bak_path, b + 1792, 256);
    copy_text(info->vip, b + 644, 128);
    info->check_port = wcr_ep_get_ep_check_port(b);
    wcr3_sys_exit();
    size_t n = strlen(info->host);
    if (n >= 2 && info->host[0] == '[' && info->host[n - 1] == ']') {
        char inner[129];
        memcpy(inner, info->host + 1, n - 2);
        inner[n - 2] = '\0';
        if (ipv6_validate(inner) == 1)
            memcpy(info->host, inner, n - 1);
    }
    return 0;
}

int32_t wcr3_dll_get_ep_info_by_type(uint16_t type, uint16_t slot, wcr_ep_info *info)
{
    return wcr3_dll_get_ep_info_by_type_ex(type, slot, info, 0);
}

int32_t wcr3_dll_find_group_seqno(uint16_t type, uint16_t ep_seqno)
{
    if (old_layout())
        return wcr_dll_find_group_seqno(type, ep_seqno);
    for (uint16_t i = 0; i < g.n_group; i++) {
        wcr_grp_info info;
        if (wcr3_dll_get_grp_info(i, &info) != 0 || info.group_type != static_cast<int16_t>(type))
            continue;
        for (uint8_t j = 0; j < info.n_ep; j++)
            if (info.ep_arr[j] == ep_seqno)
                return i;
    }
    return -1;
}

int32_t wcr3_dll_get_ep_info_by_name(uint16_t type, const char *name, wcr_ep_info *info)
{
    if (old_layout())
        return wcr_dll_get_ep_info_by_name(type, name, info);
    if (name == nullptr || info == nullptr)
        return kBadEp;
    int32_t index = wcr3_dll_find_group_seqno(type, 0);
    if (index == -1)
        return kBadEp;
    wcr_grp_info grp;
    if (wcr3_dll_get_grp_info(static_cast<uint16_t>(index), &grp) != 0)
        return kBadEp;
    for (uint16_t i = 0; i < grp.n_ep; i++) {
        wcr_ep_info ep;
        if (wcr3_dll_get_ep_info_by_type(type, i, &ep) != 0)
            continue;
        if (strcasecmp(ep.name, name) == 0) {
            *info = ep;
            return 0;
        }
    }
    return kBadEp;
}

int32_t wcr3_dll_get_group_seq_by_type(uint16_t type, const char *name, int16_t *ep_index,
                                       int16_t *ep_number, int16_t *index_out)
{
    if (old_layout())
        return wcr_dll_get_group_seq_by_type(type, name, ep_index, ep_number, index_out);
    if (index_out != nullptr)
        *index_out = -1;
    if (g.n_group == 0 || !type_ok(type))
        return kBadGroup;
    for (uint16_t i = 0; i < g.n_group; i++) {
        wcr_grp_info grp;
        if (wcr3_dll_get_grp_info(i, &grp) != 0 || grp.group_type != static_cast<int16_t>(type))
            continue;
        if (type != 4 || name == nullptr) {
            if (index_out != nullptr)
                *index_out = static_cast<int16_t>(i);
            return 0;
        }
        for (uint8_t j = 0; j < grp.n_ep; j++) {
            wcr_ep_info ep;
            int32_t rc = wcr3_dll_get_ep_info_by_type(4, grp.ep_arr[j], &ep);
            if (rc != 0)
                return rc;
            if (strcasecmp(ep.name, name) == 0) {
                if (ep_index != nullptr)
                    *ep_index = static_cast<int16_t>(ep.slot);
                if (ep_number != nullptr)
                    *ep_number = static_cast<int16_t>(ep.ep_seqno);
                if (index_out != nullptr)
                    *index_out = static_cast<int16_t>(i);
                return 0;
            }
        }
    }
    return kBadGroup;
}

int32_t wcr3_dll_get_group_seq_by_name(const char *name, uint8_t *index_out)
{
    if (old_layout())
        return wcr_dll_get_group_seq_by_name(name, index_out);
    if (name == nullptr)
        return -13211;
    for (uint16_t i = 0; i < g.n_group; i++) {
        wcr_grp_info grp;
        if (wcr3_dll_get_grp_info(i, &grp) == 0 && strcasecmp(grp.group_name, name) == 0) {
            if (index_out != nullptr)
                *index_out = static_cast<uint8_t>(i);
            return 0;
        }
    }
    return -13211;
}

uint16_t wcr3_dll_get_n_group(uint16_t type)
{
    if (old_layout())
        return wcr_dll_get_n_group(type);
    uint16_t n = 0;
    for (uint16_t i = 0; i < g.n_group; i++) {
        wcr_grp_info grp;
        if (wcr3_dll_get_grp_info(i, &grp) == 0 && grp.group_type == static_cast<int16_t>(type))
            n++;
    }
    return n;
}

uint8_t wcr3_dll_get_ep_seqno_by_wcr_seqno(uint8_t i, const uint8_t *list)
{
    // The lists are 16 bytes: a wider index is no entry rather than a read
    // past the caller's list.
    return wcr_dll_get_ep_seqno_by_wcr_seqno(i, list);
}

int32_t wcr3_dll_set_grp_info(uint16_t index, wcr_grp_info *info)
{
    if (old_layout())
        return wcr_dll_set_grp_info(index, info);
    if (!ready() || info == nullptr || index >= g.n_group)
        return kBadGroup;
    int32_t rc = check_lists(info);
    if (rc != 0)
        return rc;
    wcr3_sys_enter();
    group_write_locked(index, info);
    wcr3_sys_exit();
    return 0;
}

int32_t wcr3_dll_group_append_err_ep(uint16_t index, uint8_t pos)
{
    if (old_layout())
        return wcr_dll_group_append_err_ep(index, pos);
    return edit_group(index, [pos](wcr_grp_info &grp, bool &write) -> int32_t {
        if (pos >= grp.n_ep)
            return kBadEp;
        uint8_t e = grp.ep_arr[pos];
        if (memchr(grp.err_ep_arr, e, grp.err_n_ep) != nullptr)
            return 0;
        if (grp.err_n_ep >= WCR_MAX_EPS)
            return kBadEp;
        grp.err_ep_arr[grp.err_n_ep++] = e;
        write = true;
        return 0;
    });
}

int32_t wcr3_dll_group_remove_err_ep(uint16_t index, uint8_t pos)
{
    if (old_layout())
        return wcr_dll_group_remove_err_ep(index, pos);
    return edit_group(index, [pos](wcr_grp_info &grp, bool &write) -> int32_t {
        if (pos >= grp.n_ep)
            return kBadEp;
        uint8_t e = grp.ep_arr[pos];
        auto *hit = static_cast<uint8_t *>(memchr(grp.err_ep_arr, e, grp.err_n_ep));
        if (hit == nullptr)
            return 0;
        size_t k = static_cast<size_t>(hit - grp.err_ep_arr);
        memmove(grp.err_ep_arr + k, grp.err_ep_arr + k + 1, grp.err_n_ep - k - 1);
        grp.err_n_ep--;
        write = true;
        return 0;
    });
}

int32_t wcr3_dll_group_err_ep_clear(uint16_t index)
{
    if (old_layout())
        return wcr_dll_group_err_ep_clear(index);
    return edit_group(index, [](wcr_grp_info &grp, bool &write) -> int32_t {
        grp.err_n_ep = 0;
        memset(grp.err_ep_arr, 0xFF, sizeof grp.err_ep_arr);
        write = true;
        return 0;
    });
}
