// Field accessors of the registry image's blocks. They check nothing: the
// callers hand them whole blocks of the image in memory.
#include <string.h>

#include "base/codec.h"
#include "wv/wcr.h"

using wv::load_le16;
using wv::load_le32;
using wv::load_le64;
using wv::store_le;

namespace
{
// Views any block pointer as bytes, so each accessor can add a field's byte offset to it.
const uint8_t *B(const void *p)
{
    return static_cast<const uint8_t *>(p);
}
uint8_t *W(void *p)
{
    return static_cast<uint8_t *>(p);
}
} // namespace

// Header fields sit at fixed offsets from the block start: signature at 0, version at 4 and group
// count at 6, all little-endian whatever the host's byte order.
uint32_t wcr_ctl_hdr_get_sig(const void *hdr)
{
    return load_le32(B(hdr));
}
uint16_t wcr_ctl_hdr_get_ver(const void *hdr)
{
    return load_le16(B(hdr) + 4);
}
uint16_t wcr_ctl_hdr_get_n_group(const void *hdr)
{
    return load_le16(B(hdr) + 6);
}
uint32_t wcr_ctl_hdr_get_checksum(const void *hdr)
{
    // The header's checksum occupies bytes 4092 to 4095, the same place the group block keeps its
    // own.
    return load_le32(B(hdr) + 4092);
}
int64_t wcr_ctl_hdr_get_oguid(const void *hdr)
{
    // Bytes 266 to 273 are read unsigned and then reinterpreted as signed, so a stored top bit
    // gives a negative value.
    return static_cast<int64_t>(load_le64(B(hdr) + 266));
}
uint16_t wcr_ctl_hdr_get_wcr_mode(const void *hdr)
{
    // Headers before version 260 have no mode field.
    return wcr_ctl_hdr_get_ver(hdr) < 260 ? 0 : load_le16(B(hdr) + 322);
}
void wcr_hdr_get_vtd_path(const void *hdr, char *out)
{
    // Copies the raw 256-byte field from offset 8 and adds no terminator, so out needs at least
    // 256 bytes and any string end must come from zeros stored in the field.
    memcpy(out, B(hdr) + 8, 256);
}

uint16_t wcr_grp_get_group_type(const void *grp)
{
    return load_le16(B(grp));
}
void wcr_grp_set_group_type(void *grp, uint16_t type)
{
    store_le<uint16_t>(W(grp), type);
}
void wcr_grp_get_grp_name(const void *grp, char *out)
{
    memcpy(out, B(grp) + 2, 128);
}
void wcr_grp_set_grp_name(void *grp, const char *name)
{
    // The caller's name may be shorter than the field: copy up to its end.
    size_t n = name != nullptr ? strnlen(name, 128) : 0;
    // Clearing the whole field first leaves a shorter name zero-padded and a null name as 128 zero
    // bytes, while a 128-byte name fills the field with no terminator.
    memset(W(grp) + 2, 0, 128);
    if (n > 0)
        memcpy(W(grp) + 2, name, n);
}
uint8_t wcr_grp_get_n_ep(const void *grp)
{
    // The group's lists lie back to back: endpoint count at 130, its 16-byte list at 131, failed
    // count at 147, failed list at 148, then the error count at 164.
    return B(grp)[130];
}
void wcr_grp_set_n_ep(void *grp, uint8_t n)
{
    W(grp)[130] = n;
}
void wcr_grp_get_ep_arr(const void *grp, uint8_t *out)
{
    memcpy(out, B(grp) + 131, 16);
}
void wcr_grp_set_ep_arr(void *grp, const uint8_t *arr)
{
    memcpy(W(grp) + 131, arr, 16);
}
uint8_t wcr_grp_get_err_n_ep(const void *grp)
{
    return B(grp)[147];
}
void wcr_grp_set_err_n_ep(void *grp, uint8_t n)
{
    W(grp)[147] = n;
}
void wcr_grp_get_err_ep_arr(const void *grp, uint8_t *out)
{
    memcpy(out, B(grp) + 148, 16);
}
void wcr_grp_set_err_ep_arr(void *grp, const uint8_t *arr)
{
    memcpy(W(grp) + 148, arr, 16);
}
uint32_t wcr_grp_get_disk_check_err_count(const void *grp)
{
    return load_le32(B(grp) + 164);
}
void wcr_grp_set_disk_check_err_count(void *grp, uint32_t count)
{
    store_le<uint32_t>(W(grp) + 164, count);
}
uint32_t wcr_grp_get_checksum(const void *grp)
{
    return load_le32(B(grp) + 4092);
}
void wcr_grp_set_checksum(void *grp, uint32_t checksum)
{
    store_le<uint32_t>(W(grp) + 4092, checksum);
}

uint16_t wcr_ep_get_ep_seqno(const void *ep)
{
    // Endpoint fields start at byte 2: sequence number at 2, name at 4, host at 512, listener port
    // at 640.
    return load_le16(B(ep) + 2);
}
void wcr_ep_get_ep_name(const void *ep, char *out)
{
    memcpy(out, B(ep) + 4, 128);
}
void wcr_ep_get_ep_hostname(const void *ep, char *out)
{
    memcpy(out, B(ep) + 512, 128);
}
uint16_t wcr_ep_get_ep_lsnr_port(const void *ep)
{
    return load_le16(B(ep) + 640);
}
void wcr_ep_get_ep_vip(const void *ep, char *out)
{
    memcpy(out, B(ep) + 644, 128);
}
uint16_t wcr_ep_get_ep_check_port(const void *ep)
{
    return load_le16(B(ep) + 772);
}
uint32_t wcr_ep_get_ep_shm_key(const void *ep)
{
    return load_le32(B(ep) + 1024);
}
uint32_t wcr_ep_get_ep_shm_size(const void *ep)
{
    return load_le32(B(ep) + 1028);
}
void wcr_ep_get_asm_load_path(const void *ep, char *out)
{
    memcpy(out, B(ep) + 1536, 256);
}
void wcr_ep_get_wcr_bak_path(const void *ep, char *out)
{
    memcpy(out, B(ep) + 1792, 256);
}
uint32_t wcr_ep_get_ep_checksum(const void *ep)
{
    // The checksum is read at 65532, far past the other fields, so ep must span at least 65536
    // bytes.
    return load_le32(B(ep) + 65532);
}
