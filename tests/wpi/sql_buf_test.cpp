// The statement's SQL buffer: its sizes, and keyword quoting that leaves
// literals, quoted identifiers and comments alone in every form the server
// knows, and steps over whole double-byte characters.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "alloc_fault.h"
#include "start_util.h"
#include "wpi/stmt/stmt_hndl.h"
#include "wv/wpi_mem_track.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_mdl.h"
#include "wpi/core/wpi_stmt.h"
#include "wv/wpi.h"
#include "wv/wv_codepage.h"

namespace sql_buf_test
{
namespace
{

// Each test gets a statement on an unconnected connection and a keyword table registered under the
// service name KWTEST, freed again in TearDown.
class WpiSqlBuf : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_EQ(wpi_alloc_env(&env_), WSQL_SUCCESS);
        dhcon h = nullptr;
        ASSERT_EQ(wpi_alloc_con(env_, &h), WSQL_SUCCESS);
        con_ = static_cast<wpi_con *>(h);
        stmt_ = wpi_alloc_stmt_low(con_);
        ASSERT_NE(stmt_, nullptr);
        // Entries are trimmed of blanks and matched without regard to case ("comment " and "USER"
        // both quote); the 33-letter word is listed, yet the case with that word in SQL expects it
        // left as it is.
        wpi_mdl_set_key_words("KWTEST",
                              "level, comment ,USER,\t,"
                              "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFG",
                              1);
        table_ = wpi_mdl_find_key_words("KWTEST");
        ASSERT_NE(table_, nullptr);
    }
    void TearDown() override
    {
        // The table is freed before the statement, connection and environment, then the library is
        // shut down, so the next test starts from nothing.
        wpi_mdl_free_key_words_hash("KWTEST", 1);
        wpi_clear_stmt_rt_info(stmt_);
        wpi_free_stmt_low(stmt_);
        EXPECT_EQ(wpi_free_con(con_), WSQL_SUCCESS);
        EXPECT_EQ(wpi_free_env(env_), WSQL_SUCCESS);
        wpitest::shut_down_fully();
    }
    // Copies sql into the statement with the table's keywords quoted, reading it in code_page, and
    // returns the cached text; 70000 is the result every succeeding call in this file expects.
    std::string quote(const std::string &sql, int32_t code_page = PG_UTF8)
    {
        stmt_->local_code = code_page;
        EXPECT_EQ(wpi_stmt_cache_sql_kw(stmt_, sql.data(), sql.size(), table_), 70000);
        return std::string(stmt_->sql);
    }

    dhenv env_ = nullptr;
    wpi_con *con_ = nullptr;
    wpi_stmt *stmt_ = nullptr;
    const wpi_kw_table *table_ = nullptr;
};

