// Field accessors of the registry image's header, group and endpoint
// blocks on mirrored copies: the single-disk layout's, plus the write
// counters that only mirrored copies keep, and the mode field read as
// stored (the header version decides nothing here).
#include "base/codec.h"
#include "wv/wcr3.h"

// Header fields that mirrored copies share with the single-disk layout go straight to the wcr_
// accessors of that layout.
uint32_t wcr3_ctl_hdr_get_sig(const void *hdr)
{
    return wcr_ctl_hdr_get_sig(hdr);
}

uint16_t wcr3_ctl_hdr_get_ver(const void *hdr)
{
    return wcr_ctl_hdr_get_ver(hdr);
}

uint16_t wcr3_ctl_hdr_get_n_group(const void *hdr)
{
    return wcr_ctl_hdr_get_n_group(hdr);
}

uint32_t wcr3_ctl_hdr_get_checksum(const void *hdr)
{
    return wcr_ctl_hdr_get_checksum(hdr);
}

void wcr3_hdr_get_vtd_path(const void *hdr, char *out)
{
    wcr_hdr_get_vtd_path(hdr, out);
}

int64_t wcr3_ctl_hdr_get_oguid(const void *hdr)
{
    return wcr_ctl_hdr_get_oguid(hdr);
}

// The mode is a little-endian 16-bit value at byte 322 of the header. It is read as stored,
// whatever the header version says.
uint16_t wcr3_ctl_hdr_get_wcr_mode(const void *hdr)
{
    return wv::load_le16(static_cast<const uint8_t *>(hdr) + 322);
}

uint16_t wcr3_grp_get_group_type(const void *grp)
{
    return wcr_grp_get_group_type(grp);
}

// Like the other setters, this writes only the block memory passed in. When that block lies in
// g.image, the copies see the change only after wcr3_flush_to_disk writes that range.
void wcr3_grp_set_group_type(void *grp, uint16_t type)
{
    wcr_grp_set_group_type(grp, type);
}

void wcr3_grp_get_grp_name(const void *grp, char *out)
{
    wcr_grp_get_grp_name(grp, out);
}

void wcr3_grp_set_grp_name(void *grp, const char *name)
{
    wcr_grp_set_grp_name(grp, name);
}

uint8_t wcr3_grp_get_n_ep(const void *grp)
{
    return wcr_grp_get_n_ep(grp);
}

void wcr3_grp_set_n_ep(void *grp, uint8_t n)
{
    wcr_grp_set_n_ep(grp, n);
}

void wcr3_grp_get_ep_arr(const void *grp, uint8_t *out)
{
    wcr_grp_get_ep_arr(grp, out);
}

void wcr3_grp_set_ep_arr(void *grp, const uint8_t *arr)
{
    wcr_grp_set_ep_arr(grp, arr);
}

uint8_t wcr3_grp_get_err_n_ep(const void *grp)
{
    return wcr_grp_get_err_n_ep(grp);
}

void wcr3_grp_set_err_n_ep(void *grp, uint8_t n)
{
    wcr_grp_set_err_n_ep(grp, n);
}

void wcr3_grp_get_err_ep_arr(const void *grp, uint8_t *out)
{
    wcr_grp_get_err_ep_arr(grp, out);
}

void wcr3_grp_set_err_ep_arr(void *grp, const uint8_t *arr)
{
    wcr_grp_set_err_ep_arr(grp, arr);
}

uint32_t wcr3_grp_get_disk_check_err_count(const void *grp)
{
    return wcr_grp_get_disk_check_err_count(grp);
}

void wcr3_grp_set_disk_check_err_count(void *grp, uint32_t count)
{
    wcr_grp_set_disk_check_err_count(grp, count);
}

// The group's write counter is a little-endian 64-bit value at byte 176. It is the same offset
// that kind 1 uses in the copy reader, which compares this value across copies to find a majority.
uint64_t wcr3_grp_get_timestamp(const void *grp)
{
    return wv::load_le64(static_cast<const uint8_t *>(grp) + 176);
}

void wcr3_grp_set_timestamp(void *grp, uint64_t value)
{
    // Writes just these 8 bytes. The group checksum is left as it was.
    wv::store_le<uint64_t>(static_cast<uint8_t *>(grp) + 176, value);
}

uint32_t wcr3_grp_get_checksum(const void *grp)
{
    return wcr_grp_get_checksum(grp);
}

void wcr3_grp_set_checksum(void *grp, uint32_t checksum)
{
    wcr_grp_set_checksum(grp, checksum);
}

// Endpoint identity, network and shared-memory fields are read through the single-disk layout.
// Only the write counter below is specific to mirrored copies.
uint16_t wcr3_ep_get_ep_seqno(const void *ep)
{
    return wcr_ep_get_ep_seqno(ep);
}

void wcr3_ep_get_ep_name(const void *ep, char *out)
{
    wcr_ep_get_ep_name(ep, out);
}

void wcr3_ep_get_ep_hostname(const void *ep, char *out)
{
    wcr_ep_get_ep_hostname(ep, out);
}

uint16_t wcr3_ep_get_ep_lsnr_port(const void *ep)
{
    return wcr_ep_get_ep_lsnr_port(ep);
}

void wcr3_ep_get_ep_vip(const void *ep, char *out)
{
    wcr_ep_get_ep_vip(ep, out);
}

uint16_t wcr3_ep_get_ep_check_port(const void *ep)
{
    return wcr_ep_get_ep_check_port(ep);
}

// The endpoint's write counter is a little-endian 64-bit value at byte 0x306 (774). The copy
// reader uses this offset for kind 2 blocks when it compares copies.
uint64_t wcr3_ep_get_timestamp(const void *ep)
{
    return wv::load_le64(static_cast<const uint8_t *>(ep) + 0x306);
}

uint32_t wcr3_ep_get_ep_shm_key(const void *ep)
{
    return wcr_ep_get_ep_shm_key(ep);
}

uint32_t wcr3_ep_get_ep_shm_size(const void *ep)
{
    return wcr_ep_get_ep_shm_size(ep);
}

void wcr3_ep_get_asm_load_path(const void *ep, char *out)
{
    wcr_ep_get_asm_load_path(ep, out);
}

void wcr3_ep_get_wcr_bak_path(const void *ep, char *out)
{
    wcr_ep_get_wcr_bak_path(ep, out);
}

uint32_t wcr3_ep_get_ep_checksum(const void *ep)
{
    return wcr_ep_get_ep_checksum(ep);
}
