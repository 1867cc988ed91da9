// Voting disk, version 1: typed sectors of one shared disk, read and written
// with retries; every field read from the disk goes through the byte reader.
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "base/codec.h"
#include "vtdsk_dll/vtd_fields.h"
#include "wcr_dll/wcr_layout.h"
#include "wv/aq_print.h"
#include "wv/elog.h"
#include "wv/os_mutex.h"
#include "wv/os_pipe.h"
#include "wv/utl_misc.h"
#include "wv/vtdsk.h"

using namespace wv::wcr;
using wv::ByteReader;
using wv::store_le;
using wv::vtd::Sector;
using namespace wv::vtd;

// Byte offset of the voting area (8 MiB by default); the header, group regions and endpoint blocks
// are all placed from it.
uint32_t vtd_asm_head_size = 0x800000;

namespace
{

constexpr int32_t kNotOpen = -14001;
constexpr int32_t kBadGroupNo = -14008;
// Fields start at a sector's first byte on this layout.
constexpr uint32_t kAt = 0;
constexpr int32_t kCheck = -14009;
constexpr int32_t kChecksum = -13217;
constexpr uint32_t kVtdVersion = 257;
// A failed attempt sleeps 1, 2, 4, 8, 16 and then 32 ms before retrying; the seventh failure calls
// the halt.
constexpr int kAttempts = 7;

// -1 means no disk is open, and vtd_read_buf and vtd_write_buf then return kNotOpen.
os_file_handle g_vtd_handle = -1;
int32_t g_vtd_type = OS_FILE_TYPE_NORMAL;
char g_vtd_path[257];
int32_t g_vtd_ver = 0;
// 0xFFFF means no group count is cached, so vtd_n_group_get reads the header.
uint16_t g_n_group = 0xFFFF;
os_mutex2 g_vtd_spin;
os_mutex2 g_vtd_link_mutex;

// Applied inside vtd_read_buf and vtd_write_buf, so every caller passes logical offsets. Only a
// disk detected as kOldVersion2 moves by kMiB.
uint64_t shifted(uint64_t offset)
{
    return g_vtd_ver == static_cast<int32_t>(kOldVersion2) ? offset + kMiB : offset;
}

uint64_t area()
{
    return vtd_asm_head_size;
}
// Group g starts after the header; group 2, for example, is at area() + VTD_HDR_SIZE + 2 *
// VTD_GROUP_SIZE.
uint64_t region(uint16_t g)
{
    return area() + VTD_HDR_SIZE + static_cast<uint64_t>(g) * VTD_GROUP_SIZE;
}
uint64_t block(uint16_t g, uint16_t e)
{
    // The group's own sectors (state at 0, status at 512, type-and-count at 1024) fill the first
    // 4096 bytes before endpoint 0's block.
    return region(g) + 4096 + static_cast<uint64_t>(e) * VTD_BLK_SIZE;
}

int32_t check_group(uint16_t g)
{
    return wv::vtd::check_group(vtd_n_group_get, g);
}

int32_t check_ep(uint16_t g, uint16_t e)
{
    return wv::vtd::check_ep(vtd_n_group_get, g, e);
}

int32_t read_sector(uint64_t off, Sector &s)
{
    return vtd_read_buf(off, s.b, sizeof s.b);
}

// This layout has no first-write flag, so init is ignored.
int32_t write_sector(uint64_t off, Sector &s, int32_t)
{
    return vtd_write_buf(off, s.b, sizeof s.b);
}

const wv::vtd::Io kIo{kAt, vtd_n_group_get, region, block, read_sector, write_sector};

// Identity layout: seqno at 0, seqno2 at 1, name at 2..129, guid at 130..137, tag at 138..139, two
// skipped bytes, pid at 142..145. The name is copied only when 128 bytes remain, and it is
// terminated at index 128.
void decode_block(const uint8_t *p, size_t n, vtd_blk_info *blk)
{
    ByteReader info(p, n);
    blk->ep_seqno = info.u8();
    blk->ep_seqno2 = info.u8();
    const uint8_t *name = info.bytes(128);
    if (name != nullptr) {
        memcpy(blk->name, name, 128);
        blk->name[128] = '\0';
    }
    blk->guid = info.u64le();
    blk->tag = info.i16le();
    info.skip(2);
    blk->pid = info.u32le();
    wv::vtd::decode_block_tail(p, kAt, blk);
}

void encode_info(uint8_t *s, const vtd_blk_info *blk)
{
    s[0] = blk->ep_seqno;
    s[1] = blk->ep_seqno2;
    // At most 128 bytes and no terminator are copied; the zeroed block supplies the padding.
    memcpy(s + 2, blk->name, strnlen(blk->name, 128));
    store_le<uint64_t>(s + 130, blk->guid);
    store_le<int16_t>(s + 138, blk->tag);
    store_le<uint32_t>(s + 142, blk->pid);
}

// The voting header with its signature, version, group count and checksum.
int32_t write_header(uint16_t n)
{
    // Zeroed, then: signature at 0..4, version at 5..8, count at 17..18, and the checksum of bytes
    // 0..1019 at 1020. vtd_hdr_check_checksum reads the same offsets.
    alignas(512) uint8_t h[VTD_HDR_SIZE] = {};
    memcpy(h, "VTDSK", 5);
    store_le<uint32_t>(h + 5, kVtdVersion);
    store_le<uint16_t>(h + 17, n);
    store_le<uint32_t>(h + 1020, storage_checksum(h, 1020));
    return vtd_write_buf(area(), h, sizeof h);
}

void halt_group_init(const char *text)
{
    aq_fprintf_inner(stderr, "%s\n", text);
    wv_sys_halt(text, kCheck);
}

} // namespace

