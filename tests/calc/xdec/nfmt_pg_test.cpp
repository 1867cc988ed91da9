// TO_CHAR and TO_NUMBER for decimals against PostgreSQL's to_char(numeric)
// and to_number over the elements both know (the committed table of
// tools/fixtures/pg_to_char_num.sh, C locale). Known differences, each
// folded before the comparison:
// - overflow: PostgreSQL keeps the digit layout ("###.##"); the library
//   fills the whole field with '#';
// - a negative value that rounds to zero: PostgreSQL drops its sign
//   ("  .00" for -0.004 under 9.99), the library keeps it;
// - $: PostgreSQL writes it at the front of the field, the library right
//   in front of the first digit;
// - EEEE: PostgreSQL writes a lower-case e, does not renormalise a mantissa
//   that rounds up to 10, and keeps no blank for a third exponent digit;
// - FM with a trailing MI, S or PR of a negative value: PostgreSQL drops
//   fraction zeros in front of the sign ("1.5-", "<604.>"); the library
//   drops only zeros that end the text ("1.50-" under FM9.99MI);
// - to_number: PostgreSQL reads leniently (trailing blanks of MI and PR);
//   the library refuses trailing blanks, so those texts are not read back.
//   Under FM formats PostgreSQL reads "3,317.24" as 3317.2: not compared;
// - a zero under V: the library writes the digits after V ("   00" under
//   99V99), PostgreSQL a single '0'; below 1 the library writes the F
//   digits after V with their leading zeros ("  -01" for -0.008),
//   PostgreSQL the scaled integer ("   -1").
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include "wv/xdec_cast.h"
#include "wv/xdec_fmt.h"
#include "wv_test.h"
#include "xdec_support.h"

namespace
{

using xdtest::dec;

std::string strip(std::string s, const char *drop)
{
    s.erase(std::remove_if(s.begin(), s.end(), [&](char c) { return strchr(drop, c) != nullptr; }),
            s.end());
    return s;
}

std::string upper(std::string s)
{
    for (char &c : s)
        if (c == 'e')
            c = 'E';
    return s;
}

TEST(NumFormatPg, ToCharAndToNumber)
{
    const std::string path =
        std::string(wvtest::source_dir()) + "/tests/calc/xdec/fixtures/pg_to_char_num.tsv";
    std::ifstream in(path);
    ASSERT_TRUE(in.good()) << path;
    std::string line;
    int rows = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream ls(line);
        std::string value, format, pg, pg_back;
        std::getline(ls, value, '\t');
        std::getline(ls, format, '\t');
        std::getline(ls, pg, '\t');
        std::getline(ls, pg_back, '\t');
        ASSERT_GE(pg.size(), 2u) << line;
        pg = pg.substr(1, pg.size() - 2);
        rows++;
        const xdec x = dec(value);
        char out[NFMT_OUT_MAX];
        ASSERT_EQ(xdec_to_char_with_fmt(nullptr, &x, out, format.data(),
                                        static_cast<uint32_t>(format.size()), nullptr),
                  0)
            << line;
        std::string ours = out;
        const std::string where =
            value + " under " + format + ": ours [" + ours + "] PostgreSQL [" + pg + "]";
        if (pg.find('#') != std::string::npos) {
            EXPECT_EQ(ours, std::string(ours.size(), '#')) << where;
            EXPECT_FALSE(ours.empty()) << where;
            continue;
        }
        if (x.sign == XDEC_SIGN_NEG && format.rfind("FM", 0) == 0 &&
            format.find_first_of("PMS", 2) != std::string::npos)
            continue;
        const xdec one = dec("1");
        xdec mag;
        xdec_abs(&x, &mag);
        if (format.find('V') != std::string::npos && xdec_cmp(&mag, &one) < 0)
            continue;
        std::string a = ours, b = pg;
        if (x.sign == XDEC_SIGN_NEG && pg.find_first_of("-<") == std::string::npos) {
            std::replace(a.begin(), a.end(), '-', ' ');
            std::replace(a.begin(), a.end(), '<', ' ');
            std::replace(a.begin(), a.end(), '>', ' ');
            a = strip(a, " +-");
            b = strip(b, " +-");
        }
        if (format.find('V') != std::string::npos && strip(pg, " ") == "0")
            continue;
        if (format.find('$') != std::string::npos) {
            a = strip(a, "$ ");
            b = strip(b, "$ ");
        }
        if (format.find("EEEE") != std::string::npos) {
            if (b.find("10.") != std::string::npos || b.find("10e") != std::string::npos)
                continue; // not renormalised by PostgreSQL
            a = strip(a, " ");
            b = strip(upper(b), " ");
        }
        EXPECT_EQ(a, b) << where;
        if (pg_back.empty() || pg_back == "ERR" || ours.back() == ' ' || format.rfind("FM", 0) == 0)
            continue;
        xdec back;
        const int32_t rc =
            char_to_dec_with_fmt(nullptr, out, static_cast<uint16_t>(strlen(out)), format.data(),
                                 static_cast<uint16_t>(format.size()), &back, nullptr);
        ASSERT_EQ(rc, 0) << where;
        const xdec want = dec(pg_back);
        EXPECT_EQ(xdec_cmp(&back, &want), 0) << where << " PostgreSQL read " << pg_back;
    }
    EXPECT_GT(rows, 1000);
}

} // namespace
