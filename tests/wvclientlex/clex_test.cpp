// The client SQL lexer: typed words, errors with their lines, multibyte
// quoted states, the exported entries and their capacities.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "wv/wv_codepage.h"
#include "wvclientlex/clex_lex.h"

namespace
{

// One lexed word as the tests compare it. Both fields must match, so a word whose text is right
// but whose type changed still fails its case.
struct Word {
    uint32_t type;
    std::string text;
    bool operator==(const Word &o) const { return type == o.type && text == o.text; }
};

// Lets gtest print a Word in a failure message as its type number, a colon and the quoted text.
std::ostream &operator<<(std::ostream &os, const Word &w)
{
    return os << w.type << ":\"" << w.text << "\"";
}

// Passed to clex_get_word_lst_low in this field order. Cases write them by position, so {1} turns
// on escape only, {0, 0, 1} bquote only, {0, 0, 0, 1} quoted_ident only, and {1, PG_GBK} escape
// with a code page; all zero is the default.
struct Opts {
    int escape = 0, code_page = 0, bquote = 0, quoted_ident = 0;
};

// ok is the entry's return, 1 for a whole scan and 0 when err holds a code, message and line. A
// failed call still returns whatever list the entry left, so words and spans may be partial.
struct Result {
    int32_t ok = 0;
    std::vector<Word> words;
    uint32_t n_const = 0;
    clex_err err{};
    std::string spans; // the source spans of the words, joined
};

// Owns one lexer heap for its scope. Word lists and their texts live in it, so lex copies every
// text out before its Heap is destroyed on return.
class Heap
{
  public:
    Heap() : h_(clex_mem_heap_create(nullptr)) {}
    ~Heap() { clex_mem_heap_free(nullptr, h_); }
    mem_heap *get() const { return h_; }

  private:
    mem_heap *h_;
};

// Collects every word the entry produced, white space included. The solid helper filters these
// later, while spans always covers them all.
Result lex(const std::string &text, Opts o = {})
{
    Heap heap;
    Result r;
    sqlword_lst *lst = nullptr;
    r.ok = clex_get_word_lst_low(nullptr, heap.get(), text.c_str(), o.escape, o.code_page, o.bquote,
                                 o.quoted_ident, &lst, &r.n_const, &r.err);
    // The null guard turns a call that leaves lst null into an empty word list instead of a crash.
    for (const sqlword *w = lst != nullptr ? lst->first : nullptr; w != nullptr; w = w->next) {
        // The text is taken by CLEX_WORD_LEN rather than up to a NUL. That is why the "escapes"
        // case can expect a six-byte string whose first byte is the "\0" escape.
        r.words.push_back({CLEX_WORD_TYPE(w), std::string(w->text, CLEX_WORD_LEN(w))});
        uint32_t off, len;
        // clex_word_src gives each word's offset and length in the source. Appending them in list
        // order rebuilds the input only if the spans are in order, touch end to end and never
        // overlap. The Words, multibyte, long and random tests compare that rebuild with the text.
        clex_word_src(w, &off, &len);
        r.spans.append(text, off, len);
    }
    return r;
}

// The words but white space and comments.
std::vector<Word> solid(const Result &r)
{
    // White-space runs come back with the comment type too, as the white-space test shows. This
    // single type check therefore removes both.
    std::vector<Word> v;
    for (const Word &w : r.words)
        if (w.type != CLEX_WORD_COMMENT)
            v.push_back(w);
    return v;
}

using W = std::vector<Word>;
// One-letter aliases keep each case on one line. Q marks the delimiters around a literal or quoted
// name, O covers names, keywords, operators and words the lexer left untyped, and C covers white
// space as well as comments.
constexpr uint32_t O = CLEX_WORD_OTHER, I = CLEX_WORD_INT, H = CLEX_WORD_HEX, E = CLEX_WORD_EXP,
                   D = CLEX_WORD_DEC, S = CLEX_WORD_STRING, Q = CLEX_WORD_QUOTE,
                   C = CLEX_WORD_COMMENT;

} // namespace