// ---- Opening and closing -------------------------------------------------------------

int32_t vtd_file_is_wcr_vote(const char *path, uint16_t kind)
{
    return probe_old_disk(path, kind);
}

int32_t vtd_get_parent_dir(const char *path, char *out)
{
    return parent_dir(path, out) ? 1 : 0;
}

int32_t vtd_check_wcr_vtd_is_multi(const char *path, uint16_t kind)
{
    // vtd_file_is_wcr_vote is the probe used to decide whether another file near path is a voting
    // disk.
    return other_disk_beside(path, kind, vtd_file_is_wcr_vote) ? 1 : 0;
}

// The handle is recorded before the layout is detected because vtd_read_buf refuses to read while
// g_vtd_handle is -1. The layout must be known before the optional checksum check, whose reads go
// through shifted().
int32_t vtd_sys_open(const char *path, int32_t check)
{
    if (g_vtd_handle != -1) {
        aq_fprintf_inner(stderr, "VOTE DISK (%s) has been opened!\n", g_vtd_path);
        return -14007;
    }
    if (path == nullptr || os_file_is_exist(path) != 1) {
        aq_fprintf_inner(stderr, "VOTE DISK not exist, please check and try again!\n");
        return -14006;
    }
    if (vtd_check_wcr_vtd_is_multi(path, 2) == 1) {
        aq_fprintf_inner(stderr, "VOTE DISK more than one in load path!\n");
        return -11055;
    }
    os_file_handle h = os_file_open_real(path, 4, 0, __FILE__, __LINE__);
    if (h == -1) {
        aq_fprintf_inner(stderr, "VOTE DISK (%s) open failed!\n", path);
        return -4546;
    }
    g_vtd_handle = h;
    g_vtd_type = os_file_type_via_id(h);
    os_mutex2_create(&g_vtd_spin);
    os_mutex2_create(&g_vtd_link_mutex);
    // At most 256 characters are kept; the 257-byte buffer leaves room for the terminator.
    size_t n = strnlen(path, 256);
    memcpy(g_vtd_path, path, n);
    g_vtd_path[n] = '\0';
    int32_t rc = vtd_set_disk_version(0);
    if (rc != 0)
        return rc;
    return check == 1 ? vtd_hdr_check_checksum() : 0;
}

// The mutexes and cached group count are left; vtd_sys_close clears those.
int32_t vtd_close()
{
    if (g_vtd_handle == -1)
        return 0;
    int32_t rc = os_file_close(g_vtd_handle);
    g_vtd_handle = -1;
    g_vtd_path[0] = '\0';
    return rc;
}

