// Fuzz target of the creation tool's control file through the common
// reader: every key line reaches the host's parser as KEY=VALUE within its
// limit, sections make at most four nodes with terminated upper-case names.
// Input: the text of a file.
#include <ctype.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "fuzz_check.h"
#include "fuzz_file.h"
#include "wv/cfg_hook.h"
#include "wv/init_ctl_cfg.h"

namespace
{

init_ctl_cfg g_rec;

int32_t parser(sess_ctx *, const char *line)
{
    const char *eq = strchr(line, '=');
    FUZZ_CHECK(eq != nullptr && strlen(line) <= INIT_LINE_MAX + 1, "line");
    return 0;
}

void *record()
{
    return &g_rec;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1u << 20)) {
        return 0;
    }
    static std::string path;
    if (path.empty()) {
        path = fuzz::scratch_file("initctl", "wvinit.ctl");
        global_cfg_hook.ctl_line = parser;
        global_cfg_hook.ctl_nodes = record;
    }
    if (!fuzz::write_file(path, data, size)) {
        return 0;
    }
    init_ctl_cfg_init(&g_rec);
    char msg[INIT_MSG_SIZE];
    init_ctl_cfg_parse(nullptr, &g_rec, path.c_str(), msg);
    FUZZ_CHECK(g_rec.node_count >= -1 && g_rec.node_count < INIT_CTL_MAX_NODES, "nodes %d",
               int(g_rec.node_count));
    for (int32_t i = 0; i <= g_rec.node_count; ++i) {
        const char *name = g_rec.nodes[i].inst_name;
        size_t len = strnlen(name, sizeof g_rec.nodes[i].inst_name);
        FUZZ_CHECK(len > 0 && len < sizeof g_rec.nodes[i].inst_name, "name");
        for (size_t k = 0; k < len; ++k) {
            FUZZ_CHECK(!islower(static_cast<unsigned char>(name[k])), "upper case");
        }
    }
    return 0;
}
