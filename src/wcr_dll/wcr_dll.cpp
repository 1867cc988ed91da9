// The registry library on one old-layout disk: the disk's leading range
// (header area and image) in memory, single blocks re-read on demand, and
// edits written back block by block.
//
// An edit writes only the 4 KiB block it changed: writing the whole range
// would put back every other block as this process last read it, so two
// nodes editing different groups would undo each other's edits and a crash
// could tear the whole image.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "base/codec.h"
#include "wcr_dll/wcr_layout.h"
#include "wcr_dll/wcr_query.h"
#include "wcr_dll/wcr_sys.h"
#include "wv/aq_print.h"
#include "wv/comm.h"
#include "wv/elog.h"
#include "wv/os_mutex.h"
#include "wv/rt_memobj.h"
#include "wv/utl_str.h"
#include "wv/wcr.h"

using namespace wv::wcr;
using wv::load_le16;
using wv::load_le32;
using wv::load_le64;
using wv::store_le;

namespace
{

// The range loaded at init is 0xC01000 bytes, which is 12 MiB plus 4 KiB. kBufSize adds 512 bytes
// so that the range still fits after base is rounded up to a 512-byte boundary.
constexpr uint32_t kRange = 0xC01000;
constexpr uint32_t kBufSize = 0xC01200;
// The largest single read made on a distributed-storage handle.
constexpr uint32_t kWfsPiece = 32767;
constexpr int32_t kChecksum = -13217;
const char kHaltText[] = "[!!!WSC INFO!!!]flush wcr file fail, suggest to check shared storage.\n";

// All library state lives in the single global g. Init resets it with State{} before building
// anything.
struct State {
    os_mutex2 lock;
    // Serialises the read-modify-write of the failed-endpoint edits, so that
    // two threads editing one group do not undo each other's edit.
    os_mutex2 edit_lock;
    // Set once both mutexes exist, so release_all frees them only in that case.
    bool lock_made;
    rt_memobj *mo;
    uint8_t *base;  // 512-aligned start of the in-memory range
    uint8_t *image; // base + 8 MiB once loaded
    uint32_t version;
    char path[257];
    // -1 means no file is open, and wcr_close_wcr_file restores it.
    os_file_handle handle = -1;
    uint16_t n_group;
    // 1 after a full init. It makes a repeated init return 0 at once, and destroy a no-op when
    // init has not completed.
    uint32_t open;
    // Taken from the header at init. wcr_set_wcr_mode changes only this in-memory value.
    uint16_t mode;
};
State g;

uint32_t disk_base()
{
    // The disk byte where the loaded range begins: kMiB for kOldVersion2, otherwise 0.
    return wcr3_get_old_disk_offset(g.version);
}

// Reads length bytes at a disk byte; distributed-storage handles in pieces.
bool disk_read(uint64_t off, uint8_t *dst, uint32_t length)
{
    // A positive handle with the distributed-storage bit set is read in pieces of at most 32,767
    // bytes. Example: 70,000 bytes go as 32,767, 32,767 and 4,466.
    if ((g.handle & OS_FILE_WFS_HANDLE_BIT) != 0 && g.handle > 0) {
        for (uint32_t done = 0; done < length;) {
            uint32_t n = length - done < kWfsPiece ? length - done : kWfsPiece;
            if (os_file_read_by_offset(g.handle, static_cast<int64_t>(off + done), dst + done, n) !=
                1)
                return false;
            done += n;
        }
        return true;
    }
    return os_file_read_by_offset(g.handle, static_cast<int64_t>(off), dst, length) == 1;
}

} // namespace

void wv::wcr::put_msg(char *msg, uint32_t *len, const char *fmt, ...)
{
    if (msg == nullptr) {
        if (len != nullptr)
            *len = 0;
        return;
    }
    // Uses *len as the buffer size, or WCR_MSG_MIN when len is null or zero.
    uint32_t room = len != nullptr && *len != 0 ? *len : WCR_MSG_MIN;
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(msg, room, fmt, ap);
    va_end(ap);
    if (len != nullptr)
        *len = n < 0 ? 0 : (static_cast<uint32_t>(n) < room ? static_cast<uint32_t>(n) : room - 1);
}

