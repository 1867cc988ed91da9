// Fuzz target of the common reader of the other configuration files: the
// first byte picks the file kind, the rest is the file. Callbacks of every
// kind record what they get and refuse some keys; each line is also put
// through the header, integer and word helpers the owning modules use.
// Input: kind byte, then the text of a file.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "fuzz_check.h"
#include "fuzz_file.h"
#include "wv/elog.h"
#include "wv/ini.h"
#include "wv/ini_other.h"
#include "wv/wverr.h"

namespace
{

int dummy_object;

void check_text(const char *t, size_t cap)
{
    FUZZ_CHECK(t != nullptr && strnlen(t, cap) < cap, "text not terminated within %zu", cap);
}

int32_t create(sess_ctx *, void *, const char *name, void **obj, void **obj2, const char *)
{
    check_text(name, 4096);
    *obj = &dummy_object;
    *obj2 = nullptr;
    return name[0] == '!' ? -840 : 0;
}

int32_t add(sess_ctx *, void *, void *obj, void *, const char *key, const char *value, const char *)
{
    FUZZ_CHECK(obj == nullptr || obj == &dummy_object, "object not handed out");
    check_text(key, 4096);
    check_text(value, 4096);
    return key[0] == '!' ? -802 : 0;
}

int32_t create2(sess_ctx *s, void *d, const char *name, void **obj, const char *p)
{
    void *unused = nullptr;
    return create(s, d, name, obj, &unused, p);
}

int32_t add2(sess_ctx *s, void *d, void *obj, const char *key, const char *value, const char *p)
{
    return add(s, d, obj, nullptr, key, value, p);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > (1u << 20)) {
        return 0;
    }
    static bool made = false;
    if (!made) {
        ini_mutex_create();
        for (int32_t k = 0; k < 30; ++k) {
            other_ini_callbacks *cb = ini_other_callbacks(k);
            // Kind 3 keeps its slots empty: a line that needs one fails.
            if (k != 3) {
                *cb = other_ini_callbacks{create, add, create2, add2};
            }
        }
        made = true;
    }
    int32_t kind = data[0] % 32;
    static const std::string path = fuzz::scratch_file("other", "other.ini");
    if (!fuzz::write_file(path, data + 1, size - 1)) {
        return 0;
    }
    int32_t rc = ini_read_other_info_for_posix(nullptr, path.c_str(), kind);
    FUZZ_CHECK(rc == 0 || rc == -803 || rc == -802 || rc == -840, "reader returned %d for kind %d",
               rc, kind);
    unlink(path.c_str());

    // The helpers on every line of the input.
    std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        line = line.c_str(); // up to an embedded zero byte
        char name[129];
        if (ini_decode_subname(line.c_str(), name) == 1) {
            size_t n = strlen(name);
            FUZZ_CHECK(n <= 128, "header name of %zu", n);
        }
        std::string num = line;
        if (ini_is_integer(num.data()) == 1) {
            FUZZ_CHECK(!num.empty() && num.back() != ' ', "integer kept a trailing blank");
        }
        char word[128];
        if (ini_decode_line_to_str(nullptr, line.c_str(), word) == 0) {
            check_text(word, 128);
        }
        char words[4][128];
        if (ini_decode_line_to_str_array(nullptr, line.c_str(), 4, words) == 0) {
            check_text(words[0], 128);
        }
    }
    elog_wverr_clear();
    return 0;
}
