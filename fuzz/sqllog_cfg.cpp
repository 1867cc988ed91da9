// Fuzz target of sqllog.ini and SQLLOG_CONFIG texts: the input is loaded as
// the file (modes in force and every mode), the summary and prefix stay
// within their fields, the user filters are built and asked; the same input
// is merged as a SQLLOG_CONFIG text into the file's form, and a merge that
// is accepted writes a file that reads back to the same text.
// Input: the text of a file or of a SQLLOG_CONFIG value.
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
#include "wv/ini.h"
#include "wv/ini_idx.h"
#include "wv/mem.h"
#include "wv/slog_cfg.h"

namespace
{

std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void spit(const std::string &path, const uint8_t *data, size_t size)
{
    (void)fuzz::write_file(path, data, size);
}

void check_cfg(const slog_cfg &cfg)
{
    FUZZ_CHECK(strnlen(cfg.nsess_prefix, sizeof cfg.nsess_prefix) < sizeof cfg.nsess_prefix,
               "prefix");
    int32_t n = 0;
    for (const slog_mode *m = cfg.mode_first; m != nullptr; m = m->next, ++n) {
        FUZZ_CHECK(strnlen(m->file_path, sizeof m->file_path) < sizeof m->file_path, "path");
        FUZZ_CHECK(m->file_num >= 2 && m->file_num <= 1024, "file number %d", m->file_num);
        size_t cap = m->users == m->users_inline ? SLOG_USERS_INLINE : SLOG_USERS_BLOCK;
        FUZZ_CHECK(strnlen(m->users, cap) < cap, "users");
    }
    FUZZ_CHECK(n == cfg.mode_count, "mode count");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1u << 20)) {
        return 0;
    }
    static std::string dir;
    if (dir.empty()) {
        dir = fuzz::scratch_dir("sqllog");
        ini_set_str_value(WVINI_IDX_CONFIG_PATH, dir.c_str());
    }
    std::string path = dir + "/sqllog.ini";
    spit(path, data, size);
    ini_set_str_value(WVINI_IDX_SVR_LOG_NAME, size % 3 == 0 ? "" : "a,b,m1");
    slog_cfg cfg;
    slog_cfg_set_default(&cfg);
    int32_t rc = slog_cfg_load_info(nullptr, &cfg, 1, nullptr);
    FUZZ_CHECK(rc == 1, "load %d", rc);
    check_cfg(cfg);
    slog_cfg_add_user(nullptr, &cfg);
    for (const slog_mode *m = cfg.mode_first; m != nullptr; m = m->next) {
        slog_cfg_user_need_record(&cfg, m, "a");
    }
    slog_cfg_free(nullptr, &cfg);

    slog_mode pub{};
    slog_cfg_set_default(&cfg);
    FUZZ_CHECK(slog_cfg_load_info(nullptr, &cfg, 0, &pub) == 1, "load all");
    check_cfg(cfg);
    if (pub.users != pub.users_inline) {
        mem_free(nullptr, pub.users);
    }
    slog_cfg_free(nullptr, &cfg);

    // The input as a SQLLOG_CONFIG text merged into a small file.
    static const char base[] = "FILE_NUM = 6\n[a]\nITEMS = 0\n";
    spit(path, reinterpret_cast<const uint8_t *>(base), sizeof base - 1);
    std::string text(reinterpret_cast<const char *>(data), size);
    text = text.c_str();
    char mode[129] = {};
    char key[129] = {};
    rc = slog_set_sqllog_ini(nullptr, 1, text.c_str(), mode, key);
    std::string after = slurp(path);
    if (rc != 0) {
        FUZZ_CHECK(after == base, "a refused merge changed the file");
        return 0;
    }
    FUZZ_CHECK(slog_set_sqllog_ini(nullptr, 1, "", mode, key) == 0, "rewrite");
    FUZZ_CHECK(slurp(path) == after, "the written file reads back to another text");
    return 0;
}
