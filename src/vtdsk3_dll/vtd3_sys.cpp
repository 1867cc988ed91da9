// Opening the version-3 voting disk: finding the copies of the newest copy
// set in the storage manager's disks, checking them, starting the engine and
// moving this process's write versions past anything it wrote before; and
// the copy changes, states and paths while it runs.
#include <stdio.h>
#include <string.h>

#include <array>
#include <string>
#include <vector>

#include "base/codec.h"
#include "vtdsk3_dll/vtd3_engine.h"
#include "wcr_dll/wcr_layout.h"
#include "wv/aq_print.h"
#include "wv/elog.h"
#include "wv/utl_path.h"
#include "wv/vtdsk3.h"
#include "wv/wcr.h"

using namespace wv::wcr;

namespace
{

// Negative results that the loaders and vtd3_sys_mod_disk return to their callers. take_disk also
// uses 100 to mean the disk was skipped rather than refused.
constexpr int32_t kOpened = -14007;
constexpr int32_t kReadError = -4601;
constexpr int32_t kOpenFail = -4546;
constexpr int32_t kBadDir = -11002;
constexpr int32_t kOldGroup = -11007;
constexpr int32_t kBadDisk = -11009;
constexpr int32_t kNoSuchDisk = -11013;
constexpr int32_t kTooMany = -11055;
constexpr int32_t kBadCount = -11061;
constexpr int32_t kPathMismatch = -11089;
constexpr int32_t kBadGroup = -11090;
constexpr int32_t kChecksum = -13217;
constexpr int32_t kVersion = -13218;
constexpr int32_t kTruncated = -6108;
constexpr int32_t kNoMemory = -503;
// The comma list may name at most kMaxDirs directories. kMaxPath caps each directory path, each
// added disk path and each path-table entry read from a disk.
constexpr uint32_t kMaxDirs = 8;
constexpr size_t kMaxPath = 256;

vtd3_sys &sys()
{
    return *vtd3_sys_get();
}

// Deinitialises every entry of the slots array, not only the first n_copy. Loading uses it when a
// newer set replaces the slots, and when a load is given up.
void deinit_all()
{
    for (vtd3_io_obj &s : sys().slots)
        vtd3_io_obj_deinit(&s);
}

// Only a return of 1 from the offset read counts as success; any other result is a failed read.
bool read_sectors(os_file_handle h, uint64_t off, uint8_t *buf, uint32_t n)
{
    return os_file_read_by_offset(h, static_cast<int64_t>(off), buf, n) == 1;
}

// Marks the slot OK with the disk's handle and no waiting handle (-1). The base is left at ~0ull
// until vtd3_sys_open fills it in from the check.
void fill_slot(vtd3_io_obj &s, int16_t index, os_file_handle h, const char *path)
{
    vtd3_io_obj_info_set(&s, 0, index, h, -1, VTD3_WCRV_OK, path, ~0ull);
}

// The candidate's checks; 0 taken, 100 skipped, negative refused. The
// handle is the caller's to close unless taken.
int32_t take_disk(const char *path, os_file_handle h, uint32_t *best_id, uint32_t *best_version)
{
    vtd3_sys &v = sys();
    // One 512-aligned allocation is split three ways: the copy header sector read from offset 0,
    // the group header sector read from kMiB, and five path slots read from kMiB +
    // kPathSlotOffset.
    AlignedBuf mem(512 + 512 + 5 * 512, 512);
    if (!mem)
        return kNoMemory;
    uint8_t *c = mem.data();
    uint8_t *g = c + 512;
    uint8_t *table = g + 512;
    if (!read_sectors(h, 0, c, 512))
        return kReadError;
    if (!checksum_ok(c, 252))
        return kChecksum;
    CopyHdr ch{};
    if (!decode_copy_hdr(c, 512, ch))
        return kReadError;
    // Magic and version are checked before kind. A version-3 disk of another kind therefore
    // returns 100 and is skipped, not refused.
    if (ch.magic != kCopyMagic || ch.version != kStorageVersion3)
        return kVersion;
    if (ch.kind != kKindRegistry)
        return 100;
    // copy_index is bounded here because it later indexes entries and slots.
    if (ch.unit_mib != 1 || ch.copy_index >= kMaxCopies)
        return kBadDisk;
    // best_id starts at 0, so the first disk always passes. A disk from a group older than one
    // already taken is refused.
    if (ch.group_id < *best_id)
        return kOldGroup;
    if (!read_sectors(h, kMiB, g, 512))
        return kReadError;
    if (!checksum_ok(g, 508))
        return kChecksum;
    GroupHdr gh{};
    // The group header must agree with the copy header on group id and unit size, and be a
    // registry header of type 2.
    if (!decode_group_hdr(g, 512, gh) || gh.kind != kKindRegistry || gh.type != 2 ||
        gh.group_id != ch.group_id || gh.unit_mib != 1)
        return kBadDisk;
    if (!read_sectors(h, kMiB + kPathSlotOffset, table, 5 * kPathSlotSize))
        return kReadError;
    // entries is zero-filled, so a copied path shorter than kMaxPath stays terminated, and a slot
    // the reader cannot supply stays empty.
    char entries[kMaxCopies][VTD3_PATH_SIZE] = {};
    for (uint32_t i = 0; i < kMaxCopies; i++) {
        wv::ByteReader r(table + i * kPathSlotSize, kPathSlotSize);
        const uint8_t *p = r.bytes(kMaxPath);
        if (p != nullptr)
            memcpy(entries[i], p, strnlen(reinterpret_cast<const char *>(p), kMaxPath));
    }
    uint16_t idx = ch.copy_index;
    // The disk's own entry in its path table must name the path it was opened by. This stops a
    // disk reached under another name from being taken.
    if (strcmp(entries[idx], path) != 0)
        return kPathMismatch;
    vtd3_io_obj &slot = v.slots[idx];
    // A newer group, or a newer set version, discards everything taken so far. The slots are
    // rebuilt as UNUSED from this disk's table, and then this disk fills its own slot. For
    // example, with best (0,0), a disk of group 5 and set version 3 makes the best (5,3).
    if (ch.group_id > *best_id || gh.set_version > *best_version) {
        *best_id = ch.group_id;
        *best_version = gh.set_version;
        deinit_all();
        for (uint16_t i = 0; i < kMaxCopies; i++)
            vtd3_io_obj_info_set(&v.slots[i], 0, static_cast<int16_t>(i), -1, -1, VTD3_WCRV_UNUSED,
                                 entries[i], ~0ull);
        v.n_copy = gh.copy_count;
        fill_slot(slot, static_cast<int16_t>(idx), h, path);
        elog_st_report(107, 5, path, idx, ch.group_id, gh.set_version, gh.copy_count);
        return 0;
    }
    // Same group but an older set version: the disk is skipped, and the caller closes its handle.
    if (gh.set_version < *best_version) {
        elog_st_report(109, 1, path);
        return 100;
    }
    // Same group and version: the disk must match the path that the winning table put in its slot.
    if (strcmp(slot.path, path) != 0)
        return kPathMismatch;
    // The disk is taken only when its copy count agrees and the slot has no handle yet.
    if (v.n_copy == gh.copy_count && slot.handle == -1) {
        fill_slot(slot, static_cast<int16_t>(idx), h, path);
        elog_st_report(108, 2, path, idx);
        return 0;
    }
    // A second disk for the same copy, or a set whose copies disagree on
    // the count: nothing can be trusted to hold the votes.
    deinit_all();
    return kBadGroup;
}

// The candidate names in one directory: raw devices under /dev, else the
// directory's ".asm" files.
std::vector<std::string> candidates(const char *dir, int32_t *err)
{
    std::vector<std::string> out;
    *err = 0;
    if (strncmp(dir, "/dev", 4) == 0) {
        // The first call asks for at most 24 raw devices. If it reports more, the rows are resized
        // to that count and the call is made again. For example, 30 devices lead to a second call
        // with room for 30. If that second call fails, no names are returned.
        std::vector<std::array<char, 257>> names(24);
        uint32_t found = 0;
        // The rows are re-derived on each call because assign may move the vector's storage.
        auto rows = [&] { return reinterpret_cast<char(*)[257]>(names.data()); };
        if (os_dir_get_raw_dev(dir, rows(), 24, &found) == 0 && found > 24) {
            names.assign(found, {});
            uint32_t room = found;
            if (os_dir_get_raw_dev(dir, rows(), room, &found) != 0)
                found = 0;
            found = found < room ? found : room;
        }
        // Clamping to the row count also covers a first call that reports more than 24 and is
        // never followed by a resize.
        uint32_t n = found < names.size() ? found : static_cast<uint32_t>(names.size());
        for (uint32_t i = 0; i < n; i++)
            out.emplace_back(names[i].data(), strnlen(names[i].data(), 256));
        return out;
    }
    char name[1024];
    // Outside /dev, every file in the directory with the .asm extension is a candidate.
    void *d = os_dir_get_first_file(dir, ".asm", name);
    if (d == nullptr)
        return out;
    do
        out.emplace_back(name);
    while (os_dir_get_next_file(d, dir, ".asm", name) == 1);
    os_dir_close(d);
    return out;
}

// Moves the configured slots down over the holes; returns the number of
// holes and, in *with_handle, the configured slots that have a handle.
uint32_t compact(uint32_t *with_handle)
{
    vtd3_sys &v = sys();
    uint32_t holes = 0, next = 0;
    *with_handle = 0;
    // The compaction keeps the order of configured slots. For example, paths "", A, "", B, C
    // become A, B, C in the first three slots, and the function returns 2 holes.
    for (uint32_t i = 0; i < kMaxCopies; i++) {
        if (v.slots[i].path[0] == '\0') {
            holes++;
            continue;
        }
        if (i != next) {
            // The two slots are swapped through a temporary, so the hole's contents move to the
            // end rather than being overwritten.
            vtd3_io_obj t;
            vtd3_io_obj_copy(&v.slots[next], &t);
            vtd3_io_obj_copy(&v.slots[i], &v.slots[next]);
            vtd3_io_obj_copy(&t, &v.slots[i]);
        }
        // Handles are counted at the slot's new position, after it has moved.
        if (v.slots[next].handle != -1)
            (*with_handle)++;
        next++;
    }
    return holes;
}

} // namespace