// The cache is reset so the next disk's count is read again. The mutexes are freed only when a
// handle was open, matching their creation in vtd_sys_open.
void vtd_sys_close()
{
    g_vtd_path[0] = '\0';
    g_n_group = 0xFFFF;
    if (g_vtd_handle != -1) {
        (void)vtd_close(); // the handle is gone whatever the close reports
        os_mutex2_free(&g_vtd_spin);
        os_mutex2_free(&g_vtd_link_mutex);
    }
}

// The argument is ignored. The shift applies only when sector 0 decodes, its magic matches, its
// 508-byte checksum matches and its version is kOldVersion2; anything else means no shift.
int32_t vtd_set_disk_version(int32_t)
{
    Sector s;
    int32_t rc = read_sector(0, s);
    if (rc != 0)
        return rc;
    OldHdr o;
    // Decided afresh for every disk: a layout kept from the disk opened
    // before would read this one 1 MiB off.
    bool shifted_disk = decode_old_hdr(s.b, sizeof s.b, o) && o.magic == kOldMagic &&
                        o.checksum == storage_checksum(s.b, 508) && o.version == kOldVersion2;
    g_vtd_ver = shifted_disk ? static_cast<int32_t>(kOldVersion2) : 0;
    return 0;
}

// Any value other than kOldVersion2 reads and writes unshifted.
int32_t vtd_set_disk_version_ex(int32_t version)
{
    g_vtd_ver = version;
    return 0;
}

void vtd_asm_head_size_set(uint32_t size)
{
    vtd_asm_head_size = size;
}

// ---- Sector I/O ---------------------------------------------------------------------

void vtd_enter()
{
    os_mutex2_enter(&g_vtd_spin);
    g_vtd_spin.owner = -1;
}

void vtd_exit()
{
    g_vtd_spin.owner = -1;
    os_mutex2_exit(&g_vtd_spin);
}

// g_vtd_spin is held only around each read, so the backoff sleep does not block other users.
// os_file_read_by_offset signals success with 1.
int32_t vtd_read_buf(uint64_t offset, void *buffer, uint32_t length)
{
    if (g_vtd_handle == -1)
        return kNotOpen;
    uint64_t at = shifted(offset);
    for (int attempt = 1;; attempt++) {
        vtd_enter();
        int32_t ok = os_file_read_by_offset(g_vtd_handle, static_cast<int64_t>(at), buffer, length);
        vtd_exit();
        if (ok == 1)
            return 0;
        if (attempt == kAttempts)
            wv_sys_halt_low_inner(
                "[!!!WSC INFO!!!]failed to read voting disk, suggest to check shared storage.",
                -14000, 0, -1);
        // The delay doubles from 1 ms: attempt 1 waits 1 ms and attempt 6 waits 32 ms.
        sleep_ms(1u << (attempt - 1));
    }
}

int32_t vtd_write_buf(uint64_t offset, const void *buffer, uint32_t length)
{
    if (g_vtd_handle == -1)
        return kNotOpen;
    uint64_t at = shifted(offset);
    const auto *p = static_cast<const uint8_t *>(buffer);
    // Positive handles carrying the WFS bit are written in kSector pieces; others in one call per
    // attempt.
    bool wfs = g_vtd_handle > 0 && (g_vtd_handle & OS_FILE_WFS_HANDLE_BIT) != 0;
    uint32_t done = 0;
    for (int attempt = 1;; attempt++) {
        vtd_enter();
        bool ok;
        if (wfs) {
            // Piece by piece; the next attempt resumes at the failed piece.
            ok = true;
            while (done < length) {
                // The last piece is shorter when length is not a multiple of kSector.
                uint32_t n = length - done < kSector ? length - done : kSector;
                if (os_file_write_by_offset(g_vtd_handle, static_cast<int64_t>(at + done), p + done,
                                            n) != 1) {
                    ok = false;
                    break;
                }
                done += n;
            }
        } else {
            ok = os_file_write_by_offset(g_vtd_handle, static_cast<int64_t>(at), p, length) == 1;
        }
        vtd_exit();
        if (ok)
            break;
        if (attempt == kAttempts)
            wv_sys_halt_low_inner(
                "[!!!WSC INFO!!!]failed to write voting disk, suggest to check shared storage",
                -14003, 0, -1);
        sleep_ms(1u << (attempt - 1));
    }
    // Raw devices skip the flush. On other files a failed flush returns -14003 even though the
    // write succeeded.
    if (g_vtd_type == OS_FILE_TYPE_RAW)
        return 0;
    return os_file_flush(g_vtd_handle) == 1 ? 0 : -14003;
}

