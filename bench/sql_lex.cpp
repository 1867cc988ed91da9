// Lexing 200-byte statements into typed words against a tokenizer written
// here for the same work (target within 4x), and the constants-to-parameters
// rewrite of the same texts against lexing alone (target within 2x). First
// use (a fresh process, one text) and the steady state (every text once an
// iteration).
//
// No library at hand tokenises SQL into typed words through a public call
// (SQLite's statement scanner only tells whether a text ends a statement,
// and its tokenizer is internal), so the competitor is a plain hand-written
// tokenizer: one pass, a class table, the same classes of words and the same
// word records (a doubly linked list of words, each with its text copied and
// its source span, on a bump arena in a stack area). It classifies as the
// library does for the lexer options used here, all but two forms none of
// the texts holds and whose test costs the library one byte compare where
// it does not apply (q'[...]' strings, :NEW and :OLD references); the start
// of the run checks that both give the same words for every text.
//
//   build/bench/bench_sql_lex
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <string>
#include <vector>

#include "bench_ratio.h"
#include "wpi/stmt/c2p.h"
#include "wv/wv_codepage.h"
#include "wvclientlex/clex_lex.h"

namespace
{

// Statements of about 200 bytes each: every constant kind, comments,
// quoted identifiers, ORDER BY and LIMIT.
const char *const kTexts[] = {
    "SELECT o.order_id, o.customer_name, o.amount FROM sales.orders o WHERE o.region = 'north' "
    "AND o.amount > 100.50 AND o.created_at >= DATE '2024-01-01' ORDER BY o.created_at DESC "
    "LIMIT 20",
    "UPDATE inventory SET quantity = quantity - 3, last_change = TIMESTAMP '2024-05-06 "
    "07:08:09', note = 'taken for order 44718' WHERE item_id = 90211 AND warehouse = 'W-07' "
    "AND quantity >= 3",
    "INSERT INTO \"Audit Log\" (event_id, user_name, action, detail, score) VALUES (1000234, "
    "'maria.gonzalez', 'LOGIN', 'from 10.0.0.17 /* not a comment */', -1.5E3) /* trailing "
    "comment */",
    "DELETE FROM session_tokens WHERE expires_at < TIMESTAMP '2024-06-30 23:59:59' AND user_id "
    "IN (17, 23, 42, 108, 256, 1024) -- stale tokens of the nightly clean-up job\n AND kind = 2",
    "SELECT customer_id, SUM(amount) AS total, COUNT(*) AS n FROM payments WHERE paid_on "
    "BETWEEN '2024-01-01' AND '2024-03-31' AND method <> 'cash' GROUP BY customer_id HAVING "
    "SUM(amount) > 5000",
    "SELECT p.name, p.price * 1.21 AS gross, 0x1F AS flags FROM products p WHERE p.category IN "
    "('books', 'music', 'film') AND p.stock > 0 AND p.name NOT LIKE '%test%' ORDER BY 2 DESC, "
    "p.name",
};
constexpr size_t kN = sizeof kTexts / sizeof kTexts[0];

// The client lexer's words of one text on a heap in a stack area.
bool lex(const char *text)
{
    char area[16384];
    mem_heap *heap = clex_mem_heap_create_fast(nullptr, area, sizeof area);
    sqlword_lst *lst = nullptr;
    uint32_t n_const = 0;
    const int32_t ok =
        clex_get_word_lst_low(nullptr, heap, text, 0, PG_UTF8, 0, 1, &lst, &n_const, nullptr);
    benchmark::DoNotOptimize(lst);
    clex_mem_heap_free(nullptr, heap);
    return ok != 0;
}

// ---- The competitor --------------------------------------------------------

enum : uint8_t { kWs = 1, kDigit = 2, kHex = 4, kIdStart = 8, kIdChar = 16, kOp = 32 };

struct Table {
    uint8_t c[256] = {};
    Table()
    {
        for (int i : {' ', '\t', '\f', '\r', '\n'})
            c[i] |= kWs;
        for (int i = '0'; i <= '9'; ++i)
            c[i] |= kDigit | kHex | kIdChar;
        for (int i = 0; i < 26; ++i) {
            c['a' + i] |= kIdStart | kIdChar;
            c['A' + i] |= kIdStart | kIdChar;
        }
        for (int i = 0; i < 6; ++i)
            c['a' + i] |= kHex, c['A' + i] |= kHex;
        for (int i : {'_', '#', '$'})
            c[i] |= kIdStart | kIdChar;
        for (int i = 128; i < 256; ++i)
            c[i] |= kIdStart | kIdChar;
        for (int i : {'!', '%', '&', '*', '+', '-', '/', '<', '=', '>', '?', '@', '^', '|'})
            c[i] |= kOp;
    }
};
const Table kTable;

// A word record as the library lays it out: source span, word, text.
struct Span {
    uint32_t off, len;
};

class HandLexer
{
  public:
    HandLexer(char *area, size_t cap) : area_(area), cap_(cap) {}

