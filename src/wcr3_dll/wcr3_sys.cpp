// Registry library state, open and close. A single path that is no
// directory and has no comma is one old-layout disk served by the
// single-disk library; a directory or a comma list holds mirrored copies.
#include <string.h>
#include <strings.h>

#include <array>
#include <string>
#include <vector>

#include "base/codec.h"
#include "wcr3_dll/wcr3_internal.h"
#include "wcr_dll/wcr_layout.h"
#include "wcr_dll/wcr_sys.h"
#include "wv/comm.h"
#include "wv/elog.h"
#include "wv/os_file.h"
#include "wv/utl_path.h"
#include "wv/wcr3.h"

using namespace wv::wcr;
using namespace wv::wcr3;

// The one library state that every call reads. reset_state sets its handles to -1 and its copy
// indexes to 0xFFFF, and open_mirrored fills it.
wv::wcr3::State wv::wcr3::g;

namespace
{

constexpr int32_t kBadDir = -11002;
constexpr int32_t kTooMany = -11055;
constexpr int32_t kReadError = -4601;
constexpr int32_t kBadCount = -11061;
constexpr int32_t kNoMemory = -503;
// Most entries a comma list of directories may hold; both the decode buffer and the count check
// use this.
constexpr uint32_t kMaxDirs = 8;
constexpr size_t kMaxPath = 256;
// Allocation for the image: 8 KiB more than 4 MiB, so rounding the start up to a 4096 boundary,
// which loses at most 4095 bytes, still leaves room.
constexpr uint32_t kBufSize = 0x402000;

bool is_dir(const char *path)
{
    // Only a result of 1 counts as a directory; any other result counts as not one.
    return os_path_is_dir(path) == 1;
}

void copy_path(char *dst, const char *src)
{
    // At most 256 characters are copied and then terminated, so dst needs kMaxPath + 1 bytes.
    size_t n = strnlen(src, kMaxPath);
    memcpy(dst, src, n);
    dst[n] = '\0';
}

void close_held(os_file_handle *handles)
{
    // Marks every slot -1, held or not, so a second call or a later close skips them.
    for (uint32_t i = 0; i < kMaxCopies; i++) {
        if (handles[i] != -1)
            os_file_close(handles[i]);
        handles[i] = -1;
    }
}

// What the directory scan holds while it looks at the candidates.
struct Scan {
    // Highest group id seen so far, then the highest set version within that id; a candidate below
    // either is passed over.
    uint32_t best_id = 0;
    uint32_t best_version = 0;
    // Copy count taken from the group header of the winning candidate.
    uint16_t copy_count = 0;
    // Indexed by the copy index each copy names for itself; -1 means no handle is held at that
    // index.
    os_file_handle handle[kMaxCopies] = {-1, -1, -1, -1, -1};
    // Path table read from the winning copy, one entry per copy index; an empty entry is a copy
    // the group does not name.
    char path[kMaxCopies][WCR_PATH_SIZE] = {};