int32_t vtd3_sys_load_disk(const char *path, uint32_t *best_id, uint32_t *best_version)
{
    if (path == nullptr || path[0] == '\0')
        return kOpenFail;
    os_file_handle h = os_file_open_real(path, 4, 0, __FILE__, __LINE__);
    if (h == -1)
        return kOpenFail;
    // The handle is kept only when take_disk returns 0. A skip (100) or any refusal closes it
    // here.
    int32_t rc = take_disk(path, h, best_id, best_version);
    if (rc != 0)
        os_file_close(h);
    return rc;
}

int32_t vtd3_sys_load_disks(const char *list)
{
    if (list == nullptr || list[0] == '\0')
        return kReadError;
    size_t n = strlen(list);
    // The list length is checked against the decoder's total item buffer before decoding.
    if (n >= kMaxDirs * UTL_PATH_BUF_SIZE)
        return kBadDir;
    // The decoder gets a writable copy that includes the terminator.
    std::vector<char> copy(list, list + n + 1);
    std::vector<char> items(kMaxDirs * UTL_PATH_BUF_SIZE);
    uint32_t count = 0;
    int32_t rc = utl_path_arg_decode(copy.data(), ',', kMaxDirs, 0, &count, items.data());
    if (rc != 0)
        return rc;
    if (count == 0)
        return kReadError;
    if (count > kMaxDirs)
        return kBadDir;
    for (uint32_t i = 0; i < count; i++) {
        const char *e = items.data() + i * UTL_PATH_BUF_SIZE;
        // Every directory is validated before any disk is opened, so one bad entry fails the whole
        // list with kBadDir.
        if (e[0] == '\0' || strlen(e) > kMaxPath || e[0] == '+' || os_path_is_dir(e) != 1)
            return kBadDir;
    }
    uint32_t best_id = 0, best_version = 0;
    for (uint32_t i = 0; i < count; i++) {
        char *e = items.data() + i * UTL_PATH_BUF_SIZE;
        size_t len = strlen(e);
        // A trailing slash is dropped so that the join does not produce "//". A bare "/" is kept.
        if (len > 1 && e[len - 1] == '/')
            e[len - 1] = '\0';
        int32_t err = 0;
        for (const std::string &name : candidates(e, &err)) {
            std::string full = std::string(e) + "/" + name;
            // Joined paths longer than 255 characters are skipped quietly.
            if (full.size() > 255)
                continue;
            rc = vtd3_sys_load_disk(full.c_str(), &best_id, &best_version);
            // kBadGroup ends the whole scan, and take_disk has already deinitialised the slots by
            // then. Other refusals are logged and the scan goes on; skips (100) are silent.
            if (rc == kBadGroup)
                return rc;
            if (rc < 0)
                elog_st_report(110, 2, rc, full.c_str());
        }
    }
    // best_id stays 0 only if no disk was taken.
    if (best_id == 0)
        return kReadError;
    vtd3_sys &v = sys();
    v.set_counter = best_version;
    uint32_t with_handle = 0;
    uint32_t holes = compact(&with_handle);
    // The configured slots must number exactly n_copy, and more than half of them must hold a
    // handle. For example, n_copy 3 needs 2 handles (3/2 is 1, and 2 > 1), and n_copy 4 needs 3.
    if (kMaxCopies - holes == v.n_copy && with_handle > v.n_copy / 2u)
        return 0;
    deinit_all();
    return kBadCount;
}

