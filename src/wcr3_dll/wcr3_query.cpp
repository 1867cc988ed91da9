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
#include "wcr_dll/wcr_query.h"
#include "wv/comm.h"
#include "wv/elog.h"
#include "wv/wcr3.h"

using namespace wv::wcr;
using namespace wv::wcr3;

namespace
{

// A group's fields with the counter of its writes, which only this layout
// keeps.
void fill_group(uint16_t index, const uint8_t *b, wcr_grp_info *info)
{
    memset(info, 0, sizeof *info);
    decode_group_block(index, b, info);
    info->write_counter = wcr3_grp_get_timestamp(b);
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

// Writes group index from info with the lock held; info's counter comes
// back raised by one.
void group_write_locked(uint16_t index, wcr_grp_info *info)
{
    uint8_t *b = g.image + grp_off(index);
    encode_group_block(b, info);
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

// Reads of this layout's groups and endpoints for the shared queries.
Reads reads()
{
    return Reads{g.n_group, wcr3_dll_get_grp_info_ex, wcr3_dll_get_ep_info_by_type};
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
    decode_hdr_block(h, info);
    memcpy(info->wcr_path, g.path[0], WCR_PATH_SIZE);
    info->wcr_path[256] = '\0';
    info->wcr_mode = info->ver <= 259 ? 0 : g.mode;
    wcr3_sys_exit();
    bool bad = info->ver > 258 && info->checksum != storage_checksum(h, 4092);
    return bad ? kChecksum : 0;
}

int32_t wcr3_dll_get_vtd_path(char *out)
{
    if (old_layout())
        return wcr_dll_get_vtd_path(out);
    return query_vtd_path(wcr3_dll_get_hdr_info, out);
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
    return query_ok_eps(reads(), index, n_ep, n_ok, ok_list, ep_list, map, reread);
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
    return query_err_eps(reads(), index, n_err, err_list, map);
}

int32_t wcr3_dll_get_ep_info_by_type_ex(uint16_t type, uint16_t slot, wcr_ep_info *info,
                                        int32_t reread)
{
    if (old_layout())
        return wcr_dll_get_ep_info_by_type(type, slot, info);
    uint32_t off = 0;
    int32_t rc = !ready() || info == nullptr ? kBadGroup : ep_off(type, slot, &off);
    if (rc != 0)
        return rc;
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
    decode_ep_block(slot, b, info);
    wcr3_sys_exit();
    unbracket_host(info);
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
    return query_group_of_ep(reads(), type, ep_seqno);
}

int32_t wcr3_dll_get_ep_info_by_name(uint16_t type, const char *name, wcr_ep_info *info)
{
    if (old_layout())
        return wcr_dll_get_ep_info_by_name(type, name, info);
    // A group that cannot be read has no such endpoint here, whatever the
    // read reported.
    int32_t rc = query_ep_by_name(reads(), type, name, info);
    return rc == 0 ? 0 : kBadEp;
}

int32_t wcr3_dll_get_group_seq_by_type(uint16_t type, const char *name, int16_t *ep_index,
                                       int16_t *ep_number, int16_t *index_out)
{
    if (old_layout())
        return wcr_dll_get_group_seq_by_type(type, name, ep_index, ep_number, index_out);
    return query_group_seq_by_type(reads(), type, name, ep_index, ep_number, index_out);
}

int32_t wcr3_dll_get_group_seq_by_name(const char *name, uint8_t *index_out)
{
    if (old_layout())
        return wcr_dll_get_group_seq_by_name(name, index_out);
    return query_group_seq_by_name(reads(), name, index_out);
}

uint16_t wcr3_dll_get_n_group(uint16_t type)
{
    if (old_layout())
        return wcr_dll_get_n_group(type);
    return query_n_group(reads(), type);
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
    int32_t rc = check_group_lists(info);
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
    return edit_group(
        index, [pos](wcr_grp_info &grp, bool &write) { return append_err_ep(grp, pos, write); });
}

int32_t wcr3_dll_group_remove_err_ep(uint16_t index, uint8_t pos)
{
    if (old_layout())
        return wcr_dll_group_remove_err_ep(index, pos);
    return edit_group(
        index, [pos](wcr_grp_info &grp, bool &write) { return remove_err_ep(grp, pos, write); });
}

int32_t wcr3_dll_group_err_ep_clear(uint16_t index)
{
    if (old_layout())
        return wcr_dll_group_err_ep_clear(index);
    return edit_group(index, clear_err_eps);
}