    void close_all() { close_held(handle); }
};

bool read_at(os_file_handle h, uint64_t off, uint8_t *buf, uint32_t n)
{
    // True only when the read reports 1; a short or failed read is false.
    return os_file_read_by_offset(h, static_cast<int64_t>(off), buf, n) == 1;
}

// One candidate offered to the scan's state.
int32_t load_disk(Scan &s, const char *path)
{
    return wcr3_dll_load_disk(path, &s.best_id, &s.best_version, &s.copy_count, s.handle,
                              &s.path[0][0]);
}

// The candidate names of one directory: raw devices under /dev, else its
// ".asm" files.
int32_t candidates(const char *dir, std::vector<std::string> &out)
{
    if (strncmp(dir, "/dev", 4) == 0) {
        // First try with 24 rows of 257 bytes. If the call reports more, the rows grow to that
        // count and the call is made again. For example, 30 devices give a second call with 30
        // rows.
        std::vector<std::array<char, 257>> names(24);
        uint32_t found = 0;
        auto rows = [&] { return reinterpret_cast<char(*)[257]>(names.data()); };
        if (os_dir_get_raw_dev(dir, rows(), 24, &found) == 0 && found > 24) {
            names.assign(found, {});
            uint32_t room = found;
            if (os_dir_get_raw_dev(dir, rows(), room, &found) != 0)
                found = 0;
            // A second call never reports more rows than were given to it.
            found = found < room ? found : room;
        }
        // Clamped to the rows that exist, so a first call that fails but still sets a large count
        // reads no further than 24 rows.
        uint32_t n = found < names.size() ? found : static_cast<uint32_t>(names.size());
        for (uint32_t i = 0; i < n; i++)
            out.emplace_back(names[i].data(), strnlen(names[i].data(), 256));
        return 0;
    }
    char name[1024];
    void *d = os_dir_get_first_file(dir, ".asm", name);
    // A directory that cannot be listed, or has no ".asm" file, gives no candidates and still
    // returns 0.
    if (d == nullptr)
        return 0;
    do
        out.emplace_back(name);
    while (os_dir_get_next_file(d, dir, ".asm", name) == 1);
    os_dir_close(d);
    return 0;
}

// The directories' candidates into s: 0, or the first failure.
int32_t scan_dirs(const char *list, Scan &s)
{
    size_t n = strlen(list);
    // The list is copied with its terminator and split into kMaxDirs fixed slots of
    // UTL_PATH_BUF_SIZE bytes.
    if (n >= kMaxDirs * UTL_PATH_BUF_SIZE)
        return kBadDir;
    std::vector<char> copy(list, list + n + 1);
    std::vector<char> items(kMaxDirs * UTL_PATH_BUF_SIZE);
    uint32_t count = 0;
    int32_t rc = utl_path_arg_decode(copy.data(), ',', kMaxDirs, 0, &count, items.data());
    if (rc != 0)
        return rc;
    if (count == 0 || count > kMaxDirs)
        return kBadDir;
    for (uint32_t i = 0; i < count; i++) {
        const char *e = items.data() + i * UTL_PATH_BUF_SIZE;
        // Each entry must be non-empty, at most 256 characters long, not start with '+', and name
        // an existing directory. Any entry that fails rejects the whole list.
        if (e[0] == '\0' || strlen(e) > kMaxPath || e[0] == '+' || !is_dir(e))
            return kBadDir;
    }
    // Also rejects a list that names the same directory twice, compared without regard to case.
    if (wcr3_check_multipath_validate(list) != 1)
        return kBadDir;
    for (uint32_t i = 0; i < count; i++) {
        char *e = items.data() + i * UTL_PATH_BUF_SIZE;
        size_t len = strlen(e);
        // Drops one trailing slash but keeps "/" itself, so the joined name is "dir/name" and not
        // "dir//name".
        if (len > 1 && e[len - 1] == '/')
            e[len - 1] = '\0';
        std::vector<std::string> names;
        candidates(e, names);
        for (const std::string &name : names) {
            std::string full = std::string(e) + "/" + name;
            // A longer name would not fit a 256-character path slot, so that candidate is skipped.
            if (full.size() > kMaxPath)
                continue;
            rc = load_disk(s, full.c_str());
            // The first error from a candidate, such as kTooMany, ends the whole scan.
            if (rc != 0)
                return rc;
        }
    }
    // A best_id still at 0 means no candidate was accepted.
    return s.best_id == 0 ? kReadError : 0;
}

// The scan with the held copies handed over: the five slots compacted over
// the missing ones, each position keeping the copy index it came from (when
// copy_index is given). Without handles the held ones are closed and the
// slots without a handle count as missing.
int32_t load_disks(const char *list, os_file_handle *handles, char (*paths)[WCR_PATH_SIZE],
                   uint16_t *copy_index, uint32_t *open_count, uint16_t *copy_count,
                   uint32_t *cfg_version)
{
    Scan s;
    int32_t rc = scan_dirs(list, s);
    if (rc != 0) {
        s.close_all();
        return rc;
    }
    *cfg_version = s.best_version;
    *copy_count = s.copy_count;
    bool had[kMaxCopies];
    // Records which slots held a handle before the branch below may close them.
    for (uint32_t i = 0; i < kMaxCopies; i++)
        had[i] = s.handle[i] != -1;
    if (handles == nullptr)
        s.close_all();
    uint32_t missing = 0, open = 0;
    for (uint32_t i = 0; i < kMaxCopies; i++) {
        // With handles, a slot counts when the winner's table names it, even if no copy opened
        // there. Without handles, it counts only when a handle was held. Example: the table names
        // copies 0 and 2. Copy 2 then lands at position 1, with copy_index[1] = 2.
        const bool gone = handles != nullptr ? s.path[i][0] == '\0' : !had[i];
        if (gone) {
            missing++;
            continue;
        }
        uint32_t p = i - missing;
        memcpy(paths[p], s.path[i], WCR_PATH_SIZE);
        if (copy_index != nullptr)
            copy_index[p] = static_cast<uint16_t>(i);
        if (handles != nullptr) {
            handles[p] = s.handle[i];
            // The caller now owns the handle; the slot is marked -1 so close_all below leaves it
            // open.
            s.handle[i] = -1;
            if (handles[p] != -1)
                open++;
        } else {
            open++;
        }
    }
    // The positions freed by compacting are cleared so no stale path or handle is left there.
    for (uint32_t p = kMaxCopies - missing; p < kMaxCopies; p++) {
        paths[p][0] = '\0';
        if (handles != nullptr)
            handles[p] = -1;
    }
    s.close_all(); // none is left but a copy's whose slot was empty
    *open_count = open;
    if (handles == nullptr)
        return open > s.copy_count / 2u ? 0 : kBadCount;
    // The table must name exactly copy_count copies, and more than half of them must be open.
    // Otherwise every handle already handed over is closed again.
    if (s.copy_count != kMaxCopies - missing || open <= s.copy_count / 2u) {
        elog_report_ex(ELOG_WARNING, "wcr3 load disks load %d fail %d copy %d.", open, missing,
                       s.copy_count);
        for (uint32_t p = 0; p < kMaxCopies; p++) {
            if (handles[p] != -1)
                os_file_close(handles[p]);
            handles[p] = -1;
        }
        return kBadCount;
    }
    return 0;
}

void release_all(sess_ctx *ctx)
{
    // Safe to call twice: each handle is set to -1, the lock flag is cleared and the memory object
    // pointer is nulled.
    for (os_file_handle &h : g.handle) {
        if (h != -1)
            os_file_close(h);
        h = -1;
    }
    if (g.lock_made)
        os_mutex2_free(&g.lock);
    // Destroying the memory object frees the image buffer, so g.image is nulled after it.
    if (g.mo != nullptr)
        rt_memobj_destroy(ctx, g.mo);
    g.lock_made = false;
    g.mo = nullptr;
    g.image = nullptr;
}

void reset_state()
{
    g = State{};
    // 0xFFFF marks a position that holds no copy.
    for (uint32_t p = 0; p < kMaxCopies; p++) {
        g.handle[p] = -1;
        g.copy_index[p] = 0xFFFF;
    }
}

int32_t open_mirrored(sess_ctx *ctx, const char *path, uint16_t type, uint16_t own_ep,
                      char *err_buf, uint32_t *err_len)
{
    reset_state();
    uint32_t open_count = 0;
    int32_t rc =
        load_disks(path, g.handle, g.path, g.copy_index, &open_count, &g.n_copy, &g.set_version);
    if (rc != 0) {
        put_msg(err_buf, err_len, "wcr get disk from load dir failed\n");
        // load_disks has already closed its handles on failure; this reset only clears the paths
        // and counts it wrote.
        reset_state();
        return rc;
    }
    os_file_handle hs[kMaxCopies];
    // Maps each index of the packed hs array back to its position in g.handle, so the source copy
    // reported by the check can be found again.
    uint32_t pos_of[kMaxCopies] = {};
    uint32_t n = 0;
    for (uint32_t p = 0; p < g.n_copy; p++)
        if (g.handle[p] != -1) {
            pos_of[n] = p;
            hs[n++] = g.handle[p];
        }
    os_mutex2_create(&g.lock);
    // Lock level -51, stored as uint16_t.
    os_mutex2_set_level(&g.lock, static_cast<uint16_t>(-51));
    g.lock_made = true;
    g.mo = rt_memobj_heap_create_ex(ctx, nullptr, 4096, __FILE__, __LINE__);
    void *raw =
        g.mo != nullptr ? g.mo->alloc(ctx, g.mo->src, kBufSize, __FILE__, __LINE__) : nullptr;
    if (raw == nullptr) {
        put_msg(err_buf, err_len, "Server is out of memory\n");
        release_all(ctx);
        return kNoMemory;
    }
    // Start of the image, rounded up to the next 4096 boundary inside the larger allocation.
    g.image = reinterpret_cast<uint8_t *>((reinterpret_cast<uintptr_t>(raw) + 4095) &
                                          ~static_cast<uintptr_t>(4095));
    int64_t offs[kMaxCopies] = {};
    uint32_t version = 0, unit = 0, source = 0;
    // Checks the open copies together and reports the storage version, the unit, each copy's
    // offset and which copy to load from. A negative result fails the open.
    rc = wcr3_wcrv_check_and_get(n, hs, offs, nullptr, nullptr, &version, &unit, 1, &source);
    if (rc < 0) {
        put_msg(err_buf, err_len, "WCR disk check failed, please check and try again.");
        release_all(ctx);
        return rc;
    }
    g.version = version;
    // Versions up to 0x3000 are the single-disk layout, which a directory or comma list may not
    // hold.
    if (version <= 0x3000) {
        put_msg(err_buf, err_len, "WCR path must be a valid dir for ASM %x.", version);
        release_all(ctx);
        g.version = 0;
        return -11033;
    }
    // Every position uses the offset reported for the first checked copy.
    for (uint64_t &o : g.offset)
        o = static_cast<uint64_t>(offs[0]);
    g.unit = unit;
    // A source index beyond the open copies falls back to the first one. Example: open positions 0
    // and 2 with source 1 give win = 2.
    uint32_t win = pos_of[source < n ? source : 0];
    if (os_file_read_by_offset(g.handle[win], static_cast<int64_t>(g.offset[win]), g.image,
                               kImageSize) != 1) {
        put_msg(err_buf, err_len, "CRS load WCR %s metadata fail.", g.path[0]);
        release_all(ctx);
        return kReadError;
    }
    g.cmd_flag = 0;
    g.load_timeout_ms = kLoadTimeoutMs;
    g.open = 1; // the queries below need the image; cleared again on failure
    wcr_hdr_info info;
    // The header is checked through the query path, which is why open must already be 1.
    rc = wcr3_dll_get_hdr_info(&info);
    if (rc < 0) {
        put_msg(err_buf, err_len, "WCR disk check checksum failed, please check and try again.");
    } else if (info.ver > WCR_VERSION) {
        put_msg(err_buf, err_len,
                "WCR version mismatched, server version:0x%x, wcr version:0x%x please check and "
                "try again",
                WCR_VERSION, info.ver);
        rc = -11033;
    } else if (info.sig != WCR_HDR_SIG || info.n_group > WCR_MAX_GROUPS) {
        // A group count past the 256 slots would send every group loop
        // beyond the image.
        put_msg(err_buf, err_len, "Decode WCR disk failed");
        rc = -13306;
    }
    if (rc >= 0) {
        g.n_group = info.n_group;
        g.mode = wcr_ctl_hdr_get_wcr_mode(g.image);
        // A type of 0 opens without an own group or endpoint.
        if (type != 0) {
            int16_t grp = -1;
            rc = wcr3_dll_get_group_seq_by_type(type, nullptr, nullptr, nullptr, &grp);
            if (rc != 0) {
                put_msg(err_buf, err_len, "WCR get group seq from type %d fail.", type);
            } else {
                g.own_group = static_cast<uint16_t>(grp);
                g.own_ep = own_ep;
                uint32_t cnt = wcr3_dll_get_disk_err_cnt(g.own_group);
                // Outside 5..600 the count is not a time-out anyone set:
                // keep the 60 s one rather than halt at once.
                if (cnt >= 5 && cnt <= 600)
                    g.load_timeout_ms = cnt * 1000;
            }
        }
    }
    if (rc < 0) {
        // Cleared before release so no query treats the freed image as open.
        g.open = 0;
        release_all(ctx);
        g.version = 0;
        return rc;
    }
    return 0;
}

} // namespace

