// The client lexer over arbitrary text under every option: no sanitizer
// report, the words' source spans give the text back whole, and the joined
// words and the backquote form honour their capacities.
#include <stdint.h>
#include <string.h>

#include <string>

#include "fuzz_check.h"
#include "wv/wv_codepage.h"
#include "wvclientlex/clex_lex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 200000)
        return 0;
    const uint8_t opt = data[0];
    // The entries take NUL-terminated text: it ends at the first NUL.
    std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    text.resize(strlen(text.c_str()));
    static const int32_t kPages[4] = {0, PG_GBK, PG_UTF8, PG_GB18030};
    char area[8192];
    mem_heap *heap = clex_mem_heap_create_fast(nullptr, area, sizeof area);
    FUZZ_CHECK(heap != nullptr, "no heap");
    sqlword_lst *lst = nullptr;
    uint32_t n_const = 0;
    clex_err err{};
    int32_t ok = clex_get_word_lst_low(nullptr, heap, text.c_str(), opt & 1, kPages[(opt >> 1) & 3],
                                       (opt >> 3) & 1, (opt >> 4) & 1, &lst, &n_const, &err);
    FUZZ_CHECK(lst != nullptr, "no list");
    if (ok) {
        std::string spans;
        uint32_t count = 0, consts = 0;
        for (const sqlword *w = lst->first; w != nullptr; w = w->next) {
            uint32_t off, len;
            clex_word_src(w, &off, &len);
            FUZZ_CHECK(off == spans.size() && off + uint64_t{len} <= text.size(),
                       "word at %u+%u after %zu of %zu", off, len, spans.size(), text.size());
            spans.append(text, off, len);
            FUZZ_CHECK(w->text[CLEX_WORD_LEN(w)] == '\0', "word not terminated");
            const uint32_t t = CLEX_WORD_TYPE(w);
            FUZZ_CHECK(t <= CLEX_WORD_COMMENT, "type %u", t);
            if (t == CLEX_WORD_COMMENT || t == CLEX_WORD_HEX || t == CLEX_WORD_EXP)
                FUZZ_CHECK(CLEX_WORD_LEN(w) == len && memcmp(w->text, text.data() + off, len) == 0,
                           "type %u word differs from its source", t);
            consts += t >= CLEX_WORD_INT && t <= CLEX_WORD_STRING;
            ++count;
        }
        FUZZ_CHECK(spans == text, "the words cover %zu of %zu bytes", spans.size(), text.size());
        FUZZ_CHECK(count == lst->count && consts == n_const, "counts %u/%u %u/%u", count,
                   lst->count, consts, n_const);
        // Joined into a buffer one byte short of what it needs: refused.
        uint64_t need = 1;
        for (const sqlword *w = lst->first; w != nullptr; w = w->next)
            need += CLEX_WORD_LEN(w);
        if (need <= 300000) {
            std::string out(need, '\x7f');
            FUZZ_CHECK(clex_get_sql_by_word_lst(lst, out.data(), uint32_t(need)) == 1, "join");
            FUZZ_CHECK(clex_get_sql_by_word_lst(lst, out.data(), uint32_t(need - 1)) == 0,
                       "join past its capacity");
        }
    } else {
        FUZZ_CHECK(err.code != 0, "failure without a code");
    }
    clex_mem_heap_free(nullptr, heap);
    // The backquote form within a capacity taken from the input.
    const uint32_t cap = static_cast<uint32_t>(text.size()) * ((opt >> 5) + 1) / 4 + 1;
    std::string out(cap + 16, '\x7f');
    if (clex_get_word_lst_with_bquote(text.c_str(), out.data(), cap) == 1)
        FUZZ_CHECK(strlen(out.c_str()) < cap, "backquote form past its capacity");
    for (uint32_t k = cap; k < cap + 16; ++k)
        FUZZ_CHECK(out[k] == '\x7f', "byte %u past the capacity written", k);
    return 0;
}