TEST_F(WpiSqlBuf, KeywordQuoting)
{
    struct Case {
        const char *name;
        std::string in;
        std::string out;
        int32_t code_page;
    };
    const Case cases[] = {
        {"words and a literal", "select level, name from t where comment = 'level'",
         "select \"LEVEL\", name from t where \"COMMENT\" = 'level'", PG_UTF8},
        {"quoted identifier and doubled quotes",
         "select \"level\", \"a\"\"level\" from t where x = 'it''s level'",
         "select \"level\", \"a\"\"level\" from t where x = 'it''s level'", PG_UTF8},
        {"last word", "select a from Level", "select a from \"LEVEL\"", PG_UTF8},
        {"a word right before a quote", "select level'x'", "select level'x'", PG_UTF8},
        {"a word of 33 letters", "select abcdefghijklmnopqrstuvwxyzabcdefg from t",
         "select abcdefghijklmnopqrstuvwxyzabcdefg from t", PG_UTF8},
        {"line comment", "select a -- it's the level\nfrom level",
         "select a -- it's the level\nfrom \"LEVEL\"", PG_UTF8},
        {"slash comment", "select a // it's the level\nfrom level",
         "select a // it's the level\nfrom \"LEVEL\"", PG_UTF8},
        {"block comment with a quote", "select /* it's level */ level",
         "select /* it's level */ \"LEVEL\"", PG_UTF8},
        {"unterminated block comment", "select /* level", "select /* level", PG_UTF8},
        {"escaped quote", "select 'it\\'s level', level", "select 'it\\'s level', \"LEVEL\"",
         PG_UTF8},
        {"q-quoted literal", "select q'[it's level]', level", "select q'[it's level]', \"LEVEL\"",
         PG_UTF8},
        {"q-quoted with a plain delimiter", "select Q'#it's level#' user",
         "select Q'#it's level#' \"USER\"", PG_UTF8},
        {"unterminated literal", "select 'level, level", "select 'level, level", PG_UTF8},
        {"word of multibyte letters", "select \xE4\xB8\xADlevel from t",
         "select \xE4\xB8\xADlevel from t", PG_UTF8},
        {"GBK trail byte that is a backslash", "select '\x81\x5C' , level",
         "select '\x81\x5C' , \"LEVEL\"", PG_GBK},
        {"GBK trail byte that is '@'", "select a\x81\x40level from t",
         "select a\x81\x40level from t", PG_GBK},
        {"GB18030 four-byte character", "select level\x81\x30\x81\x30 from t",
         "select level\x81\x30\x81\x30 from t", PG_GB18030},
        {"a word right after a quoted identifier", "select \"t\"level, 'x'level",
         "select \"t\"level, 'x'level", PG_UTF8},
        {"empty", "", "", PG_UTF8},
    };
    // A listed word is quoted and upper-cased only when it stands alone ("level" becomes
    // "\"LEVEL\""). A word touching a quote, a quoted identifier or a multibyte letter is left
    // alone. Nothing changes inside literals, q-quoted literals or any of the three comment forms,
    // even unterminated ones that run to the end.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(quote(c.in, c.code_page), c.out);
    }
}