int32_t wcr3_path_cmp(const char *a, const char *b)
{
    if (a == nullptr || b == nullptr)
        return a == b ? 1 : 0;
    return strcmp(a, b) == 0 ? 1 : 0;
}

int32_t wcr3_dll_load_disk(const char *path, uint32_t *best_id, uint32_t *best_version,
                           uint16_t *copy_count, os_file_handle *handles, char *paths)
{
    // A missing argument is treated as no candidate: 0, with nothing opened.
    if (path == nullptr || best_id == nullptr || best_version == nullptr || copy_count == nullptr ||
        handles == nullptr || paths == nullptr)
        return 0;
    auto *held = reinterpret_cast<char(*)[WCR_PATH_SIZE]>(paths);
    os_file_handle h = os_file_open_real(path, 4, 0, __FILE__, __LINE__);
    if (h == -1)
        return 0;
    // Buffer for the copy header, the group header and the five 512-byte path slots, aligned to
    // 512.
    AlignedBuf mem(512 + 512 + 5 * 512, 512);
    bool take = false;
    int32_t rc = 0;
    if (mem) {
        uint8_t *c = mem.data(), *gs = c + 512, *table = gs + 512;
        CopyHdr ch{};
        GroupHdr gh{};
        char slots[kMaxCopies][WCR_PATH_SIZE] = {};
        // The copy header at offset 0, with its checksum over 252 bytes, must carry this layout's
        // magic, version, unit and kind. Its group id must not fall below the best seen, and its
        // copy index must be in range. The group header at 1 MiB, with its checksum over 508
        // bytes, must carry type 2 and the same group id.
        bool good = read_at(h, 0, c, 512) && checksum_ok(c, 252) && decode_copy_hdr(c, 512, ch) &&
                    ch.magic == kCopyMagic && ch.version == kStorageVersion3 && ch.unit_mib == 1 &&
                    ch.kind == kKindRegistry && ch.group_id >= *best_id &&
                    ch.copy_index < kMaxCopies && read_at(h, kMiB, gs, 512) &&
                    checksum_ok(gs, 508) && decode_group_hdr(gs, 512, gh) && gh.type == 2 &&
                    gh.kind == kKindRegistry && gh.group_id == ch.group_id && gh.unit_mib == 1 &&
                    read_at(h, kMiB + kPathSlotOffset, table, 5 * kPathSlotSize);
        if (good) {
            for (uint32_t i = 0; i < kMaxCopies; i++) {
                wv::ByteReader r(table + i * kPathSlotSize, kPathSlotSize);
                const uint8_t *p = r.bytes(kMaxPath);
                if (p != nullptr)
                    memcpy(slots[i], p, strnlen(reinterpret_cast<const char *>(p), kMaxPath));
            }
            // The copy counts only if its own slot in the table names exactly the path it was
            // opened by.
            good = strcmp(slots[ch.copy_index], path) == 0;
        }
        uint16_t idx = ch.copy_index;
        // A newer group, or the same group with a newer set version, replaces everything held.
        // Example: holding id 7 version 3, a candidate with id 7 and version 4 wins.
        if (good && (ch.group_id > *best_id ||
                     (ch.group_id == *best_id && gh.set_version > *best_version))) {
            *best_id = ch.group_id;
            *best_version = gh.set_version;
            close_held(handles);
            memcpy(held, slots, sizeof slots);
            *copy_count = gh.copy_count;
            handles[idx] = h;
            take = true;
        } else if (good && gh.set_version == *best_version) {
            if (gh.copy_count != *copy_count || handles[idx] != -1 ||
                strcmp(held[idx], path) != 0) {
                close_held(handles);
                rc = kTooMany;
            } else {
                handles[idx] = h;
                take = true;
            }
        }
    }
    // A candidate that is not taken, such as an older set version, is closed and yields 0.
    if (!take)
        os_file_close(h);
    return rc;
}

