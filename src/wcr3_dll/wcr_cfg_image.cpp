// The registry image written from a configuration onto its copies, the
// configuration read back from an image, and the header's password blob.
//
// A whole image is built once in memory (write counters raised once) and
// then written copy after copy: a failed write leaves at most one copy
// mixed, which the copy comparison refuses, instead of every copy equally
// half-new, which it would accept.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/codec.h"
#include "wcr_dll/wcr_layout.h"
#include "wv/os_file.h"
#include "wv/wcr.h"
#include "wv/wcr3.h"
#include "wv/wcr_cfg.h"

using namespace wv::wcr;
using wv::load_le;
using wv::store_le;

namespace
{

// Signature written at header offset 0; readers compare against it.
constexpr uint32_t kSig = 0x57764852u;
// Size of the header block and of each group block. The last 4 bytes of each block hold its
// checksum.
constexpr uint32_t kBlock = 0x1000;
// Size of one endpoint slot. Each type's area holds 16 slots, which is 1 MiB.
constexpr uint32_t kEpBlock = 0x10000;
// Offset of the first of kSlots group blocks; the header occupies the block before it.
constexpr uint32_t kGrpArea = 0x1000;
constexpr uint32_t kSlots = 256;
// Offset of the password blob in the header; the blob is kPasswdLen bytes long, up to byte 321.
constexpr uint32_t kPasswd = 274;
constexpr uint32_t kPasswdLen = 48;
// Codes returned for a bad path, a failed read, a failed write, and a failed size or checksum
// check.
constexpr int32_t kPath = -2191;
constexpr int32_t kRead = -4601;
constexpr int32_t kWrite = -4602;
constexpr int32_t kCheck = -13210;

// Each type's endpoint area lies 1 MiB after the previous one, since 16 slots of 64 KiB make 1
// MiB. An unknown type gives 0, which wcr_cfg_get_ep_info_low rejects.
uint32_t area_of(uint16_t type)
{
    return type == 2 ? 0x101000u : type == 3 ? 0x201000u : type == 4 ? 0x301000u : 0;
}

// Stores the checksum of the first n bytes at b+n, little-endian. Callers pass the block size
// minus 4, so the sum fills the block's last 4 bytes.
void seal(uint8_t *b, uint32_t n)
{
    store_le<uint32_t>(b + n, storage_checksum(b, n));
}

// Copies at most room-1 characters and always terminates, so dst needs room bytes; with room 128,
// at most 127 characters are stored.
void put_text(uint8_t *dst, const char *src, size_t room)
{
    size_t n = strnlen(src, room - 1);
    memcpy(dst, src, n);
    dst[n] = '\0';
}

// Copies exactly n bytes and writes the terminator at dst[n], so dst must have n+1 bytes.
void get_text(char *dst, const uint8_t *src, size_t n)
{
    memcpy(dst, src, n);
    dst[n] = '\0';
}

// Header fields over the 4 KiB block as read from the first copy: bytes
// 264..265 and the password blob keep what that copy held.
void build_header(uint8_t *h, const wcr_cfg_sys_t *cfg)
{
    store_le<uint32_t>(h, kSig);
    store_le<uint16_t>(h + 4, uint16_t(WCR_VERSION));
    store_le<uint16_t>(h + 6, cfg->n_grp);
    memset(h + 8, 0, 256);
    // The field is zeroed first, so a short path ends in a terminator. A path of 256 or more
    // characters fills the field with none.
    memcpy(h + 8, cfg->path, strnlen(cfg->path, 256));
    store_le<int64_t>(h + 266, cfg->oguid);
    store_le<uint16_t>(h + 322, cfg->mode);
    store_le<uint32_t>(h + 324, 0);
    // Only offsets 4..263, 266..273 and 322 onward are written. The password blob at 274..321
    // therefore survives from the read block.
    memset(h + 328, 0, kBlock - 328);
    // Sealed after every field is written, so the checksum also covers the preserved bytes.
    seal(h, kBlock - 4);
}

// Increments g->wr_cnt each time the block is built. Building once and writing the same bytes to
// each copy raises the counter once per write.
void build_grp(uint8_t *b, wcr_cfg_grp *g)
{
    memset(b, 0, kBlock);
    store_le<uint16_t>(b, g->type);
    put_text(b + 2, g->name, 128);
    // The raw counts are stored, but at most 16 entries are copied into each 16-byte list at
    // offsets 131 and 148. The reader rejects counts above 16.
    uint8_t n = g->n_ep <= 16 ? g->n_ep : 16;
    uint8_t f = g->n_err_ep <= 16 ? g->n_err_ep : 16;
    b[130] = g->n_ep;
    memcpy(b + 131, g->ep_arr, n);
    b[147] = g->n_err_ep;
    memcpy(b + 148, g->err_ep_arr, f);
    store_le<uint32_t>(b + 164, g->dskchk_cnt);
    store_le<uint64_t>(b + 176, ++g->wr_cnt);
    seal(b, kBlock - 4);
}

// Builds the 64 KiB endpoint slot and increments e->wr_cnt. For storage versions above 0x3000, the
// load-path field holds the system path from the global configuration.
void build_ep(uint8_t *b, wcr_cfg_ep *e, uint32_t storage_version)
{
    memset(b, 0, kEpBlock);
    put_text(b + 4, e->name, 128);
    put_text(b + 512, e->host, 128);
    // A room of 257 allows 256 characters plus a terminator, matching the 256 bytes the reader
    // copies.
    put_text(b + 1536, storage_version > 0x3000 ? wcr_cfg_sys_get()->path : e->asm_load_path, 257);
    put_text(b + 1792, e->bak_path, 257);
    put_text(b + 644, e->vip, 128);
    // Stores the owning group's seqno, which is its group slot, or 0 when the endpoint has no
    // group.
    store_le<uint16_t>(b, e->grp != nullptr ? e->grp->seqno : 0);
    store_le<uint16_t>(b + 2, e->seqno);
    store_le<uint16_t>(b + 640, e->port);
    store_le<uint16_t>(b + 772, e->check_port);
    store_le<uint32_t>(b + 1024, e->shm_key);
    store_le<uint32_t>(b + 1028, e->shm_size);
    store_le<uint64_t>(b + 774, ++e->wr_cnt);
    seal(b, kEpBlock - 4);
}

// The endpoint area of one group type inside an image buffer.
void image_eps(uint8_t *img, uint16_t type, const wcr_cfg_ep_lst *lst, uint32_t storage_version)
{
    // Builds up to 16 slots in list order. Endpoints beyond 16 are dropped, and a null list leaves
    // all 16 slots zeroed.
    uint8_t *area = img + area_of(type);
    uint32_t slot = 0;
    for (wcr_cfg_ep *e = lst != nullptr ? lst->head : nullptr; e != nullptr && slot < 16;
         e = e->next, ++slot) {
        build_ep(area + slot * kEpBlock, e, storage_version);
    }
    // With 3 endpoints, slots 0..2 are built and the remaining 13 slots of 64 KiB are zeroed from
    // slot 3.
    memset(area + slot * kEpBlock, 0, (16 - slot) * kEpBlock);
}

// Group blocks of cfg from slot 0, then zeros up to the last slot.
void image_grps(uint8_t *img, const wcr_cfg_sys_t *groups, uint16_t count)
{
    // Zeroing starts at the larger of count and the number of built slots. Slots between the built
    // ones and count keep what the buffer already held.
    uint32_t slot = 0;
    for (wcr_cfg_grp *g = groups->head; g != nullptr && slot < kSlots; g = g->next, ++slot) {
        build_grp(img + kGrpArea + slot * kBlock, g);
    }
    uint32_t from = count > slot ? count : slot;
    if (from < kSlots) {
        memset(img + kGrpArea + from * kBlock, 0, (kSlots - from) * kBlock);
    }
}

bool write_one(os_file_handle h, int64_t at, const uint8_t *p, uint32_t n)
{
    // Succeeds only when the write call returns 1.
    return os_file_write_by_offset(h, at, p, n) == 1;
}

os_file_handle open_rw(const char *path)
{
    // A null or nonexistent path yields the invalid handle before any open is tried.
    if (path == nullptr || os_file_is_exist(path) != 1) {
        return OS_FILE_INVALID_HANDLE;
    }
    return os_file_open_real(path, 4, 0, __FILE__, __LINE__);
}

void fill_header_fields(wcr_cfg_sys_t *cfg, const uint8_t *h)
{
    cfg->sig = load_le<uint32_t>(h);
    cfg->ver = load_le<uint16_t>(h + 4);
    cfg->n_grp = load_le<uint16_t>(h + 6);
    get_text(cfg->path, h + 8, 256);
    cfg->oguid = load_le<int64_t>(h + 266);
    // The mode field exists only from header version 260; older headers load mode 0.
    cfg->mode = cfg->ver >= 260 ? load_le<uint16_t>(h + 322) : 0;
    cfg->checksum = load_le<uint32_t>(h + kBlock - 4);
}

int32_t header_ok(const wcr_cfg_sys_t *cfg, const uint8_t *h)
{
    // Accepts 1 to 256 groups. The checksum is enforced only from header version 258 on.
    if (cfg->n_grp == 0 || cfg->n_grp > kSlots) {
        return kCheck;
    }
    if (cfg->ver >= 258 && cfg->checksum != storage_checksum(h, kBlock - 4)) {
        return kCheck;
    }
    return 0;
}

// n_grp_obj counts linked groups, which validation compares with the declared n_grp.
void append_grp(wcr_cfg_sys_t *cfg, wcr_cfg_grp *g)
{
    g->prev = cfg->tail;
    if (cfg->tail != nullptr) {
        cfg->tail->next = g;
    } else {
        cfg->head = g;
    }
    cfg->tail = g;
    ++cfg->n_grp_obj;
}

void append_ep(wcr_cfg_grp *g, wcr_cfg_ep *e)
{
    // Sets the back pointer and raises the list count that count_matches compares with n_ep.
    e->grp = g;
    e->prev = g->ep_lst.tail;
    if (g->ep_lst.tail != nullptr) {
        g->ep_lst.tail->next = e;
    } else {
        g->ep_lst.head = e;
    }
    g->ep_lst.tail = e;
    ++g->ep_lst.count;
}

int32_t validated(wcr_cfg_sys_t *cfg)
{
    int32_t flag = 0;
    // Only headers from version 259 on are validated, and always as storage version 0x3001. A
    // failure maps to -1502 when the flag marks an endpoint-count error, and to -802 otherwise.
    if (cfg->ver >= 259 && !wcr_cfg_sys_validate_low(cfg, 0, 0x3001, &flag)) {
        return flag == 1 ? -1502 : -802;
    }
    return 0;
}

// The text is cut at WCR_MSG_MIN, but *len gets snprintf's return value, which can exceed what
// fit. A null msg leaves *len untouched.
void message(char *msg, uint32_t *len, int32_t code, const char *path)
{
    if (msg == nullptr) {
        return;
    }
    int n = 0;
    switch (code) {
    case kPath:
        n = snprintf(msg, WCR_MSG_MIN, "Invalid file path[%s]", path != nullptr ? path : "");
        break;
    case kRead:
        n = snprintf(msg, WCR_MSG_MIN, "read error");
        break;
    default:
        n = snprintf(msg, WCR_MSG_MIN, "write error");
        break;
    }
    if (len != nullptr) {
        *len = n > 0 ? uint32_t(n) : 0;
    }
}

} // namespace