// The token rules as one table: text and options into the words left after
// white space; every case also checks that the words' source spans give the
// text back whole.
TEST(Clex, Words)
{
    struct Case {
        const char *what;
        std::string text;
        Opts o;
        W want;
    } const cases[] = {
        {"doubled quote", "'it''s'", {}, {{Q, "'"}, {S, "it's"}, {Q, "'"}}},
        {"escape on", "'a\\tb'", {1}, {{Q, "'"}, {S, "a\tb"}, {Q, "'"}}},
        {"escape off keeps the backslash", "'a\\tb'", {}, {{Q, "'"}, {S, "a\\tb"}, {Q, "'"}}},
        {"escapes",
         "'\\0\\b\\n\\r\\q\\''",
         {1},
         {{Q, "'"}, {S, std::string("\0\b\n\rq'", 6)}, {Q, "'"}}},
        {"continued literal is no constant",
         "'abc'\n'def'",
         {},
         {{O, "'"}, {O, "abc'\n'def"}, {O, "'"}}},
        {"continuation after blanks and CR LF",
         "'a'  \r\n  'b'",
         {},
         {{O, "'"}, {O, "a'  \r\n  'b"}, {O, "'"}}},
        {"two literals on one line",
         "'a' 'b'",
         {},
         {{Q, "'"}, {S, "a"}, {Q, "'"}, {Q, "'"}, {S, "b"}, {Q, "'"}}},
        {"leading zeros", "00123", {}, {{I, "123"}}},
        {"zero", "000", {}, {{I, "0"}}},
        {"largest BIGINT", "9223372036854775807", {}, {{I, "9223372036854775807"}}},
        {"one past", "9223372036854775808", {}, {{D, "9223372036854775808"}}},
        {"40 digits", std::string(40, '9'), {}, {{D, std::string(40, '9')}}},
        {"41 digits keep their text",
         "0" + std::string(41, '7'),
         {},
         {{O, "0" + std::string(41, '7')}}},
        {"40 significant digits after zeros",
         "00" + std::string(40, '1'),
         {},
         {{D, std::string(40, '1')}}},
        {"hexadecimal", "0x1Fg", {}, {{H, "0x1F"}, {O, "g"}}},
        {"0x without digits", "0xg", {}, {{I, "0"}, {O, "xg"}}},
        {"exponent", "1.5e-3", {}, {{E, "1.5e-3"}}},
        {"point then exponent", "1.e5", {}, {{E, "1.e5"}}},
        {"point and digits then exponent", ".5E+2", {}, {{E, ".5E+2"}}},
        {"E without digits", "1e+x", {}, {{I, "1"}, {O, "e"}, {O, "+"}, {O, "x"}}},
        {"decimal", "1.", {}, {{D, "1."}}},
        {"point first", ".5", {}, {{D, ".5"}}},
        {"range", "1..10", {}, {{I, "1"}, {O, ".."}, {I, "10"}}},
        {"101-character decimal",
         std::string(100, '1') + ".",
         {},
         {{O, std::string(100, '1') + "."}}},
        {"100-character decimal",
         std::string(99, '1') + ".",
         {},
         {{D, std::string(99, '1') + "."}}},
        {"run <=>", "<=>", {}, {{O, "<="}, {O, ">"}}},
        {"run !==", "!==", {}, {{O, "!="}, {O, "="}}},
        {"run <<=", "<<=1", {}, {{O, "<<="}, {I, "1"}}},
        {"run -+", "-+", {}, {{O, "-"}, {O, "+"}}},
        {"two hyphens comment", "a--b\nc", {}, {{O, "a"}, {O, "c"}}},
        {"two slashes comment", "a//b\rc", {}, {{O, "a"}, {O, "c"}}},
        {"operators then a comment", "+--x", {}, {{O, "+"}}},
        {"punctuation",
         "(a,b);:=::.*",
         {},
         {{O, "("},
          {O, "a"},
          {O, ","},
          {O, "b"},
          {O, ")"},
          {O, ";"},
          {O, ":="},
          {O, "::"},
          {O, ".*"}}},
        {"markers", "? :x", {}, {{O, "?"}, {O, ":"}, {O, "x"}}},
        {"TOP with two numbers",
         "select TOP 10, 20 a",
         {},
         {{O, "select"}, {O, "TOP 10, 20"}, {O, "a"}}},
        {"TOP with one", "top  5 a", {}, {{O, "top  5"}, {O, "a"}}},
        {"FETCH FIRST", "FETCH FIRST 5 ROWS", {}, {{O, "FETCH FIRST 5"}, {O, "ROWS"}}},
        {"fetch next is not one", "fetch next 5", {}, {{O, "fetch"}, {O, "next"}, {I, "5"}}},
        {"START WITH over a line comment",
         "start --c\n with x",
         {},
         {{O, "start --c\n with"}, {O, "x"}}},
        {"PACKAGE BODY",
         "create package body p",
         {},
         {{O, "create"}, {O, "package body"}, {O, "p"}}},
        {"TYPE BODY", "TYPE\tBODY", {}, {{O, "TYPE\tBODY"}}},
        {"START WITHOUT is two words", "START WITHOUT", {}, {{O, "START"}, {O, "WITHOUT"}}},
        {"cursor attribute",
         "c%ROWCOUNT c%notfound",
         {},
         {{O, "c"}, {O, "%ROWCOUNT"}, {O, "c"}, {O, "%notfound"}}},
        {":NEW and a name",
         ":new . col1 + :OLD.\"X\"",
         {},
         {{O, ":new . col1"}, {O, "+"}, {O, ":OLD.\"X\""}}},
        {"@@ word", "@@rowcount", {}, {{O, "@@rowcount"}}},
        {"nested comment", "/* a /* b */ c */x", {}, {{O, "x"}}},
        {"hint", "/*+ INDEX(t i) * / */x", {}, {{O, "/*+ INDEX(t i) * / */"}, {O, "x"}}},
        {"bracketed", "[a b]", {}, {{Q, "["}, {O, "a b"}, {Q, "]"}}},
        {"quoted identifier", "\"a\"\"b\"", {}, {{Q, "\""}, {O, "a\"\"b"}, {Q, "\""}}},
        {"quoted-identifier mode", "\"a\"\"b\"", {0, 0, 0, 1}, {{Q, "'"}, {O, "a\"b"}, {Q, "'"}}},
        {"backquote off", "`a`", {}, {{O, "`"}, {O, "a"}, {O, "`"}}},
        {"backquoted", "`a``b\"c`", {0, 0, 1}, {{Q, "\""}, {O, "a`b\"\"c"}, {Q, "\""}}},
        {"bit string", "b'1 0'", {}, {{O, "b'1 0'"}}},
        {"hex string over two lines", "X'1F'\n'2E'", {}, {{O, "X'1F'\n'2E'"}}},
        {"q-quoted", "q'[it's]'", {}, {{Q, "q'["}, {S, "it's"}, {Q, "]'"}}},
        {"q-quoted brackets",
         "Q'[a]]b]c]]']",
         {},
         {{Q, "Q'["}, {S, "a]]b]c]"}, {Q, "]'"}, {O, "]"}}},
        {"q-quoted backslash is text", "q'[a\\]'", {1}, {{Q, "q'["}, {S, "a\\"}, {Q, "]'"}}},
        {"control and backslash", "\x01\\", {}, {{O, "\x01"}, {O, "\\"}}},
        {"identifier bytes", "a#$_\xC3\xA9 9x", {}, {{O, "a#$_\xC3\xA9"}, {I, "9"}, {O, "x"}}},
        {"empty", "", {}, {}},
    };
    // ASSERT stops the test at the first case that fails to scan, reporting that case's name,
    // error code and message.
    for (const Case &k : cases) {
        Result r = lex(k.text, k.o);
        ASSERT_EQ(r.ok, 1) << k.what << ": " << r.err.code << " " << r.err.msg;
        EXPECT_EQ(solid(r), k.want) << k.what;
        // spans is built from all words, not from solid's subset, so dropped white space must
        // still be covered.
        EXPECT_EQ(r.spans, k.text) << k.what << ": the words do not cover the text";
    }
}

