// Fuzz target of the registry configuration files. Input: a selector byte,
// then the text. Selector bit 0 clear: a wvwcr_cfg.ini loaded, validated
// and copied, its lists decoded; set: a wvwcr.ini loaded, written back and
// reloaded to the same record. Every line is also put through the brace
// list encoder.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "fuzz_check.h"
#include "fuzz_file.h"
#include "wv/elog.h"
#include "wv/wcr_cfg.h"
#include "wv/wvwcr_cfg.h"

namespace
{

// Walks the group list, counting its nodes, and requires the count to match n_grp_obj and stay
// within WCR_CFG_MAX_GRP.
void check_cfg(const wcr_cfg_sys_t *s)
{
    uint32_t n = 0;
    for (const wcr_cfg_grp *g = s->head; g != nullptr; g = g->next, ++n) {
        FUZZ_CHECK(g->n_ep <= 16 && g->n_err_ep <= 16, "counts %u %u", g->n_ep, g->n_err_ep);
        FUZZ_CHECK(g->ep_lst.count <= g->n_ep, "%u objects for %u", g->ep_lst.count, g->n_ep);
        FUZZ_CHECK(strnlen(g->name, sizeof g->name) < sizeof g->name, "group name");
        for (uint32_t i = 0; i < g->n_ep; ++i) {
            FUZZ_CHECK(g->ep_arr[i] < 16, "list entry %u", g->ep_arr[i]);
        }
        char text[WCR_CFG_LIST_TEXT_SIZE];
        // Turns the endpoint bytes back into list text; the check below relies on this text ending
        // inside the buffer.
        wcr_cfg_decode_from_byte_array(text, 0, g->n_ep, g->ep_arr);
        FUZZ_CHECK(strlen(text) < sizeof text, "list text");
    }
    FUZZ_CHECK(n == s->n_grp_obj && n <= WCR_CFG_MAX_GRP, "%u groups, %u counted", n, s->n_grp_obj);
}

// Splits on newlines; i == size handles a last line with no newline, so empty input gives one
// empty line.
void encode_lines(const uint8_t *data, size_t size)
{
    size_t start = 0;
    for (size_t i = 0; i <= size; ++i) {
        if (i == size || data[i] == '\n') {
            std::string line(reinterpret_cast<const char *>(data) + start, i - start);
            start = i + 1;
            // Lines with a NUL are skipped because the encoder gets a C string that would stop
            // there early.
            if (line.size() > 200 || line.find('\0') != std::string::npos) {
                continue;
            }
            uint8_t list[16 + 1];
            list[16] = 0x5A;
            // The count runs from 0 to 17, so 16 and 17 ask for at least as many entries as the
            // list holds: a 35-character line gives 17.
            uint16_t count = uint16_t(line.size() % 18);
            if (wcr_cfg_encode_to_byte_array(count, list, line.data()) == 0) {
                // Only the first count entries are checked, at most 16.
                for (uint16_t k = 0; k < count && k < 16; ++k) {
                    FUZZ_CHECK(list[k] < 16, "entry %u", list[k]);
                }
            }
            FUZZ_CHECK(list[16] == 0x5A, "write past the list");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > (1u << 20)) {
        return 0;
    }
    // Made once per process; each input overwrites the same file.
    static std::string dir = fuzz::scratch_dir("wcr_cfg");
    uint8_t sel = data[0];
    ++data;
    --size;
    // Every input goes through the encoder, whatever the selector says.
    encode_lines(data, size);
    std::string path = dir + "/cfg.ini";
    if (!fuzz::write_file(path, data, size)) {
        return 0;
    }
    if ((sel & 1) == 0) {
        wcr_cfg_sys_t copy;
        // A successful load fills both the global record and the copy, so both are checked.
        int32_t rc = wcr_cfg_init_from_ctl(nullptr, path.c_str(), &copy);
        if (rc == 0) {
            check_cfg(wcr_cfg_sys_get());
            check_cfg(&copy);
            int32_t flag = 0;
            (void)wcr_cfg_sys_validate_low(&copy, 0, (sel & 2) ? 0x3001 : 0x3000, &flag);
            check_cfg(&copy);
            wcr_cfg_sys_destroy_low(&copy);
            wcr_cfg_sys_destroy();
        } else {
            // A failed load must leave no groups in the global record.
            FUZZ_CHECK(wcr_cfg_sys_get()->head == nullptr, "groups kept after %d", rc);
        }
    } else {
        if (wvwcr_cfg_sys_init(nullptr, path.c_str()) == 0) {
            wvwcr_cfg_sys_t first;
            memcpy(&first, wvwcr_cfg_sys_get(), sizeof first);
            char text[WVWCR_REC_TEXT_MAX];
            // The record is written back as text to the same path and must reload without error.
            int32_t n = wvwcr_cfg_sys_write_to_rec(text);
            FUZZ_CHECK(n >= 0 && size_t(n) < sizeof text, "text length %d", n);
            if (fuzz::write_file(path, text, size_t(n))) {
                int32_t rc = wvwcr_cfg_sys_init(nullptr, path.c_str());
                FUZZ_CHECK(rc == 0, "reload %d", rc);
            }
        }
        wvwcr_cfg_sys_destroy();
    }
    unlink(path.c_str());
    // The file and the error log are cleared so the next input starts fresh.
    elog_wverr_clear();
    return 0;
}
