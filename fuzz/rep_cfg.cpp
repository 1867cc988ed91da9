// Fuzz target of wvrep.ini: the text is loaded over two logical logs, every
// slave's counts match its lists and each map is found by its five ids, an
// accepted file is written back and reads back to the same text; the five
// row readers also get the input as one row. Input: the text of a file.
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
#include "wv/rep_cfg.h"

namespace
{

// Installed as the configuration code's hash constructor: the requested size is not looked at, and
// every table gets 61 zeroed cells from calloc, so hash_drop has to free the cell array before the
// table itself.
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

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty string.
std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Holds the loaded system to its bookkeeping. Each map must be the very node returned by a lookup
// on its five ids, so it is reachable through the hash as well as the list. The column, map, slave
// and master counts must equal their list lengths, and each master must have a log. It runs after
// failed loads too, so a partial load must keep these rules.
void check_slaves()
{
    const rep2_sys_t *s = rep_sys_get();
    FUZZ_CHECK(strnlen(s->rps_inst_name, sizeof s->rps_inst_name) < sizeof s->rps_inst_name,
               "RPS name");
    int32_t n = 0;
    for (const rep_slave *sl = s->slave_first; sl != nullptr; sl = sl->next, ++n) {
        int32_t maps = 0;
        for (const rep_tab_map *m = sl->map_first; m != nullptr; m = m->next, ++maps) {
            FUZZ_CHECK(rep_sys_get_s_tab_map_by_id(m->rep_id, m->src_sch_id, m->src_tab_id,
                                                   m->dst_sch_id, m->dst_tab_id) == m,
                       "map hash");
            int32_t cols = 0;
            for (const rep_col_info *c = m->col_first; c != nullptr; c = c->next) {
                ++cols;
            }
            FUZZ_CHECK(cols == m->col_count, "column count");
        }
        FUZZ_CHECK(maps == sl->map_count, "map count of %d", n);
    }
    FUZZ_CHECK(n == s->slave_count, "slave count");
    int32_t masters = 0;
    for (const rep_master *m = s->master_first; m != nullptr; m = m->next, ++masters) {
        FUZZ_CHECK(m->llog != nullptr, "master without its log");
    }
    FUZZ_CHECK(masters == s->master_count, "master count");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1u << 20)) {
        return 0;
    }
    // One-time setup, since dir stays non-empty afterwards: the scratch folder becomes the config
    // path, the hash hooks are installed, and logical logs 1 and 2 are added once for the whole
    // process.
    static std::string dir;
    if (dir.empty()) {
        dir = fuzz::scratch_dir("rep");
        ini_set_str_value(WVINI_IDX_CONFIG_PATH, dir.c_str());
        global_cfg_hook.hash_create = hash_make;
        global_cfg_hook.hash_free = hash_drop;
        FUZZ_CHECK(llog_sys_cfg_init(nullptr) == 0, "llog init");
        FUZZ_CHECK(llog_sys_add_llog_low(1, "/l1", 1, 0, nullptr, nullptr, nullptr, nullptr) == 0,
                   "log 1");
        FUZZ_CHECK(llog_sys_add_llog_low(2, "/l2", 1, 0, nullptr, nullptr, nullptr, nullptr) == 0,
                   "log 2");
    }
    // The parity of the length picks the log setting, e.g. 10 bytes gives 1 and 11 gives 2, so
    // both logs get used across a corpus.
    ini_set_value(WVINI_IDX_LLOG_INI, size % 2 == 0 ? 1 : 2);
    FUZZ_CHECK(rep_sys_cfg_init(nullptr) == 0, "init");
    std::string path = dir + "/wvrep.ini";
    if (!fuzz::write_file(path, data, size)) {
        return 0;
    }
    int32_t rc = rep_sys_load_info();
    check_slaves();
    if (rc == 0) {
        FUZZ_CHECK(rep_sys_write_to_file() == 0, "write");
        // The first written text is the reference. The RPS name is cleared before reloading, so
        // after the reload it can come only from the written file.
        std::string first = slurp(path);
        rep_sys_unload_info();
        rep_sys_get()->rps_inst_name[0] = '\0';
        FUZZ_CHECK(rep_sys_load_info() == 0, "read back");
        FUZZ_CHECK(rep_sys_write_to_file() == 0, "write again");
        FUZZ_CHECK(slurp(path) == first, "same text");
    }
    rep_sys_unload_info();
    // Assigning c_str() cuts the copy at its first NUL, e.g. "ab\0cd" becomes "ab", so every
    // decoder sees the same C string.
    std::string row(reinterpret_cast<const char *>(data), size);
    row = row.c_str();
    rep_rps_inst_name_decode_line(row.c_str());
    rep_master_info_decode_line(row.c_str());
    rep_slave_info_decode_line(row.c_str());
    rep_tab_map_decode_line(row.c_str());
    rep_src_col_info_decode_line(row.c_str());
    // Rows the decoders accepted must keep the same counts and hash rules as a loaded file.
    check_slaves();
    rep_sys_unload_info();
    // Unloading and deinitialising here let the next input start from a fresh rep_sys_cfg_init.
    rep_sys_cfg_deinit(nullptr);
    return 0;
}
