// The scanner: one pass over the text with a character-class table, each
// token copied once into its word. Quoted states step over whole characters
// of the code page, so that a trail byte equal to a quote, a bracket or a
// backslash never ends or escapes what the server keeps open.
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <initializer_list>

#include "wv/wv_codepage.h"
#include "wv/wv_ecode.h"
#include "wvclientlex/clex_lex.h"

namespace
{

// Bit flags, so one byte can belong to several classes at once: 'a' carries C_HEX, C_IDSTART and
// C_IDCHAR, while '5' carries C_DIGIT, C_HEX and C_IDCHAR.
enum : uint8_t {
    C_WS = 1,      // blank, tab, form feed, carriage return, line feed
    C_DIGIT = 2,   // 0-9
    C_HEX = 4,     // 0-9 a-f A-F
    C_IDSTART = 8, // letters, _ # $ and bytes of 128 or more
    C_IDCHAR = 16, // C_IDSTART and digits
    C_OP = 32,     // ! % & * + - / < = > ? @ ^ |
};

// The table is indexed by byte value and filled at compile time. The c{} start leaves every byte
// that no loop names without a class, such as ';', ',' or the backslash, and token() hands those
// out one byte each.
struct Classes {
    uint8_t c[256];
    constexpr Classes() : c{}
    {
        for (int i : {' ', '\t', '\f', '\r', '\n'})
            c[i] |= C_WS;
        for (int i = '0'; i <= '9'; ++i)
            c[i] |= C_DIGIT | C_HEX | C_IDCHAR;
        for (int i = 'a'; i <= 'z'; ++i)
            c[i] |= C_IDSTART | C_IDCHAR;
        for (int i = 'A'; i <= 'Z'; ++i)
            c[i] |= C_IDSTART | C_IDCHAR;
        for (int i = 'a'; i <= 'f'; ++i)
            c[i] |= C_HEX;
        for (int i = 'A'; i <= 'F'; ++i)
            c[i] |= C_HEX;
        for (int i : {'_', '#', '$'})
            c[i] |= C_IDSTART | C_IDCHAR;
        // Bytes of 128 or more count as letters, so a code-page character with a high lead byte
        // stays inside the identifier it appears in instead of splitting it.
        for (int i = 128; i < 256; ++i)
            c[i] |= C_IDSTART | C_IDCHAR;
        for (int i : {'!', '%', '&', '*', '+', '-', '/', '<', '=', '>', '?', '@', '^', '|'})
            c[i] |= C_OP;
    }
};
// A single table built once and shared by every scan; is() reads it.
constexpr Classes kClass;

// True when ch has any of the bits in cls, so is(ch, C_HEX | C_DIGIT) accepts either class.
inline bool is(uint8_t ch, uint8_t cls)
{
    return (kClass.c[ch] & cls) != 0;
}

// The words of a source span before each word record: where it came from.
struct WordSrc {
    // Stored just before each sqlword in the same heap block, which lets clex_word_src step back
    // from a word to its span.
    uint32_t off, len;
};

// Indexed by the negated error code; fail() reads only entries 2 to 7 and gives every other code
// an empty message.
constexpr const char *kMsg[8] = {nullptr,
                                 nullptr,
                                 "Bit string not terminated properly",
                                 "Hexadecimal integer not terminated properly",
                                 "String  not terminated properly",
                                 "Invalid length for identifier",
                                 "Comment not terminated properly",
                                 "Identifier not terminated properly"};

// Walks the text once with a cursor p_ and a line counter. Each token() call appends one or more
// words to lc_->lst and advances p_, or records the first error in lc_->err and stops the scan.
// Quoted forms first collect their text in lc_->lit through lit() and then hand it out as a word.
class Scanner
{
  public:
    // The text is not copied: s_ points into the caller's buffer for the scanner's lifetime, and
    // only the bytes of each word are copied, by sqlword_lst_add_type.
    Scanner(clex_ctx *lc, const char *text, uint64_t len)
        : lc_(lc), s_(reinterpret_cast<const uint8_t *>(text)), n_(len)
    {
    }

    // Every successful token() moves p_ forward by at least one byte, so the loop ends. An empty
    // text adds no words and returns 0.
    int32_t run()
    {
        while (p_ < n_) {
            int32_t rc = token();
            if (rc != 0)
                return rc;
        }
        return 0;
    }

  private:
    clex_ctx *lc_;
    const uint8_t *s_;
    uint64_t n_;
    uint64_t p_ = 0;
    // Starts at 1 and counts only LF bytes in the source already consumed; fail() reports it as
    // the error's line.
    int32_t line_ = 1;

    // Reads past the end as 0, so lookahead never leaves the buffer. A NUL byte inside the text
    // reads the same as the end, which is why some tests pair at() with has().
    uint8_t at(uint64_t i) const { return i < n_ ? s_[i] : 0; }
    bool has(uint64_t i) const { return i < n_; }
    const char *ptr(uint64_t i) const { return reinterpret_cast<const char *>(s_ + i); }

