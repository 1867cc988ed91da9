// Fuzz target of the code-page converters: a text taken in one code page by
// every converter that serves it, each at ample room and at capacities the
// input picks, against the converters' contract; what a conversion writes is
// converted back by every converter that reads that form. The counters and
// single-character helpers read the same text.
// Input: a byte choosing the code-page id (0 to 13: every id and one on
// either side), two bytes choosing capacities, the text.
#include <stdint.h>
#include <string.h>

#include <memory>
#include <string>
#include <string_view>

#include "base/codec.h"
#include "codepage_contract.h"
#include "fuzz_check.h"
#include "wv/wv_codepage.h"

namespace
{

using cptest::Conv;
using cptest::Res;

struct Caps {
    uint8_t low;  // a capacity from nothing up
    uint8_t high; // a capacity just below what the whole output needs
};

bool serves(const Conv &c, int32_t id)
{
    for (int32_t i : c.ids)
        if (i == id)
            return true;
    return false;
}

// The id a converter is called with: its own for an id-less one.
int32_t id_for(const Conv &c, int32_t id)
{
    return c.ids == cptest::kNoId ? 0 : id;
}

bool applies(const Conv &c, int32_t id)
{
    return c.ids == cptest::kNoId || serves(c, id);
}

void check(const Conv &c, int32_t id, const std::string &in, Caps caps, Res &full)
{
    const std::string why = cptest::check_full(c, id, in, full);
    FUZZ_CHECK(why.empty(), "%s", why.c_str());
    if (!cptest::ran(full))
        return;
    const int64_t w = full.written;
    // One capacity from nothing up, one from the whole output down, and room
    // for all but the last byte.
    for (int64_t cap :
         {int64_t(caps.low) % (w + 1), w - int64_t(caps.high) % (w + 1), w > 0 ? w - 1 : 0}) {
        const std::string capped = cptest::check_capped(c, id, in, full, cap);
        FUZZ_CHECK(capped.empty(), "%s", capped.c_str());
    }
}

// Counts of whole characters and code points, character lengths, the
// ideographic space: each within the text.
void check_counters(int32_t id, const std::string &in)
{
    const uint32_t n = static_cast<uint32_t>(in.size());
    std::unique_ptr<char[]> text(new char[n > 0 ? n : 1]);
    if (n > 0)
        memcpy(text.get(), in.data(), n);

    uint32_t chars = 7, bytes = 7;
    int32_t rc = wv_get_valid_chars(text.get(), n, id, &chars, &bytes);
    FUZZ_CHECK(rc == 0 || rc == EC_CHAR_CUT_OR_MALFORMED || rc == EC_CODEPAGE_NOT_SUPPORTED,
               "valid chars: %d", rc);
    FUZZ_CHECK(chars <= bytes && bytes <= n && (rc != 0 || bytes == n),
               "valid chars: %u characters in %u of %u bytes, %d", chars, bytes, n, rc);
    if (rc != EC_CODEPAGE_NOT_SUPPORTED) {
        // The count takes larger steps where it can: it must stop where a
        // walk of one character at a time stops.
        uint32_t walked = 0;
        int64_t at = 0;
        while (at < int64_t(n)) {
            const int32_t len = encoding_mblen(id, text.get(), at, n);
            if (len <= 0 || len > int64_t(n) - at)
                break;
            at += len;
            walked++;
        }
        FUZZ_CHECK(chars == walked && int64_t(bytes) == at,
                   "valid chars: %u characters in %u bytes, the walk %u in %lld", chars, bytes,
                   walked, static_cast<long long>(at));
    }

    uint64_t u8chars = 7, u8bytes = 7;
    rc = wv_utf8_char_number(text.get(), n, &u8chars, &u8bytes);
    FUZZ_CHECK((rc == 0 && u8bytes == n) || (rc == EC_CHAR_CUT_OR_MALFORMED && u8bytes < n),
               "UTF-8 count: %d after %llu bytes", rc, static_cast<unsigned long long>(u8bytes));
    FUZZ_CHECK(u8chars <= u8bytes, "UTF-8 count: %llu characters",
               static_cast<unsigned long long>(u8chars));

    // One value per byte at most: the array has exactly that room.
    std::unique_ptr<int32_t[]> vals(new int32_t[n > 0 ? n : 1]);
    int32_t n_vals = -1;
    rc = wv_get_char_unicode_vals(text.get(), static_cast<int32_t>(n), id, vals.get(), &n_vals);
    FUZZ_CHECK(n_vals >= 0 && static_cast<uint32_t>(n_vals) <= n, "%d code points", n_vals);

    for (uint32_t pos = 0; pos < n; pos++) {
        const int32_t len = encoding_mblen(id, text.get(), pos, n);
        FUZZ_CHECK(len >= 0 && len <= 4 && (len > 0) == (pg_check_encoding(id) == 1),
                   "character length %d at %u", len, pos);
    }
    FUZZ_CHECK(encoding_mblen(id, text.get(), n, n) == 0, "a character at the end");

    int32_t space = 0;
    if (wv_is_space_SBC_case(text.get(), n, &space, id))
        FUZZ_CHECK(space == 2 || space == 3, "space of %d bytes", space);

    int64_t est = -1, examined = -1;
    rc = wv_get_local_to_utf8_byte_num_ex(text.get(), n, id, &est, &examined);
    FUZZ_CHECK(examined >= 0 && examined <= int64_t(n) && est >= 0, "examined %lld",
               static_cast<long long>(examined));
    rc = wv_get_utf8_to_local_byte_num_ex(text.get(), n, id, &est, &examined);
    FUZZ_CHECK(examined >= 0 && examined <= int64_t(n) && est >= 0, "examined %lld",
               static_cast<long long>(examined));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    wv::ByteReader in(data, size);
    const int32_t id = in.u8() % 14;
    Caps caps;
    caps.low = in.u8();
    caps.high = in.u8();
    const std::string_view rest = in.rest();
    const std::string text(rest.data() != nullptr ? rest.data() : "", rest.size());

    check_counters(id, text);
    const auto &all = cptest::conversions();
    for (const Conv &c : all) {
        if (!applies(c, id))
            continue;
        Res full;
        check(c, id_for(c, id), text, caps, full);
        if (!cptest::ran(full) || full.out.empty())
            continue;
        // And back: the output goes through every converter that reads it.
        for (const Conv &b : all) {
            if (b.from != c.to || !applies(b, id))
                continue;
            Res back;
            check(b, id_for(b, id), full.out, caps, back);
        }
    }
    return 0;
}