extern "C" {

int32_t wcr_ctl_write(uint32_t n, const os_file_handle *handles, const int64_t *offsets,
                      int64_t block_offset, const void *buf, uint32_t len)
{
    // Returns 1 only when every copy was written. It stops at the first failure, so later copies
    // are not touched.
    for (uint32_t i = 0; i < n; ++i) {
        if (!write_one(handles[i], offsets[i] + block_offset, static_cast<const uint8_t *>(buf),
                       len)) {
            return 0;
        }
    }
    return 1;
}

// Builds each group block once and writes it to every copy at first + k*4 KiB. buf must hold
// kBlock bytes; the last parameter is not used.
int32_t wcr_ctl_write_grp_infos(wcr_cfg_sys_t *cfg, uint32_t n, const os_file_handle *handles,
                                const int64_t *offsets, int64_t first, uint8_t *buf, int32_t)
{
    int64_t at = first;
    for (wcr_cfg_grp *g = cfg->head; g != nullptr; g = g->next, at += kBlock) {
        build_grp(buf, g);
        if (!wcr_ctl_write(n, handles, offsets, at, buf, kBlock)) {
            return kWrite;
        }
    }
    return 0;
}

// Writes endpoint blocks from slot 0 upward, then zero blocks up to slot 16. buf must hold
// kEpBlock bytes.
int32_t wcr_ctl_write_ep_infos(uint32_t n, const os_file_handle *handles, const int64_t *offsets,
                               int64_t area, wcr_cfg_ep_lst *lst, uint8_t *buf,
                               uint32_t storage_version)
{
    uint32_t slot = 0;
    for (wcr_cfg_ep *e = lst != nullptr ? lst->head : nullptr; e != nullptr; e = e->next, ++slot) {
        build_ep(buf, e, storage_version);
        if (!wcr_ctl_write(n, handles, offsets, area + int64_t(slot) * kEpBlock, buf, kEpBlock)) {
            return kWrite;
        }
    }
    if (slot < 16) {
        memset(buf, 0, kEpBlock);
        for (; slot < 16; ++slot) {
            if (!wcr_ctl_write(n, handles, offsets, area + int64_t(slot) * kEpBlock, buf,
                               kEpBlock)) {
                return kWrite;
            }
        }
    }
    return 0;
}

int32_t wcr_ctl_write_to_file(uint32_t n, const char *const *paths, const wcr_cfg_sys_t *cfg)
{
    // The count must be between 1 and WCR3_MAX_COPIES, since handles and offsets are fixed arrays
    // of that size.
    if (n < 1 || n > WCR3_MAX_COPIES) {
        return kPath;
    }
    os_file_handle handles[WCR3_MAX_COPIES];
    int64_t offsets[WCR3_MAX_COPIES] = {};
    uint32_t opened = 0;
    int32_t rc = 0;
    for (; opened < n; ++opened) {
        handles[opened] = open_rw(paths[opened]);
        if (handles[opened] == OS_FILE_INVALID_HANDLE) {
            rc = kPath;
            break;
        }
    }
    AlignedBuf img;
    uint32_t version = 0;
    // Fills each copy's image offset and the storage version. A failure here is reported as a path
    // error.
    if (rc == 0 && wcr3_wcrv_check_and_get(n, handles, offsets, nullptr, nullptr, &version, nullptr,
                                           0, nullptr) < 0) {
        rc = kPath;
    }
    if (rc == 0 && !img.reset(kImageSize, kSector)) {
        rc = -503;
    }
    if (rc == 0) {
        // The blob and bytes 264..265 come from the first copy, read before
        // anything is written.
        memset(img.data(), 0, kImageSize);
        if (os_file_read_by_offset(handles[0], offsets[0], img.data(), kBlock) != 1) {
            rc = kRead;
        }
    }
    if (rc == 0) {
        build_header(img.data(), cfg);
        const uint16_t types[3] = {2, 3, 4};
        for (uint16_t t : types) {
            // The endpoint areas and group blocks come from the global configuration returned by
            // wcr_cfg_sys_get. The header comes from cfg.
            wcr_cfg_grp *g = wcr_grp_find_by_type(t, 0);
            image_eps(img.data(), t, g != nullptr ? &g->ep_lst : nullptr, version);
        }
        image_grps(img.data(), wcr_cfg_sys_get(), cfg->n_grp);
        // Writes the same buffer to each copy in turn and stops at the first failure.
        for (uint32_t i = 0; i < n && rc == 0; ++i) {
            if (!write_one(handles[i], offsets[i], img.data(), kImageSize)) {
                rc = kWrite;
            }
        }
    }
    // Closes only the handles that were opened, on success and on every failure path.
    for (uint32_t i = 0; i < opened; ++i) {
        os_file_close(handles[i]);
    }
    return rc;
}

// Updates one copy: it reads and rewrites the header, then writes only the types present in cfg,
// then the whole group region.
int32_t wcr_ctl_write_to_file_low(os_file_handle handle, int64_t offset, wcr_cfg_sys_t *cfg)
{
    AlignedBuf img(kImageSize, kSector);
    if (!img) {
        return -503;
    }
    if (os_file_read_by_offset(handle, offset, img.data(), kBlock) != 1) {
        return kRead;
    }
    build_header(img.data(), cfg);
    if (!write_one(handle, offset, img.data(), kBlock)) {
        // The header is written before the areas, so a later write failure leaves the new header
        // in place.
        return kWrite;
    }
    // Only the areas of types with a group are written; the others stay.
    const uint16_t types[3] = {2, 3, 4};
    for (uint16_t t : types) {
        wcr_cfg_grp *g = wcr_grp_find_by_type_low(cfg, t);
        if (g == nullptr) {
            continue;
        }
        // Passing 0x3001 makes each load-path field hold the system path.
        image_eps(img.data(), t, &g->ep_lst, 0x3001);
        if (!write_one(handle, offset + area_of(t), img.data() + area_of(t), 16 * kEpBlock)) {
            return kWrite;
        }
    }
    image_grps(img.data(), cfg, cfg->n_grp);
    // Writes all 256 group slots: cfg's groups first, then zeros after max(n_grp, groups built).
    if (!write_one(handle, offset + kGrpArea, img.data() + kGrpArea, kSlots * kBlock)) {
        return kWrite;
    }
    return 0;
}

// Replaces the 48 password bytes in the header block and reseals the block so its checksum still
// matches. msg is filled only on failure.
int32_t wcr_ctl_write_enc_passwd(const char *path, int64_t hdr_offset, const uint8_t *blob,
                                 char *msg, uint32_t *msg_len)
{
    os_file_handle h = open_rw(path);
    if (h == OS_FILE_INVALID_HANDLE) {
        message(msg, msg_len, kPath, path);
        return kPath;
    }
    AlignedBuf b(kBlock, kSector);
    int32_t rc = 0;
    if (!b || os_file_read_by_offset(h, hdr_offset, b.data(), kBlock) != 1) {
        rc = kRead;
    } else {
        memcpy(b.data() + kPasswd, blob, kPasswdLen);
        seal(b.data(), kBlock - 4);
        if (!write_one(h, hdr_offset, b.data(), kBlock)) {
            rc = kWrite;
        }
    }
    os_file_close(h);
    if (rc != 0) {
        message(msg, msg_len, rc, path);
    }
    return rc;
}

int32_t wcr_ctl_read_enc_passwd(const char *path, int64_t hdr_offset, uint8_t *blob, char *msg,
                                uint32_t *msg_len)
{
    os_file_handle h = open_rw(path);
    if (h == OS_FILE_INVALID_HANDLE) {
        message(msg, msg_len, kPath, path);
        return kPath;
    }
    // The reader adds 1 MiB for a version-4100 registry, the writer does
    // not: the calling tool passes offsets that fit both.
    int64_t at = hdr_offset + (wcr3_sys_get_ver() == 4100 ? int64_t(kMiB) : 0);
    AlignedBuf b(kBlock, kSector);
    int32_t rc = 0;
    if (!b || os_file_read_by_offset(h, at, b.data(), kBlock) != 1) {
        rc = kRead;
    } else {
        // The blob is copied without a checksum check.
        memcpy(blob, b.data() + kPasswd, kPasswdLen);
    }
    os_file_close(h);
    if (rc != 0) {
        message(msg, msg_len, rc, path);
    }
    return rc;
}

// Reads, checks and appends one group per slot. On failure, groups already appended stay in cfg;
// the callers shown destroy cfg afterwards.
int32_t wcr_cfg_get_grp_info_low(os_file_handle h, int64_t offset, wcr_cfg_sys_t *cfg, uint8_t *buf)
{
    for (uint32_t g = 0; g < cfg->n_grp && g < kSlots; ++g) {
        if (os_file_read_by_offset(h, offset + kGrpArea + int64_t(g) * kBlock, buf, kBlock) != 1) {
            return kRead;
        }
        uint8_t n = buf[130];
        uint8_t f = buf[147];
        // Counts and entries index 16-byte lists and 16 endpoint slots.
        bool bad = n > 16 || f > 16;
        for (uint8_t i = 0; !bad && i < n; ++i) {
            bad = buf[131 + i] >= 16;
        }
        for (uint8_t i = 0; !bad && i < f; ++i) {
            bad = buf[148 + i] >= 16;
        }
        uint32_t stored = load_le<uint32_t>(buf + kBlock - 4);
        // The checksum is enforced only from header version 258 on; range errors in the lists are
        // always enforced.
        if (bad || (cfg->ver >= 258 && stored != storage_checksum(buf, kBlock - 4))) {
            return kCheck;
        }
        auto *grp = static_cast<wcr_cfg_grp *>(calloc(1, sizeof(wcr_cfg_grp)));
        if (grp == nullptr) {
            return -503;
        }
        memset(grp, 0, sizeof *grp);
        // The group's seqno is its slot number, which wcr_cfg_get_ep_info_low matches against
        // group_no.
        grp->seqno = uint16_t(g);
        grp->type = load_le<uint16_t>(buf);
        get_text(grp->name, buf + 2, 128);
        grp->n_ep = n;
        // All 16 bytes are copied whatever the count, so unused entries keep their on-disk values.
        memcpy(grp->ep_arr, buf + 131, 16);
        grp->n_err_ep = f;
        memcpy(grp->err_ep_arr, buf + 148, 16);
        grp->dskchk_cnt = load_le<uint32_t>(buf + 164);
        grp->wr_cnt = load_le<uint64_t>(buf + 176);
        grp->chksum = stored;
        append_grp(cfg, grp);
    }
    return 0;
}

// Reads the endpoints of the group whose slot equals group_no. It follows that group's ep_arr to
// pick endpoint slots inside the type's area and appends one endpoint per entry. Returns -1 when
// no such group was loaded.
int32_t wcr_cfg_get_ep_info_low(os_file_handle h, int64_t offset, uint32_t storage_version,
                                wcr_cfg_sys_t *cfg, uint16_t group_no, uint8_t *buf)
{
    wcr_cfg_grp *g = nullptr;
    for (wcr_cfg_grp *p = cfg->head; p != nullptr; p = p->next) {
        if (p->seqno == group_no) {
            g = p;
            break;
        }
    }
    if (g == nullptr) {
        return -1;
    }
    uint32_t area = area_of(g->type);
    if (area == 0 || g->n_ep > 16) {
        return kCheck;
    }
    // Storage versions before 0x3001 checksum only the first 4 KiB of the slot; later ones
    // checksum the whole 64 KiB.
    uint32_t sum_len = storage_version < 0x3001 ? kBlock - 4 : kEpBlock - 4;
    for (uint32_t j = 0; j < g->n_ep; ++j) {
        uint8_t slot = g->ep_arr[j];
        if (slot >= 16) {
            return kCheck;
        }
        int64_t at = offset + area + int64_t(slot) * kEpBlock;
        // Pieces of at most 32,767 bytes suit every back-end.
        for (uint32_t done = 0; done < kEpBlock;) {
            // A 65536-byte slot is read as pieces of 32767, 32767 and 2 bytes.
            uint32_t piece = kEpBlock - done < 32767 ? kEpBlock - done : 32767;
            if (os_file_read_by_offset(h, at + done, buf + done, piece) != 1) {
                return kRead;
            }
            done += piece;
        }
        uint32_t stored = load_le<uint32_t>(buf + sum_len);
        if (cfg->ver >= 258 && stored != storage_checksum(buf, sum_len)) {
            return kCheck;
        }
        auto *e = static_cast<wcr_cfg_ep *>(calloc(1, sizeof(wcr_cfg_ep)));
        if (e == nullptr) {
            return -503;
        }
        memset(e, 0, sizeof *e);
        e->marker = g->type;
        // index records the slot the endpoint was read from.
        e->index = slot;
        e->seqno = load_le<uint16_t>(buf + 2);
        get_text(e->name, buf + 4, 128);
        get_text(e->host, buf + 512, 128);
        get_text(e->vip, buf + 644, 128);
        get_text(e->asm_load_path, buf + 1536, 256);
        get_text(e->bak_path, buf + 1792, 256);
        e->port = load_le<uint16_t>(buf + 640);
        e->check_port = load_le<uint16_t>(buf + 772);
        e->shm_key = load_le<uint32_t>(buf + 1024);
        e->shm_size = load_le<uint32_t>(buf + 1028);
        e->wr_cnt = load_le<uint64_t>(buf + 774);
        e->chksum = stored;
        append_ep(g, e);
    }
    return 0;
}

int32_t wcr_cfg_get_grp_info(os_file_handle h)
{
    // The check's result is ignored; reading uses whatever offset it leaves, starting from 0.
    int64_t offset = 0;
    (void)wcr3_wcrv_check_and_get(1, &h, &offset, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    AlignedBuf b(kBlock, kSector);
    return b ? wcr_cfg_get_grp_info_low(h, offset, wcr_cfg_sys_get(), b.data()) : -503;
}

int32_t wcr_cfg_get_ep_info(os_file_handle h, uint16_t group_no)
{
    int64_t offset = 0;
    uint32_t version = 0;
    (void)wcr3_wcrv_check_and_get(1, &h, &offset, nullptr, nullptr, &version, nullptr, 0, nullptr);
    AlignedBuf b(kEpBlock, kSector);
    return b ? wcr_cfg_get_ep_info_low(h, offset, version, wcr_cfg_sys_get(), group_no, b.data())
             : -503;
}

// Rebuilds the global configuration from one image file in order: header, group blocks, endpoints
// per group, then validation for header version 259 and up. Any failure destroys the global
// configuration.
int32_t wcr_cfg_sys_init_from_wcr(const char *path, uint32_t version)
{
    wcr_cfg_sys_t *cfg = wcr_cfg_sys_get();
    wcr_cfg_sys_reset();
    os_file_handle h = open_rw(path);
    if (h == OS_FILE_INVALID_HANDLE) {
        return kPath;
    }
    int64_t offset = 0;
    uint32_t ver = version;
    int32_t rc =
        wcr3_wcrv_check_and_get(1, &h, &offset, nullptr, nullptr, &ver, nullptr, 1, nullptr);
    AlignedBuf b(kEpBlock, kSector);
    if (rc >= 0) {
        rc = 0;
        if (!b) {
            rc = -503;
        } else if (os_file_read_by_offset(h, offset, b.data(), kBlock) != 1) {
            rc = kRead;
        } else if (load_le<uint32_t>(b.data()) != kSig &&
                   os_file_read_by_offset(h, int64_t(wcr3_get_old_disk_offset(version)), b.data(),
                                          kBlock) != 1) {
            rc = kRead;
        }
    }
    if (rc == 0) {
        fill_header_fields(cfg, b.data());
        rc = header_ok(cfg, b.data());
    }
    if (rc == 0) {
        rc = wcr_cfg_get_grp_info_low(h, offset, cfg, b.data());
    }
    for (uint16_t g = 0; rc == 0 && g < cfg->n_grp; ++g) {
        rc = wcr_cfg_get_ep_info_low(h, offset, ver, cfg, g, b.data());
    }
    if (rc == 0 && cfg->ver >= 259) {
        int32_t flag = 0;
        if (!wcr_cfg_sys_validate(0, version, &flag)) {
            rc = flag == 1 ? -1502 : -802;
        }
    }
    os_file_close(h);
    if (rc != 0) {
        wcr_cfg_sys_destroy();
    }
    return rc;
}

// Finds the image in a file made of units of unit_bytes. It scans the first unit's 32-byte entries
// from entry 8 for an owner value of 8..12 at entry offset 24; the image starts at unit_bytes
// times that entry's number. It then loads cfg from there and validates it.
int32_t wcr_cfg_init_from_wcrv(os_file_handle h, uint32_t unit_bytes, wcr_cfg_sys_t *cfg,
                               uint64_t *image_offset)
{
    memset(cfg, 0, sizeof *cfg);
    AlignedBuf unit;
    // One sector is added beyond unit_bytes when allocating.
    if (!unit.reset(uint64_t(unit_bytes) + kSector, kSector)) {
        return -503;
    }
    if (os_file_read_by_offset(h, 0, unit.data(), unit_bytes) != 1) {
        return kRead;
    }
    // With a 4096-byte unit there are 128 entries. If entry 10 is the first match, the image is at
    // 40960. Fewer than 9 entries leaves nothing to scan.
    uint32_t d = unit_bytes / 32;
    if (d < 9) {
        return -11009;
    }
    uint32_t k = 8;
    for (; k < d; ++k) {
        uint16_t owner = load_le<uint16_t>(unit.data() + uint64_t(k) * 32 + 24);
        if (owner >= 8 && owner <= 12) {
            break;
        }
    }
    if (k >= d) {
        return -11009;
    }
    uint64_t off = uint64_t(unit_bytes) * k;
    if (image_offset != nullptr) {
        *image_offset = off;
    }
    if (os_file_read_by_offset(h, int64_t(off), unit.data(), kBlock) != 1) {
        return kRead;
    }
    // Unlike wcr_cfg_sys_init_from_wcr, there is no fallback offset; a missing signature fails the
    // check.
    if (load_le<uint32_t>(unit.data()) != kSig) {
        return kCheck;
    }
    fill_header_fields(cfg, unit.data());
    int32_t rc = header_ok(cfg, unit.data());
    if (rc != 0) {
        return rc;
    }
    AlignedBuf b(kEpBlock, kSector);
    rc = b ? wcr_cfg_get_grp_info_low(h, int64_t(off), cfg, b.data()) : -503;
    for (uint16_t g = 0; rc == 0 && g < cfg->n_grp; ++g) {
        rc = wcr_cfg_get_ep_info_low(h, int64_t(off), 0x3001, cfg, g, b.data());
    }
    if (rc == 0) {
        rc = validated(cfg);
    }
    if (rc != 0) {
        // Frees what was read into cfg, which was cleared at entry.
        wcr_cfg_sys_destroy_low(cfg);
    }
    return rc;
}

} // extern "C"