    // Fills lc_->err and returns the code unchanged, so that each failing path can simply return
    // fail(...).
    int32_t fail(int32_t code)
    {
        lc_->err.code = code;
        lc_->err.line = line_;
        const char *m = code >= -7 && code <= -2 ? kMsg[-code] : "";
        snprintf(lc_->err.msg, sizeof lc_->err.msg, "%s", m);
        return code;
    }

    // A lone CR does not count as a line break; CRLF counts once, through its LF.
    void lines(uint64_t from, uint64_t to)
    {
        for (uint64_t i = from; i < to; ++i)
            if (s_[i] == '\n')
                ++line_;
    }

    // A word made of source bytes [b, e).
    int32_t word(uint64_t b, uint64_t e, uint32_t type)
    {
        // The span must be set before add(), because sqlword_lst_add_type copies src_off and
        // src_len into the word's WordSrc header. The 32-bit casts rely on the length bound that
        // clex_scan checks.
        lc_->src_off = static_cast<uint32_t>(b);
        lc_->src_len = static_cast<uint32_t>(e - b);
        lines(b, e);
        p_ = e;
        return add(ptr(b), e - b, type);
    }

    // The length check comes before the call, so an over-long word fails with CLEX_ERR_TOO_LONG
    // and nothing is allocated for it.
    int32_t add(const char *bytes, uint64_t len, uint32_t type)
    {
        if (len > CLEX_WORD_MAX_LEN)
            return fail(CLEX_ERR_TOO_LONG);
        int32_t rc = sqlword_lst_add_type(lc_, bytes, static_cast<uint32_t>(len), type);
        return rc == 0 ? 0 : fail(rc);
    }

    // Appends raw source bytes to the pending literal in lc_->lit; the same length limit applies
    // as for a word.
    int32_t lit(const uint8_t *b, uint64_t len)
    {
        if (len > CLEX_WORD_MAX_LEN)
            return fail(CLEX_ERR_TOO_LONG);
        int32_t rc =
            clex_addlit(reinterpret_cast<const char *>(b), static_cast<uint32_t>(len), lc_);
        return rc == 0 ? 0 : fail(rc);
    }

    // Bytes of the character at i: whole characters of the code page, one
    // byte without one (or where the code page sees no character).
    uint64_t char_len(uint64_t i) const
    {
        // Without a code page, or for an ASCII byte, each byte is a character of its own.
        if (lc_->opts.code_page == 0 || s_[i] < 0x80)
            return 1;
        // The whole text and the offset are passed, so the length is measured from byte i within
        // the full buffer.
        int32_t l = encoding_mblen(lc_->opts.code_page, ptr(0), static_cast<int64_t>(i),
                                   static_cast<int64_t>(n_));
        if (l <= 0)
            return 1;
        // Clamped so that a character cut off at the end of the text never reaches past n_: with
        // n_ = 10, i = 9 and l = 2 the result is 1.
        return i + static_cast<uint64_t>(l) > n_ ? n_ - i : static_cast<uint64_t>(l);
    }

    // Case-blind match of a keyword at i, not followed by an identifier byte
    // when whole is set.
    bool kw(uint64_t i, const char *w, bool whole = false) const
    {
        // The first byte decides most calls (every identifier asks for the
        // phrases): no library call for those.
        if (i >= n_ || (s_[i] & 0xDF) != (static_cast<uint8_t>(w[0]) & 0xDF))
            return false;
        // Past the first-byte test, the whole keyword must fit in what is left of the text before
        // the case-blind compare runs.
        size_t l = strlen(w);
        if (i + l > n_ || strncasecmp(ptr(i), w, l) != 0)
            return false;
        // With whole set, "WITH" matches in "WITH x" but not in "WITHIN", because 'I' is an
        // identifier byte.
        return !whole || !is(at(i + l), C_IDCHAR);
    }

    uint64_t skip_ws(uint64_t i) const
    {
        while (i < n_ && is(s_[i], C_WS))
            ++i;
        return i;
    }

    // White space and line comments between the words of a phrase.
    uint64_t skip_ws_comments(uint64_t i) const
    {
        for (;;) {
            if (i < n_ && is(s_[i], C_WS)) {
                ++i;
            } else if (i + 1 < n_ &&
                       ((s_[i] == '-' && s_[i + 1] == '-') || (s_[i] == '/' && s_[i + 1] == '/'))) {
                while (i < n_ && s_[i] != '\r' && s_[i] != '\n')
                    ++i;
            } else {
                return i;
            }
        }
    }

    uint64_t digits(uint64_t i) const
    {
        while (i < n_ && is(s_[i], C_DIGIT))
            ++i;
        return i;
    }

