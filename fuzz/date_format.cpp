// Fuzz target of the date format models: format texts through the compiler
// (whatever compiles writes a value within its longest output and reads the
// rest of the input without leaving it), and date texts through the fast
// readers of both families and the general reader, which stay in bounds and,
// when a fast reader and the general reader both accept a text, agree on
// the fields; the general reader's one pass over numeric formats agrees
// with its element readers.
// Input: a selector byte, then the text.
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "fuzz_check.h"
#include "wv/calc_var.h"
#include "wv/mem_heap.h"
#include "wv/wvtime_fmt.h"

namespace
{

const char *const kFast[] = {"YYYY-MM-DD",
                             "YYYY-DD-MM",
                             "MM-DD-YYYY",
                             "MM-YYYY-DD",
                             "DD-MM-SYYYY",
                             "DD-YYYY-MM",
                             "HH:MI:SS",
                             "SS:MI:HH",
                             "YYYY-MM-DD HH24:MI:SS",
                             "SYYYY-MM-DD HH12:MI:SS.FF6",
                             "YYYYMMDD",
                             "YYYYMMDD HH24:MI:SS",
                             "YYYY-MM-DD  HH:MI:SS.*"};

// Numeric formats the general reader may take in one pass; with a leading
// FM (which reads nothing) they go through the element readers instead.
const char *const kOnePass[] = {"YYYY-MM-DD\"T\"HH24:MI:SS.FF6",
                                "DD\"T\"MM\"T\"YYYY",
                                "YYYYMMDDHH24MISS",
                                "DD/MM/YYYY-HH24:MI",
                                "MM-YYYY\"t\"DD",
                                "HH24:MI:SS.FF3",
                                "YYYY\"T\"MM",
                                "YYYY.MM.DD HH24"};

struct Fields {
    int32_t y = 0, m = 0, d = 0, h = 0, mi = 0, s = 0, f = 0;
};

// The length-bounded fast reader of the format's layout.
int32_t fast(const dfm *f, const char *t, uint32_t n, Fields *o)
{
    uint32_t rest = 0;
    switch (f->fast_layout) {
    case 1:
        return char_to_date_fast_01_with_alen(t, n, &o->y, &o->m, &o->d, &rest, f);
    case 2:
        return char_to_date_fast_02_with_alen(t, n, &o->y, &o->m, &o->d, f);
    case 3:
        return char_to_date_fast_03_with_alen(t, n, &o->y, &o->m, &o->d, f);
    case 4:
        return char_to_date_fast_04_with_alen(t, n, &o->y, &o->m, &o->d, f);
    case 5:
        return char_to_date_fast_05_with_alen(t, n, &o->y, &o->m, &o->d, f);
    case 6:
        return char_to_date_fast_06_with_alen(t, n, &o->y, &o->m, &o->d, f);
    case 7:
        return char_to_date_fast_07_with_alen(t, n, &o->h, &o->mi, &o->s);
    case 8:
        return char_to_date_fast_08_with_alen(t, n, &o->h, &o->mi, &o->s);
    case 9:
        return char_to_date_fast_09_with_alen(t, n, &o->y, &o->m, &o->d, &o->h, &o->mi, &o->s, f);
    case 10:
        return char_to_date_fast_10_with_alen(t, n, f->fast_ff_code, &o->y, &o->m, &o->d, &o->h,
                                              &o->mi, &o->s, &o->f, f);
    case 11:
        return char_to_date_fast_11_with_alen(t, n, &o->y, &o->m, &o->d, f);
    case 12:
        return char_to_date_fast_12_with_alen(t, n, &o->y, &o->m, &o->d, &o->h, &o->mi, &o->s, f);
    default:
        return -1;
    }
}

void nul_fast(const dfm *f, const char *t)
{
    Fields o;
    switch (f->fast_layout) {
    case 1:
        char_to_date_fast_01(t, &o.y, &o.m, &o.d, f);
        break;
    case 2:
        char_to_date_fast_02(t, &o.y, &o.m, &o.d, f);
        break;
    case 3:
        char_to_date_fast_03(t, &o.y, &o.m, &o.d, f);
        break;
    case 4:
        char_to_date_fast_04(t, &o.y, &o.m, &o.d, f);
        break;
    case 5:
        char_to_date_fast_05(t, &o.y, &o.m, &o.d, f);
        break;
    case 6:
        char_to_date_fast_06(t, &o.y, &o.m, &o.d, f);
        break;
    case 7:
        char_to_date_fast_07(t, &o.h, &o.mi, &o.s);
        break;
    case 8:
        char_to_date_fast_08(t, &o.h, &o.mi, &o.s);
        break;
    case 9:
        char_to_date_fast_09(t, &o.y, &o.m, &o.d, &o.h, &o.mi, &o.s, f);
        break;
    case 10:
        char_to_date_fast_10(t, f->fast_ff_code, &o.y, &o.m, &o.d, &o.h, &o.mi, &o.s, &o.f, f);
        break;
    case 11:
        char_to_date_fast_11(t, &o.y, &o.m, &o.d, f);
        break;
    case 12:
        char_to_date_fast_12(t, &o.y, &o.m, &o.d, &o.h, &o.mi, &o.s, f);
        break;
    default:
        break;
    }
}

int32_t general(const dfm *f, const char *t, uint32_t n, Fields *o)
{
    dfm slow = *f;
    slow.fast_layout = -1;
    int16_t zone = 1000;
    return char_to_date_simple_low(t, n, 26, &slow, &o->y, &o->m, &o->d, &o->h, &o->mi, &o->s,
                                   &o->f, &zone, 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    global_calc_var.compatible_mode = 0;
    global_calc_var.hh_is_hh24 = 0;
    wvtime_init_date_str();
    const uint8_t sel = data[0];
    const uint32_t n = static_cast<uint32_t>(size - 1);
    std::vector<char> text(data + 1, data + size); // exact size
    std::string nul(text.begin(), text.end());
    mem_heap *heap =
        mem_heap_create_low(nullptr, nullptr, nullptr, 8192, nullptr, __FILE__, __LINE__, 0);
    if (heap == nullptr)
        return 0;
    if (sel & 0x80) {
        // The text is a format.
        const int16_t mode = static_cast<int16_t>(sel % 3);
        dfm *f = nullptr;
        if (parse_date_fmt_lang_with_len_low(nullptr, text.data(), n, heap, sel & 0x10 ? 0 : 1,
                                             (sel >> 2) & 3, 6, '.', mode, &f) == 0) {
            // The longest output by the nodes (dfm_char_get_len compiles in
            // plain mode, which refuses the MySQL pseudo-elements).
            int32_t len = f->lead_len;
            for (const dfm_node *node = f->first; node != nullptr; node = node->next) {
                dfm_get_len_by_dfm_elem(f->english, f->native_sel, 6, node, &len);
                len += node->text_len;
            }
            if (mode != DFM_MODE_MYSQL && (n == 0 || memchr(text.data(), 0, n) == nullptr)) {
                int32_t plain = 0;
                FUZZ_CHECK(dfm_char_get_len(nullptr, sel & 0x10 ? 0 : 1, (sel >> 2) & 3, 6, '.',
                                            nul.c_str(), &plain) == 0 ||
                               mode == DFM_MODE_STANDARD,
                           "a compiled format has no longest output");
            }
            dfm_set_msec(f, 6);
            wvtime v{};
            wvtime_encode(&v, -4712 + static_cast<int32_t>(sel) * 37, 1 + sel % 12, 1 + sel % 28,
                          sel % 24, sel % 60, sel % 60, 123456789, sel & 1 ? 1000 : -779);
            if (n == 0 || memchr(text.data(), 0, n) == nullptr) {
                std::vector<char> out(static_cast<size_t>(len) + 1);
                const int32_t rc = dfm_char_get(&v, f, out.data());
                if (rc == 0)
                    FUZZ_CHECK(strlen(out.data()) <= static_cast<size_t>(len), "longer than %d",
                               len);
            }
            Fields o;
            general(f, text.data(), n, &o);
        }
    } else {
        dfm *f = nullptr;
        const char *fmt = kFast[sel % (sizeof kFast / sizeof kFast[0])];
        FUZZ_CHECK(parse_date_fmt_low(nullptr, fmt, heap, 9, '.', &f) == 0, "fixed format");
        Fields a, b;
        const int32_t ra = fast(f, text.data(), n, &a);
        const int32_t rb = general(f, text.data(), n, &b);
        nul_fast(f, nul.c_str());
        wvtime v{};
        char_to_date_simple_with_alen(text.data(), n, f, 26, &v, 0);
        char_to_date_simple(nul.c_str(), f, 26, &v);
        // The fixed readers judge no values (the encoder does): fields that
        // form no value, like a day 0 from "+5+5", are not compared.
        const bool valid = wvtime_date_validate(a.y, a.m, a.d) == 0 &&
                           wvtime_time_validate(a.h, a.mi, a.s, a.f) == 0;
        if (ra == 0 && rb == 0 && valid && f->fast_layout != 7 && f->fast_layout != 8) {
            FUZZ_CHECK(a.y == b.y && a.m == b.m && a.d == b.d && a.h == b.h && a.mi == b.mi &&
                           a.s == b.s && (f->fast_layout != 10 || a.f == b.f),
                       "fast %d-%d-%d %d:%d:%d.%d general %d-%d-%d %d:%d:%d.%d (%s)", a.y, a.m, a.d,
                       a.h, a.mi, a.s, a.f, b.y, b.m, b.d, b.h, b.mi, b.s, b.f, fmt);
        }
        // The one-pass reading and the element readers agree. FM's own empty
        // literal refuses leading punctuation that the format's lead takes,
        // so only texts starting with a digit (all the one pass can take)
        // are compared.
        const char *one = kOnePass[(sel >> 3) % (sizeof kOnePass / sizeof kOnePass[0])];
        dfm *p = nullptr, *q = nullptr;
        FUZZ_CHECK(parse_date_fmt_low(nullptr, one, heap, 9, '.', &p) == 0 &&
                       parse_date_fmt_low(nullptr, (std::string("FM") + one).c_str(), heap, 9, '.',
                                          &q) == 0,
                   "fixed format");
        Fields c, e;
        const int32_t rc = general(p, text.data(), n, &c);
        const int32_t re = general(q, text.data(), n, &e);
        FUZZ_CHECK(
            n == 0 || text[0] < '0' || text[0] > '9' ||
                (rc == re && (rc != 0 || (c.y == e.y && c.m == e.m && c.d == e.d && c.h == e.h &&
                                          c.mi == e.mi && c.s == e.s && c.f == e.f))),
            "one pass %d %d-%d-%d %d:%d:%d.%d, element readers %d %d-%d-%d %d:%d:%d.%d (%s)", rc,
            c.y, c.m, c.d, c.h, c.mi, c.s, c.f, re, e.y, e.m, e.d, e.h, e.mi, e.s, e.f, one);
    }
    mem_heap_free(nullptr, heap);
    return 0;
}
