// Fuzz target of the multibyte text routines: arbitrary bytes in each
// character set walked, counted, copied, compared, case-mapped, reversed,
// padded and searched, each from a heap block of exactly its size, so that
// a read or write past a given length is a sanitizer report.
// Input: a settings byte (set, extended letters, case rule), a pattern
// length byte, a count byte, then the text; the pattern is the text's tail.
#include <stdint.h>
#include <string.h>

#include <memory>
#include <vector>

#include "base/codec.h"
#include "fuzz_check.h"
#include "wv/calc_var.h"
#include "wv/mbs.h"
#include "wv/mbs_pad.h"
#include "wv/mbs_search.h"

namespace
{

// Copies into a heap block of exactly n bytes with no terminator, so any read past n is a
// sanitizer report; for n of 0 the block is still a valid non-null pointer.
std::unique_ptr<char[]> exact(const uint8_t *p, size_t n)
{
    std::unique_ptr<char[]> b(new char[n]);
    if (n != 0)
        memcpy(b.get(), p, n);
    return b;
}

// Each counter and walker over the text must stay within its n bytes; k serves as the character
// count or offset to walk.
void walkers(const char *t, uint32_t n, uint32_t k)
{
    uint32_t tail = 0;
    const uint32_t whole = wv_mbstrlen_end(t, n, &tail);
    FUZZ_CHECK(tail <= 4 && tail <= n, "tail %u of %u", tail, n);
    FUZZ_CHECK(wv_mbstrlen_ex(t, n) == whole, "two counts");
    uint32_t vc = 0, vb = 0;
    const int32_t rc = wv_mbget_valid_chars(t, n, &vc, &vb);
    // The return code is 0 exactly when every byte belongs to a valid character.
    FUZZ_CHECK(vb <= n && (rc == 0) == (vb == n), "valid bytes %u of %u", vb, n);
    // n + 1 slots cover the most starts a text of n bytes can have; the recorded starts must
    // strictly increase and never pass n.
    std::vector<int32_t> starts(n + 1);
    uint32_t count = 0;
    wv_mbstrlen_cposition_ex(t, n, starts.data(), &count);
    FUZZ_CHECK(count <= n, "starts");
    for (uint32_t i = 1; i < count; ++i)
        FUZZ_CHECK(starts[i] > starts[i - 1] && starts[i] <= static_cast<int32_t>(n), "order");
    const int32_t off = wv_mbget_byte_offset(t, n, k);
    FUZZ_CHECK(off >= -1 && off <= static_cast<int32_t>(n), "offset");
    FUZZ_CHECK(wv_mbget_bytelen(t, n, static_cast<int32_t>(k)) <= n, "bytelen");
    uint32_t left = 0;
    const char *p = wv_mbsninc_ex(t, n, static_cast<int32_t>(k), &left);
    FUZZ_CHECK(p == nullptr || (p >= t && p <= t + n && left <= n), "walk");
    uint32_t taken = 0;
    p = wv_mbsninc_count_ex(t, n, static_cast<int32_t>(k / 2), static_cast<int32_t>(k), &taken);
    FUZZ_CHECK(p == nullptr || (p >= t && p + taken <= t + n), "skip and take");
    p = wv_mbsinc_ex(t, n);
    FUZZ_CHECK(p == nullptr || (p > t && p < t + n), "inc");
    (void)wv_translate_from_str_has_mb(t, n);
    // Samples positions in steps of 1 + n / 16: n = 40 gives step 3, so q = 0, 3, ..., 39, 14
    // positions; below 16 bytes every position is tried. A character read backwards is at most 6
    // bytes and never reaches before the text start.
    for (uint32_t q = 0; q <= n; q += 1 + n / 16) {
        const int32_t r = char_get_alen_reverse(t, q);
        FUZZ_CHECK(r >= 0 && r <= static_cast<int32_t>(q) && r <= 6, "reverse length %d at %u", r,
                   q);
    }
    int32_t b = 0, adv = 0;
    // k % n needs a nonzero n, so the boundary and flag calls run only on non-empty text.
    if (n > 0) {
        (void)wv_next_char_start_ex(t, static_cast<int32_t>(n), static_cast<int32_t>(k % n), &b);
        FUZZ_CHECK(b >= 0 && b <= static_cast<int32_t>(n), "boundary");
        (void)wv_char_start(t, static_cast<int32_t>(n), static_cast<int32_t>(k % n), &adv);
        FUZZ_CHECK(adv >= 0 && adv <= static_cast<int32_t>(n), "advance");
        std::unique_ptr<uint8_t[]> flags(new uint8_t[n]);
        (void)wv_mbstrlen_cflag_arr(t, static_cast<int32_t>(n), flags.get());
    }
}

void copiers(const char *t, uint32_t n, uint32_t k)
{
    // The destination holds n + 1 bytes, one more than any copy of the text should need.
    std::unique_ptr<char[]> dst(new char[n + 1]);
    uint32_t bytes = 0, chars = 0, over = 0;
    (void)wv_mbcpy_chars(t, n, k, dst.get(), n, &bytes, &chars);
    FUZZ_CHECK(bytes <= n && chars <= k, "copy");
    uint32_t w = 0;
    int32_t cut = 0;
    (void)wv_mbsubstr_end(t, n, k / 3, k, dst.get(), &w, &cut);
    FUZZ_CHECK(w <= n, "substring");
    (void)wv_mbgetstr_end(t, n, k, dst.get(), &bytes, &over);
    FUZZ_CHECK(bytes + over <= n, "getstr");
    // Case mapping writes in place, so it runs on a private copy; the lowering then runs on the
    // upper-cased text.
    std::unique_ptr<char[]> m = exact(reinterpret_cast<const uint8_t *>(t), n);
    uint32_t done = 0;
    wv_mbsupper_low(m.get(), n, &done);
    FUZZ_CHECK(done <= n, "upper");
    wv_mbslower_low(m.get(), n, &done);
    std::unique_ptr<char[]> r = exact(reinterpret_cast<const uint8_t *>(t), n);
    // A refused reversal must leave its copy byte-identical to the input.
    if (wv_mbsrev_ex(r.get(), n) == nullptr)
        FUZZ_CHECK(memcmp(r.get(), t, n) == 0, "refused reversal changed the text");
    (void)wv_mbsrev_with_compatible_mode(r.get(), n);
    uint32_t len = 0, pad = 0, cols = 0;
    int32_t split = 0;
    (void)wv_mbstr_get_valid_bytes_with_blank(t, n, k % 4, &len, &pad, 2);
    (void)wv_lpad_calc_str_display_len(t, n, 0, k, &cols, &bytes, &split);
    FUZZ_CHECK(bytes <= n, "display");
    const char *tp = t;
    uint32_t tl = n;
    trim_left(nullptr, t, n / 2, &tp, &tl);
    FUZZ_CHECK(tp >= t && tp + tl == t + n, "trim");
    uint32_t cl = n;
    // The currency length is checked only when the call reports a match, and must then lie within
    // the text and within 10 bytes.
    if (nls_get_l_currency_with_check(t, &cl, 0))
        FUZZ_CHECK(cl <= n && cl <= 10, "currency");
}

// Swapping the operands of the case-insensitive compare must flip the sign and keep equality.
void comparers(const char *a, const char *b, uint32_t n)
{
    const int32_t x = wv_mbsncmp_ncs(a, b, n), y = wv_mbsncmp_ncs(b, a, n);
    FUZZ_CHECK((x > 0) == (y < 0) && (x == 0) == (y == 0), "antisymmetry %d %d", x, y);
    (void)wv_mbsncmp_ncs_ex(a, b, n);
    (void)wv_mbsncmp_ex(a, static_cast<int32_t>(n), b, static_cast<int32_t>(n), n);
}

// Positions are 1-based, so a match of m bytes at pos must satisfy pos + m - 1 <= n; both values
// of the case flag are tried, and the array search may report at most the 4 slots it is given.
void searches(const char *t, int32_t n, const char *p, int32_t m, int32_t k)
{
    int32_t pos = 0;
    for (int32_t cf : {0, 1}) {
        if (wv_strbmncmp(t, n, p, m, &pos, k, cf))
            FUZZ_CHECK(pos >= 1 && pos + m - 1 <= n, "bm position");
        if (wv_mbshiftor_ncmp(t, n, p, m, &pos, k, cf))
            FUZZ_CHECK(pos >= 1 && pos + m - 1 <= n, "shift-or position");
        int32_t out[4];
        FUZZ_CHECK(wv_strbmncmp_arrex(t, n, p, m, out, 4, cf) <= 4, "capacity");
    }
    (void)wv_get_occur_num(t, n, p, m);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    wv::ByteReader r(data, size);
    const uint8_t settings = r.u8();
    const uint8_t plen = r.u8();
    const uint8_t count = r.u8();
    if (r.failed())
        return 0;
    const size_t n = r.left();
    const uint8_t *text = r.bytes(n);
    // The global settings are saved here and restored at the end, with the character function
    // tables rebuilt both times, because those tables depend on the settings and the next input
    // must start from the same state.
    const calc_var saved = global_calc_var;
    // Settings byte 45 (0b101101) gives char_code 0, extended letters 1, case sensitive 1, and
    // compatible_mode 2; compatible_mode is always 0 or 2, taken from bit 5.
    global_calc_var.char_code = settings % 3;
    global_calc_var.ext_case_letters = (settings >> 2) & 1;
    global_calc_var.case_sensitive = (settings >> 3) & 1;
    global_calc_var.compatible_mode = (settings >> 4) & 2;
    wv_init_mb_char_fun();
    wv_init_mb_char_fun_ex();

    std::unique_ptr<char[]> t = exact(text, n);
    const uint32_t un = static_cast<uint32_t>(n);
    walkers(t.get(), un, count);
    copiers(t.get(), un, count);
    // The pattern is the text's last m bytes, with m clipped to the text length; the comparers get
    // the first m bytes against it.
    const size_t m = plen < n ? plen : n;
    std::unique_ptr<char[]> p = exact(text + (n - m), m);
    if (m > 0) {
        std::unique_ptr<char[]> head = exact(text, m);
        comparers(head.get(), p.get(), static_cast<uint32_t>(m));
    }
    // The search count 1 + count % 4 always lies between 1 and 4.
    searches(t.get(), static_cast<int32_t>(n), p.get(), static_cast<int32_t>(m), 1 + count % 4);

    global_calc_var = saved;
    wv_init_mb_char_fun();
    wv_init_mb_char_fun_ex();
    return 0;
}