    // The end of a fixed phrase beginning at i, or i when none does.
    uint64_t phrase(uint64_t i) const
    {
        struct Two {
            const char *a, *b;
        };
        // Two keywords become one word only when something separates them: k > j rules out
        // "STARTWITH", and it also rules out "STARTX WITH", because k stays at the X. For example,
        // "start  -- c\n with" becomes a single word that includes the comment.
        for (const Two &t : {Two{"START", "WITH"}, Two{"PACKAGE", "BODY"}, Two{"TYPE", "BODY"}}) {
            if (!kw(i, t.a))
                continue;
            uint64_t j = i + strlen(t.a);
            uint64_t k = skip_ws_comments(j);
            if (k > j && kw(k, t.b, true))
                return k + strlen(t.b);
        }
        // "TOP 10" ends after the 10, "TOP 10 , 20" ends after the 20, and a bare "TOP" or "TOP x"
        // falls through to a plain identifier.
        if (kw(i, "TOP")) {
            uint64_t j = i + 3, k = skip_ws(j);
            uint64_t e = digits(k);
            if (k > j && e > k) {
                uint64_t c = skip_ws(e);
                if (at(c) == ',') {
                    uint64_t d = skip_ws(c + 1), f = digits(d);
                    if (f > d)
                        return f;
                }
                return e;
            }
        }
        // Only "FETCH FIRST" followed by blanks and digits forms one word, as in "FETCH FIRST 5".
        // Without a number, FETCH is scanned as a plain identifier.
        if (kw(i, "FETCH")) {
            uint64_t j = i + 5, k = skip_ws(j);
            if (k > j && kw(k, "FIRST")) {
                uint64_t m = k + 5, d = skip_ws(m), e = digits(d);
                if (d > m && e > d)
                    return e;
            }
        }
        // Returning i means no phrase starts here; token() then scans an ordinary identifier.
        return i;
    }

    // ":NEW" or ":OLD", a point and a name or a double-quoted name without
    // blanks; i at the colon.
    uint64_t new_old(uint64_t i) const
    {
        // The colon must be directly followed by the three letters, and i + 4 is the byte after
        // them.
        if (!kw(i + 1, "NEW") && !kw(i + 1, "OLD"))
            return i;
        uint64_t j = skip_ws(i + 4);
        // Blanks may stand on either side of the point, as in ":new . col"; anything else but a
        // point there means no match.
        if (at(j) != '.' || !has(j))
            return i;
        j = skip_ws(j + 1);
        // An unquoted name is one identifier-start byte followed by identifier bytes, so ":OLD.x1"
        // ends after the 1.
        if (has(j) && is(s_[j], C_IDSTART)) {
            while (j < n_ && is(s_[j], C_IDCHAR))
                ++j;
            return j;
        }
        // A quoted name needs at least one byte and no white space. ":old.\"A B\"" does not match,
        // so the colon goes on to the later checks in token().
        if (at(j) == '"' && has(j)) {
            uint64_t k = j + 1;
            while (k < n_ && s_[k] != '"' && !is(s_[k], C_WS))
                ++k;
            if (k < n_ && s_[k] == '"' && k > j + 1)
                return k + 1;
        }
        return i;
    }

    int32_t token()
    {
        // Reading s_[p_] directly is fine because run() calls token() only while p_ < n_; the
        // lookahead byte goes through at().
        const uint8_t c = s_[p_];
        const uint8_t d = at(p_ + 1);
        // Each white-space byte becomes its own comment word, so three blanks give three words.
        if (is(c, C_WS))
            return word(p_, p_ + 1, CLEX_WORD_COMMENT);
        // The comment word ends before the line break, which then becomes a word of its own.
        if ((c == '-' && d == '-') || (c == '/' && d == '/')) {
            uint64_t e = p_ + 2;
            while (e < n_ && s_[e] != '\r' && s_[e] != '\n')
                ++e;
            return word(p_, e, CLEX_WORD_COMMENT);
        }
        if (c == '/' && d == '*')
            return at(p_ + 2) == '+' && has(p_ + 2) ? hint() : comment();
        if (c == '\'')
            return string(p_ + 1, false);
        // b'...' or x'...': the error code passed in picks which message is reported if the
        // closing quote is missing.
        if ((c == 'b' || c == 'B' || c == 'x' || c == 'X') && d == '\'')
            return bit_hex(c == 'b' || c == 'B' ? CLEX_ERR_BIT_STRING : CLEX_ERR_HEX_STRING);
        // q'[...]': the text begins after the bracket at p_ + 2.
        if ((c == 'q' || c == 'Q') && d == '\'' && at(p_ + 2) == '[' && has(p_ + 2))
            return string(p_ + 3, true);
        if (c == '"')
            return ident('"');
        if (c == '[')
            return ident(']');
        // Backquotes delimit an identifier only when opts.bquote is set; otherwise a backquote is
        // a one-byte word.
        if (c == '`')
            return lc_->opts.bquote ? ident('`') : word(p_, p_ + 1, CLEX_WORD_OTHER);
        // A point counts as the start of a number only when a digit follows, as in ".5"; otherwise
        // it falls through to the punctuation checks.
        if (is(c, C_DIGIT) || (c == '.' && is(d, C_DIGIT) && has(p_ + 1)))
            return number();
        // If a fixed phrase begins here it becomes one word; otherwise the identifier runs to the
        // first byte that is not an identifier byte.
        if (is(c, C_IDSTART)) {
            uint64_t e = phrase(p_);
            if (e == p_) {
                e = p_ + 1;
                while (e < n_ && is(s_[e], C_IDCHAR))
                    ++e;
            }
            return word(p_, e, CLEX_WORD_OTHER);
        }
        // Matched without a whole-word check, so "%TYPEX" yields "%TYPE" and then "X". An unknown
        // attribute falls through, and '%' is then scanned as an operator.
        if (c == '%') {
            for (const char *a : {"%TOOMANYROWS", "%ROWCOUNT", "%ISOPEN", "%FOUND", "%NOTFOUND",
                                  "%ROWTYPE", "%TYPE"})
                if (kw(p_, a))
                    return word(p_, p_ + strlen(a), CLEX_WORD_OTHER);
        }
        // The limit of 128 covers the two at signs, so "@@" plus 127 name bytes fails with
        // CLEX_ERR_IDENT_LEN.
        if (c == '@' && d == '@' && is(at(p_ + 2), C_IDCHAR) && has(p_ + 2)) {
            uint64_t e = p_ + 2;
            while (e < n_ && is(s_[e], C_IDCHAR))
                ++e;
            if (e - p_ > 128)
                return fail(CLEX_ERR_IDENT_LEN);
            return word(p_, e, CLEX_WORD_OTHER);
        }
        // ":NEW.col" and ":OLD.col" become one word; any other colon falls through.
        if (c == ':') {
            uint64_t e = new_old(p_);
            if (e > p_)
                return word(p_, e, CLEX_WORD_OTHER);
        }
        // The two-byte forms ":=", "::", ".." and ".*" are taken whole.
        if (has(p_ + 1) && ((c == ':' && (d == '=' || d == ':')) || (c == '.' && d == '.') ||
                            (c == '.' && d == '*')))
            return word(p_, p_ + 2, CLEX_WORD_OTHER);
        // Operator characters are handled by op(), which takes the longest known operator.
        if (is(c, C_OP))
            return op();
        // Punctuation, control characters, the backslash and anything else:
        // one byte each.
        return word(p_, p_ + 1, CLEX_WORD_OTHER);
    }

