// Copy I/O of the registry on mirrored copies: majority reads of one block,
// writes of the edited block to every copy, reopening a lost copy, and
// adding or removing a copy.
//
// A block is current only when more than half of the configured copies
// carry its write counter; a block failing its checksum was read but has no
// counter, so a torn write on one copy can neither win nor pass as newest.
#include <stdio.h>
#include <string.h>

#include "base/codec.h"
#include "wcr3_dll/wcr3_internal.h"
#include "wcr_dll/wcr_layout.h"
#include "wv/aq_print.h"
#include "wv/elog.h"
#include "wv/vtdsk3.h"
#include "wv/wcr3.h"

using namespace wv::wcr;
using namespace wv::wcr3;

namespace
{

// The largest single load is 64 KiB; both load entry points halt on anything longer.
constexpr uint32_t kMaxLoad = 0x10000;
// The stride between per-copy buffers is 512 bytes past kMaxLoad. Since 0x10200 is 129 × 512,
// every buffer stays on the storage's 512-byte alignment.
constexpr uint32_t kLoadBuf = 0x10200;
// Error codes returned by wcr3_sys_mod_disk. kTooMany covers a full copy set, a duplicate disk or
// index, and a stale set version, not only the count.
constexpr int32_t kTooMany = -11055;
constexpr int32_t kOpenFail = -4546;
constexpr int32_t kNoSuchDisk = -11013;
constexpr int32_t kTruncated = -6108;
constexpr int32_t kVersion = -13218;
const char kLoadFail[] = "wcr_load_from_disk fail.\n";

// Opens path and checks it as a copy of this library's set: the copy-set
// version must be the library's and, when index is not 0xFFFF, the copy
// index the one the position stands for.
os_file_handle reopen_checked(const char *path, uint16_t index)
{
    // An empty or null path is refused before any open is attempted.
    if (path == nullptr || path[0] == '\0')
        return -1;
    os_file_handle h = os_file_open_real(path, 4, 0, __FILE__, __LINE__);
    if (h == -1)
        return -1;
    uint16_t idx = 0xFFFF;
    uint32_t cfg = 0, version = 0;
    // Reads the identity stored on the opened copy. The handle is closed whenever the copy is
    // rejected, so a failed check leaves nothing open.
    int32_t rc = wcr3_wcrv_check_and_get(1, &h, nullptr, &idx, &cfg, &version, nullptr, 0, nullptr);
    if (rc != 0 || version != kStorageVersion3 || cfg != g.set_version ||
        (index != 0xFFFF && idx != index)) {
        os_file_close(h);
        return -1;
    }
    return h;
}

// Passes the copy index recorded for position p, so a disk that now carries another copy's index
// is refused for this position.
os_file_handle reopen_pos(uint32_t p)
{
    return reopen_checked(g.path[p], g.copy_index[p]);
}

// Where a block kind keeps its write counter and checksum.
struct KindInfo {
    uint32_t counter_at;
    uint32_t checksum_at;
};
// Kind 1 is a group block and kind 2 an endpoint block; their counter offsets match
// wcr3_grp_get_timestamp and wcr3_ep_get_timestamp. Other kinds return false, and load_low then
// takes the first copy read.
bool kind_info(uint32_t kind, KindInfo &k)
{
    if (kind == 1)
        k = {176, WCR_GRP_BLOCK - 4};
    else if (kind == 2)
        k = {0x306, WCR_EP_BLOCK - 4};
    else
        return false;
    return true;
}

// The block's write counter, or false when it has none: too short to hold
// it, or failing its (non-zero) checksum.
bool block_counter(const uint8_t *b, uint32_t len, const KindInfo &k, uint64_t &out)
{
    wv::ByteReader r(b, len);
    r.skip(k.counter_at);
    out = r.u64le();
    if (!r.ok())
        return false;
    // The checksum is tested only when the load reaches the checksum field. A partial load keeps
    // its counter unchecked, because storage_checksum covers bytes 0 to checksum_at, which were
    // not all read.
    if (len >= k.checksum_at + 4) {
        uint32_t stored = wv::load_le32(b + k.checksum_at);
        if (stored != 0 && stored != storage_checksum(b, k.checksum_at))
            return false;
    }
    return true;
}

// Two read paths are used. Once vtd3 is initialised, one parallel read at copy 0's offset fills
// bufs, with count as the configured total and ok marking the copies read. Otherwise each
// configured copy is read through its own handle at its own offset. Returns 1 when a majority
// agrees, else 0.
int32_t load_low(void *dst, uint32_t block_offset, uint32_t len, uint32_t kind, uint8_t **bufs)
{
    bool read[kMaxCopies] = {};
    uint32_t n = 0, got = 0;
    if (vtd3_sys_inited() != 0) {
        int32_t ok[kMaxCopies] = {};
        uint16_t count = 0;
        void *vb[kMaxCopies];
        for (uint32_t p = 0; p < kMaxCopies; p++)
            vb[p] = bufs[p];
        vtd3_pll_read_exec_ex(g.offset[0] + block_offset, vb, len, ok, &count);
        n = count;
        for (uint32_t p = 0; p < kMaxCopies; p++)
            if (ok[p] != 0) {
                read[p] = true;
                got++;
            }
    } else {
        n = g.n_copy;
        // With no copies configured the load halts before the quorum test.
        if (n == 0)
            wv_sys_halt(kLoadFail, -1);
        for (uint32_t p = 0; p < n; p++) {
            // A lost handle gets one reopen attempt per load. A copy still unreachable simply does
            // not count toward got.
            if (g.handle[p] == -1)
                g.handle[p] = reopen_pos(p);
            if (g.handle[p] == -1)
                continue;
            if (os_file_read_by_offset(g.handle[p],
                                       static_cast<int64_t>(g.offset[p] + block_offset), bufs[p],
                                       len) != 1) {
                elog_report_ex(ELOG_WARNING,
                               "wcr_load_from_disk handle %p, offset %d, length %d fail.\n",
                               reinterpret_cast<void *>(static_cast<intptr_t>(g.handle[p])),
                               static_cast<int32_t>(block_offset), static_cast<int32_t>(len));
                // A failed read closes the handle so that the next load or flush reopens and
                // rechecks this copy.
                os_file_close(g.handle[p]);
                g.handle[p] = -1;
                continue;
            }
            read[p] = true;
            got++;
        }
    }
    // More than half of the configured copies must be read: n=3 needs 2 and n=4 needs 3. With
    // cmd_flag set, a single readable copy is enough.
    if (got <= n / 2 && !(g.cmd_flag != 0 && got > 0))
        wv_sys_halt(kLoadFail, -1);
    // Once the quorum test passes, got is at least one, so first names a copy that was actually
    // read.
    uint32_t first = 0;
    while (first < kMaxCopies && !read[first])
        first++;
    KindInfo k{};
    if (!kind_info(kind, k)) {
        memcpy(dst, bufs[first], len);
        return 1;
    }
    uint64_t counter[kMaxCopies] = {};
    bool has[kMaxCopies] = {};
    int32_t newest = -1;
    // Finds the copy with the highest valid counter; on a tie the lowest position wins, since only
    // a strictly greater counter replaces it.
    for (uint32_t p = 0; p < kMaxCopies; p++) {
        has[p] = read[p] && block_counter(bufs[p], len, k, counter[p]);
        if (has[p] && (newest < 0 || counter[p] > counter[newest]))
            newest = static_cast<int32_t>(p);
    }
    // Returns the first copy whose counter is shared by more than n/2 copies. With n=3 and
    // counters 7, 7, 6, copy 0 has same=2 > 1 and is taken. With n=4 and counters 7, 7, 6, 6 no
    // counter reaches 3, so the fallback below returns copy 0 with 0.
    for (uint32_t p = 0; p < kMaxCopies; p++) {
        if (!has[p])
            continue;
        uint32_t same = 0;
        for (uint32_t q = 0; q < kMaxCopies; q++)
            if (has[q] && counter[q] == counter[p])
                same++;
        if (same > n / 2) {
            memcpy(dst, bufs[p], len);
            return 1;
        }
    }
    // No majority: the newest block that passed its checksum, else the
    // first one read (never reported as agreed).
    memcpy(dst, bufs[newest >= 0 ? static_cast<uint32_t>(newest) : first], len);
    return 0;
}

} // namespace