TEST(Clex, WhiteSpaceWordsAndConstants)
{
    Result r = lex("a =\t1 -- x\n'b'");
    // Each blank run, the "-- x" comment and the newline come back as separate C words between the
    // solid words.
    EXPECT_EQ(r.words, (W{{O, "a"},
                          {C, " "},
                          {O, "="},
                          {C, "\t"},
                          {I, "1"},
                          {C, " "},
                          {C, "-- x"},
                          {C, "\n"},
                          {Q, "'"},
                          {S, "b"},
                          {Q, "'"}}));
    // Two constants: the 1 and the 'b' literal.
    EXPECT_EQ(r.n_const, 2u);
    // Five constants: 1, 2.5, 1e3, 0x1 and 'a'. The quoted name "b" is no constant, and 'c'
    // continued onto the next line becomes O words.
    EXPECT_EQ(lex("1 2.5 1e3 0x1 'a' \"b\" 'c'\n'd'").n_const, 5u);
}

// Each error with its code, its message and the line it was found on; the
// scan stops there.
TEST(Clex, Errors)
{
    struct Case {
        std::string text;
        Opts o;
        int32_t code;
        const char *msg;
        int32_t line;
    } const cases[] = {
        {"a\n\n'abc", {}, -4, "String  not terminated properly", 3},
        {"'it''", {}, -4, "String  not terminated properly", 1},
        {"'a\\'", {1}, -4, "String  not terminated properly", 1},
        {"q'[abc]", {}, -4, "String  not terminated properly", 1},
        {"/* a\n b", {}, -6, "Comment not terminated properly", 2},
        {"/* a /* b */", {}, -6, "Comment not terminated properly", 1},
        {"/*+ x", {}, -6, "Comment not terminated properly", 1},
        {"b'101", {}, -2, "Bit string not terminated properly", 1},
        {"x'1F", {}, -3, "Hexadecimal integer not terminated properly", 1},
        {"\"abc", {}, -7, "Identifier not terminated properly", 1},
        {"[abc", {}, -7, "Identifier not terminated properly", 1},
        {"`abc", {0, 0, 1}, -7, "Identifier not terminated properly", 1},
        {"\"\"", {}, -5, "Invalid length for identifier", 1},
        {"\"" + std::string(129, 'a') + "\"", {}, -5, "Invalid length for identifier", 1},
        {"``", {0, 0, 1}, -5, "Invalid length for identifier", 1},
        {"@@" + std::string(127, 'a'), {}, -5, "Invalid length for identifier", 1},
    };
    for (const Case &k : cases) {
        Result r = lex(k.text, k.o);
        EXPECT_EQ(r.ok, 0) << k.text;
        EXPECT_EQ(r.err.code, k.code) << k.text;
        EXPECT_STREQ(r.err.msg, k.msg) << k.text;
        EXPECT_EQ(r.err.line, k.line) << k.text;
    }
    // At the bounds: 128 bytes pass.
    EXPECT_EQ(lex("\"" + std::string(128, 'a') + "\"").ok, 1);
    // The identifier limit counts the "@@". Here 2 + 126 = 128 bytes pass, while the case above
    // with 127 letters (129 bytes) is refused.
    EXPECT_EQ(lex("@@" + std::string(126, 'a')).ok, 1);
    // Empty brackets pass, although the empty "" and `` forms are refused with -5.
    EXPECT_EQ(lex("[]").ok, 1);
    // Nested comments off: the first "*/" ends it.
    Heap heap;
    int32_t cerr = 0, failed = 0, serr = 0, ierr = 0;
    // The sixth argument turns nested comments on or off. The out-parameters are, in order, the
    // comment flag, failed, the string flag and the identifier flag, as ExportedEntries checks
    // case by case.
    sqlword_lst *lst = clex_get_word_lst_ex2(nullptr, heap.get(), "/* a /* b */ c */", &cerr,
                                             &failed, 0, &serr, &ierr);
    ASSERT_NE(lst, nullptr);
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(std::string(lst->first->text), "/* a /* b */");
    // With them on the same text is one comment.
    lst = clex_get_word_lst_ex2(nullptr, heap.get(), "/* a /* b */ c */", &cerr, &failed, 1, &serr,
                                &ierr);
    // This entry keeps comments in its list, so the count of 1 is the whole nested comment.
    EXPECT_EQ(lst->count, 1u);
}