namespace
{

// Closes the file, frees the mutexes and memory object, and clears the pointers, so later calls
// see a null g.image and return early. The open flag is left to the caller.
void release_all(sess_ctx *ctx)
{
    wcr_close_wcr_file();
    if (g.lock_made) {
        os_mutex2_free(&g.lock);
        os_mutex2_free(&g.edit_lock);
    }
    if (g.mo != nullptr)
        rt_memobj_destroy(ctx, g.mo);
    g.lock_made = false;
    g.mo = nullptr;
    g.base = g.image = nullptr;
}

// This library keeps no group in memory between calls: every read is fresh.
Reads reads()
{
    return Reads{g.n_group,
                 [](uint16_t index, wcr_grp_info *info, int32_t) {
                     // The third argument is ignored, because each group read goes back to disk.
                     return wcr_dll_get_grp_info(index, info);
                 },
                 wcr_dll_get_ep_info_by_type};
}

} // namespace

os_file_handle wcr_open_wcr_file(const char *path)
{
    return os_file_open_real(path, 4, 0, __FILE__, __LINE__);
}

void wcr_close_wcr_file()
{
    if (g.handle != -1)
        os_file_close(g.handle);
    g.handle = -1;
}

void wcr_sys_enter()
{
    os_mutex2_enter(&g.lock);
    g.lock.owner = -1;
}

void wcr_sys_exit()
{
    g.lock.owner = -1;
    os_mutex2_exit(&g.lock);
}

void wcr_load_from_disk(void *dest, uint32_t image_offset, uint32_t length)
{
    // image_offset is relative to the image, which lies kOldImageOffset past disk_base(). A
    // request that runs past kImageSize, or a failed read, halts the process instead of returning.
    uint64_t abs = static_cast<uint64_t>(disk_base()) + kOldImageOffset + image_offset;
    bool in_range = dest != nullptr && static_cast<uint64_t>(image_offset) + length <= kImageSize;
    if (!in_range || !disk_read(abs, static_cast<uint8_t *>(dest), length)) {
        aq_fprintf_inner(stderr, "wcr_load_from_disk offset %d, length %d fail.\n",
                         static_cast<int32_t>(abs), static_cast<int32_t>(length));
        wv_sys_halt(kHaltText, -1);
    }
}

void wcr_flush_to_disk(uint32_t image_offset, uint32_t length)
{
    uint64_t abs = static_cast<uint64_t>(disk_base()) + kOldImageOffset + image_offset;
    // Writes only the given slice of the in-memory image to the same place on disk and flushes it.
    // A failed write, a failed flush, an out-of-range slice or an unloaded image halts the
    // process.
    bool ok = g.image != nullptr && static_cast<uint64_t>(image_offset) + length <= kImageSize &&
              os_file_write_by_offset(g.handle, static_cast<int64_t>(abs), g.image + image_offset,
                                      length) == 1 &&
              os_file_flush(g.handle) == 1;
    if (!ok) {
        aq_fprintf_inner(stderr, "flush offset %d, length %d fail.\n",
                         static_cast<int32_t>(image_offset), static_cast<uint16_t>(length));
        wv_sys_halt(kHaltText, -1);
    }
}