// Validates the caller's buffers and arguments, then does a single read attempt with no retry.
int32_t wcr3_load_from_disk_low(void *dst, uint32_t block_offset, uint32_t len, uint32_t kind,
                                uint8_t *bufs[5])
{
    // The copies are read straight into the caller's buffers: five of the
    // load's size on the storage's 512-byte alignment.
    bool usable = bufs != nullptr;
    for (uint32_t p = 0; usable && p < kMaxCopies; p++)
        usable = bufs[p] != nullptr && reinterpret_cast<uintptr_t>(bufs[p]) % 512 == 0;
    if (!usable || dst == nullptr || len == 0 || len > kMaxLoad ||
        static_cast<uint64_t>(block_offset) + len > kImageSize)
        wv_sys_halt(kLoadFail, -1);
    return load_low(dst, block_offset, len, kind, bufs);
}

int32_t wcr3_load_from_disk(void *dst, uint32_t block_offset, uint32_t len, uint32_t kind)
{
    if (dst == nullptr || len == 0 || len > kMaxLoad ||
        static_cast<uint64_t>(block_offset) + len > kImageSize)
        wv_sys_halt(kLoadFail, -1);
    // Allocates five per-copy buffers in one 512-aligned block, each kLoadBuf bytes apart.
    AlignedBuf mem(static_cast<uint64_t>(kLoadBuf) * kMaxCopies, 512);
    if (!mem)
        wv_sys_halt(kLoadFail, -1);
    uint8_t *bufs[kMaxCopies];
    for (uint32_t p = 0; p < kMaxCopies; p++)
        bufs[p] = mem.data() + static_cast<size_t>(kLoadBuf) * p;
    // With cmd_flag set there is one attempt, and the result may be 0 when the copies disagree;
    // there is no waiting.
    if (g.cmd_flag != 0)
        return load_low(dst, block_offset, len, kind, bufs);
    // Retries until a majority agrees, pausing 10, 20, 40, 80, 160, 320 ms and then 500 ms each
    // time. It halts once load_timeout_ms has passed, and the unsigned subtraction keeps working
    // across a tick wrap.
    uint32_t start = tick_ms();
    uint32_t pause = 10;
    for (;;) {
        if (tick_ms() - start >= g.load_timeout_ms)
            wv_sys_halt("wcr_load_from_disk timeout.", 0);
        if (load_low(dst, block_offset, len, kind, bufs) == 1)
            return 1;
        // Copies that disagree are usually mid-write by another node: give
        // it time instead of spinning on the storage.
        sleep_ms(pause);
        pause = pause * 2 < 500 ? pause * 2 : 500;
    }
}