// ---- Header and group count -------------------------------------------------------------

int32_t vtd_hdr_set_checksum()
{
    uint16_t n = 0;
    int32_t rc = vtd_n_group_get(&n);
    if (rc != 0)
        return rc;
    return write_header(n);
}

// Checks in two stages. The disk header at logical 0 passes with 0 when it does not decode, its
// version is below 4098 or its magic differs. Otherwise its non-zero checksum and its kind are
// enforced. The voting header's signature and count then go through check_header, and its checksum
// is verified only for kVtdVersion.
int32_t vtd_hdr_check_checksum()
{
    Sector s;
    int32_t rc = read_sector(0, s);
    if (rc != 0)
        return rc;
    OldHdr o;
    if (!decode_old_hdr(s.b, sizeof s.b, o) || o.version < 4098 || o.magic != kOldMagic)
        return 0;
    if (o.checksum != 0 && o.checksum != storage_checksum(s.b, 508)) {
        aq_fprintf_inner(stderr, "Check vote disk checksum failed\n");
        return kChecksum;
    }
    if (o.kind != kKindVoting) {
        aq_fprintf_inner(stderr, "Check vote disk group_id:[%d] failed, expected id:[%d].\n",
                         o.kind, kKindVoting);
        return kChecksum;
    }
    alignas(512) uint8_t h[VTD_HDR_SIZE];
    rc = vtd_read_buf(area(), h, sizeof h);
    if (rc != 0)
        return rc;
    // Signature at 0..4, version at 5..8, nine bytes skipped, count at 17..18, matching
    // write_header.
    ByteReader r(h, sizeof h);
    const uint8_t *sig = r.bytes(5);
    uint32_t version = r.u32le();
    r.skip(8);
    uint16_t n_group = r.u16le();
    rc = check_header(sig, n_group);
    if (rc != 0)
        return rc;
    if (version != kVtdVersion)
        return 0;
    if (wv::load_le32(h + 1020) != storage_checksum(h, 1020)) {
        aq_fprintf_inner(stderr, "Vote disk check checksum failed, please check and try again.\n");
        return kChecksum;
    }
    return 0;
}

// A null out returns 0 without reading. A cached count is returned without touching the disk.
int32_t vtd_n_group_get(uint16_t *out)
{
    if (out == nullptr)
        return 0;
    if (g_n_group != 0xFFFF) {
        *out = g_n_group;
        return 0;
    }
    alignas(512) uint8_t h[VTD_HDR_SIZE];
    int32_t rc = vtd_read_buf(area(), h, sizeof h);
    if (rc != 0)
        return rc;
    // The count sits as a little-endian u16 at header byte 17.
    uint16_t n = wv::load_le16(h + 17);
    // A count outside 1..20 would place groups past the voting area; it is
    // not cached, so a corrected disk is read again.
    if (n < 1 || n > VTD_MAX_GROUPS)
        return kBadGroupNo;
    g_n_group = n;
    *out = n;
    return 0;
}

int32_t vtd_n_group_set(uint16_t n)
{
    if (n < 1 || n > VTD_MAX_GROUPS)
        return kBadGroupNo;
    // The whole header in one write, signed and summed: a count written
    // alone would leave a disk that every check refuses until the checksum
    // is set, and a crash between the two would leave it so.
    int32_t rc = write_header(n);
    // The cache changes only after the write succeeds, so a failed write keeps the old count.
    if (rc == 0)
        g_n_group = n;
    return rc;
}

// ---- Groups -------------------------------------------------------------------------------

