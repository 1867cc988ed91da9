// Fuzz target of the keyword quoting scan over application SQL texts.
// Input: one byte choosing the statement's code page, then the text. The
// scan must stay within the text, keep its length promise (two bytes a
// quoted word), and be idempotent: a second pass over its own output changes
// nothing, which fails when quoting joined or split a literal, identifier or
// comment.
#include <stdint.h>
#include <string.h>

#include <string>

#include "fuzz_check.h"
#include "wpi/core/wpi_mdl.h"
#include "wpi/core/wpi_stmt.h"

namespace
{

const int32_t kCodePages[] = {1, 2, 3, 5, 6, 8, 10};

struct Fixture {
    wpi_kw_table table;
    wpi_stmt stmt;
    Fixture()
    {
        wpi_init_key_mark_array();
        memset(&table, 0, sizeof table);
        table.n_buckets = WPI_KW_BUCKETS;
        wpi_mdl_set_key_words_low(&table, "level,comment,user,q,n,select,from,a,x");
        memset(&stmt, 0, sizeof stmt);
        stmt.usable = 1;
        stmt.sql = stmt.sql_inline;
        stmt.sql_cap = WPI_STMT_SQL_INLINE;
    }
};

std::string quote(Fixture &f, const std::string &in)
{
    int32_t r = wpi_stmt_cache_sql_kw(&f.stmt, in.data(), in.size(), &f.table);
    FUZZ_CHECK(r == 70000, "result %d", r);
    size_t n = strlen(f.stmt.sql);
    FUZZ_CHECK(n <= f.stmt.sql_cap, "%zu bytes in a buffer of %u", n, f.stmt.sql_cap);
    return std::string(f.stmt.sql, n);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Fixture f;
    if (size < 1)
        return 0;
    f.stmt.local_code = kCodePages[data[0] % (sizeof kCodePages / sizeof kCodePages[0])];
    // A terminator inside the text ends it for the scan as for strlen.
    std::string in(reinterpret_cast<const char *>(data + 1), size - 1);
    in = in.substr(0, strnlen(in.c_str(), in.size()));
    std::string once = quote(f, in);
    FUZZ_CHECK(once.size() >= in.size() && (once.size() - in.size()) % 2 == 0, "%zu bytes from %zu",
               once.size(), in.size());
    std::string twice = quote(f, once);
    FUZZ_CHECK(twice == once, "%s", "a second pass changed the text");
    wpi_stmt_sql_to_inline(&f.stmt);
    return 0;
}