void wcr3_flush_to_disk(uint32_t block_offset, uint32_t len)
{
    const char kHalt[] = "flush wcr file fail.\n";
    if (g.image == nullptr || len == 0 || static_cast<uint64_t>(block_offset) + len > kImageSize)
        wv_sys_halt(kHalt, -1);
    // The parallel path writes once at copy 0's offset and halts on a 0 result. The quorum count
    // below is not used on this path.
    if (vtd3_sys_inited() != 0) {
        if (vtd3_pll_write_exec(4, g.offset[0] + block_offset, g.image + block_offset, len) == 0)
            wv_sys_halt("[!!!WSC INFO!!!]flush wcr file fail, suggest to check shared storage.\n",
                        -1);
        return;
    }
    uint32_t written = 0;
    for (uint32_t p = 0; p < g.n_copy; p++) {
        if (g.handle[p] == -1)
            g.handle[p] = reopen_pos(p);
        if (g.handle[p] == -1)
            continue;
        // A copy counts as written only if the write and the flush both return 1. A failing copy
        // is closed so the next call reopens and rechecks it.
        bool ok =
            os_file_write_by_offset(g.handle[p], static_cast<int64_t>(g.offset[p] + block_offset),
                                    g.image + block_offset, len) == 1 &&
            os_file_flush(g.handle[p]) == 1;
        if (!ok) {
            void *hp = reinterpret_cast<void *>(static_cast<intptr_t>(g.handle[p]));
            aq_fprintf_inner(stderr,
                             "wcr_flush_to_disk handle %p, flush offset %d, length %d fail.\n", hp,
                             static_cast<int32_t>(block_offset), static_cast<int32_t>(len % 65536));
            elog_report_ex(ELOG_WARNING,
                           "wcr_flush_to_disk handle %p, flush offset %d, length %d fail.\n", hp,
                           static_cast<int32_t>(block_offset), static_cast<int32_t>(len % 65536));
            os_file_close(g.handle[p]);
            g.handle[p] = -1;
            continue;
        }
        written++;
    }
    // Like loads, a flush needs more than half of the configured copies: n_copy=3 needs 2 written.
    // Zero copies also halts.
    if (g.n_copy == 0 || written <= g.n_copy / 2u)
        wv_sys_halt(kHalt, -1);
}

os_file_handle wcr3_sys_reopen_disk(const char *path)
{
    if (path == nullptr)
        return -1;
    // One disk, one vote: a path that now names another copy's disk is not
    // taken for this position.
    for (uint32_t p = 0; p < g.n_copy && p < kMaxCopies; p++)
        if (strcmp(g.path[p], path) == 0)
            return reopen_pos(p);
    return -1;
}

// Closes the handle of the position holding copy_index so that the next load or flush reopens it
// through reopen_pos. Returns 0 even when no position matches or the library is closed or uses the
// old layout.
int32_t wcr3_sys_close_handle(uint16_t copy_index)
{
    if (g.open != 1 || old_layout())
        return 0;
    wcr3_sys_enter();
    for (uint32_t p = 0; p < g.n_copy; p++) {
        if (g.copy_index[p] != copy_index)
            continue;
        if (g.handle[p] != -1) {
            aq_fprintf_inner(stdout, "+++wcr_sys_close_handle:%d\n", g.handle[p]);
            os_file_close(g.handle[p]);
        }
        g.handle[p] = -1;
        break;
    }
    wcr3_sys_exit();
    return 0;
}