int32_t vtd_group_binfo_read(uint16_t g, vtd_group_info *group, uint8_t *count_out)
{
    int32_t rc = check_group(g);
    if (rc != 0)
        return rc;
    Sector s;
    rc = read_sector(region(g) + 1024, s);
    if (rc != 0)
        return rc;
    if (group != nullptr) {
        group->group_type = static_cast<int16_t>(wv::load_le16(s.b));
        if (group->group_type < 2 || group->group_type > 4) {
            elog_report_ex(ELOG_FATAL, "Group %d check group_type failed", g);
            return kCheck;
        }
    }
    if (count_out != nullptr) {
        *count_out = s.b[2];
        if (*count_out < 1 || *count_out > VTD_MAX_EPS) {
            elog_report_ex(ELOG_FATAL, "Group %d check seqno failed", g);
            return kCheck;
        }
    }
    return 0;
}

int32_t vtd_group_binfo_flush(uint16_t g, int16_t type, uint16_t count)
{
    return write_binfo(kIo, g, type, count);
}

int32_t vtd_group_stas_read(uint16_t g, uint8_t *s0, uint8_t *s1)
{
    return read_stas(kIo, g, s0, s1);
}

int32_t vtd_group_stas_flush(uint16_t g, uint8_t s0, uint8_t s1)
{
    return write_stas(kIo, g, s0, s1, 0);
}

int32_t vtd_group_eps_read(uint16_t g, uint8_t *b0, uint8_t *b1, uint8_t *payload16, uint8_t *b2,
                           uint64_t *u3)
{
    return read_eps(kIo, g, b0, b1, payload16, b2, u3);
}

int32_t vtd_group_eps_flush(uint16_t g, uint8_t b0, uint8_t b1, const uint8_t *payload16,
                            uint8_t b2, uint64_t u3)
{
    return write_eps(kIo, g, b0, b1, payload16, b2, u3, 0);
}

int32_t vtd_group_hdr_flush(const vtd_group_info *group)
{
    return write_group_hdr(kIo, group, 0);
}

int32_t vtd_group_info_get(uint16_t g, vtd_group_info *group)
{
    uint8_t count = 0;
    int32_t rc = vtd_group_binfo_read(g, group, &count);
    if (rc != 0)
        return rc;
    uint32_t len = 4096 + static_cast<uint32_t>(count) * VTD_BLK_SIZE;
    // One buffer covers the group sectors and count blocks; with count 3 it is 4096 + 3 *
    // VTD_BLK_SIZE bytes. -503 means allocation failed.
    AlignedBuf buf(len, kSector);
    if (!buf)
        return -503;
    rc = vtd_read_buf(region(g), buf.data(), len);
    if (rc != 0)
        return rc;
    const uint8_t *p = buf.data();
    wv::vtd::decode_group_hdr(g, p, kAt, group);
    // Set after decode_group_hdr, which leaves n_ep alone. blks beyond count are not touched.
    group->n_ep = count;
    for (uint8_t e = 0; e < count; e++)
        decode_block(p + 4096 + static_cast<size_t>(e) * VTD_BLK_SIZE, VTD_BLK_SIZE,
                     &group->blks[e]);
    return 0;
}

// A bad group number always halts. A failed type-and-count read halts only when check is 1.
// Otherwise reset_group gets whatever count holds, which is 0 if the sector could not be read.
// group_type, set by the read, decides status0.
int32_t vtd_group_init(uint16_t g, vtd_group_info *group, int32_t check)
{
    memset(group, 0, sizeof *group);
    uint16_t n = 0;
    if (vtd_n_group_get(&n) != 0 || g >= n)
        halt_group_init("vtd_group_init check group seq failed, please check and retry");
    group->group_seq = g;
    uint8_t count = 0;
    if (vtd_group_binfo_read(g, group, &count) != 0 && check == 1)
        halt_group_init("vtd_group_init check group info failed, please check and retry");
    wv::vtd::reset_group(group, count);
    return 0;
}

// ---- Endpoints ----------------------------------------------------------------------------

int32_t vtd_blk_info_get(uint16_t g, uint16_t e, vtd_blk_info *blk)
{
    int32_t rc = check_ep(g, e);
    if (rc != 0)
        return rc;
    AlignedBuf buf(VTD_BLK_SIZE, kSector);
    if (!buf)
        return -503;
    rc = vtd_read_buf(block(g, e), buf.data(), VTD_BLK_SIZE);
    if (rc != 0)
        return rc;
    decode_block(buf.data(), VTD_BLK_SIZE, blk);
    return 0;
}