int32_t wcr3_dll_load_disks(const char *path, os_file_handle *handles, char *paths,
                            uint32_t *open_count, uint16_t *copy_count, uint32_t *cfg_version)
{
    if (path == nullptr || paths == nullptr || open_count == nullptr || copy_count == nullptr ||
        cfg_version == nullptr)
        return kBadDir;
    // Copy indexes are not reported here, and handles may be null, in which case only the counts
    // and paths come back.
    return load_disks(path, handles, reinterpret_cast<char(*)[WCR_PATH_SIZE]>(paths), nullptr,
                      open_count, copy_count, cfg_version);
}

int32_t wcr3_check_multipath_validate(const char *path)
{
    // An empty path, or a single path that is neither a directory nor a comma list, is the
    // single-disk case and passes.
    if (path == nullptr || path[0] == '\0')
        return 1;
    if (!is_dir(path) && strchr(path, ',') == nullptr)
        return 1;
    size_t n = strlen(path);
    if (n >= UTL_PATH_BUF_SIZE * 8)
        return 0;
    std::vector<char> list(path, path + n + 1);
    std::vector<char> items(8 * UTL_PATH_BUF_SIZE);
    uint32_t count = 0;
    if (utl_path_arg_decode(list.data(), ',', 8, 0, &count, items.data()) != 0 || count > 8)
        return 0;
    for (uint32_t i = 0; i < count; i++) {
        char *e = items.data() + i * UTL_PATH_BUF_SIZE;
        // Each entry is trimmed before its checks, so the duplicate test compares trimmed names:
        // "/a,/A" fails.
        cut_path_end_dir(e);
        if (e[0] == '\0' || !is_dir(e))
            return 0;
        for (uint32_t j = 0; j < i; j++)
            if (strcasecmp(e, items.data() + j * UTL_PATH_BUF_SIZE) == 0)
                return 0;
    }
    return 1;
}

