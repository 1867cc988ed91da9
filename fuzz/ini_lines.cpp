// Fuzz target of the parameter file's line reader and its two line decoders:
// every line of the text is read, decoded both ways and checked.
// Input: the text of a file.
#include <stdint.h>
#include <string.h>

#include <vector>

#include "fuzz_check.h"
#include "wv/ini.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1u << 20)) {
        return 0;
    }
    std::vector<char> text(data, data + size);
    std::vector<char> line(4096), name(4096), value(4096);
    const uint32_t total = static_cast<uint32_t>(size);
    uint32_t pos = 0;
    while (pos < total) {
        uint32_t next = 0;
        int32_t whole = ini_read_line(text.data(), pos, line.data(), 4095, &next, total);
        size_t len = strlen(line.data());
        FUZZ_CHECK(next > pos && next <= total, "next line at %u from %u of %u", next, pos, total);
        FUZZ_CHECK(len <= 4095, "line of %zu", len);
        // A NUL byte of the file ends the text early, so a cut line is seen
        // by its full buffer, not by its length.
        FUZZ_CHECK(whole == 1 || line[4095] == '\0', "cut line without its terminator");
        FUZZ_CHECK(strchr(line.data(), '\n') == nullptr && strchr(line.data(), '\r') == nullptr,
                   "line end inside a line");
        pos = next;
        ini_is_empty_line(line.data());
        for (int ex = 0; ex < 2; ++ex) {
            int32_t ok = ex ? ini_decode_line_ex(line.data(), name.data(), value.data())
                            : ini_decode_line(line.data(), name.data(), value.data());
            if (ok) {
                FUZZ_CHECK(strchr(name.data(), '=') == nullptr, "name holds '='");
                FUZZ_CHECK(strlen(name.data()) + strlen(value.data()) < 4096, "parts too long");
            }
        }
        ini_check_sql_log_mask(line.data(), 0);
        ini_check_sql_log_mask(line.data(), 1);
        ini_convert_sql_log_mask(line.data(), 1);
    }
    return 0;
}