    // The words of text, or null on a text it does not take.
    sqlword_lst *run(const char *text)
    {
        s_ = reinterpret_cast<const uint8_t *>(text);
        n_ = strlen(text);
        used_ = 0;
        n_const_ = 0;
        lst_ = static_cast<sqlword_lst *>(alloc(sizeof(sqlword_lst)));
        if (lst_ == nullptr)
            return nullptr;
        *lst_ = sqlword_lst{};
        for (p_ = 0; p_ < n_;)
            if (!token())
                return nullptr;
        return lst_;
    }

  private:
    char *area_;
    size_t cap_, used_ = 0;
    const uint8_t *s_ = nullptr;
    size_t n_ = 0, p_ = 0;
    sqlword_lst *lst_ = nullptr;
    uint32_t n_const_ = 0;
    char lit_[1024];
    size_t lit_len_ = 0;

    bool is(size_t i, uint8_t cls) const { return i < n_ && (kTable.c[s_[i]] & cls) != 0; }
    uint8_t at(size_t i) const { return i < n_ ? s_[i] : 0; }

    void *alloc(size_t n)
    {
        const size_t at = (used_ + 7) & ~size_t{7};
        if (at + n > cap_)
            return nullptr;
        used_ = at + n;
        return area_ + at;
    }

    bool add(const void *bytes, size_t len, uint32_t type, size_t off, size_t src_len)
    {
        char *mem = static_cast<char *>(alloc(sizeof(Span) + sizeof(sqlword) + len + 1));
        if (mem == nullptr)
            return false;
        const Span span{static_cast<uint32_t>(off), static_cast<uint32_t>(src_len)};
        memcpy(mem, &span, sizeof span);
        auto *w = reinterpret_cast<sqlword *>(mem + sizeof(Span));
        w->text = reinterpret_cast<char *>(w + 1);
        memcpy(w->text, bytes, len);
        w->text[len] = '\0';
        w->len_type = static_cast<uint32_t>(len) | (type << 24);
        w->next = nullptr;
        w->prev = lst_->last;
        (lst_->last != nullptr ? lst_->last->next : lst_->first) = w;
        lst_->last = w;
        lst_->count++;
        if (type >= CLEX_WORD_INT && type <= CLEX_WORD_STRING)
            n_const_++;
        return true;
    }

    // A word of source bytes [b, e).
    bool word(size_t b, size_t e, uint32_t type)
    {
        p_ = e;
        return add(s_ + b, e - b, type, b, e - b);
    }

    // Bytes of the UTF-8 character at i (a stray byte alone).
    size_t char_len(size_t i) const
    {
        const uint8_t c = s_[i];
        const size_t l = c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        return i + l > n_ ? n_ - i : l;
    }

    bool kw(size_t i, const char *w, bool whole = false) const
    {
        if (i >= n_ || (s_[i] & 0xDF) != (static_cast<uint8_t>(w[0]) & 0xDF))
            return false;
        const size_t l = strlen(w);
        if (i + l > n_ || strncasecmp(reinterpret_cast<const char *>(s_ + i), w, l) != 0)
            return false;
        return !whole || !is(i + l, kIdChar);
    }

    size_t skip(size_t i, uint8_t cls) const
    {
        while (is(i, cls))
            ++i;
        return i;
    }

    size_t skip_ws_comments(size_t i) const
    {
        for (;;) {
            if (is(i, kWs)) {
                ++i;
            } else if (i + 1 < n_ && (s_[i] == '-' || s_[i] == '/') && s_[i + 1] == s_[i]) {
                while (i < n_ && s_[i] != '\r' && s_[i] != '\n')
                    ++i;
            } else {
                return i;
            }
        }
    }