int32_t wcr_sys_init(sess_ctx *ctx, const char *path, uint32_t *disk_version, char *msg,
                     uint32_t *msg_len)
{
    if (msg != nullptr)
        msg[0] = '\0';
    if (g.open == 1)
        return 0;
    sleep_ms(10);
    // The multi-disk check runs before g is reset, so finding a second disk beside path stops init
    // without touching the current state.
    if (path != nullptr && path[0] != '\0' && wcr_check_wcr_vtd_is_multi(ctx, path, 1) == 1) {
        put_msg(msg, msg_len, "Too many wcr disks\n");
        return -11055;
    }
    g = State{};
    g.handle = -1;
    os_mutex2_create(&g.lock);
    // Every failure after this point goes through release_all, which frees what has been made so
    // far.
    os_mutex2_set_level(&g.lock, static_cast<uint16_t>(-51));
    os_mutex2_create(&g.edit_lock);
    g.lock_made = true;
    g.mo = rt_memobj_heap_create_ex(ctx, nullptr, 4096, __FILE__, __LINE__);
    int32_t rc = 0;
    if (g.mo == nullptr) {
        put_msg(msg, msg_len, "Server is out of memory\n");
        release_all(ctx);
        return -503;
    }
    if (path == nullptr || path[0] == '\0') {
        put_msg(msg, msg_len, "wcr file path is empty\n");
        release_all(ctx);
        return -13307;
    }
    g.handle = wcr_open_wcr_file(path);
    if (g.handle == -1) {
        put_msg(msg, msg_len, "Invalid file path[%s]\n", path);
        release_all(ctx);
        return -4546;
    }
    void *raw = g.mo->alloc(ctx, g.mo->src, kBufSize, __FILE__, __LINE__);
    if (raw == nullptr) {
        put_msg(msg, msg_len, "Server is out of memory\n");
        release_all(ctx);
        return -503;
    }
    // Rounds the allocation up to a 512-byte boundary. Example: raw at 0x1001 gives base 0x1200.
    g.base = reinterpret_cast<uint8_t *>((reinterpret_cast<uintptr_t>(raw) + 511) &
                                         ~static_cast<uintptr_t>(511));
    // Copies at most 256 characters and always terminates g.path.
    size_t plen = strnlen(path, 256);
    memcpy(g.path, path, plen);
    g.path[plen] = '\0';

    uint8_t *hdr = g.base;
    OldHdr o{};
    if (!disk_read(0, hdr, kSector) || !decode_old_hdr(hdr, kSector, o)) {
        put_msg(msg, msg_len, "Read disk:[%s] failed\n", path);
        release_all(ctx);
        return -4601;
    }
    // The header checksum is required only when the version exceeds 4097.
    if (o.version > 4097 && o.checksum != storage_checksum(hdr, 508)) {
        put_msg(msg, msg_len, "Check wcr disk:[%s] checksum failed\n", path);
        release_all(ctx);
        return kChecksum;
    }
    // For kOldVersion2, the header at kMiB replaces the one at 0 and must have its own checksum,
    // the old magic and the same version. If that read fails, the first header is kept.
    if (o.version == kOldVersion2 && disk_read(kMiB, hdr, kSector)) {
        OldHdr r{};
        if (!decode_old_hdr(hdr, kSector, r) || r.checksum != storage_checksum(hdr, 508) ||
            r.magic != kOldMagic || r.version != kOldVersion2) {
            put_msg(msg, msg_len, "Check wcr disk:[%s] checksum failed\n", path);
            release_all(ctx);
            return kChecksum;
        }
        o = r;
    }
    if (o.version != kOldVersion1 && o.version != kOldVersion2) {
        put_msg(msg, msg_len,
                "Check wcr disk:[%s] version mismatched, disk_version:(0x%x) cur_version:(0x%x), "
                "please reinit wcr.\n",
                path, o.version, kOldVersion2);
        release_all(ctx);
        return -13218;
    }
    g.version = o.version;
    if (disk_version != nullptr)
        *disk_version = o.version;
    if (o.kind != kKindRegistry) {
        put_msg(msg, msg_len, "Check wcr disk:[%s] group_id:[%d] failed, expected id:[%d]\n", path,
                o.kind, kKindRegistry);
        release_all(ctx);
        return kChecksum;
    }
    // Loads the whole range from disk_base(). The image starts kOldImageOffset into it.
    if (!disk_read(disk_base(), g.base, kRange)) {
        put_msg(msg, msg_len, "CRS load WCR %s metadata fail.\n", path);
        release_all(ctx);
        return -4601;
    }
    g.image = g.base + kOldImageOffset;
    wcr_hdr_info info;
    // The header is re-read and checked through the public path, which needs g.image set just
    // above.
    rc = wcr_dll_get_hdr_info(&info);
    if (rc < 0) {
        put_msg(msg, msg_len, "WCR disk check checksum failed, please check and try again.");
    } else if (info.ver > WCR_VERSION) {
        put_msg(msg, msg_len,
                "WCR version mismatched, server version:0x%x, wcr version:0x%x please check and "
                "try again",
                WCR_VERSION, info.ver);
        rc = -11033;
    } else if (info.sig != WCR_HDR_SIG || info.n_group > WCR_MAX_GROUPS) {
        // A group count past the 256 slots would send every group loop
        // beyond the image.
        put_msg(msg, msg_len, "Decode WCR disk failed");
        rc = -13306;
    }
    if (rc < 0) {
        release_all(ctx);
        return rc;
    }
    g.open = 1;
    // n_group is fixed here and bounds every group index check until destroy.
    g.n_group = info.n_group;
    g.mode = info.wcr_mode;
    return 0;
}