    // The run of operator bytes only decides how many bytes may be taken; at most three are. For
    // example, "<>=" yields "<>" and then "=", and "+-" yields "+" alone because the pair is not
    // in kTwo.
    int32_t op()
    {
        uint64_t e = p_;
        while (e < n_ && is(s_[e], C_OP))
            ++e;
        if (e - p_ == 1)
            return word(p_, e, CLEX_WORD_OTHER);
        // "<<=" and ">>=" are the only three-byte operators.
        if (e - p_ >= 3 && (memcmp(ptr(p_), "<<=", 3) == 0 || memcmp(ptr(p_), ">>=", 3) == 0))
            return word(p_, p_ + 3, CLEX_WORD_OTHER);
        static const char kTwo[][3] = {"++", "--", "<<", ">>", "<=", ">=", "==", "=>", "!=", "<>",
                                       "*=", "/=", "%=", "+=", "|=", "-=", "&=", "^=", "&&", "||"};
        // s_[p_ + 1] is within the text here, because the operator run is at least two bytes long.
        for (const char *t : kTwo)
            if (s_[p_] == t[0] && s_[p_ + 1] == t[1])
                return word(p_, p_ + 2, CLEX_WORD_OTHER);
        return word(p_, p_ + 1, CLEX_WORD_OTHER);
    }

    int32_t number()
    {
        const uint64_t b = p_;
        // A hex integer needs at least one hex digit after the "0x". "0x" alone gives the integer
        // "0" followed by the identifier "x".
        if (s_[b] == '0' && (at(b + 1) == 'x' || at(b + 1) == 'X') && has(b + 2) &&
            is(s_[b + 2], C_HEX)) {
            uint64_t e = b + 2;
            while (e < n_ && is(s_[e], C_HEX))
                ++e;
            return word(b, e, CLEX_WORD_HEX);
        }
        uint64_t e = digits(b);
        const bool int_part = e > b;
        bool point = false;
        // A point after the digits makes a decimal, as does "1." with no digits after it.
        if (at(e) == '.' && has(e)) {
            // The integer is split off before the point; token() then takes "..", and the 10 is
            // scanned next.
            if (int_part && at(e + 1) == '.' && has(e + 1))
                return integer(b, e); // "1..10": the range operator stays whole
            point = true;
            e = digits(e + 1);
        }
        // An exponent: E, an optional sign and at least one digit.
        if ((at(e) == 'e' || at(e) == 'E') && has(e)) {
            // "1.5e+3" becomes a single CLEX_WORD_EXP word. "2e" has no exponent digits and falls
            // back, so it gives the integer "2", and the 'e' starts the next token.
            uint64_t x = e + 1;
            if ((at(x) == '+' || at(x) == '-') && has(x))
                ++x;
            uint64_t y = digits(x);
            if (y > x)
                return word(b, y, CLEX_WORD_EXP);
        }
        // A decimal longer than 100 bytes is still one word, but of type CLEX_WORD_OTHER instead
        // of CLEX_WORD_DEC.
        if (point)
            return word(b, e, e - b <= 100 ? CLEX_WORD_DEC : CLEX_WORD_OTHER);
        return integer(b, e);
    }

