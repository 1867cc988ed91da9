// Fuzz target of the archive option strings: any text is parsed into a
// scratch destination; a parse never writes past the DEST buffer, the
// delay bit brings 0x100 unless the type is SUBSCRIBE, and an accepted
// parse is checked as a change of a fixed LOCAL destination.
// Input: an option string (a zero byte ends it).
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "fuzz_check.h"
#include "wv/arch_cfg.h"
#include "wv/elog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 4096)
        return 0;
    static bool ready = false;
    if (!ready) {
        arch_cfg_sys_init_env();
        ready = true;
    }
    std::string text(reinterpret_cast<const char *>(data), size);
    text = text.c_str(); // a zero byte ends the string, as for the host
    arch_cfg r;
    char dest[ARCH_SQL_DEST_LEN + 2];
    dest[ARCH_SQL_DEST_LEN + 1] = 0x5A;
    uint16_t given = 0;
    uint32_t vote = 0;
    int32_t rc = arch_cfg_parse_sql(text.empty() ? nullptr : text.data(), &r, dest, &given, &vote);
    FUZZ_CHECK(dest[ARCH_SQL_DEST_LEN + 1] == 0x5A, "DEST buffer overrun");
    FUZZ_CHECK(rc == 0 || rc == -804 || rc == -807 || rc == -816 || rc == -818 || rc == -951 ||
                   rc == -954 || rc == -957 || rc == -4702,
               "unexpected code %d", rc);
    FUZZ_CHECK(r.arch_type <= ARCH_TYPE_SUBSCRIBE, "type %u", r.arch_type);
    if (rc != -951 && rc != -804 && r.arch_type != ARCH_TYPE_SUBSCRIBE && (given & 0x80) != 0)
        FUZZ_CHECK((given & 0x100) != 0, "delay without 0x100");
    if (rc == 0) {
        arch_cfg old;
        arch_init(&old, "OLD");
        old.arch_type = ARCH_TYPE_LOCAL;
        snprintf(old.dest, sizeof old.dest, "/w/old");
        (void)arch_cfg_validate_for_modify(nullptr, &r, &old, given, dest);
    }
    elog_wverr_clear();
    return 0;
}