int32_t vtd3_sys_open(const char *path, int32_t check, int16_t own_group, int16_t own_ep,
                      uint32_t timeout_s, uint32_t no_halt)
{
    const char *p = path != nullptr ? path : "";
    vtd3_sys &v = sys();
    // A path that is neither a directory nor a comma list is treated as the old version-2 disk.
    if (os_path_is_dir(p) != 1 && strchr(p, ',') == nullptr) {
        v.version = kOldVersion2;
        return vtd_sys_open(p, check);
    }
    if (v.inited != 0) {
        aq_fprintf_inner(stderr, "VTD sys has been opened!\n");
        return kOpened;
    }
    // The whole state is zeroed only after the inited check, so an open system is never wiped.
    memset(static_cast<void *>(&v), 0, sizeof v);
    for (vtd3_io_obj &s : v.slots)
        vtd3_io_obj_init(&s);
    int32_t rc = vtd3_sys_load_disks(p);
    if (rc != 0)
        return rc;
    os_file_handle handles[kMaxCopies];
    uint32_t n = 0;
    // Copies of the set that got no disk start FAILED. The handles of the live copies are gathered
    // in slot order for a single joint check.
    for (uint32_t i = 0; i < v.n_copy; i++) {
        vtd3_io_obj &s = v.slots[i];
        if (s.handle == -1) {
            elog_report_ex(ELOG_WARNING,
                           "vtd3_sys_open set wcrv[%d]'s state to error, disk path: %s",
                           s.copy_index, s.path);
            s.state = VTD3_WCRV_FAILED;
        } else {
            handles[n++] = s.handle;
        }
    }
    int64_t bases[kMaxCopies] = {};
    uint16_t idx[kMaxCopies] = {};
    uint32_t cfg = 0, version = 0, unit = 0;
    rc = vtdsk3_wcrv_check_and_get(n, handles, bases, idx, &cfg, &version, &unit);
    if (rc != 0) {
        aq_fprintf_inner(stderr, "VTD sys check failed!\n");
        deinit_all();
        return rc;
    }
    for (uint32_t i = 0; i < v.n_copy; i++)
        v.slots[i].base = static_cast<uint64_t>(bases[0]);
    v.own_group = own_group;
    v.own_ep = own_ep;
    v.version = version;
    v.au_size = unit;
    // A time-out past the 32-bit millisecond range is the longest there is,
    // not a short one wrapped around.
    uint32_t timeout_ms = timeout_s > 0xFFFFFFFFu / 1000u ? 0xFFFFFFFFu : timeout_s * 1000u;
    // From this point, failures go through vtd3_sys_close, which stops the engine, rather than
    // deinit_all. For example, 30 s becomes 30000 ms, and 4294968 s is clamped to 0xFFFFFFFF.
    wv::vtd3::engine_start(timeout_ms, no_halt);
    // An own_group of -1 means this process has no heartbeat block, so no write version is read or
    // stamped.
    if (own_group != -1) {
        uint64_t last = 0;
        rc = vtd3_blk_timestamp_read(static_cast<uint16_t>(own_group),
                                     static_cast<uint16_t>(own_ep), &last, 0);
        if (rc != 0) {
            vtd3_sys_close();
            return rc;
        }
        // Stamp the version read, then one 10,000 above it: every later
        // write of this process is newer than anything its heartbeat held.
        __atomic_store_n(&v.write_version, last - 1, __ATOMIC_RELEASE);
        // For example, a last version of 500 is stored as 499 before this flush. Only if the flush
        // succeeds is 9999 added before the second flush.
        rc = vtd3_blk_timestamp_flush(static_cast<uint16_t>(own_group),
                                      static_cast<uint16_t>(own_ep), 0, 0xFFFFFFFFu, 0xFFFFFFFFu,
                                      nullptr, nullptr);
        if (rc == 0) {
            __atomic_add_fetch(&v.write_version, 9999, __ATOMIC_ACQ_REL);
            rc = vtd3_blk_timestamp_flush(static_cast<uint16_t>(own_group),
                                          static_cast<uint16_t>(own_ep), 0, 0xFFFFFFFFu,
                                          0xFFFFFFFFu, nullptr, nullptr);
        }
        if (rc != 0) {
            vtd3_sys_close();
            return rc;
        }
        elog_report_ex(ELOG_INFO, "VTD tick_count:%u timeout:%u.", tick_ms(), v.read_timeout_ms);
    }
    // With check equal to 1, the result is the header checksum check; otherwise a successful open
    // returns 0.
    if (check == 1)
        return vtd3_hdr_check_checksum();
    return 0;
}