    // The end of a phrase taken as one word (START WITH, PACKAGE BODY,
    // TYPE BODY, TOP n[, m], FETCH FIRST n), or i.
    size_t phrase(size_t i) const
    {
        static const char *const kTwo[][2] = {
            {"START", "WITH"}, {"PACKAGE", "BODY"}, {"TYPE", "BODY"}};
        for (const auto &t : kTwo) {
            if (!kw(i, t[0]))
                continue;
            const size_t j = i + strlen(t[0]), k = skip_ws_comments(j);
            if (k > j && kw(k, t[1], true))
                return k + strlen(t[1]);
        }
        if (kw(i, "TOP")) {
            const size_t k = skip(i + 3, kWs), e = skip(k, kDigit);
            if (k > i + 3 && e > k) {
                const size_t c = skip(e, kWs);
                if (at(c) == ',') {
                    const size_t d = skip(c + 1, kWs), f = skip(d, kDigit);
                    if (f > d)
                        return f;
                }
                return e;
            }
        }
        if (kw(i, "FETCH")) {
            const size_t k = skip(i + 5, kWs);
            if (k > i + 5 && kw(k, "FIRST")) {
                const size_t d = skip(k + 5, kWs), e = skip(d, kDigit);
                if (d > k + 5 && e > d)
                    return e;
            }
        }
        return i;
    }

    bool token()
    {
        const uint8_t c = s_[p_], d = at(p_ + 1);
        if (is(p_, kWs))
            return word(p_, p_ + 1, CLEX_WORD_COMMENT);
        if ((c == '-' || c == '/') && d == c) {
            size_t e = p_ + 2;
            while (e < n_ && s_[e] != '\r' && s_[e] != '\n')
                ++e;
            return word(p_, e, CLEX_WORD_COMMENT);
        }
        if (c == '/' && d == '*')
            return comment();
        if (c == '\'')
            return string();
        if ((c | 0x20) == 'b' || (c | 0x20) == 'x') {
            if (d == '\'')
                return bit_hex();
        }
        if (c == '"')
            return ident('"', "'", "'");
        if (c == '[')
            return ident(']', "[", "]");
        if (is(p_, kDigit) || (c == '.' && is(p_ + 1, kDigit)))
            return number();
        if (is(p_, kIdStart)) {
            size_t e = phrase(p_);
            if (e == p_)
                e = skip(p_ + 1, kIdChar);
            return word(p_, e, CLEX_WORD_OTHER);
        }
        if (c == '%') {
            for (const char *a : {"%TOOMANYROWS", "%ROWCOUNT", "%ISOPEN", "%FOUND", "%NOTFOUND",
                                  "%ROWTYPE", "%TYPE"})
                if (kw(p_, a))
                    return word(p_, p_ + strlen(a), CLEX_WORD_OTHER);
        }
        if (c == '@' && d == '@' && is(p_ + 2, kIdChar)) {
            const size_t e = skip(p_ + 2, kIdChar);
            return e - p_ <= 128 && word(p_, e, CLEX_WORD_OTHER);
        }
        if (p_ + 1 < n_ && ((c == ':' && (d == '=' || d == ':')) || (c == '.' && d == '.') ||
                            (c == '.' && d == '*')))
            return word(p_, p_ + 2, CLEX_WORD_OTHER);
        if (is(p_, kOp))
            return op();
        return word(p_, p_ + 1, CLEX_WORD_OTHER);
    }

    bool op()
    {
        const size_t e = skip(p_, kOp);
        if (e - p_ >= 3 && (s_[p_] == '<' || s_[p_] == '>') && s_[p_ + 1] == s_[p_] &&
            s_[p_ + 2] == '=')
            return word(p_, p_ + 3, CLEX_WORD_OTHER);
        if (e - p_ >= 2) {
            static const char kTwo[][3] = {
                "++", "--", "<<", ">>", "<=", ">=", "==", "=>", "!=", "<>",
                "*=", "/=", "%=", "+=", "|=", "-=", "&=", "^=", "&&", "||"};
            for (const char *t : kTwo)
                if (s_[p_] == t[0] && s_[p_ + 1] == t[1])
                    return word(p_, p_ + 2, CLEX_WORD_OTHER);
        }
        return word(p_, p_ + 1, CLEX_WORD_OTHER);
    }