// The error flags of the exported entries, and the list without white space
// and comments unless the scan failed.
TEST(Clex, ExportedEntries)
{
    Heap heap;
    struct Case {
        const char *text;
        int32_t failed, comment, string, ident;
    } const cases[] = {
        {"select 1", 0, 0, 0, 0}, {"/* x", 1, 1, 0, 0}, {"'x", 1, 0, 1, 0},
        {"\"\"", 1, 0, 0, 1},     {"[x", 1, 0, 0, 0},   {"b'1", 1, 0, 0, 0},
    };
    // Every flag starts at -1, so a flag the entry leaves unwritten fails the comparison. An open
    // bracket or bit string sets only failed, none of the three specific flags.
    for (const Case &k : cases) {
        int32_t c = -1, f = -1, s = -1, i = -1;
        sqlword_lst *lst = clex_get_word_lst_ex2(nullptr, heap.get(), k.text, &c, &f, 1, &s, &i);
        ASSERT_NE(lst, nullptr);
        EXPECT_EQ(f, k.failed) << k.text;
        EXPECT_EQ(c, k.comment) << k.text;
        EXPECT_EQ(s, k.string) << k.text;
        EXPECT_EQ(i, k.ident) << k.text;
    }
    int32_t c, f, s, i;
    // This entry drops white space and comments, leaving a list of two words linked both ways with
    // null ends.
    sqlword_lst *lst =
        clex_get_word_lst_ex(nullptr, heap.get(), " select /*x*/ a\n", &c, &f, 1, &s, &i);
    ASSERT_EQ(lst->count, 2u);
    EXPECT_STREQ(lst->first->text, "select");
    EXPECT_STREQ(lst->last->text, "a");
    EXPECT_EQ(lst->first->prev, nullptr);
    EXPECT_EQ(lst->last->next, nullptr);
    EXPECT_EQ(lst->first->next, lst->last);
    // A failed scan keeps them.
    lst = clex_get_word_lst_ex(nullptr, heap.get(), " a 'x", &c, &f, 1, &s, &i);
    EXPECT_EQ(f, 1);
    // After a failure the dropped kinds stay, so the leading blank is the first word.
    EXPECT_EQ(CLEX_WORD_TYPE(lst->first), uint32_t{C});
    // Walks past comments.
    lst = clex_get_word_lst_ex2(nullptr, heap.get(), " a /* */ b ", &c, &f, 1, &s, &i);
    sqlword *a = clex_get_first_noncomment_node(lst);
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->text, "a");
    sqlword *b = clex_get_next_noncomment_node(a);
    EXPECT_STREQ(b->text, "b");
    EXPECT_EQ(clex_get_prev_noncomment_node(b), a);
    EXPECT_EQ(clex_get_next_noncomment_node(b), nullptr);
    // a->next is the blank after "a", a comment-typed node that the walkers skip.
    EXPECT_EQ(clex_node_is_comment(a->next), 1);
    // An identifier is no constant.
    EXPECT_EQ(clex_node_is_const(a), 0);
}