int32_t vtd3_sys_mod_disk(int32_t type, const char *path, uint16_t *n_before, uint16_t *n_after)
{
    vtd3_sys &v = sys();
    uint16_t before = 0, after = 0;
    // The counts are zeroed first, so every error return reports 0 and 0.
    if (n_before != nullptr)
        *n_before = 0;
    if (n_after != nullptr)
        *n_after = 0;
    if (v.inited == 0)
        return wv::vtd3::kNotOpen;
    // Type 0 adds a disk, and any other type removes one by path.
    if (type == 0) {
        if (path == nullptr || path[0] == '\0')
            return kOpenFail;
        if (strlen(path) > kMaxPath)
            return kTruncated;
        // The existence check takes the lock on its own. The open and the disk check then run
        // outside the lock.
        if (vtd3_wcrv_is_exist(path) == 1) {
            elog_report_ex(ELOG_WARNING, "vtd3_sys_mod_disk disk[%s] already exist.\n", path);
            return kTooMany;
        }
        os_file_handle h = os_file_open_real(path, 4, 0, __FILE__, __LINE__);
        if (h == -1)
            return kOpenFail;
        int64_t base = 0;
        uint16_t idx = 0;
        uint32_t cfg = 0, version = 0, unit = 0;
        int32_t rc = vtdsk3_wcrv_check_and_get(1, &h, &base, &idx, &cfg, &version, &unit);
        // An added disk must carry the engine's running version, or it is refused with kVersion
        // and closed.
        if (rc == 0 && version != v.version)
            rc = kVersion;
        if (rc != 0) {
            os_file_close(h);
            return rc;
        }
        os_mutex2_enter(&v.copies_lock);
        // The disk is refused when all copies are in use, or when its set version is older than
        // the running one.
        bool refuse = v.n_copy >= kMaxCopies || cfg < v.set_counter;
        // One disk, one vote: a second disk carrying a live copy's index
        // would be counted twice.
        for (uint16_t i = 0; i < v.n_copy && !refuse; i++)
            refuse = v.slots[i].copy_index == static_cast<int16_t>(idx);
        if (refuse) {
            os_mutex2_exit(&v.copies_lock);
            os_file_close(h);
            return kTooMany;
        }
        before = v.n_copy;
        // The new copy goes in at index n_copy, and the running set version becomes the disk's
        // version.
        vtd3_io_obj_info_set(&v.slots[v.n_copy], 0, static_cast<int16_t>(idx), h, -1, VTD3_WCRV_OK,
                             path, static_cast<uint64_t>(base));
        v.set_counter = cfg;
        v.n_copy++;
        after = v.n_copy;
        os_mutex2_exit(&v.copies_lock);
    } else {
        if (path == nullptr)
            return kNoSuchDisk;
        os_mutex2_enter(&v.copies_lock);
        int found = -1;
        for (uint16_t i = 0; i < v.n_copy && found < 0; i++)
            if (strcmp(v.slots[i].path, path) == 0)
                found = i;
        if (found < 0) {
            os_mutex2_exit(&v.copies_lock);
            return kNoSuchDisk;
        }
        before = v.n_copy;
        // The found slot is swapped with the last live one, so live slots stay contiguous in the
        // range 0 to n_copy.
        uint16_t last = static_cast<uint16_t>(v.n_copy - 1);
        if (found != last) {
            vtd3_io_obj t;
            vtd3_io_obj_copy(&v.slots[found], &t);
            vtd3_io_obj_copy(&v.slots[last], &v.slots[found]);
            vtd3_io_obj_copy(&t, &v.slots[last]);
        }
        bool busy = v.slots[last].n_in_flight != 0;
        // The event is reset under the lock before the count shrinks. A set from the engine's last
        // task therefore cannot be lost between the reset and the wait.
        if (busy)
            os_event2_reset(&v.delete_event);
        // Removing a copy raises the set version by one.
        v.set_counter++;
        v.n_copy--;
        after = v.n_copy;
        os_mutex2_exit(&v.copies_lock);
        // The engine sets the event when the last task on a slot past the
        // copy count finishes.
        if (busy)
            os_event2_wait(&v.delete_event);
        os_mutex2_enter(&v.copies_lock);
        // The slot is deinitialised only after its last task has finished.
        vtd3_io_obj_deinit(&v.slots[last]);
        os_mutex2_exit(&v.copies_lock);
    }
    if (n_before != nullptr)
        *n_before = before;
    if (n_after != nullptr)
        *n_after = after;
    return 0;
}