int32_t wcr_sys_destroy(sess_ctx *ctx)
{
    if (g.open != 1)
        return 0;
    release_all(ctx);
    g.open = 0;
    comm_global_zid_adapt_free(ctx);
    return 0;
}

int32_t wcr_dll_get_hdr_info(wcr_hdr_info *info)
{
    if (g.image == nullptr || info == nullptr)
        return -13307;
    wcr_sys_enter();
    // Re-reads the first 4 KiB under the lock before decoding, so the decode sees the current disk
    // contents.
    wcr_load_from_disk(g.image, 0, 4096);
    const uint8_t *h = g.image;
    decode_hdr_block(h, info);
    memcpy(info->wcr_path, g.path, 256);
    info->wcr_path[256] = '\0';
    info->wcr_mode = wcr_ctl_hdr_get_wcr_mode(h);
    // The checksum over 4,092 bytes is enforced only from version 259.
    bool bad = info->ver >= 259 && info->checksum != storage_checksum(h, 4092);
    wcr_sys_exit();
    return bad ? kChecksum : 0;
}

int32_t wcr_dll_get_vtd_path(char *out)
{
    return query_vtd_path(wcr_dll_get_hdr_info, out);
}

int32_t wcr_dll_get_grp_info(uint16_t index, wcr_grp_info *info)
{
    if (g.image == nullptr || info == nullptr || index >= g.n_group)
        return kBadGroup;
    uint32_t off = grp_off(index);
    uint8_t *b = g.image + off;
    wcr_sys_enter();
    // Makes up to six reads, one second apart, until the block passes group_block_ok. The lock is
    // released during each wait. kChecksum is returned after the sixth failure.
    for (int attempt = 0;; attempt++) {
        wcr_load_from_disk(b, off, WCR_GRP_BLOCK);
        if (group_block_ok(b))
            break;
        wcr_sys_exit();
        if (attempt == 5)
            return kChecksum;
        sleep_ms(1000);
        wcr_sys_enter();
    }
    decode_group_block(index, b, info);
    wcr_sys_exit();
    return 0;
}

int32_t wcr_dll_set_grp_info(uint16_t index, const wcr_grp_info *info)
{
    if (g.image == nullptr || info == nullptr || index >= g.n_group)
        return kBadGroup;
    int32_t rc = check_group_lists(info);
    if (rc != 0)
        return rc;
    uint32_t off = grp_off(index);
    uint8_t *b = g.image + off;
    wcr_sys_enter();
    // Encodes into the in-memory block, stamps the checksum over its first 4,092 bytes, and writes
    // only this block.
    encode_group_block(b, info);
    wcr_grp_set_checksum(b, storage_checksum(b, 4092));
    wcr_flush_to_disk(off, WCR_GRP_BLOCK);
    wcr_sys_exit();
    return 0;
}

int32_t wcr_dll_group_get_err_ep_arr(uint16_t index, uint8_t *err_n, uint8_t *err_arr, uint8_t *map)
{
    return query_err_eps(reads(), index, err_n, err_arr, map);
}

int32_t wcr_dll_group_get_ok_ep_arr_ex(uint16_t index, uint8_t *n_ep, uint8_t *ok_n,
                                       uint8_t *ok_arr, uint8_t *ep_arr, uint8_t *map)
{
    return query_ok_eps(reads(), index, n_ep, ok_n, ok_arr, ep_arr, map, 0);
}

int32_t wcr_dll_group_get_ok_ep_arr(uint16_t index, uint8_t *ok_n, uint8_t *ok_arr, uint8_t *map)
{
    return wcr_dll_group_get_ok_ep_arr_ex(index, nullptr, ok_n, ok_arr, nullptr, map);
}

int32_t wcr_dll_get_ep_info_by_type(uint16_t type, uint16_t slot, wcr_ep_info *info)
{
    uint32_t off = 0;
    int32_t rc = g.image == nullptr || info == nullptr ? kBadGroup : ep_off(type, slot, &off);
    if (rc != 0)
        return rc;
    uint8_t *b = g.image + off;
    wcr_sys_enter();
    wcr_load_from_disk(b, off, WCR_EP_BLOCK);
    uint32_t stored = wcr_ep_get_ep_checksum(b);
    // Version-1 readers check the first 4,092 bytes: the rest is zero.
    if (stored != 0 && stored != storage_checksum(b, 4092)) {
        wcr_sys_exit();
        return kChecksum;
    }
    decode_ep_block(slot, b, info);
    wcr_sys_exit();
    // The host is unbracketed in the caller's copy after the lock is released.
    unbracket_host(info);
    return 0;
}

