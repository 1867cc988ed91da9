// Reads "<form> <p> <s> <operand>" lines and prints "<code> <result>" for
// each, through the cast front door: t text to DEC(p, s), i int64 to
// DEC(p, s), n text to INT (DEC first, so that rounding to an integer is
// seen), d int64 to DATE.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "wv/dop_cast.h"
#include "wv/nstr.h"
#include "wv/ntype_code.h"
#include "wv/wvtime_ivl.h"
#include "wv/xdec.h"

namespace
{

// Builds a bare type descriptor from a code, a length and a precision, with every other field
// zeroed. For the DEC target, p becomes the length and s the precision, so the line "t 10 2
// 3.14159" asks for DEC(10, 2).
ntype desc(uint16_t code, uint16_t len = 0, uint16_t prec = 0)
{
    ntype t{};
    t.type = code;
    t.len = len;
    t.prec = prec;
    return t;
}

// Wraps the operand as a text value that points into the caller's string without copying it, so
// the string must outlive the cast. The flag is set to 1, as it is for the integer sources below.
void text_value(dop_data *v, const std::string &s)
{
    memset(v, 0, sizeof *v);
    v->str.flag = 1;
    v->str.len = static_cast<uint32_t>(s.size());
    v->str.data = const_cast<char *>(s.data());
}

} // namespace

int main()
{
    // The buffer is static so that 4 KiB does not sit on the stack. A longer line is split by
    // fgets, and its remainder is then parsed as a line of its own.
    static char line[4096];
    while (fgets(line, sizeof line, stdin) != nullptr) {
        char form[4] = {}, operand[1024] = {};
        unsigned p = 0, s = 0;
        // A line that does not yield all four fields is skipped with no output. The %3s and %1023s
        // widths keep the copies inside form and operand.
        if (sscanf(line, "%3s %u %u %1023s", form, &p, &s, operand) != 4)
            continue;
        dop_data src{}, dst{};
        int32_t rc = 0;
        char out[128] = {};
        std::string text(operand);
        const ntype dec = desc(NTYPE_DEC, static_cast<uint16_t>(p), static_cast<uint16_t>(s));
        switch (form[0]) {
        case 't': {
            const ntype st = desc(NTYPE_VARCHAR, 1000);
            text_value(&src, text);
            rc = dop_data_cast_ex(nullptr, nullptr, &st, &dec, &src, &dst);
            uint32_t n = 0;
            if (rc == 0)
                xdec_to_char(&dst.dec.v, out, sizeof out, &n);
            break;
        }
        case 'i': {
            const ntype st = desc(NTYPE_BIGINT, 8);
            src.i8.flag = 1;
            src.i8.v = strtoll(operand, nullptr, 10);
            rc = dop_data_cast_ex(nullptr, nullptr, &st, &dec, &src, &dst);
            uint32_t n = 0;
            if (rc == 0)
                xdec_to_char(&dst.dec.v, out, sizeof out, &n);
            break;
        }
        case 'n': {
            // The text first becomes DEC(38, 10) in mid, so the second cast is decimal to integer
            // and its rounding shows in the result. A failure in either step stops there, and that
            // step's code is printed.
            const ntype st = desc(NTYPE_VARCHAR, 1000), wide = desc(NTYPE_DEC, 38, 10),
                        it = desc(NTYPE_INT, 4);
            text_value(&src, text);
            dop_data mid{};
            rc = dop_data_cast_ex(nullptr, nullptr, &st, &wide, &src, &mid);
            if (rc == 0)
                rc = dop_data_cast_ex(nullptr, nullptr, &wide, &it, &mid, &dst);
            if (rc == 0)
                snprintf(out, sizeof out, "%d", dst.i4.v);
            break;
        }
        case 'd': {
            const ntype st = desc(NTYPE_BIGINT, 8), dt = desc(NTYPE_DATE, 3);
            src.i8.flag = 1;
            src.i8.v = strtoll(operand, nullptr, 10);
            rc = dop_data_cast_ex(nullptr, nullptr, &st, &dt, &src, &dst);
            if (rc == 0)
                wvtime_to_char(&dst.time.v, NTYPE_DATE, 0, out);
            break;
        }
        default:
            continue;
        }
        // On failure the result column is "-", so every output line still has two fields.
        printf("%d %s\n", rc, rc == 0 ? out : "-");
    }
    return 0;
}