int32_t wcr3_sys_init(sess_ctx *ctx, const char *path, uint16_t type, uint16_t own_ep,
                      char *err_buf, uint32_t *err_len)
{
    if (err_buf != nullptr)
        err_buf[0] = '\0';
    // An open library returns success at once; the new path and arguments are ignored.
    if (g.open == 1)
        return 0;
    if (path == nullptr || path[0] == '\0') {
        put_msg(err_buf, err_len, "wcr file path is empty\n");
        return -13307;
    }
    if (is_dir(path) || strchr(path, ',') != nullptr)
        return open_mirrored(ctx, path, type, own_ep, err_buf, err_len);
    uint32_t version = 0;
    // A plain file goes to the single-disk library, which does its own open. Only the version and
    // open flag are kept here.
    int32_t rc = wcr_sys_init(ctx, path, &version, err_buf, err_len);
    if (rc != 0)
        return rc;
    reset_state();
    g.version = version;
    g.open = 1;
    return 0;
}

void wcr3_sys_destroy(sess_ctx *ctx)
{
    if (g.open != 1)
        return;
    // The single-disk library owns its own resources, so only the flag is cleared here.
    if (old_layout()) {
        (void)wcr_sys_destroy(ctx); // always 0
        g.open = 0;
        return;
    }
    release_all(ctx);
    g.open = 0;
    comm_global_zid_adapt_free(ctx);
}