int32_t wcr_dll_find_group_seqno(uint16_t type, uint16_t ep_seqno)
{
    return query_group_of_ep(reads(), type, ep_seqno);
}

int32_t wcr_dll_get_ep_info_by_name(uint16_t type, const char *name, wcr_ep_info *info)
{
    return query_ep_by_name(reads(), type, name, info);
}

int32_t wcr_dll_get_group_seq_by_type(uint16_t type, const char *db_name, int16_t *slot_out,
                                      int16_t *ep_seqno_out, int16_t *index_out)
{
    return query_group_seq_by_type(reads(), type, db_name, slot_out, ep_seqno_out, index_out);
}

int32_t wcr_dll_get_group_seq_by_name(const char *name, uint8_t *index_out)
{
    return query_group_seq_by_name(reads(), name, index_out);
}

namespace
{

// Runs one edit of a group's failed list under the edit lock.
template <typename F> int32_t edit_group(uint16_t index, F change)
{
    if (g.image == nullptr)
        return kBadGroup;
    os_mutex2_enter(&g.edit_lock);
    wcr_grp_info grp;
    int32_t rc = wcr_dll_get_grp_info(index, &grp);
    bool write = false;
    if (rc == 0)
        rc = change(grp, write);
    if (rc == 0 && write)
        rc = wcr_dll_set_grp_info(index, &grp);
    os_mutex2_exit(&g.edit_lock);
    return rc;
}

} // namespace

int32_t wcr_dll_group_append_err_ep(uint16_t index, uint8_t position)
{
    return edit_group(index, [position](wcr_grp_info &grp, bool &write) {
        return append_err_ep(grp, position, write);
    });
}

int32_t wcr_dll_group_remove_err_ep(uint16_t index, uint8_t position)
{
    return edit_group(index, [position](wcr_grp_info &grp, bool &write) {
        return remove_err_ep(grp, position, write);
    });
}

int32_t wcr_dll_group_err_ep_clear(uint16_t index)
{
    // clear_err_eps is passed directly, so it must take the same (group, write) arguments as the
    // lambdas above.
    return edit_group(index, clear_err_eps);
}

uint16_t wcr_dll_get_n_group(uint16_t type)
{
    return query_n_group(reads(), type);
}

uint16_t wcr_dll_get_version()
{
    return WCR_VERSION;
}

uint32_t wcr_dll_get_disk_err_cnt(uint16_t index)
{
    if (g.image == nullptr || index >= g.n_group)
        return 0;
    wcr_sys_enter();
    // Reads the counter from the in-memory block without reloading it, so the value is as of that
    // group's last load.
    uint32_t v = wcr_grp_get_disk_check_err_count(g.image + grp_off(index));
    wcr_sys_exit();
    return v;
}

uint8_t wcr_dll_get_wcr_seqno_by_ep_seqno(uint8_t value, const uint8_t *table)
{
    // Both lookups index a 16-entry table. A value of 16 or more, or a null table, gives 0xFF.
    return value < 16 && table != nullptr ? table[value] : 0xFF;
}

uint8_t wcr_dll_get_ep_seqno_by_wcr_seqno(uint8_t value, const uint8_t *table)
{
    return value < 16 && table != nullptr ? table[value] : 0xFF;
}

uint16_t wcr_get_wcr_mode()
{
    return g.mode;
}

int32_t wcr_set_wcr_mode(uint16_t mode)
{
    // Only the in-memory mode changes, and nothing is written to disk.
    g.mode = mode;
    return 0;
}

uint32_t wcr_get_disk_offset()
{
    return disk_base();
}

int32_t wcr_file_is_wcr_vote(const char *path, uint16_t kind)
{
    return probe_old_disk(path, kind);
}

int32_t wcr_get_parent_dir(const char *path, char *out)
{
    return parent_dir(path, out) ? 1 : 0;
}

int32_t wcr_check_wcr_vtd_is_multi(sess_ctx *, const char *path, uint16_t kind)
{
    // Returns 1 when other_disk_beside finds another disk of this kind next to path, probing each
    // candidate with wcr_file_is_wcr_vote.
    return other_disk_beside(path, kind, wcr_file_is_wcr_vote) ? 1 : 0;
}
