// Fuzz target of the multi-instance initialisation file through the common
// reader: an accepted set has texts within their fields, standbys only under
// primaries and counts that match the lists; a refused one keeps nothing.
// Input: the text of a file.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "fuzz_check.h"
#include "fuzz_file.h"
#include "wv/minit_cfg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1u << 20)) {
        return 0;
    }
    static const std::string path = fuzz::scratch_file("minit", "wvminit.ini");
    if (!fuzz::write_file(path, data, size)) {
        return 0;
    }
    int32_t rc = minit_cfg_sys_init(nullptr, path.c_str());
    const minit_cfg_sys_t *s = minit_cfg_sys_get();
    if (rc < 0) {
        FUZZ_CHECK(s->inst_count == 0 && s->inst_first == nullptr, "a refused file kept %d",
                   s->inst_count);
        return 0;
    }
    int32_t n = 0;
    for (const minit_cfg *c = s->inst_first; c != nullptr; c = c->next, ++n) {
        FUZZ_CHECK(strnlen(c->name, sizeof c->name) < sizeof c->name, "name");
        FUZZ_CHECK(strnlen(c->host, sizeof c->host) < sizeof c->host, "host");
        FUZZ_CHECK(strnlen(c->db_path, sizeof c->db_path) < sizeof c->db_path, "path");
        uint32_t k = 0;
        for (const minit_cfg *sb = c->stdby_first; sb != nullptr; sb = sb->stdby_next, ++k) {
            FUZZ_CHECK(c->mode == MINIT_MODE_PRIMARY && sb->mode == MINIT_MODE_STANDBY, "roles");
        }
        FUZZ_CHECK(k == c->stdby_count && k <= MINIT_MAX_STANDBYS, "standbys");
    }
    FUZZ_CHECK(n == s->inst_count && n <= MINIT_MAX_INSTS, "count");
    minit_cfg_sys_destroy();
    return 0;
}
