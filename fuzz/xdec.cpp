// Fuzz target of the decimal and floating-point readers: stored decimal
// forms, decimal text and double text, as they come from rows, messages and
// literals. Whatever a reader accepts must be a well-formed value that every
// operation takes without harm and that reads back through its own text.
// Input: a byte choosing the reader (and the decimal character), the bytes.
#include <math.h>
#include <stdint.h>
#include <string.h>

#include "base/codec.h"
#include "fuzz_check.h"
#include "wv/num_text.h"
#include "wv/xdec.h"

namespace
{

void check_well_formed(const xdec &v, const char *what)
{
    uint8_t rec[XDEC_REC_MAX_LEN];
    uint16_t n = 0;
    (void)xdec_write_to_rec(&v, rec, &n);
    FUZZ_CHECK(xdec_validate(rec, n) == 0, "%s gave a malformed form", what);
    FUZZ_CHECK(v.value[v.len] == 0, "%s left no zero byte", what);
}

void check_text_round_trip(const xdec &v)
{
    char t[XDEC_TEXT_MAX];
    uint32_t n = 0;
    FUZZ_CHECK(xdec_to_char(&v, t, sizeof t, &n) == 0, "text of a value");
    xdec back;
    FUZZ_CHECK(xdec_from_char(&back, t, n) == 0, "own text refused: %s", t);
    FUZZ_CHECK(xdec_cmp(&back, &v) == 0, "own text read back differs: %s", t);
}

// Every operation with a second value; results must be well formed. A
// that is not a well-formed form (what xdec_move_from_nrec lets through:
// digit bytes in range, the layout unchecked) is still read safely, but
// what keeps its bytes need not be well formed.
void exercise(const xdec &a, const xdec &b, bool a_valid)
{
    xdec r;
    int32_t (*ops[])(const xdec *, const xdec *, xdec *) = {xdec_add, xdec_sub, xdec_mul, xdec_div,
                                                            xdec_mod};
    for (auto op : ops) {
        if (op(&a, &b, &r) == 0)
            check_well_formed(r, "an operation");
    }
    for (int32_t scale : {-5, 0, 3, 40}) {
        if (xdec_round(&a, 0, scale, &r) == 0)
            check_well_formed(r, "rounding");
    }
    int64_t i = 0;
    (void)xdec_get_dec_int64(&a, 18, 2, &i);
    uint64_t u = 0;
    (void)xdec_get_ulint64(&a, &u);
    int32_t code = 0;
    (void)xdec_get_double(&a, &code, 1);
    r = a;
    xdec_trunc_scale(&r);
    xdec_neg(&a, &r);
    xdec_neg(&r, &r);
    if (!a_valid)
        return;
    r = a;
    xdec_trunc_scale(&r);
    check_well_formed(r, "truncation");
    xdec_neg(&a, &r);
    xdec_neg(&r, &r);
    FUZZ_CHECK(xdec_cmp(&r, &a) == 0, "double negation changed the value");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    wv::ByteReader in(data, size);
    const uint8_t mode = in.u8();
    if (in.failed())
        return 0;
    std::string_view rest = in.rest();
    const auto *bytes = reinterpret_cast<const uint8_t *>(rest.data());
    const uint16_t len = static_cast<uint16_t>(rest.size() > 0xFFFF ? 0xFFFF : rest.size());
    const char dec_char = (mode & 0x10) != 0 ? ',' : '.';
    switch (mode % 4) {
    case 0: {
        // A stored form, alone and against a fixed value.
        xdec v;
        const int32_t code = xdec_move_from_nrec(&v, bytes, len);
        const bool valid = xdec_validate(bytes, len) == 0;
        if (valid)
            FUZZ_CHECK(code == 0, "a valid form was refused");
        if (code != 0)
            return 0;
        uint8_t rec[XDEC_REC_MAX_LEN];
        uint16_t n = 0;
        (void)xdec_write_to_rec(&v, rec, &n);
        FUZZ_CHECK(n == len && memcmp(rec, bytes, n) == 0,
                   "a read form did not come back unchanged");
        if (valid)
            check_text_round_trip(v);
        xdec seven;
        (void)xdec_from_int64(&seven, -7, 255);
        exercise(v, seven, valid);
        exercise(seven, v, true);
        exercise(v, v, valid);
        break;
    }
    case 1: {
        // Two stored forms split by the first byte.
        if (rest.empty())
            return 0;
        const size_t cut = bytes[0] % rest.size();
        xdec a, b;
        if (xdec_move_from_nrec(&a, bytes + 1, static_cast<uint16_t>(cut)) != 0 ||
            xdec_move_from_nrec(&b, bytes + 1 + cut,
                                static_cast<uint16_t>(rest.size() - 1 - cut)) != 0)
            return 0;
        exercise(a, b, xdec_validate(bytes + 1, static_cast<uint16_t>(cut)) == 0);
        break;
    }
    case 2: {
        xdec v;
        const int32_t code = xdec_from_char_with_nls(&v, rest.data(), len, dec_char);
        if (code != 0)
            return 0;
        check_well_formed(v, "reading decimal text");
        check_text_round_trip(v);
        break;
    }
    default: {
        double d = 0;
        const int32_t code = wv_double_from_char_with_nls(rest.data(), len, &d, 1, dec_char);
        if (code != 0 || isinf(d))
            return 0;
        char t[32];
        const int32_t n = wv_double_to_shortest_decimal_buf(dec_char, t, d);
        double back = 0;
        FUZZ_CHECK(wv_double_from_char_with_nls(t, static_cast<uint32_t>(n), &back, 1, dec_char) ==
                       0,
                   "own shortest text refused: %s", t);
        FUZZ_CHECK(memcmp(&back, &d, sizeof d) == 0, "shortest text read back differs: %s", t);
        xdec v;
        (void)xdec_from_double(&v, d);
        break;
    }
    }
    return 0;
}
