// BFILE texts and LOB locator texts.
#include "wv/utl_bfile.h"

#include <string.h>

#include <string_view>

#include "base/chars.h"
#include "base/codec.h"

namespace
{

using std::string_view;

// True for an empty view too, so callers test for emptiness before calling it.
bool all_digits(string_view s)
{
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// The decimal value of digits; false when it does not fit in limit.
bool digits_value(string_view s, uint64_t limit, uint64_t *out)
{
    uint64_t v = 0;
    for (char c : s) {
        // Callers pass only text already checked with all_digits, so d is always 0 to 9.
        uint64_t d = static_cast<uint64_t>(c - '0');
        // Refuses before multiplying, because v * 10 + d fits in limit only while v <= (limit - d)
        // / 10. With limit 255 and v 25: d 6 gives 24 and is refused, while d 5 gives 25, so 255
        // is accepted.
        if (v > (limit - d) / 10)
            return false;
        v = v * 10 + d;
    }
    *out = v;
    return true;
}

// The value of a 10-character id of digits and blanks; false when another
// character is present or the value does not fit an i32.
bool id_value(string_view s, int32_t *out)
{
    if (s.size() != UTL_BFILE_ID_LEN)
        return false;
    uint64_t v = 0;
    // Blanks are skipped wherever they stand, so '      1234' and '12 34' both give 1234. Ten
    // digits reach at most 9999999999, which cannot overflow the u64, so only the INT32_MAX test
    // can refuse them.
    for (char c : s) {
        if (c == ' ')
            continue;
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    if (v > INT32_MAX)
        return false;
    *out = static_cast<int32_t>(v);
    return true;
}

// dst must hold s.size() + 1 bytes, and the result always ends in a NUL.
void put(char *dst, string_view s)
{
    if (!s.empty())
        memcpy(dst, s.data(), s.size());
    dst[s.size()] = '\0';
}

// The parts of a BFILE text: the directory up to the first ':', then the
// rest split at the next ':' when there is one.
struct BfileParts {
    // has_colon means a first ':' was found. has_second means the rest held another ':', and id is
    // everything after it, which may itself hold more ':'.
    bool has_colon = false;
    bool has_second = false;
    string_view dir, file, id;
};

// When the first split fails, only dir is set, and file and id stay empty.
BfileParts split_bfile(const char *text, size_t len)
{
    BfileParts p;
    wv::ByteReader r(text, len);
    p.dir = r.until(':');
    if (r.failed())
        return p;
    p.has_colon = true;
    string_view tail = r.rest();
    wv::ByteReader t(tail.data(), tail.size());
    string_view file = t.until(':');
    if (t.failed()) {
        p.file = tail;
        return p;
    }
    p.has_second = true;
    p.file = file;
    p.id = t.rest();
    return p;
}

} // namespace

int32_t utl_is_valid_bfile_str(const char *text, uint32_t *len, int32_t *empty)
{
    *empty = 0;
    // Trailing blanks are dropped and the shorter length is written back to the caller. 'DIR:a.txt
    // ' with len 11 becomes len 9 and is valid, while 'DIR:' is valid with *empty set to 1.
    uint32_t n = *len;
    while (n > 0 && text[n - 1] == ' ')
        --n;
    *len = n;
    BfileParts p = split_bfile(text, n);
    if (!p.has_colon)
        return 0;
    *empty = p.dir.empty() || p.file.empty() ? 1 : 0;
    // A third part, as in 'dir:file:id', makes the text invalid for this check.
    if (p.dir.size() > UTL_BFILE_DIR_MAX || p.has_second || p.file.size() > UTL_BFILE_FILE_MAX)
        return 0;
    return 1;
}

void utl_get_bfile_info(const char *text, uint32_t len, char *dir_out, char *file_out, int32_t *id)
{
    // Outputs start empty, so a refused text leaves them empty. A too long file name leaves
    // file_out empty while dir_out is still filled.
    dir_out[0] = '\0';
    file_out[0] = '\0';
    *id = 0;
    BfileParts p = split_bfile(text, len);
    if (!p.has_colon || p.dir.size() > UTL_BFILE_DIR_MAX)
        return;
    put(dir_out, p.dir);
    if (p.file.size() <= UTL_BFILE_FILE_MAX)
        put(file_out, p.file);
    // *id stays 0 unless the part is exactly UTL_BFILE_ID_LEN digits and blanks with a value
    // within INT32_MAX.
    if (p.has_second) {
        int32_t v = 0;
        if (id_value(p.id, &v))
            *id = v;
    }
}

void utl_trunc_bfile_id(const char *text, uint16_t *len)
{
    // Texts shorter than an id are left untouched and not parsed.
    if (*len < UTL_BFILE_ID_LEN)
        return;
    BfileParts p = split_bfile(text, *len);
    // Cuts ':id' off: 'D:f:      0012' (14 bytes) becomes 3, the length of 'D:f'. A text without a
    // second ':' keeps its length.
    if (p.has_second)
        *len = static_cast<uint16_t>(p.dir.size() + 1 + p.file.size());
}

int32_t utl_trunc_bfile_id_ex(const char *text, uint16_t *len)
{
    BfileParts p = split_bfile(text, *len);
    if (!p.has_colon || p.dir.empty() || p.dir.size() > UTL_BFILE_DIR_MAX)
        return EC_INVALID_BFILE_DATA;
    if (p.file.empty() || p.file.size() > UTL_BFILE_FILE_MAX)
        return EC_INVALID_BFILE_DATA;
    if (!p.has_second)
        return 0;
    *len = static_cast<uint16_t>(p.dir.size() + 1 + p.file.size());
    if (p.id.size() != UTL_BFILE_ID_LEN)
        return EC_INVALID_BFILE_DATA;
    // Allows the same characters as id_value, but sets no INT32_MAX bound.
    for (char c : p.id)
        if (c != ' ' && (c < '0' || c > '9'))
            return EC_INVALID_BFILE_DATA;
    return 0;
}

int32_t utl_lob_get_info(const char *text, char *name_out, uint64_t *offset, int64_t *length)
{
    // Parses 'name:offset:length'. The name is copied to name_out before offset and length are
    // checked, so it is filled even when a later part fails.
    wv::ByteReader r(text, strlen(text));
    string_view name = r.until(':');
    if (r.failed())
        return EC_LOB_FORMAT;
    if (name.empty() || name.size() > UTL_LOB_NAME_MAX)
        return EC_LOB_PATH;
    put(name_out, name);
    string_view off = r.until(':');
    if (r.failed())
        return EC_LOB_FORMAT;
    uint64_t ov = 0;
    // Twenty digits is the most a u64 can have, and digits_value still refuses 20-digit values
    // above UINT64_MAX.
    if (off.empty() || off.size() > 20 || !all_digits(off) || !digits_value(off, UINT64_MAX, &ov))
        return EC_LOB_OFFSET;
    *offset = ov;
    string_view len = r.rest();
    if (len.empty())
        return EC_LOB_LEN;
    bool neg = len[0] == '-';
    if (neg)
        len.remove_prefix(1);
    uint64_t lv = 0;
    // One leading '-' is allowed and is followed by at most 10 digits, so '-5' gives a length of
    // -5.
    if (len.empty() || len.size() > 10 || !all_digits(len) || !digits_value(len, INT64_MAX, &lv))
        return EC_LOB_LEN;
    *length = neg ? -static_cast<int64_t>(lv) : static_cast<int64_t>(lv);
    return 0;
}

int32_t utl_lob_get_info_db2(char *text, char *name_out, uint64_t *offset, int64_t *length)
{
    // Reads 'name.offset.length/...' from right to left and writes NULs into text at the '/' and
    // at both '.' it uses, so text stays cut after return. 'f.bin.100.-5/x' gives name 'f.bin',
    // offset 100 and length -5.
    char *slash = strchr(text, '/');
    if (slash == nullptr)
        return EC_LOB_FORMAT;
    *slash = '\0';
    char *dot2 = strrchr(text, '.');
    if (dot2 == nullptr)
        return EC_LOB_FORMAT;
    *dot2 = '\0';
    string_view len(dot2 + 1, static_cast<size_t>(slash - dot2 - 1));
    // Allows up to 20 characters including the sign, where utl_lob_get_info allows 10 digits after
    // the sign.
    if (len.empty() || len.size() > 20)
        return EC_LOB_LEN;
    bool neg = len[0] == '-';
    if (!neg && !wv::is_digit(len[0]))
        return EC_LOB_LEN;
    if (neg)
        len.remove_prefix(1);
    uint64_t lv = 0;
    if (!all_digits(len) || !digits_value(len, INT64_MAX, &lv))
        return EC_LOB_LEN;
    // Searched after dot2 was overwritten, so this finds the '.' before the offset.
    char *dot1 = strrchr(text, '.');
    if (dot1 == nullptr)
        return EC_LOB_FORMAT;
    *dot1 = '\0';
    string_view off(dot1 + 1, static_cast<size_t>(dot2 - dot1 - 1));
    uint64_t ov = 0;
    if (off.empty() || off.size() > 20 || !all_digits(off) || !digits_value(off, UINT64_MAX, &ov))
        return EC_LOB_OFFSET;
    string_view name(text, static_cast<size_t>(dot1 - text));
    if (name.empty() || name.size() > UTL_LOB_NAME_MAX)
        return EC_LOB_PATH;
    // Outputs are written only once every part has passed.
    put(name_out, name);
    *offset = ov;
    *length = neg ? -static_cast<int64_t>(lv) : static_cast<int64_t>(lv);
    return 0;
}