    bool number()
    {
        const size_t b = p_;
        if (s_[b] == '0' && (at(b + 1) | 0x20) == 'x' && is(b + 2, kHex))
            return word(b, skip(b + 2, kHex), CLEX_WORD_HEX);
        size_t e = skip(b, kDigit);
        bool point = false;
        if (at(e) == '.' && e < n_) {
            if (e > b && at(e + 1) == '.')
                return integer(b, e);
            point = true;
            e = skip(e + 1, kDigit);
        }
        if ((at(e) | 0x20) == 'e' && e < n_) {
            size_t x = e + 1;
            if (at(x) == '+' || at(x) == '-')
                ++x;
            const size_t y = skip(x, kDigit);
            if (y > x)
                return word(b, y, CLEX_WORD_EXP);
        }
        if (point)
            return word(b, e, e - b <= 100 ? CLEX_WORD_DEC : CLEX_WORD_OTHER);
        return integer(b, e);
    }

    // Leading zeros dropped; past 19 digits (or above the largest 64-bit
    // value) a decimal, past 40 the text as it stands.
    bool integer(size_t b, size_t e)
    {
        p_ = e;
        size_t z = b;
        while (z + 1 < e && s_[z] == '0')
            ++z;
        const size_t n = e - z;
        if (n > 40)
            return add(s_ + b, e - b, CLEX_WORD_OTHER, b, e - b);
        const bool big = n > 19 || (n == 19 && memcmp(s_ + z, "9223372036854775807", 19) > 0);
        return add(s_ + z, n, big ? CLEX_WORD_DEC : CLEX_WORD_INT, b, e - b);
    }

    bool comment()
    {
        const size_t b = p_;
        const bool hint = at(b + 2) == '+' && b + 2 < n_;
        int depth = 0;
        for (size_t i = b + (hint ? 3 : 2); i < n_;) {
            if (s_[i] == '*' && at(i + 1) == '/' && i + 1 < n_) {
                i += 2;
                if (!hint && depth > 0) {
                    --depth;
                    continue;
                }
                return word(b, i, hint ? CLEX_WORD_OTHER : CLEX_WORD_COMMENT);
            }
            if (!hint && s_[i] == '/' && at(i + 1) == '*' && i + 1 < n_) {
                ++depth;
                i += 2;
                continue;
            }
            ++i;
        }
        return false;
    }

    bool keep(const uint8_t *b, size_t len)
    {
        if (lit_len_ + len > sizeof lit_)
            return false;
        memcpy(lit_ + lit_len_, b, len);
        lit_len_ += len;
        return true;
    }

    // After a closing quote at q: the end of a quote, blanks, a line break,
    // white space and another quote, else q.
    size_t continuation(size_t q) const
    {
        size_t i = q + 1;
        while (i < n_ && (s_[i] == ' ' || s_[i] == '\t' || s_[i] == '\f'))
            ++i;
        if (at(i) == '\r' && i < n_)
            i += at(i + 1) == '\n' && i + 1 < n_ ? 2 : 1;
        else if (at(i) == '\n' && i < n_)
            ++i;
        else
            return q;
        i = skip(i, kWs);
        return at(i) == '\'' && i < n_ ? i + 1 : q;
    }

    bool string()
    {
        const size_t b = p_, t = b + 1;
        lit_len_ = 0;
        bool continued = false;
        for (size_t i = t; i < n_;) {
            if (s_[i] != '\'') {
                const size_t l = char_len(i);
                if (!keep(s_ + i, l))
                    return false;
                i += l;
                continue;
            }
            if (at(i + 1) == '\'' && i + 1 < n_) {
                if (!keep(s_ + i, 2))
                    return false;
                i += 2;
                continue;
            }
            const size_t e = continuation(i);
            if (e > i) {
                continued = true;
                if (!keep(s_ + i, e - i))
                    return false;
                i = e;
                continue;
            }
            p_ = i + 1;
            if (continued)
                return add("'", 1, CLEX_WORD_OTHER, b, 1) &&
                       add(lit_, lit_len_, CLEX_WORD_OTHER, t, i - t) &&
                       add("'", 1, CLEX_WORD_OTHER, i, 1);
            // Doubled quotes stand for one.
            size_t o = 0;
            for (size_t k = 0; k < lit_len_; ++k, ++o) {
                lit_[o] = lit_[k];
                if (lit_[k] == '\'' && k + 1 < lit_len_ && lit_[k + 1] == '\'')
                    ++k;
            }
            return add("'", 1, CLEX_WORD_QUOTE, b, 1) && add(lit_, o, CLEX_WORD_STRING, t, i - t) &&
                   add("'", 1, CLEX_WORD_QUOTE, i, 1);
        }
        return false;
    }

