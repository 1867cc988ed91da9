// Changes to a control file's contents: tablespaces, data files, huge-data
// paths and huge tablespaces on a held ctl_info, and the whole sequences
// (get, change, flush, destroy) the server runs for single values.
//
// Every add refuses what the file cannot hold (a count above its field, a
// name or path above its width), so that a flushed file reads back as it was
// built; removals from storage never follow a link and never touch a root.
#include <errno.h>
#include <ftw.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "cfg_dll/ctl/ctl_internal.h"
#include "cfg_dll/ctl/ctl_reg.h"
#include "wv/aq_print.h"
#include "wv/ctl.h"
#include "wv/elog.h"
#include "wv/ini.h"
#include "wv/ini_idx.h"
#include "wv/os_file.h"

namespace
{

// The two refusal codes every add uses: kTooMany when a count would pass what its field holds,
// kTooLong when a text would not fit its slot.
constexpr int32_t kTooMany = -2206;
constexpr int32_t kTooLong = -6124;
// Tablespaces, data files per tablespace, huge tablespaces and paths per huge tablespace stop at
// 65535; huge-data paths of one tablespace stop at 255.
constexpr uint32_t kMaxCount16 = 65535;
constexpr uint32_t kMaxHugePaths = 255;

// A null time stands for the current time, taken with the same argument 6 that every other
// wvtime_now call in this file passes.
wvtime time_or_now(const wvtime *t)
{
    return t != nullptr ? *t : wvtime_now(6);
}

// strnlen scans at most max + 1 bytes, so even an unterminated or very long input is caught
// without reading far past the limit. A null text counts as fitting and is later stored as an
// empty string.
bool too_long(const char *s, size_t max)
{
    return s != nullptr && strnlen(s, max + 1) > max;
}

// Writes s with its terminator into slot, or an empty string for null. No width is checked here,
// so every caller runs too_long first.
void copy_text(char *slot, const char *s)
{
    size_t n = s != nullptr ? strlen(s) : 0;
    if (n > 0)
        memcpy(slot, s, n);
    slot[n] = '\0';
}

// Identifiers 65518..65535 name node k's temporary tablespace as 65534 - k.
void map_id(uint16_t *id, int16_t *key)
{
    // For example, 65530 becomes id 2 with key 4, and 65534 becomes id 2 with key 0. Identifiers
    // up to 65517 pass through unchanged with key 0.
    if (*id > 65517) {
        *key = static_cast<int16_t>(65534 - *id);
        *id = 2;
    } else {
        *key = 0;
    }
}

// The node's sequence number from wv.ini, used as the key so that id 2 resolves to this node's own
// temporary tablespace.
int16_t own_key(sess_ctx *ctx)
{
    return static_cast<int16_t>(ini_get_value2(ctx, WVINI_IDX_WSC_SEQNO));
}

// Null, empty and slash-only paths all count as root, so both remove_tree and
// ctl_path_create_for_hts refuse them.
bool is_root(const char *path)
{
    if (path == nullptr || path[0] == '\0')
        return true;
    for (const char *p = path; *p != '\0'; p++)
        if (*p != '/')
            return false;
    return true;
}

// nftw callback: an entry that is already gone counts as removed, while any other failure returns
// -1 and stops the walk.
int remove_entry(const char *path, const struct stat *, int, struct FTW *)
{
    return remove(path) == 0 || errno == ENOENT ? 0 : -1;
}

// A directory and its content, links removed as links.
bool remove_tree(const char *path)
{
    if (is_root(path))
        return false;
    struct stat st;
    // lstat, not stat: a link that points to a directory is refused, so the link's target is never
    // emptied.
    if (lstat(path, &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    // FTW_DEPTH visits contents before their directory, so each directory is already empty when
    // remove reaches it. FTW_PHYS keeps links from being followed, and 16 is the most directories
    // nftw holds open at once.
    return nftw(path, remove_entry, 16, FTW_DEPTH | FTW_PHYS) == 0;
}

void set_ext(ctl_ts *ts, const char *ext_name, const uint8_t *ext_data, uint32_t ext_len)
{
    // The old extension is cleared first, so a reset with ext_len 0 leaves no earlier name or
    // bytes behind. Given a length but null data, the stored bytes stay zero.
    ts->ext_name[0] = '\0';
    memset(ts->ext_data, 0, sizeof ts->ext_data);
    ts->ext_len = 0;
    if (ext_len != 0) {
        copy_text(ts->ext_name, ext_name);
        if (ext_data != nullptr)
            memcpy(ts->ext_data, ext_data, ext_len);
        ts->ext_len = ext_len;
    }
}

// Every width is checked before anything is written, so a refusal leaves the target tablespace
// untouched.
int32_t check_ts_texts(const char *name, const char *aux_name, const char *ext_name,
                       uint32_t ext_len)
{
    if (too_long(name, CTL_NAME_MAX) || too_long(aux_name, CTL_NAME_MAX) ||
        too_long(ext_name, CTL_NAME_MAX) || ext_len > CTL_EXT_MAX)
        return kTooLong;
    // An extension is known by its name: without one its bytes would be lost.
    if (ext_len != 0 && (ext_name == nullptr || ext_name[0] == '\0'))
        return kTooLong;
    return 0;
}

// Shared body of both add variants. Checks run in order: texts (kTooLong), duplicate id plus key
// for id 2 (-3401, logged with `who`), count (kTooMany), then allocation (-503).
int32_t add_ts(ctl_info *info, uint16_t id, int16_t key, uint16_t attr_c, uint16_t state,
               const char *name, const char *aux_name, const char *ext_name,
               const uint8_t *ext_data, uint32_t ext_len, const wvtime *crt_time,
               const wvtime *mod_time, uint8_t attr_d, const char *who, ctl_ts **made)
{
    *made = nullptr;
    if (int32_t r = check_ts_texts(name, aux_name, ext_name, ext_len); r < 0)
        return r;
    if (ctl_find_ts_by_id_low(info, id, key) != nullptr) {
        elog_report_ex(ELOG_WARNING, "%s ts_name %s [id=%d] is already exist", who,
                       name != nullptr ? name : "", id);
        return -3401;
    }
    if (info->ts_count >= kMaxCount16)
        return kTooMany;
    auto *ts = static_cast<ctl_ts *>(ctl_mem_alloc(sizeof(ctl_ts)));
    if (ts == nullptr)
        return -503;
    ts->id = id;
    // The key is kept only for id 2, which matches the lookup, since that compares keys only
    // there.
    ts->node_key = id == 2 ? key : 0;
    ts->attr_c = attr_c;
    ts->state = state;
    copy_text(ts->name, name);
    copy_text(ts->aux_name, aux_name);
    set_ext(ts, ext_name, ext_data, ext_len);
    ts->crt_time = time_or_now(crt_time);
    ts->mod_time = time_or_now(mod_time);
    ts->attr_d = attr_d;
    // Ascending identifiers: before the first larger one.
    ctl_ts *at = info->ts_head;
    // The `<=` places a new node after every equal identifier, so the temporary tablespaces of
    // several nodes (all id 2) keep their insertion order. Example: inserting 5 into the list 3, 7
    // stops at 7 and links the new node between 3 and 7.
    while (at != nullptr && at->id <= id)
        at = at->next;
    ts->next = at;
    // When at is null the node goes after the tail. The two following lines then patch either the
    // neighbour's link or the list end, covering the head, middle and tail cases.
    ts->prev = at != nullptr ? at->prev : info->ts_tail;
    (ts->prev != nullptr ? ts->prev->next : info->ts_head) = ts;
    (at != nullptr ? at->prev : info->ts_tail) = ts;
    info->ts_count++;
    *made = ts;
    return 0;
}

// Only unlinks the node and lowers the count. The node keeps its own links and its memory, which
// the caller must free.
void unlink_ts(ctl_info *info, ctl_ts *ts)
{
    (ts->prev != nullptr ? ts->prev->next : info->ts_head) = ts->next;
    (ts->next != nullptr ? ts->next->prev : info->ts_tail) = ts->prev;
    info->ts_count--;
}

void unlink_file(ctl_ts *ts, ctl_fil *f)
{
    (f->prev != nullptr ? f->prev->next : ts->file_head) = f->next;
    (f->next != nullptr ? f->next->prev : ts->file_tail) = f->prev;
    ts->file_count--;
}

// Directories on disk are kept (delete flag 0). Afterwards the list is empty with a count of 0,
// ready to be refilled.
void free_huge_paths(ctl_ts *ts)
{
    for (ctl_huge_path *h = ts->huge_path_head; h != nullptr;) {
        ctl_huge_path *n = h->next;
        ctl_huge_path_destory(h, 0);
        h = n;
    }
    ts->huge_path_head = ts->huge_path_tail = nullptr;
    ts->huge_path_count = 0;
}

// Appends at the tail with the given times. An allocation failure returns -503 with the list
// unchanged.
int32_t add_huge_path(ctl_ts *ts, const char *path, const wvtime &crt, const wvtime &mod)
{
    auto *hp = static_cast<ctl_huge_path *>(ctl_mem_alloc(sizeof(ctl_huge_path)));
    if (hp == nullptr)
        return -503;
    copy_text(hp->path, path);
    hp->crt_time = crt;
    hp->mod_time = mod;
    ctl_internal_append_huge_path(ts, hp);
    return 0;
}

} // namespace

extern "C" {

// ---- Finding -------------------------------------------------------------------------

ctl_ts *ctl_find_ts_by_id_low(ctl_info *info, uint16_t id, int16_t key)
{
    if (info == nullptr)
        return nullptr;
    // The key takes part only for id 2; for any other id a node matches on id alone, whatever key
    // is passed.
    for (ctl_ts *ts = info->ts_head; ts != nullptr; ts = ts->next)
        if (ts->id == id && (id != 2 || ts->node_key == key))
            return ts;
    return nullptr;
}

// Public form taking the external identifier, which map_id translates first (65518 and above
// become id 2 with a key).
ctl_ts *ctl_find_ts_by_id(ctl_info *info, uint16_t id)
{
    int16_t key = 0;
    map_id(&id, &key);
    return ctl_find_ts_by_id_low(info, id, key);
}

// A null ts gives null, so the file lookups below chain without checking the tablespace
// separately.
ctl_fil *ctl_ts_find_file_by_id_low(ctl_ts *ts, uint32_t file_id)
{
    if (ts == nullptr)
        return nullptr;
    for (ctl_fil *f = ts->file_head; f != nullptr; f = f->next)
        if (f->id == file_id)
            return f;
    return nullptr;
}

ctl_fil *ctl_find_file_by_id_low(ctl_info *info, uint16_t id, int16_t key, uint32_t file_id)
{
    return ctl_ts_find_file_by_id_low(ctl_find_ts_by_id_low(info, id, key), file_id);
}

// Always uses key 0, so no node-specific temporary tablespace is reached through this form.
ctl_fil *ctl_find_file_by_id(ctl_info *info, uint16_t id, uint32_t file_id)
{
    return ctl_find_file_by_id_low(info, id, 0, file_id);
}

ctl_fil *ctl_find_file_by_name(ctl_info *info, uint16_t id, int16_t key, const char *path)
{
    ctl_ts *ts = ctl_find_ts_by_id_low(info, id, key);
    if (ts == nullptr || path == nullptr)
        return nullptr;
    // Paths compare case-insensitively, so "A/b" finds a file stored as "a/B".
    for (ctl_fil *f = ts->file_head; f != nullptr; f = f->next)
        if (strcasecmp(f->path, path) == 0)
            return f;
    return nullptr;
}

// Counts tablespaces that hold at least one huge-data path, not the paths themselves.
uint32_t ctl_calc_ts_with_huge_path(const ctl_info *info)
{
    uint32_t n = 0;
    if (info != nullptr)
        for (const ctl_ts *ts = info->ts_head; ts != nullptr; ts = ts->next)
            n += ts->huge_path_count > 0;
    return n;
}

// Searches the data files of every tablespace, case-insensitively. Null inputs answer 0.
int32_t temp_ctl_file_exist(const char *path, const ctl_info *info)
{
    if (path == nullptr || info == nullptr)
        return 0;
    for (const ctl_ts *ts = info->ts_head; ts != nullptr; ts = ts->next)
        for (const ctl_fil *f = ts->file_head; f != nullptr; f = f->next)
            if (strcasecmp(f->path, path) == 0)
                return 1;
    return 0;
}

// ---- Tablespaces -------------------------------------------------------------------------

int32_t ctl_add_table_space_low(ctl_info *info, uint16_t id, int16_t key, uint16_t attr_c,
                                uint16_t state, const char *name, const char *aux_name,
                                const char *ext_name, const uint8_t *ext_data, uint32_t ext_len,
                                const wvtime *crt_time, const wvtime *mod_time, uint8_t attr_d)
{
    ctl_ts *ts = nullptr;
    int32_t r = add_ts(info, id, key, attr_c, state, name, aux_name, ext_name, ext_data, ext_len,
                       crt_time, mod_time, attr_d, "ctl_add_table_space_low", &ts);
    // Only successes are logged here; add_ts has already logged any duplicate.
    if (r == 0)
        elog_report_ex(ELOG_INFO, "ctl_add_table_space_low to lst success, ts_name %s[id=%d]",
                       ts->name, id);
    return r;
}

int32_t ctl_add_table_space_ex_low(ctl_info *info, uint16_t id, int16_t key, uint16_t attr_c,
                                   uint16_t state, const char *name, const char *aux_name,
                                   const char *ext_name, const uint8_t *ext_data, uint32_t ext_len,
                                   const wvtime *crt_time, const wvtime *mod_time, uint16_t attr_a,
                                   uint32_t attr_b, uint8_t attr_d)
{
    ctl_ts *ts = nullptr;
    int32_t r = add_ts(info, id, key, attr_c, state, name, aux_name, ext_name, ext_data, ext_len,
                       crt_time, mod_time, attr_d, "ctl_add_table_space_ex_low", &ts);
    // attr_a and attr_b are set only after the insert succeeds, and the huge-size flag starts at
    // 0.
    if (r == 0) {
        ts->attr_a = attr_a;
        ts->attr_b = attr_b;
        ts->huge_size_flag = 0;
    }
    return r;
}

int32_t ctl_add_table_space(ctl_info *info, uint16_t id, uint16_t state, const char *name,
                            const char *aux_name, const char *ext_name, const uint8_t *ext_data,
                            uint32_t ext_len, uint8_t attr_d)
{
    // One timestamp serves as both creation and modification time, with key 0 and attr_c 0.
    const wvtime now = wvtime_now(6);
    return ctl_add_table_space_low(info, id, 0, 0, state, name, aux_name, ext_name, ext_data,
                                   ext_len, &now, &now, attr_d);
}

int32_t ctl_add_table_space_ex(ctl_info *info, uint16_t id, uint16_t state, const char *name,
                               const char *aux_name, const char *ext_name, const uint8_t *ext_data,
                               uint32_t ext_len, uint16_t attr_a, uint32_t attr_b, uint8_t attr_d)
{
    const wvtime now = wvtime_now(6);
    return ctl_add_table_space_ex_low(info, id, 0, 0, state, name, aux_name, ext_name, ext_data,
                                      ext_len, &now, &now, attr_a, attr_b, attr_d);
}

int32_t ctl_reset_ts(ctl_ts *ts, uint16_t attr_c, uint16_t state, const char *name,
                     const char *aux_name, const char *ext_name, const uint8_t *ext_data,
                     uint32_t ext_len, const wvtime *time, uint8_t attr_d)
{
    // Validation comes first, so a refused reset leaves ts unchanged. The creation time is never
    // touched.
    if (int32_t r = check_ts_texts(name, aux_name, ext_name, ext_len); r < 0)
        return r;
    ts->attr_c = attr_c;
    ts->state = state;
    copy_text(ts->name, name);
    copy_text(ts->aux_name, aux_name);
    set_ext(ts, ext_name, ext_data, ext_len);
    ts->mod_time = time_or_now(time);
    ts->attr_d = attr_d;
    return 0;
}

int32_t ctl_reset_ts_ex(ctl_ts *ts, uint16_t attr_c, uint16_t state, const char *name,
                        const char *aux_name, const char *ext_name, const uint8_t *ext_data,
                        uint32_t ext_len, uint16_t attr_a, uint32_t attr_b, const wvtime *time,
                        uint8_t attr_d)
{
    int32_t r =
        ctl_reset_ts(ts, attr_c, state, name, aux_name, ext_name, ext_data, ext_len, time, attr_d);
    // The extra fields are written only when the base reset succeeded, and the huge-size flag is
    // cleared along with them.
    if (r == 0) {
        ts->attr_a = attr_a;
        ts->attr_b = attr_b;
        ts->huge_size_flag = 0;
    }
    return r;
}

int32_t ctl_rename_ts_name_low(ctl_info *info, uint16_t id, int16_t key, const char *name,
                               const wvtime *time)
{
    // An unknown tablespace gives -105. A null name is accepted and stored as an empty name.
    ctl_ts *ts = ctl_find_ts_by_id_low(info, id, key);
    if (ts == nullptr)
        return -105;
    if (too_long(name, CTL_NAME_MAX))
        return kTooLong;
    copy_text(ts->name, name);
    ts->mod_time = time_or_now(time);
    return 0;
}

int32_t ctl_rename_ts_name(ctl_info *info, uint16_t id, const char *name, const wvtime *time)
{
    int16_t key = 0;
    map_id(&id, &key);
    return ctl_rename_ts_name_low(info, id, key, name, time);
}

void ctl_fil_destory(ctl_fil *file, int32_t delete_file)
{
    if (file == nullptr)
        return;
    // Only the exact value 1 deletes from disk, and the mirror is deleted only when one is set.
    // Delete results are ignored, and the memory is freed in every case.
    if (delete_file == 1) {
        os_file_delete(file->path);
        if (file->mirror_path[0] != '\0')
            os_file_delete(file->mirror_path);
    }
    ctl_mem_free(file);
}

void ctl_huge_path_destory(ctl_huge_path *path, int32_t delete_dir)
{
    if (path == nullptr)
        return;
    // remove_tree refuses roots, links and non-directories, and its result is ignored; the node is
    // freed regardless.
    if (delete_dir == 1)
        remove_tree(path->path);
    ctl_mem_free(path);
}

// Frees the node without unlinking it, so the caller must unlink first, as ctl_del_table_space_low
// does.
void ctl_ts_destory(ctl_ts *ts, int32_t delete_files, int32_t delete_dirs)
{
    if (ts == nullptr)
        return;
    for (ctl_fil *f = ts->file_head; f != nullptr;) {
        ctl_fil *n = f->next;
        ctl_fil_destory(f, delete_files);
        f = n;
    }
    for (ctl_huge_path *h = ts->huge_path_head; h != nullptr;) {
        ctl_huge_path *n = h->next;
        ctl_huge_path_destory(h, delete_dirs);
        h = n;
    }
    ctl_mem_free(ts);
}

int32_t ctl_del_table_space_low(ctl_info *info, uint16_t id, int16_t key, int32_t delete_files,
                                int32_t delete_dirs)
{
    ctl_ts *ts = ctl_find_ts_by_id_low(info, id, key);
    // Deleting an unknown tablespace is not an error and returns 0.
    if (ts == nullptr)
        return 0;
    unlink_ts(info, ts);
    // Logged before destroying, because the name lives inside the node that is about to be freed.
    elog_report_ex(ELOG_INFO, "ctl_del_table_space_low %s, %d", ts->name, ts->id);
    ctl_ts_destory(ts, delete_files, delete_dirs);
    return 0;
}

// Always passes 0 for both delete flags, so files and directories on disk survive.
int32_t ctl_del_table_space(ctl_info *info, uint16_t id)
{
    int16_t key = 0;
    map_id(&id, &key);
    return ctl_del_table_space_low(info, id, key, 0, 0);
}

// ---- Data files ---------------------------------------------------------------------------

int32_t ctl_add_file_low(ctl_info *info, uint16_t id, int16_t key, uint32_t file_id,
                         const char *path, const char *mirror_path, uint32_t fil_attr_a,
                         uint32_t fil_attr_b, uint32_t fil_attr_c, const wvtime *crt_time,
                         const wvtime *mod_time, uint8_t fil_flag)
{
    // The non-temporary form passes fil_attr_d as 0.
    return temp_ctl_add_file_low(info, id, key, file_id, path, mirror_path, fil_attr_a, fil_attr_b,
                                 fil_attr_c, crt_time, mod_time, fil_flag, 0);
}

int32_t temp_ctl_add_file_low(ctl_info *info, uint16_t id, int16_t key, uint32_t file_id,
                              const char *path, const char *mirror_path, uint32_t fil_attr_a,
                              uint32_t fil_attr_b, uint32_t fil_attr_c, const wvtime *crt_time,
                              const wvtime *mod_time, uint8_t fil_flag, uint32_t fil_attr_d)
{
    // An unknown tablespace gives -4564. The file is appended at the tail, not ordered by file id,
    // and the tablespace's modification time follows the file's.
    ctl_ts *ts = ctl_find_ts_by_id_low(info, id, key);
    if (ts == nullptr)
        return -4564;
    if (too_long(path, CTL_PATH_MAX) || too_long(mirror_path, CTL_PATH_MAX))
        return kTooLong;
    if (ts->file_count >= kMaxCount16)
        return kTooMany;
    auto *f = static_cast<ctl_fil *>(ctl_mem_alloc(sizeof(ctl_fil)));
    if (f == nullptr)
        return -503;
    f->id = file_id;
    copy_text(f->path, path);
    copy_text(f->mirror_path, mirror_path);
    f->fil_attr_a = fil_attr_a;
    f->fil_attr_b = fil_attr_b;
    f->fil_attr_c = fil_attr_c;
    f->crt_time = time_or_now(crt_time);
    f->mod_time = time_or_now(mod_time);
    f->fil_flag = fil_flag;
    f->fil_attr_d = fil_attr_d;
    ctl_internal_append_file(ts, f);
    ts->mod_time = f->mod_time;
    return 0;
}

int32_t ctl_add_file(sess_ctx *ctx, ctl_info *info, uint16_t id, uint32_t file_id, const char *path,
                     const char *mirror_path, uint32_t fil_attr_a, uint32_t fil_attr_b,
                     uint32_t fil_attr_c, uint8_t fil_flag)
{
    const wvtime now = wvtime_now(6);
    // Both times are the current time, and the key comes from the session, so id 2 adds to this
    // node's temporary tablespace.
    return ctl_add_file_low(info, id, own_key(ctx), file_id, path, mirror_path, fil_attr_a,
                            fil_attr_b, fil_attr_c, &now, &now, fil_flag);
}

int32_t ctl_reset_file(ctl_info *info, uint16_t id, uint32_t file_id, const char *path,
                       const char *mirror_path, uint32_t fil_attr_a, uint32_t fil_attr_b,
                       uint32_t fil_attr_c, const wvtime *time)
{
    // Always key 0. A null or empty mirror keeps the old mirror path, so this call cannot clear
    // it; ctl_info_disable_mirror_file does that. A null path stores an empty path.
    ctl_ts *ts = ctl_find_ts_by_id_low(info, id, 0);
    ctl_fil *f = ctl_ts_find_file_by_id_low(ts, file_id);
    if (f == nullptr)
        return -105;
    if (too_long(path, CTL_PATH_MAX) || too_long(mirror_path, CTL_PATH_MAX))
        return kTooLong;
    f->fil_attr_a = fil_attr_a;
    f->fil_attr_b = fil_attr_b;
    f->fil_attr_c = fil_attr_c;
    copy_text(f->path, path);
    if (mirror_path != nullptr && mirror_path[0] != '\0')
        copy_text(f->mirror_path, mirror_path);
    f->mod_time = time_or_now(time);
    ts->mod_time = f->mod_time;
    return 0;
}

int32_t ctl_del_file_low(ctl_info *info, uint16_t id, int16_t key, uint32_t file_id,
                         int32_t delete_file, const wvtime *time)
{
    ctl_ts *ts = ctl_find_ts_by_id_low(info, id, key);
    // An unknown tablespace returns 0. An unknown file is also not an error, but the tablespace's
    // modification time is still updated.
    if (ts == nullptr)
        return 0;
    if (ctl_fil *f = ctl_ts_find_file_by_id_low(ts, file_id); f != nullptr) {
        unlink_file(ts, f);
        ctl_fil_destory(f, delete_file);
    }
    ts->mod_time = time_or_now(time);
    return 0;
}

int32_t ctl_del_file(ctl_info *info, uint16_t id, uint32_t file_id, const wvtime *time)
{
    return ctl_del_file_low(info, id, 0, file_id, 0, time);
}

// ---- Huge tablespaces and huge-data paths -----------------------------------------------

int32_t ctl_add_huge_table_space_low(ctl_info *info, uint16_t id, const char *name,
                                     const char *path, uint32_t hts_flag, const wvtime *crt_time,
                                     const wvtime *mod_time, int16_t wfs_value_a,
                                     int32_t wfs_value_b)
{
    if (too_long(name, CTL_NAME_MAX) || too_long(path, CTL_PATH_MAX))
        return kTooLong;
    if (info->hts_count >= kMaxCount16)
        return kTooMany;
    const bool with_path = path != nullptr;
    // With a path, the block has one slot holding it. Without one, CTL_HTS_ROOM empty slots are
    // reserved for later ctl_add_hts_path calls with grow 0.
    ctl_hts *h = ctl_internal_hts_alloc(with_path ? 1 : CTL_HTS_ROOM);
    if (h == nullptr)
        return -503;
    h->id = id;
    copy_text(h->name, name);
    if (with_path) {
        copy_text(h->paths[0], path);
        h->path_count = 1;
    }
    h->hts_flag = hts_flag;
    h->crt_time = time_or_now(crt_time);
    h->mod_time = time_or_now(mod_time);
    h->wfs_value_a = wfs_value_a;
    h->wfs_value_b = wfs_value_b;
    // The same ascending insert as add_ts, with equal identifiers kept in insertion order.
    ctl_hts *at = info->hts_head;
    while (at != nullptr && at->id <= id)
        at = at->next;
    h->next = at;
    h->prev = at != nullptr ? at->prev : info->hts_tail;
    (h->prev != nullptr ? h->prev->next : info->hts_head) = h;
    (at != nullptr ? at->prev : info->hts_tail) = h;
    info->hts_count++;
    // Keeps next_hts_id above every id added: adding 9 while it is 4 raises it to 10, and adding a
    // smaller id leaves it alone.
    if (id >= info->next_hts_id)
        info->next_hts_id = static_cast<uint16_t>(id + 1);
    return 0;
}

int32_t ctl_add_hts_path(ctl_info *info, uint16_t id, const char *path, int32_t grow,
                         const wvtime *time)
{
    // Looked up by id alone, with no key. An unknown id or a null path gives -4564.
    ctl_hts *h = info != nullptr ? info->hts_head : nullptr;
    while (h != nullptr && h->id != id)
        h = h->next;
    if (h == nullptr || path == nullptr)
        return -4564;
    // An exact, case-sensitive duplicate returns 0 with no change, not even to the time.
    for (uint32_t i = 0; i < h->path_count; i++)
        if (strcmp(h->paths[i], path) == 0)
            return 0;
    if (too_long(path, CTL_PATH_MAX))
        return kTooLong;
    if (h->path_count >= kMaxCount16)
        return kTooMany;
    // Growing borrows the block of a temporary hts sized path_count + 1, copies each 257-byte slot
    // into it and frees the old block. Only the temporary shell is then freed, so its block
    // survives as h->paths. Example: 3 paths give 4 slots, and the new path lands in slot 3.
    if (grow != 0) {
        ctl_hts *bigger = ctl_internal_hts_alloc(static_cast<uint16_t>(h->path_count + 1));
        if (bigger == nullptr)
            return -503;
        char **block = bigger->paths;
        for (uint32_t i = 0; i < h->path_count; i++)
            memcpy(block[i], h->paths[i], 257);
        ctl_mem_free(h->paths);
        ctl_mem_free(bigger);
        h->paths = block;
        h->path_cap = static_cast<uint16_t>(h->path_count + 1);
    } else if (h->path_count >= h->path_cap) {
        return kTooMany;
    }
    copy_text(h->paths[h->path_count++], path);
    // Only an explicit time changes mod_time; a null time does not stand for now here.
    if (time != nullptr)
        h->mod_time = *time;
    return 0;
}

int32_t ctl_ts_add_huge_path_low(ctl_info *info, uint16_t id, int16_t key, const char *path,
                                 uint32_t flag, const wvtime *crt_time, const wvtime *mod_time)
{
    ctl_ts *ts = ctl_find_ts_by_id_low(info, id, key);
    if (ts == nullptr)
        return -4564;
    if (too_long(path, CTL_PATH_MAX))
        return kTooLong;
    // At most 255 huge-data paths per tablespace.
    if (ts->huge_path_count >= kMaxHugePaths)
        return kTooMany;
    // The flag applies to the whole tablespace, replacing any earlier value, and the new path
    // shares the tablespace's modification time.
    ts->huge_size_flag = flag;
    ts->mod_time = time_or_now(mod_time);
    return add_huge_path(ts, path, time_or_now(crt_time), ts->mod_time);
}

int32_t ctl_ts_add_huge_path(sess_ctx *ctx, ctl_info *info, uint16_t id, const char *path,
                             uint32_t flag)
{
    const wvtime now = wvtime_now(6);
    return ctl_ts_add_huge_path_low(info, id, own_key(ctx), path, flag, &now, &now);
}

int32_t ctl_ts_reset_huge_path(ctl_ts *ts, const char *const *paths, uint32_t count, uint32_t flag,
                               const wvtime *time)
{
    // Every path is checked before any old one is freed, so refused input leaves the old list in
    // place.
    if (count > kMaxHugePaths)
        return kTooMany;
    for (uint32_t i = 0; i < count; i++)
        if (paths[i] == nullptr || too_long(paths[i], CTL_PATH_MAX))
            return kTooLong;
    const wvtime t = time_or_now(time);
    ts->huge_size_flag = flag;
    ts->mod_time = t;
    free_huge_paths(ts);
    for (uint32_t i = 0; i < count; i++)
        if (add_huge_path(ts, paths[i], t, t) < 0)
            return -503;
    return 0;
}

// Always returns 1, whether or not a tablespace or paths were found. Directories on disk are kept.
int32_t ctl_drop_ts_huge_path(sess_ctx *ctx, ctl_info *info, uint16_t id)
{
    ctl_ts *ts = ctl_find_ts_by_id_low(info, id, own_key(ctx));
    if (ts != nullptr && ts->huge_path_count > 0) {
        ts->huge_size_flag = 0;
        free_huge_paths(ts);
    }
    return 1;
}

int32_t ctl_check_huge_size_flag(sess_ctx *ctx, ctl_info *info, uint16_t id, int16_t key,
                                 int32_t *flag)
{
    ctl_ts *ts = ctl_find_ts_by_id_low(info, id, key);
    if (ts == nullptr)
        return -4564;
    if (ts->huge_path_count > 0) {
        // A *flag of -1 is a query: it receives the stored flag, or, when there are no paths, 1 if
        // the WVINI_IDX_WFS_INI value is nonzero and 0 otherwise. Any other value is compared: 1
        // on a match, 0 otherwise. A tablespace without paths always answers 1.
        if (*flag == -1) {
            *flag = static_cast<int32_t>(ts->huge_size_flag);
            return 1;
        }
        return static_cast<uint32_t>(*flag) == ts->huge_size_flag ? 1 : 0;
    }
    if (*flag == -1)
        *flag = ini_get_value2(ctx, WVINI_IDX_WFS_INI) != 0 ? 1 : 0;
    return 1;
}

// A non-empty directory is refused rather than emptied: it may hold
// another tablespace's data, and a mistyped path must not cost it.
int32_t ctl_path_create_for_hts(const char *path, const char *base)
{
    // An existing path must be a real, empty directory; a missing one is created with mode 0750.
    // Any failure prints to stderr and returns 0.
    bool ok = !is_root(path);
    if (ok) {
        struct stat st;
        if (lstat(path, &st) == 0)
            ok = S_ISDIR(st.st_mode) && os_dir_is_empty(path);
        else
            ok = mkdir(path, 0750) == 0;
    }
    if (!ok) {
        aq_fprintf_inner(stderr, "HMAIN path %s is invalid.\n", path != nullptr ? path : "");
        return 0;
    }
    // A leftover wvhfsdw.tmp under base is unlinked; if it is absent, the result is simply
    // ignored.
    if (base != nullptr) {
        std::string tmp = std::string(base) + "/wvhfsdw.tmp";
        unlink(tmp.c_str());
    }
    return 1;
}

// ---- Whole sequences --------------------------------------------------------------------

} // extern "C"

namespace
{

// Answers -1 when the control file cannot be read, otherwise the chosen field. The copy is always
// destroyed afterwards.
template <typename F> int64_t read_field(F field)
{
    ctl_info *info = nullptr;
    if (ctl_info_get(&info) < 0)
        return -1;
    int64_t v = field(info);
    ctl_info_destory(info);
    return v;
}

// Get, edit, flush only when edit returns 0 or more, then always destroy. The flush result is not
// returned: the caller gets edit's result.
template <typename F> int32_t change(sess_ctx *ctx, F edit)
{
    ctl_info *info = nullptr;
    int32_t r = ctl_info_get(&info);
    if (r < 0)
        return r;
    r = edit(info);
    if (r >= 0)
        ctl_info_flush(ctx, info);
    ctl_info_destory(info);
    return r;
}

} // namespace

extern "C" {

int64_t ctl_get_svr_mode(void)
{
    return read_field([](ctl_info *i) { return int64_t{i->svr_mode}; });
}

int64_t ctl_get_hpc_node(void)
{
    return read_field([](ctl_info *i) { return int64_t{i->hpc_node}; });
}

int64_t ctl_get_sguid(void)
{
    return read_field([](ctl_info *i) { return int64_t{i->sguid}; });
}

int64_t ctl_get_oguid(void)
{
    return read_field([](ctl_info *i) { return int64_t{i->oguid}; });
}

int32_t ctl_get_n_copy(void)
{
    ctl_info *info = nullptr;
    int32_t r = ctl_info_get(&info);
    if (r < 0) {
        elog_report_ex(ELOG_WARNING, "ctl_get_n_copy fail, code:%d", r);
        // When the control file cannot be read, a warning is logged and one copy is assumed.
        return 1;
    }
    int32_t n = info->n_copy;
    ctl_info_destory(info);
    return n;
}

int32_t ctl_read_next_tsid(void)
{
    int64_t v = read_field([](ctl_info *i) { return int64_t{i->next_ts_id}; });
    // A stored 32767 is reported as -1, and so is a failed read.
    return v == 32767 ? -1 : static_cast<int32_t>(v);
}

int32_t ctl_file_exist(const char *path)
{
    // Answers -1 when the control file cannot be read, otherwise 1 or 0.
    return static_cast<int32_t>(
        read_field([path](ctl_info *i) { return int64_t{temp_ctl_file_exist(path, i)}; }));
}

int32_t ctl_set_svr_mode(sess_ctx *ctx, uint32_t mode)
{
    // A mode above 2 makes the file unreadable: refuse it here.
    if (mode > 2)
        return -2206;
    return change(ctx, [mode](ctl_info *i) {
        i->svr_mode = mode;
        return 0;
    });
}

int32_t ctl_set_hpc_node(sess_ctx *ctx, uint32_t value)
{
    return change(ctx, [value](ctl_info *i) {
        i->hpc_node = value;
        return 0;
    });
}

int32_t ctl_set_oguid(sess_ctx *ctx, uint32_t value)
{
    return change(ctx, [value](ctl_info *i) {
        i->oguid = value;
        return 0;
    });
}

int32_t ctl_info_disable_mirror_file(sess_ctx *ctx, uint16_t id, uint32_t file_id,
                                     const wvtime *time)
{
    const wvtime t = time_or_now(time);
    return change(ctx, [&](ctl_info *i) {
        ctl_ts *ts = ctl_find_ts_by_id_low(i, id, 0);
        // A missing tablespace or file still flushes the unchanged copy and returns 0.
        if (ctl_fil *f = ctl_ts_find_file_by_id_low(ts, file_id); f != nullptr) {
            f->mirror_path[0] = '\0';
            f->mod_time = t;
            ts->mod_time = t;
        }
        return 0;
    });
}

int32_t ctl_update_ts_state(sess_ctx *ctx, uint16_t id, uint16_t state, const wvtime *time)
{
    const wvtime t = time_or_now(time);
    return change(ctx, [&](ctl_info *i) {
        ctl_ts *ts = ctl_find_ts_by_id(i, id);
        // -8250 skips the flush. The identifier is external, so 65518 and above reach the node
        // temporary tablespaces.
        if (ts == nullptr)
            return -8250;
        ts->state = state;
        ts->mod_time = t;
        return 0;
    });
}

int32_t ctl_rename_file_name_low(sess_ctx *ctx, uint16_t id, int16_t key, int32_t file_id,
                                 const char *old_path, const char *new_path, const wvtime *time)
{
    // Checked before the control file is read, so a bad path costs no read or flush.
    if (new_path == nullptr || too_long(new_path, CTL_PATH_MAX))
        return kTooLong;
    const wvtime t = time_or_now(time);
    return change(ctx, [&](ctl_info *i) {
        ctl_ts *ts = ctl_find_ts_by_id_low(i, id, key);
        // A file_id of -1 selects the file by old_path, compared case-insensitively; any other
        // value selects it by id.
        ctl_fil *f = file_id == -1 ? ctl_find_file_by_name(i, id, key, old_path)
                                   : ctl_ts_find_file_by_id_low(ts, static_cast<uint32_t>(file_id));
        if (f == nullptr)
            return -105;
        copy_text(f->path, new_path);
        f->mod_time = t;
        ts->mod_time = t;
        return 0;
    });
}

int32_t ctl_rename_file_name(sess_ctx *ctx, uint16_t id, int32_t file_id, const char *old_path,
                             const char *new_path, const wvtime *time)
{
    return ctl_rename_file_name_low(ctx, id, 0, file_id, old_path, new_path, time);
}

uint32_t ctl_get_next_tsid_with_check(sess_ctx *ctx, const ctl_info *info)
{
    // Returns the first free identifier at or above a starting point, or max_id + 1 when there is
    // none. If the WVINI_IDX_WSC_NODE value is 2 or more, no search is made.
    const uint32_t max_id = ini_get_value2(ctx, WVINI_IDX_TS_MAX_ID);
    if (ini_get_value2(ctx, WVINI_IDX_WSC_NODE) >= 2)
        return max_id + 1;
    ctl_sys *reg = ctl_sys_get();
    if (reg == nullptr)
        return max_id + 1;
    // Pass 0 starts at the registry hint, pass 1 at 5. On the ascending list, an id equal to c
    // pushes c up, the first larger id ends the walk, and smaller ids are skipped. Example: ids 5,
    // 6, 8 with hint 5 give c = 7 and a new hint of 8.
    for (int pass = 0; pass < 2; pass++) {
        uint32_t c = pass == 0 ? reg->ts_id_hint : 5;
        for (const ctl_ts *ts = info->ts_head; ts != nullptr; ts = ts->next) {
            if (ts->id == c)
                c++;
            else if (ts->id > c)
                break;
        }
        // A candidate above max_id resets the hint to 5 and retries. If both passes fail, the
        // result is max_id + 1, which callers treat as none.
        if (c <= max_id) {
            reg->ts_id_hint = static_cast<uint16_t>(c + 1);
            return c;
        }
        reg->ts_id_hint = 5;
    }
    return max_id + 1;
}

int32_t ctl_get_next_tsid(sess_ctx *ctx, uint16_t *out)
{
    ctl_info *info = nullptr;
    int32_t r = ctl_info_get_low(&info, 0);
    if (r < 0)
        return r;
    const uint32_t max_id = ini_get_value2(ctx, WVINI_IDX_TS_MAX_ID);
    const uint16_t next = info->next_ts_id;
    *out = next;
    // The stored counter is used while it is within max_id and below 65535. Example: max_id 100
    // and counter 10 give *out 10, store 11, flush and return 0. A counter below 5 is still handed
    // out and advanced, but answers -4564.
    if (next <= max_id && next < 65535) {
        info->next_ts_id = static_cast<uint16_t>(next + 1);
        ctl_info_flush(ctx, info);
        ctl_info_destory(info);
        return next >= 5 && next <= max_id ? 0 : -4564;
    }
    // Otherwise the gaps are searched and nothing is flushed. The answer is -4564 unless the
    // result lies in 5..max_id.
    uint32_t c = ctl_get_next_tsid_with_check(ctx, info);
    *out = static_cast<uint16_t>(c);
    ctl_info_destory(info);
    return c <= 4 || c > max_id ? -4564 : 0;
}

int32_t ctl_adjust_next_tsid(sess_ctx *ctx, uint16_t id)
{
    ctl_info *info = nullptr;
    int32_t r = ctl_info_get_low(&info, 0);
    if (r < 0)
        return r;
    // Raises the counter past id: id 20 with a counter of 12 stores 21 and flushes. An id below
    // the counter passes unless it already exists (-3401), and 65535 is refused.
    if (id >= info->next_ts_id) {
        if (id == 65535) {
            // The next identifier would not fit its 16 bits.
            ctl_info_destory(info);
            return kTooMany;
        }
        info->next_ts_id = static_cast<uint16_t>(id + 1);
        ctl_info_flush(ctx, info);
    } else if (ctl_find_ts_by_id(info, id) != nullptr) {
        elog_report_ex(ELOG_WARNING,
                       "ctl_adjust_next_tsid, tsid=%d is already exist, cur_next_id:%d.", id,
                       info->next_ts_id);
        r = -3401;
    }
    ctl_info_destory(info);
    return r;
}

} // extern "C"
