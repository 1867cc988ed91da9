// The row loop and file write shared by wvllog.ini and wvrep.ini.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "cfg_dll/ini/ini_replace.h"
#include "llog_internal.h"
#include "wv/aq_print.h"
#include "wv/ini.h"
#include "wv/ini_idx.h"
#include "wv/ini_other.h"

namespace wv::llog
{

std::string config_file(const char *name)
{
    // When CONFIG_PATH is unset or empty the bare name is returned, so the file is opened relative
    // to the working directory: "wvrep.ini" stays "wvrep.ini".
    const char *dir = ini_get_str_value(nullptr, WVINI_IDX_CONFIG_PATH);
    if (dir == nullptr || dir[0] == '\0') {
        return name;
    }
    return std::string(dir) + "/" + name;
}

namespace
{

// Appends to out and never clears it, so the caller passes an empty string; after a read error,
// out may already hold part of the file.
bool read_whole(const std::string &path, std::string *out)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return false;
    }
    char chunk[8192];
    size_t n = 0;
    // fread returns 0 both at end of file and on error, so ferror afterwards tells the two apart.
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) {
        out->append(chunk, n);
    }
    bool ok = ferror(f) == 0;
    fclose(f);
    return ok;
}

} // namespace

int32_t for_each_row(const std::string &path, const char *name, row_fn fn, void *arg)
{
    std::string text;
    if (!read_whole(path, &text)) {
        return kCannotAccess;
    }
    // Offsets of the line reader are 32-bit.
    if (text.size() >= 0x7FFFFFFFu) {
        aq_fprintf_inner(stderr, "Read %s error in line %d\n", name, 0);
        return kBadValue;
    }
    // One byte more than kLineMax leaves room for the terminator that ini_read_line writes.
    std::vector<char> line(kLineMax + 1);
    // 129 bytes matches found, so the memcpy below copies a whole name of up to 128 characters and
    // its terminator.
    char section[129] = {};
    bool in_section = false;
    uint32_t size = uint32_t(text.size());
    uint32_t pos = 0;
    int32_t line_no = 0;
    while (pos < size) {
        uint32_t next = pos;
        ini_read_line(text.data(), pos, line.data(), kLineMax, &next, size);
        pos = next;
        // Every line read is counted, including empty ones and those outside any section, so the
        // reported number matches the line in the file.
        ++line_no;
        if (ini_is_empty_line(line.data())) {
            continue;
        }
        int32_t rc = 0;
        char found[129];
        if (ini_decode_subname(line.data(), found)) {
            // An empty result from the decoder marks a bracket line it refused, so the current
            // section is left unchanged.
            if (found[0] == '\0') {
                aq_fprintf_inner(stderr, "Invalid [subname], empty or length more than 128!\n");
                rc = kBadValue;
            } else {
                memcpy(section, found, sizeof section);
                in_section = true;
            }
        } else if (in_section) {
            rc = fn(arg, section, line.data());
        }
        // Only negative codes stop the loop, and a positive code from fn is ignored; on a stop,
        // the rows handled before it have already taken effect.
        if (rc < 0) {
            aq_fprintf_inner(stderr, "Read %s error in line %d\n", name, line_no);
            return rc;
        }
    }
    return 0;
}

bool to_i32(const char *text, int32_t *out)
{
    // strtoll would skip leading blanks and accept '+', so these are refused first to require the
    // exact text as written.
    if (text == nullptr || text[0] == '\0' || text[0] == ' ' || text[0] == '\t' || text[0] == '+') {
        return false;
    }
    errno = 0;
    char *end = nullptr;
    long long v = strtoll(text, &end, 10);
    // errno catches overflow of long long, end==text means there were no digits, and *end catches
    // trailing text: "-5" passes, "12x" fails, "2147483648" fails the range test.
    if (errno != 0 || end == text || *end != '\0' || v < INT32_MIN || v > INT32_MAX) {
        return false;
    }
    *out = int32_t(v);
    return true;
}

bool is_word(const char *text)
{
    if (text == nullptr || text[0] == '\0' || text[0] == '#' || text[0] == ';') {
        return false;
    }
    // The scan is capped at 128 bytes; a result above 127 means the text has at least 128
    // characters.
    size_t n = strnlen(text, 128);
    if (n > 127) {
        return false;
    }
    return strpbrk(text, " \t\r\n") == nullptr;
}

int32_t write_file(const std::string &path, const std::string &text)
{
    int32_t rc = ini_file_replace(path.c_str(), text.data(), text.size());
    if (rc == 0) {
        return 0;
    }
    // Only a failure to create the temporary file is reported as access trouble; any other
    // replacement failure becomes kWriteFailed.
    return rc == INI_REPLACE_NO_TEMP ? kCannotAccess : kWriteFailed;
}

} // namespace wv::llog