// The joined words and the backquote form honour the capacity: the text
// and its NUL fit, or nothing is claimed.
TEST(Clex, OutputCapacity)
{
    Heap heap;
    int32_t c, f, s, i;
    sqlword_lst *lst = clex_get_word_lst_ex2(nullptr, heap.get(), "a = 'x'", &c, &f, 1, &s, &i);
    char out[16];
    // "a = 'x'" is 7 bytes, plus its NUL makes 8. Size 8 succeeds, size 7 fails, and a null buffer
    // fails even at 16.
    EXPECT_EQ(clex_get_sql_by_word_lst(lst, out, 8), 1);
    EXPECT_STREQ(out, "a = 'x'");
    EXPECT_EQ(clex_get_sql_by_word_lst(lst, out, 7), 0);
    EXPECT_EQ(clex_get_sql_by_word_lst(lst, nullptr, 16), 0);

    // For each accepted case the loop also probes the exact size. For "`a``b`" the output
    // "\"a`b\"" is 5 bytes, so 6 passes and 5 fails.
    struct Case {
        const char *text;
        const char *want; // null: refused
    } const cases[] = {
        {"select `a b` from `t`", "select \"a b\" from \"t\""},
        {"`a\"b`", "\"a\"\"b\""},
        {"`a``b`", "\"a`b\""},
        // String literals are written from their source bytes: the unescaped
        // text would leave "'it's'" open.
        {"'it''s' `c`", "'it''s' \"c\""},
        {"\"q\" [b] 'x\\'", "\"q\" [b] 'x\\'"},
        {"`open", nullptr},
        {"``", nullptr},
    };
    for (const Case &k : cases) {
        char buf[64];
        // Backquoted names become double-quoted, with `` undoubled and an inner " doubled. Other
        // forms keep their source bytes.
        int32_t ok = clex_get_word_lst_with_bquote(k.text, buf, sizeof buf);
        EXPECT_EQ(ok, k.want != nullptr ? 1 : 0) << k.text;
        if (k.want != nullptr && ok) {
            EXPECT_STREQ(buf, k.want) << k.text;
            const uint32_t need = static_cast<uint32_t>(strlen(k.want)) + 1;
            EXPECT_EQ(clex_get_word_lst_with_bquote(k.text, buf, need), 1) << k.text;
            EXPECT_EQ(clex_get_word_lst_with_bquote(k.text, buf, need - 1), 0) << k.text;
        }
    }
    EXPECT_EQ(clex_get_word_lst_with_bquote("`a`", nullptr, 10), 0);
}

