// Voting disk, version 1: typed sectors of one shared disk, read and written
// with retries; every field read from the disk goes through the byte reader.
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "base/codec.h"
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

uint32_t vtd_asm_head_size = 0x800000;

namespace
{

constexpr int32_t kNotOpen = -14001;
constexpr int32_t kBadGroupNo = -14008;
constexpr int32_t kCheck = -14009;
constexpr int32_t kChecksum = -13217;
constexpr uint32_t kVtdVersion = 257;
constexpr int kAttempts = 7;

os_file_handle g_vtd_handle = -1;
int32_t g_vtd_type = OS_FILE_TYPE_NORMAL;
char g_vtd_path[257];
int32_t g_vtd_ver = 0;
uint16_t g_n_group = 0xFFFF;
os_mutex2 g_vtd_spin;
os_mutex2 g_vtd_link_mutex;

uint64_t shifted(uint64_t offset)
{
    return g_vtd_ver == static_cast<int32_t>(kOldVersion2) ? offset + kMiB : offset;
}

uint64_t area()
{
    return vtd_asm_head_size;
}
uint64_t region(uint16_t g)
{
    return area() + VTD_HDR_SIZE + static_cast<uint64_t>(g) * VTD_GROUP_SIZE;
}
uint64_t block(uint16_t g, uint16_t e)
{
    return region(g) + 4096 + static_cast<uint64_t>(e) * VTD_BLK_SIZE;
}

// One 512-byte aligned sector on the stack.
struct Sector {
    alignas(512) uint8_t b[512];
    Sector() { memset(b, 0, sizeof b); }
};

int32_t check_group(uint16_t g)
{
    uint16_t n = 0;
    int32_t rc = vtd_n_group_get(&n);
    if (rc != 0)
        return rc;
    return g < n ? 0 : kBadGroupNo;
}

int32_t check_ep(uint16_t g, uint16_t e)
{
    int32_t rc = check_group(g);
    if (rc != 0)
        return rc;
    return e < VTD_MAX_EPS ? 0 : kCheck;
}

int32_t read_sector(uint64_t off, Sector &s)
{
    return vtd_read_buf(off, s.b, sizeof s.b);
}

int32_t write_sector(uint64_t off, const Sector &s)
{
    return vtd_write_buf(off, s.b, sizeof s.b);
}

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
    ByteReader hb(p + 512, n - 512);
    blk->timestamp = hb.u64le();
    blk->ep_status = hb.u32le();
    blk->vtd_status = hb.u32le();
    blk->crash_over = p[2048] == 1 ? 1 : 0;
    ByteReader ll(p + 2560, n - 2560);
    for (uint8_t &f : blk->link_lost) {
        uint8_t v = ll.u8();
        f = v > 1 ? 0 : v;
    }
    blk->link_lost_mark = ll.u8();
    blk->master_ep = p[3072];
    blk->work_sta = p[3584];
}

void encode_info(uint8_t *s, const vtd_blk_info *blk)
{
    s[0] = blk->ep_seqno;
    s[1] = blk->ep_seqno2;
    memcpy(s + 2, blk->name, strnlen(blk->name, 128));
    store_le<uint64_t>(s + 130, blk->guid);
    store_le<int16_t>(s + 138, blk->tag);
    store_le<uint32_t>(s + 142, blk->pid);
}

// The voting header with its signature, version, group count and checksum.
int32_t write_header(uint16_t n)
{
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
    return other_disk_beside(path, kind, vtd_file_is_wcr_vote) ? 1 : 0;
}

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
    size_t n = strnlen(path, 256);
    memcpy(g_vtd_path, path, n);
    g_vtd_path[n] = '\0';
    int32_t rc = vtd_set_disk_version(0);
    if (rc != 0)
        return rc;
    return check == 1 ? vtd_hdr_check_checksum() : 0;
}

