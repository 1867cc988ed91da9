// The constants-to-parameters rewrite, the marker count and the quote
// replacement over arbitrary text: no sanitizer report, the values as many
// as their descriptions and data say, and the rewritten text lexing to
// exactly one marker per value.
#include <stdint.h>
#include <string.h>

#include <string>

#include "fuzz_check.h"
#include "wpi/stmt/c2p.h"
#include "wv/wpi_mem_track.h"
#include "wv/wv_codepage.h"
#include "wvclientlex/clex_lex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 100000)
        return 0;
    const uint8_t opt = data[0];
    std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    // The library reads C strings, so the text is cut at its first NUL byte; everything after it
    // is never seen.
    text.resize(strlen(text.c_str()));
    static const int32_t kPages[4] = {PG_UTF8, PG_GBK, PG_GB18030, PG_UTF8};
    // Bits 0-1 and 2-3 each index kPages, where index 3 repeats UTF-8; bits 4, 5 and 6 become 0/1
    // flags; bit 7 gives 1, otherwise -1. Example: opt 0x85 picks PG_GBK twice, flags 0, 0, 0,
    // then 1.
    c2p_settings s{kPages[opt & 3],         kPages[(opt >> 2) & 3],  uint8_t((opt >> 4) & 1),
                   uint8_t((opt >> 5) & 1), uint8_t((opt >> 6) & 1), (opt >> 7) ? 1 : -1};
    c2p_info c;
    wpi_init_c2p_info(&c, s);
    uint16_t rc = wpi_gen_c2p_sql(&c, text.c_str());
    FUZZ_CHECK(rc == kC2pDone || rc == kC2pNotRewritten || rc == kC2pFailed, "result %u", rc);
    if (rc == kC2pDone) {
        // Each extracted value gets a 13-byte description.
        FUZZ_CHECK(c.desc_len == 13 * c.n_vals, "%u descriptions for %u values", c.desc_len,
                   c.n_vals);
        uint32_t off = 0;
        // The data is a run of 2-byte lengths, each followed by that many bytes, and the walk must
        // end exactly at data_len. Example: the values "ab" and "" take 2+2+2 = 6 bytes.
        for (uint32_t i = 0; i < c.n_vals; ++i) {
            FUZZ_CHECK(off + 2 <= c.data_len, "value %u past the data", i);
            int16_t n;
            memcpy(&n, c.data + off, 2);
            FUZZ_CHECK(n >= 0 && off + 2 + uint32_t(n) <= c.data_len, "value %u length %d", i, n);
            off += 2 + uint32_t(n);
        }
        FUZZ_CHECK(off == c.data_len, "data %u of %u", off, c.data_len);
        FUZZ_CHECK(strlen(c.sql) == c.sql_len, "text length");
        if (!s.fe) {
            // The rewritten text holds one marker per value and no other.
            char area[8192];
            mem_heap *heap = clex_mem_heap_create_fast(nullptr, area, sizeof area);
            sqlword_lst *lst = nullptr;
            uint32_t nc = 0;
            int32_t ok = clex_get_word_lst_low(nullptr, heap, c.sql, s.escape, s.local_code, 0, 0,
                                               &lst, &nc);
            FUZZ_CHECK(ok == 1, "the rewritten text does not lex: %s", c.sql);
            uint32_t markers = 0;
            // A marker counts only as a one-character OTHER word holding '?'; a '?' inside a
            // longer word is not counted.
            for (const sqlword *w = lst->first; w != nullptr; w = w->next)
                markers += CLEX_WORD_TYPE(w) == CLEX_WORD_OTHER && CLEX_WORD_LEN(w) == 1 &&
                           w->text[0] == '?';
            FUZZ_CHECK(markers == c.n_vals, "%u markers for %u values", markers, c.n_vals);
            clex_mem_heap_free(nullptr, heap);
        }
    }
    // The parameter count and the quote replacement run on the original text, whatever the rewrite
    // returned.
    wpi_free_c2p_ptrs(&c);
    uint32_t count;
    int32_t kind;
    wpi_count_params(text.c_str(), s.escape, s.local_code, &count, &kind, nullptr, nullptr);
    char *out = nullptr;
    if (wpi_quote_replace_text(text.c_str(), s.escape, s.local_code, &out) == 0) {
        FUZZ_CHECK(out != nullptr, "no text");
        // The replaced text is owned by the caller and is released through the same memory
        // manager.
        di_free(&wpi_mem_mgmt, out);
    }
    return 0;
}