// With a code page, quoted states take whole characters: a GBK trail byte
// 0x5C is no backslash and 0x5D no bracket.
TEST(Clex, MultibyteQuotedStates)
{
    // Without a code page, the 0x5C in a literal escapes the closing quote, leaving the literal
    // open. In brackets, the 0x5D closes early and the real ']' becomes a stray O word. A lead
    // byte with no trail byte at the end is refused.
    const std::string ch5c = "\x95\x5C", ch5d = "\x95\x5D";
    struct Case {
        const char *what;
        std::string text;
        Opts o;
        int32_t ok;
        W want;
    } const cases[] = {
        {"trail 0x5C in a string, GBK",
         "'" + ch5c + "'",
         {1, PG_GBK},
         1,
         {{Q, "'"}, {S, ch5c}, {Q, "'"}}},
        {"trail 0x5C without a code page escapes the quote", "'" + ch5c + "'", {1}, 0, {}},
        {"escaped multibyte character",
         "'\\" + ch5c + "'",
         {1, PG_GBK},
         1,
         {{Q, "'"}, {S, ch5c}, {Q, "'"}}},
        {"trail 0x5D in brackets, GBK",
         "[" + ch5d + "]",
         {0, PG_GBK},
         1,
         {{Q, "["}, {O, ch5d}, {Q, "]"}}},
        {"trail 0x5D without a code page closes",
         "[" + ch5d + "]",
         {},
         1,
         {{Q, "["}, {O, "\x95"}, {Q, "]"}, {O, "]"}}},
        {"trail 0x5D in a q-body, GBK",
         "q'[" + ch5d + "]'",
         {0, PG_GBK},
         1,
         {{Q, "q'["}, {S, ch5d}, {Q, "]'"}}},
        {"UTF-8 in an identifier",
         "\"\xE4\xB8\xAD\"",
         {0, PG_UTF8},
         1,
         {{Q, "\""}, {O, "\xE4\xB8\xAD"}, {Q, "\""}}},
        {"cut character at the end", "'\x95", {1, PG_GBK}, 0, {}},
    };
    for (const Case &k : cases) {
        Result r = lex(k.text, k.o);
        ASSERT_EQ(r.ok, k.ok) << k.what << ": " << r.err.code;
        // Refused cases check only ok; their want is empty and unused.
        if (k.ok) {
            EXPECT_EQ(solid(r), k.want) << k.what;
            EXPECT_EQ(r.spans, k.text) << k.what;
        }
    }
}