    // Digits hold no line breaks, so unlike word() this does not count lines. The span set here
    // keeps any leading zeros that clex_ret_integer strips from the word's text.
    int32_t integer(uint64_t b, uint64_t e)
    {
        lc_->src_off = static_cast<uint32_t>(b);
        lc_->src_len = static_cast<uint32_t>(e - b);
        p_ = e;
        if (e - b > CLEX_WORD_MAX_LEN)
            return fail(CLEX_ERR_TOO_LONG);
        int32_t rc = clex_ret_integer(ptr(b), static_cast<uint32_t>(e - b), lc_);
        return rc == 0 ? 0 : fail(rc);
    }

    int32_t comment()
    {
        const uint64_t b = p_;
        uint64_t i = b + 2;
        int32_t depth = 0;
        while (i < n_) {
            if (s_[i] == '*' && at(i + 1) == '/' && has(i + 1)) {
                i += 2;
                if (lc_->opts.nested && depth > 0) {
                    --depth;
                    continue;
                }
                return word(b, i, CLEX_WORD_COMMENT);
            }
            if (s_[i] == '/' && at(i + 1) == '*' && has(i + 1) && lc_->opts.nested) {
                ++depth;
                i += 2;
                continue;
            }
            ++i;
        }
        // The lines of the unterminated comment are counted up to the end of the text, so the
        // error reports the last line.
        lines(b, n_);
        return fail(CLEX_ERR_COMMENT);
    }

    int32_t hint()
    {
        const uint64_t b = p_;
        for (uint64_t i = b + 3; i + 1 < n_; ++i)
            if (s_[i] == '*' && s_[i + 1] == '/')
                return word(b, i + 2, CLEX_WORD_OTHER);
        lines(b, n_);
        return fail(CLEX_ERR_COMMENT);
    }

    // After a closing quote at q: the end of a continuation (a quote, blanks,
    // a line break, white space and another quote) when one follows, else q.
    uint64_t continuation(uint64_t q) const
    {
        // The continuation accepts blanks, tabs or form feeds, then exactly one CR, LF or CRLF,
        // then any white space, then a quote. In "'ab'\n  'cd'" the closing quote after ab gets
        // the index just past the quote that opens cd.
        uint64_t i = q + 1;
        while (i < n_ && (s_[i] == ' ' || s_[i] == '\t' || s_[i] == '\f'))
            ++i;
        if (i < n_ && s_[i] == '\r') {
            ++i;
            if (i < n_ && s_[i] == '\n')
                ++i;
        } else if (i < n_ && s_[i] == '\n') {
            ++i;
        } else {
            return q;
        }
        i = skip_ws(i);
        return i < n_ && s_[i] == '\'' ? i + 1 : q;
    }

    // A string literal whose text starts at t: plain ('...') or q-quoted
    // (q'[...]').
    int32_t string(uint64_t t, bool q)
    {
        // The literal buffer is emptied here; the raw text, with its doubled quotes and escapes
        // still in it, collects in lc_->lit until the string is delivered.
        const uint64_t b = p_;
        lc_->lit_len = 0;
        bool continued = false;
        uint64_t i = t;
        while (i < n_) {
            const uint8_t c = s_[i];
            // In a run of closing brackets, every bracket but the last is text, and the last one
            // closes the string when a quote follows: q'[x]]]' has the text "x]]".
            if (q && c == ']') {
                // After a bracket: a quote ends it, another bracket is kept
                // as one, anything else keeps the bracket.
                uint64_t j = i + 1;
                while (j < n_ && s_[j] == ']') {
                    if (int32_t rc = lit(s_ + i, 1))
                        return rc;
                    i = j++;
                }
                if (j < n_ && s_[j] == '\'')
                    return deliver_q(b, t, i, j + 1);
                if (int32_t rc = lit(s_ + i, 1))
                    return rc;
                ++i;
                continue;
            }
            // A doubled quote is stored as both bytes; unescape() folds it to one quote later.
            if (!q && c == '\'') {
                if (at(i + 1) == '\'' && has(i + 1)) {
                    if (int32_t rc = lit(s_ + i, 2))
                        return rc;
                    i += 2;
                    continue;
                }
                // The quote, the line break and the reopening quote all go into the literal as
                // they stand, and the literal is marked as continued.
                uint64_t e = continuation(i);
                if (e > i) {
                    continued = true;
                    if (int32_t rc = lit(s_ + i, e - i))
                        return rc;
                    i = e;
                    continue;
                }
                return deliver(b, t, i, continued);
            }
            // The backslash and the whole character after it are stored together, so an escaped
            // quote cannot end the string. A backslash as the last byte of the text is treated as
            // a plain character.
            if (!q && c == '\\' && lc_->opts.escape && has(i + 1)) {
                uint64_t l = 1 + char_len(i + 1);
                if (int32_t rc = lit(s_ + i, l))
                    return rc;
                i += l;
                continue;
            }
            // Whole characters are stepped over, so a trail byte that equals a quote is never
            // taken as the closing quote.
            uint64_t l = char_len(i);
            if (int32_t rc = lit(s_ + i, l))
                return rc;
            i += l;
        }
        // Unterminated: lines are counted to the end of the text, and the string error is
        // reported.
        lines(b, n_);
        return fail(CLEX_ERR_STRING);
    }

