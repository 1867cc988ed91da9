// Fuzz target of wvllog.ini: the text is loaded, every entry's texts end
// within their fields and its counts match its lists, an accepted file is
// written back and reads back to the same text; the two row readers also get
// the input as one row. Input: the text of a file.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "fuzz_check.h"
#include "fuzz_file.h"
#include "wv/cfg_hook.h"
#include "wv/hash.h"
#include "wv/ini.h"
#include "wv/ini_idx.h"
#include "wv/llog_cfg.h"

namespace
{

// Stands in for the host's hash table creation: it ignores the requested size and name, and every
// table gets 61 zeroed cells, which hash_drop frees cells first, then the table.
void *hash_make(sess_ctx *, uint32_t, const char *, int32_t)
{
    auto *t = static_cast<hash_table *>(calloc(1, sizeof(hash_table)));
    t->size = 61;
    t->arr = static_cast<hash_cell *>(calloc(t->size, sizeof(hash_cell)));
    return t;
}

void hash_drop(sess_ctx *, void *table)
{
    auto *t = static_cast<hash_table *>(table);
    free(t->arr);
    free(t);
}

// Reads the whole file in binary mode, so the two written texts are compared byte for byte; a file
// that cannot be opened gives an empty string.
std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Walks the loaded entries list, checking that each path ends inside its field, each space limit
// is nonzero, and each list length matches its stored count.
void check_entries()
{
    const llog_sys_t *s = llog_sys_get();
    int32_t n = 0;
    for (const llog_link *l = s->llog_first; l != nullptr; l = l->next, ++n) {
        const llog_cfg_head &h = static_cast<const llog_cfg *>(l->item)->h;
        FUZZ_CHECK(strnlen(h.path, sizeof h.path) < sizeof h.path, "path of %d", n);
        FUZZ_CHECK(h.space_limit != 0, "space limit of %d", n);
        int32_t tabs = 0;
        for (const llog_link *m = h.tab_first; m != nullptr; m = m->next, ++tabs) {
            const auto *t = static_cast<const llog_tab_info *>(m->item);
            // The lookup by schema and table id must return this very object, so the hash and the
            // entry's table list hold the same tables.
            FUZZ_CHECK(llog_sys_find_tab_info_by_tabid(t->sch_id, t->tab_id) == t, "hash");
        }
        FUZZ_CHECK(tabs == h.tab_count, "table count of %d", n);
    }
    FUZZ_CHECK(n == s->llog_count, "count %d, list %d", s->llog_count, n);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1u << 20)) {
        return 0;
    }
    // One-time setup: the scratch directory becomes the configuration path, and the hash hooks are
    // installed before any load can use them.
    static std::string dir;
    if (dir.empty()) {
        dir = fuzz::scratch_dir("llog");
        ini_set_str_value(WVINI_IDX_CONFIG_PATH, dir.c_str());
        global_cfg_hook.hash_create = hash_make;
        global_cfg_hook.hash_free = hash_drop;
    }
    // The parity of the input size picks 1 or 2 for this setting, so both values are reached
    // across inputs before init runs.
    ini_set_value(WVINI_IDX_LLOG_INI, size % 2 == 0 ? 1 : 2);
    FUZZ_CHECK(llog_sys_cfg_init(nullptr) == 0, "init");
    std::string path = dir + "/wvllog.ini";
    if (!fuzz::write_file(path, data, size)) {
        return 0;
    }
    int32_t rc = llog_sys_load_info();
    check_entries();
    // The written text is compared with itself rather than with the input, since an accepted input
    // may be formatted differently; writing, reloading and writing again must give the same bytes
    // and entry count.
    if (rc == 0) {
        FUZZ_CHECK(llog_sys_write_to_file() == 0, "write");
        std::string first = slurp(path);
        int32_t n = llog_sys_get()->llog_count;
        llog_sys_unload_info();
        FUZZ_CHECK(llog_sys_load_info() == 0, "read back");
        FUZZ_CHECK(llog_sys_get()->llog_count == n, "count back");
        FUZZ_CHECK(llog_sys_write_to_file() == 0, "write again");
        FUZZ_CHECK(slurp(path) == first, "same text");
    }
    llog_sys_unload_info();
    std::string row(reinterpret_cast<const char *>(data), size);
    // Assigning the C string back cuts the row at its first NUL, because both row readers take
    // terminated text.
    row = row.c_str();
    llog_info_decode_line(row.c_str());
    llog_tab_map_decode_line(row.c_str());
    // Decoding the rows can add entries, so the lists are checked again before unloading.
    check_entries();
    llog_sys_unload_info();
    llog_sys_cfg_deinit(nullptr);
    return 0;
}