int32_t vtd_close()
{
    if (g_vtd_handle == -1)
        return 0;
    int32_t rc = os_file_close(g_vtd_handle);
    g_vtd_handle = -1;
    g_vtd_path[0] = '\0';
    return rc;
}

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
        sleep_ms(1u << (attempt - 1));
    }
}

int32_t vtd_write_buf(uint64_t offset, const void *buffer, uint32_t length)
{
    if (g_vtd_handle == -1)
        return kNotOpen;
    uint64_t at = shifted(offset);
    const auto *p = static_cast<const uint8_t *>(buffer);
    bool wfs = g_vtd_handle > 0 && (g_vtd_handle & OS_FILE_WFS_HANDLE_BIT) != 0;
    uint32_t done = 0;
    for (int attempt = 1;; attempt++) {
        vtd_enter();
        bool ok;
        if (wfs) {
            // Piece by piece; the next attempt resumes at the failed piece.
            ok = true;
            while (done < length) {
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
    ByteReader r(h, sizeof h);
    const uint8_t *sig = r.bytes(5);
    uint32_t version = r.u32le();
    r.skip(8);
    uint16_t n_group = r.u16le();
    if (n_group == 0) {
        aq_fprintf_inner(stderr,
                         "Vote disk check n_group:[0] failed, please check and try again.\n");
        return kChecksum;
    }
    // The signature is required of every version: without it any file with a
    // disk header would pass and heartbeats would land in whatever it holds.
    if (sig == nullptr || strncasecmp(reinterpret_cast<const char *>(sig), "VTDSK", 5) != 0) {
        aq_fprintf_inner(stderr, "Vote disk check sig failed, please check and try again.\n");
        return kChecksum;
    }
    if (version != kVtdVersion)
        return 0;
    if (wv::load_le32(h + 1020) != storage_checksum(h, 1020)) {
        aq_fprintf_inner(stderr, "Vote disk check checksum failed, please check and try again.\n");
        return kChecksum;
    }
    return 0;
}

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
    int32_t rc = check_group(g);
    if (rc != 0)
        return rc;
    Sector s;
    store_le<int16_t>(s.b, type);
    store_le<uint16_t>(s.b + 2, count);
    return write_sector(region(g) + 1024, s);
}

int32_t vtd_group_stas_read(uint16_t g, uint8_t *s0, uint8_t *s1)
{
    int32_t rc = check_group(g);
    Sector s;
    if (rc == 0)
        rc = read_sector(region(g) + 512, s);
    if (rc != 0)
        return rc;
    if (s0 != nullptr)
        *s0 = s.b[0];
    if (s1 != nullptr)
        *s1 = s.b[1];
    return 0;
}

int32_t vtd_group_stas_flush(uint16_t g, uint8_t s0, uint8_t s1)
{
    int32_t rc = check_group(g);
    if (rc != 0)
        return rc;
    Sector s;
    s.b[0] = s0;
    s.b[1] = s1;
    return write_sector(region(g) + 512, s);
}

int32_t vtd_group_eps_read(uint16_t g, uint8_t *b0, uint8_t *b1, uint8_t *payload16, uint8_t *b2,
                           uint64_t *u3)
{
    int32_t rc = check_group(g);
    Sector s;
    if (rc == 0)
        rc = read_sector(region(g), s);
    if (rc != 0)
        return rc;
    if (b0 != nullptr)
        *b0 = s.b[0];
    if (b1 != nullptr)
        *b1 = s.b[1];
    if (b2 != nullptr)
        *b2 = s.b[2];
    if (u3 != nullptr)
        *u3 = wv::load_le64(s.b + 3);
    if (payload16 != nullptr)
        memcpy(payload16, s.b + 11, 16);
    return 0;
}

int32_t vtd_group_eps_flush(uint16_t g, uint8_t b0, uint8_t b1, const uint8_t *payload16,
                            uint8_t b2, uint64_t u3)
{
    int32_t rc = check_group(g);
    if (rc != 0)
        return rc;
    Sector s;
    s.b[0] = b0;
    s.b[1] = b1;
    s.b[2] = b2;
    store_le<uint64_t>(s.b + 3, u3);
    if (payload16 != nullptr)
        memcpy(s.b + 11, payload16, 16);
    return write_sector(region(g), s);
}

int32_t vtd_group_hdr_flush(const vtd_group_info *group)
{
    uint16_t g = group->group_seq;
    int32_t rc = vtd_group_binfo_flush(g, group->group_type, group->n_ep);
    if (rc != 0)
        return rc;
    uint8_t payload[16];
    store_le<uint64_t>(payload, group->eps_u11);
    store_le<uint64_t>(payload + 8, group->eps_u19);
    rc =
        vtd_group_eps_flush(g, group->eps_b0, group->eps_b1, payload, group->eps_b2, group->eps_u3);
    if (rc != 0)
        return rc;
    return vtd_group_stas_flush(g, group->status0, group->status1);
}

int32_t vtd_group_info_get(uint16_t g, vtd_group_info *group)
{
    uint8_t count = 0;
    int32_t rc = vtd_group_binfo_read(g, group, &count);
    if (rc != 0)
        return rc;
    uint32_t len = 4096 + static_cast<uint32_t>(count) * VTD_BLK_SIZE;
    AlignedBuf buf(len, kSector);
    if (!buf)
        return -503;
    rc = vtd_read_buf(region(g), buf.data(), len);
    if (rc != 0)
        return rc;
    const uint8_t *p = buf.data();
    group->group_seq = g;
    group->n_ep = count;
    group->eps_b0 = p[0];
    group->eps_b1 = p[1];
    group->eps_b2 = p[2];
    group->eps_u3 = wv::load_le64(p + 3);
    group->eps_u11 = wv::load_le64(p + 11);
    group->eps_u19 = wv::load_le64(p + 19);
    group->status0 = p[512];
    group->status1 = p[513];
    for (uint8_t e = 0; e < count; e++)
        decode_block(p + 4096 + static_cast<size_t>(e) * VTD_BLK_SIZE, VTD_BLK_SIZE,
                     &group->blks[e]);
    return 0;
}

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
    group->n_ep = count;
    group->eps_b0 = 255;
    group->eps_b1 = 0;
    group->eps_u11 = ~0ull;
    group->eps_u19 = ~0ull;
    group->eps_b2 = 255;
    group->eps_u3 = 0;
    group->status0 = group->group_type == 2 ? 0 : 1;
    group->status1 = 0;
    for (vtd_blk_info &b : group->blks) {
        b.ep_seqno = 255;
        b.ep_seqno2 = 255;
        b.name[0] = '\0';
        b.master_ep = 255;
        b.crash_over = 0;
        b.ep_status = 6;
    }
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
    memset(p, 0, VTD_BLK_SIZE);
    encode_info(p, blk);
    store_le<uint64_t>(p + 512, blk->timestamp);
    store_le<uint32_t>(p + 520, blk->ep_status);
    store_le<uint32_t>(p + 524, blk->vtd_status);
    store_le<uint64_t>(p + 1024, ~0ull);
    p[1024 + 18] = 255;
    p[1024 + 19] = 255;
    store_le<int32_t>(p + 1536 + 4, 100);
    p[2048] = blk->crash_over;
    memcpy(p + 2560, blk->link_lost, 16);
    p[2560 + 16] = 1;
    p[3072] = blk->master_ep;
    p[3584] = blk->work_sta;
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
    if (blk.ep_seqno != e)
        return kCheck;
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
    blk.crash_over = type == 4 ? 0 : 1;
    memset(blk.link_lost, 0, sizeof blk.link_lost);
    return vtd_blk_info_flush(g, e, &blk);
}

int32_t vtd_blk_timestamp_read(uint16_t g, uint16_t e, uint64_t *out)
{
    int32_t rc = check_ep(g, e);
    Sector s;
    if (rc == 0)
        rc = read_sector(block(g, e) + 512, s);
    if (rc == 0 && out != nullptr)
        *out = wv::load_le64(s.b);
    return rc;
}

int32_t vtd_blk_timestamp_flush(uint16_t g, uint16_t e, uint64_t value, uint32_t ep_status,
                                uint32_t vtd_status)
{
    int32_t rc = check_ep(g, e);
    if (rc != 0)
        return rc;
    Sector s;
    store_le<uint64_t>(s.b, value);
    store_le<uint32_t>(s.b + 8, ep_status);
    store_le<uint32_t>(s.b + 12, vtd_status);
    return write_sector(block(g, e) + 512, s);
}

int32_t vtd_blk_req_cmd_read(uint16_t g, uint16_t e, uint64_t *seq, int16_t *code, uint64_t *arg,
                             uint8_t *b18, uint8_t *b19, uint8_t *payload16)
{
    int32_t rc = check_ep(g, e);
    Sector s;
    if (rc == 0)
        rc = read_sector(block(g, e) + 1024, s);
    if (rc != 0)
        return rc;
    if (seq != nullptr)
        *seq = wv::load_le64(s.b);
    if (code != nullptr)
        *code = static_cast<int16_t>(wv::load_le16(s.b + 8));
    if (arg != nullptr)
        *arg = wv::load_le64(s.b + 10);
    if (b18 != nullptr)
        *b18 = s.b[18];
    if (b19 != nullptr)
        *b19 = s.b[19];
    if (payload16 != nullptr)
        memcpy(payload16, s.b + 20, 16);
    return 0;
}

int32_t vtd_blk_req_cmd_flush(uint16_t g, uint64_t seq, uint16_t e, int16_t code, uint64_t arg,
                              uint8_t b18, uint8_t b19, const uint8_t *payload16)
{
    int32_t rc = check_ep(g, e);
    if (rc != 0)
        return rc;
    Sector s;
    store_le<uint64_t>(s.b, seq);
    store_le<int16_t>(s.b + 8, code);
    store_le<uint64_t>(s.b + 10, arg);
    s.b[18] = b18;
    s.b[19] = b19;
    if (payload16 != nullptr)
        memcpy(s.b + 20, payload16, 16);
    return write_sector(block(g, e) + 1024, s);
}

int32_t vtd_blk_res_cmd_read(uint16_t g, uint16_t e, int16_t *r0, int16_t *r2, int32_t *r4,
                             uint64_t *r8)
{
    int32_t rc = check_ep(g, e);
    Sector s;
    if (rc == 0)
        rc = read_sector(block(g, e) + 1536, s);
    if (rc != 0)
        return rc;
    if (r0 != nullptr)
        *r0 = static_cast<int16_t>(wv::load_le16(s.b));
    if (r2 != nullptr)
        *r2 = static_cast<int16_t>(wv::load_le16(s.b + 2));
    if (r4 != nullptr)
        *r4 = static_cast<int32_t>(wv::load_le32(s.b + 4));
    if (r8 != nullptr)
        *r8 = wv::load_le64(s.b + 8);
    return 0;
}

int32_t vtd_blk_res_cmd_flush(uint16_t g, uint16_t e, int16_t r0, int16_t r2, int32_t r4,
                              uint64_t r8)
{
    int32_t rc = check_ep(g, e);
    if (rc != 0)
        return rc;
    Sector s;
    store_le<int16_t>(s.b, r0);
    store_le<int16_t>(s.b + 2, r2);
    store_le<int32_t>(s.b + 4, r4);
    store_le<uint64_t>(s.b + 8, r8);
    return write_sector(block(g, e) + 1536, s);
}

namespace
{
int32_t byte_read(uint16_t g, uint16_t e, uint32_t at, uint8_t *out)
{
    int32_t rc = check_ep(g, e);
    Sector s;
    if (rc == 0)
        rc = read_sector(block(g, e) + at, s);
    if (rc == 0 && out != nullptr)
        *out = s.b[0];
    return rc;
}
int32_t byte_flush(uint16_t g, uint16_t e, uint32_t at, uint8_t value)
{
    int32_t rc = check_ep(g, e);
    if (rc != 0)
        return rc;
    Sector s;
    s.b[0] = value;
    return write_sector(block(g, e) + at, s);
}
} // namespace

int32_t vtd_blk_crash_over_read(uint16_t g, uint16_t e, uint8_t *out)
{
    uint8_t v = 0;
    int32_t rc = byte_read(g, e, 2048, &v);
    if (rc == 0 && out != nullptr)
        *out = v == 1 ? 1 : 0;
    return rc;
}

int32_t vtd_blk_crash_over_flush(uint16_t g, uint16_t e, uint8_t value)
{
    return byte_flush(g, e, 2048, value);
}

int32_t vtd_blk_master_ep_read(uint16_t g, uint16_t e, uint8_t *out)
{
    return byte_read(g, e, 3072, out);
}

int32_t vtd_blk_master_ep_flush(uint16_t g, uint16_t e, uint8_t value)
{
    return byte_flush(g, e, 3072, value);
}

int32_t vtd_blk_work_sta_flush(uint16_t g, uint16_t e, uint8_t, uint8_t value)
{
    return byte_flush(g, e, 3584, value);
}

int32_t vtd_blk_mal_link_lost_flush(uint16_t g, uint16_t e, uint8_t index, uint8_t mark)
{
    int32_t rc = check_ep(g, e);
    if (rc != 0)
        return rc;
    if (index >= VTD_MAX_EPS && index != 255)
        return kCheck;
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
        rc = write_sector(block(g, e) + 2560, s);
    }
    g_vtd_link_mutex.owner = -1;
    os_mutex2_exit(&g_vtd_link_mutex);
    return rc;
}