    // The literal's text unescaped into lit (in place: it only shrinks).
    uint32_t unescape()
    {
        // Each step writes no more bytes than it reads, so the write position o never passes the
        // read position i. This keeps the in-place rewrite correct.
        uint8_t *t = reinterpret_cast<uint8_t *>(lc_->lit);
        const uint32_t n = lc_->lit_len;
        uint32_t o = 0;
        for (uint32_t i = 0; i < n;) {
            const uint8_t c = t[i];
            if (c == '\'' && i + 1 < n && t[i + 1] == '\'') {
                t[o++] = '\'';
                i += 2;
                continue;
            }
            if (c == '\\' && lc_->opts.escape && i + 1 < n) {
                const uint8_t e = t[i + 1];
                // The length is measured at the escaped character, so a backslash before a
                // multibyte character keeps that character whole.
                uint32_t l = static_cast<uint32_t>(lit_char_len(t, i + 1, n));
                if (l == 1) {
                    t[o++] = e == '0'   ? '\0'
                             : e == 'b' ? '\b'
                             : e == 'n' ? '\n'
                             : e == 'r' ? '\r'
                             : e == 't' ? '\t'
                                        : e;
                } else {
                    memmove(t + o, t + i + 1, l);
                    o += l;
                }
                i += 1 + l;
                continue;
            }
            uint32_t l = static_cast<uint32_t>(lit_char_len(t, i, n));
            memmove(t + o, t + i, l);
            o += l;
            i += l;
        }
        return o;
    }

    // The same as char_len, but measured within the literal buffer of n bytes rather than within
    // the source text.
    uint64_t lit_char_len(const uint8_t *t, uint32_t i, uint32_t n) const
    {
        if (lc_->opts.code_page == 0 || t[i] < 0x80)
            return 1;
        int32_t l = encoding_mblen(lc_->opts.code_page, reinterpret_cast<const char *>(t), i, n);
        if (l <= 0)
            return 1;
        return i + static_cast<uint32_t>(l) > n ? n - i : static_cast<uint32_t>(l);
    }

    int32_t deliver(uint64_t b, uint64_t t, uint64_t close, bool continued)
    {
        // e is the byte after the closing quote; the three word spans cover b, t to close, and
        // close.
        const uint64_t e = close + 1;
        lines(b, e);
        p_ = e;
        lc_->src_off = static_cast<uint32_t>(b);
        lc_->src_len = 1;
        // In the continued case, the text keeps its quotes, line breaks and escapes unchanged, and
        // all three words are CLEX_WORD_OTHER.
        if (continued) {
            // A literal over several lines is no constant: three plain words.
            if (int32_t rc = add("'", 1, CLEX_WORD_OTHER))
                return rc;
            lc_->src_off = static_cast<uint32_t>(t);
            lc_->src_len = static_cast<uint32_t>(close - t);
            if (int32_t rc = add(lc_->lit, lc_->lit_len, CLEX_WORD_OTHER))
                return rc;
            lc_->src_off = static_cast<uint32_t>(close);
            lc_->src_len = 1;
            return add("'", 1, CLEX_WORD_OTHER);
        }
        if (int32_t rc = add("'", 1, CLEX_WORD_QUOTE))
            return rc;
        lc_->src_off = static_cast<uint32_t>(t);
        lc_->src_len = static_cast<uint32_t>(close - t);
        // The word length is what unescape() returns; lc_->lit_len keeps the raw length.
        if (int32_t rc = add(lc_->lit, unescape(), CLEX_WORD_STRING))
            return rc;
        lc_->src_off = static_cast<uint32_t>(close);
        lc_->src_len = 1;
        return add("'", 1, CLEX_WORD_QUOTE);
    }

    // q'[text]' with the closing bracket at close and the end at e.
    int32_t deliver_q(uint64_t b, uint64_t t, uint64_t close, uint64_t e)
    {
        // The three opening bytes are copied from the source, so a lowercase "q'[" keeps its case.
        lines(b, e);
        p_ = e;
        lc_->src_off = static_cast<uint32_t>(b);
        lc_->src_len = 3;
        if (int32_t rc = add(ptr(b), 3, CLEX_WORD_QUOTE))
            return rc;
        lc_->src_off = static_cast<uint32_t>(t);
        lc_->src_len = static_cast<uint32_t>(close - t);
        if (int32_t rc = add(lc_->lit, unescape(), CLEX_WORD_STRING))
            return rc;
        lc_->src_off = static_cast<uint32_t>(close);
        lc_->src_len = 2;
        return add("]'", 2, CLEX_WORD_QUOTE);
    }

    // Everything from the prefix letter to the final closing quote becomes a single word,
    // continuations included; the bytes between the quotes are not checked for being bit or hex
    // digits.
    int32_t bit_hex(int32_t err)
    {
        const uint64_t b = p_;
        uint64_t i = b + 2;
        while (i < n_) {
            if (s_[i] == '\'') {
                uint64_t e = continuation(i);
                if (e > i) {
                    i = e;
                    continue;
                }
                return word(b, i + 1, CLEX_WORD_OTHER);
            }
            // Steps over whole characters, so a trail byte equal to a quote does not end the
            // string.
            i += char_len(i);
        }
        lines(b, n_);
        return fail(err);
    }