int32_t vtd_blk_info_flush(uint16_t g, uint16_t e, const vtd_blk_info *blk)
{
    int32_t rc = check_ep(g, e);
    if (rc != 0)
        return rc;
    AlignedBuf buf(VTD_BLK_SIZE, kSector);
    if (!buf)
        return -503;
    uint8_t *p = buf.data();
    // The block is rebuilt from blk alone. The heartbeat goes to 512..527 in the order
    // decode_block_tail reads it, and encode_block_tail resets the request and response sectors.
    memset(p, 0, VTD_BLK_SIZE);
    encode_info(p, blk);
    store_le<uint64_t>(p + 512, blk->timestamp);
    store_le<uint32_t>(p + 520, blk->ep_status);
    store_le<uint32_t>(p + 524, blk->vtd_status);
    wv::vtd::encode_block_tail(p, kAt, blk);
    return vtd_write_buf(block(g, e), p, VTD_BLK_SIZE);
}

int32_t vtd_blk_info_init(uint16_t g, uint16_t e, uint64_t *guid_out, uint32_t ep_status,
                          int16_t type, int16_t tag)
{
    *guid_out = ~0ull;
    vtd_blk_info blk{};
    int32_t rc = vtd_blk_info_get(g, e, &blk);
    if (rc != 0)
        return rc;
    // A block whose seqno does not equal e is refused with kCheck.
    if (blk.ep_seqno != e)
        return kCheck;
    // The new value differs from the old guid and is non-zero. It becomes both guid and timestamp,
    // so the heartbeat visibly changes.
    vtd_guid_ts_gen(blk.guid, guid_out);
    blk.tag = tag;
    blk.guid = *guid_out;
    blk.timestamp = *guid_out;
    blk.ep_status = ep_status;
    blk.pid = static_cast<uint32_t>(os_prcs_get_cur_id());
    if (blk.vtd_status == VTD_STATUS_SYSHALT)
        sleep_ms(2000);
    blk.master_ep = 255;
    blk.work_sta = 0;
    // Type 4 starts uncrashed; any other type starts with the crash mark 1.
    blk.crash_over = type == 4 ? 0 : 1;
    memset(blk.link_lost, 0, sizeof blk.link_lost);
    return vtd_blk_info_flush(g, e, &blk);
}

// Reads the first 8 bytes of the heartbeat sector at block + 512; the liveness checks poll through
// this function.
int32_t vtd_blk_timestamp_read(uint16_t g, uint16_t e, uint64_t *out)
{
    Sector s;
    int32_t rc = read_ep_sector(kIo, g, e, 512, s);
    if (rc == 0 && out != nullptr)
        *out = wv::load_le64(s.b);
    return rc;
}

// Same order as the heartbeat part of vtd_blk_info_flush: value at 0..7, ep_status at 8..11,
// vtd_status at 12..15.
int32_t vtd_blk_timestamp_flush(uint16_t g, uint16_t e, uint64_t value, uint32_t ep_status,
                                uint32_t vtd_status)
{
    Sector s;
    store_le<uint64_t>(s.b, value);
    store_le<uint32_t>(s.b + 8, ep_status);
    store_le<uint32_t>(s.b + 12, vtd_status);
    return write_ep_sector(kIo, g, e, 512, s);
}

int32_t vtd_blk_req_cmd_read(uint16_t g, uint16_t e, uint64_t *seq, int16_t *code, uint64_t *arg,
                             uint8_t *b18, uint8_t *b19, uint8_t *payload16)
{
    Sector s;
    int32_t rc = read_ep_sector(kIo, g, e, 1024, s);
    if (rc == 0)
        wv::vtd::get_req(s, kAt, seq, code, arg, b18, b19, payload16);
    return rc;
}

// seq comes before e in this signature, unlike the read.
int32_t vtd_blk_req_cmd_flush(uint16_t g, uint64_t seq, uint16_t e, int16_t code, uint64_t arg,
                              uint8_t b18, uint8_t b19, const uint8_t *payload16)
{
    Sector s;
    wv::vtd::put_req(s, kAt, seq, code, arg, b18, b19, payload16);
    return write_ep_sector(kIo, g, e, 1024, s);
}