// ---- Liveness and identity -------------------------------------------------------------

void vtd_guid_ts_gen(uint64_t old, uint64_t *out)
{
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
    uint64_t h0 = 0, h = 0;
    int32_t rc = vtd_blk_timestamp_read(g, e, &h0);
    if (rc == 0) {
        sleep_ms(1000);
        rc = vtd_blk_timestamp_read(g, e, &h);
        if (rc == 0 && h != h0)
            return 1;
        for (int i = 0; rc == 0 && i < 3; i++) {
            sleep_ms(500);
            rc = vtd_blk_timestamp_read(g, e, &h);
            if (rc == 0 && h != h0)
                return 1;
        }
    }
    if (rc != 0) {
        if (err_out != nullptr)
            *err_out = rc;
        return 0;
    }
    sleep_ms(500);
    return 0;
}

int32_t vtd_check_css_active(uint16_t g, uint16_t e, uint64_t *prev, uint64_t *cur,
                             uint32_t counting, uint16_t *count, uint16_t limit)
{
    uint64_t t = *prev;
    *prev = *cur;
    *cur = t;
    int32_t rc = vtd_blk_timestamp_read(g, e, cur);
    if (rc != 0)
        elog_report_ex(ELOG_WARNING, "unable to access VOTE DISK, code=%d", rc);
    if (*cur != *prev) {
        *count = 0;
        return 1;
    }
    if (counting == 0)
        return 1;
    (*count)++;
    if (*count > limit) {
        elog_report_ex(ELOG_ERROR, "check css is not active, err_cnt(%d) > timeout(%d), halt now!",
                       *count, limit);
        return 0;
    }
    if (*count % 10 == 0)
        elog_report_ex(ELOG_WARNING,
                       "Local CSS has not been detected for about %d seconds, new "
                       "timestamp:%llu, instance may halt after %d seconds",
                       *count, static_cast<unsigned long long>(*cur), limit - *count);
    return 1;
}