int32_t vtd3_wcrv_is_exist(const char *path)
{
    vtd3_sys &v = sys();
    if (v.inited == 0 || path == nullptr)
        return 0;
    int32_t hit = 0;
    os_mutex2_enter(&v.copies_lock);
    for (uint16_t i = 0; i < v.n_copy; i++)
        if (strcmp(v.slots[i].path, path) == 0)
            hit = 1;
    os_mutex2_exit(&v.copies_lock);
    return hit;
}

uint8_t vtd3_get_wcrv_stat(uint8_t *states5, int16_t index)
{
    vtd3_sys &v = sys();
    // Filling the array in advance means copies that are not found read as UNUSED.
    if (states5 != nullptr)
        memset(states5, VTD3_WCRV_UNUSED, kMaxCopies);
    if (v.inited == 0)
        return VTD3_WCRV_UNUSED;
    os_mutex2_enter(&v.copies_lock);
    for (uint16_t i = 0; i < v.n_copy; i++) {
        const vtd3_io_obj &s = v.slots[i];
        // In index mode the state of the matching copy is returned at once, and the array may be
        // only partly filled. With index -1, the states are written by copy index, for indices 0
        // to 4.
        if (index != -1 && s.copy_index == index) {
            uint8_t st = s.state;
            os_mutex2_exit(&v.copies_lock);
            return st;
        }
        if (states5 != nullptr && s.copy_index >= 0 && s.copy_index < 5)
            states5[s.copy_index] = s.state;
    }
    os_mutex2_exit(&v.copies_lock);
    return VTD3_WCRV_UNUSED;
}