// Removes a copy by path, or adds a new disk as the next position. old_count and new_count report
// the copy count before and after, and stay 0 on every failure.
int32_t wcr3_sys_mod_disk(int32_t remove, const char *path, uint16_t *old_count,
                          uint16_t *new_count)
{
    if (old_count != nullptr)
        *old_count = 0;
    if (new_count != nullptr)
        *new_count = 0;
    if (g.open != 1 || old_layout())
        return kVersion;
    if (remove != 0) {
        if (path == nullptr)
            return kNoSuchDisk;
        wcr3_sys_enter();
        uint32_t p = 0;
        while (p < g.n_copy && strcmp(g.path[p], path) != 0)
            p++;
        if (p == g.n_copy) {
            wcr3_sys_exit();
            return kNoSuchDisk;
        }
        uint16_t before = g.n_copy;
        if (g.handle[p] != -1)
            os_file_close(g.handle[p]);
        // Shifts later positions down so that the configured copies stay packed in the first
        // n_copy slots.
        for (uint32_t q = p; q + 1 < g.n_copy; q++) {
            g.copy_index[q] = g.copy_index[q + 1];
            g.handle[q] = g.handle[q + 1];
            g.offset[q] = g.offset[q + 1];
            memcpy(g.path[q], g.path[q + 1], WCR_PATH_SIZE);
        }
        g.n_copy--;
        // reopen_checked refuses any copy whose stored set version differs from this new value.
        g.set_version++;
        // Clears the vacated last slot so that scans by path or index cannot match a stale entry.
        g.handle[g.n_copy] = -1;
        g.copy_index[g.n_copy] = 0xFFFF;
        g.path[g.n_copy][0] = '\0';
        if (old_count != nullptr)
            *old_count = before;
        if (new_count != nullptr)
            *new_count = g.n_copy;
        wcr3_sys_exit();
        return 0;
    }
    if (path == nullptr || path[0] == '\0')
        return kOpenFail;
    // Paths longer than 256 characters are refused rather than cut short.
    if (strlen(path) > 256)
        return kTruncated;
    if (vtd3_wcrv_is_exist(path) != 0) {
        elog_report_ex(ELOG_WARNING, "wcr3_sys_mod_disk disk[%s] already exist.\n", path);
        return kTooMany;
    }
    os_file_handle h = os_file_open_real(path, 4, 0, __FILE__, __LINE__);
    if (h == -1)
        return kOpenFail;
    int64_t off = -1;
    uint16_t idx = 0xFFFF;
    uint32_t cfg = 0, version = 0;
    int32_t rc = wcr3_wcrv_check_and_get(1, &h, &off, &idx, &cfg, &version, nullptr, 0, nullptr);
    // The version is compared before rc is checked, so a mismatch is logged and reported as
    // kVersion even when the check itself failed.
    if (version != g.version) {
        elog_report_ex(ELOG_WARNING,
                       "wcr3_sys_mod_disk, path:%s version:%d mismatch sys version:%d", path,
                       version, g.version);
        os_file_close(h);
        return kVersion;
    }
    if (rc != 0) {
        os_file_close(h);
        // A positive check result is mapped to kVersion.
        return rc < 0 ? rc : kVersion;
    }
    wcr3_sys_enter();
    bool live = false;
    for (uint32_t p = 0; p < g.n_copy; p++)
        live = live || g.copy_index[p] == idx || strcmp(g.path[p], path) == 0;
    // Refuses the disk in four cases: the set is already full, its stored set version is older
    // than the library's, its index or path is already live, or its index does not fit a position.
    if (g.n_copy >= kMaxCopies || cfg < g.set_version || live || idx >= kMaxCopies) {
        wcr3_sys_exit();
        os_file_close(h);
        return kTooMany;
    }
    uint32_t p = g.n_copy;
    memset(g.path[p], 0, WCR_PATH_SIZE);
    memcpy(g.path[p], path, strlen(path));
    g.handle[p] = h;
    g.copy_index[p] = idx;
    g.offset[p] = static_cast<uint64_t>(off);
    // The library adopts the disk's set version, which may be higher than its own.
    g.set_version = cfg;
    if (old_count != nullptr)
        *old_count = g.n_copy;
    g.n_copy++;
    if (new_count != nullptr)
        *new_count = g.n_copy;
    wcr3_sys_exit();
    return 0;
}
