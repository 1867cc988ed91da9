// The SQL-literal writer against PostgreSQL: tests/wpi/oracle/sql_literal_pg.py
// had PostgreSQL read every literal the writer makes of the hostile names
// (backslashes as escapes or not, client encodings UTF8 and GBK) and
// committed what it read in sql_literal.txt. Each row must still be what the
// writer makes, and PostgreSQL must have read the name itself back.
//
// With WV_SQL_LITERAL_DUMP set to a path the test writes the literals there
// instead, for the script.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "wpi/stmt/c2p.h"
#include "wv/wv_codepage.h"
#include "wv_test.h"

namespace sql_literal_oracle_test
{
namespace
{

std::string hex(const std::string &s)
{
    static const char d[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out.push_back(d[c >> 4]);
        out.push_back(d[c & 15]);
    }
    return out.empty() ? "-" : out;
}

struct Name {
    std::string text;
    int only; // 0 any code page, else the one whose bytes the name holds
};

std::vector<Name> names()
{
    const std::string trail = "\x95\x5C"; // a GBK character whose second byte is a backslash
    return {
        {"O'Brien", 0},
        {"T\\", 0},
        {"\\", 0},
        {"a\\'--", 0},
        {"\\\\'", 0},
        {"50%", 0},
        {"a_b", 0},
        {"x--y", 0},
        {"x'; DROP TABLE t; --", 0},
        {"''", 0},
        {std::string(129, 'n'), 0},
        {"caf\xc3\xa9 \xe4\xb8\xad'", PG_UTF8},
        {trail + "'" + trail, PG_GBK},
        {trail + "\\", PG_GBK},
        {"\xd6\xd0" + trail + "_%", PG_GBK},
    };
}

std::string literal(const std::string &name, uint8_t escape, int32_t code_page)
{
    std::string out(2 * name.size() + 2, '\0');
    out.resize(wpi_sql_literal(name.data(), static_cast<uint32_t>(name.size()), escape, code_page,
                               out.data()));
    return out;
}

TEST(WpiSqlLiteralOracle, PostgresReadsEveryNameBack)
{
    std::vector<std::tuple<std::string, int, int, std::string>> rows;
    for (const Name &n : names())
        for (int esc : {0, 1})
            for (int cp : {PG_UTF8, PG_GBK})
                if (n.only == 0 || n.only == cp)
                    rows.emplace_back(hex(n.text), esc, cp,
                                      hex(literal(n.text, static_cast<uint8_t>(esc), cp)));
    if (const char *dump = getenv("WV_SQL_LITERAL_DUMP"); dump != nullptr && *dump != '\0') {
        std::ofstream out(dump);
        for (const auto &[name, esc, cp, lit] : rows)
            out << name << ' ' << esc << ' ' << cp << ' ' << lit << '\n';
        GTEST_SKIP() << "literals written to " << dump;
    }
    std::ifstream in(std::string(wvtest::source_dir()) + "/tests/wpi/oracle/sql_literal.txt");
    ASSERT_TRUE(in.good()) << "the committed table is missing";
    std::set<std::tuple<std::string, int, int>> seen;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream f(line);
        std::string name, lit, read;
        int esc = -1, cp = -1;
        f >> name >> esc >> cp >> lit >> read;
        SCOPED_TRACE(line);
        ASSERT_FALSE(f.fail());
        EXPECT_EQ(read, name) << "PostgreSQL read another value";
        seen.emplace(name, esc, cp);
        bool found = false;
        for (const auto &[n, e, c, l] : rows)
            if (n == name && e == esc && c == cp) {
                EXPECT_EQ(l, lit) << "the writer's literal changed since the table was made";
                found = true;
            }
        EXPECT_TRUE(found) << "a row of no name the test knows";
    }
    for (const auto &[n, e, c, l] : rows)
        EXPECT_EQ(seen.count({n, e, c}), 1u)
            << n << " escape " << e << " code page " << c << " has no row: run the script again";
}

} // namespace
} // namespace sql_literal_oracle_test