int32_t vtd3_get_wcrv_path(char *paths)
{
    vtd3_sys &v = sys();
    // The caller's buffer must hold n_copy entries of VTD3_PATH_SIZE bytes each. The count written
    // is returned.
    if (v.inited == 0 || paths == nullptr)
        return 0;
    os_mutex2_enter(&v.copies_lock);
    uint16_t n = v.n_copy;
    for (uint16_t i = 0; i < n; i++)
        memcpy(paths + static_cast<size_t>(i) * VTD3_PATH_SIZE, v.slots[i].path, VTD3_PATH_SIZE);
    os_mutex2_exit(&v.copies_lock);
    return n;
}

int32_t vtd3_sys_close_handle(int16_t index)
{
    vtd3_sys &v = sys();
    if (v.inited == 0)
        return 0;
    os_mutex2_enter(&v.copies_lock);
    // All slots are walked, not only the first n_copy. Every used slot with this copy index and an
    // open handle is marked FAILED.
    for (vtd3_io_obj &s : v.slots) {
        if (s.state == VTD3_WCRV_UNUSED || s.copy_index != index || s.handle == -1)
            continue;
        elog_report_ex(ELOG_WARNING,
                       "vtd3_sys_close_handle set wcrv[%d]'s state to error, disk path: %s", index,
                       s.path);
        s.state = VTD3_WCRV_FAILED;
        aq_printf_inner("+++vtd3_sys_close_handle:%d\n", s.handle);
        // An idle copy has no last task to close its handle: close it now.
        if (s.n_in_flight == 0) {
            os_file_close(s.handle);
            s.handle = -1;
        }
    }
    os_mutex2_exit(&v.copies_lock);
    return 0;
}

void vtd3_sys_close()
{
    vtd3_sys &v = sys();
    // Systems opened at the old version are closed by the old close; otherwise the engine is
    // stopped.
    if (v.version < kStorageVersion3) {
        vtd_sys_close();
        return;
    }
    wv::vtd3::engine_stop();
}