    // The three words of an identifier: open mark, text, close mark, each
    // recorded with its source bytes.
    int32_t ident3(uint64_t b, uint64_t close, const char *mark, uint32_t mark_type, uint64_t e,
                   const char *open_mark = nullptr, const char *close_mark = nullptr)
    {
        // The text word is lc_->lit exactly as collected; identifiers are not run through
        // unescape().
        lines(b, e);
        p_ = e;
        lc_->src_off = static_cast<uint32_t>(b);
        lc_->src_len = 1;
        // Brackets pass their own opening and closing marks; the other identifier forms use the
        // one mark for both ends.
        if (int32_t rc = add(open_mark != nullptr ? open_mark : mark, 1, mark_type))
            return rc;
        lc_->src_off = static_cast<uint32_t>(b + 1);
        lc_->src_len = static_cast<uint32_t>(close - b - 1);
        if (int32_t rc = add(lc_->lit, lc_->lit_len, CLEX_WORD_OTHER))
            return rc;
        lc_->src_off = static_cast<uint32_t>(close);
        lc_->src_len = static_cast<uint32_t>(e - close);
        return add(close_mark != nullptr ? close_mark : mark, 1, mark_type);
    }

    // An identifier between delimiters, its opening one at p_: double
    // quotes, backquotes (delivered as a double-quoted identifier) or
    // brackets (no doubling, no length check).
    int32_t ident(uint8_t close)
    {
        const uint64_t b = p_;
        // In quoted_ident mode, a double-quoted identifier is delivered with "'" marks, as a
        // string would be, and it skips the length check.
        const bool qmode = close == '"' && lc_->opts.quoted_ident;
        lc_->lit_len = 0;
        uint64_t i = b + 1;
        while (i < n_) {
            const uint8_t c = s_[i];
            if (c == close) {
                // A doubled backquote keeps one backquote, a doubled double quote keeps one only
                // in qmode, and brackets do no doubling at all, so the first ']' closes.
                if (close != ']' && at(i + 1) == close && has(i + 1)) {
                    // A doubled delimiter: one of it, but a double-quoted
                    // identifier outside the quoted mode keeps both.
                    if (int32_t rc = lit(s_ + i, close == '"' && !qmode ? 2 : 1))
                        return rc;
                    i += 2;
                    continue;
                }
                if (close == ']')
                    return ident3(b, i, nullptr, CLEX_WORD_QUOTE, i + 1, "[", "]");
                if (qmode)
                    return ident3(b, i, "'", CLEX_WORD_QUOTE, i + 1);
                // Counted in bytes of the collected text: "" fails, and so does a name of 129
                // bytes.
                if (lc_->lit_len < 1 || lc_->lit_len > 128)
                    return fail(CLEX_ERR_IDENT_LEN);
                // Backquoted identifiers also take this path, so they come out with double-quote
                // marks.
                return ident3(b, i, "\"", CLEX_WORD_QUOTE, i + 1);
            }
            // A double quote inside backquotes is stored doubled, so the text reads as a valid
            // double-quoted identifier.
            if (close == '`' && c == '"') {
                if (int32_t rc = lit(reinterpret_cast<const uint8_t *>("\"\""), 2))
                    return rc;
                ++i;
                continue;
            }
            uint64_t l = char_len(i);
            if (int32_t rc = lit(s_ + i, l))
                return rc;
            i += l;
        }
        // Unterminated: lines are counted to the end of the text, and the identifier error is
        // reported.
        lines(b, n_);
        return fail(CLEX_ERR_IDENT);
    }
};

} // namespace

// lc must first go through clex_init, which allocates the list these words are appended to. A
// second scan appends to the same list.
int32_t clex_scan(clex_ctx *lc, const char *text, uint64_t len)
{
    // The scanner's token buffer held the text and ten bytes more within a
    // signed 32-bit size; word offsets keep that bound.
    if (len + 10 > 2147483548ull) {
        lc->err.code = CLEX_ERR_TOO_LONG;
        lc->err.msg[0] = '\0';
        lc->err.line = 1;
        return CLEX_ERR_TOO_LONG;
    }
    // Each scan starts its literal in the inline buffer again.
    lc->lit = lc->lit_inline;
    lc->lit_cap = kClexLitInline;
    lc->lit_len = 0;
    Scanner s(lc, text, len);
    return s.run();
}

// ---- Words and the literal -------------------------------------------------------

void clex_word_src(const sqlword *w, uint32_t *off, uint32_t *len)
{
    WordSrc src;
    // The header sits directly before the sqlword that sqlword_lst_add_type built, and memcpy
    // reads it without needing it to be aligned.
    memcpy(&src, reinterpret_cast<const char *>(w) - sizeof(WordSrc), sizeof src);
    *off = src.off;
    *len = src.len;
}

