/*
 * Converts registry image blocks between their stored bytes and the wcr_grp_info, wcr_hdr_info and
 * wcr_ep_info records, and answers lookups over groups and endpoints. Queries never touch the
 * image: each goes through a Reads table whose group and endpoint callbacks the calling library
 * supplies, so both libraries share one search logic. A group block must pass group_block_ok
 * before decode_group_block relies on its lists. The failed-list edits change a wcr_grp_info in
 * memory and only set write, leaving encoding, checksum and storage to the caller.
 */
#include "wcr_dll/wcr_query.h"

#include <string.h>
#include <strings.h>

#include "base/codec.h"
#include "wcr_dll/wcr_layout.h"
#include "wv/comm.h"

namespace wv::wcr
{

void copy_text(char *dst, const uint8_t *src, size_t n)
{
    memcpy(dst, src, n);
    // dst needs n + 1 bytes, so that the terminator also ends a field that fills all n bytes.
    dst[n] = '\0';
}

bool type_ok(uint16_t type)
{
    return type >= 2 && type <= 4;
}

int32_t ep_off(uint16_t type, uint16_t slot, uint32_t *off)
{
    if (!type_ok(type))
        return kBadGroup;
    if (slot >= WCR_MAX_EPS)
        return kBadEp;
    // Each type's area starts 1 MiB past the previous one: type 3, slot 2 gives 0x201000 + 2 *
    // WCR_EP_BLOCK.
    uint32_t area = type == 2 ? 0x101000 : type == 3 ? 0x201000 : 0x301000;
    *off = area + static_cast<uint32_t>(slot) * WCR_EP_BLOCK;
    return 0;
}

uint32_t grp_off(uint16_t index)
{
    return (static_cast<uint32_t>(index) + 1) * WCR_GRP_BLOCK;
}

bool group_block_ok(const uint8_t *b, uint32_t *stored_out, uint32_t *computed_out)
{
    uint32_t stored = load_le32(b + 4092);
    uint32_t computed = storage_checksum(b, 4092);
    if (stored_out != nullptr)
        *stored_out = stored;
    if (computed_out != nullptr)
        *computed_out = computed;
    // A stored zero skips the checksum test, so a block whose checksum was never set still passes
    // on its lists alone.
    if (stored != 0 && stored != computed)
        return false;
    // The 34 bytes from 130 are the two counts and their 16-byte lists; every listed id must be
    // below WCR_MAX_EPS, because decode_group_block uses the ids as ep_map indexes.
    ByteReader r(b + 130, 34);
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

void decode_group_block(uint16_t index, const uint8_t *b, wcr_grp_info *info)
{
    info->group_type = static_cast<int16_t>(wcr_grp_get_group_type(b));
    copy_text(info->group_name, b + 2, 128);
    info->group_name[129] = '\0';
    info->group_index = index;
    info->n_ep = wcr_grp_get_n_ep(b);
    wcr_grp_get_ep_arr(b, info->ep_arr);
    info->err_n_ep = wcr_grp_get_err_n_ep(b);
    wcr_grp_get_err_ep_arr(b, info->err_ep_arr);
    info->disk_check_err_count = wcr_grp_get_disk_check_err_count(b);
    // 0xFF marks ids that are not in the group, and each listed id maps to its position. Example:
    // ep_arr {5, 2} with n_ep 2 gives ep_map[5] = 0 and ep_map[2] = 1.
    memset(info->ep_map, 0xFF, sizeof info->ep_map);
    for (uint8_t i = 0; i < info->n_ep; i++)
        info->ep_map[info->ep_arr[i]] = i;
}

void encode_group_block(uint8_t *b, const wcr_grp_info *info)
{
    // The local copy adds a terminator, so the name setter's strnlen stops within the 128-byte
    // field even when the caller's name fills it.
    char name[129];
    memcpy(name, info->group_name, 128);
    name[128] = '\0';
    // Zeroing the whole block leaves the checksum at 0 until the caller stores one.
    memset(b, 0, WCR_GRP_BLOCK);
    wcr_grp_set_group_type(b, static_cast<uint16_t>(info->group_type));
    wcr_grp_set_grp_name(b, name);
    wcr_grp_set_n_ep(b, info->n_ep);
    wcr_grp_set_ep_arr(b, info->ep_arr);
    wcr_grp_set_err_n_ep(b, info->err_n_ep);
    wcr_grp_set_err_ep_arr(b, info->err_ep_arr);
    wcr_grp_set_disk_check_err_count(b, info->disk_check_err_count);
}

int32_t check_group_lists(const wcr_grp_info *info)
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

void decode_hdr_block(const uint8_t *h, wcr_hdr_info *info)
{
    // Clearing first leaves every field this decoder does not set at zero.
    memset(info, 0, sizeof *info);
    info->sig = wcr_ctl_hdr_get_sig(h);
    info->ver = wcr_ctl_hdr_get_ver(h);
    info->checksum = wcr_ctl_hdr_get_checksum(h);
    info->n_group = wcr_ctl_hdr_get_n_group(h);
    copy_text(info->vtd_path, h + 8, 256);
    info->oguid = wcr_ctl_hdr_get_oguid(h);
    // The 48 bytes from 274 lie between the oguid at 266 and the mode field at 322.
    memcpy(info->enc_passwd, h + 274, 48);
}

void decode_ep_block(uint16_t slot, const uint8_t *b, wcr_ep_info *info)
{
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
    info->vip[129] = '\0';
    info->check_port = wcr_ep_get_ep_check_port(b);
}

void unbracket_host(wcr_ep_info *info)
{
    size_t n = strlen(info->host);
    // Strips the brackets only around a valid IPv6 address; other hosts stay as stored. Example:
    // [fe80::1] has n 9, inner holds the 7 characters fe80::1, and n - 1 = 8 bytes copy them with
    // their terminator.
    if (n >= 2 && info->host[0] == '[' && info->host[n - 1] == ']') {
        char inner[129];
        memcpy(inner, info->host + 1, n - 2);
        inner[n - 2] = '\0';
        if (ipv6_validate(inner) == 1)
            memcpy(info->host, inner, n - 1);
    }
}

int32_t query_vtd_path(int32_t (*read_hdr)(wcr_hdr_info *info), char *out)
{
    wcr_hdr_info info;
    int32_t rc = read_hdr(&info);
    if (rc < 0)
        return rc;
    memcpy(out, info.vtd_path, sizeof info.vtd_path);
    return 0;
}

int32_t query_err_eps(const Reads &r, uint16_t index, uint8_t *err_n, uint8_t *err_arr,
                      uint8_t *map)
{
    *err_n = 0;
    // err_n is zeroed first, so a failed group read reports an empty list; reread 0 lets a caching
    // library answer from memory.
    wcr_grp_info info;
    int32_t rc = r.group(index, &info, 0);
    if (rc != 0)
        return rc;
    *err_n = info.err_n_ep;
    // err_arr is left untouched when the list is empty, while map is copied on every successful
    // read.
    if (info.err_n_ep != 0)
        memcpy(err_arr, info.err_ep_arr, 16);
    memcpy(map, info.ep_map, 16);
    return 0;
}

int32_t query_ok_eps(const Reads &r, uint16_t index, uint8_t *n_ep, uint8_t *ok_n, uint8_t *ok_arr,
                     uint8_t *ep_arr, uint8_t *map, int32_t reread)
{
    if (n_ep != nullptr)
        *n_ep = 0;
    *ok_n = 0;
    wcr_grp_info info;
    int32_t rc = r.group(index, &info, reread);
    if (rc != 0)
        return rc;
    uint8_t k = 0;
    // Keeps the group's order and drops ids on the failed list. Example: ep_arr {1, 4, 7} with
    // failed {4} gives ok_arr {1, 7} and ok_n 2.
    for (uint8_t i = 0; i < info.n_ep; i++) {
        uint8_t e = info.ep_arr[i];
        if (memchr(info.err_ep_arr, e, info.err_n_ep) == nullptr)
            ok_arr[k++] = e;
    }
    *ok_n = k;
    if (n_ep != nullptr)
        *n_ep = info.n_ep;
    if (ep_arr != nullptr)
        memcpy(ep_arr, info.ep_arr, 16);
    memcpy(map, info.ep_map, 16);
    return 0;
}

int32_t query_group_of_ep(const Reads &r, uint16_t type, uint16_t ep_seqno)
{
    for (uint16_t i = 0; i < r.n_group; i++) {
        wcr_grp_info info;
        // Groups that fail to read are skipped instead of ending the search.
        if (r.group(i, &info, 0) != 0 || info.group_type != static_cast<int16_t>(type))
            continue;
        for (uint8_t j = 0; j < info.n_ep; j++)
            if (info.ep_arr[j] == ep_seqno)
                return i;
    }
    return -1;
}

int32_t query_ep_by_name(const Reads &r, uint16_t type, const char *name, wcr_ep_info *info)
{
    if (name == nullptr || info == nullptr)
        return kBadEp;
    // The group chosen is the first group of the type that lists endpoint 0.
    int32_t index = query_group_of_ep(r, type, 0);
    if (index == -1)
        return kBadEp;
    wcr_grp_info grp;
    int32_t rc = r.group(static_cast<uint16_t>(index), &grp, 0);
    if (rc != 0)
        return rc;
    // Slots 0 to n_ep - 1 are read by position, not through the ids in ep_arr; unreadable slots
    // are skipped, and the name match ignores case.
    for (uint16_t i = 0; i < grp.n_ep; i++) {
        wcr_ep_info ep;
        if (r.endpoint(type, i, &ep) != 0)
            continue;
        if (strcasecmp(ep.name, name) == 0) {
            *info = ep;
            return 0;
        }
    }
    return kBadEp;
}

int32_t query_group_seq_by_type(const Reads &r, uint16_t type, const char *db_name,
                                int16_t *slot_out, int16_t *ep_seqno_out, int16_t *index_out)
{
    if (index_out != nullptr)
        *index_out = -1;
    if (r.n_group == 0 || !type_ok(type))
        return kBadGroup;
    for (uint16_t i = 0; i < r.n_group; i++) {
        wcr_grp_info grp;
        if (r.group(i, &grp, 0) != 0 || grp.group_type != static_cast<int16_t>(type))
            continue;
        // Types other than 4, or a null db_name, take the first group of the type; only database
        // groups are searched by endpoint name.
        if (type != 4 || db_name == nullptr) {
            if (index_out != nullptr)
                *index_out = static_cast<int16_t>(i);
            return 0;
        }
        for (uint8_t j = 0; j < grp.n_ep; j++) {
            wcr_ep_info ep;
            // Unlike a failed group read, a failed endpoint read ends the search with its own
            // code.
            int32_t rc = r.endpoint(4, grp.ep_arr[j], &ep);
            if (rc != 0)
                return rc;
            if (strcasecmp(ep.name, db_name) == 0) {
                if (slot_out != nullptr)
                    *slot_out = static_cast<int16_t>(ep.slot);
                if (ep_seqno_out != nullptr)
                    *ep_seqno_out = static_cast<int16_t>(ep.ep_seqno);
                if (index_out != nullptr)
                    *index_out = static_cast<int16_t>(i);
                return 0;
            }
        }
    }
    return kBadGroup;
}

int32_t query_group_seq_by_name(const Reads &r, const char *name, uint8_t *index_out)
{
    if (name == nullptr)
        return kNoGroupName;
    for (uint16_t i = 0; i < r.n_group; i++) {
        wcr_grp_info grp;
        if (r.group(i, &grp, 0) == 0 && strcasecmp(grp.group_name, name) == 0) {
            // The index is narrowed to 8 bits for the caller.
            if (index_out != nullptr)
                *index_out = static_cast<uint8_t>(i);
            return 0;
        }
    }
    return kNoGroupName;
}

uint16_t query_n_group(const Reads &r, uint16_t type)
{
    uint16_t n = 0;
    for (uint16_t i = 0; i < r.n_group; i++) {
        wcr_grp_info grp;
        if (r.group(i, &grp, 0) == 0 && grp.group_type == static_cast<int16_t>(type))
            n++;
    }
    return n;
}

int32_t append_err_ep(wcr_grp_info &grp, uint8_t position, bool &write)
{
    // position indexes ep_arr, so the failed list stores the endpoint id found there, not the
    // position.
    if (position >= grp.n_ep)
        return kBadEp;
    uint8_t e = grp.ep_arr[position];
    // An id that has already failed leaves the group and write unchanged; a full list gives
    // kBadEp.
    if (memchr(grp.err_ep_arr, e, grp.err_n_ep) != nullptr)
        return 0;
    if (grp.err_n_ep >= WCR_MAX_EPS)
        return kBadEp;
    grp.err_ep_arr[grp.err_n_ep++] = e;
    // These edits only ever set write to true, so the caller must start it false.
    write = true;
    return 0;
}

int32_t remove_err_ep(wcr_grp_info &grp, uint8_t position, bool &write)
{
    if (position >= grp.n_ep)
        return kBadEp;
    uint8_t e = grp.ep_arr[position];
    auto *hit = static_cast<uint8_t *>(memchr(grp.err_ep_arr, e, grp.err_n_ep));
    if (hit == nullptr)
        return 0;
    size_t k = static_cast<size_t>(hit - grp.err_ep_arr);
    // Shifts the entries after the hit one place left. Example: removing 6 from failed {3, 6, 9}
    // gives k 1, moves 1 byte and leaves {3, 9}.
    memmove(grp.err_ep_arr + k, grp.err_ep_arr + k + 1, grp.err_n_ep - k - 1);
    grp.err_n_ep--;
    write = true;
    return 0;
}

int32_t clear_err_eps(wcr_grp_info &grp, bool &write)
{
    grp.err_n_ep = 0;
    // write is set even when the list was already empty, and every entry is filled with 0xFF.
    memset(grp.err_ep_arr, 0xFF, sizeof grp.err_ep_arr);
    write = true;
    return 0;
}

} // namespace wv::wcr