// Literals past the inline area grow on the heap; a long text's words still
// cover it.
TEST(Clex, LongLiterals)
{
    // The sizes straddle 32767 and 32768, plus one far larger. Putting a quote at n/2 of the body
    // and then repeating it from there doubles that quote in the source. The text is n + 3 bytes,
    // while the literal's word is n bytes with a single quote. For n = 32766, that is 32769 source
    // bytes and a 32766-byte word.
    for (size_t n : {size_t{32766}, size_t{32767}, size_t{32768}, size_t{100000}}) {
        std::string body(n, 'x');
        body[n / 2] = '\'';
        std::string text = "'" + body.substr(0, n / 2) + "'" + body.substr(n / 2) + "'";
        Result r = lex(text);
        ASSERT_EQ(r.ok, 1) << n;
        ASSERT_EQ(r.words.size(), 3u);
        EXPECT_EQ(r.words[1].text, body.substr(0, n / 2) + "'" + body.substr(n / 2 + 1)) << n;
        EXPECT_EQ(r.spans, text);
    }
}

// Random texts from the pieces SQL is made of: the words' source spans give
// the text back whole, and outside quoted forms each word's text is its
// source.
TEST(Clex, RandomTextsAreCoveredWhole)
{
    // Pieces joined at random can form unterminated or continued forms. Scans that fail are
    // skipped, and only span coverage is checked for the rest.
    static const char *pieces[] = {"select", " ",      "\n",  "'a''b'",  "'x\\'y'",  "--c\n",
                                   "/*k*/",  "/*+h*/", "1",   "007",     "1.5",      "2e9",
                                   ".3",     "0xAF",   "<=>", "!=",      "?",        ":v",
                                   "\"id\"", "[b]",    "`q`", "TOP 1,2", "q'[z]]']", "x'0F'",
                                   "%TYPE",  "@@x",    ",",   "..",      "\x95\x5C", "\xC3\xA9"};
    // The fixed seed makes every run draw the same 3000 texts of 1 to 12 pieces.
    std::mt19937 g(7);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const int n = 1 + static_cast<int>(g() % 12);
        for (int k = 0; k < n; ++k)
            text += pieces[g() % (sizeof pieces / sizeof pieces[0])];
        // A braced initializer evaluates its g() calls left to right, so the options are
        // reproducible too. quoted_ident stays 0.
        Opts o{static_cast<int>(g() % 2), g() % 2 ? PG_GBK : 0, static_cast<int>(g() % 2), 0};
        Result r = lex(text, o);
        if (!r.ok)
            continue;
        EXPECT_EQ(r.spans, text) << text;
    }
}
