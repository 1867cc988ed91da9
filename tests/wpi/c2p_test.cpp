// The constants-to-parameters rewrite, the client-side marker count and the
// quote replacement, on texts alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wpi/stmt/c2p.h"
#include "wv/wpi_err.h"
#include "wv/wpi_mem_track.h"
#include "wv/wv_codepage.h"
#include "wv/xdec.h"

namespace c2p_test
{
namespace
{

// One value taken out of a rewrite, as its type code and its text; equality compares both, so a
// table row fails when either the type or the printed value differs.
struct Val {
    int32_t type;
    std::string shown; // the value as text: integers and doubles printed, DEC as text
    bool operator==(const Val &o) const { return type == o.type && shown == o.shown; }
};

// Lets gtest print a mismatching value as "type:text" in its failure messages.
std::ostream &operator<<(std::ostream &os, const Val &v)
{
    return os << v.type << ":" << v.shown;
}

// The outcome of one rewrite call: the return code, the text to send, and the values decoded in
// the order they were added.
struct Rewrite {
    uint16_t rc;
    std::string sql;
    std::vector<Val> vals;
};

// Both code pages are UTF-8 and the remaining fields hold the listed defaults; each test copies
// this and changes a single field.
c2p_settings plain()
{
    return c2p_settings{PG_UTF8, PG_UTF8, 0, 0, 0, -1};
}

// Runs the rewrite and decodes its buffers. The descriptor holds 13 bytes per value, with the
// int32 type at offset 1. The data holds, for each value, a 2-byte length n followed by n bytes.
// For example, values of 4 and 1 bytes move the offset to 6 and then 9, and 9 must equal data_len.
Rewrite rewrite(const std::string &sql, c2p_settings s = plain())
{
    c2p_info c;
    // The info must be initialised before generation; it is released at the end whatever code the
    // generation returns.
    wpi_init_c2p_info(&c, s);
    Rewrite r;
    r.rc = wpi_gen_c2p_sql(&c, sql.c_str());
    if (r.rc == kC2pDone) {
        r.sql = c.sql;
        uint32_t off = 0;
        for (uint32_t i = 0; i < c.n_vals; ++i) {
            int32_t type;
            // The buffers carry no alignment guarantee, so each field is copied out with memcpy
            // rather than read through a cast pointer.
            memcpy(&type, c.desc + 13 * i + 1, 4);
            int16_t n;
            memcpy(&n, c.data + off, 2);
            const uint8_t *b = c.data + off + 2;
            // Moves past the length prefix and its bytes to reach the next value.
            off += 2 + static_cast<uint32_t>(n);
            std::string shown;
            // Type 7 is read as a 4-byte integer, 8 as an 8-byte integer, 11 as a double, 9 as a
            // DEC record, and 18 as bytes shown in hex; any other type is taken as raw text.
            if (type == 7) {
                int32_t v;
                memcpy(&v, b, 4);
                shown = std::to_string(v);
            } else if (type == 8) {
                int64_t v;
                memcpy(&v, b, 8);
                shown = std::to_string(v);
            } else if (type == 11) {
                double v;
                memcpy(&v, b, 8);
                // std::to_string prints a double with six decimals, which is why the table expects
                // "1000.000000" for 1e3.
                shown = std::to_string(v);
            } else if (type == 9) {
                xdec x;
                // The DEC record of n bytes is converted and then printed as text; both steps must
                // return 0, so a malformed record shows up as a failure.
                EXPECT_EQ(xdec_move_from_nrec(&x, b, static_cast<uint16_t>(n)), 0);
                char t[80];
                uint32_t l = 0;
                EXPECT_EQ(xdec_to_char(&x, t, sizeof t, &l), 0);
                shown.assign(t, l);
            } else if (type == 18) {
                // Two uppercase digits per byte. This is why "0x123" shows as "0123": the odd
                // digit count gives two bytes, the first one 0x01.
                static const char *hex = "0123456789ABCDEF";
                for (int k = 0; k < n; ++k) {
                    shown.push_back(hex[b[k] >> 4]);
                    shown.push_back(hex[b[k] & 15]);
                }
            } else {
                // Strings, and the DATE and INTERVAL literals kept as text, are compared byte for
                // byte.
                shown.assign(reinterpret_cast<const char *>(b), static_cast<size_t>(n));
            }
            r.vals.push_back({type, shown});
        }
        // The values must fill the data exactly. The descriptor must be 13 bytes per value, so two
        // values give a desc_len of 26.
        EXPECT_EQ(off, c.data_len);
        EXPECT_EQ(13 * c.n_vals, c.desc_len);
    }
    // Released on every return code, including kC2pFailed and kC2pNotRewritten.
    wpi_free_c2p_ptrs(&c);
    return r;
}

using V = std::vector<Val>;

// The rewrite's cases as one table: text and settings into the text sent
// and its values, or the reason it is not rewritten.
TEST(C2p, Rewrite)
{
    // Variants of the plain settings, each with one field changed: integers as DEC, backslash
    // escapes, and the two rebuild modes.
    c2p_settings dec = plain();
    dec.int_as_dec = 1;
    c2p_settings esc = plain();
    esc.escape = 1;
    c2p_settings m0 = plain(), m1 = plain();
    m0.rebuild_mode = 0;
    m1.rebuild_mode = 1;
    struct Case {
        const char *what;
        std::string sql;
        c2p_settings s;
        uint16_t rc;
        const char *sent;
        V vals;
    } const cases[] = {
        {"the first example",
         "SELECT * FROM t WHERE a = 10 AND b = 'x'",
         plain(),
         kC2pDone,
         "SELECT * FROM t WHERE a = ? AND b = ?",
         {{7, "10"}, {2, "x"}}},
        {"minus taken into the value",
         "UPDATE t SET a = -5",
         plain(),
         kC2pDone,
         "UPDATE t SET a = ?",
         {{7, "-5"}}},
        {"minus of an expression stays",
         "UPDATE t SET a = b - 5",
         plain(),
         kC2pDone,
         "UPDATE t SET a = b - ?",
         {{7, "5"}}},
        {"a compared minus stays with its number",
         "UPDATE t SET a = 5 WHERE -1 = 1 AND c = 2",
         plain(),
         kC2pDone,
         "UPDATE t SET a = ? WHERE -1 = 1 AND c = ?",
         {{7, "5"}, {7, "2"}}},
        {"comparison of constants stays",
         "SELECT * FROM t WHERE 1 = 1 AND c = 2",
         plain(),
         kC2pDone,
         "SELECT * FROM t WHERE 1 = 1 AND c = ?",
         {{7, "2"}}},
        {"ORDER BY and LIMIT stay",
         "SELECT * FROM t ORDER BY 2 LIMIT 10",
         plain(),
         kC2pDone,
         "SELECT * FROM t ORDER BY 2 LIMIT 10",
         {}},
        {"TOP stays", "SELECT TOP 5 * FROM t", plain(), kC2pNotRewritten, "", {}},
        {"date and interval literals",
         "INSERT INTO t VALUES (DATE '2020-01-01', INTERVAL '1' DAY)",
         plain(),
         kC2pDone,
         "INSERT INTO t VALUES (?, ?)",
         {{2, "DATE ' 2020-01-01 '"}, {2, "INTERVAL ' 1 ' DAY"}}},
        {"a literal at the end of the text",
         "SELECT 1 FROM t WHERE d = DATE '2020-01-01'",
         plain(),
         kC2pDone,
         "SELECT ? FROM t WHERE d = ?",
         {{7, "1"}, {2, "DATE ' 2020-01-01 '"}}},
        {"WITH is not rewritten",
         "WITH x AS (SELECT 1) SELECT * FROM x",
         plain(),
         kC2pNotRewritten,
         "",
         {}},
        {"a parenthesis first", "(SELECT 1)", plain(), kC2pNotRewritten, "", {}},
        {"1e3 as DOUBLE", "SELECT 1e3", plain(), kC2pDone, "SELECT ?", {{11, "1000.000000"}}},
        {"1e3 as DEC", "SELECT 1e3", dec, kC2pDone, "SELECT ?", {{9, "1.0E3"}}},
        {"20 digits as DEC",
         "SELECT 12345678901234567890",
         plain(),
         kC2pDone,
         "SELECT ?",
         {{9, "1.234567890123456789E19"}}},
        {"BIGINT", "SELECT 4294967296", plain(), kC2pDone, "SELECT ?", {{8, "4294967296"}}},
        {"integers as DEC", "SELECT -7", dec, kC2pDone, "SELECT -?", {{9, "7"}}},
        {"hexadecimal, one byte", "SELECT 0x1F", plain(), kC2pDone, "SELECT ?", {{18, "1F"}}},
        {"hexadecimal, odd digits", "SELECT 0x123", plain(), kC2pDone, "SELECT ?", {{18, "0123"}}},
        {"two statements",
         "INSERT INTO t VALUES (1); UPDATE t SET a = 'q'",
         plain(),
         kC2pDone,
         "INSERT INTO t VALUES (?); UPDATE t SET a = ?",
         {{7, "1"}, {2, "q"}}},
        {"no constants", "SELECT a FROM t", plain(), kC2pNotRewritten, "", {}},
        {"markers already there",
         "SELECT a FROM t WHERE b = ? AND c = 1",
         plain(),
         kC2pNotRewritten,
         "",
         {}},
        {"named marker already there",
         "SELECT a FROM t WHERE b = :x AND c = 1",
         plain(),
         kC2pNotRewritten,
         "",
         {}},
        {"quoted identifiers kept",
         "SELECT \"a b\" FROM t WHERE c = 'it''s'",
         plain(),
         kC2pDone,
         "SELECT \"a b\" FROM t WHERE c = ?",
         {{2, "it's"}}},
        {"kept literal from its source under escapes",
         "SELECT 'a\\\\' FROM t ORDER BY 'a\\\\'",
         esc,
         kC2pDone,
         "SELECT ? FROM t ORDER BY 'a\\\\'",
         {{2, "a\\"}}},
        {"rebuild mode 0: one blank per run",
         "SELECT  a /* c */\n FROM t WHERE b=1",
         m0,
         kC2pDone,
         "SELECT a FROM t WHERE b=?",
         {{7, "1"}}},
        {"rebuild mode 1: a blank after each word",
         "SELECT a FROM t WHERE b=-1",
         m1,
         kC2pDone,
         "SELECT a FROM t WHERE b = ? ",
         {{7, "-1"}}},
        {"ROWNUM comparison kept",
         "SELECT a FROM t WHERE ROWNUM <= 10 AND b = 3",
         plain(),
         kC2pDone,
         "SELECT a FROM t WHERE ROWNUM <= 10 AND b = ?",
         {{7, "3"}}},
        {"EXPLAIN", "EXPLAIN SELECT 1", plain(), kC2pDone, "EXPLAIN SELECT ?", {{7, "1"}}},
        {"unterminated literal fails", "SELECT 'x", plain(), kC2pFailed, "", {}},
    };
    // ASSERT stops at the first case whose return code differs. Cases that are not rewritten leave
    // the text and values empty, so only kC2pDone cases check them.
    for (const Case &k : cases) {
        Rewrite r = rewrite(k.sql, k.s);
        ASSERT_EQ(r.rc, k.rc) << k.what;
        if (k.rc != kC2pDone)
            continue;
        EXPECT_EQ(r.sql, k.sent) << k.what;
        EXPECT_EQ(r.vals, k.vals) << k.what;
    }
}

// Field encryption: markers " :<?> ", decimals as text with their minus.
TEST(C2p, FieldEncryption)
{
    c2p_settings fe = plain();
    // With fe set, each constant becomes a " :<?> " marker. That is why "= " followed by the
    // marker shows two blanks.
    fe.fe = 1;
    Rewrite r = rewrite("SELECT a FROM t WHERE b = -1.5 AND c = 'x'", fe);
    ASSERT_EQ(r.rc, kC2pDone);
    EXPECT_EQ(r.sql, "SELECT a FROM t WHERE b =  :<?>  AND c =  :<?> ");
    // The decimal -1.5 is sent as a type 2 text with its minus, not as a number.
    EXPECT_EQ(r.vals, (V{{2, "-1.5"}, {2, "x"}}));
}

// A string over 8,188 bytes after conversion, and invalid UTF-8 into another
// code page, fail the rewrite; the caller takes the ordinary road.
TEST(C2p, ValueRefusals)
{
    // 8,188 bytes is the last accepted length; one byte more fails the whole rewrite.
    EXPECT_EQ(rewrite("SELECT '" + std::string(8188, 'a') + "'").rc, kC2pDone);
    EXPECT_EQ(rewrite("SELECT '" + std::string(8189, 'a') + "'").rc, kC2pFailed);
    c2p_settings gb = plain();
    gb.svr_code = PG_GB18030;
    // E4 B8 AD is one complete three-byte UTF-8 character and converts into GB18030. The same
    // bytes cut to two cannot be converted.
    EXPECT_EQ(rewrite("SELECT '\xE4\xB8\xAD'", gb).rc, kC2pDone);
    EXPECT_EQ(rewrite("SELECT '\xE4\xB8'", gb).rc, kC2pFailed);
    // A short text that grows past a kilobyte in the server's code page:
    // 400 Thai characters are 1,200 bytes of UTF-8.
    c2p_settings thai = plain();
    // In this single-byte local code page each 0xA1 byte converts to three UTF-8 bytes: 400 × 3 =
    // 1,200.
    thai.local_code = PG_ISO_8859_11;
    Rewrite t = rewrite("SELECT '" + std::string(400, '\xA1') + "'", thai);
    ASSERT_EQ(t.rc, kC2pDone);
    ASSERT_EQ(t.vals.size(), 1u);
    EXPECT_EQ(t.vals[0].shown.size(), 1200u);
    c2p_info c;
    wpi_init_c2p_info(&c, plain());
    // A direct add of a value whose conversion fails reports WPI_ERR_CONVERT instead of storing
    // it.
    EXPECT_EQ(wpi_c2p_add_val(&c, "x", 1u | (0u << 24)), WPI_ERR_CONVERT);
    wpi_free_c2p_ptrs(&c);
}

// Markers counted on the client: named markers once each in a block, every
// time outside one; errors for a marker after a colon and long names.
TEST(C2p, CountMarkers)
{
    // Success here is 70000. Inside a block a repeated :a counts once (three markers give 2);
    // outside one each occurrence counts (3). A "?" and a named marker together count 2.
    struct Case {
        const char *sql;
        int32_t rc;
        uint32_t count;
        int32_t kind;
    } const cases[] = {
        {"begin x := :a + :b + :a; end;", 70000, 2, 0},
        {"update t set x = :a, y = :b, z = :a", 70000, 3, 4},
        {"select ? from t where a = :x", 70000, 2, 1},
        {"select a from t where b = :?", WPI_ERR_LEXICAL, 0, 1},
        {"select a from t where b = ::x", 70000, 0, 1},
        {"insert into t values (:\"My Name\")", 70000, 1, 2},
        {"select ':a', \"?\" from t", 70000, 0, 1},
        {"call p(:new.x)", 70000, 0, 28},
        {"select 'x", WPI_ERR_LEXICAL, 0, 0},
    };
    for (const Case &k : cases) {
        // Preset to values the call would not produce, so unwritten outputs would show; they are
        // only checked on success.
        uint32_t count = 99;
        int32_t kind = -1;
        EXPECT_EQ(wpi_count_params(k.sql, 0, 0, &count, &kind, nullptr, nullptr), k.rc) << k.sql;
        if (k.rc == 70000) {
            EXPECT_EQ(count, k.count) << k.sql;
            EXPECT_EQ(kind, k.kind) << k.sql;
        }
    }
    uint32_t count;
    int32_t kind;
    // A marker name of 129 characters is refused as an invalid parameter.
    EXPECT_EQ(wpi_count_params(("select :" + std::string(129, 'n')).c_str(), 0, 0, &count, &kind,
                               nullptr, nullptr),
              WPI_ERR_INVALID_PARAMETER);
    // The server's escape setting decides whether the quote after the
    // backslash ends the literal.
    EXPECT_EQ(wpi_count_params("select 'a\\' , ?", 1, 0, &count, &kind, nullptr, nullptr),
              WPI_ERR_LEXICAL);
    EXPECT_EQ(wpi_count_params("select 'a\\' , ?", 0, 0, &count, &kind, nullptr, nullptr), 70000);
    EXPECT_EQ(count, 1u);
    std::vector<std::string> names;
    // Callback that collects each reported name from its pointer and length.
    auto keep = [](void *arg, uint32_t, const char *n, uint32_t l) {
        static_cast<std::vector<std::string> *>(arg)->emplace_back(n, l);
    };
    // ":A" is not reported after ":a", so the list ends with the two names "a" and "B".
    EXPECT_EQ(wpi_count_params("declare begin :a := :B; :A := 1; end;", 0, 0, &count, &kind, keep,
                               &names),
              70000);
    EXPECT_EQ(names, (std::vector<std::string>{"a", "B"}));
}

// Quote replacement: double-quoted text becomes string literals through
// the one literal writer; literals already there stay as written.
TEST(C2p, QuoteReplace)
{
    struct Case {
        const char *sql;
        uint8_t escape;
        int32_t cp;
        const char *want;
    } const cases[] = {
        {"SELECT \"it's\", 'a''b' FROM t", 0, 0, "SELECT 'it''s', 'a''b' FROM t"},
        {"SELECT \"say \"\"hi\"\"\"", 0, 0, "SELECT 'say \"hi\"'"},
        {"SELECT \"a\\b\"", 1, 0, "SELECT 'a\\\\b'"},
        {"SELECT \"a\\b\"", 0, 0, "SELECT 'a\\b'"},
        // A GBK character whose trail byte is a backslash is no backslash.
        {"SELECT \"\x95\x5C\"", 1, PG_GBK, "SELECT '\x95\x5C'"},
        {"SELECT q'[x]' /* \"c\" */", 0, 0, "SELECT q'[x]' /* \"c\" */"},
    };
    for (const Case &k : cases) {
        char *out = nullptr;
        // On success the result is allocated and must be released with di_free on wpi_mem_mgmt.
        ASSERT_EQ(wpi_quote_replace_text(k.sql, k.escape, k.cp, &out), 0) << k.sql;
        EXPECT_STREQ(out, k.want) << k.sql;
        di_free(&wpi_mem_mgmt, out);
    }
    char *out = nullptr;
    // An unterminated double-quoted text fails lexically and leaves the output pointer null.
    EXPECT_EQ(wpi_quote_replace_text("SELECT \"open", 0, 0, &out), WPI_ERR_LEXICAL);
    EXPECT_EQ(out, nullptr);
}

} // namespace
} // namespace c2p_test