TEST_F(WpiSqlBuf, LookupFindsEveryListedWordWhateverItsBytes)
{
    // Words of every byte value the scan can hand over, listed and looked up
    // in another case: the lookup's fold must be the table's.
    wpi_kw_table table;
    memset(&table, 0, sizeof table);
    table.n_buckets = WPI_KW_BUCKETS;
    // Skips the separators the list splits on; every other byte value from 1 to 255 forms a
    // three-byte word "a?z".
    for (int c = 1; c < 256; ++c) {
        if (c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;
        std::string w = "a" + std::string(1, static_cast<char>(c)) + "z";
        wpi_mdl_set_key_words_low(&table, w.c_str());
        // probe is a writable copy: the lookup upper-cases it in place, which the next check sees
        // as 'A' in its first byte.
        char probe[8];
        snprintf(probe, sizeof probe, "%s", w.c_str());
        EXPECT_TRUE(wpi_key_word_get(&table, probe)) << c;
        EXPECT_EQ(probe[0], 'A');
    }
    char absent[] = "aqq";
    EXPECT_FALSE(wpi_key_word_get(&table, absent));
    // The table lives on the stack, so its nodes are freed here by walking each bucket's chain
    // through wpi_mem_mgmt.
    for (auto &b : table.buckets) {
        while (b != nullptr) {
            wpi_kw_node *next = b->next;
            di_free(&wpi_mem_mgmt, b);
            b = next;
        }
    }
}

TEST_F(WpiSqlBuf, BufferSizes)
{
    struct Case {
        size_t len;
        const wpi_kw_table *table;
        bool inline_buf;
        uint32_t cap;
    };
    // The capacity is the length times 1.3, truncated: 198 gives 257 and 300 gives 390, while 197
    // gives 256, which the 256-byte inline buffer holds, with or without a keyword table.
    for (const Case &c : {Case{197, nullptr, true, 256}, Case{198, nullptr, false, 257},
                          Case{300, nullptr, false, 390}, Case{197, table_, true, 256}}) {
        SCOPED_TRACE(c.len);
        // Each case starts from the inline buffer, so an earlier heap buffer cannot supply the
        // capacity.
        wpi_stmt_sql_to_inline(stmt_);
        std::string sql(c.len, 'x');
        ASSERT_EQ(wpi_stmt_cache_sql_kw(stmt_, sql.data(), sql.size(), c.table), 70000);
        EXPECT_EQ(stmt_->sql == stmt_->sql_inline, c.inline_buf);
        EXPECT_EQ(stmt_->sql_cap, c.cap);
        EXPECT_EQ(std::string(stmt_->sql), sql);
    }
    // A prepare gives a heap buffer above 1,024 bytes back, keeps a smaller one.
    std::string big(1000, 'y');
    ASSERT_EQ(wpi_stmt_cache_sql_kw(stmt_, big.data(), big.size(), nullptr), 70000);
    // 1000 * 1.3 = 1300, above 1,024, so the prepare below releases it; 700 * 1.3 = 910 stays
    // under and is kept.
    EXPECT_EQ(stmt_->sql_cap, 1300u);
    stmt_reset_for_prepare(stmt_);
    EXPECT_EQ(stmt_->sql, stmt_->sql_inline);
    big.assign(700, 'y');
    ASSERT_EQ(wpi_stmt_cache_sql_kw(stmt_, big.data(), big.size(), nullptr), 70000);
    stmt_reset_for_prepare(stmt_);
    EXPECT_NE(stmt_->sql, stmt_->sql_inline);
    EXPECT_EQ(stmt_->sql_cap, 910u);
}

TEST_F(WpiSqlBuf, QuotingGrowsPastTheFirstEstimate)
{
    std::string in, out;
    for (int i = 0; i < 300; ++i) {
        in += "level ";
        out += "\"LEVEL\" ";
    }
    // 300 "level " make 1,800 input bytes and 2,700 output bytes, past the first estimate of 1,800
    // * 1.3 = 2,340, so the buffer must grow during the scan.
    EXPECT_EQ(quote(in), out);
    EXPECT_GE(stmt_->sql_cap, out.size());

    // A long text of keywords grows in a few large steps, not one copy per
    // 256 bytes.
    in.clear();
    out.clear();
    for (int i = 0; i < 200000; ++i) {
        in += "a level ";
        out += "a \"LEVEL\" ";
    }
    allocfault::fail_at(1000000); // counts the allocations, fails none
    // 200,000 pairs give 1,600,000 input bytes and 2,000,000 output bytes; fewer than 8
    // allocations means each growth is large.
    EXPECT_EQ(quote(in), out);
    EXPECT_LT(allocfault::seen(), 8);
    allocfault::disarm();
}

TEST_F(WpiSqlBuf, FailuresKeepTheBuffer)
{
    std::string sql(400, 'z');
    {
        // Failing allocation 0 refuses the first heap buffer; the statement keeps its inline
        // 256-byte buffer.
        allocfault::Scope at(0);
        EXPECT_EQ(wpi_stmt_cache_sql_kw(stmt_, sql.data(), sql.size(), nullptr),
                  WPI_ERR_OUT_OF_MEMORY);
    }
    EXPECT_EQ(stmt_->sql, stmt_->sql_inline);
    EXPECT_EQ(stmt_->sql_cap, 256u);
    // A growth during the scan fails: WPI_ERR_OUT_OF_MEMORY, the caller drops the text.
    std::string many;
    for (int i = 0; i < 100; ++i)
        many += "level ";
    {
        // "level " 100 times is 600 bytes with a first estimate of 780, but the quoted text needs
        // 900, so allocation 1 is the growth during the scan.
        allocfault::Scope at(1);
        EXPECT_EQ(wpi_stmt_cache_sql_kw(stmt_, many.data(), many.size(), table_),
                  WPI_ERR_OUT_OF_MEMORY);
    }
    // A text past the 32-bit capacity is refused before anything is read.
    EXPECT_EQ(wpi_stmt_cache_sql_kw(stmt_, "x", 4000000000ULL, nullptr), WPI_ERR_OUT_OF_MEMORY);
}

TEST_F(WpiSqlBuf, ConnectionKeywordTableFollowsItsService)
{
    // wpi_stmt_cache_sql picks the keyword table by the connection's service name: KWTEST quotes
    // "user", while a name with no table leaves it as it is.
    strcpy(con_->svc.name, "KWTEST");
    ASSERT_EQ(wpi_stmt_cache_sql(stmt_, "select user"), 70000);
    EXPECT_STREQ(stmt_->sql, "select \"USER\"");
    strcpy(con_->svc.name, "OTHER");
    ASSERT_EQ(wpi_stmt_cache_sql(stmt_, "select user"), 70000);
    EXPECT_STREQ(stmt_->sql, "select user");
}

} // namespace
} // namespace sql_buf_test