void wcr3_sys_enter()
{
    // group_read_locked drops the lock around its one-second sleeps and takes it again before
    // returning, so callers still hold it afterwards.
    os_mutex2_enter(&g.lock);
    g.lock.owner = -1;
}

void wcr3_sys_exit()
{
    g.lock.owner = -1;
    os_mutex2_exit(&g.lock);
}

uint32_t wcr3_sys_get_ver()
{
    return g.open == 1 ? g.version : 0;
}

int64_t wcr3_sys_get_wcr_offset()
{
    if (g.open != 1)
        return -1;
    // The single-disk layout reports a fixed offset. Mirrored copies report the first position's
    // offset, which open_mirrored gave to all of them.
    return old_layout() ? 0x800000 : static_cast<int64_t>(g.offset[0]);
}

uint16_t wcr3_get_wcr_mode()
{
    return old_layout() ? wcr_get_wcr_mode() : g.mode;
}

int32_t wcr3_set_wcr_mode(uint16_t mode)
{
    if (old_layout())
        return wcr_set_wcr_mode(mode);
    // Held in memory only; the image and the copies are not changed.
    g.mode = mode;
    return 0;
}

void wcr3_sys_set_cmd_flag(uint32_t flag)
{
    g.cmd_flag = flag;
}

int32_t wcr3_dll_get_disk_path(uint16_t *count, char *paths)
{
    // Closed or single-disk: the count is 0, it still succeeds, and paths is left untouched.
    if (g.open != 1 || old_layout()) {
        if (count != nullptr)
            *count = 0;
        return 0;
    }
    wcr3_sys_enter();
    // paths must hold n_copy slots of WCR_PATH_SIZE bytes; they are copied under the lock in
    // position order.
    for (uint32_t p = 0; p < g.n_copy && paths != nullptr; p++)
        copy_path(paths + p * WCR_PATH_SIZE, g.path[p]);
    if (count != nullptr)
        *count = g.n_copy;
    wcr3_sys_exit();
    return 0;
}