    bool bit_hex()
    {
        const size_t b = p_;
        for (size_t i = b + 2; i < n_;) {
            if (s_[i] == '\'') {
                const size_t e = continuation(i);
                if (e > i) {
                    i = e;
                    continue;
                }
                return word(b, i + 1, CLEX_WORD_OTHER);
            }
            i += char_len(i);
        }
        return false;
    }

    // A delimited identifier: its marks as quote words around its text. A
    // doubled double quote stands for one; brackets are not doubled.
    bool ident(uint8_t close, const char *open_mark, const char *close_mark)
    {
        const size_t b = p_;
        lit_len_ = 0;
        for (size_t i = b + 1; i < n_;) {
            if (s_[i] != close) {
                const size_t l = char_len(i);
                if (!keep(s_ + i, l))
                    return false;
                i += l;
                continue;
            }
            if (close == '"' && at(i + 1) == '"' && i + 1 < n_) {
                if (!keep(s_ + i, 1))
                    return false;
                i += 2;
                continue;
            }
            p_ = i + 1;
            return add(open_mark, 1, CLEX_WORD_QUOTE, b, 1) &&
                   add(lit_, lit_len_, CLEX_WORD_OTHER, b + 1, i - b - 1) &&
                   add(close_mark, 1, CLEX_WORD_QUOTE, i, 1);
        }
        return false;
    }
};

bool hand(const char *text)
{
    char area[16384];
    HandLexer lx(area, sizeof area);
    sqlword_lst *lst = lx.run(text);
    benchmark::DoNotOptimize(lst);
    return lst != nullptr;
}

// Both sides' words of every text, type and text alike, or the comparison
// is void.
bool same_words()
{
    for (const char *t : kTexts) {
        char area[16384], mine[16384];
        mem_heap *heap = clex_mem_heap_create_fast(nullptr, area, sizeof area);
        sqlword_lst *lst = nullptr;
        uint32_t n_const = 0;
        const bool ok =
            clex_get_word_lst_low(nullptr, heap, t, 0, PG_UTF8, 0, 1, &lst, &n_const, nullptr) != 0;
        HandLexer lx(mine, sizeof mine);
        const sqlword_lst *other = lx.run(t);
        bool same = ok && other != nullptr && other->count == lst->count;
        for (const sqlword *a = same ? lst->first : nullptr,
                           *b = other != nullptr ? other->first : nullptr;
             same && a != nullptr; a = a->next, b = b->next)
            same = a->len_type == b->len_type && memcmp(a->text, b->text, CLEX_WORD_LEN(a)) == 0;
        clex_mem_heap_free(nullptr, heap);
        if (!same) {
            fprintf(stderr, "the two tokenizers disagree on: %s\n", t);
            return false;
        }
    }
    return true;
}

struct Rewriter {
    c2p_info c{};
    c2p_settings s{PG_UTF8, PG_UTF8, 0, 0, 0, -1};
    Rewriter() { wpi_init_c2p_info(&c, s); }
    ~Rewriter() { wpi_free_c2p_ptrs(&c); }
    bool run(const char *text)
    {
        wpi_reset_c2p_info(&c, s);
        return wpi_gen_c2p_sql(&c, text) == kC2pDone;
    }
};

bool rewrite(const char *text)
{
    static Rewriter r;
    return r.run(text);
}

using Op = bool (*)(const char *);

void steady(benchmark::State &state, Op op)
{
    for (auto _ : state)
        for (const char *t : kTexts)
            if (!op(t)) {
                state.SkipWithError("a text failed");
                return;
            }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kN));
}

void first(benchmark::State &state, Op op)
{
    wvbench::first_use(state, [op] { benchmark::DoNotOptimize(op(kTexts[0])); });
}

const std::pair<const char *, Op> kOps[] = {
    {"lex", lex},
    {"hand_tokenizer", hand},
    {"rewrite", rewrite},
};

} // namespace

int main(int argc, char **argv)
{
    if (!same_words())
        return 1;
    wvbench::register_uses(kOps, first, steady, 200, benchmark::kMicrosecond);
    return wvbench::run_and_report(argc, argv, [](const wvbench::RatioReporter &rep) {
        wvbench::UseTable t;
        t.speedup = false;
        t.ratio_head = "ours/them";
        t.per_iteration = 1;
        rep.use_table({{"lex", "hand_tokenizer", "<= 4x", 4.0}, {"rewrite", "lex", "<= 2x", 2.0}},
                      t);
    });
}