// One heap block holds the WordSrc header, the sqlword and the text with a NUL after it, so a word
// needs a single allocation.
int32_t sqlword_lst_add_type(clex_ctx *lc, const char *bytes, uint32_t len, uint32_t type)
{
    if (len > CLEX_WORD_MAX_LEN)
        return CLEX_ERR_TOO_LONG;
    // The size is computed in 64 bits, so it cannot wrap before the UINT32_MAX check.
    const uint64_t size = sizeof(WordSrc) + sizeof(sqlword) + uint64_t{len} + 1;
    if (size > UINT32_MAX)
        return CLEX_ERR_TOO_LONG;
    auto *mem = static_cast<char *>(clex_mem_heap_alloc(lc->ctx, lc->heap, uint32_t(size)));
    if (mem == nullptr)
        return EC_OUT_OF_MEMORY;
    const WordSrc src{lc->src_off, lc->src_len};
    memcpy(mem, &src, sizeof src);
    auto *w = reinterpret_cast<sqlword *>(mem + sizeof(WordSrc));
    w->text = reinterpret_cast<char *>(w + 1);
    // Most words are a byte or a few (blanks, operators, short names): a
    // library call costs more than their copy.
    if (len <= 8) {
        for (uint32_t i = 0; i < len; ++i)
            w->text[i] = bytes[i];
    } else {
        memcpy(w->text, bytes, len);
    }
    w->text[len] = '\0';
    // The length takes the low bits, and the type is shifted up to start at bit 24.
    w->len_type = len | (type << 24);
    w->next = nullptr;
    // The word is appended at the tail of a doubly linked list; the first word of an empty list
    // also becomes its head.
    w->prev = lc->lst->last;
    if (lc->lst->last != nullptr)
        lc->lst->last->next = w;
    else
        lc->lst->first = w;
    lc->lst->last = w;
    lc->lst->count++;
    // Only words whose type lies from CLEX_WORD_INT to CLEX_WORD_STRING are counted in n_const.
    if (type >= CLEX_WORD_INT && type <= CLEX_WORD_STRING)
        lc->n_const++;
    return 0;
}

int32_t clex_addlit(const char *bytes, uint32_t len, clex_ctx *lc)
{
    // Growth rounds up to whole blocks of kClexLitInline. For a len of 2.5 blocks, grow is 2
    // blocks plus 1, which gives 3; any smaller len grows by one block.
    if (uint64_t{lc->lit_len} + len > lc->lit_cap) {
        uint64_t grow = len > kClexLitInline - 1
                            ? uint64_t{len} / kClexLitInline * kClexLitInline + kClexLitInline
                            : kClexLitInline;
        uint64_t cap = uint64_t{lc->lit_cap} + grow;
        while (cap < uint64_t{lc->lit_len} + len)
            cap += kClexLitInline;
        if (cap > UINT32_MAX - 8)
            return CLEX_ERR_TOO_LONG;
        auto *p = static_cast<char *>(clex_mem_heap_alloc(lc->ctx, lc->heap, uint32_t(cap)));
        if (p == nullptr)
            return EC_OUT_OF_MEMORY;
        // The bytes collected so far move to the new buffer; no NUL terminator is kept in lit.
        memcpy(p, lc->lit, lc->lit_len);
        lc->lit = p;
        lc->lit_cap = static_cast<uint32_t>(cap);
    }
    memcpy(lc->lit + lc->lit_len, bytes, len);
    lc->lit_len += len;
    return 0;
}

int32_t clex_ret_integer(const char *digits, uint32_t len, clex_ctx *lc)
{
    uint32_t z = 0;
    // Leading zeros are stripped but the last digit is kept: "000" becomes "0" and "0012" becomes
    // "12".
    while (z + 1 < len && digits[z] == '0')
        ++z;
    const char *d = digits + z;
    const uint32_t n = len - z;
    // Past 40 significant digits no number word: the text as it stands.
    if (n > 40)
        return sqlword_lst_add_type(lc, digits, len, CLEX_WORD_OTHER);
    uint32_t type = CLEX_WORD_INT;
    // Two 19-digit strings compare in digit order, so memcmp acts as a numeric compare:
    // "9223372036854775807" stays an integer, while "9223372036854775808" becomes a decimal.
    if (n > 19 || (n == 19 && memcmp(d, "9223372036854775807", 19) > 0))
        type = CLEX_WORD_DEC;
    return sqlword_lst_add_type(lc, d, n, type);
}

// Must be called before clex_scan. The options are copied by value, and the word list starts empty
// on the given heap.
int32_t clex_init(sess_ctx *ctx, clex_ctx *lc, mem_heap *heap, const clex_opts *opts)
{
    lc->ctx = ctx;
    lc->heap = heap;
    lc->err.code = 0;
    lc->err.msg[0] = '\0';
    lc->err.line = 0;
    lc->lit = lc->lit_inline;
    lc->lit_len = 0;
    lc->lit_cap = kClexLitInline;
    lc->opts = *opts;
    lc->depth = 0;
    lc->continued = 0;
    lc->n_const = 0;
    lc->src_off = lc->src_len = 0;
    lc->lst = static_cast<sqlword_lst *>(clex_mem_heap_alloc(ctx, heap, sizeof(sqlword_lst)));
    // If the allocation fails, lc->lst is left null and the context cannot be scanned.
    if (lc->lst == nullptr)
        return EC_OUT_OF_MEMORY;
    lc->lst->count = 0;
    lc->lst->first = lc->lst->last = nullptr;
    return 0;
}