int32_t vtd_blk_res_cmd_read(uint16_t g, uint16_t e, int16_t *r0, int16_t *r2, int32_t *r4,
                             uint64_t *r8)
{
    return read_res(kIo, g, e, r0, r2, r4, r8);
}

int32_t vtd_blk_res_cmd_flush(uint16_t g, uint16_t e, int16_t r0, int16_t r2, int32_t r4,
                              uint64_t r8)
{
    return write_res(kIo, g, e, r0, r2, r4, r8);
}

int32_t vtd_blk_crash_over_read(uint16_t g, uint16_t e, uint8_t *out)
{
    uint8_t v = 0;
    int32_t rc = byte_read(kIo, g, e, 2048, &v);
    // Normalized as in decode_block_tail: only a stored 1 reads as 1.
    if (rc == 0 && out != nullptr)
        *out = v == 1 ? 1 : 0;
    return rc;
}

int32_t vtd_blk_crash_over_flush(uint16_t g, uint16_t e, uint8_t value)
{
    return byte_flush(kIo, g, e, 2048, value);
}

int32_t vtd_blk_master_ep_read(uint16_t g, uint16_t e, uint8_t *out)
{
    return byte_read(kIo, g, e, 3072, out);
}

int32_t vtd_blk_master_ep_flush(uint16_t g, uint16_t e, uint8_t value)
{
    return byte_flush(kIo, g, e, 3072, value);
}

// The third argument is ignored.
int32_t vtd_blk_work_sta_flush(uint16_t g, uint16_t e, uint8_t, uint8_t value)
{
    return byte_flush(kIo, g, e, 3584, value);
}

// Index 255 clears all 16 flags without setting one. Any other index below VTD_MAX_EPS sets its
// flag. A first byte of 255 makes the flags count as unset and they are cleared first. For
// example, index 3 with mark 1 on zero flags sets byte 3 and byte 16 to 1.
int32_t vtd_blk_mal_link_lost_flush(uint16_t g, uint16_t e, uint8_t index, uint8_t mark)
{
    int32_t rc = check_ep(g, e);
    if (rc != 0)
        return rc;
    if (index >= VTD_MAX_EPS && index != 255)
        return kCheck;
    // The mutex serializes the read-modify-write within this process, so concurrent callers do not
    // drop each other's flags.
    os_mutex2_enter(&g_vtd_link_mutex);
    g_vtd_link_mutex.owner = -1;
    Sector s;
    rc = read_sector(block(g, e) + 2560, s);
    if (rc == 0) {
        if (s.b[0] == 255 || index == 255)
            memset(s.b, 0, 16);
        if (index != 255)
            s.b[index] = 1;
        s.b[16] = mark;
        rc = write_sector(block(g, e) + 2560, s, 0);
    }
    g_vtd_link_mutex.owner = -1;
    os_mutex2_exit(&g_vtd_link_mutex);
    return rc;
}

// ---- Liveness and identity -------------------------------------------------------------

void vtd_guid_ts_gen(uint64_t old, uint64_t *out)
{
    // Draws again until the value is non-zero and differs from old, so a caller can tell a new
    // stamp from the previous one.
    uint64_t v;
    do {
        double r1 = utl_rand();
        double r2 = utl_rand();
        uint32_t t = tick_ms();
        v = static_cast<uint64_t>(static_cast<double>(t) * r1 + r2);
    } while (v == old || v == 0);
    *out = v;
}

int32_t vtd_check_self_started(uint16_t e, uint16_t g, int32_t *err_out)
{
    // Forwards (e, g) in the order the shared check takes them.
    return wv::vtd::check_self_started(vtd_blk_timestamp_read, e, g, err_out);
}

int32_t vtd_check_css_active(uint16_t g, uint16_t e, uint64_t *prev, uint64_t *cur,
                             uint32_t counting, uint16_t *count, uint16_t limit)
{
    return wv::vtd::check_css_active(vtd_blk_timestamp_read, g, e, prev, cur, counting, count,
                                     limit);
}
